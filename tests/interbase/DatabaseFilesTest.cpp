// Creating, dropping and dumping databases through the connection, on the
// embedded engine through the stand-in and through Firebird's own client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "interbase/IBCConsts.h"
#include "interbase/IBCDatabaseInfo.h"
#include "recorddata/RecBufHolder.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kInfoPageSize = 14;  // isc_info_page_size

bool FileExists(const std::string& Path) { return access(Path.c_str(), F_OK) == 0; }

// A path in the scratch directory that names no file yet.
std::string FreshPath(const std::string& Name) {
  const std::string path = TestDirectory() + "/" + Name + ".gdb";
  unlink(path.c_str());
  return path;
}

// The two clients the connection is tried with: the stand-in, presenting
// itself as InterBase's client, and Firebird 3's client itself. Each runs
// against a registry of its own, so the process's list keeps the stand-in
// as its first library.
struct Client {
  const char* name;
  std::string library;
};

void PrintTo(const Client& C, std::ostream* Out) { *Out << C.name; }

std::vector<Client> Clients() {
  return {{"stand-in", TestClientLibraryPath()}, {"firebird", "libfbclient.so.2"}};
}

class DatabaseFiles : public testing::TestWithParam<Client> {
protected:
  void SetUp() override {
    processRegistry_ = GDSList;
    GDSList = registry_.get();
  }
  void TearDown() override {
    connections_.clear();
    GDSList = processRegistry_;
  }

  // A new connection through the case's client to Database, not attached.
  TGDSConnection& Connection(const std::string& Database) {
    connections_.push_back(NewConnection(Database));
    connections_.back()->SetProp(prClientLibrary, GetParam().library);
    return *connections_.back();
  }

  std::string Name(const std::string& Stem) const { return Stem + "_" + GetParam().name; }

private:
  std::unique_ptr<TGDSList> registry_ = std::make_unique<TGDSList>();
  TGDSList* processRegistry_ = nullptr;
  // Before the registry: a connection leaves its library as it goes.
  std::vector<std::unique_ptr<TGDSConnection>> connections_;
};

// Both run their own set-up, so the test name says the client.
std::string ClientName(const testing::TestParamInfo<Client>& Info) {
  return Info.param.name == std::string("stand-in") ? "StandIn" : "Firebird";
}

TEST_P(DatabaseFiles, CreateAttachDrop) {
  const std::string path = FreshPath(Name("created"));
  TGDSConnection& connection = Connection(path);
  // The lines are the statement's options; having no "=", the attach's
  // block passes them by.
  connection.SetProp(prParams, std::string("PAGE_SIZE 8192\nDEFAULT CHARACTER SET UTF8"));
  connection.CreateDatabase();
  EXPECT_TRUE(connection.GetConnected());
  EXPECT_NE(connection.GetHandle(), 0u);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(connection.DatabaseInfo().GetInt(kInfoPageSize), 8192);
  EXPECT_EQ(connection.DBSQLDialect, 3);
  connection.Ping();
  connection.Disconnect();

  connection.Connect(std::string());
  EXPECT_EQ(connection.DatabaseInfo().GetInt(kInfoPageSize), 8192);
  EXPECT_EQ(connection.DBCharsetId, 4);  // UTF8
  // Work left open goes with the database.
  InternalTransaction(connection).StartTransaction();
  connection.DropDatabase();
  EXPECT_FALSE(connection.GetConnected());
  EXPECT_EQ(connection.GetHandle(), 0u);
  EXPECT_FALSE(InternalTransaction(connection).GetInTransaction());
  EXPECT_FALSE(FileExists(path));
  // The same connection creates it again.
  connection.CreateDatabase();
  EXPECT_TRUE(FileExists(path));
  connection.DropDatabase();
  EXPECT_FALSE(FileExists(path));
}

TEST_P(DatabaseFiles, ACreatedDatabaseIsUsableAtOnce) {
  const std::string path = FreshPath(Name("usable"));
  TGDSConnection& connection = Connection(path);
  connection.CreateDatabase();
  InternalTransaction(connection).StartTransaction();
  connection.ExecSQL("CREATE TABLE T (N INTEGER)");
  InternalTransaction(connection).Commit();
  InternalTransaction(connection).StartTransaction();
  connection.ExecSQL("INSERT INTO T VALUES (7)");
  InternalTransaction(connection).Commit();
  EXPECT_EQ(Rows(path), 1);
  // Text comes back whole.
  InternalTransaction(connection).StartTransaction();
  std::unique_ptr<TCRRecordSet> rs = connection.CreateRecordSet();
  rs->SetTransaction(connection.GetInternalTransaction());
  rs->SetSQL("SELECT CAST('abc' AS VARCHAR(10)) AS V FROM RDB$DATABASE");
  rs->Open();
  TRecBufHolder rec(*rs);
  rs->SetToBegin();
  rs->GetNextRecord(rec.get());
  ASSERT_FALSE(rs->Eof());
  Variant value;
  rs->GetFieldValueAsVariant(rs->FindField("V"), rec.get(), value);
  EXPECT_EQ(value.AsString(), "abc");
  rs->Close();
  InternalTransaction(connection).Commit();
  connection.DropDatabase();
  EXPECT_FALSE(FileExists(path));
}

TEST_P(DatabaseFiles, AQuoteInThePathStaysInTheFileName) {
  const std::string path = FreshPath(Name("o'brien"));
  TGDSConnection& connection = Connection(path);
  connection.CreateDatabase();
  EXPECT_TRUE(FileExists(path));
  connection.DropDatabase();
  EXPECT_FALSE(FileExists(path));
}

TEST_P(DatabaseFiles, RefusedCreatesLeaveTheConnectionDetached) {
  const std::string existing = FreshPath(Name("existing"));
  TGDSConnection& creator = Connection(existing);
  creator.CreateDatabase();
  creator.Disconnect();
  struct Case {
    const char* name;
    std::string database;
    std::string params;
    const char* text;  // a part of the server's message
  };
  const std::vector<Case> cases = {
      {"no such directory", TestDirectory() + "/no/such/dir/x.gdb", "", "I/O error"},
      {"file exists", existing, "", "I/O error"},
      {"options that are not SQL", FreshPath(Name("bad_options")), "num_buffers=300",
       "Token unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGDSConnection& connection = Connection(c.database);
    connection.SetProp(prParams, c.params);
    try {
      connection.CreateDatabase();
      ADD_FAILURE() << "created";
    } catch (const EIBCError& e) {
      EXPECT_NE(e.Message.find(c.text), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(connection.GetHandle(), 0u);
  }
}

TEST_P(DatabaseFiles, ADropWhileAnotherConnectionIsAttachedIsRefused) {
  const std::string path = FreshPath(Name("shared"));
  TGDSConnection& first = Connection(path);
  first.CreateDatabase();
  TGDSConnection& second = Connection(path);
  second.Connect(std::string());
  EXPECT_THROW(first.DropDatabase(), EIBCError);
  // The refused drop keeps the attachment: it still works and detaches.
  EXPECT_TRUE(first.GetConnected());
  EXPECT_NE(first.GetHandle(), 0u);
  first.Ping();
  EXPECT_TRUE(FileExists(path));
  second.Disconnect();
  first.DropDatabase();
  EXPECT_FALSE(FileExists(path));
}

TEST_P(DatabaseFiles, StateChecks) {
  const std::string path = FreshPath(Name("states"));
  TGDSConnection& connection = Connection(path);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { connection.DropDatabase(); }),
            std::string("Exception: ") + SConnectionClosed);
  connection.CreateDatabase();
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { connection.CreateDatabase(); }),
            std::string("Exception: ") + SCannotPerformOpened);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { connection.OnlineDump("d.gdmp", true, {}); }),
            std::string("Exception: ") + SCannotPerformOpened);
  connection.DropDatabase();
}

INSTANTIATE_TEST_SUITE_P(Clients, DatabaseFiles, testing::ValuesIn(Clients()), ClientName);

// ---- the online dump ----

// The items an online dump adds to the block: a bare byte for the dump and
// the overwrite switch, then the file names and sizes.
Bytes DumpItems(const std::string& File, bool Overwrite) {
  Bytes items = {33, 1, 76, uint8_t(Overwrite ? 1 : 0), 36, uint8_t(File.size())};
  for (const char c : File) items.push_back(static_cast<uint8_t>(c));
  return items;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes all;
  for (const Bytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(OnlineDump, TheAttachCarriesTheDumpItemsAndTheLinesComeBack) {
  const std::string path = DatabaseWithTable("online_dump");
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  auto connection = NewConnection(path);
  connection->SetProp(prParams, std::string("num_buffers=300"));
  const Bytes head = {1, 63, 1, 3, 5, 1, 44};

  connection->OnlineDump("/dumps/a.gdmp", true, {});
  EXPECT_EQ(Remembered(kIbTestDpb), Join({head, DumpItems("/dumps/a.gdmp", true)}));
  const Bytes attachPath = Remembered(kIbTestAttachPath);
  EXPECT_EQ(std::string(attachPath.begin(), attachPath.end()), path);
  // The dump's attachment is not kept.
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetHandle(), 0u);
  Variant lines;
  connection->GetProp(prParams, lines);
  EXPECT_EQ(lines.AsString(), "num_buffers=300");

  connection->OnlineDump("b.gdmp", false,
                         {Variant(std::string("b2.gdmp")), Variant(int32_t(200)),
                          Variant(std::string("b3.gdmp")), Variant(int64_t(7))});
  EXPECT_EQ(Remembered(kIbTestDpb),
            Join({head, DumpItems("b.gdmp", false),
                  {36, 7, 'b', '2', '.', 'g', 'd', 'm', 'p', 34, 1, 200},
                  {36, 7, 'b', '3', '.', 'g', 'd', 'm', 'p', 34, 1, 7}}));

  // The next attach builds its own block again.
  connection->Connect(std::string());
  EXPECT_EQ(Remembered(kIbTestDpb), head);
  EXPECT_EQ(connection->DPB(), head);
  connection->Disconnect();
}

TEST(OnlineDump, AdditionalFilesOfTheWrongKindAreRefusedBeforeTheClient) {
  const std::string path = DatabaseWithTable("online_dump_refused");
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  auto before = NewConnection(path);
  before->Connect(std::string());
  before->Disconnect();
  const std::vector<std::vector<Variant>> cases = {
      {Variant(std::string("x.gdmp"))},
      {Variant(int32_t(1)), Variant(int32_t(2))},
      {Variant(std::string("x.gdmp")), Variant(std::string("200"))},
      {Variant(std::string("x.gdmp")), Variant(2.5)},
      {Variant(std::string("x.gdmp")), Variant()},
  };
  auto connection = NewConnection(path);
  connection->SetProp(prParams, std::string("num_buffers=300"));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ClassAndMessageOf<Exception>(
                  [&] { connection->OnlineDump("a.gdmp", true, cases[i]); }),
              "Exception: Invalid AdditionalDumpFiles argument");
    EXPECT_EQ(Remembered(kIbTestDpb), (Bytes{1, 63, 1, 3}));
    Variant lines;
    connection->GetProp(prParams, lines);
    EXPECT_EQ(lines.AsString(), "num_buffers=300");
  }
}

// Firebird has no online dump: its reader takes the dump's bare bytes for
// lengths, and the block is refused; nothing is attached or written.
TEST(OnlineDump, AFirebirdServerRefusesIt) {
  const std::string path = DatabaseWithTable("online_dump_firebird");
  auto registry = OwnRegistry();
  TGDSList* processRegistry = GDSList;
  GDSList = registry.get();
  TScopeExit restore([&] { GDSList = processRegistry; });
  auto connection = NewConnection(path);
  connection->SetProp(prClientLibrary, std::string("libfbclient.so.2"));
  try {
    connection->OnlineDump(TestDirectory() + "/firebird.gdmp", true, {});
    ADD_FAILURE() << "the dump was taken";
  } catch (const EIBCError& e) {
    // The dump's bare bytes read as lengths leave Firebird's reader short.
    EXPECT_EQ(e.GDSErrorCode, 335544382) << e.Message;
    EXPECT_NE(e.Message.find("Invalid clumplet buffer structure"), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetHandle(), 0u);
  EXPECT_FALSE(FileExists(TestDirectory() + "/firebird.gdmp"));
  // Its lines are as before, so a plain attach works.
  connection->Connect(std::string());
  Variant lines;
  connection->GetProp(prParams, lines);
  EXPECT_EQ(lines.AsString(), "utf8_filename");
}

}  // namespace
