// Running a statement: its text prepared (again only when it must be), its
// rows executed as one batch or one by one, the transaction it runs in
// (autocommit, and a COMMIT or ROLLBACK run as a statement), and the values
// it hands back: a procedure's parameters and a RETURNING clause's row. The
// binding of the rows' values is python/Python_CursorBinding*.cpp.
#include "python/Python_Cursor.h"

#include <algorithm>
#include <cstdio>

#include "dataaccess/CRProps.h"
#include "dataaccess/CRTransaction.h"
#include "foundation/CRTimeStamp.h"
#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCCommand.h"
#include "python/Python_CursorBinding.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Description.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Exceptions.h"
#include "runtime/ScopeExit.h"

// ---- execution ----

bool TPythonCursor::ReturnsRows() { return returnedRows_ || StatementReturnsRows(); }

const TStatementKind& TPythonCursor::StatementKind() const {
  static const TStatementKind none;
  TCRCommand* command = recordSet_ ? recordSet_->GetCommand() : nullptr;
  return command != nullptr ? command->StatementKind() : none;
}

// The command keeps the cursor's buffer: a statement's bytes are held once.
void TPythonCursor::SetRecordSetSQL() { recordSet_->SetSharedSQL(sql_); }

std::string TPythonCursor::CreateProcCall(const std::string& Name) {
  // The name, and the call's text made from it, are in the connection's set,
  // as the bytes sent.
  try {
    return recordSet_->GetCommand()->CreateProcCall(Name, true, false);
  } catch (const EInvalidName& Refused) {
    // Named as the caller wrote it: its bytes read back as the module reads
    // text (a byte written from its escape reads as that escape), shown as
    // every other name the caller gave.
    TPyRef text(DecodePythonText(textCodec_, Name.data(), static_cast<Py_ssize_t>(Name.size())));
    if (!text) RaisePendingPythonError();
    throw Exception(Refused.ShownAs(ShownText(text.Get())));
  }
}

void TPythonCursor::SetSQL(const TSharedText& Text) {
  ++resultEpoch_;
  returnedRows_.Reset();
  recordSet_->Close();
  recordSet_->Unprepare();
  description_.reset();
  // The values a statement hands back are named again, once, for the
  // statement prepared next, where a row of them is first built.
  returnedColumns_.clear();
  returnedKeys_.Reset();
  sql_ = Text;
  SetRecordSetSQL();
}

void TPythonCursor::Prepare(const TSharedText& Text) {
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
    TScopeExit forget([this] { sql_.Clear(); });
    recordSet_->Prepare();
    forget.Dismiss();
  }
  State = psPrepared;
}

TParamDescs& TPythonCursor::CommandParams() const { return *recordSet_->GetCommand()->GetParams(); }

PyObject* TPythonCursor::ExecuteOperation(const TSharedText& Text, bool IsProcedure,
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
  const TSharedText text = IsProcedure ? TSharedText(CreateProcCall(Text.Str())) : Text;
  // Making the call anew made its parameters anew, undescribed: the call is
  // prepared again, as the first one was, so that each call binds its own
  // values in the types the server described.
  if (IsProcedure) sql_.Clear();
  procedureCall_ = IsProcedure;
  Prepare(text);
  CheckTransactionControl(Many);
  const TStatementKind::TTransactionEnd ends = StatementKind().Ends;
  const bool retains = StatementKind().Retains;
  const bool changesDefinitions = StatementKind().ChangesDefinitions;
  // The connection's own statements would hold the objects the change
  // alters or drops, and the server refuses it while one does.
  if (changesDefinitions) connection_->ReleaseKeptStatements(this);
  // The values go as the execution ends, and room past the binding's bound
  // with them.
  TScopeExit releaseValues([this] {
    binding_->EndExecution(recordSet_ ? &CommandParams() : nullptr);
  });
  binding_->Bind(CommandParams(), Params, Many);
  // A road that hands the values back by name names them before the
  // statement runs: a describe that fails leaves nothing run.
  if (NamesReturnedValues()) ReturnedColumns(OutputParams().size());
  // In autocommit mode a statement's work is committed with the statement
  // or never: from the execution on, a failure takes the work back, and the
  // commit is the last step that can fail.
  TScopeExit undo([this] { UndoAutocommitWork(); });
  Execute();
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
  // on commits), and no other call runs meanwhile (calls take turns,
  // TPythonCallScope), so the open transaction holds this statement's work
  // alone.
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

void TPythonCursor::Execute() {
  TPythonCursorBinding& binding = *binding_;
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
  if (binding.RowCount() == 0) {
    RowCount.Ran(0);
    State = psExecuted;
    return;
  }
  const int32_t rows = std::max(binding.RowCount(), int32_t(1));
  int32_t affected = 0;
  bool pending = false;
  // A statement each run of which hands back one row, EXECUTE PROCEDURE of
  // a procedure with outputs, counts that row on every road, as execute
  // shows it (callproc shows the server's count alone, which is none for a
  // procedure).
  const bool rowPerRun = !procedureCall_ && StatementKind().ReturnsValues &&
                         !StatementKind().Returning && !OutputParams().empty();
  if (rows >= 2 && command.IsValidBatchSQL() && binding.RowsAgreeInKind()) {
    binding.WriteRow(CommandParams(), -1);
    recordSet_->ExecCommand(rows, 0);
    Variant count;
    command.GetProp(prRowsAffected, count);
    affected = count.AsInteger();
    // The batch tells its rows' total; a procedure call, the one statement
    // giving a row per run that a batch takes, has no count of its own.
    if (rowPerRun) affected = std::max(affected, rows);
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
      binding.WriteRow(CommandParams(), i);
      recordSet_->ExecCommand(1, 0);
      Variant kept;
      command.GetProp(prRowsAffectedPending, kept);
      pending = kept.AsBoolean();
      if (pending) continue;
      Variant count;
      command.GetProp(prRowsAffected, count);
      affected += rowPerRun ? std::max(count.AsInteger(), int32_t(1)) : count.AsInteger();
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
    // PROCEDURE) are the statement's one row; callproc hands them back itself,
    // and executemany none, also for a single row.
    if (!procedureCall_ && !binding.Many() && StatementKind().ReturnsValues)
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
// and handed to the fetch's reader (ReadReturnedValue). Outputs alone are
// read so: callproc hands its inputs back as they were given.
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
  const std::vector<TParamDesc*> outputs = OutputParams();
  if (outputs.empty()) return;
  if (!ReturnedDescriptionFits(outputs.size())) DescribeReturnedRow(outputs.size());
  TPyRef values(PyTuple_New(static_cast<Py_ssize_t>(outputs.size())));
  if (!values) throw std::bad_alloc();
  bool anyValue = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    PyObject* item = GetParamValueObject(*outputs[i], returnedColumns_[i]);
    if (item == nullptr) RaisePendingPythonError();
    anyValue = anyValue || item != Py_None;
    PyTuple_SET_ITEM(values.Get(), static_cast<Py_ssize_t>(i), item);
  }
  // The statement's kind says whether the values are a row. A procedure
  // call always gives its one row, whose outputs may all be null. A
  // RETURNING clause gives one when its statement touched a row (none
  // touched, its outputs stay null): a value that came back says it did,
  // and only a row of nulls needs the count to tell. Otherwise the count
  // waits, as a single statement's does, until it is read: over a network
  // the request is a round trip.
  bool row = true;
  if (StatementKind().Returning) {
    const bool pending = RowCount.State() == TPythonRowCount::rcPending;
    if (pending && !anyValue) Affected = TakePendingRowCount();
    row = Affected > 0 || anyValue;
  }
  TPyRef rows(PyList_New(0));
  if (!rows || (row && PyList_Append(rows.Get(), values.Get()) != 0))
    RaisePendingPythonError();
  FieldCount = static_cast<int32_t>(outputs.size());
  if (RowCount.State() != TPythonRowCount::rcPending)
    RowCount.Ran(std::max<int32_t>(Affected, row ? 1 : 0));
  returnedRows_ = std::move(rows);
}

std::vector<TParamDesc*> TPythonCursor::OutputParams() const {
  TParamDescs& params = CommandParams();
  std::vector<TParamDesc*> outputs;
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc* param = params.GetItem(i);
    if (param->GetParamType() == pdOutput || param->GetParamType() == pdResult)
      outputs.push_back(param);
  }
  return outputs;
}

bool TPythonCursor::NamesReturnedValues() const {
  const TStatementKind& kind = StatementKind();
  if (kind.OpensCursor || !kind.ReturnsValues) return false;
  // callproc's values are a tuple: their names serve a typecast by name
  // alone. executemany hands back no row.
  if (procedureCall_) return recordSet_->MapRulesNameFields();
  return !binding_->Many();
}

const std::vector<std::string>& TPythonCursor::ReturnedColumns(size_t Outputs) {
  // The values come in the statement's output message, not as a result's
  // rows; the record set describes that message into its fields all the
  // same, as it describes a SELECT's columns, so that they are named and
  // described as the columns of a SELECT of the same list are (the alias
  // where one is given, else the server's own name, then renamed where a
  // name repeats). Once per prepared statement, by the first road that
  // needs them: SetSQL forgets them with the statement.
  if (Outputs == 0 || returnedColumns_.size() == Outputs) return returnedColumns_;
  returnedColumns_.clear();
  returnedKeys_.Reset();
  recordSet_->InitFields();
  std::vector<std::string> columns;
  TFieldDescs& fields = *recordSet_->Fields;
  for (int i = 0; i < fields.Count(); ++i) {
    TFieldDesc* field = fields.GetItem(i);
    if (!field->Hidden) columns.push_back(field->Name);
  }
  // Both are the server's description of the one output message.
  IB_ASSERT(columns.size() == Outputs, "Python_CursorExecute");
  returnedColumns_ = std::move(columns);
  return returnedColumns_;
}

bool TPythonCursor::ReturnedDescriptionFits(size_t Outputs) const {
  // SetSQL forgets the description with the statement: one left is this
  // prepared statement's own.
  if (!description_ || !returnedKeys_ || returnedColumns_.size() != Outputs ||
      PyTuple_GET_SIZE(returnedKeys_.Get()) != Py_ssize_t(Outputs))
    return false;
  PyObject* tuple = description_->Object();
  return PyTuple_Check(tuple) && PyTuple_GET_SIZE(tuple) == Py_ssize_t(Outputs);
}

void TPythonCursor::DescribeReturnedRow(size_t Outputs) {
  // From the fields ReturnedColumns described.
  const std::vector<std::string>& columns = ReturnedColumns(Outputs);
  returnedKeys_.Reset();
  BuildDescription();
  TPyRef keys(PyTuple_New(static_cast<Py_ssize_t>(columns.size())));
  if (!keys) throw std::bad_alloc();
  for (size_t i = 0; i < columns.size(); ++i)
    PyTuple_SET_ITEM(keys.Get(), static_cast<Py_ssize_t>(i), NameKey(NameText(columns[i])));
  returnedKeys_ = std::move(keys);
}

PyObject* TPythonCursor::GetOutParams() {
  TParamDescs& params = CommandParams();
  if (params.Count() == 0) return IncRef(Py_None);
  // The inputs come back as the caller gave them, untouched by any
  // typecast. An output goes by the name EXECUTE PROCEDURE's description
  // gives its column, which a typecast by name picks it by; without such a
  // typecast no name is asked, nor described.
  const std::vector<std::string>* columns =
      NamesReturnedValues() ? &ReturnedColumns(OutputParams().size()) : nullptr;
  size_t output = 0;
  TPyRef result(PyTuple_New(params.Count()));
  if (!result) throw std::bad_alloc();
  for (int i = 0; i < params.Count(); ++i) {
    TParamDesc& param = *params.GetItem(i);
    PyObject* item = nullptr;
    if (param.GetParamType() != pdOutput && param.GetParamType() != pdResult) {
      PyObject* given = binding_->GivenValue(static_cast<size_t>(i));
      item = IncRef(given != nullptr ? given : Py_None);
    } else {
      const std::string& name =
          columns != nullptr && output < columns->size() ? (*columns)[output++] : param.GetName();
      item = GetParamValueObject(param, name);
      if (item == nullptr) RaisePendingPythonError();
    }
    PyTuple_SET_ITEM(result.Get(), i, item);
  }
  return result.Release();
}
