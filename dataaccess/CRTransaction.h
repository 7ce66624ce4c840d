// The database-neutral transaction over a list of connections: state checks,
// isolation level and read-only switch, and the operations a provider fills.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRProps.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"
#include "runtime/Variant.h"

class TCRConnection;

// The error handler a provider consults while it processes a server error;
// clearing Fail turns the error into a silent abort.
using TCRErrorProc = std::function<void(Exception& E, bool& Fail)>;

// The connections a transaction spans; the list does not own them.
class TCRConnections {
public:
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TCRConnection* GetItem(int Index) const;
  int IndexOf(const TCRConnection* Connection) const noexcept;
  void Add(TCRConnection* Connection) { items_.push_back(Connection); }
  void Delete(int Index);

private:
  std::vector<TCRConnection*> items_;
};

// A provider derives from it and starts, commits and rolls back on the
// server; the base keeps the state. Destruction neither commits nor rolls back.
class TCRTransaction : public TObject {
  IB_OBJECT_CLASS(TCRTransaction, TObject)

public:
  TCRTransaction();
  ~TCRTransaction() override;
  TCRTransaction(const TCRTransaction&) = delete;
  TCRTransaction& operator=(const TCRTransaction&) = delete;
  static TCRTransaction* Create() { return new TCRTransaction(); }

  // ---- virtual operations ----
  // True when the connection was added (it was not listed).
  virtual bool AddConnection(TCRConnection* Connection);
  // True when the connection was listed and is removed.
  virtual bool RemoveConnection(TCRConnection* Connection);
  // Ids 22 (isolation level) and 23 (read-only); any other id raises.
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  virtual bool GetInTransaction() { return Active; }
  virtual bool GetActive() { return GetInTransaction(); }
  // Takes over the source's active state; a taken-over active transaction
  // is not this object's to end on the server.
  virtual void AssignConnect(TCRTransaction* Source);
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual int64_t GetTransactionId() { return 0; }
  // Retaining and savepoints: "Operation is not supported by the database"
  // unless the provider offers them.
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const std::string& Name);
  virtual void ReleaseSavepoint(const std::string& Name);
  virtual void RollbackToSavepoint(const std::string& Name);
  virtual void ResetTransaction() { Active = false; }
  virtual bool IsReadOnlyReadCommitted() { return false; }

  // "Can't perform operation on inactive transaction" unless in transaction.
  void CheckActive();
  // "Can't perform operation on active transaction" when in transaction.
  void CheckInactive();
  // Held by a command while it executes in this transaction.
  void Lock() { FLock->Enter(); }
  void Unlock() { FLock->Leave(); }
  // True when the lock was free and is now held.
  bool TryLock() { return FLock->TryEnter(); }

  TCRConnections& GetConnections() { return Connections; }

  bool Active = false;
  TObject* Component = nullptr;  // opaque owner; not owned
  TCRErrorProc OnError;
  TCRIsolationLevel IsolationLevel = ilReadCommitted;
  bool ReadOnly = false;
  // False after AssignConnect took over an active server transaction.
  bool OwnsHandle = true;

protected:
  TCRConnections Connections;

private:
  std::unique_ptr<TCriticalSection> FLock;
};
