// Test helper: an 8-bit text from byte values, for UTF-8 and client-text cases.
#pragma once

#include <initializer_list>
#include <string>

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}
