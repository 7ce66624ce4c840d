// Small helpers over the interpreter's C API: reference counts, a scoped
// reference, the standard objects, attribute setters and text conversions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string>
#include <string_view>

// True where this thread may touch Python objects: the interpreter is
// running, or it is finishing on this thread. A daemon thread that the
// interpreter ends during its exit unwinds through the module without the
// lock, and after the exit nothing of the interpreter is left; there the
// releases below do nothing.
bool PythonReachable() noexcept;
// Runs AtExit once the interpreter has finished (after its objects are gone,
// while every loaded library is still intact); from then on PythonReachable
// answers false.
void WatchInterpreterExit(void (*AtExit)()) noexcept;

// Reference counts. The interpreter lock is held wherever these run; the
// releases do nothing where the interpreter cannot be reached.
PyObject* IncRef(PyObject* Object) noexcept;   // the object, one reference more
PyObject* XIncRef(PyObject* Object) noexcept;  // accepts null
void DecRef(PyObject* Object) noexcept;
void XDecRef(PyObject* Object) noexcept;
// Nulls the field first, then drops the reference it held, so that a
// deallocator that reaches the field again sees none.
void ClearRef(PyObject*& Field) noexcept;
// Puts Owned (a reference handed over, or null) into the field first, then
// drops the reference the field held, for the same reason.
void SetRef(PyObject*& Field, PyObject* Owned) noexcept;

// One owned reference, dropped when the scope ends.
class TPyRef {
public:
  TPyRef() = default;
  explicit TPyRef(PyObject* owned) noexcept : object_(owned) {}
  TPyRef(const TPyRef&) = delete;
  TPyRef& operator=(const TPyRef&) = delete;
  TPyRef(TPyRef&& other) noexcept : object_(other.Release()) {}
  TPyRef& operator=(TPyRef&& other) noexcept;
  ~TPyRef() { XDecRef(object_); }

  PyObject* Get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Hands the reference over; the handle holds none afterwards.
  PyObject* Release() noexcept;
  void Reset(PyObject* owned = nullptr) noexcept;

private:
  PyObject* object_ = nullptr;
};

// Borrowed standard objects.
PyObject* PyNone() noexcept;
PyObject* PyTrue() noexcept;
PyObject* PyFalse() noexcept;
PyObject* PyNotImplemented() noexcept;
bool IsDict(PyObject* Object) noexcept;   // subtypes included
bool IsTuple(PyObject* Object) noexcept;
bool IsList(PyObject* Object) noexcept;

// Attribute setters; the temporary value is released. Failures leave the
// interpreter's error set and answer false.
bool SetAttrStr(PyObject* Object, const char* Name, const std::string& Text);
bool SetAttrBool(PyObject* Object, const char* Name, bool Value);
bool SetAttrInt(PyObject* Object, const char* Name, int32_t Value);

// A private C string copy; null for an empty text.
std::unique_ptr<char[]> NewCString(const std::string& Text);
// The UTF-8 form of a str, the str's own (not copied, valid while it
// lives): false, with no error set, where it has none (it holds a lone
// surrogate); any other error (memory) raises.
bool StrUTF8(PyObject* Text, std::string_view& Form);
// The UTF-8 of a str whose lone surrogates are kept as their UTF-8 forms
// (as "surrogatepass" writes them), so that every str has one and no two
// read alike.
std::string KeptUTF8(PyObject* Text);
// Positional plus keyword arguments; null or None counts as none.
Py_ssize_t ArgumentCount(PyObject* Args, PyObject* Kwargs) noexcept;
// The __reduce__ answer of an instance that its type, called with Argument,
// makes again: (type, (Argument,)), and the instance's own attributes (a
// subclass's __dict__) as the state where it has any. A new reference, or
// null with the interpreter's error set.
PyObject* ReduceAsCall(PyObject* Self, PyObject* Argument);
