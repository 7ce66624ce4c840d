// Classification of Python objects into value kinds.
#include "python/Python_Types.h"

#include "python/Python_DateTime.h"
#include "python/Python_Module.h"

const char* PythonTypeName(TPythonType Kind) noexcept {
  static const char* const names[PythonTypeCount] = {
      "Unknown", "None", "type", "int", "float", "Unicode", "bytes", "binary",
      "datetime.date", "datetime.time", "datetime.datetime", "bool", "tuple", "list", "dict",
      "array.array", "dbtype", "description", "callable", "iterator", "specific", "NaN",
      "Infinity", "-Infinity", "Object"};
  return Kind < PythonTypeCount ? names[Kind] : names[ptUnknown];
}

// Absent types (a holder whose import failed, a type class a module lacks)
// take no object.
static bool IsSubtype(PyTypeObject* Type, PyObject* Base) noexcept {
  return Base != nullptr && PyType_Check(Base) &&
         PyType_IsSubtype(Type, reinterpret_cast<PyTypeObject*>(Base)) == 1;
}

static bool IsSubtype(PyTypeObject* Type, PyTypeObject* Base) noexcept {
  return Base != nullptr && PyType_IsSubtype(Type, Base) == 1;
}

static bool IsTypeOf(PyTypeObject* Type, PyObject* Singleton) noexcept {
  return Singleton != nullptr && Py_TYPE(Singleton) == Type;
}

TPythonType GetPythonTypeKind(PyTypeObject* Type) noexcept {
  if (Type == nullptr) return ptUnknown;
  // The kinds of the common values, told by one comparison each: an exact
  // type passes no test of the chain below before its own.
  if (Type == &PyLong_Type) return ptLong;
  if (Type == &PyUnicode_Type) return ptUnicode;
  if (Type == &PyFloat_Type) return ptFloat;
  if (Type == &PyBool_Type) return ptBool;
  if (Type == &PyBytes_Type) return ptBytes;
  if (IsSubtype(Type, &PyType_Type)) return ptType;
  if (IsSubtype(Type, &PyBool_Type)) return ptBool;  // bool derives from int
  if (IsSubtype(Type, &PyLong_Type)) return ptLong;
  if (IsSubtype(Type, &PyUnicode_Type)) return ptUnicode;
  if (IsSubtype(Type, &PyFloat_Type)) return ptFloat;
  const TPythonModuleType* moduleType = ModuleTypeInstance();
  auto moduleTypeObject = [moduleType](TPythonTypeSlot slot) -> PyTypeObject* {
    if (moduleType == nullptr) return nullptr;
    const TPythonObjectType* typeClass = moduleType->TypeClass(slot);
    return typeClass != nullptr ? typeClass->TypeObject() : nullptr;
  };
  // A description is a tuple too, yet one column's, not a sequence of values.
  if (IsSubtype(Type, &PyTuple_Type))
    return Type != &PyTuple_Type && IsSubtype(Type, moduleTypeObject(TPythonTypeSlot::Description))
               ? ptDescription
               : ptTuple;
  if (IsSubtype(Type, &PyList_Type)) return ptList;
  if (IsSubtype(Type, &PyDict_Type)) return ptDict;
  if (IsSubtype(Type, &PyBytes_Type)) return ptBytes;
  // By the datetime C API's classes, which no patch of the "datetime"
  // module replaces; a subclass (a frozen clock's) is its base's kind.
  if (const TPythonType kind = PythonDateTimeKind(Type); kind != ptUnknown) return kind;
  const TPythonModule* module = ModuleInstance();
  if (IsSubtype(Type, moduleTypeObject(TPythonTypeSlot::Binary))) return ptBinary;
  if (module != nullptr && IsSubtype(Type, module->ArrayHolder().Array)) return ptArray;
  if (IsSubtype(Type, moduleTypeObject(TPythonTypeSlot::DbTypes))) return ptDbType;
  if (IsSubtype(Type, moduleTypeObject(TPythonTypeSlot::Specific))) return ptSpecific;
  if (module != nullptr) {
    if (IsTypeOf(Type, module->NaNObject())) return ptNaN;
    if (IsTypeOf(Type, module->InfinityObject())) return ptInfinity;
    if (IsTypeOf(Type, module->NegInfinityObject())) return ptNegInfinity;
  }
  return ptUnknown;
}

TPythonType GetPythonKind(PyObject* Object) noexcept {
  if (Object == nullptr) return ptUnknown;
  if (Object == Py_None) return ptNone;
  if (const TPythonModule* module = ModuleInstance()) {
    if (Object == module->NaNObject()) return ptNaN;
    if (Object == module->InfinityObject()) return ptInfinity;
    if (Object == module->NegInfinityObject()) return ptNegInfinity;
  }
  TPythonType kind = GetPythonTypeKind(Py_TYPE(Object));
  // An iterator is told by its object: classes defined in Python carry the
  // interpreter's "not an iterator" placeholder in the slot unless they
  // define __next__, and only PyIter_Check knows that placeholder.
  if (kind == ptUnknown && PyIter_Check(Object)) kind = ptIterator;
  if (kind == ptUnknown) {
    int callable = PyObject_HasAttrString(Object, "__call__");
    if (callable == 1) kind = ptCallable;
  }
  return kind;
}
