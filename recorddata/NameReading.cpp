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

// The folding of Text read as UTF-8 a sequence at a time, each escape's
// three-byte form kept as it is, each other byte that starts no sequence as
// its escape's form.
std::string FoldedUtf8(std::string_view Text) {
  std::string key;
  key.reserve(Text.size());
  while (!Text.empty()) {
    uint32_t code = 0;
    unsigned char byte = 0;
    size_t length = Utf8SequenceLength(Text, code);
    if (length != 0) {
      AppendCaseFolded(code, key);
    } else if (TNameReading::StartsWithEscapeForm(Text, byte)) {
      key.append(Text.substr(0, 3));
      length = 3;
    } else {
      TNameReading::AppendEscapeForm(static_cast<unsigned char>(Text[0]), key);
      length = 1;
    }
    Text.remove_prefix(length);
  }
  return key;
}

}  // namespace

std::string TNameReading::Utf8(std::string_view Name) const {
  std::string utf8;
  utf8.reserve(Name.size());
  while (!Name.empty()) {
    uint32_t code = 0;
    size_t length = Utf8SequenceLength(Name, code);
    if (length != 0) {
      utf8.append(Name.substr(0, length));
    } else {
      AppendEscapeForm(static_cast<unsigned char>(Name[0]), utf8);
      length = 1;
    }
    Name.remove_prefix(length);
  }
  return utf8;
}

std::string TNameReading::Key(std::string_view Name) const {
  // Most names are ASCII: their key is their lower case.
  if (IsAscii(Name) && ReadsAsciiAsIs()) return FoldedUtf8(Name);
  return FoldedUtf8(Utf8(Name));
}

void TNameReading::AppendEscapeForm(unsigned char Byte, std::string& Out) {
  // U+DC80..U+DCFF: 1110 1101, 1011 001x, 10xx xxxx.
  Out += static_cast<char>(0xED);
  Out += static_cast<char>(0xB2 | (Byte >> 6 & 1));
  Out += static_cast<char>(0x80 | (Byte & 0x3F));
}

bool TNameReading::StartsWithEscapeForm(std::string_view Text, unsigned char& Byte) {
  if (Text.size() < 3) return false;
  const auto lead = static_cast<unsigned char>(Text[0]);
  const auto middle = static_cast<unsigned char>(Text[1]);
  const auto last = static_cast<unsigned char>(Text[2]);
  if (lead != 0xED || (middle & 0xFE) != 0xB2 || (last & 0xC0) != 0x80) return false;
  Byte = static_cast<unsigned char>(0x80 | (middle & 1) << 6 | (last & 0x3F));
  return true;
}

bool TNameReading::Same(std::string_view A, std::string_view B) const {
  return A == B || Key(A) == Key(B);
}

const std::shared_ptr<const TNameReading>& TNameReading::Utf8Names() {
  static const std::shared_ptr<const TNameReading> reading = std::make_shared<TNameReading>();
  return reading;
}
