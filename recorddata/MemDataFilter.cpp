// The filter state of the record store and the evaluation of filter and
// constraint trees over one record: operands, functions, LIKE, comparison
// and arithmetic.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CRFunctions.h"
#include "foundation/MemUtils.h"
#include "recorddata/FilterExpression.h"
#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "runtime/DateTime.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

// ---- filter state ----

void TData::SetFilterText(const std::string& Text) {
  if (IsClone()) return;
  if (!Filter) {
    FOwnedFilter = std::make_unique<TFilter>(this, Text);
    Filter = FOwnedFilter.get();
  }
  Filter->Text = Text;
  if (Active) Filter->Parse();
}

std::string TData::GetFilterText() const { return Filter ? Filter->Text : std::string(); }

bool TData::IsFiltered() const {
  return CachedUpdates || bool(FilterFunc) || bool(FilterMDFunc) || (Filter && Filter->Root);
}

namespace {

bool IsFunction(TExpressionType Type) {
  return Type == ntLower || Type == ntUpper || (Type >= ntYear && Type <= ntSubstring);
}

bool IsCalculated(const TFieldDesc* Field) {
  return Field->FieldDescKind == fdkCalculated || Field->FieldDescKind == fdkInternalCalc;
}

bool IsDateField(const TFieldDesc* Field) {
  const uint16_t t = Field->DataType();
  return t == dtDate || t == dtTime || t == dtDateTime;
}

// Null and empty are not true; anything else by its truth value.
bool Truth(const Variant& Value) {
  return !Value.IsNull() && !Value.IsEmpty() && Value.AsBoolean();
}

// The bytes of one UTF-8 sequence at Pos (one byte where the text is not
// UTF-8 there); never past the end.
size_t SequenceLength(const std::string& Text, size_t Pos) {
  const auto lead = static_cast<unsigned char>(Text[Pos]);
  const size_t want = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
  size_t n = 1;
  while (n < want && Pos + n < Text.size() &&
         (static_cast<unsigned char>(Text[Pos + n]) & 0xC0) == 0x80)
    ++n;
  return n;
}

bool IsWildcard(char Ch) { return Ch == '%' || Ch == '*'; }

// The whole text against the whole pattern: '%' and '*' any run, '_' one
// character (one UTF-8 sequence), '\' before one of "%*\_" makes it literal,
// everything else byte for byte. When a piece after a wildcard fails, the
// wildcard takes one more character and the walk restarts there; earlier
// wildcards never need to take more, so the time stays linear in the
// pattern times the text.
bool LikeMatch(const std::string& Text, const std::string& Pattern) {
  const size_t none = std::string::npos;
  size_t t = 0, p = 0, starPattern = none, starText = 0;
  while (t < Text.size()) {
    if (p < Pattern.size()) {
      const char c = Pattern[p];
      if (IsWildcard(c)) {
        starPattern = ++p;
        starText = t;
        if (p == Pattern.size()) return true;
        continue;
      }
      const bool escaped = c == '\\' && p + 1 < Pattern.size() &&
                           std::strchr("%*\\_", Pattern[p + 1]) != nullptr;
      if (c == '_' && !escaped) {
        t += SequenceLength(Text, t);
        ++p;
        continue;
      }
      if (Text[t] == (escaped ? Pattern[p + 1] : c)) {
        ++t;
        p += escaped ? 2 : 1;
        continue;
      }
    }
    if (starPattern == none) return false;
    starText += SequenceLength(Text, starText);
    t = starText;
    p = starPattern;
  }
  while (p < Pattern.size() && IsWildcard(Pattern[p])) ++p;
  return p == Pattern.size();
}

bool IsTrimmed(char16_t Ch) { return Ch <= u' '; }

// The UTF-16 text from position Start (from 1) for Count characters, or to
// its end when Count is negative; both clamp to the text.
std::u16string SubText(const std::u16string& Text, int64_t Start, int64_t Count) {
  const int64_t size = int64_t(Text.size());
  const int64_t from = Start < 1 ? 0 : Start - 1;
  if (from >= size) return std::u16string();
  const int64_t n = Count < 0 || Count > size - from ? size - from : Count;
  return Text.substr(size_t(from), size_t(n));
}

// A millisecond count of a date-time, rounded half away from zero.
long long MilliSeconds(const Variant& Value) {
  return std::llround(Value.AsDouble() * double(MSecsPerDay));
}

// One operand's value, and whether a null in it came from a calculated field.
struct TOperand {
  Variant Value;
  bool Assigned = false;
  bool NullFromCalc = false;
};

class TEvaluator {
public:
  TEvaluator(TData& Data, bool& UsesCalcFields) : data_(Data), usesCalcFields_(UsesCalcFields) {}

  // The node's value; a null that no calculated field gave becomes false.
  Variant Evaluate(TExpressionNode* Node) {
    TOperand r = Node_(Node);
    if (r.Value.IsNull() && !r.NullFromCalc) return Variant(false);
    return r.Value;
  }

private:
  TOperand Node_(TExpressionNode* Node) {
    IB_ASSERT(Node, "MemData");
    TOperand r;
    r.Assigned = true;
    switch (Node->NodeType) {
      case ntAnd:
        r.Value = Variant(Truth(Node_(Node->LeftOperand).Value) &&
                          Truth(Node_(Node->RightOperand).Value));
        return r;
      case ntOr:
        r.Value = Variant(Truth(Node_(Node->LeftOperand).Value) ||
                          Truth(Node_(Node->RightOperand).Value));
        return r;
      case ntNot: r.Value = Variant(!Truth(Node_(Node->LeftOperand).Value)); return r;
      case ntTrue: r.Value = Variant(true); return r;
      case ntFalse: r.Value = Variant(false); return r;
      case ntField:
      case ntValue: return Operand(Node, false);
      case ntEqual:
      case ntNoEqual:
      case ntMore:
      case ntLess:
      case ntMoreEqual:
      case ntLessEqual:
      case ntLike:
      case ntNotLike:
      case ntIn:
      case ntNotIn:
      case ntPlus:
      case ntMinus:
      case ntMul:
      case ntDiv: return Binary(Node);
      default:
        // Functions and BETWEEN occur only attached to operands.
        IB_ASSERT(false, "MemData");
        return r;
    }
  }

  // A NOT node as an operand: its answer, or for LIKE its child (Invert set).
  TOperand Operand(TExpressionNode* Node, bool ForLike, bool* Invert = nullptr) {
    TOperand r;
    switch (Node->NodeType) {
      case ntNot:
        if (ForLike) {
          if (Invert) *Invert = true;
          return Operand(Node->LeftOperand, false);
        }
        return Node_(Node);
      case ntField: {
        r.Assigned = true;
        data_.GetFieldValueAsVariant(Node->FieldDesc, data_.FilterRecBuf, r.Value);
        if (IsCalculated(Node->FieldDesc)) {
          usesCalcFields_ = true;
          r.NullFromCalc = r.Value.IsNull();
        }
        break;
      }
      case ntValue:
        if (Node->ValueNode) {
          r = Operand(Node->ValueNode, false);
        } else {
          r.Assigned = true;
          r.Value = Node->Value;
        }
        break;
      case ntPlus:
      case ntMinus:
      case ntMul:
      case ntDiv: return Binary(Node);
      default: return r;  // conditions give no operand value
    }
    if (Node->LeftOperand && IsFunction(Node->LeftOperand->NodeType) && !r.Value.IsNull())
      r.Value = ApplyFunction(Node->LeftOperand->NodeType, r.Value, Node->RightOperand);
    return r;
  }

  Variant ApplyFunction(TExpressionType Function, const Variant& V, TExpressionNode* Arguments) {
    uint16_t a = 0, b = 0, c = 0, ms = 0;
    switch (Function) {
      case ntLower:
        return V.VarType() == varString ? Variant(AnsiLowerCase(V.AsString()))
                                        : Variant(WideLowerCase(V.AsWideString()));
      case ntUpper:
        return V.VarType() == varString ? Variant(AnsiUpperCase(V.AsString()))
                                        : Variant(WideUpperCase(V.AsWideString()));
      case ntYear:
      case ntMonth:
      case ntDay:
        DecodeDate(V.AsDateTime(), a, b, c);
        return Variant(int32_t(Function == ntYear ? a : Function == ntMonth ? b : c));
      case ntHour:
      case ntMinute:
      case ntSecond:
        DecodeTime(V.AsDateTime(), a, b, c, ms);
        return Variant(int32_t(Function == ntHour ? a : Function == ntMinute ? b : c));
      case ntDate:
        if (V.IsStr()) return Variant::FromDateTime(StrToDate(V.AsString()));
        return Variant::FromDateTime(std::trunc(V.AsDateTime()));
      case ntTime:
        if (V.IsStr()) return Variant::FromDateTime(StrToTime(V.AsString()));
        return Variant::FromDateTime(V.AsDateTime() - std::trunc(V.AsDateTime()));
      case ntTrim:
      case ntTrimLeft:
      case ntTrimRight: {
        const std::u16string text = V.AsWideString();
        size_t from = 0, to = text.size();
        if (Function != ntTrimRight)
          while (from < to && IsTrimmed(text[from])) ++from;
        if (Function != ntTrimLeft)
          while (to > from && IsTrimmed(text[to - 1])) --to;
        return Variant(text.substr(from, to - from));
      }
      case ntSubstring: {
        if (!Arguments) return V;
        const int64_t start = Operand(Arguments, false).Value.AsInt64();
        int64_t count = -1;  // to the end
        if (Arguments->RightOperand) {
          count = Operand(Arguments->RightOperand, false).Value.AsInt64();
          if (count < 0) count = 0;
        }
        return Variant(SubText(V.AsWideString(), start, count));
      }
      default: IB_ASSERT(false, "MemData"); return V;
    }
  }

  TOperand Binary(TExpressionNode* Node) {
    IB_ASSERT(Node->LeftOperand && Node->RightOperand, "MemData");
    const TExpressionType type = Node->NodeType;
    const bool like = type == ntLike || type == ntNotLike;
    bool invert = false;
    TOperand l = Operand(Node->LeftOperand, like, &invert);
    TOperand r = Operand(Node->RightOperand, false);
    // A date field against text reads the text as a date-time.
    DateFromText(Node->LeftOperand, l, r);
    DateFromText(Node->RightOperand, r, l);
    TOperand result;
    result.Assigned = true;
    const bool anyNull = l.Value.IsNull() || r.Value.IsNull();
    switch (type) {
      case ntMore:
      case ntLess:
      case ntMoreEqual:
      case ntLessEqual: {
        if (anyNull) {
          result.Value = Variant(false);
          return result;
        }
        const TVariantRelationship rel = VarCompareValue(l.Value, r.Value);
        bool answer = false;
        if (type == ntMore) answer = rel == TVariantRelationship::vrGreaterThan;
        if (type == ntLess) answer = rel == TVariantRelationship::vrLessThan;
        if (type == ntMoreEqual)
          answer = rel == TVariantRelationship::vrGreaterThan || rel == TVariantRelationship::vrEqual;
        if (type == ntLessEqual)
          answer = rel == TVariantRelationship::vrLessThan || rel == TVariantRelationship::vrEqual;
        result.Value = Variant(answer);
        return result;
      }
      case ntPlus: result.Value = l.Value + r.Value; break;
      case ntMinus: result.Value = l.Value - r.Value; break;
      case ntMul: result.Value = l.Value * r.Value; break;
      case ntDiv: result.Value = l.Value / r.Value; break;
      default: {
        const bool boolField = Node->LeftOperand->NodeType == ntField &&
                               Node->LeftOperand->FieldDesc->DataType() == dtBoolean;
        bool found = false;
        if (type == ntIn || type == ntNotIn) {
          const TVarArray* list = r.Value.Array();
          IB_ASSERT(list, "MemData");
          for (size_t i = 0; i < list->ElementCount() && !found; ++i)
            found = Matches(l.Value, list->Get(i), type, invert, boolField);
        } else {
          found = Matches(l.Value, r.Value, type, invert, boolField);
        }
        if (type == ntNoEqual || type == ntNotLike || type == ntNotIn) found = !found;
        result.Value = Variant(found);
        return result;
      }
    }
    // Arithmetic: a null from a calculated operand stays null.
    result.NullFromCalc = result.Value.IsNull() && (l.NullFromCalc || r.NullFromCalc);
    return result;
  }

  void DateFromText(TExpressionNode* Node, const TOperand& Field, TOperand& Other) {
    if (Node->NodeType != ntField || !IsDateField(Node->FieldDesc) || Field.Value.IsNull() ||
        !Other.Value.IsStr())
      return;
    TDateTime value;
    if (TryStrToDateTime(Other.Value.AsString(), value))
      Other.Value = Variant::FromDateTime(value);
    else
      Other.Value = VarAsType(Other.Value, varDate);
  }

  static bool Matches(const Variant& L, const Variant& E, TExpressionType Type, bool Invert,
                      bool BoolField) {
    // Null equals only null, whatever the kinds: an empty text is not null.
    if (L.IsNull() || E.IsNull()) return L.IsNull() && E.IsNull();
    const bool lDate = L.VarType() == varDate, eDate = E.VarType() == varDate;
    if ((L.IsStr() && !eDate) || (E.IsStr() && Type != ntEqual)) {
      const bool match = LikeMatch(L.AsString(), E.AsString());
      return Invert ? !match : match;
    }
    if (BoolField) return L.AsBoolean() == E.AsBoolean();
    if (lDate && eDate) return MilliSeconds(L) == MilliSeconds(E);
    return VarCompareValue(L, E) == TVariantRelationship::vrEqual;
  }

  TData& data_;
  bool& usesCalcFields_;
};

}  // namespace

// ---- evaluation ----

void TData::EvaluateCondition(Variant& Result, TExpressionNode* Node, bool& UsesCalcFields) {
  Result = Variant(false);
  IB_ASSERT(Node, "MemData");
  TEvaluator evaluator(*this, UsesCalcFields);
  Result = evaluator.Evaluate(Node);
}

void TData::EvaluateConstraint(Variant& Result, TExpressionNode* Node) {
  bool usesCalcFields = false;
  EvaluateCondition(Result, Node, usesCalcFields);
}

void TData::CheckFieldConstraint(TFieldDesc*, void* RecBuf, TFieldConstraint* Constraint) {
  void* saved = FilterRecBuf;
  TScopeExit restore([&] { FilterRecBuf = saved; });
  FilterRecBuf = RecBuf;
  if (!Constraint || !Constraint->Root) return;
  Variant result;
  EvaluateConstraint(result, Constraint->Root);
  if (!Truth(result)) Constraint->RaiseError();
}

void TData::CheckNewFieldValue(TFieldDesc* Field, const void* Value, uint16_t Len, bool Flag,
                               bool NoRound) {
  auto* constraint = Field->Constraint;
  if (!constraint->Root || !constraint->RefersOnlyTo(Field)) return;
  // Only Field is read, so a scratch record holding the new value is enough;
  // it owns the heap string or variant written into it, never a blob.
  std::vector<uint8_t> scratch(size_t(RecordSize + CalcRecordSize) + 1, 0);
  void* rec = scratch.data();
  const bool owns = Field->IsComplex() && !Field->IsBlob() && Field->FieldDescKind != fdkCalculated;
  if (owns) CreateComplexField(rec, Field);
  TScopeExit release([&] {
    if (owns) FreeComplexField(rec, Field);
  });
  if (Value) {
    void* destLen = Field->HasValueLen() ? PtrOffset(rec, Field->Offset) : nullptr;
    PutFieldData(Field, PtrOffset(rec, Field->DataOffset), destLen, Value, Len, Flag, NoRound);
  }
  SetNull(Field, rec, !Value);
  CheckFieldConstraint(Field, rec, constraint);
}
