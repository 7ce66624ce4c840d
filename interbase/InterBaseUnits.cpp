// The InterBase layer's start-up steps.
#include "interbase/InterBaseUnits.h"

#include "dataaccess/DataAccessUnits.h"
#include "interbase/IBCAlerter.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"

// Builds the InterBase layer's start-up list by joining the data-access layer's steps with five of
// its own, each giving a slot, a unit name and an init and a final routine: the parser keywords,
// the data type map, the client library calls, the SQL info classes and the alerter.
std::vector<TUnitStep> InterBaseUnits() {
  return WithUnits(DataAccessUnits(), {
      {TUnitSlot::InterBaseKeywords, "IBCParser", IBCParserInit, IBCParserFinal},
      {TUnitSlot::InterBaseTypes, "IBCDataTypeMap", IBCDataTypeMapInit, IBCDataTypeMapFinal},
      {TUnitSlot::ClientLibraries, "IBCCall", IBCCallInit, IBCCallFinal},
      {TUnitSlot::InterBaseClasses, "IBCSQLInfo", IBCSQLInfoInit, IBCSQLInfoFinal},
      {TUnitSlot::InterBaseClasses, "IBCAlerter", IBCAlerterInit, IBCAlerterFinal},
  });
}
