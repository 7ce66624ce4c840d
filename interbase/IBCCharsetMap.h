// The client's character sets by id: name, bytes per character and the two
// code pages each one maps to.
#pragma once

#include <cstdint>

struct TCharsetMap {
  int32_t Id;
  const char* Name;
  int32_t BytesPerChar;  // 0 for an id without a character set
  int32_t CodePage;        // the first code page
  int32_t SecondCodePage;  // the second one
};

inline constexpr int32_t CharsetMapCount = 71;
// Row k describes id k.
extern const TCharsetMap CharsetMaps[CharsetMapCount];

// The first code page (firstColumn) or the second of a known id; false for an
// id outside the table.
bool GetCharsetCodePage(int32_t id, bool firstColumn, int32_t& codePage);
