// Fuzzes the provider's connection-string builder: any text is read or
// refused with the builder's own error; what it composes reads back to the
// same text; values set on the owner compose to a text that reads back to
// the same values.
#include <algorithm>
#include <string>
#include <vector>

#include "interbase/IBCConnectionString.h"
#include "runtime/Text.h"
#include "tests/fuzz/ConnectionStringFuzzSupport.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The owner: a plain property store behind the provider's builder.
struct TOwner : TPropertyOwner {
  TOwner() : TPropertyOwner(TIBCConnectionStringBuilder::Create) {}
};

// Reading a text: a refusal leaves the settings of before; what is composed
// reads back to itself.
void ReadText(const std::string& text, std::string_view input) {
  TOwner owner;
  const std::string before = owner.Builder->GetConnectionString();
  const bool read = Read(*owner.Builder, text, input);
  const std::string after = owner.Builder->GetConnectionString();
  if (!read && after != before) FuzzFail("a refused text changed the settings", input);
  CheckReadsBack(owner, after, input);
}

// A value holding a control character within its blanks: composed as it
// is, refused when read back (naming its key).
bool HoldsControl(const std::string& value) {
  const size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  const size_t last = value.find_last_not_of(" \t\r\n");
  return std::any_of(value.begin() + static_cast<std::ptrdiff_t>(first),
                     value.begin() + static_cast<std::ptrdiff_t>(last) + 1, IsControlChar);
}

// String values set on the owner compose to a text that gives them back.
void ComposeValues(const std::vector<std::string>& values, std::string_view input) {
  TOwner owner;
  std::vector<int32_t> props;
  bool control = false;
  for (TConnectionStringParam* param : owner.Builder->GetParamList())
    if (param->ValueType == cvtString) props.push_back(param->PropId);
  for (size_t i = 0; i < values.size() && i < props.size(); ++i) {
    owner.Values[props[i]] = Variant(values[i]);
    control |= HoldsControl(values[i]);
  }
  std::string text;
  try {
    text = owner.Builder->GetConnectionString();
  } catch (const EConnectionStringError&) {
    return;  // a value no text can carry
  }
  TOwner other;
  if (!Read(*other.Builder, text, input)) {
    if (control) return;
    FuzzFail("built text refused: " + text, input);
  }
  for (size_t i = 0; i < values.size() && i < props.size(); ++i) {
    const std::string& want = values[i];
    // Blanks around a value and a value in quotes are the text's own syntax.
    if (TConnectionStringBuilder::IsQuotedValue(want) || Trim(want) != want) continue;
    const std::string got = VarToStr(other.Values[props[i]]);
    if (got != want && !(want.empty() && other.Values[props[i]].IsNull()))
      FuzzFail("value " + want + " read back as " + got + " from " + text, input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  ReadText(std::string(input), input);
  ComposeValues(SplitInput(input, 8), input);
  return 0;
}
