// The object layer behind every Python type of the module: type classes that
// own a type object and its tables, object classes that stand behind each
// instance, and the reader and builder of tuples, lists and dictionaries.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "python/PythonUtils.h"
#include "python/Python_TextCodec.h"
#include "python/Python_Types.h"
#include "runtime/Object.h"

class TCRMapRules;
class TPythonErrorHandler;
class TPythonModuleType;
class TPythonObject;

// Keeps the private C strings that the interpreter reads from the tables.
class TCStringStore {
public:
  // A copy that lives as long as the store; null for an empty text.
  const char* Add(const std::string& Text);

private:
  std::vector<std::unique_ptr<char[]>> strings_;
};

// The root of every type class and of the module type: the method table.
class TPythonCustomType : public TObject {
  IB_OBJECT_CLASS(TPythonCustomType, TObject)

public:
  TPythonCustomType();
  TPythonCustomType(const TPythonCustomType&) = delete;
  TPythonCustomType& operator=(const TPythonCustomType&) = delete;

  void AddMethod(const std::string& Name, PyCFunction Function, int Flags, const std::string& Doc);
  // Ends with an all-zero entry; its address changes when a method is added.
  PyMethodDef* Methods() noexcept { return methods_.data(); }

protected:
  TCStringStore strings_;

private:
  std::vector<PyMethodDef> methods_;
};

// The type class of one Python type. Its type object is a static type owned
// here: the interpreter never frees it.
class TPythonObjectType : public TPythonCustomType {
  IB_OBJECT_CLASS(TPythonObjectType, TPythonCustomType)

public:
  explicit TPythonObjectType(TPythonModuleType* Owner);
  ~TPythonObjectType() override;

  void AddMember(const std::string& Name, int Type, Py_ssize_t Offset, int Flags,
                 const std::string& Doc);
  void AddGetSet(const std::string& Name, getter Getter, setter Setter, const std::string& Doc,
                 void* Closure);

  // The object class behind instances: constructs a new native object.
  virtual TPythonObject* CreateObject();
  // Fills and readies the type object; true when it became ready. A
  // concrete type fills its slots and then calls this base, which readies it.
  virtual bool InitType(PyObject* Argument);
  // The body of tp_new: a native object and its instance, allocated as the
  // type the interpreter asked for (a subclass made in Python, whose own
  // __init__ then runs) or, without one, as this type; null with the
  // interpreter's error set when the allocation failed.
  virtual TPythonObject* NewObject(PyTypeObject* Requested = nullptr);

  TPythonModuleType* Owner() const noexcept { return owner_; }
  PyTypeObject* TypeObject() const noexcept { return type_.get(); }
  PyMemberDef* Members() noexcept { return members_.data(); }
  PyGetSetDef* GetSets() noexcept { return getsets_.data(); }
  // Stores a private copy of a text the type object points to (name, doc).
  const char* KeepCString(const std::string& Text) { return strings_.Add(Text); }
  // Fills the slots every type fills alike: its name, its instance size and
  // the default flags of a type Python code may subclass; the doc too, in
  // the second form. Answers the type object for the type's own slots.
  PyTypeObject* FillTypeSlots(const std::string& Name, Py_ssize_t BasicSize);
  PyTypeObject* FillTypeSlots(const std::string& Name, Py_ssize_t BasicSize,
                              const std::string& Doc);
  // Makes the type's instances take part in the cyclic garbage collector:
  // Traverse visits every object an instance holds a reference to, Clear
  // (null for an instance whose references never change) drops them. The
  // instances are then allocated and freed with the collector's header; the
  // type's deallocator stops tracking an instance before it frees anything.
  void JoinCollector(traverseproc Traverse, inquiry Clear);
  bool Ready() const noexcept { return ready_; }

private:
  TPythonModuleType* owner_;
  std::unique_ptr<PyTypeObject> type_;
  std::vector<PyMemberDef> members_;
  std::vector<PyGetSetDef> getsets_;
  bool ready_ = false;
};

// A type with sequence methods; a concrete type fills the entries it supports
// and points the type object's sequence slot here.
class TPythonSequenceType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonSequenceType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  PySequenceMethods& SequenceMethods() noexcept { return sequence_; }

private:
  PySequenceMethods sequence_{};
};

class TPythonMappingType : public TPythonSequenceType {
  IB_OBJECT_CLASS(TPythonMappingType, TPythonSequenceType)

public:
  using TPythonSequenceType::TPythonSequenceType;
  PyMappingMethods& MappingMethods() noexcept { return mapping_; }

private:
  PyMappingMethods mapping_{};
};

// A Python instance of a type backed by a native object: the head, one word
// the type uses as it likes, then the native object.
struct TPythonInstance {
  PyObject_HEAD
  PyObject* Extra;
  TPythonObject* Native;
};

// The root of every object class.
class TPythonObject : public TObject {
  IB_OBJECT_CLASS(TPythonObject, TObject)

public:
  TPythonObject() = default;
  TPythonObject(const TPythonObject&) = delete;
  TPythonObject& operator=(const TPythonObject&) = delete;

  // The Python instance this object stands behind (borrowed).
  PyObject* PythonObject() const noexcept { return python_; }
  void SetPythonObject(PyObject* Instance) noexcept { python_ = Instance; }
  PyTypeObject* PythonType() const noexcept { return python_ ? Py_TYPE(python_) : nullptr; }

  // The collector's view of the Python objects this native object holds
  // references to (none here).
  virtual int Traverse(visitproc visit, void* arg);
  // Drops those references, for the collector to break a cycle; the object
  // stays safe to use and to free afterwards.
  virtual void ClearReferences() noexcept {}

private:
  PyObject* python_ = nullptr;
};

// An object whose operations report errors through its own handler.
class TPythonInformativeObject : public TPythonObject {
  IB_OBJECT_CLASS(TPythonInformativeObject, TPythonObject)

public:
  TPythonInformativeObject();
  ~TPythonInformativeObject() override;

  TPythonErrorHandler& ErrorHandler() const noexcept { return *errorHandler_; }
  // The handler object.
  int Traverse(visitproc visit, void* arg) override;
  void ClearReferences() noexcept override;

private:
  std::unique_ptr<TPythonErrorHandler> errorHandler_;
};

// The base of the connection and cursor object classes.
class TPythonDbObject : public TPythonInformativeObject {
  IB_OBJECT_CLASS(TPythonDbObject, TPythonInformativeObject)

public:
  virtual void AddTypeCast(uint16_t DbType, uint16_t DataType, int32_t Length);
  virtual void AddTypeCast(const char* Name, uint16_t DataType, int32_t Length);
  virtual void ClearTypeCast();
  // The codec of the connection's set, in which a column's name is held as
  // its describe gave it: a typecast's column name is written in it.
  virtual TPythonTextCodec TypeCastNameCodec() const;
  // The rules the typecast operations add to (null: none to hold them), so
  // that a refused call can take its own back.
  virtual TCRMapRules* TypeCastRules() const;
};

// tp_dealloc of instances backed by a native object: stops the collector's
// tracking, frees the native object, releases the extra field, frees the
// instance. An error pending when the interpreter deallocates stays pending.
void DeallocPythonInstance(PyObject* Instance) noexcept;
// tp_traverse and tp_clear of those instances: the extra field and what the
// native object holds (TPythonObject::Traverse and ClearReferences). The
// clear keeps an error that is pending.
int TraversePythonInstance(PyObject* Instance, visitproc visit, void* arg);
int ClearPythonInstance(PyObject* Instance) noexcept;

// A reader over a Python object given to the module, or a builder of a new
// tuple, list or dictionary. It holds one reference to its object.
class TPythonSequence : public TObject {
  IB_OBJECT_CLASS(TPythonSequence, TObject)

public:
  // What a reader keeps of an item it draws from an iterable, taken as the
  // item is drawn, before the iterable's code runs again: a new reference,
  // or null with the interpreter's error set, which ends the draining.
  using TTakeItem = PyObject* (*)(PyObject* Item);
  // A reader; an iterator or any other iterable that is not bytes-like is
  // drained into a list (of what Take keeps of each item, where given), a
  // mapping other than a dict copied into a dict, and an array.array read
  // through its "tolist". An error of the object's own code stays set.
  explicit TPythonSequence(PyObject* Object, TTakeItem Take = nullptr);
  // A builder of rows (at least 1); width 0 makes the rows the items.
  static std::unique_ptr<TPythonSequence> CreateNew(TPythonType Kind, Py_ssize_t Rows,
                                                    Py_ssize_t Width);
  ~TPythonSequence() override;
  TPythonSequence(const TPythonSequence&) = delete;
  TPythonSequence& operator=(const TPythonSequence&) = delete;

  TPythonType Kind() const noexcept { return kind_; }
  PyObject* Object() const noexcept { return object_; }
  Py_ssize_t Count() const noexcept { return count_; }
  Py_ssize_t Width() const noexcept { return width_; }

  // Borrowed; for a dictionary the value at Index in the dictionary's order
  // (its key is read where it names something: the parameters' binding).
  PyObject* GetItem(Py_ssize_t Index);
  // Each takes over the caller's reference, also when it raises.
  void Add(PyObject* Item);
  void SetItem(Py_ssize_t Row, Py_ssize_t Column, PyObject* Item);
  void SetNamedItem(const std::string& Name, PyObject* Item);

private:
  TPythonSequence() = default;
  [[noreturn]] void RaiseCannotAdd() const;
  // Holds an iterator's items, drained.
  void TakeIterator(PyObject* Iterator);

  TPythonType kind_ = ptUnknown;
  PyObject* object_ = nullptr;
  Py_ssize_t count_ = 0;
  Py_ssize_t width_ = 0;
  Py_ssize_t position_ = 0;
  TTakeItem take_ = nullptr;
};
