// One connection's lost server stays its own: while its failover handler
// runs, another connection of the same client library commits from another
// thread, and that commit really commits.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "dataaccess/CRConnectionPool.h"
#include "interbase/IBCDatabaseInfo.h"
#include "interbase/IBCError.h"
#include "tests/interbase/ProviderFixture.h"

namespace {

constexpr const char* kLoseOnInfo = "isc_database_info:1:335544726";  // net_write_err

// What the first connection's failover handler saw, and what the second
// connection's commit did while the handler ran.
struct TLossWitness {
  bool Handled = false;
  bool ErrorSaysLost = false;
  bool FirstSaysLost = false;
  bool SecondSaysLost = true;
  bool Committed = false;
  std::string CommitFailure;
  std::thread::id HandlerThread;
};

// Runs the second connection's commit on a thread of its own while the
// first connection's handler waits for it. The handler first takes the
// fault switch away: the commit thread is the only one inside the library
// after that, and the switch changes while nobody is.
TErrorProc HandlerCommitting(TGDSConnection& First, TGDSConnection& Second,
                                          TLossWitness& Witness) {
  return [&First, &Second, &Witness](Exception& E, bool&, bool&, bool&, int32_t,
                                     TConnLostCause&) {
    Witness.Handled = true;
    Witness.HandlerThread = std::this_thread::get_id();
    auto* error = dynamic_cast<EIBCError*>(&E);
    Witness.ErrorSaysLost = error && EIBCError::IsConnectionLost(error->GDSErrorCode);
    Witness.FirstSaysLost = First.ConnectionLost();
    Witness.SecondSaysLost = Second.ConnectionLost();
    unsetenv("IB_GDS_FAIL");
    std::thread committer([&] {
      try {
        InternalTransaction(Second).Commit();
        Witness.Committed = true;
      } catch (const std::exception& e) {
        Witness.CommitFailure = e.what();
      }
    });
    committer.join();
  };
}

class ConnectionLoss : public testing::Test {
protected:
  void SetUp() override {
    path_ = DatabaseWithTable(std::string("provider_loss_") +
                              testing::UnitTest::GetInstance()->current_test_info()->name());
    second_ = AttachedConnection(path_);
    InternalTransaction(*second_).ExecSQL("INSERT INTO T VALUES (1)");
    InternalTransaction(*second_).ExecSQL("INSERT INTO T VALUES (2)");
  }

  // The second connection's rows are stored (a third attachment reads
  // them), its commit returned only after storing them, and the first
  // connection's handler saw the loss as its own.
  void ExpectOnlyTheFirstLost(const TLossWitness& Witness) {
    EXPECT_TRUE(Witness.Handled);
    EXPECT_TRUE(Witness.ErrorSaysLost);
    EXPECT_TRUE(Witness.FirstSaysLost);
    EXPECT_FALSE(Witness.SecondSaysLost);
    EXPECT_TRUE(Witness.Committed) << Witness.CommitFailure;
    EXPECT_FALSE(InternalTransaction(*second_).GetInTransaction());
    EXPECT_EQ(Rows(path_), 2);
  }

  std::string path_;
  std::unique_ptr<TGDSConnection> second_;
};

TEST_F(ConnectionLoss, AnotherConnectionCommitsWhileTheFailoverHandlerRuns) {
  auto first = NewConnection(path_);
  first->Connect(std::string());
  TLossWitness witness;
  first->OnError = HandlerCommitting(*first, *second_, witness);
  {
    ScopedEnv fail("IB_GDS_FAIL", kLoseOnInfo);
    try {
      first->DatabaseInfo().GetInt(isc_info_db_sql_dialect);
      ADD_FAILURE() << "the lost attachment answered";
    } catch (const EIBCError& e) {
      EXPECT_TRUE(EIBCError::IsConnectionLost(e.GDSErrorCode));
    }
  }
  ExpectOnlyTheFirstLost(witness);
  EXPECT_FALSE(first->ConnectionLost());
  EXPECT_FALSE(first->IsValid);
  EXPECT_EQ(witness.HandlerThread, std::this_thread::get_id());
  first->OnError = nullptr;
  // The detach fails as the attachment is gone; the connection is detached.
  EXPECT_THROW(first->Disconnect(), EIBCError);
  EXPECT_FALSE(first->GetConnected());
}

// ---- the same loss found by a pool's validation thread ----

// Hands each connection that comes back to the pool the handler the test
// gives, since a return clears the connection's own.
class TLossTestManager : public TCROverflowConnectionPoolManager {
  IB_OBJECT_CLASS(TLossTestManager, TCROverflowConnectionPoolManager)

public:
  using TCROverflowConnectionPoolManager::TCROverflowConnectionPoolManager;
  TCRConnection* PrepareReturnedConnection(TCRConnection* Connection) override {
    Connection->OnError = ReturnedHandler;
    return Connection;
  }
  static inline TErrorProc ReturnedHandler;
};

class TLossTestManagerClass : public TPoolManagerClass {
public:
  // Passes back to back, so that the returned connection is checked soon.
  TCRConnectionPoolManager* Create() const override {
    return new TLossTestManager(TValidateTiming{1, 1, &GetTickCount64});
  }
  int32_t GetPoolManagerIndex() const override { return Index; }
  void SetPoolManagerIndex(int32_t Value) const override { Index = Value; }
  mutable int32_t Index = -1;
};

TEST_F(ConnectionLoss, AnotherConnectionCommitsWhileTheValidationThreadFindsTheLoss) {
  TLossWitness witness;
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  auto first = NewConnection(path_);
  TErrorProc committing = HandlerCommitting(*first, *second_, witness);

  // Declared after everything the handler reaches, so that the validation
  // thread stops before any of it goes.
  CreatePoolManagerList();
  TLossTestManagerClass managerClass;
  TCRConnectionParameters params;
  TScopeExit freePools([] {
    FreePoolManagerList();
    TLossTestManager::ReturnedHandler = nullptr;
  });
  ASSERT_EQ(TCRConnectionPoolManager::GetConnection(&managerClass, params, nullptr), nullptr);
  first->Connect(std::string());
  first->Pool = params.LastPool;
  first->PoolVersion = params.LastPoolVersion;
  TLossTestManager::ReturnedHandler = [&](Exception& E, bool& Fail, bool& Reconnect,
                                          bool& Reexecute, int32_t Attempt,
                                          TConnLostCause& Cause) {
    committing(E, Fail, Reconnect, Reexecute, Attempt, Cause);
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    changed.notify_all();
  };

  // Nobody is inside the library while the switch is set: the pool holds no
  // connection yet and the second connection waits for the handler.
  setenv("IB_GDS_FAIL", kLoseOnInfo, 1);
  TScopeExit clearSwitch([] { unsetenv("IB_GDS_FAIL"); });
  first.release()->ReturnToPool();  // the pool owns it now
  {
    std::unique_lock<std::mutex> guard(lock);
    // A bound against a hang only; the pass comes within a few milliseconds.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(2), [&] { return done; }));
  }
  ExpectOnlyTheFirstLost(witness);
  EXPECT_NE(witness.HandlerThread, std::this_thread::get_id());
}

}  // namespace
