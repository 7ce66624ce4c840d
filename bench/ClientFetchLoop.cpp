// A plain loop of client calls that fetches every row of a statement, as a
// shared object that bench/fetch_bench.py loads into its own process: the
// yardstick the module's fetchall() is measured against, on the same
// embedded engine and the same database.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/InterBaseApi.h"

namespace {

struct TClient {
  IbAttachDatabaseFn attach;
  IbHandleFn detach, commit;
  IbStartMultipleFn start;
  IbAllocStatement2Fn alloc;
  IbPrepareFn prepare;
  IbExecuteFn execute;
  IbFetchFn fetch;
  IbFreeStatementFn free;
};

template <class F>
bool Find(void* Library, const char* Name, F& Slot) {
  Slot = reinterpret_cast<F>(dlsym(Library, Name));
  return Slot != nullptr;
}

// Bytes of a variable's value in the client's form.
size_t DataSize(const IbXSQLVAR& Var) {
  return (Var.sqltype & ~1) == kIbSqlVarying ? size_t(Var.sqllen) + 2 : size_t(Var.sqllen);
}

}  // namespace

// Attaches to Database through the client library, runs Sql and fetches
// every row into one row of buffers. Returns the rows (and the seconds of
// execute and fetch), or -1 with a reason in Error.
extern "C" __attribute__((visibility("default"))) long long bench_client_fetch(
    const char* ClientLibrary, const char* Database, const char* Sql, double* Seconds,
    char* Error, int ErrorSize) {
  auto fail = [&](const char* What) {
    std::snprintf(Error, size_t(ErrorSize), "%s", What);
    return -1LL;
  };
  void* library = dlopen(ClientLibrary, RTLD_NOW);
  if (library == nullptr) return fail("cannot load the client library");
  TClient c{};
  if (!Find(library, "isc_attach_database", c.attach) ||
      !Find(library, "isc_detach_database", c.detach) ||
      !Find(library, "isc_commit_transaction", c.commit) ||
      !Find(library, "isc_start_multiple", c.start) ||
      !Find(library, "isc_dsql_alloc_statement2", c.alloc) ||
      !Find(library, "isc_dsql_prepare", c.prepare) ||
      !Find(library, "isc_dsql_execute", c.execute) ||
      !Find(library, "isc_dsql_fetch", c.fetch) ||
      !Find(library, "isc_dsql_free_statement", c.free))
    return fail("the client library lacks an entry point");
  IbStatus status[kIbStatusLength] = {};
  IbHandle db = 0, tr = 0, st = 0;
  if (c.attach(status, 0, Database, &db, 0, nullptr) != 0) return fail("attach failed");
  IbTeb teb{&db, 0, nullptr};
  if (c.start(status, &tr, 1, &teb) != 0) return fail("start failed");
  const int columns = 32;
  std::vector<char> area(IbSqldaSize(kIbSqldaVersion2, columns));
  auto* sqlda = reinterpret_cast<IbXSQLDA*>(area.data());
  sqlda->version = kIbSqldaVersion2;
  sqlda->sqln = columns;
  if (c.alloc(status, &db, &st) != 0 || c.prepare(status, &tr, &st, 0, Sql, 3, sqlda) != 0)
    return fail("prepare failed");
  std::vector<std::vector<char>> data(size_t(sqlda->sqld));
  std::vector<int16_t> nulls(size_t(sqlda->sqld));
  for (int i = 0; i < sqlda->sqld; ++i) {
    IbXSQLVAR& var = *IbVarV2(sqlda, i);
    data[size_t(i)].resize(DataSize(var) + 8);
    var.sqldata = data[size_t(i)].data();
    var.sqlind = &nulls[size_t(i)];
  }
  const auto start = std::chrono::steady_clock::now();
  if (c.execute(status, &tr, &st, 3, nullptr) != 0) return fail("execute failed");
  long long rows = 0;
  IbStatus result;
  while ((result = c.fetch(status, &st, 3, sqlda)) == 0) ++rows;
  *Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != 100) return fail("fetch failed");
  c.free(status, &st, kIbDsqlDrop);
  c.commit(status, &tr);
  c.detach(status, &db);
  return rows;
}
