// Plain loops of client calls, as a shared object that the benchmark scripts
// load into a process of their own: the yardsticks the module is measured
// against, on the same embedded engine, stand-in client and database.
// A fetch of every row, single-row selects of a prepared statement, a
// prepared INSERT executed once per row (also with a RETURNING clause whose
// value comes back in the execution's output message), and rounds of
// prepare, execute and fetch (which also run on Firebird's own client, to
// weigh the stand-in), and a prepared INSERT of a new text BLOB per row.
#include <dlfcn.h>
#include <time.h>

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
  IbDescribeFn describeBind;
  IbExecuteFn execute;
  IbExecute2Fn execute2;
  IbFetchFn fetch;
  IbFreeStatementFn free;
  IbCreateBlob2Fn createBlob;
  IbPutSegmentFn putSegment;
  IbHandleFn closeBlob;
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

// A descriptor area with its own buffers for every variable.
struct TArea {
  std::vector<char> Bytes;
  std::vector<std::vector<char>> Data;
  std::vector<int16_t> Nulls;

  explicit TArea(int Columns) : Bytes(IbSqldaSize(kIbSqldaVersion2, Columns)) {
    Get()->version = kIbSqldaVersion2;
    Get()->sqln = int16_t(Columns);
  }
  IbXSQLDA* Get() { return reinterpret_cast<IbXSQLDA*>(Bytes.data()); }
  IbXSQLVAR& Var(int I) { return *IbVarV2(Get(), I); }
  int Count() { return Get()->sqld; }
  void Bind() {
    Data.resize(size_t(Count()));
    Nulls.assign(size_t(Count()), 0);
    for (int i = 0; i < Count(); ++i) {
      Data[size_t(i)].assign(DataSize(Var(i)) + 8, 0);
      Var(i).sqldata = Data[size_t(i)].data();
      Var(i).sqlind = &Nulls[size_t(i)];
    }
  }
  // Every byte of every non-null value of the current row, folded, so that
  // the loop reads what the client wrote.
  uint64_t Touch() {
    uint64_t sum = 0;
    for (int i = 0; i < Count(); ++i) {
      if (Nulls[size_t(i)] == -1) continue;
      const IbXSQLVAR& var = Var(i);
      size_t size = DataSize(var);
      if ((var.sqltype & ~1) == kIbSqlVarying) {
        uint16_t length;
        std::memcpy(&length, var.sqldata, 2);
        size = size_t(length) + 2;
      }
      for (size_t k = 0; k < size; ++k) sum = sum * 31 + uint8_t(var.sqldata[k]);
    }
    return sum;
  }
};

// The login every attachment of the loops sends (bench_client_login): a
// user name and password in a version-1 parameter block; empty for none.
std::vector<char> g_login;

void AddLoginItem(char Item, const char* Value) {
  const size_t length = std::strlen(Value);
  if (length == 0 || length > 255) return;
  g_login.push_back(Item);
  g_login.push_back(char(length));
  g_login.insert(g_login.end(), Value, Value + length);
}

// The character set every attachment of the loops names
// (bench_client_charset); empty for none.
std::string g_charset;

// Rows between two commits of bench_client_insert (bench_client_commit_every);
// 0 for one commit at the end.
long long g_commitEvery = 0;

// An attachment, one transaction and one statement, released in order.
struct TSession {
  TClient C{};
  IbStatus Status[kIbStatusLength] = {};
  IbHandle Db = 0, Tr = 0, St = 0;
  std::string Failure;

  bool Open(const char* ClientLibrary, const char* Database) {
    void* library = dlopen(ClientLibrary, RTLD_NOW);
    if (library == nullptr) return Fail("cannot load the client library");
    if (!Find(library, "isc_attach_database", C.attach) ||
        !Find(library, "isc_detach_database", C.detach) ||
        !Find(library, "isc_commit_transaction", C.commit) ||
        !Find(library, "isc_start_multiple", C.start) ||
        !Find(library, "isc_dsql_alloc_statement2", C.alloc) ||
        !Find(library, "isc_dsql_prepare", C.prepare) ||
        !Find(library, "isc_dsql_describe_bind", C.describeBind) ||
        !Find(library, "isc_dsql_execute", C.execute) ||
        !Find(library, "isc_dsql_execute2", C.execute2) ||
        !Find(library, "isc_dsql_fetch", C.fetch) ||
        !Find(library, "isc_dsql_free_statement", C.free) ||
        !Find(library, "isc_create_blob2", C.createBlob) ||
        !Find(library, "isc_put_segment", C.putSegment) ||
        !Find(library, "isc_close_blob", C.closeBlob))
      return Fail("the client library lacks an entry point");
    std::vector<char> dpb = g_login;
    if (!g_charset.empty() && g_charset.size() <= 255) {
      if (dpb.empty()) dpb.push_back(1);  // isc_dpb_version1
      dpb.push_back(48);                  // isc_dpb_lc_ctype
      dpb.push_back(char(g_charset.size()));
      dpb.insert(dpb.end(), g_charset.begin(), g_charset.end());
    }
    if (C.attach(Status, 0, Database, &Db, int16_t(dpb.size()), dpb.empty() ? nullptr : dpb.data()) !=
        0)
      return Fail("attach failed");
    if (!Start()) return false;
    return C.alloc(Status, &Db, &St) == 0 || Fail("allocating the statement failed");
  }
  bool Start() {
    IbTeb teb{&Db, 0, nullptr};
    return C.start(Status, &Tr, 1, &teb) == 0 || Fail("start failed");
  }
  // Commits the transaction and starts the next; the statement stays prepared.
  bool CommitAndStart() {
    return (C.commit(Status, &Tr) == 0 || Fail("commit failed")) && Start();
  }
  bool Prepare(const char* Sql, TArea& Out) {
    return C.prepare(Status, &Tr, &St, 0, Sql, 3, Out.Get()) == 0 || Fail("prepare failed");
  }
  bool Prepare(const char* Sql, IbXSQLDA* Out) {
    return C.prepare(Status, &Tr, &St, 0, Sql, 3, Out) == 0 || Fail("prepare failed");
  }
  // Prepares Sql and describes its input parameters into In, which must
  // have room for all of them (or exactly One where asked).
  bool PrepareWithInputs(const char* Sql, TArea& Out, TArea& In, bool One) {
    if (!Prepare(Sql, Out)) return false;
    if (C.describeBind(Status, &St, 1, In.Get()) != 0 || In.Count() > In.Get()->sqln ||
        (One && In.Count() != 1))
      return Fail("describing the parameters failed");
    In.Bind();
    return true;
  }
  bool Execute(IbXSQLDA* In) {
    return C.execute(Status, &Tr, &St, 3, In) == 0 || Fail("execute failed");
  }
  // Fetches every row of the open cursor into Out, adding each row's fold
  // to Sum and counting it in Rows, then closes the cursor.
  template <class Area>
  bool FetchAll(Area& Out, uint64_t& Sum, long long& Rows) {
    IbStatus result;
    while ((result = C.fetch(Status, &St, 3, Out.Get())) == 0) {
      Sum += Out.Touch();
      ++Rows;
    }
    return (result == 100 && C.free(Status, &St, kIbDsqlClose) == 0) || Fail("fetch failed");
  }
  bool Fail(const char* What) {
    Failure = What;
    return false;
  }
  ~TSession() {
    if (St != 0) C.free(Status, &St, kIbDsqlDrop);
    if (Tr != 0) C.commit(Status, &Tr);
    if (Db != 0) C.detach(Status, &Db);
  }
};

// Wall and processor time (of the whole process: the engine's threads
// too) since a start.
struct TClock {
  std::chrono::steady_clock::time_point Wall = std::chrono::steady_clock::now();
  double Cpu = ProcessSeconds();

  static double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  void Stop(double* Seconds) const {
    Seconds[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall).count();
    Seconds[1] = ProcessSeconds() - Cpu;
  }
};

long long Failed(const TSession& Session, char* Error, int ErrorSize) {
  std::snprintf(Error, size_t(ErrorSize), "%s", Session.Failure.c_str());
  return -1;
}

void PutValue(IbXSQLVAR& Var, long long Row);

// Where the folded values go, so that no read is optimised away.
volatile uint64_t g_sink;


}  // namespace

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

// Makes every later attachment log in as User with Password (a server's
// database; the embedded engine needs none). Empty texts: no login.
BENCH_EXPORT void bench_client_login(const char* User, const char* Password) {
  g_login.clear();
  g_login.push_back(1);  // isc_dpb_version1
  AddLoginItem(28, User);      // isc_dpb_user_name
  AddLoginItem(29, Password);  // isc_dpb_password
  if (g_login.size() == 1) g_login.clear();
}

// Attaches to Database through the client library, runs Sql and fetches
// every row into one row of buffers, reading every value. Returns the rows
// (and in Seconds[0] and [1] the wall and processor seconds of
// execute and fetch), or -1 with a reason in Error.
BENCH_EXPORT long long bench_client_fetch(const char* ClientLibrary, const char* Database,
                                          const char* Sql, double* Seconds, char* Error,
                                          int ErrorSize) {
  TSession s;
  TArea out(32);
  if (!s.Open(ClientLibrary, Database) || !s.Prepare(Sql, out)) return Failed(s, Error, ErrorSize);
  out.Bind();
  const TClock clock;
  if (!s.Execute(nullptr)) return Failed(s, Error, ErrorSize);
  long long rows = 0;
  uint64_t sum = 0;
  IbStatus result;
  while ((result = s.C.fetch(s.Status, &s.St, 3, out.Get())) == 0) {
    sum += out.Touch();
    ++rows;
  }
  clock.Stop(Seconds);
  if (result != 100) {
    s.Fail("fetch failed");
    return Failed(s, Error, ErrorSize);
  }
  s.C.free(s.Status, &s.St, kIbDsqlClose);
  g_sink = sum;
  return rows;
}

namespace {

// Runs Sql (one input parameter: the row's id) Count times with the ids 0,
// 1, ..., fetching the row each returns; prepared once, or again (with its
// parameter described) before every execution where PrepareEach.
long long SelectLoop(const char* ClientLibrary, const char* Database, const char* Sql,
                     long long Count, bool PrepareEach, double* Seconds, char* Error,
                     int ErrorSize) {
  TSession s;
  TArea out(32), in(4);
  if (!s.Open(ClientLibrary, Database) || !s.PrepareWithInputs(Sql, out, in, true))
    return Failed(s, Error, ErrorSize);
  out.Bind();
  const TClock clock;
  long long rows = 0;
  uint64_t sum = 0;
  for (long long i = 0; i < Count; ++i) {
    if (PrepareEach) {
      if (!s.PrepareWithInputs(Sql, out, in, true)) return Failed(s, Error, ErrorSize);
      out.Bind();
    }
    PutValue(in.Var(0), i);
    if (!s.Execute(in.Get()) || !s.FetchAll(out, sum, rows)) return Failed(s, Error, ErrorSize);
  }
  clock.Stop(Seconds);
  g_sink = sum;
  return rows;
}

}  // namespace

// Prepares Sql (one input parameter: the row's id) once and runs it Count
// times with the ids 0, 1, ..., fetching the row each returns.
BENCH_EXPORT long long bench_client_select(const char* ClientLibrary, const char* Database,
                                           const char* Sql, long long Count, double* Seconds,
                                           char* Error, int ErrorSize) {
  return SelectLoop(ClientLibrary, Database, Sql, Count, false, Seconds, Error, ErrorSize);
}

// The same with Sql prepared again before every execution, as the module
// does for a statement that returns rows.
BENCH_EXPORT long long bench_client_select_prepared(const char* ClientLibrary,
                                                    const char* Database, const char* Sql,
                                                    long long Count, double* Seconds,
                                                    char* Error, int ErrorSize) {
  return SelectLoop(ClientLibrary, Database, Sql, Count, true, Seconds, Error, ErrorSize);
}

// Makes every later attachment name the character set Charset (empty: none).
BENCH_EXPORT void bench_client_charset(const char* Charset) { g_charset = Charset; }

// With Refused set, bench_client_blob_insert takes an INSERT whose second
// marker is a text variable: it sends its BLOB there as a text BLOB in the
// variable's set (as the module sends a text longer than the variable
// holds), and counts the rows the server refuses, going on after each.
static bool g_blobRefused = false;
BENCH_EXPORT void bench_client_blob_refused(int Refused) { g_blobRefused = Refused != 0; }

// Prepares Sql (an INSERT of an id and a text BLOB) once and executes it for
// Count rows, each with a new BLOB of Text's Length bytes put in segments of
// 65,535 bytes (as the module writes), its variable keeping the set the
// server described (its scale), or naming none where KeepSet is 0. Commits
// once. Returns Count (the rows refused, see bench_client_blob_refused; and
// the wall and processor seconds of the rows), or -1 with a reason in Error.
BENCH_EXPORT long long bench_client_blob_insert(const char* ClientLibrary, const char* Database,
                                                const char* Sql, long long Count,
                                                const char* Text, long long Length, int KeepSet,
                                                double* Seconds, char* Error, int ErrorSize) {
  TSession s;
  TArea out(1), in(2);
  if (!s.Open(ClientLibrary, Database) || !s.PrepareWithInputs(Sql, out, in, false))
    return Failed(s, Error, ErrorSize);
  IbXSQLVAR& blob = in.Var(1);
  const int16_t described = in.Count() == 2 ? int16_t(blob.sqltype & ~1) : int16_t(0);
  if (g_blobRefused && (described == kIbSqlText || described == kIbSqlVarying)) {
    blob.sqlscale = int16_t(blob.sqlsubtype & 0xFF);
    blob.sqltype = kIbSqlBlob + 1;
    blob.sqlsubtype = 1;
    blob.sqllen = 8;
  } else if (g_blobRefused || described != kIbSqlBlob) {
    s.Fail(g_blobRefused ? "the statement takes no id and text" : "the statement takes no id and BLOB");
    return Failed(s, Error, ErrorSize);
  }
  if (!KeepSet) blob.sqlscale = 0;
  long long refused = 0;
  const TClock clock;
  for (long long i = 0; i < Count; ++i) {
    PutValue(in.Var(0), i);
    IbHandle handle = 0;
    IbQuad id{};
    if (s.C.createBlob(s.Status, &s.Db, &s.Tr, &handle, &id, 0, nullptr) != 0) {
      s.Fail("creating the BLOB failed");
      return Failed(s, Error, ErrorSize);
    }
    for (long long at = 0; at < Length; at += 65535) {
      const uint16_t piece = uint16_t(Length - at < 65535 ? Length - at : 65535);
      if (s.C.putSegment(s.Status, &handle, piece, Text + at) != 0) {
        s.Fail("writing the BLOB failed");
        return Failed(s, Error, ErrorSize);
      }
    }
    if (s.C.closeBlob(s.Status, &handle) != 0) {
      s.Fail("closing the BLOB failed");
      return Failed(s, Error, ErrorSize);
    }
    std::memcpy(blob.sqldata, &id, sizeof id);
    *blob.sqlind = 0;
    if (g_blobRefused) {
      if (s.C.execute(s.Status, &s.Tr, &s.St, 3, in.Get()) != 0) ++refused;
    } else if (!s.Execute(in.Get())) {
      return Failed(s, Error, ErrorSize);
    }
  }
  if (s.C.commit(s.Status, &s.Tr) != 0) {
    s.Fail("commit failed");
    return Failed(s, Error, ErrorSize);
  }
  clock.Stop(Seconds);
  return g_blobRefused ? refused : Count;
}

// Prepares Sql (an INSERT of an id and a text of a CHAR or VARCHAR) once
// and executes it for Count rows, each sending Text's Length bytes as the
// text variable's value (a CHAR of that length in the set the server
// described, as the module sends a text). Commits once. Returns Count (and
// the wall and processor seconds of the rows), or -1 with a reason in
// Error.
BENCH_EXPORT long long bench_client_text_insert(const char* ClientLibrary, const char* Database,
                                                const char* Sql, long long Count,
                                                const char* Text, long long Length,
                                                double* Seconds, char* Error, int ErrorSize) {
  TSession s;
  TArea out(1), in(2);
  if (!s.Open(ClientLibrary, Database) || !s.PrepareWithInputs(Sql, out, in, false))
    return Failed(s, Error, ErrorSize);
  IbXSQLVAR& text = in.Var(1);
  const int16_t described = in.Count() == 2 ? int16_t(text.sqltype & ~1) : int16_t(0);
  if ((described != kIbSqlText && described != kIbSqlVarying) || Length > 32765) {
    s.Fail("the statement takes no id and text, or the text is too long");
    return Failed(s, Error, ErrorSize);
  }
  text.sqltype = int16_t(kIbSqlText + 1);
  text.sqllen = int16_t(Length);
  text.sqldata = const_cast<char*>(Text);
  const TClock clock;
  for (long long i = 0; i < Count; ++i) {
    PutValue(in.Var(0), i);
    if (!s.Execute(in.Get())) return Failed(s, Error, ErrorSize);
  }
  if (s.C.commit(s.Status, &s.Tr) != 0) {
    s.Fail("commit failed");
    return Failed(s, Error, ErrorSize);
  }
  clock.Stop(Seconds);
  return Count;
}

// Makes bench_client_insert commit (and start the next transaction) after
// every Rows rows; 0: one commit at the end.
BENCH_EXPORT void bench_client_commit_every(long long Rows) { g_commitEvery = Rows; }

// Prepares Sql (an INSERT of the benchmark's six columns) once and executes
// it for Count rows made like the scripts' rows; a statement with outputs
// (a RETURNING clause) runs by isc_dsql_execute2, its values read from the
// output area. Commits once, or as bench_client_commit_every asked, keeping
// the statement prepared.
BENCH_EXPORT long long bench_client_insert(const char* ClientLibrary, const char* Database,
                                           const char* Sql, long long Count, double* Seconds,
                                           char* Error, int ErrorSize) {
  TSession s;
  TArea out(4), in(32);
  if (!s.Open(ClientLibrary, Database) || !s.PrepareWithInputs(Sql, out, in, false))
    return Failed(s, Error, ErrorSize);
  if (out.Count() > out.Get()->sqln) {
    s.Fail("too many returned columns");
    return Failed(s, Error, ErrorSize);
  }
  const bool returning = out.Count() > 0;
  if (returning) out.Bind();
  const TClock clock;
  uint64_t sum = 0;
  for (long long i = 0; i < Count; ++i) {
    for (int k = 0; k < in.Count(); ++k) PutValue(in.Var(k), i);
    if (returning) {
      if (s.C.execute2(s.Status, &s.Tr, &s.St, 3, in.Get(), out.Get()) != 0) {
        s.Fail("execute failed");
        return Failed(s, Error, ErrorSize);
      }
      sum += out.Touch();
    } else if (!s.Execute(in.Get())) {
      return Failed(s, Error, ErrorSize);
    }
    if (g_commitEvery > 0 && (i + 1) % g_commitEvery == 0 && !s.CommitAndStart())
      return Failed(s, Error, ErrorSize);
  }
  if (s.C.commit(s.Status, &s.Tr) != 0) {
    s.Fail("commit failed");
    return Failed(s, Error, ErrorSize);
  }
  clock.Stop(Seconds);
  g_sink = sum;
  return Count;
}

namespace {

// Row Row's value of a parameter, by its type: the id, "name <id>",
// id / 7 to four places, id * 0.25, 2020-01-01 plus id seconds, even ids.
void PutValue(IbXSQLVAR& Var, long long Row) {
  char* data = Var.sqldata;
  switch (Var.sqltype & ~1) {
    case kIbSqlLong: {
      const int32_t v = int32_t(Row);
      std::memcpy(data, &v, 4);
      break;
    }
    case kIbSqlInt64: {
      const int64_t v = Row * 10000 / 7;
      std::memcpy(data, &v, 8);
      break;
    }
    case kIbSqlDouble: {
      const double v = double(Row) * 0.25;
      std::memcpy(data, &v, 8);
      break;
    }
    case kIbSqlVarying: {
      const int n = std::snprintf(data + 2, size_t(Var.sqllen) + 1, "name %lld", Row);
      const uint16_t length = uint16_t(n);
      std::memcpy(data, &length, 2);
      break;
    }
    case kIbSqlTimestamp: {
      // Days from 1858-11-17 to 2020-01-01, and ten-thousandths of a second.
      const int32_t date = 58849 + int32_t(Row / 86400);
      const uint32_t time = uint32_t(Row % 86400) * 10000 + 1230;
      std::memcpy(data, &date, 4);
      std::memcpy(data + 4, &time, 4);
      break;
    }
    case kIbSqlBoolean: {
      const int16_t v = Row % 2 == 0;
      std::memcpy(data, &v, 2);
      break;
    }
    case kFbSqlBoolean: data[0] = Row % 2 == 0; break;
    default: break;
  }
  if (Var.sqlind != nullptr) *Var.sqlind = 0;
}

}  // namespace

namespace {

// A descriptor area of either layout (Firebird's own client takes only
// version 1), with a buffer per variable; the variables' fields are reached
// by the layout's offsets.
struct TAnyArea {
  int16_t Version;
  std::vector<uint64_t> Bytes;
  std::vector<std::vector<char>> Data;
  std::vector<int16_t> Nulls;

  TAnyArea(int16_t AreaVersion, int Columns)
      : Version(AreaVersion), Bytes((IbSqldaSize(AreaVersion, Columns) + 7) / 8) {
    Get()->version = Version;
    Get()->sqln = int16_t(Columns);
  }
  IbXSQLDA* Get() { return reinterpret_cast<IbXSQLDA*>(Bytes.data()); }
  int Count() { return Get()->sqld; }
  // The type, length, data and indicator fields of variable I.
  void Fields(int I, int16_t** Type, int16_t** Length, char*** Data, int16_t*** Ind) {
    if (Version == kIbSqldaVersion2) {
      IbXSQLVAR* v = IbVarV2(Get(), I);
      *Type = &v->sqltype, *Length = &v->sqllen, *Data = &v->sqldata, *Ind = &v->sqlind;
    } else {
      IbXSQLVAR_V1* v = IbVarV1(Get(), I);
      *Type = &v->sqltype, *Length = &v->sqllen, *Data = &v->sqldata, *Ind = &v->sqlind;
    }
  }
  // Buffers for what the last prepare described; false when they are too few.
  bool Bind() {
    if (Count() > Get()->sqln) return false;
    Data.resize(size_t(Count()));
    Nulls.assign(size_t(Count()), 0);
    for (int i = 0; i < Count(); ++i) {
      int16_t *type, *length, **ind;
      char** data;
      Fields(i, &type, &length, &data, &ind);
      Data[size_t(i)].assign(size_t(*length) + 2 + 8, 0);
      *data = Data[size_t(i)].data();
      *ind = &Nulls[size_t(i)];
    }
    return true;
  }
  // Every byte of every non-null value, folded.
  uint64_t Touch() {
    uint64_t sum = 0;
    for (int i = 0; i < Count(); ++i) {
      if (Nulls[size_t(i)] == -1) continue;
      int16_t *type, *length, **ind;
      char** data;
      Fields(i, &type, &length, &data, &ind);
      size_t size = size_t(*length);
      if ((*type & ~1) == kIbSqlVarying) {
        uint16_t n;
        std::memcpy(&n, *data, 2);
        size = size_t(n) + 2;
      }
      for (size_t k = 0; k < size; ++k) sum = sum * 31 + uint8_t((*data)[k]);
    }
    return sum;
  }
};

}  // namespace

// Count rounds of one statement on one statement handle: prepare Sql with
// its description into an area of AreaVersion (2 for the stand-in, as the
// module hands it; 1 for Firebird's own client), execute it, fetch every
// row, close the cursor. Returns the rows fetched (and the wall and
// processor seconds of the rounds), or -1 with a reason in Error.
BENCH_EXPORT long long bench_client_rounds(const char* ClientLibrary, const char* Database,
                                           const char* Sql, long long Count, int AreaVersion,
                                           double* Seconds, char* Error, int ErrorSize) {
  TSession s;
  TAnyArea out(int16_t(AreaVersion), 32);
  if (!s.Open(ClientLibrary, Database)) return Failed(s, Error, ErrorSize);
  const TClock clock;
  long long rows = 0;
  uint64_t sum = 0;
  for (long long i = 0; i < Count; ++i) {
    if (!s.Prepare(Sql, out.Get())) return Failed(s, Error, ErrorSize);
    if (!out.Bind()) {
      s.Fail("too many columns");
      return Failed(s, Error, ErrorSize);
    }
    if (!s.Execute(nullptr) || !s.FetchAll(out, sum, rows)) return Failed(s, Error, ErrorSize);
  }
  clock.Stop(Seconds);
  g_sink = sum;
  return rows;
}
