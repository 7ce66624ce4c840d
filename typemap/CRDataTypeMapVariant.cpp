// Converters from variants (dtVariant) and GUID text (dtGuid). A variant is
// read through its own casts, whose failures become statuses, or as the raw
// bytes of its value; a GUID is text, read as text or as its 16 bytes.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/CRFunctions.h"
#include "recorddata/SharedObjects.h"
#include "runtime/Bcd.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "runtime/Unicode.h"
#include "runtime/Variant.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapBytes.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// The value held by the variant object that the source slot refers to.
const Variant& SourceVariant(const TConvertInfo& Info) {
  const TVariantObject* object = LoadRef<TVariantObject>(Info.Source);
  IB_ASSERT(object != nullptr, "CRDataTypeMap");
  return object->Value;
}

// Runs a cast of the variant; false when it refuses the value (a kind it
// cannot read, text that is no such value, a value outside its type).
// Allocation and internal errors pass.
template <typename CastFn>
bool TryCast(CastFn Cast) {
  try {
    Cast();
    return true;
  } catch (const EConvertError&) {
  } catch (const EVariantError&) {
  } catch (const EBcdException&) {
  }
  return false;
}

// 1899-12-30 as a day number.
constexpr int32_t ZeroDateDay = 693594;

// Cast to a 32- or 64-bit integer, then bounded by the target: the nearest
// bound with IgnoreConvertErrors. A refused cast gives 0 with it.
template <typename T>
TConvertStatus VariantToInt(TConvertInfo& Info) {
  using Wide = std::conditional_t<
      std::is_same_v<T, uint64_t>, uint64_t,
      std::conditional_t<std::is_same_v<T, int64_t> || std::is_same_v<T, uint32_t>, int64_t,
                         int32_t>>;
  const Variant& v = SourceVariant(Info);
  Wide w = 0;
  const bool cast = TryCast([&] {
    if constexpr (std::is_same_v<Wide, uint64_t>)
      w = v.AsUInt64();
    else if constexpr (std::is_same_v<Wide, int64_t>)
      w = v.AsInt64();
    else
      w = v.AsInteger();
  });
  if (!cast) {
    if (Info.IgnoreConvertErrors) StoreValue<T>(Info.Dest, 0);
    return csInvalidIntegerValue;
  }
  if (std::in_range<T>(w)) {
    StoreValue<T>(Info.Dest, static_cast<T>(w));
    return csSuccess;
  }
  if (Info.IgnoreConvertErrors)
    StoreValue<T>(Info.Dest, std::cmp_less(w, 0) ? std::numeric_limits<T>::min()
                                                 : std::numeric_limits<T>::max());
  return csValueOutOfRange;
}

// The variant as a floating number; false when it is none.
bool VariantNumber(const TConvertInfo& Info, long double& X) {
  const Variant& v = SourceVariant(Info);
  return TryCast([&] { X = v.AsDouble(); });
}

// Rounded to the target's precision; no range of its own.
template <typename T>
TConvertStatus VariantToFloating(TConvertInfo& Info) {
  long double x = 0;
  if (!VariantNumber(Info, x)) {
    if (Info.IgnoreConvertErrors) StoreValue<T>(Info.Dest, T{0});
    return csInvalidNumericValue;
  }
  StoreValue<T>(Info.Dest, static_cast<T>(x));
  return csSuccess;
}

// The number as an extended value through the extended source's converter
// to a decimal kind.
template <TConvertProcedure FromExtended, bool Fmt>
TConvertStatus VariantToDecimal(TConvertInfo& Info) {
  long double x = 0;
  if (!VariantNumber(Info, x)) {
    if (!Info.IgnoreConvertErrors) return csInvalidNumericValue;
    if constexpr (Fmt)
      PutFmtBcd(Info, ZeroFmtBcd(), csInvalidNumericValue);
    else
      StoreValue<int64_t>(Info.Dest, 0);
    return csInvalidNumericValue;
  }
  uint8_t extended[sizeof(long double)] = {};
  StoreValue<long double>(extended, x);
  TConvertInfo fromNumber = Info;
  fromNumber.Source = extended;
  return FromExtended(fromNumber);
}

TConvertStatus VariantToBool(TConvertInfo& Info) {
  const Variant& v = SourceVariant(Info);
  bool b = false;
  const bool cast = TryCast([&] { b = v.AsBoolean(); });
  if (!cast && !Info.IgnoreConvertErrors) return csInvalidBooleanValue;
  StoreValue<uint16_t>(Info.Dest, cast && b ? 0xFFFF : 0);
  return cast ? csSuccess : csInvalidBooleanValue;
}

enum class TDatePart { Date, Time, DateTime };

// The date-time's day number and milliseconds (rounded to the millisecond).
// A dtDate with a time of day, or a dtTime with a day other than 0 or
// 1899-12-30, loses that part with csDataTruncated.
template <TDatePart Part>
TConvertStatus VariantToDatePart(TConvertInfo& Info) {
  const Variant& v = SourceVariant(Info);
  TTimeStamp stamp;
  const bool cast = TryCast([&] { stamp = DateTimeToTimeStamp(v.AsDateTime()); });
  if (!cast) {
    if (Info.IgnoreConvertErrors) {
      if constexpr (Part == TDatePart::DateTime)
        StoreValue<double>(Info.Dest, 0);
      else
        StoreValue<int32_t>(Info.Dest, 0);
    }
    return csInvalidDateTimeValue;
  }
  if constexpr (Part == TDatePart::DateTime) {
    StoreValue<double>(Info.Dest, TimeStampToMSecs(stamp));
    return csSuccess;
  } else {
    const bool lost = Part == TDatePart::Date ? stamp.Time != 0
                                              : stamp.Date != 0 && stamp.Date != ZeroDateDay;
    const TConvertStatus status = lost ? csDataTruncated : csSuccess;
    if (status == csSuccess || Info.IgnoreConvertErrors)
      StoreValue<int32_t>(Info.Dest, Part == TDatePart::Date ? stamp.Date : stamp.Time);
    return status;
  }
}

// The variant's text in the target's width (null is the empty text),
// copied from SourceOffset on. A variant without a text is
// csInvalidDataMapping, written as the empty text with IgnoreConvertErrors.
template <TTextTarget Target>
TConvertStatus VariantToText(TConvertInfo& Info) {
  const Variant& v = SourceVariant(Info);
  constexpr bool wide = Target == TTextTarget::WideString || Target == TTextTarget::ExtWideString;
  std::conditional_t<wide, std::u16string, std::string> text;
  const bool cast = TryCast([&] {
    if (v.IsNull()) return;
    if constexpr (wide)
      text = v.AsWideString();
    else
      text = v.AsString();
  });
  if (cast) return PutTextFrom(Info, text, Target);
  if (!Info.IgnoreConvertErrors) return csInvalidDataMapping;
  text.clear();
  PutTextFrom(Info, text, Target);
  return csInvalidDataMapping;
}

// The raw bytes of the variant's value. None (empty, null, or a kind
// without them) writes nothing and leaves DestLen at DestOffset.
template <TBytesTarget Target>
TConvertStatus VariantToByteArray(TConvertInfo& Info) {
  const void* data = nullptr;
  int32_t size = 0;
  const TConvertStatus status = TDataConverters::GetVariantBuffer(SourceVariant(Info), data, size);
  Info.SourceLen = size;
  if (size == 0) {
    Info.DestLen = Info.DestOffset;
    return status;
  }
  return PutBytes(Info, data, size, Info.SourceOffset, Target);
}

// GUID text copied as 8-bit text, from SourceOffset on (measured up to its
// NUL when SourceLen is negative).
template <TTextTarget Target>
TConvertStatus GuidToText(TConvertInfo& Info) {
  const char* text = static_cast<const char*>(Info.Source);
  if constexpr (Target == TTextTarget::String) {
    return TDataConverters::CopyAnsiChars(text, Info.SourceOffset, Info.SourceLen,
                                          static_cast<char*>(Info.Dest), Info.DestOffset,
                                          Info.DestLen, Info.IgnoreConvertErrors);
  } else {
    void* chunk = LoadRef<void>(Info.Dest);
    const TConvertStatus status = TDataConverters::CopyAnsiCharsToHeap(
        Info.StringHeap, text, Info.SourceOffset, Info.SourceLen, chunk, Info.DestOffset,
        Info.DestLen, Info.IgnoreConvertErrors);
    StoreRef(Info.Dest, chunk);
    return status;
  }
}

// The SourceLen characters of the GUID text widened, copied from their
// start.
template <TTextTarget Target>
TConvertStatus GuidToWideText(TConvertInfo& Info) {
  const char* text = static_cast<const char*>(Info.Source);
  const int32_t length = Info.SourceLen < 0 ? static_cast<int32_t>(std::strlen(text))
                                            : Info.SourceLen;
  const std::u16string wide = Utf8ToUtf16(std::string(text, static_cast<size_t>(length)));
  TConvertInfo fromStart = Info;
  fromStart.SourceOffset = 0;
  const TConvertStatus status = PutTextFrom(fromStart, wide, Target);
  Info.SourceLen = fromStart.SourceLen;
  Info.DestLen = fromStart.DestLen;
  return status;
}

// The 16 bytes of the GUID text into DestLen bytes at Dest (plus the length
// word's 2 for dtVarBytes). Fewer than 16 is csBinaryTruncated: zero bytes
// with IgnoreConvertErrors, and a length word of 0.
template <bool Var>
TConvertStatus GuidToFixedBytes(TConvertInfo& Info) {
  auto* dest = static_cast<uint8_t*>(Info.Dest);
  const TConvertStatus status = TDataConverters::GuidTextToBytes(
      static_cast<const char*>(Info.Source), Info.SourceLen, dest + (Var ? 2 : 0), Info.DestLen,
      Info.IgnoreConvertErrors);
  if constexpr (Var) {
    const uint16_t length = status == csSuccess ? 16 : 0;
    if (status == csSuccess || Info.IgnoreConvertErrors) StoreValue<uint16_t>(dest, length);
    Info.SourceLen = length;
  } else {
    Info.SourceLen = 16;
  }
  return status;
}

// The 16 bytes into a new heap chunk at DestOffset.
template <TBytesTarget Target>
TConvertStatus GuidToHeapBytes(TConvertInfo& Info) {
  uint8_t bytes[16];
  TDataConverters::GuidTextToBytes(static_cast<const char*>(Info.Source), Info.SourceLen, bytes,
                                   16, false);
  return PutBytes(Info, bytes, 16, 0, Target);
}

}  // namespace

// From dtVariant.
IB_CONVERTER(VariantToInt8, VariantToInt<int8_t>)
IB_CONVERTER(VariantToUInt8, VariantToInt<uint8_t>)
IB_CONVERTER(VariantToInt16, VariantToInt<int16_t>)
IB_CONVERTER(VariantToUInt16, VariantToInt<uint16_t>)
IB_CONVERTER(VariantToInt32, VariantToInt<int32_t>)
IB_CONVERTER(VariantToUInt32, VariantToInt<uint32_t>)
IB_CONVERTER(VariantToInt64, VariantToInt<int64_t>)
IB_CONVERTER(VariantToUInt64, VariantToInt<uint64_t>)
IB_CONVERTER(VariantToSingle, VariantToFloating<float>)
IB_CONVERTER(VariantToFloat, VariantToFloating<double>)
IB_CONVERTER(VariantToExtended, VariantToFloating<long double>)
IB_CONVERTER(VariantToBCD, VariantToDecimal<TDataConverters::ExtendedToBCD, false>)
IB_CONVERTER(VariantToFMTBCD, VariantToDecimal<TDataConverters::ExtendedToFMTBCD, true>)
IB_CONVERTER(VariantToBoolean, VariantToBool)
IB_CONVERTER(VariantToDate, VariantToDatePart<TDatePart::Date>)
IB_CONVERTER(VariantToTime, VariantToDatePart<TDatePart::Time>)
IB_CONVERTER(VariantToDateTime, VariantToDatePart<TDatePart::DateTime>)
IB_CONVERTER(VariantToString, VariantToText<TTextTarget::String>)
IB_CONVERTER(VariantToExtString, VariantToText<TTextTarget::ExtString>)
IB_CONVERTER(VariantToWideString, VariantToText<TTextTarget::WideString>)
IB_CONVERTER(VariantToExtWideString, VariantToText<TTextTarget::ExtWideString>)
IB_CONVERTER(VariantToBytes, VariantToByteArray<TBytesTarget::Bytes>)
IB_CONVERTER(VariantToVarBytes, VariantToByteArray<TBytesTarget::VarBytes>)
IB_CONVERTER(VariantToExtBytes, VariantToByteArray<TBytesTarget::ExtBytes>)
IB_CONVERTER(VariantToExtVarBytes, VariantToByteArray<TBytesTarget::ExtVarBytes>)
IB_CONVERTER(VariantToBlob, VariantToByteArray<TBytesTarget::Blob>)

// From dtGuid.
IB_CONVERTER(GuidToString, GuidToText<TTextTarget::String>)
IB_CONVERTER(GuidToExtString, GuidToText<TTextTarget::ExtString>)
IB_CONVERTER(GuidToWideString, GuidToWideText<TTextTarget::WideString>)
IB_CONVERTER(GuidToExtWideString, GuidToWideText<TTextTarget::ExtWideString>)
IB_CONVERTER(GuidToBytes, GuidToFixedBytes<false>)
IB_CONVERTER(GuidToVarBytes, GuidToFixedBytes<true>)
IB_CONVERTER(GuidToExtBytes, GuidToHeapBytes<TBytesTarget::ExtBytes>)
IB_CONVERTER(GuidToExtVarBytes, GuidToHeapBytes<TBytesTarget::ExtVarBytes>)
