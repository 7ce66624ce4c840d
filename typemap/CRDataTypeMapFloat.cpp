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

// 2^63 is exact in long double and serves as the exclusive upper bound (and inclusive lower bound)
// of int64_t.
constexpr long double TwoPow63 = 9223372036854775808.0L;
// 2^64 is exact in long double and serves as the exclusive upper bound of uint64_t.
constexpr long double TwoPow64 = 18446744073709551616.0L;

// The general format in the value's own precision: a double or an extended
// with at most 15 significant digits, a single with the fewest digits that
// still read back as the same single.
template <typename S>
std::string FloatingText(S V) {
  // Only the final text uses the locale separator; the probes below use '.' so that
  // std::from_chars can read them back.
  const char separator = DefaultFormatSettings().DecimalSeparator;
  if constexpr (std::is_same_v<S, float>) {
    if (std::isfinite(V)) {
      // Tries 1 to 8 significant digits and returns the first that round-trips: 0.1f prints as
      // "0.1" at Digits 1, not as "0.100000001".
      for (int Digits = 1; Digits < std::numeric_limits<float>::max_digits10; ++Digits) {
        const std::string text = FloatToStrGeneral(V, Digits, '.');
        float back = 0;
        // If parsing fails, back keeps 0 and the probe simply moves on to more digits.
        std::from_chars(text.data(), text.data() + text.size(), back);
        if (back == V) return FloatToStrGeneral(V, Digits, separator);
      }
    }
    // NaN, the infinities and singles that need all nine digits land here.
    return FloatToStrGeneral(V, std::numeric_limits<float>::max_digits10, separator);
  } else {
    // Double and extended skip the probe and always use 15 significant digits.
    return FloatToStrGeneral(V, 15, separator);
  }
}

// The value truncated toward zero to 64 bits. Values beyond the 64-bit range
// give 0; so do NaN and the infinities, which no integer can hold.
template <typename S, typename T>
TConvertStatus FloatingToInt(TConvertInfo& Info) {
  const S V = LoadValue<S>(Info.Source);
  using Wide = std::conditional_t<std::is_same_v<T, uint64_t>, uint64_t, int64_t>;
  bool inRange;
  // NaN fails every comparison, so it is out of range and W stays 0.
  if constexpr (std::is_same_v<T, uint64_t>)
    inRange = V >= 0 && V < TwoPow64;
  else
    inRange = V >= -TwoPow63 && V < TwoPow63;
  Wide W = 0;
  TConvertStatus status = csValueOutOfRange;
  if (inRange) {
    // The cast truncates toward zero: 3.7 gives 3 and -3.7 gives -3.
    W = static_cast<Wide>(V);
    // 3.7 answers csFractionTruncated and 3.0 answers csSuccess.
    status = std::trunc(V) != V ? csFractionTruncated : csSuccess;
  }
  // Without IgnoreConvertErrors an out-of-range value or a lost fraction returns here with the
  // destination untouched.
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  // For 64-bit targets W already has the target's width and range, so it is stored as is.
  if constexpr (sizeof(T) == sizeof(Wide)) {
    StoreValue<T>(Info.Dest, static_cast<T>(W));
    return status;
  } else {
    // Narrower targets clamp like PutWhole: 300.0 into int8_t with IgnoreConvertErrors stores 127.
    if (std::in_range<T>(W)) {
      StoreValue<T>(Info.Dest, static_cast<T>(W));
      return status;
    }
    if (Info.IgnoreConvertErrors)
      StoreValue<T>(Info.Dest,
                    W < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max());
    // With IgnoreConvertErrors, an out-of-range source has W equal to 0, which fits and is stored
    // above while csValueOutOfRange is still returned.
    return status != csSuccess ? status : csValueOutOfRange;
  }
}

// The bound is the constant 3.4E38, a little below the largest single.
template <typename S>
TConvertStatus FloatingToSingle(TConvertInfo& Info) {
  const S V = LoadValue<S>(Info.Source);
  // Taken in the source's own precision: the extended constant lies above
  // the double one.
  constexpr S Bound = static_cast<S>(3.4E38L);
  // NaN fails both comparisons, passes through to the store below and returns csSuccess.
  if (V < -Bound || V > Bound) {
    // With IgnoreConvertErrors, 1E39 stores 3.4E38 with its sign; without it the destination is
    // untouched.
    if (Info.IgnoreConvertErrors)
      StoreValue<float>(Info.Dest, static_cast<float>(V < 0 ? -Bound : Bound));
    return csValueOutOfRange;
  }
  // Within the bound, the narrowing cast rounds to the nearest single.
  StoreValue<float>(Info.Dest, static_cast<float>(V));
  return csSuccess;
}

// The value times 10000. Its fraction is taken to eight places first, which
// absorbs the representation error of binary fractions; a currency value
// may leave up to 0.09 ten-thousandths behind.
template <typename S, bool Currency>
TConvertStatus FloatingToBCD(TConvertInfo& Info) {
  // Widening to long double gives singles, doubles and extendeds one code path.
  long double v = LoadValue<S>(Info.Source);
  // No dtBCD value stands for NaN or an infinity.
  if (!std::isfinite(v)) {
    // With IgnoreConvertErrors, NaN and the infinities store 0 and still return csValueOutOfRange.
    if (Info.IgnoreConvertErrors) StoreValue<int64_t>(Info.Dest, 0);
    return csValueOutOfRange;
  }
  TConvertStatus status = csSuccess;
  constexpr long double bound = MaxBcdWhole;
  if (v < -bound || v > bound) {
    if (!Info.IgnoreConvertErrors) return csValueOutOfRange;
    // Clamped to the largest whole dtBCD magnitude, keeping the sign.
    v = v < 0 ? -bound : bound;
    status = csValueOutOfRange;
  }
  const long double whole = std::trunc(v);
  // The fraction is rounded to 1e-8 and then expressed in ten-thousandths. For 12.345, whole is 12
  // and q is 34500000 / 10000 = 3450.0.
  const long double q = std::nearbyint((v - whole) * 100000000.0L) / 10000.0L;
  const long double qFraction = q - std::trunc(q);
  // A plain float loses any leftover: 0.00001 gives q = 0.1, so the fraction is lost. Currency
  // tolerates up to 0.09, so q = 3450.05 still counts as exact.
  const bool fractionLost = Currency ? std::fabs(qFraction) > 0.09L : qFraction != 0;
  if (fractionLost) {
    if (!Info.IgnoreConvertErrors) return csFractionTruncated;
    status = csFractionTruncated;
  }
  // Both parts truncate toward zero and share the value's sign: -1.5 gives -10000 + -5000 =
  // -15000.
  int64_t r = static_cast<int64_t>(whole) * 10000 + static_cast<int64_t>(std::trunc(q));
  // The scale check may still change r and status, or refuse the store altogether.
  if (!CheckBcdScale(r, Info.DestLen, Info.DestScale, Info.IgnoreConvertErrors, status))
    return status;
  StoreValue<int64_t>(Info.Dest, r);
  return status;
}

template <typename S>
TConvertStatus FloatingToFMTBCD(TConvertInfo& Info) {
  TBcd value;
  TConvertStatus status = csSuccess;
  // NaN, the infinities and values of too many digits do not parse.
  if (!TDataConverters::TryStrToBcd(FloatingText(LoadValue<S>(Info.Source)), value)) {
    if (!Info.IgnoreConvertErrors) return csValueOutOfRange;
    // With IgnoreConvertErrors an unparsable value becomes a zero record, stored with
    // csValueOutOfRange.
    value = ZeroFmtBcd();
    status = csValueOutOfRange;
  }
  return PutFmtBcd(Info, value, status);
}

template <typename S, TTextTarget Target>
TConvertStatus FloatingToText(TConvertInfo& Info) {
  // The same text as the memo path, cut to the target's room by PutCutNumberText.
  return PutCutNumberText(Info, FloatingText(LoadValue<S>(Info.Source)), Target);
}

template <typename S, bool Wide>
TConvertStatus FloatingToMemo(TConvertInfo& Info) {
  return PutCutNumberMemo(Info, FloatingText(LoadValue<S>(Info.Source)), Wide);
}

template <typename S>
TConvertStatus FloatingToVariant(TConvertInfo& Info) {
  // Variants hold doubles, so a single is widened and an extended is narrowed to double precision.
  PutVariantValue(Info, Variant(static_cast<double>(LoadValue<S>(Info.Source))));
  return csSuccess;
}

}  // namespace

// Multiplies Value by 10^Scale (a negative Scale divides), rounds half away from zero and checks
// the result against a signed Bits-bit range. For example, 1.5 with Scale 2 gives 150, which fits
// in 8 bits.
bool ScaledFloatFitsInteger(long double Value, int32_t Scale, int32_t Bits) {
  // NaN and the infinities never fit.
  if (!std::isfinite(Value)) return false;
  for (int32_t i = 0; i < Scale; ++i) Value *= 10;
  for (int32_t i = Scale; i < 0; ++i) Value /= 10;
  // Half rounds away from zero: 2.5 becomes 3 and -2.5 becomes -3.
  const long double whole = std::trunc(Value < 0 ? Value - 0.5L : Value + 0.5L);
  // The range is from -2^(Bits-1) up to, but excluding, 2^(Bits-1). For Bits 16, 32767.5 rounds to
  // 32768 and does not fit.
  const long double bound = std::ldexp(1.0L, Bits - 1);
  return whole < bound && whole >= -bound;
}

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

