// The native cursor: binding to its connection, close, statement execution,
// the values of a procedure's parameters and of a RETURNING clause, and the
// Python face of the "cursor" type. The binding of Python values to the
// command's parameters is python/Python_CursorParams.cpp; fetching,
// python/Python_CursorFetch.cpp.
#include "python/Python_Cursor.h"

#include <datetime.h>

#include <algorithm>
#include <cstdio>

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
#include "python/Python_SlotInstance.h"
#include "python/Python_TypeCasts.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

const char* PythonCursorStateText(TPythonCursorState State) noexcept {
  static const char* const texts[] = {"NEW",     "PREPARED", "PARAMETERS SET", "EXECUTED",
                                      "FETCHING", "FETCHED", "CLOSING",        "CLOSED"};
  return State <= psClosed ? texts[State] : "";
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

int TPythonCursor::Traverse(visitproc visit, void* arg) {
  Py_VISIT(encodedText_.Get());
  if (description_) Py_VISIT(description_->Object());
  Py_VISIT(keptDescription_.Get());
  if (inputSizes_) Py_VISIT(inputSizes_->Object());
  Py_VISIT(fetchResult_.Get());
  Py_VISIT(returnedRows_.Get());
  // Not visited: the values bound for an execution, held only while it runs
  // (the running call holds the cursor's instance, which the collector then
  // never frees), and the fetch plan's dictionary keys, str objects that
  // refer to nothing.
  return TPythonDbObject::Traverse(visit, arg);
}

void TPythonCursor::ClearReferences() noexcept {
  encodedText_.Reset();
  description_.reset();
  keptDescription_.Reset();
  inputSizes_.reset();
  fetchResult_.Reset();
  returnedRows_.Reset();
  TPythonDbObject::ClearReferences();
}

TCRRecordSetClass TPythonCursor::GetRecordSetClass() const {
  return []() -> TCRRecordSet* { return new TCRRecordSet(); };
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

void TPythonCursor::Bind(TPythonConnection* Connection, const std::string& Name) {
  // Made whole or not at all: the record sets start the default transaction,
  // which can be refused; a start that fails keeps nothing of the connection,
  // which may be closed and freed while the cursor lives on.
  TScopeExit undo([this] {
    ReleaseParts();
    connection_ = nullptr;
  });
  connection_ = Connection;
  CreateRecordSet();
  // Joins last: the list keeps only complete cursors.
  connection_->UpdateCursorList(this, cloAdd);
  undo.Dismiss();
  name_ = Name;
  RowCount.Start();
  RowNumber = 0;
  IsBound = true;
  State = psNew;
}

void TPythonCursor::ReleaseParts() noexcept {
  // The record set refers to the connection, which outlives it here.
  recordSet_.reset();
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
  TScopeExit release([this] { ForgetState(); });
  if (connection != nullptr && connection->Inherited()) {
    // Another process's statement: closing it would call the client on it.
    KeepForOtherProcess(std::move(recordSet_));
  }
  if (recordSet_) {
    recordSet_->Close();
    recordSet_->Unprepare();
  }
}

void TPythonCursor::ReleaseKeptStatement() {
  // A running call holds its statement; the command prepares it again before
  // it next runs all the same (DefinitionsChanged).
  if (CallDepth > 0) return;
  try {
    ReleaseStatement();
  } catch (...) {
    // Not freed, the statement stays with the command; the change of
    // definitions reports the server's refusal itself.
  }
}

void TPythonCursor::ForgetState() noexcept {
  ForgetStatementAnswers();
  ReleaseParts();
  description_.reset();
  keptDescription_.Reset();
  keptDescribed_.clear();
  inputSizes_.reset();
  fetchResult_.Reset();
  RowCount.Start();
  State = psClosed;
}

void TPythonCursor::LetGoInherited() noexcept {
  if (State == psClosing || State == psClosed) return;
  connection_ = nullptr;
  KeepForOtherProcess(std::move(recordSet_));
  ForgetState();
}

bool TPythonCursor::Inherited() const noexcept {
  return connection_ != nullptr && connection_->Inherited();
}

void TPythonCursor::ReleaseStatement() {
  ForgetStatementAnswers();
  if (!recordSet_ || !recordSet_->GetCommand()) return;
  // The count is read while the statement that ran can still tell it.
  if (RowCount.State() == TPythonRowCount::rcPending) TakePendingRowCount();
  // The rows stay in the record store; the server statement goes. The
  // command alone says whether a statement is prepared: the next execution
  // asks it and prepares its text again, once.
  TCRCommand* command = recordSet_->GetCommand();
  if (command->GetCursorState() != csInactive) command->Unprepare();
}

bool TPythonCursor::StatementPrepared() const {
  TCRCommand* command = recordSet_ ? recordSet_->GetCommand() : nullptr;
  return command != nullptr && command->GetPrepared();
}

TPythonCursorState TPythonCursor::ShownState() const {
  return State == psPrepared && !StatementPrepared() ? psNew : State;
}

void TPythonCursor::SetRecordSetSQL() { recordSet_->SetSQL(sql_); }

std::string TPythonCursor::CreateProcCall(const std::string& Name) {
  // The name, and the call's text made from it, are in the connection's set,
  // as the bytes sent.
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
  if (recordSet_ == nullptr || recordSet_->Fields == nullptr) return;
  TFieldDescs& fields = *recordSet_->Fields;
  for (int i = 0; i < fields.Count(); ++i) {
    TCRFieldDesc* field = TCRFieldDesc::Cast(fields.GetItem(i));
    if (field == nullptr || field->MapRule == nullptr || field->MapRule->Collection() != &Rules)
      continue;
    field->MapRule = nullptr;
    field->Converter = nullptr;
  }
}

// ---- execution ----

bool TPythonCursor::ReturnsRows() { return returnedRows_ || StatementReturnsRows(); }

const TStatementKind& TPythonCursor::StatementKind() const {
  static const TStatementKind none;
  TCRCommand* command = recordSet_ ? recordSet_->GetCommand() : nullptr;
  return command != nullptr ? command->StatementKind() : none;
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

void TPythonCursor::Prepare(const std::string& Text) {
  // sql_ is the text last handed to the command; whether a statement is
  // prepared for it is the command's answer (a commit or a rollback frees it).
  // A statement kept across a change of definitions may hold the old ones:
  // it is prepared again, as a new cursor would prepare it.
  const bool changed = recordSet_->GetCommand()->DefinitionsChanged();
  const bool kept = Text == sql_ && StatementPrepared() && !changed;
  if (!kept || StatementReturnsRows()) {
    // A result's statement prepared again for the same text and definitions
    // is described as before; anything else is a new statement.
    if (!kept) ForgetStatementAnswers();
    // The kept description is matched field by field, yet none outlives a
    // change of definitions either.
    if (changed) {
      keptDescription_.Reset();
      keptDescribed_.clear();
    }
    SetSQL(Text);
    // A text that failed to prepare is set anew by the next call: run on the
    // statement as it stands, the same text would bind its values wrongly.
    TScopeExit forget([this] { sql_.clear(); });
    recordSet_->Prepare();
    forget.Dismiss();
  }
  State = psPrepared;
}

TParamDescs& TPythonCursor::CommandParams() const { return *recordSet_->GetCommand()->GetParams(); }

PyObject* TPythonCursor::ExecuteOperation(const std::string& Text, bool IsProcedure,
                                          PyObject* Params, bool Many) {
  if (connection_ == nullptr || !connection_->IsOpen()) throw Exception("connection is closed");
  // The last statement's count goes first: a statement that fails before it
  // runs (the call, the prepare, the binding) has none.
  RowCount.Start();
  // Every statement runs inside the default transaction, also after a
  // rollback ended it.
  connection_->EnsureTransaction();
  textCodec_ = ConnectionTextCodec();
  ErrorHandler().ServerTexts = textCodec_;
  const std::string text = IsProcedure ? CreateProcCall(Text) : Text;
  // Making the call anew made its parameters anew, undescribed: the call is
  // prepared again, as the first one was, so that each call binds its own
  // values in the types the server described.
  if (IsProcedure) sql_.clear();
  procedureCall_ = IsProcedure;
  Prepare(text);
  CheckTransactionControl(Many);
  const TStatementKind::TTransactionEnd ends = StatementKind().Ends;
  const bool retains = StatementKind().Retains;
  const bool changesDefinitions = StatementKind().ChangesDefinitions;
  // The connection's own statements would hold the objects the change
  // alters or drops, and the server refuses it while one does.
  if (changesDefinitions) connection_->ReleaseKeptStatements(this);
  TPythonParamInfoRec& info = paramInfo_;
  info.RowCount = 0;
  TScopeExit releaseValues([&info] {
    if (info.RowCount > 1) {
      info.Params.clear();  // many rows' vectors are not kept
      return;
    }
    for (TPythonParamInfo& param : info.Params)
      for (TPythonValueInfo& value : param.Values) value.Value.Reset();
  });
  if (Params != nullptr) {
    TPythonSequence params(Params);
    if (PyErr_Occurred()) RaisePendingPythonError();
    BindParams(info, params, Many);
  } else {
    // A parameterised statement run without values would reuse the last ones.
    if (!PlanBinding(CommandParams(), false).Inputs.empty())
      throw Exception("incorrect number of parameter values");
    info.Params.clear();
    info.RowCount = 1;
  }
  // In autocommit mode a statement's work is committed with the statement
  // or never: from the execution on, a failure takes the work back, and the
  // commit is the last step that can fail.
  TScopeExit undo([this] { UndoAutocommitWork(); });
  Execute(info);
  TPyRef result(IsProcedure ? GetOutParams() : nullptr);
  // A COMMIT or ROLLBACK statement has ended the work itself: nothing is left
  // to commit, and nothing to take back.
  if (ends == TStatementKind::teNone) CommitAfterExecute();
  undo.Dismiss();
  if (ends != TStatementKind::teNone) FollowTransactionStatement(ends, retains);
  return result.Release();
}

void TPythonCursor::CheckTransactionControl(bool Many) {
  const TStatementKind& kind = StatementKind();
  // Rows of executemany are one statement, all or nothing: one that ends
  // the transaction (or marks it, inside the batch's own savepoint) cannot
  // be one of them.
  if (Many && kind.ControlsTransaction()) {
    RaisePythonError(&ErrorHandler(), "ProgrammingError",
                     "executemany cannot run COMMIT, ROLLBACK or a savepoint statement; "
                     "run it with execute");
    RaisePendingPythonError();
  }
  // This execution is one call of the connection; another running call
  // (the one whose generator, typecast or iterator runs this) would lose its
  // statement and its work's all or nothing: refused as commit() refuses.
  if (kind.Ends != TStatementKind::teNone && connection_->CallDepth > 1) {
    RaisePythonError(&ErrorHandler(), "ProgrammingError", ConnectionInUseText);
    RaisePendingPythonError();
  }
}

void TPythonCursor::FollowTransactionStatement(TStatementKind::TTransactionEnd Ends,
                                              bool Retains) {
  // A retaining form keeps the transaction and every statement in it.
  if (Retains) return;
  // The client has let the transaction go; the statements of every cursor
  // on it go as the connection's own commit or rollback lets them go (their
  // fetched rows stay), and the next transaction starts as after either.
  if (Ends == TStatementKind::teCommit)
    connection_->Commit();
  else
    connection_->Rollback();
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
// str and bytes, an int and a bool) would have one row's value converted into
// another row's type, which can fail or change it (True written as an int
// is "1" in a text column, alone it is "TRUE"): such a batch runs row by row.
bool RowsAgreeInKind(const TPythonParamInfoRec& Info) {
  for (const TPythonParamInfo& param : Info.Params) {
    if (param.Kind != ptUnknown) continue;  // setinputsizes chose the type
    TPythonType first = ptUnknown;
    for (const TPythonValueInfo& value : param.Values) {
      // Binary values are bytes.
      TPythonType kind = value.Kind == ptBinary ? ptBytes : value.Kind;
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
  // The count is -1 (ExecuteOperation's start) until the statement has run
  // and told it (a failing execution has none); an opened result counts its
  // rows when asked.
  RowNumber = 0;
  fetchResult_.Reset();
  returnedRows_.Reset();
  TCRCommand& command = *recordSet_->GetCommand();
  // Many rows without any: nothing runs.
  if (Info.RowCount == 0) {
    RowCount.Ran(0);
    State = psExecuted;
    return;
  }
  const int32_t rows = std::max(Info.RowCount, int32_t(1));
  int32_t affected = 0;
  bool pending = false;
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
    // A single row's count is asked only when read: over a network the
    // request is a round trip of its own.
    const bool defer = rows == 1;
    if (defer) command.SetProp(prDeferRowsAffected, Variant(true));
    TScopeExit undefer([&command, defer] {
      if (defer) command.SetProp(prDeferRowsAffected, Variant(false));
    });
    for (int32_t i = 0; i < rows; ++i) {
      WriteParams(Info, i);
      recordSet_->ExecCommand(1, 0);
      Variant kept;
      command.GetProp(prRowsAffectedPending, kept);
      pending = kept.AsBoolean();
      if (pending) continue;
      Variant count;
      command.GetProp(prRowsAffected, count);
      affected += count.AsInteger();
    }
    // Kept, the savepoint would hold the rows' undo log for the rest of the
    // transaction; a failed release takes the rows back with it.
    if (!savepoint.empty()) transaction.ReleaseSavepoint(savepoint);
    undoRows.Dismiss();
  }
  if (StatementReturnsRows()) {
    recordSet_->Open();
    RowCount.Opened();
    if (!description_) BuildDescription();
  } else {
    if (pending)
      RowCount.Pend();
    else
      RowCount.Ran(affected);
    // Values in the execution's output message (RETURNING, EXECUTE
    // PROCEDURE) are the statement's one row; callproc hands them back itself.
    if (!procedureCall_ && Info.RowCount == 1 && StatementKind().ReturnsValues)
      TakeReturnedRow(affected);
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

// ---- procedure results ----

// A procedure's or a RETURNING clause's value becomes what a fetched column
// of its name and type becomes: its value is put in the form a record holds
// and handed to the fetch's reader (ReadReturnedValue). Inputs hold the
// values they were written with, outputs what the call returned.
PyObject* TPythonCursor::GetParamValueObject(TParamDesc& Param, const std::string& Name) {
  const uint16_t dataType = Param.GetDataType();
  const uint16_t subType = Param.GetSubDataType();
  const TReturnedValue returned{Name, ParamTypeCode(Param), dataType, subType, Param.GetSize(),
                                ParamTextCodec(Param)};
  if (Param.IsBlobDataType()) {
    if (Param.GetNull()) return IncRef(Py_None);
    TBlob* blob = dynamic_cast<TBlob*>(Param.GetItemObject(0));
    if (blob == nullptr) blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(Param.GetValue()));
    if (blob == nullptr) return IncRef(Py_None);
    return ReadReturnedValue(returned, &blob, dataType, 0);
  }
  const Variant value = Param.GetValue();
  if (value.IsNull() || value.IsEmpty()) return IncRef(Py_None);
  const TPythonModule* module = ModuleInstance();
  if (module == nullptr) throw Exception("the module is not loaded");
  // A number goes in the record form of its own type, as a fetched column
  // of that type holds it: a typecast then reads the same bytes.
  auto number = [&](auto Number) {
    return ReadReturnedValue(returned, &Number, dataType, static_cast<int32_t>(sizeof Number));
  };
  switch (dataType) {
    case dtInt8: return number(static_cast<int8_t>(value.AsInt64()));
    case dtInt16: return number(static_cast<int16_t>(value.AsInt64()));
    case dtInt32: return number(static_cast<int32_t>(value.AsInt64()));
    case dtInt64: return number(static_cast<int64_t>(value.AsInt64()));
    case dtUInt8: return number(static_cast<uint8_t>(value.AsUInt64()));
    case dtUInt16: return number(static_cast<uint16_t>(value.AsUInt64()));
    case dtUInt32: return number(static_cast<uint32_t>(value.AsUInt64()));
    case dtUInt64: return number(static_cast<uint64_t>(value.AsUInt64()));
    case dtSingle: return number(static_cast<float>(value.AsDouble()));
    case dtFloat: return number(value.AsDouble());
    default: break;
  }
  const TPythonType kind = module->GetPythonKindOfDataType(dataType, subType);
  switch (kind) {
    case ptLong: {
      if (value.VarType() == varUInt64) {
        const uint64_t number = value.AsUInt64();
        return ReadReturnedValue(returned, &number, dtUInt64, sizeof number);
      }
      const int64_t number = value.AsInt64();
      return ReadReturnedValue(returned, &number, dtInt64, sizeof number);
    }
    case ptFloat: {
      const double number = value.AsDouble();
      return ReadReturnedValue(returned, &number, dtFloat, sizeof number);
    }
    case ptBool: {
      const int16_t flag = value.AsBoolean() ? 1 : 0;
      return ReadReturnedValue(returned, &flag, dtBoolean, sizeof flag);
    }
    case ptUnicode: {
      // Bounded by the text's own length, whatever size the parameter has.
      const std::string text = value.AsString();
      return ReadReturnedValue(returned, text.data(), dtString,
                               static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
    }
    case ptBytes:
    case ptBinary: {
      std::string bytes;
      if (value.VarType() == (varArray | varByte)) {
        const std::vector<uint8_t> array = value.AsBytes();
        bytes.assign(array.begin(), array.end());
      } else {
        bytes = value.AsString();
      }
      return ReadReturnedValue(returned, bytes.data(), dtBytes,
                               static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
    }
    case ptDate:
    case ptTime:
    case ptDateTime: {
      // To the database's 1/10000 s, as a fetched column reads it; a
      // converter takes the date-time a record of its kind holds.
      const TSQLTimeStamp stamp = VarIsSQLTimeStamp(value) ? VarToSQLTimeStamp(value)
                                                           : DateTimeToPyStamp(value.AsDateTime());
      const double moment = value.AsDateTime();
      const uint16_t stored = kind == ptDate ? dtDate : kind == ptTime ? dtTime : dtDateTime;
      return ReadReturnedValue(returned, &stamp, stored, sizeof stamp, &moment);
    }
    default: throw Exception("unsupported value type");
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
  // The scan names the clause's columns "RET_" and the column.
  const bool prefixed = StatementKind().Returning;
  std::vector<std::string> names;
  for (TParamDesc* param : outputs) {
    std::string name = param->GetName();
    if (prefixed && name.compare(0, 4, "RET_") == 0) name.erase(0, 4);
    names.push_back(std::move(name));
  }
  TPyRef values(PyTuple_New(static_cast<Py_ssize_t>(outputs.size())));
  if (!values) throw std::bad_alloc();
  bool anyValue = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    PyObject* item = GetParamValueObject(*outputs[i], names[i]);
    if (item == nullptr) RaisePendingPythonError();
    anyValue = anyValue || item != Py_None;
    PyTuple_SET_ITEM(values.Get(), static_cast<Py_ssize_t>(i), item);
  }
  // A statement that touched no row returns none (its outputs stay null).
  // A value that came back says it touched one; only a row of nulls needs
  // the count to tell. Otherwise the count waits, as a single statement's
  // does, until it is read: over a network the request is a round trip.
  const bool pending = RowCount.State() == TPythonRowCount::rcPending;
  if (pending && !anyValue) Affected = TakePendingRowCount();
  const bool row = Affected > 0 || anyValue;
  TPyRef rows(PyList_New(0));
  if (!rows || (row && PyList_Append(rows.Get(), values.Get()) != 0))
    RaisePendingPythonError();
  if (!ReturnedDescriptionFits(outputs, names)) {
    auto* type = static_cast<TPythonDescriptionType*>(
        ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Description));
    if (type == nullptr) throw Exception("the description type is missing");
    std::unique_ptr<TPythonSequence> description =
        TPythonSequence::CreateNew(ptTuple, static_cast<Py_ssize_t>(outputs.size()), 0);
    std::vector<TDescribedField> described;
    for (size_t i = 0; i < outputs.size(); ++i) {
      TParamDesc* param = outputs[i];
      const std::string& name = names[i];
      TPyRef instance(type->NewInstance());
      auto& item = *reinterpret_cast<TPyDescriptionObject*>(instance.Get());
      SetDescriptionName(item, NameText(name));
      item.TypeCode = ParamTypeCode(*param);
      if (param->GetSize() > 0) {
        PyObject* size = PyLong_FromLong(param->GetSize());
        if (size == nullptr) throw std::bad_alloc();
        SetDescriptionItem(item.InternalSize, size);
      }
      SetDescriptionItem(item.NullOk, IncRef(Py_True));
      description->Add(instance.Release());
      described.push_back({name, item.TypeCode, 0, 0, 0, param->GetSize(), false});
    }
    // Kept only once whole.
    description_ = std::move(description);
    returnedDescribed_ = std::move(described);
    // Dictionary rows take the names as the description shows them.
    for (std::string& name : names) name = NameText(name);
    returnedNames_ = std::move(names);
  }
  FieldCount = static_cast<int32_t>(outputs.size());
  if (RowCount.State() != TPythonRowCount::rcPending)
    RowCount.Ran(std::max<int32_t>(Affected, row ? 1 : 0));
  returnedRows_ = std::move(rows);
}

bool TPythonCursor::ReturnedDescriptionFits(const std::vector<TParamDesc*>& Outputs,
                                            const std::vector<std::string>& Names) {
  // Any other description (a result's, or none since the text was set)
  // leaves no returned one to keep.
  if (!description_ || returnedDescribed_.size() != Outputs.size() ||
      returnedNames_.size() != Outputs.size() || !PyTuple_Check(description_->Object()) ||
      PyTuple_GET_SIZE(description_->Object()) != Py_ssize_t(Outputs.size()))
    return false;
  for (size_t i = 0; i < Outputs.size(); ++i) {
    const TDescribedField& kept = returnedDescribed_[i];
    if (kept.Name != Names[i] || kept.TypeCode != ParamTypeCode(*Outputs[i]) ||
        kept.Size != Outputs[i]->GetSize())
      return false;
    // An instance's __init__ empties it (its null_ok, always a bool here,
    // becomes None): such a tuple is made again.
    PyObject* item = PyTuple_GET_ITEM(description_->Object(), Py_ssize_t(i));
    if (reinterpret_cast<TPyDescriptionObject*>(item)->NullOk == Py_None) return false;
  }
  return true;
}

PyObject* TPythonCursor::GetOutParams() {
  TParamDescs& params = CommandParams();
  if (params.Count() == 0) return IncRef(Py_None);
  TPyRef result(PyTuple_New(params.Count()));
  if (!result) throw std::bad_alloc();
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc& param = *params.GetItem(i);
    PyObject* item = GetParamValueObject(param, param.GetName());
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

bool CheckOwnCursor(TPythonCursor& Cursor) {
  if (!Cursor.Inherited()) return true;
  RaisePythonError(&Cursor.ErrorHandler(), "InterfaceError", InheritedConnectionText);
  return false;
}

bool CheckCursorState(TPythonCursor* Cursor, TPythonCursorState Wanted) {
  if (Cursor == nullptr || Cursor->State == psClosed) {
    RaisePythonError(Cursor != nullptr ? &Cursor->ErrorHandler() : ModuleErrorHandler(),
                     "InterfaceError", "the cursor already closed");
    return false;
  }
  TPythonErrorHandler* handler = &Cursor->ErrorHandler();
  // Never bound, or its start failed: it has no connection to work on.
  if (!Cursor->IsBound) {
    RaisePythonError(handler, "InterfaceError", "the cursor is not initialized");
    return false;
  }
  if (!CheckOwnCursor(*Cursor)) return false;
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

// A cursor's name only makes it a named cursor, one that runs once: a
// non-empty str (kept whole, a lone surrogate too) or bytes. None, or any
// other object, names no cursor.
std::string CursorNameOf(PyObject* Name) {
  if (PyUnicode_Check(Name)) return KeptUTF8(Name);
  if (PyBytes_Check(Name))
    return std::string(PyBytes_AS_STRING(Name), static_cast<size_t>(PyBytes_GET_SIZE(Name)));
  return {};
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
  if (connection != nullptr && !CheckOwnConnection(*connection)) return -1;
  if (connection == nullptr || !connection->IsOpen()) {
    RaisePythonError(ModuleErrorHandler(), "InterfaceError", "connection is closed");
    return -1;
  }
  return PythonGuard<int>(&connection->ErrorHandler(), "OperationalError", -1, [&] {
    SetDescription(Self, IncRef(Py_None));
    AsCursor(Self)->ArraySize = 1;
    native->Bind(connection, CursorNameOf(name));
    // Held once the cursor is bound: one whose start failed holds nothing of
    // the connection.
    SetRef(AsCursor(Self)->Connection, IncRef(conn));
    native->ErrorHandler().SetErrorHandler(connection->ErrorHandler().Handler());
    return 0;
  });
}

// Closes a cursor that is still open, as its release would: a failure has
// nobody to be reported to.
void CloseDropped(TPythonCursor& Native) noexcept {
  if (Native.State >= psClosing) return;
  try {
    Native.Close();
  } catch (...) {  // nobody to report to
  }
}

int CursorTraverse(PyObject* Self, visitproc visit, void* arg) {
  Py_VISIT(AsCursor(Self)->Connection);
  return TraversePythonInstance(Self, visit, arg);
}

// How a cursor lets go, for the collector breaking a cycle through it and
// for its release alike: the cursor closes first, so that it never stays
// open without the connection it holds; then it lets go of every object. The
// connection is released last, since the close still used it: the
// connection's own close may run from that release.
int CursorClear(PyObject* Self) noexcept {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (TPythonCursor* native = NativeCursor(Self)) CloseDropped(*native);
  ClearPythonInstance(Self);
  ClearRef(AsCursor(Self)->Connection);
  PyErr_Restore(type, value, traceback);
  return 0;
}

void CursorDealloc(PyObject* Self) noexcept {
  PyObject_GC_UnTrack(Self);
  CursorClear(Self);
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

// A statement's text (or a procedure's name) as the bytes sent, trimmed: a
// str written in the connection's set, bytes as they are (the caller's, in
// that set), alike on every road; empty for any other object. Text holding a
// null character is refused: the client would read it only up to there.
std::string StatementBytesOf(TPythonCursor& Native, PyObject* Text, const char* Where) {
  std::string bytes;
  if (PyUnicode_Check(Text))
    bytes = StatementTextOf(Native.ConnectionTextCodec(), Text, Where);
  else if (PyBytes_Check(Text))
    bytes.assign(PyBytes_AS_STRING(Text), static_cast<size_t>(PyBytes_GET_SIZE(Text)));
  if (bytes.find('\0') != std::string::npos) {
    RaisePythonError(&Native.ErrorHandler(), "ProgrammingError",
                     std::string(Where) + " contains a null character");
    RaisePendingPythonError();
  }
  return Trim(bytes);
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
    if (PyUnicode_Check(first) || PyBytes_Check(first)) SetDescription(Self, IncRef(Py_None));
    const std::string text =
        StatementBytesOf(Native, first, IsProcedure ? "the procedure name" : "the query");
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
    const std::string text = StatementBytesOf(*native, operation, "the query");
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
  auto close = [&](TPythonCursor& Native) -> PyObject* {
    Native.Close();
    AsCursor(Self)->Closed = 1;
    // A closed cursor holds its connection no longer; the running call's
    // own reference keeps it until the call has ended.
    ClearRef(AsCursor(Self)->Connection);
    Py_RETURN_NONE;
  };
  // Every other use of another process's cursor is refused; its close lets
  // it go, sending nothing.
  TPythonCursor* native = NativeCursor(Self);
  if (native != nullptr && native->Inherited()) return close(*native);
  return OnCursor(Self, psClosed, "ProgrammingError", close);
}

// The connection's parser: the cursor's rules go to its record set.
PyObject* CursorAddTypeCast(PyObject* Self, PyObject* Args) {
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, psClosed) || !CheckCursorIdle(native)) return nullptr;
  // The parser asks the caller's objects what they are.
  TPythonCallScope call(Self, native->CallDepth, native->Connection());
  return ParseTypeCastArgs(*native, Args);
}

PyObject* CursorClearTypeCast(PyObject* Self, PyObject*) {
  return OnCursor(Self, psClosed, "OperationalError", [&](TPythonCursor& Native) -> PyObject* {
    Native.ClearTypeCast();
    Py_RETURN_NONE;
  });
}

PyObject* CursorRepr(PyObject* Self) {
  TPythonCursor* native = NativeCursor(Self);
  return PyUnicode_FromFormat("<cursor object at %p; cursor state: %s>", Self,
                              PythonCursorStateText(native != nullptr ? native->ShownState()
                                                                      : psClosed));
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
  // A count not read yet is asked of the server.
  if (!CheckOwnCursor(*native)) return nullptr;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr,
                                [&] { return PyLong_FromLong(native->CalcRowCount()); });
}

PyObject* GetLastRowId(PyObject* Self, void*) {
  TPythonCursor* native = NativeCursor(Self);
  if (native == nullptr || native->State == psNew || native->State == psClosed) Py_RETURN_NONE;
  if (!CheckOwnCursor(*native)) return nullptr;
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
      case ptUnicode: {
        // A row type is a name, never sent: a str without a UTF-8 form (a
        // lone surrogate in it) names none.
        std::string_view name;
        if (StrUTF8(Value, name)) text = LowerCase(Trim(name));
        else known = false;
        break;
      }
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
  JoinCollector(CursorTraverse, CursorClear);
  return TPythonObjectType::InitType(Argument);
}

void AddCallProcMethod(TPythonObjectType& Type) {
  Type.AddMethod("callproc", CursorCallProc, METH_VARARGS, PythonDocs(CallProcDoc));
}
