// The InterBase lexer: its keywords beside the generic ones, and the clause
// order the clause routines follow.
#include <gtest/gtest.h>

#include "interbase/IBCParser.h"

namespace {

// The code of the first lexeme of Text under the InterBase lexer.
int FirstCode(const std::string& Text) {
  // Only the code returned by this first GetNext call is used; the lexeme text it fills is
  // dropped.
  auto parser = TIBCParser::Create(Text);
  std::string lexeme;
  return parser->GetNext(lexeme);
}

// Case does not matter: "rows", "Rows" and "ROWS" all give 1018. A longer word that starts with a
// keyword ("ROWS_COUNT", "ROWS1") stays an identifier, and so does a quoted keyword.
TEST(IBCParser, InterBaseWordsAreKeywords) {
  const struct {
    const char* Text;
    int Code;
  } cases[] = {
      {"ROWS", 1018},       {"rows", 1018},        {"Rows", 1018},       {"ROWS_COUNT", LexemeIdentifier},
      {"ALTER", 1000},      {"AUTODDL", 1001},     {"DECLARE", 108},     {"declare", 108},
      {"PLAN", 1013},       {"IN", 1025},          {"in", 1025},         {"TYPE", 1024},
      {"TERM", 1022},       {"SELECT", 148},       {"FIRST", 164},       {"WITH", 157},
      {"\"ROWS\"", LexemeIdentifier},              {"ROWS1", LexemeIdentifier},
  };
  // Streaming c.Text into the failure names the case that failed, since all cases share one loop.
  for (const auto& c : cases) EXPECT_EQ(FirstCode(c.Text), c.Code) << c.Text;
}

// The generic table is smaller by 27 entries, and every generic word must be found with its own
// code.
TEST(IBCParser, KeywordTableIsTheGenericOnePlusTwentySeven) {
  ASSERT_NE(IBCKeywordLexems, nullptr);
  // With every generic word present and unchanged, this count leaves room for exactly 27 more
  // entries.
  EXPECT_EQ(IBCKeywordLexems->Count(), SQLKeywordLexems->Count() + 27);
  EXPECT_TRUE(IBCKeywordLexems->Sorted());
  for (int i = 0; i < SQLKeywordLexems->Count(); ++i) {
    int at = -1;
    const std::string& word = SQLKeywordLexems->GetString(i);
    // ASSERT ends the test at the first missing word, because `at` would then not point at a real
    // entry for GetValue.
    ASSERT_TRUE(IBCKeywordLexems->Find(word, at)) << word;
    EXPECT_EQ(IBCKeywordLexems->GetValue(at), SQLKeywordLexems->GetValue(i)) << word;
  }
  // The generic lexer keeps its own table.
  auto generic = TSQLParser::Create("ROWS");
  std::string lexeme;
  // "ROWS" gives 1018 under the InterBase lexer but stays an identifier here, so building the
  // InterBase table left the generic table unchanged.
  EXPECT_EQ(generic->GetNext(lexeme), LexemeIdentifier);
}

TEST(IBCParser, PlanStandsBetweenUnionAndOrderRowsAndForAfterOrder) {
  TIBCParser parser("");
  // CompareClauses returns 1 when the first clause comes later in a statement, -1 when it comes
  // earlier, and -2 when either code is not a clause. PLAN therefore falls after UNION.
  EXPECT_EQ(parser.CompareClauses(lxPLAN, lxUNION), 1);
  EXPECT_EQ(parser.CompareClauses(lxPLAN, lxORDER), -1);
  EXPECT_EQ(parser.CompareClauses(lxROWS, lxORDER), 1);
  // The bare code 116 sorts after ROWS.
  EXPECT_EQ(parser.CompareClauses(116, lxROWS), 1);
  EXPECT_EQ(parser.CompareClauses(lxWHERE, lxGROUP), -1);
  // MINUS is not a clause in this order, so the comparison reports -2 rather than a direction.
  EXPECT_EQ(parser.CompareClauses(lxMINUS, lxORDER), -2);  // no clause here
}

TEST(IBCParser, ClauseRoutinesFollowTheOrder) {
  // Passing the InterBase factory makes the clause routines lex with its keyword table, so PLAN
  // and ROWS are recognised.
  const TSQLParserClass ib = &TIBCParser::Create;
  // ORDER BY lands between PLAN and ROWS, which is the order the previous test checks.
  EXPECT_EQ(SetOrderBy("SELECT a FROM t PLAN (t NATURAL) ROWS 5", "a", ib),
            "SELECT a FROM t PLAN (t NATURAL) ORDER BY a ROWS 5");
  // WHERE goes on its own line before PLAN, and the expected text keeps two spaces before PLAN.
  EXPECT_EQ(SetWhere("SELECT a FROM t PLAN (t NATURAL)", "a = 1", ib, false, "&"),
            "SELECT a FROM t\nWHERE a = 1  PLAN (t NATURAL)");
  // The ROWS inside the comment is not a lexeme, so the condition ends at the real ROWS and keeps
  // the comment text.
  EXPECT_EQ(GetWhereCondition("SELECT a FROM t WHERE x /* ROWS */ ROWS 1", ib, false, "&"),
            "x /* ROWS */");
}

}  // namespace
