// A test fixture over a database of its own: before each test a new
// connection through the stand-in client with one transaction of its own
// started on it and some tables emptied; after it, what is left open rolled
// back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "tests/interbase/ProviderFixture.h"

template <class Transaction>
class TransactionFixture : public testing::Test {
protected:
  // Attaches to Database, starts the transaction and empties the tables.
  void OpenEmptying(const std::string& Database, std::initializer_list<const char*> Tables) {
    database_ = Database;
    connection_ = NewConnection(Database);
    connection_->Connect(std::string());
    transaction_ = std::make_unique<Transaction>();
    transaction_->AddConnection(connection_.get());
    transaction_->StartTransaction();
    for (const char* table : Tables) Run(std::string("DELETE FROM ") + table);
  }
  // Rolls back what the transaction left open, then lets it and the
  // connection go.
  void CloseTransaction() {
    if (transaction_->GetActive()) transaction_->Rollback();
    transaction_.reset();
    connection_.reset();
  }

  // Runs SQL in the transaction.
  void Run(const std::string& SQL) {
    std::unique_ptr<TCRCommand> command = connection_->CreateCommand();
    command->SetTransaction(transaction_.get());
    command->SetSQL(SQL);
    command->InternalExecute();
  }
  // What SQL counts once the transaction is committed.
  int64_t Committed(const std::string& SQL) {
    if (transaction_->GetActive()) transaction_->Commit();
    Session s;
    s.Attach(database_);
    s.Start();
    return s.Count(SQL);
  }

  std::unique_ptr<TGDSConnection> connection_;
  std::unique_ptr<Transaction> transaction_;

private:
  std::string database_;
};
