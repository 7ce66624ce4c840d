// Batches of the provider's command through the stand-in client: EXECUTE
// BLOCK statements sized to the rows, the one savepoint, a failure that
// leaves nothing behind, and rows sent one by one on InterBase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DAConsts.h"
#include "interbase/IBCCommand.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/interbase/TransactionFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Counts the savepoints set on it and released.
class CountingTransaction : public TGDSTransaction {
public:
  void Savepoint(const std::string& Name) override {
    Savepoints.push_back(Name);
    TGDSTransaction::Savepoint(Name);
  }
  void ReleaseSavepoint(const std::string& Name) override {
    Released.push_back(Name);
    TGDSTransaction::ReleaseSavepoint(Name);
  }
  std::vector<std::string> Savepoints;
  std::vector<std::string> Released;
};

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

class Batch : public TransactionFixture<CountingTransaction> {
protected:
  static void SetUpTestSuite() {
    path_ = DatabaseWithTable("provider_batch");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec("CREATE TABLE T2 (A INTEGER, B VARCHAR(10))");
    s.Exec("CREATE TABLE T3 (A INTEGER, N BLOB SUB_TYPE TEXT)");
    s.Exec("CREATE PROCEDURE PUT (A INTEGER, B VARCHAR(10)) AS BEGIN INSERT INTO T2 VALUES (:A, :B); END");
    s.Commit();
  }

  void SetUp() override { Open(); }
  void TearDown() override { Close(); }

  void Open() {
    OpenEmptying(path_, {"T", "T2", "T3"});
    command_ = NewCommand();
  }
  void Close() {
    command_.reset();
    CloseTransaction();
  }

  std::unique_ptr<TGDSCommand> NewCommand() {
    std::unique_ptr<TGDSCommand> command(
        static_cast<TGDSCommand*>(connection_->CreateCommand().release()));
    command->SetTransaction(transaction_.get());
    return command;
  }
  // The rows of T once the batch's transaction is committed.
  using TransactionFixture::Committed;
  int64_t Committed() { return Committed("SELECT COUNT(*) FROM T"); }
  int32_t BlockStatements() const {
    TCRCommand* batch = command_->GetBatchCommand();
    return batch ? int32_t(Occurrences(batch->GetSQL(), "INSERT INTO")) : 0;
  }

  static inline std::string path_;
  std::unique_ptr<TGDSCommand> command_;
};

TEST_F(Batch, ThousandRowsGoInFourBlocksUnderOneSavepoint) {
  command_->SetSQL("INSERT INTO T VALUES (1)");
  std::vector<bool> outcomes;
  command_->AfterBatchExecute = [&outcomes](bool ok) { outcomes.push_back(ok); };
  command_->Execute(1000, 0);
  EXPECT_EQ(250, BlockStatements());
  EXPECT_EQ("EXECUTE BLOCK AS BEGIN INSERT INTO T VALUES (1);INSERT INTO T VALUES (1);",
            command_->GetBatchCommand()->GetSQL().substr(0, 73));
  EXPECT_EQ(1000, command_->RowsAffected());
  EXPECT_EQ(1000, command_->GetParamsProcessed());
  ASSERT_EQ(1u, transaction_->Savepoints.size());
  EXPECT_EQ(command_->MakeSavepointName(), transaction_->Savepoints[0]);
  // Released once the batch is through: the transaction keeps no undo log
  // of it.
  EXPECT_EQ(transaction_->Savepoints, transaction_->Released);
  EXPECT_EQ(std::vector<bool>{true}, outcomes);
  EXPECT_FALSE(command_->GetPrepared());
  EXPECT_EQ(1, command_->BatchIters());
  EXPECT_EQ(1000, Committed());
}

TEST_F(Batch, TenRowsGoInOneBlockWithoutASavepoint) {
  command_->SetSQL("INSERT INTO T VALUES (2)");
  command_->Prepare();
  command_->Execute(10, 0);
  EXPECT_EQ(10, BlockStatements());
  EXPECT_TRUE(transaction_->Savepoints.empty());
  EXPECT_EQ(10, command_->RowsAffected());

  // The next batch of the same size reuses the block statement.
  EXPECT_TRUE(command_->GetPrepared());
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_dsql_prepare:1:335544344");
    command_->Execute(10, 0);
  }
  EXPECT_EQ(20, Committed());
}

TEST_F(Batch, AFailureInTheThirdBlockLeavesNoRows) {
  command_->SetSQL("INSERT INTO T VALUES (3)");
  std::vector<bool> outcomes;
  command_->AfterBatchExecute = [&outcomes](bool ok) { outcomes.push_back(ok); };
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_dsql_execute:3:335544344");
    EXPECT_THROW(command_->Execute(1000, 0), EIBCError);
  }
  EXPECT_EQ(std::vector<bool>{false}, outcomes);
  EXPECT_FALSE(command_->Executing);
  EXPECT_EQ(0, Committed());
  // The block kept from the failed batch runs the next one whole.
  transaction_->StartTransaction();
  command_->Execute(1000, 0);
  EXPECT_EQ(1000, Committed());
}

TEST_F(Batch, BlocksRunInTheTransactionTheCommandHasNow) {
  command_->SetSQL("INSERT INTO T VALUES (5)");
  command_->Execute(10, 0);
  ASSERT_NE(nullptr, command_->GetBatchCommand());
  TGDSTransaction other;
  other.AddConnection(connection_.get());
  other.StartTransaction();
  command_->SetTransaction(&other);
  command_->Execute(10, 0);
  EXPECT_EQ(&other, command_->GetBatchCommand()->GetTransaction());
  // Only the first batch's rows were in the transaction that commits.
  other.Rollback();
  command_->SetTransaction(transaction_.get());
  EXPECT_EQ(10, Committed());
}

TEST_F(Batch, UpdatesPackAtMost128Rows) {
  Run("INSERT INTO T VALUES (1)");
  command_->SetSQL("UPDATE T SET N = N + 1");
  command_->Execute(300, 0);
  EXPECT_EQ(75u, Occurrences(command_->GetBatchCommand()->GetSQL(), "UPDATE T"));
  EXPECT_EQ(300, command_->RowsAffected());
  EXPECT_EQ(1u, transaction_->Savepoints.size());
}

TEST_F(Batch, InterBaseRunsRowByRowInsideOneSavepoint) {
  Close();
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  Open();
  command_->SetSQL("INSERT INTO T VALUES (4)");
  command_->Execute(5, 0);
  EXPECT_EQ(0, BlockStatements());
  EXPECT_EQ(5, command_->RowsAffected());
  EXPECT_EQ(5, command_->GetParamsProcessed());
  EXPECT_EQ(1u, transaction_->Savepoints.size());
  EXPECT_EQ(transaction_->Savepoints, transaction_->Released);

  // A failing row takes the rows before it back.
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_dsql_execute:3:335544344");
    EXPECT_THROW(command_->Execute(5, 0), EIBCError);
  }
  EXPECT_EQ(1u, transaction_->Released.size());
  EXPECT_EQ(5, Committed());
}

TEST_F(Batch, TheBlockDeclaresEachRowsParameters) {
  command_->SetSQL("  INSERT INTO T2 (A, B) VALUES (:A, :B)  ");
  ASSERT_EQ(2, command_->GetParams()->Count());
  command_->GetParams()->GetItem(0)->SetDataType(dtInt32);
  command_->GetParams()->GetItem(1)->SetDataType(dtString);
  // Each occurrence marks the name after its marker in the text as set.
  const std::string& text = command_->GetSQL();
  for (int i = 0; i < 2; ++i) {
    const TDAParamInfo* occurrence = command_->GetParamsInfo()->GetItem(i);
    EXPECT_EQ(text.find(i == 0 ? ":A" : ":B") + 1, size_t(occurrence->StartPosition));
    EXPECT_EQ(occurrence->StartPosition + 1, occurrence->EndPosition);
  }
  command_->Prepare();
  command_->Describe(true);
  EXPECT_EQ(
      "EXECUTE BLOCK (p0 INTEGER = ?,p1 VARCHAR(10) CHARACTER SET NONE = ?,p2 INTEGER = ?,"
      "p3 VARCHAR(10) CHARACTER SET NONE = ?) AS "
      "BEGIN   INSERT INTO T2 (A, B) VALUES (:p0, :p1);  INSERT INTO T2 (A, B) VALUES (:p2, :p3); "
      "END",
      command_->ExecuteBlockBatch(2));
}

// Each row's statement ends with one semicolon as the server reads the text
// after the last marker: a semicolon in a literal or a comment ends
// nothing, and a line comment is closed before the next row.
TEST_F(Batch, EachRowsStatementEndsAsTheServerReadsIt) {
  struct TCase {
    const char* Tail;
    const char* RowEnd;
  };
  const TCase Cases[] = {
      {")", ");"},
      {");", ");"},
      {" || ';x')", " || ';x');"},
      {") /* a; b */", ") /* a; b */;"},
      {") -- a; b", ") -- a; b\n;"},
      {"); -- a", "); -- a\n"},
      {"); /* a */", "); /* a */"},
  };
  for (const TCase& c : Cases) {
    const std::string row = std::string("INSERT INTO T2 (A, B) VALUES (:A, :B") + c.Tail;
    command_->SetSQL(row);
    command_->GetParams()->GetItem(0)->SetDataType(dtInt32);
    command_->GetParams()->GetItem(1)->SetDataType(dtString);
    command_->Prepare();
    command_->Describe(true);
    const std::string block = command_->ExecuteBlockBatch(2);
    const std::string rowEnd = std::string(":p1") + c.RowEnd;
    EXPECT_NE(std::string::npos, block.find(rowEnd + "INSERT INTO T2")) << c.Tail << "\n" << block;
    EXPECT_NE(std::string::npos, block.find(std::string(":p3") + c.RowEnd + " END"))
        << c.Tail << "\n" << block;
    command_->Unprepare();
  }
}

// Rows of values of two parameters: A counts from 0, B is its text.
void FillRows(TGDSCommand& Command, int32_t Rows) {
  TParamDesc* a = Command.GetParams()->GetItem(0);
  TParamDesc* b = Command.GetParams()->GetItem(1);
  a->SetDataType(dtInt32);
  b->SetDataType(dtString);
  b->SetSize(10);
  for (TParamDesc* param : {a, b}) {
    param->SetParamType(pdInput);
    param->SetArraySize(Rows);
  }
  // Returned values land row by row too.
  for (int i = 2; i < Command.GetParams()->Count(); ++i)
    Command.GetParams()->GetItem(i)->SetArraySize(Rows);
  for (int32_t i = 0; i < Rows; ++i) {
    a->SetItemValue(i, Variant(i));
    b->SetItemValue(i, Variant("r" + std::to_string(i)));
  }
}

TEST_F(Batch, RowsOfParameterValuesInBlocks) {
  command_->SetSQL("INSERT INTO T2 (A, B) VALUES (:A, :B)");
  FillRows(*command_, 1000);
  command_->Execute(1000, 0);
  EXPECT_EQ(250, BlockStatements());
  EXPECT_EQ(1u, transaction_->Savepoints.size());
  EXPECT_EQ(1000, command_->RowsAffected());
  EXPECT_EQ(1000, Committed("SELECT COUNT(*) FROM T2"));
  EXPECT_EQ(499500, Committed("SELECT SUM(A) FROM T2"));
  EXPECT_EQ(1000, Committed("SELECT COUNT(*) FROM T2 WHERE B = 'r' || A"));
}

// A text BLOB column's described length is that of a blob id (8 bytes): a
// text parameter on it is declared a BLOB, not a VARCHAR of those 8 bytes.
TEST_F(Batch, TextForABlobColumnIsDeclaredABlob) {
  command_->SetSQL("INSERT INTO T3 (A, N) VALUES (:A, :N)");
  const std::vector<std::string> texts = {"", "dark blue", std::string(1000, 'n'), "red"};
  const int32_t rows = int32_t(texts.size());
  TParamDesc* a = command_->GetParams()->GetItem(0);
  TParamDesc* n = command_->GetParams()->GetItem(1);
  a->SetDataType(dtInt32);
  n->SetDataType(dtString);
  for (TParamDesc* param : {a, n}) {
    param->SetParamType(pdInput);
    param->SetArraySize(rows + 1);
  }
  for (int32_t i = 0; i < rows; ++i) {
    a->SetItemValue(i, Variant(i));
    n->SetItemValue(i, Variant(texts[size_t(i)]));
  }
  a->SetItemValue(rows, Variant(rows));
  n->SetItemNull(rows, true);
  command_->Execute(rows + 1, 0);
  EXPECT_NE(std::string::npos,
            command_->GetBatchCommand()->GetSQL().find("p1 BLOB SUB_TYPE 1 CHARACTER SET NONE = ?"));
  EXPECT_EQ(rows + 1, Committed("SELECT COUNT(*) FROM T3"));
  EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM T3 WHERE N IS NULL"));
  EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM T3 WHERE A = 1 AND N = 'dark blue'"));
  EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM T3 WHERE A = 2 AND CHAR_LENGTH(N) = 1000"));
}

// A single execution binds the input area to its own value's length; the
// block that follows still declares the column's, also when the statement
// was described at its prepare and is not described again.
TEST_F(Batch, ABlockAfterASingleExecutionDeclaresTheColumns) {
  command_->SetProp(prDescribeParams, Variant(true));
  command_->SetSQL("INSERT INTO T2 (A, B) VALUES (:A, :B)");
  TParamDesc* a = command_->GetParams()->GetItem(0);
  TParamDesc* b = command_->GetParams()->GetItem(1);
  a->SetDataType(dtInt32);
  b->SetDataType(dtString);
  a->SetValue(Variant(1));
  b->SetValue(Variant("ab"));
  command_->Prepare();
  command_->InternalExecute();
  FillRows(*command_, 20);
  b->SetItemValue(19, Variant("ten chars!"));
  command_->Execute(20, 0);
  EXPECT_NE(std::string::npos,
            command_->GetBatchCommand()->GetSQL().find("p1 VARCHAR(10) CHARACTER SET NONE = ?"));
  EXPECT_EQ(21, Committed("SELECT COUNT(*) FROM T2"));
  EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM T2 WHERE B = 'ten chars!'"));
}

// A marker the server gives no type (":N IS NULL") is declared from the
// batch's values: a text or bytes value in OCTETS, as long in bytes as the
// longest value (so that no set's count of characters refuses what a
// single execution takes), and one no VARCHAR holds as the longest CHAR;
// any other value in its own type. Each row's value arrives, not null.
TEST_F(Batch, AMarkerOfNoTypeIsDeclaredInBytes) {
  struct TCase {
    uint16_t DataType;
    std::vector<Variant> Values;  // one per row; empty for null
    const char* Declared;
  };
  const std::string e = "\xC3\xA9";
  auto bytes = [](size_t n) { return VarArrayOfBytes(std::vector<uint8_t>(n, 0xFF)); };
  const TCase cases[] = {
      {dtString, {Variant("ab"), Variant(e)}, "VARCHAR(2) CHARACTER SET OCTETS"},
      {dtString, {Variant(e + e + e), Variant()}, "VARCHAR(6) CHARACTER SET OCTETS"},
      {dtBytes, {bytes(3), bytes(1)}, "VARCHAR(3) CHARACTER SET OCTETS"},
      {dtVarBytes, {bytes(0), bytes(2)}, "VARCHAR(2) CHARACTER SET OCTETS"},
      {dtString, {Variant(std::string(32765, 'x')), Variant("a")},
       "VARCHAR(32765) CHARACTER SET OCTETS"},
      {dtString, {Variant(std::string(32766, 'x')), Variant("a")},
       "CHAR(32767) CHARACTER SET OCTETS"},
      {dtBytes, {bytes(32767), bytes(5)}, "CHAR(32767) CHARACTER SET OCTETS"},
      {dtUnknown, {Variant(), Variant()}, "VARCHAR(1) CHARACTER SET OCTETS"},
      {dtInt32, {Variant(5), Variant(7)}, "INTEGER"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Declared);
    Close();
    Open();
    command_->SetSQL("INSERT INTO T2 (A, B) VALUES (:A, IIF(:N IS NULL, 'null', 'value'))");
    ASSERT_EQ(2, command_->GetParams()->Count());
    TParamDesc* a = command_->GetParams()->GetItem(0);
    TParamDesc* n = command_->GetParams()->GetItem(1);
    a->SetDataType(dtInt32);
    n->SetDataType(c.DataType);
    const int32_t rows = int32_t(c.Values.size());
    int64_t values = 0;
    for (TParamDesc* param : {a, n}) {
      param->SetParamType(pdInput);
      param->SetArraySize(rows);
    }
    for (int32_t i = 0; i < rows; ++i) {
      a->SetItemValue(i, Variant(i));
      const Variant& value = c.Values[size_t(i)];
      if (value.IsEmpty()) {
        n->SetItemNull(i, true);
      } else {
        n->SetItemValue(i, value);
        ++values;
      }
    }
    command_->Execute(rows, 0);
    EXPECT_NE(std::string::npos,
              command_->GetBatchCommand()->GetSQL().find(std::string("p1 ") + c.Declared + " = ?"))
        << command_->GetBatchCommand()->GetSQL();
    EXPECT_EQ(rows, Committed("SELECT COUNT(*) FROM T2"));
    EXPECT_EQ(values, Committed("SELECT COUNT(*) FROM T2 WHERE B = 'value'"));
  }
}

// Such a marker's declared bytes count in the rows a block takes, as a
// column's described length does.
TEST_F(Batch, LongValuesOfAMarkerOfNoTypeGoInSmallerBlocks) {
  command_->SetSQL("INSERT INTO T2 (A, B) VALUES (:A, IIF(:N IS NULL, 'null', 'value'))");
  TParamDesc* a = command_->GetParams()->GetItem(0);
  TParamDesc* n = command_->GetParams()->GetItem(1);
  a->SetDataType(dtInt32);
  n->SetDataType(dtString);
  for (TParamDesc* param : {a, n}) {
    param->SetParamType(pdInput);
    param->SetArraySize(20);
  }
  for (int32_t i = 0; i < 20; ++i) {
    a->SetItemValue(i, Variant(i));
    n->SetItemValue(i, Variant(std::string(30000, 'x')));
  }
  command_->Execute(20, 0);
  // A block takes no more rows than 262144 bytes hold.
  EXPECT_GE(262144 / 30000, BlockStatements());
  EXPECT_EQ(20, Committed("SELECT COUNT(*) FROM T2 WHERE B = 'value'"));
}

TEST_F(Batch, RowsFromAnOffsetRowByRowOnInterBase) {
  Close();
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  Open();
  command_->SetSQL("INSERT INTO T2 (A, B) VALUES (:A, :B)");
  FillRows(*command_, 20);
  command_->Execute(10, 10);
  EXPECT_EQ(0, BlockStatements());
  EXPECT_EQ(10, command_->RowsAffected());
  EXPECT_EQ(10, Committed("SELECT COUNT(*) FROM T2"));
  EXPECT_EQ(145, Committed("SELECT SUM(A) FROM T2"));
}

TEST_F(Batch, ProcedureCallsAndReturningRunRowByRow) {
  const char* statements[] = {"EXECUTE PROCEDURE PUT(:A, :B)",
                              "INSERT INTO T2 (A, B) VALUES (:A, :B) RETURNING A"};
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    command_ = NewCommand();
    command_->SetSQL(sql);
    FillRows(*command_, 4);
    command_->Execute(4, 0);
    EXPECT_EQ(0, BlockStatements());
    EXPECT_EQ(4, command_->GetParamsProcessed());
  }
  EXPECT_EQ(2u, transaction_->Savepoints.size());
  // Each row's returned value was read after it.
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(i, command_->GetParams()->GetItem(2)->GetItemValue(i).AsInteger());
  EXPECT_EQ(8, Committed("SELECT COUNT(*) FROM T2"));
}

TEST_F(Batch, ReturnedValuesOfEveryRowFitUnsizedOutputs) {
  command_->SetSQL("INSERT INTO T2 (A, B) VALUES (:A, :B) RETURNING A");
  FillRows(*command_, 6);
  ASSERT_EQ(3, command_->GetParams()->Count());
  TParamDesc* returned = command_->GetParams()->GetItem(2);
  returned->SetArraySize(1);
  command_->Execute(3, 3);
  EXPECT_EQ(6, returned->GetArraySize());
  for (int32_t i = 3; i < 6; ++i) EXPECT_EQ(i, returned->GetItemValue(i).AsInteger());
  EXPECT_EQ(3, Committed("SELECT COUNT(*) FROM T2"));
}

TEST_F(Batch, RefusalsSendNothing) {
  command_->SetSQL("SELECT N FROM T");
  EXPECT_EQ(SInvalidBatchOperation, MessageOf<Exception>([&] { command_->Execute(2, 0); }));
  command_->SetSQL("INSERT INTO T VALUES (:N)");
  ASSERT_EQ(1, command_->GetParams()->Count());
  EXPECT_EQ(SInvalidBatchParameters, MessageOf<Exception>([&] { command_->Execute(2, 0); }));
  EXPECT_EQ(nullptr, command_->GetBatchCommand());
  EXPECT_TRUE(transaction_->Savepoints.empty());
  EXPECT_EQ(0, Committed());
}

}  // namespace

// A failed block's status vector loses the block's own frame of the server's
// trace and nothing else: the frames of what the block ran stay, a vector
// without it stays as it was.
TEST(BlockErrors, TheBlocksFrameLeavesTheTrace) {
  constexpr ISC_STATUS gds = 1, str = 2, cstr = 3, num = 4, end = 0;
  constexpr ISC_STATUS malformed = 335545033, trace = 335544842, sqlerr = 335544436;
  auto at = [](const char* Text) { return reinterpret_cast<ISC_STATUS>(Text); };
  const char* block = "At block line: 1, col: 102";
  const char* nested = "At trigger 'TT' line: 1, col: 70\nAt block line: 1, col: 130";
  const char* own = "At procedure 'P' line: 3, col: 5";
  struct TCase {
    std::vector<ISC_STATUS> Given;
    std::vector<ISC_STATUS> Left;  // the cells up to the end; kept: the shortened text
    const char* Trace;             // the trace text left, if any
  };
  const ISC_STATUS kept = -1;  // stands for the shortened text's address
  const std::vector<TCase> cases = {
      {{gds, malformed, gds, trace, str, at(block), end}, {gds, malformed, end}, nullptr},
      {{gds, malformed, gds, trace, cstr, 26, at(block), gds, sqlerr, num, -104, end},
       {gds, malformed, gds, sqlerr, num, -104, end},
       nullptr},
      {{gds, malformed, gds, trace, str, at(nested), end},
       {gds, malformed, gds, trace, str, kept, end},
       "At trigger 'TT' line: 1, col: 70"},
      {{gds, malformed, gds, trace, cstr, 58, at(nested), end},
       {gds, malformed, gds, trace, cstr, 32, kept, end},
       "At trigger 'TT' line: 1, col: 70"},
      {{gds, malformed, gds, trace, str, at(own), end},
       {gds, malformed, gds, trace, str, at(own), end},
       nullptr},
      {{gds, malformed, str, at(block), end}, {gds, malformed, str, at(block), end}, nullptr},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<ISC_STATUS> status(20, 7);
    std::copy(cases[i].Given.begin(), cases[i].Given.end(), status.begin());
    std::string text;
    DropBlockFrame(status.data(), status.size(), text);
    const std::vector<ISC_STATUS>& left = cases[i].Left;
    for (size_t k = 0; k < left.size(); ++k)
      EXPECT_EQ(left[k] == kept ? at(text.c_str()) : left[k], status[k]) << k;
    if (cases[i].Trace) {
      EXPECT_EQ(cases[i].Trace, text);
    }
  }
}
