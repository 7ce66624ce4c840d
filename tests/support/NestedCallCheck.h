// Client call scopes in test programs: one opened inside another on the same
// thread fails the running test, since the call lock would be taken twice.
#pragma once

#include <gtest/gtest.h>

#include "interbase/IBCCall.h"

inline void FailNestedCallScope() {
  ADD_FAILURE() << "a client call scope opened inside another on the same thread";
}

// Call once at namespace scope:
//   static const bool nestedCalls = FailNestedCallScopes();
inline bool FailNestedCallScopes() {
  GDSNestedCallHook = &FailNestedCallScope;
  return true;
}
