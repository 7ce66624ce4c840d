// Array descriptors, their element information, the array value's state,
// bounds, element access, slice transfers, variant-array and text forms, and
// the array type of a column.
#include "interbase/IBCArray.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "foundation/CLRClasses.h"
#include "foundation/DAConsts.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// The client's element type codes.
enum : uint8_t {
  // The element type codes as the descriptor's dtype byte holds them; IsTextCode and IsVaryingCode
  // group the text ones, and GetItemInfo, GetItemValue and SetItemValue switch on them.
  kShort = 7,
  kLong = 8,
  kFloat = 10,
  kDFloat = 11,
  kSQLDate = 12,
  kSQLTime = 13,
  kText = 14,
  kText2 = 15,
  kInt64 = 16,
  kBoolean = 17,
  kDouble = 27,
  kTimeStamp = 35,
  kVarying = 37,
  kVarying2 = 38,
  kCString = 40,
  kCString2 = 41,
};

// Variant types of elements in a variant array.
constexpr int32_t kVarSmallint = 2, kVarInteger = 3, kVarDouble = 5, kVarDate = 7,
                  kVarBoolean = 11, kVarVariant = 12;

// Where each field lies in one layout.
struct TDescLayout {
  // Total byte size of a descriptor in this layout, so one buffer of this size holds a whole
  // descriptor for Clear, for copies and for narrowing.
  int32_t size;
  // Byte offsets of each field from the descriptor's start; nameSize is the width of each of the
  // two name fields, fieldName and relationName alike.
  size_t dtype, scale, length, fieldName, relationName, nameSize, dimensions, bounds;
};
// Worked from the offsets: the field name spans bytes 4 to 35 and the relation name 36 to 67,
// ending where the dimension count starts at 68; bounds follow from 72, four bytes per dimension.
constexpr TDescLayout kLayoutGDS = {136, 0, 1, 2, 4, 36, 32, 68, 72};
// Likewise the field name spans 8 to 75 and the relation name 76 to 143, just before the dimension
// count at 144; bounds start at 148, and bytes 0 and 1 hold the version.
constexpr TDescLayout kLayoutGDS7 = {212, 2, 4, 6, 8, 76, 68, 144, 148};
constexpr size_t kVersionOffset = 0;  // adGDS7 only

// Any descriptor type other than adGDS7 is read with the older layout.
const TDescLayout& LayoutOf(TARRAYDESCType type) {
  return type == adGDS7 ? kLayoutGDS7 : kLayoutGDS;
}

// Reads, and Store below writes, through memcpy, so a field may sit at any byte offset of the raw
// descriptor or item buffer with no alignment or aliasing requirement.
template <typename T>
T Load(const uint8_t* at) {
  T value;
  memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void Store(uint8_t* at, T value) {
  memcpy(at, &value, sizeof value);
}

// The six text codes: fixed, varying and NUL-terminated, two codes each. Every one gets a dtString
// item type and a Size of length + 1 in GetItemInfo.
bool IsTextCode(uint8_t code) {
  switch (code) {
    case kText: case kText2: case kVarying: case kVarying2: case kCString: case kCString2:
      return true;
    default:
      return false;
  }
}

// Varying elements take two bytes more per slot than their declared length (see GetItemSize).
bool IsVaryingCode(uint8_t code) { return code == kVarying || code == kVarying2; }

[[noreturn]] void RaiseOutOfRange() {
  throw EVariantOverflowError("Variant value out of range for its target");
}

// Numbers and Booleans only: an element takes no text, date or null.
void CheckNumberKind(const Variant& value) {
  // Anything that is neither numeric nor Boolean raises a cast error before a slot is touched.
  if (!value.IsNumeric() && value.VarType() != varBoolean) RaiseVarCastError();
}

// The next index list of a row-major walk over (low, high) pairs: the last
// index first, carrying into the one before it.
void NextIndexes(TIBCIntegerDynArray& indexes, const TIBCIntegerDynArray& bounds) {
  // Counts like an odometer. With bounds (1,2, 0,1) the list goes (1,0), (1,1), (2,0), (2,1);
  // after the last one every index wraps back to its low bound.
  for (size_t i = indexes.size(); i-- > 0;) {
    if (++indexes[i] <= bounds[2 * i + 1]) return;
    indexes[i] = bounds[2 * i];
  }
}

// Takes the low bound of each (low, high) pair, the walk's starting point; a trailing odd entry is
// ignored.
TIBCIntegerDynArray LowIndexes(const TIBCIntegerDynArray& bounds) {
  TIBCIntegerDynArray indexes;
  for (size_t i = 0; i + 1 < bounds.size(); i += 2) indexes.push_back(bounds[i]);
  return indexes;
}

// The row-major element number of indexes inside (low, high) pairs; -1 when
// an index lies outside them or the counts differ.
int64_t ElementNumber(const TIBCIntegerDynArray& indexes, const TIBCIntegerDynArray& bounds) {
  // A mixed-radix number, last index fastest. With bounds (1,3, 0,4) and indexes (2,3): 0 × 3 + (2
  // − 1) = 1, then 1 × 5 + (3 − 0) = 8.
  if (indexes.size() * 2 != bounds.size()) return -1;
  int64_t number = 0;
  for (size_t i = 0; i < indexes.size(); ++i) {
    const int32_t low = bounds[2 * i], high = bounds[2 * i + 1];
    if (indexes[i] < low || indexes[i] > high) return -1;
    number = number * (int64_t(high) - low + 1) + (indexes[i] - low);
  }
  return number;
}

TARRAYDESCType ArrayDescTypeOf(TGDS& gds) {
  // The descriptor layout follows the client library's version: GDSVersion70 or later uses adGDS7,
  // anything older the smaller layout.
  return gds.ClientVersion.Version.Scaled >= GDSVersion70 ? adGDS7 : adGDS;
}

// The array code checks its own client calls: no connection-lost test, no
// failover.
void CheckArrayCall(TGDS& gds, ISC_STATUS result, const ISC_STATUS* status, bool unicode) {
  // A passing result returns at once; a failing one builds the error from the given status vector,
  // passing the unicode flag on, and throws it.
  if (CallFailed(result)) throw CreateIBCError(gds, status, unicode);
}

// Clears the descriptor and has the server fill it for the column.
void LookupArrayBounds(TGDS& gds, ISC_STATUS* status, ISC_HANDLE* db, ISC_HANDLE* tr,
                       const std::string& table, const std::string& column, TDescAccessor& desc,
                       bool unicode) {
  // Zeroed first, so the lookup starts from an empty descriptor whatever the buffer held before.
  desc.Clear();
  const ISC_STATUS result = GDSCall(gds, [&] {
    return gds.isc_array_lookup_bounds(status, db, tr, table.c_str(), column.c_str(), desc.Desc());
  });
  CheckArrayCall(gds, result, status, unicode);
}

}  // namespace

// ---- TDescAccessor ----

uint8_t* TDescAccessor::At(size_t Offset) const {
  // Every field access goes through here: with no descriptor (after Disconnect or
  // SetArrayDesc(nullptr)) the assertion fails instead of a read at address Offset.
  IB_ASSERT(FDesc != nullptr, "IBCArray");
  return static_cast<uint8_t*>(FDesc) + Offset;
}

// Zeroes the whole layout: 136 bytes for the older one, 212 for adGDS7.
void TDescAccessor::Clear() { memset(At(0), 0, size_t(LayoutOf(FDescType).size)); }

int16_t TDescAccessor::GetVersion() const {
  // The older layout has no version field and always reports 1; SetVersion does nothing for it.
  return FDescType == adGDS7 ? Load<int16_t>(At(kVersionOffset)) : 1;
}

void TDescAccessor::SetVersion(int16_t Value) {
  if (FDescType == adGDS7) Store(At(kVersionOffset), Value);
}

// Accessors for the fixed fields at the layout's offsets; dtype and scale are single bytes, length
// a 16-bit value.
uint8_t TDescAccessor::GetDType() const { return *At(LayoutOf(FDescType).dtype); }
void TDescAccessor::SetDType(uint8_t Value) { *At(LayoutOf(FDescType).dtype) = Value; }
int8_t TDescAccessor::GetScale() const { return Load<int8_t>(At(LayoutOf(FDescType).scale)); }
void TDescAccessor::SetScale(int8_t Value) { Store(At(LayoutOf(FDescType).scale), Value); }
int16_t TDescAccessor::GetLength() const { return Load<int16_t>(At(LayoutOf(FDescType).length)); }
void TDescAccessor::SetLength(int16_t Value) { Store(At(LayoutOf(FDescType).length), Value); }

namespace {

// The name ends at its first NUL or at the field's width, so a full field with no terminator still
// yields at most size characters.
std::string GetName(const uint8_t* field, size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

void SetName(uint8_t* field, size_t size, const std::string& value) {
  // An empty value leaves the field as it was.
  if (value.empty()) return;
  // One byte is kept for the terminator: a 40-character name in a 32-byte field is cut to 31
  // characters plus a NUL.
  size_t n = std::min(value.size(), size - 1);
  memcpy(field, value.data(), n);
  field[n] = 0;
}

}  // namespace

std::string TDescAccessor::GetFieldName() const {
  const TDescLayout& l = LayoutOf(FDescType);
  return GetName(At(l.fieldName), l.nameSize);
}

void TDescAccessor::SetFieldName(const std::string& Value) {
  const TDescLayout& l = LayoutOf(FDescType);
  SetName(At(l.fieldName), l.nameSize, Value);
}

std::string TDescAccessor::GetRelationName() const {
  const TDescLayout& l = LayoutOf(FDescType);
  return GetName(At(l.relationName), l.nameSize);
}

void TDescAccessor::SetRelationName(const std::string& Value) {
  const TDescLayout& l = LayoutOf(FDescType);
  SetName(At(l.relationName), l.nameSize, Value);
}

int16_t TDescAccessor::GetDimensions() const {
  return Load<int16_t>(At(LayoutOf(FDescType).dimensions));
}

void TDescAccessor::SetDimensions(int16_t Value) {
  Store(At(LayoutOf(FDescType).dimensions), Value);
}

size_t TDescAccessor::BoundOffset(int Dimension, bool Upper) const {
  IB_ASSERT(Dimension >= 0 && Dimension < MaxArrayDimensions, "IBCArray");
  // Lower bound at +0 and upper at +2 of each 4-byte dimension entry; in the adGDS7 layout
  // dimension 1's upper bound lies at 148 + 4 + 2 = 154.
  return LayoutOf(FDescType).bounds + size_t(Dimension) * 4 + (Upper ? 2 : 0);
}

int16_t TDescAccessor::GetLowerBound(int Dimension) const {
  return Load<int16_t>(At(BoundOffset(Dimension, false)));
}

void TDescAccessor::SetLowerBound(int Dimension, int16_t Value) {
  Store(At(BoundOffset(Dimension, false)), Value);
}

int16_t TDescAccessor::GetUpperBound(int Dimension) const {
  return Load<int16_t>(At(BoundOffset(Dimension, true)));
}

void TDescAccessor::SetUpperBound(int Dimension, int16_t Value) {
  Store(At(BoundOffset(Dimension, true)), Value);
}

// ---- TIBCArrayUtils ----

int32_t TIBCArrayUtils::GetDescSize(TARRAYDESCType DescType) { return LayoutOf(DescType).size; }

void TIBCArrayUtils::GetItemInfo(const TDescAccessor& Accessor, int32_t& VarType,
                                 uint16_t& DataType, int32_t& Size) {
  // Maps the descriptor's code to the element's variant type, data type and the size a caller's
  // block for one element needs; an unknown code gives dtUnknown and size 0, which
  // GetAttributeValue reports as null.
  const uint8_t code = Accessor.GetDType();
  switch (code) {
    case kShort:
      VarType = kVarSmallint, DataType = dtInt16, Size = 2;
      return;
    case kLong:
      VarType = kVarInteger, DataType = dtInt32, Size = 4;
      return;
    // Float, D-float, int64 and double codes all report an 8-byte dtFloat with a double variant
    // type.
    case kFloat: case kDFloat: case kInt64: case kDouble:
      VarType = kVarDouble, DataType = dtFloat, Size = 8;
      return;
    case kSQLDate:
      VarType = kVarDate, DataType = dtDate, Size = 8;
      return;
    case kSQLTime:
      VarType = kVarDate, DataType = dtTime, Size = 8;
      return;
    case kTimeStamp:
      VarType = kVarDate, DataType = dtDateTime, Size = 8;
      return;
    case kBoolean:
      VarType = kVarBoolean, DataType = dtBoolean, Size = 2;
      return;
    default:
      VarType = kVarVariant;
      if (IsTextCode(code)) {
        DataType = dtString;
        // One byte more than the element's length, room for a terminating NUL.
        Size = Accessor.GetLength() + 1;
      } else {
        DataType = dtUnknown;
        Size = 0;
      }
  }
}

void TIBCArrayUtils::NormalizeDesc(TDescAccessor& Accessor) {
  const uint8_t code = Accessor.GetDType();
  // Float, int64, and short or long with a nonzero scale become an 8-byte double; D-float,
  // unscaled short and long, and every other code stay as they are.
  if (code == kFloat || code == kInt64 ||
      ((code == kShort || code == kLong) && Accessor.GetScale() != 0)) {
    Accessor.SetDType(kDouble);
    Accessor.SetLength(8);
  }
}

bool TIBCArrayUtils::IsCharDType(const TDescAccessor& Accessor) {
  return IsTextCode(Accessor.GetDType());
}

void* TIBCArrayUtils::GetArrayIDPtr(TCustomIBCArray* Array) { return Array->ArrayIDCell(); }

void TIBCArrayUtils::SetArrayDesc(TCustomIBCArray* Array, void* Desc) { Array->SetArrayDesc(Desc); }

// ---- TCustomIBCArray: creation ----

TCustomIBCArray::TCustomIBCArray(TGDSConnection* Connection, TGDSTransaction* Transaction)
    : FConnection(Connection), FTransaction(Transaction) {
  // Handles are taken only when both objects are given; with either one missing, both handles
  // start at 0.
  const bool both = Connection && Transaction;
  Init(both ? Connection->GetHandle() : 0, both ? Transaction->GetHandle() : 0);
}

// The comma operator runs CheckNames before delegating, so an empty table or column name raises
// before any descriptor is allocated.
TCustomIBCArray::TCustomIBCArray(TGDSConnection* Connection, TGDSTransaction* Transaction,
                                 const std::string& TableName, const std::string& ColumnName)
    : TCustomIBCArray((CheckNames(TableName, ColumnName), Connection), Transaction) {
  SetTableName(TableName);
  SetColumnName(ColumnName);
}

TCustomIBCArray::TCustomIBCArray(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle) {
  Init(DBHandle, TRHandle);
}

TCustomIBCArray::TCustomIBCArray(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle,
                                 const std::string& TableName, const std::string& ColumnName)
    : TCustomIBCArray((CheckNames(TableName, ColumnName), DBHandle), TRHandle) {
  SetTableName(TableName);
  SetColumnName(ColumnName);
}

TCustomIBCArray::~TCustomIBCArray() = default;

void TCustomIBCArray::CheckNames(const std::string& TableName, const std::string& ColumnName) {
  if (TableName.empty()) RaiseError(SInvalidTableName);
  if (ColumnName.empty()) RaiseError(SInvalidColumnName);
}

void TCustomIBCArray::Init(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle) {
  // The layout depends on the connection's client library, so GetGDS must answer before the buffer
  // is sized. The array starts with its own zeroed descriptor, which SetArrayDesc drops when
  // handed another.
  const TARRAYDESCType type = ArrayDescTypeOf(*GetGDS());
  FDBHandle = DBHandle;
  FTRHandle = TRHandle;
  FOwnedDesc = std::make_unique<uint8_t[]>(size_t(TIBCArrayUtils::GetDescSize(type)));
  FArrayDesc = FOwnedDesc.get();
  FDescAccessor = TDescAccessor(type, FArrayDesc);
  FDescAccessor.Clear();
}

TGDS* TCustomIBCArray::GetGDS() { return ClientLibraryOf(FConnection); }

void TCustomIBCArray::Check(ISC_STATUS Status) {
  CheckArrayCall(*GetGDS(), Status, FStatusVector, FConnection && FConnection->ConvertsUnicode());
}

// ---- shared-object operations ----

void TCustomIBCArray::Disconnect() {
  // Detaches from any descriptor and stored array; later field accesses assert until SetArrayDesc
  // is given a buffer again.
  SetArrayDesc(nullptr);
  SetArrayID(0);
}

// Null means no stored array and no local buffer: a value whose elements were only set in the
// cache is not null.
bool TCustomIBCArray::GetIsNull() { return GetArrayID() == 0 && !HasItems(); }

bool TCustomIBCArray::IsNull(const std::string&) { return GetIsNull(); }

// ---- connection, handles, id ----

void TCustomIBCArray::SetConnection(TGDSConnection* Value) {
  // A null connection keeps the current database handle; a new one's handle goes through
  // SetDBHandle, which may reset the id.
  if (Value) SetDBHandle(Value->GetHandle());
  FConnection = Value;
}

void TCustomIBCArray::SetTransaction(TGDSTransaction* Value) {
  if (Value) SetTRHandle(Value->GetHandle());
  FTransaction = Value;
}

void TCustomIBCArray::SetDBHandle(ISC_HANDLE Value) {
  // An id belongs to one database and transaction handle: a different handle zeroes it, the same
  // one keeps it.
  if (Value != FDBHandle) SetArrayID(0);
  FDBHandle = Value;
}

void TCustomIBCArray::SetTRHandle(ISC_HANDLE Value) {
  if (Value != FTRHandle) SetArrayID(0);
  FTRHandle = Value;
}

// The 8-byte id cell the client reads and writes during slice transfers, seen as one 64-bit
// integer; 0 means no stored array.
int64_t TCustomIBCArray::GetArrayID() const { return Load<int64_t>(reinterpret_cast<const uint8_t*>(&FArrayID)); }

void TCustomIBCArray::SetArrayID(int64_t Value) { Store(reinterpret_cast<uint8_t*>(&FArrayID), Value); }

// ---- descriptor ----

void TCustomIBCArray::SetArrayDesc(void* Desc) {
  // Handed its own buffer back, the array keeps owning it.
  if (Desc != FOwnedDesc.get()) FOwnedDesc.reset();
  // Ownership is dropped before the pointer moves: the owned buffer is freed unless it is the very
  // one handed back.
  FArrayDesc = Desc;
  FDescAccessor.SetDesc(Desc);
  if (!Desc) return;
  TIBCArrayUtils::NormalizeDesc(FDescAccessor);
  // The scale is kept as its absolute value: a stored scale of -2 reads here as 2.
  FDescAccessor.SetScale(int8_t(std::abs(FDescAccessor.GetScale())));
  TakeDescShape();
}

void TCustomIBCArray::SetObjectTypeAndDesc(TIBCArrayType* Type) {
  SetObjectType(Type);
  if (Type) SetArrayDesc(Type->ArrayDesc());
}

void TCustomIBCArray::TakeDescShape() {
  // Copies the descriptor's dimension count and bounds into the array's own bounds, and its item
  // data type into FItemType for the typed accessors.
  SetDimensions(FDescAccessor.GetDimensions());
  for (int i = 0; i < FDimensions; ++i) {
    FHighBounds[size_t(i)] = FDescAccessor.GetUpperBound(i);
    FLowBounds[size_t(i)] = FDescAccessor.GetLowerBound(i);
  }
  int32_t varType, size;
  TIBCArrayUtils::GetItemInfo(FDescAccessor, varType, FItemType, size);
}

void TCustomIBCArray::LookupBounds() {
  // A value made without names (a parameter's) must have been given them
  // first: the lookup would otherwise name no column at all.
  CheckNames(FTableName, FColumnName);
  LookupArrayBounds(*GetGDS(), FStatusVector, &FDBHandle, &FTRHandle, FTableName, FColumnName,
                    FDescAccessor, FConnection && FConnection->ConvertsUnicode());
  // As for a type's descriptor: scaled and 64-bit elements travel as doubles,
  // so reader and writer agree on one form.
  TIBCArrayUtils::NormalizeDesc(FDescAccessor);
  FDescAccessor.SetScale(int8_t(std::abs(FDescAccessor.GetScale())));
  TakeDescShape();
}

void TCustomIBCArray::SetTableName(const std::string& Value) {
  FTableName = Value;
  FDescAccessor.SetRelationName(Value);
}

void TCustomIBCArray::SetColumnName(const std::string& Value) {
  FColumnName = Value;
  FDescAccessor.SetFieldName(Value);
}

void TCustomIBCArray::SetItemScale(int32_t Value) { FDescAccessor.SetScale(int8_t(Value)); }
void TCustomIBCArray::SetItemLength(int32_t Value) { FDescAccessor.SetLength(int16_t(Value)); }
int32_t TCustomIBCArray::GetDescDimensions() const { return FDescAccessor.GetDimensions(); }
int32_t TCustomIBCArray::GetDescHighBound(int Dimension) const {
  return FDescAccessor.GetUpperBound(Dimension);
}
int32_t TCustomIBCArray::GetDescLowBound(int Dimension) const {
  return FDescAccessor.GetLowerBound(Dimension);
}

// ---- bounds and element information ----

void TCustomIBCArray::SetDimensions(int32_t Value) {
  // Allowed from 0 to MaxArrayDimensions; resizing keeps the bounds of the first dimensions, new
  // ones start at 0, and the descriptor's count follows.
  if (Value < 0 || Value > MaxArrayDimensions) RaiseError(SInvalidArrayDimension);
  FDimensions = Value;
  FHighBounds.resize(size_t(Value));
  FLowBounds.resize(size_t(Value));
  FDescAccessor.SetDimensions(int16_t(Value));
}

namespace {
void CheckDimension(const TIBCIntegerDynArray& bounds, int32_t dimensions, int dimension) {
  // Fails when the bound list disagrees with the count or the dimension lies outside 0 to
  // dimensions − 1.
  if (int32_t(bounds.size()) != dimensions || dimension < 0 || dimension >= dimensions)
    RaiseError(SInvalidArrayDimension);
}
}  // namespace

int32_t TCustomIBCArray::GetHighBound(int Dimension) const {
  CheckDimension(FHighBounds, FDimensions, Dimension);
  return FHighBounds[size_t(Dimension)];
}

int32_t TCustomIBCArray::GetLowBound(int Dimension) const {
  CheckDimension(FLowBounds, FDimensions, Dimension);
  return FLowBounds[size_t(Dimension)];
}

void TCustomIBCArray::SetHighBound(int Dimension, int32_t Value) {
  CheckDimension(FHighBounds, FDimensions, Dimension);
  FHighBounds[size_t(Dimension)] = Value;
  FDescAccessor.SetUpperBound(Dimension, int16_t(Value));
}

void TCustomIBCArray::SetLowBound(int Dimension, int32_t Value) {
  CheckDimension(FLowBounds, FDimensions, Dimension);
  FLowBounds[size_t(Dimension)] = Value;
  FDescAccessor.SetLowerBound(Dimension, int16_t(Value));
}

// Derived afresh from the descriptor on each call rather than stored.
int32_t TCustomIBCArray::GetItemVarType() const {
  int32_t varType, size;
  uint16_t dataType;
  TIBCArrayUtils::GetItemInfo(FDescAccessor, varType, dataType, size);
  return varType;
}

int32_t TCustomIBCArray::GetItemScale() const { return FDescAccessor.GetScale(); }

int32_t TCustomIBCArray::GetItemSize() const {
  // The slot width in every buffer: the declared length, plus two for varying text, so a varying
  // element of length 10 takes 12 bytes.
  return FDescAccessor.GetLength() + (IsVaryingCode(FDescAccessor.GetDType()) ? 2 : 0);
}

int32_t TCustomIBCArray::GetArraySize() const {
  // Element count of the descriptor's bounds times the slot width: bounds 1..3 and 0..4 of 4-byte
  // longs give 15 × 4 = 60. A reversed range counts as 0 elements.
  int64_t count = 1;
  for (int i = 0; i < FDescAccessor.GetDimensions() && i < MaxArrayDimensions; ++i)
    count *= std::max(0, FDescAccessor.GetUpperBound(i) - FDescAccessor.GetLowerBound(i) + 1);
  return int32_t(count * GetItemSize());
}

int32_t TCustomIBCArray::GetSliceCount(const TIBCIntegerDynArray& Bounds) {
  // Product of the (low, high) extents; an empty list gives 1. Pairs (1,3, 2,2) give 3 × 1 = 3
  // elements.
  int64_t count = 1;
  for (size_t i = 0; i + 1 < Bounds.size(); i += 2)
    count *= std::max<int64_t>(0, int64_t(Bounds[i + 1]) - Bounds[i] + 1);
  return int32_t(count);
}

int32_t TCustomIBCArray::GetSliceSize(const TIBCIntegerDynArray& Bounds) const {
  return GetSliceCount(Bounds) * GetItemSize();
}

// Like GetArraySize, but over the array's own bounds rather than the descriptor's.
int32_t TCustomIBCArray::GetBoundsSize() const {
  int64_t count = 1;
  for (int i = 0; i < FDimensions; ++i)
    count *= std::max<int64_t>(0, int64_t(FHighBounds[size_t(i)]) - FLowBounds[size_t(i)] + 1);
  return int32_t(count * GetItemSize());
}

int32_t TCustomIBCArray::GetSliceOffset(const TIBCIntegerDynArray& Bounds) const {
  // Byte offset of the slice's low corner in a buffer laid out by the array's own bounds: bounds
  // 1..3 and 0..4 with slice lows (2, 1) give (2 − 1) × 5 + (1 − 0) = 6 elements in.
  const int n = std::min<int>(int(Bounds.size() / 2), FDimensions);
  int64_t offset = 0, m = 1;
  for (int i = n - 1; i >= 0; --i) {
    offset += int64_t(Bounds[2 * size_t(i)] - FLowBounds[size_t(i)]) * m;
    m *= FHighBounds[size_t(i)] - FLowBounds[size_t(i)] + 1;
  }
  return int32_t(offset * GetItemSize());
}

int32_t TCustomIBCArray::GetItemOffset(const TIBCIntegerDynArray& Indexes) const {
  // The same computation over the descriptor's bounds, for one element's indexes; nothing checks
  // them here, CheckIndexes does.
  const int k = std::min<int>(int(Indexes.size()), MaxArrayDimensions);
  int64_t offset = 0, m = 1;
  for (int i = k - 1; i >= 0; --i) {
    const int32_t lower = FDescAccessor.GetLowerBound(i);
    offset += int64_t(Indexes[size_t(i)] - lower) * m;
    m *= FDescAccessor.GetUpperBound(i) - lower + 1;
  }
  return int32_t(offset * GetItemSize());
}

// ---- index checks ----

namespace {
void CheckIndexList(const TIBCIntegerDynArray& indexes, int32_t dimensions,
                    const std::function<int32_t(int)>& lower,
                    const std::function<int32_t(int)>& upper) {
  // The count must match exactly; the first index outside its inclusive range names itself in the
  // error.
  if (int32_t(indexes.size()) != dimensions) RaiseError(SArrayDimensionsDiffer);
  for (int i = 0; i < dimensions; ++i) {
    const int32_t index = indexes[size_t(i)];
    if (index < lower(i) || index > upper(i))
      RaiseError(Format(SArrayIndexOutOfBounds, {index}));
  }
}
}  // namespace

void TCustomIBCArray::CheckIndexes(const TIBCIntegerDynArray& Indexes) const {
  // Checks against the descriptor's bounds, by which the buffer is laid out; CheckArrayIndexes
  // checks the array's own bounds, which TakeDescShape, SetLowBound and SetHighBound keep.
  CheckIndexList(
      Indexes, FDescAccessor.GetDimensions(),
      [this](int i) { return int32_t(FDescAccessor.GetLowerBound(i)); },
      [this](int i) { return int32_t(FDescAccessor.GetUpperBound(i)); });
}

void TCustomIBCArray::CheckArrayIndexes(const TIBCIntegerDynArray& Indexes) const {
  CheckIndexList(
      Indexes, FDimensions, [this](int i) { return FLowBounds[size_t(i)]; },
      [this](int i) { return FHighBounds[size_t(i)]; });
}

void TCustomIBCArray::CheckSliceBounds(const TIBCIntegerDynArray& Bounds) const {
  // A slice must give one (low, high) pair per descriptor dimension.
  if (int32_t(Bounds.size()) != 2 * FDescAccessor.GetDimensions())
    RaiseError(SArrayDimensionsDiffer);
  CheckBounds(Bounds);
}

void TCustomIBCArray::CheckBounds(const TIBCIntegerDynArray& Bounds) const {
  // Each pair must stay inside the descriptor's bounds for its dimension.
  const int n = std::min<int>(int(Bounds.size() / 2), MaxArrayDimensions);
  for (int i = 0; i < n; ++i) {
    const int32_t low = Bounds[2 * size_t(i)], high = Bounds[2 * size_t(i) + 1];
    if (low < FDescAccessor.GetLowerBound(i))
      RaiseError(Format(SArrayLowBoundOutOfBounds, {low}));
    if (high > FDescAccessor.GetUpperBound(i))
      RaiseError(Format(SArrayHighBoundOutOfBounds, {high}));
  }
}

// ---- the item buffer and one element ----

void TCustomIBCArray::AllocItems() {
  // Sized from the descriptor's bounds and zero-filled; FItemsBounds records what the buffer
  // covers, so HeldOffset can map indexes into it.
  const int32_t size = std::max(GetArraySize(), 0);
  FItemsBounds = DescBounds();
  FItems.emplace(size_t(size), 0);
}

void TCustomIBCArray::AllocSliceItems(const TIBCIntegerDynArray& Bounds) {
  // Holds just the slice: FItemsBounds becomes the slice's pairs, so only indexes inside the slice
  // resolve.
  const int32_t size = std::max(GetSliceSize(Bounds), 0);
  FItemsBounds = Bounds;
  FItems.emplace(size_t(size), 0);
}

TIBCIntegerDynArray TCustomIBCArray::DescBounds() const {
  TIBCIntegerDynArray bounds;
  for (int i = 0; i < FDescAccessor.GetDimensions() && i < MaxArrayDimensions; ++i) {
    bounds.push_back(FDescAccessor.GetLowerBound(i));
    bounds.push_back(FDescAccessor.GetUpperBound(i));
  }
  return bounds;
}

bool TCustomIBCArray::HoldsWholeArray() const {
  // True only when the buffer covers exactly the descriptor's bounds, not a slice of them.
  return HasItems() && FItemsBounds == DescBounds();
}

int32_t TCustomIBCArray::HeldOffset(const TIBCIntegerDynArray& Indexes) const {
  // Maps indexes to a byte offset in whatever the buffer holds: in a slice (2,3, 0,4) of 4-byte
  // elements, indexes (3,1) are element 1 × 5 + 1 = 6, offset 24.
  const int64_t number = ElementNumber(Indexes, FItemsBounds);
  if (number < 0) {
    // Name the first index the buffer does not hold.
    for (size_t i = 0; i < Indexes.size() && 2 * i + 1 < FItemsBounds.size(); ++i)
      if (Indexes[i] < FItemsBounds[2 * i] || Indexes[i] > FItemsBounds[2 * i + 1])
        RaiseError(Format(SArrayIndexOutOfBounds, {Indexes[i]}));
    // Every index lay inside its held pair, so the counts must differ.
    RaiseError(SArrayDimensionsDiffer);
  }
  return int32_t(number * GetItemSize());
}

std::vector<uint8_t> TCustomIBCArray::NarrowedDesc(const TIBCIntegerDynArray& Bounds) const {
  // A copy of the whole descriptor with the dimension count and bounds replaced, for transfers of
  // a slice or one element; the shared descriptor itself stays as it is.
  const uint8_t* desc = static_cast<const uint8_t*>(FArrayDesc);
  IB_ASSERT(desc != nullptr, "IBCArray");
  std::vector<uint8_t> copy(desc, desc + TIBCArrayUtils::GetDescSize(DescType()));
  TDescAccessor narrowed(DescType(), copy.data());
  const int dims = int(Bounds.size() / 2);
  narrowed.SetDimensions(int16_t(dims));
  for (int i = 0; i < dims; ++i) {
    narrowed.SetLowerBound(i, int16_t(Bounds[2 * size_t(i)]));
    narrowed.SetUpperBound(i, int16_t(Bounds[2 * size_t(i) + 1]));
  }
  return copy;
}

uint8_t* TCustomIBCArray::Slot(int32_t Offset, int32_t Size) {
  // Every element read or write passes this bound check on the buffer.
  IB_ASSERT(FItems && Offset >= 0 && Size >= 0 && size_t(Offset) + size_t(Size) <= FItems->size(),
            "IBCArray");
  return FItems->data() + Offset;
}

TDateTime TCustomIBCArray::DecodeSlot(uint8_t Code, const uint8_t* Slot) {
  TGDS* gds = GetGDS();
  struct tm t = {};
  // Dates and times go through the client's decoders into struct tm, then into TDateTime, to the
  // second with 0 milliseconds.
  auto date = [&] {
    return EncodeDate(uint16_t(t.tm_year + 1900), uint16_t(t.tm_mon + 1), uint16_t(t.tm_mday));
  };
  auto time = [&] {
    return EncodeTimeOfDay(uint16_t(t.tm_hour), uint16_t(t.tm_min), uint16_t(t.tm_sec), 0);
  };
  if (Code == kSQLDate) {
    const ISC_DATE value = Load<ISC_DATE>(Slot);
    GDSCall(*gds, [&] { gds->isc_decode_sql_date(&value, &t); });
    return date();
  }
  if (Code == kSQLTime) {
    const ISC_TIME value = Load<ISC_TIME>(Slot);
    GDSCall(*gds, [&] { gds->isc_decode_sql_time(&value, &t); });
    return time();
  }
  const ISC_QUAD value = Load<ISC_QUAD>(Slot);
  GDSCall(*gds, [&] { gds->isc_decode_date(&value, &t); });
  const TDateTime d = date(), tm = time();
  // The time keeps the date's sign: day −2 at 06:00 gives −2.25, not −1.75.
  return d >= 0 ? d + tm : d - tm;
}

void TCustomIBCArray::GetItemValue(int32_t Offset, Variant& Value) {
  const uint8_t code = FDescAccessor.GetDType();
  // Reads one slot in the form the descriptor's code stores; a Boolean slot is a 16-bit value, and
  // only 1 reads as true.
  switch (code) {
    case kShort:
      Value = Load<int16_t>(Slot(Offset, 2));
      return;
    case kLong:
      Value = Load<int32_t>(Slot(Offset, 4));
      return;
    case kFloat:
      Value = Load<float>(Slot(Offset, 4));
      return;
    case kDouble:
      Value = Load<double>(Slot(Offset, 8));
      return;
    case kInt64:
      if (FDescAccessor.GetScale() != 0)
        Value = Load<double>(Slot(Offset, 8));
      else
        Value = Load<int64_t>(Slot(Offset, 8));
      return;
    case kBoolean:
      Value = Load<int16_t>(Slot(Offset, 2)) == 1;
      return;
    case kSQLDate: case kSQLTime:
      Value = Variant::FromDateTime(DecodeSlot(code, Slot(Offset, 4)));
      return;
    case kTimeStamp:
      Value = Variant::FromDateTime(DecodeSlot(code, Slot(Offset, 8)));
      return;
    case kText: case kText2: case kCString: case kCString2: {
      // Fixed and NUL-terminated text return the full declared length, padding and any NUL
      // included.
      const int32_t length = std::max<int32_t>(FDescAccessor.GetLength(), 0);
      Value = std::string(reinterpret_cast<const char*>(Slot(Offset, length)), size_t(length));
      return;
    }
    case kVarying: case kVarying2: {
      // Varying text returns up to the first NUL within the slot's width.
      const int32_t size = std::max(GetItemSize(), 0);
      const char* text = reinterpret_cast<const char*>(Slot(Offset, size));
      Value = std::string(text, strnlen(text, size_t(size)));
      return;
    }
    default:
      Value = Variant::Null();
  }
}

void TCustomIBCArray::SetItemValue(int32_t Offset, const Variant& Value) {
  const uint8_t code = FDescAccessor.GetDType();
  switch (code) {
    case kShort:
      CheckNumberKind(Value);
      // Narrowed through varSmallint before its 16 bits are stored.
      Store(Slot(Offset, 2), int16_t(VarAsType(Value, varSmallint).AsInteger()));
      return;
    case kLong:
      CheckNumberKind(Value);
      Store(Slot(Offset, 4), Value.AsInteger());
      return;
    case kFloat: {
      CheckNumberKind(Value);
      const double d = Value.AsDouble();
      // A finite value beyond FLT_MAX raises; infinities and NaN pass through to the float.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) RaiseOutOfRange();
      Store(Slot(Offset, 4), float(d));
      return;
    }
    case kDouble:
      CheckNumberKind(Value);
      Store(Slot(Offset, 8), Value.AsDouble());
      return;
    case kInt64:
      // The same form the reader takes: a double when scaled, else an integer.
      CheckNumberKind(Value);
      if (FDescAccessor.GetScale() != 0)
        Store(Slot(Offset, 8), Value.AsDouble());
      else
        Store(Slot(Offset, 8), Value.AsInt64());
      return;
    case kBoolean: {
      CheckNumberKind(Value);
      bool flag;
      if (Value.VarType() == varBoolean) {
        flag = Value.AsBoolean();
      } else {
        const double d = Value.AsDouble();
        // From numbers only 0 and 1 are accepted: 2 raises, 1 stores 1.
        if (d != 0 && d != 1) RaiseOutOfRange();
        flag = d == 1;
      }
      Store(Slot(Offset, 2), int16_t(flag ? 1 : 0));
      return;
    }
    case kSQLDate:
      Store(Slot(Offset, 4), EncodeISCDate(Value.AsDateTime()));
      return;
    case kSQLTime:
      Store(Slot(Offset, 4), EncodeISCTime(Value.AsDateTime()));
      return;
    case kTimeStamp:
      Store(Slot(Offset, 8), EncodeISCTimeStamp(Value.AsDateTime()));
      return;
    case kText: case kText2: case kVarying: case kVarying2: case kCString: case kCString2: {
      const std::string text = Value.AsString();
      // An empty string leaves the slot's earlier content in place.
      if (text.empty()) return;
      const size_t length = size_t(std::max<int32_t>(FDescAccessor.GetLength(), 0));
      uint8_t* slot = Slot(Offset, std::max(GetItemSize(), 0));
      memset(slot, 0, length);
      const size_t n = std::min(text.size(), length);
      memcpy(slot, text.data(), n);
      // A terminator follows when the text is shorter than the length, and always in varying
      // slots, whose two extra bytes leave room: 10 characters in a length-10 varying slot put the
      // NUL at byte 10. Fixed text filling its length gets none.
      if (n < length || IsVaryingCode(code)) slot[n] = 0;
      return;
    }
    default:
      RaiseError(SDataTypeNotSupported);
  }
}

// ---- caching and element access ----

void TCustomIBCArray::SetCached(bool Value) {
  // Turning the cache off while elements are held raises. With a stored array, bounds are looked
  // up anew and the whole array read before the flag changes.
  if (Value == FCached) return;
  if (!Value && HasItems()) RaiseError(SCantDisableArrayCache);
  if (GetArrayID() != 0) {
    LookupBounds();
    ReadArray();
  }
  FCached = Value;
}

void TCustomIBCArray::GetItem(const TIBCIntegerDynArray& Indexes, Variant& Value) {
  // Cached: the whole array is read once and then served from the buffer. Uncached: only the one
  // element is fetched into a one-element buffer, read at offset 0 and freed when this returns.
  if (FCached) {
    CheckIndexes(Indexes);
    if (!HasItems()) ReadArray();
    GetItemValue(HeldOffset(Indexes), Value);
    return;
  }
  CheckArrayIndexes(Indexes);
  TScopeExit free([this] { FreeItems(); });
  ReadArrayItem(Indexes);
  GetItemValue(0, Value);
}

void TCustomIBCArray::SetItem(const TIBCIntegerDynArray& Indexes, const Variant& Value) {
  if (FCached) {
    // Only an index inside the descriptor's bounds has a slot in the buffer.
    CheckIndexes(Indexes);
    if (!HasItems()) AllocItems();
    SetItemValue(HeldOffset(Indexes), Value);
    FModified = true;
    return;
  }
  CheckArrayIndexes(Indexes);
  // The one element goes out through a narrowed copy of the descriptor,
  // which other values and the type may share.
  TIBCIntegerDynArray bounds;
  // Each index becomes an (i, i) pair: indexes (2, 3) give bounds (2,2, 3,3), a one-element slice.
  for (int32_t index : Indexes) bounds.insert(bounds.end(), {index, index});
  TScopeExit free([this] { FreeItems(); });
  AllocSliceItems(bounds);
  SetItemValue(0, Value);
  const std::vector<uint8_t> desc = NarrowedDesc(bounds);
  PutSlice(desc.data(), FItems->data(), GetItemSize());
  // Written straight to the server, so nothing is left pending.
  FModified = false;
  FNotWritten = false;
}

Variant TCustomIBCArray::ItemVariant(const TIBCIntegerDynArray& Indexes) {
  Variant value;
  GetItem(Indexes, value);
  return value;
}

std::string TCustomIBCArray::GetItemAsAnsiString(const TIBCIntegerDynArray& Indexes) {
  // Each typed getter returns a zero or empty value, and each setter does nothing, when the
  // element's data type is not its own.
  if (FItemType != dtString) return std::string();
  return ItemVariant(Indexes).AsString();
}

void TCustomIBCArray::SetItemAsAnsiString(const TIBCIntegerDynArray& Indexes,
                                          const std::string& Value) {
  if (FItemType == dtString) SetItem(Indexes, Variant(Value));
}

std::u16string TCustomIBCArray::GetItemAsWideString(const TIBCIntegerDynArray& Indexes) {
  if (FItemType != dtString && FItemType != dtWideString) return std::u16string();
  return ItemVariant(Indexes).AsWideString();
}

void TCustomIBCArray::SetItemAsWideString(const TIBCIntegerDynArray& Indexes,
                                          const std::u16string& Value) {
  if (FItemType == dtString || FItemType == dtWideString) SetItem(Indexes, Variant(Value));
}

int32_t TCustomIBCArray::GetItemAsInteger(const TIBCIntegerDynArray& Indexes) {
  if (FItemType != dtInt32) return 0;
  return ItemVariant(Indexes).AsInteger();
}

void TCustomIBCArray::SetItemAsInteger(const TIBCIntegerDynArray& Indexes, int32_t Value) {
  if (FItemType == dtInt32) SetItem(Indexes, Variant(Value));
}

int16_t TCustomIBCArray::GetItemAsSmallInt(const TIBCIntegerDynArray& Indexes) {
  if (FItemType != dtInt16) return 0;
  return int16_t(ItemVariant(Indexes).AsInteger());
}

void TCustomIBCArray::SetItemAsSmallInt(const TIBCIntegerDynArray& Indexes, int16_t Value) {
  if (FItemType == dtInt16) SetItem(Indexes, Variant(Value));
}

double TCustomIBCArray::GetItemAsFloat(const TIBCIntegerDynArray& Indexes) {
  if (FItemType != dtFloat) return 0.0;
  return ItemVariant(Indexes).AsDouble();
}

void TCustomIBCArray::SetItemAsFloat(const TIBCIntegerDynArray& Indexes, double Value) {
  if (FItemType == dtFloat) SetItem(Indexes, Variant(Value));
}

TDateTime TCustomIBCArray::GetItemAsDateTime(const TIBCIntegerDynArray& Indexes) {
  if (!IsDateTimeKind(FItemType)) return 0.0;
  return ItemVariant(Indexes).AsDateTime();
}

void TCustomIBCArray::SetItemAsDateTime(const TIBCIntegerDynArray& Indexes, TDateTime Value) {
  if (IsDateTimeKind(FItemType)) SetItem(Indexes, Variant::FromDateTime(Value));
}

// ---- variant arrays ----

void TCustomIBCArray::CreateVarArrayFromItems(Variant& Value, const TIBCIntegerDynArray& Bounds) {
  // The buffer may hold the whole array or a slice; position p and the index list advance
  // together, last index fastest, so each element is taken from where HeldOffset places it.
  CheckSliceBounds(Bounds);
  Variant result = VarArrayCreate(Bounds, TVarType(GetItemVarType()));
  TVarArray* array = result.Array();
  TIBCIntegerDynArray indexes = LowIndexes(Bounds);
  for (size_t p = 0; p < array->ElementCount(); ++p) {
    // Each element where the buffer holds it: a whole array or a slice.
    Variant element;
    GetItemValue(HeldOffset(indexes), element);
    array->Put(p, element);
    NextIndexes(indexes, Bounds);
  }
  Value = std::move(result);
}

void TCustomIBCArray::GetArrayAsVariant(Variant& Value) {
  // Uncached, the whole array is read for this call alone and freed on return.
  if (!FCached || !HasItems()) ReadArray();
  TScopeExit free([this] {
    if (!FCached) FreeItems();
  });
  CreateVarArrayFromItems(Value, DescBounds());
}

void TCustomIBCArray::GetArraySliceAsVariant(const TIBCIntegerDynArray& Bounds, Variant& Value) {
  // A cached array keeps its whole buffer; otherwise the slice alone is read.
  if (!FCached)
    ReadArraySlice(Bounds);
  else if (!HasItems())
    ReadArray();
  TScopeExit free([this] {
    if (!FCached) FreeItems();
  });
  CreateVarArrayFromItems(Value, Bounds);
}

TIBCIntegerDynArray TCustomIBCArray::VarArrayBounds(const Variant& Value) {
  TIBCIntegerDynArray bounds;
  for (int d = 1; d <= VarArrayDimCount(Value); ++d) {
    bounds.push_back(VarArrayLowBound(Value, d));
    bounds.push_back(VarArrayHighBound(Value, d));
  }
  return bounds;
}

void TCustomIBCArray::CheckVarArray(const Variant& Value) {
  // The buffer is allocated fresh and zeroed unless a cached buffer already holds the array, whose
  // elements outside a slice then stay as they were.
  if (!Value.IsArray()) RaiseError(SVariantNotArray);
  if (!FCached || !HasItems()) AllocItems();
}

void TCustomIBCArray::SetFromVarArray(const Variant& Value, bool ByPosition) {
  const TVarArray* array = Value.Array();
  const TIBCIntegerDynArray bounds = VarArrayBounds(Value);
  const int32_t itemSize = GetItemSize();
  TIBCIntegerDynArray indexes = LowIndexes(bounds);
  // Element p of the variant array pairs with the p-th index list of a row-major walk over the
  // variant's own bounds.
  for (size_t p = 0; p < array->ElementCount(); ++p) {
    // Same extents but other bounds: the element's position, not its
    // indexes, says where it goes.
    SetItemValue(ByPosition ? int32_t(p) * itemSize : HeldOffset(indexes), array->Get(p));
    NextIndexes(indexes, bounds);
  }
}

void TCustomIBCArray::PutVarArray(const Variant& Value, bool Slice) {
  // An empty or null variant clears the array instead of writing elements.
  if (Value.IsEmpty() || Value.IsNull()) {
    ClearArray();
    return;
  }
  CheckVarArray(Value);
  TScopeExit free([this] {
    if (!FCached) FreeItems();
  });
  const TIBCIntegerDynArray bounds = VarArrayBounds(Value);
  const int dims = int(bounds.size() / 2);
  if (dims != FDescAccessor.GetDimensions()) RaiseError(SArrayDimensionsDiffer);
  if (Slice) {
    CheckBounds(bounds);
  } else {
    for (int i = 0; i < dims; ++i) {
      // A whole-array write needs equal extents per dimension, not equal bounds: a variant over
      // 0..2 fits a stored 1..3, element p going to slot p.
      const int32_t count = bounds[2 * size_t(i) + 1] - bounds[2 * size_t(i)] + 1;
      if (count != FDescAccessor.GetUpperBound(i) - FDescAccessor.GetLowerBound(i) + 1)
        RaiseError(SInvalidArrayDimension);
    }
  }
  SetFromVarArray(Value, !Slice);
  // Cached writes only mark the buffer modified; uncached ones go to the server at once.
  if (FCached)
    FModified = true;
  else if (Slice)
    WriteArraySlice(bounds);
  else
    WriteArray();
}

void TCustomIBCArray::SetArrayAsVariant(const Variant& Value) { PutVarArray(Value, false); }

void TCustomIBCArray::SetArraySliceAsVariant(const Variant& Value) { PutVarArray(Value, true); }

void TCustomIBCArray::ClearArray() {
  // Cached: zeroes the buffer without touching the server. Uncached: writes a zero-filled whole
  // array and frees it.
  if (FCached) {
    if (HasItems()) std::fill(FItems->begin(), FItems->end(), 0);
    return;
  }
  TScopeExit free([this] { FreeItems(); });
  AllocItems();
  WriteArray();
}

void TCustomIBCArray::Clear() {
  // Forgets the stored array and the local buffer; GetIsNull then answers true.
  SetArrayID(0);
  FreeItems();
}

void TCustomIBCArray::CreateTemporaryArray() {
  // Writes a zeroed whole array starting from id 0; version 2 is set on the descriptor, which the
  // older layout ignores.
  AllocItems();
  TScopeExit free([this] {
    if (!FCached) FreeItems();
  });
  SetArrayID(0);
  FDescAccessor.SetVersion(2);
  WriteArray();
}

void TCustomIBCArray::Assign(TCustomIBCArray* Source) {
  // The buffer is freed when this array has no descriptor or a different size, before the
  // descriptor changes; handles go through the setters, so a different handle zeroes the id before
  // the source's id is taken.
  FCached = Source->FCached;
  if (!FArrayDesc || GetArraySize() != Source->GetArraySize()) FreeItems();
  SetDBHandle(Source->FDBHandle);
  SetTRHandle(Source->FTRHandle);
  FTableName = Source->FTableName;
  FColumnName = Source->FColumnName;
  FArrayID = Source->FArrayID;
  if (Source->OwnsDesc() || !Source->FObjectType) {
    // The source's own buffer goes with the source: keep a copy instead of
    // a pointer that would outlive it.
    const int32_t size = TIBCArrayUtils::GetDescSize(Source->DescType());
    auto copy = std::make_unique<uint8_t[]>(size_t(size));
    memcpy(copy.get(), Source->FArrayDesc, size_t(size));
    // The accessor takes the source's layout first; SetArrayDesc then frees the old owned buffer,
    // and the copy becomes the owned one afterwards.
    FDescAccessor = TDescAccessor(Source->DescType(), nullptr);
    SetArrayDesc(copy.get());
    FOwnedDesc = std::move(copy);
  } else {
    // A type's buffer: shared, with a reference on the type that owns it.
    SetObjectType(Source->FObjectType);
    FDescAccessor = TDescAccessor(Source->DescType(), nullptr);
    SetArrayDesc(Source->FArrayDesc);
  }
  if (Source->HasItems()) {
    // Elements and their bounds come from the source only when it holds any; otherwise this
    // array's buffer, if it was kept, stays.
    FItems = Source->FItems;
    FItemsBounds = Source->FItemsBounds;
  }
}

// ---- transfers ----

void TCustomIBCArray::GetSlice(const void* Desc, uint8_t* Buffer, int32_t Length) {
  // Transfers the elements the given descriptor's bounds describe into Buffer; a failure raises
  // through Check.
  TGDS* gds = GetGDS();
  ISC_LONG length = Length;  // what the client answers here is not used
  const ISC_STATUS result = GDSCall(*gds, [&] {
    return gds->isc_array_get_slice(FStatusVector, &FDBHandle, &FTRHandle, &FArrayID, Desc,
                                    Buffer, &length);
  });
  Check(result);
}

void TCustomIBCArray::PutSlice(const void* Desc, uint8_t* Buffer, int32_t Length) {
  TGDS* gds = GetGDS();
  ISC_LONG length = Length;
  const ISC_STATUS result = GDSCall(*gds, [&] {
    return gds->isc_array_put_slice(FStatusVector, &FDBHandle, &FTRHandle, &FArrayID, Desc,
                                    Buffer, &length);
  });
  Check(result);
}

void TCustomIBCArray::ReadArray() {
  // Whole-array read: any earlier buffer is replaced by a zeroed one sized from the descriptor,
  // then filled.
  AllocItems();
  GetSlice(FArrayDesc, FItems->data(), int32_t(FItems->size()));
}

void TCustomIBCArray::WriteArrayData(int32_t Offset, int32_t Size) {
  // Nothing is written without a buffer.
  if (!HasItems()) return;
  uint8_t* at = Slot(Offset, Size);
  // A cached array written before is stored anew; the server answers the
  // new id in the id cell.
  if (!FNotWritten && FCached) SetArrayID(0);
  PutSlice(FArrayDesc, at, Size);
  FModified = false;
  FNotWritten = false;
}

void TCustomIBCArray::ReadArraySlice(const TIBCIntegerDynArray& Bounds) {
  CheckSliceBounds(Bounds);
  const std::vector<uint8_t> desc = NarrowedDesc(Bounds);
  // Uncached, the buffer becomes just the slice.
  if (!FCached) {
    AllocSliceItems(Bounds);
    GetSlice(desc.data(), FItems->data(), int32_t(FItems->size()));
    return;
  }
  // A cached buffer always holds the whole array: the first read takes it
  // whole, later ones take the slice into it.
  if (!HasItems()) {
    ReadArray();
    return;
  }
  // A temporary buffer of just the slice's bytes receives the transfer.
  std::vector<uint8_t> slice(size_t(std::max(GetSliceSize(Bounds), 0)));
  GetSlice(desc.data(), slice.data(), int32_t(slice.size()));
  const size_t itemSize = size_t(GetItemSize());
  TIBCIntegerDynArray indexes = LowIndexes(Bounds);
  // Scatters the slice, stored element after element in row-major order, into the whole buffer at
  // each element's place.
  for (size_t at = 0; at < slice.size(); at += itemSize) {
    memcpy(Slot(HeldOffset(indexes), int32_t(itemSize)), slice.data() + at, itemSize);
    NextIndexes(indexes, Bounds);
  }
}

void TCustomIBCArray::ReadArrayItem(const TIBCIntegerDynArray& Indexes) {
  // One element read as a slice of one: an (i, i) pair per dimension.
  TIBCIntegerDynArray bounds;
  for (int32_t index : Indexes) bounds.insert(bounds.end(), {index, index});
  ReadArraySlice(bounds);
}

void TCustomIBCArray::WriteArraySlice(const TIBCIntegerDynArray& Bounds) {
  CheckSliceBounds(Bounds);
  if (!HasItems()) return;
  // The slice's elements one after another, as the client takes a slice,
  // whichever dimensions it restricts.
  const size_t itemSize = size_t(GetItemSize());
  std::vector<uint8_t> slice(size_t(std::max(GetSliceSize(Bounds), 0)));
  TIBCIntegerDynArray indexes = LowIndexes(Bounds);
  // Gathers the held elements into a contiguous row-major slice.
  for (size_t at = 0; at < slice.size(); at += itemSize) {
    memcpy(slice.data() + at, Slot(HeldOffset(indexes), int32_t(itemSize)), itemSize);
    NextIndexes(indexes, Bounds);
  }
  // The narrowed descriptor tells the transfer which elements the packed buffer carries.
  const std::vector<uint8_t> desc = NarrowedDesc(Bounds);
  PutSlice(desc.data(), slice.data(), int32_t(slice.size()));
  FNotWritten = false;
}

// ---- text form ----

namespace {

std::string ElementText(const Variant& element) {
  // Floats use the default decimal separator; integers, dates and Booleans their plain form;
  // anything else becomes a quoted string with each quote doubled, so it's gives 'it''s', and null
  // gives ''.
  const TFormatSettings& fs = DefaultFormatSettings();
  switch (element.VarType()) {
    case varSingle:
    case varDouble: return FloatToStr(element.AsDouble(), fs.DecimalSeparator);
    case varDate: return DateTimeToStr(element.AsDateTime());
    case varBoolean: return BoolToStr(element.AsBoolean());
    default: break;
  }
  if (element.IsNumeric()) return IntToStr(element.AsInt64());
  std::string text = "'";
  if (!element.IsNull())
    for (char ch : element.AsString()) text += ch == '\'' ? std::string("''") : std::string(1, ch);
  return text + "'";
}

}  // namespace

void TCustomIBCArray::GetArrayAsString(std::string& Value) {
  Variant whole;
  GetArrayAsVariant(whole);
  const TVarArray* array = whole.Array();
  const int dims = array->DimCount();
  TIBCIntegerDynArray bounds;
  for (int d = 0; d < dims; ++d) {
    const TVarArrayBound& b = array->Bound(d);
    bounds.insert(bounds.end(), {b.LowBound, b.LowBound + b.ElementCount - 1});
  }
  TIBCIntegerDynArray indexes = LowIndexes(bounds);
  // Opens one parenthesis per dimension, closes one for each index that wraps and reopens as many
  // after a comma. A 2×2 array of 1, 2, 3, 4 reads ((1; 2), (3; 4)).
  std::string text(size_t(dims), '(');
  for (size_t p = 0; p < array->ElementCount(); ++p) {
    text += ElementText(array->Get(p));
    size_t closed = 0;
    for (int d = dims - 1; d >= 0; --d) {
      // The innermost index that can still grow decides the separator: the last dimension gets a
      // semicolon, any other a comma.
      if (indexes[size_t(d)] < bounds[2 * size_t(d) + 1]) {
        ++indexes[size_t(d)];
        text += d == dims - 1 ? "; " : ", " + std::string(closed, '(');
        break;
      }
      indexes[size_t(d)] = bounds[2 * size_t(d)];
      text += ")";
      ++closed;
    }
  }
  Value = std::move(text);
}

void TCustomIBCArray::SetArrayAsString(const std::string& Value) {
  const TFormatSettings& fs = DefaultFormatSettings();
  TIBCParser parser(Value);
  parser.SkipBlanks = true;
  parser.SkipComments = true;
  parser.DecimalSeparator = fs.DecimalSeparator;
  // Elements fill the descriptor's bounds in row-major order whatever the parentheses say;
  // parentheses and commas fall to the final branch and are skipped.
  const TIBCIntegerDynArray bounds = DescBounds();
  TIBCIntegerDynArray indexes = LowIndexes(bounds);
  bool negative = false;
  std::string lexeme;
  for (int code = parser.GetNext(lexeme); code != LexemeEnd; code = parser.GetNext(lexeme)) {
    Variant element;
    if (code == LexemeNumber) {
      // The lexer reads no sign: a "-" before the number is its own.
      const std::string number = negative ? "-" + lexeme : lexeme;
      // A number becomes an element by the item type; a text item type given a bare number raises
      // SInvalidValue.
      switch (FItemType) {
        case dtInt16:
        case dtInt32: element = StrToInt(number); break;
        case dtFloat: element = StrToFloat(number, fs.DecimalSeparator); break;
        case dtDate:
        case dtTime:
        case dtDateTime: element = Variant::FromDateTime(StrToDateTime(number)); break;
        case dtBoolean: element = StrToBool(number, fs.DecimalSeparator); break;
        default: RaiseError(SInvalidValue);
      }
    } else if (code == LexemeString) {
      // A doubled quote ends one string lexeme and opens the next: one quote.
      std::string text = lexeme;
      // A doubled quote arrives as two string lexemes; while the next character is another quote,
      // the following lexeme is joined with one quote between, so 'it''s' becomes it's.
      while (parser.GetChar(parser.CurrPos() + 1) == '\'') {
        parser.GetNext(lexeme);
        text += "'" + lexeme;
      }
      if (FItemType == dtString)
        element = Variant(text);
      else if (FItemType == dtBoolean)
        element = StrToBool(text, fs.DecimalSeparator);
      else
        RaiseError(SInvalidValue);
    } else if (FItemType == dtBoolean && (SameText(lexeme, "TRUE") || SameText(lexeme, "FALSE"))) {
      // The words the text form writes for Booleans.
      element = SameText(lexeme, "TRUE");
    } else {
      // Any other lexeme is skipped; only a '-' is remembered for the number right after it, and
      // any skipped lexeme in between drops it.
      negative = lexeme == "-";
      continue;
    }
    negative = false;
    // Each element goes through SetItem, so an uncached array writes to the server one element at
    // a time.
    SetItem(indexes, element);
    NextIndexes(indexes, bounds);
    code = parser.GetNext(lexeme);
    if (code == LexemeEnd) break;
    // After an element only ';', ')' or an unknown symbol may follow; anything else throws an
    // exception with an empty message.
    if (lexeme != ";" && lexeme != ")" && code != LexemeUnknownSymbol) throw Exception("");
  }
}

// ---- element fields ----

TIBCIntegerDynArray TCustomIBCArray::ParseIndexPath(const std::string& Name) {
  // Collects each bracketed integer in order: "A[3][0]" gives (3, 0). Text outside brackets is
  // ignored, and an unclosed '[' ends the list.
  TIBCIntegerDynArray indexes;
  size_t from = 0;
  for (;;) {
    const size_t open = Name.find('[', from);
    if (open == std::string::npos) break;
    const size_t close = Name.find(']', open + 1);
    if (close == std::string::npos) break;
    indexes.push_back(StrToInt(std::string_view(Name).substr(open + 1, close - open - 1)));
    from = close + 1;
  }
  return indexes;
}

void TCustomIBCArray::GetAttributeValue(const std::string& Name, void*& Value, uint16_t& Len,
                                        bool& IsNull, bool& IsRef) {
  // IsRef stays true and Value null on every early return; only a filled block clears IsRef.
  Value = nullptr;
  Len = 0;
  IsRef = true;
  IsNull = GetIsNull();
  if (IsNull) return;
  // The offsets below assume the whole array is held: a cached buffer already holds it, otherwise
  // it is read whole.
  if (!FCached || !HasItems()) ReadArray();
  const TIBCIntegerDynArray indexes = ParseIndexPath(Name);
  CheckIndexes(indexes);
  const int32_t offset = HeldOffset(indexes);
  int32_t varType, size;
  uint16_t dataType;
  TIBCArrayUtils::GetItemInfo(FDescAccessor, varType, dataType, size);
  if (dataType == dtUnknown) {
    IsNull = true;
    return;
  }
  // The block is freed if anything throws before it is handed over; clearing block at the end
  // passes it to the caller.
  void* block = Marshal::AllocHGlobal(size);
  TScopeExit release([&] {
    if (block) Marshal::FreeHGlobal(block);
  });
  uint8_t* out = static_cast<uint8_t*>(block);
  memset(out, 0, size_t(size));
  // Text is copied raw and Len carries its byte count; for every other type Len stays 0.
  if (dataType == dtString) {
    const uint8_t code = FDescAccessor.GetDType();
    const size_t length = size_t(std::max<int32_t>(FDescAccessor.GetLength(), 0));
    const char* slot = reinterpret_cast<const char*>(Slot(offset, int32_t(length)));
    // Varying and NUL-terminated elements end at their NUL; fixed ones keep
    // their whole length.
    const size_t n = code == kText || code == kText2 ? length : strnlen(slot, length);
    memcpy(out, slot, n);
    Len = uint16_t(n);
  } else {
    // Other elements are stored in GetItemInfo's form: 16 bits for small integers and Booleans, 32
    // for integers, a double for floats and for every date kind.
    Variant element;
    GetItemValue(offset, element);
    switch (dataType) {
      case dtInt16: Store(out, int16_t(element.AsInteger())); break;
      case dtInt32: Store(out, element.AsInteger()); break;
      case dtFloat: Store(out, element.AsDouble()); break;
      case dtBoolean: Store(out, int16_t(element.AsBoolean() ? 1 : 0)); break;
      default: Store(out, element.AsDateTime()); break;  // dates, times, time stamps
    }
  }
  Value = block;
  block = nullptr;
  IsRef = false;
}

void TCustomIBCArray::SetAttributeValue(const std::string& Name, const void* Value, uint16_t Len) {
  const TIBCIntegerDynArray indexes = ParseIndexPath(Name);
  CheckIndexes(indexes);
  // The other elements must stay as stored: a stored array is read first.
  if (!HoldsWholeArray() && !(FCached && HasItems())) {
    // A stored array is read whole; a new one starts as zeros.
    if (GetArrayID() != 0)
      ReadArray();
    else
      AllocItems();
  }
  const int32_t offset = HeldOffset(indexes);
  const int32_t itemSize = GetItemSize();
  const uint8_t* in = static_cast<const uint8_t*>(Value);
  // A null Value zeroes the element's whole slot.
  if (!in) {
    memset(Slot(offset, itemSize), 0, size_t(itemSize));
  } else if (TIBCArrayUtils::IsCharDType(FDescAccessor)) {
    const size_t length = size_t(std::max<int32_t>(FDescAccessor.GetLength(), 0));
    uint8_t* slot = Slot(offset, itemSize);
    memset(slot, 0, length);
    const size_t n = std::min(size_t(Len), length);
    // Text longer than the declared length is cut; shorter text is followed by zeros, and no
    // terminator goes beyond the length.
    memcpy(slot, in, n);
  } else {
    Variant element;
    switch (FItemType) {
      case dtInt16: element = Load<int16_t>(in); break;
      case dtInt32: element = Load<int32_t>(in); break;
      case dtFloat: element = Load<double>(in); break;
      // Any nonzero 16-bit value reads as true.
      case dtBoolean: element = Load<int16_t>(in) != 0; break;
      case dtDate:
      case dtTime:
      case dtDateTime: element = Variant::FromDateTime(Load<double>(in)); break;
      default: RaiseError(SDataTypeNotSupported);
    }
    SetItemValue(offset, element);
  }
  FModified = true;
}

// ---- TIBCArrayType ----

TIBCArrayType::TIBCArrayType(TGDSConnection* Connection, TGDSTransaction* Transaction,
                             const std::string& TableName, const std::string& ColumnName,
                             bool Describe)
    : FConnection(Connection), FTransaction(Transaction) {
  // Handles are taken only when both objects are given, as for array values.
  const bool both = Connection && Transaction;
  Init(both ? Connection->GetHandle() : 0, both ? Transaction->GetHandle() : 0, TableName,
       ColumnName, Describe);
}

TIBCArrayType::TIBCArrayType(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle,
                             const std::string& TableName, const std::string& ColumnName,
                             bool Describe) {
  Init(DBHandle, TRHandle, TableName, ColumnName, Describe);
}

TIBCArrayType::~TIBCArrayType() = default;

void TIBCArrayType::Init(ISC_HANDLE DBHandle, ISC_HANDLE TRHandle, const std::string& TableName,
                         const std::string& ColumnName, bool Describe) {
  // The layout follows the connection's client library, as for array values.
  const TARRAYDESCType type = ArrayDescTypeOf(*ClientLibraryOf(FConnection));
  FDBHandle = DBHandle;
  FTRHandle = TRHandle;
  FArrayDesc = std::make_unique<uint8_t[]>(size_t(TIBCArrayUtils::GetDescSize(type)));
  FDescAccessor = TDescAccessor(type, FArrayDesc.get());
  FDescAccessor.Clear();
  FTableName = TableName;
  FColumnName = ColumnName;
  // With Describe false the descriptor stays zeroed and Size, bounds and attributes unset, as
  // BuildAttributes needs for its nested types.
  if (Describe) this->Describe(TableName, ColumnName);
}

void TIBCArrayType::SetConnection(TGDSConnection* Value) {
  if (Value) FDBHandle = Value->GetHandle();
  FConnection = Value;
}

void TIBCArrayType::SetTransaction(TGDSTransaction* Value) {
  if (Value) FTRHandle = Value->GetHandle();
  FTransaction = Value;
}

void TIBCArrayType::Describe(const std::string& TableName, const std::string& ColumnName) {
  // Attributes are dropped before the lookup, so a failed lookup leaves the type with none.
  ClearAttributes();
  LookupArrayBounds(*ClientLibraryOf(FConnection), FStatusVector, &FDBHandle, &FTRHandle,
                    TableName, ColumnName, FDescAccessor,
                    FConnection && FConnection->ConvertsUnicode());
  Name = TableName + "." + ColumnName;
  // Without dimensions the type has size 0 and no attributes.
  if (FDescAccessor.GetDimensions() < 1) {
    Size = 0;
    return;
  }
  // The type's own Size and LowBound describe the first dimension: bounds 1..5 give Size 5 and
  // LowBound 1.
  Size = FDescAccessor.GetUpperBound(0) - FDescAccessor.GetLowerBound(0) + 1;
  LowBound = FDescAccessor.GetLowerBound(0);
  DataType = dtArray;
  BuildAttributes();
}

void TIBCArrayType::BuildAttributes() {
  // Builds a chain with one attribute per type: while d is below the dimension count an array
  // attribute points to a nested type for dimension d, and the last level's attribute carries the
  // element type. Two dimensions give T.C, whose attribute 1 is of type T.C[1], whose single
  // attribute is the element.
  const int32_t descSize = TIBCArrayUtils::GetDescSize(DescType());
  TIBCArrayType* level = this;
  for (int d = 1;; ++d) {
    TIBCArrayUtils::NormalizeDesc(FDescAccessor);
    // Complete before it joins its type's attributes.
    auto attribute = std::make_unique<TAttribute>();
    attribute->Owner = level;
    // Numbered after the level's existing attributes, so the first is 1.
    attribute->AttributeNo = uint16_t(level->GetAttributeCount() + 1);
    attribute->Scale = uint16_t(std::abs(level->FDescAccessor.GetScale()));
    attribute->Length = uint16_t(FDescAccessor.GetLength());
    // Each nested type's descriptor is a full copy keeping every dimension, so d reaching the
    // count marks the last level.
    if (level->FDescAccessor.GetDimensions() <= d) {
      int32_t varType, size;
      TIBCArrayUtils::GetItemInfo(level->FDescAccessor, varType, attribute->DataType, size);
      attribute->Size = size;
      level->Attributes->Add(attribute.release());
      return;
    }
    attribute->DataType = dtArray;
    attribute->Size = 8;
    // Made without Describe, so there is no server lookup; its descriptor comes from the copy
    // below.
    TSharedRef<TIBCArrayType> nested(
        FConnection && FTransaction
            ? new TIBCArrayType(FConnection, FTransaction, FTableName, FColumnName, false)
            : new TIBCArrayType(FDBHandle, FTRHandle, FTableName, FColumnName, false));
    nested->Name = level->Name + "[" + std::to_string(attribute->AttributeNo) + "]";
    IB_ASSERT(nested->DescType() == DescType(), "IBCArray");
    // Copied from the level's descriptor after NormalizeDesc, so nested types see the same element
    // form.
    memcpy(nested->FArrayDesc.get(), level->FArrayDesc.get(), size_t(descSize));
    nested->LowBound = FDescAccessor.GetLowerBound(d);
    nested->Size = FDescAccessor.GetUpperBound(d) - FDescAccessor.GetLowerBound(d) + 1;
    nested->DataType = dtArray;
    attribute->SetObjectType(nested.get());
    level->Attributes->Add(attribute.release());
    // The nested type becomes the level whose attribute the next pass builds.
    level = nested.get();
  }
}
