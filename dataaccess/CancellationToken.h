// A token another thread can cancel, and the exception that ends an operation
// which finds it cancelled.
#pragma once

#include <atomic>

#include "runtime/Exceptions.h"

IB_EXCEPTION_CLASS(OperationCanceledException, Exception)

class TScCancellationToken {
public:
  void Cancel() noexcept { FCanceled = true; }
  bool IsCancellationRequested() const noexcept { return FCanceled; }
  // "Operation canceled" once Cancel was called; nothing otherwise.
  void ThrowIfCancellationRequested() const {
    if (FCanceled) throw OperationCanceledException("Operation canceled");
  }

private:
  std::atomic<bool> FCanceled{false};
};
