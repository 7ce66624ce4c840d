// Threads, events, sleeping and tick counts.
#include "runtime/Threads.h"

#include <chrono>
#include <exception>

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
  if (!thread_.joinable()) return;
  Terminate();
  try {
    WaitFor();
  } catch (...) {
    // Only a failing join lands here; the thread is then left to itself.
    thread_.detach();
  }
}

void TThread::Start() {
  IB_ASSERT_MSG(!thread_.joinable() && !finished_, "Thread already started", "Threads");
  thread_ = std::thread([this] { Run(); });
}

void TThread::WaitFor() {
  if (!thread_.joinable()) return;
  IB_ASSERT_MSG(thread_.get_id() != std::this_thread::get_id(), "Thread cannot wait for itself",
                "Threads");
  thread_.join();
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
