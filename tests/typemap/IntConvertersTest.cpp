// Tests of the converters from integer sources (and the two plain copies kept
// with them): range clamping, decimals, Boolean, text, text blobs, bytes,
// variants, and lookup through a registry.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Bcd.h"
#include "tests/typemap/NumericConvertTestSupport.h"

namespace {

// Takes the two's-complement bit pattern of a signed value so that negative sources fit the
// uint64_t Source field. Bits(-300) has 0xFED4 in its low two bytes, the int16 pattern of -300.
constexpr uint64_t Bits(int64_t V) { return static_cast<uint64_t>(V); }

// One source value through one converter whose target is a fixed-width value.
// Stored is what lands at Dest on success, or with the ignore flag on failure.
struct TFixedCase {
  const char* Name;
  TConvertProcedure Convert;
  // The number of bytes of Source that form the source value.
  int32_t SourceWidth;
  uint64_t Source;
  // The number of destination bytes compared against Stored.
  int32_t DestWidth;
  TConvertStatus Status;
  uint64_t Stored;
  // Left 0 except in the BCD case that shows precision and scale are not used there.
  int32_t DestLen = 0;
  int32_t DestScale = 0;
};

// Int64ToBCD scales by 10000, so 922337203685477 becomes 9223372036854770000, under INT64_MAX
// 9223372036854775807. 922337203685478 would give 9223372036854780000, so it is clamped to that
// same bound. Int64ToFloat rounds 2^53 + 1 to 2^53 because a double has 53 significant bits, and
// UINT64_MAX rounds up to 2^64.
const TFixedCase FixedCases[] = {
    // Integer to integer: clamped to the nearest bound.
    {"Int16ToInt8 300", TDataConverters::Int16ToInt8, 2, 300, 1, csValueOutOfRange, 127},
    {"Int16ToInt8 -300", TDataConverters::Int16ToInt8, 2, Bits(-300), 1, csValueOutOfRange,
     Bits(-128)},
    {"Int16ToInt8 -128", TDataConverters::Int16ToInt8, 2, Bits(-128), 1, csSuccess, Bits(-128)},
    {"Int8ToUInt16 -1", TDataConverters::Int8ToUInt16, 1, Bits(-1), 2, csValueOutOfRange, 0},
    {"UInt64ToInt64 max", TDataConverters::UInt64ToInt64, 8, UINT64_MAX, 8, csValueOutOfRange,
     INT64_MAX},
    {"UInt64ToUInt8 2^63", TDataConverters::UInt64ToUInt8, 8, uint64_t{1} << 63, 1,
     csValueOutOfRange, 255},
    {"UInt32ToInt32 2^31", TDataConverters::UInt32ToInt32, 4, uint64_t{1} << 31, 4,
     csValueOutOfRange, INT32_MAX},
    {"UInt8ToInt16 255", TDataConverters::UInt8ToInt16, 1, 255, 2, csSuccess, 255},
    {"Int64ToUInt64 -5", TDataConverters::Int64ToUInt64, 8, Bits(-5), 8, csValueOutOfRange, 0},
    {"Int64ToInt32 min", TDataConverters::Int64ToInt32, 8, Bits(INT64_MIN), 4, csValueOutOfRange,
     Bits(INT32_MIN)},
    {"Int64ToUInt32 2^32", TDataConverters::Int64ToUInt32, 8, uint64_t{1} << 32, 4,
     csValueOutOfRange, UINT32_MAX},
    {"Int32ToInt64 sign-extends", TDataConverters::Int32ToInt64, 4, Bits(-7), 8, csSuccess,
     Bits(-7)},
    {"UInt32ToInt64 zero-extends", TDataConverters::UInt32ToInt64, 4, UINT32_MAX, 8, csSuccess,
     UINT32_MAX},
    {"UInt16ToInt16 32768", TDataConverters::UInt16ToInt16, 2, 32768, 2, csValueOutOfRange,
     32767},
    {"UInt8ToInt8 200", TDataConverters::UInt8ToInt8, 1, 200, 1, csValueOutOfRange, 127},
    // To floating: exact where the target holds the value, else the nearest.
    {"Int64ToFloat 2^53+1", TDataConverters::Int64ToFloat, 8, (uint64_t{1} << 53) + 1, 8,
     csSuccess, std::bit_cast<uint64_t>(9007199254740992.0)},
    {"UInt64ToFloat max", TDataConverters::UInt64ToFloat, 8, UINT64_MAX, 8, csSuccess,
     std::bit_cast<uint64_t>(18446744073709551616.0)},
    {"Int32ToSingle -3", TDataConverters::Int32ToSingle, 4, Bits(-3), 4, csSuccess,
     std::bit_cast<uint32_t>(-3.0f)},
    {"UInt8ToFloat 255", TDataConverters::UInt8ToFloat, 1, 255, 8, csSuccess,
     std::bit_cast<uint64_t>(255.0)},
    // To dtBCD: times 10000, 64-bit sources bounded.
    {"Int64ToBCD upper bound", TDataConverters::Int64ToBCD, 8, 922337203685477, 8, csSuccess,
     9223372036854770000},
    {"Int64ToBCD above", TDataConverters::Int64ToBCD, 8, 922337203685478, 8, csValueOutOfRange,
     9223372036854770000},
    {"Int64ToBCD lower bound", TDataConverters::Int64ToBCD, 8, Bits(-922337203685477), 8,
     csSuccess, Bits(-9223372036854770000)},
    {"Int64ToBCD below", TDataConverters::Int64ToBCD, 8, Bits(-922337203685478), 8,
     csValueOutOfRange, Bits(-9223372036854770000)},
    {"UInt64ToBCD above", TDataConverters::UInt64ToBCD, 8, UINT64_MAX, 8, csValueOutOfRange,
     9223372036854770000},
    {"Int32ToBCD -5, scale ignored", TDataConverters::Int32ToBCD, 4, Bits(-5), 8, csSuccess,
     Bits(-50000), 3, 2},
    // To dtBoolean: true is 0xFFFF.
    {"Int8ToBoolean -1", TDataConverters::Int8ToBoolean, 1, Bits(-1), 2, csSuccess, 0xFFFF},
    {"Int8ToBoolean 0", TDataConverters::Int8ToBoolean, 1, 0, 2, csSuccess, 0},
    {"UInt64ToBoolean 2^63", TDataConverters::UInt64ToBoolean, 8, uint64_t{1} << 63, 2,
     csSuccess, 0xFFFF},
};

class IntFixedTargets : public testing::TestWithParam<TFixedCase> {};

TEST_P(IntFixedTargets, StatusAndStoredValue) {
  const TFixedCase& C = GetParam();
  // Each case runs once per ignore-flag value with the same expected status. The first lambda
  // loads the source bytes and the second checks the stored ones.
  ExpectWithBothFlags(
      C.Convert, C.DestLen, C.DestScale, C.Status, C.Status,
      [&](TConvertBench& B) { B.FromBytes(C.Source, C.SourceWidth); },
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

INSTANTIATE_TEST_SUITE_P(Cases, IntFixedTargets, testing::ValuesIn(FixedCases),
                         CaseName<TFixedCase>);

// An extended value keeps 64 significant bits, so UINT64_MAX and 2^53 + 1 survive exactly where
// the double cases round. Only 10 bytes are written, since byte 10 still carries UnwrittenMark.
TEST(IntConverters, ExtendedHoldsEveryInteger) {
  TConvertBench B;
  B.From<uint64_t>(UINT64_MAX);
  EXPECT_EQ(TDataConverters::UInt64ToExtended(B.Info), csSuccess);
  long double V = 0;
  std::memcpy(&V, B.Dest(), 10);
  EXPECT_EQ(V, 18446744073709551615.0L);
  EXPECT_EQ(B.Dest()[10], UnwrittenMark);

  TConvertBench C;
  C.From<int64_t>((int64_t{1} << 53) + 1);
  EXPECT_EQ(TDataConverters::Int64ToExtended(C.Info), csSuccess);
  std::memcpy(&V, C.Dest(), 10);
  EXPECT_EQ(V, 9007199254740993.0L);
}

// Decimal records: the value's digits, fitted to the precision (DestLen)
// and scale (DestScale).
struct TFmtBcdCase {
  TConvertProcedure Convert;
  int32_t SourceWidth;
  uint64_t Source;
  // The precision asked of the decimal record.
  int32_t DestLen;
  int32_t DestScale;
  TConvertStatus Status;
  // The expected BcdToStr text of the stored record.
  const char* Stored;
  // The precision expected in the stored record, which can differ from DestLen.
  int Precision;
};

// Overflowing values clamp to the largest the precision and scale allow: 12345 at precision 3
// gives "999", and -12345 at precision 4, scale 2 gives "-99.99". Precision 0 with scale 0 sets no
// limit (7 stores as "7" with precision 1, UINT64_MAX as 20 digits). With scale 2, precision 0
// reports out of range and stores "0.00" at precision 8. Spare precision is not padded: 123 at 10,
// 2 stays "123" with precision 3.
TEST(IntConverters, FmtBcdPrecision) {
  const TFmtBcdCase Cases[] = {
      {TDataConverters::Int32ToFMTBCD, 4, 12345, 3, 0, csValueOutOfRange, "999", 3},
      {TDataConverters::Int32ToFMTBCD, 4, Bits(-12345), 4, 2, csValueOutOfRange, "-99.99", 4},
      {TDataConverters::Int32ToFMTBCD, 4, 7, 0, 2, csValueOutOfRange, "0.00", 8},
      {TDataConverters::Int32ToFMTBCD, 4, 7, 0, 0, csSuccess, "7", 1},
      {TDataConverters::Int16ToFMTBCD, 2, 123, 10, 2, csSuccess, "123", 3},
      {TDataConverters::UInt64ToFMTBCD, 8, UINT64_MAX, 0, 0, csSuccess, "18446744073709551615",
       20},
      {TDataConverters::Int64ToFMTBCD, 8, Bits(INT64_MIN), 19, 0, csSuccess,
       "-9223372036854775808", 19},
      {TDataConverters::Int8ToFMTBCD, 1, 0, 1, 0, csSuccess, "0", 1},
  };
  for (const TFmtBcdCase& C : Cases) {
    // Names the case inside the shared checker, whose failures would otherwise look alike.
    SCOPED_TRACE(C.Stored);
    ExpectWithBothFlags(
        C.Convert, C.DestLen, C.DestScale, C.Status, C.Status,
        [&](TConvertBench& B) { B.FromBytes(C.Source, C.SourceWidth); },
        [&](TConvertBench& B) {
          const TBcd Stored = B.DestAs<TBcd>();
          EXPECT_EQ(BcdToStr(Stored), C.Stored);
          EXPECT_EQ(Stored.Precision, C.Precision);
        });
  }
}

// Text targets: the decimal text, cut to the room only with the ignore flag.
TEST(IntConverters, StringOverflow) {
  // "-32768" needs 6 characters. Room 5 reports csValueOverflow with either flag, and only with
  // the flag are the first 5 written.
  for (bool Ignore : {false, true}) {
    TConvertBench B;
    B.From<int16_t>(-32768);
    B.Info.DestLen = 5;
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::Int16ToString(B.Info), csValueOverflow);
    if (Ignore) {
      EXPECT_EQ(B.DestText(), "-3276");
      EXPECT_EQ(B.Info.DestLen, 5);
    } else {
      EXPECT_TRUE(B.DestUntouched());
    }
  }
  // Exactly 6 characters fit, and SourceLen and DestLen both report 6.
  TConvertBench B;
  B.From<int16_t>(-32768);
  B.Info.DestLen = 6;
  EXPECT_EQ(TDataConverters::Int16ToString(B.Info), csSuccess);
  EXPECT_EQ(B.DestText(), "-32768");
  EXPECT_EQ(B.Info.DestLen, 6);
  EXPECT_EQ(B.Info.SourceLen, 6);
}

// Unsigned sources print at full range without a sign.
TEST(IntConverters, TextForms) {
  TConvertBench B;
  B.From<uint64_t>(UINT64_MAX);
  B.Info.DestLen = 30;
  EXPECT_EQ(TDataConverters::UInt64ToString(B.Info), csSuccess);
  EXPECT_EQ(B.DestText(), "18446744073709551615");

  TConvertBench U;
  U.From<uint32_t>(4000000000u);
  U.Info.DestLen = 30;
  EXPECT_EQ(TDataConverters::UInt32ToString(U.Info), csSuccess);
  EXPECT_EQ(U.DestText(), "4000000000");

  // A wide target written from DestOffset on, in UTF-16 units.
  TConvertBench W;
  W.From<int32_t>(-42);
  // Wide text goes after the existing "ab" at unit 2, and DestLen 2 + 3 = 5 counts the prefix.
  std::memcpy(W.Dest(), u"ab", 4);
  W.Info.DestOffset = 2;
  W.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::Int32ToWideString(W.Info), csSuccess);
  EXPECT_EQ(W.DestWideText(), u"ab-42");
  EXPECT_EQ(W.Info.DestLen, 5);
}

TEST(IntConverters, HeapText) {
  TStringHeap Heap;
  TConvertBench B;
  B.From<int64_t>(-9);
  // With a null destination reference the text is placed in a chunk from the given StringHeap, and
  // the reference is set to it.
  B.SetDestRef(nullptr);
  B.Info.StringHeap = &Heap;
  B.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::Int64ToExtString(B.Info), csSuccess);
  char* Chunk = B.DestRef<char>();
  ASSERT_NE(Chunk, nullptr);
  EXPECT_STREQ(Chunk, "-9");
  Heap.DisposeBuf(Chunk);

  TConvertBench W;
  W.From<uint8_t>(255);
  W.SetDestRef(nullptr);
  W.Info.StringHeap = &Heap;
  W.Info.DestLen = 2;
  // For "255" into room 2, no chunk is allocated without the flag. With the flag "25" is allocated
  // and written, and overflow is still reported.
  EXPECT_EQ(TDataConverters::UInt8ToExtWideString(W.Info), csValueOverflow);
  EXPECT_EQ(W.DestRef<char16_t>(), nullptr);
  W.Info.DestLen = 2;
  W.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::UInt8ToExtWideString(W.Info), csValueOverflow);
  char16_t* Wide = W.DestRef<char16_t>();
  ASSERT_NE(Wide, nullptr);
  EXPECT_EQ(std::u16string(Wide), u"25");
  Heap.DisposeBuf(Wide);
}

// Text blobs: emptied at offset 0, written in place at a later offset, typed
// by the first write; a positive limit gives csStringTruncated.
TEST(IntConverters, MemoTargets) {
  // At DestOffset 0 the blob is emptied and rewritten. At offset 3, "42" overwrites in place,
  // "abcdef" becoming "abc42f" with DestLen 3 + 2 = 5, and DestLen 0 sets no limit.
  TSharedRef<TBlob> Blob(new TBlob());
  Blob->SetAsAnsiString("abcdef");
  TConvertBench B;
  B.From<int8_t>(42);
  B.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::Int8ToMemo(B.Info), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "42");
  EXPECT_EQ(B.Info.SourceLen, 2);
  EXPECT_EQ(B.Info.DestLen, 2);

  Blob->SetAsAnsiString("abcdef");
  B.Info.DestOffset = 3;
  B.Info.DestLen = 0;
  EXPECT_EQ(TDataConverters::Int8ToMemo(B.Info), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "abc42f");
  EXPECT_EQ(B.Info.DestLen, 5);

  // "-100" is 4 characters against a limit of 3. The blob keeps its text without the flag and
  // becomes "-10" with it.
  B.From<int8_t>(-100);
  B.Info.DestOffset = 0;
  B.Info.DestLen = 3;
  EXPECT_EQ(TDataConverters::Int8ToMemo(B.Info), csStringTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "abc42f");
  B.Info.DestLen = 3;
  B.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::Int8ToMemo(B.Info), csStringTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "-10");

  // SourceOffset picks where in the text the write starts.
  B.From<int32_t>(12345);
  // DestOffset is back at 0 and the ignore flag is still set from above. "12345" from offset 2
  // leaves "345", and SourceLen reports 3.
  B.Info.SourceOffset = 2;
  B.Info.DestLen = 0;
  EXPECT_EQ(TDataConverters::Int32ToMemo(B.Info), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "345");
  EXPECT_EQ(B.Info.SourceLen, 3);
}

TEST(IntConverters, MemoEncoding) {
  // The blob is created with true but empty, so the ANSI write leaves it single-byte.
  TSharedRef<TBlob> Blob(new TBlob(true));
  TConvertBench B;
  B.From<int8_t>(7);
  B.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::Int8ToMemo(B.Info), csSuccess);
  EXPECT_FALSE(Blob->IsUnicode);

  TSharedRef<TBlob> Wide(new TBlob());
  TConvertBench W;
  W.From<int16_t>(-12);
  W.SetDestRef(Wide.get());
  // Three UTF-16 units are stored as 6 bytes, and the blob is now marked Unicode.
  EXPECT_EQ(TDataConverters::Int16ToWideMemo(W.Info), csSuccess);
  EXPECT_TRUE(Wide->IsUnicode);
  EXPECT_EQ(Wide->GetSize(), 6u);
  EXPECT_EQ(Wide->GetAsWideString(), u"-12");

  // A blob with content keeps its encoding: the other kind is a fault.
  W.SetDestRef(Blob.get());
  // The blob already holds ANSI "7", so the wide converter throws and leaves it. A null blob also
  // throws.
  EXPECT_THROW(TDataConverters::Int16ToWideMemo(W.Info), Exception);
  EXPECT_EQ(Blob->GetAsAnsiString(), "7");
  W.SetDestRef(nullptr);
  EXPECT_THROW(TDataConverters::Int16ToWideMemo(W.Info), Exception);
}

// Byte targets: the value's little-endian bytes, from the start of the
// destination; too small a destination takes the low-order bytes.
TEST(IntConverters, ByteTargets) {
  // 0x04030201 into 2 bytes reports csBinaryTruncated with either flag and keeps SourceLen 4 and
  // DestLen 2. Only with the flag are the low bytes 1, 2 written, while byte 2 stays unwritten.
  for (bool Ignore : {false, true}) {
    TConvertBench B;
    B.From<int32_t>(0x04030201);
    B.Info.DestLen = 2;
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::Int32ToBytes(B.Info), csBinaryTruncated);
    EXPECT_EQ(B.Info.SourceLen, 4);
    EXPECT_EQ(B.Info.DestLen, 2);
    if (Ignore)
      EXPECT_EQ(BytesOf(B.Dest(), 3), (std::vector<uint8_t>{1, 2, UnwrittenMark}));
    else
      EXPECT_TRUE(B.DestUntouched());
  }

  TConvertBench V;
  V.From<int16_t>(258);
  V.Info.DestLen = 8;
  V.Info.DestOffset = 3;  // not used by byte targets
  // VarBytes lead with a two-byte length word (2, 0), then 258 as 2, 1.
  EXPECT_EQ(TDataConverters::Int16ToVarBytes(V.Info), csSuccess);
  EXPECT_EQ(BytesOf(V.Dest(), 5), (std::vector<uint8_t>{2, 0, 2, 1, UnwrittenMark}));
  EXPECT_EQ(V.Info.DestLen, 8);  // left as the caller gave it: the room

  TStringHeap Heap;
  TConvertBench E;
  E.From<uint16_t>(0xBEEF);
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 10;
  // ExtBytes allocate a heap chunk and set DestLen to the 2 bytes written.
  EXPECT_EQ(TDataConverters::UInt16ToExtBytes(E.Info), csSuccess);
  EXPECT_EQ(E.Info.DestLen, 2);
  EXPECT_EQ(BytesOf(E.DestRef<uint8_t>(), 2), (std::vector<uint8_t>{0xEF, 0xBE}));
  Heap.DisposeBuf(E.DestRef<void>());

  TConvertBench EV;
  EV.From<int64_t>(-2);
  EV.SetDestRef(nullptr);
  EV.Info.StringHeap = &Heap;
  EV.Info.DestLen = 20;
  // ExtVarBytes write length word 8 and then the bytes of -2, but leave DestLen at the 20 given,
  // unlike ExtBytes.
  EXPECT_EQ(TDataConverters::Int64ToExtVarBytes(EV.Info), csSuccess);
  EXPECT_EQ(EV.Info.DestLen, 20);
  EXPECT_EQ(BytesOf(EV.DestRef<uint8_t>(), 10),
            (std::vector<uint8_t>{8, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  Heap.DisposeBuf(EV.DestRef<void>());
}

TEST(IntConverters, BlobTarget) {
  TSharedRef<TBlob> Blob(new TBlob());
  Blob->SetAsAnsiString("old content");
  TConvertBench B;
  B.From<int64_t>(0x0807060504030201);
  B.SetDestRef(Blob.get());
  // The 8 value bytes replace the blob's old content, and DestLen 0 stays 0.
  EXPECT_EQ(TDataConverters::Int64ToBlob(B.Info), csSuccess);
  EXPECT_EQ(BlobBytes(Blob.get()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(B.Info.DestLen, 0);

  B.Info.DestLen = 4;
  B.From<int64_t>(-1);
  // Limit 4 for 8 bytes without the flag reports truncation and leaves both the blob and the limit
  // unchanged.
  EXPECT_EQ(TDataConverters::Int64ToBlob(B.Info), csBinaryTruncated);
  EXPECT_EQ(BlobBytes(Blob.get()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(B.Info.DestLen, 4);
}

TEST(IntConverters, VariantKinds) {
  struct TCase {
    TConvertProcedure Convert;
    int32_t Width;
    uint64_t Source;
    TVarType Kind;
    int64_t Value;
  };
  // Each converter replaces the string held in the variant object with an integer variant. Kind is
  // the VarType code expected for that width and signedness.
  const TCase Cases[] = {
      {TDataConverters::Int8ToVariant, 1, Bits(-5), 16, -5},
      {TDataConverters::UInt8ToVariant, 1, 200, 17, 200},
      {TDataConverters::Int16ToVariant, 2, Bits(-300), 2, -300},
      {TDataConverters::UInt16ToVariant, 2, 65535, 18, 65535},
      {TDataConverters::Int32ToVariant, 4, Bits(-70000), 3, -70000},
      {TDataConverters::UInt32ToVariant, 4, 4000000000u, 19, 4000000000},
      {TDataConverters::Int64ToVariant, 8, Bits(INT64_MIN), 20, INT64_MIN},
      {TDataConverters::UInt64ToVariant, 8, 12345, 21, 12345},
  };
  for (const TCase& C : Cases) {
    TSharedRef<TVariantObject> Object(new TVariantObject());
    Object->Value = Variant(std::string("replaced"));
    TConvertBench B;
    B.FromBytes(C.Source, C.Width);
    B.SetDestRef(Object.get());
    EXPECT_EQ(C.Convert(B.Info), csSuccess);
    EXPECT_EQ(Object->Value.VarType(), C.Kind);
    EXPECT_EQ(Object->Value.AsInt64(), C.Value);
  }
  TConvertBench B;
  B.From<uint64_t>(UINT64_MAX);
  TSharedRef<TVariantObject> Object(new TVariantObject());
  B.SetDestRef(Object.get());
  EXPECT_EQ(TDataConverters::UInt64ToVariant(B.Info), csSuccess);
  // UINT64_MAX is read back unsigned so the full range round-trips.
  EXPECT_EQ(Object->Value.AsUInt64(), UINT64_MAX);
}

TEST(IntConverters, FloatToCurrencyCopiesTheDouble) {
  TConvertBench B;
  B.From<double>(-1234.5678);
  // The double's bits land in the currency slot unchanged, with no scaling.
  EXPECT_EQ(TDataConverters::FloatToCurrency(B.Info), csSuccess);
  EXPECT_EQ(B.DestAs<double>(), -1234.5678);
}

// The destination slot owns its reference: it takes one on the new blob and
// gives back the one on the blob it held.
TEST(IntConverters, MemoToWideMemoKeepsReferencesBalanced) {
  TSharedRef<TBlob> Source(new TBlob());
  TSharedRef<TBlob> Replaced(new TBlob());
  // The extra reference stands for the slot. After the swap Replaced drops to 1, while Source
  // rises to 2: its holder plus the slot.
  Replaced->AddRef();  // the destination slot's reference
  TConvertBench B;
  B.SetDestRef(nullptr);
  TBlob* SourceBlob = Source.get();
  // The source blob's pointer goes into SourceBuf at byte 1.
  std::memcpy(B.SourceBuf + 1, &SourceBlob, sizeof(TBlob*));
  B.SetDestRef(Replaced.get());

  EXPECT_EQ(TDataConverters::MemoToWideMemo(B.Info), csSuccess);
  EXPECT_EQ(B.DestRef<TBlob>(), Source.get());
  EXPECT_EQ(Source->RefCount(), 2);
  EXPECT_EQ(Replaced->RefCount(), 1);

  // The same blob again changes nothing.
  EXPECT_EQ(TDataConverters::MemoToWideMemo(B.Info), csSuccess);
  EXPECT_EQ(Source->RefCount(), 2);

  // A nil source empties the slot and releases its blob.
  TBlob* Nil = nullptr;
  std::memcpy(B.SourceBuf + 1, &Nil, sizeof Nil);
  // A nil source leaves the slot null and Source back at 1, its holder alone.
  EXPECT_EQ(TDataConverters::MemoToWideMemo(B.Info), csSuccess);
  EXPECT_EQ(B.DestRef<TBlob>(), nullptr);
  EXPECT_EQ(Source->RefCount(), 1);
}

// Converters are found in a registry by their type pair.
TEST(IntConverters, FoundInRegistryByTypePair) {
  TConverterManager Manager;
  // Entries are looked up by type pair and hold a Get and a Put converter, swapped for the reverse
  // pair.
  TOnDemandConverter* Entry = Manager.GetOnDemandConverter(dtInt16, dtInt8);
  ASSERT_NE(Entry, nullptr);
  TConvertBench B;
  B.From<int16_t>(-300);
  B.Info.IgnoreConvertErrors = true;
  // With the flag, -300 clamps to -128 and out of range is still reported.
  EXPECT_EQ(Entry->GetDataConverter(B.Info), csValueOutOfRange);
  EXPECT_EQ(B.DestAs<int8_t>(), -128);
  EXPECT_EQ(Entry->PutDataConverter, TDataConverters::Int8ToInt16);

  TOnDemandConverter* Reverse = Manager.GetOnDemandConverter(dtInt8, dtInt16);
  ASSERT_NE(Reverse, nullptr);
  EXPECT_EQ(Reverse->GetDataConverter, Entry->PutDataConverter);
  EXPECT_EQ(Reverse->PutDataConverter, Entry->GetDataConverter);
  EXPECT_EQ(Manager.GetOnDemandConverter(dtInt32, dtString)->GetDataConverter,
            TDataConverters::Int32ToString);
  // Int32ToString serves both directions, as Get for (dtInt32, dtString) and as Put for (dtString,
  // dtInt32).
  EXPECT_EQ(Manager.GetOnDemandConverter(dtString, dtInt32)->PutDataConverter,
            TDataConverters::Int32ToString);
  EXPECT_EQ(Manager.GetOnDemandConverter(dtFloat, dtCurrency)->GetDataConverter,
            TDataConverters::FloatToCurrency);
  // A pair with the same type on both sides has no entry.
  EXPECT_EQ(Manager.GetOnDemandConverter(dtInt32, dtInt32), nullptr);
}

}  // namespace
