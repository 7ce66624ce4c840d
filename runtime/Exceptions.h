// The exception hierarchy every layer raises from: a base carrying its text,
// and the run-time kinds (conversion, variant, list, range, assignment, abstract
// call, out of memory, failed consistency check, BCD overflow).
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string msg) : Message(std::move(msg)) {}
  ~Exception() override = default;

  const char* what() const noexcept override { return Message.c_str(); }
  // Class name along the run-time class chain, for tests and error reports.
  virtual const char* ClassName() const noexcept { return "Exception"; }

  std::string Message;
};

#define IB_EXCEPTION_CLASS(Name, Base)                                        \
  class Name : public Base {                                                  \
  public:                                                                     \
    using Base::Base;                                                         \
    const char* ClassName() const noexcept override { return #Name; }         \
  };

IB_EXCEPTION_CLASS(EConvertError, Exception)
IB_EXCEPTION_CLASS(EVariantError, Exception)
IB_EXCEPTION_CLASS(EVariantTypeCastError, EVariantError)
IB_EXCEPTION_CLASS(EVariantArrayError, EVariantError)
IB_EXCEPTION_CLASS(EListError, Exception)
IB_EXCEPTION_CLASS(ERangeError, Exception)
IB_EXCEPTION_CLASS(EAssignError, Exception)
IB_EXCEPTION_CLASS(EAbstractError, Exception)
IB_EXCEPTION_CLASS(EOutOfMemory, Exception)
IB_EXCEPTION_CLASS(EAssertionFailed, Exception)
IB_EXCEPTION_CLASS(EBcdException, Exception)
IB_EXCEPTION_CLASS(EBcdOverflowException, EBcdException)
// The silent abort: an operation given up on purpose, which callers pass on
// without reporting it as a fault.
IB_EXCEPTION_CLASS(EAbort, Exception)

// Fixed texts of the run-time errors.
inline constexpr const char* SInvalidVarCast = "Invalid variant type cast";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SAssertionFailed = "Assertion failed";
inline constexpr const char* SAbstractError = "Abstract method called";
inline constexpr const char* SOperationAborted = "Operation aborted";

// "The <Operation> procedure must be overriden" (or "function").
[[noreturn]] void RaiseAbstract(const char* operation, bool isFunction = false);
// "Abstract method called": a slot that a subclass must fill and whose base
// names no operation.
[[noreturn]] void RaiseAbstractError();
[[noreturn]] void RaiseListIndexError(long long index);
[[noreturn]] void RaiseVarCastError();
// "<message> (<component>, line <line>)"
[[noreturn]] void RaiseAssertion(const char* message, const char* component, int line);

// Internal consistency check: IB_ASSERT(cond, "MemData") or with a message.
#define IB_ASSERT(cond, component)                                            \
  do {                                                                        \
    if (!(cond)) ::RaiseAssertion(SAssertionFailed, component, __LINE__);     \
  } while (0)
#define IB_ASSERT_MSG(cond, message, component)                               \
  do {                                                                        \
    if (!(cond)) ::RaiseAssertion(message, component, __LINE__);              \
  } while (0)
