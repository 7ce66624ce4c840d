// Raising helpers for the run-time exception kinds.
#include "runtime/Exceptions.h"

#include "runtime/Format.h"

// isFunction chooses the word "function" or "procedure"; a null operation prints as empty text,
// since FormatArg turns a null pointer into an empty string.
void RaiseAbstract(const char* operation, bool isFunction) {
  throw EAbstractError(Format(isFunction ? "The %s function must be overriden"
                                         : "The %s procedure must be overriden",
                              {operation}));
}

void RaiseAbstractError() { throw EAbstractError(SAbstractError); }

void RaiseListIndexError(long long index) {
  throw EListError(Format(SListIndexError, {index}));
}

void RaiseVarCastError() { throw EVariantTypeCastError(SInvalidVarCast); }

// The line number is printed in decimal through the %d place.
void RaiseAssertion(const char* message, const char* component, int line) {
  throw EAssertionFailed(Format("%s (%s, line %d)", {message, component, line}));
}
