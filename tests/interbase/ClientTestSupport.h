// Helpers of the provider's tests: the fake client libraries, a registry of
// a test's own, and the message of an exception a call raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "interbase/IBCCall.h"
#include "runtime/ScopeExit.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/tests/GdsTestApi.h"  // ScopedEnv

// "bare", "firebird", "long_version", "v6_10", "master_none" or "master_raises"
// (see fakeclients/FakeClient.cpp).
inline std::string FakeClientPath(const std::string& kind) {
  return std::string(IB_FAKE_CLIENT_DIR) + "/fake_" + kind + ".so";
}

// The message of the exception that call raises, or "(none)".
inline std::string RaisedMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(none)";
}

// A registry of the test's own, so that a library's version is read under
// the switches the test sets.
inline std::unique_ptr<TGDSList> OwnRegistry() { return std::make_unique<TGDSList>(); }

// Runs Body as InterBase's client and again as Firebird 3's: a registry of
// its own, loaded while the stand-in answers as that client.
inline void ForEachClientIdentity(const std::function<void(bool Firebird)>& Body) {
  for (bool firebird : {false, true}) {
    SCOPED_TRACE(firebird ? "Firebird client" : "InterBase client");
    std::unique_ptr<ScopedEnv> env;
    if (firebird) env = std::make_unique<ScopedEnv>("IB_GDS_CLIENT", "firebird");
    TGDSList* processRegistry = GDSList;
    auto registry = OwnRegistry();
    GDSList = registry.get();
    TScopeExit restore([&] { GDSList = processRegistry; });
    Body(firebird);
  }
}
