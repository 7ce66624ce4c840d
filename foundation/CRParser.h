// The lexer: lexeme codes, the (text, code) tables with their length index,
// the generic lexer TParser, and the SQL lexer TSQLParser with the routines
// that read and edit the top-level clauses of a SELECT statement.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CRTypes.h"
#include "foundation/CharsetCodes.h"
#include "runtime/Threads.h"

// Lexeme codes below 1; positive codes come from the tables a lexer installs.
inline constexpr int32_t LexemeEnd = 0;
inline constexpr int32_t LexemeUnknownSymbol = -102;
inline constexpr int32_t LexemeIdentifier = -103;
inline constexpr int32_t LexemeNumber = -105;
inline constexpr int32_t LexemeString = -106;
inline constexpr int32_t LexemeBlank = -107;
inline constexpr int32_t LexemeComment = -108;

// Codes of the SQL tables that the lexer and the clause routines rely on.
inline constexpr int32_t lcOpenBracket = 8;
inline constexpr int32_t lcCloseBracket = 9;
inline constexpr int32_t lcComma = 12;
inline constexpr int32_t lcColon = 16;
inline constexpr int32_t lcSemicolon = 17;
inline constexpr int32_t lcQuestion = 21;
inline constexpr int32_t lcAt = 22;
inline constexpr int32_t lxALL = 100;
inline constexpr int32_t lxAS = 102;
inline constexpr int32_t lxASC = 103;
inline constexpr int32_t lxBY = 105;
inline constexpr int32_t lxCASE = 106;
inline constexpr int32_t lxDELETE = 109;
inline constexpr int32_t lxDESC = 110;
inline constexpr int32_t lxDISTINCT = 111;
inline constexpr int32_t lxEND = 113;
inline constexpr int32_t lxFROM = 117;
inline constexpr int32_t lxFULL = 118;
inline constexpr int32_t lxGROUP = 119;
inline constexpr int32_t lxHAVING = 120;
inline constexpr int32_t lxINNER = 121;
inline constexpr int32_t lxINSERT = 122;
inline constexpr int32_t lxINTO = 124;
inline constexpr int32_t lxJOIN = 126;
inline constexpr int32_t lxLEFT = 127;
inline constexpr int32_t lxMINUS = 130;
inline constexpr int32_t lxORDER = 136;
inline constexpr int32_t lxOUTER = 138;
inline constexpr int32_t lxRETURNING = 144;
inline constexpr int32_t lxRIGHT = 145;
inline constexpr int32_t lxSELECT = 148;
inline constexpr int32_t lxUNION = 153;
inline constexpr int32_t lxUPDATE = 154;
inline constexpr int32_t lxWHERE = 156;
inline constexpr int32_t lxWITH = 157;
inline constexpr int32_t lxFIRST = 164;

// A sorted (text, code) table of a lexer. Lookups go through an index of the
// items by text length, built on first use under the table's lock and
// discarded on every change. Tables are filled and sorted at start-up and
// only read afterwards, so a published index is read without the lock.
class TLexemList : public TIntValueStringList {
  IB_OBJECT_CLASS(TLexemList, TIntValueStringList)

public:
  TLexemList();
  ~TLexemList() override;

  // The indexes of the items whose text is Len long, in item order; null
  // when there is none.
  const std::vector<int>* GetLengthBucket(int64_t Len) const;
  // The length of the longest text (-1 for an empty table).
  int MaxLength() const;

protected:
  void Changed() override;

private:
  struct LengthIndex {
    std::vector<std::vector<int>> Buckets;  // an empty bucket stands for none
    int MaxLength = -1;
  };

  const LengthIndex& Index() const;
  const LengthIndex& BuildLengthIndex() const;
  void ClearLengthIndex();

  mutable std::atomic<LengthIndex*> index_{nullptr};
  mutable TCriticalSection lock_;
};

// An entry of a lexeme table as the source writes it.
struct TLexemEntry {
  const char* Text;
  int32_t Code;
};

// A new table of the entries, sorted.
template <size_t N>
std::unique_ptr<TLexemList> MakeLexemTable(const TLexemEntry (&Entries)[N]) {
  auto table = std::make_unique<TLexemList>();
  for (const TLexemEntry& entry : Entries) table->Add(entry.Text, entry.Code);
  table->Sort();
  return table;
}

// The text a lexer reads: its own copy of a string handed to it, or, made by
// Borrowed, a text its creator keeps unchanged for the lexer's life, read
// where it lies (a statement of megabytes is scanned without a copy).
class TLexerText {
public:
  TLexerText(std::string Text) : own_(std::move(Text)) {}
  TLexerText(const char* Text) : own_(Text) {}
  static TLexerText Borrowed(std::string_view Text) {
    TLexerText text{std::string()};
    text.borrowed_ = Text;
    text.isBorrowed_ = true;
    return text;
  }

private:
  friend class TParser;
  std::string own_;
  std::string_view borrowed_;
  bool isBorrowed_ = false;
};

// The generic lexer. Character classes are virtual; the vocabulary is the
// symbol and keyword tables that the class installs (the lexer does not own
// them). Positions handed out are 0-based counts of characters; the cursor
// inside is 1-based.
class TParser : public TObject {
  IB_OBJECT_CLASS(TParser, TObject)

public:
  // Runs this class's InitParser. A subclass that replaces InitParser calls
  // it again from its own constructor, so the most derived defaults win.
  explicit TParser(TLexerText Text);
  ~TParser() override = default;
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  virtual void InitParser();
  virtual void ToBegin();

  // Reads the next lexeme; returns its code (LexemeEnd at the end) and text.
  virtual int GetNext(std::string& Text);
  // Reads the next lexeme and returns its code; its text is made only when
  // asked (CurrentText), so a comment of megabytes is passed over uncopied.
  int GetNextCode();
  // The text of the lexeme the last read returned, as GetNext gives it.
  std::string CurrentText() const;
  // As GetNext, but keywords come back as identifiers with their own text.
  int GetNextNoKeywords(std::string& Text);
  // The same as GetNextCode (the text for CurrentText).
  int GetNextCodeNoKeywords();
  // Takes back the last lexeme (with the blanks and comments before it).
  void Back() noexcept { pos_ = readStart_; }

  // Reads until Code (with SkipBrackets: at bracket depth 0) or the end;
  // returns the last code read.
  int ToLexem(int Code, bool SkipBrackets = false);
  // Reads until a code of Codes at bracket depth 0, or, with StopAtClose, a
  // ")" that closes a bracket opened before; returns it, or 0 at the end.
  int ToAnyLexem(const std::vector<int>& Codes, bool StopAtClose = false);

  // Characters read so far.
  int64_t CurrPos() const noexcept { return pos_ - 1; }
  // Where the reading of the last lexeme began (before its blanks and
  // comments), and where that of the lexeme before it began.
  int64_t StartPos() const noexcept { return readStart_ - 1; }
  int64_t PrevStartPos() const noexcept { return prevReadStart_ - 1; }

  // The character at 1-based Pos, or 0 outside the text.
  char GetChar(int64_t Pos) const noexcept {
    return Pos >= 1 && Pos <= textLength_ ? text_[static_cast<size_t>(Pos - 1)] : '\0';
  }
  // The index of the entry of Table that equals the Length characters from
  // 1-based Start (a-z folded), or -1.
  int FindLexem(int64_t Start, int64_t Length, const TLexemList* Table) const;

  bool SkipBlanks = true;
  bool SkipComments = false;
  bool NoInlineComments = false;
  bool UppercaseKeywords = true;
  bool KeepQuotes = false;
  char DecimalSeparator = '.';
  std::string CommentBegin;
  std::string CommentEnd;
  // The lead bytes of the text's set, or null: with them a lead byte and the
  // byte after it (from 0x40) are one character of a name, so a second byte
  // 0x5C is no backslash that ends it.
  const TLeadBytes* LeadBytes = nullptr;

protected:
  virtual bool IsSymbol(char Ch) const;
  virtual bool IsAlpha(char Ch) const;
  virtual bool IsNumber(char Ch) const;
  virtual bool IsStringQuote(char Ch) const;
  // Moves the cursor to the next Ch, the one under the cursor included, or
  // past the end of the text.
  virtual void FindChar(char Ch);
  virtual bool IsIdentQuote(char Ch) const;
  virtual bool IsInlineComment(char Ch, int64_t Pos) const;

  int64_t TextLength() const noexcept { return textLength_; }
  int64_t Cursor() const noexcept { return pos_; }
  void SetCursor(int64_t Pos) noexcept { pos_ = Pos; }

  TLexemList* SymbolTable = nullptr;
  TLexemList* KeywordTable = nullptr;

private:
  int ReadLexem(std::string& Text);
  // The bytes of the character at 1-based Pos of a name: 2 for a lead byte
  // of LeadBytes followed by its second byte, else 1.
  int64_t NameCharSize(int64_t Pos) const noexcept;
  int ReadSymbol(std::string& Text);
  [[noreturn]] void RaiseUnknownSymbol(char Ch) const;

  int64_t readStart_ = 1;
  int64_t prevReadStart_ = 1;
  int64_t lexemStart_ = -1;
  int64_t lexemLength_ = 0;
  int currCode_ = LexemeBlank;
  // The current lexeme's text: a symbol's from its table; any other's is
  // its place in the text (currStart_, currLength_, 0 for none), upper-cased
  // when it is a keyword and UppercaseKeywords was on.
  std::string currSymbol_;
  int64_t currStart_ = -1;
  int64_t currLength_ = 0;
  bool currUpper_ = false;
  std::string ownText_;     // the text, when the lexer was handed its own
  std::string_view text_;   // what it reads: ownText_ or a borrowed text
  int64_t textLength_ = 0;
  int64_t pos_ = 1;
  bool noKeywords_ = false;
};

// The clause codes of a statement in the order the clauses stand in it.
class TClauseList : public TObject {
  IB_OBJECT_CLASS(TClauseList, TObject)

public:
  int Add(int32_t Code);
  int IndexOf(int32_t Code) const noexcept;
  int Count() const noexcept { return static_cast<int>(codes_.size()); }

private:
  std::vector<int32_t> codes_;
};

class TSQLParser;
// A class reference of an SQL lexer: its virtual constructor. Every lexer
// class has a static Create of this shape, so &TSQLParser::Create is one.
using TSQLParserClass = std::unique_ptr<TSQLParser> (*)(TLexerText Text);

// The lexer set up for SQL: "--" comments, single-quoted strings, double-
// quoted identifiers, "#" and "$" as letters, and a clause list that says
// which keywords open a clause of a SELECT and in which order.
class TSQLParser : public TParser {
  IB_OBJECT_CLASS(TSQLParser, TParser)

public:
  explicit TSQLParser(TLexerText Text);
  static std::unique_ptr<TSQLParser> Create(TLexerText Text);

  void InitParser() override;

  virtual bool IsJoinKeyword(int Code) const;
  virtual bool IsSelectModifier(int Code) const;
  // True for exactly "NULL".
  static bool IsNullWord(const std::string& Text);

  bool IsClause(int Code) const;
  // -2 when A or B is no clause; else -1, 0 or 1 as A stands before, at or
  // after B in the clause list.
  int CompareClauses(int A, int B) const;

protected:
  bool IsAlpha(char Ch) const override;
  bool IsStringQuote(char Ch) const override;
  bool IsIdentQuote(char Ch) const override;
  bool IsInlineComment(char Ch, int64_t Pos) const override;

  TClauseList* ClauseList = nullptr;
};

// The process-wide tables, built by the start-up of this component and freed
// by its shut-down.
extern TLexemList* SymbolLexems;
extern TLexemList* BoolSymbolLexems;
extern TLexemList* SQLSymbolLexems;
extern TLexemList* SQLKeywordLexems;
extern TClauseList* SQLClauseList;

// Start-up step (slot LexerTables): builds the five tables in order; the
// final step frees them.
void CRParserInit();
void CRParserFinal() noexcept;

// Clause routines over the first top-level SELECT (after a WITH prefix, the
// SELECT that follows it at bracket depth 0). Each runs its own lexer of
// ParserClass. A clause keyword right after a lexeme whose text is MacroText
// does not count. Positions are 1-based. A text without a top-level SELECT
// is returned unchanged, or gives an empty clause, or positions -1.
std::string GetClauseText(const std::string& SQL, TSQLParserClass ParserClass, bool SkipComments,
                          int ClauseCode, const std::string& MacroText);
std::string GetFromClause(const std::string& SQL, TSQLParserClass ParserClass, bool SkipComments,
                          const std::string& MacroText);
std::string GetWhereCondition(const std::string& SQL, TSQLParserClass ParserClass,
                              bool SkipComments, const std::string& MacroText);
// Finds the WHERE condition (StartPos to EndPos) or the place for one (after
// EndPos) and turns Condition into the text to insert after EndPos; when
// EndPos >= StartPos the caller also inserts "(" before StartPos.
void FindWherePos(const std::string& SQL, std::string& Condition, TSQLParserClass ParserClass,
                  bool SkipComments, const std::string& MacroText, int64_t& StartPos,
                  int64_t& EndPos);
// Adds Condition to the WHERE clause with AND, or adds a WHERE clause.
std::string AddWhere(const std::string& SQL, const std::string& Condition,
                     TSQLParserClass ParserClass, bool SkipComments, const std::string& MacroText);
// Replaces the WHERE condition, or adds a WHERE clause.
std::string SetWhere(const std::string& SQL, const std::string& Condition,
                     TSQLParserClass ParserClass, bool SkipComments, const std::string& MacroText);
// Replaces the ORDER BY list, adds an ORDER BY clause, or with empty Fields
// removes it. A ";" in Fields stands for ",".
std::string SetOrderBy(const std::string& SQL, const std::string& Fields,
                       TSQLParserClass ParserClass);
