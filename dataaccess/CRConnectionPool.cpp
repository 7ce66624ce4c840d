// Connection pools: pool identity, taking and returning connections, the
// validation passes and thread, and the process-wide list of managers.
#include "dataaccess/CRConnectionPool.h"

#include <algorithm>

#include "dataaccess/CRProps.h"
#include "foundation/CRFunctions.h"
#include "recorddata/MemData.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// Raised by GetConnection both when the wait for capacity times out and when a non-overflow pool
// already has MaxPoolSize connections taken.
constexpr const char* SMaxConnectionsReached = "Maximum connections reached in pool";

// The process-wide list of managers; each manager class stores its manager's position in it, and
// -1 means it has none here. It stays null until the first GetConnection or CreatePoolManagerList,
// and is read and changed only under PoolManagersLock.
TCRObjectList* PoolManagers = nullptr;
// Made by CRConnectionPoolInit and freed by CRConnectionPoolFinal; while it is null, GetConnection
// fails its assertion and FindManager answers nil.
TCriticalSection* PoolManagersLock = nullptr;

// The lists left by the processes this one was forked from, kept reachable
// (a fixed table: a fork handler allocates nothing).
constexpr size_t MaxLeftLists = 64;
TCRObjectList* LeftManagers[MaxLeftLists] = {};
// Once MaxLeftLists lists are recorded, a later one is detached all the same but is no longer
// recorded in the table.
size_t LeftCount = 0;

// In a forked child, from its fork handler while nothing else runs: the
// managers' pools hold the other process's connections and their
// validation threads did not come along. The list is left as it stands,
// never freed (freeing it would disconnect those connections and wait for
// threads that do not exist here), and this process's list is made at its
// first use, so its pools start empty.
void LeaveInheritedManagers() {
  // With no list yet there is nothing to leave; the child makes its own at first use.
  if (!PoolManagers) return;
  for (int i = 0; i < PoolManagers->Count(); ++i) {
    auto* manager = static_cast<TCRConnectionPoolManager*>(PoolManagers->Items(i));
    // With the index back at -1, the child's next GetConnection creates a fresh manager instead of
    // indexing into the inherited list.
    if (manager->Class) manager->Class->SetPoolManagerIndex(-1);
  }
  if (LeftCount < MaxLeftLists) LeftManagers[LeftCount++] = PoolManagers;
  PoolManagers = nullptr;
}

// Equal when both are absent, or both present and equal by their own rule.
template <typename T>
bool SameOptions(const std::unique_ptr<T>& A, const std::unique_ptr<T>& B) {
  // For example, an absent A with a present B gives false, and two absent records give true.
  if (!A || !B) return !A && !B;
  return A->Equals(B.get());
}

// Makes the destination's record present exactly where the source's is.
template <typename T>
void MirrorOptions(const std::unique_ptr<T>& Source, std::unique_ptr<T>& Dest) {
  // An absent source removes the destination's record, so a copy keeps the presence that IsEqual
  // compares.
  if (!Source) {
    Dest.reset();
    return;
  }
  if (!Dest) Dest = std::make_unique<T>();
  Dest->Assign(Source.get());
}

// Copies the given ids from an option record onto a connection.
template <typename T>
void CopyOptionProps(const std::unique_ptr<T>& Options, TCRConnection* Connection,
                     std::initializer_list<int32_t> Props) {
  // With no record, nothing is copied and the connection keeps its own values for these ids.
  if (!Options) return;
  for (int32_t prop : Props) {
    Variant value;
    Options->GetProp(prop, value);
    Connection->SetProp(prop, value);
  }
}

// Disconnects and frees a pooled connection; nothing can be done for one
// that fails to disconnect, so it is freed all the same.
void DisposeConnection(TCRConnection* Connection) noexcept {
  // An exception from Disconnect is swallowed, so the delete below runs on every path.
  try {
    Connection->Disconnect();
  } catch (...) {
  }
  delete Connection;
}

int32_t NextIndex(int32_t Index, size_t Size) {
  // Steps one place around the ring; with Size 4, index 3 goes to 0 and index 1 goes to 2.
  return static_cast<size_t>(Index + 1) == Size ? 0 : Index + 1;
}

}  // namespace

// How long TCRLocalConnectionPool::GetConnection waits for its capacity event; the default waits
// without a bound.
uint32_t ConnectionPoolWaitTimeout = INFINITE;

// ---- TCRConnectionParameters ----

std::unique_ptr<TCRConnectionParameters> TCRConnectionParameters::CreateOfSameClass() const {
  // The base class copies itself; a derived parameters class answers its own, so the pool's copy
  // made in the constructor keeps the caller's class.
  return std::make_unique<TCRConnectionParameters>();
}

std::string TCRConnectionParameters::GetServerKey() const {
  // For example, Username "a" and Server "b" give "Username=a\rServer=b\r".
  return Format("Username=%s\rServer=%s\r", {Username, Server});
}

std::string TCRConnectionParameters::GetPoolParamsKey() const {
  // Five fields, each ended by a carriage return; Validate is written as the word True or False.
  return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? "True" : "False") + "\r";
}

bool TCRConnectionParameters::IsEqual(const TCRConnectionParameters* Other) const {
  // The pool identity: Username and Server compare case-insensitively, while Password and
  // ConnectionString compare exactly. ExtraHandler, LastPool and the SSH options are not part of
  // it.
  if (!Other) return false;
  return PoolId == Other->PoolId && MinPoolSize == Other->MinPoolSize &&
         MaxPoolSize == Other->MaxPoolSize && ConnectionLifeTime == Other->ConnectionLifeTime &&
         Validate == Other->Validate && ConnectionString == Other->ConnectionString &&
         Password == Other->Password && SameText(Username, Other->Username) &&
         SameText(Server, Other->Server) && IOHandler == Other->IOHandler &&
         SameOptions(SSLOptions, Other->SSLOptions) &&
         SameOptions(HttpOptions, Other->HttpOptions) &&
         SameOptions(ProxyOptions, Other->ProxyOptions);
}

// All three missing records are made together, so setting one SSL id also makes the HTTP and proxy
// records present, which changes SameOptions' answer.
void TCRConnectionParameters::CreateOptions() {
  if (!SSLOptions) SSLOptions = std::make_unique<TSSLOptions>();
  if (!HttpOptions) HttpOptions = std::make_unique<THttpOptions>();
  if (!ProxyOptions) ProxyOptions = std::make_unique<TProxyOptions>();
}

void TCRConnectionParameters::SetProp(int32_t Prop, const Variant& Value) {
  // Each group is a range of ids, so the test relies on the ids of a group being numbered
  // consecutively.
  const bool http = Prop >= prHttpEnabled && Prop <= prHttpTrustServerCertificate;
  const bool proxy = Prop >= prProxyHostname && Prop <= prProxyUseSystemSettings;
  const bool ssl = (Prop >= prSSLCA && Prop <= prSSLCipher) || Prop == prSSLKeyPassword;
  // Refused before anything is made: the records' presence is part of the
  // pool identity.
  if (!http && !proxy && !ssl) RaiseInvalidProp("TCRConnectionParameters.SetProp", Prop);
  // Reached only for an id of one of the three groups.
  CreateOptions();
  if (http) HttpOptions->SetProp(Prop, Value);
  else if (proxy) ProxyOptions->SetProp(Prop, Value);
  else SSLOptions->SetProp(Prop, Value);
}

void TCRConnectionParameters::AssignTo(TPersistent* Dest) const {
  // Any other destination class goes to the base AssignTo.
  auto* dest = dynamic_cast<TCRConnectionParameters*>(Dest);
  if (!dest) {
    TPersistent::AssignTo(Dest);
    return;
  }
  dest->PoolId = PoolId;
  dest->ConnectionString = ConnectionString;
  dest->MinPoolSize = MinPoolSize;
  dest->MaxPoolSize = MaxPoolSize;
  dest->Username = Username;
  dest->Password = Password;
  dest->Server = Server;
  dest->ConnectionLifeTime = ConnectionLifeTime;
  dest->Validate = Validate;
  dest->IOHandler = IOHandler;
  // ExtraHandler is copied although IsEqual ignores it.
  dest->ExtraHandler = ExtraHandler;
  MirrorOptions(SSLOptions, dest->SSLOptions);
  MirrorOptions(HttpOptions, dest->HttpOptions);
  MirrorOptions(ProxyOptions, dest->ProxyOptions);
}

// ---- TCRPoolRef ----

TCRPoolRef::TCRPoolRef(TCRConnectionPool* Pool) {
  // A null pool leaves the reference empty.
  if (Pool) Link = Pool->GetLink();
}

TCRPoolRef& TCRPoolRef::operator=(TCRConnectionPool* Pool) {
  if (Pool) Link = Pool->GetLink();
  else Link.reset();
  return *this;
}

bool TCRPoolRef::Is(const TCRConnectionPool* Pool) const noexcept {
  // Two references name the same pool when they share one link object; an empty reference or a
  // null pool gives false.
  return Link && Pool && Link == Pool->GetLink();
}

TCRConnectionPool* TCRPoolRef::Get() const {
  if (!Link) return nullptr;
  // The shared lock lets CloseLink, which takes it exclusively, finish first, so the pointer is
  // read either before or after the pool is detached.
  std::shared_lock<std::shared_mutex> lock(Link->Lock);
  return Link->Pool;
}

bool TCRPoolRef::ReturnConnection(TCRConnection* Connection) const {
  // Held here: the connection (and this reference in it) may go on the way.
  std::shared_ptr<TCRPoolLink> link = Link;
  IB_ASSERT(link, "CRConnectionPool");
  // While this shared lock is held, the pool's destructor waits in CloseLink, so the pool cannot
  // be freed during its own ReturnConnection.
  std::shared_lock<std::shared_mutex> lock(link->Lock);
  if (link->Pool) return link->Pool->ReturnConnection(Connection);
  // The lending pool is gone: the reference is cleared and the connection is disconnected and
  // freed, with false as the answer.
  Connection->Pool = nullptr;
  DisposeConnection(Connection);
  return false;
}

void TCRPoolRef::MarkForValidation() const {
  std::shared_ptr<TCRPoolLink> link = Link;
  // A connection that was never pooled marks nothing.
  if (!link) return;
  std::shared_lock<std::shared_mutex> lock(link->Lock);
  if (link->Pool) link->Pool->MarkForValidation();
}

// ---- TCRConnectionPool ----

TCRConnectionPool::TCRConnectionPool()
    : Manager(nullptr),
      ConnectionParameters(std::make_unique<TCRConnectionParameters>()),
      Link(std::make_shared<TCRPoolLink>(this)) {}

TCRConnectionPool::TCRConnectionPool(TCRConnectionPoolManager* Owner,
                                     const TCRConnectionParameters& Parameters)
    : Manager(Owner),
      ConnectionParameters(Parameters.CreateOfSameClass()),
      Link(std::make_shared<TCRPoolLink>(this)) {
  // Assign runs after CreateOfSameClass, so a derived parameters class copies its own fields too.
  ConnectionParameters->Assign(&Parameters);
}

// After this call every TCRPoolRef to the pool reads nil and disposes of what it would have
// returned.
TCRConnectionPool::~TCRConnectionPool() { CloseLink(); }

void TCRConnectionPool::CloseLink() noexcept {
  // Exclusive, so it waits for any ReturnConnection or MarkForValidation that still holds the
  // shared lock.
  std::unique_lock<std::shared_mutex> lock(Link->Lock);
  Link->Pool = nullptr;
}

// The base pool counts only taken connections, read without a lock.
int32_t TCRConnectionPool::GetTotalConnectionsCount() { return TakenCount; }
bool TCRConnectionPool::PutConnection(TCRConnection*) { RaiseAbstractError(); }
TCRConnection* TCRConnectionPool::GetConnection() { RaiseAbstractError(); }

bool TCRConnectionPool::ReturnConnection(TCRConnection* Connection) {
  // The manager may hand back a prepared connection, and that one is the connection put into the
  // pool.
  if (Manager) Connection = Manager->PrepareReturnedConnection(Connection);
  return PutConnection(Connection);
}

// ---- TCRLocalConnectionPool ----

TCRLocalConnectionPool::TCRLocalConnectionPool(TCRConnectionPoolManager* Owner,
                                               const TCRConnectionParameters& Parameters)
    : TCRConnectionPool(Owner, Parameters),
      IdleConnections(static_cast<size_t>(std::max(ConnectionParameters->MaxPoolSize, 0))),
      IdleStamps(IdleConnections.size()) {}

TCRLocalConnectionPool::~TCRLocalConnectionPool() {
  // The link is closed before the ring is drained, so returns already in flight finish first and
  // later ones dispose of their connection.
  CloseLink();
  // Every idle connection goes, whatever the counts say.
  for (; IdleCount > 0; --IdleCount) {
    TCRConnection* connection = IdleConnections[static_cast<size_t>(HeadIndex)];
    IdleConnections[static_cast<size_t>(HeadIndex)] = nullptr;
    HeadIndex = NextIndex(HeadIndex, IdleConnections.size());
    // Not counting: idle connections are outside TakenCount.
    ReleaseConnector(connection, false);
  }
}

TCRConnectionClass TCRLocalConnectionPool::GetConnectorClass() const {
  RaiseAbstract("TCRLocalConnectionPool.GetConnectorClass", true);
}

int32_t TCRLocalConnectionPool::GetIdleCount() {
  TLockGuard ring(RingLock);
  return IdleCount;
}

int32_t TCRLocalConnectionPool::GetTakenCount() {
  TLockGuard count(CountLock);
  return TakenCount;
}

int32_t TCRLocalConnectionPool::GetTotalConnectionsCount() {
  TLockGuard ring(RingLock);
  // RingLock before CountLock, the same order TakeFromIdle takes them.
  TLockGuard count(CountLock);
  return TakenCount + IdleCount;
}

void TCRLocalConnectionPool::Invalidate() {
  // Raising both versions means every connection stamped earlier is dropped, without a check, when
  // it is next taken, returned or validated.
  ++ValidationVersion;
  ++InvalidationVersion;
}

// Raising only the validation version means older connections are checked rather than dropped.
void TCRLocalConnectionPool::MarkForValidation() { ++ValidationVersion; }

void TCRLocalConnectionPool::IncTaken() {
  // Callers hold CountLock. When a non-overflow pool reaches MaxPoolSize taken, the event is reset
  // so that the next GetConnection waits; with MaxPoolSize 2, the second take resets it.
  ++TakenCount;
  if (TakenCount == ConnectionParameters->MaxPoolSize && !IsOverflow) CapacityEvent.ResetEvent();
}

void TCRLocalConnectionPool::DecTaken() {
  TLockGuard count(CountLock);
  --TakenCount;
  // Each release sets the event, waking one waiting GetConnection or letting the next one pass.
  CapacityEvent.SetEvent();
}

int32_t TCRLocalConnectionPool::NextStamp() {
  TLockGuard counter(CounterLock);
  // Wraps instead of overflowing.
  ReturnCounter = static_cast<int32_t>(static_cast<uint32_t>(ReturnCounter) + 1);
  // Each return or restamp gets a fresh number, which Validate compares with the marks it stores
  // each pass.
  return ReturnCounter;
}

bool TCRLocalConnectionPool::IsAlive(const TCRConnection* Connection) const {
  const int32_t lifeTime = ConnectionParameters->ConnectionLifeTime;
  // A lifetime of 0 means no limit.
  if (lifeTime == 0) return true;
  const uint64_t now = Manager ? Manager->Timing.Clock() : GetTickCount64();
  // The difference is cut to 32 bits, matching ConnectTickCount; with ConnectTickCount 4294967000
  // and a clock of 2^32 + 200, elapsed is 496.
  const uint32_t elapsed = static_cast<uint32_t>(now - Connection->ConnectTickCount);
  // Compared as 64-bit, so an elapsed time above 2^31 does not turn negative.
  return static_cast<int64_t>(elapsed) <= lifeTime;
}

bool TCRLocalConnectionPool::CheckConnection(TCRConnection* Connection) {
  bool valid;
  try {
    Connection->CheckIsValid();
    valid = Connection->IsValid;
  } catch (...) {
    // A check that fails to answer says invalid: the connection must leave
    // the counts the regular way, not be lost with them.
    valid = false;
  }
  // Stamped whatever the answer, so a connection just checked is not checked again until the next
  // mark for validation.
  Connection->PoolVersion = ValidationVersion;
  return valid;
}

bool TCRLocalConnectionPool::TakeFromIdle(bool Counting, TCRConnection*& Connection,
                                          int32_t& Stamp) {
  TLockGuard ring(RingLock);
  if (IdleCount <= 0) return false;
  // Counting moves the connection into TakenCount and is refused at MaxPoolSize, leaving it idle.
  // GetConnection passes false because it has already counted its slot.
  if (Counting) {
    TLockGuard count(CountLock);
    if (TakenCount >= ConnectionParameters->MaxPoolSize) return false;
    IncTaken();
  }
  const auto head = static_cast<size_t>(HeadIndex);
  Connection = IdleConnections[head];
  Stamp = IdleStamps[head];
  IdleConnections[head] = nullptr;
  HeadIndex = NextIndex(HeadIndex, IdleConnections.size());
  --IdleCount;
  return true;
}

bool TCRLocalConnectionPool::TryAddToIdle(TCRConnection* Connection, int32_t Stamp) {
  {
    TLockGuard ring(RingLock);
    // A full ring refuses, and the caller disposes of the connection instead.
    if (static_cast<size_t>(IdleCount) >= IdleConnections.size()) return false;
    const auto tail = static_cast<size_t>(TailIndex);
    IdleConnections[tail] = Connection;
    IdleStamps[tail] = Stamp;
    TailIndex = NextIndex(TailIndex, IdleConnections.size());
    ++IdleCount;
  }
  // Outside the ring lock; the connection moves from taken to idle.
  DecTaken();
  return true;
}

void TCRLocalConnectionPool::ReleaseConnector(TCRConnection* Connection, bool Counting) {
  DisposeConnection(Connection);
  // Counting is true only for a connection still counted as taken.
  if (Counting) DecTaken();
}

TCRConnection* TCRLocalConnectionPool::GetConnection() {
  // The event is reset only while a non-overflow pool is at MaxPoolSize, so this wait is for
  // another connection to come back or be released.
  if (CapacityEvent.WaitFor(ConnectionPoolWaitTimeout) == TWaitResult::wrTimeout)
    throw Exception(SMaxConnectionsReached);
  {
    TLockGuard count(CountLock);
    // The event may pass several waiters at once, so the count is tested again under its lock; an
    // overflow pool never refuses here.
    if (TakenCount >= ConnectionParameters->MaxPoolSize && !IsOverflow)
      throw Exception(SMaxConnectionsReached);
    IncTaken();
  }
  TCRConnection* connection = nullptr;
  int32_t stamp = 0;
  // Not counting, because the slot was taken above.
  if (TakeFromIdle(false, connection, stamp)) {
    // A connection older than the invalidation version is dropped; otherwise it is kept without a
    // check only when Validate is off and it is current. With Validate off, PoolVersion 3 and
    // ValidationVersion 4, CheckConnection decides.
    const bool keep = connection->PoolVersion >= InvalidationVersion &&
                      ((!ConnectionParameters->Validate &&
                        connection->PoolVersion >= ValidationVersion) ||
                       CheckConnection(connection));
    if (!keep) {
      // Not counting: the taken slot stays for the new connection that replaces it.
      ReleaseConnector(connection, false);
      connection = nullptr;
    }
  }
  if (connection) {
    connection->IsReusedFromPool = true;
  } else {
    try {
      connection = CreateConnector();
    } catch (...) {
      // The slot taken for it is given back, as when connecting fails.
      DecTaken();
      throw;
    }
    // When connecting fails, ConnectConnector frees the connection and gives the taken slot back
    // itself.
    if (connection) ConnectConnector(connection);
  }
  if (connection) {
    connection->Pool = this;
    // Stamped current, so returning it needs no check unless the pool is marked again meanwhile.
    connection->PoolVersion = ValidationVersion;
  }
  return connection;
}

TCRConnection* TCRLocalConnectionPool::CreateConnector() {
  // The class function makes the connection; the unique_ptr frees it when InitConnector raises.
  std::unique_ptr<TCRConnection> connection(GetConnectorClass()());
  InitConnector(connection.get());
  return connection.release();
}

void TCRLocalConnectionPool::ConnectConnector(TCRConnection* Connection) {
  StartWait();
  // StopWait runs on both the normal and the raising path, pairing with StartWait.
  TScopeExit stopWait([] { StopWait(); });
  try {
    // The connect string is empty: the server, login and options come from InitConnector.
    Connection->Connect(std::string());
  } catch (...) {
    // Counting: the slot GetConnection took is given back.
    ReleaseConnector(Connection, true);
    throw;
  }
}

void TCRLocalConnectionPool::InitConnector(TCRConnection* Connection) {
  Connection->SetServer(ConnectionParameters->Server);
  Connection->SetUsername(ConnectionParameters->Username);
  Connection->SetPassword(ConnectionParameters->Password);
  InitConnectorOptions(Connection);
}

void TCRLocalConnectionPool::InitConnectorOptions(TCRConnection* Connection) {
  const TCRConnectionParameters& params = *ConnectionParameters;
  Connection->IOHandler = params.IOHandler;
  // Each record's fixed list of ids is copied; an absent record is skipped, and SSH options are
  // not copied.
  CopyOptionProps(params.SSLOptions, Connection,
                  {prSSLCipher, prSSLCA, prSSLKey, prSSLKeyPassword, prSSLCert});
  CopyOptionProps(params.HttpOptions, Connection,
                  {prHttpEnabled, prHttpUrl, prHttpUsername, prHttpPassword, prHttpToken,
                   prHttpAuthenticationType, prHttpTrustServerCertificate});
  CopyOptionProps(params.ProxyOptions, Connection,
                  {prProxyHostname, prProxyPort, prProxyUsername, prProxyPassword,
                   prProxySocksVersion, prProxyResolveDNS, prProxyUseSystemSettings});
}

bool TCRLocalConnectionPool::PutConnection(TCRConnection* Connection) {
  // Only a connection lent by this pool may come back here.
  IB_ASSERT(Connection->Pool.Is(this), "CRConnectionPool");
  Connection->Pool = nullptr;
  // Kept only when its lifetime has not run out, it is valid, it is not older than the
  // invalidation version, and it is either current or passes a check.
  const bool keep = IsAlive(Connection) && Connection->IsValid &&
                    Connection->PoolVersion >= InvalidationVersion &&
                    (Connection->PoolVersion >= ValidationVersion || CheckConnection(Connection));
  // The ring refuses when full (an overflow pool holding MaxPoolSize idle
  // connections); the test and the filling are one step under its lock.
  if (keep && TryAddToIdle(Connection, NextStamp())) return true;
  // Disposed of and its taken slot given back.
  ReleaseConnector(Connection, true);
  return false;
}

void TCRLocalConnectionPool::Validate() {
  // StampHistory holds the return counter from each of the last eight passes: slot 0 is the
  // previous pass and slot 7 the oldest.
  const int32_t prevMark = StampHistory[0];
  const int32_t oldMark = StampHistory[7];
  // Shifts the history by one, dropping slot 7, so that slot 0 can take this pass's counter.
  std::copy_backward(StampHistory, StampHistory + 7, StampHistory + 8);
  {
    TLockGuard counter(CounterLock);
    StampHistory[0] = ReturnCounter;
  }
  // Trims about an eighth of the surplus computed last pass, rounded up: Surplus 10 trims 2,
  // Surplus 0 trims 0, and a negative surplus trims none.
  const int32_t trim = (Surplus + 6) / 8;
  int32_t idleAtStart;
  {
    TLockGuard ring(RingLock);
    idleAtStart = IdleCount;
  }
  // The surplus for the next pass: with 12 idle, MinPoolSize 2 and trim 2, Surplus becomes 8.
  Surplus = idleAtStart - ConnectionParameters->MinPoolSize - trim;

  // Visits the connections idle at the start, a full ring included; the kept
  // ones go back behind them.
  int32_t destroyed = 0;
  TCRConnection* connection;
  int32_t stamp;
  // Bounded by the count at the start, so kept connections pushed to the tail are not visited
  // again; counting stops the loop when TakenCount is at MaxPoolSize.
  for (int32_t i = 0; i < idleAtStart && TakeFromIdle(true, connection, stamp); ++i) {
    // A stamp not above oldMark means the connection sat idle through eight passes, and it is
    // dropped.
    bool keep = stamp > oldMark && IsAlive(connection) &&
                connection->PoolVersion >= InvalidationVersion;
    // A connection returned since the last pass and still current skips the check.
    if (keep && !(stamp > prevMark && connection->PoolVersion >= ValidationVersion))
      keep = CheckConnection(connection);
    if (keep) {
      // With a minimum size, kept connections are restamped and never age out; with 0 they keep
      // their stamp and go after eight passes.
      if (ConnectionParameters->MinPoolSize > 0) stamp = NextStamp();
      if (TryAddToIdle(connection, stamp)) continue;
    }
    ReleaseConnector(connection, true);
    ++destroyed;
  }
  // Continues trimming from the head until the trim count, including those destroyed above, is
  // reached.
  for (; destroyed < trim && TakeFromIdle(true, connection, stamp); ++destroyed)
    ReleaseConnector(connection, true);
}

void TCRLocalConnectionPool::Clear() {
  TCRConnection* connection;
  int32_t stamp;
  while (TakeFromIdle(true, connection, stamp)) ReleaseConnector(connection, true);
}

// ---- TCROverflowConnectionPool ----

TCROverflowConnectionPool::TCROverflowConnectionPool(TCRConnectionPoolManager* Owner,
                                                     const TCRConnectionParameters& Parameters)
    : TCRLocalConnectionPool(Owner, Parameters) {
  // An overflow pool never blocks or refuses at MaxPoolSize, but its ring still holds only
  // MaxPoolSize idle connections, and any beyond that are disposed of on return.
  IsOverflow = true;
}

// ---- manager classes ----

TCRConnectionPoolManager* TPoolManagerClass::Create() const {
  return new TCRConnectionPoolManager();
}

int32_t TPoolManagerClass::GetPoolManagerIndex() const {
  RaiseAbstract("TCRConnectionPoolManager.GetPoolManagerIndex", true);
}

void TPoolManagerClass::SetPoolManagerIndex(int32_t) const {
  RaiseAbstract("TCRConnectionPoolManager.SetPoolManagerIndex");
}

// ---- TCRConnectionPoolManager ----

TCRConnectionPoolManager::TCRConnectionPoolManager(const TValidateTiming& ValidateTiming)
    : Timing(ValidateTiming) {
  // The thread starts in its own constructor, so validation passes begin as soon as the manager
  // exists.
  ValidateThread = std::make_unique<TValidateThread>(this);
}

TCRConnectionPoolManager::~TCRConnectionPoolManager() {
  // The thread is stopped first, so no pass runs while the pools are freed.
  ValidateThread.reset();
  // Waits until no pool has users.
  FreePools();
}

TCRConnection* TCRConnectionPoolManager::GetConnection(TCRConnectionPoolManagerClass Class,
                                                       TCRConnectionParameters& Parameters,
                                                       void* UserData) {
  // CRConnectionPoolInit must have run.
  IB_ASSERT(PoolManagersLock, "CRConnectionPool");
  TCRConnectionPoolManager* manager;
  {
    TLockGuard managers(*PoolManagersLock);
    if (!PoolManagers) PoolManagers = new TCRObjectList();
    // -1 means this class has no manager in the current list.
    const int32_t index = Class->GetPoolManagerIndex();
    if (index == -1) {
      std::unique_ptr<TCRConnectionPoolManager> created(Class->Create());
      created->Class = Class;
      created->UserData = UserData;
      // Released only after Add succeeds, and the position is stored only once the manager is in
      // the list.
      const int32_t position = PoolManagers->Add(created.get());
      manager = created.release();
      Class->SetPoolManagerIndex(position);
    } else {
      manager = static_cast<TCRConnectionPoolManager*>(PoolManagers->Items(index));
    }
  }
  // Holding the pool's user count keeps ValidatePools and FreePools from removing it; the scope
  // exit drops the count on both paths.
  TCRConnectionPool* pool = manager->GetConnectionPool(Parameters);
  TScopeExit release([&] { manager->ReleaseConnectionPool(pool); });
  return manager->InternalGetConnection(pool, Parameters);
}

namespace {

// The class's manager, or nil.
TCRConnectionPoolManager* FindManager(TCRConnectionPoolManagerClass Class) {
  if (!PoolManagersLock) return nullptr;
  TLockGuard managers(*PoolManagersLock);
  if (!PoolManagers) return nullptr;
  const int32_t index = Class->GetPoolManagerIndex();
  // -1 gives nil without indexing the list.
  return index == -1 ? nullptr
                     : static_cast<TCRConnectionPoolManager*>(PoolManagers->Items(index));
}

}  // namespace

void TCRConnectionPoolManager::Clear(TCRConnectionPoolManagerClass Class) {
  if (TCRConnectionPoolManager* manager = FindManager(Class)) manager->FreePools();
}

void TCRConnectionPoolManager::InvalidateAll(TCRConnectionPoolManagerClass Class) {
  if (TCRConnectionPoolManager* manager = FindManager(Class)) manager->InvalidatePools();
}

TCRConnectionPool* TCRConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters&) {
  RaiseAbstractError();
}

TCRConnection* TCRConnectionPoolManager::InternalGetConnection(TCRConnectionPool* Pool,
                                                               TCRConnectionParameters&) {
  // The pool's own lock lets only one GetConnection run in a pool at a time.
  TLockGuard poolLock(Pool->Lock);
  return Pool->GetConnection();
}

TCRConnectionPool* TCRConnectionPoolManager::GetConnectionPool(
    const TCRConnectionParameters& Parameters) {
  TLockGuard guard(Lock);
  TCRConnectionPool* found = nullptr;
  for (int i = 0; i < Pools.Count() && !found; ++i) {
    auto* pool = static_cast<TCRConnectionPool*>(Pools.Items(i));
    // Matched by IsEqual, so the first equal pool is used.
    if (pool->ConnectionParameters->IsEqual(&Parameters)) found = pool;
  }
  if (found) {
    // ExtraHandler is not part of the identity, so the latest caller's handler replaces the one
    // stored.
    found->ConnectionParameters->ExtraHandler = Parameters.ExtraHandler;
  } else {
    std::unique_ptr<TCRConnectionPool> created(CreateConnectionPool(Parameters));
    Pools.Add(created.get());
    found = created.release();
  }
  // Counted under the manager's lock, which ValidatePools and FreePools also hold while they test
  // the count.
  ++found->UsersCount;
  return found;
}

void TCRConnectionPoolManager::ReleaseConnectionPool(TCRConnectionPool* Pool) {
  TLockGuard guard(Lock);
  --Pool->UsersCount;
}

void TCRConnectionPoolManager::ValidatePools(const TThread* Thread) {
  TLockGuard guard(Lock);
  // Walks backwards so that deleting item i does not shift the items still to be visited.
  for (int i = Pools.Count() - 1; i >= 0; --i) {
    // Termination is checked between pools, so stopping waits for at most one pool's pass.
    if (Thread && Thread->Terminated()) return;
    auto* pool = static_cast<TCRConnectionPool*>(Pools.Items(i));
    pool->Validate();
    // Removed only with no users and no connections, taken or idle.
    if (pool->UsersCount == 0 && pool->GetTotalConnectionsCount() == 0) Pools.Delete(i);
  }
}

void TCRConnectionPoolManager::FreePools() {
  for (;;) {
    {
      TLockGuard guard(Lock);
      // Pools still in use stay in the list; unused ones are removed.
      for (int i = Pools.Count() - 1; i >= 0; --i)
        if (static_cast<TCRConnectionPool*>(Pools.Items(i))->UsersCount == 0) Pools.Delete(i);
      if (Pools.Count() == 0) return;
    }
    // Sleeps outside the lock, giving users time to release their pools, then tries again.
    Sleep(1);
  }
}

void TCRConnectionPoolManager::InvalidatePools() {
  TLockGuard guard(Lock);
  for (int i = 0; i < Pools.Count(); ++i)
    static_cast<TCRConnectionPool*>(Pools.Items(i))->Invalidate();
}

int32_t TCRConnectionPoolManager::PoolCount() {
  TLockGuard guard(Lock);
  return Pools.Count();
}

// ---- TCROverflowConnectionPoolManager ----

TCRConnectionPool* TCROverflowConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters& Parameters) {
  return new TCROverflowConnectionPool(this, Parameters);
}

TCRConnection* TCROverflowConnectionPoolManager::InternalGetConnection(
    TCRConnectionPool* Pool, TCRConnectionParameters& Parameters) {
  TCRConnection* connection = TCRConnectionPoolManager::InternalGetConnection(Pool, Parameters);
  // Records the pool and its validation version for the caller; a pool that is not local records
  // version 0.
  Parameters.LastPool = Pool;
  auto* local = dynamic_cast<TCRLocalConnectionPool*>(Pool);
  Parameters.LastPoolVersion = local ? local->GetValidationVersion() : 0;
  return connection;
}

// ---- TValidateThread ----

TValidateThread::TValidateThread(TCRConnectionPoolManager* Owner)
    : TThread(BackgroundThreadStackSize), Manager(Owner) {
  // Starting in the constructor means the thread can run before the caller keeps its pointer.
  Start();
}

TValidateThread::~TValidateThread() {
  Terminate();
  // Wakes the wait in Execute at once instead of after the rest of a step.
  StopEvent.SetEvent();
  // Returns after Execute has ended.
  WaitFor();
}

void TValidateThread::Execute() {
  const TValidateTiming& timing = Manager->Timing;
  // A step of at least 1, so the wait loop always advances.
  const uint32_t step = std::max<uint32_t>(timing.Step, 1);
  // Starting at 0 means the first pass comes after a full Interval.
  uint64_t waited = 0;
  while (!Terminated()) {
    for (; waited < timing.Interval; waited += step) {
      // A stop ends the wait at once: freeing the manager waits for this
      // thread, and some callers only within a bound shorter than a step.
      StopEvent.WaitFor(step);
      if (Terminated()) return;
    }
    // Passes start Interval apart; a longer pass is followed at once.
    const auto start = static_cast<uint32_t>(timing.Clock());
    Manager->ValidatePools(this);
    // The pass's duration counts toward the next Interval: with Interval 30000 and a pass of 5000,
    // the next wait covers about 25000 more.
    waited = GetTickInterval(start, static_cast<uint32_t>(timing.Clock()));
  }
}

// ---- the list of managers ----

void CreatePoolManagerList() {
  // The lock must exist, so CRConnectionPoolInit must have run first.
  TLockGuard managers(*PoolManagersLock);
  if (!PoolManagers) PoolManagers = new TCRObjectList();
}

void FreePoolManagerList() {
  if (!PoolManagersLock) return;
  std::unique_ptr<TCRObjectList> list;
  {
    TLockGuard managers(*PoolManagersLock);
    // The list is taken over and detached under the lock, so a concurrent GetConnection starts a
    // new one.
    list.reset(PoolManagers);
    PoolManagers = nullptr;
    if (!list) return;
    for (int i = 0; i < list->Count(); ++i) {
      auto* manager = static_cast<TCRConnectionPoolManager*>(list->Items(i));
      // Reset so that a later GetConnection creates a new manager for the class.
      if (manager->Class) manager->Class->SetPoolManagerIndex(-1);
    }
  }
  // Freed outside the managers' lock: each waits for its thread and its pools.
  list.reset();
}

void CRConnectionPoolInit() {
  // Calling it again does nothing.
  if (PoolManagersLock) return;
  PoolManagersLock = new TCriticalSection();
  // Registers the lock for fork handling, with LeaveInheritedManagers run in the child.
  GuardAcrossForks(*PoolManagersLock, &LeaveInheritedManagers);
}

void CRConnectionPoolFinal() {
  // The managers are freed while the lock still exists, because FreePoolManagerList takes it.
  FreePoolManagerList();
  if (PoolManagersLock) UnguardAcrossForks(*PoolManagersLock);
  delete PoolManagersLock;
  PoolManagersLock = nullptr;
}
