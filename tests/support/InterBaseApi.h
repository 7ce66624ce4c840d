// The InterBase client API as the stand-in client library offers it on
// x86-64 Linux: 8-byte handle cells, both descriptor-area layouts, both array
// descriptor layouts, the InterBase Boolean and the entry-point signatures.
#pragma once

#include <cstddef>
#include <cstdint>

typedef intptr_t IbStatus;     // one status-vector element
typedef uint64_t IbHandle;     // a handle cell as the caller keeps it
typedef int32_t IbLong;

struct IbQuad {
  int32_t high;
  uint32_t low;
};

constexpr int kIbStatusLength = 20;

// Status-vector argument kinds and a few error codes the double writes itself.
constexpr IbStatus kIbArgEnd = 0;
constexpr IbStatus kIbArgGds = 1;
constexpr IbStatus kIbArgString = 2;
constexpr IbStatus kIbArgNumber = 4;

constexpr IbStatus kIbBadDbHandle = 335544324;
constexpr IbStatus kIbBadSegstrHandle = 335544328;
constexpr IbStatus kIbBadTransHandle = 335544332;
constexpr IbStatus kIbInfoUnknown = 335544341;  // isc_infunk
constexpr IbStatus kIbOpenTrans = 335544357;    // isc_open_trans: detach with @1 open transactions
constexpr IbStatus kIbUnavailable = 335544375;
constexpr IbStatus kIbRandom = 335544382;        // "@1"
constexpr IbStatus kIbBadStmtHandle = 335544485;
constexpr IbStatus kIbBadSvcHandle = 335544559;
constexpr IbStatus kIbAttShutdown = 335544856;   // isc_att_shutdown: connection shutdown
constexpr IbStatus kIbSqldaVersion = 336003105;  // version expected between @1 and @2, found @3

// isc_dsql_free_statement options; InterBase's 4 cancels the statement's
// running execution (Firebird's 4 unprepares it).
constexpr uint16_t kIbDsqlClose = 1;
constexpr uint16_t kIbDsqlDrop = 2;
constexpr uint16_t kIbDsqlCancel = 4;

// Information reply framing.
constexpr uint8_t kIbInfoEnd = 1;
constexpr uint8_t kIbInfoTruncated = 2;
constexpr uint8_t kIbInfoError = 3;
constexpr uint8_t kIbInfoAttachmentId = 22;
constexpr uint8_t kIbInfoVersion = 12;
constexpr uint8_t kIbInfoFirebirdVersion = 103;

// SQL type codes (bit 0 set: nullable).
constexpr int16_t kIbSqlVarying = 448;
constexpr int16_t kIbSqlText = 452;
constexpr int16_t kIbSqlDouble = 480;
constexpr int16_t kIbSqlFloat = 482;
constexpr int16_t kIbSqlLong = 496;
constexpr int16_t kIbSqlShort = 500;
constexpr int16_t kIbSqlTimestamp = 510;
constexpr int16_t kIbSqlBlob = 520;
constexpr int16_t kIbSqlArray = 540;
constexpr int16_t kIbSqlTypeTime = 560;
constexpr int16_t kIbSqlTypeDate = 570;
constexpr int16_t kIbSqlInt64 = 580;
constexpr int16_t kIbSqlBoolean = 590;          // InterBase: 2 bytes
constexpr int16_t kFbSqlBoolean = 32764;        // Firebird: 1 byte

// Descriptor areas. Version 1 has 32-byte names; version 2 adds the
// precision and has 68-byte names.
struct IbXSQLVAR_V1 {
  int16_t sqltype;
  int16_t sqlscale;
  int16_t sqlsubtype;
  int16_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  int16_t sqlname_length;
  char sqlname[32];
  int16_t relname_length;
  char relname[32];
  int16_t ownname_length;
  char ownname[32];
  int16_t aliasname_length;
  char aliasname[32];
};

struct IbXSQLVAR {
  int16_t sqltype;
  int16_t sqlscale;
  int16_t sqlprecision;
  int16_t sqlsubtype;
  int16_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  int16_t sqlname_length;
  char sqlname[68];
  int16_t relname_length;
  char relname[68];
  int16_t ownname_length;
  char ownname[68];
  int16_t aliasname_length;
  char aliasname[68];
};

// The header both layouts share; the variables follow at offset 24.
struct IbXSQLDA {
  int16_t version;
  char sqldaid[8];
  int32_t sqldabc;
  int16_t sqln;
  int16_t sqld;
};

constexpr int16_t kIbSqldaVersion1 = 1;
constexpr int16_t kIbSqldaVersion2 = 2;
constexpr size_t kIbSqldaHeaderSize = 24;

static_assert(sizeof(IbXSQLVAR_V1) == 160 && offsetof(IbXSQLVAR_V1, sqldata) == 8 &&
              offsetof(IbXSQLVAR_V1, sqlname) == 26 && offsetof(IbXSQLVAR_V1, aliasname) == 128);
static_assert(sizeof(IbXSQLVAR) == 312 && offsetof(IbXSQLVAR, sqllen) == 8 &&
              offsetof(IbXSQLVAR, sqldata) == 16 && offsetof(IbXSQLVAR, sqlname) == 34 &&
              offsetof(IbXSQLVAR, relname) == 104 && offsetof(IbXSQLVAR, aliasname) == 244);
static_assert(offsetof(IbXSQLDA, sqldabc) == 12 && offsetof(IbXSQLDA, sqln) == 16 &&
              offsetof(IbXSQLDA, sqld) == 18);

// Variable i of an area of either layout.
inline IbXSQLVAR_V1* IbVarV1(IbXSQLDA* area, int i) {
  return reinterpret_cast<IbXSQLVAR_V1*>(reinterpret_cast<char*>(area) + kIbSqldaHeaderSize) + i;
}
inline IbXSQLVAR* IbVarV2(IbXSQLDA* area, int i) {
  return reinterpret_cast<IbXSQLVAR*>(reinterpret_cast<char*>(area) + kIbSqldaHeaderSize) + i;
}
inline size_t IbSqldaSize(int16_t version, int n) {
  return kIbSqldaHeaderSize +
         size_t(n) * (version == kIbSqldaVersion2 ? sizeof(IbXSQLVAR) : sizeof(IbXSQLVAR_V1));
}

// Array descriptors: the plain layout and the version-2 layout.
struct IbArrayBound {
  int16_t lower;
  int16_t upper;
};

struct IbArrayDesc {
  uint8_t dtype;
  int8_t scale;
  uint16_t length;
  char field_name[32];
  char relation_name[32];
  int16_t dimensions;
  int16_t flags;
  IbArrayBound bounds[16];
};

struct IbArrayDescV2 {
  int16_t version;
  uint8_t dtype;
  uint8_t subtype;
  int8_t scale;
  uint16_t length;
  char field_name[68];
  char relation_name[68];
  int16_t dimensions;
  int16_t flags;
  IbArrayBound bounds[16];
};

constexpr int16_t kIbArrayDescVersion2 = 2;
// A Boolean array element: InterBase's type 17 of 2 bytes holding 0 or 1,
// Firebird's type 23 of 1 byte.
constexpr uint8_t kIbArrayBoolean = 17;
constexpr uint8_t kFbArrayBoolean = 23;

static_assert(sizeof(IbArrayDesc) == 136 && offsetof(IbArrayDesc, relation_name) == 36 &&
              offsetof(IbArrayDesc, dimensions) == 68 && offsetof(IbArrayDesc, bounds) == 72);
static_assert(sizeof(IbArrayDescV2) == 212 && offsetof(IbArrayDescV2, scale) == 4 &&
              offsetof(IbArrayDescV2, length) == 6 && offsetof(IbArrayDescV2, field_name) == 8 &&
              offsetof(IbArrayDescV2, relation_name) == 76 &&
              offsetof(IbArrayDescV2, dimensions) == 144 && offsetof(IbArrayDescV2, bounds) == 148);

// The version-1 blob descriptor.
struct IbBlobDesc {
  int16_t subtype;
  int16_t charset;
  int16_t segment_size;
  uint8_t field_name[32];
  uint8_t relation_name[32];
};
static_assert(sizeof(IbBlobDesc) == 70);

// One entry of the transaction-start vector.
struct IbTeb {
  IbHandle* db_ptr;
  IbLong tpb_len;
  const char* tpb_ptr;
};
static_assert(sizeof(IbTeb) == 24 && offsetof(IbTeb, tpb_ptr) == 16);

// Entry-point signatures, as a caller looks them up by name.
extern "C" {
typedef IbStatus (*IbAttachDatabaseFn)(IbStatus*, int16_t, const char*, IbHandle*, int16_t,
                                       const char*);
typedef IbStatus (*IbHandleFn)(IbStatus*, IbHandle*);  // detach, drop, commit, rollback, close blob ...
typedef IbStatus (*IbInfoFn)(IbStatus*, IbHandle*, int16_t, const char*, int16_t, char*);
typedef IbStatus (*IbStartMultipleFn)(IbStatus*, IbHandle*, int16_t, void*);
typedef IbStatus (*IbPrepareTransaction2Fn)(IbStatus*, IbHandle*, uint16_t, const uint8_t*);
typedef IbStatus (*IbAllocStatement2Fn)(IbStatus*, IbHandle*, IbHandle*);
typedef IbStatus (*IbPrepareFn)(IbStatus*, IbHandle*, IbHandle*, uint16_t, const char*, uint16_t,
                                IbXSQLDA*);
typedef IbStatus (*IbDescribeFn)(IbStatus*, IbHandle*, uint16_t, IbXSQLDA*);
typedef IbStatus (*IbExecuteFn)(IbStatus*, IbHandle*, IbHandle*, uint16_t, IbXSQLDA*);
typedef IbStatus (*IbExecute2Fn)(IbStatus*, IbHandle*, IbHandle*, uint16_t, IbXSQLDA*, IbXSQLDA*);
typedef IbStatus (*IbExecuteImmediateFn)(IbStatus*, IbHandle*, IbHandle*, uint16_t, const char*,
                                         uint16_t, IbXSQLDA*);
typedef IbStatus (*IbExecImmed2Fn)(IbStatus*, IbHandle*, IbHandle*, uint16_t, const char*, uint16_t,
                                   IbXSQLDA*, IbXSQLDA*);
typedef IbStatus (*IbFetchFn)(IbStatus*, IbHandle*, uint16_t, IbXSQLDA*);
typedef IbStatus (*IbFreeStatementFn)(IbStatus*, IbHandle*, uint16_t);
typedef IbStatus (*IbSetCursorNameFn)(IbStatus*, IbHandle*, const char*, uint16_t);
typedef IbStatus (*IbCreateBlob2Fn)(IbStatus*, IbHandle*, IbHandle*, IbHandle*, IbQuad*, int16_t,
                                    const char*);
typedef IbStatus (*IbOpenBlob2Fn)(IbStatus*, IbHandle*, IbHandle*, IbHandle*, IbQuad*, uint16_t,
                                  const uint8_t*);
typedef IbStatus (*IbGetSegmentFn)(IbStatus*, IbHandle*, uint16_t*, uint16_t, char*);
typedef IbStatus (*IbPutSegmentFn)(IbStatus*, IbHandle*, uint16_t, const char*);
typedef IbStatus (*IbSeekBlobFn)(IbStatus*, IbHandle*, int16_t, IbLong, IbLong*);
typedef IbStatus (*IbBlobLookupDescFn)(IbStatus*, IbHandle*, IbHandle*, const uint8_t*,
                                       const uint8_t*, IbBlobDesc*, uint8_t*);
typedef IbStatus (*IbArrayLookupFn)(IbStatus*, IbHandle*, IbHandle*, const char*, const char*,
                                    IbArrayDesc*);
typedef IbStatus (*IbArrayLookup2Fn)(IbStatus*, IbHandle*, IbHandle*, const char*, const char*,
                                     IbArrayDescV2*);
typedef IbStatus (*IbArraySliceFn)(IbStatus*, IbHandle*, IbHandle*, IbQuad*, const IbArrayDesc*,
                                   void*, IbLong*);
typedef IbStatus (*IbArraySlice2Fn)(IbStatus*, IbHandle*, IbHandle*, IbQuad*,
                                    const IbArrayDescV2*, void*, IbLong*);
typedef IbStatus (*IbArraySetDesc2Fn)(IbStatus*, const char*, const char*, const int16_t*,
                                      const int16_t*, const int16_t*, IbArrayDescV2*);
typedef IbStatus (*IbArrayGenSdl2Fn)(IbStatus*, const IbArrayDescV2*, int16_t*, uint8_t*,
                                     int16_t*);
typedef IbLong (*IbSqlcodeFn)(const IbStatus*);
typedef IbLong (*IbInterpreteFn)(char*, const IbStatus**);
typedef IbLong (*IbVaxIntegerFn)(const char*, int16_t);
typedef void (*IbGetClientVersionFn)(char*);
typedef int (*IbGetClientNumberFn)();

// Test-only entry points of the stand-in library (never part of a real client).
typedef int (*IbTestRememberedFn)(int what, void* buffer, int size);
typedef long (*IbTestCallsFn)(const char* entry);
// ibtest_held_events and ibtest_release_events (IB_GDS_EVENTS=hold),
// ibtest_overlapping_calls: the calls that came on an attachment while
// another was inside on it, and ibtest_interrupted_calls: the calls that came
// with errno at EINTR.
typedef long (*IbTestEventsFn)();
typedef int (*IbTestCreateDatabaseFn)(const char* name, const char* charset, char* path,
                                      int pathSize, char* error, int errorSize);
}

// What ibtest_remembered answers for.
constexpr int kIbTestAttachPath = 0;
constexpr int kIbTestDpb = 1;
constexpr int kIbTestTpb = 2;
// The lengths of the segments put into the blob last created, in order, each
// as two bytes (low byte first).
constexpr int kIbTestSegments = 3;
