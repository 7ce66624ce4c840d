// The sort types of the record cache's sort columns.
#pragma once

#include <cstdint>

enum TSortType : uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };
