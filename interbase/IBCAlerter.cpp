// The event alerter: names in blocks of 14 (and a private name), one
// listening thread per block, the client's callback, ending a listener
// without a cancel, and posting an event.
#include "interbase/IBCAlerter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "dataaccess/CRCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCTransaction.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

namespace {

// The names of the client's event block: the listener's and its private one.
constexpr int ClientBlockSize = AlerterBlockSize + 1;
static_assert(ClientBlockSize == 15, "isc_event_block takes 15 names");

// How long an ending listener waits for the answer its post brings.
constexpr uint32_t FlushAnswerBound = 10000;

// How long after the client's last answer a detach waits (see
// IBCAlerterConnectionEnding).
constexpr std::chrono::milliseconds DeliveryTailPause{20};

// Lock order: a connection's ending lock (TGDSListenerSite, held while a
// post is committed and its answer awaited), a listener's queue lock, the
// register lock, a listener's state lock. The register lock is the only one
// of the process: it is held for look-ups in the register, and in the
// callback until the found listener's state lock is taken, never across a
// client call; so one connection's listeners and endings never wait on
// another connection's server.
struct TAlerterLocks {
  TCriticalSection Register;
  // A token's listener, and its connection's site. A listener leaves under
  // its site's ending lock and its own state lock too; one whose request was
  // left with the client leaves its site behind (Thread null) until that
  // request is answered or its connection ends, so that the late answer still
  // counts as the connection's last one.
  struct TListening {
    TGDSAlerterThread* Thread;
    std::shared_ptr<TGDSListenerSite> Site;
  };
  // Guarded by Register.
  std::map<uintptr_t, TListening> Threads;
  uintptr_t LastToken = 0;
  // Makes private names unique beyond this process: other processes, other
  // hosts, may listen on the same database.
  std::string NamePrefix;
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

void IBCAlerterInit() {
  AlerterLocks = new TAlerterLocks();
  // A child's listeners register under it: free there, whoever held it.
  GuardAcrossForks(AlerterLocks->Register);
  std::random_device random;
  const uint64_t salt = (static_cast<uint64_t>(random()) << 32) ^ random();
  AlerterLocks->NamePrefix = "IBC$LISTENER$" + IntToHex(salt, 16) + "$";
}

void IBCAlerterFinal() {
  if (AlerterLocks) UnguardAcrossForks(AlerterLocks->Register);
  delete AlerterLocks;
  AlerterLocks = nullptr;
}

void IBCAlerterConnectionEnding(TGDSConnection& Connection) noexcept {
  if (!AlerterLocks) return;
  TAlerterLocks& locks = *AlerterLocks;
  TGDSListenerSite& site = *Connection.ListenerSite();
  {
    TLockGuard ending(site.Ending);
    std::vector<TGDSAlerterThread*> listening;
    {
      TLockGuard registerLock(locks.Register);
      for (auto entry = locks.Threads.begin(); entry != locks.Threads.end();) {
        const TAlerterLocks::TListening& found = entry->second;
        if (found.Site.get() != &site) {
          ++entry;
        } else if (!found.Thread) {
          // A request left with the client ends with the attachment.
          entry = locks.Threads.erase(entry);
        } else {
          TLockGuard stateLock(found.Thread->FStateLock);
          if (!found.Thread->FConnectionEnded) listening.push_back(found.Thread);
          ++entry;
        }
      }
    }
    for (TGDSAlerterThread* thread : listening) {
      thread->StopQueueing();
      thread->WakeUp();
      thread->FlushRequest();
      TLockGuard stateLock(thread->FStateLock);
      thread->FConnectionEnded = true;
    }
  }
  // The client's delivering thread leaves its own callback object only after
  // ours returns, and a detach in that moment frees the object under it (seen
  // with Firebird 5's embedded engine, about once in a few thousand detaches
  // right after an answer). Nothing outside the client tells when it has
  // left: a detach soon after an answer on this connection (this one's, or a
  // stop's just before) waits a little, which makes the meeting rare, not
  // impossible.
  const auto since = std::chrono::steady_clock::now() -
                     std::chrono::steady_clock::time_point(
                         std::chrono::steady_clock::duration(site.LastAnswer.load()));
  if (since < DeliveryTailPause) std::this_thread::sleep_for(DeliveryTailPause - since);
}

// ---- TGDSAlerterThread ----

TGDSAlerterThread::TGDSAlerterThread(TGDSAlerter& Alerter, int BlockIndex)
    : TThread(BackgroundThreadStackSize),
      FAlerter(Alerter),
      FConnection(Alerter.GDSConnection()),
      FSite(FConnection.ListenerSite()),
      FGDS(ClientOf(FConnection)),
      FBlockIndex(BlockIndex) {
  const TStringList& names = *Alerter.EventNames;
  const int first = AlerterBlockSize * BlockIndex;
  const int count = std::min(names.Count() - first, AlerterBlockSize);
  for (int i = 0; i < count; ++i) FNames.push_back(names.Strings(first + i));
  {
    TAlerterLocks& locks = Locks();
    TLockGuard lock(locks.Register);
    FToken = ++locks.LastToken;
    FPrivateName = locks.NamePrefix + IntToStr(static_cast<int64_t>(FToken));
    locks.Threads.emplace(FToken, TAlerterLocks::TListening{this, FSite});
  }
  Start();
}

TGDSAlerterThread::~TGDSAlerterThread() {
  StopQueueing();
  WakeUp();
  try {
    WaitFor();
  } catch (...) {
    // Only a failing join lands here; the base destructor deals with it.
  }
  TAlerterLocks& locks = Locks();
  TLockGuard ending(FSite->Ending);
  FlushRequest();
  FreeEventBlock();
  TLockGuard registerLock(locks.Register);
  // A callback that found this listener holds its state lock until it is
  // done with it: taken here, none is left under way, and none finds it
  // once it has left the register.
  TLockGuard stateLock(FStateLock);
  const auto entry = locks.Threads.find(FToken);
  if (entry == locks.Threads.end()) return;
  // A request still with the client keeps its connection's site in the
  // register: its answer finds no thread, and still counts as the last.
  if (FQueued && !FConnectionEnded)
    entry->second.Thread = nullptr;
  else
    locks.Threads.erase(entry);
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
  // A failure while ending (the attachment going) is no news.
  if (Terminated() || !FAlerter.OnError) return;
  FAlerter.OnError(E);
}

void TGDSAlerterThread::BuildEventBlock() {
  const char* names[ClientBlockSize] = {};
  for (size_t i = 0; i < FNames.size(); ++i) names[i] = FNames[i].c_str();
  names[FNames.size()] = FPrivateName.c_str();
  uint8_t* events = nullptr;
  uint8_t* results = nullptr;
  const ISC_LONG length = GDSCall(FGDS, [&] {
    return FGDS.isc_event_block(&events, &results, static_cast<uint16_t>(FNames.size() + 1),
                                names[0], names[1], names[2], names[3], names[4], names[5],
                                names[6], names[7], names[8], names[9], names[10], names[11],
                                names[12], names[13], names[14]);
  });
  TLockGuard queueLock(FQueueLock);
  TLockGuard stateLock(FStateLock);
  FEventBuffer = events;
  FResultBuffer = results;
  FBlockLength = static_cast<uint16_t>(length);
  FSkipFirst = true;
}

void TGDSAlerterThread::QueueEvents() {
  // Held across the queue, which may go to the server: this listener's own,
  // so only its own ending waits for it.
  TLockGuard queueLock(FQueueLock);
  // An ending listener terminates under this lock: a thread that comes here
  // afterwards queues nothing that would need an answer.
  if (!FEventBuffer || Terminated()) return;
  {
    // Set before the call: the client may call back before it returns.
    TLockGuard stateLock(FStateLock);
    FQueued = true;
    FAnswered.ResetEvent();
  }
  const ISC_STATUS status = GDSCall(FGDS, [&] {
    return FGDS.isc_que_events(FStatusVector, FConnection.HandleCell(), &FEventId,
                               static_cast<int16_t>(FBlockLength), FEventBuffer,
                               &TGDSAlerterThread::EventCallback, reinterpret_cast<void*>(FToken));
  });
  if (CallFailed(status)) {
    TLockGuard stateLock(FStateLock);
    FQueued = false;
    FAnswered.SetEvent();
  }
  CheckError(status);
}

void TGDSAlerterThread::ProcessEventCounts() {
  std::vector<std::pair<std::string, int32_t>> received;
  {
    TLockGuard queueLock(FQueueLock);
    if (!FEventBuffer) return;
    ISC_ULONG counts[ClientBlockSize] = {};
    {
      TLockGuard stateLock(FStateLock);
      GDSCall(FGDS, [&] {
        FGDS.isc_event_counts(counts, static_cast<int16_t>(FBlockLength), FEventBuffer,
                              FResultBuffer);
      });
    }
    if (FSkipFirst) {
      FSkipFirst = false;
      return;
    }
    // The private name's count (the last) is nobody's news.
    for (size_t i = 0; i < FNames.size(); ++i)
      if (counts[i] > 0) received.emplace_back(FNames[i], static_cast<int32_t>(counts[i]));
  }
  // Outside the listener's locks: a handler may stop this alerter's other
  // listeners, or another alerter, or end the connection.
  Report(received);
}

void TGDSAlerterThread::Report(const std::vector<std::pair<std::string, int32_t>>& Events) {
  for (const auto& [name, count] : Events) {
    if (FAlerter.OnEvent) FAlerter.OnEvent(name, IntToStr(count));
    if (FAlerter.EventCallback) FAlerter.EventCallback(name, count);
  }
}

void TGDSAlerterThread::StopQueueing() noexcept {
  TLockGuard queueLock(FQueueLock);
  Terminate();
}

void TGDSAlerterThread::FlushRequest() noexcept {
  {
    TLockGuard stateLock(FStateLock);
    if (!FQueued || FConnectionEnded) return;
  }
  // Unanswered and unposted (the attachment lost, a server that cannot
  // post): the request stays with the client, which answers it, or drops
  // it, when the attachment goes. A callback after this thread is gone finds
  // no thread.
  if (!PostPrivateName()) return;
  FAnswered.WaitFor(FlushAnswerBound);
}

bool TGDSAlerterThread::PostPrivateName() noexcept {
  try {
    if (!FConnection.GetConnected() || FConnection.ConnectionLost() ||
        !FConnection.IsFirebirdVersion(2))
      return false;
    // The status vector of the listener's own calls belongs to its thread.
    ISC_STATUS status[ISC_STATUS_LENGTH] = {};
    ISC_HANDLE transaction = 0;
    static const uint8_t tpb[] = {3 /* isc_tpb_version3: the defaults */};
    TGDSTEBEntry teb = {FConnection.HandleCell(), sizeof tpb, 0, tpb};
    if (CallFailed(GDSCall(FGDS, [&] {
          return FGDS.isc_start_multiple(status, &transaction, 1, &teb);
        })))
      return false;
    TScopeExit rollback([&] {
      if (transaction)
        GDSCall(FGDS, [&] { return FGDS.isc_rollback_transaction(status, &transaction); });
    });
    // The name is this module's own letters and digits: safe as a literal.
    const std::string sql = "EXECUTE BLOCK AS BEGIN POST_EVENT '" + FPrivateName + "'; END";
    if (CallFailed(GDSCall(FGDS, [&] {
          return FGDS.isc_dsql_execute_immediate(status, FConnection.HandleCell(), &transaction,
                                                 ClientTextLength(sql), sql.c_str(),
                                                 static_cast<uint16_t>(FConnection.SQLDialect),
                                                 nullptr);
        })))
      return false;
    return !CallFailed(
        GDSCall(FGDS, [&] { return FGDS.isc_commit_transaction(status, &transaction); }));
  } catch (...) {
    // The server's version could not be read: nothing was posted.
    return false;
  }
}

void TGDSAlerterThread::FreeEventBlock() noexcept {
  TLockGuard queueLock(FQueueLock);
  if (!FEventBuffer) return;
  TLockGuard stateLock(FStateLock);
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
  // the connection-lost flag) belongs to the connection's own thread.
  if (CallFailed(Status)) throw CreateIBCError(FGDS, FStatusVector, FConnection.ConvertsUnicode());
}

void TGDSAlerterThread::EventCallback(void* Argument, uint16_t Length,
                                      const uint8_t* Updated) noexcept {
  try {
    if (!Argument || !AlerterLocks) return;
    TGDSAlerterThread* listener = nullptr;
    {
      TLockGuard registerLock(AlerterLocks->Register);
      const auto found = AlerterLocks->Threads.find(reinterpret_cast<uintptr_t>(Argument));
      if (found == AlerterLocks->Threads.end()) return;
      // Stamped under the lock: a detach that comes after this answer sees it.
      found->second.Site->LastAnswer =
          std::chrono::steady_clock::now().time_since_epoch().count();
      if (!found->second.Thread) {
        // The one answer of a request its listener left with the client.
        AlerterLocks->Threads.erase(found);
        return;
      }
      // Taken before the register is let go: the listener leaves the
      // register under its state lock, so it stays while this is held.
      listener = found->second.Thread;
      listener->FStateLock.Enter();
    }
    TScopeExit leave([listener] { listener->FStateLock.Leave(); });
    TGDSAlerterThread& thread = *listener;
    // Any answer ends the request, an empty one too: the client calls back
    // once per queued request.
    thread.FQueued = false;
    thread.FAnswered.SetEvent();
    if (!Updated || !thread.FResultBuffer) return;
    std::memcpy(thread.FResultBuffer, Updated, std::min<size_t>(Length, thread.FBlockLength));
    thread.WakeUp();
  } catch (...) {
    // The client's thread must never see an exception: a lock or an event
    // that failed loses this answer (an ending listener then waits out its
    // bound), nothing more.
  }
}

// ---- TGDSAlerter ----

TGDSAlerter::~TGDSAlerter() {
  try {
    Stop();
  } catch (...) {
    // Stopping only joins and posts; nothing may leave a destructor.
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
  if (connection.ConvertsUnicode()) {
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
  // Each thread's destructor ends it.
  FThreads.clear();
}
