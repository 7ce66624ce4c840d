// The InterBase identifier rules: unquoted names are upper case and INSERT
// and UPDATE may return values; one shared object for code without a command.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/CRSQLInfo.h"

class TIBCSQLInfo : public TSQLInfo {
  IB_OBJECT_CLASS(TIBCSQLInfo, TSQLInfo)

public:
  explicit TIBCSQLInfo(TSQLParserClass ParserClass) : TSQLInfo(ParserClass) {}
  static std::unique_ptr<TSQLInfo> Create(TSQLParserClass ParserClass) {
    return std::make_unique<TIBCSQLInfo>(ParserClass);
  }

  TIdentCase GetIdentCase() const override { return icUpper; }
  bool SupportsReturning() const override { return true; }
};

// The shared rules, parsing with the InterBase lexer; exists between
// IBCSQLInfoInit and IBCSQLInfoFinal (slot InterBaseClasses).
extern TIBCSQLInfo* IBCSQLInfo;
void IBCSQLInfoInit();
void IBCSQLInfoFinal() noexcept;

// Whether Ch may stand in an unquoted identifier (First: as its first
// character): a letter first, then letters, digits, "_" and "$".
bool IsIdentifierChar(char Ch, bool First);
// One unquoted identifier, nothing else.
bool IsIdentifier(const std::string& Name);
