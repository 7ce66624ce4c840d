// Names read as characters and folded: the key two same names share.
#include "recorddata/NameReading.h"

#include <cstdint>

#include "runtime/CaseFold.h"
#include "runtime/Unicode.h"

namespace {

bool IsAscii(std::string_view Text) {
  for (const char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The folding of Text read as UTF-8 a sequence at a time, each byte that
// starts none as its escape.
std::string FoldedUtf8(std::string_view Text) {
  std::string key;
  key.reserve(Text.size());
  while (!Text.empty()) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceLength(Text, code);
    if (length == 0) {
      AppendUtf8(0xDC00 + static_cast<unsigned char>(Text[0]), key);
      Text.remove_prefix(1);
    } else {
      AppendCaseFolded(code, key);
      Text.remove_prefix(length);
    }
  }
  return key;
}

}  // namespace

std::string TNameReading::Utf8(std::string_view Name) const { return std::string(Name); }

std::string TNameReading::Key(std::string_view Name) const {
  // Most names are ASCII: their key is their lower case.
  if (IsAscii(Name) && ReadsAsciiAsIs()) return FoldedUtf8(Name);
  return FoldedUtf8(Utf8(Name));
}

bool TNameReading::Same(std::string_view A, std::string_view B) const {
  return A == B || Key(A) == Key(B);
}

const std::shared_ptr<const TNameReading>& TNameReading::Utf8Names() {
  static const std::shared_ptr<const TNameReading> reading = std::make_shared<TNameReading>();
  return reading;
}
