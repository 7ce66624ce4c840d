// Field descriptors, the record-set class operations, record layout and the
// date forms of records.
#include "recorddata/MemData.h"

#include <cmath>
#include <cstring>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/MemUtils.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecordBytes.h"
#include "runtime/DateTime.h"
#include "runtime/Text.h"

// ---- TDataClass ----

int32_t TDataClass::GetFieldSize(uint16_t DataType, int32_t Length) const {
  // The field's bytes in a record. Kinds that keep a length get 2 more bytes ahead of the value
  // (PlaceField), so a string of Length 10 takes 13 bytes and a wide string of Length 10 takes 24.
  // Any kind not listed takes 8.
  switch (DataType) {
    case dtString: return Length + 3;
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes: return 10;
    case dtWideString: return 2 * Length + 4;
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle: return 4;
    case dtExtended: return 10;
    case dtFMTBCD: return 34;
    case dtSQLTimeStamp: return SQLTimeStampSize;
    case dtSQLTimeStampOffset: return SQLTimeStampOffsetSize;
    case dtBytes:
    case dtVarBytes: return Length + 2;
    case dtGuid: return 41;
    case dtPyTime: return PyTimeSize;
    case dtPyTimeStamp: return SQLTimeStampSize;
    default: return 8;
  }
}

bool TDataClass::IsBlobDataType(uint16_t DataType) const {
  return DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo;
}

// The base record-set class has no object kinds; a subclass that has them widens this, and with it
// the shared and complex tests.
bool TDataClass::IsObjectDataType(uint16_t) const { return false; }

bool TDataClass::IsSharedObjectDataType(uint16_t DataType) const {
  return IsBlobDataType(DataType) || IsObjectDataType(DataType);
}

// Complex kinds are the external texts and bytes, variants and every shared-object kind.
bool TDataClass::IsComplexDataType(uint16_t DataType) const {
  switch (DataType) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
    case dtVariant: return true;
    default: return IsSharedObjectDataType(DataType);
  }
}

bool TDataClass::HasValueLen(uint16_t DataType) const {
  // Every text and bytes kind the store lays out keeps its value's length,
  // as a GUID does. dtExtBytes is no kind of the store's: only a typecast's
  // target, it has no room in a record (GetFieldSize) and no writer, so no
  // field of it is ever laid out to keep a length.
  return (IsTextOrBytesKind(DataType) && DataType != dtExtBytes) || DataType == dtGuid;
}

// Descriptors made through CreateFieldDesc come from this factory; a subclass answers its own
// descriptor class here.
TFieldDescClass TDataClass::GetFieldDescClass() const { return &TFieldDesc::Create; }

// ---- TFieldDesc ----

TFieldDesc::TFieldDesc(TRecordSetClass RecordSetClass) : RecordSetClass(RecordSetClass) {}

// Drops the one counted reference that SetObjectType keeps on the object type.
TFieldDesc::~TFieldDesc() { DropSharedRef(FObjectType); }

// The derived flags come from RecordSetClass's tests, so the same type code can give different
// flags under a subclass's class.
void TFieldDesc::SetDataType(uint16_t Value) {
  FDataType = Value;
  FIsBlob = RecordSetClass->IsBlobDataType(Value);
  FIsObject = RecordSetClass->IsObjectDataType(Value);
  FIsSharedObject = RecordSetClass->IsSharedObjectDataType(Value);
  FIsComplex = RecordSetClass->IsComplexDataType(Value);
  FHasValueLen = RecordSetClass->HasValueLen(Value);
}

// SetDataType recomputes the flags under this descriptor's class, and the lines after overwrite
// them with Source's, so the copy ends with the flags of Source's class.
void TFieldDesc::Assign(const TFieldDesc* Source) {
  Name = Source->Name;
  ActualName = Source->ActualName;
  SetDataType(Source->FDataType);
  SetSubDataType(Source->FSubDataType);
  Length = Source->Length;
  Scale = Source->Scale;
  Size = Source->Size;
  Offset = Source->Offset;
  DataOffset = Source->DataOffset;
  Required = Source->Required;
  FieldNo = Source->FieldNo;
  FIsBlob = Source->FIsBlob;
  FIsObject = Source->FIsObject;
  FIsSharedObject = Source->FIsSharedObject;
  FIsComplex = Source->FIsComplex;
  FHasValueLen = Source->FHasValueLen;
}

void TFieldDesc::SetObjectType(TObjectType* Value) { SetSharedRef(FObjectType, Value); }

void TFieldDesc::SetParentField(TFieldDesc* Value) {
  FParentField = Value;
  FHasParent = Value != nullptr;
}

// ---- TFieldDescs ----

TFieldDesc* TFieldDescs::FindField(const std::string& Name, const TNameReading& Names) const {
  // Two passes: a top-level field wins over any child or source name, even a later one. A
  // byte-equal name matches without computing its key.
  const std::string key = Names.Key(Name);
  const auto same = [&](const std::string& Other) {
    return Other == Name || Names.Key(Other) == key;
  };
  for (int i = 0; i < Count(); ++i) {
    TFieldDesc* f = GetItem(i);
    if (f && !f->HasParent() && same(f->Name)) return f;
  }
  // In field order, a child's name or any field's actual name matches.
  for (int i = 0; i < Count(); ++i) {
    TFieldDesc* f = GetItem(i);
    if (!f) continue;
    if (f->HasParent() && same(f->Name)) return f;
    if (same(f->ActualName)) return f;
  }
  return nullptr;
}

// ---- TData ----

namespace {

// One instance, made on first use; C++ makes that first construction happen once, even across
// threads.
const TDataClass& DataClassInstance() {
  static const TDataClass instance;
  return instance;
}

}  // namespace

TRecordSetClass TData::StaticClassType() { return &DataClassInstance(); }

TRecordSetClass TData::ClassType() const { return StaticClassType(); }

void TData::DateFromRecord(const void* Source, void* Dest, bool, TDateFormat Format) {
  if (Format == dfDateTime) {
    std::memmove(Dest, Source, sizeof(double));
    return;
  }
  // Every other format goes through a time stamp; a format not handled writes nothing to Dest.
  const TTimeStamp ts = DateTimeToTimeStamp(ReadAt<double>(Source));
  switch (Format) {
    case dfMSecs: WriteAt(Dest, TimeStampToMSecs(ts)); break;
    case dfTime: WriteAt(Dest, ts.Time); break;
    case dfDate: WriteAt(Dest, ts.Date); break;
    default: break;
  }
}

void TData::DateToRecord(void* Dest, const void* Source, bool, TDateFormat Format) {
  TTimeStamp ts;
  switch (Format) {
    case dfMSecs: {
      // The 9.2e18 bound keeps the cast inside int64_t, and a NaN fails the test too. Example:
      // 90,061,000 ms gives day 1 and time 3,661,000 with MSecsPerDay of 86,400,000. Division
      // truncates toward zero, so -1 ms gives day 0 and time -1.
      const double msecs = std::trunc(ReadAt<double>(Source));
      if (!(std::fabs(msecs) < 9.2e18)) {
        // Outside every valid time stamp: let the conversion report it.
        ts.Date = 0;
        ts.Time = 0;
      } else {
        const int64_t count = int64_t(msecs);
        const int64_t day = count / MSecsPerDay;
        ts.Date = day > INT32_MAX ? INT32_MAX : day < INT32_MIN ? INT32_MIN : int32_t(day);
        ts.Time = int32_t(count % MSecsPerDay);
      }
      break;
    }
    case dfDateTime: std::memmove(Dest, Source, sizeof(double)); return;
    case dfTime:
      // A bare time gets the day that date-time counts from, so the result carries the time part
      // alone.
      ts.Date = DateDelta;
      ts.Time = ReadAt<int32_t>(Source);
      break;
    case dfDate:
      ts.Date = ReadAt<int32_t>(Source);
      ts.Time = 0;
      break;
    // An unknown format stores a zero date-time.
    default: WriteAt(Dest, 0.0); return;
  }
  WriteAt(Dest, TimeStampToDateTime(ts));
}

// One indicator per descriptor, calculated and child fields included.
int32_t TData::GetRecordIndicatorSize() const { return Fields->Count() * GetIndicatorSize(); }

namespace {

// Places a field at Offset (a wide string at the next even offset) and
// answers the bytes it takes there, the pad byte included.
int32_t PlaceField(TFieldDesc* Field, int32_t Offset) {
  // Example: a wide string reached at offset 5 gets a pad byte, starts at 6, and takes Size + 1.
  const int32_t pad = Field->DataType() == dtWideString && (Offset & 1) ? 1 : 0;
  Field->Offset = Offset + pad;
  Field->DataOffset = Field->Offset + (Field->HasValueLen() ? 2 : 0);
  return Field->Size + pad;
}

}  // namespace

void TData::InitRecordSize() {
  DataSize = 0;
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    // Calculated fields go in the calculated area (InitCalcDataSize), and child fields get no
    // bytes of their own here.
    if (f->FieldDescKind == fdkCalculated || f->HasParent()) continue;
    DataSize += PlaceField(f, DataSize);
  }
  // The indicators follow the data, and the total is rounded up to even. Example: DataSize 14 with
  // 3 fields gives 17, then 18.
  RecordSize = DataSize + GetRecordIndicatorSize();
  RecordSize += RecordSize & 1;
}

void TData::InitCalcDataSize() {
  CalcDataSize = 0;
  int32_t n = 0;
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (f->FieldDescKind != fdkCalculated) continue;
    // Calculated fields are placed after RecordSize, past the stored record, and get ActualFieldNo
    // 1, 2 and so on in field order.
    CalcDataSize += PlaceField(f, RecordSize + CalcDataSize);
    f->ActualFieldNo = ++n;
  }
  CalcRecordSize = n * GetIndicatorSize() + CalcDataSize;
  if (CalcRecordSize > 0) CalcRecordSize += CalcRecordSize & 1;
}

void TData::AllocRecBuf(void*& RecBuf) const {
  // Zero-filled, so that bytes no writer touches (the zone of a time stamp
  // written from a variant, say) never hold garbage.
  RecBuf = Marshal::AllocHGlobal(RecordSize);
  FillBuffer(RecBuf, RecordSize, 0);
}

void TData::FreeRecBuf(void* RecBuf) const { Marshal::FreeHGlobal(RecBuf); }

double RoundToScale(double Value, uint16_t Scale) {
  // An exponent of 0 means zero or a subnormal. Values of 2^50 or more, infinities and NaN are
  // returned as they are.
  if (Scale == 0) return Value;
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  const uint64_t exponent = (bits >> 52) & 0x7FF;
  if (exponent == 0 || !(std::fabs(Value) < 1125899906842624.0)) return Value;  // 2^50
  const double f = Power10(Scale);
  const double t = Value * f;
  // A value already whole at this scale skips the divide, which could change its last bits.
  if (t == std::trunc(t)) return Value;
  // Half away from zero. Example: 1.25 at scale 1 gives t = 12.5, then 13, then 1.3; -1.25 gives
  // -1.3.
  return (Value >= 0 ? std::trunc(t + 0.5) : std::trunc(t - 0.5)) / f;
}
