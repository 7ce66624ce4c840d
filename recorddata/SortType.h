// How a sort column compares text: by case, ignoring a-z case, or by bytes.
#pragma once

#include <cstdint>

enum TSortType : uint8_t { stCaseSensitive = 0, stCaseInsensitive = 1, stBinary = 2 };
