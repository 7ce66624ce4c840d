// The InterBase and Firebird transaction (TGDSTransaction): its parameter
// block, one client transaction over every connection of its list, commit
// and rollback (also retaining), savepoints as statements, and the id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCParamBlocks.h"
#include "runtime/Classes.h"

class TGDSConnection;

// Property id of the custom TPB lines.
inline constexpr int32_t prTransactionParams = 1033;

// One entry of the transaction-start vector, as the client reads it.
struct TGDSTEBEntry {
  ISC_HANDLE* DBHandle;
  int32_t TPBLength;
  int32_t Unused;
  const uint8_t* TPB;
};
static_assert(sizeof(TGDSTEBEntry) == 24);

// The items of an isolation level and the access mode; raises "Unsupported
// transaction isolation level" for read uncommitted.
void AddIsolationTPB(TParamBlock& TPB, TCRIsolationLevel Level, bool ReadOnly);

class TGDSTransaction : public TCRTransaction {
  IB_OBJECT_CLASS(TGDSTransaction, TCRTransaction)

public:
  TGDSTransaction() = default;
  // An active transaction that this object started is rolled back first:
  // the client keeps the address of the handle cell until it ends.
  ~TGDSTransaction() override;
  static TCRTransaction* Create() { return new TGDSTransaction(); }

  // ---- virtual operations ----
  bool SetProp(int32_t Prop, const Variant& Value) override;
  bool GetProp(int32_t Prop, Variant& Value) override;
  bool GetInTransaction() override { return TRHandle != 0; }
  void AssignConnect(TCRTransaction* Source) override;
  void StartTransaction() override;
  // A commit that fails is followed by a rollback before its error passes on.
  void Commit() override;
  void Rollback() override;
  int64_t GetTransactionId() override;
  void CommitRetaining() override;
  void RollbackRetaining() override;
  // Savepoint names must be identifiers: quoted in dialect 3, upper-cased
  // and unquoted in dialect 1, where double quotes delimit strings.
  void Savepoint(const std::string& Name) override;
  void ReleaseSavepoint(const std::string& Name) override;
  void RollbackToSavepoint(const std::string& Name) override;
  void ResetTransaction() override { TRHandle = 0; }
  bool IsReadOnlyReadCommitted() override;
  virtual void ProcessError(const ISC_STATUS* Status, bool UseFailover);

  // Rebuilds the TPB from the isolation level, the read-only switch and the
  // lines; after an error it is empty.
  void BuildTPB();
  const std::vector<uint8_t>& TPB() const { return FTPB; }
  // A failed client call (Status > 0): through the connection's error path
  // when the transaction spans one connection, else its own.
  void Check(ISC_STATUS Status);
  // Runs one statement on every connection of the list, in order.
  void ExecSQL(const std::string& SQL);
  ISC_HANDLE GetHandle() const { return TRHandle; }
  ISC_HANDLE* HandleCell() { return &TRHandle; }
  TGDS* GDS() const { return FGDS; }
  const TStringList& Params() const { return FParams; }

  int32_t LastSQLCode = 0;

private:
  void RunSavepointStatement(const char* Verb, const std::string& Name);
  // Whether one of the transaction's connections is inside the failover
  // handler of a loss its own call reported: the handle then dies with the
  // attachment instead of being ended through the client.
  bool ConnectionLost();
  void ExecuteOn(TGDSConnection& Connection, const std::string& SQL);
  // A retaining commit or rollback through the client's entry point.
  void EndRetaining(Tisc_handle_call Entry);
  // After an end: each connection settles the changes of definitions the
  // transaction held (TGDSConnection::TransactionEnded).
  void SettleDefinitions() noexcept;

  ISC_HANDLE TRHandle = 0;
  ISC_STATUS FStatusVector[ISC_STATUS_LENGTH] = {};
  std::vector<uint8_t> FTPB;
  TGDS* FGDS = nullptr;
  TStringList FParams;
  bool TPBChanged = true;
  bool FStartedHere = false;  // the handle is one this object's start got
};
