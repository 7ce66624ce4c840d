// The "description" type: one column of a result as the DB API's seven-item
// sequence (name, type_code, display_size, internal_size, precision, scale,
// null_ok).
#pragma once

#include <memory>
#include <string>

#include "python/Python_Classes.h"

class TPythonModuleType;

// A description instance: no native object stands behind it.
struct TPyDescriptionObject {
  PyObject_HEAD
  char* Name;  // a private UTF-8 copy; null for an empty name
  int TypeCode;
  PyObject* DisplaySize;
  PyObject* InternalSize;
  PyObject* Precision;
  PyObject* Scale;
  PyObject* NullOk;
};

// Stores a private copy of Name (an empty name keeps none).
void SetDescriptionName(TPyDescriptionObject& Description, const std::string& Name);
// Takes over Owned (null means None) in place of what Field held.
void SetDescriptionItem(PyObject*& Field, PyObject* Owned) noexcept;

class TPythonDescriptionType : public TPythonSequenceType {
  IB_OBJECT_CLASS(TPythonDescriptionType, TPythonSequenceType)

public:
  using TPythonSequenceType::TPythonSequenceType;
  bool InitType(PyObject* Argument) override;
  // A new instance, made by calling the type (a new reference).
  PyObject* NewInstance();
};

std::unique_ptr<TPythonObjectType> CreateDescriptionType(TPythonModuleType* Owner);
