// The generator's row counts run through the stand-in client, presented as
// Firebird and as InterBase: a count is right, or unknown (no statement).
#include <gtest/gtest.h>

#include <string>

#include "interbase/IBCSQLGenerator.h"
#include "tests/dataaccess/SQLGeneratorFixture.h"
#include "tests/interbase/ProviderFixture.h"

namespace {

class RecordCount : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = DatabaseWithTable("provider_record_count");
    Session s;
    s.Attach(path_);
    s.Start();
    for (int n : {1, 1, 2, 3, 3, 3}) s.Exec("INSERT INTO T VALUES (" + std::to_string(n) + ")");
    s.Commit();
  }

  // The count statement of SQL on a connection made now, and its answer
  // (-1: no statement).
  int64_t Count(const std::string& SQL) {
    auto connection = NewConnection(path_);
    connection->Connect(std::string());
    ColumnsRecordSet rs;
    rs.SetCommand(connection->CreateCommand());
    auto generator = TCustomIBCSQLGenerator::Create(&BufferService::Create);
    generator->SetRecordSet(&rs);
    static_cast<BufferService*>(generator->GetService())->SQL = SQL;
    const std::string count = generator->GenerateRecCountSQL(true);
    if (count.empty()) return -1;
    Session s;
    s.Attach(path_);
    s.Start();
    return s.Count(count);
  }

  static inline std::string path_;
};

TEST_F(RecordCount, RightOrUnknownOnBothServerKinds) {
  const struct {
    const char* SQL;
    int64_t Firebird;
    int64_t InterBase;
  } rows[] = {
      {"SELECT N FROM T WHERE N > 1 ORDER BY N", 4, 4},
      {"SELECT DISTINCT N FROM T", 3, -1},
      {"SELECT FIRST 2 N FROM T", 2, -1},
      {"SELECT FIRST 2 SKIP 5 N FROM T", 1, -1},
      {"SELECT N FROM T ROWS 4", 4, -1},
      {"SELECT N, COUNT(*) FROM T GROUP BY N", 3, -1},
      {"SELECT MAX(N) FROM T", 1, -1},
      {"SELECT N FROM T UNION SELECT N FROM T", 3, -1},
      {"SELECT DISTINCT N, N * 2 FROM T", 3, -1},
      {"SELECT DISTINCT * FROM T", 3, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.SQL);
    EXPECT_EQ(row.Firebird, Count(row.SQL));
    ScopedEnv server("IB_GDS_SERVER", "interbase");
    EXPECT_EQ(row.InterBase, Count(row.SQL));
  }
}

}  // namespace
