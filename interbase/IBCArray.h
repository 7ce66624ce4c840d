// Array descriptors in the client's two layouts (TDescAccessor), the element
// information derived from them (TIBCArrayUtils), the array value of an ARRAY
// column or parameter (TCustomIBCArray) and the type of an ARRAY column
// (TIBCArrayType).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interbase/IBCCall.h"
#include "recorddata/ObjectTypes.h"
#include "runtime/Variant.h"

class TGDSConnection;
class TGDSTransaction;
class TIBCArrayType;

// adGDS: ISC_ARRAY_DESC (136 bytes); adGDS7: ISC_ARRAY_DESC_V2 (212 bytes).
enum TARRAYDESCType { adGDS, adGDS7 };

// A descriptor has room for this many (lower, upper) bound pairs.
inline constexpr int MaxArrayDimensions = 16;

// Reads and writes one descriptor buffer, which it does not own, at the
// offsets of its layout.
class TDescAccessor {
public:
  TDescAccessor(TARRAYDESCType DescType, void* Desc) : FDescType(DescType), FDesc(Desc) {}

  TARRAYDESCType DescType() const { return FDescType; }
  void* Desc() const { return FDesc; }
  void SetDesc(void* Desc) { FDesc = Desc; }
  // Zero-fills the layout's whole size.
  void Clear();

  // adGDS has no version field: it reads as 1 and ignores writes.
  int16_t GetVersion() const;
  void SetVersion(int16_t Value);
  uint8_t GetDType() const;
  void SetDType(uint8_t Value);
  int8_t GetScale() const;
  void SetScale(int8_t Value);
  int16_t GetLength() const;
  void SetLength(int16_t Value);
  // The text up to the first NUL. A setter ignores the empty text and cuts a
  // longer one to the field's size less its NUL (31 or 67 characters).
  std::string GetFieldName() const;
  void SetFieldName(const std::string& Value);
  std::string GetRelationName() const;
  void SetRelationName(const std::string& Value);
  int16_t GetDimensions() const;
  void SetDimensions(int16_t Value);
  // Dimension indexes 0 to 15, whatever the dimension count says.
  int16_t GetLowerBound(int Dimension) const;
  void SetLowerBound(int Dimension, int16_t Value);
  int16_t GetUpperBound(int Dimension) const;
  void SetUpperBound(int Dimension, int16_t Value);

private:
  uint8_t* At(size_t Offset) const;
  size_t BoundOffset(int Dimension, bool Upper) const;

  TARRAYDESCType FDescType;
  void* FDesc;
};

class TCustomIBCArray;

// Element information of a descriptor; class operations only.
class TIBCArrayUtils {
public:
  TIBCArrayUtils() = delete;

  static int32_t GetDescSize(TARRAYDESCType DescType);
  // The variant type of an element in a variant array, its data type and its
  // size in the record store; an unsupported code gives 12, dtUnknown, 0.
  static void GetItemInfo(const TDescAccessor& Accessor, int32_t& VarType, uint16_t& DataType,
                          int32_t& Size);
  // 32-bit floats, 64-bit integers and scaled 16- and 32-bit integers become
  // doubles (type 27, length 8), as the provider reads and writes them; the
  // scale is kept.
  static void NormalizeDesc(TDescAccessor& Accessor);
  static bool IsCharDType(const TDescAccessor& Accessor);
  static void* GetArrayIDPtr(TCustomIBCArray* Array);
  static void SetArrayDesc(TCustomIBCArray* Array, void* Desc);
};

// Index and bound lists: bound lists hold a (low, high) pair per dimension.
using TIBCIntegerDynArray = std::vector<int32_t>;

// The value of one stored array: its id, the connection and transaction it
// travels through, its descriptor (owned, or shared with its type) with a
// copy of the bounds, and, when cached or for the length of one operation,
// its elements in slice layout (row-major, one slot of the item size each).
class TCustomIBCArray : public TDBObject {
  IB_OBJECT_CLASS(TCustomIBCArray, TDBObject)

public:
  // Either may be nil; the handles are taken only when both are given.
  TCustomIBCArray(TGDSConnection* Connection, TGDSTransaction* Transaction);
  // Raises "Invalid table name" / "Invalid column name" for an empty name.
  TCustomIBCArray(TGDSConnection* Connection, TGDSTransaction* Transaction,
                  const std::string& TableName, const std::string& ColumnName);
  TCustomIBCArray(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle);
  TCustomIBCArray(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle, const std::string& TableName,
                  const std::string& ColumnName);

  // ---- shared-object and structured-value operations ----
  // Lets the descriptor go and forgets the stored array; the elements stay.
  void Disconnect() override;
  // No stored array and no elements.
  bool GetIsNull() override;
  bool IsNull(const std::string& Name) override;

  // ---- connection, handles, id ----
  void SetConnection(TGDSConnection* Value);
  void SetTransaction(TGDSTransaction* Value);
  TGDSConnection* Connection() const { return FConnection; }
  TGDSTransaction* Transaction() const { return FTransaction; }
  // A different handle forgets the array id first.
  ISC_HANDLE GetDBHandle() const { return FDBHandle; }
  void SetDBHandle(ISC_HANDLE Value);
  ISC_HANDLE GetTRHandle() const { return FTRHandle; }
  void SetTRHandle(ISC_HANDLE Value);
  int64_t GetArrayID() const;
  void SetArrayID(int64_t Value);
  // The 8-byte id cell the client reads and writes.
  ISC_QUAD* ArrayIDCell() { return &FArrayID; }
  // The connection's client library, else the first one loaded, else the
  // default library.
  TGDS* GetGDS();

  // ---- descriptor ----
  // Frees an owned descriptor and takes Desc (nil allowed) without owning it;
  // normalises it and takes its dimensions, bounds and element type.
  void SetArrayDesc(void* Desc);
  void* ArrayDesc() const { return FArrayDesc; }
  bool OwnsDesc() const { return FOwnedDesc != nullptr; }
  TARRAYDESCType DescType() const { return FDescAccessor.DescType(); }
  TDescAccessor& DescAccessor() { return FDescAccessor; }
  // Holds the type (a counted reference) and shares its descriptor.
  void SetObjectTypeAndDesc(TIBCArrayType* Type);
  // Fills the descriptor from the server by TableName and ColumnName, then
  // takes it as SetArrayDesc does. Empty names raise.
  void LookupBounds();
  void SetTableName(const std::string& Value);
  void SetColumnName(const std::string& Value);
  const std::string& TableName() const { return FTableName; }
  const std::string& ColumnName() const { return FColumnName; }
  void SetItemScale(int32_t Value);
  void SetItemLength(int32_t Value);
  int32_t GetDescDimensions() const;
  int32_t GetDescHighBound(int Dimension) const;
  int32_t GetDescLowBound(int Dimension) const;
  TObjectType* GetArrayType() const { return FObjectType; }

  // ---- bounds and element information ----
  int32_t Dimensions() const { return FDimensions; }
  // 0 to 16, else "Array dimension is not valid".
  void SetDimensions(int32_t Value);
  int32_t GetHighBound(int Dimension) const;
  int32_t GetLowBound(int Dimension) const;
  void SetHighBound(int Dimension, int32_t Value);
  void SetLowBound(int Dimension, int32_t Value);
  uint16_t GetItemType() const { return FItemType; }
  int32_t GetItemVarType() const;
  int32_t GetItemScale() const;
  // The element's slot in a slice: its length, 2 more for varying text.
  int32_t GetItemSize() const;
  int32_t GetArraySize() const;
  // Elements and bytes of the slice a bound list describes.
  static int32_t GetSliceCount(const TIBCIntegerDynArray& Bounds);
  int32_t GetSliceSize(const TIBCIntegerDynArray& Bounds) const;
  // Bytes of the array over its own bounds (LowBounds, HighBounds).
  int32_t GetBoundsSize() const;
  // The whole array's offset of the slice's first element.
  int32_t GetSliceOffset(const TIBCIntegerDynArray& Bounds) const;
  // Row-major offset over the descriptor's bounds; no bound check.
  int32_t GetItemOffset(const TIBCIntegerDynArray& Indexes) const;

  // ---- caching and elements ----
  bool Cached() const { return FCached; }
  // Turning caching on reads the whole stored array; turning it off while
  // elements are held raises "Can't disable array cache".
  void SetCached(bool Value);
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool NotWritten() const { return FNotWritten; }
  void SetNotWritten(bool Value) { FNotWritten = Value; }
  bool HasItems() const { return FItems.has_value(); }
  uint8_t* Items() { return FItems ? FItems->data() : nullptr; }
  size_t ItemsSize() const { return FItems ? FItems->size() : 0; }
  // The (low, high) pairs of what the item buffer holds: the whole array as
  // the descriptor described it when the buffer was made, or the slice last
  // read without caching.
  const TIBCIntegerDynArray& ItemsBounds() const { return FItemsBounds; }
  // A zeroed buffer of GetArraySize bytes, replacing any held.
  void AllocItems();
  void FreeItems() { FItems.reset(); }

  void GetItem(const TIBCIntegerDynArray& Indexes, Variant& Value);
  void SetItem(const TIBCIntegerDynArray& Indexes, const Variant& Value);
  // Each acts only for its element data types; otherwise a getter answers
  // the empty value and a setter does nothing.
  std::string GetItemAsAnsiString(const TIBCIntegerDynArray& Indexes);
  void SetItemAsAnsiString(const TIBCIntegerDynArray& Indexes, const std::string& Value);
  std::u16string GetItemAsWideString(const TIBCIntegerDynArray& Indexes);
  void SetItemAsWideString(const TIBCIntegerDynArray& Indexes, const std::u16string& Value);
  int32_t GetItemAsInteger(const TIBCIntegerDynArray& Indexes);
  void SetItemAsInteger(const TIBCIntegerDynArray& Indexes, int32_t Value);
  int16_t GetItemAsSmallInt(const TIBCIntegerDynArray& Indexes);
  void SetItemAsSmallInt(const TIBCIntegerDynArray& Indexes, int16_t Value);
  double GetItemAsFloat(const TIBCIntegerDynArray& Indexes);
  void SetItemAsFloat(const TIBCIntegerDynArray& Indexes, double Value);
  TDateTime GetItemAsDateTime(const TIBCIntegerDynArray& Indexes);
  void SetItemAsDateTime(const TIBCIntegerDynArray& Indexes, TDateTime Value);

  // One element of the item buffer at a byte offset.
  void GetItemValue(int32_t Offset, Variant& Value);
  // Numbers and Booleans are converted to the element type, with a range
  // check; a value that does not fit or convert raises and leaves the slot.
  void SetItemValue(int32_t Offset, const Variant& Value);

  void CheckIndexes(const TIBCIntegerDynArray& Indexes) const;
  void CheckArrayIndexes(const TIBCIntegerDynArray& Indexes) const;
  void CheckBounds(const TIBCIntegerDynArray& Bounds) const;
  // CheckBounds, after checking that the list has a pair per dimension.
  void CheckSliceBounds(const TIBCIntegerDynArray& Bounds) const;

  // ---- whole arrays as variant arrays ----
  void GetArrayAsVariant(Variant& Value);
  void GetArraySliceAsVariant(const TIBCIntegerDynArray& Bounds, Variant& Value);
  void SetArrayAsVariant(const Variant& Value);
  void SetArraySliceAsVariant(const Variant& Value);
  void ClearArray();
  // Forgets the stored array and the elements.
  void Clear();
  void CreateTemporaryArray();
  // Takes the source's caching, handles, names, id, descriptor and elements;
  // not its connection or transaction.
  void Assign(TCustomIBCArray* Source);

  // ---- transfers with the server ----
  // The whole array, as the descriptor describes it, into a new buffer.
  void ReadArray();
  void WriteArray() { WriteArrayData(0, GetArraySize()); }
  // Size bytes of the buffer at Offset as the slice the descriptor
  // describes. A cached array written before is stored anew (id 0 sent, the
  // new id kept).
  void WriteArrayData(int32_t Offset, int32_t Size);
  // Reads the slice through a narrowed copy of the descriptor: without
  // caching the buffer then holds the slice alone; a cached array reads
  // itself whole first and takes the slice into its whole buffer.
  void ReadArraySlice(const TIBCIntegerDynArray& Bounds);
  // ReadArraySlice of the one element.
  void ReadArrayItem(const TIBCIntegerDynArray& Indexes);
  // Gathers the slice's elements from where the buffer holds them and writes
  // them as one slice; the array id is kept, so the rest of the stored array
  // stays as it is.
  void WriteArraySlice(const TIBCIntegerDynArray& Bounds);

  // ---- text form ----
  // "((1; 2), (3; 4))": one "(" per dimension, elements in row-major order;
  // texts in single quotes with inner quotes doubled.
  void GetArrayAsString(std::string& Value);
  // Elements from the text form, written with SetItem in row-major order
  // from the lower bounds. Raises "Invalid value" for a value the element
  // type does not take, and an empty message for a value not followed by
  // ";", ")", an unlisted symbol or the end.
  void SetArrayAsString(const std::string& Value);

  // ---- element fields ("[i]", "[i][j]") ----
  // The indexes between brackets, in order; other characters are ignored.
  static TIBCIntegerDynArray ParseIndexPath(const std::string& Name);
  // An element in the record store's form, in a block from
  // Marshal::AllocHGlobal that the caller frees (IsRef false): integers,
  // doubles and 16-bit Booleans as the field holds them, dates, times and
  // time stamps as 8-byte date-times, text with a NUL after it (Len: its
  // bytes). A blank array answers IsNull with no block.
  void GetAttributeValue(const std::string& Name, void*& Value, uint16_t& Len, bool& IsNull,
                         bool& IsRef) override;
  // The element from a value in the same form (nil clears it); the element
  // is kept in the buffer (read first when the array is stored) and marked
  // modified, nothing is written.
  void SetAttributeValue(const std::string& Name, const void* Value, uint16_t Len) override;

protected:
  ~TCustomIBCArray() override;

  // Raises the EIBCError of a failed client call (Status > 0), without the
  // connection's error path.
  void Check(ISC_STATUS Status);
  ISC_STATUS* StatusVector() { return FStatusVector; }

  // The client's slice calls: Length bytes at Buffer as the slice that Desc
  // (the array's descriptor or a narrowed copy) describes, with the array's
  // handles and id cell.
  virtual void GetSlice(const void* Desc, uint8_t* Buffer, int32_t Length);
  virtual void PutSlice(const void* Desc, uint8_t* Buffer, int32_t Length);

private:
  void Init(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle);
  static void CheckNames(const std::string& TableName, const std::string& ColumnName);
  // Dimensions, bound copies and element type from the descriptor.
  void TakeDescShape();
  // The slot at Offset; raises unless the item buffer holds Size bytes there.
  uint8_t* Slot(int32_t Offset, int32_t Size);
  // The offset of an element in the item buffer, wherever the buffer holds
  // it; "Array index out of bounds" when it holds no such element.
  int32_t HeldOffset(const TIBCIntegerDynArray& Indexes) const;
  // Whether the buffer holds the whole array the descriptor describes now.
  bool HoldsWholeArray() const;
  TIBCIntegerDynArray DescBounds() const;
  // A copy of the descriptor with the bounds of the list.
  std::vector<uint8_t> NarrowedDesc(const TIBCIntegerDynArray& Bounds) const;
  // A zeroed buffer for the slice of the list, replacing any held.
  void AllocSliceItems(const TIBCIntegerDynArray& Bounds);
  TDateTime DecodeSlot(uint8_t Code, const uint8_t* Slot);
  // GetItem's value, for the typed getters.
  Variant ItemVariant(const TIBCIntegerDynArray& Indexes);
  void CreateVarArrayFromItems(Variant& Value, const TIBCIntegerDynArray& Bounds);
  // Writes the variant array's elements by their position in it, or where
  // their indexes put them.
  void SetFromVarArray(const Variant& Value, bool ByPosition);
  // The whole array (same extents) or a slice (bounds inside the array's)
  // from a variant array; Null or empty clears the array.
  void PutVarArray(const Variant& Value, bool Slice);
  static TIBCIntegerDynArray VarArrayBounds(const Variant& Value);
  void CheckVarArray(const Variant& Value);

  ISC_STATUS FStatusVector[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE FDBHandle = 0;
  ISC_HANDLE FTRHandle = 0;
  TGDSConnection* FConnection = nullptr;
  TGDSTransaction* FTransaction = nullptr;
  ISC_QUAD FArrayID = {0, 0};
  void* FArrayDesc = nullptr;
  std::unique_ptr<uint8_t[]> FOwnedDesc;
  std::string FTableName;
  std::string FColumnName;
  std::optional<std::vector<uint8_t>> FItems;
  TIBCIntegerDynArray FItemsBounds;
  bool FCached = false;
  bool FNotWritten = true;
  int32_t FDimensions = 0;
  TIBCIntegerDynArray FHighBounds;
  TIBCIntegerDynArray FLowBounds;
  bool FModified = false;
  uint16_t FItemType = 0;
  TDescAccessor FDescAccessor{adGDS, nullptr};
};

// The type of one ARRAY column, one level per dimension: Size is the
// dimension's element count, LowBound its lower bound, and the one attribute
// is the element (last dimension) or an array of the next level's type. Every
// value of the column shares the outermost type's descriptor.
class TIBCArrayType : public TObjectType {
  IB_OBJECT_CLASS(TIBCArrayType, TObjectType)

public:
  // The handles are taken only when both objects are given. With Describe
  // set, the column is looked up on the server.
  TIBCArrayType(TGDSConnection* Connection, TGDSTransaction* Transaction,
                const std::string& TableName, const std::string& ColumnName, bool Describe);
  TIBCArrayType(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle, const std::string& TableName,
                const std::string& ColumnName, bool Describe);

  // Looks the column up and builds the levels; "TABLE.COLUMN" names the
  // outermost level, "[1]" more each nested one.
  void Describe(const std::string& TableName, const std::string& ColumnName);

  ISC_HANDLE GetDBHandle() const { return FDBHandle; }
  void SetDBHandle(ISC_HANDLE Value) { FDBHandle = Value; }
  ISC_HANDLE GetTRHandle() const { return FTRHandle; }
  void SetTRHandle(ISC_HANDLE Value) { FTRHandle = Value; }
  void SetConnection(TGDSConnection* Value);
  void SetTransaction(TGDSTransaction* Value);
  TGDSConnection* Connection() const { return FConnection; }
  TGDSTransaction* Transaction() const { return FTransaction; }
  const std::string& TableName() const { return FTableName; }
  const std::string& ColumnName() const { return FColumnName; }

  void* ArrayDesc() const { return FArrayDesc.get(); }
  TARRAYDESCType DescType() const { return FDescAccessor.DescType(); }
  TDescAccessor& DescAccessor() { return FDescAccessor; }

  std::string Name;
  int32_t LowBound = 0;

protected:
  ~TIBCArrayType() override;

private:
  void Init(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle, const std::string& TableName,
            const std::string& ColumnName, bool Describe);
  void BuildAttributes();

  ISC_STATUS FStatusVector[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE FDBHandle = 0;
  ISC_HANDLE FTRHandle = 0;
  TGDSConnection* FConnection = nullptr;
  TGDSTransaction* FTransaction = nullptr;
  std::string FTableName;
  std::string FColumnName;
  std::unique_ptr<uint8_t[]> FArrayDesc;
  TDescAccessor FDescAccessor{adGDS, nullptr};
};
