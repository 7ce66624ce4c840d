// Filter expressions: the text of a filter against a compact print of the
// tree it parses to, or against the error it raises.
#include <gtest/gtest.h>

#include <string>

#include "recorddata/FilterExpression.h"
#include "recorddata/MemData.h"
#include "runtime/Numbers.h"
#include "tests/recorddata/StoreFixture.h"

namespace {

// Dates print as now whatever their value, so a tree holding GETDATE prints the same at any time.
// Doubles get a d suffix so 1.5d and -3.5d stay apart from integers.
std::string ValueText(const Variant& v) {
  switch (v.VarType()) {
    case varNull: return "null";
    case varBoolean: return v.AsBoolean() ? "true" : "false";
    case varDate: return "now";
    case varInteger:
    case varInt64: return IntToStr(v.AsInt64());
    case varDouble: return FloatToStr(v.AsDouble()) + "d";
    case varString: return "'" + v.AsString() + "'";
    default: break;
  }
  if (v.IsArray()) {
    std::string out = "[";
    for (int32_t i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i)
      out += (i ? "," : "") + ValueText(VarArrayGet(v, {i}));
    return out + "]";
  }
  return "?";
}

// Node types not listed print as ?, which no expected string contains.
const char* KindName(TExpressionType t) {
  switch (t) {
    case ntEqual: return "eq";
    case ntMore: return "gt";
    case ntLess: return "lt";
    case ntMoreEqual: return "ge";
    case ntLessEqual: return "le";
    case ntNoEqual: return "ne";
    case ntAnd: return "and";
    case ntOr: return "or";
    case ntNot: return "not";
    case ntLike: return "like";
    case ntNotLike: return "notlike";
    case ntIn: return "in";
    case ntNotIn: return "notin";
    case ntPlus: return "add";
    case ntMinus: return "sub";
    case ntMul: return "mul";
    case ntDiv: return "div";
    case ntUpper: return "upper";
    case ntLower: return "lower";
    case ntYear: return "year";
    case ntTrim: return "trim";
    case ntSubstring: return "substring";
    default: return "?";
  }
}

// Prints a tree in prefix form: an operator as kind(left,right), not with its one operand, and a
// missing operand as nil.
std::string Print(const TExpressionNode* n) {
  if (!n) return "nil";
  std::string base;
  switch (n->NodeType) {
    case ntField: base = n->FieldDesc->Name; break;
    // A value node wrapping another expression prints that expression, which is how
    // UPPER(LOWER(Name)) prints inside out.
    case ntValue: base = n->ValueNode ? Print(n->ValueNode) : ValueText(n->Value); break;
    case ntNot: return std::string("not(") + Print(n->LeftOperand) + ")";
    default:
      return std::string(KindName(n->NodeType)) + "(" + Print(n->LeftOperand) + "," +
             Print(n->RightOperand) + ")";
  }
  if (!n->LeftOperand) return base;
  // A function applied to the operand, its further arguments chained on the right.
  std::string out = std::string(KindName(n->LeftOperand->NodeType)) + "(" + base;
  // For SUBSTRING(Name, 2, 3) the chain is 2 then 3, giving substring(Name,2,3). A chained
  // argument prints only as a field name or a plain value, never as a tree.
  for (const TExpressionNode* a = n->RightOperand; a; a = a->RightOperand) {
    out += ",";
    out += a->NodeType == ntField ? a->FieldDesc->Name : ValueText(a->Value);
  }
  return out + ")";
}

// The cases rely on these names: a lower-case price still finds Price, Unit Price needs brackets
// for its space, and Date is compared with GETDATE. The caller frees the store.
TestStore* FilterStore() {
  auto* s = new TestStore({{"Price", dtFloat},
                           {"Name", dtString, 20},
                           {"Qty", dtInt32},
                           {"Code", dtString, 10},
                           {"Note", dtString, 10},
                           {"Unit Price", dtFloat},
                           {"Date", dtDateTime}});
  s->Open();
  return s;
}

}  // namespace

// BETWEEN and NOT BETWEEN rewrite to a pair of comparisons, IS NULL to eq with null, and a leading
// minus to multiplication by -1. An unknown field gives its own message; every other failing case
// here gives the one illegal text.
TEST(FilterExpression, ParsesToTreeOrError) {
  struct Case {
    const char* Text;
    const char* Expected;  // the printed tree, "" for none, or the error text
  };
  const char* illegal = "Illegal filter expression";
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"Price >= 10 AND Name LIKE 'A%'", "and(ge(Price,10),like(Name,'A%'))"},
      {"price > 1.5", "gt(Price,1.5d)"},
      {"Qty BETWEEN 1 AND 5", "and(ge(Qty,1),le(Qty,5))"},
      {"Qty NOT BETWEEN 1 AND 5", "or(lt(Qty,1),gt(Qty,5))"},
      {"Qty BETWEEN 1 AND Price", illegal},
      {"Code IN (1, 'two', -3.5)", "in(Code,[1,'two',-3.5d])"},
      {"Code NOT IN (1 2)", "notin(Code,[1,2])"},
      {"Code IN ()", illegal},
      {"Note IS NULL", "eq(Note,null)"},
      {"Note IS NOT NULL", "ne(Note,null)"},
      {"Note IS 5", illegal},
      {"Name NOT LIKE 'x'", "notlike(Name,'x')"},
      {"Name = 'It''s'", "eq(Name,'It's')"},
      {"Name = \"a'b\"", "eq(Name,'a')"},
      {"-Qty > 2", "gt(mul(-1,Qty),2)"},
      {"- 'a'", illegal},
      {"Qty + 1 * 2 > 3", "gt(add(Qty,mul(1,2)),3)"},
      {"NOT Qty = 1 OR (Price < 2)", "or(not(eq(Qty,1)),lt(Price,2))"},
      {"Qty = TRUE", "eq(Qty,true)"},
      {"UPPER(Name) = 'X'", "eq(upper(Name),'X')"},
      {"UPPER(LOWER(Name)) = 'x'", "eq(upper(lower(Name)),'x')"},
      {"SUBSTRING(Name, 2, 3)", "substring(Name,2,3)"},
      {"SUBSTRING(Name)", illegal},
      {"YEAR(5)", illegal},
      {"[Unit Price] > 3", "gt(Unit Price,3)"},
      {"[Nope] > 3", "Field Nope not found"},
      {"Nope > 3", "Field Nope not found"},
      {"Qty = Qty = Qty", illegal},
      {"Qty Qty", illegal},
      {"Qty = (1", illegal},
      {"DATE = GETDATE", "eq(Date,now)"},
  };
  std::unique_ptr<TestStore> store(FilterStore());
  TFilter filter(store.get(), "Qty = 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    filter.Text = "Qty = 1";
    filter.Parse();  // a tree from before must not survive a failure
    filter.Text = c.Text;
    std::string got;
    try {
      filter.Parse();
      // Empty or blank text parses without error to no tree, printed as the empty string.
      got = filter.Root ? Print(filter.Root) : "";
    } catch (const Exception& e) {
      got = e.Message;
      EXPECT_EQ(filter.Root, nullptr);
    }
    EXPECT_EQ(got, c.Expected);
  }
}

TEST(FilterExpression, BetweenSharesItsOperandAndCalculatedFieldsAreMarked) {
  std::unique_ptr<TestStore> store(FilterStore());
  TFilter filter(store.get(), "Qty BETWEEN 1 AND 5");
  filter.Parse();
  ASSERT_NE(filter.Root, nullptr);
  // Both comparisons of BETWEEN point at one field node, not two copies.
  EXPECT_EQ(filter.Root->LeftOperand->LeftOperand, filter.Root->RightOperand->LeftOperand);
  EXPECT_FALSE(filter.Root->UsesCalcFields);
  // UsesCalcFields is worked out at each Parse, so changing Qty to calculated shows only after
  // parsing again.
  store->FindField("Qty")->FieldDescKind = fdkCalculated;
  filter.Parse();
  EXPECT_TRUE(filter.Root->UsesCalcFields);
  filter.Clear();
  EXPECT_EQ(filter.Root, nullptr);
}
