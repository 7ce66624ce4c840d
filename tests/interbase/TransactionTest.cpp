// The provider's transaction through the stand-in client: the parameter
// block, one transaction over two databases, commit and rollback, a failed
// commit, retaining, savepoints and the id.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The client reads the start vector in the published layout.
static_assert(offsetof(TGDSTEBEntry, DBHandle) == offsetof(IbTeb, db_ptr) &&
              offsetof(TGDSTEBEntry, TPBLength) == offsetof(IbTeb, tpb_len) &&
              offsetof(TGDSTEBEntry, TPB) == offsetof(IbTeb, tpb_ptr) &&
              sizeof(TGDSTEBEntry) == sizeof(IbTeb));

// Each case sets the level, the read-only flag and the parameter lines, then builds the block.
// error holds the text the test expects when the build throws nothing.
TEST(TransactionParameterBlock, IsolationLevelsAndLines) {
  struct Case {
    const char* name;
    TCRIsolationLevel level;
    bool readOnly;
    std::string lines;
    Bytes tpb;
    std::string error = "<nothing raised>";
  };
  // Snapshot and repeatable read give the same bytes. Lines count only under ilCustom, where they
  // alone make the block and are split on both semicolons and newlines. Custom with no lines
  // leaves just the leading byte.
  const std::vector<Case> cases = {
      {"read committed", ilReadCommitted, false, "", {3, 15, 17, 7, 9}},
      {"read committed, read only", ilReadCommitted, true, "", {3, 15, 17, 7, 8}},
      {"snapshot, read only", ilSnapshot, true, "", {3, 2, 7, 8}},
      {"repeatable read, read only", ilRepeatableRead, true, "", {3, 2, 7, 8}},
      {"isolated", ilIsolated, false, "", {3, 1, 9}},
      {"lines without custom are dropped", ilIsolated, false, "read;nowait", {3, 1, 9}},
      {"custom", ilCustom, false, "read_committed;rec_version\nnowait;read", {3, 15, 17, 7, 8}},
      {"custom without lines", ilCustom, false, "", {3}},
      {"read uncommitted", ilReadUnCommitted, false, "", {},
       "Unsupported transaction isolation level"},
      {"unknown line", ilCustom, false, "isc_tpb_foo", {}, "Unknown TPB constant (foo)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGDSTransaction transaction;
    transaction.SetProp(prIsolationLevel, OrdinalVariant(c.level));
    transaction.SetProp(prTransactionReadOnly, c.readOnly);
    transaction.SetProp(prTransactionParams, c.lines);
    // A failed build leaves TPB empty. The unknown-line message names the constant without its
    // isc_tpb_ prefix.
    EXPECT_EQ(MessageOf<Exception>([&] { transaction.BuildTPB(); }), c.error);
    EXPECT_EQ(transaction.TPB(), c.tpb);
  }
}

// Lines set while the level is not custom are not stored, so they read back empty. Under ilCustom
// the text is trimmed, split into 2 entries and read back joined by a newline.
TEST(TransactionParameterBlock, Properties) {
  TGDSTransaction transaction;
  Variant read;
  transaction.SetProp(prTransactionParams, std::string("read;nowait"));
  transaction.GetProp(prTransactionParams, read);
  EXPECT_EQ(read.AsString(), "");
  transaction.SetProp(prIsolationLevel, OrdinalVariant(ilCustom));
  transaction.SetProp(prTransactionParams, std::string(" read;nowait "));
  EXPECT_EQ(transaction.Params().Count(), 2);
  transaction.GetProp(prTransactionParams, read);
  EXPECT_EQ(read.AsString(), "read\nnowait");
  // SetProp accepts an unknown id, yet GetProp of the same id throws.
  EXPECT_TRUE(transaction.SetProp(9999, true));  // any other id is taken and ignored
  EXPECT_EQ(MessageOf<Exception>([&] { transaction.GetProp(9999, read); }),
            "Internal error in TCRTransaction.GetProp.\r\nInvalid Prop: 9999");
  transaction.SetProp(prIsolationLevel, OrdinalVariant(ilReadCommitted));
  transaction.SetProp(prTransactionReadOnly, true);
  EXPECT_TRUE(transaction.IsReadOnlyReadCommitted());
}

class Transaction : public testing::Test {
protected:
  // Each of the two databases holds a table T. TearDown releases both connections first, then
  // empties T in each through its own session, so every test starts with no rows.
  static void SetUpTestSuite() {
    first_ = DatabaseWithTable("provider_transaction_1");
    second_ = DatabaseWithTable("provider_transaction_2");
  }
  void SetUp() override {
    a_ = NewConnection(first_);
    a_->Connect(std::string());
    b_ = NewConnection(second_);
    b_->Connect(std::string());
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    for (const std::string& path : {first_, second_}) {
      Session s;
      s.Attach(path);
      s.Start();
      s.Exec("DELETE FROM T");
      s.Commit();
    }
  }

  static inline std::string first_, second_;
  std::unique_ptr<TGDSConnection> a_, b_;
};

TEST_F(Transaction, TheFirstStartCarriesTheDefaultBlock) {
  // With IB_GDS_REMEMBER set, the test client keeps the last parameter block it received under
  // kIbTestTpb. The first start's bytes match the read committed case above.
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  TGDSTransaction& transaction = InternalTransaction(*a_);
  transaction.StartTransaction();
  EXPECT_TRUE(transaction.GetInTransaction());
  EXPECT_EQ(Remembered(kIbTestTpb), (Bytes{3, 15, 17, 7, 9}));
  // Starting an active transaction and committing an inactive one both raise rather than being
  // ignored.
  EXPECT_EQ(MessageOf<Exception>([&] { transaction.StartTransaction(); }),
            "Can't perform operation on active transaction");
  transaction.Commit();
  EXPECT_FALSE(transaction.GetInTransaction());
  EXPECT_EQ(MessageOf<Exception>([&] { transaction.Commit(); }),
            "Can't perform operation on inactive transaction");
}

// One transaction spans both connections. The rollback leaves neither database with the row and
// the commit puts it in both, so Rows counts 0/0 and then 1/1.
TEST_F(Transaction, TwoDatabasesCommitOrRollBackTogether) {
  TGDSTransaction transaction;
  transaction.AddConnection(a_.get());
  transaction.AddConnection(b_.get());
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (1)");
  transaction.Rollback();
  EXPECT_EQ(Rows(first_), 0);
  EXPECT_EQ(Rows(second_), 0);
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (2)");
  transaction.Commit();
  EXPECT_EQ(Rows(first_), 1);
  EXPECT_EQ(Rows(second_), 1);
}

// Start checks first that there is a connection and then that each one is connected. A failed
// check leaves the transaction inactive.
TEST_F(Transaction, StartNeedsAttachedConnections) {
  TGDSTransaction none;
  EXPECT_EQ(MessageOf<Exception>([&] { none.StartTransaction(); }),
            "There are no connections in the transaction");
  auto detached = NewConnection(first_);
  TGDSTransaction transaction;
  transaction.AddConnection(a_.get());
  transaction.AddConnection(detached.get());
  EXPECT_EQ(MessageOf<Exception>([&] { transaction.StartTransaction(); }),
            "Can't start transaction with closed connection");
  EXPECT_FALSE(transaction.GetInTransaction());
}

TEST_F(Transaction, FailedStartLeavesNoHandle) {
  TGDSTransaction& transaction = InternalTransaction(*a_);
  {
    // The IB_GDS_FAIL rule names the client call to fail and the status code it reports. It holds
    // only while fail is in scope.
    ScopedEnv fail("IB_GDS_FAIL", "isc_start_multiple:1:335544344");
    EXPECT_THROW(transaction.StartTransaction(), EIBCError);
  }
  // After the failed start the handle is zero, so a second start succeeds and can be rolled back.
  EXPECT_EQ(transaction.GetHandle(), 0u);
  transaction.StartTransaction();
  transaction.Rollback();
}

TEST_F(Transaction, FailedCommitRollsBack) {
  TGDSTransaction& transaction = InternalTransaction(*a_);
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (1)");
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_commit_transaction:1:335544344");
    try {
      transaction.Commit();
      FAIL() << "the commit succeeded";
    } catch (const EIBCError& e) {
      EXPECT_EQ(e.GDSErrorCode, 335544344);
    }
  }
  // After a failed commit the transaction is inactive and the insert never reached the database,
  // so the caller needs no rollback.
  EXPECT_FALSE(transaction.GetInTransaction());
  EXPECT_EQ(Rows(first_), 0);
}

// A commit that loses the connection drops the handle; the transaction is
// inactive and the commit's error is the one reported.
TEST_F(Transaction, CommitThatLosesTheConnection) {
  TGDSTransaction& transaction = InternalTransaction(*a_);
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (1)");
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_commit_transaction:1:335544726");
    try {
      transaction.Commit();
      FAIL() << "the commit succeeded";
    } catch (const EIBCError& e) {
      EXPECT_EQ(e.GDSErrorCode, 335544726);
    }
  }
  EXPECT_FALSE(transaction.GetInTransaction());
  // The row counts 0 here too: the lost commit did not keep the insert.
  EXPECT_EQ(Rows(first_), 0);
}

// A refused rollback keeps the transaction, so that a second one ends it
// and the connection can still detach; a lost connection drops it.
TEST_F(Transaction, RefusedRollbackKeepsTheTransaction) {
  // Each code gets a fresh connection and internal transaction, so the second round does not
  // inherit the first's state. IsConnectionLost decides which outcome each code must show.
  for (IbStatus code : {IbStatus(335544344), IbStatus(335544726)}) {
    SCOPED_TRACE(code);
    a_ = NewConnection(first_);
    a_->Connect(std::string());
    TGDSTransaction& transaction = InternalTransaction(*a_);
    transaction.StartTransaction();
    transaction.ExecSQL("INSERT INTO T VALUES (1)");
    {
      const std::string rule = "isc_rollback_transaction:1:" + std::to_string(code);
      ScopedEnv fail("IB_GDS_FAIL", rule.c_str());
      EXPECT_THROW(transaction.Rollback(), EIBCError);
    }
    const bool lost = EIBCError::IsConnectionLost(int32_t(code));
    EXPECT_EQ(transaction.GetInTransaction(), !lost);
    if (!lost) transaction.Rollback();
    // Either way the insert is gone, whether a second rollback removed it or the dropped
    // transaction did.
    EXPECT_EQ(Rows(first_), 0);
  }
}

// CommitRetaining makes row 1 visible to another session while the transaction stays active.
// RollbackRetaining then drops only row 2, so the final Commit leaves 1 row.
TEST_F(Transaction, RetainingKeepsTheTransaction) {
  TGDSTransaction& transaction = InternalTransaction(*a_);
  transaction.StartTransaction();
  const int64_t id = transaction.GetTransactionId();
  EXPECT_GT(id, 0);
  transaction.ExecSQL("INSERT INTO T VALUES (1)");
  transaction.CommitRetaining();
  EXPECT_TRUE(transaction.GetInTransaction());
  EXPECT_EQ(Rows(first_), 1);
  transaction.ExecSQL("INSERT INTO T VALUES (2)");
  transaction.RollbackRetaining();
  EXPECT_TRUE(transaction.GetInTransaction());
  transaction.Commit();
  EXPECT_EQ(Rows(first_), 1);
  transaction.StartTransaction();
  // A new start after commit gets a larger id than the first. Reading the id once the transaction
  // is inactive raises.
  EXPECT_GT(transaction.GetTransactionId(), id);
  transaction.Rollback();
  EXPECT_EQ(MessageOf<Exception>([&] { transaction.GetTransactionId(); }),
            "Can't perform operation on inactive transaction");
}

// Names are identifiers only; dialect 3 quotes them, dialect 1 folds them.
TEST_F(Transaction, Savepoints) {
  // The same valid name works in both dialects. Each rejected name is echoed in the message:
  // empty, a leading digit, a space, a quote, statement text and an already quoted name.
  for (int32_t dialect : {3, 1}) {
    SCOPED_TRACE(dialect);
    // The dialect is set on the connection before its internal transaction starts, so savepoint
    // statements use it.
    a_->SetProp(prSQLDialect, dialect);
    TGDSTransaction& transaction = InternalTransaction(*a_);
    transaction.StartTransaction();
    transaction.ExecSQL("INSERT INTO T VALUES (1)");
    transaction.Savepoint("sp_1$");
    transaction.ExecSQL("INSERT INTO T VALUES (2)");
    transaction.RollbackToSavepoint("sp_1$");
    transaction.ReleaseSavepoint("sp_1$");
    for (const char* name : {"", "1sp", "sp 1", "sp\"1", "a;DELETE FROM T", "\"SP\""}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(MessageOf<Exception>([&] { transaction.Savepoint(name); }),
                std::string("Invalid savepoint name: ") + name +
                    " (a savepoint is named by an identifier)");
    }
    transaction.Commit();
    // Only the insert made before the savepoint is committed, giving 1 row. The rollback to it
    // undid the second insert, and releasing it kept the first.
    EXPECT_EQ(Rows(first_), 1);
    Session s;
    s.Attach(first_);
    s.Start();
    s.Exec("DELETE FROM T");
    s.Commit();
  }
  // Dialect 1 folds the name as the server folds unquoted names.
  TGDSTransaction& transaction = InternalTransaction(*a_);
  transaction.StartTransaction();
  // The loop ended in dialect 1, so "sp" and "SP" name the same savepoint and the rollback to SP
  // finds it.
  transaction.Savepoint("sp");
  transaction.RollbackToSavepoint("SP");
  transaction.Rollback();
  // A savepoint on an inactive transaction raises the same error as the other calls.
  EXPECT_EQ(MessageOf<Exception>([&] { transaction.Savepoint("sp"); }),
            "Can't perform operation on inactive transaction");
}

}  // namespace
