// This test program's ordered start-up: the layers the time converters use,
// without the interpreter.
#include "tests/support/TestUnits.h"

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRTimeStampVariant.h"
#include "typemap/CRDataTypeMap.h"

static const bool units = UseTestUnits({
    {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
    {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
    {TUnitSlot::FormatSettings, "ModuleFormatSettings", SetModuleFormatSettings, nullptr},
    {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
    {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
});
