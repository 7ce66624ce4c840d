// The arithmetic operators of variants: numeric promotion across the kinds,
// text joining, and range checks instead of wrap-around.
#include <cmath>
#include <limits>

#include "runtime/Variant.h"

namespace {

constexpr const char* kOverflow = "Variant value out of range for its target";

[[noreturn]] void RaiseOverflow() { throw EVariantOverflowError(kOverflow); }

enum class TOp { Add, Sub, Mul };

// The families of kinds, in promotion order: the wider family decides.
enum class TFamily { Integer, Currency, Date, Float, Bcd };

bool IsText(TVarType t) { return t == varString || t == varOleStr || t == varUString; }

TFamily FamilyOf(const Variant& v) {
  switch (v.VarType()) {
    case varCurrency: return TFamily::Currency;
    case varDate: return TFamily::Date;
    case varSingle:
    case varDouble: return TFamily::Float;
    case varFMTBcd: return TFamily::Bcd;
    case varEmpty:
    case varBoolean:
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varWord:
    case varUInt32:
    case varUInt64: return TFamily::Integer;
    default:
      if (IsText(v.VarType())) return TFamily::Float;  // text reads as a number
      // Arrays, object references, custom kinds: no arithmetic.
      RaiseVarCastError();
  }
}

// 64-bit integer kinds (and the unsigned 32-bit one, which a 32-bit result
// could not hold) keep a 64-bit result.
bool IsWideInteger(TVarType t) { return t == varInt64 || t == varUInt64 || t == varUInt32; }

Variant IntegerResult(const Variant& a, const Variant& b, TOp op) {
  const int64_t x = a.AsInt64(), y = b.AsInt64();
  int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case TOp::Add: overflow = __builtin_add_overflow(x, y, &r); break;
    case TOp::Sub: overflow = __builtin_sub_overflow(x, y, &r); break;
    case TOp::Mul: overflow = __builtin_mul_overflow(x, y, &r); break;
  }
  if (overflow) RaiseOverflow();
  if (IsWideInteger(a.VarType()) || IsWideInteger(b.VarType()) ||
      r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    return Variant(r);
  return Variant(static_cast<int32_t>(r));
}

// Scaled currency arithmetic; a product is brought back to four places with
// ties to even, as every currency conversion rounds.
Variant CurrencyResult(const Variant& a, const Variant& b, TOp op) {
  const int64_t x = a.AsCurrency().Scaled, y = b.AsCurrency().Scaled;
  int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case TOp::Add: overflow = __builtin_add_overflow(x, y, &r); break;
    case TOp::Sub: overflow = __builtin_sub_overflow(x, y, &r); break;
    case TOp::Mul: {
      const __int128 p = static_cast<__int128>(x) * y;
      __int128 q = p / Currency::Scale;
      const __int128 rest = p % Currency::Scale;
      const __int128 twice = 2 * (rest < 0 ? -rest : rest);
      if (twice > Currency::Scale || (twice == Currency::Scale && q % 2 != 0))
        q += rest < 0 ? -1 : 1;
      overflow = q < std::numeric_limits<int64_t>::min() || q > std::numeric_limits<int64_t>::max();
      r = static_cast<int64_t>(q);
      break;
    }
  }
  if (overflow) RaiseOverflow();
  return Variant(Currency{r});
}

long double Apply(long double x, long double y, TOp op) {
  switch (op) {
    case TOp::Add: return x + y;
    case TOp::Sub: return x - y;
    case TOp::Mul: return x * y;
  }
  return 0;
}

long double AsExtended(const Variant& v) {
  if (v.VarType() == varFMTBcd) return BcdToExtended(v.AsBcd());
  if (v.VarType() == varUInt64) return static_cast<long double>(v.AsUInt64());
  if (FamilyOf(v) == TFamily::Integer) return static_cast<long double>(v.AsInt64());
  return v.AsDouble();
}

Variant Arithmetic(const Variant& a, const Variant& b, TOp op) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const TVarType ta = a.VarType(), tb = b.VarType();
  const bool textA = IsText(ta), textB = IsText(tb);
  if (op == TOp::Add && (textA || textB) && (textA || ta == varEmpty) && (textB || tb == varEmpty)) {
    const bool narrow = (ta == varString || ta == varEmpty) && (tb == varString || tb == varEmpty);
    if (narrow) return Variant(a.AsString() + b.AsString());
    return Variant(a.AsWideString() + b.AsWideString());
  }
  const TFamily fa = FamilyOf(a), fb = FamilyOf(b);
  const TFamily f = fa > fb ? fa : fb;
  switch (f) {
    case TFamily::Integer: return IntegerResult(a, b, op);
    case TFamily::Currency: return CurrencyResult(a, b, op);
    case TFamily::Date: {
      const double r = static_cast<double>(Apply(a.AsDouble(), b.AsDouble(), op));
      // A date moved by a number stays a date; anything else is a number.
      const bool bothDates = fa == TFamily::Date && fb == TFamily::Date;
      if (op == TOp::Mul || (bothDates && op == TOp::Sub) || (fa != TFamily::Date && op == TOp::Sub))
        return Variant(r);
      return Variant::FromDateTime(r);
    }
    case TFamily::Float: return Variant(static_cast<double>(Apply(AsExtended(a), AsExtended(b), op)));
    case TFamily::Bcd: {
      const long double r = Apply(AsExtended(a), AsExtended(b), op);
      if (!std::isfinite(static_cast<double>(r))) RaiseOverflow();
      return Variant(DoubleToBcd(static_cast<double>(r)));
    }
  }
  RaiseVarCastError();
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) { return Arithmetic(a, b, TOp::Add); }

Variant operator-(const Variant& a, const Variant& b) { return Arithmetic(a, b, TOp::Sub); }

Variant operator*(const Variant& a, const Variant& b) { return Arithmetic(a, b, TOp::Mul); }

Variant operator/(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  // Kinds without arithmetic are refused the same way as by the other operators.
  FamilyOf(a);
  FamilyOf(b);
  const double x = a.AsDouble(), y = b.AsDouble();
  if (y == 0) {
    // Spelled out, so no division by zero is ever executed.
    if (x == 0 || std::isnan(x)) return Variant(std::numeric_limits<double>::quiet_NaN());
    return Variant(std::copysign(std::numeric_limits<double>::infinity(), x) *
                   std::copysign(1.0, y));
  }
  return Variant(x / y);
}
