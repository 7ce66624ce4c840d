// The transaction base: connection list, state checks, the texts of its
// abstract and unsupported operations, and taking over another's state.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/FakeProvider.h"

namespace {

// CheckActive raises on an inactive transaction and CheckInactive on an active one. A second
// StartTransaction fails with the active-transaction text, and ResetTransaction clears
// InTransaction.
TEST(TransactionTest, StateChecksFollowTheActiveFlag) {
  TFakeTransaction transaction;
  try {
    transaction.CheckActive();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Can't perform operation on inactive transaction");
  }
  EXPECT_NO_THROW(transaction.CheckInactive());

  transaction.StartTransaction();
  EXPECT_TRUE(transaction.GetActive());
  EXPECT_NO_THROW(transaction.CheckActive());
  try {
    transaction.StartTransaction();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Can't perform operation on active transaction");
  }
  transaction.ResetTransaction();
  EXPECT_FALSE(transaction.GetInTransaction());
}

// The base class names the method in its must-override error for start, commit and rollback.
// Retaining commits, retaining rollbacks and savepoints are refused as unsupported. Each row must
// throw, and ADD_FAILURE records a call that returns.
TEST(TransactionTest, BaseOperationsNameThemselvesOrRefuse) {
  TCRTransaction transaction;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"The TCRTransaction.StartTransaction procedure must be overriden",
       [&] { transaction.StartTransaction(); }},
      {"The TCRTransaction.Commit procedure must be overriden", [&] { transaction.Commit(); }},
      {"The TCRTransaction.Rollback procedure must be overriden", [&] { transaction.Rollback(); }},
      {"Operation is not supported by the database", [&] { transaction.CommitRetaining(); }},
      {"Operation is not supported by the database", [&] { transaction.RollbackRetaining(); }},
      {"Operation is not supported by the database", [&] { transaction.Savepoint("S1"); }},
      {"Operation is not supported by the database", [&] { transaction.ReleaseSavepoint("S1"); }},
      {"Operation is not supported by the database",
       [&] { transaction.RollbackToSavepoint("S1"); }},
  };
  // The row number identifies a failing case, because several rows expect the same text.
  int row = 0;
  for (const auto& [text, call] : cases) {
    SCOPED_TRACE("row " + std::to_string(row++));
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, text);
    }
  }
  // The base transaction has id 0 and is not read-only read-committed.
  EXPECT_EQ(transaction.GetTransactionId(), 0);
  EXPECT_FALSE(transaction.IsReadOnlyReadCommitted());
}

// AddConnection returns false for a connection already listed and RemoveConnection returns false
// for one not listed, so the count never shows duplicates.
TEST(TransactionTest, ConnectionsAreListedOnce) {
  TCRTransaction transaction;
  std::unique_ptr<TCRConnection> connection = NewFakeConnection();
  EXPECT_TRUE(transaction.AddConnection(connection.get()));
  EXPECT_FALSE(transaction.AddConnection(connection.get()));
  EXPECT_EQ(transaction.GetConnections().Count(), 1);
  EXPECT_TRUE(transaction.RemoveConnection(connection.get()));
  EXPECT_FALSE(transaction.RemoveConnection(connection.get()));
  EXPECT_EQ(transaction.GetConnections().Count(), 0);
}

// AssignConnect copies the source's Active flag. Only an active source makes the target give up
// owning the handle; an inactive one leaves OwnsHandle true.
TEST(TransactionTest, AssignConnectGivesUpTheHandleOnlyOfAnActiveSource) {
  TFakeTransaction source;
  TCRTransaction target;
  target.AssignConnect(&source);
  EXPECT_FALSE(target.Active);
  EXPECT_TRUE(target.OwnsHandle);
  source.StartTransaction();
  target.AssignConnect(&source);
  EXPECT_TRUE(target.Active);
  EXPECT_FALSE(target.OwnsHandle);
}

// The isolation level is passed as an int64 of the enum value, and both properties land in their
// public fields.
TEST(TransactionTest, PropertiesStoreTheirFields) {
  TCRTransaction transaction;
  transaction.SetProp(prIsolationLevel, int64_t(ilSnapshot));
  transaction.SetProp(prTransactionReadOnly, true);
  EXPECT_EQ(transaction.IsolationLevel, ilSnapshot);
  EXPECT_TRUE(transaction.ReadOnly);
}

}  // namespace
