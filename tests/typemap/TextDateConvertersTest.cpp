// Tests of the converters from text to dates, times, date-times, SQL time
// stamps and GUIDs, and of the format settings that a parse with a format uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "runtime/DateTime.h"
#include "tests/typemap/TextConvertTestSupport.h"

namespace {

const TFromText ToDate = IB_FROM_TEXT(Date);
const TFromText ToTime = IB_FROM_TEXT(Time);
const TFromText ToDateTime = IB_FROM_TEXT(DateTime);
const TFromText ToSQLTimeStamp = IB_FROM_TEXT(SQLTimeStamp);
const TFromText ToSQLTimeStampOffset = IB_FROM_TEXT(SQLTimeStampOffset);
const TFromText ToGuid = IB_FROM_TEXT(Guid);

int32_t DayOf(uint16_t Year, uint16_t Month, uint16_t Day) {
  return DateTimeToTimeStamp(EncodeDate(Year, Month, Day)).Date;
}
int32_t MillisecondsOf(int Hour, int Minute, int Second) {
  return ((Hour * 60 + Minute) * 60 + Second) * 1000;
}
uint64_t DoubleBits(double V) {
  uint64_t Bits;
  std::memcpy(&Bits, &V, 8);
  return Bits;
}

// One text through the routines of one target from all four text types.
struct TDateCase {
  const char* Name;
  const TFromText* Target;
  const char* Text;
  const char* Format;
  int32_t DestWidth;
  TConvertStatus Status;
  uint64_t Stored;  // on success, or with the ignore flag
};

const TDateCase DateCases[] = {
    {"date", &ToDate, "2024-02-29", "", 4, csSuccess, uint64_t(DayOf(2024, 2, 29))},
    {"date blanks", &ToDate, " 2024-02-29 ", "", 4, csSuccess, uint64_t(DayOf(2024, 2, 29))},
    {"date with format", &ToDate, "29.02.2024", "dd.mm.yyyy", 4, csSuccess,
     uint64_t(DayOf(2024, 2, 29))},
    {"no such date", &ToDate, "2023-02-29", "", 4, csInvalidDateTimeValue, 693594},
    {"date words", &ToDate, "tomorrow", "", 4, csInvalidDateTimeValue, 693594},
    {"time", &ToTime, "10:30:15", "", 4, csSuccess, uint64_t(MillisecondsOf(10, 30, 15))},
    {"time after a date", &ToTime, "2024-02-29 10:30:15", "", 4, csSuccess,
     uint64_t(MillisecondsOf(10, 30, 15))},
    {"time with format", &ToTime, "10:30", "hh:nn", 4, csSuccess,
     uint64_t(MillisecondsOf(10, 30, 0))},
    {"no such time", &ToTime, "25:00", "", 4, csInvalidDateTimeValue, 0},
    {"date-time origin", &ToDateTime, "1899-12-30 00:00:00", "", 8, csSuccess,
     DoubleBits(693594.0 * 86400000)},
    {"date-time", &ToDateTime, "2024-02-29 10:30:15", "", 8, csSuccess,
     DoubleBits(DayOf(2024, 2, 29) * 86400000.0 + MillisecondsOf(10, 30, 15))},
    {"date-time of a date", &ToDateTime, "2024-02-29", "", 8, csSuccess,
     DoubleBits(DayOf(2024, 2, 29) * 86400000.0)},
    {"date-time with format", &ToDateTime, "29.02.2024 10:30", "dd.mm.yyyy hh:nn", 8, csSuccess,
     DoubleBits(DayOf(2024, 2, 29) * 86400000.0 + MillisecondsOf(10, 30, 0))},
    {"no date-time", &ToDateTime, "later", "", 8, csInvalidDateTimeValue,
     DoubleBits(693594.0 * 86400000)},
};

class TextDateTargets : public testing::TestWithParam<TDateCase> {};

TEST_P(TextDateTargets, StatusAndStoredValue) {
  const TDateCase& C = GetParam();
  ExpectFromEveryTextKind(
      *C.Target, C.Text, 0, 0, C.Status, C.Status,
      [&](TConvertBench& B) { B.Info.Format = C.Format; },
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

INSTANTIATE_TEST_SUITE_P(Cases, TextDateTargets, testing::ValuesIn(DateCases),
                         CaseName<TDateCase>);

// A time of day dropped from a date is reported, and the date stored all
// the same, whether errors are ignored or not.
TEST(TextDates, DateWithTimeIsStoredAndReported) {
  for (TTextKind Kind : AllTextKinds)
    for (bool Ignore : {false, true}) {
      SCOPED_TRACE(std::string(KindName(Kind)) + (Ignore ? ", ignoring" : ""));
      const TTextSource Text(Kind, "2024-02-29 10:30:00");
      TConvertBench B;
      Text.Into(B);
      B.Info.IgnoreConvertErrors = Ignore;
      EXPECT_EQ(ToDate[static_cast<int>(Kind)](B.Info), csDataTruncated);
      ExpectFixedValue(B, 4, uint64_t(DayOf(2024, 2, 29)));
    }
}

bool SameStamp(const TSQLTimeStamp& A, const TSQLTimeStamp& B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// An 8-bit record text is read in the form of the settings it is given, even
// with an empty Format; the other text types read an empty Format with the
// process-wide settings.
TEST(TextDates, SQLTimeStampFormats) {
  TFormatSettings Dotted = DefaultFormatSettings();
  Dotted.ShortDateFormat = "dd.mm.yyyy";
  Dotted.LongTimeFormat = "hh:nn:ss";
  const TSQLTimeStamp Expected{2024, 2, 29, 10, 30, 15, 0};
  for (TTextKind Kind : AllTextKinds) {
    SCOPED_TRACE(KindName(Kind));
    const bool ReadBySettings = Kind == TTextKind::String;
    for (const char* Written : {"29.02.2024 10:30:15", "2024-02-29 10:30:15"}) {
      SCOPED_TRACE(Written);
      const bool Dots = Written[2] == '.';
      const TTextSource Text(Kind, Written);
      TConvertBench B;
      Text.Into(B);
      B.Info.FormatSettings = &Dotted;
      const TConvertStatus Status = ToSQLTimeStamp[static_cast<int>(Kind)](B.Info);
      if (Dots == ReadBySettings) {
        EXPECT_EQ(Status, csSuccess);
        EXPECT_TRUE(SameStamp(B.DestAs<TSQLTimeStamp>(), Expected));
        EXPECT_EQ(B.Dest()[16], UnwrittenMark);
      } else {
        EXPECT_EQ(Status, csInvalidDateTimeValue);
        EXPECT_TRUE(B.DestUntouched());
      }
    }
  }
  // The process-wide settings print and so read the module's form.
  const TTextSource Text(TTextKind::String, "2024-02-29 10:30:15");
  TConvertBench B;
  Text.Into(B);
  B.Info.FormatSettings = &DefaultFormatSettings();
  EXPECT_EQ(TDataConverters::StringToSQLTimeStamp(B.Info), csSuccess);
  EXPECT_TRUE(SameStamp(B.DestAs<TSQLTimeStamp>(), Expected));
}

TEST(TextDates, UnreadableSQLTimeStamps) {
  const TSQLTimeStamp Origin{1899, 12, 30, 0, 0, 0, 0};
  ExpectFromEveryTextKind(
      ToSQLTimeStamp, "not a time", 0, 0, csInvalidDateTimeValue, csInvalidDateTimeValue,
      [](TConvertBench& B) { B.Info.FormatSettings = &DefaultFormatSettings(); },
      [&](TConvertBench& B) {
        EXPECT_TRUE(SameStamp(B.DestAs<TSQLTimeStamp>(), Origin));
        EXPECT_EQ(B.Dest()[16], UnwrittenMark);
      });
  ExpectFromEveryTextKind(
      ToSQLTimeStampOffset, "not a time", 0, 0, csInvalidDateTimeValue, csInvalidDateTimeValue,
      [](TConvertBench&) {},
      [&](TConvertBench& B) {
        const auto Stored = B.DestAs<TSQLTimeStampOffset>();
        TSQLTimeStamp Local;
        std::memcpy(&Local, &Stored, sizeof Local);
        EXPECT_TRUE(SameStamp(Local, Origin));
        EXPECT_EQ(Stored.TimeZoneHour, 0);
        EXPECT_EQ(Stored.TimeZoneMinute, 0);
        EXPECT_EQ(B.Dest()[20], UnwrittenMark);
      });
}

TEST(TextDates, SQLTimeStampOffsetInZoneZero) {
  for (TTextKind Kind : AllTextKinds) {
    SCOPED_TRACE(KindName(Kind));
    const TTextSource Text(Kind, "29.02.2024 10:30:15.25");
    TConvertBench B;
    Text.Into(B);
    B.Info.Format = "dd.mm.yyyy hh:nn:ss";
    EXPECT_EQ(ToSQLTimeStampOffset[static_cast<int>(Kind)](B.Info), csSuccess);
    const auto Stored = B.DestAs<TSQLTimeStampOffset>();
    EXPECT_EQ(Stored.Year, 2024);
    EXPECT_EQ(Stored.Month, 2);
    EXPECT_EQ(Stored.Day, 29);
    EXPECT_EQ(Stored.Hour, 10);
    EXPECT_EQ(Stored.Minute, 30);
    EXPECT_EQ(Stored.Second, 15);
    EXPECT_EQ(Stored.Fractions, 250000u);  // a format reads the fraction in millionths
    EXPECT_EQ(Stored.TimeZoneHour, 0);
    EXPECT_EQ(Stored.TimeZoneMinute, 0);
  }
}

// GUID text: trimmed, braced when longer than one character, kept in the
// letter case written; SourceLen and DestLen leave as the stored text's.
TEST(TextGuids, BracedTrimmedOrRefused) {
  struct TCase {
    const char* Text;
    TConvertStatus Status;
    const char* Stored;  // on success, or with the ignore flag
  };
  const TCase Cases[] = {
      {"  12345678-9ABC-DEF0-1234-56789ABCDEF0  ", csSuccess,
       "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {"{12345678-9abc-def0-1234-56789abcdef0}", csSuccess,
       "{12345678-9abc-def0-1234-56789abcdef0}"},
      {"12345678-9ABC-DEF0-1234-56789ABCDEF0}", csSuccess,
       "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"},
      {"12345678-9ABC-DEF0-1234-56789ABCDEFG", csInvalidGUIDValue,
       "{00000000-0000-0000-0000-000000000000}"},
      {"x", csInvalidGUIDValue, "{00000000-0000-0000-0000-000000000000}"},
      {"", csInvalidGUIDValue, "{00000000-0000-0000-0000-000000000000}"},
  };
  for (const TCase& C : Cases)
    for (TTextKind Kind : AllTextKinds) {
      SCOPED_TRACE(std::string("'") + C.Text + "', " + KindName(Kind));
      const TTextSource Text(Kind, C.Text);
      for (bool Ignore : {false, true}) {
        TConvertBench B;
        Text.Into(B);
        B.Info.DestLen = 5;  // set to 38 by the routine
        B.Info.IgnoreConvertErrors = Ignore;
        EXPECT_EQ(ToGuid[static_cast<int>(Kind)](B.Info), C.Status);
        if (C.Status != csSuccess && !Ignore) {
          EXPECT_TRUE(B.DestUntouched());
          EXPECT_EQ(B.Info.SourceLen, static_cast<int32_t>(std::strlen(C.Text)));
          continue;
        }
        EXPECT_EQ(B.DestText(), C.Stored);
        EXPECT_EQ(B.Info.SourceLen, 38);
        EXPECT_EQ(B.Info.DestLen, 38);
        EXPECT_EQ(B.Dest()[39], UnwrittenMark);
      }
    }
}

// A parse with a format starts from the start-up settings: a time text with
// a date part reads the same whatever date format an earlier parse used.
TEST(TextDates, ParseWithFormatDoesNotHangOnAnEarlierOne) {
  TConvertBench Date;
  const TTextSource DateText(TTextKind::String, "02.29.2024");
  DateText.Into(Date);
  Date.Info.Format = "mm.dd.yyyy";
  ASSERT_EQ(TDataConverters::StringToDate(Date.Info), csSuccess);
  EXPECT_EQ(Date.DestAs<int32_t>(), DayOf(2024, 2, 29));

  // Month first would refuse this date part; the start-up order (year
  // first) reads it.
  TConvertBench Time;
  const TTextSource TimeText(TTextKind::String, "24.02.29 10:30:15");
  TimeText.Into(Time);
  Time.Info.Format = "hh:nn:ss";
  EXPECT_EQ(TDataConverters::StringToTime(Time.Info), csSuccess);
  EXPECT_EQ(Time.DestAs<int32_t>(), MillisecondsOf(10, 30, 15));
  EXPECT_EQ(DataTypeMapFormatSettings().ShortDateFormat,
            DataTypeMapStartupFormatSettings().ShortDateFormat);
  EXPECT_EQ(DataTypeMapFormatSettings().LongTimeFormat, "hh:nn:ss");

  // A parse without a format leaves the settings as the last parse left them.
  TConvertBench Plain;
  const TTextSource PlainText(TTextKind::String, "2024-02-29");
  PlainText.Into(Plain);
  ASSERT_EQ(TDataConverters::StringToDate(Plain.Info), csSuccess);
  EXPECT_EQ(DataTypeMapFormatSettings().LongTimeFormat, "hh:nn:ss");
}

}  // namespace
