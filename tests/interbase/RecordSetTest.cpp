// The provider's record set against the engine through the stand-in client:
// the type table, table names, blocks of rows, null indicators, texts,
// bytes, blobs read at fetch time, and the connection's character sets.
#include <gtest/gtest.h>

#include <functional>

#include "interbase/IBCBlob.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCError.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecBufHolder.h"
#include "runtime/ScopeExit.h"
#include "runtime/Unicode.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// An attached connection with its internal transaction started, and record
// sets made on it as the Python cursor makes them.
class EngineFixture : public testing::Test {
protected:
  // Setup, when given, configures the connection before it attaches.
  void Attach(const std::string& Path, bool Unicode = false,
              const std::function<void(TGDSConnection&)>& Setup = nullptr) {
    // Assigning connection_ destroys the previous connection, so tests that attach again in a loop
    // get a fresh connection each round.
    connection_ = Connected(Path, Unicode, Setup);
  }
  void TearDown() override {
    // Only the current connection's open work is rolled back. The check skips a fixture that never
    // attached and a transaction that has already ended.
    if (connection_ && InternalTransaction(*connection_).GetInTransaction())
      InternalTransaction(*connection_).Rollback();
  }
  static std::unique_ptr<TGDSConnection> Connected(
      const std::string& Path, bool Unicode,
      const std::function<void(TGDSConnection&)>& Setup) {
    auto connection = NewConnection(Path);
    // UseUnicode and Setup must run before Connect, because the tests expect character sets and
    // numeric settings to be taken at attach time.
    connection->UseUnicode = Unicode;
    if (Setup) Setup(*connection);
    connection->Connect(std::string());
    InternalTransaction(*connection).StartTransaction();
    return connection;
  }
  // Not yet open.
  static std::unique_ptr<TGDSRecordSet> NewRecordSet(TGDSConnection& Connection,
                                                     const std::string& SQL) {
    std::unique_ptr<TCRRecordSet> made = Connection.CreateRecordSet();
    std::unique_ptr<TGDSRecordSet> rs(static_cast<TGDSRecordSet*>(made.release()));
    // The record set uses the same internal transaction that Connected started, so it sees rows
    // the test inserted without committing.
    rs->SetTransaction(Connection.GetInternalTransaction());
    rs->SetSQL(SQL);
    return rs;
  }
  static std::unique_ptr<TGDSRecordSet> Open(TGDSConnection& Connection, const std::string& SQL) {
    auto rs = NewRecordSet(Connection, SQL);
    rs->Open();
    return rs;
  }
  std::unique_ptr<TGDSRecordSet> NewRecordSet(const std::string& SQL) {
    return NewRecordSet(*connection_, SQL);
  }
  std::unique_ptr<TGDSRecordSet> Open(const std::string& SQL) { return Open(*connection_, SQL); }

  // The first record into Rec.
  static void ToFirst(TData& Rs, TRecBufHolder& Rec) {
    // SetToBegin followed by one GetNextRecord puts the first row in Rec. On an empty result Eof
    // is already true, which the callers check.
    Rs.SetToBegin();
    Rs.GetNextRecord(Rec.get());
  }

  std::unique_ptr<TGDSConnection> connection_;
};

class RecordSet : public EngineFixture {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_recordset");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec(
        "CREATE TABLE TYPES (I INTEGER NOT NULL, S SMALLINT, B BIGINT, N92 NUMERIC(9,2), "
        "N52 NUMERIC(5,2), D DOUBLE PRECISION, F FLOAT, DT DATE, TM TIME, TS TIMESTAMP, "
        "C CHAR(10), V VARCHAR(20), VB VARCHAR(16) CHARACTER SET OCTETS, BL BLOB SUB_TYPE 0, "
        "BO BOOLEAN)");
    s.Exec("CREATE TABLE T1 (X INTEGER)");
    s.Exec("CREATE TABLE T2 (Y INTEGER)");
    // N is declared NOT NULL so the null indicators of a required column and a nullable one can be
    // compared.
    s.Exec("CREATE TABLE ROWS60 (N INTEGER NOT NULL, M INTEGER)");
    s.Exec("CREATE TABLE BIG (ID INTEGER, DATA BLOB SUB_TYPE 0)");
    s.Exec("CREATE TABLE ARR (A INTEGER[3])");
    s.Exec("CREATE DOMAIN D_BOOLEAN AS SMALLINT");
    s.Exec("CREATE DOMAIN D_BOOLEAN_INT AS INTEGER");
    s.Exec("CREATE TABLE DOMS (S D_BOOLEAN, I D_BOOLEAN_INT, P INTEGER, C COMPUTED BY (P * 2))");
    s.Commit();
    s.Start();
    s.Exec(
        "INSERT INTO TYPES VALUES (7, -3, 9000000000, 12.34, 123.45, 2.5, 1.5, '2024-02-29', "
        "'13:14:15', '2024-02-29 13:14:15.5', 'ab', 'xyz', x'00FF10', 'blob bytes', TRUE)");
    s.Exec("INSERT INTO TYPES (I) VALUES (8)");
    s.Exec("INSERT INTO DOMS (S, I, P) VALUES (1, 0, 5)");
    // Fills 60 rows: N runs from 1 to 60, and M is null where N is even and equal to N otherwise.
    s.Exec(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 60) DO BEGIN "
        "INSERT INTO ROWS60 VALUES (:I, IIF(MOD(:I, 2) = 0, NULL, :I)); I = I + 1; END END");
    // Builds one blob of 25 runs of 8000 bytes, where run i repeats the letter 'A'+i, for 200000
    // bytes in total.
    s.Exec(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE B BLOB SUB_TYPE 0 = ''; BEGIN "
        "WHILE (I < 25) DO BEGIN B = B || LPAD('', 8000, ASCII_CHAR(65 + I)); I = I + 1; END "
        "INSERT INTO BIG VALUES (1, :B); END");
    s.Commit();
  }

  void SetUp() override { Attach(path_); }

  static TIBCFieldDesc& Field(TGDSRecordSet& Rs, const std::string& Name) {
    TFieldDesc* f = Rs.FindField(Name);
    EXPECT_NE(f, nullptr) << Name;
    // Looks the column up by name and narrows it to the provider's field description.
    return static_cast<TIBCFieldDesc&>(*f);
  }
  static Variant Value(TGDSRecordSet& Rs, void* Rec, const std::string& Name) {
    Variant v;
    TFieldDesc* f = Rs.FindField(Name);
    // A null column leaves the Variant empty, since the value is read only when GetNull is false.
    if (!Rs.GetNull(f, Rec)) Rs.GetFieldValueAsVariant(f, Rec, v);
    return v;
  }

  static inline std::string path_;
};

TEST_F(RecordSet, TypeTable) {
  // NUMERIC(9,2) is expected as dtFloat with length 9, its precision. RDB$DB_KEY is expected as 8
  // bytes, read-only and not required.
  auto rs = Open("SELECT I, S, B, N92, N52, D, F, DT, TM, TS, C, V, VB, BL, BO, RDB$DB_KEY FROM TYPES");
  struct Row {
    const char* name;
    uint16_t type;
    int length;
  } rows[] = {{"I", dtInt32, 10},   {"S", dtInt16, 5},    {"B", dtInt64, 20},
              {"N92", dtFloat, 9},  {"N52", dtFloat, 5},  {"D", dtFloat, 0},
              {"F", dtFloat, 0},    {"DT", dtDate, 0},    {"TM", dtTime, 0},
              {"TS", dtDateTime, 0}, {"C", dtString, 10}, {"V", dtString, 20},
              {"VB", dtVarBytes, 16}, {"BL", dtBlob, 0},  {"BO", dtBoolean, 0},
              {"RDB$DB_KEY", dtBytes, 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TIBCFieldDesc& f = Field(*rs, row.name);
    EXPECT_EQ(f.DataType(), row.type);
    EXPECT_EQ(f.Length, row.length);
  }
  EXPECT_TRUE(Field(*rs, "I").Required);
  EXPECT_FALSE(Field(*rs, "S").Required);
  EXPECT_TRUE(Field(*rs, "RDB$DB_KEY").ReadOnly);
  EXPECT_FALSE(Field(*rs, "RDB$DB_KEY").Required);
  EXPECT_TRUE(Field(*rs, "C").Fixed);

  // TRecBufHolder holds one record buffer laid out for rs.
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(Value(*rs, rec.get(), "I").AsInteger(), 7);
  EXPECT_EQ(Value(*rs, rec.get(), "S").AsInteger(), -3);
  EXPECT_EQ(Value(*rs, rec.get(), "B").AsInt64(), 9000000000LL);
  EXPECT_DOUBLE_EQ(Value(*rs, rec.get(), "N92").AsDouble(), 12.34);
  EXPECT_DOUBLE_EQ(Value(*rs, rec.get(), "N52").AsDouble(), 123.45);
  EXPECT_DOUBLE_EQ(Value(*rs, rec.get(), "D").AsDouble(), 2.5);
  EXPECT_DOUBLE_EQ(Value(*rs, rec.get(), "F").AsDouble(), 1.5);
  // The CHAR(10) value 'ab' comes back padded to ten characters.
  EXPECT_EQ(Value(*rs, rec.get(), "C").AsString(), "ab        ");
  EXPECT_EQ(Value(*rs, rec.get(), "V").AsString(), "xyz");
  EXPECT_TRUE(Value(*rs, rec.get(), "BO").AsBoolean());
  // The timestamp is held as a double date-time, and its half second shows as .500.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Value(*rs, rec.get(), "TS").AsDouble()),
            "2024-02-29 13:14:15.500");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", Value(*rs, rec.get(), "DT").AsDouble()), "2024-02-29");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", Value(*rs, rec.get(), "TM").AsDouble()), "13:14:15");

  // The second row set only I, so each of the other columns listed reads as null.
  rs->GetNextRecord(rec.get());
  ASSERT_FALSE(rs->Eof());
  for (const char* name : {"S", "N92", "C", "V", "VB", "TS", "BO"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(rs->GetNull(rs->FindField(name), rec.get()));
  }
  EXPECT_FALSE(rs->GetNull(rs->FindField("I"), rec.get()));
}

TEST_F(RecordSet, TrimmedFixedText) {
  auto rs = NewRecordSet("SELECT C FROM TYPES WHERE I = 7");
  // The option flag is set before Open and trims fixed text, so the padded value from TypeTable
  // becomes "ab".
  rs->SetOptionFlag(true);
  rs->Open();
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  EXPECT_EQ(Value(*rs, rec.get(), "C").AsString(), "ab");
}

// Each case attaches with at most one property set before connecting. N92 stays dtFloat by default
// and with prIBCNumericAsBCD, and becomes dtBCD or dtFMTBCD with the other two. Its length stays 9
// and its text stays 12.34 in every case.
TEST_F(RecordSet, ScaledNumericsByConnectionSettings) {
  struct Case {
    int32_t prop;
    uint16_t n92;
    int n92Length;
  } cases[] = {{0, dtFloat, 9}, {prNumericAsBCD, dtBCD, 9}, {prNumericAsFMTBCD, dtFMTBCD, 9},
               {prIBCNumericAsBCD, dtFloat, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    Attach(path_, false, [&](TGDSConnection& Connection) {
      if (c.prop != 0) Connection.SetProp(c.prop, true);
    });
    auto made = Open("SELECT N92 FROM TYPES WHERE I = 7");
    TFieldDesc* f = made->FindField("N92");
    EXPECT_EQ(f->DataType(), c.n92);
    EXPECT_EQ(f->Length, c.n92Length);
    TRecBufHolder rec(*made);
    ToFirst(*made, rec);
    Variant v;
    made->GetFieldValueAsVariant(f, rec.get(), v);
    EXPECT_EQ(v.AsString(), "12.34");
  }
}

TEST_F(RecordSet, MoreColumnsThanTheFirstArea) {
  std::string sql = "SELECT ";
  // Builds 40 columns, C0 to C39, all copies of I, so the output area must describe 40 variables.
  for (int i = 0; i < 40; ++i) sql += (i ? ", " : "") + std::string("I AS C") + std::to_string(i);
  auto rs = Open(sql + " FROM TYPES");
  ASSERT_EQ(rs->Fields->Count(), 40);
  EXPECT_EQ(rs->Fields->GetItem(39)->Name, "C39");
  EXPECT_EQ(rs->OutArea()->SqlN(), 40);
}

TEST_F(RecordSet, SixtyRowsInBlocksOf25) {
  auto rs = NewRecordSet("SELECT N, M FROM ROWS60 ORDER BY N");
  // With prFetchAll false, Open fetches only the first block of 25 rows. The loop then pulls the
  // remaining blocks until all 60 rows are read and the cursor reports csFetched.
  rs->SetProp(prFetchAll, false);
  rs->Open();
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_EQ(rs->GetRowsFetched(), 25);
  TRecBufHolder rec(*rs);
  rs->SetToBegin();
  int n = 0;
  for (rs->GetNextRecord(rec.get()); !rs->Eof(); rs->GetNextRecord(rec.get())) {
    ++n;
    ASSERT_EQ(Value(*rs, rec.get(), "N").AsInteger(), n);
    // A NOT NULL column reads 0 in its indicator though the client leaves it.
    EXPECT_FALSE(rs->GetNull(rs->FindField("N"), rec.get()));
    // The expected pattern follows the suite data: M is null exactly when n is even.
    EXPECT_EQ(rs->GetNull(rs->FindField("M"), rec.get()), n % 2 == 0) << n;
  }
  EXPECT_EQ(n, 60);
  EXPECT_EQ(rs->GetCommand()->GetCursorState(), csFetched);
}

TEST_F(RecordSet, EmptyResult) {
  // An empty result counts zero records and is already csFetched right after Open.
  auto rs = Open("SELECT N FROM ROWS60 WHERE N < 0");
  EXPECT_EQ(rs->GetRecordCount(), 0);
  EXPECT_EQ(rs->GetCommand()->GetCursorState(), csFetched);
}

TEST_F(RecordSet, NotARowStatement) {
  auto rs = NewRecordSet("UPDATE T1 SET X = 1 WHERE 1 = 0");
  // A statement that returns no rows cannot be opened as a record set.
  EXPECT_EQ(MessageOf<Exception>([&] { rs->Open(); }), "SQL statement doesn't return rows");
}

TEST_F(RecordSet, TableNamesAndAliases) {
  // Runs once with IB_GDS_SERVER empty and once with "interbase". The same table names and aliases
  // are expected either way. ScopedEnv is set before Attach so that the new connection sees it.
  for (const char* server : {"", "interbase"}) {
    SCOPED_TRACE(server);
    ScopedEnv env("IB_GDS_SERVER", server);
    Attach(path_);
    auto rs = Open("SELECT A.X, B.Y, 1 AS E FROM T1 A, T2 AS B");
    TCRTablesInfo& tables = *rs->GetTablesInfo();
    ASSERT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.Items(0)->GetTableName(), "T1");
    EXPECT_EQ(tables.Items(0)->GetTableAlias(), "A");
    EXPECT_EQ(tables.Items(1)->GetTableName(), "T2");
    EXPECT_EQ(tables.Items(1)->GetTableAlias(), "B");
    auto& x = static_cast<TIBCFieldDesc&>(*rs->FindField("X"));
    // Column X links to the first table entry. The expression E has no table and is read-only.
    EXPECT_EQ(x.TableInfo, tables.Items(0));
    auto& e = static_cast<TIBCFieldDesc&>(*rs->FindField("E"));
    EXPECT_EQ(e.TableInfo, nullptr);
    EXPECT_TRUE(e.ReadOnly);
  }
}

// A text prepared again takes its relation aliases from its last description
// when the columns are described alike, and asks again when they are not.
TEST_F(RecordSet, AliasesOfATextPreparedAgainFollowItsColumns) {
  {
    Session s;
    s.Attach(path_);
    s.Start();
    // RECREATE rebuilds T3 without the column W that an earlier run's ALTER added, so the first
    // rounds see only Z.
    s.Exec("RECREATE TABLE T3 (Z INTEGER)");
    s.Commit();
  }
  Attach(path_);
  // One record set is reused across every round; only its SQL changes between rounds.
  auto rs = NewRecordSet("");
  // Returns the markers "no field" or "no table" so that a missing field or table shows up in the
  // failure text instead of dereferencing null.
  const auto aliasOf = [&](const char* Field) {
    auto* field = static_cast<TIBCFieldDesc*>(rs->FindField(Field));
    if (field == nullptr) return std::string("no field");
    return field->TableInfo ? field->TableInfo->GetTableAlias() : std::string("no table");
  };
  struct TRound {
    const char* Sql;
    const char* Ddl;  // run by another attachment before the round
    std::vector<std::pair<const char*, const char*>> Aliases;
  };
  // The second round repeats the text, and the third swaps the tables under the same aliases.
  // Before the fifth round another attachment adds W to T3, so that round must describe three
  // columns, with W under P.
  const TRound rounds[] = {
      {"SELECT * FROM T3 P, T1 Q", nullptr, {{"Z", "P"}, {"X", "Q"}}},
      {"SELECT * FROM T3 P, T1 Q", nullptr, {{"Z", "P"}, {"X", "Q"}}},
      {"SELECT * FROM T1 P, T3 Q", nullptr, {{"X", "P"}, {"Z", "Q"}}},
      {"SELECT * FROM T3 P, T1 Q", nullptr, {{"Z", "P"}, {"X", "Q"}}},
      {"SELECT * FROM T3 P, T1 Q", "ALTER TABLE T3 ADD W INTEGER", {{"Z", "P"}, {"W", "P"}, {"X", "Q"}}},
      {"SELECT * FROM T3 P, T1 Q", nullptr, {{"Z", "P"}, {"W", "P"}, {"X", "Q"}}},
  };
  for (const TRound& round : rounds) {
    SCOPED_TRACE(std::string(round.Sql) + (round.Ddl ? std::string(" after ") + round.Ddl : ""));
    if (round.Ddl != nullptr) {
      Session s;
      s.Attach(path_);
      s.Start();
      s.Exec(round.Ddl);
      s.Commit();
    }
    rs->SetSQL(round.Sql);
    rs->Open();
    ASSERT_EQ(rs->Fields->Count(), int(round.Aliases.size()));
    for (const auto& [field, alias] : round.Aliases) EXPECT_EQ(aliasOf(field), alias) << field;
    rs->Close();
    // Close and Unprepare end each round, so the next Open prepares its text again.
    rs->Unprepare();
  }
}

TEST_F(RecordSet, FromWalkFindsJoinsAndUnions) {
  // With this server setting, the table list follows the join and the union: three entries, with
  // T2 and ROWS60 after T1.
  ScopedEnv env("IB_GDS_SERVER", "interbase");
  Attach(path_);
  auto rs = Open("SELECT X FROM T1 JOIN T2 ON X = Y WHERE X > 0 UNION SELECT N FROM ROWS60");
  TCRTablesInfo& tables = *rs->GetTablesInfo();
  ASSERT_EQ(tables.Count(), 3);
  EXPECT_EQ(tables.Items(1)->GetTableName(), "T2");
  EXPECT_EQ(tables.Items(2)->GetTableName(), "ROWS60");
}

TEST_F(RecordSet, VarbinaryRoundTrip) {
  // The 16-byte octet column is dtVarBytes, and the cast to 40 bytes is expected as dtExtVarBytes.
  // Both must return the three bytes inserted in the suite setup.
  auto rs = Open("SELECT VB, CAST(VB AS VARCHAR(40) CHARACTER SET OCTETS) AS WIDE FROM TYPES WHERE I = 7");
  ASSERT_EQ(Field(*rs, "VB").DataType(), dtVarBytes);
  ASSERT_EQ(Field(*rs, "WIDE").DataType(), dtExtVarBytes);
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  for (const char* name : {"VB", "WIDE"}) {
    SCOPED_TRACE(name);
    Variant v = Value(*rs, rec.get(), name);
    const TVarArray* bytes = v.Array();
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->ElementCount(), 3u);
    EXPECT_EQ(bytes->Data()[0], 0x00);
    EXPECT_EQ(bytes->Data()[1], 0xFF);
    EXPECT_EQ(bytes->Data()[2], 0x10);
  }
}

TEST_F(RecordSet, BlobReadAtFetchLeavesNoHandle) {
  // By default the blob is read whole at fetch time, so no handle stays open and nothing is left
  // unread.
  auto rs = Open("SELECT ID, DATA FROM BIG");
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  auto* blob = dynamic_cast<TIBCBlob*>(rs->GetBlob(rs->FindField("DATA"), rec.get()));
  ASSERT_NE(blob, nullptr);
  EXPECT_FALSE(blob->HandleOpen());
  EXPECT_FALSE(blob->GetUnread());
  ASSERT_EQ(blob->GetSize(), 200000u);
  int pieces = 0;
  // The content is split into several pieces, none of them holding more than the piece size.
  for (PPieceHeader p = blob->FirstPiece(); p; p = p->Next) {
    ++pieces;
    EXPECT_LE(p->Used, blob->GetPieceSize());
  }
  EXPECT_GT(pieces, 1);
  const std::string text = blob->GetAsAnsiString();
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    // Index i*8000 is the first byte of run i and i*8000+7999 its last. For example, i = 24 checks
    // bytes 192000 and 199999 for 'Y'.
    EXPECT_EQ(text[size_t(i) * 8000], char('A' + i));
    EXPECT_EQ(text[size_t(i) * 8000 + 7999], char('A' + i));
  }
}

TEST_F(RecordSet, DeferredBlobLoadsOnFirstNeed) {
  auto rs = NewRecordSet("SELECT DATA FROM BIG");
  // With prDeferredBlobRead, the content stays unread until something needs it. GetAsAnsiString
  // then loads it and closes the handle.
  rs->SetProp(prDeferredBlobRead, true);
  rs->Open();
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  auto* blob = dynamic_cast<TIBCBlob*>(rs->GetBlob(rs->FindField("DATA"), rec.get()));
  ASSERT_NE(blob, nullptr);
  EXPECT_TRUE(blob->GetUnread());
  EXPECT_EQ(blob->GetSize(), 200000u);  // from the info items, not loaded
  EXPECT_TRUE(blob->GetUnread());
  EXPECT_EQ(blob->GetAsAnsiString().size(), 200000u);
  EXPECT_FALSE(blob->GetUnread());
  EXPECT_FALSE(blob->HandleOpen());
}

// An array column holds its value's reference; its elements become fields
// of their own only when asked.
TEST_F(RecordSet, ArrayColumnsTakeTheirColumnsType) {
  // The array field is expected as dtArray with Size 8, using the fetch buffer, with an object
  // type of Size 3 for INTEGER[3].
  auto rs = Open("SELECT A FROM ARR");
  ASSERT_EQ(rs->Fields->Count(), 1);
  TIBCFieldDesc& a = Field(*rs, "A");
  EXPECT_EQ(a.DataType(), dtArray);
  EXPECT_EQ(a.Size, 8);
  EXPECT_TRUE(a.UsesFetchBuffer);
  ASSERT_NE(a.ObjectType(), nullptr);
  EXPECT_EQ(a.ObjectType()->Size, 3);
}

TEST_F(RecordSet, NullsSortLastOnInterBaseOnly) {
  TSortColumn ascending;
  TSortColumn descending;
  descending.DescendingOrder = true;
  {
    auto rs = NewRecordSet("SELECT X FROM T1");
    // Under the SetUp connection, without the server setting, ascending order carries no
    // coInvertNullOrder.
    EXPECT_EQ(rs->GetSortOptions(&ascending) & coInvertNullOrder, 0);
  }
  ScopedEnv env("IB_GDS_SERVER", "interbase");
  Attach(path_);
  auto rs = NewRecordSet("SELECT X FROM T1");
  // Under the "interbase" setting, ascending order inverts null order and descending order does
  // not.
  EXPECT_EQ(rs->GetSortOptions(&ascending) & coInvertNullOrder, coInvertNullOrder);
  EXPECT_EQ(rs->GetSortOptions(&descending) & coInvertNullOrder, 0);
}

TEST_F(RecordSet, CloseAfterFetchUnprepares) {
  auto rs = NewRecordSet("SELECT N FROM ROWS60");
  // With prCloseAfterFetch, all 60 rows are fetched at Open and the cursor ends csInactive.
  rs->SetProp(prCloseAfterFetch, true);
  rs->Open();
  EXPECT_EQ(rs->GetRecordCount(), 60);
  EXPECT_EQ(rs->GetCommand()->GetCursorState(), csInactive);
}

TEST_F(RecordSet, BooleanDomains) {
  struct Case {
    bool domainNames;
    uint16_t integerType;
  } cases[] = {{false, dtInt32}, {true, dtBoolean}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domainNames);
    auto rs = NewRecordSet("SELECT S, I, P FROM DOMS");
    // S, in the smallint domain D_BOOLEAN, is boolean in both cases, with dtInt16 as its sub type.
    // I, in D_BOOLEAN_INT, becomes boolean only when prDomainNames is true. P stays an integer.
    rs->SetProp(prBooleanDomainFields, true);
    rs->SetProp(prDomainNames, c.domainNames);
    rs->Open();
    EXPECT_EQ(Field(*rs, "S").DataType(), dtBoolean);
    EXPECT_EQ(Field(*rs, "S").SubDataType(), dtInt16);
    EXPECT_EQ(Field(*rs, "I").DataType(), c.integerType);
    EXPECT_EQ(Field(*rs, "P").DataType(), dtInt32);
    EXPECT_EQ(Field(*rs, "S").DomainName, "D_BOOLEAN");
    TRecBufHolder rec(*rs);
    ToFirst(*rs, rec);
    // The suite row stored S = 1 and I = 0, which read as true and false.
    EXPECT_TRUE(Value(*rs, rec.get(), "S").AsBoolean());
    EXPECT_FALSE(Value(*rs, rec.get(), "I").AsBoolean());
    EXPECT_EQ(Value(*rs, rec.get(), "P").AsInteger(), 5);
  }
}

TEST_F(RecordSet, ComputedColumnsAreReadOnly) {
  auto rs = NewRecordSet("SELECT P, C FROM DOMS");
  // prExtendedFieldsInfo is what marks the computed column C as computed and therefore read-only.
  rs->SetProp(prExtendedFieldsInfo, true);
  rs->Open();
  EXPECT_TRUE(Field(*rs, "C").IsComputed);
  EXPECT_TRUE(Field(*rs, "C").ReadOnly);
  EXPECT_FALSE(Field(*rs, "P").IsComputed);
  EXPECT_FALSE(Field(*rs, "P").ReadOnly);
}

TEST_F(RecordSet, WideFixedTextAsMemoTakesTheDeclaredLength) {
  for (bool trim : {false, true}) {
    SCOPED_TRACE(trim);
    auto rs = NewRecordSet("SELECT CAST('x' AS CHAR(300)) AS CM FROM RDB$DATABASE");
    // With prLongStrings off, a CHAR(300) becomes dtMemo. Its blob holds all 300 declared
    // characters, 'x' plus 299 blanks, or only 'x' when the trim flag is set.
    rs->SetProp(prLongStrings, false);
    rs->SetOptionFlag(trim);
    rs->Open();
    ASSERT_EQ(Field(*rs, "CM").DataType(), dtMemo);
    TRecBufHolder rec(*rs);
    ToFirst(*rs, rec);
    const std::string text = rs->GetBlob(rs->FindField("CM"), rec.get())->GetAsAnsiString();
    EXPECT_EQ(text, trim ? std::string("x") : "x" + std::string(299, ' '));
  }
}

TEST_F(RecordSet, UncachedReadsReportWhatTheyRead) {
  auto rs = NewRecordSet("SELECT DATA FROM BIG");
  rs->SetProp(prDeferredBlobRead, true);
  rs->Open();
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  auto* fetched = dynamic_cast<TIBCBlob*>(rs->GetBlob(rs->FindField("DATA"), rec.get()));
  ASSERT_NE(fetched, nullptr);
  auto& transaction = InternalTransaction(*connection_);
  {
    // A segmented blob read past its end: the bytes that came, then cached.
    TSharedRef<TIBCBlob> blob(new TIBCBlob(connection_.get(), &transaction));
    // A second blob on the same ID with caching off, so Read goes to the server.
    blob->SetID(fetched->GetID());
    blob->SetCached(false);
    blob->OpenBlob();
    std::vector<char> buffer(300000);
    // The 300000-byte buffer is larger than the blob, so Read returns 200000. The last byte,
    // 199999, belongs to run 24, 'Y'.
    EXPECT_EQ(blob->Read(0, uint32_t(buffer.size()), buffer.data()), 200000u);
    EXPECT_EQ(buffer[0], 'A');
    EXPECT_EQ(buffer[199999], 'Y');
    EXPECT_FALSE(blob->HandleOpen());
    EXPECT_TRUE(blob->GetCached());
    EXPECT_EQ(blob->GetAsAnsiString().size(), 200000u);
  }
  // Once ReadBlob has loaded the content, turning caching off is refused with this message.
  EXPECT_EQ(MessageOf<Exception>([&] {
              TSharedRef<TIBCBlob> loaded(new TIBCBlob(connection_.get(), &transaction));
              loaded->SetID(fetched->GetID());
              loaded->ReadBlob();
              loaded->SetCached(false);
            }),
            "Can't disable BLOB cache");
}

// A failed blob call takes the connection's error path: the connection keeps
// the error's SQL code, and the error raised is the client's own.
TEST_F(RecordSet, BlobErrorsReachTheConnection) {
  auto rs = Open("SELECT DATA FROM BIG");
  auto& transaction = InternalTransaction(*connection_);
  // Cleared so the later equality proves that the failed open set the code.
  connection_->LastSQLCode = 0;
  TSharedRef<TIBCBlob> blob(new TIBCBlob(connection_.get(), &transaction));
  ISC_QUAD missing{};
  // An ID the test expects to name no blob in this database.
  missing.gds_quad_high = 0x7FFF;
  missing.gds_quad_low = 0x12345;
  blob->SetID(missing);
  int32_t code = 0;
  try {
    blob->OpenBlob();
    ADD_FAILURE() << "a blob that does not exist opened";
  } catch (const EIBCError& e) {
    code = e.ErrorCode;
  }
  EXPECT_NE(code, 0);
  EXPECT_EQ(connection_->LastSQLCode, code);
  // The error leaves the connection attached.
  EXPECT_TRUE(connection_->GetConnected());
}

// A map rule's fetch converter decides the stored type; the rule then maps
// the value on demand unless the field already has the rule's type.
TEST_F(RecordSet, MapRulesDecideTheStoredType) {
  struct Case {
    const char* column;
    bool onConnection;
    const char* ruleName;  // a rule by name when not empty
    uint16_t dbType;
    uint16_t ruleType;
    int32_t ruleLength;
    uint16_t stored;
    uint16_t storedSub;
    bool mapped;  // a converter presents the value in the rule's type
    const char* value;
  } cases[] = {
      {"N92", true, "", ibcNumeric, dtBCD, -1, dtFloat, ibcNumeric, true, "12.34"},
      {"N92", false, "", ibcNumeric, dtFMTBCD, -1, dtFMTBCD, ibcNumeric, false, "12.34"},
      {"S", false, "", ibcSmallint, dtSingle, -1, dtSingle, ibcSmallint, false, "-3"},
      {"S", true, "", ibcSmallint, dtExtended, -1, dtExtended, ibcSmallint, false, "-3"},
      {"F", false, "", ibcFloat, dtSingle, -1, dtSingle, ibcFloat, false, "1.5"},
      {"F", false, "", ibcFloat, dtExtended, -1, dtExtended, ibcFloat, false, "1.5"},
      // Kept as the fetch type; the registry converts nothing to dtFixedChar.
      {"C", false, "", ibcChar, dtFixedChar, -1, dtString, ibcChar, false, "ab        "},
      {"BL", false, "", ibcBlob, dtString, 20, dtMemo, ibcBlob, true, "blob bytes"},
      {"V", true, "v", 0, dtWideString, -1, dtWideString, ibcVarchar, false, "xyz"},
      // No fetch pair: the default type, then the on-demand converter.
      {"I", false, "", ibcInteger, dtString, 10, dtInt32, 0, true, "7"},
  };
  // Each case attaches anew, so a rule added to the connection in one case does not carry into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " to " + std::to_string(c.ruleType));
    Attach(path_);
    auto rs = NewRecordSet(std::string("SELECT ") + c.column + ", I AS K FROM TYPES WHERE I = 7");
    TCRMapRules& rules = c.onConnection ? *connection_->GetMapRules() : *rs->GetMapRules();
    // AddRule returns null when it takes no rule; ASSERT then stops this case.
    ASSERT_NE(rules.AddRule(c.ruleName, c.dbType, -1, -1, -1, -1, c.ruleType, c.ruleLength, -1,
                            false, ""),
              nullptr);
    rs->Open();
    TIBCFieldDesc& f = Field(*rs, c.column);
    EXPECT_EQ(f.DataType(), c.stored);
    EXPECT_EQ(f.SubDataType(), c.storedSub);
    EXPECT_EQ(f.Converter != nullptr, c.mapped);
    EXPECT_EQ(Field(*rs, "K").DataType(), dtInt32);  // untouched by the rule
    TRecBufHolder rec(*rs);
    ToFirst(*rs, rec);
    ASSERT_FALSE(rs->Eof());
    Variant v;
    // Reads through the converter when one remains. The CHAR case still shows the ten-character
    // padding.
    rs->GetMappedFieldAsVariant(&f, rec.get(), v, false, false);
    EXPECT_EQ(v.AsString(), c.value);
    EXPECT_EQ(Value(*rs, rec.get(), "K").AsInteger(), 7);
  }
}

TEST_F(RecordSet, MappingOffKeepsTheDefaultTypes) {
  // The rule sits on the connection, but the record set's mapping is switched off, so N92 keeps
  // its default type, no sub type and no MapRule.
  connection_->GetMapRules()->AddRule("", ibcNumeric, -1, -1, -1, -1, dtBCD, -1, -1, false, "");
  auto rs = NewRecordSet("SELECT N92 FROM TYPES WHERE I = 7");
  rs->GetMapRules()->MappingEnabled = false;
  rs->Open();
  EXPECT_EQ(Field(*rs, "N92").DataType(), dtFloat);
  EXPECT_EQ(Field(*rs, "N92").SubDataType(), 0);
  EXPECT_EQ(Field(*rs, "N92").MapRule, nullptr);
}

// A prepared command on the fixture's connection, its parameters described.
std::unique_ptr<TGDSCommand> PreparedCommand(TGDSConnection& Connection, const std::string& SQL) {
  std::unique_ptr<TCRCommand> made = Connection.CreateCommand();
  std::unique_ptr<TGDSCommand> command(static_cast<TGDSCommand*>(made.release()));
  // Parameters are described at prepare, so GetParams holds the server's inputs before values are
  // bound.
  command->SetProp(prDescribeParams, true);
  command->SetSQL(SQL);
  command->Prepare();
  return command;
}

// The server blob of a blob parameter, made for its value.
TIBCBlob& ParamBlob(TGDSCommand& Command, int Index, uint16_t DataType) {
  auto& param = static_cast<TIBCParamDesc&>(*Command.GetParams()->GetItem(Index));
  // The type is set before AllocBlob and null is cleared after it. The returned blob is the
  // parameter's object, to be filled before InternalExecute.
  param.SetDataType(DataType);
  param.AllocBlob();
  param.SetNull(false);
  auto* blob = dynamic_cast<TIBCBlob*>(param.GetObject());
  EXPECT_NE(blob, nullptr);
  return *blob;
}

TEST_F(RecordSet, BlobParametersReachTheServer) {
  std::string content(100000, '\0');
  // 100000 bytes cycling through the 23 letters 'a' to 'w', since i % 23 runs from 0 to 22.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 23);
  auto insert = PreparedCommand(*connection_, "INSERT INTO BIG (ID, DATA) VALUES (:ID, :DATA)");
  insert->GetParams()->GetItem(0)->SetValue(2);
  TIBCBlob& blob = ParamBlob(*insert, 1, dtBlob);
  blob.SetAsString(content);
  // After execute the blob's server handle is closed.
  insert->InternalExecute();
  EXPECT_FALSE(blob.HandleOpen());

  // The prepared insert runs again with ID 3 and a null blob parameter.
  insert->GetParams()->GetItem(0)->SetValue(3);
  insert->GetParams()->GetItem(1)->SetNull(true);
  insert->InternalExecute();

  // The internal transaction sees both uncommitted rows. ID > 1 leaves out the suite's row 1.
  auto rs = Open("SELECT ID, DATA FROM BIG WHERE ID > 1 ORDER BY ID");
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  EXPECT_EQ(rs->GetBlob(rs->FindField("DATA"), rec.get())->GetAsAnsiString(), content);
  rs->GetNextRecord(rec.get());
  ASSERT_FALSE(rs->Eof());
  EXPECT_TRUE(rs->GetNull(rs->FindField("DATA"), rec.get()));
}

// ---- Unicode ----

class UnicodeRecordSet : public EngineFixture {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_recordset_utf8", "UTF8");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec(
        "CREATE TABLE U (V VARCHAR(20) CHARACTER SET UNICODE_FSS, C CHAR(5), "
        "W VARCHAR(40), M BLOB SUB_TYPE TEXT)");
    s.Commit();
    s.Start();
    // This row sets V, so the later wide memo test finds its own row with V IS NULL.
    s.Exec("INSERT INTO U VALUES ('h\xC3\xA9llo', 'ab', 'long \xE2\x82\xAC text', 'memo')");
    s.Commit();
  }
  // Unicode mode without a character set talks UNICODE_FSS, 3 bytes a character.
  void SetUp() override { Attach(path_, true); }
  static inline std::string path_;
};

TEST_F(UnicodeRecordSet, CharacterSetsAreReadAtConnect) {
  // The connection's set and length differ from the database's, and both are read at connect.
  EXPECT_EQ(connection_->CharsetId, 3);
  EXPECT_EQ(connection_->CharLength, 3);
  EXPECT_EQ(connection_->DBCharsetId, 4);
  EXPECT_EQ(connection_->DBCharLength, 4);
}

TEST_F(UnicodeRecordSet, WideTextInAThreeByteSet) {
  auto rs = Open("SELECT V, C, W FROM U");
  auto& v = static_cast<TIBCFieldDesc&>(*rs->FindField("V"));
  EXPECT_EQ(v.DataType(), dtWideString);
  // VARCHAR(20) stays 20 characters, while its output variable holds 20 × 3 = 60 bytes.
  // VARCHAR(40) is expected as dtExtWideString.
  EXPECT_EQ(v.Length, 20);
  EXPECT_EQ(v.CharLength, 3);
  auto* gds = static_cast<TGDSRecordSet*>(rs.get());
  EXPECT_EQ(gds->OutArea()->GetVar(0)->SqlLen(), 60);
  EXPECT_EQ(rs->FindField("W")->DataType(), dtExtWideString);

  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  ASSERT_FALSE(rs->Eof());
  Variant value;
  rs->GetFieldValueAsVariant(rs->FindField("V"), rec.get(), value);
  EXPECT_EQ(value.AsString(), "h\xC3\xA9llo");
  rs->GetFieldValueAsVariant(rs->FindField("C"), rec.get(), value);
  // CHAR(5) 'ab' comes back padded to five characters.
  EXPECT_EQ(value.AsString(), "ab   ");
  rs->GetFieldValueAsVariant(rs->FindField("W"), rec.get(), value);
  EXPECT_EQ(value.AsString(), "long \xE2\x82\xAC text");
}

TEST_F(UnicodeRecordSet, NonBmpTextBlobRoundTrip) {
  auto& transaction = InternalTransaction(*connection_);
  const std::u16string text = u"a\U0001F600b\U00010348";
  // The third constructor argument makes the blob Unicode. Characters beyond the BMP must survive
  // the round trip, and TotalLength counts the stored UTF-8 bytes.
  TSharedRef<TIBCBlob> written(new TIBCBlob(connection_.get(), &transaction, true));
  written->SetAsWideString(text);
  written->WriteBlob();
  EXPECT_FALSE(written->HandleOpen());
  TSharedRef<TIBCBlob> read(new TIBCBlob(connection_.get(), &transaction, true));
  read->SetID(written->GetID());
  read->ReadBlob();
  EXPECT_EQ(read->GetAsWideString(), text);
  EXPECT_EQ(read->TotalLength(), int32_t(Utf16ToUtf8(text).size()));
}

TEST_F(UnicodeRecordSet, OddUnicodeContentIsRefused) {
  auto& transaction = InternalTransaction(*connection_);
  TSharedRef<TIBCBlob> blob(new TIBCBlob(connection_.get(), &transaction, true));
  const char bytes[3] = {'a', 0, 'b'};
  // Three bytes is an odd count, so WriteBlob must refuse it and leave no handle open.
  blob->Write(0, 3, bytes);
  EXPECT_EQ(MessageOf<Exception>([&] { blob->WriteBlob(); }),
            "Unicode BLOB content has an odd number of bytes");
  EXPECT_FALSE(blob->HandleOpen());
}

TEST_F(UnicodeRecordSet, WideMemoParameterTravelsAsUtf8) {
  // UNICODE_FSS, the connection's set here, holds no character beyond the BMP.
  const std::u16string text = u"memo \u20AC \u00E9";
  auto insert = PreparedCommand(*connection_, "INSERT INTO U (M) VALUES (:M)");
  ParamBlob(*insert, 0, dtWideMemo).SetAsWideString(text);
  insert->InternalExecute();
  // Only the inserted row has V null, so this selects exactly that row.
  auto rs = Open("SELECT M FROM U WHERE V IS NULL");
  TRecBufHolder rec(*rs);
  ToFirst(*rs, rec);
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->GetBlob(rs->FindField("M"), rec.get())->GetAsAnsiString(), Utf16ToUtf8(text));
}

// A rule bound to a character set takes only that set's columns; once its
// fetch converter gave the field the rule's type, length and scale, it is
// dropped instead of mapping the value onto itself.
TEST_F(UnicodeRecordSet, CharacterSetRules) {
  struct Case {
    int32_t charset;
    uint16_t ruleType;
    int32_t ruleLength;
    uint16_t stored;
    bool ruleKept;
  } cases[] = {
      {3, dtString, -1, dtExtString, false},  // 60 bytes: on the heap
      {4, dtString, -1, dtWideString, false},    // V is in set 3: no match
      {3, dtWideString, 60, dtWideString, false},  // dropped: 60 is the DB length
      {-1, dtWideString, 60, dtWideString, true},  // kept: presents 60 characters
  };
  // Every rule targets ibcVarchar, and in each case the value still reads back as the inserted
  // text.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.charset) + " " + std::to_string(c.ruleType));
    auto rs = NewRecordSet("SELECT V FROM U");
    auto& rules = static_cast<TIBCMapRules&>(*rs->GetMapRules());
    ASSERT_NE(rules.AddRuleWithCharset("", ibcVarchar, -1, -1, -1, -1, c.ruleType, c.ruleLength, -1,
                                       false, "", c.charset),
              nullptr);
    rs->Open();
    auto& v = static_cast<TIBCFieldDesc&>(*rs->FindField("V"));
    EXPECT_EQ(v.DataType(), c.stored);
    EXPECT_EQ(v.MapRule != nullptr, c.ruleKept);
    if (c.ruleKept) {
      // The kept rule presents V with the map length of 60.
      EXPECT_EQ(v.GetMapLength(), 60);
    }
    TRecBufHolder rec(*rs);
    ToFirst(*rs, rec);
    ASSERT_FALSE(rs->Eof());
    Variant value;
    rs->GetFieldValueAsVariant(&v, rec.get(), value);
    EXPECT_EQ(value.AsString(), "h\xC3\xA9llo");
  }
}

// Without its connection a blob's client calls go to the registry's first
// library; a server operation still needs the database handle.
TEST_F(UnicodeRecordSet, BlobWithoutConnectionUsesTheFirstLibrary) {
  TGDSList* processRegistry = GDSList;
  // The process-wide GDSList is swapped for an own registry. The guards run in reverse order:
  // rollback first, then the connection is destroyed, then the old registry is restored before the
  // own one is freed.
  auto registry = OwnRegistry();
  GDSList = registry.get();
  TScopeExit restore([&] { GDSList = processRegistry; });
  auto connection = Connected(path_, true, nullptr);
  auto& transaction = InternalTransaction(*connection);
  TScopeExit rollback([&] { transaction.Rollback(); });
  TSharedRef<TIBCBlob> blob(new TIBCBlob(connection.get(), &transaction));
  blob->SetAsString("abc");
  blob->WriteBlob();
  blob->OpenBlob();
  ASSERT_TRUE(blob->HandleOpen());
  // After the connection is detached, CloseBlob still reaches the client, but ReadBlob needs the
  // database handle and fails.
  blob->SetConnection(nullptr);
  blob->CloseBlob();
  EXPECT_FALSE(blob->HandleOpen());
  EXPECT_EQ(MessageOf<Exception>([&] { blob->ReadBlob(); }), "Connection is not defined");
}

}  // namespace
