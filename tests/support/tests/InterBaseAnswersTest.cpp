// Where the stand-in answers for InterBase although Firebird behind it would
// answer otherwise: InterBase's own attach and transaction items, a detach
// with a transaction still open, and a connection that is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/Translate.h"
#include "tests/support/tests/GdsTestApi.h"

namespace {

using Block = std::vector<char>;

Block B(std::initializer_list<int> bytes) {
  Block b;
  for (int v : bytes) b.push_back(char(v));
  return b;
}

// A block in, what Firebird is handed.
struct BlockCase {
  const char* name;
  Block in;
  Block out;
};

void CheckBlocks(const std::vector<BlockCase>& cases, std::vector<char> (*filter)(const char*, int)) {
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter(c.in.data(), int(c.in.size())), c.out);
  }
}

TEST(InterBaseBlocks, AttachItemsFirebirdWouldMisreadAreStripped) {
  CheckBlocks({
      {"bare online_dump and old_overwrite", B({1, 33, 1, 76, 0, 63, 1, 3}), B({1, 63, 1, 3})},
      {"counted InterBase items",
       B({1, 34, 1, 9, 36, 2, 'f', 'n', 75, 1, 'i', 85, 2, 'p', 'w', 48, 1, 'X'}),
       B({1, 48, 1, 'X'})},
      {"nothing to strip", B({1, 28, 1, 'u', 63, 1, 1}), B({1, 28, 1, 'u', 63, 1, 1})},
      {"an overrunning item passes as it is", B({1, 33, 1, 28, 9, 'u'}), B({1, 28, 9, 'u'})},
      {"not version 1", B({2, 33, 1}), B({2, 33, 1})},
  }, DpbForFirebird);
  EXPECT_EQ(DpbForFirebird(nullptr, 0), Block());
}

TEST(InterBaseBlocks, NoSavepointIsDroppedLockTimeoutPasses) {
  CheckBlocks({
      {"no_savepoint last", B({3, 2, 7, 9, 21}), B({3, 2, 7, 9})},
      {"no_savepoint between items", B({3, 21, 15, 17}), B({3, 15, 17})},
      {"lock_timeout", B({3, 2, 6, 21, 4, 5, 0, 0, 0, 9}), B({3, 2, 6, 21, 4, 5, 0, 0, 0, 9})},
      {"a table name holding 21", B({3, 10, 2, 21, 21, 21}), B({3, 10, 2, 21, 21})},
  }, TpbForFirebird);
}

class InterBaseAnswers : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("interbase_answers");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec("CREATE TABLE T (N INTEGER)");
    s.Commit();
  }

  // The rows of T that a new attachment sees.
  static int64_t Rows() {
    Session s;
    s.Attach(path_);
    s.Start();
    return s.Count("SELECT COUNT(*) FROM T");
  }

  static inline std::string path_;
};

TEST_F(InterBaseAnswers, NoSavepointStartsAndTheBlockIsKeptAsSent) {
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  const std::string tpb("\3\2\7\11\x15", 5);
  Session s;
  s.Attach(path_);
  s.Start(tpb);
  char kept[16] = {};
  EXPECT_EQ(Gds().remembered(kIbTestTpb, kept, sizeof kept), 5);
  EXPECT_EQ(std::string(kept, 5), tpb);
  s.Commit();
  s.Start(std::string("\3\2\6\x15\4\5\0\0\0", 9));  // wait, lock_timeout 5
  s.Commit();
}

// isc_info_att_charset (101) shows that the item after the stripped ones
// arrived.
TEST_F(InterBaseAnswers, InterBaseAttachItemsAreStrippedAndKeptAsSent) {
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  const Block dpb = B({1, 33, 1, 34, 1, 9, 36, 1, 'f', 75, 1, 'i', 76, 0, 85, 1, 'p', 48, 4, 'U',
                       'T', 'F', '8'});
  Session s;
  s.Attach(path_, std::string(dpb.begin(), dpb.end()));
  Block kept(dpb.size() + 4);
  EXPECT_EQ(Gds().remembered(kIbTestDpb, kept.data(), int(kept.size())), int(dpb.size()));
  kept.resize(dpb.size());
  EXPECT_EQ(kept, dpb);
  char item = 101, reply[16] = {};
  ASSERT_EQ(Gds().databaseInfo(s.status, &s.db, 1, &item, sizeof reply, reply), 0)
      << StatusText(s.status);
  EXPECT_EQ(B({reply[0], reply[1], reply[2], reply[3], reply[4]}), B({101, 4, 0, 4, 0}));  // UTF8
}

// What an attachment took from its block: its role, user, database name and
// character set, as one text.
std::string AttachmentFacts(Session& s) {
  static const char sql[] =
      "SELECT CAST(CURRENT_ROLE || '|' || CURRENT_USER || '|' || "
      "RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') || '|' || C.RDB$CHARACTER_SET_NAME AS VARCHAR(400)) "
      "FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C "
      "ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
      "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION";
  Sqlda out(1);
  char text[402] = {};
  int16_t ind = 0;
  out.Var(0)->sqltype = kIbSqlVarying | 1;
  out.Var(0)->sqllen = 400;
  out.Var(0)->sqldata = text;
  out.Var(0)->sqlind = &ind;
  s.Start();
  EXPECT_EQ(Gds().execImmed2(s.status, &s.db, &s.tr, 0, sql, 3, nullptr, out.Header()), 0)
      << StatusText(s.status);
  s.Commit();
  uint16_t length;
  memcpy(&length, text, 2);
  std::string facts(text + 2, std::min<size_t>(length, 400));
  facts.erase(facts.find_last_not_of(' ') + 1);
  return facts;
}

// Each of InterBase's own attach items, in the form the provider writes it
// and with a value Firebird would misread, is taken as an InterBase client
// takes it: the attach is the one without it. Firebird would read a bare
// item's value byte as a length and swallow what follows, refuse 33 and 36
// as online-dump items, and take 75 and 85 as trusted_role and
// auth_plugin_list.
TEST_F(InterBaseAnswers, EachInterBaseAttachItemLeavesTheAttachAsWithout) {
  const Block utf8 = B({48, 4, 'U', 'T', 'F', '8'});
  auto withItem = [&](const Block& item) {
    Block dpb = B({1});
    dpb.insert(dpb.end(), item.begin(), item.end());
    dpb.insert(dpb.end(), utf8.begin(), utf8.end());
    Session s;
    s.Attach(path_, std::string(dpb.begin(), dpb.end()));
    return AttachmentFacts(s);
  };
  const std::string plain = withItem({});
  EXPECT_NE(plain.find("|UTF8"), std::string::npos) << plain;
  const struct {
    const char* name;
    Block item;
  } cases[] = {
      {"online_dump (bare)", B({33, 4})},
      {"old_file_size", B({34, 1, 9})},
      {"old_file_name", B({36, 4, 'd', 'u', 'm', 'p'})},
      {"instance_name", B({75, 8, 'R', 'D', 'B', '$', 'A', 'D', 'M', 'I'})},
      {"old_overwrite (bare)", B({76, 4})},
      {"sys_encrypt_password", B({85, 3, 'x', 'y', 'z'})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withItem(c.item), plain);
  }
}

TEST_F(InterBaseAnswers, DetachWithAnOpenTransactionIsRefusedAndTheAttachmentStays) {
  Session s;
  s.Attach(path_);
  s.Start();
  IbHandle db = s.db;
  EXPECT_EQ(Gds().detach(s.status, &s.db), kIbOpenTrans);
  EXPECT_EQ(s.status[1], kIbOpenTrans);
  EXPECT_EQ(s.status[2], kIbArgNumber);
  EXPECT_EQ(s.status[3], 1);
  EXPECT_EQ(s.db, db);
  s.Exec("INSERT INTO T VALUES (1)");
  s.Exec("DELETE FROM T");
  s.Commit();
  EXPECT_EQ(Gds().detach(s.status, &s.db), 0) << StatusText(s.status);
  EXPECT_EQ(s.db, 0u);
}

// A transaction that an SQL statement ends is gone from the client, which
// clears the caller's handle cell: a detach then finds none open. A retaining
// form keeps the transaction, and the detach is refused as before.
TEST_F(InterBaseAnswers, ATransactionEndedByAStatementNoLongerHoldsTheDetach) {
  const struct {
    const char* sql;
    bool prepared;  // else through isc_dsql_execute_immediate
    bool ends;
  } cases[] = {
      {"COMMIT", true, true},           {"ROLLBACK", true, true},
      {"COMMIT RETAIN", true, false},   {"ROLLBACK RETAIN", true, false},
      {"COMMIT", false, true},          {"ROLLBACK", false, true},
      {"COMMIT RETAIN", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + (c.prepared ? " prepared" : " immediate"));
    Session s;
    s.Attach(path_);
    s.Start();
    const IbHandle tr = s.tr;
    if (c.prepared) {
      IbHandle stmt = 0;
      ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0) << StatusText(s.status);
      ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, c.sql, 3, nullptr), 0)
          << StatusText(s.status);
      ASSERT_EQ(Gds().execute(s.status, &s.tr, &stmt, 1, nullptr), 0) << StatusText(s.status);
      ASSERT_EQ(Gds().freeStatement(s.status, &stmt, kIbDsqlDrop), 0) << StatusText(s.status);
    } else {
      s.Exec(c.sql);
    }
    EXPECT_EQ(s.tr, c.ends ? IbHandle(0) : tr);
    if (!c.ends) {
      EXPECT_EQ(Gds().detach(s.status, &s.db), kIbOpenTrans);
      s.Commit();
    }
    EXPECT_EQ(Gds().detach(s.status, &s.db), 0) << StatusText(s.status);
    s.db = 0;
  }
}

// SET TRANSACTION starts a transaction into the caller's empty cell: it is
// open, and the detach waits for its end.
TEST_F(InterBaseAnswers, ATransactionStartedByAStatementHoldsTheDetach) {
  Session s;
  s.Attach(path_);
  ASSERT_EQ(s.tr, IbHandle(0));
  s.Exec("SET TRANSACTION");
  ASSERT_NE(s.tr, IbHandle(0));
  EXPECT_EQ(Gds().detach(s.status, &s.db), kIbOpenTrans);
  s.Commit();
  EXPECT_EQ(Gds().detach(s.status, &s.db), 0) << StatusText(s.status);
  s.db = 0;
}

TEST_F(InterBaseAnswers, AnInjectedLossIsRealForEveryHandleOfTheAttachment) {
  constexpr IbStatus lost = 335544726;  // net_read_err
  Session bystander;
  bystander.Attach(path_);
  Session s;
  s.Attach(path_);
  s.Start();
  s.Exec("INSERT INTO T VALUES (7)");
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  const IbHandle db = s.db, tr = s.tr, st = stmt;
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_dsql_execute_immediate:1:335544726");
    const char* sql = "INSERT INTO T VALUES (8)";
    EXPECT_EQ(Gds().executeImmediate(s.status, &s.db, &s.tr, 0, sql, 3, nullptr), lost);
    EXPECT_EQ(s.status[1], lost);
  }
  EXPECT_EQ(std::make_tuple(s.db, s.tr, stmt), std::make_tuple(db, tr, st));
  char item = 62, reply[16];
  EXPECT_EQ(Gds().databaseInfo(s.status, &s.db, 1, &item, sizeof reply, reply), lost);
  EXPECT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, "SELECT 1 FROM RDB$DATABASE", 3, nullptr),
            lost);
  EXPECT_EQ(Gds().commit(s.status, &s.tr), lost);
  EXPECT_EQ(Gds().freeStatement(s.status, &stmt, kIbDsqlDrop), lost);
  EXPECT_EQ(Gds().detach(s.status, &s.db), lost);
  EXPECT_EQ(std::make_tuple(s.db, s.tr, stmt), std::make_tuple(db, tr, st));
  // The engine rolled the work back and let the attachment go.
  EXPECT_EQ(Rows(), 0);
  s.tr = s.db = 0;
  // Other attachments, and new ones, are untouched.
  bystander.Start();
  bystander.Exec("DELETE FROM T");
  bystander.Commit();
  s.Attach(path_);
  s.Detach();
}

}  // namespace
