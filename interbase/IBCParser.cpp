// The InterBase keyword table and clause order, and the lexer that installs
// them.
#include "interbase/IBCParser.h"

#include "runtime/Exceptions.h"

TLexemList* IBCKeywordLexems = nullptr;
TClauseList* IBCClauseList = nullptr;

namespace {

// DECLARE takes the generic code the generic table leaves free; the other
// words are numbered from 1000.
const TLexemEntry kIBCKeywords[] = {
    {"ALTER", 1000},     {"AUTODDL", 1001},   {"BATCH", 1002},      {"BLOCK", 1003},
    {"CONNECT", 1004},   {"CREATE", 1005},    {"DATABASE", 1006},   {"DECLARE", lxDECLARE},
    {"DIALECT", 1007},   {"DROP", 1008},      {"FUNCTION", 1009},   {"GENERATOR", 1010},
    {"GRANT", 1011},     {"NAMES", 1012},     {"PLAN", lxPLAN},     {"PROCEDURE", 1014},
    {"RECONNECT", 1015}, {"RETAIN", 1016},    {"REVOKE", 1017},     {"ROWS", lxROWS},
    {"SCHEMA", 1019},    {"SQL", 1020},       {"START", 1021},      {"TERM", 1022},
    {"TRIGGER", 1023},   {"TYPE", 1024},      {"IN", 1025}};

constexpr int32_t kFOR = 116;

// WHERE, GROUP, HAVING, UNION, PLAN, ORDER, ROWS, FOR.
const int32_t kIBCClauses[] = {lxWHERE, lxGROUP, lxHAVING, lxUNION, lxPLAN, lxORDER, lxROWS, kFOR};

}  // namespace

TIBCParser::TIBCParser(TLexerText Text) : TSQLParser(std::move(Text)) {
  TIBCParser::InitParser();
}

std::unique_ptr<TSQLParser> TIBCParser::Create(TLexerText Text) {
  return std::make_unique<TIBCParser>(std::move(Text));
}

void TIBCParser::InitParser() {
  TSQLParser::InitParser();
  KeywordTable = IBCKeywordLexems;
  ClauseList = IBCClauseList;
  CommentBegin = "/*";
  CommentEnd = "*/";
}

void IBCParserInit() {
  IB_ASSERT(SQLKeywordLexems != nullptr, "IBCParser");
  auto keywords = std::make_unique<TLexemList>();
  keywords->Assign(*SQLKeywordLexems);
  for (const TLexemEntry& entry : kIBCKeywords) keywords->Add(entry.Text, entry.Code);
  keywords->Sort();
  auto clauses = std::make_unique<TClauseList>();
  for (int32_t clause : kIBCClauses) clauses->Add(clause);
  // Published together, so a failed start leaves neither behind.
  IBCKeywordLexems = keywords.release();
  IBCClauseList = clauses.release();
}

void IBCParserFinal() noexcept {
  delete IBCClauseList;
  IBCClauseList = nullptr;
  delete IBCKeywordLexems;
  IBCKeywordLexems = nullptr;
}
