// This test program's ordered start-up: the steps of the layers it links, in
// load order.
#include "tests/support/TestUnits.h"

#include "dataaccess/CRConnectionPool.h"
#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRTimeStampVariant.h"
#include "typemap/CRDataTypeMap.h"

// Each entry gives a slot, a name, an init step and a final step, and nullptr means that unit has
// nothing to undo. Storing the result in a static bool makes the registration run during static
// initialization of this file.
static const bool units = UseTestUnits({
    {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
    {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
    {TUnitSlot::FormatSettings, "ModuleFormatSettings", SetModuleFormatSettings, nullptr},
    {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
    {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
    {TUnitSlot::PoolManagers, "CRConnectionPool", CRConnectionPoolInit, CRConnectionPoolFinal},
});
