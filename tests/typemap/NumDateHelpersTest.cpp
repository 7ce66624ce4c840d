// The number, date and time helpers: dtBCD text, decimals to dtBCD values
// and fitted to a precision and scale, formats cut to a width, parsing with
// a format, fractions of time stamps, printing and validating time stamps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "typemap/CRDataTypeMap.h"

namespace {

// These wrappers let cases be written and compared as decimal text instead of TBcd records.
TBcd Bcd(const char* text) { return StrToBcd(text); }
std::string Text(const TBcd& b) { return BcdToStr(b); }

int32_t DayOf(uint16_t y, uint16_t m, uint16_t d) {
  // The Date field of the converted time stamp gives the day number that ParseDate writes, so
  // expected values need no hand-computed numbers.
  return DateTimeToTimeStamp(EncodeDate(y, m, d)).Date;
}

TSQLTimeStamp Stamp(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
                    uint32_t f = 0) {
  // Fractions default to 0 so that most stamps can omit them.
  return TSQLTimeStamp{y, mo, d, h, mi, s, f};
}

bool Same(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  // Every field is compared, so a difference in fractions alone also fails.
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second == b.Second && a.Fractions == b.Fractions;
}

}  // namespace

// The value is an int64 scaled by 10000, so there are four decimal places. For example, 12345
// gives "1.2345", 50 gives "0.005", and 20000 gives "2" with trailing zeros dropped. The extremes
// show the full int64 range printed without overflow.
TEST(BcdHelpers, BcdValueToStr) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {10000, "1"},
               {-10000, "-1"},
               {1, "0.0001"},
               {123450000, "12345"},
               {12345, "1.2345"},
               {50, "0.005"},
               {-5000, "-0.5"},
               {20000, "2"},
               {INT64_MIN, "-922337203685477.5808"},
               {INT64_MAX, "922337203685477.5807"}};
  for (const Case& c : cases) EXPECT_EQ(TDataConverters::BcdValueToStr(c.value), c.text) << c.value;
}

TEST(BcdHelpers, TryStrToBcd) {
  TBcd b;
  // The text keeps the trailing zero, so the TBcd keeps two decimal places.
  EXPECT_TRUE(TDataConverters::TryStrToBcd("-12.50", b));
  EXPECT_EQ(Text(b), "-12.50");
  // A comma is not accepted as the decimal separator.
  EXPECT_FALSE(TDataConverters::TryStrToBcd("1,5", b));
  EXPECT_FALSE(TDataConverters::TryStrToBcd("abc", b));
  // Only the first 255 characters are read.
  EXPECT_TRUE(TDataConverters::TryStrToBcd("7" + std::string(300, ' ') + "x", b));
  EXPECT_EQ(Text(b), "7");
}

// The TBcd becomes an int64 with four implied places, checked against precision and scale. For
// example, "1.23456" has five places, so the status is csFractionTruncated and 12345 is written
// only when errors are ignored. Scale 1 reports "1.25" as csInvalidValueScale and, when ignored,
// cuts toward zero to 1.2, that is 12000, and to -12000 for the negative value.
TEST(BcdHelpers, FmtBcdToBcdValue) {
  struct Case {
    const char* value;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    // The sentinel 777 tells "nothing written" apart from any result, because dest is reset to it
    // for each case.
    int64_t dest;  // 777 when nothing is written
  } cases[] = {
      {"1.2345", 0, 0, false, csSuccess, 12345},
      {"-3", 10, 4, false, csSuccess, -30000},
      {"1.23456", 0, 0, false, csFractionTruncated, 777},
      {"1.23456", 0, 0, true, csFractionTruncated, 12345},
      {"1.25", 10, 1, false, csInvalidValueScale, 777},
      {"1.25", 10, 1, true, csInvalidValueScale, 12000},
      {"-1.25", 10, 1, true, csInvalidValueScale, -12000},
      // Scale units apply only to the scales 0 to 3.
      {"1.25", 10, 5, false, csSuccess, 12500},
      {"1.25", 0, -1, false, csSuccess, 12500},
      // Out of range: the bound is stored even without IgnoreConvertErrors,
      // unless the scale check stops it.
      {"12345678901234567890", 0, 0, false, csValueOutOfRange, INT64_MAX},
      {"-12345678901234567890", 0, 0, false, csValueOutOfRange, INT64_MIN},
      {"12345678901234567890", 0, 2, false, csValueOutOfRange, 777},
      {"922337203685477.5807", 0, 0, false, csSuccess, INT64_MAX},
      {"-922337203685477.5808", 0, 0, false, csSuccess, INT64_MIN},
      {"922337203685477.5808", 0, 0, false, csValueOutOfRange, INT64_MAX},
      // Both: the fraction is cut first, then the range decides the status.
      {"12345678901234567890.123456", 0, 0, true, csValueOutOfRange, INT64_MAX},
  };
  for (const Case& c : cases) {
    int64_t dest = 777;
    EXPECT_EQ(TDataConverters::FmtBcdToBcdValue(Bcd(c.value), dest, c.precision, c.scale,
                                                c.ignore),
              c.status)
        << c.value << " " << c.scale << " " << c.ignore;
    EXPECT_EQ(dest, c.dest) << c.value << " " << c.scale << " " << c.ignore;
  }
}

TEST(BcdHelpers, FitFmtBcd) {
  struct Case {
    const char* value;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    const char* dest;  // "untouched" when nothing is written
  } cases[] = {
      {"1234.5", 4, 2, true, csValueOutOfRange, "99.99"},
      {"-1234.5", 4, 2, true, csValueOutOfRange, "-99.99"},
      {"1234.5", 4, 2, false, csValueOutOfRange, "untouched"},
      {"1234.5", 5, 0, true, csInvalidValueScale, "1234"},
      {"12345.6", 4, 0, true, csValueOutOfRange, "9999"},
      {"1234.5", 0, 2, true, csValueOutOfRange, "0.00"},
      {"12.5", 2, 2, true, csValueOutOfRange, "0.99"},
      {"1.239", 10, 2, true, csInvalidValueScale, "1.23"},
      {"-1.239", 10, 2, true, csInvalidValueScale, "-1.23"},
      {"1.239", 10, 2, false, csInvalidValueScale, "untouched"},
      {"0.00123", 10, 0, true, csInvalidValueScale, "0"},
      {"0.0123", 10, 3, true, csInvalidValueScale, "0.012"},
      // A cut that still does not fit: the range decides the status.
      {"123.456", 3, 2, true, csValueOutOfRange, "9.99"},
      {"1.5", 0, 0, false, csSuccess, "1.5"},
      {"123.456", -1, -1, false, csSuccess, "123.456"},
      {"123.45", 5, 2, false, csSuccess, "123.45"},
      {"123.45", 10, -1, false, csSuccess, "123.45"},
  };
  for (const Case& c : cases) {
    // The destination starts as 5 so that an untouched result can be told apart from any written
    // one.
    TBcd dest = Bcd("5");
    EXPECT_EQ(TDataConverters::FitFmtBcd(dest, c.precision, c.scale, c.ignore, Bcd(c.value)),
              c.status)
        << c.value << " " << c.precision << " " << c.scale;
    const std::string expected = std::string(c.dest) == "untouched" ? "5" : c.dest;
    EXPECT_EQ(Text(dest), expected) << c.value << " " << c.precision << " " << c.scale;
  }
  // The zero of precision 0: precision 8 and two places.
  TBcd zero;
  // Only the shape of the written zero is checked, so the status is not examined here.
  TDataConverters::FitFmtBcd(zero, 0, 2, true, Bcd("1234.5"));
  EXPECT_EQ(zero.Precision, 8);
  EXPECT_EQ(zero.SignSpecialPlaces, 2);
}

// The format is returned unchanged when it fits. Otherwise trailing z digits and a dangling
// separator are dropped, as are upper-case AM/PM or A/P markers and trailing blanks. Hour, minute
// and date fields are never cut, so "hh:nn AMPM" at width 3 still yields "hh:nn". The lower-case
// am/pm is not removed.
TEST(DateTimeHelpers, CutDateTimeFormat) {
  struct Case {
    const char* format;
    int32_t maxLen;
    const char* result;
  } cases[] = {
      {"hh:nn:ss.zzz", 12, "hh:nn:ss.zzz"},
      {"hh:nn:ss.zzz", 9, "hh:nn:ss"},
      {"hh:nn:ss.zzz", 10, "hh:nn:ss.z"},
      {"yyyy-mm-dd hh:nn:ss.zzz", 19, "yyyy-mm-dd hh:nn:ss"},
      {"hh:nn:ss AM/PM", 8, "hh:nn:ss"},
      {"hh:nn AMPM", 3, "hh:nn"},
      {"h:n A/P", 1, "h:n"},
      {" dd ", 10, " dd "},  // fits: not trimmed
      {"yyyy-mm-dd ", 5, "yyyy-mm-dd"},
      {"hh:nn:ss am/pm", 8, "hh:nn:ss am/pm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDataConverters::CutDateTimeFormat(c.format, c.maxLen), c.result)
        << c.format << " " << c.maxLen;
}

// DataTypeMapFormatSettings is shared state: each parse with a format writes into it, and later
// parses and tests see what it last held.
TEST(DateTimeHelpers, ParsersRewriteTheirSettingsAndLeaveThem) {
  TDateTime value = 0;
  ASSERT_TRUE(TDataConverters::TryParseDate("02.01.2020", "dd.mm.yyyy", value));
  EXPECT_EQ(value, EncodeDate(2020, 1, 2));
  // Without a format the process-wide settings read it; the type mapping's
  // settings keep what the last parse with a format wrote.
  ASSERT_TRUE(TDataConverters::TryParseTime("10:11:12", "", value));
  EXPECT_EQ(value, EncodeTimeOfDay(10, 11, 12, 0));
  EXPECT_EQ(DataTypeMapFormatSettings().ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(DataTypeMapFormatSettings().DateSeparator, '.');
  EXPECT_EQ(DataTypeMapFormatSettings().DecimalSeparator, '.');
  // Without a format the process-wide settings are used, and they do not read this dotted date.
  EXPECT_FALSE(TDataConverters::TryParseDate("02.01.2020", "", value));

  // One date-time format sets both the date and the time settings, and the date separator is taken
  // from the format.
  ASSERT_TRUE(TDataConverters::TryParseDateTime("2020-01-02 10:11", "yyyy-mm-dd hh:nn", value));
  EXPECT_EQ(DataTypeMapFormatSettings().ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(DataTypeMapFormatSettings().LongTimeFormat, "hh:nn");
  EXPECT_EQ(DataTypeMapFormatSettings().DateSeparator, '-');
  EXPECT_EQ(value, EncodeDate(2020, 1, 2) + EncodeTimeOfDay(10, 11, 0, 0));

  // A time-only format rewrites only the time setting and leaves the date format from the previous
  // call. The surrounding blanks are accepted.
  ASSERT_TRUE(TDataConverters::TryParseTime(" 10:11 ", "hh:nn", value));
  EXPECT_EQ(DataTypeMapFormatSettings().LongTimeFormat, "hh:nn");
  EXPECT_EQ(DataTypeMapFormatSettings().ShortDateFormat, "yyyy-mm-dd");
}

// ParseDate writes a day number. ParseTime writes milliseconds since midnight: 10:11:12 is (36000
// + 660 + 12) × 1000 = 36672000. On failure, a value is written only when errors are ignored.
TEST(DateTimeHelpers, ParseDateAndTime) {
  struct Case {
    const char* text;
    const char* format;
    bool ignore;
    TConvertStatus status;
    int32_t dest;  // -7 when nothing is written
  } dates[] = {
      {"2020-01-02", "yyyy-mm-dd", false, csSuccess, DayOf(2020, 1, 2)},
      {"2020-01-02 10:00", "yyyy-mm-dd", false, csDataTruncated, DayOf(2020, 1, 2)},
      {" 2020-01-02 ", "", false, csSuccess, DayOf(2020, 1, 2)},
      {"not a date", "", false, csInvalidDateTimeValue, -7},
      {"not a date", "", true, csInvalidDateTimeValue, 693594},
  };
  for (const Case& c : dates) {
    int32_t dest = -7;
    EXPECT_EQ(TDataConverters::ParseDate(c.text, c.format, dest, c.ignore), c.status) << c.text;
    EXPECT_EQ(dest, c.dest) << c.text;
  }
  Case times[] = {
      {"10:11:12", "", false, csSuccess, 36672000},
      {"10:11", "hh:nn", false, csSuccess, 36660000},
      // A date part is no loss for a time.
      {"2020-01-02 00:00:01", "", false, csSuccess, 1000},
      {"25:00", "", false, csInvalidDateTimeValue, -7},
      {"25:00", "", true, csInvalidDateTimeValue, 0},
  };
  for (const Case& c : times) {
    int32_t dest = -7;
    EXPECT_EQ(TDataConverters::ParseTime(c.text, c.format, dest, c.ignore), c.status) << c.text;
    EXPECT_EQ(dest, c.dest) << c.text;
  }
}

// Fractions are split off only when, walking back from the decimal separator, a blank is reached
// before any time separator. The digits are read as six places, so "5" gives 500000. A seventh
// digit is kept as given: 1234567.
TEST(DateTimeHelpers, ExtractFractions) {
  TFormatSettings s;
  s.DecimalSeparator = '.';
  s.TimeSeparator = ':';
  struct Case {
    const char* text;
    const char* rest;
    uint32_t fractions;
  } cases[] = {
      {"2020-01-02 10:11:12.5", "2020-01-02 10:11:12", 500000},
      {"2020-01-02 10:11:12.123456", "2020-01-02 10:11:12", 123456},
      {"2020-01-02 10:11:12.1234567", "2020-01-02 10:11:12", 1234567},
      {"2020-01-02 10:11:12", "2020-01-02 10:11:12", 0},
      {"02.01.2020", "02.01.2020", 0},       // no blank before the separator
      {"02.01.2020 10:11", "02.01.2020 10:11", 0},  // a time separator ends the walk
      {"10:11:12.05", "10:11:12.05", 0},    // a time alone: no blank before the separator
      {"x .5", "x ", 500000},
  };
  for (const Case& c : cases) {
    std::string rest;
    // The 99 shows that fractions is overwritten with 0 even when nothing is split off.
    uint32_t fractions = 99;
    TDataConverters::ExtractFractions(c.text, s, rest, fractions);
    EXPECT_EQ(rest, c.rest) << c.text;
    EXPECT_EQ(fractions, c.fractions) << c.text;
  }
  std::string rest;
  uint32_t fractions = 0;
  // A non-digit after the separator throws EConvertError.
  EXPECT_THROW(TDataConverters::ExtractFractions("2020-01-02 10:11:12.5x", s, rest, fractions),
               EConvertError);
  // Eleven fraction digits also throw EConvertError.
  EXPECT_THROW(
      TDataConverters::ExtractFractions("2020-01-02 10:11:12.99999999999", s, rest, fractions),
      EConvertError);
}

TEST(DateTimeHelpers, ParseSQLTimeStamp) {
  TSQLTimeStamp ts{};
  ASSERT_TRUE(TDataConverters::ParseSQLTimeStamp("2020-01-02 10:11:12.5", "yyyy-mm-dd hh:nn:ss", ts));
  EXPECT_TRUE(Same(ts, Stamp(2020, 1, 2, 10, 11, 12, 500000)));
  // Without a format the time-stamp reader counts milliseconds.
  ASSERT_TRUE(TDataConverters::ParseSQLTimeStamp(" 2020-01-02 10:11:12.5 ", "", ts));
  EXPECT_TRUE(Same(ts, Stamp(2020, 1, 2, 10, 11, 12, 500)));
  // The fraction is set whether the rest parsed or not.
  EXPECT_FALSE(TDataConverters::ParseSQLTimeStamp("2020-13-02 10:11:12.25", "yyyy-mm-dd hh:nn:ss", ts));
  EXPECT_TRUE(Same(ts, Stamp(0, 0, 0, 0, 0, 0, 250000)));
  ASSERT_TRUE(TDataConverters::ParseSQLTimeStamp("02.01.2020 10:11", "dd.mm.yyyy hh:nn", ts));
  EXPECT_TRUE(Same(ts, Stamp(2020, 1, 2, 10, 11, 0, 0)));
  // Fraction digits that are no number reach the caller.
  EXPECT_THROW(TDataConverters::ParseSQLTimeStamp("2020-01-02 10:11:12.5x", "yyyy-mm-dd hh:nn:ss",
                                                  ts),
               EConvertError);
}

// The second argument is the number of fraction digits printed from the six-place fraction. For
// example, 123456 with 3 gives "123", 500 with 3 gives "000", and 5 with 6 gives "000005". A given
// format is used instead, and the fraction is not printed.
TEST(DateTimeHelpers, FormatSQLTimeStamp) {
  const TFormatSettings& s = DefaultFormatSettings();
  std::string text;
  EXPECT_EQ(TDataConverters::FormatSQLTimeStamp(Stamp(2020, 1, 2, 0, 0, 0), 0, text, "", s),
            csSuccess);
  EXPECT_EQ(text, "2020-01-02 00:00:00");
  TDataConverters::FormatSQLTimeStamp(Stamp(2020, 1, 2, 10, 11, 12, 123456), 3, text, "", s);
  EXPECT_EQ(text, "2020-01-02 10:11:12.123");
  TDataConverters::FormatSQLTimeStamp(Stamp(2020, 1, 2, 10, 11, 12, 500), 3, text, "", s);
  EXPECT_EQ(text, "2020-01-02 10:11:12.000");
  TDataConverters::FormatSQLTimeStamp(Stamp(2020, 1, 2, 10, 11, 12, 5), 6, text, "", s);
  EXPECT_EQ(text, "2020-01-02 10:11:12.000005");
  TDataConverters::FormatSQLTimeStamp(Stamp(2020, 1, 2, 10, 11, 12), 0, text, "dd.mm.yyyy", s);
  EXPECT_EQ(text, "02.01.2020");
}

TEST(DateTimeHelpers, ValidateSQLTimeStamp) {
  // An invalid stamp is overwritten with this replacement, and the status reports the failure.
  const TSQLTimeStamp replacement = Stamp(1899, 12, 30, 0, 0, 0, 0);
  struct Case {
    TSQLTimeStamp value;
    bool valid;
  } cases[] = {
      {Stamp(0, 0, 0, 0, 0, 0, 77), true},
      {Stamp(0, 0, 0, 10, 0, 0), true},
      {Stamp(2020, 2, 29, 0, 0, 0), true},
      {Stamp(2020, 12, 31, 23, 59, 59, 999999), true},
      {Stamp(2019, 2, 29, 0, 0, 0), false},
      {Stamp(0, 0, 0, 24, 0, 0), false},
      {Stamp(2020, 1, 1, 0, 60, 0), false},
      {Stamp(2020, 0, 1, 0, 0, 0), false},
      {Stamp(2020, 13, 1, 0, 0, 0), false},
      {Stamp(0, 1, 1, 0, 0, 0), false},
  };
  // Each case is taken by value, because validation may overwrite it.
  for (Case c : cases) {
    const TSQLTimeStamp before = c.value;
    // An all-zero date with a valid time counts as valid, but year 0 with a month set does not.
    // Leap days are checked against the year.
    EXPECT_EQ(TDataConverters::ValidateSQLTimeStamp(c.value),
              c.valid ? csSuccess : csInvalidSQLTimeStampValue)
        << before.Year << "-" << before.Month << "-" << before.Day << " " << before.Hour;
    EXPECT_TRUE(Same(c.value, c.valid ? before : replacement));
  }
}
