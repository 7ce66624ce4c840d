// The native cursor: binding to its connection, close, statement execution,
// the binding of Python values to the command's parameters, and the Python
// face of the "cursor" type.
#include "python/Python_Cursor.h"

#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataaccess/CRProps.h"
#include "dataaccess/CRTransaction.h"
#include "foundation/CRTimeStamp.h"
#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCCommand.h"
#include "python/Python_Consts.h"
#include "python/Python_DateTime.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Description.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_TypeCasts.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/FormatSettings.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

const char* PythonCursorStateText(TPythonCursorState State) noexcept {
  static const char* const texts[] = {"NEW",     "PREPARED", "PARAMETERS SET", "EXECUTED",
                                      "FETCHING", "FETCHED", "CLOSING",        "CLOSED"};
  return State <= psClosed ? texts[State] : "";
}

// ---- the generator's service ----

std::string TPythonSQLGeneratorService::GetSQL() {
  TCRRecordSet* recordSet = Cursor != nullptr ? Cursor->RecordSet() : nullptr;
  return recordSet != nullptr && recordSet->GetCommand() ? recordSet->GetCommand()->GetSQL()
                                                         : std::string();
}

std::string TPythonSQLGeneratorService::GetFinalSQL() {
  TCRRecordSet* recordSet = Cursor != nullptr ? Cursor->RecordSet() : nullptr;
  return recordSet != nullptr && recordSet->GetCommand() ? recordSet->GetCommand()->GetFinalSQL()
                                                         : std::string();
}

// ---- TPythonCursor: creation and close ----

TPythonCursor::TPythonCursor() : valueBuffer_(1024) {}

TPythonCursor::~TPythonCursor() {
  if (!recordSet_) return;
  try {
    Close();
  } catch (...) {  // a cursor being freed has no one to report to
  }
}

TCRRecordSetClass TPythonCursor::GetRecordSetClass() const {
  return []() -> TCRRecordSet* { return new TCRRecordSet(); };
}

TDASQLGeneratorClass TPythonCursor::GetSQLGeneratorClass() const {
  return &TDASQLGenerator::Create;
}

std::unique_ptr<TCRRecordSet> TPythonCursor::NewRecordSet() const {
  std::unique_ptr<TCRRecordSet> recordSet(GetRecordSetClass()());
  // A record-set class that makes no command of its own runs the
  // connection's.
  if (recordSet->GetCommand() == nullptr)
    recordSet->SetCommand(connection_->InternalConnection()->CreateCommand());
  recordSet->SetConnection(connection_->InternalConnection());
  return recordSet;
}

void TPythonCursor::CreateRecordSet() {
  recordSet_ = NewRecordSet();
  InitRecordSetProps();
}

void TPythonCursor::InitRecordSetProps() {
  recordSet_->SetOptionFlag(true);
  recordSet_->SetProp(prInlineStrings, Variant(false));
  recordSet_->SetProp(prLongStrings, Variant(true));
  recordSet_->SetProp(prFetchAll, Variant(true));
}

void TPythonCursor::CreateCountRecordSet() {
  countRecordSet_ = NewRecordSet();
  InitCountRecordSetProps();
}

void TPythonCursor::InitCountRecordSetProps() {
  countRecordSet_->SetProp(prFetchAll, Variant(false));
  countRecordSet_->SetProp(prExtendedFieldsInfo, Variant(false));
}

void TPythonCursor::Bind(TPythonConnection* Connection, const std::string& Name) {
  name_ = Name;
  connection_ = Connection;
  CreateRecordSet();
  CreateCountRecordSet();
  sqlGenerator_ = GetSQLGeneratorClass()(&TPythonSQLGeneratorService::Create);
  sqlGenerator_->SetRecordSet(recordSet_.get());
  static_cast<TPythonSQLGeneratorService*>(sqlGenerator_->GetService())->Cursor = this;
  RowCount = -1;
  RowCountKnown = false;
  RowNumber = 0;
  IsBound = true;
  // Joins last: the list keeps only complete cursors.
  connection_->UpdateCursorList(this, cloAdd);
  State = psNew;
}

void TPythonCursor::Close() {
  if (State == psClosing || State == psClosed) return;
  State = psClosing;
  TPythonConnection* connection = connection_;
  connection_ = nullptr;
  // Leaving the list runs last, also when the close fails.
  TScopeExit leave([this, connection] {
    if (connection != nullptr) connection->UpdateCursorList(this, cloRemove);
  });
  TScopeExit release([this] {
    sqlGenerator_.reset();
    recordSet_.reset();
    countRecordSet_.reset();
    description_.reset();
    inputSizes_.reset();
    fetchResult_.reset();
    State = psClosed;
  });
  if (recordSet_) {
    recordSet_->Close();
    recordSet_->Unprepare();
  }
}

void TPythonCursor::ReleaseStatement() {
  if (!recordSet_ || !recordSet_->GetCommand()) return;
  TCRCommand* command = recordSet_->GetCommand();
  // The rows stay in the record store; the server statement goes.
  if (command->GetCursorState() > csPrepared) command->CloseCursor();
  if (command->GetPrepared()) {
    command->Unprepare();
    sql_.clear();
    if (State < psExecuted) State = psNew;
  }
}

void TPythonCursor::SetRecordSetSQL() { recordSet_->SetSQL(EncodeStatementText(textCodec_, sql_)); }

std::string TPythonCursor::CreateProcCall(const std::string& Name) {
  return recordSet_->GetCommand()->CreateProcCall(Name, true, false);
}

PyObject* TPythonCursor::GetLastRowId() { return IncRef(Py_None); }

bool TPythonCursor::SetRowType(const std::string& Text) {
  if (Text == "tuple") RowType = rtTuple;
  else if (Text == "list") RowType = rtList;
  else if (Text == "dict") RowType = rtDict;
  else if (Text == "object" && SupportsObjectRows()) RowType = rtObject;
  else return false;
  return true;
}

// ---- typecasts ----

void TPythonCursor::AddTypeCast(uint16_t DbType, uint16_t DataType, int32_t Length) {
  ++resultEpoch_;
  recordSet_->GetMapRules()->AddRule("", DbType, -1, -1, -1, -1, DataType, Length, -1, true, "");
}

void TPythonCursor::AddTypeCast(const char* Name, uint16_t DataType, int32_t Length) {
  ++resultEpoch_;
  recordSet_->GetMapRules()->AddRule(Name != nullptr ? Name : "", 0, -1, -1, -1, -1, DataType,
                                     Length, -1, true, "");
}

void TPythonCursor::ClearTypeCast() {
  TCRMapRules& rules = *recordSet_->GetMapRules();
  DetachMapRules(rules);
  rules.Clear();
}

void TPythonCursor::DetachMapRules(const TCollection& Rules) noexcept {
  ++resultEpoch_;
  for (TCRRecordSet* recordSet : {recordSet_.get(), countRecordSet_.get()}) {
    if (recordSet == nullptr || recordSet->Fields == nullptr) continue;
    TFieldDescs& fields = *recordSet->Fields;
    for (int i = 0; i < fields.Count(); ++i) {
      TCRFieldDesc* field = TCRFieldDesc::Cast(fields.GetItem(i));
      if (field == nullptr || field->MapRule == nullptr || field->MapRule->Collection() != &Rules)
        continue;
      field->MapRule = nullptr;
      field->Converter = nullptr;
    }
  }
}

// ---- execution ----

bool TPythonCursor::ReturnsRows() {
  if (returnedRows_) return true;
  if (!recordSet_ || !recordSet_->GetCommand()) return false;
  if (recordSet_->RowsReturn()) return true;
  const TParsedSQLType type = recordSet_->GetCommand()->GetParsedSQLType();
  return type == qtSelect || type == qtCursor || type == qtSelectProc;
}

void TPythonCursor::SetSQL(const std::string& Text) {
  ++resultEpoch_;
  returnedRows_.Reset();
  recordSet_->Close();
  recordSet_->Unprepare();
  description_.reset();
  sql_ = Text;
  SetRecordSetSQL();
}

void TPythonCursor::Prepare(const std::string& Text, bool& Implicit) {
  Implicit = false;
  if (Text != sql_ || ReturnsRows()) {
    SetSQL(Text);
    if (!ReturnsRows()) Implicit = connection_->BeginImplicitTransaction();
    // A text that failed to prepare is set anew by the next call: run on the
    // statement as it stands, the same text would bind its values wrongly.
    TScopeExit forget([this] { sql_.clear(); });
    recordSet_->Prepare();
    forget.Dismiss();
  }
  State = psPrepared;
}

TParamDescs& TPythonCursor::CommandParams() const { return *recordSet_->GetCommand()->GetParams(); }

std::vector<int> TPythonCursor::InputParamIndexes(const TParamDescs& Params) {
  std::vector<int> inputs;
  for (int i = 0; i < Params.Count(); ++i) {
    const TParamDirection direction = Params.GetItem(i)->GetParamType();
    if (direction == pdUnknown || direction == pdInput || direction == pdInputOutput)
      inputs.push_back(i);
  }
  return inputs;
}

const TPythonCursor::TBindPlan& TPythonCursor::PlanBinding(const TParamDescs& Params, bool Named) {
  TBindPlan& plan = bindPlan_;
  const int count = Params.Count();
  bool same = plan.Directions.size() == static_cast<size_t>(count);
  for (int i = 0; same && i < count; ++i)
    same = plan.Directions[static_cast<size_t>(i)] == Params.GetItem(i)->GetParamType();
  if (!same) {
    plan.Directions.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      plan.Directions[static_cast<size_t>(i)] = Params.GetItem(i)->GetParamType();
    plan.Inputs = InputParamIndexes(Params);
    plan.Named = false;
  }
  if (!Named) return plan;
  for (size_t k = 0; plan.Named && k < plan.Inputs.size(); ++k)
    plan.Named = plan.InputNames[k] == Params.GetItem(plan.Inputs[k])->GetName();
  if (plan.Named) return plan;
  // Names match without regard to case, so markers whose names differ only
  // in case could be one value or two: the first such pair is kept, and rows
  // given by name are refused for it.
  plan.InputNames.clear();
  plan.Names.clear();
  plan.CaseClash[0].clear();
  plan.CaseClash[1].clear();
  for (const int index : plan.Inputs) {
    const std::string& name = Params.GetItem(index)->GetName();
    plan.InputNames.push_back(name);
    if (!plan.CaseClash[0].empty()) continue;
    auto found = std::find_if(plan.Names.begin(), plan.Names.end(),
                              [&](const TParamName& n) { return SameText(n.Name, name); });
    if (found == plan.Names.end()) {
      plan.Names.push_back(TParamName{name, {index}});
    } else if (found->Name != name) {
      plan.CaseClash[0] = found->Name;
      plan.CaseClash[1] = name;
    } else {
      found->Markers.push_back(index);
    }
  }
  plan.Named = true;
  return plan;
}

PyObject* TPythonCursor::ExecuteOperation(const std::string& Text, bool IsProcedure,
                                          PyObject* Params, bool Many) {
  if (connection_ == nullptr || !connection_->IsOpen()) throw Exception("connection is closed");
  // Every statement runs inside the default transaction, also after a
  // rollback ended it.
  connection_->EnsureTransaction();
  textCodec_ = ConnectionTextCodec();
  const std::string text = IsProcedure ? CreateProcCall(Text) : Text;
  procedureCall_ = IsProcedure;
  bool implicit = false;
  bool success = false;
  // A statement that fails ends the implicit transaction it began as failed;
  // its own error is the one reported.
  TScopeExit endFailed([&] {
    if (!implicit || success) return;
    try {
      connection_->EndImplicitTransaction(false);
    } catch (...) {
    }
  });
  Prepare(text, implicit);
  TPythonParamInfoRec info;
  if (Params != nullptr) {
    TPythonSequence params(Params);
    if (PyErr_Occurred()) RaisePendingPythonError();
    BindParams(info, params, Many);
  } else {
    // A parameterised statement run without values would reuse the last ones.
    if (!PlanBinding(CommandParams(), false).Inputs.empty())
      throw Exception("incorrect number of parameter values");
    info.RowCount = 1;
  }
  // In autocommit mode a statement's work is committed with the statement
  // or never: from the execution on, a failure takes the work back, and the
  // commit is the last step that can fail.
  TScopeExit undo([this] { UndoAutocommitWork(); });
  Execute(info);
  TPyRef result(IsProcedure ? GetOutParams() : nullptr);
  CommitAfterExecute();
  undo.Dismiss();
  success = true;
  if (implicit) connection_->EndImplicitTransaction(true);
  return result.Release();
}

void TPythonCursor::UndoAutocommitWork() noexcept {
  if (connection_ == nullptr || !connection_->IsOpen() ||
      !connection_->CommitRetainingOnExecute() || !connection_->Autocommit)
    return;
  // Every earlier statement was committed with it (and switching autocommit
  // on commits), so the open transaction holds this statement's work alone.
  // A transaction that can be ended neither way is forgotten, never
  // committed: the server rolls it back when the attachment ends.
  TCRTransaction& transaction = *connection_->InternalConnection()->GetInternalTransaction();
  try {
    if (transaction.GetInTransaction()) transaction.RollbackRetaining();
    return;
  } catch (...) {
  }
  try {
    if (transaction.GetInTransaction()) connection_->Rollback();
    return;
  } catch (...) {
  }
  try {
    transaction.ResetTransaction();
  } catch (...) {
  }
  // Its attachment still holds that transaction: it is not lent again.
  connection_->InternalConnection()->IsValid = false;
}

namespace {
// True when every parameter's values are all of one Python kind (None
// aside), so that a batch writes each row as it would be written alone. A
// parameter whose rows mix kinds (an int and a float, a date and a datetime,
// str and bytes) would have one row's value converted into another row's type,
// which can fail or change it: such a batch runs row by row.
bool RowsAgreeInKind(const TPythonParamInfoRec& Info) {
  for (const TPythonParamInfo& param : Info.Params) {
    if (param.Kind != ptUnknown) continue;  // setinputsizes chose the type
    TPythonType first = ptUnknown;
    for (const TPythonValueInfo& value : param.Values) {
      // Binary values are bytes; bools went with ints before and still do.
      TPythonType kind = value.Kind == ptBinary ? ptBytes : value.Kind == ptBool ? ptLong : value.Kind;
      if (kind == ptUnknown || kind == ptNone) continue;
      if (first == ptUnknown) first = kind;
      else if (kind != first) return false;
    }
  }
  return true;
}
}  // namespace

void TPythonCursor::Execute(TPythonParamInfoRec& Info) {
  ++resultEpoch_;
  FieldCount = 0;
  RowCount = -1;
  RowCountKnown = false;
  RowNumber = 0;
  fetchResult_.reset();
  returnedRows_.Reset();
  TCRCommand& command = *recordSet_->GetCommand();
  // Many rows without any: nothing runs.
  if (Info.RowCount == 0) {
    RowCount = 0;
    RowCountKnown = true;
    State = psExecuted;
    return;
  }
  const int32_t rows = std::max(Info.RowCount, int32_t(1));
  int32_t affected = 0;
  if (rows >= 2 && command.IsValidBatchSQL() && RowsAgreeInKind(Info)) {
    WriteParams(Info, -1);
    recordSet_->ExecCommand(rows, 0);
    Variant count;
    command.GetProp(prRowsAffected, count);
    affected = count.AsInteger();
  } else {
    // Rows run one by one are still one statement: a failing row takes the
    // rows before it back with it, as a batch does.
    TCRTransaction& transaction = *connection_->InternalConnection()->GetInternalTransaction();
    std::string savepoint;
    if (rows >= 2) {
      savepoint = RowsSavepointName();
      transaction.Savepoint(savepoint);
    }
    TScopeExit undoRows([&transaction, &savepoint] {
      if (savepoint.empty()) return;
      try {
        transaction.RollbackToSavepoint(savepoint);
      } catch (...) {  // the row's own error is the one reported
      }
    });
    for (int32_t i = 0; i < rows; ++i) {
      WriteParams(Info, i);
      recordSet_->ExecCommand(1, 0);
      Variant count;
      command.GetProp(prRowsAffected, count);
      affected += count.AsInteger();
    }
    undoRows.Dismiss();
  }
  if (ReturnsRows()) {
    recordSet_->Open();
    if (!description_) BuildDescription();
  } else {
    RowCount = affected;
    RowCountKnown = true;
    if (!procedureCall_ && Info.RowCount == 1) TakeReturnedRow(affected);
  }
  State = psExecuted;
}

std::string TPythonCursor::RowsSavepointName() const {
  // One name per cursor: setting it again replaces the cursor's last one.
  char name[40];
  std::snprintf(name, sizeof name, "PY_ROWS_%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  return name;
}

void TPythonCursor::CommitAfterExecute() {
  if (connection_->CommitRetainingOnExecute() && connection_->Autocommit)
    connection_->CommitRetaining();
}

// ---- parameters ----

void TPythonCursor::SetInputSizes(PyObject* Sizes) {
  // Every item is read here, so that sizes the cursor keeps never fail a
  // later statement; a refused item leaves the sizes as they were. The items
  // are copied: a list changed afterwards changes nothing.
  std::unique_ptr<TPythonSequence> sizes;
  if (Sizes != nullptr) {
    TPyRef items(PySequence_Tuple(Sizes));
    if (!items) RaisePendingPythonError();
    sizes = std::make_unique<TPythonSequence>(items.Get());
    for (Py_ssize_t i = 0; i < sizes->Count(); ++i) {
      TPythonParamInfo probe;
      ReadInputSize(sizes->GetItem(i), probe);
    }
    if (sizes->Count() == 0) sizes.reset();
  }
  inputSizes_ = std::move(sizes);
}

void TPythonCursor::GetInputSize(TPythonParamInfo& Info, int Index) {
  Info.Kind = ptUnknown;
  Info.DataType = dtUnknown;
  Info.Size = 0;
  if (!inputSizes_) return;
  ReadInputSize(inputSizes_->GetItem(Index), Info);
}

void TPythonCursor::ReadInputSize(PyObject* Item, TPythonParamInfo& Info) {
  PyObject* item = Item;
  TPythonModule* module = ModuleInstance();
  switch (GetPythonKind(item)) {
    case ptLong: {
      Info.Kind = ptUnicode;
      const long long size = PyLong_AsLongLong(item);
      if (size < 0) {
        PyErr_Clear();
        throw Exception("invalid inputsize, must be an `int` or Type Object");
      }
      Info.Size = size;
      break;
    }
    case ptType: {
      auto* type = reinterpret_cast<PyTypeObject*>(item);
      Info.Kind = GetPythonTypeKind(type);
      uint16_t subType = 0;
      if (Info.Kind == ptSpecific && module != nullptr)
        Info.DataType = module->GetSpecificDataType(type, subType);
      // A type no parameter can take (list, dict, type itself) would only
      // fail every execution.
      if (Info.DataType == dtUnknown && module != nullptr &&
          module->GetParamDataType(Info.Kind, 0, subType) == dtUnknown)
        throw Exception("invalid inputsize, must be an `int` or Type Object");
      break;
    }
    case ptNone: break;
    default: throw Exception("invalid inputsize, must be an `int` or Type Object");
  }
}

void TPythonCursor::SetParamItem(TPythonValueInfo& Info, PyObject* Object) {
  Info.Value.Reset(XIncRef(Object));
  Info.Kind = GetPythonKind(Object);
  Info.Length = 0;
  switch (Info.Kind) {
    case ptUnicode: {
      Py_ssize_t size = 0;
      if (PyUnicode_AsUTF8AndSize(Object, &size) == nullptr) {
        // A lone surrogate has no form in any set: say which character.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) RaisePendingPythonError();
        PyErr_Clear();
        TPyRef never(EncodePythonText(textCodec_, Object));
      }
      Info.Length = size;
      break;
    }
    case ptBytes: Info.Length = PyBytes_GET_SIZE(Object); break;
    case ptBinary: {
      PyObject* bytes = reinterpret_cast<TPythonInstance*>(Object)->Extra;
      Info.Length = bytes != nullptr ? PyBytes_GET_SIZE(bytes) : 0;
      break;
    }
    default: break;
  }
}

void TPythonCursor::BindRow(TPythonParamInfoRec& Info, TParamDescs& Params, TPythonSequence& Row,
                            int32_t RowIndex) {
  const bool named = Row.Kind() == ptDict;
  const TBindPlan& plan = PlanBinding(Params, named);
  if (named) return BindNamedRow(Info, Row, RowIndex, plan);
  const std::vector<int>& inputs = plan.Inputs;
  if (Row.Count() != static_cast<Py_ssize_t>(inputs.size()))
    throw Exception("incorrect number of parameter values");
  for (Py_ssize_t i = 0; i < Row.Count(); ++i) {
    std::string key;
    PyObject* item = Row.GetItem(i, key);
    if (item == nullptr) RaisePendingPythonError();
    const int index = inputs[static_cast<size_t>(i)];
    SetParamItem(Info.Params[static_cast<size_t>(index)].Values[static_cast<size_t>(RowIndex)],
                 item);
  }
}

void TPythonCursor::BindNamedRow(TPythonParamInfoRec& Info, TPythonSequence& Row,
                                 int32_t RowIndex, const TBindPlan& Plan) {
  if (!Plan.CaseClash[0].empty())
    throw Exception(Format("parameter names `%s` and `%s` differ only in case",
                           {Plan.CaseClash[0], Plan.CaseClash[1]}));
  const std::vector<TParamName>& names = Plan.Names;
  // The value of each name and the dictionary key that gave it; held, since
  // reading a later key can run Python code.
  struct TGiven {
    std::string Key;
    TPyRef Item;
  };
  std::vector<TGiven> given(names.size());
  std::string unknown;
  for (Py_ssize_t i = 0; i < Row.Count(); ++i) {
    std::string key;
    PyObject* item = Row.GetItem(i, key);
    if (item == nullptr) RaisePendingPythonError();
    auto found = std::find_if(names.begin(), names.end(),
                              [&](const TParamName& n) { return SameText(n.Name, key); });
    if (found == names.end()) {
      if (unknown.empty()) unknown = key;
      continue;
    }
    TGiven& value = given[static_cast<size_t>(found - names.begin())];
    if (value.Item)
      throw Exception(Format("parameter `%s` is given twice, as `%s` and `%s`",
                             {found->Name, value.Key, key}));
    value.Key = key;
    value.Item.Reset(XIncRef(item));
  }
  if (Row.Count() != static_cast<Py_ssize_t>(names.size()))
    throw Exception("incorrect number of parameter values");
  if (!unknown.empty()) throw Exception(Format("parameter `%s` not found", {unknown}));
  for (size_t n = 0; n < names.size(); ++n)
    for (const int index : names[n].Markers)
      SetParamItem(Info.Params[static_cast<size_t>(index)].Values[static_cast<size_t>(RowIndex)],
                   given[n].Item.Get());
}

void TPythonCursor::BindParams(TPythonParamInfoRec& Info, TPythonSequence& Params, bool Many) {
  TParamDescs& params = CommandParams();
  const int count = params.Count();
  // The sizes set for the cursor apply to the statements they fit, one item
  // per parameter; another statement of the cursor runs as if none were set.
  const bool sizesFit = inputSizes_ && inputSizes_->Count() == count;
  Info.RowCount = Many ? static_cast<int32_t>(Params.Count()) : 1;
  Info.Params.clear();
  Info.Params.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TPythonParamInfo& param = Info.Params[static_cast<size_t>(i)];
    if (sizesFit) GetInputSize(param, i);
    param.Values.resize(static_cast<size_t>(Info.RowCount));
  }
  if (!Many) {
    BindRow(Info, params, Params, 0);
    return;
  }
  for (int32_t row = 0; row < Info.RowCount; ++row) {
    PyObject* item = Params.GetItem(row);
    if (item == nullptr) RaisePendingPythonError();
    TPythonSequence reader(item);
    if (PyErr_Occurred()) RaisePendingPythonError();
    BindRow(Info, params, reader, row);
  }
}

void TPythonCursor::SetParamType(TParamDesc& Param, uint16_t DataType, uint16_t SubType) {
  Param.SetDataType(DataType);
  Param.SetSubDataType(SubType);
}

uint16_t TPythonCursor::ChooseParamDataType(TParamDesc&, TPythonType, uint16_t DataType) {
  return DataType;
}

void TPythonCursor::WriteParams(TPythonParamInfoRec& Info, int32_t RowIndex) {
  TParamDescs& params = CommandParams();
  int32_t first = 0, last = 0, arraySize = 1;
  if (RowIndex < 0) {
    last = Info.RowCount;
    arraySize = std::max(Info.RowCount, int32_t(1));
  } else if (RowIndex < Info.RowCount) {
    first = RowIndex;
    last = RowIndex + 1;
  }
  for (int j = 0; j < params.Count() && j < static_cast<int>(Info.Params.size()); ++j) {
    TPythonParamInfo& info = Info.Params[static_cast<size_t>(j)];
    TParamDesc& param = *params.GetItem(j);
    TPythonType kind = info.Kind;
    uint16_t dataType = info.DataType;
    int64_t size = info.Kind != ptUnknown && info.Size > 0 ? info.Size : 0;
    for (int32_t row = first; row < last; ++row) {
      const TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
      if (kind == ptUnknown) kind = value.Kind;
      else if (kind == ptNone && value.Kind != ptUnknown) kind = value.Kind;
      if (kind == ptSpecific && dataType == dtUnknown && value.Value) {
        uint16_t subType = 0;
        dataType = ModuleInstance()->GetSpecificDataType(Py_TYPE(value.Value.Get()), subType);
      }
      size = std::max(size, value.Length);
    }
    uint16_t subType = 0;
    if (dataType == dtUnknown)
      dataType = ModuleInstance()->GetParamDataType(
          kind, static_cast<int>(std::min<int64_t>(size, INT32_MAX)), subType);
    dataType = ChooseParamDataType(param, kind, dataType);
    SetParamType(param, dataType, 0);
    SetParamSize(param, size);
    if (param.GetArraySize() != arraySize) param.SetArraySize(arraySize);
    param.SetNull(true);
    param.AllocBlob();
    for (int32_t row = first; row < last; ++row) {
      const TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
      if (!value.Value) continue;
      WriteParamValue(param, arraySize > 1 ? row : 0, value.Value.Get(), value.Kind);
    }
  }
}

namespace {
// The kinds whose converted value grows with the length of the source.
bool GrowsWithLength(uint16_t DataType) {
  return DataType == dtString || DataType == dtWideString || DataType == dtBytes ||
         IsBlobKind(DataType);
}
}  // namespace

void TPythonCursor::WriteParamValue(TParamDesc& Param, int32_t Index, PyObject* Object,
                                    TPythonType Kind) {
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
    return;
  }
  int64_t length = 0;
  const uint8_t* value = SetParamValue(Object, Kind, valueType, length);
  const uint16_t paramType = Param.GetDataType();
  if (paramType == valueType) {
    Variant variant;
    MakeVariant(value, length, valueType, variant);
    Param.SetItemValue(Index, variant);
    return;
  }
  // The provider's registry, which its connection's rules answer.
  TCRMapRules* rules = connection_->InternalConnection()->GetMapRules();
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
  // least size, so no value is ever converted into a smaller slot.
  if (!blob) {
    const size_t needed = GrowsWithLength(valueType) || GrowsWithLength(paramType)
                              ? static_cast<size_t>(length) * 2 + 16
                              : size_t(64);
    if (valueBuffer_.size() < needed) valueBuffer_.resize(needed);
  }
  TConvertInfo info;
  info.StringHeap = recordSet_->StringHeap;
  info.Source = source;
  info.SourceLen = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
  info.Dest = blob ? static_cast<void*>(&object) : valueBuffer_.data();
  info.DestLen = blob ? 0 : static_cast<int32_t>(valueBuffer_.size());
  info.IgnoreConvertErrors = false;
  info.FormatSettings = &DataTypeMapFormatSettings();
  if (converter->GetDataConverter(info) != csSuccess) throw Exception("invalid parameter value");
  if (blob) {
    // An empty value is still a value: a row's blob without content would
    // otherwise read as NULL when the rows go in one batch.
    if (auto* content = dynamic_cast<TBlob*>(object)) content->Data->IsNull = false;
    Param.SetNull(false);
    return;
  }
  TCRRecordSet::ConvertDateTimeOut(valueBuffer_.data(), valueBuffer_.data(), paramType, false);
  Variant variant;
  MakeVariant(valueBuffer_.data(), info.DestLen, paramType, variant);
  Param.SetItemValue(Index, variant);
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

const uint8_t* TPythonCursor::SetParamValue(PyObject* Object, TPythonType Kind,
                                            uint16_t DataType, int64_t& Length) {
  std::vector<uint8_t>& buffer = valueBuffer_;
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
          Store(buffer, static_cast<int64_t>(std::llround(value * 10000)), Length);
          return buffer.data();
        }
        default: CannotCreate(Kind);
      }
    }
    case ptUnicode:
      if (DataType != dtString) CannotCreate(Kind);
      return TextParamBytes(Object, Length);
    case ptBytes:
      Length = PyBytes_GET_SIZE(Object);
      return reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(Object));
    case ptBinary: {
      PyObject* bytes = reinterpret_cast<TPythonInstance*>(Object)->Extra;
      Length = bytes != nullptr ? PyBytes_GET_SIZE(bytes) : 0;
      return bytes != nullptr ? reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(bytes))
                              : buffer.data();
    }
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

const uint8_t* TPythonCursor::TextParamBytes(PyObject* Text, int64_t& Length) {
  if (std::strcmp(textCodec_.Codec, "utf-8") == 0) {
    // The str's own UTF-8 bytes, not copied.
    Py_ssize_t size = 0;
    if (const char* bytes = PyUnicode_AsUTF8AndSize(Text, &size)) {
      Length = size;
      return reinterpret_cast<const uint8_t*>(bytes);
    }
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) RaisePendingPythonError();
    PyErr_Clear();
  }
  encodedText_.Reset(EncodePythonText(textCodec_, Text));
  Length = PyBytes_GET_SIZE(encodedText_.Get());
  return reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(encodedText_.Get()));
}

void TPythonCursor::MakeVariant(const void* Value, int64_t Length, uint16_t DataType,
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
      recordSet_->GetFieldAsVariant(Value, static_cast<uint16_t>(std::min<int64_t>(Length, 65535)),
                                    DataType, 0, false, false, Result, false);
      return;
  }
}

// ---- procedure results ----

namespace {
// A time stamp (its fraction in microseconds) in the kind of a parameter's type.
PyObject* StampValue(const TSQLTimeStamp& Stamp, uint16_t DataType) {
  const int micro = static_cast<int>(Stamp.Fractions);
  switch (DataType) {
    case dtDate: return NewPyDate(Stamp.Year, Stamp.Month, Stamp.Day);
    case dtTime: return NewPyTime(Stamp.Hour, Stamp.Minute, Stamp.Second, micro);
    default:
      return NewPyDateTime(Stamp.Year, Stamp.Month, Stamp.Day, Stamp.Hour, Stamp.Minute,
                           Stamp.Second, micro);
  }
}
}  // namespace

PyObject* TPythonCursor::GetParamValueObject(TParamDesc& Param) {
  if (Param.IsBlobDataType()) return GetBlobParamObject(Param);
  const Variant value = Param.GetValue();
  if (value.IsNull() || value.IsEmpty()) return IncRef(Py_None);
  switch (value.VarType()) {
    case varBoolean: return PyBool_FromLong(value.AsBoolean());
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varUInt32: case varInt64:
      return PyLong_FromLongLong(value.AsInt64());
    case varUInt64: return PyLong_FromUnsignedLongLong(value.AsUInt64());
    case varSingle: case varDouble: case varCurrency: return PyFloat_FromDouble(value.AsDouble());
    case varString: case varUString: case varOleStr: {
      // Bounded by the text's own length, whatever size the parameter has.
      const std::string text = value.AsString();
      return DecodePythonText(textCodec_, text.data(), static_cast<Py_ssize_t>(text.size()));
    }
    case varDate: {
      // To the database's 1/10000 s, in the kind of the parameter's type.
      return StampValue(DateTimeToPyStamp(value.AsDateTime()), Param.GetDataType());
    }
    default:
      break;
  }
  if (VarIsSQLTimeStamp(value))
    return StampValue(VarToSQLTimeStamp(value), Param.GetDataType());
  if (value.VarType() == (varArray | varByte)) {
    const std::vector<uint8_t> bytes = value.AsBytes();
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<Py_ssize_t>(bytes.size()));
  }
  throw Exception("unsupported value type");
}

// A blob parameter's value: text for a text blob, bytes for any other; None
// for a null one. Inputs hold the blob they were written into, outputs the
// one the call returned.
PyObject* TPythonCursor::GetBlobParamObject(TParamDesc& Param) {
  if (Param.GetNull()) return IncRef(Py_None);
  TBlob* blob = dynamic_cast<TBlob*>(Param.GetItemObject(0));
  if (blob == nullptr) blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(Param.GetValue()));
  if (blob == nullptr) return IncRef(Py_None);
  const void* reference = &blob;
  switch (Param.GetDataType()) {
    case dtMemo: return MakeMemoString(reference);
    case dtWideMemo: return MakeWideMemoString(reference);
    default: return MakeBlobBytes(reference);
  }
}

int32_t TPythonCursor::ParamTypeCode(TParamDesc&) { return 0; }

void TPythonCursor::TakeReturnedRow(int32_t Affected) {
  TParamDescs& params = CommandParams();
  std::vector<TParamDesc*> outputs;
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc* param = params.GetItem(i);
    if (param->GetParamType() == pdOutput || param->GetParamType() == pdResult)
      outputs.push_back(param);
  }
  if (outputs.empty()) return;
  TPyRef values(PyTuple_New(static_cast<Py_ssize_t>(outputs.size())));
  if (!values) throw std::bad_alloc();
  bool anyValue = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    PyObject* item = GetParamValueObject(*outputs[i]);
    if (item == nullptr) RaisePendingPythonError();
    anyValue = anyValue || item != Py_None;
    PyTuple_SET_ITEM(values.Get(), static_cast<Py_ssize_t>(i), item);
  }
  // A statement that touched no row returns none (its outputs stay null).
  const bool row = Affected > 0 || anyValue;
  TPyRef rows(PyList_New(0));
  if (!rows || (row && PyList_Append(rows.Get(), values.Get()) != 0))
    RaisePendingPythonError();
  // The scan names the clause's columns "RET_" and the column.
  const bool prefixed =
      recordSet_->GetCommand()->GetParsedSQLType() == qtInsertReturning;
  std::vector<std::string> names;
  auto* type = static_cast<TPythonDescriptionType*>(
      ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Description));
  if (type == nullptr) throw Exception("the description type is missing");
  std::unique_ptr<TPythonSequence> description =
      TPythonSequence::CreateNew(ptTuple, static_cast<Py_ssize_t>(outputs.size()), 0);
  for (TParamDesc* param : outputs) {
    std::string name = param->GetName();
    if (prefixed && name.compare(0, 4, "RET_") == 0) name.erase(0, 4);
    TPyRef instance(type->NewInstance());
    auto& item = *reinterpret_cast<TPyDescriptionObject*>(instance.Get());
    SetDescriptionName(item, name);
    item.TypeCode = ParamTypeCode(*param);
    if (param->GetSize() > 0) {
      PyObject* size = PyLong_FromLong(param->GetSize());
      if (size == nullptr) throw std::bad_alloc();
      SetDescriptionItem(item.InternalSize, size);
    }
    SetDescriptionItem(item.NullOk, IncRef(Py_True));
    description->Add(instance.Release());
    names.push_back(std::move(name));
  }
  description_ = std::move(description);
  FieldCount = static_cast<int32_t>(outputs.size());
  returnedNames_ = std::move(names);
  RowCount = std::max<int32_t>(Affected, row ? 1 : 0);
  RowCountKnown = true;
  returnedRows_ = std::move(rows);
}

PyObject* TPythonCursor::GetOutParams() {
  TParamDescs& params = CommandParams();
  if (params.Count() == 0) return IncRef(Py_None);
  TPyRef result(PyTuple_New(params.Count()));
  if (!result) throw std::bad_alloc();
  for (int i = 0; i < params.Count(); ++i) {
    PyObject* item = GetParamValueObject(*params.GetItem(i));
    if (item == nullptr) RaisePendingPythonError();
    PyTuple_SET_ITEM(result.Get(), i, item);
  }
  return result.Release();
}

// ---- the Python face ----

namespace {
enum : int {
  CursorDoc = 23, SetInputSizesDoc = 24, ExecuteDoc = 26, ExecuteManyDoc = 27, CloseDoc = 28,
  RowCountDoc = 32, LastRowIdDoc = 33, ArraySizeDoc = 34, DescriptionDoc = 35,
  SetOutputSizeDoc = 39, ConnectionDoc = 40, CallProcDoc = 41, AddTypeCastDoc = 42,
  ClearTypeCastDoc = 43,
  RowTypeDoc = 46,
};

TPythonCursorInstance* AsCursor(PyObject* Self) noexcept {
  return reinterpret_cast<TPythonCursorInstance*>(Self);
}

void SetDescription(PyObject* Self, PyObject* Owned) noexcept {
  SetRef(AsCursor(Self)->Base.Extra, Owned);
}

}  // namespace

bool CheckCursorIdle(TPythonCursor* Cursor) {
  if (Cursor->CallDepth == 0) return true;
  RaisePythonError(&Cursor->ErrorHandler(), "ProgrammingError",
                   "the cursor is in use by a running call");
  return false;
}

bool CheckCursorState(TPythonCursor* Cursor, TPythonCursorState Wanted) {
  if (Cursor == nullptr || Cursor->State == psClosed) {
    RaisePythonError(Cursor != nullptr ? &Cursor->ErrorHandler() : ModuleErrorHandler(),
                     "InterfaceError", "the cursor already closed");
    return false;
  }
  TPythonErrorHandler* handler = &Cursor->ErrorHandler();
  if (Wanted == psExecuted && !Cursor->Name().empty() && Cursor->State >= psExecuted) {
    RaisePythonError(handler, "ProgrammingError", "named cursor can not be executed more than once");
    return false;
  }
  if (Wanted == psFetching) {
    if (Cursor->State < psExecuted) {
      RaisePythonError(handler, "ProgrammingError",
                       "cannot fetch from a cursor which is not executed yet");
      return false;
    }
    if (!Cursor->ReturnsRows()) {
      RaisePythonError(handler, "ProgrammingError", "the cursor does not return rows");
      return false;
    }
  }
  return true;
}

namespace {

PyObject* CursorNew(PyTypeObject* Type, PyObject*, PyObject*) {
  return NewSlotInstance(TPythonTypeSlot::Cursor, "OperationalError", Type);
}

int CursorInit(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  TPythonCursor* native = NativeCursor(Self);
  TPythonObjectType* connectionType = ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Connection);
  static const char* keywords[] = {"conn", "name", nullptr};
  PyObject* conn = nullptr;
  PyObject* name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(Args, Kwargs, "O!|O", const_cast<char**>(keywords),
                                   connectionType->TypeObject(), &conn, &name))
    return -1;
  if (native == nullptr || native->IsBound) {
    RaisePythonError(native != nullptr ? &native->ErrorHandler() : ModuleErrorHandler(),
                     "ProgrammingError", "the cursor is already initialized");
    return -1;
  }
  TPythonConnection* connection = NativeConnection(conn);
  if (connection == nullptr || !connection->IsOpen()) {
    RaisePythonError(ModuleErrorHandler(), "InterfaceError", "connection is closed");
    return -1;
  }
  return PythonGuard<int>(&connection->ErrorHandler(), "OperationalError", -1, [&] {
    SetDescription(Self, IncRef(Py_None));
    AsCursor(Self)->Connection = conn;
    AsCursor(Self)->ArraySize = 1;
    native->Bind(connection, PyObjectToStr(name));
    native->ErrorHandler().SetErrorHandler(connection->ErrorHandler().Handler());
    return 0;
  });
}

void CursorDealloc(PyObject* Self) noexcept {
  AsCursor(Self)->Connection = nullptr;
  if (TPythonCursor* native = NativeCursor(Self)) {
    if (native->State < psClosing) {
      try {
        native->Close();
      } catch (...) {  // nobody to report to
      }
    }
  }
  DeallocPythonInstance(Self);
}

// Runs Body on a cursor that passed the state guard and on which no other
// call runs; the cursor counts as in use meanwhile. Native errors are raised
// as ClassName.
template <class TBody>
PyObject* OnCursor(PyObject* Self, TPythonCursorState Wanted, const char* ClassName, TBody&& Body) {
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, Wanted) || !CheckCursorIdle(native)) return nullptr;
  TPythonCallScope call(Self, native->CallDepth, native->Connection());
  return PythonGuard<PyObject*>(&native->ErrorHandler(), ClassName, nullptr,
                                [&]() -> PyObject* { return Body(*native); });
}

// A cursor made without its initialisation has no record set to hold rules.
bool CheckCursorBound(TPythonCursor& Native) {
  if (Native.RecordSet() != nullptr) return true;
  RaisePythonError(&Native.ErrorHandler(), "InterfaceError", "the cursor is not initialized");
  return false;
}

// The common road of execute, executemany and callproc.
PyObject* RunOperation(PyObject* Self, TPythonCursor& Native, const std::string& Text,
                       bool IsProcedure, PyObject* Params, bool Many) {
  TPyRef outParams(Native.ExecuteOperation(Text, IsProcedure, Params, Many));
  if (Native.ReturnsRows())
    SetDescription(Self, IncRef(Native.Description() != nullptr ? Native.Description()->Object()
                                                                : Py_None));
  if (IsProcedure) return outParams.Release();
  return IncRef(Self);
}

PyObject* ExecuteWith(PyObject* Self, PyObject* Args, bool IsProcedure) {
  return OnCursor(Self, psExecuted, "OperationalError", [&](TPythonCursor& Native) -> PyObject* {
    const Py_ssize_t count = PyTuple_GET_SIZE(Args);
    TPythonErrorHandler* handler = &Native.ErrorHandler();
    if (count == 0) {
      RaisePythonError(handler, "ProgrammingError",
                       IsProcedure ? "no procedure specified" : "no query specified");
      return nullptr;
    }
    PyObject* first = PyTuple_GET_ITEM(Args, 0);
    std::string text;
    if (GetPythonKind(first) == ptUnicode) {
      SetDescription(Self, IncRef(Py_None));
      text = Trim(PyObjectToStr(first));
      if (PyErr_Occurred()) RaisePendingPythonError();
    }
    if (text.empty()) {
      RaisePythonError(handler, "ProgrammingError",
                       IsProcedure ? "invalid procedure specified" : "invalid query specified");
      return nullptr;
    }
    TPyRef rest;
    PyObject* params = nullptr;
    if (count == 2) {
      params = PyTuple_GET_ITEM(Args, 1);
    } else if (count > 2) {
      rest.Reset(PyTuple_GetSlice(Args, 1, count));
      if (!rest) return nullptr;
      params = rest.Get();
    }
    return RunOperation(Self, Native, text, IsProcedure, params, false);
  });
}

PyObject* CursorExecute(PyObject* Self, PyObject* Args) { return ExecuteWith(Self, Args, false); }
PyObject* CursorCallProc(PyObject* Self, PyObject* Args) { return ExecuteWith(Self, Args, true); }

PyObject* CursorExecuteMany(PyObject* Self, PyObject* Args) {
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, psExecuted) || !CheckCursorIdle(native)) return nullptr;
  TPythonCallScope call(Self, native->CallDepth, native->Connection());
  PyObject *operation, *rows;
  if (!PyArg_ParseTuple(Args, "OO", &operation, &rows)) return nullptr;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr,
                                [&]() -> PyObject* {
    SetDescription(Self, IncRef(Py_None));
    const std::string text = Trim(PyObjectToStr(operation));
    if (PyErr_Occurred()) RaisePendingPythonError();
    if (text.empty()) {
      RaisePythonError(&native->ErrorHandler(), "ProgrammingError",
                       "cannot execute a cursor with an empty query");
      return nullptr;
    }
    return RunOperation(Self, *native, text, false, rows, true);
  });
}

PyObject* CursorSetInputSizes(PyObject* Self, PyObject* Args) {
  return OnCursor(Self, psPrepared, "OperationalError", [&](TPythonCursor& Native) -> PyObject* {
    const Py_ssize_t count = PyTuple_GET_SIZE(Args);
    // One tuple or list holds the sizes, as the DB API passes them;
    // otherwise every argument is a size.
    PyObject* first = count > 0 ? PyTuple_GET_ITEM(Args, 0) : nullptr;
    if (count == 0)
      Native.SetInputSizes(nullptr);
    else if (PyTuple_Check(first) || PyList_Check(first))
      Native.SetInputSizes(first);
    else
      Native.SetInputSizes(Args);
    Py_RETURN_NONE;
  });
}

PyObject* CursorSetOutputSize(PyObject* Self, PyObject* Args) {
  if (!CheckCursorState(NativeCursor(Self), psPrepared)) return nullptr;
  int size = 0, column = 0;
  if (!PyArg_ParseTuple(Args, "i|i", &size, &column)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CursorClose(PyObject* Self, PyObject*) {
  return OnCursor(Self, psClosed, "ProgrammingError", [&](TPythonCursor& Native) -> PyObject* {
    Native.Close();
    AsCursor(Self)->Closed = 1;
    Py_RETURN_NONE;
  });
}

// The connection's parser: the cursor's rules go to its record set.
PyObject* CursorAddTypeCast(PyObject* Self, PyObject* Args) {
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, psClosed) || !CheckCursorIdle(native) || !CheckCursorBound(*native))
    return nullptr;
  // The parser asks the caller's objects what they are.
  TPythonCallScope call(Self, native->CallDepth, native->Connection());
  return ParseTypeCastArgs(*native, Args);
}

PyObject* CursorClearTypeCast(PyObject* Self, PyObject*) {
  return OnCursor(Self, psClosed, "OperationalError", [&](TPythonCursor& Native) -> PyObject* {
    if (!CheckCursorBound(Native)) return nullptr;
    Native.ClearTypeCast();
    Py_RETURN_NONE;
  });
}

PyObject* CursorRepr(PyObject* Self) {
  TPythonCursor* native = NativeCursor(Self);
  return PyUnicode_FromFormat("<cursor object at %p; cursor state: %s>", Self,
                              PythonCursorStateText(native != nullptr ? native->State : psClosed));
}

PyObject* CursorIter(PyObject* Self) {
  if (!CheckCursorState(NativeCursor(Self), psFetching)) return nullptr;
  return IncRef(Self);
}

// The connection instance while the cursor is open on it: the connection's
// close closes the cursor first, so an open cursor's connection instance is
// alive. None otherwise, never a released object.
PyObject* GetConnection(PyObject* Self, void*) {
  TPythonCursor* native = NativeCursor(Self);
  if (native == nullptr || native->Connection() == nullptr || AsCursor(Self)->Connection == nullptr)
    Py_RETURN_NONE;
  return IncRef(AsCursor(Self)->Connection);
}

PyObject* GetRowCount(PyObject* Self, void*) {
  TPythonCursor* native = NativeCursor(Self);
  if (native == nullptr || AsCursor(Self)->Closed || native->State == psClosed)
    return PyLong_FromLong(-1);
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr,
                                [&] { return PyLong_FromLong(native->CalcRowCount()); });
}

PyObject* GetLastRowId(PyObject* Self, void*) {
  TPythonCursor* native = NativeCursor(Self);
  if (native == nullptr || native->State == psNew || native->State == psClosed) Py_RETURN_NONE;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr,
                                [&] { return native->GetLastRowId(); });
}

PyObject* GetRowType(PyObject* Self, void*) {
  TPythonCursor* native = NativeCursor(Self);
  PyTypeObject* type = nullptr;
  switch (native != nullptr ? native->RowType : rtObject) {
    case rtTuple: type = &PyTuple_Type; break;
    case rtList: type = &PyList_Type; break;
    case rtDict: type = &PyDict_Type; break;
    default:
      RaisePythonError(native != nullptr ? &native->ErrorHandler() : ModuleErrorHandler(),
                       "ProgrammingError", "invalid row type");
      return nullptr;
  }
  return IncRef(reinterpret_cast<PyObject*>(type));
}

int SetRowTypeAttr(PyObject* Self, PyObject* Value, void*) {
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, psClosed)) return -1;
  return PythonGuard<int>(&native->ErrorHandler(), "OperationalError", -1, [&] {
    std::string text;
    bool known = true;
    switch (Value != nullptr ? GetPythonKind(Value) : ptUnknown) {
      case ptType: text = LowerCase(reinterpret_cast<PyTypeObject*>(Value)->tp_name); break;
      case ptUnicode: text = LowerCase(Trim(PyObjectToStr(Value))); break;
      default: known = false; break;
    }
    if (!known || !native->SetRowType(text)) {
      RaisePythonError(&native->ErrorHandler(), "ProgrammingError", "invalid row type");
      return -1;
    }
    return 0;
  });
}
}  // namespace

TPythonCursor* NativeCursor(PyObject* Instance) noexcept {
  return static_cast<TPythonCursor*>(reinterpret_cast<TPythonInstance*>(Instance)->Native);
}

TPythonObject* TPythonCursorType::CreateObject() { return new TPythonCursor(); }

bool TPythonCursorType::InitType(PyObject* Argument) {
  AddMethod("setinputsizes", CursorSetInputSizes, METH_VARARGS, PythonDocs(SetInputSizesDoc));
  AddMethod("execute", CursorExecute, METH_VARARGS, PythonDocs(ExecuteDoc));
  AddMethod("executemany", CursorExecuteMany, METH_VARARGS, PythonDocs(ExecuteManyDoc));
  AddMethod("close", CursorClose, METH_NOARGS, PythonDocs(CloseDoc));
  AddFetchMethods(*this);
  AddMethod("setoutputsize", CursorSetOutputSize, METH_VARARGS, PythonDocs(SetOutputSizeDoc));
  AddMethod("addtypecast", CursorAddTypeCast, METH_VARARGS, PythonDocs(AddTypeCastDoc));
  AddMethod("cleartypecast", CursorClearTypeCast, METH_NOARGS, PythonDocs(ClearTypeCastDoc));
  AddMember("arraysize", T_INT, offsetof(TPythonCursorInstance, ArraySize), 0,
            PythonDocs(ArraySizeDoc));
  AddMember("description", T_OBJECT, offsetof(TPythonCursorInstance, Base.Extra), READONLY,
            PythonDocs(DescriptionDoc));
  AddGetSet("connection", GetConnection, nullptr, PythonDocs(ConnectionDoc), nullptr);
  AddGetSet("rowcount", GetRowCount, nullptr, PythonDocs(RowCountDoc), nullptr);
  AddGetSet("lastrowid", GetLastRowId, nullptr, PythonDocs(LastRowIdDoc), nullptr);
  AddGetSet("rowtype", GetRowType, SetRowTypeAttr, PythonDocs(RowTypeDoc), nullptr);
  PyTypeObject* type =
      FillTypeSlots("cursor", sizeof(TPythonCursorInstance), PythonDocs(CursorDoc));
  type->tp_methods = Methods();
  type->tp_members = Members();
  type->tp_getset = GetSets();
  type->tp_new = CursorNew;
  type->tp_init = CursorInit;
  type->tp_dealloc = CursorDealloc;
  type->tp_repr = CursorRepr;
  type->tp_iter = CursorIter;
  return TPythonObjectType::InitType(Argument);
}

void AddCallProcMethod(TPythonObjectType& Type) {
  Type.AddMethod("callproc", CursorCallProc, METH_VARARGS, PythonDocs(CallProcDoc));
}
