// This test program's ordered start-up: the steps of the layers it links, in
// load order.
#include "tests/support/TestUnits.h"

static const bool units = UseTestUnits({
    {TUnitSlot::FormatSettings, "ModuleFormatSettings", SetModuleFormatSettings, nullptr},
});
