// The provider's connection through the stand-in client: the library choice,
// the block an attach carries, failed attaches, disconnects, database
// information and the property ids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "interbase/IBCDatabaseInfo.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Connection : public testing::Test {
protected:
  static void SetUpTestSuite() { path_ = DatabaseWithTable("provider_connection"); }

  static inline std::string path_;
};

// What one attach carries, with the attach refused unless it can be built.
TEST_F(Connection, AttachCarriesTheParameterBlock) {
  struct Case {
    const char* name;
    std::function<void(TGDSConnection&)> set;
    Bytes dpb;
  };
  const std::vector<Case> cases = {
      {"no settings", [](TGDSConnection&) {}, {1, 63, 1, 3}},
      {"user name", [](TGDSConnection& c) { c.SetProp(prUsername, std::string("abc")); },
       {1, 28, 3, 'a', 'b', 'c', 63, 1, 3}},
      {"Unicode", [](TGDSConnection& c) { c.SetProp(prUseUnicode, true); },
       {1, 48, 11, 'U', 'N', 'I', 'C', 'O', 'D', 'E', '_', 'F', 'S', 'S', 63, 1, 3}},
      {"num_buffers line",
       [](TGDSConnection& c) { c.SetProp(prParams, std::string("isc_dpb_num_buffers=300")); },
       {1, 63, 1, 3, 5, 1, 44}},
      {"InterBase-only items reach the client as sent",
       [](TGDSConnection& c) { c.SetProp(prParams, std::string("online_dump=1;old_overwrite=0")); },
       {1, 63, 1, 3, 33, 1, 76, 0}},
  };
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = NewConnection(path_);
    c.set(*connection);
    connection->Connect(std::string());
    EXPECT_TRUE(connection->GetConnected());
    EXPECT_NE(connection->GetHandle(), 0u);
    EXPECT_EQ(Remembered(kIbTestDpb), c.dpb);
    EXPECT_EQ(connection->DPB(), c.dpb);
    const std::vector<uint8_t> path = Remembered(kIbTestAttachPath);
    EXPECT_EQ(std::string(path.begin(), path.end()), path_);
    connection->Disconnect();
    EXPECT_EQ(connection->GetHandle(), 0u);
  }
}

// A refused block reaches no client call: the stand-in still holds the
// block of the attach before.
TEST_F(Connection, RefusedBlocksStopBeforeTheClient) {
  struct Case {
    const char* name;
    std::function<void(TGDSConnection&)> set;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown name", [](TGDSConnection& c) { c.SetProp(prParams, std::string("foo=1")); },
       "Exception: Unknown DPB constant (foo)"},
      {"300-byte password",
       [](TGDSConnection& c) { c.SetProp(prPassword, std::string(300, 'p')); },
       "Exception: Invalid connection parameter or value: Password (its value is 300 bytes "
       "long; a parameter block item holds at most 255)"},
      {"256-byte user name",
       [](TGDSConnection& c) { c.SetProp(prUsername, std::string(256, 'u')); },
       "Exception: Invalid connection parameter or value: User ID (its value is 256 bytes "
       "long; a parameter block item holds at most 255)"},
      {"256-byte role", [](TGDSConnection& c) { c.SetProp(prRole, std::string(256, 'r')); },
       "Exception: Invalid connection parameter or value: Role (its value is 256 bytes long; a "
       "parameter block item holds at most 255)"},
      // The server would read each only up to the null character: a prefix
      // of the password, another user, role or database.
      {"password holding a null character",
       [](TGDSConnection& c) { c.SetProp(prPassword, std::string("key\0x", 5)); },
       "Exception: The value of isc_dpb_password contains a null character; nothing was sent"},
      {"password ending in a null character",
       [](TGDSConnection& c) { c.SetProp(prPassword, std::string("key\0", 4)); },
       "Exception: The value of isc_dpb_password contains a null character; nothing was sent"},
      {"user holding a null character",
       [](TGDSConnection& c) { c.SetProp(prUsername, std::string("SYSDBA\0x", 8)); },
       "Exception: The value of isc_dpb_user_name contains a null character; nothing was sent"},
      {"role holding a null character",
       [](TGDSConnection& c) { c.SetProp(prRole, std::string("\0R", 2)); },
       "Exception: The value of isc_dpb_sql_role_name contains a null character; nothing was "
       "sent"},
      {"database name holding a null character",
       [](TGDSConnection& c) { c.SetProp(prDatabase, path_ + std::string("\0x", 2)); },
       "Exception: The database name contains a null character; nothing was sent"},
  };
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = NewConnection(path_);
    before->Connect(std::string());
    before->Disconnect();
    auto connection = NewConnection(path_);
    c.set(*connection);
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { connection->Connect(std::string()); }), c.error);
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(connection->GetHandle(), 0u);
    EXPECT_EQ(connection->DPB(), Bytes());
    EXPECT_EQ(Remembered(kIbTestDpb), (Bytes{1, 63, 1, 3}));
  }
}

// With no library named, the process's default library serves every
// database name: the one its first successful connect used (the stand-in
// here), whatever the name's ending would pick before it.
TEST_F(Connection, TheDefaultLibraryServesEveryName) {
  NewConnection(path_)->Connect(std::string());
  TGDS* library = GDSList->DefaultLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GDSList->Find(""), library);
  for (const char* database : {"employee.FDB", "/data/x.fb", "employee.gdb", "C:\\data\\E.IB",
                               "employee", "dir.d/employee", "/data/.hidden",
                               "dbhost/3050:/data/shop.fdb"}) {
    SCOPED_TRACE(database);
    auto connection = NewConnection(database);
    connection->SetProp(prClientLibrary, std::string());
    connection->GetGDS();
    EXPECT_EQ(connection->GDS(), library);
  }
  auto unnamed = NewConnection(path_);
  unnamed->SetProp(prClientLibrary, std::string());
  unnamed->Connect(std::string());
  EXPECT_EQ(unnamed->GDS(), library);
}

// A Firebird client from 2.5 reads the file name as UTF-8 only when the block
// says so: the line is added once. The stand-in, loaded under a second name
// while it reports Firebird 3's client, is such a client.
TEST_F(Connection, FirebirdClientsGetTheUtf8FilenameLine) {
  const std::string alias = TestDirectory() + "/libgds_as_firebird.so";
  ASSERT_TRUE(symlink(TestClientLibraryPath(), alias.c_str()) == 0 || errno == EEXIST);
  ScopedEnv client("IB_GDS_CLIENT", "firebird");
  ScopedEnv remember("IB_GDS_REMEMBER", "1");
  auto connection = NewConnection(path_);
  connection->SetProp(prClientLibrary, alias);
  connection->Connect(std::string());
  ASSERT_EQ(connection->GDS()->ClientVersion.Version.Scaled, 30000);
  EXPECT_EQ(Remembered(kIbTestDpb), (Bytes{1, 63, 1, 3, 77, 0}));
  connection->Disconnect();
  connection->Connect(std::string());
  Variant lines;
  connection->GetProp(prParams, lines);
  EXPECT_EQ(lines.AsString(), "utf8_filename");
  EXPECT_EQ(Remembered(kIbTestDpb), (Bytes{1, 63, 1, 3, 77, 0}));
}

TEST_F(Connection, FailedAttachLeavesNoHandleAndARetryWorks) {
  auto connection = NewConnection(path_);
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_attach_database:1:335544344");
    try {
      connection->Connect(std::string());
      FAIL() << "the attach succeeded";
    } catch (const EIBCError& e) {
      EXPECT_EQ(e.GDSErrorCode, 335544344);
      EXPECT_EQ(connection->LastSQLCode, e.ErrorCode);
    }
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(connection->GetHandle(), 0u);
  }
  connection->Connect(std::string());
  EXPECT_TRUE(connection->GetConnected());
  connection->Connect(std::string());  // connected: nothing happens
  connection->Disconnect();
  connection->Disconnect();
  EXPECT_FALSE(connection->GetConnected());
}

// The internal transaction's work is rolled back, not committed, by a
// disconnect, and by the destruction of a connection.
TEST_F(Connection, DisconnectLeavesNoUncommittedWork) {
  auto connection = NewConnection(path_);
  connection->Connect(std::string());
  TGDSTransaction& transaction = InternalTransaction(*connection);
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (1)");
  connection->Disconnect();
  EXPECT_FALSE(transaction.GetInTransaction());
  EXPECT_EQ(Rows(path_), 0);

  connection->Connect(std::string());
  transaction.StartTransaction();
  transaction.ExecSQL("INSERT INTO T VALUES (2)");
  connection.reset();
  EXPECT_EQ(Rows(path_), 0);
}

TEST_F(Connection, DatabaseInformation) {
  auto connection = NewConnection(path_);
  TGDSDatabaseInfo& info = connection->DatabaseInfo();
  EXPECT_EQ(MessageOf<Exception>([&] { info.GetInt(isc_info_db_sql_dialect); }),
            "Connection is not connected");
  connection->Connect(std::string());
  EXPECT_EQ(info.GetInt(isc_info_db_sql_dialect), 3);
  EXPECT_GE(info.GetInt(isc_info_ods_version), 10);
  EXPECT_FALSE(info.GetBool(isc_info_db_read_only));
  EXPECT_NE(info.GetString(isc_info_firebird_version), "");
  EXPECT_TRUE(connection->IsFirebird());
  EXPECT_EQ(connection->GetServerMajorVersion(), 3);
  connection->CheckIsValid();
  EXPECT_TRUE(connection->IsValid);
  Variant v;
  connection->GetProp(prReadOnly, v);
  EXPECT_FALSE(v.AsBoolean());
  connection->GetProp(prDBSQLDialect, v);
  EXPECT_EQ(v.AsInteger(), 3);
}

// The stand-in presents its server as InterBase: no Firebird version.
TEST_F(Connection, InterBaseServerIsNotFirebird) {
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  auto connection = NewConnection(path_);
  connection->Connect(std::string());
  EXPECT_FALSE(connection->IsFirebird());
}

TEST_F(Connection, LostConnection) {
  auto connection = NewConnection(path_);
  connection->Connect(std::string());
  // The flag says "lost" while the failover handler runs, and only then.
  bool lostInHandler = false;
  connection->OnError = [&](Exception&, bool&, bool&, bool&, int32_t, TConnLostCause&) {
    lostInHandler = connection->ConnectionLost();
  };
  {
    ScopedEnv fail("IB_GDS_FAIL", "isc_database_info:1:335544726");
    connection->CheckIsValid();
  }
  EXPECT_FALSE(connection->IsValid);
  EXPECT_TRUE(lostInHandler);
  EXPECT_FALSE(connection->ConnectionLost());
  try {
    connection->DatabaseInfo().GetInt(isc_info_db_sql_dialect);
    FAIL() << "the lost attachment answered";
  } catch (const EIBCError& e) {
    EXPECT_TRUE(EIBCError::IsConnectionLost(e.GDSErrorCode));
  }
  // The detach fails as the attachment is gone; the connection is detached.
  EXPECT_THROW(connection->Disconnect(), EIBCError);
  EXPECT_FALSE(connection->GetConnected());
  EXPECT_EQ(connection->GetHandle(), 0u);
  connection->Connect(std::string());
  EXPECT_TRUE(connection->GetConnected());
}

// A failover after a real loss forgets the dead attachment's transaction and
// handle instead of calling the client for them, and attaches anew; a plain
// error does not say "lost" and leaves the connection valid.
TEST_F(Connection, FailoverAfterALossCallsNoDeadClient) {
  struct Case {
    const char* rule;
    bool lost;
  };
  for (const Case& c : {Case{"isc_dsql_execute_immediate:1:335544726", true},
                        Case{"isc_dsql_execute_immediate:1:335544721", true},
                        Case{"isc_dsql_execute_immediate:1:335544344", false}}) {
    SCOPED_TRACE(c.rule);
    auto connection = AttachedConnection(path_);
    TGDSTransaction& transaction = InternalTransaction(*connection);
    transaction.ExecSQL("INSERT INTO T VALUES (1)");
    bool lostInHandler = !c.lost;
    int handled = 0;
    connection->OnError = [&](Exception&, bool&, bool& Reconnect, bool&, int32_t,
                              TConnLostCause&) {
      ++handled;
      lostInHandler = connection->ConnectionLost();
      Reconnect = c.lost;
    };
    long rollbacks = 0, detaches = 0, attaches = 0;
    {
      ScopedEnv fail("IB_GDS_FAIL", c.rule);
      EXPECT_THROW(transaction.ExecSQL("INSERT INTO T VALUES (2)"), EIBCError);
      rollbacks = Gds().calls("isc_rollback_transaction");
      detaches = Gds().calls("isc_detach_database");
      attaches = Gds().calls("isc_attach_database");
    }
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(lostInHandler, c.lost);
    EXPECT_FALSE(connection->ConnectionLost());
    EXPECT_EQ(rollbacks, 0);
    EXPECT_EQ(detaches, 0);
    EXPECT_EQ(attaches, c.lost ? 1 : 0);
    EXPECT_TRUE(connection->GetConnected());
    EXPECT_TRUE(connection->IsValid);
    // After the loss the transaction is gone with its row; after the plain
    // error it stays, and the connection still answers.
    EXPECT_EQ(transaction.GetInTransaction(), !c.lost);
    EXPECT_EQ(connection->DatabaseInfo().GetInt(isc_info_db_sql_dialect), 3);
    connection->OnError = nullptr;
    RollBackOpenWork(*connection);
    EXPECT_EQ(Rows(path_), 0);
  }
}

// A failover handler that clears Fail turns a client error into the silent
// abort; one that asks for a reconnect gets the connection back.
TEST_F(Connection, ErrorsGoThroughTheFailoverHandler) {
  auto connection = NewConnection(path_);
  connection->Connect(std::string());
  int calls = 0;
  connection->OnError = [&](Exception&, bool& Fail, bool&, bool&, int32_t, TConnLostCause&) {
    ++calls;
    Fail = false;
  };
  ScopedEnv fail("IB_GDS_FAIL", "isc_database_info:1:335544344");
  EXPECT_EQ(ClassAndMessageOf<Exception>(
                [&] { connection->DatabaseInfo().GetInt(isc_info_db_sql_dialect); }),
            "EAbort: Operation aborted");
  EXPECT_EQ(calls, 1);
}

// A handler that reconnects after a failed attach: the connect goes on with
// the new attachment.
TEST_F(Connection, AttachRecoveredByFailover) {
  auto connection = NewConnection(path_);
  int calls = 0;
  connection->OnError = [&](Exception&, bool&, bool& Reconnect, bool& Reexecute, int32_t,
                            TConnLostCause&) {
    ++calls;
    Reconnect = true;
    Reexecute = true;
  };
  ScopedEnv fail("IB_GDS_FAIL", "isc_attach_database:1:335544726");
  connection->Connect(std::string());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_NE(connection->GetHandle(), 0u);
  EXPECT_EQ(connection->DatabaseInfo().GetInt(isc_info_db_sql_dialect), 3);
}

TEST_F(Connection, PropertyIds) {
  auto connection = NewConnection(path_);
  struct Case {
    int32_t id;
    Variant value;
  };
  const std::vector<Case> cases = {
      {prDatabase, std::string("db")},      {prPort, std::string("3051")},
      {prUseSSL, true},                     {prIPVersion, OrdinalVariant(ivIPv6)},
      {prUseUnicode, true},                 {prRole, std::string("R")},
      {prSQLDialect, int32_t(1)},           {prCharLength, int32_t(2)},
      {prEnableMemos, true},                {prClientLibrary, std::string("lib.so")},
      {prProtocol, OrdinalVariant(_Local)}, {prTrustedAuth, true},
      {prNoDBTriggers, true},               {prWireCompression, true},
      {prParams, std::string("a=1\nb=2")},  {prSSLServerPublicFile, std::string("f")},
      {prSSLServerPublicPath, std::string("p")}, {prSSLClientCertFile, std::string("c")},
      {prSSLClientPassPhraseFile, std::string("k")}, {prSSLClientPassPhrase, std::string("s")},
      {prTimeZoneObjects, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(connection->SetProp(c.id, c.value));
    Variant read;
    EXPECT_TRUE(connection->GetProp(c.id, read));
    EXPECT_EQ(read.AsString(), c.value.AsString());
  }
  // Stored, never read back through the provider.
  for (int32_t id : {prOption1007, prIBCNumericAsBCD, prOption1029}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(connection->SetProp(id, true));
    Variant read;
    EXPECT_EQ(MessageOf<Exception>([&] { connection->GetProp(id, read); }),
              "Internal error in TCRConnection.GetProp.\r\nInvalid Prop: " + std::to_string(id));
  }
  // 1023 is the provider's own setting, apart from core property 27.
  EXPECT_TRUE(connection->IBCNumericAsBCD);
  EXPECT_FALSE(connection->NumericAsBCD);
  Variant read;
  connection->SetProp(prCharset, std::string("WIN1252"));
  connection->GetProp(prCharset, read);
  EXPECT_EQ(read.AsString(), "WIN1252");
  connection->SetProp(prCharLength, int32_t(0));
  connection->GetProp(prCharLength, read);
  EXPECT_EQ(read.AsInteger(), 0);
}

// Property 26 divides by the length of a character, known only once
// attached: before, it answers 0.
TEST_F(Connection, MaxStringSizeWaitsForTheCharacterLength) {
  auto connection = NewConnection(path_);
  Variant read;
  connection->GetProp(prMaxStringSize, read);
  EXPECT_EQ(read.AsInteger(), 0);
  connection->Connect(std::string());
  connection->SetProp(prCharLength, int32_t(4));
  connection->GetProp(prMaxStringSize, read);
  EXPECT_EQ(read.AsInteger(), 65536);  // Firebird 3: 262144 bytes
}

TEST_F(Connection, ParameterLinesWhileConnected) {
  auto connection = NewConnection(path_);
  connection->SetProp(prParams, std::string("num_buffers=300"));
  connection->Connect(std::string());
  connection->SetProp(prParams, std::string("num_buffers=300"));
  EXPECT_TRUE(connection->GetConnected());
  connection->SetProp(prParams, std::string("num_buffers=400"));
  EXPECT_FALSE(connection->GetConnected());
  Variant read;
  connection->GetProp(prParams, read);
  EXPECT_EQ(read.AsString(), "num_buffers=400");
}

TEST_F(Connection, ObjectsAndHandles) {
  auto connection = NewConnection(path_);
  EXPECT_EQ(MessageOf<Exception>([&] { connection->CreateObject(dtBlob, nullptr); }),
            "Invalid object type");
  connection->Connect(std::string());
  EXPECT_EQ(MessageOf<Exception>([&] { connection->SetHandle(1); }),
            "Cannot perform this operation on an opened connection");
  // A borrowed handle is forgotten, not detached, by the borrower.
  auto borrower = NewConnection(path_);
  borrower->AssignConnect(connection.get());
  EXPECT_EQ(borrower->GetHandle(), connection->GetHandle());
  EXPECT_TRUE(borrower->GetConnected());
  EXPECT_EQ(borrower->GDS(), connection->GDS());
  borrower->Disconnect();
  EXPECT_EQ(borrower->GetHandle(), 0u);
  connection->CheckIsValid();
  EXPECT_TRUE(connection->IsValid);
  EXPECT_EQ(connection->GetClientVersion(), "14.1");
}

}  // namespace
