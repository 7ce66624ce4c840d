// Number text: integer and floating readers and writers, Boolean text.
#include "runtime/Numbers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

// The C locale for strtod_l: the process locale must not change how numbers read.
locale_t CLocale() {
  // Made once, on the first call, and shared by every later strtod_l and strtold_l call.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Any non-digit gives 99, above every base used, so the single d >= Base test in ScanInteger
// refuses both foreign characters and digits too large for the base ("8" after "&").
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The integer grammar (see the header): the sign, the base and the number
// the digits say in it. Overflow is set for a number past 64 bits, whose
// Magnitude is then not its value.
struct TScannedInteger {
  bool Negative = false;
  unsigned Base = 10;
  bool Overflow = false;
  uint64_t Magnitude = 0;
};

bool ScanInteger(std::string_view s, TScannedInteger& result) {
  result = TScannedInteger();
  // The length limit is checked on the whole text, before a NUL cuts it, so characters after a NUL
  // still count.
  if (s.size() >= 256) return false;
  if (size_t nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  // The sign comes before the base prefix: "-$10" reads, while "$-10" fails because '-' is no
  // digit.
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    result.Negative = s[i] == '-';
    ++i;
  }
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    result.Base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    result.Base = 16;
    i += 2;
  } else if (i < n && s[i] == '&') {
    result.Base = 8;
    ++i;
  } else if (i < n && s[i] == '%') {
    result.Base = 2;
    ++i;
  }
  // A sign or prefix with no digits after it ("", "-", "$", "0x") fails; a trailing blank fails in
  // the loop, as only leading blanks are skipped.
  if (i >= n) return false;
  for (; i < n; ++i) {
    const int d = DigitValue(s[i]);
    if (d >= static_cast<int>(result.Base)) return false;
    const uint64_t digit = static_cast<uint64_t>(d);
    // Magnitude * Base + digit passes UINT64_MAX exactly when Magnitude exceeds (UINT64_MAX -
    // digit) / Base. Once set, the flag stays set while Magnitude wraps, and the scan goes on, so
    // a later bad digit still fails the grammar.
    if (result.Magnitude > (UINT64_MAX - digit) / result.Base) result.Overflow = true;
    result.Magnitude = result.Magnitude * result.Base + digit;
  }
  return true;
}

// Reads an integer of `bits` (32 or 64) bits into its two's-complement pattern.
bool ParseInteger(std::string_view s, unsigned bits, bool isSigned, uint64_t& result) {
  TScannedInteger read;
  if (!ScanInteger(s, read) || read.Overflow) return false;
  if (read.Negative && !isSigned) return false;
  // A shift by 64 bits is undefined, so the 64-bit mask is written out; for 32 bits it is
  // 0xFFFFFFFF.
  const uint64_t widthMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  uint64_t limit = widthMax;  // largest magnitude accepted
  // Only signed decimal text is held to the signed range: at 32 bits 2147483647, or 2147483648
  // when negative. Other bases may fill the whole width, so "$FFFFFFFF" passes.
  if (read.Base == 10 && isSigned) limit = (widthMax >> 1) + (read.Negative ? 1 : 0);
  if (read.Magnitude > limit) return false;
  // Negating in unsigned arithmetic and masking gives the two's-complement pattern: "-5" at 32
  // bits is 0 - 5 masked to 0xFFFFFFFB.
  result = (read.Negative ? 0 - read.Magnitude : read.Magnitude) & widthMax;
  return true;
}

// The text to_chars writes of v in Form with Precision, in a room that grows
// until it holds it (a fixed text of a large value is long).
template <typename T>
std::string CharsOf(T v, std::chars_format Form, int Precision) {
  // When the room is too small, to_chars reports value_too_large, and the room doubles before the
  // retry: 1e300 in fixed form with precision 6 needs 308 characters, so the room grows 70, 140,
  // 280, 560.
  std::string text(64 + static_cast<size_t>(Precision), '\0');
  for (;;) {
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), v, Form, Precision);
    if (error == std::errc()) {
      text.resize(static_cast<size_t>(end - text.data()));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// The point after the first digit of an exponent form written without one.
void InsertPointAfterFirstDigit(std::string& Text) {
  // The first digit is found past any sign, so "-1e+07" becomes "-1.e+07"; a text already holding
  // a point is left alone.
  const size_t first = Text.find_first_of("0123456789");
  if (first != std::string::npos && Text.find('.') == std::string::npos)
    Text.insert(first + 1, 1, '.');
}

// The decimal exponent of an exponent form ("-1.5e-07" is -7).
int ExponentOf(const std::string& Text) {
  // Expects an 'e' in the text. Both signs are stripped here because the integer from_chars takes
  // no leading '+', which scientific output writes for positive exponents.
  const size_t mark = Text.find('e');
  int exponent = 0;
  const char* first = Text.data() + mark + 1;
  const bool negative = *first == '-';
  if (*first == '-' || *first == '+') ++first;
  std::from_chars(first, Text.data() + Text.size(), exponent);
  return negative ? -exponent : exponent;
}

template <typename T>
std::string PrintfFloatOf(T v, char Conversion, int Precision, bool Alternate) {
  if (Precision < 0) Precision = 6;
  // Special values come as printf writes them, with no point to add.
  if (!std::isfinite(v)) return CharsOf(v, std::chars_format::general, Precision);
  switch (Conversion) {
    case 'e': {
      std::string text = CharsOf(v, std::chars_format::scientific, Precision);
      if (Alternate) InsertPointAfterFirstDigit(text);
      return text;
    }
    case 'f': {
      std::string text = CharsOf(v, std::chars_format::fixed, Precision);
      // Fixed form with precision 0 has no point ("3"); the '#' flag asks for one, giving "3.".
      if (Alternate && Precision == 0) text += '.';
      return text;
    }
    default: {
      const int significant = Precision == 0 ? 1 : Precision;
      if (!Alternate) return CharsOf(v, std::chars_format::general, significant);
      // printf's choice of form, keeping every significant digit: the
      // exponent of the value rounded to them decides.
      std::string text = CharsOf(v, std::chars_format::scientific, significant - 1);
      const int exponent = ExponentOf(text);
      // printf's %g rule: fixed when -4 <= X < P, with P - 1 - X fraction digits. For example,
      // 123.456 at P = 4 prints 1.235e+02, X = 2, giving "123.5".
      if (exponent >= -4 && exponent < significant) {
        text = CharsOf(v, std::chars_format::fixed, significant - 1 - exponent);
        // A fraction count of 0 (1234 at P = 4) leaves fixed form without the point that '#'
        // requires.
        if (text.find('.') == std::string::npos) text += '.';
        return text;
      }
      InsertPointAfterFirstDigit(text);
      return text;
    }
  }
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError(Format(SInvalidInteger, {std::string(s)}));
}

// Checks the floating grammar and rewrites the number for strtod_l: sign,
// digits, '.', digits, 'e', exponent.
bool ScanFloat(std::string_view s, char decimalSeparator, char thousandSeparator,
               std::string& normalized) {
  if (s.size() >= 256) return false;
  // A thousands separator anywhere fails the text, even between digits; one equal to the decimal
  // separator is not refused here and is read as the decimal point.
  if (thousandSeparator != 0 && thousandSeparator != decimalSeparator &&
      s.find(thousandSeparator) != std::string_view::npos)
    return false;
  if (decimalSeparator != '.' && s.find('.') != std::string_view::npos) return false;
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  s = s.substr(b, e - b);

  const size_t n = s.size();
  size_t i = 0;
  normalized.clear();
  if (i < n && (s[i] == '+' || s[i] == '-')) normalized += s[i++];
  size_t digits = 0;
  auto isDigit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  while (isDigit(i)) {
    normalized += s[i++];
    ++digits;
  }
  // The caller's decimal separator is written as '.', the point strtod_l reads in the C locale.
  if (i < n && s[i] == decimalSeparator) {
    normalized += '.';
    ++i;
    while (isDigit(i)) {
      normalized += s[i++];
      ++digits;
    }
  }
  // Digits may sit on either side of the point (".5" and "5." pass); a text with none ("", ".",
  // "-", "e5") fails.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    normalized += 'e';
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) normalized += s[i++];
    // An exponent mark needs at least one digit after it: "1e" and "1e+" fail.
    if (!isDigit(i)) return false;
    while (isDigit(i)) normalized += s[i++];
  }
  // Anything left after the number, as in "1.5x", fails.
  return i == n;
}

}  // namespace

std::string IntToStr(int64_t v) { return std::to_string(v); }
std::string UIntToStr(uint64_t v) { return std::to_string(v); }

// The do-while writes at least one digit, so 0 gives "0"; padding only widens, never truncates:
// IntToHex(255, 4) is "00FF", IntToHex(0x1234, 2) is "1234".
std::string IntToHex(uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  do {
    r.insert(r.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (static_cast<int>(r.size()) < digits) r.insert(0, digits - r.size(), '0');
  return r;
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  uint64_t bits;
  if (!ParseInteger(s, 32, true, bits)) return false;
  // The pattern goes through uint32_t, so "$FFFFFFFF" yields -1.
  value = static_cast<int32_t>(static_cast<uint32_t>(bits));
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) {
  uint64_t bits;
  if (!ParseInteger(s, 64, true, bits)) return false;
  value = static_cast<int64_t>(bits);
  return true;
}

bool TryStrToUInt64(std::string_view s, uint64_t& value) {
  uint64_t bits;
  if (!ParseInteger(s, 64, false, bits)) return false;
  value = bits;
  return true;
}

TIntegerText ReadIntegerInRange(std::string_view s, int64_t Min, int64_t Max, int64_t& Value) {
  TScannedInteger read;
  if (!ScanInteger(s, read)) return TIntegerText::NotANumber;
  // Past 63 bits a magnitude is beyond every range of 64-bit bounds (but
  // for the lowest, -2^63, which a negative magnitude of 2^63 is).
  const uint64_t lowest = uint64_t{1} << 63;
  // A positive 2^63 is one past INT64_MAX, so it is out of range, while a negative one is exactly
  // INT64_MIN.
  if (read.Overflow || read.Magnitude > lowest || (read.Magnitude == lowest && !read.Negative))
    return TIntegerText::OutOfRange;
  const int64_t value = read.Negative ? static_cast<int64_t>(0 - read.Magnitude)
                                      : static_cast<int64_t>(read.Magnitude);
  if (value < Min || value > Max) return TIntegerText::OutOfRange;
  Value = value;
  return TIntegerText::InRange;
}

std::string IntegerTextValue(std::string_view s) {
  TScannedInteger read;
  if (!ScanInteger(s, read) || read.Overflow) return {};
  // A zero magnitude drops the sign, so "-0" gives "0".
  return (read.Negative && read.Magnitude != 0 ? "-" : "") + UIntToStr(read.Magnitude);
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

uint64_t StrToUInt64(std::string_view s) {
  uint64_t v;
  if (!TryStrToUInt64(s, v)) InvalidInteger(s);
  return v;
}

std::string FloatToStrGeneral(long double v, int precision, char decimalSeparator) {
  // A negative zero compares equal to 0 and also gives "0".
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;

  // "d.ddde[+-]x": the value rounded to `precision` significant digits.
  const std::string printed = PrintfFloat(v, 'e', precision - 1);
  std::string digits;
  // The rounded digits are collected without sign or point: -1.5e-7 at precision 15 prints
  // "-1.50000000000000e-07", giving digits "150000000000000", negative, exponent -7. Trailing
  // zeros then drop, leaving "15".
  const char* p = printed.c_str();
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exp10 = ExponentOf(printed);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int intDigits = exp10 + 1;  // digits left of the point
  std::string r = negative ? "-" : "";
  // Scientific when the integer part needs more digits than the precision, or the value is below
  // 0.0001: -1.5e-7 has intDigits -6, giving "-1.5E-7"; 1e20 at precision 15 has 21, giving
  // "1E20".
  if (intDigits > precision || intDigits < -3) {
    r += digits[0];
    if (digits.size() > 1) {
      r += decimalSeparator;
      r.append(digits, 1, std::string::npos);
    }
    r += 'E';
    r += std::to_string(exp10);
  } else if (intDigits <= 0) {
    r += '0';
    r += decimalSeparator;
    r.append(static_cast<size_t>(-intDigits), '0');
    r += digits;
  } else if (static_cast<int>(digits.size()) <= intDigits) {
    r += digits;
    r.append(static_cast<size_t>(intDigits) - digits.size(), '0');
  } else {
    r.append(digits, 0, static_cast<size_t>(intDigits));
    r += decimalSeparator;
    r.append(digits, static_cast<size_t>(intDigits), std::string::npos);
  }
  return r;
}

std::string FloatToStr(double v, char decimalSeparator) {
  return FloatToStrGeneral(v, 15, decimalSeparator);
}

std::string PrintfFloat(double v, char Conversion, int Precision, bool Alternate) {
  return PrintfFloatOf(v, Conversion, Precision, Alternate);
}

std::string PrintfFloat(long double v, char Conversion, int Precision, bool Alternate) {
  return PrintfFloatOf(v, Conversion, Precision, Alternate);
}

bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator, char thousandSeparator) {
  std::string text;
  if (!ScanFloat(s, decimalSeparator, thousandSeparator, text)) return false;
  // The C locale keeps the process locale out of the reading. strtod_l gives infinity on overflow,
  // so "1e400" fails, while an underflow to zero is accepted.
  double v = strtod_l(text.c_str(), nullptr, CLocale());
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

bool TryStrToExtended(std::string_view s, long double& value, char decimalSeparator,
                      char thousandSeparator) {
  std::string text;
  if (!ScanFloat(s, decimalSeparator, thousandSeparator, text)) return false;
  long double v = strtold_l(text.c_str(), nullptr, CLocale());
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view s, char decimalSeparator, char thousandSeparator) {
  double v;
  if (!TryStrToFloat(s, v, decimalSeparator, thousandSeparator))
    throw EConvertError(Format("'%s' is not a valid floating point value", {std::string(s)}));
  return v;
}

std::string BoolToStr(bool v) { return v ? "True" : "False"; }

bool TryStrToBool(std::string_view s, bool& value, char decimalSeparator, char thousandSeparator) {
  long double f;
  // The floating reader goes first, so "1", "0.0" and "-2.5" are settled here; the integer reader
  // then takes prefixed forms ("$FF", "0x1", "&7", "%1") that the floating grammar refuses.
  if (TryStrToExtended(s, f, decimalSeparator, thousandSeparator)) {
    value = f != 0;
    return true;
  }
  int64_t i;
  if (TryStrToInt64(UpperCase(s), i)) {
    value = i != 0;
    return true;
  }
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s, char decimalSeparator, char thousandSeparator) {
  bool v;
  if (!TryStrToBool(s, v, decimalSeparator, thousandSeparator))
    throw EConvertError(Format("'%s' is not a valid boolean value", {std::string(s)}));
  return v;
}
