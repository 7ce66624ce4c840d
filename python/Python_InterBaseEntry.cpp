// The shared object's one export, PyInit_interbase, and its ordered start-up,
// which runs when the shared object loads.
#include <string>

#include "dataaccess/CRConnectionPool.h"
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
#include "python/Python_Consts.h"
#include "python/Python_InterBaseModule.h"
#include "python/Python_Module.h"
#include "recorddata/FilterExpression.h"
#include "runtime/Startup.h"
#include "typemap/CRDataTypeMap.h"

namespace {
// Runs the units at load and stops them at unload. A failed start is kept:
// the interpreter cannot be told at load, so the entry raises it.
class TModuleUnits {
public:
  TModuleUnits() {
    try {
      units_.Initialize();
    } catch (const std::exception& e) {
      failure_ = e.what();
      failed_ = true;
    } catch (...) {
      failure_ = "Out of memory";
      failed_ = true;
    }
  }
  ~TModuleUnits() { units_.Finalize(); }
  TModuleUnits(const TModuleUnits&) = delete;
  TModuleUnits& operator=(const TModuleUnits&) = delete;

  bool Failed() const noexcept { return failed_; }
  const std::string& Failure() const noexcept { return failure_; }

private:
  TUnitList units_{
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
      {TUnitSlot::RecordStore, "FilterExpression", FilterExpressionInit, FilterExpressionFinal},
      {TUnitSlot::PythonClasses, "Python_Module", PythonModuleInit, PythonModuleFinal},
      {TUnitSlot::InterBaseKeywords, "IBCParser", IBCParserInit, IBCParserFinal},
      {TUnitSlot::InterBaseTypes, "IBCDataTypeMap", IBCDataTypeMapInit, IBCDataTypeMapFinal},
      {TUnitSlot::ClientLibraries, "IBCCall", IBCCallInit, IBCCallFinal},
      {TUnitSlot::InterBaseClasses, "IBCSQLInfo", IBCSQLInfoInit, IBCSQLInfoFinal},
      {TUnitSlot::InterBaseClasses, "IBCAlerter", IBCAlerterInit, IBCAlerterFinal},
      {TUnitSlot::PythonInterBase, "Python_InterBase", PythonInterBaseInit, nullptr},
  };
  std::string failure_;
  bool failed_ = false;
};

// The only object of the program whose construction does work at load.
TModuleUnits moduleUnits;

std::unique_ptr<TPythonModuleType> CreateInterBaseModuleType() {
  return TPythonModuleType::Create<TPythonInterBaseModuleType>();
}
}  // namespace

PyMODINIT_FUNC PyInit_interbase() {
  if (moduleUnits.Failed()) {
    PyErr_SetString(PyExc_ImportError, moduleUnits.Failure().c_str());
    return nullptr;
  }
  return CreatePythonModule(&CreateInterBaseModuleType);
}
