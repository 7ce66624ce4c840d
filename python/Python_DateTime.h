// The one way the module makes datetime.date, datetime.time and
// datetime.datetime objects: the interpreter's own constructors, which check
// the fields as the classes do when called.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Each answers a new reference, or null with the interpreter's error set (a
// field out of range, a tzinfo that is not one).
PyObject* NewPyDate(int Year, int Month, int Day);
PyObject* NewPyTime(int Hour, int Minute, int Second, int Microsecond, PyObject* TzInfo = Py_None);
PyObject* NewPyDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                        int Microsecond, PyObject* TzInfo = Py_None);
