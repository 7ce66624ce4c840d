// The InterBase identifier rules: upper-case unquoted names, RETURNING, and
// the shared object's lexer.
#include <gtest/gtest.h>

#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"

namespace {

TEST(IBCSQLInfo, UnquotedNamesAreUpperCase) {
  ASSERT_NE(IBCSQLInfo, nullptr);
  // icUpper is the rule NormalizeName applies to unquoted names below.
  EXPECT_EQ(IBCSQLInfo->GetIdentCase(), icUpper);
  EXPECT_TRUE(IBCSQLInfo->SupportsReturning());
  // Routines handed this info lex with the InterBase keyword table.
  EXPECT_EQ(IBCSQLInfo->ParserClass, &TIBCParser::Create);
  const struct {
    const char* Name;
    const char* Normalized;
  } cases[] = {{"ABC", "ABC"}, {"abc", "ABC"}, {"Abc", "ABC"}, {"A_1", "A_1"},
               {"\"abc\"", "\"abc\""}, {"t.col", "T.COL"}};
  // Each unquoted part is upper-cased, including both parts of "t.col", while a quoted name is
  // kept as given.
  for (const auto& c : cases)
    EXPECT_EQ(IBCSQLInfo->NormalizeName(c.Name, false, false), c.Normalized) << c.Name;
}

TEST(IBCSQLInfo, CreateMakesTheInterBaseRules) {
  // A new object made from the factory must report the same case rule and RETURNING support as the
  // shared one.
  auto info = TIBCSQLInfo::Create(&TIBCParser::Create);
  EXPECT_EQ(info->GetIdentCase(), icUpper);
  EXPECT_TRUE(info->SupportsReturning());
}

}  // namespace
