// Fetching rows: how each field of the current record is read (its value
// made by python/Python_CursorValues.cpp straight from the record buffer),
// the rows handed out, scrolling, the result description and the row count
// of a result.
#include "python/Python_Cursor.h"

#include <algorithm>

#include "dataaccess/CRFieldDesc.h"
#include "dataaccess/CRProps.h"
#include "foundation/CRFunctions.h"
#include "foundation/MemUtils.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCDataTypeMap.h"
#include "python/Python_Consts.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Description.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_ValueCast.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecordBytes.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// The module has no Python form for an array; the error names the column, as
// a row of many columns would leave the user guessing.
[[noreturn]] void UnsupportedArray(const std::string& Column) {
  throw Exception("unsupported value type: " + Column +
                  " is an ARRAY column, and the module reads no array values");
}

// How a visible field's value is read.
enum class TFieldRoad : uint8_t {
  Direct,    // the value in the record, in its own form
  DateTime,  // a date, time or date-time, read from the record's date-time
  DateText,  // a date, time or date-time cast to text
  Mapped,    // a typecast's converter: the record store converts it
  TextMoment, // a text or text BLOB cast to a date, a time or a date-time
  BytesText, // a varying byte array cast to text, read to its length
  Child,     // an element of a structured parent
};

struct TFetchColumn {
  TFieldDesc* Field;
  TFieldRoad Road;
  TPythonType Kind;
  uint16_t DataType;  // the type the value is handed over in
  bool Trim;          // a text whose trailing blanks go
  // Where the field's null indicator is read in a record once the record
  // is ready for null tests; -1 where the record set's GetNull tells.
  int32_t NullIndicator;
  TPyRef Key;         // the field's name, for dictionary rows
  std::string KeyName;  // the name Key was made of
  // Of the field's text: the cursor's answer, which holds as long as it.
  const TPythonTextCodec* Codec;
};

// Where the record set stands and how many rows were handed out.
struct TFetchPosition {
  PItemHeader Item;
  bool Eof;
  int32_t RowNumber;
};

TFetchPosition SavePosition(TCRRecordSet& RecordSet, int32_t RowNumber) {
  return {RecordSet.GetCurrentItem(), RecordSet.Eof(), RowNumber};
}

void RestorePosition(TCRRecordSet& RecordSet, const TFetchPosition& Position,
                     int32_t& RowNumber) {
  RowNumber = Position.RowNumber;
  if (Position.Item != nullptr && RecordSet.SetCurrentItem(Position.Item)) return;
  if (Position.Eof)
    RecordSet.SetToEnd();
  else
    RecordSet.SetToBegin();
}

}  // namespace

// ---- rows ----

void TPythonCursor::AppendRow(PyObject* Row) {
  TPyRef row(Row);
  if (!fetchResult_) {
    fetchResult_.Reset(PyList_New(0));
    if (!fetchResult_) throw std::bad_alloc();
  }
  if (PyList_Append(fetchResult_.Get(), row.Get()) != 0) RaisePendingPythonError();
}

PyObject* TPythonCursor::GetFetchResult() {
  return fetchResult_ ? fetchResult_.Release() : IncRef(Py_None);
}

int32_t TPythonCursor::GetRowNumber() const noexcept { return State >= psExecuted ? RowNumber : 0; }

struct TPythonCursor::TFetchPlan {
  std::vector<TFetchColumn> Columns;
  // What the columns were planned for: the cursor's result (its epoch),
  // the record set's fields, every one of them, the row type and trimming.
  bool Planned = false;
  uint32_t Epoch = 0;
  const TFieldDescs* Fields = nullptr;
  std::vector<const TFieldDesc*> AllFields;
  TPythonCursorRowType RowType = rtTuple;
  bool TrimFixedChar = false;
  bool TrimVarChar = false;
  size_t ValueBufferSize = 0;  // the converters' room, at least
};

void TPythonCursor::TFetchPlanRelease::operator()(TFetchPlan* Plan) const noexcept { delete Plan; }

namespace {

// A field descriptor of the record store's own class (or a subclass), by
// its class record; nil for any other.
TCRFieldDesc* StoreField(TFieldDesc* Field) noexcept {
  return IsClassByType(Field, TCRFieldDesc::StaticClassInfo()) ? static_cast<TCRFieldDesc*>(Field)
                                                               : nullptr;
}

// The columns of a result: every visible field, how it is read, in what
// kind it becomes an object. Planned into the columns of the last plan: a
// dictionary key whose name is unchanged is kept, so that rows fetched one
// by one share their keys (and the keys' hashes).
void PlanColumns(const TPythonCursor& Cursor, TCRRecordSet& RecordSet,
                 TPythonCursorRowType RowType, size_t& ValueBufferSize,
                 std::vector<TFetchColumn>& Columns) {
  const TPythonModule* module = ModuleInstance();
  if (module == nullptr) throw Exception("the module is not loaded");
  std::vector<TFetchColumn> last;
  last.swap(Columns);
  std::vector<TFetchColumn> columns;
  TFieldDescs& fields = *RecordSet.Fields;
  columns.reserve(static_cast<size_t>(fields.Count()));
  for (int i = 0; i < fields.Count(); ++i) {
    TFieldDesc* field = fields.GetItem(i);
    if (field->Hidden) continue;
    TFetchColumn column{field, TFieldRoad::Direct, ptUnknown, field->DataType(), false, -1,
                        TPyRef(), std::string(), &Cursor.FieldTextCodec(*field)};
    TCRFieldDesc* mapped = StoreField(field);
    const bool converter = mapped != nullptr && mapped->Converter != nullptr;
    const TCastRoad cast =
        converter ? CastRoad(field->DataType(), field->GetMapDataType(), true) : TCastRoad::Stored;
    if (cast == TCastRoad::Stamp && !field->HasParent()) {
      column.Road = TFieldRoad::DateTime;
      column.DataType = field->GetMapDataType();
    } else if (cast == TCastRoad::StampText && !field->HasParent()) {
      column.Road = TFieldRoad::DateText;
      column.DataType = dtString;
    } else if (cast == TCastRoad::BytesText && !field->HasParent() && !field->Fixed &&
               mapped->DBType != ibcBinary) {
      // (A wide CHAR arrives varying, at its full width: its pad still goes.)
      column.Road = TFieldRoad::BytesText;
      column.DataType = field->DataType();
    } else if (cast == TCastRoad::TextMoment && !field->HasParent()) {
      // Read from the text as it lies in the record: the record store's
      // converters keep milliseconds, and read a date otherwise than a
      // date-time.
      column.Road = TFieldRoad::TextMoment;
      column.DataType = field->GetMapDataType();
    } else if (converter) {
      column.Road = TFieldRoad::Mapped;
      column.DataType = field->GetMapDataType();
      const size_t size =
          static_cast<size_t>(RecordSet.GetFieldSize(column.DataType, field->GetMapLength())) + 16;
      if (size > ValueBufferSize) ValueBufferSize = size;
    } else if (field->HasParent()) {
      column.Road = TFieldRoad::Child;
    } else if (IsDateTimeKind(field->DataType())) {
      column.Road = TFieldRoad::DateTime;
    } else {
      column.Trim = IsTextKind(field->DataType()) &&
                    (field->Fixed ? RecordSet.TrimFixedChar : RecordSet.TrimVarChar);
    }
    if (column.Road == TFieldRoad::Direct || column.Road == TFieldRoad::DateTime ||
        column.Road == TFieldRoad::DateText || column.Road == TFieldRoad::BytesText ||
        column.Road == TFieldRoad::TextMoment)
      column.NullIndicator = RecordSet.PlainNullIndicator(field);
    column.Kind = module->GetPythonKindOfDataType(column.DataType, field->SubDataType());
    // A BLOB its rule leaves whole is handed out in the rule's kind.
    if (column.Road == TFieldRoad::Direct && mapped != nullptr && mapped->MapRule != nullptr &&
        TCRRecordSet::ReadsBlobWhole(column.DataType, *mapped->MapRule))
      column.Kind = module->GetPythonKindOfDataType(mapped->MapRule->FieldType, 0);
    if (RowType == rtDict) {
      const size_t at = columns.size();
      if (at < last.size() && last[at].Key && last[at].KeyName == field->Name) {
        column.Key = std::move(last[at].Key);
      } else {
        column.Key.Reset(NameKey(Cursor.NameText(field->Name)));
      }
      column.KeyName = field->Name;
    }
    columns.push_back(std::move(column));
  }
  Columns.swap(columns);
}

bool NullAt(const void* Record, int32_t Indicator) noexcept {
  return ReadAt<int16_t>(static_cast<const uint8_t*>(Record) + Indicator) == -1;
}

// IsNullField's way for a column without an indicator of its own, or the
// first with one in a record.
bool AskNullField(TCRRecordSet& RecordSet, const TFetchColumn& Column, void* Record, bool& Ready) {
  if (Column.NullIndicator < 0) return RecordSet.GetNull(Column.Field, Record);
  RecordSet.ReadyRecordForNullTests(Record);
  Ready = true;
  return NullAt(Record, Column.NullIndicator);
}

// Whether the column's field is null in Record, as the record set's GetNull
// tells. A column with an indicator of its own reads it, once the record is
// ready for null tests (Ready: done for this record already).
inline bool IsNullField(TCRRecordSet& RecordSet, const TFetchColumn& Column, void* Record,
                        bool& Ready) {
  if (Ready && Column.NullIndicator >= 0) return NullAt(Record, Column.NullIndicator);
  return AskNullField(RecordSet, Column, Record, Ready);
}

// One field of Record as a new object; null with the interpreter's error set.
// Buffer receives converted values; Ready is IsNullField's, for the record.
PyObject* ReadField(TPythonCursor& Cursor, TCRRecordSet& RecordSet, const TFetchColumn& Column,
                    void* Record, uint8_t* Buffer, bool& Ready) {
  TFieldDesc* field = Column.Field;
  const void* value = nullptr;
  int32_t length = 0;
  switch (Column.Road) {
    case TFieldRoad::TextMoment: {
      if (IsNullField(RecordSet, Column, Record, Ready)) return IncRef(Py_None);
      const auto* record = static_cast<const uint8_t*>(Record);
      return ReadTextMoment(Cursor, record + field->DataOffset, field->DataType(),
                            field->HasValueLen() ? ReadAt<uint16_t>(record + field->Offset) : 0,
                            Column.Kind);
    }
    case TFieldRoad::Mapped: {
      uint16_t len = 0;
      bool isNull = false;
      RecordSet.GetField(field, Record, Buffer, len, true, isNull);
      if (isNull) return IncRef(Py_None);
      value = Buffer;
      length = CastValueLength(field->DataType(), Column.DataType, len);
      break;
    }
    case TFieldRoad::Child: {
      if (RecordSet.GetNull(field, Record)) return IncRef(Py_None);
      void* child = nullptr;
      uint16_t len = 0;
      bool isNull = true, isRef = true;
      RecordSet.GetChildField(field, Record, child, len, isNull, isRef);
      TScopeExit freeCopy([&] {
        if (!isRef) Marshal::FreeHGlobal(child);
      });
      if (isNull || child == nullptr) return IncRef(Py_None);
      return Cursor.GetFieldValue(child, Column.Kind, Column.DataType, field->SubDataType(), len,
                                  Column.Codec);
    }
    case TFieldRoad::DateTime:
    case TFieldRoad::DateText: {
      if (IsNullField(RecordSet, Column, Record, Ready)) return IncRef(Py_None);
      // Handed over as a time stamp of microseconds, which every date and
      // time kind reads: the record store's own native forms keep only
      // milliseconds.
      const TSQLTimeStamp stamp =
          DateTimeToPyStamp(ReadAt<double>(static_cast<uint8_t*>(Record) + field->DataOffset));
      return ReadStampCast(Cursor,
                           Column.Road == TFieldRoad::DateTime ? TCastRoad::Stamp
                                                               : TCastRoad::StampText,
                           stamp, field->DataType(), Column.Kind, field->GetMapLength());
    }
    case TFieldRoad::BytesText: {
      if (IsNullField(RecordSet, Column, Record, Ready)) return IncRef(Py_None);
      const auto* record = static_cast<const uint8_t*>(Record);
      const void* bytes = record + field->DataOffset;
      if (Column.DataType == dtExtVarBytes) bytes = ReadPtr(bytes);  // the string heap's chunk
      return ReadBytesText(Cursor, bytes, ReadAt<uint16_t>(record + field->Offset),
                           field->GetMapLength(), Column.Codec);
    }
    case TFieldRoad::Direct: {
      if (IsNullField(RecordSet, Column, Record, Ready)) return IncRef(Py_None);
      if (Column.DataType == dtArray) UnsupportedArray(field->Name);
      auto* record = static_cast<uint8_t*>(Record);
      value = record + field->DataOffset;
      if (field->HasValueLen()) length = ReadAt<uint16_t>(record + field->Offset);
      if (Column.Trim) {
        const bool heap = Column.DataType == dtExtString || Column.DataType == dtExtWideString;
        const void* text = heap ? ReadPtr(value) : value;
        if (text != nullptr) {
          length = Column.DataType == dtString || Column.DataType == dtExtString
                       ? LengthWithoutTrailingBlanks(static_cast<const char*>(text), length)
                       : LengthWithoutTrailingBlanks(static_cast<const char16_t*>(text), length);
        }
      }
      break;
    }
  }
  return Cursor.GetFieldValue(value, Column.Kind, Column.DataType, field->SubDataType(), length,
                              Column.Codec);
}

// A tuple row whose values hold no references leaves the cyclic collector's
// lists, as the interpreter's own collection would do at its first pass:
// a fetchall() of many rows then costs the collector nothing.
void UntrackAtomicTuple(PyObject* Row) noexcept {
  if (!PyTuple_CheckExact(Row)) return;
  for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(Row); i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(Row, i);
    // The type's flag first: values of types without collection (int,
    // str, float, the date-time types) need no call.
    if (PyType_IS_GC(Py_TYPE(item)) && PyObject_IS_GC(item) && PyObject_GC_IsTracked(item)) return;
  }
  PyObject_GC_UnTrack(Row);
}

}  // namespace

// A fetchone's row, or the result list of the other fetches; each row given
// moves the cursor's row number on. The fetch result is set at Finish only,
// so a fetch that fails on the way sets none.
class TPythonCursor::TRowHandOut {
public:
  TRowHandOut(TPythonCursor& Cursor, TPythonCursorFetchMode Mode, int32_t Count) noexcept
      : cursor_(Cursor), mode_(Mode), count_(Count) {}

  // True while the fetch wants another row.
  bool Wants() const noexcept { return mode_ == fmAll || handed_ < count_; }
  int32_t Handed() const noexcept { return handed_; }
  // Takes Row over.
  void Give(TPyRef& Row) {
    ++handed_;
    ++cursor_.RowNumber;
    if (mode_ == fmOne)
      single_.Reset(Row.Release());
    else
      cursor_.AppendRow(Row.Release());
  }
  void Finish() {
    if (single_) cursor_.fetchResult_ = std::move(single_);
  }

private:
  TPythonCursor& cursor_;
  const TPythonCursorFetchMode mode_;
  const int32_t count_;
  int32_t handed_ = 0;
  TPyRef single_;
};

void TPythonCursor::FetchReturnedRows(TPythonCursorFetchMode Mode, int32_t Count) {
  // Held here: code the interpreter runs meanwhile may execute anew.
  TPyRef rows(IncRef(returnedRows_.Get()));
  TPyRef keys(XIncRef(returnedKeys_.Get()));
  const Py_ssize_t total = PyList_GET_SIZE(rows.Get());
  TRowHandOut out(*this, Mode, Count);
  while (RowNumber < total && out.Wants()) {
    PyObject* values = PyList_GET_ITEM(rows.Get(), RowNumber);
    TPyRef row;
    switch (RowType) {
      case rtList: row.Reset(PySequence_List(values)); break;
      case rtDict: {
        // The statement's keys, whose hashes each str keeps.
        IB_ASSERT(keys && PyTuple_GET_SIZE(keys.Get()) == PyTuple_GET_SIZE(values),
                  "Python_CursorFetch");
        row.Reset(PyDict_New());
        for (Py_ssize_t i = 0; row && i < PyTuple_GET_SIZE(values); ++i)
          if (PyDict_SetItem(row.Get(), PyTuple_GET_ITEM(keys.Get(), i),
                             PyTuple_GET_ITEM(values, i)) != 0)
            RaisePendingPythonError();
        break;
      }
      default: row.Reset(IncRef(values)); break;
    }
    if (!row) RaisePendingPythonError();
    out.Give(row);
  }
  out.Finish();
  State = RowNumber >= total && out.Handed() < (Mode == fmAll ? INT32_MAX : Count) ? psFetched
                                                                                : psFetching;
}

void TPythonCursor::FetchRows(TPythonCursorFetchMode Mode, int32_t Count) {
  fetchResult_.Reset();
  if (returnedRows_) {
    FetchReturnedRows(Mode, Count);
    return;
  }
  TCRRecordSet& recordSet = *recordSet_;
  size_t bufferSize = valueBuffer_.size();
  // The plan is this call's own while it runs (code run by the interpreter
  // meanwhile may fetch from this cursor) and kept for the next call.
  std::unique_ptr<TFetchPlan, TFetchPlanRelease> plan = std::move(fetchPlan_);
  TScopeExit keepPlan([&] { fetchPlan_ = std::move(plan); });
  if (!plan) plan.reset(new TFetchPlan());
  const TPythonModule* module = ModuleInstance();
  if (module == nullptr) throw Exception("the module is not loaded");
  // The plan is kept while the result, its fields, the row type and the
  // trimming are the ones it was made for.
  const auto fits = [&](const TFetchPlan& Plan) {
    if (!Plan.Planned || Plan.Epoch != resultEpoch_ || Plan.Fields != recordSet.Fields ||
        Plan.RowType != RowType || Plan.TrimFixedChar != recordSet.TrimFixedChar ||
        Plan.TrimVarChar != recordSet.TrimVarChar)
      return false;
    const TFieldDescs& fields = *recordSet.Fields;
    if (Plan.AllFields.size() != static_cast<size_t>(fields.Count())) return false;
    for (int i = 0; i < fields.Count(); ++i)
      if (Plan.AllFields[static_cast<size_t>(i)] != fields.GetItem(i)) return false;
    return true;
  };
  if (!fits(*plan)) {
    plan->Planned = false;
    PlanColumns(*this, recordSet, RowType, bufferSize, plan->Columns);
    const TFieldDescs& fields = *recordSet.Fields;
    plan->AllFields.resize(static_cast<size_t>(fields.Count()));
    for (int i = 0; i < fields.Count(); ++i)
      plan->AllFields[static_cast<size_t>(i)] = fields.GetItem(i);
    plan->Epoch = resultEpoch_;
    plan->Fields = recordSet.Fields;
    plan->RowType = RowType;
    plan->TrimFixedChar = recordSet.TrimFixedChar;
    plan->TrimVarChar = recordSet.TrimVarChar;
    plan->ValueBufferSize = bufferSize;
    plan->Planned = true;
  }
  const std::vector<TFetchColumn>& columns = plan->Columns;
  if (plan->ValueBufferSize > valueBuffer_.size()) valueBuffer_.resize(plan->ValueBufferSize);
  const Py_ssize_t width = static_cast<Py_ssize_t>(columns.size());
  // A row that cannot be built hands out nothing: the rows built so far go
  // and the position is where this fetch found it.
  const TFetchPosition start = SavePosition(recordSet, RowNumber);
  bool done = false;
  TScopeExit restore([&] {
    if (done) return;
    fetchResult_.Reset();
    RestorePosition(recordSet, start, RowNumber);
  });
  TRowHandOut out(*this, Mode, Count);
  while (!recordSet.Eof() && out.Wants()) {
    recordSet.GetNextRecord(nullptr);
    if (recordSet.Eof() || recordSet.GetCurrentItem() == nullptr) break;
    void* record = TMemData::ItemRecord(recordSet.GetCurrentItem());
    TPyRef row;
    switch (RowType) {
      case rtList: row.Reset(PyList_New(std::max<Py_ssize_t>(width, 1))); break;
      case rtDict: row.Reset(PyDict_New()); break;
      default: row.Reset(PyTuple_New(std::max<Py_ssize_t>(width, 1))); break;
    }
    if (!row) throw std::bad_alloc();
    if (width == 0 && RowType != rtDict) {
      // A row has at least one item.
      if (RowType == rtList)
        PyList_SET_ITEM(row.Get(), 0, IncRef(Py_None));
      else
        PyTuple_SET_ITEM(row.Get(), 0, IncRef(Py_None));
    }
    bool ready = false;
    for (Py_ssize_t i = 0; i < width; ++i) {
      const TFetchColumn& column = columns[static_cast<size_t>(i)];
      PyObject* item = ReadField(*this, recordSet, column, record, valueBuffer_.data(), ready);
      if (item == nullptr) {
        if (!PyErr_Occurred()) throw Exception("unsupported value type");
        return;
      }
      switch (RowType) {
        case rtList: PyList_SET_ITEM(row.Get(), i, item); break;
        case rtDict: {
          // A later field of the same name replaces an earlier one. The
          // dictionary holds the value now (the interpreter runs: no guard
          // that asks whether it is still there).
          const int failed = PyDict_SetItem(row.Get(), column.Key.Get(), item);
          Py_DECREF(item);
          if (failed != 0) RaisePendingPythonError();
          break;
        }
        default: PyTuple_SET_ITEM(row.Get(), i, item); break;
      }
    }
    if (RowType != rtList && RowType != rtDict) UntrackAtomicTuple(row.Get());
    out.Give(row);
  }
  out.Finish();
  State = recordSet.Eof() ? psFetched : psFetching;
  done = true;
}

// ---- scrolling ----

bool TPythonCursor::ScrollTo(int32_t Value, TPythonCursorScrollMode Mode) {
  TCRRecordSet& recordSet = *recordSet_;
  const int64_t target = Mode == smAbsolute ? int64_t(Value) : int64_t(RowNumber) + Value;
  if (target < 0) return false;
  if (returnedRows_) {
    if (target > 0 && target >= PyList_GET_SIZE(returnedRows_.Get())) return false;
    RowNumber = static_cast<int32_t>(target);
    return true;
  }
  if (target == 0) {
    recordSet.SetToBegin();
    RowNumber = 0;
    return true;
  }
  const int32_t count = CalcRowCount();
  if (count != -1 && target >= count) return false;
  const TFetchPosition start = SavePosition(recordSet, RowNumber);
  // The current record is the last row handed out. A fetch that ran to the
  // end leaves the record set past the last row instead: step back onto it.
  if (start.Item == nullptr && start.Eof && RowNumber > 0) recordSet.GetPriorRecord(nullptr);
  while (RowNumber > target && !recordSet.Bof()) {
    recordSet.GetPriorRecord(nullptr);
    --RowNumber;
  }
  while (RowNumber < target) {
    recordSet.GetNextRecord(nullptr);
    if (recordSet.Eof()) break;
    ++RowNumber;
  }
  if (RowNumber == target) return true;
  RestorePosition(recordSet, start, RowNumber);
  return false;
}

// ---- description and row count ----

bool TPythonCursor::TDescribedField::operator==(const TDescribedField& Other) const {
  return Name == Other.Name && TypeCode == Other.TypeCode && DataType == Other.DataType &&
         Length == Other.Length && Scale == Other.Scale && Size == Other.Size &&
         Required == Other.Required;
}

// Every property of the field that FillDescription reads, its name as it
// shows it (in the codec of this execution).
TPythonCursor::TDescribedField TPythonCursor::DescribedField(TFieldDesc& Field) const {
  const TCRFieldDesc* store = StoreField(&Field);
  return {NameText(Field.Name),
          store != nullptr ? int(store->DBType) : 0,
          Field.DataType(),
          int32_t(Field.Length),
          int32_t(Field.Scale),
          int32_t(Field.Size),
          Field.Required};
}

bool TPythonCursor::KeptDescriptionFits(TFieldDescs& Fields) const {
  if (!keptDescription_) return false;
  size_t visible = 0;
  for (int i = 0; i < Fields.Count(); ++i) {
    TFieldDesc* field = Fields.GetItem(i);
    if (field->Hidden) continue;
    if (visible == keptDescribed_.size() || !(DescribedField(*field) == keptDescribed_[visible]))
      return false;
    ++visible;
  }
  // Its items are tuples, which nothing changes.
  return visible == keptDescribed_.size();
}

void TPythonCursor::BuildDescription() {
  TFieldDescs& fields = *recordSet_->Fields;
  if (KeptDescriptionFits(fields)) {
    description_ = std::make_unique<TPythonSequence>(keptDescription_.Get());
    FieldCount = static_cast<int32_t>(keptDescribed_.size());
    return;
  }
  keptDescription_.Reset();
  keptDescribed_.clear();
  auto* type = static_cast<TPythonDescriptionType*>(
      ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Description));
  if (type == nullptr) throw Exception("the description type is missing");
  std::unique_ptr<TPythonSequence> description =
      TPythonSequence::CreateNew(ptTuple, fields.Count(), 0);
  std::vector<TDescribedField> described;
  for (int i = 0; i < fields.Count(); ++i) {
    TFieldDesc* field = fields.GetItem(i);
    if (field->Hidden) continue;
    TDescriptionValues values;
    FillDescription(*field, values);
    description->Add(type->NewInstance(values));
    described.push_back(DescribedField(*field));
  }
  // Kept only once whole.
  description_ = std::move(description);
  FieldCount = static_cast<int32_t>(described.size());
  if (PyTuple_Check(description_->Object())) {
    keptDescription_.Reset(IncRef(description_->Object()));
    keptDescribed_ = std::move(described);
  }
}

void TPythonCursor::FillDescription(TFieldDesc& Field, TDescriptionValues& description) {
  SetDescriptionName(description, NameText(Field.Name));
  TCRFieldDesc* field = StoreField(&Field);
  description.TypeCode = field != nullptr ? field->DBType : 0;
  auto number = [](long long Value) {
    PyObject* object = PyLong_FromLongLong(Value);
    if (object == nullptr) throw std::bad_alloc();
    return object;
  };
  // Text and bytes of every width show their declared length, as a GUID
  // its text's.
  const uint16_t dataType = Field.DataType();
  if (IsTextOrBytesKind(dataType) || dataType == dtGuid) {
    SetDescriptionItem(description.DisplaySize, number(Field.Length));
  } else if (dataType == dtBCD || dataType == dtFMTBCD) {
    SetDescriptionItem(description.Precision, number(Field.Length));
    SetDescriptionItem(description.Scale, number(Field.Scale));
  }
  SetDescriptionItem(description.InternalSize, number(Field.Size));
  SetDescriptionItem(description.NullOk, IncRef(Field.Required ? Py_False : Py_True));
}

int32_t TPythonCursor::TakePendingRowCount() {
  Variant count;
  recordSet_->GetCommand()->GetProp(prRowsAffected, count);
  RowCount.Found(count.AsInteger());
  return RowCount.Value();
}

int32_t TPythonCursor::CalcRowCount() {
  switch (RowCount.State()) {
    case TPythonRowCount::rcPending: return TakePendingRowCount();
    case TPythonRowCount::rcKnown: return RowCount.Value();
    case TPythonRowCount::rcUnknown: break;
  }
  // Every row is fetched when the result opens: read afresh on every request.
  return recordSet_->GetRecordCount();
}

// ---- the Python face ----

namespace {
enum : int {
  FetchOneDoc = 29, FetchManyDoc = 30, FetchAllDoc = 31, RowNumberDoc = 36, NextDoc = 37,
  ScrollDoc = 38,
};

// Runs a fetch on a cursor that passed the state guard; the result, or null
// with the error the fetch left (a native one raised as OperationalError).
PyObject* Fetch(PyObject* Self, TPythonCursorFetchMode Mode, int32_t Count, bool ListResult) {
  // Making rows can run the collector, and a finalizer any code.
  TPythonCallScope call;
  TPythonCursor* native = EnterCursorCall(call, Self, psFetching);
  if (native == nullptr) return nullptr;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr,
                                [&]() -> PyObject* {
    native->FetchRows(Mode, Count);
    if (PyErr_Occurred()) return nullptr;
    PyObject* result = native->GetFetchResult();
    if (ListResult && result == Py_None) {
      Py_DECREF(result);
      return PyList_New(0);
    }
    return result;
  });
}

PyObject* CursorFetchOne(PyObject* Self, PyObject*) { return Fetch(Self, fmOne, 1, false); }

// The DB API names the one argument "size"; it may come by keyword.
PyObject* CursorFetchMany(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  static const char* keywords[] = {"size", nullptr};
  int size = 0;
  if (!PyArg_ParseTupleAndKeywords(Args, Kwargs, "|i", const_cast<char**>(keywords), &size))
    return nullptr;
  if (size == 0) {
    auto* instance = reinterpret_cast<TPythonCursorInstance*>(Self);
    if (instance->ArraySize < 1) instance->ArraySize = 1;
    size = instance->ArraySize;
  }
  return Fetch(Self, fmMany, size < 1 ? 1 : size, true);
}

PyObject* CursorFetchAll(PyObject* Self, PyObject*) { return Fetch(Self, fmAll, 0, true); }

// The next row; null without an error at the end, which ends an iteration.
PyObject* CursorIterNext(PyObject* Self) {
  PyObject* row = Fetch(Self, fmOne, 1, false);
  if (row == Py_None) {
    Py_DECREF(row);
    return nullptr;
  }
  return row;
}

// fetchone() with StopIteration in place of None at the end of the rows: a
// cursor that has none to give (closed, never executed, a statement without
// rows) raises what fetchone() raises, so that a loop over next() never
// takes such a cursor for one whose rows were all read.
PyObject* CursorNext(PyObject* Self, PyObject*) {
  PyObject* row = CursorIterNext(Self);
  if (row == nullptr && !PyErr_Occurred()) {
    // The fetch may have run any code, closing the cursor too: the module's
    // handler needs nothing of it.
    RaisePythonErrorValue(ModuleErrorHandler(), PyExc_StopIteration, Self);
  }
  return row;
}

PyObject* CursorScroll(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  // The value's __index__ runs the caller's code.
  TPythonCallScope call;
  TPythonCursor* native = EnterCursorCall(call, Self, psFetching);
  if (native == nullptr) return nullptr;
  static const char* keywords[] = {"value", "mode", nullptr};
  int value = 0;
  const char* modeText = nullptr;
  if (!PyArg_ParseTupleAndKeywords(Args, Kwargs, "i|s", const_cast<char**>(keywords), &value,
                                   &modeText))
    return nullptr;
  TPythonErrorHandler* handler = &native->ErrorHandler();
  TPythonCursorScrollMode mode = smRelative;
  if (modeText != nullptr && *modeText != '\0') {
    if (SameText(modeText, "absolute")) {
      mode = smAbsolute;
    } else if (!SameText(modeText, "relative")) {
      RaisePythonError(handler, "ProgrammingError", "invalid scroll mode");
      return nullptr;
    }
  }
  return PythonGuard<PyObject*>(handler, "OperationalError", nullptr, [&]() -> PyObject* {
    if (!native->ScrollTo(value, mode)) {
      RaisePythonErrorClass(handler, PyExc_IndexError, "invalid scroll value");
      return nullptr;
    }
    return IncRef(Self);
  });
}

// None on a cursor that is new or closed (also by its connection's close).
PyObject* GetRowNumberAttr(PyObject* Self, void*) {
  TPythonCursor* native = NativeCursor(Self);
  if (native == nullptr || reinterpret_cast<TPythonCursorInstance*>(Self)->Closed ||
      native->State == psNew || native->State >= psClosing)
    Py_RETURN_NONE;
  return PyLong_FromLong(native->GetRowNumber());
}
}  // namespace

void AddFetchMethods(TPythonObjectType& Type) {
  Type.AddMethod("fetchone", CursorFetchOne, METH_NOARGS, PythonDocs(FetchOneDoc));
  Type.AddMethod("fetchmany",
                 reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CursorFetchMany)),
                 METH_VARARGS | METH_KEYWORDS, PythonDocs(FetchManyDoc));
  Type.AddMethod("fetchall", CursorFetchAll, METH_NOARGS, PythonDocs(FetchAllDoc));
  Type.AddMethod("next", CursorNext, METH_NOARGS, PythonDocs(NextDoc));
  Type.AddMethod("scroll", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CursorScroll)),
                 METH_VARARGS | METH_KEYWORDS, PythonDocs(ScrollDoc));
  Type.AddGetSet("rownumber", GetRowNumberAttr, nullptr, PythonDocs(RowNumberDoc), nullptr);
  Type.TypeObject()->tp_iternext = CursorIterNext;
}
