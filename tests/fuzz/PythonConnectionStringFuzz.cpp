// Fuzzes the connection-string reader of the Python layer: the module's
// builder with the provider's keys chained behind it, as connect() uses it,
// on texts that may hold null characters (connect() hands them on, and the
// builder refuses one in a value naming its key).
// Any text is read or refused with the builder's own error, a refusal
// changes nothing, a key given under two of its names is refused, what is
// read composes to a text that reads back to itself, the text shown in
// "connectstring" (MaskSecrets) hides every secret value and keeps the rest,
// and a password after a key of the input's text shows neither in an error
// nor in "connectstring", whatever quotes or comments that key holds.
#include <string>
#include <vector>

#include "python/Python_ConnectionString.h"
#include "tests/fuzz/ConnectionStringFuzzSupport.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The owner: a plain property store behind the module's builder, holding
// every key's default (the composed empty text is read as no change).
struct TOwner : TPropertyOwner {
  TOwner() : TPropertyOwner(TPythonInterBaseConnectionStringBuilder::Create) {
    Builder->SetConnectionString("Role=r");
    Builder->SetConnectionString("");
  }
};

void ReadText(const std::string& text, std::string_view input) {
  TOwner owner;
  const std::string before = owner.Builder->GetConnectionString();
  const bool read = Read(*owner.Builder, text, input);
  const std::string after = owner.Builder->GetConnectionString();
  if (!read && after != before) FuzzFail("a refused text changed the settings", input);

  // What connect() shows: never raises, and hides each secret value.
  const std::string masked = owner.Builder->MaskSecrets(text);
  if (read) {
    TOwner shown;
    if (!Read(*shown.Builder, masked, input)) FuzzFail("masked text refused: " + masked, input);
    for (TConnectionStringParam* param : owner.Builder->GetParamList()) {
      const bool secret = owner.Builder->IsSecretName(param->Name);
      const Variant& given = owner.Values[param->PropId];
      const Variant& seen = shown.Values[param->PropId];
      if (secret && !VarToStr(given).empty() && VarToStr(seen) != "***")
        FuzzFail("masked text shows the secret " + param->Name + ": " + masked, input);
      if (!secret && VarToStr(given) != VarToStr(seen))
        FuzzFail("masked text changes " + param->Name + ": " + masked, input);
    }
  }

  CheckReadsBack(owner, after, input);
}

// Two names of one key, around the input's text: refused, whatever the
// values (the first name's value is the input's first part).
void NamesTwice(const std::vector<std::string>& parts, std::string_view input) {
  TOwner owner;
  const std::vector<TConnectionStringParam*> params = owner.Builder->GetParamList();
  const size_t pick = parts.size() > 1 && !parts[1].empty()
                          ? static_cast<unsigned char>(parts[1][0]) % params.size()
                          : 0;
  const TConnectionStringParam& param = *params[pick];
  if (param.Synonyms.empty()) return;
  const std::string value = TConnectionStringBuilder::QuoteValue(parts[0]);
  const std::string text = param.Name + "=" + value + ";" + param.Synonyms.back() + "=" + value;
  try {
    owner.Builder->SetConnectionString(text);
  } catch (const EConnectionStringError& e) {
    if (e.Message.find("can't be added twice: " + param.Name + " and " +
                       param.Synonyms.back()) != std::string::npos)
      return;
    // A value holding a control character is refused first, naming the key.
    if (e.Message.find("\r\n  " + param.Name + "\r\nthe value holds a ") != std::string::npos)
      return;
    FuzzFail("two names of " + param.Name + " refused otherwise: " + e.Message, input);
  } catch (const Exception& e) {
    FuzzFail("two names of " + param.Name + " raised " + e.Message, input);
  }
  FuzzFail("two names of " + param.Name + " taken: " + text, input);
}

// A password given after a key the input writes (parts[0], no "=" in it, so
// any quote or comment it opens is the key's), with more of the input after
// it: refused or not, what is shown of the text never holds the password.
void SecretAfterAKey(const std::vector<std::string>& parts, std::string_view input) {
  static const std::string secret = "Hx7Secret";
  if (parts.size() < 2 || parts[0].find('=') != std::string::npos ||
      input.find(secret) != std::string_view::npos)
    return;
  const std::string text = parts[0] + "=v;Password=" + secret + ";" + parts[1];
  TOwner owner;
  try {
    owner.Builder->SetConnectionString(text);
  } catch (const Exception& e) {
    if (e.Message.find(secret) != std::string::npos)
      FuzzFail("an error shows the password: " + e.Message, input);
  }
  const std::string masked = owner.Builder->MaskSecrets(text);
  if (masked.find(secret) != std::string::npos)
    FuzzFail("the shown text holds the password: " + masked, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  ReadText(std::string(input), input);
  NamesTwice(SplitInput(input, 2), input);
  SecretAfterAKey(SplitInput(input, 2), input);
  return 0;
}
