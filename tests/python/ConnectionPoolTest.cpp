// Pooling against the engine, seen from inside: the pool settings, what a
// connection taken from a pool has left of its previous holder, connections
// that never attached, and the module's manager and its validation thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dataaccess/CRTransaction.h"
#include "interbase/IBCCommand.h"
#include "python/Python_Connection.h"
#include "python/Python_ConnectionPool.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/MessageOf.h"

namespace {

// FindOrCreate hands back the same pool for a known id, while Find only looks and gives null for
// an id never created. Each of the three setters takes an int64_t and accepts 2147483647 and 0. It
// refuses -1, 2147483648 and 4294967296 with its own message. 4294967296 is 2^32, whose low 32
// bits are all zero, so it is refused only if the range is checked before the value is narrowed to
// int32_t.
TEST(PythonPoolSettings, RefuseValuesOutsideTheSignedThirtyTwoBitRange) {
  TPythonConnectionPools pools;
  TPythonConnectionPool& pool = pools.FindOrCreate(7);
  EXPECT_EQ(&pools.FindOrCreate(7), &pool);
  EXPECT_EQ(pools.Find(8), nullptr);
  // Pairs each setter with its getter through member pointers, so one loop checks all three.
  const struct {
    void (TPythonConnectionPool::*Set)(int64_t);
    int32_t (TPythonConnectionPool::*Get)() const noexcept;
    const char* Refusal;
  } setters[] = {{&TPythonConnectionPool::SetMinSize, &TPythonConnectionPool::MinSize,
                  "Invalid pool size"},
                 {&TPythonConnectionPool::SetMaxSize, &TPythonConnectionPool::MaxSize,
                  "Invalid value"},
                 {&TPythonConnectionPool::SetLifetime, &TPythonConnectionPool::Lifetime,
                  "Invalid connection lifetime"}};
  for (const auto& setter : setters) {
    SCOPED_TRACE(setter.Refusal);
    (pool.*setter.Set)(2147483647);
    EXPECT_EQ((pool.*setter.Get)(), 2147483647);
    (pool.*setter.Set)(0);
    for (int64_t refused : {int64_t{-1}, int64_t{2147483648}, int64_t{4294967296}}) {
      EXPECT_EQ(MessageOf<Exception>([&] { (pool.*setter.Set)(refused); }), setter.Refusal);
      EXPECT_EQ((pool.*setter.Get)(), 0);
    }
  }
  // CreatePool refuses an id that FindOrCreate already registered.
  EXPECT_EQ(MessageOf<Exception>([&] { pools.CreatePool(7, 0, 100, 0, false); }),
            "A pool with PoolId = 7 already exists");
  // A max size of -1 is refused with the max-size setter's message. The Find below shows that the
  // refused pool is not left registered under id 9.
  EXPECT_EQ(MessageOf<Exception>([&] { pools.CreatePool(9, 0, -1, 0, false); }), "Invalid value");
  EXPECT_EQ(pools.Find(9), nullptr);
}

// CreatePool's arguments map, in order, to PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime
// and Validate. A negative id such as -4 is accepted.
TEST(PythonPoolSettings, GoIntoThePoolRequest) {
  TPythonConnectionPools pools;
  TPythonConnectionPool& pool = pools.CreatePool(-4, 2, 3, 4000, true);
  TCRConnectionParameters parameters;
  pool.AssignTo(parameters);
  EXPECT_EQ(parameters.PoolId, -4);
  EXPECT_EQ(parameters.MinPoolSize, 2);
  EXPECT_EQ(parameters.MaxPoolSize, 3);
  EXPECT_EQ(parameters.ConnectionLifeTime, 4000);
  EXPECT_TRUE(parameters.Validate);
}

// Connection instances of the module's type with the module's pooling on.
class PythonPoolingTest : public ::testing::Test {
protected:
  // Turns the module's pooling on for each test, and TearDown turns it off again. The static
  // counter makes the first test's PoolId 1001, the next 1002, and so on.
  void SetUp() override {
    ASSERT_NE(TestModule(), nullptr);
    pooling_ = ModuleInstance()->GetConnectionPooling();
    ASSERT_NE(pooling_, nullptr);
    pooling_->Enabled = true;
    // A pool of this test's own, so that no idle connection of another test
    // is met.
    text_ = StandInConnectText() + ";PoolId=" + std::to_string(++lastPoolId_);
  }
  void TearDown() override { pooling_->Enabled = false; }

  // Opens a connection instance through the module on this test's text. On failure the pending
  // Python error goes into the failure message.
  TPyRef Open() {
    TPyRef instance = NewConnectionInstance(text_);
    EXPECT_TRUE(instance) << TakeError();
    return instance;
  }
  // Closes through Python's "close", the route that hands a pooled connection back. It then drops
  // the test's reference.
  static void Close(TPyRef& Instance) {
    TPyRef result(PyObject_CallMethod(Instance.Get(), "close", nullptr));
    EXPECT_TRUE(result) << TakeError();
    Instance.Reset(nullptr);
  }
  // Runs SQL in the connection's default transaction; the rows it touched.
  static int32_t Run(TPythonConnection& Connection, const std::string& SQL) {
    std::unique_ptr<TCRCommand> command = Connection.InternalConnection()->CreateCommand();
    command->SetTransaction(Connection.InternalConnection()->GetInternalTransaction());
    command->SetSQL(SQL);
    command->Prepare();
    command->InternalExecute();
    return static_cast<TGDSCommand&>(*command).RowsAffected();
  }

  TPythonConnectionPooling* pooling_ = nullptr;
  std::string text_;
  // Shared by every test in the process, so each fixture instance draws a fresh id.
  static inline int lastPoolId_ = 1000;
};

// The first holder commits a table, adds two type-cast rules (one by type code, one by field name)
// and leaves an insert uncommitted. The next open gets the same internal connection, but without
// the rules or the open transaction.
TEST_F(PythonPoolingTest, AConnectionTakenFromThePoolKeepsNothingOfItsPreviousHolder) {
  TPyRef first = Open();
  TPythonConnection& holder = *NativeConnection(first.Get());
  EXPECT_FALSE(holder.Pooled);
  EXPECT_NE(PythonPoolManagerIndex(), -1);  // the manager and its thread run
  holder.EnsureTransaction();
  Run(holder, "CREATE TABLE POOLED_ROWS (N INTEGER)");
  holder.Commit();
  holder.AddTypeCast(uint16_t{401}, dtString, 20);
  holder.AddTypeCast("N", dtString, 20);
  ASSERT_EQ(holder.InternalConnection()->GetMapRules()->Count(), 2);
  // Work left open.
  ASSERT_TRUE(holder.InTransaction());
  EXPECT_EQ(Run(holder, "INSERT INTO POOLED_ROWS VALUES (1)"), 1);
  // The serial number identifies the internal connection, so an equal number after reopening
  // proves it was lent, not made anew.
  const uint64_t id = holder.InternalConnection()->GetSerialNumber();
  Close(first);

  TPyRef second = Open();
  TPythonConnection& next = *NativeConnection(second.Get());
  ASSERT_TRUE(next.Pooled);
  EXPECT_EQ(next.InternalConnection()->GetSerialNumber(), id);
  EXPECT_EQ(next.InternalConnection()->GetMapRules()->Count(), 0);
  EXPECT_FALSE(next.InTransaction());
  next.EnsureTransaction();
  // Zero rows: the insert the previous holder left open was not kept when the connection went back
  // to the pool.
  EXPECT_EQ(Run(next, "UPDATE POOLED_ROWS SET N = N"), 0);
  Close(second);
}

// A connection whose attach failed must not be lent or counted, so the next open attaches anew. It
// is the pool's only taken connection and, once closed, its only idle one.
TEST_F(PythonPoolingTest, AConnectionThatNeverAttachedIsNotLent) {
  {
    // The switch is set only around this construction, so Open below attaches normally.
    setenv("IB_GDS_FAIL", "isc_attach_database:1:335544344", 1);
    TPyRef failed = NewConnectionInstance(text_);
    unsetenv("IB_GDS_FAIL");
    EXPECT_FALSE(failed);
    EXPECT_EQ(TakeError(), "interbase.IBCOperationalError");
  }
  TPyRef next = Open();
  TPythonConnection& native = *NativeConnection(next.Get());
  EXPECT_FALSE(native.Pooled);
  // LastPool is the pool the connection was bound to. The cast gives null if that pool is not a
  // local one.
  auto* pool = dynamic_cast<TCRLocalConnectionPool*>(native.PoolParameters().LastPool.Get());
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetIdleCount(), 0);
  EXPECT_EQ(pool->GetTakenCount(), 1);  // this one only
  Close(next);
  EXPECT_EQ(pool->GetIdleCount(), 1);
  EXPECT_EQ(pool->GetTakenCount(), 0);
}

// The same object is initialised twice: first against another pool id with a failing attach, then
// with this test's text.
TEST_F(PythonPoolingTest, ASecondInitAfterAFailedConnectLeavesThePoolOfTheFirst) {
  TPyRef instance = Open();
  Close(instance);  // one idle connection in this test's pool
  // A connection whose attach fails, bound to a pool of another id, then
  // initialised again with this test's text.
  TPythonObjectType* type = ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Connection);
  PyObject* typeObject = reinterpret_cast<PyObject*>(type->TypeObject());
  // Calls __new__ and __init__ separately so that one instance can go through __init__ more than
  // once.
  TPyRef fresh(PyObject_CallMethod(typeObject, "__new__", "O", typeObject));
  ASSERT_TRUE(fresh) << TakeError();
  // A second fresh id, so the failed attach binds to a pool other than the one holding the idle
  // connection.
  const std::string other = StandInConnectText() + ";PoolId=" + std::to_string(++lastPoolId_);
  setenv("IB_GDS_FAIL", "isc_attach_database:1:335544344", 1);
  TPyRef failed(PyObject_CallMethod(fresh.Get(), "__init__", "s", other.c_str()));
  unsetenv("IB_GDS_FAIL");
  EXPECT_FALSE(failed);
  // Clears the pending error so it does not leak into the calls below.
  TakeError();
  TPythonConnection& native = *NativeConnection(fresh.Get());
  auto* bound = dynamic_cast<TCRLocalConnectionPool*>(native.PoolParameters().LastPool.Get());
  ASSERT_NE(bound, nullptr);
  // The failed connection still counts as taken in the other pool until the second initialisation.
  EXPECT_EQ(bound->GetTakenCount(), 1);

  // This init finds the idle connection left by the Close above, so the instance comes out Pooled.
  TPyRef init(PyObject_CallMethod(fresh.Get(), "__init__", "s", text_.c_str()));
  ASSERT_TRUE(init) << TakeError();
  EXPECT_TRUE(native.Pooled);
  // The connection that never attached was dropped, not kept for lending.
  EXPECT_EQ(bound->GetTakenCount(), 0);
  EXPECT_EQ(bound->GetIdleCount(), 0);
  Close(fresh);
}

}  // namespace
