// The codes of the server's character sets: a text is cut only where a code
// ends, at every place, in every set of codes of more than one byte.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/CharsetCodes.h"

namespace {

const uint8_t* Bytes(const std::string& Text) {
  return reinterpret_cast<const uint8_t*>(Text.data());
}

// A text of a set, given as its codes.
struct CodesCase {
  const char* Charset;
  std::vector<std::string> Codes;
};

const CodesCase kCodesCases[] = {
    // é, €, a character beyond U+FFFF.
    {"UTF8", {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "b"}},
    {"unicode_fss", {"\xE2\x82\xAC", "a", "\xC3\xA9", "\xE2\x82\xAC"}},
    // ソ and 表 end in 0x5C; ｱ is one byte, and a 0x5C after it another.
    {"SJIS_0208", {"\x83\x5C", "a", "\x95\x5C", "\xB1", "\x5C", "\x83\x5C"}},
    {"CP943C", {"\x83\x5C", "\xFA\x40", "a", "\x83\x5C"}},
    {"BIG_5", {"\xA5\x5C", "a", "\xB3\x5C", "\xA5\x5C"}},
    // GBK's euro sign (0x80) is one byte.
    {"GBK", {"\x81\x40", "a", "\x81\x5E", "\x80", "\x81\x40"}},
    // Codes of one, two and four bytes.
    {"GB18030", {"\x81\x30\x81\x30", "a", "\xB0\xA1", "\x90\x30\x81\x30", "\x81\x5B"}},
    {"KSC_5601", {"\xB0\xA1", "a", "\x81\x41", "\xB0\xA1"}},
    // A half-width katakana (0x8E and a byte) among the others.
    {"EUCJ_0208", {"\xA4\xA2", "\x8E\xB1", "a", "\xA4\xA2"}},
    {"GB_2312", {"\xB0\xA1", "a", "\xB0\xA1", "\xB0\xA1"}},
};

TEST(CharsetCodes, ATextIsCutOnlyWhereACodeEnds) {
  for (const CodesCase& c : kCodesCases) {
    SCOPED_TRACE(c.Charset);
    const TCharsetCodes codes = TCharsetCodes::Of(c.Charset);
    EXPECT_TRUE(codes.MultiByte());
    std::string text;
    std::set<size_t> ends;
    for (const std::string& code : c.Codes) {
      EXPECT_EQ(codes.CodeSize(Bytes(code), code.size()), code.size()) << code;
      // What follows a code does not change where it ends.
      const std::string followed = code + c.Codes.front();
      EXPECT_EQ(codes.CodeSize(Bytes(followed), followed.size()), code.size()) << code;
      text += code;
      ends.insert(text.size());
    }
    for (size_t most = 1; most <= text.size() + 1; ++most) {
      SCOPED_TRACE(most);
      size_t want = most;
      if (text.size() <= most) {
        want = text.size();
      } else {
        const auto after = ends.upper_bound(most);
        if (after != ends.begin()) want = *std::prev(after);
      }
      EXPECT_EQ(codes.WholeCodes(Bytes(text), text.size(), most), want);
    }
  }
}

// The cut found from the limit (UTF-8 looks back at most three bytes; the
// sets of lead bytes walk from a byte that is a code of its own, or from the
// start) is where a walk of the codes from the start ends, for any bytes:
// codes of every length, runs of ASCII, bytes that are no code, and lead
// bytes where a second byte is expected.
TEST(CharsetCodes, TheCutIsWhereAWalkFromTheStartEnds) {
  std::mt19937 random(20261215);
  for (const CodesCase& c : kCodesCases) {
    SCOPED_TRACE(c.Charset);
    const TCharsetCodes codes = TCharsetCodes::Of(c.Charset);
    for (int round = 0; round < 200; ++round) {
      std::string text;
      while (text.size() < 300) {
        switch (random() % 5) {
          case 0: text += c.Codes[random() % c.Codes.size()]; break;
          case 1: text += std::string(random() % 20, 'x'); break;
          case 2: text += char(random() % 256); break;
          case 3: text += char(0x80 + random() % 128); break;
          default: text += c.Codes[random() % c.Codes.size()].substr(0, 1); break;
        }
      }
      std::vector<size_t> ends;  // where the walk from the start puts each code's end
      for (size_t at = 0; at < text.size();) {
        at += codes.CodeSize(Bytes(text) + at, text.size() - at);
        ends.push_back(at);
      }
      for (size_t most = 1; most < text.size(); ++most) {
        size_t want = 0;
        for (size_t end : ends)
          if (end <= most) want = end;
        if (want == 0) want = most;
        ASSERT_EQ(codes.WholeCodes(Bytes(text), text.size(), most), want)
            << "round " << round << ", most " << most;
      }
    }
  }
}

TEST(CharsetCodes, ASetOfOneByteACharacterIsCutAnywhere) {
  for (const char* charset : {"WIN1252", "NONE", "OCTETS", "ISO8859_1", "", "NO_SUCH_SET"}) {
    SCOPED_TRACE(charset);
    const TCharsetCodes codes = TCharsetCodes::Of(charset);
    EXPECT_FALSE(codes.MultiByte());
    const std::string text = "\xC3\xA9\x83\x5C";
    EXPECT_EQ(codes.CodeSize(Bytes(text), text.size()), 1u);
    EXPECT_EQ(codes.WholeCodes(Bytes(text), text.size(), 1), 1u);
    EXPECT_EQ(codes.WholeCodes(Bytes(text), text.size(), 3), 3u);
  }
}

// Bytes that are no code count one each, so a walk always goes on; a text
// that ends inside a code ends there.
TEST(CharsetCodes, BytesThatAreNoCodeCountOneEach) {
  struct Case {
    const char* Charset;
    std::string Bytes;
    size_t Size;
  } cases[] = {
      {"UTF8", "\xE2\x82", 2},          // cut short by the end
      {"UTF8", "\xE2\x41\x41", 1},      // cut short by a byte that continues none
      {"UTF8", "\xE2\x82\x41", 2},
      {"UTF8", "\x82\x82", 1},          // a stray continuation byte
      {"UTF8", "\xF8\x80\x80\x80", 1},  // no lead byte of UTF-8
      {"SJIS_0208", "\x83", 1},         // a lead byte last
      {"SJIS_0208", "\x83\x30", 1},     // before a byte no code takes second
      {"GB18030", "\x81\x30\x81", 1},   // four bytes begun, three there
      {"GB18030", "\x81\x30\x41\x30", 1},
      {"GB18030", "\x81\x30\x81\x41", 1},
      {"EUCJ_0208", "\xA4\x21", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Charset) + " " + c.Bytes);
    EXPECT_EQ(TCharsetCodes::Of(c.Charset).CodeSize(Bytes(c.Bytes), c.Bytes.size()), c.Size);
  }
  // A code longer than the room is cut at the room: the walk goes on.
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(TCharsetCodes::Utf8().WholeCodes(Bytes(euro), euro.size(), 2), 2u);
}

}  // namespace
