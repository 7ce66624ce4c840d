// Text helpers: the a-z-only compare, locale case mapping and collation, trims
// and quoting.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "runtime/Text.h"

namespace {

// Switches the whole locale for one test and puts the old one back.
class LocaleGuard {
public:
  // The old locale name is copied into a std::string because the pointer setlocale returns may be
  // overwritten by the next setlocale call.
  explicit LocaleGuard(const char* name) : old_(std::setlocale(LC_ALL, nullptr)) {
    // A missing locale only clears ok_, so the test can skip instead of failing.
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  // This runs even when the switch failed; it then just sets the unchanged locale again.
  ~LocaleGuard() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

private:
  std::string old_;
  bool ok_ = false;
};

// Bool arithmetic collapses any value to -1, 0 or 1; for v = -30 it gives 0 - 1 = -1. This lets
// the cases check only the sign of CompareText.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(Text, CompareTextFoldsOnlyAToZ) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},      {"a", "_", -1},        {"_x", "b", 1},
      {"abc", "abd", -1},     {"ab", "abc", -1},     {"", "", 0},
      {"\xC3\xA9", "\xC3\x89", 1},  // bytes above 127 are never folded
      {"[", "a", 1},          // '[' (0x5B) after 'A' (0x41)
  };
  for (const auto& c : cases) {
    // SameText must be true exactly when CompareText returns zero.
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
  }
  // The exact result is the difference of the folded bytes: 'a' folds to 'A' (0x41), so against
  // '_' (0x5F) it is 0x41 - 0x5F = -30.
  EXPECT_EQ(CompareText("a", "_"), 0x41 - 0x5F);

  std::vector<std::string> list = {"b", "_x", "A"};
  // Letters fold to upper case, so '_' (0x5F) sorts after every letter, and "_x" ends up last.
  std::sort(list.begin(), list.end(),
            [](const std::string& x, const std::string& y) { return CompareText(x, y) < 0; });
  EXPECT_EQ(list, (std::vector<std::string>{"A", "b", "_x"}));

  // There is no folding here: 'B' (0x42) is below 'a' (0x61).
  EXPECT_LT(CompareStr("B", "a"), 0);
  // Only a-z and A-Z change; multibyte bytes and '_' pass through untouched.
  EXPECT_EQ(UpperCase("ab\xC3\xA9z_"), "AB\xC3\xA9Z_");
  EXPECT_EQ(LowerCase("AB\xC3\x89Z"), "ab\xC3\x89z");
}

TEST(Text, LocaleCaseAndCollationOnUtf8) {
  LocaleGuard guard("C.UTF-8");
  if (!guard.ok()) GTEST_SKIP() << "C.UTF-8 locale not available";
  // Unlike UpperCase, the locale-aware version maps the two-byte letter as well.
  EXPECT_EQ(AnsiUpperCase("stra\xC3\xA9" "e"), "STRA\xC3\x89" "E");
  EXPECT_EQ(AnsiLowerCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(AnsiCompareText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"), 0);
  EXPECT_TRUE(AnsiSameText("abc", "ABC"));
  // In these cases the locale-aware comparisons return exactly -1, 0 or 1, not just a sign.
  EXPECT_EQ(AnsiCompareStr("abc", "abd"), -1);
  EXPECT_EQ(AnsiCompareStr("abd", "abc"), 1);
  EXPECT_EQ(AnsiCompareStr("abc", "abc"), 0);
  EXPECT_EQ(AnsiCompareText("abc", "ABD"), -1);
}

TEST(Text, LocaleCaseAndCollationOnUtf16) {
  LocaleGuard guard("C.UTF-8");
  if (!guard.ok()) GTEST_SKIP() << "C.UTF-8 locale not available";
  // The accented letters map, while the surrogate pair of the astral character passes through
  // unchanged.
  EXPECT_EQ(WideUpperCase(u"\u00E9t\u00E9 \U0001F600"), u"\u00C9T\u00C9 \U0001F600");
  EXPECT_EQ(WideLowerCase(u"ABC"), u"abc");
  EXPECT_EQ(WideCompareText(u"ABC", u"abd"), -1);
  EXPECT_TRUE(WideSameText(u"\u00E9", u"\u00C9"));
  EXPECT_EQ(WideCompareStr(u"abcX", u"abcY"), -1);
  // A zero unit collates as a blank, not as the end of the text.
  EXPECT_EQ(WideCompareStr(std::u16string(u"a\0b", 3), u"a b"), 0);
  // Index 1 compares blank with blank; at index 2 'c' follows 'b', giving 1.
  EXPECT_EQ(WideCompareStr(std::u16string(u"a\0c", 3), u"a b"), 1);
}

TEST(Text, Trims) {
  // The explicit length of 10 keeps the embedded NUL: tab, space, NUL, "ab c", CR, LF, space.
  const std::string s = std::string("\t \0ab c\r\n ", 10);
  EXPECT_EQ(Trim(s), "ab c");
  EXPECT_EQ(TrimLeft(s), "ab c\r\n ");
  // Only the trailing CR, LF and space go, leaving the first 7 characters, NUL included.
  EXPECT_EQ(TrimRight(s), std::string("\t \0ab c", 7));
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(u"  \u00A0x "), u"\u00A0x");  // only codes 0 to 32 are trimmed
  EXPECT_EQ(TrimRight(u"x \t"), u"x");
  EXPECT_EQ(TrimLeft(u"\n x"), u"x");
}

TEST(Text, Quoting) {
  // The quote inside the text is doubled and the whole text is wrapped in quotes.
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr("a\"b", '"'), "\"a\"\"b\"");

  const struct {
    const char* text;
    const char* result;
    size_t endPos;
  } cases[] = {
      {"'ab''c'", "ab'c", 7},
      {"'a'b", "a", 3},
      {"'abc", "abc", 4},  // no closing quote: everything to the end
      {"''", "", 2},
      {"abc", "", 0},      // not quoted: nothing consumed
      {"", "", 0},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    // Reading starts at pos, and pos moves just past the closing quote. "'ab''c'" turns the
    // doubled quote into one and ends at 7; "'a'b" stops at the first single closing quote, at 3.
    EXPECT_EQ(ExtractQuotedStr(c.text, pos, '\''), c.result) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
  // Index 2 is the opening quote, and pos ends at 5, the end of the text.
  size_t pos = 2;
  EXPECT_EQ(ExtractQuotedStr("x='v'", pos, '\''), "v");
  EXPECT_EQ(pos, 5u);

  EXPECT_EQ(ReplaceAll("a;b;;c", ";", ","), "a,b,,c");
  // The trailing true makes matching ignore case, so both "Ab" and "aB" are replaced.
  EXPECT_EQ(ReplaceAll("xAbyaB", "ab", "-", true), "x-y-");
  // An empty search string replaces nothing.
  EXPECT_EQ(ReplaceAll("abc", "", "-"), "abc");
}

TEST(Text, StartsTextAt) {
  // Position 6 is the 0-based index of 'a', and the match ignores case.
  EXPECT_TRUE(StartsTextAt("hh:nn am/pm", 6, "AM/PM"));
  EXPECT_FALSE(StartsTextAt("hh:nn am/p", 6, "AM/PM"));  // runs past the end
  EXPECT_FALSE(StartsTextAt("ab", 3, "A"));               // position beyond the text
  // An empty prefix matches at a position equal to the length; only a position beyond it, as in 3
  // on "ab", fails.
  EXPECT_TRUE(StartsTextAt("ab", 2, ""));
}
