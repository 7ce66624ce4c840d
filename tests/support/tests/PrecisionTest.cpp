// The declared precision of exact numerics in version-2 areas, as an
// InterBase server reports it: read from the catalogue once per attachment
// and column, and read again once the catalogue may have changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "tests/support/tests/GdsTestApi.h"

namespace {

constexpr char kItemReadIdxCount = 24;  // isc_info_read_idx_count
constexpr char kItemReadSeqCount = 23;  // isc_info_read_seq_count
constexpr int16_t kRdbFields = 2, kRdbRelationFields = 5;  // relation ids

class Precision : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("precision");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec("CREATE TABLE P (N NUMERIC(18,4), M DECIMAL(9,2), S NUMERIC(4,1), I INTEGER, "
           "D DOUBLE PRECISION)");
    for (const char* table : {"Q1", "Q2", "Q3", "Q4"})
      s.Exec(std::string("CREATE TABLE ") + table + " (A NUMERIC(10,2))");
    s.Exec("CREATE PROCEDURE PR RETURNS (Y NUMERIC(9,2), Z INTEGER) AS BEGIN Y = 1; Z = 2; END");
    s.Commit();
  }

  // The precisions a prepare (or, with bind, a describe of the parameters)
  // reports in a version-2 area.
  static std::vector<int16_t> Precisions(Session& s, const std::string& sql, bool bind = false) {
    IbHandle stmt = 0;
    EXPECT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0) << StatusText(s.status);
    Sqlda out(8);
    EXPECT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, sql.c_str(), 3, out.Header()), 0)
        << sql << ": " << StatusText(s.status);
    Sqlda in(8);
    if (bind) {
      EXPECT_EQ(Gds().describeBind(s.status, &stmt, 1, in.Header()), 0) << StatusText(s.status);
    }
    Sqlda& area = bind ? in : out;
    std::vector<int16_t> precisions;
    for (int i = 0; i < area.Count(); ++i) precisions.push_back(area.Var(i)->sqlprecision);
    EXPECT_EQ(Gds().freeStatement(s.status, &stmt, kIbDsqlDrop), 0) << StatusText(s.status);
    return precisions;
  }

  // The records this attachment has read from the two catalogue tables the
  // precision is read from.
  static long CatalogueReads(Session& s) {
    long reads = 0;
    for (char item : {kItemReadIdxCount, kItemReadSeqCount}) {
      char reply[4096] = {};
      EXPECT_EQ(Gds().databaseInfo(s.status, &s.db, 1, &item, sizeof reply, reply), 0)
          << StatusText(s.status);
      if (reply[0] != item) continue;
      const int length = uint8_t(reply[1]) | uint8_t(reply[2]) << 8;
      for (int p = 3; p + 6 <= 3 + length; p += 6) {
        int16_t relation;
        int32_t count;
        memcpy(&relation, reply + p, 2);
        memcpy(&count, reply + p + 2, 4);
        if (relation == kRdbFields || relation == kRdbRelationFields) reads += count;
      }
    }
    return reads;
  }

  // The number the database's next transaction takes: each catalogue
  // reading starts a transaction of its own.
  static long NextTransaction(Session& s) {
    const char item = 107;  // isc_info_next_transaction
    char reply[32] = {};
    EXPECT_EQ(Gds().databaseInfo(s.status, &s.db, 1, &item, sizeof reply, reply), 0)
        << StatusText(s.status);
    if (reply[0] != item) return -1;
    const int length = uint8_t(reply[1]) | uint8_t(reply[2]) << 8;
    long value = 0;
    for (int i = std::min(length, 8) - 1; i >= 0; --i) value = value << 8 | uint8_t(reply[3 + i]);
    return value;
  }

  static inline std::string path_;
};

using P = std::vector<int16_t>;

TEST_F(Precision, ColumnsGetTheDeclaredPrecision) {
  Session s;
  s.Attach(path_);
  s.Start();
  EXPECT_EQ(Precisions(s, "SELECT N, M, S, I, D, N + 1 AS E, A FROM P, Q1"),
            (P{18, 9, 4, 0, 0, 0, 10}));
  // The engine names no column for a parameter, so none has a precision.
  EXPECT_EQ(Precisions(s, "INSERT INTO P (N, M, S, I, D) VALUES (?, ?, ?, ?, ?)", true),
            (P{0, 0, 0, 0, 0}));
  EXPECT_EQ(Precisions(s, "SELECT I FROM P WHERE M = ? AND N > ? AND I = ?", true),
            (P{0, 0, 0}));
  // A describe gives what the prepare gave.
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, "SELECT S, N FROM P", 3, nullptr), 0)
      << StatusText(s.status);
  Sqlda out(2);
  ASSERT_EQ(Gds().describe(s.status, &stmt, 1, out.Header()), 0) << StatusText(s.status);
  EXPECT_EQ(out.Var(0)->sqlprecision, 4);
  EXPECT_EQ(out.Var(1)->sqlprecision, 18);
  EXPECT_EQ(Gds().freeStatement(s.status, &stmt, kIbDsqlDrop), 0);
}

// The catalogue is read by the first prepare that names a column only; the
// next ones are answered from what was read.
TEST_F(Precision, TheCatalogueIsReadOncePerAttachmentAndColumn) {
  Session s;
  s.Attach(path_);
  s.Start();
  const std::string sql = "SELECT N, M, S FROM P";
  ASSERT_EQ(Precisions(s, sql), (P{18, 9, 4}));
  const long afterFirst = CatalogueReads(s);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Precisions(s, sql), (P{18, 9, 4}));
  EXPECT_EQ(CatalogueReads(s), afterFirst);
  // A new attachment reads afresh.
  Session other;
  other.Attach(path_);
  other.Start();
  const long before = CatalogueReads(other);
  EXPECT_EQ(Precisions(other, sql), (P{18, 9, 4}));
  EXPECT_GT(CatalogueReads(other), before);
}

// A column the catalogue has no entry for (a procedure's output) is read
// once too: that it has none is kept like a precision.
TEST_F(Precision, AColumnWithoutACatalogueEntryIsReadOnce) {
  Session s;
  s.Attach(path_);
  s.Start();
  ASSERT_EQ(Precisions(s, "EXECUTE PROCEDURE PR"), (P{0, 0}));
  const long afterFirst = NextTransaction(s);
  ASSERT_GT(afterFirst, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Precisions(s, "EXECUTE PROCEDURE PR"), (P{0, 0}));
  EXPECT_EQ(NextTransaction(s), afterFirst);
}

// A column altered within its storage type and scale (NUMERIC(10,2) to
// NUMERIC(12,2)) reads its new precision, whichever road the change took.
TEST_F(Precision, APrecisionReadBeforeAChangeIsReadAgain) {
  const std::string alter = "ALTER TABLE %s ALTER A TYPE NUMERIC(12,2)";
  auto alterText = [&](const char* table) {
    std::string text = alter;
    text.replace(text.find("%s"), 2, table);
    return text;
  };
  Session reader;
  reader.Attach(path_);
  reader.Start();
  for (const char* table : {"Q2", "Q3", "Q4"})
    ASSERT_EQ(Precisions(reader, std::string("SELECT A FROM ") + table), (P{10}));

  {
    SCOPED_TRACE("execute immediate on the reader's own attachment");
    reader.Exec(alterText("Q2"));
    reader.Commit();
    reader.Start();
    EXPECT_EQ(Precisions(reader, "SELECT A FROM Q2"), (P{12}));
  }
  {
    SCOPED_TRACE("a prepared ALTER on another attachment, read before its commit");
    Session writer;
    writer.Attach(path_);
    writer.Start();
    IbHandle stmt = 0;
    ASSERT_EQ(Gds().allocStatement(writer.status, &writer.db, &stmt), 0);
    const std::string sql = alterText("Q3");
    ASSERT_EQ(Gds().prepare(writer.status, &writer.tr, &stmt, 0, sql.c_str(), 3, nullptr), 0)
        << StatusText(writer.status);
    ASSERT_EQ(Gds().execute(writer.status, &writer.tr, &stmt, 1, nullptr), 0)
        << StatusText(writer.status);
    EXPECT_EQ(Precisions(reader, "SELECT A FROM Q3"), (P{10}));
    writer.Commit();
    reader.Commit();
    reader.Start();
    EXPECT_EQ(Precisions(reader, "SELECT A FROM Q3"), (P{12}));
    EXPECT_EQ(Gds().freeStatement(writer.status, &stmt, kIbDsqlDrop), 0);
  }
  {
    SCOPED_TRACE("execute immediate on another attachment");
    Session writer;
    writer.Attach(path_);
    writer.Start();
    writer.Exec(alterText("Q4"));
    writer.Commit();
    reader.Commit();
    reader.Start();
    EXPECT_EQ(Precisions(reader, "SELECT A FROM Q4"), (P{12}));
  }
}

// A version-1 area has no precision: its variables are left as the engine
// described them (the subtype sits where version 2 has the precision).
TEST_F(Precision, AVersion1AreaIsLeftAsDescribed) {
  Session s;
  s.Attach(path_);
  s.Start();
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s.status, &s.db, &stmt), 0);
  Sqlda out(2, kIbSqldaVersion1);
  ASSERT_EQ(Gds().prepare(s.status, &s.tr, &stmt, 0, "SELECT N, M FROM P", 3, out.Header()), 0)
      << StatusText(s.status);
  const struct {
    int16_t type, scale, subtype, len;
  } expected[2] = {{kIbSqlInt64 | 1, -4, 1, 8}, {kIbSqlLong | 1, -2, 2, 4}};
  for (int i = 0; i < 2; ++i) {
    const IbXSQLVAR_V1* v = out.VarV1(i);
    EXPECT_EQ(std::make_tuple(v->sqltype, v->sqlscale, v->sqlsubtype, v->sqllen),
              std::make_tuple(expected[i].type, expected[i].scale, expected[i].subtype,
                              expected[i].len));
  }
  EXPECT_EQ(Gds().freeStatement(s.status, &stmt, kIbDsqlDrop), 0);
}

}  // namespace
