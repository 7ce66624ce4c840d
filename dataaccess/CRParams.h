// A command's parameter descriptors (scalar, batch and blob values) and the
// occurrences of parameter markers in its final text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/CRProps.h"
#include "foundation/CRTypes.h"
#include "recorddata/SharedObjects.h"
#include "runtime/Classes.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

class AnsiStringBuilder;
class TCRCommand;
class TCRConnection;
class TFieldDesc;
class TParamDesc;

using TParamDescClass = TParamDesc* (*)();

// One parameter: name, type, direction, sizes and its value. The value is a
// scalar variant, a shared object (a blob parameter, whose blob ParamObject
// owns), or the batch form (Variant::VariantRows) with one entry per row.
// Every object that a batch entry refers to holds one counted reference of
// that entry. Indexes are 0-based; an index below 0, or above 0 and not
// below ArraySize, raises ERangeError "Array index out of range".
class TParamDesc : public TObject {
  IB_OBJECT_CLASS(TParamDesc, TObject)

public:
  TParamDesc() = default;
  // Releases the objects and the value. A provider whose ClearObjects or
  // ClearValue does more calls them in its own destructor.
  ~TParamDesc() override;
  TParamDesc(const TParamDesc&) = delete;
  TParamDesc& operator=(const TParamDesc&) = delete;
  static TParamDesc* Create() { return new TParamDesc(); }

  // ---- virtual operations ----
  // With ArraySize above 1: ArraySize empty entries become the batch value.
  virtual void AllocValues();
  // ClearObjects; a batch value becomes empty.
  virtual void ClearValue();
  virtual bool GetItemNull(int32_t Index);
  // Only True acts: a batch blob entry's blob is cleared, another batch entry
  // becomes empty, a scalar becomes null.
  virtual void SetItemNull(int32_t Index, bool Value);
  // Nil for an empty or null entry; a plain value fails the consistency check.
  virtual TSharedObject* GetItemObject(int32_t Index);
  // The entry takes a reference of Obj and drops the one it held; nil makes
  // it null. On a scalar the reference is ParamObject's.
  virtual void SetItemObject(int32_t Index, TSharedObject* Obj);
  virtual Variant GetItemValue(int32_t Index);
  virtual void SetItemValue(int32_t Index, const Variant& Value);
  // Copies the description and the flags, not the value.
  virtual void Assign(const TParamDesc* Source);
  // Back to a scalar; an attached blob is emptied.
  virtual void Clear();
  // The connection's prMaxStringSize.
  virtual int32_t GetMaxStringSize(TCRConnection* Connection);
  virtual void SetDataType(uint16_t Value);
  virtual void SetSubDataType(uint16_t Value) { SubDataType = Value; }
  virtual void SetParamType(TParamDirection Value) { ParamType = Value; }
  virtual void SetArraySize(int32_t Value);
  virtual void SetSize(int32_t Value);
  virtual Variant GetValue() { return Value; }
  // A batch-form variant goes to SetValueArray.
  virtual void SetValue(const Variant& NewValue);
  // The rows become the batch value; ArraySize is their count.
  virtual void SetValueArray(std::shared_ptr<TVariantRows> Values);
  virtual void SetValueArray2(std::shared_ptr<TVariantRows> Values) {
    SetValueArray(std::move(Values));
  }
  // The entry's address, or that of the scalar value.
  virtual Variant* GetItemPtr(int32_t Index);
  // Blob types: a new blob for every batch entry without one that fits
  // (FitsObject; UTF-16 for dtWideMemo), or one ParamObject for a scalar.
  // An object kept from another data type is replaced, never reused.
  virtual void AllocBlob();
  // Whether an object the parameter keeps is of the kind its data type takes:
  // a blob of the width of the type (UTF-16 only for dtWideMemo).
  virtual bool FitsObject(TSharedObject* Obj);
  // Blob types: batch entries drop their objects and become null; a scalar
  // drops ParamObject (and a value that referred to it becomes null).
  virtual void ClearObjects();
  // dtBlob, dtMemo, dtWideMemo and dtObject.
  virtual bool IsBlobDataType();
  // The object of a shared-object value, else nil.
  virtual TSharedObject* GetObject();
  // The value refers to Obj; no reference is added.
  virtual void SetObject(TSharedObject* Obj);
  virtual bool GetNull() { return IsNull; }
  // A scalar that is not an object becomes null (True); a null one becomes
  // empty (False).
  virtual void SetNull(bool Value);
  virtual void SetBound(bool Value) { Bound = Value; }
  virtual bool GetGeneratorFlag() { return GeneratorFlag; }
  virtual void SetGeneratorFlag(bool Value) { GeneratorFlag = Value; }

  // ---- plain reads and writes ----
  const std::string& GetName() const { return Name; }
  void SetName(const std::string& Value) { Name = Value; }
  uint16_t GetDataType() const { return DataType; }
  uint16_t GetSubDataType() const { return SubDataType; }
  TParamDirection GetParamType() const { return ParamType; }
  int32_t GetArraySize() const { return ArraySize; }
  int32_t GetSize() const { return Size; }
  int32_t GetPrecision() const { return Precision; }
  void SetPrecision(int32_t Value) { Precision = Value; }
  int32_t GetScale() const { return Scale; }
  void SetScale(int32_t Value) { Scale = Value; }
  bool GetBound() const { return Bound; }
  bool GetConvertEOL() const { return ConvertEOL; }
  void SetConvertEOL(bool Value) { ConvertEOL = Value; }
  TSharedObject* GetParamObject() const { return ParamObject; }

  TCRCommand* Owner = nullptr;  // the command whose AddParam made it; not owned

protected:
  // Raises the range error for an index outside the values.
  void CheckIndex(int32_t Index) const;
  // The batch entry at Index (range-checked), or nil for a scalar value.
  Variant* Entry(int32_t Index);
  // Drops the counted reference that a batch entry's object holds.
  static void ReleaseEntryObject(Variant& Item);

  std::string Name;
  uint16_t DataType = 0;  // dtUnknown
  uint16_t SubDataType = 0;
  TParamDirection ParamType = pdUnknown;
  int32_t Size = 0;
  int32_t Precision = 0;
  int32_t Scale = 0;
  Variant Value;
  bool IsNull = true;
  bool Bound = true;
  bool ConvertEOL = false;
  bool GeneratorFlag = false;
  TSharedObject* ParamObject = nullptr;  // one counted reference
  int32_t ArraySize = 1;
};

// The parameters of a command; owns them.
class TParamDescs : public TCRObjectList {
  IB_OBJECT_CLASS(TParamDescs, TCRObjectList)

public:
  using TCRObjectList::IndexOf;

  TParamDesc* GetItem(int Index) const { return static_cast<TParamDesc*>(Items(Index)); }
  // The first parameter so named (only a-z folded), or -1.
  int IndexOf(const std::string& Name) const;
  TParamDesc* FindParam(const std::string& Name) const;
  // The named parameter; its absence fails the consistency check.
  TParamDesc* ParamByName(const std::string& Name) const;
};

// One occurrence of a parameter marker in a final text, with its 1-based
// start and exclusive end.
class TDAParamInfo : public TCollectionItem {
  IB_OBJECT_CLASS(TDAParamInfo, TCollectionItem)

public:
  explicit TDAParamInfo(TCollection* Collection) : TCollectionItem(Collection) {}
  static TCollectionItem* Create(TCollection* Collection) { return new TDAParamInfo(Collection); }

  // From another TDAParamInfo every field; anything else as the base does.
  void Assign(const TPersistent* Source) override;

  TFieldDesc* Field = nullptr;  // the field the parameter stands for; not owned
  bool Old = false;             // carries the field's old value
  std::string ParamName;
  TParamDirection ParamType = pdUnknown;
  TParamDesc* ParamRef = nullptr;  // not owned; may be nil
  AnsiStringBuilder* SB = nullptr;  // the builder holding the marker; not owned
  int32_t StartPosition = 0;
  int32_t EndPosition = 0;
};

class TDAParamsInfo : public TCollection {
  IB_OBJECT_CLASS(TDAParamsInfo, TCollection)

public:
  TDAParamsInfo() : TCollection(&TDAParamInfo::Create) {}

  TDAParamInfo* GetItem(int Index) const { return static_cast<TDAParamInfo*>(Items(Index)); }
  void SetItem(int Index, const TDAParamInfo* Value) { Items(Index)->Assign(Value); }
};
