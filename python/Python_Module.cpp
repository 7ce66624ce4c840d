// The module type, the native side of module objects, the standard-module
// holders and the module entry's body.
#include "python/Python_Module.h"

#include <algorithm>
#include <vector>

#include "dataaccess/CRConnectionPool.h"
#include "interbase/IBCDataTypeMap.h"
#include "python/Python_Binary.h"
#include "python/Python_Connection.h"
#include "python/Python_ConnectionPool.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_DbTypes.h"
#include "python/Python_Description.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"
#include "runtime/Text.h"
#include "typemap/CRDataTypeMap.h"

namespace {
// Process-wide, made and freed by the unit start and stop (plain pointers:
// nothing here may depend on the order of static destruction): the module
// type, the native sides of the live module objects (the last is the
// current one) and the standard modules' classes.
TPythonModuleType* moduleType = nullptr;
using TLiveModules = std::vector<std::unique_ptr<TPythonModule>>;
TLiveModules* liveModules = nullptr;
TPythonDateTime_CAPI dateTimeClasses;
TPythonArray_CAPI arrayClasses;
int poolManagerUsers = 0;

const char* const TypeSlotNames[PythonTypeSlotCount] = {
    "Error",   "connection", "cursor",   "description", "binary",          "typecast",
    "specific", "NaN",       "infinity", "neginfinity", "connection_pool", "connection_pool"};

PyObject* ImportClass(PyObject* module, const char* name) {
  PyObject* cls = PyObject_GetAttrString(module, name);
  if (cls == nullptr) RaisePendingPythonError();
  return cls;
}

// The classes are taken once and kept until the process ends.
void ImportStandardModules() {
  if (dateTimeClasses.Date == nullptr) {
    TPyRef datetime(PyImport_ImportModule("datetime"));
    if (!datetime) RaisePendingPythonError();
    TPythonDateTime_CAPI classes;
    classes.Date = ImportClass(datetime.Get(), "date");
    classes.DateTime = ImportClass(datetime.Get(), "datetime");
    classes.Time = ImportClass(datetime.Get(), "time");
    classes.TimeDelta = ImportClass(datetime.Get(), "timedelta");
    classes.TzInfo = ImportClass(datetime.Get(), "tzinfo");
    classes.TimeZone = ImportClass(datetime.Get(), "timezone");
    dateTimeClasses = classes;
  }
  if (arrayClasses.Array == nullptr) {
    TPyRef array(PyImport_ImportModule("array"));
    if (!array) RaisePendingPythonError();
    arrayClasses.Array = ImportClass(array.Get(), "array");
  }
}

// Publishing failures are ignored, and leave no error behind.
void Publish(PyObject* module, const char* name, PyObject* owned) {
  if (owned == nullptr || PyModule_AddObject(module, name, owned) != 0) {
    Py_XDECREF(owned);
    PyErr_Clear();
  }
}

void PublishBinaryType(TPythonModuleType& ModuleType, PyObject* module) {
  if (TPythonObjectType* binary = ModuleType.TypeClass(TPythonTypeSlot::Binary))
    Publish(module, "binary", XIncRef(reinterpret_cast<PyObject*>(binary->TypeObject())));
}

std::unique_ptr<TPythonObjectType> CreateErrorType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonErrorType>(Owner);
}
}  // namespace

TPythonModuleType* ModuleTypeInstance() noexcept { return moduleType; }

TPythonModule* ModuleInstance() noexcept {
  return liveModules == nullptr || liveModules->empty() ? nullptr : liveModules->back().get();
}

PyObject* NewSlotInstance(TPythonTypeSlot Slot, const char* ClassName,
                          PyTypeObject* Requested) noexcept {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), ClassName, nullptr, [&]() -> PyObject* {
    TPythonObjectType* type = moduleType != nullptr ? moduleType->TypeClass(Slot) : nullptr;
    if (type == nullptr) throw Exception("the module is not loaded");
    TPythonObject* native = type->NewObject(Requested);
    return native != nullptr ? native->PythonObject() : nullptr;
  });
}

TPythonErrorHandler* ModuleErrorHandler() noexcept {
  TPythonModule* module = ModuleInstance();
  return module != nullptr ? &module->ErrorHandler() : nullptr;
}

TPythonModuleType::TPythonModuleType() : definition_{} {}

TPythonModuleType::~TPythonModuleType() = default;

void TPythonModuleType::Build() {
  const TPythonObjectTypeClass hooks[PythonTypeSlotCount] = {
      GetErrorTypeClass(),          GetConnectionTypeClass(),
      GetCursorTypeClass(),         GetDescriptionTypeClass(),
      GetBinaryTypeClass(),         GetDbTypesTypeClass(),
      GetFixedTypeClass(TPythonTypeSlot::Specific),
      GetFixedTypeClass(TPythonTypeSlot::NaN),
      GetFixedTypeClass(TPythonTypeSlot::Infinity),
      GetFixedTypeClass(TPythonTypeSlot::NegInfinity),
      GetConnectionPoolTypeClass(), GetConnectionPoolingTypeClass()};
  for (int i = 0; i < PythonTypeSlotCount; ++i)
    if (hooks[i] != nullptr) types_[static_cast<size_t>(i)] = hooks[i](this);
  AddModuleFunctions();
}

void TPythonModuleType::AddModuleFunctions() {
  const TPythonModuleInfo& info = GetModuleInfoClass();
  const std::string name = info.GetModuleName();
  if (name.empty() || PythonDocs(pdModule).empty() || PythonDocs(pdConnect).empty())
    throw Exception("the TPythonModuleInfo.GetModuleName method must be overriden");
  AddDbApiFunctions(*this);
  // The functions are published by each module object (AddModuleFunctionObjects),
  // not through the definition, which would bind them to it.
  // A state size of 0, not -1: with -1 the interpreter answers a second
  // import with a copy of the first module object's dictionary and never
  // calls the entry, so once that first object is freed (and its native side
  // with it) the copy has none: no pooling, no parameter types. With 0 every
  // import calls the entry and gets a module object with its own.
  definition_ = PyModuleDef{PyModuleDef_HEAD_INIT, nullptr, nullptr, 0, nullptr,
                            nullptr, nullptr, nullptr, FreePythonModule};
  definition_.m_name = strings_.Add(name);
  definition_.m_doc = strings_.Add(info.GetModuleDoc());
}

void TPythonModuleType::ReadyTypes() {
  // A type readied by an earlier, failed import is not readied again.
  for (int i = 0; i < PythonTypeSlotCount; ++i) {
    TPythonObjectType* type = types_[static_cast<size_t>(i)].get();
    if (type == nullptr || type->Ready()) continue;
    PyObject* argument = nullptr;
    if (static_cast<TPythonTypeSlot>(i) == TPythonTypeSlot::Connection && types_[0])
      argument = reinterpret_cast<PyObject*>(types_[0]->TypeObject());
    if (!type->InitType(argument)) {
      // The interpreter's own reason is replaced by the module's message.
      PyErr_Clear();
      throw Exception(Format("`%s` type object initialization failed", {TypeSlotNames[i]}));
    }
  }
  typesReady_ = true;
}

std::unique_ptr<TPythonModule> TPythonModuleType::CreateModule() const {
  return std::make_unique<TPythonModule>();
}

const TPythonModuleInfo& TPythonModuleType::GetModuleInfoClass() const {
  static const TPythonModuleInfo info;
  return info;
}

TPythonObjectTypeClass TPythonModuleType::GetErrorTypeClass() const { return &CreateErrorType; }

TPythonObjectTypeClass TPythonModuleType::GetDbTypesTypeClass() const { return &CreateDbTypesType; }

TPythonObjectTypeClass TPythonModuleType::GetDescriptionTypeClass() const {
  return &CreateDescriptionType;
}
TPythonObjectTypeClass TPythonModuleType::GetBinaryTypeClass() const { return &CreateBinaryType; }

TPythonObjectTypeClass TPythonModuleType::GetConnectionPoolTypeClass() const {
  return &CreateConnectionPoolType;
}

TPythonObjectTypeClass TPythonModuleType::GetConnectionPoolingTypeClass() const {
  return &CreateConnectionPoolingType;
}

TPythonObjectTypeClass TPythonModuleType::GetFixedTypeClass(TPythonTypeSlot Slot) const {
  switch (Slot) {
    case TPythonTypeSlot::Specific: return &CreateSpecificType;
    case TPythonTypeSlot::NaN: return &CreateNaNType;
    case TPythonTypeSlot::Infinity: return &CreateInfinityType;
    case TPythonTypeSlot::NegInfinity: return &CreateNegInfinityType;
    default: return nullptr;
  }
}

TPythonObjectType* TPythonModuleType::TypeClass(TPythonTypeSlot Slot) const noexcept {
  return types_[static_cast<size_t>(Slot)].get();
}

TPythonErrorType& TPythonModuleType::ErrorType() const {
  auto* errors = static_cast<TPythonErrorType*>(TypeClass(TPythonTypeSlot::Error));
  IB_ASSERT(errors != nullptr, "Python_Module");
  return *errors;
}

// Module objects.

TPythonModule::TPythonModule() = default;

TPythonModule::~TPythonModule() {
  if (poolManagersAcquired_) ReleasePoolManagers();
}

void TPythonModule::ReleasePythonObjects() noexcept {
  ClearRef(nan_);
  ClearRef(infinity_);
  ClearRef(negInfinity_);
  ClearRef(connectionPool_);
}

void TPythonModule::Build(TPythonModuleType& ModuleType) {
  AcquirePoolManagers();
  poolManagersAcquired_ = true;
  CreateModuleObject(ModuleType);
  if (PythonObject() == nullptr) return;
  ImportStandardModules();
}

void TPythonModule::CreateModuleObject(TPythonModuleType& ModuleType) {
  PyObject* module = PyModule_Create2(ModuleType.ModuleDef(), 1013);
  if (module == nullptr) return;
  SetPythonObject(module);
  try {
    AddExceptions(ModuleType);
    AddDbTypeObjects(ModuleType);
    AddConnectionPool(ModuleType);
    AddModuleFunctionObjects(ModuleType);
    Publish(module, "apilevel", PyUnicode_FromString("2.0"));
    Publish(module, "threadsafety", PyLong_FromLong(2));
    Publish(module, "paramstyle", PyUnicode_FromString(ParamStyleNames(GetParamStyle())));
    Publish(module, "version",
            PyUnicode_FromString(ModuleType.GetModuleInfoClass().GetVersion().c_str()));
  } catch (...) {
    // No partly built module object is left behind.
    SetPythonObject(nullptr);
    ReleasePythonObjects();
    Py_DECREF(module);
    throw;
  }
}

// Bound to no module object: the functions use only process-wide state. A
// re-import copies the first module object's dict, and functions bound to
// that object would keep it, through a cycle no collection after the
// interpreter's last one can break, alive past its finalisation.
void TPythonModule::AddModuleFunctionObjects(TPythonModuleType& ModuleType) {
  PyObject* module = PythonObject();
  TPyRef moduleName(PyModule_GetNameObject(module));
  if (!moduleName) PyErr_Clear();
  for (PyMethodDef* def = ModuleType.Methods(); def->ml_name != nullptr; ++def)
    Publish(module, def->ml_name, PyCFunction_NewEx(def, nullptr, moduleName.Get()));
}

void TPythonModule::AddExceptions(TPythonModuleType& ModuleType) {
  const TPythonErrorType& errors = ModuleType.ErrorType();
  PyObject* module = PythonObject();
  for (int i = 0; i < errors.GetExceptionCount(); ++i)
    Publish(module, errors.GetExceptionName(i).c_str(), XIncRef(errors.GetException(i)));
}

void TPythonModule::AddDbTypeObjects(TPythonModuleType& ModuleType) {
  PyObject* module = PythonObject();
  if (auto* dbtypes = static_cast<TPythonDbTypesType*>(ModuleType.TypeClass(TPythonTypeSlot::DbTypes))) {
    const std::pair<std::string, TPythonDbType> families[] = {
        {"STRING", pdString},  {"BINARY", pdBinary}, {"NUMBER", pdNumber},
        {"DATETIME", pdDateTime}, {"ROWID", pdRowId},
        {UpperCase(TPythonCustomSpecificType::GetTypeName()), pdSpecific}};
    for (const auto& [name, family] : families) {
      if (family == pdSpecific) PublishBinaryType(ModuleType, module);
      TPythonDbTypeArray codes;
      GetDbTypeCodes(codes, family);
      Publish(module, name.c_str(), dbtypes->NewDbType(name, codes, GetDBTypeInfos()));
    }
  }
  auto special = [&ModuleType](TPythonTypeSlot slot) -> PyObject* {
    auto* type = static_cast<TPythonSpecialNumberType*>(ModuleType.TypeClass(slot));
    return type != nullptr ? type->NewInstance() : nullptr;
  };
  nan_ = special(TPythonTypeSlot::NaN);
  infinity_ = special(TPythonTypeSlot::Infinity);
  negInfinity_ = special(TPythonTypeSlot::NegInfinity);
  Publish(module, "NaN", XIncRef(nan_));
  Publish(module, "Infinity", XIncRef(infinity_));
}

void TPythonModule::AddConnectionPool(TPythonModuleType& ModuleType) {
  TPythonObjectType* pooling = ModuleType.TypeClass(TPythonTypeSlot::ConnectionPooling);
  if (pooling == nullptr) return;
  PyObject* object = PyObject_CallObject(reinterpret_cast<PyObject*>(pooling->TypeObject()), nullptr);
  if (object == nullptr) RaisePendingPythonError();
  connectionPool_ = object;
  Publish(PythonObject(), "connection_pool", IncRef(object));
}

TPythonConnectionPooling* TPythonModule::GetConnectionPooling() const noexcept {
  return connectionPool_ != nullptr ? NativePooling(connectionPool_) : nullptr;
}

const TDBTypeInfos& TPythonModule::GetDBTypeInfos() const {
  IB_ASSERT(DBTypeInfos != nullptr, "Python_Module");
  return *DBTypeInfos;
}

uint16_t TPythonModule::GetParamDataType(TPythonType Kind, int Length, uint16_t& SubType) const {
  SubType = 0;
  switch (Kind) {
    case ptLong: return dtInt64;
    case ptFloat: return dtFloat;
    case ptUnicode: return Length <= 65535 ? dtString : dtMemo;
    case ptBytes: return dtBytes;
    case ptBinary: return dtBlob;
    case ptDate: return dtDate;
    case ptTime: return GetTimeDataType();
    case ptDateTime: return dtSQLTimeStamp;
    case ptBool: return dtBoolean;
    default: return dtUnknown;
  }
}

uint16_t TPythonModule::GetTimeDataType() const { return dtTime; }

uint16_t TPythonModule::GetSpecificDataType(PyTypeObject*, uint16_t& SubType) const {
  SubType = 0;
  return dtUnknown;
}

TPythonType TPythonModule::GetPythonKindOfDataType(uint16_t DataType, uint16_t) const {
  if (DataType >= dtString && DataType <= dtFixedWideChar) return ptUnicode;
  if (DataType >= dtInt8 && DataType <= dtUInt64) return ptLong;
  if (DataType >= dtSingle && DataType <= dtFMTBCD) return ptFloat;
  switch (DataType) {
    case dtDate: return ptDate;
    case dtTime: return ptTime;
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: return ptDateTime;
    case dtBoolean: return ptBool;
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes: return ptBytes;
    case dtBlob: return ptBinary;
    case dtMemo:
    case dtWideMemo:
    case dtGuid: return ptUnicode;
    case dtObject:
    case dtSpecific36:
    case dtArray:
    case dtSpecific38:
    case dtSpecific40:
    case dtSpecific41: return ptSpecific;
    case dtPyTime:
    case dtPyTimeStamp: return ptTime;
    default: return ptUnknown;  // dtUnknown, dtVariant and every other code
  }
}

void TPythonModule::GetDbTypeCodes(TPythonDbTypeArray& Codes, TPythonDbType) const { Codes.clear(); }

const TPythonDateTime_CAPI& TPythonModule::DateTimeHolder() const noexcept { return dateTimeClasses; }
const TPythonDateTime_CAPI& PythonDateTimeClasses() noexcept { return dateTimeClasses; }
const TPythonArray_CAPI& TPythonModule::ArrayHolder() const noexcept { return arrayClasses; }

// The entry.

namespace {
// After the interpreter has finished and before the process's static
// teardown: the client libraries are still whole, so the connections the
// interpreter never released are closed here, and the pools' idle
// connections and validation threads go.
void CloseAtInterpreterExit() {
  CloseLiveConnections();
  try {
    FreePoolManagerList();
  } catch (...) {  // the process is ending: nobody to report to
  }
}
}  // namespace

PyObject* CreatePythonModule(TPythonModuleTypeClass ModuleTypeClass) noexcept {
  return PythonGuard<PyObject*>(nullptr, "ImportError", nullptr, [&]() -> PyObject* {
    if (liveModules == nullptr) throw Exception("the module's units have not started");
    WatchInterpreterExit(&CloseAtInterpreterExit);
    if (moduleType == nullptr) {
      RegisterPythonConverters();
      moduleType = ModuleTypeClass().release();
    }
    if (!moduleType->TypesReady()) moduleType->ReadyTypes();
    std::unique_ptr<TPythonModule> module = moduleType->CreateModule();
    module->Build(*moduleType);
    PyObject* object = module->PythonObject();
    if (object == nullptr) return nullptr;  // the interpreter refused; its error stays
    liveModules->push_back(std::move(module));
    // The module object is the caller's new reference.
    return object;
  });
}

void FreePythonModule(void* Module) {
  if (liveModules == nullptr) return;
  auto found = std::find_if(liveModules->begin(), liveModules->end(), [Module](const auto& m) {
    return m->PythonObject() == static_cast<PyObject*>(Module);
  });
  if (found == liveModules->end()) return;
  // Only this module object's native side goes; a later module object keeps
  // its own, and the previous one becomes current again.
  std::unique_ptr<TPythonModule> native = std::move(*found);
  liveModules->erase(found);
  // The interpreter calls this with its lock held, also while it finishes.
  native->ReleasePythonObjects();
}

void AcquirePoolManagers() {
  if (poolManagerUsers == 0) CreatePoolManagerList();
  ++poolManagerUsers;
}

void ReleasePoolManagers() noexcept {
  if (poolManagerUsers == 0 || --poolManagerUsers > 0) return;
  try {
    FreePoolManagerList();  // waits for the validation threads to stop
  } catch (...) {  // a module being freed has no one to report to
  }
}

void RegisterPythonConverters() {
  // The registry is the one the InterBase provider's mapping rules answer.
  const std::unique_ptr<TCRMapRules> rules(TIBCMapRules::Create());
  TConverterManager* manager = rules->GetConverterManager();
  IB_ASSERT(manager != nullptr, "Python_Module");
  // An import that failed after registering leaves them there for the next.
  if (manager->GetOnDemandConverter(dtPyTime, dtString) == nullptr)
    TPythonConverterManager::RegisterConverters(*manager);
}

void PythonModuleInit() {
  moduleType = nullptr;
  liveModules = new TLiveModules();
}

void PythonModuleFinal() noexcept {
  if (Py_IsInitialized()) {
    // Unloaded while the interpreter still runs: its objects may still use
    // the type objects and module objects, which therefore stay.
    return;
  }
  // The interpreter is gone, and its objects with it: only native memory is
  // freed here, and the standard modules' classes are forgotten.
  delete liveModules;
  liveModules = nullptr;
  delete moduleType;
  moduleType = nullptr;
  dateTimeClasses = {};
  arrayClasses = {};
}
