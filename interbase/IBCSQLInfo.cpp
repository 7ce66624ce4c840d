// The shared InterBase identifier rules.
#include "interbase/IBCSQLInfo.h"

#include "interbase/IBCParser.h"

// Null before IBCSQLInfoInit and again after IBCSQLInfoFinal, which resets it so that a later init
// starts from a null pointer.
TIBCSQLInfo* IBCSQLInfo = nullptr;

void IBCSQLInfoInit() { IBCSQLInfo = new TIBCSQLInfo(&TIBCParser::Create); }

void IBCSQLInfoFinal() noexcept {
  delete IBCSQLInfo;
  IBCSQLInfo = nullptr;
}

bool IsIdentifierChar(char Ch, bool First) {
  if ((Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z')) return true;
  // After the first character, digits, "_" and "$" are also taken, so "A1_$" is an identifier
  // while "1A" and "_A" are not.
  return !First && ((Ch >= '0' && Ch <= '9') || Ch == '_' || Ch == '$');
}

bool IsIdentifier(const std::string& Name) {
  if (Name.empty()) return false;
  for (size_t i = 0; i < Name.size(); ++i)
    if (!IsIdentifierChar(Name[i], i == 0)) return false;
  return true;
}
