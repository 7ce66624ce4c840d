// Number text: the integer readers' grammar and ranges, general floating text,
// the floating and Boolean readers.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Numbers.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/MessageOf.h"

TEST(Numbers, IntegerText) {
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToStr(42), "42");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
  // The digit count is a minimum: 0xAB is padded to 4 digits, 0x12345 keeps all 5 despite 2, and 0
  // with a count of 0 still prints "0".
  EXPECT_EQ(IntToHex(0xAB, 4), "00AB");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(Numbers, Int64Reader) {
  // Leading blanks and a sign are accepted, trailing characters are not. "$", "x", "X", "0x" and
  // "0X" mark hex, "&" octal (17 gives 15) and "%" binary (101 gives 5). A hex text may use all 64
  // bits and reads as the two's-complement pattern, but a seventeenth digit is refused; 256 digits
  // are refused, while 28 leading zeros are fine.
  const struct {
    std::string text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"42", true, 42},
      {"  \t+7", true, 7},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"$2A", true, 42},
      {"x2a", true, 42},
      {"X2A", true, 42},
      {"0x2A", true, 42},
      {"0X2a", true, 42},
      {"-$10", true, -16},
      {"$FFFFFFFFFFFFFFFF", true, -1},  // all 64 bits: a two's-complement pattern
      {"$10000000000000000", false, 0},
      {"&17", true, 15},
      {"%101", true, 5},
      {"%102", false, 0},
      {std::string("12\0zz", 5), true, 12},  // a NUL ends the text
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"42 ", false, 0},
      {"4 2", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {std::string(256, '1'), false, 0},
      {"00000000000000000000000000001", true, 1},
  };
  for (const auto& c : cases) {
    // v starts at 12345 so a refusal can be seen to leave it unchanged.
    int64_t v = 12345;
    EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

TEST(Numbers, Int32AndUInt64Readers) {
  int32_t i;
  EXPECT_TRUE(TryStrToInt("-2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_FALSE(TryStrToInt("2147483648", i));
  // For the 32-bit reader, 8 hex digits likewise give the two's-complement pattern, -1, and a
  // ninth digit is refused.
  EXPECT_TRUE(TryStrToInt("$FFFFFFFF", i));
  EXPECT_EQ(i, -1);
  EXPECT_FALSE(TryStrToInt("$100000000", i));
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt("5000000000"); }),
            "'5000000000' is not a valid integer value");
  EXPECT_EQ(StrToInt64("5000000000"), 5000000000);
  EXPECT_THROW(StrToInt64("abc"), EConvertError);

  uint64_t u;
  EXPECT_TRUE(TryStrToUInt64("18446744073709551615", u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(TryStrToUInt64("18446744073709551616", u));
  EXPECT_FALSE(TryStrToUInt64("-1", u));
  // The unsigned reader refuses any minus sign, even on zero, but accepts "+" before a hex prefix.
  EXPECT_FALSE(TryStrToUInt64("-0", u));
  EXPECT_TRUE(TryStrToUInt64("+$FF", u));
  EXPECT_EQ(u, 255u);
  EXPECT_THROW(StrToUInt64("-1"), EConvertError);
}

// Every form of the grammar read as the number it says, against one range:
// no base wraps into it.
TEST(Numbers, IntegerInRangeReader) {
  using R = TIntegerText;
  // Unlike the readers above, a hex text here is its mathematical value: 0xFFFFFFFF is 4294967295,
  // outside the int32 range, not -1. "-0" is 0, below a minimum of 1. A long run of nines is
  // OutOfRange, while 256 ones are NotANumber.
  const struct {
    std::string text;
    int64_t min, max;
    R read;
    int64_t value;
  } cases[] = {
      {"2147483647", INT32_MIN, INT32_MAX, R::InRange, INT32_MAX},
      {"-2147483648", INT32_MIN, INT32_MAX, R::InRange, INT32_MIN},
      {"0x7FFFFFFF", INT32_MIN, INT32_MAX, R::InRange, INT32_MAX},
      {"-0x80000000", INT32_MIN, INT32_MAX, R::InRange, INT32_MIN},
      {" \t+$10", INT32_MIN, INT32_MAX, R::InRange, 16},
      {"&17", INT32_MIN, INT32_MAX, R::InRange, 15},
      {"-%101", INT32_MIN, INT32_MAX, R::InRange, -5},
      {"2147483648", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"0x80000000", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"0xFFFFFFFF", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"$FFFFFFFFFFFFFFFF", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"-0x80000001", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"-2147483649", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"99999999999999999999999", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"-0x10000000000000000", INT32_MIN, INT32_MAX, R::OutOfRange, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, R::InRange, INT64_MIN},
      {"-$8000000000000000", INT64_MIN, INT64_MAX, R::InRange, INT64_MIN},
      {"$8000000000000000", INT64_MIN, INT64_MAX, R::OutOfRange, 0},
      {"3", 1, 3, R::InRange, 3},
      {"0x4", 1, 3, R::OutOfRange, 0},
      {"-0", 1, 3, R::OutOfRange, 0},
      {"0x", 1, 3, R::NotANumber, 0},
      {"+-1", 1, 3, R::NotANumber, 0},
      {"- 1", 1, 3, R::NotANumber, 0},
      {"1 ", 1, 3, R::NotANumber, 0},
      {"gds_db", 1, 3, R::NotANumber, 0},
      {std::string(256, '1'), 1, 3, R::NotANumber, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 12345;
    EXPECT_EQ(ReadIntegerInRange(c.text, c.min, c.max, v), c.read) << c.text;
    // v is written only when the result is InRange.
    EXPECT_EQ(v, c.read == R::InRange ? c.value : 12345) << c.text;
  }
}

// What a message may show of an integer text: the number it says, in
// decimal, whatever the base, sign or zeros written; nothing of a text that
// is no number, or one past 64 bits.
TEST(Numbers, IntegerTextValue) {
  // Signs and leading zeros vanish and every base is converted to decimal; "$FFFFFFFFFFFFFFFF"
  // shows as the unsigned 18446744073709551615, and a negative text beyond the int64 minimum is
  // still shown; a text that is not a number, or that exceeds 64 bits, shows as empty.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"3050", "3050"},           {" +03050", "3050"},        {"-$10", "-16"},
      {"0xFFFFFFFF", "4294967295"}, {"-0", "0"},              {"%11", "3"},
      {"&17", "15"},              {"$FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"18446744073709551616", ""}, {"3x", ""},               {"s3cr3t", ""},
      {"", ""},                   {"0x", ""},                 {"1 2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IntegerTextValue(c.text), c.shown) << c.text;
}

TEST(Numbers, GeneralFloatText) {
  // Fixed notation holds while the exponent is below the precision, so 999999999999999 stays fixed
  // at 15 digits and 1e15 becomes "1E15". Small values switch to exponent form at 1E-5, while
  // 0.0001 stays fixed. Exponents carry no plus sign or padding, -0 prints as "0", and 0.1f,
  // widened with extra digits, rounds back to "0.1" at 7.
  const struct {
    long double value;
    int precision;
    const char* text;
  } cases[] = {
      {0.0L, 15, "0"},
      {-0.0L, 15, "0"},
      {12.5L, 15, "12.5"},
      {-12.5L, 15, "-12.5"},
      {0.1L, 15, "0.1"},
      {100.0L, 15, "100"},
      {1e14L, 15, "100000000000000"},
      {999999999999999.0L, 15, "999999999999999"},
      {1e15L, 15, "1E15"},
      {1e20L, 15, "1E20"},
      {1.5e20L, 15, "1.5E20"},
      {0.0001L, 15, "0.0001"},
      {0.00012L, 15, "0.00012"},
      {0.00001L, 15, "1E-5"},
      {-1.25e-7L, 15, "-1.25E-7"},
      {1.0L / 3.0L, 15, "0.333333333333333"},
      {2.0L / 3.0L, 15, "0.666666666666667"},
      {123456789.0L, 7, "1.234568E8"},
      {0.1f, 7, "0.1"},
      {1.7976931348623157e308L, 15, "1.79769313486232E308"},
  };
  for (const auto& c : cases) {
    // The row index identifies which case failed.
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    EXPECT_EQ(FloatToStrGeneral(c.value, c.precision), c.text);
  }
  // FloatToStr rounds to 15 significant digits, which hides the error of 0.1 + 0.2 and prints
  // "0.3".
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
  // The optional second argument is the decimal separator, used in exponent form too.
  EXPECT_EQ(FloatToStr(12.5, ','), "12,5");
  EXPECT_EQ(FloatToStr(1.5e-7, ','), "1,5E-7");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "INF");
}

TEST(Numbers, FloatReader) {
  // Leading and trailing blanks are trimmed unless a blank is the thousands separator, and any
  // thousands separator in the text refuses it. A '.' is refused when another character is the
  // decimal separator, and an exponent needs digits. 1e-400 underflows to zero and is accepted,
  // while 1e400 overflows and is refused.
  const struct {
    std::string text;
    char decimal;
    char thousand;
    bool ok;
    double value;
  } cases[] = {
      {"12.5", '.', 0, true, 12.5},
      {" -1.5e3 ", '.', 0, true, -1500},
      {"1E-2", '.', 0, true, 0.01},
      {"+.5", '.', 0, true, 0.5},
      {"5.", '.', 0, true, 5},
      {"1e400", '.', 0, false, 0},   // beyond the double range
      {"1e-400", '.', 0, true, 0},   // underflows to zero
      {"", '.', 0, false, 0},
      {".", '.', 0, false, 0},
      {"1e", '.', 0, false, 0},
      {"1e+", '.', 0, false, 0},
      {"abc", '.', 0, false, 0},
      {"1.2.3", '.', 0, false, 0},
      {"1 000", '.', ' ', false, 0},  // holds the thousands separator
      {" 42 ", '.', ' ', false, 0},   // blanks too, when the blank is that separator
      {"1,000", '.', ',', false, 0},
      {"12,5", ',', 0, true, 12.5},
      {"12.5", ',', 0, false, 0},     // '.' refused when it is not the separator
      {std::string(300, '1'), '.', 0, false, 0},
      {"0x10", '.', 0, false, 0},
  };
  for (const auto& c : cases) {
    // v is compared only on success.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v, c.decimal, c.thousand), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  long double x;
  // The long double reader accepts 1e400, beyond the double range, but refuses 1e5000.
  ASSERT_TRUE(TryStrToExtended("1e400", x));
  EXPECT_GT(x, 1e300L);
  EXPECT_FALSE(TryStrToExtended("1e5000", x));
  EXPECT_EQ(StrToFloat("0.1"), 0.1);
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToFloat("x1"); }),
            "'x1' is not a valid floating point value");
}

TEST(Numbers, FloatTextRoundTripsAtFullPrecision) {
  const double values[] = {0.1, 1.0 / 3, 123456.789, 6.02214076e23, 2.2250738585072014e-308, -5e-324};
  for (double v : values) {
    double back;
    // 17 significant digits bring a double back unchanged, checked down to the smallest normal and
    // the smallest subnormal, -5e-324.
    ASSERT_TRUE(TryStrToFloat(FloatToStrGeneral(v, 17), back)) << v;
    EXPECT_EQ(back, v);
  }
}

TEST(Numbers, BooleanText) {
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToStr(false), "False");
  // Words match case-insensitively; other texts are read as numbers, with zero giving false and
  // any other value true, including hex "$1f" and decimal "0.0"; a trailing blank is refused.
  const struct {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {
      {"true", true, true}, {"TRUE", true, true}, {"True", true, true},
      {"false", true, false}, {"0", true, false}, {"0.0", true, false},
      {"2", true, true},    {"-1", true, true},   {"$0", true, false},
      {"$1f", true, true},  {"yes", false, false}, {"", false, false},
      {"True ", false, false},
  };
  for (const auto& c : cases) {
    // v starts as the opposite of the expected value so a successful read must actually write it.
    bool v = !c.value;
    EXPECT_EQ(TryStrToBool(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_THROW(StrToBool("maybe"), EConvertError);
  // With ',' as the decimal separator "1,5" reads as 1.5, nonzero, hence true.
  EXPECT_TRUE(StrToBool("1,5", ','));
}

// The process locale may write a comma for printf's point: the text still
// has one separator, the one asked for.
TEST(Numbers, GeneralFloatTextUnderADecimalCommaLocale) {
  // The name is copied into a std::string because the pointer setlocale returns may be overwritten
  // by the next setlocale call.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  struct Restore {
    std::string Name;
    // Restoring in a destructor puts the old locale back however the test body ends, whether it
    // passes or fails.
    ~Restore() { std::setlocale(LC_NUMERIC, Name.c_str()); }
  } restore{old};
  const struct {
    long double value;
    char separator;
    const char* text;
  } cases[] = {{1.5L, '.', "1.5"}, {1.5L, ',', "1,5"}, {-1.25e-7L, '.', "-1.25E-7"},
               {1.5e20L, '.', "1.5E20"}, {42.0L, '.', "42"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrGeneral(c.value, 15, c.separator), c.text);
  }
}

// printf's floating text in the "C" locale, written without printf: the same
// text as the C library's in the "C" locale, and still that text once the
// process has a locale whose point is a comma.
TEST(Numbers, PrintfFloatIsTheCLocaleText) {
  // Covers zeros of both signs, values on rounding boundaries, the double extremes, a float
  // widened to double, NaNs of both signs and both infinities.
  const double values[] = {0.0, -0.0, 1.0, -2.5, 3.141592653589793, 0.1, 1e-5, 1.5e-4,
                           9.9999999999999995e-5, 0.99999999, 9.5, 99999.95, 123456789012345678.0,
                           1e16, 1e21, -1.25e-7, 1e300, 5e-324, DBL_MAX, DBL_MIN,
                           static_cast<double>(3.1415927f), std::nan(""), -std::nan(""),
                           HUGE_VAL, -HUGE_VAL};
  struct TCase {
    double Value;
    char Conversion;
    int Precision;
    bool Alternate;
    std::string Text;      // the C library's, of the double
    std::string LongText;  // the C library's, of the same value as a long double
  };
  // Every value is crossed with e, f and g, seven precisions, and both with and without '#'. The
  // expected texts are built here, before the locale changes, so they carry the "C" locale's
  // point.
  std::vector<TCase> cases;
  for (const double value : values)
    for (const char conversion : {'e', 'f', 'g'})
      for (const int precision : {0, 1, 6, 8, 15, 16, 17})
        for (const bool alternate : {false, true}) {
          const char* form = alternate ? "%#.*" : "%.*";
          // spec holds at most "%#.*Lg" and its terminator, 7 bytes; 400 covers the longest text,
          // DBL_MAX under "%.17f", which has 309 integer digits, a point and 17 decimals.
          char spec[8], longSpec[8], text[400], longText[400];
          std::snprintf(spec, sizeof spec, "%s%c", form, conversion);
          std::snprintf(longSpec, sizeof longSpec, "%sL%c", form, conversion);
          std::snprintf(text, sizeof text, spec, precision, value);
          std::snprintf(longText, sizeof longText, longSpec, precision,
                        static_cast<long double>(value));
          cases.push_back({value, conversion, precision, alternate, text, longText});
        }
  auto check = [&cases] {
    for (const TCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.Text << " (" << c.Conversion << ", " << c.Precision
                                        << (c.Alternate ? ", #)" : ")"));
      // Each case is checked as a double and again as a long double, each against the C library's
      // text for that type.
      EXPECT_EQ(PrintfFloat(c.Value, c.Conversion, c.Precision, c.Alternate), c.Text);
      EXPECT_EQ(PrintfFloat(static_cast<long double>(c.Value), c.Conversion, c.Precision,
                            c.Alternate),
                c.LongText);
    }
  };
  check();
  TCommaLocale comma;
  ASSERT_TRUE(comma.Set()) << TCommaLocale::Missing;
  char shown[16];
  // Confirms the comma locale is really active in the C library; otherwise the second check could
  // not show that PrintfFloat ignores the locale.
  std::snprintf(shown, sizeof shown, "%.1f", 1.5);
  ASSERT_STREQ(shown, "1,5") << "the C library writes the locale's point";
  check();
}

// Text read back as numbers and written again under a comma locale: the
// readers take a point, the writers write one.
TEST(Numbers, FloatTextRoundTripsUnderADecimalCommaLocale) {
  TCommaLocale comma;
  ASSERT_TRUE(comma.Set()) << TCommaLocale::Missing;
  double value = 0;
  ASSERT_TRUE(TryStrToFloat("3.141592653589793", value));
  EXPECT_EQ(value, 3.141592653589793);
  // The readers keep the point as the decimal separator under this locale, so "3,5" is refused.
  EXPECT_FALSE(TryStrToFloat("3,5", value));
  long double extended = 0;
  ASSERT_TRUE(TryStrToExtended("-1.25E-7", extended));
  EXPECT_EQ(extended, -1.25e-7L);
  // The writers keep the point as well, and FloatToStr gives 15 significant digits.
  EXPECT_EQ(FloatToStr(3.141592653589793), "3.14159265358979");
  EXPECT_EQ(FloatToStrGeneral(-1.25e-7L, 15), "-1.25E-7");
  EXPECT_EQ(StrToInt("1234"), 1234);
}
