// Small exact routines on raw memory and character buffers (copy and fill,
// UTF-16 length, right trimming, UTF-16 comparison, hex text) and date-times
// from a millisecond time stamp or from calendar parts.
// None checks its pointers or lengths: callers keep every range in its buffer.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/DateTime.h"

// Count <= 0 copies nothing; overlapping ranges are copied correctly.
void CopyBuffer(const void* source, void* dest, int32_t count) noexcept;
// As CopyBuffer; source may be nil when count is 0.
void CopyBufferSafe(const void* source, void* dest, int32_t count) noexcept;
void FillBuffer(void* dest, int32_t count, uint8_t value) noexcept;

// Units before the first zero unit; 0 for nil.
int32_t WStrLen(const char16_t* p) noexcept;

// Right trimming of blanks and zero characters. The in-place forms write a
// zero after the kept part, so the buffer needs room for len + 1 characters;
// they return the number kept. With len -1 the ...ToStr forms measure up to
// the first zero.
int32_t TrimRightBuf(char* buf, int32_t len) noexcept;
int32_t TrimRightWideBuf(char16_t* buf, int32_t len) noexcept;
void TrimRightBufToStr(std::string& s, const char* buf, int32_t len);
void TrimRightWideBufToStr(std::u16string& ws, const char16_t* buf, int32_t len);
// The length without trailing blanks; zero characters count as text here.
int32_t LengthWithoutTrailingBlanks(const char* buf, int32_t len) noexcept;
int32_t LengthWithoutTrailingBlanks(const char16_t* buf, int32_t len) noexcept;

// UTF-16 comparison with the C library's wide-character collation of the
// current locale; the ...Text forms upper-case both sides first. The buffer
// forms compare the first count units of each side (each cut at its first
// zero unit) and return -1, 0 or 1.
int CompareWideStr(const std::u16string& s1, const std::u16string& s2);
int CompareWideStrText(const std::u16string& s1, const std::u16string& s2);
int CompareWideBuf(const char16_t* p1, const char16_t* p2, int32_t count);
int CompareWideBufText(const char16_t* p1, const char16_t* p2, int32_t count);

// 2 * count upper-case hex characters, no terminating zero.
void BinToHexA(const uint8_t* bin, char* hex, int32_t count) noexcept;
// One byte per character pair, stopping before the first pair with a
// character outside '0'..'f'; returns the bytes written.
int32_t HexToBinA(const char* hex, uint8_t* bin, int32_t count) noexcept;

// ---- Dates and times ----

// Time (ms of the day) and Date (day 1 = 0001-01-01) as a date-time; raises
// EConvertError "'<date>.<time>' is not a valid timestamp" for a negative
// time or a date before day 1.
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// False, leaving time untouched, unless hour <= 23, minute and second <= 59
// and msec <= 999.
bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec,
                   TDateTime& time) noexcept;
// Raises EConvertError "Invalid argument to date encode" for an impossible
// date or time.
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                         uint16_t minute, uint16_t second, uint16_t msec);
