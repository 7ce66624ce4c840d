// The time-zone utilities: zone names through the client or the server's
// list, offset texts, and the conversions of the time-with-zone wire forms.
#include "interbase/IBCTimeZoneUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCFirebirdInterfaces.h"
#include "interbase/IBCOOApi.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

namespace {

// Units are 1/10000 s, so a day is 86400 × 10000 = 864000000 units and a minute is 60 × 10000 =
// 600000 units.
constexpr int64_t kUnitsPerDay = 864000000;  // 1/10000 s
constexpr int64_t kUnitsPerMinute = 600000;
// A fixed-offset id is its offset in minutes plus 1439. For example, -05:30 (-330) is 1109 and
// +14:00 (840) is 2279.
constexpr int32_t kFixedZoneBase = 1439;     // id of +00:00; fixed ids lie below 2879
constexpr int32_t kFirstNamedZone = 2879;
// GetTimeZoneId puts this value in Offset for a listed named zone, and Encode takes it as the
// signal to ask the connection. ParseOffset never yields more than 840 minutes, so it cannot clash
// with a parsed offset.
constexpr int32_t kNoFixedOffset = 841;
constexpr unsigned kZoneNameSize = 128;
// LocalOffsetAtUTC subtracts this many days of seconds to turn a date-time into Unix seconds.
constexpr int32_t kUnixEpochDay = 25569;     // 1970-01-01 as a date-time
// Where the wire forms keep the zone id and the extended offset.
constexpr size_t kTimeZoneAt = 4, kTimeOffsetAt = 6;
// A time's wire form is 8 bytes: the UTC time at 0, the zone id at 4 and the offset at 6. A time
// stamp's is 12 bytes: the date at 0, the time at 4, the zone at 8 and the offset at 10.
constexpr size_t kStampZoneAt = 8, kStampOffsetAt = 10;

// This rounds toward negative infinity. FloorDiv(-1, 864000000) is -1 where plain division gives
// 0, so an instant before 1899-12-30 lands on the day that holds it.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A date-time on one straight line of 1/10000 s from 1899-12-30, whatever
// the sign convention of dates before it.
int64_t ToUnits(TDateTime Value) {
  // The whole days are scaled and the absolute fraction is added. For -1.25 that gives -864000000
  // + 216000000 = -648000000, which is 1899-12-29 06:00 on the straight line.
  const double days = std::trunc(Value);
  return int64_t(days) * kUnitsPerDay + std::llround(std::fabs(Value - days) * kUnitsPerDay);
}

TDateTime FromUnits(int64_t Units) {
  // This is the reverse of ToUnits. -648000000 gives days -1 and time 0.25, and the result is -1 -
  // 0.25 = -1.25, the negative-date convention again.
  const int64_t days = FloorDiv(Units, kUnitsPerDay);
  const double time = double(Units - days * kUnitsPerDay) / kUnitsPerDay;
  return days >= 0 ? double(days) + time : double(days) - time;
}

TDateTime AddMinutes(TDateTime Value, int32_t Minutes) {
  return FromUnits(ToUnits(Value) + int64_t(Minutes) * kUnitsPerMinute);
}

// The time of day of a date-time, in 1/10000 s.
int64_t TimeOfDayUnits(TDateTime Value) {
  // The result always lies in 0..863999999, also for dates before the base date.
  const int64_t units = ToUnits(Value);
  return units - FloorDiv(units, kUnitsPerDay) * kUnitsPerDay;
}

// The calendar and clock parts of a date-time, split on its line of
// 1/10000 s so that the last tenth of a millisecond stays on its day.
struct TDateTimeParts {
  uint16_t Year = 0, Month = 0, Day = 0;
  uint32_t Hours = 0, Minutes = 0, Seconds = 0, Fractions = 0;
};

// The split works on the line, so a fraction that rounds up to a full day becomes the next day's
// 00:00, never 24:00.
TDateTimeParts SplitDateTime(TDateTime Value) {
  const int64_t units = ToUnits(Value);
  const int64_t days = FloorDiv(units, kUnitsPerDay);
  const int64_t time = units - days * kUnitsPerDay;
  TDateTimeParts p;
  DecodeDate(double(days), p.Year, p.Month, p.Day);
  // An hour is 36000000 units. For example, 495071234 splits into 13 h, 45 min (27000000), 7 s
  // (70000) and 1234 fractions.
  p.Hours = uint32_t(time / 36000000);
  p.Minutes = uint32_t(time % 36000000 / 600000);
  p.Seconds = uint32_t(time % 600000 / 10000);
  p.Fractions = uint32_t(time % 10000);
  return p;
}

// Firebird places times of day on this date when a zone's rules apply.
TDateTime TimeBaseDate() { return EncodeDate(2020, 1, 1); }

// memcpy lets the buffer sit at any alignment; the value is read in host byte order.
template <typename T>
T ReadAt(const uint8_t* Buffer, size_t Offset) {
  T value;
  std::memcpy(&value, Buffer + Offset, sizeof value);
  return value;
}

template <typename T>
void WriteAt(uint8_t* Buffer, size_t Offset, T Value) {
  std::memcpy(Buffer + Offset, &Value, sizeof Value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void RaiseOffset(bool Negative, int64_t Hours, int64_t Minutes) {
  throw Exception(Format(SInvalidTimeZoneOffset, {Negative ? "-" : "+", Hours, Minutes}));
}

}  // namespace

// FTimeZones is still empty at this point, so GetTimeZoneName asks the client. A name beginning
// "GMT" or any exception leaves the client without zone names.
TTimeZoneUtils::TTimeZoneUtils(TOOApi& OOApi) : FOOApi(OOApi) {
  try {
    FClientHasTimeZones = GetTimeZoneName(65534).compare(0, 3, "GMT") != 0;
  } catch (...) {
    FClientHasTimeZones = false;
  }
}

// Readers take the published list without FLoadLock, and each holds its own reference while
// reading.
std::shared_ptr<const TTimeZoneList> TTimeZoneUtils::TimeZones() const {
  return std::atomic_load(&FTimeZones);
}

// The check under the lock makes racing callers run Load only once. If Load throws, nothing is
// published and a later call tries again.
void TTimeZoneUtils::LoadTimeZonesOnce(const std::function<TTimeZoneList()>& Load) {
  TLockGuard guard(FLoadLock);
  if (TimeZones()) return;
  auto list = std::make_shared<TTimeZoneList>(Load());
  // The list is sorted by id because the lower_bound search in GetTimeZoneName depends on that
  // order.
  std::sort(list->begin(), list->end(),
            [](const TTimeZoneEntry& a, const TTimeZoneEntry& b) { return a.Id < b.Id; });
  std::atomic_store(&FTimeZones, std::shared_ptr<const TTimeZoneList>(std::move(list)));
}

void TTimeZoneUtils::ClearStatus() { FOOApi.GetStatus(); }

void TTimeZoneUtils::CheckStatus(TGDSConnection* Connection) {
  // When a connection is given, ProcessError sees the errors first, with failover. The throw below
  // is reached only if ProcessError returns.
  if (!FOOApi.CheckStatus()) return;
  const ISC_STATUS* errors = FOOApi.GetErrors();
  if (Connection) Connection->ProcessError(errors, true, nullptr);
  throw CreateIBCError(FOOApi.GDS(), errors, false);
}

// ---- names and ids ----

std::string TTimeZoneUtils::GetTimeZoneName(int32_t Id) {
  try {
    const std::shared_ptr<const TTimeZoneList> zones = TimeZones();
    // This path runs with the client's names, and also before the server's list is loaded. The
    // client decodes a zero time in zone Id and writes the zone's name.
    if (FClientHasTimeZones || !zones) {
      IUtil* util = FOOApi.GetUtil4();
      // The cast wraps an id outside 0..65535, which is why the range is tested after the call.
      const ISC_TIME_TZ value{0, uint16_t(Id)};
      unsigned h, m, s, f;
      char name[kZoneNameSize] = {};
      IStatus* status = FOOApi.GetStatus();
      GDSCall(FOOApi.GDS(), [&] {
        util->cloopVTable->decodeTimeTz(util, status, &value, &h, &m, &s, &f, kZoneNameSize,
                                        name);
      });
      // The catch below turns this exception, and any other, into the invalid-id message that
      // names Id.
      if (FOOApi.CheckStatus() || Id < 0 || Id > 65535) throw Exception(SInvalidDataConversion);
      // strnlen keeps the name within the buffer even if the client fills all 128 bytes without a
      // terminator.
      return std::string(name, strnlen(name, kZoneNameSize));
    }
    // Fixed ids are turned back into offset text. For example, 1109 gives -330, which gives
    // "-05:30".
    if (Id < kFirstNamedZone) return FormatOffset(Id - kFixedZoneBase);
    const auto found =
        std::lower_bound(zones->begin(), zones->end(), Id,
                         [](const TTimeZoneEntry& e, int32_t id) { return e.Id < id; });
    // An id between fixed and listed ids that is absent from the list returns an empty name rather
    // than raising.
    return found != zones->end() && found->Id == Id ? found->Name : std::string();
  } catch (...) {
    throw Exception(Format(SInvalidTimeZoneId, {Id}));
  }
}

int32_t TTimeZoneUtils::GetTimeZoneId(const std::string& Name, int32_t& Offset) {
  // The client works out the id from the name. Offset is left as the caller passed it, and nothing
  // here checks the status.
  if (FClientHasTimeZones) {
    IUtil* util = FOOApi.GetUtil4();
    ISC_TIME_TZ value{0, 65535};
    IStatus* status = FOOApi.GetStatus();
    GDSCall(FOOApi.GDS(), [&] {
      util->cloopVTable->encodeTimeTz(util, status, &value, 0, 0, 0, 0, Name.c_str());
    });
    return value.time_zone;
  }
  int32_t minutes = 0;
  // A text that looks like an offset but is out of range makes ParseOffset raise. So "+15:00"
  // never falls through to the list lookup.
  if (ParseOffset(Name, minutes)) {
    Offset = minutes;
    // For example, "+05:30" gives Offset 330 and id 1769.
    return minutes + kFixedZoneBase;
  }
  Offset = kNoFixedOffset;
  // The list is sorted by id, so a name is found by a linear search. With no list loaded, every
  // name ends in the raise.
  if (const auto zones = TimeZones())
    for (const TTimeZoneEntry& e : *zones)
      if (e.Name == Name) return e.Id;
  throw Exception(Format(SInvalidTimeZoneName, {Name}));
}

// ---- offsets ----

std::string TTimeZoneUtils::FormatOffset(int32_t Minutes) {
  const int32_t magnitude = Minutes < 0 ? -Minutes : Minutes;
  char text[16];
  // "%.2d" pads each part to two digits. 330 gives "+05:30", -30 gives "-00:30", and 0 gives
  // "00:00" with no sign.
  std::snprintf(text, sizeof text, "%s%.2d:%.2d", Minutes > 0 ? "+" : Minutes < 0 ? "-" : "",
                int(magnitude / 60), int(magnitude % 60));
  return text;
}

bool TTimeZoneUtils::ParseOffset(const std::string& Text, int32_t& Minutes) {
  const std::string text = Trim(Text);
  // Any letter rejects the text here, so a zone name returns false instead of raising.
  for (char c : text)
    if (!IsDigit(c) && c != '+' && c != '-' && c != ':') return false;
  // The sign belongs to the whole offset, so "-00:30" is thirty minutes west.
  const bool negative = !text.empty() && text[0] == '-';
  // For example, "-00:30" gives colon 3, hours from "-00" as 0 and minutes 30. With the sign taken
  // from the text, the result is -30.
  const size_t colon = text.find(':');
  int64_t hours = 0, minutes = 0;
  const bool hoursRead =
      colon != std::string::npos && TryStrToInt64(text.substr(0, colon), hours);
  // The sign is already held in negative, so only the magnitude of the hours is kept.
  if (hoursRead && hours < 0) hours = -hours;
  // A text without both parts has no offset to give.
  if (colon == std::string::npos || !hoursRead ||
      text.find_first_of("+-", colon + 1) != std::string::npos ||
      !TryStrToInt64(text.substr(colon + 1), minutes))
    RaiseOffset(negative, hours, 0);
  // "14:00" passes, while "14:30" and "12:60" raise.
  if (hours > 14 || minutes > 59 || (hours == 14 && minutes != 0))
    RaiseOffset(negative, hours, minutes);
  const int32_t total = int32_t(hours * 60 + minutes);
  Minutes = negative ? -total : total;
  return true;
}

int32_t TTimeZoneUtils::LocalOffsetAtUTC(TDateTime UTC) {
  // Seconds are floored to whole seconds before the epoch shift. 25569.5 becomes 43200, which is
  // 1970-01-01 12:00 UTC.
  const time_t t = time_t(FloorDiv(ToUnits(UTC), 10000) - int64_t(kUnixEpochDay) * SecsPerDay);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  // tm_gmtoff counts seconds east of UTC, so dividing by 60 gives the offset in minutes. A failed
  // conversion gives 0.
  return int32_t(local.tm_gmtoff / 60);
}

int32_t TTimeZoneUtils::LocalOffsetAtLocal(TDateTime Local) {
  const TDateTimeParts p = SplitDateTime(Local);
  struct tm wall {};
  wall.tm_year = int(p.Year) - 1900;
  wall.tm_mon = int(p.Month) - 1;
  wall.tm_mday = p.Day;
  wall.tm_hour = int(p.Hours);
  wall.tm_min = int(p.Minutes);
  wall.tm_sec = int(p.Seconds);
  // -1 lets mktime decide whether summer time holds at that wall time. The fractions are dropped
  // because struct tm holds whole seconds.
  wall.tm_isdst = -1;
  const time_t t = mktime(&wall);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return int32_t(local.tm_gmtoff / 60);
}

std::string TTimeZoneUtils::LocalOffsetText(uint16_t DataType, TDateTime Value) {
  // A time type's date part may be 0 (1899-12-30), so its time of day is placed on 2020-01-01 and
  // takes that day's offset.
  const TDateTime at = IsTimeTZDataType(DataType)
                           ? FromUnits(ToUnits(TimeBaseDate()) + TimeOfDayUnits(Value))
                           : Value;
  return FormatOffset(LocalOffsetAtLocal(at));
}

// ---- time values ----

TDateTime TTimeZoneUtils::EncodeTimeValue(uint32_t Hours, uint32_t Minutes, uint32_t Seconds,
                                          uint32_t Fractions) {
  // For example, 23:59:59.9999 encodes as 863999999 / 864000000 of a day.
  if (Hours >= 24 || Minutes >= 60 || Seconds >= 60 || Fractions >= 10000)
    throw Exception(Format(SInvalidTimeSpec, {Hours, Minutes, Seconds, Fractions}));
  return double(Hours * 36000000ull + Minutes * 600000ull + Seconds * 10000ull + Fractions) /
         double(kUnitsPerDay);
}

void TTimeZoneUtils::DecodeTimeValue(TDateTime Value, uint32_t& Hours, uint32_t& Minutes,
                                     uint32_t& Seconds, uint32_t& Fractions) {
  // The absolute value and the modulo drop the date part. -1.25 gives 1080000000 % 864000000 =
  // 216000000, which is 06:00.
  int64_t u = std::llround(Value * double(kUnitsPerDay));
  if (u < 0) u = -u;
  u %= kUnitsPerDay;
  Hours = uint32_t(u / 36000000);
  Minutes = uint32_t(u % 36000000 / 600000);
  const int64_t rest = u % 600000;
  Seconds = uint32_t(rest / 10000);
  Fractions = uint32_t(rest % 10000);
}

TDateTime TTimeZoneUtils::DecodeISCDate(int32_t Date) {
  IUtil* util = FOOApi.GetUtil();
  unsigned y = 0, m = 0, d = 0;
  GDSCall(FOOApi.GDS(), [&] { util->cloopVTable->decodeDate(util, Date, &y, &m, &d); });
  TDateTime value;
  // Years above 9999 are refused before the 16-bit cast. TryEncodeDate also refuses days such as
  // February 30.
  if (y > 9999 || !TryEncodeDate(uint16_t(y), uint16_t(m), uint16_t(d), value))
    throw Exception(SInvalidDataConversion);
  return value;
}

TDateTime TTimeZoneUtils::DecodeISCTime(uint32_t Time) {
  IUtil* util = FOOApi.GetUtil();
  unsigned h = 0, m = 0, s = 0, f = 0;
  GDSCall(FOOApi.GDS(), [&] { util->cloopVTable->decodeTime(util, Time, &h, &m, &s, &f); });
  return EncodeTimeValue(h, m, s, f);
}

int32_t TTimeZoneUtils::EncodeISCDate(TDateTime Value) {
  IUtil* util = FOOApi.GetUtil();
  const TDateTimeParts p = SplitDateTime(Value);
  if (p.Year == 0) throw Exception(SInvalidDataConversion);
  return GDSCall(FOOApi.GDS(),
                 [&] { return util->cloopVTable->encodeDate(util, p.Year, p.Month, p.Day); });
}

uint32_t TTimeZoneUtils::EncodeISCTime(TDateTime Value) {
  IUtil* util = FOOApi.GetUtil();
  const TDateTimeParts p = SplitDateTime(Value);
  return GDSCall(FOOApi.GDS(), [&] {
    return util->cloopVTable->encodeTime(util, p.Hours, p.Minutes, p.Seconds, p.Fractions);
  });
}

// ---- from the wire ----

TDateTime TTimeZoneUtils::TimeTZToUTC(const uint8_t* Buffer) {
  // The result is a time of day in UTC on date 0.
  return DecodeISCTime(ReadAt<uint32_t>(Buffer, 0));
}

TDateTime TTimeZoneUtils::TimeStampTZToUTC(const uint8_t* Buffer) {
  return StampToUTC(Buffer, true);
}

TDateTime TTimeZoneUtils::StampToUTC(const uint8_t* Buffer, bool LastMilli) {
  const TDateTime date = DecodeISCDate(ReadAt<int32_t>(Buffer, 0));
  uint32_t time = ReadAt<uint32_t>(Buffer, 4);
  // The last tenth of a millisecond of 9999-12-31 would round into a year
  // no date-time holds: it reads as 23:59:59.999.
  constexpr uint32_t lastMilli = uint32_t(kUnitsPerDay - 10);
  // lastMilli is 863999990 units. Times 863999991..863999999 on 9999-12-31 are clamped to it, and
  // other days keep their full precision.
  if (LastMilli && time > lastMilli && date == EncodeDate(9999, 12, 31)) time = lastMilli;
  return CombineDateTime(date, DecodeISCTime(time));
}

TDateTime TTimeZoneUtils::TimeTZToLocal(const uint8_t* Buffer) {
  // For example, 23:30 UTC at an offset of +120 gives 918000000 units. Wrapping into one day
  // leaves 54000000 units, which is 01:30.
  const int64_t utc = TimeOfDayUnits(TimeTZToUTC(Buffer));
  // The offset is the one in force on 2020-01-01 at that UTC time, the day the server places times
  // on.
  const int32_t offset = LocalOffsetAtUTC(FromUnits(ToUnits(TimeBaseDate()) + utc));
  const int64_t local = utc + offset * kUnitsPerMinute;
  return FromUnits(local - FloorDiv(local, kUnitsPerDay) * kUnitsPerDay);
}

TDateTime TTimeZoneUtils::TimeStampTZToLocal(const uint8_t* Buffer) {
  const TDateTime utc = TimeStampTZToUTC(Buffer);
  // The offset is taken at the UTC instant itself, so it follows summer time across the date
  // range.
  return AddMinutes(utc, LocalOffsetAtUTC(utc));
}

TDateTime TTimeZoneUtils::ZoneTime(const uint8_t* Buffer, bool IsTime, std::string& ZoneName) {
  char name[kZoneNameSize] = {};
  if (FClientHasTimeZones) {
    IUtil* util = FOOApi.GetUtil4();
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    IStatus* status = FOOApi.GetStatus();
    if (IsTime) {
      const ISC_TIME_TZ value{ReadAt<uint32_t>(Buffer, 0), ReadAt<uint16_t>(Buffer, kTimeZoneAt)};
      GDSCall(FOOApi.GDS(), [&] {
        util->cloopVTable->decodeTimeTz(util, status, &value, &h, &mi, &s, &f, kZoneNameSize,
                                        name);
      });
    } else {
      const ISC_TIMESTAMP_TZ value{{ReadAt<int32_t>(Buffer, 0), ReadAt<uint32_t>(Buffer, 4)},
                                   ReadAt<uint16_t>(Buffer, kStampZoneAt)};
      GDSCall(FOOApi.GDS(), [&] {
        util->cloopVTable->decodeTimeStampTz(util, status, &value, &y, &mo, &d, &h, &mi, &s, &f,
                                             kZoneNameSize, name);
      });
    }
    // The name is stored before the status check. On a client error the result is 0, and the error
    // waits in the status for the caller's CheckStatus.
    ZoneName.assign(name, strnlen(name, kZoneNameSize));
    if (FOOApi.CheckStatus()) return 0;
    const TDateTime time = EncodeTimeValue(h, mi, s, f);
    if (IsTime) return time;
    TDateTime date;
    if (y > 9999 || !TryEncodeDate(uint16_t(y), uint16_t(mo), uint16_t(d), date))
      throw Exception(SInvalidDataConversion);
    return CombineDateTime(date, time);
  }
  // Without the client's names, fixed ids yield their offset directly. Named zones use the offset
  // that the wire form stores beside the id.
  const int32_t id = IsTime ? TimeTZZoneId(Buffer) : TimeStampTZZoneId(Buffer);
  ZoneName = GetTimeZoneName(id);
  const int32_t offset = id < kFirstNamedZone
                             ? id - kFixedZoneBase
                             : ReadAt<int16_t>(Buffer, IsTime ? kTimeOffsetAt : kStampOffsetAt);
  // Kept to the tenth of a millisecond, as the client's own parts are.
  if (!IsTime) return AddMinutes(StampToUTC(Buffer, false), offset);
  // Adding the offset can move the time onto a neighbouring day. TimeTZToZoneTime strips that day
  // again.
  return AddMinutes(CombineDateTime(TimeBaseDate(), TimeTZToUTC(Buffer)), offset);
}

TDateTime TTimeZoneUtils::TimeTZToZoneTime(const uint8_t* Buffer, std::string& ZoneName) {
  const TDateTime value = ZoneTime(Buffer, true, ZoneName);
  // For example, 2020-01-02 01:30 keeps only 01:30.
  return FromUnits(TimeOfDayUnits(value));
}

TDateTime TTimeZoneUtils::TimeStampTZToZoneTime(const uint8_t* Buffer, std::string& ZoneName) {
  return ZoneTime(Buffer, false, ZoneName);
}

std::string TTimeZoneUtils::ZoneText(const uint8_t* Buffer, bool IsTime, std::string& ZoneName) {
  const TDateTime value = ZoneTime(Buffer, IsTime, ZoneName);
  const TDateTimeParts p = SplitDateTime(value);
  const TFormatSettings& settings = DefaultFormatSettings();
  const std::string separator(1, settings.TimeSeparator);
  // The quotes make each separator and the dot literal in the pattern. The fraction is appended
  // separately, so all four digits of 1/10000 s survive.
  std::string pattern = "hh'" + separator + "'nn'" + separator + "'ss'.'";
  if (!IsTime) pattern = settings.ShortDateFormat + " " + pattern;
  // The fields come from the same split as the fraction, so a value rounded onto the next day
  // shows consistently.
  const TDateTimeFields fields{p.Year,  p.Month,   p.Day, p.Hours,
                               p.Minutes, p.Seconds, 0,     [value] { return DayOfWeek(value); }};
  char fraction[8];
  // "%.4u" zero-pads, so 5 fractions print as "0005".
  std::snprintf(fraction, sizeof fraction, "%.4u", p.Fractions);
  return FormatDateTimeFields(pattern, fields, TFractionStyle::Milliseconds, settings) + fraction +
         " " + ZoneName;
}

std::string TTimeZoneUtils::TimeTZToText(const uint8_t* Buffer, std::string& ZoneName) {
  return ZoneText(Buffer, true, ZoneName);
}

std::string TTimeZoneUtils::TimeStampTZToText(const uint8_t* Buffer, std::string& ZoneName) {
  return ZoneText(Buffer, false, ZoneName);
}

std::string TTimeZoneUtils::TimeTZZoneName(const uint8_t* Buffer) {
  std::string name;
  // With the client's names, the name comes from a full decode and the decoded value is discarded.
  if (FClientHasTimeZones) ZoneTime(Buffer, true, name);
  else name = GetTimeZoneName(TimeTZZoneId(Buffer));
  return name;
}

std::string TTimeZoneUtils::TimeStampTZZoneName(const uint8_t* Buffer) {
  std::string name;
  if (FClientHasTimeZones) ZoneTime(Buffer, false, name);
  else name = GetTimeZoneName(TimeStampTZZoneId(Buffer));
  return name;
}

int32_t TTimeZoneUtils::TimeTZZoneId(const uint8_t* Buffer) {
  return ReadAt<uint16_t>(Buffer, kTimeZoneAt);
}

int32_t TTimeZoneUtils::TimeStampTZZoneId(const uint8_t* Buffer) {
  return ReadAt<uint16_t>(Buffer, kStampZoneAt);
}

// ---- to the wire ----

void TTimeZoneUtils::Encode(uint8_t* Buffer, bool IsTime, const std::string& ZoneName,
                            TDateTime Value, TGDSConnection* Connection) {
  // IsTimeTZDataType is true for 104, so an empty zone for a time takes its offset on 2020-01-01.
  const uint16_t dataType = IsTime ? 104 : 105;
  // An empty zone becomes local offset text such as "+02:00". That text then travels the same
  // paths as a zone named by the caller.
  const std::string zone = ZoneName.empty() ? LocalOffsetText(dataType, Value) : ZoneName;
  // A time is taken on the day the server places times on.
  const TDateTime at = IsTime ? FromUnits(ToUnits(TimeBaseDate()) + TimeOfDayUnits(Value)) : Value;
  const size_t zoneAt = IsTime ? kTimeZoneAt : kStampZoneAt;
  const size_t offsetAt = IsTime ? kTimeOffsetAt : kStampOffsetAt;
  TDateTime utc;
  if (FClientHasTimeZones) {
    IUtil* util = FOOApi.GetUtil4();
    const TDateTimeParts p = SplitDateTime(at);
    IStatus* status = FOOApi.GetStatus();
    if (IsTime) {
      ISC_TIME_TZ value{};
      GDSCall(FOOApi.GDS(), [&] {
        util->cloopVTable->encodeTimeTz(util, status, &value, p.Hours, p.Minutes, p.Seconds,
                                        p.Fractions, zone.c_str());
      });
      // On a client error nothing is written to the buffer, and the error stays in the status.
      if (FOOApi.CheckStatus()) return;
      WriteAt(Buffer, 0, value.utc_time);
      WriteAt(Buffer, zoneAt, value.time_zone);
      // The UTC value is read back from the buffer, so the offset matches what the client actually
      // stored.
      utc = CombineDateTime(TimeBaseDate(), TimeTZToUTC(Buffer));
    } else {
      ISC_TIMESTAMP_TZ value{};
      GDSCall(FOOApi.GDS(), [&] {
        util->cloopVTable->encodeTimeStampTz(util, status, &value, p.Year, p.Month, p.Day,
                                             p.Hours, p.Minutes, p.Seconds, p.Fractions,
                                             zone.c_str());
      });
      if (FOOApi.CheckStatus()) return;
      WriteAt(Buffer, 0, value.utc_timestamp.timestamp_date);
      WriteAt(Buffer, 4, value.utc_timestamp.timestamp_time);
      WriteAt(Buffer, zoneAt, value.time_zone);
      utc = TimeStampTZToUTC(Buffer);
    }
    // The offset is the local value minus UTC, in minutes, with division truncating toward zero.
    // For a stamp at 10:00 in "+05:30", UTC is 04:30 and the offset is 330.
    WriteAt(Buffer, offsetAt, int16_t((ToUnits(at) - ToUnits(utc)) / kUnitsPerMinute));
    return;
  }
  // Without a connection, a named zone has no offset source, so the buffer stays as it is.
  if (!Connection) return;
  int32_t offset = kNoFixedOffset;
  const int32_t id = GetTimeZoneId(zone, offset);
  // For a listed zone, the server gives the offset in force at the local date-time.
  if (offset == kNoFixedOffset) offset = Connection->GetTimeZoneOffset(zone, at);
  // For example, 10:00 at +330 gives a UTC value of 04:30.
  utc = AddMinutes(at, -offset);
  if (IsTime) {
    // For a time, only the UTC time of day is sent. 22:00 local at +330 becomes 16:30, and a
    // result before midnight wraps into the day.
    WriteAt(Buffer, 0, EncodeISCTime(FromUnits(TimeOfDayUnits(utc))));
  } else {
    WriteAt(Buffer, 0, EncodeISCDate(utc));
    WriteAt(Buffer, 4, EncodeISCTime(utc));
  }
  // Both the id and the offset are stored, so ZoneTime can read the offset back without the
  // client's names.
  WriteAt(Buffer, zoneAt, uint16_t(id));
  WriteAt(Buffer, offsetAt, int16_t(offset));
}

void TTimeZoneUtils::EncodeTimeTZ(uint8_t* Buffer, const std::string& ZoneName, TDateTime Value,
                                  TGDSConnection* Connection) {
  Encode(Buffer, true, ZoneName, Value, Connection);
}

void TTimeZoneUtils::EncodeTimeStampTZ(uint8_t* Buffer, const std::string& ZoneName,
                                       TDateTime Value, TGDSConnection* Connection) {
  Encode(Buffer, false, ZoneName, Value, Connection);
}

void TTimeZoneUtils::FromText(uint8_t* Buffer, bool IsTime, const std::string& Text,
                              TGDSConnection* Connection) {
  const TFormatSettings& settings = DefaultFormatSettings();
  const size_t n = Text.size();
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < n && IsBlank(Text[i])) ++i;
  };
  const auto run = [&](char Separator) {
    const size_t start = i;
    while (i < n && (IsDigit(Text[i]) || Text[i] == Separator)) ++i;
    return std::string_view(Text).substr(start, i - start);
  };
  TDateTime value = 0;
  std::string zone;

  skipBlanks();
  size_t start = i;
  TDateTime date;
  // A run of digits and the date separator is tried as a date. If it fails, i goes back so that
  // the same run can be read as a time.
  const std::string_view dateText = run(settings.DateSeparator);
  if (!dateText.empty() && TryStrToDate(dateText, date, settings)) value = date;
  else i = start;

  skipBlanks();
  start = i;
  TDateTime time;
  const std::string_view timeText = run(settings.TimeSeparator);
  // Without a time part, the zone stays empty and the value is encoded at the local offset.
  if (!timeText.empty() && TryStrToTime(timeText, time, settings)) {
    value = CombineDateTime(value, time);
    if (i < n && Text[i] == '.') {
      ++i;
      int64_t fraction = 0;
      int digits = 0;
      for (; digits < 4 && i < n && IsDigit(Text[i]); ++digits, ++i)
        fraction = fraction * 10 + (Text[i] - '0');
      // Fewer than four digits are scaled up, so ".5" becomes 5000 fractions, which is half a
      // second.
      for (int k = digits; k < 4; ++k) fraction *= 10;
      const double part = double(fraction) / double(kUnitsPerDay);
      // The fraction moves away from zero, keeping the convention that a negative date carries a
      // positive time.
      value = value >= 0 ? value + part : value - part;
    }
    skipBlanks();
    // A zone must be at least two characters long. It is read up to the next space, so "12:00:00
    // +02:00 x" gives "+02:00".
    if (n - i >= 2) {
      const size_t end = Text.find(' ', i);
      zone = Text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
  }
  Encode(Buffer, IsTime, zone, value, Connection);
}

void TTimeZoneUtils::TimeTZFromText(uint8_t* Buffer, const std::string& Text,
                                    TGDSConnection* Connection) {
  FromText(Buffer, true, Text, Connection);
}

void TTimeZoneUtils::TimeStampTZFromText(uint8_t* Buffer, const std::string& Text,
                                         TGDSConnection* Connection) {
  FromText(Buffer, false, Text, Connection);
}
