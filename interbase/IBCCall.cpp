// Loading a client library, binding its entry points by name, reading its
// version, the error texts of a status vector, and the library registry.
#include "interbase/IBCCall.h"

#include <dlfcn.h>

#include <algorithm>
#include <string_view>
#include <cstring>
#include <memory>
#include <mutex>

#include "interbase/IBCOOApi.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

std::atomic<uint16_t> CancelOperationOption{4};
TGDSList* GDSList = nullptr;
TCriticalSection* GDSLock = nullptr;
std::atomic<TGDSNestedCallHook> GDSNestedCallHook{nullptr};

void TGDSCallScope::ReportNested() noexcept {
  if (TGDSNestedCallHook hook = GDSNestedCallHook.load()) hook();
}

namespace {
// The refusals of a forked process's client calls: why, and what to do.
constexpr const char* SForkedMidClientCall =
    "This process is a fork made while a thread of the module (a connection pool's check, an "
    "event listener) was inside a call of the client library that did not end within %d ms: "
    "the library's state here is a copy taken in the middle of that call, so this process "
    "makes no client call. Start the process afresh instead of by a fork (Python's "
    "multiprocessing: the spawn or forkserver start method)";
constexpr const char* SForkedMidCall =
    "This process is a fork made inside a call of the module (from code the call ran: a "
    "generator, an iterator, __getitem__, __str__, an event handler); that call goes on "
    "in the process that made it, so nothing of it is sent from here. Once the call has "
    "ended here, open a connection of this process's own, or start the process afresh "
    "(Python's multiprocessing: the spawn or forkserver start method)";
}  // namespace

void TGDSCallScope::RaiseForked(TForkRefusal Refusal) {
  throw Exception(Refusal == TForkRefusal::frSplit
                      ? Format(SForkedMidClientCall, {int32_t(ForkWaitBound)})
                      : std::string(SForkedMidCall));
}

namespace {

// Room for the client's version text. isc_get_client_version takes no length,
// so the buffer is far larger than any client writes and always ends in a NUL.
constexpr size_t kVersionTextSize = 256;
// Room for one message line or the SQL message.
constexpr size_t kErrorTextSize = 4096;

// Holds GDSLock, when it exists, for a scope.
class TGDSLockScope {
public:
  TGDSLockScope() : lock_(GDSLock) {
    if (lock_) lock_->Enter();
  }
  ~TGDSLockScope() {
    if (lock_) lock_->Leave();
  }
  TGDSLockScope(const TGDSLockScope&) = delete;
  TGDSLockScope& operator=(const TGDSLockScope&) = delete;

private:
  TCriticalSection* lock_;
};

// The stubs Bind has placed (one per entry point name and signature, so a
// few dozen at most), for IsLinked. Never freed: a call may ask while the
// process exits. Its lock is taken across forks: the error path of a
// thread of the module's own asks it.
struct TStubRegistry {
  TCriticalSection Lock;
  std::vector<const void*> Addresses;
};

TStubRegistry& Stubs() {
  static TStubRegistry* registry = [] {
    auto* made = new TStubRegistry();
    GuardAcrossForks(made->Lock);
    return made;
  }();
  return *registry;
}

void MarkLibrariesLoadedBeforeFork() {
  if (GDSList) GDSList->MarkLoadedBeforeFork();
}

// Reason with each mention of the library Name (the name as given, or a
// path the loader found for it, "dir/Name") shown as Shown. The loader
// names a file whole, from the reason's start, a blank or a '(' to a ':',
// a ')' or the end: the same letters inside a word of its own ("a" in
// "cannot") are no mention, and stay.
std::string WithLibraryShown(const std::string& Reason, const std::string& Name,
                             const std::string& Shown) {
  if (Name.empty()) return Reason;
  const auto opens = [&](size_t at) { return Reason[at] == ' ' || Reason[at] == '('; };
  std::string shown;
  size_t from = 0;
  for (size_t at = Reason.find(Name); at != std::string::npos; at = Reason.find(Name, at + 1)) {
    const size_t end = at + Name.size();
    if (at < from || (end < Reason.size() && Reason[end] != ':' && Reason[end] != ')')) continue;
    size_t start = at;
    if (start > from && Reason[start - 1] == '/') {
      while (start > from && !opens(start - 1)) --start;
    } else if (start > from && !opens(start - 1)) {
      continue;
    }
    shown.append(Reason, from, start - from).append(Shown);
    from = end;
  }
  return shown.append(Reason, from, std::string::npos);
}

// The message for a library the loader refused, with the loader's reason
// (whose text begins with the file name, which the message names already,
// as Shown; anywhere else in the reason the name is shown so too).
std::string LoadFailure(const char* Text, const std::string& Name, const std::string& Shown) {
  const char* error = dlerror();
  std::string reason = error ? error : "";
  if (Name != Shown) reason = WithLibraryShown(reason, Name, Shown);
  const std::string prefix = Shown + ": ";
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  std::string message = Text + Shown;
  if (!reason.empty()) message += " (" + reason + ")";
  return message;
}

constexpr ISC_STATUS isc_arg_end = 0;
constexpr ISC_STATUS isc_arg_string = 2;
constexpr ISC_STATUS isc_arg_cstring = 3;
constexpr ISC_STATUS isc_arg_interpreted = 5;

const char* TextAt(ISC_STATUS Cell) { return reinterpret_cast<const char*>(Cell); }

// A status vector as the client's interpreter is to read it, each counted
// text (isc_arg_cstring) whole: the interpreter formats one as a C string,
// so a zero byte inside would end it there. Where a counted text holds one,
// the interpreter reads a copy of the vector whose text has a marker there
// (a control byte no argument holds), and Restore gives each line read the
// zero byte back.
class TCountedTexts {
public:
  explicit TCountedTexts(const ISC_STATUS* Status);
  // The copy points into texts_.
  TCountedTexts(const TCountedTexts&) = delete;
  TCountedTexts& operator=(const TCountedTexts&) = delete;
  const ISC_STATUS* Vector() const { return copy_.empty() ? status_ : copy_.data(); }
  std::string Restore(std::string Line) const;

private:
  const ISC_STATUS* status_;
  std::vector<ISC_STATUS> copy_;
  std::vector<std::string> texts_;
  char marker_ = 0;
};

TCountedTexts::TCountedTexts(const ISC_STATUS* Status) : status_(Status) {
  // Every kind of argument takes one cell after its kind, a counted text two.
  size_t end = 0;
  bool nulls = false;
  std::string seen;  // the bytes of every argument's text
  for (; Status[end] != isc_arg_end; end += Status[end] == isc_arg_cstring ? 3 : 2) {
    if (Status[end] == isc_arg_cstring) {
      const std::string_view text(TextAt(Status[end + 2]), size_t(Status[end + 1]));
      nulls = nulls || text.find('\0') != std::string_view::npos;
      seen += text;
    } else if (Status[end] == isc_arg_string || Status[end] == isc_arg_interpreted) {
      if (const char* text = TextAt(Status[end + 1])) seen += text;
    }
  }
  if (!nulls) return;
  for (char c = 1; c < 32 && marker_ == 0; ++c)
    if (c != '\t' && c != '\n' && c != '\r' && seen.find(c) == std::string::npos) marker_ = c;
  // Texts holding every control byte are read as the client reads them.
  if (marker_ == 0) return;
  copy_.assign(Status, Status + end + 1);
  texts_.reserve(end);  // the copies stay where the vector points
  for (size_t i = 0; i < end; i += copy_[i] == isc_arg_cstring ? 3 : 2) {
    if (copy_[i] != isc_arg_cstring) continue;
    std::string text(TextAt(copy_[i + 2]), size_t(copy_[i + 1]));
    std::replace(text.begin(), text.end(), '\0', marker_);
    texts_.push_back(std::move(text));
    copy_[i + 2] = reinterpret_cast<ISC_STATUS>(texts_.back().c_str());
  }
}

std::string TCountedTexts::Restore(std::string Line) const {
  if (marker_ != 0) std::replace(Line.begin(), Line.end(), marker_, '\0');
  return Line;
}

// The text a client call left in a buffer, which always ends in a zero.
std::string ClientText(std::vector<char>& Buffer, bool Unicode) {
  Buffer.back() = 0;
  return ClientCStrToString(Buffer.data(), Unicode);
}

}  // namespace

std::string ShownClientLibrary(const std::string& Name) {
  for (const char* known : DefaultClientLibraries)
    if (Name == known) return Name;
  return "that Client Library names";
}

std::string NotLinkedMessage(const char* Name) {
  return std::string(SGDSNotLinked) + ": " + Name;
}

bool TGDS::IsNotLinkedStub(const void* Address) {
  TStubRegistry& stubs = Stubs();
  TLockGuard guard(stubs.Lock);
  return std::find(stubs.Addresses.begin(), stubs.Addresses.end(), Address) !=
         stubs.Addresses.end();
}

void TGDS::RememberStub(const void* Address) {
  TStubRegistry& stubs = Stubs();
  TLockGuard guard(stubs.Lock);
  if (std::find(stubs.Addresses.begin(), stubs.Addresses.end(), Address) == stubs.Addresses.end())
    stubs.Addresses.push_back(Address);
}

template <TEntryPointName Name, typename R, typename... A>
void TGDS::Bind(void* Handle, R (*&Slot)(A...)) {
  if (void* address = Handle ? dlsym(Handle, Name.Name) : nullptr) {
    Slot = reinterpret_cast<R (*)(A...)>(address);
    return;
  }
  Slot = &NotLinkedStub<Name, R, A...>;
  RememberStub(reinterpret_cast<const void*>(Slot));
}

template <TEntryPointName Name, typename R, typename... A>
void TGDS::Bind(void* Handle, R (*&Slot)(A..., ...)) {
  if (void* address = Handle ? dlsym(Handle, Name.Name) : nullptr) {
    Slot = reinterpret_cast<R (*)(A..., ...)>(address);
    return;
  }
  Slot = &NotLinkedVarStub<Name, R, A...>;
  RememberStub(reinterpret_cast<const void*>(Slot));
}

template <TEntryPointName Name, typename F>
void TGDS::Unlink(F& Slot) {
  Bind<Name>(nullptr, Slot);
}

TGDS::TGDS(const std::string& Name) : LibraryName(Trim(Name)) { LoadClientLibrary(); }

TGDS::~TGDS() {
  TGDSLockScope scope;
  // Each connection forgets this library and drops its registration; one
  // that fails to disconnect is still forgotten, since a destructor must
  // not raise.
  while (!FConnections.empty()) {
    TRegistration last = FConnections.back();
    try {
      last.Notify(last.Connection);
    } catch (...) {
    }
    RemoveConnection(last.Notify, last.Connection);
  }
}

void TGDS::AddConnection(TGDSNotifyEvent Notify, TObject* Connection) {
  TGDSLockScope scope;
  for (const TRegistration& r : FConnections)
    if (r.Connection == Connection) return;
  FConnections.push_back({Notify, Connection});
}

void TGDS::RemoveConnection(TGDSNotifyEvent, TObject* Connection) {
  TGDSLockScope scope;
  for (auto it = FConnections.begin(); it != FConnections.end(); ++it)
    if (it->Connection == Connection) {
      FConnections.erase(it);
      return;
    }
}

int TGDS::ConnectionCount() const {
  TGDSLockScope scope;
  return static_cast<int>(FConnections.size());
}

void TGDS::LoadClientLibrary() {
  if (LibraryName.empty()) LibraryName = DefaultClientLibraries[0];
  FCryptHandle = dlopen("libcrypt.so", RTLD_LAZY);
  if (!FCryptHandle)
    throw Exception(LoadFailure(SCannotLoadLibrary, "libcrypt.so", "libcrypt.so"));
  FClientHandle = dlopen(LibraryName.c_str(), RTLD_LAZY);
  if (!FClientHandle)
    throw Exception(
        LoadFailure(SCannotLoadClientLibrary, LibraryName, ShownClientLibrary(LibraryName)));
  FSecondHandle = nullptr;
  LoadEntryPoints();
}

void TGDS::LoadEntryPoints() {
  void* h = FClientHandle;
  Bind<"isc_sqlcode">(h, isc_sqlcode);
  Bind<"isc_sql_interprete">(h, isc_sql_interprete);
  Bind<"isc_interprete">(h, isc_interprete);
  Bind<"isc_blob_info">(h, isc_blob_info);
  Bind<"isc_open_blob2">(h, isc_open_blob2);
  Bind<"isc_close_blob">(h, isc_close_blob);
  Bind<"isc_seek_blob">(h, isc_seek_blob);
  Bind<"isc_create_blob2">(h, isc_create_blob2);
  Bind<"isc_cancel_blob">(h, isc_cancel_blob);
  Bind<"isc_get_segment">(h, isc_get_segment);
  Bind<"isc_put_segment">(h, isc_put_segment);
  Bind<"isc_array_gen_sdl">(h, isc_array_gen_sdl);
  Bind<"isc_array_get_slice">(h, isc_array_get_slice);
  Bind<"isc_array_lookup_bounds">(h, isc_array_lookup_bounds);
  Bind<"isc_array_lookup_desc">(h, isc_array_lookup_desc);
  Bind<"isc_array_set_desc">(h, isc_array_set_desc);
  Bind<"isc_array_put_slice">(h, isc_array_put_slice);
  Bind<"isc_blob_default_desc">(h, isc_blob_default_desc);
  Bind<"isc_blob_gen_bpb">(h, isc_blob_gen_bpb);
  Bind<"isc_blob_lookup_desc">(h, isc_blob_lookup_desc);
  Bind<"isc_blob_set_desc">(h, isc_blob_set_desc);
  Bind<"isc_decode_date">(h, isc_decode_date);
  Bind<"isc_encode_date">(h, isc_encode_date);
  Bind<"isc_dsql_free_statement">(h, isc_dsql_free_statement);
  Bind<"isc_dsql_execute2">(h, isc_dsql_execute2);
  Bind<"isc_dsql_execute">(h, isc_dsql_execute);
  Bind<"isc_dsql_set_cursor_name">(h, isc_dsql_set_cursor_name);
  Bind<"isc_dsql_fetch">(h, isc_dsql_fetch);
  Bind<"isc_dsql_sql_info">(h, isc_dsql_sql_info);
  Bind<"isc_dsql_alloc_statement2">(h, isc_dsql_alloc_statement2);
  Bind<"isc_dsql_prepare">(h, isc_dsql_prepare);
  Bind<"isc_dsql_describe_bind">(h, isc_dsql_describe_bind);
  Bind<"isc_dsql_describe">(h, isc_dsql_describe);
  Bind<"isc_dsql_execute_immediate">(h, isc_dsql_execute_immediate);
  Bind<"isc_drop_database">(h, isc_drop_database);
  Bind<"isc_detach_database">(h, isc_detach_database);
  Bind<"isc_attach_database">(h, isc_attach_database);
  Bind<"isc_database_info">(h, isc_database_info);
  Bind<"isc_start_multiple">(h, isc_start_multiple);
  Bind<"isc_commit_transaction">(h, isc_commit_transaction);
  Bind<"isc_commit_retaining">(h, isc_commit_retaining);
  Bind<"isc_rollback_transaction">(h, isc_rollback_transaction);
  Bind<"isc_prepare_transaction">(h, isc_prepare_transaction);
  Bind<"isc_prepare_transaction2">(h, isc_prepare_transaction2);
  Bind<"isc_transaction_info">(h, isc_transaction_info);
  Bind<"isc_que_events">(h, isc_que_events);
  Bind<"isc_event_counts">(h, isc_event_counts);
  Bind<"isc_cancel_events">(h, isc_cancel_events);
  Bind<"isc_event_block">(h, isc_event_block);
  Bind<"isc_free">(h, isc_free);

  // Without fb_cancel_operation a running statement is cancelled through
  // isc_dsql_free_statement with option 4, which takes the same arguments.
  Bind<"fb_cancel_operation">(h, fb_cancel_operation);
  if (IsLinked(fb_cancel_operation)) {
    CancelOperationOption = 3;
  } else {
    fb_cancel_operation = isc_dsql_free_statement;
    CancelOperationOption = 4;
  }

  // A client without the retaining rollback is a version 5 client.
  Bind<"fb_shutdown">(h, fb_shutdown);
  Bind<"isc_rollback_retaining">(h, isc_rollback_retaining);
  if (!IsLinked(isc_rollback_retaining)) {
    ClientVersion.Version.Scaled = 50000;
    ClientVersion.VerStr = "5";
    Unlink<"isc_decode_sql_date">(isc_decode_sql_date);
    Unlink<"isc_decode_sql_time">(isc_decode_sql_time);
    Unlink<"isc_encode_sql_date">(isc_encode_sql_date);
    Unlink<"isc_encode_sql_time">(isc_encode_sql_time);
  } else {
    ClientVersion.Version.Scaled = 60000;
    ClientVersion.VerStr = "6";
    Bind<"isc_decode_sql_date">(h, isc_decode_sql_date);
    Bind<"isc_decode_sql_time">(h, isc_decode_sql_time);
    Bind<"isc_encode_sql_date">(h, isc_encode_sql_date);
    Bind<"isc_encode_sql_time">(h, isc_encode_sql_time);
  }

  ReadClientVersion();

  const int64_t version = ClientVersion.Version.Scaled;
  if (version >= GDSVersion70) {
    Bind<"isc_array_gen_sdl2">(h, isc_array_gen_sdl);
    Bind<"isc_array_get_slice2">(h, isc_array_get_slice);
    Bind<"isc_array_lookup_bounds2">(h, isc_array_lookup_bounds);
    Bind<"isc_array_lookup_desc2">(h, isc_array_lookup_desc);
    Bind<"isc_array_set_desc2">(h, isc_array_set_desc);
    Bind<"isc_array_put_slice2">(h, isc_array_put_slice);
    Bind<"isc_blob_default_desc2">(h, isc_blob_default_desc2);
    Bind<"isc_blob_gen_bpb2">(h, isc_blob_gen_bpb2);
    Bind<"isc_blob_lookup_desc2">(h, isc_blob_lookup_desc2);
    Bind<"isc_blob_set_desc2">(h, isc_blob_set_desc2);
  } else {
    Unlink<"isc_blob_default_desc2">(isc_blob_default_desc2);
    Unlink<"isc_blob_gen_bpb2">(isc_blob_gen_bpb2);
    Unlink<"isc_blob_lookup_desc2">(isc_blob_lookup_desc2);
    Unlink<"isc_blob_set_desc2">(isc_blob_set_desc2);
  }
  if (version >= GDSVersion71) {
    Bind<"isc_release_savepoint">(h, isc_release_savepoint);
    Bind<"isc_rollback_savepoint">(h, isc_rollback_savepoint);
    Bind<"isc_start_savepoint">(h, isc_start_savepoint);
  } else {
    Unlink<"isc_release_savepoint">(isc_release_savepoint);
    Unlink<"isc_rollback_savepoint">(isc_rollback_savepoint);
    Unlink<"isc_start_savepoint">(isc_start_savepoint);
  }
  if (version >= GDSVersion90) {
    Bind<"isc_dsql_batch_execute_immed">(h, isc_dsql_batch_execute_immed);
    Bind<"isc_dsql_batch_execute">(h, isc_dsql_batch_execute);
  } else {
    Unlink<"isc_dsql_batch_execute_immed">(isc_dsql_batch_execute_immed);
    Unlink<"isc_dsql_batch_execute">(isc_dsql_batch_execute);
  }

  Bind<"isc_service_attach">(h, isc_service_attach);
  Bind<"isc_service_detach">(h, isc_service_detach);
  Bind<"isc_service_query">(h, isc_service_query);
  Bind<"isc_service_start">(h, isc_service_start);

  Bind<"isc_dsql_xml_fetch">(FSecondHandle, isc_dsql_xml_fetch);
  Bind<"isc_dsql_xml_fetch_all">(FSecondHandle, isc_dsql_xml_fetch_all);
  Bind<"isc_dsql_xml_buffer_fetch">(FSecondHandle, isc_dsql_xml_buffer_fetch);

  Bind<"isc_vax_integer">(h, isc_vax_integer);
  Bind<"fb_sqlstate">(h, fb_sqlstate);
  Bind<"fb_get_master_interface">(h, fb_get_master_interface);
  FOOApi.reset();
  if (IsLinked(fb_get_master_interface)) {
    Bind<"fb_get_statement_interface">(h, fb_get_statement_interface);
    auto api = std::make_unique<TOOApi>(
        *this, IsLinked(fb_get_statement_interface) ? ooVer4 : ooVer3);
    if (api->Init()) {
      FOOApi = std::move(api);
      FOOApi->CreateTimeZoneUtils();
    }
  } else {
    Unlink<"fb_get_statement_interface">(fb_get_statement_interface);
  }
}

TTimeZoneUtils* TGDS::TimeZoneUtils() const {
  return FOOApi ? FOOApi->TimeZoneUtils() : nullptr;
}

TOOApiVersion TGDS::OOApiVersion() const {
  return FOOApi ? FOOApi->Version() : ooNotSupported;
}

void TGDS::ReadClientVersion() {
  Bind<"isc_get_client_version">(FClientHandle, isc_get_client_version);
  if (!IsLinked(isc_get_client_version)) {
    Unlink<"isc_get_client_major_version">(isc_get_client_major_version);
    Unlink<"isc_get_client_minor_version">(isc_get_client_minor_version);
    return;
  }
  Bind<"isc_get_client_major_version">(FClientHandle, isc_get_client_major_version);
  Bind<"isc_get_client_minor_version">(FClientHandle, isc_get_client_minor_version);
  std::vector<char> text(kVersionTextSize, 0);
  GDSCall(*this, [&] { isc_get_client_version(text.data()); });
  text.back() = 0;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  ClientVersion = ParseClientVersion(text.data(), text.size(), isc_get_client_major_version,
                                     isc_get_client_minor_version);
}

TClientVersion TGDS::ParseClientVersion(const char* Text, size_t Length,
                                        Tisc_get_client_number Major,
                                        Tisc_get_client_number Minor) {
  TClientVersion v;
  const std::string shown(Text, strnlen(Text, Length));
  v.PlatformCode = shown.substr(0, 2);
  v.Distribution = shown.size() > 3 ? shown.substr(3, 1) : "";

  // From the fifth character to the one before the last, zeros included.
  const std::string body = Length > 5 ? std::string(Text + 4, Length - 5) : std::string();

  // Up to four numbers; any character but a digit closes the current one.
  std::string numbers[4];
  int closed = 0;
  for (char c : body) {
    if (c == '\'' || closed == 4) break;
    if (c >= '0' && c <= '9')
      numbers[closed] += c;
    else
      ++closed;
  }
  auto read = [](const std::string& digits) { return digits.empty() ? 0 : StrToInt(digits); };
  v.Major = read(numbers[0]);
  v.Minor = read(numbers[1]);
  v.MinorMinor = read(numbers[2]);
  v.Build = read(numbers[3]);

  const char separator = DefaultFormatSettings().DecimalSeparator;
  const size_t firebird = body.find("firebird");
  v.IsFirebird = firebird != std::string::npos;
  if (v.IsFirebird) {
    size_t start = firebird + 8;
    if (start < body.size() && body[start] == ' ') ++start;
    size_t end = start;
    while (end < body.size() && body[end] != ' ' && body[end] != '\0') ++end;
    v.VerStr = body.substr(start, end - start);
  } else {
    // "major.minor" read as a decimal, so that a minor of 10 or more never
    // reaches into the major (6.10 is 6.1, not 7.0).
    v.VerStr = IntToStr(Major()) + "." + IntToStr(Minor());
  }
  std::string number = v.VerStr;
  if (size_t dot = number.find('.'); dot != std::string::npos) number[dot] = separator;
  v.Version = StrToCurr(number, separator);
  return v;
}

void TGDS::GetErrorTexts(int32_t SQLCode, bool Unicode, const ISC_STATUS* Status,
                         int32_t& GDSCode, std::string& Msg, std::string& SQLMsg,
                         std::string& SQLState) {
  std::vector<char> buffer(kErrorTextSize, 0);
  const TCountedTexts texts(Status);
  // The client advances this cell through the vector line by line.
  const ISC_STATUS* cell = texts.Vector();
  GDSCode = static_cast<int32_t>(Status[1]);
  TGDSCallScope scope(*this);
  isc_sql_interprete(static_cast<int16_t>(SQLCode), buffer.data(),
                     static_cast<int16_t>(buffer.size()));
  SQLMsg = ClientText(buffer, Unicode);

  Msg.clear();
  buffer.assign(buffer.size(), 0);
  while (isc_interprete(buffer.data(), &cell) >= 1) {
    if (!Msg.empty()) Msg += '\r';
    Msg += texts.Restore(ClientText(buffer, Unicode));
  }

  if (IsLinked(fb_sqlstate)) {
    buffer.assign(buffer.size(), 0);
    fb_sqlstate(buffer.data(), Status);
    SQLState = ClientText(buffer, Unicode);
  } else {
    SQLState.clear();
  }
}

TGDSList::~TGDSList() {
  TLockGuard guard(FLock);
  FList.Clear();
}

TGDS* TGDSList::GetGDS(const std::string& Name) {
  TLockGuard guard(FLock);
  if (TGDS* found = Find(Name)) return found;
  auto gds = std::make_unique<TGDS>(Name);
  FList.Add(gds.get());
  return gds.release();
}

TGDS* TGDSList::Find(const std::string& Name) {
  TLockGuard guard(FLock);
  const std::string name = Trim(Name);
  if (name.empty() && FDefault) return FDefault;
  for (int i = 0; i < FList.Count(); ++i) {
    auto* gds = static_cast<TGDS*>(FList.Items(i));
    if (name.empty() || AnsiSameText(gds->LibraryName, name)) return gds;
  }
  return nullptr;
}

TGDS* TGDSList::DefaultLibrary() {
  TLockGuard guard(FLock);
  return FDefault;
}

void TGDSList::ConnectionMade(TGDS* GDS) {
  TLockGuard guard(FLock);
  if (!FDefault) FDefault = GDS;
}

int TGDSList::Count() {
  TLockGuard guard(FLock);
  return FList.Count();
}

void TGDSList::MarkLoadedBeforeFork() {
  for (int i = 0; i < FList.Count(); ++i) static_cast<TGDS*>(FList.Items(i))->LoadedBeforeFork = true;
}

void IBCCallInit() {
  GDSList = new TGDSList();
  GDSLock = new TCriticalSection();
  // The registry's lock before the registrations' (the order ~TGDSList
  // takes them in); a connection freed on the pool's thread takes GDSLock.
  GuardAcrossForks(GDSList->ForkLock(), &MarkLibrariesLoadedBeforeFork);
  GuardAcrossForks(*GDSLock);
  static_cast<void>(Stubs());
}

void IBCCallFinal() {
  UnguardAcrossForks(*GDSLock);
  UnguardAcrossForks(GDSList->ForkLock());
  delete GDSList;
  GDSList = nullptr;
  delete GDSLock;
  GDSLock = nullptr;
}
