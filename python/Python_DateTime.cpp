#include "python/Python_DateTime.h"

#include <datetime.h>

#include "python/Python_Module.h"

namespace {

// The interpreter's date and time constructors. The capsule is taken again
// when the "datetime" classes the module holds are no longer its classes;
// null with the interpreter's error set when it cannot be taken.
const PyDateTime_CAPI* DateTimeApi() {
  if (PyDateTimeAPI == nullptr ||
      reinterpret_cast<PyObject*>(PyDateTimeAPI->DateType) != PythonDateTimeClasses().Date)
    PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  return PyDateTimeAPI;
}

}  // namespace

PyObject* NewPyDate(int Year, int Month, int Day) {
  const PyDateTime_CAPI* api = DateTimeApi();
  if (api == nullptr) return nullptr;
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
