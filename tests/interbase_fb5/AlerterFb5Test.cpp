// The event alerter on Firebird 5's client and embedded engine: listeners
// started and ended many times, by every road, while a second connection
// keeps posting.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interbase/IBCAlerter.h"
#include "interbase/IBCConnection.h"
#include "tests/support/AlerterRounds.h"
#include "tests/support/TestDatabase.h"

namespace {

using alerter_rounds::TEnd;

constexpr const char* kClient = "libfbclient.so.2";

class AlerterFb5 : public testing::Test {
protected:
  // Once per process: a repeated run finds the database made. A run by hand
  // may take the rounds over TCP (alerter_rounds::RoundsDatabase).
  static void SetUpTestSuite() {
    if (path_.empty()) path_ = alerter_rounds::RoundsDatabase(std::string());
    if (path_.empty()) path_ = CreateTestDatabase("alerter_fb5");
  }

  static std::unique_ptr<TGDSConnection> Connect() {
    std::unique_ptr<TGDSConnection> c(static_cast<TGDSConnection*>(TGDSConnection::Create()));
    c->SetProp(prClientLibrary, std::string(kClient));
    c->SetProp(prDatabase, path_);
    c->SetProp(prUsername, std::string("SYSDBA"));
    alerter_rounds::SetServerLogin(*c);
    c->Connect("");
    return c;
  }

  static std::string path_;
};

std::string AlerterFb5::path_;

// Stops that meet answers under delivery once crashed inside the client's
// cancel: a listener now never cancels. A longer run by hand:
// IB_TEST_ALERTER_ROUNDS=1000 and --gtest_repeat=10.
TEST_F(AlerterFb5, StartAndStopRoundsWhileAnotherConnectionPosts) {
  alerter_rounds::EndListenerRounds(&Connect, TEnd::Stop, alerter_rounds::Rounds(200));
}

// The other roads that end a listener: each detach or destruction meets
// answers under delivery the same way.
TEST_F(AlerterFb5, EveryOtherEndWhileAnotherConnectionPosts) {
  for (TEnd end : {TEnd::AlerterDestroyed, TEnd::Disconnect, TEnd::ConnectionDestroyed}) {
    SCOPED_TRACE(alerter_rounds::EndName(end));
    alerter_rounds::EndListenerRounds(&Connect, end, alerter_rounds::Rounds(100));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
