// The filter vocabulary and its lexer, and the recursive-descent parser that
// turns a filter text into the node tree of a condition.
#include "recorddata/FilterExpression.h"

#include <chrono>
#include <ctime>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/DAConsts.h"
#include "foundation/MemUtils.h"
#include "recorddata/MemData.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

// These stay null until FilterExpressionInit runs. Each TBoolParser copies these pointers when it
// is built, so parsers must only be made between Init and Final.
TLexemList* FilterSymbolLexems = nullptr;
TLexemList* FilterKeywordLexems = nullptr;

namespace {

// Codes 1 to 6 are the comparison operators that GetOperatorType maps with its literal cases 1 to
// 6.
const TLexemEntry kFilterSymbols[] = {{"=", 1}, {">", 2},  {"<", 3},  {">=", 4}, {"<=", 5},
                                      {"<>", 6}, {"(", 7},  {")", 9},  {"-", 10}, {"+", 11},
                                      {"*", 12}, {"/", 13}, {"[", 14}, {"]", 15}};

// SUBSTR is a second spelling of SUBSTRING, sharing code 40. YEAR to SECOND and DATE to TRIMRIGHT
// have gapless codes, which the function range tests and the offset mapping in GetFunctionType
// rely on.
const TLexemEntry kFilterKeywords[] = {
    {"AND", 16},    {"FALSE", 17},   {"IS", 18},     {"LIKE", 19},      {"NOT", 20},
    {"NULL", 21},   {"OR", 22},      {"TRUE", 23},   {"IN", 24},        {"LOWER", 25},
    {"UPPER", 26},  {"BETWEEN", 27}, {"YEAR", 28},   {"MONTH", 29},     {"DAY", 30},
    {"HOUR", 31},   {"MINUTE", 32},  {"SECOND", 33}, {"GETDATE", 34},   {"DATE", 35},
    {"TIME", 36},   {"TRIM", 37},    {"TRIMLEFT", 38}, {"TRIMRIGHT", 39}, {"SUBSTRING", 40},
    {"SUBSTR", 40}};

// The local date and time now, as days since 1899-12-30.
TDateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto msec = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  localtime_r(&seconds, &parts);
  // The seconds are capped at 59 because tm_sec can be 60 on a leap second. The milliseconds come
  // from the time since the epoch modulo 1000.
  return EncodeDateTime(uint16_t(parts.tm_year + 1900), uint16_t(parts.tm_mon + 1),
                        uint16_t(parts.tm_mday), uint16_t(parts.tm_hour), uint16_t(parts.tm_min),
                        uint16_t(parts.tm_sec > 59 ? 59 : parts.tm_sec), uint16_t(msec));
}

bool IsOneArgumentFunction(int32_t Code) {
  // These functions take exactly one argument. SUBSTRING takes two or three and is handled on its
  // own.
  return Code == fcLOWER || Code == fcUPPER || (Code >= fcYEAR && Code <= fcSECOND) ||
         (Code >= fcDATE && Code <= fcTRIMRIGHT);
}

// A number's text as a 64-bit integer when it reads whole, else as a double.
Variant NumberValue(const std::string& Text, char DecimalSeparator) {
  int64_t n;
  // For example "42" becomes int64 42, while "3.5" fails the integer parse and becomes a double.
  if (TryStrToInt64(Text, n)) return Variant(n);
  return Variant(StrToFloat(Text, DecimalSeparator));
}

}  // namespace

void FilterExpressionInit() {
  auto symbols = MakeLexemTable(kFilterSymbols);
  auto keywords = MakeLexemTable(kFilterKeywords);
  // The globals take ownership from the unique_ptrs, and FilterExpressionFinal deletes them.
  FilterSymbolLexems = symbols.release();
  FilterKeywordLexems = keywords.release();
}

void FilterExpressionFinal() noexcept {
  // Each pointer is nulled after delete, so a second call is harmless.
  delete FilterKeywordLexems;
  FilterKeywordLexems = nullptr;
  delete FilterSymbolLexems;
  FilterSymbolLexems = nullptr;
}

// ---- TBoolParser ----

TBoolParser::TBoolParser(std::string Text) : TParser(std::move(Text)) {
  // The tables are shared by every parser and are not owned by it.
  SymbolTable = FilterSymbolLexems;
  KeywordTable = FilterKeywordLexems;
}

std::unique_ptr<TBoolParser> TBoolParser::Create(std::string Text) {
  return std::make_unique<TBoolParser>(std::move(Text));
}

bool TBoolParser::IsStringQuote(char Ch) const {
  // While a [bracketed] name is read, NoStringQuotes turns quote characters into ordinary text.
  return !NoStringQuotes && (Ch == '"' || Ch == '\'');
}

void TBoolParser::FindChar(char Ch) {
  int64_t pos = Cursor();
  // The scan starts at the cursor and skips each '' pair. When Ch is not found, the cursor is left
  // beyond TextLength().
  while (pos <= TextLength()) {
    // A doubled single quote stays inside the string.
    if (pos < TextLength() && GetChar(pos) == '\'' && GetChar(pos + 1) == '\'') {
      pos += 2;
      continue;
    }
    if (GetChar(pos) == Ch) break;
    ++pos;
  }
  SetCursor(pos);
}

// ---- TCondition ----

TCondition::TCondition(TData* Data, std::string Text) : Data(Data), Text(std::move(Text)) {}

TCondition::~TCondition() = default;

// The base class has no message of its own. TFilter and TFieldConstraint override this to throw
// theirs.
void TCondition::RaiseError() { RaiseAbstract("TCondition.RaiseError"); }

void TCondition::Fail() {
  RaiseError();
  // RaiseError must not return; a subclass whose override does still stops here.
  throw Exception(SIllegalFilter);
}

// The lookup goes through Data and returns null when no field has that name.
TFieldDesc* TCondition::GetField(const std::string& Name) { return Data->FindField(Name); }

void TCondition::Clear() {
  // nodes_ owns every node, and Root and the operand links point into it. Clearing both together
  // leaves no pointer into freed nodes.
  Root = nullptr;
  nodes_.clear();
}

TExpressionNode* TCondition::NewNode(TExpressionType NodeType) {
  // Each node lives in its own unique_ptr, so the returned pointer stays valid as the vector
  // grows, until the next Clear.
  nodes_.push_back(std::make_unique<TExpressionNode>());
  nodes_.back()->NodeType = NodeType;
  return nodes_.back().get();
}

// After each call, code_ and text_ hold the single lookahead lexeme that every level inspects.
void TCondition::Read() { code_ = parser_->GetNext(text_); }

void TCondition::Parse() {
  Clear();
  // Blank text leaves Root null, an empty condition.
  if (Trim(Text).empty()) return;
  TBoolParser parser(Text);
  // parser is a local, so the guard nulls parser_ on every exit, including throws, so that parser_
  // never outlives parser.
  struct TParserScope {
    TBoolParser*& Slot;
    ~TParserScope() { Slot = nullptr; }
  } scope{parser_};
  parser_ = &parser;
  try {
    parser.ToBegin();
    Read();
    Root = OrLevel();
    // When any field node refers to a calculated or internal-calculated field, the flag is set on
    // the root only.
    for (const auto& node : nodes_) {
      if (node->NodeType != ntField || !node->FieldDesc) continue;
      const TFieldDescKind kind = node->FieldDesc->FieldDescKind;
      if (kind == fdkCalculated || kind == fdkInternalCalc) {
        Root->UsesCalcFields = true;
        break;
      }
    }
    // Text left over after a whole expression, such as "A = 1 B", is a syntax error.
    if (code_ != LexemeEnd) Fail();
  } catch (...) {
    // A half-built tree is dropped, so Root is never left pointing into a failed parse.
    Clear();
    throw;
  }
}

// The levels go from loosest to tightest: OR, AND, NOT, comparison, additive, multiplicative,
// primary. Each loop builds left-associative nodes, so "A OR B OR C" becomes Or(Or(A,B),C).
TExpressionNode* TCondition::OrLevel() {
  TExpressionNode* left = AndLevel();
  while (code_ == fcOR) {
    Read();
    TExpressionNode* node = NewNode(ntOr);
    node->LeftOperand = left;
    node->RightOperand = AndLevel();
    left = node;
  }
  return left;
}

TExpressionNode* TCondition::AndLevel() {
  TExpressionNode* left = NotLevel();
  while (code_ == fcAND) {
    Read();
    TExpressionNode* node = NewNode(ntAnd);
    node->LeftOperand = left;
    node->RightOperand = NotLevel();
    left = node;
  }
  return left;
}

TExpressionNode* TCondition::NotLevel() {
  if (code_ != fcNOT) return ComparisonLevel();
  Read();
  TExpressionNode* node = NewNode(ntNot);
  node->LeftOperand = ComparisonLevel();
  return node;
}

TExpressionNode* TCondition::ComparisonLevel() {
  TExpressionNode* left = AdditiveLevel();
  const int32_t op = code_;
  // Only one comparison is taken per level. In "a = b = c" the second "=" is left over and Parse
  // fails on it.
  if (!((op >= fcEqual && op <= fcNoEqual) || op == fcIS || op == fcLIKE || op == fcNOT ||
        op == fcIN || op == fcBETWEEN))
    return left;
  // The operator is read past first because GetOperatorType looks at the lexeme after it: NULL
  // after IS, LIKE, IN or BETWEEN after NOT, and the bracket after IN.
  Read();
  TExpressionNode* node = NewNode(GetOperatorType(op));
  node->LeftOperand = left;
  // BETWEEN reads both of its bounds itself.
  if (node->NodeType == ntBetween || node->NodeType == ntNotBetween) return BetweenRewrite(node);
  node->RightOperand = AdditiveLevel();
  return node;
}

TExpressionType TCondition::GetOperatorType(int32_t Code) {
  auto requireInList = [this] {
    if (code_ != fcOpenBracket) Fail();
    // The current "(" is recoded as fcInList, so the right operand's PrimaryLevel call goes to
    // ParseInList.
    code_ = fcInList;
  };
  switch (Code) {
    case 1: return ntEqual;
    case 2: return ntMore;
    case 3: return ntLess;
    case 4: return ntMoreEqual;
    case 5: return ntLessEqual;
    case 6: return ntNoEqual;
    case fcMinus: return ntMinus;
    case fcPlus: return ntPlus;
    case fcMul: return ntMul;
    case fcDiv: return ntDiv;
    case fcAND: return ntAnd;
    case fcOR: return ntOr;
    case fcLIKE: return ntLike;
    case fcBETWEEN: return ntBetween;
    case fcIS:
      // NULL stays current and becomes the right side.
      if (code_ == fcNULL) return ntEqual;
      if (code_ != fcNOT) Fail();
      Read();
      if (code_ != fcNULL) Fail();
      return ntNoEqual;
    case fcIN: requireInList(); return ntIn;
    case fcNOT:
      if (code_ == fcLIKE) {
        Read();
        return ntNotLike;
      }
      if (code_ == fcIN) {
        Read();
        requireInList();
        return ntNotIn;
      }
      if (code_ == fcBETWEEN) {
        Read();
        // NOT BETWEEN requires its low bound to start with a string, a number or a minus sign.
        if (code_ != LexemeString && code_ != LexemeNumber && code_ != fcMinus) Fail();
        return ntNotBetween;
      }
      Fail();
    default: Fail();
  }
}

// "x BETWEEN 1 AND 5" becomes And(x >= 1, x <= 5), and "x NOT BETWEEN 1 AND 5" becomes Or(x < 1, x
// > 5). The tested node is shared by both comparisons, so the tree is not strictly a tree.
TExpressionNode* TCondition::BetweenRewrite(TExpressionNode* Node) {
  // Both comparisons share the tested operand.
  TExpressionNode* tested = Node->LeftOperand;
  const bool between = Node->NodeType == ntBetween;
  Node->RightOperand = AdditiveLevel();
  // The AND between the bounds is required and is consumed here, so AndLevel never sees it.
  if (code_ != fcAND) Fail();
  TExpressionNode* high = NewNode();
  high->LeftOperand = tested;
  Node->NodeType = between ? ntMoreEqual : ntLess;
  high->NodeType = between ? ntLessEqual : ntMore;
  Read();
  if (code_ != LexemeString && code_ != LexemeNumber && code_ != fcMinus) Fail();
  high->RightOperand = AdditiveLevel();
  TExpressionNode* node = NewNode(between ? ntAnd : ntOr);
  node->LeftOperand = Node;
  node->RightOperand = high;
  return node;
}

TExpressionNode* TCondition::AdditiveLevel() {
  TExpressionNode* left = MultiplicativeLevel();
  // "a - b + c" becomes Plus(Minus(a,b),c).
  while (code_ == fcMinus || code_ == fcPlus) {
    const TExpressionType type = code_ == fcMinus ? ntMinus : ntPlus;
    Read();
    TExpressionNode* node = NewNode(type);
    node->LeftOperand = left;
    node->RightOperand = MultiplicativeLevel();
    left = node;
  }
  return left;
}

TExpressionNode* TCondition::MultiplicativeLevel() {
  TExpressionNode* left = PrimaryLevel();
  while (code_ == fcMul || code_ == fcDiv) {
    const TExpressionType type = code_ == fcMul ? ntMul : ntDiv;
    Read();
    TExpressionNode* node = NewNode(type);
    node->LeftOperand = left;
    node->RightOperand = PrimaryLevel();
    left = node;
  }
  return left;
}

TFieldDesc* TCondition::FindFieldOrRaise(const std::string& Name) {
  TFieldDesc* field = GetField(Name);
  if (!field) throw Exception(Format(SFieldNotFound, {Name}));
  return field;
}

TExpressionNode* TCondition::PrimaryLevel() {
  TExpressionNode* node = NewNode();
  switch (code_) {
    case LexemeString:
      node->NodeType = ntValue;
      node->Value = Variant(DequoteStr("'" + text_ + "'", '\''));
      Read();
      return node;
    case LexemeNumber:
      node->NodeType = ntValue;
      // Plain numbers use the locale's decimal separator, while IN lists always use '.'.
      node->Value = NumberValue(text_, DefaultFormatSettings().DecimalSeparator);
      Read();
      return node;
    case LexemeIdentifier: {
      // The lexeme after the name is current once it is read.
      const std::string name = ParseQualifiedName();
      node->FieldDesc = FindFieldOrRaise(name);
      node->NodeType = ntField;
      return node;
    }
    case fcOpenBracket: {
      Read();
      TExpressionNode* inner = OrLevel();
      if (code_ != fcCloseBracket) Fail();
      Read();
      return inner;
    }
    case fcInList:
      ParseInList(node);
      Read();
      return node;
    case fcMinus: {
      Read();
      if (code_ != LexemeIdentifier && code_ != LexemeNumber && code_ != fcOpenBracket &&
          code_ != fcPlus)
        Fail();
      node->NodeType = ntValue;
      // Unary minus becomes a multiplication by -1. "-x" is Mul(-1, x), and since only a primary
      // is taken, "-a * b" is Mul(Mul(-1,a),b).
      node->Value = Variant(int32_t(-1));
      TExpressionNode* product = NewNode(ntMul);
      product->LeftOperand = node;
      product->RightOperand = PrimaryLevel();
      return product;
    }
    case fcPlus:
      // Unary plus adds no node; the operand is returned as it is.
      Read();
      if (code_ != LexemeIdentifier && code_ != LexemeNumber && code_ != fcOpenBracket &&
          code_ != fcPlus && code_ != fcMinus)
        Fail();
      return PrimaryLevel();
    case fcOpenSquare: {
      // A bracketed name keeps its blanks and quotes.
      parser_->SkipBlanks = false;
      parser_->NoStringQuotes = true;
      Read();
      std::string name;
      while (code_ != fcCloseSquare && code_ != LexemeEnd) {
        name += text_;
        Read();
      }
      parser_->SkipBlanks = true;
      parser_->NoStringQuotes = false;
      node->FieldDesc = FindFieldOrRaise(name);
      node->NodeType = ntField;
      Read();
      return node;
    }
    case fcFALSE:
    case fcTRUE:
    case fcNULL:
      node->NodeType = ntValue;
      node->Value = code_ == fcNULL ? Variant::Null() : Variant(code_ == fcTRUE);
      Read();
      return node;
    case fcNOT:
      Read();
      node->NodeType = ntNot;
      node->LeftOperand = PrimaryLevel();
      return node;
    case fcGETDATE:
      node->NodeType = ntValue;
      // The time is taken once at parse time, so the value stays fixed for as long as the tree
      // lives.
      node->Value = Variant::FromDateTime(LocalNow());
      Read();
      return node;
    case fcSUBSTRING: return ParseFunction(2, 3);
    default:
      if (IsOneArgumentFunction(code_)) return ParseFunction(1, 1);
      Fail();
  }
}

std::string TCondition::ParseQualifiedName() {
  // "T.Name" becomes one name. A "." followed by something other than an identifier ends the name,
  // and that lexeme stays current.
  std::string name = text_;
  Read();
  while (text_ == ".") {
    Read();
    if (code_ != LexemeIdentifier) break;
    name += "." + text_;
    Read();
  }
  return name;
}

void TCondition::ParseInList(TExpressionNode* Node) {
  struct TSeparatorScope {
    TBoolParser* Parser;
    char Saved;
    ~TSeparatorScope() { Parser->DecimalSeparator = Saved; }
  } scope{parser_, parser_->DecimalSeparator};
  // IN list numbers are read with '.' whatever the locale is. The scope restores the separator on
  // every exit, including Fail.
  parser_->DecimalSeparator = '.';
  Read();
  // An empty list such as "()" fails.
  if (code_ == fcCloseBracket || code_ == LexemeEnd) Fail();
  struct TItem {
    std::string Text;
    int32_t Code;
  };
  std::vector<TItem> items;
  // Commas are passed over; items may also follow each other directly.
  while (code_ != fcCloseBracket && code_ != LexemeEnd) {
    if (text_ != ",") {
      std::string sign;
      if (code_ == fcMinus || code_ == fcPlus) {
        // The sign is kept as text, so "- 5" becomes "-5" and reads as int64 -5.
        sign = text_;
        Read();
      }
      if (code_ != LexemeNumber && code_ != LexemeString) Fail();
      items.push_back({sign + text_, code_});
    }
    Read();
  }
  if (code_ != fcCloseBracket) Fail();
  Variant list;
  // The array runs from 0 to count-1, one slot per item.
  CreateVarArray(list, {0, int32_t(items.size()) - 1}, varVariant);
  for (size_t i = 0; i < items.size(); ++i) {
    const TItem& item = items[i];
    // For example "IN (1, 'a', 2.5)" gives int64 1, the string a and double 2.5.
    VarArrayPut(list, item.Code == LexemeString ? Variant(item.Text) : NumberValue(item.Text, '.'),
                {int32_t(i)});
  }
  Node->NodeType = ntValue;
  Node->Value = std::move(list);
}

TExpressionType TCondition::GetFunctionType(int32_t Code) {
  switch (Code) {
    case fcLOWER: return ntLower;
    case fcUPPER: return ntUpper;
    case fcSUBSTRING: return ntSubstring;
    default:
      // Function codes map to node types by their offset from the first code in each range.
      if (Code >= fcYEAR && Code <= fcSECOND) return TExpressionType(ntYear + (Code - fcYEAR));
      if (Code >= fcDATE && Code <= fcTRIMRIGHT) return TExpressionType(ntDate + (Code - fcDATE));
      Fail();
  }
}

// The function node becomes the first argument's LeftOperand, and each further argument hangs off
// the previous one's RightOperand. The node returned is the first argument, not the function node.
TExpressionNode* TCondition::ParseFunction(int Min, int Max) {
  TExpressionNode* function = NewNode(GetFunctionType(code_));
  const std::string keyword = text_;
  Read();
  int brackets = 0;
  // Repeated opening brackets, as in "UPPER((Name))", are counted and each must be closed after
  // the arguments.
  while (code_ == fcOpenBracket) {
    ++brackets;
    Read();
  }
  if (brackets == 0) {
    // Without a bracket the word names a field.
    TFieldDesc* field = GetField(keyword);
    if (!field) Fail();
    function->NodeType = ntField;
    function->FieldDesc = field;
    return function;
  }
  TExpressionNode* first;
  if (code_ == LexemeString || code_ == LexemeIdentifier) {
    first = PrimaryLevel();
  } else if (IsOneArgumentFunction(code_) || code_ == fcSUBSTRING) {
    // A nested call is wrapped in an ntValue node that holds the nested chain in ValueNode.
    first = NewNode(ntValue);
    first->ValueNode = code_ == fcSUBSTRING ? ParseFunction(2, 3) : ParseFunction(1, 1);
  } else {
    Fail();
  }
  first->LeftOperand = function;
  TExpressionNode* last = first;
  for (int k = 1;; ++k) {
    // k counts the arguments read so far. For SUBSTRING(Name, 2, 3): at k=1 and k=2 no ")" is
    // current yet, so one more argument is read each time, and at k=3 the ")" ends the loop. A
    // fourth argument would reach k == Max and fail.
    if (k >= Min && code_ == fcCloseBracket) break;
    if (k == Max) Fail();
    // The separator lexeme is not checked to be a comma.
    Read();  // the separator, whatever it is
    if (code_ != LexemeString && code_ != LexemeNumber && code_ != LexemeIdentifier) Fail();
    TExpressionNode* argument = PrimaryLevel();
    last->RightOperand = argument;
    last = argument;
  }
  for (int i = 0; i < brackets; ++i) {
    if (code_ != fcCloseBracket) Fail();
    Read();
  }
  return first;
}

// ---- TFilter ----

void TFilter::RaiseError() { throw Exception(SIllegalFilter); }

// ---- TFieldConstraint ----

TFieldConstraint::TFieldConstraint(TData* Data, std::string Text, std::string ErrorText)
    : TCondition(Data, std::move(Text)), ErrorText(std::move(ErrorText)) {}

// A failed constraint reports the caller's ErrorText instead of the general filter message.
void TFieldConstraint::RaiseError() { throw Exception(ErrorText); }

namespace {

bool OnlyField(const TExpressionNode* Node, const TFieldDesc* Field) {
  // Missing subtrees count as matching. ValueNode is walked as well, so fields inside nested
  // function arguments are checked too.
  if (!Node) return true;
  if (Node->NodeType == ntField && Node->FieldDesc != Field) return false;
  return OnlyField(Node->LeftOperand, Field) && OnlyField(Node->RightOperand, Field) &&
         OnlyField(Node->ValueNode, Field);
}

}  // namespace

// A null Root, from blank text, also gives true.
bool TFieldConstraint::RefersOnlyTo(const TFieldDesc* Field) const { return OnlyField(Root, Field); }
