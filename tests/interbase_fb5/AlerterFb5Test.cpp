// The event alerter on Firebird 5's client and embedded engine: a listener
// started and stopped many times while a second connection keeps posting
// (disabled while the client's cancel races its own delivery).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "interbase/IBCAlerter.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCTransaction.h"
#include "tests/support/TestDatabase.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kClient = "libfbclient.so.2";

// What the listener reported: how many events, and the errors in full.
class Heard {
public:
  void Attach(TGDSAlerter& Alerter) {
    Alerter.EventCallback = [this](const std::string&, int32_t) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++events_;
      }
      changed_.notify_all();
    };
    Alerter.OnError = [this](Exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_ += std::string(e.what()) + "\n";
    };
  }
  // Waits (bounded) until more than Seen events have been reported.
  bool MoreThan(int Seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return events_ > Seen; });
  }
  int Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::string Errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int events_ = 0;
  std::string errors_;
};

// Posts Name in a transaction of its own, committed, again and again on a
// thread of its own until destroyed; counts the commits.
class Poster {
public:
  Poster(TGDSConnection& Connection, const std::string& Name)
      : thread_([this, &Connection, Name] { Run(Connection, Name); }) {}
  ~Poster() {
    done_ = true;
    thread_.join();
  }
  // Waits (bounded) until Count more posts have been committed.
  bool Posted(int Count) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int until = posts_ + Count;
    return changed_.wait_for(lock, 60s, [&] { return posts_ >= until || failed_; }) && !failed_;
  }
  // The first failure of the posting thread, empty when none.
  std::string Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

private:
  void Run(TGDSConnection& Connection, const std::string& Name) {
    try {
      TCRTransaction& transaction = *Connection.GetInternalTransaction();
      TGDSAlerter sender;
      sender.SetConnection(&Connection);
      sender.SetTransaction(&transaction);
      while (!done_) {
        transaction.StartTransaction();
        sender.SendEvent(Name, "");
        transaction.Commit();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++posts_;
        }
        changed_.notify_all();
      }
    } catch (const std::exception& e) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        error_ = e.what();
      }
      changed_.notify_all();
    }
  }

  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int posts_ = 0;
  bool failed_ = false;
  std::string error_;
  std::thread thread_;
};

class AlerterFb5 : public testing::Test {
protected:
  // Once per process: a repeated run finds the database made.
  static void SetUpTestSuite() {
    if (path_.empty()) path_ = CreateTestDatabase("alerter_fb5");
  }

  static std::unique_ptr<TGDSConnection> Connect() {
    std::unique_ptr<TGDSConnection> c(static_cast<TGDSConnection*>(TGDSConnection::Create()));
    c->SetProp(prClientLibrary, std::string(kClient));
    c->SetProp(prDatabase, path_);
    c->SetProp(prUsername, std::string("SYSDBA"));
    c->Connect("");
    return c;
  }

  static std::string path_;
};

std::string AlerterFb5::path_;

// A hundred rounds of starting and stopping a listener while a second
// connection posts and commits without pause, so stops meet answers the
// client is still delivering: half the rounds stop at once (the new request
// is answered at once, the event having a count), half after a report.
// Disabled: Firebird 5's client, like Firebird 3.0's, fails inside
// isc_cancel_events when the cancel meets an answer under delivery (an
// exception of its own reaches a frame that may not throw, and the process
// aborts; now and then a segmentation fault), within the first few hundred
// rounds, whether or not the alerter's callback lock is held across the
// cancel. The stand-in's suite settles each listener before it stops instead.
// Run it with --gtest_also_run_disabled_tests --gtest_repeat=20.
TEST_F(AlerterFb5, DISABLED_StartAndStopRoundsWhileAnotherConnectionPosts) {
  std::unique_ptr<TGDSConnection> listening = Connect();
  std::unique_ptr<TGDSConnection> posting = Connect();
  Heard heard;
  TGDSAlerter alerter;
  alerter.SetConnection(listening.get());
  heard.Attach(alerter);
  alerter.EventNames->Add("ROUNDS");
  {
    Poster poster(*posting, "ROUNDS");
    for (int round = 1; round <= 100; ++round) {
      SCOPED_TRACE(round);
      const int before = heard.Events();
      alerter.Start();
      ASSERT_EQ(alerter.ThreadCount(), 1);
      if (round % 2 == 0) {
        ASSERT_TRUE(heard.MoreThan(before)) << poster.Error();
      }
      alerter.Stop();
      ASSERT_FALSE(alerter.GetActive());
      ASSERT_EQ(alerter.ThreadCount(), 0);
    }
    // A stopped listener hears none of the posts that follow.
    const int stopped = heard.Events();
    ASSERT_TRUE(poster.Posted(20)) << poster.Error();
    EXPECT_EQ(heard.Events(), stopped);
    EXPECT_EQ(poster.Error(), "");
  }
  EXPECT_EQ(heard.Errors(), "");
}

}  // namespace
