// Opens Firebird's client library and looks its entry points up; checks at
// compile time that our own declarations match Firebird's published ones.
#include "tests/support/FirebirdApi.h"

#include <dlfcn.h>
#include <ibase.h>

#include <cerrno>
#include <cstddef>

#include "tests/support/TestDatabase.h"

static_assert(sizeof(FB_API_HANDLE) == sizeof(FbHandle));
static_assert(sizeof(ISC_STATUS) == sizeof(IbStatus) && ISC_STATUS_LENGTH == kIbStatusLength);
static_assert(sizeof(ISC_LONG) == sizeof(IbLong) && sizeof(ISC_QUAD) == sizeof(IbQuad));
static_assert(sizeof(XSQLVAR) == sizeof(IbXSQLVAR_V1) &&
              offsetof(XSQLVAR, sqldata) == offsetof(IbXSQLVAR_V1, sqldata) &&
              offsetof(XSQLVAR, sqlind) == offsetof(IbXSQLVAR_V1, sqlind) &&
              offsetof(XSQLVAR, relname) == offsetof(IbXSQLVAR_V1, relname) &&
              offsetof(XSQLVAR, aliasname) == offsetof(IbXSQLVAR_V1, aliasname));
static_assert(offsetof(XSQLDA, sqln) == offsetof(IbXSQLDA, sqln) &&
              offsetof(XSQLDA, sqld) == offsetof(IbXSQLDA, sqld) &&
              offsetof(XSQLDA, sqlvar) == kIbSqldaHeaderSize && SQLDA_VERSION1 == kIbSqldaVersion1);
static_assert(sizeof(ISC_ARRAY_DESC) == sizeof(IbArrayDesc) &&
              offsetof(ISC_ARRAY_DESC, array_desc_bounds) == offsetof(IbArrayDesc, bounds));
static_assert(sizeof(ISC_BLOB_DESC) == sizeof(IbBlobDesc) &&
              offsetof(ISC_BLOB_DESC, blob_desc_relation_name) == offsetof(IbBlobDesc, relation_name));
static_assert(SQL_BOOLEAN == kFbSqlBoolean && SQL_ARRAY == kIbSqlArray && SQL_INT64 == kIbSqlInt64);
static_assert(isc_bad_db_handle == kIbBadDbHandle && isc_bad_trans_handle == kIbBadTransHandle &&
              isc_bad_stmt_handle == kIbBadStmtHandle &&
              isc_bad_segstr_handle == kIbBadSegstrHandle && isc_bad_svc_handle == kIbBadSvcHandle &&
              isc_infunk == kIbInfoUnknown && isc_unavailable == kIbUnavailable &&
              isc_random == kIbRandom && isc_dsql_invalid_sqlda_version == kIbSqldaVersion);
static_assert(DSQL_close == kIbDsqlClose && DSQL_drop == kIbDsqlDrop && fb_cancel_raise == kFbCancelRaise);
static_assert(isc_info_end == kIbInfoEnd && isc_info_truncated == kIbInfoTruncated &&
              isc_info_error == kIbInfoError && isc_info_firebird_version == kIbInfoFirebirdVersion &&
              isc_info_version == kIbInfoVersion);
static_assert(isc_arg_gds == kIbArgGds && isc_arg_string == kIbArgString &&
              isc_arg_number == kIbArgNumber && isc_arg_end == kIbArgEnd);

static FirebirdClient Load() {
  FirebirdClient client;
  // The engine reads its lock and temporary directories when it starts.
  TestDirectory();
  void* handle = dlopen("libfbclient.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return client;
  bool complete = true;
#define IB_FIREBIRD_LOOKUP(name, result, params)                           \
  client.name = reinterpret_cast<result(*) params>(dlsym(handle, #name)); \
  complete = complete && client.name;
  IB_FIREBIRD_ENTRY_POINTS(IB_FIREBIRD_LOOKUP)
#undef IB_FIREBIRD_LOOKUP
  client.loaded = complete;
  return client;
}

const FirebirdClient& Firebird() {
  static const FirebirdClient client = Load();
  // Each call into Firebird's client is made through here, just before it
  // (the function named, Firebird().entry, comes before its arguments):
  // Firebird 3's engine reads errno before it has set it (ProgramErrno.h).
  errno = 0;
  return client;
}
