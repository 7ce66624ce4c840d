// The in-memory record data: field descriptors, the record-set class and its
// type classifiers, the record layout with null indicators and the calculated
// area, the date forms of records, the record store (TData) and the in-memory
// record cache (TMemData). Chief header of the record data layer.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "foundation/CRTypes.h"
#include "recorddata/Blob.h"
#include "recorddata/BlockManager.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/FieldCompare.h"
#include "recorddata/NameReading.h"
#include "recorddata/ObjectTypes.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"
#include "runtime/Variant.h"

class TData;
class TFieldDesc;
class TFieldConstraint;
class TFilter;
class TExpressionNode;

enum TFieldDescKind : uint8_t { fdkData = 0, fdkCached = 1, fdkCalculated = 2, fdkInternalCalc = 3 };

// Why a lost connection was noticed: the operation that met the loss.
enum TConnLostCause : uint8_t {
  clUnknown = 0,
  clExecute = 1,
  clOpen = 2,
  clRefresh = 3,
  clApply = 4,
  clServiceQuery = 5,
  clTransStart = 6,
  clConnectionApply = 7,
  clConnect = 8,
};

// The mode of the date conversions between the record form and the field-data form.
enum TDateFormat : uint8_t { dfMSecs = 0, dfDateTime = 1, dfTime = 2, dfDate = 3 };

// Record sizes of the SQL time-stamp records.
inline constexpr int32_t SQLTimeStampSize = int32_t(sizeof(TSQLTimeStamp));
inline constexpr int32_t SQLTimeStampOffsetSize = int32_t(sizeof(TSQLTimeStampOffset));
// The Python layer's time of day: hour, minute, second (16-bit) and a 32-bit fraction.
inline constexpr int32_t PyTimeSize = 12;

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
  bool Hidden = false;           // left out of what the Python layer shows
  bool IsAutoIncrement = false;  // the server fills the value (identity)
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
  // A top-level name first; then child names and source names, each the
  // same name as Name by Names's equality. Nil when none.
  TFieldDesc* FindField(const std::string& Name,
                        const TNameReading& Names = *TNameReading::Utf8Names()) const;
};

// Callbacks of the record store: plain callables bound to their owner.
using TOnModifyRecord = std::function<void()>;
using TOnFieldsChanged = std::function<void()>;
using TOnApplyRecord =
    std::function<void(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem)>;
using TOnGetCachedBuffer = std::function<void(void* Buffer, void* Source)>;
// True keeps the record.
using TFilterFunc = std::function<bool(void* RecBuf)>;
// Set of TUpdateRecKind, one bit per value.
using TUpdateRecKinds = uint8_t;
// Set of data type codes 0 to 255.
using TDataTypes = std::bitset<256>;

// A position in a record cache: the list it was made in, its item, and the
// record number when it was made (-1 without a current record).
struct TRecBookmark {
  int32_t DataID = 0;
  PItemHeader Item = nullptr;
  int32_t Order = -1;
};
using PRecBookmark = TRecBookmark*;

// Start-wait and stop-wait hooks of the record store; nil unless installed.
extern void (*StartWaitProc)();
extern void (*StopWaitProc)();
void StartWait();
void StopWait();

// The record store: field descriptors, record layout, field values and null
// flags in record buffers, the complex values records own, clones sharing
// one store's descriptors and data, and the record operations the record
// cache implements. C's EOF macro rules out the names of the position
// flags: they are FBof and FEof, and their virtual tests Bof() and Eof().
//
// A destructor cannot reach a subclass's overrides, so a subclass whose
// closing hooks matter closes the store in its own destructor.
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
  TFieldDescClass GetFieldDescClass() const { return ClassType()->GetFieldDescClass(); }

  // Record form (a date-time double) to field-data form, and back.
  static void DateFromRecord(const void* Source, void* Dest, bool HasParent, TDateFormat Format);
  static void DateToRecord(void* Dest, const void* Source, bool HasParent, TDateFormat Format);

  // ---- virtual operations ----
  virtual void SetOptionFlag(bool Value) { TrimFixedChar = Value; }
  virtual void SetTrimVarChar(bool Value) { TrimVarChar = Value; }
  virtual void InternalPrepare() {}
  virtual void InternalUnprepare() {}
  virtual void InternalOpen(bool Flag);
  virtual void InternalClose() {}
  virtual void InitData();
  virtual void FreeData();
  virtual void CreateInternalObjects();
  virtual void FreeInternalObjects();
  // Called with a record before it is dropped.
  virtual void ReleaseRecordData(void* RecBuf, bool Flag);
  virtual void SyncWithSource();
  virtual void SourceChanged() { SyncWithSource(); }
  // Offsets of the stored fields, DataSize and RecordSize.
  virtual void InitRecordSize();
  // A subclass creates the descriptors of its result here.
  virtual void InternalInitFieldDescs() {}
  virtual std::string GetChildFieldName(TObjectType* ObjectType, int32_t Index);
  virtual int32_t GetIndicatorSize() const { return 1; }
  virtual int32_t GetRecordIndicatorSize() const;
  // A child field's value, read through the structured value of its root.
  virtual void GetChildField(TFieldDesc* Field, void* RecBuf, void*& Value, uint16_t& Len,
                             bool& IsNull, bool& IsRef);
  virtual bool GetChildFieldIsNull(TFieldDesc* Field, void* RecBuf);
  virtual bool Eof() const { return FEof; }
  virtual bool Bof() const { return FBof; }
  virtual int32_t GetRecordCount() const { return RecordCount; }
  virtual int32_t GetRecordNo() const { return -1; }
  virtual void SetRecordNo(int32_t) {}
  virtual void DoInsertRecord();
  virtual void DoDeleteRecord();
  virtual void DoUpdateRecord();
  virtual void SetFilterText(const std::string& Text);
  virtual void DoRecordReverted();
  virtual void DoUpdatesApplied();
  virtual void DoCancelUpdates();
  // After the last change of an apply run.
  virtual void DoApplyLoopDone();
  virtual bool UpdatesPending() { return false; }
  virtual void SetFilterItemTypes(TItemTypes Value) { FilterItemTypes = Value; }
  virtual void Prepare();
  virtual void Unprepare();
  virtual bool IsFullReopen() { return true; }
  virtual void Reopen();
  // True reads text values with line feeds expanded to CR LF.
  virtual bool NeedConvertEOL() { return false; }
  virtual void CloneFrom(TData* Source);
  virtual void DetachFromSource();
  virtual void InitFields();
  virtual void ReInitFields() { InitFields(); }
  virtual void ClearFields();
  virtual void CreateFieldDescs();
  // The field-data form of a value into Dest (when given), with trimming and
  // padding by the presented type; DataLen gets the value's length.
  virtual void GetField(TFieldDesc* Field, void* RecBuf, void* Dest, uint16_t& DataLen, bool Flag,
                        bool& IsNull);
  virtual void GetFieldData(TFieldDesc* Field, void* Source, uint16_t& DataLen, void* Dest,
                            bool Flag);
  virtual void* GetMappedFieldData(TFieldDesc* Field, void* Value, uint16_t& DataLen,
                                   uint16_t& DataType, bool& HasParent, bool& Fixed, bool& IsRef);
  // Stores a value in field-data form; nil makes the field null.
  virtual void PutField(TFieldDesc* Field, void* RecBuf, const void* Value, uint16_t Len,
                        bool Flag = false, bool NoRound = false);
  virtual void PutFieldData(TFieldDesc* Field, void* Dest, void* DestLen, const void* Source,
                            uint16_t Len, bool Flag, bool NoRound);
  virtual bool GetNull(TFieldDesc* Field, void* RecBuf);
  virtual void SetNull(TFieldDesc* Field, void* RecBuf, bool Value);
  virtual bool GetChanged(TFieldDesc*, void*) { return false; }
  virtual void SetChanged(TFieldDesc*, void*, bool) {}
  // Field values as variants.
  virtual void GetFieldValueAsVariant(TFieldDesc* Field, void* RecBuf, Variant& Value,
                                      bool UseRollback = false);
  virtual void GetFieldAsVariant(const void* Data, uint16_t DataLen, uint16_t DataType,
                                 uint16_t SubDataType, bool HasParent, bool Fixed, Variant& Value,
                                 bool UseRollback);
  virtual void GetMappedFieldAsVariant(TFieldDesc* Field, void* RecBuf, Variant& Value,
                                       bool UseRollback = false, bool MapToInternal = false);
  virtual void GetMappedDataAsVariant(TFieldDesc* Field, void* Data, uint16_t DataLen,
                                      Variant& Value, bool UseRollback = false,
                                      bool MapToInternal = false);
  virtual void PutFieldAsVariant(TFieldDesc* Field, void* RecBuf, const Variant& Value,
                                 bool NoRound = false);
  virtual void PutDataAsVariant(void* Dest, void* DestLen, uint16_t DataType, uint16_t Length,
                                uint16_t Scale, bool HasParent, const Variant& Value,
                                bool NoRound);
  virtual bool FlagQuery() { return false; }
  // Zero-fills the record and marks every stored field null.
  virtual void InitRecord(void* RecBuf);
  virtual void GetRecord(void* RecBuf);
  virtual void GetNextRecord(void* RecBuf);
  virtual void GetPriorRecord(void* RecBuf);
  virtual void PutRecord(const void* RecBuf);
  virtual void AppendRecord(void* RecBuf);
  virtual void InsertRecord(void* RecBuf);
  virtual void UpdateRecord(void* RecBuf);
  virtual void DeleteRecord();
  virtual void StoreComplexValues(void* RecBuf);
  virtual void PostRecord(void* RecBuf);
  virtual void CancelRecord(void* RecBuf);
  virtual void CreateComplexField(void* RecBuf, TFieldDesc* Field);
  virtual void AddRefComplexFields(void* RecBuf, bool CreateMissing);
  virtual void FreeComplexField(void* RecBuf, TFieldDesc* Field);
  virtual void CopyComplexField(const void* Source, void* Dest, TFieldDesc* Field);
  virtual void AddRecordRef(void*) {}
  virtual void ReleaseRecordRef(void*) {}
  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark* Bookmark);
  virtual void SetToBookmark(const TRecBookmark* Bookmark);
  virtual bool BookmarkValid(const TRecBookmark* Bookmark);
  virtual int32_t CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2);
  virtual bool FlagQuery2() { return false; }
  virtual TItemStatus GetUpdateStatus() { return isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() { return urNone; }
  virtual bool HasUpdatedOrDeletedRecords() { return false; }
  virtual void SetCacheRecBufs(void*, void*) {}
  virtual void ApplyUpdates(TUpdateRecKinds) {}
  virtual void CommitUpdates() {}
  virtual void CancelUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  virtual void ApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem);
  virtual void GetOldRecord(void*) {}
  virtual void FilterUpdated() {}
  virtual void SetFilterRecBuf(void*) {}
  // The order of the first value (record form, ValueType) against the
  // second: negative, 0 or positive. Lengths count bytes, or characters of
  // texts; a length below 1 measures a text up to its NUL.
  virtual int32_t InternalCompareFieldValue(const void* ValuePtr, int32_t ValueLen,
                                            uint16_t ValueType, const void* DataPtr,
                                            int32_t DataLen, uint16_t DataType, bool HasParent,
                                            bool IsFixed, TCompareOptions Options);
  virtual TCompareOptions GetSortOptions(const TSortColumn* Column) const;

  // ---- opening, closing, clones ----
  void Open();
  // The steps after closing the clones and the source run even when those raise.
  void Close();
  void OpenNotify() {}
  bool IsClone() const { return CloneSource != nullptr; }
  void AddClone(TData* Clone);
  void RemoveClone(TData* Clone);
  void SyncClones();
  // Entered clone lock (made on first use) when there are clones; nil otherwise.
  TCriticalSection* LockClones();

  // ---- descriptors and layout ----
  TFieldDesc* FindField(const std::string& Name) const {
    return Fields->FindField(Name, *NameReading());
  }
  // How this store's names read (the base: as UTF-8); a record set answers
  // its connection's.
  virtual std::shared_ptr<const TNameReading> NameReading() const;
  // A new descriptor of this store's descriptor class; not added to Fields.
  TFieldDesc* CreateFieldDesc();
  // Offsets and numbers of the calculated fields, CalcDataSize and CalcRecordSize.
  void InitCalcDataSize();
  // RecordSize bytes, zero-filled.
  void AllocRecBuf(void*& RecBuf) const;
  void FreeRecBuf(void* RecBuf) const;
  bool HasFieldsOfTypes(const TDataTypes& Types) const;
  // Expands a structured type into child descriptors after Parent.
  void CreateObjectFields(TObjectType* ObjectType, TFieldDesc* Parent);
  void PutChildField(TFieldDesc* Field, void* RecBuf, const void* Value, uint16_t Len);

  // ---- values ----
  void CreateComplexFields(void* RecBuf, bool WithBlobs);
  void FreeComplexFields(void* RecBuf, bool WithBlobs);
  void CopyComplexFields(const void* Source, void* Dest, bool WithBlobs);
  bool GetNullByBlob(TFieldDesc* Field, void* RecBuf);
  void* LocateFieldValue(void* RecBuf, TFieldDesc* Field, uint16_t& DataLen, uint16_t& DataType,
                         bool& HasParent, bool& Fixed, bool& IsNull, bool& IsRef);
  // The shared object a field holds in a record; nil when none.
  TSharedObject* GetFieldObject(TFieldDesc* Field, void* RecBuf);
  // Stores Obj's gateway as a blob field's value ("Field is not BLOB" otherwise).
  void SetFieldObject(TFieldDesc* Field, void* RecBuf, TSharedObject* Obj);
  TBlob* GetBlob(TFieldDesc* Field, void* RecBuf);
  int32_t GetBlobSize(TFieldDesc* Field, void* RecBuf, bool FromRollback = false,
                      bool AsUnicode = false);
  // ---- comparison ----
  // A value against Field of RecBuf; nulls are not looked at.
  int32_t CompareFieldWithValue(const void* ValuePtr, uint16_t ValueLen, uint16_t ValueType,
                                TFieldDesc* Field, void* RecBuf, TCompareOptions Options,
                                bool IsMapped);
  // Field of two records, nulls first (last with coInvertNullOrder).
  int32_t CompareFields(void* RecBuf1, void* RecBuf2, TFieldDesc* Field, TCompareOptions Options,
                        bool IsMapped);

  // A cached-updates or function filter, or a parsed filter expression, is in force.
  bool IsFiltered() const;
  // The filter object's text; empty without one.
  std::string GetFilterText() const;

  // ---- filter and constraint evaluation ----
  // Node over FilterRecBuf into Result (a Boolean for conditions; null only
  // when it came from a calculated field). Sets UsesCalcFields when a field
  // operand is calculated.
  void EvaluateCondition(Variant& Result, TExpressionNode* Node, bool& UsesCalcFields);
  void EvaluateConstraint(Variant& Result, TExpressionNode* Node);
  // Evaluates the constraint over RecBuf and raises its error unless the
  // answer is true.
  void CheckFieldConstraint(TFieldDesc* Field, void* RecBuf, TFieldConstraint* Constraint);

  // ---- fields ----
  bool Active = false;
  bool Prepared = false;
  bool CachedUpdates = false;
  bool LocalUpdate = false;
  bool InCacheProcessing = false;
  void* NewCacheRecBuf = nullptr;
  void* OldCacheRecBuf = nullptr;
  TOnModifyRecord OnSourceClose;
  TOnModifyRecord OnInsertRecord;
  TOnModifyRecord OnDeleteRecord;
  TOnModifyRecord OnUpdateRecord;
  TOnApplyRecord OnApplyRecord;
  TOnModifyRecord OnRecordReverted;
  TOnModifyRecord OnUpdatesApplied;
  TOnModifyRecord OnCancelUpdates;
  TOnModifyRecord OnApplyLoopDone;
  bool AutoInitFields = true;
  bool TrimFixedChar = false;
  bool TrimVarChar = false;
  TOnFieldsChanged OnFieldsChanged;
  TFilterFunc FilterFunc;
  TFilterFunc FilterMDFunc;
  TFilterFunc FilterCustomFunc;
  TItemTypes FilterItemTypes = 0;
  bool InPostRecord = false;
  bool ReevaluateFilter = false;
  // The filter expression, made by SetFilterText; owned by the store
  // (FOwnedFilter), shared with its clones.
  TFilter* Filter = nullptr;
  // Owned by the store (FOwnedObjectListA/B), shared with its clones.
  TCRObjectList* ObjectListA = nullptr;
  TCRObjectList* ObjectListB = nullptr;
  bool HasBlobFields = false;
  bool HasComplexFields = false;
  bool SingleArrayElement = false;
  TOnFieldsChanged OnFieldDescsCreated;
  TOnGetCachedBuffer OnGetCachedBuffer;
  int32_t DataSize = 0;
  int32_t RecordSize = 0;
  int32_t CalcDataSize = 0;
  int32_t CalcRecordSize = 0;
  void* FilterRecBuf = nullptr;
  // Owned by the store (FOwnedStringHeap), shared with its clones.
  TStringHeap* StringHeap = nullptr;
  bool EmptyStrToNull = false;
  bool ForceEmptyStrToNull = false;
  int32_t RecordNoOffset = 0;
  int32_t RecordCount = 0;
  bool FBof = true;
  bool FEof = true;
  // Owned by the store (FOwnedFields), shared with its clones.
  TFieldDescs* Fields = nullptr;
  TData* CloneSource = nullptr;
  std::unique_ptr<std::vector<TData*>> Clones;
  std::unique_ptr<TCriticalSection> ClonesLock;

protected:
  // Walks the clones from the last to the first: OnSourceClose or Close.
  void CloseClones();
  // Blob fields of a record: commits or cancels their rollback copies.
  void CommitBlobs(void* RecBuf);
  void CancelBlobs(void* RecBuf);
  // The path of a child field below its root field, and that root.
  std::string ChildFieldPath(TFieldDesc* Field, TFieldDesc*& Root) const;
  TDBObject* ChildFieldObject(TFieldDesc* Root, const void* RecBuf) const;

private:
  void UniqueFieldNames();
  // The renaming of UniqueFieldNames: reading a set's names costs more than
  // the rest of a describe, and a statement prepared again describes the
  // same fields.
  void RenameDuplicateFields(const TNameReading& Names);
  // The last renaming's fields (name, actual name and number, in order),
  // the reading it compared them by, and each field's name and duplicate
  // flag after it.
  struct TUniqueNamesMemo {
    std::shared_ptr<const TNameReading> Reading;
    std::vector<std::string> Names;
    std::vector<std::string> ActualNames;
    std::vector<uint16_t> FieldNos;
    std::vector<std::string> Renamed;
    std::vector<bool> Duplicate;
  };
  std::unique_ptr<TUniqueNamesMemo> FUniqueNamesMemo;
  // Tests Field's constraint on the value PutField is about to store, in a
  // scratch record, before anything is written.
  void CheckNewFieldValue(TFieldDesc* Field, const void* Value, uint16_t Len, bool Flag,
                          bool NoRound);

  // What the store owns behind Fields, StringHeap and the object lists; nil
  // in a clone, which borrows its source's.
  std::unique_ptr<TFieldDescs> FOwnedFields;
  std::unique_ptr<TStringHeap> FOwnedStringHeap;
  std::unique_ptr<TCRObjectList> FOwnedObjectListA;
  std::unique_ptr<TCRObjectList> FOwnedObjectListB;
  std::unique_ptr<TFilter> FOwnedFilter;
};

// A double written into a field of the given scale: rounded half away from
// zero to Scale digits when Scale > 0 and the value is normal and below 2^50.
double RoundToScale(double Value, uint16_t Scale);

enum TReorderOption : uint8_t { roInsert = 0, roDelete = 1, roFull = 2 };

// An entry of the list of cached changes, one per changed record, in the
// order the records were first changed.
class TCacheItem : public TObject {
  IB_OBJECT_CLASS(TCacheItem, TObject)

public:
  PItemHeader Item = nullptr;
  // The rollback values as they were before the last apply run replaced
  // them; nil when none.
  PItemHeader RestoreItem = nullptr;
  TCacheItem* Next = nullptr;
};

// The in-memory record cache: records in a doubly linked list of items from a
// block manager, with navigation, record numbers kept cheap under insertion
// and deletion by RecordNoOffset, bookmarks, hidden records and editing.
class TMemData : public TData {
  IB_OBJECT_CLASS(TMemData, TData)

public:
  TMemData();
  ~TMemData() override;

  void InitData() override;
  void FreeData() override;
  void CreateInternalObjects() override;
  void FreeInternalObjects() override;
  void SyncWithSource() override;
  bool Eof() const override { return !CurrentItem && FEof; }
  bool Bof() const override { return !CurrentItem && FBof; }
  int32_t GetRecordNo() const override;
  void SetRecordNo(int32_t Value) override;
  void Reopen() override;
  void CloneFrom(TData* Source) override;
  void DetachFromSource() override;
  void InitFields() override;
  void ClearFields() override;
  void GetRecord(void* RecBuf) override;
  void GetNextRecord(void* RecBuf) override;
  void GetPriorRecord(void* RecBuf) override;
  void PutRecord(const void* RecBuf) override;
  void AppendRecord(void* RecBuf) override;
  void InsertRecord(void* RecBuf) override;
  void UpdateRecord(void* RecBuf) override;
  void DeleteRecord() override;
  void PostRecord(void* RecBuf) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void GetBookmark(TRecBookmark* Bookmark) override;
  void SetToBookmark(const TRecBookmark* Bookmark) override;
  bool BookmarkValid(const TRecBookmark* Bookmark) override;
  int32_t CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) override;
  void FilterUpdated() override;
  void SetFilterRecBuf(void* RecBuf) override;

  // ---- cached updates ----
  bool UpdatesPending() override;
  void SetFilterItemTypes(TItemTypes Value) override;
  TItemStatus GetUpdateStatus() override;
  TUpdateRecAction GetUpdateResult() override;
  bool HasUpdatedOrDeletedRecords() override;
  void SetCacheRecBufs(void* NewBuf, void* OldBuf) override;
  void ApplyUpdates(TUpdateRecKinds Kinds) override;
  void CommitUpdates() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  void GetOldRecord(void* RecBuf) override;

  // ---- new virtual operations ----
  virtual void InitItem(PItemHeader Item);
  // Unlinks and frees one item with its complex values; nil does nothing.
  virtual void DeleteItem(PItemHeader Item);
  // Called before IndexFieldNames is parsed; a subclass raises when sorting is refused.
  virtual void CheckIndexFieldNames() {}
  virtual bool QueryHook() { return false; }
  virtual bool GetFieldMapInfo(TFieldDesc* Field, uint16_t& DataType, std::string& Format,
                               int32_t& Length, int32_t& Scale);
  // Fetches more records into the list; answers whether any came.
  virtual bool Fetch(bool FetchBack) {
    (void)FetchBack;
    return false;
  }
  // A new sort column's defaults: ascending, case-sensitive.
  virtual void InitSortColumn(TSortColumn* Column);
  // Stores the sort text; parses it while prepared or open, and sorts while open.
  virtual void SetIndexFieldNames(const std::string& Value);
  // Sorts the list by the sort columns, or restores the fetch order once
  // they are gone. Items are relinked; record bytes never move.
  virtual void Sort();
  // The order of two records under the sort columns.
  int32_t CompareRecords(void* RecBuf1, void* RecBuf2);

  // ---- positions ----
  PItemHeader GetCurrentItem() const { return CurrentItem; }
  // Makes a live item of this list current; false (nothing changed) otherwise.
  bool SetCurrentItem(PItemHeader Item);
  // True when Item points at an item slot of this list's block manager that
  // holds a live item. Reads no memory that has gone back to the system.
  bool IsLiveItem(PItemHeader Item) const;
  // The hidden-record test; true hides.
  bool OmitRecord(PItemHeader Item);
  void ReorderItems(PItemHeader Item, TReorderOption Option);
  void RenumberItems(PItemHeader Item, bool SkipCount, bool Backward);
  // Removes the current record from the cache.
  void RemoveRecord();
  void CalcRecords(PItemHeader FromItem, PItemHeader ToItem);
  int32_t GetSortColumnCount() const { return SortColumns ? SortColumns->Count() : 0; }
  static void* ItemRecord(PItemHeader Item) { return TBlockManager::GetRecordPtr(Item); }

  TCacheItem* FirstCacheItem = nullptr;
  TCacheItem* LastCacheItem = nullptr;
  int32_t DataID = 0;
  // Owned unless a clone (FOwnedSortColumns).
  TCRObjectList* SortColumns = nullptr;
  void* CalcRecBuf = nullptr;
  void* CalcRecBuf2 = nullptr;
  std::string IndexFieldNames;
  int32_t FetchedRows = 0;
  bool OrderSaved = false;
  PItemHeader FirstItem = nullptr;
  PItemHeader LastItem = nullptr;
  PItemHeader CurrentItem = nullptr;
  // Owned unless a clone (FOwnedBlockManager).
  TBlockManager* BlockManager = nullptr;

private:
  void FreeCalcRecBufs();
  // The filter expression's answer for the record at FilterRecBuf.
  bool ConditionKeeps(TExpressionNode* Condition);

  // ---- cached updates ----
  void AddCacheItem(PItemHeader Item);
  TCacheItem* FindCacheItem(PItemHeader Item) const;
  bool IsListed(const TCacheItem* Entry) const;
  // Takes Entry out of the list; the caller frees it (FreeCacheItem).
  void UnlinkCacheItem(TCacheItem* Entry);
  // Frees an entry that is out of the list, with its restore copy.
  void FreeCacheItem(TCacheItem* Entry);
  // A new item outside the list holding Source's record with its own
  // references on the complex values.
  PItemHeader CopyItem(PItemHeader Source);
  // Releases a copy's values and its slot.
  void FreeCopy(PItemHeader Copy);
  // The bookkeeping of an update and of a delete of the current record.
  void CacheUpdate(PItemHeader Item);
  void CacheDelete();
  // Puts the values from before the first change back into Item; true
  // when sorting moved it.
  bool RestoreRecord(PItemHeader Item);
  // Undoes Item's changes, keeping RecordCount by visibility; true when
  // the record numbers need a full renumbering.
  bool RevertItem(PItemHeader Item);
  // RevertRecord without the renumbering.
  bool RevertCurrent();
  // Moves Item to its sorted place by D, leaving the position as it was.
  bool MoveItemBy(PItemHeader Item, int32_t D);

  // Counts changes of the list of cached changes, so an apply run can tell
  // whether its callback took entries out.
  uint32_t FCacheVersion = 0;
  // Makes the sort columns and block manager this store owns.
  void CreateOwnedParts();

  // What the store owns behind SortColumns and BlockManager; nil in a clone.
  std::unique_ptr<TCRObjectList> FOwnedSortColumns;
  std::unique_ptr<TBlockManager> FOwnedBlockManager;

  // Sort columns and scratch buffers go; then IndexFieldNames becomes columns.
  void ParseIndexFieldNames();
  void ClearSortColumns();
  // Moves CurrentItem to its sorted place, forward for a positive Start and
  // backward for a negative one; true when it moved.
  bool MoveToSortedPlace(int32_t Start);
  // The scratch buffers of the calculated fields, made on first need.
  void AllocCalcRecBufs();
};
