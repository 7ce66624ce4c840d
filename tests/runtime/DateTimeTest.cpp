// Date-times: the split into day number and milliseconds, calendar encoding,
// and reading and printing texts under format settings.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "tests/support/MessageOf.h"

namespace {

const TFormatSettings& ModuleSettings() {
  // A function-local static builds the settings once, on first use, by applying the module's
  // overrides to default-constructed settings; every test shares that object by reference.
  static const TFormatSettings fs = WithModuleFormatSettings(TFormatSettings());
  return fs;
}

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  // CombineDateTime is not plain addition: 1899-12-29 06:00 gives -1.25, with the time pushed away
  // from zero for a negative date, as EncodesAndDecodesCalendarParts checks.
  return CombineDateTime(EncodeDate(y, m, d), EncodeTimeOfDay(h, n, s, ms));
}

}  // namespace

TEST(FormatSettings, ModuleValuesReplaceOnlyTheirFields) {
  TFormatSettings base;
  base.LongDateFormat = "kept";
  base.TimeAMString = "vorm.";
  // Only the separators, ShortDateFormat and LongTimeFormat are overridden; LongDateFormat,
  // TimeAMString and ShortTimeFormat keep the base's values.
  const TFormatSettings fs = WithModuleFormatSettings(base);
  EXPECT_EQ(fs.DecimalSeparator, '.');
  EXPECT_EQ(fs.ThousandSeparator, ' ');
  EXPECT_EQ(fs.DateSeparator, '-');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(fs.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(fs.LongDateFormat, "kept");
  EXPECT_EQ(fs.TimeAMString, "vorm.");
  EXPECT_EQ(fs.ShortTimeFormat, base.ShortTimeFormat);
}

TEST(DateTime, SplitsIntoDayNumberAndMilliseconds) {
  struct Case {
    TDateTime value;
    int32_t date, time;
  } cases[] = {
      {0.0, 693594, 0},
      {1.5, 693595, 43200000},
      {-1.25, 693593, 21600000},  // 1899-12-29 06:00
      {-0.5, 693594, 43200000},   // 1899-12-30 12:00: the whole part is 0
      {-693593.0, 1, 0},          // 0001-01-01
      {2958465.0, 3652059, 0},    // 9999-12-31
  };
  for (const Case& c : cases) {
    // Date counts days with 0.0 at 693594, and Time counts milliseconds since midnight. The whole
    // part and the absolute fraction are taken separately: -1.25 gives day 693594 - 1 = 693593 and
    // 0.25 * 86400000 = 21600000 ms, while -0.5 has whole part 0 and so gives day 693594 at 12:00.
    const TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
  }
  // The brace list fills Time first, then Date; the result is 693595 * 86400000 + 43200000
  // milliseconds.
  EXPECT_EQ(TimeStampToMSecs({43200000, 693595}), 693595.0 * 86400000 + 43200000);
}

TEST(DateTime, RoundsMillisecondsHalfAwayFromZero) {
  // 0.4 ms and 0.6 ms either side of a whole millisecond.
  EXPECT_EQ(DateTimeToTimeStamp(0.6 / MSecsPerDay).Time, 1);
  EXPECT_EQ(DateTimeToTimeStamp(0.4 / MSecsPerDay).Time, 0);
  // For -0.6 ms the whole part is 0, so the day stays DateDelta and the absolute fraction rounds
  // to 1 ms.
  EXPECT_EQ(DateTimeToTimeStamp(-0.6 / MSecsPerDay).Time, 1);
  EXPECT_EQ(DateTimeToTimeStamp(-0.6 / MSecsPerDay).Date, DateDelta);
  // 1.5 ms exactly (a power-of-two fraction of a day would not be; the
  // product is exact here) rounds up, -1.5 ms rounds down.
  const double halfUp = 1.5 / MSecsPerDay;
  // The half-way checks run only when 1.5 ms survives the division and multiplication exactly;
  // otherwise the value would not be a true tie.
  if (halfUp * MSecsPerDay == 1.5) {
    EXPECT_EQ(DateTimeToTimeStamp(halfUp).Time, 2);
    EXPECT_EQ(DateTimeToTimeStamp(-halfUp).Time, 2);
  }
}

TEST(DateTime, RefusesValuesWithoutADayNumber) {
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(INFINITY), EConvertError);
  // A finite value far outside the calendar is refused, as NaN and infinity are.
  EXPECT_THROW(DateTimeToTimeStamp(1e12), EConvertError);
}

TEST(DateTime, EncodesAndDecodesCalendarParts) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29) - EncodeDate(2024, 2, 28), 1.0);
  EXPECT_EQ(At(1899, 12, 29, 6), -1.25);

  uint16_t y, m, d, h, n, s, ms;
  // Decoding -1.25 takes the day from the whole part and the time from the absolute fraction,
  // giving 1899-12-29 06:00, the inverse of At.
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
            (std::array<int, 7>{1899, 12, 29, 6, 0, 0, 0}));
  DecodeDate(45000.5, y, m, d);
  DecodeTime(45000.5, h, n, s, ms);
  EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
            (std::array<int, 7>{2023, 3, 15, 12, 0, 0, 0}));
  // A day before 0001-01-01 decodes to all zeros rather than raising.
  DecodeDate(-693594.0, y, m, d);  // before 0001-01-01
  EXPECT_EQ((std::array<int, 3>{y, m, d}), (std::array<int, 3>{0, 0, 0}));

  // DayOfWeek counts from 1 for Sunday to 7 for Saturday; -1.25 falls on Friday 1899-12-29, hence
  // 6.
  EXPECT_EQ(DayOfWeek(0), 7);                        // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);   // a Tuesday
  EXPECT_EQ(DayOfWeek(-1.25), 6);
  // 1900 is a century year not divisible by 400, so its February has 28 days; 2000 is divisible by
  // 400, so 29; month 13 yields 0 rather than raising.
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  EXPECT_EQ(DaysInAMonth(2000, 2), 29);
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);
}

TEST(DateTime, DayNumberOfTheWholeDays) {
  // The day of the truncated value, as the split of the whole days gives it.
  const TDateTime cases[] = {0.0,     -0.0,      0.75,       -0.75,         -1.25,
                             45000.5, 2.9999999999, -2.9999999999, -693593.0, -693594.5,
                             2958465.9999999999, 2146790052.5, -2146790052.5};
  for (const TDateTime value : cases) {
    SCOPED_TRACE(value);
    // The day number must agree with the Date of the truncated value; 2.9999999999 stays on day
    // DateDelta + 2 because truncation picks the day, whereas rounding to the millisecond would
    // reach the next one.
    EXPECT_EQ(DateTimeDayNumber(value), DateTimeToTimeStamp(std::trunc(value)).Date);
  }
  EXPECT_EQ(DateTimeDayNumber(-1.25), 693593);
  EXPECT_EQ(DateTimeDayNumber(2.9999999999), DateDelta + 2);  // not the next day
  // Values just past the accepted extremes, infinity and NaN all raise EConvertError.
  for (const TDateTime refused : {2146790052.9999999, -2146790053.0, double(HUGE_VAL), double(NAN)}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(DateTimeDayNumber(refused), EConvertError);
  }

  int y, m, d;
  const struct {
    int32_t DayNumber;
    bool Known;
    std::array<int, 3> Date;
  } days[] = {{1, true, {1, 1, 1}},          {59, true, {1, 2, 28}},
              {60, true, {1, 3, 1}},          {DateDelta, true, {1899, 12, 30}},
              {730179, true, {2000, 2, 29}},  {3652059, true, {9999, 12, 31}},
              {0, false, {0, 0, 0}},          {-5, false, {0, 0, 0}},
              {3652060, false, {0, 0, 0}}};
  // Day 1 is 0001-01-01, and day 60 is 1 March of year 1, which is not a leap year; days outside 1
  // to 3652059 return false and set all three outputs to zero.
  for (const auto& c : days) {
    SCOPED_TRACE(c.DayNumber);
    EXPECT_EQ(DecodeDayNumber(c.DayNumber, y, m, d), c.Known);
    EXPECT_EQ((std::array<int, 3>{y, m, d}), c.Date);
  }
  // Every day of the calendar decodes to the date that encodes to it.
  int wrong = 0;
  // Walks all 3652059 days from year 1 to 9999, counting any day that fails to decode, fails to
  // encode, or encodes to a value other than n - DateDelta.
  for (int32_t n = 1; n <= 3652059; ++n) {
    TDateTime date = 0;
    if (!DecodeDayNumber(n, y, m, d) ||
        !TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                       date) ||
        date != n - DateDelta)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DateTime, EncodingRefusesImpossibleParts) {
  TDateTime v = 7;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeTimeOfDay(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTimeOfDay(0, 0, 0, 1000, v));
  // The failing Try calls leave v at 7; only the successful one writes it.
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(TryEncodeTimeOfDay(23, 59, 59, 999, v));
  EXPECT_LT(v, 1.0);
  // Messages echo the parts unpadded, as "2023-2-29" and "10:60:0.0".
  EXPECT_EQ(MessageOf<EConvertError>([] { EncodeDate(2023, 2, 29); }), "2023-2-29 is not a valid date specification");
  EXPECT_EQ(MessageOf<EConvertError>([] { EncodeTimeOfDay(10, 60, 0, 0); }),
            "10:60:0.0 is not a valid time specification");
}

TEST(DateTime, ReadsTextsUnderTheModuleSettings) {
  // Fractions beyond the millisecond round: 59.9996 s carries to 10:06:00, but at 23:59:59.9996
  // the carry would cross midnight, so the time stays at .999. A time alone lands on day 0,
  // 1899-12-30, and 12 AM reads as hour 0 while 12 PM reads as hour 12.
  struct Case {
    const char* text;
    bool ok;
    TDateTime value;
  } cases[] = {
      {"2024-03-05 10:05:03", true, At(2024, 3, 5, 10, 5, 3)},
      {"2024-03-05", true, At(2024, 3, 5)},
      {"  2024-03-05  ", true, At(2024, 3, 5)},
      {"10:05", true, At(1899, 12, 30, 10, 5)},
      {"10:05:03.5", true, At(1899, 12, 30, 10, 5, 3, 500)},
      {"2024-03-05 10:05:03.123456", true, At(2024, 3, 5, 10, 5, 3, 123)},
      {"2024-03-05 10:05:59.9996", true, At(2024, 3, 5, 10, 6)},
      {"2024-03-05 23:59:59.9996", true, At(2024, 3, 5, 23, 59, 59, 999)},  // not the next day
      {"9999-12-31 23:59:59.9999", true, At(9999, 12, 31, 23, 59, 59, 999)},
      {"1899-12-29 06:00:00", true, -1.25},
      {"2024-03-05 10:05 PM", true, At(2024, 3, 5, 22, 5)},
      {"12:30 AM", true, At(1899, 12, 30, 0, 30)},
      {"12:30 pm", true, At(1899, 12, 30, 12, 30)},
      {"PM 1:15", false, 0},  // the blank before the time splits off "PM" as a date
      {"2024-3-5 9:5:3", true, At(2024, 3, 5, 9, 5, 3)},
      {"2024-02-30", false, 0},
      {"2024-03-05 24:00:00", false, 0},
      {"2024-03-05 10:60", false, 0},
      {"13:00 PM", false, 0},
      {"0:30 AM", false, 0},
      {"2024-03-05 10:05:03.", false, 0},
      {"2024-03-05x", false, 0},
      {"2024-03-05 10:05:03 x", false, 0},
      {"2024/03/05", false, 0},
      {"tomorrow", false, 0},
      {"", false, 0},
      {"2024", false, 0},
  };
  for (const Case& c : cases) {
    // v starts at 99 so a failing parse can be seen to leave it untouched.
    TDateTime v = 99;
    EXPECT_EQ(TryStrToDateTime(c.text, v, ModuleSettings()), c.ok) << c.text;
    if (c.ok) {
      // Results are compared through the day and millisecond split rather than as doubles, so two
      // values that differ below a millisecond still match.
      EXPECT_EQ(DateTimeToTimeStamp(v).Date, DateTimeToTimeStamp(c.value).Date) << c.text;
      EXPECT_EQ(DateTimeToTimeStamp(v).Time, DateTimeToTimeStamp(c.value).Time) << c.text;
    } else {
      EXPECT_EQ(v, 99) << c.text;
    }
  }
}

TEST(DateTime, ReadsDatesInTheOrderOfTheShortDateFormat) {
  TFormatSettings dmy;
  dmy.ShortDateFormat = "dd.mm.yyyy";
  dmy.DateSeparator = '.';
  TFormatSettings mdy;  // the initial settings: mm/dd/yyyy
  // The order of day, month and year comes from ShortDateFormat: "05.03.2024" under dd.mm.yyyy and
  // "3/5/2024" under the default settings both give 5 March 2024.
  EXPECT_EQ(StrToDate("05.03.2024", dmy), At(2024, 3, 5));
  EXPECT_EQ(StrToDate("3/5/2024", mdy), At(2024, 3, 5));
  EXPECT_EQ(StrToDate("2024/3/5", mdy), At(2024, 3, 5));  // a long first number is the year
  // A two-digit year lands within 50 years of the current one.
  EXPECT_EQ(StrToDate("24-03-05", ModuleSettings()), At(2024, 3, 5));
  // The date and time readers refuse each other's texts.
  TDateTime v;
  EXPECT_FALSE(TryStrToDate("10:05", v, ModuleSettings()));
  EXPECT_FALSE(TryStrToTime("2024-03-05", v, ModuleSettings()));
  EXPECT_EQ(StrToTime(" 10:05:03 ", ModuleSettings()), At(1899, 12, 30, 10, 5, 3));
  // StrToTime accepts a leading "PM", which StrToDateTime refuses because there the blank splits
  // the text into a date part and a time part.
  EXPECT_EQ(StrToTime("PM 1:15", ModuleSettings()), At(1899, 12, 30, 13, 15));
}

// Each message quotes the whole input text.
TEST(DateTime, RaisesWithTheTextThatFailed) {
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToDateTime("2024-02-30 10:00:00", ModuleSettings()); }),
            "'2024-02-30 10:00:00' is not a valid date and time");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToDate("x", ModuleSettings()); }), "'x' is not a valid date");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToTime("25:00", ModuleSettings()); }), "'25:00' is not a valid time");
}

TEST(DateTime, PrintsFormats) {
  // The 45 ms of evening let "z" and "zzz" show the unpadded and padded forms; morning, at 00:30,
  // shows as 12 AM in 12-hour form.
  const TDateTime evening = At(2024, 3, 5, 22, 5, 3, 45);
  const TDateTime morning = At(2024, 3, 5, 0, 30, 0, 0);
  // "mm" right after an hour token prints minutes and elsewhere the month; '/' prints
  // DateSeparator, so "m/d/yy" gives "3-5-24". An am/pm marker switches hours to 12-hour form and
  // copies its own case, while "ampm" prints the settings' strings. "c" prints the short date and
  // long time but drops the time at midnight, and an empty format behaves like "c".
  struct Case {
    const char* format;
    TDateTime value;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", evening, "2024-03-05 22:05:03.045"},
      {"hh:mm", evening, "22:05"},
      {"mm", evening, "03"},
      {"m/d/yy", evening, "3-5-24"},
      {"yyy", evening, "2024"},
      {"y", evening, "24"},
      {"ddd dddd mmm mmmm", evening, "Tue Tuesday Mar March"},
      {"DDdd", evening, "0505"},  // a change of case starts a new token
      {"h:nn am/pm", evening, "10:05 pm"},
      {"h:nn AM/PM", morning, "12:30 AM"},
      {"h a/p", evening, "10 p"},
      {"hh:nn ampm", evening, "10:05 PM"},
      {"hh 'am/pm' hh", evening, "22 am/pm 22"},  // quoted markers do not count
      {"aaa aaaa", evening, "Tue Tuesday"},
      {"abx", evening, "abx"},
      {"'yyyy' \"hh\" yyyy", evening, "yyyy hh 2024"},
      {"z zzz", evening, "45 045"},
      {"c", evening, "2024-03-05 22:05:03"},
      {"c", At(2024, 3, 5), "2024-03-05"},
      {"", At(2024, 3, 5), "2024-03-05"},
      {"ddddd", evening, "2024-03-05"},
      {"tt", evening, "22:05:03"},
      {"c", -1.25, "1899-12-29 06:00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, c.value, ModuleSettings()), c.text) << c.format;
}

TEST(DateTime, NestsFormatsOneLevelOnly) {
  TFormatSettings fs = ModuleSettings();
  fs.LongDateFormat = "ddddd!";
  // "dddddd" expands LongDateFormat, but the "ddddd" inside that expansion is not expanded again
  // and prints nothing, so only "!" remains.
  EXPECT_EQ(FormatDateTime("dddddd", At(2024, 3, 5), fs), "!");
  fs.DateSeparator = 0;
  // With DateSeparator 0 the '/' prints nothing.
  EXPECT_EQ(FormatDateTime("yyyy/mm", At(2024, 3, 5), fs), "202403");
}

TEST(DateTime, PrintsAndReadsBack) {
  const TDateTime v = At(2024, 12, 31, 23, 59, 59);
  EXPECT_EQ(DateTimeToStr(v, ModuleSettings()), "2024-12-31 23:59:59");
  EXPECT_EQ(DateToStr(v, ModuleSettings()), "2024-12-31");
  EXPECT_EQ(TimeToStr(v, ModuleSettings()), "23:59:59");
  // Printing and reading back give exactly the same value because v holds whole seconds.
  EXPECT_EQ(StrToDateTime(DateTimeToStr(v, ModuleSettings()), ModuleSettings()), v);
}

TEST(DateTime, ProcessSettingsAreTheModuleSettingsAfterStartUp) {
  // Functions called without settings use the process defaults, which equal the module settings
  // once start-up has run.
  EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(StrToDateTime("2024-03-05 10:05:03"), At(2024, 3, 5, 10, 5, 3));
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5, 10, 5, 3)), "2024-03-05 10:05:03");
}
