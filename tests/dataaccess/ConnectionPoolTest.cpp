// The connection pool: pool identity, taking and returning, validation
// passes and their aging, the validation thread, connections outliving their
// pool, and two threads sharing a pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/CRConnectionPool.h"
#include "recorddata/MemData.h"
#include "runtime/ScopeExit.h"
#include "runtime/Threads.h"
#include "tests/dataaccess/FakeProvider.h"
#include "tests/support/MessageOf.h"

namespace {

// Process-wide counts of connections made and destroyed. They are atomic because connections are
// also created and freed on worker threads and the validation thread. SetUp zeroes them, and
// TearDown requires them to match.
std::atomic<int> PooledMade{0};
std::atomic<int> PooledFreed{0};
// Number of coming Connect calls that throw. Each failing call uses one up.
std::atomic<int> FailNextConnects{0};
// Hand-driven clock that tests advance to age connections. SetUp does not reset it, so advances
// from one test carry into later ones.
std::atomic<uint64_t> TestNow{1000000};

// Given to both test manager classes as their clock and used to stamp connects, so ages and
// lifetimes follow TestNow instead of real time.
uint64_t TestClock() noexcept { return TestNow.load(); }

// A fake connection the pool can make, check and free, counted process-wide.
class TPooledConnection : public TFakeConnection {
  IB_OBJECT_CLASS(TPooledConnection, TFakeConnection)

public:
  TPooledConnection() { ++PooledMade; }
  ~TPooledConnection() override { ++PooledFreed; }
  static TCRConnection* Create() { return New<TPooledConnection>(); }

  // Throws while FailNextConnects is positive, before any connect work is done. Otherwise it
  // connects and stamps ConnectTickCount from the test clock, so the age check on return measures
  // against TestNow.
  void Connect(const std::string& ConnectString) override {
    if (FailNextConnects > 0) {
      --FailNextConnects;
      throw Exception("server unreachable");
    }
    TFakeConnection::Connect(ConnectString);
    ConnectTickCount = static_cast<uint32_t>(TestClock());
  }
  // Counts every check, even one that throws. When the check passes, it makes the connection's
  // validity whatever StaysValid holds.
  void CheckIsValid() override {
    ++Checks;
    if (CheckFails) throw Exception("check failed");
    IsValid = StaysValid;
  }

  int Checks = 0;
  // Cleared to make the next check mark the connection invalid without raising.
  bool StaysValid = true;
  // Set to make the next check raise instead of deciding validity.
  bool CheckFails = false;
};

// The downcast holds because Create only ever makes TPooledConnection.
TPooledConnection* NewPooled() { return static_cast<TPooledConnection*>(TPooledConnection::Create()); }

class TTestLocalPool : public TCRLocalConnectionPool {
  IB_OBJECT_CLASS(TTestLocalPool, TCRLocalConnectionPool)

public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;
  // Supplies the factory the local pool makes its connections with. The base class throws here
  // instead, as BaseClassesNameWhatMustBeOverridden expects.
  TCRConnectionClass GetConnectorClass() const override { return &TPooledConnection::Create; }
};

class TLocalTestManager : public TCRConnectionPoolManager {
  IB_OBJECT_CLASS(TLocalTestManager, TCRConnectionPoolManager)

public:
  using TCRConnectionPoolManager::TCRConnectionPoolManager;
  // Gives the local manager pools that make TPooledConnection. The overflow manager keeps its own
  // pools, which make nothing themselves.
  TCRConnectionPool* CreateConnectionPool(const TCRConnectionParameters& Parameters) override {
    return new TTestLocalPool(this, Parameters);
  }
};

// A manager class keeping its position in its own variable, with the timing
// its managers get.
template <typename TManager>
class TTestManagerClass : public TPoolManagerClass {
public:
  // Each manager receives the Timing held at the moment it is created. A test that changes Timing
  // before its first request therefore changes how that manager's validation thread runs.
  TCRConnectionPoolManager* Create() const override { return new TManager(Timing); }
  // The setter is const, so Index is mutable. A value of -1 means no manager is registered, and
  // freeing the manager list puts it back to -1.
  int32_t GetPoolManagerIndex() const override { return Index; }
  void SetPoolManagerIndex(int32_t Value) const override { Index = Value; }

  // Fields in order: interval, step and clock, matching how later tests set Interval and Step by
  // name.
  TValidateTiming Timing{30000, 200, &TestClock};
  mutable int32_t Index = -1;
};

class ConnectionPoolTest : public testing::Test {
protected:
  // Counters are zeroed before the manager list exists, so nothing made by an earlier test is
  // counted.
  void SetUp() override {
    PooledMade = 0;
    PooledFreed = 0;
    FailNextConnects = 0;
    CreatePoolManagerList();
  }
  // Freeing the list first destroys idle pooled connections, so the counters can be compared
  // afterwards. Any connection a test never returned shows up as a mismatch.
  void TearDown() override {
    FreePoolManagerList();
    EXPECT_EQ(PooledMade.load(), PooledFreed.load()) << "connections left behind";
  }

  // The overflow manager hands out no connection; the tests expect nullptr here. It records the
  // serving pool and its version in Parameters.LastPool and LastPoolVersion.
  TCRConnection* GetOverflow(TCRConnectionParameters& Parameters) {
    return TCRConnectionPoolManager::GetConnection(&overflowClass, Parameters, nullptr);
  }
  TCRConnection* GetLocal(TCRConnectionParameters& Parameters) {
    return TCRConnectionPoolManager::GetConnection(&localClass, Parameters, nullptr);
  }
  // The pool that served the parameters last through the overflow manager.
  static TCRLocalConnectionPool* Served(const TCRConnectionParameters& Parameters) {
    // Null when the last pool is gone or was not a local pool.
    return dynamic_cast<TCRLocalConnectionPool*>(Parameters.LastPool.Get());
  }
  static TCRLocalConnectionPool* PoolOf(const TCRConnection* Connection) {
    return dynamic_cast<TCRLocalConnectionPool*>(Connection->Pool.Get());
  }
  // Brings its own connection to the pool that refused one, as the module does.
  static TPooledConnection* Attach(const TCRConnectionParameters& Parameters) {
    // Builds what the caller brings along after a refusal. Tagging it with the recorded pool and
    // version makes ReturnToPool take it to that pool and be judged against that version.
    TPooledConnection* own = NewPooled();
    own->Connect(std::string());
    own->Pool = Parameters.LastPool;
    own->PoolVersion = Parameters.LastPoolVersion;
    return own;
  }

  TTestManagerClass<TCROverflowConnectionPoolManager> overflowClass;
  TTestManagerClass<TLocalTestManager> localClass;
};

// ---- parameters ----

TEST_F(ConnectionPoolTest, PoolIdentity) {
  // Each case changes only b, starting from identical parameters. The comparison is checked in
  // both directions.
  struct Case {
    const char* name;
    std::function<void(TCRConnectionParameters&)> change;
    bool equal;
  };
  // Expected outcomes: user name and server compare without regard to case. Password and
  // connection string compare with case. Pool id, sizes, life time, validation and the mere
  // presence of option records all separate two requests. The extra handler does not.
  const Case cases[] = {
      {"same", [](auto&) {}, true},
      {"user name case", [](auto& p) { p.Username = "sysdba"; }, true},
      {"server case", [](auto& p) { p.Server = "DBHOST"; }, true},
      {"password case", [](auto& p) { p.Password = "MASTERKEY"; }, false},
      {"connection string case", [](auto& p) { p.ConnectionString = "DATABASE=A"; }, false},
      {"pool id", [](auto& p) { p.PoolId = 2; }, false},
      {"min size", [](auto& p) { p.MinPoolSize = 1; }, false},
      {"max size", [](auto& p) { p.MaxPoolSize = 5; }, false},
      {"life time", [](auto& p) { p.ConnectionLifeTime = 1; }, false},
      {"validate", [](auto& p) { p.Validate = true; }, false},
      {"option records present", [](auto& p) { p.CreateOptions(); }, false},
      {"extra handler", [](auto& p) { p.ExtraHandler.Data = &p; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCRConnectionParameters a, b;
    for (TCRConnectionParameters* p : {&a, &b}) {
      p->Username = "SYSDBA";
      p->Server = "dbhost";
      p->Password = "masterkey";
      p->ConnectionString = "Database=a";
    }
    c.change(b);
    EXPECT_EQ(a.IsEqual(&b), c.equal);
    EXPECT_EQ(b.IsEqual(&a), c.equal);
  }
  TCRConnectionParameters a;
  // Comparing with nothing is unequal rather than an error.
  EXPECT_FALSE(a.IsEqual(nullptr));
}

TEST_F(ConnectionPoolTest, OptionRecordsCompareByValueAndAreMadeTogether) {
  TCRConnectionParameters a, b;
  // Setting any single option property creates all three option records at once.
  a.SetProp(prSSLCA, Variant(std::string("ca.pem")));
  ASSERT_TRUE(a.SSLOptions && a.HttpOptions && a.ProxyOptions);
  EXPECT_EQ(a.SSLOptions->CA, "ca.pem");
  // Only b has a proxy port, so the two differ. Once each has both values, they compare equal by
  // content.
  b.SetProp(prProxyPort, Variant(int32_t(3128)));
  EXPECT_FALSE(a.IsEqual(&b));
  b.SetProp(prSSLCA, Variant(std::string("ca.pem")));
  a.SetProp(prProxyPort, Variant(int32_t(3128)));
  EXPECT_TRUE(a.IsEqual(&b));
  a.SetProp(prHttpUrl, Variant(std::string("https://tunnel")));
  EXPECT_FALSE(a.IsEqual(&b));

  TCRConnectionParameters c;
  // Each of these property numbers is refused with an internal error naming it. A refused set
  // creates no option records.
  for (int32_t prop : {64, 69, 72, 49, 74}) {
    SCOPED_TRACE(prop);
    EXPECT_EQ(MessageOf<Exception>([&] { c.SetProp(prop, Variant(true)); }),
              "Internal error in TCRConnectionParameters.SetProp.\r\nInvalid Prop: " +
                  std::to_string(prop));
  }
  EXPECT_FALSE(c.SSLOptions || c.HttpOptions || c.ProxyOptions);
}

TEST_F(ConnectionPoolTest, KeysAndAssignment) {
  TCRConnectionParameters p;
  p.Username = "SYSDBA";
  p.Server = "dbhost";
  p.PoolId = 3;
  p.MinPoolSize = 1;
  p.MaxPoolSize = 7;
  p.ConnectionLifeTime = 500;
  p.Validate = true;
  // The key is a sequence of Name=Value entries, each closed by a carriage return, with booleans
  // written as True.
  EXPECT_EQ(p.GetPoolKey(),
            "Username=SYSDBA\rServer=dbhost\rPoolId=3\rMinPoolSize=1\rMaxPoolSize=7\r"
            "ConnectionLifeTime=500\rValidate=True\r");

  p.SetProp(prSSLKey, Variant(std::string("key.pem")));
  p.LastPoolVersion = 9;
  TCRConnectionParameters copy;
  // Assign copies the option records into new objects rather than sharing them. It leaves
  // LastPoolVersion at zero.
  copy.Assign(&p);
  EXPECT_TRUE(copy.IsEqual(&p));
  EXPECT_EQ(copy.SSLOptions->Key, "key.pem");
  EXPECT_NE(copy.SSLOptions.get(), p.SSLOptions.get());
  EXPECT_EQ(copy.LastPoolVersion, 0);

  TCRConnectionParameters plain;
  // Assigning from parameters without records drops the copy's records.
  copy.Assign(&plain);
  EXPECT_FALSE(copy.SSLOptions || copy.HttpOptions || copy.ProxyOptions);
  EXPECT_TRUE(copy.IsEqual(&plain));

  TSSLOptions other;
  // An option record refuses to take parameters of another class and raises EAssignError.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { other.Assign(&p); }),
            "EAssignError: Cannot assign a TCRConnectionParameters to a TSSLOptions");
}

// ---- getting connections ----

TEST_F(ConnectionPoolTest, RequestsDifferingOnlyInUserCaseShareAPool) {
  TCRConnectionParameters a, b, c;
  a.Username = "SYSDBA";
  b.Username = "sysdba";
  c.Username = "SYSDBA";
  a.Password = b.Password = "masterkey";
  c.Password = "other";
  // Both a and b end up in one pool. c, whose password differs, gets another. Every overflow
  // request counts as taken even though nothing is lent, which gives counts of 2 and 1.
  EXPECT_EQ(GetOverflow(a), nullptr);
  EXPECT_EQ(GetOverflow(b), nullptr);
  EXPECT_TRUE(a.LastPool.Is(b.LastPool.Get()));
  EXPECT_EQ(GetOverflow(c), nullptr);
  EXPECT_FALSE(c.LastPool.Is(a.LastPool.Get()));
  EXPECT_EQ(Served(a)->GetTakenCount(), 2);
  EXPECT_EQ(Served(c)->GetTakenCount(), 1);
  EXPECT_EQ(Served(a)->UsersCount, 0);
}

TEST_F(ConnectionPoolTest, OverflowRoundTrip) {
  TCRConnectionParameters params;
  EXPECT_EQ(GetOverflow(params), nullptr);
  TCRLocalConnectionPool* pool = Served(params);
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(pool->IsOverflow);
  EXPECT_EQ(pool->GetTakenCount(), 1);

  // The returned connection moves from taken to idle. The next request through the same parameters
  // hands that very object back, marked as reused, with nothing freed.
  TPooledConnection* own = Attach(params);
  own->ReturnToPool();
  EXPECT_EQ(pool->GetTakenCount(), 0);
  EXPECT_EQ(pool->GetIdleCount(), 1);

  TCRConnection* again = GetOverflow(params);
  EXPECT_EQ(again, own);
  EXPECT_TRUE(again->IsReusedFromPool);
  EXPECT_TRUE(again->Pool.Is(pool));
  EXPECT_EQ(pool->GetIdleCount(), 0);
  EXPECT_EQ(PooledFreed.load(), 0);
  again->ReturnToPool();
}

TEST_F(ConnectionPoolTest, OverflowRingKeepsAtMostMaxPoolSize) {
  TCRConnectionParameters params;
  params.MaxPoolSize = 2;
  std::vector<TPooledConnection*> own;
  // Overflow requests are never refused, so three are taken despite a maximum of 2. On return the
  // ring keeps two idle connections and destroys the third.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetOverflow(params), nullptr);
    own.push_back(Attach(params));
  }
  EXPECT_EQ(Served(params)->GetTakenCount(), 3);
  for (TPooledConnection* c : own) c->ReturnToPool();
  EXPECT_EQ(Served(params)->GetIdleCount(), 2);
  EXPECT_EQ(Served(params)->GetTakenCount(), 0);
  EXPECT_EQ(PooledFreed.load(), 1);
}

TEST_F(ConnectionPoolTest, ReturnedConnectionsThatMayNotStayAreDestroyed) {
  struct Case {
    const char* name;
    std::function<void(TPooledConnection&, TCRLocalConnectionPool&)> spoil;
  };
  // Each case breaks one condition a returned connection must meet to be kept. In every case
  // ReturnConnection answers false, destroys the connection and leaves the pool empty.
  const Case cases[] = {
      {"invalid", [](auto& c, auto&) { c.IsValid = false; }},
      {"older than its life time", [](auto&, auto&) { TestNow += 60001; }},
      {"invalidated pool", [](auto&, auto& p) { p.Invalidate(); }},
      {"marked and failing its check",
       [](auto& c, auto& p) {
         p.MarkForValidation();
         c.StaysValid = false;
       }},
      {"marked and raising in its check",
       [](auto& c, auto& p) {
         p.MarkForValidation();
         c.CheckFails = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCRConnectionParameters params;
    params.ConnectionLifeTime = 60000;
    // The case's index in the table is used as the pool id, so every case gets a fresh pool of its
    // own.
    params.PoolId = static_cast<int32_t>(&c - cases);
    auto* connection = static_cast<TPooledConnection*>(GetLocal(params));
    ASSERT_NE(connection, nullptr);
    TCRLocalConnectionPool* pool = PoolOf(connection);
    ASSERT_NE(pool, nullptr);
    c.spoil(*connection, *pool);
    const int freed = PooledFreed;
    EXPECT_FALSE(pool->ReturnConnection(connection));
    EXPECT_EQ(PooledFreed.load(), freed + 1);
    EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  }

  TCRConnectionParameters params;
  params.ConnectionLifeTime = 60000;
  params.PoolId = 100;
  auto* connection = static_cast<TPooledConnection*>(GetLocal(params));
  TCRLocalConnectionPool* pool = PoolOf(connection);
  // An age exactly equal to the life time (60000) still counts as acceptable. The marked pool runs
  // the check once and restamps the connection with the pool's current validation version.
  TestNow += 60000;
  pool->MarkForValidation();
  EXPECT_TRUE(pool->ReturnConnection(connection));
  EXPECT_EQ(connection->Checks, 1);
  EXPECT_EQ(connection->PoolVersion, pool->GetValidationVersion());
}

TEST_F(ConnectionPoolTest, ReturningToAnotherPoolFailsTheCheck) {
  TCRConnectionParameters a, b;
  b.PoolId = 1;
  TCRConnection* first = GetLocal(a);
  TCRConnection* second = GetLocal(b);
  // A pool refuses a connection lent by a different pool with an assertion failure. Each
  // connection is then returned to its own pool, so the counters still balance.
  EXPECT_THROW(PoolOf(second)->PutConnection(first), EAssertionFailed);
  first->ReturnToPool();
  second->ReturnToPool();
}

TEST_F(ConnectionPoolTest, LocalPoolMakesConnectionsFromItsParameters) {
  int waits = 0;
  void (*oldStart)() = StartWaitProc;
  void (*oldStop)() = StopWaitProc;
  // The counter is static so the capture-less lambdas below can reach it while still converting to
  // plain function pointers.
  static int* counter;
  counter = &waits;
  // Start adds 1 and stop adds 10. A total of 11 therefore shows exactly one start and one stop
  // around making the connection.
  StartWaitProc = [] { ++*counter; };
  StopWaitProc = [] { *counter += 10; };
  TScopeExit restore([&] {
    StartWaitProc = oldStart;
    StopWaitProc = oldStop;
  });

  // Static so the handler's address outlives the test body. The connection holding it stays pooled
  // until TearDown.
  static TCRIOHandler handler;
  TCRConnectionParameters params;
  params.Server = "dbhost";
  params.Username = "SYSDBA";
  params.Password = "masterkey";
  params.IOHandler = &handler;
  // One option property per record. The later checks show the pool passes all three records on to
  // the connection it makes.
  params.SetProp(prSSLCipher, Variant(std::string("AES")));
  params.SetProp(prHttpUrl, Variant(std::string("https://tunnel")));
  params.SetProp(prProxyPort, Variant(int32_t(1080)));
  TCRConnection* connection = GetLocal(params);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(waits, 11);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_FALSE(connection->IsReusedFromPool);
  EXPECT_EQ(connection->GetServer(), "dbhost");
  EXPECT_EQ(connection->GetUsername(), "SYSDBA");
  EXPECT_EQ(connection->GetPassword(), "masterkey");
  EXPECT_EQ(connection->IOHandler, &handler);
  EXPECT_EQ(connection->SSLOptions->Cipher, "AES");
  EXPECT_EQ(connection->HttpOptions->Url, "https://tunnel");
  EXPECT_EQ(connection->ProxyOptions->Port, 1080);
  // No last pool: only the overflow manager reports it.
  EXPECT_FALSE(params.LastPool);

  // The pool's copy kept the option records, so the same request finds it.
  TCRConnection* second = GetLocal(params);
  EXPECT_TRUE(second->Pool.Is(connection->Pool.Get()));
  connection->ReturnToPool();
  second->ReturnToPool();
}

TEST_F(ConnectionPoolTest, AFailedConnectGivesItsSlotBack) {
  TCRConnectionParameters params;
  params.MaxPoolSize = 1;
  FailNextConnects = 1;
  // The connection that failed to connect is destroyed and gives back its slot. With a maximum of
  // 1, the following request still succeeds.
  EXPECT_EQ(MessageOf<Exception>([&] { GetLocal(params); }), "server unreachable");
  EXPECT_EQ(PooledMade.load(), 1);
  EXPECT_EQ(PooledFreed.load(), 1);
  TCRConnection* connection = GetLocal(params);
  ASSERT_NE(connection, nullptr);
  connection->ReturnToPool();
}

TEST_F(ConnectionPoolTest, AFullPoolRefusesAfterItsWait) {
  const uint32_t oldTimeout = ConnectionPoolWaitTimeout;
  // A timeout of zero makes a full pool refuse at once instead of waiting. TScopeExit restores the
  // global timeout even if an assertion fails.
  ConnectionPoolWaitTimeout = 0;
  TScopeExit restore([&] { ConnectionPoolWaitTimeout = oldTimeout; });
  TCRConnectionParameters params;
  params.MaxPoolSize = 1;
  TCRConnection* connection = GetLocal(params);
  EXPECT_EQ(MessageOf<Exception>([&] { GetLocal(params); }),
            "Maximum connections reached in pool");
  connection->ReturnToPool();
  TCRConnection* again = GetLocal(params);
  EXPECT_EQ(again, connection);
  EXPECT_TRUE(again->IsReusedFromPool);
  again->ReturnToPool();
}

TEST_F(ConnectionPoolTest, BaseClassesNameWhatMustBeOverridden) {
  // The bare base class has no index of its own, so the first request fails right away.
  TPoolManagerClass base;
  TCRConnectionParameters params;
  EXPECT_EQ(MessageOf<Exception>([&] {
              TCRConnectionPoolManager::GetConnection(&base, params, nullptr);
            }),
            "The TCRConnectionPoolManager.GetPoolManagerIndex function must be overriden");
  EXPECT_EQ(MessageOf<Exception>([&] { base.SetPoolManagerIndex(0); }),
            "The TCRConnectionPoolManager.SetPoolManagerIndex procedure must be overriden");
  // A pool without a manager still reports the missing factory, and nothing is left counted as
  // taken.
  TCRLocalConnectionPool pool(nullptr, params);
  EXPECT_EQ(MessageOf<Exception>([&] { pool.GetConnection(); }),
            "The TCRLocalConnectionPool.GetConnectorClass function must be overriden");
  EXPECT_EQ(pool.GetTakenCount(), 0);
}

// ---- validation passes ----

// A local pool holding the given idle connections, driven directly.
class ValidationTest : public ConnectionPoolTest {
protected:
  // All the connections are taken before any is returned, so each is newly made. They then go idle
  // in the order they were taken, and the pool is the one that lent the first.
  TCRLocalConnectionPool* PoolWith(int idle, int32_t minPoolSize, int32_t maxPoolSize = 4) {
    params.MinPoolSize = minPoolSize;
    params.MaxPoolSize = maxPoolSize;
    for (int i = 0; i < idle; ++i)
      idleConnections.push_back(static_cast<TPooledConnection*>(GetLocal(params)));
    pool = PoolOf(idleConnections.front());
    for (TCRConnection* c : idleConnections) c->ReturnToPool();
    EXPECT_EQ(pool->GetIdleCount(), idle);
    return pool;
  }
  TCRConnectionParameters params;
  TCRLocalConnectionPool* pool = nullptr;
  std::vector<TPooledConnection*> idleConnections;  // as they went idle
};

TEST_F(ValidationTest, WithoutAMinimumAnIdleConnectionGoesAfterEightPasses) {
  // With a minimum of zero, an idle connection survives eight passes and is destroyed on the
  // ninth.
  PoolWith(1, 0);
  for (int pass = 1; pass <= 8; ++pass) {
    pool->Validate();
    EXPECT_EQ(pool->GetIdleCount(), 1) << "pass " << pass;
  }
  pool->Validate();
  EXPECT_EQ(pool->GetIdleCount(), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  EXPECT_EQ(PooledFreed.load(), 1);
}

TEST_F(ValidationTest, WithAMinimumKeptConnectionsAreRestampedAndStay) {
  // With a minimum of one, the connection survives all twenty passes and no check runs, because
  // the pool is never marked.
  PoolWith(1, 1);
  for (int pass = 1; pass <= 20; ++pass) pool->Validate();
  EXPECT_EQ(pool->GetIdleCount(), 1);
  EXPECT_EQ(PooledFreed.load(), 0);
  // Each restamp makes it look freshly returned to the next pass.
  EXPECT_EQ(idleConnections[0]->Checks, 0);
}

TEST_F(ValidationTest, AFullRingIsValidated) {
  PoolWith(2, 0, 2);  // head and tail coincide
  for (TPooledConnection* c : idleConnections) c->StaysValid = false;
  // Marking the pool makes the next pass check every idle connection. Both fail their checks,
  // which shows a ring whose head meets its tail is still walked in full.
  pool->MarkForValidation();
  pool->Validate();
  EXPECT_EQ(pool->GetIdleCount(), 0);
  EXPECT_EQ(PooledFreed.load(), 2);
}

TEST_F(ValidationTest, AnInvalidatedPoolLosesItsIdleConnectionsWhereMet) {
  PoolWith(3, 0);
  pool->Invalidate();
  TCRConnection* fresh = GetLocal(params);  // meets the first and makes a new one
  EXPECT_EQ(PooledFreed.load(), 1);
  EXPECT_FALSE(fresh->IsReusedFromPool);
  pool->Validate();  // meets the other two
  EXPECT_EQ(PooledFreed.load(), 3);
  EXPECT_EQ(pool->GetIdleCount(), 0);
  // The new connection was made after the invalidation, so its version is current and the pool
  // keeps it.
  EXPECT_TRUE(pool->ReturnConnection(fresh));  // stamped after the invalidation
}

TEST_F(ValidationTest, SurplusIsTrimmedTowardsTheMinimum) {
  // Four idle connections with a minimum of one give a surplus of 3.
  PoolWith(4, 1);
  std::vector<int32_t> idle;
  for (int pass = 0; pass < 6; ++pass) {
    pool->Validate();
    idle.push_back(pool->GetIdleCount());
  }
  // A pass trims (Surplus + 6) / 8 of the surplus the pass before it left:
  // 3 after the first pass, then 2, then 1, which no longer trims.
  EXPECT_EQ(idle, (std::vector<int32_t>{4, 3, 2, 2, 2, 2}));
}

TEST_F(ConnectionPoolTest, APoolWithoutUsersAndConnectionsGoesAtTheNextPass) {
  TCRConnectionParameters params;
  EXPECT_EQ(GetOverflow(params), nullptr);
  // The single overflow pool is kept while one of its connections is out.
  TCRConnectionPoolManager* manager = Served(params)->Manager;
  manager->ValidatePools();
  EXPECT_EQ(manager->PoolCount(), 1);  // one connection is out
  TPooledConnection* own = Attach(params);
  // Returned invalid, the connection is destroyed. The pool then has neither users nor
  // connections, but it is only deleted at the next pass.
  own->IsValid = false;
  own->ReturnToPool();
  EXPECT_EQ(manager->PoolCount(), 1);
  manager->ValidatePools();
  EXPECT_EQ(manager->PoolCount(), 0);
}

// ---- the validation thread and freed pools ----

// Between passes a stop ends the thread's wait at once, not at the end of a
// step: the interpreter's exit waits for the thread only within a bound
// shorter than the default step.
TEST_F(ConnectionPoolTest, TheValidationThreadStopsAtOnceBetweenPasses) {
  // The real clock and a step of one minute are used. Sleep(20) gives the thread time to settle
  // into its wait before the timed shutdown.
  overflowClass.Timing = TValidateTiming{30000, 60000, &GetTickCount64};
  TCRConnectionParameters params;
  EXPECT_EQ(GetOverflow(params), nullptr);  // makes the manager and starts its thread
  Sleep(20);
  const auto start = std::chrono::steady_clock::now();
  FreePoolManagerList();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // One step is a minute; the bound leaves room for a loaded machine.
  EXPECT_LT(elapsed, std::chrono::milliseconds(10000));
}

TEST_F(ConnectionPoolTest, TheValidationThreadDeletesPoolsNobodyUses) {
  // A short interval and step make the thread run passes quickly. The poll below waits up to 2000
  // × 5 ms, ten seconds in all.
  overflowClass.Timing.Interval = 10;
  overflowClass.Timing.Step = 5;
  TCRConnectionParameters params;
  EXPECT_EQ(GetOverflow(params), nullptr);
  TCRConnectionPoolManager* manager = Served(params)->Manager;
  TPooledConnection* own = Attach(params);
  own->IsValid = false;
  own->ReturnToPool();
  for (int i = 0; i < 2000 && manager->PoolCount() > 0; ++i) Sleep(5);
  EXPECT_EQ(manager->PoolCount(), 0);
  // The parameters still hold a reference, but it resolves to nothing once the pool is deleted.
  EXPECT_TRUE(params.LastPool);
  EXPECT_EQ(params.LastPool.Get(), nullptr);
}

TEST_F(ConnectionPoolTest, AConnectionOutlivingItsPoolClosesOnReturn) {
  TCRConnectionParameters local, overflow;
  TCRConnection* lent = GetLocal(local);
  EXPECT_EQ(GetOverflow(overflow), nullptr);
  TPooledConnection* own = Attach(overflow);
  // Freeing the managers deletes the pools while both connections are still out. Their references
  // remain set but resolve to nothing, and each return then destroys the connection.
  FreePoolManagerList();
  EXPECT_EQ(localClass.Index, -1);
  EXPECT_TRUE(lent->Pool);
  EXPECT_EQ(lent->Pool.Get(), nullptr);
  const int freed = PooledFreed;
  lent->ReturnToPool();
  own->ReturnToPool();
  EXPECT_EQ(PooledFreed.load(), freed + 2);
}

TEST_F(ConnectionPoolTest, TwoThreadsTakingAndReturningLoseNothing) {
  localClass.Timing.Interval = 1;  // passes back to back beside the callers
  localClass.Timing.Step = 1;
  // Two callers and one pass hold at most three: nobody meets the limit.
  TCRConnectionParameters params;
  params.MaxPoolSize = 4;
  params.Validate = true;
  std::atomic<int> failures{0};
  // Each thread works on its own copy of the parameters, so the same pool is shared but no request
  // object is. Every seventh round the connection is returned invalid and destroyed. Every 211th
  // round invalidates every pool of the local manager.
  auto worker = [&](int seed) {
    TCRConnectionParameters request;
    request.Assign(&params);
    for (int i = 0; i < 20000; ++i) {
      try {
        TCRConnection* connection = GetLocal(request);
        if ((i + seed) % 7 == 0) connection->IsValid = false;
        if ((i + seed) % 211 == 0) TCRConnectionPoolManager::InvalidateAll(&localClass);
        connection->ReturnToPool();
      } catch (const std::exception& e) {
        ++failures;
        ADD_FAILURE() << e.what();
        return;
      }
    }
  };
  std::thread first(worker, 0);
  std::thread second(worker, 3);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  // One more take and return shows that nothing is left counted as taken. Every connection not
  // destroyed must be sitting idle in the pool.
  TCRConnection* last = GetLocal(params);
  TCRLocalConnectionPool* pool = PoolOf(last);
  last->ReturnToPool();
  EXPECT_EQ(pool->GetTakenCount(), 0);
  EXPECT_EQ(PooledMade.load() - PooledFreed.load(), pool->GetIdleCount());
}

}  // namespace
