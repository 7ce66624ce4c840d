// A program's SIGINT and SIGTERM stay its own. Firebird's client puts its
// own handler on both when it starts, one that shuts its engine down after
// running the program's; the stand-in puts the program's back. For each call
// that can start the client, in a process of its own (the client starts once
// a process): the program's handlers, installed before, are in place after
// it; at both signals they run, and an attachment made before the signals
// still answers.
#include <signal.h>

#include <cstring>
#include <functional>

#include "tests/support/tests/GdsTestApi.h"
#include "tests/support/tests/SelfSpawn.h"

namespace {

volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_terminations = 0;

void Count(int number) {
  volatile sig_atomic_t& count = number == SIGINT ? g_interrupts : g_terminations;
  count = count + 1;
}

using ServiceAttachFn = IbStatus (*)(IbStatus*, uint16_t, const char*, IbHandle*, uint16_t,
                                     const char*);
using ServiceDetachFn = IbStatus (*)(IbStatus*, IbHandle*);

// A database made by a CREATE DATABASE statement, through one of the two
// entry points that run a statement at once, then detached.
void CreateByStatement(bool withOutput) {
  const std::string sql = "CREATE DATABASE '" + TestDirectory() + "/by_statement.gdb'";
  IbStatus status[kIbStatusLength] = {};
  IbHandle db = 0, tr = 0;
  const IbStatus made =
      withOutput ? Gds().execImmed2(status, &db, &tr, 0, sql.c_str(), 3, nullptr, nullptr)
                 : Gds().executeImmediate(status, &db, &tr, 0, sql.c_str(), 3, nullptr);
  ASSERT_EQ(made, 0) << StatusText(status);
  EXPECT_EQ(Gds().detach(status, &db), 0) << StatusText(status);
}

struct FirstCall {
  const char* name;
  std::function<void()> call;
};

const FirstCall kFirstCalls[] = {
    {"failed_attach",
     [] {
       IbStatus status[kIbStatusLength] = {};
       IbHandle db = 0;
       const std::string path = TestDirectory() + "/missing.gdb";
       EXPECT_NE(Gds().attach(status, int16_t(path.size()), path.c_str(), &db, 0, nullptr), 0);
     }},
    {"create_statement", [] { CreateByStatement(false); }},
    {"create_statement_with_output", [] { CreateByStatement(true); }},
    {"service_attach",
     [] {
       // Whether the engine lets the process in does not matter: the attempt
       // starts the client.
       const auto attach =
           reinterpret_cast<ServiceAttachFn>(dlsym(Gds().handle, "isc_service_attach"));
       const auto detach =
           reinterpret_cast<ServiceDetachFn>(dlsym(Gds().handle, "isc_service_detach"));
       ASSERT_TRUE(attach && detach);
       IbStatus status[kIbStatusLength] = {};
       IbHandle service = 0;
       if (attach(status, 0, "service_mgr", &service, 0, nullptr) == 0) detach(status, &service);
     }},
    {"test_database", [] { CreateTestDatabase("by_helper"); }},
};

}  // namespace

// Runs only inside a child started by FirstCallsLeaveThemToTheProgram.
TEST(ProgramSignals, FirstCallWorker) {
  const char* which = getenv("IB_TEST_FIRST_CALL");
  if (!which) GTEST_SKIP() << "runs as a child of ProgramSignals.FirstCallsLeaveThemToTheProgram";
  struct sigaction own = {};
  own.sa_handler = Count;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &own, nullptr), 0);
  ASSERT_EQ(sigaction(SIGTERM, &own, nullptr), 0);
  // Made before the client starts: the helper's own creation is a first
  // call of the table.
  TestDirectory();
  bool ran = false;
  for (const FirstCall& first : kFirstCalls)
    if (strcmp(first.name, which) == 0) {
      first.call();
      ran = true;
    }
  ASSERT_TRUE(ran) << which;
  for (int number : {SIGINT, SIGTERM}) {
    struct sigaction now = {};
    ASSERT_EQ(sigaction(number, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &Count) << strsignal(number);
  }
  Session session;
  session.Attach(CreateTestDatabase("signals"));
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_EQ(g_terminations, 1);
  session.Start();
  EXPECT_EQ(session.Count("SELECT COUNT(*) FROM RDB$DATABASE"), 1);
  session.Commit();
}

TEST(ProgramSignals, FirstCallsLeaveThemToTheProgram) {
  for (const FirstCall& first : kFirstCalls)
    EXPECT_TRUE(Exited(SpawnSelf("ProgramSignals.FirstCallWorker",
                                 std::string("IB_TEST_FIRST_CALL=") + first.name)))
        << first.name;
}
