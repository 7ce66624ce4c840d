// The InterBase and Firebird event alerter (TGDSAlerter): posts database
// events and listens for them on threads of its own, one per block of names.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAlerter.h"
#include "interbase/IBCCall.h"
#include "runtime/Threads.h"

class TGDSAlerter;
class TGDSConnection;

// Told each received event with its count, on the listening thread.
using TGDSAlerterEventCallback = std::function<void(const std::string& EventName,
                                                    int32_t EventCount)>;

// How many of the alerter's names one listening thread (one client event
// block) serves, and the length from which a name is refused. The client's
// block holds 15 names: the last place is the listener's own private name.
inline constexpr int AlerterBlockSize = 14;
inline constexpr int MaxEventNameLength = 64;

// What the listeners of one connection share, held by the connection and by
// each of its listeners (which may outlive it). Ending them (a private post
// and the wait for its answer) is serialized per connection, never across
// the process, so a connection's disconnect waits only for its own listeners.
struct TGDSListenerSite {
  // Held while a listener of the connection ends; a listener leaves the
  // register under it, so a holder may use the listeners it found there.
  TCriticalSection Ending;
  // When the client last answered a request of the connection (steady clock
  // ticks).
  std::atomic<std::chrono::steady_clock::rep> LastAnswer{0};
};

// Listens for one block of names. The client calls back on a thread of its
// own; the callback only copies the updated counts and wakes this thread,
// which reports them to the alerter and queues the block again.
//
// A queued request is never cancelled: the client may be delivering its
// answer at that moment, and a cancel then frees the client's delivery object
// under the delivering thread. To end, a listener stops queueing, posts its
// private name in a transaction of its own so that the outstanding request
// is answered, waits a bounded time for that answer, and only then frees its
// buffers; a request still unanswered is left to the client, which answers
// it when the attachment goes.
class TGDSAlerterThread : public TThread {
  IB_OBJECT_CLASS(TGDSAlerterThread, TThread)

public:
  // Takes names 14 x BlockIndex to 14 x BlockIndex + 13 of the alerter's
  // list as they stand now, and starts.
  TGDSAlerterThread(TGDSAlerter& Alerter, int BlockIndex);
  // Stops queueing, joins the thread, has the outstanding request answered
  // and frees the blocks; a late callback finds the thread gone and only
  // counts as its connection's last answer.
  ~TGDSAlerterThread() override;

  void WakeUp() { FWakeUp.SetEvent(); }
  int BlockIndex() const { return FBlockIndex; }
  const std::vector<std::string>& Names() const { return FNames; }
  // The event name only this listener waits for; posting it answers the
  // outstanding request.
  const std::string& PrivateName() const { return FPrivateName; }

protected:
  // Builds and queues the block, then waits, counts and queues again until
  // terminated. An error ends the thread and goes to the alerter's OnError.
  void Execute() override;

private:
  friend void IBCAlerterConnectionEnding(TGDSConnection& Connection) noexcept;

  // Called by the client on its own thread: nothing may unwind into it.
  static void EventCallback(void* Argument, uint16_t Length, const uint8_t* Updated) noexcept;

  void BuildEventBlock();
  void QueueEvents();
  // Reads the counts of the last notification; the first one after the block
  // was built carries the counts at queueing time and reports nothing.
  void ProcessEventCounts();
  void Report(const std::vector<std::pair<std::string, int32_t>>& Events);
  void ReportError(Exception& E);
  // A failed status (1 or more) raises its EIBCError.
  void CheckError(ISC_STATUS Status);
  // Terminates under the queue lock: a queue under way completes first, and
  // none follows.
  void StopQueueing() noexcept;
  // Has the outstanding request answered (see the class comment). Called
  // under the connection's ending lock.
  void FlushRequest() noexcept;
  // Posts the private name on the listener's attachment in a transaction of
  // its own, committed; false when it could not.
  bool PostPrivateName() noexcept;
  void FreeEventBlock() noexcept;

  TGDSAlerter& FAlerter;
  // Not used once FConnectionEnded is set: the connection may be gone.
  TGDSConnection& FConnection;
  const std::shared_ptr<TGDSListenerSite> FSite;
  TGDS& FGDS;
  const int FBlockIndex;
  std::vector<std::string> FNames;
  std::string FPrivateName;
  // The key the client hands back to the callback: never reused, so a call
  // that comes after this thread has gone finds nothing.
  uintptr_t FToken = 0;
  ISC_STATUS FStatusVector[ISC_STATUS_LENGTH] = {};
  ISC_LONG FEventId = 0;
  // This listener's own locks; no lock of the process is held across a
  // client call that may go to the server. The queue lock serializes
  // queueing (held across isc_que_events, a round trip on a remote
  // attachment), counting and freeing the blocks with the end of queueing.
  // The state lock guards what the client's callback touches; it is held
  // across no client call but isc_event_counts and isc_free, which neither
  // reach the server nor wait for the client's delivering thread.
  TCriticalSection FQueueLock;
  TCriticalSection FStateLock;
  // Written under both of the listener's locks, so either suffices to read
  // them.
  uint8_t* FEventBuffer = nullptr;
  uint8_t* FResultBuffer = nullptr;
  uint16_t FBlockLength = 0;
  // Under the state lock: a request is with the client and has not been
  // answered; the connection has disconnected, so the listener posts nothing.
  bool FQueued = false;
  bool FConnectionEnded = false;
  // Under the queue lock.
  bool FSkipFirst = true;
  TEvent FWakeUp;
  // Set by the answer to the request queued last.
  TEvent FAnswered;
};

class TGDSAlerter : public TCRAlerter {
  IB_OBJECT_CLASS(TGDSAlerter, TCRAlerter)

public:
  TGDSAlerter() = default;
  // Stops first.
  ~TGDSAlerter() override;

  // Posts EventName through a statement of the connection in the alerter's
  // transaction (Firebird 2 and later); the name travels as a parameter.
  // Message is not sent.
  void SendEvent(const std::string& EventName, const std::string& Message) override;
  // Tidies the names (trimmed; empty ones and repeats, compared without
  // regard to case, dropped; 64 characters or more refused) and starts one
  // listening thread per 14 names. Does nothing when active.
  void Start() override;
  // Ends each thread (see TGDSAlerterThread): safe while events are being
  // posted. Does nothing when inactive.
  void Stop() override;

  TGDSConnection& GDSConnection() const;
  int ThreadCount() const { return static_cast<int>(FThreads.size()); }
  const TGDSAlerterThread& Thread(int Index) const { return *FThreads.at(Index); }

  // Told after OnEvent, with the count as a number.
  TGDSAlerterEventCallback EventCallback;

private:
  std::vector<std::unique_ptr<TGDSAlerterThread>> FThreads;
};

// The alerter's process-wide register of listening threads, and its lock,
// held for look-ups only. Exist between IBCAlerterInit and IBCAlerterFinal.
void IBCAlerterInit();
void IBCAlerterFinal();

// Told by a connection before it detaches or drops its database: its
// listeners stop queueing and have their outstanding requests answered while
// the attachment still exists, and from then on never use the connection.
// They stay with their alerters, deaf, until stopped. Takes only the
// connection's own ending lock across posts and waits: a connection without
// listeners goes through at once, whatever another connection's listeners do.
void IBCAlerterConnectionEnding(TGDSConnection& Connection) noexcept;
