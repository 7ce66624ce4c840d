// UTF-8 <-> UTF-16 codec and code-point helpers.
#include "runtime/Unicode.h"

#include <cstdint>

#include "runtime/Exceptions.h"

namespace {

// Surrogate halves: a high unit (D800-DBFF) comes first and a low unit (DC00-DFFF) second, and
// each carries ten bits of a code point above U+FFFF.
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
        // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        put(0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
        ++i;
      }
      // A high surrogate with no low one after it is dropped; i moves on by one only, so the next
      // unit is read again on its own.
      continue;
    }
    if (IsLowSurrogate(u)) continue;
    put(static_cast<uint32_t>(u));
  }
}

// Same thresholds as AppendUtf8, which Utf16ToUtf8 relies on when it reserves Utf8LengthOfUtf16
// bytes; ForEachEncodable never yields more than U+10FFFF, so 4 is the largest width.
size_t Utf8Width(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

// One character of the strict decoder at s[i] (i < n, s[i] not zero):
// returns its code point and moves i past it, or raises.
uint32_t DecodeStrictUtf8(const uint8_t* s, size_t n, size_t& i) {
  // Both callers loop only while i < n, so the lead byte is always readable; an ASCII byte is its
  // own code point.
  const uint8_t lead = s[i++];
  if (lead < 0x80) return lead;
  IB_ASSERT_MSG(lead >= 0xC0 && lead < 0xF8,
                "Utf8ToWs: Malformed trail byte or out of range char", "Unicode");
  IB_ASSERT_MSG(i < n, "Utf8ToWs: Incomplete multibyte char", "Unicode");
  // C0-DF leads take two bytes, E0-EF three, F0-F7 four; 0x7F >> len keeps the lead's payload bits
  // (0x1F, 0x0F or 0x07). E2 82 AC gives 0x02, then 0x82, then 0x20AC.
  const size_t len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t cp = lead & (0x7F >> len);
  // Inner bytes of three- and four-byte sequences, then the last byte.
  for (size_t k = 2; k < len; ++k) {
    IB_ASSERT_MSG((s[i] & 0xC0) == 0x80, "Utf8ToWs: Malformed trail byte or out of range char",
                  "Unicode");
    cp = (cp << 6) | (s[i++] & 0x3F);
    // Checked before the next read, so a sequence cut short by the end raises instead of reading
    // past n.
    IB_ASSERT_MSG(i < n, "Utf8ToWs: Incomplete multibyte char", "Unicode");
  }
  IB_ASSERT_MSG((s[i] & 0xC0) == 0x80, "Utf8ToWs: Malformed trail byte", "Unicode");
  cp = (cp << 6) | (s[i++] & 0x3F);
  // F4 90 80 80 passes every byte check, decodes to 0x110000 and raises here.
  IB_ASSERT_MSG(cp <= 0x10FFFF, "Utf8ToWs: Malformed trail byte or out of range char",
                "Unicode");
  return cp;
}

}  // namespace

// U+1F600 minus 0x10000 leaves 0xF600; its top ten bits 0x3D give D83D and its low ten bits 0x200
// give DE00. Every caller here passes at most U+10FFFF, which keeps the high unit within
// D800-DBFF.
size_t EncodeUtf16(uint32_t codePoint, char16_t (&units)[2]) {
  if (codePoint < 0x10000) {
    units[0] = static_cast<char16_t>(codePoint);
    return 1;
  }
  codePoint -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  return 2;
}

// Uses the same ForEachEncodable rules as Utf16ToUtf8, so skipped surrogates count zero and the
// totals match byte for byte.
size_t Utf8LengthOfUtf16(std::u16string_view text) {
  size_t total = 0;
  ForEachEncodable(text, [&](uint32_t cp) { total += Utf8Width(cp); });
  return total;
}

void AppendUtf8(uint32_t codePoint, std::string& out) {
  const uint32_t cp = codePoint;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E0|2, 80|0x02, 80|0x2C, that is E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t Utf8SequenceLength(std::string_view text, uint32_t& codePoint) {
  if (text.empty()) return 0;
  const auto byte = [&text](size_t At) { return static_cast<unsigned char>(text[At]); };
  const unsigned char lead = byte(0);
  // Set before any check, so after a failed read of non-empty text codePoint still holds the lead
  // byte.
  codePoint = lead;
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED
    // and values past U+10FFFF after F4; E0 9F fails the 0xA0 floor.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  return length;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(Utf8LengthOfUtf16(text));
  ForEachEncodable(text, [&](uint32_t cp) { AppendUtf8(cp, out); });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Each output unit consumes at least one input byte (a pair consumes four), so bytes.size()
  // units always suffice.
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
        // Minimum values reject overlong forms: C0 80 gives 0, below 0x80, and ED A0 80 gives the
        // surrogate D800; both become '?'. E2 41 is cut short and yields '?' then 'A'.
        case 2: valid = cp >= 0x80; break;
        case 3: valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) && cp < 0xFFFE; break;
        case 4: valid = cp >= 0x10000 && cp <= 0x10FFFF; break;
        default: valid = false;  // five- to seven-byte forms
      }
    }
    if (!valid) {
      out += u'?';
    } else {
      char16_t units[2];
      out.append(units, EncodeUtf16(cp, units));
    }
  }
  return out;
}

// Unlike Utf16ToUtf8, lone surrogates are kept, and WideToUtf16 gives them back as single units.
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
    // The cast to uint32_t turns a negative wchar_t into a value above U+10FFFF, so one range test
    // covers both.
    const auto cp = static_cast<uint32_t>(w);
    if (cp <= 0x10FFFF) {
      char16_t units[2];
      out.append(units, EncodeUtf16(cp, units));
    } else {
      out += u'?';
    }
  }
  return out;
}

size_t Utf8ToWs(const char* source, size_t sourceLength, void* dest, size_t destSize,
                bool terminate) {
  IB_ASSERT_MSG(source != nullptr, "Utf8ToWs: Source is nil", "Unicode");
  IB_ASSERT_MSG(dest != nullptr, "Utf8ToWs: Destination is nil", "Unicode");
  const auto* s = reinterpret_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(dest);
  // Writes each unit low byte first whatever the host byte order, and needs no alignment of dest.
  auto put = [out](size_t at, char16_t unit) {
    out[at] = static_cast<uint8_t>(unit & 0xFF);
    out[at + 1] = static_cast<uint8_t>(unit >> 8);
  };
  size_t written = 0;
  size_t lastStart = 0;  // where the last character written begins
  size_t i = 0;
  while (i < sourceLength && s[i] != 0) {
    char16_t units[2];
    const size_t count = EncodeUtf16(DecodeStrictUtf8(s, sourceLength, i), units);
    // Decoding comes before the room test, so the character that does not fit was still validated;
    // bytes after it are neither read nor checked.
    if (written + 2 * count > destSize) break;  // a pair is never split
    lastStart = written;
    for (size_t k = 0; k < count; ++k, written += 2) put(written, units[k]);
  }
  if (terminate && destSize >= 2) {
    // With no room for the zero, it overwrites the last character's first unit: destSize 6 and
    // "abc" leave written 6 and lastStart 4, giving "ab" then a zero, and 6 is returned.
    if (written + 2 > destSize) written = lastStart;
    put(written, 0);
    written += 2;
  }
  return written;
}

size_t CheckUtf8ToWs(const char* source, size_t sourceLength) {
  IB_ASSERT_MSG(source != nullptr, "Utf8ToWs: Source is nil", "Unicode");
  const auto* s = reinterpret_cast<const uint8_t*>(source);
  size_t i = 0;
  while (i < sourceLength && s[i] != 0) DecodeStrictUtf8(s, sourceLength, i);
  // i stops at the zero byte or at sourceLength, because the decoder checks i < n before each
  // read.
  return i;
}
