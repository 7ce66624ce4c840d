// Per-process scratch directories and database creation through Firebird's
// client library, called directly (not through the stand-in library).
#include "tests/support/TestDatabase.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ibase.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "tests/support/ProgramSignals.h"

static const char kPrefix[] = "ib-test-";
// In every scratch directory: the file whose lock (flock) its owner holds for
// its life. Whether a directory's owner is gone is judged by the lock, not by
// its pid: processes of other pid namespaces (containers, sandboxes, CI
// runners) share /tmp, and a pid says nothing across them, while a lock is
// the kernel's, seen from every namespace. A lock belongs to the open file,
// which a child forked without exec shares: the directory, whose engine lock
// directory the child uses too, stays until the child has ended as well. The
// descriptor is closed on exec: a program started afresh makes a directory
// of its own.
static const char kOwnerFile[] = "/owner";

// Plain storage: the exit handler reads it after other statics may be gone.
static char g_directory[PATH_MAX];
static int g_ownerLock = -1;  // in the process that made it, and its forked children
static std::mutex g_mutex;

// Removes Directory when no process holds its lock any longer (the lock is
// then this one's while it removes it); leaves it otherwise, and leaves a
// directory without a lock file: one being made, or one an older build made.
static void RemoveWhenOwnerGone(const std::string& Directory) {
  // Never waits: neither on the lock nor on a FIFO put in the file's place.
  const int lock =
      open((Directory + kOwnerFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (lock < 0) return;
  if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(Directory, ignored);
  }
  close(lock);
}

// At the exit of the process that made the directory, and of every child it
// forked without exec (they inherit the handler and the lock): this one's
// hold on the lock goes, and the last of them to end removes the directory.
static void RemoveDirectory() {
  if (g_ownerLock < 0) return;
  close(g_ownerLock);
  g_ownerLock = -1;
  RemoveWhenOwnerGone(g_directory);
}

// Scratch directories whose processes have ended without removing them (a
// crash, a kill, _exit) are removed by the next test process that starts.
static void SweepStale(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir))
    if (strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) == 0)
      RemoveWhenOwnerGone(base + "/" + entry->d_name);
  closedir(dir);
}

// Takes Directory's lock for this process's life. The lock file gets the
// name the sweep reads only once it is held, so that no sweep finds a lock
// free that an owner is about to take.
static bool HoldDirectory(const std::string& Directory) {
  const std::string taking = Directory + kOwnerFile + ".new";
  const int lock = open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  if (flock(lock, LOCK_EX) != 0 || rename(taking.c_str(), (Directory + kOwnerFile).c_str()) != 0) {
    close(lock);
    return false;
  }
  g_ownerLock = lock;
  return true;
}

static bool MakeDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  SweepStale(base);
  std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof g_directory) return false;
  if (!mkdtemp(pattern.data())) return false;
  if (!HoldDirectory(pattern) || mkdir((pattern + "/lock").c_str(), 0700) != 0 ||
      mkdir((pattern + "/tmp").c_str(), 0700) != 0)
    return false;
  strcpy(g_directory, pattern.c_str());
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
  ProgramSignalsKept signalsKept(reinterpret_cast<const void*>(create));
  // Each call finds errno cleared, as the stand-in's do (ProgramErrno.h).
  errno = 0;
  if (create(status, 0, path.c_str(), &db, short(dpb.size()), dpb.data(), short(dialect)))
    throw std::runtime_error("cannot create " + path + ": " + FirebirdMessage(status));
  errno = 0;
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
