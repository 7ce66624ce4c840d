// Converters from the four text types (dtString, dtExtString, dtWideString,
// dtExtWideString) to every target, and from the memos (dtMemo, dtWideMemo)
// to numbers, Booleans, dates, times and time stamps, which read alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/CRTimeStamp.h"
#include "recorddata/Blob.h"
#include "runtime/Exceptions.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapBytes.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// The memos are read whole as 8-bit text by the readers of numbers, dates
// and times; nothing else takes them as a text source.
enum class TTextSource { String, ExtString, WideString, ExtWideString, Memo, WideMemo };

template <TTextSource Source>
inline constexpr bool IsWideSource =
    Source == TTextSource::WideString || Source == TTextSource::ExtWideString;
template <TTextTarget Target>
inline constexpr bool IsWideTarget =
    Target == TTextTarget::WideString || Target == TTextTarget::ExtWideString;

template <TTextSource Source>
using TSourceChar = std::conditional_t<IsWideSource<Source>, char16_t, char>;

// Where the source's units lie: in the record, or in the heap chunk whose
// reference the record holds (nil when it holds none).
template <TTextSource Source>
const TSourceChar<Source>* SourceUnits(const TConvertInfo& Info) {
  if constexpr (Source == TTextSource::String || Source == TTextSource::WideString)
    return static_cast<const TSourceChar<Source>*>(Info.Source);
  else
    return LoadRef<const TSourceChar<Source>>(Info.Source);
}

// Exactly SourceLen units of the source (none when it is negative); a NUL
// among them is a character like any other.
template <TTextSource Source>
std::basic_string<TSourceChar<Source>> SourceText(const TConvertInfo& Info) {
  using Ch = TSourceChar<Source>;
  std::basic_string<Ch> text;
  if (Info.SourceLen <= 0) return text;
  const Ch* Units = SourceUnits<Source>(Info);
  IB_ASSERT(Units != nullptr, "CRDataTypeMap");
  text.resize(static_cast<size_t>(Info.SourceLen));
  // memcpy: UTF-16 units in a record need not be aligned.
  std::memcpy(text.data(), Units, text.size() * sizeof(Ch));
  return text;
}

// A memo's text from SourceOffset on (UTF-16 made 8-bit); SourceLen leaves
// as its length and SourceOffset as 0.
template <TTextSource Source>
std::string MemoText(TConvertInfo& Info) {
  TBlob* blob = LoadRef<TBlob>(Info.Source);
  std::string text;
  if constexpr (Source == TTextSource::Memo)
    TDataConverters::GetBlobAnsiText(blob, Info.SourceOffset, Info.SourceLen, 0, -1, text);
  else
    TDataConverters::GetBlobWideTextAsAnsi(blob, Info.SourceOffset, Info.SourceLen, 0, -1, text,
                                           true);
  return text;
}

// The source text as 8-bit text, which every number, date and GUID reader takes.
template <TTextSource Source>
std::string SourceAnsiText(TConvertInfo& Info) {
  if constexpr (Source == TTextSource::Memo || Source == TTextSource::WideMemo)
    return MemoText<Source>(Info);
  else if constexpr (IsWideSource<Source>)
    return Utf16ToUtf8(SourceText<Source>(Info));
  else
    return SourceText<Source>(Info);
}

// The units before the first NUL unit, read one by one by memcpy: UTF-16
// text in a record may lie at an odd address.
template <typename Ch>
int32_t MeasureUnits(const Ch* Units) {
  int32_t count = 0;
  for (Ch Unit;; ++count) {
    std::memcpy(&Unit, Units + count, sizeof Unit);
    if (Unit == 0) return count;
  }
}

// Count units (measured up to the NUL when negative) into a text target from
// SourceOffset on, under the copy protocol of TDataConverters.
template <TTextTarget Target, typename Ch>
TConvertStatus PutUnits(TConvertInfo& Info, const Ch* Units, int32_t Count) {
  static_assert(IsWideTarget<Target> == std::is_same_v<Ch, char16_t>, "one width on both sides");
  if (Units == nullptr) {
    // A heap source without a chunk is the empty text.
    IB_ASSERT(Count <= 0, "CRDataTypeMap");
    Count = 0;
    static constexpr Ch NoUnits[1] = {};
    Units = NoUnits;
  } else if (Count < 0) {
    Count = MeasureUnits(Units);
  }
  Info.SourceLen = Count;
  if constexpr (Target == TTextTarget::String)
    return TDataConverters::CopyAnsiChars(Units, Info.SourceOffset, Info.SourceLen,
                                          static_cast<char*>(Info.Dest), Info.DestOffset,
                                          Info.DestLen, Info.IgnoreConvertErrors);
  else if constexpr (Target == TTextTarget::WideString)
    return TDataConverters::CopyWideChars(Units, Info.SourceOffset, Info.SourceLen,
                                          static_cast<char16_t*>(Info.Dest), Info.DestOffset,
                                          Info.DestLen, Info.IgnoreConvertErrors);
  else {
    void* chunk = LoadRef<void>(Info.Dest);
    TConvertStatus status;
    if constexpr (Target == TTextTarget::ExtString)
      status = TDataConverters::CopyAnsiCharsToHeap(Info.StringHeap, Units, Info.SourceOffset,
                                                    Info.SourceLen, chunk, Info.DestOffset,
                                                    Info.DestLen, Info.IgnoreConvertErrors);
    else
      status = TDataConverters::CopyWideCharsToHeap(Info.StringHeap, Units, Info.SourceOffset,
                                                    Info.SourceLen, chunk, Info.DestOffset,
                                                    Info.DestLen, Info.IgnoreConvertErrors);
    StoreRef(Info.Dest, chunk);
    return status;
  }
}

// Same width: the units where they lie. Another width: the source text
// converted, with SourceOffset and the capacity counted in the target's units.
template <TTextSource Source, TTextTarget Target>
TConvertStatus TextToText(TConvertInfo& Info) {
  if constexpr (IsWideSource<Source> == IsWideTarget<Target>) {
    return PutUnits<Target>(Info, SourceUnits<Source>(Info), Info.SourceLen);
  } else {
    const auto text = [&] {
      if constexpr (IsWideTarget<Target>)
        return Utf8ToUtf16(SourceText<Source>(Info));
      else
        return Utf16ToUtf8(SourceText<Source>(Info));
    }();
    // The offset counts into this temporary text: one before it would read outside.
    IB_ASSERT(Info.SourceOffset >= 0, "CRDataTypeMap");
    return PutUnits<Target>(Info, text.c_str(), static_cast<int32_t>(text.size()));
  }
}

// Stores Value when there is nothing to report or errors are ignored;
// answers Status either way.
template <typename T>
TConvertStatus Settle(TConvertInfo& Info, TConvertStatus Status, T Value) {
  if (Status == csSuccess || Info.IgnoreConvertErrors) StoreValue<T>(Info.Dest, Value);
  return Status;
}

// The floating-point reader with the process-wide separators; with the
// module's settings a blank is the thousands separator and fails the number.
bool ReadFloating(const std::string& Text, long double& Value) {
  const TFormatSettings& settings = DefaultFormatSettings();
  return TryStrToExtended(Text, Value, settings.DecimalSeparator, settings.ThousandSeparator);
}

// A number that the integer readers refuse may still be a whole number in
// floating or exponent form; its fraction is cut toward zero.
template <typename Wide>
TConvertStatus ReadFloatingAsInteger(const std::string& Text, Wide& Value) {
  Value = 0;
  long double f = 0;
  if (!ReadFloating(Text, f)) return csInvalidIntegerValue;
  const bool inRange = std::is_unsigned_v<Wide>
                           ? f >= 0 && f <= 18446744073709551615.0L
                           : f >= -9223372036854775808.0L && f <= 9223372036854775807.0L;
  if (!inRange) return csValueOutOfRange;
  Value = static_cast<Wide>(f);
  return std::trunc(f) != f ? csFractionTruncated : csSuccess;
}

// Read as a 64-bit number (unsigned for dtUInt64), then bounded by the
// target: the reading's status, unless the bound fails after it.
template <TTextSource Source, typename T>
TConvertStatus TextToInt(TConvertInfo& Info) {
  using Wide = std::conditional_t<std::is_same_v<T, uint64_t>, uint64_t, int64_t>;
  const std::string text = Trim(SourceAnsiText<Source>(Info));
  Wide V = 0;
  bool read;
  if constexpr (std::is_same_v<Wide, uint64_t>)
    read = TryStrToUInt64(text, V);
  else
    read = TryStrToInt64(text, V);
  const TConvertStatus status = read ? csSuccess : ReadFloatingAsInteger(text, V);
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  if (std::in_range<T>(V)) {
    StoreValue<T>(Info.Dest, static_cast<T>(V));
    return status;
  }
  if (Info.IgnoreConvertErrors)
    StoreValue<T>(Info.Dest, std::cmp_less(V, 0) ? std::numeric_limits<T>::min()
                                                 : std::numeric_limits<T>::max());
  return std::max(status, csValueOutOfRange);
}

// The bound is the constant 3.4E38, a little below the largest single.
template <TTextSource Source>
TConvertStatus TextToSingle(TConvertInfo& Info) {
  long double v = 0;
  if (!ReadFloating(Trim(SourceAnsiText<Source>(Info)), v))
    return Settle<float>(Info, csInvalidNumericValue, 0);
  constexpr long double bound = 3.4E38L;
  if (v < -bound || v > bound)
    return Settle<float>(Info, csValueOutOfRange, static_cast<float>(v < 0 ? -bound : bound));
  return Settle<float>(Info, csSuccess, static_cast<float>(v));
}

// dtFloat, dtCurrency (both doubles) and dtExtended: the number as read,
// rounded to the target; no range of their own.
template <TTextSource Source, typename T>
TConvertStatus TextToFloating(TConvertInfo& Info) {
  long double v = 0;
  const bool read = ReadFloating(Trim(SourceAnsiText<Source>(Info)), v);
  return Settle<T>(Info, read ? csSuccess : csInvalidNumericValue,
                   read ? static_cast<T>(v) : T{0});
}

// An empty text reads as zero here, unlike the other number targets.
template <TTextSource Source>
TConvertStatus TextToBCD(TConvertInfo& Info) {
  TBcd value;
  if (!TDataConverters::TryStrToBcd(Trim(SourceAnsiText<Source>(Info)), value))
    return Settle<int64_t>(Info, csInvalidNumericValue, 0);
  // Nothing is stored for a status reported, not even the clamped value of
  // an overflow.
  int64_t scaled = 0;
  const TConvertStatus status = TDataConverters::FmtBcdToBcdValue(
      value, scaled, Info.DestLen, Info.DestScale, Info.IgnoreConvertErrors);
  return Settle<int64_t>(Info, status, scaled);
}

template <TTextSource Source>
TConvertStatus TextToFMTBCD(TConvertInfo& Info) {
  TBcd value;
  TConvertStatus status = csSuccess;
  if (!TDataConverters::TryStrToBcd(Trim(SourceAnsiText<Source>(Info)), value)) {
    if (!Info.IgnoreConvertErrors) return csInvalidNumericValue;
    value = ZeroFmtBcd();
    status = csInvalidNumericValue;
  }
  return PutFmtBcd(Info, value, status);
}

// A number is true when not zero; otherwise "True" or "False" in any case.
template <TTextSource Source>
TConvertStatus TextToBoolean(TConvertInfo& Info) {
  const TFormatSettings& settings = DefaultFormatSettings();
  bool v = false;
  const bool read = TryStrToBool(Trim(SourceAnsiText<Source>(Info)), v,
                                 settings.DecimalSeparator, settings.ThousandSeparator);
  return Settle<uint16_t>(Info, read ? csSuccess : csInvalidBooleanValue, v ? 0xFFFF : 0);
}

// A time of day in the text is dropped with csDataTruncated, and the date
// is stored all the same.
template <TTextSource Source>
TConvertStatus TextToDate(TConvertInfo& Info) {
  int32_t day = 0;
  const TConvertStatus status = TDataConverters::ParseDate(
      SourceAnsiText<Source>(Info), Info.Format, day, Info.IgnoreConvertErrors);
  if (status != csInvalidDateTimeValue || Info.IgnoreConvertErrors)
    StoreValue<int32_t>(Info.Dest, day);
  return status;
}

// A date part in the text is dropped without a status.
template <TTextSource Source>
TConvertStatus TextToTime(TConvertInfo& Info) {
  int32_t milliseconds = 0;
  const TConvertStatus status = TDataConverters::ParseTime(
      SourceAnsiText<Source>(Info), Info.Format, milliseconds, Info.IgnoreConvertErrors);
  return Settle<int32_t>(Info, status, milliseconds);
}

// Stored as milliseconds: the day number times 86400000 plus the time of day.
template <TTextSource Source>
TConvertStatus TextToDateTime(TConvertInfo& Info) {
  TDateTime value = 0;
  const bool read = TDataConverters::TryParseDateTime(SourceAnsiText<Source>(Info), Info.Format,
                                                      value);
  if (!read) value = 0;
  return Settle<double>(Info, read ? csSuccess : csInvalidDateTimeValue,
                        TimeStampToMSecs(DateTimeToTimeStamp(value)));
}

// An 8-bit record text and a memo are read in the form their settings
// print; the other sources take the rule's format.
template <TTextSource Source>
TConvertStatus TextToSQLTimeStamp(TConvertInfo& Info) {
  std::string format = Info.Format;
  if constexpr (Source == TTextSource::String || Source == TTextSource::Memo ||
                Source == TTextSource::WideMemo) {
    const TFormatSettings& settings =
        Info.FormatSettings ? *Info.FormatSettings : DefaultFormatSettings();
    format = settings.ShortDateFormat + " " + settings.LongTimeFormat;
  }
  // read into a work value, so that a failed parse leaves the destination.
  TSQLTimeStamp stamp{};
  const bool read = TDataConverters::ParseSQLTimeStamp(SourceAnsiText<Source>(Info), format,
                                                       stamp);
  return Settle<TSQLTimeStamp>(Info, read ? csSuccess : csInvalidDateTimeValue,
                               read ? stamp : DateTimeToSQLTimeStamp(0));
}

// The time stamp read in zone 0:00.
template <TTextSource Source>
TConvertStatus TextToSQLTimeStampOffset(TConvertInfo& Info) {
  TSQLTimeStamp stamp{};
  const bool read = TDataConverters::ParseSQLTimeStamp(SourceAnsiText<Source>(Info),
                                                       Info.Format, stamp);
  if (!read) stamp = DateTimeToSQLTimeStamp(0);
  TSQLTimeStampOffset value{};
  std::memcpy(&value, &stamp, sizeof stamp);
  return Settle<TSQLTimeStampOffset>(Info, read ? csSuccess : csInvalidDateTimeValue, value);
}

// Trimmed and braced, kept in the letter case written.
template <TTextSource Source>
TConvertStatus TextToGuid(TConvertInfo& Info) {
  const std::string text = SourceAnsiText<Source>(Info);
  Info.SourceLen = static_cast<int32_t>(text.size());
  return TDataConverters::PutGuidText(text, Info.SourceLen, static_cast<char*>(Info.Dest),
                                      Info.DestLen, Info.IgnoreConvertErrors);
}

// The source's units as they lie in memory, SourceLen of them as the caller
// gives it (never measured): two bytes a UTF-16 unit, low byte first.
// SourceOffset counts bytes.
template <TTextSource Source, TBytesTarget Target>
TConvertStatus TextToBytes(TConvertInfo& Info) {
  const void* units = SourceUnits<Source>(Info);
  const int32_t total = Info.SourceLen * static_cast<int32_t>(sizeof(TSourceChar<Source>));
  // A heap source without a chunk is the empty text.
  IB_ASSERT(units != nullptr || total <= 0, "CRDataTypeMap");
  return PutBytes(Info, units, total, Info.SourceOffset, Target);
}

// The 8-bit text (UTF-16 made 8-bit) into a single-byte blob; 8-bit text
// goes from where it lies, uncopied (a long text's copy would cost as much
// as the blob's own).
template <TTextSource Source>
TConvertStatus TextToMemo(TConvertInfo& Info) {
  if constexpr (Source == TTextSource::String || Source == TTextSource::ExtString) {
    if (Info.SourceLen <= 0) return PutTextMemo(Info, std::string_view());
    const char* units = SourceUnits<Source>(Info);
    IB_ASSERT(units != nullptr, "CRDataTypeMap");
    return PutTextMemo(Info, std::string_view(units, static_cast<size_t>(Info.SourceLen)));
  } else {
    return PutTextMemo(Info, SourceAnsiText<Source>(Info));
  }
}

// The UTF-16 text (8-bit text widened) into a UTF-16 blob.
template <TTextSource Source>
TConvertStatus TextToWideMemo(TConvertInfo& Info) {
  if constexpr (IsWideSource<Source>)
    return PutTextMemo(Info, SourceText<Source>(Info));
  else
    return PutTextMemo(Info, Utf8ToUtf16(SourceText<Source>(Info)));
}

// The UTF-16 units into a blob of whatever kind, which it keeps.
template <TTextSource Source>
TConvertStatus TextToBlobUnits(TConvertInfo& Info) {
  static_assert(IsWideSource<Source>, "8-bit text goes to a blob as a memo");
  return PutTextMemo(Info, SourceText<Source>(Info), true);
}

// A string variant of the text in its own width.
template <TTextSource Source>
TConvertStatus TextToVariant(TConvertInfo& Info) {
  PutVariantValue(Info, Variant(SourceText<Source>(Info)));
  return csSuccess;
}

constexpr TTextSource String = TTextSource::String;
constexpr TTextSource ExtString = TTextSource::ExtString;
constexpr TTextSource WideString = TTextSource::WideString;
constexpr TTextSource ExtWideString = TTextSource::ExtWideString;
constexpr TTextSource Memo = TTextSource::Memo;
constexpr TTextSource WideMemo = TTextSource::WideMemo;

}  // namespace

// From dtString.
IB_CONVERTER(StringToString, TextToText<String, TTextTarget::String>)
IB_CONVERTER(StringToExtString, TextToText<String, TTextTarget::ExtString>)
IB_CONVERTER(StringToWideString, TextToText<String, TTextTarget::WideString>)
IB_CONVERTER(StringToExtWideString, TextToText<String, TTextTarget::ExtWideString>)
IB_CONVERTER(StringToInt8, TextToInt<String, int8_t>)
IB_CONVERTER(StringToUInt8, TextToInt<String, uint8_t>)
IB_CONVERTER(StringToInt16, TextToInt<String, int16_t>)
IB_CONVERTER(StringToUInt16, TextToInt<String, uint16_t>)
IB_CONVERTER(StringToInt32, TextToInt<String, int32_t>)
IB_CONVERTER(StringToUInt32, TextToInt<String, uint32_t>)
IB_CONVERTER(StringToInt64, TextToInt<String, int64_t>)
IB_CONVERTER(StringToUInt64, TextToInt<String, uint64_t>)
IB_CONVERTER(StringToSingle, TextToSingle<String>)
IB_CONVERTER(StringToFloat, TextToFloating<String, double>)
IB_CONVERTER(StringToExtended, TextToFloating<String, long double>)
IB_CONVERTER(StringToBCD, TextToBCD<String>)
IB_CONVERTER(StringToFMTBCD, TextToFMTBCD<String>)
IB_CONVERTER(StringToBoolean, TextToBoolean<String>)
IB_CONVERTER(StringToDate, TextToDate<String>)
IB_CONVERTER(StringToTime, TextToTime<String>)
IB_CONVERTER(StringToDateTime, TextToDateTime<String>)
IB_CONVERTER(StringToSQLTimeStamp, TextToSQLTimeStamp<String>)
IB_CONVERTER(StringToSQLTimeStampOffset, TextToSQLTimeStampOffset<String>)
IB_CONVERTER(StringToGuid, TextToGuid<String>)

// From dtExtString.
IB_CONVERTER(ExtStringToString, TextToText<ExtString, TTextTarget::String>)
IB_CONVERTER(ExtStringToExtString, TextToText<ExtString, TTextTarget::ExtString>)
IB_CONVERTER(ExtStringToWideString, TextToText<ExtString, TTextTarget::WideString>)
IB_CONVERTER(ExtStringToExtWideString, TextToText<ExtString, TTextTarget::ExtWideString>)
IB_CONVERTER(ExtStringToInt8, TextToInt<ExtString, int8_t>)
IB_CONVERTER(ExtStringToUInt8, TextToInt<ExtString, uint8_t>)
IB_CONVERTER(ExtStringToInt16, TextToInt<ExtString, int16_t>)
IB_CONVERTER(ExtStringToUInt16, TextToInt<ExtString, uint16_t>)
IB_CONVERTER(ExtStringToInt32, TextToInt<ExtString, int32_t>)
IB_CONVERTER(ExtStringToUInt32, TextToInt<ExtString, uint32_t>)
IB_CONVERTER(ExtStringToInt64, TextToInt<ExtString, int64_t>)
IB_CONVERTER(ExtStringToUInt64, TextToInt<ExtString, uint64_t>)
IB_CONVERTER(ExtStringToSingle, TextToSingle<ExtString>)
IB_CONVERTER(ExtStringToFloat, TextToFloating<ExtString, double>)
IB_CONVERTER(ExtStringToExtended, TextToFloating<ExtString, long double>)
IB_CONVERTER(ExtStringToBCD, TextToBCD<ExtString>)
IB_CONVERTER(ExtStringToFMTBCD, TextToFMTBCD<ExtString>)
IB_CONVERTER(ExtStringToBoolean, TextToBoolean<ExtString>)
IB_CONVERTER(ExtStringToDate, TextToDate<ExtString>)
IB_CONVERTER(ExtStringToTime, TextToTime<ExtString>)
IB_CONVERTER(ExtStringToDateTime, TextToDateTime<ExtString>)
IB_CONVERTER(ExtStringToSQLTimeStamp, TextToSQLTimeStamp<ExtString>)
IB_CONVERTER(ExtStringToSQLTimeStampOffset, TextToSQLTimeStampOffset<ExtString>)
IB_CONVERTER(ExtStringToGuid, TextToGuid<ExtString>)

// From dtWideString.
IB_CONVERTER(WideStringToString, TextToText<WideString, TTextTarget::String>)
IB_CONVERTER(WideStringToExtString, TextToText<WideString, TTextTarget::ExtString>)
IB_CONVERTER(WideStringToWideString, TextToText<WideString, TTextTarget::WideString>)
IB_CONVERTER(WideStringToExtWideString, TextToText<WideString, TTextTarget::ExtWideString>)
IB_CONVERTER(WideStringToInt8, TextToInt<WideString, int8_t>)
IB_CONVERTER(WideStringToUInt8, TextToInt<WideString, uint8_t>)
IB_CONVERTER(WideStringToInt16, TextToInt<WideString, int16_t>)
IB_CONVERTER(WideStringToUInt16, TextToInt<WideString, uint16_t>)
IB_CONVERTER(WideStringToInt32, TextToInt<WideString, int32_t>)
IB_CONVERTER(WideStringToUInt32, TextToInt<WideString, uint32_t>)
IB_CONVERTER(WideStringToInt64, TextToInt<WideString, int64_t>)
IB_CONVERTER(WideStringToUInt64, TextToInt<WideString, uint64_t>)
IB_CONVERTER(WideStringToSingle, TextToSingle<WideString>)
IB_CONVERTER(WideStringToFloat, TextToFloating<WideString, double>)
IB_CONVERTER(WideStringToExtended, TextToFloating<WideString, long double>)
IB_CONVERTER(WideStringToBCD, TextToBCD<WideString>)
IB_CONVERTER(WideStringToFMTBCD, TextToFMTBCD<WideString>)
IB_CONVERTER(WideStringToBoolean, TextToBoolean<WideString>)
IB_CONVERTER(WideStringToDate, TextToDate<WideString>)
IB_CONVERTER(WideStringToTime, TextToTime<WideString>)
IB_CONVERTER(WideStringToDateTime, TextToDateTime<WideString>)
IB_CONVERTER(WideStringToSQLTimeStamp, TextToSQLTimeStamp<WideString>)
IB_CONVERTER(WideStringToSQLTimeStampOffset, TextToSQLTimeStampOffset<WideString>)
IB_CONVERTER(WideStringToGuid, TextToGuid<WideString>)

// From dtExtWideString.
IB_CONVERTER(ExtWideStringToString, TextToText<ExtWideString, TTextTarget::String>)
IB_CONVERTER(ExtWideStringToExtString, TextToText<ExtWideString, TTextTarget::ExtString>)
IB_CONVERTER(ExtWideStringToWideString, TextToText<ExtWideString, TTextTarget::WideString>)
IB_CONVERTER(ExtWideStringToExtWideString,
             TextToText<ExtWideString, TTextTarget::ExtWideString>)
IB_CONVERTER(ExtWideStringToInt8, TextToInt<ExtWideString, int8_t>)
IB_CONVERTER(ExtWideStringToUInt8, TextToInt<ExtWideString, uint8_t>)
IB_CONVERTER(ExtWideStringToInt16, TextToInt<ExtWideString, int16_t>)
IB_CONVERTER(ExtWideStringToUInt16, TextToInt<ExtWideString, uint16_t>)
IB_CONVERTER(ExtWideStringToInt32, TextToInt<ExtWideString, int32_t>)
IB_CONVERTER(ExtWideStringToUInt32, TextToInt<ExtWideString, uint32_t>)
IB_CONVERTER(ExtWideStringToInt64, TextToInt<ExtWideString, int64_t>)
IB_CONVERTER(ExtWideStringToUInt64, TextToInt<ExtWideString, uint64_t>)
IB_CONVERTER(ExtWideStringToSingle, TextToSingle<ExtWideString>)
IB_CONVERTER(ExtWideStringToFloat, TextToFloating<ExtWideString, double>)
IB_CONVERTER(ExtWideStringToExtended, TextToFloating<ExtWideString, long double>)
IB_CONVERTER(ExtWideStringToBCD, TextToBCD<ExtWideString>)
IB_CONVERTER(ExtWideStringToFMTBCD, TextToFMTBCD<ExtWideString>)
IB_CONVERTER(ExtWideStringToBoolean, TextToBoolean<ExtWideString>)
IB_CONVERTER(ExtWideStringToDate, TextToDate<ExtWideString>)
IB_CONVERTER(ExtWideStringToTime, TextToTime<ExtWideString>)
IB_CONVERTER(ExtWideStringToDateTime, TextToDateTime<ExtWideString>)
IB_CONVERTER(ExtWideStringToSQLTimeStamp, TextToSQLTimeStamp<ExtWideString>)
IB_CONVERTER(ExtWideStringToSQLTimeStampOffset, TextToSQLTimeStampOffset<ExtWideString>)
IB_CONVERTER(ExtWideStringToGuid, TextToGuid<ExtWideString>)

// From dtString to bytes, blobs and variants.
IB_CONVERTER(StringToBytes, TextToBytes<String, TBytesTarget::Bytes>)
IB_CONVERTER(StringToVarBytes, TextToBytes<String, TBytesTarget::VarBytes>)
IB_CONVERTER(StringToExtBytes, TextToBytes<String, TBytesTarget::ExtBytes>)
IB_CONVERTER(StringToExtVarBytes, TextToBytes<String, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(StringToMemo, TextToMemo<String>)
IB_CONVERTER(StringToWideMemo, TextToWideMemo<String>)
IB_CONVERTER(StringToVariant, TextToVariant<String>)

// From dtExtString to bytes, blobs and variants.
IB_CONVERTER(ExtStringToBytes, TextToBytes<ExtString, TBytesTarget::Bytes>)
IB_CONVERTER(ExtStringToVarBytes, TextToBytes<ExtString, TBytesTarget::VarBytes>)
IB_CONVERTER(ExtStringToExtBytes, TextToBytes<ExtString, TBytesTarget::ExtBytes>)
IB_CONVERTER(ExtStringToExtVarBytes, TextToBytes<ExtString, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(ExtStringToMemo, TextToMemo<ExtString>)
IB_CONVERTER(ExtStringToWideMemo, TextToWideMemo<ExtString>)
IB_CONVERTER(ExtStringToVariant, TextToVariant<ExtString>)

// From dtWideString to bytes, blobs and variants.
IB_CONVERTER(WideStringToBytes, TextToBytes<WideString, TBytesTarget::Bytes>)
IB_CONVERTER(WideStringToVarBytes, TextToBytes<WideString, TBytesTarget::VarBytes>)
IB_CONVERTER(WideStringToExtBytes, TextToBytes<WideString, TBytesTarget::ExtBytes>)
IB_CONVERTER(WideStringToExtVarBytes, TextToBytes<WideString, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(WideStringToMemo, TextToMemo<WideString>)
IB_CONVERTER(WideStringToWideMemo, TextToWideMemo<WideString>)
IB_CONVERTER(WideStringToBlob, TextToBlobUnits<WideString>)
IB_CONVERTER(WideStringToVariant, TextToVariant<WideString>)

// From dtExtWideString to bytes, blobs and variants.
IB_CONVERTER(ExtWideStringToBytes, TextToBytes<ExtWideString, TBytesTarget::Bytes>)
IB_CONVERTER(ExtWideStringToVarBytes, TextToBytes<ExtWideString, TBytesTarget::VarBytes>)
IB_CONVERTER(ExtWideStringToExtBytes, TextToBytes<ExtWideString, TBytesTarget::ExtBytes>)
IB_CONVERTER(ExtWideStringToExtVarBytes, TextToBytes<ExtWideString, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(ExtWideStringToMemo, TextToMemo<ExtWideString>)
IB_CONVERTER(ExtWideStringToWideMemo, TextToWideMemo<ExtWideString>)
IB_CONVERTER(ExtWideStringToBlob, TextToBlobUnits<ExtWideString>)
IB_CONVERTER(ExtWideStringToVariant, TextToVariant<ExtWideString>)

// From dtMemo, read whole as text.
IB_CONVERTER(MemoToInt8, TextToInt<Memo, int8_t>)
IB_CONVERTER(MemoToUInt8, TextToInt<Memo, uint8_t>)
IB_CONVERTER(MemoToInt16, TextToInt<Memo, int16_t>)
IB_CONVERTER(MemoToUInt16, TextToInt<Memo, uint16_t>)
IB_CONVERTER(MemoToInt32, TextToInt<Memo, int32_t>)
IB_CONVERTER(MemoToUInt32, TextToInt<Memo, uint32_t>)
IB_CONVERTER(MemoToInt64, TextToInt<Memo, int64_t>)
IB_CONVERTER(MemoToUInt64, TextToInt<Memo, uint64_t>)
IB_CONVERTER(MemoToSingle, TextToSingle<Memo>)
IB_CONVERTER(MemoToFloat, TextToFloating<Memo, double>)
IB_CONVERTER(MemoToExtended, TextToFloating<Memo, long double>)
IB_CONVERTER(MemoToBCD, TextToBCD<Memo>)
IB_CONVERTER(MemoToFMTBCD, TextToFMTBCD<Memo>)
IB_CONVERTER(MemoToBoolean, TextToBoolean<Memo>)
IB_CONVERTER(MemoToDate, TextToDate<Memo>)
IB_CONVERTER(MemoToTime, TextToTime<Memo>)
IB_CONVERTER(MemoToDateTime, TextToDateTime<Memo>)
IB_CONVERTER(MemoToSQLTimeStamp, TextToSQLTimeStamp<Memo>)
IB_CONVERTER(MemoToSQLTimeStampOffset, TextToSQLTimeStampOffset<Memo>)

// From dtWideMemo, read whole as text.
IB_CONVERTER(WideMemoToInt8, TextToInt<WideMemo, int8_t>)
IB_CONVERTER(WideMemoToUInt8, TextToInt<WideMemo, uint8_t>)
IB_CONVERTER(WideMemoToInt16, TextToInt<WideMemo, int16_t>)
IB_CONVERTER(WideMemoToUInt16, TextToInt<WideMemo, uint16_t>)
IB_CONVERTER(WideMemoToInt32, TextToInt<WideMemo, int32_t>)
IB_CONVERTER(WideMemoToUInt32, TextToInt<WideMemo, uint32_t>)
IB_CONVERTER(WideMemoToInt64, TextToInt<WideMemo, int64_t>)
IB_CONVERTER(WideMemoToUInt64, TextToInt<WideMemo, uint64_t>)
IB_CONVERTER(WideMemoToSingle, TextToSingle<WideMemo>)
IB_CONVERTER(WideMemoToFloat, TextToFloating<WideMemo, double>)
IB_CONVERTER(WideMemoToExtended, TextToFloating<WideMemo, long double>)
IB_CONVERTER(WideMemoToBCD, TextToBCD<WideMemo>)
IB_CONVERTER(WideMemoToFMTBCD, TextToFMTBCD<WideMemo>)
IB_CONVERTER(WideMemoToBoolean, TextToBoolean<WideMemo>)
IB_CONVERTER(WideMemoToDate, TextToDate<WideMemo>)
IB_CONVERTER(WideMemoToTime, TextToTime<WideMemo>)
IB_CONVERTER(WideMemoToDateTime, TextToDateTime<WideMemo>)
IB_CONVERTER(WideMemoToSQLTimeStamp, TextToSQLTimeStamp<WideMemo>)
IB_CONVERTER(WideMemoToSQLTimeStampOffset, TextToSQLTimeStampOffset<WideMemo>)
