// Tests of the converters from floating and currency sources: integer
// targets with their fraction and range statuses, NaN and infinities,
// decimals, text, text blobs, bytes and variants.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Bcd.h"
#include "tests/typemap/NumericConvertTestSupport.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// In the integer, dtBCD and FMTBCD cases below NaN is always csValueOutOfRange with 0 or the zero
// record stored; only as text does it convert, reading "NAN".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// 2^63 is exact in a double. FloatToInt64 of +2^63 is out of range while -2^63 succeeds, since the
// signed 64-bit range runs from -2^63 to 2^63 - 1.
constexpr double TwoPow63 = 9223372036854775808.0;
// 2^64 is one past UINT64_MAX, so FloatToUInt64 rejects it, while 1.5E19 and, for
// ExtendedToUInt64, 2^63 still fit.
constexpr double TwoPow64 = 18446744073709551616.0;

// Turns a signed expectation into the two's complement pattern held in Stored, e.g. Bits(-128) is
// 0xFFFFFFFFFFFFFF80.
constexpr uint64_t Bits(int64_t V) { return static_cast<uint64_t>(V); }

// The source is a double, given to the converter as a single, a double or
// an extended by SourceWidth (4, 8, 10). Stored is what lands at Dest on
// success, or with the ignore flag on failure.
struct TFloatCase {
  const char* Name;
  TConvertProcedure Convert;
  // 4, 8 or 10; PutSource picks float, double or a 10-byte long double from it.
  int32_t SourceWidth;
  // Held as a double, so the extended cases only use values a double can hold.
  double Source;
  // How many bytes of Dest are compared with Stored.
  int32_t DestWidth;
  // Expected both with and without the ignore flag, since the test passes it twice.
  TConvertStatus Status;
  uint64_t Stored;
  // DestLen and DestScale stay 0 except in the scale cases; "FloatToBCD 1.25" gives csSuccess and
  // 12500 with both 0, but csInvalidValueScale and 12000 at (10, 1).
  int32_t DestLen = 0;
  int32_t DestScale = 0;
};

// Worked numbers: 1.23456 times 10000 is 12345.6, stored as 12345 with csFractionTruncated, so the
// fifth place is cut, not rounded. 1E16 times 10000 passes INT64_MAX, and 922337203685477 times
// 10000 is stored. A gap of 5E-8 past the fourth place passes CurrencyToBCD but not FloatToBCD,
// while 1E-5 fails both. 3.401E38 clamps to the float of 3.4E38, and 1E-50 becomes 0 with
// csSuccess.
const TFloatCase FloatCases[] = {
    // To integers: truncation toward zero, the fraction reported; the fraction
    // status wins over a narrow target's range.
    {"SingleToInt8 100", TDataConverters::SingleToInt8, 4, 100.0, 1, csSuccess, 100},
    {"SingleToInt8 100.5", TDataConverters::SingleToInt8, 4, 100.5, 1, csFractionTruncated, 100},
    {"SingleToInt8 200", TDataConverters::SingleToInt8, 4, 200.0, 1, csValueOutOfRange, 127},
    {"SingleToInt8 -200.5", TDataConverters::SingleToInt8, 4, -200.5, 1, csFractionTruncated,
     Bits(-128)},
    {"FloatToInt8 300.5", TDataConverters::FloatToInt8, 8, 300.5, 1, csFractionTruncated, 127},
    {"SingleToUInt16 40000", TDataConverters::SingleToUInt16, 4, 40000.0, 2, csSuccess, 40000},
    {"SingleToUInt16 -1", TDataConverters::SingleToUInt16, 4, -1.0, 2, csValueOutOfRange, 0},
    {"SingleToUInt16 70000", TDataConverters::SingleToUInt16, 4, 70000.0, 2, csValueOutOfRange,
     65535},
    // Beyond 64 bits the result is 0, not a bound.
    {"FloatToInt64 1E19", TDataConverters::FloatToInt64, 8, 1E19, 8, csValueOutOfRange, 0},
    {"FloatToInt8 1E19", TDataConverters::FloatToInt8, 8, 1E19, 1, csValueOutOfRange, 0},
    {"FloatToInt64 2^63", TDataConverters::FloatToInt64, 8, TwoPow63, 8, csValueOutOfRange, 0},
    {"FloatToInt64 -2^63", TDataConverters::FloatToInt64, 8, -TwoPow63, 8, csSuccess,
     Bits(INT64_MIN)},
    {"FloatToUInt64 1.5E19", TDataConverters::FloatToUInt64, 8, 1.5E19, 8, csSuccess,
     15000000000000000000u},
    {"FloatToUInt64 -0.5", TDataConverters::FloatToUInt64, 8, -0.5, 8, csValueOutOfRange, 0},
    {"FloatToUInt64 2^64", TDataConverters::FloatToUInt64, 8, TwoPow64, 8, csValueOutOfRange, 0},
    {"FloatToUInt32 -0", TDataConverters::FloatToUInt32, 8, -0.0, 4, csSuccess, 0},
    {"ExtendedToInt32 -2.75", TDataConverters::ExtendedToInt32, 10, -2.75, 4,
     csFractionTruncated, Bits(-2)},
    {"ExtendedToUInt64 2^63", TDataConverters::ExtendedToUInt64, 10, TwoPow63, 8, csSuccess,
     uint64_t{1} << 63},
    // NaN and the infinities hold no integer: out of range, 0 stored.
    {"FloatToInt64 NaN", TDataConverters::FloatToInt64, 8, NaN, 8, csValueOutOfRange, 0},
    {"FloatToUInt64 NaN", TDataConverters::FloatToUInt64, 8, NaN, 8, csValueOutOfRange, 0},
    {"SingleToInt16 NaN", TDataConverters::SingleToInt16, 4, NaN, 2, csValueOutOfRange, 0},
    {"ExtendedToUInt8 NaN", TDataConverters::ExtendedToUInt8, 10, NaN, 1, csValueOutOfRange, 0},
    {"FloatToInt32 Inf", TDataConverters::FloatToInt32, 8, Inf, 4, csValueOutOfRange, 0},
    {"FloatToUInt64 -Inf", TDataConverters::FloatToUInt64, 8, -Inf, 8, csValueOutOfRange, 0},
    // To single: bounded by the constant 3.4E38.
    {"FloatToSingle 3.401E38", TDataConverters::FloatToSingle, 8, 3.401E38, 4,
     csValueOutOfRange, std::bit_cast<uint32_t>(static_cast<float>(3.4E38))},
    {"FloatToSingle -1E39", TDataConverters::FloatToSingle, 8, -1E39, 4, csValueOutOfRange,
     std::bit_cast<uint32_t>(static_cast<float>(-3.4E38))},
    {"ExtendedToSingle -Inf", TDataConverters::ExtendedToSingle, 10, -Inf, 4, csValueOutOfRange,
     std::bit_cast<uint32_t>(static_cast<float>(-3.4E38))},
    {"FloatToSingle 1E-50", TDataConverters::FloatToSingle, 8, 1E-50, 4, csSuccess, 0},
    {"FloatToSingle 0.1", TDataConverters::FloatToSingle, 8, 0.1, 4, csSuccess,
     std::bit_cast<uint32_t>(0.1f)},
    {"SingleToFloat 0.1", TDataConverters::SingleToFloat, 4, 0.1, 8, csSuccess,
     std::bit_cast<uint64_t>(static_cast<double>(0.1f))},
    {"ExtendedToFloat 1.5", TDataConverters::ExtendedToFloat, 10, 1.5, 8, csSuccess,
     std::bit_cast<uint64_t>(1.5)},
    // To dtBCD: the value times 10000, fraction kept to four places.
    {"FloatToBCD 1.23456", TDataConverters::FloatToBCD, 8, 1.23456, 8, csFractionTruncated,
     12345},
    {"CurrencyToBCD 1.23450005", TDataConverters::CurrencyToBCD, 8, 1.23450005, 8, csSuccess,
     12345},
    {"FloatToBCD 1.23450005", TDataConverters::FloatToBCD, 8, 1.23450005, 8, csFractionTruncated,
     12345},
    {"CurrencyToBCD 1.23451", TDataConverters::CurrencyToBCD, 8, 1.23451, 8, csFractionTruncated,
     12345},
    {"FloatToBCD 1.25 scale 1", TDataConverters::FloatToBCD, 8, 1.25, 8, csInvalidValueScale,
     12000, 10, 1},
    {"FloatToBCD -1.25 scale 1", TDataConverters::FloatToBCD, 8, -1.25, 8, csInvalidValueScale,
     Bits(-12000), 10, 1},
    {"FloatToBCD 1.25 unchecked", TDataConverters::FloatToBCD, 8, 1.25, 8, csSuccess, 12500},
    {"FloatToBCD 1E16", TDataConverters::FloatToBCD, 8, 1E16, 8, csValueOutOfRange,
     9223372036854770000},
    {"FloatToBCD -1E16", TDataConverters::FloatToBCD, 8, -1E16, 8, csValueOutOfRange,
     Bits(-9223372036854770000)},
    {"SingleToBCD 0.1", TDataConverters::SingleToBCD, 4, 0.1, 8, csSuccess, 1000},
    {"ExtendedToBCD -7.5", TDataConverters::ExtendedToBCD, 10, -7.5, 8, csSuccess, Bits(-75000)},
    {"FloatToBCD NaN", TDataConverters::FloatToBCD, 8, NaN, 8, csValueOutOfRange, 0},
    {"FloatToBCD Inf", TDataConverters::FloatToBCD, 8, Inf, 8, csValueOutOfRange, 0},
    {"ExtendedToBCD -Inf", TDataConverters::ExtendedToBCD, 10, -Inf, 8, csValueOutOfRange, 0},
    // To dtBoolean: any value but zero (of either sign) is true.
    {"SingleToBoolean -0", TDataConverters::SingleToBoolean, 4, -0.0, 2, csSuccess, 0},
    {"SingleToBoolean 1E-30", TDataConverters::SingleToBoolean, 4, 1E-30, 2, csSuccess, 0xFFFF},
    {"ExtendedToBoolean -3", TDataConverters::ExtendedToBoolean, 10, -3.0, 2, csSuccess, 0xFFFF},
};

// Width 10 hands the long double over with an explicit size of 10. Any width other than 4 or 8
// takes that branch.
void PutSource(TConvertBench& B, double V, int32_t Width) {
  if (Width == 4)
    B.From(static_cast<float>(V));
  else if (Width == 8)
    B.From(V);
  else
    B.From(static_cast<long double>(V), 10);
}

// One test instance per entry of FloatCases, each named by CaseName from its Name.
class FloatFixedTargets : public testing::TestWithParam<TFloatCase> {};

TEST_P(FloatFixedTargets, StatusAndStoredValue) {
  const TFloatCase& C = GetParam();
  // Unlike FmtBcdFitting, the reported and ignored statuses are the same here, so one Status
  // covers both runs.
  ExpectWithBothFlags(
      C.Convert, C.DestLen, C.DestScale, C.Status, C.Status,
      [&](TConvertBench& B) { PutSource(B, C.Source, C.SourceWidth); },
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatFixedTargets, testing::ValuesIn(FloatCases),
                         CaseName<TFloatCase>);

// Widening must be exact: the ten bytes read back equal the plain cast of the source.
TEST(FloatConverters, ToExtendedIsExact) {
  TConvertBench B;
  B.From(0.1f);
  EXPECT_EQ(TDataConverters::SingleToExtended(B.Info), csSuccess);
  long double V = 0;
  std::memcpy(&V, B.Dest(), 10);
  EXPECT_EQ(V, static_cast<long double>(0.1f));
  // The eleventh byte keeps the bench's UnwrittenMark, so exactly ten bytes are written.
  EXPECT_EQ(B.Dest()[10], UnwrittenMark);

  TConvertBench D;
  D.From(-1.0 / 3);
  EXPECT_EQ(TDataConverters::FloatToExtended(D.Info), csSuccess);
  std::memcpy(&V, D.Dest(), 10);
  EXPECT_EQ(V, static_cast<long double>(-1.0 / 3));
}

// The bound of an extended source is the extended constant 3.4E38, which
// lies a little above the double one.
TEST(FloatConverters, ExtendedToSingleBoundInExtendedPrecision) {
  // The next long double above the double 3.4E38. The assert stops the test unless it is still
  // under the long double 3.4E38L, i.e. unless the two constants differ. A value between them must
  // pass ExtendedToSingle.
  const long double Between = std::nextafter(static_cast<long double>(3.4E38), 4E38L);
  ASSERT_LT(Between, 3.4E38L);
  TConvertBench B;
  B.From(Between, 10);
  EXPECT_EQ(TDataConverters::ExtendedToSingle(B.Info), csSuccess);
  EXPECT_EQ(B.DestAs<float>(), static_cast<float>(Between));

  TConvertBench Above;
  // One step above 3.4E38L is out of range, and without the ignore flag Dest stays untouched.
  Above.From(std::nextafter(3.4E38L, 4E38L), 10);
  EXPECT_EQ(TDataConverters::ExtendedToSingle(Above.Info), csValueOutOfRange);
  EXPECT_TRUE(Above.DestUntouched());
}

// A floating value for an exact number of the server: scaled, rounded half
// away from zero, it must land in the integer that holds the number.
TEST(FloatConverters, ScaledFloatFitsInteger) {
  // Bits is the width of the signed integer. Scale multiplies by 10^Scale, or divides when it is
  // negative.
  struct TCase {
    const char* Name;
    long double Value;
    int32_t Scale;
    int32_t Bits;
    bool Fits;
  };
  // Worked numbers: 327.67 at scale 2 is 32767 and fits 16 bits, while 327.68 gives 32768 and does
  // not. At scale -2, 3276749 becomes 32767.49, which rounds to 32767, while 3276751 becomes
  // 32767.51, which rounds to 32768. -2^63 - 2048 is the next double below -2^63. 1e38 fits 128
  // bits, while 2^127 does not.
  const TCase Cases[] = {
      {"zero", 0, 0, 64, true},
      {"NaN", NaN, 0, 64, false},
      {"NaN scaled", NaN, 4, 32, false},
      {"infinity", Inf, 0, 128, false},
      {"minus infinity", -Inf, 0, 16, false},
      {"2^63", TwoPow63, 0, 64, false},
      {"-2^63", -TwoPow63, 0, 64, true},
      {"below -2^63", -TwoPow63 - 2048, 0, 64, false},
      {"largest double below 2^63", std::nextafter(TwoPow63, 0.0), 0, 64, true},
      {"2^63 - 0.5 rounds to 2^63", 9223372036854775807.5L, 0, 64, false},
      {"922337203685477.6 at scale 4", 922337203685477.6, 4, 64, false},
      {"922337203685477.5 at scale 4", 922337203685477.5L, 4, 64, true},
      {"2147483647.5 rounds up to 2^31", 2147483647.5L, 0, 32, false},
      {"2147483647.4 rounds down", 2147483647.4L, 0, 32, true},
      {"-2147483648.4 rounds to -2^31", -2147483648.4L, 0, 32, true},
      {"-2147483648.5 rounds beyond", -2147483648.5L, 0, 32, false},
      {"327.67 at scale 2", 327.67L, 2, 16, true},
      {"327.68 at scale 2", 327.68L, 2, 16, false},
      {"a negative scale divides", 3276749.0L, -2, 16, true},
      {"a negative scale divides, beyond", 3276751.0L, -2, 16, false},
      {"2^127", std::ldexp(1.0L, 127), 0, 128, false},
      {"1e38", 1e38L, 0, 128, true},
  };
  // The case name goes into the failure message.
  for (const TCase& C : Cases)
    EXPECT_EQ(ScaledFloatFitsInteger(C.Value, C.Scale, C.Bits), C.Fits) << C.Name;
}

// Stored is compared with the text BcdToStr gives for Dest, and two statuses are kept because the
// ignore flag can change which step reports.
struct TFmtBcdCase {
  TConvertProcedure Convert;
  int32_t SourceWidth;
  double Source;
  int32_t DestLen;
  int32_t DestScale;
  TConvertStatus Status;       // with the ignore flag
  TConvertStatus Reported;     // without it: the first failing step's
  const char* Stored;          // with the ignore flag, or on success
};

TEST(FloatConverters, FmtBcdFitting) {
  // Worked case at (4,2): 123.456 is first cut to 123.45 and reports csInvalidValueScale. With the
  // ignore flag it goes on: 123.45 needs five digits, more than the precision of 4, so 99.99 is
  // written with csValueOutOfRange. At (10,2) only the cut happens. The single 0.1 lands as "0.1",
  // not as the digits of its binary value.
  const TFmtBcdCase Cases[] = {
      {TDataConverters::FloatToFMTBCD, 8, 123.456, 10, 2, csInvalidValueScale,
       csInvalidValueScale, "123.45"},
      // Cut to two places, then replaced by the largest value of the precision.
      {TDataConverters::FloatToFMTBCD, 8, 123.456, 4, 2, csValueOutOfRange, csInvalidValueScale,
       "99.99"},
      {TDataConverters::FloatToFMTBCD, 8, -123.456, 0, 0, csSuccess, csSuccess, "-123.456"},
      {TDataConverters::SingleToFMTBCD, 4, 0.1, 5, 2, csSuccess, csSuccess, "0.1"},
      {TDataConverters::ExtendedToFMTBCD, 10, 2.5, 3, 1, csSuccess, csSuccess, "2.5"},
      // NaN and the infinities have no decimal: the zero stands in.
      {TDataConverters::FloatToFMTBCD, 8, NaN, 10, 2, csValueOutOfRange, csValueOutOfRange,
       "0.00"},
      {TDataConverters::ExtendedToFMTBCD, 10, -Inf, 0, 0, csValueOutOfRange, csValueOutOfRange,
       "0.00"},
  };
  for (const TFmtBcdCase& C : Cases) {
    // The cases have no name, so the expected text labels them, and both NaN and -Inf cases trace
    // as "0.00".
    SCOPED_TRACE(C.Stored);
    ExpectWithBothFlags(
        C.Convert, C.DestLen, C.DestScale, C.Reported, C.Status,
        [&](TConvertBench& B) { PutSource(B, C.Source, C.SourceWidth); },
        [&](TConvertBench& B) { EXPECT_EQ(BcdToStr(B.DestAs<TBcd>()), C.Stored); });
  }
}

// Text targets: a cut that keeps the integer digits loses the fraction, one
// that does not overflows; with the ignore flag the part that fits is kept.
TEST(FloatConverters, TextStatuses) {
  struct TCase {
    int32_t DestLen;
    // How many bytes of Dest precede the write; the test fills them with 'x' first.
    int32_t DestOffset;
    TConvertStatus Status;
    const char* Written;  // with the ignore flag, or on success
  };
  // Worked on "12.5": in 3 it is "12." and in 2 it is "12", where only the fraction is lost; in 1
  // it is "1", which drops an integer digit and overflows. At offset 2 with DestLen 5 the four
  // characters exceed the three left, so DestLen counts from the start of Dest.
  const TCase Cases[] = {
      {10, 0, csSuccess, "12.5"},
      {3, 0, csFractionTruncated, "12."},
      {2, 0, csFractionTruncated, "12"},
      {1, 0, csValueOverflow, "1"},
      {5, 2, csStringTruncated, "xx12."},  // fits the capacity, not the room after the offset
  };
  for (const TCase& C : Cases) {
    for (bool Ignore : {false, true}) {
      SCOPED_TRACE(std::to_string(C.DestLen) + (Ignore ? " ignoring" : " reporting"));
      TConvertBench B;
      B.From(12.5);
      for (int32_t I = 0; I < C.DestOffset; ++I) B.Dest()[I] = 'x';
      B.Info.DestLen = C.DestLen;
      B.Info.DestOffset = C.DestOffset;
      B.Info.IgnoreConvertErrors = Ignore;
      EXPECT_EQ(TDataConverters::FloatToString(B.Info), C.Status);
      // SourceLen is the full text length, 4 for "12.5", whatever the cut.
      EXPECT_EQ(B.Info.SourceLen, 4);
      // Without the ignore flag a failing call leaves the first byte after the offset at
      // UnwrittenMark.
      if (C.Status == csSuccess || Ignore)
        EXPECT_EQ(std::string(reinterpret_cast<char*>(B.Dest())), C.Written);
      else
        EXPECT_EQ(B.Dest()[C.DestOffset], UnwrittenMark);
    }
  }
}

TEST(FloatConverters, TextForms) {
  struct TCase {
    TConvertProcedure Convert;
    int32_t SourceWidth;
    double Source;
    const char* Text;
  };
  // The forms shown: 1/3 prints fifteen 3s, a single keeps eight digits as in 3.4028235E38, a
  // large exponent reads "E20" with no plus sign, and 2^24 prints whole.
  const TCase Cases[] = {
      {TDataConverters::FloatToString, 8, 0.1, "0.1"},
      {TDataConverters::FloatToString, 8, -1E20, "-1E20"},
      {TDataConverters::FloatToString, 8, 1.0 / 3, "0.333333333333333"},
      {TDataConverters::SingleToString, 4, 0.1, "0.1"},
      {TDataConverters::SingleToString, 4, 16777216.0, "16777216"},
      {TDataConverters::SingleToString, 4, 3.4028234663852886e38, "3.4028235E38"},
      {TDataConverters::ExtendedToString, 10, 2.5, "2.5"},
      {TDataConverters::FloatToString, 8, NaN, "NAN"},
  };
  for (const TCase& C : Cases) {
    TConvertBench B;
    PutSource(B, C.Source, C.SourceWidth);
    B.Info.DestLen = 40;
    EXPECT_EQ(C.Convert(B.Info), csSuccess);
    EXPECT_EQ(B.DestText(), C.Text);
  }

  // The process-wide decimal separator is used.
  TFormatSettings& Settings = DefaultFormatSettings();
  // DefaultFormatSettings hands back the shared settings, so the change reaches every later
  // conversion until the old separator is restored at the end.
  const char Saved = Settings.DecimalSeparator;
  Settings.DecimalSeparator = ',';
  TConvertBench B;
  B.From(12.5);
  B.Info.DestLen = 3;
  // With ',' as separator "12,5" cut to 3 still counts as losing only the fraction.
  EXPECT_EQ(TDataConverters::FloatToString(B.Info), csFractionTruncated);
  B.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::FloatToString(B.Info), csSuccess);
  EXPECT_EQ(B.DestText(), "12,5");
  Settings.DecimalSeparator = Saved;
}

TEST(FloatConverters, WideAndHeapText) {
  TConvertBench W;
  W.From(-0.5f);
  W.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::SingleToWideString(W.Info), csSuccess);
  EXPECT_EQ(W.DestWideText(), u"-0.5");

  TStringHeap Heap;
  TConvertBench E;
  E.From(6.25);
  // With DestRef null and a StringHeap set, the converter puts its buffer pointer into DestRef.
  // The test frees it with DisposeBuf.
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::FloatToExtString(E.Info), csSuccess);
  EXPECT_STREQ(E.DestRef<char>(), "6.25");
  Heap.DisposeBuf(E.DestRef<void>());

  TConvertBench EW;
  EW.From(static_cast<long double>(6.25), 10);
  EW.SetDestRef(nullptr);
  EW.Info.StringHeap = &Heap;
  EW.Info.DestLen = 3;
  EW.Info.IgnoreConvertErrors = true;
  // 6.25 cut to three characters gives "6.2": digits are dropped, not rounded.
  EXPECT_EQ(TDataConverters::ExtendedToExtWideString(EW.Info), csFractionTruncated);
  EXPECT_EQ(std::u16string(EW.DestRef<char16_t>()), u"6.2");
  Heap.DisposeBuf(EW.DestRef<void>());
}

TEST(FloatConverters, MemoTargets) {
  // Although the blob is built with true, FloatToMemo leaves IsUnicode false.
  TSharedRef<TBlob> Blob(new TBlob(true));
  TConvertBench B;
  B.From(12.5);
  B.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::FloatToMemo(B.Info), csSuccess);
  EXPECT_FALSE(Blob->IsUnicode);
  EXPECT_EQ(Blob->GetAsAnsiString(), "12.5");

  B.From(7.25);
  B.Info.DestLen = 3;
  EXPECT_EQ(TDataConverters::FloatToMemo(B.Info), csFractionTruncated);
  // A reporting failure keeps the blob's earlier "12.5".
  EXPECT_EQ(Blob->GetAsAnsiString(), "12.5");
  B.Info.DestLen = 3;
  B.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::FloatToMemo(B.Info), csFractionTruncated);
  // With the ignore flag the cut "7.2" replaces the blob's whole content.
  EXPECT_EQ(Blob->GetAsAnsiString(), "7.2");

  // A failure found before the write leaves the blob alone even when the
  // part from SourceOffset on would fit.
  B.From(7.25);
  B.Info.IgnoreConvertErrors = false;
  B.Info.SourceOffset = 2;
  B.Info.DestLen = 3;
  // The fit check still fails, and the blob keeps "7.2" from the previous call.
  EXPECT_EQ(TDataConverters::FloatToMemo(B.Info), csFractionTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "7.2");

  TSharedRef<TBlob> Wide(new TBlob());
  TConvertBench W;
  W.From(-1.5f);
  W.SetDestRef(Wide.get());
  EXPECT_EQ(TDataConverters::SingleToWideMemo(W.Info), csSuccess);
  // The wide memo converter marks the blob as Unicode and stores UTF-16 text.
  EXPECT_TRUE(Wide->IsUnicode);
  EXPECT_EQ(Wide->GetAsWideString(), u"-1.5");
}

// Byte targets: the bytes of the record form (4, 8 or 10), from the start.
TEST(FloatConverters, ByteTargets) {
  const long double X = -1234.5L;
  std::vector<uint8_t> XBytes = BytesOf(&X, 10);
  // With 8 of the 10 bytes, both runs report csBinaryTruncated; only the ignoring run writes, and
  // it writes the first 8 bytes.
  for (bool Ignore : {false, true}) {
    TConvertBench B;
    B.From(X, 10);
    B.Info.DestLen = 8;
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::ExtendedToBytes(B.Info), csBinaryTruncated);
    // SourceLen is the full ten-byte record size even when cut.
    EXPECT_EQ(B.Info.SourceLen, 10);
    if (Ignore) {
      EXPECT_EQ(BytesOf(B.Dest(), 8), std::vector<uint8_t>(XBytes.begin(), XBytes.begin() + 8));
      EXPECT_EQ(B.Dest()[8], UnwrittenMark);
    } else {
      EXPECT_TRUE(B.DestUntouched());
    }
  }
  TConvertBench B;
  B.From(X, 10);
  B.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::ExtendedToBytes(B.Info), csSuccess);
  EXPECT_EQ(BytesOf(B.Dest(), 10), XBytes);

  TConvertBench V;
  V.From(1.0f);
  V.Info.DestLen = 4;
  EXPECT_EQ(TDataConverters::SingleToVarBytes(V.Info), csSuccess);
  // A two-byte little-endian length of 4 comes first, then the bytes of 1.0f.
  EXPECT_EQ(BytesOf(V.Dest(), 6), (std::vector<uint8_t>{4, 0, 0x00, 0x00, 0x80, 0x3F}));

  TStringHeap Heap;
  TConvertBench E;
  E.From(1.0);
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 4;
  E.Info.IgnoreConvertErrors = true;
  // With the ignore flag only 4 of the double's 8 bytes are kept; for 1.0 these low bytes are all
  // zero, and DestLen stays 4.
  EXPECT_EQ(TDataConverters::FloatToExtBytes(E.Info), csBinaryTruncated);
  EXPECT_EQ(E.Info.DestLen, 4);
  EXPECT_EQ(BytesOf(E.DestRef<uint8_t>(), 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  Heap.DisposeBuf(E.DestRef<void>());

  TSharedRef<TBlob> Blob(new TBlob());
  Blob->SetAsAnsiString("previous");
  TConvertBench L;
  L.From(1.0);
  L.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::FloatToBlob(L.Info), csSuccess);
  // The earlier "previous" content is replaced, not appended to: the blob holds just the eight
  // bytes of 1.0.
  EXPECT_EQ(BlobBytes(Blob.get()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(FloatConverters, VariantIsDouble) {
  TSharedRef<TVariantObject> Object(new TVariantObject());
  TConvertBench B;
  B.From(0.1f);
  B.SetDestRef(Object.get());
  EXPECT_EQ(TDataConverters::SingleToVariant(B.Info), csSuccess);
  EXPECT_EQ(Object->Value.VarType(), varDouble);
  // The variant holds the single widened to double, not the decimal 0.1.
  EXPECT_EQ(Object->Value.AsDouble(), static_cast<double>(0.1f));

  B.From(static_cast<long double>(2.5), 10);
  EXPECT_EQ(TDataConverters::ExtendedToVariant(B.Info), csSuccess);
  EXPECT_EQ(Object->Value.VarType(), varDouble);
  EXPECT_EQ(Object->Value.AsDouble(), 2.5);
}

TEST(FloatConverters, FoundInRegistryByTypePair) {
  // The manager maps a pair of data types to an entry that holds TDataConverters routines
  // directly, as the pointer comparisons below show.
  TConverterManager Manager;
  TOnDemandConverter* Entry = Manager.GetOnDemandConverter(dtFloat, dtInt64);
  ASSERT_NE(Entry, nullptr);
  TConvertBench B;
  B.From(1E19);
  B.Info.IgnoreConvertErrors = true;
  // Called through the registry, the routine behaves as in FloatCases: 1E19 to dtInt64 stores 0.
  EXPECT_EQ(Entry->GetDataConverter(B.Info), csValueOutOfRange);
  EXPECT_EQ(B.DestAs<int64_t>(), 0);
  EXPECT_EQ(Manager.GetOnDemandConverter(dtCurrency, dtBCD)->GetDataConverter,
            TDataConverters::CurrencyToBCD);
  // The reverse pair writes back with the dtFloat routine, not CurrencyToBCD.
  EXPECT_EQ(Manager.GetOnDemandConverter(dtBCD, dtCurrency)->PutDataConverter,
            TDataConverters::FloatToBCD);
}

}  // namespace
