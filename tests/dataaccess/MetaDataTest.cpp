// The metadata base over a record set with canned rows: kind dispatch, the
// two self-describing kinds, result layouts, restriction conditions, type
// lists, and a provider-style query copying rows into the result.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "runtime/Exceptions.h"
#include "tests/dataaccess/RecordSetFixture.h"
#include "tests/support/MessageOf.h"
#include "tests/support/StoreRows.h"

namespace {

// Unquoted names fold to upper case, as the server's do.
class UpperSQLInfo : public TSQLInfo {
public:
  UpperSQLInfo() : TSQLInfo(nullptr) {}
  // Reporting upper case is what makes AddRestriction turn an unquoted value such as employee into
  // 'EMPLOYEE', while a double-quoted "employee" keeps its case.
  TIdentCase GetIdentCase() const override { return icUpper; }
};

// Gives the record set the upper-case SQL info and a cursor state that starts as csFetched.
class CannedCommand : public TCRCommand {
public:
  std::unique_ptr<TSQLInfo> CreateSQLInfo() const override {
    return std::make_unique<UpperSQLInfo>();
  }
  // The canned rows are all in the cache once open.
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState Value) override { State = Value; }
  // SetCursorState stores whatever the record set writes, so a later GetCursorState returns that
  // value rather than csFetched.
  TCursorState State = csFetched;
};

// Opening gives Columns and one row per entry of Rows; the SQL texts it was
// opened with are kept.
class CannedRecordSet : public ColumnsRecordSet {
public:
  // Installing the command here lets InternalOpen read back, through GetCommand(), the SQL that
  // GetTables set.
  CannedRecordSet() { SetCommand(std::make_unique<CannedCommand>()); }

  // The SQL is recorded before any rows are built. Fields come from Columns, and each entry of
  // Rows becomes one appended record. SetToBegin leaves the cursor before the first record, so the
  // caller's first read yields row one. The bool argument is ignored.
  void InternalOpen(bool) override {
    Opened.push_back(GetCommand()->GetSQL());
    InitFields();
    TDataHelper writer(this);
    writer.AllocBuffer();
    for (const std::vector<Variant>& row : Rows) {
      writer.InitRecord();
      // Field numbers are 1-based, so row[0] goes to field 1 and row[2] goes to field 3. A row
      // shorter than Columns leaves its remaining fields as InitRecord left them.
      for (size_t i = 0; i < row.size(); ++i) writer.SetFieldValue(int32_t(i + 1), row[i]);
      writer.AppendRecord();
    }
    SetToBegin();
  }

  // These expose the flags that the base set when it created the query set; the first test checks
  // them.
  bool PropFetchAll() const { return FFetchAll; }
  bool PropInlineStrings() const { return FInlineStrings; }

  // Fill this before querying. Each inner vector is one row, with values in Columns order.
  std::vector<std::vector<Variant>> Rows;
  // One entry is added per open, in call order, so a test can see exactly which WHERE clause each
  // request built.
  std::vector<std::string> Opened;
};

// A provider in miniature: "tables" runs a query of relation name, view
// flag and description, the way a provider's catalogue query does.
class TestMetaData : public TCRMetaData {
public:
  // The fixture and the tests hold the returned pointer in a std::unique_ptr.
  static TestMetaData* Create() { return New<TestMetaData>(); }

  // The static_cast holds only because CreateRecordSet below always makes a CannedRecordSet.
  CannedRecordSet& QuerySet() const { return static_cast<CannedRecordSet&>(*FRecordSet); }
  // Every kind writes into this one store; EveryRequestAnswersWithTheSameStore checks that.
  TMemData& Result() const { return *FMemData; }

  using TCRMetaData::AddField;
  using TCRMetaData::AddRestriction;
  using TCRMetaData::CreateColumnsFields;
  using TCRMetaData::CreateConstraintColumnsFields;
  using TCRMetaData::CreateConstraintsFields;
  using TCRMetaData::CreateDatabasesFields;
  using TCRMetaData::CreateIndexColumnsFields;
  using TCRMetaData::CreateIndexesFields;
  using TCRMetaData::CreateMetaDataKindsFields;
  using TCRMetaData::CreateProcedureParametersFields;
  using TCRMetaData::CreateProceduresFields;
  using TCRMetaData::CreateRestrictionsFields;
  // The base's Tables layout, which this provider replaces.
  void BaseTablesFields() { TCRMetaData::CreateTablesFields(); }
  using TCRMetaData::DefineFields;
  using TCRMetaData::FOperator;
  using TCRMetaData::ParseTypes;

  // Set to make the computed columns fail half-way through a row.
  bool FailCompute = false;

protected:
  // Query column 2 is the view flag that GetTables tests for null, and columns 1 and 3 are copied
  // straight into the result.
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override {
    auto rs = std::make_unique<CannedRecordSet>();
    rs->Columns = {{"RDB$RELATION_NAME", dtString, 31, kDBVarChar, 31},
                   {"RDB$VIEW_BLR", dtInt32},
                   {"RDB$DESCRIPTION", dtMemo}};
    return rs;
  }
  // Replaces the base's four-column Tables layout with three columns: name, a computed type, and
  // the copied description.
  void CreateTablesFields() override {
    DefineFields({{"TABLE_NAME", dtString, 100},
                  {"TABLE_TYPE", dtString, 20},
                  {"DESCRIPTION", dtMemo, -1}});
  }
  // The order is: build the WHERE text, open the query, redefine the result layout, copy each row,
  // close. Redefining on every call replaces whatever layout the previous kind left.
  TData* GetTables(TStringList* Restrictions) override {
    std::string where;
    // With no TABLE_NAME line the value is empty and nothing is added, so the SQL carries no WHERE
    // clause; the trailing space after RDB$RELATIONS stays, as the test expects.
    AddRestriction(where, "RDB$RELATION_NAME", RestrictionValue(Restrictions, "TABLE_NAME"));
    FRecordSet->SetSQL("SELECT ... FROM RDB$RELATIONS " +
                       (where.empty() ? std::string() : "WHERE " + where));
    FRecordSet->Open();
    CreateTablesFields();
    // Query fields 1 and 3 go to result fields 1 and 3, and the lambda fills result field 2 for
    // each row.
    CopyRows({1, 3}, {1, 3}, [this] {
      // A non-null view flag means a view. For example, PHONE_LIST with 7 becomes VIEW, and
      // EMPLOYEE with null becomes TABLE.
      const bool view = !FRecordSetHelper->GetFieldValue(2).IsNull();
      FMemDataHelper->SetFieldValue(2, Variant(view ? "VIEW" : "TABLE"));
      // The throw comes after field 2 is written, so the row is half-built;
      // ARowThatFailsHalfWayLeavesNothingBehind checks that no trace of it stays.
      if (FailCompute) throw std::runtime_error("compute failed");
    });
    // Closing the query set leaves it inactive, which AProviderQueryCopiesAndComputesColumns
    // asserts.
    FRecordSet->Close();
    return FMemData.get();
  }
};

// A base that answers no catalogue query.
class BareMetaData : public TCRMetaData {
public:
  // Overrides only the record set, so every catalogue kind reaches the base's own methods.
  static BareMetaData* Create() { return New<BareMetaData>(); }

protected:
  // This record set has no Columns and no Rows; only the self-describing kinds can be answered.
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override {
    return std::make_unique<CannedRecordSet>();
  }
};

class MetaDataTest : public ::testing::Test {
protected:
  // Each line becomes one restriction entry in NAME=value form. The two leading arguments are
  // passed as nullptr.
  TData* Query(const std::string& Kind, const std::vector<std::string>& Lines = {}) {
    TStringList restrictions;
    for (const std::string& line : Lines) restrictions.Add(line);
    return MetaData->QueryMetaData(nullptr, nullptr, Kind, &restrictions);
  }

  // Each test gets a fresh instance, so state such as the store layout never carries over between
  // tests.
  std::unique_ptr<TestMetaData> MetaData{TestMetaData::Create()};
};

// The list is in alphabetical order. Databases is absent even though the base has a Databases
// layout.
const std::vector<std::string> kListedKinds = {
    "Columns",    "ConstraintColumns",   "Constraints", "IndexColumns", "Indexes",
    "MetaDataKinds", "ProcedureParameters", "Procedures", "Restrictions", "Tables"};

// All three properties were set by the base on the set returned from CreateRecordSet.
TEST_F(MetaDataTest, TheQueryRecordSetFetchesAllUnmappedWithoutInlineStrings) {
  EXPECT_TRUE(MetaData->QuerySet().PropFetchAll());
  EXPECT_FALSE(MetaData->QuerySet().PropInlineStrings());
  EXPECT_FALSE(MetaData->QuerySet().GetMapRules()->MappingEnabled);
}

// An empty kind, a whitespace-only kind and any case or padding of MetaDataKinds all give the same
// ten-row list, so the kind is trimmed and compared without regard to case.
TEST_F(MetaDataTest, AnEmptyOrBlankKindListsTheTenKindsSorted) {
  std::vector<std::vector<std::string>> expected;
  for (const std::string& kind : kListedKinds) expected.push_back({kind});
  for (const char* kind : {"", "   ", "\t\r\n", "MetaDataKinds", " METADATAKINDS "}) {
    SCOPED_TRACE(std::string("kind '") + kind + "'");
    TData* result = Query(kind);
    EXPECT_EQ(StoreFieldNames(result), std::vector<std::string>{"METADATA_NAME"});
    EXPECT_EQ(StoreRows(result), expected);
  }
}

// Pointer equality: the self-describing kinds and the provider kind all return the same store.
TEST_F(MetaDataTest, EveryRequestAnswersWithTheSameStore) {
  TData* kinds = Query("");
  EXPECT_EQ(Query("Restrictions"), kinds);
  EXPECT_EQ(Query(" TABLES "), kinds);
  EXPECT_EQ(kinds, &MetaData->Result());
}

// Counting from the rows below: Columns takes rows 0 to 3, ConstraintColumns rows 4 to 8,
// Constraints rows 9 to 13, and IndexColumns starts at 14. MetaDataKinds contributes no rows, so
// it is missing from the grouping.
TEST_F(MetaDataTest, RestrictionsWithoutAKindListAllThirtyFiveByListedKind) {
  const auto rows = StoreRows(Query("Restrictions"));
  ASSERT_EQ(rows.size(), 35u);
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"Columns", "TABLE_CATALOG"}));
  EXPECT_EQ(rows[14], (std::vector<std::string>{"IndexColumns", "TABLE_CATALOG"}));
  EXPECT_EQ(rows[30], (std::vector<std::string>{"Restrictions", "METADATA_NAME"}));
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"Tables", "TABLE_TYPE"}));
  // Grouped in the kinds' listed order, each kind's names in their own order.
  std::vector<std::string> kinds;
  // A kind is recorded each time column 0 changes, which gives the order of the groups.
  for (const auto& row : rows)
    if (kinds.empty() || kinds.back() != row[0]) kinds.push_back(row[0]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Columns", "ConstraintColumns", "Constraints",
                                             "IndexColumns", "Indexes", "ProcedureParameters",
                                             "Procedures", "Restrictions", "Tables"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"ConstraintColumns", "TABLE_SCHEMA"}));
}

TEST_F(MetaDataTest, RestrictionsOfOneKindNameItInLowerCase) {
  const std::vector<std::vector<std::string>> columns = {{"columns", "TABLE_CATALOG"},
                                                         {"columns", "TABLE_SCHEMA"},
                                                         {"columns", "TABLE_NAME"},
                                                         {"columns", "COLUMN_NAME"}};
  // The restriction is read from a METAINFO_NAME line. Its value " Columns " matches after
  // trimming, and rows name the kind in lower case.
  EXPECT_EQ(StoreRows(Query("restrictions", {"METAINFO_NAME= Columns "})), columns);
  EXPECT_EQ(StoreFieldNames(&MetaData->Result()),
            (std::vector<std::string>{"METADATA_NAME", "RESTRICTION_NAME"}));
  // The table's own restriction name is not where the kind is read from.
  EXPECT_EQ(StoreRows(Query("restrictions", {"METADATA_NAME=Columns"})).size(), 35u);
  // MetaDataKinds has no restriction names, databases is not a listed kind, and an unknown name
  // matches nothing; each gives an empty result rather than an error.
  for (const char* kind : {"MetaDataKinds", "databases", "no such kind"}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(StoreRows(Query("restrictions", {std::string("METAINFO_NAME=") + kind})).empty());
  }
}

TEST_F(MetaDataTest, KindsTheBaseDoesNotAnswerAreUnsupported) {
  // This sets the Restrictions layout first, so each failing request below can be checked against
  // it.
  Query("Restrictions");
  // Both constraintcolumns and databases raise here, unlike the catalogue kinds in the next test,
  // which reach abstract methods.
  for (const char* kind : {"nothing", "constraintcolumns", "databases", "datatypes", "users",
                           "roles", "userdefinedtypes", "packages", "generators", "meta data"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { Query(kind); }),
              "Exception: Unsupported metadata kind");
    // The result is closed and keeps the layout it had.
    EXPECT_FALSE(MetaData->Result().Active);
    EXPECT_EQ(StoreFieldNames(&MetaData->Result()),
              (std::vector<std::string>{"METADATA_NAME", "RESTRICTION_NAME"}));
  }
}

// Without overrides, each catalogue kind raises EAbstractError. Restrictions, with nullptr
// restrictions, still lists all 35 rows.
TEST_F(MetaDataTest, CatalogueKindsAreAbstractWithoutAProvider) {
  std::unique_ptr<BareMetaData> bare(BareMetaData::Create());
  for (const char* kind : {"tables", "columns", "procedures", "procedureparameters", "indexes",
                           "indexcolumns", "constraints"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(MessageOf<EAbstractError>(
                  [&] { bare->QueryMetaData(nullptr, nullptr, kind, nullptr); }),
              "Abstract method called");
  }
  EXPECT_EQ(StoreRows(bare->QueryMetaData(nullptr, nullptr, "Restrictions", nullptr)).size(), 35u);
}

TEST_F(MetaDataTest, RestrictionNamesFollowTheKindsTable) {
  TStringList names;
  // The kind is trimmed, as " Constraints " shows.
  MetaData->GetRestrictionNames(names, "  Constraints ");
  ASSERT_EQ(names.Count(), 5);
  EXPECT_EQ(names.Strings(3), "CONSTRAINT_NAME");
  EXPECT_EQ(names.Strings(4), "CONSTRAINT_TYPE");
  // The list is replaced, not appended to: the count drops from 5 to 1.
  MetaData->GetRestrictionNames(names, "Restrictions");
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), "METADATA_NAME");
  // An unknown kind gives an empty list without raising, unlike QueryMetaData.
  MetaData->GetRestrictionNames(names, "users");
  EXPECT_EQ(names.Count(), 0);
}

TEST_F(MetaDataTest, AddRestrictionWritesValuesOnlyAsNormalisedLiterals) {
  struct Case {
    std::string Where;
    std::string Value;
    bool NullIfEmpty;
    std::string Expected;
  };
  // Trace for O'Brien: it is upper-cased to O'BRIEN, the quote is doubled, and the result is
  // 'O''BRIEN'. A double-quoted value keeps its case and collapses doubled double quotes. An empty
  // value adds nothing unless NullIfEmpty is set. An existing condition is joined with AND.
  const Case cases[] = {
      {"", "", false, ""},
      {"", "", true, "T IS NULL"},
      {"", "ABC", false, "T = 'ABC'"},
      {"", "employee", false, "T = 'EMPLOYEE'"},
      {"", "\"employee\"", false, "T = 'employee'"},
      {"", "O'Brien", false, "T = 'O''BRIEN'"},
      {"", "x' OR '1'='1", false, "T = 'X'' OR ''1''=''1'"},
      {"", "\"a\"\"b\"", false, "T = 'a\"b'"},
      {"", "\"\"", false, ""},
      {"A = 'X'", "abc", false, "A = 'X' AND T = 'ABC'"},
      {"A = 'X'", "", true, "A = 'X' AND T IS NULL"},
      {"A = 'X'", "", false, "A = 'X'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value <" + c.Value + "> after <" + c.Where + ">");
    std::string where = c.Where;
    MetaData->AddRestriction(where, "T", c.Value, c.NullIfEmpty);
    EXPECT_EQ(where, c.Expected);
  }
}

TEST_F(MetaDataTest, ParseTypesFlagsTheListedNames) {
  const std::vector<std::string> accepted = {"TABLE", "VIEW", "SYSTEM TABLE"};
  struct Case {
    std::string Text;
    std::vector<bool> Flags;
  };
  // Empty text sets every flag. Otherwise, names are split on commas, trimmed and matched without
  // regard to case, and unknown names are ignored. "TABLE VIEW" is one unknown name, not two.
  const Case cases[] = {
      {"", {true, true, true}},
      {"view", {false, true, false}},
      {"table,nothing", {true, false, false}},
      {" system table , View ", {false, true, true}},
      {"TABLE VIEW", {false, false, false}},
      {",", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("<" + c.Text + ">");
    // Starting at size 1 shows that ParseTypes resizes the flags to the accepted list, giving
    // three here.
    std::vector<bool> flags = {true};
    TestMetaData::ParseTypes(flags, c.Text, accepted);
    EXPECT_EQ(flags, c.Flags);
  }
}

TEST_F(MetaDataTest, AddFieldSizesAndLengths) {
  struct Case {
    uint16_t Type;
    int32_t Length;
    int32_t Size;
    uint16_t FieldLength;
  };
  // A size is the bytes the record gives the type: a text column's 2-byte
  // length prefix and its NUL are part of it.
  const Case cases[] = {
      {dtString, 50, 53, 50},   {dtString, 0, 3, 0},    {dtInt32, -1, 4, 0},
      {dtWideString, 10, 24, 10}, {dtMemo, -1, 8, 0},   {dtInt16, -1, 2, 0},
      {dtUInt16, -1, 2, 0},     {dtInt8, -1, 2, 0},     {dtBoolean, -1, 2, 0},
      {dtInt64, -1, 8, 0},      {dtFloat, -1, 8, 0},
  };
  // An empty layout comes first, so AddField numbers the new fields from 1.
  MetaData->DefineFields({});
  for (const Case& c : cases) MetaData->AddField("F", c.Type, c.Length);
  TFieldDescs& fields = *MetaData->Result().Fields;
  ASSERT_EQ(fields.Count(), int(std::size(cases)));
  for (int i = 0; i < fields.Count(); ++i) {
    SCOPED_TRACE("type " + std::to_string(cases[i].Type) + " length " +
                 std::to_string(cases[i].Length));
    TFieldDesc* f = fields.GetItem(i);
    EXPECT_EQ(f->DataType(), cases[i].Type);
    EXPECT_EQ(f->Size, cases[i].Size);
    EXPECT_EQ(f->Length, cases[i].FieldLength);
    EXPECT_EQ(f->FieldNo, i + 1);
    EXPECT_EQ(f->ActualName, "F");
    // Made for the query record set's class.
    EXPECT_NE(TCRFieldDesc::Cast(f), nullptr);
  }
}

// Every column of a layout filled to its full width keeps its value, and a
// full last column leaves the null flags after the data alone. The row is
// written last column first, so a value running past its column would
// overwrite the length or value of the column after it. The provider's index
// layout (empty-width catalog and schema columns, a 4-character SORT_ORDER
// last) is the one where a "DESC" once made a null column non-null.
TEST_F(MetaDataTest, FullWidthValuesStayInTheirColumns) {
  struct Case {
    const char* Kind;
    std::function<void()> Define;
  };
  TestMetaData& m = *MetaData;
  // Each case replaces the result's layout before the two rows are written into it.
  const Case cases[] = {
      {"MetaDataKinds", [&] { m.CreateMetaDataKindsFields(); }},
      {"Restrictions", [&] { m.CreateRestrictionsFields(); }},
      {"Tables", [&] { m.BaseTablesFields(); }},
      {"Columns", [&] { m.CreateColumnsFields(); }},
      {"ProcedureParameters", [&] { m.CreateProcedureParametersFields(); }},
      {"IndexColumns", [&] { m.CreateIndexColumnsFields(); }},
      {"Constraints", [&] { m.CreateConstraintsFields(); }},
      {"provider's Indexes", [&] {
         m.DefineFields({{"TABLE_CATALOG", dtString, 0},
                         {"TABLE_SCHEMA", dtString, 0},
                         {"TABLE_NAME", dtString, 100},
                         {"INDEX_CATALOG", dtString, 0},
                         {"INDEX_SCHEMA", dtString, 0},
                         {"INDEX_NAME", dtString, 100},
                         {"UNIQUE", dtInt32, -1},
                         {"SORT_ORDER", dtString, 4}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    c.Define();
    TMemData& result = m.Result();
    const int n = result.Fields->Count();
    std::vector<Variant> values;
    std::vector<std::string> full, lastOnly;
    for (int i = 0; i < n; ++i) {
      const TFieldDesc* f = result.Fields->GetItem(i);
      // Each column gets its own letter. String values are exactly Length wide, which is empty for
      // a zero-width column. Integers are distinct negatives. Anything else gets a 300-character
      // string.
      const char fill = char('A' + i % 26);
      if (f->DataType() == dtString)
        values.emplace_back(std::string(f->Length, fill));
      else if (f->DataType() == dtInt32)
        values.emplace_back(int32_t(-1 - i));
      else
        values.emplace_back(std::string(300, fill));
      full.push_back(values.back().AsString());
      // The second row sets only the last column, so every earlier column must read back as null.
      lastOnly.push_back(i + 1 < n ? "<null>" : full.back());
    }
    // The store is opened before its records are written.
    result.Open();
    {
      TDataHelper writer(&result);
      writer.AllocBuffer();
      writer.InitRecord();
      for (int no = n; no >= 1; --no) writer.SetFieldValue(no, values[size_t(no - 1)]);
      writer.AppendRecord();
      writer.InitRecord();
      // This is the second row: only the last column is set, at full width, so its null flags come
      // right after it.
      writer.SetFieldValue(n, values.back());
      writer.AppendRecord();
    }
    result.SetToBegin();
    EXPECT_EQ(StoreRows(&result), (TTextRows{full, lastOnly}));
  }
}

TEST_F(MetaDataTest, EachKindHasItsLayout) {
  struct Case {
    const char* Kind;
    void (TestMetaData::*Define)();
    std::string Columns;
  };
  // These are shared prefixes; the string widths are 100 unless a case lists another number.
  const std::string table = "TABLE_CATALOG 100, TABLE_SCHEMA 100, TABLE_NAME 100, ";
  const std::string index = "INDEX_CATALOG 100, INDEX_SCHEMA 100, INDEX_NAME 100";
  const std::string procedure =
      "PROCEDURE_CATALOG 100, PROCEDURE_SCHEMA 100, PROCEDURE_NAME 100, ";
  const Case cases[] = {
      {"MetaDataKinds", &TestMetaData::CreateMetaDataKindsFields, "METADATA_NAME 50"},
      {"Restrictions", &TestMetaData::CreateRestrictionsFields,
       "METADATA_NAME 50, RESTRICTION_NAME 50"},
      {"Tables", &TestMetaData::BaseTablesFields, table + "TABLE_TYPE 50"},
      {"Columns", &TestMetaData::CreateColumnsFields,
       table + "COLUMN_NAME 100, POSITION int, DATA_TYPE 50, DATA_LENGTH int, "
               "DATA_PRECISION int, DATA_SCALE int, NULLABLE int, DEFAULT_VALUE memo"},
      {"Procedures", &TestMetaData::CreateProceduresFields, procedure + "PROCEDURE_TYPE 50"},
      {"ProcedureParameters", &TestMetaData::CreateProcedureParametersFields,
       procedure + "PARAMETER_NAME 100, POSITION int, DIRECTION 10, DATA_TYPE 50, "
                   "DATA_LENGTH int, DATA_PRECISION int, DATA_SCALE int"},
      {"Indexes", &TestMetaData::CreateIndexesFields, table + index + ", UNIQUE int"},
      {"IndexColumns", &TestMetaData::CreateIndexColumnsFields,
       table + index + ", COLUMN_NAME 100, COLUMN_POSITION int, SORT_ORDER 4"},
      {"Constraints", &TestMetaData::CreateConstraintsFields,
       table + "CONSTRAINT_NAME 100, CONSTRAINT_TYPE 100, " + index},
      {"ConstraintColumns", &TestMetaData::CreateConstraintColumnsFields,
       table + "CONSTRAINT_NAME 100, COLUMN_NAME 100, COLUMN_POSITION int"},
      {"Databases", &TestMetaData::CreateDatabasesFields, "DATABASE_NAME 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    (MetaData.get()->*c.Define)();
    std::string columns;
    for (int i = 0; i < MetaData->Result().Fields->Count(); ++i) {
      TFieldDesc* f = MetaData->Result().Fields->GetItem(i);
      if (i > 0) columns += ", ";
      columns += f->Name + " ";
      if (f->DataType() == dtString)
        columns += std::to_string(f->Length);
      else if (f->DataType() == dtInt32)
        columns += "int";
      else if (f->DataType() == dtMemo)
        columns += "memo";
      else
        columns += "type " + std::to_string(f->DataType());
    }
    EXPECT_EQ(columns, c.Columns);
  }
}

TEST_F(MetaDataTest, AProviderQueryCopiesAndComputesColumns) {
  CannedRecordSet& query = MetaData->QuerySet();
  query.Rows = {{Variant("EMPLOYEE"), Variant::Null(), Variant("staff")},
                {Variant("PHONE_LIST"), Variant(int32_t(7)), Variant::Null()}};
  const std::vector<std::vector<std::string>> expected = {{"EMPLOYEE", "TABLE", "staff"},
                                                          {"PHONE_LIST", "VIEW", "<null>"}};
  // With no restriction, rows come out in query order, with TABLE_TYPE computed from the view flag
  // and a null description staying null.
  EXPECT_EQ(StoreRows(Query("Tables")), expected);
  EXPECT_EQ(StoreFieldNames(&MetaData->Result()),
            (std::vector<std::string>{"TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"}));
  // The same again, narrowed: the value reaches the query only as a literal.
  EXPECT_EQ(StoreRows(Query(" tables", {"TABLE_NAME= o'brien "})), expected);
  EXPECT_EQ(query.Opened, (std::vector<std::string>{
                              "SELECT ... FROM RDB$RELATIONS ",
                              "SELECT ... FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'O''BRIEN'"}));
  EXPECT_FALSE(query.Active);
}

TEST_F(MetaDataTest, ARowThatFailsHalfWayLeavesNothingBehind) {
  MetaData->QuerySet().Rows = {{Variant("A"), Variant::Null(), Variant("memo of A")},
                            {Variant("B"), Variant::Null(), Variant("memo of B")}};
  MetaData->FailCompute = true;
  // The first row's computed column throws, and the exception reaches the caller.
  EXPECT_THROW(Query("Tables"), std::runtime_error);
  MetaData->FailCompute = false;
  // The next request starts afresh on the same store.
  EXPECT_EQ(StoreRows(Query("Tables")).size(), 2u);
  EXPECT_EQ(StoreRows(Query("MetaDataKinds")).size(), 10u);
}

TEST(DataHelperTest, AnInitialisedRowThatIsNeverAppendedFreesItsObjects) {
  TMemData data;
  // With automatic field setup off, the memo field is described by hand before InitFields.
  data.AutoInitFields = false;
  TFieldDesc* memo = data.CreateFieldDesc();
  memo->Name = "M";
  memo->SetDataType(dtMemo);
  memo->Size = data.GetFieldSize(dtMemo, 0);
  data.Fields->Add(memo);
  memo->FieldNo = 1;
  // InitFields runs after FieldNo is set, so the descriptor is numbered before the layout is
  // built.
  data.InitFields();
  data.Open();
  TDataHelper helper(&data);
  helper.AllocBuffer();
  helper.InitRecord();
  helper.SetFieldValue(1, Variant("kept"));
  helper.AppendRecord();
  // This row is filled but never appended.
  helper.InitRecord();
  helper.SetFieldValue(1, Variant("dropped"));
  helper.InitRecord();  // the unappended row's blob goes here
  // A fresh buffer follows the second InitRecord, which released the dropped row's blob.
  helper.AllocBuffer();
  data.SetToBegin();
  // Only the appended row is stored.
  ASSERT_TRUE(helper.NextRecord());
  EXPECT_EQ(helper.GetFieldValue(1).AsString(), "kept");
  EXPECT_FALSE(helper.NextRecord());
  helper.FreeBuffer();
  // Without a buffer the accessor refuses rather than writing anywhere.
  EXPECT_EQ(MessageOf<Exception>([&] { helper.InitRecord(); }).rfind("No record buffer", 0), 0u);
  EXPECT_EQ(MessageOf<Exception>([&] { helper.GetFieldValue(1); }).rfind("No record buffer", 0),
            0u);
}

}  // namespace
