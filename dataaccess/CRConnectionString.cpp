// The connection-string builder: key table, splitting, the priority passes,
// defaults and restore, composing with quotes, and the keys' value texts.
#include "dataaccess/CRConnectionString.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "foundation/DAConsts.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

namespace {

constexpr int32_t lcEqual = 19;
// What an error shows instead of a secret value, or of any value's text.
constexpr const char* kSecretMask = "***";
// A double quote opens a string to the next one: left open, it would take
// every entry after it into this one.
constexpr const char* SValueQuoteOpen =
    "A double quote is not closed in the value of the connection parameter %s";
constexpr const char* SValueCommentOpen =
    "A comment is not closed in the value of the connection parameter %s";
constexpr const char* SNameQuoteOpen =
    "A double quote is not closed in the connection parameter name %s";
// Why a value holding a control character is refused, after the key. Read
// outside quotes, a value's end would lose it (trimmed, as a blank is);
// inside, it would reach the server or the client's path unseen.
constexpr const char* SValueHoldsControl = "the value holds a control character";
constexpr const char* SValueHoldsNull = "the value holds a null character";

bool IsOrdinalKind(TVarType Kind) {
  switch (Kind & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varUInt32:
    case varInt64:
    case varUInt64: return true;
    default: return false;
  }
}

// A control character that the lexer refuses outside double quotes.
bool IsRefusedControl(char Ch) {
  auto c = static_cast<unsigned char>(Ch);
  return c < 32 && c != '\t' && c != '\r' && c != '\n';
}

// The blanks the lexer reads between lexemes, which a text's ends may hold.
constexpr const char* kBlanks = " \t\r\n";

std::string_view WithoutBlanks(std::string_view Text) {
  const size_t first = Text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return Text.substr(first, Text.find_last_not_of(kBlanks) + 1 - first);
}

// The refusal of a value holding a control character: the key as written,
// never the value.
[[noreturn]] void RefuseControlInValue(std::string_view Name, std::string_view Value) {
  throw EConnectionStringError(
      Format(SConnectParamInvalid, {ShownKey(Name)}) + "\r\n" +
      (Value.find('\0') != std::string_view::npos ? SValueHoldsNull : SValueHoldsControl));
}

}  // namespace

std::string ShownKey(std::string_view Name) {
  std::string shown = HideComments(Name, true);
  // Outside quotes and comments a name holds no ";" or "=": one here is in a
  // quoted stretch, which runs over this entry's value and the entries after
  // it (a password among them).
  shown.resize(std::min(shown.find_first_of(";="), shown.size()));
  return EscapedControls(WithoutBlanks(shown));
}

namespace {
// Walks Text as HideComments reads it: Plain gets each stretch outside
// comments, Comment each comment as written and as it is shown.
template <typename TPlain, typename TComment>
void WalkComments(std::string_view Text, bool InQuotesToo, TPlain&& Plain, TComment&& Comment) {
  size_t at = 0;
  while (at < Text.size()) {
    size_t end = at + 1;
    if (Text[at] == '"' && !InQuotesToo) {
      const size_t close = Text.find('"', at + 1);
      end = close == std::string_view::npos ? Text.size() : close + 1;
      Plain(Text.substr(at, end - at));
    } else if (Text.compare(at, 2, "/*") == 0) {
      const size_t close = Text.find("*/", at + 2);
      end = close == std::string_view::npos ? Text.size() : close + 2;
      Comment(Text.substr(at, end - at), close == std::string_view::npos ? "/*..." : "/*...*/");
    } else {
      Plain(Text.substr(at, 1));
    }
    at = end;
  }
}
}  // namespace

std::string HideComments(std::string_view Text, bool InQuotesToo) {
  std::string shown;
  WalkComments(
      Text, InQuotesToo, [&](std::string_view plain) { shown += plain; },
      [&](std::string_view, const char* hidden) { shown += hidden; });
  return shown;
}

std::string HideCommentsOf(std::string Message, std::initializer_list<std::string_view> Values) {
  for (std::string_view value : Values) {
    WalkComments(
        value, true, [](std::string_view) {},
        [&](std::string_view comment, const char* hidden) {
          Message = ReplaceAll(Message, std::string(comment), hidden);
        });
  }
  return Message;
}

// ------------------------------------------------------ TConnectionStringParam

TConnectionStringParam::TConnectionStringParam(TConnectionStringParamPriotity Priority,
                                               std::string Name,
                                               std::vector<std::string> Synonyms,
                                               int32_t PropId, uint16_t ValueType,
                                               Variant DefaultValue, TEnumValueNames EnumNames,
                                               std::string NamePrefix)
    : Priority(Priority),
      Name(std::move(Name)),
      Synonyms(std::move(Synonyms)),
      PropId(PropId),
      ValueType(ValueType),
      DefaultValue(std::move(DefaultValue)),
      OmittedValues(Variant::Null()),
      EnumNames(std::move(EnumNames)),
      NamePrefix(std::move(NamePrefix)) {
  UpperName = UpperCase(this->Name);
  for (const std::string& synonym : this->Synonyms) UpperSynonyms.push_back(UpperCase(synonym));
}

bool TConnectionStringParam::MatchesName(const std::string& Upper) const {
  if (UpperName == Upper) return true;
  for (const std::string& synonym : UpperSynonyms)
    if (synonym == Upper) return true;
  return false;
}

std::string TConnectionStringParam::ValueToText(const Variant& Value) const {
  const TVarType kind = Value.VarType();
  if (kind == varEmpty) throw Exception(SValueEmpty);
  if (kind == varNull) throw Exception(SValueNull);
  if ((kind & varTypeMask) == varUnknown) throw Exception(SValueUnknown);
  switch (ValueType) {
    case cvtInteger:
      if (Value.IsStr()) return Value.AsString();
      if (!IsOrdinalKind(kind)) throw Exception(SNotOrdinalValue);
      return IntToStr(Value.AsInt64());
    case cvtBoolean:
      if (Value.IsStr()) return Value.AsString();
      if (kind != varBoolean) throw Exception(SNotBooleanValue);
      return BoolToStr(Value.AsBoolean());
    case cvtString: return Value.AsString();
    case cvtEnumeration:
      if (Value.IsStr()) return Value.AsString();
      if (!IsOrdinalKind(kind)) throw Exception(SNotEnumValue);
      return EnumValueToText(Value.AsInt64());
    default: throw Exception(SUnknownParamType);
  }
}

Variant TConnectionStringParam::TextToValue(const std::string& Text) const {
  switch (ValueType) {
    case cvtInteger: {
      // Read as the number its digits say in any base, so that one range
      // holds for every way of writing it: "0xFFFFFFFF" is refused as the
      // 4294967295 it says, never taken for -1. An error names the number,
      // not the text.
      int64_t value = 0;
      const std::string min = IntToStr(MinValue);
      const std::string max = IntToStr(MaxValue);
      switch (ReadIntegerInRange(Text, MinValue, MaxValue, value)) {
        case TIntegerText::InRange: return Variant(static_cast<int32_t>(value));
        case TIntegerText::OutOfRange:
          throw EConnectionValueError(Format(SKeyValueOutOfRange, {min, max}),
                                      IntegerTextValue(Text));
        case TIntegerText::NotANumber: break;
      }
      throw EConnectionValueError(Format(SKeyValueNotInteger, {min, max}), std::string());
    }
    case cvtBoolean: {
      bool value = false;
      if (!TryStrToBool(Text, value))
        throw EConnectionValueError(SKeyValueNotBoolean, std::string());
      return Variant(value);
    }
    case cvtString: return Variant(Text);
    case cvtEnumeration: return TextToEnumValue(Text);
    default: throw Exception(SUnknownParamType);
  }
}

Variant TConnectionStringParam::TextToEnumValue(const std::string& Text) const {
  for (size_t i = 0; i < EnumNames.size(); ++i)
    if (SameText(EnumNames[i], Text)) return Variant(static_cast<int32_t>(i));
  const std::string prefixed = NamePrefix + Text;
  for (size_t i = 0; i < EnumNames.size(); ++i)
    if (SameText(EnumNames[i], prefixed)) return Variant(static_cast<int32_t>(i));
  // Any other word would fall back to the default without a word.
  std::string listed;
  for (size_t i = 0; i < EnumNames.size(); ++i) {
    listed += i == 0 ? "" : i + 1 == EnumNames.size() ? " or " : ", ";
    listed += EnumValueToText(int64_t(i));
  }
  throw EConnectionValueError(Format(SKeyValueNotEnumName, {listed}), std::string());
}

std::string TConnectionStringParam::EnumValueToText(int64_t Ordinal) const {
  if (Ordinal < 0 || Ordinal >= static_cast<int64_t>(EnumNames.size()))
    throw Exception(SNotEnumValue);
  const std::string& name = EnumNames[static_cast<size_t>(Ordinal)];
  if (!NamePrefix.empty() && name.compare(0, NamePrefix.size(), NamePrefix) == 0)
    return name.substr(NamePrefix.size());
  return name;
}

// ----------------------------------------------------- TConnectionStringParser

TConnectionStringParser::TConnectionStringParser(std::string Text) : TParser(std::move(Text)) {
  InitParser();
}

void TConnectionStringParser::InitParser() {
  TParser::InitParser();
  KeywordTable = ConnectionStringKeywordLexems;
}

bool TConnectionStringParser::IsStringQuote(char Ch) const { return Ch == '"'; }

// ---------------------------------------------------- TConnectionStringBuilder

TConnectionStringBuilder::TConnectionStringBuilder() = default;

TConnectionStringBuilder::~TConnectionStringBuilder() {
  FreeChainedBuilder();
  Params.Clear();
}

void TConnectionStringBuilder::Construct(TGetPropHandler GetProp, TSetPropHandler SetProp) {
  InitParams();
  IB_ASSERT(GetProp && SetProp, "CRConnectionString");
  GetPropHandler = std::move(GetProp);
  SetPropHandler = std::move(SetProp);
}

void TConnectionStringBuilder::InitParams() { RaiseAbstractError(); }

// ---- the table ----

void TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity Priority,
                                        const std::string& Name,
                                        const std::vector<std::string>& Synonyms, int32_t PropId,
                                        uint16_t ValueType, const Variant& DefaultValue,
                                        const TEnumValueNames& EnumNames,
                                        const std::string& NamePrefix) {
  AddParamWithValues(Priority, Name, Synonyms, PropId, ValueType, DefaultValue, {}, EnumNames,
                     NamePrefix);
}

void TConnectionStringBuilder::AddParamWithValues(
    TConnectionStringParamPriotity Priority, const std::string& Name,
    const std::vector<std::string>& Synonyms, int32_t PropId, uint16_t ValueType,
    const Variant& DefaultValue, const std::vector<Variant>& OmittedValues,
    const TEnumValueNames& EnumNames, const std::string& NamePrefix) {
  auto param = std::make_unique<TConnectionStringParam>(Priority, Name, Synonyms, PropId, ValueType,
                                                        DefaultValue, EnumNames, NamePrefix);
  if (!OmittedValues.empty()) {
    Variant values =
        VarArrayCreate({0, static_cast<int32_t>(OmittedValues.size()) - 1}, varVariant);
    for (size_t i = 0; i < OmittedValues.size(); ++i)
      VarArrayPut(values, OmittedValues[i], {static_cast<int32_t>(i)});
    param->OmittedValues = std::move(values);
  }
  // A key for an id already in the table takes the place of the last one.
  for (int i = Params.Count() - 1; i >= 0; --i) {
    if (GetParam(i)->PropId == PropId) {
      Params.SetItems(i, param.release());
      return;
    }
  }
  Params.Add(param.release());
}

void TConnectionStringBuilder::SetParamRange(int32_t PropId, int64_t Min, int64_t Max) {
  for (int i = 0; i < Params.Count(); ++i) {
    if (GetParam(i)->PropId != PropId) continue;
    GetParam(i)->MinValue = Min;
    GetParam(i)->MaxValue = Max;
  }
}

void TConnectionStringBuilder::DeleteParam(int32_t PropId) {
  for (int i = 0; i < Params.Count(); ++i) {
    if (GetParam(i)->PropId == PropId) {
      Params.Delete(i);
      return;
    }
  }
}

TConnectionStringParam* TConnectionStringBuilder::GetParam(int Index) const {
  return static_cast<TConnectionStringParam*>(Params.Items(Index));
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByPropId(int32_t PropId) const {
  for (int i = 0; i < Params.Count(); ++i)
    if (GetParam(i)->PropId == PropId) return GetParam(i);
  return ChainedBuilder ? ChainedBuilder->FindParamByPropId(PropId) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(const std::string& Name) const {
  const std::string upper = UpperCase(Name);
  for (int i = 0; i < Params.Count(); ++i)
    if (GetParam(i)->MatchesName(upper)) return GetParam(i);
  return ChainedBuilder ? ChainedBuilder->FindParamByName(Name) : nullptr;
}

std::vector<TConnectionStringParam*> TConnectionStringBuilder::GetParamList() const {
  std::vector<TConnectionStringParam*> list;
  for (int i = 0; i < Params.Count(); ++i) list.push_back(GetParam(i));
  if (ChainedBuilder) {
    std::vector<TConnectionStringParam*> chained = ChainedBuilder->GetParamList();
    list.insert(list.end(), chained.begin(), chained.end());
  }
  return list;
}

void TConnectionStringBuilder::SetOnTextToValue(TValueTextHook Hook) {
  if (ChainedBuilder) ChainedBuilder->SetOnTextToValue(Hook);
  OnTextToValue = std::move(Hook);
}

void TConnectionStringBuilder::SetOnValueToText(TValueTextHook Hook) {
  if (ChainedBuilder) ChainedBuilder->SetOnValueToText(Hook);
  OnValueToText = std::move(Hook);
}

void TConnectionStringBuilder::SetChainedBuilderClass(TConnectionStringBuilderClass Value) {
  if (Value != FChainedBuilderClass) CreateChainedBuilder(Value);
}

void TConnectionStringBuilder::CreateChainedBuilder(TConnectionStringBuilderClass BuilderClass) {
  FreeChainedBuilder();
  FChainedBuilderClass = BuilderClass;
  if (BuilderClass == nullptr) return;
  std::unique_ptr<TConnectionStringBuilder> chained = BuilderClass(GetPropHandler, SetPropHandler);
  chained->OnGetDefault = OnGetDefault;
  chained->OnTextToValue = OnTextToValue;
  chained->OnValueToText = OnValueToText;
  ChainedBuilder = std::move(chained);
}

void TConnectionStringBuilder::FreeChainedBuilder() { ChainedBuilder.reset(); }

// ---- virtual operations ----

bool TConnectionStringBuilder::IsSkippedParam(int32_t) const { return false; }

bool TConnectionStringBuilder::IsSecretParam(int32_t PropId) const { return PropId == 2; }

Variant TConnectionStringBuilder::GetParamValue(const TConnectionStringParam& Param) {
  return GetPropHandler(Param.PropId);
}

void TConnectionStringBuilder::SetParamValue(const TConnectionStringParam& Param,
                                             const Variant& Value) {
  SetPropHandler(Param.PropId, Value);
}

std::string TConnectionStringBuilder::ConvertValueToText(const TConnectionStringParam& Param,
                                                         const Variant& Value) {
  std::string text = Param.ValueToText(Value);
  if (OnValueToText) text = OnValueToText(Param.PropId, text);
  return text;
}

Variant TConnectionStringBuilder::ConvertTextToValue(const TConnectionStringParam& Param,
                                                     const std::string& Text) {
  if (OnTextToValue) return Param.TextToValue(OnTextToValue(Param.PropId, Text));
  return Param.TextToValue(Text);
}

void TConnectionStringBuilder::CheckParsedParam(const std::string&, const std::string&, bool) {}

Variant TConnectionStringBuilder::GetDefaultValue(const TConnectionStringParam& Param) {
  Variant value = Param.DefaultValue;
  if (OnGetDefault) OnGetDefault(Param.PropId, value);
  return value;
}

void TConnectionStringBuilder::ApplyDefaults() {
  for (int i = 0; i < Params.Count(); ++i) {
    const TConnectionStringParam& param = *GetParam(i);
    if (IsSkippedParam(param.PropId)) continue;
    Variant value = GetDefaultValue(param);
    if (!value.IsNull()) SetParamValue(param, value);
  }
}

void TConnectionStringBuilder::ApplyParam(const TConnectionStringParam& Param,
                                          const std::string& Text) {
  // The refusal names the key, and a number as the number it reads as,
  // never the value's text: whatever the key, a value may be a secret
  // written under the wrong key ("Port=s3cr3t"), or hold a comment.
  try {
    SetParamValue(Param, ConvertTextToValue(Param, Text));
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const EConnectionValueError& e) {
    const std::string key = e.Number.empty() ? Param.Name : Param.Name + "=" + e.Number;
    throw EConnectionStringError(Format(SConnectParamInvalid, {key}) + "\r\n" + e.Message);
  } catch (const Exception& e) {
    // An owner's reason, which shows the value's text as a mask where it
    // would show it (a number aside).
    std::string reason = e.Message;
    if (!Text.empty() && IntegerTextValue(Text).empty())
      reason = ReplaceAll(reason, Text, kSecretMask);
    throw EConnectionStringError(Format(SConnectParamInvalid, {Param.Name}) + "\r\n" + reason);
  }
}

bool TConnectionStringBuilder::IsIgnoredParam(const std::string&, const std::string&) {
  return false;
}

void TConnectionStringBuilder::RemoveIgnoredParams(TStrValueStringList& List) {
  for (int i = List.Count() - 1; i >= 0; --i)
    if (IsIgnoredParam(List.GetKey(i), List.GetValue(i))) List.Delete(i);
}

void TConnectionStringBuilder::ComposeParam(std::string& Text, const TConnectionStringParam& Param,
                                            bool WithValue) {
  try {
    const Variant value = GetParamValue(Param);
    if (value.IsNull()) return;
    if (Param.ValueType != cvtString && value.IsStr() && value.AsString().empty()) return;
    const std::string text = ConvertValueToText(Param, value);
    const Variant defaultValue = GetDefaultValue(Param);
    if (!defaultValue.IsNull()) {
      if (ConvertValueToText(Param, defaultValue) == text) return;
      const Variant& omitted = Param.OmittedValues;
      if (omitted.IsArray()) {
        for (int32_t i = VarArrayLowBound(omitted, 1); i <= VarArrayHighBound(omitted, 1); ++i)
          if (ConvertValueToText(Param, VarArrayGet(omitted, {i})) == text) return;
      } else if (!omitted.IsNull() && ConvertValueToText(Param, omitted) == text) {
        return;
      }
    }
    const std::string item = WithValue ? Param.Name + "=" + QuoteValue(text) : Param.Name;
    if (item.empty()) return;
    if (!Text.empty()) Text += ';';
    Text += item;
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Exception& e) {
    throw EConnectionStringError(Format(SConnectParamInternalError, {Param.Name}) + "\r\n" +
                                 e.Message);
  }
}

void TConnectionStringBuilder::FinishComposing(std::string&, bool) {}

// ---- splitting and applying ----

namespace {
// One entry of a text exactly as written: the lexemes of its name, whether
// "=" follows, the lexemes of its value, and whether ";" ends it.
struct TWrittenEntry {
  std::string Name;
  bool HasValue = false;
  std::string Value;
  bool Terminated = false;
};

// Walks the entries of Text (trimmed) in order.
void WalkConnectionString(const std::string& Text,
                          const std::function<void(const TWrittenEntry&)>& OnEntry) {
  // Blanks and comments come back as lexemes and strings keep their quotes,
  // so the lexemes of a name or value rebuild its text exactly. Only blanks
  // are trimmed: a control character at the end is the last value's.
  const std::string text(WithoutBlanks(Text));
  TConnectionStringParser parser(text);
  parser.SkipBlanks = false;
  parser.NoInlineComments = true;
  parser.KeepQuotes = true;

  TWrittenEntry entry;
  bool inName = true;
  std::string lexeme;
  // A character the lexer has no symbol for (a control character outside
  // quotes and comments) ends the walk. In a name it is refused naming the
  // name, escaped, up to its "=" or ";" and never past them: a value, which
  // may be a secret, is never shown; in a value, naming the key. A double
  // quote left open is refused the same way: in a value naming the key, in
  // a name naming it up to its "=" or ";".
  auto next = [&]() -> int {
    int code;
    try {
      code = parser.GetNext(lexeme);
    } catch (const Exception&) {
      if (!inName) {
        const size_t at = static_cast<size_t>(parser.CurrPos());
        RefuseControlInValue(entry.Name, std::string_view(text).substr(at, 1));
      }
      const size_t at = static_cast<size_t>(parser.CurrPos());
      const size_t end = std::min(text.find_first_of("=;", at), text.size());
      throw EConnectionStringError(
          Format(SConnectParamNameInvalid, {ShownKey(entry.Name + text.substr(at, end - at))}));
    }
    if (code == LexemeString && (lexeme.size() < 2 || lexeme.back() != '"')) {
      if (inName)
        throw EConnectionStringError(Format(SNameQuoteOpen, {ShownKey(entry.Name + lexeme)}));
      if (Trim(entry.Name).empty()) throw EConnectionStringError(SConnectParamNameMissing);
      throw EConnectionStringError(Format(SValueQuoteOpen, {ShownKey(entry.Name)}));
    }
    // So would a comment left open in a value (the entries after it sent
    // as this key's value: a password as a role name, say).
    const std::string_view comment(lexeme);
    if (code == LexemeComment && !inName && comment.starts_with("/*") &&
        (comment.size() < 4 || !comment.ends_with("*/")))
      throw EConnectionStringError(Format(SValueCommentOpen, {ShownKey(entry.Name)}));
    return code;
  };
  int code = next();
  while (code != LexemeEnd) {
    while (code != LexemeEnd && code != lcSemicolon && code != lcEqual) {
      entry.Name += lexeme;
      code = next();
    }
    entry.HasValue = code == lcEqual;
    entry.Terminated = code == lcSemicolon;
    // A name that ends at ';' has an empty value: the next segment is an
    // entry of its own, never this name's value.
    if (entry.HasValue) {
      inName = false;
      code = next();
      while (code != LexemeEnd && code != lcSemicolon) {
        entry.Value += lexeme;
        code = next();
      }
      entry.Terminated = code == lcSemicolon;
    }
    OnEntry(entry);
    // The next entry starts afresh: an error in its first lexeme names
    // nothing of this one.
    entry = TWrittenEntry();
    inName = true;
    if (code != LexemeEnd) code = next();
  }
}
}  // namespace

void TConnectionStringBuilder::SplitConnectionString(const std::string& Text,
                                                     TStrValueStringList& List,
                                                     bool AllowDuplicates) {
  WalkConnectionString(Text, [&](const TWrittenEntry& entry) {
    const std::string name = Trim(entry.Name);
    if (entry.HasValue && name.empty()) throw EConnectionStringError(SConnectParamNameMissing);
    if (name.empty()) return;
    // One the lexer took in quotes is no key either; in a comment, which
    // is never shown, it is the comment's.
    const std::string shownName = HideComments(name);
    if (std::any_of(shownName.begin(), shownName.end(), IsControlChar))
      throw EConnectionStringError(Format(SConnectParamNameInvalid, {ShownKey(name)}));
    // Inside quotes or a comment, or between words, a control character is
    // the value's: refused as one the lexer stops at, whatever the road
    // (a keyword's value comes quoted). Blanks around it, inside its quotes
    // too, are trimmed, not its own.
    std::string_view written = WithoutBlanks(entry.Value);
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"')
      written = WithoutBlanks(written.substr(1, written.size() - 2));
    if (std::any_of(written.begin(), written.end(), IsControlChar))
      RefuseControlInValue(name, written);
    std::string value;
    bool quoted = false;
    UnquoteValue(Trim(entry.Value), value, quoted);
    CheckParsedParam(name, value, quoted);
    if (!AllowDuplicates) {
      // A key given under two of its names would have the last one win
      // silently: refused as the same name given twice is, naming both.
      const TConnectionStringParam* key = FindParamByName(name);
      for (int i = 0; i < List.Count(); ++i) {
        const std::string& earlier = List.GetKey(i);
        if (key != nullptr ? FindParamByName(earlier) != key : !SameText(earlier, name)) continue;
        throw EConnectionStringError(Format(
            SConnectParamAddedTwice,
            {earlier == name ? ShownKey(name) : ShownKey(earlier) + " and " + ShownKey(name)}));
      }
    }
    List.Add(name, value);
  });
}

bool TConnectionStringBuilder::IsSecretName(const std::string& Name) const {
  const std::string upper = UpperCase(Trim(Name));
  for (int i = 0; i < Params.Count(); ++i)
    if (GetParam(i)->MatchesName(upper)) return IsSecretParam(GetParam(i)->PropId);
  return ChainedBuilder && ChainedBuilder->IsSecretName(Name);
}

std::string TConnectionStringBuilder::MaskSecrets(const std::string& Text) const {
  std::string masked;
  bool readable = true;
  try {
    WalkConnectionString(Text, [&](const TWrittenEntry& entry) {
      // A name holding ";" or "=" (in quotes or in a comment) is no key, and
      // runs over its value and the entries after it: shown no further.
      readable = readable && entry.Name.find_first_of(";=") == std::string::npos;
      if (!readable) return;
      masked += entry.Name;
      if (entry.HasValue) {
        masked += '=';
        const bool hide = !Trim(entry.Value).empty() && IsSecretName(entry.Name);
        masked += hide ? std::string(kSecretMask) : entry.Value;
      }
      if (entry.Terminated) masked += ';';
    });
  } catch (const Exception&) {
    readable = false;
  }
  // The unread rest may hold a secret.
  if (!readable) masked += kSecretMask;
  return masked;
}

void TConnectionStringBuilder::ApplyParams(TStrValueStringList& List) {
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    int i = 0;
    while (i < List.Count()) {
      const std::string upper = UpperCase(List.GetKey(i));
      const TConnectionStringParam* found = nullptr;
      for (int k = 0; k < Params.Count() && found == nullptr; ++k) {
        const TConnectionStringParam* param = GetParam(k);
        if (param->Priority == priority && param->MatchesName(upper)) found = param;
      }
      if (found == nullptr) {
        ++i;
        continue;
      }
      if (!IsSkippedParam(found->PropId)) ApplyParam(*found, List.GetValue(i));
      List.Delete(i);
    }
  }
}

void TConnectionStringBuilder::ParseConnectionString(const std::string& Text) {
  TStrValueStringList list;
  SplitConnectionString(Text, list, false);
  ApplyParams(list);
  if (ChainedBuilder) ChainedBuilder->ApplyParams(list);
  RemoveIgnoredParams(list);
  if (ChainedBuilder) ChainedBuilder->RemoveIgnoredParams(list);
  if (list.Count() > 0)
    throw EConnectionStringError(Format(SConnectParamNameUnknown, {ShownKey(list.GetKey(0))}));
}

void TConnectionStringBuilder::ResetAndParse(const std::string& Text) {
  if (ChainedBuilder) ChainedBuilder->ApplyDefaults();
  ApplyDefaults();
  ParseConnectionString(Text);
}

void TConnectionStringBuilder::SetConnectionString(const std::string& Text) {
  const std::string previous = GetConnectionString();
  if (Text == previous) return;
  try {
    ResetAndParse(Text);
  } catch (...) {
    const std::exception_ptr first = std::current_exception();
    // The previous text came from this builder; should it fail all the same,
    // the first error is still the one the caller must see.
    try {
      ResetAndParse(previous);
    } catch (...) {
    }
    std::rethrow_exception(first);
  }
}

// ---- composing ----

void TConnectionStringBuilder::ComposeParams(std::string& Text, bool WithValues) {
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    for (int i = 0; i < Params.Count(); ++i) {
      const TConnectionStringParam& param = *GetParam(i);
      if (param.Priority == priority && !IsSkippedParam(param.PropId))
        ComposeParam(Text, param, WithValues);
    }
  }
}

std::string TConnectionStringBuilder::ComposeText(bool WithValues) {
  std::string text;
  ComposeParams(text, WithValues);
  if (ChainedBuilder) ChainedBuilder->ComposeParams(text, WithValues);
  FinishComposing(text, WithValues);
  if (ChainedBuilder) ChainedBuilder->FinishComposing(text, WithValues);
  return text;
}

std::string TConnectionStringBuilder::GetConnectionString() { return ComposeText(true); }

std::string TConnectionStringBuilder::GetChangedParamNames() { return ComposeText(false); }

// ---- class operations ----

const std::string& TConnectionStringBuilder::GetQuoteChars() {
  static const std::string chars = "\";=";
  return chars;
}

bool TConnectionStringBuilder::IsQuotedValue(const std::string& Text) {
  if (Text.size() < 2 || Text.front() != '"' || Text.back() != '"') return false;
  // Written unchanged and read back as one string, so no quote inside may
  // end it early.
  for (size_t i = 1; i + 1 < Text.size(); ++i) {
    if (Text[i] != '"') continue;
    if (i + 2 >= Text.size() || Text[i + 1] != '"') return false;
    ++i;
  }
  return true;
}

bool TConnectionStringBuilder::NeedsQuotes(const std::string& Value) {
  if (Value.find_first_of(GetQuoteChars()) != std::string::npos) return true;
  // Outside quotes "/*" would open a comment that swallows the entries
  // after it, and a control character stops the lexer.
  if (Value.find("/*") != std::string::npos) return true;
  for (char ch : Value)
    if (IsRefusedControl(ch)) return true;
  return false;
}

std::string TConnectionStringBuilder::QuoteValue(const std::string& Value) {
  if (IsQuotedValue(Value) || !NeedsQuotes(Value)) return Value;
  return QuotedStr(Value, '"');
}

bool TConnectionStringBuilder::IsNameInList(const std::string& Name,
                                            const std::vector<std::string>& List) {
  for (const std::string& item : List)
    if (SameText(Name, item)) return true;
  return false;
}

void TConnectionStringBuilder::UnquoteValue(const std::string& Text, std::string& Value,
                                            bool& Quoted) {
  Quoted = Text.size() >= 2 && Text.front() == '"' && Text.back() == '"';
  if (!Quoted) {
    Value = Text;
    return;
  }
  Value = ReplaceAll(Trim(std::string_view(Text).substr(1, Text.size() - 2)), "\"\"", "\"");
}

// -------------------------------------------------- TCRConnectionStringBuilder

bool TCRConnectionStringBuilder::IsSkippedParam(int32_t PropId) const { return PropId == -8; }

// ------------------------------------------------------------------ start-up

TLexemList* ConnectionStringKeywordLexems = nullptr;

void CRConnectionStringInit() { ConnectionStringKeywordLexems = new TLexemList(); }

void CRConnectionStringFinal() noexcept {
  delete ConnectionStringKeywordLexems;
  ConnectionStringKeywordLexems = nullptr;
}
