// The InterBase and Firebird connection (TGDSConnection): the client library
// it chooses, attach and detach, the database parameter block, database
// information, its property ids and its error path; and its encryption
// settings (TGDSSSLOptions).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCDatabasePath.h"
#include "interbase/IBCError.h"
#include "interbase/IBCServerInfo.h"
#include "interbase/IBCTimeZoneUtils.h"
#include "runtime/Classes.h"

class TGDSDatabaseInfo;
class TGDSTransaction;
struct TGDSListenerSite;

// Property ids of the InterBase connection.
inline constexpr int32_t prCharset = 1001;
inline constexpr int32_t prRole = 1003;
inline constexpr int32_t prDBSQLDialect = 1004;
inline constexpr int32_t prSQLDialect = 1005;
inline constexpr int32_t prCharLength = 1006;
inline constexpr int32_t prOption1007 = 1007;
inline constexpr int32_t prEnableMemos = 1008;
inline constexpr int32_t prClientLibrary = 1022;
inline constexpr int32_t prIBCNumericAsBCD = 1023;
inline constexpr int32_t prProtocol = 1024;
inline constexpr int32_t prOption1029 = 1029;
inline constexpr int32_t prTrustedAuth = 1034;
inline constexpr int32_t prNoDBTriggers = 1035;
inline constexpr int32_t prKeepDefaultPort = 1036;
inline constexpr int32_t prOption1037 = 1037;
inline constexpr int32_t prWireCompression = 1038;
inline constexpr int32_t prParams = 1040;
inline constexpr int32_t prSSLServerPublicFile = 1041;
inline constexpr int32_t prSSLServerPublicPath = 1042;
inline constexpr int32_t prSSLClientCertFile = 1043;
inline constexpr int32_t prSSLClientPassPhraseFile = 1044;
inline constexpr int32_t prSSLClientPassPhrase = 1045;
inline constexpr int32_t prTimeZoneObjects = 1047;

// Process-wide, set through property 1037; nothing reads it.
bool Option1037();

// The encryption settings a connection hands to the database path.
class TGDSSSLOptions : public TPersistent {
  IB_OBJECT_CLASS(TGDSSSLOptions, TPersistent)

public:
  bool Enabled = false;
  std::string ServerPublicFile;
  std::string ServerPublicPath;
  std::string ClientCertFile;
  std::string ClientPassPhraseFile;
  std::string ClientPassPhrase;

  bool Equals(const TGDSSSLOptions& Other) const;

protected:
  void AssignTo(TPersistent* Dest) const override;
};

// A connection as the values that belong to it see it: cleared as the
// connection goes, so a value that outlives it never reaches it.
struct TGDSConnectionLink {
  std::atomic<TGDSConnection*> Connection{nullptr};
};

class TGDSConnection : public TCRConnection {
  IB_OBJECT_CLASS(TGDSConnection, TCRConnection)

public:
  static TCRConnection* Create() { return TCRConnection::New<TGDSConnection>(); }
  // Leaves its client library, disconnects (rolling back what the internal
  // transaction holds), then frees what it made.
  ~TGDSConnection() override;

  // ---- virtual operations ----
  void InitCommand(TCRCommand* Command) override;
  void InitRecordSetProps(TCRRecordSet* RecordSet) override;
  TCRCommandClass GetCommandClass() const override;
  TCRRecordSetClass GetRecordSetClass() const override;
  TCRTransactionClass GetTransactionClass() const override;
  TCRMapRulesClass GetMapRulesClass() const override;
  TCRLoaderClass GetLoaderClass() const override;
  TCRMetaDataClass GetMetaDataClass() const override;
  // dtArray: a new array value of this connection and Transaction (nil
  // allowed), holding one reference; any other type is an "Invalid object
  // type".
  TSharedObject* CreateObject(uint16_t DataType, TCRTransaction* Transaction) override;
  void Connect(const std::string& ConnectString) override;
  // Rolls back the internal transaction when it is active (work nobody
  // committed is never committed by a disconnect), then detaches. An
  // Inherited attachment is forgotten instead, without a client call.
  void Disconnect() override;
  // The one record of the process that attached (FOwnerProcess) answers.
  bool Inherited() const noexcept override;
  // Runs "SELECT 1 FROM RDB$DATABASE" through a command of the provider.
  void Ping() override;
  void AssignConnect(TCRConnection* Source) override;
  void SetUsername(const std::string& Value) override;
  void SetPassword(const std::string& Value) override;
  void CheckIsValid() override;
  std::string GetServerVersion() override;
  std::string GetServerVersionFull() override;
  std::string GetClientVersion() override;
  bool SetProp(int32_t Prop, const Variant& Value) override;
  bool GetProp(int32_t Prop, Variant& Value) override;
  // The shared error path: raises the EIBCError of Status, after the failover
  // handler when UseFailover; a handler that clears Fail makes it EAbort.
  virtual void ProcessError(const ISC_STATUS* Status, bool UseFailover, TObject* Component);
  // True while the failover handler runs for a loss this connection's own
  // call reported: its disconnect then forgets the dead attachment, its
  // transaction and statements instead of calling the client for them.
  // Other connections of the same client library never see it.
  bool ConnectionLost() const { return FConnectionLost; }

  // ---- client library, handle and calls ----
  // Chooses and loads the client library (ClientLibrary, else by the
  // database file's extension) and registers with it.
  void GetGDS();
  TGDS* GDS() const { return FGDS; }
  // A failed client call (Status > 0) goes to ProcessError with failover.
  void Check(ISC_STATUS Status);
  ISC_HANDLE GetHandle() const { return DBHandle; }
  // The cell the client keeps the database handle in: its address never
  // changes for the life of the connection.
  ISC_HANDLE* HandleCell() { return &DBHandle; }
  void SetHandle(ISC_HANDLE Handle);
  ISC_STATUS* StatusVector() { return FStatusVector; }
  // What this connection's event listeners share (IBCAlerter.h).
  const std::shared_ptr<TGDSListenerSite>& ListenerSite() const { return FListenerSite; }

  // ---- database files (IBCConnectionFiles.cpp) ----
  // Creates the database the connection names, by "CREATE DATABASE" with the
  // parameter lines as its options, and stays attached to it. Refused while
  // connected.
  void CreateDatabase();
  // Drops the attached database, ending the connection's event listeners
  // (as a disconnect does) and rolling back the internal transaction's work
  // first; detached afterwards. A drop the server refuses leaves the
  // connection attached, its listeners ended. Refused while detached.
  void DropDatabase();
  // InterBase's online dump of the database into FileName, overwriting it
  // when Overwrite, and into AdditionalFiles, given as pairs of a name text
  // and a size integer: an attach carrying the dump items, then a detach.
  // The parameter lines are as before afterwards. Refused while connected.
  void OnlineDump(const std::string& FileName, bool Overwrite,
                  const std::vector<Variant>& AdditionalFiles);

  // ---- parameter block ----
  // Rebuilds DPB from the settings and the parameter lines; after an error
  // the block is empty.
  void BuildDPB();
  const std::vector<uint8_t>& DPB() const { return FDPB; }

  // ---- server information ----
  // The database's dialect; the connection's goes no higher.
  void ReadDialect();
  // While connected: the ids and bytes per character of the connection's
  // and the database's character sets, read in a short transaction of its
  // own (work pending in the internal transaction is left as it is). The
  // answer is kept for the process (TCharsetAnswers): the next connect to
  // the same database with the same character set does not ask again.
  virtual void SetupCharset();
  // The database's kept character-set answers go: its definition may have
  // changed.
  void ForgetCharsetAnswers();
  // ---- changes of definitions ----
  // Moves on after each statement of the connection that changes
  // definitions, and again at the end (by a method or a COMMIT or ROLLBACK
  // statement, retaining or not) of the transaction that holds such a
  // change: a statement prepared before a move may hold the old definitions
  // (TGDSCommand::DefinitionsChanged) and is prepared again before it runs.
  uint32_t DefinitionsEpoch() const { return FDefinitionsEpoch; }
  // After a statement that changes definitions ran, or was refused part
  // way: the epoch moves on, and the character-set answers go.
  void DefinitionsChanged();
  // After a transaction of this connection ended: a change of definitions
  // it held is settled, and the epoch moves on once more.
  void TransactionEnded() noexcept;
  void ResetServerInfo();
  bool IsFirebird();
  bool IsFirebirdVersion(int32_t Major) { return IsFirebird() && GetServerMajorVersion() >= Major; }
  int32_t GetServerMajorVersion();
  int32_t GetServerMinorVersion();
  // Bytes per character of character set Id in a field named FieldName.
  uint16_t GetCharsetCharLength(int32_t Id, const std::string& FieldName);
  int32_t GetMaxStringBytes();
  TGDSDatabaseInfo& DatabaseInfo() { return *FDatabaseInfo; }

  // ---- time zones (IBCTimeZoneQueries.cpp) ----
  std::shared_ptr<TGDSConnectionLink> Link() const { return FLink; }
  // The server's named zones (RDB$TIME_ZONES), read in the internal
  // transaction; only while connected.
  std::vector<TTimeZoneEntry> LoadTimeZones();
  // The offset in minutes of the named zone at Value, from the server's
  // transition query; 0 when no row says otherwise or while not connected.
  int32_t GetTimeZoneOffset(const std::string& ZoneName, TDateTime Value);

  // ---- settings ----
  std::string Database;
  _TIBCProtocol Protocol = _TCP;
  TIPVersion IPVersion = ivIPBoth;
  std::string Port = "3050";
  std::string Role;
  int32_t DBSQLDialect = 3;
  int32_t SQLDialect = 3;
  bool Option1007 = false;
  bool Option1029 = false;
  bool EnableMemos = false;
  // Property 1023: numeric columns take their declared precision as length
  // (apart from core property 27, which enables BCD).
  bool IBCNumericAsBCD = false;
  bool TrustedAuth = false;
  bool NoDBTriggers = false;
  bool WireCompression = false;
  bool TimeZoneObjects = false;
  std::string Charset;
  uint16_t CharsetId = 0;
  uint16_t DBCharsetId = 0;
  uint16_t CharLength = 0;
  uint16_t DBCharLength = 0;
  bool AutoCharLength = true;
  bool UseUnicode = false;
  // The caller measures, encodes and decodes text itself (the Python module,
  // through its codec): the attachment keeps the set UseUnicode names, but
  // values, names and server texts travel as that set's bytes, untouched.
  bool TextsAsBytes = false;
  // Whether text is carried as Unicode (UTF-16 values, UTF-8 checked and
  // repaired) here rather than as the attachment's bytes.
  bool ConvertsUnicode() const { return UseUnicode && !TextsAsBytes; }
  std::string ClientLibrary;
  int32_t LastSQLCode = 0;
  std::unique_ptr<TGDSSSLOptions> GDSSSLOptions;

  // The parameter lines (property 1040), one DPB item per line.
  const TStringList& Params() const { return FParams; }
  void SetParams(const std::string& Text);

protected:
  TGDSConnection();

  // Seam filled by the provider's record set: the rows of the character-set
  // query SQL, read in Transaction. Until the record set arrives no row
  // comes back, and the character sets keep the defaults of an empty answer.
  virtual std::vector<TCharsetRow> FetchCharsetRows(const std::string& SQL,
                                                    TGDSTransaction& Transaction);
  // Whether the answers of FetchCharsetRows are the database's, to be kept
  // for other connections: an override answering by rules of its own says
  // false.
  virtual bool KeepsCharsetAnswers() const { return true; }
  // Once the character sets are read, on a Firebird 4 server whose client
  // cannot name zones: binds the zone types to their extended forms and
  // loads the server's zone list for the library (once).
  virtual void SetupTimeZones();

private:
  friend TCRConnection;
  static void GDSDestroyed(TObject* Connection);
  // The client library of ClientLibrary when none is loaded yet (no
  // extension rule), registered with.
  void EnsureGDS();
  // The path the client is given for Database, with the server, port,
  // protocol and encryption settings. A local database (a path naming no
  // server) is refused in a process forked from one that had loaded the
  // client library (SForkedLocalDatabase), before any client call.
  std::string ComposePath() const;
  // The cached versions, server kind and read-only flag.
  void ForgetServerVersion();
  void ChangeParams(const std::function<void()>& Change);

  ISC_HANDLE DBHandle = 0;
  ISC_STATUS FStatusVector[ISC_STATUS_LENGTH] = {};
  TGDS* FGDS = nullptr;
  bool FConnectionLost = false;
  TProcessIdentity FOwnerProcess;  // the process that attached
  std::vector<uint8_t> FDPB;
  bool DPBChanged = true;
  TStringList FParams;
  std::unique_ptr<TGDSDatabaseInfo> FDatabaseInfo;
  std::shared_ptr<TGDSConnectionLink> FLink;
  std::shared_ptr<TGDSListenerSite> FListenerSite;
  bool ReadOnlyValue = false;
  bool ReadOnlyKnown = false;
  bool ServerKindKnown = false;
  bool ServerIsFirebird = false;
  int32_t ServerMajorVersion = 0;
  int32_t ServerMinorVersion = -1;
  std::string ServerVersion;
  std::string ServerVersionFull;
  // The key of the database this connection attached (TCharsetAnswers);
  // empty for an attachment handed in, whose answers are not kept.
  std::string CharsetAnswersKey;
  uint32_t FDefinitionsEpoch = 0;
  // A change of definitions ran since a transaction of this connection last
  // ended.
  bool FDefinitionsPending = false;
};

// The client library of a value bound to Connection (blobs, arrays): the
// connection's, loaded when needed; without a connection the registry's
// first library, else its default one.
TGDS* ClientLibraryOf(TGDSConnection* Connection);
