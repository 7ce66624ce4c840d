// The native connection against the engine: the default transaction (kept
// active, restarted by commit, started again after a rollback), implicit
// transactions, autocommit, close over cursors and a failing rollback, and
// what the cyclic collector does to a connection and its cursors.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dataaccess/CRProps.h"
#include "dataaccess/CRTransaction.h"
#include "interbase/IBCError.h"
#include "python/Python_Connection.h"
#include "python/Python_Cursor.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/MessageOf.h"

namespace {

// A connection instance of the module's type, open on the process's
// database through the stand-in.
class PythonConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(TestModule(), nullptr);
    instance_ = NewConnectionInstance(StandInConnectText());
    ASSERT_TRUE(instance_) << TakeError();
    native_ = NativeConnection(instance_.Get());
  }

  int64_t TransactionId() {
    return native_->InternalConnection()->GetInternalTransaction()->GetTransactionId();
  }

  // Closes the native connection as the "close" method does; the test then
  // owns what is left of it.
  void CloseNative() {
    std::unique_ptr<TPythonConnection> owned(native_);
    native_ = nullptr;
    owned->Close();
  }

  TPyRef instance_;
  TPythonConnection* native_ = nullptr;
};

// A cursor that counts what the connection asks of it; its Python side is a
// plain list, so the list's references can be counted.
class TCountingCursor : public TPythonCustomCursor {
public:
  TCountingCursor(TPythonConnection* Connection, bool FailClose)
      : connection_(Connection), failClose_(FailClose), object_(PyList_New(0)) {
    SetPythonObject(object_.Get());
  }

  void Close() override {
    ++Closes;
    if (failClose_) throw Exception("cursor close failed");
    connection_->UpdateCursorList(this, cloRemove);
  }
  void ReleaseStatement() override { ++Releases; }

  Py_ssize_t References() const { return Py_REFCNT(object_.Get()); }

  int Closes = 0;
  int Releases = 0;

private:
  TPythonConnection* connection_;
  bool failClose_;
  TPyRef object_;
};

// A new cursor instance of the module's type on a connection instance, or
// null with the error pending.
TPyRef NewCursorInstance(PyObject* Connection) {
  TPythonObjectType* type = ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Cursor);
  return TPyRef(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type->TypeObject()),
                                             Connection, nullptr));
}

// What the collector does to break a cycle through an instance; -1 for a
// type the collector cannot clear.
int ClearInstance(PyObject* Instance) {
  inquiry clear = Py_TYPE(Instance)->tp_clear;
  return clear != nullptr ? clear(Instance) : -1;
}

// The stand-in's count of detaches so far.
long DetachCalls() {
  void* gds = dlopen(TestClientLibraryPath(), RTLD_NOW);
  auto calls = gds != nullptr ? reinterpret_cast<IbTestCallsFn>(dlsym(gds, "ibtest_calls"))
                              : nullptr;
  return calls != nullptr ? calls("isc_detach_database") : -1;
}

// Sets an IB_GDS_* switch for one scope.
class TScopedSwitch {
public:
  TScopedSwitch(const char* Name, const char* Value) : name_(Name) { setenv(Name, Value, 1); }
  ~TScopedSwitch() { unsetenv(name_); }
  TScopedSwitch(const TScopedSwitch&) = delete;
  TScopedSwitch& operator=(const TScopedSwitch&) = delete;

private:
  const char* name_;
};

TEST_F(PythonConnectionTest, EnsureTransactionStartsTheDefaultTransactionWhenInactive) {
  EXPECT_FALSE(native_->InTransaction());
  native_->EnsureTransaction();
  ASSERT_TRUE(native_->InTransaction());
  const int64_t first = TransactionId();
  native_->EnsureTransaction();
  EXPECT_EQ(TransactionId(), first);
  // The transaction ended without a next one: the next statement starts it.
  native_->InternalConnection()->GetInternalTransaction()->Rollback();
  EXPECT_FALSE(native_->InTransaction());
  native_->EnsureTransaction();
  EXPECT_TRUE(native_->InTransaction());
  const int64_t second = TransactionId();
  EXPECT_GT(second, first);
  // A rollback starts the next transaction itself, as a commit does.
  native_->Rollback();
  EXPECT_TRUE(native_->InTransaction());
  EXPECT_GT(TransactionId(), second);
}

TEST_F(PythonConnectionTest, CommitReleasesCursorStatementsAndStaysInATransaction) {
  TCountingCursor first(native_, false), second(native_, false);
  native_->UpdateCursorList(&first, cloAdd);
  native_->UpdateCursorList(&second, cloAdd);
  native_->UpdateCursorList(&first, cloAdd);  // listed once
  EXPECT_EQ(native_->CursorCount(), 2);

  native_->Commit();  // none active: one is started
  ASSERT_TRUE(native_->InTransaction());
  const int64_t before = TransactionId();
  native_->Commit();
  EXPECT_TRUE(native_->InTransaction());
  EXPECT_GT(TransactionId(), before);
  EXPECT_EQ(first.Releases, 2);
  EXPECT_EQ(second.Releases, 2);
  EXPECT_EQ(first.Closes + second.Closes, 0);

  const Py_ssize_t listed = first.References();
  native_->UpdateCursorList(&first, cloRemove);
  native_->UpdateCursorList(&second, cloRemove);
  // The list holds no reference: a cursor nothing else refers to is freed.
  EXPECT_EQ(first.References(), listed);
  EXPECT_EQ(native_->CursorCount(), 0);
}

// Only the default transaction says whether the connection is inside one;
// the internal connection's stored auto-commit property plays no part.
TEST_F(PythonConnectionTest, InTransactionIsTheDefaultTransactionsState) {
  TCRConnection& internal = *native_->InternalConnection();
  native_->SetAutocommit(false);
  for (bool internalAutoCommit : {false, true}) {
    SCOPED_TRACE(internalAutoCommit);
    internal.SetProp(prAutoCommit, Variant(internalAutoCommit));
    TCRTransaction& transaction = *internal.GetInternalTransaction();
    if (transaction.GetInTransaction()) transaction.Rollback();
    EXPECT_FALSE(native_->InTransaction());
    native_->EnsureTransaction();
    EXPECT_TRUE(native_->InTransaction());
  }
}

TEST_F(PythonConnectionTest, SwitchingAutocommitOnCommitsTheActiveTransaction) {
  native_->SetAutocommit(false);
  native_->EnsureTransaction();
  const int64_t before = TransactionId();
  native_->SetAutocommit(true);
  EXPECT_TRUE(native_->Autocommit);
  EXPECT_TRUE(native_->InTransaction());
  const int64_t after = TransactionId();
  EXPECT_GT(after, before);
  native_->SetAutocommit(false);  // switching off touches nothing
  EXPECT_EQ(TransactionId(), after);
}

TEST_F(PythonConnectionTest, CloseFinishesEveryStepAndRaisesTheFirstError) {
  TCountingCursor failing(native_, true), closing(native_, false);
  native_->UpdateCursorList(&failing, cloAdd);
  native_->UpdateCursorList(&closing, cloAdd);
  const Py_ssize_t listed = closing.References();
  native_->EnsureTransaction();
  EXPECT_EQ(MessageOf<Exception>([this] { CloseNative(); }), "cursor close failed");
  EXPECT_EQ(failing.Closes, 1);
  EXPECT_EQ(closing.Closes, 1);
  // The list held no reference, so the close takes none away.
  EXPECT_EQ(closing.References(), listed);
  EXPECT_EQ(failing.References(), listed);
  // The instance counts as closed from the start of the close.
  EXPECT_EQ(NativeConnection(instance_.Get()), nullptr);
}

TEST_F(PythonConnectionTest, AFailedRollbackStillDisconnects) {
  native_->EnsureTransaction();
  std::unique_ptr<TPythonConnection> owned(native_);
  native_ = nullptr;
  {
    TScopedSwitch fail("IB_GDS_FAIL", "isc_rollback_transaction:1:335544321");
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { owned->Close(); }).rfind("EIBCError: ", 0), 0u);
  }
  EXPECT_EQ(owned->InternalConnection(), nullptr);
}

// The collector clears the instances of a cycle in any order and releases
// them afterwards; a cleared cursor is closed, holds nothing, and every later
// call and its release are safe.
TEST_F(PythonConnectionTest, ACursorTheCollectorClearsIsClosedAndStaysSafe) {
  TPyRef cursor = NewCursorInstance(instance_.Get());
  ASSERT_TRUE(cursor) << TakeError();
  TPyRef ran(PyObject_CallMethod(cursor.Get(), "execute", "s", "SELECT 1 FROM RDB$DATABASE"));
  ASSERT_TRUE(ran) << TakeError();
  ASSERT_EQ(native_->CursorCount(), 1);
  const Py_ssize_t held = Py_REFCNT(instance_.Get());
  EXPECT_EQ(ClearInstance(cursor.Get()), 0);
  EXPECT_EQ(native_->CursorCount(), 0);
  EXPECT_EQ(Py_REFCNT(instance_.Get()), held - 1);
  EXPECT_EQ(ClearInstance(cursor.Get()), 0);
  for (const char* name : {"connection", "description"}) {
    TPyRef value(PyObject_GetAttrString(cursor.Get(), name));
    EXPECT_EQ(value.Get(), Py_None) << name;
  }
  TPyRef again(PyObject_CallMethod(cursor.Get(), "execute", "s", "SELECT 1 FROM RDB$DATABASE"));
  EXPECT_FALSE(again);
  std::string text;
  EXPECT_EQ(TakeError(&text), "interbase.InterfaceError");
  EXPECT_EQ(text, "the cursor already closed");
  cursor.Reset();
  EXPECT_TRUE(native_->IsOpen());
  TPyRef next = NewCursorInstance(instance_.Get());
  EXPECT_TRUE(next) << TakeError();
}

TEST_F(PythonConnectionTest, AConnectionClearedFirstClosesWhenItsClearedCursorLetsGo) {
  TPyRef cursor = NewCursorInstance(instance_.Get());
  ASSERT_TRUE(cursor) << TakeError();
  const long detaches = DetachCalls();
  EXPECT_EQ(ClearInstance(instance_.Get()), 0);
  instance_.Reset();
  // Held by the cursor alone, the cleared connection still serves it.
  ASSERT_TRUE(native_->IsOpen());
  TPyRef ran(PyObject_CallMethod(cursor.Get(), "execute", "s", "SELECT 1 FROM RDB$DATABASE"));
  EXPECT_TRUE(ran) << TakeError();
  EXPECT_EQ(DetachCalls(), detaches);
  // The cursor's clear releases the connection, whose release closes it.
  native_ = nullptr;
  EXPECT_EQ(ClearInstance(cursor.Get()), 0);
  EXPECT_EQ(DetachCalls(), detaches + 1);
  cursor.Reset();
}

TEST_F(PythonConnectionTest, ACursorClearedAfterItsConnectionClosedLetsTheConnectionGo) {
  TPyRef cursor = NewCursorInstance(instance_.Get());
  ASSERT_TRUE(cursor) << TakeError();
  TPyRef closed(PyObject_CallMethod(instance_.Get(), "close", nullptr));
  ASSERT_TRUE(closed) << TakeError();
  native_ = nullptr;
  const Py_ssize_t held = Py_REFCNT(instance_.Get());
  EXPECT_EQ(ClearInstance(cursor.Get()), 0);
  EXPECT_EQ(Py_REFCNT(instance_.Get()), held - 1);
  EXPECT_EQ(ClearInstance(instance_.Get()), 0);
  cursor.Reset();
  instance_.Reset();
}

}  // namespace
