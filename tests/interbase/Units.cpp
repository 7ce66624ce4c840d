// This test program's ordered start-up: the list of the top layer it links.
#include "tests/support/TestUnits.h"

#include "interbase/InterBaseUnits.h"
#include "tests/support/NestedCallCheck.h"

static const bool units = UseTestUnits(LayerTestUnits(InterBaseUnits()));
static const bool nestedCalls = FailNestedCallScopes();
