// The type-mapping layer's start-up steps.
#include "typemap/TypeMapUnits.h"

#include "recorddata/RecordDataUnits.h"
#include "typemap/CRDataTypeMap.h"

// Passes the record-data layer's steps to WithUnits, with one TypeMapping step giving
// CRDataTypeMap's init and final routines.
std::vector<TUnitStep> TypeMapUnits() {
  return WithUnits(RecordDataUnits(), {
      {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
  });
}
