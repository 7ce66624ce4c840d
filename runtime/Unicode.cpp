// UTF-8 <-> UTF-16 codec and code-point helpers.
#include "runtime/Unicode.h"

#include <cstdint>

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Calls put(codePoint) for each character of the encoder's view of text:
// pairs joined, lone surrogates skipped.
template <typename Put>
void ForEachEncodable(std::u16string_view text, Put put) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t u = text[i];
    if (IsHighSurrogate(u)) {
      if (i + 1 < n && IsLowSurrogate(text[i + 1])) {
        put(0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
        ++i;
      }
      continue;
    }
    if (IsLowSurrogate(u)) continue;
    put(static_cast<uint32_t>(u));
  }
}

size_t Utf8Width(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

}  // namespace

size_t Utf8LengthOfUtf16(std::u16string_view text) {
  size_t total = 0;
  ForEachEncodable(text, [&](uint32_t cp) { total += Utf8Width(cp); });
  return total;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(Utf8LengthOfUtf16(text));
  ForEachEncodable(text, [&](uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    if (lead < 0xC0) {  // continuation byte without a lead
      out += u'?';
      ++i;
      continue;
    }
    // The lead's count of high one bits gives the form's length (2 to 7;
    // 0xFF is taken as the seven-byte form too).
    size_t len;
    uint32_t cp;
    if (lead < 0xE0) { len = 2; cp = lead & 0x1F; }
    else if (lead < 0xF0) { len = 3; cp = lead & 0x0F; }
    else if (lead < 0xF8) { len = 4; cp = lead & 0x07; }
    else if (lead < 0xFC) { len = 5; cp = 0; }
    else if (lead < 0xFE) { len = 6; cp = 0; }
    else { len = 7; cp = 0; }

    const size_t start = i;
    size_t j = i + 1;
    while (j < start + len && j < n && (static_cast<uint8_t>(bytes[j]) & 0xC0) == 0x80) {
      if (len <= 4) cp = (cp << 6) | (static_cast<uint8_t>(bytes[j]) & 0x3F);
      ++j;
    }
    i = j;
    bool valid = j == start + len;  // false: cut short, resume at the cutting byte
    if (valid) {
      switch (len) {
        case 2: valid = cp >= 0x80; break;
        case 3: valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) && cp < 0xFFFE; break;
        case 4: valid = cp >= 0x10000 && cp <= 0x10FFFF; break;
        default: valid = false;  // five- to seven-byte forms
      }
    }
    if (!valid) {
      out += u'?';
    } else if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
      out += static_cast<wchar_t>(0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) +
                                  (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto cp = static_cast<uint32_t>(w);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else if (cp <= 0x10FFFF) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += u'?';
    }
  }
  return out;
}
