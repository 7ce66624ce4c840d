// TBcd and Currency: text both ways, the record layout, compare, doubles and
// rounding to four places.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/Bcd.h"
#include "runtime/Exceptions.h"

namespace {

// The low six bits hold the decimal places.
int BcdPlaces(const TBcd& b) { return b.SignSpecialPlaces & 0x3F; }
// The top bit is the sign.
bool BcdSignBit(const TBcd& b) { return (b.SignSpecialPlaces & 0x80) != 0; }
int BcdDigit(const TBcd& b, int k) {
  // Digits are packed two to a byte: even k is the high nibble of byte k / 2. With 0x12, digit 0
  // is 1 and digit 1 is 2.
  return k % 2 == 0 ? b.Fraction[k / 2] >> 4 : b.Fraction[k / 2] & 0x0F;
}

std::string Digits(const TBcd& b) {
  std::string s;
  for (int k = 0; k < b.Precision; ++k) s += static_cast<char>('0' + BcdDigit(b, k));
  return s;
}

}  // namespace

TEST(Bcd, ReadsTextIntoTheRecord) {
  const struct {
    const char* text;
    int precision;
    int places;
    bool negative;
    const char* digits;
    const char* printed;
  } cases[] = {
      {"-99.99", 4, 2, true, "9999", "-99.99"},
      {"123.45", 5, 2, false, "12345", "123.45"},
      {"0012.30", 4, 2, false, "1230", "12.30"},
      {"0.05", 2, 2, false, "05", "0.05"},
      {".5", 1, 1, false, "5", "0.5"},
      {"7", 1, 0, false, "7", "7"},
      {"+7.", 1, 0, false, "7", "7"},
      {"  -3  ", 1, 0, true, "3", "-3"},
      {"0", 1, 0, false, "0", "0"},
      {"-0.00", 2, 2, false, "00", "0.00"},  // a zero is never negative
      {"", 1, 0, false, "0", "0"},
      {"   ", 1, 0, false, "0", "0"},
      {"1.5E3", 4, 0, false, "1500", "1500"},
      {"1.50e1", 3, 1, false, "150", "15.0"},
      {"12E-4", 4, 4, false, "0012", "0.0012"},
      {"-1.25e+2", 3, 0, true, "125", "-125"},
      {"0E5", 1, 0, false, "0", "0"},
      {"0.00e-1", 3, 3, false, "000", "0.000"},
  };
  // Leading zeros of the whole part are dropped, so "0012.30" keeps 1230 with precision 4, while
  // trailing fraction zeros stay. An exponent moves the point, so "12E-4" keeps digits 0012 with
  // four places. Empty or blank text reads as a single zero.
  for (const auto& c : cases) {
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(c.text, b)) << c.text;
    EXPECT_EQ(b.Precision, c.precision) << c.text;
    EXPECT_EQ(BcdPlaces(b), c.places) << c.text;
    EXPECT_EQ(BcdSignBit(b), c.negative) << c.text;
    EXPECT_EQ(Digits(b), c.digits) << c.text;
    EXPECT_EQ(BcdToStr(b), c.printed) << c.text;
  }
}

TEST(Bcd, PacksDigitsHighNibbleFirst) {
  TBcd b = StrToBcd("-123.45");
  // The places value 2 with the sign bit gives 0x82; the digits 1 to 5 fill 0x12, 0x34, 0x50.
  EXPECT_EQ(b.SignSpecialPlaces, 0x82);
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x34);
  EXPECT_EQ(b.Fraction[2], 0x50);  // the digit after the last is zero
  for (int i = 3; i < 32; ++i) EXPECT_EQ(b.Fraction[i], 0) << i;
}

TEST(Bcd, RefusesBadOrOversizedText) {
  const struct {
    std::string text;
    bool overflow;  // else bad syntax
  } cases[] = {
      {"abc", false},       {"1.2.3", false},  {"-", false},       {".", false},
      {"1e", false},        {"1 2", false},    {"1,5", false},     {"$10", false},
      {std::string(65, '9'), true},
      {"0." + std::string(63, '0') + "1", true},  // 64 places
      {"1E64", true},
      {"1E-64", true},
      {"1E999999999999", true},
  };
  for (const auto& c : cases) {
    // On failure, the output record must keep its earlier value 5.
    TBcd b = StrToBcd("5");
    EXPECT_FALSE(TryStrToBcd(c.text, b)) << c.text;
    EXPECT_EQ(BcdToStr(b), "5") << "untouched: " << c.text;
    // More than 64 digits or 64 places is an overflow; anything else that fails is bad syntax.
    if (c.overflow) {
      EXPECT_THROW(StrToBcd(c.text), EBcdOverflowException) << c.text;
    } else {
      EXPECT_THROW(StrToBcd(c.text), EConvertError) << c.text;
    }
  }
  // The limits themselves fit; trailing fraction zeros give way when needed.
  TBcd b;
  // 64 digits and 63 places are the most that fit.
  EXPECT_TRUE(TryStrToBcd(std::string(64, '9'), b));
  ASSERT_TRUE(TryStrToBcd("0." + std::string(62, '0') + "1", b));
  EXPECT_EQ(BcdPlaces(b), 63);
  // "1." with 70 zeros has 71 digits: trailing fraction zeros are dropped until 64 digits remain,
  // with 63 places.
  ASSERT_TRUE(TryStrToBcd("1." + std::string(70, '0'), b));
  EXPECT_EQ(b.Precision, 64);
  EXPECT_EQ(BcdPlaces(b), 63);
}

TEST(Bcd, PrintsWithTheGivenSeparator) {
  // The separator argument is used for both reading and printing.
  EXPECT_EQ(BcdToStr(StrToBcd("12,5", ','), ','), "12,5");
  // A record whose places exceed its precision: the missing leading places are zeros.
  TBcd b;
  b.Precision = 2;
  b.SignSpecialPlaces = 4;
  b.Fraction[0] = 0x12;
  EXPECT_EQ(BcdToStr(b), "0.0012");
  // The record from NullBcd prints as 0.
  EXPECT_EQ(BcdToStr(NullBcd()), "0");
}

TEST(Bcd, ComparesByValue) {
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.5", "1.50", 0},     {"-0", "0.000", 0},     {"2", "10", -1},
      {"-2", "-10", 1},       {"-1", "0.5", -1},      {"0.05", "0.5", -1},
      {"123.4", "123.39", 1}, {"001", "1", 0},        {"-99.99", "-99.98", -1},
  };
  for (const auto& c : cases) {
    // The order follows the value and not the layout: 1.5 equals 1.50, and -0 equals 0.000.
    // Swapping the operands must negate the result.
    EXPECT_EQ(BcdCompare(StrToBcd(c.a), StrToBcd(c.b)), c.result) << c.a << " vs " << c.b;
    EXPECT_EQ(BcdCompare(StrToBcd(c.b), StrToBcd(c.a)), -c.result) << c.b << " vs " << c.a;
  }
}

TEST(Bcd, Doubles) {
  EXPECT_EQ(BcdToDouble(StrToBcd("0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(StrToBcd("-99.99")), -99.99);
  // 9007199254740993 is one more than 2^53 and has no double, so it rounds to 2^53; the extended
  // result keeps it exactly.
  EXPECT_EQ(BcdToDouble(StrToBcd("9007199254740993")), 9007199254740992.0);
  EXPECT_EQ(BcdToExtended(StrToBcd("9007199254740993")), 9007199254740993.0L);
  EXPECT_EQ(BcdToStr(DoubleToBcd(12.5)), "12.5");
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1 + 0.2)), "0.3");  // through the 15-digit text
  EXPECT_EQ(BcdToStr(DoubleToBcd(-1.5e20)), "-150000000000000000000");
  EXPECT_EQ(BcdToStr(DoubleToBcd(1.25e-7)), "0.000000125");
  // NaN and infinity are conversion errors, while a finite value too large for the record is an
  // overflow.
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(DoubleToBcd(std::numeric_limits<double>::infinity()), EConvertError);
  EXPECT_THROW(DoubleToBcd(1e300), EBcdOverflowException);
}

TEST(Currency, Text) {
  const struct {
    int64_t scaled;
    const char* text;
  } cases[] = {
      {0, "0"},          {10000, "1"},       {-10000, "-1"},        {1, "0.0001"},
      {12345, "1.2345"}, {50, "0.005"},      {-5000, "-0.5"},       {-5, "-0.0005"},
      {125000, "12.5"},  {123450000, "12345"},
      {INT64_MIN, "-922337203685477.5808"}, {INT64_MAX, "922337203685477.5807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    // Scaled is the value times 10000. It prints with no trailing zeros, so 50 gives "0.005", and
    // it must read back to the same integer.
    EXPECT_EQ(CurrToStr(Currency{c.scaled}), c.text);
    Currency back;
    ASSERT_TRUE(TryStrToCurr(c.text, back)) << c.text;
    EXPECT_EQ(back.Scaled, c.scaled) << c.text;
  }
  // The separator argument replaces the point.
  EXPECT_EQ(CurrToStr(Currency{125000}, ','), "12,5");
}

TEST(Currency, ReadsAndRoundsToFourPlaces) {
  const struct {
    const char* text;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {"1.23456", true, 12346},
      {"1.23455", true, 12346},   // tie: to even
      {"1.23445", true, 12344},   // tie: to even
      {"1.234450001", true, 12345},
      {"-1.23456", true, -12346},
      {"1.5e-4", true, 2},
      {"1e3", true, 10000000},
      {" 7 ", true, 70000},
      {"922337203685477.5807", true, INT64_MAX},
      {"922337203685477.58075", false, 0},  // rounds beyond the range
      {"-922337203685477.5808", true, INT64_MIN},
      {"-922337203685477.5809", false, 0},
      {"1e20", false, 0},
      {"0.00001", true, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  // Text rounds to four places with ties to even: 1.23455 goes to 1.2346 and 1.23445 to 1.2344,
  // and any digit past the tie rounds up. A failed read leaves 777.
  for (const auto& c : cases) {
    Currency v{777};
    EXPECT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v.Scaled, c.ok ? c.scaled : 777) << c.text;
  }
  // Even with a space given as the fourth argument, "1 000" is refused.
  EXPECT_FALSE([] { Currency v; return TryStrToCurr("1 000", v, '.', ' '); }());
  EXPECT_EQ(StrToCurr("1,5", ',').Scaled, 15000);
  // With ',' as the decimal separator, a point is bad syntax.
  EXPECT_THROW(StrToCurr("1.5", ','), EConvertError);
}

TEST(Currency, Doubles) {
  const struct {
    double value;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {1.25, true, 12500},
      {0.1, true, 1000},
      {0.03125, true, 312},      // an exact half of a ten-thousandth: to even
      {0.09375, true, 938},
      {-0.03125, true, -312},
      {0.00005, true, 1},        // the double lies just above the half
      {1.23456, true, 12346},
      {-1.23456, true, -12346},
      {922337203685477.0, true, 9223372036854770000},
      {1e15, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
  };
  // 0.03125 is exactly 312.5 ten-thousandths, so it goes to the even 312, and 0.09375 goes to 938.
  // 1e15 is beyond the range, and a failure leaves 777.
  for (const auto& c : cases) {
    Currency v{777};
    EXPECT_EQ(TryDoubleToCurr(c.value, v), c.ok) << c.value;
    EXPECT_EQ(v.Scaled, c.ok ? c.scaled : 777) << c.value;
  }
  EXPECT_THROW(DoubleToCurr(1e300), EConvertError);
  EXPECT_EQ(CurrToDouble(Currency{12500}), 1.25);
  EXPECT_EQ(CurrToDouble(Currency{-5}), -0.0005);
  EXPECT_EQ(CurrToDouble(Currency{INT64_MAX}), 922337203685477.5807);
  EXPECT_TRUE(Currency{1} < Currency{2});
}

TEST(Currency, Bcd) {
  EXPECT_EQ(BcdToStr(CurrToBcd(Currency{15000})), "1.5");
  // The most negative value converts exactly.
  EXPECT_EQ(BcdToStr(CurrToBcd(Currency{INT64_MIN})), "-922337203685477.5808");
  Currency c;
  // BcdToCurr also rounds ties to even: 0.00005 is half of one unit and gives 0, and 0.00015 gives
  // 2.
  ASSERT_TRUE(BcdToCurr(StrToBcd("-99.99"), c));
  EXPECT_EQ(c.Scaled, -999900);
  ASSERT_TRUE(BcdToCurr(StrToBcd("0.00005"), c));
  EXPECT_EQ(c.Scaled, 0);  // a true tie goes to even
  ASSERT_TRUE(BcdToCurr(StrToBcd("0.00015"), c));
  EXPECT_EQ(c.Scaled, 2);
  EXPECT_FALSE(BcdToCurr(StrToBcd("1e20"), c));
}

TEST(Bcd, WholeNumbersExactlyRoundedHalfToEven) {
  const struct {
    const char* text;
    bool signedOk;
    int64_t signedValue;
    bool unsignedOk;
    uint64_t unsignedValue;
  } cases[] = {
      {"9007199254740993", true, 9007199254740993, true, 9007199254740993u},  // not a double
      {"2.5", true, 2, true, 2u},
      {"3.5", true, 4, true, 4u},
      {"2.5000000001", true, 3, true, 3u},
      {"-2.5", true, -2, false, 0},
      {"-0.5", true, 0, true, 0u},  // rounds to zero, which is not negative
      {"-0.6", true, -1, false, 0},
      {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807u},
      {"9223372036854775807.5", false, 0, true, 9223372036854775808u},
      {"-9223372036854775808", true, INT64_MIN, false, 0},
      {"-9223372036854775808.5", true, INT64_MIN, false, 0},  // tie to even stays
      {"-9223372036854775809", false, 0, false, 0},
      {"18446744073709551615", false, 0, true, UINT64_MAX},
      {"18446744073709551615.5", false, 0, false, 0},
      {"1e30", false, 0, false, 0},
  };
  // Both conversions round half to even. "-9223372036854775808.5" keeps the even INT64_MIN.
  // "9223372036854775807.5" rounds to ...808, which fits only unsigned. "-0.5" rounds to zero,
  // which the unsigned conversion accepts.
  for (const auto& c : cases) {
    const TBcd b = StrToBcd(c.text);
    // The sentinel 77 must survive each refused conversion.
    int64_t i = 77;
    EXPECT_EQ(BcdToInt64(b, i), c.signedOk) << c.text;
    EXPECT_EQ(i, c.signedOk ? c.signedValue : 77) << c.text;
    uint64_t u = 77;
    EXPECT_EQ(BcdToUInt64(b, u), c.unsignedOk) << c.text;
    EXPECT_EQ(u, c.unsignedOk ? c.unsignedValue : 77u) << c.text;
  }
}
