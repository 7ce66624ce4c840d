// Tests of the converters from the four byte-array types: memory images of
// numbers, Booleans, dates and time stamps, raw text, byte arrays, variants,
// blobs and GUID text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "tests/typemap/BytesConvertTestSupport.h"
#include "tests/typemap/DateConvertTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The checks expect this byte right after each stored value, which shows the converter wrote no
// further.
constexpr uint8_t M = UnwrittenMark;

// Each case runs through the routines of all four byte-array kinds; Reporting and Ignoring are the
// statuses expected without and with IgnoreConvertErrors.
struct TImageCase {
  const char* Name;
  TFromBytes Routines;
  Bytes Source;
  TConvertStatus Reporting;
  TConvertStatus Ignoring;
  Bytes Stored;  // the destination's first bytes afterwards (the marker where kept)
};

// This is what the SQLTimeStamp cases expect the destination to hold whenever their source is
// rejected.
const TSQLTimeStamp ZeroDate = Stamp(1899, 12, 30, 0, 0, 0);

// A destination is written only when nothing is reported or errors are
// ignored; then it holds exactly Stored, and nothing after it is touched.
TEST(BytesToImage, EveryKindTakesTheExactImage) {
  // The Float routine takes this 8-byte double image unchanged, so its target is eight bytes wide.
  const double OneAndHalf = 1.5;
  // Boolean needs exactly two bytes, and either nonzero byte gives 0xFFFF; a DateTime of 3652060
  // days less a quarter millisecond is rejected because it rounds onto that day; 86399999.5 lies
  // below the first day at 86400000; a Fractions of 999999 passes but 1000000 fails.
  const TImageCase Cases[] = {
      {"Int32 exact", IB_FROM_BYTES(Int32), {1, 0, 0, 0}, csSuccess, csSuccess, {1, 0, 0, 0}},
      // Another length is the zero value, whatever the destination held.
      {"Int32 short", IB_FROM_BYTES(Int32), {1, 2, 3}, csInvalidBinaryValue,
       csInvalidBinaryValue, {0, 0, 0, 0}},
      {"Int32 long", IB_FROM_BYTES(Int32), {1, 2, 3, 4, 5}, csInvalidBinaryValue,
       csInvalidBinaryValue, {0, 0, 0, 0}},
      {"Int32 empty", IB_FROM_BYTES(Int32), {}, csInvalidBinaryValue, csInvalidBinaryValue,
       {0, 0, 0, 0}},
      {"UInt8", IB_FROM_BYTES(UInt8), {0xFE}, csSuccess, csSuccess, {0xFE}},
      {"Float", IB_FROM_BYTES(Float), ImageOf(OneAndHalf), csSuccess, csSuccess,
       ImageOf(OneAndHalf)},
      {"Extended", IB_FROM_BYTES(Extended), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, csSuccess,
       csSuccess, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"FMTBCD unchecked", IB_FROM_BYTES(FMTBCD), Bytes(34, 0xEE), csSuccess, csSuccess,
       Bytes(34, 0xEE)},
      {"Boolean false", IB_FROM_BYTES(Boolean), {0, 0}, csSuccess, csSuccess, {0, 0}},
      {"Boolean high byte", IB_FROM_BYTES(Boolean), {0, 1}, csSuccess, csSuccess, {0xFF, 0xFF}},
      {"Boolean low byte", IB_FROM_BYTES(Boolean), {1, 0}, csSuccess, csSuccess, {0xFF, 0xFF}},
      {"Boolean one zero byte", IB_FROM_BYTES(Boolean), {0}, csInvalidBinaryValue,
       csInvalidBinaryValue, {0, 0}},
      {"Boolean one byte", IB_FROM_BYTES(Boolean), {7}, csInvalidBinaryValue,
       csInvalidBinaryValue, {0, 0}},
      {"Date 0001-01-01", IB_FROM_BYTES(Date), {1, 0, 0, 0}, csSuccess, csSuccess, {1, 0, 0, 0}},
      {"Date zero", IB_FROM_BYTES(Date), {0, 0, 0, 0}, csInvalidDateTimeValue,
       csInvalidDateTimeValue, ImageOf(int32_t{693594})},
      {"Date after 9999-12-31", IB_FROM_BYTES(Date), ImageOf(int32_t{3652060}),
       csInvalidDateTimeValue, csInvalidDateTimeValue, ImageOf(int32_t{693594})},
      {"Time a day", IB_FROM_BYTES(Time), ImageOf(int32_t{86400000}), csInvalidDateTimeValue,
       csInvalidDateTimeValue, ImageOf(int32_t{0})},
      {"DateTime 0001-01-01", IB_FROM_BYTES(DateTime), ImageOf(86400000.0), csSuccess, csSuccess,
       ImageOf(86400000.0)},
      {"DateTime that rounds to 10000-01-01", IB_FROM_BYTES(DateTime),
       ImageOf(3652060.0 * 86400000.0 - 0.25), csInvalidDateTimeValue, csInvalidDateTimeValue,
       ImageOf(693594.0 * 86400000.0)},
      {"DateTime before 0001-01-01", IB_FROM_BYTES(DateTime), ImageOf(86399999.5),
       csInvalidDateTimeValue, csInvalidDateTimeValue, ImageOf(693594.0 * 86400000.0)},
      {"DateTime short", IB_FROM_BYTES(DateTime), {0, 0, 0, 0, 0, 0, 0}, csInvalidBinaryValue,
       csInvalidBinaryValue, ImageOf(693594.0 * 86400000.0)},
      {"SQLTimeStamp without a date", IB_FROM_BYTES(SQLTimeStamp), Bytes(16, 0),
       csInvalidSQLTimeStampValue, csInvalidSQLTimeStampValue, ImageOf(ZeroDate)},
      {"SQLTimeStamp 2023-02-29", IB_FROM_BYTES(SQLTimeStamp),
       ImageOf(Stamp(2023, 2, 29, 10, 0, 0)), csInvalidSQLTimeStampValue,
       csInvalidSQLTimeStampValue, ImageOf(ZeroDate)},
      {"SQLTimeStamp hour 24", IB_FROM_BYTES(SQLTimeStamp), ImageOf(Stamp(2024, 2, 29, 24, 0, 0)),
       csInvalidSQLTimeStampValue, csInvalidSQLTimeStampValue, ImageOf(ZeroDate)},
      {"SQLTimeStamp a fraction below a second", IB_FROM_BYTES(SQLTimeStamp),
       ImageOf(Stamp(2024, 2, 29, 23, 59, 59, 999999)), csSuccess, csSuccess,
       ImageOf(Stamp(2024, 2, 29, 23, 59, 59, 999999))},
      {"SQLTimeStamp a fraction of a second", IB_FROM_BYTES(SQLTimeStamp),
       ImageOf(Stamp(2024, 2, 29, 23, 59, 59, 1000000)), csInvalidSQLTimeStampValue,
       csInvalidSQLTimeStampValue, ImageOf(ZeroDate)},
      {"SQLTimeStamp short", IB_FROM_BYTES(SQLTimeStamp), {0xE8, 0x07, 1, 0}, csInvalidBinaryValue,
       csInvalidBinaryValue, ImageOf(ZeroDate)},
      {"SQLTimeStampOffset zone minute 60", IB_FROM_BYTES(SQLTimeStampOffset),
       ImageOf(Zoned(Stamp(2024, 1, 2, 3, 4, 5), -2, 60)), csInvalidSQLTimeStampValue,
       csInvalidSQLTimeStampValue, ImageOf(Zoned(Stamp(2024, 1, 2, 3, 4, 5), -2, 0))},
  };
  // The prepare step adds nothing here; ExpectFromEveryByteKind puts the bytes into each kind,
  // with a length word for the var kinds and behind a heap reference for the Ext kinds.
  for (const TImageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectFromEveryByteKind(
        C.Routines, C.Source, 0, C.Reporting, C.Ignoring, [](TConvertBench&) {},
        [&](TConvertBench& B) {
          // Only Stored.size() bytes are compared, and then the next byte must still be the mark.
          EXPECT_EQ(DestBytes(B, C.Stored.size()), C.Stored);
          EXPECT_EQ(B.Dest()[C.Stored.size()], M) << "wrote past the value";
        });
  }
}

// An invalid date, time or date-time is written nowhere, or as its
// stand-in when errors are ignored.
TEST(BytesToImage, InvalidDatesAreWrittenOnlyAsTheirStandIn) {
  struct TCase {
    const char* Name;
    TFromBytes Routines;
    Bytes Source;
    Bytes Ignored;  // what the ignore flag stores
  };
  // Each source has the right length, so the status comes from the value check; with the flag the
  // result is day 693594, or 0 ms for Time, or that day in milliseconds for DateTime.
  const TCase Cases[] = {
      {"Date -1", IB_FROM_BYTES(Date), ImageOf(int32_t{-1}), ImageOf(int32_t{693594})},
      {"Time -1", IB_FROM_BYTES(Time), ImageOf(int32_t{-1}), ImageOf(int32_t{0})},
      {"DateTime -1.0", IB_FROM_BYTES(DateTime), ImageOf(-1.0),
       ImageOf(693594.0 * 86400000.0)},
      {"DateTime 1e19", IB_FROM_BYTES(DateTime), ImageOf(1e19), ImageOf(693594.0 * 86400000.0)},
  };
  // Four cases, four kinds and both settings of the flag give 32 runs.
  for (const TCase& C : Cases)
    for (TByteKind Kind : AllByteKinds)
      for (bool Ignore : {false, true}) {
        SCOPED_TRACE(std::string(C.Name) + " from " + KindName(Kind) +
                     (Ignore ? " ignoring" : " reporting"));
        TConvertBench B;
        const TByteSource Source(Kind, C.Source);
        Source.Into(B);
        B.Info.IgnoreConvertErrors = Ignore;
        // The routine is picked by the enum's value, which relies on AllByteKinds and
        // IB_FROM_BYTES listing the kinds in the same order.
        EXPECT_EQ(C.Routines[static_cast<int>(Kind)](B.Info), csInvalidDateTimeValue);
        // Without the flag, DestUntouched requires that no byte of the destination changed.
        if (Ignore)
          EXPECT_EQ(DestBytes(B, C.Source.size()), C.Ignored);
        else
          EXPECT_TRUE(B.DestUntouched());
      }
}

// The heap kinds read as dates leave Source at the bytes themselves.
TEST(BytesToImage, HeapKindsAsDatesLeaveSourceAtTheBytes) {
  // Only the Ext kinds are used, because their Source points at a slot that holds the chunk
  // pointer.
  for (TByteKind Kind : {TByteKind::ExtBytes, TByteKind::ExtVarBytes}) {
    SCOPED_TRACE(KindName(Kind));
    TConvertBench B;
    const TByteSource Source(Kind, ImageOf(int32_t{5}));
    Source.Into(B);
    const void* Chunk = nullptr;
    // Chunk is the pointer held in the slot, read before the call; Source must equal it
    // afterwards, so the routine moves Source from the slot to the chunk.
    std::memcpy(&Chunk, B.Info.Source, sizeof Chunk);
    const TConvertProcedure Routine = IB_FROM_BYTES(Date)[static_cast<int>(Kind)];
    EXPECT_EQ(Routine(B.Info), csSuccess);
    EXPECT_EQ(B.DestAs<int32_t>(), 5);
    EXPECT_EQ(B.Info.Source, Chunk);
  }
}

// Bytes become characters as they are; only the plain kinds drop trailing zeros.
TEST(BytesToText, RawCharactersAndTrailingZeros) {
  struct TCase {
    Bytes Source;
    bool Var;
    std::u16string Wide;  // the wide target's units
  };
  // The bytes are taken as units in memory order, and an odd last byte still makes a unit, so 41
  // 00 42 gives AB; plain kinds drop trailing zero units and var kinds keep them, so 41 00 00
  // gives A, or A plus a NUL unit.
  const TCase WideCases[] = {
      {{0x41, 0, 0x42}, false, u"AB"},
      {{0x41, 0, 0, 0}, false, u"A"},
      {{0x41, 0, 0}, false, u"A"},
      {{0x41, 0, 0}, true, std::u16string(u"A\0", 2)},
      {{0x41, 0, 0x42, 0}, true, u"AB"},
      {{}, false, u""},
  };
  for (const TCase& C : WideCases)
    for (TByteKind Kind : AllByteKinds) {
      if (IsVar(Kind) != C.Var) continue;
      SCOPED_TRACE(std::string(KindName(Kind)) + " of " + std::to_string(C.Source.size()));
      TConvertBench B;
      const TByteSource Source(Kind, C.Source);
      Source.Into(B);
      // The room fits every case, so the only thing that sets the length is how trailing zeros are
      // handled.
      B.Info.DestLen = 10;
      EXPECT_EQ(IB_FROM_BYTES(WideString)[static_cast<int>(Kind)](B.Info), csSuccess);
      // SourceLen and DestLen both end at the number of units kept.
      EXPECT_EQ(B.Info.SourceLen, static_cast<int32_t>(C.Wide.size()));
      EXPECT_EQ(B.Info.DestLen, static_cast<int32_t>(C.Wide.size()));
      // Filled with ? first, so any unit the routine did not write shows up as a mismatch.
      std::u16string Written(C.Wide.size(), u'?');
      std::memcpy(Written.data(), B.Dest(), Written.size() * 2);
      EXPECT_EQ(Written, C.Wide);
    }

  for (TByteKind Kind : AllByteKinds) {
    SCOPED_TRACE(KindName(Kind));
    TConvertBench B;
    const TByteSource Source(Kind, {0x41, 0x42, 0, 0});
    Source.Into(B);
    B.Info.DestLen = 10;
    EXPECT_EQ(IB_FROM_BYTES(String)[static_cast<int>(Kind)](B.Info), csSuccess);
    // 41 42 00 00 stays AB, 2 bytes, for plain kinds and 4 bytes for var kinds; the byte at Length
    // must then be a terminating zero.
    const int32_t Length = IsVar(Kind) ? 4 : 2;
    EXPECT_EQ(B.Info.SourceLen, Length);
    EXPECT_EQ(DestBytes(B, Length + 1), Bytes(IsVar(Kind) ? Bytes{0x41, 0x42, 0, 0, 0}
                                                          : Bytes{0x41, 0x42, 0}));
  }
}

// A text longer than the room is cut only under the ignore flag, from SourceOffset on.
TEST(BytesToText, RoomAndOffset) {
  // From offset 1, bcde is four characters for a room of 3, so the checks see bcd with DestLen 3,
  // and csStringTruncated is reported in both modes.
  ExpectFromEveryByteKind(
      IB_FROM_BYTES(String), {'a', 'b', 'c', 'd', 'e'}, 3, csStringTruncated, csStringTruncated,
      [](TConvertBench& B) { B.Info.SourceOffset = 1; },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestText(), "bcd");
        EXPECT_EQ(B.Info.DestLen, 3);
      });
}

// The four byte-array targets, from SourceOffset into DestOffset.
TEST(BytesToBytes, RoomOffsetsAndLengthWords) {
  struct TCase {
    const char* Name;
    int32_t SourceOffset, DestOffset, DestLen;
    TConvertStatus Status;
    Bytes Written;  // under the ignore flag
  };
  // Offset 1 leaves 2 3 4 5; a room of 3 keeps 2 3 4; with DestOffset 2 a room of 7 fits all five
  // bytes exactly, since 2 + 5 = 7.
  const TCase Cases[] = {
      {"all after the offset", 1, 0, 10, csSuccess, {2, 3, 4, 5}},
      {"cut to the room", 1, 0, 3, csBinaryTruncated, {2, 3, 4}},
      {"exact room after a dest offset", 0, 2, 7, csSuccess, {1, 2, 3, 4, 5}},
  };
  for (const TCase& C : Cases)
    for (TByteKind SourceKind : AllByteKinds) {
      SCOPED_TRACE(std::string(C.Name) + " from " + KindName(SourceKind));
      const TByteSource Source(SourceKind, {1, 2, 3, 4, 5});
      // dtVarBytes: the length word counts the offset too.
      for (bool Ignore : {false, true}) {
        TConvertBench B;
        Source.Into(B);
        B.Info.SourceOffset = C.SourceOffset;
        B.Info.DestOffset = C.DestOffset;
        B.Info.DestLen = C.DestLen;
        B.Info.IgnoreConvertErrors = Ignore;
        // Every case writes into a dtVarBytes target, whose two-byte length word comes before
        // DestOffset; that is why the bytes are read at Dest() + 2 + DestOffset.
        const TConvertProcedure VarBytes = IB_FROM_BYTES(VarBytes)[static_cast<int>(SourceKind)];
        EXPECT_EQ(VarBytes(B.Info), C.Status);
        // Without the flag a truncation leaves the destination unchanged, so only the status can
        // be checked.
        if (C.Status != csSuccess && !Ignore) {
          EXPECT_TRUE(B.DestUntouched());
          continue;
        }
        const int32_t Count = static_cast<int32_t>(C.Written.size());
        // The third case stores 7, which is DestOffset 2 plus the 5 bytes; the first stores 4.
        EXPECT_EQ(B.DestAs<uint16_t>(), C.DestOffset + Count);
        EXPECT_EQ(BytesOf(B.Dest() + 2 + C.DestOffset, C.Written.size()), C.Written);
        EXPECT_EQ(B.Info.DestLen, C.DestOffset + Count);
        // SourceLen counts the bytes after the source offset, not the bytes written, so it is 4
        // even when the room keeps only 3.
        EXPECT_EQ(B.Info.SourceLen, 5 - C.SourceOffset);
      }
    }
}

// A heap target keeps the first DestOffset bytes of its old chunk, which it
// gives back; a new chunk of the var kind starts with its length word.
TEST(BytesToBytes, HeapTargetsRenewTheirChunk) {
  // One heap serves both passes: the routine gives back each old chunk, and the test gives back
  // each new one.
  TStringHeap Heap;
  for (bool Var : {false, true}) {
    SCOPED_TRACE(Var ? "dtExtVarBytes" : "dtExtBytes");
    const int32_t Header = Var ? 2 : 0;
    // Only the bytes after the header are set to wxyz; for the var kind the length word is left
    // unset.
    auto* Old = static_cast<uint8_t*>(Heap.NewBuf(Header + 4));
    std::memcpy(Old + Header, "wxyz", 4);
    TConvertBench B;
    B.Info.StringHeap = &Heap;
    B.SetDestRef(Old);
    const TByteSource Source(TByteKind::Bytes, {'a', 'b', 'c'});
    Source.Into(B);
    // DestOffset 2 keeps wx from the old chunk and abc follows, so the new chunk holds five bytes
    // and DestLen becomes 5.
    B.Info.DestOffset = 2;
    B.Info.DestLen = 10;
    EXPECT_EQ((Var ? TDataConverters::BytesToExtVarBytes : TDataConverters::BytesToExtBytes)(
                  B.Info),
              csSuccess);
    // The slot now holds the new chunk, which the test frees at the end of the pass.
    auto* New = B.DestRef<uint8_t>();
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(BytesOf(New + Header, 5), (Bytes{'w', 'x', 'a', 'b', 'c'}));
    if (Var) {
      uint16_t Length;
      std::memcpy(&Length, New, 2);
      EXPECT_EQ(Length, 5);
    }
    EXPECT_EQ(B.Info.DestLen, 5);
    Heap.DisposeBuf(New);
  }
}

// A byte array variant of the bytes after SourceOffset; none gives an empty one.
TEST(BytesToVariant, ByteArrays) {
  for (TByteKind Kind : AllByteKinds)
    for (const Bytes& Value : {Bytes{}, Bytes{9, 8, 7}}) {
      SCOPED_TRACE(std::string(KindName(Kind)) + " of " + std::to_string(Value.size()));
      TSharedRef<TVariantObject> Object(new TVariantObject());
      TConvertBench B;
      B.SetDestRef(Object.get());
      const TByteSource Source(Kind, Value);
      Source.Into(B);
      // When there is a first byte, offset 1 skips it, so 9 8 7 gives 8 7; an empty value keeps
      // offset 0 and gives an empty array.
      B.Info.SourceOffset = Value.empty() ? 0 : 1;
      EXPECT_EQ(IB_FROM_BYTES(Variant)[static_cast<int>(Kind)](B.Info), csSuccess);
      ASSERT_TRUE(Object->Value.IsArray());
      EXPECT_EQ(Object->Value.AsBytes(), Value.empty() ? Bytes{} : Bytes(Value.begin() + 1,
                                                                          Value.end()));
    }
}

// Bytes into a blob of any kind: offset 0 replaces the content, another
// offset writes over it from there.
TEST(BytesToBlob, OffsetsKeepOrReplace) {
  for (TByteKind Kind : AllByteKinds) {
    SCOPED_TRACE(KindName(Kind));
    // A UTF-16 blob takes the bytes unchanged all the same.
    TSharedRef<TBlob> Blob(new TBlob(true));
    // The blob is refilled with ten characters for each kind, so every kind starts from the same
    // content.
    Blob->Write(0, 10, "0123456789");
    const TByteSource Source(Kind, {'a', 'b'});
    // Offset 4 must come first, while the blob still holds its ten original bytes; offset 0 then
    // cuts it down to ab.
    for (int32_t Offset : {4, 0}) {
      TConvertBench B;
      B.SetDestRef(Blob.get());
      Source.Into(B);
      B.Info.DestOffset = Offset;
      EXPECT_EQ(IB_FROM_BYTES(Blob)[static_cast<int>(Kind)](B.Info), csSuccess);
      // DestLen is the offset plus the two bytes written, so 6 and then 2, even though the blob
      // stays ten bytes long after the first write.
      EXPECT_EQ(B.Info.DestLen, Offset + 2);
      // Written over in place: what lies after the new bytes stays too.
      const Bytes Expected =
          Offset == 4 ? Bytes{'0', '1', '2', '3', 'a', 'b', '6', '7', '8', '9'} : Bytes{'a', 'b'};
      EXPECT_EQ(BlobBytes(Blob.get()), Expected);
    }
  }
}

// Sixteen bytes print in their stored order; any other count is no GUID.
TEST(BytesToGuid, SixteenBytesInStoredOrder) {
  // Each byte has two different nibbles, so any swapped digit or byte shows up in the printed
  // text.
  const Bytes Sixteen = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x7A, 0x8B,
                         0x9C, 0xAD, 0xBE, 0xCF, 0xDA, 0xEB, 0xFC, 0x0D};
  // A room of 38 is the length of a braced GUID: 32 hex digits, 4 hyphens and 2 braces; SourceLen
  // and DestLen both end at 38.
  ExpectFromEveryByteKind(
      IB_FROM_BYTES(Guid), Sixteen, 38, csSuccess, csSuccess, [](TConvertBench&) {},
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestText(), "{1A2B3C4D-5E6F-7A8B-9CAD-BECFDAEBFC0D}");
        EXPECT_EQ(B.Info.SourceLen, 38);
        EXPECT_EQ(B.Info.DestLen, 38);
      });
  // Fifteen bytes fail with csInvalidGUIDValue in both modes, and the checks see the all-zero GUID
  // text in the destination.
  ExpectFromEveryByteKind(
      IB_FROM_BYTES(Guid), Bytes(Sixteen.begin(), Sixteen.end() - 1), 38, csInvalidGUIDValue,
      csInvalidGUIDValue, [](TConvertBench&) {},
      [](TConvertBench& B) { EXPECT_EQ(B.DestText(), "{00000000-0000-0000-0000-000000000000}"); });
}

}  // namespace
