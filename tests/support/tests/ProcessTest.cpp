// Two test processes working at once, each in its own scratch directory with
// its own lock and temporary directories.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/tests/GdsTestApi.h"
#include "tests/support/tests/SelfSpawn.h"

// Runs only inside a child started by TwoAtOnce.
TEST(Processes, Worker) {
  const char* report = getenv("IB_TEST_WORKER_REPORT");
  if (!report) GTEST_SKIP() << "runs as a child of Processes.TwoAtOnce";
  Session s;
  s.Attach(SharedTestDatabase());
  s.Start();
  s.Exec("CREATE TABLE T (N INTEGER)");
  s.Commit();
  s.Start();
  for (int i = 0; i < 200; ++i) s.Exec("INSERT INTO T VALUES (" + std::to_string(i) + ")");
  s.Commit();
  s.Start();
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  const char* sql = "SELECT SUM(N) FROM T";
  ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, sql, 3, nullptr), 0) << StatusText(s.status);
  Sqlda out(1);
  ASSERT_EQ(Gds().describe(s.status, &stmt, 3, out.Header()), 0);
  int64_t sum = 0;
  int16_t ind = 0;
  out.Var(0)->sqldata = reinterpret_cast<char*>(&sum);
  out.Var(0)->sqlind = &ind;
  ASSERT_EQ(Gds().execute2(s.status, &s.tr, &stmt, 3, nullptr, nullptr), 0);
  ASSERT_EQ(Gds().fetch(s.status, &stmt, 3, out.Header()), 0) << StatusText(s.status);
  EXPECT_EQ(sum, 199 * 200 / 2);
  Gds().freeStatement(s.status, &stmt, 2);
  std::ofstream(report) << TestDirectory() << "\n" << getenv("FIREBIRD_LOCK") << "\n";
}

TEST(Processes, TwoAtOnce) {
  std::string parent = TestDirectory();
  ASSERT_FALSE(parent.empty());
  pid_t pids[2];
  std::string reports[2];
  for (int i = 0; i < 2; ++i) {
    reports[i] = parent + "/worker" + std::to_string(i);
    pids[i] = SpawnSelf("Processes.Worker", "IB_TEST_WORKER_REPORT=" + reports[i]);
    ASSERT_GT(pids[i], 0);
  }
  std::string dirs[2];
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Exited(pids[i])) << "worker " << i;
    std::ifstream in(reports[i]);
    std::string dir, lock;
    std::getline(in, dir);
    std::getline(in, lock);
    EXPECT_FALSE(dir.empty()) << "worker " << i << " did not report";
    EXPECT_NE(dir, parent);
    EXPECT_EQ(lock, dir + "/lock");
    // A finished worker removes its directory.
    EXPECT_NE(access(dir.c_str(), F_OK), 0) << dir;
    dirs[i] = dir;
  }
  EXPECT_NE(dirs[0], dirs[1]);
}

// Runs only inside a child started by ForkedChildLeavesTheDirectory, in a
// process of its own whose scratch directory this test makes.
TEST(Processes, ForkingWorker) {
  const char* report = getenv("IB_TEST_FORK_REPORT");
  if (!report) GTEST_SKIP() << "runs as a child of Processes.ForkedChildLeavesTheDirectory";
  std::string dir = TestDirectory();
  ASSERT_FALSE(dir.empty());
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) exit(0);  // runs the exit handlers it inherited
  ASSERT_TRUE(Exited(child));
  std::ofstream(report) << (access(dir.c_str(), F_OK) == 0 ? "kept" : "removed") << "\n";
}

// A child forked without exec that ends normally leaves its parent's
// scratch directory (and the databases in it) alone.
TEST(Processes, ForkedChildLeavesTheDirectory) {
  std::string report = TestDirectory() + "/forking";
  ASSERT_TRUE(Exited(SpawnSelf("Processes.ForkingWorker", "IB_TEST_FORK_REPORT=" + report)));
  std::string line;
  std::getline(std::ifstream(report), line);
  EXPECT_EQ(line, "kept");
}
