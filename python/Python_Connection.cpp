// The native connection, its transactions and autocommit, and the Python
// face of the "connection" type.
#include "python/Python_Connection.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "dataaccess/CRConnectionString.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRTransaction.h"
#include "foundation/DAConsts.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCError.h"
#include "python/Python_ConnectionString.h"
#include "python/Python_ConnectionPool.h"
#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_SlotInstance.h"
#include "python/Python_TextCodec.h"
#include "python/Python_TypeCasts.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

// ---- cursors as the connection sees them ----

void TPythonCustomCursor::Close() { RaiseAbstract("Close"); }
void TPythonCustomCursor::ReleaseStatement() { RaiseAbstract("ReleaseStatement"); }
void TPythonCustomCursor::DetachMapRules(const TCollection&) noexcept {}
void TPythonCustomCursor::LetGoInherited() noexcept {}

// ---- TPythonConnection ----

namespace {
// A Boolean key's value: a Boolean as it is, a text read as one, and Default
// for a text that is none.
bool ReadBoolean(const Variant& Value, bool Default) {
  if (Value.VarType() == varBoolean) return Value.AsBoolean();
  bool result = Default;
  return TryStrToBool(Value.AsString(), result) ? result : Default;
}

Variant BooleanText(bool Value) { return Variant(std::string(Value ? "True" : "False")); }
}  // namespace

namespace {
// The native connections alive, for the close at the interpreter's exit.
// Made and changed only with the interpreter lock held, or after the
// interpreter has finished; never freed, so that no order of static
// destruction reaches a freed list.
std::vector<TPythonConnection*>& LiveConnections() {
  static auto* live = new std::vector<TPythonConnection*>();
  return *live;
}
}  // namespace

TPythonConnection::TPythonConnection() { LiveConnections().push_back(this); }

namespace {
// What a forked process lets go of without a client call: the connections
// and statements the process it was forked from made. Freeing them would end
// the other process's attachment, transaction or statements through the
// client, so they stay as they are, never freed, for the life of this
// process. Changed only with the interpreter lock held, or after the
// interpreter has finished.
std::vector<std::unique_ptr<TObject>>& KeptForOtherProcess() {
  static auto* kept = new std::vector<std::unique_ptr<TObject>>();
  return *kept;
}

// The open connections whose instances the finishing interpreter freed,
// left for the exit's close (CloseLiveConnections) and never freed: the
// process is ending. Changed only with the interpreter lock held.
void LeaveForExit(std::unique_ptr<TPythonConnection> Connection) noexcept {
  static auto* left = new std::vector<std::unique_ptr<TPythonConnection>>();
  Connection->SetPythonObject(nullptr);
  try {
    left->push_back(std::move(Connection));
  } catch (...) {  // no room to keep it: lost, never freed, closed all the same
    static_cast<void>(Connection.release());
  }
}
}  // namespace

void KeepForOtherProcess(std::unique_ptr<TObject> Object) noexcept {
  if (!Object) return;
  try {
    KeptForOtherProcess().push_back(std::move(Object));
  } catch (...) {  // no room to keep it: lost, never freed
    static_cast<void>(Object.release());
  }
}

namespace {
// Every thread the exit joins has ended by the time it closes: a call of
// this process that still holds a turn is a daemon's, or a thread's the
// threading module does not know. It is parked, or waits for ever for the
// interpreter lock, or is ended by the finished interpreter when it wants
// that lock back, at any moment, its frames then unwound and their guards
// run (the call keeps its turn: TPythonCallScope).
bool HeldByStoppedCall(const TPythonConnection& Connection) noexcept {
  PyObject* instance = Connection.PythonObject();
  return instance != nullptr &&
         reinterpret_cast<TPythonConnectionInstance*>(instance)->Turn.HeldHere();
}
}  // namespace

bool CallsLeftAtExit() noexcept {
  const std::vector<TPythonConnection*>& live = LiveConnections();
  return std::any_of(live.begin(), live.end(), [](const TPythonConnection* Connection) {
    return HeldByStoppedCall(*Connection);
  });
}

void CloseLiveConnections() noexcept {
  // Taken off the list first: an exit that stops waiting for this close
  // leaves it to a thread that may go on with it while a new interpreter of
  // the process fills the list with connections of its own.
  std::vector<TPythonConnection*> live;
  live.swap(LiveConnections());
  for (TPythonConnection* connection : live) {
    // One a stopped call holds is left as it is, never closed nor freed: the
    // process is ending, its socket goes with it, and the server rolls back
    // what it left open, as for a killed process.
    if (connection->InternalConnection() == nullptr || HeldByStoppedCall(*connection)) continue;
    try {
      connection->Close();
    } catch (...) {  // the process is ending: nobody to report to
    }
  }
}

void TPythonConnection::Build() {
  internal_.reset(GetInternalConnectionClass()());
  builder_ = GetConnectionStringBuilderClass()(
      [this](int32_t Prop) { return GetProp(Prop); },
      [this](int32_t Prop, const Variant& Value) { SetProp(Prop, Value); });
  poolParameters_ = std::make_unique<TCRConnectionParameters>();
}

TPythonConnection::~TPythonConnection() {
  std::vector<TPythonConnection*>& live = LiveConnections();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (!internal_) return;
  try {
    Close();
  } catch (...) {  // a connection being freed has no one to report to
  }
}

bool TPythonConnection::IsOpen() const noexcept { return internal_ && internal_->GetConnected(); }

TCRTransaction& TPythonConnection::DefaultTransaction() const {
  IB_ASSERT(internal_ && internal_->GetInternalTransaction(), "Python_Connection");
  return *internal_->GetInternalTransaction();
}

Variant TPythonConnection::GetProp(int32_t Prop) {
  switch (Prop) {
    case prPythonAutocommit: return BooleanText(Autocommit);
    case prDisablePooling: return BooleanText(DisablePooling);
    case prPoolId: return Variant(PoolId);
    default: {
      Variant value;
      internal_->GetProp(Prop, value);
      return value;
    }
  }
}

void TPythonConnection::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prPythonAutocommit: SetAutocommit(ReadBoolean(Value, true)); break;
    case prDisablePooling: DisablePooling = ReadBoolean(Value, false); break;
    case prPoolId: PoolId = static_cast<int32_t>(Value.AsInt64()); break;
    default: internal_->SetProp(Prop, Value); break;
  }
}

std::string TPythonConnection::GetConnectionString() { return builder_->GetConnectionString(); }

void TPythonConnection::SetConnectionString(const std::string& Text) {
  builder_->SetConnectionString(Text);
}

void TPythonConnection::ApplyConnectionString(const std::string& Text) {
  // Bound for a text that failed to connect: the new text may name another
  // pool, so the binding goes and a fresh connection takes the settings.
  if (internal_->Pool) {
    ReturnToPool(true);
    internal_.reset(GetInternalConnectionClass()());
    Pooled = false;
  }
  SetConnectionString(Text);
  ApplyPooling();
}

int TPythonConnection::Traverse(visitproc visit, void* arg) {
  Py_VISIT(pooling_.Get());
  return TPythonDbObject::Traverse(visit, arg);
}

void TPythonConnection::ClearReferences() noexcept {
  pooling_.Reset();
  TPythonDbObject::ClearReferences();
}

void TPythonConnection::SetPooling(PyObject* Pooling) noexcept {
  pooling_.Reset(IsPoolingObject(Pooling) ? IncRef(Pooling) : nullptr);
}

void TPythonConnection::ApplyPooling() {
  if (!pooling_) {
    TPythonModule* module = InterpreterModuleInstance();
    SetPooling(module != nullptr ? module->ConnectionPoolObject() : nullptr);
  }
  TPythonConnectionPooling* pooling = pooling_ ? NativePooling(pooling_.Get()) : nullptr;
  if (pooling != nullptr && pooling->Enabled && !DisablePooling) {
    TCRConnectionParameters& parameters = *poolParameters_;
    parameters.ConnectionString = GetConnectionString();
    pooling->Pools().FindOrCreate(PoolId).AssignTo(parameters);
    std::unique_ptr<TCRConnection> idle(
        TCRConnectionPoolManager::GetConnection(GetPoolManagerClass(), parameters, nullptr));
    if (idle) {
      internal_ = std::move(idle);
      Pooled = true;
    } else {
      internal_->Pool = parameters.LastPool;
      internal_->PoolVersion = parameters.LastPoolVersion;
    }
  }
  ConnectionStringApplied();
}

void TPythonConnection::ReturnToPool(bool Reusable) {
  // A pool keeps only valid connections: the one given back is lent again
  // as it stands, so one never attached, or whose work could not be undone,
  // is disconnected there instead.
  if (!Reusable || !internal_->GetConnected()) internal_->IsValid = false;
  internal_.release()->ReturnToPool();
}

bool TPythonConnection::InTransaction() { return DefaultTransaction().GetInTransaction(); }

void TPythonConnection::StartTransaction() { DefaultTransaction().StartTransaction(); }

void TPythonConnection::Connect() {
  if (!internal_->GetConnected()) internal_->Connect(std::string());
  ResetTypeCasts();
}

bool TPythonConnection::Inherited() const noexcept {
  return internal_ && internal_->Inherited();
}

void TPythonConnection::LetGoInherited() noexcept {
  // Without the list's lock: a thread of the other process may have held it
  // at the fork, and here no other thread reaches the list (every use of an
  // inherited connection is refused, and the module runs under the
  // interpreter lock).
  for (TPythonCustomCursor* cursor : cursors_) cursor->LetGoInherited();
  cursors_.clear();
  // A pooled one stays out of every pool: this process's pools start empty.
  KeepForOtherProcess(std::move(internal_));
}

void TPythonConnection::Disconnect() { internal_->Disconnect(); }

void TPythonConnection::ClearMapRules() {
  TCRMapRules* rules = internal_->GetMapRules();
  if (rules == nullptr) return;
  // The fields of a result described with these rules still point at them.
  ForEachCursor([rules](TPythonCustomCursor& Cursor) { Cursor.DetachMapRules(*rules); });
  rules->Clear();
}

TCRConnectionClass TPythonConnection::GetInternalConnectionClass() const {
  RaiseAbstract("GetInternalConnectionClass", true);
}

TConnectionStringBuilderClass TPythonConnection::GetConnectionStringBuilderClass() const {
  return &TPythonConnectionStringBuilder::Create;
}

TCRConnectionPoolManagerClass TPythonConnection::GetPoolManagerClass() const {
  return PythonConnectionPoolManagerClass();
}

void TPythonConnection::Commit() { DefaultTransaction().Commit(); }
void TPythonConnection::CommitRetaining() { DefaultTransaction().CommitRetaining(); }
void TPythonConnection::Rollback() { DefaultTransaction().Rollback(); }

void TPythonConnection::EnsureTransaction() {
  if (!DefaultTransaction().GetInTransaction()) StartTransaction();
}

void TPythonConnection::SetAutocommit(bool Value) {
  if (Value == Autocommit) return;
  if (Value && InTransaction()) Commit();
  // Written last: a failed commit leaves the mode as it was.
  Autocommit = Value;
}

void TPythonConnection::Close() {
  PyObject* instance = PythonObject();
  if (instance != nullptr && PythonReachable())
    reinterpret_cast<TPythonInstance*>(instance)->Native = nullptr;
  // Another process's connection: this one sends nothing on it, neither
  // from close() nor from the collector or the exit.
  if (Inherited()) {
    LetGoInherited();
    return;
  }
  // A lost connection is not reported: what the close ends went with it,
  // and nothing is left for the caller to do.
  std::exception_ptr first;
  auto attempt = [this, &first](auto&& Step) {
    try {
      Step();
      return true;
    } catch (...) {
      if (!first && !ReportsLoss(std::current_exception())) first = std::current_exception();
      return false;
    }
  };
  {
    TLockGuard lock(cursorLock_);
    while (!cursors_.empty()) {
      TPythonCustomCursor* cursor = cursors_.front();
      // Alive until its close has ended, whatever that close releases.
      TPyRef instance(PythonReachable() ? XIncRef(cursor->PythonObject()) : nullptr);
      attempt([cursor] { cursor->Close(); });
      // A cursor whose close failed leaves the list all the same.
      UpdateCursorList(cursor, cloRemove);
    }
  }
  if (internal_) {
    // Its cursors are closed: the transaction ends, and no next one starts.
    const bool rolledBack = attempt([this] {
      if (InTransaction()) TPythonConnection::Rollback();
    });
    if (internal_->Pool) {
      attempt([this, rolledBack] { ReturnToPool(rolledBack); });
    } else {
      attempt([this] { Disconnect(); });
      internal_.reset();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TPythonConnection::UpdateCursorList(TPythonCustomCursor* Cursor,
                                         TCursorListOperation Operation) {
  // An inherited cursor's close takes it off the list without the lock, as
  // LetGoInherited empties it.
  std::optional<TLockGuard> lock;
  if (!Inherited()) lock.emplace(cursorLock_);
  auto found = std::find(cursors_.begin(), cursors_.end(), Cursor);
  if (Operation == cloAdd) {
    if (found != cursors_.end()) return;
    // No reference: a cursor that nothing else refers to is released, and
    // its release closes it, which takes it off the list.
    cursors_.push_back(Cursor);
    return;
  }
  if (found == cursors_.end()) return;
  cursors_.erase(found);
}

// ---- running calls ----

const char* const ConnectionInUseText = "the connection is in use by a running call";

void TPythonCallScope::Refuse(const TPythonCallTurn& Turn, PyObject* Instance,
                              PyObject* Connection, TPythonErrorHandler* Handler) {
  const bool own = Turn.Running() == Instance && Instance != Connection;
  RaisePythonError(Handler, "ProgrammingError",
                   own ? "the cursor is in use by a running call" : ConnectionInUseText);
}

const char* const InheritedConnectionText =
    "the connection was made by another process; open a new connection in this one, "
    "through a server: a forked process opens no local database";

bool CheckOwnConnection(const TPythonConnection& Connection) {
  if (!Connection.Inherited()) return true;
  RaisePythonError(ModuleErrorHandler(), "InterfaceError", InheritedConnectionText);
  return false;
}

int TPythonConnection::CursorCount() const {
  TLockGuard lock(cursorLock_);
  return static_cast<int>(cursors_.size());
}

void TPythonConnection::ForEachCursor(const std::function<void(TPythonCustomCursor&)>& Action) {
  TLockGuard lock(cursorLock_);
  for (TPythonCustomCursor* cursor : cursors_) Action(*cursor);
}

// ---- typecasts ----

void TPythonConnection::AddTypeCast(uint16_t DbType, uint16_t DataType, int32_t Length) {
  TCRMapRules& rules = *internal_->GetMapRules();
  TCRMapRule* rule = rules.AddRule("", DbType, -1, -1, -1, -1, DataType, Length, -1, true, "");
  // The rules added since the last reset keep the order they came in.
  if (rule != nullptr) rule->SetIndex(rules.Count() - TypeCastBase - 1);
}

void TPythonConnection::AddTypeCast(const char* Name, uint16_t DataType, int32_t Length) {
  TCRMapRules& rules = *internal_->GetMapRules();
  TCRMapRule* rule = rules.AddRule(Name != nullptr ? Name : "", 0, -1, -1, -1, -1, DataType,
                                   Length, -1, true, "");
  if (rule != nullptr) rule->SetIndex(rules.Count() - TypeCastBase - 1);
}

void TPythonConnection::ClearTypeCast() {
  ClearMapRules();
  ResetTypeCasts();
}

void TPythonConnection::ResetTypeCasts() {
  ClearMapRules();
  TCRMapRules* rules = internal_->GetMapRules();
  TypeCastBase = rules != nullptr ? rules->Count() : 0;
}

// ---- the InterBase connection ----

void TPythonInterBaseCustomConnection::Connect() {
  // Text in a set the module cannot encode would be stored as other
  // characters: such a set is refused before anything is loaded or sent.
  if (auto* gds = dynamic_cast<TGDSConnection*>(internal_.get())) {
    TPythonTextCodec codec = PythonTextCodec(gds->Charset, gds->UseUnicode);
    if (codec.NoCodec) throw Exception(NoCodecMessage(codec));
    TextCodec = std::move(codec);
    // The codec alone measures, encodes and decodes text, on every road and
    // every connection: with Use Unicode the attachment's set is UNICODE_FSS
    // (or UTF8), whose bytes the provider carries as they are.
    gds->TextsAsBytes = true;
    // So the provider's names, held in that set, compare as its characters.
    gds->SetNameReading(NameReadingOf(TextCodec));
  }
  SelectClientLibrary();
  // Text BLOBs arrive as memos, which the cursor hands out as str.
  internal_->SetProp(prEnableMemos, Variant(true));
  TPythonConnection::Connect();
  // The server's texts come in the attachment's set.
  if (dynamic_cast<TGDSConnection*>(internal_.get()) != nullptr)
    ErrorHandler().ServerTexts = TextCodec;
}

TCRConnectionClass TPythonInterBaseCustomConnection::GetInternalConnectionClass() const {
  return &TGDSConnection::Create;
}

TConnectionStringBuilderClass
TPythonInterBaseCustomConnection::GetConnectionStringBuilderClass() const {
  return &TPythonInterBaseConnectionStringBuilder::Create;
}

void TPythonConnection::ReleaseKeptStatements(TPythonCustomCursor* Running) {
  ForEachCursor([Running](TPythonCustomCursor& Cursor) {
    if (&Cursor != Running) Cursor.ReleaseKeptStatement();
  });
}

void TPythonInterBaseCustomConnection::Commit() {
  ForEachCursor([](TPythonCustomCursor& Cursor) { Cursor.ReleaseStatement(); });
  if (DefaultTransaction().GetInTransaction()) TPythonConnection::Commit();
  StartNextTransaction();
}

void TPythonInterBaseCustomConnection::Rollback() {
  ForEachCursor([](TPythonCustomCursor& Cursor) { Cursor.ReleaseStatement(); });
  // Already ended by a ROLLBACK statement, the transaction has nothing left
  // to undo.
  if (DefaultTransaction().GetInTransaction()) TPythonConnection::Rollback();
  StartNextTransaction();
}

bool TPythonInterBaseCustomConnection::ReportsLoss(const std::exception_ptr& Error) const noexcept {
  try {
    std::rethrow_exception(Error);
  } catch (const EIBCError& e) {
    return EIBCError::IsConnectionLost(e.GDSErrorCode);
  } catch (...) {
    return false;
  }
}

void TPythonInterBaseCustomConnection::StartNextTransaction() noexcept {
  if (DefaultTransaction().GetInTransaction()) return;
  // The work is ended: a refused start of the next transaction must not
  // report the commit or rollback as failed (a caller would apply a commit
  // twice). The next statement starts its transaction itself and meets the
  // refusal there.
  try {
    StartTransaction();
  } catch (...) {
  }
}

void TPythonInterBaseCustomConnection::SelectClientLibrary() {
  static_cast<TGDSConnection&>(*internal_).GetGDS();
}

void TPythonInterBaseConnection::SelectClientLibrary() {
  TPythonInterBaseCustomConnection::SelectClientLibrary();
  CheckClientLibrary();
}

void TPythonInterBaseConnection::CheckClientLibrary() {
  TGDS* gds = static_cast<TGDSConnection&>(*internal_).GDS();
  IB_ASSERT(gds != nullptr, "Python_Connection");
  const TClientVersion& v = gds->ClientVersion;
  if (!v.IsFirebird && v.Version.Scaled >= 40000) return;
  // What was loaded and what to do about it first, for the user who never
  // named a library; the version record after it, as the library gave it.
  throw Exception("The client library " + ShownClientLibrary(gds->LibraryName) +
                  " was loaded, and it is " +
                  (v.IsFirebird ? "a Firebird client" : "an InterBase client older than 4.0") +
                  ". The module needs an InterBase client library: name one with the "
                  "Client Library connection parameter (a path, or a name the dynamic "
                  "loader finds). "
                  "Client library is not supported . PlatformCode:" + v.PlatformCode +
                  " . Distribution:" + v.Distribution + " . VerStr:" + v.VerStr +
                  " . Major:" + std::to_string(v.Major) + " . Minor:" + std::to_string(v.Minor) +
                  " . MinorMinor:" + std::to_string(v.MinorMinor) +
                  " . Build:" + std::to_string(v.Build));
}

// ---- connect() arguments ----

namespace {
// Where a str that UTF-8 cannot write holds its first lone surrogate, as
// messages show it: "'\udc80' at position 6" (nothing else of a value that
// may be a secret).
std::string FirstSurrogate(PyObject* Text) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  Py_ssize_t at = 0;
  for (; at < length; ++at) {
    const Py_UCS4 character = PyUnicode_READ_CHAR(Text, at);
    if (character >= 0xD800 && character <= 0xDFFF) break;
  }
  TPyRef character(PyUnicode_Substring(Text, at, at + 1));
  if (!character) RaisePendingPythonError();
  return Format("'%s' at position %d", {ShownText(character.Get()), static_cast<int64_t>(at)});
}

// The text of a keyword's value for the connection string: a str as it is,
// an int for a number key and a bool for a switch as the key reads them.
// Anything else, and a str UTF-8 cannot write, is refused naming the key:
// false with the error raised. No code of the caller's runs.
bool KeywordValueText(TPythonErrorHandler* Handler, const std::string& Name,
                      const TConnectionStringParam* Key, PyObject* Value, std::string& Text) {
  if (PyUnicode_Check(Value)) {
    std::string_view form;
    if (StrUTF8(Value, form)) {
      Text.assign(form);
      return true;
    }
    RaisePythonError(Handler, "OperationalError",
                     Format("the value of the connection parameter %s holds a lone surrogate "
                            "(%s), which UTF-8 cannot write; nothing was sent",
                            {Name, FirstSurrogate(Value)}));
    return false;
  }
  // A key the tables do not know is refused as the builder refuses it.
  if (Key == nullptr) {
    RaisePythonError(Handler, "OperationalError", Format(SConnectParamNameUnknown, {Name}));
    return false;
  }
  if (PyBool_Check(Value) && Key->ValueType == cvtBoolean) {
    Text = Value == Py_True ? "True" : "False";
    return true;
  }
  if (PyLong_Check(Value) && !PyBool_Check(Value) && Key->ValueType == cvtInteger) {
    // int's own digits: an int subclass's __str__ or __repr__ is not asked.
    TPyRef digits(PyNumber_ToBase(Value, 10));
    std::string_view form;
    if (!digits || !StrUTF8(digits.Get(), form)) RaisePendingPythonError();
    Text.assign(form);
    return true;
  }
  const char* taken = Key->ValueType == cvtInteger   ? "a str or an int"
                      : Key->ValueType == cvtBoolean ? "a str or a bool"
                                                     : "a str";
  RaisePythonError(Handler, "OperationalError",
                   Format("Invalid connection parameter type: %s takes %s, not %s",
                          {Name, taken, std::string(Py_TYPE(Value)->tp_name)}));
  return false;
}
}  // namespace

// ---- the Python face ----

namespace {
enum : int {
  ConnectionDoc = 9, CloseDoc = 10, CursorDoc = 11, CommitDoc = 12, RollbackDoc = 13, IdDoc = 14,
  PooledDoc = 15, PoolIdDoc = 16, ConnectStringDoc = 17, AutocommitDoc = 18,
  AddTypeCastDoc = 19, ClearTypeCastDoc = 20, FirstErrorDoc = 47,
};

const char* const ErrorAttributes[] = {
    "Warning",          "Error",          "InterfaceError",   "DatabaseError",
    "DataError",        "OperationalError", "IntegrityError", "InternalError",
    "ProgrammingError", "NotSupportedError"};

const char* const ClosedText = "connection is closed";

TPythonInstance* AsInstance(PyObject* Self) noexcept {
  return reinterpret_cast<TPythonInstance*>(Self);
}

// The native connection when it is open and this process's, else null with
// the refusal raised.
TPythonConnection* OpenConnection(PyObject* Self) {
  TPythonConnection* native = NativeConnection(Self);
  if (native != nullptr && !CheckOwnConnection(*native)) return nullptr;
  if (native != nullptr && native->IsOpen()) return native;
  RaisePythonError(ModuleErrorHandler(), "InterfaceError", ClosedText);
  return nullptr;
}

// As the interpreter finishes, an open connection is closed by the exit
// (CloseLiveConnections), which waits on the server only within a bound,
// not here on the finishing thread.
void ConnectionDealloc(PyObject* Self) noexcept {
  TPythonConnection* native = NativeConnection(Self);
  if (native != nullptr && native->InternalConnection() != nullptr && !Py_IsInitialized()) {
    AsInstance(Self)->Native = nullptr;
    LeaveForExit(std::unique_ptr<TPythonConnection>(native));
  }
  DeallocPythonInstance(Self);
}

PyObject* ConnectionNew(PyTypeObject* Type, PyObject*, PyObject*) {
  return NewSlotInstance(TPythonTypeSlot::Connection, "OperationalError", Type);
}

int ConnectionInit(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  TPythonConnection* native = NativeConnection(Self);
  TPythonErrorHandler* handler = ModuleErrorHandler();
  if (native == nullptr) {
    RaisePythonError(handler, "InterfaceError", ClosedText);
    return -1;
  }
  if (native->IsOpen()) {
    RaisePythonError(handler, "ProgrammingError", "connection is already open");
    return -1;
  }
  if (ArgumentCount(Args, Kwargs) == 0) {
    RaisePythonError(handler, "ProgrammingError", "no arguments specified");
    return -1;
  }
  const Py_ssize_t positional = Args != nullptr && PyTuple_Check(Args) ? PyTuple_GET_SIZE(Args) : 0;
  if (positional >= 2) {
    RaisePythonError(handler, "ProgrammingError", "incorrect number of arguments");
    return -1;
  }
  std::string text;
  if (positional == 1) {
    // Taken whole: a null character in it is refused, as in a keyword's
    // value, by the builder before anything is sent, naming its key.
    PyObject* given = nullptr;
    if (!PyArg_ParseTuple(Args, "U", &given)) return -1;
    const bool taken = PythonGuard<bool>(handler, "OperationalError", false, [&] {
      std::string_view form;
      if (StrUTF8(given, form)) {
        text.assign(form);
        return true;
      }
      RaisePythonError(handler, "OperationalError",
                       "the connection string holds a lone surrogate (" + FirstSurrogate(given) +
                           "), which UTF-8 cannot write; nothing was sent");
      return false;
    });
    if (!taken) return -1;
  }
  if (Kwargs != nullptr && PyDict_Check(Kwargs) && PyDict_Size(Kwargs) > 0) {
    std::string pairs;
    const bool joined = PythonGuard<bool>(handler, "ProgrammingError", false, [&] {
      return JoinConnectionParams(Kwargs, native->Builder(), handler, pairs);
    });
    if (!joined) return -1;
    if (!text.empty()) text += ';';
    text += pairs;
  }
  // Nothing of the caller's code runs from here: the turn is taken for the
  // connect alone, and what was checked before is checked again after a
  // wait.
  TPythonCallScope call;
  if (!call.Enter(Self, Self, handler)) return -1;
  if (call.Waited()) {
    native = NativeConnection(Self);
    if (native == nullptr || native->IsOpen()) {
      RaisePythonError(handler, native == nullptr ? "InterfaceError" : "ProgrammingError",
                       native == nullptr ? ClosedText : "connection is already open");
      return -1;
    }
  }
  return PythonGuard<int>(handler, "OperationalError", -1, [&] {
    // What "connectstring" and repr show: the text, its secrets masked.
    TPyRef shown;
    if (!text.empty()) {
      const std::string masked = native->Builder().MaskSecrets(text);
      shown.Reset(PyUnicode_DecodeUTF8(masked.data(), static_cast<Py_ssize_t>(masked.size()),
                                       "replace"));
      if (!shown) throw std::bad_alloc();
    }
    SetRef(AsInstance(Self)->Extra, shown.Release());
    native->ApplyConnectionString(text);
    native->Connect();
    return 0;
  });
}

PyObject* ConnectionClose(PyObject* Self, PyObject*) {
  TPythonConnection* native = NativeConnection(Self);
  if (native == nullptr) {
    RaisePythonError(ModuleErrorHandler(), "InterfaceError", ClosedText);
    return nullptr;
  }
  // Another process's calls on it did not come along: a turn they held at
  // the fork holds nothing off here.
  TPythonCallScope call;
  if (!native->Inherited()) {
    if (!call.Enter(Self, Self, &native->ErrorHandler())) return nullptr;
    native = NativeConnection(Self);
    if (native == nullptr) {
      RaisePythonError(ModuleErrorHandler(), "InterfaceError", ClosedText);
      return nullptr;
    }
  }
  // The module's handler: the native one is gone when a failure is reported.
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr, [&] {
    // Freed also when a step of the close fails.
    std::unique_ptr<TPythonConnection> owned(native);
    owned->Close();
    Py_RETURN_NONE;
  });
}

// Runs Action on the open connection in its turn; None, or null with the
// error raised.
template <class TAction>
PyObject* OnConnection(PyObject* Self, TAction&& Action) {
  TPythonCallScope call;
  TPythonConnection* native = EnterConnectionCall(call, Self, Self);
  if (native == nullptr) return nullptr;
  return PythonGuard<PyObject*>(&native->ErrorHandler(), "OperationalError", nullptr, [&] {
    Action(*native);
    Py_RETURN_NONE;
  });
}

PyObject* ConnectionCommit(PyObject* Self, PyObject*) {
  return OnConnection(Self, [](TPythonConnection& Native) {
    if (Native.InTransaction()) Native.Commit();
  });
}

PyObject* ConnectionRollback(PyObject* Self, PyObject*) {
  return OnConnection(Self, [](TPythonConnection& Native) {
    if (Native.InTransaction()) Native.Rollback();
  });
}

PyObject* ConnectionAddTypeCast(PyObject* Self, PyObject* Args) {
  // The parser asks the caller's objects what they are: in the turn.
  TPythonCallScope call;
  TPythonConnection* native = EnterConnectionCall(call, Self, Self);
  if (native == nullptr) return nullptr;
  return ParseTypeCastArgs(*native, Args);
}

PyObject* ConnectionClearTypeCast(PyObject* Self, PyObject*) {
  return OnConnection(Self, [](TPythonConnection& Native) { Native.ClearTypeCast(); });
}

PyObject* ConnectionCursor(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  if (OpenConnection(Self) == nullptr) return nullptr;
  static const char* keywords[] = {"name", nullptr};
  PyObject* name = Py_None;
  if (!PyArg_ParseTupleAndKeywords(Args, Kwargs, "|O", const_cast<char**>(keywords), &name))
    return nullptr;
  TPythonObjectType* cursorType = ModuleTypeInstance()->TypeClass(TPythonTypeSlot::Cursor);
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(cursorType->TypeObject()), Self,
                                      name, nullptr);
}

PyObject* ConnectionRepr(PyObject* Self) {
  PyObject* shown = AsInstance(Self)->Extra;
  TPythonConnection* native = NativeConnection(Self);
  const bool connected = native != nullptr && native->IsOpen();
  if (shown == nullptr)
    return PyUnicode_FromFormat("<connection object at %p; connectstring=\"%s\", connected=%s>",
                                Self, "<unintialized>", connected ? "True" : "False");
  return PyUnicode_FromFormat("<connection object at %p; connectstring=\"%U\", connected=%s>",
                              Self, shown, connected ? "True" : "False");
}

PyObject* GetId(PyObject* Self, void*) {
  TPythonConnection* native = NativeConnection(Self);
  if (native == nullptr || native->InternalConnection() == nullptr) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(native->InternalConnection()->GetSerialNumber());
}

PyObject* GetPooled(PyObject* Self, void*) {
  TPythonConnection* native = NativeConnection(Self);
  if (native == nullptr) Py_RETURN_NONE;
  return PyBool_FromLong(native->Pooled);
}

PyObject* GetPoolId(PyObject* Self, void*) {
  TPythonConnection* native = NativeConnection(Self);
  if (native == nullptr) Py_RETURN_NONE;
  return PyLong_FromLong(native->PoolId);
}

PyObject* GetAutocommit(PyObject* Self, void*) {
  TPythonConnection* native = NativeConnection(Self);
  if (native == nullptr) {
    RaisePythonError(ModuleErrorHandler(), "InterfaceError", ClosedText);
    return nullptr;
  }
  return PyBool_FromLong(native->Autocommit);
}

int SetAutocommitAttr(PyObject* Self, PyObject* Value, void*) {
  TPythonConnection* native = NativeConnection(Self);
  if (native == nullptr) {
    RaisePythonError(ModuleErrorHandler(), "InterfaceError", ClosedText);
    return -1;
  }
  if (!CheckOwnConnection(*native)) return -1;
  // Switching on commits.
  TPythonCallScope call;
  if (!call.Enter(Self, Self, &native->ErrorHandler())) return -1;
  native = NativeConnection(Self);
  if (native == nullptr) {
    RaisePythonError(ModuleErrorHandler(), "InterfaceError", ClosedText);
    return -1;
  }
  TPythonErrorHandler* handler = &native->ErrorHandler();
  if (Value == nullptr || GetPythonKind(Value) != ptBool) {
    RaisePythonError(handler, "ProgrammingError", "invalid param type");
    return -1;
  }
  auto* builder = dynamic_cast<TPythonConnectionStringBuilder*>(&native->Builder());
  if (builder == nullptr || !builder->SupportsAutocommit()) {
    RaisePythonError(handler, "NotSupportedError", "autocommit is not supported");
    return -1;
  }
  return PythonGuard<int>(handler, "OperationalError", -1, [&] {
    native->SetAutocommit(Value == Py_True);
    return 0;
  });
}

PyObject* GetErrorClass(PyObject*, void* Closure) {
  PyObject* cls = ModuleTypeInstance()->ErrorType().FindException(static_cast<const char*>(Closure));
  if (cls == nullptr) Py_RETURN_NONE;
  return IncRef(cls);
}
}  // namespace

TPythonConnection* NativeConnection(PyObject* Instance) noexcept {
  return static_cast<TPythonConnection*>(AsInstance(Instance)->Native);
}

TPythonConnection* EnterConnectionCall(TPythonCallScope& Call, PyObject* Connection,
                                       PyObject* Instance) {
  TPythonConnection* native = OpenConnection(Connection);
  if (native == nullptr || !Call.Enter(Instance, Connection, &native->ErrorHandler()))
    return nullptr;
  return Call.Waited() ? OpenConnection(Connection) : native;
}

PyObject* ConnectWithPooling(PyObject* Pooling, PyObject* Args, PyObject* Kwargs) {
  TPythonModuleType* moduleType = ModuleTypeInstance();
  TPythonObjectType* type =
      moduleType != nullptr ? moduleType->TypeClass(TPythonTypeSlot::Connection) : nullptr;
  if (type == nullptr) {
    PyErr_SetString(PyExc_ImportError, "the module is not loaded");
    return nullptr;
  }
  // The class's own two steps, with the settings given in between: the
  // connect runs in the second.
  PyTypeObject* cls = type->TypeObject();
  TPyRef instance(cls->tp_new(cls, Args, Kwargs));
  if (!instance) return nullptr;
  if (TPythonConnection* native = NativeConnection(instance.Get())) native->SetPooling(Pooling);
  if (cls->tp_init(instance.Get(), Args, Kwargs) < 0) return nullptr;
  return instance.Release();
}

bool JoinConnectionParams(PyObject* Kwargs, const TConnectionStringBuilder& Builder,
                          TPythonErrorHandler* Handler, std::string& Text) {
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(Kwargs, &pos, &key, &value)) {
    // The interpreter passes str names only.
    std::string_view form;
    if (!StrUTF8(key, form)) {
      RaisePythonError(Handler, "ProgrammingError",
                       "invalid param name: " + ShownKey(ShownText(key)) + " (it holds " +
                           FirstSurrogate(key) + ", a lone surrogate UTF-8 cannot write)");
      return false;
    }
    const std::string name(form);
    // A name is never quoted: one that would end or split a pair is refused,
    // named as a key of a connection string is (a null character in it
    // escaped).
    if (TConnectionStringBuilder::NeedsQuotes(name)) {
      RaisePythonError(Handler, "ProgrammingError",
                       "invalid param name: " + ShownKey(ShownName(name)));
      return false;
    }
    const TConnectionStringParam* known = Builder.FindParamByName(Trim(name));
    std::string text;
    if (value == Py_None) {
      // None: a key the tables know is not given. Any other name goes on
      // with no value, to be refused as unknown as any value of it is (or
      // dropped, as an empty value of a name the builder lets go is).
      if (known != nullptr) continue;
    } else if (!KeywordValueText(Handler, name, known, value, text)) {
      return false;
    }
    if (!Text.empty()) Text += ';';
    Text += name + "=" +
            (TConnectionStringBuilder::NeedsQuotes(text) ? QuotedStr(text, '"') : text);
  }
  return true;
}

TPythonObject* TPythonConnectionType::CreateObject() {
  return TPythonConnection::New<TPythonConnection>();
}

TPythonObject* TPythonInterBaseConnectionType::CreateObject() {
  return TPythonConnection::New<TPythonInterBaseConnection>();
}

bool TPythonConnectionType::InitType(PyObject* Argument) {
  AddMethod("close", ConnectionClose, METH_NOARGS, PythonDocs(CloseDoc));
  // Cursors come with the cursor type.
  if (Owner() != nullptr && Owner()->TypeClass(TPythonTypeSlot::Cursor) != nullptr)
    AddMethod("cursor", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(ConnectionCursor)),
              METH_VARARGS | METH_KEYWORDS, PythonDocs(CursorDoc));
  AddMethod("commit", ConnectionCommit, METH_NOARGS, PythonDocs(CommitDoc));
  AddMethod("rollback", ConnectionRollback, METH_NOARGS, PythonDocs(RollbackDoc));
  AddMethod("addtypecast", ConnectionAddTypeCast, METH_VARARGS, PythonDocs(AddTypeCastDoc));
  AddMethod("cleartypecast", ConnectionClearTypeCast, METH_NOARGS, PythonDocs(ClearTypeCastDoc));
  AddMember("connectstring", T_OBJECT, offsetof(TPythonInstance, Extra), READONLY,
            PythonDocs(ConnectStringDoc));
  AddGetSet("id", GetId, nullptr, PythonDocs(IdDoc), nullptr);
  AddGetSet("pooled", GetPooled, nullptr, PythonDocs(PooledDoc), nullptr);
  AddGetSet("pool_id", GetPoolId, nullptr, PythonDocs(PoolIdDoc), nullptr);
  AddGetSet("autocommit", GetAutocommit, SetAutocommitAttr, PythonDocs(AutocommitDoc), nullptr);
  for (int i = 0; i < static_cast<int>(std::size(ErrorAttributes)); ++i)
    AddGetSet(ErrorAttributes[i], GetErrorClass, nullptr, PythonDocs(FirstErrorDoc + i),
              const_cast<char*>(ErrorAttributes[i]));
  PyTypeObject* type =
      FillTypeSlots("connection", sizeof(TPythonConnectionInstance), PythonDocs(ConnectionDoc));
  type->tp_methods = Methods();
  type->tp_members = Members();
  type->tp_getset = GetSets();
  type->tp_new = ConnectionNew;
  type->tp_init = ConnectionInit;
  type->tp_dealloc = ConnectionDealloc;
  type->tp_repr = ConnectionRepr;
  // A subclass defined in Python keeps what it likes, its own cursors too,
  // and those cursors hold it: the collector frees such a cycle, and the
  // connection then closes as any dropped connection does.
  JoinCollector(TraversePythonInstance, ClearPythonInstance);
  return TPythonObjectType::InitType(Argument);
}

std::unique_ptr<TPythonObjectType> CreateInterBaseConnectionType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonInterBaseConnectionType>(Owner);
}
