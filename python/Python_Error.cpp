// Exception classes, raising by name, the exception value with "error_code",
// the error handler and what the guard does with a caught exception.
#include "python/Python_Error.h"

#include <unistd.h>

#include "foundation/CRTypes.h"
#include "python/Python_Consts.h"
#include "python/Python_Module.h"
#include "runtime/Text.h"

namespace {
// The standard bases, each with its doc entry, in the order of creation.
struct ExceptionEntry {
  const char* Name;
  const char* Base;  // null: Exception
  int Doc;
};
const ExceptionEntry DbApiExceptions[] = {
    {"Warning", nullptr, pdWarning},
    {"Error", nullptr, pdError},
    {"InterfaceError", "Error", pdInterfaceError},
    {"DatabaseError", "Error", pdDatabaseError},
    {"DataError", "DatabaseError", pdDataError},
    {"OperationalError", "DatabaseError", pdOperationalError},
    {"IntegrityError", "DatabaseError", pdIntegrityError},
    {"InternalError", "DatabaseError", pdInternalError},
    {"ProgrammingError", "DatabaseError", pdProgrammingError},
    {"NotSupportedError", "DatabaseError", pdNotSupportedError},
};
}  // namespace

TPythonErrorType::TPythonErrorType(TPythonModuleType* Owner) : TPythonObjectType(Owner) {
  names_.SetSorted(true);
  names_.Duplicates = TDuplicates::dupError;
}

TPythonErrorType::~TPythonErrorType() = default;

TPythonErrorType::TExceptionClass::~TExceptionClass() {
  // At unload after the interpreter has finished, its objects are gone.
  if (Py_IsInitialized()) ClearRef(Class);
}

bool TPythonErrorType::CreateExceptions() {
  for (const ExceptionEntry& e : DbApiExceptions) {
    PyObject* base = e.Base ? FindException(e.Base) : PyExc_Exception;
    if (AddException(e.Name, base, PythonDocs(e.Doc)) == nullptr) return false;
  }
  return true;
}

PyObject* TPythonErrorType::AddException(const std::string& Name, PyObject* Base,
                                         const std::string& Doc) {
  std::string moduleName = Owner() ? Owner()->GetModuleInfoClass().GetModuleName() : "";
  std::string fullName = moduleName + "." + Name;
  TPyRef cls(PyErr_NewExceptionWithDoc(fullName.c_str(), Doc.empty() ? nullptr : Doc.c_str(),
                                       Base, nullptr));
  if (!cls) return nullptr;
  auto entry = std::make_unique<TExceptionClass>(cls.Release());
  classes_.reserve(classes_.size() + 1);  // so the entry joins both or neither
  // A duplicate name raises here, and the entry then releases the class.
  names_.AddObject(Name, entry.get());
  classes_.push_back(std::move(entry));
  return classes_.back()->Class;
}

PyObject* TPythonErrorType::AddException(const std::string& Name, const std::string& BaseName,
                                         const std::string& Doc) {
  return AddException(Name, FindException(BaseName), Doc);
}

PyObject* TPythonErrorType::FindException(const std::string& Name) const {
  int index;
  if (!names_.Find(Name, index)) return nullptr;
  return static_cast<TExceptionClass*>(names_.Objects(index))->Class;
}

PyObject* TPythonErrorType::GetException(int Index) const {
  if (Index < 0 || Index >= names_.Count()) return nullptr;
  return static_cast<TExceptionClass*>(names_.Objects(Index))->Class;
}

std::string TPythonErrorType::GetExceptionName(int Index) const {
  if (Index < 0 || Index >= names_.Count()) return {};
  return names_.Strings(Index);
}

namespace {
// A message as Python shows it: the client hands over its lines joined by a
// carriage return alone, which a terminal would print over one another.
std::string PythonMessage(const std::string& Message) {
  std::string text;
  text.reserve(Message.size());
  for (size_t i = 0; i < Message.size(); ++i) {
    if (Message[i] != '\r') {
      text += Message[i];
    } else if (i + 1 >= Message.size() || Message[i + 1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

// The message as a str, read in Codec's set; bytes the set cannot read are
// replaced so the text still reaches Python.
PyObject* MessageObject(const std::string& Message,
                        const TPythonTextCodec& Codec = TPythonTextCodec()) {
  const std::string text = PythonMessage(Message);
  return DecodeServerText(Codec, text.data(), static_cast<Py_ssize_t>(text.size()));
}
}  // namespace

PyObject* TPythonErrorType::CreateExceptionValue(PyObject* Class, const std::exception& Error,
                                                 const TPythonTextCodec* ServerTexts) {
  TPyRef message(ServerTexts != nullptr && IsServerError(Error)
                     ? MessageObject(Error.what(), *ServerTexts)
                     : MessageObject(Error.what()));
  if (!message) return nullptr;
  PyObject* value = PyObject_CallFunctionObjArgs(Class, message.Get(), nullptr);
  if (value == nullptr) return nullptr;
  if (auto* coded = dynamic_cast<const ECRError*>(&Error))
    SetAttrStr(value, "error_code", std::to_string(coded->ErrorCode));
  return value;
}

TPythonErrorHandler::TPythonErrorHandler(TObject* Owner) : owner_(Owner), handler_(IncRef(Py_None)) {}

TPythonErrorHandler::~TPythonErrorHandler() {
  if (Py_IsInitialized()) ClearRef(handler_);
}

void TPythonErrorHandler::SetErrorHandler(PyObject* Handler) {
  if (Handler == handler_) return;
  SetRef(handler_, IncRef(Handler));
}

int TPythonErrorHandler::Traverse(visitproc visit, void* arg) const {
  Py_VISIT(handler_);
  return 0;
}

void TPythonErrorHandler::ClearHandler() noexcept { SetRef(handler_, IncRef(Py_None)); }

// The error type is the module type's first slot.
TPythonErrorType& TPythonModuleType::ErrorType() const {
  auto* errors = static_cast<TPythonErrorType*>(TypeClass(TPythonTypeSlot::Error));
  IB_ASSERT(errors != nullptr, "Python_Module");
  return *errors;
}

namespace {
// The class for a name, or null with the replacement message for ImportError.
PyObject* FindClass(const std::string& ClassName, std::string& missingMessage) {
  if (SameText(ClassName, "ImportError")) return PyExc_ImportError;
  TPythonModuleType* moduleType = ModuleTypeInstance();
  if (moduleType != nullptr) {
    const TPythonErrorType& errors = moduleType->ErrorType();
    if (PyObject* cls = errors.FindException(errors.GetPrefix() + ClassName)) return cls;
    if (PyObject* cls = errors.FindException(ClassName)) return cls;
  }
  missingMessage = "exception class \"" + ClassName + "\" does not exist";
  return nullptr;
}
}  // namespace

void SetErrorText(TPythonErrorHandler*, PyObject* Class, const std::string& Message) {
  TPyRef text(MessageObject(Message));
  if (!text) return;
  PyErr_SetObject(Class, text.Get());
}

void SetErrorValue(TPythonErrorHandler*, PyObject* Class, PyObject* Value) {
  PyErr_SetObject(Class, Value);
}

void RaisePythonError(TPythonErrorHandler* Handler, const std::string& ClassName,
                      const std::string& Message) {
  std::string missing;
  PyObject* cls = FindClass(ClassName, missing);
  if (cls == nullptr)
    SetErrorText(Handler, PyExc_ImportError, missing);
  else
    SetErrorText(Handler, cls, Message);
}

void RaisePythonException(TPythonErrorHandler* Handler, const std::string& ClassName,
                          const std::exception& Error) {
  std::string missing;
  PyObject* cls = FindClass(ClassName, missing);
  if (cls == nullptr) return SetErrorText(Handler, PyExc_ImportError, missing);
  if (cls == PyExc_ImportError) return SetErrorText(Handler, cls, Error.what());
  TPyRef value(ModuleTypeInstance()->ErrorType().CreateExceptionValue(
      cls, Error, Handler != nullptr ? &Handler->ServerTexts : nullptr));
  if (value)
    SetErrorValue(Handler, cls, value.Get());
  else
    SetErrorText(Handler, cls, Error.what());  // replaces the class's own error
}

void RaisePythonErrorClass(TPythonErrorHandler* Handler, PyObject* Class, const std::string& Message) {
  SetErrorText(Handler, Class, Message);
}

void RaisePythonErrorValue(TPythonErrorHandler* Handler, PyObject* Class, PyObject* Value) {
  SetErrorValue(Handler, Class, Value);
}

struct EPythonError::TState {
  PyObject* Type = nullptr;
  PyObject* Value = nullptr;
  PyObject* Traceback = nullptr;
  bool Restored = false;
  ~TState() {
    XDecRef(Type);
    XDecRef(Value);
    XDecRef(Traceback);
  }
};

namespace {
std::string PendingErrorName() {
  PyObject* type = PyErr_Occurred();
  if (type == nullptr || !PyType_Check(type)) return "Python exception";
  return std::string("Python exception ") + reinterpret_cast<PyTypeObject*>(type)->tp_name;
}
}  // namespace

EPythonError::EPythonError() : Exception(PendingErrorName()), state_(std::make_shared<TState>()) {
  PyErr_Fetch(&state_->Type, &state_->Value, &state_->Traceback);
}

void EPythonError::Restore() const noexcept {
  if (state_->Restored) return;
  state_->Restored = true;
  if (state_->Type == nullptr) {
    PyErr_SetString(PyExc_SystemError, "error return without exception set");
    return;
  }
  PyErr_Restore(state_->Type, state_->Value, state_->Traceback);
  state_->Type = state_->Value = state_->Traceback = nullptr;
}

void RaisePendingPythonError() { throw EPythonError(); }

void ParkEndedThread() noexcept {
  for (;;) pause();
}

void RaiseCaughtException(TPythonErrorHandler* Handler, const char* ClassName,
                          std::exception_ptr Caught) noexcept {
  try {
    try {
      std::rethrow_exception(Caught);
    } catch (const EPythonError& e) {
      // An error raised since goes; the caller's own is the one to report.
      if (PyErr_Occurred()) PyErr_Clear();
      e.Restore();
    } catch (const std::bad_alloc&) {
      if (!PyErr_Occurred()) PyErr_NoMemory();
    } catch (const std::exception& e) {
      // A native fault that a failed Python call caused leaves that call's
      // error in place: it tells what happened.
      if (PyErr_Occurred()) return;
      RaisePythonException(Handler, ClassName, e);
    } catch (...) {
      if (PyErr_Occurred()) return;
      RaisePythonException(Handler, ClassName, Exception("Unknown native exception"));
    }
  } catch (...) {
    PyErr_NoMemory();
  }
}
