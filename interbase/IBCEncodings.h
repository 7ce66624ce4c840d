// The client library's wire forms of values: scaled integers as BCD, ISC
// dates, times and time stamps, descriptor-area sizes, and client texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/Bcd.h"
#include "runtime/DateTime.h"

// Days since 1858-11-17 (1899-12-30 is day 15018).
using ISC_DATE = int32_t;
// 1/10000 seconds since midnight; a day is 864000000 units.
using ISC_TIME = uint32_t;
struct ISC_TIMESTAMP {
  ISC_DATE timestamp_date = 0;
  ISC_TIME timestamp_time = 0;
};

// ---- Numbers and time ----

// value x 10^-scale as a BCD record: the digits of value with scale places
// (0.005 for 5 with scale 3, 123.45 for 12345 with scale 2); 0 gives the
// record "0" whatever the scale, and a scale of 0 or below keeps the integer
// as it is. Raises EBcdOverflowException when the places do not fit a record.
TBcd ScaledIntToBcd(int64_t value, int32_t scale);

// The time of day is rounded to the nearest 1/10000 s, and a time that would
// round up to the next midnight stays at the last unit of its own day. Raises
// EConvertError for a value DateTimeToTimeStamp refuses.
ISC_TIMESTAMP EncodeISCTimeStamp(TDateTime value);
ISC_DATE EncodeISCDate(TDateTime value);
ISC_TIME EncodeISCTime(TDateTime value);
// Days before 1899-12-30 count their time of day away from zero (day 15017
// at 06:00 is -1.25).
TDateTime DecodeISCTimeStamp(const ISC_TIMESTAMP& value);
TDateTime DecodeISCDate(ISC_DATE value);
// The fraction of a day.
TDateTime DecodeISCTime(ISC_TIME value);

// Bytes of a descriptor area of count variables: 24 + count x 312 in the
// version-2 layout, 24 + count x 160 in the first one.
size_t XSQLDALength(size_t count, bool version2);

// ---- Client lengths ----

// The longest byte length the client's 16-bit length fields take: a
// variable's sqllen and a VARYING value's prefix are signed there.
inline constexpr size_t MaxClientLength = 32767;

// Length as such a field holds it, the one narrowing of a length into one.
// A longer length never reaches a field: it raises the error of a value too
// long for the parameter Name (at most MaxClientLength bytes), before
// anything is sent.
uint16_t ClientLength(size_t Length, const std::string& Name);

// ---- Client texts ----
// A client text is a byte string; with the connection's Unicode flag it holds
// UTF-8, otherwise bytes of the connection's character set taken as they are.
// 8-bit strings hold UTF-8 here, so reading a Unicode client text checks its
// bytes (raising Utf8ToWs's errors) instead of transcoding them.

// The text before the zero byte; nil gives an empty text.
std::string ClientCStrToString(const char* text, bool useUnicode);
// length bytes; with the flag the text also ends at a zero byte, as the
// decoder's walk does. nil gives an empty text.
std::string ClientBytesToString(const char* bytes, size_t length, bool useUnicode);
// The UTF-16 form of a Unicode client text of length bytes, read as a fetch
// reads it: the UTF-8 forms of two surrogates (UNICODE_FSS's form of a
// character beyond U+FFFF) become the pair. Raises as ClientBytesToString.
std::u16string ClientBytesToWide(const char* bytes, size_t length);
// The text as a client call takes it, held by the caller for the call
// (c_str()): with the flag the text's UTF-8 form through UTF-16 (malformed
// bytes repaired as the codec does), without it the text itself.
std::string ToClientCString(std::string_view text, bool useUnicode);
// Refuses, before anything is sent, a text the client or the server would
// read only up to its first zero byte (a C string, or a counted text the
// server keeps as one): what is left would mean something else (a statement
// cut inside a comment runs without its WHERE, a cut password is another).
// What names the text in the message ("The statement text").
void CheckClientText(std::string_view text, const std::string& what);
// The 16-bit length argument of a text sent whole: its byte count, or 0 for a
// longer one, which the client then measures itself (whole, since
// CheckClientText passed it).
uint16_t ClientTextLength(std::string_view text);

// The UTF-8 bytes of text, no terminator, at most maximum of them; a
// character that does not fit whole is left out. Returns the bytes written.
size_t WideStringToUtf8Buffer(std::u16string_view text, void* dest, size_t maximum);
// The UTF-8 form of text through UTF-16, no terminator; it is never longer
// than text, which is the room dest needs. Returns the bytes written.
size_t StringToUtf8Buffer(std::string_view text, void* dest);
