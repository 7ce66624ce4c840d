// What a connection learns of its server: the version text parsed, bytes
// per character, the character-set query and the names it takes, the
// dialect, and how the character-set answer is applied (through a
// connection whose query answers rows the test gives).
#include <gtest/gtest.h>

#include "interbase/IBCError.h"
#include "interbase/IBCServerInfo.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

TEST(ServerVersion, ParsedFromTheFullText) {
  struct Case {
    const char* full;
    bool parsed;
    const char* version;
    int32_t major;
    int32_t minor;
  };
  const Case cases[] = {
      {"WI-V7.5.1.80", true, "7.5.1.80", 7, 5},
      {"LI-V10.0.1.2 X", true, "10.0.1.2", 10, 0},
      {"LI-V3.0.12.33787 Firebird 3.0", true, "3.0.12.33787", 3, 0},
      {" LI-V6.5.0", true, "6.5.0", 6, 5},  // a leading blank ends nothing
      {"WI-V7.", false, "", 0, -1},         // six characters
      {"no version here", false, "", 0, -1},
      {"ab 12.3", false, "", 0, -1},  // the blank comes before the number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    std::string version;
    int32_t major = 0;
    int32_t minor = -1;
    EXPECT_EQ(ParseServerVersion(c.full, version, major, minor), c.parsed);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
}

TEST(ServerVersion, MajorPartThatIsNoNumberRaises) {
  std::string version;
  int32_t major = 0;
  int32_t minor = -1;
  EXPECT_THROW(ParseServerVersion("WI-VX.5.1.80", version, major, minor), EConvertError);
  EXPECT_EQ(version, "");
  EXPECT_EQ(major, 0);
}

TEST(CharsetCharLength, ByIdNameAndServer) {
  struct Case {
    int32_t id;
    const char* name;
    int32_t major;
    uint16_t bytes;
  };
  const Case cases[] = {
      {3, "RDB$FIELD_NAME", 10, 1}, {3, "RDB$FIELD_NAME", 4, 3}, {3, "RDB$FIELD_NAME", 1, 1},
      {3, "RDB$FIELD_NAME", 7, 3},  {3, "RDB$FIELD_NAME", 8, 1}, {3, "NAME", 10, 3},
      {3, "NAME", 1, 3},            {3, "rdb$x", 10, 3},         {259, "RDB$FIELD_NAME", 10, 1},
      {259, "NAME", 4, 3},          {4, "A", 3, 4},              {59, "A", 3, 4},
      {5, "A", 3, 2},               {6, "A", 3, 2},              {8, "A", 3, 2},
      {44, "A", 3, 2},              {56, "A", 3, 2},             {57, "A", 3, 2},
      {64, "A", 3, 2},              {0, "A", 3, 1},              {21, "A", 3, 1},
      {52, "A", 3, 1},              {260, "A", 3, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharsetCharLength(c.id, c.name, c.major), c.bytes)
        << c.id << " " << c.name << " on " << c.major;
}

TEST(CharsetQuery, NamesTheCharacterSetOrTheDatabasesOwn) {
  const std::string head =
      "SELECT CST.RDB$CHARACTER_SET_ID CONN_CH, CST.RDB$BYTES_PER_CHARACTER CONN_CH_LEN,\r\n"
      "DB.RDB$CHARACTER_SET_NAME DB_CH, DB_CST.RDB$BYTES_PER_CHARACTER DB_CH_LEN, "
      "DB_CST.RDB$CHARACTER_SET_ID DB_CH_ID\r\n"
      "FROM RDB$CHARACTER_SETS CST, RDB$DATABASE DB, RDB$CHARACTER_SETS DB_CST\r\n"
      "WHERE ((DB_CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR "
      "((DB_CST.RDB$CHARACTER_SET_NAME = 'NONE') AND (DB.RDB$CHARACTER_SET_NAME IS NULL) AND "
      "NOT(DB.RDB$RELATION_ID IS NULL)))\r\n";
  EXPECT_EQ(CharsetQuery("win1252"), head + "AND (CST.RDB$CHARACTER_SET_NAME = UPPER('win1252'))");
  EXPECT_EQ(CharsetQuery(""),
            head +
                "AND ((CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR "
                "((CST.RDB$CHARACTER_SET_NAME = 'NONE') AND (DB.RDB$CHARACTER_SET_NAME IS NULL) "
                "AND NOT(DB.RDB$RELATION_ID IS NULL)))");
}

// The name goes into the query's text: anything but an identifier-like name
// is refused before any SQL is made.
TEST(CharsetQuery, TakesOnlyPlainNames) {
  const std::vector<std::string> taken = {"UTF8",      "utf8", "UNICODE_FSS",
                                           "ISO8859_1", "_",    std::string(31, 'A')};
  for (const std::string& name : taken) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsValidCharsetName(name));
    EXPECT_NO_THROW(CharsetQuery(name));
  }
  const std::vector<std::string> refused = {
      "a'b", "UTF8') OR (1=1", "UTF-8", "WIN 1252", "\xC3\xA4", "UTF8;", std::string(32, 'A')};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsValidCharsetName(name));
    EXPECT_EQ(MessageOf<Exception>([&] { CharsetQuery(name); }),
              "Invalid character set name: " + name +
                  " (a character set is named by up to 31 letters, digits and \"_\")");
  }
}

// A connection whose character-set query answers the rows a test gives, and
// remembers what it was asked and in which transaction.
class TCannedConnection : public TGDSConnection {
public:
  std::vector<TCharsetRow> Rows;
  std::vector<std::string> Queries;
  bool InOwnTransaction = false;
  bool ReadOnlyTransaction = false;

protected:
  std::vector<TCharsetRow> FetchCharsetRows(const std::string& SQL,
                                            TGDSTransaction& Transaction) override {
    Queries.push_back(SQL);
    InOwnTransaction = &Transaction != GetInternalTransaction() && Transaction.GetInTransaction();
    ReadOnlyTransaction = Transaction.IsReadOnlyReadCommitted();
    return Rows;
  }
  // Canned answers are this connection's own, never kept for the others.
  bool KeepsCharsetAnswers() const override { return false; }
};

std::unique_ptr<TCannedConnection> NewCannedConnection(const std::string& Database) {
  std::unique_ptr<TCannedConnection> connection(TCRConnection::New<TCannedConnection>());
  connection->SetProp(prClientLibrary, std::string(TestClientLibraryPath()));
  connection->SetProp(prDatabase, Database);
  return connection;
}

// Utf-8 connection (id 4, 4 bytes) to a WIN1252 database (id 53, 1 byte).
TCharsetRow Utf8OnWin1252() { return {4, 4, false, 1, 53}; }

int32_t Prop(TGDSConnection& Connection, int32_t Id) {
  Variant value;
  Connection.GetProp(Id, value);
  return value.AsInteger();
}

class ServerInfo : public testing::Test {
protected:
  static void SetUpTestSuite() { path_ = DatabaseWithTable("provider_server_info"); }

  static inline std::string path_;
};

TEST_F(ServerInfo, CharacterSetsFromTheAnswer) {
  auto connection = NewCannedConnection(path_);
  connection->Rows = {Utf8OnWin1252()};
  connection->SetProp(prCharset, std::string("utf8"));
  EXPECT_TRUE(connection->Queries.empty());  // not connected: nothing asked
  connection->Connect(std::string());
  ASSERT_EQ(connection->Queries.size(), 1u);
  EXPECT_EQ(connection->Queries[0], CharsetQuery("utf8"));
  EXPECT_TRUE(connection->InOwnTransaction);
  EXPECT_TRUE(connection->ReadOnlyTransaction);
  EXPECT_FALSE(InternalTransaction(*connection).GetInTransaction());
  EXPECT_EQ(connection->CharsetId, 4);
  EXPECT_EQ(connection->CharLength, 4);
  EXPECT_EQ(connection->DBCharsetId, 53);
  EXPECT_EQ(connection->DBCharLength, 1);
  EXPECT_EQ(Prop(*connection, prCharLength), 0);  // automatic
  EXPECT_EQ(Prop(*connection, prMaxStringSize), 262144 / 4);  // Firebird 3
}

TEST_F(ServerInfo, UnicodeAsksForUnicodeFssUnlessUtf8) {
  struct Case {
    const char* charset;
    const char* asked;
  };
  const Case cases[] = {{"win1252", "UNICODE_FSS"}, {"WIN1252", "UNICODE_FSS"},
                        {"", "UNICODE_FSS"},        {"utf8", "utf8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    auto connection = NewCannedConnection(path_);
    connection->SetProp(prUseUnicode, true);
    connection->SetProp(prCharset, std::string(c.charset));
    connection->Rows = {Utf8OnWin1252()};
    connection->Connect(std::string());
    ASSERT_EQ(connection->Queries.size(), 1u);
    EXPECT_EQ(connection->Queries[0], CharsetQuery(c.asked));
    EXPECT_EQ(connection->CharsetId, 4);
  }
}

// Without a character set the database's own is asked for; the id stays 0
// while the length still comes from the answer. A database without a
// default character set counts as 1 byte, id 0.
TEST_F(ServerInfo, NoCharacterSetNamed) {
  auto connection = NewCannedConnection(path_);
  connection->Rows = {{53, 1, true, 9, 9}};
  connection->DBCharsetId = 7;
  connection->DBCharLength = 7;
  connection->Connect(std::string());
  EXPECT_EQ(connection->Queries.at(0), CharsetQuery(""));
  EXPECT_EQ(connection->CharsetId, 0);
  EXPECT_EQ(connection->CharLength, 1);
  EXPECT_EQ(connection->DBCharsetId, 0);
  EXPECT_EQ(connection->DBCharLength, 1);
}

// No row: id 0 and one byte per character, the database's values as they
// were. Two rows fail the consistency check.
TEST_F(ServerInfo, AnswersOfNoneOrTwoRows) {
  auto connection = NewCannedConnection(path_);
  connection->SetProp(prCharset, std::string("UTF8"));
  connection->DBCharsetId = 7;
  connection->DBCharLength = 7;
  connection->Connect(std::string());
  EXPECT_EQ(connection->CharsetId, 0);
  EXPECT_EQ(connection->CharLength, 1);
  EXPECT_EQ(connection->DBCharsetId, 7);
  EXPECT_EQ(connection->DBCharLength, 7);

  connection->Rows = {Utf8OnWin1252(), Utf8OnWin1252()};
  const std::string message =
      MessageOf<Exception>([&] { connection->SetProp(prCharset, std::string("WIN1252")); });
  EXPECT_EQ(message.rfind("GetDatabaseParameters (IBCClasses, line ", 0), 0u) << message;
  // The failed change gives the old character set back.
  Variant charset;
  connection->GetProp(prCharset, charset);
  EXPECT_EQ(charset.AsString(), "UTF8");
  EXPECT_EQ(connection->CharsetId, 0);
}

// A fixed length is kept; back to 0 the length comes from the server again,
// at once while connected.
TEST_F(ServerInfo, FixedAndAutomaticCharacterLength) {
  auto connection = NewCannedConnection(path_);
  connection->Rows = {Utf8OnWin1252()};
  connection->SetProp(prCharset, std::string("UTF8"));
  connection->Connect(std::string());
  connection->SetProp(prCharLength, int32_t(2));
  EXPECT_EQ(Prop(*connection, prCharLength), 2);
  EXPECT_EQ(connection->CharLength, 2);
  EXPECT_EQ(connection->Queries.size(), 1u);
  connection->SetProp(prCharLength, int32_t(0));
  EXPECT_EQ(Prop(*connection, prCharLength), 0);
  EXPECT_EQ(connection->CharLength, 4);
  EXPECT_EQ(connection->Queries.size(), 2u);
}

// A refused name changes nothing, and no query is made of it.
TEST_F(ServerInfo, RefusedCharacterSetNameWhileConnected) {
  auto connection = NewCannedConnection(path_);
  connection->Rows = {Utf8OnWin1252()};
  connection->SetProp(prCharset, std::string("UTF8"));
  connection->Connect(std::string());
  EXPECT_EQ(MessageOf<Exception>(
                [&] { connection->SetProp(prCharset, std::string("UTF8') OR ('A'='A")); })
                .rfind("Invalid character set name: ", 0),
            0u);
  Variant charset;
  connection->GetProp(prCharset, charset);
  EXPECT_EQ(charset.AsString(), "UTF8");
  EXPECT_EQ(connection->CharsetId, 4);
  EXPECT_EQ(connection->Queries.size(), 1u);

  // Named before the attach, the server refuses it first.
  auto before = NewCannedConnection(path_);
  before->SetProp(prCharset, std::string("UTF8') OR ('A'='A"));
  EXPECT_THROW(before->Connect(std::string()), EIBCError);
  EXPECT_FALSE(before->GetConnected());
  EXPECT_TRUE(before->Queries.empty());
}

// A change of character set while the internal transaction holds work
// neither commits nor ends that work.
TEST_F(ServerInfo, CharacterSetChangeLeavesPendingWorkUncommitted) {
  auto connection = NewCannedConnection(path_);
  connection->Connect(std::string());
  TGDSTransaction& transaction = InternalTransaction(*connection);
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (1)");
  connection->Rows = {Utf8OnWin1252()};
  connection->SetProp(prCharset, std::string("UTF8"));
  EXPECT_TRUE(connection->InOwnTransaction);
  EXPECT_TRUE(transaction.GetInTransaction());
  EXPECT_EQ(connection->CharsetId, 4);
  transaction.Rollback();
  EXPECT_EQ(Rows(path_), 0);
}

// A dialect-1 database lowers the connection's dialect to 1.
TEST_F(ServerInfo, DialectOneDatabase) {
  const std::string path = CreateTestDatabase("provider_dialect_one", "", 1);
  auto connection = NewConnection(path);
  EXPECT_EQ(Prop(*connection, prSQLDialect), 3);
  connection->Connect(std::string());
  EXPECT_EQ(Prop(*connection, prSQLDialect), 1);
  EXPECT_EQ(Prop(*connection, prDBSQLDialect), 1);
  connection->Disconnect();
  EXPECT_EQ(Prop(*connection, prDBSQLDialect), 3);

  auto dialect3 = NewConnection(path_);
  dialect3->Connect(std::string());
  EXPECT_EQ(Prop(*dialect3, prSQLDialect), 3);
}

// The engine behind the stand-in is Firebird 3. Presented as InterBase, its
// server answers item 12 as an InterBase 7.5 server; either way its system
// tables hold names in 3 bytes per character.
TEST_F(ServerInfo, VersionsThroughTheStandIn) {
  struct Case {
    const char* server;
    bool firebird;
    const char* versionStart;
    int32_t major;
    int32_t minor;
    int32_t maxStringBytes;
  };
  const Case cases[] = {{"firebird", true, "3.0.", 3, 0, 262144},
                        {"interbase", false, "7.5.", 7, 5, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    ScopedEnv presented("IB_GDS_SERVER", c.server);
    auto connection = NewConnection(path_);
    connection->Connect(std::string());
    EXPECT_EQ(connection->IsFirebird(), c.firebird);
    EXPECT_EQ(connection->GetServerVersion().rfind(c.versionStart, 0), 0u)
        << connection->GetServerVersionFull();
    EXPECT_EQ(connection->GetServerMajorVersion(), c.major);
    EXPECT_EQ(connection->GetServerMinorVersion(), c.minor);
    EXPECT_EQ(connection->GetCharsetCharLength(3, "RDB$FIELD_NAME"), 3);
    EXPECT_EQ(connection->IsFirebirdVersion(3), c.firebird);
    EXPECT_FALSE(connection->IsFirebirdVersion(4));
    EXPECT_EQ(connection->GetMaxStringBytes(), c.maxStringBytes);
  }
}

}  // namespace

// The character-set answer is kept for the process: a second connect to the
// database with the same character set asks nothing (a failing prepare would
// show the question), and gives the same sets. A definition run on the
// database, or another character set, asks again.
TEST_F(ServerInfo, CharacterSetAnswerKeptBetweenConnects) {
  const std::string failPrepare = "isc_dsql_prepare:1:335544344";
  auto first = NewConnection(path_);
  first->SetProp(prCharset, std::string("WIN1252"));
  first->Connect(std::string());
  const uint16_t charsetId = first->CharsetId, dbCharsetId = first->DBCharsetId;
  const uint16_t charLength = first->CharLength, dbCharLength = first->DBCharLength;
  EXPECT_EQ(charsetId, 53);
  first->Disconnect();

  auto second = NewConnection(path_);
  second->SetProp(prCharset, std::string("WIN1252"));
  {
    ScopedEnv fail("IB_GDS_FAIL", failPrepare.c_str());
    second->Connect(std::string());
  }
  EXPECT_EQ(second->CharsetId, charsetId);
  EXPECT_EQ(second->CharLength, charLength);
  EXPECT_EQ(second->DBCharsetId, dbCharsetId);
  EXPECT_EQ(second->DBCharLength, dbCharLength);
  {
    // Another character set is asked for.
    ScopedEnv fail("IB_GDS_FAIL", failPrepare.c_str());
    EXPECT_THROW(second->SetProp(prCharset, std::string("UTF8")), EIBCError);
  }
  second->SetProp(prCharset, std::string("UTF8"));
  EXPECT_EQ(second->CharsetId, 4);

  // A definition, even one rolled back, forgets the database's answers.
  std::unique_ptr<TCRCommand> owned = second->CreateCommand();
  InternalTransaction(*second).StartTransaction();
  owned->SetSQL("CREATE TABLE SERVER_INFO_DDL (N INTEGER)");
  owned->InternalExecute();
  InternalTransaction(*second).Rollback();
  second->Disconnect();
  auto third = NewConnection(path_);
  third->SetProp(prCharset, std::string("UTF8"));
  {
    ScopedEnv fail("IB_GDS_FAIL", failPrepare.c_str());
    EXPECT_THROW(third->Connect(std::string()), EIBCError);
  }
  RollBackOpenWork(*third);
  third->Disconnect();
  third->Connect(std::string());
  EXPECT_EQ(third->CharsetId, 4);
}
