// Tests of the converters from blobs and memos: memory images of a dtBlob,
// memo text read as numbers and dates, text with and without a room, bytes
// and variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "tests/typemap/DateConvertTestSupport.h"
#include "tests/typemap/NumericConvertTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The checks expect this byte right after each stored value, which shows that a converter wrote
// nothing past the value's own bytes.
constexpr uint8_t M = UnwrittenMark;

// A blob held for one bench and referenced from its source slot.
struct TBlobSource {
  // Keeps the blob alive for as long as the source exists, because Into copies only its raw
  // pointer into the bench.
  TSharedRef<TBlob> Blob;

  // Content is written at offset 0 only when it has bytes, so an empty source is a blob with
  // nothing written; Unicode is true only for the UTF-16 blobs that WideMemo makes.
  explicit TBlobSource(const Bytes& Content, bool Unicode = false) : Blob(new TBlob(Unicode)) {
    if (!Content.empty()) Blob->Write(0, static_cast<uint32_t>(Content.size()), Content.data());
  }
  // Takes the text's bytes unchanged, with no terminating NUL and no change of encoding, so UTF-8
  // text stays UTF-8 bytes in a non-Unicode blob.
  static TBlobSource Memo(const std::string& Text) {
    return TBlobSource(Bytes(Text.begin(), Text.end()));
  }
  // Copies the memory bytes of the UTF-16 units, two per unit, into a Unicode blob; u"ab" becomes
  // four bytes.
  static TBlobSource WideMemo(const std::u16string& Text) {
    Bytes Content(Text.size() * 2);
    std::memcpy(Content.data(), Text.data(), Content.size());
    return TBlobSource(Content, true);
  }
  // Copies the blob pointer to SourceBuf + 1, an odd address as in a packed record, so memcpy is
  // needed; it leaves Source and SourceLen as they are, and the converters take the pointer from
  // that slot.
  void Into(TConvertBench& B) const {
    TBlob* P = Blob.get();
    std::memcpy(B.SourceBuf + 1, &P, sizeof P);
  }
};

// Returns the value's raw memory bytes, padding included; these serve as blob content and as the
// expected destination images.
template <typename T>
Bytes ImageOf(const T& Value) {
  return BytesOf(&Value, sizeof Value);
}

// A dtBlob is the target's memory image: empty is zero, another size is
// csInvalidBlobValue, laid over the destination only under the ignore flag.
TEST(BlobToImage, SizesAndChecks) {
  // Reporting and Ignoring are the statuses expected without and with IgnoreConvertErrors; Stored
  // is compared with the destination's first bytes by the check lambda.
  struct TCase {
    const char* Name;
    TConvertProcedure Routine;
    Bytes Content;
    TConvertStatus Reporting, Ignoring;
    Bytes Stored;
  };
  // Month 13 gives a timestamp image of the right size that is still invalid, so a matching size
  // alone does not get a dtBlob accepted.
  TSQLTimeStamp Month13{2024, 13, 1, 0, 0, 0, 0};
  // This is what an SQLTimeStamp target holds after a rejection; Date targets hold day 693594
  // instead, and DateTime targets hold that day count times 86400000.
  const TSQLTimeStamp ZeroDate{1899, 12, 30, 0, 0, 0, 0};
  // Boolean set shows that a nonzero two-byte image is stored as 0xFFFF; FMTBCD unchecked shows
  // that 34 bytes of 0x99 pass without any check of their digits.
  const TCase Cases[] = {
      {"Int32 exact", TDataConverters::BlobToInt32, {1, 0, 0, 0}, csSuccess, csSuccess,
       {1, 0, 0, 0}},
      {"Int32 empty", TDataConverters::BlobToInt32, {}, csSuccess, csSuccess, {0, 0, 0, 0}},
      {"Int32 of 3", TDataConverters::BlobToInt32, {1, 2, 3}, csInvalidBlobValue,
       csInvalidBlobValue, {0, 0, 0, 0}},
      {"Int32 of 5", TDataConverters::BlobToInt32, {1, 2, 3, 4, 5}, csInvalidBlobValue,
       csInvalidBlobValue, {0, 0, 0, 0}},
      {"Boolean empty", TDataConverters::BlobToBoolean, {}, csSuccess, csSuccess, {0, 0}},
      {"Boolean set", TDataConverters::BlobToBoolean, {0, 2}, csSuccess, csSuccess, {0xFF, 0xFF}},
      // Day 0, millisecond 0 and a stamp without a date name no moment.
      {"Date empty", TDataConverters::BlobToDate, {}, csInvalidDateTimeValue,
       csInvalidDateTimeValue, ImageOf(int32_t{693594})},
      {"DateTime empty", TDataConverters::BlobToDateTime, {}, csInvalidDateTimeValue,
       csInvalidDateTimeValue, ImageOf(693594.0 * 86400000.0)},
      {"SQLTimeStamp empty", TDataConverters::BlobToSQLTimeStamp, {}, csInvalidSQLTimeStampValue,
       csInvalidSQLTimeStampValue, ImageOf(ZeroDate)},
      {"SQLTimeStamp month 13", TDataConverters::BlobToSQLTimeStamp, ImageOf(Month13),
       csInvalidSQLTimeStampValue, csInvalidSQLTimeStampValue, ImageOf(ZeroDate)},
      {"FMTBCD unchecked", TDataConverters::BlobToFMTBCD, Bytes(34, 0x99), csSuccess, csSuccess,
       Bytes(34, 0x99)},
  };
  // Source is built once per case and outlives the ExpectWithBothFlags call, because both lambdas
  // capture it by reference.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TBlobSource Source(C.Content);
    ExpectWithBothFlags(
        C.Routine, 0, 0, C.Reporting, C.Ignoring, [&](TConvertBench& B) { Source.Into(B); },
        [&](TConvertBench& B) {
          // Compares exactly Stored.size() bytes, then requires the next byte to still hold the
          // mark.
          EXPECT_EQ(BytesOf(B.Dest(), C.Stored.size()), C.Stored);
          EXPECT_EQ(B.Dest()[C.Stored.size()], M) << "wrote past the value";
        });
  }
}

// Day -1 is four bytes, so it passes the size check and is rejected by its value: without the flag
// the destination is untouched, and with the flag it gets day 693594.
TEST(BlobToImage, NegativeDayIsWrittenOnlyAsItsStandIn) {
  const TBlobSource Source(ImageOf(int32_t{-1}));
  for (bool Ignore : {false, true}) {
    TConvertBench B;
    Source.Into(B);
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::BlobToDate(B.Info), csInvalidDateTimeValue);
    if (Ignore)
      EXPECT_EQ(B.DestAs<int32_t>(), 693594);
    else
      EXPECT_TRUE(B.DestUntouched());
  }
}

// Memo text is read as the text converters read it, from SourceOffset.
TEST(MemoToNumber, ParsedLikeText) {
  // Width is the number of destination bytes that ExpectFixedValue compares against Stored.
  struct TCase {
    const char* Text;
    TConvertProcedure Routine;
    int32_t Width;
    TConvertStatus Reporting, Ignoring;
    uint64_t Stored;
  };
  // -1.5 into UInt8 gives csFractionTruncated without the flag but csValueOutOfRange with it, and
  // stores 0; 300 stores 127 while 1e30 stores 0; 1.8e19 is inside the UInt64 range and converts
  // exactly.
  const TCase Cases[] = {
      {" 42 ", TDataConverters::MemoToInt8, 1, csSuccess, csSuccess, 42},
      {"127.5", TDataConverters::MemoToInt8, 1, csFractionTruncated, csFractionTruncated, 127},
      {"300", TDataConverters::MemoToInt8, 1, csValueOutOfRange, csValueOutOfRange, 127},
      {"-1.5", TDataConverters::MemoToUInt8, 1, csFractionTruncated, csValueOutOfRange, 0},
      {"1e30", TDataConverters::MemoToInt8, 1, csValueOutOfRange, csValueOutOfRange, 0},
      {"abc", TDataConverters::MemoToInt8, 1, csInvalidIntegerValue, csInvalidIntegerValue, 0},
      {"18446744073709551615", TDataConverters::MemoToUInt64, 8, csSuccess, csSuccess,
       std::numeric_limits<uint64_t>::max()},
      {"1.8e19", TDataConverters::MemoToUInt64, 8, csSuccess, csSuccess,
       18000000000000000000ull},
      {"abc", TDataConverters::MemoToBCD, 8, csInvalidNumericValue, csInvalidNumericValue, 0},
      {"1.25", TDataConverters::MemoToBCD, 8, csSuccess, csSuccess, 12500},
      {"true", TDataConverters::MemoToBoolean, 2, csSuccess, csSuccess, 0xFFFF},
  };
  // Memo builds a non-Unicode blob, so every case here goes through a dtMemo routine.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TBlobSource Source = TBlobSource::Memo(C.Text);
    ExpectWithBothFlags(
        C.Routine, 0, 0, C.Reporting, C.Ignoring, [&](TConvertBench& B) { Source.Into(B); },
        [&](TConvertBench& B) { ExpectFixedValue(B, C.Width, C.Stored); });
  }
}

// A UTF-16 memo reads the same, and both start at SourceOffset and leave
// SourceLen as the length read and SourceOffset as 0.
TEST(MemoToNumber, WideMemoAndOffsets) {
  for (bool Wide : {false, true}) {
    SCOPED_TRACE(Wide ? "dtWideMemo" : "dtMemo");
    const TBlobSource Source =
        Wide ? TBlobSource::WideMemo(u"xx-17") : TBlobSource::Memo("xx-17");
    TConvertBench B;
    Source.Into(B);
    // The offset counts characters for both kinds, and UTF-16 units for the wide one: skipping xx
    // leaves -17, so SourceLen is 3 and not the byte count. Read as bytes, offset 2 would leave
    // x-17.
    B.Info.SourceOffset = 2;
    EXPECT_EQ((Wide ? TDataConverters::WideMemoToInt32 : TDataConverters::MemoToInt32)(B.Info),
              csSuccess);
    EXPECT_EQ(B.DestAs<int32_t>(), -17);
    EXPECT_EQ(B.Info.SourceLen, 3);
    EXPECT_EQ(B.Info.SourceOffset, 0);
  }
}

// An ISO date parses without any Format or FormatSettings being set; the result is compared with
// the day that DayOf gives for 2024-02-29.
TEST(MemoToDate, FormatsOfTheTextReaders) {
  const TBlobSource Date = TBlobSource::Memo("2024-02-29");
  TConvertBench B;
  Date.Into(B);
  EXPECT_EQ(TDataConverters::MemoToDate(B.Info), csSuccess);
  EXPECT_EQ(B.DestAs<int32_t>(), DayOf(2024, 2, 29));

  // The settings' own form, whatever the rule's format.
  TFormatSettings Settings = DefaultFormatSettings();
  const TBlobSource Stamp = TBlobSource::WideMemo(u"2024-02-29 10:11:12");
  TConvertBench S;
  Stamp.Into(S);
  S.Info.Format = "dd.mm.yyyy";
  S.Info.FormatSettings = &Settings;
  EXPECT_EQ(TDataConverters::WideMemoToSQLTimeStamp(S.Info), csSuccess);
  const TSQLTimeStamp Expected{2024, 2, 29, 10, 11, 12, 0};
  // Compares the whole timestamp image byte for byte, and Fractions is 0 because the text has
  // none.
  EXPECT_EQ(std::memcmp(S.Dest(), &Expected, sizeof Expected), 0);
}

// Text targets: the room limits what is read; UTF-16 comes from any blob's
// units, from a widened memo or from a UTF-16 memo.
TEST(BlobToText, RoomsAndWidths) {
  // The room of 4 keeps 0123 and reports csStringTruncated, while SourceLen still gives all 10
  // characters of the memo.
  const TBlobSource Ten = TBlobSource::Memo("0123456789");
  ExpectWithBothFlags(
      TDataConverters::MemoToString, 4, 0, csStringTruncated, csStringTruncated,
      [&](TConvertBench& B) { Ten.Into(B); },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestText(), "0123");
        EXPECT_EQ(B.Info.DestLen, 4);
        EXPECT_EQ(B.Info.SourceLen, 10);
      });
  // From offset 7 only 789 is left, which fits the room of 20, so DestLen becomes 3 and nothing is
  // reported.
  ExpectWithBothFlags(
      TDataConverters::MemoToString, 20, 0, csSuccess, csSuccess,
      [&](TConvertBench& B) {
        Ten.Into(B);
        B.Info.SourceOffset = 7;
      },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestText(), "789");
        EXPECT_EQ(B.Info.DestLen, 3);
      });

  // Five bytes are two units; the fifth byte is dropped.
  const TBlobSource Five(Bytes{'a', 0, 'b', 0, 'c'});
  // BlobToWideString reads the blob's bytes as units in memory order, so 'a',0 and 'b',0 become
  // ab.
  ExpectWithBothFlags(
      TDataConverters::BlobToWideString, 10, 0, csSuccess, csSuccess,
      [&](TConvertBench& B) { Five.Into(B); },
      [](TConvertBench& B) { EXPECT_EQ(B.DestWideText(), u"ab"); });

  // C3 A9 is one UTF-8 character, so six bytes widen to five units; SourceLen is 5, the widened
  // count, and not the 6 bytes read.
  const TBlobSource Memo = TBlobSource::Memo("h\xC3\xA9llo");
  ExpectWithBothFlags(
      TDataConverters::MemoToWideString, 10, 0, csSuccess, csSuccess,
      [&](TConvertBench& B) { Memo.Into(B); },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestWideText(), u"h\u00E9llo");
        EXPECT_EQ(B.Info.SourceLen, 5);
      });

  const TBlobSource Wide = TBlobSource::WideMemo(u"wide");
  // A room of 3 cuts the four units of wide down to wid.
  ExpectWithBothFlags(
      TDataConverters::WideMemoToWideString, 3, 0, csStringTruncated, csStringTruncated,
      [&](TConvertBench& B) { Wide.Into(B); },
      [](TConvertBench& B) { EXPECT_EQ(B.DestWideText(), u"wid"); });
}

// One unit that takes two UTF-8 bytes fits the reader's room of one unit,
// but not the copy's room of one byte.
TEST(BlobToText, WideMemoCutAgainByTheCopy) {
  // The single unit é turns into two UTF-8 bytes; SourceLen ends at 2, and the one-byte room cuts
  // the copy, which reports csStringTruncated.
  const TBlobSource Source = TBlobSource::WideMemo(u"\u00E9");
  ExpectWithBothFlags(
      TDataConverters::WideMemoToString, 1, 0, csStringTruncated, csStringTruncated,
      [&](TConvertBench& B) { Source.Into(B); },
      [](TConvertBench& B) { EXPECT_EQ(B.Info.SourceLen, 2); });
}

// The ExtString reference starts out null, so the routine must take a new chunk from StringHeap;
// DestLen ends at the 4 characters written, not at the room of 10.
TEST(BlobToText, HeapTargetFromAMemo) {
  TStringHeap Heap;
  const TBlobSource Source = TBlobSource::WideMemo(u"memo");
  TConvertBench B;
  Source.Into(B);
  B.SetDestRef(nullptr);
  B.Info.StringHeap = &Heap;
  B.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::WideMemoToExtString(B.Info), csSuccess);
  ASSERT_NE(B.DestRef<char>(), nullptr);
  EXPECT_STREQ(B.DestRef<char>(), "memo");
  EXPECT_EQ(B.Info.DestLen, 4);
  // The chunk now belongs to the test, which gives it back to the same heap.
  Heap.DisposeBuf(B.DestRef<void>());
}

// The blob's bytes whatever its kind, from SourceOffset, limited by the room.
TEST(BlobToBytes, OffsetsAndRoom) {
  const TBlobSource Source(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // From offset 2 eight bytes remain and the room is 8, so they fit exactly and the mark after
  // them stays intact.
  ExpectWithBothFlags(
      TDataConverters::BlobToBytes, 8, 0, csSuccess, csSuccess,
      [&](TConvertBench& B) {
        Source.Into(B);
        B.Info.SourceOffset = 2;
      },
      [](TConvertBench& B) {
        EXPECT_EQ(BytesOf(B.Dest(), 9), (Bytes{2, 3, 4, 5, 6, 7, 8, 9, M}));
        EXPECT_EQ(B.Info.SourceLen, 8);
        EXPECT_EQ(B.Info.DestLen, 8);
      });
  // With a room of 5 and DestOffset 1, the length word holds 5, the four bytes 0..3 start at
  // Dest() + 3 (the two-byte word plus the offset), and SourceLen still gives all 10 bytes.
  ExpectWithBothFlags(
      TDataConverters::BlobToVarBytes, 5, 0, csBinaryTruncated, csBinaryTruncated,
      [&](TConvertBench& B) {
        Source.Into(B);
        B.Info.DestOffset = 1;
      },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestAs<uint16_t>(), 5);
        EXPECT_EQ(BytesOf(B.Dest() + 3, 4), (Bytes{0, 1, 2, 3}));
        EXPECT_EQ(B.Info.SourceLen, 10);
        EXPECT_EQ(B.Info.DestLen, 5);
      });

  // A UTF-16 memo gives its units' bytes.
  TStringHeap Heap;
  // u"ab" is four bytes, so the new ExtVarBytes chunk holds the length word 4 and then those bytes
  // unchanged, with no narrowing.
  const TBlobSource Wide = TBlobSource::WideMemo(u"ab");
  TConvertBench B;
  Wide.Into(B);
  B.SetDestRef(nullptr);
  B.Info.StringHeap = &Heap;
  B.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::BlobToExtVarBytes(B.Info), csSuccess);
  EXPECT_EQ(BytesOf(B.DestRef<uint8_t>(), 6), (Bytes{4, 0, 'a', 0, 'b', 0}));
  Heap.DisposeBuf(B.DestRef<void>());
}

// Both the empty and the three-byte blob become an array variant holding exactly the content, and
// SourceLen is the byte count, which is 0 for the empty blob.
TEST(BlobToVariant, ByteArrays) {
  for (const Bytes& Content : {Bytes{}, Bytes{5, 6, 7}}) {
    SCOPED_TRACE(Content.size());
    const TBlobSource Source(Content);
    TSharedRef<TVariantObject> Object(new TVariantObject());
    TConvertBench B;
    Source.Into(B);
    // The destination slot holds only the variant object's pointer; Object keeps the object alive
    // while the routine fills its Value.
    B.SetDestRef(Object.get());
    EXPECT_EQ(TDataConverters::BlobToVariant(B.Info), csSuccess);
    ASSERT_TRUE(Object->Value.IsArray());
    EXPECT_EQ(Object->Value.AsBytes(), Content);
    EXPECT_EQ(B.Info.SourceLen, static_cast<int32_t>(Content.size()));
  }
}

// A memo reader meeting a blob of the other kind is the caller's fault.
TEST(BlobToText, WrongKindIsAnInternalError) {
  // The dtMemo routine throws EAssertionFailed when it meets a UTF-16 blob, rather than returning
  // a status.
  const TBlobSource Wide = TBlobSource::WideMemo(u"x");
  TConvertBench B;
  Wide.Into(B);
  B.Info.DestLen = 10;
  EXPECT_THROW(TDataConverters::MemoToString(B.Info), EAssertionFailed);
  TConvertBench N;
  N.Info.DestLen = 10;
  // A null blob pointer in the source slot also throws, even for a routine that reads an image.
  TBlob* None = nullptr;
  std::memcpy(N.SourceBuf + 1, &None, sizeof None);
  EXPECT_THROW(TDataConverters::BlobToInt32(N.Info), EAssertionFailed);
}

}  // namespace
