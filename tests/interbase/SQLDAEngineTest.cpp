// Descriptor areas against the engine through the stand-in client: a
// statement prepared and described through the binding, its descriptions
// read through the accessors, one row fetched through the area.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "interbase/IBCSQLDA.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/interbase/ClientTestSupport.h"

namespace {

// One attachment with a transaction and a statement through a TGDS; each
// handle goes back to the client when the session ends.
class TEngineSession {
public:
  TEngineSession(TGDS& GDS, const std::string& Path) : gds_(GDS) {
    Check(gds_.isc_attach_database(status_, int16_t(Path.size()), Path.c_str(), &db_, 0, nullptr));
    Start();
  }
  ~TEngineSession() {
    ISC_STATUS status[ISC_STATUS_LENGTH] = {};
    if (stmt_) gds_.isc_dsql_free_statement(status, &stmt_, 2);
    if (tr_) gds_.isc_rollback_transaction(status, &tr_);
    if (db_) gds_.isc_detach_database(status, &db_);
  }
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;

  void Execute(const std::string& SQL) {
    Check(gds_.isc_dsql_execute_immediate(status_, &db_, &tr_, uint16_t(SQL.size()), SQL.c_str(),
                                          3, nullptr));
  }
  void CommitAndRestart() {
    Check(gds_.isc_commit_transaction(status_, &tr_));
    Start();
  }
  // Prepares SQL into a new statement; Out receives the first description.
  void Prepare(const std::string& SQL, TSQLDA& Out) {
    Check(gds_.isc_dsql_alloc_statement2(status_, &db_, &stmt_));
    Check(gds_.isc_dsql_prepare(status_, &tr_, &stmt_, uint16_t(SQL.size()), SQL.c_str(), 3,
                                Out.Area()));
  }
  void Describe(TSQLDA& Out) { Check(gds_.isc_dsql_describe(status_, &stmt_, 1, Out.Area())); }
  void DescribeBind(TSQLDA& In) {
    Check(gds_.isc_dsql_describe_bind(status_, &stmt_, 1, In.Area()));
  }
  void Run(TSQLDA& In) { Check(gds_.isc_dsql_execute(status_, &tr_, &stmt_, 1, In.Area())); }
  // True for a row, false at the end.
  bool Fetch(TSQLDA& Out) {
    const ISC_STATUS result = gds_.isc_dsql_fetch(status_, &stmt_, 1, Out.Area());
    if (result == 100) return false;
    Check(result);
    return true;
  }

private:
  void Start() {
    struct {
      ISC_HANDLE* db;
      ISC_LONG tpbLength;
      const char* tpb;
    } teb = {&db_, 0, nullptr};
    Check(gds_.isc_start_multiple(status_, &tr_, 1, &teb));
  }
  void Check(ISC_STATUS Result) {
    if (Result == 0) return;
    int32_t code = 0;
    std::string msg, sqlMsg, sqlState;
    gds_.GetErrorTexts(gds_.isc_sqlcode(status_), false, status_, code, msg, sqlMsg, sqlState);
    throw std::runtime_error(msg);
  }

  TGDS& gds_;
  ISC_STATUS status_[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE db_ = 0;
  ISC_HANDLE tr_ = 0;
  ISC_HANDLE stmt_ = 0;
};

struct Described {
  int16_t Type;
  bool Nullable;
  int16_t Scale;
  int16_t SubType;
  uint16_t Len;
  const char* Name;
  const char* Alias;
};

class SQLDAEngine : public testing::Test {
protected:
  void SetUp() override {
    gds_ = registry_->GetGDS(TestClientLibraryPath());
    session_ = std::make_unique<TEngineSession>(
        *gds_, CreateTestDatabase(testing::UnitTest::GetInstance()->current_test_info()->name(),
                                  "UTF8"));
    session_->Execute(
        "CREATE TABLE ITEMS (ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE NUMERIC(9,2), "
        "FLAG BOOLEAN, NOTE BLOB SUB_TYPE 1, CODE CHAR(10), BIG BIGINT, BORN DATE)");
    session_->CommitAndRestart();
    session_->Execute(
        "INSERT INTO ITEMS VALUES (1, '\xC3\x84pfel', 12.34, TRUE, 'note', 'abc', 9000000000, "
        "'2024-02-29')");
    session_->Execute("INSERT INTO ITEMS VALUES (2, 'Birnen', -0.5, FALSE, NULL, NULL, NULL, NULL)");
  }

  TXSQLVARType Layout() const { return XSQLVARTypeForVersion(gds_->ClientVersion.Version.Scaled); }

  std::unique_ptr<TGDSList> registry_ = OwnRegistry();
  TGDS* gds_ = nullptr;
  std::unique_ptr<TEngineSession> session_;
};

const char* kSelect =
    "SELECT ID, NAME AS LABEL, PRICE, FLAG, NOTE, CODE, BIG, BORN FROM ITEMS "
    "WHERE ID = ? AND NAME = ?";

TEST_F(SQLDAEngine, StandInDescribesVersionTwoAreas) {
  ASSERT_EQ(Layout(), vtGDS7);
  TSQLDA out(nullptr, Layout());
  out.AllocVars(1);
  session_->Prepare(kSelect, out);
  // Too small for the select list: the server says how many, and a second
  // describe into an area of that size fills them all.
  EXPECT_EQ(out.SqlN(), 1);
  ASSERT_EQ(out.SqlD(), 8);
  out.AllocVars(out.SqlD());
  session_->Describe(out);
  const Described expected[] = {
      {SQL_LONG, false, 0, 0, 4, "ID", "ID"},
      {SQL_VARYING, true, 0, 4, 80, "NAME", "LABEL"},
      {SQL_LONG, true, -2, 1, 4, "PRICE", "PRICE"},
      {SQL_BOOLEAN, true, 0, 0, 2, "FLAG", "FLAG"},
      {SQL_BLOB, true, 4, 1, 8, "NOTE", "NOTE"},  // a text blob's scale is its character set
      {SQL_TEXT, true, 0, 4, 40, "CODE", "CODE"},
      {SQL_INT64, true, 0, 0, 8, "BIG", "BIG"},
      {SQL_TYPE_DATE, true, 0, 0, 4, "BORN", "BORN"},
  };
  ASSERT_EQ(out.VarCount(), 8);
  for (int i = 0; i < 8; ++i) {
    const Described& e = expected[i];
    const TSQLVARAccessor& v = *out.GetVar(i);
    SCOPED_TRACE(e.Alias);
    EXPECT_EQ(v.SqlType(), e.Type);
    EXPECT_EQ(v.IsNullable(), e.Nullable);
    EXPECT_EQ(v.SqlScale(), e.Scale);
    EXPECT_EQ(v.SqlSubType() & 0xFF, e.SubType);
    EXPECT_EQ(v.SqlLen(), e.Len);
    // The stand-in reads a table column's declared precision, as an
    // InterBase server reports it; a version-1 area has no place for it.
    const bool numeric = std::string(e.Name) == "PRICE" && Layout() == vtGDS7;
    EXPECT_EQ(v.SqlPrecision(), numeric ? 9 : 0);
    EXPECT_EQ(v.SqlName(), e.Name);
    EXPECT_EQ(v.RelName(), "ITEMS");
    EXPECT_EQ(v.AliasName(), e.Alias);
  }

  TSQLDA in(nullptr, Layout());
  in.AllocVars(2);
  session_->DescribeBind(in);
  ASSERT_EQ(in.SqlD(), 2);
  EXPECT_EQ(in.GetVar(0)->SqlType(), SQL_LONG);
  EXPECT_EQ(in.GetVar(1)->SqlType(), SQL_VARYING);
  EXPECT_EQ(in.GetVar(1)->SqlLen(), 80);

  // CHAR(10) of a UTF-8 database through a Unicode connection: ten
  // characters of four bytes.
  TDescribeSettings unicode;
  unicode.UseUnicode = true;
  unicode.CharsetId = 4;
  const TParamShape code = DescribeVarShape(*out.GetVar(5), unicode, 4, TParamShape{});
  EXPECT_EQ(code.DataType, dtFixedWideChar);
  EXPECT_EQ(code.Size, 10);
  EXPECT_EQ(out.GetVar(5)->SqlLen(), 40);
}

TEST_F(SQLDAEngine, RowTravelsThroughTheAreas) {
  TSQLDA out(nullptr, Layout());
  out.AllocVars(8);
  session_->Prepare(kSelect, out);
  ASSERT_EQ(out.SqlD(), 8);

  // One buffer and indicator per variable, sized by the type table.
  std::vector<std::vector<char>> data(8);
  std::vector<int16_t> indicators(8, 0);
  for (int i = 0; i < 8; ++i) {
    TSQLVARAccessor& v = *out.GetVar(i);
    data[i].assign(size_t(SQLTypeDataSize(v.SqlType(), v.SqlLen())), '\0');
    v.SetSqlData(data[i].data());
    v.SetSqlInd(&indicators[i]);
  }

  TSQLDA in(nullptr, Layout());
  in.AllocVars(2);
  session_->DescribeBind(in);
  int32_t id = 1;
  const std::string name = "\xC3\x84pfel";
  // The client copies the whole declared area, not just the used length.
  std::vector<char> varying(size_t(SQLTypeDataSize(SQL_VARYING, in.GetVar(1)->SqlLen())));
  const int16_t length = int16_t(name.size());
  memcpy(varying.data(), &length, 2);
  memcpy(varying.data() + 2, name.data(), name.size());
  int16_t notNull[2] = {0, 0};
  in.GetVar(0)->SetSqlData(&id);
  in.GetVar(0)->SetSqlInd(&notNull[0]);
  in.GetVar(1)->SetSqlData(varying.data());
  in.GetVar(1)->SetSqlInd(&notNull[1]);

  session_->Run(in);
  ASSERT_TRUE(session_->Fetch(out));
  auto read = [&](int i, auto value) {
    memcpy(&value, data[size_t(i)].data(), sizeof value);
    return value;
  };
  EXPECT_EQ(read(0, int32_t()), 1);
  EXPECT_EQ(read(1, int16_t()), 6);
  EXPECT_EQ(std::string(data[1].data() + 2, 6), name);
  EXPECT_EQ(read(2, int32_t()), 1234);
  EXPECT_EQ(read(3, int16_t()), 1);  // InterBase's 2-byte Boolean
  EXPECT_EQ(std::string(data[5].data(), 40).substr(0, 4), "abc ");
  EXPECT_EQ(read(6, int64_t()), 9000000000);
  EXPECT_EQ(read(7, ISC_DATE()), 60369);  // 2024-02-29, counted from 1858-11-17
  for (int i = 0; i < 8; ++i) EXPECT_EQ(indicators[size_t(i)], 0) << i;
  EXPECT_FALSE(session_->Fetch(out));
}

}  // namespace
