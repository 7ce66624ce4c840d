// SQL time stamps: conversions, validation, ordering, the text readers and the
// time-stamp printer (the date-time printer's variation).
#include "foundation/CRTimeStamp.h"

#include <cstdlib>

#include "foundation/CRFunctions.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

namespace {

constexpr int kMinutesPerDay = 1440;

// The seven fields both forms share, from either form into either.
template <typename From, typename To>
void CopyLocalFields(const From& from, To& to) {
  to.Year = from.Year;
  to.Month = from.Month;
  to.Day = from.Day;
  to.Hour = from.Hour;
  to.Minute = from.Minute;
  to.Second = from.Second;
  to.Fractions = from.Fractions;
}

template <typename TS>
TDateTime LocalFieldsToDateTime(const TS& ts) {
  const TDateTime date = EncodeDate(ts.Year, ts.Month, ts.Day);
  // Fractions is wider than the encoder's millisecond argument: refuse it
  // here rather than let a narrowed value pass.
  if (ts.Fractions > 999) RaiseInvalidTime(ts.Hour, ts.Minute, ts.Second, ts.Fractions);
  const TDateTime time =
      EncodeTimeOfDay(ts.Hour, ts.Minute, ts.Second, static_cast<uint16_t>(ts.Fractions));
  return CombineDateTime(date, time);
}

template <typename TS>
bool LocalFieldsValid(const TS& ts) {
  return ts.Month <= 12 && ts.Day <= DaysInAMonth(ts.Year, ts.Month) && ts.Hour <= 23 &&
         ts.Minute <= 59 && ts.Second <= 59;
}

// The date part of a value being boxed: absent, or whole and possible.
template <typename TS>
bool CheckedDatePartValid(const TS& ts) {
  if (ts.Year + ts.Month + ts.Day == 0) return true;
  return ts.Year != 0 && ts.Month != 0 && ts.Day != 0 && ts.Month <= 12 &&
         ts.Day <= DaysInAMonth(ts.Year, ts.Month);
}

template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---- Date-times ----

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  TSQLTimeStamp ts = NullSQLTimeStamp;
  uint16_t msec;
  DecodeDate(value, ts.Year, ts.Month, ts.Day);
  DecodeTime(value, ts.Hour, ts.Minute, ts.Second, msec);
  ts.Fractions = msec;
  return ts;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  if (IsSQLTimeStampNull(ts)) return 0;
  return LocalFieldsToDateTime(ts);
}

TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& ts) {
  TSQLTimeStamp local;
  CopyLocalFields(ts, local);
  return SQLTimeStampToDateTime(local);
}

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value) {
  const TSQLTimeStamp local = DateTimeToSQLTimeStamp(value);
  TSQLTimeStampOffset ts = NullSQLTimeStampOffset;
  CopyLocalFields(local, ts);
  const int32_t minutes = GetUtcOffsetMinutes();
  ts.TimeZoneHour = static_cast<int16_t>(minutes / 60);
  ts.TimeZoneMinute = static_cast<int16_t>(std::abs(minutes) % 60);
  return ts;
}

TSQLTimeStamp SQLTimeStampOffsetToUtc(const TSQLTimeStampOffset& ts) {
  TSQLTimeStamp utc;
  CopyLocalFields(ts, utc);
  if (ts.TimeZoneHour == 0 && ts.TimeZoneMinute == 0) return utc;

  TDateTime date = EncodeDate(ts.Year, ts.Month, ts.Day);
  int32_t m = ts.Hour * 60 + ts.Minute;
  // A zero hour counts as west of UTC, so its minutes are added.
  if (ts.TimeZoneHour > 0) m = m - ts.TimeZoneHour * 60 - ts.TimeZoneMinute;
  else m = m - ts.TimeZoneHour * 60 + ts.TimeZoneMinute;
  if (m < 0) {
    date -= 1;
    m += kMinutesPerDay;
  } else if (m >= kMinutesPerDay) {
    date += 1;
    m -= kMinutesPerDay;
  }
  DecodeDate(date, utc.Year, utc.Month, utc.Day);
  utc.Hour = static_cast<uint16_t>(m / 60);
  utc.Minute = static_cast<uint16_t>(m % 60);
  return utc;
}

// ---- Tests and ordering ----

bool IsSQLTimeStampNull(const TSQLTimeStamp& ts) noexcept {
  return ts.Year == 0 && ts.Month == 0 && ts.Day == 0 && ts.Hour == 0 && ts.Minute == 0 &&
         ts.Second == 0 && ts.Fractions == 0;
}

bool IsSQLTimeStampOffsetNull(const TSQLTimeStampOffset& ts) noexcept {
  return ts.Year == 0 && ts.Month == 0 && ts.Day == 0 && ts.Hour == 0 && ts.Minute == 0 &&
         ts.Second == 0 && ts.Fractions == 0 && ts.TimeZoneHour == 0 && ts.TimeZoneMinute == 0;
}

int CompareSQLTimeStamps(const TSQLTimeStamp& a, const TSQLTimeStamp& b) noexcept {
  if (a.Year != b.Year) return Sign(a.Year, b.Year);
  if (a.Month != b.Month) return Sign(a.Month, b.Month);
  if (a.Day != b.Day) return Sign(a.Day, b.Day);
  if (a.Hour != b.Hour) return Sign(a.Hour, b.Hour);
  if (a.Minute != b.Minute) return Sign(a.Minute, b.Minute);
  if (a.Second != b.Second) return Sign(a.Second, b.Second);
  return Sign(a.Fractions, b.Fractions);
}

namespace {

// A value's instant in UTC as a day and the time within it. The day is kept
// as calendar fields that may step one day past year 9999 or before year 1,
// which no date-time can hold, so that the order stays total at the ends of
// the range.
struct TUtcInstant {
  int32_t Year, Month, Day, Minute, Second;
  uint32_t Fractions;
};

TUtcInstant UtcInstant(const TSQLTimeStampOffset& ts) {
  TUtcInstant u{ts.Year, ts.Month, ts.Day, ts.Hour * 60 + ts.Minute, ts.Second, ts.Fractions};
  if (ts.TimeZoneHour == 0 && ts.TimeZoneMinute == 0) return u;
  EncodeDate(ts.Year, ts.Month, ts.Day);  // raises for an impossible date
  // A zero hour counts as west of UTC, so its minutes are added.
  if (ts.TimeZoneHour > 0) u.Minute -= ts.TimeZoneHour * 60 + ts.TimeZoneMinute;
  else u.Minute -= ts.TimeZoneHour * 60 - ts.TimeZoneMinute;
  if (u.Minute < 0) {
    u.Minute += kMinutesPerDay;
    if (--u.Day < 1) {
      if (--u.Month < 1) {
        u.Month = 12;
        --u.Year;
      }
      u.Day = DaysInAMonth(u.Year, u.Month);
    }
  } else if (u.Minute >= kMinutesPerDay) {
    u.Minute -= kMinutesPerDay;
    if (++u.Day > DaysInAMonth(u.Year, u.Month)) {
      u.Day = 1;
      if (++u.Month > 12) {
        u.Month = 1;
        ++u.Year;
      }
    }
  }
  return u;
}

}  // namespace

int CompareSQLTimeStampOffsets(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  const TUtcInstant x = UtcInstant(a);
  const TUtcInstant y = UtcInstant(b);
  if (x.Year != y.Year) return x.Year - y.Year;
  if (x.Month != y.Month) return x.Month - y.Month;
  if (x.Day != y.Day) return x.Day - y.Day;
  if (x.Minute != y.Minute) return x.Minute - y.Minute;
  if (x.Second != y.Second) return x.Second - y.Second;
  return Sign(x.Fractions, y.Fractions);
}

bool IsValidSQLTimeStamp(const TSQLTimeStamp& ts) noexcept { return LocalFieldsValid(ts); }

bool IsValidSQLTimeStampOffset(const TSQLTimeStampOffset& ts) noexcept {
  return LocalFieldsValid(ts) && ts.TimeZoneHour >= -12 && ts.TimeZoneHour <= 14 &&
         ts.TimeZoneMinute <= 59 && (ts.TimeZoneHour != 14 || ts.TimeZoneMinute <= 0);
}

void CheckSQLTimeStamp(const TSQLTimeStamp& ts) {
  if (ts.Year + ts.Month + ts.Day + ts.Hour + ts.Minute + ts.Second == 0) return;
  if (!CheckedDatePartValid(ts))
    RaiseInvalidDate(ts.Year, ts.Month, ts.Day);
  if (ts.Hour + ts.Minute + ts.Second != 0 && (ts.Hour > 23 || ts.Second > 59 || ts.Minute > 59))
    throw EConvertError(SInvalidSQLTimeStamp);
}

void CheckSQLTimeStampOffset(const TSQLTimeStampOffset& ts) {
  const int zoneHour = std::abs(ts.TimeZoneHour);
  const int timeSum = ts.Hour + ts.Minute + ts.Second + zoneHour + ts.TimeZoneMinute;
  if (ts.Year + ts.Month + ts.Day + timeSum == 0) return;
  if (!CheckedDatePartValid(ts)) throw EConvertError(SInvalidSQLTimeStamp);
  if (timeSum != 0 &&
      (ts.Hour > 23 || ts.Second > 59 || ts.Minute > 59 || zoneHour > 14 ||
       (zoneHour == 14 && ts.TimeZoneMinute > 0) || ts.TimeZoneMinute > 59))
    throw EConvertError(SInvalidSQLTimeStamp);
}

// ---- Text ----

uint32_t ParseTimeFractions(std::string_view text, const TFormatSettings& settings,
                            int fractionDigits) {
  TDateTime value;
  if (!TryStrToDateTime(text, value, DefaultFormatSettings())) return 0;
  uint16_t h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  const std::string sep(1, settings.TimeSeparator);

  // Find the hour as written (or on a 12-hour clock), then the minutes, then
  // the seconds, each after the separator the previous one ended at.
  std::string pattern = std::to_string(h) + sep;
  size_t pos = text.find(pattern);
  if (pos == std::string_view::npos && h > 12) {
    pattern = std::to_string(h - 12) + sep;
    pos = text.find(pattern);
  }
  if (pos == std::string_view::npos) return 0;
  std::string_view rest = text.substr(pos + pattern.size() - 1);

  pattern = std::to_string(n) + sep;
  pos = rest.find(pattern);
  if (pos == std::string_view::npos) return 0;
  rest = rest.substr(pos + pattern.size() - 1);

  pattern = sep + std::to_string(s);
  pos = rest.find(pattern);
  if (pos == std::string_view::npos) {
    if (s < 10) {
      pattern = sep + "0" + std::to_string(s);
      pos = rest.find(pattern);
    }
  } else if (pos == 0 && s == 0 && rest.substr(0, 3) == sep + "00") {
    pattern = sep + "00";  // ":0" also matches the start of ":00"
  }
  if (pos == std::string_view::npos) return 0;

  // Past the seconds and the decimal mark, whatever character that is.
  size_t start = pos + pattern.size() + 1;
  if (start > rest.size()) return 0;
  size_t end = start;
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
  if (end == start) return 0;
  std::string digits(rest.substr(start, end - start));
  while (static_cast<int>(digits.size()) < fractionDigits) digits += '0';
  return static_cast<uint32_t>(StrToInt(digits));
}

bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& ts, int fractionDigits) {
  if (text.empty()) return false;
  return TryStrToSQLTimeStampFmt(text, ts, DefaultFormatSettings(), fractionDigits);
}

bool TryStrToSQLTimeStampFmt(std::string_view text, TSQLTimeStamp& ts,
                             const TFormatSettings& settings, int fractionDigits) {
  TDateTime value;
  bool ok = TryStrToDateTime(text, value, settings);
  if (ok) {
    ts = DateTimeToSQLTimeStamp(value);
    if (ts.Fractions == 0) ts.Fractions = ParseTimeFractions(text, settings, fractionDigits);
    ok = IsValidSQLTimeStamp(ts);
  }
  if (!ok) ts = NullSQLTimeStamp;
  return ok;
}

bool TryStrToSQLTimeStampOffset(std::string_view text, TSQLTimeStampOffset& ts,
                                int fractionDigits) {
  if (text.empty()) return false;
  const TFormatSettings& settings = DefaultFormatSettings();
  const size_t last = text.size() - 1;

  // The zone follows the first blank after the first time separator.
  size_t p = settings.TimeSeparator != 0 ? text.find(settings.TimeSeparator)
                                         : std::string_view::npos;
  if (p != std::string_view::npos)
    while (p < last && text[p] != ' ') ++p;

  TDateTime value;
  bool ok;
  int zoneHour = 0, zoneMinute = 0;
  if (p != std::string_view::npos && p < last) {
    ok = TryStrToDateTime(text.substr(0, p), value, settings);
    while (p < last && text[p] == ' ') ++p;
    // Only an explicit sign is consumed: an unsigned zone keeps its first digit.
    const bool negative = text[p] == '-';
    if (text[p] == '+' || text[p] == '-') ++p;
    const TDateTime zone = StrToTime(text.substr(p), settings);
    uint16_t h, n, s, ms;
    DecodeTime(zone, h, n, s, ms);
    zoneHour = negative ? -h : h;
    zoneMinute = n;
  } else {
    ok = TryStrToDateTime(text, value, settings);
  }

  if (ok) {
    ts = DateTimeToSQLTimeStampOffset(value);
    if (ts.Fractions == 0) ts.Fractions = ParseTimeFractions(text, settings, fractionDigits);
    ts.TimeZoneHour = static_cast<int16_t>(zoneHour);
    ts.TimeZoneMinute = static_cast<int16_t>(zoneMinute);
    ok = IsValidSQLTimeStampOffset(ts);
  }
  if (!ok) ts = NullSQLTimeStampOffset;
  return ok;
}

TSQLTimeStampOffset StrToSQLTimeStampOffset(std::string_view text, int fractionDigits) {
  TSQLTimeStampOffset ts = NullSQLTimeStampOffset;
  if (!TryStrToSQLTimeStampOffset(text, ts, fractionDigits))
    throw EConvertError(SCouldNotParseTimeStampOffset);
  return ts;
}

std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& ts,
                              const TFormatSettings& settings) {
  // A day name of an impossible date raises, as the date cannot be encoded.
  auto dayOfWeek = [&ts] { return DayOfWeek(EncodeDate(ts.Year, ts.Month, ts.Day)); };
  const TDateTimeFields fields{ts.Year,   ts.Month,  ts.Day,       ts.Hour,
                               ts.Minute, ts.Second, ts.Fractions, dayOfWeek};
  return FormatDateTimeFields(format.empty() ? std::string_view("C") : format, fields,
                              TFractionStyle::LeadingDigits, settings);
}
