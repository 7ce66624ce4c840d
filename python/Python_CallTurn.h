// Whose turn it is to call on a connection.
//
// One call at a time runs on a connection and its cursors, from its start to
// its end (a statement's commit or undo, a batch's savepoint to its release):
// the connection has one transaction, and autocommit's commit and undo and
// executemany's savepoint act on all of it. A call of another thread waits
// its turn, first come first served, the interpreter lock released
// meanwhile; a call from code the running call runs (an iterator, a codec,
// __index__, a profile function, a finalizer), or one that would wait on a
// call waiting, through other connections' turns, on its own thread, is
// refused: it would wait on itself. So is one made on a turn held by a thread
// the exit will not join (a daemon, one the threading module does not know)
// once the interpreter's exit has begun, by the thread that runs the exit
// (its exit handlers, its finalizers, a signal's handlers): that thread may
// be stopped inside its call, and the exit would wait for ever. So is one
// made by a signal's handler while its thread waits for a turn. A signal
// ends a wait as it ends a wait for one of the interpreter's locks: its
// handlers run, and the wait goes on, or ends with what a handler raised,
// the call unrun and out of the queue, as if it had never come.
//
// A turn's states:
// - free: no thread (zeroed memory is a free turn);
// - held: a call runs in it (the thread, its identifier and the call's
//   instance set);
// - handed over: the call that held it ended and gave it to the call that
//   waited longest, whose thread has not taken it yet (the thread set, no
//   instance). Nothing else takes it meanwhile: the waiting thread either
//   takes it or, ending its wait with a handler's error, hands it on.
// A turn is stamped with the process it was taken in. One stamped with
// another process (the one this process was forked from) is free, whatever
// it says, and its queue empty: that process's calls, the one holding it and
// those waiting, did not come along, and nothing of theirs is read here.
//
// Who owns what:
// - The turn lives in the connection's Python instance, which every call and
//   every waiting call holds a reference to, so a close within a call (which
//   frees the native connection) leaves it whole.
// - A waiting call's record (TPythonCallWaiter, Python_CallTurn.cpp) is on
//   the heap and owned by its own thread for the whole wait. The turn's
//   queue and the process's list of waiting calls only point at it, from the
//   moment it queues until the turn is handed to it (HandOn takes it off
//   both) or it leaves the queue (LeaveQueue); then its thread frees it. No
//   thread reads another thread's stack.
// - The process's list of waiting calls is never freed and is stamped with
//   its process: a forked process lets the parent's go unread (records and
//   all) and starts an empty one.
// Everything here is read and written with the interpreter lock held only.
#pragma once

#include "python/Python_Classes.h"
#include "runtime/Threads.h"

struct TPythonCallWaiter;

// What TPythonCallTurn::Enter answers.
enum class TTurnEntry {
  teTaken,    // the turn is the call's
  teRefused,  // the call would wait on itself, or on a call the exit leaves; nothing raised
  teFailed,   // the interpreter's error is set: memory, or what a signal's handler raised
};

class TPythonCallTurn {
public:
  // Takes the turn for a call on Instance (a connection, or a cursor of it):
  // at once when it is free (or another process's); after the call holding
  // it and those waiting before this one, when they are another thread's.
  // Waited is set when Python code ran on the way (a wait, the question the
  // exit asks), during which other threads may have closed what the caller
  // checked. errno is left as Enter found it, whichever way it returns.
  TTurnEntry Enter(PyObject* Instance, bool& Waited);
  // Lets go of a turn Enter took in the process Entered: to the call waiting
  // longest, or free when none waits. A call that began in the process this
  // one was forked from leaves it as it is: there it counts for nothing, and
  // a call here may hold it now.
  void Leave(TProcessIdentity Entered) noexcept;
  // The instance of the call holding the turn (borrowed); null when free or
  // handed over.
  PyObject* Running() const noexcept { return running_; }
  // Whether a call of this process holds it (one of the process this one
  // was forked from counts for nothing here).
  bool HeldHere() const noexcept { return running_ != nullptr && process_ == CurrentProcess(); }

private:
  // The fork question: a turn taken in another process is made free here,
  // its queue empty (its records are that process's, let go unread).
  void ForgetOtherProcess() noexcept;
  // Enter's way to the turn when a call holds it: the wait, or its refusal.
  TTurnEntry Wait(PyThreadState* Me, bool& Waited);
  // Queues Me and waits until the turn is handed to it: true; false with the
  // error a signal's handler raised, the call out of the queue.
  bool WaitForTurn(PyThreadState* Me);
  // Whether the call holding the turn is Me's, or waits for a turn whose
  // call waits, and so on, for one whose call is Me's.
  bool WaitsOn(PyThreadState* Me) const;
  // The exit question: 1 when the exit has begun, this thread runs it, and
  // the exit will not join a thread holding the turn or waiting before this
  // call; 0 otherwise; -1 with the error raised. Runs Python code (Ran).
  int ExitLeaves(bool& Ran) const;
  // Gives the turn, which a call has just let go of, to the call waiting
  // longest.
  void HandOn() noexcept;
  // To the call waiting longest, or free.
  void LetGo() noexcept;
  // Takes Waiter's call out of the queue as if it had never come: a turn
  // handed to it meanwhile goes on to the next call, or is free.
  void LeaveQueue(TPythonCallWaiter& Waiter) noexcept;

  PyThreadState* thread_;  // the thread of the call holding it, or handed it; null: free
  unsigned long ident_;    // that thread's identifier (the threading module's ident)
  PyObject* running_;      // that call's instance (borrowed); null while handed over
  // The calls waiting, in their order of arrival.
  TPythonCallWaiter* first_;
  TPythonCallWaiter* last_;
  TProcessIdentity process_;  // where it was taken
};
