// Number, text, time and class-test routines shared by every layer.
#include "foundation/CRFunctions.h"

#include <cmath>
#include <ctime>

#include "runtime/Guid.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

// ---- Numbers ----

double Power10(uint32_t n) noexcept {
  static const double kPowers[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  // Powers 0 to 18 come straight from the table, so they are exact.
  if (n <= 18) return kPowers[n];
  // Larger powers multiply 1e18 steps. For n = 40: r = 1e18 and n = 22; the loop makes r = 1e36
  // and n = 4; the result is 1e36 * 1e4.
  double r = 1e18;
  n -= 18;
  while (n > 18) {
    r *= 1e18;
    n -= 18;
  }
  return r * kPowers[n];
}

namespace {

constexpr int kMaxBcdDigits = 64;

// The low six bits hold the number of fraction places. TryNormalizeBcd carries bit 0x80 over
// separately.
int BcdPlaces(const TBcd& bcd) { return bcd.SignSpecialPlaces & 0x3F; }

// Digit k of the packed digits; 0 outside the record's precision.
int BcdDigit(const TBcd& bcd, int k) {
  if (k < 0 || k >= bcd.Precision || k >= kMaxBcdDigits) return 0;
  // Two digits are packed per byte, with even k in the high nibble. For k = 3 the digit is the low
  // nibble of Fraction[1].
  uint8_t b = bcd.Fraction[k / 2];
  return (k % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

// There is no range check here. Callers keep k below 64 and digit within 0..9, so the nibble mask
// holds.
void SetBcdDigit(TBcd& bcd, int k, int digit) {
  uint8_t& b = bcd.Fraction[k / 2];
  if (k % 2 == 0)
    b = static_cast<uint8_t>((b & 0x0F) | (digit << 4));
  else
    b = static_cast<uint8_t>((b & 0xF0) | digit);
}

// Capping at 64 keeps every digit index inside the 32 bytes of Fraction, even when the record
// claims a larger Precision.
int UsablePrecision(const TBcd& bcd) { return bcd.Precision > kMaxBcdDigits ? kMaxBcdDigits : bcd.Precision; }

}  // namespace

int GetBcdDigitsUsed(const TBcd& bcd) noexcept {
  int n = UsablePrecision(bcd);
  int first = 0;
  while (first < n && BcdDigit(bcd, first) == 0) ++first;
  // An all-zero value returns 0 here. That guarantees the backward scan below meets a non-zero
  // digit and stops.
  if (first == n) return 0;
  int last = n - 1;
  while (BcdDigit(bcd, last) == 0) --last;
  // For digits 0,1,2,0: first = 1 and last = 2, so 2 digits are used.
  return last - first + 1;
}

int GetBcdScaleUsed(const TBcd& bcd) noexcept {
  int n = UsablePrecision(bcd);
  int places = BcdPlaces(bcd);
  // If more places are claimed than there are usable digits, no fraction digit can be counted.
  if (places > n) return 0;
  int start = n - places;
  // The scan runs back from the last digit. With n = 6, places = 3 and a non-zero digit at k = 4,
  // the result is 4 - 3 + 1 = 2.
  for (int k = n - 1; k >= start; --k)
    if (BcdDigit(bcd, k) != 0) return k - start + 1;
  return 0;
}

bool IsBcdInteger(const TBcd& bcd) noexcept {
  int n = UsablePrecision(bcd);
  int start = n - BcdPlaces(bcd);
  // Start is negative when places exceed precision, so it is clamped to the first digit.
  for (int k = start < 0 ? 0 : start; k < n; ++k)
    if (BcdDigit(bcd, k) != 0) return false;
  return true;
}

bool TryNormalizeBcd(const TBcd& source, TBcd& dest, int precision, int places) noexcept {
  if (precision > kMaxBcdDigits || precision < 0) return false;
  // Reading from a local copy keeps the source digits intact while dest is rewritten in place.
  const TBcd src = source;  // dest may be the source itself
  dest = src;
  bool result = true;
  int srcPlaces = BcdPlaces(src);
  if (precision != src.Precision || places != srcPlaces) {
    // Fraction digits that fall off the end.
    if (srcPlaces > places) {
      // These are the trailing source fraction digits beyond the target's places; any non-zero one
      // makes the result false.
      for (int k = src.Precision - (srcPlaces - places); k < src.Precision; ++k)
        if (BcdDigit(src, k) != 0) result = false;
    }
    // Shift is the source's integer-digit count minus the target's. Source 6 digits with 2 places
    // against target 4 with 2 gives shift 2: the two leading source digits are dropped and dest
    // digit j takes source digit j + 2.
    int shift = (src.Precision - srcPlaces) - (precision - places);
    if (shift < 0) {
      // With fewer source integer digits, j + shift is negative for the leading positions, and
      // BcdDigit returns 0 there, which fills leading zeros.
      for (int j = precision - 1; j >= 0; --j) SetBcdDigit(dest, j, BcdDigit(src, j + shift));
    } else if (shift > 0) {
      for (int k = 0; k < shift; ++k)
        if (BcdDigit(src, k) != 0) result = false;
      // Source indices past the source precision read as 0, so a wider target gets trailing zeros.
      for (int j = 0; j < precision; ++j) SetBcdDigit(dest, j, BcdDigit(src, j + shift));
    }
  }
  // Clear everything after the last digit.
  if (precision % 2 == 1) dest.Fraction[(precision - 1) / 2] &= 0xF0;
  // Whole bytes after the last used digit are zeroed up to the 32-byte end of Fraction.
  for (int i = (precision + 1) / 2; i < 32; ++i) dest.Fraction[i] = 0;
  dest.Precision = static_cast<uint8_t>(precision);
  dest.SignSpecialPlaces =
      static_cast<uint8_t>((src.SignSpecialPlaces & 0x80) | (places & 0x3F));
  return result;
}

// For value 60 and limit 20: 7 fails, so i moves on. 5 divides, and 5 < 20, so r = 5 and value =
// 12. 3 divides, and 15 < 20, so r = 15 and value = 4. 2 divides, but 30 exceeds 20, so the loop
// ends with 15. A value of 1 or less gives 1.
int32_t FitDivisor(int32_t value, int32_t limit) noexcept {
  static const int32_t kFactors[] = {7, 5, 3, 2};
  int32_t r = 1;
  int i = 0;
  while (value > 1) {
    int32_t f = kFactors[i];
    if (value % f == 0 && static_cast<int64_t>(f) * r < limit) {
      value /= f;
      r *= f;
      continue;
    }
    // A factor that lands exactly on limit returns limit itself.
    if (value % f == 0 && static_cast<int64_t>(f) * r == limit) return limit;
    // Once the factor 2 no longer fits, the loop stops even with value still above 1.
    if (++i == 4) break;
  }
  return r;
}

// ---- Text ----

bool TryStrToGUID(const std::string& text, TGuid& guid) noexcept {
  // Any exception from the parser becomes false, so the noexcept promise holds and guid is
  // untouched.
  try {
    TGuid parsed;
    if (!TryStringToGUID(text, parsed)) return false;
    guid = parsed;
    return true;
  } catch (...) {
    return false;
  }
}

std::string DequoteStr(const std::string& text, char quote) {
  // A text that does not open with the quote is its own extraction, and
  // nothing of it is consumed.
  if (text.empty() || text[0] != quote) return text;
  size_t consumed = 0;
  std::string extracted = ExtractQuotedStr(text, consumed, quote);
  if (!extracted.empty() && consumed < text.size()) return extracted;
  // A quoted opening without a closing quote at the end returns the text unchanged.
  if (text.back() != quote) return text;
  return extracted;
}

uint32_t Utf16ToUtf8(char* dest, uint32_t destSize, const char16_t* source, uint32_t count) noexcept {
  if (!source) return 0;
  // A zero-size dest has no byte for the closing zero, so nothing is written.
  if (dest && destSize == 0) return 0;
  // Bytes available for text: one is kept for the closing zero, and a
  // character that does not fit whole is not started, so the result is
  // always well-formed UTF-8.
  uint32_t room = dest ? destSize - 1 : UINT32_MAX;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = source[i];
    uint8_t buf[4];
    uint32_t len;
    // Code units below 0x80 take one byte, those below 0x800 take two, other non-surrogates take
    // three, and a surrogate pair takes four.
    if (c < 0x80) {
      buf[0] = static_cast<uint8_t>(c);
      len = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      buf[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A low surrogate on its own, or a high surrogate not followed by a low one, is skipped
      // without output.
      if (c > 0xDBFF || i + 1 >= count || source[i + 1] < 0xDC00 || source[i + 1] > 0xDFFF)
        continue;  // unpaired surrogate
      // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      ++i;
      buf[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      buf[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      len = 4;
    } else {
      buf[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      buf[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      len = 3;
    }
    // Since n never exceeds room, room - n cannot wrap. With destSize 4 (room 3), "a" and "é" use
    // 3 bytes; the 3-byte "€" then fails, the function stops and returns 4.
    if (len > room - n) break;
    if (dest)
      for (uint32_t k = 0; k < len; ++k) dest[n + k] = static_cast<char>(buf[k]);
    n += len;
  }
  if (dest) dest[n] = 0;
  // The extra 1 counts the zero byte, also when dest is nil.
  return n + 1;
}

std::string PWideCharToStr(const std::u16string& ws) { return Utf16ToUtf8(ws); }

std::u16string PCharToWideStr(const std::string& s) { return Utf8ToUtf16(s); }

void CreateVarArray(Variant& v, const std::vector<int32_t>& bounds, TVarType elementType) {
  v = VarArrayCreate(bounds, elementType);
}

// A zero or negative count leaves s empty.
void FillStr(std::string& s, char c, int count) { s.assign(count > 0 ? count : 0, c); }

// ---- Time ----

int32_t GetLocalUtcOffset(TDateTime) noexcept {
  tzset();  // follow a TZ that changed since the last call
  time_t now = time(nullptr);
  struct tm local;
  // If the local time cannot be had, the offset is taken as 0.
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff is in seconds east of UTC.
  return static_cast<int32_t>(local.tm_gmtoff);
}

// Integer division truncates toward zero: -12600 seconds gives -210 minutes.
int32_t GetUtcOffsetMinutes() noexcept { return GetLocalUtcOffset() / 60; }

TDateTime AddDateTime(TDateTime value, TDateTime offset) noexcept {
  // Whole days and fractions are summed separately, because a negative value keeps its time of day
  // as the fraction's absolute value.
  double wholeA = std::trunc(value);
  double wholeB = std::trunc(offset);
  double g = wholeA + wholeB;
  double f = std::fabs(value - wholeA) + (offset - wholeB);
  // A negative fraction borrows a day and one of 1 or more carries a day. For value 2.25 and
  // offset -0.5: g = 2 and f = -0.25, which becomes g = 1 and f = 0.75, giving 1.75.
  if (f < 0) {
    g -= 1;
    f += 1;
  } else if (f >= 1) {
    g += 1;
    f -= 1;
  }
  // A negative day count takes the fraction back on as a subtraction. For value -1.25 and offset
  // 0.5: g = -1 and f = 0.75, giving -1.75.
  double r = g >= 0 ? g + f : g - f;
  return r < MinDateTimeValue ? MinDateTimeValue : r;
}

TDateTime UtcToLocal(TDateTime value) noexcept {
  // The seconds are turned into a fraction of a day by dividing by 86400.
  return AddDateTime(value, GetLocalUtcOffset() / 86400.0);
}

// ---- Class test ----

bool InheritsFromName(const TObject* object, const std::string& className) noexcept {
  if (!object) return false;
  // The walk covers the object's own class and then each parent up to the root.
  for (const TClassInfo* c = object->ClassInfo(); c; c = c->Parent)
    if (className == c->Name) return true;
  return false;
}

bool IsClassByName(const TObject* object, const TClassInfo* cls) noexcept {
  // Only the class name is compared; a nil class gives false.
  return cls && InheritsFromName(object, cls->Name);
}

// Here matching uses class-record identity rather than names.
bool IsClassByType(const TObject* object, const TClassInfo* cls) noexcept {
  if (!object) return false;
  for (const TClassInfo* c = object->ClassInfo(); c; c = c->Parent)
    if (c == cls) return true;
  return false;
}

// Set before any initialiser runs, so no caller ever finds it empty.
TIsClassFunc IsClass = IsClassByName;

void CRFunctionsInit() {
  // A test already assigned is kept; only an empty pointer is filled.
  if (!IsClass) IsClass = IsClassByName;
}
