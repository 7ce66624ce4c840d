// The record set's field descriptors, updating table, key fields, data
// fields and identity field.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/RecordSetFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Joins the field names with commas. An empty array gives an empty string.
std::string Names(const TFieldDescArray& fields) {
  std::string out;
  for (TFieldDesc* f : fields) out += (out.empty() ? "" : ",") + f->Name;
  return out;
}

class RecordSetFields : public testing::Test {
protected:
  // NAME is a 20-character string, which is where the MapLength of 20 checked later comes from.
  RecordSetFields() : rs({{"ID", dtInt32}, {"NAME", dtString, 20}, {"OTHER", dtInt32}}) {}
  // Two tables T1 (alias A) and T2 (alias B); ID and NAME from T1, OTHER from T2.
  void TwoTables() {
    // T1 is table index 0 and T2 is index 1. The index checks below depend on this order.
    TCRTableInfo* t1 = rs.GetTablesInfo()->Add();
    t1->SetTableName("T1");
    t1->SetTableAlias("A");
    TCRTableInfo* t2 = rs.GetTablesInfo()->Add();
    t2->SetTableName("T2");
    t2->SetTableAlias("B");
    // Fields exist only after Open, so TableInfo can be assigned only after this call.
    rs.Open();
    rs.Field(0)->TableInfo = t1;
    rs.Field(1)->TableInfo = t1;
    rs.Field(2)->TableInfo = t2;
  }
  // Goes through SetProp, which resolves the name at once and throws for an unknown table.
  void SetUpdatingTable(const std::string& name) { rs.SetProp(prUpdatingTable, Variant(name)); }
  std::string DataFields(bool allTables, bool includeReadOnly) {
    TFieldDescArray fields;
    rs.GetDataFieldDescs(fields, allTables, includeReadOnly);
    return Names(fields);
  }

  ColumnsRecordSet rs;
};

// -1 in MapLength and MapScale marks a field with no mapping. GetMapLength then falls back to
// NAME's declared 20.
TEST_F(RecordSetFields, DescriptorsAreTheRecordSets) {
  rs.Open();
  ASSERT_NE(nullptr, rs.Field(0));
  EXPECT_FALSE(rs.Field(0)->Hidden);
  EXPECT_FALSE(rs.Field(0)->IsAutoIncrement);
  EXPECT_EQ(-1, rs.Field(0)->MapLength);
  EXPECT_EQ(-1, rs.Field(0)->MapScale);
  EXPECT_EQ(20, rs.Field(1)->GetMapLength());
}

TEST_F(RecordSetFields, KeyFieldsByName) {
  rs.Open();
  // Spaces around names, empty entries and double quotes are all ignored, so all three lists give
  // ID, NAME.
  const char* lists[] = {"ID; NAME", "ID;;NAME", " \"ID\" ;NAME;"};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    TFieldDescArray fields;
    rs.GetFieldDescsByNames(fields, list, true);
    EXPECT_EQ("ID,NAME", Names(fields));
  }
  TFieldDescArray fields;
  EXPECT_EQ("Field NOPE not found",
            MessageOf<Exception>([&] { rs.GetFieldDescsByNames(fields, "ID;NOPE", true); }));
  // With the raise flag false, the missing name is skipped and the found one is kept.
  rs.GetFieldDescsByNames(fields, "ID;NOPE", false);
  EXPECT_EQ("ID", Names(fields));

  // The key fields keep the order of the list, not the column order.
  rs.SetProp(prUpdateKeyFields, Variant("NAME;ID"));
  rs.GetKeyFieldDescs(fields, false);
  EXPECT_EQ("NAME,ID", Names(fields));
  // A new list empties the cache.
  rs.SetProp(prUpdateKeyFields, Variant("OTHER"));
  rs.GetKeyFieldDescs(fields, true);
  EXPECT_EQ("OTHER", Names(fields));
  // A missing name leaves nothing cached.
  rs.SetProp(prUpdateKeyFields, Variant("GONE"));
  // Called twice to show a failed lookup is not cached: the second call searches again and throws
  // again.
  EXPECT_EQ("Field GONE not found", MessageOf<Exception>([&] { rs.GetKeyFieldDescs(fields, false); }));
  EXPECT_EQ("Field GONE not found", MessageOf<Exception>([&] { rs.GetKeyFieldDescs(fields, false); }));
}

// An empty updating table resolves to the first table, T1. The host callback is asked with an
// empty index name, and names it returns that are not in the record set are dropped without error.
TEST_F(RecordSetFields, KeyFieldsFromTheHostAndTheIdentityField) {
  TwoTables();
  SetUpdatingTable("");
  std::string asked;
  rs.GetKeyFieldsFunc = [&](const std::string& table, const std::string& index) {
    asked = table + "/" + index;
    return std::string("NAME;MISSING");
  };
  TFieldDescArray fields;
  rs.GetKeyFieldDescs(fields, false);
  EXPECT_EQ("T1/", asked);
  EXPECT_EQ("NAME", Names(fields));

  // Resetting the updating table makes the auto-increment ID the identity field, which then
  // becomes the key in place of the host's list.
  rs.Field(0)->IsAutoIncrement = true;
  SetUpdatingTable("");
  EXPECT_EQ(rs.Field(0), rs.GetIdentityField());
  rs.GetKeyFieldDescs(fields, false);
  EXPECT_EQ("ID", Names(fields));
  // The identity field is no data field unless it is the key.
  EXPECT_EQ("NAME", DataFields(false, false));
  EXPECT_EQ("ID,NAME", DataFields(false, true));
}

// Names are matched against table names and aliases alike. An unknown name throws and leaves no
// updating table, giving -1 and null.
TEST_F(RecordSetFields, UpdatingTableResolution) {
  TwoTables();
  SetUpdatingTable("");
  EXPECT_EQ(0, rs.GetUpdatingTableIndex());
  SetUpdatingTable("B");  // by alias
  EXPECT_EQ(1, rs.GetUpdatingTableIndex());
  SetUpdatingTable("T1");
  EXPECT_EQ(0, rs.GetUpdatingTableIndex());
  EXPECT_EQ("Wrong UpdatingTable value - table T9 is unknown",
            MessageOf<Exception>([&] { SetUpdatingTable("T9"); }));
  EXPECT_EQ(-1, rs.GetUpdatingTableIndex());
  EXPECT_EQ(nullptr, rs.GetUpdatingTableInfo());
}

// With no tables known, a name is added as a new table, which becomes index 0.
TEST_F(RecordSetFields, UpdatingTableAddedByName) {
  rs.Open();
  SetUpdatingTable("EMP");
  EXPECT_TRUE(rs.GetUpdatingTableAdded());
  EXPECT_EQ(0, rs.GetUpdatingTableIndex());
  ASSERT_EQ(1, rs.GetTablesInfo()->Count());
  EXPECT_EQ("EMP", rs.GetTablesInfo()->Items(0)->GetTableName());
}

// No tables and no name leave no updating table and add nothing.
TEST_F(RecordSetFields, NoTablesAndNoName) {
  rs.Open();
  SetUpdatingTable("");
  EXPECT_FALSE(rs.GetUpdatingTableAdded());
  EXPECT_EQ(-1, rs.GetUpdatingTableIndex());
}

// Cached by both flags: asking without read-only fields first must not
// answer a later request that includes them, nor the other way round.
TEST_F(RecordSetFields, DataFieldsCachedByBothFlags) {
  // NAME is read-only. Each flag combination is computed and cached separately.
  TwoTables();
  SetUpdatingTable("");
  rs.Field(1)->ReadOnly = true;
  EXPECT_EQ("ID", DataFields(false, false));
  EXPECT_EQ("ID,NAME", DataFields(false, true));
  EXPECT_EQ("ID,OTHER", DataFields(true, false));
  EXPECT_EQ("ID,NAME,OTHER", DataFields(true, true));
  rs.Field(1)->ReadOnly = false;
  // Changing ReadOnly does not refresh the cache. Only a new updating table does.
  EXPECT_EQ("ID", DataFields(false, false));  // still cached
  SetUpdatingTable("B");                       // a new table empties the caches
  EXPECT_EQ("OTHER", DataFields(false, false));
  TKeyAndDataFields both;
  rs.SetProp(prUpdateKeyFields, Variant("OTHER"));
  // With OTHER as both key and updating-table field, it appears in both lists.
  rs.GetKeyAndDataFields(both, false, true);
  EXPECT_EQ("OTHER", Names(both.KeyFieldDescs));
  EXPECT_EQ("OTHER", Names(both.DataFieldDescs));
}

// With SetFieldsReadOnly, fields outside the updating table become read-only. Turning it off and
// applying again clears ReadOnly and also clears Required on those fields.
TEST_F(RecordSetFields, ApplyUpdatingTable) {
  TwoTables();
  SetUpdatingTable("T1");
  rs.Field(2)->Required = true;
  rs.SetProp(prSetFieldsReadOnly, Variant(true));
  rs.ApplyUpdatingTable();
  EXPECT_FALSE(rs.Field(0)->ReadOnly);
  EXPECT_TRUE(rs.Field(2)->ReadOnly);
  rs.SetProp(prSetFieldsReadOnly, Variant(false));
  rs.ApplyUpdatingTable();
  EXPECT_FALSE(rs.Field(2)->ReadOnly);
  EXPECT_FALSE(rs.Field(2)->Required);
}

// Quoting follows only the flag. The result stays ID even after ActualName is changed.
TEST_F(RecordSetFields, ActualNameQuotedPerSwitch) {
  rs.Open();
  EXPECT_EQ("ID", rs.Field(0)->ActualNameQuoted(*SQLInfo, false));
  EXPECT_EQ("\"ID\"", rs.Field(0)->ActualNameQuoted(*SQLInfo, true));
  rs.Field(0)->ActualName = "CHANGED";
  EXPECT_EQ("ID", rs.Field(0)->ActualNameQuoted(*SQLInfo, false));
  EXPECT_EQ("\"ID\"", rs.Field(0)->ActualNameQuoted(*SQLInfo, true));
}

// Assign copies the converter, rule, map length and map type but not TableInfo. Assigning from a
// plain TFieldDesc trips an assertion, and only its first 33 characters are compared so the line
// number in the message is left out.
TEST_F(RecordSetFields, AssignCopiesTheMapping) {
  rs.AddRule("ID", 0, dtString, 12);
  TwoTables();
  TCRFieldDesc copy(TCRRecordSet::StaticClassType());
  copy.Assign(rs.Field(0));
  EXPECT_EQ(rs.Field(0)->Converter, copy.Converter);
  EXPECT_EQ(rs.Field(0)->MapRule, copy.MapRule);
  EXPECT_EQ(12, copy.MapLength);
  EXPECT_EQ(dtString, copy.GetMapDataType());
  EXPECT_EQ(nullptr, copy.TableInfo);

  TFieldDesc plain(TData::StaticClassType());
  EXPECT_EQ("Assertion failed (CRAccess, line ",
            MessageOf<Exception>([&] { copy.Assign(&plain); }).substr(0, 33));
}

}  // namespace
