// TBcd and Currency routines: text both ways, compare, double, rounding.
#include "runtime/Bcd.h"

#include <algorithm>
#include <cmath>

#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"

namespace {

int BcdPlaces(const TBcd& b) { return b.SignSpecialPlaces & 0x3F; }
bool BcdSignBit(const TBcd& b) { return (b.SignSpecialPlaces & 0x80) != 0; }

// Digit k of the packed digits; 0 outside the 64 the record can hold.
int BcdDigit(const TBcd& b, int k) {
  if (k < 0 || k >= 64) return 0;
  uint8_t byte = b.Fraction[k / 2];
  return (k % 2 == 0) ? byte >> 4 : byte & 0x0F;
}

void SetBcdDigit(TBcd& b, int k, int digit) {
  uint8_t& byte = b.Fraction[k / 2];
  if (k % 2 == 0) byte = static_cast<uint8_t>((byte & 0x0F) | (digit << 4));
  else byte = static_cast<uint8_t>((byte & 0xF0) | (digit & 0x0F));
}

// A decimal value as digit texts: no leading zeros in Int (may be empty),
// Frac as many digits as the value carries.
struct Decimal {
  bool Negative = false;
  std::string Int;
  std::string Frac;
};

bool AllZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

enum class ParseResult { Ok, BadSyntax, Empty };

// Reads [blanks] [sign] digits [sep digits] [E [sign] digits] [blanks] exactly.
ParseResult ParseDecimal(std::string_view s, char decimalSeparator, Decimal& d) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  s = s.substr(b, e - b);
  if (s.empty()) return ParseResult::Empty;

  const size_t n = s.size();
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  auto isDigit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  std::string intRaw;
  std::string fracRaw;
  while (isDigit(i)) intRaw += s[i++];
  if (i < n && s[i] == decimalSeparator) {
    ++i;
    while (isDigit(i)) fracRaw += s[i++];
  }
  if (intRaw.empty() && fracRaw.empty()) return ParseResult::BadSyntax;
  long exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (!isDigit(i)) return ParseResult::BadSyntax;
    // Beyond a thousand places nothing fits any target; cap to keep the work small.
    while (isDigit(i)) {
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return ParseResult::BadSyntax;

  std::string all = intRaw + fracRaw;
  long point = static_cast<long>(intRaw.size()) + exponent;
  if (!AllZero(all)) {
    if (point < -2000 || point > 2000) {
      // Far outside every representable range; keep the sizes bounded while
      // still telling overflow from underflow.
      point = point < 0 ? -2000 : 2000;
    }
  } else {
    // A zero's exponent adds no digits.
    point = std::clamp(point, 0L, static_cast<long>(all.size()));
  }
  if (point < 0) {
    all.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long>(all.size())) all.append(static_cast<size_t>(point) - all.size(), '0');
  d.Int = all.substr(0, static_cast<size_t>(point));
  d.Frac = all.substr(static_cast<size_t>(point));
  d.Int.erase(0, std::min(d.Int.find_first_not_of('0'), d.Int.size()));
  d.Negative = negative && !(d.Int.empty() && AllZero(d.Frac));
  return ParseResult::Ok;
}

// Lays a decimal into a record; false when it needs more than 64 digits or 63
// places (trailing fraction zeros are given up first).
bool DecimalToBcd(Decimal d, TBcd& out) {
  auto fits = [&] { return d.Frac.size() <= 63 && d.Int.size() + d.Frac.size() <= 64; };
  while (!fits() && !d.Frac.empty() && d.Frac.back() == '0') d.Frac.pop_back();
  if (!fits()) return false;
  std::string digits = d.Int + d.Frac;
  if (digits.empty()) digits = "0";
  TBcd r;
  r.Precision = static_cast<uint8_t>(digits.size());
  r.SignSpecialPlaces = static_cast<uint8_t>(d.Frac.size() | (d.Negative ? 0x80 : 0));
  for (size_t k = 0; k < digits.size(); ++k) SetBcdDigit(r, static_cast<int>(k), digits[k] - '0');
  out = r;
  return true;
}

Decimal BcdToDecimal(const TBcd& b) {
  const int p = b.Precision > 64 ? 64 : b.Precision;
  const int places = BcdPlaces(b);
  Decimal d;
  // Digit positions before 0 (when places exceed the precision) are zeros.
  for (int k = p - places; k < p; ++k) d.Frac += static_cast<char>('0' + BcdDigit(b, k));
  for (int k = 0; k < p - places; ++k) d.Int += static_cast<char>('0' + BcdDigit(b, k));
  d.Int.erase(0, std::min(d.Int.find_first_not_of('0'), d.Int.size()));
  d.Negative = BcdSignBit(b) && !(d.Int.empty() && AllZero(d.Frac));
  return d;
}

std::string DecimalToText(const Decimal& d, char decimalSeparator) {
  std::string r = d.Negative ? "-" : "";
  r += d.Int.empty() ? "0" : d.Int;
  if (!d.Frac.empty()) {
    r += decimalSeparator;
    r += d.Frac;
  }
  return r;
}

// |d| rounded to `places` decimal places (ties to even) as a scaled integer
// no larger than limit; false when it does not fit.
bool RoundDecimal(const Decimal& d, size_t places, uint64_t limit, uint64_t& magnitude) {
  std::string frac = d.Frac;
  if (frac.size() < places) frac.append(places - frac.size(), '0');
  const std::string kept = d.Int + frac.substr(0, places);
  const std::string rest = frac.substr(places);
  uint64_t v = 0;
  for (char c : kept) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (digit > limit || v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (!rest.empty() && rest[0] >= '5') {
    const bool tie = rest[0] == '5' && AllZero(rest.substr(1));
    if (!tie || (v & 1) != 0) {
      if (v == limit) return false;
      ++v;
    }
  }
  magnitude = v;
  return true;
}

// A signed 64-bit integer scaled by 10^places.
bool DecimalToInt64(const Decimal& d, size_t places, int64_t& out) {
  const uint64_t limit = d.Negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v;
  if (!RoundDecimal(d, places, limit, v)) return false;
  out = d.Negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

bool CurrencyTextAllowed(std::string_view s, char decimalSeparator, char thousandSeparator) {
  if (s.size() >= 256) return false;
  if (thousandSeparator != 0 && thousandSeparator != decimalSeparator &&
      s.find(thousandSeparator) != std::string_view::npos)
    return false;
  return decimalSeparator == '.' || s.find('.') == std::string_view::npos;
}

}  // namespace

bool BcdIsZero(const TBcd& b) {
  const int p = b.Precision > 64 ? 64 : b.Precision;
  for (int k = 0; k < p; ++k)
    if (BcdDigit(b, k) != 0) return false;
  return true;
}

TBcd NullBcd() {
  TBcd r;
  r.Precision = 1;
  return r;
}

bool TryStrToBcd(std::string_view s, TBcd& value, char decimalSeparator) {
  Decimal d;
  switch (ParseDecimal(s, decimalSeparator, d)) {
    case ParseResult::Empty:
      value = NullBcd();
      return true;
    case ParseResult::BadSyntax:
      return false;
    case ParseResult::Ok:
      break;
  }
  return DecimalToBcd(d, value);
}

TBcd StrToBcd(std::string_view s, char decimalSeparator) {
  Decimal d;
  switch (ParseDecimal(s, decimalSeparator, d)) {
    case ParseResult::Empty:
      return NullBcd();
    case ParseResult::BadSyntax:
      throw EConvertError(Format("'%s' is not a valid BCD value", {std::string(s)}));
    case ParseResult::Ok:
      break;
  }
  TBcd r;
  if (!DecimalToBcd(d, r)) throw EBcdOverflowException("BCD overflow");
  return r;
}

std::string BcdToStr(const TBcd& b, char decimalSeparator) {
  return DecimalToText(BcdToDecimal(b), decimalSeparator);
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  Decimal x = BcdToDecimal(a);
  Decimal y = BcdToDecimal(b);
  if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
  auto trim = [](std::string& f) { f.erase(f.find_last_not_of('0') + 1); };
  trim(x.Frac);
  trim(y.Frac);
  int mag;  // magnitude order of x against y
  if (x.Int.size() != y.Int.size()) {
    mag = x.Int.size() < y.Int.size() ? -1 : 1;
  } else {
    int c = x.Int.compare(y.Int);
    if (c == 0) c = x.Frac.compare(y.Frac);
    mag = (c > 0) - (c < 0);
  }
  return x.Negative ? -mag : mag;
}

double BcdToDouble(const TBcd& b) {
  double v = 0;
  TryStrToFloat(BcdToStr(b, '.'), v);  // at most 64 digits: always finite
  return v;
}

long double BcdToExtended(const TBcd& b) {
  long double v = 0;
  TryStrToExtended(BcdToStr(b, '.'), v);
  return v;
}

TBcd DoubleToBcd(double v) { return StrToBcd(FloatToStr(v, '.'), '.'); }

std::string CurrToStr(Currency c, char decimalSeparator) {
  const int64_t whole = c.Scaled / Currency::Scale;
  const int64_t rest = c.Scaled % Currency::Scale;
  if (rest == 0) return std::to_string(whole);
  std::string r = c.Scaled < 0 ? "-" : "";
  r += std::to_string(whole < 0 ? -whole : whole);
  r += decimalSeparator;
  std::string frac = std::to_string(rest < 0 ? -rest : rest);
  frac.insert(0, 4 - frac.size(), '0');
  frac.erase(frac.find_last_not_of('0') + 1);
  r += frac;
  return r;
}

bool TryStrToCurr(std::string_view s, Currency& value, char decimalSeparator, char thousandSeparator) {
  if (!CurrencyTextAllowed(s, decimalSeparator, thousandSeparator)) return false;
  Decimal d;
  if (ParseDecimal(s, decimalSeparator, d) != ParseResult::Ok) return false;
  return DecimalToInt64(d, 4, value.Scaled);
}

Currency StrToCurr(std::string_view s, char decimalSeparator, char thousandSeparator) {
  Currency c;
  if (!TryStrToCurr(s, c, decimalSeparator, thousandSeparator))
    throw EConvertError(Format("'%s' is not a valid floating point value", {std::string(s)}));
  return c;
}

bool TryDoubleToCurr(double v, Currency& value) {
  if (!std::isfinite(v)) return false;
  // Extended precision keeps the product exact enough that halves are true halves.
  long double x = std::nearbyint(static_cast<long double>(v) * 10000.0L);
  if (x < -9223372036854775808.0L || x >= 9223372036854775808.0L) return false;
  value.Scaled = static_cast<int64_t>(x);
  return true;
}

Currency DoubleToCurr(double v) {
  Currency c;
  if (!TryDoubleToCurr(v, c)) throw EConvertError("Currency value out of range");
  return c;
}

double CurrToDouble(Currency c) {
  constexpr int64_t kExact = int64_t{1} << 53;
  if (c.Scaled >= -kExact && c.Scaled <= kExact) return static_cast<double>(c.Scaled) / 10000.0;
  double v = 0;
  TryStrToFloat(CurrToStr(c, '.'), v);  // one rounding from the exact decimal
  return v;
}

bool BcdToCurr(const TBcd& b, Currency& value) {
  return DecimalToInt64(BcdToDecimal(b), 4, value.Scaled);
}

bool BcdToInt64(const TBcd& b, int64_t& value) { return DecimalToInt64(BcdToDecimal(b), 0, value); }

bool BcdToUInt64(const TBcd& b, uint64_t& value) {
  const Decimal d = BcdToDecimal(b);
  // A negative value that rounds to zero is zero; any other is out of range.
  return RoundDecimal(d, 0, d.Negative ? 0 : UINT64_MAX, value);
}

TBcd CurrToBcd(Currency c) { return StrToBcd(CurrToStr(c, '.'), '.'); }
