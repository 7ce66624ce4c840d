// Variants: storage, casts, comparison, arrays and the custom type registry.
#include "runtime/Variant.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/Unicode.h"

namespace {

constexpr const char* kArrayBounds = "Variant array bounds are not valid";
constexpr const char* kArrayIndex = "Variant array index out of bounds";
// Formatted with the rejected element type code by the TVarArray constructor.
constexpr const char* kArrayElementType = "Variant arrays cannot hold elements of type %d";
constexpr const char* kNotArray = "Variant is not an array";
constexpr const char* kOverflow = "Variant value out of range for its target";

// Raised by the casts when a value does not fit its target, as distinct from RaiseVarCastError for
// kinds that cannot convert at all.
[[noreturn]] void RaiseOverflow() { throw EVariantOverflowError(kOverflow); }

// Read on each call, so text parsing and formatting follow the current default settings.
char DecimalSeparator() { return DefaultFormatSettings().DecimalSeparator; }

bool IsSignedKind(TVarType t) {
  return t == varShortInt || t == varSmallint || t == varInteger || t == varInt64;
}
bool IsUnsignedKind(TVarType t) {
  return t == varByte || t == varWord || t == varUInt32 || t == varUInt64;
}
// Both wide kinds keep a heap std::u16string in v_.wstr and differ only in their type code.
bool IsWideKind(TVarType t) { return t == varOleStr || t == varUString; }
bool IsTextKind(TVarType t) { return t == varString || IsWideKind(t); }

// Width of an element of a packed array; 0 for kinds stored as variants;
// -1 for kinds an array cannot hold.
int PackedSize(TVarType t) {
  // Packed kinds are stored as raw bytes in data_. Boolean takes two bytes because Put stores it
  // as an int16 of -1 or 0. OleStr and Variant elements live as Variant objects in elements_.
  switch (t) {
    case varShortInt:
    case varByte: return 1;
    case varSmallint:
    case varWord:
    case varBoolean: return 2;
    case varInteger:
    case varUInt32:
    case varSingle: return 4;
    case varInt64:
    case varUInt64:
    case varDouble:
    case varCurrency:
    case varDate: return 8;
    case varOleStr:
    case varVariant: return 0;
    default: return -1;
  }
}

// x rounded to a whole number, ties to the even one.
double RoundHalfEven(double x) {
  // std::round sends ties away from zero, and an odd result from an exact .5 is stepped back
  // toward zero: 2.5 becomes 3 and then 2, -2.5 becomes -3 and then -2, while 3.5 stays 4.
  const double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5 && std::fmod(r, 2.0) != 0) return r - std::copysign(1.0, x);
  return r;
}

int64_t FloatToInt64(double x) {
  const double r = RoundHalfEven(x);
  // The negated test also fails for NaN, so NaN raises overflow; 2^63 itself is excluded because
  // int64 cannot hold it.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseOverflow();
  return static_cast<int64_t>(r);
}

uint64_t FloatToUInt64(double x) {
  const double r = RoundHalfEven(x);
  // Negative results raise, but -0.4 rounds to -0, which passes r >= 0 and yields 0.
  if (!(r >= 0 && r < 18446744073709551616.0)) RaiseOverflow();
  return static_cast<uint64_t>(r);
}

// The currency's whole units, ties to even.
int64_t CurrencyToInt64(Currency c) {
  // Division truncates toward zero and r keeps the value's sign. With Scale S, 2.5 S gives q 2 and
  // twice == S with q even, so 2; 3.5 S gives 4; -2.5 S gives -2.
  int64_t q = c.Scaled / Currency::Scale;
  const int64_t r = c.Scaled % Currency::Scale;
  const int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > Currency::Scale || (twice == Currency::Scale && q % 2 != 0)) q += r < 0 ? -1 : 1;
  return q;
}

Currency IntToCurrency(long double v) {
  constexpr long double kMax = 922337203685477.0L;
  // The range is tested before the multiply by Currency::Scale; the cast then drops any fraction
  // toward zero.
  if (v > kMax || v < -kMax) RaiseOverflow();
  return Currency{static_cast<int64_t>(v) * Currency::Scale};
}

// The registry: slot i holds the type of code varFirstCustom + i.
constexpr size_t kCustomSlots = varTypeMask + 1 - varFirstCustom;

// lock serializes registration through next, and each slot is atomic so FindCustomVariantType
// reads it without the lock. next only grows, so a code freed by a destroyed type is never handed
// out again.
struct Registry {
  std::mutex lock;
  size_t next = 0;
  std::array<std::atomic<TCustomVariantType*>, kCustomSlots> types{};
};

Registry& TheRegistry() {
  // A function-local static is built on first use, so types constructed from other static
  // initializers still find it.
  static Registry registry;
  return registry;
}

}  // namespace

// ---- construction, copying, clearing ----

Variant::Variant(const TBcd& value) : vtype_(varFMTBcd) { v_.bcd = new TBcd(value); }
// The string moves into a heap copy owned by the variant; Clear deletes it and CopyFrom duplicates
// it.
Variant::Variant(std::string value) : vtype_(varString) { v_.str = new std::string(std::move(value)); }
Variant::Variant(std::u16string value) : vtype_(varUString) {
  v_.wstr = new std::u16string(std::move(value));
}

Variant Variant::Null() noexcept {
  Variant v;
  v.vtype_ = varNull;
  return v;
}

Variant Variant::FromDateTime(TDateTime value) noexcept {
  // Retagged after construction; the casts read varDate from v_.dbl in the same way as varDouble.
  Variant v(value);
  v.vtype_ = varDate;
  return v;
}

Variant Variant::OleStr(std::u16string value) {
  // Built as a UString and retagged; both wide kinds share the same heap storage and cleanup.
  Variant v(std::move(value));
  v.vtype_ = varOleStr;
  return v;
}

Variant Variant::ObjectRef(TObject* object) noexcept {
  Variant v;
  // Only the pointer is stored: copies share it, and Clear has no delete case for it.
  v.vtype_ = varObjectRef;
  v.v_.obj = object;
  return v;
}

Variant Variant::VariantRows(std::shared_ptr<TVariantRows> Rows) {
  IB_ASSERT(Rows != nullptr, "Variants");
  Variant v;
  // A heap shared_ptr, so copies of the variant share one rows object through its count and Clear
  // releases only this holder.
  v.v_.rows = new std::shared_ptr<TVariantRows>(std::move(Rows));
  v.vtype_ = varVariantRows;
  return v;
}

Variant Variant::FromArray(TVarArray* array) noexcept {
  Variant v;
  // The code ORs varArray with the element type, and from here the variant owns the array: Clear
  // deletes it.
  v.vtype_ = static_cast<TVarType>(varArray | array->ElementType());
  v.v_.arr = array;
  return v;
}

Variant::Variant(const Variant& other) {
  // The payload is zeroed first because CopyFrom expects an empty target.
  v_.u64 = 0;
  CopyFrom(other);
}

Variant::Variant(Variant&& other) noexcept : vtype_(other.vtype_), v_(other.v_) {
  // The source is left empty so its destructor releases nothing that the new variant now owns.
  other.vtype_ = varEmpty;
  other.v_.u64 = 0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copies first and then moves in, so if the copy throws, *this is unchanged.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Releases whatever this variant held before taking over the other's payload.
    if (!HoldsNothing()) Clear();
    vtype_ = other.vtype_;
    v_ = other.v_;
    other.vtype_ = varEmpty;
    other.v_.u64 = 0;
  }
  return *this;
}

void Variant::CopyFrom(const Variant& other) {
  // *this is empty here.
  if (other.IsArray()) {
    // Arrays are deep-copied through TVarArray's copy constructor, and the array flag and element
    // type carry over in vtype_.
    TVarArray* copy = new TVarArray(*other.v_.arr);
    vtype_ = other.vtype_;
    v_.arr = copy;
    return;
  }
  switch (other.vtype_) {
    case varString:
      v_.str = new std::string(*other.v_.str);
      break;
    case varOleStr:
    case varUString:
      v_.wstr = new std::u16string(*other.v_.wstr);
      break;
    case varFMTBcd:
      v_.bcd = new TBcd(*other.v_.bcd);
      break;
    case varVariantRows:
      v_.rows = new std::shared_ptr<TVariantRows>(*other.v_.rows);
      break;
    default:
      // A registered custom type copies the data and must set the type code itself, because this
      // path returns before vtype_ is assigned; an unregistered one raises a cast error.
      if (other.IsCustom()) {
        const TCustomVariantType* type = FindCustomVariantType(other.vtype_);
        if (!type) RaiseVarCastError();
        type->Copy(*this, other, false);
        return;
      }
      // Plain values and object references are copied bitwise.
      v_ = other.v_;
      break;
  }
  vtype_ = other.vtype_;
}

void Variant::Clear() noexcept {
  if (IsArray()) {
    // Each heap kind is deleted by its own case; kinds without a case hold nothing to free.
    delete v_.arr;
  } else if (!HoldsNothing()) {
    switch (vtype_) {
      case varString: delete v_.str; break;
      case varOleStr:
      case varUString: delete v_.wstr; break;
      case varFMTBcd: delete v_.bcd; break;
      case varVariantRows: delete v_.rows; break;
      default:
        if (IsCustom()) {
          // Data of an unregistered type cannot be released any more.
          if (const TCustomVariantType* type = FindCustomVariantType(vtype_)) type->Clear(*this);
        }
        break;
    }
  }
  // Every path ends at varEmpty with a zeroed payload, which CopyFrom and the move operations rely
  // on.
  vtype_ = varEmpty;
  v_.u64 = 0;
}

void Variant::SetCustom(const TCustomVariantType& type, void* data) noexcept {
  // Releases the old contents first; after that the data pointer belongs to the custom type, whose
  // Clear the variant's Clear calls.
  Clear();
  vtype_ = type.VarType();
  v_.ptr = data;
}

bool Variant::IsStr() const noexcept { return IsTextKind(vtype_); }

bool Variant::IsNumeric() const noexcept {
  // Boolean, date and BCD values do not count as numeric.
  return IsSignedKind(vtype_) || IsUnsignedKind(vtype_) || vtype_ == varSingle ||
         vtype_ == varDouble || vtype_ == varCurrency;
}

bool Variant::IsCustom() const noexcept {
  return vtype_ >= varFirstCustom && vtype_ <= varTypeMask;
}

const void* Variant::ValueData() const noexcept {
  if (IsArray()) return v_.arr->Data();
  switch (vtype_) {
    case varString: return v_.str->c_str();
    case varOleStr:
    case varUString: return v_.wstr->c_str();
    case varFMTBcd: return v_.bcd;
    case varEmpty:
    case varNull:
    case varObjectRef:
    case varVariantRows: return nullptr;
    // For plain kinds this is the address of the union itself; TVarArray::Put copies its first
    // elementSize_ bytes into packed storage.
    default: return IsCustom() ? nullptr : static_cast<const void*>(&v_);
  }
}

// ---- casts ----

namespace {

// Casts a custom variant through its type.
Variant CustomTo(const Variant& v, TVarType target) {
  // The value's own registered type does the cast, and a result of any type other than target
  // counts as a failed cast.
  const TCustomVariantType* type = FindCustomVariantType(v.VarType());
  if (!type) RaiseVarCastError();
  Variant out;
  type->CastTo(out, v, target);
  if (out.VarType() != target) RaiseVarCastError();
  return out;
}

}  // namespace

int64_t Variant::AsInt64() const {
  switch (vtype_) {
    case varEmpty: return 0;
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64: return v_.i64;
    case varByte:
    case varWord:
    case varUInt32: return static_cast<int64_t>(v_.u64);
    case varUInt64:
      // Values above INT64_MAX cannot be returned and raise overflow instead of wrapping.
      if (v_.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) RaiseOverflow();
      return static_cast<int64_t>(v_.u64);
    // Floating and date values round half to even, so 2.5 gives 2 and 3.5 gives 4.
    case varSingle: return FloatToInt64(v_.sgl);
    case varDouble:
    case varDate: return FloatToInt64(v_.dbl);
    case varCurrency: return CurrencyToInt64(Currency{v_.i64});
    // True reads as -1, so Boolean converts to integer kinds as -1 and 0.
    case varBoolean: return v_.vbool ? -1 : 0;
    case varFMTBcd: {
      int64_t v;
      if (!BcdToInt64(*v_.bcd, v)) RaiseOverflow();
      return v;
    }
    case varString: return StrToInt64(*v_.str);
    case varOleStr:
    // Wide text is converted to UTF-8 before parsing, and unpaired surrogates vanish in that
    // conversion.
    case varUString: return StrToInt64(Utf16ToUtf8(*v_.wstr));
    default:
      if (IsCustom()) return CustomTo(*this, varInt64).AsInt64();
      RaiseVarCastError();
  }
}

int32_t Variant::AsInteger() const {
  switch (vtype_) {
    // Text is parsed straight into 32 bits; every other kind goes through AsInt64 and a range
    // test, so a Double of 3e9 raises overflow.
    case varString: return StrToInt(*v_.str);
    case varOleStr:
    case varUString: return StrToInt(Utf16ToUtf8(*v_.wstr));
    default: break;
  }
  const int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RaiseOverflow();
  return static_cast<int32_t>(v);
}

uint64_t Variant::AsUInt64() const {
  switch (vtype_) {
    case varUInt64: return v_.u64;
    case varSingle: return FloatToUInt64(v_.sgl);
    case varDouble:
    case varDate: return FloatToUInt64(v_.dbl);
    case varFMTBcd: {
      uint64_t v;
      if (!BcdToUInt64(*v_.bcd, v)) RaiseOverflow();
      return v;
    }
    case varString: return StrToUInt64(*v_.str);
    case varOleStr:
    case varUString: return StrToUInt64(Utf16ToUtf8(*v_.wstr));
    default: {
      if (IsCustom()) return CustomTo(*this, varUInt64).AsUInt64();
      // Every remaining kind goes through AsInt64, so negative values raise: Boolean true reads as
      // -1 and overflows here.
      const int64_t v = AsInt64();
      if (v < 0) RaiseOverflow();
      return static_cast<uint64_t>(v);
    }
  }
}

double Variant::AsDouble() const {
  switch (vtype_) {
    case varEmpty: return 0;
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64: return static_cast<double>(v_.i64);
    case varByte:
    case varWord:
    case varUInt32:
    // Integers above 2^53 are rounded to the nearest double.
    case varUInt64: return static_cast<double>(v_.u64);
    case varSingle: return v_.sgl;
    case varDouble:
    case varDate: return v_.dbl;
    case varCurrency: return CurrToDouble(Currency{v_.i64});
    case varBoolean: return v_.vbool ? -1 : 0;
    case varFMTBcd: return BcdToDouble(*v_.bcd);
    case varString: return StrToFloat(*v_.str, DecimalSeparator());
    case varOleStr:
    case varUString: return StrToFloat(Utf16ToUtf8(*v_.wstr), DecimalSeparator());
    default:
      if (IsCustom()) return CustomTo(*this, varDouble).AsDouble();
      RaiseVarCastError();
  }
}

Currency Variant::AsCurrency() const {
  switch (vtype_) {
    case varEmpty: return Currency{};
    case varCurrency: return Currency{v_.i64};
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
    // Signed kinds and Boolean go through AsInt64, unsigned ones read the payload directly, and
    // IntToCurrency range-checks both.
    case varBoolean: return IntToCurrency(static_cast<long double>(AsInt64()));
    case varByte:
    case varWord:
    case varUInt32:
    case varUInt64: return IntToCurrency(static_cast<long double>(v_.u64));
    case varSingle:
    case varDouble:
    case varDate: {
      Currency c;
      // Floating and date values raise overflow unless TryDoubleToCurr accepts them.
      if (!TryDoubleToCurr(AsDouble(), c)) RaiseOverflow();
      return c;
    }
    case varFMTBcd: {
      Currency c;
      if (!BcdToCurr(*v_.bcd, c)) RaiseOverflow();
      return c;
    }
    case varString: return StrToCurr(*v_.str, DecimalSeparator());
    case varOleStr:
    case varUString: return StrToCurr(Utf16ToUtf8(*v_.wstr), DecimalSeparator());
    default:
      if (IsCustom()) return CustomTo(*this, varCurrency).AsCurrency();
      RaiseVarCastError();
  }
}

TDateTime Variant::AsDateTime() const {
  switch (vtype_) {
    case varString: return StrToDateTime(*v_.str);
    case varOleStr:
    case varUString: return StrToDateTime(Utf16ToUtf8(*v_.wstr));
    default:
      if (IsCustom()) return CustomTo(*this, varDate).AsDateTime();
      // Numbers are taken as date serials through AsDouble, so Boolean true becomes -1.
      return AsDouble();
  }
}

bool Variant::AsBoolean() const {
  switch (vtype_) {
    case varEmpty: return false;
    case varBoolean: return v_.vbool != 0;
    case varCurrency: return v_.i64 != 0;
    case varFMTBcd: return !BcdIsZero(*v_.bcd);
    case varSingle:
    case varDouble:
    case varDate: return AsDouble() != 0;
    case varString: return StrToBool(*v_.str, DecimalSeparator());
    case varOleStr:
    case varUString: return StrToBool(Utf16ToUtf8(*v_.wstr), DecimalSeparator());
    default:
      if (IsSignedKind(vtype_) || IsUnsignedKind(vtype_)) return v_.u64 != 0;
      if (IsCustom()) return CustomTo(*this, varBoolean).AsBoolean();
      RaiseVarCastError();
  }
}

TBcd Variant::AsBcd() const {
  switch (vtype_) {
    case varEmpty: return NullBcd();
    case varFMTBcd: return *v_.bcd;
    case varCurrency: return CurrToBcd(Currency{v_.i64});
    case varSingle:
    case varDouble:
    case varDate: return DoubleToBcd(AsDouble());
    // UInt64 goes through its decimal text, so values above INT64_MAX avoid the overflow AsInt64
    // would raise.
    case varUInt64: return StrToBcd(UIntToStr(v_.u64));
    case varString: return StrToBcd(*v_.str, DecimalSeparator());
    case varOleStr:
    case varUString: return StrToBcd(Utf16ToUtf8(*v_.wstr), DecimalSeparator());
    default:
      if (IsSignedKind(vtype_) || IsUnsignedKind(vtype_) || vtype_ == varBoolean)
        return StrToBcd(IntToStr(AsInt64()));
      if (IsCustom()) return CustomTo(*this, varFMTBcd).AsBcd();
      RaiseVarCastError();
  }
}

std::string Variant::AsString() const {
  const char sep = DecimalSeparator();
  switch (vtype_) {
    case varEmpty: return std::string();
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64: return IntToStr(v_.i64);
    case varByte:
    case varWord:
    case varUInt32:
    case varUInt64: return UIntToStr(v_.u64);
    case varSingle: return FloatToStrGeneral(v_.sgl, 7, sep);
    case varDouble: return FloatToStr(v_.dbl, sep);
    case varDate: return DateTimeToStr(v_.dbl);
    case varCurrency: return CurrToStr(Currency{v_.i64}, sep);
    case varBoolean: return BoolToStr(v_.vbool != 0);
    case varFMTBcd: return BcdToStr(*v_.bcd, sep);
    case varString: return *v_.str;
    case varOleStr:
    case varUString: return Utf16ToUtf8(*v_.wstr);
    default:
      if (IsCustom()) return CustomTo(*this, varString).AsString();
      RaiseVarCastError();
  }
}

std::u16string Variant::AsWideString() const {
  if (IsWideKind(vtype_)) return *v_.wstr;
  if (IsCustom()) return CustomTo(*this, varUString).AsWideString();
  // Every non-wide, non-custom kind goes through AsString and Utf8ToUtf16, so malformed bytes in a
  // varString become '?'.
  return Utf8ToUtf16(AsString());
}

std::vector<uint8_t> Variant::AsBytes() const {
  // Only a one-dimensional byte array qualifies; its packed data is copied out whatever its low
  // bound.
  if (vtype_ != (varArray | varByte) || v_.arr->DimCount() != 1) RaiseVarCastError();
  const uint8_t* p = v_.arr->Data();
  return std::vector<uint8_t>(p, p + v_.arr->ElementCount());
}

TObject* Variant::AsObjectRef() const {
  if (vtype_ != varObjectRef) RaiseVarCastError();
  return v_.obj;
}

Variant VarAsType(const Variant& value, TVarType varType) {
  // An identical type returns a copy, even for arrays and custom kinds.
  if (value.VarType() == varType) return value;
  if (varType & varArray) {
    // Array targets rebuild the array with the same bounds and the new element type. Put converts
    // each element through VarAsType, so one failure aborts the whole cast.
    const TVarArray* source = value.Array();
    if (!source) RaiseVarCastError();
    std::vector<int32_t> bounds;
    for (int d = 0; d < source->DimCount(); ++d) {
      bounds.push_back(source->Bound(d).LowBound);
      // The high bound is low + count - 1, the form VarArrayCreate expects.
      bounds.push_back(source->Bound(d).LowBound + source->Bound(d).ElementCount - 1);
    }
    Variant result = VarArrayCreate(bounds, varType & varTypeMask);
    for (size_t i = 0; i < source->ElementCount(); ++i) result.Array()->Put(i, source->Get(i));
    return result;
  }
  if (value.IsArray() || value.IsVariantRows() || value.VarType() == varObjectRef)
    RaiseVarCastError();
  // Null converts only to Null, whereas Empty goes through the casts and reads as zero, false or
  // empty text.
  if (value.IsNull() && varType != varNull) RaiseVarCastError();
  switch (varType) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varShortInt: {
      const int64_t v = value.AsInt64();
      // Narrow targets check the 64-bit value first, so 300 to varByte or -1 to varWord raises
      // overflow.
      if (v < -128 || v > 127) throw EVariantOverflowError(kOverflow);
      return Variant(static_cast<int8_t>(v));
    }
    case varSmallint: {
      const int64_t v = value.AsInt64();
      if (v < -32768 || v > 32767) throw EVariantOverflowError(kOverflow);
      return Variant(static_cast<int16_t>(v));
    }
    case varInteger: return Variant(value.AsInteger());
    case varInt64: return Variant(value.AsInt64());
    case varByte: {
      const int64_t v = value.AsInt64();
      if (v < 0 || v > 255) throw EVariantOverflowError(kOverflow);
      return Variant(static_cast<uint8_t>(v));
    }
    case varWord: {
      const int64_t v = value.AsInt64();
      if (v < 0 || v > 65535) throw EVariantOverflowError(kOverflow);
      return Variant(static_cast<uint16_t>(v));
    }
    case varUInt32: {
      const uint64_t v = value.AsUInt64();
      if (v > 0xFFFFFFFFu) throw EVariantOverflowError(kOverflow);
      return Variant(static_cast<uint32_t>(v));
    }
    case varUInt64: return Variant(value.AsUInt64());
    case varSingle: {
      const double d = value.AsDouble();
      // Only finite values beyond float's range raise; infinities and NaN carry over as they are.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        throw EVariantOverflowError(kOverflow);
      return Variant(static_cast<float>(d));
    }
    case varDouble: return Variant(value.AsDouble());
    case varCurrency: return Variant(value.AsCurrency());
    case varDate: return Variant::FromDateTime(value.AsDateTime());
    case varBoolean: return Variant(value.AsBoolean());
    case varString: return Variant(value.AsString());
    case varOleStr: return Variant::OleStr(value.AsWideString());
    case varUString: return Variant(value.AsWideString());
    case varFMTBcd: return Variant(value.AsBcd());
    default:
      if (varType >= varFirstCustom && varType <= varTypeMask) {
        // The value's own type gets the first try. A CastTo that returns without yielding varType
        // falls through to the target type's Cast, while one that raises ends the cast.
        if (value.IsCustom()) {
          const TCustomVariantType* own = FindCustomVariantType(value.VarType());
          if (!own) RaiseVarCastError();
          Variant out;
          own->CastTo(out, value, varType);
          if (out.VarType() == varType) return out;
        }
        const TCustomVariantType* type = FindCustomVariantType(varType);
        if (!type) RaiseVarCastError();
        Variant out;
        type->Cast(out, value);
        if (out.VarType() != varType) RaiseVarCastError();
        return out;
      }
      RaiseVarCastError();
  }
}

std::string VarToStr(const Variant& value) {
  // Null gives empty text; every other kind goes through AsString.
  return value.IsNull() ? std::string() : value.AsString();
}

// ---- comparison ----

namespace {

template <typename T>
TVariantRelationship Order(const T& a, const T& b) {
  if (a < b) return TVariantRelationship::vrLessThan;
  if (b < a) return TVariantRelationship::vrGreaterThan;
  if (a == b) return TVariantRelationship::vrEqual;
  return TVariantRelationship::vrNotEqual;  // NaN
}

bool IsIntegral(TVarType t) { return IsSignedKind(t) || IsUnsignedKind(t) || t == varBoolean; }

TVariantRelationship CompareIntegral(const Variant& a, const Variant& b) {
  // UInt64 values above INT64_MAX would overflow AsInt64, so they are settled first: such a value
  // is greater than any value that fits int64, e.g. 2^63 against -1.
  const bool aBig = a.VarType() == varUInt64 && a.AsUInt64() > INT64_MAX;
  const bool bBig = b.VarType() == varUInt64 && b.AsUInt64() > INT64_MAX;
  if (aBig || bBig) {
    if (aBig && bBig) return Order(a.AsUInt64(), b.AsUInt64());
    return aBig ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrLessThan;
  }
  return Order(a.AsInt64(), b.AsInt64());
}

TVariantRelationship CompareNumbers(const Variant& a, const Variant& b) {
  const TVarType ta = a.VarType(), tb = b.VarType();
  if (IsIntegral(ta) && IsIntegral(tb)) return CompareIntegral(a, b);
  // If either side is BCD, both are converted with AsBcd and BcdCompare decides.
  if (ta == varFMTBcd || tb == varFMTBcd) {
    const int c = BcdCompare(a.AsBcd(), b.AsBcd());
    return c < 0 ? TVariantRelationship::vrLessThan
                 : c > 0 ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrEqual;
  }
  if ((ta == varCurrency || IsIntegral(ta)) && (tb == varCurrency || IsIntegral(tb))) {
    // Scaled in long double (64-bit mantissa): exact for every integer within
    // the currency range, and one outside it stays outside.
    auto scaled = [](const Variant& v) -> long double {
      if (v.VarType() == varCurrency) return static_cast<long double>(v.AsCurrency().Scaled);
      // UInt64 is read as unsigned, so values above INT64_MAX keep their size.
      if (v.VarType() == varUInt64) return v.AsUInt64() * 10000.0L;
      return v.AsInt64() * 10000.0L;
    };
    return Order(scaled(a), scaled(b));
  }
  // The remaining pairs involve a Single, Double or Date and compare as long double, with Boolean
  // counting as -1 or 0.
  auto value = [](const Variant& v) -> long double {
    if (v.VarType() == varUInt64) return static_cast<long double>(v.AsUInt64());
    if (IsIntegral(v.VarType())) return static_cast<long double>(v.AsInt64());
    if (v.VarType() == varCurrency) return static_cast<long double>(v.AsCurrency().Scaled) / 10000;
    return v.AsDouble();
  };
  return Order(value(a), value(b));
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  const TVarType ta = a.VarType(), tb = b.VarType();
  // Empty and Null are equal only to their own kind; against anything else the result is
  // vrNotEqual, never an ordering.
  if (ta == varEmpty || ta == varNull || tb == varEmpty || tb == varNull)
    return ta == tb ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
  if (a.IsArray() || b.IsArray() || a.IsVariantRows() || b.IsVariantRows()) RaiseVarCastError();
  if (ta == varObjectRef || tb == varObjectRef) {
    // Object references compare by identity only and cannot be compared with other kinds.
    if (ta != tb) RaiseVarCastError();
    return a.AsObjectRef() == b.AsObjectRef() ? TVariantRelationship::vrEqual
                                              : TVariantRelationship::vrNotEqual;
  }
  if (a.IsCustom() || b.IsCustom()) {
    // Both sides must share one registered custom type, whose Compare decides; the base Compare
    // raises.
    if (ta != tb) RaiseVarCastError();
    const TCustomVariantType* type = FindCustomVariantType(ta);
    if (!type) RaiseVarCastError();
    switch (type->Compare(a, b)) {
      case TVarCompareResult::crLessThan: return TVariantRelationship::vrLessThan;
      case TVarCompareResult::crEqual: return TVariantRelationship::vrEqual;
      case TVarCompareResult::crGreaterThan: return TVariantRelationship::vrGreaterThan;
    }
  }
  if (IsTextKind(ta) && IsTextKind(tb)) {
    if (ta == varString && tb == varString) {
      const int c = a.AsString().compare(b.AsString());  // byte order
      return c < 0 ? TVariantRelationship::vrLessThan
                   : c > 0 ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrEqual;
    }
    // If either side is wide, both are converted to UTF-16 and compared code unit by code unit.
    return Order(a.AsWideString(), b.AsWideString());
  }
  // Text against a number or date reads the text as that kind.
  if (IsTextKind(ta) || IsTextKind(tb)) {
    const Variant& text = IsTextKind(ta) ? a : b;
    const Variant& other = IsTextKind(ta) ? b : a;
    Variant converted;
    // The text takes the other side's kind and the comparison runs again; converted is never text,
    // so the recursion ends after one step. "10" against Integer 9 compares greater, though "10"
    // sorts before "9" as text.
    if (other.VarType() == varDate) converted = Variant::FromDateTime(text.AsDateTime());
    else if (other.VarType() == varBoolean) converted = Variant(text.AsBoolean());
    else if (other.VarType() == varFMTBcd) converted = Variant(text.AsBcd());
    else converted = Variant(text.AsDouble());
    return IsTextKind(ta) ? VarCompareValue(converted, b) : VarCompareValue(a, converted);
  }
  return CompareNumbers(a, b);
}

// ---- arrays ----

TVarArray::TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds)
    : elementType_(elementType), bounds_(std::move(bounds)) {
  // Kinds without a storage form raise, and at least one dimension is required.
  const int size = PackedSize(elementType);
  if (size < 0) throw EVariantArrayError(Format(kArrayElementType, {elementType}));
  if (bounds_.empty()) throw EVariantArrayError(kArrayBounds);
  count_ = 1;
  for (const TVarArrayBound& b : bounds_) {
    // Counts must be non-negative, and the high bound LowBound + ElementCount - 1 must fit int32.
    if (b.ElementCount < 0 ||
        static_cast<int64_t>(b.LowBound) + b.ElementCount - 1 > std::numeric_limits<int32_t>::max())
      throw EVariantArrayError(kArrayBounds);
    // Caps the total at 2^40 elements, tested before the multiply so count_ cannot overflow; a
    // zero count skips the division and makes the array empty.
    if (b.ElementCount != 0 && count_ > (size_t{1} << 40) / static_cast<size_t>(b.ElementCount))
      throw EVariantArrayError(kArrayBounds);
    count_ *= static_cast<size_t>(b.ElementCount);
  }
  elementSize_ = size > 0 ? static_cast<size_t>(size) : sizeof(Variant);
  // Packed kinds start zeroed; OleStr elements are set to empty OleStr values so each already
  // carries its element type.
  if (size > 0) data_.assign(count_ * elementSize_, 0);
  else elements_.resize(count_);
  if (elementType == varOleStr)
    for (Variant& e : elements_) e = Variant::OleStr(std::u16string());
}

size_t TVarArray::Offset(const int32_t* indexes, size_t count) const {
  if (count != bounds_.size()) throw EVariantArrayError(kArrayIndex);
  size_t offset = 0;
  for (size_t d = 0; d < count; ++d) {
    const int64_t i = static_cast<int64_t>(indexes[d]) - bounds_[d].LowBound;
    if (i < 0 || i >= bounds_[d].ElementCount) throw EVariantArrayError(kArrayIndex);
    // Row-major, with the last index varying fastest: with dimensions 1..2 and 0..2, indexes (2,
    // 1) give 1 * 3 + 1 = 4.
    offset = offset * static_cast<size_t>(bounds_[d].ElementCount) + static_cast<size_t>(i);
  }
  return offset;
}

Variant TVarArray::Get(size_t offset) const {
  if (offset >= count_) throw EVariantArrayError(kArrayIndex);
  // Variant-kind arrays keep elements_ and no data_, and this returns a copy of the element.
  if (data_.empty() && !elements_.empty()) return elements_[offset];
  const uint8_t* p = data_.data() + offset * elementSize_;
  // memcpy reads the packed bytes with no demand on their alignment.
  auto read = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  switch (elementType_) {
    case varShortInt: return Variant(read(int8_t{}));
    case varByte: return Variant(read(uint8_t{}));
    case varSmallint: return Variant(read(int16_t{}));
    case varWord: return Variant(read(uint16_t{}));
    // Boolean is stored as an int16, and any non-zero value reads as true.
    case varBoolean: return Variant(read(int16_t{}) != 0);
    case varInteger: return Variant(read(int32_t{}));
    case varUInt32: return Variant(read(uint32_t{}));
    case varSingle: return Variant(read(float{}));
    case varInt64: return Variant(read(int64_t{}));
    case varUInt64: return Variant(read(uint64_t{}));
    case varDouble: return Variant(read(double{}));
    case varDate: return Variant::FromDateTime(read(double{}));
    case varCurrency: return Variant(Currency{read(int64_t{})});
    default: RaiseVarCastError();
  }
}

void TVarArray::Put(size_t offset, const Variant& value) {
  if (offset >= count_) throw EVariantArrayError(kArrayIndex);
  if (elementType_ == varVariant) {
    // Variant arrays store the value unconverted.
    elements_[offset] = value;
    return;
  }
  // Every other element type converts first, so a cast or range error leaves the element
  // unchanged.
  const Variant v = VarAsType(value, elementType_);
  if (elementType_ == varOleStr) {
    elements_[offset] = v;
    return;
  }
  uint8_t* p = data_.data() + offset * elementSize_;
  if (elementType_ == varBoolean) {
    const int16_t b = v.AsBoolean() ? -1 : 0;
    std::memcpy(p, &b, sizeof b);
  } else {
    // Copies elementSize_ bytes from the converted value's payload.
    std::memcpy(p, v.ValueData(), elementSize_);
  }
}

Variant VarArrayCreate(const std::vector<int32_t>& bounds, TVarType elementType) {
  // Bounds come in pairs, low then high, one pair per dimension: {0, 9, 1, 3} makes 10 by 3
  // elements.
  if (bounds.empty() || bounds.size() % 2 != 0) throw EVariantArrayError(kArrayBounds);
  std::vector<TVarArrayBound> dims;
  for (size_t i = 0; i < bounds.size(); i += 2) {
    // A high bound of low - 1 gives an empty dimension; anything lower, or a count beyond int32,
    // raises.
    const int64_t count = static_cast<int64_t>(bounds[i + 1]) - bounds[i] + 1;
    if (count < 0 || count > std::numeric_limits<int32_t>::max())
      throw EVariantArrayError(kArrayBounds);
    dims.push_back({bounds[i], static_cast<int32_t>(count)});
  }
  return Variant::FromArray(new TVarArray(elementType, std::move(dims)));
}

Variant VarArrayOfBytes(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EVariantArrayError(kArrayBounds);
  // A size of 0 gives bounds {0, -1}, an empty array, and the memcpy below is skipped.
  Variant v = VarArrayCreate({0, static_cast<int32_t>(size) - 1}, varByte);
  if (size > 0) std::memcpy(v.Array()->Data(), data, size);
  return v;
}

namespace {

const TVarArray& ArrayOf(const Variant& a) {
  const TVarArray* arr = a.Array();
  if (!arr) throw EVariantArrayError(kNotArray);
  return *arr;
}

const TVarArrayBound& DimOf(const Variant& a, int dim) {
  const TVarArray& arr = ArrayOf(a);
  // Dimensions are numbered from 1 here and from 0 inside TVarArray.
  if (dim < 1 || dim > arr.DimCount()) throw EVariantArrayError(kArrayIndex);
  return arr.Bound(dim - 1);
}

}  // namespace

int VarArrayDimCount(const Variant& a) {
  const TVarArray* arr = a.Array();
  // Non-arrays give 0 instead of raising.
  return arr ? arr->DimCount() : 0;
}

int32_t VarArrayLowBound(const Variant& a, int dim) { return DimOf(a, dim).LowBound; }

int32_t VarArrayHighBound(const Variant& a, int dim) {
  const TVarArrayBound& b = DimOf(a, dim);
  return b.LowBound + b.ElementCount - 1;
}

Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indexes) {
  const TVarArray& arr = ArrayOf(a);
  return arr.Get(arr.Offset(indexes.begin(), indexes.size()));
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indexes) {
  // Called only for its check, which raises if a is not an array, before the non-const access
  // below.
  ArrayOf(a);
  TVarArray& arr = *a.Array();
  arr.Put(arr.Offset(indexes.begin(), indexes.size()), value);
}

// ---- custom variant types ----

TCustomVariantType::TCustomVariantType() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Codes are handed out in construction order from varFirstCustom; once every slot is used,
  // construction raises.
  if (r.next >= kCustomSlots) throw EVariantError("Too many custom variant types");
  varType_ = static_cast<TVarType>(varFirstCustom + r.next);
  r.types[r.next++].store(this);
}

TCustomVariantType::~TCustomVariantType() {
  Registry& r = TheRegistry();
  // Only the slot is cleared, so variants still of this type then fail to copy and are emptied
  // without release.
  r.types[varType_ - varFirstCustom].store(nullptr);
}

// Base behaviour: Clear releases nothing, Copy raises abstract, Compare raises, and both casts
// raise a cast error, so a type overrides what its values need.
void TCustomVariantType::Clear(Variant&) const noexcept {}

void TCustomVariantType::Copy(Variant&, const Variant&, bool) const {
  RaiseAbstract("TCustomVariantType.Copy");
}

TVarCompareResult TCustomVariantType::Compare(const Variant&, const Variant&) const {
  throw EVariantError("Invalid variant operation");
}

void TCustomVariantType::CastTo(Variant&, const Variant&, TVarType) const { RaiseVarCastError(); }

void TCustomVariantType::Cast(Variant&, const Variant&) const { RaiseVarCastError(); }

TCustomVariantType* FindCustomVariantType(TVarType code) noexcept {
  // Codes outside the custom range give null; the load takes no lock, so a lookup may run while
  // another type registers.
  if (code < varFirstCustom || code > varTypeMask) return nullptr;
  return TheRegistry().types[code - varFirstCustom].load();
}
