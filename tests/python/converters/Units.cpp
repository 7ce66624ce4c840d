// This test program's ordered start-up: the layers the time converters use,
// without the interpreter.
#include "tests/support/TestUnits.h"

#include "typemap/TypeMapUnits.h"

static const bool units = UseTestUnits(LayerTestUnits(TypeMapUnits()));
