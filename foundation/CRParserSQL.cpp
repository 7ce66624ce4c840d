// The SQL lexer and the routines that read and edit the top-level clauses of
// a SELECT statement (FROM, WHERE, ORDER BY).
#include "foundation/CRParser.h"

// ---------------------------------------------------------------- TSQLParser

TSQLParser::TSQLParser(TLexerText Text) : TParser(std::move(Text)) { TSQLParser::InitParser(); }

std::unique_ptr<TSQLParser> TSQLParser::Create(TLexerText Text) {
  return std::make_unique<TSQLParser>(std::move(Text));
}

void TSQLParser::InitParser() {
  TParser::InitParser();
  KeywordTable = SQLKeywordLexems;
  SymbolTable = SQLSymbolLexems;
  ClauseList = SQLClauseList;
  DecimalSeparator = '.';
}

bool TSQLParser::IsAlpha(char Ch) const { return TParser::IsAlpha(Ch) || Ch == '#' || Ch == '$'; }

bool TSQLParser::IsStringQuote(char Ch) const { return Ch == '\''; }

bool TSQLParser::IsIdentQuote(char Ch) const { return Ch == '"'; }

bool TSQLParser::IsInlineComment(char Ch, int64_t Pos) const {
  return Ch == '-' && Pos + 1 <= TextLength() && GetChar(Pos + 1) == '-';
}

bool TSQLParser::IsJoinKeyword(int Code) const {
  switch (Code) {
    case lxFULL:
    case lxINNER:
    case lxJOIN:
    case lxLEFT:
    case lxOUTER:
    case lxRIGHT:
      return true;
    default:
      return false;
  }
}

bool TSQLParser::IsSelectModifier(int Code) const { return Code == lxALL || Code == lxDISTINCT; }

bool TSQLParser::IsNullWord(const std::string& Text) { return Text == "NULL"; }

bool TSQLParser::IsClause(int Code) const {
  return ClauseList != nullptr && ClauseList->IndexOf(Code) >= 0;
}

int TSQLParser::CompareClauses(int A, int B) const {
  if (ClauseList == nullptr) return -2;
  int a = ClauseList->IndexOf(A);
  int b = ClauseList->IndexOf(B);
  if (a < 0 || b < 0) return -2;
  return a > b ? 1 : (a < b ? -1 : 0);
}

// ----------------------------------------------------------- clause routines

namespace {

// Text edits with 1-based indexes that never reach outside the text: an
// index past the end appends, a count that runs past the end is cut.
void InsertAt(std::string& s, const std::string& sub, int64_t index) {
  if (index < 1) index = 1;
  if (index > static_cast<int64_t>(s.size()) + 1) index = static_cast<int64_t>(s.size()) + 1;
  s.insert(static_cast<size_t>(index - 1), sub);
}

void DeleteAt(std::string& s, int64_t index, int64_t count) {
  if (index < 1 || index > static_cast<int64_t>(s.size()) || count <= 0) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

std::string CopyAt(const std::string& s, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<int64_t>(s.size())) return std::string();
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// The 1-based index where the text of a clause begins, with the lexer just
// past the clause's keyword: one blank after the keyword separates it from
// the text; a text that follows the keyword directly ("WHERE(a=1)",
// "FROM(SELECT ...)", "WHERE\"A\"=1") begins right there.
int64_t ClauseTextStart(const TSQLParser& parser) {
  const int64_t next = parser.CurrPos() + 1;
  switch (parser.GetChar(next)) {
    case ' ':
    case '\t':
    case '\n':
    case '\r': return next + 1;
    default: return next;
  }
}

bool IsBlankOnly(const std::string& s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) > ' ') return false;
  return true;
}

std::unique_ptr<TSQLParser> NewParser(TSQLParserClass ParserClass, const std::string& SQL) {
  return (ParserClass != nullptr ? ParserClass : &TSQLParser::Create)(SQL);
}

// Moves to the first top-level SELECT, passing over the common table
// expressions of a WITH prefix; false when there is none.
bool FindStatement(TSQLParser& parser) {
  int code = parser.ToAnyLexem({lxWITH, lxSELECT});
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  return code != LexemeEnd;
}

}  // namespace

std::string GetClauseText(const std::string& SQL, TSQLParserClass ParserClass, bool SkipComments,
                          int ClauseCode, const std::string& MacroText) {
  auto parser = NewParser(ParserClass, SQL);
  parser->SkipComments = SkipComments;
  if (!FindStatement(*parser)) return std::string();
  int64_t start = 0;
  int depth = 0;
  bool afterMacro = false;
  std::string text;
  for (;;) {
    int code = parser->GetNext(text);
    if (code == ClauseCode && !afterMacro && depth == 0)
      start = ClauseTextStart(*parser);
    else if (code == lcOpenBracket)
      ++depth;
    else if (code == lcCloseBracket)
      --depth;
    afterMacro = code != LexemeString && text == MacroText;
    if (code == LexemeEnd) break;
    if (depth != 0) continue;
    if (parser->IsClause(code) && code != ClauseCode) {
      parser->Back();
      break;
    }
  }
  if (start <= 0) return std::string();
  return CopyAt(SQL, start, parser->CurrPos() - start + 1);
}

std::string GetFromClause(const std::string& SQL, TSQLParserClass ParserClass, bool SkipComments,
                          const std::string& MacroText) {
  return GetClauseText(SQL, ParserClass, SkipComments, lxFROM, MacroText);
}

std::string GetWhereCondition(const std::string& SQL, TSQLParserClass ParserClass,
                              bool SkipComments, const std::string& MacroText) {
  return GetClauseText(SQL, ParserClass, SkipComments, lxWHERE, MacroText);
}

void FindWherePos(const std::string& SQL, std::string& Condition, TSQLParserClass ParserClass,
                  bool SkipComments, const std::string& MacroText, int64_t& StartPos,
                  int64_t& EndPos) {
  auto parser = NewParser(ParserClass, SQL);
  parser->SkipComments = SkipComments;
  if (!FindStatement(*parser)) {
    StartPos = -1;
    EndPos = -1;
    return;
  }
  bool afterMacro = false;
  bool fromSeen = false;
  bool whereSeen = false;
  int64_t wherePos = 0;
  int code = 0;
  int prev = 0;
  int beforePrev = 0;
  // Where the reading of the latest run of comments began.
  int64_t commentsStart = 0;
  int depth = 0;
  std::string text;
  for (;;) {
    beforePrev = prev;
    prev = code;
    code = parser->GetNext(text);
    if (code == LexemeComment && prev != LexemeComment) commentsStart = parser->StartPos();
    if (code == lxWHERE && !afterMacro && depth == 0) {
      whereSeen = true;
      wherePos = ClauseTextStart(*parser);
    } else if (code == lxFROM && !afterMacro && depth == 0) {
      fromSeen = true;
    } else if (code == lcOpenBracket) {
      ++depth;
    } else if (code == lcCloseBracket) {
      --depth;
    }
    afterMacro = code != LexemeString && text == MacroText;
    if (code == LexemeEnd) break;
    if (fromSeen && depth == 0 && parser->IsClause(code) && code != lxWHERE) break;
  }
  // EndPos: the index of the last character before the stop (before a
  // before a closing ";" when the statement ends with one, and before the
  // comments in front of that ";", whose line the condition must not join).
  const bool closingSemicolon = code == LexemeEnd && prev == lcSemicolon;
  if (closingSemicolon && beforePrev == LexemeComment)
    EndPos = commentsStart;
  else
    EndPos = closingSemicolon ? parser->PrevStartPos() : parser->StartPos();
  if (whereSeen) {
    StartPos = wherePos;
    if (prev == LexemeComment) {
      // The line feed ends an inline comment that may close the condition.
      Condition = "\n) AND " + Condition + " ";
    } else if (EndPos < StartPos) {
      Condition = " " + Condition;
      StartPos = EndPos + 1;
    } else {
      Condition = ") AND " + Condition + " ";
    }
  } else {
    Condition = "\nWHERE " + Condition + " ";
    StartPos = EndPos + 1;
  }
}

std::string AddWhere(const std::string& SQL, const std::string& Condition,
                     TSQLParserClass ParserClass, bool SkipComments, const std::string& MacroText) {
  std::string result = SQL;
  if (IsBlankOnly(Condition)) return result;
  std::string text = Condition;
  int64_t startPos = 0;
  int64_t endPos = 0;
  FindWherePos(SQL, text, ParserClass, SkipComments, MacroText, startPos, endPos);
  if (startPos == -1) return result;
  InsertAt(result, text, endPos + 1);
  if (endPos >= startPos) InsertAt(result, "(", startPos);
  return result;
}

std::string SetWhere(const std::string& SQL, const std::string& Condition,
                     TSQLParserClass ParserClass, bool SkipComments, const std::string& MacroText) {
  std::string result = SQL;
  if (IsBlankOnly(Condition)) return result;
  std::string newText = " " + Condition;
  std::string text = Condition;
  int64_t startPos = 0;
  int64_t endPos = 0;
  FindWherePos(SQL, text, ParserClass, SkipComments, MacroText, startPos, endPos);
  if (startPos == -1) return result;
  if (endPos < startPos)
    newText = text;
  else
    DeleteAt(result, startPos, endPos - startPos + 1);
  InsertAt(result, newText, startPos);
  return result;
}

std::string SetOrderBy(const std::string& SQL, const std::string& Fields,
                       TSQLParserClass ParserClass) {
  std::string fields = Fields;
  for (char& ch : fields)
    if (ch == ';') ch = ',';
  std::string result = SQL;
  auto parser = NewParser(ParserClass, result);
  parser->SkipBlanks = false;
  parser->SkipComments = true;
  if (!FindStatement(*parser)) return result;

  int64_t insPos = 0;
  int64_t endPos = 0;
  // The index of the last character of the latest lexeme that is neither a
  // blank nor a comment: a clause added at the end goes there, so that a
  // closing "--" comment does not swallow it.
  int64_t lexemeEnd = parser->CurrPos();
  int depth = 0;
  int prev = 0;
  int code = parser->GetNextCode();
  for (;;) {
    if (code == LexemeBlank) {
      if (endPos == 0) endPos = parser->StartPos();
    } else {
      endPos = 0;
      if (code != LexemeEnd) lexemeEnd = parser->CurrPos();
      if (code != lxORDER) {
        if (code == lcOpenBracket)
          ++depth;
        else if (code == lcCloseBracket && depth > 0)
          --depth;
      } else if (depth == 0) {
        if (fields.empty())
          insPos = prev == LexemeBlank ? parser->PrevStartPos() + 1 : parser->StartPos() + 1;
        // BY follows ORDER after a blank (or directly, after a comment).
        code = parser->GetNextCode();
        if (code == LexemeBlank) code = parser->GetNextCode();
        if (code != lxBY) {
          insPos = 0;
        } else {
          if (!fields.empty()) {
            code = parser->GetNextCode();
            if (code != LexemeBlank) {
              // The list follows BY directly: keep a blank between them.
              parser->Back();
              fields = " " + fields;
            }
            insPos = parser->CurrPos() + 1;
          }
          bool inCase = false;
          bool endedAtKeyword = false;
          // The index of the last character of the list's last lexeme.
          int64_t listEnd = parser->CurrPos();
          for (;;) {
            prev = code;
            code = parser->GetNextCode();
            if (code == LexemeEnd) break;
            if (code == lcOpenBracket) {
              ++depth;
            } else if (code == lcCloseBracket) {
              --depth;
            } else if (code == lxASC || code == lxDESC || code == lxFIRST) {
            } else if (code == lxCASE) {
              inCase = true;
            } else if (code == lxEND) {
              inCase = false;
            } else if (!inCase && depth == 0 &&
                       ((code >= 100 && code <= 999) || parser->IsClause(code))) {
              // A keyword of the SQL range, or a clause of the lexer's own
              // list (such as one that follows ORDER BY), ends the list.
              endedAtKeyword = true;
              break;
            }
            if (code != LexemeBlank) listEnd = parser->CurrPos();
          }
          // The list ends with its last lexeme: the blanks and comments
          // between it and the keyword stay.
          if (endedAtKeyword) {
            endPos = listEnd;
            if (!fields.empty() && !IsBlankOnly(CopyAt(result, endPos + 1, 1))) fields += " ";
          }
          break;
        }
      }
    }
    prev = code;
    code = parser->GetNextCode();
    if (code == LexemeEnd) break;
    if (depth == 0 && parser->CompareClauses(code, lxORDER) == 1) break;
  }
  if (code == LexemeEnd && prev == lcSemicolon) endPos = parser->PrevStartPos();
  // A clause that comes after ORDER BY and follows the lexeme before it
  // directly ("t)ROWS 5"): a new ORDER BY goes in front of it, with a blank
  // of its own before the clause; at the end of the text it could fall into
  // a closing comment ("ROWS 5 -- c").
  bool beforeClause = false;
  if (endPos == 0 && insPos == 0 && code != LexemeEnd) {
    endPos = parser->StartPos();
    beforeClause = true;
  }
  if (endPos == 0)
    endPos = insPos == 0 && code == LexemeEnd ? lexemeEnd : static_cast<int64_t>(result.size());
  if (insPos > 0) {
    DeleteAt(result, insPos, endPos - insPos + 1);
    // A clause dropped from between two lexemes leaves a blank between them.
    if (fields.empty() && insPos > 1 && insPos <= static_cast<int64_t>(result.size()) &&
        !IsBlankOnly(CopyAt(result, insPos - 1, 1)) && !IsBlankOnly(CopyAt(result, insPos, 1)))
      InsertAt(result, " ", insPos);
  }
  if (!fields.empty()) {
    if (insPos == 0) {
      insPos = endPos + 1;
      fields = " ORDER BY " + fields;
      if (beforeClause) fields += " ";
      if (CopyAt(result, 1, insPos).find('\r') != std::string::npos) fields = "\n " + fields;
    }
    InsertAt(result, fields, insPos);
  }
  return result;
}
