// The InterBase cursor and its type.
#include "python/Python_InterBaseCursor.h"

#include <algorithm>

#include "dataaccess/CRTransaction.h"
#include "interbase/IBCBlob.h"
#include "interbase/IBCCharsetMap.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCValueText.h"
#include "recorddata/DataTypeCodes.h"

namespace {
// BLOB columns of either kind: binary (416) and text (417).
bool IsBlobDBType(int32_t DBType) { return DBType == ibcBlob || DBType == ibcText; }

// CHAR and VARCHAR columns of any set, OCTETS too.
bool IsTextDBType(int32_t DBType) {
  return DBType == ibcChar || DBType == ibcVarchar || DBType == ibcBinary ||
         DBType == ibcVarbinary;
}

// The name of a character set id; "Unknown" for one outside the table,
// which has no codec either.
const char* CharsetName(uint16_t Id) {
  return Id < CharsetMapCount ? CharsetMaps[Id].Name : "Unknown";
}
}  // namespace

TCRRecordSetClass TPythonInterBaseCursor::GetRecordSetClass() const {
  return &TGDSRecordSet::Create;
}

TCRTransaction* TPythonInterBaseCursor::Transaction() const noexcept {
  TPythonConnection* connection = Connection();
  TCRConnection* internal = connection != nullptr ? connection->InternalConnection() : nullptr;
  return internal != nullptr ? internal->GetInternalTransaction() : nullptr;
}

void TPythonInterBaseCursor::AttachToTransaction(TCRRecordSet& Target) {
  Target.GetCommand()->SetProp(prDescribeParams, Variant(true));
  TCRTransaction& transaction = *Transaction();
  Target.SetTransaction(&transaction);
  if (!transaction.GetInTransaction()) transaction.StartTransaction();
}

void TPythonInterBaseCursor::CreateRecordSet() {
  TPythonCursor::CreateRecordSet();
  AttachToTransaction(*recordSet_);
}

uint16_t TPythonInterBaseCursor::ChooseParamDataType(TParamDesc& Param, TPythonType Kind,
                                                     uint16_t DataType) {
  auto* param = dynamic_cast<TIBCParamDesc*>(&Param);
  if (param == nullptr) return DataType;
  // A str for a CHAR or VARCHAR goes as text at any length, so that its room
  // decides as for a shorter one (bytes beyond it that are the set's pad
  // alone go, the server dropping them; anything else is refused): as a text
  // BLOB the server would refuse it whole.
  if (Kind == ptUnicode && DataType == dtMemo && IsTextDBType(param->DBType)) return dtString;
  if (!IsBlobDBType(param->DBType)) return DataType;
  switch (Kind) {
    case ptUnicode: return dtMemo;
    case ptBytes:
    case ptBinary: return dtBlob;
    default: return DataType;
  }
}

size_t TPythonInterBaseCursor::DescribedTextRoom(TParamDesc& Param) {
  auto* param = dynamic_cast<TIBCParamDesc*>(&Param);
  if (param == nullptr || !IsTextDBType(param->DBType)) return 0;
  // Asked once per prepare (the binding keeps the answer with the
  // statement's other facts). A statement kept across a change of
  // definitions is prepared again before it is written (Prepare): until
  // then its room is not known.
  if (RecordSet() == nullptr || RecordSet()->GetCommand()->DefinitionsChanged()) return 0;
  const TTextRoom room = param->InputTextRoom(0);
  return room.Described ? static_cast<size_t>(std::max(room.Bytes, 0)) : 0;
}

void TPythonInterBaseCursor::CheckTextRoom(TParamDesc& Param, std::string_view Bytes,
                                           size_t Length) {
  auto* param = dynamic_cast<TIBCParamDesc*>(&Param);
  const size_t room = DescribedTextRoom(Param);
  if (param == nullptr || room == 0 || Length <= room) return;
  // The room is the slot the writer gives a text of a described room.
  if (Bytes.empty())
    RefuseTextLength(*param, Length, room);
  else
    TextLengthInRoom(*param, Bytes, room);
}

TSharedObject* TPythonInterBaseCursor::LendBlobContent(TParamDesc& Param, int32_t Index,
                                                      std::string_view Bytes) {
  const uint16_t dataType = Param.GetDataType();
  if ((dataType != dtMemo && dataType != dtBlob) || Bytes.size() > UINT32_MAX) return nullptr;
  auto* blob = dynamic_cast<TIBCBlob*>(Param.GetItemObject(Index));
  if (blob == nullptr || blob->IsUnicode) return nullptr;
  blob->LendContent(Bytes.data(), static_cast<uint32_t>(Bytes.size()));
  return blob;
}

void TPythonInterBaseCursor::EndBlobLoan(TSharedObject& Blob) noexcept {
  if (auto* blob = dynamic_cast<TIBCBlob*>(&Blob)) blob->EndLoan();
}

TPythonTextCodec TPythonInterBaseCursor::ConnectionTextCodec() const {
  // Made when the connection connected: a copy, since the caller may run
  // Python code (a codec) that closes the connection while it holds it.
  TPythonConnection* connection = Connection();
  return connection != nullptr ? connection->TextCodec : TPythonTextCodec{};
}

const TPythonTextCodec& TPythonInterBaseCursor::SetTextCodec(int32_t CharsetId,
                                                             bool Fixed) const {
  // After the table's sets: an id beyond it ("Unknown"), then no descriptor;
  // each kind's slots apart.
  const size_t kinds = size_t(CharsetMapCount) + 2;
  const size_t slot = (Fixed ? kinds : 0) +
                      (CharsetId < 0                 ? size_t(CharsetMapCount) + 1
                       : CharsetId < CharsetMapCount ? size_t(CharsetId)
                                                     : size_t(CharsetMapCount));
  if (setCodecs_.empty()) setCodecs_.resize(2 * kinds);
  TSetCodec& kept = setCodecs_[slot];
  if (!kept.Asked) {
    const char* name = CharsetId < 0 ? nullptr : CharsetName(uint16_t(CharsetId));
    kept.Codec = ColumnTextCodec(textCodec_, name);
    if (Fixed) kept.Codec = FixedTextCodec(std::move(kept.Codec));
    kept.Asked = true;
  }
  return kept.Codec;
}

void TPythonInterBaseCursor::ForgetStatementAnswers() noexcept {
  TPythonCursor::ForgetStatementAnswers();
  for (TSetCodec& kept : setCodecs_) kept.Asked = false;
}

const TPythonTextCodec& TPythonInterBaseCursor::FieldTextCodec(TFieldDesc& Field) const {
  // Asked on every connection: a column of set NONE or OCTETS holds bytes
  // the server hands over unconverted (ColumnTextCodec).
  auto* field = dynamic_cast<TIBCFieldDesc*>(&Field);
  return SetTextCodec(field != nullptr ? int32_t(field->CharsetID) : -1, false);
}

const TPythonTextCodec& TPythonInterBaseCursor::ParamTextCodec(TParamDesc& Param) const {
  // Asked on every connection: a parameter of set NONE or OCTETS takes the
  // escapes of bytes as those bytes (ColumnTextCodec).
  // A CHAR of some sets keeps no escape (FixedTextCodec): the value meets
  // the kind it was described as, on every road (a batch's block declares a
  // VARCHAR, whose value the server then puts into the CHAR alike).
  auto* param = dynamic_cast<TIBCParamDesc*>(&Param);
  return param != nullptr ? SetTextCodec(int32_t(param->CharsetID), param->DBSqlType == SQL_TEXT)
                          : SetTextCodec(-1, false);
}

int32_t TPythonInterBaseCursor::ParamTypeCode(TParamDesc& Param) {
  auto* param = dynamic_cast<TIBCParamDesc*>(&Param);
  return param != nullptr && param->DBType > 0 ? param->DBType : 0;
}

bool TPythonInterBaseCursorType::InitType(PyObject* Argument) {
  AddCallProcMethod(*this);
  return TPythonCursorType::InitType(Argument);
}

std::unique_ptr<TPythonObjectType> CreateInterBaseCursorType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonInterBaseCursorType>(Owner);
}
