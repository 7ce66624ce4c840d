// Loading the stand-in client library the provider's way: its exports, its
// identity, and its independence from Firebird's client at link time.
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unistd.h>

#include "tests/support/tests/GdsTestApi.h"

TEST(Loading, LibcryptAndLibraryLoadLazily) {
  EXPECT_NE(dlopen("libcrypt.so", RTLD_LAZY), nullptr) << dlerror();
  ASSERT_NE(Gds().handle, nullptr) << TestClientLibraryPath();
}

TEST(Loading, ExportsTheInterBaseEntryPoints) {
  // Everything the provider binds unconditionally, the client identity, the
  // retaining rollback, the "2" array forms and the immediate execution with
  // output.
  const char* present[] = {
      "isc_sqlcode", "isc_sql_interprete", "isc_interprete", "isc_blob_info", "isc_open_blob2",
      "isc_close_blob", "isc_seek_blob", "isc_create_blob2", "isc_cancel_blob", "isc_get_segment",
      "isc_put_segment", "isc_array_gen_sdl", "isc_array_get_slice", "isc_array_lookup_bounds",
      "isc_array_lookup_desc", "isc_array_set_desc", "isc_array_put_slice",
      "isc_blob_default_desc", "isc_blob_gen_bpb", "isc_blob_lookup_desc", "isc_blob_set_desc",
      "isc_decode_date", "isc_encode_date", "isc_dsql_free_statement", "isc_dsql_execute2",
      "isc_dsql_execute", "isc_dsql_set_cursor_name", "isc_dsql_fetch", "isc_dsql_sql_info",
      "isc_dsql_alloc_statement2", "isc_dsql_prepare", "isc_dsql_describe_bind",
      "isc_dsql_describe", "isc_dsql_execute_immediate", "isc_dsql_exec_immed2", "isc_drop_database",
      "isc_detach_database", "isc_attach_database", "isc_database_info", "isc_start_multiple",
      "isc_commit_transaction", "isc_commit_retaining", "isc_rollback_transaction",
      "isc_prepare_transaction", "isc_prepare_transaction2", "isc_transaction_info",
      "isc_que_events", "isc_event_counts", "isc_cancel_events", "isc_event_block", "isc_free",
      "isc_rollback_retaining", "isc_decode_sql_date", "isc_decode_sql_time",
      "isc_encode_sql_date", "isc_encode_sql_time", "isc_get_client_version",
      "isc_get_client_major_version", "isc_get_client_minor_version", "isc_array_gen_sdl2",
      "isc_array_get_slice2", "isc_array_lookup_bounds2", "isc_array_lookup_desc2",
      "isc_array_set_desc2", "isc_array_put_slice2", "isc_service_attach", "isc_service_detach",
      "isc_service_query", "isc_service_start", "isc_vax_integer", "ibtest_remembered",
      "ibtest_create_database"};
  for (const char* name : present) EXPECT_NE(dlsym(Gds().handle, name), nullptr) << name;
  // Firebird-only entry points and a few plain internal names must not be exported, so that a
  // loader probing by name finds only the InterBase surface.
  const char* absent[] = {"fb_get_master_interface", "fb_get_statement_interface",
                          "fb_cancel_operation", "fb_sqlstate", "fb_shutdown",
                          "isc_dsql_xml_fetch", "Firebird", "Remember", "InjectedFault"};
  for (const char* name : absent) EXPECT_EQ(dlsym(Gds().handle, name), nullptr) << name;
}

TEST(Loading, NamesStayOutOfTheGlobalScope) {
  // Asserting the handle first makes sure the library is loaded before the global scope is
  // searched.
  ASSERT_NE(Gds().handle, nullptr);
  // Gds() opens the library without RTLD_GLOBAL, so its names must resolve only through its handle
  // and never through RTLD_DEFAULT.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "isc_attach_database"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "ibtest_remembered"), nullptr);
}

TEST(Loading, NoLinkTimeDependencyOnFirebird) {
  ASSERT_NE(Gds().handle, nullptr);
  link_map* map = nullptr;
  // The link map's l_ld is the library's dynamic section, which the loop below walks up to its
  // DT_NULL entry.
  ASSERT_EQ(dlinfo(Gds().handle, RTLD_DI_LINKMAP, &map), 0);
  const char* strings = nullptr;
  std::vector<ElfW(Xword)> needed;
  bool symbolic = false;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    // DT_NEEDED values are offsets into the string table named by DT_STRTAB, so they are collected
    // and read only once that table is found.
    if (d->d_tag == DT_NEEDED) needed.push_back(d->d_un.d_val);
    // Symbolic binding can be marked by either the old DT_SYMBOLIC tag or the DF_SYMBOLIC bit in
    // DT_FLAGS; either one counts.
    if (d->d_tag == DT_SYMBOLIC || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_SYMBOLIC)))
      symbolic = true;
  }
  ASSERT_NE(strings, nullptr);
  EXPECT_FALSE(needed.empty());
  // No needed library may have "fbclient" anywhere in its name.
  for (ElfW(Xword) offset : needed) EXPECT_EQ(strstr(strings + offset, "fbclient"), nullptr);
  // Symbolic binding makes the library resolve its own references to its own definitions first.
  EXPECT_TRUE(symbolic);
}

TEST(Loading, ReportsInterBaseClient14_1) {
  ASSERT_NE(Gds().clientVersion, nullptr);
  // As the provider reads it: 64 zero characters, then lower-cased.
  char text[64] = {};
  Gds().clientVersion(text);
  size_t length = strnlen(text, sizeof text);
  // A length under 64 shows the library wrote a terminator inside the buffer.
  EXPECT_LT(length, 64u);
  std::string lower(text, length);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_EQ(lower.find("firebird"), std::string::npos) << lower;
  EXPECT_EQ(lower.substr(0, 4), "li-v");
  // For example, a text starting "LI-V14.1." passes both checks: "li-v" at offset 0, then "14.1."
  // at offset 4.
  EXPECT_EQ(lower.substr(4, 5), "14.1.");
  EXPECT_EQ(Gds().clientMajor(), 14);
  EXPECT_EQ(Gds().clientMinor(), 1);
}

// The entry point Python tests use to make databases shares the process's
// scratch directory with the helper linked into this binary.
TEST(Loading, CreatesDatabasesForOtherLanguages) {
  // The creator is looked up by name, the way a caller in another language would reach it.
  auto create =
      reinterpret_cast<IbTestCreateDatabaseFn>(dlsym(Gds().handle, "ibtest_create_database"));
  ASSERT_NE(create, nullptr);
  char path[512] = {}, error[512] = {};
  ASSERT_EQ(create("exported", "UTF8", path, sizeof path, error, sizeof error), 0) << error;
  // The path written back is TestDirectory() joined with the name plus ".gdb".
  EXPECT_EQ(std::string(path), TestDirectory() + "/exported.gdb");
  EXPECT_EQ(access(path, F_OK), 0);
  EXPECT_STREQ(error, "");
  // A second call for the same name, this time with an empty character set, returns -1 and puts
  // the file name in its error text.
  EXPECT_EQ(create("exported", "", path, sizeof path, error, sizeof error), -1);
  EXPECT_NE(std::string(error).find("exported.gdb"), std::string::npos) << error;
}
