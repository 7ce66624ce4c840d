// The in-memory record data: field descriptors, the record-set class and its
// type classifiers, the record layout with null indicators and the calculated
// area, and the date forms of records. Chief header of the record data layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "foundation/CRTypes.h"
#include "recorddata/Blob.h"
#include "recorddata/BlockManager.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "runtime/Object.h"

class TData;
class TFieldDesc;
class TFieldConstraint;

enum TFieldDescKind : uint8_t { fdkData = 0, fdkCached = 1, fdkCalculated = 2, fdkInternalCalc = 3 };

// The mode of the date conversions between the record form and the field-data form.
enum TDateFormat : uint8_t { dfMSecs = 0, dfDateTime = 1, dfTime = 2, dfDate = 3 };

// Record sizes of the SQL time-stamp records.
inline constexpr int32_t SQLTimeStampSize = int32_t(sizeof(TSQLTimeStamp));
inline constexpr int32_t SQLTimeStampOffsetSize = int32_t(sizeof(TSQLTimeStampOffset));
// The Python layer's time of day: hour, minute, second (16-bit) and a 32-bit fraction.
inline constexpr int32_t PyTimeSize = 12;

// The structure of an object or array field; the structured types fill it in.
class TObjectType : public TSharedObject {
  IB_OBJECT_CLASS(TObjectType, TSharedObject)

public:
  TObjectType() = default;

protected:
  ~TObjectType() override = default;
};

class TDataClass;
using TRecordSetClass = const TDataClass*;
// A descriptor class as a value: its virtual constructor.
using TFieldDescClass = TFieldDesc* (*)(TRecordSetClass RecordSetClass);

// A record-set class as a value: the class operations of TData that a
// subclass may widen. Each record-set class has one instance (see
// TData::ClassType); a descriptor keeps a pointer to its creator's.
class TDataClass {
public:
  virtual ~TDataClass() = default;
  // Bytes a field of the type takes in the record.
  virtual int32_t GetFieldSize(uint16_t DataType, int32_t Length) const;
  virtual bool IsBlobDataType(uint16_t DataType) const;
  virtual bool IsObjectDataType(uint16_t DataType) const;
  virtual bool IsSharedObjectDataType(uint16_t DataType) const;
  virtual bool IsComplexDataType(uint16_t DataType) const;
  // A 2-byte length precedes the value in the record.
  virtual bool HasValueLen(uint16_t DataType) const;
  // The descriptor class that this record-set class uses.
  virtual TFieldDescClass GetFieldDescClass() const;
};

// One field of a record store: name, type, size and place in the record.
class TFieldDesc : public TObject {
  IB_OBJECT_CLASS(TFieldDesc, TObject)

public:
  explicit TFieldDesc(TRecordSetClass RecordSetClass);
  ~TFieldDesc() override;
  static TFieldDesc* Create(TRecordSetClass RecordSetClass) { return new TFieldDesc(RecordSetClass); }
  TFieldDesc(const TFieldDesc&) = delete;
  TFieldDesc& operator=(const TFieldDesc&) = delete;

  // The length and type the field is presented in.
  virtual uint16_t GetMapLength() const { return Length; }
  virtual uint16_t GetMapDataType() const { return FDataType; }
  // Stores the type and recomputes the derived flags under RecordSetClass.
  virtual void SetDataType(uint16_t Value);
  virtual void SetSubDataType(uint16_t Value) { FSubDataType = Value; }
  // Copies names, types, sizes, place and derived flags; not the object
  // type, parent, kind, numbers or access flags.
  virtual void Assign(const TFieldDesc* Source);

  // Keeps one counted reference on the object type held.
  void SetObjectType(TObjectType* Value);
  void SetParentField(TFieldDesc* Value);

  uint16_t DataType() const { return FDataType; }
  uint16_t SubDataType() const { return FSubDataType; }
  TObjectType* ObjectType() const { return FObjectType; }
  TFieldDesc* ParentField() const { return FParentField; }
  bool HasParent() const { return FHasParent; }
  bool IsBlob() const { return FIsBlob; }
  bool IsObject() const { return FIsObject; }
  bool IsSharedObject() const { return FIsSharedObject; }
  bool IsComplex() const { return FIsComplex; }
  bool HasValueLen() const { return FHasValueLen; }

  TRecordSetClass RecordSetClass;
  bool Updateable = true;
  TFieldConstraint* Constraint = nullptr;  // not owned by the descriptor
  std::string Name;
  std::string ActualName;
  uint16_t Length = 0;
  uint16_t Scale = 0;
  uint16_t FieldNo = 0;       // 1-based; selects the null-indicator byte
  int32_t ActualFieldNo = -1;
  int32_t Size = 0;
  int32_t Offset = 0;
  int32_t DataOffset = 0;
  bool Required = false;
  bool ReadOnly = false;
  bool Fixed = false;
  bool HasDuplicateName = false;
  TFieldDescKind FieldDescKind = fdkData;

protected:
  uint16_t FDataType = 0;
  uint16_t FSubDataType = 0;
  TObjectType* FObjectType = nullptr;
  TFieldDesc* FParentField = nullptr;
  bool FHasParent = false;
  bool FIsBlob = false;
  bool FIsObject = false;
  bool FIsSharedObject = false;
  bool FIsComplex = false;
  bool FHasValueLen = false;
};

// The record store's owning list of descriptors, in field order.
class TFieldDescs : public TCRObjectList {
  IB_OBJECT_CLASS(TFieldDescs, TCRObjectList)

public:
  TFieldDescs() = default;
  TFieldDesc* GetItem(int Index) const { return static_cast<TFieldDesc*>(Items(Index)); }
  // A top-level name first; then child names and source names. Nil when none.
  TFieldDesc* FindField(const std::string& Name) const;
};

// The record store: the parts that lay records out. The store's values,
// records and navigation build on this class.
class TData : public TObject {
  IB_OBJECT_CLASS(TData, TObject)

public:
  TData();
  ~TData() override;
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;

  // This object's record-set class; each subclass that widens the class
  // operations answers its own.
  virtual TRecordSetClass ClassType() const;
  static TRecordSetClass StaticClassType();

  // The class operations, on this object's class.
  int32_t GetFieldSize(uint16_t DataType, int32_t Length) const {
    return ClassType()->GetFieldSize(DataType, Length);
  }
  bool IsBlobDataType(uint16_t DataType) const { return ClassType()->IsBlobDataType(DataType); }
  bool IsObjectDataType(uint16_t DataType) const { return ClassType()->IsObjectDataType(DataType); }
  bool IsSharedObjectDataType(uint16_t DataType) const {
    return ClassType()->IsSharedObjectDataType(DataType);
  }
  bool IsComplexDataType(uint16_t DataType) const {
    return ClassType()->IsComplexDataType(DataType);
  }
  bool HasValueLen(uint16_t DataType) const { return ClassType()->HasValueLen(DataType); }

  // Record form (a date-time double) to field-data form, and back.
  static void DateFromRecord(const void* Source, void* Dest, bool HasParent, TDateFormat Format);
  static void DateToRecord(void* Dest, const void* Source, bool HasParent, TDateFormat Format);

  // Offsets of the stored fields, DataSize and RecordSize.
  virtual void InitRecordSize();
  // Offsets and numbers of the calculated fields, CalcDataSize and CalcRecordSize.
  void InitCalcDataSize();
  virtual int32_t GetIndicatorSize() const { return 1; }
  virtual int32_t GetRecordIndicatorSize() const;
  // RecordSize bytes, not initialised.
  void AllocRecBuf(void*& RecBuf) const;
  void FreeRecBuf(void* RecBuf) const;

  std::unique_ptr<TFieldDescs> Fields;
  std::unique_ptr<TStringHeap> StringHeap;
  int32_t DataSize = 0;
  int32_t RecordSize = 0;
  int32_t CalcDataSize = 0;
  int32_t CalcRecordSize = 0;
};

// A double written into a field of the given scale: rounded half away from
// zero to Scale digits when Scale > 0 and the value is normal and below 2^50.
double RoundToScale(double Value, uint16_t Scale);
