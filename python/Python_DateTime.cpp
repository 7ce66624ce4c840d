// The datetime C API's classes and constructors.
#include "python/Python_DateTime.h"

#include <datetime.h>

namespace {

// The C API, or null with the interpreter's error set when it cannot be
// taken. Taken again only after ForgetPythonDateTime.
const PyDateTime_CAPI* DateTimeApi() {
  // PyDateTime_IMPORT fills PyDateTimeAPI from the capsule; when that fails the pointer stays
  // null, so the next call tries again.
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  return PyDateTimeAPI;
}

// The identity test answers an exact class without a call; PyType_IsSubtype gives 1 for a subclass
// and 0 otherwise.
bool IsSubtype(PyTypeObject* Type, PyTypeObject* Base) noexcept {
  return Type == Base || PyType_IsSubtype(Type, Base) == 1;
}

}  // namespace

bool ImportPythonDateTime() { return DateTimeApi() != nullptr; }

void ForgetPythonDateTime() noexcept { PyDateTimeAPI = nullptr; }

TPythonType PythonDateTimeKind(PyTypeObject* Type) noexcept {
  // This only reads the pointer and never imports, so it cannot raise and stays noexcept.
  const PyDateTime_CAPI* api = PyDateTimeAPI;
  if (api == nullptr || Type == nullptr) return ptUnknown;
  // A datetime is a date too, so it is asked first.
  if (IsSubtype(Type, api->DateTimeType)) return ptDateTime;
  if (IsSubtype(Type, api->DateType)) return ptDate;
  if (IsSubtype(Type, api->TimeType)) return ptTime;
  return ptUnknown;
}

int PythonDateTimeEqualsItself(PyObject* Value) {
  const PyDateTime_CAPI* api = PyDateTimeAPI;
  PyTypeObject* type = Py_TYPE(Value);
  // Only the exact classes take this shortcut; a subclass, and any value seen before the import,
  // goes through its own ==.
  if (api != nullptr &&
      (type == api->DateTimeType || type == api->DateType || type == api->TimeType))
    return 1;
  PyObject* equal = PyObject_RichCompare(Value, Value, Py_EQ);
  if (equal == nullptr) return -1;
  // PyObject_IsTrue's -1 on error passes straight through as this function's -1.
  const int truth = PyObject_IsTrue(equal);
  Py_DECREF(equal);
  return truth;
}

PyObject* NewPyDate(int Year, int Month, int Day) {
  // Each constructor takes the C API at its first use, so it works even before
  // ImportPythonDateTime.
  const PyDateTime_CAPI* api = DateTimeApi();
  if (api == nullptr) return nullptr;
  // The API's own class is passed, so the value is exactly that class even when the module's
  // attributes are patched.
  return api->Date_FromDate(Year, Month, Day, api->DateType);
}

PyObject* NewPyTime(int Hour, int Minute, int Second, int Microsecond, PyObject* TzInfo) {
  const PyDateTime_CAPI* api = DateTimeApi();
  if (api == nullptr) return nullptr;
  return api->Time_FromTime(Hour, Minute, Second, Microsecond, TzInfo, api->TimeType);
}

PyObject* NewPyDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                        int Microsecond, PyObject* TzInfo) {
  const PyDateTime_CAPI* api = DateTimeApi();
  if (api == nullptr) return nullptr;
  return api->DateTime_FromDateAndTime(Year, Month, Day, Hour, Minute, Second, Microsecond,
                                       TzInfo, api->DateTimeType);
}
