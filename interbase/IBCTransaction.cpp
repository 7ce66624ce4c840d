// The InterBase and Firebird transaction: parameter block, start over every
// connection, commit and rollback, savepoint statements and the id.
#include "interbase/IBCTransaction.h"

#include <cstring>
#include <exception>

#include "foundation/DAConsts.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCSQLInfo.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

constexpr uint8_t isc_tpb_version3 = 3;
constexpr uint8_t isc_tpb_consistency = 1;
constexpr uint8_t isc_tpb_concurrency = 2;
constexpr uint8_t isc_tpb_nowait = 7;
constexpr uint8_t isc_tpb_read = 8;
constexpr uint8_t isc_tpb_write = 9;
constexpr uint8_t isc_tpb_read_committed = 15;
constexpr uint8_t isc_tpb_rec_version = 17;
constexpr char isc_info_tra_id = 4;
constexpr int16_t TransactionInfoSize = 64;

TGDSConnection* GDSConnection(TCRConnection* Connection) {
  auto* connection = dynamic_cast<TGDSConnection*>(Connection);
  IB_ASSERT(connection, "IBCClasses");
  return connection;
}

}  // namespace

void AddIsolationTPB(TParamBlock& TPB, TCRIsolationLevel Level, bool ReadOnly) {
  switch (Level) {
    case ilReadCommitted:
      TPB.AddBare(isc_tpb_read_committed);
      TPB.AddBare(isc_tpb_rec_version);
      TPB.AddBare(isc_tpb_nowait);
      break;
    case ilRepeatableRead:
    case ilSnapshot:
      TPB.AddBare(isc_tpb_concurrency);
      TPB.AddBare(isc_tpb_nowait);
      break;
    case ilIsolated:
      TPB.AddBare(isc_tpb_consistency);
      break;
    default:
      RaiseError(SUnsupportedIsolationLevel);
  }
  TPB.AddBare(ReadOnly ? isc_tpb_read : isc_tpb_write);
}

TGDSTransaction::~TGDSTransaction() {
  // The client keeps the address of the handle cell while the transaction
  // lives, so one this object started ends before the cell goes.
  if (TRHandle && FStartedHere && FGDS) {
    GDSCall(*FGDS, [&] { return FGDS->isc_rollback_transaction(FStatusVector, &TRHandle); });
  }
  TRHandle = 0;
}

// ---- properties ----

bool TGDSTransaction::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prIsolationLevel: {
      const TCRIsolationLevel level = TCRIsolationLevel(OrdinalOf(Value));
      if (level != IsolationLevel) {
        IsolationLevel = level;
        TPBChanged = true;
      }
      return true;
    }
    case prTransactionReadOnly: {
      const bool value = Value.AsBoolean();
      if (value != ReadOnly) TPBChanged = true;
      ReadOnly = value;
      return true;
    }
    case prTransactionParams:
      if (OwnsHandle && GetInTransaction()) throw Exception(SInTransaction);
      if (IsolationLevel == ilCustom)
        SetParamLines(FParams, Value.AsString());
      else
        FParams.Clear();
      TPBChanged = true;
      return true;
    default:
      return true;
  }
}

bool TGDSTransaction::GetProp(int32_t Prop, Variant& Value) {
  if (Prop == prTransactionParams) {
    Value = ParamLinesText(FParams);
    return true;
  }
  return TCRTransaction::GetProp(Prop, Value);
}

bool TGDSTransaction::IsReadOnlyReadCommitted() {
  return ReadOnly && IsolationLevel == ilReadCommitted;
}

// ---- parameter block and start ----

void TGDSTransaction::BuildTPB() {
  FTPB.clear();
  TParamBlock tpb(isc_tpb_version3);
  if (IsolationLevel != ilCustom) AddIsolationTPB(tpb, IsolationLevel, ReadOnly);
  for (int i = 0; i < FParams.Count(); ++i) AddTPBLine(tpb, FParams.Strings(i));
  FTPB = tpb.Bytes();
}

void TGDSTransaction::AssignConnect(TCRTransaction* Source) {
  TCRTransaction::AssignConnect(Source);
  auto* other = dynamic_cast<TGDSTransaction*>(Source);
  IB_ASSERT(other, "IBCClasses");
  TRHandle = other->TRHandle;
  FGDS = other->FGDS;
  FStartedHere = false;
}

void TGDSTransaction::StartTransaction() {
  CheckInactive();
  if (Connections.Count() == 0) RaiseError(SNoConnectionsInTransaction);
  for (int i = 0; i < Connections.Count(); ++i)
    if (!Connections.GetItem(i)->GetConnected()) RaiseError(SClosedConnectionInTransaction);
  FGDS = GDSConnection(Connections.GetItem(0))->GDS();
  if (TPBChanged) {
    BuildTPB();
    TPBChanged = false;
  }
  // One entry per connection, each pointing at that connection's own handle
  // cell and at the one block.
  std::vector<TGDSTEBEntry> teb;
  for (int i = 0; i < Connections.Count(); ++i)
    teb.push_back({GDSConnection(Connections.GetItem(i))->HandleCell(),
                   static_cast<int32_t>(FTPB.size()), 0, FTPB.data()});
  try {
    const ISC_STATUS result = GDSCall(*FGDS, [&] {
      return FGDS->isc_start_multiple(FStatusVector, &TRHandle,
                                      static_cast<int16_t>(teb.size()), teb.data());
    });
    Check(result);
  } catch (...) {
    TRHandle = 0;
    throw;
  }
  OwnsHandle = true;
  FStartedHere = true;
}

// ---- commit and rollback ----

bool TGDSTransaction::ConnectionLost() {
  for (int i = 0; i < Connections.Count(); ++i)
    if (GDSConnection(Connections.GetItem(i))->ConnectionLost()) return true;
  return false;
}

void TGDSTransaction::Commit() {
  CheckActive();
  if (!OwnsHandle) return;
  if (ConnectionLost()) {
    TRHandle = 0;
    return;
  }
  const ISC_STATUS result = GDSCall(*FGDS, [&] {
    return FGDS->isc_commit_transaction(FStatusVector, &TRHandle);
  });
  if (!CallFailed(result)) {
    TRHandle = 0;
    SettleDefinitions();
    return;
  }
  // A refused commit leaves the transaction with the client, also when the
  // connection is lost: the rollback ends it there (on a dead connection the
  // client lets go of it), so that no later detach finds it open. The
  // commit's error is what the caller learns; a rollback refused too leaves
  // the transaction active for another attempt.
  std::exception_ptr failure;
  try {
    Check(result);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    Rollback();
  } catch (...) {
  }
  if (failure) std::rethrow_exception(failure);
}

void TGDSTransaction::Rollback() {
  CheckActive();
  if (!OwnsHandle) return;
  if (ConnectionLost()) {
    TRHandle = 0;
    return;
  }
  const ISC_STATUS result = GDSCall(*FGDS, [&] {
    return FGDS->isc_rollback_transaction(FStatusVector, &TRHandle);
  });
  // A refused rollback leaves the transaction open in the client: the handle
  // is kept so that another rollback (or the close) can end it, unless the
  // connection or the transaction itself is gone.
  const int32_t code = result == 0 ? 0 : static_cast<int32_t>(FStatusVector[1]);
  if (result == 0 || EIBCError::IsConnectionLost(code) || code == 335544332)  // bad_trans_handle
    TRHandle = 0;
  Check(result);
  SettleDefinitions();
}

void TGDSTransaction::EndRetaining(Tisc_handle_call Entry) {
  CheckActive();
  const ISC_STATUS result = GDSCall(*FGDS, [&] {
    return Entry(FStatusVector, &TRHandle);
  });
  Check(result);
  SettleDefinitions();
}

void TGDSTransaction::SettleDefinitions() noexcept {
  for (int i = 0; i < Connections.Count(); ++i)
    if (auto* connection = dynamic_cast<TGDSConnection*>(Connections.GetItem(i)))
      connection->TransactionEnded();
}

void TGDSTransaction::CommitRetaining() { EndRetaining(FGDS->isc_commit_retaining); }

void TGDSTransaction::RollbackRetaining() { EndRetaining(FGDS->isc_rollback_retaining); }

// ---- statements ----

void TGDSTransaction::ExecuteOn(TGDSConnection& Connection, const std::string& SQL) {
  const ISC_STATUS result = GDSCall(*FGDS, [&] {
    return FGDS->isc_dsql_execute_immediate(FStatusVector, Connection.HandleCell(), &TRHandle,
                                            ClientTextLength(SQL), SQL.c_str(),
                                            static_cast<uint16_t>(Connection.SQLDialect), nullptr);
  });
  Check(result);
}

void TGDSTransaction::ExecSQL(const std::string& SQL) {
  for (int i = 0; i < Connections.Count(); ++i)
    ExecuteOn(*GDSConnection(Connections.GetItem(i)), SQL);
}

void TGDSTransaction::RunSavepointStatement(const char* Verb, const std::string& Name) {
  CheckActive();
  // A savepoint name goes into SQL: only an identifier is taken.
  if (!IsIdentifier(Name)) RaiseError(Format(SInvalidSavepointName, {Name}));
  // Dialect 1 reads double quotes as a string, so the name goes in as the
  // server would fold it; dialect 3 keeps it as written.
  for (int i = 0; i < Connections.Count(); ++i) {
    TGDSConnection* connection = GDSConnection(Connections.GetItem(i));
    const std::string name = connection->SQLDialect < 3 ? UpperCase(Name) : "\"" + Name + "\"";
    ExecuteOn(*connection, Verb + name);
  }
}

void TGDSTransaction::Savepoint(const std::string& Name) {
  RunSavepointStatement("SAVEPOINT ", Name);
}

void TGDSTransaction::ReleaseSavepoint(const std::string& Name) {
  RunSavepointStatement("RELEASE SAVEPOINT ", Name);
}

void TGDSTransaction::RollbackToSavepoint(const std::string& Name) {
  RunSavepointStatement("ROLLBACK TO SAVEPOINT ", Name);
}

int64_t TGDSTransaction::GetTransactionId() {
  CheckActive();
  uint8_t reply[TransactionInfoSize] = {};
  const char item = isc_info_tra_id;
  const ISC_STATUS result = GDSCall(*FGDS, [&] {
    return FGDS->isc_transaction_info(FStatusVector, &TRHandle, 1, &item, TransactionInfoSize,
                                      reinterpret_cast<char*>(reply));
  });
  Check(result);
  const int length = reply[1] | reply[2] << 8;
  if (length == 4) {
    int32_t id;
    std::memcpy(&id, reply + 3, sizeof id);
    return id;
  }
  if (length == 8) {
    int64_t id;
    std::memcpy(&id, reply + 3, sizeof id);
    return id;
  }
  RaiseError(SUnsupportedTransactionIdLength);
}

// ---- errors ----

void TGDSTransaction::Check(ISC_STATUS Status) {
  if (!CallFailed(Status)) return;
  if (Connections.Count() == 1)
    GDSConnection(Connections.GetItem(0))->ProcessError(FStatusVector, true, Component);
  else
    ProcessError(FStatusVector, true);
}

void TGDSTransaction::ProcessError(const ISC_STATUS* Status, bool UseFailover) {
  EIBCError error = CreateIBCError(*FGDS, Status, false);
  LastSQLCode = error.ErrorCode;
  bool fail = true;
  if (UseFailover && OnError) OnError(error, fail);
  if (!fail) throw EAbort(SOperationAborted);
  throw error;
}
