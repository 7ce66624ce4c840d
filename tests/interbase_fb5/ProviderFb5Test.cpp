// The provider's command and record set on Firebird 5's client and embedded
// engine: the statement interface and its plan, full-length names, INT128,
// NUMERIC(38,4) and DECFLOAT through parameters and fetch, and the commit
// after a cursor of INSERT ... RETURNING.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCError.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCTransaction.h"
#include "dataaccess/CRSQLInfo.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecBufHolder.h"
#include "tests/support/TestDatabase.h"

namespace {

constexpr const char* kClient = "libfbclient.so.2";
// A 63-character alias and a 63-character column name, C followed by 62 x, matching the quoted
// column in LONGNAMES.
const std::string kLongAlias(63, 'A');
const std::string kLongColumn = "C" + std::string(62, 'x');

class Provider5 : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // Made once for the suite: the database and its four tables, each DDL statement committed by
    // Exec.
    path_ = CreateTestDatabase("provider_fb5");
    auto c = Connect(false);
    const char* ddl[] = {
        "CREATE TABLE NUMBERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10))",
        "CREATE TABLE WIDE (ID INTEGER, I INT128, N NUMERIC(38,4), N19 NUMERIC(19,2), "
        "D16 DECFLOAT(16), D34 DECFLOAT(34))",
        "CREATE TABLE LONGNAMES (\"Cxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" "
        "INTEGER)",
        "CREATE TABLE LOG (N INTEGER)",
    };
    for (const char* sql : ddl) Exec(*c, sql);
  }

  // Each test gets a fresh connection without FMTBCD; tests that need BCD open a second
  // connection.
  void SetUp() override { connection_ = Connect(false); }
  void TearDown() override {
    TCRTransaction& t = *connection_->GetInternalTransaction();
    // Rolls back whatever a test left open on its default connection.
    if (t.GetInTransaction()) t.Rollback();
  }

  // FMTBCD on: the wide numbers come as BCD, else as doubles.
  static std::unique_ptr<TGDSConnection> Connect(bool FMTBCD) {
    std::unique_ptr<TGDSConnection> c(static_cast<TGDSConnection*>(TGDSConnection::Create()));
    c->SetProp(prClientLibrary, std::string(kClient));
    c->SetProp(prDatabase, path_);
    c->SetProp(prUsername, std::string("SYSDBA"));
    c->NumericAsFMTBCD = FMTBCD;
    c->Connect("");
    return c;
  }
  // Runs SQL and commits.
  static void Exec(TGDSConnection& C, const std::string& SQL) {
    TCRTransaction& t = *C.GetInternalTransaction();
    // A transaction is started only when none is open, so Exec's commit also ends any work already
    // pending on C.
    if (!t.GetInTransaction()) t.StartTransaction();
    auto command = NewCommand(C, SQL, false);
    command->InternalExecute();
    command->Unprepare();
    t.Commit();
  }
  static std::unique_ptr<TGDSCommand> NewCommand(TGDSConnection& C, const std::string& SQL,
                                                 bool Describe) {
    std::unique_ptr<TCRCommand> made = C.CreateCommand();
    std::unique_ptr<TGDSCommand> command(static_cast<TGDSCommand*>(made.release()));
    command->SetTransaction(C.GetInternalTransaction());
    // Describe sets prDescribeParams. Prepared turns it on, and the parameter type checks after
    // Prepare rely on it.
    command->SetProp(prDescribeParams, Describe);
    command->SetSQL(SQL);
    return command;
  }
  std::unique_ptr<TGDSCommand> Prepared(TGDSConnection& C, const std::string& SQL) {
    TCRTransaction& t = *C.GetInternalTransaction();
    if (!t.GetInTransaction()) t.StartTransaction();
    auto command = NewCommand(C, SQL, true);
    command->Prepare();
    return command;
  }
  std::unique_ptr<TGDSRecordSet> Open(TGDSConnection& C, const std::string& SQL,
                                      const std::function<void(TGDSRecordSet&)>& Setup = nullptr) {
    TCRTransaction& t = *C.GetInternalTransaction();
    if (!t.GetInTransaction()) t.StartTransaction();
    std::unique_ptr<TCRRecordSet> made = C.CreateRecordSet();
    std::unique_ptr<TGDSRecordSet> rs(static_cast<TGDSRecordSet*>(made.release()));
    rs->SetTransaction(C.GetInternalTransaction());
    rs->SetSQL(SQL);
    // Setup runs after the SQL is set and before Open, so the record-set and command properties it
    // sets apply to this open.
    if (Setup) Setup(*rs);
    rs->Open();
    return rs;
  }
  // The first row's value of each field; a null stays unassigned.
  static std::vector<Variant> FirstValues(TGDSRecordSet& Rs) {
    // rec holds a record buffer for Rs; only the first row is read into it.
    TRecBufHolder rec(Rs);
    Rs.SetToBegin();
    Rs.GetNextRecord(rec.get());
    std::vector<Variant> row(size_t(Rs.Fields->Count()));
    for (int i = 0; i < Rs.Fields->Count(); ++i) {
      TFieldDesc* f = Rs.Fields->GetItem(i);
      // A null field leaves its Variant empty, and FirstRow shows that as null.
      if (!Rs.GetNull(f, rec.get())) Rs.GetFieldValueAsVariant(f, rec.get(), row[size_t(i)]);
    }
    return row;
  }
  // The same as text ("null" for a null).
  static std::vector<std::string> FirstRow(TGDSRecordSet& Rs) {
    std::vector<std::string> row;
    for (const Variant& v : FirstValues(Rs)) row.push_back(v.IsEmpty() ? "null" : v.AsString());
    return row;
  }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
};

}  // namespace

TEST_F(Provider5, StatementInterfaceFollowsTheStatement) {
  auto command = Prepared(*connection_, "SELECT ID, NAME FROM NUMBERS WHERE ID = 1");
  ASSERT_NE(command->StatementIntf(), nullptr);
  IMessageMetadata* meta = command->GetOutputMetadata();
  ASSERT_NE(meta, nullptr);
  // Asking twice must give the same metadata pointer.
  EXPECT_EQ(command->GetOutputMetadata(), meta);  // fetched once

  Variant plan, detailed;
  ASSERT_TRUE(command->GetProp(prPlan, plan));
  ASSERT_TRUE(command->GetProp(prDetailedPlan, detailed));
  EXPECT_NE(plan.AsString().find("PLAN (NUMBERS INDEX ("), std::string::npos) << plan.AsString();
  EXPECT_NE(detailed.AsString().find("Table \"NUMBERS\""), std::string::npos)
      << detailed.AsString();

  // After Unprepare the interface and metadata are null and the plan is empty.
  command->Unprepare();
  EXPECT_EQ(command->StatementIntf(), nullptr);
  EXPECT_EQ(command->GetOutputMetadata(), nullptr);
  EXPECT_EQ(command->GetPlan(false), "");

  // A statement without a plan answers an empty text.
  auto ddl = Prepared(*connection_, "CREATE TABLE NEVER_MADE (N INTEGER)");
  ASSERT_NE(ddl->StatementIntf(), nullptr);
  EXPECT_EQ(ddl->GetPlan(false), "");
}

TEST_F(Provider5, FullLengthNamesReachTheFields) {
  auto rs = Open(*connection_, "SELECT L.\"" + kLongColumn + "\", N.ID AS " + kLongAlias +
                                   ", 1 + 1 AS SUM_OF_ONES FROM LONGNAMES L, NUMBERS N");
  ASSERT_EQ(rs->Fields->Count(), 3);
  // A plain column keeps its name and table. The aliased column keeps ID as its actual name. The
  // computed column has ADD as its actual name, no table, and is read-only.
  const struct {
    const char* name;
    const char* actual;
    const char* table;
    bool readOnly;
  } fields[] = {
      {kLongColumn.c_str(), kLongColumn.c_str(), "LONGNAMES", false},
      {kLongAlias.c_str(), "ID", "NUMBERS", false},
      {"SUM_OF_ONES", "ADD", "", true},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto& f = static_cast<TCRFieldDesc&>(*rs->Fields->GetItem(i));
    EXPECT_EQ(f.Name, fields[i].name);
    EXPECT_EQ(f.ActualName, fields[i].actual);
    EXPECT_EQ(f.TableInfo ? f.TableInfo->GetTableName() : "", fields[i].table);
    EXPECT_EQ(f.ReadOnly, fields[i].readOnly);
  }
  // Looking up the full 63-character alias must find the field.
  EXPECT_NE(rs->FindField(kLongAlias), nullptr);
}

TEST_F(Provider5, WideNumbersThroughParametersAndFetch) {
  struct Row {
    const char* i;    // INT128
    const char* n;    // NUMERIC(38,4)
    const char* n19;  // NUMERIC(19,2)
    const char* d16;  // DECFLOAT(16)
    const char* d34;  // DECFLOAT(34)
    const char* d34Back;
  };
  // The first two rows sit at the limits of each type. The third holds the smallest steps and
  // 1E+20, which DECFLOAT(34) returns written out in full.
  const Row rows[] = {
      {"170141183460469231731687303715884105727", "1234567890123456789012345678901234.5678",
       "12345678901234567.89", "1234567890123456", "1234567890123456789012345678901234",
       "1234567890123456789012345678901234"},
      {"-170141183460469231731687303715884105728", "-9999999999999999999999999999999999.9999",
       "-99999999999999999.99", "-1.5", "-0.000001", "-0.000001"},
      {"0", "0.0001", "0.01", "0", "1E+20", "100000000000000000000"},
  };
  auto fmt = Connect(true);
  auto insert = Prepared(*fmt, "INSERT INTO WIDE (ID, I, N, N19, D16, D34) "
                               "VALUES (:ID, :I, :N, :N19, :D16, :D34) "
                               "RETURNING I, N, N19, D16, D34");
  // Eleven parameters: the six inputs, then five RETURNING outputs at items 6 to 10.
  ASSERT_EQ(insert->GetParams()->Count(), 11);
  // Items 1 to 5 are the wide columns and must be described as BCD.
  for (int p = 1; p <= 5; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(insert->GetParams()->GetItem(p)->GetDataType(), dtFMTBCD);
  }
  int id = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.i);
    const char* texts[] = {r.i, r.n, r.n19, r.d16, r.d34};
    insert->GetParams()->GetItem(0)->SetValue(int32_t(++id));
    // Each wide value goes in as BCD built from its text.
    for (int p = 0; p < 5; ++p) insert->GetParams()->GetItem(p + 1)->SetValue(StrToBcd(texts[p]));
    insert->InternalExecute();
    const char* back[] = {r.i, r.n, r.n19, r.d16, r.d34Back};
    // The RETURNING values are read back from parameters 6 to 10.
    for (int p = 0; p < 5; ++p)
      EXPECT_EQ(insert->GetParams()->GetItem(6 + p)->GetValue().AsString(), back[p]);

    auto rs = Open(*fmt, "SELECT I, N, N19, D16, D34 FROM WIDE WHERE ID = " + std::to_string(id));
    for (int f = 0; f < 5; ++f) {
      EXPECT_EQ(rs->Fields->GetItem(f)->DataType(), dtFMTBCD);
      // Every wide field is a BCD field of TBcd size.
      EXPECT_EQ(rs->Fields->GetItem(f)->Size, int32_t(sizeof(TBcd)));
    }
    const std::vector<std::string> expected(std::begin(back), std::end(back));
    EXPECT_EQ(FirstRow(*rs), expected);
  }

  // Without FMTBCD the same columns arrive as doubles.
  fmt->GetInternalTransaction()->Commit();
  // The rows were committed just before, so the default connection, in its own transaction, can
  // read them.
  auto rs = Open(*connection_, "SELECT I, N, N19, D16, D34 FROM WIDE WHERE ID = 2");
  for (int f = 0; f < 5; ++f) EXPECT_EQ(rs->Fields->GetItem(f)->DataType(), dtFloat);
  const std::vector<Variant> values = FirstValues(*rs);
  // -1.5 is exact as a double. Row 2's NUMERIC(38,4) value, about -1e34, is compared within a few
  // units in the last place.
  EXPECT_EQ(values[3].AsDouble(), -1.5);
  EXPECT_DOUBLE_EQ(values[1].AsDouble(), -1e34);
  Exec(*connection_, "DELETE FROM WIDE");
}

TEST_F(Provider5, NullWideNumbersStayNull) {
  auto fmt = Connect(true);
  fmt->GetInternalTransaction()->StartTransaction();
  // Only ID is given, so every wide column stays null.
  auto insert = Prepared(*fmt, "INSERT INTO WIDE (ID) VALUES (99)");
  insert->InternalExecute();
  auto rs = Open(*fmt, "SELECT I, N, D16, D34 FROM WIDE WHERE ID = 99");
  EXPECT_EQ(FirstRow(*rs), (std::vector<std::string>{"null", "null", "null", "null"}));
}

TEST_F(Provider5, RejectedDecFloatTextRaises) {
  auto fmt = Connect(true);
  auto insert = Prepared(*fmt, "INSERT INTO WIDE (ID, D16) VALUES (7, :D16)");
  TParamDesc& param = *insert->GetParams()->GetItem(0);
  // A text parameter goes to the server, which refuses it.
  param.SetDataType(dtString);
  param.SetValue(std::string("abc"));
  EXPECT_THROW(insert->InternalExecute(), EIBCError);
  // As a number the text never reads.
  param.SetDataType(dtFMTBCD);
  param.SetValue(std::string("abc"));
  EXPECT_ANY_THROW(insert->InternalExecute());
  // Neither attempt may have written the row with ID 7.
  auto rs = Open(*fmt, "SELECT COUNT(*) FROM WIDE WHERE ID = 7");
  EXPECT_EQ(FirstRow(*rs), std::vector<std::string>{"0"});
}

// Nineteen digits come as 128-bit integers, never into a 64-bit slot.
TEST_F(Provider5, NineteenDigitNumericsAreWide) {
  const char* sql =
      "SELECT CAST(1234567890123456789 AS NUMERIC(19)), CAST(-12345678901234567.89 AS "
      "NUMERIC(19,2)) FROM RDB$DATABASE";
  auto fmt = Connect(true);
  auto rs = Open(*fmt, sql);
  for (int f = 0; f < 2; ++f) EXPECT_EQ(rs->Fields->GetItem(f)->DataType(), dtFMTBCD);
  EXPECT_EQ(FirstRow(*rs), (std::vector<std::string>{"1234567890123456789", "-12345678901234567.89"}));
  // On the connection without FMTBCD both columns come as doubles, and 1234567890123456789 is
  // compared with the nearest double.
  auto plain = Open(*connection_, sql);
  for (int f = 0; f < 2; ++f) EXPECT_EQ(plain->Fields->GetItem(f)->DataType(), dtFloat);
  EXPECT_DOUBLE_EQ(FirstValues(*plain)[0].AsDouble(), 1234567890123456789.0);
}

// Firebird 5 runs INSERT ... SELECT ... RETURNING as a cursor; with the
// command's auto-commit on, its rows are committed once it has run.
TEST_F(Provider5, InsertReturningCursorCommitsWithAutoCommit) {
  // Counts LOG rows from a separate connection and transaction, so only committed rows are seen;
  // its rollback leaves nothing behind.
  const auto rowsSeenElsewhere = [] {
    auto other = Connect(false);
    other->GetInternalTransaction()->StartTransaction();
    std::unique_ptr<TCRRecordSet> made = other->CreateRecordSet();
    auto& rs = static_cast<TGDSRecordSet&>(*made);
    rs.SetTransaction(other->GetInternalTransaction());
    rs.SetSQL("SELECT COUNT(*) FROM LOG");
    rs.Open();
    std::vector<std::string> row = FirstRow(rs);
    rs.Close();
    other->GetInternalTransaction()->Rollback();
    return row.at(0);
  };
  // Without auto-commit the other connection counts 0 rows; with it the count is 1, because the
  // cursor's insert is committed once it has run.
  for (bool autoCommit : {false, true}) {
    SCOPED_TRACE(autoCommit);
    auto rs = Open(*connection_, "INSERT INTO LOG (N) SELECT 5 FROM RDB$DATABASE RETURNING N",
                   [&](TGDSRecordSet& R) {
                     // prFetchAll reads every row at open, and auto-commit is set on the record
                     // set's command before Open.
                     R.SetProp(prFetchAll, true);
                     R.GetCommand()->SetProp(prAutoCommit, autoCommit);
                   });
    EXPECT_EQ(rs->GetCommand()->CommandType, ctCursor);
    EXPECT_EQ(rs->GetCommand()->GetParsedSQLType(), qtInsertReturning);
    // A RETURNING clause whose rows come as a cursor's.
    EXPECT_TRUE(rs->GetCommand()->StatementKind().Returning);
    EXPECT_TRUE(rs->GetCommand()->StatementKind().OpensCursor);
    EXPECT_EQ(FirstRow(*rs), std::vector<std::string>{"5"});
    rs->Close();
    EXPECT_EQ(rowsSeenElsewhere(), autoCommit ? "1" : "0");
    // Rolls back what stayed open, so the uncommitted row from the false round is gone before the
    // next round; Exec then clears the committed one.
    connection_->GetInternalTransaction()->Rollback();
  }
  Exec(*connection_, "DELETE FROM LOG");
}

// With fields as text the client delivers the wide numbers as text.
TEST_F(Provider5, WideNumbersAsText) {
  auto rs = Open(*connection_,
                 "SELECT CAST(-170141183460469231731687303715884105728 AS INT128), "
                 "CAST(12.5 AS DECFLOAT(16)), CAST('-1E+300' AS DECFLOAT(34)) FROM RDB$DATABASE",
                 [](TGDSRecordSet& R) { R.SetProp(prFieldsAsString, true); });
  // prFieldsAsString turns each wide field into an extended string field.
  for (int f = 0; f < 3; ++f) EXPECT_EQ(rs->Fields->GetItem(f)->DataType(), dtExtString);
  std::vector<std::string> row = FirstRow(*rs);
  // Trailing spaces are cut before comparing, so only the text of each value counts.
  for (std::string& text : row) text.erase(text.find_last_not_of(' ') + 1);
  EXPECT_EQ(row, (std::vector<std::string>{"-170141183460469231731687303715884105728", "12.5",
                                           "-1E+300"}));
}
