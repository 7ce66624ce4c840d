// The foundation layer's start-up steps.
#include "foundation/FoundationUnits.h"

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRParser.h"
#include "foundation/CRTimeStampVariant.h"

// Steps in load order, each with its slot, name, start routine and final routine. CRTimeStamp and
// CRParser give a final routine; the first two give nullptr.
std::vector<TUnitStep> FoundationUnits() {
  return {
      {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
      {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
      {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
      {TUnitSlot::LexerTables, "CRParser", CRParserInit, CRParserFinal},
  };
}
