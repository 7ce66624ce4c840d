// The Python layer's start-up steps, on top of the InterBase layer's: the
// whole list the module runs when it loads.
#pragma once

#include <vector>

#include "runtime/Startup.h"

// The steps of every layer, in load order.
std::vector<TUnitStep> PythonUnits();
