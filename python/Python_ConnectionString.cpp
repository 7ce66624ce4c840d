// The module's key table and the InterBase builder's chain.
#include "python/Python_ConnectionString.h"

#include <algorithm>
#include <string>
#include <string_view>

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

namespace {
bool IsControl(char Ch) {
  const auto byte = static_cast<unsigned char>(Ch);
  return byte < 0x20 || byte == 0x7F;
}

// Ends at Text[At], which is Stop outside double quotes, or at the end; a
// doubled quote inside quotes closes and opens them again.
size_t ScanTo(const std::string& Text, size_t At, std::string_view Stop) {
  bool quoted = false;
  for (; At < Text.size(); ++At) {
    if (Text[At] == '"') quoted = !quoted;
    else if (!quoted && Stop.find(Text[At]) != std::string_view::npos) break;
  }
  return At;
}
}  // namespace

void TPythonConnectionStringBuilder::ParseConnectionString(const std::string& Text) {
  // Each entry's name (blanks and line breaks around it aside), as the
  // lexer splits the entries: up to "=" or ";", a value up to ";".
  for (size_t at = 0; at < Text.size(); ++at) {
    const size_t end = ScanTo(Text, at, "=;");
    const std::string name = Trim(std::string_view(Text).substr(at, end - at));
    if (std::any_of(name.begin(), name.end(), IsControl))
      throw EConnectionStringError("invalid param name: " + EscapedControls(name));
    at = end < Text.size() && Text[end] == '=' ? ScanTo(Text, end + 1, ";") : end;
  }
  TConnectionStringBuilder::ParseConnectionString(Text);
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
