// Structured types: attribute paths, child fields of object and array types,
// and child values read and written through the root field's object.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "foundation/CLRClasses.h"
#include "recorddata/MemData.h"
#include "recorddata/ObjectTypes.h"
#include "tests/recorddata/StoreFixture.h"
#include "tests/support/CommaLocale.h"

namespace {

TAttribute* AddAttribute(TObjectType* type, const std::string& name, uint16_t dataType,
                         TObjectType* attributeType = nullptr) {
  auto* a = new TAttribute;
  a->Name = name;
  a->DataType = dataType;
  a->Size = 4;
  a->Owner = type;
  a->AttributeNo = uint16_t(type->GetAttributeCount() + 1);
  a->SetObjectType(attributeType);
  type->Attributes->Add(a);
  return a;
}

// An order type: ADDR (object with CITY, ZIP), LINES (array of objects with
// QTY), NUM (integer).
struct OrderTypes {
  OrderTypes() {
    addr->DataType = dtObject;
    AddAttribute(addr, "CITY", dtString);
    AddAttribute(addr, "ZIP", dtInt32);
    line->DataType = dtObject;
    AddAttribute(line, "QTY", dtInt32);
    lines->DataType = dtArray;
    lines->Size = 3;
    AddAttribute(lines, "ELEMENT", dtObject, line);
    order->DataType = dtObject;
    AddAttribute(order, "ADDR", dtObject, addr);
    AddAttribute(order, "LINES", dtArray, lines);
    AddAttribute(order, "NUM", dtInt32);
  }
  ~OrderTypes() {
    for (TObjectType* t : {order, lines, line, addr}) t->Free();
  }
  TObjectType* addr = new TObjectType;
  TObjectType* line = new TObjectType;
  TObjectType* lines = new TObjectType;
  TObjectType* order = new TObjectType;
};

// A structured value keeping 32-bit attributes by path.
class IntObject : public TDBObject {
public:
  bool GetIsNull() override { return values.empty(); }
  void GetAttributeValue(const std::string& name, void*& value, uint16_t& len, bool& isNull,
                         bool& isRef) override {
    value = &values[name];
    len = 4;
    isNull = false;
    isRef = true;
  }
  void SetAttributeValue(const std::string& name, const void* value, uint16_t) override {
    if (!value) {
      ++clears;
      values.erase(name);
      return;
    }
    std::memcpy(&values[name], value, 4);
  }
  bool IsNull(const std::string& name) override { return !values.count(name); }

  std::map<std::string, int32_t> values;
  int clears = 0;

protected:
  ~IntObject() override = default;
};

}  // namespace

TEST(ObjectTypes, PathsResolveIntoChains) {
  OrderTypes t;
  struct Case {
    const char* path;
    const char* last;  // nullptr: does not resolve
    int32_t index;
  };
  const Case cases[] = {
      {"ADDR.CITY", "CITY", -1},   {"addr.city", "CITY", -1},  {"LINES[2].QTY", "QTY", -1},
      {"LINES[2]", "ELEMENT", 2},  {" NUM", "NUM", -1},        {"NUM.X", nullptr, 0},
      {"LINES[x]", nullptr, 0},    {"LINES[2", nullptr, 0},    {"NOPE", nullptr, 0},
      {"ADDR.NOPE", nullptr, 0},
  };
  for (const Case& c : cases) {
    TAttributeChain* chain = t.order->FindAttributeChain(c.path);
    if (!c.last) {
      EXPECT_EQ(chain, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(chain, nullptr) << c.path;
    EXPECT_EQ(chain->Attribute->Name, c.last) << c.path;
    EXPECT_EQ(chain->Index, c.index) << c.path;
    delete chain;
  }
  EXPECT_EQ(t.lines->FindAttribute("[0]"), t.lines->GetAttribute(0));
  EXPECT_EQ(t.order->FindAttribute("LINES[2]"), t.lines->GetAttribute(0));
  EXPECT_EQ(t.order->FindAttribute("ZIP"), nullptr);
}

TEST(ObjectTypes, PathStepsAreNamesWhateverTheLocale) {
  OrderTypes t;
  // The dotless i is no I, whatever the process locale's case mapping says.
  TCommaLocale comma;
  ASSERT_TRUE(comma.Set()) << TCommaLocale::Missing;
  EXPECT_EQ(t.order->FindAttribute("addr.c\u0131ty"), nullptr);
  EXPECT_EQ(t.order->FindAttribute("addr.city"), t.order->FindAttribute("ADDR.CITY"));
  EXPECT_NE(t.order->FindAttribute("addr.city"), nullptr);
}

TEST(ObjectTypes, DestroyingTheMiddleLinkDestroysTheChain) {
  OrderTypes t;
  TAttributeChain* last = t.order->FindAttributeChain("LINES[1].QTY");
  ASSERT_NE(last, nullptr);
  ASSERT_NE(last->Prev, nullptr);
  delete last->Prev;  // the sanitizer build reports any link left behind
}

TEST(ObjectTypes, TypeReferencesAreCounted) {
  auto* type = new TObjectType;
  {
    TFieldDesc f(TData::StaticClassType());
    f.SetObjectType(type);
    f.SetObjectType(type);
    EXPECT_EQ(type->RefCount(), 2);
  }
  EXPECT_EQ(type->RefCount(), 1);
  type->Free();
}

TEST(ObjectTypes, AnArrayOf250ExpandsInto100ElementFields) {
  auto* element = new TObjectType;
  element->DataType = dtArray;
  element->Size = 250;
  AddAttribute(element, "ELEMENT", dtInt32);
  TestStore s({{"ARR", dtArray, 0, false, element}});
  s.Open();
  ASSERT_EQ(s.Fields->Count(), 101);
  EXPECT_EQ(s.Field(1)->Name, "[0]");
  EXPECT_EQ(s.Field(100)->Name, "[99]");
  EXPECT_EQ(s.Field(100)->ActualName, "ARR[99]");
  EXPECT_EQ(s.Field(100)->ParentField(), s.Field(0));
  EXPECT_EQ(s.Field(100)->FieldNo, 101);
  EXPECT_EQ(s.FindField("arr[5]"), s.Field(6));
  element->Free();
}

TEST(ObjectTypes, NestedAttributesFollowTheirParent) {
  OrderTypes t;
  TestStore s({{"ORD", dtObject, 0, false, t.order}, {"AFTER", dtInt32}});
  s.Open();
  std::vector<std::string> names;
  for (int i = 0; i < s.Fields->Count(); ++i) {
    names.push_back(s.Field(i)->ActualName);
    EXPECT_EQ(s.Field(i)->FieldNo, i + 1);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ORD", "ORD.ADDR", "ORD.ADDR.CITY", "ORD.ADDR.ZIP",
                                             "ORD.LINES", "ORD.LINES[0]", "ORD.LINES[0].QTY",
                                             "ORD.LINES[1]", "ORD.LINES[1].QTY", "ORD.LINES[2]",
                                             "ORD.LINES[2].QTY", "ORD.NUM", "AFTER"}));
  EXPECT_EQ(s.Field(12)->Offset, 8);  // child fields take no room
}

TEST(ObjectTypes, ChildValuesGoThroughTheRootObject) {
  OrderTypes t;
  TestStore s({{"ORD", dtObject, 0, false, t.order}});
  s.Open();
  TFieldDesc* qty = s.FindField("ORD.LINES[1].QTY");
  ASSERT_NE(qty, nullptr);
  RecBuf buf(s);

  // Without an object the child reads as null and writes go nowhere.
  EXPECT_TRUE(s.GetNull(qty, buf));
  const int32_t seven = 7;
  s.PutField(qty, buf, &seven, 4);
  EXPECT_TRUE(s.GetNull(qty, buf));

  auto* obj = new IntObject;
  TDBObject* asBase = obj;
  std::memcpy(static_cast<char*>(buf.get()) + s.Field(0)->DataOffset, &asBase, sizeof asBase);
  s.PutField(qty, buf, &seven, 4);
  EXPECT_EQ(obj->values.at("LINES[1].QTY"), 7);
  EXPECT_FALSE(s.GetNull(qty, buf));

  // A value written as a variant stays: marking the child not null does not clear it.
  s.PutFieldAsVariant(qty, buf, Variant(int32_t(9)));
  EXPECT_EQ(obj->clears, 0);
  Variant v;
  s.GetFieldValueAsVariant(qty, buf, v);
  EXPECT_EQ(v.AsInteger(), 9);

  s.SetNull(qty, buf, true);
  EXPECT_EQ(obj->clears, 1);
  EXPECT_TRUE(s.GetNull(qty, buf));
  obj->Free();
}

namespace {

// A structured value that hands out each attribute in a block of its own
// (as an array value does), nothing at all while it holds no value.
class CopyingObject : public IntObject {
public:
  void GetAttributeValue(const std::string& name, void*& value, uint16_t& len, bool& isNull,
                         bool& isRef) override {
    value = nullptr;
    len = 0;
    isRef = true;
    isNull = !values.count(name);
    if (isNull) return;
    value = Marshal::AllocHGlobal(4);
    std::memcpy(value, &values[name], 4);
    len = 4;
    isRef = false;
  }

protected:
  ~CopyingObject() override = default;
};

}  // namespace

// A variant written to a child field reaches an object that reads out
// copies, whether it held the attribute before or nothing at all.
TEST(ObjectTypes, VariantWritesReachAnObjectThatHandsOutCopies) {
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "attribute held" : "blank object");
    OrderTypes t;
    TestStore s({{"ORD", dtObject, 0, false, t.order}});
    s.Open();
    TFieldDesc* num = s.FindField("ORD.NUM");
    ASSERT_NE(num, nullptr);
    RecBuf buf(s);
    auto* obj = new CopyingObject;
    if (held) obj->values["NUM"] = 1;
    TDBObject* asBase = obj;
    std::memcpy(static_cast<char*>(buf.get()) + s.Field(0)->DataOffset, &asBase, sizeof asBase);

    s.PutFieldAsVariant(num, buf, Variant(int32_t(42)));
    EXPECT_EQ(obj->values.at("NUM"), 42);
    Variant v;
    s.GetFieldValueAsVariant(num, buf, v);
    EXPECT_EQ(v.AsInteger(), 42);
    obj->Free();
  }
}
