// The one maker of a date's, a time's and a time stamp's text: the server's
// form (by dialect) and a reader's (the format settings' forms, the fraction
// to a number of digits, written when zero or not).
#include <gtest/gtest.h>

#include <string>

#include "foundation/CRTimeStamp.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Exceptions.h"
#include "runtime/FormatSettings.h"
#include "tests/support/MessageOf.h"
#include "typemap/CRDataTypeMapDateTime.h"

namespace {

TSQLTimeStamp Stamp(uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour, uint16_t Minute,
                    uint16_t Second, uint32_t Microseconds) {
  return TSQLTimeStamp{Year, Month, Day, Hour, Minute, Second, Microseconds};
}

TEST(DateTimeText, EveryFormOfEveryKind) {
  const TFormatSettings& settings = DefaultFormatSettings();
  const TSQLTimeStamp morning = Stamp(2024, 1, 2, 3, 4, 5, 678900);
  const TSQLTimeStamp midnight = Stamp(2024, 12, 31, 0, 0, 0, 0);
  const TSQLTimeStamp whole = Stamp(858, 11, 17, 13, 0, 9, 0);
  const struct {
    const char* Name;
    uint16_t DataType;
    TSQLTimeStamp Value;
    TDateTextForm Form;
    const char* Text;
  } cases[] = {
      // The server's text: a time of two-digit hour, a time stamp's of as
      // few digits as it takes, the time left out at midnight; dialect 1
      // writes a date as a time stamp.
      {"server date", dtDate, morning, TDateTextForm::Server(3), "2024-01-02"},
      {"server date, dialect 1", dtDate, morning, TDateTextForm::Server(1),
       "02-JAN-2024 3:04:05.6789"},
      {"server date at midnight, dialect 1", dtDate, midnight, TDateTextForm::Server(1),
       "31-DEC-2024"},
      {"server time", dtTime, morning, TDateTextForm::Server(3), "03:04:05.6789"},
      {"server time, no fraction", dtTime, whole, TDateTextForm::Server(3), "13:00:09.0000"},
      {"server time stamp", dtSQLTimeStamp, morning, TDateTextForm::Server(3),
       "02-JAN-2024 3:04:05.6789"},
      {"server time stamp at midnight", dtDateTime, midnight, TDateTextForm::Server(3),
       "31-DEC-2024"},
      {"server time stamp, early year", dtSQLTimeStamp, whole, TDateTextForm::Server(3),
       "17-NOV-0858 13:00:09.0000"},
      // A reader's text: the settings' forms, the fraction only where there
      // is one (a typecast to str) or always to a scale (a Python time).
      {"reader date", dtDate, morning, TDateTextForm::Reader(settings, 4, false), "2024-01-02"},
      {"reader time", dtTime, morning, TDateTextForm::Reader(settings, 4, false),
       "03:04:05.6789"},
      {"reader time, no fraction", dtTime, whole, TDateTextForm::Reader(settings, 4, false),
       "13:00:09"},
      {"reader time stamp", dtSQLTimeStamp, morning, TDateTextForm::Reader(settings, 4, false),
       "2024-01-02 03:04:05.6789"},
      {"reader time stamp at midnight", dtSQLTimeStamp, midnight,
       TDateTextForm::Reader(settings, 4, false), "2024-12-31"},
      {"reader time to six digits", dtTime, morning, TDateTextForm::Reader(settings, 6, true),
       "03:04:05.678900"},
      {"reader time to three digits of none", dtTime, whole,
       TDateTextForm::Reader(settings, 3, true), "13:00:09.000"},
      {"reader time to no digits", dtTime, morning, TDateTextForm::Reader(settings, 0, true),
       "03:04:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DateTimeText(c.DataType, c.Value, c.Form), c.Text);
  }
}

bool Same(const TSQLTimeStamp& A, const TSQLTimeStamp& B) {
  return A.Year == B.Year && A.Month == B.Month && A.Day == B.Day && A.Hour == B.Hour &&
         A.Minute == B.Minute && A.Second == B.Second && A.Fractions == B.Fractions;
}

// A text read as one instant: the module's form to the microsecond (AM/PM
// after a fraction, a point without digits, a time alone on 1899-12-30), the
// server's as the server reads it (four fraction digits at most, no AM/PM);
// anything else is none, and leaves the stamp as it was.
TEST(DateTimeText, ATextReadsAsOneInstant) {
  const TSQLTimeStamp untouched = Stamp(1, 2, 3, 4, 5, 6, 7);
  const struct {
    const char* Text;
    bool Read;
    TSQLTimeStamp Value;
  } cases[] = {
      {"2024-01-02 03:04:05", true, Stamp(2024, 1, 2, 3, 4, 5, 0)},
      {"2024-01-02 03:04:05.5", true, Stamp(2024, 1, 2, 3, 4, 5, 500000)},
      {"2024-01-02 03:04:05.0001", true, Stamp(2024, 1, 2, 3, 4, 5, 100)},
      {"2024-01-02 03:04:05.123456", true, Stamp(2024, 1, 2, 3, 4, 5, 123456)},
      {"2024-01-02 03:04:05.1234567", true, Stamp(2024, 1, 2, 3, 4, 5, 123456)},
      {"2024-01-02 03:04:05.999999999", true, Stamp(2024, 1, 2, 3, 4, 5, 999999)},
      {"2024-01-02 03:04:05.", true, Stamp(2024, 1, 2, 3, 4, 5, 0)},
      {" \t2024-01-02 03:04:05.9999 \r\n", true, Stamp(2024, 1, 2, 3, 4, 5, 999900)},
      {"2024-01-02 03:04:05.5 PM", true, Stamp(2024, 1, 2, 15, 4, 5, 500000)},
      {"2024-01-02 3:04:05.25am", true, Stamp(2024, 1, 2, 3, 4, 5, 250000)},
      {"12:00:00.5 AM", true, Stamp(1899, 12, 30, 0, 0, 0, 500000)},
      {"03:04:05.9999", true, Stamp(1899, 12, 30, 3, 4, 5, 999900)},
      {"03:04:05.", true, Stamp(1899, 12, 30, 3, 4, 5, 0)},
      {"23:59", true, Stamp(1899, 12, 30, 23, 59, 0, 0)},
      {"2024-01-02", true, Stamp(2024, 1, 2, 0, 0, 0, 0)},
      {"0001-01-01 00:00:00.000001", true, Stamp(1, 1, 1, 0, 0, 0, 1)},
      {"1800-06-07 08:09:10.75", true, Stamp(1800, 6, 7, 8, 9, 10, 750000)},
      {".123456", false, untouched},
      {"2024-01-02 .5", false, untouched},
      {"2024-01-02 03:04:05.5.5", false, untouched},
      {"2024-01-02 03:04:05..", false, untouched},
      {"2024-01-02 03:04.5", false, untouched},
      {"2024-01-02 03:04:05.5x", false, untouched},
      {"2024-01-02 13:04:05.5 PM", false, untouched},
      {"2024-01-02 24:00:00", false, untouched},
      {"2024-02-30", false, untouched},
      {"", false, untouched},
      // The server's own form.
      {"02-JAN-2024 3:04:05.6789", true, Stamp(2024, 1, 2, 3, 4, 5, 678900)},
      {"02-jan-2024  03:04:05.", true, Stamp(2024, 1, 2, 3, 4, 5, 0)},
      {"2-Feb-2024 3:04", true, Stamp(2024, 2, 2, 3, 4, 0, 0)},
      {"31-DEC-9999", true, Stamp(9999, 12, 31, 0, 0, 0, 0)},
      {"17-NOV-0858 13:00:09.0000", true, Stamp(858, 11, 17, 13, 0, 9, 0)},
      {"02-JAN-2024 3:04:05.12345", false, untouched},
      {"02-JAN-2024 3:04:05.5.5", false, untouched},
      {"02-JAN-2024 3:04:05 PM", false, untouched},
      {"02-JAN-2024 3:04:05.5 AM", false, untouched},
      {"02-JAN-2024 3", false, untouched},
      {"02-JAN-2024 24:00", false, untouched},
      {"02-JAN-20243:04", false, untouched},
      {"29-FEB-2023", false, untouched},
      {"02-JAN-24", false, untouched},
      {"002-JAN-2024", false, untouched},
      {"02-JUX-2024", false, untouched},
      {"02-JANUARY-2024", false, untouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSQLTimeStamp stamp = untouched;
    EXPECT_EQ(ReadDateTimeText(c.Text, DefaultFormatSettings(), stamp), c.Read);
    EXPECT_TRUE(Same(stamp, c.Value)) << stamp.Year << "-" << stamp.Month << "-" << stamp.Day
                                      << " " << stamp.Hour << ":" << stamp.Minute << ":"
                                      << stamp.Second << "." << stamp.Fractions;
  }
}

// What the module and the server write of a time stamp reads back as it:
// the module's text to the microsecond, the server's to its 1/10000 s.
TEST(DateTimeText, WrittenTextReadsBack) {
  for (const TSQLTimeStamp& value :
       {Stamp(2024, 1, 2, 3, 4, 5, 678901), Stamp(1, 1, 1, 0, 0, 0, 0),
        Stamp(9999, 12, 31, 23, 59, 59, 999999), Stamp(1899, 12, 30, 12, 0, 0, 50)}) {
    TSQLTimeStamp read{};
    const std::string module = DateTimeText(
        dtSQLTimeStamp, value, TDateTextForm::Reader(DefaultFormatSettings(), 6, true));
    ASSERT_TRUE(ReadDateTimeText(module, DefaultFormatSettings(), read)) << module;
    EXPECT_TRUE(Same(read, value)) << module;
    const std::string server = DateTimeText(dtSQLTimeStamp, value, TDateTextForm::Server(3));
    ASSERT_TRUE(ReadDateTimeText(server, DefaultFormatSettings(), read)) << server;
    TSQLTimeStamp cut = value;
    cut.Fractions -= cut.Fractions % 100;
    EXPECT_TRUE(Same(read, cut)) << server;
  }
}

TEST(DateTimeText, AReadersImpossibleDateIsRefused) {
  const TDateTextForm form = TDateTextForm::Reader(DefaultFormatSettings(), 4, false);
  EXPECT_EQ(MessageOf<EConvertError>(
                [&] { DateTimeText(dtDate, Stamp(2023, 2, 29, 0, 0, 0, 0), form); }),
            "2023-2-29 is not a valid date specification");
}

}  // namespace
