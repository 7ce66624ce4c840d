// The program's errno. Firebird 3's engine, in the process for a local
// database, reads errno before it has set it: it retries an fstat for as long
// as errno says EINTR, whatever the fstat answered, so a call that came with
// the EINTR a wait broken by a signal left (a close's detach) never returned.
// That is the engine's fault, and any program meets it, so the stand-in
// clears errno before each call into Firebird's client (Firebird(),
// FirebirdApi.h). So that this hides nothing of a caller's own part, a
// ProgramErrnoKept at the start of each entry point counts the calls that
// came with errno at EINTR (ibtest_interrupted_calls), as the overlapping
// calls are counted, and gives the caller back the errno it came with: what
// Firebird's own waits leave never reaches the caller's next call, and the
// count is the caller's alone.
#pragma once

#include <atomic>
#include <cerrno>

class ProgramErrnoKept {
public:
  ProgramErrnoKept() noexcept : found_(errno) {
    if (found_ == EINTR) Interrupted().fetch_add(1, std::memory_order_relaxed);
  }
  ~ProgramErrnoKept() { errno = found_; }
  ProgramErrnoKept(const ProgramErrnoKept&) = delete;
  ProgramErrnoKept& operator=(const ProgramErrnoKept&) = delete;

  // The calls that came with errno at EINTR since the library was loaded.
  static long InterruptedCalls() noexcept { return Interrupted().load(std::memory_order_relaxed); }

private:
  static std::atomic<long>& Interrupted() noexcept {
    static std::atomic<long> count{0};
    return count;
  }

  const int found_;
};
