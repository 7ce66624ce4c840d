// The value kinds of Python objects that cross into the record store, their
// names, the DB API type families and the classification of objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <vector>

enum TPythonType : uint8_t {
  ptUnknown, ptNone, ptType, ptLong, ptFloat, ptUnicode, ptBytes, ptBinary, ptDate, ptTime,
  ptDateTime, ptBool, ptTuple, ptList, ptDict, ptArray, ptDbType, ptDescription, ptCallable,
  ptIterator, ptSpecific, ptNaN, ptInfinity, ptNegInfinity, ptObject,
};
inline constexpr int PythonTypeCount = ptObject + 1;

// The kind's name as messages use it ("tuple", "array.array", "-Infinity" ...).
const char* PythonTypeName(TPythonType Kind) noexcept;

enum TPythonDbType { pdString, pdBinary, pdNumber, pdDateTime, pdRowId, pdSpecific };
using TPythonDbTypeArray = std::vector<int32_t>;

// The kind of objects of a type object; of an object. Both read the current
// module's own types and singletons; none of them fails.
TPythonType GetPythonTypeKind(PyTypeObject* Type) noexcept;
TPythonType GetPythonKind(PyObject* Object) noexcept;
