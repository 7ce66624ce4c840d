// The command base: the parameter scan, the statement-type scans, cursor
// states and batch execution with its transaction, savepoint and lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CLRClasses.h"
#include "tests/dataaccess/FakeProvider.h"
#include "tests/support/MessageOf.h"

namespace {

// What the test provider's batch runs do and what they saw.
struct TBatchScript {
  // Returned by the command's batch hooks. In the failing-run cases a start is expected before the
  // run only when the transaction was inactive and either this flag is set or RowsPerRun is
  // positive.
  bool NeedTransaction = false;
  bool NeedSavepoint = false;
  // A positive value makes GetBatchIters return it in place of the requested count.
  int32_t RowsPerRun = 0;              // 0: all rows in one run
  bool FailRun = false;                // the batch run raises
  bool StartTransactionInRun = false;  // the run starts the transaction itself
  // Every run overwrites this with what LockIsFree sees at that moment, so the default only stands
  // when no run happens.
  bool LockFreeDuringRun = true;       // seen by the run from another thread
  // Transaction calls and runs in the order they happen; each test compares the whole list against
  // an expected one.
  std::vector<std::string> Calls;
};
// Global because the provider makes the command and the transaction through argument-less
// factories; each batch fixture and each failing-run case resets it.
TBatchScript Script;

// Probes from a second thread, so a lock the test thread holds reads as taken. A successful probe
// unlocks at once, leaving the lock as it found it.
bool LockIsFree(TCRTransaction& Transaction) {
  bool free = false;
  std::thread probe([&] {
    free = Transaction.TryLock();
    if (free) Transaction.Unlock();
  });
  // Joining before returning makes the thread's write to free visible and keeps the captured
  // references alive for the lambda's whole run.
  probe.join();
  return free;
}

// Commit and Rollback only log and clear Active without calling the base, so tests can read Active
// afterwards and see which path ended the batch.
class TLogTransaction : public TFakeTransaction {
  IB_OBJECT_CLASS(TLogTransaction, TFakeTransaction)

public:
  static TCRTransaction* Create() { return new TLogTransaction(); }
  void StartTransaction() override {
    Script.Calls.push_back("start");
    TFakeTransaction::StartTransaction();
  }
  void Commit() override {
    Script.Calls.push_back("commit");
    Active = false;
  }
  void Rollback() override {
    Script.Calls.push_back("rollback");
    Active = false;
  }
  // The name is logged in full so cases can compare it with SavepointName().
  void Savepoint(const std::string& Name) override { Script.Calls.push_back("savepoint " + Name); }
  void RollbackToSavepoint(const std::string& Name) override {
    Script.Calls.push_back("rollback to " + Name);
  }
};

// The statement-type answers of the test SQL information.
struct TSQLInfoAnswers {
  bool Returning = false;
  // IsCursorLexem is true only for this code; a test sets it to make one first keyword mark a
  // cursor statement.
  int CursorCode = -1;
};
// Reset by both fixtures' SetUp, since the SQL information reads it on every scan.
TSQLInfoAnswers Answers;

class TTestSQLInfo : public TSQLInfo {
  IB_OBJECT_CLASS(TTestSQLInfo, TSQLInfo)

public:
  using TSQLInfo::TSQLInfo;
  // The parser class is passed through unchanged; the SQL-information test checks that ParserClass
  // equals TSQLParser::Create.
  static std::unique_ptr<TSQLInfo> Create(TSQLParserClass ParserClass) {
    return std::make_unique<TTestSQLInfo>(ParserClass);
  }
  bool SupportsReturning() const override { return Answers.Returning; }
  bool IsCursorLexem(int Code) const override { return Code == Answers.CursorCode; }
};

// A command of the SQL lexer and the test SQL information that keeps its
// cursor state.
class TTestCommand : public TCRCommand {
  IB_OBJECT_CLASS(TTestCommand, TCRCommand)

public:
  static TCRCommand* Create() { return new TTestCommand(); }

  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
  TSQLInfoClass GetSQLInfoClass() const override { return &TTestSQLInfo::Create; }
  // The cursor state lives in this field so tests can set it directly, as the batch test does on
  // the batch command.
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState Value) override { State = Value; }
  // Relies on csPrepared and every later state ordering at or above it in the enumeration.
  bool GetPrepared() override { return State >= csPrepared; }
  bool NeedTransactionForBatch() override { return Script.NeedTransaction; }
  bool NeedSavepointForBatch() override { return Script.NeedSavepoint; }
  int32_t GetBatchIters(int32_t Iters) override {
    return Script.RowsPerRun > 0 ? Script.RowsPerRun : Iters;
  }
  // Logs "run <final SQL> <iters>@<offset>"; for example, Execute(4, 1) is logged as "4@1".
  void InternalExecute() override {
    Script.Calls.push_back("run " + GetFinalSQL() + " " + std::to_string(FBatchIters) + "@" +
                           std::to_string(FBatchOffset));
    // Dereferences the connection, so a run needs SetConnection first; the batch fixture does that
    // in SetUp.
    TCRTransaction& transaction = *GetConnection()->GetInternalTransaction();
    Script.LockFreeDuringRun = LockIsFree(transaction);
    if (Script.StartTransactionInRun) transaction.StartTransaction();
    // Raised after logging, probing and the optional start, so failing cases still see those
    // entries before the rollback.
    if (Script.FailRun) throw Exception("row 2 failed");
  }

  // Only a marker with code IgnoredCode right after a lexeme with code IgnoredAfter is skipped;
  // both default to 0.
  bool IgnoreParam(int Code, int PrevCode) override {
    return Code == IgnoredCode && PrevCode == IgnoredAfter;
  }
  // Records the name and the builder length at the time of the call. In "SELECT ? FROM T WHERE B
  // =:B AND C = ?", "SELECT ?" gives A@8 and the last "?" gives p2@37.
  void ParamParsed(AnsiStringBuilder& Builder, TSQLParser&, TParamDesc* Param) override {
    Parsed.push_back(Param != nullptr ? Param->GetName() : "nil");
    Parsed.back() += "@" + std::to_string(Builder.Length());
  }

  int IgnoredCode = 0;
  int IgnoredAfter = 0;
  std::vector<std::string> Parsed;
  TCursorState State = csInactive;
};

// Ties the test command and the logging transaction to the fake connection, so a command attached
// to it runs batches through both.
class TBatchConnection : public TFakeConnection {
  IB_OBJECT_CLASS(TBatchConnection, TFakeConnection)

public:
  static TCRConnection* Create() { return New<TBatchConnection>(); }
  TCRCommandClass GetCommandClass() const override { return &TTestCommand::Create; }
  TCRTransactionClass GetTransactionClass() const override { return &TLogTransaction::Create; }
};

// Reads names from the occurrence list, in the order the markers appear in the text.
std::vector<std::string> NamesOf(const TCRCommand& Command) {
  std::vector<std::string> names;
  for (int i = 0; i < Command.GetParamsInfo()->Count(); ++i)
    names.push_back(Command.GetParamsInfo()->GetItem(i)->ParamName);
  return names;
}

class CommandScan : public ::testing::Test {
protected:
  void SetUp() override { Answers = TSQLInfoAnswers(); }
};

}  // namespace

// Unnamed "?" markers are named p0, p1 and so on by position. Markers inside quotes and comments,
// ":=", "::" and "?|" stay as text. StartPosition counts from 1, and each occurrence spans one
// character.
TEST_F(CommandScan, MarkersBecomeQuestionMarksWithNamedOccurrences) {
  struct Case {
    const char* SQL;
    const char* Final;
    std::vector<std::string> Names;
    TParsedSQLType Type;
  };
  const Case cases[] = {
      {"INSERT INTO T (A, B) VALUES (:A, :B)", "INSERT INTO T (A, B) VALUES (?, ?)", {"A", "B"},
       qtInsert},
      {"? ?", "? ?", {"p0", "p1"}, qtUnknown},
      {"SELECT * FROM T WHERE A = ? AND B IN (?)", "SELECT * FROM T WHERE A = ? AND B IN (?)",
       {"p0", "p1"}, qtSelect},
      {"SELECT 'a:b', \"x:y\" -- :c\n, /* :d */ :e FROM T",
       "SELECT 'a:b', \"x:y\" -- :c\n, /* :d */ ? FROM T", {"e"}, qtSelect},
      {"BEGIN X := 1; Y = A::INT; END", "BEGIN X := 1; Y = A::INT; END", {}, qtUnknown},
      {"SELECT :1X, :\"Mixed Name\", :@Var FROM T", "SELECT ?, ?, ? FROM T",
       {"1X", "Mixed Name", "@Var"}, qtSelect},
      {"SELECT A ?| B, :/* kept */= FROM T", "SELECT A ?| B, :/* kept */= FROM T", {}, qtSelect},
      {"UPDATE T SET A = :A", "UPDATE T SET A = ?", {"A"}, qtUpdate},
      {"DELETE FROM T WHERE A=:A", "DELETE FROM T WHERE A=?", {"A"}, qtDelete},
      {"WITH X AS (SELECT :A FROM T) SELECT * FROM X", "WITH X AS (SELECT ? FROM T) SELECT * FROM X",
       {"A"}, qtSelect},
      {"EXECUTE PROCEDURE P(:select)", "EXECUTE PROCEDURE P(?)", {"select"}, qtUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SQL);
    TTestCommand command;
    command.SetSQL(c.SQL);
    EXPECT_EQ(command.GetSQL(), c.SQL);
    EXPECT_EQ(command.GetFinalSQL(), c.Final);
    EXPECT_EQ(NamesOf(command), c.Names);
    EXPECT_EQ(command.GetParsedSQLType(), c.Type);
    ASSERT_EQ(command.GetParams()->Count(), static_cast<int>(c.Names.size()));
    for (int i = 0; i < command.GetParamsInfo()->Count(); ++i) {
      const TDAParamInfo* info = command.GetParamsInfo()->GetItem(i);
      EXPECT_EQ(command.GetFinalSQL().substr(info->StartPosition - 1, 1), "?");
      EXPECT_EQ(info->EndPosition, info->StartPosition + 1);
      EXPECT_EQ(info->ParamRef, command.GetParams()->GetItem(i));
      EXPECT_EQ(info->ParamRef->GetName(), c.Names[i]);
      EXPECT_EQ(info->ParamRef->Owner, &command);
    }
  }
}

// Text without any marker keeps qtUnparsed, so the statement type is only read when a marker is
// scanned.
TEST_F(CommandScan, TextWithoutMarkersStaysUnparsed) {
  TTestCommand command;
  command.SetSQL("SELECT 1");
  EXPECT_EQ(command.GetFinalSQL(), "SELECT 1");
  EXPECT_EQ(command.GetParsedSQLType(), qtUnparsed);
  EXPECT_EQ(command.GetParams()->Count(), 0);
}

// The same text is scanned again after Answers changes, so the result follows the current
// SupportsReturning answer.
TEST_F(CommandScan, ReturningCountsWhenTheDatabaseSupportsIt) {
  TTestCommand command;
  command.SetSQL("INSERT INTO T VALUES (:A) RETURNING ID");
  EXPECT_EQ(command.GetParsedSQLType(), qtInsert);
  Answers.Returning = true;
  command.SetSQL("INSERT INTO T VALUES (:A) RETURNING ID");
  EXPECT_EQ(command.GetParsedSQLType(), qtInsertReturning);
  command.SetSQL("UPDATE T SET A = :A RETURNING ID");
  EXPECT_EQ(command.GetParsedSQLType(), qtUpdateReturning);
}

TEST_F(CommandScan, ParametersKeptOrLeftOutOfTheList) {
  TTestCommand command;
  command.SetSQL("SELECT :A, :B FROM T");
  TParamDesc* a = command.GetParams()->GetItem(0);
  a->SetValue(1);

  // Without refreshing, the occurrences take the descriptors by position.
  command.SetProp(prRefreshParams, false);
  command.SetSQL("SELECT :X, :Y, :Z FROM T");
  ASSERT_EQ(command.GetParams()->Count(), 2);
  EXPECT_EQ(command.GetParamsInfo()->GetItem(0)->ParamRef, a);
  EXPECT_EQ(command.GetParamsInfo()->GetItem(2)->ParamRef, nullptr);
  EXPECT_EQ(a->GetValue().AsInteger(), 1);

  // Switching refreshing on scans the text again.
  command.SetProp(prRefreshParams, true);
  ASSERT_EQ(command.GetParams()->Count(), 3);
  EXPECT_EQ(command.GetParams()->GetItem(2)->GetName(), "Z");

  // Without a list, the markers get a prefix and the name.
  EXPECT_EQ(command.ParseSQL("SELECT ?, :B FROM T", nullptr, "@"), "SELECT @p0, @B FROM T");
  EXPECT_EQ(command.GetParams()->Count(), 3);

  // With scanning disabled the text passes through unchanged, marker included.
  command.SetProp(prDisableParamScan, true);
  command.SetSQL("SELECT :A FROM T");
  EXPECT_EQ(command.GetFinalSQL(), "SELECT :A FROM T");
}

TEST_F(CommandScan, ProviderHooksSeeEachMarker) {
  TTestCommand command;
  command.IgnoredCode = LexemeIdentifier;
  command.IgnoredAfter = 19;  // "="
  command.SetSQL("SELECT :A FROM T WHERE B =:B AND C = ?");
  // The skipped ":B" stays as text but still takes position 1, so the following "?" is named p2.
  EXPECT_EQ(command.GetFinalSQL(), "SELECT ? FROM T WHERE B =:B AND C = ?");
  EXPECT_EQ(NamesOf(command), (std::vector<std::string>{"A", "p2"}));
  EXPECT_EQ(command.Parsed, (std::vector<std::string>{"A@8", "p2@37"}));
}

// SELECT without a top-level FROM is qtSelectProc, and a FROM inside a comment does not count.
// INTO counts only at the top level. RETURNING counts only when SupportsReturning is true. Empty
// text is qtUnknown.
TEST_F(CommandScan, ParseSQLTypeReadsTheFirstKeyword) {
  struct Case {
    const char* SQL;
    TParsedSQLType Type;
  };
  const Case cases[] = {
      {"SELECT 1", qtSelectProc},
      {"select max(a) -- FROM", qtSelectProc},
      {"SELECT A FROM T", qtSelect},
      {"SELECT (SELECT B INTO :X FROM U) FROM T", qtSelect},
      {"SELECT A INTO :X FROM T", qtSelectInto},
      {"SELECT A FROM T INTO :X", qtSelectInto},
      {"INSERT INTO T VALUES (1) RETURNING ID", qtInsert},
      {"UPDATE T SET A = 1", qtUpdate},
      {"DELETE FROM T RETURNING A", qtDelete},
      {"WITH X AS (SELECT 1 FROM T) SELECT * FROM X", qtSelect},
      {"/* c */ EXECUTE PROCEDURE P", qtUnknown},
      {"", qtUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SQL);
    TTestCommand command;
    command.ParseSQLType(c.SQL);
    EXPECT_EQ(command.GetParsedSQLType(), c.Type);
  }
  TTestCommand command;
  Answers.Returning = true;
  command.ParseSQLType("INSERT INTO T VALUES (1) RETURNING ID");
  EXPECT_EQ(command.GetParsedSQLType(), qtInsertReturning);
  Answers.CursorCode = 114;  // EXECUTE
  command.ParseSQLType("EXECUTE PROCEDURE P");
  // The first keyword is taken as a cursor once its code equals Answers.CursorCode.
  EXPECT_EQ(command.GetParsedSQLType(), qtCursor);
}

// A command uses its own SQL information, made once and kept, until a connection is set; from then
// on it uses the connection's.
TEST_F(CommandScan, SQLInformationComesFromTheConnectionOrTheCommand) {
  TTestCommand command;
  TSQLInfo* own = command.GetSQLInfo();
  ASSERT_NE(dynamic_cast<TTestSQLInfo*>(own), nullptr);
  EXPECT_EQ(own->ParserClass, &TSQLParser::Create);
  EXPECT_EQ(command.GetSQLInfo(), own);
  std::unique_ptr<TCRConnection> connection(TBatchConnection::Create());
  command.SetConnection(connection.get());
  EXPECT_EQ(command.GetSQLInfo(), connection->GetSQLInfo());
  EXPECT_NE(command.GetSQLInfo(), own);
}

// The base command raises only when a marker needs the parser; text without markers passes
// through.
TEST_F(CommandScan, TheBaseNamesNoParser) {
  TFakeCommand command;
  EXPECT_EQ(MessageOf<Exception>([&] { command.SetSQL("SELECT :A FROM T"); }),
            "The TCRCommand.GetParserClass function must be overriden");
  command.SetSQL("SELECT 1");
  EXPECT_EQ(command.GetFinalSQL(), "SELECT 1");
}

class CommandBatch : public ::testing::Test {
protected:
  void SetUp() override {
    Script = TBatchScript();
    Answers = TSQLInfoAnswers();
    connection.reset(TBatchConnection::Create());
    command.SetConnection(connection.get());
    command.SetSQL("INSERT INTO T VALUES (:A)");
    // Five rows per parameter, so Iters plus Offset may reach at most 5.
    command.GetParams()->GetItem(0)->SetArraySize(5);
    // Records each reported outcome, which lets tests check that a failing batch still reports
    // false.
    command.AfterBatchExecute = [this](bool Ok) { outcomes.push_back(Ok); };
  }

  TCRTransaction& Transaction() { return *connection->GetInternalTransaction(); }
  // Tests expect the savepoint named SAVEPOINT_BU_ followed by the command's address as 16
  // upper-case hex digits.
  std::string SavepointName() const {
    char name[32];
    std::snprintf(name, sizeof name, "SAVEPOINT_BU_%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&command)));
    return name;
  }

  std::unique_ptr<TCRConnection> connection;
  TTestCommand command;
  std::vector<bool> outcomes;
};

// 5 + 1 exceeds 5 rows, and 5 + 0 exceeds 3, so both are refused. Neither makes a batch command,
// calls the transaction or reports an outcome. A SELECT is refused, while a DELETE is accepted.
TEST_F(CommandBatch, ChecksComeBeforeAnything) {
  EXPECT_EQ(MessageOf<Exception>([&] { command.Execute(5, 1); }),
            "Invalid batch parameters count");
  command.GetParams()->GetItem(0)->SetArraySize(3);
  EXPECT_EQ(MessageOf<Exception>([&] { command.Execute(5, 0); }),
            "Invalid batch parameters count");
  EXPECT_EQ(command.GetBatchCommand(), nullptr);

  command.SetSQL("SELECT * FROM T WHERE A = :A");
  EXPECT_EQ(MessageOf<Exception>([&] { command.Execute(1, 0); }),
            "The SQL statement is not allowable for a bulk operation");
  command.SetSQL("DELETE FROM T");
  EXPECT_TRUE(command.IsValidBatchSQL());
  EXPECT_EQ(command.GetParsedSQLType(), qtDelete);
  EXPECT_TRUE(Script.Calls.empty());
  EXPECT_TRUE(outcomes.empty());
}

// With the transaction inactive and one needed, the run is wrapped in start and commit. The run
// itself happens on a separate batch command whose parent is this command.
TEST_F(CommandBatch, RunsOnTheBatchCommandInATransactionOfItsOwn) {
  Script.NeedTransaction = true;
  command.Execute(4, 1);
  TCRCommand* batch = command.GetBatchCommand();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetParentCommand(), &command);
  EXPECT_EQ(batch->GetConnection(), connection.get());
  EXPECT_EQ(Script.Calls, (std::vector<std::string>{"start", "run INSERT INTO T VALUES (?) 4@1",
                                                     "commit"}));
  EXPECT_TRUE(Script.LockFreeDuringRun);  // a transaction the batch starts is not locked
  EXPECT_EQ(outcomes, std::vector<bool>{true});

  // The batch command is made once and unprepared with its parent.
  command.Execute(5, 0);
  EXPECT_EQ(command.GetBatchCommand(), batch);
  // Set directly so that the parent's Unprepare can be seen resetting the batch command as well.
  static_cast<TTestCommand*>(batch)->State = csPrepared;
  command.Prepare();
  EXPECT_EQ(command.State, csPrepared);
  command.Unprepare();
  EXPECT_EQ(command.State, csInactive);
  EXPECT_EQ(static_cast<TTestCommand*>(batch)->State, csInactive);
}

TEST_F(CommandBatch, FailingRunRollsBackWhatItStartedAndFreesTheLock) {
  struct Case {
    const char* Name;
    bool WasActive;
    bool NeedTransaction;
    bool NeedSavepoint;
    bool StartTransactionInRun;
    int32_t RowsPerRun;
    std::vector<std::string> After;  // calls after the run
    bool ActiveAfter;
  };
  const std::string run = "run INSERT INTO T VALUES (?) 5@0";
  // Whatever the rows per run, the one run logged is 5@0, because the first run fails.
  const Case cases[] = {
      {"own transaction", false, true, false, false, 0, {"rollback"}, false},
      {"rows in parts", false, false, false, false, 2, {"rollback"}, false},
      {"started by the run", false, false, false, true, 0, {"rollback"}, false},
      {"savepoint", true, false, true, false, 0, {"rollback to " + SavepointName()}, true},
      {"active, no hooks", true, false, false, false, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Script = TBatchScript();
    outcomes.clear();
    Script.NeedTransaction = c.NeedTransaction;
    Script.NeedSavepoint = c.NeedSavepoint;
    Script.StartTransactionInRun = c.StartTransactionInRun;
    Script.RowsPerRun = c.RowsPerRun;
    Script.FailRun = true;
    // Set directly to stand for a transaction opened before the batch.
    Transaction().Active = c.WasActive;

    EXPECT_EQ(MessageOf<Exception>([&] { command.Execute(5, 0); }), "row 2 failed");
    std::vector<std::string> expected;
    // For example, "rows in parts" starts while inactive with RowsPerRun 2, then rolls back.
    // "savepoint" skips the start because the transaction is already active.
    if (!c.WasActive && (c.NeedTransaction || c.RowsPerRun > 0)) expected.push_back("start");
    if (c.WasActive && c.NeedSavepoint) expected.push_back("savepoint " + SavepointName());
    expected.push_back(run);
    // A transaction the run starts is logged after the run and is still rolled back.
    if (c.StartTransactionInRun) expected.push_back("start");
    expected.insert(expected.end(), c.After.begin(), c.After.end());
    EXPECT_EQ(Script.Calls, expected);
    EXPECT_EQ(Transaction().Active, c.ActiveAfter);
    // An active transaction is held for the run and free afterwards.
    EXPECT_EQ(Script.LockFreeDuringRun, !c.WasActive);
    // Checks that the lock is free after the failure, whether or not it was held during the run.
    EXPECT_TRUE(LockIsFree(Transaction()));
    EXPECT_EQ(outcomes, std::vector<bool>{false});
  }
}
