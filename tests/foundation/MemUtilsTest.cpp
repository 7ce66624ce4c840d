// Memory, trimming, UTF-16 comparison and hex routines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MemUtils.h"
#include "runtime/Exceptions.h"
#include "tests/support/MessageOf.h"

// The source comes first and the destination second. The overlapping copy of "abcd" one byte on
// gives "aabcd", as a forward-safe move would. Zero or negative counts, and a null source with
// count 0, change nothing.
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

// The count stops at the first zero unit, so the trailing 0x43 is never reached. A null pointer
// counts 0.
TEST(MemUtils, WStrLen) {
  EXPECT_EQ(WStrLen(nullptr), 0);
  const char16_t units[] = {0x41, 0x42, 0x00, 0x43, 0x00};
  EXPECT_EQ(WStrLen(units), 2);
  EXPECT_EQ(WStrLen(u""), 0);
}

// Trailing blanks and zero bytes are cut, and a zero is written at the kept length. Trace: "AB \0
// " keeps 2. A zero before a non-blank stays ("a\0b" keeps 3), and a tab is not trimmed ("\t "
// keeps 1).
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
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    std::string buf = c.in + '#';  // one extra byte of room for the zero
    EXPECT_EQ(TrimRightBuf(buf.data(), static_cast<int32_t>(c.in.size())), c.kept);
    EXPECT_EQ(buf[c.kept], '\0');
    EXPECT_EQ(buf.substr(0, c.kept), c.in.substr(0, c.kept));
  }
}

// The trailing blank and zero units go and a zero is written at index 2. The no-break space counts
// as text, not as a blank.
TEST(MemUtils, TrimRightWideBuf) {
  char16_t buf[] = {u'a', 0x00A0, u' ', 0, u' ', u'#'};
  EXPECT_EQ(TrimRightWideBuf(buf, 5), 2);  // the no-break space stays
  EXPECT_EQ(buf[2], 0);
  char16_t blanks[] = {u' ', u' ', u'#'};
  EXPECT_EQ(TrimRightWideBuf(blanks, 2), 0);
  EXPECT_EQ(blanks[0], 0);
}

// A count of -1 reads up to the zero terminator. A count of 3 over "ab cd" takes "ab " and trims
// it to "ab". Each call replaces the old contents of s or ws.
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
  // The result is exactly -1, 0 or 1. A count of 3 compares only "abc", and a count of 0 always
  // gives equal.
  EXPECT_EQ(CompareWideBuf(u"abcX", u"abcY", 4), -1);
  EXPECT_EQ(CompareWideBuf(u"abcY", u"abcX", 4), 1);
  EXPECT_EQ(CompareWideBuf(u"abc", u"xyz", 0), 0);
  EXPECT_EQ(CompareWideBufText(u"ABC", u"abd", 3), -1);
  EXPECT_EQ(CompareWideBufText(u"ABC", u"abc", 3), 0);
  // Each side is cut at its first zero unit.
  const char16_t cut[] = {u'a', u'b', 0, u'z'};
  EXPECT_EQ(CompareWideBuf(cut, u"ab", 4), 0);

  // For the string forms only the sign of the result is checked.
  EXPECT_LT(CompareWideStr(u"abc", u"abd"), 0);
  EXPECT_GT(CompareWideStr(u"b", u"abc"), 0);
  EXPECT_EQ(CompareWideStr(u"same", u"same"), 0);
  EXPECT_EQ(CompareWideStrText(u"Same", u"sAME"), 0);
  EXPECT_NE(CompareWideStr(u"Same", u"sAME"), 0);
  // A zero unit inside a text counts as a blank.
  EXPECT_EQ(CompareWideStr(std::u16string(u"a\0b", 3), u"a b"), 0);
}

// The seventh byte is the initializer's zero, so STREQ reads exactly the six upper-case digits
// written.
TEST(MemUtils, BinToHexA) {
  const uint8_t bin[] = {0x00, 0xAB, 0xFF};
  char hex[7] = "######";
  BinToHexA(bin, hex, 3);
  EXPECT_STREQ(hex, "00ABFF");
}

// Each case checks the bytes written and that the byte just past them is still 0xEE. A space stops
// the reading ("4a 5" writes one byte), and a lone digit yields no byte.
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

  // A zero-terminated text held in a block of exactly its size: the reading
  // stops at the terminator, whatever Count asks for.
  for (const std::string text : {"", "4a", "4a0"}) {
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    uint8_t out[4] = {};
    EXPECT_EQ(HexToBinA(exact.get(), out, 4), static_cast<int32_t>(text.size() / 2)) << text;
  }
}

// The day count the test maps to 0.0 is the base. A day earlier at noon gives -1.5, not -0.5, so
// the fraction is added away from zero on negative days; 21600000 ms is a quarter day (2.25). A
// date of 0 or below, or a negative time, raises EConvertError naming "date.time".
TEST(MemUtils, TimeStampToDateTime) {
  struct Case {
    int32_t time, date;
    double result;
  } cases[] = {
      {43200000, 693594, 0.5},
      {43200000, 693593, -1.5},
      {0, 693594, 0.0},
      {21600000, 693596, 2.25},
      {0, 1, -693593.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(TTimeStamp{c.time, c.date}), c.result) << c.date;

  struct Bad {
    int32_t time, date;
    const char* text;
  } bad[] = {
      {0, 0, "'0.0' is not a valid timestamp"},
      {-1, 693594, "'693594.-1' is not a valid timestamp"},
      {5, -3, "'-3.5' is not a valid timestamp"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(MessageOf<EConvertError>([&] { TimeStampToDateTime(TTimeStamp{b.time, b.date}); }),
              b.text);
  }
}

// A failing component leaves t at 7. The last millisecond of a day stays just below 1.0.
TEST(MemUtils, TryEncodeTime) {
  TDateTime t = 7;
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_EQ(t, 7);
  EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, t));
  EXPECT_LT(t, 1.0);
  EXPECT_DOUBLE_EQ(t, 86399999.0 / 86400000.0);
  EXPECT_TRUE(TryEncodeTime(12, 0, 0, 0, t));
  EXPECT_EQ(t, 0.5);
}

// 1899-12-30 is 0, and 18:00 a day earlier is -1.75, the same sign rule as timestamps. The bad
// rows include 1900-02-29, which must fail because 1900 has no leap day, as well as years 0 and
// 10000 and hour 24.
TEST(MemUtils, EncodeDateTime) {
  struct Case {
    uint16_t y, m, d, h, n, s, ms;
    double result;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1899, 12, 29, 18, 0, 0, 0, -1.75},
      {2024, 2, 29, 12, 0, 0, 0, 45351.5},
      {2000, 1, 1, 6, 0, 0, 0, 36526.25},
      {1, 1, 1, 0, 0, 0, 0, -693593.0},
      {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
      {1900, 3, 1, 0, 0, 0, 0, 61.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), c.result) << c.y;

  struct Bad {
    uint16_t y, m, d, h;
  } bad[] = {{2000, 2, 30, 0}, {1900, 2, 29, 0}, {0, 1, 1, 0}, {10000, 1, 1, 0},
             {2000, 13, 1, 0}, {2000, 1, 0, 0},  {2000, 1, 1, 24}};
  for (const Bad& b : bad) {
    EXPECT_EQ(MessageOf<EConvertError>([&] { EncodeDateTime(b.y, b.m, b.d, b.h, 0, 0, 0); }),
              "Invalid argument to date encode")
        << b.y << "-" << b.m << "-" << b.d;
  }
}
