// The provider's command against the engine through the stand-in client:
// prepare, statement types, describe, row counts, plan, cursor name, the
// statement cell across a detach, and the connection's ping.
#include <gtest/gtest.h>

#include <regex>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCParamDesc.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// A code no statement call answers by itself: a failed call shows that the
// call was made.
constexpr const char* Injected = ":335544344";

class Command : public testing::Test {
protected:
  static void SetUpTestSuite() { path_ = DatabaseWithTable("provider_command"); }

  void SetUp() override {
    connection_ = NewConnection(path_);
    connection_->Connect(std::string());
    InternalTransaction(*connection_).StartTransaction();
    command_ = NewCommand();
  }
  void TearDown() override {
    command_.reset();
    if (InternalTransaction(*connection_).GetInTransaction())
      InternalTransaction(*connection_).Rollback();
  }

  std::unique_ptr<TGDSCommand> NewCommand() {
    std::unique_ptr<TCRCommand> command = connection_->CreateCommand();
    return std::unique_ptr<TGDSCommand>(static_cast<TGDSCommand*>(command.release()));
  }
  // Executes SQL on a command of its own and answers the rows it touched.
  int32_t Run(const std::string& SQL) {
    auto command = NewCommand();
    command->SetSQL(SQL);
    command->Prepare();
    command->InternalExecute();
    return command->RowsAffected();
  }
  static std::string FailOn(const std::string& Entry, int N) {
    return Entry + ":" + std::to_string(N) + Injected;
  }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
  std::unique_ptr<TGDSCommand> command_;
};

TEST_F(Command, PreparingTwiceAllocatesOnce) {
  ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_alloc_statement2", 2).c_str());
  command_->SetSQL("SELECT N FROM T");
  command_->Prepare();
  const ISC_HANDLE handle = command_->GetStatementHandle();
  command_->Prepare();
  EXPECT_EQ(command_->GetStatementHandle(), handle);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(command_->GetCursorState(), csPrepared);
  EXPECT_EQ(command_->GetSQLType(), isc_info_sql_stmt_select);
}

TEST_F(Command, BlankTextRaisesWithoutAStatement) {
  ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_alloc_statement2", 1).c_str());
  command_->SetSQL(" \r\n\t ");
  EXPECT_EQ(MessageOf<Exception>([&] { command_->Prepare(); }), SEmptySQLStatement);
  EXPECT_EQ(command_->GetStatementHandle(), 0u);
  EXPECT_EQ(command_->GetCursorState(), csInactive);
}

// Read only up to its null character, each text would run as another
// statement (the first two on every row): refused before any call, by the
// scan where the character stands between tokens.
TEST_F(Command, TextHoldingANullCharacterIsRefusedBeforeAnyCall) {
  Run("DELETE FROM T");
  Run("INSERT INTO T VALUES (1)");
  Run("INSERT INTO T VALUES (2)");
  const std::string refused = "The statement text contains a null character; nothing was sent";
  using namespace std::string_literals;
  const std::string scanned = "Parser: The unknown symbol $00  '\0'"s;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DELETE FROM T --\0\nWHERE N = 1"s, refused},
      {"UPDATE T SET N = 5 /* \0 */ WHERE N = 1"s, refused},
      {"INSERT INTO T SELECT N + 10 FROM T WHERE 'a\0b' = 'a'"s, refused},
      {"UPDATE T SET N = 5\0WHERE N = 1"s, scanned},
      {"DELETE FROM T WHERE N = 1\0"s, scanned},
  };
  {
    ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_alloc_statement2", 1).c_str());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.first);
      EXPECT_EQ(MessageOf<Exception>([&] {
                  command_->SetSQL(c.first);
                  command_->Prepare();
                }),
                c.second);
      EXPECT_EQ(command_->GetStatementHandle(), 0u);
      EXPECT_EQ(command_->GetCursorState(), csInactive);
    }
    // No call was made: the first allocation still fails.
    command_->SetSQL("SELECT N FROM T");
    EXPECT_THROW(command_->Prepare(), EIBCError);
  }
  EXPECT_EQ(Run("UPDATE T SET N = N WHERE N IN (1, 2)"), 2);
}

// Beyond the 16-bit length argument the client measures the text: whole,
// as it holds no null character.
TEST_F(Command, TextLongerThanTheLengthArgumentGoesWhole) {
  Run("DELETE FROM T");
  Run("INSERT INTO T VALUES (1)");
  for (const size_t pad : {size_t(65535 - 40), size_t(70000)}) {
    SCOPED_TRACE(pad);
    EXPECT_EQ(Run("UPDATE T SET N = 1 /*" + std::string(pad, 'x') + "*/ WHERE N = 1"), 1);
  }
}

TEST_F(Command, TransactionStartIsRefusedAndLeavesNoStatement) {
  command_->SetSQL("SET TRANSACTION");
  EXPECT_EQ(MessageOf<Exception>([&] { command_->Prepare(); }), SUnsupportedSQLType);
  EXPECT_EQ(command_->GetStatementHandle(), 0u);
  EXPECT_EQ(command_->GetCursorState(), csInactive);
  EXPECT_FALSE(command_->GetPrepared());
}

TEST_F(Command, AFailedPrepareLeavesNoStatement) {
  command_->SetSQL("SELECT NO_SUCH_COLUMN FROM T");
  EXPECT_THROW(command_->Prepare(), EIBCError);
  EXPECT_EQ(command_->GetStatementHandle(), 0u);
  EXPECT_EQ(command_->GetCursorState(), csInactive);
}

TEST_F(Command, PreconditionsOfPrepare) {
  std::unique_ptr<TGDSCommand> loose(static_cast<TGDSCommand*>(TGDSCommand::Create()));
  loose->SetSQL("SELECT N FROM T");
  EXPECT_EQ(MessageOf<Exception>([&] { loose->Prepare(); }), SConnectionNotDefined);

  auto detached = NewConnection(path_);
  loose->SetConnection(detached.get());
  EXPECT_EQ(MessageOf<Exception>([&] { loose->Prepare(); }), SConnectionClosed);

  loose->SetConnection(connection_.get());
  EXPECT_EQ(MessageOf<Exception>([&] { loose->Prepare(); }), STransactionNotAssigned);
  TGDSTransaction idle;
  idle.AddConnection(connection_.get());
  loose->SetTransaction(&idle);
  EXPECT_EQ(MessageOf<Exception>([&] { loose->Prepare(); }),
            "Can't perform operation on inactive transaction");
  EXPECT_EQ(MessageOf<Exception>([&] { loose->CheckOpened(); }), SCursorNotOpened);
}

TEST_F(Command, RowCounts) {
  Run("DELETE FROM T");
  command_->SetSQL("INSERT INTO T VALUES (1)");
  command_->Prepare();
  command_->InternalExecute();
  EXPECT_EQ(command_->GetCursorState(), csExecuted);
  Variant value;
  command_->GetProp(prRowsAffected, value);
  EXPECT_EQ(value.AsInteger(), 1);
  command_->GetProp(prRowsInserted, value);
  EXPECT_EQ(value.AsInteger(), 1);

  Run("INSERT INTO T VALUES (2)");
  Run("INSERT INTO T VALUES (3)");
  auto update = NewCommand();
  update->SetSQL("UPDATE T SET N = N + 10");
  update->InternalExecute();  // unprepared: prepared and freed around it
  EXPECT_EQ(update->RowsAffected(), 3);
  EXPECT_EQ(update->RowsUpdated(), 3);
  EXPECT_EQ(update->RowsInserted(), 0);
  EXPECT_EQ(update->GetCursorState(), csInactive);
  EXPECT_EQ(update->GetStatementHandle(), 0u);

  EXPECT_EQ(Run("DELETE FROM T WHERE N > 11"), 2);

  // Without the switch every count is 0.
  auto quiet = NewCommand();
  quiet->SetProp(prQueryRowsAffected, false);
  quiet->SetSQL("INSERT INTO T VALUES (4)");
  quiet->InternalExecute();
  EXPECT_EQ(quiet->RowsAffected(), 0);
  EXPECT_EQ(quiet->RowsInserted(), 0);
}

// The kind record a prepare fills, from the server's statement type and the
// scan: cursor, values in the execution (by RETURNING), transaction end and
// its RETAIN form, savepoint, counted rows, a change of definitions. It
// stays when the statement is freed and goes with a new text; the core's
// command type, its copy for the record set, goes with the statement.
TEST_F(Command, APrepareRecordsTheStatementsKind) {
  using K = TStatementKind;
  struct Row {
    const char* SQL;
    bool OpensCursor, ReturnsValues, Returning;
    K::TTransactionEnd Ends;
    bool Retains, Savepoint, CountsRows, ChangesDefinitions;
  };
  const Row rows[] = {
      {"SELECT N FROM T", true, false, false, K::teNone, false, false, false, false},
      {"SELECT N FROM T FOR UPDATE", true, false, false, K::teNone, false, false, false, false},
      {"INSERT INTO T VALUES (1)", false, false, false, K::teNone, false, false, true, false},
      {"UPDATE T SET N = 2", false, false, false, K::teNone, false, false, true, false},
      {"DELETE FROM T", false, false, false, K::teNone, false, false, true, false},
      {"INSERT INTO T VALUES (1) RETURNING N", false, true, true, K::teNone, false, false, true,
       false},
      {"UPDATE T SET N = 2 RETURNING OLD.N", false, true, true, K::teNone, false, false, true,
       false},
      {"EXECUTE BLOCK AS BEGIN END", false, true, false, K::teNone, false, false, true, false},
      {"CREATE TABLE COMMAND_KIND (N INTEGER)", false, false, false, K::teNone, false, false,
       false, true},
      {"ALTER TABLE T ADD COMMAND_KIND INTEGER", false, false, false, K::teNone, false, false,
       false, true},
      {"RECREATE PROCEDURE COMMAND_KIND AS BEGIN END", false, false, false, K::teNone, false,
       false, false, true},
      {"CREATE SEQUENCE COMMAND_KIND", false, false, false, K::teNone, false, false, false,
       true},
      {"COMMIT", false, false, false, K::teCommit, false, false, false, false},
      {"COMMIT WORK", false, false, false, K::teCommit, false, false, false, false},
      {"commit /* RETAIN */ work", false, false, false, K::teCommit, false, false, false, false},
      {"COMMIT RETAIN", false, false, false, K::teCommit, true, false, false, false},
      {"ROLLBACK", false, false, false, K::teRollback, false, false, false, false},
      {"rollback work retain", false, false, false, K::teRollback, true, false, false, false},
      {"SAVEPOINT S1", false, false, false, K::teNone, false, true, false, false},
      {"RELEASE SAVEPOINT S1", false, false, false, K::teNone, false, true, false, false},
      {"ROLLBACK TO SAVEPOINT S1", false, false, false, K::teNone, false, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.SQL);
    command_->SetSQL(row.SQL);
    EXPECT_FALSE(command_->StatementKind().Known);
    command_->Prepare();
    const TStatementKind& kind = command_->StatementKind();
    EXPECT_TRUE(kind.Known);
    EXPECT_EQ(kind.OpensCursor, row.OpensCursor);
    EXPECT_EQ(kind.ReturnsValues, row.ReturnsValues);
    EXPECT_EQ(kind.Returning, row.Returning);
    EXPECT_EQ(kind.Ends, row.Ends);
    EXPECT_EQ(kind.Retains, row.Retains);
    EXPECT_EQ(kind.Savepoint, row.Savepoint);
    EXPECT_EQ(kind.CountsRows, row.CountsRows);
    EXPECT_EQ(kind.ChangesDefinitions, row.ChangesDefinitions);
    EXPECT_EQ(kind.ControlsTransaction(), row.Ends != K::teNone || row.Savepoint);
    EXPECT_EQ(command_->CommandType, row.OpensCursor ? ctCursor : ctStatement);
    // Freed, the statement is still known for what it was.
    command_->Unprepare();
    EXPECT_EQ(command_->CommandType, ctUnknown);
    EXPECT_TRUE(command_->StatementKind().Known);
    EXPECT_EQ(command_->StatementKind().OpensCursor, row.OpensCursor);
  }
  command_->SetSQL("SELECT N FROM T");
  EXPECT_FALSE(command_->StatementKind().Known);
  EXPECT_FALSE(command_->StatementKind().OpensCursor);
}

// A change of definitions is recorded on the connection: the statement
// moves its epoch (also when refused), and the end of its transaction, by a
// method or a statement, retaining or not, moves it again. A statement kept
// across it is prepared again when it runs, its value kept, and meets the
// definitions in force: the wider column after a commit, the old one after a
// rollback.
TEST_F(Command, AKeptStatementRunsOnTheDefinitionsInForceAfterAChange) {
  TGDSTransaction& transaction = InternalTransaction(*connection_);
  struct Case {
    const char* End;  // a statement, else a method of the transaction
    bool Kept;        // the change stays
  };
  const Case cases[] = {{"Commit", true},    {"CommitRetaining", true}, {"Rollback", false},
                        {"COMMIT", true},    {"COMMIT RETAIN", true},   {"ROLLBACK", false},
                        {"ROLLBACK RETAIN", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.End);
    const std::string table = "DEFINITIONS_" + std::to_string(++n);
    Run("CREATE TABLE " + table + " (B VARCHAR(4))");
    transaction.Commit();
    transaction.StartTransaction();
    auto insert = NewCommand();
    insert->SetSQL("INSERT INTO " + table + " VALUES (?)");
    insert->Prepare();
    TParamDesc& value = *insert->GetParams()->GetItem(0);
    value.SetDataType(dtString);
    value.SetValue(std::string("abc"));
    insert->InternalExecute();
    EXPECT_FALSE(insert->DefinitionsChanged());

    const uint32_t before = connection_->DefinitionsEpoch();
    Run("ALTER TABLE " + table + " ALTER B TYPE VARCHAR(12)");
    const uint32_t changed = connection_->DefinitionsEpoch();
    EXPECT_NE(changed, before);
    EXPECT_TRUE(insert->DefinitionsChanged());
    const std::string end = c.End;
    if (end == "Commit") transaction.Commit();
    else if (end == "CommitRetaining") transaction.CommitRetaining();
    else if (end == "Rollback") transaction.Rollback();
    else Run(end);
    EXPECT_NE(connection_->DefinitionsEpoch(), changed);
    if (!transaction.GetInTransaction()) transaction.StartTransaction();

    value.SetValue(std::string("abcdefghij"));
    if (c.Kept) {
      insert->InternalExecute();
      EXPECT_EQ(insert->RowsAffected(), 1);
    } else {
      // Refused: the column holds 4 characters again.
      EXPECT_THROW(insert->InternalExecute(), Exception);
    }
    EXPECT_FALSE(insert->DefinitionsChanged());
    // Nothing moves it but a change.
    const uint32_t settled = connection_->DefinitionsEpoch();
    transaction.Commit();
    transaction.StartTransaction();
    EXPECT_EQ(connection_->DefinitionsEpoch(), settled);
  }
  // A refused change counts too.
  const uint32_t before = connection_->DefinitionsEpoch();
  EXPECT_THROW(Run("ALTER TABLE T DROP NO_SUCH_COLUMN"), EIBCError);
  EXPECT_NE(connection_->DefinitionsEpoch(), before);
}

TEST_F(Command, DefinitionReportsNoRowsWithoutAskingTheServer) {
  command_->SetSQL("CREATE TABLE COMMAND_DDL (N INTEGER)");
  command_->Prepare();
  EXPECT_EQ(command_->GetSQLType(), isc_info_sql_stmt_ddl);
  {
    // The prepare asked its one statement question already.
    ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_sql_info", 1).c_str());
    command_->InternalExecute();
  }
  EXPECT_EQ(command_->RowsAffected(), 0);
  InternalTransaction(*connection_).Rollback();
}

// A cursor's counts are not asked for: its open makes no statement question,
// and the counts read 0.
TEST_F(Command, CursorReportsNoRowsWithoutAskingTheServer) {
  for (const char* sql : {"SELECT N FROM T", "SELECT N FROM T FOR UPDATE"}) {
    SCOPED_TRACE(sql);
    command_->SetSQL(sql);
    command_->Prepare();
    {
      ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_sql_info", 1).c_str());
      command_->InternalExecute();
    }
    EXPECT_EQ(command_->GetCursorState(), csExecuted);
    EXPECT_EQ(command_->RowsAffected(), 0);
    EXPECT_EQ(command_->RowsInserted(), 0);
    command_->Unprepare();
  }
  InternalTransaction(*connection_).Rollback();
}

TEST_F(Command, AFailedExecutionKeepsTheStatementPrepared) {
  command_->SetSQL("INSERT INTO T VALUES (1)");
  command_->Prepare();
  {
    ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_execute", 1).c_str());
    EXPECT_THROW(command_->InternalExecute(), EIBCError);
  }
  EXPECT_EQ(command_->GetCursorState(), csPrepared);
  EXPECT_FALSE(command_->Executing);
  command_->InternalExecute();
  EXPECT_EQ(command_->RowsInserted(), 1);
}

TEST_F(Command, DescribeReallocatesForMoreVariables) {
  command_->SetSQL("SELECT N FROM T WHERE N = ? OR N = ? OR N = ?");
  command_->Prepare();
  command_->Describe(true);
  TSQLDA& in = *command_->InParams();
  EXPECT_EQ(in.Layout(), vtGDS7);
  EXPECT_EQ(in.SqlD(), 3);
  EXPECT_EQ(in.SqlN(), 3);
  EXPECT_EQ(in.GetVar(2)->SqlType(), SQL_LONG);
  // A select's output is the record set's to describe.
  EXPECT_EQ(command_->OutParams()->SqlN(), 0);

  auto insert = NewCommand();
  insert->SetSQL("INSERT INTO T VALUES (?) RETURNING N");
  insert->Prepare();
  EXPECT_EQ(insert->GetSQLType(), isc_info_sql_stmt_exec_procedure);
  insert->Describe(true);
  ASSERT_EQ(insert->OutParams()->SqlD(), 1);
  EXPECT_EQ(insert->OutParams()->GetVar(0)->SqlName(), "N");

  // An output value names its parameter by its alias.
  TParamDesc* param = insert->AddParam();
  insert->DescribeParam(std::string(), param, *insert->OutParams()->GetVar(0));
  EXPECT_EQ(param->GetName(), "N");
  EXPECT_EQ(param->GetDataType(), dtInt32);
  EXPECT_EQ(param->GetPrecision(), 10);
  EXPECT_EQ(static_cast<TIBCParamDesc*>(param)->DBType, GetDBType(SQL_LONG, 0));
}

TEST_F(Command, Plan) {
  command_->SetSQL("SELECT N FROM T");
  EXPECT_EQ(command_->GetPlan(false), "");  // not prepared
  command_->Prepare();
  Variant plan;
  command_->GetProp(prPlan, plan);
  EXPECT_EQ(plan.AsString(), "PLAN (T NATURAL)");
  command_->GetProp(prDetailedPlan, plan);
  EXPECT_NE(plan.AsString().find("\r\n"), std::string::npos) << plan.AsString();
  EXPECT_EQ(plan.AsString().find("\r\n\r\n"), std::string::npos);

  auto insert = NewCommand();
  insert->SetSQL("INSERT INTO T VALUES (1)");
  insert->Prepare();
  EXPECT_EQ(insert->GetPlan(false), "");
}

TEST_F(Command, SelectForUpdateGetsTheCommandsCursorName) {
  const std::string name = command_->CursorName();
  EXPECT_TRUE(std::regex_match(name, std::regex("A[0-9A-F]{32}"))) << name;
  EXPECT_NE(NewCommand()->CursorName(), name);

  command_->SetSQL("SELECT N FROM T FOR UPDATE");
  command_->Prepare();
  EXPECT_EQ(command_->GetSQLType(), isc_info_sql_stmt_select_for_upd);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    command_->InternalExecute();
    EXPECT_EQ(command_->CursorName(), name);
    command_->Unprepare();
    command_->Prepare();
  }
}

TEST_F(Command, FetchSingleRowNeedsAnExecutedStatementThatReturnsRows) {
  auto insert = NewCommand();
  insert->SetSQL("INSERT INTO T VALUES (1)");
  insert->Prepare();
  EXPECT_EQ(MessageOf<Exception>([&] { insert->FetchSingleRow(); }), SCursorNotOpened);
  insert->InternalExecute();
  EXPECT_EQ(MessageOf<Exception>([&] { insert->FetchSingleRow(); }), SNotRowsStatement);

  command_->SetSQL("SELECT COUNT(*) FROM RDB$DATABASE");
  command_->Prepare();
  command_->AllocSQLDA(0, 1);
  ISC_STATUS describeStatus[ISC_STATUS_LENGTH] = {};
  ASSERT_EQ(connection_->GDS()->isc_dsql_describe(describeStatus, command_->StatementCell(), 1,
                                                 command_->OutParams()->Area()),
            0);
  TSQLVARAccessor& var = *command_->OutParams()->GetVar(0);
  int64_t count = -1;
  int16_t indicator = -1;
  var.SetSqlData(&count);
  var.SetSqlInd(&indicator);
  command_->InternalExecute();
  EXPECT_TRUE(command_->FetchSingleRow());
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(command_->FetchSingleRow());
}

// The client writes 0 into the cell of a statement whose attachment goes;
// the cell is still the command's, and nothing is freed twice.
TEST_F(Command, OutlivesItsConnectionsDetach) {
  command_->SetSQL("SELECT N FROM T");
  command_->Prepare();
  ISC_HANDLE* cell = command_->StatementCell();
  ASSERT_NE(*cell, 0u);
  InternalTransaction(*connection_).Commit();
  connection_->Disconnect();
  EXPECT_EQ(*cell, 0u);
  EXPECT_EQ(command_->StatementCell(), cell);

  ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_free_statement", 1).c_str());
  command_->Unprepare();
  EXPECT_EQ(command_->GetCursorState(), csInactive);
  command_.reset();
}

TEST_F(Command, ADestroyedCommandDropsItsStatement) {
  command_->SetSQL("SELECT N FROM T");
  command_->Prepare();
  {
    ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_free_statement", 1).c_str());
    command_.reset();  // the drop fails: the cell stays the client's
  }
  // The connection still detaches cleanly and writes only where it may.
  InternalTransaction(*connection_).Commit();
  connection_->Disconnect();
  EXPECT_FALSE(connection_->GetConnected());
}

// On a lost link the statement went with the attachment: its free reports
// none of the loss codes, so that what frees statements before it ends the
// transaction (a rollback) goes on to end it. Any other failure still raises.
TEST_F(Command, AFreeOnALostLinkPassesTheLossOver) {
  for (const char* code : {"335544528", "335544648", "335544721", "335544726", "335544727",
                           "335544741", "335544856"}) {
    SCOPED_TRACE(code);
    auto lost = NewConnection(path_);
    lost->Connect(std::string());
    InternalTransaction(*lost).StartTransaction();
    std::unique_ptr<TCRCommand> command = lost->CreateCommand();
    command->SetSQL("SELECT N FROM T");
    command->Prepare();
    {
      ScopedEnv fail("IB_GDS_FAIL", (std::string("isc_dsql_free_statement:1:") + code).c_str());
      EXPECT_NO_THROW(command->Unprepare());
    }
    EXPECT_EQ(command->GetCursorState(), csInactive);
    // The rollback is reached and answers the loss itself.
    EXPECT_THROW(InternalTransaction(*lost).Rollback(), EIBCError);
    EXPECT_FALSE(InternalTransaction(*lost).GetInTransaction());
  }
  command_->SetSQL("SELECT N FROM T");
  command_->Prepare();
  ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_free_statement", 1).c_str());
  EXPECT_THROW(command_->Unprepare(), EIBCError);
  EXPECT_EQ(command_->GetCursorState(), csInactive);
}

TEST_F(Command, ChangingTheConnectionFreesTheStatement) {
  command_->SetSQL("SELECT N FROM T");
  command_->Prepare();
  auto other = NewConnection(path_);
  command_->SetConnection(other.get());
  EXPECT_EQ(command_->GetStatementHandle(), 0u);
  EXPECT_EQ(command_->GetCursorState(), csInactive);
  EXPECT_EQ(command_->InParams(), nullptr);
  command_->SetConnection(connection_.get());  // other goes first
}

TEST_F(Command, PropertyIds) {
  struct Row {
    int32_t prop;
    Variant value;
  };
  const Row rows[] = {
      {prDescribeParams, true},     {prQueryRowsAffected, false}, {prStreamedBlobs, true},
      {prCacheBlobs, false},        {prCacheArrays, false},       {prParsedSQLType, int32_t(qtExecuteBlock)},
      {prStatementKind49, int32_t(7)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.prop);
    EXPECT_TRUE(command_->SetProp(row.prop, row.value));
    Variant back;
    EXPECT_TRUE(command_->GetProp(row.prop, back));
    EXPECT_EQ(back.AsString(), row.value.AsString());
  }
  EXPECT_EQ(command_->StatementType(), 100);
  Variant type;
  command_->GetProp(prSQLType, type);
  EXPECT_EQ(type.AsInteger(), 0);
  EXPECT_TRUE(command_->ParamTypeSupported(dtTimeStampTZ));
  EXPECT_TRUE(command_->ParamTypeSupported(dtTimeTZEx));
  EXPECT_FALSE(command_->ParamTypeSupported(dtVariant));
}

TEST_F(Command, PingRunsAndEndsItsTransaction) {
  InternalTransaction(*connection_).Commit();
  connection_->Ping();
  EXPECT_FALSE(InternalTransaction(*connection_).GetInTransaction());
  // Inside an open transaction it leaves the transaction open.
  InternalTransaction(*connection_).StartTransaction();
  connection_->Ping();
  EXPECT_TRUE(InternalTransaction(*connection_).GetInTransaction());
}

// The stand-in client has no fb_cancel_operation: the cancel goes through
// the statement (option 4), and only while a statement runs.
TEST_F(Command, BreakExecCancelsThroughTheStatement) {
  EXPECT_EQ(CancelOperationOption.load(), 4);
  command_->SetSQL("SELECT N FROM T");
  command_->Prepare();
  {
    ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_free_statement", 1).c_str());
    command_->BreakExec();  // not executing: no call
  }
  command_->Executing = true;
  {
    ScopedEnv fail("IB_GDS_FAIL", FailOn("isc_dsql_free_statement", 1).c_str());
    EXPECT_THROW(command_->BreakExec(), EIBCError);
  }
  // Nothing runs on the attachment: the engine has nothing to cancel, and
  // the statement runs on afterwards.
  EXPECT_EQ(RaisedMessage([&] { command_->BreakExec(); }), "(none)");
  command_->Executing = false;
  EXPECT_EQ(command_->GetCursorState(), csPrepared);
  EXPECT_EQ(RaisedMessage([&] { command_->InternalExecute(); }), "(none)");
  EXPECT_EQ(command_->GetCursorState(), csExecuted);
}

}  // namespace
