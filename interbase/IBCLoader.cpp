// The provider's bulk loader: the statement with its parameter values per
// row, storing values into them, and sending the rows pending.
#include "interbase/IBCLoader.h"

#include <algorithm>

#include "dataaccess/CRProps.h"
#include "dataaccess/CRSQLInfo.h"
#include "foundation/CLRClasses.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCTimeStampTZ.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Exceptions.h"

namespace {

TIBCParamDesc& ParamAt(TGDSCommand& Command, int Index) {
  auto* param = dynamic_cast<TIBCParamDesc*>(Command.GetParams()->GetItem(Index));
  IB_ASSERT(param != nullptr, "IBCClasses");
  return *param;
}

// The object a value is taken from, when it is one of class T.
template <typename T>
T* SharedAs(const Variant& Value) {
  if (Value.VarType() != varObjectRef) return nullptr;
  return dynamic_cast<T*>(TSharedObject::FromVariant(Value));
}

void CopyInto(TIBCTimeStampTZ& Target, const Variant& Value) {
  if (const auto* source = SharedAs<TIBCTimeStampTZ>(Value))
    Target.Assign(*source);
  else if (Value.VarType() == varDate)
    Target.SetAsLocalDateTime(Value.AsDateTime());
  else
    Target.SetAsString(Value.AsString());
}

void CopyInto(TBlob& Target, const Variant& Value) {
  if (auto* source = SharedAs<TBlob>(Value)) {
    if (source == &Target) return;
    if (source->IsUnicode == Target.IsUnicode)
      Target.SetAsBytes(source->GetAsBytes());
    else if (Target.IsUnicode)
      Target.SetAsWideString(source->GetAsWideString());
    else
      Target.SetAsString(source->GetAsString());
  } else if (const TVarArray* bytes = Value.Array(); bytes && bytes->ElementType() == varByte) {
    Target.SetAsBytes(Value.AsBytes());
  } else if (Target.IsUnicode) {
    Target.SetAsWideString(Value.AsWideString());
  } else {
    Target.SetAsString(Value.AsString());
  }
}

}  // namespace

TGDSLoader::TGDSLoader() : TGDSLoader(std::make_unique<TGDSCommand>()) {}

TGDSLoader::TGDSLoader(std::unique_ptr<TGDSCommand> Command) : FCommand(std::move(Command)) {
  // The statement is described to learn the parameters' types, and the rows
  // an execution changed are not asked for.
  FCommand->SetProp(prDescribeParams, true);
  FCommand->SetProp(prQueryRowsAffected, false);
}

TGDSLoader::~TGDSLoader() = default;

void TGDSLoader::SetConnection(TCRConnection* Value) {
  TCRLoader::SetConnection(Value);
  FGDSConnection = dynamic_cast<TGDSConnection*>(Value);
}

bool TGDSLoader::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prInsertMode: InsertMode = static_cast<TIBCInsertMode>(Value.AsInteger()); return true;
    case prRowsPerBatch: RowsPerBatch = Value.AsInteger(); return true;
    default: return TCRLoader::SetProp(Prop, Value);
  }
}

bool TGDSLoader::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prInsertMode: Value = static_cast<int32_t>(InsertMode); return true;
    case prRowsPerBatch: Value = RowsPerBatch; return true;
    default: return TCRLoader::GetProp(Prop, Value);
  }
}

void TGDSLoader::Prepare() {
  TCRLoader::Prepare();
  CreateCommand(RowsPerBatch);
}

void TGDSLoader::CreateCommand(int32_t Rows) {
  IB_ASSERT(FGDSConnection != nullptr, "IBCClasses");
  // Until the statement stands, no value is taken.
  FStatementHead.clear();
  // Batches need EXECUTE BLOCK; a batch size below one still sends a row.
  FRowsPerExecution = FGDSConnection->IsFirebird() && FGDSConnection->GetServerMajorVersion() > 1
                          ? std::max(1, std::min(Rows, RowsPerBatch))
                          : 1;

  const TSQLInfo& info = *FCommand->GetSQLInfo();
  AnsiStringBuilder head(1024);
  switch (InsertMode) {
    case _imInsert: head.Append("INSERT INTO "); break;
    case _imUpdateOrInsert: head.Append("UPDATE OR INSERT INTO "); break;
    default: IB_ASSERT(false, "IBCClasses");
  }
  head.Append(SQLTableName(info));
  head.AppendChar('(');
  for (int i = 0; i < Columns->Count(); ++i) {
    TCRLoaderColumn* column = Columns->GetItem(i);
    if (i > 0) head.AppendChar(',');
    head.Append(SQLName(info, column->Name, QuoteNames));
    if (FRowsPerExecution > 1)
      if (auto* gdsColumn = dynamic_cast<TGDSLoaderColumn*>(column))
        gdsColumn->SQLTypeName =
            GetSQLTypeName(column->DataType,
                           column->Size, column->Precision, column->Scale, 0, 0);
  }
  head.Append(") VALUES (");
  FCommand->SetConnection(Connection);
  FCommand->SetTransaction(Transaction);

  if (FCommand->GetPrepared()) FCommand->Unprepare();
  AnsiStringBuilder sql(head.Length() + Columns->Count() * 6 + 1);
  sql.Append(head.ToString());
  for (int i = 0; i < Columns->Count(); ++i) {
    if (i > 0) sql.AppendChar(',');
    sql.Append(":P" + std::to_string(i));
  }
  sql.AppendChar(')');
  FCommand->SetSQL(sql.ToString());
  // Prepared once for the parameters' descriptions; each execution prepares
  // it again as it needs.
  FCommand->Prepare();
  FCommand->Unprepare();
  for (int i = 0; i < FCommand->GetParams()->Count(); ++i) {
    TIBCParamDesc& param = ParamAt(*FCommand, i);
    param.SetArraySize(FRowsPerExecution);
    param.MakeValueArray();
  }
  FStatementHead = head.ToString();
}

void TGDSLoader::Reset() {
  TCRLoader::Reset();
  // The parameters release the blob and time-zone objects of their items.
  FCommand->ClearParams();
}

void TGDSLoader::Finish() {
  Reset();
  TCRLoader::Finish();
}

void TGDSLoader::DoLoad() {
  if (LastRow >= LoadedRows) LoadPending();
}

void TGDSLoader::PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value) {
  // The checks first: a refused value sends nothing.
  CheckPutColumnData(ColumnIndex, Row);
  if (LastRow != -1 && Row > LastRow + 1 && LastRow - LoadedRows + 1 >= FRowsPerExecution)
    LoadPending();
  TCRLoader::PutColumnData(ColumnIndex, Row, Value);
  StoreValue(ParamAt(*FCommand, ColumnIndex), Row - LoadedRows - 1, Value);
}

void TGDSLoader::StoreValue(TIBCParamDesc& Param, int32_t Item, const Variant& Value) {
  if (!IsBlobKind(Param.GetDataType()) && !Param.IsTimeZoneParam()) {
    Param.SetItemValue(Item, Value);
    return;
  }
  if (Value.IsEmpty() || Value.IsNull()) {
    Param.SetItemNull(Item, true);
    return;
  }
  // The item keeps its object from row to row; a new one is made once.
  TSharedRef<TSharedObject> created;
  TSharedObject* object = Param.GetItemObject(Item);
  if (object == nullptr) {
    created = TSharedRef<TSharedObject>(Param.CreateItemObject());
    object = created.get();
  }
  if (auto* zoned = dynamic_cast<TIBCTimeStampTZ*>(object))
    CopyInto(*zoned, Value);
  else if (auto* blob = dynamic_cast<TBlob*>(object))
    CopyInto(*blob, Value);
  else
    IB_ASSERT(false, "IBCClasses");
  Param.SetItemObject(Item, object);
}

void TGDSLoader::LoadPending() {
  TParamDescs& params = *FCommand->GetParams();
  const int32_t pending = LastRow - LoadedRows + 1;
  const bool batch = params.Count() > 0 && params.GetItem(0)->GetArraySize() >= 2;
  const int32_t rows =
      !batch ? 1 : pending == FRowsPerExecution ? params.GetItem(0)->GetArraySize() : pending;
  if (batch)
    FCommand->Execute(rows, 0);
  else
    FCommand->InternalExecute();
  // Only a successful execution moves on: a failed one keeps its rows.
  LoadedRows = LastRow + 1;
  if (!ResetParams) return;
  for (int i = 0; i < params.Count(); ++i)
    for (int32_t item = 0; item < rows; ++item) params.GetItem(i)->SetItemNull(item, true);
}
