// This test program's ordered start-up: the runtime layer has no steps of its
// own, so only the module's format settings.
#include "tests/support/TestUnits.h"

static const bool units = UseTestUnits(LayerTestUnits({}));
