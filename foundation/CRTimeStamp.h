// SQL time stamps with and without a zone offset: the two records, their
// conversions to and from date-times and text, validation, ordering and the
// time-stamp formatter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/DateTime.h"
#include "runtime/FormatSettings.h"

// Fractions counts milliseconds in every routine of this file (the parsers
// scale the digits they find to the digit count asked for, always 3 here).
struct TSQLTimeStamp {
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;
};

// The local-time fields are the wall-clock time in the zone. The zone is
// TimeZoneHour hours and TimeZoneMinute minutes, both with the sign of
// TimeZoneHour; a zero hour counts as negative (its minutes lie west of UTC).
struct TSQLTimeStampOffset {
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;
  int16_t TimeZoneHour;
  int16_t TimeZoneMinute;  // a magnitude, 0 to 59
};

static_assert(sizeof(TSQLTimeStamp) == 16, "record layout");
static_assert(sizeof(TSQLTimeStampOffset) == 20, "record layout");

// All fields zero: the null value of each form.
inline constexpr TSQLTimeStamp NullSQLTimeStamp{};
inline constexpr TSQLTimeStampOffset NullSQLTimeStampOffset{};

// ---- Date-times ----

// The calendar and clock parts of value, its milliseconds into Fractions.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
// 0 for the null value; an impossible date or time (Fractions of 1000 or
// more included) raises the run time's EConvertError.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
// The local-time fields only; the zone is not applied.
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& ts);
// value as local time, with the zone of this machine now.
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value);
// The same instant in UTC. Raises EConvertError for an impossible date when
// the zone is not zero.
TSQLTimeStamp SQLTimeStampOffsetToUtc(const TSQLTimeStampOffset& ts);

// ---- Tests and ordering ----

bool IsSQLTimeStampNull(const TSQLTimeStamp& ts) noexcept;
bool IsSQLTimeStampOffsetNull(const TSQLTimeStampOffset& ts) noexcept;

// Field by field, Year first: -1, 0 or 1.
int CompareSQLTimeStamps(const TSQLTimeStamp& a, const TSQLTimeStamp& b) noexcept;
// Through UTC, so one instant in two zones compares equal: the difference of
// the first field that differs (negative, zero, positive).
int CompareSQLTimeStampOffsets(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b);

// For parsed values: month, day of that month, hour, minute, second in range
// (Fractions is not tested); the offset form also wants a zone from -12 to
// +14:00.
bool IsValidSQLTimeStamp(const TSQLTimeStamp& ts) noexcept;
bool IsValidSQLTimeStampOffset(const TSQLTimeStampOffset& ts) noexcept;
// For values being boxed: an all-zero value passes; a date part, when given,
// must be whole and possible; a time part in range; the offset form allows
// zones from -14 to +14:00. Raise EConvertError.
void CheckSQLTimeStamp(const TSQLTimeStamp& ts);
void CheckSQLTimeStampOffset(const TSQLTimeStampOffset& ts);

// ---- Text ----

inline constexpr const char* SCouldNotParseTimeStampOffset =
    "Could not parse SQL TimeStamp Offset string";
inline constexpr const char* SInvalidSQLTimeStamp = "Invalid SQL date/time values";

// The digits after the seconds of a date-time text, scaled to fractionDigits
// digits ("5" gives 500 for 3; a longer run is kept whole); 0 when the text
// is not a date-time or has no such digits. Only the time separator comes
// from settings: the text is read with the process-wide settings. A run too
// long for a 32-bit integer raises EConvertError.
uint32_t ParseTimeFractions(std::string_view text, const TFormatSettings& settings,
                            int fractionDigits);

// A date-time text read with the process-wide settings. An empty text gives
// False and leaves ts as it was; any other failure gives False and the null
// value.
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& ts, int fractionDigits);
// The same with the given settings; an empty text also gives the null value.
bool TryStrToSQLTimeStampFmt(std::string_view text, TSQLTimeStamp& ts,
                             const TFormatSettings& settings, int fractionDigits);
// A date-time, then after a blank an optional zone: an optional sign and a
// time ("2024-03-05 10:00:00 -03:30"). Without a zone part the zone is zero.
// An empty text gives False and leaves ts as it was; any other failure False
// and the null value. A zone part that is not a time raises EConvertError.
bool TryStrToSQLTimeStampOffset(std::string_view text, TSQLTimeStampOffset& ts,
                                int fractionDigits);
// Raises EConvertError "Could not parse SQL TimeStamp Offset string" where
// the Try form gives False.
TSQLTimeStampOffset StrToSQLTimeStampOffset(std::string_view text, int fractionDigits);

// Prints ts by format (an empty one is "c"). Letters in either case:
//   y, yy: two-digit year; yyy and more: at least four digits.  m, mm: month
//   (minutes right after an h token); mmm, mmmm: short and long month name.
//   d, dd: day; ddd, dddd: short and long day name; ddddd, dddddd: the short
//   and long date format.  h, hh, n, nn, s, ss: hour, minute, second (the
//   hour on a 12-hour clock when an AM/PM form follows).  z to zzzzzzz: the
//   leading digits of Fractions printed with that many digits.  t, tt: short
//   and long time format.  c: short date format, then a blank and the long
//   time format unless every time field is zero.  am/pm, a/p, ampm: the
//   marker; aaa, aaaa: short and long day name.  / and : the separators.
//   '...' and "...": literal text.
// Nested formats expand one level deep. A day name of an impossible date
// raises EConvertError.
std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& ts,
                              const TFormatSettings& settings);
