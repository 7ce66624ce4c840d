// The registry: the process-wide module type and module objects, the
// standard-module holders, and what a module object answers of data types.
#include "python/Python_Module.h"

#include <algorithm>
#include <vector>

#include "python/Python_DateTime.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace {
// Process-wide, made and freed by the unit start and stop (plain pointers:
// nothing here may depend on the order of static destruction): the module
// type, the native sides of the live module objects (the last is the
// current one) and the "array" class.
TPythonModuleType* moduleType = nullptr;
using TLiveModules = std::vector<std::unique_ptr<TPythonModule>>;
TLiveModules* liveModules = nullptr;
TPythonArray_CAPI arrayClasses;
}  // namespace

TPythonModuleType* ModuleTypeInstance() noexcept { return moduleType; }

TPythonModule* ModuleInstance() noexcept {
  return liveModules == nullptr || liveModules->empty() ? nullptr : liveModules->back().get();
}

namespace {
// The native side of ModuleObject when it is one of ours and alive; else null.
TPythonModule* NativeModule(PyObject* ModuleObject) noexcept {
  if (liveModules == nullptr || ModuleObject == nullptr) return nullptr;
  for (const std::unique_ptr<TPythonModule>& module : *liveModules)
    if (module->PythonObject() == ModuleObject) return module.get();
  return nullptr;
}
}  // namespace

TPythonModule* InterpreterModuleInstance() noexcept {
  // The interpreter's table of single-phase modules holds the object its
  // last import of ours made.
  PyObject* found = moduleType != nullptr ? PyState_FindModule(moduleType->ModuleDef()) : nullptr;
  TPythonModule* module = NativeModule(found);
  return module != nullptr ? module : ModuleInstance();
}

PyObject* InterpreterTextCodec(TTextCodecUse Use, size_t Set, const char* Codec) {
  // Only the interpreter's own module object: another's codec is an object
  // of another interpreter.
  const auto own = [] {
    return NativeModule(moduleType != nullptr ? PyState_FindModule(moduleType->ModuleDef())
                                              : nullptr);
  };
  TPythonModule* module = own();
  PyObject* kept = module != nullptr ? module->KeptTextCodec(Use, Set) : nullptr;
  if (kept != nullptr) {
    Py_INCREF(kept);
    return kept;
  }
  PyObject* function =
      Use == TTextCodecUse::Decoder ? PyCodec_Decoder(Codec) : PyCodec_Encoder(Codec);
  // The look-up may run Python code (the codec's first import), which may
  // have freed the module object, or kept a codec itself.
  module = function != nullptr ? own() : nullptr;
  if (module != nullptr) module->KeepTextCodec(Use, Set, function);
  return function;
}

TPythonErrorHandler* ModuleErrorHandler() noexcept {
  TPythonModule* module = ModuleInstance();
  return module != nullptr ? &module->ErrorHandler() : nullptr;
}

bool ModuleUnitsStarted() noexcept { return liveModules != nullptr; }

void SetModuleTypeInstance(std::unique_ptr<TPythonModuleType> ModuleType) noexcept {
  moduleType = ModuleType.release();
}

void AddLiveModule(std::unique_ptr<TPythonModule> Module) {
  liveModules->push_back(std::move(Module));
}

// Taken once and kept until the process ends. The date and time classes
// come from the datetime C API, never from the "datetime" module's
// attributes, which a patch may have replaced at this first import.
bool ImportStandardModules() {
  if (!ImportPythonDateTime()) return false;
  if (arrayClasses.Array == nullptr) {
    TPyRef array(PyImport_ImportModule("array"));
    if (!array) return false;
    PyObject* cls = PyObject_GetAttrString(array.Get(), "array");
    if (cls == nullptr) return false;
    arrayClasses.Array = cls;
  }
  return true;
}

// The module type's slots.

TPythonModuleType::TPythonModuleType() : definition_{} {}

TPythonModuleType::~TPythonModuleType() = default;

TPythonObjectType* TPythonModuleType::TypeClass(TPythonTypeSlot Slot) const noexcept {
  return types_[static_cast<size_t>(Slot)].get();
}

// What a module object answers.

void TPythonModule::ReleasePythonObjects() noexcept {
  ClearRef(nan_);
  ClearRef(infinity_);
  ClearRef(negInfinity_);
  ClearRef(connectionPool_);
  for (auto& functions : textCodecs_)
    for (PyObject*& function : functions) ClearRef(function);
}

PyObject* TPythonModule::KeptTextCodec(TTextCodecUse Use, size_t Set) const noexcept {
  return Set < TextCodecSlots ? textCodecs_[static_cast<size_t>(Use)][Set] : nullptr;
}

void TPythonModule::KeepTextCodec(TTextCodecUse Use, size_t Set, PyObject* Function) noexcept {
  if (Set >= TextCodecSlots) return;
  PyObject*& slot = textCodecs_[static_cast<size_t>(Use)][Set];
  if (slot == nullptr) {
    Py_INCREF(Function);
    slot = Function;
  }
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
  if (IsTextKind(DataType)) return ptUnicode;
  if (IsBytesKind(DataType)) return ptBytes;
  if (DataType >= dtInt8 && DataType <= dtUInt64) return ptLong;
  if (DataType >= dtSingle && DataType <= dtFMTBCD) return ptFloat;
  switch (DataType) {
    case dtDate: return ptDate;
    case dtTime: return ptTime;
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: return ptDateTime;
    case dtBoolean: return ptBool;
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

const TPythonArray_CAPI& TPythonModule::ArrayHolder() const noexcept { return arrayClasses; }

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
  ForgetPythonDateTime();
  arrayClasses = {};
}
