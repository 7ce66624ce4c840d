// The record set's ARRAY columns: the array type of each column, one array
// value per record holding the fetched id (read whole at fetch when cached),
// element fields named by index, and the values' null state, copies and
// variants.
#include <string>

#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/RecordBytes.h"

namespace {

// A field's slot lies DataOffset bytes into the record buffer.
void* ValueAt(void* RecBuf, const TFieldDesc* Field) {
  return static_cast<uint8_t*>(RecBuf) + Field->DataOffset;
}

// The array value a record slot refers to, if any.
TCustomIBCArray* ArrayIn(const void* Slot) {
  // The slot holds a shared-object pointer. The cast yields nil when the slot is empty or holds
  // another kind of object, such as a time-zone value.
  return dynamic_cast<TCustomIBCArray*>(static_cast<TSharedObject*>(ReadPtr(Slot)));
}

}  // namespace

// The relation name is unquoted before the array type is built for this connection, the command's
// transaction and the column's actual name.
void TGDSRecordSet::DescribeArrayField(TIBCFieldDesc& Field, const std::string& Relation) {
  const TSQLInfo& sqlInfo = NameSQLInfo();
  const std::string table = sqlInfo.IsQuoted(Relation) ? sqlInfo.UnQuote(Relation) : Relation;
  TSharedRef<TIBCArrayType> type(new TIBCArrayType(
      GDSConnection(), static_cast<TGDSTransaction*>(FCommand->GetTransaction()), table,
      Field.ActualName, true));
  Field.SetObjectType(type.get());
}

// Element fields are made only when the element-fields property is on and the array type is set.
void TGDSRecordSet::ExpandArrayField(TFieldDesc& Field) {
  if (FElementFields && Field.DataType() == dtArray && Field.ObjectType())
    CreateObjectFields(Field.ObjectType(), &Field);
}

// For example, with LowBound 1, Index 0 is named "[1]" and Index 2 is named "[3]".
std::string TGDSRecordSet::GetChildFieldName(TObjectType* ObjectType, int32_t Index) {
  // Elements are named by their index in the dimension, not by position.
  if (auto* type = dynamic_cast<TIBCArrayType*>(ObjectType))
    return "[" + std::to_string(Index + type->LowBound) + "]";
  return TCRRecordSet::GetChildFieldName(ObjectType, Index);
}

// Child element fields, calculated fields and non-array fields get nil; for any other field the
// result is whatever array object the slot refers to.
TCustomIBCArray* TGDSRecordSet::GetArray(TFieldDesc* Field, void* RecBuf) {
  if (Field->DataType() != dtArray || Field->HasParent() || Field->FieldDescKind == fdkCalculated)
    return nullptr;
  return ArrayIn(ValueAt(RecBuf, Field));
}

// Without a connected connection, the array gets no connection or transaction. A type naming both
// table and column ties the array to them. The slot takes the gateway, and Release leaves the
// single reference with the record, which FreeComplexField later drops.
void TGDSRecordSet::CreateArrayField(void* RecBuf, TFieldDesc* Field) {
  TGDSConnection* connection = GDSConnection();
  const bool connected = connection && connection->GetConnected();
  auto* type = dynamic_cast<TIBCArrayType*>(Field->ObjectType());
  TGDSConnection* owner = connected ? connection : nullptr;
  auto* transaction =
      connected ? static_cast<TGDSTransaction*>(FCommand->GetTransaction()) : nullptr;
  TSharedRef<TCustomIBCArray> array(
      type && !type->TableName().empty() && !type->ColumnName().empty()
          ? new TCustomIBCArray(owner, transaction, type->TableName(), type->ColumnName())
          : new TCustomIBCArray(owner, transaction));
  array->SetObjectTypeAndDesc(type);
  array->SetCached(GDSCommand()->CacheArrays);
  WritePtr(ValueAt(RecBuf, Field), array->GetGateway());
  array.Release();  // the record holds it now
}

void TGDSRecordSet::FreeComplexField(void* RecBuf, TFieldDesc* Field) {
  // Arrays and time-zone values are shared objects the record holds.
  if (Field->DataType() != dtArray && !IsTimeZoneDataType(Field->DataType())) {
    TCRRecordSet::FreeComplexField(RecBuf, Field);
    return;
  }
  auto* obj = static_cast<TSharedObject*>(ReadPtr(ValueAt(RecBuf, Field)));
  if (!obj) return;
  // RefCount is read before Free, since the object may be gone afterwards. The slot is cleared
  // only when this was the last reference.
  const bool last = obj->RefCount() == 1;
  obj->Free();
  if (last) WritePtr(ValueAt(RecBuf, Field), nullptr);
}

void TGDSRecordSet::CopyComplexField(const void* Source, void* Dest, TFieldDesc* Field) {
  if (IsTimeZoneDataType(Field->DataType())) {
    CopyTimeZoneField(Source, Dest, Field);
    return;
  }
  if (Field->DataType() != dtArray) {
    TCRRecordSet::CopyComplexField(Source, Dest, Field);
    return;
  }
  TCustomIBCArray* from = GetArray(Field, const_cast<void*>(Source));
  TCustomIBCArray* to = GetArray(Field, Dest);
  // Arrays are copied by value through Assign. A missing array on either side, or the same object
  // on both, copies nothing.
  if (from && to && from != to) to->Assign(from);
}

bool TGDSRecordSet::ArrayIsNull(TFieldDesc* Field, void* RecBuf) {
  TCustomIBCArray* array = GetArray(Field, RecBuf);
  // A record with no array object counts as null.
  return array == nullptr || array->GetIsNull();
}

void TGDSRecordSet::GetFieldAsVariant(const void* Data, uint16_t DataLen, uint16_t DataType,
                                      uint16_t SubDataType, bool HasParent, bool Fixed,
                                      Variant& Value, bool UseRollback) {
  if (IsTimeZoneDataType(DataType)) {
    Value = TimeZoneFieldAsVariant(Data);
    return;
  }
  if (DataType != dtArray) {
    TCRRecordSet::GetFieldAsVariant(Data, DataLen, DataType, SubDataType, HasParent, Fixed, Value,
                                    UseRollback);
    return;
  }
  // A nested level of an element field is no value of its own.
  TCustomIBCArray* array = HasParent ? nullptr : ArrayIn(Data);
  // A null or missing array gives a Null variant; otherwise the whole array becomes a variant
  // array.
  if (array == nullptr || array->GetIsNull()) {
    Value = Variant::Null();
    return;
  }
  array->GetArrayAsVariant(Value);
}

void TGDSRecordSet::StoreFetchedArrayID(TFieldDesc& Field, void* RecBuf, const void* Slot) {
  // The fetched slot holds an 8-byte array id, which is stored only when the record already has an
  // array object.
  if (TCustomIBCArray* array = GetArray(&Field, RecBuf)) array->SetArrayID(ReadAt<int64_t>(Slot));
}

void TGDSRecordSet::ReadFetchedArrays(PBlockHeader Block, int32_t Count) {
  // Arrays are read at fetch only when caching is on and deferred reads are off. Each top-level
  // data array of the Count rows is then read whole, and an id of 0 is skipped.
  if (FDeferredArrayRead || !GDSCommand()->CacheArrays) return;
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (f->DataType() != dtArray || f->HasParent() || f->FieldDescKind != fdkData) continue;
    for (int row = 0; row < Count; ++row) {
      TCustomIBCArray* array = GetArray(f, ItemRecord(BlockManager->ItemAt(Block, row)));
      if (array && array->GetArrayID() != 0) array->ReadArray();
    }
  }
}
