// The core's background threads run on a stack of their own size, whatever
// the process's default: the pool's validation thread and the transport's
// receive thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "dataaccess/CRConnectionPool.h"
#include "dataaccess/CRVio.h"
#include "runtime/Threads.h"
#include "tests/dataaccess/Eventually.h"
#include "tests/support/ThreadStack.h"

namespace {

// With this default a thread that took it never runs on 4 MiB or more.
constexpr size_t kLoweredDefault = 512 * 1024;

// The stack of the first thread other than the test's that reads the clock:
// the validation thread reads it around each pass.
pthread_t TestThread;
std::atomic<size_t> ClockReaderStack{0};

uint64_t ProbingClock() noexcept {
  if (!pthread_equal(pthread_self(), TestThread) && ClockReaderStack == 0)
    ClockReaderStack = CurrentThreadStackSize();
  return GetTickCount64();
}

// A transport that always has one byte waiting.
class TReadyVio : public TCRVio {
public:
  ~TReadyVio() override { Close(); }
  void Connect() override { PrepareConnect(); }
  bool WaitForData(int32_t) override { return true; }
  int32_t ReadNoWait(TBytes& Buffer, int32_t Offset, int32_t Count) override {
    if (Count < 1) return 0;
    Buffer[size_t(Offset)] = 'x';
    return 1;
  }
};

}  // namespace

TEST(ThreadStacks, TheValidationThreadRunsOnFourMiB) {
  TScopedDefaultStack lowered(kLoweredDefault);
  ASSERT_TRUE(lowered.Set());
  TestThread = pthread_self();
  ClockReaderStack = 0;
  {
    TCRConnectionPoolManager manager(TValidateTiming{5, 1, &ProbingClock});
    ASSERT_TRUE(Eventually([] { return ClockReaderStack != 0; }));
  }
  EXPECT_GE(ClockReaderStack.load(), BackgroundThreadStackSize);
}

TEST(ThreadStacks, TheReceiveThreadRunsOnFourMiB) {
  TScopedDefaultStack lowered(kLoweredDefault);
  ASSERT_TRUE(lowered.Set());
  std::atomic<size_t> stack{0};
  {
    TReadyVio vio;
    vio.Connect();
    auto bytes = std::make_shared<TBytes>(1, 0);
    vio.BeginReceive(bytes, 0, 1,
                     [&](TObject*, TObject*) {
                       if (stack == 0) stack = CurrentThreadStackSize();
                       vio.EndReceive(nullptr);
                     },
                     nullptr);
    ASSERT_TRUE(Eventually([&] { return stack != 0; }));
  }
  EXPECT_GE(stack.load(), BackgroundThreadStackSize);
}
