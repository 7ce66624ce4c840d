// The record set's updating table, key fields, data fields and identity field.
#include "dataaccess/CRAccess.h"
#include "dataaccess/CRConnection.h"
#include "dataaccess/CRRecordSet.h"
#include "runtime/Format.h"

const TSQLInfo& TCRRecordSet::NameSQLInfo() const {
  TCRConnection* connection = FCommand ? FCommand->GetConnection() : nullptr;
  // Uses the connection's SQL info when there is a command with a connection, and the set's own
  // SQLInfo otherwise. Every name in this file is normalised through it.
  return connection ? *connection->GetSQLInfo() : *SQLInfo;
}

void TCRRecordSet::ClearKeyFieldsCache() {
  // Index 0 is the single-scope list and index 1 the all-tables list; see GetKeyFieldDescs.
  for (int scope = 0; scope < 2; ++scope) {
    FKeyFieldsCache[scope].clear();
    FKeyFieldsCached[scope] = false;
  }
}

void TCRRecordSet::ClearDataFieldsCache() {
  // Four lists, one for each AllTables and IncludeReadOnly pair.
  for (int allTables = 0; allTables < 2; ++allTables)
    for (int readOnly = 0; readOnly < 2; ++readOnly) {
      FDataFieldsCache[allTables][readOnly].clear();
      FDataFieldsCached[allTables][readOnly] = false;
    }
}

TCRTableInfo* TCRRecordSet::GetUpdatingTableInfo() const {
  // Null when there is no tables info, the list is empty, or the index is negative.
  if (!FTablesInfo || FTablesInfo->Count() == 0 || FUpdatingTableIndex < 0) return nullptr;
  return FTablesInfo->Items(FUpdatingTableIndex);
}

void TCRRecordSet::ResolveUpdatingTable() {
  const std::string name = NameSQLInfo().NormalizeName(FUpdatingTable, false, true);
  FUpdatingTableAdded = false;
  // With tables known, an empty name picks table 0. A name is looked up by table name, then alias,
  // then GetTableIndexByName, and an unknown name raises.
  if (FTablesInfo->Count() > 0) {
    if (name.empty()) {
      FUpdatingTableIndex = 0;
      return;
    }
    int32_t index = FTablesInfo->IndexByName(name);
    if (index < 0) index = FTablesInfo->IndexByAlias(name);
    if (index < 0) index = GetTableIndexByName(name);
    if (index < 0) throw Exception(Format("Wrong UpdatingTable value - table %s is unknown", {name}));
    FUpdatingTableIndex = index;
  } else if (!name.empty()) {
    FTablesInfo->Add()->SetTableName(name);
    FUpdatingTableIndex = 0;
    FUpdatingTableAdded = true;
  } else {
    FUpdatingTableIndex = -1;
  }
}

void TCRRecordSet::DetectIdentityField() {
  FIdentityField = nullptr;
  TCRTableInfo* table = GetUpdatingTableInfo();
  if (!table) return;
  // The first autoincrement data field belonging to the updating table is taken.
  for (int i = 0; i < Fields->Count(); ++i) {
    TCRFieldDesc* field = TCRFieldDesc::Cast(Fields->GetItem(i));
    if (field && field->FieldDescKind == fdkData && field->IsAutoIncrement &&
        field->TableInfo == table) {
      FIdentityField = field;
      return;
    }
  }
}

void TCRRecordSet::DetectKeyField() {
  FKeyField = nullptr;
  // pos is 1-based. Only the first token counts: an empty token leaves no key field, and an
  // unknown name gives null.
  int32_t pos = 1;
  const std::string first = ExtractNextToken(FUpdateKeyFields, pos);
  if (first.empty()) return;
  FKeyField = TCRFieldDesc::Cast(FindField(NameSQLInfo().NormalizeName(first, false, true)));
}

void TCRRecordSet::GetFieldDescsByNames(TFieldDescArray& Result, const std::string& Names,
                                        bool RaiseIfMissing) {
  Result.clear();
  const TSQLInfo& info = NameSQLInfo();
  int32_t pos = 1;
  // Empty tokens are skipped. A missing field raises only when RaiseIfMissing is set; otherwise it
  // is dropped.
  while (pos <= int32_t(Names.size())) {
    const std::string token = ExtractNextToken(Names, pos);
    if (token.empty()) continue;
    const std::string name = info.NormalizeName(token, false, true);
    if (TFieldDesc* field = FindField(name)) {
      Result.push_back(field);
    } else if (RaiseIfMissing) {
      throw Exception(Format("Field %s not found", {name}));
    }
  }
}

void TCRRecordSet::GetKeyFieldsFromTable(TFieldDescArray& Result, bool) {
  Result.clear();
  TCRTableInfo* table = GetUpdatingTableInfo();
  if (!table) return;
  IB_ASSERT(GetKeyFieldsFunc, "CRAccess");
  // Names from GetKeyFieldsFunc that match no field are dropped silently.
  GetFieldDescsByNames(Result, GetKeyFieldsFunc(table->GetTableName(), ""), false);
}

void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray& KeyFields, bool AllTables) {
  // Scope 1 is used only when AllTables and KeyFieldsByScope both hold. Otherwise both requests
  // share scope 0.
  const int scope = AllTables && KeyFieldsByScope() ? 1 : 0;
  if (FKeyFieldsCached[scope]) {
    KeyFields = FKeyFieldsCache[scope];
    return;
  }
  // Explicit key fields come first, and each must exist. Next come the table's keys when there is
  // no identity field. Otherwise the identity field alone is used.
  if (!FUpdateKeyFields.empty())
    GetFieldDescsByNames(KeyFields, FUpdateKeyFields, true);
  else if (!FIdentityField)
    GetKeyFieldsFromTable(KeyFields, scope == 1);
  else
    KeyFields = {FIdentityField};
  // Cached even when empty, until ClearKeyFieldsCache runs.
  FKeyFieldsCache[scope] = KeyFields;
  FKeyFieldsCached[scope] = true;
}

// Cached by both flags: fields asked for without the read-only ones must
// never be answered from a list made with them, nor the other way round.
void TCRRecordSet::GetDataFieldDescs(TFieldDescArray& DataFields, bool AllTables,
                                     bool IncludeReadOnly) {
  TFieldDescArray& cache = FDataFieldsCache[AllTables][IncludeReadOnly];
  bool& cached = FDataFieldsCached[AllTables][IncludeReadOnly];
  if (!cached) {
    GetTableFieldDescs(cache, AllTables, IncludeReadOnly);
    cached = true;
  }
  DataFields = cache;
}

void TCRRecordSet::GetKeyAndDataFields(TKeyAndDataFields& KeyAndData, bool AllTables,
                                       bool IncludeReadOnly) {
  GetKeyFieldDescs(KeyAndData.KeyFieldDescs, AllTables);
  GetDataFieldDescs(KeyAndData.DataFieldDescs, AllTables, IncludeReadOnly);
}

void TCRRecordSet::GetTableFieldDescs(TFieldDescArray& Result, bool AllTables,
                                      bool IncludeReadOnly) {
  Result.clear();
  TCRTableInfo* table = AllTables ? nullptr : GetUpdatingTableInfo();
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* candidate = Fields->GetItem(i);
    while (candidate->ParentField()) candidate = candidate->ParentField();
    if (!Result.empty() && Result.back() == candidate) continue;
    if (candidate->HasParent() || candidate->FieldDescKind != fdkData) continue;
    if (!AllTables) {
      const TCRFieldDesc* field = TCRFieldDesc::Cast(candidate);
      // In single-table mode, only fields of the updating table are kept.
      if (!field || !field->TableInfo || field->TableInfo != table) continue;
    }
    // Read-only fields, and an identity field that is not the key, are left out unless
    // IncludeReadOnly is set.
    if (!IncludeReadOnly &&
        (candidate->ReadOnly || (candidate == FIdentityField && !IdentityFieldIsKey())))
      continue;
    Result.push_back(candidate);
  }
}

void TCRRecordSet::ApplyUpdatingTable() {
  // A clone passes no table to its fields.
  TCRTableInfo* table = IsClone() ? nullptr : GetUpdatingTableInfo();
  for (int i = 0; i < Fields->Count(); ++i)
    if (TCRFieldDesc* field = TCRFieldDesc::Cast(Fields->GetItem(i)))
      field->SetUpdatingTable(FSetFieldsReadOnly, table);
}

void TCRRecordSet::ClearFields() {
  // The caches hold field pointers, so they are cleared before the base clears the fields.
  ClearKeyFieldsCache();
  ClearDataFieldsCache();
  TMemData::ClearFields();
}
