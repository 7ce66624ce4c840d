// Bulk loaders: the column list, the base loader's checks, row bookkeeping,
// table reading and shared-value references, and the simple loader's INSERT.
#include "dataaccess/CRLoader.h"

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRConnection.h"
#include "dataaccess/CRParams.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRRecordSet.h"
#include "dataaccess/CRSQLInfo.h"
#include "foundation/CLRClasses.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/MemData.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

// The loader's own texts.
constexpr const char* SLoaderInvalidColumnName = "Invalid column name";
constexpr const char* SInvalidColumnNumber = "Invalid column number";
constexpr const char* SInvalidRowNumber = "Invalid row number";
constexpr const char* SPutColumnDataOutOfEvent =
    "The PutColumnData method must be called from the OnPutData event only";
constexpr const char* STableNameNotDefined = "TableName must be defined";
constexpr const char* SNotOneIdentifier = "Name is not one identifier: %s";

}  // namespace

// ---------------------------------------------------------------- TCRLoaderColumns

int TCRLoaderColumns::IndexOfColumn(const std::string& Name) const {
  const TNameReading& names = *TNameReading::Utf8Names();
  const std::string key = names.Key(Name);
  for (int i = 0; i < Count(); ++i)
    if (names.Key(GetItem(i)->Name) == key) return i;
  return -1;
}

TCRLoaderColumn* TCRLoaderColumns::FindColumn(const std::string& Name) const {
  const int index = IndexOfColumn(Name);
  return index >= 0 ? GetItem(index) : nullptr;
}

TCRLoaderColumn* TCRLoaderColumns::ColumnByName(const std::string& Name) const {
  TCRLoaderColumn* column = FindColumn(Name);
  if (column == nullptr) throw Exception(SLoaderInvalidColumnName);
  return column;
}

// ---------------------------------------------------------------- TCRLoader

TCRLoader::TCRLoader() : Columns(std::make_unique<TCRLoaderColumns>()) {}

TCRLoader::~TCRLoader() = default;

void TCRLoader::FillColumn(TCRLoaderColumn* Column, TFieldDesc* Field) {
  Column->ActualFieldNo = Field->ActualFieldNo;
  Column->Name = Field->Name;
  Column->SetDataType(Field->DataType());
  Column->SubDataType = Field->SubDataType();
  const uint16_t type = Field->DataType();
  const bool numeric = (type >= dtInt8 && type <= dtFloat) || (type >= dtCurrency && type <= dtFMTBCD);
  if (numeric) {
    Column->Precision = Field->Length;
    Column->Scale = Field->Scale;
  } else {
    Column->Size = Field->Length;
    Column->DataSize = Field->Size;
  }
}

void TCRLoader::InternalPutColumnData(int32_t, int32_t, const Variant&) {}

bool TCRLoader::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prQuoteNames: QuoteNames = Value.AsBoolean(); return true;
    case prLoaderResetParams: ResetParams = Value.AsBoolean(); return true;
    default: RaiseInvalidProp("TCRLoader.SetProp", Prop);
  }
}

bool TCRLoader::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prQuoteNames: Value = QuoteNames; return true;
    case prLoaderResetParams: Value = ResetParams; return true;
    default: RaiseInvalidProp("TCRLoader.GetProp", Prop);
  }
}

void TCRLoader::Prepare() {
  HasSharedValues = false;
  CheckTableName();
  Reset();
  InternalPrepare();
}

void TCRLoader::CreateCommand(int32_t) { TCRLoader::Prepare(); }

void TCRLoader::Reset() {
  LastRow = -1;
  LoadedRows = 0;
  ReleaseSharedValues();
}

void TCRLoader::CheckPutColumnData(int32_t ColumnIndex, int32_t Row) {
  if (ColumnIndex < 0 || ColumnIndex >= Columns->Count()) throw Exception(SInvalidColumnNumber);
  // The current row or the next one; the first value is for row 1.
  if (Row < 1 || Row < LastRow + 1 || Row > LastRow + 2) throw Exception(SInvalidRowNumber);
  if (!IsPutColumnDataAllowed()) throw Exception(SPutColumnDataOutOfEvent);
}

void TCRLoader::PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value) {
  CheckPutColumnData(ColumnIndex, Row);
  LastRow = Row - 1;
  InternalPutColumnData(ColumnIndex, Row, Value);
}

void TCRLoader::CheckTableName() const {
  if (Trim(TableName).empty()) throw Exception(STableNameNotDefined);
}

std::unique_ptr<TCRRecordSet> TCRLoader::OpenTableShape() {
  CheckTableName();
  IB_ASSERT(Connection != nullptr, "CRAccess");
  std::unique_ptr<TCRRecordSet> recordSet(Connection->GetRecordSetClass()());
  recordSet->SetConnection(Connection);
  recordSet->SetTransaction(Transaction);
  recordSet->SetProp(prFetchAll, true);
  recordSet->SetSQL("SELECT * FROM " + SQLTableName(*Connection->GetSQLInfo()) + " WHERE 1=0");
  recordSet->Open();
  return recordSet;
}

void TCRLoader::CreateColumns() {
  // The columns defined go only once the table could be read.
  std::unique_ptr<TCRRecordSet> recordSet = OpenTableShape();
  Columns->Clear();
  const TCRLoaderColumnClass columnClass = GetColumnClass();
  for (int i = 0; i < recordSet->Fields->Count(); ++i) {
    TFieldDesc* field = recordSet->Fields->GetItem(i);
    if (field->ReadOnly && SkipReadOnlyFields) continue;
    std::unique_ptr<TCRLoaderColumn> column(columnClass());
    FillColumn(column.get(), field);
    Columns->Add(column.release());
  }
  recordSet->Close();
}

void TCRLoader::ReadColumnsInfo() {
  std::unique_ptr<TCRRecordSet> recordSet = OpenTableShape();
  for (int i = 0; i < Columns->Count(); ++i) {
    TCRLoaderColumn* column = Columns->GetItem(i);
    if (column->ActualFieldNo >= 0) continue;
    if (TFieldDesc* field = recordSet->FindField(column->Name))
      column->ActualFieldNo = field->ActualFieldNo;
  }
  recordSet->Close();
}

void TCRLoader::DiscardRow() {
  if (LastRow >= LoadedRows) --LastRow;
}

std::string TCRLoader::SQLName(const TSQLInfo& Info, const std::string& Name,
                               bool Quote) const {
  const std::string name = Trim(Name);
  // A quoted name must be one well-formed quoted identifier; an unquoted one
  // must not name parts, whose reading would depend on the database.
  const bool quoted = Info.IsQuoted(name);
  if (name.empty() || (!quoted && (name.front() == Info.LeftQuote() ||
                                   name.find('.') != std::string::npos)))
    throw Exception(Format(SNotOneIdentifier, {Name}));
  return Info.NormalizeName(name, Quote, false);
}

void TCRLoader::AddRefSharedValue(int32_t ColumnIndex, const Variant& Value) {
  TSharedObject* obj =
      Value.VarType() == varObjectRef ? TSharedObject::FromVariant(Value) : nullptr;
  if (static_cast<size_t>(ColumnIndex) >= FSharedValues.size())
    FSharedValues.resize(static_cast<size_t>(ColumnIndex) + 1);
  if (obj != nullptr) HasSharedValues = true;
  // Shared before the old reference goes: the two may be the same object.
  FSharedValues[static_cast<size_t>(ColumnIndex)] = TSharedRef<TSharedObject>::Share(obj);
}

void TCRLoader::ReleaseSharedValue(int32_t ColumnIndex) {
  if (static_cast<size_t>(ColumnIndex) < FSharedValues.size())
    FSharedValues[static_cast<size_t>(ColumnIndex)].Reset();
}

void TCRLoader::ReleaseSharedValues() {
  // Moved out first: a blob that refuses to go must not leave the list half
  // released and re-entered.
  std::vector<TSharedRef<TSharedObject>> held = std::move(FSharedValues);
  FSharedValues.clear();
  for (TSharedRef<TSharedObject>& ref : held) ref.Reset();
}

// ---------------------------------------------------------------- TCRSimpleLoader

TCRSimpleLoader::~TCRSimpleLoader() = default;

void TCRSimpleLoader::CreateParts() {
  CreateLoaderCommand();
  IB_ASSERT(Command != nullptr, "CRAccess");
  // The statement carries "?" marks and the parameters are the loader's.
  Command->SetProp(prDisableParamScan, true);
}

void TCRSimpleLoader::CreateLoaderCommand() { RaiseAbstractError(); }

void TCRSimpleLoader::InternalPrepare() {
  if (Command->GetPrepared()) Command->Unprepare();
  Command->SetConnection(Connection);

  const TSQLInfo& info = *Command->GetSQLInfo();
  AnsiStringBuilder sql(1024);
  sql.Append("INSERT INTO ");
  sql.Append(SQLName(info, TableName, false));
  sql.AppendChar('(');
  for (int i = 0; i < Columns->Count(); ++i) {
    if (i > 0) sql.AppendChar(',');
    sql.Append(SQLName(info, Columns->GetItem(i)->Name, QuoteNames));
  }
  sql.Append(") VALUES (");
  for (int i = 0; i < Columns->Count(); ++i) sql.Append(i == 0 ? "?" : ",?");
  sql.AppendChar(')');

  TParamDescs& params = *Command->GetParams();
  for (int i = params.Count(); i < Columns->Count(); ++i) {
    const TCRLoaderColumn& column = *Columns->GetItem(i);
    TParamDesc* param = Command->AddParam();
    param->SetDataType(column.DataType);
    param->SetSize(column.Size);
    param->SetParamType(pdInput);
  }
  Command->SetSQL(sql.ToString());
  Command->Prepare();
}

void TCRSimpleLoader::InternalPutColumnData(int32_t ColumnIndex, int32_t, const Variant& Value) {
  Command->GetParams()->GetItem(ColumnIndex)->SetValue(Value);
  // The caller holds Value's object through this call; from here on the
  // loader does, and the value replaced lets its object go.
  AddRefSharedValue(ColumnIndex, Value);
}

bool TCRSimpleLoader::IsPutColumnDataAllowed() { return !Command->GetSQL().empty(); }

void TCRSimpleLoader::Reset() {
  // The parameters go before the shared values they point at.
  Command->ClearParams();
  TCRLoader::Reset();
}

void TCRSimpleLoader::DoLoad() {
  if (LastRow >= LoadedRows) LoadRow();
}

void TCRSimpleLoader::Finish() {
  if (Command->GetPrepared()) Command->Unprepare();
  Reset();
}

void TCRSimpleLoader::PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value) {
  CheckPutColumnData(ColumnIndex, Row);
  if (LastRow != -1 && Row > LastRow + 1) LoadRow();
  TCRLoader::PutColumnData(ColumnIndex, Row, Value);
}

void TCRSimpleLoader::LoadRow() {
  Command->InternalExecute();
  LoadedRows = LastRow + 1;
  ClearParams();
}

void TCRSimpleLoader::ClearParams() {
  // Without ResetParams the values stay for the next row, and so do the
  // references that keep their objects alive.
  if (!ResetParams) return;
  TParamDescs& params = *Command->GetParams();
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc* param = params.GetItem(i);
    // A value pointing at an object must not outlive the reference dropped
    // below, so it is replaced before the parameter is marked null.
    param->SetValue(Variant::Null());
    param->SetNull(true);
  }
  if (HasSharedValues) ReleaseSharedValues();
}
