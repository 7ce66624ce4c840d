// The one UTF-8 <-> UTF-16 codec of the system, and code points for wide-character
// routines. Conversions never fail: bad input is repaired as described below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 to UTF-8, unit by unit. A high surrogate followed by a low surrogate
// becomes one four-byte sequence; an unpaired surrogate of either kind
// produces nothing.
std::string Utf16ToUtf8(std::u16string_view text);

// Bytes that Utf16ToUtf8 would produce, without producing them.
size_t Utf8LengthOfUtf16(std::u16string_view text);

// UTF-8 to UTF-16, sequence by sequence. Each malformed sequence (a stray
// continuation byte, a sequence cut short by a non-continuation byte or by the
// end, an overlong form, a three-byte value in D800-DFFF or at or above FFFE,
// a four-byte value outside U+10000..U+10FFFF, a five- to seven-byte form)
// becomes one '?' unit; decoding resumes after the bytes the sequence consumed
// (for one cut short, at the byte that cut it).
std::u16string Utf8ToUtf16(std::string_view bytes);

// UTF-16 units as code points (wchar_t is 32 bits here): a surrogate pair
// becomes one code point, a lone surrogate stays as its unit value.
std::wstring Utf16ToWide(std::u16string_view text);
// Code points back to UTF-16: values above U+FFFF become surrogate pairs;
// values above U+10FFFF or negative become '?'.
std::u16string WideToUtf16(std::wstring_view text);
