// The InterBase parameter: object values, the time-zone null state and the
// binding's buffers.
#include "interbase/IBCParamDesc.h"

#include <algorithm>

#include "foundation/DAConsts.h"
#include "dataaccess/CRCommand.h"
#include "interbase/IBCArray.h"
#include "interbase/IBCBlob.h"
#include "interbase/IBCCharsetMap.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"

bool IsTimeZoneDataType(uint16_t DataType) {
  return DataType >= dtTimeTZEx && DataType <= dtTimeStampTZ;
}

TIBCParamDesc::~TIBCParamDesc() {
  // The base destructor no longer reaches this class's ClearValue.
  try {
    TIBCParamDesc::ClearValue();
  } catch (...) {
  }
}

void TIBCParamDesc::ClearValue() {
  // The value array is the parameter's own: it goes with the value.
  OwnsValueArray = false;
  TParamDesc::ClearValue();
}

bool TIBCParamDesc::IsTimeZoneParam() const {
  return IsTimeZoneDataType(DataType) || IsTimeZoneDataType(SubDataType);
}

uint16_t TIBCParamDesc::TimeZoneCode() const {
  return IsTimeZoneDataType(DataType) ? DataType : SubDataType;
}

bool TIBCParamDesc::GetItemNull(int32_t Index) {
  if (IsTimeZoneParam()) {
    const Variant item = GetItemValue(Index);
    if (item.VarType() == varObjectRef) {
      auto* value = dynamic_cast<TIBCTimeStampTZ*>(TSharedObject::FromVariant(item));
      return value == nullptr || value->IsNull();
    }
  }
  return TParamDesc::GetItemNull(Index);
}

void TIBCParamDesc::SetItemNull(int32_t Index, bool Value) {
  if (IsTimeZoneParam()) {
    const Variant item = GetItemValue(Index);
    if (item.VarType() == varObjectRef) {
      if (auto* value = dynamic_cast<TIBCTimeStampTZ*>(TSharedObject::FromVariant(item)))
        value->SetNull(Value);
      return;
    }
  }
  TParamDesc::SetItemNull(Index, Value);
}

void TIBCParamDesc::SetValue(const Variant& NewValue) {
  TParamDesc::SetValue(NewValue);
  if (NewValue.VarType() == varUInt64 && DataType == dtUnknown) DataType = dtInt64;
}

bool TIBCParamDesc::IsBlobDataType() {
  return DataType == dtArray || TParamDesc::IsBlobDataType();
}

void TIBCParamDesc::AllocBlob() {
  if (!IsBlobDataType()) {
    TParamDesc::AllocBlob();
    return;
  }
  // A statement prepared again keeps its parameters: an object made for the
  // data type they had before (a wide blob under a memo now) would take the
  // value in the wrong form, and the server would read nothing.
  TVariantRows* rows = Value.Rows();
  if (rows == nullptr) {
    if (ParamObject != nullptr && !FitsObject(ParamObject)) ClearObjects();
    if (ParamObject == nullptr) {
      ParamObject = CreateItemObject();
      SetObject(ParamObject);
    }
    return;
  }
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    TSharedObject* kept = GetItemObject(index);
    if (kept != nullptr && FitsObject(kept)) continue;
    TSharedRef<TSharedObject> object(CreateItemObject());
    SetItemObject(index, object.get());
  }
}

bool TIBCParamDesc::FitsObject(TSharedObject* Obj) {
  if (DataType == dtArray) return dynamic_cast<TCustomIBCArray*>(Obj) != nullptr;
  if (IsTimeZoneParam()) return dynamic_cast<TIBCTimeStampTZ*>(Obj) != nullptr;
  if (DataType == dtObject) return true;  // the caller's own object
  auto* blob = dynamic_cast<TBlob*>(Obj);
  return blob != nullptr && blob->IsUnicode == (DataType == dtWideMemo);
}

TGDSConnection* TIBCParamDesc::Connection() const {
  TCRConnection* connection = Owner ? Owner->GetConnection() : nullptr;
  // Asked for every value bound: the exact class is answered without the
  // full cast.
  if (connection != nullptr && connection->ClassInfo() == TGDSConnection::StaticClassInfo())
    return static_cast<TGDSConnection*>(connection);
  return dynamic_cast<TGDSConnection*>(connection);
}

TSharedObject* TIBCParamDesc::CreateItemObject() {
  if (DataType == dtArray) return new TCustomIBCArray(nullptr, nullptr);
  if (IsTimeZoneParam()) return new TIBCTimeStampTZ(Connection(), TimeZoneCode());
  TGDSTransaction* transaction =
      Owner ? dynamic_cast<TGDSTransaction*>(Owner->GetTransaction()) : nullptr;
  return new TIBCBlob(Connection(), transaction, DataType == dtWideMemo);
}

const uint8_t* TIBCParamDesc::GetValueBytes(const Variant& Value) {
  const TVarType kind = Value.VarType();
  if (kind == varEmpty || kind == varNull || kind == varUnknown || kind == varObjectRef)
    return nullptr;
  if (const TVarArray* bytes = Value.Array(); bytes && bytes->ElementType() == varByte)
    return bytes->Data();
  RaiseError(SUnknownValueType);
}

void TIBCParamDesc::MakeValueArray() {
  if (ArraySize <= 1) return;
  ClearValue();
  Value = Variant::VariantRows(std::make_shared<TVariantRows>(static_cast<size_t>(ArraySize)));
  OwnsValueArray = true;
}

void TIBCParamDesc::FreeBuffers() {
  DataBuffer.clear();
  DataBuffer.shrink_to_fit();
  ItemCount = 0;
  ItemSize = 0;
  BufferDataType = 0;
  Indicators.assign(1, 0);
}

int32_t TTextRoom::Characters() const { return std::max<int32_t>(1, Bytes / Width); }

TTextRoom DescribedTextRoom(int16_t SqlType, int16_t SubType, int32_t SqlLen) {
  TTextRoom room;
  if (SqlType != SQL_TEXT && SqlType != SQL_VARYING) return room;
  room.Described = true;
  room.Bytes = std::max<int32_t>(SqlLen, 0);
  room.Set = SubType & 0xFF;
  room.Pad = room.Set == 1 ? 0 : ' ';
  if (room.Set < CharsetMapCount && CharsetMaps[room.Set].BytesPerChar > 0)
    room.Width = CharsetMaps[room.Set].BytesPerChar;
  return room;
}

void TIBCParamDesc::SettleServerFacts() {
  FDescribedRoom = DescribedTextRoom(DBSqlType, DBSqlSubType, DBSqlLen);
}

TTextRoom TIBCParamDesc::InputTextRoom(int32_t ValueBytes) const {
  if (FDescribedRoom.Described) return FDescribedRoom;
  TTextRoom room;
  TGDSConnection* connection = Connection();
  const bool unicode = connection && connection->ConvertsUnicode();
  const int32_t perChar = connection && connection->CharLength > 0 ? connection->CharLength : 1;
  // A text of unknown size (a parameter no column described, or one
  // described as no text) takes its value's bytes; on a Unicode connection
  // its repaired form may be longer, and a wide text's characters take up
  // to four bytes each in UTF-8.
  const bool wide = DataType == dtWideString || DataType == dtFixedWideChar;
  const int32_t size = Size != 0 ? Size : ValueBytes;
  const int64_t bytes = static_cast<int64_t>(size) * (unicode ? perChar : wide ? 4 : 1);
  room.Bytes = static_cast<int32_t>(std::min<int64_t>(bytes, static_cast<int64_t>(MaxClientLength)));
  return room;
}

bool TIBCParamDesc::SendsValueAsText() const {
  if (!FDescribedRoom.Described || IsOutput()) return false;
  switch (DataType) {
    case dtBoolean:
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtInt32:
    case dtUInt16:
    case dtInt64:
    case dtUInt32:
    case dtUInt64:
    case dtSingle:
    case dtFloat:
    case dtExtended:
    case dtCurrency:
    case dtBCD:
    case dtFMTBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtSQLTimeStamp: return !IsTimeZoneParam();
    default: return false;
  }
}

bool TIBCParamDesc::IsOutput() const {
  return ParamType == pdOutput || ParamType == pdInputOutput || ParamType == pdResult;
}

void TIBCParamDesc::AllocBuffer(int32_t RowCount, TSQLVARAccessor& Var, int32_t ValueBytes,
                                bool AsText) {
  TGDSConnection* connection = Connection();
  const bool unicode = connection && connection->ConvertsUnicode();
  const int32_t perChar = connection && connection->CharLength > 0 ? connection->CharLength : 1;
  const bool firebird4 = connection && connection->GetConnected() && connection->IsFirebirdVersion(4);
  const int32_t dialect = connection ? connection->SQLDialect : 3;

  if (IsTextOrBytesKind(DataType) || DataType == dtGuid) {
    const int32_t maxSize = connection ? GetMaxStringSize(connection) : 0;
    if (IsOutput() && (Size == 0 || Size == maxSize)) Size = Var.SqlLen();
    else if (DataType == dtGuid && ParamType == pdUnknown && (Size == 0 || Size == maxSize)) Size = 16;
  }
  const int32_t size = Size;
  // An output's slot takes the client's text of the size with its length.
  const int32_t outputRoom = (unicode ? size * perChar : size) + 3;
  // An input's text or bytes take the parameter's true room: what it holds
  // goes to the server, which checks the column's length; what it does not
  // is refused, never cut, and pad beyond it is not sent (the server drops
  // such pad by its own rule). Asked only for the slots that hold it.
  const bool output = IsOutput();
  auto textRoom = [&] { return output ? outputRoom : InputTextRoom(ValueBytes).Bytes; };
  int32_t slot;
  if (!output && AsText) {
    slot = textRoom();
  } else if ((DataType == dtFMTBCD || DataType == dtFloat) && (DBType == 419 || DBType == 421)) {
    slot = 16;
  } else if ((DataType == dtFMTBCD || DataType == dtFloat) && DBType == 420) {
    slot = 8;
  } else if (IsTimeZoneParam()) {
    const uint16_t zone = TimeZoneCode();
    slot = zone == dtTimeTZ || zone == dtTimeTZEx ? 8 : 12;
  } else {
    switch (DataType) {
      case dtUnknown: slot = 0; break;
      case dtString:
      case dtFixedChar: slot = textRoom(); break;
      case dtWideString:
      case dtFixedWideChar:
        slot = output ? (unicode ? size * perChar : size * 4) + 4 : textRoom();
        break;
      case dtInt8:
      case dtInt16:
      case dtUInt8:
      case dtBoolean: slot = 2; break;
      case dtInt32:
      case dtUInt16:
      case dtSingle: slot = 4; break;
      case dtInt64:
      case dtUInt32:
      case dtUInt64:
      case dtFloat:
      case dtCurrency:
      case dtBCD: slot = 8; break;
      case dtFMTBCD: slot = firebird4 ? 1024 * (unicode ? perChar : 1) + 3 : 8; break;
      case dtDate:
      case dtTime: slot = dialect == 3 ? 4 : 8; break;
      case dtDateTime:
      case dtSQLTimeStamp: slot = 8; break;
      case dtBytes:
      case dtVarBytes: slot = (output ? size : textRoom()) + 2; break;
      case dtBlob:
      case dtMemo:
      case dtWideMemo:
      case dtArray: slot = 8; break;
      case dtGuid: slot = (unicode && IsOutput() ? size * perChar : size) + 2; break;
      default: RaiseError(SUnknownDataType);
    }
  }

  const int32_t count = std::max(RowCount > 0 ? RowCount : ArraySize, 1);
  if (!DataBuffer.empty() && ItemCount == count && ItemSize == slot && BufferDataType == DataType)
    return;
  FreeBuffers();
  Indicators.assign(static_cast<size_t>(count), -1);
  // One byte at least, so that every slot has an address of its own.
  DataBuffer.assign(std::max<size_t>(static_cast<size_t>(count) * slot, 1), 0);
  ItemCount = count;
  ItemSize = slot;
  BufferDataType = DataType;
}
