// Waiting on other threads in the tests: a condition polled every few
// milliseconds for up to 10 s, so that a thread that never runs (or a broken
// one) fails the test instead of hanging it.
#pragma once

#include "runtime/Threads.h"

template <typename F>
bool Eventually(F Cond) {
  for (int i = 0; i < 2000; ++i) {
    if (Cond()) return true;
    Sleep(5);
  }
  return Cond();
}
