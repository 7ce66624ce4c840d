// The foundation layer's start-up steps: the lowest layer with load-time work,
// so its list is the one every higher layer's builds on.
#pragma once

#include <vector>

#include "runtime/Startup.h"

// The steps in load order; a program runs them in a TUnitList.
std::vector<TUnitStep> FoundationUnits();
