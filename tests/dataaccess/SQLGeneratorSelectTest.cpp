// The generator's SELECT-type statements: refresh, the check of deleted
// records, record count, table statements and smart fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataaccess/SQLGeneratorFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Four columns whose field indexes 0 to 3 are K1, K2, A and B. The tests reach fields only by
// these indexes, through Put and Field, so reordering the list changes every test below.
const std::vector<RecordSetColumn> kColumns = {
    {"K1", dtInt32}, {"K2", dtInt32}, {"A", dtInt32}, {"B", dtString, 20}};

// Only A and B belong to table T, so they form the select list. Their aliases _2 and _3 match
// their field indexes. The keys K1 and K2 are not in the table fields, yet they still make up the
// condition.
TEST(SQLGeneratorSelect, RefreshSelectsTheDataFieldsByKey) {
  GenSetup s(kColumns, {"A", "B"}, "K1;K2", "X");
  s.New->Put(0, Variant(1));
  s.New->Put(1, Variant(2));
  TDAParamsInfo params;
  // The false last argument asks for every field and not only the modified ones, as in the INSERT
  // tests.
  const std::string sql = s.gen->GenerateSQL(params, stRefresh, false);
  EXPECT_EQ("SELECT A AS _2, B AS _3 FROM T X\nWHERE\n  K1 = ? AND K2 = ?", sql);
  ASSERT_EQ(2, params.Count());
  // Without cached updates the key comes from the new record.
  EXPECT_FALSE(params.GetItem(0)->Old);
  EXPECT_EQ("K1", params.GetItem(0)->ParamName);
  // GetParamOffset counts the text written before the builder that holds the occurrence, and
  // StartPosition is 1-based within that builder. Their sum is the 1-based place of the mark,
  // hence the minus one.
  const int32_t at = s.gen->GetParamOffset(*params.GetItem(1)) + params.GetItem(1)->StartPosition;
  EXPECT_EQ('?', sql[size_t(at - 1)]);

  // With cached updates that are not being applied, from the old record.
  s.rs.CachedUpdates = true;
  // With CachedUpdates on, the key values are read from the Old buffer, which is still all null.
  // Each key then becomes IS NULL and takes no parameter.
  EXPECT_EQ("SELECT A AS _2, B AS _3 FROM T X\nWHERE\n  K1 IS NULL AND K2 IS NULL",
            s.gen->GenerateSQL(params, stRefresh, false));
  // Giving K1 a value in the old record turns its test back into a mark, while K2 stays IS NULL.
  s.Old->Put(0, Variant(1));
  s.gen->GenerateSQL(params, stRefresh, false);
  // Two occurrences were left by the earlier call, and the count is now 1, so each generated
  // statement replaces the occurrences from before.
  ASSERT_EQ(1, params.Count());
  EXPECT_TRUE(params.GetItem(0)->Old);
}

// With no field of T other than the key, the refresh selects the key K1 itself.
TEST(SQLGeneratorSelect, RefreshWithoutDataFieldsSelectsTheKeys) {
  GenSetup s(kColumns, {}, "K1");
  // K1 is tied to table T here because the table field set given above is empty. It is also marked
  // read-only before the statement is built.
  s.rs.Field(0)->TableInfo = s.rs.GetTablesInfo()->Items(0);
  s.rs.Field(0)->ReadOnly = true;
  TDAParamsInfo params;
  EXPECT_EQ("SELECT K1 AS _0 FROM T\nWHERE\n  K1 IS NULL", s.gen->GenerateSQL(params, stRefresh, false));
}

// The service's statement text is kept and the key condition is appended. An existing WHERE
// condition is wrapped in parentheses, and a statement without one gets a new WHERE.
TEST(SQLGeneratorSelect, RefreshWithQueryAddsTheKeyCondition) {
  struct Row {
    std::string SQL;
    std::string Expected;
  } rows[] = {
      {"SELECT * FROM T WHERE A = 1", "SELECT * FROM T WHERE (A = 1) AND \n  K1 = ? "},
      {"SELECT * FROM T", "SELECT * FROM T\nWHERE \n  K1 = ? "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.SQL);
    // Each property gets a fresh setup, so the other one stays unset and each alone must give the
    // same text.
    for (int prop : {prRefreshWithQuery, prReadOnly}) {
      GenSetup s(kColumns, {"A", "B"}, "K1");
      s.rs.SetProp(prop, Variant(true));
      s.New->Put(0, Variant(4));
      // The refresh text comes from the service's SQL, not from its FinalSQL.
      s.service->SQL = row.SQL;
      TDAParamsInfo params;
      EXPECT_EQ(row.Expected, s.gen->GenerateSQL(params, stRefresh, false));
      EXPECT_EQ(1, params.Count());
    }
  }
}

// Over two tables the key names are qualified by the alias (or the table
// name), and the refresh reads the fields of every table.
TEST(SQLGeneratorSelect, RefreshWithQueryOverTwoTables) {
  // K1 belongs to T with alias X, and field 1 (K2) is moved to table U below. So the condition
  // names X.K1 and U.K2.
  GenSetup s(kColumns, {"K1", "A", "B"}, "K1;K2", "X");
  TCRTableInfo* other = s.rs.GetTablesInfo()->Add();
  other->SetTableName("U");
  s.rs.Field(1)->TableInfo = other;
  s.rs.SetProp(prRefreshWithQuery, Variant(true));
  s.New->Put(0, Variant(1));
  s.New->Put(1, Variant(2));
  s.service->SQL = "SELECT * FROM T X, U WHERE X.A = U.K2";
  TDAParamsInfo params;
  EXPECT_EQ("SELECT * FROM T X, U WHERE (X.A = U.K2) AND \n  X.K1 = ? AND U.K2 = ? ",
            s.gen->GenerateSQL(params, stRefresh, false));
  // One occurrence per key, both read from the new record, as cached updates are off.
  EXPECT_EQ(2, params.Count());
  // Other statements name the fields alone.
  EXPECT_EQ("DELETE FROM T\nWHERE\n  K1 IS NULL AND K2 IS NULL",
            s.gen->GenerateSQL(params, stDelete, false));
}

// Here the key K2 is named KEY2 in the record set, but the statements must use K2.
TEST(SQLGeneratorSelect, QuickRefreshAndCheckOfDeletedRecords) {
  GenSetup s(kColumns, {"A", "B"}, "K1;K2");
  // Renaming only the field tests that conditions and ORDER BY use the actual name K2.
  s.rs.Field(1)->Name = "KEY2";  // ActualName stays K2
  s.Old->Put(0, Variant(1));
  s.service->FinalSQL = "SELECT K1, K2 AS KEY2, A FROM T WHERE A > 0 ORDER BY A";
  TDAParamsInfo params;
  // The final statement is kept whole, and the key condition from the old record is ANDed inside
  // its WHERE, ahead of ORDER BY. K2 is null in the old record, so it reads IS NULL.
  EXPECT_EQ("SELECT K1, K2 AS KEY2, A FROM T WHERE (A > 0) AND K1 = ? AND K2 IS NULL  ORDER BY A",
            s.gen->GenerateSQL(params, stRefreshQuick, false));
  EXPECT_EQ(1, params.Count());
  EXPECT_TRUE(params.GetItem(0)->Old);
  // Only the key columns are selected, each with its field name as alias where that name differs.
  // The WHERE is kept and the ORDER BY is replaced by the keys.
  EXPECT_EQ("SELECT K1, K2 AS KEY2 FROM T WHERE A > 0 ORDER BY K1, K2",
            s.gen->GenerateSQL(params, stRefreshCheckDeleted, false));
  // A statement without a WHERE gets none added.
  s.service->FinalSQL = "SELECT * FROM T";
  EXPECT_EQ("SELECT K1, K2 AS KEY2 FROM T ORDER BY K1, K2",
            s.gen->GenerateSQL(params, stRefreshCheckDeleted, false));
}

// With true the service's SQL is wrapped as it stands, named parameter, comment and newline
// included. With false its FinalSQL is wrapped.
TEST(SQLGeneratorSelect, RecordCount) {
  GenSetup s(kColumns, {}, "");
  const std::string text = "SELECT A, B FROM T WHERE A = :A -- c\n";
  s.service->SQL = text;
  s.service->FinalSQL = "SELECT A, B FROM T WHERE A = ?";
  EXPECT_EQ("SELECT COUNT(*) FROM (" + text + ")", s.gen->GenerateRecCountSQL(true));
  EXPECT_EQ("SELECT COUNT(*) FROM (SELECT A, B FROM T WHERE A = ?)", s.gen->GenerateRecCountSQL(false));
  // An empty SQL text throws instead of giving a count over nothing.
  s.service->SQL.clear();
  EXPECT_EQ("No SQL statement provided", MessageOf<Exception>([&] { s.gen->GenerateRecCountSQL(true); }));
}

// Order fields that are empty or blank add no ORDER BY, and others are trimmed. A name holding a
// space is quoted, and prQuoteNames on the command quotes even plain names.
TEST(SQLGeneratorSelect, TableStatements) {
  GenSetup s(kColumns, {}, "");
  struct Row {
    std::string Table, OrderFields, Expected;
  } rows[] = {
      {"T", "", "SELECT * FROM T\n"},
      {"T", "   ", "SELECT * FROM T\n"},
      {"T", " A, B DESC ", "SELECT * FROM T\nORDER BY A, B DESC\n"},
      {"MY T", "", "SELECT * FROM \"MY T\"\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.Expected, s.gen->GenerateTableSQL(row.Table, row.OrderFields)) << row.Expected;
  EXPECT_EQ("DELETE FROM T", s.gen->GenerateEmptyTableSQL("T"));
  EXPECT_EQ("DELETE FROM \"MY T\"", s.gen->GenerateEmptyTableSQL("MY T"));
  EXPECT_EQ("SELECT 1, 'a'", s.gen->GenerateSelectValues("1, 'a'"));
  s.rs.Command()->SetProp(prQuoteNames, Variant(true));
  EXPECT_EQ("DELETE FROM \"T\"", s.gen->GenerateEmptyTableSQL("T"));
}

TEST(SQLGeneratorSelect, SmartFetchMetaInfoAndKeyOnly) {
  GenSetup s(kColumns, {"A", "B"}, "K1;K2");
  s.rs.Field(3)->Name = "BB";  // ActualName stays B
  // The meta-information query puts WHERE 1=0 ahead of the ORDER BY, so it returns no rows.
  s.rs.SetSavedSQL("SELECT * FROM T ORDER BY A");
  EXPECT_EQ("SELECT * FROM T\nWHERE 1=0  ORDER BY A", s.gen->GenerateSmartFetchMetaInfoSQL());

  struct Row {
    std::string SQL, Expected;
  } rows[] = {
      {"SELECT DISTINCT * FROM T WHERE A = 1", "SELECT K1, K2, A, B AS BB FROM T WHERE A = 1"},
      {"WITH C AS (SELECT K1 FROM T) SELECT * FROM C",
       "WITH C AS (SELECT K1 FROM T) SELECT K1, K2, A, B AS BB FROM C"},
      {"select /* all */ EXTRACT(YEAR FROM D) from T", "select K1, K2, A, B AS BB from T"},
      {"UPDATE T SET A = 1", ""},
      {"SELECT 1", ""},
  };
  // An extra field that is a key is not listed twice.
  const TFieldDescArray extra = {s.rs.Field(1), s.rs.Field(2), s.rs.Field(3)};
  // The select list is replaced by the keys, then the extra fields, with B as BB since the field
  // is renamed. DISTINCT is dropped, a WITH part is kept and the keywords keep their case.
  // Statements that are not SELECT, or that have no FROM, give an empty string.
  for (const Row& row : rows) {
    s.rs.SetSavedSQL(row.SQL);
    EXPECT_EQ(row.Expected, s.gen->GenerateSmartFetchKeyOnlySQL(extra)) << row.SQL;
  }

  // Without update key fields, key-only fetch throws ESmartFetchError even with no extra fields.
  GenSetup noKeys(kColumns, {"A", "B"}, "");
  EXPECT_EQ("ESmartFetchError: Key fields not found", ClassAndMessageOf<Exception>([&] {
              noKeys.gen->GenerateSmartFetchKeyOnlySQL({});
            }));
}

// A record set whose cache holds records with the given keys, and a
// statement with parameters of its own.
class SmartFetchData : public testing::Test {
protected:
  // K1 alone is the key, and A and B belong to T.
  SmartFetchData() : s(kColumns, {"A", "B"}, "K1") {}

  // Appends a record with the two key values to the record set's chain; the other fields stay
  // null.
  void AddRecord(const Variant& k1, const Variant& k2) {
    GenRecord rec(s.rs);
    rec.Put(0, k1);
    rec.Put(1, k2);
    s.rs.AppendRecord(rec.get());
  }
  // The command's text and one occurrence and descriptor per "?" of it.
  void SetStatement(const std::string& sql) {
    TCRCommand* command = s.rs.GetCommand();
    int n = 0;
    // at is 0-based, so at + 1 is the 1-based start of the mark and at + 2 is one past it. Names
    // are P1, P2 and so on, in text order.
    for (size_t at = sql.find('?'); at != std::string::npos; at = sql.find('?', at + 1)) {
      TParamDesc* param = command->AddParam();
      param->SetName("P" + std::to_string(++n));
      command->AddParamInfo(param->GetName(), int32_t(at + 1), int32_t(at + 2), param);
    }
    // The smart fetch information copies the command's occurrences before the statement is split.
    // Non-SELECT text makes GetSmartFetchKeyCondition throw.
    info = std::make_unique<TSmartFetchInfo>(*s.gen);
    info->ParamsInfo->Assign(command->GetParamsInfo());
    info->Generator->GetSmartFetchKeyCondition(sql, *info);
  }
  // Builds the statement for at most count records, starting at FirstItem. The command's own
  // occurrence list is passed in, and Order reads it back from the command afterwards.
  std::string DataByKey(const TFieldDescArray& keys, int32_t count) {
    info->KeyFieldDescs = keys;
    return info->Generator->GenerateSmartFetchDataByKeySQL(*info, *s.rs.GetCommand()->GetParamsInfo(),
                                                           s.rs.FirstItem, count);
  }
  // Occurrence and descriptor names in order; each occurrence at a "?".
  std::string Order(const std::string& sql) {
    std::string out;
    // Occurrences and descriptors must stay parallel, one each per mark, and in the order of the
    // marks in the text.
    TDAParamsInfo* occurrences = s.rs.GetCommand()->GetParamsInfo();
    TParamDescs* descs = s.rs.GetCommand()->GetParams();
    EXPECT_EQ(occurrences->Count(), descs->Count());
    for (int i = 0; i < occurrences->Count(); ++i) {
      const TDAParamInfo* p = occurrences->GetItem(i);
      EXPECT_EQ('?', sql.at(size_t(p->StartPosition - 1))) << p->ParamName;
      EXPECT_EQ(p->StartPosition + 1, p->EndPosition) << p->ParamName;
      EXPECT_EQ(descs->GetItem(i), p->ParamRef) << p->ParamName;
      EXPECT_EQ(p->ParamName, descs->GetItem(i)->GetName());
      out += (out.empty() ? "" : ",") + p->ParamName;
    }
    return out;
  }

  GenSetup s;
  std::unique_ptr<TSmartFetchInfo> info;
};

// The third record has a null key, which gives K1 IS NULL with no parameter.
TEST_F(SmartFetchData, OwnParametersMoveBehindTheKeyParameters) {
  AddRecord(Variant(10), Variant());
  AddRecord(Variant(20), Variant());
  AddRecord(Variant(), Variant());
  SetStatement("SELECT * FROM T WHERE A = ? GROUP BY A HAVING MIN(B) > ? AND MAX(B) < ?");
  // A count of 5 exceeds the three records, so all of them are taken.
  const std::string sql = DataByKey({s.rs.Field(0)}, 5);
  EXPECT_EQ("SELECT * FROM T WHERE (A = ?) AND  ((K1=?) OR (K1=?) OR (K1 IS NULL))  "
            "GROUP BY A HAVING MIN(B) > ? AND MAX(B) < ?",
            sql);
  // The key occurrences are named after record index and key field. They go between P1 in the
  // WHERE and P2 and P3 in the HAVING, so the order follows the text.
  EXPECT_EQ("P1,P_0_K1,P_1_K1,P2,P3", Order(sql));
  TParamDescs* descs = s.rs.GetCommand()->GetParams();
  // The new descriptors carry the record values 10 and 20, K1's type, and input direction.
  EXPECT_EQ(10, descs->GetItem(1)->GetValue().AsInteger());
  EXPECT_EQ(20, descs->GetItem(2)->GetValue().AsInteger());
  EXPECT_EQ(dtInt32, descs->GetItem(1)->GetDataType());
  EXPECT_EQ(pdInput, descs->GetItem(1)->GetParamType());
}

// Both keys are used. A count of 1 takes only the first record, 5 and null, so K2 reads IS NULL
// and a WHERE is added.
TEST_F(SmartFetchData, TwoKeysAndAStatementWithoutCondition) {
  s.rs.SetProp(prUpdateKeyFields, Variant("K1;K2"));
  AddRecord(Variant(5), Variant());
  AddRecord(Variant(6), Variant(7));
  SetStatement("SELECT * FROM T");
  const std::string one = DataByKey({s.rs.Field(0), s.rs.Field(1)}, 1);
  EXPECT_EQ("SELECT * FROM T\nWHERE  (((K1=?) AND (K2 IS NULL))) ", one);
  EXPECT_EQ("P_0_K1", Order(one));
}

// A count of 3 over one record stops after that record.
TEST_F(SmartFetchData, CountStopsAtTheEndOfTheChain) {
  AddRecord(Variant(1), Variant());
  SetStatement("SELECT * FROM T WHERE B = ? ORDER BY A");
  const std::string sql = DataByKey({s.rs.Field(0)}, 3);
  EXPECT_EQ("SELECT * FROM T WHERE (B = ?) AND  ((K1=?))  ORDER BY A", sql);
  EXPECT_EQ("P1,P_0_K1", Order(sql));
}

// The throw comes from the parse step in SetStatement, before any statement is generated.
TEST_F(SmartFetchData, OnlySelectStatements) {
  EXPECT_EQ("ESmartFetchError: Only SELECT statement is allowed",
            ClassAndMessageOf<Exception>([&] { SetStatement("UPDATE T SET A = 1"); }));
}

}  // namespace
