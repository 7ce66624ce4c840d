// The InterBase module: its information, its exception holder (with
// IBCOperationalError), its module types and its module class with the
// InterBase refinements of the type maps.
#pragma once

#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"

class TPythonInterBaseModuleInfo : public TPythonModuleInfo {
public:
  std::string GetModuleName() const override { return "interbase"; }
  std::string GetDatabaseName() const override { return "InterBase"; }
  std::string GetVersion() const override { return "1.3.0"; }
};

class TPythonInterBaseErrorType : public TPythonErrorType {
  IB_OBJECT_CLASS(TPythonInterBaseErrorType, TPythonErrorType)

public:
  using TPythonErrorType::TPythonErrorType;
  bool CreateExceptions() override;
  std::string GetPrefix() const override { return "IBC"; }
  // A client error: the server's text, in the connection's set.
  bool IsServerError(const std::exception& Error) const override;
};

class TPythonInterBaseCustomModule : public TPythonModule {
  IB_OBJECT_CLASS(TPythonInterBaseCustomModule, TPythonModule)

public:
  uint16_t GetParamDataType(TPythonType Kind, int Length, uint16_t& SubType) const override;
  TPythonType GetPythonKindOfDataType(uint16_t DataType, uint16_t SubType) const override;
  void GetDbTypeCodes(TPythonDbTypeArray& Codes, TPythonDbType Family) const override;
};

class TPythonInterBaseModule : public TPythonInterBaseCustomModule {
  IB_OBJECT_CLASS(TPythonInterBaseModule, TPythonInterBaseCustomModule)
};

class TPythonInterBaseCustomModuleType : public TPythonModuleType {
  IB_OBJECT_CLASS(TPythonInterBaseCustomModuleType, TPythonModuleType)

public:
  std::unique_ptr<TPythonModule> CreateModule() const override;
  const TPythonModuleInfo& GetModuleInfoClass() const override;
  TPythonObjectTypeClass GetErrorTypeClass() const override;
  TPythonObjectTypeClass GetConnectionTypeClass() const override;
  TPythonObjectTypeClass GetCursorTypeClass() const override;
};

// The module type the entry uses.
class TPythonInterBaseModuleType : public TPythonInterBaseCustomModuleType {
  IB_OBJECT_CLASS(TPythonInterBaseModuleType, TPythonInterBaseCustomModuleType)

public:
  std::unique_ptr<TPythonModule> CreateModule() const override;
};

// Unit start of the InterBase module: the module and connect() docs.
void PythonInterBaseInit();
