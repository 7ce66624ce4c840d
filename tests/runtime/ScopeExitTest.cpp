// The scope-exit helper: its cleanup runs once on return and on exception,
// and not at all once dismissed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/ScopeExit.h"

TEST(ScopeExit, RunsOnReturnAndOnException) {
  int runs = 0;
  { TScopeExit cleanup([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(
      {
        TScopeExit cleanup([&] { ++runs; });
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 2);
}

TEST(ScopeExit, DismissedCleanupDoesNotRun) {
  int runs = 0;
  {
    TScopeExit cleanup([&] { ++runs; });
    cleanup.Dismiss();
  }
  EXPECT_EQ(runs, 0);
}
