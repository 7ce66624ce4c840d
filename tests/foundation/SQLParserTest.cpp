// Tests of the clause routines over SQL texts (FROM and WHERE texts, adding
// and setting WHERE, setting ORDER BY), byte for byte, and of a lexer
// subclass with a keyword table and clause order of its own.
#include <gtest/gtest.h>

#include "foundation/CRParser.h"

namespace {

// Factory for the base lexer, passed to every routine in the SqlClauses tests; the SqlDialect
// tests pass TTestDialectParser::Create instead, so the same routines then lex with that
// subclass's tables.
const TSQLParserClass kSql = &TSQLParser::Create;

// One SQL text with the exact FROM text and WHERE condition the getters must return; an empty
// string means the clause is absent or not found, as for the UPDATE row.
struct ClauseCase {
  const char* Sql;
  const char* From;
  const char* Where;
};

// Rows show that one blank after the keyword is dropped and further blanks are kept ("FROM  t"
// gives " t"). A FROM text at the end keeps its trailing blanks. FROM or WHERE inside EXTRACT, a
// WITH part, a subquery, a string, a quoted name or a comment never starts a clause, and "&WHERE"
// is not read as WHERE. UNION, a lower-case minus or GROUP BY ends the condition, and unbalanced
// brackets are kept as written.
TEST(SqlClauses, FromAndWhereTexts) {
  const ClauseCase cases[] = {
      {"SELECT a FROM t WHERE x = 1 ORDER BY a", "t", "x = 1"},
      {"SELECT a FROM t", "t", ""},
      {"SELECT a FROM t  ", "t  ", ""},
      {"SELECT a FROM  t WHERE  x", " t", " x"},
      {"SELECT EXTRACT(YEAR FROM d) FROM t", "t", ""},
      {"WITH c AS (SELECT 1 FROM r) SELECT * FROM c WHERE k=1", "c", "k=1"},
      {"WITH c AS (SELECT 1 FROM r WHERE q=2) SELECT * FROM c WHERE k=1", "c", "k=1"},
      {"SELECT a FROM t WHERE x IN (SELECT y FROM u WHERE z=1) UNION SELECT b FROM v", "t",
       "x IN (SELECT y FROM u WHERE z=1)"},
      {"SELECT a FROM t &WHERE x", "t &", ""},
      {"SELECT a FROM t WHERE b = '&' AND c = 1", "t", "b = '&' AND c = 1"},
      {"SELECT a FROM t WHERE s = 'x WHERE y' -- WHERE z\nGROUP BY a", "t",
       "s = 'x WHERE y' -- WHERE z"},
      {"SELECT a FROM t, \"WHERE\" w GROUP BY a HAVING count(*) > 1", "t, \"WHERE\" w", ""},
      {"select a from t where x minus select b from u", "t", "x"},
      {"SELECT a FROM t WHERE (x", "t", "(x"},
      {"SELECT a FROM t WHERE x)", "t", "x)"},
      {"UPDATE t SET a = 1 WHERE b = 2", "", ""},
      {"(SELECT a FROM t WHERE x)", "", ""},
      // A clause text that follows its keyword directly begins right there.
      {"SELECT * FROM(SELECT 1 FROM r)q WHERE(k=1)", "(SELECT 1 FROM r)q", "(k=1)"},
      {"SELECT * FROM\"T\"WHERE\"A\"=1", "\"T\"", "\"A\"=1"},
      {"", "", ""},
  };
  for (const ClauseCase& c : cases) {
    EXPECT_EQ(GetFromClause(c.Sql, kSql, false, "&"), c.From) << c.Sql;
    EXPECT_EQ(GetWhereCondition(c.Sql, kSql, false, "&"), c.Where) << c.Sql;
  }
}

// With the third argument true, the block comment before WHERE is left out of the FROM text, while
// the line comment after the condition is still returned with it.
TEST(SqlClauses, SkippedCommentsStayInTheClauseText) {
  const char* sql = "SELECT a FROM t /* c */ WHERE x = 1 -- d";
  EXPECT_EQ(GetFromClause(sql, kSql, true, "&"), "t");
  EXPECT_EQ(GetWhereCondition(sql, kSql, true, "&"), "x = 1 -- d");
}

// An input text, the condition or ORDER BY list to put into it, and the whole text expected back,
// compared byte for byte.
struct EditCase {
  const char* Sql;
  const char* Condition;
  const char* Expected;
};

// An existing condition is bracketed and followed by " AND ", the new condition and one blank:
// "WHERE a=1" with "x=1" gives "WHERE (a=1) AND x=1 ". Without WHERE, "\nWHERE x=1 " goes after
// the FROM part's last lexeme, before ";" or GROUP BY. A line comment ending the condition stays
// inside the brackets, and a line break is added so ")" is not commented out. An empty or blank
// condition, or a non-SELECT text, leaves the input unchanged.
TEST(SqlClauses, AddWhere) {
  const EditCase cases[] = {
      {"SELECT * FROM t WHERE a=1", "x=1", "SELECT * FROM t WHERE (a=1) AND x=1 "},
      {"SELECT * FROM t", "x=1", "SELECT * FROM t\nWHERE x=1 "},
      {"SELECT * FROM t;", "x=1", "SELECT * FROM t\nWHERE x=1 ;"},
      {"SELECT * FROM t WHERE a=1;", "x=1", "SELECT * FROM t WHERE (a=1) AND x=1 ;"},
      {"SELECT * FROM t WHERE a=1 ORDER BY b", "x=1",
       "SELECT * FROM t WHERE (a=1) AND x=1  ORDER BY b"},
      {"SELECT * FROM t WHERE a=1 -- c", "x=1", "SELECT * FROM t WHERE (a=1 -- c\n) AND x=1 "},
      {"SELECT * FROM t -- c", "x=1", "SELECT * FROM t -- c\nWHERE x=1 "},
      // A comment before the closing ";" stays after the condition.
      {"SELECT * FROM t WHERE a=1 -- c\n;", "x=1", "SELECT * FROM t WHERE (a=1) AND x=1  -- c\n;"},
      {"SELECT * FROM t WHERE a=1 /* c */ -- d\n;", "x=1",
       "SELECT * FROM t WHERE (a=1) AND x=1  /* c */ -- d\n;"},
      {"SELECT * FROM t -- c\n;", "x=1", "SELECT * FROM t\nWHERE x=1  -- c\n;"},
      {"SELECT * FROM t WHERE a=1 -- c\nORDER BY b", "x=1",
       "SELECT * FROM t WHERE (a=1 -- c\n) AND x=1 \nORDER BY b"},
      {"SELECT * FROM t WHERE", "x=1", "SELECT * FROM t WHERE x=1"},
      {"SELECT * FROM t WHERE ORDER BY b", "x=1", "SELECT * FROM t WHERE x=1 ORDER BY b"},
      {"SELECT a FROM t GROUP BY a", "x=1", "SELECT a FROM t\nWHERE x=1  GROUP BY a"},
      {"SELECT * FROM (SELECT a FROM u WHERE b=1) q", "x=1",
       "SELECT * FROM (SELECT a FROM u WHERE b=1) q\nWHERE x=1 "},
      {"SELECT * FROM t WHERE a = 1 UNION SELECT * FROM u", "x=1",
       "SELECT * FROM t WHERE (a = 1) AND x=1  UNION SELECT * FROM u"},
      {"WITH c AS (SELECT 1 FROM r) SELECT * FROM c", "x=1",
       "WITH c AS (SELECT 1 FROM r) SELECT * FROM c\nWHERE x=1 "},
      {"SELECT * FROM t &WHERE", "x=1", "SELECT * FROM t &WHERE\nWHERE x=1 "},
      {"SELECT * FROM t WHERE a = ':b' -- note: c", "x = :p",
       "SELECT * FROM t WHERE (a = ':b' -- note: c\n) AND x = :p "},
      {"SELECT * FROM t", "  x=1 ", "SELECT * FROM t\nWHERE   x=1  "},
      {"SELECT * FROM t", "  \t", "SELECT * FROM t"},
      {"SELECT * FROM t WHERE(a=1)", "x=1", "SELECT * FROM t WHERE((a=1)) AND x=1 "},
      {"SELECT * FROM t WHERE'a'=b", "x=1", "SELECT * FROM t WHERE('a'=b) AND x=1 "},
      {"SELECT * FROM t", "", "SELECT * FROM t"},
      {"UPDATE t SET a = 1", "x=1", "UPDATE t SET a = 1"},
  };
  for (const EditCase& c : cases)
    EXPECT_EQ(AddWhere(c.Sql, c.Condition, kSql, false, "&"), c.Expected) << c.Sql;
}

// With comments skipped, the trailing line comment stays out of the brackets and follows the new
// condition, so no line break is added.
TEST(SqlClauses, AddWhereWithCommentsSkipped) {
  EXPECT_EQ(AddWhere("SELECT * FROM t WHERE a=1 -- c", "x=1", kSql, true, "&"),
            "SELECT * FROM t WHERE (a=1) AND x=1  -- c");
  EXPECT_EQ(AddWhere("SELECT * FROM t -- c", "x=1", kSql, true, "&"),
            "SELECT * FROM t\nWHERE x=1  -- c");
}

// The condition, including a trailing line comment, is replaced by one blank and the new text,
// while blanks already after WHERE stay. So "WHERE a=1" gives "WHERE  x=1", but "WHERE(a=1)" gives
// "WHERE x=1". A missing WHERE is added as AddWhere adds it.
TEST(SqlClauses, SetWhere) {
  const EditCase cases[] = {
      {"SELECT * FROM t WHERE a=1", "x=1", "SELECT * FROM t WHERE  x=1"},
      {"SELECT * FROM t WHERE", "x=1", "SELECT * FROM t WHERE x=1"},
      {"SELECT * FROM t", "x=1", "SELECT * FROM t\nWHERE x=1 "},
      {"SELECT * FROM t;", "x=1", "SELECT * FROM t\nWHERE x=1 ;"},
      {"SELECT * FROM t WHERE a=1 ORDER BY b", "x=1", "SELECT * FROM t WHERE  x=1 ORDER BY b"},
      {"SELECT * FROM t WHERE a=1 -- c", "x=1", "SELECT * FROM t WHERE  x=1"},
      {"SELECT * FROM t WHERE a=1", " ", "SELECT * FROM t WHERE a=1"},
      // The condition that follows WHERE directly is replaced whole, not from
      // its second character on.
      {"SELECT WHERE\"\"", "x=1", "SELECT WHERE x=1"},
      {"SELECT * FROM t WHERE(a=1)", "x=1", "SELECT * FROM t WHERE x=1"},
      {"SELECT * FROM t WHERE'a'=b ORDER BY c", "x=1", "SELECT * FROM t WHERE x=1 ORDER BY c"},
      {"SELECT * FROM t WHERE/* c */a=1", "x=1", "SELECT * FROM t WHERE x=1"},
      {"INSERT INTO t VALUES (1)", "x=1", "INSERT INTO t VALUES (1)"},
  };
  for (const EditCase& c : cases)
    EXPECT_EQ(SetWhere(c.Sql, c.Condition, kSql, false, "&"), c.Expected) << c.Sql;
}

// Condition is rewritten into the text to insert, and start and end give the 1-based first and
// last character of the existing condition. In "SELECT * FROM t WHERE a=1", "a" is character 23
// and "1" is character 25. With no condition, start is one past end (16 and 15 for a 15-character
// text). For the DELETE, both are -1 and condition stays "x".
TEST(SqlClauses, FindWherePos) {
  struct Case {
    const char* Sql;
    const char* Prepared;
    int64_t Start;
    int64_t End;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE a=1", ") AND x ", 23, 25},
      {"SELECT * FROM t", "\nWHERE x ", 16, 15},
      {"SELECT * FROM t WHERE", " x", 22, 21},
      {"SELECT * FROM t WHERE a=1 -- c", "\n) AND x ", 23, 30},
      {"SELECT * FROM t WHERE(a=1)", ") AND x ", 22, 26},
      {"DELETE FROM t", "x", -1, -1},
  };
  // Condition is rewritten in place, so each row starts again from "x"; no expected position is 0,
  // so a row that leaves start or end untouched fails.
  for (const Case& c : cases) {
    std::string condition = "x";
    int64_t start = 0;
    int64_t end = 0;
    FindWherePos(c.Sql, condition, kSql, false, "&", start, end);
    EXPECT_EQ(condition, c.Prepared) << c.Sql;
    EXPECT_EQ(start, c.Start) << c.Sql;
    EXPECT_EQ(end, c.End) << c.Sql;
  }
}

// An existing list is replaced, and an empty list removes the clause. Otherwise " ORDER BY " and
// the list are added before a closing ";" or trailing blanks, with ";" in the list turned into
// ",". The old list runs to its last lexeme before LIMIT or OFFSET, so DESC NULLS FIRST and CASE
// ... END go with it. ORDER BY inside a subquery or a string is left alone.
TEST(SqlClauses, SetOrderBy) {
  const EditCase cases[] = {
      {"SELECT * FROM t ORDER BY a", "b", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t ORDER BY a", "", "SELECT * FROM t"},
      {"SELECT * FROM t", "b", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t", "", "SELECT * FROM t"},
      {"SELECT * FROM t", "a;b", "SELECT * FROM t ORDER BY a,b"},
      {"SELECT * FROM t ", "b", "SELECT * FROM t ORDER BY b "},
      {"SELECT * FROM t;", "b", "SELECT * FROM t ORDER BY b;"},
      {"SELECT * FROM t ORDER BY a;", "b", "SELECT * FROM t ORDER BY b;"},
      {"SELECT * FROM t ORDER BY a DESC NULLS FIRST", "b", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t ORDER BY a, c DESC", "b", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t ORDER BY a LIMIT 5", "b", "SELECT * FROM t ORDER BY b LIMIT 5"},
      {"SELECT * FROM t ORDER BY a LIMIT 5", "", "SELECT * FROM t LIMIT 5"},
      {"SELECT * FROM t ORDER BY a\nLIMIT 5", "", "SELECT * FROM t\nLIMIT 5"},
      {"SELECT * FROM t ORDER BY a\n  LIMIT 5", "b", "SELECT * FROM t ORDER BY b\n  LIMIT 5"},
      // The list ends with its last lexeme, whatever stands between it and the keyword.
      {"SELECT * FROM t ORDER BY f(a)LIMIT 5", "b", "SELECT * FROM t ORDER BY b LIMIT 5"},
      {"SELECT * FROM t ORDER BY f(a)LIMIT 5", "", "SELECT * FROM t LIMIT 5"},
      {"SELECT * FROM t ORDER BY a/*x*/LIMIT 5", "b", "SELECT * FROM t ORDER BY b /*x*/LIMIT 5"},
      {"SELECT * FROM t ORDER BY a/*x*/LIMIT 5", "", "SELECT * FROM t /*x*/LIMIT 5"},
      {"SELECT * FROM t ORDER BY CASE WHEN a IS NULL THEN 0 ELSE 1 END, a LIMIT 3", "b",
       "SELECT * FROM t ORDER BY b LIMIT 3"},
      {"SELECT * FROM t ORDER BY f(a, (b)) OFFSET 2", "c", "SELECT * FROM t ORDER BY c OFFSET 2"},
      {"SELECT * FROM t\r\nWHERE x=1", "b", "SELECT * FROM t\r\nWHERE x=1\n  ORDER BY b"},
      {"SELECT a, (SELECT max(b) FROM u ORDER BY 1) FROM t", "c",
       "SELECT a, (SELECT max(b) FROM u ORDER BY 1) FROM t ORDER BY c"},
      {"SELECT * FROM t ORDER BY a /* x */", "b", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t ORDER/* x */BY a", "b", "SELECT * FROM t ORDER/* x */BY b"},
      {"SELECT * FROM t ORDER BY(a)", "b", "SELECT * FROM t ORDER BY b"},
      {"SELECT * FROM t WHERE s = 'ORDER BY' ORDER BY a", "b",
       "SELECT * FROM t WHERE s = 'ORDER BY' ORDER BY b"},
      {"DELETE FROM t", "b", "DELETE FROM t"},
      // A clause added at the end stays out of a closing comment.
      {"SELECT * FROM t-- note", "b", "SELECT * FROM t ORDER BY b-- note"},
      {"SELECT * FROM t -- note", "b", "SELECT * FROM t ORDER BY b -- note"},
      {"SELECT * FROM t/* x */", "b", "SELECT * FROM t ORDER BY b/* x */"},
  };
  for (const EditCase& c : cases) EXPECT_EQ(SetOrderBy(c.Sql, c.Condition, kSql), c.Expected) << c.Sql;
}

// The form feed at the end makes each routine throw Exception to the caller instead of returning a
// text.
TEST(SqlClauses, UnknownCharacterRaisesOutOfTheRoutines) {
  const std::string sql = "SELECT a FROM t WHERE a = 1\f";
  EXPECT_THROW(GetWhereCondition(sql, kSql, false, "&"), Exception);
  EXPECT_THROW(AddWhere(sql, "x=1", kSql, false, "&"), Exception);
  EXPECT_THROW(SetOrderBy(sql, "a", kSql), Exception);
}

// A provider-style lexer: the SQL keywords plus words of its own, and a
// clause order with clauses before and after ORDER.
class TTestDialectParser : public TSQLParser {
  IB_OBJECT_CLASS(TTestDialectParser, TSQLParser)

public:
  // A virtual call made while the TSQLParser base is being built reaches only the base InitParser,
  // so the subclass installs its tables here by calling its own version by name.
  explicit TTestDialectParser(TLexerText Text) : TSQLParser(std::move(Text)) {
    TTestDialectParser::InitParser();
  }
  // Has the TSQLParserClass factory form, so &Create can be handed to the clause routines, which
  // then lex with this subclass.
  static std::unique_ptr<TSQLParser> Create(TLexerText Text) {
    return std::make_unique<TTestDialectParser>(std::move(Text));
  }
  // The two pointers are set after the base setup, so the subclass tables are what remain,
  // whatever the base assigns.
  void InitParser() override {
    TSQLParser::InitParser();
    KeywordTable = &Keywords();
    ClauseList = &Clauses();
  }

  // Lexeme codes returned for PLAN and ROWS and also entered in the clause list; the dialect test
  // expects 1018 for "rows".
  static constexpr int kPlan = 1013;
  static constexpr int kRows = 1018;

private:
  // Built once on first use and never freed. The shared SQLKeywordLexems is copied, and the three
  // words are added to the copy before Sort, so the shared table still lacks ROWS afterwards.
  static TLexemList& Keywords() {
    static TLexemList* table = [] {
      auto* t = new TLexemList();
      t->Assign(*SQLKeywordLexems);
      t->Add("PLAN", kPlan);
      t->Add("ROWS", kRows);
      t->Add("DECLARE", 108);
      t->Sort();
      return t;
    }();
    return *table;
  }
  // The order of codes here is the clause order: kPlan stands just before 136 and kRows just after
  // it. A code not listed, such as 123, is no clause.
  static TClauseList& Clauses() {
    static TClauseList* list = [] {
      auto* l = new TClauseList();
      for (int code : {156, 119, 120, 153, kPlan, 136, kRows, 116}) l->Add(code);
      return l;
    }();
    return *list;
  }
};

// Lookup ignores case and returns the upper-case spelling as text. "ROWS_COUNT" reads as one
// identifier, and words from the copied base table such as "select" keep their codes.
TEST(SqlDialect, SubclassTablesAndClauseOrder) {
  TTestDialectParser parser("rows Rows ROWS_COUNT declare select");
  std::string text;
  EXPECT_EQ(parser.GetNext(text), 1018);
  EXPECT_EQ(text, "ROWS");
  EXPECT_EQ(parser.GetNext(text), 1018);
  EXPECT_EQ(parser.GetNext(text), LexemeIdentifier);
  EXPECT_EQ(parser.GetNext(text), 108);
  EXPECT_EQ(parser.GetNext(text), 148);
  EXPECT_EQ(parser.CompareClauses(TTestDialectParser::kPlan, 136), -1);
  EXPECT_EQ(parser.CompareClauses(TTestDialectParser::kRows, 136), 1);
  EXPECT_FALSE(parser.IsClause(123));
  // The shared table is left as it was.
  int index = -1;
  EXPECT_FALSE(SQLKeywordLexems->Find("ROWS", index));
}

// A new ORDER BY goes in front of a clause that follows it, also where
// nothing stands between that clause and the lexeme before it, and so never
// into a comment at the end.
TEST(SqlDialect, OrderByGoesBeforeALaterClause) {
  // " ORDER BY b " goes right before ROWS even after "-", ")" or a string with no blank between,
  // and ahead of a block comment before ROWS. "--" inside the string is not a comment.
  const TSQLParserClass cls = &TTestDialectParser::Create;
  const EditCase cases[] = {
      {"SELECT-ROWS--", "b", "SELECT- ORDER BY b ROWS--"},
      {"SELECT a FROM(t)ROWS 5 -- c", "b", "SELECT a FROM(t) ORDER BY b ROWS 5 -- c"},
      {"SELECT '%-- %'ROWS 1--", "b", "SELECT '%-- %' ORDER BY b ROWS 1--"},
      {"SELECT a FROM t/* c */ROWS 5", "b", "SELECT a FROM t ORDER BY b /* c */ROWS 5"},
      {"SELECT a FROM t ROWS 5 -- c", "b", "SELECT a FROM t ORDER BY b ROWS 5 -- c"},
      {"SELECT-ROWS--", "", "SELECT-ROWS--"},
  };
  for (const EditCase& c : cases) EXPECT_EQ(SetOrderBy(c.Sql, c.Condition, cls), c.Expected) << c.Sql;
}

// In this dialect, PLAN ends the FROM text and is where a missing WHERE goes. The old ORDER BY
// list ends before ROWS or FOR UPDATE.
TEST(SqlDialect, ClauseRoutinesFollowTheSubclass) {
  const TSQLParserClass cls = &TTestDialectParser::Create;
  EXPECT_EQ(GetFromClause("SELECT a FROM t PLAN (t NATURAL)", cls, false, "&"), "t");
  EXPECT_EQ(AddWhere("SELECT a FROM t PLAN (t NATURAL)", "x=1", cls, false, "&"),
            "SELECT a FROM t\nWHERE x=1  PLAN (t NATURAL)");
  EXPECT_EQ(SetOrderBy("SELECT a FROM t ROWS 5", "b", cls), "SELECT a FROM t ORDER BY b ROWS 5");
  EXPECT_EQ(SetOrderBy("SELECT a FROM t ORDER BY a ROWS 5", "b", cls),
            "SELECT a FROM t ORDER BY b ROWS 5");
  EXPECT_EQ(SetOrderBy("SELECT a FROM t ORDER BY a ROWS 5", "", cls), "SELECT a FROM t ROWS 5");
  EXPECT_EQ(SetOrderBy("SELECT a FROM t ORDER BY a FOR UPDATE", "", cls),
            "SELECT a FROM t FOR UPDATE");
}

}  // namespace
