// The record set's data-type mapping: rule precedence, the converter and the
// presented length of each field, mapped reads and writes, the mapping error,
// and the date forms around a conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dataaccess/CRAccess.h"
#include "foundation/CLRClasses.h"
#include "runtime/DateTime.h"
#include "tests/dataaccess/FakeProvider.h"
#include "tests/dataaccess/RecordSetFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Rule precedence: each rule presents the field in its own type, so the
// chosen type names the rule that won.
TEST(RecordSetMapping, RulePrecedence) {
  struct Row {
    bool ownName, connName, ownType, connType;
    uint16_t expected;  // 0: no rule
  };
  const Row rows[] = {
      {true, true, true, true, dtInt16},     // own rules by name first
      {false, true, true, true, dtInt64},    // then the connection's by name
      {false, false, true, true, dtFloat},   // then own rules by type
      {false, false, false, true, dtString}, // then the connection's by type
      {false, false, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.ownName << row.connName << row.ownType << row.connType);
    auto connection = NewFakeConnection();
    ColumnsRecordSet rs;
    rs.SetConnection(connection.get());
    TCRMapRules& conn = *connection->GetMapRules();
    if (row.ownName) rs.AddRule("N", 0, dtInt16);
    if (row.connName) conn.AddRule("N", 0, -1, -1, -1, -1, dtInt64, -1, -1, false, "");
    if (row.ownType) rs.AddRule("", kDBInteger, dtFloat);
    if (row.connType) conn.AddRule("", kDBInteger, -1, -1, -1, -1, dtString, -1, -1, false, "");
    TCRMapRule* rule = rs.DetectMapRule("N", kDBInteger, 0, 0);
    EXPECT_EQ(row.expected, rule ? rule->FieldType : 0);
  }
}

TEST(RecordSetMapping, ConverterAndPresentedLength) {
  ColumnsRecordSet rs({{"N", dtInt32}, {"M", dtInt32}});
  rs.AddRule("N", 0, dtString);
  rs.AddRule("M", 0, dtString, 10);
  rs.Open();
  TCRFieldDesc* n = rs.Field(0);
  ASSERT_NE(nullptr, n->Converter);
  EXPECT_EQ(dtString, n->GetMapDataType());
  EXPECT_TRUE(n->MapHasValueLen);
  // No length function for the pair and a length-prefixed target: 32.
  EXPECT_EQ(32, n->MapLength);
  EXPECT_EQ(32, n->GetMapLength());
  EXPECT_EQ(10, rs.Field(1)->GetMapLength());
  // Mapping never changes how a value is stored.
  EXPECT_EQ(dtInt32, n->DataType());
  EXPECT_EQ(4, n->Size);
}

TEST(RecordSetMapping, FieldsLeftUnmapped) {
  ColumnsRecordSet rs({{"E", dtExtString, 20, kDBVarChar, 20},
                       {"F", dtFloat},
                       {"V", dtVarBytes, 8, kDBVarChar, 8}});
  rs.AddRule("E", 0, dtString);  // same kind, any length
  rs.AddRule("F", 0, dtGuid);    // no converter registered for the pair
  rs.AddRule("V", 0, dtString);  // taken as dtBytes for the lookup
  rs.Open();
  EXPECT_EQ(nullptr, rs.Field(0)->MapRule);
  EXPECT_EQ(nullptr, rs.Field(0)->Converter);
  EXPECT_EQ(dtExtString, rs.Field(0)->GetMapDataType());
  ASSERT_NE(nullptr, rs.Field(1)->MapRule);
  EXPECT_EQ(nullptr, rs.Field(1)->Converter);
  EXPECT_EQ(dtFloat, rs.Field(1)->GetMapDataType());
  ASSERT_NE(nullptr, rs.Field(2)->Converter);
  EXPECT_EQ(dtBytes, rs.Field(2)->Converter->SourceType);
}

// A BLOB under a rule for text or bytes of no length of its own keeps its
// type and reads whole: the rule stays to name the kind it is handed out in,
// without the converter that would cut it to a presented length. A length
// of the rule's own, or a rule of another kind, still converts it.
TEST(RecordSetMapping, BlobsUnderTextAndBytesRulesReadWhole) {
  struct Row {
    uint16_t blob, ruleType;
    int32_t ruleLength;
    bool whole;
  };
  const Row rows[] = {
      {dtMemo, dtString, -1, true},      {dtWideMemo, dtWideString, -1, true},
      {dtMemo, dtFixedChar, -1, true},   {dtMemo, dtBytes, -1, true},
      {dtBlob, dtBytes, -1, true},       {dtBlob, dtVarBytes, -1, true},
      {dtBlob, dtString, -1, true},      {dtWideMemo, dtBytes, -1, true},
      {dtMemo, dtString, 5, false},      {dtBlob, dtBytes, 5, false},
      {dtMemo, dtInt32, -1, false},      {dtBlob, dtFloat, -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.blob << " " << row.ruleType << " " << row.ruleLength);
    ColumnsRecordSet rs({{"B", row.blob}});
    rs.AddRule("B", 0, row.ruleType, row.ruleLength);
    rs.Open();
    TCRFieldDesc* field = rs.Field(0);
    ASSERT_NE(nullptr, field->MapRule);
    EXPECT_EQ(row.whole, TCRRecordSet::ReadsBlobWhole(field->DataType(), *field->MapRule));
    if (!row.whole) continue;
    EXPECT_EQ(nullptr, field->Converter);
    EXPECT_EQ(row.blob, field->GetMapDataType());
  }
  // Only a BLOB reads whole: text and bytes keep their own length.
  ColumnsRecordSet probe;
  const TCRMapRule* rule = probe.AddRule("B", 0, dtBytes);
  for (uint16_t type : {dtString, dtExtString, dtBytes, dtVarBytes, dtInt32})
    EXPECT_FALSE(TCRRecordSet::ReadsBlobWhole(type, *rule)) << type;
}

TEST(RecordSetMapping, MappingSwitchedOff) {
  ColumnsRecordSet rs({{"N", dtInt32}});
  rs.AddRule("N", 0, dtString);
  rs.GetMapRules()->MappingEnabled = false;
  rs.Open();
  EXPECT_EQ(nullptr, rs.Field(0)->Converter);
  EXPECT_EQ(nullptr, rs.Field(0)->MapRule);
}

class MappedValues : public testing::Test {
protected:
  void Open(uint16_t stored, uint16_t presented, bool ignoreErrors = false,
            const std::string& name = "N", uint16_t length = 0) {
    rs.Columns = {{name, stored, length, length ? kDBVarChar : kDBInteger, length}};
    rs.AddRule(name, 0, presented, -1, ignoreErrors);
    rs.Open();
    rec = std::make_unique<RecBuf>(rs);
  }
  TCRFieldDesc* F() { return rs.Field(0); }
  // The stored dtInt32 value, read without conversion.
  int32_t StoredInt() {
    int32_t raw = 0;
    uint16_t len = 0;
    bool isNull = true;
    rs.GetField(F(), *rec, &raw, len, false, isNull);
    EXPECT_FALSE(isNull);
    return raw;
  }
  void PutStored(const void* value, uint16_t len) { rs.PutField(F(), *rec, value, len); }
  // The value read with conversion, as text of DataLen characters.
  std::string GetText() {
    char dest[64];
    std::memset(dest, '#', sizeof dest);
    uint16_t len = 0;
    bool isNull = true;
    rs.GetField(F(), *rec, dest, len, true, isNull);
    EXPECT_FALSE(isNull);
    return std::string(dest, len);
  }

  ColumnsRecordSet rs;
  std::unique_ptr<RecBuf> rec;
};

TEST_F(MappedValues, ReadsInThePresentedType) {
  Open(dtInt32, dtString);
  const int32_t v = -1234;
  PutStored(&v, 4);
  EXPECT_EQ("-1234", GetText());
  // Without need-convert the stored form comes back.
  EXPECT_EQ(-1234, StoredInt());
}

TEST_F(MappedValues, MappedVariantAndData) {
  Open(dtInt32, dtString);
  const int32_t v = 77;
  PutStored(&v, 4);
  Variant value;
  rs.GetMappedFieldAsVariant(F(), *rec, value, false, true);
  EXPECT_EQ(varString, value.VarType());
  EXPECT_EQ("77", value.AsString());

  uint16_t len = 0, type = dtInt32;
  bool hasParent = true, fixed = true, isRef = true;
  void* stored = static_cast<char*>(rec->get()) + F()->DataOffset;
  void* block = rs.GetMappedFieldData(F(), stored, len, type, hasParent, fixed, isRef);
  ASSERT_NE(stored, block);
  EXPECT_FALSE(isRef);
  EXPECT_FALSE(hasParent);
  EXPECT_FALSE(fixed);
  EXPECT_EQ(dtString, type);
  EXPECT_EQ("77", std::string(static_cast<char*>(block), len));
  Marshal::FreeHGlobal(block);
}

TEST_F(MappedValues, UnmappedFieldDataIsTheRecordsOwn) {
  Open(dtInt32, dtInt32);  // same type: no mapping
  uint16_t len = 9, type = 99;
  bool hasParent = true, fixed = true, isRef = true;
  void* stored = static_cast<char*>(rec->get()) + F()->DataOffset;
  EXPECT_EQ(stored, rs.GetMappedFieldData(F(), stored, len, type, hasParent, fixed, isRef));
  EXPECT_EQ(9, len);
  EXPECT_EQ(99, type);
  EXPECT_TRUE(hasParent && fixed && isRef);
}

// A fixed field read as text loses its stored kind's pad only: a text's
// spaces, a byte array's zero bytes (dropped by the conversion); a byte
// array's spaces are its own, and two stored values never read alike.
TEST(RecordSetMapping, FixedFieldReadAsTextLosesItsOwnPadOnly) {
  struct Row {
    uint16_t stored;
    std::string value;  // the stored bytes, the field's whole width
    std::string text;
  };
  const std::u16string wide = u"a\t  ";
  const Row rows[] = {
      {dtBytes, std::string("a \0\0", 4), "a "},
      {dtBytes, std::string("a   ", 4), "a   "},
      {dtBytes, std::string("a\0\0\0", 4), "a"},
      {dtBytes, std::string("a\0  ", 4), std::string("a\0  ", 4)},
      {dtWideString, std::string(reinterpret_cast<const char*>(wide.data()), 8), "a\t"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.stored << " " << testing::PrintToString(row.value));
    ColumnsRecordSet rs({{"C", row.stored, 4, kDBVarChar, 4}});
    rs.TrimFixedChar = true;
    rs.AddRule("C", 0, dtString);
    rs.Open();
    TCRFieldDesc* field = rs.Field(0);
    ASSERT_NE(nullptr, field->Converter);
    field->Fixed = true;
    RecBuf rec(rs);
    rs.PutField(field, rec, row.value.data(),
                uint16_t(row.stored == dtWideString ? 4 : row.value.size()));
    char dest[64];
    uint16_t len = 0;
    bool isNull = true;
    rs.GetField(field, rec, dest, len, true, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(row.text, std::string(dest, len));
  }
}

TEST_F(MappedValues, WritesThePresentedType) {
  Open(dtInt32, dtString);
  rs.PutField(F(), *rec, "815", 3, true);
  EXPECT_EQ(815, StoredInt());
}

// A failing read raises, naming the field ('%' in the name stays plain
// text) and the value, and leaves the destination alone; with the rule's
// ignore-errors it keeps the converter's best value instead.
TEST(RecordSetMappingErrors, FailingRead) {
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignoring errors" : "raising");
    ColumnsRecordSet rs({{"a%sb", dtString, 10, kDBVarChar, 10}});
    rs.AddRule("a%sb", 0, dtInt32, -1, ignore);
    rs.Open();
    RecBuf rec(rs);
    rs.PutField(rs.Field(0), rec, "q1", 2);
    int32_t dest = 0x5A5A5A5A;
    uint16_t len = 7;
    bool isNull = true;
    const std::string raised = ClassAndMessageOf<Exception>(
        [&] { rs.GetField(rs.Field(0), rec, &dest, len, true, isNull); });
    EXPECT_EQ(0, len);  // dtInt32 has no length prefix
    if (ignore) {
      EXPECT_EQ("<nothing raised>", raised);
      EXPECT_NE(0x5A5A5A5A, dest);
    } else {
      EXPECT_EQ("EDataMappingError: Field: a%sb\r\nq1 is an invalid integer value", raised);
      EXPECT_EQ(0x5A5A5A5A, dest);
    }
  }
}

// Writing shows the value as given, in the presented type.
TEST_F(MappedValues, FailingWriteNamesFieldAndValue) {
  Open(dtInt32, dtString, false, "a%sb");
  const int32_t v = 5;
  PutStored(&v, 4);
  EXPECT_EQ("Field: a%sb\r\nzz is an invalid integer value",
            MessageOf<EDataMappingError>([&] { rs.PutField(F(), *rec, "zz", 2, true); }));
  EXPECT_EQ(5, StoredInt());
}

TEST_F(MappedValues, DatesPassInTheirConverterForm) {
  Open(dtDate, dtString);
  // The store takes a date as its day number.
  const int32_t day = 693594 + int32_t(EncodeDate(2024, 3, 5));
  PutStored(&day, 4);
  EXPECT_EQ("2024-03-05", GetText());
  rs.PutField(F(), *rec, "1999-12-31", 10, true);
  double stored = 0;
  std::memcpy(&stored, static_cast<char*>(rec->get()) + F()->DataOffset, 8);
  EXPECT_EQ(EncodeDate(1999, 12, 31), stored);
}

TEST_F(MappedValues, StringPresentedAsDate) {
  Open(dtString, dtDate, false, "D", 20);
  PutStored("2001-02-03", 10);
  Variant value;
  rs.GetMappedFieldAsVariant(F(), *rec, value, false, true);
  EXPECT_EQ(EncodeDate(2001, 2, 3), value.AsDouble());
}

TEST(RecordSetDateForms, ConvertDateTimeInAndOut) {
  int32_t n = 5;
  EXPECT_EQ(&n, TCRRecordSet::ConvertDateTimeIn(&n, dtInt32, false, true));

  // Day 1 is 0001-01-01, so 1899-12-30 is day 693594.
  const double noon = 0.5;
  void* block = TCRRecordSet::ConvertDateTimeIn(const_cast<double*>(&noon), dtDateTime, false, true);
  double msecs = 0;
  std::memcpy(&msecs, block, 8);
  EXPECT_EQ(693594.0 * 86400000.0 + 43200000.0, msecs);
  double back = -1;
  TCRRecordSet::ConvertDateTimeOut(block, &back, dtDateTime, false);
  EXPECT_EQ(0.5, back);
  Marshal::FreeHGlobal(block);

  const double date = EncodeDate(2024, 3, 5) + 0.25;
  block = TCRRecordSet::ConvertDateTimeIn(const_cast<double*>(&date), dtDate, false, true);
  int32_t day = 0;
  std::memcpy(&day, block, 4);
  EXPECT_EQ(693594 + int32_t(EncodeDate(2024, 3, 5)), day);
  TCRRecordSet::ConvertDateTimeOut(block, &back, dtDate, false);
  EXPECT_EQ(EncodeDate(2024, 3, 5), back);
  Marshal::FreeHGlobal(block);

  const double time = 0.75;
  block = TCRRecordSet::ConvertDateTimeIn(const_cast<double*>(&time), dtTime, false, true);
  int32_t ms = 0;
  std::memcpy(&ms, block, 4);
  EXPECT_EQ(64800000, ms);
  Marshal::FreeHGlobal(block);
}

TEST(RecordSetMapping, ForeignDescriptorIsRefused) {
  class PlainRecordSet : public ColumnsRecordSet {
  public:
    void InternalInitFieldDescs() override {
      auto* f = new TFieldDesc(TData::StaticClassType());
      f->Name = "P";
      f->SetDataType(dtInt32);
      f->Size = 4;
      Fields->Add(f);
      f->FieldNo = 1;
    }
  };
  PlainRecordSet rs;
  rs.AddRule("P", 0, dtString);
  EXPECT_EQ("Invalid class typecast", MessageOf<EInvalidCast>([&] { rs.Open(); }));
}

}  // namespace
