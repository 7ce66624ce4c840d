// Helpers of the object-layer tests: evaluating Python expressions, one
// InterBase module object made through the module entry's body, and
// connection instances on a database of the stand-in client.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "python/PythonUtils.h"
#include "python/Python_InterBaseModule.h"
#include "python/Python_Module.h"
#include "python/Python_ModuleFactory.h"
#include "tests/support/InterBaseApi.h"
#include "tests/support/TestDatabase.h"

// A new reference to the value of a Python expression (the modules
// "datetime" and "array" imported, and Module, when given, as "interbase");
// fails the test when it raises.
inline TPyRef Eval(const std::string& expression, PyObject* Module = nullptr) {
  TPyRef globals(PyDict_New());
  PyDict_SetItemString(globals.Get(), "__builtins__", PyEval_GetBuiltins());
  if (Module != nullptr) PyDict_SetItemString(globals.Get(), "interbase", Module);
  TPyRef setup(PyRun_String("import datetime, array", Py_file_input, globals.Get(), globals.Get()));
  TPyRef value(PyRun_String(expression.c_str(), Py_eval_input, globals.Get(), globals.Get()));
  if (!value) {
    PyErr_Print();
    ADD_FAILURE() << "cannot evaluate " << expression;
  }
  return value;
}

// A str's UTF-8 or a bytes object's bytes; empty for null and None. A str
// without a UTF-8 form, or any other object, fails the test.
inline std::string PyObjectToStr(PyObject* Object) {
  if (Object == nullptr || Object == Py_None) return {};
  if (PyBytes_Check(Object))
    return std::string(PyBytes_AS_STRING(Object), static_cast<size_t>(PyBytes_GET_SIZE(Object)));
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_Check(Object) ? PyUnicode_AsUTF8AndSize(Object, &size) : nullptr;
  if (bytes == nullptr) {
    PyErr_Clear();
    ADD_FAILURE() << "no text";
    return {};
  }
  return std::string(bytes, static_cast<size_t>(size));
}

// The pending Python error's class name and text, cleared; empty when none.
inline std::string TakeError(std::string* text = nullptr, PyObject** value = nullptr) {
  PyObject *type, *val, *tb;
  PyErr_Fetch(&type, &val, &tb);
  if (type == nullptr) return {};
  PyErr_NormalizeException(&type, &val, &tb);
  TPyRef t(type), v(val), traceback(tb);
  if (text) {
    TPyRef s(PyObject_Str(v.Get()));
    *text = PyObjectToStr(s.Get());
  }
  // The class's module and name, the module left out for built-in classes.
  TPyRef module(PyObject_GetAttrString(type, "__module__"));
  TPyRef qualname(PyObject_GetAttrString(type, "__qualname__"));
  std::string name = PyObjectToStr(qualname.Get());
  std::string moduleName = PyObjectToStr(module.Get());
  if (!moduleName.empty() && moduleName != "builtins") name = moduleName + "." + name;
  if (value) *value = v.Release();
  return name;
}

inline PyObject*& TestModuleSlot() {
  static PyObject* module = nullptr;
  return module;
}

// One module object for the tests of a binary, made on first use.
inline PyObject* TestModule() {
  PyObject*& module = TestModuleSlot();
  if (module == nullptr)
    module = CreatePythonModule(
        [] { return TPythonModuleType::Create<TPythonInterBaseModuleType>(); });
  return module;
}

// Frees the module object while the interpreter runs, and with it what the
// module keeps (its pooling object, its pool managers).
inline void ReleaseTestModule() { Py_CLEAR(TestModuleSlot()); }

// The process's database, made by the stand-in (whose engine then keeps its
// lock directory in the stand-in's own scratch directory).
inline const std::string& StandInDatabase() {
  static const std::string path = [] {
    void* gds = dlopen(TestClientLibraryPath(), RTLD_NOW);
    auto create = gds != nullptr ? reinterpret_cast<IbTestCreateDatabaseFn>(
                                       dlsym(gds, "ibtest_create_database"))
                                 : nullptr;
    if (create == nullptr) throw std::runtime_error("the stand-in client cannot be loaded");
    char made[4096], error[4096];
    if (create("connection", nullptr, made, sizeof made, error, sizeof error) != 0)
      throw std::runtime_error(error);
    return std::string(made);
  }();
  return path;
}

// A connection string naming that database and the stand-in.
inline std::string StandInConnectText() {
  return "Database=" + StandInDatabase() + ";Client Library=" + TestClientLibraryPath();
}

// A new connection instance of the module's type made with Text (null, the
// error pending, when the connect failed).
inline TPyRef NewConnectionInstance(const std::string& Text) {
  TPyRef args(Py_BuildValue("(s)", Text.c_str()));
  TPythonObjectType* type = ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Connection);
  return TPyRef(PyObject_Call(reinterpret_cast<PyObject*>(type->TypeObject()), args.Get(), nullptr));
}

// A new connection instance open on the process's database through the
// stand-in; null with the error set when it failed.
inline TPyRef OpenTestConnection() {
  if (TestModule() == nullptr) return TPyRef();
  return NewConnectionInstance(StandInConnectText());
}
