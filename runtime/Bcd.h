// Decimal numbers: TBcd (precision byte; sign bit and places byte; 32 bytes
// of packed digits, high nibble first) and Currency (64-bit, scaled by 10000).
#pragma once

#include <cstdint>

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
};
