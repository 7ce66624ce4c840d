// The record-data layer's start-up steps.
#include "recorddata/RecordDataUnits.h"

#include "foundation/FoundationUnits.h"
#include "recorddata/FilterExpression.h"

std::vector<TUnitStep> RecordDataUnits() {
  // The foundation's steps plus this layer's one step: the filter-expression init and final
  // routines, in the record-store slot.
  return WithUnits(FoundationUnits(), {
      {TUnitSlot::RecordStore, "FilterExpression", FilterExpressionInit, FilterExpressionFinal},
  });
}
