// The connection: its parts, the spare command and record set, ExecSQL and
// OpenRecordSet on every path, Assign, the pool return and the unit routine
// that splits key lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "dataaccess/CRConnectionPool.h"
#include "runtime/Threads.h"
#include "tests/dataaccess/FakeProvider.h"

namespace {

class ConnectionTest : public testing::Test {
protected:
  // FakeLog is one global shared by every test, so it is reset before each test. This runs after
  // the member connection has been built, so anything logged while building it is cleared as well.
  void SetUp() override { FakeLog = TFakeLog(); }

  // The downcast holds only because NewFakeConnection always builds a TFakeConnection; anything
  // assigned to connection must keep that true.
  TFakeConnection& Fake() { return static_cast<TFakeConnection&>(*connection); }

  std::unique_ptr<TCRConnection> connection = NewFakeConnection();
};

// Construction sets up several things at once. It makes an internal transaction of the provider's
// transaction class, whose connection list holds exactly this connection. It makes a TCRMapRules
// object. It starts the connection as not connected, valid and owning its attachment.
TEST_F(ConnectionTest, CreationMakesTheProviderTransactionListingTheConnection) {
  TCRTransaction* transaction = connection->GetInternalTransaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_STREQ(transaction->ClassName(), "TFakeTransaction");
  ASSERT_EQ(transaction->GetConnections().Count(), 1);
  EXPECT_EQ(transaction->GetConnections().GetItem(0), connection.get());
  ASSERT_NE(connection->GetMapRules(), nullptr);
  EXPECT_STREQ(connection->GetMapRules()->ClassName(), "TCRMapRules");
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_TRUE(connection->IsValid);
  EXPECT_TRUE(connection->OwnsAttachment);
}

// Serial numbers rise strictly with each connection made, so a number still tells connections
// apart when a new one lands at a freed one's address.
TEST_F(ConnectionTest, SerialNumbersAreNeverGivenTwice) {
  const uint64_t first = connection->GetSerialNumber();
  connection = NewFakeConnection();  // may take the freed one's address
  const uint64_t second = connection->GetSerialNumber();
  std::unique_ptr<TCRConnection> other = NewFakeConnection();
  EXPECT_GT(second, first);
  EXPECT_GT(other->GetSerialNumber(), second);
}

// SetConnected(true) sets IsValid back to true even after it was cleared; SetConnected(false) only
// clears the connected flag here.
TEST_F(ConnectionTest, ConnectStampsAndValidatesAndDisconnectClears) {
  connection->IsValid = false;
  connection->SetConnected(true);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_TRUE(connection->IsValid);
  connection->SetConnected(false);
  EXPECT_FALSE(connection->GetConnected());
}

// The connection keeps one spare command. The first release parks its command as the spare, so
// nothing is freed. The second release finds the slot taken and frees its command, so made is 2
// and freed is 1. Each release also nulls the caller's pointer, because it takes the unique_ptr by
// reference.
TEST_F(ConnectionTest, TwoLentCommandsComeBackAsOneSpare) {
  std::unique_ptr<TCRCommand> first = connection->GetSpareCommand();
  std::unique_ptr<TCRCommand> second = connection->GetSpareCommand();
  EXPECT_EQ(FakeLog.CommandsMade, 2);
  // The address is saved now because ReleaseCommand will null first.
  TCRCommand* firstAddress = first.get();

  connection->ReleaseCommand(first);
  connection->ReleaseCommand(second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(FakeLog.CommandsFreed, 1);

  std::unique_ptr<TCRCommand> again = connection->GetSpareCommand();
  // The next request hands back the parked command itself, so no third command is made.
  EXPECT_EQ(again.get(), firstAddress);
  EXPECT_EQ(FakeLog.CommandsMade, 2);
  connection->ReleaseCommand(again);
}

// IsCommandReusable reads the fake's Reusable flag, so a command marked false is not kept as the
// spare. The next request must make a new command: made becomes 2 and freed becomes 1.
TEST_F(ConnectionTest, ANonReusableSpareIsReplaced) {
  std::unique_ptr<TCRCommand> command = connection->GetSpareCommand();
  static_cast<TFakeCommand*>(command.get())->Reusable = false;
  connection->ReleaseCommand(command);

  std::unique_ptr<TCRCommand> fresh = connection->GetSpareCommand();
  EXPECT_EQ(FakeLog.CommandsMade, 2);
  EXPECT_EQ(FakeLog.CommandsFreed, 1);
  EXPECT_TRUE(static_cast<TFakeCommand*>(fresh.get())->Reusable);
  connection->ReleaseCommand(fresh);
}

// The holder thread keeps the connection's lock until done is set, and done is set only after both
// releases return. A release of a null pointer that tried to take the lock would wait on the
// holder forever, so the test would hang instead of passing.
TEST_F(ConnectionTest, ReleasingNoCommandTakesNoLock) {
  // Another thread holds the lock until this thread has released nothing.
  TEvent locked, done;
  std::thread holder([&] {
    TLockGuard guard(connection->GetLock());
    locked.SetEvent();
    done.WaitFor(INFINITE);
  });
  // Waiting here guarantees the lock is really held before the releases run, so they cannot slip
  // in ahead of the holder.
  locked.WaitFor(INFINITE);
  std::unique_ptr<TCRCommand> none;
  connection->ReleaseCommand(none);
  std::unique_ptr<TCRRecordSet> noRecordSet;
  connection->ReleaseRecordSet(noRecordSet);
  done.SetEvent();
  holder.join();
  EXPECT_EQ(FakeLog.CommandsMade, 0);
}

// Objects the connection makes are bound to it and take its Component. The record set's own
// command is bound to the connection too. The record set starts with inline strings off, long
// strings on and fetch-all on.
TEST_F(ConnectionTest, NewCommandsAndRecordSetsAreBoundAndInitialised) {
  TObject owner;
  connection->Component = &owner;
  std::unique_ptr<TCRCommand> command = connection->CreateCommand();
  EXPECT_EQ(command->GetConnection(), connection.get());
  EXPECT_EQ(command->Component, &owner);

  std::unique_ptr<TCRRecordSet> recordSet = connection->CreateRecordSet();
  auto* fake = static_cast<TFakeRecordSet*>(recordSet.get());
  EXPECT_EQ(fake->GetCommand()->GetConnection(), connection.get());
  EXPECT_FALSE(fake->PropInlineStrings());
  EXPECT_TRUE(fake->PropLongStrings());
  EXPECT_TRUE(fake->PropFetchAll());
}

// ExecSQL logs the executed text, and a failing statement's exception reaches the caller with its
// message. On both the passing and the failing path the command goes back to the spare slot, so
// one command serves every run.
TEST_F(ConnectionTest, ExecSQLGivesTheCommandBackOnEveryPath) {
  connection->ExecSQL("SET NAMES UTF8");
  EXPECT_EQ(FakeLog.Executed, std::vector<std::string>{"SET NAMES UTF8"});
  try {
    connection->ExecSQL("FAIL");
    ADD_FAILURE() << "the statement's error passes on";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "statement failed");
  }
  // Both runs used the one spare command, which is still kept.
  EXPECT_EQ(FakeLog.CommandsMade, 1);
  EXPECT_EQ(FakeLog.CommandsFreed, 0);
  // A third run still reuses that command, so CommandsMade stays 1.
  connection->ExecSQL("COMMIT");
  EXPECT_EQ(FakeLog.CommandsMade, 1);
}

TEST_F(ConnectionTest, OpenRecordSetAnswersRowsOrNothing) {
  // The fake parses "ROWS 2" into a RecordCount of 2, and OpenRecordSet hands back the record set
  // still open.
  std::unique_ptr<TCRRecordSet> rows = connection->OpenRecordSet("ROWS 2");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->GetRecordCount(), 2);
  EXPECT_TRUE(rows->Active);

  // No rows: nil, and the record set stays as the (closed) spare.
  std::unique_ptr<TCRRecordSet> none = connection->OpenRecordSet("ROWS 0");
  // "ROWS 0" gives a RecordCount of 0, so OpenRecordSet returns nullptr. The second record set it
  // made is closed and parked, not freed, which gives made 2 and freed 0.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(FakeLog.RecordSetsMade, 2);
  EXPECT_EQ(FakeLog.RecordSetsFreed, 0);
  // Asking for the spare returns that closed record set without making another one.
  std::unique_ptr<TCRRecordSet> spare = connection->GetSpareRecordSet();
  EXPECT_FALSE(spare->Active);
  EXPECT_EQ(FakeLog.RecordSetsMade, 2);
  connection->ReleaseRecordSet(spare);

  // A failed open frees the record set and passes the error on.
  EXPECT_THROW(connection->OpenRecordSet("FAIL"), Exception);
  EXPECT_EQ(FakeLog.RecordSetsFreed, 1);
  connection->ReleaseRecordSet(rows);
}

// "CLOSEFAIL" makes InternalClose throw during the release. The record set is freed anyway and the
// caller's pointer nulled before the error reaches the caller.
TEST_F(ConnectionTest, ARecordSetThatFailsToCloseIsFreed) {
  std::unique_ptr<TCRRecordSet> recordSet = connection->OpenRecordSet("ROWS 1");
  recordSet->SetSQL("CLOSEFAIL");
  EXPECT_THROW(connection->ReleaseRecordSet(recordSet), Exception);
  EXPECT_EQ(recordSet, nullptr);
  EXPECT_EQ(FakeLog.RecordSetsFreed, 1);
}

// Assign copies the server, user and password, and the numeric, time and ConnectionFlag47
// settings. It also copies OnError, IOHandler and the contents of the four option objects. The
// settings set after "Not copied" keep the target's own values.
TEST_F(ConnectionTest, AssignCopiesTheListedSettingsOnly) {
  std::unique_ptr<TCRConnection> source = NewFakeConnection();
  TCRIOHandler handler;
  int errors = 0;
  source->SetServer("srv");
  source->SetUsername("user");
  source->SetPassword("pw");
  source->NumericAsBCD = true;
  source->NumericAsFMTBCD = true;
  source->ConnectionFlag47 = false;
  source->TimeKind = tkUTC;
  source->OnError = [&](Exception&, bool&, bool&, bool&, int32_t, TConnLostCause&) { ++errors; };
  source->IOHandler = &handler;
  source->HttpOptions->Url = "u";
  source->ProxyOptions->Hostname = "p";
  source->SSLOptions->Cipher = "c";
  source->SSHOptions->Port = 22;
  // Not copied:
  source->AutoCommit = true;
  source->ConvertEOL = true;
  source->KeepServerInfo = true;
  source->IsolationLevel = ilSnapshot;
  source->DefaultSortType = stBinary;

  connection->Assign(source.get());
  EXPECT_EQ(connection->GetServer(), "srv");
  EXPECT_EQ(connection->GetUsername(), "user");
  EXPECT_EQ(connection->GetPassword(), "pw");
  EXPECT_TRUE(connection->NumericAsBCD);
  EXPECT_TRUE(connection->NumericAsFMTBCD);
  EXPECT_FALSE(connection->ConnectionFlag47);
  EXPECT_EQ(connection->TimeKind, tkUTC);
  ASSERT_TRUE(connection->OnError);
  EXPECT_EQ(connection->IOHandler, &handler);
  EXPECT_EQ(connection->HttpOptions->Url, "u");
  EXPECT_EQ(connection->ProxyOptions->Hostname, "p");
  EXPECT_EQ(connection->SSLOptions->Cipher, "c");
  EXPECT_EQ(connection->SSHOptions->Port, 22);
  // The option objects are copied by content, so each connection keeps its own SSLOptions object.
  EXPECT_NE(connection->SSLOptions.get(), source->SSLOptions.get());

  EXPECT_FALSE(connection->AutoCommit);
  EXPECT_FALSE(connection->ConvertEOL);
  EXPECT_FALSE(connection->KeepServerInfo);
  // These are the values a fresh fake connection holds, which shows that Assign left them
  // untouched.
  EXPECT_EQ(connection->IsolationLevel, ilReadCommitted);
  EXPECT_EQ(connection->DefaultSortType, stCaseSensitive);
}

// Keeps or refuses what comes back, and remembers it.
class TFakePool : public TCRConnectionPool {
public:
  // Records what came back and answers Keep, so a test chooses whether the pool accepts the
  // connection.
  bool ReturnConnection(TCRConnection* Connection) override {
    Returned = Connection;
    return Keep;
  }
  TCRConnection* Returned = nullptr;
  bool Keep = true;
};

// Without a pool, ReturnToPool fails an assertion and leaves OnError and Component as they were.
// With a pool, it clears both before handing the connection over. When the pool keeps the
// connection, the connection is added as a client of its IOHandler.
TEST_F(ConnectionTest, ReturnToPoolClearsHandlersAndHandsTheConnectionOver) {
  int errors = 0;
  connection->OnError = [&](Exception&, bool&, bool&, bool&, int32_t, TConnLostCause&) { ++errors; };
  TObject owner;
  connection->Component = &owner;
  EXPECT_THROW(connection->ReturnToPool(), EAssertionFailed);
  EXPECT_TRUE(connection->OnError);
  EXPECT_EQ(connection->Component, &owner);

  TFakePool pool;
  TCRIOHandler handler;
  connection->Pool = &pool;
  connection->IOHandler = &handler;
  connection->ReturnToPool();
  EXPECT_EQ(pool.Returned, connection.get());
  EXPECT_FALSE(connection->OnError);
  EXPECT_EQ(connection->Component, nullptr);
  // The pool took it: the connection is now a client of its handler.
  EXPECT_EQ(handler.Clients(), std::vector<TObject*>{connection.get()});

  // A pool that does not keep it leaves the handler's clients alone.
  TCRIOHandler other;
  connection->IOHandler = &other;
  // The pool now refuses the connection, so the new handler must gain no client.
  pool.Keep = false;
  connection->ReturnToPool();
  EXPECT_TRUE(other.Clients().empty());
}

// The base connection refuses these calls. CreateObject raises the "not supported" Exception, and
// Ping and GetLoaderClass raise EAbstractError because the fake does not override them.
TEST_F(ConnectionTest, BaseSlotsRefuse) {
  try {
    connection->CreateObject(dtArray, nullptr);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Operation is not supported by the database");
  }
  try {
    connection->Ping();
    ADD_FAILURE();
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message, "Abstract method called");
  }
  EXPECT_THROW(connection->GetLoaderClass(), EAbstractError);
}

// ExtractNextToken reads from the 1-based position pos up to the next ';' or the end, trims
// blanks, and moves pos past the ';'. For "ID; NAME" from 1, it returns "ID" and pos goes to 4.
// From 4, " NAME" trims to "NAME", and pos goes to 9, one past the end. ";X" gives an empty token
// with pos 2. Empty text leaves pos at 1.
TEST(ExtractNextTokenTest, SplitsAtSemicolonsAndTrims) {
  struct Case {
    const char* Text;
    int32_t Pos;
    const char* Token;
    int32_t NextPos;
  };
  const Case cases[] = {
      {"ID; NAME", 1, "ID", 4},
      {"ID; NAME", 4, "NAME", 9},
      {" \tA B \n", 1, "A B", 8},
      {";X", 1, "", 2},
      {"", 1, "", 1},
  };
  for (const Case& c : cases) {
    // The trace names the failing case by its text and start position.
    SCOPED_TRACE(std::string(c.Text) + " @" + std::to_string(c.Pos));
    int32_t pos = c.Pos;
    EXPECT_EQ(ExtractNextToken(c.Text, pos), c.Token);
    EXPECT_EQ(pos, c.NextPos);
  }
}

}  // namespace
