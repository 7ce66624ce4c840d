// The module's connection-string keys (pooling, autocommit, time kind) and
// the InterBase builder that chains the provider's keys behind them.
#pragma once

#include <cstdint>
#include <memory>

#include "dataaccess/CRConnectionString.h"

// Property ids of the module's own keys.
inline constexpr int32_t prPythonAutocommit = 50002;
inline constexpr int32_t prDisablePooling = 50003;
inline constexpr int32_t prPoolId = 50004;

class TPythonConnectionStringBuilder : public TConnectionStringBuilder {
  IB_OBJECT_CLASS(TPythonConnectionStringBuilder, TConnectionStringBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler GetProp,
                                                          TSetPropHandler SetProp) {
    return New<TPythonConnectionStringBuilder>(std::move(GetProp), std::move(SetProp));
  }

  void InitParams() override;
  // An empty "DSN" (or another common name left empty) is dropped.
  bool IsIgnoredParam(const std::string& Name, const std::string& Value) override;
  // Whether the table has "Autocommit" and the attribute may be set.
  virtual bool SupportsAutocommit() const { return true; }
};

class TPythonInterBaseConnectionStringBuilder : public TPythonConnectionStringBuilder {
  IB_OBJECT_CLASS(TPythonInterBaseConnectionStringBuilder, TPythonConnectionStringBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler GetProp,
                                                          TSetPropHandler SetProp);
};
