// The InterBase and Firebird event alerter (TGDSAlerter): posts database
// events and listens for them on threads of its own, one per block of names.
#pragma once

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

// How many names one listening thread (one client event block) serves, and
// the length from which a name is refused.
inline constexpr int AlerterBlockSize = 15;
inline constexpr int MaxEventNameLength = 64;

// Listens for one block of names. The client calls back on a thread of its
// own; the callback only copies the updated counts and wakes this thread,
// which reports them to the alerter and queues the block again.
class TGDSAlerterThread : public TThread {
  IB_OBJECT_CLASS(TGDSAlerterThread, TThread)

public:
  // Takes names 15 x BlockIndex to 15 x BlockIndex + 14 of the alerter's
  // list as they stand now, and starts.
  TGDSAlerterThread(TGDSAlerter& Alerter, int BlockIndex);
  // Stops and joins the thread, cancels what is queued and frees the blocks;
  // a late callback finds the thread gone and does nothing.
  ~TGDSAlerterThread() override;

  // Cancels the queued block and frees the client's buffers; the client's
  // answer is not checked (the attachment may be gone already).
  void CancelEvents() noexcept;
  void WakeUp() { FWakeUp.SetEvent(); }
  int BlockIndex() const { return FBlockIndex; }
  const std::vector<std::string>& Names() const { return FNames; }

protected:
  // Builds and queues the block, then waits, counts and queues again until
  // terminated. An error ends the thread and goes to the alerter's OnError.
  void Execute() override;

private:
  static void EventCallback(void* Argument, uint16_t Length, const uint8_t* Updated);

  void BuildEventBlock();
  void QueueEvents();
  // Reads the counts of the last notification; the first one after the block
  // was built carries the counts at queueing time and reports nothing.
  void ProcessEventCounts();
  void Report(const std::vector<std::pair<std::string, int32_t>>& Events);
  void ReportError(Exception& E);
  // A failed status (1 or more) raises its EIBCError.
  void CheckError(ISC_STATUS Status);

  TGDSAlerter& FAlerter;
  TGDSConnection& FConnection;
  TGDS& FGDS;
  const int FBlockIndex;
  std::vector<std::string> FNames;
  // The key the client hands back to the callback: never reused, so a call
  // that comes after this thread has gone finds nothing.
  uintptr_t FToken = 0;
  ISC_STATUS FStatusVector[ISC_STATUS_LENGTH] = {};
  ISC_LONG FEventId = 0;
  // Written under both process-wide alerter locks, so either lock suffices
  // to read them.
  uint8_t* FEventBuffer = nullptr;
  uint8_t* FResultBuffer = nullptr;
  uint16_t FBlockLength = 0;
  // A request is with the client and has not been answered.
  bool FQueued = false;
  bool FSkipFirst = true;
  TEvent FWakeUp;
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
  // listening thread per 15 names. Does nothing when active.
  void Start() override;
  // Terminates, cancels, wakes and joins each thread. Does nothing when
  // inactive.
  void Stop() override;

  TGDSConnection& GDSConnection() const;
  int ThreadCount() const { return static_cast<int>(FThreads.size()); }
  const TGDSAlerterThread& Thread(int Index) const { return *FThreads.at(Index); }

  // Told after OnEvent, with the count as a number.
  TGDSAlerterEventCallback EventCallback;

private:
  std::vector<std::unique_ptr<TGDSAlerterThread>> FThreads;
};

// The alerter's two process-wide locks (queueing, counting and cancelling;
// the callback's copy and the freeing of the buffers) and the register of
// listening threads. Exist between IBCAlerterInit and IBCAlerterFinal.
void IBCAlerterInit();
void IBCAlerterFinal();
