// This test program's ordered start-up: the steps of the layers it links, in
// load order, and an embedded interpreter that stops before the module units.
#include "dataaccess/CRConnectionPool.h"
#include "dataaccess/CRConnectionString.h"
#include "dataaccess/CRSQLInfo.h"
#include "foundation/CRParser.h"
#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"
#include "python/Python_Consts.h"
#include "python/Python_InterBaseModule.h"
#include "python/Python_Module.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/TestUnits.h"

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "typemap/CRDataTypeMap.h"

static void StartInterpreter() { Py_InitializeEx(0); }
static void StopInterpreter() noexcept {
  ReleaseTestModule();
  Py_FinalizeEx();
}

static const bool units = UseTestUnits({
    {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
    {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
    {TUnitSlot::FormatSettings, "Python_Consts", PythonConstsInit, PythonConstsFinal},
    {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
    {TUnitSlot::LexerTables, "CRParser", CRParserInit, CRParserFinal},
    {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
    {TUnitSlot::ConnectionStrings, "CRConnectionString", CRConnectionStringInit,
     CRConnectionStringFinal},
    {TUnitSlot::PoolManagers, "CRConnectionPool", CRConnectionPoolInit, CRConnectionPoolFinal},
    {TUnitSlot::SQLInfo, "CRAccess", SQLInfoInit, SQLInfoFinal},
    {TUnitSlot::PythonClasses, "Python_Module", PythonModuleInit, PythonModuleFinal},
    {TUnitSlot::InterBaseKeywords, "IBCParser", IBCParserInit, IBCParserFinal},
    {TUnitSlot::InterBaseTypes, "IBCDataTypeMap", IBCDataTypeMapInit, IBCDataTypeMapFinal},
    {TUnitSlot::ClientLibraries, "IBCCall", IBCCallInit, IBCCallFinal},
    {TUnitSlot::InterBaseClasses, "IBCSQLInfo", IBCSQLInfoInit, IBCSQLInfoFinal},
    {TUnitSlot::PythonInterBase, "Python_InterBase", PythonInterBaseInit, nullptr},
    {TUnitSlot::PythonInterBase, "Interpreter", StartInterpreter, StopInterpreter},
});

#ifdef IB_HAVE_PYTHON_LEAK_SUPPRESSIONS
#include "PythonLeakSuppressions.h"
// The sanitizer runtime asks for these at start-up.
extern "C" const char* __lsan_default_suppressions() { return kPythonLeakSuppressions; }
#endif
