// The failover loop: inert without a handler, one reconnect and EFailOver on
// request, repeated attempts and the connection-lost notice when every
// reconnect fails.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/FakeProvider.h"

namespace {

class FailoverTest : public testing::Test {
protected:
  // Connecting once and then zeroing Connects leaves the fake connected, so the counts show only
  // what HandleError does.
  void SetUp() override {
    Fake().Connect("");
    Fake().Connects = 0;
  }
  TFakeConnection& Fake() { return static_cast<TFakeConnection&>(*connection); }

  std::unique_ptr<TCRConnection> connection = NewFakeConnection();
  Exception error{"connection lost"};
};

// Without OnError, HandleError leaves fail as given, neither disconnects nor connects, and sets
// neither flag.
TEST_F(FailoverTest, WithoutAHandlerNothingHappens) {
  bool fail = true;
  connection->HandleError(error, fail);
  EXPECT_TRUE(fail);
  EXPECT_EQ(Fake().Connects, 0);
  EXPECT_EQ(Fake().Disconnects, 0);
  EXPECT_FALSE(connection->GetInErrorProcessing());
  EXPECT_FALSE(connection->GetReconnected());
}

// The handler runs once with attempt 0 and sees InErrorProcessing set. Because it asks to
// reconnect and reexecute, HandleError disconnects once, connects once and calls OnReconnect. It
// then raises EFailOver carrying the chosen cause and an empty message.
TEST_F(FailoverTest, AReconnectAndReexecuteRaisesEFailOverWithTheCause) {
  int reconnects = 0;
  std::vector<int32_t> attempts;
  bool processingInHandler = false;
  connection->OnError = [&](Exception& e, bool& fail, bool& reconnect, bool& reexecute,
                            int32_t attempt, TConnLostCause& cause) {
    EXPECT_EQ(e.Message, "connection lost");
    processingInHandler = connection->GetInErrorProcessing();
    attempts.push_back(attempt);
    fail = false;
    reconnect = true;
    reexecute = true;
    cause = clExecute;
  };
  connection->OnReconnect = [&] { ++reconnects; };
  bool fail = true;
  try {
    connection->HandleError(error, fail);
    ADD_FAILURE() << "EFailOver expected";
  } catch (const EFailOver& e) {
    EXPECT_EQ(e.ConnLostCause, clExecute);
    EXPECT_EQ(e.Message, "");
  }
  EXPECT_EQ(attempts, std::vector<int32_t>{0});
  EXPECT_TRUE(processingInHandler);
  EXPECT_EQ(Fake().Disconnects, 1);
  EXPECT_EQ(Fake().Connects, 1);
  EXPECT_EQ(reconnects, 1);
  EXPECT_FALSE(fail);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_TRUE(connection->GetReconnected());
  EXPECT_FALSE(connection->GetInErrorProcessing());
  // Property 4 is 1 around the disconnect and back to the old value after.
  EXPECT_EQ(Fake().FailoverDisconnectWrites, (std::vector<int>{1, 0}));
}

// FailConnects is far above the number of attempts, so every connect fails. The handler asks again
// for attempts 0, 1 and 2, which gives three failed connects, and stops at 3. Later attempts make
// no disconnect, because the fake counts one only while connected. OnConnectionLost runs once, its
// exception is swallowed, and fail stays true.
TEST_F(FailoverTest, FailingReconnectsAskAgainThenReportTheLossOnce) {
  Fake().FailConnects = 100;
  std::vector<int32_t> attempts;
  int lost = 0;
  bool lostFlagInHandler = false;
  connection->OnError = [&](Exception&, bool&, bool& reconnect, bool&, int32_t attempt,
                            TConnLostCause&) {
    attempts.push_back(attempt);
    // On the first call reconnect arrives false; on every later attempt it arrives true.
    EXPECT_EQ(reconnect, attempt > 0);
    reconnect = attempt < 3;
  };
  connection->OnConnectionLost = [&] {
    ++lost;
    lostFlagInHandler = connection->GetInConnectionLost();
    throw Exception("swallowed");
  };
  bool fail = true;
  connection->HandleError(error, fail);
  EXPECT_EQ(attempts, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Fake().Disconnects, 1);  // only the first attempt disconnects
  EXPECT_EQ(Fake().Connects, 3);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(lostFlagInHandler);
  EXPECT_FALSE(connection->GetInConnectionLost());
  EXPECT_FALSE(connection->GetInErrorProcessing());
  EXPECT_TRUE(fail);
}

// The nested HandleError call returns at once while the first one is still in error processing, so
// the handler runs only once.
TEST_F(FailoverTest, ANestedErrorDoesNotStartASecondLoop) {
  int calls = 0;
  connection->OnError = [&](Exception& e, bool& fail, bool&, bool&, int32_t, TConnLostCause&) {
    ++calls;
    connection->HandleError(e, fail);  // returns at once
  };
  bool fail = true;
  connection->HandleError(error, fail);
  EXPECT_EQ(calls, 1);
}

// An exception from the handler reaches the caller, and InErrorProcessing is cleared on that path
// too.
TEST_F(FailoverTest, AHandlerErrorPassesOnAndResetsTheState) {
  connection->OnError = [&](Exception&, bool&, bool&, bool&, int32_t, TConnLostCause&) {
    throw Exception("handler failed");
  };
  bool fail = true;
  EXPECT_THROW(connection->HandleError(error, fail), Exception);
  EXPECT_FALSE(connection->GetInErrorProcessing());
}

}  // namespace
