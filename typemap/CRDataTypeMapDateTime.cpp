// Converters from dtDate (a day number), dtTime (milliseconds of the day) and
// dtDateTime (day times 86400000 plus milliseconds) to every target, and the
// writers they share with the time-stamp converters.
#include "typemap/CRDataTypeMapDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/CRFunctions.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/FormatSettings.h"
#include "runtime/Text.h"
#include "runtime/Variant.h"

TSQLTimeStampOffset WithLocalZone(const TSQLTimeStamp& Stamp) {
  TSQLTimeStampOffset result = NullSQLTimeStampOffset;
  std::memcpy(&result, &Stamp, sizeof Stamp);
  const int32_t minutes = GetUtcOffsetMinutes();
  result.TimeZoneHour = static_cast<int16_t>(minutes / 60);
  result.TimeZoneMinute = static_cast<int16_t>(std::abs(minutes) % 60);
  return result;
}

namespace {

const char* const ServerMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The separator and the first Digits of the fraction's six left-zero-padded
// digits; nothing for no digits, or a zero fraction the form leaves out.
std::string FractionText(const TSQLTimeStamp& Stamp, const TDateTextForm& Form, char Separator) {
  if (Form.FractionDigits <= 0 || (!Form.ZeroFraction && Stamp.Fractions == 0)) return {};
  std::string digits = std::to_string(Stamp.Fractions);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return Separator + digits.substr(0, static_cast<size_t>(std::min(Form.FractionDigits, 6)));
}

std::string ServerDateTimeText(uint16_t DataType, const TSQLTimeStamp& Stamp,
                               const TDateTextForm& Form) {
  char text[48];
  if (DataType == dtDate && Form.Dialect == 3) {
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(Stamp.Year),
                  unsigned(Stamp.Month), unsigned(Stamp.Day));
    return text;
  }
  // A time of day has an hour of two digits, a time stamp's as few as it
  // takes.
  auto time = [&](const char* Format) {
    std::snprintf(text, sizeof text, Format, unsigned(Stamp.Hour), unsigned(Stamp.Minute),
                  unsigned(Stamp.Second));
    return text + FractionText(Stamp, Form, '.');
  };
  if (DataType == dtTime) return time("%02u:%02u:%02u");
  std::snprintf(text, sizeof text, "%02u-%s-%04u", unsigned(Stamp.Day),
                ServerMonths[(Stamp.Month + 11u) % 12u], unsigned(Stamp.Year));
  std::string result = text;
  const bool midnight = Stamp.Hour == 0 && Stamp.Minute == 0 && Stamp.Second == 0 &&
                        Stamp.Fractions / 100 == 0;
  if (midnight) return result;
  return result + " " + time("%u:%02u:%02u");
}

std::string ReaderDateTimeText(uint16_t DataType, const TSQLTimeStamp& Stamp,
                               const TDateTextForm& Form) {
  const TFormatSettings& settings = *Form.Settings;
  auto date = [&] {
    return FormatDateTime(settings.ShortDateFormat,
                          EncodeDate(Stamp.Year, Stamp.Month, Stamp.Day), settings);
  };
  auto time = [&] {
    return FormatDateTime(settings.LongTimeFormat,
                          EncodeTimeOfDay(Stamp.Hour, Stamp.Minute, Stamp.Second, 0), settings) +
           FractionText(Stamp, Form, settings.DecimalSeparator);
  };
  if (DataType == dtDate) return date();
  if (DataType == dtTime) return time();
  if (Stamp.Hour == 0 && Stamp.Minute == 0 && Stamp.Second == 0 && Stamp.Fractions == 0)
    return date();
  return date() + " " + time();
}

}  // namespace

std::string DateTimeText(uint16_t DataType, const TSQLTimeStamp& Stamp, const TDateTextForm& Form) {
  return Form.Settings == nullptr ? ServerDateTimeText(DataType, Stamp, Form)
                                  : ReaderDateTimeText(DataType, Stamp, Form);
}

namespace {

bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }
bool IsBlankChar(char C) { return C == ' ' || C == '\t'; }

void SkipBlanks(std::string_view Text, size_t& Pos) {
  while (Pos < Text.size() && IsBlankChar(Text[Pos])) ++Pos;
}

// The digits at Pos as a number, at least Min and at most Max of them (a
// longer run fails); Pos moves past them.
bool ReadDigits(std::string_view Text, size_t& Pos, size_t Min, size_t Max, int& Value) {
  const size_t start = Pos;
  Value = 0;
  while (Pos < Text.size() && IsDigitChar(Text[Pos])) {
    if (Pos - start == Max) return false;
    Value = Value * 10 + (Text[Pos] - '0');
    ++Pos;
  }
  return Pos - start >= Min;
}

// The digits of a fraction of a second as microseconds: the first six,
// padded with zeros; the digits after them are cut.
uint32_t Microseconds(std::string_view Digits) {
  uint32_t value = 0;
  for (size_t i = 0; i < 6; ++i)
    value = value * 10 + (i < Digits.size() ? static_cast<uint32_t>(Digits[i] - '0') : 0u);
  return value;
}

// Whether the text begins as the server's date does: a day of one or two
// digits, '-' and a letter. Such a text is the server's form or nothing.
bool BeginsAsServerDate(std::string_view Text) {
  size_t pos = 0;
  int day = 0;
  return ReadDigits(Text, pos, 1, 2, day) && pos + 1 < Text.size() && Text[pos] == '-' &&
         UpperAscii(Text[pos + 1]) >= 'A' && UpperAscii(Text[pos + 1]) <= 'Z';
}

bool ReadServerForm(std::string_view Text, TSQLTimeStamp& Stamp) {
  size_t pos = 0;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDigits(Text, pos, 1, 2, day) || Text.size() - pos < 6 || Text[pos] != '-') return false;
  ++pos;
  int month = 0;
  for (int i = 0; i < 12 && month == 0; ++i) {
    bool same = true;
    for (size_t k = 0; k < 3; ++k) same = same && UpperAscii(Text[pos + k]) == ServerMonths[i][k];
    if (same) month = i + 1;
  }
  pos += 3;
  if (month == 0 || Text[pos] != '-' || !ReadDigits(Text, ++pos, 4, 4, year)) return false;
  uint32_t fraction = 0;
  if (pos < Text.size()) {
    // The time, after blanks: hh:nn, then :ss, then a fraction of the
    // server's four digits at most, or none after its point.
    const size_t date = pos;
    SkipBlanks(Text, pos);
    if (pos == date || !ReadDigits(Text, pos, 1, 2, hour) || pos == Text.size() ||
        Text[pos] != ':' || !ReadDigits(Text, ++pos, 1, 2, minute))
      return false;
    if (pos < Text.size() && (Text[pos] != ':' || !ReadDigits(Text, ++pos, 1, 2, second)))
      return false;
    if (pos < Text.size()) {
      const size_t digits = pos + 1;
      int unused = 0;
      if (Text[pos] != '.' || !ReadDigits(Text, ++pos, 0, 4, unused)) return false;
      fraction = Microseconds(Text.substr(digits, pos - digits));
    }
    if (pos != Text.size()) return false;
  }
  TDateTime calendar = 0;
  if (!TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                     static_cast<uint16_t>(day), calendar) ||
      hour > 23 || minute > 59 || second > 59)
    return false;
  Stamp = TSQLTimeStamp{static_cast<uint16_t>(year),   static_cast<uint16_t>(month),
                        static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),
                        static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                        fraction};
  return true;
}

// The fraction is taken off the seconds here, to the microsecond; the
// settings' reader reads the rest, which then holds whole seconds only (it
// would read a fraction to the millisecond).
bool ReadModuleForm(std::string_view Text, const TFormatSettings& Settings,
                    TSQLTimeStamp& Stamp) {
  const char separator = Settings.TimeSeparator, point = Settings.DecimalSeparator;
  std::string rest(Text);
  uint32_t fraction = 0;
  const size_t last = separator != 0 ? Text.rfind(separator) : std::string_view::npos;
  if (last != std::string_view::npos && point != 0) {
    size_t pos = last + 1;
    SkipBlanks(Text, pos);
    const size_t number = pos;
    while (pos < Text.size() && IsDigitChar(Text[pos])) ++pos;
    // The number after the last separator is the seconds when it is the second one.
    const bool seconds = pos > number && std::count(Text.begin(), Text.end(), separator) >= 2;
    SkipBlanks(Text, pos);
    if (seconds && pos < Text.size() && Text[pos] == point) {
      size_t end = pos + 1;
      while (end < Text.size() && IsDigitChar(Text[end])) ++end;
      fraction = Microseconds(Text.substr(pos + 1, end - pos - 1));
      rest = std::string(Text.substr(0, pos)) + std::string(Text.substr(end));
    }
    // Any other point in the time (a second fraction, or one after the
    // minutes) makes it no time.
    if (rest.find(point, Text.find(separator)) != std::string::npos) return false;
  }
  TDateTime value = 0;
  if (!TryStrToDateTime(rest, value, Settings)) return false;
  TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
  stamp.Fractions = fraction;
  Stamp = stamp;
  return true;
}

}  // namespace

bool ReadDateTimeText(std::string_view Text, const TFormatSettings& Settings,
                      TSQLTimeStamp& Stamp) {
  const std::string_view text = TrimmedView(Text);
  return BeginsAsServerDate(text) ? ReadServerForm(text, Stamp)
                                  : ReadModuleForm(text, Settings, Stamp);
}

TConvertStatus PutDateText(TConvertInfo& Info, const TDateText& Printed, TTextTarget Target) {
  TConvertStatus status = PutNumberText(Info, Printed.Text, Target);
  if (status == csStringTruncated) status = csValueOverflow;
  return Printed.Status != csSuccess ? Printed.Status : status;
}

TConvertStatus PutDateMemo(TConvertInfo& Info, const TDateText& Printed, bool Wide) {
  const TConvertStatus status = PutNumberMemo(Info, Printed.Text, Wide, csSuccess);
  return Printed.Status != csSuccess ? Printed.Status : status;
}

namespace {

// The best pair of an invalid source: 1899-12-30 at midnight.
constexpr TTimeStamp MidnightPair{0, DateDelta};

TConvertStatus DatePair(const TConvertInfo& Info, TTimeStamp& Pair) {
  const int32_t day = LoadValue<int32_t>(Info.Source);
  if (day <= 0) {
    Pair = MidnightPair;
    return csInvalidDateTimeValue;
  }
  Pair = TTimeStamp{0, day};
  return csSuccess;
}

// The time on 1899-12-30; no upper bound is tested.
TConvertStatus TimePair(const TConvertInfo& Info, TTimeStamp& Pair) {
  const int32_t time = LoadValue<int32_t>(Info.Source);
  if (time < 0) {
    Pair = MidnightPair;
    return csInvalidDateTimeValue;
  }
  Pair = TTimeStamp{time, DateDelta};
  return csSuccess;
}

// The milliseconds cut toward zero and split into day and time of day. A
// negative day stands in as 1899-12-30 and a negative time as midnight. A
// value that is not a number, or whose day a day number cannot hold, is
// invalid as a whole.
TConvertStatus DateTimePair(const TConvertInfo& Info, TTimeStamp& Pair) {
  const double v = LoadValue<double>(Info.Source);
  constexpr double bound = static_cast<double>(std::numeric_limits<int32_t>::max()) * MSecsPerDay;
  if (!std::isfinite(v) || std::fabs(v) >= bound) {
    Pair = MidnightPair;
    return csInvalidDateTimeValue;
  }
  const int64_t m = static_cast<int64_t>(v);
  const int64_t day = m / MSecsPerDay;
  const int64_t time = m - day * MSecsPerDay;
  Pair = TTimeStamp{static_cast<int32_t>(time < 0 ? 0 : time),
                    static_cast<int32_t>(day < 0 ? DateDelta : day)};
  return day < 0 || time < 0 ? csInvalidDateTimeValue : csSuccess;
}

// A time stamp of the pair, without and with the local zone; a day of 0
// raises the conversion error of TimeStampToDateTime.
TSQLTimeStamp PairStamp(const TTimeStamp& Pair) {
  return DateTimeToSQLTimeStamp(TimeStampToDateTime(Pair));
}
TSQLTimeStampOffset PairStampOffset(const TTimeStamp& Pair) {
  return WithLocalZone(PairStamp(Pair));
}

template <TDayTimeGetter Get>
constexpr TConvertProcedure ToStamp = DayTimeToValue<Get, TSQLTimeStamp, PairStamp>;
template <TDayTimeGetter Get>
constexpr TConvertProcedure ToStampOffset =
    DayTimeToValue<Get, TSQLTimeStampOffset, PairStampOffset>;

using TDefaultForm = std::string (*)(TDateTime Value, const TFormatSettings& Settings);

// With a format (cut to the destination's length) the value printed by it,
// without one the source's default form, both with the process-wide
// settings; an invalid source prints nothing.
template <TDayTimeGetter Get, TDefaultForm Default>
TDateText PrintDayTime(const TConvertInfo& Info) {
  TTimeStamp pair;
  const std::string format = TDataConverters::CutDateTimeFormat(Info.Format, Info.DestLen);
  const TConvertStatus status = Get(Info, pair);
  if (status != csSuccess) return TDateText{"", status};
  const TDateTime value = TimeStampToDateTime(pair);
  const TFormatSettings& settings = DefaultFormatSettings();
  return TDateText{format.empty() ? Default(value, settings)
                                  : FormatDateTime(format, value, settings),
                   csSuccess};
}

constexpr TDatePrinter PrintDate = PrintDayTime<DatePair, DateToStr>;
constexpr TDatePrinter PrintTime = PrintDayTime<TimePair, TimeToStr>;
constexpr TDatePrinter PrintDateTime = PrintDayTime<DateTimePair, DateTimeToStr>;

// Dates and times are not tested first: a day of 0 or less or a negative
// time raises the conversion error of TimeStampToDateTime.
TConvertStatus DateVariant(TConvertInfo& Info) {
  const TTimeStamp pair{0, LoadValue<int32_t>(Info.Source)};
  PutVariantValue(Info, Variant::FromDateTime(TimeStampToDateTime(pair)));
  return csSuccess;
}

TConvertStatus TimeVariant(TConvertInfo& Info) {
  const TTimeStamp pair{LoadValue<int32_t>(Info.Source), DateDelta};
  PutVariantValue(Info, Variant::FromDateTime(TimeStampToDateTime(pair)));
  return csSuccess;
}

TConvertStatus DateTimeVariant(TConvertInfo& Info) {
  TTimeStamp pair;
  const TConvertStatus status = DateTimePair(Info, pair);
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  PutVariantValue(Info, Variant::FromDateTime(TimeStampToDateTime(pair)));
  return status;
}

}  // namespace

// From dtDate.
IB_CONVERTER(DateToDateTime, DayTimeToMSecs<DatePair>)
IB_CONVERTER(DateToSQLTimeStamp, ToStamp<DatePair>)
IB_CONVERTER(DateToSQLTimeStampOffset, ToStampOffset<DatePair>)
IB_CONVERTER(DateToString, PrintedToText<PrintDate, TTextTarget::String>)
IB_CONVERTER(DateToWideString, PrintedToText<PrintDate, TTextTarget::WideString>)
IB_CONVERTER(DateToExtString, PrintedToText<PrintDate, TTextTarget::ExtString>)
IB_CONVERTER(DateToExtWideString, PrintedToText<PrintDate, TTextTarget::ExtWideString>)
IB_CONVERTER(DateToMemo, PrintedToMemo<PrintDate, false>)
IB_CONVERTER(DateToWideMemo, PrintedToMemo<PrintDate, true>)
IB_CONVERTER(DateToBytes, NumberToBytes<int32_t, TBytesTarget::Bytes>)
IB_CONVERTER(DateToVarBytes, NumberToBytes<int32_t, TBytesTarget::VarBytes>)
IB_CONVERTER(DateToExtBytes, NumberToBytes<int32_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(DateToExtVarBytes, NumberToBytes<int32_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(DateToBlob, NumberToBytes<int32_t, TBytesTarget::Blob>)
IB_CONVERTER(DateToVariant, DateVariant)

// From dtTime.
IB_CONVERTER(TimeToDateTime, DayTimeToMSecs<TimePair>)
IB_CONVERTER(TimeToSQLTimeStamp, ToStamp<TimePair>)
IB_CONVERTER(TimeToSQLTimeStampOffset, ToStampOffset<TimePair>)
IB_CONVERTER(TimeToString, PrintedToText<PrintTime, TTextTarget::String>)
IB_CONVERTER(TimeToWideString, PrintedToText<PrintTime, TTextTarget::WideString>)
IB_CONVERTER(TimeToExtString, PrintedToText<PrintTime, TTextTarget::ExtString>)
IB_CONVERTER(TimeToExtWideString, PrintedToText<PrintTime, TTextTarget::ExtWideString>)
IB_CONVERTER(TimeToMemo, PrintedToMemo<PrintTime, false>)
IB_CONVERTER(TimeToWideMemo, PrintedToMemo<PrintTime, true>)
IB_CONVERTER(TimeToBytes, NumberToBytes<int32_t, TBytesTarget::Bytes>)
IB_CONVERTER(TimeToVarBytes, NumberToBytes<int32_t, TBytesTarget::VarBytes>)
IB_CONVERTER(TimeToExtBytes, NumberToBytes<int32_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(TimeToExtVarBytes, NumberToBytes<int32_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(TimeToBlob, NumberToBytes<int32_t, TBytesTarget::Blob>)
IB_CONVERTER(TimeToVariant, TimeVariant)

// From dtDateTime.
IB_CONVERTER(DateTimeToDate, DayTimePart<DateTimePair, false>)
IB_CONVERTER(DateTimeToTime, DayTimePart<DateTimePair, true>)
IB_CONVERTER(DateTimeToSQLTimeStamp, ToStamp<DateTimePair>)
IB_CONVERTER(DateTimeToSQLTimeStampOffset, ToStampOffset<DateTimePair>)
IB_CONVERTER(DateTimeToString, PrintedToText<PrintDateTime, TTextTarget::String>)
IB_CONVERTER(DateTimeToWideString, PrintedToText<PrintDateTime, TTextTarget::WideString>)
IB_CONVERTER(DateTimeToExtString, PrintedToText<PrintDateTime, TTextTarget::ExtString>)
IB_CONVERTER(DateTimeToExtWideString, PrintedToText<PrintDateTime, TTextTarget::ExtWideString>)
IB_CONVERTER(DateTimeToMemo, PrintedToMemo<PrintDateTime, false>)
IB_CONVERTER(DateTimeToWideMemo, PrintedToMemo<PrintDateTime, true>)
IB_CONVERTER(DateTimeToBytes, NumberToBytes<double, TBytesTarget::Bytes>)
IB_CONVERTER(DateTimeToVarBytes, NumberToBytes<double, TBytesTarget::VarBytes>)
IB_CONVERTER(DateTimeToExtBytes, NumberToBytes<double, TBytesTarget::ExtBytes>)
IB_CONVERTER(DateTimeToExtVarBytes, NumberToBytes<double, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(DateTimeToBlob, NumberToBytes<double, TBytesTarget::Blob>)
IB_CONVERTER(DateTimeToVariant, DateTimeVariant)
