// Date-time values (days since 1899-12-30 as a double, the time of day as the
// fraction), their split into a day number and milliseconds, calendar encoding
// and decoding, and reading and printing them as text under format settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/FormatSettings.h"

// Whole days since 1899-12-30; the time of day is the absolute value of the
// fraction, so -1.25 is 1899-12-29 06:00.
using TDateTime = double;

// A date-time split into milliseconds of the day and a day number counted
// from 0001-01-01 as day 1.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

inline constexpr int32_t DateDelta = 693594;  // day number of 1899-12-30
inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr int32_t SecsPerDay = 86400;

// The two texts of impossible dates and times, raised as EConvertError:
// "<y>-<m>-<d> is not a valid date specification" and
// "<h>:<n>:<s>.<ms> is not a valid time specification".
[[noreturn]] void RaiseInvalidDate(int64_t year, int64_t month, int64_t day);
[[noreturn]] void RaiseInvalidTime(int64_t hour, int64_t minute, int64_t second, int64_t msec);

bool IsLeapYear(int year);
// Days of the month in that year; 0 for a month outside 1 to 12.
int DaysInAMonth(int year, int month);

// The date of year 1 to 9999, month 1 to 12 and a day that the month has, at
// midnight.
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date);
// As TryEncodeDate; raises EConvertError "<y>-<m>-<d> is not a valid date specification".
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
// The fraction of a day for hour 0-23, minute 0-59, second 0-59 and
// millisecond 0-999.
bool TryEncodeTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec,
                        TDateTime& time);
// As TryEncodeTimeOfDay; raises EConvertError
// "<h>:<n>:<s>.<ms> is not a valid time specification".
TDateTime EncodeTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec);
// date + time for a date from 1899-12-30 on, date - time before it.
TDateTime CombineDateTime(TDateTime date, TDateTime time);

// Milliseconds := value x 86400000 rounded half away from zero; Date :=
// milliseconds div 86400000 + 693594; Time := the remainder without its sign.
// A value that is not finite or whose day number leaves the 32-bit range
// raises EConvertError.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// The day number of the value's whole days, its fraction dropped (so -1.25,
// 1899-12-29 06:00, is day 693593); raises as DateTimeToTimeStamp does for a
// value it refuses. Unlike DateTimeToTimeStamp's Date, a time of day that
// rounds up to the next millisecond's midnight stays on its own day.
int32_t DateTimeDayNumber(TDateTime value);
// Calendar parts of a day number; false, and all three 0, outside
// 0001-01-01 to 9999-12-31.
bool DecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day);
// Date x 86400000 + Time.
double TimeStampToMSecs(const TTimeStamp& ts);

// Calendar parts of the date; all three are 0 when the date lies outside
// 0001-01-01 to 9999-12-31.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// Readers. A date is two or three numbers joined by the date separator, in
// the order of the short date format (a first number of three or more digits
// is always the year; with two numbers the year is the current one; a year of
// one or two digits is placed by TwoDigitYearCenturyWindow). A time is hour,
// optional minutes and seconds joined by the time separator, optional
// fraction digits after the decimal separator, and an optional AM/PM marker
// before or after it. A date-time text without the time separator is a date;
// one whose time separator has no blank before it is a time; otherwise the
// text before the first such blank is the date and the rest the time.
// Leading and trailing blanks are ignored; anything else left over fails.
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& settings = DefaultFormatSettings());
// The raising forms: EConvertError "'<text>' is not a valid date", "... time",
// "... date and time".
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view text,
                        const TFormatSettings& settings = DefaultFormatSettings());

// Prints value with a format of these tokens (letters in either case):
//   y, yy: two-digit year; yyy and more: four digits.  m, mm: month (minutes
//   right after an h token); mmm, mmmm: short and long month name.  d, dd:
//   day; ddd, dddd: short and long day name; ddddd, dddddd: the short and
//   long date format.  h, hh, n, nn, s, ss: hour, minute, second (12-hour
//   hours when an AM/PM form follows).  z, zzz: milliseconds.  t, tt: the
//   short and long time format.  c: the short date format, then a blank and
//   the long time format unless the time is midnight.  am/pm, a/p: the marker
//   in the case written; ampm: the settings' AM or PM text.  / and : the date
//   and time separators.  '...' and "...": literal text.
// An empty format is "c". Formats nest one level (ddddd, t, c expand theirs).
// Whether the hour written at from (just after its letters) is on a 12-hour
// clock: an AM/PM, A/P or AMPM form follows, outside quotes, before the next
// hour letter.
bool FormatHourIs12Hour(std::string_view format, size_t from);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = DefaultFormatSettings());

// What the date-time printer reads: the calendar and clock fields, a
// fraction of the second, and the day of the week (1 is Sunday), asked for
// only when a day name is printed (it may raise for an impossible date).
struct TDateTimeFields {
  int64_t Year, Month, Day, Hour, Minute, Second;
  int64_t Fraction;
  std::function<int()> DayOfWeek;
};
// How z tokens print the fraction: as milliseconds with up to 3 digits
// (FormatDateTime), or as its leading digits, up to 7 (the SQL time stamps).
enum class TFractionStyle { Milliseconds, LeadingDigits };
// The printer behind FormatDateTime, with the same tokens, over given fields.
std::string FormatDateTimeFields(std::string_view format, const TDateTimeFields& fields,
                                 TFractionStyle style,
                                 const TFormatSettings& settings = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
