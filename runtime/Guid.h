// TGuid: 16 bytes in the usual field layout, and its braced text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  friend bool operator==(const TGuid&, const TGuid&) = default;
};
static_assert(sizeof(TGuid) == 16);

// Upper-case hexadecimal digits in braces; the digit pairs of D4 in order.
std::string GUIDToString(const TGuid& g);
// Exactly 38 characters: "{", 8, 4, 4, 4 and 12 hexadecimal digits (either
// letter case) separated by "-", "}". Anything else fails.
bool TryStringToGUID(std::string_view s, TGuid& g);
// Raises EConvertError "'<text>' is not a valid GUID value".
TGuid StringToGUID(std::string_view s);
