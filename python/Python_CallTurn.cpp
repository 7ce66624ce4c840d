// The connection's call turn: its queue of waiting calls, the signals that
// end a wait, a fork in a handler, and the exit's question.
#include "python/Python_CallTurn.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "python/Python_Error.h"
#include "runtime/ScopeExit.h"

// A call waiting for a connection's turn: on the heap, owned by its thread,
// pointed at by its turn's queue and the process's list until the turn is
// handed to it or it leaves the queue.
struct TPythonCallWaiter {
  TPythonCallWaiter(PyThreadState* Waiting, TPythonCallTurn* Awaited)
      : Thread(Waiting), Ident(PyThread_get_thread_ident()), Turn(Awaited),
        Handed(PyThread_allocate_lock()) {
    if (Handed == nullptr) throw std::bad_alloc();
    PyThread_acquire_lock(Handed, WAIT_LOCK);
  }
  ~TPythonCallWaiter() { PyThread_free_lock(Handed); }
  TPythonCallWaiter(const TPythonCallWaiter&) = delete;
  TPythonCallWaiter& operator=(const TPythonCallWaiter&) = delete;

  PyThreadState* const Thread;
  const unsigned long Ident;
  TPythonCallTurn* const Turn;
  TPythonCallWaiter* Next = nullptr;  // in its turn's queue
  // Held from the start, released when the turn is handed over: one of the
  // interpreter's own locks, whose wait a signal ends as it ends a wait of
  // the threading module's.
  const PyThread_type_lock Handed;
  bool Given = false;  // the turn is this call's
};

namespace {
// Every call of this process waiting for a turn, to follow who waits on
// whom; stamped with the process it belongs to. Never freed, so that no
// order of static destruction reaches a freed list.
struct TWaitingCalls {
  TProcessIdentity Process;
  std::vector<TPythonCallWaiter*> Calls;
};

// This process's waiting calls. In a process forked from another, the
// other's list (its records, and the list's own memory) is let go unread,
// never freed, and this one starts empty.
TWaitingCalls& WaitingCalls() {
  static auto* waiting = new TWaitingCalls();
  const TProcessIdentity process = CurrentProcess();
  if (waiting->Process != process) {
    new (&waiting->Calls) std::vector<TPythonCallWaiter*>();
    waiting->Process = process;
  }
  return *waiting;
}

// The turn that Thread's waiting call waits for; null when it waits for none.
TPythonCallTurn* TurnAwaitedBy(const TWaitingCalls& Waiting, PyThreadState* Thread) noexcept {
  for (const TPythonCallWaiter* waiter : Waiting.Calls)
    if (waiter->Thread == Thread) return waiter->Turn;
  return nullptr;
}

// Takes Waiter off the process's list of waiting calls.
void Unlist(const TPythonCallWaiter& Waiter) noexcept {
  std::vector<TPythonCallWaiter*>& calls = WaitingCalls().Calls;
  auto found = std::find(calls.begin(), calls.end(), &Waiter);
  if (found != calls.end()) calls.erase(found);
}

// Whether the interpreter's exit will join the thread Ident: 1 when it is
// one of the threading module's threads and no daemon, 0 when it is a
// daemon or one the module does not know (a thread started through
// _thread, or one the C code of an extension made), -1 with the error
// raised.
int JoinedAtExit(PyObject* Threading, unsigned long Ident) {
  TPyRef threads(PyObject_CallMethod(Threading, "enumerate", nullptr));
  if (!threads) return -1;
  TPyRef iterator(PyObject_GetIter(threads.Get()));
  if (!iterator) return -1;
  while (TPyRef thread{PyIter_Next(iterator.Get())}) {
    TPyRef ident(PyObject_GetAttrString(thread.Get(), "ident"));
    if (!ident) return -1;
    if (!PyLong_Check(ident.Get())) continue;
    const unsigned long theirs = PyLong_AsUnsignedLong(ident.Get());
    if (theirs == static_cast<unsigned long>(-1) && PyErr_Occurred() != nullptr) return -1;
    if (theirs != Ident) continue;
    TPyRef daemon(PyObject_GetAttrString(thread.Get(), "daemon"));
    if (!daemon) return -1;
    const int isDaemon = PyObject_IsTrue(daemon.Get());
    return isDaemon < 0 ? -1 : isDaemon == 0 ? 1 : 0;
  }
  return PyErr_Occurred() != nullptr ? -1 : 0;
}
}  // namespace

TTurnEntry TPythonCallTurn::Enter(PyObject* Instance, bool& Waited) {
  // The client call the turn is taken for finds errno as the program left
  // it: an interrupted wait leaves EINTR (the wait after it, and taking the
  // interpreter lock back, keep it), and the handlers, the exit's question
  // and a fork leave what their Python code left. An engine running in the
  // process may read errno before it ever sets it.
  const int found = errno;
  TScopeExit keepErrno([found]() noexcept { errno = found; });
  PyThreadState* const me = PyThreadState_Get();
  ForgetOtherProcess();
  if (thread_ != nullptr) {
    const TTurnEntry entry = Wait(me, Waited);
    if (entry != TTurnEntry::teTaken) return entry;
  }
  // Stamped with the process the call goes on in: a signal's handler run
  // during the wait may have forked.
  thread_ = me;
  ident_ = PyThread_get_thread_ident();
  running_ = Instance;
  process_ = CurrentProcess();
  return TTurnEntry::teTaken;
}

void TPythonCallTurn::Leave(TProcessIdentity Entered) noexcept {
  if (Entered != CurrentProcess()) return;
  LetGo();
}

void TPythonCallTurn::ForgetOtherProcess() noexcept {
  if (process_ == CurrentProcess()) return;
  thread_ = nullptr;
  running_ = nullptr;
  first_ = nullptr;
  last_ = nullptr;
}

TTurnEntry TPythonCallTurn::Wait(PyThreadState* Me, bool& Waited) {
  try {
    // Once the interpreter is finishing, every other thread ends when it
    // next wants the interpreter lock, and once its exit has begun the
    // thread running it (exit handlers, finalizers) is the last to run
    // Python code but for the threads the exit joins: the turn a thread it
    // does not join holds, or was handed, may never be given back, and the
    // call would wait for ever.
    while (Py_IsInitialized() && !WaitsOn(Me)) {
      const PyThreadState* const holder = thread_;
      const TPythonCallWaiter* const last = last_;
      const int leaves = ExitLeaves(Waited);
      if (leaves < 0) return TTurnEntry::teFailed;
      // Other threads may have run, and a signal's handler may have forked:
      // the turn is looked at afresh, and asked about again when its
      // threads changed.
      ForgetOtherProcess();
      if (thread_ == nullptr) return TTurnEntry::teTaken;
      if (thread_ != holder || last_ != last) continue;
      if (leaves != 0 || WaitsOn(Me)) break;
      Waited = true;
      return WaitForTurn(Me) ? TTurnEntry::teTaken : TTurnEntry::teFailed;
    }
  } catch (std::bad_alloc&) {  // no record could be made: nothing queued
    PyErr_NoMemory();
    return TTurnEntry::teFailed;
  }
  return TTurnEntry::teRefused;
}

bool TPythonCallTurn::WaitForTurn(PyThreadState* Me) {
  TWaitingCalls& waiting = WaitingCalls();
  auto waiter = std::make_unique<TPythonCallWaiter>(Me, this);
  waiting.Calls.push_back(waiter.get());
  (last_ != nullptr ? last_->Next : first_) = waiter.get();
  last_ = waiter.get();
  // Where the wait began: a handler may fork.
  const TProcessIdentity process = waiting.Process;
  int handled = 0;
  try {
    // First the handlers of a signal come since the interpreter last ran
    // them: it might have come before this wait could be broken by it.
    while ((handled = PyErr_CheckSignals()) == 0 && !waiter->Given &&
           CurrentProcess() == process) {
      PyThreadState* const saved = PyEval_SaveThread();
      PyThread_acquire_lock_timed(waiter->Handed, -1, 1);
      PyEval_RestoreThread(saved);
    }
  } catch (abi::__forced_unwind&) {
    // The interpreter has finished while this thread waited: it ends here
    // (never given back, the turn is this thread's for good).
    ParkEndedThread();
  }
  if (CurrentProcess() != process) {
    // A handler forked, and this is the child: the parent's calls, the one
    // holding the turn and those waiting, did not come along, and the turn
    // is free here as at the child's first call, its queue empty.
    ForgetOtherProcess();
    return handled == 0;
  }
  if (handled == 0) return true;
  LeaveQueue(*waiter);
  return false;
}

bool TPythonCallTurn::WaitsOn(PyThreadState* Me) const {
  const TWaitingCalls& waiting = WaitingCalls();
  // A call that Me makes while it waits itself (from a signal's handler)
  // counts too: the turn Me waits for may be handed to it meanwhile, and
  // whoever waits on that turn would then wait on a wait that has no end.
  if (TurnAwaitedBy(waiting, Me) != nullptr) return true;
  // Waits never form a ring (this test refuses the call that would close
  // one); bounded all the same: one step a waiting call.
  size_t steps = waiting.Calls.size() + 1;
  for (const TPythonCallTurn* turn = this; turn != nullptr && steps-- > 0;
       turn = TurnAwaitedBy(waiting, turn->thread_))
    if (turn->thread_ == Me) return true;
  return false;
}

// The threading module's shutdown marks the main thread stopped first, then
// joins the other threads (while a signal's handlers may run on the main
// thread) and runs the exit handlers (in which the interpreter still counts
// as initialised). Without the threading module loaded no thread of that
// module holds a turn, and nothing marks the exit's start.
int TPythonCallTurn::ExitLeaves(bool& Ran) const {
  TPyRef name(PyUnicode_FromString("threading"));
  if (!name) return -1;
  TPyRef threading(PyImport_GetModule(name.Get()));
  if (!threading) return PyErr_Occurred() != nullptr ? -1 : 0;
  Ran = true;
  TPyRef main(PyObject_CallMethod(threading.Get(), "main_thread", nullptr));
  if (!main) return -1;
  TPyRef ident(PyObject_GetAttrString(main.Get(), "ident"));
  if (!ident) return -1;
  const unsigned long mine = PyThread_get_thread_ident();
  const unsigned long theirs = PyLong_Check(ident.Get()) ? PyLong_AsUnsignedLong(ident.Get()) : 0;
  if (theirs == static_cast<unsigned long>(-1) && PyErr_Occurred() != nullptr) return -1;
  if (theirs != mine) return 0;
  TPyRef alive(PyObject_CallMethod(main.Get(), "is_alive", nullptr));
  if (!alive) return -1;
  const int living = PyObject_IsTrue(alive.Get());
  if (living != 0) return living < 0 ? -1 : 0;
  // The threads, taken before they are looked up: that runs Python code,
  // which may end a call and start another.
  std::vector<unsigned long> threads{ident_};
  for (const TPythonCallWaiter* waiter = first_; waiter != nullptr; waiter = waiter->Next)
    threads.push_back(waiter->Ident);
  for (const unsigned long thread : threads) {
    const int joined = JoinedAtExit(threading.Get(), thread);
    if (joined <= 0) return joined < 0 ? -1 : 1;
  }
  return 0;
}

void TPythonCallTurn::HandOn() noexcept {
  TPythonCallWaiter* next = first_;
  first_ = next->Next;
  if (first_ == nullptr) last_ = nullptr;
  running_ = nullptr;
  thread_ = next->Thread;
  ident_ = next->Ident;
  next->Given = true;
  Unlist(*next);
  // The record outlives this: its thread returns only once it has the
  // interpreter lock, which this thread holds.
  PyThread_release_lock(next->Handed);
}

void TPythonCallTurn::LetGo() noexcept {
  if (first_ != nullptr) {
    HandOn();
    return;
  }
  thread_ = nullptr;
  running_ = nullptr;
}

void TPythonCallTurn::LeaveQueue(TPythonCallWaiter& Waiter) noexcept {
  if (Waiter.Given) {
    LetGo();
    return;
  }
  TPythonCallWaiter* before = nullptr;
  for (TPythonCallWaiter* waiter = first_; waiter != &Waiter; waiter = waiter->Next)
    before = waiter;
  (before != nullptr ? before->Next : first_) = Waiter.Next;
  if (last_ == &Waiter) last_ = before;
  Unlist(Waiter);
}
