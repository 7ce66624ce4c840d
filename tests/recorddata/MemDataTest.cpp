// Field descriptors, type classifiers, record layout, date forms and the
// rounding of scaled doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "recorddata/MemData.h"
#include "runtime/Exceptions.h"

namespace {

// A record-set class that counts arrays as objects, as a provider's does.
class ArrayRecordSetClass : public TDataClass {
public:
  // Under the default TData class an array is not an object, as the dtArray row below shows, so
  // this override shows that the classifiers ask the descriptor's record-set class.
  bool IsObjectDataType(uint16_t DataType) const override { return DataType == dtArray; }
};

// A small store with the descriptors a test lays out.
class Layout {
public:
  TFieldDesc* Add(uint16_t dataType, uint16_t length = 0, TFieldDescKind kind = fdkData) {
    auto* f = new TFieldDesc(data.ClassType());
    f->SetDataType(dataType);
    f->Length = length;
    // Size comes from the data class for the type and length, as in the FieldSizes table.
    f->Size = data.GetFieldSize(dataType, length);
    f->FieldDescKind = kind;
    data.Fields->Add(f);
    // FieldNo is the count after adding, so the first descriptor gets 1.
    f->FieldNo = uint16_t(data.Fields->Count());
    return f;
  }
  void Init() {
    // The data area is laid out before the calculated one, which starts at RecordSize
    // (CalculatedArea finds its calculated field at offset 28, equal to RecordSize).
    data.InitRecordSize();
    data.InitCalcDataSize();
  }
  TData data;
};

}  // namespace

TEST(FieldDesc, StartsWithDefaultsAndDerivesFlags) {
  TFieldDesc f(TData::StaticClassType());
  EXPECT_EQ(f.ActualFieldNo, -1);
  EXPECT_TRUE(f.Updateable);
  EXPECT_EQ(f.FieldDescKind, fdkData);
  EXPECT_FALSE(f.IsBlob() || f.IsObject() || f.IsSharedObject() || f.IsComplex() ||
               f.HasValueLen() || f.HasParent());

  struct Case {
    uint16_t type;
    bool blob, object, shared, complex, valueLen;
  };
  // Being complex does not require being a blob: dtExtString, dtExtVarBytes and dtVariant are
  // complex but not blobs.
  const Case cases[] = {
      {dtBlob, true, false, true, true, false},
      {dtWideMemo, true, false, true, true, false},
      {dtString, false, false, false, false, true},
      {dtExtString, false, false, false, true, true},
      {dtExtVarBytes, false, false, false, true, true},
      {dtVariant, false, false, false, true, false},
      {dtGuid, false, false, false, false, true},
      {dtArray, false, false, false, false, false},
      {dtInt32, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    f.SetDataType(c.type);
    EXPECT_EQ(f.DataType(), c.type);
    EXPECT_EQ(f.IsBlob(), c.blob) << c.type;
    EXPECT_EQ(f.IsObject(), c.object) << c.type;
    EXPECT_EQ(f.IsSharedObject(), c.shared) << c.type;
    EXPECT_EQ(f.IsComplex(), c.complex) << c.type;
    EXPECT_EQ(f.HasValueLen(), c.valueLen) << c.type;
  }

  // The same dtArray becomes an object, a shared object and complex once the descriptor belongs to
  // ArrayRecordSetClass.
  static const ArrayRecordSetClass arrays;
  TFieldDesc a(&arrays);
  a.SetDataType(dtArray);
  EXPECT_TRUE(a.IsObject());
  EXPECT_TRUE(a.IsSharedObject());
  EXPECT_TRUE(a.IsComplex());
}

TEST(FieldDesc, ObjectTypeReferences) {
  // Each new type starts with one reference, held by the test and given back by Free at the end.
  auto* t1 = new TObjectType();
  auto* t2 = new TObjectType();
  {
    TFieldDesc f(TData::StaticClassType());
    f.SetObjectType(t1);
    EXPECT_EQ(t1->RefCount(), 2);
    // Setting the type a descriptor already holds takes no second reference; switching to another
    // releases the old one.
    f.SetObjectType(t1);
    EXPECT_EQ(t1->RefCount(), 2);
    f.SetObjectType(t2);
    EXPECT_EQ(t1->RefCount(), 1);
    EXPECT_EQ(t2->RefCount(), 2);

    TFieldDesc parent(TData::StaticClassType());
    f.SetParentField(&parent);
    EXPECT_TRUE(f.HasParent());
    f.Name = "N";
    f.ActualName = "P.N";
    f.SetDataType(dtString);
    f.Length = 7;
    f.Size = 10;
    f.Offset = 4;
    f.DataOffset = 6;
    f.FieldNo = 3;
    f.ActualFieldNo = 9;
    f.ReadOnly = true;
    f.Required = true;

    TFieldDesc copy(TData::StaticClassType());
    // Assign copies names, type, sizes, offsets, FieldNo and Required. It leaves the copy with no
    // object type or parent, ActualFieldNo -1 and ReadOnly false.
    copy.Assign(&f);
    EXPECT_EQ(copy.Name, "N");
    EXPECT_EQ(copy.ActualName, "P.N");
    EXPECT_EQ(copy.DataType(), dtString);
    EXPECT_TRUE(copy.HasValueLen());
    EXPECT_EQ(copy.Length, 7);
    EXPECT_EQ(copy.Size, 10);
    EXPECT_EQ(copy.Offset, 4);
    EXPECT_EQ(copy.DataOffset, 6);
    EXPECT_EQ(copy.FieldNo, 3);
    EXPECT_TRUE(copy.Required);
    EXPECT_EQ(copy.ObjectType(), nullptr);
    EXPECT_EQ(copy.ParentField(), nullptr);
    EXPECT_EQ(copy.ActualFieldNo, -1);
    EXPECT_FALSE(copy.ReadOnly);
  }
  EXPECT_EQ(t2->RefCount(), 1);  // the descriptor let its reference go
  t1->Free();
  t2->Free();
}

TEST(FieldDescs, FindFieldInTwoPasses) {
  TFieldDescs fields;
  auto add = [&](const char* name, const char* actual, TFieldDesc* parent) {
    auto* f = new TFieldDesc(TData::StaticClassType());
    f->Name = name;
    f->ActualName = actual;
    f->SetParentField(parent);
    fields.Add(f);
    return f;
  };
  TFieldDesc* addr = add("ADDR", "ADDR", nullptr);
  TFieldDesc* childCity = add("CITY", "ADDR.CITY", addr);
  TFieldDesc* id = add("ID", "SRC_ID", nullptr);
  TFieldDesc* city = add("CITY", "CITY", nullptr);
  TFieldDesc* zip = add("ZIP", "ADDR.ZIP", addr);

  // Matching ignores case, and top-level fields win over children: City finds the top-level CITY
  // though the child ADDR.CITY comes first. src_id finds ID through its ActualName. A child
  // answers to its full ActualName or, as zip shows, to its own Name.
  EXPECT_EQ(fields.FindField("id"), id);
  EXPECT_EQ(fields.FindField("City"), city);  // the top-level field wins
  EXPECT_EQ(fields.FindField("src_id"), id);  // by its source name
  EXPECT_EQ(fields.FindField("addr.city"), childCity);
  EXPECT_EQ(fields.FindField("zip"), zip);    // a child by its own name
  EXPECT_EQ(fields.FindField("nothing"), nullptr);
  fields.Insert(0, nullptr);  // nil entries are passed over
  EXPECT_EQ(fields.FindField("ID"), id);
}

TEST(RecordLayout, FieldSizes) {
  struct Case {
    uint16_t type;
    int32_t length;
    int32_t size;
  };
  // From the rows: a string takes its length plus 3 (10 gives 13), and a wide string twice its
  // length plus 4 (5 gives 14). dtExtString takes 10 whatever its length, and a code off the table
  // such as 100 takes 8.
  const Case cases[] = {
      {dtString, 0, 3},     {dtString, 10, 13},  {dtWideString, 0, 4},  {dtWideString, 5, 14},
      {dtExtString, 99, 10}, {dtGuid, 0, 41},    {dtInt8, 0, 2},        {dtInt32, 0, 4},
      {dtInt64, 0, 8},      {dtExtended, 0, 10}, {dtFMTBCD, 0, 34},     {dtBytes, 6, 8},
      {dtVarBytes, 6, 8},   {dtExtBytes, 6, 8},  {dtSQLTimeStamp, 0, 16},
      {dtSQLTimeStampOffset, 0, 20}, {dtBoolean, 0, 2}, {dtBlob, 0, 8}, {dtPyTime, 0, 12},
      {dtPyTimeStamp, 0, 16}, {100, 0, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TData::StaticClassType()->GetFieldSize(c.type, c.length), c.size) << c.type;
}

TEST(RecordLayout, EveryCodeWithLength6) {
  // Bytes in the record and whether a 2-byte length comes first, codes 0 to 41.
  const int32_t sizes[42] = {8,  9, 10, 16, 10, 8, 8, 2, 2, 4, 8, 2, 2, 4,  8, 4, 8, 10, 8, 8, 34,
                             8,  8, 8,  16, 20, 2, 8, 8, 8, 10, 8, 8, 8, 8, 8, 8, 8,  8, 41, 8, 8};
  const std::set<uint16_t> prefixed = {1, 2, 3, 4, 5, 6, 27, 28, 30, 39};
  const TRecordSetClass cls = TData::StaticClassType();
  for (uint16_t t = 0; t < 42; ++t) {
    EXPECT_EQ(cls->GetFieldSize(t, 6), sizes[t]) << t;
    EXPECT_EQ(cls->HasValueLen(t), prefixed.count(t) == 1) << t;
  }
}

TEST(RecordLayout, StoredFieldsAndIndicators) {
  Layout l;
  TFieldDesc* i = l.Add(dtInt32);
  TFieldDesc* w = l.Add(dtWideString, 5);
  TFieldDesc* s = l.Add(dtString, 3);
  l.Init();
  // Traced: Int32 takes bytes 0 to 3. The wide string of 5 takes 14 bytes from 4, with its data at
  // 6 after a 2-byte length. The string of 3 takes 6 bytes from 18, with its data at 20. DataSize
  // 24 plus one indicator byte per field is 27, rounded up to 28.
  EXPECT_EQ(i->Offset, 0);
  EXPECT_EQ(w->Offset, 4);
  EXPECT_EQ(s->Offset, 18);
  EXPECT_EQ(i->DataOffset, 0);
  EXPECT_EQ(w->DataOffset, 6);
  EXPECT_EQ(s->DataOffset, 20);
  EXPECT_EQ(l.data.DataSize, 24);
  EXPECT_EQ(l.data.GetRecordIndicatorSize(), 3);
  EXPECT_EQ(l.data.RecordSize, 28);
  EXPECT_EQ(l.data.CalcDataSize, 0);
  EXPECT_EQ(l.data.CalcRecordSize, 0);
}

TEST(RecordLayout, WideStringsStartEven) {
  Layout l;
  // A string of length 0 takes 3 bytes, so the wide string's offset 3 is made even, 4. Then 4 + 14
  // = 18, and two indicators give 20.
  l.Add(dtString, 0);
  TFieldDesc* w = l.Add(dtWideString, 5);
  l.Init();
  EXPECT_EQ(w->Offset, 4);
  EXPECT_EQ(w->DataOffset, 6);
  EXPECT_EQ(l.data.DataSize, 18);
  EXPECT_EQ(l.data.RecordSize, 20);
}

TEST(RecordLayout, CalculatedArea) {
  Layout l;
  l.Add(dtInt32);
  l.Add(dtWideString, 5);
  l.Add(dtString, 3);
  TFieldDesc* c = l.Add(dtInt32, 0, fdkCalculated);
  l.Init();
  // Four descriptors now count in the indicator area: 24 + 4 = 28.
  EXPECT_EQ(l.data.RecordSize, 28);
  // The calculated area begins at RecordSize; its one Int32 takes 4 bytes plus one indicator byte,
  // 5, rounded to 6.
  EXPECT_EQ(c->Offset, 28);
  EXPECT_EQ(c->DataOffset, 28);
  // ActualFieldNo counts calculated fields from 1.
  EXPECT_EQ(c->ActualFieldNo, 1);
  EXPECT_EQ(l.data.CalcDataSize, 4);
  EXPECT_EQ(l.data.CalcRecordSize, 6);

  Layout odd;
  odd.Add(dtInt8);                                       // 2 bytes + 3 indicators: 6
  TFieldDesc* c1 = odd.Add(dtString, 0, fdkCalculated);  // 3 bytes at 6
  TFieldDesc* c2 = odd.Add(dtWideString, 1, fdkCalculated);
  odd.Init();
  EXPECT_EQ(odd.data.RecordSize, 6);
  EXPECT_EQ(c1->Offset, 6);
  // The calculated string has a 2-byte length prefix, so its data starts at 8.
  EXPECT_EQ(c1->DataOffset, 8);
  EXPECT_EQ(c2->Offset, 10);  // 9 made even
  EXPECT_EQ(c2->ActualFieldNo, 2);
  // 3 bytes for c1, 1 byte of padding to reach 10, and 6 for the wide string of length 1; two
  // indicators then make 12.
  EXPECT_EQ(odd.data.CalcDataSize, 3 + 1 + 6);
  EXPECT_EQ(odd.data.CalcRecordSize, 12);
}

TEST(RecordLayout, ChildFieldsTakeNoRoom) {
  Layout l;
  TFieldDesc* root = l.Add(dtObject);
  TFieldDesc* child = l.Add(dtInt32);
  child->SetParentField(root);
  TFieldDesc* after = l.Add(dtInt16);
  l.Init();
  // The child has a parent, so it gets no bytes: after follows the 8 bytes of the object field
  // directly, and DataSize is 8 + 2.
  EXPECT_EQ(after->Offset, 8);
  EXPECT_EQ(l.data.DataSize, 10);
  EXPECT_EQ(l.data.RecordSize, 14);  // three indicators, rounded up
}

TEST(RecordLayout, RecordBuffers) {
  Layout l;
  l.Add(dtInt64);
  l.Init();
  void* buf = nullptr;
  l.data.AllocRecBuf(buf);
  ASSERT_NE(buf, nullptr);
  // The whole record, RecordSize bytes, is written to check that the buffer is that large.
  std::memset(buf, 0, size_t(l.data.RecordSize));
  l.data.FreeRecBuf(buf);
}

TEST(DateForms, FromRecord) {
  const double value = 1.5;  // 1899-12-31 12:00
  int32_t i = 0;
  TData::DateFromRecord(&value, &i, false, dfDate);
  // Day numbers count so that 0.0 is day 693594 (see DateToRecord below), so 1.5 is day 693595 and
  // its half day is 43200000 ms.
  EXPECT_EQ(i, 693595);
  TData::DateFromRecord(&value, &i, false, dfTime);
  EXPECT_EQ(i, 43200000);
  double d = 0;
  TData::DateFromRecord(&value, &d, false, dfMSecs);
  // dfMSecs joins both: the day times 86400000 plus the milliseconds of the day.
  EXPECT_EQ(d, 693595.0 * 86400000 + 43200000);
  TData::DateFromRecord(&value, &d, false, dfDateTime);
  EXPECT_EQ(d, 1.5);
  const double before = -1.25;  // 1899-12-29 06:00
  // A negative value keeps the size of its fraction as the time: -1.25 is the day before 693594,
  // and 0.25 of a day, 21600000 ms, past midnight.
  TData::DateFromRecord(&before, &i, false, dfDate);
  EXPECT_EQ(i, 693593);
  TData::DateFromRecord(&before, &i, false, dfTime);
  EXPECT_EQ(i, 21600000);
}

TEST(DateForms, ToRecord) {
  double d = -1;
  const int32_t day = 693594;
  TData::DateToRecord(&d, &day, false, dfDate);
  EXPECT_EQ(d, 0.0);
  const int32_t noon = 43200000;
  // A time alone has no day part, so noon becomes 0.5.
  TData::DateToRecord(&d, &noon, false, dfTime);
  EXPECT_EQ(d, 0.5);
  const double msecs = 693595.0 * 86400000 + 43200000 + 0.75;
  // The extra 0.75 ms is dropped, so the result is exactly 1.5.
  TData::DateToRecord(&d, &msecs, false, dfMSecs);
  EXPECT_EQ(d, 1.5);
  const double dt = 42.25;
  TData::DateToRecord(&d, &dt, false, dfDateTime);
  EXPECT_EQ(d, 42.25);
  // A format outside the known ones writes 0.0.
  TData::DateToRecord(&d, &dt, false, TDateFormat(9));
  EXPECT_EQ(d, 0.0);
  const int32_t badDay = 0;
  // Day 0 and a NaN millisecond count are refused with EConvertError instead of being written.
  EXPECT_THROW(TData::DateToRecord(&d, &badDay, false, dfDate), EConvertError);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(TData::DateToRecord(&d, &nan, false, dfMSecs), EConvertError);
}

TEST(FloatRounding, ToScale) {
  struct Case {
    double value;
    uint16_t scale;
    double expected;
  };
  // Halves round away from zero: 1.25 goes to 1.3 and -0.125 to -0.13. Scale 0 returns -2.5
  // unchanged, and 1e16 and 5e-324 come back as they are.
  const Case cases[] = {
      {1.25, 1, 1.3},   {-1.25, 1, -1.3}, {1.2, 1, 1.2},  {-2.5, 0, -2.5},
      {0.0, 2, 0.0},    {1e16, 2, 1e16}, {5e-324, 2, 5e-324}, {-0.125, 2, -0.13},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToScale(c.value, c.scale), c.expected) << c.value;
  const double inf = std::numeric_limits<double>::infinity();
  // Infinity passes through, and NaN stays NaN.
  EXPECT_EQ(RoundToScale(inf, 2), inf);
  EXPECT_TRUE(std::isnan(RoundToScale(std::nan(""), 2)));
}

TEST(RecordSetClass, NamesTheDescriptorClass) {
  TData data;
  // The class hands out a factory, and a descriptor it makes records the record-set class it was
  // made for.
  TFieldDescClass cls = data.ClassType()->GetFieldDescClass();
  TFieldDesc* f = cls(data.ClassType());
  EXPECT_STREQ(f->ClassName(), "TFieldDesc");
  EXPECT_EQ(f->RecordSetClass, TData::StaticClassType());
  data.Fields->Add(f);
}
