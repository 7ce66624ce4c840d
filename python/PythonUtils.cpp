// Reference counts, the scoped reference, attribute setters and texts.
#include "python/PythonUtils.h"

#include <atomic>
#include <cstring>

#include "python/Python_Error.h"
#include "python/Python_TextCodec.h"

// Helpers over the interpreter's C API: reference counts, a scoped owned reference, attribute
// setters, UTF-8 forms of a str, an argument count and a __reduce__ answer. The exit hook that
// WatchInterpreterExit registers sets the interpreterGone flag, and PythonReachable reads it.
// Every release here (DecRef, XDecRef, SetRef, TPyRef) asks PythonReachable first, so each does
// nothing once the interpreter is gone. SetRef and TPyRef::Reset store the new pointer before
// dropping the old one.
PyObject* IncRef(PyObject* Object) noexcept {
  Py_INCREF(Object);
  return Object;
}

PyObject* XIncRef(PyObject* Object) noexcept {
  Py_XINCREF(Object);
  return Object;
}

namespace {
// Set when the interpreter has finished (its last exit hook ran).
std::atomic<bool> interpreterGone{false};
// Whether Py_AtExit took the hook for the current interpreter; it is cleared when a finished
// interpreter is followed by a new one, so that each interpreter gets one hook.
bool exitHookSet = false;

void MarkInterpreterGone() noexcept {
  interpreterGone.store(true, std::memory_order_release);
}
}  // namespace

bool PythonReachable() noexcept {
  // While the interpreter runs, the answer is true without asking about the lock.
  if (Py_IsInitialized()) return true;
  // While the interpreter finishes, only the finishing thread holds its
  // lock; a daemon thread that the interpreter ends unwinds without it.
  return !interpreterGone.load(std::memory_order_acquire) && PyGILState_Check() == 1;
}

void WatchInterpreterExit(void (*AtExit)()) noexcept {
  if (interpreterGone.load(std::memory_order_acquire)) {
    // A new interpreter of the same process: its own exit is watched.
    interpreterGone.store(false, std::memory_order_release);
    exitHookSet = false;
  }
  if (exitHookSet) return;
  // Static because Py_AtExit takes a plain function pointer, so the lambda below must capture
  // nothing; it calls whichever AtExit was stored last.
  static void (*hook)() = nullptr;
  hook = AtExit;
  // Py_AtExit answers 0 when it takes the hook; otherwise exitHookSet stays false and a later call
  // tries again.
  exitHookSet = Py_AtExit([] {
    MarkInterpreterGone();
    if (hook != nullptr) hook();
  }) == 0;
}

void DecRef(PyObject* Object) noexcept {
  if (PythonReachable()) Py_DECREF(Object);
}

void XDecRef(PyObject* Object) noexcept {
  if (Object != nullptr && PythonReachable()) Py_DECREF(Object);
}

void ClearRef(PyObject*& Field) noexcept { SetRef(Field, nullptr); }

void SetRef(PyObject*& Field, PyObject* Owned) noexcept {
  // The field is changed before the old reference is dropped, because dropping it may run a
  // deallocator that reads the field.
  PyObject* held = Field;
  Field = Owned;
  XDecRef(held);
}

TPyRef& TPyRef::operator=(TPyRef&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

PyObject* TPyRef::Release() noexcept {
  PyObject* held = object_;
  object_ = nullptr;
  return held;
}

void TPyRef::Reset(PyObject* owned) noexcept {
  PyObject* held = object_;
  object_ = owned;
  XDecRef(held);
}

PyObject* PyNone() noexcept { return Py_None; }
PyObject* PyTrue() noexcept { return Py_True; }
PyObject* PyFalse() noexcept { return Py_False; }
PyObject* PyNotImplemented() noexcept { return Py_NotImplemented; }
bool IsDict(PyObject* Object) noexcept { return PyDict_Check(Object); }
bool IsTuple(PyObject* Object) noexcept { return PyTuple_Check(Object); }
bool IsList(PyObject* Object) noexcept { return PyList_Check(Object); }

static bool SetAttrValue(PyObject* Object, const char* Name, PyObject* owned) {
  // The new reference goes into a TPyRef, so it is dropped whether or not the set succeeds; a null
  // from the builder, with its error set, answers false without calling the setter.
  TPyRef value(owned);
  return value && PyObject_SetAttrString(Object, Name, value.Get()) == 0;
}

bool SetAttrStr(PyObject* Object, const char* Name, const std::string& Text) {
  return SetAttrValue(Object, Name, Py_BuildValue("s", Text.c_str()));
}

bool SetAttrBool(PyObject* Object, const char* Name, bool Value) {
  return SetAttrValue(Object, Name, PyBool_FromLong(Value));
}

bool SetAttrInt(PyObject* Object, const char* Name, int32_t Value) {
  return SetAttrValue(Object, Name, Py_BuildValue("i", Value));
}

std::unique_ptr<char[]> NewCString(const std::string& Text) {
  // An empty text gives null, not a one-byte string.
  if (Text.empty()) return nullptr;
  std::unique_ptr<char[]> copy(new char[Text.size() + 1]);
  // Size + 1 bytes, so the terminating NUL that c_str supplies is copied too.
  std::memcpy(copy.get(), Text.c_str(), Text.size() + 1);
  return copy;
}

bool StrUTF8(PyObject* Text, std::string_view& Form) {
  // A lone surrogate is found here: the interpreter's encoder would look
  // "strict" up in the registry of error handlers, and keep as the str's
  // UTF-8 whatever a handler registered under that name writes.
  size_t strict = 0;
  if (!StrictUTF8Size(Text, strict)) return false;
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(Text, &size);
  if (bytes != nullptr) {
    Form = std::string_view(bytes, static_cast<size_t>(size));
    return true;
  }
  // Only an encode error (a lone surrogate) turns into false; any other pending error is raised.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) RaisePendingPythonError();
  PyErr_Clear();
  return false;
}

std::string KeptUTF8(PyObject* Text) {
  std::string_view form;
  if (StrUTF8(Text, form)) return std::string(form);
  // Reached only for a str with lone surrogates: "surrogatepass" writes each one as its three-byte
  // form, so U+D800 becomes ED A0 80.
  TPyRef bytes(PyUnicode_AsEncodedString(Text, "utf-8", "surrogatepass"));
  if (!bytes) RaisePendingPythonError();
  return std::string(PyBytes_AS_STRING(bytes.Get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get())));
}

static Py_ssize_t SizeOrZero(PyObject* Object, bool dict) noexcept {
  if (Object == nullptr || Object == Py_None) return 0;
  // A Kwargs that is not a dict, or Args that is not a tuple, counts as zero rather than failing.
  if (dict) return PyDict_Check(Object) ? PyDict_Size(Object) : 0;
  return PyTuple_Check(Object) ? PyTuple_GET_SIZE(Object) : 0;
}

// For Args (1, 2) and Kwargs {"a": 1}, this gives 2 + 1 = 3.
Py_ssize_t ArgumentCount(PyObject* Args, PyObject* Kwargs) noexcept {
  return SizeOrZero(Args, false) + SizeOrZero(Kwargs, true);
}


PyObject* ReduceAsCall(PyObject* Self, PyObject* Argument) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(Self));
  TPyRef state(PyObject_GetAttrString(Self, "__dict__"));
  if (!state) {
    // A missing __dict__ means no state; any other error returns null with the error left set.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
  }
  // An empty dict also gives the two-item form, so an instance with no attributes of its own
  // pickles as (type, (Argument,)) alone.
  if (state && PyDict_Check(state.Get()) && PyDict_Size(state.Get()) > 0)
    return Py_BuildValue("O(O)O", type, Argument, state.Get());
  return Py_BuildValue("O(O)", type, Argument);
}
