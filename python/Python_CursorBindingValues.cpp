// Each row's values written into the command's parameters: a str encoded
// once, in its parameter's set, into the binding's room; the data type each
// parameter takes; a value in its record form, or converted into its
// parameter's type.
#include "python/Python_CursorBinding.h"

#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataaccess/CRParams.h"
#include "foundation/CRTimeStamp.h"
#include "foundation/CRTimeStampVariant.h"
#include "python/Python_Cursor.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/ScopeExit.h"

// ---- a row ----

namespace {
// Whether Text goes in Codec's set as its strict UTF-8: a UTF-8 set, where
// a str of the widest kind (a character beyond U+FFFF) does not go to a set
// that holds none (the codec refuses it).
bool GoesAsUTF8(PyObject* Text, const TPythonTextCodec& Codec, bool UTF8Set) {
  return UTF8Set && !(Codec.BasicPlaneOnly && PyUnicode_KIND(Text) == PyUnicode_4BYTE_KIND);
}
}  // namespace

const TPythonCursorBinding::TParamCodec& TPythonCursorBinding::StatementParamCodec(
    int Index, TParamDesc& Param) {
  const auto at = static_cast<size_t>(Index);
  if (codecs_.size() <= at) codecs_.resize(at + 1, TParamCodec{nullptr, false, 0});
  TParamCodec& kept = codecs_[at];
  if (kept.Codec == nullptr) {
    kept.Codec = &cursor_.ParamTextCodec(Param);
    kept.UTF8 = std::strcmp(kept.Codec->Codec, "utf-8") == 0;
    kept.Room = cursor_.DescribedTextRoom(Param);
  }
  return kept;
}

void TPythonCursorBinding::CheckTextRoom(PyObject* Text, const TParamCodec& Codec,
                                         TParamDesc& Param) {
  // Each character takes a byte at least: a text of no more characters
  // than the room has bytes may fit.
  const size_t room = Codec.Room;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  if (room == 0 || static_cast<size_t>(length) <= room ||
      !GoesAsUTF8(Text, *Codec.Codec, Codec.UTF8))
    return;
  // Its UTF-8 is counted where a character from the room's count on is no
  // pad (the space, or the zero byte of OCTETS): its bytes lie beyond the
  // room, and none of them is pad. Not where it holds a surrogate, which
  // strict UTF-8 refuses first: both told by one walk.
  const auto pad = [Text](Py_ssize_t At) {
    const Py_UCS4 unit = PyUnicode_READ_CHAR(Text, At);
    return unit == ' ' || unit == 0;
  };
  Py_ssize_t last = length - 1;
  while (last >= 0 && pad(last)) --last;
  size_t size = 0;
  if (last < static_cast<Py_ssize_t>(room) || !StrictUTF8Size(Text, size)) return;
  cursor_.CheckTextRoom(Param, std::string_view(), size);
}

namespace {
// Whether two exact str hold the same characters.
bool SameCharacters(PyObject* Kept, PyObject* Text) {
  if (Kept == Text) return true;
  const int kind = PyUnicode_KIND(Text);
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  return PyUnicode_KIND(Kept) == kind && PyUnicode_GET_LENGTH(Kept) == length &&
         std::memcmp(PyUnicode_DATA(Kept), PyUnicode_DATA(Text),
                     static_cast<size_t>(length) * static_cast<size_t>(kind)) == 0;
}
}  // namespace

std::string_view TPythonCursorBinding::EncodeText(PyObject* Text, const TParamCodec& Codec,
                                                  TPythonParamInfo& Param, bool Single,
                                                  size_t& At, TPyRef& Held) {
  // Nothing is left on the caller's str: an ASCII str's own characters, or
  // its UTF-8 written by the module, never the UTF-8 form a str keeps.
  Held.Reset();
  if (GoesAsUTF8(Text, *Codec.Codec, Codec.UTF8)) {
    if (PyUnicode_IS_ASCII(Text))
      return std::string_view(static_cast<const char*>(PyUnicode_DATA(Text)),
                              static_cast<size_t>(PyUnicode_GET_LENGTH(Text)));
    if (Single && Param.LastText && PyUnicode_CheckExact(Text) &&
        SameCharacters(Param.LastText.Get(), Text))
      return std::string_view(Param.Texts.Data(), Param.LastCount);
    // Several rows' texts: the room was taken for all of them before the
    // first was written (WriteRow), so none moves.
    Param.LastText.Reset();
    char* at = Param.Texts.Take(At + UTF8Room(Text)) + At;
    const Py_ssize_t count = EncodeUTF8Into(Text, at);
    if (count >= 0) {
      At += static_cast<size_t>(count);
      // An exact str alone is kept: its characters never change, and it
      // holds no other object.
      if (Single && PyUnicode_CheckExact(Text)) {
        Param.LastText.Reset(IncRef(Text));
        Param.LastCount = static_cast<size_t>(count);
      }
      return std::string_view(at, static_cast<size_t>(count));
    }
  }
  // A lone surrogate, or another set.
  Held.Reset(EncodePythonText(*Codec.Codec, Text));
  if (!Held) RaisePendingPythonError();
  return std::string_view(PyBytes_AS_STRING(Held.Get()),
                          static_cast<size_t>(PyBytes_GET_SIZE(Held.Get())));
}

void TPythonCursorBinding::WriteRow(TParamDescs& Params, int32_t RowIndex) {
  // What the last row lent is written already: its bytes may go, and the
  // rooms be written again.
  EndLoans();
  int32_t first = 0, last = 0, arraySize = 1;
  if (RowIndex < 0) {
    last = rowCount_;
    arraySize = std::max(rowCount_, int32_t(1));
  } else if (RowIndex < rowCount_) {
    first = RowIndex;
    last = RowIndex + 1;
  }
  writtenFirst_ = first;
  writtenLast_ = last;
  for (int j = 0; j < Params.Count() && j < static_cast<int>(params_.size()); ++j) {
    TPythonParamInfo& info = params_[static_cast<size_t>(j)];
    TParamDesc& param = *Params.GetItem(j);
    // The encoded bytes are kept until their values are written, no longer,
    // unless they are lent to a blob.
    TScopeExit dropEncoded([&] {
      for (int32_t row = first; row < last; ++row) {
        TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
        if (!value.Lent) value.DropEncoded();
      }
    });
    // A declaration gives the kind (for its None values) and nothing more:
    // the values' own lengths decide how they travel, since a declared size
    // that sent a short text as a BLOB would change what the server makes
    // of it (an empty text for a number is NULL as text, refused as a BLOB).
    TPythonType kind = info.Declared.Kind;
    uint16_t dataType = info.Declared.DataType;
    int64_t size = 0;
    // Each str is encoded here, once, in its parameter's set: the longest
    // decides whether the values travel as text or as a text BLOB (one that
    // a single-byte set holds in a VARCHAR never goes as a BLOB), and the
    // same bytes are written.
    const TParamCodec& codec = StatementParamCodec(j, param);
    // Several rows' texts are written side by side into room made for all
    // of them first, so that none moves while the others are written.
    const bool single = last - first == 1;
    if (!single) {
      size_t room = 0;
      for (int32_t row = first; row < last; ++row) {
        const TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
        if (value.Kind == ptUnicode && value.Value &&
            GoesAsUTF8(value.Value.Get(), *codec.Codec, codec.UTF8))
          room += UTF8Room(value.Value.Get());
      }
      info.LastText.Reset();
      if (room > 0) info.Texts.Take(room);
    }
    size_t at = 0;
    for (int32_t row = first; row < last; ++row) {
      TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
      if (kind == ptUnknown) kind = value.Kind;
      else if (kind == ptNone && value.Kind != ptUnknown) kind = value.Kind;
      if (kind == ptSpecific && dataType == dtUnknown && value.Value) {
        uint16_t subType = 0;
        dataType = ModuleInstance()->GetSpecificDataType(Py_TYPE(value.Value.Get()), subType);
      }
      if (value.Kind == ptUnicode && value.Value) {
        CheckTextRoom(value.Value.Get(), codec, param);
        const std::string_view bytes =
            EncodeText(value.Value.Get(), codec, info, single, at, value.Encoded);
        if (codec.Room > 0 && bytes.size() > codec.Room)
          cursor_.CheckTextRoom(param, bytes, bytes.size());
        value.Text = bytes.data();
        value.Length = static_cast<int64_t>(bytes.size());
      }
      size = std::max(size, value.Length);
    }
    uint16_t subType = 0;
    if (dataType == dtUnknown)
      dataType = ModuleInstance()->GetParamDataType(
          kind, static_cast<int>(std::min<int64_t>(size, INT32_MAX)), subType);
    dataType = cursor_.ChooseParamDataType(param, kind, dataType);
    param.SetDataType(dataType);
    param.SetSubDataType(0);
    if (param.GetArraySize() != arraySize) param.SetArraySize(arraySize);
    // A batch's entries start null. A single value replaces the one the
    // parameter holds (a text in that text's room), or makes it null.
    if (arraySize > 1 || !single || !info.Values[static_cast<size_t>(first)].Value)
      param.SetNull(true);
    param.AllocBlob();
    for (int32_t row = first; row < last; ++row) {
      TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
      if (!value.Value) continue;
      value.Lent = WriteValue(param, arraySize > 1 ? row : 0, value);
    }
  }
}

// ---- a value ----

namespace {
// The kinds whose converted value grows with the length of the source.
bool GrowsWithLength(uint16_t DataType) {
  return IsTextOrBytesKind(DataType) || IsBlobKind(DataType);
}
}  // namespace

void TPythonCursorBinding::WriteText(TParamDesc& Param, int32_t Index, std::string_view Bytes) {
  // A text written for every row keeps its room: a long one taken and given
  // back at every row would, at the heap's top, have the C library hand its
  // pages back and fault them in again. An entry that holds no text is made
  // one first (any entry takes a text as it is given), so that the bytes
  // are copied once.
  if (Param.GetItemPtr(Index)->StringRef() == nullptr) Param.SetItemValue(Index, Variant(""));
  Param.GetItemPtr(Index)->StringRef()->assign(Bytes.data(), Bytes.size());
  if (Param.GetArraySize() == 1) Param.SetNull(false);
}

void TPythonCursorBinding::EndLoans() noexcept {
  if (loans_.empty()) return;
  for (TSharedRef<TSharedObject>& blob : loans_) cursor_.EndBlobLoan(*blob.get());
  loans_.clear();
  // Only the rows last written lent anything: run one by one, the rows
  // before were let go as each next row was written.
  for (TPythonParamInfo& param : params_) {
    const auto last = std::min(static_cast<size_t>(writtenLast_), param.Values.size());
    for (size_t row = static_cast<size_t>(writtenFirst_); row < last; ++row)
      if (param.Values[row].Lent) param.Values[row].DropEncoded();
  }
}

bool TPythonCursorBinding::WriteValue(TParamDesc& Param, int32_t Index,
                                      TPythonValueInfo& Value) {
  PyObject* Object = Value.Value.Get();
  const TPythonType Kind = Value.Kind;
  uint16_t subType = 0;
  uint16_t valueType = dtUnknown;
  if (Kind == ptBinary)
    valueType = dtBytes;
  else if (Kind == ptSpecific)
    valueType = ModuleInstance()->GetSpecificDataType(Py_TYPE(Object), subType);
  else
    valueType = ModuleInstance()->GetParamDataType(Kind, 0, subType);
  if (Kind == ptNone) {
    Param.SetItemNull(Index, true);
    return false;
  }
  // A str goes as the bytes its parameter's set gave it (WriteRow), a
  // Binary as those it held when its row was read (SetValue).
  int64_t length = Kind == ptUnicode ? Value.Length : 0;
  const uint8_t* value =
      Kind == ptUnicode ? reinterpret_cast<const uint8_t*>(Value.Text)
      : Kind == ptBinary ? ValueBytes(Value.Encoded.Get(), ptBytes, valueType, length)
                         : ValueBytes(Object, Kind, valueType, length);
  const uint16_t paramType = Param.GetDataType();
  // A text or bytes for a blob is lent to it from where it lies (the room
  // it was encoded into, or the value's own bytes), which the value keeps
  // until the execution ends: it is sent from there, never copied. A blob
  // counts in 32 bits, as the converters do: a longer value is refused.
  if (Param.IsBlobDataType() && (Kind == ptUnicode || Kind == ptBytes || Kind == ptBinary)) {
    if (length > INT32_MAX) throw Exception("the value is too long for a parameter");
    // Room for the loan before it is made, so that keeping it cannot fail;
    // grown by doubling: a batch lends one blob a row, and room taken one
    // loan at a time would move every earlier loan at each row.
    if (loans_.size() == loans_.capacity())
      loans_.reserve(std::max<size_t>(16, loans_.capacity() * 2));
    const std::string_view bytes(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
    if (TSharedObject* blob = cursor_.LendBlobContent(Param, Index, bytes)) {
      loans_.push_back(TSharedRef<TSharedObject>::Share(blob));
      Param.SetNull(false);
      return true;
    }
  }
  if (paramType == valueType && valueType == dtString) {
    WriteText(Param, Index,
              std::string_view(reinterpret_cast<const char*>(value), static_cast<size_t>(length)));
    return false;
  }
  if (paramType == valueType) {
    Variant variant;
    MakeVariant(value, length, valueType, variant);
    Param.SetItemValue(Index, variant);
    return false;
  }
  // The provider's registry, which its connection's rules answer.
  TPythonConnection* connection = cursor_.Connection();
  TCRMapRules* rules = connection != nullptr ? connection->InternalConnection()->GetMapRules()
                                             : nullptr;
  TConverterManager* manager = rules != nullptr ? rules->GetConverterManager() : nullptr;
  TOnDemandConverter* converter =
      manager != nullptr ? manager->GetOnDemandConverter(valueType, paramType) : nullptr;
  if (converter == nullptr) throw Exception("invalid param type");
  // Dates and times travel to the converters in their own form.
  void* source = TCRRecordSet::ConvertDateTimeIn(const_cast<uint8_t*>(value), valueType, false,
                                                 true);
  TScopeExit freeSource([&] {
    if (source != value) Marshal::FreeHGlobal(source);
  });
  const bool blob = Param.IsBlobDataType();
  TSharedObject* object = blob ? Param.GetItemObject(Index) : nullptr;
  if (blob && object == nullptr) throw Exception("invalid param type");
  // Text may double in size as UTF-16; every other target fits the buffer's
  // least size, so no value is ever converted into a smaller slot. (A value
  // in its record form, which lies in the same buffer, takes at most 10
  // bytes: the buffer never moves under it.)
  std::vector<uint8_t>& buffer = values_;
  // The converters count in 32 bits: a longer value is refused, never cut,
  // before any room is taken for it.
  if (length > INT32_MAX) throw Exception("the value is too long for a parameter");
  if (!blob) {
    const size_t needed = GrowsWithLength(valueType) || GrowsWithLength(paramType)
                              ? static_cast<size_t>(length) * 2 + 16
                              : size_t(64);
    if (buffer.size() < needed) buffer.resize(needed);
  }
  TConvertInfo info;
  info.StringHeap = cursor_.RecordSet()->StringHeap;
  info.Source = source;
  info.SourceLen = static_cast<int32_t>(length);
  info.Dest = blob ? static_cast<void*>(&object) : buffer.data();
  // The room may have grown past 32 bits for an earlier value: the
  // converter is told no more than it can count.
  info.DestLen = blob ? 0 : static_cast<int32_t>(std::min<size_t>(buffer.size(), INT32_MAX));
  info.IgnoreConvertErrors = false;
  info.FormatSettings = &DataTypeMapFormatSettings();
  if (converter->GetDataConverter(info) != csSuccess) throw Exception("invalid parameter value");
  if (blob) {
    // An empty value is still a value: a row's blob without content would
    // otherwise read as NULL when the rows go in one batch.
    if (auto* content = dynamic_cast<TBlob*>(object)) content->Data->IsNull = false;
    Param.SetNull(false);
    return false;
  }
  if (paramType == dtString) {
    WriteText(Param, Index, std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                             static_cast<size_t>(info.DestLen)));
    return false;
  }
  TCRRecordSet::ConvertDateTimeOut(buffer.data(), buffer.data(), paramType, false);
  Variant variant;
  MakeVariant(buffer.data(), info.DestLen, paramType, variant);
  Param.SetItemValue(Index, variant);
  return false;
}

namespace {
[[noreturn]] void CannotCreate(TPythonType Kind) {
  switch (Kind) {
    case ptLong: throw Exception("cannot create value from the int object");
    case ptFloat: throw Exception("cannot create value from the float object");
    case ptUnicode: throw Exception("cannot create value from the Unicode object");
    case ptDate: throw Exception("cannot create value from the datetime.date object");
    case ptTime: throw Exception("cannot create value from the datetime.time object");
    case ptDateTime: throw Exception("cannot create value from the datetime.datetime object");
    case ptBool: throw Exception("cannot create value from the bool object");
    default: throw Exception("unsupported value type");
  }
}

template <class T>
const uint8_t* Store(std::vector<uint8_t>& Buffer, T Value, int64_t& Length) {
  std::memcpy(Buffer.data(), &Value, sizeof(T));
  Length = sizeof(T);
  return Buffer.data();
}

TSQLTimeStamp TimeStampOf(int Year, int Month, int Day, int Hour, int Minute, int Second,
                          int Microsecond) {
  TSQLTimeStamp ts{};
  ts.Year = static_cast<uint16_t>(Year);
  ts.Month = static_cast<uint16_t>(Month);
  ts.Day = static_cast<uint16_t>(Day);
  ts.Hour = static_cast<uint16_t>(Hour);
  ts.Minute = static_cast<uint16_t>(Minute);
  ts.Second = static_cast<uint16_t>(Second);
  ts.Fractions = static_cast<uint32_t>(Microsecond);
  return ts;
}

// The database keeps times to 1/10000 s: finer microseconds are cut, so that a
// value never moves on to the next second, let alone the next day.
double TimeOfDay(int Hour, int Minute, int Second, int Microsecond) {
  const int64_t units =
      ((int64_t(Hour) * 60 + Minute) * 60 + Second) * 10000 + Microsecond / 100;
  return static_cast<double>(units) / 864000000.0;
}

// A time stamp whose Fractions count microseconds, as a date-time.
double SQLTimeStampInUnits(const TSQLTimeStamp& Stamp) {
  const TDateTime date = EncodeDate(Stamp.Year, Stamp.Month, Stamp.Day);
  return CombineDateTime(date, TimeOfDay(Stamp.Hour, Stamp.Minute, Stamp.Second,
                                         static_cast<int>(Stamp.Fractions)));
}
}  // namespace

const uint8_t* TPythonCursorBinding::ValueBytes(PyObject* Object, TPythonType Kind,
                                                uint16_t DataType, int64_t& Length) {
  std::vector<uint8_t>& buffer = values_;
  if (buffer.size() < 64) buffer.resize(64);
  switch (Kind) {
    case ptLong: {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(Object, &overflow);
      // Beyond 64 bits nothing is stored.
      if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        CannotCreate(Kind);
      }
      switch (DataType) {
        case dtInt8: case dtUInt8: return Store(buffer, static_cast<int8_t>(value), Length);
        case dtInt16: case dtUInt16: return Store(buffer, static_cast<int16_t>(value), Length);
        case dtInt32: case dtUInt32: return Store(buffer, static_cast<int32_t>(value), Length);
        case dtInt64: case dtUInt64: return Store(buffer, static_cast<int64_t>(value), Length);
        default: CannotCreate(Kind);
      }
    }
    case ptFloat: {
      const double value = PyFloat_AsDouble(Object);
      if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        CannotCreate(Kind);
      }
      switch (DataType) {
        case dtSingle: return Store(buffer, static_cast<float>(value), Length);
        case dtFloat: return Store(buffer, value, Length);
        case dtExtended: {
          const long double extended = value;
          std::memcpy(buffer.data(), &extended, 10);
          Length = 10;
          return buffer.data();
        }
        case dtCurrency: {
          // NaN, the infinities and values whose ten-thousandths pass 64
          // bits have no currency.
          if (!(std::fabs(value) < 922337203685477.0)) CannotCreate(Kind);
          Store(buffer, static_cast<int64_t>(std::llround(value * 10000)), Length);
          return buffer.data();
        }
        default: CannotCreate(Kind);
      }
    }
    case ptBytes:
      Length = PyBytes_GET_SIZE(Object);
      return reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(Object));
    case ptDate: {
      const int y = PyDateTime_GET_YEAR(Object), m = PyDateTime_GET_MONTH(Object),
                d = PyDateTime_GET_DAY(Object);
      if (DataType == dtDate || DataType == dtDateTime)
        return Store(buffer, EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                                        static_cast<uint16_t>(d)),
                     Length);
      if (DataType == dtSQLTimeStamp)
        return Store(buffer, TimeStampOf(y, m, d, 0, 0, 0, 0), Length);
      CannotCreate(Kind);
    }
    case ptTime: {
      const int h = PyDateTime_TIME_GET_HOUR(Object), mi = PyDateTime_TIME_GET_MINUTE(Object),
                s = PyDateTime_TIME_GET_SECOND(Object),
                us = PyDateTime_TIME_GET_MICROSECOND(Object);
      if (DataType == dtTime || DataType == dtDateTime)
        return Store(buffer, TimeOfDay(h, mi, s, us), Length);
      if (DataType == dtSQLTimeStamp || DataType == dtPyTime || DataType == dtPyTimeStamp)
        return Store(buffer, TimeStampOf(1, 1, 1, h, mi, s, us), Length);
      CannotCreate(Kind);
    }
    case ptDateTime: {
      const int y = PyDateTime_GET_YEAR(Object), m = PyDateTime_GET_MONTH(Object),
                d = PyDateTime_GET_DAY(Object), h = PyDateTime_DATE_GET_HOUR(Object),
                mi = PyDateTime_DATE_GET_MINUTE(Object), s = PyDateTime_DATE_GET_SECOND(Object),
                us = PyDateTime_DATE_GET_MICROSECOND(Object);
      if (DataType == dtDateTime) {
        const double date = EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                                       static_cast<uint16_t>(d));
        const double time = TimeOfDay(h, mi, s, us);
        return Store(buffer, date < 0 ? date - time : date + time, Length);
      }
      if (DataType == dtSQLTimeStamp)
        return Store(buffer, TimeStampOf(y, m, d, h, mi, s, us), Length);
      CannotCreate(Kind);
    }
    case ptBool:
      if (DataType != dtBoolean) CannotCreate(Kind);
      return Store(buffer, static_cast<int16_t>(Object == Py_True ? 1 : 0), Length);
    default: CannotCreate(Kind);
  }
}

void TPythonCursorBinding::MakeVariant(const void* Value, int64_t Length, uint16_t DataType,
                                Variant& Result) {
  const auto* bytes = static_cast<const uint8_t*>(Value);
  switch (DataType) {
    // Texts and bytes of any length, never cut to a record's 16-bit length.
    case dtString:
      Result = Variant(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(Length)));
      return;
    case dtBytes:
    case dtVarBytes: Result = VarArrayOfBytes(bytes, static_cast<size_t>(Length)); return;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double value = 0;
      std::memcpy(&value, Value, sizeof value);
      Result = Variant::FromDateTime(value);
      return;
    }
    case dtSQLTimeStamp:
    case dtPyTime:
    case dtPyTimeStamp: {
      // The provider's binding reads time stamps as date-times; the Python
      // layer's Fractions count microseconds.
      TSQLTimeStamp ts{};
      std::memcpy(&ts, Value, sizeof ts);
      Result = Variant::FromDateTime(SQLTimeStampInUnits(ts));
      return;
    }
    default:
      cursor_.RecordSet()->GetFieldAsVariant(
          Value, static_cast<uint16_t>(std::min<int64_t>(Length, 65535)), DataType, 0, false,
          false, Result, false);
      return;
  }
}

