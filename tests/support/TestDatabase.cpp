// Per-process scratch directories and database creation through Firebird's
// client library, called directly (not through the stand-in library).
#include "tests/support/TestDatabase.h"

#include <dirent.h>
#include <dlfcn.h>
#include <ibase.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

static const char kPrefix[] = "ib-test-";

// Plain storage: the exit handler reads it after other statics may be gone.
static char g_directory[PATH_MAX];
static pid_t g_owner;  // the process that made it
static std::mutex g_mutex;

// A child forked without exec inherits the exit handler, but the directory
// stays its parent's.
static void RemoveDirectory() {
  if (getpid() != g_owner) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_directory, ignored);
}

// Scratch directories whose process has ended (a crash, a kill) are removed
// by the next test process that starts.
static void SweepStale(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    char* end = nullptr;
    long pid = strtol(entry->d_name + sizeof kPrefix - 1, &end, 10);
    if (pid <= 0 || *end != '-' || pid == getpid()) continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(base + "/" + entry->d_name, ignored);
  }
  closedir(dir);
}

static bool MakeDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  SweepStale(base);
  std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof g_directory) return false;
  if (!mkdtemp(pattern.data())) return false;
  if (mkdir((pattern + "/lock").c_str(), 0700) != 0 || mkdir((pattern + "/tmp").c_str(), 0700) != 0)
    return false;
  strcpy(g_directory, pattern.c_str());
  g_owner = getpid();
  setenv("FIREBIRD_LOCK", (pattern + "/lock").c_str(), 1);
  setenv("FIREBIRD_TMP", (pattern + "/tmp").c_str(), 1);
  setenv("IB_TEST_DIR", g_directory, 1);
  setenv("IB_TEST_DIR_OWNER", std::to_string(getpid()).c_str(), 1);
  // The engine removes its lock files in exit handlers of its own; ours must
  // run after them, so it is registered only while the client is not loaded
  // yet. Otherwise the directory is left to the sweep of a later process.
  void* loaded = dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (loaded)
    dlclose(loaded);
  else
    atexit(RemoveDirectory);
  return true;
}

static std::string FirebirdMessage(const ISC_STATUS* status) {
  auto interpret = reinterpret_cast<decltype(&fb_interpret)>(
      dlsym(dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD), "fb_interpret"));
  std::string text;
  char line[512];
  const ISC_STATUS* p = status;
  while (interpret && interpret(line, sizeof line, &p)) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

std::string TestDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!*g_directory) {
    // A directory that this very process made (through another copy of this
    // code) is shared; one inherited from a parent process is not.
    const char* owner = getenv("IB_TEST_DIR_OWNER");
    const char* dir = getenv("IB_TEST_DIR");
    struct stat st;
    if (owner && dir && std::to_string(getpid()) == owner && strlen(dir) < sizeof g_directory &&
        stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
      strcpy(g_directory, dir);
    else if (!MakeDirectory())
      *g_directory = 0;
  }
  return g_directory;
}

std::string CreateTestDatabase(const std::string& name, const std::string& charset, int dialect) {
  std::string dir = TestDirectory();
  if (dir.empty()) throw std::runtime_error("cannot make a scratch directory for test databases");
  std::string path = dir + "/" + name + ".gdb";
  void* client = dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!client) throw std::runtime_error("cannot load libfbclient.so.2");
  auto create = reinterpret_cast<decltype(&isc_create_database)>(dlsym(client, "isc_create_database"));
  auto detach = reinterpret_cast<decltype(&isc_detach_database)>(dlsym(client, "isc_detach_database"));
  if (!create || !detach) throw std::runtime_error("libfbclient.so.2 lacks isc_create_database");

  std::string dpb(1, char(isc_dpb_version1));
  auto item = [&dpb](char code, const std::string& value) {
    dpb += code;
    dpb += char(value.size());
    dpb += value;
  };
  item(isc_dpb_sql_dialect, std::string{char(dialect), 0, 0, 0});
  item(isc_dpb_force_write, std::string(1, '\0'));  // tests need no synchronous writes
  // The embedded engine, never a server: Firebird 3's engine is Engine12,
  // that of Firebird 4 and 5 (whose clients export fb_get_statement_interface)
  // Engine13.
  const bool engine13 = dlsym(client, "fb_get_statement_interface") != nullptr;
  item(isc_dpb_config, engine13 ? "Providers=Engine13" : "Providers=Engine12");
  if (!charset.empty()) item(isc_dpb_set_db_charset, charset);

  ISC_STATUS_ARRAY status = {};
  isc_db_handle db = 0;
  if (create(status, 0, path.c_str(), &db, short(dpb.size()), dpb.data(), short(dialect)))
    throw std::runtime_error("cannot create " + path + ": " + FirebirdMessage(status));
  if (detach(status, &db))
    throw std::runtime_error("cannot detach " + path + ": " + FirebirdMessage(status));
  return path;
}

#ifdef IB_HAVE_LEAK_SUPPRESSIONS
#include "LeakSuppressions.h"
// LeakSanitizer asks the program for default suppressions; this object is in
// every test binary that makes databases.
extern "C" const char* __lsan_default_suppressions() { return kLeakSuppressions; }
#endif

std::string SharedTestDatabase() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] { path = CreateTestDatabase("test"); });
  return path;
}
