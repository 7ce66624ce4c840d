// A cleanup run when a scope ends, by return or by exception: written once
// instead of in a catch block and again after the try.
#pragma once

#include <utility>

// Runs F when the scope ends unless dismissed. Only for cleanups that cannot
// raise (freeing memory, restoring a flag); a cleanup that may raise or fire
// events stays explicit, as an exception cannot leave a destructor.
template <typename F>
class TScopeExit {
public:
  explicit TScopeExit(F Cleanup) noexcept : cleanup_(std::move(Cleanup)) {}
  ~TScopeExit() {
    if (active_) cleanup_();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

  // The scope ended well and keeps what the cleanup would undo.
  void Dismiss() noexcept { active_ = false; }

private:
  F cleanup_;
  bool active_ = true;
};
