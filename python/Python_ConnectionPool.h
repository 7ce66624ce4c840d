// Connection pooling: the settings of each pool id, the native object behind
// the module's "connection_pool", the module's pool manager and the two
// "connection_pool" types (the module attribute and the pool of one id).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dataaccess/CRConnectionPool.h"
#include "python/Python_Classes.h"

class TPythonModuleType;

// The settings of one pool id. A refused value leaves the setting as it was.
class TPythonConnectionPool : public TObject {
  IB_OBJECT_CLASS(TPythonConnectionPool, TObject)

public:
  explicit TPythonConnectionPool(int32_t Id) : id_(Id) {}

  int32_t Id() const noexcept { return id_; }
  int32_t MinSize() const noexcept { return minSize_; }
  int32_t MaxSize() const noexcept { return maxSize_; }
  int32_t Lifetime() const noexcept { return lifetime_; }
  bool Validate() const noexcept { return validate_; }

  // Each takes 0 to 2147483647 and refuses anything else with its own text:
  // "Invalid pool size", "Invalid value", "Invalid connection lifetime".
  void SetMinSize(int64_t Value);
  void SetMaxSize(int64_t Value);
  void SetLifetime(int64_t Value);
  void SetValidate(bool Value) noexcept { validate_ = Value; }

  // The pool id and the four settings into a pool request.
  void AssignTo(TCRConnectionParameters& Parameters) const;

private:
  int32_t id_;
  int32_t minSize_ = 0;
  int32_t maxSize_ = 100;
  int32_t lifetime_ = 0;
  bool validate_ = false;
};

// The settings of every pool id ever touched; they are never dropped.
class TPythonConnectionPools {
public:
  TPythonConnectionPool* Find(int32_t Id) const;
  TPythonConnectionPool& FindOrCreate(int32_t Id);
  // An id that has settings already raises "A pool with PoolId = %d already
  // exists"; a refused value adds nothing.
  TPythonConnectionPool& CreatePool(int32_t Id, int64_t MinSize, int64_t MaxSize,
                                    int64_t Lifetime, bool Validate);
  int Count() const noexcept { return static_cast<int>(pools_.size()); }

private:
  std::map<int32_t, std::unique_ptr<TPythonConnectionPool>> pools_;
};

// The native object behind a pooling object: the switch and the settings,
// which start with those of pool id 0.
class TPythonConnectionPooling : public TPythonObject {
  IB_OBJECT_CLASS(TPythonConnectionPooling, TPythonObject)

public:
  TPythonConnectionPooling();

  TPythonConnectionPools& Pools() noexcept { return pools_; }

  bool Enabled = false;

private:
  TPythonConnectionPools pools_;
};

// The module's manager: overflow pools, so that a connection without an
// idle one brings its own and binds it to the pool.
class TPythonConnectionPoolManager : public TCROverflowConnectionPoolManager {
  IB_OBJECT_CLASS(TPythonConnectionPoolManager, TCROverflowConnectionPoolManager)

public:
  using TCROverflowConnectionPoolManager::TCROverflowConnectionPoolManager;
};

// The class reference of TPythonConnectionPoolManager; its position in the
// list of managers is PythonPoolManagerIndex (-1 while it has no manager).
TCRConnectionPoolManagerClass PythonConnectionPoolManagerClass() noexcept;
int32_t PythonPoolManagerIndex() noexcept;

// The pool of one id: an instance holds the id and a counted reference to
// the pooling object that made it. Only indexing a pooling object makes one.
class TPythonConnectionPoolType : public TPythonSequenceType {
  IB_OBJECT_CLASS(TPythonConnectionPoolType, TPythonSequenceType)

public:
  using TPythonSequenceType::TPythonSequenceType;
  bool InitType(PyObject* Argument) override;
  // A new pool object for Id of Owner's settings (a new reference), or null
  // with the interpreter's error set.
  PyObject* NewPool(PyObject* Owner, int32_t Id);
};

// The module attribute: the settings of pool id 0 as attributes, "enabled",
// and indexing by pool id. Not iterable: every index is a pool.
class TPythonConnectionPoolingType : public TPythonConnectionPoolType {
  IB_OBJECT_CLASS(TPythonConnectionPoolingType, TPythonConnectionPoolType)

public:
  using TPythonConnectionPoolType::TPythonConnectionPoolType;
  TPythonObject* CreateObject() override { return new TPythonConnectionPooling(); }
  bool InitType(PyObject* Argument) override;
};

std::unique_ptr<TPythonObjectType> CreateConnectionPoolType(TPythonModuleType* Owner);
std::unique_ptr<TPythonObjectType> CreateConnectionPoolingType(TPythonModuleType* Owner);

// The native object of a pooling instance.
TPythonConnectionPooling* NativePooling(PyObject* Instance) noexcept;
// Whether Object is a pooling instance (one of the module's "connection_pool"
// objects, or of a subclass).
bool IsPoolingObject(PyObject* Object) noexcept;
