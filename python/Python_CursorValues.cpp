// A value as a Python object: a field of a record read in its data type's
// native form (the fetch's row readers hand each field here), and a value a
// statement hands back (RETURNING, a procedure's parameters), read as a
// fetched column of its name and type would be, typecasts included. The
// rows themselves are python/Python_CursorFetch.cpp.
#include "python/Python_Cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "python/Python_DateTime.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_ValueCast.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecordBytes.h"
#include "runtime/DateTime.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/ScopeExit.h"

namespace {

template <class T>
T Load(const void* Value) noexcept {
  T result;
  std::memcpy(&result, Value, sizeof result);
  return result;
}

// The calendar date of a day number (day 1 is 0001-01-01). Days outside the
// calendar give a year the date constructor refuses.
void CivilDate(int64_t DayNumber, int& Year, int& Month, int& Day) noexcept {
  const int64_t z = DayNumber - 1 + 306;  // days since 0000-03-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Year = static_cast<int>(yoe + era * 400 + (Month <= 2 ? 1 : 0));
}

struct TClock {
  int Hour, Minute, Second, Microsecond;
};

TClock ClockOfMSecs(int64_t MSecs) noexcept {
  return {static_cast<int>(MSecs / 3600000), static_cast<int>(MSecs / 60000 % 60),
          static_cast<int>(MSecs / 1000 % 60), static_cast<int>(MSecs % 1000) * 1000};
}

PyObject* NewDate(int64_t DayNumber) {
  int y, m, d;
  CivilDate(DayNumber, y, m, d);
  return NewPyDate(y, m, d);
}

PyObject* NewTime(const TClock& C) {
  return NewPyTime(C.Hour, C.Minute, C.Second, C.Microsecond);
}

PyObject* NewDateTime(int Year, int Month, int Day, const TClock& C) {
  return NewPyDateTime(Year, Month, Day, C.Hour, C.Minute, C.Second, C.Microsecond);
}

PyObject* NewDateTime(int64_t DayNumber, const TClock& C) {
  int y, m, d;
  CivilDate(DayNumber, y, m, d);
  return NewDateTime(y, m, d, C);
}

[[noreturn]] void CannotCreate(const char* What) {
  throw Exception(std::string("cannot create `") + What + "` from the value");
}

[[noreturn]] void Unsupported() { throw Exception("unsupported value type"); }

// The text of a string field from the string heap: the chunk the record
// points to.
const void* HeapValue(const void* Value) noexcept { return ReadPtr(Value); }

TBlob* BlobAt(const void* Value) noexcept { return static_cast<TBlob*>(ReadPtr(Value)); }

}  // namespace

// ---- values ----

PyObject* TPythonCursor::MakeString(const void* Value, int32_t Length,
                                    const TPythonTextCodec& Codec) {
  return DecodePythonText(Codec, static_cast<const char*>(Value), Length);
}

PyObject* TPythonCursor::MakeWideString(const void* Value, int32_t Length) {
  const auto* units = static_cast<const char16_t*>(Value);
  int32_t count = 0;
  while (count < Length && Load<char16_t>(units + count) != u'\0') ++count;
  int byteOrder = -1;  // little endian, as the record holds it
  return PyUnicode_DecodeUTF16(static_cast<const char*>(Value), Py_ssize_t(count) * 2, "replace",
                               &byteOrder);
}

PyObject* TPythonCursor::MakeMemoString(const void* Value, const TPythonTextCodec& Codec) {
  TBlob* blob = BlobAt(Value);
  if (blob == nullptr || blob->IsNull()) return IncRef(Py_None);
  const std::string text = blob->GetAsAnsiString();
  return DecodePythonText(Codec, text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* TPythonCursor::MakeWideMemoString(const void* Value) {
  TBlob* blob = BlobAt(Value);
  if (blob == nullptr || blob->IsNull()) return IncRef(Py_None);
  const std::u16string text = blob->GetAsWideString();
  return MakeWideString(text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
}

PyObject* TPythonCursor::MakeBytes(const void* Value, int32_t Length) {
  return PyBytes_FromStringAndSize(static_cast<const char*>(Value), Length < 0 ? 0 : Length);
}

PyObject* TPythonCursor::MakeBinary(const void* Value, int32_t Length) {
  TPyRef bytes(MakeBytes(Length < 1 ? "" : Value, Length < 1 ? 0 : Length));
  if (!bytes) return nullptr;
  PyObject* type =
      reinterpret_cast<PyObject*>(ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Binary)->TypeObject());
  return PyObject_CallFunctionObjArgs(type, bytes.Get(), nullptr);
}

PyObject* TPythonCursor::MakeBlobBytes(const void* Value) {
  TBlob* blob = BlobAt(Value);
  if (blob == nullptr || blob->IsNull()) return IncRef(Py_None);
  // Read straight into the bytes object: no copy in between.
  const uint32_t size = blob->GetSize();
  TPyRef bytes(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  if (!bytes) return nullptr;
  const uint32_t read = size > 0 ? blob->Read(0, size, PyBytes_AS_STRING(bytes.Get())) : 0;
  // A short read (rare) takes a copy of what was read.
  if (read != size)
    bytes.Reset(PyBytes_FromStringAndSize(PyBytes_AS_STRING(bytes.Get()), static_cast<Py_ssize_t>(read)));
  return bytes.Release();
}

PyObject* TPythonCursor::MakeBlobBinary(const void* Value) {
  TPyRef bytes(MakeBlobBytes(Value));
  if (!bytes || bytes.Get() == Py_None) return bytes.Release();
  PyObject* type =
      reinterpret_cast<PyObject*>(ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Binary)->TypeObject());
  return PyObject_CallFunctionObjArgs(type, bytes.Get(), nullptr);
}

PyObject* TPythonCursor::GetFieldValue(const void* P, TPythonType Kind, uint16_t DataType,
                                       uint16_t, int32_t Length, const TPythonTextCodec* Codec) {
  const TPythonTextCodec& codec = Codec != nullptr ? *Codec : textCodec_;
  switch (Kind) {
    case ptNone: return IncRef(Py_None);
    case ptLong:
      switch (DataType) {
        case dtInt8: return PyLong_FromLong(Load<int8_t>(P));
        case dtInt16: return PyLong_FromLong(Load<int16_t>(P));
        case dtInt32: return PyLong_FromLong(Load<int32_t>(P));
        case dtInt64: return PyLong_FromLongLong(Load<int64_t>(P));
        case dtUInt8: return PyLong_FromUnsignedLong(Load<uint8_t>(P));
        case dtUInt16: return PyLong_FromUnsignedLong(Load<uint16_t>(P));
        case dtUInt32: return PyLong_FromUnsignedLong(Load<uint32_t>(P));
        case dtUInt64: return PyLong_FromUnsignedLongLong(Load<uint64_t>(P));
        default: break;
      }
      break;
    case ptFloat:
      switch (DataType) {
        case dtSingle: return PyFloat_FromDouble(Load<float>(P));
        case dtFloat: return PyFloat_FromDouble(Load<double>(P));
        case dtExtended: {
          long double value = 0;
          std::memcpy(&value, P, 10);
          return PyFloat_FromDouble(static_cast<double>(value));
        }
        // The record store keeps a currency as a double (as the type
        // mapping's converters write it).
        case dtCurrency: return PyFloat_FromDouble(Load<double>(P));
        default: break;
      }
      break;
    case ptBool:
      if (DataType == dtBoolean) return PyBool_FromLong(Load<int16_t>(P) != 0);
      break;
    case ptUnicode:
      switch (DataType) {
        case dtString:
        case dtFixedChar:
        case dtGuid: return MakeString(P, Length, codec);
        case dtExtString: {
          const void* text = HeapValue(P);
          return MakeString(text != nullptr ? text : "", text != nullptr ? Length : 0, codec);
        }
        case dtWideString:
        case dtFixedWideChar: return MakeWideString(P, Length);
        case dtExtWideString: {
          const void* text = HeapValue(P);
          return MakeWideString(text != nullptr ? text : u"", text != nullptr ? Length : 0);
        }
        // A binary BLOB under a rule for str reads as a text BLOB does.
        case dtBlob:
        case dtMemo: return MakeMemoString(P, codec);
        case dtWideMemo: return MakeWideMemoString(P);
        default: break;
      }
      break;
    case ptBytes:
    case ptBinary: {
      const bool binary = Kind == ptBinary;
      switch (DataType) {
        case dtBytes:
        case dtVarBytes:
        case dtExtVarBytes: {
          const void* bytes = DataType == dtExtVarBytes ? HeapValue(P) : P;
          if (bytes == nullptr) {
            bytes = "";
            Length = 0;
          }
          return binary ? MakeBinary(bytes, Length) : MakeBytes(bytes, Length);
        }
        // A text BLOB under a rule for bytes reads as the bytes it came in.
        case dtBlob:
        case dtMemo: return binary ? MakeBlobBinary(P) : MakeBlobBytes(P);
        default: break;
      }
      break;
    }
    case ptDate:
      switch (DataType) {
        case dtDate: return NewDate(Load<int32_t>(P));
        case dtSQLTimeStamp: {
          const auto ts = Load<TSQLTimeStamp>(P);
          return NewPyDate(ts.Year, ts.Month, ts.Day);
        }
        default: break;
      }
      break;
    case ptTime:
      switch (DataType) {
        case dtTime: return NewTime(ClockOfMSecs(Load<int32_t>(P)));
        case dtSQLTimeStamp:
        case dtPyTimeStamp: {
          const auto ts = Load<TSQLTimeStamp>(P);
          return NewTime({ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)});
        }
        case dtPyTime: {
          const auto t = Load<TPyTime>(P);
          return NewTime({t.Hour, t.Minute, t.Second, static_cast<int>(t.Fraction)});
        }
        default: break;
      }
      break;
    case ptDateTime:
      switch (DataType) {
        case dtDate: return NewDateTime(Load<int32_t>(P), {0, 0, 0, 0});
        case dtTime: return NewDateTime(1, ClockOfMSecs(Load<int32_t>(P)));
        case dtDateTime: {
          // Milliseconds since 0001-01-01; a converter may hand a fraction of
          // one, which rounds to the nearest.
          const double msecs = std::round(Load<double>(P));
          if (!(std::fabs(msecs) < 9.2e18)) Unsupported();
          int64_t total = static_cast<int64_t>(msecs);
          int64_t days = total / MSecsPerDay;
          total %= MSecsPerDay;
          if (total < 0) {
            total += MSecsPerDay;
            --days;
          }
          return NewDateTime(days, ClockOfMSecs(total));
        }
        case dtSQLTimeStamp:
        case dtPyTimeStamp: {
          const auto ts = Load<TSQLTimeStamp>(P);
          return NewDateTime(ts.Year, ts.Month, ts.Day,
                             {ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)});
        }
        case dtPyTime: {
          const auto t = Load<TPyTime>(P);
          return NewDateTime(1, 1, 1, {t.Hour, t.Minute, t.Second, static_cast<int>(t.Fraction)});
        }
        default: break;
      }
      break;
    default: break;
  }
  // A kind and data type without a conversion; a value the module has no
  // kind for never passes as None.
  switch (Kind) {
    case ptLong: CannotCreate("int");
    case ptFloat: CannotCreate("float");
    case ptBool: CannotCreate("bool");
    case ptUnicode: CannotCreate("Unicode");
    case ptBytes: CannotCreate("bytes");
    case ptBinary: CannotCreate("Binary");
    default: Unsupported();
  }
}

PyObject* TPythonCursor::ReadReturnedValue(const TReturnedValue& Column, const void* Value,
                                           uint16_t DataType, int32_t Length,
                                           const double* Moment) {
  const TPythonModule* module = ModuleInstance();
  if (module == nullptr) throw Exception("the module is not loaded");
  const TPythonType ownKind = module->GetPythonKindOfDataType(Column.DataType, Column.SubType);
  // A date or time comes as its time stamp, read as a fetched column's is.
  const bool moment = Moment != nullptr;
  auto plain = [&] {
    return moment ? GetFieldValue(Value, ownKind, dtSQLTimeStamp, 0, sizeof(TSQLTimeStamp))
                  : GetFieldValue(Value, ownKind, DataType, Column.SubType, Length, &Column.Codec);
  };
  // The typecast a column of this name and type would get: by name first,
  // then by type, the cursor's rules before the connection's.
  const TCRMapRule* rule =
      recordSet_->DetectMapRule(Column.Name, static_cast<uint16_t>(std::max(Column.DBType, 0)),
                                -1, -1);
  if (rule == nullptr || IsBlobKind(rule->FieldType)) return plain();
  if (TCRRecordSet::ReadsBlobWhole(Column.DataType, *rule))
    return GetFieldValue(Value, module->GetPythonKindOfDataType(rule->FieldType, 0), DataType,
                         Column.SubType, Length, &Column.Codec);
  // The pair's reading is a fetched column's: the converter the record
  // store would attach to a field stored as DataType, and its length.
  const uint16_t target = rule->FieldType;
  const TPythonType kind = module->GetPythonKindOfDataType(target, 0);
  TOnDemandConverter* converter = recordSet_->StoredFieldConverter(DataType, target);
  // A varying byte array comes as its bytes (dtBytes); its own kind tells
  // its road.
  const bool varying = Column.DataType == dtVarBytes || Column.DataType == dtExtVarBytes;
  const TCastRoad road =
      CastRoad(varying ? Column.DataType : DataType, target, converter != nullptr);
  if (road == TCastRoad::Stored) return plain();
  const int32_t declared = Column.Size > 0 ? Column.Size : Length;
  int32_t limit = declared;
  if (rule->FieldLength >= 0)
    limit = rule->FieldLength;
  else if (converter->CalcLength)
    limit = converter->CalcLength(declared);
  else if (recordSet_->HasValueLen(target))
    limit = 32;
  if (moment && road != TCastRoad::Converter)
    return ReadStampCast(*this, road, Load<TSQLTimeStamp>(Value), DataType, kind, limit);
  if (road == TCastRoad::BytesText)
    return ReadBytesText(*this, Value, Length, limit, &Column.Codec);
  if (road == TCastRoad::TextMoment) return ReadTextMoment(*this, Value, DataType, Length, kind);
  // A date or time goes to its converter in the converters' form.
  double record = moment ? *Moment : 0;
  void* source = moment ? TCRRecordSet::ConvertDateTimeIn(&record, DataType, false, true)
                        : const_cast<void*>(Value);
  TScopeExit freeSource([&] {
    if (source != &record && source != Value) Marshal::FreeHGlobal(source);
  });
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(limit, int32_t(0))) * 2 + 64);
  TConvertInfo info;
  info.StringHeap = recordSet_->StringHeap;
  info.Source = source;
  info.SourceLen = Length;
  info.Dest = buffer.data();
  info.DestLen = limit;
  info.DestScale = std::max(rule->FieldScale, int32_t(0));
  info.IgnoreConvertErrors = rule->IgnoreErrors;
  info.Format = rule->Format;
  info.FormatSettings = &DefaultFormatSettings();
  const TConvertStatus status = converter->GetDataConverter(info);
  if (status != csSuccess && !rule->IgnoreErrors) {
    TPyRef shown(plain());
    TPyRef text(shown ? PyObject_Str(shown.Get()) : nullptr);
    const char* valueText = text ? PyUnicode_AsUTF8(text.Get()) : nullptr;
    if (valueText == nullptr) RaisePendingPythonError();
    throw Exception("Field: " + Column.Name + "\r\n" +
                    Format(ConvertStatusMessages[status], {std::string(valueText)}));
  }
  const int32_t length =
      recordSet_->HasValueLen(target) ? CastValueLength(DataType, target, info.DestLen) : limit;
  return GetFieldValue(buffer.data(), kind, target, 0, length, &Column.Codec);
}
