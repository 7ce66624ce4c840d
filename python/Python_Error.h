// The DB API exception classes, raising them by name from native code, the
// per-object error handler, and the guard around every entry the interpreter
// calls, through which no native exception passes.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "python/Python_Classes.h"
#include "python/Python_TextCodec.h"
#include "runtime/Classes.h"
#include "runtime/Exceptions.h"

// The holder of the exception classes. Its own type object is never readied
// or published: its InitType creates the classes.
class TPythonErrorType : public TPythonObjectType {
  IB_OBJECT_CLASS(TPythonErrorType, TPythonObjectType)

public:
  explicit TPythonErrorType(TPythonModuleType* Owner);
  ~TPythonErrorType() override;

  bool InitType(PyObject*) override { return CreateExceptions(); }
  virtual bool CreateExceptions();
  // Prepended to a name when raising by name ("IBC" for InterBase).
  virtual std::string GetPrefix() const { return {}; }
  // The exception instance for a native exception (new reference), with
  // "error_code" for a coded data-access error; null when the class refused
  // the message (its error then stays set). The message of a server error
  // is read in ServerTexts (null: as UTF-8), any other as UTF-8.
  virtual PyObject* CreateExceptionValue(PyObject* Class, const std::exception& Error,
                                         const TPythonTextCodec* ServerTexts = nullptr);
  // Whether the exception carries the server's own text; none here.
  virtual bool IsServerError(const std::exception&) const { return false; }

  // A new class named <module>.<Name>, kept in the list (borrowed result).
  PyObject* AddException(const std::string& Name, PyObject* Base, const std::string& Doc);
  PyObject* AddException(const std::string& Name, const std::string& BaseName,
                         const std::string& Doc);
  PyObject* FindException(const std::string& Name) const;  // borrowed, or null
  PyObject* GetException(int Index) const;                  // borrowed, or null
  std::string GetExceptionName(int Index) const;
  int GetExceptionCount() const noexcept { return names_.Count(); }

private:
  // One class with the list's reference to it.
  class TExceptionClass : public TObject {
  public:
    explicit TExceptionClass(PyObject* owned) : Class(owned) {}
    ~TExceptionClass() override;
    PyObject* Class;
  };

  // Names kept sorted (a-z folded, duplicates refused), each with its class.
  TStringList names_;
  std::vector<std::unique_ptr<TExceptionClass>> classes_;
};

// One per informative object. The handler object is a call-out for a user
// error handler that the module never installs, so it stays None.
class TPythonErrorHandler : public TObject {
  IB_OBJECT_CLASS(TPythonErrorHandler, TObject)

public:
  explicit TPythonErrorHandler(TObject* Owner);
  ~TPythonErrorHandler() override;
  TPythonErrorHandler(const TPythonErrorHandler&) = delete;
  TPythonErrorHandler& operator=(const TPythonErrorHandler&) = delete;

  TObject* Owner() const noexcept { return owner_; }
  PyObject* Handler() const noexcept { return handler_; }
  void SetErrorHandler(PyObject* Handler);
  // The collector's view of the handler object, and its release: the
  // handler goes back to None, so that readers always find an object.
  int Traverse(visitproc visit, void* arg) const;
  void ClearHandler() noexcept;

  // The set of the server's texts (its error messages) for the owner's
  // operations: the owner's connection's; UTF-8 until it is known.
  TPythonTextCodec ServerTexts;

private:
  TObject* owner_;
  PyObject* handler_;
};

// Raising. All set the interpreter's error and return; the calling entry
// then returns its failure value. A class name is looked up with the error
// type's prefix first; "ImportError" (any case) is the standard class; an
// unknown name raises ImportError naming it.
void RaisePythonError(TPythonErrorHandler* Handler, const std::string& ClassName,
                      const std::string& Message);
void RaisePythonException(TPythonErrorHandler* Handler, const std::string& ClassName,
                          const std::exception& Error);
void RaisePythonErrorClass(TPythonErrorHandler* Handler, PyObject* Class, const std::string& Message);
void RaisePythonErrorValue(TPythonErrorHandler* Handler, PyObject* Class, PyObject* Value);
void SetErrorText(TPythonErrorHandler* Handler, PyObject* Class, const std::string& Message);
void SetErrorValue(TPythonErrorHandler* Handler, PyObject* Class, PyObject* Value);

// A Python exception already set, carried through native code unchanged: it
// is taken from the interpreter where it was found (type, value and
// traceback) and set again by the guard, so that a KeyboardInterrupt or a
// MemoryError raised by the caller's code arrives as itself.
class EPythonError : public Exception {
public:
  // Takes the interpreter's pending error; with none pending, the guard will
  // raise SystemError.
  EPythonError();
  const char* ClassName() const noexcept override { return "EPythonError"; }
  // Sets the carried error as the interpreter's current one; only the first
  // call of all copies does.
  void Restore() const noexcept;

private:
  struct TState;
  std::shared_ptr<TState> state_;
};

// Throws the interpreter's pending error as an EPythonError.
[[noreturn]] void RaisePendingPythonError();

// Reports whatever the guard caught as the named class. A Python error that
// is pending, or carried by an EPythonError, stays itself; std::bad_alloc
// becomes MemoryError. Never raises: when even the report fails, the
// interpreter's out-of-memory error is set.
void RaiseCaughtException(TPythonErrorHandler* Handler, const char* ClassName,
                          std::exception_ptr Caught) noexcept;

// The interpreter ends a daemon thread that wants its lock back during the
// exit by unwinding the thread's stack. Such a thread stops here for good
// instead: going on would leave through frames that must not unwind, and
// the process is about to end anyway.
[[noreturn]] void ParkEndedThread() noexcept;

// The guard around every entry the interpreter calls: runs Body and returns
// its result; any native exception is raised as ClassName and Failure comes
// back (null, or -1 for integer slots).
// The ending thread's unwinding carries no exception object, which the
// sanitizer's check of the catch's reference would take for a fault.
template <class TResult, class TBody>
__attribute__((no_sanitize("null"))) TResult PythonGuard(TPythonErrorHandler* Handler,
                                                 const char* ClassName, TResult Failure,
                                                 TBody&& Body) noexcept {
  try {
    return std::forward<TBody>(Body)();
  } catch (abi::__forced_unwind&) {
    ParkEndedThread();
  } catch (...) {
    RaiseCaughtException(Handler, ClassName, std::current_exception());
    return Failure;
  }
}
