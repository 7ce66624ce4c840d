// The transaction base: connection list, state checks, property ids and the
// operations a provider fills.
#include "dataaccess/CRTransaction.h"

#include "foundation/DAConsts.h"

// ---- TCRConnections ----

TCRConnection* TCRConnections::GetItem(int Index) const {
  // Index must lie in 0..Count-1, else a list index error is raised.
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return items_[Index];
}

int TCRConnections::IndexOf(const TCRConnection* Connection) const noexcept {
  for (int i = 0; i < Count(); ++i)
    if (items_[i] == Connection) return i;
  return -1;
}

void TCRConnections::Delete(int Index) {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  items_.erase(items_.begin() + Index);
}

// ---- TCRTransaction ----

TCRTransaction::TCRTransaction() : FLock(std::make_unique<TCriticalSection>()) {}

TCRTransaction::~TCRTransaction() = default;

bool TCRTransaction::AddConnection(TCRConnection* Connection) {
  // A connection already in the list is not added twice; false tells the caller nothing changed.
  if (Connections.IndexOf(Connection) >= 0) return false;
  Connections.Add(Connection);
  return true;
}

bool TCRTransaction::RemoveConnection(TCRConnection* Connection) {
  const int index = Connections.IndexOf(Connection);
  // Removing an absent connection is no error; it only returns false.
  if (index < 0) return false;
  Connections.Delete(index);
  return true;
}

bool TCRTransaction::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    // Only isolation level and read-only are known here; any other id goes to RaiseInvalidProp.
    case prIsolationLevel: IsolationLevel = TCRIsolationLevel(OrdinalOf(Value)); return true;
    case prTransactionReadOnly: ReadOnly = Value.AsBoolean(); return true;
    default: RaiseInvalidProp("TCRTransaction.SetProp", Prop);
  }
}

bool TCRTransaction::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prIsolationLevel: Value = OrdinalVariant(IsolationLevel); return true;
    case prTransactionReadOnly: Value = ReadOnly; return true;
    default: RaiseInvalidProp("TCRTransaction.GetProp", Prop);
  }
}

void TCRTransaction::AssignConnect(TCRTransaction* Source) {
  Active = Source->Active;
  // An active copy is marked as not owning its handle; an inactive one leaves OwnsHandle as it
  // was.
  if (Active) OwnsHandle = false;
}

// A provider must override these three; the retaining and savepoint operations below throw "not
// supported" unless overridden.
void TCRTransaction::StartTransaction() { RaiseAbstract("TCRTransaction.StartTransaction"); }
void TCRTransaction::Commit() { RaiseAbstract("TCRTransaction.Commit"); }
void TCRTransaction::Rollback() { RaiseAbstract("TCRTransaction.Rollback"); }

void TCRTransaction::CommitRetaining() { throw Exception(SOperationNotSupported); }
void TCRTransaction::RollbackRetaining() { throw Exception(SOperationNotSupported); }
void TCRTransaction::Savepoint(const std::string&) { throw Exception(SOperationNotSupported); }
void TCRTransaction::ReleaseSavepoint(const std::string&) {
  throw Exception(SOperationNotSupported);
}
void TCRTransaction::RollbackToSavepoint(const std::string&) {
  throw Exception(SOperationNotSupported);
}

void TCRTransaction::CheckActive() {
  // Both checks go through GetInTransaction, so they follow whatever state an override reports.
  if (!GetInTransaction()) throw Exception(SNotInTransaction);
}

void TCRTransaction::CheckInactive() {
  if (GetInTransaction()) throw Exception(SInTransaction);
}
