// The InterBase SQL lexer: the foundation's SQL lexer with the InterBase and
// Firebird keywords and the clause order of an InterBase SELECT.
#pragma once

#include <memory>
#include <string>

#include "foundation/CRParser.h"

// Codes of the InterBase keywords that the provider's own code reads.
inline constexpr int32_t lxDECLARE = 108;
inline constexpr int32_t lxPLAN = 1013;
inline constexpr int32_t lxROWS = 1018;
inline constexpr int32_t lxRETAIN = 1016;

class TIBCParser : public TSQLParser {
  IB_OBJECT_CLASS(TIBCParser, TSQLParser)

public:
  explicit TIBCParser(TLexerText Text);
  static std::unique_ptr<TSQLParser> Create(TLexerText Text);

  // The SQL lexer's set-up, then the InterBase keywords and clause order.
  void InitParser() override;
};

// The generic SQL keywords with the InterBase and Firebird words added, and
// the clause order of a SELECT; built by IBCParserInit (after the
// foundation's tables exist) and freed by IBCParserFinal.
extern TLexemList* IBCKeywordLexems;
extern TClauseList* IBCClauseList;

// Start-up step (slot InterBaseKeywords).
void IBCParserInit();
void IBCParserFinal() noexcept;
