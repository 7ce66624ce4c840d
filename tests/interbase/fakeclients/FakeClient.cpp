// TEST DOUBLE: a tiny client library with chosen exports, built once per
// kind (FAKE_BARE, FAKE_FIREBIRD, FAKE_LONG_VERSION, FAKE_V6_10,
// FAKE_MASTER_NONE, FAKE_MASTER_RAISES), for the
// binding's tests of what a real client cannot be made to do.
//
// Its status vectors are its own: pairs (1, code) ended by 0; isc_interprete
// writes "message <code>" for each pair.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#define FAKE_API extern "C" __attribute__((visibility("default")))

typedef intptr_t Status;
typedef uint64_t Handle;

FAKE_API int32_t isc_sqlcode(const Status*) { return -901; }

FAKE_API void isc_sql_interprete(int16_t code, char* buffer, int16_t length) {
  snprintf(buffer, size_t(length), "sql code %d", code);
}

FAKE_API int32_t isc_interprete(char* buffer, const Status** cell) {
  const Status* p = *cell;
  if (p[0] == 0) return 0;
  int n = snprintf(buffer, 64, "message %ld", long(p[1]));
  *cell = p + 2;
  return n;
}

FAKE_API Status isc_dsql_free_statement(Status*, Handle*, uint16_t) { return 0; }

// Which form of an array entry point the binding chose.
FAKE_API Status isc_array_lookup_bounds(Status*, Handle*, Handle*, const char*, const char*, void*) {
  return 1;
}
FAKE_API Status isc_array_lookup_bounds2(Status*, Handle*, Handle*, const char*, const char*, void*) {
  return 2;
}

// Bare clients whose object-interface entry point fails.
#if defined(FAKE_MASTER_NONE)
#define FAKE_BARE
FAKE_API void* fb_get_master_interface() { return nullptr; }
#elif defined(FAKE_MASTER_RAISES)
#define FAKE_BARE
FAKE_API void* fb_get_master_interface() { throw std::runtime_error("no master"); }
#endif

#if !defined(FAKE_BARE)
FAKE_API Status isc_rollback_retaining(Status*, Handle*) { return 0; }
FAKE_API Status isc_start_savepoint(Status*, Handle*, char*) { return 0; }

#if defined(FAKE_FIREBIRD)
static const char kVersion[] = "LI-V6.3.1.4481 Firebird 3.0";
static int kMajor = 6, kMinor = 3;
FAKE_API void fb_sqlstate(char* buffer, const Status*) { strcpy(buffer, "HY000"); }
FAKE_API Status fb_cancel_operation(Status*, Handle*, uint16_t) { return 0; }
#elif defined(FAKE_LONG_VERSION)
// 100 characters: more than a 64-byte buffer holds.
static const char kVersion[] =
    "LI-V7.5.0.1 a client whose version text runs on and on and on, much longer than "
    "sixty-four bytes....";
static_assert(sizeof kVersion == 101);
static int kMajor = 7, kMinor = 5;
#elif defined(FAKE_V6_10)
static const char kVersion[] = "LI-V6.10.0.1 fake";
static int kMajor = 6, kMinor = 10;
#endif

FAKE_API void isc_get_client_version(char* buffer) { memcpy(buffer, kVersion, sizeof kVersion); }
FAKE_API int isc_get_client_major_version() { return kMajor; }
FAKE_API int isc_get_client_minor_version() { return kMinor; }
#endif
