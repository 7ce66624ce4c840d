// Threads, events and critical sections: wake-up, time-out, termination and
// re-entrant locking; the process's identity across a fork.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/Exceptions.h"
#include "runtime/Threads.h"
#include "tests/support/ThreadStack.h"

namespace {

// Waits on an event and records what the wait returned.
class Waiter : public TThread {
public:
  Waiter(TEvent& event, uint32_t timeout) : event_(event), timeout_(timeout) { Start(); }
  ~Waiter() override {
    Terminate();
    WaitFor();
  }
  std::atomic<int> result{-1};
  // Set just before the wait begins and just after it ends.
  TEvent waiting;
  TEvent woke;

protected:
  void Execute() override {
    waiting.SetEvent();
    result = static_cast<int>(event_.WaitFor(timeout_));
    woke.SetEvent();
  }

private:
  TEvent& event_;
  uint32_t timeout_;
};

// Sleeps in short steps until asked to stop, like the pool's validation thread.
class Looper : public TThread {
public:
  Looper() { Start(); }
  ~Looper() override {
    Terminate();
    WaitFor();
  }
  std::atomic<int> rounds{0};
  TEvent running;

protected:
  void Execute() override {
    while (!Terminated()) {
      ++rounds;
      running.SetEvent();
      Sleep(1);
    }
  }
};

// Reads the stack it runs on.
class StackProbe : public TThread {
public:
  explicit StackProbe(size_t StackSize) : TThread(StackSize) { Start(); }
  ~StackProbe() override {
    Terminate();
    WaitFor();
  }
  std::atomic<size_t> stack{0};

protected:
  void Execute() override { stack = CurrentThreadStackSize(); }
};

class Failing : public TThread {
public:
  Failing() { Start(); }

protected:
  void Execute() override { throw Exception("pass failed"); }
};

}  // namespace

TEST(Threads, ManualResetEventWakesAWaitingThread) {
  // Every wait is bounded, so a lost wake-up fails the test instead of hanging it.
  constexpr uint32_t kBound = 30000;
  TEvent event;
  Waiter waiter(event, kBound);
  ASSERT_EQ(waiter.waiting.WaitFor(kBound), TWaitResult::wrSignaled);
  // Give it the chance to block; the checks below hold however long it takes.
  Sleep(20);
  EXPECT_EQ(waiter.result, -1) << "the wait ended before the event was set";
  event.SetEvent();
  ASSERT_EQ(waiter.woke.WaitFor(kBound), TWaitResult::wrSignaled);
  waiter.WaitFor();
  EXPECT_EQ(waiter.result, static_cast<int>(TWaitResult::wrSignaled));
  EXPECT_TRUE(waiter.Finished());
  // Manual reset: it stays set for later waiters until reset.
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(Threads, EventWaitTimesOutWhenNotSet) {
  TEvent event;
  Waiter waiter(event, 20);
  waiter.WaitFor();
  EXPECT_EQ(waiter.result, static_cast<int>(TWaitResult::wrTimeout));
  TEvent initiallySet(true);
  EXPECT_EQ(initiallySet.WaitFor(5), TWaitResult::wrSignaled);
}

TEST(Threads, TerminateStopsALoopingThread) {
  Looper looper;
  EXPECT_EQ(looper.running.WaitFor(INFINITE), TWaitResult::wrSignaled);
  looper.Terminate();
  looper.WaitFor();
  EXPECT_TRUE(looper.Finished());
  EXPECT_GE(looper.rounds, 1);
  EXPECT_EQ(looper.FatalError(), "");
}

TEST(Threads, AnErrorEndsTheThreadAndIsKept) {
  Failing failing;
  failing.WaitFor();
  EXPECT_TRUE(failing.Finished());
  EXPECT_EQ(failing.FatalError(), "pass failed");
  EXPECT_THROW(failing.Start(), EAssertionFailed);
}

TEST(Threads, CriticalSectionIsReentrantAndExcludesOthers) {
  TCriticalSection cs;
  std::atomic<int> otherGotIt{-1};
  {
    TLockGuard outer(cs);
    TLockGuard inner(cs);  // the same thread enters again
    std::thread other([&] {
      otherGotIt = cs.TryEnter() ? 1 : 0;
      if (otherGotIt == 1) cs.Leave();
    });
    other.join();
  }
  EXPECT_EQ(otherGotIt, 0);
  std::thread after([&] {
    otherGotIt = cs.TryEnter() ? 1 : 0;
    if (otherGotIt == 1) cs.Leave();
  });
  after.join();
  EXPECT_EQ(otherGotIt, 1);
}

TEST(Threads, TickCountsAdvance) {
  const uint64_t start = GetTickCount64();
  Sleep(2);
  EXPECT_GE(GetTickCount64(), start + 1);
}

TEST(Threads, AThreadRunsOnTheStackItsClassAsksFor) {
  // A thread taking the default of 512 KiB never gets a cached stack of
  // 4 MiB or more.
  TScopedDefaultStack lowered(512 * 1024);
  ASSERT_TRUE(lowered.Set());
  struct Case {
    size_t asked;
    bool atLeastBackground;
  };
  const Case cases[] = {{0, false}, {BackgroundThreadStackSize, true}, {0, false},
                        {8 * 1024 * 1024, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    StackProbe probe(c.asked);
    probe.WaitFor();
    ASSERT_NE(probe.stack.load(), 0u);
    EXPECT_EQ(probe.stack.load() >= BackgroundThreadStackSize, c.atLeastBackground)
        << probe.stack.load();
    if (c.asked != 0) {
      EXPECT_GE(probe.stack.load(), c.asked);
    }
  }
}

// A forked child reads its own identity from the copy, and the parent keeps
// its own.
TEST(Threads, AForkedChildReadsItsOwnProcessIdentity) {
  const TProcessIdentity parent = CurrentProcess();
  EXPECT_NE(parent, TProcessIdentity());
  const pid_t child = fork();
  if (child == 0) _exit(CurrentProcess() != parent && CurrentProcess() != TProcessIdentity() ? 0 : 1);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(CurrentProcess(), parent);
}

// Opens a fork gate scope on a thread of the module's own, marks when it is
// inside, and stays there Ms milliseconds before it marks the scope done.
class GateHolder : public TThread {
public:
  explicit GateHolder(uint32_t Ms) : ms_(Ms) {}
  std::atomic<bool> Inside{false};
  std::atomic<bool> Done{false};
  // Cleared: after its scope the thread stays until this is set, so that no
  // thread is ending while a fork copies the process (an ending thread may
  // hold the sanitizer's allocator lock, which the child would keep).
  std::atomic<bool> LetGo{true};

protected:
  void Execute() override {
    {
      TForkGateScope scope;
      Inside = true;
      Sleep(ms_);
      Done = true;
    }
    while (!LetGo) Sleep(1);
  }

private:
  const uint32_t ms_;
};

// The exit status of a child, or -1 when it did not end normally.
int ChildStatus(pid_t Child) {
  int status = 0;
  if (waitpid(Child, &status, 0) != Child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Ends with the exit status of a child, or 70 when it did not end normally.
[[noreturn]] void ExitAs(pid_t Child) {
  const int status = Child > 0 ? ChildStatus(Child) : -1;
  _exit(status < 0 ? 70 : status);
}

// A process that a pid namespace gives the pid of an ancestor that has ended
// holds that ancestor's memory, and its stamps: it is another process all the
// same. In a new namespace pids start again from 1, and a process with the
// right steers the next one (ns_last_pid): the ancestor (pid 2 there) stamps
// and forks, and ends; its child has the next process made with pid 2.
TEST(Threads, AProcessGivenAnEndedAncestorsPidIsAnotherOne) {
  enum { kOther = 0, kSame = 1, kNoNamespace = 2, kNoSteering = 3, kNotReused = 4 };
  static_cast<void>(CurrentProcess());  // the fork handlers in place
  const pid_t outer = fork();
  if (outer == 0) {
    // A process of its own enters the namespace: the test's process keeps
    // making its children in its own.
    if (unshare(CLONE_NEWPID) != 0) _exit(kNoNamespace);
    const pid_t init = fork();
    if (init != 0) ExitAs(init);
    // Pid 1: the namespace ends with it, so it outlives the others, and it
    // reaps the ancestor once that ends.
    const pid_t ancestor = fork();
    if (ancestor == 0) {
      const TProcessIdentity stamp = CurrentProcess();
      const pid_t stamped = getpid();
      const pid_t heir = fork();
      if (heir != 0) _exit(heir > 0 ? 0 : 70);
      while (kill(stamped, 0) == 0 || errno != ESRCH) Sleep(1);
      const std::string before = std::to_string(stamped - 1);
      const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
      if (last < 0 || write(last, before.data(), before.size()) != ssize_t(before.size()))
        _exit(kNoSteering);
      close(last);
      const pid_t given = fork();
      if (given == 0) {
        if (getpid() != stamped) _exit(kNotReused);
        _exit(CurrentProcess() == stamp ? kSame : kOther);
      }
      ExitAs(given);
    }
    if (ancestor < 0 || ChildStatus(ancestor) != 0) _exit(70);
    // The heir, the ancestor's child, is this process's now.
    int status = 0;
    while (wait(&status) > 0) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 70);
  }
  ASSERT_GT(outer, 0);
  const int status = ChildStatus(outer);
  if (status == kNoNamespace) GTEST_SKIP() << "this process may not make a pid namespace";
  if (status == kNoSteering) GTEST_SKIP() << "the namespace's next pid cannot be set here";
  ASSERT_NE(status, kNotReused) << "the process was not given the ancestor's pid";
  EXPECT_EQ(status, kOther);
}

// A fork waits for the scope a thread of the module's own is inside; in the
// child the gate starts open, so a thread of its own passes it at once. A
// scope on another thread (here the forking one) holds no fork off.
TEST(Threads, AForkWaitsForTheForkGateScopesOfTheModulesOwnThreads) {
  GateHolder holder(ForkWaitBound / 4);
  holder.LetGo = false;
  holder.Start();
  while (!holder.Inside) Sleep(1);
  pid_t child;
  {
    TForkGateScope own;
    child = fork();
  }
  holder.LetGo = true;
  if (child == 0) {
    GateHolder next(0);
    next.Start();
    next.WaitFor();
    _exit(holder.Done && next.Done ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(ChildStatus(child), 0) << "the fork split the scope";
  holder.WaitFor();
}

// A scope that outlasts the bound (a call on a link that does not answer)
// holds the fork no longer than that; the child, whose copy of that call is
// split, refuses every client call, and so does its own child.
TEST(Threads, AForkWaitsNoLongerThanItsBound) {
  GateHolder holder(ForkWaitBound * 4);
  holder.Start();
  while (!holder.Inside) Sleep(1);
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (ForkedCallRefusal() != TForkRefusal::frSplit) _exit(1);
    const pid_t grandchild = fork();
    if (grandchild == 0) _exit(ForkedCallRefusal() == TForkRefusal::frSplit ? 0 : 1);
    _exit(ChildStatus(grandchild) == 0 ? 0 : 2);
  }
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_GT(child, 0);
  EXPECT_FALSE(holder.Done);
  // The bound is counted on a millisecond clock.
  EXPECT_GE(took, std::chrono::milliseconds(ForkWaitBound - 2));
  EXPECT_LT(took, std::chrono::milliseconds(ForkWaitBound + 300));
  EXPECT_EQ(ChildStatus(child), 0);
  EXPECT_EQ(ForkedCallRefusal(), TForkRefusal::frNone);
  holder.WaitFor();
}

// Inside a call that began before the fork, the child refuses; a call the
// child begins itself (a nested scope) does not, and the outer one refuses
// again once the inner has ended. Outside any call nothing is refused.
TEST(Threads, AChildRefusesTheCallsItsParentBegan) {
  pid_t child;
  {
    const TCallProcessScope call;
    EXPECT_EQ(ForkedCallRefusal(), TForkRefusal::frNone);
    child = fork();
    if (child == 0) {
      int status = ForkedCallRefusal() == TForkRefusal::frContinued ? 0 : 1;
      {
        const TCallProcessScope own;
        if (ForkedCallRefusal() != TForkRefusal::frNone) status |= 2;
      }
      if (ForkedCallRefusal() != TForkRefusal::frContinued) status |= 4;
      _exit(status);
    }
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(ChildStatus(child), 0);
  const pid_t outside = fork();
  if (outside == 0) _exit(ForkedCallRefusal() == TForkRefusal::frNone ? 0 : 1);
  EXPECT_EQ(ChildStatus(outside), 0);
}

// A guarded lock is free in the child whoever held it at the fork, and the
// child's handler runs there. Held past the bound by another thread, it
// leaves the child refusing client calls; free, it is taken and given back.
TEST(Threads, AGuardedLockIsFreeInTheChild) {
  static TCriticalSection lock;
  static std::atomic<int> childRuns{0};
  GuardAcrossForks(lock, [] { ++childRuns; });
  struct Unguard {
    ~Unguard() { UnguardAcrossForks(lock); }
  } unguard;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    std::atomic<bool> inside{false}, leave{false};
    std::thread holder;
    if (held) {
      holder = std::thread([&] {
        TLockGuard guard(lock);
        inside = true;
        while (!leave) Sleep(1);
      });
      while (!inside) Sleep(1);
    }
    const int runsBefore = childRuns;
    const pid_t child = fork();
    if (child == 0) {
      const bool free = lock.TryEnter();
      const TForkRefusal wanted = held ? TForkRefusal::frSplit : TForkRefusal::frNone;
      _exit(free && childRuns == runsBefore + 1 && ForkedCallRefusal() == wanted ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(ChildStatus(child), 0);
    EXPECT_EQ(childRuns.load(), runsBefore);
    leave = true;
    if (holder.joinable()) holder.join();
    // The parent's lock is free again.
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
  }
}

// Passes a fork gate scope on a thread of the module's own once Go is set,
// marking each step: about to enter, inside, past the scope.
class GatePasser : public TThread {
public:
  std::atomic<bool> Go{false};
  std::atomic<bool> Entering{false};
  std::atomic<bool> Inside{false};
  std::atomic<bool> Past{false};
  // Cleared: the thread stays inside its scope until this is set.
  std::atomic<bool> Leave{true};

protected:
  void Execute() override {
    while (!Go) Sleep(1);
    Entering = true;
    {
      TForkGateScope scope;
      Inside = true;
      while (!Leave) Sleep(1);
    }
    Past = true;
  }
};

// Once the exit parks the module's own threads, one inside a scope stops as
// it leaves, one outside stops as it enters, and neither runs on; a thread
// started afterwards passes. In a child, whose parked threads its _exit ends.
TEST(Threads, ParkedThreadsStopAtTheirNextForkGate) {
  const pid_t child = fork();
  if (child == 0) {
    constexpr int kBound = 30000;
    auto* inside = new GatePasser();  // never freed: a parked thread is never joined
    auto* outside = new GatePasser();
    inside->Leave = false;
    inside->Go = true;
    inside->Start();
    outside->Start();
    for (int ms = 0; !inside->Inside && ms < kBound; ++ms) Sleep(1);
    ParkOwnThreads();
    inside->Leave = true;
    outside->Go = true;
    GatePasser later;
    later.Go = true;
    later.Start();
    later.WaitFor();
    for (int ms = 0; !outside->Entering && ms < kBound; ++ms) Sleep(1);
    // Room to run on, were either still running.
    Sleep(100);
    const bool parked = inside->Inside && !inside->Past && outside->Entering &&
                        !outside->Inside && !outside->Past;
    _exit(parked && later.Past ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(ChildStatus(child), 0);
}
