// Decimal numbers: TBcd (precision byte; sign bit and places byte; 32 bytes
// of packed digits, high nibble first) and Currency (64-bit, scaled by 10000),
// with their text, double and compare routines.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

struct TBcd {
  uint8_t Precision = 0;   // number of digits, 1 to 64
  uint8_t SignSpecialPlaces = 0;  // bit 7: negative; bits 0-5: decimal places
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

// Currency keeps its scaled integer; never scale it through a double.
struct Currency {
  int64_t Scaled = 0;  // value * 10000
  static constexpr int64_t Scale = 10000;
  friend bool operator==(Currency a, Currency b) { return a.Scaled == b.Scaled; }
  friend std::strong_ordering operator<=>(Currency a, Currency b) { return a.Scaled <=> b.Scaled; }
};

// The record's digits: digit k (0-based, first digit first) lives in byte
// k / 2, in the high nibble when k is even; the integer part is the first
// (precision - places) digits. Digits beyond the precision are zero.
bool BcdIsZero(const TBcd& b);
// The record of digits "0": precision 1, no places.
TBcd NullBcd();

// Text to BCD: optional blanks, a sign, digits with at most one decimal
// separator, an optional exponent ("E" or "e", optional sign), trailing blanks.
// An empty or blank text reads as zero. The record holds the digits as written
// without leading zeros of the integer part (trailing fraction zeros are kept,
// "-99.99" has precision 4 and 2 places, "0.05" precision 2 and 2 places).
// Fails when the value needs more than 64 digits or 63 places.
bool TryStrToBcd(std::string_view s, TBcd& value, char decimalSeparator = '.');
// Raises EConvertError "'<text>' is not a valid BCD value" for bad syntax and
// EBcdOverflowException "BCD overflow" for a value that does not fit.
TBcd StrToBcd(std::string_view s, char decimalSeparator = '.');
// "-" for a negative value, the integer digits without leading zeros ("0" when
// none), then, when the record has places, the separator and every place digit.
std::string BcdToStr(const TBcd& b, char decimalSeparator = '.');

// -1, 0 or 1 by value (the layout and a zero's sign do not matter).
int BcdCompare(const TBcd& a, const TBcd& b);

// The nearest double (or extended) to the record's value.
double BcdToDouble(const TBcd& b);
long double BcdToExtended(const TBcd& b);
// StrToBcd(FloatToStr(v)): the double's general text (15 significant digits)
// read as a record; NaN and infinities raise EConvertError.
TBcd DoubleToBcd(double v);

// Currency text: "-" for a negative value, the integer part, and only when
// there is a fraction the separator and its digits without trailing zeros
// (12345 scaled prints 1.2345, 50 prints 0.005, -5000 prints -0.5).
std::string CurrToStr(Currency c, char decimalSeparator = '.');
// The floating grammar (see TryStrToFloat), read exactly and rounded to four
// places, ties to even; fails outside the currency range.
bool TryStrToCurr(std::string_view s, Currency& value, char decimalSeparator = '.',
                  char thousandSeparator = 0);
// Raises EConvertError "'<text>' is not a valid floating point value".
Currency StrToCurr(std::string_view s, char decimalSeparator = '.', char thousandSeparator = 0);

// value * 10000 rounded to the nearest, ties to even; fails for NaN,
// infinities and values outside the currency range.
bool TryDoubleToCurr(double v, Currency& value);
// Raises EConvertError "Currency value out of range" where TryDoubleToCurr fails.
Currency DoubleToCurr(double v);
double CurrToDouble(Currency c);

// The record rounded to four places (ties to even); fails outside the range.
bool BcdToCurr(const TBcd& b, Currency& value);
// The record rounded to a whole number (ties to even); fails outside the
// target's range and leaves value as it was.
bool BcdToInt64(const TBcd& b, int64_t& value);
bool BcdToUInt64(const TBcd& b, uint64_t& value);
// The currency's text read as a record (1.5 has precision 2 and 1 place).
TBcd CurrToBcd(Currency c);
