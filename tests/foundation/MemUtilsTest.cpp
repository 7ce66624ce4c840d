// Memory, trimming, UTF-16 comparison and hex routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/MemUtils.h"

TEST(MemUtils, CopyAndFill) {
  char buf[6] = "abcde";
  CopyBuffer(buf, buf + 1, 4);  // overlapping
  EXPECT_STREQ(buf, "aabcd");
  CopyBuffer(nullptr, nullptr, 0);
  CopyBuffer(buf, buf + 1, -3);
  CopyBufferSafe(nullptr, buf, 0);
  EXPECT_STREQ(buf, "aabcd");
  CopyBufferSafe("xy", buf, 2);
  EXPECT_STREQ(buf, "xybcd");
  FillBuffer(buf + 1, 3, '-');
  FillBuffer(buf, 0, '!');
  FillBuffer(buf, -1, '!');
  EXPECT_STREQ(buf, "x---d");
}

TEST(MemUtils, WStrLen) {
  EXPECT_EQ(WStrLen(nullptr), 0);
  const char16_t units[] = {0x41, 0x42, 0x00, 0x43, 0x00};
  EXPECT_EQ(WStrLen(units), 2);
  EXPECT_EQ(WStrLen(u""), 0);
}

TEST(MemUtils, TrimRightBuf) {
  struct Case {
    std::string in;
    int32_t kept;
  } cases[] = {
      {std::string("AB \0 ", 5), 2},
      {"     ", 0},
      {"abc", 3},
      {std::string("a\0b", 3), 3},
      {"", 0},
      {std::string("\t ", 2), 1},
  };
  for (const Case& c : cases) {
    std::string buf = c.in + '#';  // one extra byte of room for the zero
    EXPECT_EQ(TrimRightBuf(buf.data(), static_cast<int32_t>(c.in.size())), c.kept);
    EXPECT_EQ(buf[c.kept], '\0');
    EXPECT_EQ(buf.substr(0, c.kept), c.in.substr(0, c.kept));
  }
}

TEST(MemUtils, TrimRightWideBuf) {
  char16_t buf[] = {u'a', 0x00A0, u' ', 0, u' ', u'#'};
  EXPECT_EQ(TrimRightWideBuf(buf, 5), 2);  // the no-break space stays
  EXPECT_EQ(buf[2], 0);
  char16_t blanks[] = {u' ', u' ', u'#'};
  EXPECT_EQ(TrimRightWideBuf(blanks, 2), 0);
  EXPECT_EQ(blanks[0], 0);
}

TEST(MemUtils, TrimRightToStr) {
  std::string s = "old";
  TrimRightBufToStr(s, "xy  ", -1);
  EXPECT_EQ(s, "xy");
  const char withZero[] = {'x', 'y', ' ', ' ', 0};
  TrimRightBufToStr(s, withZero, -1);
  EXPECT_EQ(s, "xy");
  TrimRightBufToStr(s, "    ", -1);
  EXPECT_EQ(s, "");
  TrimRightBufToStr(s, "ab cd", 3);
  EXPECT_EQ(s, "ab");

  std::u16string ws = u"old";
  TrimRightWideBufToStr(ws, u"xy \u00A0 ", -1);
  EXPECT_EQ(ws, u"xy \u00A0");
  TrimRightWideBufToStr(ws, u"  ", -1);
  EXPECT_EQ(ws, u"");
  TrimRightWideBufToStr(ws, u"ab cd", 2);
  EXPECT_EQ(ws, u"ab");
}

TEST(MemUtils, CompareWide) {
  // ASCII data: the collation of any locale orders it the same.
  EXPECT_EQ(CompareWideBuf(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(CompareWideBuf(u"abcX", u"abcY", 4), -1);
  EXPECT_EQ(CompareWideBuf(u"abcY", u"abcX", 4), 1);
  EXPECT_EQ(CompareWideBuf(u"abc", u"xyz", 0), 0);
  EXPECT_EQ(CompareWideBufText(u"ABC", u"abd", 3), -1);
  EXPECT_EQ(CompareWideBufText(u"ABC", u"abc", 3), 0);
  // Each side is cut at its first zero unit.
  const char16_t cut[] = {u'a', u'b', 0, u'z'};
  EXPECT_EQ(CompareWideBuf(cut, u"ab", 4), 0);

  EXPECT_LT(CompareWideStr(u"abc", u"abd"), 0);
  EXPECT_GT(CompareWideStr(u"b", u"abc"), 0);
  EXPECT_EQ(CompareWideStr(u"same", u"same"), 0);
  EXPECT_EQ(CompareWideStrText(u"Same", u"sAME"), 0);
  EXPECT_NE(CompareWideStr(u"Same", u"sAME"), 0);
  // A zero unit inside a text counts as a blank.
  EXPECT_EQ(CompareWideStr(std::u16string(u"a\0b", 3), u"a b"), 0);
}

TEST(MemUtils, BinToHexA) {
  const uint8_t bin[] = {0x00, 0xAB, 0xFF};
  char hex[7] = "######";
  BinToHexA(bin, hex, 3);
  EXPECT_STREQ(hex, "00ABFF");
}

TEST(MemUtils, HexToBinA) {
  struct Case {
    const char* hex;
    int32_t count;
    int32_t written;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"00abFF", 3, 3, {0x00, 0xAB, 0xFF}},
      {"00abFF", 2, 2, {0x00, 0xAB}},
      {"zz", 1, 0, {}},
      {"4a5G", 2, 2, {0x4A, 0x50}},  // 'G' lies inside '0'..'f' and reads as 0
      {"4a 5", 2, 1, {0x4A}},
      {"4", 1, 0, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(HexToBinA(c.hex, out, c.count), c.written) << c.hex;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.hex;
    EXPECT_EQ(out[c.written], 0xEE) << c.hex;
  }
}
