// Tests of the converters from text to integers, floating-point numbers,
// decimals and Booleans: the readers' forms, statuses, bounds and the values
// stored under the ignore flag, alike for the four text types.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/Bcd.h"
#include "tests/typemap/TextConvertTestSupport.h"

namespace {

// Runs text through the converters to integers, floating-point numbers, decimals and Booleans for
// each of the four text kinds. Each table row goes through ExpectFromEveryTextKind twice, once
// reporting errors and once with the ignore flag, and each pass checks its own expected status and
// the bytes left at Dest. The routine tables such as ToInt8 are indexed by the text kind's enum
// value, so one name covers all four kinds. Separate tests cover reading exactly SourceLen units,
// the 10-byte extended value, decimal records compared as text, and a wide text that must pass
// through 8-bit text.
const TFromText ToInt8 = IB_FROM_TEXT(Int8);
const TFromText ToUInt8 = IB_FROM_TEXT(UInt8);
const TFromText ToInt16 = IB_FROM_TEXT(Int16);
const TFromText ToUInt16 = IB_FROM_TEXT(UInt16);
const TFromText ToInt32 = IB_FROM_TEXT(Int32);
const TFromText ToUInt32 = IB_FROM_TEXT(UInt32);
const TFromText ToInt64 = IB_FROM_TEXT(Int64);
const TFromText ToUInt64 = IB_FROM_TEXT(UInt64);
const TFromText ToSingle = IB_FROM_TEXT(Single);
const TFromText ToFloat = IB_FROM_TEXT(Float);
const TFromText ToExtended = IB_FROM_TEXT(Extended);
const TFromText ToBCD = IB_FROM_TEXT(BCD);
const TFromText ToFMTBCD = IB_FROM_TEXT(FMTBCD);
const TFromText ToBoolean = IB_FROM_TEXT(Boolean);

// Keeps the two's-complement pattern of a negative expectation, e.g. Bits(-128) is
// 0xFFFFFFFFFFFFFF80, so signed and unsigned cases share the uint64_t Stored field.
constexpr uint64_t Bits(int64_t V) { return static_cast<uint64_t>(V); }
// Floating results are compared by bit pattern, so the expected value must be the exact float
// stored. SingleBits(3.4E38f) is the clamp the converter writes, not the largest single.
uint64_t SingleBits(float V) { return std::bit_cast<uint32_t>(V); }
uint64_t DoubleBits(double V) { return std::bit_cast<uint64_t>(V); }

// Too many digits to be read at all, so the integer and double cases expect an invalid-value
// status, not out of range.
const std::string Digits300(300, '7');

// One text through the routines of one target from all four text types.
// Stored is what lands at Dest on success, or with the ignore flag.
struct TNumberCase {
  const char* Name;
  const TFromText* Target;
  std::string Text;
  // Number of bytes at Dest that are compared with Stored.
  int32_t DestWidth;
  // Expected status while errors are reported. It differs from Ignoring only in "fraction and
  // above the bound": csFractionTruncated there, but csValueOutOfRange under the ignore flag, and
  // 127 is stored.
  TConvertStatus Reporting;
  TConvertStatus Ignoring;
  // Compared over DestWidth bytes after the ignore pass or on success. With errors reported, a
  // failing pass may leave Dest untouched.
  uint64_t Stored;
  // Defaults of 0 leave the precision free. Only the BCD scale cases set 10 and 2, where 12.345 is
  // cut to 12.34 and stored as 123400 in units of 1/10000.
  int32_t DestLen = 0;
  int32_t DestScale = 0;
};

// BCD values are stored in ten-thousandths: 12.5 gives 125000, and 12.34567 is cut, not rounded,
// to 123456. The 64-bit BCD bound is 922337203685478 × 10000, which exceeds INT64_MAX, so that
// value is clamped to INT64_MAX. 3.40282E38 is below the largest single but above 3.4E38, so it is
// already out of range.
const TNumberCase NumberCases[] = {
    // Integers: trimmed, signed, in the readers' bases.
    {"blanks around", &ToInt8, " 42 ", 1, csSuccess, csSuccess, 42},
    {"control characters around", &ToInt8, "\t42\r\n", 1, csSuccess, csSuccess, 42},
    {"0x", &ToInt8, "0x2A", 1, csSuccess, csSuccess, 42},
    {"dollar", &ToInt8, "$2A", 1, csSuccess, csSuccess, 42},
    {"plus", &ToInt8, "+7", 1, csSuccess, csSuccess, 7},
    {"above Int8", &ToInt8, "200", 1, csValueOutOfRange, csValueOutOfRange, 127},
    {"below Int8", &ToInt8, "-200", 1, csValueOutOfRange, csValueOutOfRange, Bits(-128)},
    {"UInt8 bound", &ToUInt8, "255", 1, csSuccess, csSuccess, 255},
    {"negative UInt16", &ToUInt16, "-1", 2, csValueOutOfRange, csValueOutOfRange, 0},
    {"above UInt32", &ToUInt32, "4294967296", 4, csValueOutOfRange, csValueOutOfRange,
     UINT32_MAX},
    {"exponent beyond 64 bits", &ToInt32, "1e30", 4, csValueOutOfRange, csValueOutOfRange, 0},
    {"fraction", &ToInt16, "2.75", 2, csFractionTruncated, csFractionTruncated, 2},
    {"negative fraction", &ToInt16, "-2.75", 2, csFractionTruncated, csFractionTruncated,
     Bits(-2)},
    {"fraction and above the bound", &ToInt8, "300.5", 1, csFractionTruncated,
     csValueOutOfRange, 127},
    {"whole exponent", &ToInt32, "1e3", 4, csSuccess, csSuccess, 1000},
    {"Int64 max", &ToInt64, "9223372036854775807", 8, csSuccess, csSuccess, INT64_MAX},
    {"above Int64 stores 0", &ToInt64, "9223372036854775808", 8, csValueOutOfRange,
     csValueOutOfRange, 0},
    {"hexadecimal pattern", &ToInt64, "0xFFFFFFFFFFFFFFFF", 8, csSuccess, csSuccess, UINT64_MAX},
    {"UInt64 max", &ToUInt64, "18446744073709551615", 8, csSuccess, csSuccess, UINT64_MAX},
    {"UInt64 exponent", &ToUInt64, "1.5E19", 8, csSuccess, csSuccess, 15000000000000000000u},
    {"negative UInt64", &ToUInt64, "-1", 8, csValueOutOfRange, csValueOutOfRange, 0},
    {"thousands blank", &ToInt32, "1 000", 4, csInvalidIntegerValue, csInvalidIntegerValue, 0},
    {"letters", &ToInt64, "abc", 8, csInvalidIntegerValue, csInvalidIntegerValue, 0},
    {"empty integer", &ToInt32, "", 4, csInvalidIntegerValue, csInvalidIntegerValue, 0},
    {"300 digits", &ToInt64, Digits300, 8, csInvalidIntegerValue, csInvalidIntegerValue, 0},
    // Single: bounded by 3.4E38.
    {"single", &ToSingle, " 1.5 ", 4, csSuccess, csSuccess, SingleBits(1.5f)},
    {"above the single bound", &ToSingle, "3.5E38", 4, csValueOutOfRange, csValueOutOfRange,
     SingleBits(3.4E38f)},
    {"between bound and largest single", &ToSingle, "3.40282E38", 4, csValueOutOfRange,
     csValueOutOfRange, SingleBits(3.4E38f)},
    {"below the single bound", &ToSingle, "-3.5E38", 4, csValueOutOfRange, csValueOutOfRange,
     SingleBits(-3.4E38f)},
    {"letters single", &ToSingle, "abc", 4, csInvalidNumericValue, csInvalidNumericValue, 0},
    // Double (and currency).
    {"double", &ToFloat, " -1234.5678 ", 8, csSuccess, csSuccess, DoubleBits(-1234.5678)},
    {"double exponent", &ToFloat, "1e300", 8, csSuccess, csSuccess, DoubleBits(1e300)},
    {"thousands blank double", &ToFloat, "1 000", 8, csInvalidNumericValue,
     csInvalidNumericValue, 0},
    {"empty double", &ToFloat, "", 8, csInvalidNumericValue, csInvalidNumericValue, 0},
    {"300 digits double", &ToFloat, Digits300, 8, csInvalidNumericValue, csInvalidNumericValue,
     0},
    // dtBCD: four places, the 64-bit range, the scale units.
    {"bcd", &ToBCD, " 12.5 ", 8, csSuccess, csSuccess, 125000},
    {"bcd five places", &ToBCD, "12.34567", 8, csFractionTruncated, csFractionTruncated, 123456},
    {"bcd scale", &ToBCD, "12.345", 8, csInvalidValueScale, csInvalidValueScale, 123400, 10, 2},
    {"bcd negative scale", &ToBCD, "-12.345", 8, csInvalidValueScale, csInvalidValueScale,
     Bits(-123400), 10, 2},
    {"bcd beyond 64 bits", &ToBCD, "922337203685478", 8, csValueOutOfRange, csValueOutOfRange,
     INT64_MAX},
    {"bcd letters", &ToBCD, "abc", 8, csInvalidNumericValue, csInvalidNumericValue, 0},
    {"bcd thousands blank", &ToBCD, "1 000", 8, csInvalidNumericValue, csInvalidNumericValue, 0},
    {"bcd empty", &ToBCD, "", 8, csSuccess, csSuccess, 0},
    // Boolean: numbers, then True or False in any case.
    {"true", &ToBoolean, "true", 2, csSuccess, csSuccess, 0xFFFF},
    {"TRUE", &ToBoolean, "TRUE", 2, csSuccess, csSuccess, 0xFFFF},
    {"True", &ToBoolean, " True ", 2, csSuccess, csSuccess, 0xFFFF},
    {"False", &ToBoolean, "False", 2, csSuccess, csSuccess, 0},
    {"zero", &ToBoolean, "0", 2, csSuccess, csSuccess, 0},
    {"zero point zero", &ToBoolean, "0.0", 2, csSuccess, csSuccess, 0},
    {"two", &ToBoolean, "2", 2, csSuccess, csSuccess, 0xFFFF},
    {"minus one", &ToBoolean, "-1", 2, csSuccess, csSuccess, 0xFFFF},
    {"yes", &ToBoolean, "yes", 2, csInvalidBooleanValue, csInvalidBooleanValue, 0},
    {"empty Boolean", &ToBoolean, "", 2, csInvalidBooleanValue, csInvalidBooleanValue, 0},
};

// Parameterized over NumberCases and holds no state of its own.
class TextNumberTargets : public testing::TestWithParam<TNumberCase> {};

TEST_P(TextNumberTargets, StatusAndStoredValue) {
  const TNumberCase& C = GetParam();
  // The empty lambda adds no setup beyond the text, DestLen and DestScale passed as arguments.
  // Reporting and Ignoring are checked on their own passes.
  ExpectFromEveryTextKind(
      *C.Target, C.Text, C.DestLen, C.DestScale, C.Reporting, C.Ignoring, [](TConvertBench&) {},
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

// CaseName<TNumberCase> supplies the instance names, so the case names in the table must stay
// usable as test names.
INSTANTIATE_TEST_SUITE_P(Cases, TextNumberTargets, testing::ValuesIn(NumberCases),
                         CaseName<TNumberCase>);

// Exactly SourceLen units are read: the text may go on, and a wide source
// is read by its units, not its bytes.
TEST(TextNumbers, ReadsSourceLenUnits) {
  for (TTextKind Kind : AllTextKinds) {
    SCOPED_TRACE(KindName(Kind));
    const TTextSource Text(Kind, "12345");
    TConvertBench B;
    // Into sets SourceLen to the whole text, so it must come before the override below.
    Text.Into(B);
    // Three units here are three bytes for 8-bit kinds and six bytes for wide kinds. A result of
    // 123 for every kind shows the count is taken in units.
    B.Info.SourceLen = 3;
    EXPECT_EQ(ToInt32[static_cast<int>(Kind)](B.Info), csSuccess);
    EXPECT_EQ(B.DestAs<int32_t>(), 123);
    // The converter must not rewrite SourceLen with what it read.
    EXPECT_EQ(B.Info.SourceLen, 3) << "left as given";
  }
}

TEST(TextNumbers, Extended) {
  for (TTextKind Kind : AllTextKinds) {
    SCOPED_TRACE(KindName(Kind));
    const TTextSource Text(Kind, "0.1");
    TConvertBench B;
    Text.Into(B);
    EXPECT_EQ(ToExtended[static_cast<int>(Kind)](B.Info), csSuccess);
    long double V = 0;
    // Ten bytes are the 80-bit extended value. The comparison with 0.1L holds where long double
    // uses that format in its first 10 bytes.
    std::memcpy(&V, B.Dest(), 10);
    EXPECT_EQ(V, 0.1L);
    // Byte 10 still carries the unwritten mark, so exactly 10 bytes were written.
    EXPECT_EQ(B.Dest()[10], UnwrittenMark);
  }
  ExpectWithBothFlags(
      TDataConverters::StringToExtended, 0, 0, csInvalidNumericValue, csInvalidNumericValue,
      [](TConvertBench& B) {
        B.Info.Source = "x";
        B.Info.SourceLen = 1;
      },
      [](TConvertBench& B) {
        // Starts at 1, so the check fails unless zero bytes were actually written.
        long double V = 1;
        std::memcpy(&V, B.Dest(), 10);
        EXPECT_EQ(V, 0.0L);
      });
}

// Decimal records: the text's digits fitted to DestLen digits and DestScale
// places; an unreadable text stands in as the zero of precision 8, scale 2.
TEST(TextNumbers, FmtBcd) {
  // Stored is compared as BcdToStr text, so the precision and scale of the written record show in
  // its trailing zeros.
  struct TCase {
    const char* Text;
    int32_t DestLen;
    int32_t DestScale;
    TConvertStatus Status;
    const char* Stored;
  };
  // "123456" at three digits is out of range and stores 999, the largest value of that precision.
  // The empty text reads as zero with success. The unreadable texts store "0.00", the precision-8,
  // scale-2 zero.
  const TCase Cases[] = {
      {" 12.345 ", 0, 0, csSuccess, "12.345"},
      {"12.345", 10, 2, csInvalidValueScale, "12.34"},
      {"-12.345", 10, 2, csInvalidValueScale, "-12.34"},
      {"123456", 3, 0, csValueOutOfRange, "999"},
      {"", 0, 0, csSuccess, "0"},
      {"abc", 0, 0, csInvalidNumericValue, "0.00"},
      {"1 000", 10, 2, csInvalidNumericValue, "0.00"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Decimal records report the same status with and without the ignore flag.
    ExpectFromEveryTextKind(
        ToFMTBCD, C.Text, C.DestLen, C.DestScale, C.Status, C.Status, [](TConvertBench&) {},
        [&](TConvertBench& B) { EXPECT_EQ(BcdToStr(B.DestAs<TBcd>()), C.Stored); });
  }
}

// A UTF-16 text goes through 8-bit text: a full-width digit is no digit.
TEST(TextNumbers, WideTextIsReadAsItsEightBitText) {
  // The wide source is built from these UTF-8 bytes.
  const TTextSource Text(TTextKind::WideString, "\xEF\xBC\x91");  // U+FF11
  TConvertBench B;
  Text.Into(B);
  EXPECT_EQ(TDataConverters::WideStringToInt32(B.Info), csInvalidIntegerValue);
  // With errors reported, a refused wide text leaves Dest as it was.
  EXPECT_TRUE(B.DestUntouched());
}

}  // namespace
