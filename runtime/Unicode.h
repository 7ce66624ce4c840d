// The one UTF-8 <-> UTF-16 codec of the system, and code points for wide-character
// routines. Conversions never fail: bad input is repaired as described below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-16 to UTF-8, unit by unit. A high surrogate followed by a low surrogate
// becomes one four-byte sequence; an unpaired surrogate of either kind
// produces nothing.
std::string Utf16ToUtf8(std::u16string_view text);

// Bytes that Utf16ToUtf8 would produce, without producing them.
size_t Utf8LengthOfUtf16(std::u16string_view text);

// The UTF-8 form of a code point up to U+10FFFF appended to out; a surrogate
// takes its own three-byte form, which no well-formed text holds.
void AppendUtf8(uint32_t codePoint, std::string& out);

// The length of the well-formed UTF-8 sequence that starts text, with its
// code point in codePoint: 1 to 4, or 0 where none does (an empty text, a
// stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a value beyond U+10FFFF). Python's UTF-8 decoder reads the
// same sequences, so a text read a sequence (or else a byte) at a time
// reads as that decoder reads it with "surrogateescape".
size_t Utf8SequenceLength(std::string_view text, uint32_t& codePoint);

// The UTF-16 units of a code point up to U+10FFFF: one unit, or a surrogate
// pair for a value above U+FFFF. Returns the number of units (1 or 2).
size_t EncodeUtf16(uint32_t codePoint, char16_t (&units)[2]);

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

// The client binding's strict UTF-8 decoder. Reads source until sourceLength
// bytes or a zero byte; writes each character as little-endian UTF-16 units
// (a four-byte sequence as a surrogate pair) into dest while the whole
// character fits in destSize bytes, dropping the rest. With terminate and
// room for one unit, a zero unit follows; when it does not fit it replaces the
// last character. Returns the bytes written. Input it cannot read raises
// EAssertionFailed: "Utf8ToWs: Incomplete multibyte char" (the text ends
// inside a sequence), "Utf8ToWs: Malformed trail byte" (a sequence's last byte
// is no continuation byte) and "Utf8ToWs: Malformed trail byte or out of range
// char" (a stray continuation or F8-FF lead byte, an inner byte that is no
// continuation byte, a value above U+10FFFF); a nil source or destination
// raises "Utf8ToWs: Source is nil" or "Utf8ToWs: Destination is nil".
size_t Utf8ToWs(const char* source, size_t sourceLength, void* dest, size_t destSize,
                bool terminate);

// Checks source as Utf8ToWs reads it, with the same failures, without
// decoding; returns the length of the text before the first zero byte (or
// sourceLength).
size_t CheckUtf8ToWs(const char* source, size_t sourceLength);
