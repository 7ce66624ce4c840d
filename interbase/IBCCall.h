// The client library binding: one loaded InterBase or Firebird client with its
// entry points and version (TGDS), and the registry that shares it by name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTypes.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"  // ISC_DATE, ISC_TIME
#include "runtime/Bcd.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"

// The client API's own types on x86-64 Linux.
typedef intptr_t ISC_STATUS;  // one status-vector element, a machine word
typedef int32_t ISC_LONG;
typedef uint32_t ISC_ULONG;
typedef uint64_t ISC_HANDLE;  // a handle cell: 8 bytes, as the InterBase client keeps it

struct ISC_QUAD {
  int32_t gds_quad_high;
  uint32_t gds_quad_low;
};

// Each provider object keeps a status vector of this many elements.
inline constexpr int ISC_STATUS_LENGTH = 20;

// The descriptor area header both layouts share; its owner defines it.
struct XSQLDA;

// Entry-point signatures as the client's C API publishes them. Blob and array
// descriptors are untyped here: one slot serves two descriptor layouts.
extern "C" {
typedef void (*isc_event_callback)(void* argument, uint16_t length, const uint8_t* updated);

typedef ISC_LONG (*Tisc_sqlcode)(const ISC_STATUS* status);
typedef void (*Tisc_sql_interprete)(int16_t sqlcode, char* buffer, int16_t length);
typedef ISC_LONG (*Tisc_interprete)(char* buffer, const ISC_STATUS** vector);
typedef void (*Tfb_sqlstate)(char* buffer, const ISC_STATUS* status);
typedef ISC_LONG (*Tisc_vax_integer)(const char* bytes, int16_t length);
typedef void (*Tisc_get_client_version)(char* buffer);
typedef int (*Tisc_get_client_number)();
typedef void* (*Tfb_get_master_interface)();
typedef ISC_STATUS (*Tfb_get_statement_interface)(ISC_STATUS* status, void* result,
                                                  ISC_HANDLE* stmt);
typedef int (*Tfb_shutdown)(unsigned int timeout, int reason);

typedef ISC_STATUS (*Tisc_handle_call)(ISC_STATUS* status, ISC_HANDLE* handle);
typedef ISC_STATUS (*Tisc_info_call)(ISC_STATUS* status, ISC_HANDLE* handle, int16_t itemLength,
                                     const char* items, int16_t bufferLength, char* buffer);
typedef ISC_STATUS (*Tisc_attach_database)(ISC_STATUS* status, int16_t nameLength,
                                           const char* name, ISC_HANDLE* db, int16_t dpbLength,
                                           const char* dpb);
typedef ISC_STATUS (*Tisc_start_multiple)(ISC_STATUS* status, ISC_HANDLE* tr, int16_t count,
                                          void* vector);
typedef ISC_STATUS (*Tisc_prepare_transaction2)(ISC_STATUS* status, ISC_HANDLE* tr,
                                                uint16_t length, const uint8_t* message);
typedef ISC_STATUS (*Tisc_start_savepoint)(ISC_STATUS* status, ISC_HANDLE* tr, char* name);
typedef ISC_STATUS (*Tisc_rollback_savepoint)(ISC_STATUS* status, ISC_HANDLE* tr, char* name,
                                              uint16_t option);
// isc_dsql_free_statement, and fb_cancel_operation, whose slot may hold it.
typedef ISC_STATUS (*Tisc_handle_option)(ISC_STATUS* status, ISC_HANDLE* handle,
                                         uint16_t option);

typedef ISC_STATUS (*Tisc_dsql_alloc_statement2)(ISC_STATUS* status, ISC_HANDLE* db,
                                                 ISC_HANDLE* stmt);
typedef ISC_STATUS (*Tisc_dsql_prepare)(ISC_STATUS* status, ISC_HANDLE* tr, ISC_HANDLE* stmt,
                                        uint16_t length, const char* sql, uint16_t dialect,
                                        XSQLDA* area);
typedef ISC_STATUS (*Tisc_dsql_describe)(ISC_STATUS* status, ISC_HANDLE* stmt, uint16_t version,
                                         XSQLDA* area);
typedef ISC_STATUS (*Tisc_dsql_execute)(ISC_STATUS* status, ISC_HANDLE* tr, ISC_HANDLE* stmt,
                                        uint16_t version, XSQLDA* in);
typedef ISC_STATUS (*Tisc_dsql_execute2)(ISC_STATUS* status, ISC_HANDLE* tr, ISC_HANDLE* stmt,
                                         uint16_t version, XSQLDA* in, XSQLDA* out);
typedef ISC_STATUS (*Tisc_dsql_execute_immediate)(ISC_STATUS* status, ISC_HANDLE* db,
                                                  ISC_HANDLE* tr, uint16_t length,
                                                  const char* sql, uint16_t dialect, XSQLDA* in);
typedef ISC_STATUS (*Tisc_dsql_fetch)(ISC_STATUS* status, ISC_HANDLE* stmt, uint16_t version,
                                      XSQLDA* out);
typedef ISC_STATUS (*Tisc_dsql_set_cursor_name)(ISC_STATUS* status, ISC_HANDLE* stmt,
                                                const char* name, uint16_t type);
typedef ISC_STATUS (*Tisc_dsql_batch_execute_immed)(ISC_STATUS* status, ISC_HANDLE* db,
                                                    ISC_HANDLE* tr, uint16_t dialect,
                                                    unsigned long count, char** statements,
                                                    unsigned long* rowsAffected);
typedef ISC_STATUS (*Tisc_dsql_batch_execute)(ISC_STATUS* status, ISC_HANDLE* tr,
                                              ISC_HANDLE* stmt, uint16_t dialect, XSQLDA* in,
                                              uint16_t rows, void** batchVars,
                                              unsigned long* rowsAffected);
typedef int (*Tisc_dsql_xml_fetch)(ISC_STATUS* status, ISC_HANDLE* stmt, uint16_t version,
                                   XSQLDA* out, void* xmlda);
typedef int (*Tisc_dsql_xml_buffer_fetch)(ISC_STATUS* status, ISC_HANDLE* stmt, char* buffer,
                                          int size, uint16_t version, XSQLDA* out, void* xmlda);

typedef ISC_STATUS (*Tisc_open_blob2)(ISC_STATUS* status, ISC_HANDLE* db, ISC_HANDLE* tr,
                                      ISC_HANDLE* blob, ISC_QUAD* id, uint16_t bpbLength,
                                      const uint8_t* bpb);
typedef ISC_STATUS (*Tisc_create_blob2)(ISC_STATUS* status, ISC_HANDLE* db, ISC_HANDLE* tr,
                                        ISC_HANDLE* blob, ISC_QUAD* id, int16_t bpbLength,
                                        const char* bpb);
typedef ISC_STATUS (*Tisc_seek_blob)(ISC_STATUS* status, ISC_HANDLE* blob, int16_t mode,
                                     ISC_LONG offset, ISC_LONG* result);
typedef ISC_STATUS (*Tisc_get_segment)(ISC_STATUS* status, ISC_HANDLE* blob, uint16_t* actual,
                                       uint16_t bufferLength, char* buffer);
typedef ISC_STATUS (*Tisc_put_segment)(ISC_STATUS* status, ISC_HANDLE* blob, uint16_t length,
                                       const char* buffer);
typedef void (*Tisc_blob_default_desc)(void* desc, const uint8_t* relation, const uint8_t* field);
typedef ISC_STATUS (*Tisc_blob_gen_bpb)(ISC_STATUS* status, const void* to, const void* from,
                                        uint16_t bufferLength, uint8_t* buffer,
                                        uint16_t* length);
typedef ISC_STATUS (*Tisc_blob_lookup_desc)(ISC_STATUS* status, ISC_HANDLE* db, ISC_HANDLE* tr,
                                            const uint8_t* relation, const uint8_t* field,
                                            void* desc, uint8_t* global);
typedef ISC_STATUS (*Tisc_blob_set_desc)(ISC_STATUS* status, const uint8_t* relation,
                                         const uint8_t* field, int16_t subtype, int16_t charset,
                                         int16_t segmentSize, void* desc);

typedef ISC_STATUS (*Tisc_array_gen_sdl)(ISC_STATUS* status, const void* desc,
                                         int16_t* bufferLength, uint8_t* buffer,
                                         int16_t* length);
typedef ISC_STATUS (*Tisc_array_slice)(ISC_STATUS* status, ISC_HANDLE* db, ISC_HANDLE* tr,
                                       ISC_QUAD* id, const void* desc, void* slice,
                                       ISC_LONG* length);
typedef ISC_STATUS (*Tisc_array_lookup)(ISC_STATUS* status, ISC_HANDLE* db, ISC_HANDLE* tr,
                                        const char* relation, const char* field, void* desc);
typedef ISC_STATUS (*Tisc_array_set_desc)(ISC_STATUS* status, const char* relation,
                                          const char* field, const int16_t* type,
                                          const int16_t* length, const int16_t* dimensions,
                                          void* desc);

typedef void (*Tisc_decode_date)(const ISC_QUAD* value, struct tm* time);
typedef void (*Tisc_encode_date)(const struct tm* time, ISC_QUAD* value);
typedef void (*Tisc_decode_sql_date)(const ISC_DATE* value, struct tm* time);
typedef void (*Tisc_decode_sql_time)(const ISC_TIME* value, struct tm* time);
typedef void (*Tisc_encode_sql_date)(const struct tm* time, ISC_DATE* value);
typedef void (*Tisc_encode_sql_time)(const struct tm* time, ISC_TIME* value);

typedef ISC_STATUS (*Tisc_que_events)(ISC_STATUS* status, ISC_HANDLE* db, ISC_LONG* id,
                                      int16_t length, const uint8_t* events,
                                      isc_event_callback callback, void* argument);
typedef void (*Tisc_event_counts)(ISC_ULONG* counts, int16_t length, uint8_t* before,
                                  const uint8_t* after);
typedef ISC_STATUS (*Tisc_cancel_events)(ISC_STATUS* status, ISC_HANDLE* db, ISC_LONG* id);
typedef ISC_LONG (*Tisc_event_block)(uint8_t** events, uint8_t** results, uint16_t count, ...);
typedef ISC_LONG (*Tisc_free)(char* block);

typedef ISC_STATUS (*Tisc_service_attach)(ISC_STATUS* status, uint16_t nameLength,
                                          const char* name, ISC_HANDLE* service,
                                          uint16_t spbLength, const char* spb);
typedef ISC_STATUS (*Tisc_service_query)(ISC_STATUS* status, ISC_HANDLE* service,
                                         ISC_LONG* reserved, uint16_t sendLength,
                                         const char* send, uint16_t requestLength,
                                         const char* request, uint16_t bufferLength,
                                         char* buffer);
typedef ISC_STATUS (*Tisc_service_start)(ISC_STATUS* status, ISC_HANDLE* service,
                                         ISC_LONG* reserved, uint16_t length, const char* spb);
}

// An entry point's name as a template argument, so that each entry point has
// a stub of its own that can say which one is missing.
template <size_t N>
struct TEntryPointName {
  constexpr TEntryPointName(const char (&Text)[N]) {
    for (size_t i = 0; i < N; ++i) Name[i] = Text[i];
  }
  char Name[N];
};

// "GDS function is not linked: <Name>".
std::string NotLinkedMessage(const char* Name);

// What a slot holds when the client does not export its name: calling it
// raises "GDS function is not linked: <name>" instead of jumping nowhere.
template <TEntryPointName Name, typename R, typename... A>
R NotLinkedStub(A...) {
  throw Exception(NotLinkedMessage(Name.Name));
}
template <TEntryPointName Name, typename R, typename... A>
R NotLinkedVarStub(A..., ...) {
  throw Exception(NotLinkedMessage(Name.Name));
}

// The version record of a client library. Version is the fixed-point value
// every capability gate compares with (5.0 is 50000, 7.1 is 71000).
struct TClientVersion {
  bool IsFirebird = false;
  std::string PlatformCode;
  std::string Distribution;
  std::string VerStr;
  Currency Version;
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t MinorMinor = 0;
  int32_t Build = 0;
};

// The gates of the version record.
inline constexpr int64_t GDSVersion70 = 70000;  // version-2 areas, "2" array and blob forms
inline constexpr int64_t GDSVersion71 = 71000;  // savepoint entry points
inline constexpr int64_t GDSVersion90 = 90000;  // batch entry points

// How much of the Firebird object interface a client offers (TGDS::OOApi).
enum TOOApiVersion : uint8_t { ooNotSupported = 0, ooVer3 = 1, ooVer4 = 2 };
class TOOApi;  // interbase/IBCOOApi.h
class TTimeZoneUtils;  // interbase/IBCTimeZoneUtils.h

// Told when its client library goes away; the connection forgets it.
using TGDSNotifyEvent = void (*)(TObject* Connection);

// One loaded client library, shared by every connection that names its file.
// The libraries it opens stay open for the life of the process.
class TGDS : public TObject {
  IB_OBJECT_CLASS(TGDS, TObject)

public:
  // Loads the library (see LoadClientLibrary); raises when it cannot.
  explicit TGDS(const std::string& Name);
  // Tells each registered connection, last first, and forgets it.
  ~TGDS() override;
  TGDS(const TGDS&) = delete;
  TGDS& operator=(const TGDS&) = delete;

  // Registers a connection once; removal matches the connection only.
  void AddConnection(TGDSNotifyEvent Notify, TObject* Connection);
  void RemoveConnection(TGDSNotifyEvent Notify, TObject* Connection);
  int ConnectionCount() const;

  // Whether the client offers time-zone utilities (a version-4 object
  // interface); TimeZoneUtils() is nil otherwise.
  bool HasTimeZoneUtils() const { return TimeZoneUtils() != nullptr; }
  TTimeZoneUtils* TimeZoneUtils() const;

  // Calls into the client are not serialised: both do nothing.
  void Lock() {}
  void Unlock() {}

  // Reads the client's SQL message, message lines (joined by one carriage
  // return) and SQLSTATE for a failed status vector. Unicode: the texts are
  // UTF-8.
  void GetErrorTexts(int32_t SQLCode, bool Unicode, const ISC_STATUS* Status,
                     int32_t& GDSCode, std::string& Msg, std::string& SQLMsg,
                     std::string& SQLState);

  // The version text (lower-cased, Length bytes including the zeros after
  // it) read into a record; Major and Minor give the numbers of a client
  // that does not name Firebird. Raises EConvertError when the number after
  // "firebird" does not read.
  static TClientVersion ParseClientVersion(const char* Text, size_t Length,
                                           Tisc_get_client_number Major,
                                           Tisc_get_client_number Minor);

  // Whether the client exports the entry point of a slot.
  template <typename R, typename... A>
  static bool IsLinked(R (*Slot)(A...)) {
    return !IsNotLinkedStub(reinterpret_cast<const void*>(Slot));
  }

  // The gateway to the client's object interface; nil when it has none.
  TOOApi* OOApi() const { return FOOApi.get(); }
  TOOApiVersion OOApiVersion() const;

  TClientVersion ClientVersion;
  std::string LibraryName;
  // Loaded by the process this one was forked from: its state here is a
  // copy of that process's, taken mid-use (the fork handlers mark it).
  bool LoadedBeforeFork = false;

  // The entry-point table.
  Tisc_sqlcode isc_sqlcode = nullptr;
  Tisc_sql_interprete isc_sql_interprete = nullptr;
  Tisc_interprete isc_interprete = nullptr;
  Tisc_info_call isc_blob_info = nullptr;
  Tisc_open_blob2 isc_open_blob2 = nullptr;
  Tisc_handle_call isc_close_blob = nullptr;
  Tisc_seek_blob isc_seek_blob = nullptr;
  Tisc_create_blob2 isc_create_blob2 = nullptr;
  Tisc_handle_call isc_cancel_blob = nullptr;
  Tisc_get_segment isc_get_segment = nullptr;
  Tisc_put_segment isc_put_segment = nullptr;
  // From version 7.0 these six hold the "2" forms.
  Tisc_array_gen_sdl isc_array_gen_sdl = nullptr;
  Tisc_array_slice isc_array_get_slice = nullptr;
  Tisc_array_lookup isc_array_lookup_bounds = nullptr;
  Tisc_array_lookup isc_array_lookup_desc = nullptr;
  Tisc_array_set_desc isc_array_set_desc = nullptr;
  Tisc_array_slice isc_array_put_slice = nullptr;
  Tisc_blob_default_desc isc_blob_default_desc = nullptr;
  Tisc_blob_gen_bpb isc_blob_gen_bpb = nullptr;
  Tisc_blob_lookup_desc isc_blob_lookup_desc = nullptr;
  Tisc_blob_set_desc isc_blob_set_desc = nullptr;
  Tisc_decode_date isc_decode_date = nullptr;
  Tisc_encode_date isc_encode_date = nullptr;
  Tisc_handle_option isc_dsql_free_statement = nullptr;
  Tisc_dsql_execute2 isc_dsql_execute2 = nullptr;
  Tisc_dsql_execute isc_dsql_execute = nullptr;
  Tisc_dsql_set_cursor_name isc_dsql_set_cursor_name = nullptr;
  Tisc_dsql_fetch isc_dsql_fetch = nullptr;
  Tisc_info_call isc_dsql_sql_info = nullptr;
  Tisc_dsql_alloc_statement2 isc_dsql_alloc_statement2 = nullptr;
  Tisc_dsql_prepare isc_dsql_prepare = nullptr;
  Tisc_dsql_describe isc_dsql_describe_bind = nullptr;
  Tisc_dsql_describe isc_dsql_describe = nullptr;
  Tisc_dsql_execute_immediate isc_dsql_execute_immediate = nullptr;
  Tisc_handle_call isc_drop_database = nullptr;
  Tisc_handle_call isc_detach_database = nullptr;
  Tisc_attach_database isc_attach_database = nullptr;
  Tisc_info_call isc_database_info = nullptr;
  Tisc_start_multiple isc_start_multiple = nullptr;
  Tisc_handle_call isc_commit_transaction = nullptr;
  Tisc_handle_call isc_commit_retaining = nullptr;
  Tisc_handle_call isc_rollback_transaction = nullptr;
  Tisc_handle_call isc_prepare_transaction = nullptr;
  Tisc_prepare_transaction2 isc_prepare_transaction2 = nullptr;
  Tisc_info_call isc_transaction_info = nullptr;
  Tisc_que_events isc_que_events = nullptr;
  Tisc_event_counts isc_event_counts = nullptr;
  Tisc_cancel_events isc_cancel_events = nullptr;
  Tisc_event_block isc_event_block = nullptr;
  Tisc_free isc_free = nullptr;
  // Holds isc_dsql_free_statement when the client lacks it; the cancel then
  // passes CancelOperationOption 4.
  Tisc_handle_option fb_cancel_operation = nullptr;
  Tfb_shutdown fb_shutdown = nullptr;
  Tisc_handle_call isc_rollback_retaining = nullptr;
  Tisc_decode_sql_date isc_decode_sql_date = nullptr;
  Tisc_decode_sql_time isc_decode_sql_time = nullptr;
  Tisc_encode_sql_date isc_encode_sql_date = nullptr;
  Tisc_encode_sql_time isc_encode_sql_time = nullptr;
  Tisc_get_client_version isc_get_client_version = nullptr;
  Tisc_get_client_number isc_get_client_major_version = nullptr;
  Tisc_get_client_number isc_get_client_minor_version = nullptr;
  Tisc_blob_default_desc isc_blob_default_desc2 = nullptr;
  Tisc_blob_gen_bpb isc_blob_gen_bpb2 = nullptr;
  Tisc_blob_lookup_desc isc_blob_lookup_desc2 = nullptr;
  Tisc_blob_set_desc isc_blob_set_desc2 = nullptr;
  Tisc_start_savepoint isc_release_savepoint = nullptr;
  Tisc_rollback_savepoint isc_rollback_savepoint = nullptr;
  Tisc_start_savepoint isc_start_savepoint = nullptr;
  Tisc_dsql_batch_execute_immed isc_dsql_batch_execute_immed = nullptr;
  Tisc_dsql_batch_execute isc_dsql_batch_execute = nullptr;
  Tisc_service_attach isc_service_attach = nullptr;
  Tisc_handle_call isc_service_detach = nullptr;
  Tisc_service_query isc_service_query = nullptr;
  Tisc_service_start isc_service_start = nullptr;
  Tisc_dsql_xml_fetch isc_dsql_xml_fetch = nullptr;
  Tisc_dsql_xml_fetch isc_dsql_xml_fetch_all = nullptr;
  Tisc_dsql_xml_buffer_fetch isc_dsql_xml_buffer_fetch = nullptr;
  Tisc_vax_integer isc_vax_integer = nullptr;
  Tfb_sqlstate fb_sqlstate = nullptr;
  Tfb_get_master_interface fb_get_master_interface = nullptr;
  Tfb_get_statement_interface fb_get_statement_interface = nullptr;

private:
  struct TRegistration {
    TGDSNotifyEvent Notify;
    TObject* Connection;
  };

  // "libcrypt.so" first, then the library itself, both with lazy binding.
  void LoadClientLibrary();
  void LoadEntryPoints();
  void ReadClientVersion();
  // The address exported under Name by Handle, else the stub of that name.
  template <TEntryPointName Name, typename R, typename... A>
  static void Bind(void* Handle, R (*&Slot)(A...));
  template <TEntryPointName Name, typename R, typename... A>
  static void Bind(void* Handle, R (*&Slot)(A..., ...));
  template <TEntryPointName Name, typename F>
  static void Unlink(F& Slot);
  // Whether Address is a stub that Bind has placed.
  static bool IsNotLinkedStub(const void* Address);
  static void RememberStub(const void* Address);

  void* FCryptHandle = nullptr;
  void* FClientHandle = nullptr;
  void* FSecondHandle = nullptr;  // never opened: the XML-fetch entry points live there
  std::vector<TRegistration> FConnections;
  std::unique_ptr<TOOApi> FOOApi;  // freed after the connections are told
};

// Told when a call scope opens while another is open on the same thread, so
// that the call lock would be taken twice there. Nil in the module; the test
// programs set it to fail the running test.
using TGDSNestedCallHook = void (*)();
extern std::atomic<TGDSNestedCallHook> GDSNestedCallHook;

// Holds a TGDS's call lock (Lock, Unlock) for a scope, and on the module's
// own threads the fork gate (TForkGateScope). No scope opens inside
// another on one thread: an error path runs after its call's scope has
// ended, since it calls the client itself.
//
// A forked process's call is refused here, before anything is counted or
// sent (ForkedCallRefusal): one whose fork split a call of the module's own
// threads, and a call that began in the process this one was forked from
// (a child forked from a generator or handler the call ran), whatever
// connection it is for.
class TGDSCallScope {
public:
  explicit TGDSCallScope(TGDS& GDS) : gds_(GDS) {
    if (const TForkRefusal refusal = ForkedCallRefusal(); refusal != TForkRefusal::frNone)
      RaiseForked(refusal);
    if (OpenScopes++ != 0) ReportNested();
    gds_.Lock();
  }
  ~TGDSCallScope() {
    gds_.Unlock();
    --OpenScopes;
  }
  TGDSCallScope(const TGDSCallScope&) = delete;
  TGDSCallScope& operator=(const TGDSCallScope&) = delete;

private:
  static void ReportNested() noexcept;
  [[noreturn]] static void RaiseForked(TForkRefusal Refusal);

  static inline thread_local int OpenScopes = 0;
  // Opened first and closed last: a fork never splits the call.
  const TForkGateScope forkGate_;
  TGDS& gds_;
};

// The one road into the client library: Call runs under the library's call
// lock and its answer comes back to the caller, whose status test is
// CallFailed and whose error path raises.
template <typename F>
decltype(auto) GDSCall(TGDS& GDS, F&& Call) {
  TGDSCallScope scope(GDS);
  return Call();
}

// The one status test of a client call: a failed call answers its error code,
// above 0; success answers 0.
inline bool CallFailed(ISC_STATUS Result) { return Result > 0; }

// The registry of loaded client libraries; owns them.
class TGDSList : public TObject {
  IB_OBJECT_CLASS(TGDSList, TObject)

public:
  TGDSList() = default;
  // Frees each TGDS, which tells its connections.
  ~TGDSList() override;

  // The TGDS of the library, loaded now when none has the name. A library
  // that fails to load leaves nothing behind, so the next call tries again.
  TGDS* GetGDS(const std::string& Name);
  // Trimmed name compared without regard to case (an empty name finds the
  // default library, else the first loaded); nil when none.
  TGDS* Find(const std::string& Name);
  int Count();
  // The process's default library: the one its first successful connect
  // used; nil until a connect has succeeded. A library loaded for a connect
  // that failed (or that the caller refused) never becomes it.
  TGDS* DefaultLibrary();
  // A connect through GDS succeeded: GDS becomes the default when there is
  // none yet.
  void ConnectionMade(TGDS* GDS);

  // The registry's lock, which the fork handlers take (GuardAcrossForks).
  TCriticalSection& ForkLock() { return FLock; }
  // In a forked child, from its fork handler: every library loaded so far
  // is the other process's (TGDS::LoadedBeforeFork).
  void MarkLoadedBeforeFork();

private:
  TCriticalSection FLock;
  TCRObjectList FList;
  TGDS* FDefault = nullptr;  // one of FList's
};

// The default library names, chosen by the database name (the first for a
// name without an ending) when a connection names none and no connect has
// succeeded yet; after one, TGDSList::DefaultLibrary serves.
inline constexpr const char* DefaultClientLibraries[2] = {"libgds.so", "libfbclient.so"};
// A client library as a message names it: a default name (above) as it is,
// any other as "that Client Library names". A name given there is the text
// of a value, which no message shows: it may hold a comment (a "/*" in it
// turns the keys after it into the comment), or a secret written under the
// wrong key.
std::string ShownClientLibrary(const std::string& Name);
// The option the cancel of a running statement passes: 3 through
// fb_cancel_operation, 4 through isc_dsql_free_statement; the last load sets it.
extern std::atomic<uint16_t> CancelOperationOption;

// Exist between IBCCallInit and IBCCallFinal.
extern TGDSList* GDSList;
extern TCriticalSection* GDSLock;  // guards every TGDS's connection registrations

void IBCCallInit();
void IBCCallFinal();
