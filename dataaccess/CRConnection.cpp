// The connection: construction, spare command and record set, property ids,
// pool return and the failover loop.
#include "dataaccess/CRConnection.h"

#include <atomic>
#include <utility>

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRRecordSet.h"
#include "dataaccess/CRSQLInfo.h"
#include "dataaccess/CRTransaction.h"
#include "foundation/DAConsts.h"
#include "runtime/ScopeExit.h"

namespace {

// A flag that is set for the length of a scope.
class TFlagScope {
public:
  // The flag is set to true on entry and cleared to false on exit, not restored to its earlier
  // value.
  explicit TFlagScope(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

private:
  bool& flag_;
};

// The spare when it is reusable (the slot is emptied: nothing is lent
// twice), else a new object; all under the lock.
template <typename T, typename Reusable, typename Make>
std::unique_ptr<T> LendSpare(TCriticalSection& Lock, std::unique_ptr<T>& Spare,
                             Reusable IsReusable, Make MakeNew) {
  // The lock is held across IsReusable and MakeNew as well, so two callers never check or fill the
  // slot at the same time.
  TLockGuard guard(Lock);
  if (Spare) {
    // Moving the spare out empties the slot, so a second caller gets a new object.
    if (IsReusable(Spare.get())) return std::move(Spare);
    // A spare that is not reusable is freed here, under the lock.
    Spare.reset();
  }
  return MakeNew();
}

// Object becomes the spare, or is freed when a spare exists; Object is empty after.
template <typename T>
void KeepAsSpare(TCriticalSection& Lock, std::unique_ptr<T>& Spare, std::unique_ptr<T>& Object) {
  TLockGuard guard(Lock);
  // At most one spare is kept; any further object returned is freed.
  if (!Spare) Spare = std::move(Object);
  else Object.reset();
}

}  // namespace

static uint64_t NextSerialNumber() noexcept {
  static std::atomic<uint64_t> last{0};
  // The atomic increment gives each connection a distinct number starting at 1, even when
  // connections are constructed concurrently.
  return ++last;
}

// The internal transaction and map rules are left to CreateParts. Its virtual calls would reach
// the raising base versions if made during construction.
TCRConnection::TCRConnection()
    : HttpOptions(std::make_unique<THttpOptions>()),
      ProxyOptions(std::make_unique<TProxyOptions>()),
      SSHOptions(std::make_unique<TSSHOptions>()),
      SSLOptions(std::make_unique<TSSLOptions>()),
      Lock(std::make_unique<TCriticalSection>()), FSerialNumber(NextSerialNumber()) {}

void TCRConnection::CreateParts() {
  InternalTransaction.reset(GetTransactionClass()());
  // The new transaction is linked to this connection.
  InternalTransaction->AddConnection(this);
  MapRules = CreateMapRules();
}

TCRConnection::~TCRConnection() {
  InternalTransaction.reset();
  SSLOptions.reset();
  SSHOptions.reset();
  HttpOptions.reset();
  ProxyOptions.reset();
  MapRules.reset();
  SpareCommand.reset();
  SpareRecordSet.reset();
  FSQLInfo.reset();
  // The lock goes last, after the spares it guards.
  Lock.reset();
}

// ---- virtual operations ----

std::unique_ptr<TCRMapRules> TCRConnection::CreateMapRules() const {
  return std::unique_ptr<TCRMapRules>(GetMapRulesClass()());
}

// These defaults apply to every record set that CreateRecordSet makes.
void TCRConnection::InitRecordSetProps(TCRRecordSet* RecordSet) {
  RecordSet->SetProp(prInlineStrings, false);
  RecordSet->SetProp(prLongStrings, true);
  RecordSet->SetProp(prFetchAll, true);
}

TCRCommandClass TCRConnection::GetCommandClass() const { RaiseAbstractError(); }
TCRRecordSetClass TCRConnection::GetRecordSetClass() const { RaiseAbstractError(); }
TCRTransactionClass TCRConnection::GetTransactionClass() const { RaiseAbstractError(); }
TCRLoaderClass TCRConnection::GetLoaderClass() const { RaiseAbstractError(); }
TCRMetaDataClass TCRConnection::GetMetaDataClass() const { RaiseAbstractError(); }

TCRMapRulesClass TCRConnection::GetMapRulesClass() const { return TCRCommand::GetMapRulesClass(); }

std::shared_ptr<const TNameReading> TCRConnection::GetNameReading() const {
  return FNameReading ? FNameReading : TNameReading::Utf8Names();
}

std::unique_ptr<TSQLInfo> TCRConnection::CreateSQLInfo() {
  // A temporary command of the provider's class is asked only for its SQL information and freed on
  // return. It calls CreateSQLInfo, not GetSQLInfo, so it never asks back into this connection.
  const std::unique_ptr<TCRCommand> command(GetCommandClass()());
  return command->CreateSQLInfo();
}

TSQLInfo* TCRConnection::GetSQLInfo() {
  // The information is made on first use and kept until the connection is destroyed.
  if (!FSQLInfo) FSQLInfo = CreateSQLInfo();
  return FSQLInfo.get();
}

TSharedObject* TCRConnection::CreateObject(uint16_t, TCRTransaction*) {
  throw Exception(SOperationNotSupported);
}

void TCRConnection::Connect(const std::string&) {
  ConnectTickCount = GetTickCount();
  IsValid = true;
}

void TCRConnection::Disconnect() { RaiseAbstractError(); }
void TCRConnection::Ping() { RaiseAbstractError(); }
void TCRConnection::AssignConnect(TCRConnection*) { RaiseAbstractError(); }
void TCRConnection::CheckIsValid() { RaiseAbstractError(); }
std::string TCRConnection::GetServerVersion() { RaiseAbstractError(); }
std::string TCRConnection::GetServerVersionFull() { RaiseAbstractError(); }
std::string TCRConnection::GetClientVersion() { RaiseAbstractError(); }

// Only settings, handlers and option sets are copied; the connected state, Pool and Component stay
// as they are.
void TCRConnection::Assign(const TCRConnection* Source) {
  Server = Source->Server;
  Username = Source->Username;
  Password = Source->Password;
  NumericAsBCD = Source->NumericAsBCD;
  NumericAsFMTBCD = Source->NumericAsFMTBCD;
  ConnectionFlag47 = Source->ConnectionFlag47;
  TimeKind = Source->TimeKind;
  OnError = Source->OnError;
  IOHandler = Source->IOHandler;
  SSLOptions->Assign(Source->SSLOptions.get());
  SSHOptions->Assign(Source->SSHOptions.get());
  HttpOptions->Assign(Source->HttpOptions.get());
  ProxyOptions->Assign(Source->ProxyOptions.get());
}

void TCRConnection::ReturnToPool() {
  IB_ASSERT(Pool, "CRAccess");
  // The handlers and owner are cleared before the pool gets the connection, so a reused connection
  // does not report to its former owner.
  OnError = nullptr;
  Component = nullptr;
  // Read before the pool decides: a connection it does not keep is gone.
  TCRIOHandler* handler = IOHandler;
  // The handler is told about the connection only when the pool keeps it.
  if (Pool.ReturnConnection(this) && handler) TCRIOHandlerUtils::RegisterClient(handler, this);
}

bool TCRConnection::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prUsername: SetUsername(Value.AsString()); return true;
    case prPassword: SetPassword(Value.AsString()); return true;
    case prServer: SetServer(Value.AsString()); return true;
    // The failover loop writes it around its disconnect; nothing stores it.
    case prFailoverDisconnect: return true;
    case prAutoCommit: AutoCommit = Value.AsBoolean(); return true;
    case prConvertEOL: ConvertEOL = Value.AsBoolean(); return true;
    case prKeepServerInfo: KeepServerInfo = Value.AsBoolean(); return true;
    // The isolation level is set through SetIsolationLevel from the value's ordinal.
    case prIsolationLevel: SetIsolationLevel(TCRIsolationLevel(OrdinalOf(Value))); return true;
    // Stored and answered by the provider.
    case prDatabase:
    case prPort: return true;
    case prNumericAsBCD: NumericAsBCD = Value.AsBoolean(); return true;
    case prNumericAsFMTBCD: NumericAsFMTBCD = Value.AsBoolean(); return true;
    case prDefaultSortType: DefaultSortType = TSortType(OrdinalOf(Value)); return true;
    case prConnectionFlag47: ConnectionFlag47 = Value.AsBoolean(); return true;
    case prTimeKind: TimeKind = TTimeKind(OrdinalOf(Value)); return true;
    default:
      // The option sets are tried in this order; the first that accepts the id ends the search,
      // and if none does it goes to RaiseInvalidProp.
      if (HttpOptions->SetProp(Prop, Value) || ProxyOptions->SetProp(Prop, Value) ||
          SSLOptions->SetProp(Prop, Value) || SSHOptions->SetProp(Prop, Value))
        return true;
      RaiseInvalidProp("TCRConnection.SetProp", Prop);
  }
}

bool TCRConnection::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prUsername: Value = GetUsername(); return true;
    case prPassword: Value = GetPassword(); return true;
    case prServer: Value = GetServer(); return true;
    case prFailoverDisconnect:
    case prMaxStringSize:
    // prFailoverDisconnect always reads as zero here, so DisconnectForFailover writes zero back
    // afterwards.
    case prLastInsertId: Value = FixedZeroVariant(); return true;
    case prAutoCommit: Value = AutoCommit; return true;
    case prIsolationLevel: Value = OrdinalVariant(IsolationLevel); return true;
    case prConnectionFlag47: Value = ConnectionFlag47; return true;
    case prTimeKind: Value = OrdinalVariant(TimeKind); return true;
    default:
      if (HttpOptions->GetProp(Prop, Value) || ProxyOptions->GetProp(Prop, Value) ||
          SSLOptions->GetProp(Prop, Value) || SSHOptions->GetProp(Prop, Value))
        return true;
      RaiseInvalidProp("TCRConnection.GetProp", Prop);
  }
}

// ---- internal commands and record sets ----

std::unique_ptr<TCRCommand> TCRConnection::CreateCommand() {
  std::unique_ptr<TCRCommand> command(GetInternalCommandClass()());
  command->SetConnection(this);
  // Component is copied once at creation; later changes on the connection do not reach this
  // command.
  command->Component = Component;
  InitCommand(command.get());
  return command;
}

std::unique_ptr<TCRRecordSet> TCRConnection::CreateRecordSet() {
  std::unique_ptr<TCRRecordSet> recordSet(GetRecordSetClass()());
  recordSet->SetConnection(this);
  InitRecordSetProps(recordSet.get());
  return recordSet;
}

std::unique_ptr<TCRCommand> TCRConnection::GetSpareCommand() {
  return LendSpare(
      *Lock, SpareCommand, [this](TCRCommand* c) { return IsCommandReusable(c); },
      [this] { return CreateCommand(); });
}

void TCRConnection::ReleaseCommand(std::unique_ptr<TCRCommand>& Command) {
  // The caller's pointer is emptied whether the command becomes the spare or is freed.
  if (Command) KeepAsSpare(*Lock, SpareCommand, Command);
}

std::unique_ptr<TCRRecordSet> TCRConnection::GetSpareRecordSet() {
  return LendSpare(
      *Lock, SpareRecordSet, [this](TCRRecordSet* r) { return IsRecordSetReusable(r); },
      [this] { return CreateRecordSet(); });
}

void TCRConnection::ReleaseRecordSet(std::unique_ptr<TCRRecordSet>& RecordSet) {
  if (!RecordSet) return;
  // A record set that fails to close is freed (by the unique_ptr) as the error passes on.
  std::unique_ptr<TCRRecordSet> closing = std::move(RecordSet);
  closing->Close();
  KeepAsSpare(*Lock, SpareRecordSet, closing);
}

void TCRConnection::ExecSQL(const std::string& SQL) {
  std::unique_ptr<TCRCommand> command = GetSpareCommand();
  // The command goes back to the spare slot even when InternalExecute throws.
  TScopeExit giveBack([&] { ReleaseCommand(command); });
  command->SetSQL(SQL);
  command->InternalExecute();
}

std::unique_ptr<TCRRecordSet> TCRConnection::OpenRecordSet(const std::string& SQL) {
  std::unique_ptr<TCRRecordSet> recordSet = GetSpareRecordSet();
  recordSet->SetSQL(SQL);
  recordSet->Open();
  // A result with no rows is closed and kept as the spare, and the caller gets nullptr instead of
  // an empty record set.
  if (recordSet->GetRecordCount() == 0) {
    ReleaseRecordSet(recordSet);
    return nullptr;
  }
  return recordSet;
}

// ---- state ----

void TCRConnection::SetConnected(bool Value) {
  if (Value) Connect(std::string());
  else Disconnect();
}

// ---- failover ----

void TCRConnection::HandleError(Exception& E, bool& Fail) {
  // Errors raised while the handler, a reconnect or OnConnectionLost run come back here and return
  // at once.
  if (InErrorProcessing) return;
  int32_t attempt = 0;
  for (;;) {
    // Reconnecting is off by default on the first pass and on after a failed attempt, so the
    // handler must clear it to stop retrying.
    bool reconnect = attempt > 0;
    bool reexecute = false;
    TConnLostCause cause = clUnknown;
    if (OnError) {
      TFlagScope processing(InErrorProcessing);
      OnError(E, Fail, reconnect, reexecute, attempt, cause);
    }

    if (reconnect) {
      Reconnected = false;
      {
        TFlagScope processing(InErrorProcessing);
        // A failed disconnect or reconnect is just a failed attempt: the
        // handler is asked again.
        try {
          // Only the first attempt disconnects; later attempts go straight to Connect.
          if (attempt == 0) DisconnectForFailover();
        } catch (...) {
        }
        try {
          Connect(std::string());
          if (OnReconnect) OnReconnect();
          Reconnected = true;
        } catch (...) {
        }
      }
      // When a reconnect succeeds and the handler asked for re-execution, the loop ends with
      // EFailOver carrying the handler's cause instead of returning.
      if (reexecute && Reconnected) throw EFailOver(cause);
      ++attempt;
    }

    // OnConnectionLost runs only when the handler declines to retry after at least one failed
    // reconnect.
    if (!reconnect && attempt > 0 && !Reconnected && OnConnectionLost) {
      TFlagScope processing(InErrorProcessing);
      TFlagScope lost(InConnectionLost);
      try {
        OnConnectionLost();
      } catch (...) {
      }
    }

    // For example, attempt 0 reconnects and Connect fails; attempt 1 retries; if the handler then
    // clears reconnect, the connection is reported lost and the loop returns.
    if (!reconnect || Reconnected) return;
  }
}

void TCRConnection::DisconnectForFailover() {
  Variant old;
  GetProp(prFailoverDisconnect, old);
  // An overriding SetProp sees the flag during the Disconnect; the old value is written back on
  // exit even if Disconnect throws.
  SetProp(prFailoverDisconnect, 1);
  TScopeExit restore([&] {
    try {
      SetProp(prFailoverDisconnect, old);
    } catch (...) {  // the failover loop swallows this block's errors anyway
    }
  });
  Disconnect();
}

// ---- TCRConnector ----

std::unique_ptr<Exception> TCRConnector::CreateException(const Exception& E) const {
  // The copy keeps only the message, not the original exception's class.
  return std::make_unique<Exception>(E.Message);
}

void TCRConnector::Connect() { RaiseAbstractError(); }
void TCRConnector::Disconnect() { RaiseAbstractError(); }
void TCRConnector::Ping() { RaiseAbstractError(); }
std::string TCRConnector::GetServerVersion() { return std::string(); }
void TCRConnector::StartTransaction() { RaiseAbstractError(); }
void TCRConnector::EndTransaction() { RaiseAbstractError(); }

void TCRConnector::SetObjects(TObject* First, TObject* Second, TObject* Third, TObject* Fourth) {
  FObjects[0] = First;
  FObjects[1] = Second;
  FObjects[2] = Third;
  FObjects[3] = Fourth;
}

TObject* TCRConnector::GetObject(int Index) const {
  // Indexes 0 to 3 follow the argument order of SetObjects.
  IB_ASSERT(Index >= 0 && Index < 4, "CRAccess");
  return FObjects[Index];
}
