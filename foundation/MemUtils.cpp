// Memory, trimming, UTF-16 comparison and hex routines.
#include "foundation/MemUtils.h"

#include <cstring>

#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

// memmove rather than memcpy, so overlapping ranges copy correctly. The count check stops a
// negative count from converting to a huge size.
void CopyBuffer(const void* source, void* dest, int32_t count) noexcept {
  if (count > 0) std::memmove(dest, source, count);
}

void CopyBufferSafe(const void* source, void* dest, int32_t count) noexcept {
  if (count > 0 && source) std::memmove(dest, source, count);
}

void FillBuffer(void* dest, int32_t count, uint8_t value) noexcept {
  if (count > 0) std::memset(dest, value, count);
}

int32_t WStrLen(const char16_t* p) noexcept {
  if (!p) return 0;
  int32_t n = 0;
  while (p[n] != 0) ++n;
  return n;
}

namespace {

template <typename Char>
int32_t KeptLength(const Char* buf, int32_t len, bool zerosToo = true) noexcept {
  while (len > 0 && (buf[len - 1] == Char(' ') || (zerosToo && buf[len - 1] == Char(0)))) --len;
  return len;
}

int Collate(std::u16string_view s1, std::u16string_view s2, bool ignoreCase) {
  return ignoreCase ? WideCompareText(s1, s2) : WideCompareStr(s1, s2);
}

std::u16string_view BufPrefix(const char16_t* p, int32_t count) {
  int32_t n = 0;
  while (n < count && p[n] != 0) ++n;
  return std::u16string_view(p, n);
}

int CompareBuf(const char16_t* p1, const char16_t* p2, int32_t count, bool ignoreCase) {
  if (count <= 0) return 0;
  // Each side is cut at its first zero unit within count, so units after a terminator never affect
  // the result.
  int r = Collate(BufPrefix(p1, count), BufPrefix(p2, count), ignoreCase);
  // Collate may return any negative or positive number; this folds it to -1, 0 or 1.
  return (r > 0) - (r < 0);
}

}  // namespace

int32_t TrimRightBuf(char* buf, int32_t len) noexcept {
  int32_t kept = KeptLength(buf, len);
  // When nothing is trimmed, kept equals len, so this write lands one past the text. That is why
  // the buffer needs len + 1 characters.
  buf[kept] = 0;
  return kept;
}

int32_t TrimRightWideBuf(char16_t* buf, int32_t len) noexcept {
  int32_t kept = KeptLength(buf, len);
  buf[kept] = 0;
  return kept;
}

int32_t LengthWithoutTrailingBlanks(const char* buf, int32_t len) noexcept {
  return KeptLength(buf, len, false);
}

int32_t LengthWithoutTrailingBlanks(const char16_t* buf, int32_t len) noexcept {
  return KeptLength(buf, len, false);
}

void TrimRightBufToStr(std::string& s, const char* buf, int32_t len) {
  if (len == -1) len = static_cast<int32_t>(std::strlen(buf));
  s.assign(buf, KeptLength(buf, len));
}

void TrimRightWideBufToStr(std::u16string& ws, const char16_t* buf, int32_t len) {
  if (len == -1) len = WStrLen(buf);
  ws.assign(buf, KeptLength(buf, len));
}

int CompareWideStr(const std::u16string& s1, const std::u16string& s2) {
  return Collate(s1, s2, false);
}

int CompareWideStrText(const std::u16string& s1, const std::u16string& s2) {
  return Collate(s1, s2, true);
}

int CompareWideBuf(const char16_t* p1, const char16_t* p2, int32_t count) {
  return CompareBuf(p1, p2, count, false);
}

int CompareWideBufText(const char16_t* p1, const char16_t* p2, int32_t count) {
  return CompareBuf(p1, p2, count, true);
}

void BinToHexA(const uint8_t* bin, char* hex, int32_t count) noexcept {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < count; ++i) {
    // High nibble first: byte 0x4A writes '4', then 'A'.
    hex[2 * i] = kDigits[bin[i] >> 4];
    hex[2 * i + 1] = kDigits[bin[i] & 0x0F];
  }
}

namespace {

// Characters '0'..'f' only; those between the digit and letter runs read as 0.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

bool InHexRange(unsigned char c) { return c >= '0' && c <= 'f'; }

}  // namespace

int32_t HexToBinA(const char* hex, uint8_t* bin, int32_t count) noexcept {
  int32_t j = 0;
  for (; j < count; ++j) {
    // The low character is read only when the high one is usable, so a
    // zero-terminated text is never read past its terminator.
    unsigned char high = static_cast<unsigned char>(hex[2 * j]);
    // A break leaves j as the bytes written so far. With "4aZ" and its terminator, and count 2,
    // the first pair gives 0x4A. 'Z' then passes as in range, but the terminator fails, so the
    // result is 1.
    if (!InHexRange(high)) break;
    unsigned char low = static_cast<unsigned char>(hex[2 * j + 1]);
    if (!InHexRange(low)) break;
    bin[j] = static_cast<uint8_t>(HexValue(high) * 16 + HexValue(low));
  }
  return j;
}

// ---- Dates and times ----

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  // Date must be at least 1 and Time not negative. The message shows both numbers: Date 0 and Time
  // 5 read '0.5'.
  if (ts.Time < 0 || ts.Date <= 0)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", {ts.Date, ts.Time}));
  double days = static_cast<double>(ts.Date) - DateDelta;
  double fraction = static_cast<double>(ts.Time) / MSecsPerDay;
  // Before day 0 the time is subtracted, so it keeps its distance from the whole day: day -1 at
  // 12:00 gives -1.5, not -0.5.
  return days >= 0 ? days + fraction : days - fraction;
}

bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t msec,
                   TDateTime& time) noexcept {
  if (hour > 23 || minute > 59 || second > 59 || msec > 999) return false;
  // Milliseconds since midnight as a fraction of a day: 12:30 is 45000000 ms divided by the
  // milliseconds in a day.
  time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                         uint16_t minute, uint16_t second, uint16_t msec) {
  static const int kDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
  TDateTime time = 0;
  // Gregorian rule: 2000 is a leap year, but 1900 is not, since it divides by 100 and not by 400.
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDays[leap][month - 1] || !TryEncodeTime(hour, minute, second, msec, time))
    throw EConvertError(SDateEncodeError);
  int dayOfYear = day;
  // Adds the lengths of the months before this one: 1 March of a common year gives 1 + 31 + 28 =
  // 60.
  for (int m = 0; m < month - 1; ++m) dayOfYear += kDays[leap][m];
  int y = year - 1;
  // y/4 - y/100 + y/400 counts the leap days before this year. The constant puts 1899-12-30 at 0:
  // 693135 + 364 + 474 - 18 + 4 - 693959 = 0. By the same sum, 1900-01-01 gives 2.
  double date = year * 365.0 + dayOfYear + y / 4 - y / 100 + y / 400 - 693959;
  // As in TimeStampToDateTime, a negative date carries its time part away from zero.
  return date >= 0 ? date + time : date - time;
}
