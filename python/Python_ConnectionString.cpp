// The module's key table and the InterBase builder's chain.
#include "python/Python_ConnectionString.h"

#include "dataaccess/CRProps.h"
#include "interbase/IBCConnectionString.h"
#include "runtime/Text.h"

void TPythonConnectionStringBuilder::InitParams() {
  AddParam(ppLow, "DisablePooling", {"disable_pooling"}, prDisablePooling, cvtBoolean, false);
  AddParam(ppLow, "PoolId", {"pool_id"}, prPoolId, cvtInteger, int32_t(0));
  if (SupportsAutocommit())
    AddParam(ppNormal, "Autocommit", {}, prPythonAutocommit, cvtBoolean, true);
  AddParam(ppNormal, "TimeKind", {}, prTimeKind, cvtEnumeration, Variant(int32_t(tkLocal)),
           {"tkLocal", "tkUTC"}, "tk");
}

bool TPythonConnectionStringBuilder::IsIgnoredParam(const std::string& Name,
                                                    const std::string& Value) {
  static const std::vector<std::string> emptyAllowed = {"DSN",      "HOST",     "PORT",
                                                        "USER",     "PASSWORD", "DATABASE"};
  return Value.empty() && IsNameInList(Name, emptyAllowed);
}

std::unique_ptr<TConnectionStringBuilder> TPythonInterBaseConnectionStringBuilder::Create(
    TGetPropHandler GetProp, TSetPropHandler SetProp) {
  std::unique_ptr<TConnectionStringBuilder> builder =
      New<TPythonInterBaseConnectionStringBuilder>(std::move(GetProp), std::move(SetProp));
  // The provider's keys are applied and composed after the module's; the
  // chained builder takes the handlers, so it is made once they are set.
  builder->SetChainedBuilderClass(&TIBCConnectionStringBuilder::Create);
  return builder;
}
