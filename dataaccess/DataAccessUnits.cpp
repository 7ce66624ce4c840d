// The data-access layer's start-up steps.
#include "dataaccess/DataAccessUnits.h"

#include "dataaccess/CRConnectionPool.h"
#include "dataaccess/CRConnectionString.h"
#include "dataaccess/CRSQLInfo.h"
#include "typemap/TypeMapUnits.h"

// Combines the type-map layer's start-up steps with this layer's three: connection strings, pool
// managers and SQL info, each with an init and a final routine.
std::vector<TUnitStep> DataAccessUnits() {
  return WithUnits(TypeMapUnits(), {
      {TUnitSlot::ConnectionStrings, "CRConnectionString", CRConnectionStringInit,
       CRConnectionStringFinal},
      {TUnitSlot::PoolManagers, "CRConnectionPool", CRConnectionPoolInit, CRConnectionPoolFinal},
      {TUnitSlot::SQLInfo, "CRAccess", SQLInfoInit, SQLInfoFinal},
  });
}
