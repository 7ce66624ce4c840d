// The database-neutral connection: login settings, switches read through it,
// transport options, the default transaction, mapping rules, one spare
// internal command and record set, pool binding, property ids and the
// failover loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataaccess/CRPoolRef.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRVio.h"
#include "recorddata/MemData.h"
#include "recorddata/SharedObjects.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"
#include "runtime/Variant.h"
#include "typemap/CRDataTypeMap.h"

class TCRConnection;
class TCRTransaction;
class TCRCommand;
class TCRRecordSet;
class TCRLoader;
class TCRMetaData;
class TSQLInfo;

// Class references: each points to its class's static Create, which makes an
// object of that class with everything its construction needs.
using TCRConnectionClass = TCRConnection* (*)();
using TCRTransactionClass = TCRTransaction* (*)();
using TCRCommandClass = TCRCommand* (*)();
using TCRRecordSetClass = TCRRecordSet* (*)();
using TCRLoaderClass = TCRLoader* (*)();
using TCRMetaDataClass = TCRMetaData* (*)();

// Raised after a successful reconnect so that the caller repeats the failed
// operation; carries the cause the error handler chose and no message.
class EFailOver : public Exception {
public:
  explicit EFailOver(TConnLostCause Cause) : Exception(std::string()), ConnLostCause(Cause) {}
  const char* ClassName() const noexcept override { return "EFailOver"; }

  TConnLostCause ConnLostCause;
};

// The failover handler: may clear Fail, ask for a reconnect and for the
// operation to be repeated, and choose the cause EFailOver carries.
using TErrorProc = std::function<void(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                      int32_t ReconnectAttempt, TConnLostCause& ConnLostCause)>;
using TConnectionNotify = std::function<void()>;

// Never instantiated itself: a provider derives from it, fills the abstract
// slots (which raise "Abstract method called") and gives its class a
// Create that calls New<ItsClass>(). A provider's destructor disconnects
// first: the base destructor cannot reach an override of Disconnect.
class TCRConnection : public TObject {
  IB_OBJECT_CLASS(TCRConnection, TObject)

public:
  TCRConnection(const TCRConnection&) = delete;
  TCRConnection& operator=(const TCRConnection&) = delete;
  // Frees the internal transaction, the option records, the mapping rules,
  // the spare command and record set, and the lock, in this order.
  ~TCRConnection() override;

  // Makes a connection of class T, then the parts that come from T's class
  // functions (the internal transaction listing the connection, the mapping
  // rules), which a C++ constructor of the base could not reach.
  template <typename T>
  static T* New() {
    std::unique_ptr<T> connection(new T());
    static_cast<TCRConnection*>(connection.get())->CreateParts();
    return connection.release();
  }

  // ---- virtual operations ----
  virtual std::unique_ptr<TCRMapRules> CreateMapRules() const;
  virtual TCRCommandClass GetInternalCommandClass() const { return GetCommandClass(); }
  virtual bool IsCommandReusable(TCRCommand*) { return true; }
  virtual void InitCommand(TCRCommand*) {}
  virtual bool IsRecordSetReusable(TCRRecordSet*) { return true; }
  // InlineStrings False, LongStrings True, FetchAll True, in this order.
  virtual void InitRecordSetProps(TCRRecordSet* RecordSet);
  virtual TCRCommandClass GetCommandClass() const;
  virtual TCRRecordSetClass GetRecordSetClass() const;
  virtual TCRTransactionClass GetTransactionClass() const;
  virtual TCRLoaderClass GetLoaderClass() const;
  virtual TCRMetaDataClass GetMetaDataClass() const;
  // The core command's rules class; a provider answers its own.
  virtual TCRMapRulesClass GetMapRulesClass() const;
  // "Operation is not supported by the database" unless a provider makes values.
  virtual TSharedObject* CreateObject(uint16_t DataType, TCRTransaction* Transaction);
  // The failover loop; returns at once when no error handler is set.
  virtual void HandleError(Exception& E, bool& Fail);
  // Stamps ConnectTickCount and marks the connection valid; a provider
  // attaches first and sets the connected flag after.
  virtual void Connect(const std::string& ConnectString);
  virtual void Disconnect();
  // Attached by another process, of which this one is a fork: the
  // attachment is that process's alone, and this one neither uses it nor
  // ends it. The provider that attaches knows; false here.
  virtual bool Inherited() const noexcept { return false; }
  virtual void Ping();
  // Copies Server, Username, Password, NumericAsBCD, NumericAsFMTBCD,
  // ConnectionFlag47, TimeKind, OnError and IOHandler, and assigns the four
  // option records; nothing else.
  virtual void Assign(const TCRConnection* Source);
  virtual void AssignConnect(TCRConnection* Source);
  virtual TCRTransaction* GetInternalTransaction() const { return InternalTransaction.get(); }
  virtual void SetIsolationLevel(TCRIsolationLevel Value) { IsolationLevel = Value; }
  virtual void SetUsername(const std::string& Value) { Username = Value; }
  virtual void SetPassword(const std::string& Value) { Password = Value; }
  virtual void SetServer(const std::string& Value) { Server = Value; }
  virtual void CheckIsValid();
  // Hands the connection back to the pool that lent it, which keeps it idle
  // or destroys it; when that pool is gone the connection disconnects and
  // is freed. Either way the caller no longer owns it. A connection without
  // a pool fails the consistency check and nothing changes.
  virtual void ReturnToPool();
  virtual std::string GetServerVersion();
  virtual std::string GetServerVersionFull();
  virtual std::string GetClientVersion();
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  // A new SQL information of the command class's SQL-information and lexer
  // classes (asked of a command made for the purpose).
  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();

  // The connection's SQL information, made by CreateSQLInfo on first use.
  TSQLInfo* GetSQLInfo();

  // ---- internal commands and record sets ----
  // A new command of the internal command class, bound to this connection
  // and its Component, passed through InitCommand.
  std::unique_ptr<TCRCommand> CreateCommand();
  // A new record set of the record-set class, bound to this connection,
  // passed through InitRecordSetProps.
  std::unique_ptr<TCRRecordSet> CreateRecordSet();
  // The spare (when reusable) or a new one; the spare slot is emptied, so
  // nothing is lent twice. The lock is held while a new one is made.
  std::unique_ptr<TCRCommand> GetSpareCommand();
  // Keeps the command as the spare, or frees it when a spare exists;
  // Command is empty afterwards. An empty Command takes no lock.
  void ReleaseCommand(std::unique_ptr<TCRCommand>& Command);
  std::unique_ptr<TCRRecordSet> GetSpareRecordSet();
  // Closes the record set first; when closing raises it is freed and the
  // error passes on.
  void ReleaseRecordSet(std::unique_ptr<TCRRecordSet>& RecordSet);
  // One execution of SQL on a spare command, which goes back on every path.
  void ExecSQL(const std::string& SQL);
  // The opened spare record set, or nil (the record set back as the spare)
  // when it holds no record; when anything fails it is freed.
  std::unique_ptr<TCRRecordSet> OpenRecordSet(const std::string& SQL);

  // ---- state ----
  void SetConnected(bool Value);
  // True between a successful connect and the next disconnect.
  bool GetConnected() const { return FConnected; }
  const std::string& GetUsername() const { return Username; }
  const std::string& GetPassword() const { return Password; }
  const std::string& GetServer() const { return Server; }
  bool GetInConnectionLost() const { return InConnectionLost; }
  bool GetInErrorProcessing() const { return InErrorProcessing; }
  bool GetReconnected() const { return Reconnected; }
  TCRConnection* GetConnection() { return this; }
  // A number of its own, never given to another connection of the process
  // (identities shown to users are not addresses, which the heap reuses).
  uint64_t GetSerialNumber() const noexcept { return FSerialNumber; }
  TCRMapRules* GetMapRules() const { return MapRules.get(); }
  TCriticalSection& GetLock() const { return *Lock; }
  // How the names of this connection's set read as characters, which every
  // compare of a column's name asks: the reading installed by a layer that
  // knows the set, else the base one (as UTF-8).
  std::shared_ptr<const TNameReading> GetNameReading() const;
  void SetNameReading(std::shared_ptr<const TNameReading> Value) { FNameReading = std::move(Value); }

  // ---- fields that providers, the pool and the Python layer use ----
  TErrorProc OnError;
  TConnectionNotify OnConnectionLost;
  TConnectionNotify OnReconnect;
  uint32_t ConnectTickCount = 0;
  // Cleared by a provider that shares another connection's attachment.
  bool OwnsAttachment = true;
  bool AutoCommit = false;            // prAutoCommit
  bool ConvertEOL = false;            // prConvertEOL
  // Set by Connect; a provider's CheckIsValid recomputes it.
  bool IsValid = true;
  TCRPoolRef Pool;                    // the lending pool; not owned
  int32_t PoolVersion = 0;
  bool IsReusedFromPool = false;
  TObject* Component = nullptr;       // opaque owner; not owned
  bool KeepServerInfo = false;        // prKeepServerInfo
  TCRIsolationLevel IsolationLevel = ilReadCommitted;
  bool NumericAsBCD = false;          // prNumericAsBCD
  bool NumericAsFMTBCD = false;       // prNumericAsFMTBCD
  bool ConnectionFlag47 = true;
  TTimeKind TimeKind = tkLocal;
  TSortType DefaultSortType = stCaseSensitive;
  TCRIOHandler* IOHandler = nullptr;  // not owned
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
  std::unique_ptr<TSSHOptions> SSHOptions;
  std::unique_ptr<TSSLOptions> SSLOptions;

protected:
  TCRConnection();

  std::string Username;
  std::string Password;
  std::string Server;
  bool FConnected = false;
  bool InConnectionLost = false;
  bool InErrorProcessing = false;
  bool Reconnected = false;
  std::unique_ptr<TCRTransaction> InternalTransaction;
  std::unique_ptr<TCRMapRules> MapRules;
  std::unique_ptr<TSQLInfo> FSQLInfo;

private:
  void CreateParts();
  // Disconnects with prFailoverDisconnect set to 1, restored afterwards.
  void DisconnectForFailover();

  std::unique_ptr<TCriticalSection> Lock;
  const uint64_t FSerialNumber;
  std::unique_ptr<TCRCommand> SpareCommand;
  std::unique_ptr<TCRRecordSet> SpareRecordSet;
  std::shared_ptr<const TNameReading> FNameReading;
};

// An auxiliary object bound to one connection, with four objects it works
// with, for a provider that reaches its server through a connector of its
// own. The core makes none and derives none: a provider fills the slots,
// which otherwise raise "Abstract method called".
class TCRConnector : public TObject {
  IB_OBJECT_CLASS(TCRConnector, TObject)

public:
  explicit TCRConnector(TCRConnection* Connection) : FConnection(Connection) {}
  TCRConnector(const TCRConnector&) = delete;
  TCRConnector& operator=(const TCRConnector&) = delete;

  // A new plain exception carrying E's message.
  virtual std::unique_ptr<Exception> CreateException(const Exception& E) const;
  virtual void Connect();
  virtual void Disconnect();
  virtual void Ping();
  // Empty unless a provider answers.
  virtual std::string GetServerVersion();
  virtual void StartTransaction();
  virtual void EndTransaction();

  TCRConnection* GetConnection() const { return FConnection; }
  // Sets the four objects together; none is owned.
  void SetObjects(TObject* First, TObject* Second, TObject* Third, TObject* Fourth);
  // Index 0 to 3.
  TObject* GetObject(int Index) const;

private:
  TCRConnection* FConnection;  // not owned
  TObject* FObjects[4] = {};
};
