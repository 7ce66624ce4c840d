// Connection strings: the builder that turns "Name=Value;..." texts into an
// owner's settings (through property ids) and composes them back, its key
// table, the lexer that splits the texts, and the error they raise.
// Chief header of the connection strings.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CRParser.h"
#include "foundation/CRTypes.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

IB_EXCEPTION_CLASS(EConnectionStringError, Exception)

// A value its key's type does not take (a number outside the key's range, a
// text that is no number, a word none of the key's values): why, never the
// value's text, which may be a secret written under the wrong key or hold a
// comment; and the number the text reads as (IntegerTextValue, or the port
// the client reads), empty where it reads as none. The builder's refusal
// names the key and that number.
class EConnectionValueError : public Exception {
public:
  EConnectionValueError(std::string Why, std::string Number)
      : Exception(std::move(Why)), Number(std::move(Number)) {}
  const char* ClassName() const noexcept override { return "EConnectionValueError"; }

  std::string Number;
};
// Why a value is refused, for EConnectionValueError: the key's range, or
// the words it takes.
inline constexpr const char* SKeyValueOutOfRange = "out of range: the value is %s to %s";
inline constexpr const char* SKeyValueNotInteger = "not an integer: the value is %s to %s";
inline constexpr const char* SKeyValueNotBoolean =
    "not a boolean: the value is True, False or a number";
inline constexpr const char* SKeyValueNotEnumName = "none of the values %s";

// A text of a connection string (a key or a value as written) as an error
// shows it: each comment as "/*...*/", for its words may be anything, a
// secret too ("/* Password=... */"). As the lexer reads it: outside double
// quotes "/*" opens a comment that runs to the next "*/", or to the end;
// with InQuotesToo, inside them as well.
std::string HideComments(std::string_view Text, bool InQuotesToo = false);
// Message with each comment written in any of Values (as HideComments finds
// them there) shown as HideComments shows it: a text handed on from
// elsewhere (a client library's message repeating the file name it was
// given) never shows a comment of a value.
std::string HideCommentsOf(std::string Message, std::initializer_list<std::string_view> Values);
// A key as an error names it: cut before its first ";" or "=" (a quoted
// stretch of a name holds them, and runs over the key's value and the
// entries after it), every "/*" in it read as a comment and hidden, quotes
// or not (a stray quote never shows one), without the blanks around it,
// control characters escaped.
std::string ShownKey(std::string_view Name);

// Higher priorities are applied and composed first.
enum TConnectionStringParamPriotity : uint8_t {
  ppLowest = 0,
  ppLow = 1,
  ppNormal = 2,
  ppHigh = 3,
  ppHighest = 4,
};

// Value types of a key (variant kind codes; 511 is the builder's own).
inline constexpr uint16_t cvtInteger = 3;
inline constexpr uint16_t cvtBoolean = 11;
inline constexpr uint16_t cvtString = 256;
inline constexpr uint16_t cvtEnumeration = 511;

// The value names of an enumeration, indexed by ordinal: what an enumeration
// key needs to read and write its names. Empty for every other key.
using TEnumValueNames = std::vector<std::string>;

// One key of a builder's table.
class TConnectionStringParam : public TObject {
  IB_OBJECT_CLASS(TConnectionStringParam, TObject)

public:
  TConnectionStringParam(TConnectionStringParamPriotity Priority, std::string Name,
                         std::vector<std::string> Synonyms, int32_t PropId, uint16_t ValueType,
                         Variant DefaultValue, TEnumValueNames EnumNames, std::string NamePrefix);

  // Name equals the key or one of its synonyms (UpperName is upper-cased).
  bool MatchesName(const std::string& UpperName) const;
  std::string ValueToText(const Variant& Value) const;
  Variant TextToValue(const std::string& Text) const;
  // The ordinal whose name equals Text (a-z folded), else the one named
  // NamePrefix + Text; any other text raises, listing the names.
  Variant TextToEnumValue(const std::string& Text) const;
  // The ordinal's name without NamePrefix.
  std::string EnumValueToText(int64_t Ordinal) const;

  TConnectionStringParamPriotity Priority;
  std::string Name;
  std::string UpperName;
  std::vector<std::string> Synonyms;
  std::vector<std::string> UpperSynonyms;
  int32_t PropId;
  uint16_t ValueType;
  Variant DefaultValue;
  // Null, or an array of values that are left out of a composed text like
  // the default.
  Variant OmittedValues;
  TEnumValueNames EnumNames;
  std::string NamePrefix;
  // The values an integer key takes (SetParamRange); a number outside them
  // is refused before any owner sees it.
  int64_t MinValue = INT32_MIN;
  int64_t MaxValue = INT32_MAX;
};

// Splits connection strings: no keywords, only the double quote opens a
// string.
class TConnectionStringParser : public TParser {
  IB_OBJECT_CLASS(TConnectionStringParser, TParser)

public:
  explicit TConnectionStringParser(std::string Text);
  void InitParser() override;

protected:
  bool IsStringQuote(char Ch) const override;
};

class TConnectionStringBuilder;
using TGetPropHandler = std::function<Variant(int32_t Prop)>;
using TSetPropHandler = std::function<void(int32_t Prop, const Variant& Value)>;
using TGetDefaultHook = std::function<void(int32_t Prop, Variant& Value)>;
using TValueTextHook = std::function<std::string(int32_t Prop, const std::string& Text)>;
// A class reference of a builder: its virtual constructor.
using TConnectionStringBuilderClass =
    std::unique_ptr<TConnectionStringBuilder> (*)(TGetPropHandler GetProp, TSetPropHandler SetProp);

// The abstract builder; a subclass fills the table in InitParams and gives
// its class a Create that calls New<ItsClass>(...). The owner is reached only
// through the two handlers.
class TConnectionStringBuilder : public TObject {
  IB_OBJECT_CLASS(TConnectionStringBuilder, TObject)

public:
  TConnectionStringBuilder(const TConnectionStringBuilder&) = delete;
  TConnectionStringBuilder& operator=(const TConnectionStringBuilder&) = delete;
  // Frees the chained builder, then the table.
  ~TConnectionStringBuilder() override;

  // Makes a builder of class T: fills its table (InitParams, which a C++ base
  // constructor could not reach), then requires and stores both handlers.
  // OnGetDefault, when given, is in place before the table is filled.
  template <typename T>
  static std::unique_ptr<TConnectionStringBuilder> New(TGetPropHandler GetProp,
                                                       TSetPropHandler SetProp,
                                                       TGetDefaultHook GetDefault = nullptr) {
    std::unique_ptr<TConnectionStringBuilder> builder(new T());
    builder->OnGetDefault = std::move(GetDefault);
    builder->Construct(std::move(GetProp), std::move(SetProp));
    return builder;
  }

  // ---- the table ----
  void AddParam(TConnectionStringParamPriotity Priority, const std::string& Name,
                const std::vector<std::string>& Synonyms, int32_t PropId, uint16_t ValueType,
                const Variant& DefaultValue, const TEnumValueNames& EnumNames = {},
                const std::string& NamePrefix = std::string());
  void AddParamWithValues(TConnectionStringParamPriotity Priority, const std::string& Name,
                          const std::vector<std::string>& Synonyms, int32_t PropId,
                          uint16_t ValueType, const Variant& DefaultValue,
                          const std::vector<Variant>& OmittedValues,
                          const TEnumValueNames& EnumNames = {},
                          const std::string& NamePrefix = std::string());
  // The values the integer key of PropId takes, from Min to Max.
  void SetParamRange(int32_t PropId, int64_t Min, int64_t Max);
  void DeleteParam(int32_t PropId);
  TConnectionStringParam* GetParam(int Index) const;
  int GetParamCount() const { return Params.Count(); }
  // This table first, then the chained builder's; nil when absent.
  TConnectionStringParam* FindParamByPropId(int32_t PropId) const;
  TConnectionStringParam* FindParamByName(const std::string& Name) const;
  // This table's keys followed by the chained builder's (not owned).
  std::vector<TConnectionStringParam*> GetParamList() const;
  void SetOnTextToValue(TValueTextHook Hook);
  void SetOnValueToText(TValueTextHook Hook);
  TConnectionStringBuilderClass GetChainedBuilderClass() const { return FChainedBuilderClass; }
  void SetChainedBuilderClass(TConnectionStringBuilderClass Value);
  TConnectionStringBuilder* GetChainedBuilder() const { return ChainedBuilder.get(); }

  // ---- texts ----
  // Resets every key to its default and applies Text; on failure the
  // settings of before the call come back and the error passes on. The
  // very text GetConnectionString returns changes nothing.
  void SetConnectionString(const std::string& Text);
  std::string GetConnectionString();
  std::string GetChangedParamNames();
  // Text (trimmed) as written, with "***" for the value of every key of this
  // table or the chained one whose values are secrets. A text the lexer
  // refuses ends in "***" where it cannot be read any further, and so does
  // one at a name holding ";" or "=" in quotes or a comment (no key).
  std::string MaskSecrets(const std::string& Text) const;
  // Name (any synonym, case and outer blanks aside) is a key whose values
  // are secrets.
  bool IsSecretName(const std::string& Name) const;

  static std::string QuoteValue(const std::string& Value);
  static bool NeedsQuotes(const std::string& Value);
  static bool IsNameInList(const std::string& Name, const std::vector<std::string>& List);

  // ---- virtual operations ----
  virtual void InitParams();
  virtual bool IsSkippedParam(int32_t PropId) const;
  // Whether a key's values are secrets: errors show the key and a mask
  // instead of the value. Subclasses add the ids of their own secret keys.
  virtual bool IsSecretParam(int32_t PropId) const;
  virtual Variant GetParamValue(const TConnectionStringParam& Param);
  virtual void SetParamValue(const TConnectionStringParam& Param, const Variant& Value);
  virtual std::string ConvertValueToText(const TConnectionStringParam& Param, const Variant& Value);
  virtual Variant ConvertTextToValue(const TConnectionStringParam& Param, const std::string& Text);
  virtual void CheckParsedParam(const std::string& Name, const std::string& Value, bool Quoted);
  virtual void ParseConnectionString(const std::string& Text);
  virtual Variant GetDefaultValue(const TConnectionStringParam& Param);
  virtual void CreateChainedBuilder(TConnectionStringBuilderClass BuilderClass);
  virtual void FreeChainedBuilder();
  virtual void ApplyDefaults();
  virtual void ApplyParam(const TConnectionStringParam& Param, const std::string& Text);
  // Whether a leftover entry (no key took it) is dropped silently.
  virtual bool IsIgnoredParam(const std::string& Name, const std::string& Value);
  virtual void RemoveIgnoredParams(TStrValueStringList& List);
  virtual void ComposeParam(std::string& Text, const TConnectionStringParam& Param, bool WithValue);
  virtual void FinishComposing(std::string& Text, bool WithValues);

  // Class operations.
  // A well-formed double-quoted value: at least two characters, quotes at
  // both ends and every quote inside doubled.
  static bool IsQuotedValue(const std::string& Text);
  static const std::string& GetQuoteChars();
  // Value without its quotes (trimmed inside, doubled quotes made single)
  // when it is at least two characters long and begins and ends with one.
  static void UnquoteValue(const std::string& Text, std::string& Value, bool& Quoted);

  TGetDefaultHook OnGetDefault;
  TValueTextHook OnTextToValue;
  TValueTextHook OnValueToText;

protected:
  TConnectionStringBuilder();

  // The entries of Text in text order; a repeated name fails unless
  // AllowDuplicates.
  void SplitConnectionString(const std::string& Text, TStrValueStringList& List,
                             bool AllowDuplicates);
  // Applies and deletes every entry that a key of this table takes.
  void ApplyParams(TStrValueStringList& List);
  void ComposeParams(std::string& Text, bool WithValues);
  std::string ComposeText(bool WithValues);

  TCRObjectList Params;

private:
  void Construct(TGetPropHandler GetProp, TSetPropHandler SetProp);
  // Defaults, then Text; the chained builder's defaults come first.
  void ResetAndParse(const std::string& Text);

  TGetPropHandler GetPropHandler;
  TSetPropHandler SetPropHandler;
  TConnectionStringBuilderClass FChainedBuilderClass = nullptr;
  std::unique_ptr<TConnectionStringBuilder> ChainedBuilder;
};

// The data-access builder: an empty table; property id -8 is inert.
class TCRConnectionStringBuilder : public TConnectionStringBuilder {
  IB_OBJECT_CLASS(TCRConnectionStringBuilder, TConnectionStringBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler GetProp,
                                                          TSetPropHandler SetProp) {
    return New<TCRConnectionStringBuilder>(std::move(GetProp), std::move(SetProp));
  }

  void InitParams() override {}
  bool IsSkippedParam(int32_t PropId) const override;
};

// The empty keyword list of the connection-string lexer (slot
// ConnectionStrings): no word of a connection string is a keyword.
extern TLexemList* ConnectionStringKeywordLexems;
void CRConnectionStringInit();
void CRConnectionStringFinal() noexcept;
