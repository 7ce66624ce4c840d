// This test program's ordered start-up: the list of the top layer it links.
#include "tests/support/TestUnits.h"

#include "recorddata/RecordDataUnits.h"

static const bool units = UseTestUnits(LayerTestUnits(RecordDataUnits()));
