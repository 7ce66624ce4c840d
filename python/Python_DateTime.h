// The module's one hold on the interpreter's datetime C API: the classes that
// tell what a date, time or datetime value is, and the constructors of the
// date and time objects the module makes. Both come from the C API's capsule,
// never from attributes of the "datetime" module, which a test's patch (a
// mock, a frozen clock's subclasses) may have replaced when the module is
// first imported.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/Python_Types.h"

// Takes the C API at the first call and keeps it for the process; false,
// with the interpreter's error set, when it cannot be taken.
bool ImportPythonDateTime();
// Forgets it, once the interpreter has finished (a later one takes it anew).
void ForgetPythonDateTime() noexcept;

// The kind of a type's values by the C API's own classes: ptDateTime,
// ptDate or ptTime for those classes and every subclass of them, ptUnknown
// for any other type (and before the C API is taken).
TPythonType PythonDateTimeKind(PyTypeObject* Type) noexcept;

// Whether a value of one of those kinds equals itself: 1, or 0 for one that
// does not, which holds no point in time (pandas' NaT, a "not a time" of a
// subclass), or -1 with the interpreter's error set. A value of the C API's
// own classes always does and is not asked; any other is asked by its own
// ==, which runs its code (never by identity, which would answer for it).
int PythonDateTimeEqualsItself(PyObject* Value);

// Each answers a new reference, or null with the interpreter's error set (a
// field out of range, a tzinfo that is not one).
PyObject* NewPyDate(int Year, int Month, int Day);
PyObject* NewPyTime(int Hour, int Minute, int Second, int Microsecond, PyObject* TzInfo = Py_None);
PyObject* NewPyDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                        int Microsecond, PyObject* TzInfo = Py_None);
