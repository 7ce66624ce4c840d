// What the converters from numeric sources share: values read and written in
// their record form, and the text, text-blob, byte and variant targets that
// the integer and floating converters have in common.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "recorddata/SharedObjects.h"
#include "runtime/Variant.h"
#include "typemap/CRDataTypeMap.h"

// dtExtended is the 80-bit extended format, which long double is on this
// platform; its record form is the first 10 bytes.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the 80-bit extended format");

template <typename T>
inline constexpr int32_t RecordWidth = sizeof(T);
template <>
inline constexpr int32_t RecordWidth<long double> = 10;

// Record fields lie packed one after another, so values and references are
// copied in and out rather than read through a cast pointer.
template <typename T>
T LoadValue(const void* P) {
  T v{};
  std::memcpy(&v, P, RecordWidth<T>);
  return v;
}
template <typename T>
void StoreValue(void* P, T V) {
  std::memcpy(P, &V, RecordWidth<T>);
}
template <typename T>
T* LoadRef(const void* Slot) {
  T* p = nullptr;
  std::memcpy(&p, Slot, sizeof p);
  return p;
}
inline void StoreRef(void* Slot, const void* P) { std::memcpy(Slot, &P, sizeof P); }

// The largest whole number whose dtBCD form (times 10000) fits 64 bits.
inline constexpr int64_t MaxBcdWhole = 922337203685477;

// The scale check of a dtBCD value, made when Precision or Scale is above 0
// and only for Scale 0 to 3, whose units are 10000, 1000, 100 and 10. A value
// off its unit fails: without IgnoreConvertErrors the result is false and
// Status is what to return (the status already set, else
// csInvalidValueScale), nothing being stored; with it the value is cut toward
// zero to the unit and csInvalidValueScale becomes the status unless one is
// already set.
bool CheckBcdScale(int64_t& Value, int32_t Precision, int32_t Scale, bool IgnoreConvertErrors,
                   TConvertStatus& Status);

// Whether a floating value, scaled by 10^Scale (a negative Scale divides)
// and rounded half away from zero, lands in a signed integer of Bits bits
// (16, 32, 64 or 128): never for NaN or an infinity. The server converts a
// floating value for an exact number so and takes any other for some other
// number, so values are checked with this before they are sent.
bool ScaledFloatFitsInteger(long double Value, int32_t Scale, int32_t Bits);

// Defines a converter of TDataConverters as one instance of the routine of its rule.
#define IB_CONVERTER(Name, ...)                                    \
  TConvertStatus TDataConverters::Name(TConvertInfo& ConvertInfo) { \
    return __VA_ARGS__(ConvertInfo);                               \
  }

// The value in the target's type: exact where the target holds it, otherwise
// the nearest value it can hold.
template <typename S, typename T>
TConvertStatus NumberToFloating(TConvertInfo& Info) {
  StoreValue<T>(Info.Dest, static_cast<T>(LoadValue<S>(Info.Source)));
  return csSuccess;
}

// 0xFFFF for a value other than zero (a zero of either sign is false).
template <typename S>
TConvertStatus NumberToBoolean(TConvertInfo& Info) {
  StoreValue<uint16_t>(Info.Dest, LoadValue<S>(Info.Source) != 0 ? 0xFFFF : 0);
  return csSuccess;
}

enum class TTextTarget { String, WideString, ExtString, ExtWideString };
enum class TBytesTarget { Bytes, VarBytes, ExtBytes, ExtVarBytes, Blob };

// A number's text (ASCII, UTF-16 for the wide targets) into a text target:
// SourceLen becomes the text's length and the copy runs from its first
// character under the length protocol; returns the copy's status.
TConvertStatus PutNumberText(TConvertInfo& Info, const std::string& Text, TTextTarget Target);

// A text made from the source into a text target of its width: SourceLen
// becomes the text's length and the copy runs from SourceOffset on.
TConvertStatus PutTextFrom(TConvertInfo& Info, const std::string& Text, TTextTarget Target);
TConvertStatus PutTextFrom(TConvertInfo& Info, const std::u16string& Text, TTextTarget Target);

// How a number's text fares in Room characters: csSuccess when it fits;
// when it is longer, csFractionTruncated if the characters before the
// decimal separator still fit, else csValueOverflow.
TConvertStatus CutTextStatus(const std::string& Text, int32_t Room);

// A number's text into the text blob referenced at Dest, from character
// SourceOffset on, at DestOffset; a DestLen of 0 or less means no limit.
// Status is what the converter found before writing (csSuccess when
// nothing): it wins over the blob's own csStringTruncated, and without
// IgnoreConvertErrors any failure leaves the blob untouched. An empty blob
// takes the target's encoding; a blob with content must already have it.
TConvertStatus PutNumberMemo(TConvertInfo& Info, const std::string& Text, bool Wide,
                             TConvertStatus Status);

// A number's text into a text target, or into the text blob referenced at
// Dest (checked only when DestLen is above 0), under CutTextStatus: its
// status when set, else the copy's.
TConvertStatus PutCutNumberText(TConvertInfo& Info, const std::string& Text, TTextTarget Target);
TConvertStatus PutCutNumberMemo(TConvertInfo& Info, const std::string& Text, bool Wide);

// A text source's text into the text blob referenced at Dest, as
// PutNumberMemo writes a number's: 8-bit text makes or needs a single-byte
// blob, UTF-16 text a UTF-16 one; with KeepKind the UTF-16 units go into the
// blob whatever its kind. A text longer than a positive limit gives
// csStringTruncated (bytes written by PutBlob would give csBinaryTruncated).
TConvertStatus PutTextMemo(TConvertInfo& Info, std::string_view Text);
TConvertStatus PutTextMemo(TConvertInfo& Info, const std::u16string& Text, bool KeepKind = false);

// The N bytes of a value's record form into a byte or blob target, from the
// start of the destination (DestOffset is not used). SourceLen becomes N.
TConvertStatus PutValueBytes(TConvertInfo& Info, const void* Bytes, int32_t N,
                             TBytesTarget Target);

// The bytes of the source's record form (its width: 1 to 10) into a byte or
// blob target.
template <typename S, TBytesTarget Target>
TConvertStatus NumberToBytes(TConvertInfo& Info) {
  return PutValueBytes(Info, Info.Source, RecordWidth<S>, Target);
}

// The width of the image a byte target takes of a value of the fixed-size
// kind DataType (in the converters' form: 4 bytes for a date or a time, 2
// for a Boolean, 16 for a GUID); 0 for a kind whose values vary in length.
// A fixed-size source leaves DestLen as the caller gave it (the room of a
// fixed byte target), so whoever reads its image takes the length here.
int32_t FixedImageWidth(uint16_t DataType);

// Replaces the value of the variant object referenced at Dest.
void PutVariantValue(TConvertInfo& Info, Variant Value);

// A decimal of all zero digits; by default the one that stands in for a
// value that cannot be fitted: precision 8, two places.
TBcd ZeroFmtBcd(int Precision = 8, int Places = 2);

// Stores Value fitted to DestLen digits and DestScale places into the
// decimal record at Dest. Status is what the converter found before (it wins
// over the fitting's own status); nothing is written for a failure unless
// IgnoreConvertErrors is set.
TConvertStatus PutFmtBcd(TConvertInfo& Info, const TBcd& Value, TConvertStatus Status);
