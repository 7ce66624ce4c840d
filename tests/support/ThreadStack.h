// Test helpers: the stack size of the calling thread, and a lowered default
// stack for the threads created meanwhile, so that a thread that asked for a
// stack of its own size can be told from one that took the default.
#pragma once

#include <pthread.h>

#include <cstddef>

// The stack the calling thread runs on, in bytes (0 when unknown). The C
// library may hand a new thread a cached stack bigger than it asked for, up
// to four times the size.
inline size_t CurrentThreadStackSize() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// While it lives, threads created without a size of their own get Bytes of
// stack; the previous default comes back afterwards. With 1 MiB a thread
// that took the default never runs on 4 MiB or more, cached stacks included.
class TScopedDefaultStack {
public:
  explicit TScopedDefaultStack(size_t Bytes) {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return;
    pthread_attr_getstacksize(&attr, &previous_);
    pthread_attr_setstacksize(&attr, Bytes);
    set_ = pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
  }
  ~TScopedDefaultStack() {
    if (!set_) return;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, previous_);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  TScopedDefaultStack(const TScopedDefaultStack&) = delete;
  TScopedDefaultStack& operator=(const TScopedDefaultStack&) = delete;
  bool Set() const { return set_; }

private:
  size_t previous_ = 0;
  bool set_ = false;
};
