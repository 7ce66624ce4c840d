// The "description" type: one column of a result as the DB API's seven-item
// sequence (name, type_code, display_size, internal_size, precision, scale,
// null_ok), a tuple whose items are also read by those names.
#pragma once

#include <memory>
#include <string>

#include "python/Python_Classes.h"

class TPythonModuleType;

// One column's items as the cursor gathers them before the tuple is made
// (an object item left null is None).
struct TDescriptionValues {
  std::string Name;
  int TypeCode = 0;
  TPyRef DisplaySize;
  TPyRef InternalSize;
  TPyRef Precision;
  TPyRef Scale;
  TPyRef NullOk;
};

void SetDescriptionName(TDescriptionValues& Description, const std::string& Name);
// Takes over Owned (null means None) in place of what Field held.
void SetDescriptionItem(TPyRef& Field, PyObject* Owned) noexcept;

class TPythonDescriptionType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonDescriptionType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  bool InitType(PyObject* Argument) override;
  // A new instance of Values (a new reference); raises on failure.
  PyObject* NewInstance(const TDescriptionValues& Values);
};

std::unique_ptr<TPythonObjectType> CreateDescriptionType(TPythonModuleType* Owner);
