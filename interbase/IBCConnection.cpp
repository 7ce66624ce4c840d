// The InterBase and Firebird connection: client library choice, attach and
// detach, parameter block, server information it reads itself, property ids
// and the error path with failover.
#include "interbase/IBCConnection.h"
#include "interbase/IBCMetaData.h"

#include <algorithm>
#include <atomic>

#include "dataaccess/CRConnectionString.h"
#include "interbase/IBCAlerter.h"
#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCDatabaseInfo.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCLoader.h"
#include "interbase/IBCParamBlocks.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/RecBufHolder.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

std::atomic<bool> option1037{false};

constexpr const char* Utf8FilenameLine = "utf8_filename";
constexpr int32_t MaxBlockLength = 32767;  // the client takes 16-bit lengths
constexpr size_t MaxKeyValueLength = 255;  // a block item's length is one byte

// Firebird 2.5 up to below 6 reads the file name as UTF-8 only when told.
bool NeedsUtf8FilenameItem(int64_t Version) { return Version >= 25000 && Version < 60000; }

// The file-name extension of a database, lower-cased with its ".": from the
// last "." of the last path element, unless that "." starts the element.
std::string DatabaseExtension(const std::string& Database) {
  const size_t slash = Database.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = Database.rfind('.');
  if (dot == std::string::npos || dot <= start) return {};
  return LowerCase(std::string_view(Database).substr(dot));
}

// The default library a database name asks for: 1 (Firebird's client) for a
// name ending in .fdb or .fb, 0 for any other ending, -1 without one.
int LibrarySelectorOf(const std::string& Database) {
  const std::string ext = DatabaseExtension(Database);
  if (ext.empty()) return -1;
  return ext == ".fdb" || ext == ".fb" ? 1 : 0;
}

}  // namespace

bool Option1037() { return option1037; }

// ---- TGDSSSLOptions ----

bool TGDSSSLOptions::Equals(const TGDSSSLOptions& Other) const {
  return Enabled == Other.Enabled && ServerPublicFile == Other.ServerPublicFile &&
         ServerPublicPath == Other.ServerPublicPath && ClientCertFile == Other.ClientCertFile &&
         ClientPassPhraseFile == Other.ClientPassPhraseFile &&
         ClientPassPhrase == Other.ClientPassPhrase;
}

void TGDSSSLOptions::AssignTo(TPersistent* Dest) const {
  if (auto* other = dynamic_cast<TGDSSSLOptions*>(Dest)) {
    other->Enabled = Enabled;
    other->ServerPublicFile = ServerPublicFile;
    other->ServerPublicPath = ServerPublicPath;
    other->ClientCertFile = ClientCertFile;
    other->ClientPassPhraseFile = ClientPassPhraseFile;
    other->ClientPassPhrase = ClientPassPhrase;
    return;
  }
  TPersistent::AssignTo(Dest);
}

// ---- TGDSConnection: life ----

TGDSConnection::TGDSConnection()
    : GDSSSLOptions(std::make_unique<TGDSSSLOptions>()),
      FDatabaseInfo(std::make_unique<TGDSDatabaseInfo>(this)),
      FLink(std::make_shared<TGDSConnectionLink>()),
      FListenerSite(std::make_shared<TGDSListenerSite>()) {
  FLink->Connection = this;
  ResetServerInfo();
}

TGDSConnection::~TGDSConnection() {
  // Values of this connection that outlive it forget it.
  FLink->Connection = nullptr;
  if (FGDS) FGDS->RemoveConnection(&GDSDestroyed, this);
  // A failed rollback leaves the transaction ended, so a second attempt
  // reaches the detach.
  for (int attempt = 0; attempt < 2 && GetConnected(); ++attempt) {
    try {
      Disconnect();
    } catch (...) {
    }
  }
  // The base frees the internal transaction after this object is gone: it
  // must find nothing to end.
  if (TCRTransaction* transaction = GetInternalTransaction()) transaction->ResetTransaction();
}

void TGDSConnection::GDSDestroyed(TObject* Connection) {
  auto* self = static_cast<TGDSConnection*>(Connection);
  TScopeExit forget([self] { self->FGDS = nullptr; });
  self->Disconnect();
}

// ---- virtual operations ----

void TGDSConnection::InitCommand(TCRCommand* Command) {
  Command->SetTransaction(GetInternalTransaction());
}

void TGDSConnection::InitRecordSetProps(TCRRecordSet* RecordSet) {
  TCRConnection::InitRecordSetProps(RecordSet);
  RecordSet->SetProp(prExtendedFieldsInfo, false);
}

TCRCommandClass TGDSConnection::GetCommandClass() const { return &TGDSCommand::Create; }

TCRRecordSetClass TGDSConnection::GetRecordSetClass() const { return &TGDSRecordSet::Create; }

TCRTransactionClass TGDSConnection::GetTransactionClass() const { return &TGDSTransaction::Create; }

TCRMapRulesClass TGDSConnection::GetMapRulesClass() const { return &TIBCMapRules::Create; }

TCRLoaderClass TGDSConnection::GetLoaderClass() const { return &TGDSLoader::Create; }

TCRMetaDataClass TGDSConnection::GetMetaDataClass() const { return &TGDSMetaData::Create; }

TSharedObject* TGDSConnection::CreateObject(uint16_t DataType, TCRTransaction* Transaction) {
  if (DataType != dtArray) RaiseError(SInvalidObjectType);
  return new TCustomIBCArray(this, dynamic_cast<TGDSTransaction*>(Transaction));
}

TGDS* ClientLibraryOf(TGDSConnection* Connection) {
  if (Connection) {
    if (!Connection->GDS()) Connection->GetGDS();
    return Connection->GDS();
  }
  return GDSList->GetGDS(std::string());
}

void TGDSConnection::GetGDS() {
  std::string name = ClientLibrary;
  // Without a name, the process's default library; until a connect has
  // succeeded, the one the database name picks. Only a successful connect
  // changes either (Connect): a failed or refused one leaves them.
  TGDS* gds = name.empty() ? GDSList->DefaultLibrary() : nullptr;
  if (!gds) {
    if (name.empty()) name = DefaultClientLibraries[std::max(LibrarySelectorOf(Database), 0)];
    gds = GDSList->GetGDS(name);
  }
  if (FGDS && FGDS != gds) FGDS->RemoveConnection(&GDSDestroyed, this);
  FGDS = gds;
  FGDS->AddConnection(&GDSDestroyed, this);
}

void TGDSConnection::Connect(const std::string&) {
  if (GetConnected()) return;
  GetGDS();
  const TClientVersion& client = FGDS->ClientVersion;
  const std::string path = ComposePath();
  if (NeedsUtf8FilenameItem(client.Version.Scaled) && FParams.IndexOf(Utf8FilenameLine) < 0)
    ChangeParams([this] { FParams.Add(Utf8FilenameLine); });
  if (DPBChanged) {
    BuildDPB();
    DPBChanged = false;
  }

  try {
    const ISC_STATUS result = GDSCall(*FGDS, [&] {
      return FGDS->isc_attach_database(FStatusVector, static_cast<int16_t>(path.size()),
                                       path.data(), &DBHandle,
                                       static_cast<int16_t>(FDPB.size()),
                                       reinterpret_cast<const char*>(FDPB.data()));
    });
    // The server's texts at attach time are not decoded as UTF-8.
    const bool unicode = UseUnicode;
    UseUnicode = false;
    TScopeExit restore([this, unicode] { UseUnicode = unicode; });
    Check(result);
  } catch (const EFailOver&) {
    // The failover loop attached again.
  } catch (...) {
    DBHandle = 0;
    throw;
  }
  TCRConnection::Connect(std::string());
  FConnected = true;
  FOwnerProcess = CurrentProcess();
  CharsetAnswersKey = TCharsetAnswers::DatabaseKey(FGDS->LibraryName, path);
  // Without KeepServerInfo the disconnect forgot them.
  if (KeepServerInfo) ForgetServerVersion();
  ReadDialect();
  SetupCharset();
  // A connect that succeeded makes its library the process's default when
  // none is yet.
  GDSList->ConnectionMade(FGDS);
}

std::string TGDSConnection::ComposePath() const {
  const TGDSSSLOptions& ssl = *GDSSSLOptions;
  const std::string suffix =
      MakeSSLSuffix(ssl.Enabled, ssl.ServerPublicFile, ssl.ServerPublicPath, ssl.ClientCertFile,
                    ssl.ClientPassPhraseFile, ssl.ClientPassPhrase);
  const TClientVersion& client = FGDS->ClientVersion;
  std::string path = ComposeDatabasePath(GetServer(), Port, Protocol, Database,
                                         client.IsFirebird && client.Version.Scaled >= 30000,
                                         IPVersion, suffix);
  // Every road to a database (attach, create, dump) names it from here; the
  // server reads the name only up to a zero byte, and the client takes a
  // 16-bit length: refused naming the keys that made it.
  if (path.size() > size_t(MaxBlockLength))
    RaiseError(Format(SDatabasePathTooLong,
                      {std::string(GetServer().empty() ? "Database" : "Data Source and Database"),
                       path.size()}));
  CheckClientText(path, "The database name");
  // The client library opens a local database with an engine of its own,
  // inside the process; a fork takes that engine's state (its threads
  // gone, its mutexes and shared memory mid-use) into the child, where an
  // attachment hangs or corrupts the state the other process still uses.
  // Whether the path names a server is read as the client reads it (on this
  // client "\\host\path" and "host@path" are local files).
  if (FGDS->LoadedBeforeFork && !ReadDatabaseNode(path).Named)
    RaiseError(Format(SForkedLocalDatabase, {ShownClientLibrary(FGDS->LibraryName)}));
  return path;
}

bool TGDSConnection::Inherited() const noexcept {
  return FConnected && FOwnerProcess != CurrentProcess();
}

void TGDSConnection::Disconnect() {
  if (!GetConnected()) return;
  // An attachment another process made (this one is a fork of it) is that
  // process's: it is forgotten here, its transaction and listeners with it,
  // and nothing is sent on it, from a close, a pool or the exit alike. Its
  // listeners' threads did not come along into this process.
  const bool inherited = Inherited();
  // Event listeners on this attachment end first, while it still exists:
  // their outstanding requests are answered, so the detach drops none under
  // a delivery, and they never use this connection again.
  if (!inherited) IBCAlerterConnectionEnding(*this);
  // Work that nobody committed is rolled back, never committed: a disconnect
  // may come from a pool, a failover or an error path. A borrowed attachment
  // leaves the transaction to its owner and only forgets it.
  TCRTransaction* transaction = GetInternalTransaction();
  if (transaction && transaction->GetInTransaction()) {
    if (OwnsAttachment && !inherited)
      transaction->Rollback();
    else
      transaction->ResetTransaction();
  }
  FConnected = false;
  TScopeExit forget([this] {
    DBHandle = 0;
    OwnsAttachment = true;
    CharsetAnswersKey.clear();
    if (!KeepServerInfo) ResetServerInfo();
  });
  if (OwnsAttachment && FGDS && !FConnectionLost && !inherited) {
    const ISC_STATUS result = GDSCall(*FGDS, [&] {
      return FGDS->isc_detach_database(FStatusVector, &DBHandle);
    });
    // A disconnect never reconnects: its error passes on without failover.
    if (CallFailed(result)) ProcessError(FStatusVector, false, Component);
  }
}

void TGDSConnection::Ping() {
  std::unique_ptr<TCRCommand> command = CreateCommand();
  TScopeExit giveBack([&] { ReleaseCommand(command); });
  command->SetSQL("SELECT 1 FROM RDB$DATABASE");
  TCRTransaction* transaction = command->GetTransaction();
  const bool started = !transaction->GetInTransaction();
  if (started) transaction->StartTransaction();
  std::exception_ptr failure;
  try {
    command->InternalExecute();
  } catch (...) {
    failure = std::current_exception();
  }
  if (started) transaction->Commit();
  if (failure) std::rethrow_exception(failure);
}

// ---- database files ----

void TGDSConnection::EnsureGDS() {
  if (FGDS) return;
  FGDS = GDSList->GetGDS(ClientLibrary);
  FGDS->AddConnection(&GDSDestroyed, this);
}

namespace {

// A text as an SQL string literal: in single quotes, inner ones doubled, so
// that a quote in a file name ends nothing.
std::string QuotedLiteral(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

bool IsIntegerKind(TVarType Kind) {
  switch (Kind) {
    case varShortInt: case varByte: case varSmallint: case varWord: case varInteger:
    case varUInt32: case varInt64: case varUInt64: return true;
    default: return false;
  }
}

}  // namespace

void TGDSConnection::CreateDatabase() {
  if (GetConnected()) RaiseError(SCannotPerformOpened);
  EnsureGDS();
  const std::string path = ComposePath();
  // The parameter lines are the statement's options; the file-name line is
  // an attach item, not one of them.
  std::string options;
  for (int i = 0; i < FParams.Count(); ++i)
    if (!SameText(Trim(FParams.Strings(i)), Utf8FilenameLine))
      options += FParams.Strings(i) + "\r\n";
  const std::string sql = "CREATE DATABASE " + QuotedLiteral(path) + " " + Trim(options);
  CheckClientText(sql, "The CREATE DATABASE statement");
  // An empty area of the layout the client takes.
  TSQLDA noParams(this, XSQLVARTypeForVersion(FGDS->ClientVersion.Version.Scaled));
  noParams.AllocVars(0);
  ISC_HANDLE transaction = 0;
  try {
    const ISC_STATUS result = GDSCall(*FGDS, [&] {
      return FGDS->isc_dsql_execute_immediate(FStatusVector, &DBHandle, &transaction,
                                              ClientTextLength(sql), sql.c_str(),
                                              static_cast<uint16_t>(SQLDialect), noParams.Area());
    });
    Check(result);
  } catch (...) {
    DBHandle = 0;
    throw;
  }
  OwnsAttachment = true;
  TCRConnection::Connect(std::string());
  FConnected = true;
  FOwnerProcess = CurrentProcess();
  // A new database under a path answered before: its sets are its own.
  CharsetAnswersKey = TCharsetAnswers::DatabaseKey(FGDS->LibraryName, path);
  ForgetCharsetAnswers();
  if (KeepServerInfo) ForgetServerVersion();
  DBSQLDialect = static_cast<int32_t>(FDatabaseInfo->GetInt(isc_info_db_sql_dialect));
}

void TGDSConnection::DropDatabase() {
  if (!GetConnected()) RaiseError(SConnectionClosed);
  // The drop detaches: listeners end first, as before a disconnect, while
  // the attachment still exists. A refused drop leaves them ended too.
  IBCAlerterConnectionEnding(*this);
  // The database goes with the work: nothing is committed on the way.
  TCRTransaction* transaction = GetInternalTransaction();
  if (transaction && transaction->GetInTransaction()) transaction->Rollback();
  const ISC_STATUS result = GDSCall(*FGDS, [&] {
    return FGDS->isc_drop_database(FStatusVector, &DBHandle);
  });
  // A refused drop leaves the attachment open on the client's side: the
  // connection keeps it, so that it can still be used and detached.
  Check(result);
  ForgetCharsetAnswers();
  CharsetAnswersKey.clear();
  DBHandle = 0;
  OwnsAttachment = true;
  FConnected = false;
  if (!KeepServerInfo) ResetServerInfo();
}

void TGDSConnection::OnlineDump(const std::string& FileName, bool Overwrite,
                                const std::vector<Variant>& AdditionalFiles) {
  if (GetConnected()) RaiseError(SCannotPerformOpened);
  std::vector<std::string> dumpLines = {"online_dump=1",
                                        Overwrite ? "old_overwrite=1" : "old_overwrite=0",
                                        "old_file_name=" + FileName};
  if (AdditionalFiles.size() % 2 != 0) RaiseError(Format(SInvalidArgument, {"AdditionalDumpFiles"}));
  for (size_t i = 0; i < AdditionalFiles.size(); i += 2) {
    const Variant& name = AdditionalFiles[i];
    const Variant& size = AdditionalFiles[i + 1];
    if (!name.IsStr() || !IsIntegerKind(size.VarType()))
      RaiseError(Format(SInvalidArgument, {"AdditionalDumpFiles"}));
    dumpLines.push_back("old_file_name=" + name.AsString());
    dumpLines.push_back("old_file_size=" + std::to_string(size.AsInt64()));
  }
  EnsureGDS();
  const std::string path = ComposePath();

  // The lines go back as they were, and the next attach builds its own block.
  std::vector<std::string> kept;
  for (int i = 0; i < FParams.Count(); ++i) kept.push_back(FParams.Strings(i));
  TScopeExit restore([this, &kept] {
    FParams.Clear();
    for (const std::string& line : kept) FParams.Add(line);
    DPBChanged = true;
  });
  for (const std::string& line : dumpLines) FParams.Add(line);
  if (NeedsUtf8FilenameItem(FGDS->ClientVersion.Version.Scaled) &&
      FParams.IndexOf(Utf8FilenameLine) < 0)
    FParams.Add(Utf8FilenameLine);
  BuildDPB();

  // The dump is made by the attach; the attachment itself is not kept.
  ISC_HANDLE dumpHandle = 0;
  ISC_STATUS result = GDSCall(*FGDS, [&] {
    return FGDS->isc_attach_database(FStatusVector, static_cast<int16_t>(path.size()),
                                     path.data(), &dumpHandle, static_cast<int16_t>(FDPB.size()),
                                     reinterpret_cast<const char*>(FDPB.data()));
  });
  Check(result);
  result = GDSCall(*FGDS, [&] {
    return FGDS->isc_detach_database(FStatusVector, &dumpHandle);
  });
  if (CallFailed(result)) ProcessError(FStatusVector, false, Component);
}

void TGDSConnection::AssignConnect(TCRConnection* Source) {
  if (Source == this) return;
  Disconnect();
  if (!Source) {
    SetHandle(0);
    return;
  }
  auto* other = dynamic_cast<TGDSConnection*>(Source);
  IB_ASSERT(other, "IBCClasses");
  Port = other->Port;
  Charset = other->Charset;
  CharLength = other->CharLength;
  CharsetId = other->CharsetId;
  DBSQLDialect = other->DBSQLDialect;
  UseUnicode = other->UseUnicode;
  TextsAsBytes = other->TextsAsBytes;
  ClientLibrary = other->ClientLibrary;
  TimeZoneObjects = other->TimeZoneObjects;
  if (FGDS != other->FGDS) {
    if (FGDS) FGDS->RemoveConnection(&GDSDestroyed, this);
    FGDS = other->FGDS;
    if (FGDS) FGDS->AddConnection(&GDSDestroyed, this);
  }
  SetHandle(other->GetHandle());
  // Clients before 3.0 share the other's default transaction.
  if (FGDS && FGDS->ClientVersion.Version.Scaled < 30000) {
    TCRTransaction* theirs = other->GetInternalTransaction();
    const bool active = theirs->GetInTransaction();
    if (active) theirs->Commit();
    GetInternalTransaction()->AssignConnect(theirs);
    if (active) theirs->StartTransaction();
  }
}

void TGDSConnection::SetUsername(const std::string& Value) {
  if (Value != GetUsername()) DPBChanged = true;
  TCRConnection::SetUsername(Value);
}

void TGDSConnection::SetPassword(const std::string& Value) {
  if (Value != GetPassword()) DPBChanged = true;
  TCRConnection::SetPassword(Value);
}

void TGDSConnection::CheckIsValid() {
  if (!IsValid) return;
  try {
    FDatabaseInfo->GetInt(isc_info_base_level);
  } catch (...) {
    IsValid = false;
  }
}

void TGDSConnection::SetHandle(ISC_HANDLE Handle) {
  if (Handle == DBHandle) return;
  if (OwnsAttachment) {
    if (GetConnected()) RaiseError(SCannotPerformOpened);
  } else {
    Disconnect();
  }
  DBHandle = Handle;
  CharsetAnswersKey.clear();
  OwnsAttachment = Handle == 0;
  FConnected = Handle != 0;
  FOwnerProcess = CurrentProcess();
  if (Handle && !FGDS) {
    FGDS = GDSList->GetGDS(ClientLibrary);
    FGDS->AddConnection(&GDSDestroyed, this);
  }
}

// ---- errors ----

void TGDSConnection::Check(ISC_STATUS Status) {
  if (CallFailed(Status)) ProcessError(FStatusVector, true, Component);
}

void TGDSConnection::ProcessError(const ISC_STATUS* Status, bool UseFailover, TObject*) {
  EIBCError error = CreateIBCError(*FGDS, Status, ConvertsUnicode());
  // The client repeats what it was given (the file it could not open, the
  // host it could not reach): a comment written in a value never shows
  // there either, nor do the encryption options the path held.
  const TGDSSSLOptions& ssl = *GDSSSLOptions;
  error.Message = HideCommentsOf(
      std::move(error.Message),
      {Database, GetServer(), Port, Role, Charset, GetUsername(), GetPassword(), ClientLibrary,
       ssl.ServerPublicFile, ssl.ServerPublicPath, ssl.ClientCertFile, ssl.ClientPassPhraseFile,
       ssl.ClientPassPhrase});
  if (ssl.Enabled || (Database + GetServer()).find('?') != std::string::npos)
    error.Message = HideEncryptionOptions(std::move(error.Message));
  LastSQLCode = error.ErrorCode;
  const bool lost = EIBCError::IsConnectionLost(error.GDSErrorCode);
  if (lost) {
    // A lost attachment is never lent again, and its pool checks the others
    // before their next reuse: what lost one (a server restart) may have
    // lost them all.
    IsValid = false;
    Pool.MarkForValidation();
  }
  bool fail = true;
  if (UseFailover) {
    // While the handler runs, a failover's disconnect forgets the dead
    // attachment, its transaction and statements instead of calling the
    // client for them.
    FConnectionLost = lost;
    TScopeExit clear([this] { FConnectionLost = false; });
    HandleError(error, fail);
  }
  if (!fail) throw EAbort(SOperationAborted);
  throw error;
}

// ---- parameter block ----

void TGDSConnection::ChangeParams(const std::function<void()>& Change) {
  if (GetConnected()) RaiseError(SCannotPerformOpened);
  Change();
  DPBChanged = true;
}

void TGDSConnection::SetParams(const std::string& Text) {
  if (Pool && Trim(Text).empty() && FParams.IndexOf(Utf8FilenameLine) >= 0) return;
  // The same lines again change nothing, not even while connected.
  if (Text == ParamLinesText(FParams)) return;
  if (GetConnected()) Disconnect();
  ChangeParams([&] { SetParamLines(FParams, Text); });
}

void TGDSConnection::BuildDPB() {
  FDPB.clear();
  TDPBSettings settings;
  settings.UserName = GetUsername();
  settings.Password = GetPassword();
  settings.Charset = Charset;
  settings.Role = Role;
  settings.UseUnicode = UseUnicode;
  settings.TrustedAuth = TrustedAuth;
  settings.NoDBTriggers = NoDBTriggers;
  settings.WireCompression = WireCompression;
  settings.SQLDialect = SQLDialect;
  settings.Params = &FParams;
  settings.ClientVersion = FGDS ? FGDS->ClientVersion.Version.Scaled : 0;
  // One length byte carries each: a longer value is refused naming the key
  // it came from, before the block names its item.
  const struct {
    const char* Key;
    const std::string& Value;
  } keyed[] = {{"User ID", settings.UserName}, {"Password", settings.Password},
               {"Role", settings.Role}, {"Character Set", settings.Charset}};
  for (const auto& item : keyed)
    if (item.Value.size() > MaxKeyValueLength)
      RaiseError(Format(SKeyValueTooLong, {std::string(item.Key), item.Value.size()}));
  TParamBlock dpb = ::BuildDPB(settings);
  if (dpb.Length() > MaxBlockLength) RaiseError(Format(SParamBlockTooLong, {dpb.Length()}));
  FDPB = dpb.Bytes();
}

// ---- server information ----

void TGDSConnection::ReadDialect() {
  DBSQLDialect = static_cast<int32_t>(FDatabaseInfo->GetInt(isc_info_db_sql_dialect));
  if (DBSQLDialect < SQLDialect) SQLDialect = DBSQLDialect;
}

void TGDSConnection::SetupCharset() {
  if (!GetConnected()) return;
  const std::string charset =
      UseUnicode && UpperCase(Charset) != "UTF8" ? std::string("UNICODE_FSS") : Charset;
  const std::string sql = CharsetQuery(charset);

  const bool keep = KeepsCharsetAnswers() && !CharsetAnswersKey.empty();
  std::vector<TCharsetRow> rows;
  if (!keep || !TCharsetAnswers::Find(CharsetAnswersKey, charset, rows)) {
    // A transaction of its own: a change of character set while the
    // internal transaction holds work neither commits nor joins that work.
    // The object rolls back what it started should anything below raise.
    std::unique_ptr<TCRTransaction> owned(GetTransactionClass()());
    auto& transaction = static_cast<TGDSTransaction&>(*owned);
    transaction.AddConnection(this);
    transaction.SetProp(prTransactionReadOnly, true);
    transaction.StartTransaction();
    rows = FetchCharsetRows(sql, transaction);
    transaction.Commit();
    if (keep) TCharsetAnswers::Keep(CharsetAnswersKey, charset, rows);
  }

  CharsetId = 0;
  if (AutoCharLength) CharLength = 1;
  if (rows.empty()) return;
  IB_ASSERT_MSG(rows.size() == 1, "GetDatabaseParameters", "IBCClasses");
  const TCharsetRow& row = rows.front();
  if (AutoCharLength) CharLength = static_cast<uint16_t>(row.ConnCharLength);
  if (!charset.empty()) CharsetId = static_cast<uint16_t>(row.ConnCharsetId);
  if (row.DBCharsetNull) {
    DBCharsetId = 0;
    DBCharLength = 1;
  } else {
    DBCharLength = static_cast<uint16_t>(row.DBCharLength);
    DBCharsetId = static_cast<uint16_t>(row.DBCharsetId);
  }
  SetupTimeZones();
}

void TGDSConnection::ForgetCharsetAnswers() {
  if (!CharsetAnswersKey.empty()) TCharsetAnswers::Forget(CharsetAnswersKey);
}

void TGDSConnection::DefinitionsChanged() {
  ++FDefinitionsEpoch;
  FDefinitionsPending = true;
  // A definition may change the database's default character set: the next
  // connect asks for it again.
  ForgetCharsetAnswers();
}

void TGDSConnection::TransactionEnded() noexcept {
  if (!FDefinitionsPending) return;
  // A statement prepared after the change, in its transaction, was
  // described by the definitions in force before the change was settled.
  ++FDefinitionsEpoch;
  FDefinitionsPending = false;
}

std::vector<TCharsetRow> TGDSConnection::FetchCharsetRows(const std::string& SQL,
                                                         TGDSTransaction& Transaction) {
  TGDSRecordSet recordSet;
  recordSet.SetConnection(this);
  recordSet.SetTransaction(&Transaction);
  recordSet.SetSQL(SQL);
  recordSet.SetProp(prFetchAll, true);
  recordSet.Open();
  TRecBufHolder holder(recordSet);
  void* record = holder.get();
  auto value = [&](int Index, bool& IsNull) {
    TFieldDesc* field = recordSet.Fields->GetItem(Index);
    IsNull = recordSet.GetNull(field, record);
    Variant v;
    if (!IsNull) recordSet.GetFieldValueAsVariant(field, record, v);
    return IsNull ? 0 : v.AsInteger();
  };
  std::vector<TCharsetRow> rows;
  recordSet.SetToBegin();
  for (recordSet.GetNextRecord(record); !recordSet.Eof(); recordSet.GetNextRecord(record)) {
    TCharsetRow row;
    bool null = false;
    row.ConnCharsetId = value(0, null);
    row.ConnCharLength = value(1, null);
    row.DBCharsetNull = recordSet.GetNull(recordSet.Fields->GetItem(2), record);
    row.DBCharLength = value(3, null);
    row.DBCharsetId = value(4, null);
    rows.push_back(row);
  }
  recordSet.Close();
  return rows;
}

void TGDSConnection::ForgetServerVersion() {
  ServerVersion.clear();
  ServerVersionFull.clear();
  ServerMajorVersion = 0;
  ServerMinorVersion = -1;
  ReadOnlyKnown = false;
  ServerKindKnown = false;
}

void TGDSConnection::ResetServerInfo() {
  DBSQLDialect = 3;
  CharsetId = 0;
  ForgetServerVersion();
  if (AutoCharLength) CharLength = 0;
}

bool TGDSConnection::IsFirebird() {
  if (!ServerKindKnown) {
    ServerIsFirebird = !FDatabaseInfo->GetString(isc_info_firebird_version).empty();
    ServerKindKnown = true;
  }
  return ServerIsFirebird;
}

std::string TGDSConnection::GetServerVersionFull() {
  if (ServerVersionFull.empty())
    ServerVersionFull =
        FDatabaseInfo->GetString(IsFirebird() ? isc_info_firebird_version : isc_info_version);
  return ServerVersionFull;
}

std::string TGDSConnection::GetServerVersion() {
  if (ServerVersion.empty())
    ParseServerVersion(GetServerVersionFull(), ServerVersion, ServerMajorVersion,
                       ServerMinorVersion);
  return ServerVersion;
}

std::string TGDSConnection::GetClientVersion() {
  IB_ASSERT(FGDS, "IBCClasses");
  return FGDS->ClientVersion.VerStr;
}

int32_t TGDSConnection::GetServerMajorVersion() {
  if (ServerVersion.empty()) GetServerVersion();
  return ServerMajorVersion;
}

int32_t TGDSConnection::GetServerMinorVersion() {
  if (ServerVersion.empty()) GetServerVersion();
  return ServerMinorVersion;
}

uint16_t TGDSConnection::GetCharsetCharLength(int32_t Id, const std::string& FieldName) {
  return CharsetCharLength(Id, FieldName, GetServerMajorVersion());
}

int32_t TGDSConnection::GetMaxStringBytes() {
  return IsFirebird() && GetServerMajorVersion() >= 3 ? 262144 : 65536;
}

// ---- properties ----

bool TGDSConnection::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prDatabase: Database = Value.AsString(); return true;
    case prPort: Port = Value.AsString(); return true;
    case prUseSSL: GDSSSLOptions->Enabled = Value.AsBoolean(); return true;
    case prIPVersion: IPVersion = TIPVersion(OrdinalOf(Value)); return true;
    case prUseUnicode:
      UseUnicode = Value.AsBoolean();
      AutoCharLength = true;
      DPBChanged = true;
      return true;
    case prCharset: {
      const std::string text = Value.AsString();
      if (text == Charset) return true;
      const std::string oldCharset = Charset;
      const uint16_t oldId = CharsetId;
      Charset = text;
      DPBChanged = true;
      try {
        SetupCharset();
      } catch (...) {
        Charset = oldCharset;
        CharsetId = oldId;
        throw;
      }
      return true;
    }
    case prRole: {
      const std::string text = Value.AsString();
      if (text != Role) {
        Role = text;
        DPBChanged = true;
      }
      return true;
    }
    case prSQLDialect: {
      // Checked here, before anything narrows it into a byte of the DPB or
      // a prepare's dialect.
      const int64_t dialect = Value.AsInt64();
      if (dialect < 1 || dialect > 3)
        RaiseError(Format(SDialectOutOfRange, {std::to_string(dialect)}));
      SQLDialect = static_cast<int32_t>(dialect);
      return true;
    }
    case prCharLength: {
      const uint16_t length = static_cast<uint16_t>(Value.AsInteger());
      if ((AutoCharLength && length != 0) || length != CharLength) {
        CharLength = length;
        AutoCharLength = length == 0;
        if (length == 0) SetupCharset();
      }
      return true;
    }
    case prOption1007: Option1007 = Value.AsBoolean(); return true;
    case prEnableMemos: EnableMemos = Value.AsBoolean(); return true;
    case prClientLibrary: ClientLibrary = Value.AsString(); return true;
    case prIBCNumericAsBCD: IBCNumericAsBCD = Value.AsBoolean(); return true;
    case prProtocol: Protocol = _TIBCProtocol(OrdinalOf(Value)); return true;
    case prOption1029: Option1029 = Value.AsBoolean(); return true;
    case prTrustedAuth:
    case prNoDBTriggers: {
      bool& flag = Prop == prTrustedAuth ? TrustedAuth : NoDBTriggers;
      const bool value = Value.AsBoolean();
      if (value != flag) {
        flag = value;
        DPBChanged = true;
      }
      return true;
    }
    case prKeepDefaultPort: SetKeepDefaultPort(Value.AsBoolean()); return true;
    case prOption1037: option1037 = Value.AsBoolean(); return true;
    case prWireCompression:
      WireCompression = Value.AsBoolean();
      DPBChanged = true;
      return true;
    case prParams: SetParams(Value.AsString()); return true;
    case prSSLServerPublicFile: GDSSSLOptions->ServerPublicFile = Value.AsString(); return true;
    case prSSLServerPublicPath: GDSSSLOptions->ServerPublicPath = Value.AsString(); return true;
    case prSSLClientCertFile: GDSSSLOptions->ClientCertFile = Value.AsString(); return true;
    case prSSLClientPassPhraseFile:
      GDSSSLOptions->ClientPassPhraseFile = Value.AsString();
      return true;
    case prSSLClientPassPhrase: GDSSSLOptions->ClientPassPhrase = Value.AsString(); return true;
    case prTimeZoneObjects: TimeZoneObjects = Value.AsBoolean(); return true;
    default: return TCRConnection::SetProp(Prop, Value);
  }
}

bool TGDSConnection::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prDatabase: Value = Database; return true;
    case prPort: Value = Port; return true;
    case prMaxStringSize:
      // The length of a character is known only once attached.
      if (CharLength == 0) return TCRConnection::GetProp(Prop, Value);
      Value = GetMaxStringBytes() / int32_t(CharLength);
      return true;
    case prReadOnly:
      if (!ReadOnlyKnown) {
        ReadOnlyValue = FDatabaseInfo->GetBool(isc_info_db_read_only);
        ReadOnlyKnown = true;
      }
      Value = ReadOnlyValue;
      return true;
    case prUseSSL: Value = GDSSSLOptions->Enabled; return true;
    case prIPVersion: Value = OrdinalVariant(IPVersion); return true;
    case prUseUnicode: Value = UseUnicode; return true;
    case prCharset: Value = Charset; return true;
    case prRole: Value = Role; return true;
    case prDBSQLDialect: Value = DBSQLDialect; return true;
    case prSQLDialect: Value = SQLDialect; return true;
    case prCharLength: Value = int32_t(AutoCharLength ? 0 : CharLength); return true;
    case prEnableMemos: Value = EnableMemos; return true;
    case prClientLibrary: Value = ClientLibrary; return true;
    case prProtocol: Value = OrdinalVariant(Protocol); return true;
    case prTrustedAuth: Value = TrustedAuth; return true;
    case prNoDBTriggers: Value = NoDBTriggers; return true;
    case prKeepDefaultPort: Value = KeepDefaultPort(); return true;
    case prWireCompression: Value = WireCompression; return true;
    case prParams: Value = ParamLinesText(FParams); return true;
    case prSSLServerPublicFile: Value = GDSSSLOptions->ServerPublicFile; return true;
    case prSSLServerPublicPath: Value = GDSSSLOptions->ServerPublicPath; return true;
    case prSSLClientCertFile: Value = GDSSSLOptions->ClientCertFile; return true;
    case prSSLClientPassPhraseFile: Value = GDSSSLOptions->ClientPassPhraseFile; return true;
    case prSSLClientPassPhrase: Value = GDSSSLOptions->ClientPassPhrase; return true;
    case prTimeZoneObjects: Value = TimeZoneObjects; return true;
    default: return TCRConnection::GetProp(Prop, Value);
  }
}
