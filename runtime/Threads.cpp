// Threads, events, sleeping, tick counts and the process's identity.
#include "runtime/Threads.h"

#include <chrono>
#include <cstring>
#include <exception>

#include <unistd.h>

#include "runtime/Exceptions.h"

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
  }
  cond_.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs == INFINITE) {
    cond_.wait(lock, [this] { return signaled_; });
    return TWaitResult::wrSignaled;
  }
  return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signaled_; })
             ? TWaitResult::wrSignaled
             : TWaitResult::wrTimeout;
}

namespace {
// Moved on by ParkOwnThreads. A thread of the module's own parks at a fork
// gate once it differs from the value read as the thread was started: one
// started before ParkOwnThreads parks even when it begins to run only after.
std::atomic<uint32_t> parkEpoch{0};
thread_local uint32_t ownThreadEpoch = 0;

[[noreturn]] void Park() noexcept {
  for (;;) pause();
}
}  // namespace

TThread::~TThread() {
  if (!joinable_) return;
  Terminate();
  try {
    WaitFor();
  } catch (...) {
    // Only a failing join lands here; the thread is then left to itself.
    pthread_detach(thread_);
    joinable_ = false;
  }
}

void TThread::Start() {
  IB_ASSERT_MSG(!joinable_ && !finished_, "Thread already started", "Threads");
  // The fork handlers are in place before the first thread of the module
  // can open a fork gate.
  static_cast<void>(CurrentProcess());
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0 && stackSize_ != 0) error = pthread_attr_setstacksize(&attr, stackSize_);
  epoch_ = parkEpoch.load();
  if (error == 0) error = pthread_create(&thread_, &attr, &Entry, this);
  pthread_attr_destroy(&attr);
  if (error != 0) throw Exception(std::string("Cannot create a thread: ") + std::strerror(error));
  joinable_ = true;
}

void TThread::WaitFor() {
  if (!joinable_) return;
  IB_ASSERT_MSG(!pthread_equal(thread_, pthread_self()), "Thread cannot wait for itself",
                "Threads");
  const int error = pthread_join(thread_, nullptr);
  if (error != 0) throw Exception(std::string("Cannot wait for a thread: ") + std::strerror(error));
  joinable_ = false;
}

void* TThread::Entry(void* Self) noexcept {
  InOwnThread = true;
  ownThreadEpoch = static_cast<TThread*>(Self)->epoch_;
  // A fork made from this thread (an event handler's) leaves the child
  // inside a call of the other process.
  const TCallProcessScope process;
  static_cast<TThread*>(Self)->Run();
  return nullptr;
}

void TThread::Execute() { RaiseAbstract("TThread.Execute"); }

void TThread::Run() noexcept {
  try {
    Execute();
  } catch (const std::exception& e) {
    fatalError_ = e.what();
  } catch (...) {
    fatalError_ = "Unknown error";
  }
  finished_.store(true);
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t GetTickCount64() noexcept {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint32_t GetTickCount() noexcept { return static_cast<uint32_t>(GetTickCount64()); }

namespace {
// The running process's identity, and its fork generation: the forks
// between the first process that read its identity and this one. The
// generation is written only by the fork handler in a child, where no other
// thread runs, and read only there and before the handlers are in place.
static_assert(std::atomic<TProcessIdentity>::is_always_lock_free,
              "the fork handler renews the identity as async-signal-safe code must");
std::atomic<TProcessIdentity> processIdentity;
uint32_t forkGeneration = 0;
// Set in a child whose fork split a client call or a lock of the module; a
// child of that child inherits it.
std::atomic<bool> clientSplit{false};

// getpid is async-signal-safe, as a fork handler needs.
void RenewProcessIdentity() noexcept {
  processIdentity.store(TProcessIdentity(forkGeneration, static_cast<int32_t>(getpid())));
}

// The fork gate: the low bits count the open TForkGateScopes of the module's
// own threads, the bits from ForkUnit up the forks waiting for them to end.
//
// Why it is sound. The handler before a fork waits only for those scopes,
// and each of them encloses one client call and nothing else: no scope opens
// inside another, none runs Python code, none waits for a lock of the module
// inside. Such a call waits for nothing the forking thread holds, since that
// thread is not inside a client call itself (nobody forks from inside one).
// A call on a network link may still not end (a server that stopped
// answering, a host gone), so the wait is bounded (ForkWaitBound): past it
// the fork goes on, and the child, whose copy of the library is then split
// mid-call, refuses every client call. The handler runs before the C
// library takes its own locks for the fork, so the calls it waits for can
// still allocate. The interpreter's threads pass no gate: the module calls
// the client on them only while holding the interpreter lock, which
// os.fork() holds too, so a fork made through Python never finds one of them
// inside a client call; a gate there would add nothing but a wait for a long
// statement of another thread. In the child no thread but the forking one
// exists: the gate starts empty there.
constexpr uint32_t ForkUnit = 1u << 20;
constexpr uint32_t CallMask = ForkUnit - 1;
std::atomic<uint32_t> forkGate{0};

// The locks the fork handlers take (GuardAcrossForks). A fixed table: the
// handlers allocate nothing. The registry's own mutex is held from before a
// fork to after it, so that two forks, or a fork and a registration, never
// interleave.
struct TGuardedLock {
  TCriticalSection* Lock;
  void (*InChild)();
  bool Entered;
};
constexpr size_t MaxGuardedLocks = 16;
TGuardedLock guardedLocks[MaxGuardedLocks];
size_t guardedCount = 0;
std::mutex guardedRegistry;
// Written before the fork under guardedRegistry, read after it by the
// same thread.
bool splitAtFork = false;

void BeforeFork() noexcept {
  const uint64_t deadline = GetTickCount64() + ForkWaitBound;
  auto left = [deadline] {
    const uint64_t now = GetTickCount64();
    return now >= deadline ? 0u : static_cast<uint32_t>(deadline - now);
  };
  forkGate.fetch_add(ForkUnit);
  bool split = false;
  while ((forkGate.load() & CallMask) != 0 && !split) {
    if (left() == 0)
      split = true;
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  guardedRegistry.lock();
  for (size_t i = 0; i < guardedCount; ++i) {
    TGuardedLock& guarded = guardedLocks[i];
    guarded.Entered = guarded.Lock->TryEnterFor(left());
    split = split || !guarded.Entered;
  }
  splitAtFork = split;
}

void AfterForkInParent() noexcept {
  for (size_t i = guardedCount; i-- > 0;)
    if (guardedLocks[i].Entered) guardedLocks[i].Lock->Leave();
  guardedRegistry.unlock();
  forkGate.fetch_sub(ForkUnit);
  forkGate.notify_all();
}

void AfterForkInChild() noexcept {
  ++forkGeneration;
  RenewProcessIdentity();
  forkGate.store(0);
  if (splitAtFork) clientSplit.store(true);
  new (&guardedRegistry) std::mutex();
  for (size_t i = 0; i < guardedCount; ++i) guardedLocks[i].Lock->RenewInChild();
  for (size_t i = 0; i < guardedCount; ++i)
    if (guardedLocks[i].InChild) guardedLocks[i].InChild();
}

// The one set of fork handlers, registered before the first thread of the
// module starts and before the first identity is read (no stamp exists yet
// that a fork could carry uncounted); false when the system refused them.
bool WatchForks() noexcept {
  static const bool watched = [] {
    RenewProcessIdentity();
    return pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild) == 0;
  }();
  return watched;
}
}  // namespace

void TForkGateScope::Enter() noexcept {
  if (ownThreadEpoch != parkEpoch.load()) Park();
  uint32_t state = forkGate.load();
  for (;;) {
    if (state >= ForkUnit) {
      forkGate.wait(state);
      state = forkGate.load();
    } else if (forkGate.compare_exchange_weak(state, state + 1)) {
      return;
    }
  }
}

void TForkGateScope::Leave() noexcept {
  const uint32_t state = forkGate.fetch_sub(1) - 1;
  if ((state & CallMask) == 0 && state >= ForkUnit) forkGate.notify_all();
  // Out of the call, and counted out, before it parks: a later fork does
  // not wait for it.
  if (ownThreadEpoch != parkEpoch.load()) Park();
}

void ParkOwnThreads() noexcept { parkEpoch.fetch_add(1); }

TProcessIdentity CurrentProcess() noexcept {
  // Every fork after the first call renews the copy in the child. Without
  // the handlers (the system refused them) forks go uncounted, and the pid
  // alone tells the processes apart.
  if (!WatchForks()) RenewProcessIdentity();
  return processIdentity.load(std::memory_order_relaxed);
}

TForkRefusal ForkedCallRefusal() noexcept {
  if (clientSplit.load(std::memory_order_relaxed)) return TForkRefusal::frSplit;
  const TProcessIdentity call = TCallProcessScope::CallProcess;
  if (call != TProcessIdentity() && call != CurrentProcess()) return TForkRefusal::frContinued;
  return TForkRefusal::frNone;
}

void GuardAcrossForks(TCriticalSection& Lock, void (*InChild)()) {
  static_cast<void>(CurrentProcess());  // the handlers in place
  std::lock_guard<std::mutex> registry(guardedRegistry);
  for (size_t i = 0; i < guardedCount; ++i)
    if (guardedLocks[i].Lock == &Lock) return;
  IB_ASSERT_MSG(guardedCount < MaxGuardedLocks, "Too many locks guarded across forks",
                "Threads");
  guardedLocks[guardedCount++] = {&Lock, InChild, false};
}

void UnguardAcrossForks(TCriticalSection& Lock) {
  std::lock_guard<std::mutex> registry(guardedRegistry);
  for (size_t i = 0; i < guardedCount; ++i)
    if (guardedLocks[i].Lock == &Lock) {
      for (size_t j = i + 1; j < guardedCount; ++j) guardedLocks[j - 1] = guardedLocks[j];
      --guardedCount;
      return;
    }
}
