// SQL time stamps: date-time conversions, UTC normalisation, ordering,
// validation, the text readers and the time-stamp formatter.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "runtime/Exceptions.h"
#include "tests/foundation/ScopedTZ.h"
#include "tests/support/MessageOf.h"

namespace {

// Builds a time stamp from fields in struct order; the time parts default to midnight with no
// fractions.
TSQLTimeStamp TS(uint16_t y, uint16_t m, uint16_t d, uint16_t h = 0, uint16_t n = 0,
                 uint16_t s = 0, uint32_t f = 0) {
  return TSQLTimeStamp{y, m, d, h, n, s, f};
}

// The zone comes before seconds and fractions here, unlike in the struct, so TSO(2024, 3, 5, 10,
// 0, 2, 0, 7, 123) is 10:00:07.123 at +2:00.
TSQLTimeStampOffset TSO(uint16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t n,
                        int16_t zh, int16_t zm, uint16_t s = 0, uint32_t f = 0) {
  return TSQLTimeStampOffset{y, m, d, h, n, s, f, zh, zm};
}

// Expectations compare this text so that a failure prints every field. Fractions print unpadded,
// so 500 shows as ".500".
std::string Text(const TSQLTimeStamp& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%u", t.Year, t.Month, t.Day, t.Hour,
           t.Minute, t.Second, t.Fractions);
  return buf;
}

// The zone prints as an hour with its sign and then the minute, so -3:30 reads "-3:30".
std::string Text(const TSQLTimeStampOffset& t) {
  char buf[80];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%u %+d:%d", t.Year, t.Month, t.Day,
           t.Hour, t.Minute, t.Second, t.Fractions, t.TimeZoneHour, t.TimeZoneMinute);
  return buf;
}


}  // namespace

// ---- Date-times ----

TEST(SQLTimeStamp, ConvertsToAndFromDateTimes) {
  // A date-time counts days from 1899-12-30, with the time as the fraction of a day. So -1.25 is
  // one day back plus a quarter day, 1899-12-29 06:00. Likewise, 3.25 seconds give 3 seconds and
  // 250 in Fractions.
  struct Case {
    TDateTime value;
    TSQLTimeStamp ts;
  } cases[] = {
      {45000.5, TS(2023, 3, 15, 12)},
      {45356.0 + (10 * 3600 + 5 * 60 + 3.25) / 86400, TS(2024, 3, 5, 10, 5, 3, 250)},
      {-1.25, TS(1899, 12, 29, 6)},  // the time of day stays positive before 1899-12-30
      {-693593.0, TS(1, 1, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(DateTimeToSQLTimeStamp(c.value)), Text(c.ts)) << c.value;
    // 1e-9 of a day is under a tenth of a millisecond, so only floating-point rounding is
    // tolerated.
    EXPECT_NEAR(SQLTimeStampToDateTime(c.ts), c.value, 1e-9) << Text(c.ts);
  }
  // The null value converts to 0.0 although its 0-0-0 date fails the date check, as the formatter
  // test shows.
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp), 0.0);
  // The offset form converts its local fields and ignores the zone.
  EXPECT_EQ(SQLTimeStampOffsetToDateTime(TSO(2023, 3, 15, 12, 0, 5, 0)), 45000.5);
  EXPECT_EQ(SQLTimeStampOffsetToDateTime(NullSQLTimeStampOffset), 0.0);
}

// Fields are checked before conversion, and the messages print them unpadded; fractions count as
// milliseconds, so 1000 is refused.
TEST(SQLTimeStamp, ImpossibleFieldsRaiseOnConversion) {
  EXPECT_EQ(MessageOf<EConvertError>([] { SQLTimeStampToDateTime(TS(2023, 2, 29)); }),
            "2023-2-29 is not a valid date specification");
  EXPECT_EQ(MessageOf<EConvertError>([] { SQLTimeStampToDateTime(TS(2023, 2, 28, 10, 0, 0, 1000)); }),
            "10:0:0.1000 is not a valid time specification");
  // A count that a 16-bit millisecond would wrap to 0 is refused all the same.
  EXPECT_EQ(MessageOf<EConvertError>([] { SQLTimeStampToDateTime(TS(2023, 2, 28, 10, 0, 0, 65536)); }),
            "10:0:0.65536 is not a valid time specification");
  // Only the local fields are checked, so hour 24 fails whatever the zone.
  EXPECT_EQ(MessageOf<EConvertError>([] { SQLTimeStampOffsetToDateTime(TSO(2023, 1, 1, 24, 0, 1, 0)); }),
            "24:0:0.0 is not a valid time specification");
}

// The date-time's fields are kept, and the zone comes from the machine's current offset. POSIX TZ
// strings give the offset west of UTC, so "XST-5:30" yields +5:30.
TEST(SQLTimeStampOffset, TakesTheZoneOfThisMachine) {
  struct Case {
    const char* tz;
    int16_t hour, minute;
  } cases[] = {
      {"UTC0", 0, 0},
      {"XST-5:30", 5, 30},   // 5:30 east of UTC
      {"YST3:30", -3, 30},   // 3:30 west: the hour carries the sign
      {"ZST0:45", 0, 45},    // under an hour west: hour 0, minutes 45
      {"WST-14", 14, 0},
  };
  for (const Case& c : cases) {
    // Each row's ScopedTZ restores TZ when the row ends, so no zone carries into the next row or
    // test.
    ScopedTZ tz(c.tz);
    const TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(45000.5);
    EXPECT_EQ(Text(ts), Text(TSO(2023, 3, 15, 12, 0, c.hour, c.minute))) << c.tz;
  }
}

// The zone is subtracted with carries through day, month and year: 10:00:07.123 at +2:00 gives
// 08:00:07.123. At +5:45, 00:00 on 1 January gives 18:15 the day before. A zone of -3:30 is three
// and a half hours west, so 22:00 becomes 01:30 the next day.
TEST(SQLTimeStampOffset, NormalisesToUtc) {
  struct Case {
    TSQLTimeStampOffset in;
    TSQLTimeStamp utc;
  } cases[] = {
      {TSO(2024, 3, 5, 10, 0, 2, 0, 7, 123), TS(2024, 3, 5, 8, 0, 7, 123)},
      {TSO(2024, 3, 1, 0, 30, 1, 0), TS(2024, 2, 29, 23, 30)},  // back over a leap day
      {TSO(2023, 3, 1, 0, 30, 1, 0), TS(2023, 2, 28, 23, 30)},
      {TSO(2024, 1, 1, 0, 0, 5, 45), TS(2023, 12, 31, 18, 15)},
      {TSO(2023, 12, 31, 22, 0, -3, 30), TS(2024, 1, 1, 1, 30)},  // forward over a year
      {TSO(2024, 3, 5, 10, 0, 0, 30), TS(2024, 3, 5, 10, 30)},    // hour 0: west of UTC
      {TSO(2024, 3, 5, 10, 0, 14, 0), TS(2024, 3, 4, 20, 0)},
      {TSO(2024, 3, 5, 10, 0, 0, 0), TS(2024, 3, 5, 10, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(SQLTimeStampOffsetToUtc(c.in)), Text(c.utc)) << Text(c.in);

  // Without a zone nothing is encoded, so even an impossible date is copied.
  EXPECT_EQ(Text(SQLTimeStampOffsetToUtc(TSO(2023, 2, 30, 1, 0, 0, 0))), Text(TS(2023, 2, 30, 1)));
  // With a non-zero zone the date is encoded, so the impossible 30 February now raises the date
  // message.
  EXPECT_EQ(MessageOf<EConvertError>([] { SQLTimeStampOffsetToUtc(TSO(2023, 2, 30, 1, 0, 1, 0)); }),
            "2023-2-30 is not a valid date specification");
}

// ---- Ordering ----

TEST(SQLTimeStamp, ComparesFieldByFieldInOrder) {
  // Fields compare from year down to fractions, and the result is exactly -1, 0 or 1; each row is
  // also checked with the arguments swapped.
  const TSQLTimeStamp base = TS(2024, 3, 5, 10, 30, 15, 500);
  struct Case {
    TSQLTimeStamp other;
    int expected;  // of Compare(base, other)
  } cases[] = {
      {base, 0},
      {TS(2025, 1, 1), -1},                     // the year decides before the month
      {TS(2024, 2, 28, 23, 59, 59, 999), 1},
      {TS(2024, 3, 5, 10, 30, 15, 501), -1},    // down to the fractions
      {TS(2024, 3, 5, 10, 30, 16, 0), -1},
      {TS(2024, 3, 5, 9, 59, 59, 999), 1},
      {TS(2024, 3, 4, 23), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareSQLTimeStamps(base, c.other), c.expected) << Text(c.other);
    EXPECT_EQ(CompareSQLTimeStamps(c.other, base), -c.expected) << Text(c.other);
  }
  // Fractions are compared as given, with no range check, so four billion sorts after zero.
  EXPECT_EQ(CompareSQLTimeStamps(TS(2024, 1, 1, 0, 0, 0, 4000000000u), TS(2024, 1, 1)), 1);
}

TEST(SQLTimeStampOffset, ComparesThroughUtc) {
  // Both sides are normalised to UTC first, so 10:00 at +2 and 05:00 at -3 are both 08:00 UTC. In
  // the fourth check, 08:00:00.002 against 08:00:00.001 is decided by one fraction unit.
  EXPECT_EQ(CompareSQLTimeStampOffsets(TSO(2024, 3, 5, 10, 0, 2, 0), TSO(2024, 3, 5, 8, 0, 0, 0)), 0);
  EXPECT_EQ(CompareSQLTimeStampOffsets(TSO(2024, 3, 5, 10, 0, 2, 0), TSO(2024, 3, 5, 5, 0, -3, 0)), 0);
  EXPECT_LT(CompareSQLTimeStampOffsets(TSO(2024, 3, 5, 10, 0, 2, 0), TSO(2024, 3, 5, 9, 0, 0, 0)), 0);
  EXPECT_GT(CompareSQLTimeStampOffsets(TSO(2024, 3, 5, 10, 0, 2, 0, 0, 2),
                                       TSO(2024, 3, 5, 8, 0, 0, 0, 0, 1)), 0);
  // 00:30 at +01:00 on 1 March is 23:30 UTC on 29 February.
  EXPECT_EQ(CompareSQLTimeStampOffsets(TSO(2024, 3, 1, 0, 30, 1, 0),
                                       TSO(2024, 2, 29, 23, 30, 0, 0)), 0);
}

// Normalising can leave the 1 to 9999 year range at either end; the comparison still orders these
// instants and finds two equal ones equal.
TEST(SQLTimeStampOffset, OrdersInstantsAtBothEndsOfTheRange) {
  const TSQLTimeStampOffset latest = TSO(9999, 12, 31, 23, 59, -5, 0);  // 10000-01-01 04:59 UTC
  const TSQLTimeStampOffset earliest = TSO(1, 1, 1, 0, 0, 5, 0);        // year 0, 31 Dec 19:00 UTC
  const TSQLTimeStampOffset middle = TSO(2024, 1, 1, 0, 0, 0, 0);
  EXPECT_GT(CompareSQLTimeStampOffsets(latest, middle), 0);
  EXPECT_LT(CompareSQLTimeStampOffsets(middle, latest), 0);
  EXPECT_LT(CompareSQLTimeStampOffsets(earliest, middle), 0);
  EXPECT_GT(CompareSQLTimeStampOffsets(latest, TSO(9999, 12, 31, 23, 59, 0, 0)), 0);
  EXPECT_EQ(CompareSQLTimeStampOffsets(latest, TSO(9999, 12, 31, 23, 59, -5, 0)), 0);
}

// ---- Validation ----

TEST(SQLTimeStamp, ValidatesParsedValues) {
  // Covers the date and the hour, minute and second ranges, and returns a bool without raising;
  // the all-zero null value counts as valid.
  struct Case {
    TSQLTimeStamp ts;
    bool valid;
  } cases[] = {
      {TS(2024, 2, 29, 23, 59, 59, 5000), true},  // fractions are not tested
      {TS(2023, 2, 29), false},
      {TS(2024, 13, 1), false},
      {TS(2024, 4, 31), false},
      {TS(2024, 1, 1, 24), false},
      {TS(2024, 1, 1, 0, 60), false},
      {TS(2024, 1, 1, 0, 0, 60), false},
      {NullSQLTimeStamp, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidSQLTimeStamp(c.ts), c.valid) << Text(c.ts);
}

// Minutes widen a negative hour, so -12:59 is in range while +14:30 and minute 60 are not. The
// date is checked as well.
TEST(SQLTimeStampOffset, ValidatesParsedZonesFromMinus12ToPlus14) {
  struct Case {
    int16_t zh, zm;
    bool valid;
  } cases[] = {
      {-12, 0, true}, {-12, 59, true}, {-13, 0, false}, {14, 0, true},
      {14, 30, false}, {13, 59, true}, {0, 59, true},   {5, 60, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidSQLTimeStampOffset(TSO(2024, 3, 5, 10, 0, c.zh, c.zm)), c.valid)
        << c.zh << ":" << c.zm;
  EXPECT_FALSE(IsValidSQLTimeStampOffset(TSO(2024, 2, 30, 10, 0, 1, 0)));
}

// MessageOf yields "<nothing raised>" when the call returns normally. An all-zero date is not
// checked, so a time alone passes. A bad date is named in its message, while a bad time part gets
// the general one.
TEST(SQLTimeStamp, CheckRaisesForBadParts) {
  struct Case {
    TSQLTimeStamp ts;
    const char* message;  // null: passes
  } cases[] = {
      {NullSQLTimeStamp, nullptr},
      {TS(0, 0, 0, 0, 0, 0, 5000), nullptr},  // fractions alone count as empty
      {TS(0, 0, 0, 10, 30), nullptr},         // a time without a date
      {TS(2024, 2, 29), nullptr},             // a date without a time
      {TS(2024, 2, 30), "2024-2-30 is not a valid date specification"},
      {TS(2024, 0, 5), "2024-0-5 is not a valid date specification"},
      {TS(0, 3, 5, 10), "0-3-5 is not a valid date specification"},
      {TS(2024, 13, 1), "2024-13-1 is not a valid date specification"},
      {TS(2024, 3, 5, 24), "Invalid SQL date/time values"},
      {TS(2024, 3, 5, 0, 60), "Invalid SQL date/time values"},
      {TS(0, 0, 0, 0, 0, 60), "Invalid SQL date/time values"},
  };
  for (const Case& c : cases) {
    const std::string got = MessageOf<EConvertError>([&] { CheckSQLTimeStamp(c.ts); });
    EXPECT_EQ(got, c.message ? c.message : "<nothing raised>") << Text(c.ts);
  }
}

// Zones from -14:00 to +14:00 pass here, but -14:30 and minute 60 do not. Every failure gets the
// one general message.
TEST(SQLTimeStampOffset, CheckAllowsZonesFromMinus14ToPlus14) {
  struct Case {
    TSQLTimeStampOffset ts;
    bool passes;
  } cases[] = {
      {NullSQLTimeStampOffset, true},
      {TSO(2024, 3, 5, 10, 0, -13, 0), true},  // wider than the parsed-value test
      {TSO(2024, 3, 5, 10, 0, -14, 0), true},
      {TSO(2024, 3, 5, 10, 0, -15, 0), false},
      {TSO(2024, 3, 5, 10, 0, 14, 0), true},
      {TSO(2024, 3, 5, 10, 0, 14, 30), false},
      {TSO(2024, 3, 5, 10, 0, -14, 30), false},
      {TSO(2024, 3, 5, 10, 0, 5, 60), false},
      {TSO(0, 0, 0, 0, 0, 15, 0), false},      // a zone alone is a time part
      {TSO(2024, 2, 30, 0, 0, 0, 0), false},
      {TSO(2024, 3, 5, 24, 0, 0, 0), false},
  };
  for (const Case& c : cases) {
    const std::string got = MessageOf<EConvertError>([&] { CheckSQLTimeStampOffset(c.ts); });
    EXPECT_EQ(got, c.passes ? "<nothing raised>" : "Invalid SQL date/time values") << Text(c.ts);
  }
}

// ---- Text readers ----

TEST(SQLTimeStampText, ParsesFractionDigitsAfterTheSeconds) {
  // The digits after the seconds' point are scaled to the requested count. So "5" is 500 for three
  // digits and 500000 for six, and "05" is 50. A longer run is kept whole, and text without a time
  // or a fraction gives 0.
  const TFormatSettings& fs = DefaultFormatSettings();
  struct Case {
    const char* text;
    int digits;
    uint32_t expected;
  } cases[] = {
      {"2024-03-05 10:05:03.5", 3, 500},
      {"2024-03-05 10:05:03.123456", 3, 123456},  // a longer run is not cut
      {"2024-03-05 10:05:03.05", 3, 50},
      {"2024-03-05 10:05:03.5", 6, 500000},
      {"2024-03-05 10:05:30.25", 3, 250},
      {"2024-03-05 10:00:00.7", 3, 700},          // ":0" must not stop inside ":00"
      {"2024-03-05 10:05:03", 3, 0},
      {"2024-03-05 01:05:03.5 PM", 3, 500},       // hour 13 is looked up as 1
      {"2024-03-05", 3, 0},
      {"not a date", 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseTimeFractions(c.text, fs, c.digits), c.expected) << c.text;
  // Thirteen digits are more than the integer reader accepts, and its message names the run.
  EXPECT_EQ(MessageOf<EConvertError>([&] { ParseTimeFractions("2024-03-05 10:05:03.0004999999999", fs, 3); }),
            "'0004999999999' is not a valid integer value");
}

TEST(SQLTimeStampText, ReadsTimeStamps) {
  TSQLTimeStamp ts;
  ASSERT_TRUE(TryStrToSQLTimeStamp("2024-03-05 10:05:03.5", ts, 3));
  EXPECT_EQ(Text(ts), Text(TS(2024, 3, 5, 10, 5, 3, 500)));
  ASSERT_TRUE(TryStrToSQLTimeStamp("2024-03-05", ts, 3));
  EXPECT_EQ(Text(ts), Text(TS(2024, 3, 5)));
  // Below a millisecond the date-time rounds to 0 and the digits themselves count.
  ASSERT_TRUE(TryStrToSQLTimeStamp("2024-03-05 10:05:03.0004", ts, 3));
  EXPECT_EQ(ts.Fractions, 4u);

  // An impossible date returns false and nulls the value. Empty text returns false and leaves the
  // value as it was.
  ts = TS(2000, 1, 1);
  EXPECT_FALSE(TryStrToSQLTimeStamp("2024-02-30 10:00:00", ts, 3));
  EXPECT_TRUE(IsSQLTimeStampNull(ts));
  ts = TS(2000, 1, 1);
  EXPECT_FALSE(TryStrToSQLTimeStamp("", ts, 3));  // untouched
  EXPECT_EQ(Text(ts), Text(TS(2000, 1, 1)));
  // The Fmt variant nulls the value on empty text, unlike the plain reader just above.
  EXPECT_FALSE(TryStrToSQLTimeStampFmt("", ts, DefaultFormatSettings(), 3));  // nulled
  EXPECT_TRUE(IsSQLTimeStampNull(ts));

  TFormatSettings us;  // month/day/year with '/'
  ASSERT_TRUE(TryStrToSQLTimeStampFmt("03/05/2024 10:05:03.5", ts, us, 3));
  EXPECT_EQ(Text(ts), Text(TS(2024, 3, 5, 10, 5, 3, 500)));
  // With month/day/year settings, the ISO text is refused.
  EXPECT_FALSE(TryStrToSQLTimeStampFmt("2024-03-05 10:05:03", ts, us, 3));
}

// The zone may follow several blanks, with or without a sign and with or without minutes; an
// unsigned zone is positive. Without a zone the offset is 0:00, not this machine's, which the
// XST-5:30 scope would reveal.
TEST(SQLTimeStampText, ReadsOffsetTimeStamps) {
  struct Case {
    const char* text;
    TSQLTimeStampOffset expected;
  } cases[] = {
      {"2024-03-05 10:00:00 -03:30", TSO(2024, 3, 5, 10, 0, -3, 30)},
      {"2024-03-05 10:00:00 +02:00", TSO(2024, 3, 5, 10, 0, 2, 0)},
      {"2024-03-05 10:00:00   +2", TSO(2024, 3, 5, 10, 0, 2, 0)},
      {"2024-03-05 10:00:00 11:00", TSO(2024, 3, 5, 10, 0, 11, 0)},  // unsigned: positive, whole
      {"2024-03-05 10:00:00 5:45", TSO(2024, 3, 5, 10, 0, 5, 45)},
      {"2024-03-05 10:00:00.25 -12", TSO(2024, 3, 5, 10, 0, -12, 0, 0, 250)},
      {"2024-03-05 10:00:00 +14", TSO(2024, 3, 5, 10, 0, 14, 0)},
      {"2024-03-05 10:00:00", TSO(2024, 3, 5, 10, 0, 0, 0)},  // no zone: zero, not local
      {"2024-03-05 10:00:00.5", TSO(2024, 3, 5, 10, 0, 0, 0, 0, 500)},
      {"2024-03-05", TSO(2024, 3, 5, 0, 0, 0, 0)},
  };
  ScopedTZ tz("XST-5:30");  // the local zone must not show through
  for (const Case& c : cases) {
    // Each row starts from the null value, so an earlier result cannot pass for this one.
    TSQLTimeStampOffset ts = NullSQLTimeStampOffset;
    EXPECT_TRUE(TryStrToSQLTimeStampOffset(c.text, ts, 3)) << c.text;
    EXPECT_EQ(Text(ts), Text(c.expected)) << c.text;
  }
}

TEST(SQLTimeStampText, RefusesBadOffsetTimeStamps) {
  // Zones outside -12 to +14:00, and impossible dates, give False and the null value.
  for (const char* text : {"2024-03-05 10:00:00 +14:30", "2024-03-05 10:00:00 -13",
                           "2024-02-30 10:00:00 +01:00", "garbage"}) {
    // Starting from a non-null value shows that the failure cleared it. StrToSQLTimeStampOffset
    // raises the same general message for all four texts.
    TSQLTimeStampOffset ts = TSO(2000, 1, 1, 1, 1, 1, 0);
    EXPECT_FALSE(TryStrToSQLTimeStampOffset(text, ts, 3)) << text;
    EXPECT_TRUE(IsSQLTimeStampOffsetNull(ts)) << text;
    EXPECT_EQ(MessageOf<EConvertError>([&] { StrToSQLTimeStampOffset(text, 3); }),
              "Could not parse SQL TimeStamp Offset string")
        << text;
  }
  // Empty text returns false without touching the value.
  TSQLTimeStampOffset ts = TSO(2000, 1, 1, 1, 1, 1, 0);
  EXPECT_FALSE(TryStrToSQLTimeStampOffset("", ts, 3));
  EXPECT_EQ(Text(ts), Text(TSO(2000, 1, 1, 1, 1, 1, 0)));
  // A zone part that is no time escapes as the time reader's error.
  EXPECT_EQ(MessageOf<EConvertError>([&] { TryStrToSQLTimeStampOffset("2024-03-05 10:00:00 +0530", ts, 3); }),
            "'0530' is not a valid time");
  // The raising reader returns the parsed value on success.
  EXPECT_EQ(Text(StrToSQLTimeStampOffset("2024-03-05 10:00:00 -03:30", 3)),
            Text(TSO(2024, 3, 5, 10, 0, -3, 30)));
}

// ---- Formatter ----

TEST(SQLTimeStampText, FormatsWithItsOwnLetters) {
  // With these letters, m after h is the minute and "/" writes the date separator, which is "-"
  // here. The z letters print the fraction's digits cut or zero-padded. Text in single or double
  // quotes is copied without the quotes, and an unclosed quote runs to the end.
  const TFormatSettings& fs = DefaultFormatSettings();
  const TSQLTimeStamp ts = TS(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"", "2024-03-05 14:07:09"},
      {"c", "2024-03-05 14:07:09"},
      {"yy yyy yyyy", "24 2024 2024"},
      {"m mm mmm mmmm", "3 03 Mar March"},
      {"hh:mm", "14:07"},  // m after h is the minute
      {"mm/dd", "03-05"},  // '/' is the date separator
      {"d dd ddd dddd", "5 05 Tue Tuesday"},
      {"Dd", "55"},        // differently written letters are separate tokens
      {"ddddd", "2024-03-05"},
      {"h:n:s", "14:7:9"},
      {"z", "4"},          // the leading digit of 45 printed as "45"
      {"zz", "45"},
      {"zzz", "045"},
      {"ZZZZZZZZZ", "0000045"},  // at most seven digits
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"hh:nn am/pm", "02:07 pm"},
      {"hh:nn AM/PM", "02:07 PM"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"aaa aaaa", "Tue Tuesday"},
      {"'yyyy' \"hh\" yyyy", "yyyy hh 2024"},
      {"hh 'am/pm'", "14 am/pm"},  // a quoted marker does not switch to 12 hours
      {"'open", "open"},
      {"x#", "x#"},
  };
  for (const Case& c : cases) EXPECT_EQ(SQLTimeStampToStr(c.format, ts, fs), c.expected) << c.format;

  // Hour 0 prints as 12 on the 12-hour clock.
  EXPECT_EQ(SQLTimeStampToStr("hh AM/PM", TS(2024, 3, 5, 0, 30), fs), "12 AM");
  // One unit of fractions is enough to keep the time in c's output, while the all-zero null value
  // below prints as a date only.
  EXPECT_EQ(SQLTimeStampToStr("c", TS(2024, 3, 5, 0, 0, 0, 1), fs), "2024-03-05 00:00:00");
}

TEST(SQLTimeStampText, FormatsTheNullValueAsADateOnly) {
  EXPECT_EQ(SQLTimeStampToStr("C", NullSQLTimeStamp, DefaultFormatSettings()), "0000-00-00");
  // Day names need a real date.
  EXPECT_EQ(MessageOf<EConvertError>([] { SQLTimeStampToStr("dddd", NullSQLTimeStamp, DefaultFormatSettings()); }),
            "0-0-0 is not a valid date specification");
  // Month 13 has no name, so mmm and mmmm write nothing rather than raise.
  EXPECT_EQ(SQLTimeStampToStr("mmm|mmmm", TS(2024, 13, 1), DefaultFormatSettings()), "|");
}

TEST(SQLTimeStampText, ExpandsNestedFormatsOneLevelDeep) {
  // A copy of the defaults, so the changes below reach no other test.
  TFormatSettings fs = DefaultFormatSettings();
  fs.LongDateFormat = "<ddddd>";
  // dddddd expands the long date format; its ddddd would be a third level.
  EXPECT_EQ(SQLTimeStampToStr("dddddd", TS(2024, 3, 5), fs), "<>");
  EXPECT_EQ(SQLTimeStampToStr("ddddd", TS(2024, 3, 5), fs), "2024-03-05");
  // ddddd expands the short date format, whose "/" writes the date separator.
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = 0;  // a zero separator writes nothing
  EXPECT_EQ(SQLTimeStampToStr("ddddd", TS(2024, 3, 5), fs), "05032024");
}

TEST(SQLTimeStampText, FormatsPastItsBuffer) {
  // Two 300-character quoted literals make the result over 600 characters long, and it must come
  // back whole without the quotes.
  const std::string literal(300, 'x');
  const std::string format = "yyyy'" + literal + "'yyyy'" + literal + "'mm";
  EXPECT_EQ(SQLTimeStampToStr(format, TS(2024, 3, 5), DefaultFormatSettings()),
            "2024" + literal + "2024" + literal + "03");
}
