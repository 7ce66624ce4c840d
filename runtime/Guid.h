// TGuid: 16 bytes in the usual field layout.
#pragma once

#include <cstdint>

struct TGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};
static_assert(sizeof(TGuid) == 16);
