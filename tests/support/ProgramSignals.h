// Firebird's client takes SIGINT and SIGTERM when it starts: its first
// attach, create or service attach, failed or not, puts its own handler on
// both. That handler runs the program's own one, if the program had one, and
// then shuts the engine down: every call on every attachment of the process
// fails with "connection shutdown" from then on. With SIGTERM at its default
// the process is no longer ended by it. A program's signals are the
// program's, not a shutdown of the engine behind the client the module is
// given, so the stand-in gives them back: a
// ProgramSignalsKept around each call that may start Firebird's client puts
// the program's handling of the two signals back where Firebird's client
// replaced it. It takes no lock: it puts a signal back only while Firebird's
// handler is the one in place and its own snapshot is not Firebird's, so two
// threads starting the client at once never put back the handler one of
// them found after the other's start.
#pragma once

#include <dlfcn.h>
#include <signal.h>

class ProgramSignalsKept {
public:
  // clientCode: any function of Firebird's client library, which tells its
  // handlers from the program's.
  explicit ProgramSignalsKept(const void* clientCode) : client_(LibraryOf(clientCode)) {
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], nullptr, &program_[i]);
  }
  ~ProgramSignalsKept() {
    if (!client_) return;
    for (int i = 0; i < kCount; ++i) {
      struct sigaction now;
      if (sigaction(kSignals[i], nullptr, &now) == 0 && IsClients(now) && !IsClients(program_[i]))
        sigaction(kSignals[i], &program_[i], nullptr);
    }
  }
  ProgramSignalsKept(const ProgramSignalsKept&) = delete;
  ProgramSignalsKept& operator=(const ProgramSignalsKept&) = delete;

private:
  static constexpr int kCount = 2;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM};

  static const void* LibraryOf(const void* code) {
    Dl_info info;
    return code && dladdr(code, &info) ? info.dli_fbase : nullptr;
  }
  bool IsClients(const struct sigaction& action) const {
    const void* handler = action.sa_flags & SA_SIGINFO
                              ? reinterpret_cast<const void*>(action.sa_sigaction)
                              : reinterpret_cast<const void*>(action.sa_handler);
    if (handler == reinterpret_cast<const void*>(SIG_DFL) ||
        handler == reinterpret_cast<const void*>(SIG_IGN))
      return false;
    return LibraryOf(handler) == client_;
  }

  const void* client_;
  struct sigaction program_[kCount];
};
