// The InterBase provider's connection-string keys: the builder that sets a
// TGDSConnection's settings from "Name=Value;..." texts.
#pragma once

#include <memory>

#include "dataaccess/CRConnectionString.h"

class TIBCConnectionStringBuilder : public TCRConnectionStringBuilder {
  IB_OBJECT_CLASS(TIBCConnectionStringBuilder, TCRConnectionStringBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler GetProp,
                                                          TSetPropHandler SetProp) {
    return New<TIBCConnectionStringBuilder>(std::move(GetProp), std::move(SetProp));
  }

  void InitParams() override;
  // The SSL client pass phrase is a secret besides the password.
  bool IsSecretParam(int32_t PropId) const override;
  // A port is read by the rule of a port inside a path (ReadPortText): a
  // number as the client reads one, 1 to 65535.
  Variant ConvertTextToValue(const TConnectionStringParam& Param, const std::string& Text) override;
};
