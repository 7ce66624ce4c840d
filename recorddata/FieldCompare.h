// The options of field comparisons, the sort types and the sort column that
// a record cache keeps for each field of its sort text, and the base of the
// values that records hold as self-ordering objects.
#pragma once

#include <cstdint>

#include "runtime/Object.h"

class TFieldDesc;

// Set of compare options, one bit each.
using TCompareOptions = uint8_t;
inline constexpr TCompareOptions coCaseInsensitive = 1;
// The first value must match the beginning of the second.
inline constexpr TCompareOptions coPartialKey = 2;
// The first value must occur anywhere in the second.
inline constexpr TCompareOptions coPartialCompare = 4;
// Byte or code-unit order instead of the locale's collation.
inline constexpr TCompareOptions coOrdinalCompare = 8;
// Null sorts after every value instead of before.
inline constexpr TCompareOptions coInvertNullOrder = 16;

enum TSortType : uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };

// One field of a sort specification.
class TSortColumn : public TObject {
  IB_OBJECT_CLASS(TSortColumn, TObject)

public:
  TFieldDesc* Field = nullptr;
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
};

// A value that a record holds as an object reference (data types 42 to 54)
// and that knows its own order against another of its kind.
class TOrderedValue : public TObject {
  IB_OBJECT_CLASS(TOrderedValue, TObject)

public:
  // Negative, 0 or positive as this value orders before, with or after Other.
  virtual int32_t Compare(TOrderedValue* Other);
};
