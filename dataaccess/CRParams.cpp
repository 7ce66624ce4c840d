// Parameter descriptors: value forms, null bookkeeping and blob references;
// the parameter list and the marker occurrences.
#include "dataaccess/CRParams.h"

#include "dataaccess/CRConnection.h"
#include "foundation/DAConsts.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Text.h"

namespace {

// Both an unassigned variant and an explicit null count as null, both for the scalar IsNull flag
// and for batch entries.
bool IsEmptyOrNull(const Variant& V) { return V.IsEmpty() || V.IsNull(); }

}  // namespace

// ---------------------------------------------------------------- TParamDesc

TParamDesc::~TParamDesc() {
  // The call is qualified so that the base version runs. The catch keeps a failing blob from
  // letting an exception leave the destructor.
  try {
    TParamDesc::ClearValue();
  } catch (...) {
    // A blob whose alive mark is broken refuses to go; nothing can be done here.
  }
  // ClearObjects only lets go of ParamObject for blob data types, so a reference kept under any
  // other type is dropped here.
  DropSharedRef(ParamObject);
}

void TParamDesc::CheckIndex(int32_t Index) const {
  // Index 0 always passes, even for a scalar. With ArraySize 1, index 1 fails; with ArraySize 3,
  // index 2 passes and 3 fails.
  if (Index < 0 || (Index > 0 && Index >= ArraySize)) throw ERangeError(SInvalidIndex);
}

Variant* TParamDesc::Entry(int32_t Index) {
  TVariantRows* rows = Value.Rows();
  // A scalar yields nil without any index check, so callers that must reject a bad index call
  // CheckIndex first.
  if (rows == nullptr) return nullptr;
  if (Index < 0 || static_cast<size_t>(Index) >= rows->size()) throw ERangeError(SInvalidIndex);
  return &(*rows)[static_cast<size_t>(Index)];
}

void TParamDesc::ReleaseEntryObject(Variant& Item) {
  if (Item.VarType() != varObjectRef) return;
  TSharedObject* obj = TSharedObject::FromVariant(Item);
  // The entry is nulled before the object is freed, so it never points at a released object.
  Item = Variant::Null();
  TSharedObject::Free(obj);
}

void TParamDesc::AllocValues() {
  // ArraySize 3 gives three empty entries. A size of 1 or less leaves Value untouched.
  if (ArraySize > 1)
    Value = Variant::VariantRows(std::make_shared<TVariantRows>(static_cast<size_t>(ArraySize)));
}

void TParamDesc::ClearValue() {
  // This runs while DataType still holds the type whose objects are being released.
  ClearObjects();
  if (TVariantRows* rows = Value.Rows()) {
    // Objects that entries of another data type took go with the rows.
    for (Variant& item : *rows) ReleaseEntryObject(item);
    // Clear leaves Value empty rather than null, and IsNull is not changed.
    Value.Clear();
  }
}

bool TParamDesc::GetItemNull(int32_t Index) {
  Variant* item = Entry(Index);
  if (item == nullptr) return GetNull();
  // A blob entry is null when it holds no object or its blob is null. An object that is not a
  // TBlob counts as not null.
  if (IsBlobDataType() && item->VarType() == varObjectRef) {
    TSharedObject* obj = TSharedObject::FromVariant(*item);
    auto* blob = dynamic_cast<TBlob*>(obj);
    return obj == nullptr || (blob != nullptr && blob->IsNull());
  }
  return IsEmptyOrNull(*item);
}

void TParamDesc::SetItemNull(int32_t Index, bool NewValue) {
  if (!NewValue) return;
  Variant* item = Entry(Index);
  if (item == nullptr) {
    SetNull(true);
  } else if (IsBlobDataType() && item->VarType() == varObjectRef) {
    if (auto* blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(*item))) blob->Clear();
  } else {
    // Writing an empty variant through SetItemValue also releases any object the entry referred
    // to.
    SetItemValue(Index, Variant());
  }
}

TSharedObject* TParamDesc::GetItemObject(int32_t Index) {
  Variant* item = Entry(Index);
  return TSharedObject::FromVariant(item != nullptr ? *item : Value);
}

void TParamDesc::SetItemObject(int32_t Index, TSharedObject* Obj) {
  // The check runs before Entry so that an invalid index is rejected on a scalar too.
  CheckIndex(Index);
  Variant* item = Entry(Index);
  if (item == nullptr) {
    // A scalar's object is counted in ParamObject, which the value refers to.
    SetSharedRef(ParamObject, Obj);
    if (Obj != nullptr)
      SetObject(Obj);
    else
      Value = Variant::Null();
    IsNull = Obj == nullptr;
    return;
  }
  TSharedObject* old = item->VarType() == varObjectRef ? TSharedObject::FromVariant(*item) : nullptr;
  // Re-setting the same object leaves its single counted reference as it is.
  if (old == Obj && Obj != nullptr) return;
  if (Obj != nullptr) {
    Obj->AddRef();
    *item = Variant::ObjectRef(Obj);
  } else {
    *item = Variant::Null();
  }
  // The old object is released only after the entry already refers to the new one.
  TSharedObject::Free(old);
}

Variant TParamDesc::GetItemValue(int32_t Index) {
  Variant* item = Entry(Index);
  // For a scalar, any index returns the whole value.
  return item != nullptr ? *item : Value;
}

void TParamDesc::SetItemValue(int32_t Index, const Variant& NewValue) {
  CheckIndex(Index);
  Variant* item = Entry(Index);
  if (item == nullptr) {
    Value = NewValue;
    // Only the scalar keeps an IsNull flag; batch entries carry their nullness in themselves.
    IsNull = IsEmptyOrNull(Value);
  } else if (NewValue.VarType() == varObjectRef) {
    // Objects in entries are counted; this takes the entry's reference.
    SetItemObject(Index, TSharedObject::FromVariant(NewValue));
  } else {
    // An entry that held an object drops its reference before a plain value replaces it.
    ReleaseEntryObject(*item);
    *item = NewValue;
  }
}

// Value, ArraySize, Precision, Scale and the object are left as they are.
void TParamDesc::Assign(const TParamDesc* Source) {
  Name = Source->Name;
  DataType = Source->DataType;
  SubDataType = Source->SubDataType;
  ParamType = Source->ParamType;
  Size = Source->Size;
  IsNull = Source->IsNull;
  Bound = Source->Bound;
  ConvertEOL = Source->ConvertEOL;
  GeneratorFlag = Source->GeneratorFlag;
}

void TParamDesc::Clear() {
  // SetArraySize(1) discards every entry and its objects; AllocValues then leaves Value empty.
  if (ArraySize > 1) SetArraySize(1);
  if (auto* blob = dynamic_cast<TBlob*>(ParamObject)) blob->Clear();
}

int32_t TParamDesc::GetMaxStringSize(TCRConnection* Connection) {
  Variant size;
  Connection->GetProp(prMaxStringSize, size);
  return size.AsInteger();
}

void TParamDesc::SetDataType(uint16_t NewValue) {
  // Setting the same type keeps the objects. ClearObjects must run before DataType changes,
  // because it decides by the old type.
  if (NewValue == DataType) return;
  ClearObjects();
  if (ArraySize > 1) {
    ClearValue();
    // The rows stay, emptied: entries are always there for a batch parameter.
    AllocValues();
  }
  DataType = NewValue;
}

void TParamDesc::SetArraySize(int32_t NewValue) {
  // Entries are not carried over. Going from 3 to 5 discards all three entries and allocates five
  // empty ones.
  if (NewValue == ArraySize) return;
  ClearValue();
  ArraySize = NewValue;
  AllocValues();
}

void TParamDesc::SetSize(int32_t NewValue) {
  if (NewValue == Size) return;
  // A scalar value survives a size change, but batch entries are discarded.
  const bool batch = ArraySize > 1;
  if (batch) ClearValue();
  Size = NewValue;
  if (batch) AllocValues();
}

void TParamDesc::SetValue(const Variant& NewValue) {
  if (const std::shared_ptr<TVariantRows>* rows = NewValue.SharedRows()) {
    SetValueArray(*rows);
    return;
  }
  // The entries' objects go with the rows they leave.
  if (Value.IsVariantRows()) ClearValue();
  Value = NewValue;
  IsNull = IsEmptyOrNull(Value);
}

void TParamDesc::SetValueArray(std::shared_ptr<TVariantRows> Values) {
  IB_ASSERT(Values != nullptr, "CRAccess");
  ClearValue();
  // The count is read before Values is moved away.
  const auto count = static_cast<int32_t>(Values->size());
  Value = Variant::VariantRows(std::move(Values));
  // With a single row, ArraySize becomes 1 but Value stays in batch form, so Entry still finds the
  // row.
  ArraySize = count;
  IsNull = false;
}

Variant* TParamDesc::GetItemPtr(int32_t Index) {
  CheckIndex(Index);
  Variant* item = Entry(Index);
  // The pointer stays valid only until the value or its rows are replaced.
  return item != nullptr ? item : &Value;
}

bool TParamDesc::FitsObject(TSharedObject* Obj) {
  auto* blob = dynamic_cast<TBlob*>(Obj);
  // A non-blob object always fits. A Unicode blob on dtMemo does not fit, so AllocBlob replaces
  // it.
  return blob == nullptr || blob->IsUnicode == (DataType == dtWideMemo);
}

void TParamDesc::AllocBlob() {
  if (!IsBlobDataType()) return;
  TVariantRows* rows = Value.Rows();
  if (rows == nullptr) {
    // A blob of the wrong width is dropped first, so the check on the next line creates a fresh
    // blob.
    if (ParamObject != nullptr && !FitsObject(ParamObject)) ClearObjects();
    if (ParamObject == nullptr) {
      ParamObject = new TBlob(DataType == dtWideMemo);
      SetObject(ParamObject);
    }
    return;
  }
  for (size_t i = 0; i < rows->size(); ++i) {
    TSharedObject* kept = GetItemObject(static_cast<int32_t>(i));
    if (kept != nullptr && FitsObject(kept)) continue;
    TSharedRef<TBlob> blob(new TBlob(DataType == dtWideMemo));
    // The entry takes its own reference through SetItemObject.
    SetItemObject(static_cast<int32_t>(i), blob.get());
  }
}

void TParamDesc::ClearObjects() {
  // Other data types keep their objects.
  if (!IsBlobDataType()) return;
  if (TVariantRows* rows = Value.Rows()) {
    for (Variant& item : *rows) {
      ReleaseEntryObject(item);
      item = Variant::Null();
    }
    return;
  }
  if (ParamObject == nullptr) return;
  // The value must not go on pointing at a blob that is released.
  if (GetObject() == ParamObject) {
    Value = Variant::Null();
    IsNull = true;
  }
  TSharedObject* obj = ParamObject;
  // ParamObject is nulled before Free, so it never names a released object.
  ParamObject = nullptr;
  obj->Free();
}

bool TParamDesc::IsBlobDataType() {
  return DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo ||
         DataType == dtObject;
}

TSharedObject* TParamDesc::GetObject() {
  return Value.VarType() == varObjectRef ? TSharedObject::FromVariant(Value) : nullptr;
}

void TParamDesc::SetObject(TSharedObject* Obj) { Obj->ToVariant(Value); }

void TParamDesc::SetNull(bool NewValue) {
  IsNull = NewValue;
  // Object values and the batch form keep their value; only the flag changes.
  if (Value.VarType() == varObjectRef || ArraySize != 1) return;
  if (NewValue)
    Value = Variant::Null();
  else if (Value.IsNull())
    Value = Variant();
}

// ---------------------------------------------------------------- TParamDescs

int TParamDescs::IndexOf(const std::string& Name) const {
  // This is a linear scan, so among duplicate names the first one wins; nil slots are skipped.
  for (int i = 0; i < Count(); ++i) {
    const TParamDesc* param = GetItem(i);
    if (param != nullptr && SameText(param->GetName(), Name)) return i;
  }
  return -1;
}

TParamDesc* TParamDescs::FindParam(const std::string& Name) const {
  const int index = IndexOf(Name);
  return index >= 0 ? GetItem(index) : nullptr;
}

TParamDesc* TParamDescs::ParamByName(const std::string& Name) const {
  TParamDesc* param = FindParam(Name);
  IB_ASSERT(param != nullptr, "CRAccess");
  return param;
}

// ---------------------------------------------------------------- TDAParamInfo

void TDAParamInfo::Assign(const TPersistent* Source) {
  const auto* source = dynamic_cast<const TDAParamInfo*>(Source);
  // Any other source is handled by the collection item's own Assign.
  if (source == nullptr) {
    TCollectionItem::Assign(Source);
    return;
  }
  Field = source->Field;
  Old = source->Old;
  ParamName = source->ParamName;
  ParamType = source->ParamType;
  ParamRef = source->ParamRef;
  SB = source->SB;
  StartPosition = source->StartPosition;
  EndPosition = source->EndPosition;
}
