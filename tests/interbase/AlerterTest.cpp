// The event alerter through the stand-in client: names and blocks, events
// posted by a second attachment of this process, stopping (also when the
// post that answers the last request fails), errors of the listening side,
// and many rounds of listeners ended by every road while events arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "interbase/IBCAlerter.h"
#include "runtime/ScopeExit.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/AlerterRounds.h"
#include "tests/support/MessageOf.h"
#include "tests/support/ThreadStack.h"

namespace {

using namespace std::chrono_literals;

// What an alerter reported, in order, from its listening threads.
class Received {
public:
  void Attach(TGDSAlerter& Alerter) {
    Alerter.OnEvent = [this](const std::string& name, const std::string& message) {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(name + "=" + message);
    };
    Alerter.EventCallback = [this](const std::string& name, int32_t count) {
      Add(name + "=" + std::to_string(count));
    };
    Alerter.OnError = [this](Exception& e) { Add(std::string("error: ") + e.what()); };
  }
  // Waits (bounded) until Item has been reported; false when it never was.
  bool WaitFor(const std::string& Item) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return Has(Item); });
  }
  // Waits until Prefix begins an entry, for at most a short while.
  bool Arrived(const std::string& Prefix, std::chrono::milliseconds Within) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, Within, [&] {
      for (const std::string& e : events_)
        if (e.rfind(Prefix, 0) == 0) return true;
      return false;
    });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    messages_.clear();
  }

private:
  void Add(const std::string& Item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(Item);
    }
    changed_.notify_all();
  }
  bool Has(const std::string& Item) const {
    return std::find(events_.begin(), events_.end(), Item) != events_.end();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::string> messages_;
};

// A second attachment that posts events through the client directly.
class Poster {
public:
  explicit Poster(const std::string& Database) { session_.Attach(Database); }
  // Posts each name once in one transaction, committed unless told not to.
  void Post(const std::vector<std::string>& Names, bool Commit = true) {
    if (!session_.tr) session_.Start();
    std::string sql = "EXECUTE BLOCK AS BEGIN";
    for (const std::string& name : Names) sql += " POST_EVENT '" + name + "';";
    session_.Exec(sql + " END");
    if (Commit) this->Commit();
  }
  void Commit() {
    session_.Commit();
    session_.tr = 0;
  }

private:
  Session session_;
};

// Posts Name until Heard reports it, then Mark once and waits for that: from
// then on the listening thread is queued with current counts, so that what
// a test posts next is reported as posted. Both names are listened to.
// Forgets what was reported.
void Settle(Received& Heard, Poster& Posting, const std::string& Name, const std::string& Mark) {
  for (int i = 0; i < 600 && !Heard.Arrived(Name + "=", 100ms); ++i) Posting.Post({Name});
  ASSERT_TRUE(Heard.Arrived(Name + "=", 0ms)) << "the alerter never listened";
  Posting.Post({Mark});
  ASSERT_TRUE(Heard.WaitFor(Mark + "=1"));
  Heard.Clear();
}

// Starts Alerter on Connection listening to Name and Mark, reporting to
// Heard, and settles it (see Settle).
void StartSettled(TGDSAlerter& Alerter, TGDSConnection& Connection, Received& Heard,
                  Poster& Posting, const std::string& Name, const std::string& Mark) {
  Alerter.SetConnection(&Connection);
  Heard.Attach(Alerter);
  Alerter.EventNames->Add(Name);
  Alerter.EventNames->Add(Mark);
  Alerter.Start();
  Settle(Heard, Posting, Name, Mark);
}

class AlerterTest : public ::testing::Test {
protected:
  void SetUp() override {
    database_ = SharedTestDatabase();
    connection_ = NewConnection(database_);
    connection_->Connect(std::string());
    alerter_.SetConnection(connection_.get());
    received_.Attach(alerter_);
  }

  // Makes attached connections to the test database (or to the one of a
  // run by hand over TCP).
  std::function<std::unique_ptr<TGDSConnection>()> Connector() const {
    return [database = alerter_rounds::RoundsDatabase(database_)] {
      std::unique_ptr<TGDSConnection> connection = NewConnection(database);
      alerter_rounds::SetServerLogin(*connection);
      connection->Connect(std::string());
      return connection;
    };
  }

  void Listen(const std::vector<std::string>& Names) {
    for (const std::string& name : Names) alerter_.EventNames->Add(name);
    alerter_.Start();
  }

  // Listens to Name and Name + "_MARK" too, and settles on them.
  void ListenSettled(std::vector<std::string> Names, Poster& Posting, const std::string& Name) {
    Names.push_back(Name);
    Names.push_back(Name + "_MARK");
    Listen(Names);
    Settle(received_, Posting, Name, Name + "_MARK");
  }

  // The alerter goes first: its threads report to received_ and listen on
  // connection_ until it stops.
  std::string database_;
  std::unique_ptr<TGDSConnection> connection_;
  Received received_;
  TGDSAlerter alerter_;
};

std::vector<std::string> Names(const TGDSAlerter& Alerter) {
  std::vector<std::string> names;
  for (int i = 0; i < Alerter.EventNames->Count(); ++i)
    names.push_back(Alerter.EventNames->Strings(i));
  return names;
}

// A block of the client holds 15 names: 14 of the alerter's and the
// listener's private one.
TEST_F(AlerterTest, FifteenNamesStartTwoThreads) {
  std::vector<std::string> names;
  for (int i = 0; i < 15; ++i) names.push_back("BLOCKS_" + std::to_string(i));
  Listen(names);
  ASSERT_EQ(alerter_.ThreadCount(), 2);
  EXPECT_EQ(alerter_.Thread(0).Names().size(), 14u);
  EXPECT_EQ(alerter_.Thread(1).Names(), std::vector<std::string>{"BLOCKS_14"});
  EXPECT_NE(alerter_.Thread(0).PrivateName(), alerter_.Thread(1).PrivateName());

  // The name of the second block is heard by its own thread.
  Poster poster(database_);
  Settle(received_, poster, "BLOCKS_13", "BLOCKS_12");
  for (int i = 0; i < 600 && !received_.Arrived("BLOCKS_14=", 100ms); ++i)
    poster.Post({"BLOCKS_14"});
  ASSERT_TRUE(received_.Arrived("BLOCKS_14=", 0ms));
  poster.Post({"BLOCKS_0"});
  EXPECT_TRUE(received_.WaitFor("BLOCKS_0=1"));
}

TEST_F(AlerterTest, NamesAreTrimmedAndRepeatsDropped) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{"a", "A", " a ", "TRIM_1"}, {"a", "TRIM_1"}},
      {{" b ", "", "  ", "c", "B", "TRIM_2"}, {"b", "c", "TRIM_2"}},
      {{std::string(63, 'x'), "TRIM_3"}, {std::string(63, 'x'), "TRIM_3"}},
  };
  Poster poster(database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.size());
    Received heard;
    TGDSAlerter alerter;
    alerter.SetConnection(connection_.get());
    heard.Attach(alerter);
    for (const std::string& name : c.given) alerter.EventNames->Add(name);
    alerter.Start();
    EXPECT_EQ(Names(alerter), c.kept);
    EXPECT_EQ(alerter.ThreadCount(), 1);
    Settle(heard, poster, c.kept.front(), c.kept.back());
  }
}

TEST_F(AlerterTest, NamesOf64CharactersAreRefused) {
  alerter_.EventNames->Add("OK");
  alerter_.EventNames->Add(std::string(64, 'x'));
  EXPECT_EQ(MessageOf<Exception>([&] { alerter_.Start(); }),
            "Event name is too long. Maximum event name length is 64");
  EXPECT_FALSE(alerter_.GetActive());
  EXPECT_EQ(alerter_.ThreadCount(), 0);
}

TEST_F(AlerterTest, CommittedPostsAreReportedWithTheirCount) {
  Poster poster(database_);
  ListenSettled({"COUNT_A", "COUNT_B"}, poster, "COUNT_WARM");

  poster.Post({"COUNT_A"});
  ASSERT_TRUE(received_.WaitFor("COUNT_A=1"));
  poster.Post({"COUNT_B", "COUNT_B"});
  ASSERT_TRUE(received_.WaitFor("COUNT_B=2"));
  EXPECT_EQ(received_.Events(), (std::vector<std::string>{"COUNT_A=1", "COUNT_B=2"}));
  // OnEvent comes first and carries the count as text.
  EXPECT_EQ(received_.Messages(), (std::vector<std::string>{"COUNT_A=1", "COUNT_B=2"}));

  // The listener's private name, posted with a name of the alerter, is not
  // reported.
  received_.Clear();
  poster.Post({alerter_.Thread(0).PrivateName(), "COUNT_A"});
  ASSERT_TRUE(received_.WaitFor("COUNT_A=1"));
  EXPECT_EQ(received_.Events(), std::vector<std::string>{"COUNT_A=1"});
}

TEST_F(AlerterTest, NothingIsReportedBeforeTheCommit) {
  Poster poster(database_);
  Poster marker(database_);
  ListenSettled({"PENDING", "PENDING_MARK"}, marker, "PENDING_WARM");

  poster.Post({"PENDING"}, false);
  marker.Post({"PENDING_MARK"});
  ASSERT_TRUE(received_.WaitFor("PENDING_MARK=1"));
  EXPECT_EQ(received_.Events(), std::vector<std::string>{"PENDING_MARK=1"});
  poster.Commit();
  EXPECT_TRUE(received_.WaitFor("PENDING=1"));
}

TEST_F(AlerterTest, TheFirstNotificationReportsNothing) {
  // Another alerter keeps the event alive, so its count grows with each post
  // and a new listener's first notification carries a count above zero.
  Received earlierReceived;
  TGDSAlerter earlier;
  Poster poster(database_);
  StartSettled(earlier, *connection_, earlierReceived, poster, "FIRST", "FIRST_EARLIER");
  poster.Post({"FIRST", "FIRST", "FIRST"});
  ASSERT_TRUE(earlierReceived.WaitFor("FIRST=3"));

  ListenSettled({"FIRST"}, poster, "FIRST_WARM");
  poster.Post({"FIRST", "FIRST_EARLIER"});
  ASSERT_TRUE(received_.WaitFor("FIRST=1"));
  EXPECT_EQ(received_.Events(), std::vector<std::string>{"FIRST=1"});
  // The earlier alerter too has heard everything before it stops.
  EXPECT_TRUE(earlierReceived.WaitFor("FIRST_EARLIER=1"));
}

TEST_F(AlerterTest, StopEndsListening) {
  Poster poster(database_);
  ListenSettled({"STOPPED"}, poster, "STOPPED_WARM");
  alerter_.Stop();
  EXPECT_FALSE(alerter_.GetActive());
  EXPECT_EQ(alerter_.ThreadCount(), 0);

  // A second listener hears the next post; the stopped one does not.
  Received otherReceived;
  TGDSAlerter other;
  StartSettled(other, *connection_, otherReceived, poster, "STOPPED_OTHER", "STOPPED");
  EXPECT_TRUE(received_.Events().empty());
}

TEST_F(AlerterTest, AFailedQueueReachesOnError) {
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_que_events:1:335544321");
    Listen({"FAILING"});
    ASSERT_TRUE(received_.Arrived("error: ", 60s));
    alerter_.Stop();
  }
  const std::vector<std::string> events = received_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("arithmetic"), std::string::npos) << events[0];
}

TEST_F(AlerterTest, StopAfterTheConnectionWentAway) {
  Poster poster(database_);
  ListenSettled({}, poster, "DETACHED");
  connection_->Disconnect();
  alerter_.Stop();
  EXPECT_FALSE(alerter_.GetActive());
}

// The event name travels as a parameter of the posting statement.
TEST_F(AlerterTest, SendEventPostsThroughTheAlertersTransaction) {
  Poster poster(database_);
  ListenSettled({"SENT"}, poster, "SENT_WARM");

  std::unique_ptr<TGDSConnection> sending = NewConnection(database_);
  sending->Connect(std::string());
  TGDSTransaction& transaction = InternalTransaction(*sending);
  TGDSAlerter sender;
  sender.SetConnection(sending.get());
  sender.SetTransaction(&transaction);
  transaction.StartTransaction();
  sender.SendEvent("SENT", "");
  sender.SendEvent("SENT", "");
  transaction.Commit();
  EXPECT_TRUE(received_.WaitFor("SENT=2"));
}

TEST_F(AlerterTest, SendEventOnInterBaseIsRefused) {
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  std::unique_ptr<TGDSConnection> connection = NewConnection(database_);
  connection->Connect(std::string());
  TGDSAlerter alerter;
  alerter.SetConnection(connection.get());
  EXPECT_EQ(MessageOf<Exception>([&] { alerter.SendEvent("E", ""); }),
            "Sending events is supported starting with Firebird 2");
}

// A hundred start and stop rounds, each listener settled and hearing a post
// before it stops: every report reaches the alerter, and none comes after
// the stop.
TEST_F(AlerterTest, ManyStartAndStopRounds) {
  Poster poster(database_);
  for (int round = 1; round <= 100; ++round) {
    SCOPED_TRACE(round);
    alerter_.EventNames->Clear();
    ListenSettled({}, poster, "ROUNDS");
    ASSERT_EQ(alerter_.ThreadCount(), 1);
    poster.Post({"ROUNDS", "ROUNDS"});
    ASSERT_TRUE(received_.WaitFor("ROUNDS=2"));
    // Its report comes before the next request is queued: settle on the mark.
    poster.Post({"ROUNDS_MARK"});
    ASSERT_TRUE(received_.WaitFor("ROUNDS_MARK=1"));
    received_.Clear();
    alerter_.Stop();
    ASSERT_FALSE(alerter_.GetActive());
    ASSERT_EQ(alerter_.ThreadCount(), 0);
  }
  EXPECT_TRUE(received_.Events().empty());
}

// Listeners started and ended while a second connection posts without
// pause: the stops, detaches and destructions meet answers the client is
// still delivering, which a cancel once turned into a crash or a hang.
TEST_F(AlerterTest, StartAndStopRoundsWhileAnotherConnectionPosts) {
  alerter_rounds::EndListenerRounds(Connector(), alerter_rounds::TEnd::Stop,
                                    alerter_rounds::Rounds(200));
}

TEST_F(AlerterTest, EveryOtherEndWhileAnotherConnectionPosts) {
  using alerter_rounds::TEnd;
  for (TEnd end : {TEnd::AlerterDestroyed, TEnd::Disconnect, TEnd::ConnectionDestroyed}) {
    SCOPED_TRACE(alerter_rounds::EndName(end));
    alerter_rounds::EndListenerRounds(Connector(), end, alerter_rounds::Rounds(100));
    if (HasFatalFailure()) return;
  }
}

// When the post that answers a stopping listener's request cannot be made,
// the stop still ends the listener and leaves the request to the client: a
// later answer finds no listener, the connection serves the next one, and
// its detach succeeds (no transaction of the post is left open).
TEST_F(AlerterTest, StopWithoutItsPostLeavesTheRequestToTheClient) {
  struct Case {
    const char* variable;
    const char* value;
    bool fromConnect;  // set before the listening connection attaches
  };
  const std::vector<Case> cases = {
      {"IB_GDS_FAIL", "isc_start_multiple:1:335544345", false},
      {"IB_GDS_FAIL", "isc_dsql_execute_immediate:1:335544345", false},
      {"IB_GDS_FAIL", "isc_commit_transaction:1:335544345", false},
      // A server without EXECUTE BLOCK: nothing is posted.
      {"IB_GDS_SERVER", "interbase", true},
  };
  Poster poster(database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    std::unique_ptr<ScopedEnv> whole;
    if (c.fromConnect) whole = std::make_unique<ScopedEnv>(c.variable, c.value);
    std::unique_ptr<TGDSConnection> connection = NewConnection(database_);
    connection->Connect(std::string());
    Received heard;
    {
      TGDSAlerter alerter;
      StartSettled(alerter, *connection, heard, poster, "LEFT", "LEFT_MARK");
      {
        std::unique_ptr<ScopedEnv> fault;
        if (!c.fromConnect) fault = std::make_unique<ScopedEnv>(c.variable, c.value);
        alerter.Stop();
      }
      EXPECT_FALSE(alerter.GetActive());
      EXPECT_EQ(alerter.ThreadCount(), 0);
    }
    // This answers the request left with the client.
    poster.Post({"LEFT"});

    Received again;
    TGDSAlerter next;
    StartSettled(next, *connection, again, poster, "LEFT_AGAIN", "LEFT");
    next.Stop();
    connection->Disconnect();
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_TRUE(heard.Events().empty());
  }
}

// The attachment lost under a listener, while it listens or while it stops
// (the stop's post is the call that finds the loss): the stop ends the
// listener without touching the request, and nothing more is reported.
TEST_F(AlerterTest, TheConnectionLostUnderAListener) {
  struct Case {
    const char* fault;
    bool duringStop;
  };
  const std::vector<Case> cases = {
      {"isc_start_multiple:1:335544721", false},
      {"isc_start_multiple:1:335544721", true},
  };
  Poster poster(database_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::unique_ptr<TGDSConnection> connection = NewConnection(database_);
    connection->Connect(std::string());
    Received heard;
    TGDSAlerter alerter;
    StartSettled(alerter, *connection, heard, poster, "LOST", "LOST_MARK");
    {
      ScopedEnv fault("IB_GDS_FAIL", c.fault);
      if (!c.duringStop) {
        EXPECT_THROW(InternalTransaction(*connection).StartTransaction(), Exception);
      }
      alerter.Stop();
    }
    EXPECT_FALSE(alerter.GetActive());
    EXPECT_EQ(alerter.ThreadCount(), 0);
    poster.Post({"LOST"});
    // Only what the loss itself may have told the listener.
    for (const std::string& e : heard.Events())
      EXPECT_EQ(e.rfind("error: ", 0), 0u) << e;
  }
}

// Waits (bounded) until the stand-in has counted more than Calls calls of
// Entry; false when it never did.
bool CalledMoreThan(const char* Entry, long Calls) {
  for (int i = 0; i < 6000; ++i) {
    if (Gds().calls(Entry) > Calls) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Listeners whose answers never come hold up the ending of their own
// connections for the bound (10 s), and nothing else: two such endings, one
// by Stop and one by its connection's disconnect, run side by side, and a
// connection without listeners disconnects meanwhile. The order shows it:
// that disconnect begins once both endings have committed the posts whose
// answers they await, and returns while neither ending has. The clock only
// guards against a hang.
TEST_F(AlerterTest, UnansweredListenersHoldUpNoOtherDisconnect) {
  ASSERT_NE(Gds().calls, nullptr);
  struct Ending {
    bool byDisconnect = false;
    std::unique_ptr<TGDSConnection> connection;
    Received heard;
    TGDSAlerter alerter;
    std::atomic<bool> ended{false};
    bool endedBeforeTheOther = false;
  };
  Ending endings[2];
  endings[1].byDisconnect = true;
  std::unique_ptr<TGDSConnection> other = NewConnection(database_);
  other->Connect(std::string());
  // Set and cleared while no other thread is inside the stand-in.
  ScopedEnv withhold("IB_GDS_EVENTS", "withhold");
  for (Ending& e : endings) {
    e.connection = NewConnection(database_);
    e.connection->Connect(std::string());
    e.alerter.SetConnection(e.connection.get());
    e.heard.Attach(e.alerter);
    e.alerter.EventNames->Add("WITHHELD");
    const long queued = Gds().calls("isc_que_events");
    e.alerter.Start();
    ASSERT_TRUE(CalledMoreThan("isc_que_events", queued));
  }

  const long commits = Gds().calls("isc_commit_transaction");
  std::vector<std::thread> threads;
  for (Ending& e : endings)
    threads.emplace_back([&e] {
      if (e.byDisconnect)
        e.connection->Disconnect();
      else
        e.alerter.Stop();
      e.ended = true;
    });
  // Both private posts are committed: each listener now awaits an answer
  // that never comes.
  const bool posted = CalledMoreThan("isc_commit_transaction", commits + 1);
  other->Disconnect();
  for (Ending& e : endings) e.endedBeforeTheOther = e.ended;
  // A guard against a hang, not an expectation of how long the endings take.
  const auto guard = std::chrono::steady_clock::now() + 120s;
  while ((!endings[0].ended || !endings[1].ended) && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(10ms);
  const bool bothEnded = endings[0].ended && endings[1].ended;
  for (std::thread& t : threads) t.join();
  for (Ending& e : endings) e.alerter.Stop();

  ASSERT_TRUE(posted);
  EXPECT_TRUE(bothEnded) << "an ending hung";
  EXPECT_FALSE(other->GetConnected());
  for (Ending& e : endings) {
    SCOPED_TRACE(e.byDisconnect ? "its connection disconnected" : "it stopped");
    // Still waiting for the answer when the other disconnect returned: that
    // disconnect waited for neither.
    EXPECT_FALSE(e.endedBeforeTheOther)
        << "the disconnect waited for another connection's listener";
    EXPECT_FALSE(e.byDisconnect && e.connection->GetConnected());
    EXPECT_TRUE(e.heard.Events().empty());
  }
}

// Dropping the database ends the connection's listeners first, as a
// disconnect does: the listener's request is answered through its private
// post while the attachment exists (unless the listener was between an
// answer and its next request, when nothing needs posting), so the drop
// detaches with none outstanding, and the stop that follows posts nothing.
// A drop the server refuses ends them too: an event posted then is not
// heard; the connection, still attached, serves a new start.
TEST_F(AlerterTest, DropDatabaseEndsTheListenersFirst) {
  ASSERT_NE(Gds().calls, nullptr);
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "dropped");
    const std::string database =
        CreateTestDatabase(refused ? "alerter_drop_refused" : "alerter_drop");
    // The file goes, dropped or not, once every attachment has (the
    // connection and the alerter are released before this): the test runs
    // again in the same process.
    TScopeExit removeFile([&database] { std::remove(database.c_str()); });
    std::unique_ptr<TGDSConnection> connection = NewConnection(database);
    connection->Connect(std::string());
    Received heard;
    TGDSAlerter alerter;
    {
      // The poster detaches before the drop, which another attachment stops.
      Poster poster(database);
      StartSettled(alerter, *connection, heard, poster, "DROPPED", "DROPPED_MARK");
    }
    const long posts = Gds().calls("isc_dsql_execute_immediate");
    if (refused) {
      {
        ScopedEnv fail("IB_GDS_FAIL", "isc_drop_database:1:335544345");
        const long before = Gds().calls("isc_dsql_execute_immediate");
        EXPECT_THROW(connection->DropDatabase(), Exception);
        EXPECT_LE(Gds().calls("isc_dsql_execute_immediate"), before + 1);
        EXPECT_TRUE(connection->GetConnected());
      }
      // The drop ended the listener: what is posted now goes unheard.
      Poster poster(database);
      poster.Post({"DROPPED"});
      EXPECT_FALSE(heard.Arrived("DROPPED=", 500ms));
    } else {
      connection->DropDatabase();
      EXPECT_LE(Gds().calls("isc_dsql_execute_immediate"), posts + 1);
      EXPECT_FALSE(connection->GetConnected());
    }
    alerter.Stop();
    EXPECT_FALSE(alerter.GetActive());
    EXPECT_EQ(alerter.ThreadCount(), 0);
    EXPECT_TRUE(heard.Events().empty());
    if (refused) {
      Poster poster(database);
      alerter.Start();
      Settle(heard, poster, "DROPPED", "DROPPED_MARK");
      alerter.Stop();
    }
  }
}

// Lets a listener's requests through the hold, from its request number
// First on (counted from QueuedBefore, the stand-in's count before it
// started), until it waits for a post: the client answers the first request
// at once, with the counts as they stand, and the second waits.
void LetThrough(long QueuedBefore, long First) {
  for (long request = First; request <= 2; ++request) {
    ASSERT_TRUE(QueuedAndHeld(QueuedBefore + request));
    EXPECT_EQ(Gds().releaseEvents(), 1);
  }
}

// A listener whose request is slow to queue (a slow server: the stand-in
// holds it inside isc_que_events) holds up its own connection only: another
// connection, with a listener of its own, disconnects or drops its database
// while that request is still held. The hold outlasting the ending shows the
// order; the bound on the wait is a guard against a hang only.
TEST_F(AlerterTest, ASlowQueueHoldsUpNoOtherConnectionsEnding) {
  ASSERT_NE(Gds().calls, nullptr);
  ASSERT_NE(Gds().heldEvents, nullptr);
  ASSERT_NE(Gds().releaseEvents, nullptr);
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "DropDatabase" : "Disconnect");
    std::unique_ptr<TGDSConnection> ending =
        NewConnection(drop ? CreateTestDatabase("alerter_drop_beside_slow_queue") : database_);
    ending->Connect(std::string());
    std::unique_ptr<TGDSConnection> slow = NewConnection(database_);
    slow->Connect(std::string());
    // Cleared once both listeners have gone: no other thread is inside the
    // stand-in then.
    ScopedEnv hold("IB_GDS_EVENTS", "hold");
    Received endingHeard;
    Received slowHeard;
    TGDSAlerter endingAlerter;
    TGDSAlerter slowAlerter;
    // A failed assertion leaves no request held for the alerters' stops.
    TScopeExit releaseAll([] { Gds().releaseEvents(); });

    endingAlerter.SetConnection(ending.get());
    endingHeard.Attach(endingAlerter);
    endingAlerter.EventNames->Add("NEAR");
    const long endingBefore = Gds().calls("isc_que_events");
    endingAlerter.Start();
    LetThrough(endingBefore, 1);
    if (HasFatalFailure()) return;

    slowAlerter.SetConnection(slow.get());
    slowHeard.Attach(slowAlerter);
    slowAlerter.EventNames->Add("FAR");
    const long slowBefore = Gds().calls("isc_que_events");
    slowAlerter.Start();
    ASSERT_TRUE(QueuedAndHeld(slowBefore + 1));

    std::atomic<bool> ended{false};
    std::string error;
    std::thread ender([&] {
      try {
        if (drop)
          ending->DropDatabase();
        else
          ending->Disconnect();
      } catch (const std::exception& e) {
        error = e.what();
      }
      ended = true;
    });
    for (int i = 0; i < 6000 && !ended; ++i) std::this_thread::sleep_for(10ms);
    const bool endedWhileHeld = ended;
    const long released = Gds().releaseEvents();
    ender.join();

    EXPECT_TRUE(endedWhileHeld) << "the ending waited for another connection's queue";
    EXPECT_EQ(released, 1) << "the slow request went on before the ending returned";
    EXPECT_EQ(error, "");
    EXPECT_FALSE(ending->GetConnected());
    endingAlerter.Stop();
    LetThrough(slowBefore, 2);
    slowAlerter.Stop();
    EXPECT_TRUE(endingHeard.Events().empty());
    EXPECT_TRUE(slowHeard.Events().empty());
  }
}

TEST_F(AlerterTest, ListeningThreadsRunOnFourMiB) {
  Poster poster(database_);
  // A first round starts the engine's own event thread at the process's
  // default stack, before the default is lowered.
  ListenSettled({}, poster, "STACK_WARM");
  alerter_.Stop();

  Received heard;
  TGDSAlerter alerter;
  alerter.SetConnection(connection_.get());
  heard.Attach(alerter);
  std::atomic<size_t> stack{0};
  alerter.EventCallback = [&stack, report = alerter.EventCallback](const std::string& Name,
                                                                   int32_t Count) {
    if (stack == 0) stack = CurrentThreadStackSize();
    report(Name, Count);
  };
  alerter.EventNames->Add("STACK");
  alerter.EventNames->Add("STACK_MARK");
  {
    // A listening thread taking the default would get less than 4 MiB.
    TScopedDefaultStack lowered(512 * 1024);
    ASSERT_TRUE(lowered.Set());
    alerter.Start();
  }
  Settle(heard, poster, "STACK", "STACK_MARK");
  alerter.Stop();
  EXPECT_GE(stack.load(), BackgroundThreadStackSize);
}

}  // namespace
