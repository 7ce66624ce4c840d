// The pool settings, the module's pool manager class and the slots of the two
// "connection_pool" types.
#include "python/Python_ConnectionPool.h"

#include <limits>

#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_SlotInstance.h"
#include "runtime/Format.h"

// ---- settings ----

namespace {
// Settings are 32-bit: a number outside 0..2147483647 is refused whole rather
// than cut to its low bits.
int32_t CheckedSetting(int64_t Value, const char* Refusal) {
  if (Value < 0 || Value > std::numeric_limits<int32_t>::max()) throw Exception(Refusal);
  return static_cast<int32_t>(Value);
}
}  // namespace

void TPythonConnectionPool::SetMinSize(int64_t Value) {
  minSize_ = CheckedSetting(Value, "Invalid pool size");
}

void TPythonConnectionPool::SetMaxSize(int64_t Value) {
  maxSize_ = CheckedSetting(Value, "Invalid value");
}

void TPythonConnectionPool::SetLifetime(int64_t Value) {
  lifetime_ = CheckedSetting(Value, "Invalid connection lifetime");
}

void TPythonConnectionPool::AssignTo(TCRConnectionParameters& Parameters) const {
  Parameters.PoolId = id_;
  Parameters.MinPoolSize = minSize_;
  Parameters.MaxPoolSize = maxSize_;
  Parameters.ConnectionLifeTime = lifetime_;
  Parameters.Validate = validate_;
}

TPythonConnectionPool* TPythonConnectionPools::Find(int32_t Id) const {
  auto found = pools_.find(Id);
  return found != pools_.end() ? found->second.get() : nullptr;
}

TPythonConnectionPool& TPythonConnectionPools::FindOrCreate(int32_t Id) {
  if (TPythonConnectionPool* found = Find(Id)) return *found;
  return CreatePool(Id, 0, 100, 0, false);
}

TPythonConnectionPool& TPythonConnectionPools::CreatePool(int32_t Id, int64_t MinSize,
                                                          int64_t MaxSize, int64_t Lifetime,
                                                          bool Validate) {
  if (Find(Id) != nullptr)
    throw Exception(Format("A pool with PoolId = %d already exists", {Id}));
  // Joins the collection only once every value is in.
  auto pool = std::make_unique<TPythonConnectionPool>(Id);
  pool->SetMinSize(MinSize);
  pool->SetMaxSize(MaxSize);
  pool->SetLifetime(Lifetime);
  pool->SetValidate(Validate);
  return *(pools_[Id] = std::move(pool));
}

TPythonConnectionPooling::TPythonConnectionPooling() { pools_.FindOrCreate(0); }

// ---- the manager class ----

namespace {
int32_t pythonPoolManagerIndex = -1;

class TPythonPoolManagerClass : public TPoolManagerClass {
public:
  TCRConnectionPoolManager* Create() const override { return new TPythonConnectionPoolManager(); }
  int32_t GetPoolManagerIndex() const override { return pythonPoolManagerIndex; }
  void SetPoolManagerIndex(int32_t Value) const override { pythonPoolManagerIndex = Value; }
};
}  // namespace

TCRConnectionPoolManagerClass PythonConnectionPoolManagerClass() noexcept {
  static const TPythonPoolManagerClass managerClass;
  return &managerClass;
}

int32_t PythonPoolManagerIndex() noexcept { return pythonPoolManagerIndex; }

// ---- the Python types ----

namespace {
enum : int {
  PoolDoc = 80, EnabledDoc = 81, IdDoc = 82, MinSizeDoc = 83, MaxSizeDoc = 84, LifetimeDoc = 85,
  ValidateDoc = 86,
};

// A pool object: its id and the pooling object whose settings it reads.
struct TPythonPoolInstance {
  PyObject_HEAD
  int32_t Id;
  PyObject* Owner;  // counted: the settings outlive no pool object
};

TPythonPoolInstance* AsPool(PyObject* Self) noexcept {
  return reinterpret_cast<TPythonPoolInstance*>(Self);
}

// What an attribute's closure names.
enum TPoolSetting : int { psId, psMinSize, psMaxSize, psLifetime, psValidate, psEnabled };

TPoolSetting SettingOf(void* Closure) noexcept {
  return static_cast<TPoolSetting>(reinterpret_cast<intptr_t>(Closure));
}

void* ClosureOf(TPoolSetting Setting) noexcept {
  return reinterpret_cast<void*>(static_cast<intptr_t>(Setting));
}

TPythonConnectionPooling& PoolingOf(PyObject* Instance) {
  TPythonConnectionPooling* pooling = NativePooling(Instance);
  IB_ASSERT(pooling != nullptr, "Python_ConnectionPool");
  return *pooling;
}

// The settings an attribute of Self acts on, found or made on every access:
// pool id 0 of a pooling object, the own id of a pool object.
template <bool Pooling>
TPythonConnectionPool& SettingsOf(PyObject* Self) {
  if constexpr (Pooling)
    return PoolingOf(Self).Pools().FindOrCreate(0);
  else
    return PoolingOf(AsPool(Self)->Owner).Pools().FindOrCreate(AsPool(Self)->Id);
}

// The value of an int: outside the 64-bit range it is the nearest bound, so
// that the setter refuses it like any other value out of range. False with
// the interpreter's error set when it cannot be read.
bool ReadNumber(PyObject* Value, int64_t& Number) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(Value, &overflow);
  if (value == -1 && PyErr_Occurred()) return false;
  if (overflow != 0)
    Number = overflow > 0 ? std::numeric_limits<int64_t>::max()
                          : std::numeric_limits<int64_t>::min();
  else
    Number = value;
  return true;
}

template <bool Pooling>
PyObject* GetSetting(PyObject* Self, void* Closure) {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr,
                                [&]() -> PyObject* {
    const TPoolSetting setting = SettingOf(Closure);
    if (setting == psEnabled) return PyBool_FromLong(PoolingOf(Self).Enabled);
    const TPythonConnectionPool& pool = SettingsOf<Pooling>(Self);
    switch (setting) {
      case psId: return PyLong_FromLong(pool.Id());
      case psMinSize: return PyLong_FromLong(pool.MinSize());
      case psMaxSize: return PyLong_FromLong(pool.MaxSize());
      case psLifetime: return PyLong_FromLong(pool.Lifetime());
      default: return PyBool_FromLong(pool.Validate());
    }
  });
}

template <bool Pooling>
int SetSetting(PyObject* Self, PyObject* Value, void* Closure) {
  TPythonErrorHandler* handler = ModuleErrorHandler();
  const TPoolSetting setting = SettingOf(Closure);
  const bool flag = setting == psValidate || setting == psEnabled;
  if (Value == nullptr || GetPythonKind(Value) != (flag ? ptBool : ptLong)) {
    RaisePythonError(handler, "ProgrammingError", "invalid param type");
    return -1;
  }
  int64_t number = 0;
  if (!flag && !ReadNumber(Value, number)) return -1;
  return PythonGuard<int>(handler, "OperationalError", -1, [&] {
    if (setting == psEnabled) {
      PoolingOf(Self).Enabled = Value == Py_True;
      return 0;
    }
    TPythonConnectionPool& pool = SettingsOf<Pooling>(Self);
    switch (setting) {
      case psMinSize: pool.SetMinSize(number); break;
      case psMaxSize: pool.SetMaxSize(number); break;
      case psLifetime: pool.SetLifetime(number); break;
      default: pool.SetValidate(Value == Py_True); break;
    }
    return 0;
  });
}

// The attributes both types share, acting on the settings SettingsOf finds.
template <bool Pooling>
void AddSettingAttributes(TPythonObjectType& Type) {
  Type.AddGetSet("id", GetSetting<Pooling>, nullptr, PythonDocs(IdDoc), ClosureOf(psId));
  const struct {
    const char* Name;
    int Doc;
    TPoolSetting Setting;
  } settings[] = {{"min_size", MinSizeDoc, psMinSize},
                  {"max_size", MaxSizeDoc, psMaxSize},
                  {"lifetime", LifetimeDoc, psLifetime},
                  {"validate", ValidateDoc, psValidate}};
  for (const auto& s : settings)
    Type.AddGetSet(s.Name, GetSetting<Pooling>, SetSetting<Pooling>, PythonDocs(s.Doc),
                   ClosureOf(s.Setting));
}

void FillCommonSlots(TPythonObjectType& Type, Py_ssize_t BasicSize) {
  PyTypeObject* type = Type.FillTypeSlots("connection_pool", BasicSize, PythonDocs(PoolDoc));
  type->tp_getset = Type.GetSets();
}

void DeallocPool(PyObject* Self) noexcept {
  PyObject_GC_UnTrack(Self);
  ClearRef(AsPool(Self)->Owner);
  Py_TYPE(Self)->tp_free(Self);
}

// The owner may be an instance of a subclass defined in Python, which can
// keep its pool objects. The owner never changes while the pool object
// lives, so the pool object has no clear of its own (as a tuple has none):
// the collector breaks such a cycle at the owner.
int TraversePool(PyObject* Self, visitproc visit, void* arg) {
  Py_VISIT(AsPool(Self)->Owner);
  return 0;
}

PyObject* PoolRepr(PyObject* Self) {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr, [&] {
    const TPythonConnectionPool& pool = SettingsOf<false>(Self);
    return PyUnicode_FromFormat(
        "<connection_pool object at %p; size = %d, max_connections = %d, lifetime = %d>", Self,
        pool.MinSize(), pool.MaxSize(), pool.Lifetime());
  });
}

PyObject* PoolingNew(PyTypeObject* Type, PyObject*, PyObject*) {
  return NewSlotInstance(TPythonTypeSlot::ConnectionPooling, "OperationalError", Type);
}

PyObject* PoolingRepr(PyObject* Self) {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr, [&] {
    const TPythonConnectionPool& pool = SettingsOf<true>(Self);
    return PyUnicode_FromFormat(
        "<connection_pool object at %p; enabled=%s, size = %d, max_connections = %d, "
        "lifetime = %d, validate = %s>",
        Self, PoolingOf(Self).Enabled ? "True" : "False", pool.MinSize(), pool.MaxSize(),
        pool.Lifetime(), pool.Validate() ? "True" : "False");
  });
}

// Pool ids are 32-bit: a wider index would alias another id.
PyObject* PoolingItem(PyObject* Self, Py_ssize_t Index) {
  if (Index < std::numeric_limits<int32_t>::min() || Index > std::numeric_limits<int32_t>::max()) {
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return nullptr;
  }
  TPythonModuleType* moduleType = ModuleTypeInstance();
  auto* poolType = moduleType != nullptr ? static_cast<TPythonConnectionPoolType*>(
                                               moduleType->TypeClass(TPythonTypeSlot::ConnectionPool))
                                         : nullptr;
  if (poolType == nullptr) {
    RaisePythonError(ModuleErrorHandler(), "NotSupportedError", "connection pools are not supported");
    return nullptr;
  }
  return poolType->NewPool(Self, static_cast<int32_t>(Index));
}

// Every index names a pool, so the interpreter's fallback iteration over
// items would never end.
PyObject* PoolingIter(PyObject* Self) {
  PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(Self)->tp_name);
  return nullptr;
}
}  // namespace

TPythonConnectionPooling* NativePooling(PyObject* Instance) noexcept {
  return static_cast<TPythonConnectionPooling*>(
      reinterpret_cast<TPythonInstance*>(Instance)->Native);
}

bool IsPoolingObject(PyObject* Object) noexcept {
  TPythonModuleType* moduleType = ModuleTypeInstance();
  TPythonObjectType* pooling =
      moduleType != nullptr ? moduleType->TypeClass(TPythonTypeSlot::ConnectionPooling) : nullptr;
  return Object != nullptr && pooling != nullptr &&
         PyObject_TypeCheck(Object, pooling->TypeObject()) != 0;
}

bool TPythonConnectionPoolType::InitType(PyObject* Argument) {
  AddSettingAttributes<false>(*this);
  FillCommonSlots(*this, sizeof(TPythonPoolInstance));
  PyTypeObject* type = TypeObject();
  // Made only by indexing a pooling object, so that each has its owner.
  type->tp_new = nullptr;
  type->tp_dealloc = DeallocPool;
  type->tp_repr = PoolRepr;
  JoinCollector(TraversePool, nullptr);
  return TPythonObjectType::InitType(Argument);
}

PyObject* TPythonConnectionPoolType::NewPool(PyObject* Owner, int32_t Id) {
  PyObject* instance = PyType_GenericAlloc(TypeObject(), 0);
  if (instance == nullptr) return nullptr;
  AsPool(instance)->Id = Id;
  AsPool(instance)->Owner = IncRef(Owner);
  return instance;
}

bool TPythonConnectionPoolingType::InitType(PyObject* Argument) {
  AddSettingAttributes<true>(*this);
  AddGetSet("enabled", GetSetting<true>, SetSetting<true>, PythonDocs(EnabledDoc),
            ClosureOf(psEnabled));
  FillCommonSlots(*this, sizeof(TPythonInstance));
  SequenceMethods().sq_item = PoolingItem;
  PyTypeObject* type = TypeObject();
  type->tp_as_sequence = &SequenceMethods();
  type->tp_iter = PoolingIter;
  type->tp_new = PoolingNew;
  // Outside the cyclic collector: the instance holds no Python object (the
  // settings are native), and a subclass's own attributes are the
  // collector's through the subclass.
  type->tp_dealloc = DeallocPythonInstance;
  type->tp_repr = PoolingRepr;
  // Readied as a type of its own, not through the pool type's slots.
  return TPythonObjectType::InitType(Argument);
}

std::unique_ptr<TPythonObjectType> CreateConnectionPoolType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonConnectionPoolType>(Owner);
}

std::unique_ptr<TPythonObjectType> CreateConnectionPoolingType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonConnectionPoolingType>(Owner);
}
