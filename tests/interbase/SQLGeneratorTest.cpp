// The InterBase and Firebird SQL generator over a record set without a
// server: the server facts are the test's, the statements those texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interbase/IBCSQLGenerator.h"
#include "interbase/IBCSQLInfo.h"
#include "tests/dataaccess/SQLGeneratorFixture.h"

namespace {

// The positional fields are, in order: whether the server is Firebird, its major version, its
// minor version, and the SQL dialect. The dialect-1 cases further down use the same order.
const TIBCServerFacts Firebird3{true, 3, 0, 3};
const TIBCServerFacts Firebird15{true, 1, 5, 3};
const TIBCServerFacts InterBase{false, 14, 1, 3};

// The generator with server facts of the test's choice.
class FactsGenerator : public TCustomIBCSQLGenerator {
public:
  using TCustomIBCSQLGenerator::TCustomIBCSQLGenerator;
  // GetGeneratorClass hands back this factory, so code that asks the generator for its class
  // builds another FactsGenerator, not the base generator.
  static std::unique_ptr<TDASQLGenerator> Create(TSQLGeneratorServiceClass ServiceClass) {
    return std::make_unique<FactsGenerator>(ServiceClass);
  }
  TDASQLGeneratorClass GetGeneratorClass() const override { return &FactsGenerator::Create; }
  // The facts come from the test, not from a connection, so each server kind can be tried without
  // a server. The facts stay default-constructed until IBGenSetup assigns them.
  TIBCServerFacts ServerFacts() const override { return Facts; }
  TIBCServerFacts Facts;
};

// A record set over K1, K2, A, B of table T (keys K1, K2) with an InterBase
// generator bound to it.
struct IBGenSetup : GenSetup {
  // The InterBase SQL info class is set on the command before the generator is bound to the record
  // set, so the generator parses the statements by InterBase rules.
  explicit IBGenSetup(const TIBCServerFacts& facts)
      : GenSetup({{"K1", dtInt32}, {"K2", dtInt32}, {"A", dtInt32}, {"B", dtString, 20}},
                 {"K1", "K2", "A", "B"}, "K1;K2") {
    rs.Command()->SQLInfoClass = &TIBCSQLInfo::Create;
    auto generator = std::make_unique<FactsGenerator>(&BufferService::Create);
    generator->Facts = facts;
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. ib
    // keeps access to the FactsGenerator-only fields while gen owns the object.
    ib = generator.get();
    gen = std::move(generator);
    gen->SetRecordSet(&rs);
    // The cast holds because the generator was built with BufferService::Create. Old and New then
    // feed field values to the generated statements.
    service = static_cast<BufferService*>(gen->GetService());
    service->Old = Old->get();
    service->New = New->get();
  }
  FactsGenerator* ib = nullptr;
};

// A name is made by putting "IBC$" in front of the text. Decoding accepts only that exact
// upper-case prefix followed by digits alone, so "IBC$", "ibc$3" and "IBC$1X" all give -1.
TEST(IBCSQLGenerator, InternalParamNames) {
  IBGenSetup s(Firebird3);
  EXPECT_EQ("IBC$7", s.gen->GetInternalParamName("7"));
  const struct {
    const char* Name;
    int32_t Expected;
  } rows[] = {{"IBC$12", 12}, {"IBC$0", 0}, {"IBC$X", -1}, {"IBC$", -1},
              {"_12", -1},    {"ibc$3", -1}, {"IBC$1X", -1}};
  for (const auto& row : rows) EXPECT_EQ(row.Expected, s.gen->DecodeInternalParamName(row.Name)) << row.Name;
}

// With derived tables (Firebird 3), a plain select becomes "1 AS C" inside "(...) q", and its
// ORDER BY is dropped. DISTINCT, FIRST/SKIP, aggregates, GROUP BY, UNION or a PLAN keep the select
// list, which is then named C1..Cn. A WITH part stays outside the count, and a trailing ";" stays
// at the end. InterBase and Firebird 1.5 can count a plain select only: for anything else, and for
// statements that are not selects, the answer is an empty string.
TEST(IBCSQLGenerator, RecordCountByServerKind) {
  const struct {
    TIBCServerFacts Server;
    const char* SQL;
    const char* Expected;
  } rows[] = {
      {Firebird3, "SELECT A, B FROM T", "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM T\r) q"},
      {Firebird3, "SELECT A, COUNT(*) FROM T GROUP BY A",
       "SELECT COUNT(*) FROM (SELECT  A, COUNT(*) FROM T GROUP BY A) q (C1, C2)"},
      {Firebird3, "SELECT A FROM T WHERE B = 1;",
       "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM T WHERE B = 1\r) q;"},
      {Firebird3, "SELECT A FROM T UNION SELECT B FROM U",
       "SELECT COUNT(*) FROM (SELECT  A FROM T UNION SELECT B FROM U) q (C1)"},
      // The ORDER BY goes unless the plan needs it.
      {Firebird3, "SELECT A FROM T ORDER BY A", "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM T\r) q"},
      {Firebird3, "SELECT A FROM T PLAN (T ORDER IDX) ORDER BY A",
       "SELECT COUNT(*) FROM (SELECT  A FROM T PLAN (T ORDER IDX) ORDER BY A) q (C1)"},
      // What the select list says about the rows stays with it.
      {Firebird3, "SELECT DISTINCT A FROM T", "SELECT COUNT(*) FROM (SELECT  DISTINCT A FROM T) q (C1)"},
      {Firebird3, "SELECT FIRST 5 SKIP 2 A FROM T",
       "SELECT COUNT(*) FROM (SELECT  FIRST 5 SKIP 2 A FROM T) q (C1)"},
      {Firebird3, "SELECT MAX(A) FROM T", "SELECT COUNT(*) FROM (SELECT  MAX(A) FROM T) q (C1)"},
      {Firebird3, "WITH X AS (SELECT A FROM T) SELECT A FROM X GROUP BY A",
       "WITH X AS (SELECT A FROM T) SELECT COUNT(*) FROM (SELECT  A FROM X GROUP BY A) q (C1)"},
      // Derived tables name their columns, unless "*" stands for them.
      {Firebird3, "SELECT DISTINCT T.*, A * 2 FROM T",
       "SELECT COUNT(*) FROM (SELECT  DISTINCT T.*, A * 2 FROM T) q"},
      {Firebird3, "SELECT DISTINCT A * 2, (B) * 3 FROM T",
       "SELECT COUNT(*) FROM (SELECT  DISTINCT A * 2, (B) * 3 FROM T) q (C1, C2)"},
      {InterBase, "SELECT A FROM T WHERE B = 1", "SELECT COUNT(*) FROM T WHERE B = 1"},
      // Without derived tables such counts are unknown.
      {InterBase, "SELECT DISTINCT A FROM T", ""},
      {InterBase, "SELECT A FROM T ROWS 5", ""},
      {InterBase, "SELECT A, COUNT(*) FROM T GROUP BY A", ""},
      {InterBase, "SELECT A FROM T UNION SELECT B FROM U", ""},
      {Firebird15, "SELECT FIRST 5 A FROM T", ""},
      {InterBase, "SELECT A FROM T WHERE B IN (SELECT B FROM U GROUP BY B)",
       "SELECT COUNT(*) FROM T WHERE B IN (SELECT B FROM U GROUP BY B)"},
      {Firebird3, "EXECUTE PROCEDURE P", ""},
      {InterBase, "SELECT 1", ""},
  };
  // Each row gets a fresh setup. FinalSQL holds a different text, which shows that passing true
  // makes the generator count the SQL text, not FinalSQL.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.SQL);
    IBGenSetup s(row.Server);
    s.service->SQL = row.SQL;
    s.service->FinalSQL = "SELECT X FROM FINAL";
    EXPECT_EQ(row.Expected, s.gen->GenerateRecCountSQL(true));
  }
  // Passing false makes the generator count FinalSQL instead, and AssembleSQL gives that same
  // statement.
  IBGenSetup s(InterBase);
  s.service->FinalSQL = "SELECT A FROM T";
  EXPECT_EQ("SELECT COUNT(*) FROM T", s.gen->GenerateRecCountSQL(false));
  EXPECT_EQ("SELECT COUNT(*) FROM T", s.gen->AssembleSQL());
}

// On Firebird the first FIRST in the statement becomes FIRST 0; a missing FIRST is added and a
// FIRST parameter is replaced. SKIP and FIRST inside a subquery stay as they are. InterBase
// appends ROWS 0. An incomplete "SELECT FIRST" and non-select statements come back unchanged.
TEST(IBCSQLGenerator, ColumnLayoutWithoutRows) {
  const struct {
    TIBCServerFacts Server;
    const char* SQL;
    const char* Expected;
  } rows[] = {
      {Firebird3, "SELECT FIRST (10) A FROM T", "SELECT FIRST 0 A FROM T"},
      {Firebird3, "SELECT FIRST 10 SKIP 3 A FROM T", "SELECT FIRST 0 SKIP 3 A FROM T"},
      {Firebird3, "SELECT FIRST :N A FROM T", "SELECT FIRST 0 A FROM T"},
      {Firebird3, "SELECT A FROM T", "SELECT FIRST 0 A FROM T"},
      {Firebird3, "SELECT A, (SELECT FIRST 1 B FROM U) FROM T",
       "SELECT FIRST 0 A, (SELECT FIRST 1 B FROM U) FROM T"},
      {InterBase, "SELECT A FROM T", "SELECT A FROM T ROWS 0"},
      {Firebird3, "SELECT FIRST", "SELECT FIRST"},
      {Firebird3, "UPDATE T SET A = 1", "UPDATE T SET A = 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.SQL);
    IBGenSetup s(row.Server);
    s.rs.SetSavedSQL(row.SQL);
    EXPECT_EQ(row.Expected, s.gen->GenerateSmartFetchMetaInfoSQL());
  }
}

// The table name is upper-cased, and ";" and "," in the field list both become commas in ORDER BY.
// In dialect 3 a name with a blank is quoted; in dialect 1 it is left bare.
TEST(IBCSQLGenerator, TableSelectAndValues) {
  IBGenSetup dialect3(Firebird3);
  EXPECT_EQ("SELECT * FROM T1\rORDER BY A,B,C\r", dialect3.gen->GenerateTableSQL("t1", "A;B,C"));
  EXPECT_EQ("SELECT * FROM \"MY TABLE\"\r", dialect3.gen->GenerateTableSQL("my table", ""));
  IBGenSetup dialect1({true, 3, 0, 1});
  EXPECT_EQ("SELECT * FROM MY TABLE\r", dialect1.gen->GenerateTableSQL("my table", ""));
  EXPECT_EQ("SELECT 1, 2 FROM RDB$DATABASE", dialect3.gen->GenerateSelectValues("1, 2"));
}

// While the sequence key field K1 is null, the statement writes NEXT VALUE FOR with the
// upper-cased sequence name, and RETURNING brings K1 back. That gives three inputs plus one output
// parameter, RET_K1, so four parameters in all.
TEST(IBCSQLGenerator, InsertTakesTheKeyFromTheSequence) {
  IBGenSetup s({true, 3, 0, 1});
  s.ib->KeySequenceField = s.rs.Field(0);
  s.ib->SequenceName = "gen_t";
  s.New->Put(1, Variant(5));
  s.New->Put(2, Variant(7));
  TDAParamsInfo params;
  EXPECT_EQ("INSERT INTO T\r  (K1, K2, A, B)\rVALUES\r  (NEXT VALUE FOR GEN_T, ?, ?, ?)\r"
            "RETURNING \r  K1",
            s.gen->GenerateSQL(params, stInsert, false));
  ASSERT_EQ(4, params.Count());
  EXPECT_EQ("K2", params.GetItem(0)->ParamName);
  EXPECT_EQ("RET_K1", params.GetItem(3)->ParamName);
  EXPECT_EQ(pdOutput, params.GetItem(3)->ParamType);

  // Modified only: null fields stay out, the key still comes back.
  EXPECT_EQ("INSERT INTO T\r  (K1, K2, A)\rVALUES\r  (NEXT VALUE FOR GEN_T, ?, ?)\r"
            "RETURNING \r  K1",
            s.gen->GenerateSQL(params, stInsert, true));

  // A key that has a value is written like any field.
  s.New->Put(0, Variant(1));
  // Once K1 has a value, it is bound as an ordinary input parameter.
  EXPECT_EQ("INSERT INTO T\r  (K1, K2, A)\rVALUES\r  (?, ?, ?)\rRETURNING \r  K1",
            s.gen->GenerateSQL(params, stInsert, true));
}

// ReturnAll brings all four fields back, which gives four inputs plus four RET_ outputs, eight
// parameters. The "\n" separators in the fallback text, where the other forms use "\r", show that
// the core wrote it.
TEST(IBCSQLGenerator, InsertReturnsEveryFieldOrFallsBackToTheCoreForm) {
  IBGenSetup all(Firebird3);
  all.ib->ReturnAll = true;
  TDAParamsInfo params;
  EXPECT_EQ("INSERT INTO T\r  (K1, K2, A, B)\rVALUES\r  (?, ?, ?, ?)\rRETURNING \r  K1, K2, A, B",
            all.gen->GenerateSQL(params, stInsert, false));
  EXPECT_EQ(8, params.Count());

  // Before Firebird 2, or with nothing to return, the core writes it.
  IBGenSetup old(Firebird15);
  old.ib->ReturnAll = true;
  EXPECT_EQ("INSERT INTO T\n  (K1, K2, A, B)\nVALUES\n  (?, ?, ?, ?)",
            old.gen->GenerateSQL(params, stInsert, false));
  IBGenSetup plain(Firebird3);
  EXPECT_EQ("INSERT INTO T\n  (K1, K2, A, B)\nVALUES\n  (?, ?, ?, ?)",
            plain.gen->GenerateSQL(params, stInsert, false));
}

// The keys K1 = 1 and K2 = 2 are set as old values. Firebird 1.5 and 3 lock with a select FOR
// UPDATE WITH LOCK, while Firebird 1.0 and InterBase lock through an update of the first key
// field.
TEST(IBCSQLGenerator, RowLockByServerVersion) {
  const struct {
    TIBCServerFacts Server;
    const char* Expected;
  } rows[] = {
      {Firebird3, "SELECT NULL FROM T\rWHERE\rK1 = ? AND K2 = ?\rFOR UPDATE WITH LOCK"},
      {Firebird15, "SELECT NULL FROM T\rWHERE\rK1 = ? AND K2 = ?\rFOR UPDATE WITH LOCK"},
      {{true, 1, 0, 3}, "UPDATE T\rSET\r  K1 = ?\rWHERE\r  K1 = ? AND K2 = ?"},
      {InterBase, "UPDATE T\rSET\r  K1 = ?\rWHERE\r  K1 = ? AND K2 = ?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Expected);
    IBGenSetup s(row.Server);
    s.Old->Put(0, Variant(1));
    s.Old->Put(1, Variant(2));
    TDAParamsInfo params;
    EXPECT_EQ(row.Expected, s.gen->GenerateSQL(params, stLock, false));
  }
}

// The clone must still be a TCustomIBCSQLGenerator. With no connection, ServerFacts reports
// dialect 1 and not Firebird.
TEST(IBCSQLGenerator, ClonesAsItsOwnClass) {
  auto generator = TCustomIBCSQLGenerator::Create(&BufferService::Create);
  std::unique_ptr<TSQLGenerator> clone = generator->Clone();
  EXPECT_NE(nullptr, dynamic_cast<TCustomIBCSQLGenerator*>(clone.get()));
  // Without a connection: dialect 1, no Firebird.
  const TIBCServerFacts facts = static_cast<TCustomIBCSQLGenerator&>(*generator).ServerFacts();
  EXPECT_EQ(1, facts.Dialect);
  EXPECT_FALSE(facts.Firebird);
}

}  // namespace
