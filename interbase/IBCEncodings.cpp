// Scaled integers, ISC dates and times, descriptor-area sizes and client texts.
#include "interbase/IBCEncodings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Unicode.h"

namespace {

// Pair days of 1858-11-17, the ISC day 0.
constexpr int32_t ISCDateDelta = 678576;
// ISC days of 1899-12-30, the date-time day 0.
constexpr int32_t ISCDateTimeDelta = DateDelta - ISCDateDelta;
constexpr double ISCTimeUnitsPerDay = 864000000.0;

}  // namespace

TBcd ScaledIntToBcd(int64_t value, int32_t scale) {
  if (value == 0) return NullBcd();
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  const auto n = static_cast<int32_t>(digits.size());
  const char separator = DefaultFormatSettings().DecimalSeparator;
  std::string text = value < 0 ? "-" : "";
  if (scale >= n) {
    // A record holds at most 63 places: any larger scale overflows alike, so
    // the text needs no more zeros than that to be refused.
    const int32_t places = std::min(scale, 64);
    text += '0';
    text += separator;
    text.append(static_cast<size_t>(places - n), '0');
  }
  text += digits;
  TBcd result = StrToBcd(text, separator);
  if (scale > 0 && scale < n) result.SignSpecialPlaces += static_cast<uint8_t>(scale);
  return result;
}

ISC_TIMESTAMP EncodeISCTimeStamp(TDateTime value) {
  // The same values are refused as by the millisecond split.
  DateTimeToTimeStamp(value);
  // The whole day as the date-time holds it; the time of day to the client's
  // unit. A double keeps a time of day to better than 50 microseconds up to
  // the year 9999, so the nearest unit is the one it was made of.
  const double days = std::trunc(value);
  double units = std::nearbyint(std::fabs(value - days) * ISCTimeUnitsPerDay);
  // Rounding never moves a value to the next day.
  if (units >= ISCTimeUnitsPerDay) units = ISCTimeUnitsPerDay - 1;
  ISC_TIMESTAMP result;
  result.timestamp_date = static_cast<ISC_DATE>(static_cast<int64_t>(days) + ISCDateTimeDelta);
  result.timestamp_time = static_cast<ISC_TIME>(units);
  return result;
}

ISC_DATE EncodeISCDate(TDateTime value) { return EncodeISCTimeStamp(value).timestamp_date; }

ISC_TIME EncodeISCTime(TDateTime value) { return EncodeISCTimeStamp(value).timestamp_time; }

TDateTime DecodeISCTimeStamp(const ISC_TIMESTAMP& value) {
  const TDateTime days = DecodeISCDate(value.timestamp_date);
  const TDateTime fraction = DecodeISCTime(value.timestamp_time);
  return days >= 0 ? days + fraction : days - fraction;
}

TDateTime DecodeISCDate(ISC_DATE value) {
  return static_cast<TDateTime>(static_cast<int64_t>(value) - ISCDateTimeDelta);
}

TDateTime DecodeISCTime(ISC_TIME value) { return value / ISCTimeUnitsPerDay; }

size_t XSQLDALength(size_t count, bool version2) { return 24 + count * (version2 ? 312 : 160); }

uint16_t ClientLength(size_t Length, const std::string& Name) {
  if (Length > MaxClientLength)
    RaiseError(Format(SParamStringTruncated, {Name, static_cast<int64_t>(Length),
                                              static_cast<int64_t>(MaxClientLength)}));
  return static_cast<uint16_t>(Length);
}

std::string ClientCStrToString(const char* text, bool useUnicode) {
  if (text == nullptr) return {};
  return ClientBytesToString(text, std::strlen(text), useUnicode);
}

std::string ClientBytesToString(const char* bytes, size_t length, bool useUnicode) {
  if (bytes == nullptr) return {};
  if (useUnicode) length = CheckUtf8ToWs(bytes, length);
  return std::string(bytes, length);
}

std::u16string ClientBytesToWide(const char* bytes, size_t length) {
  if (bytes == nullptr) return {};
  length = CheckUtf8ToWs(bytes, length);
  if (length == 0) return {};
  // A unit takes at least one byte.
  std::u16string text(length, u'\0');
  text.resize(Utf8ToWs(bytes, length, text.data(), length * 2, false) / 2);
  return text;
}

std::string ToClientCString(std::string_view text, bool useUnicode) {
  if (!useUnicode) return std::string(text);
  return Utf16ToUtf8(Utf8ToUtf16(text));
}

void CheckClientText(std::string_view text, const std::string& what) {
  if (text.find('\0') != std::string_view::npos) RaiseError(Format(SNullInClientText, {what}));
}

uint16_t ClientTextLength(std::string_view text) {
  return text.size() <= UINT16_MAX ? static_cast<uint16_t>(text.size()) : 0;
}

size_t WideStringToUtf8Buffer(std::u16string_view text, void* dest, size_t maximum) {
  const std::string bytes = Utf16ToUtf8(text);
  size_t count = bytes.size();
  if (count > maximum) {
    // Back to the lead byte of the character the maximum cuts.
    count = maximum;
    while (count > 0 && (static_cast<uint8_t>(bytes[count]) & 0xC0) == 0x80) --count;
  }
  if (count > 0) std::memcpy(dest, bytes.data(), count);
  return count;
}

size_t StringToUtf8Buffer(std::string_view text, void* dest) {
  const std::string bytes = Utf16ToUtf8(Utf8ToUtf16(text));
  if (!bytes.empty()) std::memcpy(dest, bytes.data(), bytes.size());
  return bytes.size();
}
