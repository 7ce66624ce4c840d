// Field values of the record store as variants: reading any value in record
// form into a variant, and writing a variant into a value in record form.
#include <cmath>
#include <cstring>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRTimeStampVariant.h"
#include "foundation/MemUtils.h"
#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/ScopeExit.h"

namespace {

// The 10 bytes of an extended float.
long double ReadExtended(const void* p) {
  // Only the first 10 bytes are copied, so starting from zero keeps any further bytes of the long
  // double defined.
  long double v = 0;
  std::memcpy(&v, p, 10);
  return v;
}

// Writes exactly the 10 bytes of the record slot, whatever the size of long double.
void WriteExtended(void* p, long double v) { std::memcpy(p, &v, 10); }

inline constexpr const char* SCannotConvertType = "Cannot convert type";
inline constexpr const char* SEmptyGuid = "{00000000-0000-0000-0000-000000000000}";
// The type tag of an array whose elements are bytes; ByteArrayOf accepts nothing else for the byte
// field types.
inline constexpr TVarType varByteArray = varArray | varByte;

// Two ranges of type codes count as numeric. Text is not among them, so callers test IsStr on
// their own before giving up.
bool IsNumericKind(TVarType t) { return (t >= varSmallint && t <= varCurrency) || (t >= varShortInt && t <= varUInt64); }

// Every refused source kind ends here. Because it is noreturn, a caller's branch may leave its
// local value unassigned on this path.
[[noreturn]] void CannotConvert() { throw EConvertError(SCannotConvertType); }

// A text parsed as a 32-bit integer by the run time.
int32_t TextToInt(const Variant& Value) { return StrToInt(Value.AsString()); }

// The separators come from the default format settings, so the same text can parse differently
// under other settings.
double TextToFloat(const Variant& Value) {
  const TFormatSettings& fs = DefaultFormatSettings();
  return StrToFloat(Value.AsString(), fs.DecimalSeparator, fs.ThousandSeparator);
}

// The floating value of a variant for the floating field types; Scale
// rounding applies to floating, currency and text sources unless NoRound.
double FloatOf(const Variant& Value, uint16_t Scale, bool NoRound) {
  // Floating and currency sources are rounded to Scale unless NoRound is set. Other numeric kinds
  // are taken as they are: an integer 7 gives 7.0 whatever Scale is.
  const TVarType t = Value.VarType();
  if (t == varSingle || t == varDouble || t == varCurrency)
    return NoRound ? Value.AsDouble() : RoundToScale(Value.AsDouble(), Scale);
  if (IsNumericKind(t)) return Value.AsDouble();
  if (Value.IsStr()) {
    const double v = TextToFloat(Value);
    return NoRound ? v : RoundToScale(v, Scale);
  }
  // CannotConvert always throws, so no value is returned on this path.
  CannotConvert();
}

// The bytes of an array-of-bytes variant to store: its element count less its
// low bound, never more than it holds.
const TVarArray& ByteArrayOf(const Variant& Value, int Line) {
  // A variant that is not an array of bytes fails as an assertion reported with the caller's line,
  // not as a conversion error.
  if (Value.VarType() != varByteArray) RaiseAssertion("Invalid VType", "MemData", Line);
  return *Value.Array();
}

// With 10 elements, a low bound of 0 gives 10 and a low bound of 2 gives 8. A low bound above 10
// gives 0, and a negative bound such as -3 is capped at 10.
size_t ByteCountOf(const TVarArray& Array) {
  const int64_t n = int64_t(Array.ElementCount()) - Array.Bound(0).LowBound;
  if (n < 0) return 0;
  return size_t(n) < Array.ElementCount() ? size_t(n) : Array.ElementCount();
}


}  // namespace

// Reads one field of the record at RecBuf. A set null flag gives Null. A child field is fetched
// through the object of its root field. A plain field is decoded from its data slot, together with
// its stored length when it has one.
void TData::GetFieldValueAsVariant(TFieldDesc* Field, void* RecBuf, Variant& Value,
                                   bool UseRollback) {
  // Cleared first, so a conversion that throws leaves Value empty rather than holding an earlier
  // value.
  Value.Clear();
  if (GetNull(Field, RecBuf)) {
    Value = Variant::Null();
    return;
  }
  // Child fields have no slot of their own in RecBuf. GetChildField gives either a reference into
  // the object (isRef) or a copy that this method must free.
  if (Field->HasParent()) {
    void* data = nullptr;
    uint16_t len = 0;
    bool isNull = true, isRef = true;
    GetChildField(Field, RecBuf, data, len, isNull, isRef);
    if (!data) {
      Value = Variant::Null();
      return;
    }
    // Frees a copy on every exit, including when GetFieldAsVariant throws. A reference is left
    // alone.
    TScopeExit freeCopy([&] {
      if (!isRef) Marshal::FreeHGlobal(data);
    });
    // HasParent is passed as true, and DateFromRecord receives it for the date kinds.
    GetFieldAsVariant(data, len, Field->DataType(), Field->SubDataType(), true, Field->Fixed,
                      Value, UseRollback);
    return;
  }
  // Only fields with a value length keep it at Offset, ahead of their data at DataOffset; the
  // others pass a length of 0.
  const uint16_t len =
      Field->HasValueLen() ? ReadAt<uint16_t>(PtrOffset(RecBuf, Field->Offset)) : uint16_t(0);
  GetFieldAsVariant(PtrOffset(RecBuf, Field->DataOffset), len, Field->DataType(),
                    Field->SubDataType(), false, Field->Fixed, Value, UseRollback);
}

// Decodes Data into Value by DataType. For the Ext kinds, Data holds a pointer to the real buffer.
// For the blob, memo and variant kinds, it holds a pointer to an object.
void TData::GetFieldAsVariant(const void* Data, uint16_t DataLen, uint16_t DataType, uint16_t,
                              bool HasParent, bool Fixed, Variant& Value, bool UseRollback) {
  // Fixed and variable-length character fields each follow their own trimming setting of the
  // store.
  const bool trim = Fixed ? TrimFixedChar : TrimVarChar;
  switch (DataType) {
    case dtString:
    case dtExtString: {
      const char* text = DataType == dtExtString ? static_cast<const char*>(ReadPtr(Data))
                                                 : static_cast<const char*>(Data);
      std::string s;
      // A nil Ext pointer gives an empty string, not Null.
      if (text) {
        // The pad only: a zero or a control byte before it is the value's own.
        s.assign(text, trim ? LengthWithoutTrailingBlanks(text, DataLen) : DataLen);
      }
      Value = Variant(std::move(s));
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      const auto* text = DataType == dtExtWideString
                             ? static_cast<const char16_t*>(ReadPtr(Data))
                             : static_cast<const char16_t*>(Data);
      std::u16string s;
      if (text) {
        // DataLen counts UTF-16 units, so the copy takes DataLen*2 bytes: 5 units copy 10 bytes.
        s.resize(DataLen);
        std::memcpy(s.data(), text, size_t(DataLen) * 2);
        // Trimming follows the same setting as the narrow strings and is applied after the full
        // DataLen copy.
        if (trim) s.resize(size_t(LengthWithoutTrailingBlanks(s.data(), DataLen)));
      }
      Value = Variant(std::move(s));
      break;
    }
    case dtInt8: Value = Variant(ReadAt<int8_t>(Data)); break;
    case dtInt16: Value = Variant(ReadAt<int16_t>(Data)); break;
    case dtInt32: Value = Variant(ReadAt<int32_t>(Data)); break;
    case dtInt64: Value = Variant(ReadAt<int64_t>(Data)); break;
    case dtUInt8: Value = Variant(ReadAt<uint8_t>(Data)); break;
    case dtUInt16: Value = Variant(ReadAt<uint16_t>(Data)); break;
    case dtUInt32: Value = Variant(ReadAt<uint32_t>(Data)); break;
    case dtUInt64: Value = Variant(ReadAt<uint64_t>(Data)); break;
    // A single is widened and held in the variant as a double.
    case dtSingle: Value = Variant(double(ReadAt<float>(Data))); break;
    case dtFloat:
    case dtCurrency: Value = Variant(ReadAt<double>(Data)); break;
    case dtExtended: Value = Variant(double(ReadExtended(Data))); break;
    // dtBCD holds the scaled 64-bit integer of a Currency, which is wrapped without any
    // arithmetic.
    case dtBCD: Value = Variant(Currency{ReadAt<int64_t>(Data)}); break;
    case dtFMTBCD: Value = Variant(ReadAt<TBcd>(Data)); break;
    case dtDate: {
      int32_t day = 0;
      DateFromRecord(Data, &day, HasParent, dfDate);
      // The day count of the record is shifted by DateDelta into the variant's date-time
      // numbering.
      Value = Variant::FromDateTime(double(day - DateDelta));
      break;
    }
    case dtTime: {
      int32_t msecs = 0;
      DateFromRecord(Data, &msecs, HasParent, dfTime);
      // Milliseconds since midnight become a fraction of a day: 43200000 ms gives 0.5.
      Value = Variant::FromDateTime(double(msecs) / MSecsPerDay);
      break;
    }
    case dtDateTime: {
      double msecs = 0;
      DateFromRecord(Data, &msecs, HasParent, dfMSecs);
      // The millisecond count is rounded to an integer and then split into whole days and the
      // remaining milliseconds. For example, 86400500.4 gives Date 1 and Time 500.
      const auto count = int64_t(std::round(msecs));
      TTimeStamp ts;
      ts.Date = int32_t(count / MSecsPerDay);
      ts.Time = int32_t(count % MSecsPerDay);
      // For a negative count both parts come out negative, and Time is then made positive: -1
      // gives Date 0 and Time 1.
      if (ts.Time < 0) ts.Time = -ts.Time;
      Value = Variant::FromDateTime(TimeStampToDateTime(ts));
      break;
    }
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: VarSQLTimeStampCreate(Value, ReadAt<TSQLTimeStamp>(Data)); break;
    // A boolean occupies 16 bits, and any nonzero word reads as true.
    case dtBoolean: Value = Variant(ReadAt<int16_t>(Data) != 0); break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      const void* bytes = DataType == dtExtVarBytes ? ReadPtr(Data) : Data;
      // A nil Ext pointer gives an empty byte array rather than Null.
      Value = bytes ? VarArrayOfBytes(static_cast<const uint8_t*>(bytes), DataLen)
                    : VarArrayOfBytes(nullptr, 0);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadPtr(Data));
      if (!blob) {
        Value = Variant::Null();
        break;
      }
      // The view is built from the blob and UseRollback before any read below, and it lasts until
      // this case's scope closes.
      TRollbackView view(blob, UseRollback);
      if (blob->IsNull()) {
        Value = Variant::Null();
      } else if (DataType == dtBlob) {
        std::vector<uint8_t> bytes(blob->GetSize());
        // An empty blob skips Read and gives an empty byte array.
        if (!bytes.empty()) blob->Read(0, uint32_t(bytes.size()), bytes.data());
        Value = VarArrayOfBytes(bytes);
      } else if (DataType == dtMemo) {
        Value = Variant(blob->GetAsString());
      } else {
        Value = Variant(blob->GetAsWideString());
      }
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadPtr(Data));
      // A variant slot must hold an object. A nil pointer fails the assertion instead of giving
      // Null.
      IB_ASSERT(obj, "MemData");
      Value = obj->Value;
      break;
    }
    case dtGuid:
      // A zero length gives the SEmptyGuid text instead of an empty string.
      Value = DataLen == 0 ? Variant(SEmptyGuid)
                           : Variant(std::string(static_cast<const char*>(Data), DataLen));
      break;
    default:
      // Unknown types throw with the type number appended to the message.
      throw EConvertError(std::string(SCannotConvertType) + " " + std::to_string(DataType));
  }
}

namespace {

// Converts a located value (null when IsNull or nil) and releases a buffer
// made for the caller, also when the conversion raises.
void MappedValueAsVariant(TData& Data, TFieldDesc* Field, void* Located, bool IsNull,
                          uint16_t DataLen, uint16_t DataType, bool HasParent, bool Fixed,
                          bool IsRef, Variant& Value, bool UseRollback, bool MapToInternal) {
  // Set up before the null test, so that a copy is freed even when the value turns out null.
  TScopeExit freeCopy([&] {
    if (!IsRef) Marshal::FreeHGlobal(Located);
  });
  if (IsNull || !Located) {
    Value = Variant::Null();
    return;
  }
  // With MapToInternal, the Ext kinds are decoded as their inline counterparts, so Located is
  // taken to point at the characters or bytes themselves rather than at a pointer to them.
  if (MapToInternal) {
    if (DataType == dtExtString) DataType = dtString;
    else if (DataType == dtExtWideString) DataType = dtWideString;
    else if (DataType == dtExtVarBytes) DataType = dtVarBytes;
  }
  Data.GetFieldAsVariant(Located, DataLen, DataType, Field->SubDataType(), HasParent, Fixed,
                         Value, UseRollback);
}

}  // namespace

// The type, length, parent and fixed flags come from LocateFieldValue here, so they may differ
// from those the field declares.
void TData::GetMappedFieldAsVariant(TFieldDesc* Field, void* RecBuf, Variant& Value,
                                    bool UseRollback, bool MapToInternal) {
  Value.Clear();
  uint16_t len = 0, type = 0;
  bool hasParent = false, fixed = false, isNull = false, isRef = true;
  void* data = LocateFieldValue(RecBuf, Field, len, type, hasParent, fixed, isNull, isRef);
  MappedValueAsVariant(*this, Field, data, isNull, len, type, hasParent, fixed, isRef, Value,
                       UseRollback, MapToInternal);
}

// Decodes a caller's buffer as this field's value. GetMappedFieldData may change the type, the
// flags and the ownership, and the value is never treated as null on this path.
void TData::GetMappedDataAsVariant(TFieldDesc* Field, void* Data, uint16_t DataLen,
                                   Variant& Value, bool UseRollback, bool MapToInternal) {
  Value.Clear();
  uint16_t type = Field->DataType();
  bool hasParent = Field->HasParent(), fixed = Field->Fixed, isRef = true;
  void* data = GetMappedFieldData(Field, Data, DataLen, type, hasParent, fixed, isRef);
  MappedValueAsVariant(*this, Field, data, false, DataLen, type, hasParent, fixed, isRef, Value,
                       UseRollback, MapToInternal);
}

// Writes Value into the field at RecBuf and marks the field changed. An empty or null variant only
// sets the null flag and leaves the data bytes as they were.
void TData::PutFieldAsVariant(TFieldDesc* Field, void* RecBuf, const Variant& Value,
                              bool NoRound) {
  if (Value.IsEmpty() || Value.IsNull()) {
    SetNull(Field, RecBuf, true);
    SetChanged(Field, RecBuf, true);
    return;
  }
  if (!Field->HasParent()) {
    // Fields with a value length store it at Offset and are bounded by Length. The others get no
    // length slot and are bounded by Size.
    if (Field->HasValueLen())
      PutDataAsVariant(PtrOffset(RecBuf, Field->DataOffset), PtrOffset(RecBuf, Field->Offset),
                       Field->DataType(), Field->Length, Field->Scale, false, Value, NoRound);
    else
      PutDataAsVariant(PtrOffset(RecBuf, Field->DataOffset), nullptr, Field->DataType(),
                       uint16_t(Field->Size), Field->Scale, false, Value, NoRound);
  } else {
    void* data = nullptr;
    uint16_t len = 0;
    bool isNull = true, isRef = true;
    GetChildField(Field, RecBuf, data, len, isNull, isRef);
    // When the object gives no data, a zeroed block of Size bytes is filled here and then handed
    // to PutChildField.
    if (!data && Field->Size > 0) {
      // A blank object hands out nothing: the value is made in a block here.
      data = Marshal::AllocHGlobal(Field->Size);
      FillBuffer(data, Field->Size, 0);
      isRef = false;
    }
    TScopeExit freeCopy([&] {
      if (!isRef) Marshal::FreeHGlobal(data);
    });
    if (data) {
      // A length is written only into a copy, and that length goes back with the copy; a reference
      // is written in place with no length.
      PutDataAsVariant(data, isRef ? nullptr : &len, Field->DataType(), Field->Length,
                       Field->Scale, true, Value, NoRound);
      // An object that handed out a copy takes the value back from it.
      if (!isRef) PutChildField(Field, RecBuf, data, len);
    }
  }
  // The null flag is cleared even when a child field had nothing to write into.
  SetNull(Field, RecBuf, false);
  SetChanged(Field, RecBuf, true);
}

// Writes Value into the slot at Dest in the form of DataType. DestLen, when not nil, receives the
// stored length.
void TData::PutDataAsVariant(void* Dest, void* DestLen, uint16_t DataType, uint16_t Length,
                             uint16_t Scale, bool, const Variant& Value, bool NoRound) {
  // A length is written only where the caller gave a slot for it, and the count is cut to 16 bits.
  auto setLen = [DestLen](size_t n) {
    if (DestLen) WriteAt<uint16_t>(DestLen, uint16_t(n));
  };
  const TVarType kind = Value.VarType();
  switch (DataType) {
    case dtString:
    case dtExtString: {
      const std::string text = Value.AsString();
      // Text longer than Length is cut: 12 bytes into a field of Length 10 store 10.
      const size_t n = text.size() < Length ? text.size() : Length;
      if (DataType == dtExtString) {
        // The old heap buffer is released and the slot set to nil before the new allocation, so a
        // throwing allocation leaves nil rather than a released pointer.
        StringHeap->DisposeBuf(ReadPtr(Dest));
        WritePtr(Dest, nullptr);
        WritePtr(Dest, StringHeap->AllocStr(text.data(), int32_t(n)));
      } else {
        std::memcpy(Dest, text.data(), n);
        // The inline slot needs room for Length bytes plus a terminating zero.
        static_cast<char*>(Dest)[n] = 0;
      }
      setLen(n);
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      const std::u16string text = Value.AsWideString();
      // Length counts UTF-16 units here, and the inline terminator takes two bytes.
      const size_t n = text.size() < Length ? text.size() : Length;
      if (DataType == dtExtWideString) {
        StringHeap->DisposeBuf(ReadPtr(Dest));
        WritePtr(Dest, nullptr);
        WritePtr(Dest, StringHeap->AllocWideStr(text.data(), int32_t(n)));
      } else {
        std::memcpy(Dest, text.data(), n * 2);
        WriteAt<char16_t>(PtrOffset(Dest, int32_t(n * 2)), 0);
      }
      setLen(n);
      break;
    }
    case dtInt8:
    case dtUInt8: {
      const int32_t v = Value.AsInteger();
      // A one-byte type may occupy one or two bytes, and the value is truncated to that width: 300
      // stored in one byte gives 44.
      IB_ASSERT(Length == 1 || Length == 2, "MemData");
      if (Length == 1)
        WriteAt<uint8_t>(Dest, uint8_t(v));
      else
        WriteAt<uint16_t>(Dest, uint16_t(v));
      break;
    }
    case dtInt16:
    case dtUInt16:
    case dtInt32: {
      int32_t v;
      if (IsNumericKind(kind))
        v = Value.AsInteger();
      else if (Value.IsStr())
        v = TextToInt(Value);
      else
        CannotConvert();
      // The 16-bit types share one unsigned write. For example, -1 stores 0xFFFF, which reads back
      // as -1 for dtInt16.
      if (DataType == dtInt32)
        WriteAt<int32_t>(Dest, v);
      else
        WriteAt<uint16_t>(Dest, uint16_t(v));
      break;
    }
    case dtInt64: {
      int64_t v;
      // Numbers keep their full 64-bit value, while text goes through the 32-bit parser and is
      // then widened.
      if (IsNumericKind(kind))
        v = Value.AsInt64();
      else if (Value.IsStr())
        v = TextToInt(Value);
      else
        CannotConvert();
      WriteAt<int64_t>(Dest, v);
      break;
    }
    case dtUInt32: {
      uint32_t v;
      // Small integer kinds go through AsInteger. Wider numeric kinds go through AsInt64 and keep
      // its low 32 bits.
      if (kind == varSmallint || kind == varInteger || kind == varShortInt || kind == varByte ||
          kind == varWord)
        v = uint32_t(Value.AsInteger());
      else if (IsNumericKind(kind))
        v = uint32_t(uint64_t(Value.AsInt64()));
      else if (Value.IsStr())
        v = uint32_t(TextToInt(Value));
      else
        CannotConvert();
      WriteAt<uint32_t>(Dest, v);
      break;
    }
    case dtUInt64: {
      uint64_t v;
      // Only varUInt64 keeps values above the int64 range, and currency is refused. Other numbers
      // and parsed text are reinterpreted as unsigned: -1 becomes 0xFFFFFFFFFFFFFFFF.
      if (kind == varUInt64)
        v = Value.AsUInt64();
      else if (IsNumericKind(kind) && kind != varCurrency)
        v = uint64_t(Value.AsInt64());
      else if (Value.IsStr())
        v = uint64_t(int64_t(TextToInt(Value)));
      else
        CannotConvert();
      WriteAt<uint64_t>(Dest, v);
      break;
    }
    // Single keeps FloatOf's double, cut to float precision.
    case dtSingle: WriteAt<float>(Dest, float(FloatOf(Value, Scale, NoRound))); break;
    case dtFloat:
    case dtCurrency: WriteAt<double>(Dest, FloatOf(Value, Scale, NoRound)); break;
    case dtExtended: WriteExtended(Dest, FloatOf(Value, Scale, NoRound)); break;
    // Stores the scaled 64-bit integer of the Currency, the same form that the read side wraps.
    case dtBCD: WriteAt<int64_t>(Dest, Value.AsCurrency().Scaled); break;
    case dtFMTBCD: WriteAt<TBcd>(Dest, Value.AsBcd()); break;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      const double v = Value.AsDateTime();
      // All three date kinds hand a date-time double to DateToRecord with dfDateTime and HasParent
      // false, so the field type does not choose the format here.
      DateToRecord(Dest, &v, false, dfDateTime);
      break;
    }
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: WriteAt<TSQLTimeStamp>(Dest, VarToSQLTimeStamp(Value)); break;
    case dtBoolean: {
      int16_t v;
      if (kind == varBoolean) {
        v = Value.AsBoolean() ? 1 : 0;
      } else if (IsNumericKind(kind)) {
        const int32_t i = Value.AsInteger();
        // The low word alone would store 65536 as false: a true value whose
        // low word is zero is stored as 1.
        v = int16_t(uint16_t(i));
        if (v == 0 && i != 0) v = 1;
      } else if (Value.IsStr()) {
        // Text is judged by StrToBool with the default separators.
        const TFormatSettings& fs = DefaultFormatSettings();
        v = StrToBool(Value.AsString(), fs.DecimalSeparator, fs.ThousandSeparator) ? 1 : 0;
      } else {
        CannotConvert();
      }
      WriteAt<int16_t>(Dest, v);
      break;
    }
    case dtBytes:
    case dtVarBytes: {
      const TVarArray& array = ByteArrayOf(Value, __LINE__);
      const size_t n = ByteCountOf(array);
      // More bytes than Length fail as an assertion rather than being cut.
      IB_ASSERT_MSG(n <= Length, "Invalid data size", "MemData");
      if (n) std::memcpy(Dest, array.Data(), n);
      setLen(n);
      break;
    }
    case dtExtVarBytes: {
      const TVarArray& array = ByteArrayOf(Value, __LINE__);
      size_t n = ByteCountOf(array);
      // The length prefix is 16 bits wide.
      if (n > 65535) n = 65535;
      // Each write replaces the buffer: the old one goes back to StringHeap and a new one of n
      // bytes is taken.
      StringHeap->DisposeBuf(ReadPtr(Dest));
      WritePtr(Dest, nullptr);
      void* buf = StringHeap->NewBuf(int32_t(n));
      // The copy is skipped for zero bytes or when NewBuf gives nil, and the slot then holds that
      // nil.
      if (buf && n) std::memcpy(buf, array.Data(), n);
      WritePtr(Dest, buf);
      setLen(n);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadPtr(Dest));
      // The blob object must already be in the slot. Only its content is written, never the
      // pointer.
      IB_ASSERT(blob, "MemData");
      if (DataType == dtWideMemo)
        blob->SetAsWideString(Value.AsWideString());
      else
        blob->SetAsAnsiString(Value.AsString());
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadPtr(Dest));
      IB_ASSERT(obj, "MemData");
      // Assigns into the variant object already in the slot.
      obj->Value = Value;
      break;
    }
    case dtGuid: {
      const std::string text = Value.AsString();
      size_t n = text.size() < Length ? text.size() : Length;
      // The GUID slot holds 38 characters and a NUL whatever the declared length.
      if (n > 38) n = 38;
      std::memcpy(Dest, text.data(), n);
      static_cast<char*>(Dest)[n] = 0;
      setLen(n);
      break;
    }
    // Types not listed above raise the conversion error.
    default: CannotConvert();
  }
}
