// This test program's ordered start-up: the steps of the layers it links, in
// load order.
#include "tests/support/TestUnits.h"

#include "dataaccess/CRConnectionString.h"
#include "dataaccess/CRSQLInfo.h"
#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRParser.h"
#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCAlerter.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"
#include "typemap/CRDataTypeMap.h"

static const bool units = UseTestUnits({
    {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
    {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
    {TUnitSlot::FormatSettings, "ModuleFormatSettings", SetModuleFormatSettings, nullptr},
    {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
    {TUnitSlot::LexerTables, "CRParser", CRParserInit, CRParserFinal},
    {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
    {TUnitSlot::ConnectionStrings, "CRConnectionString", CRConnectionStringInit,
     CRConnectionStringFinal},
    {TUnitSlot::SQLInfo, "CRAccess", SQLInfoInit, SQLInfoFinal},
    {TUnitSlot::InterBaseKeywords, "IBCParser", IBCParserInit, IBCParserFinal},
    {TUnitSlot::InterBaseTypes, "IBCDataTypeMap", IBCDataTypeMapInit, IBCDataTypeMapFinal},
    {TUnitSlot::ClientLibraries, "IBCCall", IBCCallInit, IBCCallFinal},
    {TUnitSlot::InterBaseClasses, "IBCSQLInfo", IBCSQLInfoInit, IBCSQLInfoFinal},
    {TUnitSlot::InterBaseClasses, "IBCAlerter", IBCAlerterInit, IBCAlerterFinal},
});
