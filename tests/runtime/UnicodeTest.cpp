// The UTF-8 <-> UTF-16 codec: valid text both ways and the repair of bad input.
#include <gtest/gtest.h>

#include <string>

#include "runtime/Unicode.h"
#include "tests/runtime/ByteText.h"

namespace {

// The name labels the failure message of its case.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string units;
};

}  // namespace

TEST(Unicode, DecodesUtf8) {
  // Valid sequences up to U+10FFFF decode, and a zero byte is kept as a unit. Overlong forms,
  // encoded surrogates, U+FFFE, U+FFFF, values above U+10FFFF and five- to seven-byte forms each
  // become a single '?'.
  const DecodeCase cases[] = {
      {"empty", "", u""},
      {"ascii", "AZ~", u"AZ~"},
      {"nul kept", Bytes({0x41, 0x00, 0x42}), std::u16string(u"A\0B", 3)},
      {"two bytes", Bytes({0xC3, 0xA9}), u"\u00E9"},
      {"three bytes", Bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
      {"four bytes", Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {"highest", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF"},
      {"U+FFFD passes", Bytes({0xEF, 0xBF, 0xBD}), u"\uFFFD"},
      // Malformed input: one '?' per bad sequence, then decoding goes on.
      {"bad lead byte", Bytes({0x41, 0xFF, 0x42}), u"A?B"},
      {"stray continuations", Bytes({0x80, 0xBF, 0x41}), u"??A"},
      {"cut by ascii", Bytes({0xE2, 0x82, 0x41}), u"?A"},
      {"cut by new lead", Bytes({0xC3, 0xC3, 0xA9}), u"?\u00E9"},
      {"cut by end", Bytes({0x41, 0xF0, 0x9F, 0x98}), u"A?"},
      {"overlong two", Bytes({0xC0, 0xAF, 0x41}), u"?A"},
      {"overlong three", Bytes({0xE0, 0x80, 0xAF}), u"?"},
      {"overlong four", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"?"},
      {"surrogate value", Bytes({0xED, 0xA0, 0x80, 0x41}), u"?A"},
      {"FFFE", Bytes({0xEF, 0xBF, 0xBE}), u"?"},
      {"FFFF", Bytes({0xEF, 0xBF, 0xBF}), u"?"},
      {"above 10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), u"?"},
      {"five-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), u"?A"},
      {"six-byte form", Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), u"?"},
      {"seven-byte form cut", Bytes({0xFE, 0x80, 0x41}), u"?A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.name;
}

TEST(Unicode, EncodesUtf16) {
  const struct {
    const char* name;
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {"empty", u"", ""},
      {"ascii", u"abc", "abc"},
      {"e acute", u"\u00E9", Bytes({0xC3, 0xA9})},
      {"boundary 7FF", u"\u07FF", Bytes({0xDF, 0xBF})},
      {"boundary 800", u"\u0800", Bytes({0xE0, 0xA0, 0x80})},
      {"FFFF unit", u"\uFFFF", Bytes({0xEF, 0xBF, 0xBF})},
      {"pair", u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"lone high", std::u16string(1, char16_t(0xD800)), ""},
      {"lone low", std::u16string{u'a', char16_t(0xDC00), u'b'}, "ab"},
      {"high then ascii", std::u16string{char16_t(0xD83D), u'x'}, "x"},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes) << c.name;
    // The length function must agree with the encoder in every case, with a dropped surrogate
    // counting zero bytes.
    EXPECT_EQ(Utf8LengthOfUtf16(c.units), c.bytes.size()) << c.name;
  }
}

TEST(Unicode, RoundTripsEveryScalarValue) {
  std::u16string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates, U+FFFE and U+FFFF are left out because the decoder turns them into '?', so they
    // could not round-trip.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) continue;
    if (cp < 0x10000) {
      all += static_cast<char16_t>(cp);
    } else {
      // For cp = 0x1F600: 0x1F600 - 0x10000 = 0xF600; shifting right by 10 gives 0x3D, so the high
      // unit is 0xD83D, and 0xF600 & 0x3FF = 0x200, so the low unit is 0xDE00.
      all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  // The whole range travels in one string, so a single comparison checks every value.
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

TEST(Unicode, CodePoints) {
  // 0xD83D, 0xDE00 is the pair for U+1F600, followed by a lone low surrogate.
  std::u16string text{u'a', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDC00), u'z'};
  std::wstring wide = Utf16ToWide(text);
  // The pair joins into one wide character, while the lone low surrogate stays as it is instead of
  // being dropped as Utf16ToUtf8 drops it.
  EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0x1F600), wchar_t(0xDC00), L'z'}));
  EXPECT_EQ(WideToUtf16(wide), text);
  // A value above U+10FFFF has no UTF-16 form and becomes '?'.
  EXPECT_EQ(WideToUtf16(std::wstring{wchar_t(0x110000)}), u"?");
}
