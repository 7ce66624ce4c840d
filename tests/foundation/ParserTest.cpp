// Tests of the generic lexer and the SQL lexer: lexemes, settings, errors,
// taking back and positions, and the lexeme tables with their length index.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "foundation/CRParser.h"
#include "runtime/FormatSettings.h"

namespace {

using Lexems = std::vector<std::pair<int, std::string>>;

// Every lexeme up to and including the end.
Lexems ReadAll(TParser& parser) {
  Lexems out;
  std::string text;
  // The cap of 1000 makes a lexer that never reaches the end lexeme fail the comparison instead of
  // looping.
  for (int i = 0; i < 1000; ++i) {
    int code = parser.GetNext(text);
    out.emplace_back(code, text);
    // The end lexeme itself is recorded, so each expected list ends with its entry.
    if (code == LexemeEnd) break;
  }
  return out;
}

// Sql picks TSQLParser::Create over a plain TParser. Setup, when set, changes one setting before
// the first lexeme is read.
struct LexCase {
  const char* Name;
  bool Sql;
  const char* Text;
  Lexems Expected;
  void (*Setup)(TParser&) = nullptr;
};

void BlanksOn(TParser& p) { p.SkipBlanks = false; }
void SkipComments(TParser& p) { p.SkipComments = true; }
void KeepQuotes(TParser& p) { p.KeepQuotes = true; }
void CommaSeparator(TParser& p) { p.DecimalSeparator = ','; }
void LowerKeywords(TParser& p) { p.UppercaseKeywords = false; }

class LexTest : public testing::TestWithParam<LexCase> {};

TEST_P(LexTest, GivesTheLexemes) {
  const LexCase& c = GetParam();
  std::unique_ptr<TParser> parser;
  if (c.Sql)
    parser = TSQLParser::Create(c.Text);
  else
    parser = std::make_unique<TParser>(c.Text);
  if (c.Setup != nullptr) c.Setup(*parser);
  EXPECT_EQ(ReadAll(*parser), c.Expected);
}

const int kId = LexemeIdentifier;
const int kNum = LexemeNumber;
const int kStr = LexemeString;
const int kBlank = LexemeBlank;
const int kComment = LexemeComment;
const int kUnknown = LexemeUnknownSymbol;

// Cases are named by their Name field. Only the SQL lexer reads "--" comments and only the generic
// one reads "//". A doubled quote ends a string and starts another. An exponent is not part of a
// number, and a trailing dot is a symbol. Keywords come back upper-case unless UppercaseKeywords
// is false. A run of skipped blanks becomes the text of the end lexeme.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LexTest,
    testing::Values(
        LexCase{"SqlKeywords", true, "select a from t",
                {{148, "SELECT"}, {kId, "a"}, {117, "FROM"}, {kId, "t"}, {0, ""}}},
        LexCase{"SqlKeywordsAsWritten", true, "select a From t",
                {{148, "select"}, {kId, "a"}, {117, "From"}, {kId, "t"}, {0, ""}},
                LowerKeywords},
        LexCase{"BlanksReported", false, "a  b",
                {{kId, "a"}, {kBlank, "  "}, {kId, "b"}, {0, ""}}, BlanksOn},
        LexCase{"BlanksOfEveryKind", false, "a\t\r\n b", {{kId, "a"}, {kBlank, "\t\r\n "}, {kId, "b"}, {0, ""}},
                BlanksOn},
        LexCase{"EmptyText", false, "", {{0, ""}}},
        LexCase{"OnlyBlanksReported", false, "  ", {{kBlank, "  "}, {0, ""}}, BlanksOn},
        // A skipped run is still the range of the end lexeme that follows it.
        LexCase{"OnlyBlanksSkipped", false, "  ", {{0, "  "}}},
        LexCase{"SqlInlineComment", true, "x -- note", {{kId, "x"}, {kComment, "-- note"}, {0, ""}}},
        LexCase{"SqlInlineCommentEndsAtLineBreak", true, "x -- note\ny",
                {{kId, "x"}, {kComment, "-- note"}, {kId, "y"}, {0, ""}}},
        LexCase{"GenericHasNoDashComment", false, "x -- note",
                {{kId, "x"}, {13, "-"}, {13, "-"}, {kId, "note"}, {0, ""}}},
        LexCase{"GenericSlashComment", false, "a // c\nb",
                {{kId, "a"}, {kComment, "// c"}, {kId, "b"}, {0, ""}}},
        LexCase{"SqlHasNoSlashComment", true, "a // c",
                {{kId, "a"}, {15, "/"}, {15, "/"}, {kId, "c"}, {0, ""}}},
        LexCase{"BlockComment", true, "a/* c */b", {{kId, "a"}, {kComment, "/* c */"}, {kId, "b"}, {0, ""}}},
        LexCase{"BlockCommentSkipped", true, "a /* c */ b", {{kId, "a"}, {kId, "b"}, {0, ""}}, SkipComments},
        LexCase{"SlashStarSlashOpensAComment", true, "a /*/ b */ c",
                {{kId, "a"}, {kComment, "/*/ b */"}, {kId, "c"}, {0, ""}}},
        LexCase{"UnterminatedComment", true, "a /* b", {{kId, "a"}, {kComment, "/* b"}, {0, ""}}},
        LexCase{"UnterminatedString", false, "'abc", {{kStr, "abc"}, {0, ""}}},
        LexCase{"UnterminatedStringKeepsQuote", false, "'abc", {{kStr, "'abc"}, {0, ""}}, KeepQuotes},
        LexCase{"LoneQuoteAtTheEnd", true, "a '", {{kId, "a"}, {kStr, ""}, {0, ""}}},
        LexCase{"DoubledQuoteEndsTheString", true, "'It''s'", {{kStr, "It"}, {kStr, "s"}, {0, ""}}},
        LexCase{"StringKeepsQuotes", true, "'It''s'", {{kStr, "'It'"}, {kStr, "'s'"}, {0, ""}},
                KeepQuotes},
        LexCase{"GenericDoubleQuoteString", false, "\"ab\" 'cd'", {{kStr, "ab"}, {kStr, "cd"}, {0, ""}}},
        LexCase{"SqlQuotedIdentifier", true, "\"select\" \"My Col\"",
                {{kId, "\"select\""}, {kId, "\"My Col\""}, {0, ""}}},
        LexCase{"Numbers", true, "12.5 12.x 1e5 3.",
                {{kNum, "12.5"}, {kNum, "12"}, {14, "."}, {kId, "x"}, {kNum, "1"}, {kId, "e5"},
                 {kNum, "3"}, {14, "."}, {0, ""}}},
        LexCase{"DecimalComma", false, "12,5 1.5", {{kNum, "12,5"}, {kNum, "1"}, {14, "."}, {kNum, "5"}, {0, ""}},
                CommaSeparator},
        LexCase{"Identifiers", false, "a$b1 $a _x",
                {{kId, "a$b1"}, {4, "$"}, {kId, "a"}, {kId, "_x"}, {0, ""}}},
        LexCase{"SqlLetters", true, "#temp $x", {{kId, "#temp"}, {kId, "$x"}, {0, ""}}},
        LexCase{"Utf8Letters", true, "\xC3\xA9t\xC3\xA9", {{kId, "\xC3\xA9t\xC3\xA9"}, {0, ""}}},
        LexCase{"UnknownSymbols", false, "{ ~", {{kUnknown, "{"}, {kUnknown, "~"}, {0, ""}}},
        LexCase{"SqlUnknownSymbols", true, "a+b<>c&", 
                {{kId, "a"}, {kUnknown, "+"}, {kId, "b"}, {kUnknown, "<"}, {kUnknown, ">"}, {kId, "c"},
                 {kUnknown, "&"}, {0, ""}}},
        LexCase{"SqlSymbols", true, "(*),./:;=?@",
                {{8, "("}, {10, "*"}, {9, ")"}, {12, ","}, {14, "."}, {15, "/"}, {16, ":"},
                 {17, ";"}, {19, "="}, {21, "?"}, {22, "@"}, {0, ""}}},
        LexCase{"GenericSymbolCodes", false, "!`@?",
                {{1, "!"}, {28, "`"}, {22, "@"}, {21, "?"}, {0, ""}}},
        LexCase{"GenericKeywords", false, "and Or not nand",
                {{29, "AND"}, {31, "OR"}, {30, "NOT"}, {kId, "nand"}, {0, ""}}}),
    [](const testing::TestParamInfo<LexCase>& info) { return std::string(info.param.Name); });

// Named parameters are found by the ':' lexemes, so a colon inside a string
// or a comment must never come back as a symbol.
TEST(Lexer, ColonsInsideStringsAndCommentsAreNoSymbols) {
  // Colons appear in strings, a doubled quote, a quoted identifier and both comment forms,
  // including a comment across a line break. Only the :p after "=" is a real parameter.
  const char* texts[] = {
      "SELECT ':a', 'It''s :b' FROM t WHERE x = :p -- :c\n/* :d */",
      "SELECT \"a:b\" FROM t /* x\n:e */ WHERE y = :p --:f",
  };
  for (const char* text : texts) {
    // Skipping comments changes which lexemes come back, but colons inside comments must stay
    // hidden either way.
    for (bool skip : {false, true}) {
      auto parser = TSQLParser::Create(text);
      parser->SkipComments = skip;
      Lexems lexems = ReadAll(*parser);
      std::vector<std::string> params;
      // The bound i + 1 < size keeps lexems[i + 1] valid. The lexeme after a colon symbol (code
      // 16, per the SqlSymbols case) is taken as the parameter name.
      for (size_t i = 0; i + 1 < lexems.size(); ++i)
        if (lexems[i].first == 16) params.push_back(lexems[i + 1].second);
      EXPECT_EQ(params, std::vector<std::string>{"p"}) << text;
    }
  }
}

// A set whose second bytes fall among ASCII's symbols: told its lead bytes,
// the lexer reads a name by its characters, and what follows it as before.
TEST(Lexer, LeadBytesKeepANameWhole) {
  struct Case {
    const char* Charset;
    std::string Text;  // a marker, then the name
    std::string Name;
  };
  const Case cases[] = {
      // SJIS_0208: ソ is 83 5C, 表 95 5C, 能 94 5C, 申 90 5C.
      {"SJIS_0208", ":\x83\x5C\x95\x5C||'x'", "\x83\x5C\x95\x5C"},
      {"sjis_0208", ":a\x94\x5C\x90\x5C" "1 ", "a\x94\x5C\x90\x5C" "1"},
      {"CP943C", ":\x83\x5C\x83\x5B)", "\x83\x5C\x83\x5B"},
      // BIG_5: 功 is A5 5C, 許 B3 5C; GBK: 乗 81 5E (a second byte "^"),
      // 丂 81 40 ("@").
      {"BIG_5", ":\xA5\x5C\xB3\x5C,", "\xA5\x5C\xB3\x5C"},
      {"GBK", ":\x81\x5E\x81\x40)", "\x81\x5E\x81\x40"},
      // GB18030's four bytes have digits second and fourth.
      {"GB18030", ":\x81\x30\x81\x30\x81\x5B=", "\x81\x30\x81\x30\x81\x5B"},
      {"KSC_5601", ":\x81\x41\x81\x5A ", "\x81\x41\x81\x5A"},
      // A lead byte last, or before a byte below 0x40, is a character alone.
      {"SJIS_0208", ":a\x83", "a\x83"},
      {"SJIS_0208", ":\x83;", "\x83"},
      // SJIS's half-width katakana are one byte: a 0x5C after one is a symbol.
      {"SJIS_0208", ":\xB1\x5C", "\xB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The lower-case "sjis_0208" case shows that the lookup ignores case.
    const TLeadBytes* lead = LeadBytesOfCharset(c.Charset);
    ASSERT_NE(lead, nullptr);
    auto parser = TSQLParser::Create(c.Text);
    parser->LeadBytes = lead;
    std::string text;
    // The first lexeme is the colon marker, so the name is read on its own after it.
    EXPECT_EQ(parser->GetNext(text), lcColon);
    EXPECT_EQ(parser->GetNext(text), kId);
    EXPECT_EQ(text, c.Name);
    // The position just past the marker and name shows the lexer stopped after the name's last
    // byte, not inside a character or after the following symbol.
    EXPECT_EQ(parser->CurrPos(), static_cast<int64_t>(c.Name.size()) + 1);
  }
  // Without them a second byte 0x5C ends the name (in UTF-8 no byte below
  // 128 stands inside a character).
  auto plain = TSQLParser::Create(":\x83\x5C");
  std::string text;
  plain->GetNext(text);
  EXPECT_EQ(plain->GetNext(text), kId);
  EXPECT_EQ(text, "\x83");
  // Sets whose every byte of a wider character is 128 or above need none.
  for (const char* charset :
       {"UTF8", "UNICODE_FSS", "NONE", "", "ISO8859_1", "EUCJ_0208", "GB_2312", "WIN1252"})
    EXPECT_EQ(LeadBytesOfCharset(charset), nullptr) << charset;
}

// The expected message gives the character's code in hex and the character itself. A zero byte
// inside the text is read as a character, not as the end. CurrPos stays at the bad character (1
// for "a\fb", 2 for "ab\0"), so the cursor is not moved past it.
TEST(Lexer, UnknownCharacterRaisesAndKeepsTheCursor) {
  struct Case {
    std::string Text;
    std::string Message;
    int64_t Pos;
  };
  const Case cases[] = {
      {"a\fb", std::string("Parser: The unknown symbol $0C  '\f'"), 1},
      {std::string("\x01", 1), std::string("Parser: The unknown symbol $01  '\x01'"), 0},
      {std::string("ab\0", 3), std::string("Parser: The unknown symbol $00  '") + '\0' + "'", 2},
  };
  for (const Case& c : cases) {
    for (bool sql : {false, true}) {
      // Each text is read by both lexers, and both must raise the same error at the same place.
      std::unique_ptr<TParser> parser =
          sql ? std::unique_ptr<TParser>(TSQLParser::Create(c.Text)) : std::make_unique<TParser>(c.Text);
      std::string text;
      try {
        while (parser->GetNext(text) != LexemeEnd) {
        }
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "Exception");
        EXPECT_EQ(e.Message, c.Message);
        EXPECT_EQ(parser->CurrPos(), c.Pos);
      }
    }
  }
}

TEST(Lexer, GenericSeparatorComesFromTheFormatSettings) {
  // Restore puts the shared setting back when the test ends, so later tests see the separator they
  // started with.
  struct Restore {
    char saved = DefaultFormatSettings().DecimalSeparator;
    ~Restore() { DefaultFormatSettings().DecimalSeparator = saved; }
  } restore;
  DefaultFormatSettings().DecimalSeparator = ',';
  TParser generic("1,5");
  EXPECT_EQ(ReadAll(generic), (Lexems{{kNum, "1,5"}, {0, ""}}));
  // The SQL lexer ignores the setting: its comma is symbol 12 and its "." stays the decimal point.
  auto sql = TSQLParser::Create("1,5 2.5");
  EXPECT_EQ(ReadAll(*sql), (Lexems{{kNum, "1"}, {12, ","}, {kNum, "5"}, {kNum, "2.5"}, {0, ""}}));
}

TEST(Lexer, BackReadsTheLastLexemeAgain) {
  {
    // With blanks skipped, StartPos of "b" lies before the blanks. Back and a new GetNext give "b"
    // again, and then the end.
    TParser skipping("a  b");
    std::string text;
    skipping.GetNext(text);
    ASSERT_EQ(skipping.GetNext(text), LexemeIdentifier);
    EXPECT_EQ(skipping.StartPos(), 1);  // just after "a", before the blanks
    skipping.Back();
    EXPECT_EQ(skipping.GetNext(text), LexemeIdentifier);
    EXPECT_EQ(text, "b");
    EXPECT_EQ(skipping.GetNext(text), LexemeEnd);
  }
  TParser parser("a  b c");
  parser.SkipBlanks = false;
  std::string text;
  ASSERT_EQ(parser.GetNext(text), LexemeIdentifier);
  ASSERT_EQ(parser.GetNext(text), LexemeBlank);
  ASSERT_EQ(parser.GetNext(text), LexemeIdentifier);
  EXPECT_EQ(text, "b");
  // With blanks reported, "b" starts at 3, the blank before it at 1, and the cursor sits at 4.
  // Back returns the cursor to 3.
  EXPECT_EQ(parser.StartPos(), 3);
  EXPECT_EQ(parser.PrevStartPos(), 1);
  EXPECT_EQ(parser.CurrPos(), 4);
  parser.Back();
  EXPECT_EQ(parser.CurrPos(), 3);
  EXPECT_EQ(parser.GetNext(text), LexemeIdentifier);
  EXPECT_EQ(text, "b");
}

TEST(Lexer, StartPosLiesBeforeTheSkippedBlanksAndComments) {
  auto parser = TSQLParser::Create("a  /* x */ b");
  parser->SkipComments = true;
  std::string text;
  parser->GetNext(text);
  parser->GetNext(text);
  EXPECT_EQ(text, "b");
  // StartPos 1 lies before both the skipped blanks and the comment, and PrevStartPos 0 is the
  // start of "a". After the end, GetNext keeps giving the end lexeme.
  EXPECT_EQ(parser->StartPos(), 1);
  EXPECT_EQ(parser->PrevStartPos(), 0);
  parser->Back();
  EXPECT_EQ(parser->GetNext(text), LexemeIdentifier);
  EXPECT_EQ(text, "b");
  EXPECT_EQ(parser->GetNext(text), LexemeEnd);
  EXPECT_EQ(parser->GetNext(text), LexemeEnd);
}

TEST(Lexer, ToBeginStartsOver) {
  auto parser = TSQLParser::Create("select x");
  std::string text;
  parser->GetNext(text);
  parser->GetNext(text);
  // ToBegin puts the cursor back at 0, and "select" is read as keyword 148 again.
  parser->ToBegin();
  EXPECT_EQ(parser->CurrPos(), 0);
  EXPECT_EQ(parser->GetNext(text), 148);
}

TEST(Lexer, GetNextNoKeywordsGivesTheWordAsWritten) {
  auto parser = TSQLParser::Create("select from");
  std::string text;
  // GetNextNoKeywords gives "select" as an identifier, as written. The next GetNext still turns
  // "from" into keyword 117, upper-cased.
  EXPECT_EQ(parser->GetNextNoKeywords(text), LexemeIdentifier);
  EXPECT_EQ(text, "select");
  EXPECT_EQ(parser->GetNext(text), 117);
  EXPECT_EQ(text, "FROM");
}

TEST(Lexer, ToLexemCountsBrackets) {
  TParser parser("f(a, (b)) )");
  // Code 9 is ")". Counting brackets, the search passes the inner pair and stops after the ")" at
  // offset 8, which matches the opening one (CurrPos 9). Without counting it stops after the first
  // ")" at offset 7 (CurrPos 8). A search that finds nothing returns the end.
  EXPECT_EQ(parser.ToLexem(9, true), 9);
  EXPECT_EQ(parser.CurrPos(), 9);
  TParser plain("f(a, (b)) )");
  EXPECT_EQ(plain.ToLexem(9, false), 9);
  EXPECT_EQ(plain.CurrPos(), 8);
  TParser missing("a b");
  EXPECT_EQ(missing.ToLexem(9, true), LexemeEnd);
}

TEST(Lexer, ToAnyLexemStopsAtDepthZeroOrAtAClose) {
  TParser close("a) , b");
  // A ")" at depth zero stops the search for "," and is returned itself, with the cursor just past
  // it.
  EXPECT_EQ(close.ToAnyLexem({12}, true), 9);
  EXPECT_EQ(close.CurrPos(), 2);
  auto nested = TSQLParser::Create("(select 1) , select");
  // The select inside the brackets is passed over; the search stops after the second select, at
  // offset 19.
  EXPECT_EQ(nested->ToAnyLexem({148}), 148);
  EXPECT_EQ(nested->CurrPos(), 19);
  TParser none("(a , b)");
  // The comma lies only inside the brackets, so the search reaches the end.
  EXPECT_EQ(none.ToAnyLexem({12}), LexemeEnd);
}

TEST(Lexer, FindLexemFoldsOnlyAsciiLetters) {
  TSQLParser parser("xx sElEcT where_ \xC3\xA9");
  // Positions here start at 1, so 4 is the "s" of "sElEcT". Mixed case still matches SELECT.
  EXPECT_GE(parser.FindLexem(4, 6, SQLKeywordLexems), 0);
  EXPECT_EQ(SQLKeywordLexems->GetValue(parser.FindLexem(4, 6, SQLKeywordLexems)), 148);
  // "where_" is no keyword and the bytes of the é at 18 match nothing. A length of 40, above the
  // table's longest entry, finds nothing.
  EXPECT_EQ(parser.FindLexem(11, 6, SQLKeywordLexems), -1);
  EXPECT_EQ(parser.FindLexem(18, 2, SQLKeywordLexems), -1);
  EXPECT_EQ(parser.FindLexem(1, 40, SQLKeywordLexems), -1);
}

TEST(LexemTables, HoldTheirEntries) {
  EXPECT_EQ(SymbolLexems->Count(), 28);
  EXPECT_EQ(BoolSymbolLexems->Count(), 3);
  EXPECT_EQ(SQLSymbolLexems->Count(), 11);
  EXPECT_EQ(SQLKeywordLexems->Count(), 53);
  EXPECT_EQ(SQLKeywordLexems->MaxLength(), 11);  // TRANSACTION
  EXPECT_EQ(SymbolLexems->MaxLength(), 1);
  struct Entry {
    TLexemList* Table;
    const char* Text;
    int Code;
  };
  const Entry entries[] = {
      {SymbolLexems, "!", 1},         {SymbolLexems, "(", 8},        {SymbolLexems, "/", 15},
      {SymbolLexems, ":", 16},        {SymbolLexems, "@", 22},       {SymbolLexems, "`", 28},
      {SQLKeywordLexems, "ALL", 100}, {SQLKeywordLexems, "INTO", 124}, {SQLKeywordLexems, "OR", 135},
      {SQLKeywordLexems, "VALUES", 158}, {SQLKeywordLexems, "CONFLICT", 163},
      {SQLKeywordLexems, "FIRST", 164},
  };
  for (const Entry& e : entries) {
    int index = -1;
    ASSERT_TRUE(e.Table->Find(e.Text, index)) << e.Text;
    EXPECT_EQ(e.Table->GetValue(index), e.Code) << e.Text;
  }
}

TEST(LexemTables, SqlClausePredicates) {
  TSQLParser parser("");
  // Ordered pairs of clauses give 1 or -1 and equal codes give 0. A pair with 117, which IsClause
  // rejects, gives -2.
  EXPECT_EQ(parser.CompareClauses(136, 156), 1);
  EXPECT_EQ(parser.CompareClauses(156, 136), -1);
  EXPECT_EQ(parser.CompareClauses(119, 119), 0);
  EXPECT_EQ(parser.CompareClauses(117, 156), -2);
  EXPECT_EQ(parser.CompareClauses(123, 130), -1);
  EXPECT_TRUE(parser.IsClause(123));
  EXPECT_FALSE(parser.IsClause(117));
  for (int code : {118, 121, 126, 127, 138, 145}) EXPECT_TRUE(parser.IsJoinKeyword(code));
  EXPECT_FALSE(parser.IsJoinKeyword(133));
  EXPECT_TRUE(parser.IsSelectModifier(100));
  EXPECT_TRUE(parser.IsSelectModifier(111));
  EXPECT_FALSE(parser.IsSelectModifier(148));
  // The match is case-sensitive: only "NULL" counts.
  EXPECT_TRUE(TSQLParser::IsNullWord("NULL"));
  EXPECT_FALSE(TSQLParser::IsNullWord("null"));
}

TEST(LexemList, IndexFollowsEveryChange) {
  TLexemList table;
  // An empty table has no buckets and a MaxLength of -1.
  EXPECT_EQ(table.GetLengthBucket(1), nullptr);
  EXPECT_EQ(table.MaxLength(), -1);
  table.Add("AS", 1);
  table.Add("ALL", 2);
  table.Add("AT", 3);
  table.Sort();
  ASSERT_NE(table.GetLengthBucket(2), nullptr);
  // Buckets hold indexes into the sorted order ALL, AS, AT, so the two-letter bucket holds 1 and
  // 2.
  EXPECT_EQ(*table.GetLengthBucket(2), (std::vector<int>{1, 2}));  // AS, AT after ALL
  EXPECT_EQ(*table.GetLengthBucket(3), (std::vector<int>{0}));
  EXPECT_EQ(table.GetLengthBucket(4), nullptr);
  EXPECT_EQ(table.MaxLength(), 3);
  // An Add after Sort updates the length index: MaxLength becomes 7 and FindLexem finds BETWEEN
  // without another Sort.
  table.Add("BETWEEN", 4);
  EXPECT_EQ(table.MaxLength(), 7);
  TParser parser("between at");
  int index = parser.FindLexem(1, 7, &table);
  ASSERT_GE(index, 0);
  EXPECT_EQ(table.GetValue(index), 4);
  EXPECT_EQ(table.GetValue(parser.FindLexem(9, 2, &table)), 3);
  // Clear empties the index too, so the same lookup gives -1.
  table.Clear();
  EXPECT_EQ(parser.FindLexem(1, 7, &table), -1);
}

TEST(LexemList, FirstLookupsFromManyThreadsAgree) {
  TLexemList table;
  for (int i = 0; i < 200; ++i) table.Add("W" + std::to_string(i), i + 1);
  table.Sort();
  TParser parser("W150");
  std::vector<int> found(8, -2);
  std::vector<std::thread> threads;
  // Eight threads make the first lookup of a freshly sorted table at once. Each must get the index
  // of W150, whose value is 151 because each value was added as i + 1.
  for (size_t t = 0; t < found.size(); ++t)
    threads.emplace_back([&, t] { found[t] = parser.FindLexem(1, 4, &table); });
  for (std::thread& th : threads) th.join();
  for (int index : found) {
    ASSERT_GE(index, 0);
    EXPECT_EQ(table.GetValue(index), 151);
  }
}

}  // namespace
