// Filter evaluation over the records of a small store with a calculated
// field: comparisons, LIKE, IN, functions, arithmetic with nulls, division
// by zero, date equality, and field constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "recorddata/FilterExpression.h"
#include "recorddata/MemData.h"
#include "tests/recorddata/StoreFixture.h"
#include "runtime/ScopeExit.h"
#include "tests/support/MessageOf.h"

namespace {

using Names = std::vector<std::string>;

// Name, Qty, Price, Flag, and the calculated Total = Qty * Price (null when
// either is null), filled by the store's calculated-field callback.
class FilterStore : public TestStore {
public:
  FilterStore()
      : TestStore({{"Name", dtString, 20}, {"Qty", dtInt32}, {"Price", dtFloat},
                   {"Flag", dtBoolean}, {"Total", dtFloat}}) {
    // The callback copies the stored record into Buffer first, then reads Qty and Price from that
    // copy and writes their product into Total. For abc that is 2 * 1.5 = 3.0. A null Qty or Price
    // leaves Total null, which is why abd and xyz fail Total > 2.
    OnGetCachedBuffer = [this](void* Buffer, void* Source) {
      std::memcpy(Buffer, Source, size_t(RecordSize));
      Variant qty, price;
      GetFieldValueAsVariant(Field(1), Buffer, qty);
      GetFieldValueAsVariant(Field(2), Buffer, price);
      PutFieldAsVariant(Field(4), Buffer, qty * price);
    };
  }
  // Total is switched to calculated only after the base descriptors are built. Add never writes
  // it, so its value comes only from the callback above.
  void InternalInitFieldDescs() override {
    TestStore::InternalInitFieldDescs();
    Field(4)->FieldDescKind = fdkCalculated;
  }

  void Add(const Variant& name, const Variant& qty, const Variant& price, bool flag) {
    RecBuf buf(*this);
    PutFieldAsVariant(Field(0), buf, name);
    PutFieldAsVariant(Field(1), buf, qty);
    PutFieldAsVariant(Field(2), buf, price);
    PutFieldAsVariant(Field(3), buf, Variant(flag));
    AppendRecord(buf);
  }

  // The names of the records the filter lets through, in order.
  Names Visible() {
    Names names;
    RecBuf buf(*this, false);
    SetToBegin();
    // GetNextRecord runs before every Eof test, so only a fetched record is read, and a filter
    // that rejects everything leaves names empty.
    for (GetNextRecord(buf); !Eof(); GetNextRecord(buf)) {
      Variant name;
      GetFieldValueAsVariant(Field(0), buf, name);
      names.push_back(name.AsString());
    }
    return names;
  }
};

struct FilterFixture : ::testing::Test {
  void SetUp() override {
    s.Open();
    // abd has a null Qty and xyz a null Price, so both have a null Total. café holds a non-ASCII
    // character, and the empty name is the only one TRIM(Name) = '' keeps.
    s.Add(Variant("abc"), Variant(int32_t{2}), Variant(1.5), true);
    s.Add(Variant("abd"), Variant::Null(), Variant(2.0), false);
    s.Add(Variant("café"), Variant(int32_t{3}), Variant(10.0), true);
    s.Add(Variant("xyz"), Variant(int32_t{5}), Variant::Null(), false);
    s.Add(Variant(""), Variant(int32_t{1}), Variant(1.0), false);
  }
  Names Filtered(const std::string& text) {
    // Setting the text parses it; FilterUpdated comes before Visible so the walk and RecordCount
    // are taken under the new filter.
    s.SetFilterText(text);
    s.FilterUpdated();
    return s.Visible();
  }
  FilterStore s;
};

// Trees built by hand, for values no filter text can spell.
struct Tree {
  TExpressionNode* Value(const Variant& v) {
    TExpressionNode* n = New(ntValue);
    n->Value = v;
    return n;
  }
  TExpressionNode* Op(TExpressionType type, TExpressionNode* l, TExpressionNode* r) {
    TExpressionNode* n = New(type);
    n->LeftOperand = l;
    n->RightOperand = r;
    return n;
  }
  TExpressionNode* New(TExpressionType type) {
    // The vector owns each node through a unique_ptr, so the raw pointers handed out stay valid
    // when the vector grows, and all nodes are freed with the Tree.
    nodes.push_back(std::make_unique<TExpressionNode>());
    nodes.back()->NodeType = type;
    return nodes.back().get();
  }
  std::vector<std::unique_ptr<TExpressionNode>> nodes;
};

Variant Evaluate(TData& data, TExpressionNode* node) {
  // EvaluateCondition writes into result; the flag goes in as false and is not read afterwards.
  Variant result;
  bool calc = false;
  data.EvaluateCondition(result, node, calc);
  return result;
}

}  // namespace

// A right-hand string with % or _ matches as a pattern, so Name = 'ab%' keeps abc and abd, and IN
// ('x%', 'abc') finds xyz. A non-null numeric result counts as true, so Total * 2 drops only the
// null totals. Qty / 0 gives an infinity that passes > 1000 for every record with a Qty.
TEST_F(FilterFixture, FiltersKeepTheRecordsTheyDescribe) {
  // SUBSTRING and LIKE count the é of café as one character: 'afé' is its second to fourth
  // characters, and 'caf_' matches it while 'ca_' does not.
  const struct {
    const char* text;
    Names kept;
  } cases[] = {
      {"Name = 'ab%'", {"abc", "abd"}},
      {"Name <> 'ab%'", {"café", "xyz", ""}},
      {"Qty > 1", {"abc", "café", "xyz"}},
      {"NULL > 1", {}},
      {"Total > 2", {"abc", "café"}},
      {"Total * 2", {"abc", "café", ""}},
      {"SUBSTRING(Name, 2, 3) = 'bc'", {"abc"}},
      {"SUBSTRING(Name, 2, 3) = 'afé'", {"café"}},
      {"SUBSTRING(Name, 3) = 'fé'", {"café"}},
      {"SUBSTRING(Name, 9, 2) = ''", {"abc", "abd", "café", "xyz", ""}},
      {"Name LIKE 'caf_'", {"café"}},
      {"Name LIKE 'ca_'", {}},
      {"Name NOT LIKE '%b%'", {"café", "xyz", ""}},
      {"Qty IN (2, 5)", {"abc", "xyz"}},
      {"Name IN ('x%', 'abc')", {"abc", "xyz"}},
      {"Qty NOT IN (2, 5)", {"abd", "café", ""}},
      {"UPPER(Name) = 'ABD'", {"abd"}},
      {"UPPER(LOWER(Name)) = 'AB_'", {"abc", "abd"}},
      {"TRIM(Name) = ''", {""}},
      {"Flag = TRUE", {"abc", "café"}},
      {"Qty BETWEEN 2 AND 3", {"abc", "café"}},
      {"Name IS NULL", {}},
      {"Qty IS NULL", {"abd"}},
      {"Qty / 0 > 1000", {"abc", "café", "xyz", ""}},
      {"Name + '!' = 'abc!'", {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filtered(c.text), c.kept) << c.text;
    // RecordCount must follow the filter too, so it is checked against the number of names kept.
    EXPECT_EQ(s.RecordCount, int32_t(c.kept.size())) << c.text;
  }
}

TEST_F(FilterFixture, AFilterCountsOnlyOnceParsedAndIsClearedByClose) {
  EXPECT_FALSE(s.IsFiltered());
  // Text of only blanks parses to no tree, so the store stays unfiltered.
  s.SetFilterText("   ");
  EXPECT_FALSE(s.IsFiltered());
  s.SetFilterText("Qty > 1");
  EXPECT_TRUE(s.IsFiltered());
  EXPECT_EQ(s.GetFilterText(), "Qty > 1");
  // Closing drops the parsed tree but keeps the text, and the next Open parses it again.
  s.Close();
  EXPECT_FALSE(s.IsFiltered());
  s.Open();  // parsed again
  EXPECT_TRUE(s.IsFiltered());
  // A text that fails to parse raises the error and leaves no filter at all, not the earlier Qty >
  // 1.
  EXPECT_EQ(MessageOf<Exception>([&] { s.SetFilterText("Qty >"); }), "Illegal filter expression");
  EXPECT_FALSE(s.IsFiltered());
}

TEST_F(FilterFixture, DivisionByZeroAndDatesCompareAsSignedMilliseconds) {
  Tree t;
  // Division by zero gives floating-point results instead of raising: the sign of the dividend
  // picks the infinity, and 0 / 0 gives NaN.
  const double pos = Evaluate(s, t.Op(ntDiv, t.Value(int32_t{1}), t.Value(int32_t{0}))).AsDouble();
  const double neg = Evaluate(s, t.Op(ntDiv, t.Value(int32_t{-1}), t.Value(int32_t{0}))).AsDouble();
  const double nan = Evaluate(s, t.Op(ntDiv, t.Value(int32_t{0}), t.Value(int32_t{0}))).AsDouble();
  EXPECT_TRUE(std::isinf(pos) && pos > 0);
  EXPECT_TRUE(std::isinf(neg) && neg < 0);
  EXPECT_TRUE(std::isnan(nan));

  // One millisecond as a fraction of a day. Dates compare equal when they fall in the same rounded
  // millisecond, so 1000.1 and 1000.4 ms agree, while 1000.4 and 1000.6 ms round to 1000 and 1001.
  const double ms = 1.0 / MSecsPerDay;
  const struct {
    const char* name;
    double a, b;
    bool equal;
  } dates[] = {
      {"1899-12-29 against 1899-12-31", -1.0, 1.0, false},
      {"10.1 and 10.4 ms past a second", 43831.5 + 1000.1 * ms, 43831.5 + 1000.4 * ms, true},
      {"10.4 and 10.6 ms past a second", 43831.5 + 1000.4 * ms, 43831.5 + 1000.6 * ms, false},
      {"before 1899-12-30, half a ms apart", -1.25 - 0.2 * ms, -1.25 + 0.2 * ms, true},
  };
  // The first row differs only in sign, -1.0 against 1.0, and must not match. The last lies before
  // day zero, where the millisecond count is negative and -0.2 ms and +0.2 ms must still round
  // together.
  for (const auto& d : dates) {
    EXPECT_EQ(Evaluate(s, t.Op(ntEqual, t.Value(Variant::FromDateTime(d.a)),
                               t.Value(Variant::FromDateTime(d.b))))
                  .AsBoolean(),
              d.equal)
        << d.name;
  }
}

TEST_F(FilterFixture, ManyWildcardsOverALongTextEndAtOnce) {
  Tree t;
  std::string pattern;
  // Forty % wildcards over 20000 a's with no b to find. The pattern must fail without trying every
  // way to share the text among the wildcards, and the same wildcards ending in % must match.
  for (int i = 0; i < 40; ++i) pattern += "%a";
  const std::string text(20000, 'a');
  EXPECT_FALSE(
      Evaluate(s, t.Op(ntLike, t.Value(Variant(text)), t.Value(Variant(pattern + "%b"))))
          .AsBoolean());
  EXPECT_TRUE(
      Evaluate(s, t.Op(ntLike, t.Value(Variant(text)), t.Value(Variant(pattern + "%")))).AsBoolean());
  // Escapes make wildcards literal.
  EXPECT_TRUE(
      Evaluate(s, t.Op(ntLike, t.Value(Variant("5%_x")), t.Value(Variant("5\\%\\_%")))).AsBoolean());
  // Here the escaped % must be a literal percent sign, so the 0 in 50_x fails the second
  // character.
  EXPECT_FALSE(
      Evaluate(s, t.Op(ntLike, t.Value(Variant("50_x")), t.Value(Variant("5\\%%")))).AsBoolean());
}

TEST_F(FilterFixture, ARefusingConstraintStoresNothing) {
  TFieldConstraint constraint(&s, "Qty > 0", "Qty must be positive");
  constraint.Parse();
  TFieldDesc* qty = s.Field(1);
  qty->Constraint = &constraint;
  // The constraint is a local, so the descriptor is detached when the test leaves, on a failed
  // expectation too.
  TScopeExit detach([&] { qty->Constraint = nullptr; });
  RecBuf buf(s);
  const int32_t good = 4, bad = -1;
  // A refused PutField, whether of -1 or of a null given as nullptr with length 0, raises the
  // constraint's message and leaves the 4 written first in the buffer.
  s.PutField(qty, buf, &good, 4);
  EXPECT_EQ(MessageOf<Exception>([&] { s.PutField(qty, buf, &bad, 4); }), "Qty must be positive");
  EXPECT_EQ(MessageOf<Exception>([&] { s.PutField(qty, buf, nullptr, 0); }),
            "Qty must be positive");
  Variant stored;
  s.GetFieldValueAsVariant(qty, buf, stored);
  EXPECT_EQ(stored.AsInteger(), 4);

  // A constraint that reads another field is not this field's to test.
  TFieldConstraint other(&s, "Qty > 0 AND Price > 0", "never");
  other.Parse();
  qty->Constraint = &other;
  // -1 would fail Qty > 0 on its own, yet the write goes through.
  EXPECT_NO_THROW(s.PutField(qty, buf, &bad, 4));
}
