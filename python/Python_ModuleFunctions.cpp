// The module functions: connect, the date and time constructors, the
// constructors from ticks, and Binary.
#include "python/Python_ModuleFunctions.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "python/Python_Connection.h"
#include "python/Python_Consts.h"
#include "python/Python_DateTime.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"

namespace {
// Calls the type object of a slot with the arguments as they came.
PyObject* CallType(TPythonTypeSlot Slot, PyObject* Args, PyObject* Kwargs) {
  TPythonModuleType* moduleType = ModuleTypeInstance();
  TPythonObjectType* type = moduleType != nullptr ? moduleType->TypeClass(Slot) : nullptr;
  if (type == nullptr) {
    PyErr_SetString(PyExc_ImportError, "the module is not loaded");
    return nullptr;
  }
  return PyObject_Call(reinterpret_cast<PyObject*>(type->TypeObject()), Args, Kwargs);
}

// Whole seconds and microseconds (nearest, ties to even) of a second value.
// A value no int holds becomes one that datetime refuses with its own error.
// A fraction that rounds up to a whole second carries into the second; in the
// last second of a minute it stays at its last microsecond instead, so that
// the minute (and the day) given stay as they are.
void SplitSeconds(double Second, int& Whole, int& Microsecond) {
  const double whole = std::floor(Second);
  if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
    Whole = std::numeric_limits<int>::min();
    Microsecond = 0;
    return;
  }
  Whole = static_cast<int>(whole);
  Microsecond = static_cast<int>(std::nearbyint((Second - whole) * 1000000.0));
  if (Microsecond < 1000000) return;
  if (Whole < 59) {
    ++Whole;
    Microsecond = 0;
  } else {
    Microsecond = 999999;
  }
}

// The local calendar fields of a ticks value, with the offset from UTC in
// force at that instant, and its microseconds.
struct TLocalTicks {
  struct tm Local;
  int Microsecond;
};

TLocalTicks LocalTicks(double Ticks) {
  // Inside the 64-bit range, every whole count converts exactly enough.
  if (!(Ticks >= -9.2e18 && Ticks <= 9.2e18)) throw Exception("ticks value is out of range");
  const double whole = std::floor(Ticks);
  TLocalTicks result{};
  result.Microsecond = static_cast<int>(std::nearbyint((Ticks - whole) * 1000000.0));
  // A fraction that rounds up to a whole second is the next second.
  const time_t instant = static_cast<time_t>(whole) + (result.Microsecond >= 1000000 ? 1 : 0);
  if (result.Microsecond >= 1000000) result.Microsecond = 0;
  tzset();  // a TZ changed since the last call is followed
  if (localtime_r(&instant, &result.Local) == nullptr)
    throw Exception("ticks value is out of range");
  return result;
}

// Bound to a module object holding its module object's "connection_pool"
// (AddModuleFunctionObjects): the connection takes those settings.
PyObject* Connect(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  // Held: making the connection can run Python code (a collector's
  // __del__) that sets the module's attribute anew.
  TPyRef pooling(Self != nullptr && PyModule_Check(Self)
                     ? XIncRef(PyDict_GetItemString(PyModule_GetDict(Self), "connection_pool"))
                     : nullptr);
  return ConnectWithPooling(pooling.Get(), Args, Kwargs);
}

PyObject* Binary(PyObject*, PyObject* Args) {
  return CallType(TPythonTypeSlot::Binary, Args, nullptr);
}

PyObject* Date(PyObject*, PyObject* Args) {
  int year, month, day;
  if (!PyArg_ParseTuple(Args, "iii", &year, &month, &day)) return nullptr;
  return NewPyDate(year, month, day);
}

PyObject* Time(PyObject*, PyObject* Args) {
  int hour, minute, whole, microsecond;
  double second;
  PyObject* tzinfo = nullptr;
  if (!PyArg_ParseTuple(Args, "iid|O", &hour, &minute, &second, &tzinfo)) return nullptr;
  SplitSeconds(second, whole, microsecond);
  return NewPyTime(hour, minute, whole, microsecond, tzinfo != nullptr ? tzinfo : Py_None);
}

PyObject* Timestamp(PyObject*, PyObject* Args) {
  int year, month, day, hour = 0, minute = 0, whole, microsecond;
  double second = 0.0;
  PyObject* tzinfo = nullptr;
  if (!PyArg_ParseTuple(Args, "iii|iidO", &year, &month, &day, &hour, &minute, &second, &tzinfo))
    return nullptr;
  SplitSeconds(second, whole, microsecond);
  return NewPyDateTime(year, month, day, hour, minute, whole, microsecond,
                       tzinfo != nullptr ? tzinfo : Py_None);
}

enum class TTicksResult { Date, Time, DateTime };

PyObject* FromTicks(PyObject* Args, TTicksResult Result) {
  double ticks;
  if (!PyArg_ParseTuple(Args, "d", &ticks)) return nullptr;
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "ProgrammingError", nullptr, [&] {
    const TLocalTicks t = LocalTicks(ticks);
    const struct tm& l = t.Local;
    switch (Result) {
      case TTicksResult::Date: return NewPyDate(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday);
      case TTicksResult::Time: return NewPyTime(l.tm_hour, l.tm_min, l.tm_sec, t.Microsecond);
      default:
        return NewPyDateTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min,
                             l.tm_sec, t.Microsecond);
    }
  });
}

PyObject* DateFromTicks(PyObject*, PyObject* Args) { return FromTicks(Args, TTicksResult::Date); }
PyObject* TimeFromTicks(PyObject*, PyObject* Args) { return FromTicks(Args, TTicksResult::Time); }
PyObject* TimestampFromTicks(PyObject*, PyObject* Args) {
  return FromTicks(Args, TTicksResult::DateTime);
}
}  // namespace

void AddDbApiFunctions(TPythonCustomType& Type) {
  Type.AddMethod("connect", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Connect)),
                 METH_VARARGS | METH_KEYWORDS, PythonDocs(pdConnect));
  Type.AddMethod("Date", Date, METH_VARARGS, PythonDocs(pdDate));
  Type.AddMethod("Time", Time, METH_VARARGS, PythonDocs(pdTime));
  Type.AddMethod("Timestamp", Timestamp, METH_VARARGS, PythonDocs(pdTimestamp));
  Type.AddMethod("DateFromTicks", DateFromTicks, METH_VARARGS, PythonDocs(pdDateFromTicks));
  Type.AddMethod("TimeFromTicks", TimeFromTicks, METH_VARARGS, PythonDocs(pdTimeFromTicks));
  Type.AddMethod("TimestampFromTicks", TimestampFromTicks, METH_VARARGS,
                 PythonDocs(pdTimestampFromTicks));
  Type.AddMethod("Binary", Binary, METH_VARARGS, PythonDocs(pdBinaryFunction));
}
