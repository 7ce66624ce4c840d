// Text helpers: compares, case mapping, collation, trims and quoting.
#include "runtime/Text.h"

#include <cwchar>
#include <cwctype>

#include "runtime/Unicode.h"

namespace {

// Upper-cases only a-z by subtracting 32, so 'b' (0x62) becomes 'B' (0x42); bytes 128-255 pass
// through unchanged because the argument is unsigned char.
unsigned char FoldAZ(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Turns any int into -1, 0 or 1 (for example -7 gives -1), so CompareStr and Collate answer only
// these three values.
int Sign(int v) { return (v > 0) - (v < 0); }

// Breaks ties on an equal prefix by length: "ab" against "abc" gives -1.
int LengthOrder(size_t a, size_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Works on its own copy of w. Each wide character maps to exactly one character under the current
// locale.
std::wstring MapWide(std::wstring w, bool upper) {
  for (wchar_t& c : w) c = static_cast<wchar_t>(upper ? std::towupper(c) : std::towlower(c));
  return w;
}

// Locale collation of two code-point texts. wcscoll stops at a zero, so a zero
// inside a text collates as a blank.
int Collate(std::wstring a, std::wstring b) {
  for (wchar_t& c : a)
    if (c == 0) c = L' ';
  for (wchar_t& c : b)
    if (c == 0) c = L' ';
  return Sign(std::wcscoll(a.c_str(), b.c_str()));
}

// Both directions go through UTF-16.
std::wstring Utf8ToWide(std::string_view s) { return Utf16ToWide(Utf8ToUtf16(s)); }
std::string WideToUtf8(const std::wstring& w) { return Utf16ToUtf8(WideToUtf16(w)); }

template <typename Char>
std::basic_string_view<Char> TrimImpl(std::basic_string_view<Char> s, bool left, bool right) {
  // b and e close in from the two ends. The right loop stops at b, so all-blank input such as "  "
  // gives an empty view. A plain char of 128-255 is negative and casts to a large unsigned value,
  // so it is never trimmed.
  size_t b = 0;
  size_t e = s.size();
  if (left)
    while (b < e && static_cast<unsigned>(s[b]) <= 32) ++b;
  if (right)
    while (e > b && static_cast<unsigned>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

int CompareStr(std::string_view a, std::string_view b) {
  // string_view::compare may return any magnitude; Sign reduces it to -1, 0 or 1.
  int c = a.compare(b);
  return Sign(c);
}

int CompareText(std::string_view a, std::string_view b) {
  // Only the common prefix is scanned; lengths decide after it.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    ca = FoldAZ(ca);
    cb = FoldAZ(cb);
    // Answers the folded difference, not -1 or 1. For example, "a" against "c" gives 'A' (65) -
    // 'C' (67) = -2.
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
  }
  return LengthOrder(a.size(), b.size());
}

bool SameText(std::string_view a, std::string_view b) {
  // Folding a-z never changes length, so texts of different sizes cannot match; the size test
  // skips the scan.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  // On a signed char, bytes 128-255 are negative and never fall in range, so they stay as they
  // are.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string AnsiUpperCase(std::string_view utf8) { return WideToUtf8(MapWide(Utf8ToWide(utf8), true)); }
std::string AnsiLowerCase(std::string_view utf8) { return WideToUtf8(MapWide(Utf8ToWide(utf8), false)); }

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate(Utf8ToWide(a), Utf8ToWide(b));
}

// Both sides are upper-cased first, so texts differing only in case collate as equal.
int AnsiCompareText(std::string_view a, std::string_view b) {
  return Collate(MapWide(Utf8ToWide(a), true), MapWide(Utf8ToWide(b), true));
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

std::u16string WideUpperCase(std::u16string_view s) {
  return WideToUtf16(MapWide(Utf16ToWide(s), true));
}

std::u16string WideLowerCase(std::u16string_view s) {
  return WideToUtf16(MapWide(Utf16ToWide(s), false));
}

int WideCompareStr(std::u16string_view a, std::u16string_view b) {
  return Collate(Utf16ToWide(a), Utf16ToWide(b));
}

int WideCompareText(std::u16string_view a, std::u16string_view b) {
  return Collate(MapWide(Utf16ToWide(a), true), MapWide(Utf16ToWide(b), true));
}

bool WideSameText(std::u16string_view a, std::u16string_view b) { return WideCompareText(a, b) == 0; }

std::string Trim(std::string_view s) { return std::string(TrimImpl(s, true, true)); }
std::string_view TrimmedView(std::string_view s) { return TrimImpl(s, true, true); }
std::string TrimLeft(std::string_view s) { return std::string(TrimImpl(s, true, false)); }
std::string TrimRight(std::string_view s) { return std::string(TrimImpl(s, false, true)); }
std::u16string Trim(std::u16string_view s) { return std::u16string(TrimImpl(s, true, true)); }
std::u16string TrimLeft(std::u16string_view s) { return std::u16string(TrimImpl(s, true, false)); }
std::u16string TrimRight(std::u16string_view s) { return std::u16string(TrimImpl(s, false, true)); }

bool IsControlChar(char Ch) noexcept {
  const auto byte = static_cast<unsigned char>(Ch);
  return byte < 0x20 || byte == 0x7F;
}

std::string EscapedControls(std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (const char ch : s) {
    if (!IsControlChar(ch)) {
      shown += ch;
      continue;
    }
    const auto byte = static_cast<unsigned char>(ch);
    shown += "\\x";
    // High nibble first, then low: byte 0x1B becomes "\x1b".
    shown += digits[byte >> 4];
    shown += digits[byte & 15];
  }
  return shown;
}

std::string QuotedStr(std::string_view s, char quote) {
  std::string r;
  // The reserve covers the two outer quotes; each doubled quote grows the result beyond it.
  r.reserve(s.size() + 2);
  r += quote;
  for (char c : s) {
    r += c;
    // With quote ', the text it's becomes 'it''s'.
    if (c == quote) r += quote;
  }
  r += quote;
  return r;
}

std::string ExtractQuotedStr(std::string_view text, size_t& pos, char quote) {
  std::string r;
  if (pos >= text.size() || text[pos] != quote) return r;
  size_t i = pos + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      // A doubled quote reads as one: from text 'a''b' at pos 0 the result is a'b and pos becomes
      // 7.
      if (i + 1 < text.size() && text[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      ++i;  // past the closing quote
      break;
    }
    r += text[i++];
  }
  // Without a closing quote, i has run to the end, so pos becomes text.size().
  pos = i;
  return r;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                       bool ignoreCase) {
  // An empty from would match at every position, so s comes back unchanged.
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Matches do not overlap and are scanned left to right: s "aaa", from "aa", to "b" gives "ba".
    bool match = i + from.size() <= s.size() &&
                 (ignoreCase ? SameText(s.substr(i, from.size()), from)
                             : s.compare(i, from.size(), from) == 0);
    if (match) {
      r += to;
      i += from.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

bool StartsTextAt(std::string_view s, size_t pos, std::string_view word) {
  // The test is written as a subtraction so pos + word.size() cannot overflow. pos equal to
  // s.size() passes only for an empty word.
  if (pos > s.size() || s.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (UpperAscii(s[pos + i]) != UpperAscii(word[i])) return false;
  return true;
}
