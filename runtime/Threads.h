// Threads and their locks: a thread class with terminate and wait, a
// manual-reset event with a millisecond time-out, a recursive critical
// section, sleeping, millisecond tick counts and the process's identity.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "runtime/Object.h"

// A time-out that never ends.
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

// The stack of the library's own background threads (the pool's validation,
// the event listeners, the transport's receiving), whatever the process's
// default is.
inline constexpr size_t BackgroundThreadStackSize = 4 * 1024 * 1024;

// A lock that the thread holding it may enter again.
class TCriticalSection : public TObject {
  IB_OBJECT_CLASS(TCriticalSection, TObject)

public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  // Enters unless the lock stays held by another thread for TimeoutMs.
  bool TryEnterFor(uint32_t TimeoutMs) {
    return mutex_.try_lock_for(std::chrono::milliseconds(TimeoutMs));
  }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  // In a forked child only, where the thread that held it in the other
  // process does not exist: the lock starts again, free.
  void RenewInChild() noexcept { new (&mutex_) std::recursive_timed_mutex(); }

private:
  std::recursive_timed_mutex mutex_;
};

// Holds a critical section for a scope.
class TLockGuard {
public:
  explicit TLockGuard(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~TLockGuard() { cs_.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TCriticalSection& cs_;
};

enum class TWaitResult { wrSignaled, wrTimeout };

// A manual-reset event: once set it releases every waiter until reset.
class TEvent : public TObject {
  IB_OBJECT_CLASS(TEvent, TObject)

public:
  explicit TEvent(bool initialState = false) : signaled_(initialState) {}

  void SetEvent();
  void ResetEvent();
  // Waits until the event is set or timeoutMs milliseconds have passed
  // (INFINITE: no time-out; 0: only tests the state).
  TWaitResult WaitFor(uint32_t timeoutMs);

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signaled_;
};

// A thread of its own running Execute. Start it once (a subclass usually does
// so at the end of its constructor); Terminate asks Execute to stop, which
// Execute notices through Terminated(). An exception leaving Execute ends the
// thread; its message is kept in FatalError(). Destroying a started thread
// terminates it and waits for it, but by then the subclass part is gone: a
// subclass whose Execute uses its own members calls Terminate and WaitFor in
// its own destructor. A thread runs on the system's default stack unless its
// class asks for a stack of its own size.
class TThread : public TObject {
  IB_OBJECT_CLASS(TThread, TObject)

public:
  TThread() = default;
  // StackSize bytes of stack (0: the system's default).
  explicit TThread(size_t StackSize) : stackSize_(StackSize) {}
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  ~TThread() override;

  void Start();
  void Terminate() noexcept { terminated_.store(true); }
  bool Terminated() const noexcept { return terminated_.load(); }
  bool Finished() const noexcept { return finished_.load(); }
  // Waits for Execute to return; nothing to wait for when not started.
  void WaitFor();
  // Empty unless Execute ended by an exception. Read it after WaitFor.
  const std::string& FatalError() const noexcept { return fatalError_; }

protected:
  virtual void Execute();

private:
  static void* Entry(void* Self) noexcept;
  void Run() noexcept;

  const size_t stackSize_ = 0;
  pthread_t thread_{};
  bool joinable_ = false;
  uint32_t epoch_ = 0;  // of ParkOwnThreads, when started
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::string fatalError_;
};

void Sleep(uint32_t ms);
// Milliseconds from a fixed point in the past; the 32-bit form wraps.
uint32_t GetTickCount() noexcept;
uint64_t GetTickCount64() noexcept;

// Which process one is: what a stamp of "the process that made this" keeps.
// A pid alone does not tell: a process forked from a forked child may be
// given the pid of an ancestor that has ended (in a pid namespace, where
// pids start again from 1, or once pids wrap on a long-lived host), and it
// holds a copy of that ancestor's memory, stamps and all. So the pid goes
// with the process's fork generation, counted up in every forked child: a
// process reads a stamp only where its own memory holds it, that is, where
// the stamp was made by itself or by an ancestor, and every ancestor's
// generation is lower than its own. The default value is no process's.
class TProcessIdentity {
public:
  constexpr TProcessIdentity() noexcept = default;
  constexpr TProcessIdentity(uint32_t Generation, int32_t Pid) noexcept
      : value_(uint64_t{Generation} << 32 | static_cast<uint32_t>(Pid)) {}
  friend bool operator==(TProcessIdentity, TProcessIdentity) noexcept = default;

private:
  // One word: compared, copied and renewed as a whole, without a lock.
  uint64_t value_ = 0;
};

// The running process's identity: after a fork, the child's own. Read from
// a copy that a fork handler renews, so that a check on every call costs no
// system call.
TProcessIdentity CurrentProcess() noexcept;

// ---- forks and the module's own threads ----

// The longest a fork waits, in milliseconds, for the module's own threads
// to leave the client library and for the locks the fork handlers take
// (GuardAcrossForks). A client call on a link that does not answer never
// ends by itself, so a fork does not wait for it beyond this: the child of
// such a fork refuses every client call (ForkedCallRefusal). The
// interpreter's exit waits for the module's own threads no longer either
// (ParkOwnThreads).
inline constexpr uint32_t ForkWaitBound = 200;

// True on the threads of the module's own (a TThread's Execute).
inline thread_local bool InOwnThread = false;

// A call that a fork must not split: a call into a library whose state a
// forked process inherits (the client library, whose mutexes a thread that
// did not come along would hold in the child for good). On a thread of the
// module's own the scope holds forks off: a fork waits, up to
// ForkWaitBound, until every such scope has ended, and none opens until the
// fork is over, in the parent as in the child. On any other thread it does
// nothing (Threads.cpp says why that is sound). A scope never opens inside
// another on one thread.
class TForkGateScope {
public:
  TForkGateScope() noexcept : entered_(InOwnThread) {
    if (entered_) Enter();
  }
  ~TForkGateScope() {
    if (entered_) Leave();
  }
  TForkGateScope(const TForkGateScope&) = delete;
  TForkGateScope& operator=(const TForkGateScope&) = delete;

private:
  static void Enter() noexcept;
  static void Leave() noexcept;

  const bool entered_;
};

enum class TForkRefusal { frNone, frSplit, frContinued };
// Why this process may not call the client library now: frSplit, it was
// forked while a thread of the module was inside the library beyond
// ForkWaitBound, or a lock of the module stayed held (the library's state
// is split here, for good); frContinued, the running call began in the
// process this one was forked from. Costs no system call: asked before
// every client call.
TForkRefusal ForkedCallRefusal() noexcept;

// A call of the module that may run its caller's code midway (a Python
// generator, __getitem__, __str__, an event handler), and so a fork: for
// the scope, this thread's calls into the client belong to the process the
// scope opened in. A child forked inside one returns into a call that goes
// on in its parent; its client calls there are refused (ForkedCallRefusal).
// Scopes nest: the inner one's process holds until it ends.
class TCallProcessScope {
public:
  TCallProcessScope() noexcept : outer_(CallProcess) { CallProcess = CurrentProcess(); }
  ~TCallProcessScope() { CallProcess = outer_; }
  TCallProcessScope(const TCallProcessScope&) = delete;
  TCallProcessScope& operator=(const TCallProcessScope&) = delete;

private:
  friend TForkRefusal ForkedCallRefusal() noexcept;
  static inline thread_local TProcessIdentity CallProcess;  // no process's: no scope open
  const TProcessIdentity outer_;
};

// For the process's exit, once it has waited ForkWaitBound for work on the
// module's own threads and that work goes on (a client call on a link that
// does not answer): every thread of the module's own started before this
// call stops at its next pass through a fork gate, into a client call or
// out of one, and stays there for good, so that none runs the module's code
// again while the process ends. Threads started afterwards pass as before.
void ParkOwnThreads() noexcept;

// A lock of the module that a forked child takes again: the fork handlers
// enter it before a fork (in registration order, within ForkWaitBound) and
// leave it after, in the parent; in the child it starts free and InChild,
// when given, runs while nothing else runs (to mark what the module made
// before the fork as the other process's). A lock not entered in time
// leaves the child refusing client calls, as a split call does. Register a
// lock that lives until the process ends, or unregister it before it goes.
void GuardAcrossForks(TCriticalSection& Lock, void (*InChild)() = nullptr);
void UnguardAcrossForks(TCriticalSection& Lock);
