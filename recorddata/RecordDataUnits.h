// The record-data layer's start-up steps, on top of the foundation's.
#pragma once

#include <vector>

#include "runtime/Startup.h"

// The steps of this layer and those below, in load order.
std::vector<TUnitStep> RecordDataUnits();
