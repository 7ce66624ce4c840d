// The InterBase parameter: object values, the time-zone null state and the
// binding's buffers.
#include "interbase/IBCParamDesc.h"

#include "dataaccess/CRCommand.h"
#include "interbase/IBCArray.h"
#include "interbase/IBCBlob.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"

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
  TVariantRows* rows = Value.Rows();
  if (rows == nullptr) {
    if (ParamObject == nullptr) {
      ParamObject = CreateItemObject();
      SetObject(ParamObject);
    }
    return;
  }
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    if (GetItemObject(index) != nullptr) continue;
    TSharedRef<TSharedObject> object(CreateItemObject());
    SetItemObject(index, object.get());
  }
}

TGDSConnection* TIBCParamDesc::Connection() const {
  return Owner ? dynamic_cast<TGDSConnection*>(Owner->GetConnection()) : nullptr;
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
