// Filter expressions of the record store: the lexer set up with the filter
// vocabulary (TBoolParser, also used for sort specifications), the node tree
// of a condition, and the recursive-descent parser that builds it
// (TCondition; TFilter is the one a record store keeps for its filter text,
// TFieldConstraint the one a field tests its values with).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRParser.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

class TData;
class TFieldDesc;

// Codes of the filter vocabulary.
inline constexpr int32_t fcEqual = 1;
inline constexpr int32_t fcNoEqual = 6;
inline constexpr int32_t fcOpenBracket = 7;
// The code an IN list's "(" is changed to; no symbol carries it.
inline constexpr int32_t fcInList = 8;
inline constexpr int32_t fcCloseBracket = 9;
inline constexpr int32_t fcMinus = 10;
inline constexpr int32_t fcPlus = 11;
inline constexpr int32_t fcMul = 12;
inline constexpr int32_t fcDiv = 13;
inline constexpr int32_t fcOpenSquare = 14;
inline constexpr int32_t fcCloseSquare = 15;
inline constexpr int32_t fcAND = 16;
inline constexpr int32_t fcFALSE = 17;
inline constexpr int32_t fcIS = 18;
inline constexpr int32_t fcLIKE = 19;
inline constexpr int32_t fcNOT = 20;
inline constexpr int32_t fcNULL = 21;
inline constexpr int32_t fcOR = 22;
inline constexpr int32_t fcTRUE = 23;
inline constexpr int32_t fcIN = 24;
inline constexpr int32_t fcLOWER = 25;
inline constexpr int32_t fcUPPER = 26;
inline constexpr int32_t fcBETWEEN = 27;
inline constexpr int32_t fcYEAR = 28;
inline constexpr int32_t fcSECOND = 33;
inline constexpr int32_t fcGETDATE = 34;
inline constexpr int32_t fcDATE = 35;
inline constexpr int32_t fcTRIMRIGHT = 39;
inline constexpr int32_t fcSUBSTRING = 40;

// The filter tables, built by the record data's start-up step.
extern TLexemList* FilterSymbolLexems;
extern TLexemList* FilterKeywordLexems;

// Start-up step (slot RecordStore): builds the two filter tables; the final
// step frees them.
void FilterExpressionInit();
void FilterExpressionFinal() noexcept;

// The lexer of filter expressions and sort specifications: the filter
// tables, and doubled single quotes that stay inside a string.
class TBoolParser : public TParser {
  IB_OBJECT_CLASS(TBoolParser, TParser)

public:
  explicit TBoolParser(std::string Text);
  static std::unique_ptr<TBoolParser> Create(std::string Text);

  // Quotes are plain symbols while set (inside a bracketed name).
  bool NoStringQuotes = false;

protected:
  bool IsStringQuote(char Ch) const override;
  void FindChar(char Ch) override;
};

enum TExpressionType : uint8_t {
  ntUnknown = 0, ntEqual, ntMore, ntLess, ntMoreEqual, ntLessEqual, ntNoEqual, ntAnd, ntOr,
  ntNot, ntField, ntValue, ntTrue, ntFalse, ntLike, ntNotLike, ntIn, ntNotIn, ntLower, ntUpper,
  ntBetween, ntNotBetween, ntYear, ntMonth, ntDay, ntHour, ntMinute, ntSecond, ntDate, ntTime,
  ntTrim, ntTrimLeft, ntTrimRight, ntSubstring, ntPlus, ntMinus, ntMul, ntDiv, ntMatch, ntGlob,
  ntRegExp, ntIsNull, ntIsNotNull
};

// One node of a condition tree. Nodes belong to the condition that made
// them; operands are references into its nodes and may be shared (both
// comparisons of a BETWEEN name the same left operand).
class TExpressionNode : public TObject {
  IB_OBJECT_CLASS(TExpressionNode, TObject)

public:
  TExpressionType NodeType = ntUnknown;
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  // For a value node: a nested function call whose result is the value.
  TExpressionNode* ValueNode = nullptr;
  TFieldDesc* FieldDesc = nullptr;
  Variant Value;
  // On the root: some field node is a calculated field.
  bool UsesCalcFields = false;
};

// A Boolean expression over the fields of a record store, parsed into a
// tree of nodes that the condition owns.
class TCondition : public TObject {
  IB_OBJECT_CLASS(TCondition, TObject)

public:
  // Nothing is parsed yet.
  TCondition(TData* Data, std::string Text);
  ~TCondition() override;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;

  // Reports a syntax error; every subclass raises its own.
  virtual void RaiseError();
  // The field of that name in Data; nil when none.
  virtual TFieldDesc* GetField(const std::string& Name);
  // Builds the tree of Text; a blank text gives none. After an error there
  // is no tree.
  virtual void Parse();
  // Frees every node; Root becomes nil.
  virtual void Clear();

  TData* Data;
  TExpressionNode* Root = nullptr;
  std::string Text;

private:
  // RaiseError, which never returns.
  [[noreturn]] void Fail();
  TExpressionNode* NewNode(TExpressionType NodeType = ntUnknown);
  void Read();
  TExpressionNode* OrLevel();
  TExpressionNode* AndLevel();
  TExpressionNode* NotLevel();
  TExpressionNode* ComparisonLevel();
  TExpressionType GetOperatorType(int32_t Code);
  TExpressionNode* BetweenRewrite(TExpressionNode* Node);
  TExpressionNode* AdditiveLevel();
  TExpressionNode* MultiplicativeLevel();
  TExpressionNode* PrimaryLevel();
  std::string ParseQualifiedName();
  TFieldDesc* FindFieldOrRaise(const std::string& Name);
  void ParseInList(TExpressionNode* Node);
  TExpressionNode* ParseFunction(int Min, int Max);
  TExpressionType GetFunctionType(int32_t Code);

  std::vector<std::unique_ptr<TExpressionNode>> nodes_;
  TBoolParser* parser_ = nullptr;  // only while parsing
  int32_t code_ = 0;
  std::string text_;
};

// The condition of a record store's filter text.
class TFilter : public TCondition {
  IB_OBJECT_CLASS(TFilter, TCondition)

public:
  using TCondition::TCondition;
  void RaiseError() override;
};

// A condition that a field's new value must satisfy. Its error text is what
// a refused value (and a text that does not parse) raises.
class TFieldConstraint : public TCondition {
  IB_OBJECT_CLASS(TFieldConstraint, TCondition)

public:
  TFieldConstraint(TData* Data, std::string Text, std::string ErrorText);
  void RaiseError() override;
  // True when every field node of the tree names Field.
  bool RefersOnlyTo(const TFieldDesc* Field) const;

  std::string ErrorText;
};
