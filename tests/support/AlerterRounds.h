// Event listeners started and ended, round after round, while a second
// connection posts and commits without pause: shared by the suites of the
// stand-in client and of Firebird 5's client, so that both clients meet the
// same rounds. Each road that ends a listener has its own rounds.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "interbase/IBCAlerter.h"
#include "interbase/IBCConnection.h"

namespace alerter_rounds {

// What listeners reported: how many events, and the errors in full.
class Heard {
public:
  void Attach(TGDSAlerter& Alerter) {
    Alerter.EventCallback = [this](const std::string& Name, int32_t) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++events_;
        if (Name != expected_) errors_ += "unexpected event " + Name + "\n";
      }
      changed_.notify_all();
    };
    Alerter.OnError = [this](Exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_ += std::string(e.what()) + "\n";
    };
  }
  void Expect(const std::string& Name) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = Name;
  }
  // Waits (bounded) until more than Seen events have been reported.
  bool MoreThan(int Seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_ > Seen; });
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
  std::string expected_;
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
    return changed_.wait_for(lock, std::chrono::seconds(60),
                             [&] { return posts_ >= until || failed_; }) &&
           !failed_;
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

// The roads that end a listener.
enum class TEnd {
  Stop,                 // Stop, the alerter started again next round
  AlerterDestroyed,     // the alerter destroyed while listening
  Disconnect,           // the connection disconnected, then the alerter stopped
  ConnectionDestroyed,  // the connection destroyed, then the alerter
};

inline const char* EndName(TEnd End) {
  switch (End) {
    case TEnd::Stop: return "Stop";
    case TEnd::AlerterDestroyed: return "AlerterDestroyed";
    case TEnd::Disconnect: return "Disconnect";
    case TEnd::ConnectionDestroyed: return "ConnectionDestroyed";
  }
  return "?";
}

// A database on a server for a run by hand over TCP: IB_TEST_ALERTER_DATABASE
// (such as "127.0.0.1/3050:/path/db.fdb"), logging in with
// IB_TEST_SERVER_USER and IB_TEST_SERVER_PASSWORD; else Local.
inline std::string RoundsDatabase(const std::string& Local) {
  const char* server = std::getenv("IB_TEST_ALERTER_DATABASE");
  return server ? server : Local;
}

// Sets the login of a run by hand over TCP, when one is given.
inline void SetServerLogin(TGDSConnection& Connection) {
  if (const char* user = std::getenv("IB_TEST_SERVER_USER"))
    Connection.SetProp(prUsername, std::string(user));
  if (const char* password = std::getenv("IB_TEST_SERVER_PASSWORD"))
    Connection.SetProp(prPassword, std::string(password));
}

// Rounds of a run: IB_TEST_ALERTER_ROUNDS when set (a longer run by hand),
// else Default.
inline int Rounds(int Default) {
  const char* given = std::getenv("IB_TEST_ALERTER_ROUNDS");
  const int rounds = given ? std::atoi(given) : 0;
  return rounds > 0 ? rounds : Default;
}

// Rounds of starting a listener and ending it by End while a second
// connection posts and commits without pause, so ends meet answers the client
// is still delivering: half the rounds end at once (the new request is
// answered at once, the event having a count), half after a report. Connect
// makes an attached connection.
inline void EndListenerRounds(const std::function<std::unique_ptr<TGDSConnection>()>& Connect,
                              TEnd End, int Count) {
  std::unique_ptr<TGDSConnection> posting = Connect();
  std::unique_ptr<TGDSConnection> listening = Connect();
  Heard heard;
  heard.Expect("ROUNDS");
  std::unique_ptr<TGDSAlerter> alerter;
  {
    Poster poster(*posting, "ROUNDS");
    for (int round = 1; round <= Count; ++round) {
      SCOPED_TRACE(round);
      if (!listening) listening = Connect();
      if (!listening->GetConnected()) listening->Connect(std::string());
      if (!alerter) {
        alerter = std::make_unique<TGDSAlerter>();
        alerter->SetConnection(listening.get());
        heard.Attach(*alerter);
        alerter->EventNames->Add("ROUNDS");
      }
      const int before = heard.Events();
      alerter->Start();
      ASSERT_EQ(alerter->ThreadCount(), 1);
      if (round % 2 == 0) {
        ASSERT_TRUE(heard.MoreThan(before)) << poster.Error();
      }
      switch (End) {
        case TEnd::Stop:
          alerter->Stop();
          ASSERT_FALSE(alerter->GetActive());
          ASSERT_EQ(alerter->ThreadCount(), 0);
          break;
        case TEnd::AlerterDestroyed:
          alerter.reset();
          break;
        case TEnd::Disconnect:
          listening->Disconnect();
          alerter->Stop();
          ASSERT_EQ(alerter->ThreadCount(), 0);
          break;
        case TEnd::ConnectionDestroyed:
          listening.reset();
          alerter.reset();
          break;
      }
    }
    // An ended listener hears none of the posts that follow.
    const int ended = heard.Events();
    ASSERT_TRUE(poster.Posted(20)) << poster.Error();
    EXPECT_EQ(heard.Events(), ended);
    EXPECT_EQ(poster.Error(), "");
  }
  EXPECT_EQ(heard.Errors(), "");
}

}  // namespace alerter_rounds
