// TGuid text both ways.
#include "runtime/Guid.h"

#include "runtime/Exceptions.h"
#include "runtime/Format.h"

namespace {

// Gives the digit's value, 0 to 15, for either letter case, and -1 for any other character so that
// ReadHex can reject it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hexadecimal digits at s[pos]; false on a non-digit.
bool ReadHex(std::string_view s, size_t pos, size_t count, uint64_t& v) {
  v = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = HexValue(s[pos + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

std::string GUIDToString(const TGuid& g) {
  return Format("{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}",
                {g.D1, g.D2, g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5],
                 g.D4[6], g.D4[7]});
}

// Every check is by fixed position: braces at 0 and 37, dashes at 9, 14, 19 and 24, so the digit
// groups sit at 1-8, 10-13, 15-18, 20-23 and 25-36.
bool TryStringToGUID(std::string_view s, TGuid& g) {
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
      s[19] != '-' || s[24] != '-')
    return false;
  // Filled in a local and copied at the end, so g keeps its value when any group fails.
  TGuid r;
  uint64_t v;
  if (!ReadHex(s, 1, 8, v)) return false;
  r.D1 = static_cast<uint32_t>(v);
  if (!ReadHex(s, 10, 4, v)) return false;
  r.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  r.D3 = static_cast<uint16_t>(v);
  // Where each D4 byte's digit pair starts: two pairs in the fourth group, then six in the last,
  // skipping the dash at 24.
  static const size_t kPairs[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kPairs[i], 2, v)) return false;
    r.D4[i] = static_cast<uint8_t>(v);
  }
  g = r;
  return true;
}

TGuid StringToGUID(std::string_view s) {
  TGuid g;
  if (!TryStringToGUID(s, g))
    throw EConvertError(Format("'%s' is not a valid GUID value", {std::string(s)}));
  return g;
}
