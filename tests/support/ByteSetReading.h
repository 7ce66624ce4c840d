// A reading of names for tests: a set of one byte a character, each byte the
// code point of its number (ISO8859_1), except the bytes given, which read
// as the character given (as the server reads two codes of some sets as one
// character, or SJIS_0208 reads 0x5C as the yen sign).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorddata/NameReading.h"
#include "runtime/Unicode.h"

class ByteSetReading : public TNameReading {
public:
  explicit ByteSetReading(std::vector<std::pair<unsigned char, uint32_t>> Alike = {})
      : alike_(std::move(Alike)) {}
  std::string Utf8(std::string_view Name) const override {
    std::string out;
    for (const char c : Name) {
      uint32_t code = static_cast<unsigned char>(c);
      for (const auto& [byte, read] : alike_)
        if (byte == code) code = read;
      AppendUtf8(code, out);
    }
    return out;
  }
  bool ReadsAsciiAsIs() const override { return alike_.empty(); }

private:
  std::vector<std::pair<unsigned char, uint32_t>> alike_;
};
