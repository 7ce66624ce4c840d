// The module functions: connect, the date and time constructors, the
// constructors from ticks, and Binary.
#pragma once

#include "python/Python_Classes.h"

// Appends connect, Date, Time, Timestamp, the FromTicks constructors and
// Binary to a method table.
void AddDbApiFunctions(TPythonCustomType& Type);
