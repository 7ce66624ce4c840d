// The stand-in library's test switches, and how it hands handle cells over.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstring>
#include <thread>

#include "tests/support/tests/GdsTestApi.h"

class Switches : public testing::Test {
protected:
  static void SetUpTestSuite() { path_ = CreateTestDatabase("switches"); }

  std::vector<uint8_t> Info(Session& s, char item) {
    char reply[256];
    memset(reply, 0xEE, sizeof reply);
    EXPECT_EQ(Gds().databaseInfo(s.status, &s.db, 1, &item, sizeof reply, reply), 0)
        << StatusText(s.status);
    size_t end = 0;  // up to and including the end marker
    while (end < sizeof reply && uint8_t(reply[end]) != kIbInfoEnd) {
      if (end + 3 > sizeof reply) break;
      end += 3 + size_t(uint8_t(reply[end + 1]) | uint8_t(reply[end + 2]) << 8);
    }
    return std::vector<uint8_t>(reply, reply + std::min(end + 1, sizeof reply));
  }

  static inline std::string path_;
};

TEST_F(Switches, ClientReportsFirebirdOnRequest) {
  auto lowerVersion = [] {
    char text[64] = {};
    Gds().clientVersion(text);
    std::string s(text, strnlen(text, sizeof text));
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
  };
  {
    ScopedEnv env("IB_GDS_CLIENT", "firebird");
    EXPECT_NE(lowerVersion().find("firebird"), std::string::npos) << lowerVersion();
    EXPECT_NE(Gds().clientMajor() * 10 + Gds().clientMinor(), 141);
  }
  EXPECT_EQ(lowerVersion().find("firebird"), std::string::npos);
  EXPECT_EQ(Gds().clientMajor(), 14);
}

// Presented as Firebird 3's client, the double passes areas through as that
// client takes them: version 1, the Boolean as 32764 of 1 byte.
TEST_F(Switches, FirebirdClientPassesAreasThrough) {
  ScopedEnv env("IB_GDS_CLIENT", "firebird");
  Session s;
  s.Attach(path_);
  s.Start();
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  const char* sql =
      "EXECUTE BLOCK (X BOOLEAN = ?) RETURNS (Y BOOLEAN) AS BEGIN Y = NOT X; SUSPEND; END";
  Sqlda out(1, kIbSqldaVersion1);
  ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, sql, 3, out.Header()), 0)
      << StatusText(s.status);
  Sqlda in(1, kIbSqldaVersion1);
  ASSERT_EQ(Gds().describeBind(s.status, &stmt, 3, in.Header()), 0) << StatusText(s.status);
  EXPECT_EQ(in.VarV1(0)->sqltype, kFbSqlBoolean | 1);
  EXPECT_EQ(in.VarV1(0)->sqllen, 1);
  EXPECT_EQ(out.VarV1(0)->sqltype, kFbSqlBoolean | 1);
  EXPECT_EQ(out.VarV1(0)->sqllen, 1);
  uint8_t x = 1, y = 0x77;
  int16_t xInd = 0, yInd = 0;
  in.VarV1(0)->sqldata = reinterpret_cast<char*>(&x);
  in.VarV1(0)->sqlind = &xInd;
  out.VarV1(0)->sqldata = reinterpret_cast<char*>(&y);
  out.VarV1(0)->sqlind = &yInd;
  ASSERT_EQ(Gds().execute2(s.status, &s.tr, &stmt, 3, in.Header(), out.Header()), 0)
      << StatusText(s.status);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(yInd, 0);
  // A version-2 area reaches Firebird's client as it is, which refuses it.
  Sqlda v2(1);
  EXPECT_NE(Gds().describe(s.status, &stmt, 3, v2.Header()), 0);
  EXPECT_EQ(Gds().freeStatement(s.status, &stmt, 2), 0);
}

TEST_F(Switches, ServerPresentedAsInterBaseOrFirebird) {
  Session s;
  s.Attach(path_);
  std::vector<uint8_t> passed = Info(s, char(kIbInfoFirebirdVersion));
  ASSERT_GT(passed.size(), 5u);
  EXPECT_EQ(passed[0], kIbInfoFirebirdVersion);
  EXPECT_NE(std::string(passed.begin(), passed.end()).find("Firebird"), std::string::npos);
  {
    ScopedEnv env("IB_GDS_SERVER", "firebird");
    EXPECT_EQ(Info(s, char(kIbInfoFirebirdVersion)), passed);
  }
  {
    ScopedEnv env("IB_GDS_SERVER", "interbase");
    // The error clause of an unknown item: isc_info_error, length 5, the item
    // and isc_infunk, then the end.
    std::vector<uint8_t> refused = {kIbInfoError, 5, 0, kIbInfoFirebirdVersion, 0x15, 0, 0, 0x14,
                                    kIbInfoEnd};
    EXPECT_EQ(Info(s, char(kIbInfoFirebirdVersion)), refused);
    std::vector<uint8_t> dialect = {62, 1, 0, 3, kIbInfoEnd};
    EXPECT_EQ(Info(s, 62), dialect);
  }
}

TEST_F(Switches, NthCallOfAnEntryPointFails) {
  Session s;
  s.Attach(path_);
  s.Start();
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  const char* sql = "SELECT RDB$RELATION_ID FROM RDB$RELATIONS";
  ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, sql, 3, nullptr), 0) << StatusText(s.status);
  Sqlda out(1);
  ASSERT_EQ(Gds().describe(s.status, &stmt, 3, out.Header()), 0);
  int16_t id = 0, ind = 0;
  out.Var(0)->sqldata = reinterpret_cast<char*>(&id);
  out.Var(0)->sqlind = &ind;
  ASSERT_EQ(Gds().execute2(s.status, &s.tr, &stmt, 3, nullptr, nullptr), 0);

  ScopedEnv env("IB_GDS_FAIL", "isc_dsql_fetch:2:335544345,isc_commit_transaction:1:335544344");
  EXPECT_EQ(Gds().fetch(s.status, &stmt, 3, out.Header()), 0);
  memset(s.status, 0x11, sizeof s.status);
  EXPECT_EQ(Gds().fetch(s.status, &stmt, 3, out.Header()), 335544345);
  EXPECT_EQ(s.status[0], kIbArgGds);
  EXPECT_EQ(s.status[1], 335544345);
  EXPECT_EQ(s.status[2], kIbArgEnd);
  EXPECT_LT(Gds().sqlcode(s.status), 0);
  EXPECT_EQ(Gds().fetch(s.status, &stmt, 3, out.Header()), 0) << StatusText(s.status);
  EXPECT_EQ(Gds().fetch(s.status, &stmt, 3, out.Header()), 0) << StatusText(s.status);
  // Every call is counted since the value changed, the failed one included.
  EXPECT_EQ(Gds().calls("isc_dsql_fetch"), 4);
  EXPECT_EQ(Gds().calls("isc_dsql_prepare"), 0);

  // The failed commit never reached the engine: the handle stays usable.
  IbHandle tr = s.tr;
  EXPECT_EQ(Gds().commit(s.status, &s.tr), 335544344);
  EXPECT_EQ(s.tr, tr);
  EXPECT_EQ(Gds().freeStatement(s.status, &stmt, 2), 0);
  EXPECT_EQ(Gds().commit(s.status, &s.tr), 0) << StatusText(s.status);

  // A new value starts counting afresh; an attach that fails leaves the cell.
  ScopedEnv again("IB_GDS_FAIL", "isc_attach_database:1:335544344");
  Session other;
  IbHandle db = 0;
  EXPECT_EQ(Gds().attach(other.status, int16_t(path_.size()), path_.c_str(), &db, 0, nullptr),
            335544344);
  EXPECT_EQ(db, 0u);
  EXPECT_EQ(Gds().calls("isc_dsql_fetch"), 0);
  other.Attach(path_);
  EXPECT_EQ(Gds().calls("isc_attach_database"), 2);
}

TEST_F(Switches, RemembersAttachPathAndBlocksOnRequest) {
  const std::string dpb =
      std::string("\1") + "\x1c\x06SYSDBA" + "\x1d\x09masterkey" + "\x30\x04NONE";
  const std::string tpb("\3\x0f\x11\7\x09", 5);
  {
    Session s;
    s.Attach(path_, dpb);
    EXPECT_EQ(Gds().remembered(kIbTestDpb, nullptr, 0), -1);
    EXPECT_EQ(Gds().remembered(kIbTestAttachPath, nullptr, 0), -1);
  }
  {
    ScopedEnv env("IB_GDS_REMEMBER", "1");
    Session s;
    s.Attach(path_, dpb);
    s.Start(tpb);
    auto kept = [](int what) {
      int n = Gds().remembered(what, nullptr, 0);
      if (n < 0) return std::string("(none)");
      std::string bytes(size_t(n), '\0');
      EXPECT_EQ(Gds().remembered(what, bytes.data(), n), n);
      return bytes;
    };
    EXPECT_EQ(kept(kIbTestAttachPath), path_);
    EXPECT_EQ(kept(kIbTestDpb), dpb);
    EXPECT_EQ(kept(kIbTestTpb), tpb);
    char head[3] = {};
    EXPECT_EQ(Gds().remembered(kIbTestDpb, head, 2), int(dpb.size()));
    EXPECT_EQ(std::string(head, 2), dpb.substr(0, 2));
  }
  // With the switch off again, the next attach drops what was kept.
  Session s;
  s.Attach(path_, dpb);
  EXPECT_EQ(Gds().remembered(kIbTestDpb, nullptr, 0), -1);
  EXPECT_EQ(Gds().remembered(kIbTestAttachPath, nullptr, 0), -1);
  EXPECT_EQ(Gds().remembered(kIbTestTpb, nullptr, 0), 5);  // until the next start
}

TEST_F(Switches, HandleCellsWithAHighHalfAreRefused) {
  Session s;
  IbHandle garbage = 0xDEADBEEF00000000ULL;
  EXPECT_EQ(Gds().attach(s.status, int16_t(path_.size()), path_.c_str(), &garbage, 0, nullptr),
            kIbBadDbHandle);
  EXPECT_EQ(garbage, 0xDEADBEEF00000000ULL);
  s.Attach(path_);
  IbHandle spoiled = s.db | 1ULL << 32;
  EXPECT_EQ(Gds().detach(s.status, &spoiled), kIbBadDbHandle);
  EXPECT_EQ(s.status[1], kIbBadDbHandle);
  IbHandle tr = 1ULL << 40;
  IbTeb teb = {&spoiled, 0, nullptr};
  EXPECT_EQ(Gds().startMultiple(s.status, &tr, 1, &teb), kIbBadTransHandle);
  tr = 0;
  EXPECT_EQ(Gds().startMultiple(s.status, &tr, 1, &teb), kIbBadDbHandle);
  EXPECT_EQ(tr, 0u);
  EXPECT_EQ(Gds().detach(s.status, nullptr), kIbBadDbHandle);
}

// Firebird writes into a statement cell when the attachment goes away, and
// into handle cells while cleaning up after a failed execution; both must be
// the caller's cells.
TEST_F(Switches, FirebirdWritesIntoTheCallersCells) {
  Session s;
  s.Attach(path_);
  s.Start();
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  // Without SUSPEND the block returns no row, so the singleton execution fails.
  const char* sql = "EXECUTE BLOCK RETURNS (Y INTEGER) AS BEGIN Y = 1; END";
  ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, sql, 3, nullptr), 0) << StatusText(s.status);
  Sqlda out(1);
  ASSERT_EQ(Gds().describe(s.status, &stmt, 3, out.Header()), 0);
  int32_t y = 0;
  int16_t ind = 0;
  out.Var(0)->sqldata = reinterpret_cast<char*>(&y);
  out.Var(0)->sqlind = &ind;
  EXPECT_NE(Gds().execute2(s.status, &s.tr, &stmt, 3, nullptr, out.Header()), 0);
  EXPECT_NE(stmt, 0u);
  EXPECT_EQ(Gds().rollback(s.status, &s.tr), 0) << StatusText(s.status);
  EXPECT_EQ(s.tr, 0u);
  EXPECT_EQ(Gds().detach(s.status, &s.db), 0) << StatusText(s.status);
  EXPECT_EQ(s.db, 0u);
  EXPECT_EQ(stmt, 0u);
}

// Calls from several threads share one count per entry point: of 200 calls,
// exactly the 100th fails with the injected code. The refused handle cell
// keeps the calls away from the engine.
TEST_F(Switches, FaultCountsHoldAcrossThreads) {
  ScopedEnv env("IB_GDS_FAIL", "isc_detach_database:100:335544344");
  std::atomic<int> injected{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        IbStatus status[kIbStatusLength] = {};
        IbHandle cell = 1ULL << 32;
        IbStatus r = Gds().detach(status, &cell);
        (r == 335544344 ? injected : r == kIbBadDbHandle ? refused : other)++;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(injected, 1);
  EXPECT_EQ(refused, 199);
  EXPECT_EQ(other, 0);
}

// A call that comes on an attachment while another call is inside on it
// counts as an overlap: one of another thread while a statement waits in
// the engine for a row another attachment holds. Calls of two threads one
// after the other, and calls on other attachments meanwhile, count none.
TEST_F(Switches, CallsOverlappingOnAnAttachmentAreCounted) {
  ASSERT_NE(Gds().overlappingCalls, nullptr);
  const std::string path = CreateTestDatabase("overlaps");
  Session setup;
  setup.Attach(path);
  setup.Start();
  setup.Exec("CREATE TABLE T (X INTEGER)");
  setup.Commit();
  setup.Start();
  setup.Exec("INSERT INTO T VALUES (0)");
  setup.Commit();
  Session waiting, holding;
  waiting.Attach(path);
  holding.Attach(path);
  const long before = Gds().overlappingCalls();
  std::thread([&] { Info(waiting, char(kIbInfoAttachmentId)); }).join();
  Info(waiting, char(kIbInfoAttachmentId));
  EXPECT_EQ(Gds().overlappingCalls(), before);

  holding.Start();
  holding.Exec("UPDATE T SET X = 1");
  // What the library counts is waited for, a minute at most, not the time a
  // thread takes to start on a loaded machine.
  const auto eventually = [](const auto& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  const long statements = Gds().calls("isc_dsql_execute_immediate");
  std::thread waiter([&] {
    waiting.Start("\3\2\6\11");  // concurrency, wait, write
    // Waits for the row until holding's transaction ends, then fails.
    IbStatus status[kIbStatusLength] = {};
    const char sql[] = "UPDATE T SET X = 2";
    Gds().executeImmediate(status, &waiting.db, &waiting.tr, uint16_t(sizeof sql - 1), sql, 3,
                           nullptr);
  });
  // Counted as it comes into the library, just before it counts as inside.
  EXPECT_TRUE(eventually([&] { return Gds().calls("isc_dsql_execute_immediate") > statements; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Info(holding, char(kIbInfoAttachmentId));
  EXPECT_EQ(Gds().overlappingCalls(), before);
  std::thread other([&] {
    char item = char(kIbInfoAttachmentId), reply[64];
    IbStatus status[kIbStatusLength] = {};
    Gds().databaseInfo(status, &waiting.db, 1, &item, sizeof reply, reply);
  });
  EXPECT_TRUE(eventually([&] { return Gds().overlappingCalls() > before; }));
  holding.Commit();
  waiter.join();
  other.join();
  EXPECT_EQ(Gds().overlappingCalls(), before + 1);
}

// Presented as InterBase, the server names itself by item 12 as an InterBase
// 7.5 server, in every text the engine gave (one, or two behind a server).
TEST_F(Switches, ServerPresentedAsInterBaseGivesItsVersionText) {
  Session s;
  s.Attach(path_);
  std::vector<uint8_t> passed = Info(s, char(kIbInfoVersion));
  ASSERT_GT(passed.size(), 5u);
  EXPECT_EQ(passed[0], kIbInfoVersion);
  EXPECT_NE(std::string(passed.begin(), passed.end()).find("Firebird"), std::string::npos);
  ScopedEnv env("IB_GDS_SERVER", "interbase");
  std::vector<uint8_t> presented = Info(s, char(kIbInfoVersion));
  const uint8_t count = passed[3];
  ASSERT_GE(count, 1);
  const std::string text = "LI-V7.5.1.80 InterBase test double";
  std::vector<uint8_t> expected = {kIbInfoVersion, uint8_t(1 + count * (1 + text.size())), 0,
                                   count};
  for (int i = 0; i < count; ++i) {
    expected.push_back(uint8_t(text.size()));
    expected.insert(expected.end(), text.begin(), text.end());
  }
  expected.push_back(kIbInfoEnd);
  EXPECT_EQ(presented, expected);
}
