// Tests of the converters from variants (casts whose failures become
// statuses, raw value bytes) and from GUID text (copies and 16 bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "runtime/DateTime.h"
#include "runtime/Unicode.h"
#include "runtime/Variant.h"
#include "tests/typemap/DateConvertTestSupport.h"
#include "tests/typemap/NumericConvertTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Tests expect this byte just past the last byte a routine should write, so a match shows that
// nothing was written beyond that point.
constexpr uint8_t M = UnwrittenMark;

// A variant object held for one test and referenced from the source slot.
struct TVariantSource {
  // The shared reference keeps the variant alive for as long as the source slot holds its raw
  // address, which is the whole test for each TVariantSource.
  TSharedRef<TVariantObject> Object;
  explicit TVariantSource(Variant V) : Object(new TVariantObject()) {
    Object->Value = std::move(V);
  }
  // Puts the object's address into the bench's source buffer, starting at its second byte. A
  // variant source slot holds a reference, not the value. memcpy copies the pointer's bytes with
  // no alignment demand.
  void Into(TConvertBench& B) const {
    TVariantObject* P = Object.get();
    std::memcpy(B.SourceBuf + 1, &P, sizeof P);
  }
};

// One conversion to a fixed-width target. Reporting and Ignoring are the statuses expected without
// and with the ignore flag. The first Width bytes of the destination must equal the low bytes of
// Stored.
struct TCase {
  const char* Name;
  TConvertProcedure Routine;
  Variant Value;
  int32_t DestLen, DestScale;
  TConvertStatus Reporting, Ignoring;
  int32_t Width;
  uint64_t Stored;
};

// The bit image of a double, so a stored 8-byte float compares as an integer.
uint64_t BitsOf(double V) {
  uint64_t Bits;
  std::memcpy(&Bits, &V, sizeof Bits);
  return Bits;
}

// Casts refused become the target's status and 0; the targets' own ranges
// clamp under the ignore flag.
TEST(VariantToNumber, CastsRangesAndSubstitutes) {
  using C = TDataConverters;
  // Adding 0.5 day puts the time at noon of the leap day.
  const TDateTime Noon = EncodeDate(2024, 2, 29) + 0.5;
  // The day number that date targets store; a 4-byte Width compares only its low bytes.
  const uint64_t LeapDay = static_cast<uint64_t>(DayOf(2024, 2, 29));
  // Clamps store the target's bound: 200 gives 127, -200 gives 0x80 (-128), and 2^32 in UInt32
  // gives 0xFFFFFFFF. BCD stores ten-thousandths: 1.23456 gives 12345 and, at scale 2, 12300. 1e20
  // saturates at 922337203685477 * 10000, the largest multiple of 10000 within int64. Time stores
  // milliseconds: noon is 12 * 3600 * 1000 = 43200000. DateTime stores LeapDay * 86400000 +
  // 43200000 as a double.
  const TCase Cases[] = {
      {"200 to Int8", C::VariantToInt8, Variant(int32_t{200}), 0, 0, csValueOutOfRange,
       csValueOutOfRange, 1, 127},
      {"-200 to Int8", C::VariantToInt8, Variant(int32_t{-200}), 0, 0, csValueOutOfRange,
       csValueOutOfRange, 1, 0x80},
      {"-5 to UInt32", C::VariantToUInt32, Variant(int32_t{-5}), 0, 0, csValueOutOfRange,
       csValueOutOfRange, 4, 0},
      {"2^32 to UInt32", C::VariantToUInt32, Variant(int64_t{1} << 32), 0, 0, csValueOutOfRange,
       csValueOutOfRange, 4, 0xFFFFFFFF},
      {"text 77 to Int16", C::VariantToInt16, Variant(std::string("77")), 0, 0, csSuccess,
       csSuccess, 2, 77},
      {"letters to Int32", C::VariantToInt32, Variant(std::string("abc")), 0, 0,
       csInvalidIntegerValue, csInvalidIntegerValue, 4, 0},
      {"null to Int64", C::VariantToInt64, Variant::Null(), 0, 0, csInvalidIntegerValue,
       csInvalidIntegerValue, 8, 0},
      {"1e30 to Int32", C::VariantToInt32, Variant(1e30), 0, 0, csInvalidIntegerValue,
       csInvalidIntegerValue, 4, 0},
      {"max to UInt64", C::VariantToUInt64, Variant(uint64_t{18446744073709551615ull}), 0, 0,
       csSuccess, csSuccess, 8, 18446744073709551615ull},
      {"2.5 to Float", C::VariantToFloat, Variant(2.5), 0, 0, csSuccess, csSuccess, 8,
       BitsOf(2.5)},
      {"letters to Float", C::VariantToFloat, Variant(std::string("x")), 0, 0,
       csInvalidNumericValue, csInvalidNumericValue, 8, 0},
      {"1.23456 to BCD", C::VariantToBCD, Variant(1.23456), 0, 0, csFractionTruncated,
       csFractionTruncated, 8, 12345},
      {"1.23456 to BCD of scale 2", C::VariantToBCD, Variant(1.23456), 0, 2,
       csFractionTruncated, csFractionTruncated, 8, 12300},
      {"1.005 to BCD of scale 2", C::VariantToBCD, Variant(1.005), 0, 2, csInvalidValueScale,
       csInvalidValueScale, 8, 10000},
      {"-1.005 to BCD of scale 2", C::VariantToBCD, Variant(-1.005), 0, 2, csInvalidValueScale,
       csInvalidValueScale, 8, static_cast<uint64_t>(int64_t{-10000})},
      {"1e20 to BCD", C::VariantToBCD, Variant(1e20), 0, 0, csValueOutOfRange, csValueOutOfRange,
       8, static_cast<uint64_t>(int64_t{922337203685477} * 10000)},
      {"letters to BCD", C::VariantToBCD, Variant(std::string("x")), 0, 0, csInvalidNumericValue,
       csInvalidNumericValue, 8, 0},
      {"true to Boolean", C::VariantToBoolean, Variant(true), 0, 0, csSuccess, csSuccess, 2,
       0xFFFF},
      {"letters to Boolean", C::VariantToBoolean, Variant(std::string("maybe")), 0, 0,
       csInvalidBooleanValue, csInvalidBooleanValue, 2, 0},
      {"noon to Date", C::VariantToDate, Variant::FromDateTime(Noon), 0, 0, csDataTruncated,
       csDataTruncated, 4, LeapDay},
      {"midnight to Date", C::VariantToDate, Variant::FromDateTime(EncodeDate(2024, 2, 29)), 0,
       0, csSuccess, csSuccess, 4, LeapDay},
      {"noon of a day to Time", C::VariantToTime, Variant::FromDateTime(Noon), 0, 0,
       csDataTruncated, csDataTruncated, 4, 43200000},
      {"noon alone to Time", C::VariantToTime, Variant::FromDateTime(0.5), 0, 0, csSuccess,
       csSuccess, 4, 43200000},
      {"noon to DateTime", C::VariantToDateTime, Variant::FromDateTime(Noon), 0, 0, csSuccess,
       csSuccess, 8, BitsOf(LeapDay * 86400000.0 + 43200000)},
      {"letters to DateTime", C::VariantToDateTime, Variant(std::string("x")), 0, 0,
       csInvalidDateTimeValue, csInvalidDateTimeValue, 8, 0},
  };
  // SCOPED_TRACE names the failing case. Source is rebuilt for each case and must outlive both
  // lambdas, which reference it.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TVariantSource Source(Case.Value);
    ExpectWithBothFlags(
        Case.Routine, Case.DestLen, Case.DestScale, Case.Reporting, Case.Ignoring,
        [&](TConvertBench& B) { Source.Into(B); },
        [&](TConvertBench& B) { ExpectFixedValue(B, Case.Width, Case.Stored); });
  }
}

// Decimal records: a tiny number answers a status and never raises; no
// number stores the zero decimal under the ignore flag.
TEST(VariantToNumber, FMTBCD) {
  // 1e-70 has no usable decimal image. The routine must still return a non-success status rather
  // than throw.
  const TVariantSource Tiny(Variant(1e-70));
  TConvertBench B;
  Tiny.Into(B);
  TConvertStatus Status = csSuccess;
  EXPECT_NO_THROW(Status = TDataConverters::VariantToFMTBCD(B.Info));
  EXPECT_NE(Status, csSuccess);

  // Letters fail the same way under both flags. The check pins the precision and sign/places field
  // that the zero decimal is stored with.
  const TVariantSource Letters(Variant(std::string("x")));
  ExpectWithBothFlags(
      TDataConverters::VariantToFMTBCD, 0, 0, csInvalidNumericValue, csInvalidNumericValue,
      [&](TConvertBench& B) { Letters.Into(B); },
      [](TConvertBench& B) {
        const TBcd Zero = B.DestAs<TBcd>();
        EXPECT_EQ(Zero.Precision, 8);
        EXPECT_EQ(Zero.SignSpecialPlaces, 2);
      });

  // With a default bench, 12.5 converts exactly and prints back unchanged.
  const TVariantSource Value(Variant(12.5));
  TConvertBench V;
  Value.Into(V);
  EXPECT_EQ(TDataConverters::VariantToFMTBCD(V.Info), csSuccess);
  EXPECT_EQ(BcdToStr(V.DestAs<TBcd>()), "12.5");
}

// Text of the variant from SourceOffset; a variant without one is
// csInvalidDataMapping, the empty text under the ignore flag.
TEST(VariantToText, CastsAndFailures) {
  // SourceOffset 1 skips the first character of "4217", so "217" is written. SourceLen comes back
  // as 3, counted from the offset.
  const TVariantSource Number(Variant(int32_t{4217}));
  ExpectWithBothFlags(
      TDataConverters::VariantToString, 10, 0, csSuccess, csSuccess,
      [&](TConvertBench& B) {
        Number.Into(B);
        B.Info.SourceOffset = 1;
      },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestText(), "217");
        EXPECT_EQ(B.Info.SourceLen, 3);
      });
  // A null variant converts to empty text with success, not to a failure.
  const TVariantSource Null(Variant::Null());
  ExpectWithBothFlags(
      TDataConverters::VariantToWideString, 10, 0, csSuccess, csSuccess,
      [&](TConvertBench& B) { Null.Into(B); },
      [](TConvertBench& B) { EXPECT_EQ(B.DestWideText(), u""); });
  // A byte array has no text form, so the mapping itself is refused.
  const TVariantSource Array(VarArrayOfBytes(Bytes{1, 2}));
  ExpectWithBothFlags(
      TDataConverters::VariantToString, 10, 0, csInvalidDataMapping, csInvalidDataMapping,
      [&](TConvertBench& B) { Array.Into(B); },
      [](TConvertBench& B) { EXPECT_EQ(B.DestText(), ""); });
  const TVariantSource Wide(Variant(std::u16string(u"w\u00E9de")));
  ExpectWithBothFlags(
      TDataConverters::VariantToWideString, 3, 0, csStringTruncated, csStringTruncated,
      [&](TConvertBench& B) { Wide.Into(B); },
      [](TConvertBench& B) { EXPECT_EQ(B.DestWideText(), u"w\u00E9d"); });
}

// The raw bytes of the value, from SourceOffset, within the room.
TEST(VariantToBytes, RawImages) {
  // Each case gives a value and its room. Written holds the exact bytes expected in the
  // destination.
  struct TBytesCase {
    const char* Name;
    Variant Value;
    int32_t DestLen;
    TConvertStatus Status;
    Bytes Written;  // under the ignore flag
  };
  // The 32-bit 1 is its in-memory image. The 8-bit text includes its NUL. Five array bytes into a
  // room of 4 are cut.
  const TBytesCase Cases[] = {
      {"32-bit 1", Variant(int32_t{1}), 8, csSuccess, {1, 0, 0, 0}},
      {"8-bit text", Variant(std::string("abc")), 8, csSuccess, {'a', 'b', 'c', 0}},
      {"5 bytes in 4", VarArrayOfBytes(Bytes{1, 2, 3, 4, 5}), 4, csBinaryTruncated, {1, 2, 3, 4}},
  };
  for (const TBytesCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TVariantSource Source(Case.Value);
    ExpectWithBothFlags(
        TDataConverters::VariantToBytes, Case.DestLen, 0, Case.Status, Case.Status,
        [&](TConvertBench& B) { Source.Into(B); },
        [&](TConvertBench& B) {
          // One byte past the expected image must still hold M.
          EXPECT_EQ(BytesOf(B.Dest(), Case.Written.size() + 1), [&] {
            Bytes Expected = Case.Written;
            Expected.push_back(M);
            return Expected;
          }());
          // DestOffset is 0, so DestLen comes back as the count of bytes written.
          EXPECT_EQ(B.Info.DestLen, static_cast<int32_t>(Case.Written.size()));
        });
  }

  // No bytes: nothing written, DestLen at DestOffset; a kind without bytes
  // (the counted UTF-16 text) says so.
  const std::pair<Variant, TConvertStatus> NoBytes[] = {
      {Variant(), csSuccess},
      {Variant::Null(), csSuccess},
      {Variant(std::u16string(u"x")), csInvalidDataMapping},
  };
  // Empty and null variants succeed with nothing written. A counted UTF-16 string is refused.
  // Either way DestLen returns to DestOffset, 2 here, although 10 was offered.
  for (const auto& [Value, Status] : NoBytes) {
    SCOPED_TRACE(Value.VarType());
    const TVariantSource Source(Value);
    TConvertBench B;
    Source.Into(B);
    B.Info.DestOffset = 2;
    B.Info.DestLen = 10;
    EXPECT_EQ(TDataConverters::VariantToVarBytes(B.Info), Status);
    EXPECT_TRUE(B.DestUntouched());
    EXPECT_EQ(B.Info.DestLen, 2);
  }
  // The OLE kind has them: its units and a NUL unit.
  const TVariantSource Ole(Variant::OleStr(u"x"));
  TConvertBench B;
  Ole.Into(B);
  B.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::VariantToBytes(B.Info), csSuccess);
  EXPECT_EQ(BytesOf(B.Dest(), 5), (Bytes{'x', 0, 0, 0, M}));
}

// The destination slot refers to an existing blob. Its content becomes the array's three bytes and
// DestLen reports 3.
TEST(VariantToBytes, BlobAndHeap) {
  const TVariantSource Source(VarArrayOfBytes(Bytes{7, 8, 9}));
  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench B;
  Source.Into(B);
  B.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::VariantToBlob(B.Info), csSuccess);
  EXPECT_EQ(BlobBytes(Blob.get()), (Bytes{7, 8, 9}));
  EXPECT_EQ(B.Info.DestLen, 3);

  // With a null chunk reference and a heap, the routine allocates a chunk. It starts with the
  // 16-bit length 3 (bytes 3,0), then the data.
  TStringHeap Heap;
  TConvertBench H;
  Source.Into(H);
  H.SetDestRef(nullptr);
  H.Info.StringHeap = &Heap;
  H.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::VariantToExtVarBytes(H.Info), csSuccess);
  EXPECT_EQ(BytesOf(H.DestRef<uint8_t>(), 5), (Bytes{3, 0, 7, 8, 9}));
  // The chunk belongs to the heap, so it is given back there after the checks.
  Heap.DisposeBuf(H.DestRef<void>());
}

const char* const ZeroGuid = "{00000000-0000-0000-0000-000000000000}";
const char* const SomeGuid = "{1A2B3C4D-5E6F-7A8B-9CAD-BECFDAEBFC0D}";

// SourceLen is the text's full length, 38 for both GUID constants.
void GuidInto(TConvertBench& B, const char* Text) {
  B.Info.Source = Text;
  B.Info.SourceLen = static_cast<int32_t>(std::strlen(Text));
}

// 38 characters into a room of 37 keep the first 37 and report csStringTruncated.
TEST(GuidToText, CopiesAndWidens) {
  ExpectWithBothFlags(
      TDataConverters::GuidToString, 37, 0, csStringTruncated, csStringTruncated,
      [](TConvertBench& B) { GuidInto(B, SomeGuid); },
      [](TConvertBench& B) { EXPECT_EQ(B.DestText(), std::string(SomeGuid, 37)); });
  // A room of 38 takes the whole text. The widened copy equals the UTF-8 constant converted to
  // UTF-16, and SourceLen comes back as 38.
  ExpectWithBothFlags(
      TDataConverters::GuidToWideString, 38, 0, csSuccess, csSuccess,
      [](TConvertBench& B) {
        GuidInto(B, ZeroGuid);
        B.Info.SourceOffset = 5;  // not used by the widening copy
      },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestWideText(), Utf8ToUtf16(ZeroGuid));
        EXPECT_EQ(B.Info.SourceLen, 38);
      });
}

// Sixteen bytes in text order; fewer than 16 bytes of room lose the GUID.
TEST(GuidToBytes, SixteenBytesOrTruncated) {
  // Each byte is the next pair of hex digits as the text reads, with no reordering of the first
  // groups.
  const Bytes Some = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x7A, 0x8B,
                      0x9C, 0xAD, 0xBE, 0xCF, 0xDA, 0xEB, 0xFC, 0x0D};
  ExpectWithBothFlags(
      TDataConverters::GuidToBytes, 16, 0, csSuccess, csSuccess,
      [](TConvertBench& B) { GuidInto(B, SomeGuid); },
      [&](TConvertBench& B) {
        EXPECT_EQ(BytesOf(B.Dest(), 16), Some);
        EXPECT_EQ(B.Info.SourceLen, 16);
      });
  ExpectWithBothFlags(
      TDataConverters::GuidToBytes, 16, 0, csSuccess, csSuccess,
      [](TConvertBench& B) { GuidInto(B, ZeroGuid); },
      [](TConvertBench& B) { EXPECT_EQ(BytesOf(B.Dest(), 16), Bytes(16, 0)); });
  // A room of 8 cannot hold 16 bytes. The eight bytes are zero-filled and nothing goes past them.
  ExpectWithBothFlags(
      TDataConverters::GuidToBytes, 8, 0, csBinaryTruncated, csBinaryTruncated,
      [](TConvertBench& B) { GuidInto(B, SomeGuid); },
      [](TConvertBench& B) {
        EXPECT_EQ(BytesOf(B.Dest(), 9), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, M}));
      });
  // The 2-byte length word 16 precedes the same 16 bytes; a room of 20 fits both.
  ExpectWithBothFlags(
      TDataConverters::GuidToVarBytes, 20, 0, csSuccess, csSuccess,
      [](TConvertBench& B) { GuidInto(B, SomeGuid); },
      [&](TConvertBench& B) {
        EXPECT_EQ(B.DestAs<uint16_t>(), 16);
        EXPECT_EQ(BytesOf(B.Dest() + 2, 16), Some);
        EXPECT_EQ(B.Info.SourceLen, 16);
      });
  // The length word never claims more than the room.
  ExpectWithBothFlags(
      TDataConverters::GuidToVarBytes, 8, 0, csBinaryTruncated, csBinaryTruncated,
      [](TConvertBench& B) { GuidInto(B, SomeGuid); },
      [](TConvertBench& B) {
        EXPECT_EQ(B.DestAs<uint16_t>(), 0);
        EXPECT_EQ(BytesOf(B.Dest() + 2, 9), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, M}));
        EXPECT_EQ(B.Info.SourceLen, 0);
      });

  // The heap kinds allocate their own chunk from a null reference. A DestLen of 16 fits exactly,
  // and 15 is one short, giving csBinaryTruncated.
  TStringHeap Heap;
  TConvertBench H;
  GuidInto(H, SomeGuid);
  H.SetDestRef(nullptr);
  H.Info.StringHeap = &Heap;
  H.Info.DestLen = 16;
  EXPECT_EQ(TDataConverters::GuidToExtBytes(H.Info), csSuccess);
  EXPECT_EQ(BytesOf(H.DestRef<uint8_t>(), 16), Some);
  EXPECT_EQ(H.Info.DestLen, 16);
  H.Info.DestLen = 15;
  EXPECT_EQ(TDataConverters::GuidToExtVarBytes(H.Info), csBinaryTruncated);
  Heap.DisposeBuf(H.DestRef<void>());
}

}  // namespace
