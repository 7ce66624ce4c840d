// Converters from the decimal types (dtBCD: the value times 10000 in 64
// bits; dtFMTBCD: the decimal record) and from dtBoolean to every target.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/CRFunctions.h"
#include "runtime/Bcd.h"
#include "runtime/Exceptions.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// Q written when the target holds it; otherwise the range status, and with
// IgnoreConvertErrors the bound on Q's side. A fraction already lost
// (FractionStatus) is the status returned.
template <typename T, typename Q>
TConvertStatus PutWhole(TConvertInfo& Info, Q Whole, TConvertStatus FractionStatus) {
  // std::in_range compares by mathematical value across signedness, so a negative Whole never fits
  // an unsigned T, and 300 fails for int8_t.
  if (std::in_range<T>(Whole)) {
    StoreValue<T>(Info.Dest, static_cast<T>(Whole));
    return FractionStatus;
  }
  // Without IgnoreConvertErrors the destination is not written. With it, 300 into int8_t stores
  // 127, and -1 into uint8_t stores 0, the type's minimum.
  if (Info.IgnoreConvertErrors)
    StoreValue<T>(Info.Dest, std::cmp_less(Whole, 0) ? std::numeric_limits<T>::min()
                                                     : std::numeric_limits<T>::max());
  // A fraction already lost outranks the range failure. So 300.5 clamped into int8_t still answers
  // csFractionTruncated.
  return FractionStatus != csSuccess ? FractionStatus : csValueOutOfRange;
}

// ---- From dtBCD ----

template <typename T>
TConvertStatus BCDToInt(TConvertInfo& Info) {
  // The stored integer is the value times 10000: 12.5 is 125000, -0.25 is -2500.
  const int64_t r = LoadValue<int64_t>(Info.Source);
  // C++ remainder keeps the sign of r (-125000 % 10000 is -5000), so any nonzero remainder of
  // either sign marks lost ten-thousandths.
  const TConvertStatus status = r % 10000 != 0 ? csFractionTruncated : csSuccess;
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  // Division truncates toward zero: 125000 gives 12, -125000 gives -12, and -2500 gives 0.
  return PutWhole<T>(Info, r / 10000, status);
}

// Only the integer part decides truth. With IgnoreConvertErrors, 0.5 (5000) has whole part 0 and
// stores false alongside csFractionTruncated.
TConvertStatus BCDBoolean(TConvertInfo& Info) {
  const int64_t r = LoadValue<int64_t>(Info.Source);
  const TConvertStatus status = r % 10000 != 0 ? csFractionTruncated : csSuccess;
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  // True is stored as the all-ones word 0xFFFF and false as 0.
  StoreValue<uint16_t>(Info.Dest, r / 10000 != 0 ? 0xFFFF : 0);
  return status;
}

// Always csSuccess: no range or fraction check is made for floating targets.
template <typename T>
TConvertStatus BCDToFloating(TConvertInfo& Info) {
  // The division happens in double, so a scaled value above 2^53 can lose its lowest digits before
  // the cast to T.
  const double v = static_cast<double>(LoadValue<int64_t>(Info.Source)) / 10000.0;
  StoreValue<T>(Info.Dest, static_cast<T>(v));
  return csSuccess;
}

// The source is already in dtBCD form. CheckBcdScale fits it to the destination's length and
// scale, and a false answer leaves the destination unwritten.
TConvertStatus BCDBCD(TConvertInfo& Info) {
  int64_t r = LoadValue<int64_t>(Info.Source);
  TConvertStatus status = csSuccess;
  if (!CheckBcdScale(r, Info.DestLen, Info.DestScale, Info.IgnoreConvertErrors, status))
    return status;
  StoreValue<int64_t>(Info.Dest, r);
  return status;
}

// The exact decimal of a dtBCD value: its digits with four places.
TBcd BCDValueRecord(int64_t Scaled) {
  // Negating in unsigned arithmetic keeps the most negative int64_t representable: its magnitude
  // 9223372036854775808 fits uint64_t.
  const uint64_t magnitude =
      Scaled < 0 ? 0 - static_cast<uint64_t>(Scaled) : static_cast<uint64_t>(Scaled);
  std::string digits = UIntToStr(magnitude);
  // Padding to five digits keeps one digit before the point after four are split off: 5 becomes
  // "00005" and then "0.0005".
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  // The point goes before the last four digits: 125000 becomes "12.5000".
  digits.insert(digits.size() - 4, 1, '.');
  TBcd value;
  // At most 19 digits: the text always reads.
  const bool parsed = TryStrToBcd((Scaled < 0 ? "-" : "") + digits, value, '.');
  IB_ASSERT(parsed, "CRDataTypeMap");
  return value;
}

// csSuccess is passed as the prior status, so any status returned comes from PutFmtBcd itself.
TConvertStatus BCDFMTBCD(TConvertInfo& Info) {
  return PutFmtBcd(Info, BCDValueRecord(LoadValue<int64_t>(Info.Source)), csSuccess);
}

template <TTextTarget Target>
TConvertStatus BCDToText(TConvertInfo& Info) {
  // The text from BcdValueToStr is cut to the target's room by PutCutNumberText, which also picks
  // the status.
  return PutCutNumberText(
      Info, TDataConverters::BcdValueToStr(LoadValue<int64_t>(Info.Source)), Target);
}

template <bool Wide>
TConvertStatus BCDMemo(TConvertInfo& Info) {
  return PutCutNumberMemo(Info, TDataConverters::BcdValueToStr(LoadValue<int64_t>(Info.Source)),
                          Wide);
}

TConvertStatus BCDVariant(TConvertInfo& Info) {
  // Uses the same division by 10000 in double as BCDToFloating, with the same precision limit
  // above 2^53.
  PutVariantValue(Info,
                  Variant(static_cast<double>(LoadValue<int64_t>(Info.Source)) / 10000.0));
  return csSuccess;
}

// ---- From dtFMTBCD ----

// The integer part of the record read as a 64-bit integer (unsigned for
// uint64_t); a part that reading cannot take raises EConvertError. The
// status tells whether fraction digits were dropped.
template <typename W>
W FMTBCDWhole(const TBcd& Decimal, TConvertStatus& FractionStatus) {
  // Computed before the text is cut, so the caller learns of dropped fraction digits even though
  // reading only sees the integer part.
  FractionStatus = IsBcdInteger(Decimal) ? csSuccess : csFractionTruncated;
  // The text always uses '.' here, whatever the locale, so the search below finds the point
  // reliably.
  std::string text = BcdToStr(Decimal, '.');
  // find answers npos when there is no point; min with size turns the erase into a no-op. "12.50"
  // becomes "12" and "-0.25" becomes "-0".
  text.erase(std::min(text.find('.'), text.size()));
  // A negative value above -1 has the integer part 0, not "-0".
  if (text == "-0") text = "0";
  // A uint64_t target reads unsigned, so wholes between 2^63 and 2^64-1 still read; every other
  // target reads signed, so negatives survive.
  if constexpr (std::is_same_v<W, uint64_t>)
    return StrToUInt64(text);
  else
    return StrToInt64(text);
}

template <typename T>
TConvertStatus FMTBCDToInt(TConvertInfo& Info) {
  const TBcd value = LoadValue<TBcd>(Info.Source);
  // Without IgnoreConvertErrors a fraction stops here, before any text is read, so the destination
  // stays untouched.
  if (!IsBcdInteger(value) && !Info.IgnoreConvertErrors) return csFractionTruncated;
  using W = std::conditional_t<std::is_same_v<T, uint64_t>, uint64_t, int64_t>;
  TConvertStatus status;
  // FMTBCDWhole sets status, which is csFractionTruncated only when IgnoreConvertErrors let a
  // fractional value through.
  const W whole = FMTBCDWhole<W>(value, status);
  // For example, 300.7 into int8_t with IgnoreConvertErrors stores 127 and returns
  // csFractionTruncated.
  return PutWhole<T>(Info, whole, status);
}

TConvertStatus FMTBCDBoolean(TConvertInfo& Info) {
  const TBcd value = LoadValue<TBcd>(Info.Source);
  // The same fraction gate as FMTBCDToInt; past it, only the integer part decides truth, so 0.5 is
  // false.
  if (!IsBcdInteger(value) && !Info.IgnoreConvertErrors) return csFractionTruncated;
  TConvertStatus status;
  const int64_t whole = FMTBCDWhole<int64_t>(value, status);
  // Reading the whole part can raise EConvertError for an integer part too large for 64 bits,
  // before anything is stored.
  StoreValue<uint16_t>(Info.Dest, whole != 0 ? 0xFFFF : 0);
  return status;
}

template <typename T>
TConvertStatus FMTBCDToFloating(TConvertInfo& Info) {
  // Converts through extended precision first; narrowing to T then rounds to T's precision.
  StoreValue<T>(Info.Dest, static_cast<T>(BcdToExtended(LoadValue<TBcd>(Info.Source))));
  return csSuccess;
}

// The 64-bit bound of a value beyond the dtBCD range is stored even when
// errors are reported, unless the scale check refuses it; the helper
// leaves its destination alone otherwise, so the record keeps its bytes.
TConvertStatus FMTBCDBCD(TConvertInfo& Info) {
  int64_t r = LoadValue<int64_t>(Info.Dest);
  const TConvertStatus status =
      TDataConverters::FmtBcdToBcdValue(LoadValue<TBcd>(Info.Source), r, Info.DestLen,
                                        Info.DestScale, Info.IgnoreConvertErrors);
  // r is written back even when the helper left it unchanged; it was loaded from Dest, so those
  // bytes are stored again as they were.
  StoreValue<int64_t>(Info.Dest, r);
  return status;
}

TConvertStatus FMTBCDFMTBCD(TConvertInfo& Info) {
  // The record is passed on unchanged with a csSuccess prior status; PutFmtBcd alone decides what
  // is stored and returned.
  return PutFmtBcd(Info, LoadValue<TBcd>(Info.Source), csSuccess);
}

std::string FMTBCDText(const void* Source) {
  // Printed with the default settings' decimal separator, unlike BCDValueRecord and FMTBCDWhole,
  // which always work with '.'.
  return BcdToStr(LoadValue<TBcd>(Source), DefaultFormatSettings().DecimalSeparator);
}

template <TTextTarget Target>
TConvertStatus FMTBCDToText(TConvertInfo& Info) {
  // Cutting to the target's room and its status are left to PutCutNumberText.
  return PutCutNumberText(Info, FMTBCDText(Info.Source), Target);
}

template <bool Wide>
TConvertStatus FMTBCDMemo(TConvertInfo& Info) {
  return PutCutNumberMemo(Info, FMTBCDText(Info.Source), Wide);
}

TConvertStatus FMTBCDVariant(TConvertInfo& Info) {
  // The record goes to the variant as a double, so digits beyond double precision are rounded.
  PutVariantValue(Info, Variant(BcdToDouble(LoadValue<TBcd>(Info.Source))));
  return csSuccess;
}

// ---- From dtBoolean ----

bool BooleanValue(const void* Source) { return LoadValue<uint16_t>(Source) != 0; }

template <typename T>
TConvertStatus BooleanToNumber(TConvertInfo& Info) {
  // Any nonzero source word counts as true and stores 1, including 0xFFFF.
  StoreValue<T>(Info.Dest, static_cast<T>(BooleanValue(Info.Source) ? 1 : 0));
  return csSuccess;
}

TConvertStatus BooleanBCD(TConvertInfo& Info) {
  // 10000 is the dtBCD encoding of 1.
  StoreValue<int64_t>(Info.Dest, BooleanValue(Info.Source) ? 10000 : 0);
  return csSuccess;
}

TConvertStatus BooleanFMTBCD(TConvertInfo& Info) {
  TBcd value;
  // "1" and "0" always parse, so the assertion only guards the helper.
  const bool parsed = TryStrToBcd(BooleanValue(Info.Source) ? "1" : "0", value, '.');
  IB_ASSERT(parsed, "CRDataTypeMap");
  return PutFmtBcd(Info, value, csSuccess);
}

// Fixed English words, not taken from the format settings.
std::string TrueFalseText(const void* Source) { return BooleanValue(Source) ? "True" : "False"; }

template <TTextTarget Target>
TConvertStatus BooleanToText(TConvertInfo& Info) {
  // A cut word is reported as overflow: "False" into room for 3 characters returns
  // csValueOverflow, not csStringTruncated.
  const TConvertStatus status = PutNumberText(Info, TrueFalseText(Info.Source), Target);
  return status == csStringTruncated ? csValueOverflow : status;
}

template <bool Wide>
TConvertStatus BooleanMemo(TConvertInfo& Info) {
  // Unlike BooleanToText, this path maps no truncation status: PutNumberMemo's answer is returned
  // unchanged.
  return PutNumberMemo(Info, TrueFalseText(Info.Source), Wide, csSuccess);
}

// The word 1 or 0, whatever True word the source holds.
template <TBytesTarget Target>
TConvertStatus BooleanBytes(TConvertInfo& Info) {
  // The word is 1, not the source's 0xFFFF, so the bytes do not depend on which true word the
  // source held.
  const uint16_t word = BooleanValue(Info.Source) ? 1 : 0;
  return PutValueBytes(Info, &word, sizeof word, Target);
}

TConvertStatus BooleanVariant(TConvertInfo& Info) {
  // The variant holds a real boolean rather than a number.
  PutVariantValue(Info, Variant(BooleanValue(Info.Source)));
  return csSuccess;
}

}  // namespace

// From dtBCD.
IB_CONVERTER(BCDToBoolean, BCDBoolean)
IB_CONVERTER(BCDToInt8, BCDToInt<int8_t>)
IB_CONVERTER(BCDToUInt8, BCDToInt<uint8_t>)
IB_CONVERTER(BCDToInt16, BCDToInt<int16_t>)
IB_CONVERTER(BCDToUInt16, BCDToInt<uint16_t>)
IB_CONVERTER(BCDToInt32, BCDToInt<int32_t>)
IB_CONVERTER(BCDToUInt32, BCDToInt<uint32_t>)
IB_CONVERTER(BCDToInt64, BCDToInt<int64_t>)
IB_CONVERTER(BCDToUInt64, BCDToInt<uint64_t>)
IB_CONVERTER(BCDToSingle, BCDToFloating<float>)
IB_CONVERTER(BCDToFloat, BCDToFloating<double>)
IB_CONVERTER(BCDToExtended, BCDToFloating<long double>)
IB_CONVERTER(BCDToBCD, BCDBCD)
IB_CONVERTER(BCDToFMTBCD, BCDFMTBCD)
IB_CONVERTER(BCDToString, BCDToText<TTextTarget::String>)
IB_CONVERTER(BCDToWideString, BCDToText<TTextTarget::WideString>)
IB_CONVERTER(BCDToExtString, BCDToText<TTextTarget::ExtString>)
IB_CONVERTER(BCDToExtWideString, BCDToText<TTextTarget::ExtWideString>)
IB_CONVERTER(BCDToMemo, BCDMemo<false>)
IB_CONVERTER(BCDToWideMemo, BCDMemo<true>)
IB_CONVERTER(BCDToBytes, NumberToBytes<int64_t, TBytesTarget::Bytes>)
IB_CONVERTER(BCDToVarBytes, NumberToBytes<int64_t, TBytesTarget::VarBytes>)
IB_CONVERTER(BCDToExtBytes, NumberToBytes<int64_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(BCDToExtVarBytes, NumberToBytes<int64_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(BCDToBlob, NumberToBytes<int64_t, TBytesTarget::Blob>)
IB_CONVERTER(BCDToVariant, BCDVariant)

// From dtFMTBCD.
IB_CONVERTER(FMTBCDToBoolean, FMTBCDBoolean)
IB_CONVERTER(FMTBCDToInt8, FMTBCDToInt<int8_t>)
IB_CONVERTER(FMTBCDToUInt8, FMTBCDToInt<uint8_t>)
IB_CONVERTER(FMTBCDToInt16, FMTBCDToInt<int16_t>)
IB_CONVERTER(FMTBCDToUInt16, FMTBCDToInt<uint16_t>)
IB_CONVERTER(FMTBCDToInt32, FMTBCDToInt<int32_t>)
IB_CONVERTER(FMTBCDToUInt32, FMTBCDToInt<uint32_t>)
IB_CONVERTER(FMTBCDToInt64, FMTBCDToInt<int64_t>)
IB_CONVERTER(FMTBCDToUInt64, FMTBCDToInt<uint64_t>)
IB_CONVERTER(FMTBCDToSingle, FMTBCDToFloating<float>)
IB_CONVERTER(FMTBCDToFloat, FMTBCDToFloating<double>)
IB_CONVERTER(FMTBCDToExtended, FMTBCDToFloating<long double>)
IB_CONVERTER(FMTBCDToBCD, FMTBCDBCD)
IB_CONVERTER(FMTBCDToFMTBCD, FMTBCDFMTBCD)
IB_CONVERTER(FMTBCDToString, FMTBCDToText<TTextTarget::String>)
IB_CONVERTER(FMTBCDToWideString, FMTBCDToText<TTextTarget::WideString>)
IB_CONVERTER(FMTBCDToExtString, FMTBCDToText<TTextTarget::ExtString>)
IB_CONVERTER(FMTBCDToExtWideString, FMTBCDToText<TTextTarget::ExtWideString>)
IB_CONVERTER(FMTBCDToMemo, FMTBCDMemo<false>)
IB_CONVERTER(FMTBCDToWideMemo, FMTBCDMemo<true>)
IB_CONVERTER(FMTBCDToBytes, NumberToBytes<TBcd, TBytesTarget::Bytes>)
IB_CONVERTER(FMTBCDToVarBytes, NumberToBytes<TBcd, TBytesTarget::VarBytes>)
IB_CONVERTER(FMTBCDToExtBytes, NumberToBytes<TBcd, TBytesTarget::ExtBytes>)
IB_CONVERTER(FMTBCDToExtVarBytes, NumberToBytes<TBcd, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(FMTBCDToBlob, NumberToBytes<TBcd, TBytesTarget::Blob>)
IB_CONVERTER(FMTBCDToVariant, FMTBCDVariant)

// From dtBoolean.
IB_CONVERTER(BooleanToInt8, BooleanToNumber<int8_t>)
IB_CONVERTER(BooleanToUInt8, BooleanToNumber<uint8_t>)
IB_CONVERTER(BooleanToInt16, BooleanToNumber<int16_t>)
IB_CONVERTER(BooleanToUInt16, BooleanToNumber<uint16_t>)
IB_CONVERTER(BooleanToInt32, BooleanToNumber<int32_t>)
IB_CONVERTER(BooleanToUInt32, BooleanToNumber<uint32_t>)
IB_CONVERTER(BooleanToInt64, BooleanToNumber<int64_t>)
IB_CONVERTER(BooleanToUInt64, BooleanToNumber<uint64_t>)
IB_CONVERTER(BooleanToSingle, BooleanToNumber<float>)
IB_CONVERTER(BooleanToFloat, BooleanToNumber<double>)
IB_CONVERTER(BooleanToExtended, BooleanToNumber<long double>)
IB_CONVERTER(BooleanToBCD, BooleanBCD)
IB_CONVERTER(BooleanToFMTBCD, BooleanFMTBCD)
IB_CONVERTER(BooleanToString, BooleanToText<TTextTarget::String>)
IB_CONVERTER(BooleanToWideString, BooleanToText<TTextTarget::WideString>)
IB_CONVERTER(BooleanToExtString, BooleanToText<TTextTarget::ExtString>)
IB_CONVERTER(BooleanToExtWideString, BooleanToText<TTextTarget::ExtWideString>)
IB_CONVERTER(BooleanToMemo, BooleanMemo<false>)
IB_CONVERTER(BooleanToWideMemo, BooleanMemo<true>)
IB_CONVERTER(BooleanToBytes, BooleanBytes<TBytesTarget::Bytes>)
IB_CONVERTER(BooleanToVarBytes, BooleanBytes<TBytesTarget::VarBytes>)
IB_CONVERTER(BooleanToExtBytes, BooleanBytes<TBytesTarget::ExtBytes>)
IB_CONVERTER(BooleanToExtVarBytes, BooleanBytes<TBytesTarget::ExtVarBytes>)
IB_CONVERTER(BooleanToBlob, BooleanBytes<TBytesTarget::Blob>)
IB_CONVERTER(BooleanToVariant, BooleanVariant)
