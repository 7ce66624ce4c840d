// Shared free routines: powers of ten, BCD digit counts and re-layout, GUID
// text, quoted text, bounded UTF-16 to UTF-8, divisors, UTC offset, date
// arithmetic, tick intervals and the process-wide class test.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Bcd.h"
#include "runtime/DateTime.h"
#include "runtime/Guid.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

using TSysCharSet = std::bitset<256>;

// ---- Numbers ----

// Exact for 0 to 18; larger powers are built from 1e18 steps.
double Power10(uint32_t n) noexcept;

// Digits from the first to the last non-zero digit (0 for zero).
int GetBcdDigitsUsed(const TBcd& bcd) noexcept;
// Fraction digits up to the last non-zero one.
int GetBcdScaleUsed(const TBcd& bcd) noexcept;
bool IsBcdInteger(const TBcd& bcd) noexcept;
// Lays source out again with the given precision and places, decimal points
// aligned. False when a non-zero digit was dropped (dest holds the cut value
// anyway), or when precision is outside 0..64 (dest untouched).
bool TryNormalizeBcd(const TBcd& source, TBcd& dest, int precision, int places) noexcept;

// A greedy divisor of value from the factors 7, 5, 3, 2 that stays within limit.
int32_t FitDivisor(int32_t value, int32_t limit) noexcept;

// ---- Text ----

// The braced 38-character form; false (guid untouched) for anything else.
bool TryStrToGUID(const std::string& text, TGuid& guid) noexcept;

// The text without its surrounding quotes ('ab''c' gives ab'c); texts that
// are not quoted as a whole come back unchanged.
std::string DequoteStr(const std::string& text, char quote = '\'');

// UTF-8 of count source units into dest (destSize bytes) followed by a zero
// byte; returns bytes written plus 1. Only whole characters are written, and
// the zero byte always fits. A nil source gives 0; a nil dest writes nothing
// and returns what the whole source needs plus 1; a destSize of 0 writes
// nothing and returns 0.
uint32_t Utf16ToUtf8(char* dest, uint32_t destSize, const char16_t* source, uint32_t count) noexcept;

std::string PWideCharToStr(const std::u16string& ws);
std::u16string PCharToWideStr(const std::string& s);
void FillStr(std::string& s, char c, int count);
inline bool CharInSet(char c, const TSysCharSet& set) noexcept {
  return set.test(static_cast<unsigned char>(c));
}

// v becomes a new variant array; bounds are (low, high) pairs, one per
// dimension. Raises the variant-array error for unusable bounds.
void CreateVarArray(Variant& v, const std::vector<int32_t>& bounds, TVarType elementType);

inline void* PtrOffset(void* p, int32_t offset) noexcept { return static_cast<char*>(p) + offset; }
inline const void* PtrOffset(const void* p, int32_t offset) noexcept {
  return static_cast<const char*>(p) + offset;
}

// ---- Time ----

// Seconds east of UTC of the local time zone now; the argument is ignored.
int32_t GetLocalUtcOffset(TDateTime = 0) noexcept;
// Minutes, truncated toward zero.
int32_t GetUtcOffsetMinutes() noexcept;

// value + offset in the date-time sign convention (the time of day is the
// fraction's absolute value), never below the first moment of 0001-01-01.
TDateTime AddDateTime(TDateTime value, TDateTime offset) noexcept;
inline constexpr TDateTime MinDateTimeValue = -693593.99999999;
TDateTime UtcToLocal(TDateTime value) noexcept;

// Elapsed ticks; a 32-bit counter that wrapped still gives the interval.
inline uint32_t GetTickInterval(uint32_t start, uint32_t finish) noexcept { return finish - start; }
inline uint64_t GetTickInterval64(uint64_t start, uint64_t finish) noexcept { return finish - start; }

// ---- Class test ----

// The start-up step of this component: installs IsClass if it is still empty.
void CRFunctionsInit();

using TIsClassFunc = bool (*)(const TObject* object, const TClassInfo* cls);
// The test every caller goes through. The module always runs as a shared
// library, so it compares class names along the ancestor chain: a class
// compiled into another library still matches its namesake here.
extern TIsClassFunc IsClass;
bool IsClassByName(const TObject* object, const TClassInfo* cls) noexcept;
bool IsClassByType(const TObject* object, const TClassInfo* cls) noexcept;
// Byte-wise, case-sensitive, along the chain; false for nil.
bool InheritsFromName(const TObject* object, const std::string& className) noexcept;
