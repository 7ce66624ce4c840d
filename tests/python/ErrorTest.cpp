// Exceptions raised by name and through the guard, with "error_code".
#include <gtest/gtest.h>

#include <new>

#include "foundation/CRTypes.h"
#include "interbase/IBCError.h"
#include "python/Python_Error.h"
#include "tests/python/PythonTestSupport.h"

namespace {

struct RaiseCase {
  const char* ClassName;
  const char* Raised;  // the class's full name
  const char* Text;
};

// Each row passes ClassName with the text "failed". The mixed-case "iMPORTeRROR" is expected to
// raise the built-in ImportError and keep "failed". A name with no class also raises ImportError,
// but its text names the missing class and drops "failed".
TEST(PythonError, RaisingByName) {
  // The shared module object is made on first use; if it is null, the test stops before any class
  // is looked up by name.
  ASSERT_NE(TestModule(), nullptr);
  const RaiseCase cases[] = {
      {"OperationalError", "interbase.IBCOperationalError", "failed"},
      {"ProgrammingError", "interbase.ProgrammingError", "failed"},
      {"InterfaceError", "interbase.InterfaceError", "failed"},
      {"iMPORTeRROR", "ImportError", "failed"},
      {"NoSuchError", "ImportError", "exception class \"NoSuchError\" does not exist"},
  };
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(c.ClassName);
    // The first argument is always null here, so only the class name and the text vary from row to
    // row.
    RaisePythonError(nullptr, c.ClassName, "failed");
    std::string text;
    // TakeError clears the pending error, so each later row starts with no error set.
    EXPECT_EQ(TakeError(&text), c.Raised);
    EXPECT_EQ(text, c.Text);
  }
}

// Runs a body that throws inside the guard and returns the raised value.
template <class TThrow>
PyObject* GuardedFailure(const char* className, TThrow&& raise, std::string& name) {
  // The third argument, nullptr, is what the guard returns on failure. If raise() returned
  // normally, the body would give None and the expectation on result would fail.
  PyObject* result = PythonGuard<PyObject*>(nullptr, className, nullptr, [&]() -> PyObject* {
    raise();
    return IncRef(Py_None);
  });
  EXPECT_EQ(result, nullptr);
  PyObject* value = nullptr;
  // Through value, TakeError hands over the normalized exception instance. The callers own it and
  // wrap it in TPyRef.
  name = TakeError(nullptr, &value);
  return value;
}

std::string ErrorCode(PyObject* value) {
  TPyRef code(PyObject_GetAttrString(value, "error_code"));
  if (!code) {
    PyErr_Clear();
    return "<none>";
  }
  EXPECT_TRUE(PyUnicode_Check(code.Get()));
  return PyObjectToStr(code.Get());
}

// The ECRError code -902 is expected as error_code "-902", and the message alone ("lost") as
// str(value).
TEST(PythonError, GuardCarriesTheCodeOfCodedErrors) {
  ASSERT_NE(TestModule(), nullptr);
  std::string name;
  TPyRef value(GuardedFailure("OperationalError", [] { throw ECRError(-902, "lost"); }, name));
  EXPECT_EQ(name, "interbase.IBCOperationalError");
  EXPECT_EQ(ErrorCode(value.Get()), "-902");
  TPyRef text(PyObject_Str(value.Get()));
  EXPECT_EQ(PyObjectToStr(text.Get()), "lost");
}

// Of the five EIBCError arguments, only the first (-902) is expected to reach error_code.
TEST(PythonError, ClientErrorsCarryTheirSQLCode) {
  ASSERT_NE(TestModule(), nullptr);
  std::string name;
  TPyRef value(GuardedFailure("OperationalError", [] {
    throw EIBCError(-902, 335544344, "I/O error", "", "08001");
  }, name));
  EXPECT_EQ(name, "interbase.IBCOperationalError");
  EXPECT_EQ(ErrorCode(value.Get()), "-902");
}

// None of these three throws carries a code, so every case expects error_code to be absent. A
// thrown int, which has no message, gets the fixed text "Unknown native exception".
TEST(PythonError, GuardCatchesEveryNativeException) {
  ASSERT_NE(TestModule(), nullptr);
  struct {
    const char* Name;
    // A plain function pointer: each captureless lambda in the table converts to it.
    void (*Raise)();
    const char* Text;
  } cases[] = {
      {"plain", [] { throw Exception("plain fault"); }, "plain fault"},
      {"std", [] { throw std::runtime_error("std fault"); }, "std fault"},
      {"other", [] { throw 42; }, "Unknown native exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string name;
    TPyRef value(GuardedFailure("ProgrammingError", c.Raise, name));
    EXPECT_EQ(name, "interbase.ProgrammingError");
    EXPECT_EQ(ErrorCode(value.Get()), "<none>");
    TPyRef text(PyObject_Str(value.Get()));
    EXPECT_EQ(PyObjectToStr(text.Get()), c.Text);
  }
}

// std::bad_alloc is expected to become the built-in MemoryError, not the named ProgrammingError.
TEST(PythonError, OutOfMemoryIsMemoryError) {
  ASSERT_NE(TestModule(), nullptr);
  PyObject* result = PythonGuard<PyObject*>(nullptr, "ProgrammingError", nullptr,
                                            []() -> PyObject* { throw std::bad_alloc(); });
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
  PyErr_Clear();
}

// RaisePendingPythonError throws with a Python error already set. The guard is expected to leave
// that KeyboardInterrupt as it is, not wrap it as OperationalError.
TEST(PythonError, APythonErrorPassesThroughAsItself) {
  ASSERT_NE(TestModule(), nullptr);
  PyObject* result = PythonGuard<PyObject*>(nullptr, "OperationalError", nullptr, []() -> PyObject* {
    PyErr_SetString(PyExc_KeyboardInterrupt, "stop");
    RaisePendingPythonError();
  });
  EXPECT_EQ(result, nullptr);
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing turns the fetched string value into an exception instance, so str(value) gives
  // "stop".
  PyErr_NormalizeException(&type, &value, &traceback);
  TPyRef t(type), v(value), tb(traceback);
  EXPECT_EQ(type, PyExc_KeyboardInterrupt);
  TPyRef text(PyObject_Str(value));
  EXPECT_EQ(PyObjectToStr(text.Get()), "stop");
}

// A ValueError is set before a native Exception is thrown. The ValueError is expected to stay
// pending instead of the OperationalError the throw would otherwise raise.
TEST(PythonError, APendingErrorWinsOverTheNativeFaultItCaused) {
  ASSERT_NE(TestModule(), nullptr);
  PyObject* result = PythonGuard<PyObject*>(nullptr, "OperationalError", nullptr, []() -> PyObject* {
    PyErr_SetString(PyExc_ValueError, "the cause");
    throw Exception("cannot add an item to the iterator");
  });
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
  PyErr_Clear();
}

TEST(PythonError, IntegerSlotsFailWithMinusOne) {
  // For a slot returning int, the failure value -1 is passed as the third argument and comes back
  // unchanged. The PyErr_Clear after the check drops the error the guard set.
  int result = PythonGuard<int>(nullptr, "OperationalError", -1, []() -> int {
    throw Exception("x");
  });
  EXPECT_EQ(result, -1);
  PyErr_Clear();
}

TEST(PythonError, ExceptionListRefusesADuplicateName) {
  ASSERT_NE(TestModule(), nullptr);
  TPythonErrorType& errors = ModuleTypeInstance()->ErrorType();
  int before = errors.GetExceptionCount();
  // Adding "error" again is expected to throw EStringListError and leave the count unchanged.
  EXPECT_THROW(errors.AddException("error", "Exception", ""), EStringListError);
  EXPECT_EQ(errors.GetExceptionCount(), before);
  // The two lookups differ only in case and must find the same entry.
  EXPECT_EQ(errors.FindException("ibcoperationalerror"), errors.FindException("IBCOperationalError"));
}

}  // namespace
