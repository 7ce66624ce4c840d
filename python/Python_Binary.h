// The "binary" type: an immutable byte string made from a str, bytes or any
// buffer, offering the buffer protocol (read-only), equality with str, bytes
// and other binary objects, the hash of its bytes, and pickling.
#pragma once

#include <memory>

#include "python/Python_Classes.h"

class TPythonModuleType;

// The native side; the value itself (a bytes object, or null while none is
// set) is the instance's extra field.
class TPythonBinary : public TPythonObject {
  IB_OBJECT_CLASS(TPythonBinary, TPythonObject)
};

class TPythonBinaryType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonBinaryType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  TPythonObject* CreateObject() override { return new TPythonBinary(); }
  bool InitType(PyObject* Argument) override;

private:
  PyBufferProcs buffer_{};
};

std::unique_ptr<TPythonObjectType> CreateBinaryType(TPythonModuleType* Owner);

// Value as it is now, for a value kept while Python code can still give a
// binary object other bytes: a binary object (a subclass's too) becomes a
// new binary object over the bytes object it holds (unchanging, so nothing
// is copied); any other value is itself. A new reference; null with the
// interpreter's error set.
PyObject* BinaryAsItIs(PyObject* Value);
