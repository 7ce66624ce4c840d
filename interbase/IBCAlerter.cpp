// The event alerter: names in blocks of 15, one listening thread per block,
// the client's callback, and posting an event.
#include "interbase/IBCAlerter.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "dataaccess/CRCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

namespace {

// Lock order: Events before Callback. The client is never called under
// Callback but for isc_event_counts and isc_free, which do not wait for the
// client's callback thread.
struct TAlerterLocks {
  TCriticalSection Events;
  TCriticalSection Callback;
  // Listening threads by token, guarded by Callback.
  std::map<uintptr_t, TGDSAlerterThread*> Threads;
  uintptr_t LastToken = 0;
};

TAlerterLocks* AlerterLocks = nullptr;

TAlerterLocks& Locks() {
  IB_ASSERT(AlerterLocks, "IBCClasses");
  return *AlerterLocks;
}

// The client library of an attached connection.
TGDS& ClientOf(TGDSConnection& Connection) {
  IB_ASSERT(Connection.GDS(), "IBCClasses");
  return *Connection.GDS();
}

}  // namespace

void IBCAlerterInit() { AlerterLocks = new TAlerterLocks(); }

void IBCAlerterFinal() {
  delete AlerterLocks;
  AlerterLocks = nullptr;
}

// ---- TGDSAlerterThread ----

TGDSAlerterThread::TGDSAlerterThread(TGDSAlerter& Alerter, int BlockIndex)
    : TThread(BackgroundThreadStackSize),
      FAlerter(Alerter),
      FConnection(Alerter.GDSConnection()),
      FGDS(ClientOf(FConnection)),
      FBlockIndex(BlockIndex) {
  const TStringList& names = *Alerter.EventNames;
  const int first = AlerterBlockSize * BlockIndex;
  const int count = std::min(names.Count() - first, AlerterBlockSize);
  for (int i = 0; i < count; ++i) FNames.push_back(names.Strings(first + i));
  {
    TAlerterLocks& locks = Locks();
    TLockGuard lock(locks.Callback);
    FToken = ++locks.LastToken;
    locks.Threads.emplace(FToken, this);
  }
  Start();
}

TGDSAlerterThread::~TGDSAlerterThread() {
  Terminate();
  WakeUp();
  try {
    WaitFor();
  } catch (...) {
    // Only a failing join lands here; the base destructor deals with it.
  }
  CancelEvents();
  TAlerterLocks& locks = Locks();
  TLockGuard lock(locks.Callback);
  locks.Threads.erase(FToken);
}

void TGDSAlerterThread::Execute() {
  try {
    BuildEventBlock();
    QueueEvents();
    while (!Terminated()) {
      FWakeUp.WaitFor(INFINITE);
      // Only this thread resets; every setter sets after what it wants seen
      // (the counts, or the terminated flag), so no wake-up is lost.
      FWakeUp.ResetEvent();
      if (!Terminated()) ProcessEventCounts();
      if (!Terminated()) QueueEvents();
    }
  } catch (Exception& E) {
    ReportError(E);
  } catch (const std::exception& E) {
    Exception error(E.what());
    ReportError(error);
  }
}

void TGDSAlerterThread::ReportError(Exception& E) {
  // A failure while stopping (a cancel racing a queue) is no news.
  if (Terminated() || !FAlerter.OnError) return;
  FAlerter.OnError(E);
}

void TGDSAlerterThread::BuildEventBlock() {
  const char* names[AlerterBlockSize] = {};
  for (size_t i = 0; i < FNames.size(); ++i) names[i] = FNames[i].c_str();
  uint8_t* events = nullptr;
  uint8_t* results = nullptr;
  const ISC_LONG length = GDSCall(FGDS, [&] {
    return FGDS.isc_event_block(&events, &results, static_cast<uint16_t>(FNames.size()), names[0],
                                names[1], names[2], names[3], names[4], names[5], names[6],
                                names[7], names[8], names[9], names[10], names[11], names[12],
                                names[13], names[14]);
  });
  TAlerterLocks& locks = Locks();
  TLockGuard eventsLock(locks.Events);
  TLockGuard callbackLock(locks.Callback);
  FEventBuffer = events;
  FResultBuffer = results;
  FBlockLength = static_cast<uint16_t>(length);
  FSkipFirst = true;
}

void TGDSAlerterThread::QueueEvents() {
  TAlerterLocks& locks = Locks();
  TLockGuard eventsLock(locks.Events);
  // Stop terminates before it cancels: a thread that comes here after the
  // cancel queues nothing that a later cancel would have to meet.
  if (!FEventBuffer || Terminated()) return;
  {
    // Set before the call: the client may call back before it returns.
    TLockGuard callbackLock(locks.Callback);
    FQueued = true;
  }
  const ISC_STATUS status = GDSCall(FGDS, [&] {
    return FGDS.isc_que_events(FStatusVector, FConnection.HandleCell(), &FEventId,
                               static_cast<int16_t>(FBlockLength), FEventBuffer,
                               &TGDSAlerterThread::EventCallback, reinterpret_cast<void*>(FToken));
  });
  if (CallFailed(status)) {
    TLockGuard callbackLock(locks.Callback);
    FQueued = false;
  }
  CheckError(status);
}

void TGDSAlerterThread::ProcessEventCounts() {
  std::vector<std::pair<std::string, int32_t>> received;
  {
    TAlerterLocks& locks = Locks();
    TLockGuard eventsLock(locks.Events);
    if (!FEventBuffer) return;
    ISC_ULONG counts[AlerterBlockSize] = {};
    {
      TLockGuard callbackLock(locks.Callback);
      GDSCall(FGDS, [&] {
        FGDS.isc_event_counts(counts, static_cast<int16_t>(FBlockLength), FEventBuffer,
                              FResultBuffer);
      });
    }
    if (FSkipFirst) {
      FSkipFirst = false;
      return;
    }
    for (size_t i = 0; i < FNames.size(); ++i)
      if (counts[i] > 0) received.emplace_back(FNames[i], static_cast<int32_t>(counts[i]));
  }
  // Outside the process-wide locks: a handler may stop another alerter,
  // whose threads need them to finish.
  Report(received);
}

void TGDSAlerterThread::Report(const std::vector<std::pair<std::string, int32_t>>& Events) {
  for (const auto& [name, count] : Events) {
    if (FAlerter.OnEvent) FAlerter.OnEvent(name, IntToStr(count));
    if (FAlerter.EventCallback) FAlerter.EventCallback(name, count);
  }
}

void TGDSAlerterThread::CancelEvents() noexcept {
  TAlerterLocks& locks = Locks();
  TLockGuard eventsLock(locks.Events);
  if (!FEventBuffer) return;
  // A request the client has answered is gone: cancelling its id crashes the
  // client. The cancel itself runs outside the callback lock, which a
  // callback under way needs to finish.
  bool queued;
  {
    TLockGuard callbackLock(locks.Callback);
    queued = FQueued;
  }
  if (queued) try {
      GDSCall(FGDS, [&] {
        return FGDS.isc_cancel_events(FStatusVector, FConnection.HandleCell(), &FEventId);
      });
    } catch (...) {
      // A client without the entry point has nothing queued to cancel.
    }
  TLockGuard callbackLock(locks.Callback);
  FQueued = false;
  GDSCall(FGDS, [&] {
    FGDS.isc_free(reinterpret_cast<char*>(FEventBuffer));
    FGDS.isc_free(reinterpret_cast<char*>(FResultBuffer));
  });
  FEventBuffer = nullptr;
  FResultBuffer = nullptr;
  FBlockLength = 0;
}

void TGDSAlerterThread::CheckError(ISC_STATUS Status) {
  // The error only: the connection's error path (failover, its last SQL code,
  // the client's connection-lost flag) belongs to the connection's own thread.
  if (CallFailed(Status)) throw CreateIBCError(FGDS, FStatusVector, FConnection.UseUnicode);
}

void TGDSAlerterThread::EventCallback(void* Argument, uint16_t Length, const uint8_t* Updated) {
  if (!Argument || !AlerterLocks) return;
  TLockGuard lock(AlerterLocks->Callback);
  const auto found = AlerterLocks->Threads.find(reinterpret_cast<uintptr_t>(Argument));
  if (found == AlerterLocks->Threads.end()) return;
  TGDSAlerterThread& thread = *found->second;
  // Any answer ends the request, an empty one too.
  thread.FQueued = false;
  if (!Updated || !thread.FResultBuffer) return;
  std::memcpy(thread.FResultBuffer, Updated, std::min<size_t>(Length, thread.FBlockLength));
  thread.WakeUp();
}

// ---- TGDSAlerter ----

TGDSAlerter::~TGDSAlerter() {
  try {
    Stop();
  } catch (...) {
    // Stopping only cancels and joins; nothing may leave a destructor.
  }
}

TGDSConnection& TGDSAlerter::GDSConnection() const {
  auto* connection = dynamic_cast<TGDSConnection*>(Connection);
  IB_ASSERT(connection, "IBCClasses");
  return *connection;
}

void TGDSAlerter::SendEvent(const std::string& EventName, const std::string&) {
  TGDSConnection& connection = GDSConnection();
  if (!connection.IsFirebirdVersion(2)) throw Exception(SEventsNotSupported);
  std::unique_ptr<TCRCommand> command = connection.CreateCommand();
  // Without a transaction of its own the command keeps the connection's.
  if (Transaction) command->SetTransaction(Transaction);
  command->SetSQL("EXECUTE BLOCK (Name VARCHAR(1000) = :Name) AS\r\nBEGIN POST_EVENT Name; END");
  TParamDesc& param = *command->GetParams()->GetItem(0);
  param.SetParamType(pdInput);
  if (connection.UseUnicode) {
    param.SetDataType(dtWideString);
    param.SetSize(static_cast<int32_t>(Utf8ToUtf16(EventName).size()));
  } else {
    param.SetDataType(dtString);
    param.SetSize(static_cast<int32_t>(EventName.size()));
  }
  param.SetValue(EventName);
  command->InternalExecute();
}

void TGDSAlerter::Start() {
  if (Active) return;
  IB_ASSERT(EventNames->Count() > 0, "IBCClasses");
  ClientOf(GDSConnection());
  TStringList& names = *EventNames;
  for (int i = names.Count() - 1; i >= 0; --i) {
    const std::string name = Trim(names.Strings(i));
    if (name.empty()) {
      names.Delete(i);
      continue;
    }
    if (Utf8ToUtf16(name).size() >= static_cast<size_t>(MaxEventNameLength))
      throw Exception(Format(SEventNameTooLong, {MaxEventNameLength}));
    names.SetStrings(i, name);
    for (int j = 0; j < i; ++j)
      if (SameText(Trim(names.Strings(j)), name)) {
        names.Delete(i);
        break;
      }
  }
  Active = true;
  try {
    for (int block = 0; block * AlerterBlockSize < names.Count(); ++block)
      FThreads.push_back(std::make_unique<TGDSAlerterThread>(*this, block));
  } catch (...) {
    Stop();
    throw;
  }
}

void TGDSAlerter::Stop() {
  if (!Active) return;
  Active = false;
  for (auto& thread : FThreads) {
    thread->Terminate();
    thread->CancelEvents();
    thread->WakeUp();
    thread->WaitFor();
    thread.reset();
  }
  FThreads.clear();
}
