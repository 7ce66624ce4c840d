// Converters from the eight integer types to every target, and the two
// plain copies of 8-byte values (currency and blob references) kept with them.
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "recorddata/Blob.h"
#include "runtime/Exceptions.h"
#include "runtime/Numbers.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// Converts an integer of type S to an integer of type T. std::in_range compares the true
// mathematical values, so mixed signed and unsigned pairs are judged correctly. For example,
// int16_t -300 to uint8_t is out of range because it is below zero, and uint32_t 3000000000 to
// int32_t is out of range because it is above 2147483647. A value that fits is stored as is and
// gives csSuccess; any other value gives csValueOutOfRange.
template <typename S, typename T>
TConvertStatus IntToInt(TConvertInfo& Info) {
  // Reads the source as an S through LoadValue rather than by dereferencing a typed pointer, so
  // the record slot need not be aligned for S.
  const S V = LoadValue<S>(Info.Source);
  // Holds for every value that T can represent exactly. Widening pairs such as int8_t to int64_t
  // therefore always take this branch. Narrowing pairs, or pairs that change signedness, reach the
  // clamp below.
  if (std::in_range<T>(V)) {
    // The static_cast cannot change the value here, because in_range has just proved that T holds
    // it.
    StoreValue<T>(Info.Dest, static_cast<T>(V));
    return csSuccess;
  }
  // When errors are ignored, the value is clamped to the nearest end of T: -300 into uint8_t
  // stores 0, and 300 into int8_t stores 127. Otherwise Dest keeps its old contents. In both cases
  // the status stays csValueOutOfRange, so the caller still sees the loss.
  if (Info.IgnoreConvertErrors)
    StoreValue<T>(Info.Dest, std::cmp_less(V, 0) ? std::numeric_limits<T>::min()
                                                   : std::numeric_limits<T>::max());
  // Returned whether or not a clamped value was written. The status alone does not tell the caller
  // whether Dest changed; only IgnoreConvertErrors does.
  return csValueOutOfRange;
}

// Stores the integer as an int64_t scaled by 10000, so the result has four implied decimal places.
// For example, 5 becomes 50000 and -12 becomes -120000. Whole values beyond plus or minus
// MaxBcdWhole are rejected.
template <typename S>
TConvertStatus IntToBCD(TConvertInfo& Info) {
  // The value is loaded as its own type S and is not yet widened, so the range test below sees the
  // exact source value, including uint64_t values above INT64_MAX.
  const S V = LoadValue<S>(Info.Source);
  // std::cmp_less and std::cmp_greater compare without the usual conversions. An unsigned source
  // is never turned into a huge negative or wrapped value before the test, and a uint64_t near its
  // maximum is correctly found to be too large.
  if (std::cmp_less(V, -MaxBcdWhole) || std::cmp_greater(V, MaxBcdWhole)) {
    // When errors are ignored, the bound on the side of the value is stored, already scaled by
    // 10000 like an in-range result, so Dest holds a well-formed extreme value.
    if (Info.IgnoreConvertErrors)
      StoreValue<int64_t>(Info.Dest, std::cmp_less(V, 0) ? -MaxBcdWhole * 10000
                                                         : MaxBcdWhole * 10000);
    // Out-of-range input always yields csValueOutOfRange, even after a clamped value has been
    // written. Without IgnoreConvertErrors, Dest is left untouched.
    return csValueOutOfRange;
  }
  // The value is widened to int64_t before the multiplication, so the product is computed in 64
  // bits even for int8_t and int16_t sources.
  StoreValue<int64_t>(Info.Dest, static_cast<int64_t>(V) * 10000);
  return csSuccess;
}

// Formats an integer as decimal text. The if constexpr picks the signed or the unsigned formatter
// at compile time, so each instantiation calls only one of them and unsigned 64-bit values never
// pass through the signed one.
template <typename S>
std::string IntText(S V) {
  // is_signed_v is decided per instantiation: int32_t takes IntToStr, and uint32_t or uint64_t
  // take UIntToStr.
  if constexpr (std::is_signed_v<S>)
    return IntToStr(V);
  else
    return UIntToStr(V);
}

// Reaches the FMTBCD value by way of text: the integer is formatted as decimal digits and parsed
// back with TryStrToBcd. The result is handed to PutFmtBcd, which decides the final status.
template <typename S>
TConvertStatus IntToFMTBCD(TConvertInfo& Info) {
  // Filled in by TryStrToBcd and then passed by value into PutFmtBcd; it is not used after that
  // call.
  TBcd value;
  // The decimal text of an integer always parses.
  const bool parsed = TDataConverters::TryStrToBcd(IntText(LoadValue<S>(Info.Source)), value);
  // Tested only as a debug assertion. A failed parse in a build where the assertion does nothing
  // would still pass value on to PutFmtBcd.
  IB_ASSERT(parsed, "CRDataTypeMap");
  // csSuccess is passed in as the status so far, because this conversion had nothing to report
  // before the value is stored.
  return PutFmtBcd(Info, value, csSuccess);
}

// Writes the decimal text of the integer into one of the four text targets that Target picks.
// Shorter integers need fewer digits, and a value with a minus sign needs one more character.
template <typename S, TTextTarget Target>
TConvertStatus IntToText(TConvertInfo& Info) {
  // PutNumberText receives the full digit string and reports whether it fit the destination.
  TConvertStatus status = PutNumberText(Info, IntText(LoadValue<S>(Info.Source)), Target);
  // A cut digit string would be a different number, not merely shorter text, so csStringTruncated
  // is turned into csValueOverflow. Every other status is passed through unchanged.
  return status == csStringTruncated ? csValueOverflow : status;
}

// Stores the decimal text in a memo, as UTF-16 when Wide is true and as 8-bit text otherwise.
template <typename S, bool Wide>
TConvertStatus IntToMemo(TConvertInfo& Info) {
  // csSuccess is handed in as the status so far. Whatever PutNumberMemo reports is returned
  // unchanged, and there is no mapping of truncation as there is in IntToText.
  return PutNumberMemo(Info, IntText(LoadValue<S>(Info.Source)), Wide, csSuccess);
}

// Wraps the integer in a Variant built from its exact type S, so the Variant constructor overload
// that matches S is the one chosen.
template <typename S>
TConvertStatus IntToVariant(TConvertInfo& Info) {
  // PutVariantValue stores the new Variant into the destination described by Info.
  PutVariantValue(Info, Variant(LoadValue<S>(Info.Source)));
  // This path never reports a failure; any error would have to come from PutVariantValue itself,
  // through an exception.
  return csSuccess;
}

}  // namespace

// From dtInt8.
IB_CONVERTER(Int8ToUInt8, IntToInt<int8_t, uint8_t>)
IB_CONVERTER(Int8ToInt16, IntToInt<int8_t, int16_t>)
IB_CONVERTER(Int8ToUInt16, IntToInt<int8_t, uint16_t>)
IB_CONVERTER(Int8ToInt32, IntToInt<int8_t, int32_t>)
IB_CONVERTER(Int8ToUInt32, IntToInt<int8_t, uint32_t>)
IB_CONVERTER(Int8ToInt64, IntToInt<int8_t, int64_t>)
IB_CONVERTER(Int8ToUInt64, IntToInt<int8_t, uint64_t>)
IB_CONVERTER(Int8ToSingle, NumberToFloating<int8_t, float>)
IB_CONVERTER(Int8ToFloat, NumberToFloating<int8_t, double>)
IB_CONVERTER(Int8ToExtended, NumberToFloating<int8_t, long double>)
IB_CONVERTER(Int8ToBCD, IntToBCD<int8_t>)
IB_CONVERTER(Int8ToFMTBCD, IntToFMTBCD<int8_t>)
IB_CONVERTER(Int8ToBoolean, NumberToBoolean<int8_t>)
IB_CONVERTER(Int8ToString, IntToText<int8_t, TTextTarget::String>)
IB_CONVERTER(Int8ToWideString, IntToText<int8_t, TTextTarget::WideString>)
IB_CONVERTER(Int8ToExtString, IntToText<int8_t, TTextTarget::ExtString>)
IB_CONVERTER(Int8ToExtWideString, IntToText<int8_t, TTextTarget::ExtWideString>)
IB_CONVERTER(Int8ToMemo, IntToMemo<int8_t, false>)
IB_CONVERTER(Int8ToWideMemo, IntToMemo<int8_t, true>)
IB_CONVERTER(Int8ToBytes, NumberToBytes<int8_t, TBytesTarget::Bytes>)
IB_CONVERTER(Int8ToVarBytes, NumberToBytes<int8_t, TBytesTarget::VarBytes>)
IB_CONVERTER(Int8ToExtBytes, NumberToBytes<int8_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(Int8ToExtVarBytes, NumberToBytes<int8_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(Int8ToVariant, IntToVariant<int8_t>)
IB_CONVERTER(Int8ToBlob, NumberToBytes<int8_t, TBytesTarget::Blob>)

// From dtUInt8.
IB_CONVERTER(UInt8ToInt8, IntToInt<uint8_t, int8_t>)
IB_CONVERTER(UInt8ToInt16, IntToInt<uint8_t, int16_t>)
IB_CONVERTER(UInt8ToUInt16, IntToInt<uint8_t, uint16_t>)
IB_CONVERTER(UInt8ToInt32, IntToInt<uint8_t, int32_t>)
IB_CONVERTER(UInt8ToUInt32, IntToInt<uint8_t, uint32_t>)
IB_CONVERTER(UInt8ToInt64, IntToInt<uint8_t, int64_t>)
IB_CONVERTER(UInt8ToUInt64, IntToInt<uint8_t, uint64_t>)
IB_CONVERTER(UInt8ToSingle, NumberToFloating<uint8_t, float>)
IB_CONVERTER(UInt8ToFloat, NumberToFloating<uint8_t, double>)
IB_CONVERTER(UInt8ToExtended, NumberToFloating<uint8_t, long double>)
IB_CONVERTER(UInt8ToBCD, IntToBCD<uint8_t>)
IB_CONVERTER(UInt8ToFMTBCD, IntToFMTBCD<uint8_t>)
IB_CONVERTER(UInt8ToBoolean, NumberToBoolean<uint8_t>)
IB_CONVERTER(UInt8ToString, IntToText<uint8_t, TTextTarget::String>)
IB_CONVERTER(UInt8ToWideString, IntToText<uint8_t, TTextTarget::WideString>)
IB_CONVERTER(UInt8ToExtString, IntToText<uint8_t, TTextTarget::ExtString>)
IB_CONVERTER(UInt8ToExtWideString, IntToText<uint8_t, TTextTarget::ExtWideString>)
IB_CONVERTER(UInt8ToMemo, IntToMemo<uint8_t, false>)
IB_CONVERTER(UInt8ToWideMemo, IntToMemo<uint8_t, true>)
IB_CONVERTER(UInt8ToBytes, NumberToBytes<uint8_t, TBytesTarget::Bytes>)
IB_CONVERTER(UInt8ToVarBytes, NumberToBytes<uint8_t, TBytesTarget::VarBytes>)
IB_CONVERTER(UInt8ToExtBytes, NumberToBytes<uint8_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(UInt8ToExtVarBytes, NumberToBytes<uint8_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(UInt8ToVariant, IntToVariant<uint8_t>)
IB_CONVERTER(UInt8ToBlob, NumberToBytes<uint8_t, TBytesTarget::Blob>)

// From dtInt16.
IB_CONVERTER(Int16ToInt8, IntToInt<int16_t, int8_t>)
IB_CONVERTER(Int16ToUInt8, IntToInt<int16_t, uint8_t>)
IB_CONVERTER(Int16ToUInt16, IntToInt<int16_t, uint16_t>)
IB_CONVERTER(Int16ToInt32, IntToInt<int16_t, int32_t>)
IB_CONVERTER(Int16ToUInt32, IntToInt<int16_t, uint32_t>)
IB_CONVERTER(Int16ToInt64, IntToInt<int16_t, int64_t>)
IB_CONVERTER(Int16ToUInt64, IntToInt<int16_t, uint64_t>)
IB_CONVERTER(Int16ToSingle, NumberToFloating<int16_t, float>)
IB_CONVERTER(Int16ToFloat, NumberToFloating<int16_t, double>)
IB_CONVERTER(Int16ToExtended, NumberToFloating<int16_t, long double>)
IB_CONVERTER(Int16ToBCD, IntToBCD<int16_t>)
IB_CONVERTER(Int16ToFMTBCD, IntToFMTBCD<int16_t>)
IB_CONVERTER(Int16ToBoolean, NumberToBoolean<int16_t>)
IB_CONVERTER(Int16ToString, IntToText<int16_t, TTextTarget::String>)
IB_CONVERTER(Int16ToWideString, IntToText<int16_t, TTextTarget::WideString>)
IB_CONVERTER(Int16ToExtString, IntToText<int16_t, TTextTarget::ExtString>)
IB_CONVERTER(Int16ToExtWideString, IntToText<int16_t, TTextTarget::ExtWideString>)
IB_CONVERTER(Int16ToMemo, IntToMemo<int16_t, false>)
IB_CONVERTER(Int16ToWideMemo, IntToMemo<int16_t, true>)
IB_CONVERTER(Int16ToBytes, NumberToBytes<int16_t, TBytesTarget::Bytes>)
IB_CONVERTER(Int16ToVarBytes, NumberToBytes<int16_t, TBytesTarget::VarBytes>)
IB_CONVERTER(Int16ToExtBytes, NumberToBytes<int16_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(Int16ToExtVarBytes, NumberToBytes<int16_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(Int16ToVariant, IntToVariant<int16_t>)
IB_CONVERTER(Int16ToBlob, NumberToBytes<int16_t, TBytesTarget::Blob>)

// From dtUInt16.
IB_CONVERTER(UInt16ToInt8, IntToInt<uint16_t, int8_t>)
IB_CONVERTER(UInt16ToUInt8, IntToInt<uint16_t, uint8_t>)
IB_CONVERTER(UInt16ToInt16, IntToInt<uint16_t, int16_t>)
IB_CONVERTER(UInt16ToInt32, IntToInt<uint16_t, int32_t>)
IB_CONVERTER(UInt16ToUInt32, IntToInt<uint16_t, uint32_t>)
IB_CONVERTER(UInt16ToInt64, IntToInt<uint16_t, int64_t>)
IB_CONVERTER(UInt16ToUInt64, IntToInt<uint16_t, uint64_t>)
IB_CONVERTER(UInt16ToSingle, NumberToFloating<uint16_t, float>)
IB_CONVERTER(UInt16ToFloat, NumberToFloating<uint16_t, double>)
IB_CONVERTER(UInt16ToExtended, NumberToFloating<uint16_t, long double>)
IB_CONVERTER(UInt16ToBCD, IntToBCD<uint16_t>)
IB_CONVERTER(UInt16ToFMTBCD, IntToFMTBCD<uint16_t>)
IB_CONVERTER(UInt16ToBoolean, NumberToBoolean<uint16_t>)
IB_CONVERTER(UInt16ToString, IntToText<uint16_t, TTextTarget::String>)
IB_CONVERTER(UInt16ToWideString, IntToText<uint16_t, TTextTarget::WideString>)
IB_CONVERTER(UInt16ToExtString, IntToText<uint16_t, TTextTarget::ExtString>)
IB_CONVERTER(UInt16ToExtWideString, IntToText<uint16_t, TTextTarget::ExtWideString>)
IB_CONVERTER(UInt16ToMemo, IntToMemo<uint16_t, false>)
IB_CONVERTER(UInt16ToWideMemo, IntToMemo<uint16_t, true>)
IB_CONVERTER(UInt16ToBytes, NumberToBytes<uint16_t, TBytesTarget::Bytes>)
IB_CONVERTER(UInt16ToVarBytes, NumberToBytes<uint16_t, TBytesTarget::VarBytes>)
IB_CONVERTER(UInt16ToExtBytes, NumberToBytes<uint16_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(UInt16ToExtVarBytes, NumberToBytes<uint16_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(UInt16ToVariant, IntToVariant<uint16_t>)
IB_CONVERTER(UInt16ToBlob, NumberToBytes<uint16_t, TBytesTarget::Blob>)

// From dtInt32.
IB_CONVERTER(Int32ToInt8, IntToInt<int32_t, int8_t>)
IB_CONVERTER(Int32ToUInt8, IntToInt<int32_t, uint8_t>)
IB_CONVERTER(Int32ToInt16, IntToInt<int32_t, int16_t>)
IB_CONVERTER(Int32ToUInt16, IntToInt<int32_t, uint16_t>)
IB_CONVERTER(Int32ToUInt32, IntToInt<int32_t, uint32_t>)
IB_CONVERTER(Int32ToInt64, IntToInt<int32_t, int64_t>)
IB_CONVERTER(Int32ToUInt64, IntToInt<int32_t, uint64_t>)
IB_CONVERTER(Int32ToSingle, NumberToFloating<int32_t, float>)
IB_CONVERTER(Int32ToFloat, NumberToFloating<int32_t, double>)
IB_CONVERTER(Int32ToExtended, NumberToFloating<int32_t, long double>)
IB_CONVERTER(Int32ToBCD, IntToBCD<int32_t>)
IB_CONVERTER(Int32ToFMTBCD, IntToFMTBCD<int32_t>)
IB_CONVERTER(Int32ToBoolean, NumberToBoolean<int32_t>)
IB_CONVERTER(Int32ToString, IntToText<int32_t, TTextTarget::String>)
IB_CONVERTER(Int32ToWideString, IntToText<int32_t, TTextTarget::WideString>)
IB_CONVERTER(Int32ToExtString, IntToText<int32_t, TTextTarget::ExtString>)
IB_CONVERTER(Int32ToExtWideString, IntToText<int32_t, TTextTarget::ExtWideString>)
IB_CONVERTER(Int32ToMemo, IntToMemo<int32_t, false>)
IB_CONVERTER(Int32ToWideMemo, IntToMemo<int32_t, true>)
IB_CONVERTER(Int32ToBytes, NumberToBytes<int32_t, TBytesTarget::Bytes>)
IB_CONVERTER(Int32ToVarBytes, NumberToBytes<int32_t, TBytesTarget::VarBytes>)
IB_CONVERTER(Int32ToExtBytes, NumberToBytes<int32_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(Int32ToExtVarBytes, NumberToBytes<int32_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(Int32ToVariant, IntToVariant<int32_t>)
IB_CONVERTER(Int32ToBlob, NumberToBytes<int32_t, TBytesTarget::Blob>)

// From dtUInt32.
IB_CONVERTER(UInt32ToInt8, IntToInt<uint32_t, int8_t>)
IB_CONVERTER(UInt32ToUInt8, IntToInt<uint32_t, uint8_t>)
IB_CONVERTER(UInt32ToInt16, IntToInt<uint32_t, int16_t>)
IB_CONVERTER(UInt32ToUInt16, IntToInt<uint32_t, uint16_t>)
IB_CONVERTER(UInt32ToInt32, IntToInt<uint32_t, int32_t>)
IB_CONVERTER(UInt32ToInt64, IntToInt<uint32_t, int64_t>)
IB_CONVERTER(UInt32ToUInt64, IntToInt<uint32_t, uint64_t>)
IB_CONVERTER(UInt32ToSingle, NumberToFloating<uint32_t, float>)
IB_CONVERTER(UInt32ToFloat, NumberToFloating<uint32_t, double>)
IB_CONVERTER(UInt32ToExtended, NumberToFloating<uint32_t, long double>)
IB_CONVERTER(UInt32ToBCD, IntToBCD<uint32_t>)
IB_CONVERTER(UInt32ToFMTBCD, IntToFMTBCD<uint32_t>)
IB_CONVERTER(UInt32ToBoolean, NumberToBoolean<uint32_t>)
IB_CONVERTER(UInt32ToString, IntToText<uint32_t, TTextTarget::String>)
IB_CONVERTER(UInt32ToWideString, IntToText<uint32_t, TTextTarget::WideString>)
IB_CONVERTER(UInt32ToExtString, IntToText<uint32_t, TTextTarget::ExtString>)
IB_CONVERTER(UInt32ToExtWideString, IntToText<uint32_t, TTextTarget::ExtWideString>)
IB_CONVERTER(UInt32ToMemo, IntToMemo<uint32_t, false>)
IB_CONVERTER(UInt32ToWideMemo, IntToMemo<uint32_t, true>)
IB_CONVERTER(UInt32ToBytes, NumberToBytes<uint32_t, TBytesTarget::Bytes>)
IB_CONVERTER(UInt32ToVarBytes, NumberToBytes<uint32_t, TBytesTarget::VarBytes>)
IB_CONVERTER(UInt32ToExtBytes, NumberToBytes<uint32_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(UInt32ToExtVarBytes, NumberToBytes<uint32_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(UInt32ToVariant, IntToVariant<uint32_t>)
IB_CONVERTER(UInt32ToBlob, NumberToBytes<uint32_t, TBytesTarget::Blob>)

// From dtInt64.
IB_CONVERTER(Int64ToInt8, IntToInt<int64_t, int8_t>)
IB_CONVERTER(Int64ToUInt8, IntToInt<int64_t, uint8_t>)
IB_CONVERTER(Int64ToInt16, IntToInt<int64_t, int16_t>)
IB_CONVERTER(Int64ToUInt16, IntToInt<int64_t, uint16_t>)
IB_CONVERTER(Int64ToInt32, IntToInt<int64_t, int32_t>)
IB_CONVERTER(Int64ToUInt32, IntToInt<int64_t, uint32_t>)
IB_CONVERTER(Int64ToUInt64, IntToInt<int64_t, uint64_t>)
IB_CONVERTER(Int64ToSingle, NumberToFloating<int64_t, float>)
IB_CONVERTER(Int64ToFloat, NumberToFloating<int64_t, double>)
IB_CONVERTER(Int64ToExtended, NumberToFloating<int64_t, long double>)
IB_CONVERTER(Int64ToBCD, IntToBCD<int64_t>)
IB_CONVERTER(Int64ToFMTBCD, IntToFMTBCD<int64_t>)
IB_CONVERTER(Int64ToBoolean, NumberToBoolean<int64_t>)
IB_CONVERTER(Int64ToString, IntToText<int64_t, TTextTarget::String>)
IB_CONVERTER(Int64ToWideString, IntToText<int64_t, TTextTarget::WideString>)
IB_CONVERTER(Int64ToExtString, IntToText<int64_t, TTextTarget::ExtString>)
IB_CONVERTER(Int64ToExtWideString, IntToText<int64_t, TTextTarget::ExtWideString>)
IB_CONVERTER(Int64ToMemo, IntToMemo<int64_t, false>)
IB_CONVERTER(Int64ToWideMemo, IntToMemo<int64_t, true>)
IB_CONVERTER(Int64ToBytes, NumberToBytes<int64_t, TBytesTarget::Bytes>)
IB_CONVERTER(Int64ToVarBytes, NumberToBytes<int64_t, TBytesTarget::VarBytes>)
IB_CONVERTER(Int64ToExtBytes, NumberToBytes<int64_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(Int64ToExtVarBytes, NumberToBytes<int64_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(Int64ToVariant, IntToVariant<int64_t>)
IB_CONVERTER(Int64ToBlob, NumberToBytes<int64_t, TBytesTarget::Blob>)

// From dtUInt64.
IB_CONVERTER(UInt64ToInt8, IntToInt<uint64_t, int8_t>)
IB_CONVERTER(UInt64ToUInt8, IntToInt<uint64_t, uint8_t>)
IB_CONVERTER(UInt64ToInt16, IntToInt<uint64_t, int16_t>)
IB_CONVERTER(UInt64ToUInt16, IntToInt<uint64_t, uint16_t>)
IB_CONVERTER(UInt64ToInt32, IntToInt<uint64_t, int32_t>)
IB_CONVERTER(UInt64ToUInt32, IntToInt<uint64_t, uint32_t>)
IB_CONVERTER(UInt64ToInt64, IntToInt<uint64_t, int64_t>)
IB_CONVERTER(UInt64ToSingle, NumberToFloating<uint64_t, float>)
IB_CONVERTER(UInt64ToFloat, NumberToFloating<uint64_t, double>)
IB_CONVERTER(UInt64ToExtended, NumberToFloating<uint64_t, long double>)
IB_CONVERTER(UInt64ToBCD, IntToBCD<uint64_t>)
IB_CONVERTER(UInt64ToFMTBCD, IntToFMTBCD<uint64_t>)
IB_CONVERTER(UInt64ToBoolean, NumberToBoolean<uint64_t>)
IB_CONVERTER(UInt64ToString, IntToText<uint64_t, TTextTarget::String>)
IB_CONVERTER(UInt64ToWideString, IntToText<uint64_t, TTextTarget::WideString>)
IB_CONVERTER(UInt64ToExtString, IntToText<uint64_t, TTextTarget::ExtString>)
IB_CONVERTER(UInt64ToExtWideString, IntToText<uint64_t, TTextTarget::ExtWideString>)
IB_CONVERTER(UInt64ToMemo, IntToMemo<uint64_t, false>)
IB_CONVERTER(UInt64ToWideMemo, IntToMemo<uint64_t, true>)
IB_CONVERTER(UInt64ToBytes, NumberToBytes<uint64_t, TBytesTarget::Bytes>)
IB_CONVERTER(UInt64ToVarBytes, NumberToBytes<uint64_t, TBytesTarget::VarBytes>)
IB_CONVERTER(UInt64ToExtBytes, NumberToBytes<uint64_t, TBytesTarget::ExtBytes>)
IB_CONVERTER(UInt64ToExtVarBytes, NumberToBytes<uint64_t, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(UInt64ToVariant, IntToVariant<uint64_t>)
IB_CONVERTER(UInt64ToBlob, NumberToBytes<uint64_t, TBytesTarget::Blob>)


// Both types hold a double.
TConvertStatus TDataConverters::FloatToCurrency(TConvertInfo& ConvertInfo) {
  // Copies the eight bytes as they are, with no range check, rounding or scaling, so the status is
  // always csSuccess.
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, sizeof(double));
  return csSuccess;
}

// Both slots hold a blob reference. The destination slot owns one: it takes
// a reference on the source's blob and releases the blob it held before
// (which must be nil or a live blob).
TConvertStatus TDataConverters::MemoToWideMemo(TConvertInfo& ConvertInfo) {
  // The source slot keeps its own reference; this function only reads the pointer from it.
  TBlob* blob = LoadRef<TBlob>(ConvertInfo.Source);
  // The destination's current blob is read before anything is stored, so it can be released once
  // the new pointer is in place.
  TBlob* old = LoadRef<TBlob>(ConvertInfo.Dest);
  // When both slots already refer to the same blob, or both are nil, nothing changes. The early
  // return skips an AddRef that would be matched at once by a Free.
  if (blob == old) return csSuccess;
  // A nil source is allowed: nothing is referenced, and the destination slot becomes nil below.
  if (blob) blob->AddRef();
  // The new reference is taken before it is stored. The slot therefore never holds a blob without
  // a reference of its own.
  StoreRef(ConvertInfo.Dest, blob);
  // The old blob is released only after the slot has been overwritten. If this Free drops the last
  // reference, the destination no longer points to that blob.
  TSharedObject::Free(old);
  // The copy involves no conversion, so csSuccess is the only status this function returns.
  return csSuccess;
}
