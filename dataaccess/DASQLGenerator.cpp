// The generic SQL generator: its model, parameter occurrences, the statements
// that change data, the null and change tests, and the dispatcher.
#include "dataaccess/DASQLGenerator.h"

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRRecordSet.h"
#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/DAConsts.h"
#include "recorddata/Blob.h"
#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"

// ---------------------------------------------------------------- service

void TSQLGeneratorService::RaiseError(const std::string& Msg) { throw Exception(Msg); }
// These service hooks raise the abstract error. A service class must override each one the
// generator reaches.
void* TSQLGeneratorService::GetOldRecBuf() { RaiseAbstractError(); }
void* TSQLGeneratorService::GetNewRecBuf() { RaiseAbstractError(); }
std::string TSQLGeneratorService::GetSQL() { RaiseAbstractError(); }
std::string TSQLGeneratorService::GetFinalSQL() { RaiseAbstractError(); }
std::string TSQLGeneratorService::GetTableName() { RaiseAbstractError(); }

// ---------------------------------------------------------------- generator

TDASQLGenerator::TDASQLGenerator(TSQLGeneratorServiceClass ServiceClass)
    : FService(ServiceClass()), FServiceClass(ServiceClass) {}

TDASQLGenerator::~TDASQLGenerator() = default;

std::unique_ptr<TSQLGenerator> TDASQLGenerator::Clone() const {
  // The clone is built by GetGeneratorClass with the same service class, so it gets a fresh
  // service of its own. Only the record set and command are carried over, not any statement parts
  // or cached buffers.
  std::unique_ptr<TDASQLGenerator> clone = GetGeneratorClass()(FServiceClass);
  // A subclass that does not answer its own class would clone as another.
  IB_ASSERT(clone->ClassInfo() == ClassInfo(), "DASQLGenerator");
  clone->SetRecordSet(FRecordSet);
  // FCommand is assigned after SetRecordSet, so the clone keeps this generator's command even when
  // the record set would answer another or is nil.
  clone->FCommand = FCommand;
  return clone;
}

void TDASQLGenerator::SetRecordSet(TCRRecordSet* RecordSet) {
  FRecordSet = RecordSet;
  // A nil record set leaves the previous command in place.
  if (RecordSet) FCommand = RecordSet->GetCommand();
}

TCRConnection* TDASQLGenerator::GetConnection() const {
  return FCommand ? FCommand->GetConnection() : nullptr;
}

const TSQLInfo& TDASQLGenerator::GetSQLInfo() const {
  // Without a command the global SQLInfo is used.
  return FCommand ? *FCommand->GetSQLInfo() : *SQLInfo;
}

TSQLParserClass TDASQLGenerator::GetParserClass() const {
  return FCommand ? FCommand->GetParserClass() : &TSQLParser::Create;
}

bool TDASQLGenerator::GetQuoteNames() const {
  // Without a command, QuoteName quotes only the names the SQL info says need quotes.
  if (!FCommand) return false;
  Variant value;
  FCommand->GetProp(prQuoteNames, value);
  return value.AsBoolean();
}

std::string TDASQLGenerator::QuoteName(const std::string& S) const {
  const TSQLInfo& info = GetSQLInfo();
  return GetQuoteNames() || info.QuotesNeeded(S) ? info.Quote(S) : S;
}

bool TDASQLGenerator::IsRefreshWithQuery() const {
  if (!FRecordSet) return false;
  Variant refreshWithQuery, readOnly;
  FRecordSet->GetProp(prRefreshWithQuery, refreshWithQuery);
  FRecordSet->GetProp(prReadOnly, readOnly);
  return refreshWithQuery.AsBoolean() || readOnly.AsBoolean();
}

std::string TDASQLGenerator::GetFieldNameForSQL(TFieldDesc* Field, bool WithTable) const {
  TCRFieldDesc* field = TCRFieldDesc::Cast(Field);
  if (!field) return QuoteName(Field->ActualName);
  const bool quoteNames = GetQuoteNames();
  const TSQLInfo& info = GetSQLInfo();
  std::string name = field->ActualNameQuoted(info, quoteNames);
  // A table prefix is added only when the record set has other than one table. The alias wins over
  // the table name when it is not empty.
  if (WithTable && field->TableInfo && FRecordSet && FRecordSet->GetTablesInfo() &&
      FRecordSet->GetTablesInfo()->Count() != 1) {
    const TCRTableInfo* table = field->TableInfo;
    const std::string& prefix =
        table->GetTableAlias().empty() ? table->GetTableName() : table->GetTableAlias();
    name = info.NormalizeName(prefix, quoteNames, false) + "." + name;
  }
  return name;
}

std::string TDASQLGenerator::GetFieldTableName(TFieldDesc* Field) {
  TCRFieldDesc* field = TCRFieldDesc::Cast(Field);
  return field && field->TableInfo ? field->TableInfo->GetTableNameFull() : std::string();
}

std::string TDASQLGenerator::TableNameForSQL() const {
  return GetSQLInfo().NormalizeName(FTableInfo->GetTableNameFull(), GetQuoteNames(), false);
}

std::string TDASQLGenerator::AssembleSQL() const {
  return FHeaderSB.ToString() + FFldSB.ToString() + FMiddleSB.ToString() +
         FFldParamSB.ToString() + FCondSB.ToString() + FFooterSB.ToString();
}

int32_t TDASQLGenerator::GetParamOffset(const TDAParamInfo& ParamInfo) const {
  const AnsiStringBuilder* before[] = {&FHeaderSB, &FFldSB, &FMiddleSB, &FFldParamSB, &FCondSB};
  // Count is how many parts precede the parameter's part in AssembleSQL's order. For example, a
  // parameter in FCondSB adds the lengths of the header, field, middle and field-parameter parts.
  // The header is not accepted as a parameter's part.
  int count;
  if (ParamInfo.SB == &FFldSB)
    count = 1;
  else if (ParamInfo.SB == &FFldParamSB)
    count = 3;
  else if (ParamInfo.SB == &FCondSB)
    count = 4;
  else if (ParamInfo.SB == &FFooterSB)
    count = 5;
  else
    throw Exception(Format(SInternalErrorInvalidValue,
                           {"TDASQLGenerator.GetParamOffset", "ParamInfo.SB", "Unknown"}));
  int32_t offset = 0;
  for (int i = 0; i < count; ++i) offset += before[i]->Length();
  return offset;
}

void TDASQLGenerator::RaiseServiceError(const std::string& Msg) {
  FService->RaiseError(Msg);
  // If the service's RaiseError returns without throwing, the generic exception still ends the
  // call, so callers never go on after an error.
  throw Exception(Msg);
}

void TDASQLGenerator::Clear() {
  for (AnsiStringBuilder* sb : {&FHeaderSB, &FFldSB, &FMiddleSB, &FFldParamSB, &FCondSB,
                                &FFooterSB})
    sb->SetLength(0);
  // The fetched flags are reset with the pointers, so the next statement asks the service for its
  // record buffers again.
  FOldRecBuf = FNewRecBuf = nullptr;
  FOldRecBufFetched = FNewRecBufFetched = false;
}

void* TDASQLGenerator::OldRecBuf() {
  // The flag tells a nil answer apart from not yet asked, so the service is asked once per
  // statement even when it answers nil.
  if (!FOldRecBufFetched) {
    FOldRecBuf = FService->GetOldRecBuf();
    FOldRecBufFetched = true;
  }
  return FOldRecBuf;
}

void* TDASQLGenerator::NewRecBuf() {
  if (!FNewRecBufFetched) {
    FNewRecBuf = FService->GetNewRecBuf();
    FNewRecBufFetched = true;
  }
  return FNewRecBuf;
}

// ---------------------------------------------------------------- null and change tests

namespace {

// Whether Field lies below Root in the structure of child fields.
bool IsDescendant(const TFieldDesc* Field, const TFieldDesc* Root) {
  // Walks up the parent chain only, so a field is never its own descendant.
  for (const TFieldDesc* p = Field->ParentField(); p; p = p->ParentField())
    if (p == Root) return true;
  return false;
}

// A field's value in record form, fetched from its parent for a child field
// (the fetched copy released when the holder goes).
class TRecordValue {
public:
  TRecordValue(TData& Data, TFieldDesc* Field, void* RecBuf) {
    // For a child field, GetChildField supplies the pointer, length, null state and whether the
    // pointer refers into the record. When it does not, the destructor frees the fetched copy.
    if (Field->HasParent()) {
      Data.GetChildField(Field, RecBuf, ptr_, len_, null_, isRef_);
    } else {
      null_ = Data.GetNull(Field, RecBuf);
      ptr_ = PtrOffset(RecBuf, Field->DataOffset);
      // For a field with a value length, the length is read as a uint16 at Offset in the record.
      if (Field->HasValueLen()) len_ = ReadAt<uint16_t>(PtrOffset(RecBuf, Field->Offset));
    }
  }
  ~TRecordValue() {
    if (!isRef_) Marshal::FreeHGlobal(ptr_);
  }
  TRecordValue(const TRecordValue&) = delete;
  TRecordValue& operator=(const TRecordValue&) = delete;

  bool IsNull() const { return null_; }
  void* Ptr() const { return ptr_; }
  uint16_t Len() const { return len_; }

private:
  void* ptr_ = nullptr;
  uint16_t len_ = 0;
  bool null_ = true;
  bool isRef_ = true;
};

}  // namespace

// A structured object is null when it has child fields and each is null;
// one without children (an array) answers its own null state.
bool TDASQLGenerator::FieldIsNullInRecord(TFieldDesc* Field, bool Old, TData* Data,
                                          void* OldRecBuf, void* NewRecBuf) {
  void* recBuf = Old ? OldRecBuf : NewRecBuf;
  if (!Field->IsObject()) return Data->GetNull(Field, recBuf);
  bool hasChildren = false;
  // Scanning starts at index FieldNo and stops at the first field not below Field. Grandchildren
  // are skipped here because they are tested through their own parent's recursion.
  for (int i = Field->FieldNo; i < Data->Fields->Count(); ++i) {
    TFieldDesc* next = Data->Fields->GetItem(i);
    if (!IsDescendant(next, Field)) break;
    if (next->ParentField() != Field) continue;  // tested through its own parent
    hasChildren = true;
    if (!FieldIsNullInRecord(next, Old, Data, OldRecBuf, NewRecBuf)) return false;
  }
  // Reaching this point with children found means every direct child was null. An object without
  // children answers its own null flag.
  return hasChildren || Data->GetNull(Field, recBuf);
}

bool TDASQLGenerator::FieldIsNull(TFieldDesc* Field, bool Old) {
  // Only the buffer for the requested side is fetched. The other side is passed as nil and not
  // used.
  return FieldIsNullInRecord(Field, Old, FRecordSet, Old ? OldRecBuf() : nullptr,
                             Old ? nullptr : NewRecBuf());
}

bool TDASQLGenerator::FieldModifiedInRecord(TFieldDesc* Field, TData* Data, void* OldRecBuf,
                                            void* NewRecBuf) {
  if (Field->IsBlob()) {
    if (Data->InCacheProcessing)
      return Data->GetBlob(Field, OldRecBuf) != Data->GetBlob(Field, NewRecBuf);
    TBlob* blob = Data->GetBlob(Field, NewRecBuf);
    // Otherwise a blob counts as changed when it holds a rollback or when the service reports it
    // modified.
    return blob->HasRollback() || FService->BlobFieldModified(Field);
  }
  if (Field->IsObject()) {
    // The scan runs to the end of the field list. An object counts as changed when any direct
    // child does, checked recursively.
    for (int i = Field->FieldNo; i < Data->Fields->Count(); ++i) {
      TFieldDesc* next = Data->Fields->GetItem(i);
      if (next->ParentField() == Field && FieldModifiedInRecord(next, Data, OldRecBuf, NewRecBuf))
        return true;
    }
    return false;
  }
  const TRecordValue oldValue(*Data, Field, OldRecBuf);
  // The temporary holder releases its fetched copy at the end of the statement. Only its null flag
  // is kept.
  const bool newNull = TRecordValue(*Data, Field, NewRecBuf).IsNull();
  // When either side is null, the field counts as changed exactly when only one side is. Both null
  // counts as unchanged.
  if (oldValue.IsNull() || newNull) return oldValue.IsNull() != newNull;
  // Otherwise the old value is compared ordinally with the field in the new record, and any
  // nonzero result counts as a change.
  return Data->CompareFieldWithValue(oldValue.Ptr(), oldValue.Len(), Field->DataType(), Field,
                                     NewRecBuf, coOrdinalCompare, false) != 0;
}

bool TDASQLGenerator::FieldModified(TFieldDesc* Field) {
  return FieldModifiedInRecord(Field, FRecordSet, OldRecBuf(), NewRecBuf());
}

// ---------------------------------------------------------------- parameters

TDAParamInfo* TDASQLGenerator::AddParam(TDAParamsInfo& Params, AnsiStringBuilder& SB,
                                        TFieldDesc* Field, TStatementType StatementType,
                                        TParamDirection ParamType, int32_t Index, bool Old,
                                        bool /*AllowDuplicates*/) {
  const TSQLInfo& info = GetSQLInfo();
  const bool quoteAllowed = info.ParamQuoteAllowed();
  std::string name = Field->Name;
  // Spaces become underscores only when parameter names cannot be quoted and parameters are named,
  // not positional.
  if (!quoteAllowed && !UsePositionalParams())
    for (char& c : name)
      if (c == ' ') c = '_';

  std::string prefix = Old ? "Old_" : "";
  // In a refresh, a name the service already uses forces Index 1, so the numbered prefix keeps the
  // new name distinct.
  if (StatementType == stRefresh && FService->ParamNameInUse(name)) Index = 1;
  // For example, Index 2 with Old gives GetParamPrefix() + "2_Old_". A negative Index leaves just
  // "Old_" or nothing.
  if (Index >= 0) prefix = GetParamPrefix() + IntToStr(Index) + "_" + prefix;

  std::string paramName;
  bool fromName = false;
  if (int64_t(prefix.size() + name.size()) > MaxParamNameLength() ||
      (!quoteAllowed && info.QuotesNeeded(name))) {
    // The field number replaces the name when the name would pass MaxParamNameLength or would need
    // quotes that cannot be used.
    paramName = prefix + IntToStr(Field->FieldNo);
  } else {
    paramName = prefix + name;
    fromName = true;
  }
  if (quoteAllowed && (GetQuoteNames() || (fromName && info.QuotesNeeded(name))))
    paramName = info.Quote(paramName);

  // Positions are 1-based within SB. StartPosition is the first char of the mark and EndPosition
  // is one past its last. GetParamOffset turns them into positions in the whole statement.
  const int32_t start = SB.Length() + 1;
  if (UsePositionalParams())
    SB.Append(GetParamMark(Params));
  else
    SB.Append(std::string(1, ParamPrefixChar()) + paramName);

  auto* param = static_cast<TDAParamInfo*>(Params.Add());
  param->Field = Field;
  param->Old = Old;
  param->ParamName = paramName;
  param->ParamType = ParamType;
  param->SB = &SB;
  param->StartPosition = start;
  param->EndPosition = SB.Length() + 1;
  return param;
}

int32_t TDASQLGenerator::DecodeInternalParamName(const std::string& Name) {
  // Accepts only an underscore followed by digits. "_12" gives 12, while "_", "_1a" or any value
  // above 2147483647 gives -1.
  if (Name.size() < 2 || Name[0] != '_') return -1;
  int64_t value = 0;
  for (size_t i = 1; i < Name.size(); ++i) {
    if (Name[i] < '0' || Name[i] > '9') return -1;
    value = value * 10 + (Name[i] - '0');
    // The test after each digit keeps the int64 value from overflowing.
    if (value > 2147483647) return -1;
  }
  return int32_t(value);
}

// ---------------------------------------------------------------- statements that change data

void TDASQLGenerator::AddFieldToInsertSQL(TDAParamsInfo& Params, TFieldDesc* Field,
                                          int32_t Index) {
  // Both lists gain their separator together, so the column list and the VALUES list stay aligned
  // one to one.
  if (FFldSB.Length() > 0) {
    FFldSB.Append(", ");
    FFldParamSB.Append(", ");
  }
  FFldSB.Append(GetFieldNameForSQL(Field, false));
  AddParam(Params, FFldParamSB, Field, stInsert, pdInput, Index, false, true);
}

void TDASQLGenerator::AddFieldToUpdateSQL(TDAParamsInfo& Params, TFieldDesc* Field,
                                          bool /*ModifiedOnly*/, int32_t Index) {
  if (FFldSB.Length() > 0) FFldSB.Append(", ");
  FFldSB.Append(GetFieldNameForSQL(Field, false) + " = ");
  AddParam(Params, FFldSB, Field, stUpdate, pdInput, Index, false, true);
}

void TDASQLGenerator::AddFieldToCondition(TDAParamsInfo& Params, AnsiStringBuilder& SB,
                                          TFieldDesc* Field, TStatementType StatementType,
                                          int32_t Index) {
  if (SB.Length() > 0) SB.Append(" AND ");
  IB_ASSERT(Field, "DASQLGenerator");
  // Field names carry a table prefix only in a refresh done with a query.
  SB.Append(GetFieldNameForSQL(Field, StatementType == stRefresh && IsRefreshWithQuery()));
  // A refresh reads the key from the old record only while changes are
  // cached and not being applied: the new record holds the key otherwise.
  const bool old = StatementType == stRefresh
                       ? FRecordSet->CachedUpdates && !FRecordSet->InCacheProcessing
                       : true;
  // A null key is matched with IS NULL, since an equality with a null parameter would match no
  // row, and no parameter is added for it.
  if (FieldIsNull(Field, old)) {
    SB.Append(" IS NULL");
  } else {
    SB.Append(" = ");
    AddParam(Params, SB, Field, StatementType, pdInput, Index, old, true);
  }
}

void TDASQLGenerator::GenerateConditions(TDAParamsInfo& Params, AnsiStringBuilder& SB,
                                         TStatementType StatementType,
                                         const TFieldDescArray& KeyFields,
                                         const TFieldDescArray& DataFields, int32_t Index) {
  // Key fields are preferred, then the identity field, then every data field that is not a blob.
  if (!KeyFields.empty()) {
    for (TFieldDesc* field : KeyFields) AddFieldToCondition(Params, SB, field, StatementType, Index);
  } else if (FRecordSet->GetIdentityField()) {
    AddFieldToCondition(Params, SB, FRecordSet->GetIdentityField(), StatementType, Index);
  } else {
    if (DataFields.empty()) RaiseServiceError("Key fields not found");
    for (TFieldDesc* field : DataFields)
      if (!field->IsBlob()) AddFieldToCondition(Params, SB, field, StatementType, Index);
    // This raises when every data field was a blob and no condition was written.
    if (SB.Length() == 0) RaiseServiceError("Key fields not found");
  }
}

void TDASQLGenerator::GenerateInsertSQL(TDAParamsInfo& Params, const TFieldDescArray&,
                                        const TFieldDescArray& DataFields, bool ModifiedOnly,
                                        int32_t Index) {
  for (TFieldDesc* field : DataFields) {
    // With ModifiedOnly, a field is left out when it is null in the new record and not marked
    // changed.
    if (ModifiedOnly && FieldIsNull(field, false) && !FRecordSet->GetChanged(field, NewRecBuf()))
      continue;
    AddFieldToInsertSQL(Params, field, Index);
  }
  // The header and middle are appended after the field loop. This works because AssembleSQL joins
  // the parts in fixed order, whatever order they were filled in.
  FHeaderSB.Append("INSERT INTO " + TableNameForSQL() + "\n  (");
  FMiddleSB.Append(")\nVALUES\n  (");
  FFooterSB.Append(")");
}

void TDASQLGenerator::GenerateUpdateSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                        const TFieldDescArray& DataFields, bool ModifiedOnly,
                                        int32_t Index) {
  for (TFieldDesc* field : DataFields)
    if (!ModifiedOnly || FieldModified(field))
      AddFieldToUpdateSQL(Params, field, ModifiedOnly, Index);
  // With no field to set, the header stays empty, so the statement has no UPDATE clause and no
  // parameters beyond what was already added.
  if (FFldSB.Length() == 0) return;
  FHeaderSB.Append("UPDATE " + TableNameForSQL() + "\nSET\n  ");
  FMiddleSB.Append("\nWHERE\n  ");
  // The WHERE condition reads key values from the old record, since AddFieldToCondition uses the
  // old side for every statement except a refresh.
  GenerateConditions(Params, FCondSB, stUpdate, KeyFields, DataFields, Index);
}

void TDASQLGenerator::GenerateDeleteSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                        const TFieldDescArray& DataFields, int32_t Index) {
  FHeaderSB.Append("DELETE FROM " + TableNameForSQL() + "\nWHERE\n  ");
  GenerateConditions(Params, FCondSB, stDelete, KeyFields, DataFields, Index);
}

// Lock writes nothing here, so GenerateSQL answers an empty statement for stLock unless a subclass
// overrides this.
void TDASQLGenerator::GenerateLockSQL(TDAParamsInfo&, const TFieldDescArray&,
                                      const TFieldDescArray&, int32_t) {}

// ---------------------------------------------------------------- dispatcher

std::string TDASQLGenerator::GenerateSQL(TDAParamsInfo& Params, TStatementType StatementType,
                                         bool ModifiedOnly, int32_t Index) {
  IB_ASSERT(FRecordSet, "DASQLGenerator");
  TCRTableInfo* table = FRecordSet->GetUpdatingTableInfo();
  // Without an updating table the answer is an empty string, and Params and the built parts are
  // left untouched.
  if (FRecordSet->GetUpdatingTableIndex() == -1 || !table) return {};

  // A refresh with a query over several tables asks for key and data fields of all tables, not
  // just the updating one.
  const bool allTables = StatementType == stRefresh && IsRefreshWithQuery() &&
                         FRecordSet->GetTablesInfo()->Count() != 1;
  TKeyAndDataFields fields;
  FRecordSet->GetKeyAndDataFields(fields, allTables, false);
  if (table->GetTableName().empty()) RaiseServiceError("TableInfo name must be provided");

  // The parts, cached record buffers and parameters are all reset, so no position from an earlier
  // statement survives into this one.
  Clear();
  Params.Clear();
  FTableInfo = table;
  const TFieldDescArray& keys = fields.KeyFieldDescs;
  const TFieldDescArray& data = fields.DataFieldDescs;
  switch (StatementType) {
    case stInsert: GenerateInsertSQL(Params, keys, data, ModifiedOnly, Index); break;
    case stUpdate: GenerateUpdateSQL(Params, keys, data, ModifiedOnly, Index); break;
    case stDelete: GenerateDeleteSQL(Params, keys, data, Index); break;
    case stLock: GenerateLockSQL(Params, keys, data, Index); break;
    case stRefresh: GenerateRefreshSQL(Params, keys, data); break;
    case stRefreshQuick: GenerateRefreshQuickSQL(Params, keys, data); break;
    case stRefreshCheckDeleted: GenerateRefreshCheckDeletedSQL(keys, data); break;
    case stRecCount: GenerateRecCountSQL(true); break;
    default: RaiseServiceError("Bad statement type");
  }
  // The statement is the six parts joined in order. Parameter positions stay relative to their
  // part until GetParamOffset is added.
  return AssembleSQL();
}
