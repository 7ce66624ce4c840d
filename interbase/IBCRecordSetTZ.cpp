// The record set's time-zone values: the objects of fields of data types
// 102 to 105 (made, fetched, freed, copied, read and compared), and the local
// date-times of zone columns fetched without them.
#include <cmath>
#include <cstring>
#include <string>

#include "interbase/IBCConnection.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTimeZoneUtils.h"
#include "interbase/IBCTimeZoneValues.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Format.h"
#include "runtime/Unicode.h"

namespace {

// Two instants closer than this (about a millisecond) are the same.
constexpr double kSameInstant = 1.15e-08;

// A field's slot is DataOffset bytes into the record buffer. The const_cast lets read-only callers
// use the same helper.
void* SlotOf(const void* RecBuf, const TFieldDesc* Field) {
  return static_cast<uint8_t*>(const_cast<void*>(RecBuf)) + Field->DataOffset;
}

// The slot holds a pointer to a shared object, and it is null until an object has been made for
// the field.
TIBCTimeStampTZ* ObjectAt(const void* Slot) {
  return static_cast<TIBCTimeStampTZ*>(static_cast<TSharedObject*>(ReadPtr(Slot)));
}

// Days from 1899-12-30 on one straight line: before it a date-time's time of
// day is written as a positive fraction of a negative day number.
double LinearDays(TDateTime Value) {
  // For example, -1.25 truncates to -1 and adds 0.25, giving -0.75, so times on days before the
  // base date still order by their position on the line.
  const double days = std::trunc(Value);
  return days + std::fabs(Value - days);
}

template <typename T>
int32_t Order(T A, T B) {
  // Uses only operator<, so any ordered type works. For bools, false orders before true.
  return A < B ? -1 : B < A ? 1 : 0;
}

}  // namespace

// Both time-zone TIME variants go to TimeTZToLocal; every other type is read as a time stamp with
// zone.
TDateTime TimeZoneValueToLocal(TGDSConnection& Connection, int16_t SqlType, const uint8_t* Raw) {
  TTimeZoneUtils& utils = ConnectionTimeZoneUtils(Connection);
  const bool isTime = SqlType == SQL_TIME_TZ || SqlType == SQL_TIME_TZ_EX;
  return isTime ? utils.TimeTZToLocal(Raw) : utils.TimeStampTZToLocal(Raw);
}

TIBCTimeStampTZ* TGDSRecordSet::TimeZoneObject(const TFieldDesc* Field, const void* RecBuf) {
  return ObjectAt(SlotOf(RecBuf, Field));
}

// Release hands the single reference to the record's slot. The callers here call this only when
// the slot reads null, so no earlier object is overwritten.
void TGDSRecordSet::CreateTimeZoneField(void* RecBuf, TFieldDesc* Field) {
  TSharedRef<TIBCTimeStampTZ> value(new TIBCTimeStampTZ(GDSConnection(), Field->DataType()));
  // The record holds the reference now.
  WritePtr(SlotOf(RecBuf, Field), static_cast<TSharedObject*>(value.Release()));
}

// Makes the object on first use. Raw must hold at least BufferSize bytes. When all of those bytes
// are zero, SetValueBytes is skipped and the object keeps its current state.
void TGDSRecordSet::FetchTimeZoneValue(TFieldDesc& Field, void* RecBuf, const uint8_t* Raw) {
  TIBCTimeStampTZ* value = TimeZoneObject(&Field, RecBuf);
  if (value == nullptr) {
    CreateTimeZoneField(RecBuf, &Field);
    value = TimeZoneObject(&Field, RecBuf);
  }
  const size_t size = value->BufferSize();
  bool zero = true;
  // The scan stops at the first nonzero byte.
  for (size_t i = 0; i < size && zero; ++i) zero = Raw[i] == 0;
  if (!zero) value->SetValueBytes(Raw);
}

// A missing source object makes the destination null if it exists, and no object is created for
// it. Otherwise the destination gets an object if it has none, and the source's value is assigned
// to it.
void TGDSRecordSet::CopyTimeZoneField(const void* Source, void* Dest, TFieldDesc* Field) {
  const TIBCTimeStampTZ* from = TimeZoneObject(Field, Source);
  TIBCTimeStampTZ* to = TimeZoneObject(Field, Dest);
  if (from == nullptr) {
    if (to != nullptr) to->SetNull(true);
    return;
  }
  if (to == nullptr) {
    CreateTimeZoneField(Dest, Field);
    to = TimeZoneObject(Field, Dest);
  }
  to->Assign(*from);
}

// Data points at the field's slot, not at the start of the record.
Variant TGDSRecordSet::TimeZoneFieldAsVariant(const void* Data) {
  TIBCTimeStampTZ* value = ObjectAt(Data);
  if (value == nullptr || value->IsNull()) return Variant::Null();
  return Variant(value->GetAsString());
}

// Types without a time zone go to the base class. For zone types, the compared value is first
// brought to a zone object: text is parsed, a plain date-time is taken as local time, and a zone
// object is used as it is. Any other value type throws. Nulls are handled next, then UTC instants,
// and finally zone ids.
int32_t TGDSRecordSet::InternalCompareFieldValue(const void* ValuePtr, int32_t ValueLen,
                                                 uint16_t ValueType, const void* DataPtr,
                                                 int32_t DataLen, uint16_t DataType,
                                                 bool HasParent, bool IsFixed,
                                                 TCompareOptions Options) {
  if (!IsTimeZoneDataType(DataType))
    return TCRRecordSet::InternalCompareFieldValue(ValuePtr, ValueLen, ValueType, DataPtr, DataLen,
                                                   DataType, HasParent, IsFixed, Options);
  // A text or a date-time is first made a value of the field's type.
  TSharedRef<TIBCTimeStampTZ> made;
  TIBCTimeStampTZ* first = nullptr;
  switch (ValueType) {
    case dtString:
    case dtWideString: {
      std::string text;
      if (ValueType == dtString) {
        const char* chars = static_cast<const char*>(ValuePtr);
        // A length of zero or less means the text ends at its first NUL.
        text.assign(chars, ValueLen > 0 ? size_t(ValueLen) : std::strlen(chars));
      } else {
        const auto* units = static_cast<const char16_t*>(ValuePtr);
        size_t n = ValueLen > 0 ? size_t(ValueLen) : 0;
        // Counts UTF-16 units up to the terminator.
        if (ValueLen <= 0)
          while (units[n] != 0) ++n;
        text = Utf16ToUtf8(std::u16string(units, n));
      }
      made.Reset(new TIBCTimeStampTZ(GDSConnection(), DataType));
      made->SetAsString(text);
      first = made.get();
      break;
    }
    case dtDateTime:
      made.Reset(new TIBCTimeStampTZ(GDSConnection(), DataType));
      made->SetAsLocalDateTime(ReadAt<double>(ValuePtr));
      first = made.get();
      break;
    case dtTimeTZEx:
    case dtTimeStampTZEx:
    case dtTimeTZ:
    case dtTimeStampTZ: first = ObjectAt(ValuePtr); break;
    default:
      throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                             {"TGDSRecordSet.InternalCompareFieldValue", "FieldType",
                              std::to_string(ValueType)}));
  }
  TIBCTimeStampTZ* second = ObjectAt(DataPtr);
  // A missing or null value orders before every value.
  const bool firstSet = first != nullptr && !first->IsNull();
  const bool secondSet = second != nullptr && !second->IsNull();
  // Both unset gives 0; when only the first is unset, it gives -1.
  if (!firstSet || !secondSet) return Order(firstSet, secondSet);
  const double a = LinearDays(first->GetAsUTCDateTime());
  const double b = LinearDays(second->GetAsUTCDateTime());
  // A difference of half a millisecond, about 5.8e-9 days, is under the tolerance, so the
  // comparison falls through to the zone ids.
  if (std::fabs(a - b) > kSameInstant) return Order(a, b);
  // Equal instants in different zones still compare unequal, ordered by zone id.
  return Order(first->GetZoneId(), second->GetZoneId());
}
