// The number, date and time helpers of the converters: decimal text, dtBCD
// values and fitting a decimal to a precision and scale; parsing dates,
// times and time stamps with a format; printing and validating time stamps.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "foundation/CRFunctions.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// The value times 10000, places beyond the fourth dropped; false when that
// leaves the signed 64-bit range.
bool BcdToScaledValue(const TBcd& Value, bool& Negative, int64_t& Scaled) {
  // BcdToStr is given '.' as its separator, so the split below finds the point whatever separator
  // the default settings use.
  const std::string text = BcdToStr(Value, '.');
  std::string_view rest(text);
  Negative = !rest.empty() && rest.front() == '-';
  if (Negative) rest.remove_prefix(1);
  const size_t point = rest.find('.');
  std::string digits(rest.substr(0, point));
  std::string fraction(point == std::string_view::npos ? "" : rest.substr(point + 1));
  // Padding or cutting to exactly four places scales by 10000. For example, "-12.34567" gives
  // digits "12" and fraction "3456", so Scaled is -123456. The fifth place is dropped, not
  // rounded.
  fraction.resize(4, '0');
  digits += fraction;
  // The magnitude, capped once it passes 2^63.
  const unsigned __int128 cap = (static_cast<unsigned __int128>(1) << 63) + 1;
  unsigned __int128 magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    // The cap stops growth on long digit strings but stays above both limits, so any capped
    // magnitude still fails the range check below.
    if (magnitude > cap) magnitude = cap;
  }
  // A negative value may reach 2^63, one more than a positive one, because INT64_MIN has no
  // positive counterpart.
  const unsigned __int128 limit = Negative ? (static_cast<unsigned __int128>(1) << 63)
                                           : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (magnitude > limit) return false;
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN without signed
  // overflow.
  Scaled = Negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(magnitude))
                    : static_cast<int64_t>(magnitude);
  return true;
}

bool BcdIsNegative(const TBcd& Value) {
  // A zero whose sign bit is set does not count as negative.
  return (Value.SignSpecialPlaces & 0x80) != 0 && !BcdIsZero(Value);
}

// Puts a format into the date format, the time format, or both.
using TPatternSetter = void (*)(TFormatSettings& Settings, const std::string& Format);

// The type mapping's settings rewritten for a format: the separators it
// implies, and Pattern (the date or time format, or both) from the format.
// The fields a parse may rewrite start from their start-up values, so a time
// read never uses the date format that an earlier date read left behind.
TFormatSettings& SettingsFor(const std::string& Format, TPatternSetter Pattern) {
  // The reference returned is to this settings object itself, so the rewritten fields stay in it
  // after return; each call resets them first.
  TFormatSettings& s = DataTypeMapFormatSettings();
  const TFormatSettings& startup = DataTypeMapStartupFormatSettings();
  s.ShortDateFormat = startup.ShortDateFormat;
  s.LongTimeFormat = startup.LongTimeFormat;
  s.DateSeparator = startup.DateSeparator;
  s.DecimalSeparator = startup.DecimalSeparator;
  Pattern(s, Format);
  // A hyphen anywhere in the format picks '-', and anything else picks '.'. So "yyyy-mm-dd" gives
  // '-', and "dd/mm/yyyy" gives '.'.
  s.DateSeparator = Format.find('-') != std::string::npos ? '-' : '.';
  s.DecimalSeparator = '.';
  return s;
}

void DatePattern(TFormatSettings& s, const std::string& Format) { s.ShortDateFormat = Format; }
void TimePattern(TFormatSettings& s, const std::string& Format) { s.LongTimeFormat = Format; }
// The part before the first blank is the date's, the part after it the time's.
void DateTimePattern(TFormatSettings& s, const std::string& Format) {
  // "dd.mm.yyyy hh:nn:ss" gives date "dd.mm.yyyy" and time "hh:nn:ss". With no blank, the whole
  // format is the date's and the time format is empty.
  const size_t blank = Format.find(' ');
  s.ShortDateFormat = Format.substr(0, blank);
  s.LongTimeFormat = blank == std::string::npos ? "" : Format.substr(blank + 1);
}

// Trimmed text read with the rewritten settings, or with the process-wide
// ones when there is no format.
bool ParseWith(const std::string& Text, const std::string& Format, TPatternSetter Pattern,
               TDateTime& Value) {
  if (Format.empty()) return TryStrToDateTime(Trim(Text), Value, DefaultFormatSettings());
  return TryStrToDateTime(Trim(Text), Value, SettingsFor(Format, Pattern));
}

}  // namespace

bool TDataConverters::TryStrToBcd(const std::string& Text, TBcd& Value) {
  try {
    // Only the first 255 characters are read, and any exception from the parse becomes false.
    return ::TryStrToBcd(std::string_view(Text).substr(0, 255), Value,
                         DefaultFormatSettings().DecimalSeparator);
  } catch (...) {
    return false;
  }
}

std::string TDataConverters::BcdValueToStr(int64_t Value) {
  // A whole value prints without a fraction, so 50000 gives "5".
  if (Value % 10000 == 0) return IntToStr(Value / 10000);
  // The magnitude is taken in unsigned arithmetic so that INT64_MIN does not overflow.
  const uint64_t magnitude = Value < 0 ? 0 - static_cast<uint64_t>(Value) : uint64_t(Value);
  std::string fraction = std::to_string(magnitude % 10000);
  // The four places get leading zeros and then lose trailing ones. For 10500 the remainder 500
  // becomes "0500", then "05", giving "1.05"; -500 gives "-0.05".
  fraction.insert(0, 4 - fraction.size(), '0');
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return (Value < 0 ? "-" : "") + UIntToStr(magnitude / 10000) +
         DefaultFormatSettings().DecimalSeparator + fraction;
}

TConvertStatus TDataConverters::FmtBcdToBcdValue(const TBcd& Value, int64_t& Dest,
                                                 int32_t Precision, int32_t Scale,
                                                 bool IgnoreConvertErrors) {
  TConvertStatus status = csSuccess;
  // More than four places cannot be held in the scaled form. When errors are ignored,
  // BcdToScaledValue drops the extra places.
  if (GetBcdScaleUsed(Value) > 4) {
    status = csFractionTruncated;
    if (!IgnoreConvertErrors) return status;
  }
  bool negative;
  int64_t v;
  if (!BcdToScaledValue(Value, negative, v)) {
    // Stored even when errors are not ignored, unless the scale check stops it.
    status = csValueOutOfRange;
    // An out-of-range value saturates to the nearer end of the 64-bit range.
    v = negative ? INT64_MIN : INT64_MAX;
  }
  // CheckBcdScale sets csInvalidValueScale only when no status is set yet, so an earlier
  // truncation or range status is kept.
  if (!CheckBcdScale(v, Precision, Scale, IgnoreConvertErrors, status)) return status;
  Dest = v;
  return status;
}

TConvertStatus TDataConverters::FitFmtBcd(TBcd& Dest, int32_t Precision, int32_t Scale,
                                          bool IgnoreConvertErrors, TBcd Value) {
  // With neither precision nor scale positive there is nothing to fit to.
  if (Precision <= 0 && Scale <= 0) {
    Dest = Value;
    return csSuccess;
  }
  TConvertStatus status = csSuccess;
  int digits = GetBcdDigitsUsed(Value);
  const int used = GetBcdScaleUsed(Value);
  // A negative Scale skips the scale check.
  if (Scale >= 0 && Scale < used) {
    status = csInvalidValueScale;
    if (!IgnoreConvertErrors) return status;
    // The whole-number digits plus the target places. For example, 123.456 has 6 digits and 3
    // places, so Scale 1 gives precision 4, and the value is normalized to 4 digits with 1 place.
    const int precision = digits - used + Scale;
    if (precision > 0) {
      TBcd cut;
      TryNormalizeBcd(Value, cut, precision, Scale);  // false: digits were dropped, as meant
      Value = cut;
    } else {
      // Every significant digit lies beyond the scale.
      Value = ZeroFmtBcd(std::max(Scale, 1), Scale);
    }
    // The digits are recounted so the precision check below sees the value after the scale cut.
    digits = GetBcdDigitsUsed(Value);
  }
  if (Precision >= 0 && Precision < digits) {
    status = csValueOutOfRange;
    if (!IgnoreConvertErrors) return status;
    if (Precision == 0) {
      Value = ZeroFmtBcd();
    } else {
      // The largest value of that precision and scale, with the value's sign.
      std::string text = BcdIsNegative(Value) ? "-" : "";
      // Precision 5 with Scale 2 gives "999.99", and Precision 2 with Scale 3 gives "0.999".
      text += Precision <= Scale ? std::string("0") : std::string(size_t(Precision - Scale), '9');
      if (Scale > 0) {
        text += DefaultFormatSettings().DecimalSeparator;
        text.append(size_t(Scale), '9');
      }
      // This is the member TryStrToBcd, which reads the default decimal separator appended above.
      if (!TryStrToBcd(text, Value)) Value = ZeroFmtBcd();
    }
  }
  Dest = Value;
  return status;
}

std::string TDataConverters::CutDateTimeFormat(const std::string& Format, int32_t MaxLen) {
  // A format that already fits is returned unchanged. Otherwise one AM/PM marker is removed, or
  // else trailing 'z' characters and then a dot.
  if (MaxLen >= static_cast<int32_t>(Format.size())) return Format;
  std::string f = Format;
  auto endsWith = [&f](std::string_view tail) {
    return f.size() > tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith("AM/PM")) {
    // endsWith needs the format to be longer than the marker, so a format that is only the marker
    // is left as it is. The marker is removed once, and the result may still be longer than
    // MaxLen.
    f.resize(f.size() - 5);
  } else if (endsWith("AMPM")) {
    f.resize(f.size() - 4);
  } else if (endsWith("A/P")) {
    f.resize(f.size() - 3);
  } else {
    while (static_cast<int32_t>(f.size()) > MaxLen && !f.empty() && f.back() == 'z') f.pop_back();
    if (!f.empty() && f.back() == '.') f.pop_back();
  }
  // Trim drops the blank left before a removed marker, so "hh:nn AM/PM" gives "hh:nn".
  return Trim(f);
}

bool TDataConverters::TryParseDate(const std::string& Text, const std::string& Format,
                                   TDateTime& Value) {
  return ParseWith(Text, Format, DatePattern, Value);
}

bool TDataConverters::TryParseTime(const std::string& Text, const std::string& Format,
                                   TDateTime& Value) {
  return ParseWith(Text, Format, TimePattern, Value);
}

bool TDataConverters::TryParseDateTime(const std::string& Text, const std::string& Format,
                                       TDateTime& Value) {
  return ParseWith(Text, Format, DateTimePattern, Value);
}

TConvertStatus TDataConverters::ParseDate(const std::string& Text, const std::string& Format,
                                          int32_t& Dest, bool IgnoreConvertErrors) {
  TDateTime value = 0;
  TConvertStatus status;
  if (TryParseDate(Text, Format, value)) {
    // A parsed value with a time part still stores its date, but reports csDataTruncated.
    status = value != std::trunc(value) ? csDataTruncated : csSuccess;
  } else {
    status = csInvalidDateTimeValue;
    if (!IgnoreConvertErrors) return status;
    // With errors ignored, the time stamp of TDateTime 0 is stored.
    value = 0;
  }
  Dest = DateTimeToTimeStamp(value).Date;
  return status;
}

TConvertStatus TDataConverters::ParseTime(const std::string& Text, const std::string& Format,
                                          int32_t& Dest, bool IgnoreConvertErrors) {
  TDateTime value = 0;
  TConvertStatus status = csSuccess;
  if (!TryParseTime(Text, Format, value)) {
    status = csInvalidDateTimeValue;
    if (!IgnoreConvertErrors) return status;
    value = 0;
  }
  // Only the time field of the parsed value is kept.
  Dest = DateTimeToTimeStamp(value).Time;
  return status;
}

bool TDataConverters::ParseSQLTimeStamp(const std::string& Text, const std::string& Format,
                                        TSQLTimeStamp& Value) {
  if (Format.empty()) return TryStrToSQLTimeStamp(Trim(Text), Value, 3);
  const TFormatSettings& s = SettingsFor(Format, DateTimePattern);
  std::string rest;
  uint32_t fractions = 0;
  // The fraction is taken off before the formatted parse and put into Value afterwards, so
  // Fractions holds the extracted digits even when the parse fails. An EConvertError from
  // ExtractFractions passes out of this method. Unlike the format-less path, Text is not trimmed
  // here.
  ExtractFractions(Text, s, rest, fractions);
  const bool parsed = TryStrToSQLTimeStampFmt(rest, Value, s, 3);
  Value.Fractions = fractions;
  return parsed;
}

void TDataConverters::ExtractFractions(const std::string& Text, const TFormatSettings& Settings,
                                       std::string& TextWithoutFraction, uint32_t& Fractions) {
  // The scan runs back from the end and stops at a blank or a time separator, so only a decimal
  // separator in the last field counts.
  for (size_t i = Text.size(); i-- > 0;) {
    const char c = Text[i];
    if (c == ' ' || c == Settings.TimeSeparator) break;
    if (c != Settings.DecimalSeparator) continue;
    if (Text.find(' ') >= i) break;  // no blank before it: not a time's fraction
    std::string digits = Text.substr(i + 1);
    // The fraction is padded on the right to six digits, so ".5" gives 500000 and an empty
    // fraction gives 0. More than six digits are kept as they are.
    if (digits.size() < 6) digits.append(6 - digits.size(), '0');
    if (!std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
      throw EConvertError(Format("'%s' is not a valid integer value", {digits}));
    Fractions = static_cast<uint32_t>(StrToInt(digits));
    TextWithoutFraction = Text.substr(0, i);
    return;
  }
  TextWithoutFraction = Text;
  Fractions = 0;
}

TConvertStatus TDataConverters::FormatSQLTimeStamp(const TSQLTimeStamp& Value,
                                                   int32_t FractionDigits, std::string& Result,
                                                   const std::string& Format,
                                                   const TFormatSettings& Settings) {
  Result = SQLTimeStampToStr(Format, Value, Settings);
  // The general format leaves the time out at midnight.
  if (Format.empty() && Value.Hour == 0 && Value.Minute == 0 && Value.Second == 0 &&
      Value.Fractions == 0)
    Result += " " + FormatDateTime("tt", 0, Settings);
  if (FractionDigits > 0) {
    std::string digits = std::to_string(Value.Fractions);
    // Fractions is padded to six digits and cut to FractionDigits, so 1500 with 3 gives ".001". A
    // FractionDigits above 6 still yields at most six digits.
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    Result += "." + digits.substr(0, size_t(FractionDigits));
  }
  return csSuccess;
}

TConvertStatus TDataConverters::ValidateSQLTimeStamp(TSQLTimeStamp& Value) {
  const bool hasDate = Value.Year != 0 || Value.Month != 0 || Value.Day != 0;
  const bool hasTime = Value.Hour != 0 || Value.Minute != 0 || Value.Second != 0;
  // All-zero date and time fields pass as an empty value; Fractions is never checked.
  if (!hasDate && !hasTime) return csSuccess;
  bool valid = true;
  // A date with any zero field fails, and the day is checked against its month's length in that
  // year through DaysInAMonth.
  if (hasDate)
    valid = Value.Year != 0 && Value.Month != 0 && Value.Day != 0 && Value.Month <= 12 &&
            Value.Day <= 31 && Value.Day <= DaysInAMonth(Value.Year, Value.Month);
  if (valid && hasTime) valid = Value.Hour <= 23 && Value.Minute <= 59 && Value.Second <= 59;
  if (valid) return csSuccess;
  // An invalid value is replaced by 1899-12-30 at midnight before the status is returned.
  Value = TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0};
  return csInvalidSQLTimeStampValue;
}
