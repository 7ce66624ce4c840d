// The arguments of "addtypecast" on connections and cursors: every form
// (a type code, a column name, a tuple or list of them, a dict of them with
// their targets, a dbtype object) becomes typecast calls on the db object.
#pragma once

#include "python/Python_Classes.h"

// Text lengths an int target may ask for: those a VARCHAR can hold.
inline constexpr int32_t MinTypeCastLength = 1;
inline constexpr int32_t MaxTypeCastLength = 32765;

// The body of "addtypecast" with its positional arguments: None (a new
// reference), or null with the error raised through Object's handler. A
// refused call adds no rule.
PyObject* ParseTypeCastArgs(TPythonDbObject& Object, PyObject* Args) noexcept;
