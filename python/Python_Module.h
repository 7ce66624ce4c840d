// The registry every file of the module calls: the module type (one per
// process: the module definition and every type object, by slot), the native
// side of each module object, the "array" holder, and the
// current module type and module object. How the module type and its module
// objects are made, and the module entry's body, sit above every type
// (python/Python_ModuleFactory.h).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "python/Python_Classes.h"
#include "python/Python_Consts.h"
#include "python/Python_Types.h"

class TDBTypeInfos;
class TPythonErrorType;
class TPythonConnectionPooling;
class TPythonModule;

// The type classes of the module type, in the order they are created and
// readied.
enum class TPythonTypeSlot {
  Error, Connection, Cursor, Description, Binary, DbTypes, Specific, NaN, Infinity,
  NegInfinity, ConnectionPool, ConnectionPooling,
};
inline constexpr int PythonTypeSlotCount = static_cast<int>(TPythonTypeSlot::ConnectionPooling) + 1;

// What of a text codec a module object keeps: its decoder or its encoder.
enum class TTextCodecUse : uint8_t { Decoder, Encoder };

// A class hook's answer: makes a type class (with the module type as owner,
// or without), or null where the module has no such type.
using TPythonObjectTypeClass = std::unique_ptr<TPythonObjectType> (*)(TPythonModuleType* Owner);

class TPythonModuleType : public TPythonCustomType {
  IB_OBJECT_CLASS(TPythonModuleType, TPythonCustomType)

public:
  // The virtual constructor: a module type of the most derived class, with
  // its type classes and module definition.
  template <class T>
  static std::unique_ptr<TPythonModuleType> Create() {
    std::unique_ptr<TPythonModuleType> type(new T());
    type->Build();
    return type;
  }
  ~TPythonModuleType() override;

  // The members that make the module type (Build, the module functions,
  // readying, the class hooks) are defined with the factory; the error type's
  // lookup with the error classes (python/Python_Error.cpp).

  // Appends the module functions and fills the module definition.
  virtual void AddModuleFunctions();
  // Readies every type object in slot order; raises at the first failure.
  virtual void ReadyTypes();

  // Class hooks.
  virtual std::unique_ptr<TPythonModule> CreateModule() const;
  virtual const TPythonModuleInfo& GetModuleInfoClass() const;
  virtual TPythonObjectTypeClass GetErrorTypeClass() const;
  virtual TPythonObjectTypeClass GetConnectionTypeClass() const { return nullptr; }
  virtual TPythonObjectTypeClass GetCursorTypeClass() const { return nullptr; }
  virtual TPythonObjectTypeClass GetDescriptionTypeClass() const;
  virtual TPythonObjectTypeClass GetBinaryTypeClass() const;
  virtual TPythonObjectTypeClass GetDbTypesTypeClass() const;
  virtual TPythonObjectTypeClass GetConnectionPoolTypeClass() const;
  virtual TPythonObjectTypeClass GetConnectionPoolingTypeClass() const;
  // The specific and special-number types are fixed classes.
  virtual TPythonObjectTypeClass GetFixedTypeClass(TPythonTypeSlot Slot) const;

  // Null where the module has no such type (yet).
  TPythonObjectType* TypeClass(TPythonTypeSlot Slot) const noexcept;
  TPythonErrorType& ErrorType() const;
  PyModuleDef* ModuleDef() noexcept { return &definition_; }
  // True once ReadyTypes got through every type.
  bool TypesReady() const noexcept { return typesReady_; }

protected:
  TPythonModuleType();

private:
  void Build();

  PyModuleDef definition_;
  std::array<std::unique_ptr<TPythonObjectType>, PythonTypeSlotCount> types_;
  bool typesReady_ = false;
};

// The holder of the "array" class (borrowed from the process-wide reference
// taken at the first import; null when the import failed). The date and time
// classes are the datetime C API's (python/Python_DateTime.h).
struct TPythonArray_CAPI {
  PyObject* Array = nullptr;
};

// The native side of one module object. Its making (construction, Build and
// publishing, the pooling object) is defined with the factory.
class TPythonModule : public TPythonInformativeObject {
  IB_OBJECT_CLASS(TPythonModule, TPythonInformativeObject)

public:
  TPythonModule();
  ~TPythonModule() override;

  // The creation steps after the error handler: the pool managers, the
  // module object, the standard-module holders.
  void Build(TPythonModuleType& ModuleType);

  // Builds the module object of the module type's definition; null (the
  // interpreter's error set) when the interpreter refused it.
  virtual void CreateModuleObject(TPythonModuleType& ModuleType);
  // The module functions of the module type's method table.
  void AddModuleFunctionObjects(TPythonModuleType& ModuleType);
  virtual void AddExceptions(TPythonModuleType& ModuleType);
  // The type objects STRING ... SPECIFIC, NaN and Infinity; NegInfinity is
  // kept, not published.
  virtual void AddDbTypeObjects(TPythonModuleType& ModuleType);
  // Creates the pooling object, keeps it and publishes it as
  // "connection_pool".
  virtual void AddConnectionPool(TPythonModuleType& ModuleType);
  // The native object behind "connection_pool"; null where there is none.
  TPythonConnectionPooling* GetConnectionPooling() const noexcept;
  // The "connection_pool" object itself (borrowed); null where there is none.
  PyObject* ConnectionPoolObject() const noexcept { return connectionPool_; }
  virtual TParamStyle GetParamStyle() const { return psNamed; }

  // The process-wide catalogue of database types.
  virtual const TDBTypeInfos& GetDBTypeInfos() const;

  // Value kinds and type maps.
  virtual uint16_t GetParamDataType(TPythonType Kind, int Length, uint16_t& SubType) const;
  virtual uint16_t GetTimeDataType() const;
  virtual uint16_t GetSpecificDataType(PyTypeObject* Type, uint16_t& SubType) const;
  virtual TPythonType GetPythonKindOfDataType(uint16_t DataType, uint16_t SubType) const;
  virtual void GetDbTypeCodes(TPythonDbTypeArray& Codes, TPythonDbType Family) const;

  // Drops the module's own references to Python objects; only while the
  // interpreter runs (a module freed after it has finished keeps them).
  void ReleasePythonObjects() noexcept;

  const TPythonArray_CAPI& ArrayHolder() const noexcept;
  PyObject* NaNObject() const noexcept { return nan_; }
  PyObject* InfinityObject() const noexcept { return infinity_; }
  PyObject* NegInfinityObject() const noexcept { return negInfinity_; }
  // The decoders and the encoders of the text codecs this module object's
  // interpreter has read and written through (InterpreterTextCodec), by
  // their place in the table of sets: borrowed, null where none is kept; a
  // kept one takes a reference.
  static constexpr size_t TextCodecSlots = 64;
  PyObject* KeptTextCodec(TTextCodecUse Use, size_t Set) const noexcept;
  void KeepTextCodec(TTextCodecUse Use, size_t Set, PyObject* Function) noexcept;

protected:
  bool poolManagersAcquired_ = false;
  PyObject* nan_ = nullptr;
  PyObject* infinity_ = nullptr;
  PyObject* negInfinity_ = nullptr;
  PyObject* connectionPool_ = nullptr;
  std::array<std::array<PyObject*, TextCodecSlots>, 2> textCodecs_{};
};

// Process-wide state, read and written under the interpreter lock.
TPythonModuleType* ModuleTypeInstance() noexcept;
// The native side of the most recent module object still alive.
TPythonModule* ModuleInstance() noexcept;
// The native side of the module object the running interpreter imported
// last (a legacy sub-interpreter has its own; a new import after
// `del sys.modules[...]` replaces the old one there); ModuleInstance() when
// the interpreter holds none of ours (one made without the import machinery).
TPythonModule* InterpreterModuleInstance() noexcept;
// The decoder or the encoder (Use) of the Python codec named Codec, at its
// place Set in the table of text codecs (python/Python_TextCodec.cpp), in
// the running interpreter, as a new reference: looked up in the codec
// registry once and kept by the module object the interpreter imported
// last, so that a value read or written costs no look-up by name; looked up
// afresh each time where the interpreter holds no module object of ours.
// Null with a Python error.
PyObject* InterpreterTextCodec(TTextCodecUse Use, size_t Set, const char* Codec);
// Its error handler, through which objects without a native side of their
// own report; null while no module object lives.
TPythonErrorHandler* ModuleErrorHandler() noexcept;

// The registry's writes, made by the module entry's body. True once the unit
// has started (and not yet stopped).
bool ModuleUnitsStarted() noexcept;
// Keeps ModuleType as the process's module type until the unit stops.
void SetModuleTypeInstance(std::unique_ptr<TPythonModuleType> ModuleType) noexcept;
// Keeps the native side of a new module object, which becomes the current one.
void AddLiveModule(std::unique_ptr<TPythonModule> Module);
// Takes the standard modules' classes at the first call, and keeps them for
// the process; false, with the interpreter's error set, when an import failed.
bool ImportStandardModules();

// The module definition's free function: frees the native side of the module
// object being destroyed, never that of another module object.
void FreePythonModule(void* Module);

// Unit start and stop of the module unit.
void PythonModuleInit();
void PythonModuleFinal() noexcept;
