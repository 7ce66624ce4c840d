// Variants: one value of many kinds (empty, null, integers of every width,
// floats, currency, date, strings, Boolean, BCD, arrays, an object reference
// and registered custom kinds) with casts between the kinds, comparison,
// arithmetic, and the registry of custom variant types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/Bcd.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"

IB_EXCEPTION_CLASS(EVariantOverflowError, EVariantError)

using TVarType = uint16_t;

// Kind codes, as the platform's variants number them.
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;  // 16-bit signed
inline constexpr TVarType varInteger = 0x0003;   // 32-bit signed
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;    // UTF-16 (the OLE string kind)
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;   // array elements only
inline constexpr TVarType varUnknown = 0x000D;   // with varByRef: an object reference
inline constexpr TVarType varShortInt = 0x0010;  // 8-bit signed
inline constexpr TVarType varByte = 0x0011;      // 8-bit unsigned
inline constexpr TVarType varWord = 0x0012;      // 16-bit unsigned
inline constexpr TVarType varUInt32 = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;    // 8-bit text (UTF-8)
inline constexpr TVarType varUString = 0x0102;   // UTF-16
inline constexpr TVarType varFMTBcd = 0x010F;    // the 34-byte BCD record
inline constexpr TVarType varFirstCustom = 0x0110;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;
inline constexpr TVarType varObjectRef = varByRef | varUnknown;  // 0x400D
// By reference, an array of variants: the batch form, one value per row.
inline constexpr TVarType varVariantRows = varArray | varByRef | varVariant;  // 0x600C

enum class TVarCompareResult { crLessThan, crEqual, crGreaterThan };
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class TVarArray;
class TCustomVariantType;
class Variant;

// The cell a variant of the batch form refers to. Copies of such a variant
// refer to the same cell, which lives as long as one of them does.
using TVariantRows = std::vector<Variant>;

class Variant {
public:
  Variant() noexcept { v_.u64 = 0; }
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Variant(T value) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) Set(varShortInt, static_cast<int64_t>(value));
      else if constexpr (sizeof(T) == 2) Set(varSmallint, static_cast<int64_t>(value));
      else if constexpr (sizeof(T) == 4) Set(varInteger, static_cast<int64_t>(value));
      else Set(varInt64, static_cast<int64_t>(value));
    } else {
      if constexpr (sizeof(T) == 1) SetU(varByte, value);
      else if constexpr (sizeof(T) == 2) SetU(varWord, value);
      else if constexpr (sizeof(T) == 4) SetU(varUInt32, value);
      else SetU(varUInt64, value);
    }
  }
  Variant(bool value) noexcept : vtype_(varBoolean) { v_.u64 = 0; v_.vbool = value ? -1 : 0; }
  Variant(float value) noexcept : vtype_(varSingle) { v_.u64 = 0; v_.sgl = value; }
  Variant(double value) noexcept : vtype_(varDouble) { v_.dbl = value; }
  Variant(Currency value) noexcept : vtype_(varCurrency) { v_.i64 = value.Scaled; }
  Variant(const TBcd& value);
  Variant(const char* value) : Variant(std::string(value ? value : "")) {}
  Variant(std::string value);
  Variant(const char16_t* value) : Variant(std::u16string(value ? value : u"")) {}
  Variant(std::u16string value);
  // Any other pointer would silently become a Boolean.
  Variant(const void*) = delete;

  static Variant Null() noexcept;
  static Variant FromDateTime(TDateTime value) noexcept;
  static Variant OleStr(std::u16string value);
  // A borrowed reference: the variant neither owns the object nor counts it.
  static Variant ObjectRef(TObject* object) noexcept;
  // The batch form (varVariantRows) referring to Rows, which must not be nil.
  static Variant VariantRows(std::shared_ptr<TVariantRows> Rows);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() {
    if (!HoldsNothing()) Clear();
  }

  TVarType VarType() const noexcept { return vtype_; }
  bool IsEmpty() const noexcept { return vtype_ == varEmpty; }
  bool IsNull() const noexcept { return vtype_ == varNull; }
  // An array held by value; the batch form is not one.
  bool IsArray() const noexcept { return (vtype_ & (varArray | varByRef)) == varArray; }
  bool IsVariantRows() const noexcept { return vtype_ == varVariantRows; }
  bool IsStr() const noexcept;
  // The integer, floating and currency kinds.
  bool IsNumeric() const noexcept;
  bool IsCustom() const noexcept;
  // Makes the variant empty, releasing what it held.
  void Clear() noexcept;

  // Casts. Empty reads as 0, "" or False; null and kinds without a meaning
  // in the target raise EVariantTypeCastError "Invalid variant type cast";
  // text that does not read as the target raises EConvertError with the
  // reader's text; a value outside the target's range raises
  // EVariantOverflowError. Floats and BCD values become integers rounded half
  // to even (BCD exactly, not through a double);
  // texts are read with the process-wide format settings.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  TBcd AsBcd() const;
  // UTF-8 text of any kind but null, arrays and object references.
  std::string AsString() const;
  std::u16string AsWideString() const;
  // The UTF-8 text a varString holds, read in place; nil for any other kind.
  const std::string* StringRef() const noexcept { return vtype_ == varString ? v_.str : nullptr; }
  // The same text to write in place, where its room is to be kept.
  std::string* StringRef() noexcept { return vtype_ == varString ? v_.str : nullptr; }
  // The elements of a one-dimensional array of bytes.
  std::vector<uint8_t> AsBytes() const;
  TObject* AsObjectRef() const;

  // The stored value's bytes: for the scalar kinds the value in its width
  // (a Boolean is a 16-bit 0 or -1), for strings the characters followed by
  // a NUL, for arrays of fixed-size elements the element storage; otherwise
  // null.
  const void* ValueData() const noexcept;
  const TVarArray* Array() const noexcept { return IsArray() ? v_.arr : nullptr; }
  TVarArray* Array() noexcept { return IsArray() ? v_.arr : nullptr; }
  // The cell of the batch form; nil for any other kind.
  TVariantRows* Rows() const noexcept { return IsVariantRows() ? v_.rows->get() : nullptr; }
  const std::shared_ptr<TVariantRows>* SharedRows() const noexcept {
    return IsVariantRows() ? v_.rows : nullptr;
  }

  // For custom variant types: the data the variant owns, and how a type puts
  // new data into a variant (what the variant held before is cleared).
  void* CustomData() const noexcept { return IsCustom() ? v_.ptr : nullptr; }
  void SetCustom(const TCustomVariantType& type, void* data) noexcept;

  // Internal to arrays: takes ownership of an array.
  static Variant FromArray(TVarArray* array) noexcept;

private:
  // The plain kinds below varString (all but the UTF-16 varOleStr) own
  // nothing, so leaving one needs no release.
  bool HoldsNothing() const noexcept { return vtype_ < varString && vtype_ != varOleStr; }
  void Set(TVarType t, int64_t v) noexcept {
    vtype_ = t;
    v_.i64 = v;
  }
  void SetU(TVarType t, uint64_t v) noexcept {
    vtype_ = t;
    v_.u64 = v;
  }
  void CopyFrom(const Variant& other);

  TVarType vtype_ = varEmpty;
  union {
    int64_t i64;
    uint64_t u64;
    int16_t vbool;
    float sgl;
    double dbl;
    std::string* str;
    std::u16string* wstr;
    TBcd* bcd;
    TVarArray* arr;
    std::shared_ptr<TVariantRows>* rows;
    TObject* obj;
    void* ptr;
  } v_;
};

// ---- casts and comparison ----

// value as a variant of kind varType (an array kind converts every element).
Variant VarAsType(const Variant& value, TVarType varType);
// The text of value; null gives the empty text.
std::string VarToStr(const Variant& value);
// Compares by value: numbers (Booleans as -1 and 0, dates as their number)
// exactly across kinds, texts by their units, text against a number or date
// as that kind; empty and null equal only themselves; a custom kind is
// compared by its type. Kinds without an order give vrNotEqual or raise
// EVariantTypeCastError (arrays, a custom kind against another kind).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
inline bool operator==(const Variant& a, const Variant& b) {
  return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
}

// ---- arithmetic ----

// Null on either side gives null; empty counts as 0 (as "" beside text).
// `+` joins two texts; otherwise text reads as a number. The result takes the
// widest kind of the two: FMTBcd, then floating, then date (a date plus or
// minus a number stays a date; two dates differ by a double), then currency,
// then integers (32-bit while the value fits and neither side is wider,
// else 64-bit). An integer or currency result outside its range raises
// EVariantOverflowError; it never wraps. `/` always divides as doubles, so a
// zero divisor gives an infinity or NaN.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);

// ---- arrays ----

struct TVarArrayBound {
  int32_t LowBound;
  int32_t ElementCount;
};

// The elements of an array variant, in row-major order (the last index runs
// fastest). Fixed-size elements are stored packed; text and variant
// elements as variants.
class TVarArray {
public:
  TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds);

  TVarType ElementType() const noexcept { return elementType_; }
  int DimCount() const noexcept { return static_cast<int>(bounds_.size()); }
  const TVarArrayBound& Bound(int dim) const { return bounds_.at(dim); }
  size_t ElementCount() const noexcept { return count_; }
  size_t ElementSize() const noexcept { return elementSize_; }
  // Packed storage of fixed-size elements; null for text and variant elements.
  uint8_t* Data() noexcept { return data_.empty() ? nullptr : data_.data(); }
  const uint8_t* Data() const noexcept { return data_.empty() ? nullptr : data_.data(); }

  // The position of an element; raises EVariantArrayError for a wrong
  // number of indexes or one out of bounds.
  size_t Offset(const int32_t* indexes, size_t count) const;
  Variant Get(size_t offset) const;
  // Converts value to the element type.
  void Put(size_t offset, const Variant& value);

private:
  TVarType elementType_;
  std::vector<TVarArrayBound> bounds_;
  size_t count_ = 0;
  size_t elementSize_ = 0;
  std::vector<uint8_t> data_;
  std::vector<Variant> elements_;
};

// A new array with bounds given as (low, high) pairs, one pair per dimension,
// elements of kind elementType set to zero, empty text or empty variants. A
// dimension may hold no element (high = low - 1). Raises EVariantArrayError
// for unusable bounds or an element kind that arrays cannot hold.
Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elementType);
// A one-dimensional array of bytes with bounds 0 to size - 1.
Variant VarArrayOfBytes(const uint8_t* data, size_t size);
inline Variant VarArrayOfBytes(const std::vector<uint8_t>& bytes) {
  return VarArrayOfBytes(bytes.data(), bytes.size());
}
int VarArrayDimCount(const Variant& a);
// Dimensions count from 1. Raise EVariantArrayError for a bad dimension or
// a variant that is not an array.
int32_t VarArrayLowBound(const Variant& a, int dim);
int32_t VarArrayHighBound(const Variant& a, int dim);
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indexes);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indexes);

// ---- custom variant types ----

// A kind of variant defined outside the run time. Constructing an instance
// registers it under the next free code (never reused); destroying it
// unregisters it. A variant of the kind owns its data (CustomData()).
class TCustomVariantType : public TObject {
  IB_OBJECT_CLASS(TCustomVariantType, TObject)

public:
  TCustomVariantType();
  TCustomVariantType(const TCustomVariantType&) = delete;
  TCustomVariantType& operator=(const TCustomVariantType&) = delete;
  ~TCustomVariantType() override;

  TVarType VarType() const noexcept { return varType_; }

  // Releases v's data; the variant is emptied afterwards. Must not raise.
  virtual void Clear(Variant& v) const noexcept;
  // Gives dest (empty on entry) its own copy of source's data, through
  // dest.SetCustom. The base raises the abstract-call error.
  virtual void Copy(Variant& dest, const Variant& source, bool indirect) const;
  // Orders two variants of this kind. The base raises EVariantError.
  virtual TVarCompareResult Compare(const Variant& left, const Variant& right) const;
  // source (of this kind) as kind varType. The base raises the cast error.
  virtual void CastTo(Variant& dest, const Variant& source, TVarType varType) const;
  // source (of another kind) as this kind. The base raises the cast error.
  virtual void Cast(Variant& dest, const Variant& source) const;

private:
  TVarType varType_;
};

// The registered type of a code, or null.
TCustomVariantType* FindCustomVariantType(TVarType code) noexcept;
