// Number text: integers to text and back, floating text in the general format,
// Boolean text. Separators are parameters: callers pass the process format
// settings' decimal and thousands separators ('.' and none by default).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string IntToStr(int64_t v);
std::string UIntToStr(uint64_t v);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(uint64_t v, int digits);

// Integer readers. Grammar: fewer than 256 characters; leading blanks and tabs
// skipped; an optional sign ('-' refused by the unsigned reader); then decimal
// digits, or hexadecimal ones after "$", "x", "X", "0x" or "0X", octal after
// "&", binary after "%"; a NUL ends the text; anything else fails. A decimal
// number must fit the reader's range; a hexadecimal, octal or binary one may
// use every bit of the reader's width and is read as a two's-complement pattern
// by the signed readers.
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
bool TryStrToUInt64(std::string_view s, uint64_t& value);
// The same, raising EConvertError SInvalidInteger naming the text.
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
uint64_t StrToUInt64(std::string_view s);

// A text of the grammar above read as the number its digits say, whatever
// their base: "0xFFFFFFFF" is 4294967295 here, where the 32-bit reader takes
// the pattern for -1, and a sign applies to any base ("-$10" is -16). InRange
// with Value set when the number is Min to Max; OutOfRange for any other
// number, however large; NotANumber for a text outside the grammar (Value
// untouched but for InRange).
enum class TIntegerText { InRange, OutOfRange, NotANumber };
TIntegerText ReadIntegerInRange(std::string_view s, int64_t Min, int64_t Max, int64_t& Value);
// The number such a text says, in decimal ("-$10" is "-16", "0xFFFFFFFF"
// "4294967295", "-0" "0"): what a message may show of it. Empty for a text
// outside the grammar, or past 64 bits.
std::string IntegerTextValue(std::string_view s);

// Floating text in the general format: the value rounded to `precision`
// significant digits (15 for doubles), trailing zeros dropped, fixed notation
// unless the decimal exponent calls for scientific ("1E20", "1.5E-7"); "NAN",
// "INF" and "-INF" for the special values.
std::string FloatToStrGeneral(long double v, int precision, char decimalSeparator = '.');
std::string FloatToStr(double v, char decimalSeparator = '.');

// Floating text as C's printf writes it in the "C" locale, whatever locale
// the process has set: Conversion 'e', 'f' or 'g' (lower case) with Precision
// (6 when negative), Alternate for the '#' flag (the point always written,
// and %g's trailing zeros kept); "nan", "inf" and their signs as printf's.
std::string PrintfFloat(double v, char Conversion, int Precision, bool Alternate = false);
std::string PrintfFloat(long double v, char Conversion, int Precision, bool Alternate = false);

// Floating readers: fail on texts of 256 characters or more, on a text holding
// the thousands separator (when set and other than the decimal separator), and
// on a text holding '.' when the decimal separator is not '.'; then blanks
// around the number are dropped and an optional sign, digits with an optional
// fraction and an optional exponent ("E" or "e", optional sign) are read. A
// double reader also fails on a value beyond the double range.
bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator = '.',
                   char thousandSeparator = 0);
bool TryStrToExtended(std::string_view s, long double& value, char decimalSeparator = '.',
                      char thousandSeparator = 0);
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view s, char decimalSeparator = '.', char thousandSeparator = 0);

// "True" or "False".
std::string BoolToStr(bool v);
// A text that reads as a number (the floating reader, else the integer syntax
// on the upper-cased text) is True when not zero; otherwise "True" or "False"
// with the letters a-z folded; anything else fails.
bool TryStrToBool(std::string_view s, bool& value, char decimalSeparator = '.',
                  char thousandSeparator = 0);
// Raises EConvertError "'<text>' is not a valid boolean value".
bool StrToBool(std::string_view s, char decimalSeparator = '.', char thousandSeparator = 0);
