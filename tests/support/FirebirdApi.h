// The Firebird client entry points the stand-in library forwards to, looked
// up at run time in "libfbclient.so.2" (opened with local binding).
// Firebird's published structures share the version-1 InterBase layouts;
// only its handles are 32 bits wide.
#pragma once

#include <cstdint>

#include "tests/support/InterBaseApi.h"

// FirebirdApi.cpp has a static_assert that stops the build if ibase.h's FB_API_HANDLE has a
// different size. Because of that check, the FbHandle* parameters in the entry-point list can
// point at this type, and the client reads and writes a value of the width it expects.
typedef uint32_t FbHandle;

constexpr uint16_t kFbCancelRaise = 3;  // fb_cancel_operation: cancel the running request
// This is the callback type that isc_que_events takes in the entry-point list, where it is
// followed by a void* argument. Its own parameters are an untyped pointer, a 16-bit count and a
// byte buffer.
typedef void (*FbEventCallback)(void*, uint16_t, const uint8_t*);

// X(name, result, parameter list)
#define IB_FIREBIRD_ENTRY_POINTS(X)                                                              \
  X(isc_attach_database, IbStatus, (IbStatus*, int16_t, const char*, FbHandle*, int16_t, const char*)) \
  X(isc_detach_database, IbStatus, (IbStatus*, FbHandle*))                                      \
  X(isc_drop_database, IbStatus, (IbStatus*, FbHandle*))                                        \
  X(isc_database_info, IbStatus, (IbStatus*, FbHandle*, int16_t, const char*, int16_t, char*))  \
  X(isc_start_multiple, IbStatus, (IbStatus*, FbHandle*, int16_t, void*))                       \
  X(isc_commit_transaction, IbStatus, (IbStatus*, FbHandle*))                                   \
  X(isc_commit_retaining, IbStatus, (IbStatus*, FbHandle*))                                     \
  X(isc_rollback_transaction, IbStatus, (IbStatus*, FbHandle*))                                 \
  X(isc_rollback_retaining, IbStatus, (IbStatus*, FbHandle*))                                   \
  X(isc_prepare_transaction, IbStatus, (IbStatus*, FbHandle*))                                  \
  X(isc_prepare_transaction2, IbStatus, (IbStatus*, FbHandle*, uint16_t, const uint8_t*))       \
  X(isc_transaction_info, IbStatus, (IbStatus*, FbHandle*, int16_t, const char*, int16_t, char*)) \
  X(isc_dsql_alloc_statement2, IbStatus, (IbStatus*, FbHandle*, FbHandle*))                     \
  X(isc_dsql_prepare, IbStatus, (IbStatus*, FbHandle*, FbHandle*, uint16_t, const char*, uint16_t, IbXSQLDA*)) \
  X(isc_dsql_describe, IbStatus, (IbStatus*, FbHandle*, uint16_t, IbXSQLDA*))                   \
  X(isc_dsql_describe_bind, IbStatus, (IbStatus*, FbHandle*, uint16_t, IbXSQLDA*))              \
  X(isc_dsql_execute, IbStatus, (IbStatus*, FbHandle*, FbHandle*, uint16_t, const IbXSQLDA*))   \
  X(isc_dsql_execute2, IbStatus, (IbStatus*, FbHandle*, FbHandle*, uint16_t, const IbXSQLDA*, const IbXSQLDA*)) \
  X(isc_dsql_execute_immediate, IbStatus, (IbStatus*, FbHandle*, FbHandle*, uint16_t, const char*, uint16_t, const IbXSQLDA*)) \
  X(isc_dsql_exec_immed2, IbStatus, (IbStatus*, FbHandle*, FbHandle*, uint16_t, const char*, uint16_t, const IbXSQLDA*, const IbXSQLDA*)) \
  X(isc_dsql_fetch, IbStatus, (IbStatus*, FbHandle*, uint16_t, const IbXSQLDA*))                \
  X(isc_dsql_free_statement, IbStatus, (IbStatus*, FbHandle*, uint16_t))                        \
  X(isc_dsql_set_cursor_name, IbStatus, (IbStatus*, FbHandle*, const char*, uint16_t))          \
  X(isc_dsql_sql_info, IbStatus, (IbStatus*, FbHandle*, int16_t, const char*, int16_t, char*))  \
  X(isc_blob_info, IbStatus, (IbStatus*, FbHandle*, int16_t, const char*, int16_t, char*))      \
  X(isc_open_blob2, IbStatus, (IbStatus*, FbHandle*, FbHandle*, FbHandle*, IbQuad*, uint16_t, const uint8_t*)) \
  X(isc_create_blob2, IbStatus, (IbStatus*, FbHandle*, FbHandle*, FbHandle*, IbQuad*, int16_t, const char*)) \
  X(isc_close_blob, IbStatus, (IbStatus*, FbHandle*))                                           \
  X(isc_cancel_blob, IbStatus, (IbStatus*, FbHandle*))                                          \
  X(isc_get_segment, IbStatus, (IbStatus*, FbHandle*, uint16_t*, uint16_t, char*))              \
  X(isc_put_segment, IbStatus, (IbStatus*, FbHandle*, uint16_t, const char*))                   \
  X(isc_seek_blob, IbStatus, (IbStatus*, FbHandle*, int16_t, IbLong, IbLong*))                  \
  X(isc_blob_lookup_desc, IbStatus, (IbStatus*, FbHandle*, FbHandle*, const uint8_t*, const uint8_t*, IbBlobDesc*, uint8_t*)) \
  X(isc_blob_default_desc, void, (IbBlobDesc*, const uint8_t*, const uint8_t*))                 \
  X(isc_blob_gen_bpb, IbStatus, (IbStatus*, const IbBlobDesc*, const IbBlobDesc*, uint16_t, uint8_t*, uint16_t*)) \
  X(isc_blob_set_desc, IbStatus, (IbStatus*, const uint8_t*, const uint8_t*, int16_t, int16_t, int16_t, IbBlobDesc*)) \
  X(isc_array_lookup_bounds, IbStatus, (IbStatus*, FbHandle*, FbHandle*, const char*, const char*, IbArrayDesc*)) \
  X(isc_array_lookup_desc, IbStatus, (IbStatus*, FbHandle*, FbHandle*, const char*, const char*, IbArrayDesc*)) \
  X(isc_array_get_slice, IbStatus, (IbStatus*, FbHandle*, FbHandle*, IbQuad*, const IbArrayDesc*, void*, IbLong*)) \
  X(isc_array_put_slice, IbStatus, (IbStatus*, FbHandle*, FbHandle*, IbQuad*, const IbArrayDesc*, void*, IbLong*)) \
  X(isc_get_slice, IbStatus, (IbStatus*, FbHandle*, FbHandle*, IbQuad*, int16_t, const uint8_t*, int16_t, const IbLong*, IbLong, void*, IbLong*)) \
  X(isc_put_slice, IbStatus, (IbStatus*, FbHandle*, FbHandle*, IbQuad*, int16_t, const uint8_t*, int16_t, const IbLong*, IbLong, void*)) \
  X(isc_array_set_desc, IbStatus, (IbStatus*, const char*, const char*, const int16_t*, const int16_t*, const int16_t*, IbArrayDesc*)) \
  X(isc_array_gen_sdl, IbStatus, (IbStatus*, const IbArrayDesc*, int16_t*, uint8_t*, int16_t*)) \
  X(fb_cancel_operation, IbStatus, (IbStatus*, FbHandle*, uint16_t))                             \
  X(isc_sqlcode, IbLong, (const IbStatus*))                                                     \
  X(isc_sql_interprete, void, (int16_t, char*, int16_t))                                        \
  X(isc_interprete, IbLong, (char*, const IbStatus**))                                          \
  X(fb_interpret, IbLong, (char*, unsigned, const IbStatus**))                                  \
  X(isc_vax_integer, IbLong, (const char*, int16_t))                                            \
  X(isc_decode_date, void, (const IbQuad*, void*))                                              \
  X(isc_encode_date, void, (const void*, IbQuad*))                                              \
  X(isc_decode_sql_date, void, (const int32_t*, void*))                                         \
  X(isc_decode_sql_time, void, (const uint32_t*, void*))                                        \
  X(isc_encode_sql_date, void, (const void*, int32_t*))                                         \
  X(isc_encode_sql_time, void, (const void*, uint32_t*))                                        \
  X(isc_que_events, IbStatus, (IbStatus*, FbHandle*, IbLong*, int16_t, const uint8_t*, FbEventCallback, void*)) \
  X(isc_cancel_events, IbStatus, (IbStatus*, FbHandle*, IbLong*))                               \
  X(isc_event_counts, void, (uint32_t*, int16_t, uint8_t*, const uint8_t*))                     \
  X(isc_event_block, IbLong, (uint8_t**, uint8_t**, uint16_t, ...))                             \
  X(isc_free, IbLong, (char*))                                                                  \
  X(isc_service_attach, IbStatus, (IbStatus*, uint16_t, const char*, FbHandle*, uint16_t, const char*)) \
  X(isc_service_detach, IbStatus, (IbStatus*, FbHandle*))                                       \
  X(isc_service_query, IbStatus, (IbStatus*, FbHandle*, IbLong*, uint16_t, const char*, uint16_t, const char*, uint16_t, char*)) \
  X(isc_service_start, IbStatus, (IbStatus*, FbHandle*, IbLong*, uint16_t, const char*))        \
  X(isc_get_client_version, void, (char*))                                                      \
  X(isc_get_client_major_version, int, ())                                                      \
  X(isc_get_client_minor_version, int, ())

// Holds one function pointer per entry in IB_FIREBIRD_ENTRY_POINTS, each starting as null. Load in
// FirebirdApi.cpp fills them from dlsym. If dlopen fails, it returns the struct untouched, so
// every pointer is null and loaded is false. If only some symbols resolve, those pointers are set,
// the missing ones stay null, and loaded is false. So the loaded flag, not a single non-null
// member, shows that every call is usable. Firebird() builds one const instance, once per process.
struct FirebirdClient {
// Each X(name, result, params) becomes a member named after the C symbol, declared `result(*name)
// params = nullptr;`. For example, X(isc_free, IbLong, (char*)) becomes `IbLong(*isc_free)(char*)
// = nullptr;`, and the variadic isc_event_block keeps its `...`. Load expands the same list with
// #name as the dlsym string. A new entry therefore gets both its member and its lookup, but its
// name must match the exported symbol exactly, or loaded stays false.
#define IB_FIREBIRD_MEMBER(name, result, params) result(*name) params = nullptr;
  // Members are laid out in list order. They are filled in the same order by Load, which ANDs each
  // result into complete, so one missing symbol makes the whole client count as not loaded.
  IB_FIREBIRD_ENTRY_POINTS(IB_FIREBIRD_MEMBER)
#undef IB_FIREBIRD_MEMBER
  bool loaded = false;  // the library opened and every entry point was found
};

// The Firebird client, opened on first use after the process's own lock and
// temporary directories are in place. Each call leaves errno cleared: a call
// into the client is made as Firebird().entry(...), so that it never finds
// the errno its caller left (ProgramErrno.h).
const FirebirdClient& Firebird();
