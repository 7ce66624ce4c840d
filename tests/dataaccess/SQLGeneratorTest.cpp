// The SQL generator: INSERT, UPDATE and DELETE texts, parameter occurrences
// and names, key conditions and their errors, the null and change tests,
// and the dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataaccess/SQLGeneratorFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Fields 0 to 3 are K1, K2, A and B, reached by index in every test below.
const std::vector<RecordSetColumn> kColumns = {
    {"K1", dtInt32}, {"K2", dtInt32}, {"A", dtInt32}, {"B", dtString, 20}};

// Every occurrence's offset and start point at a "?" of the statement.
void ExpectMarksAt(const TDASQLGenerator& gen, const TDAParamsInfo& params, const std::string& sql) {
  for (int i = 0; i < params.Count(); ++i) {
    const TDAParamInfo* p = params.GetItem(i);
    // Offset plus StartPosition is the 1-based place of the mark in the whole statement.
    const int32_t at = gen.GetParamOffset(*p) + p->StartPosition;
    // Checked first so that an offset past the end fails here and never indexes outside the
    // string.
    ASSERT_LE(at, int32_t(sql.size())) << p->ParamName;
    EXPECT_EQ('?', sql[size_t(at - 1)]) << p->ParamName;
    // Positional marks are one character long, so each ends one past its start.
    EXPECT_EQ(p->StartPosition + 1, p->EndPosition) << p->ParamName;
  }
}

// K1 and K2 are not fields of T, so only A and B are inserted.
TEST(SQLGenerator, InsertTextOccurrencesAndOffset) {
  GenSetup s(kColumns, {"A", "B"}, "K1;K2");
  TDAParamsInfo params;
  const std::string sql = s.gen->GenerateSQL(params, stInsert, false);
  EXPECT_EQ("INSERT INTO T\n  (A, B)\nVALUES\n  (?, ?)", sql);
  ASSERT_EQ(2, params.Count());
  // Start positions count within the VALUES builder ("?, ?"), not within the statement, which is
  // why GetParamOffset is needed.
  EXPECT_EQ(1, params.GetItem(0)->StartPosition);
  EXPECT_EQ(4, params.GetItem(1)->StartPosition);
  // "INSERT INTO T\n  (" + "A, B" + ")\nVALUES\n  (" stand before the marks.
  EXPECT_EQ(17 + 4 + 12, s.gen->GetParamOffset(*params.GetItem(0)));
  // INSERT parameters take the plain field name, with no Old prefix and no index.
  EXPECT_EQ("A", params.GetItem(0)->ParamName);
  EXPECT_EQ(s.rs.Field(3), params.GetItem(1)->Field);
  EXPECT_FALSE(params.GetItem(1)->Old);
  EXPECT_EQ(pdInput, params.GetItem(1)->ParamType);
  ExpectMarksAt(*s.gen, params, sql);
}

TEST(SQLGenerator, InsertOfModifiedFieldsLeavesOutUnchangedNulls) {
  GenSetup s(kColumns, {"A", "B"}, "K1");
  // Only B has a value in the new record. A, which is null there, is left out of the modified-only
  // insert.
  s.New->Put(3, Variant("x"));
  TDAParamsInfo params;
  EXPECT_EQ("INSERT INTO T\n  (B)\nVALUES\n  (?)", s.gen->GenerateSQL(params, stInsert, true));
  // With no field at all the header is still written.
  s.New->Put(3, Variant());
  EXPECT_EQ("INSERT INTO T\n  ()\nVALUES\n  ()", s.gen->GenerateSQL(params, stInsert, true));
  // The occurrences from the previous call are gone, so params reports none.
  EXPECT_EQ(0, params.Count());
}

// The old keys are set to 1 and 2, so both become marks. Row two changes nothing and yields an
// empty statement with no occurrences. A null becoming a value counts as a change. With
// ModifiedOnly false, every field is written.
TEST(SQLGenerator, UpdateOfModifiedFieldsOnly) {
  struct Row {
    Variant OldA, NewA, OldB, NewB;
    bool ModifiedOnly;
    std::string Expected;
  } rows[] = {
      {Variant(1), Variant(2), Variant("x"), Variant("x"), true,
       "UPDATE T\nSET\n  A = ?\nWHERE\n  K1 = ? AND K2 = ?"},
      {Variant(1), Variant(1), Variant("x"), Variant("x"), true, ""},
      // Byte for byte: a change of letter case is a change.
      {Variant(1), Variant(1), Variant("abc"), Variant("ABC"), true,
       "UPDATE T\nSET\n  B = ?\nWHERE\n  K1 = ? AND K2 = ?"},
      {Variant(), Variant(), Variant(), Variant("x"), true,
       "UPDATE T\nSET\n  B = ?\nWHERE\n  K1 = ? AND K2 = ?"},
      {Variant(1), Variant(1), Variant("x"), Variant("x"), false,
       "UPDATE T\nSET\n  A = ?, B = ?\nWHERE\n  K1 = ? AND K2 = ?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Expected);
    GenSetup s(kColumns, {"A", "B"}, "K1;K2");
    s.Old->Put(0, Variant(1));
    s.Old->Put(1, Variant(2));
    s.Old->Put(2, row.OldA);
    s.New->Put(2, row.NewA);
    s.Old->Put(3, row.OldB);
    s.New->Put(3, row.NewB);
    TDAParamsInfo params;
    const std::string sql = s.gen->GenerateSQL(params, stUpdate, row.ModifiedOnly);
    EXPECT_EQ(row.Expected, sql);
    // An empty statement must also leave no occurrence behind.
    if (sql.empty()) {
      EXPECT_EQ(0, params.Count());
    }
    ExpectMarksAt(*s.gen, params, sql);
  }
}

// The key condition reads only the old record. K2 is set in the new record, yet it still reads IS
// NULL, and K1's occurrence is named Old_K1 and flagged Old.
TEST(SQLGenerator, KeyConditionWithANullKey) {
  GenSetup s(kColumns, {"A", "B"}, "K1;K2");
  s.Old->Put(0, Variant(7));
  s.New->Put(1, Variant(8));  // the new record does not count
  TDAParamsInfo params;
  const std::string sql = s.gen->GenerateSQL(params, stDelete, false);
  EXPECT_EQ("DELETE FROM T\nWHERE\n  K1 = ? AND K2 IS NULL", sql);
  ASSERT_EQ(1, params.Count());
  EXPECT_TRUE(params.GetItem(0)->Old);
  EXPECT_EQ("Old_K1", params.GetItem(0)->ParamName);
  EXPECT_EQ(s.rs.Field(0), params.GetItem(0)->Field);
  ExpectMarksAt(*s.gen, params, sql);
}

TEST(SQLGenerator, WithoutKeysTheConditionUsesTheDataFields) {
  // With no update keys, the data fields of the old record form the condition: A is 1 and B is
  // null.
  GenSetup s(kColumns, {"A", "B"}, "");
  s.Old->Put(2, Variant(1));
  TDAParamsInfo params;
  EXPECT_EQ("DELETE FROM T\nWHERE\n  A = ? AND B IS NULL", s.gen->GenerateSQL(params, stDelete, false));

  struct Row {
    std::vector<RecordSetColumn> Columns;
    std::set<std::string> TableFields;
  } rows[] = {
      {{{"M", dtMemo}, {"N", dtBlob}}, {"M", "N"}},  // only blobs
      {kColumns, {}},                                // no data fields
  };
  // Blob-only columns and the lack of any data field both leave nothing to build a condition from,
  // and both throw.
  for (const Row& row : rows) {
    GenSetup none(row.Columns, row.TableFields, "");
    EXPECT_EQ("Key fields not found",
              MessageOf<Exception>([&] { none.gen->GenerateSQL(params, stDelete, false); }));
  }
}

// A generator whose parameter-name rules the test sets.
class NamingGenerator : public TDASQLGenerator {
public:
  using TDASQLGenerator::TDASQLGenerator;
  // The test sets whether marks are "?" or named, and how long a parameter name may be.
  bool UsePositionalParams() override { return Positional; }
  int32_t MaxParamNameLength() override { return MaxLength; }
  bool Positional = true;
  int32_t MaxLength = 2147483647;
};

// With index 3 and Old, the name reads P_3_Old_K1, while index -1 gives the plain field name.
// Named marks get a ":" prefix. A name holding a space is quoted when quotes are allowed. If not,
// a positional name falls back to P_3_Old_1 and a named one turns the space into an underscore. A
// limit of 9 is below the 10 characters of P_3_Old_K1, so the name falls back to P_3_Old_1 as
// well.
TEST(SQLGenerator, ParameterNames) {
  struct Row {
    std::string FieldName;
    int32_t Index;
    bool Old;
    bool QuotesAllowed;
    bool Positional;
    int32_t MaxLength;
    std::string Name;
    std::string Mark;
  } rows[] = {
      {"K1", 3, true, true, true, 2147483647, "P_3_Old_K1", "?"},
      {"K1", -1, false, true, true, 2147483647, "K1", "?"},
      {"K1", 0, false, true, false, 2147483647, "P_0_K1", ":P_0_K1"},
      {"MY KEY", 3, true, true, true, 2147483647, "\"P_3_Old_MY KEY\"", "?"},
      {"MY KEY", 3, true, false, true, 2147483647, "P_3_Old_1", "?"},
      {"MY KEY", 3, true, false, false, 2147483647, "P_3_Old_MY_KEY", ":P_3_Old_MY_KEY"},
      {"K1", 3, true, true, true, 9, "P_3_Old_1", "?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    GenSetup s({{row.FieldName, dtInt32}}, {}, "");
    if (!row.QuotesAllowed) s.rs.Command()->SQLInfoClass = &NoQuotedParamsSQLInfo::Create;
    NamingGenerator gen(&BufferService::Create);
    gen.SetRecordSet(&s.rs);
    gen.Positional = row.Positional;
    gen.MaxLength = row.MaxLength;
    TDAParamsInfo params;
    AnsiStringBuilder sb(10);
    sb.Append("X = ");
    TDAParamInfo* p = gen.AddParam(params, sb, s.rs.Field(0), stDelete, pdInput, row.Index, row.Old, true);
    EXPECT_EQ(row.Name, p->ParamName);
    EXPECT_EQ("X = " + row.Mark, sb.ToString());
    // "X = " is 4 characters, so the mark starts at 5.
    EXPECT_EQ(5, p->StartPosition);
    // EndPosition is one past the end of the builder, so a named mark covers the whole ":" name.
    EXPECT_EQ(sb.Length() + 1, p->EndPosition);
    // The occurrence points at this local builder, which belongs to no generated statement, so
    // GetParamOffset throws.
    EXPECT_EQ(&sb, p->SB);
    // A builder of no statement has no offset.
    EXPECT_EQ("Internal error in TDASQLGenerator.GetParamOffset.\r\nInvalid ParamInfo.SB: Unknown",
              MessageOf<Exception>([&] { gen.GetParamOffset(*p); }));
  }
}

TEST(SQLGenerator, ARefreshParameterWhoseNameIsInUseIsRenamed) {
  GenSetup s(kColumns, {"A", "B"}, "K1;K2");
  s.New->Put(0, Variant(1));
  s.New->Put(1, Variant(2));
  // Refresh keys take the plain field name unless the service reports it in use. Then K2 becomes
  // P_1_K2, with index 1.
  s.service->InUse = {"K2"};
  TDAParamsInfo params;
  s.gen->GenerateSQL(params, stRefresh, false);
  ASSERT_EQ(2, params.Count());
  EXPECT_EQ("K1", params.GetItem(0)->ParamName);
  EXPECT_EQ("P_1_K2", params.GetItem(1)->ParamName);
}

TEST(SQLGenerator, DispatcherStatementTypes) {
  GenSetup s(kColumns, {"A", "B"}, "K1");
  TDAParamsInfo params;
  // Query, custom and batch update statements are refused when an updating table exists.
  for (TStatementType type : {stQuery, stCustom, stBatchUpdate}) {
    SCOPED_TRACE(int(type));
    EXPECT_EQ("Bad statement type",
              MessageOf<Exception>([&] { s.gen->GenerateSQL(params, type, false); }));
  }
  // A lock statement is empty.
  EXPECT_EQ("", s.gen->GenerateSQL(params, stLock, false));
  s.service->SQL = "SELECT * FROM T";
  // A record count goes through the service's SQL, as GenerateRecCountSQL(true) does.
  EXPECT_EQ("SELECT COUNT(*) FROM (SELECT * FROM T)", s.gen->GenerateSQL(params, stRecCount, false));
}

TEST(SQLGenerator, WithoutUpdatingTableEveryStatementIsEmpty) {
  GenRecordSet rs(kColumns);
  rs.Open();
  rs.SetProp(prUpdatingTable, Variant(std::string()));
  // No table is bound, so there is no updating table.
  ASSERT_EQ(-1, rs.GetUpdatingTableIndex());
  std::unique_ptr<TDASQLGenerator> gen = TDASQLGenerator::Create(&BufferService::Create);
  gen->SetRecordSet(&rs);
  TDAParamsInfo params;
  params.Add();
  // stQuery also returns empty here, where it otherwise throws, so the updating-table check comes
  // first. The extra occurrence added above is left untouched.
  for (TStatementType type : {stInsert, stUpdate, stDelete, stRefresh, stQuery}) {
    EXPECT_EQ("", gen->GenerateSQL(params, type, false));
    EXPECT_EQ(1, params.Count());
  }
  // Without a record set the dispatcher's check fails.
  std::unique_ptr<TDASQLGenerator> unbound = TDASQLGenerator::Create(&BufferService::Create);
  // A generator never given a record set fails an assertion.
  EXPECT_NE(std::string::npos, MessageOf<Exception>([&] {
                                 unbound->GenerateSQL(params, stInsert, false);
                               }).find("Assertion failed (DASQLGenerator, line"));
}

TEST(SQLGenerator, TableNameMustBeGiven) {
  GenSetup s(kColumns, {"A", "B"}, "K1");
  // An empty table name makes the INSERT throw.
  s.rs.GetTablesInfo()->Items(0)->SetTableName("");
  TDAParamsInfo params;
  EXPECT_EQ("TableInfo name must be provided",
            MessageOf<Exception>([&] { s.gen->GenerateSQL(params, stInsert, false); }));
}

TEST(SQLGenerator, TheBaseServiceAnswersNoRecordBuffers) {
  // The base service class supplies neither record buffers nor statement text.
  GenSetup s(kColumns, {"A", "B"}, "K1", "", &TSQLGeneratorService::Create);
  TDAParamsInfo params;
  // DELETE reads the old record for its key condition, and that request throws.
  EXPECT_EQ("Abstract method called",
            MessageOf<Exception>([&] { s.gen->GenerateSQL(params, stDelete, false); }));
  // The record count asks the service for its SQL, which throws as well.
  EXPECT_EQ("Abstract method called",
            MessageOf<Exception>([&] { s.gen->GenerateRecCountSQL(true); }));
  // Nothing needs a buffer for a plain INSERT.
  EXPECT_EQ("INSERT INTO T\n  (A, B)\nVALUES\n  (?, ?)", s.gen->GenerateSQL(params, stInsert, false));
}

TEST(SQLGenerator, DecodeInternalParamName) {
  struct Row {
    const char* Name;
    int32_t Expected;
  } rows[] = {{"_12", 12}, {"_0", 0}, {"_", -1}, {"_1a", -1}, {"P_1", -1}, {"", -1},
              {"_-1", -1}, {"_99999999999", -1}};
  GenSetup s(kColumns, {}, "");
  // Only "_" followed by decimal digits that fit an int32 decodes. A sign, a letter, a prefix, an
  // empty name or 99999999999 gives -1.
  for (const Row& row : rows) EXPECT_EQ(row.Expected, s.gen->DecodeInternalParamName(row.Name)) << row.Name;
  // The internal name is the text prefixed with "_".
  EXPECT_EQ("_3", s.gen->GetInternalParamName("3"));
}

TEST(SQLGenerator, FieldModifiedComparesByteForByte) {
  struct Row {
    int Field;
    Variant Old, New;
    bool Modified;
  } rows[] = {
      {2, Variant(1), Variant(1), false}, {2, Variant(1), Variant(2), true},
      {2, Variant(), Variant(), false},   {2, Variant(), Variant(0), true},
      {2, Variant(0), Variant(), true},   {3, Variant("abc"), Variant("abc"), false},
      {3, Variant("abc"), Variant("ABC"), true}, {3, Variant("abc"), Variant("abcd"), true},
  };
  // Null against 0 is a change, and letter case counts.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Old.IsNull() ? "null" : row.Old.AsString());
    GenSetup s(kColumns, {"A", "B"}, "K1");
    s.Old->Put(row.Field, row.Old);
    s.New->Put(row.Field, row.New);
    EXPECT_EQ(row.Modified, s.gen->FieldModified(s.rs.Field(row.Field)));
  }
  // The buffers are asked once until the next Clear.
  GenSetup s(kColumns, {"A", "B"}, "K1");
  s.gen->FieldModified(s.rs.Field(2));
  s.gen->FieldModified(s.rs.Field(3));
  // The first call fetches the old buffer, and the second reuses it.
  EXPECT_EQ(1, s.service->OldAsked);
  // Clear drops the held buffer, so the next call asks the service again.
  s.gen->Clear();
  s.gen->FieldModified(s.rs.Field(2));
  EXPECT_EQ(2, s.service->OldAsked);
}

TEST(SQLGenerator, BlobModified) {
  struct Row {
    bool InCacheProcessing;
    bool Rollback;
    bool ServiceSays;
    bool Modified;
  } rows[] = {
      {false, false, false, false},
      {false, false, true, true},   // the service knows of a change
      {false, true, false, true},   // the new blob keeps its former content
      {true, false, false, true},   // applying: old and new are two blobs
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.InCacheProcessing) + std::to_string(row.Rollback) +
                 std::to_string(row.ServiceSays));
    // Complex records give both buffers real blobs for M.
    GenSetup s({{"K", dtInt32}, {"M", dtMemo}}, {"M"}, "K", "", &BufferService::Create, true);
    TFieldDesc* memo = s.rs.Field(1);
    ASSERT_TRUE(memo->IsBlob());
    s.rs.InCacheProcessing = row.InCacheProcessing;
    s.service->BlobModified = row.ServiceSays;
    if (row.Rollback) {
      // Rollback is enabled and saved on the new record's blob.
      TBlob* blob = s.rs.GetBlob(memo, s.New->get());
      blob->EnableRollback();
      blob->SaveToRollback();
    }
    EXPECT_EQ(row.Modified, s.gen->FieldModified(memo));
  }
}

TEST(SQLGenerator, NullTestOfStructuredObjects) {
  // An array has no child fields: its own null state counts, whatever
  // field follows it.
  GenSetup arrays({{"ARR", dtArray}, {"A", dtInt32}}, {}, "");
  ASSERT_TRUE(arrays.rs.Field(0)->IsObject());
  // The field after the array has a value, yet the array still reads null.
  arrays.Old->Put(1, Variant(5));
  EXPECT_TRUE(arrays.gen->FieldIsNull(arrays.rs.Field(0), true));
  // Marking the array itself non-null in the old buffer is what changes the answer.
  arrays.rs.SetNull(arrays.rs.Field(0), arrays.Old->get(), false);
  EXPECT_FALSE(arrays.gen->FieldIsNull(arrays.rs.Field(0), true));

  // An object with children is null when every child is, also when a
  // plain field follows them.
  struct Row {
    std::set<std::string> NullChildren;
    bool Null;
  } rows[] = {{{"OBJ.X", "OBJ.Y"}, true}, {{"OBJ.X"}, false}, {{}, false}};
  for (const Row& row : rows) {
    // OBJ is non-null and the following A has a value. The answer comes only from NullChildren,
    // through GetChildFieldIsNull: it is null only when both children are listed.
    GenSetup s({{"OBJ", dtArray}, {"OBJ.X", dtInt32}, {"OBJ.Y", dtInt32}, {"A", dtInt32}}, {}, "");
    s.rs.Field(1)->SetParentField(s.rs.Field(0));
    s.rs.Field(2)->SetParentField(s.rs.Field(0));
    s.rs.SetNull(s.rs.Field(0), s.New->get(), false);
    s.New->Put(3, Variant(1));
    s.rs.NullChildren = row.NullChildren;
    EXPECT_EQ(row.Null, s.gen->FieldIsNull(s.rs.Field(0), false)) << row.NullChildren.size();
  }
}

TEST(SQLGenerator, CloneIsOfTheSameClassAndBoundToTheSameRecordSet) {
  GenSetup s(kColumns, {"A", "B"}, "K1");
  // The clone is bound to the same record set, but it gets its own service of the same class.
  std::unique_ptr<TSQLGenerator> clone = s.gen->Clone();
  auto* copy = dynamic_cast<TDASQLGenerator*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(&s.rs, copy->GetRecordSet());
  EXPECT_NE(s.gen->GetService(), copy->GetService());
  EXPECT_NE(nullptr, dynamic_cast<BufferService*>(copy->GetService()));
}

TEST(SQLGenerator, AbstractGeneratorSlots) {
  // The base generator has no record count or clone of its own, and each throws.
  TSQLGenerator base;
  EXPECT_EQ("Abstract method called", MessageOf<Exception>([&] { base.GenerateRecCountSQL(true); }));
  EXPECT_EQ("Abstract method called", MessageOf<Exception>([&] { base.Clone(); }));
}

}  // namespace
