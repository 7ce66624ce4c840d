// SQL information: identifier quoting and case, dotted names, the FROM-list
// and select-list parses, the table list, and the connection's instance.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/FakeProvider.h"
#include "tests/support/MessageOf.h"

namespace {

// A database that keeps unquoted names in upper case.
class TUpperSQLInfo : public TSQLInfo {
  // Overriding only the identifier case is enough to change how NormalizeName, ParseTablesInfo and
  // the name lists fold unquoted names: the tests expect upper-case results from this class and
  // names left as written from a plain TSQLInfo.
  IB_OBJECT_CLASS(TUpperSQLInfo, TSQLInfo)

public:
  using TSQLInfo::TSQLInfo;
  TIdentCase GetIdentCase() const override { return icUpper; }
};

// Both instances share the same parser factory and differ only in identifier case, so a test can
// compare folded results with unfolded ones on the same input.
class SQLInfoTest : public testing::Test {
protected:
  // Built with TSQLParser::Create so its parse methods have a lexer; the shared SQLInfo without
  // one makes both parses assert, as a later test shows.
  TUpperSQLInfo upper{&TSQLParser::Create};
  // A plain TSQLInfo behaves as mixed case here: NormalizeName keeps "MyTable.Col_1" as written.
  TSQLInfo mixed{&TSQLParser::Create};
};

// "name/alias" of each table, joined by ",".
std::string TablesOf(const TSQLInfo& Info, const std::string& SQL) {
  TCRTablesInfo tables;
  Info.ParseTablesInfo(SQL, tables);
  std::string result;
  for (int32_t i = 0; i < tables.Count(); ++i) {
    if (i > 0) result += ",";
    result += tables.Items(i)->GetTableName() + "/" + tables.Items(i)->GetTableAlias();
  }
  return result;
}

// In these rows, whether a name needs quotes depends on the case: lower-case letters need them
// under icUpper, an upper-case letter under icLower, and neither under icMixed. A leading digit or
// underscore, a space, bytes outside plain ASCII and a quote character also need them. The empty
// name and the keyword "SELECT" do not.
TEST_F(SQLInfoTest, QuotesAreNeededByTheIdentifierCase) {
  struct Case {
    const char* Name;
    TIdentCase IdCase;
    bool Needed;
  };
  const Case cases[] = {
      {"abc", icUpper, true},    {"ABC_1$", icUpper, false}, {"1ABC", icUpper, true},
      {"", icUpper, false},      {"SELECT", icUpper, false}, {"A B", icUpper, true},
      {"abc_1", icLower, false}, {"Abc", icLower, true},     {"MixedCase9", icMixed, false},
      {"_x", icMixed, true},     {"a\xC3\xA9", icMixed, true}, {"\"A\"", icMixed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The local class passes a null parser class because QuotesNeeded needs no lexer; idCase_ lets
    // one class cover all three cases.
    class TCaseInfo : public TSQLInfo {
    public:
      explicit TCaseInfo(TIdentCase IdCase) : TSQLInfo(nullptr), idCase_(IdCase) {}
      TIdentCase GetIdentCase() const override { return idCase_; }

    private:
      TIdentCase idCase_;
    } info(c.IdCase);
    EXPECT_EQ(info.QuotesNeeded(c.Name), c.Needed);
  }
}

// Quote wraps the name in double quotes and doubles each inner quote ("a\"b" becomes
// "\"a\"\"b\""), and UnQuote reverses both steps.
TEST_F(SQLInfoTest, QuotingDoublesInnerQuotesAndUnquotingUndoublesThem) {
  struct Case {
    const char* Plain;
    const char* Quoted;
  };
  const Case cases[] = {
      {"a", "\"a\""}, {"a\"b", "\"a\"\"b\""}, {"\"", "\"\"\"\""}, {"", "\"\""}, {"a.b", "\"a.b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Plain);
    EXPECT_EQ(mixed.Quote(c.Plain), c.Quoted);
    EXPECT_EQ(mixed.UnQuote(c.Quoted), c.Plain);
    EXPECT_TRUE(mixed.IsQuoted(c.Quoted));
  }
  // An already quoted name is returned unchanged rather than quoted a second time.
  EXPECT_EQ(mixed.Quote("\"x\""), "\"x\"");
  // A lone quote character is not a quoted name, and a name without quotes is returned unchanged.
  EXPECT_EQ(mixed.UnQuote("\""), "\"");
  EXPECT_EQ(mixed.UnQuote("abc"), "abc");
  // Quotes at both ends with a single quote inside: not one quoted name.
  EXPECT_FALSE(mixed.IsQuoted("\"a\"b\""));
  // Because IsQuoted is false, Quote treats the whole five-character text as plain: it doubles all
  // three quotes and then wraps the result.
  EXPECT_EQ(mixed.Quote("\"a\"b\""), "\"\"\"a\"\"b\"\"\"");
  // QuoteIfNeed adds quotes only when QuotesNeeded asks for them.
  EXPECT_EQ(mixed.QuoteIfNeed("Ok_1"), "Ok_1");
  EXPECT_EQ(mixed.QuoteIfNeed("not ok"), "\"not ok\"");
}

// NormalizeName splits at dots outside quotes, so "\"a.b\".c" has two parts. Under icUpper a plain
// part is upper-cased and a quoted one is left alone. UnQuote strips the quotes and undoes
// doubling ("\"a\"\".b\"" becomes "a\".b"). With QuoteNames a plain part that needs quotes keeps
// its letters and is quoted ("abc" becomes "\"abc\""), UnQuote then has no effect, and "ABC" stays
// bare. Empty parts survive, as in "A..B".
TEST_F(SQLInfoTest, NormalizeNameTreatsEachPartAlone) {
  struct Case {
    const char* Name;
    bool QuoteNames;
    bool UnQuote;
    const char* Normalized;
  };
  const Case cases[] = {
      {"abc.\"Mixed Name\"", false, false, "ABC.\"Mixed Name\""},
      {"abc.\"Mixed Name\"", false, true, "ABC.Mixed Name"},
      {"abc.\"Mixed Name\"", true, false, "\"abc\".\"Mixed Name\""},
      {"abc.\"Mixed Name\"", true, true, "\"abc\".\"Mixed Name\""},
      {"\"a.b\".c", false, true, "a.b.C"},
      {"\"a.b\".c", false, false, "\"a.b\".C"},
      {"\"a\"\".b\".c", false, false, "\"a\"\".b\".C"},
      {"\"a\"\".b\".c", false, true, "a\".b.C"},
      {"\"a\"\".b\".c", true, true, "\"a\"\".b\".\"c\""},
      {"ABC", true, true, "ABC"},
      {"a..b", false, false, "A..B"},
      {"", true, false, ""},
  };
  for (const Case& c : cases) {
    // The two flags print as 0 or 1 after the name.
    SCOPED_TRACE(testing::Message() << c.Name << " " << c.QuoteNames << c.UnQuote);
    EXPECT_EQ(upper.NormalizeName(c.Name, c.QuoteNames, c.UnQuote), c.Normalized);
  }
  // Plain names keep their form where the case is mixed.
  EXPECT_EQ(mixed.NormalizeName("MyTable.Col_1", false, false), "MyTable.Col_1");
  // A name that needs quotes gets them even without QuoteNames.
  EXPECT_EQ(mixed.NormalizeName("my table", false, false), "\"my table\"");
}

// SplitObjectName fills fields from the right: the last part becomes Name, the one before it
// Schema, and the one before that Catalog. Parts further left are dropped ("w" in "w.x.y.z").
// Quotes and doubled quotes are kept as written, and a dot inside quotes does not split.
TEST_F(SQLInfoTest, SplitObjectNameWalksFromTheRight) {
  struct Case {
    const char* Name;
    const char* Object;
    const char* Schema;
    const char* Catalog;
  };
  const Case cases[] = {
      {"\"my.schema\".tab", "tab", "\"my.schema\"", ""},
      {"w.x.y.z", "z", "y", "x"},
      {"a..b", "b", "", "a"},
      {"t", "t", "", ""},
      {"\"a\"\".b\".c", "c", "\"a\"\".b\"", ""},
      {"s.\"t.\"\"u\"", "\"t.\"\"u\"", "s", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every field starts as "old" so the test shows that fields without a part are overwritten
    // with "".
    TSQLObjectInfo info{"old", "old", "old"};
    mixed.SplitObjectName(c.Name, info);
    EXPECT_EQ(info.Name, c.Object);
    EXPECT_EQ(info.Schema, c.Schema);
    EXPECT_EQ(info.Catalog, c.Catalog);
  }
}

// ParseTablesInfo lists only the outer FROM list, including joined tables and tables inside
// bracketed joins. It skips derived tables, function calls, subqueries in the select list and
// comments, and stops at WHERE, GROUP BY or ORDER BY. A WITH name used in FROM is listed. Repeats
// are merged as the rows show: "T1 A, T1 A" and "T1, T1 A" each give one entry, but "T1 A, T1"
// gives two. Statements without a FROM give nothing.
TEST_F(SQLInfoTest, ParseTablesInfoReadsTheFromList) {
  struct Case {
    const char* SQL;
    const char* Tables;
  };
  const Case cases[] = {
      {"SELECT * FROM T1 A, T2 AS B JOIN T3 ON A.X = T3.X WHERE A.Y = 1", "T1/A,T2/B,T3/"},
      {"SELECT * FROM (SELECT * FROM X) D, T1", "T1/"},
      {"SELECT * FROM T1 LEFT JOIN (T2 JOIN T3 ON T2.A = T3.A) ON T1.A = T2.A", "T1/,T2/,T3/"},
      {"SELECT * FROM T1 A, T1 A", "T1/A"},
      {"SELECT * FROM T1 A, T1 B", "T1/A,T1/B"},
      {"SELECT * FROM T1, T1 A", "T1/"},
      {"SELECT * FROM T1 A, T1", "T1/A,T1/"},
      {"WITH C AS (SELECT * FROM X) SELECT * FROM C, T1 ORDER BY 1", "C/,T1/"},
      {"SELECT * FROM S.T1 \"x y\" GROUP BY 1", "S.T1/\"x y\""},
      {"SELECT * FROM F(1) X, T1", "T1/"},
      {"SELECT (SELECT 1 FROM Y) FROM T1 /* FROM Z */ -- , W\n", "T1/"},
      {"UPDATE T SET A = 1", ""},
      {"SELECT 1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SQL);
    EXPECT_EQ(TablesOf(mixed, c.SQL), c.Tables);
  }
  // Under upper case, plain names and aliases are upper-cased, while the quoted "t2" keeps its
  // quotes and letters.
  EXPECT_EQ(TablesOf(upper, "select * from t1 a, \"t2\" b"), "T1/A,\"t2\"/B");
}

// ParseColumnsInfo makes one entry per select-list item after DISTINCT. A plain column's last part
// becomes Name and the parts before it become Table ("s.t.c" gives "C" and "S.T"). An alias
// follows AS or stands bare. An expression leaves Name empty and keeps its text in Expr. "\"q\".*"
// gives Name "*" and Table "q" without quotes. TableIndex stays -1 because nothing links the
// columns to a table list here.
TEST_F(SQLInfoTest, ParseColumnsInfoReadsTheSelectList) {
  TCRColumnsInfo columns;
  upper.ParseColumnsInfo("SELECT DISTINCT a, t.b AS x, COUNT(*) n, NULL, s.t.c, \"q\".* FROM t",
                         columns);
  ASSERT_EQ(columns.Count(), 6);
  struct Expected {
    const char* Name;
    const char* Table;
    const char* Alias;
    bool IsExpr;
  };
  const Expected expected[] = {
      {"A", "", "", false},  {"B", "T", "X", false},   {"", "", "N", true},
      {"", "", "", true},    {"C", "S.T", "", false},  {"*", "q", "", false},
  };
  for (int i = 0; i < columns.Count(); ++i) {
    SCOPED_TRACE(i);
    const TCRColumnInfo& column = *columns.Items(i);
    EXPECT_EQ(column.Name, expected[i].Name);
    EXPECT_EQ(column.Table, expected[i].Table);
    EXPECT_EQ(column.Alias, expected[i].Alias);
    EXPECT_EQ(!column.Expr.empty(), expected[i].IsExpr);
    EXPECT_EQ(column.TableIndex, -1);
  }
  // The expression text is kept as written, without folding.
  EXPECT_EQ(columns.Items(3)->Expr, "NULL");

  TCRColumnsInfo withPrefix;
  // The WITH prefix is skipped, so only the outer select list counts, and mixed case keeps the
  // alias as written.
  mixed.ParseColumnsInfo("WITH c AS (SELECT z FROM y) SELECT x + 1 total FROM c", withPrefix);
  ASSERT_EQ(withPrefix.Count(), 1);
  EXPECT_FALSE(withPrefix.Items(0)->Expr.empty());
  EXPECT_EQ(withPrefix.Items(0)->Alias, "total");
}

// The shared SQLInfo normalizes names without a parser, but both parses assert; only the fixed
// start of the assertion text is checked.
TEST_F(SQLInfoTest, ParsesNeedALexerAndPassItsErrors) {
  TCRTablesInfo tables;
  TCRColumnsInfo columns;
  ASSERT_NE(SQLInfo, nullptr);
  EXPECT_EQ(SQLInfo->NormalizeName("a b", false, false), "\"a b\"");
  for (const std::string& message :
       {MessageOf<EAssertionFailed>([&] { SQLInfo->ParseTablesInfo("SELECT 1", tables); }),
        MessageOf<EAssertionFailed>([&] { SQLInfo->ParseColumnsInfo("SELECT 1", columns); })})
    EXPECT_EQ(message.rfind("Assertion failed (CRAccess, line ", 0), 0u) << message;

  // A byte the lexer does not know ends the parse with the parser's own Exception text.
  EXPECT_EQ(MessageOf<Exception>([&] { mixed.ParseTablesInfo("SELECT * FROM T \x01", tables); }),
            "Parser: The unknown symbol $01  '\x01'");
  // The list left its update: indexes follow the entries again.
  tables.Add()->SetTableName("T9");
  // The lookup finds "T9" case-insensitively, which shows the failed parse did not leave the list
  // inside an update.
  EXPECT_EQ(tables.IndexByName("t9"), tables.Count() - 1);
}

// NamesToList splits on ';' and ',', trims spaces, drops empty pieces and normalizes each name, so
// the three names are upper-cased here.
TEST_F(SQLInfoTest, NamesToListAndBack) {
  TStringList names;
  upper.NamesToList(" a ; b ,, c ", names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(0), "A");
  EXPECT_EQ(names.Strings(1), "B");
  EXPECT_EQ(names.Strings(2), "C");
  EXPECT_EQ(upper.NamesFromList(names, true, ", "), "A, B, C");
  names.Add("x y");
  // Without arguments the join uses ";", and "x y" is both upper-cased and quoted.
  EXPECT_EQ(upper.NamesFromList(names), "A;B;C;\"X Y\"");
}

// Items out of range raises EListError with the index in its text. Lookups by name and alias
// ignore case until SetCaseSensitive(true). FindByName returns the entry or nullptr.
TEST_F(SQLInfoTest, TablesInfoFindsByNameAndAlias) {
  TCRTablesInfo tables;
  EXPECT_EQ(MessageOf<EListError>([&] { tables.Items(0); }), "List index (0) out of bounds");
  TCRTableInfo* first = tables.Add();
  EXPECT_EQ(first->GetIndex(), 0);
  first->SetTableName("Orders");
  first->SetTableAlias("o");
  TCRTableInfo* second = tables.Add();
  second->SetTableName("Items");
  EXPECT_EQ(tables.IndexByName("ORDERS"), 0);
  EXPECT_EQ(tables.IndexByAlias("O"), 0);
  EXPECT_EQ(tables.FindByName("items"), second);
  EXPECT_EQ(tables.FindByName("nothing"), nullptr);
  // With false, the entry "Items" without an alias still matches despite the alias "i"; with true
  // it does not.
  EXPECT_EQ(tables.FindByNameAndAlias("Items", "i", false), second);
  EXPECT_EQ(tables.FindByNameAndAlias("Items", "i", true), nullptr);
  EXPECT_EQ(MessageOf<EListError>([&] { tables.Items(2); }), "List index (2) out of bounds");

  tables.SetCaseSensitive(true);
  // Once the list is case-sensitive, only the exact spelling is found.
  EXPECT_EQ(tables.IndexByName("ORDERS"), -1);
  EXPECT_EQ(tables.IndexByName("Orders"), 0);

  // During an update a new name is found by searching the entries.
  tables.BeginUpdate();
  tables.Add()->SetTableName("Late");
  EXPECT_EQ(tables.IndexByName("Late"), 2);
  tables.EndUpdate();
  // After EndUpdate the new entry is still found at the same index, and Clear empties the list, so
  // its name is no longer found.
  EXPECT_EQ(tables.IndexByName("Late"), 2);
  tables.Clear();
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(tables.IndexByName("Late"), -1);
}

// A provider command that names its lexer.
class TLexerCommand : public TFakeCommand {
  IB_OBJECT_CLASS(TLexerCommand, TFakeCommand)

public:
  static TCRCommand* Create() { return new TLexerCommand(); }
  TSQLInfoClass GetSQLInfoClass() const override {
    // The factory receives the parser class and hands it to TUpperSQLInfo, which is why the
    // connection's info reports TSQLParser::Create and folds to upper case.
    return [](TSQLParserClass ParserClass) -> std::unique_ptr<TSQLInfo> {
      return std::make_unique<TUpperSQLInfo>(ParserClass);
    };
  }
  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
};

// Only the command class changes, so GetSQLInfo reaches TLexerCommand's overrides.
class TLexerConnection : public TFakeConnection {
  IB_OBJECT_CLASS(TLexerConnection, TFakeConnection)

public:
  TCRCommandClass GetCommandClass() const override { return &TLexerCommand::Create; }
};

// GetSQLInfo builds the info on the first call and returns the same pointer afterwards. Parsing
// works through the parser class it was given, and upper case turns "t" into "T/".
TEST_F(SQLInfoTest, TheConnectionMakesItsSQLInfoOnceFromTheCommandClass) {
  std::unique_ptr<TCRConnection> connection(TCRConnection::New<TLexerConnection>());
  TSQLInfo* info = connection->GetSQLInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, connection->GetSQLInfo());
  EXPECT_EQ(info->GetIdentCase(), icUpper);
  EXPECT_EQ(info->ParserClass, &TSQLParser::Create);
  EXPECT_EQ(TablesOf(*info, "SELECT * FROM t"), "T/");

  // The core's command has no lexer of its own.
  std::unique_ptr<TCRConnection> base = NewFakeConnection();
  // The fake core command does not override GetParserClass, so building the info raises that
  // method's must-override error.
  EXPECT_EQ(MessageOf<Exception>([&] { base->GetSQLInfo(); }),
            "The TCRCommand.GetParserClass function must be overriden");
}

}  // namespace
