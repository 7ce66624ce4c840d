// SQL time stamps: conversions, validation, ordering, the text readers and the
// time-stamp formatter.
#include "foundation/CRTimeStamp.h"

#include <cstdlib>
#include <cstring>
#include <optional>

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
  if (ts.Fractions > 999)
    throw EConvertError(Format("%d:%d:%d.%d is not a valid time specification",
                               {ts.Hour, ts.Minute, ts.Second, ts.Fractions}));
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

// ---- formatter ----

// The output of one SQLTimeStampToStr call: a fixed buffer that spills into
// the overflow string only when a piece no longer fits.
class TimeStampFormatter {
public:
  TimeStampFormatter(const TSQLTimeStamp& ts, const TFormatSettings& settings)
      : ts_(ts), settings_(settings) {}

  std::string Run(std::string_view format) {
    Expand(format);
    std::string result = std::move(overflow_);
    result.append(buffer_, count_);
    return result;
  }

private:
  void Append(std::string_view piece) {
    if (count_ + piece.size() > sizeof(buffer_)) {
      overflow_.append(buffer_, count_);
      overflow_.append(piece);
      count_ = 0;
    } else {
      std::memcpy(buffer_ + count_, piece.data(), piece.size());
      count_ += piece.size();
    }
  }
  void AppendChar(char c) { Append(std::string_view(&c, 1)); }
  void AppendNumber(uint32_t value, int digits) { Append(Format("%.*d", {digits, value})); }

  // One format level; the given format and one nested level are expanded.
  void Expand(std::string_view fmt) {
    if (fmt.empty() || depth_ >= 2) return;
    ++depth_;
    ExpandLevel(fmt);
    --depth_;
  }

  void ExpandLevel(std::string_view fmt) {
    char lastToken = ' ';
    bool use12Hour = false;
    std::optional<TDateTime> date;  // computed on first need
    auto dayOfWeek = [&]() {
      if (!date) date = EncodeDate(ts_.Year, ts_.Month, ts_.Day);
      return DayOfWeek(*date);
    };

    size_t i = 0;
    const size_t n = fmt.size();
    while (i < n) {
      const char starter = fmt[i++];
      char token = UpperAscii(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Repeats of the character exactly as written: "Dd" is two tokens.
      auto count = [&]() {
        int c = 1;
        while (i < n && fmt[i] == starter) {
          ++i;
          ++c;
        }
        return c;
      };
      switch (token) {
        case '\'':
        case '"': {
          const size_t start = i;
          while (i < n && fmt[i] != starter) ++i;
          Append(fmt.substr(start, i - start));
          if (i < n) ++i;
          break;
        }
        case '/':
          if (settings_.DateSeparator != 0) AppendChar(settings_.DateSeparator);
          break;
        case ':':
          if (settings_.TimeSeparator != 0) AppendChar(settings_.TimeSeparator);
          break;
        case 'Y':
          if (count() <= 2) AppendNumber(ts_.Year % 100, 2);
          else AppendNumber(ts_.Year, 4);
          break;
        case 'M': {
          const int c = count();
          if (c <= 2) AppendNumber(ts_.Month, c);
          else if (ts_.Month >= 1 && ts_.Month <= 12)  // nothing for an impossible month
            Append(c == 3 ? settings_.ShortMonthNames[ts_.Month - 1]
                          : settings_.LongMonthNames[ts_.Month - 1]);
          break;
        }
        case 'N': {
          const int c = count();
          AppendNumber(ts_.Minute, c > 2 ? 2 : c);
          break;
        }
        case 'S': {
          const int c = count();
          AppendNumber(ts_.Second, c > 2 ? 2 : c);
          break;
        }
        case 'H': {
          const int c = count();
          if (FormatHourIs12Hour(fmt, i)) use12Hour = true;
          uint32_t h = ts_.Hour;
          if (use12Hour) {
            if (h == 0) h = 12;
            else if (h > 12) h -= 12;
          }
          AppendNumber(h, c > 2 ? 2 : c);
          break;
        }
        case 'D': {
          const int c = count();
          if (c <= 2) AppendNumber(ts_.Day, c);
          else if (c == 3) Append(settings_.ShortDayNames[dayOfWeek() - 1]);
          else if (c == 4) Append(settings_.LongDayNames[dayOfWeek() - 1]);
          else if (c == 5) Expand(settings_.ShortDateFormat);
          else Expand(settings_.LongDateFormat);
          break;
        }
        case 'T':
          Expand(count() == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat);
          break;
        case 'C':
          count();
          Expand(settings_.ShortDateFormat);
          if (ts_.Hour != 0 || ts_.Minute != 0 || ts_.Second != 0 || ts_.Fractions != 0) {
            AppendChar(' ');
            Expand(settings_.LongTimeFormat);
          }
          break;
        case 'Z': {
          int c = count();
          if (c > 7) c = 7;
          // The leading digits: 45 with one digit writes 4, with three 045.
          const std::string digits = Format("%.*d", {c, ts_.Fractions});
          Append(std::string_view(digits).substr(0, static_cast<size_t>(c)));
          break;
        }
        case 'A': {
          const size_t at = i - 1;
          const bool pm = ts_.Hour >= 12;
          if (StartsTextAt(fmt, at, "AM/PM")) {
            Append(fmt.substr(at + (pm ? 3 : 0), 2));
            i = at + 5;
            use12Hour = true;
          } else if (StartsTextAt(fmt, at, "A/P")) {
            AppendChar(fmt[at + (pm ? 2 : 0)]);
            i = at + 3;
            use12Hour = true;
          } else if (StartsTextAt(fmt, at, "AMPM")) {
            Append(pm ? settings_.TimePMString : settings_.TimeAMString);
            i = at + 4;
            use12Hour = true;
          } else if (StartsTextAt(fmt, at, "AAAA")) {
            Append(settings_.LongDayNames[dayOfWeek() - 1]);
            i = at + 4;
          } else if (StartsTextAt(fmt, at, "AAA")) {
            Append(settings_.ShortDayNames[dayOfWeek() - 1]);
            i = at + 3;
          } else {
            AppendChar(starter);
          }
          break;
        }
        default:
          AppendChar(starter);
          break;
      }
    }
  }

  const TSQLTimeStamp ts_;
  const TFormatSettings& settings_;
  char buffer_[256];
  size_t count_ = 0;
  std::string overflow_;
  int depth_ = 0;
};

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
    throw EConvertError(Format("%d-%d-%d is not a valid date specification",
                               {ts.Year, ts.Month, ts.Day}));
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
  TimeStampFormatter formatter(ts, settings);
  return formatter.Run(format.empty() ? std::string_view("C") : format);
}
