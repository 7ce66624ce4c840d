// The metadata base: kinds and their restriction names, the result layouts,
// the two self-describing kinds, and the building blocks of a provider's
// catalogue queries; the record accessor.
#include "dataaccess/CRMetaData.h"

#include "dataaccess/CRRecordSet.h"
#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"
#include "foundation/CLRClasses.h"
#include "runtime/Text.h"

// ---- TDataHelper ----

TDataHelper::~TDataHelper() { FreeBuffer(); }

// Frees the complex-field objects in the buffer only while this helper owns them. The flag is
// cleared first so a free that throws is not tried twice, and the exception is swallowed because
// this runs from the destructor through FreeBuffer.
void TDataHelper::DropOwnedObjects() noexcept {
  if (!FOwnsObjects) return;
  FOwnsObjects = false;
  try {
    FData->FreeComplexFields(FRecBuf, true);
  } catch (...) {
  }
}

// Any earlier buffer and the objects it owns go first, so calling this again for each request
// replaces the buffer instead of adding one.
void TDataHelper::AllocBuffer() {
  FreeBuffer();
  FData->AllocRecBuf(FRecBuf);
}

// The owned objects are dropped while their buffer still exists, and only then is the memory
// released.
void TDataHelper::FreeBuffer() {
  if (!FRecBuf) return;
  DropOwnedObjects();
  Marshal::FreeHGlobal(FRecBuf);
  FRecBuf = nullptr;
}

// Every record operation below reaches the buffer through here, so AllocBuffer must come before
// InitRecord, AppendRecord, NextRecord and any field access.
void* TDataHelper::Buffer() const {
  IB_ASSERT_MSG(FRecBuf, "No record buffer", "CRAccess");
  return FRecBuf;
}

// Objects of a row that was never appended are dropped before the buffer is reinitialised. Fresh
// complex fields then belong to the helper until AppendRecord hands them to the store, or the next
// InitRecord or FreeBuffer drops them.
void TDataHelper::InitRecord() {
  DropOwnedObjects();
  FData->InitRecord(Buffer());
  if (FData->HasComplexFields) {
    FOwnsObjects = true;
    FData->CreateComplexFields(FRecBuf, true);
  }
}

void TDataHelper::AppendRecord() {
  FData->AppendRecord(Buffer());
  // The store's row holds the objects now.
  FOwnsObjects = false;
}

bool TDataHelper::NextRecord() {
  // The row read borrows the store's objects: drop ours before they are
  // overwritten.
  DropOwnedObjects();
  FData->GetNextRecord(Buffer());
  // Eof is checked after the read, so true means the buffer holds a new row; CopyRows stops on
  // false without using the last, stale contents.
  return !FData->Eof();
}

// Field numbers are 1-based while the list is 0-based: FieldNo 1 is item 0.
TFieldDesc* TDataHelper::Field(int32_t FieldNo) const {
  return FData->Fields->GetItem(FieldNo - 1);
}

// Reads from this helper's buffer, not from the store's current row.
Variant TDataHelper::GetFieldValue(int32_t FieldNo) {
  Variant value;
  FData->GetFieldValueAsVariant(Field(FieldNo), Buffer(), value);
  return value;
}

// Writes only into the buffer; the store gets the value when AppendRecord runs.
void TDataHelper::SetFieldValue(int32_t FieldNo, const Variant& Value) {
  FData->PutFieldAsVariant(Field(FieldNo), Buffer(), Value);
}

// ---- kinds and layouts ----

namespace {

// A request kind, the name "MetaDataKinds" lists (none when not listed), and
// its restriction names in order.
struct TKindNames {
  const char* Kind;
  const char* Listed;
  std::vector<const char*> Restrictions;
};

// Built once on first use and shared by every instance. Only these ten kinds have listed names and
// restriction names; the six other kinds GetMetaData answers appear neither in MetaDataKinds nor
// in Restrictions.
const std::vector<TKindNames>& KindNames() {
  static const std::vector<TKindNames> kinds = {
      {"metadatakinds", "MetaDataKinds", {}},
      {"restrictions", "Restrictions", {"METADATA_NAME"}},
      {"tables", "Tables", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}},
      {"columns", "Columns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}},
      {"procedures",
       "Procedures",
       {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE"}},
      {"procedureparameters",
       "ProcedureParameters",
       {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"}},
      {"indexes", "Indexes", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}},
      {"indexcolumns",
       "IndexColumns",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}},
      {"constraints",
       "Constraints",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"}},
      {"constraintcolumns",
       "ConstraintColumns",
       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"}},
  };
  return kinds;
}

// Trimmed of codes 0 to 32, the letters A-Z lower-cased.
std::string KindOf(const std::string& Text) { return LowerCase(Trim(Text)); }

// Marked noreturn, so functions returning TData* can end with this call and need no return
// statement.
[[noreturn]] void RaiseUnsupportedKind() { throw Exception(SUnsupportedMetaDataKind); }

// Prefix_CATALOG, Prefix_SCHEMA and Prefix_NAME, 100 characters each: the
// qualified name of a table, procedure or index.
TMetaDataLayout Qualified(const std::string& Prefix) {
  return {{Prefix + "_CATALOG", dtString, 100},
          {Prefix + "_SCHEMA", dtString, 100},
          {Prefix + "_NAME", dtString, 100}};
}

}  // namespace

// Parts are joined in argument order, which fixes the field numbers: CreateTablesFields gives
// TABLE_CATALOG 1, TABLE_SCHEMA 2, TABLE_NAME 3 and TABLE_TYPE 4.
TMetaDataLayout JoinLayouts(std::initializer_list<TMetaDataLayout> Parts) {
  TMetaDataLayout all;
  for (const TMetaDataLayout& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---- construction ----

void TCRMetaData::CreateParts() {
  // Both stores are created before the helpers, which keep raw pointers to them.
  FMemData = std::make_unique<TMemData>();
  // The layout must outlive Close: a result is closed before the next request.
  FMemData->AutoInitFields = false;
  // The base CreateRecordSet raises, so only a subclass that overrides it can complete this setup.
  FRecordSet = CreateRecordSet();
  FRecordSet->GetMapRules()->MappingEnabled = false;
  // The whole result is fetched, and CopyRows then walks it with NextRecord.
  FRecordSet->SetProp(prFetchAll, Variant(true));
  FRecordSet->SetProp(prInlineStrings, Variant(false));
  FMemDataHelper = std::make_unique<TDataHelper>(FMemData.get());
  FRecordSetHelper = std::make_unique<TDataHelper>(FRecordSet.get());
  // The comparison AddRestriction puts between a field name and its quoted value.
  FOperator = "=";
}

// The helpers go before the stores they point at, because a helper's destructor calls
// FreeComplexFields on its store; the reverse order would use a freed store.
TCRMetaData::~TCRMetaData() {
  FMemDataHelper.reset();
  FRecordSetHelper.reset();
  FRecordSet.reset();
  FMemData.reset();
}

std::unique_ptr<TCRRecordSet> TCRMetaData::CreateRecordSet() { RaiseAbstractError(); }

// ---- requests ----

TData* TCRMetaData::QueryMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                                  const std::string& KindText, TStringList* Restrictions) {
  // The previous result is closed first, so a TData this object returned earlier becomes closed
  // when the next request starts.
  FMemData->Close();
  FRecordSet->Close();
  FRecordSet->SetConnection(Connection);
  FRecordSet->SetTransaction(Transaction);
  // The kind text is trimmed and lower-cased, so " Tables " dispatches as "tables".
  return GetMetaData(KindOf(KindText), Restrictions);
}

TData* TCRMetaData::GetMetaData(const std::string& Kind, TStringList* Restrictions) {
  // An empty kind falls back to the kinds list; text matching no branch raises the
  // unsupported-kind error.
  if (Kind.empty() || Kind == "metadatakinds") return GetMetaDataKinds();
  if (Kind == "restrictions") return GetRestrictions(Restrictions);
  if (Kind == "tables") return GetTables(Restrictions);
  if (Kind == "columns") return GetColumns(Restrictions);
  if (Kind == "procedures") return GetProcedures(Restrictions);
  if (Kind == "procedureparameters") return GetProcedureParameters(Restrictions);
  if (Kind == "indexes") return GetIndexes(Restrictions);
  if (Kind == "indexcolumns") return GetIndexColumns(Restrictions);
  if (Kind == "constraints") return GetConstraints(Restrictions);
  if (Kind == "constraintcolumns") return GetConstraintColumns(Restrictions);
  if (Kind == "databases") return GetDatabases(Restrictions);
  if (Kind == "datatypes") return GetDataTypes(Restrictions);
  if (Kind == "users") return GetUsers(Restrictions);
  if (Kind == "roles") return GetRoles(Restrictions);
  if (Kind == "userdefinedtypes") return GetUserDefinedTypes(Restrictions);
  if (Kind == "packages") return GetPackages(Restrictions);
  RaiseUnsupportedKind();
}

// The list is cleared, then filled with the listed names while unsorted, and switched to sorted
// only after the last Add.
void TCRMetaData::GetMetaDataKindsList(TStringList& List) {
  List.Clear();
  List.SetSorted(false);
  for (const TKindNames& kind : KindNames()) List.Add(kind.Listed);
  List.SetSorted(true);
}

// Kind must already be in KindOf form; text matching no entry leaves the list empty. For example,
// "tables" yields four names.
void TCRMetaData::GetRestrictionsList(TStringList& List, const std::string& Kind) {
  List.Clear();
  for (const TKindNames& kind : KindNames())
    if (Kind == kind.Kind)
      for (const char* name : kind.Restrictions) List.Add(name);
}

void TCRMetaData::GetMetaDataKindNames(TStringList& List) {
  TStringList names;
  GetMetaDataKindsList(names);
  List.Assign(&names);
}

// Kind is normalised here, so " Columns" finds the columns entry.
void TCRMetaData::GetRestrictionNames(TStringList& List, const std::string& Kind) {
  TStringList names;
  GetRestrictionsList(names, KindOf(Kind));
  List.Assign(&names);
}

// When Second is null, field 2 keeps whatever InitRecord gave it; the one-column kinds layout
// depends on this.
void TCRMetaData::AppendNames(const std::string& First, const std::string* Second) {
  FMemDataHelper->InitRecord();
  FMemDataHelper->SetFieldValue(1, Variant(First));
  if (Second) FMemDataHelper->SetFieldValue(2, Variant(*Second));
  FMemDataHelper->AppendRecord();
}

// The layout is defined before Open and AllocBuffer because DefineFields frees the buffer and
// closes the store. SetToBegin rewinds the result before it is returned.
TData* TCRMetaData::GetMetaDataKinds() {
  TStringList kinds;
  GetMetaDataKindNames(kinds);
  CreateMetaDataKindsFields();
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  for (int i = 0; i < kinds.Count(); ++i) AppendNames(kinds.Strings(i), nullptr);
  FMemData->SetToBegin();
  return FMemData.get();
}

TData* TCRMetaData::GetRestrictions(TStringList* Restrictions) {
  // The kind is read from "METAINFO_NAME", not from the table's own
  // restriction name.
  const std::string kind = KindOf(Restrictions ? Restrictions->Values("METAINFO_NAME") : "");
  CreateRestrictionsFields();
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  TStringList names;
  auto appendKind = [&](const std::string& Shown, const std::string& Kind) {
    GetRestrictionNames(names, Kind);
    for (int i = 0; i < names.Count(); ++i) AppendNames(Shown, &names.Strings(i));
  };
  // With a kind given, the first column shows its normalised form (for example "tables"); without
  // one, each listed name such as "Tables" is shown and GetRestrictionNames lowers it for the
  // lookup. An unknown kind gives no rows instead of raising.
  if (!kind.empty()) {
    appendKind(kind, kind);
  } else {
    TStringList kinds;
    GetMetaDataKindNames(kinds);
    for (int i = 0; i < kinds.Count(); ++i) appendKind(kinds.Strings(i), kinds.Strings(i));
  }
  FMemData->SetToBegin();
  return FMemData.get();
}

// ---- layouts ----

void TCRMetaData::DefineFields(const std::vector<TMetaDataColumn>& Columns) {
  // Objects of a row not yet appended belong to the old layout: they go first.
  FMemDataHelper->FreeBuffer();
  // The store is closed before its fields are cleared, because open records follow the old layout;
  // InitFields runs only after the whole list is in place.
  FMemData->Close();
  FMemData->ClearFields();
  for (const TMetaDataColumn& column : Columns)
    AddField(column.Name, column.DataType, column.Length);
  FMemData->InitFields();
}

// The descriptor is created from the record set's descriptor class, so the memory store's fields
// are of that same class.
void TCRMetaData::AddField(const std::string& Name, uint16_t DataType, int32_t Length) {
  std::unique_ptr<TFieldDesc> field(
      FRecordSet->GetFieldDescClass()(FRecordSet->ClassType()));
  field->Name = Name;
  field->ActualName = Name;
  field->SetDataType(DataType);
  // The bytes the record gives a value of this type, from the class whose
  // classifiers the descriptor uses: a text column's 2-byte length prefix
  // and its terminating NUL count too. A size of the characters alone let
  // each text value run into the next column's length and the last one into
  // the null flags.
  field->Size = field->RecordSetClass->GetFieldSize(DataType, Length > 0 ? Length : 0);
  // Lengths of zero or less leave the descriptor's default Length unchanged.
  if (Length > 0) field->Length = uint16_t(Length);
  TFieldDesc* added = field.get();
  FMemData->Fields->Add(field.release());
  // Set after Add, so FieldNo equals the 1-based position. The third field gets 3, which
  // TDataHelper::Field maps back to item 2.
  added->FieldNo = uint16_t(FMemData->Fields->Count());
}

void TCRMetaData::CreateMetaDataKindsFields() { DefineFields({{"METADATA_NAME", dtString, 50}}); }

void TCRMetaData::CreateRestrictionsFields() {
  DefineFields({{"METADATA_NAME", dtString, 50}, {"RESTRICTION_NAME", dtString, 50}});
}

void TCRMetaData::CreateTablesFields() {
  DefineFields(JoinLayouts({Qualified("TABLE"), {{"TABLE_TYPE", dtString, 50}}}));
}

void TCRMetaData::CreateColumnsFields() {
  DefineFields(JoinLayouts({Qualified("TABLE"),
                     {{"COLUMN_NAME", dtString, 100},
                      {"POSITION", dtInt32, kMetaDataNoLength},
                      {"DATA_TYPE", dtString, 50},
                      {"DATA_LENGTH", dtInt32, kMetaDataNoLength},
                      {"DATA_PRECISION", dtInt32, kMetaDataNoLength},
                      {"DATA_SCALE", dtInt32, kMetaDataNoLength},
                      {"NULLABLE", dtInt32, kMetaDataNoLength},
                      {"DEFAULT_VALUE", dtMemo, kMetaDataNoLength}}}));
}

void TCRMetaData::CreateProceduresFields() {
  DefineFields(JoinLayouts({Qualified("PROCEDURE"), {{"PROCEDURE_TYPE", dtString, 50}}}));
}

void TCRMetaData::CreateProcedureParametersFields() {
  DefineFields(JoinLayouts({Qualified("PROCEDURE"),
                     {{"PARAMETER_NAME", dtString, 100},
                      {"POSITION", dtInt32, kMetaDataNoLength},
                      {"DIRECTION", dtString, 10},
                      {"DATA_TYPE", dtString, 50},
                      {"DATA_LENGTH", dtInt32, kMetaDataNoLength},
                      {"DATA_PRECISION", dtInt32, kMetaDataNoLength},
                      {"DATA_SCALE", dtInt32, kMetaDataNoLength}}}));
}

void TCRMetaData::CreateIndexesFields() {
  DefineFields(
      JoinLayouts({Qualified("TABLE"), Qualified("INDEX"), {{"UNIQUE", dtInt32, kMetaDataNoLength}}}));
}

void TCRMetaData::CreateIndexColumnsFields() {
  DefineFields(JoinLayouts({Qualified("TABLE"),
                     Qualified("INDEX"),
                     {{"COLUMN_NAME", dtString, 100},
                      {"COLUMN_POSITION", dtInt32, kMetaDataNoLength},
                      {"SORT_ORDER", dtString, 4}}}));
}

void TCRMetaData::CreateConstraintsFields() {
  // CONSTRAINT_TYPE is twice as wide as TABLE_TYPE and PROCEDURE_TYPE.
  DefineFields(JoinLayouts({Qualified("TABLE"),
                     {{"CONSTRAINT_NAME", dtString, 100}, {"CONSTRAINT_TYPE", dtString, 100}},
                     Qualified("INDEX")}));
}

void TCRMetaData::CreateConstraintColumnsFields() {
  DefineFields(JoinLayouts({Qualified("TABLE"),
                     {{"CONSTRAINT_NAME", dtString, 100},
                      {"COLUMN_NAME", dtString, 100},
                      {"COLUMN_POSITION", dtInt32, kMetaDataNoLength}}}));
}

void TCRMetaData::CreateDatabasesFields() { DefineFields({{"DATABASE_NAME", dtString, 100}}); }

// ---- kinds a provider answers ----

TData* TCRMetaData::GetTables(TStringList*) { RaiseAbstractError(); }
// These kinds raise an abstract error, so a provider must answer them.
TData* TCRMetaData::GetColumns(TStringList*) { RaiseAbstractError(); }
TData* TCRMetaData::GetProcedures(TStringList*) { RaiseAbstractError(); }
TData* TCRMetaData::GetProcedureParameters(TStringList*) { RaiseAbstractError(); }
TData* TCRMetaData::GetIndexes(TStringList*) { RaiseAbstractError(); }
TData* TCRMetaData::GetIndexColumns(TStringList*) { RaiseAbstractError(); }
TData* TCRMetaData::GetConstraints(TStringList*) { RaiseAbstractError(); }
// From here on the base reports the kind as unsupported, so a provider answers only the ones it
// overrides.
TData* TCRMetaData::GetConstraintColumns(TStringList*) { RaiseUnsupportedKind(); }
TData* TCRMetaData::GetDatabases(TStringList*) { RaiseUnsupportedKind(); }
TData* TCRMetaData::GetDataTypes(TStringList*) { RaiseUnsupportedKind(); }
TData* TCRMetaData::GetUsers(TStringList*) { RaiseUnsupportedKind(); }
TData* TCRMetaData::GetRoles(TStringList*) { RaiseUnsupportedKind(); }
TData* TCRMetaData::GetUserDefinedTypes(TStringList*) { RaiseUnsupportedKind(); }
TData* TCRMetaData::GetPackages(TStringList*) { RaiseUnsupportedKind(); }

// ---- building blocks ----

void TCRMetaData::CopyRecord(const std::vector<int32_t>& SourceFieldNos,
                             const std::vector<int32_t>& TargetFieldNos) {
  // Fields are paired by index: the value at SourceFieldNos[i] in the record set's buffer goes to
  // TargetFieldNos[i] in the result, and any extra targets are left alone.
  IB_ASSERT(TargetFieldNos.size() >= SourceFieldNos.size(), "CRAccess");
  for (size_t i = 0; i < SourceFieldNos.size(); ++i)
    FMemDataHelper->SetFieldValue(TargetFieldNos[i],
                                  FRecordSetHelper->GetFieldValue(SourceFieldNos[i]));
}

// The caller defines the layout first. Each source row is copied into a fresh record, and
// ComputeFields runs after the copy and before the append, so it can read the source buffer and
// fill derived fields.
void TCRMetaData::CopyRows(const std::vector<int32_t>& SourceFieldNos,
                           const std::vector<int32_t>& TargetFieldNos,
                           const std::function<void()>& ComputeFields) {
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  FRecordSetHelper->AllocBuffer();
  while (FRecordSetHelper->NextRecord()) {
    FMemDataHelper->InitRecord();
    CopyRecord(SourceFieldNos, TargetFieldNos);
    if (ComputeFields) ComputeFields();
    FMemDataHelper->AppendRecord();
  }
  FMemData->SetToBegin();
}

// Flags gets one entry per accepted name, matched without regard to case. An empty Text sets every
// flag (no filter). For example, "table, view" against TABLE, VIEW and SYSTEM TABLE gives true,
// true, false; unknown items are ignored.
void TCRMetaData::ParseTypes(std::vector<bool>& Flags, const std::string& Text,
                             const std::vector<std::string>& AcceptedNames) {
  Flags.assign(AcceptedNames.size(), Text.empty());
  if (Text.empty()) return;
  std::vector<std::string> accepted;
  for (const std::string& name : AcceptedNames) accepted.push_back(AnsiUpperCase(name));
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(',', start);
    const std::string item = AnsiUpperCase(
        Trim(std::string_view(Text).substr(start, comma == std::string::npos ? comma
                                                                             : comma - start)));
    for (size_t i = 0; i < accepted.size(); ++i)
      if (item == accepted[i]) {
        Flags[i] = true;
        break;
      }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// An empty Value adds nothing unless NullIfEmpty, in which case it adds "Field IS NULL". Otherwise
// the value is normalised through the command's SQL info. For example, if "emp" normalises to EMP,
// then TABLE_NAME and "emp" add TABLE_NAME = 'EMP'.
void TCRMetaData::AddRestriction(std::string& Where, const std::string& FieldName,
                                 const std::string& Value, bool NullIfEmpty) {
  if (Value.empty() && !NullIfEmpty) return;
  std::string name;
  if (!Value.empty()) {
    name = FRecordSet->GetCommand()->GetSQLInfo()->NormalizeName(Value, false, true);
    if (name.empty() && !NullIfEmpty) return;
  }
  // Each new condition is joined to the earlier ones with AND.
  if (!Where.empty()) Where += " AND ";
  if (Value.empty())
    Where += FieldName + " IS NULL";
  else
    // The value reaches the statement only as a string literal.
    Where += FieldName + " " + FOperator + " " + QuotedStr(name);
}

// A null list or an absent name gives an empty string; values are trimmed, so "  EMP " becomes
// "EMP".
std::string TCRMetaData::RestrictionValue(const TStringList* Restrictions,
                                          const std::string& Name) {
  return Restrictions ? Trim(Restrictions->Values(Name)) : std::string();
}
