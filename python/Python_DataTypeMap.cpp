// The time-of-day converters of the Python layer and their registration.
#include "python/Python_DataTypeMap.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"
#include "typemap/CRDataTypeMapDateTime.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

const TFormatSettings& SettingsOf(const TConvertInfo& Info) {
  return Info.FormatSettings ? *Info.FormatSettings : DefaultFormatSettings();
}

// Exactly SourceLen units of the source (none when it is not positive), as
// 8-bit text; units are copied by memcpy since a record need not align them.
std::string SourceText(const TConvertInfo& Info, bool Wide) {
  if (Info.SourceLen <= 0) return {};
  const size_t count = static_cast<size_t>(Info.SourceLen);
  if (!Wide) return std::string(static_cast<const char*>(Info.Source), count);
  std::u16string units(count, u'\0');
  std::memcpy(units.data(), Info.Source, count * sizeof(char16_t));
  return Utf16ToUtf8(units);
}

TDateTime LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return EncodeDate(static_cast<uint16_t>(local.tm_year + 1900),
                    static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday));
}

// A time without a date is read as today's; false when the text is no time
// stamp in the settings' short date and long time formats.
bool ReadTimeStamp(const TConvertInfo& Info, bool Wide, TSQLTimeStamp& Stamp) {
  const TFormatSettings& settings = SettingsOf(Info);
  std::string text = Trim(SourceText(Info, Wide));
  if (text.find(' ') == std::string::npos)
    text = FormatDateTime(settings.ShortDateFormat, LocalToday(), settings) + " " + text;
  try {
    return TDataConverters::ParseSQLTimeStamp(
        text, settings.ShortDateFormat + " " + settings.LongTimeFormat, Stamp);
  } catch (const EConvertError&) {  // fraction digits that are no number
    return false;
  }
}

TConvertStatus TextToPyTimeStamp(TConvertInfo& Info, bool Wide) {
  TSQLTimeStamp stamp{};
  if (ReadTimeStamp(Info, Wide, stamp)) {
    StoreValue<TSQLTimeStamp>(Info.Dest, stamp);
    return csSuccess;
  }
  if (Info.IgnoreConvertErrors) StoreValue<TSQLTimeStamp>(Info.Dest, DateTimeToSQLTimeStamp(0));
  return csInvalidDateTimeValue;
}

// A time of day in the settings' long time form with the first SourceScale
// digits of its fraction (of six, microseconds).
std::string TimeOfDayText(const TConvertInfo& Info, const TSQLTimeStamp& Stamp) {
  return DateTimeText(dtTime, Stamp,
                      TDateTextForm::Reader(SettingsOf(Info), Info.SourceScale, true));
}

// The time of day of the stamp. With a format (cut to the target), the
// stamp printed by it, a zero time always spelled out, then the fraction
// (the time of day's own text from its first separator), and everything up
// to the first blank gone.
TConvertStatus PyTimeStampToText(TConvertInfo& Info, TTextTarget Target) {
  const TFormatSettings& settings = SettingsOf(Info);
  const TSQLTimeStamp stamp = LoadValue<TSQLTimeStamp>(Info.Source);
  const std::string timeOfDay = TimeOfDayText(Info, stamp);
  const std::string format = TDataConverters::CutDateTimeFormat(Info.Format, Info.DestLen);
  if (format.empty()) return PutDateText(Info, TDateText{timeOfDay}, Target);
  std::string text = SQLTimeStampToStr(format, stamp, settings);
  if (stamp.Hour == 0 && stamp.Minute == 0 && stamp.Second == 0 && stamp.Fractions == 0)
    text += " " + FormatDateTime(settings.LongTimeFormat, 0, settings);
  if (Info.SourceScale > 0) {
    const size_t fraction = timeOfDay.rfind(settings.DecimalSeparator);
    if (fraction != std::string::npos) text += timeOfDay.substr(fraction);
  }
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text = Trim(std::string_view(text).substr(blank + 1));
  return PutDateText(Info, TDateText{text}, Target);
}

}  // namespace

TConvertStatus TPythonDataConverters::PyTimeToString(TConvertInfo& Info) {
  const TPyTime time = LoadValue<TPyTime>(Info.Source);
  // An impossible time is written as the empty text.
  if (time.Hour > 23 || time.Minute > 59 || time.Second > 59)
    return PutDateText(Info, TDateText{"", csInvalidDateTimeValue}, TTextTarget::String);
  TSQLTimeStamp stamp{};
  stamp.Hour = time.Hour;
  stamp.Minute = time.Minute;
  stamp.Second = time.Second;
  stamp.Fractions = time.Fraction;
  return PutDateText(Info, TDateText{TimeOfDayText(Info, stamp)}, TTextTarget::String);
}

TConvertStatus TPythonDataConverters::StringToPyTime(TConvertInfo& Info) {
  TSQLTimeStamp stamp{};
  if (ReadTimeStamp(Info, false, stamp)) {
    TPyTime time{};
    time.Hour = stamp.Hour;
    time.Minute = stamp.Minute;
    time.Second = stamp.Second;
    time.Fraction = stamp.Fractions;
    StoreValue<TPyTime>(Info.Dest, time);
    return csSuccess;
  }
  // Ignoring the error stores midnight, as the time-stamp readers store
  // date-time 0, rather than leaving whatever the target held.
  if (Info.IgnoreConvertErrors) StoreValue<TPyTime>(Info.Dest, TPyTime{});
  return csInvalidDateTimeValue;
}

TConvertStatus TPythonDataConverters::PyTimeStampToString(TConvertInfo& Info) {
  return PyTimeStampToText(Info, TTextTarget::String);
}

TConvertStatus TPythonDataConverters::StringToPyTimeStamp(TConvertInfo& Info) {
  return TextToPyTimeStamp(Info, false);
}

TConvertStatus TPythonDataConverters::PyTimeStampToWideString(TConvertInfo& Info) {
  return PyTimeStampToText(Info, TTextTarget::WideString);
}

TConvertStatus TPythonDataConverters::WideStringToPyTimeStamp(TConvertInfo& Info) {
  return TextToPyTimeStamp(Info, true);
}

TSQLTimeStamp DateTimeToPyStamp(TDateTime Value) {
  // The whole days give the date (a fraction that rounds up to midnight
  // stays on its day); refuses what no day number holds.
  const int32_t dayNumber = DateTimeDayNumber(Value);
  const double days = static_cast<double>(dayNumber - DateDelta);  // the truncated value
  // 1/10000 s of the day: below 864,000,000, so 32 bits hold them.
  const double fraction = std::nearbyint(std::fabs(Value - days) * 864000000.0);
  const uint32_t units = fraction >= 864000000.0 ? 864000000u - 1 : static_cast<uint32_t>(fraction);
  TSQLTimeStamp stamp{};
  int year, month, day;
  DecodeDayNumber(dayNumber, year, month, day);
  stamp.Year = static_cast<uint16_t>(year);
  stamp.Month = static_cast<uint16_t>(month);
  stamp.Day = static_cast<uint16_t>(day);
  stamp.Hour = static_cast<uint16_t>(units / 36000000);
  stamp.Minute = static_cast<uint16_t>(units / 600000 % 60);
  stamp.Second = static_cast<uint16_t>(units / 10000 % 60);
  stamp.Fractions = units % 10000 * 100;
  return stamp;
}

void TPythonConverterManager::RegisterConverters(TConverterManager& Manager) {
  using C = TPythonDataConverters;
  Manager.AddOnDemandConverter(dtPyTime, dtString, C::PyTimeToString, C::StringToPyTime, nullptr,
                               nullptr);
  Manager.AddOnDemandConverter(dtString, dtPyTime, C::StringToPyTime, C::PyTimeToString, nullptr,
                               nullptr);
  Manager.AddOnDemandConverter(dtPyTimeStamp, dtString, C::PyTimeStampToString,
                               C::StringToPyTimeStamp, nullptr, nullptr);
  Manager.AddOnDemandConverter(dtString, dtPyTimeStamp, C::StringToPyTimeStamp,
                               C::PyTimeStampToString, nullptr, nullptr);
  Manager.AddOnDemandConverter(dtPyTimeStamp, dtWideString, C::PyTimeStampToWideString,
                               C::WideStringToPyTimeStamp, nullptr, nullptr);
  Manager.AddOnDemandConverter(dtWideString, dtPyTimeStamp, C::WideStringToPyTimeStamp,
                               C::PyTimeStampToWideString, nullptr, nullptr);
}
