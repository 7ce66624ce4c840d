// Date-time arithmetic, calendar encoding and decoding, and the date-time
// reader and printer.
#include "runtime/DateTime.h"

#include <cmath>
#include <optional>
#include <ctime>

#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

// Days in 400 Gregorian years: 400 × 365 plus 97 leap days. A 100-year block has 24 leap days and
// a 4-year block has 1; the fourth century of a 400-year cycle has one day more.
constexpr int kDaysPer400Years = 146097;
constexpr int kDaysPer100Years = 36524;
constexpr int kDaysPer4Years = 1461;
constexpr int32_t kMaxDayNumber = 3652059;  // 9999-12-31

// Day 1 is 0001-01-01 of the proleptic Gregorian calendar. y / 4 - y / 100 + y / 400 counts the
// leap days in the y whole years before year, and the loop adds the earlier months. For 0001-01-01
// this gives 0 + 1 = 1.
int32_t DayNumber(int year, int month, int day) {
  int dayOfYear = day;
  for (int m = 1; m < month; ++m) dayOfYear += DaysInAMonth(year, m);
  const int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear;
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills a caller-owned struct; the year is the local one, not UTC.
  localtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

// ---- reader ----

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A cursor over the text. Every reader skips blanks first and advances past its token only on
// success, though blanks skipped before a failed match stay consumed.
class Scanner {
public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(s_[pos_])) ++pos_;
  }
  // Digits after optional blanks; at most 9 are taken, so no overflow.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (!AtEnd() && IsDigit(s_[pos_]) && digits < 9) {
      value = value * 10 + (s_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    return digits > 0;
  }
  bool Char(char c) {
    if (c == 0) return false;
    SkipBlanks();
    if (!AtEnd() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // A word compared without regard to ASCII letter case.
  bool Word(std::string_view w) {
    SkipBlanks();
    if (w.empty() || s_.size() - pos_ < w.size()) return false;
    for (size_t i = 0; i < w.size(); ++i)
      if (UpperAscii(s_[pos_ + i]) != UpperAscii(w[i])) return false;
    pos_ += w.size();
    return true;
  }
  std::string_view Rest() const { return s_.substr(pos_); }
  size_t Pos() const { return pos_; }
  void SetPos(size_t p) { pos_ = p; }

private:
  std::string_view s_;
  size_t pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first Y, D or M in the short date format, in either case, decides the order. "dd/mm/yyyy"
// gives DMY, and a format with none of them gives MDY.
DateOrder GetDateOrder(const std::string& shortDateFormat) {
  for (char c : shortDateFormat) {
    switch (UpperAscii(c)) {
      case 'Y': return DateOrder::YMD;
      case 'D': return DateOrder::DMY;
      case 'M': return DateOrder::MDY;
      default: break;
    }
  }
  return DateOrder::MDY;
}

int ExpandYear(int year, int digits, const TFormatSettings& fs) {
  // Three or more digits are taken as written, so "0087" stays year 87.
  if (digits > 2) return year;
  const int current = CurrentYear();
  // A one- or two-digit year is put into the current century, then moved by 100 into
  // current-W..current+W for a positive window W. With W = 50 and a current year ending in 20, 95
  // lands 75 years ahead and drops back 100.
  year += current - current % 100;
  if (fs.TwoDigitYearCenturyWindow > 0) {
    if (year < current - fs.TwoDigitYearCenturyWindow) year += 100;
    else if (year > current + fs.TwoDigitYearCenturyWindow) year -= 100;
  }
  return year;
}

bool ScanDate(Scanner& sc, TDateTime& date, const TFormatSettings& fs) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1)) return false;
  if (!sc.Char(fs.DateSeparator)) return false;
  if (!sc.Number(n2, l2)) return false;
  // A third number is optional. With two, the year is the current one and the order decides which
  // number is the day.
  const bool three = sc.Char(fs.DateSeparator);
  if (three && !sc.Number(n3, l3)) return false;
  const DateOrder order = GetDateOrder(fs.ShortDateFormat);
  int y, m, d;
  if (!three) {
    y = CurrentYear();
    if (order == DateOrder::DMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else if (order == DateOrder::YMD || l1 > 2) {
    y = ExpandYear(n1, l1, fs);
    m = n2;
    d = n3;
  } else if (order == DateOrder::DMY) {
    d = n1;
    m = n2;
    y = ExpandYear(n3, l3, fs);
  } else {
    m = n1;
    d = n2;
    y = ExpandYear(n3, l3, fs);
  }
  // Numbers can have up to 9 digits. Checking ranges before the uint16_t casts keeps 65537 from
  // wrapping to 1; TryEncodeDate then rejects days past the month's end.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  return TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                       static_cast<uint16_t>(d), date);
}

// AM gives 0, PM gives 12, neither -1.
int ScanMarker(Scanner& sc, const TFormatSettings& fs) {
  // The settings' strings are tried before the literal AM and PM, all without regard to ASCII
  // case; an empty setting is skipped.
  if ((!fs.TimeAMString.empty() && sc.Word(fs.TimeAMString)) || sc.Word("AM")) return 0;
  if ((!fs.TimePMString.empty() && sc.Word(fs.TimePMString)) || sc.Word("PM")) return 12;
  return -1;
}

bool ScanTime(Scanner& sc, TDateTime& time, const TFormatSettings& fs) {
  int base = ScanMarker(sc, fs);
  int hour, minute = 0, second = 0, digits;
  double fraction = 0;
  if (!sc.Number(hour, digits)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(minute, digits)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(second, digits)) return false;
      if (sc.Char(fs.DecimalSeparator)) {
        // The digits are a fraction of a second, however many there are.
        std::string_view rest = sc.Rest();
        // Read straight from the rest, without skipping blanks: ".5" gives 0.5 second and ".125"
        // gives 0.125.
        size_t n = 0;
        double scale = 0.1;
        while (n < rest.size() && IsDigit(rest[n])) {
          fraction += (rest[n] - '0') * scale;
          scale /= 10;
          ++n;
        }
        if (n == 0) return false;
        sc.SetPos(sc.Pos() + n);
      }
    }
  }
  if (base < 0) base = ScanMarker(sc, fs);
  if (base >= 0) {
    // With a marker the hour must be 1 to 12: 12 AM gives 0, 12 PM gives 12, and 1 PM gives 13.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  double ms = std::round((hour * 3600.0 + minute * 60.0 + second + fraction) * 1000.0);
  // A fraction that rounds up past 23:59:59.999 stays in its day: a time of
  // day must not come back as midnight of the next.
  if (ms >= MSecsPerDay) ms = MSecsPerDay - 1;
  time = ms / MSecsPerDay;
  return true;
}

bool ReadAll(std::string_view text, TDateTime& value, const TFormatSettings& fs, bool isDate) {
  Scanner sc(text);
  TDateTime v = 0;
  if (!(isDate ? ScanDate(sc, v, fs) : ScanTime(sc, v, fs))) return false;
  sc.SkipBlanks();
  if (!sc.AtEnd()) return false;
  value = v;
  return true;
}

// ---- printer ----

}  // namespace

// Looks ahead from position from for the first unquoted A or H. An A starting AM/PM, A/P or AMPM
// means 12-hour; any other A, or an H, means not. Quote characters toggle, so a quoted "AM/PM" is
// ignored.
bool FormatHourIs12Hour(std::string_view fmt, size_t from) {
  bool quoted = false;
  for (size_t k = from; k < fmt.size(); ++k) {
    const char ch = fmt[k];
    if (ch == '\'' || ch == '"') {
      quoted = !quoted;
    } else if (!quoted && (ch == 'A' || ch == 'a')) {
      return StartsTextAt(fmt, k, "AM/PM") || StartsTextAt(fmt, k, "A/P") ||
             StartsTextAt(fmt, k, "AMPM");
    } else if (!quoted && (ch == 'H' || ch == 'h')) {
      return false;
    }
  }
  return false;
}

namespace {

void AppendNumber(std::string& out, int64_t value, int digits) {
  // The precision is the minimum number of digits: 7 with 2 digits writes "07".
  out += Format("%.*d", {digits, value});
}

// Walks the format once, writing each token's field and copying everything else. Five or more d, t
// and c recurse with a format taken from the settings.
void FormatInto(std::string& out, std::string_view fmt, const TDateTimeFields& p,
                TFractionStyle style, const TFormatSettings& fs, int depth) {
  // The top call runs at depth 1 and a nested format at depth 2. A format named inside that one
  // writes nothing, so a settings format naming c cannot recurse forever.
  if (fmt.empty() || depth >= 2) return;
  ++depth;
  char lastToken = ' ';
  bool use12Hour = false;
  std::optional<int> dow;  // asked for on first need: it may raise
  auto dayOfWeek = [&]() {
    if (!dow) dow = p.DayOfWeek();
    return *dow;
  };
  size_t i = 0;
  const size_t n = fmt.size();
  while (i < n) {
    const char starter = fmt[i++];
    char token = UpperAscii(starter);
    if (token >= 'A' && token <= 'Z') {
      // lastToken changes only on letters, so in "hh:mm" the m after ':' still follows H and is
      // read as minutes.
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
      case 'Y': {
        const int c = count();
        // Two letters or fewer print the year modulo 100 in two digits: year 7 gives "07" with yy
        // and "0007" with yyyy.
        if (c <= 2) AppendNumber(out, p.Year % 100, 2);
        else AppendNumber(out, p.Year, 4);
        break;
      }
      case 'M': {
        const int c = count();
        if (c <= 2) AppendNumber(out, p.Month, c);
        else if (p.Month >= 1 && p.Month <= 12)  // nothing for an impossible month
          out += c == 3 ? fs.ShortMonthNames[p.Month - 1] : fs.LongMonthNames[p.Month - 1];
        break;
      }
      case 'D': {
        const int c = count();
        // d and dd print numbers; ddd and dddd print day names indexed from DayOfWeek (1 is the
        // first); ddddd prints the short date format and six or more letters the long one.
        if (c <= 2) AppendNumber(out, p.Day, c);
        else if (c == 3) out += fs.ShortDayNames[dayOfWeek() - 1];
        else if (c == 4) out += fs.LongDayNames[dayOfWeek() - 1];
        else if (c == 5) FormatInto(out, fs.ShortDateFormat, p, style, fs, depth);
        else FormatInto(out, fs.LongDateFormat, p, style, fs, depth);
        break;
      }
      case 'H': {
        int c = count();
        // Once an h is followed by an AM/PM marker, it and every later hour in this call are on a
        // 12-hour clock: 0 prints 12 and 13 prints 1.
        if (FormatHourIs12Hour(fmt, i)) use12Hour = true;
        int h = p.Hour;
        if (use12Hour) {
          if (h == 0) h = 12;
          else if (h > 12) h -= 12;
        }
        AppendNumber(out, h, c > 2 ? 2 : c);
        break;
      }
      case 'N': {
        const int c = count();
        AppendNumber(out, p.Minute, c > 2 ? 2 : c);
        break;
      }
      case 'S': {
        const int c = count();
        AppendNumber(out, p.Second, c > 2 ? 2 : c);
        break;
      }
      case 'Z': {
        const int c = count();
        if (style == TFractionStyle::Milliseconds) {
          AppendNumber(out, p.Fraction, c > 3 ? 3 : c);
        } else {
          // The leading digits: 45 with one digit writes 4, with three 045.
          const int digits = c > 7 ? 7 : c;
          out += Format("%.*d", {digits, p.Fraction}).substr(0, static_cast<size_t>(digits));
        }
        break;
      }
      case 'T': {
        const int c = count();
        FormatInto(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, style, fs, depth);
        break;
      }
      case 'C': {
        count();
        FormatInto(out, fs.ShortDateFormat, p, style, fs, depth);
        // The time part is written only when some time field is non-zero, so midnight prints the
        // date alone.
        if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.Fraction != 0) {
          out += ' ';
          FormatInto(out, fs.LongTimeFormat, p, style, fs, depth);
        }
        break;
      }
      case 'A': {
        const size_t at = i - 1;
        const bool pm = p.Hour >= 12;
        if (StartsTextAt(fmt, at, "AM/PM")) {
          // The marker is copied as spelled in the format: "am/pm" writes "am" or "pm", two
          // characters from offset 0 or 3.
          out.append(fmt.substr(at + (pm ? 3 : 0), 2));
          i = at + 5;
          use12Hour = true;
        } else if (StartsTextAt(fmt, at, "A/P")) {
          out += fmt[at + (pm ? 2 : 0)];
          i = at + 3;
          use12Hour = true;
        } else if (StartsTextAt(fmt, at, "AMPM")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i = at + 4;
          use12Hour = true;
        } else if (StartsTextAt(fmt, at, "AAAA")) {
          out += fs.LongDayNames[dayOfWeek() - 1];
          i = at + 4;
        } else if (StartsTextAt(fmt, at, "AAA")) {
          out += fs.ShortDayNames[dayOfWeek() - 1];
          i = at + 3;
        } else {
          out += starter;
        }
        break;
      }
      case '/':
        if (fs.DateSeparator != 0) out += fs.DateSeparator;
        break;
      case ':':
        if (fs.TimeSeparator != 0) out += fs.TimeSeparator;
        break;
      case '\'':
      case '"': {
        const size_t start = i;
        while (i < n && fmt[i] != starter) ++i;
        out.append(fmt.substr(start, i - start));
        if (i < n) ++i;
        break;
      }
      default:
        // Letters that are no token, such as x, are copied as written, in their own case.
        out += starter;
        break;
    }
  }
}

}  // namespace

void RaiseInvalidDate(int64_t year, int64_t month, int64_t day) {
  throw EConvertError(Format("%d-%d-%d is not a valid date specification", {year, month, day}));
}

void RaiseInvalidTime(int64_t hour, int64_t minute, int64_t second, int64_t msec) {
  throw EConvertError(
      Format("%d:%d:%d.%d is not a valid time specification", {hour, minute, second, msec}));
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An impossible month has 0 days, so TryEncodeDate rejects any day in it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  // The value is the day number shifted by DateDelta, so the day whose number equals DateDelta
  // encodes as 0.
  date = DayNumber(year, month, day) - DateDelta;
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date))
    RaiseInvalidDate(year, month, day);
  return date;
}

bool TryEncodeTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec,
                        TDateTime& time) {
  if (hour > 23 || minute > 59 || second > 59 || msec > 999) return false;
  time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec) {
  TDateTime time;
  if (!TryEncodeTimeOfDay(hour, minute, second, msec, time))
    RaiseInvalidTime(hour, minute, second, msec);
  return time;
}

TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  // The time part counts away from zero on both sides, so the fraction reads as the time of day.
  // Date -1 with time 0.25 gives -1.25, which DateTimeToTimeStamp decodes as day -1 at 6:00.
  return date >= 0 ? date + time : date - time;
}

namespace {

// The value in whole milliseconds, rounded half away from zero; raises for a
// value whose day number leaves 32 bits (NaN and the infinities too).
double CheckedMSecs(TDateTime value) {
  const double ms = std::round(value * MSecsPerDay);
  constexpr double kLimit = 2147483647.0 - DateDelta;
  // The negated less-than is what rejects NaN, since every comparison with NaN is false.
  if (!(std::fabs(ms / MSecsPerDay) < kLimit))
    throw EConvertError("Date-time value is out of range");
  return ms;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  const int64_t total = static_cast<int64_t>(CheckedMSecs(value));
  TTimeStamp ts;
  // Division truncates toward zero and Time takes the absolute remainder. So -1.25 gives
  // -108000000 ms: Date -1 + DateDelta and Time 21600000.
  ts.Date = static_cast<int32_t>(total / MSecsPerDay + DateDelta);
  ts.Time = static_cast<int32_t>((total < 0 ? -total : total) % MSecsPerDay);
  return ts;
}

int32_t DateTimeDayNumber(TDateTime value) {
  CheckedMSecs(value);
  // A value that passes has fewer whole days than the limit, so the sum fits.
  return static_cast<int32_t>(std::trunc(value)) + DateDelta;
}

// The inverse of DayNumber: 400-, 100-, 4- and 1-year blocks are peeled off the zero-based day t,
// then the month is looked up in a table. Day numbers outside 1..kMaxDayNumber give 0, 0, 0 and
// false.
bool DecodeDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  year = month = day = 0;
  if (dayNumber <= 0 || dayNumber > kMaxDayNumber) return false;
  int t = dayNumber - 1;
  int y = 1 + (t / kDaysPer400Years) * 400;
  t %= kDaysPer400Years;
  int i = t / kDaysPer100Years;
  int d = t % kDaysPer100Years;
  // Only the last day of a 400-year cycle gives i == 4; it becomes day 36524 of century 3. For t =
  // 146096 the steps below reach year 400 of the cycle with d = 365, its 31 December.
  if (i == 4) {
    --i;
    d += kDaysPer100Years;
  }
  y += i * 100;
  y += (d / kDaysPer4Years) * 4;
  d %= kDaysPer4Years;
  i = d / 365;
  d %= 365;
  // Likewise the last day of a 4-year block, which ends in a leap year, gives i == 4 and becomes
  // day 365 of its year 3.
  if (i == 4) {
    --i;
    d += 365;
  }
  y += i;
  // Days before each month, and the year's length. No month is longer
  // than 31 days, so d / 32 is the month's index or the one before it.
  static constexpr int kDaysBefore[2][13] = {
      {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
      {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
  const int* before = kDaysBefore[IsLeapYear(y) ? 1 : 0];
  int m = d / 32;
  // For d = 59 in a common year, m = 59 / 32 = 1, and 59 >= before[2] = 59 moves it to 2: month 3,
  // day 59 - 59 + 1 = 1.
  if (d >= before[m + 1]) ++m;
  year = y;
  month = m + 1;
  day = d - before[m] + 1;
  return true;
}

double TimeStampToMSecs(const TTimeStamp& ts) {
  return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  int y, m, d;
  // For a day number outside DecodeDayNumber's range, the fields come back 0, 0, 0.
  DecodeDayNumber(DateTimeToTimeStamp(value).Date, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  // 45296789 ms splits into 12 h, 34 min, 56 s and 789 ms.
  hour = static_cast<uint16_t>(ms / 3600000);
  ms %= 3600000;
  minute = static_cast<uint16_t>(ms / 60000);
  ms %= 60000;
  second = static_cast<uint16_t>(ms / 1000);
  msec = static_cast<uint16_t>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  const int32_t d = DateTimeToTimeStamp(value).Date;
  // The + 7 corrects C++'s negative remainder for negative day numbers; day numbers 7, 14 and so
  // on give 1.
  return (d % 7 + 7) % 7 + 1;
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  return ReadAll(text, value, settings, true);
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  return ReadAll(text, value, settings, false);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  const std::string_view s = TrimBlanks(text);
  const size_t sep = settings.TimeSeparator ? s.find(settings.TimeSeparator) : std::string_view::npos;
  if (sep == std::string_view::npos) return TryStrToDate(s, value, settings);
  // The text is split at the first blank before the first time separator: "1/2/3 10:30" gives
  // "1/2/3" and "10:30". With no separator it is a date only, and with no blank before one it is a
  // time only.
  const size_t blank = s.substr(0, sep).find_first_of(" \t");
  if (blank == std::string_view::npos) return TryStrToTime(s, value, settings);
  TDateTime date, time;
  if (!TryStrToDate(s.substr(0, blank), date, settings) ||
      !TryStrToTime(s.substr(blank + 1), time, settings))
    return false;
  value = CombineDateTime(date, time);
  return true;
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDate(text, v, settings))
    throw EConvertError(Format("'%s' is not a valid date", {std::string(text)}));
  return v;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToTime(text, v, settings))
    throw EConvertError(Format("'%s' is not a valid time", {std::string(text)}));
  return v;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDateTime(text, v, settings))
    throw EConvertError(Format("'%s' is not a valid date and time", {std::string(text)}));
  return v;
}

std::string FormatDateTimeFields(std::string_view format, const TDateTimeFields& fields,
                                 TFractionStyle style, const TFormatSettings& settings) {
  std::string out;
  FormatInto(out, format.empty() ? std::string_view("c") : format, fields, style, settings, 0);
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings) {
  uint16_t year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  // The day of week is passed as a callback, so it is computed only when the format asks for it.
  const TDateTimeFields fields{year,   month,  day, hour, minute,
                               second, msec, [value] { return DayOfWeek(value); }};
  return FormatDateTimeFields(format, fields, TFractionStyle::Milliseconds, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}
