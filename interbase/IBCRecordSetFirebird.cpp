// The record set's Firebird branches: full column names from the statement's
// output metadata, 128-bit and DECFLOAT values as BCD, and the commit that
// Firebird 5 wants after a cursor of INSERT ... RETURNING.
#include <cstring>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCRecordSet.h"
#include "runtime/Bcd.h"

// Clears the cached names first, so a statement without output metadata leaves none and
// ColumnNames falls back to each variable's own names. It then reads the column count and, for
// each column, the field, relation, owner and alias names through the metadata interface, checking
// the status after every call.
void TGDSRecordSet::ReadColumnNames() {
  FColumnNames.clear();
  TGDSCommand& command = *GDSCommand();
  IMessageMetadata* meta = command.GetOutputMetadata();
  if (!meta) return;
  TGDS& gds = *GDSConnection()->GDS();
  TOOApi& api = *gds.OOApi();
  const auto* m = meta->cloopVTable;
  IStatus* status = api.GetStatus();
  // The count is checked through CheckOOStatus before it sizes anything.
  const unsigned count = GDSCall(gds, [&] { return m->getCount(meta, status); });
  command.CheckOOStatus();
  using TGetName = const char* (*)(IMessageMetadata*, IStatus*, unsigned);
  // Each name is read with a fresh status and checked at once. A null text becomes an empty
  // string; any other text is converted with the connection's Unicode setting.
  const auto name = [&](TGetName Get, unsigned I) {
    IStatus* nameStatus = api.GetStatus();
    const char* text = GDSCall(gds, [&] { return Get(meta, nameStatus, I); });
    command.CheckOOStatus();
    return text ? ClientBytesToString(text, std::strlen(text), UseUnicode()) : std::string();
  };
  // Names are collected in a local vector and moved in only at the end, so an exception partway
  // through the loop leaves FColumnNames empty rather than partly filled.
  std::vector<TColumnNames> names(count);
  for (unsigned i = 0; i < count; ++i)
    names[i] = {name(m->getField, i), name(m->getRelation, i), name(m->getOwner, i),
                name(m->getAlias, i)};
  FColumnNames = std::move(names);
}

// Uses a cached entry only when Index falls inside the cache and otherwise reads the variable's
// own four names. For example, with three cached columns, Index 3 or -1 both read from Var.
TGDSRecordSet::TColumnNames TGDSRecordSet::ColumnNames(const TSQLVARAccessor& Var,
                                                       int Index) const {
  if (Index >= 0 && size_t(Index) < FColumnNames.size()) return FColumnNames[size_t(Index)];
  return {Var.SqlName(), Var.RelName(), Var.OwnName(), Var.AliasName()};
}

// Returns false for every type other than INT128, DEC16 and DEC34 and leaves Value untouched, so
// the caller converts those types itself. For the three wide types, the client formats the raw
// value as text, INT128 with the variable's scale, and that text is parsed into a TBcd.
bool TGDSRecordSet::WideNumberToBcd(void* Value, const TSQLVARAccessor& Var) {
  const int16_t type = Var.SqlType();
  if (type != SQL_INT128 && type != SQL_DEC16 && type != SQL_DEC34) return false;
  TOOApi* api = GDSConnection()->GDS()->OOApi();
  if (api == nullptr) RaiseError(SGDSNotLinked);
  const TOOApiErrorPath onError = GDSCommand()->OOApiErrorPath();
  const std::string text = type == SQL_INT128 ? api->Int128ToString(Value, Var.SqlScale(), onError)
                                              : api->DecFloatToString(Value, type, onError);
  // The client writes "." whatever the process's separator.
  const TBcd bcd = StrToBcd(text, '.');
  // The BCD overwrites the raw value in the same buffer, so Value must have room for sizeof(TBcd)
  // bytes, and the raw bytes are lost after this call.
  std::memcpy(Value, &bcd, sizeof bcd);
  return true;
}

// Acts only for an auto-committed statement that both returns values and opens a cursor, and only
// on a Firebird 5 server. It also does nothing when the held kind returns values, or when the
// cursor is active but not yet executed. Without a transaction it does nothing; otherwise it
// commits with CommitRetaining.
void TGDSRecordSet::CommitInsertReturning() {
  TGDSCommand& command = *GDSCommand();
  const TStatementKind& kind = command.StatementKind();
  if (!command.GetAutoCommit() || !kind.Returning || !kind.OpensCursor ||
      !GDSConnection()->IsFirebirdVersion(5))
    return;
  const TCursorState state = command.GetCursorState();
  if (command.HeldKind().ReturnsValues ||
      (state != csInactive && state < csExecuted))
    return;
  if (TCRTransaction* transaction = command.GetTransaction()) transaction->CommitRetaining();
}
