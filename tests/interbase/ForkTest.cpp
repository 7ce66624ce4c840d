// A fork never splits a client call of the module's own threads silently:
// the fork waits, within its bound, until such a call has ended, and no call
// of theirs starts until the fork is over; a call that outlasts the bound
// (a server that does not answer) leaves a child that refuses every client
// call, saying why. Shown with a call held inside the client (an event
// listener's queue, which the stand-in holds), with many forks while a
// pool's validation thread checks or drops pooled connections back to back,
// and with a fork from inside an event handler, whose child goes on with the
// listener's work and must send nothing of it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "dataaccess/CRConnectionPool.h"
#include "interbase/IBCAlerter.h"
#include "runtime/ScopeExit.h"
#include "tests/interbase/ProviderFixture.h"

using namespace std::chrono_literals;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IB_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef IB_HAS_ADDRESS_SANITIZER
#define IB_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

// Set by a handler that runs before the module's own at every fork of this
// program (handlers before a fork run last registered first).
std::atomic<bool> forkStarted{false};

void WatchForkStarts() {
  static const bool registered = [] {
    static_cast<void>(CurrentProcess());  // the module's handlers first
    return pthread_atfork([] { forkStarted = true; }, nullptr, nullptr) == 0;
  }();
  ASSERT_TRUE(registered);
}

// The child's exit status, or -1 when it has not ended within the bound
// (it is killed then): a guard against a hang only.
int WaitForChild(pid_t Child) {
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(Child, &status, WNOHANG) == Child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(5ms);
  }
  kill(Child, SIGKILL);
  waitpid(Child, &status, 0);
  return -1;
}

// In a forked child: 0 when a local connect is refused as a fork's, else 3
// (it connected) or 4 (another error).
int LocalConnectRefused(const std::string& Database) {
  try {
    NewConnection(Database)->Connect(std::string());
    return 3;
  } catch (const std::exception& e) {
    return std::string(e.what()).find("is a fork of one") == std::string::npos ? 4 : 0;
  }
}

// The children of a loop of forks: none may hang or fail.
struct TForkOutcomes {
  int Hung = 0, Failed = 0;
  void Count(pid_t Child) {
    const int status = WaitForChild(Child);
    Hung += status == -1;
    Failed += status != 0 && status != -1;
  }
  void Expect() const {
    EXPECT_EQ(Hung, 0);
    EXPECT_EQ(Failed, 0);
  }
};

// A listener started on a new database whose requests the stand-in holds
// inside the client (IB_GDS_EVENTS=hold); whatever is held is let go at
// the end.
struct THeldListener {
  THeldListener(const char* Name, const char* Event) : database(CreateTestDatabase(Name)) {
    connection->Connect(std::string());
    alerter.SetConnection(connection.get());
    alerter.EventNames->Add(Event);
    alerter.Start();
  }
  ~THeldListener() { Gds().releaseEvents(); }

  const std::string database;
  std::unique_ptr<TGDSConnection> connection = NewConnection(database);
  ScopedEnv hold{"IB_GDS_EVENTS", "hold"};
  TGDSAlerter alerter;
  // The count of queued requests before the listener's first.
  const long before = Gds().calls("isc_que_events");
};

TEST(Fork, WaitsForAClientCallOfTheModulesOwnThreadToEnd) {
  WatchForkStarts();
  ASSERT_NE(Gds().heldEvents, nullptr);
  THeldListener listener("fork_held_call", "FORKED");
  TGDSAlerter& alerter = listener.alerter;
  const long before = listener.before;
  // The listener's thread is inside the client, held there.
  ASSERT_TRUE(QueuedAndHeld(before + 1));

  // Lets the held call go on only once the fork has begun.
  forkStarted = false;
  std::thread releaser([] {
    for (int i = 0; i < 12000 && !forkStarted; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(20ms);
    Gds().releaseEvents();
  });
  const pid_t child = fork();
  // The child sees the call ended, and the next request not begun.
  if (child == 0) _exit(Gds().heldEvents() == 0 ? 0 : 1);
  releaser.join();
  ASSERT_NE(child, -1);
  EXPECT_EQ(WaitForChild(child), 0) << "the fork split the listener's call";

  // The answer to the first request comes at once; the second waits for a
  // post, past the hold.
  ASSERT_TRUE(QueuedAndHeld(before + 2));
  EXPECT_EQ(Gds().releaseEvents(), 1);
  alerter.Stop();
}

// The listener's thread held inside the client past the bound: the fork
// goes on without it, and the child, whose copy of the client is split,
// makes no client call.
TEST(Fork, ReturnsWithinItsBoundWhileAListenersCallIsHeldInTheClient) {
  ASSERT_NE(Gds().heldEvents, nullptr);
  THeldListener listener("fork_bound", "BOUND");
  TGDSAlerter& alerter = listener.alerter;
  const std::string& database = listener.database;
  ASSERT_TRUE(QueuedAndHeld(listener.before + 1));

  const auto began = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    int status = 1;
    try {
      NewConnection("127.0.0.1/1:" + database)->Connect(std::string());
      status = 2;
    } catch (const std::exception& e) {
      const std::string text = e.what();
      if (text.find("inside a call of the client library") != std::string::npos &&
          text.find("spawn or forkserver") != std::string::npos)
        status = 0;
    }
    _exit(status);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_NE(child, -1);
  // The bound is counted on a millisecond clock.
  EXPECT_GE(took, std::chrono::milliseconds(ForkWaitBound - 2));
  EXPECT_LT(took, std::chrono::milliseconds(ForkWaitBound + 500));
  EXPECT_EQ(WaitForChild(child), 0) << "the split child made a client call, or hung";

  // The parent's listener is untouched: its call goes on once released.
  EXPECT_EQ(Gds().releaseEvents(), 1);
  alerter.Stop();
}

// A handler forks on the listener's thread; the child returns into the
// listener, whose next request (a queue on the other process's attachment)
// is refused and reported to OnError there. The parent hears on.
TEST(Fork, AChildForkedInsideAnEventHandlerSendsNothingOfTheListenersWork) {
  const std::string database = CreateTestDatabase("fork_in_handler");
  std::unique_ptr<TGDSConnection> connection = NewConnection(database);
  connection->Connect(std::string());
  const pid_t parent = getpid();
  std::atomic<pid_t> child{0};
  std::atomic<int> heard{0};
  TGDSAlerter alerter;
  alerter.OnEvent = [&](const std::string&, const std::string&) {
    if (getpid() != parent) return;
    ++heard;
    if (child != 0) return;
    const pid_t made = fork();
    if (made != 0) child = made;
  };
  alerter.OnError = [&](Exception& e) {
    if (getpid() == parent) return;
    const std::string text = e.what();
    _exit(text.find("fork made inside a call of the module") != std::string::npos ? 0 : 3);
  };
  alerter.SetConnection(connection.get());
  alerter.EventNames->Add("FORKING");
  alerter.Start();
  Session poster;
  poster.Attach(database);
  auto post = [&] {
    poster.Start();
    poster.Exec("EXECUTE BLOCK AS BEGIN POST_EVENT 'FORKING'; END");
    poster.Commit();
    poster.tr = 0;
  };
  for (int i = 0; i < 600 && child == 0; ++i) {
    post();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(child.load(), 0) << "no event came";
  EXPECT_EQ(WaitForChild(child), 0) << "the child's listener went on, or hung";
  const int before = heard;
  for (int i = 0; i < 600 && heard == before; ++i) {
    post();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(heard.load(), before);
  alerter.Stop();
}

// Passes back to back.
class TBusyManagerClass : public TPoolManagerClass {
public:
  TCRConnectionPoolManager* Create() const override {
    return new TCROverflowConnectionPoolManager(TValidateTiming{1, 1, &GetTickCount64});
  }
  int32_t GetPoolManagerIndex() const override { return Index; }
  void SetPoolManagerIndex(int32_t Value) const override { Index = Value; }
  mutable int32_t Index = -1;
};

// Each child makes client calls of its own at once: an attach through a
// server that is not there (nothing listens on port 1), which goes through
// the library's handle tables and the stand-in's locks, and the refused
// attach of a local database, which makes no call. Any lock of the library
// that the validation thread held at a fork would hang it.
TEST(Fork, ManyForksWhileThePoolsValidationThreadChecksAConnection) {
#if defined(__SANITIZE_ADDRESS__) || IB_HAS_ADDRESS_SANITIZER
  // The sanitizer's allocator (clang 14's run time) is not fork-safe: a
  // thread allocating at the fork leaves its lock held in the child, which
  // hangs at its first allocation. The normal tree runs this test.
  GTEST_SKIP() << "the sanitizer's allocator is not fork-safe beside an allocating thread";
#endif
  const std::string database = CreateTestDatabase("fork_validation");
  CreatePoolManagerList();
  TBusyManagerClass managerClass;
  TCRConnectionParameters params;
  params.MinPoolSize = 1;  // kept for good
  TScopeExit freePools([] { FreePoolManagerList(); });
  ASSERT_EQ(TCRConnectionPoolManager::GetConnection(&managerClass, params, nullptr), nullptr);
  std::unique_ptr<TGDSConnection> pooled = NewConnection(database);
  pooled->Connect(std::string());
  pooled->Pool = params.LastPool;
  pooled->PoolVersion = params.LastPoolVersion;
  pooled.release()->ReturnToPool();
  const long checksBefore = Gds().calls("isc_database_info");

  TForkOutcomes forks;
  for (int i = 0; i < 200; ++i) {
    // The next pass checks the idle connection: a client call about now.
    params.LastPool.MarkForValidation();
    const pid_t child = fork();
    if (child == 0) {
      int status = 0;
      std::unique_ptr<TGDSConnection> absent = NewConnection("127.0.0.1/1:" + database);
      try {
        absent->Connect(std::string());
        status = 2;
      } catch (...) {
      }
      if (status == 0) status = LocalConnectRefused(database);
      _exit(status);
    }
    ASSERT_NE(child, -1);
    forks.Count(child);
  }
  forks.Expect();
  // The validation thread made its checks meanwhile.
  EXPECT_GT(Gds().calls("isc_database_info"), checksBefore + 100);
}

// Every pass drops the connections whose lifetime has passed, freeing them
// on the pool's thread (which takes the library's list lock); connections
// keep coming. Each child connects at once: a lock the fork split would
// hang it.
TEST(Fork, ManyForksWhileThePoolDropsConnections) {
#if defined(__SANITIZE_ADDRESS__) || IB_HAS_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator is not fork-safe beside an allocating thread";
#endif
  const std::string database = CreateTestDatabase("fork_drops");
  CreatePoolManagerList();
  TBusyManagerClass managerClass;
  TCRConnectionParameters params;
  params.ConnectionLifeTime = 30;
  TScopeExit freePools([] { FreePoolManagerList(); });
  const long detachesBefore = Gds().calls("isc_detach_database");
  ASSERT_EQ(TCRConnectionPoolManager::GetConnection(&managerClass, params, nullptr), nullptr);
  TForkOutcomes forks;
  for (int i = 0; i < 120; ++i) {
    std::unique_ptr<TGDSConnection> pooled = NewConnection(database);
    pooled->Connect(std::string());
    pooled->Pool = params.LastPool;
    pooled->PoolVersion = params.LastPoolVersion;
    pooled.release()->ReturnToPool();
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 30));
    const pid_t child = fork();
    if (child == 0) _exit(LocalConnectRefused(database));
    ASSERT_NE(child, -1);
    forks.Count(child);
  }
  forks.Expect();
  // The pool's thread dropped them meanwhile.
  EXPECT_GT(Gds().calls("isc_detach_database"), detachesBefore + 80);
}

}  // namespace
