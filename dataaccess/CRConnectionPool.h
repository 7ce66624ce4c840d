// Connection pools: the pool parameters, the abstract pool, the local pool
// with its ring of idle connections, the overflow pool, the pool managers
// with their validation threads, and the process-wide list of managers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRConnection.h"
#include "dataaccess/CRPoolRef.h"
#include "dataaccess/CRVio.h"
#include "foundation/CRTypes.h"
#include "runtime/Classes.h"
#include "runtime/Threads.h"
#include "runtime/Variant.h"

class TCRConnectionPoolManager;

// A method reference carried with the parameters; the pool never calls it.
struct TCRExtraHandler {
  void* Code = nullptr;
  void* Data = nullptr;
};

// What a requesting connection wants of a pool, and the identity of a pool.
class TCRConnectionParameters : public TPersistent {
  IB_OBJECT_CLASS(TCRConnectionParameters, TPersistent)

public:
  TCRConnectionParameters() = default;
  TCRConnectionParameters(const TCRConnectionParameters&) = delete;
  TCRConnectionParameters& operator=(const TCRConnectionParameters&) = delete;

  // A new, default object of this object's class (a subclass answers its own).
  virtual std::unique_ptr<TCRConnectionParameters> CreateOfSameClass() const;
  virtual std::string GetServerKey() const;
  virtual std::string GetPoolParamsKey() const;
  // Equal numbers, connection string and password; user and server equal
  // without regard to ASCII case; the same input/output handler; each option
  // record absent on both sides or present and equal on both.
  virtual bool IsEqual(const TCRConnectionParameters* Other) const;
  // Transport option ids 50-63, 65-68 and 73 into the option records, which
  // are made (all three) when absent; any other id raises.
  virtual void SetProp(int32_t Prop, const Variant& Value);
  // Not used to find pools.
  std::string GetPoolKey() const { return GetServerKey() + GetPoolParamsKey(); }
  // Makes whichever option record is absent.
  void CreateOptions();

  std::unique_ptr<TSSLOptions> SSLOptions;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
  int32_t PoolId = 0;
  std::string ConnectionString;
  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  std::string Username;
  std::string Server;
  std::string Password;
  int32_t ConnectionLifeTime = 0;  // milliseconds; 0: unlimited
  bool Validate = false;
  TCRIOHandler* IOHandler = nullptr;  // not owned
  TCRExtraHandler ExtraHandler;
  // The pool that served the last request through an overflow manager, and
  // its validation version then.
  TCRPoolRef LastPool;
  int32_t LastPoolVersion = 0;

protected:
  // Copies everything but LastPool and LastPoolVersion; the destination's
  // option records end up present exactly where the source's are, so that a
  // pool's copy stays equal to the request it was made from.
  void AssignTo(TPersistent* Dest) const override;
};

// A wait for room in a full pool that lasts longer fails (INFINITE: none).
extern uint32_t ConnectionPoolWaitTimeout;

// The abstract pool. The manager holds Lock around each GetConnection and
// keeps UsersCount under its own lock; returns and validation passes run
// beside both.
class TCRConnectionPool : public TObject {
  IB_OBJECT_CLASS(TCRConnectionPool, TObject)

public:
  TCRConnectionPool(TCRConnectionPoolManager* Owner, const TCRConnectionParameters& Parameters);
  TCRConnectionPool(const TCRConnectionPool&) = delete;
  TCRConnectionPool& operator=(const TCRConnectionPool&) = delete;
  ~TCRConnectionPool() override;

  virtual void Validate() {}
  virtual void Clear() {}
  virtual void Invalidate() {}
  virtual int32_t GetTotalConnectionsCount();
  // True when the connection was kept idle, false when it was destroyed.
  virtual bool PutConnection(TCRConnection* Connection);
  // A connection ready for use, or nil where the caller brings its own.
  virtual TCRConnection* GetConnection();
  virtual void MarkForValidation() {}
  // The manager's PrepareReturnedConnection, then PutConnection. Either way
  // the caller no longer owns the connection.
  virtual bool ReturnConnection(TCRConnection* Connection);

  const std::shared_ptr<TCRPoolLink>& GetLink() const noexcept { return Link; }

  TCRConnectionPoolManager* const Manager;  // nil for a stand-in pool
  const std::unique_ptr<TCRConnectionParameters> ConnectionParameters;
  TCriticalSection Lock;
  int32_t UsersCount = 0;
  bool IsOverflow = false;
  int32_t TakenCount = 0;

protected:
  // A pool without a manager and with default parameters.
  TCRConnectionPool();
  // Turns every reference to this pool into a reference to a gone pool,
  // waiting for returns under way. The most derived destructor calls it
  // first, before it frees anything a return could reach.
  void CloseLink() noexcept;

private:
  std::shared_ptr<TCRPoolLink> Link;
};

// A pool keeping its idle connections in a ring of MaxPoolSize slots.
class TCRLocalConnectionPool : public TCRConnectionPool {
  IB_OBJECT_CLASS(TCRLocalConnectionPool, TCRConnectionPool)

public:
  TCRLocalConnectionPool(TCRConnectionPoolManager* Owner,
                         const TCRConnectionParameters& Parameters);
  // Destroys the idle connections. Connections still handed out find the
  // pool gone when they come back.
  ~TCRLocalConnectionPool() override;

  void Validate() override;
  void Clear() override;
  void Invalidate() override;
  int32_t GetTotalConnectionsCount() override;
  bool PutConnection(TCRConnection* Connection) override;
  TCRConnection* GetConnection() override;
  void MarkForValidation() override;
  virtual TCRConnectionClass GetConnectorClass() const;
  virtual TCRConnection* CreateConnector();
  virtual void ConnectConnector(TCRConnection* Connection);
  virtual void InitConnector(TCRConnection* Connection);
  virtual void InitConnectorOptions(TCRConnection* Connection);

  int32_t GetIdleCount();
  int32_t GetTakenCount();
  int32_t GetValidationVersion() const noexcept { return ValidationVersion.load(); }
  int32_t GetInvalidationVersion() const noexcept { return InvalidationVersion.load(); }

protected:
  bool IsAlive(const TCRConnection* Connection) const;
  // The connection's CheckIsValid (an error counts as invalid), then its
  // PoolVersion := ValidationVersion.
  bool CheckConnection(TCRConnection* Connection);
  bool TakeFromIdle(bool Counting, TCRConnection*& Connection, int32_t& Stamp);
  // Into the ring unless it is full (then false and nothing changes).
  bool TryAddToIdle(TCRConnection* Connection, int32_t Stamp);
  // Disconnects and frees it, ignoring errors; with counting one taken
  // connection less.
  void ReleaseConnector(TCRConnection* Connection, bool Counting);
  void IncTaken();
  void DecTaken();
  int32_t NextStamp();

private:
  std::vector<TCRConnection*> IdleConnections;
  std::vector<int32_t> IdleStamps;
  int32_t IdleCount = 0;
  int32_t HeadIndex = 0;  // next to take
  int32_t TailIndex = 0;  // next to fill
  int32_t ReturnCounter = 0;
  int32_t StampHistory[8] = {};  // newest first; touched by passes only
  int32_t Surplus = 0;
  std::atomic<int32_t> ValidationVersion{0};
  std::atomic<int32_t> InvalidationVersion{0};
  TEvent CapacityEvent{true};
  TCriticalSection RingLock;     // the ring, its indexes and IdleCount
  TCriticalSection CountLock;    // TakenCount and CapacityEvent
  TCriticalSection CounterLock;  // ReturnCounter
};

// Never waits, never refuses for the limit and never opens connections: an
// empty ring yields nil and the caller brings its own connection.
class TCROverflowConnectionPool : public TCRLocalConnectionPool {
  IB_OBJECT_CLASS(TCROverflowConnectionPool, TCRLocalConnectionPool)

public:
  TCROverflowConnectionPool(TCRConnectionPoolManager* Owner,
                            const TCRConnectionParameters& Parameters);

  TCRConnection* CreateConnector() override { return nullptr; }
  void ConnectConnector(TCRConnection*) override {}
  void InitConnector(TCRConnection*) override {}
};

// The validation thread's pace and clock: a pass starts every Interval
// milliseconds; the thread waits in steps of Step, and a request to stop
// ends the wait at once. Clock is the millisecond tick the pools also use
// for connection lifetimes.
struct TValidateTiming {
  uint32_t Interval = 30000;
  uint32_t Step = 200;
  uint64_t (*Clock)() noexcept = &GetTickCount64;
};

class TValidateThread;

// The class operations of a manager class; a class reference points to the
// one instance of its class's operations.
class TPoolManagerClass {
public:
  virtual ~TPoolManagerClass() = default;
  virtual TCRConnectionPoolManager* Create() const;
  // The class's position in PoolManagers, -1 for none.
  virtual int32_t GetPoolManagerIndex() const;
  virtual void SetPoolManagerIndex(int32_t Value) const;
};
using TCRConnectionPoolManagerClass = const TPoolManagerClass*;

// The pools of one manager class and their validation thread. Only
// FreePoolManagerList frees a manager, after taking it out of PoolManagers.
class TCRConnectionPoolManager : public TObject {
  IB_OBJECT_CLASS(TCRConnectionPoolManager, TObject)

public:
  // Starts the validation thread.
  explicit TCRConnectionPoolManager(const TValidateTiming& ValidateTiming = {});
  TCRConnectionPoolManager(const TCRConnectionPoolManager&) = delete;
  TCRConnectionPoolManager& operator=(const TCRConnectionPoolManager&) = delete;
  // Stops the thread, then frees the pools once nobody is inside them.
  ~TCRConnectionPoolManager() override;

  // A connection of the class's manager (made on first use) from the pool
  // whose parameters equal the request's, or nil from an overflow pool.
  static TCRConnection* GetConnection(TCRConnectionPoolManagerClass Class,
                                      TCRConnectionParameters& Parameters, void* UserData);
  // FreePools and InvalidatePools of the class's manager, when there is one.
  static void Clear(TCRConnectionPoolManagerClass Class);
  static void InvalidateAll(TCRConnectionPoolManagerClass Class);

  virtual TCRConnectionPool* CreateConnectionPool(const TCRConnectionParameters& Parameters);
  virtual TCRConnection* InternalGetConnection(TCRConnectionPool* Pool,
                                               TCRConnectionParameters& Parameters);
  virtual TCRConnection* PrepareReturnedConnection(TCRConnection* Connection) {
    return Connection;
  }

  // Finds or makes the pool and counts the caller as its user.
  TCRConnectionPool* GetConnectionPool(const TCRConnectionParameters& Parameters);
  void ReleaseConnectionPool(TCRConnectionPool* Pool);
  // One validation pass over the pools, last to first, deleting those
  // without users and connections; leaves early when Thread is terminated.
  void ValidatePools(const TThread* Thread = nullptr);
  void FreePools();
  void InvalidatePools();
  int32_t PoolCount();

  const TValidateTiming Timing;
  TCRConnectionPoolManagerClass Class = nullptr;
  TCRObjectList Pools;
  TCriticalSection Lock;
  void* UserData = nullptr;  // not read

private:
  std::unique_ptr<TValidateThread> ValidateThread;
};

// Its pools are overflow pools; each request learns the pool that served it.
class TCROverflowConnectionPoolManager : public TCRConnectionPoolManager {
  IB_OBJECT_CLASS(TCROverflowConnectionPoolManager, TCRConnectionPoolManager)

public:
  using TCRConnectionPoolManager::TCRConnectionPoolManager;

  TCRConnectionPool* CreateConnectionPool(const TCRConnectionParameters& Parameters) override;
  TCRConnection* InternalGetConnection(TCRConnectionPool* Pool,
                                       TCRConnectionParameters& Parameters) override;
};

// Validates its manager's pools every Interval until stopped.
class TValidateThread : public TThread {
  IB_OBJECT_CLASS(TValidateThread, TThread)

public:
  // Starts at once.
  explicit TValidateThread(TCRConnectionPoolManager* Owner);
  // Stops it and waits for it: at once between passes, after the client
  // call under way during one.
  ~TValidateThread() override;

protected:
  void Execute() override;

private:
  TCRConnectionPoolManager* const Manager;
  TEvent StopEvent;
};

// Creates PoolManagers when absent.
void CreatePoolManagerList();
// Frees PoolManagers and so every manager, its thread and its pools.
void FreePoolManagerList();
// The managers' lock, made at load and freed at unload (with any managers
// left, so that no thread outlives the lock).
void CRConnectionPoolInit();
void CRConnectionPoolFinal();
