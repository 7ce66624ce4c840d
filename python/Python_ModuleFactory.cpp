// Making the module: the module type's default type classes, readying them,
// the building and publishing of each module object, and the entry's body.
#include "python/Python_ModuleFactory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define IB_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define IB_LEAK_CHECKED 1
#endif
#endif
#ifdef IB_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "dataaccess/CRConnectionPool.h"
#include "interbase/IBCDataTypeMap.h"
#include "python/Python_Binary.h"
#include "python/Python_Connection.h"
#include "python/Python_ConnectionPool.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_DbTypes.h"
#include "python/Python_Description.h"
#include "python/Python_Error.h"
#include "python/Python_ModuleFunctions.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"
#include "typemap/CRDataTypeMap.h"

namespace {
int poolManagerUsers = 0;

const char* const TypeSlotNames[PythonTypeSlotCount] = {
    "Error",   "connection", "cursor",   "description", "binary",          "typecast",
    "specific", "NaN",       "infinity", "neginfinity", "connection_pool", "connection_pool"};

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

// Named by the module, so that a pickled description finds its type again.
void PublishDescriptionType(TPythonModuleType& ModuleType, PyObject* module) {
  if (TPythonObjectType* description = ModuleType.TypeClass(TPythonTypeSlot::Description))
    Publish(module, "description",
            XIncRef(reinterpret_cast<PyObject*>(description->TypeObject())));
}

std::unique_ptr<TPythonObjectType> CreateErrorType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonErrorType>(Owner);
}
}  // namespace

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

// Module objects.

TPythonModule::TPythonModule() = default;

TPythonModule::~TPythonModule() {
  if (poolManagersAcquired_) ReleasePoolManagers();
}

void TPythonModule::Build(TPythonModuleType& ModuleType) {
  AcquirePoolManagers();
  poolManagersAcquired_ = true;
  CreateModuleObject(ModuleType);
  if (PythonObject() == nullptr) return;
  if (!ImportStandardModules()) RaisePendingPythonError();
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
    PublishDescriptionType(ModuleType, module);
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

// connect() is bound to a module object of its own that holds only this
// module object's "connection_pool", whose settings its connections take
// (each module object has its own: a new import after
// `del sys.modules[...]`, a sub-interpreter's). Bound to this module object
// it would make a cycle through its dict (the module object would outlive
// its last reference until a collection); bound to the pooling object it
// would no longer pickle by its name, as a function bound to a module does.
// The others use only process-wide state and are bound to nothing.
void TPythonModule::AddModuleFunctionObjects(TPythonModuleType& ModuleType) {
  PyObject* module = PythonObject();
  TPyRef moduleName(PyModule_GetNameObject(module));
  TPyRef settings(moduleName ? PyModule_NewObject(moduleName.Get()) : nullptr);
  if (settings) Publish(settings.Get(), "connection_pool", XIncRef(connectionPool_));
  PyErr_Clear();
  for (PyMethodDef* def = ModuleType.Methods(); def->ml_name != nullptr; ++def) {
    PyObject* self = std::strcmp(def->ml_name, "connect") == 0 ? settings.Get() : nullptr;
    Publish(module, def->ml_name, PyCFunction_NewEx(def, self, moduleName.Get()));
  }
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

// The entry.

namespace {
// The connections the interpreter never released are closed, and the
// pools' validation threads and idle connections go.
void CloseClientWork() noexcept {
  CloseLiveConnections();
  try {
    FreePoolManagerList();
  } catch (...) {  // the process is ending: nobody to report to
  }
}

// The exit's client work on a thread of the module's own, which the exit
// waits for within a bound.
class TExitCloser : public TThread {
  IB_OBJECT_CLASS(TExitCloser, TThread)

public:
  TExitCloser() : TThread(BackgroundThreadStackSize) {}
  // Execute uses done_ to its end.
  ~TExitCloser() override { WaitFor(); }
  bool Done(uint32_t WaitMs) { return done_.WaitFor(WaitMs) == TWaitResult::wrSignaled; }

protected:
  void Execute() override {
    const TScopeExit done([this] { done_.SetEvent(); });
    CloseClientWork();
  }

private:
  TEvent done_;
};

// Kept for the life of the process once the exit stopped waiting for it.
TExitCloser* leftCloser = nullptr;

// The first of exit()'s steps, registered after those of every library the
// module loaded: the process ends here, with the status exit() was given,
// before any library's teardown runs beside a thread still inside the
// client library or a call the exit left (whose thread the interpreter may
// end at any moment: its frames' guards, unwound, may still call the
// client on its connection), and before the module's own would detach, on
// this thread and without a bound, what the parked threads hold.
void EndBeforeTeardown(int Status, void*) {
  std::fflush(nullptr);
#ifdef IB_LEAK_CHECKED
  // The check exit() would have made: what the parked threads hold is
  // reachable from their stacks.
  __lsan_do_leak_check();
#endif
  _exit(Status);
}

// After the interpreter has finished and before the process's static
// teardown, while the client libraries are whole. The exit waits for this
// work no longer than a fork waits for the module's threads: past that (a
// server that does not answer, a cut network) the process ends without it,
// and the operating system closes the sockets; the server rolls back what
// was not committed, as for a killed process. So it does for the
// connections of the calls the exit left, which the close leaves whole.
void CloseAtInterpreterExit() {
  // Asked before the close takes the connections.
  bool endEarly = CallsLeftAtExit();
  std::unique_ptr<TExitCloser> closer;
  try {
    closer = std::make_unique<TExitCloser>();
    closer->Start();
  } catch (...) {  // no thread: the work runs here, without a bound
    closer.reset();
  }
  if (!closer) {
    CloseClientWork();
  } else if (!closer->Done(ForkWaitBound)) {
    // The closer and the pools' threads stop at their next client call, in
    // or out, and run none of the module's code again; the process ends as
    // exit() begins.
    ParkOwnThreads();
    leftCloser = closer.release();
    endEarly = true;
  }
  if (endEarly) static_cast<void>(on_exit(&EndBeforeTeardown, nullptr));
}
}  // namespace

PyObject* CreatePythonModule(TPythonModuleTypeClass ModuleTypeClass) noexcept {
  return PythonGuard<PyObject*>(nullptr, "ImportError", nullptr, [&]() -> PyObject* {
    if (!ModuleUnitsStarted()) throw Exception("the module's units have not started");
    WatchInterpreterExit(&CloseAtInterpreterExit);
    if (ModuleTypeInstance() == nullptr) {
      RegisterPythonConverters();
      SetModuleTypeInstance(ModuleTypeClass());
    }
    TPythonModuleType& moduleType = *ModuleTypeInstance();
    if (!moduleType.TypesReady()) moduleType.ReadyTypes();
    std::unique_ptr<TPythonModule> module = moduleType.CreateModule();
    module->Build(moduleType);
    PyObject* object = module->PythonObject();
    if (object == nullptr) return nullptr;  // the interpreter refused; its error stays
    AddLiveModule(std::move(module));
    // The module object is the caller's new reference.
    return object;
  });
}

void AcquirePoolManagers() {
  if (poolManagerUsers == 0) CreatePoolManagerList();
  ++poolManagerUsers;
}

void ReleasePoolManagers() noexcept {
  if (poolManagerUsers == 0 || --poolManagerUsers > 0) return;
  // The last module object goes as the interpreter finishes: the exit's
  // close frees them right after, within its bound.
  if (!Py_IsInitialized()) return;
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

