// Loading client libraries: entry points by name with stubs for missing ones,
// the version record and its gates, the registry, and connection registrations.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "interbase/IBCConsts.h"
#include "tests/interbase/ClientTestSupport.h"

namespace {

// The address a library exports under a name (the library is already loaded).
void* Exported(const std::string& path, const char* name) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  return handle ? dlsym(handle, name) : nullptr;
}

}  // namespace

TEST(ClientLibrary, StandInIsInterBase14_1WithEveryGateOpen) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(TestClientLibraryPath());
  const TClientVersion& v = gds->ClientVersion;
  EXPECT_FALSE(v.IsFirebird);
  EXPECT_EQ(v.PlatformCode, "li");
  EXPECT_EQ(v.Distribution, "v");
  EXPECT_EQ(v.VerStr, "14.1");
  EXPECT_EQ(v.Version.Scaled, 141000);
  EXPECT_EQ(std::make_tuple(v.Major, v.Minor, v.MinorMinor, v.Build), std::make_tuple(14, 1, 0, 0));
  // No fb_* entry points: no SQLSTATE, and the cancel goes through
  // isc_dsql_free_statement.
  EXPECT_FALSE(TGDS::IsLinked(gds->fb_sqlstate));
  EXPECT_EQ(CancelOperationOption, 4);
  EXPECT_EQ(gds->fb_cancel_operation, gds->isc_dsql_free_statement);
  // The 7.0 gate binds the "2" forms; the savepoint and batch entry points
  // behind the open 7.1 and 9.0 gates are absent from the stand-in.
  EXPECT_EQ(reinterpret_cast<void*>(gds->isc_array_lookup_bounds),
            Exported(TestClientLibraryPath(), "isc_array_lookup_bounds2"));
  EXPECT_EQ(reinterpret_cast<void*>(gds->isc_array_put_slice),
            Exported(TestClientLibraryPath(), "isc_array_put_slice2"));
  EXPECT_FALSE(TGDS::IsLinked(gds->isc_start_savepoint));
  EXPECT_FALSE(TGDS::IsLinked(gds->isc_dsql_batch_execute));
  EXPECT_TRUE(TGDS::IsLinked(gds->isc_decode_sql_date));
}

TEST(ClientLibrary, StandInAsFirebirdClientReportsFirebirdsVersion) {
  ScopedEnv env("IB_GDS_CLIENT", "firebird");
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(TestClientLibraryPath());
  EXPECT_TRUE(gds->ClientVersion.IsFirebird);
  EXPECT_EQ(gds->ClientVersion.VerStr, "3.0");
  EXPECT_EQ(gds->ClientVersion.Version.Scaled, 30000);
  EXPECT_EQ(reinterpret_cast<void*>(gds->isc_array_lookup_bounds),
            Exported(TestClientLibraryPath(), "isc_array_lookup_bounds"));
}

TEST(ClientLibrary, AttachesThroughTheTable) {
  std::string path = CreateTestDatabase("binding_attach");
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(TestClientLibraryPath());
  ISC_STATUS status[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE db = 0;
  const char dpb[] = {1};  // version byte only
  ASSERT_EQ(gds->isc_attach_database(status, int16_t(path.size()), path.c_str(), &db,
                                     sizeof dpb, dpb),
            0);
  EXPECT_NE(db, 0u);
  EXPECT_EQ(gds->isc_detach_database(status, &db), 0);
  EXPECT_EQ(db, 0u);
}

TEST(ClientLibrary, ClientWithoutVersionOrRetainingRollbackIsVersion5) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(FakeClientPath("bare"));
  const TClientVersion& v = gds->ClientVersion;
  EXPECT_EQ(std::make_tuple(v.Major, v.Minor, v.MinorMinor, v.Build), std::make_tuple(0, 0, 0, 0));
  EXPECT_FALSE(v.IsFirebird);
  EXPECT_EQ(v.PlatformCode, "");
  EXPECT_FALSE(TGDS::IsLinked(gds->isc_decode_sql_date));
  EXPECT_FALSE(TGDS::IsLinked(gds->isc_get_client_major_version));
}

// A missing entry point is bound; only calling it fails, naming it (slots
// of one signature, such as the commit and the rollback, keep apart).
TEST(ClientLibrary, MissingEntryPointsRaiseOnlyWhenCalled) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(FakeClientPath("bare"));
  ISC_STATUS status[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE db = 0;
  const std::string notLinked = std::string(SGDSNotLinked) + ": ";
  EXPECT_EQ(RaisedMessage([&] { gds->isc_attach_database(status, 0, "", &db, 0, nullptr); }),
            notLinked + "isc_attach_database");
  EXPECT_EQ(RaisedMessage([&] { gds->isc_dsql_xml_fetch(status, &db, 1, nullptr, nullptr); }),
            notLinked + "isc_dsql_xml_fetch");
  EXPECT_EQ(RaisedMessage([&] { gds->isc_event_block(nullptr, nullptr, 1, "EVENT"); }),
            notLinked + "isc_event_block");
  EXPECT_EQ(RaisedMessage([&] { gds->isc_get_client_minor_version(); }),
            notLinked + "isc_get_client_minor_version");
  EXPECT_EQ(RaisedMessage([&] { gds->isc_commit_transaction(status, &db); }),
            notLinked + "isc_commit_transaction");
  EXPECT_EQ(RaisedMessage([&] { gds->isc_rollback_transaction(status, &db); }),
            notLinked + "isc_rollback_transaction");
  EXPECT_FALSE(TGDS::IsLinked(gds->isc_commit_transaction));
}

// A file the loader refuses gives its reason after the library's name: a
// default name as it is, any other (the text of a value, which may hold a
// comment) by the key that names it.
TEST(GDSList, RefusedLibrarySaysWhy) {
  const std::string missing = TestDirectory() + "/libmissing.so";
  const std::string commented = TestDirectory() + "/libmissing.so /* Password=s3cret */";
  const std::string text = TestDirectory() + "/libtext.so";
  {
    std::ofstream to(text, std::ios::binary);
    // Longer than an ELF header, so that the loader reads one.
    for (int i = 0; i < 10; ++i) to << "this text is not a library\n";
  }
  const struct {
    std::string path;
    const char* shown;
    const char* reason;
  } cases[] = {
      {missing, "that Client Library names",
       "cannot open shared object file: No such file or directory"},
      {commented, "that Client Library names",
       "cannot open shared object file: No such file or directory"},
      {text, "that Client Library names", "invalid ELF header"},
      {"libmissing-s3cret.so", "that Client Library names",
       "cannot open shared object file: No such file or directory"},
      // A name whose letters stand in the loader's own words leaves them be.
      {"a", "that Client Library names",
       "cannot open shared object file: No such file or directory"},
      {"object", "that Client Library names",
       "cannot open shared object file: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto registry = OwnRegistry();
    EXPECT_EQ(RaisedMessage([&] { registry->GetGDS(c.path); }),
              std::string(SCannotLoadClientLibrary) + c.shown + " (" + c.reason + ")");
    EXPECT_EQ(registry->Count(), 0);
  }
  EXPECT_EQ(ShownClientLibrary("libgds.so"), "libgds.so");
  EXPECT_EQ(ShownClientLibrary("libfbclient.so"), "libfbclient.so");
  EXPECT_EQ(ShownClientLibrary("/opt/libgds.so"), "that Client Library names");
  unlink(text.c_str());
}

TEST(ClientLibrary, FirebirdVersionTextAndEntryPoints) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(FakeClientPath("firebird"));
  const TClientVersion& v = gds->ClientVersion;
  EXPECT_TRUE(v.IsFirebird);
  EXPECT_EQ(v.PlatformCode, "li");
  EXPECT_EQ(v.Distribution, "v");
  EXPECT_EQ(std::make_tuple(v.Major, v.Minor, v.MinorMinor, v.Build),
            std::make_tuple(6, 3, 1, 4481));
  EXPECT_EQ(v.VerStr, "3.0");
  EXPECT_EQ(v.Version.Scaled, 30000);
  EXPECT_EQ(CancelOperationOption, 3);
  EXPECT_NE(gds->fb_cancel_operation, gds->isc_dsql_free_statement);
  EXPECT_TRUE(TGDS::IsLinked(gds->fb_sqlstate));
  // The load of another library sets the cancel option again.
  registry->GetGDS(FakeClientPath("bare"));
  EXPECT_EQ(CancelOperationOption, 4);
}

// The version each fake client reports, and the gates it opens.
TEST(ClientLibrary, VersionsAndGatesOfFakeClients) {
  const struct {
    const char* kind;
    const char* verStr;
    int64_t version;
    int arrayForm;  // 2: the "2" forms are bound
    bool savepoints;
  } cases[] = {
      {"bare", "5", 50000, 1, false},
      {"firebird", "3.0", 30000, 1, false},
      // A 100-character version text is read whole (the sanitizer build
      // would catch a write past the buffer).
      {"long_version", "7.5", 75000, 2, true},
      // Minor 10 is a tenth, not a whole version: 6.10 stays below 7.0.
      {"v6_10", "6.10", 61000, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto registry = OwnRegistry();
    TGDS* gds = registry->GetGDS(FakeClientPath(c.kind));
    EXPECT_EQ(gds->ClientVersion.VerStr, c.verStr);
    EXPECT_EQ(gds->ClientVersion.Version.Scaled, c.version);
    EXPECT_EQ(gds->isc_array_lookup_bounds(nullptr, nullptr, nullptr, "", "", nullptr),
              c.arrayForm);
    EXPECT_FALSE(TGDS::IsLinked(gds->isc_blob_lookup_desc2));  // no fake exports it
    EXPECT_EQ(TGDS::IsLinked(gds->isc_start_savepoint), c.savepoints);
  }
}

TEST(ClientVersionParse, Cases) {
  // As the binding reads it: lower-cased, zeros up to 64 bytes.
  auto parse = [](std::string text) {
    text.resize(64, '\0');
    return TGDS::ParseClientVersion(text.data(), text.size(), nullptr, nullptr);
  };
  TClientVersion v = parse("li-v6.3.1.4481 firebird 3.0");
  EXPECT_EQ(std::make_tuple(v.PlatformCode, v.Distribution, v.Major, v.Minor, v.MinorMinor,
                            v.Build, v.IsFirebird, v.VerStr, v.Version.Scaled),
            std::make_tuple("li", "v", 6, 3, 1, 4481, true, "3.0", 30000));
  v = parse("li-v5.0.1'firebird 9.9");  // the apostrophe ends the numbers only
  EXPECT_EQ(std::make_tuple(v.Major, v.Minor, v.MinorMinor, v.Build), std::make_tuple(5, 0, 1, 0));
  EXPECT_EQ(v.Version.Scaled, 99000);
  EXPECT_EQ(RaisedMessage([&] { parse("li-v6.3.1.1 firebird x.y"); }),
            "'x.y' is not a valid floating point value");
}

TEST(GDSList, FailedLoadLeavesNothingAndRetryLoads) {
  auto registry = OwnRegistry();
  const std::string path = TestDirectory() + "/libretry.so";
  EXPECT_EQ(RaisedMessage([&] { registry->GetGDS(path); }),
            std::string(SCannotLoadClientLibrary) + "that Client Library names" +
                " (cannot open shared object file: No such file or directory)");
  EXPECT_EQ(registry->Count(), 0);
  {
    std::ifstream from(FakeClientPath("bare"), std::ios::binary);
    std::ofstream to(path, std::ios::binary);
    to << from.rdbuf();
  }
  TGDS* gds = registry->GetGDS(path);
  EXPECT_EQ(gds->LibraryName, path);
  EXPECT_EQ(registry->Count(), 1);
  unlink(path.c_str());
}

TEST(GDSList, NamesAreTrimmedAndComparedWithoutCase) {
  auto registry = OwnRegistry();
  const std::string path = FakeClientPath("bare");
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(registry->Find(path), nullptr);
  TGDS* gds = registry->GetGDS(path);
  EXPECT_EQ(registry->GetGDS(" " + path + "\t"), gds);
  EXPECT_EQ(registry->GetGDS(upper), gds);
  TGDS* other = registry->GetGDS(FakeClientPath("v6_10"));
  EXPECT_NE(other, gds);
  EXPECT_EQ(registry->GetGDS(""), gds);  // the first loaded
  EXPECT_EQ(registry->Count(), 2);
}

// The registry frees its libraries; each tells its connections, last first.
TEST(GDSList, FreeingALibraryTellsItsConnections) {
  static std::vector<TObject*> told;
  told.clear();
  TGDSNotifyEvent notify = [](TObject* connection) { told.push_back(connection); };
  TObject a, b, c;
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(FakeClientPath("bare"));
  gds->AddConnection(notify, &a);
  gds->AddConnection(notify, &b);
  gds->AddConnection(notify, &a);  // once only
  gds->AddConnection(notify, &c);
  gds->RemoveConnection(nullptr, &b);
  EXPECT_EQ(gds->ConnectionCount(), 2);
  registry.reset();
  EXPECT_EQ(told, (std::vector<TObject*>{&c, &a}));
}

namespace {
std::atomic<int> NestedScopes{0};
void CountNestedScope() { ++NestedScopes; }
}  // namespace

// A call scope opened while another is open on the same thread is reported;
// scopes one after the other, on other threads, or after a call that raised
// are not.
TEST(ClientLibrary, NestedCallScopesAreReported) {
  auto registry = OwnRegistry();
  TGDS& gds = *registry->GetGDS(TestClientLibraryPath());
  const TGDSNestedCallHook kept = GDSNestedCallHook.exchange(&CountNestedScope);
  TScopeExit restore([kept] { GDSNestedCallHook = kept; });
  struct Case {
    const char* name;
    std::function<void()> run;
    int reported;
  };
  const Case cases[] = {
      {"one after the other", [&] {
         GDSCall(gds, [] {});
         TGDSCallScope scope(gds);
       }, 0},
      {"a scope inside a scope", [&] {
         TGDSCallScope outer(gds);
         TGDSCallScope inner(gds);
       }, 1},
      {"a call inside a call", [&] { GDSCall(gds, [&] { GDSCall(gds, [] {}); }); }, 1},
      {"a scope on another thread", [&] {
         TGDSCallScope outer(gds);
         std::thread([&] { TGDSCallScope other(gds); }).join();
       }, 0},
      {"a scope after a call that raised", [&] {
         EXPECT_THROW(GDSCall(gds, [] { throw Exception("raised"); }), Exception);
         TGDSCallScope scope(gds);
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NestedScopes = 0;
    c.run();
    EXPECT_EQ(NestedScopes.load(), c.reported);
  }
}
