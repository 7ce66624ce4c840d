// Threads, events, sleeping, tick counts and the process id.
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
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0 && stackSize_ != 0) error = pthread_attr_setstacksize(&attr, stackSize_);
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
std::atomic<int32_t> processId{0};

void RenewProcessId() noexcept { processId.store(static_cast<int32_t>(getpid())); }
}  // namespace

int32_t CurrentProcessId() noexcept {
  // Every fork after the first call renews the copy in the child; getpid is
  // async-signal-safe, as a fork handler needs.
  static const bool watched = [] {
    RenewProcessId();
    return pthread_atfork(nullptr, nullptr, &RenewProcessId) == 0;
  }();
  if (!watched) RenewProcessId();
  return processId.load(std::memory_order_relaxed);
}
