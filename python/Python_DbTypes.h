// The DB API type objects (instances of "dbtype": STRING, BINARY, NUMBER,
// DATETIME, ROWID, SPECIFIC), the "specific" type, and the special numbers
// NaN, Infinity and NegInfinity.
#pragma once

#include <memory>
#include <string>

#include "python/Python_Classes.h"
#include "python/Python_Types.h"

class TDBTypeInfos;

// A dbtype instance: its name (kept by the type class) and its dict of
// database type codes and their names. Made by calling the type directly it
// has no dict, and then stands for no code.
struct TPyDbTypeObject {
  PyObject_HEAD
  const char* Name;
  PyObject* Values;
};

class TPythonDbTypesType : public TPythonSequenceType {
  IB_OBJECT_CLASS(TPythonDbTypesType, TPythonSequenceType)

public:
  using TPythonSequenceType::TPythonSequenceType;
  bool InitType(PyObject* Argument) override;

  // A new type object called Name holding each code with its catalogue name
  // in lower case; raises "cannot find type info for <code>" for a code the
  // catalogue lacks.
  PyObject* NewDbType(const std::string& Name, const TPythonDbTypeArray& Codes,
                      const TDBTypeInfos& Catalogue);
};

class TPythonCustomSpecificType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonCustomSpecificType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  bool InitType(PyObject* Argument) override;

  virtual Py_ssize_t GetBasicSize() const { return 408; }
  virtual void FillType();
  static std::string GetTypeName() { return "specific"; }
};

// No tp_new: Python code cannot make instances.
class TPythonSpecificType : public TPythonCustomSpecificType {
  IB_OBJECT_CLASS(TPythonSpecificType, TPythonCustomSpecificType)

public:
  using TPythonCustomSpecificType::TPythonCustomSpecificType;
  void FillType() override;
};

// The types of the three special numbers; instances are the bare head.
class TPythonSpecialNumberType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonSpecialNumberType, TPythonObjectType)

public:
  using TPythonObjectType::TPythonObjectType;
  bool InitType(PyObject* Argument) override;

  virtual TPythonType GetKind() const;  // abstract
  virtual void FillType();
  // A new instance, made by calling the type with no arguments.
  PyObject* NewInstance();
};

// NaN equals only NaN; every other comparison is false.
class TPythonNaNType : public TPythonSpecialNumberType {
  IB_OBJECT_CLASS(TPythonNaNType, TPythonSpecialNumberType)

public:
  using TPythonSpecialNumberType::TPythonSpecialNumberType;
  TPythonType GetKind() const override { return ptNaN; }
  void FillType() override;
};

// -Infinity is the module's NegInfinity object.
class TPythonInfinityType : public TPythonSpecialNumberType {
  IB_OBJECT_CLASS(TPythonInfinityType, TPythonSpecialNumberType)

public:
  using TPythonSpecialNumberType::TPythonSpecialNumberType;
  TPythonType GetKind() const override { return ptInfinity; }
  void FillType() override;

private:
  PyNumberMethods number_{};
};

class TPythonNegInfinityType : public TPythonSpecialNumberType {
  IB_OBJECT_CLASS(TPythonNegInfinityType, TPythonSpecialNumberType)

public:
  using TPythonSpecialNumberType::TPythonSpecialNumberType;
  TPythonType GetKind() const override { return ptNegInfinity; }
  void FillType() override;
};

// The type classes as the module type's hooks make them.
std::unique_ptr<TPythonObjectType> CreateDbTypesType(TPythonModuleType* Owner);
std::unique_ptr<TPythonObjectType> CreateSpecificType(TPythonModuleType* Owner);
std::unique_ptr<TPythonObjectType> CreateNaNType(TPythonModuleType* Owner);
std::unique_ptr<TPythonObjectType> CreateInfinityType(TPythonModuleType* Owner);
std::unique_ptr<TPythonObjectType> CreateNegInfinityType(TPythonModuleType* Owner);
