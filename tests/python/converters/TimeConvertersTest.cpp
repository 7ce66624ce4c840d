// The Python layer's time-of-day converters between dtPyTime, dtPyTimeStamp
// and text, and their registration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "python/Python_DataTypeMap.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "tests/typemap/NumericConvertTestSupport.h"

namespace {

using C = TPythonDataConverters;

// Starts from value-initialised storage, so any field of TPyTime besides these four stays zero.
TPyTime PyTime(uint16_t Hour, uint16_t Minute, uint16_t Second, uint32_t Fraction) {
  TPyTime time{};
  time.Hour = Hour;
  time.Minute = Minute;
  time.Second = Second;
  time.Fraction = Fraction;
  return time;
}

// Today's local date as the converters read it, in the settings' short form.
std::string TodayText() {
  // localtime_r gives the local calendar date, the one the converters are expected to use for text
  // without a date; "%Y-%m-%d" needs 11 bytes with the terminator, so 16 is enough.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Month and day are zero-padded to two digits and the year to four, so the result compares
// directly with case dates such as "2024-01-02" or "1899-12-30".
std::string StampDate(const TSQLTimeStamp& S) {
  char text[24];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", S.Year, S.Month, S.Day);
  return text;
}

// Text sources live in a buffer of their own: a wide text outgrows the bench's.
struct TSourceText {
  // One pad byte at the front, then the text's code units.
  std::vector<uint8_t> Units;
  // Wide text widens each char by value into char16_t, which suits the ASCII cases here. Copying
  // at offset 1 puts the UTF-16 units at an odd address, so the converter is also run on text that
  // is not aligned. The vector must outlive the conversion, which is why each test declares the
  // TSourceText outside its lambdas.
  void Load(TConvertBench& B, const std::string& Text, bool Wide) {
    if (Wide) {
      const std::u16string wide(Text.begin(), Text.end());
      Units.assign(wide.size() * 2 + 1, 0);
      std::memcpy(Units.data() + 1, wide.data(), wide.size() * 2);  // at an odd address
    } else {
      Units.assign(Text.size() + 1, 0);
      std::memcpy(Units.data() + 1, Text.data(), Text.size());
    }
    B.Info.Source = Units.data() + 1;
    // The length counts characters in both modes: "12:34:56" gives 8 whether 8 or 16 bytes were
    // copied.
    B.Info.SourceLen = static_cast<int32_t>(Text.size());
  }
};

// Fractions are in millionths: ".5" stores 500000 and ".000007" stores 7. A date before the time
// is accepted and dropped. An hour of 25, a word, or a bad fraction is rejected and leaves an
// all-zero time. Empty text succeeds with zeros.
TEST(PythonTimeConverters, TextToPyTime) {
  const TFormatSettings settings = DefaultFormatSettings();
  const struct {
    const char* Text;
    TConvertStatus Status;
    TPyTime Time;  // stored when the text reads, or when the error is ignored
  } cases[] = {
      {"23:59:59", csSuccess, PyTime(23, 59, 59, 0)},
      {"  12:34:56\t", csSuccess, PyTime(12, 34, 56, 0)},
      {"2024-01-02 03:04:05", csSuccess, PyTime(3, 4, 5, 0)},
      {"2024-01-02 03:04:05.5", csSuccess, PyTime(3, 4, 5, 500000)},
      {"2024-01-02 03:04:05.000007", csSuccess, PyTime(3, 4, 5, 7)},
      {"25:00:00", csInvalidDateTimeValue, PyTime(0, 0, 0, 0)},
      {"noon", csInvalidDateTimeValue, PyTime(0, 0, 0, 0)},
      {"2024-01-02 03:04:05.x", csInvalidDateTimeValue, PyTime(0, 0, 0, 0)},
      {"", csSuccess, PyTime(0, 0, 0, 0)},  // today, and no time given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The buffer is created per case and kept alive across both runs of the helper, since Load
    // only points the bench at it.
    TSourceText source;
    // c.Status is passed twice, so both runs are held to the same status.
    ExpectWithBothFlags(
        C::StringToPyTime, 0, 0, c.Status, c.Status,
        [&](TConvertBench& B) {
          source.Load(B, c.Text, false);
          B.Info.FormatSettings = &settings;
        },
        [&](TConvertBench& B) {
          const TPyTime time = B.DestAs<TPyTime>();
          EXPECT_EQ(time.Hour, c.Time.Hour);
          EXPECT_EQ(time.Minute, c.Time.Minute);
          EXPECT_EQ(time.Second, c.Time.Second);
          EXPECT_EQ(time.Fraction, c.Time.Fraction);
          // The byte just past a TPyTime must still hold the bench's mark, which proves the
          // converter wrote no more than the value's size.
          EXPECT_EQ(B.Dest()[PyTimeSize], UnwrittenMark) << "wrote past the value";
        });
  }
}

// Text holding only a time takes today's date. Rejected text, including month 13, leaves the stamp
// dated 1899-12-30 at 0:00:00. ".25" stores 250000 millionths, as in the TPyTime case.
TEST(PythonTimeConverters, TextToPyTimeStamp) {
  const TFormatSettings settings = DefaultFormatSettings();
  // Read once before any run. The check below also reads the date again afterwards.
  const std::string today = TodayText();
  const struct {
    const char* Text;
    TConvertStatus Status;
    const char* Date;  // null: today's
    uint16_t Hour, Minute, Second;
    uint32_t Fraction;
  } cases[] = {
      {"2024-01-02 03:04:05", csSuccess, "2024-01-02", 3, 4, 5, 0},
      {"12:34:56", csSuccess, nullptr, 12, 34, 56, 0},
      {"2024-01-02 03:04:05.25", csSuccess, "2024-01-02", 3, 4, 5, 250000},
      {"25:00:00", csInvalidDateTimeValue, "1899-12-30", 0, 0, 0, 0},
      {"2024-13-01 00:00:00", csInvalidDateTimeValue, "1899-12-30", 0, 0, 0, 0},
  };
  // The narrow and wide text converters share the same cases and expectations.
  for (bool wide : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(wide ? "wide " : "") + c.Text);
      TSourceText source;
      ExpectWithBothFlags(
          wide ? C::WideStringToPyTimeStamp : C::StringToPyTimeStamp, 0, 0, c.Status, c.Status,
          [&](TConvertBench& B) {
            source.Load(B, c.Text, wide);
            B.Info.FormatSettings = &settings;
          },
          [&](TConvertBench& B) {
            const TSQLTimeStamp stamp = B.DestAs<TSQLTimeStamp>();
            // A run across midnight may have read yesterday's date.
            if (c.Date == nullptr) {
              // Either the date read before the runs or one read now is accepted, so a run that
              // crosses midnight still passes.
              EXPECT_TRUE(StampDate(stamp) == today || StampDate(stamp) == TodayText())
                  << StampDate(stamp);
            } else {
              EXPECT_EQ(StampDate(stamp), c.Date);
            }
            EXPECT_EQ(stamp.Hour, c.Hour);
            EXPECT_EQ(stamp.Minute, c.Minute);
            EXPECT_EQ(stamp.Second, c.Second);
            EXPECT_EQ(stamp.Fractions, c.Fraction);
            // Checks that nothing was written past the size of a TSQLTimeStamp.
            EXPECT_EQ(B.Dest()[SQLTimeStampSize], UnwrittenMark) << "wrote past the value";
          });
    }
  }
}

// Prints Value with Convert under both flags. The status is the same either
// way; a cut that is reported writes nothing, an impossible time the empty text.
template <typename T>
void ExpectPrinted(TConvertProcedure Convert, bool Wide, const T& Value, int32_t Scale,
                   int32_t DestLen, TConvertStatus Status, const std::string& Text) {
  // Each call gets a fresh bench, so the two passes cannot see each other's output.
  const TFormatSettings settings = DefaultFormatSettings();
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignoring errors" : "reporting errors");
    TConvertBench B;
    B.From(Value);
    B.Info.SourceScale = Scale;
    B.Info.DestLen = DestLen;
    B.Info.IgnoreConvertErrors = ignore;
    B.Info.FormatSettings = &settings;
    EXPECT_EQ(Convert(B.Info), Status);
    // Only an overflow that is reported leaves the destination untouched. When errors are ignored,
    // the text cut to DestLen is written instead, e.g. "07:0" for DestLen 4. An invalid time gives
    // "" under both flags.
    if (!ignore && Status == csValueOverflow) {
      EXPECT_TRUE(B.DestUntouched());
    } else if (Wide) {
      EXPECT_EQ(B.DestWideText(), std::u16string(Text.begin(), Text.end()));
    } else {
      EXPECT_EQ(B.DestText(), Text);
    }
  }
}

// Scale is the number of fraction digits. A fraction of 5 millionths prints ".000" at scale 3 and
// ".000005" at scale 6. 123456 at scale 2 prints ".12". Hour 24 and minute 60 are rejected.
TEST(PythonTimeConverters, PyTimeToText) {
  const struct {
    TPyTime Time;
    int32_t Scale;
    int32_t DestLen;
    TConvertStatus Status;
    const char* Text;
  } cases[] = {
      {PyTime(7, 8, 9, 5), 0, 20, csSuccess, "07:08:09"},
      {PyTime(7, 8, 9, 5), 3, 20, csSuccess, "07:08:09.000"},
      {PyTime(7, 8, 9, 5), 6, 20, csSuccess, "07:08:09.000005"},
      {PyTime(23, 59, 59, 123456), 2, 20, csSuccess, "23:59:59.12"},
      {PyTime(0, 0, 0, 0), 0, 20, csSuccess, "00:00:00"},
      {PyTime(24, 0, 0, 0), 0, 20, csInvalidDateTimeValue, ""},
      {PyTime(1, 60, 0, 0), 0, 20, csInvalidDateTimeValue, ""},
      {PyTime(7, 8, 9, 0), 0, 4, csValueOverflow, "07:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " scale " + std::to_string(c.Scale));
    ExpectPrinted(C::PyTimeToString, false, c.Time, c.Scale, c.DestLen, c.Status, c.Text);
  }
}

// Only the time of day is printed. The stamp's date never appears in the text.
TEST(PythonTimeConverters, PyTimeStampToText) {
  const struct {
    TSQLTimeStamp Stamp;
    int32_t Scale;
    int32_t DestLen;
    TConvertStatus Status;
    const char* Text;
  } cases[] = {
      {{2024, 5, 6, 7, 8, 9, 0}, 0, 30, csSuccess, "07:08:09"},
      {{2024, 5, 6, 0, 0, 0, 0}, 0, 30, csSuccess, "00:00:00"},
      {{2024, 5, 6, 7, 8, 9, 5}, 3, 30, csSuccess, "07:08:09.000"},
      {{2024, 5, 6, 7, 8, 9, 5}, 6, 30, csSuccess, "07:08:09.000005"},
      {{2024, 5, 6, 7, 8, 9, 0}, 0, 4, csValueOverflow, "07:0"},
  };
  for (bool wide : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(wide ? "wide " : "") + c.Text + " scale " +
                   std::to_string(c.Scale));
      ExpectPrinted(wide ? C::PyTimeStampToWideString : C::PyTimeStampToString, wide, c.Stamp,
                    c.Scale, c.DestLen, c.Status, c.Text);
    }
  }
}

// Parses back the text PyTimeToString printed, so the two converters must agree on the format
// under the same settings.
TEST(PythonTimeConverters, TextRoundTrip) {
  const TFormatSettings settings = DefaultFormatSettings();
  TConvertBench out;
  out.From(PyTime(21, 0, 7, 0));
  out.Info.DestLen = 20;
  out.Info.FormatSettings = &settings;
  ASSERT_EQ(C::PyTimeToString(out.Info), csSuccess);
  TConvertBench in;
  TSourceText source;
  source.Load(in, out.DestText(), false);
  in.Info.FormatSettings = &settings;
  ASSERT_EQ(C::StringToPyTime(in.Info), csSuccess);
  EXPECT_EQ(in.DestAs<TPyTime>().Hour, 21);
  EXPECT_EQ(in.DestAs<TPyTime>().Second, 7);
}

// The stamp as it was made with two conversions: the value refused or split
// once, then the date decoded from the whole days split again.
TSQLTimeStamp TwoConversionStamp(TDateTime Value) {
  // Only its exceptions matter; the result is discarded, so a value it refuses raises here just as
  // it does through DateTimeToPyStamp.
  DateTimeToTimeStamp(Value);
  // trunc goes toward zero and the fraction is taken with fabs. So -1.25 gives day -1 and 0.25 of
  // a day: 0.25 × 864000000 = 216000000 units, which is hour 6. That is the "1899-12-29 6:0:0.0"
  // checked below.
  const double days = std::trunc(Value);
  // A unit is a tenth of a millisecond: 86400 s × 10000 = 864000000 per day.
  int64_t units = static_cast<int64_t>(std::nearbyint(std::fabs(Value - days) * 864000000.0));
  // Keeps a fraction that rounds up to a whole day on the same day. For 2.9999999999, 863999999.91
  // rounds to 864000000 and is clamped to 863999999. That gives 23:59:59 with 9999 × 100 = 999900
  // millionths, dated 1900-1-1 from day 2.
  if (units >= 864000000) units = 864000000 - 1;
  TSQLTimeStamp stamp{};
  // The expected strings show that a day number before 0001-01-01, such as -693594, decodes to
  // 0-0-0.
  DecodeDate(days, stamp.Year, stamp.Month, stamp.Day);
  stamp.Hour = static_cast<uint16_t>(units / 36000000);
  stamp.Minute = static_cast<uint16_t>(units / 600000 % 60);
  stamp.Second = static_cast<uint16_t>(units / 10000 % 60);
  // The last four digits of units count tenths of a millisecond; multiplying by 100 turns them
  // into millionths of a second.
  stamp.Fractions = static_cast<uint32_t>(units % 10000 * 100);
  return stamp;
}

// The fields are unpadded, so outcomes read like "0-0-0 0:0:0.0". The buffer holds the widest
// values these formats can print.
std::string StampParts(const TSQLTimeStamp& S) {
  char text[64];
  std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u.%u", S.Year, S.Month, S.Day, S.Hour,
                S.Minute, S.Second, S.Fractions);
  return text;
}

// What DateTimeToPyStamp gives or raises, as text.
template <class F>
std::string StampOutcome(F Stamp, TDateTime Value) {
  // Only EConvertError turns into text. Any other exception escapes and fails the test.
  try {
    return StampParts(Stamp(Value));
  } catch (const EConvertError& e) {
    return "EConvertError: " + e.Message;
  }
}

// Every case must give the same stamp, or the same conversion error, both ways. The four checks
// after the loop pin the actual outcome for a few of them.
TEST(PythonTimeConverters, DateTimeToPyStampMatchesTwoConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  const TDateTime cases[] = {
      0.0, -0.0, 0.5, -0.5, -1.25, 45000.5, 45000.123456789,
      2.9999999999,      // a time of day that rounds to the next day's midnight
      -2.9999999999, -0.9999999999, 2.99999999, -693593.0, -693593.5,  // 0001-01-01
      -693594.0, -693594.75, -693595.5,  // before 0001-01-01: no calendar date
      2958465.0, 2958465.9999999999, 2958466.0, 2958466.5,  // 9999-12-31 and after
      1e9, -1e9, 2146790052.0, 2146790052.5, -2146790052.5,
      2146790052.9999999, 2146790053.0, -2146790053.0,  // the edge of the day numbers
      1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()};
  for (const TDateTime value : cases) {
    char trace[40];
    // %.17g prints enough digits to tell neighbouring doubles apart, e.g. 2146790052.9999999 from
    // 2146790053.
    std::snprintf(trace, sizeof trace, "%.17g", value);
    SCOPED_TRACE(trace);
    EXPECT_EQ(StampOutcome(DateTimeToPyStamp, value), StampOutcome(TwoConversionStamp, value));
  }
  EXPECT_EQ(StampOutcome(DateTimeToPyStamp, -1.25), "1899-12-29 6:0:0.0");
  EXPECT_EQ(StampOutcome(DateTimeToPyStamp, 2.9999999999), "1900-1-1 23:59:59.999900");
  EXPECT_EQ(StampOutcome(DateTimeToPyStamp, -693594.0), "0-0-0 0:0:0.0");
  EXPECT_EQ(StampOutcome(DateTimeToPyStamp, inf), "EConvertError: Date-time value is out of range");
}

// Each text pair is registered in both directions, with the Get and Put procedures swapped. None
// has a length or scale calculator. dtPyTime has no wide-string converter in either direction.
TEST(PythonTimeConverters, Registration) {
  TConverterManager manager;
  TPythonConverterManager::RegisterConverters(manager);
  const struct {
    uint16_t Source, Dest;
    TConvertProcedure Get, Put;
  } pairs[] = {
      {dtPyTime, dtString, C::PyTimeToString, C::StringToPyTime},
      {dtString, dtPyTime, C::StringToPyTime, C::PyTimeToString},
      {dtPyTimeStamp, dtString, C::PyTimeStampToString, C::StringToPyTimeStamp},
      {dtString, dtPyTimeStamp, C::StringToPyTimeStamp, C::PyTimeStampToString},
      {dtPyTimeStamp, dtWideString, C::PyTimeStampToWideString, C::WideStringToPyTimeStamp},
      {dtWideString, dtPyTimeStamp, C::WideStringToPyTimeStamp, C::PyTimeStampToWideString},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::to_string(p.Source) + " to " + std::to_string(p.Dest));
    const TOnDemandConverter* converter = manager.GetOnDemandConverter(p.Source, p.Dest);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->GetDataConverter, p.Get);
    EXPECT_EQ(converter->PutDataConverter, p.Put);
    EXPECT_EQ(converter->CalcLength, nullptr);
    EXPECT_EQ(converter->CalcScale, nullptr);
  }
  EXPECT_EQ(manager.GetOnDemandConverter(dtPyTime, dtWideString), nullptr);
  EXPECT_EQ(manager.GetOnDemandConverter(dtWideString, dtPyTime), nullptr);
}

}  // namespace
