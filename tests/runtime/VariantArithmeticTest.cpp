// Variant arithmetic: promotion across kinds, text joining, null, division
// by zero and overflow raised instead of wrapped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "runtime/Bcd.h"
#include "runtime/Variant.h"
#include "tests/support/MessageOf.h"

namespace {

using TBinary = std::function<Variant(const Variant&, const Variant&)>;

// Each operator is wrapped in the same std::function type, so one table can hold all four.
const TBinary Add = [](const Variant& a, const Variant& b) { return a + b; };
const TBinary Sub = [](const Variant& a, const Variant& b) { return a - b; };
const TBinary Mul = [](const Variant& a, const Variant& b) { return a * b; };
const TBinary Div = [](const Variant& a, const Variant& b) { return a / b; };

}  // namespace

// 70000 × 70000 = 4,900,000,000 is above the int32 maximum of 2,147,483,647, so the result widens
// to varInt64. Currency{15000} reads as 1.5, as 1.5 + 2 = 3.5 shows, and 1.5 × 1.5 = 2.25 stays
// currency. Date minus date gives a plain double. true reads as -1, so -1 + 3 = 2. Empty reads as
// 0. Integer division always gives a double, even when exact.
TEST(VariantArithmetic, ResultsTakeThePromotedKind) {
  struct Case {
    const char* name;
    TBinary op;
    Variant a, b;
    TVarType kind;
    double value;
  } cases[] = {
      {"int + int", Add, Variant(int32_t{2}), Variant(int32_t{3}), varInteger, 5},
      {"small * byte", Mul, Variant(int16_t{-4}), Variant(uint8_t{3}), varInteger, -12},
      {"int64 - int", Sub, Variant(int64_t{10}), Variant(int32_t{4}), varInt64, 6},
      {"int past 32 bits widens", Mul, Variant(int32_t{70000}), Variant(int32_t{70000}), varInt64,
       4900000000.0},
      {"int + double", Add, Variant(int32_t{1}), Variant(0.5), varDouble, 1.5},
      {"currency + int", Add, Variant(Currency{15000}), Variant(int32_t{2}), varCurrency, 3.5},
      {"currency * currency", Mul, Variant(Currency{15000}), Variant(Currency{15000}), varCurrency,
       2.25},
      {"date + int", Add, Variant::FromDateTime(10.25), Variant(int32_t{2}), varDate, 12.25},
      {"date - int", Sub, Variant::FromDateTime(10.25), Variant(int32_t{2}), varDate, 8.25},
      {"date - date", Sub, Variant::FromDateTime(10.25), Variant::FromDateTime(4.0), varDouble, 6.25},
      {"text * int", Mul, Variant("2.5"), Variant(int32_t{2}), varDouble, 5},
      {"text - text", Sub, Variant("7"), Variant("2"), varDouble, 5},
      {"bcd + int", Add, Variant(StrToBcd("1.25")), Variant(int32_t{1}), varFMTBcd, 2.25},
      {"Boolean + int", Add, Variant(true), Variant(int32_t{3}), varInteger, 2},
      {"empty + int", Add, Variant(), Variant(int32_t{3}), varInteger, 3},
      {"int / int", Div, Variant(int32_t{7}), Variant(int32_t{2}), varDouble, 3.5},
      {"int / int exact", Div, Variant(int32_t{6}), Variant(int32_t{2}), varDouble, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Variant r = c.op(c.a, c.b);
    EXPECT_EQ(r.VarType(), c.kind);
    EXPECT_DOUBLE_EQ(r.AsDouble(), c.value);
  }
}

// Narrow plus wide text joins into varUString, and an empty operand leaves the other text
// unchanged.
TEST(VariantArithmetic, PlusJoinsTexts) {
  const Variant narrow = Variant("ab") + Variant("cé");
  EXPECT_EQ(narrow.VarType(), varString);
  EXPECT_EQ(narrow.AsString(), "abcé");
  const Variant wide = Variant("ab") + Variant(u"cd");
  EXPECT_EQ(wide.VarType(), varUString);
  EXPECT_EQ(wide.AsWideString(), u"abcd");
  EXPECT_EQ((Variant() + Variant("x")).AsString(), "x");
  // Text beside a number is read as one.
  EXPECT_DOUBLE_EQ((Variant("1") + Variant(int32_t{2})).AsDouble(), 3);
}

// Null wins before any text is read: "a" would raise EConvertError if read as a number (see the
// last test), yet here each of the four operators gives Null.
TEST(VariantArithmetic, NullGivesNull) {
  for (const TBinary& op : {Add, Sub, Mul, Div}) {
    EXPECT_TRUE(op(Variant::Null(), Variant(int32_t{1})).IsNull());
    EXPECT_TRUE(op(Variant("a"), Variant::Null()).IsNull());
  }
}

// Division by zero raises nothing. 1/0 gives +infinity, -1/0.0 gives -infinity, and 0/0 gives NaN.
TEST(VariantArithmetic, DivisionByZeroGivesInfinityOrNaN) {
  const double pos = (Variant(int32_t{1}) / Variant(int32_t{0})).AsDouble();
  const double neg = (Variant(int32_t{-1}) / Variant(0.0)).AsDouble();
  const double nan = (Variant(int32_t{0}) / Variant(int32_t{0})).AsDouble();
  EXPECT_TRUE(std::isinf(pos) && pos > 0);
  EXPECT_TRUE(std::isinf(neg) && neg < 0);
  EXPECT_TRUE(std::isnan(nan));
}

// int64 has no wider integer kind to move to, so these raise instead of promoting. min × -1
// overflows because |min| is max + 1. (max / 2) × 3 is past max for currency.
TEST(VariantArithmetic, OverflowRaisesInsteadOfWrapping) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    TBinary op;
    Variant a, b;
  } cases[] = {
      {"max + 1", Add, Variant(max), Variant(int32_t{1})},
      {"min - 1", Sub, Variant(min), Variant(int32_t{1})},
      {"max * 2", Mul, Variant(max), Variant(int32_t{2})},
      {"min * -1", Mul, Variant(min), Variant(int32_t{-1})},
      {"currency + currency", Add, Variant(Currency{max}), Variant(Currency{1})},
      {"currency * int", Mul, Variant(Currency{max / 2}), Variant(int32_t{3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.op(c.a, c.b), EVariantOverflowError);
  }
}

// Object references and arrays have no arithmetic and raise the cast error, while text that cannot
// be read raises EConvertError.
TEST(VariantArithmetic, KindsWithoutArithmeticRaiseTheCastError) {
  TObject object;
  EXPECT_THROW(Variant::ObjectRef(&object) + Variant(int32_t{1}), EVariantTypeCastError);
  EXPECT_THROW(Variant(int32_t{1}) / VarArrayCreate({0, 1}, varInteger), EVariantTypeCastError);
  // Unreadable text raises the reader's error.
  EXPECT_THROW(Variant("abc") * Variant(int32_t{2}), EConvertError);
}
