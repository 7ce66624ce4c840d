// The shared InterBase identifier rules.
#include "interbase/IBCSQLInfo.h"

#include "interbase/IBCParser.h"

TIBCSQLInfo* IBCSQLInfo = nullptr;

void IBCSQLInfoInit() { IBCSQLInfo = new TIBCSQLInfo(&TIBCParser::Create); }

void IBCSQLInfoFinal() noexcept {
  delete IBCSQLInfo;
  IBCSQLInfo = nullptr;
}
