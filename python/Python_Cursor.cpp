// The native cursor's life (binding to its connection, close, its state and
// its typecasts) and the Python face of the "cursor" type. Running a
// statement is python/Python_CursorExecute.cpp; binding its parameters,
// python/Python_CursorBinding*.cpp; reading its result,
// python/Python_CursorValues.cpp (a value) and python/Python_CursorFetch.cpp
// (the rows).
#include "python/Python_Cursor.h"

#include <climits>

#include "dataaccess/CRProps.h"
#include "python/Python_Consts.h"
#include "python/Python_CursorBinding.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_SlotInstance.h"
#include "python/Python_TypeCasts.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

const char* PythonCursorStateText(TPythonCursorState State) noexcept {
  static const char* const texts[] = {"NEW",     "PREPARED", "PARAMETERS SET", "EXECUTED",
                                      "FETCHING", "FETCHED", "CLOSING",        "CLOSED"};
  return State <= psClosed ? texts[State] : "";
}

// ---- TPythonCursor: creation and close ----

TPythonCursor::TPythonCursor()
    : valueBuffer_(1024), binding_(std::make_unique<TPythonCursorBinding>(*this)) {}

TPythonCursor::~TPythonCursor() {
  if (!recordSet_) return;
  try {
    Close();
  } catch (...) {  // a cursor being freed has no one to report to
  }
}

int TPythonCursor::Traverse(visitproc visit, void* arg) {
  Py_VISIT(statementText_.Get());
  if (description_) Py_VISIT(description_->Object());
  Py_VISIT(keptDescription_.Get());
  Py_VISIT(fetchResult_.Get());
  Py_VISIT(returnedRows_.Get());
  Py_VISIT(returnedKeys_.Get());
  if (const int visited = binding_->Traverse(visit, arg)) return visited;
  // Not visited: the values bound for an execution, held only while it runs
  // (the running call holds the cursor's instance, which the collector then
  // never frees), and the fetch plan's dictionary keys, str objects that
  // refer to nothing.
  return TPythonDbObject::Traverse(visit, arg);
}

void TPythonCursor::ClearReferences() noexcept {
  statementText_.Reset();
  binding_->ClearReferences();
  description_.reset();
  keptDescription_.Reset();
  fetchResult_.Reset();
  returnedRows_.Reset();
  returnedKeys_.Reset();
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
  // The declarations, and every byte of room kept for the parameters.
  binding_->Release();
  statementText_.Reset();
  statementBytes_.Clear();
  sql_.Clear();
  fetchResult_.Reset();
  // A returned row may hold a long value.
  returnedRows_.Reset();
  returnedKeys_.Reset();
  returnedColumns_.clear();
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

void TPythonCursor::ForgetStatementAnswers() noexcept { binding_->ForgetStatement(); }

TSharedText TPythonCursor::StatementText(PyObject* Text, const char* Where) {
  // The connection's set is the cursor's for its life. An equal str is told
  // by its characters, never its class's own comparison.
  const bool same = statementText_ && (statementText_.Get() == Text ||
                                       PyUnicode_Compare(statementText_.Get(), Text) == 0);
  if (!same) {
    // The last text's bytes go first: the command may still hold them, but
    // the memo holds no second text beside the new one.
    statementText_.Reset();
    statementBytes_.Clear();
    statementBytes_ = SentText(StatementTextOf(ConnectionTextCodec(), Text, Where), Where);
    statementText_.Reset(IncRef(Text));
  }
  return statementBytes_;
}

TSharedText TPythonCursor::StatementBytes(PyObject* Bytes, const char* Where) {
  const std::string_view given(PyBytes_AS_STRING(Bytes),
                               static_cast<size_t>(PyBytes_GET_SIZE(Bytes)));
  // The last statement's bytes given again are that buffer.
  if (!statementBytes_.Empty() && given.find('\0') == std::string_view::npos &&
      TrimmedView(given) == statementBytes_.View())
    return statementBytes_;
  statementText_.Reset();
  statementBytes_.Clear();
  statementBytes_ = SentText(std::string(given), Where);
  return statementBytes_;
}

TSharedText TPythonCursor::SentText(std::string Bytes, const char* Where) {
  if (Bytes.find('\0') != std::string::npos) {
    RaisePythonError(&ErrorHandler(), "ProgrammingError",
                     std::string(Where) + " contains a null character");
    RaisePendingPythonError();
  }
  const std::string_view kept = TrimmedView(Bytes);
  const size_t lead = static_cast<size_t>(kept.data() - Bytes.data());
  Bytes.resize(lead + kept.size());
  Bytes.erase(0, lead);
  return TSharedText(std::move(Bytes));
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

bool CheckOwnCursor(TPythonCursor& Cursor) {
  if (!Cursor.Inherited()) return true;
  RaisePythonError(&Cursor.ErrorHandler(), "InterfaceError", InheritedConnectionText);
  return false;
}

TPythonCursor* EnterCursorCall(TPythonCallScope& Call, PyObject* Self, TPythonCursorState Wanted) {
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, Wanted)) return nullptr;
  // Held until the cursor's close() or release ends: a cursor that passed
  // the state guard has it.
  PyObject* connection = AsCursor(Self)->Connection;
  if (connection == nullptr) {
    RaisePythonError(&native->ErrorHandler(), "InterfaceError", "the cursor already closed");
    return nullptr;
  }
  if (!Call.Enter(Self, connection, &native->ErrorHandler())) return nullptr;
  if (Call.Waited() && !CheckCursorState(native, Wanted)) return nullptr;
  return native;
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
  // Joining the connection's cursors (and starting its transaction) is a
  // call on it.
  TPythonCallScope call;
  TPythonConnection* connection = EnterConnectionCall(call, conn, Self);
  if (connection == nullptr) return -1;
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

// Runs Body on a cursor that passed the state guard, in its connection's
// turn. Native errors are raised as ClassName.
template <class TBody>
PyObject* OnCursor(PyObject* Self, TPythonCursorState Wanted, const char* ClassName, TBody&& Body) {
  TPythonCallScope call;
  TPythonCursor* native = EnterCursorCall(call, Self, Wanted);
  if (native == nullptr) return nullptr;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), ClassName, nullptr,
                                [&]() -> PyObject* { return Body(*native); });
}

// A statement's text (or a procedure's name) as the bytes sent, trimmed: a
// str written in the connection's set, bytes as they are (the caller's, in
// that set), alike on every road; empty for any other object. Text holding a
// null character is refused: the client would read it only up to there.
// The bytes are one buffer, which the command keeps as they are.
TSharedText StatementBytesOf(TPythonCursor& Native, PyObject* Text, const char* Where) {
  if (PyUnicode_Check(Text)) return Native.StatementText(Text, Where);
  if (PyBytes_Check(Text)) return Native.StatementBytes(Text, Where);
  return {};
}

// The common road of execute, executemany and callproc.
PyObject* RunOperation(PyObject* Self, TPythonCursor& Native, const TSharedText& Text,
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
    const TSharedText text =
        StatementBytesOf(Native, first, IsProcedure ? "the procedure name" : "the query");
    if (text.Empty()) {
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
  // A closed cursor, or another process's, draws no row.
  TPythonCursor* native = NativeCursor(Self);
  if (!CheckCursorState(native, psExecuted)) return nullptr;
  PyObject *operation, *rows;
  if (!PyArg_ParseTuple(Args, "OO", &operation, &rows)) return nullptr;
  // Every row is drawn before the call takes its turn and before anything
  // of the statement happens: the code giving them (a generator, another
  // cursor of the connection, this cursor's own result) makes calls of its
  // own on the connection. It may close the cursor or the connection: the
  // turn's guard then refuses the call, with nothing run. The native cursor
  // lives as long as Self, closed or not.
  TPyRef drawn;
  if (!PythonGuard<bool>(&native->ErrorHandler(), "OperationalError", false, [&] {
        drawn.Reset(TPythonCursorBinding::DrawRows(rows));
        return static_cast<bool>(drawn);
      }))
    return nullptr;
  TPythonCallScope call;
  if (EnterCursorCall(call, Self, psExecuted) == nullptr) return nullptr;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr,
                                [&]() -> PyObject* {
    SetDescription(Self, IncRef(Py_None));
    const TSharedText text = StatementBytesOf(*native, operation, "the query");
    if (text.Empty()) {
      RaisePythonError(&native->ErrorHandler(), "ProgrammingError",
                       "cannot execute a cursor with an empty query");
      return nullptr;
    }
    return RunOperation(Self, *native, text, false, drawn.Get(), true);
  });
}

PyObject* CursorSetInputSizes(PyObject* Self, PyObject* Args) {
  return OnCursor(Self, psPrepared, "OperationalError", [&](TPythonCursor& Native) -> PyObject* {
    const Py_ssize_t count = PyTuple_GET_SIZE(Args);
    // One tuple or list holds the sizes, as the DB API passes them;
    // otherwise every argument is a size.
    PyObject* first = count > 0 ? PyTuple_GET_ITEM(Args, 0) : nullptr;
    TPythonCursorBinding& binding = Native.Binding();
    if (count == 0)
      binding.SetInputSizes(nullptr);
    else if (PyTuple_Check(first) || PyList_Check(first))
      binding.SetInputSizes(first);
    else
      binding.SetInputSizes(Args);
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
  // The parser asks the caller's objects what they are: in the turn.
  TPythonCallScope call;
  TPythonCursor* native = EnterCursorCall(call, Self, psClosed);
  if (native == nullptr) return nullptr;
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

PyObject* GetArraySize(PyObject* Self, void*) { return PyLong_FromLong(AsCursor(Self)->ArraySize); }

// Any int that fits the C int fetchmany() counts in (one below 1 reads as 1
// there); a larger one is refused and the old value kept, where storing it
// would cut it to another number.
int SetArraySize(PyObject* Self, PyObject* Value, void*) {
  if (Value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "cannot delete the arraysize attribute");
    return -1;
  }
  TPyRef number(PyNumber_Index(Value));
  if (!number) return -1;
  int overflow = 0;
  const long long size = PyLong_AsLongLongAndOverflow(number.Get(), &overflow);
  if (size == -1 && PyErr_Occurred()) return -1;
  if (overflow != 0 || size < INT_MIN || size > INT_MAX) {
    PyErr_Format(PyExc_OverflowError, "arraysize %S is out of range: the value is %d to %d",
                 number.Get(), INT_MIN, INT_MAX);
    return -1;
  }
  AsCursor(Self)->ArraySize = static_cast<int>(size);
  return 0;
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

// A call: a fetch builds each row in the row type, item by item.
int SetRowTypeAttr(PyObject* Self, PyObject* Value, void*) {
  TPythonCallScope call;
  TPythonCursor* native = EnterCursorCall(call, Self, psClosed);
  if (native == nullptr) return -1;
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
  AddGetSet("arraysize", GetArraySize, SetArraySize, PythonDocs(ArraySizeDoc), nullptr);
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
