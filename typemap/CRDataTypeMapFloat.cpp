// Converters from the floating types (single, double, extended) to every
// target; a currency value is a double and goes through the double's.
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

constexpr long double TwoPow63 = 9223372036854775808.0L;
constexpr long double TwoPow64 = 18446744073709551616.0L;

// The general format in the value's own precision: a double or an extended
// with at most 15 significant digits, a single with the fewest digits that
// still read back as the same single.
template <typename S>
std::string FloatingText(S V) {
  const char Separator = DefaultFormatSettings().DecimalSeparator;
  if constexpr (std::is_same_v<S, float>) {
    if (std::isfinite(V)) {
      for (int Digits = 1; Digits < std::numeric_limits<float>::max_digits10; ++Digits) {
        const std::string Text = FloatToStrGeneral(V, Digits, '.');
        float Back = 0;
        std::from_chars(Text.data(), Text.data() + Text.size(), Back);
        if (Back == V) return FloatToStrGeneral(V, Digits, Separator);
      }
    }
    return FloatToStrGeneral(V, std::numeric_limits<float>::max_digits10, Separator);
  } else {
    return FloatToStrGeneral(V, 15, Separator);
  }
}

// The value truncated toward zero to 64 bits. Values beyond the 64-bit range
// give 0; so do NaN and the infinities, which no integer can hold.
template <typename S, typename T>
TConvertStatus FloatingToInt(TConvertInfo& Info) {
  const S V = LoadValue<S>(Info.Source);
  using Wide = std::conditional_t<std::is_same_v<T, uint64_t>, uint64_t, int64_t>;
  bool InRange;
  if constexpr (std::is_same_v<T, uint64_t>)
    InRange = V >= 0 && V < TwoPow64;
  else
    InRange = V >= -TwoPow63 && V < TwoPow63;
  Wide W = 0;
  TConvertStatus Status = csValueOutOfRange;
  if (InRange) {
    W = static_cast<Wide>(V);
    Status = std::trunc(V) != V ? csFractionTruncated : csSuccess;
  }
  if (Status != csSuccess && !Info.IgnoreConvertErrors) return Status;
  if constexpr (sizeof(T) == sizeof(Wide)) {
    StoreValue<T>(Info.Dest, static_cast<T>(W));
    return Status;
  } else {
    if (std::in_range<T>(W)) {
      StoreValue<T>(Info.Dest, static_cast<T>(W));
      return Status;
    }
    if (Info.IgnoreConvertErrors)
      StoreValue<T>(Info.Dest,
                    W < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max());
    return Status != csSuccess ? Status : csValueOutOfRange;
  }
}

// The bound is the constant 3.4E38, a little below the largest single.
template <typename S>
TConvertStatus FloatingToSingle(TConvertInfo& Info) {
  const S V = LoadValue<S>(Info.Source);
  // Taken in the source's own precision: the extended constant lies above
  // the double one.
  constexpr S Bound = static_cast<S>(3.4E38L);
  if (V < -Bound || V > Bound) {
    if (Info.IgnoreConvertErrors)
      StoreValue<float>(Info.Dest, static_cast<float>(V < 0 ? -Bound : Bound));
    return csValueOutOfRange;
  }
  StoreValue<float>(Info.Dest, static_cast<float>(V));
  return csSuccess;
}

// The value times 10000. Its fraction is taken to eight places first, which
// absorbs the representation error of binary fractions; a currency value
// may leave up to 0.09 ten-thousandths behind.
template <typename S, bool Currency>
TConvertStatus FloatingToBCD(TConvertInfo& Info) {
  long double V = LoadValue<S>(Info.Source);
  // No dtBCD value stands for NaN or an infinity.
  if (!std::isfinite(V)) {
    if (Info.IgnoreConvertErrors) StoreValue<int64_t>(Info.Dest, 0);
    return csValueOutOfRange;
  }
  TConvertStatus Status = csSuccess;
  constexpr long double Bound = MaxBcdWhole;
  if (V < -Bound || V > Bound) {
    if (!Info.IgnoreConvertErrors) return csValueOutOfRange;
    V = V < 0 ? -Bound : Bound;
    Status = csValueOutOfRange;
  }
  const long double Whole = std::trunc(V);
  const long double Q = std::nearbyint((V - Whole) * 100000000.0L) / 10000.0L;
  const long double QFraction = Q - std::trunc(Q);
  const bool FractionLost = Currency ? std::fabs(QFraction) > 0.09L : QFraction != 0;
  if (FractionLost) {
    if (!Info.IgnoreConvertErrors) return csFractionTruncated;
    Status = csFractionTruncated;
  }
  int64_t R = static_cast<int64_t>(Whole) * 10000 + static_cast<int64_t>(std::trunc(Q));
  if (!CheckBcdScale(R, Info.DestLen, Info.DestScale, Info.IgnoreConvertErrors, Status))
    return Status;
  StoreValue<int64_t>(Info.Dest, R);
  return Status;
}

template <typename S>
TConvertStatus FloatingToFMTBCD(TConvertInfo& Info) {
  TBcd Value;
  TConvertStatus Status = csSuccess;
  // NaN, the infinities and values of too many digits do not parse.
  if (!TDataConverters::TryStrToBcd(FloatingText(LoadValue<S>(Info.Source)), Value)) {
    if (!Info.IgnoreConvertErrors) return csValueOutOfRange;
    Value = ZeroFmtBcd();
    Status = csValueOutOfRange;
  }
  return PutFmtBcd(Info, Value, Status);
}

template <typename S, TTextTarget Target>
TConvertStatus FloatingToText(TConvertInfo& Info) {
  return PutCutNumberText(Info, FloatingText(LoadValue<S>(Info.Source)), Target);
}

template <typename S, bool Wide>
TConvertStatus FloatingToMemo(TConvertInfo& Info) {
  return PutCutNumberMemo(Info, FloatingText(LoadValue<S>(Info.Source)), Wide);
}

template <typename S>
TConvertStatus FloatingToVariant(TConvertInfo& Info) {
  PutVariantValue(Info, Variant(static_cast<double>(LoadValue<S>(Info.Source))));
  return csSuccess;
}

}  // namespace

// From dtSingle.
IB_CONVERTER(SingleToInt8, FloatingToInt<float, int8_t>)
IB_CONVERTER(SingleToUInt8, FloatingToInt<float, uint8_t>)
IB_CONVERTER(SingleToInt16, FloatingToInt<float, int16_t>)
IB_CONVERTER(SingleToUInt16, FloatingToInt<float, uint16_t>)
IB_CONVERTER(SingleToInt32, FloatingToInt<float, int32_t>)
IB_CONVERTER(SingleToUInt32, FloatingToInt<float, uint32_t>)
IB_CONVERTER(SingleToInt64, FloatingToInt<float, int64_t>)
IB_CONVERTER(SingleToUInt64, FloatingToInt<float, uint64_t>)
IB_CONVERTER(SingleToFloat, NumberToFloating<float, double>)
IB_CONVERTER(SingleToExtended, NumberToFloating<float, long double>)
IB_CONVERTER(SingleToBCD, FloatingToBCD<float, false>)
IB_CONVERTER(SingleToFMTBCD, FloatingToFMTBCD<float>)
IB_CONVERTER(SingleToBoolean, NumberToBoolean<float>)
IB_CONVERTER(SingleToString, FloatingToText<float, TTextTarget::String>)
IB_CONVERTER(SingleToWideString, FloatingToText<float, TTextTarget::WideString>)
IB_CONVERTER(SingleToExtString, FloatingToText<float, TTextTarget::ExtString>)
IB_CONVERTER(SingleToExtWideString, FloatingToText<float, TTextTarget::ExtWideString>)
IB_CONVERTER(SingleToMemo, FloatingToMemo<float, false>)
IB_CONVERTER(SingleToWideMemo, FloatingToMemo<float, true>)
IB_CONVERTER(SingleToBytes, NumberToBytes<float, TBytesTarget::Bytes>)
IB_CONVERTER(SingleToVarBytes, NumberToBytes<float, TBytesTarget::VarBytes>)
IB_CONVERTER(SingleToExtBytes, NumberToBytes<float, TBytesTarget::ExtBytes>)
IB_CONVERTER(SingleToExtVarBytes, NumberToBytes<float, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(SingleToBlob, NumberToBytes<float, TBytesTarget::Blob>)
IB_CONVERTER(SingleToVariant, FloatingToVariant<float>)

// From dtFloat (and dtCurrency).
IB_CONVERTER(FloatToInt8, FloatingToInt<double, int8_t>)
IB_CONVERTER(FloatToUInt8, FloatingToInt<double, uint8_t>)
IB_CONVERTER(FloatToInt16, FloatingToInt<double, int16_t>)
IB_CONVERTER(FloatToUInt16, FloatingToInt<double, uint16_t>)
IB_CONVERTER(FloatToInt32, FloatingToInt<double, int32_t>)
IB_CONVERTER(FloatToUInt32, FloatingToInt<double, uint32_t>)
IB_CONVERTER(FloatToInt64, FloatingToInt<double, int64_t>)
IB_CONVERTER(FloatToUInt64, FloatingToInt<double, uint64_t>)
IB_CONVERTER(FloatToSingle, FloatingToSingle<double>)
IB_CONVERTER(FloatToExtended, NumberToFloating<double, long double>)
IB_CONVERTER(FloatToBCD, FloatingToBCD<double, false>)
IB_CONVERTER(CurrencyToBCD, FloatingToBCD<double, true>)
IB_CONVERTER(FloatToFMTBCD, FloatingToFMTBCD<double>)
IB_CONVERTER(FloatToBoolean, NumberToBoolean<double>)
IB_CONVERTER(FloatToString, FloatingToText<double, TTextTarget::String>)
IB_CONVERTER(FloatToWideString, FloatingToText<double, TTextTarget::WideString>)
IB_CONVERTER(FloatToExtString, FloatingToText<double, TTextTarget::ExtString>)
IB_CONVERTER(FloatToExtWideString, FloatingToText<double, TTextTarget::ExtWideString>)
IB_CONVERTER(FloatToMemo, FloatingToMemo<double, false>)
IB_CONVERTER(FloatToWideMemo, FloatingToMemo<double, true>)
IB_CONVERTER(FloatToBytes, NumberToBytes<double, TBytesTarget::Bytes>)
IB_CONVERTER(FloatToVarBytes, NumberToBytes<double, TBytesTarget::VarBytes>)
IB_CONVERTER(FloatToExtBytes, NumberToBytes<double, TBytesTarget::ExtBytes>)
IB_CONVERTER(FloatToExtVarBytes, NumberToBytes<double, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(FloatToBlob, NumberToBytes<double, TBytesTarget::Blob>)
IB_CONVERTER(FloatToVariant, FloatingToVariant<double>)

// From dtExtended.
IB_CONVERTER(ExtendedToInt8, FloatingToInt<long double, int8_t>)
IB_CONVERTER(ExtendedToUInt8, FloatingToInt<long double, uint8_t>)
IB_CONVERTER(ExtendedToInt16, FloatingToInt<long double, int16_t>)
IB_CONVERTER(ExtendedToUInt16, FloatingToInt<long double, uint16_t>)
IB_CONVERTER(ExtendedToInt32, FloatingToInt<long double, int32_t>)
IB_CONVERTER(ExtendedToUInt32, FloatingToInt<long double, uint32_t>)
IB_CONVERTER(ExtendedToInt64, FloatingToInt<long double, int64_t>)
IB_CONVERTER(ExtendedToUInt64, FloatingToInt<long double, uint64_t>)
IB_CONVERTER(ExtendedToSingle, FloatingToSingle<long double>)
IB_CONVERTER(ExtendedToFloat, NumberToFloating<long double, double>)
IB_CONVERTER(ExtendedToBCD, FloatingToBCD<long double, false>)
IB_CONVERTER(ExtendedToFMTBCD, FloatingToFMTBCD<long double>)
IB_CONVERTER(ExtendedToBoolean, NumberToBoolean<long double>)
IB_CONVERTER(ExtendedToString, FloatingToText<long double, TTextTarget::String>)
IB_CONVERTER(ExtendedToWideString, FloatingToText<long double, TTextTarget::WideString>)
IB_CONVERTER(ExtendedToExtString, FloatingToText<long double, TTextTarget::ExtString>)
IB_CONVERTER(ExtendedToExtWideString, FloatingToText<long double, TTextTarget::ExtWideString>)
IB_CONVERTER(ExtendedToMemo, FloatingToMemo<long double, false>)
IB_CONVERTER(ExtendedToWideMemo, FloatingToMemo<long double, true>)
IB_CONVERTER(ExtendedToBytes, NumberToBytes<long double, TBytesTarget::Bytes>)
IB_CONVERTER(ExtendedToVarBytes, NumberToBytes<long double, TBytesTarget::VarBytes>)
IB_CONVERTER(ExtendedToExtBytes, NumberToBytes<long double, TBytesTarget::ExtBytes>)
IB_CONVERTER(ExtendedToExtVarBytes, NumberToBytes<long double, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(ExtendedToBlob, NumberToBytes<long double, TBytesTarget::Blob>)
IB_CONVERTER(ExtendedToVariant, FloatingToVariant<long double>)

