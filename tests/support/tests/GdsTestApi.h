// The stand-in client library loaded the way the provider loads a client
// ("libcrypt.so" first, then the library with lazy binding, entry points by
// name), with a small session helper for the tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/InterBaseApi.h"
#include "tests/support/TestDatabase.h"

struct GdsApi {
  void* handle = nullptr;
  IbAttachDatabaseFn attach = nullptr;
  IbHandleFn detach = nullptr;
  IbInfoFn databaseInfo = nullptr;
  IbStartMultipleFn startMultiple = nullptr;
  IbHandleFn commit = nullptr;
  IbHandleFn rollback = nullptr;
  IbAllocStatement2Fn allocStatement = nullptr;
  IbPrepareFn prepare = nullptr;
  IbDescribeFn describe = nullptr;
  IbDescribeFn describeBind = nullptr;
  IbExecuteFn execute = nullptr;
  IbExecute2Fn execute2 = nullptr;
  IbExecuteImmediateFn executeImmediate = nullptr;
  IbExecImmed2Fn execImmed2 = nullptr;
  IbFetchFn fetch = nullptr;
  IbFreeStatementFn freeStatement = nullptr;
  IbCreateBlob2Fn createBlob = nullptr;
  IbOpenBlob2Fn openBlob = nullptr;
  IbGetSegmentFn getSegment = nullptr;
  IbPutSegmentFn putSegment = nullptr;
  IbHandleFn closeBlob = nullptr;
  IbArrayLookup2Fn lookupBounds2 = nullptr;
  IbArraySlice2Fn getSlice2 = nullptr;
  IbArraySlice2Fn putSlice2 = nullptr;
  IbInterpreteFn interprete = nullptr;
  IbSqlcodeFn sqlcode = nullptr;
  IbGetClientVersionFn clientVersion = nullptr;
  IbGetClientNumberFn clientMajor = nullptr;
  IbGetClientNumberFn clientMinor = nullptr;
  IbTestRememberedFn remembered = nullptr;
  IbTestCallsFn calls = nullptr;
  IbTestEventsFn heldEvents = nullptr;
  IbTestEventsFn releaseEvents = nullptr;
  IbTestEventsFn overlappingCalls = nullptr;

  template <typename T>
  void Bind(T& slot, const char* name) {
    slot = reinterpret_cast<T>(dlsym(handle, name));
  }
};

// Loaded once per process; null entries fail the tests that use them.
inline const GdsApi& Gds() {
  static GdsApi api = [] {
    GdsApi a;
    dlopen("libcrypt.so", RTLD_LAZY);
    a.handle = dlopen(TestClientLibraryPath(), RTLD_LAZY);
    if (!a.handle) return a;
    a.Bind(a.attach, "isc_attach_database");
    a.Bind(a.detach, "isc_detach_database");
    a.Bind(a.databaseInfo, "isc_database_info");
    a.Bind(a.startMultiple, "isc_start_multiple");
    a.Bind(a.commit, "isc_commit_transaction");
    a.Bind(a.rollback, "isc_rollback_transaction");
    a.Bind(a.allocStatement, "isc_dsql_alloc_statement2");
    a.Bind(a.prepare, "isc_dsql_prepare");
    a.Bind(a.describe, "isc_dsql_describe");
    a.Bind(a.describeBind, "isc_dsql_describe_bind");
    a.Bind(a.execute, "isc_dsql_execute");
    a.Bind(a.execute2, "isc_dsql_execute2");
    a.Bind(a.executeImmediate, "isc_dsql_execute_immediate");
    a.Bind(a.execImmed2, "isc_dsql_exec_immed2");
    a.Bind(a.fetch, "isc_dsql_fetch");
    a.Bind(a.freeStatement, "isc_dsql_free_statement");
    a.Bind(a.createBlob, "isc_create_blob2");
    a.Bind(a.openBlob, "isc_open_blob2");
    a.Bind(a.getSegment, "isc_get_segment");
    a.Bind(a.putSegment, "isc_put_segment");
    a.Bind(a.closeBlob, "isc_close_blob");
    a.Bind(a.lookupBounds2, "isc_array_lookup_bounds2");
    a.Bind(a.getSlice2, "isc_array_get_slice2");
    a.Bind(a.putSlice2, "isc_array_put_slice2");
    a.Bind(a.interprete, "isc_interprete");
    a.Bind(a.sqlcode, "isc_sqlcode");
    a.Bind(a.clientVersion, "isc_get_client_version");
    a.Bind(a.clientMajor, "isc_get_client_major_version");
    a.Bind(a.clientMinor, "isc_get_client_minor_version");
    a.Bind(a.remembered, "ibtest_remembered");
    a.Bind(a.calls, "ibtest_calls");
    a.Bind(a.heldEvents, "ibtest_held_events");
    a.Bind(a.releaseEvents, "ibtest_release_events");
    a.Bind(a.overlappingCalls, "ibtest_overlapping_calls");
    return a;
  }();
  return api;
}

// The client's message for a status vector.
inline std::string StatusText(const IbStatus* status) {
  std::string text;
  char line[1024];
  const IbStatus* p = status;
  while (Gds().interprete(line, &p)) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

// Sets or clears (value null) an environment variable: where the stand-in
// is loaded, through it, under the lock its threads read its switches with
// (glibc's setenv can move the environment's array under a concurrent
// getenv); before it is loaded, nothing else reads them.
inline void SetTestEnv(const char* name, const char* value) {
  using SetFn = void (*)(const char*, const char*);
  if (void* loaded = dlopen(TestClientLibraryPath(), RTLD_LAZY | RTLD_NOLOAD)) {
    const auto set = reinterpret_cast<SetFn>(dlsym(loaded, "ibtest_setenv"));
    if (set) set(name, value);
    dlclose(loaded);
    if (set) return;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    if (old) old_ = old, hadOld_ = true;
    SetTestEnv(name, value);
  }
  ~ScopedEnv() { SetTestEnv(name_, hadOld_ ? old_.c_str() : nullptr); }

private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// A descriptor area of either layout, 8-byte aligned.
class Sqlda {
public:
  Sqlda(int n, int16_t version = kIbSqldaVersion2) {
    storage_.assign((IbSqldaSize(version, n) + 7) / 8, 0);
    Header()->version = version;
    Header()->sqln = int16_t(n);
    Header()->sqld = int16_t(n);
  }
  IbXSQLDA* Header() { return reinterpret_cast<IbXSQLDA*>(storage_.data()); }
  IbXSQLVAR* Var(int i) { return IbVarV2(Header(), i); }
  IbXSQLVAR_V1* VarV1(int i) { return IbVarV1(Header(), i); }
  int16_t Count() { return Header()->sqld; }

private:
  std::vector<uint64_t> storage_;
};

// One attachment with one transaction, failing the test on client errors.
class Session {
public:
  IbStatus status[kIbStatusLength] = {};
  IbHandle db = 0;
  IbHandle tr = 0;

  void Attach(const std::string& path, const std::string& dpb = std::string(1, '\1')) {
    ASSERT_EQ(Gds().attach(status, int16_t(path.size()), path.c_str(), &db, int16_t(dpb.size()),
                           dpb.data()),
              0)
        << StatusText(status);
  }
  void Start(const std::string& tpb = "\3\2\7\11") {  // concurrency, nowait, write
    IbTeb teb = {&db, IbLong(tpb.size()), tpb.data()};
    ASSERT_EQ(Gds().startMultiple(status, &tr, 1, &teb), 0) << StatusText(status);
  }
  void Commit() { ASSERT_EQ(Gds().commit(status, &tr), 0) << StatusText(status); }
  void Exec(const std::string& sql) {
    ASSERT_EQ(Gds().executeImmediate(status, &db, &tr, uint16_t(sql.size()), sql.c_str(), 3, nullptr), 0)
        << sql << ": " << StatusText(status);
  }
  // The single integer a statement such as SELECT COUNT(*) answers (-1 when
  // it fails).
  int64_t Count(const std::string& sql) {
    Sqlda out(1);
    int64_t n = -1;
    int16_t ind = 0;
    out.Var(0)->sqltype = kIbSqlInt64 | 1;
    out.Var(0)->sqllen = 8;
    out.Var(0)->sqldata = reinterpret_cast<char*>(&n);
    out.Var(0)->sqlind = &ind;
    EXPECT_EQ(Gds().execImmed2(status, &db, &tr, 0, sql.c_str(), 3, nullptr, out.Header()), 0)
        << sql << ": " << StatusText(status);
    return n;
  }
  void Detach() {
    if (tr) Gds().rollback(status, &tr);
    if (db) {
      EXPECT_EQ(Gds().detach(status, &db), 0) << StatusText(status);
    }
    tr = db = 0;
  }
  ~Session() { Detach(); }
};
