// The transport option records, the input/output handler base and the vio
// over a handler.
#include "dataaccess/CRVio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dataaccess/CRProps.h"
#include "foundation/CLRClasses.h"
#include "runtime/Text.h"

namespace {

// The destination as a T when its class is exactly T's (by name, as the
// records compare classes); nil otherwise.
template <typename T>
T* SameClass(TPersistent* Dest) {
  // Matching on the class name rejects descendants, since a subclass reports its own name, so a
  // subclass destination falls through to TPersistent::AssignTo; the dynamic_cast only converts
  // the pointer once the names agree.
  if (!Dest || std::strcmp(Dest->ClassName(), T::StaticClassInfo()->Name) != 0) return nullptr;
  return dynamic_cast<T*>(Dest);
}

// The value of NAME_proxy in the environment, lower case first, then upper.
std::string ProxyVariable(const std::string& TypeName) {
  // For "http" the lookup tries http_proxy, then HTTP_PROXY. A variable that is set but empty
  // counts as missing, so an empty lower-case one still lets the upper-case one answer.
  const std::string lower = TypeName + "_proxy";
  if (const char* v = std::getenv(lower.c_str()); v && *v) return v;
  const std::string upper = UpperCase(lower);
  if (const char* v = std::getenv(upper.c_str()); v && *v) return v;
  return {};
}

// A decimal 32-bit number, or 0 when the text is anything else.
int32_t PortOf(const std::string& Text) {
  // Capping the text at 10 characters keeps n far below the int64 limit inside the loop, so
  // overflow is caught only by the INT32_MAX test at the end. Examples: "3128" gives 3128, "3128/"
  // gives 0 and "4294967296" gives 0.
  if (Text.empty() || Text.size() > 10) return 0;
  int64_t n = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

}  // namespace

// ---- TProxyOptions ----

bool TProxyOptions::Equals(const TProxyOptions* Other) const {
  // ResolveDNS and OnGetProxyType are left out, so two records that differ only there compare
  // equal.
  return Other && Hostname == Other->Hostname && Port == Other->Port &&
         Username == Other->Username && Password == Other->Password &&
         SocksVersion == Other->SocksVersion && UseSystemSettings == Other->UseSystemSettings;
}

bool TProxyOptions::GetSystemProxy(std::string& Host, int32_t& Port) const {
  // Indexed by TCRProxyType, whose values run from ptAll = 0 to ptSocks = 4.
  static const char* const typeNames[] = {"all", "http", "https", "ftp", "socks"};
  Host.clear();
  Port = 0;
  // Without a callback the type is ptSocks, so the lookup tries socks_proxy, then all_proxy.
  const TCRProxyType type = OnGetProxyType ? OnGetProxyType() : ptSocks;
  // The bound check keeps a type value outside the enum from indexing past the table; such a value
  // goes straight to the all-types fallback.
  std::string value = type <= ptSocks ? ProxyVariable(typeNames[type]) : std::string();
  if (value.empty()) value = ProxyVariable(typeNames[ptAll]);
  if (value.empty()) return false;

  const size_t scheme = value.find("://");
  const size_t colon = value.find(':', scheme == std::string::npos ? 0 : scheme + 3);
  // With no port colon, the whole value is the host and Port stays 0.
  if (colon == std::string::npos) {
    Host = value;
  } else {
    Host = value.substr(0, colon);
    Port = PortOf(value.substr(colon + 1));
  }
  // The port is parsed before this test, so for ":8080" Port is left at 8080 while the result is
  // false because Host is empty.
  return !Host.empty();
}

// Unlike Equals, the copy includes ResolveDNS and the OnGetProxyType callback, so the destination
// looks up the same proxy type.
void TProxyOptions::AssignTo(TPersistent* Dest) const {
  if (auto* dest = SameClass<TProxyOptions>(Dest)) {
    dest->Hostname = Hostname;
    dest->Port = Port;
    dest->Username = Username;
    dest->Password = Password;
    dest->SocksVersion = SocksVersion;
    dest->ResolveDNS = ResolveDNS;
    dest->UseSystemSettings = UseSystemSettings;
    dest->OnGetProxyType = OnGetProxyType;
    return;
  }
  // Any other destination, including a descendant of TProxyOptions, is handed to the TPersistent
  // base.
  TPersistent::AssignTo(Dest);
}

// A false result for an unknown id lets the caller offer the same id to the next record.
bool TProxyOptions::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prProxyHostname: Hostname = Value.AsString(); return true;
    case prProxyPort: Port = Value.AsInteger(); return true;
    case prProxyUsername: Username = Value.AsString(); return true;
    case prProxyPassword: Password = Value.AsString(); return true;
    // The enum fields are stored from the variant's ordinal, and GetProp returns them the same way
    // through OrdinalVariant.
    case prProxySocksVersion: SocksVersion = TCRSocksVersion(OrdinalOf(Value)); return true;
    case prProxyResolveDNS: ResolveDNS = Value.AsBoolean(); return true;
    case prProxyUseSystemSettings: UseSystemSettings = Value.AsBoolean(); return true;
    default: return false;
  }
}

bool TProxyOptions::GetProp(int32_t Prop, Variant& Value) const {
  switch (Prop) {
    case prProxyHostname: Value = Hostname; return true;
    case prProxyPort: Value = Port; return true;
    case prProxyUsername: Value = Username; return true;
    case prProxyPassword: Value = Password; return true;
    case prProxySocksVersion: Value = OrdinalVariant(SocksVersion); return true;
    case prProxyResolveDNS: Value = ResolveDNS; return true;
    case prProxyUseSystemSettings: Value = UseSystemSettings; return true;
    default: return false;
  }
}

// ---- THttpOptions ----

bool THttpOptions::Equals(const THttpOptions* Other) const {
  // Enabled and the attached proxy record do not count, so enabling the tunnel alone does not make
  // two records differ.
  return Other && Url == Other->Url && Username == Other->Username &&
         Password == Other->Password && Token == Other->Token &&
         AuthenticationType == Other->AuthenticationType &&
         TrustServerCertificate == Other->TrustServerCertificate;
}

TProxyOptions* THttpOptions::GetProxyOptions() const {
  // The getter raises instead of returning nil; check HasProxyOptions first when none may be
  // attached.
  if (!FProxyOptions) throw ArgumentException("ProxyOptions");
  return FProxyOptions;
}

void THttpOptions::AssignTo(TPersistent* Dest) const {
  // Unlike the other records, this uses dynamic_cast, so a descendant of THttpOptions also
  // receives the fields.
  if (auto* dest = dynamic_cast<THttpOptions*>(Dest)) {
    dest->Enabled = Enabled;
    dest->Url = Url;
    dest->Username = Username;
    dest->Password = Password;
    dest->Token = Token;
    dest->AuthenticationType = AuthenticationType;
    dest->TrustServerCertificate = TrustServerCertificate;
    // The destination keeps its own proxy pointer, and only the contents are assigned into it.
    // When either side has no proxy record attached, no proxy settings are carried over.
    if (FProxyOptions && dest->FProxyOptions) dest->FProxyOptions->Assign(FProxyOptions);
    return;
  }
  TPersistent::AssignTo(Dest);
}

bool THttpOptions::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prHttpEnabled: Enabled = Value.AsBoolean(); return true;
    case prHttpUrl: Url = Value.AsString(); return true;
    case prHttpUsername: Username = Value.AsString(); return true;
    case prHttpPassword: Password = Value.AsString(); return true;
    case prHttpToken: Token = Value.AsString(); return true;
    case prHttpAuthenticationType:
      AuthenticationType = THttpAuthenticationType(OrdinalOf(Value));
      return true;
    case prHttpTrustServerCertificate: TrustServerCertificate = Value.AsBoolean(); return true;
    default: return false;
  }
}

bool THttpOptions::GetProp(int32_t Prop, Variant& Value) const {
  switch (Prop) {
    case prHttpEnabled: Value = Enabled; return true;
    case prHttpUrl: Value = Url; return true;
    case prHttpUsername: Value = Username; return true;
    case prHttpPassword: Value = Password; return true;
    case prHttpToken: Value = Token; return true;
    case prHttpAuthenticationType: Value = OrdinalVariant(AuthenticationType); return true;
    case prHttpTrustServerCertificate: Value = TrustServerCertificate; return true;
    default: return false;
  }
}

// ---- TSSLOptions ----

bool TSSLOptions::Equals(const TSSLOptions* Other) const {
  return Other && Enabled == Other->Enabled && CA == Other->CA && Cert == Other->Cert &&
         Key == Other->Key && KeyPassword == Other->KeyPassword && Cipher == Other->Cipher &&
         IgnoreServerCertificateValidity == Other->IgnoreServerCertificateValidity &&
         IgnoreServerCertificateConstraints == Other->IgnoreServerCertificateConstraints &&
         IgnoreServerCertificateInsecurity == Other->IgnoreServerCertificateInsecurity &&
         TrustServerCertificate == Other->TrustServerCertificate;
}

// Like the proxy record, this copies only to a record of exactly this class, judged by class name.
void TSSLOptions::AssignTo(TPersistent* Dest) const {
  if (auto* dest = SameClass<TSSLOptions>(Dest)) {
    dest->Enabled = Enabled;
    dest->CA = CA;
    dest->Cert = Cert;
    dest->Key = Key;
    dest->KeyPassword = KeyPassword;
    dest->Cipher = Cipher;
    dest->IgnoreServerCertificateValidity = IgnoreServerCertificateValidity;
    dest->IgnoreServerCertificateConstraints = IgnoreServerCertificateConstraints;
    dest->IgnoreServerCertificateInsecurity = IgnoreServerCertificateInsecurity;
    dest->TrustServerCertificate = TrustServerCertificate;
    return;
  }
  TPersistent::AssignTo(Dest);
}

// The ids are answered in any order; KeyPassword is stored as text like the other key fields.
bool TSSLOptions::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prUseSSL: Enabled = Value.AsBoolean(); return true;
    case prSSLCA: CA = Value.AsString(); return true;
    case prSSLCert: Cert = Value.AsString(); return true;
    case prSSLKey: Key = Value.AsString(); return true;
    case prSSLCipher: Cipher = Value.AsString(); return true;
    case prSSLIgnoreServerCertificateValidity:
      IgnoreServerCertificateValidity = Value.AsBoolean();
      return true;
    case prSSLIgnoreServerCertificateConstraints:
      IgnoreServerCertificateConstraints = Value.AsBoolean();
      return true;
    case prSSLTrustServerCertificate: TrustServerCertificate = Value.AsBoolean(); return true;
    case prSSLIgnoreServerCertificateInsecurity:
      IgnoreServerCertificateInsecurity = Value.AsBoolean();
      return true;
    case prSSLKeyPassword: KeyPassword = Value.AsString(); return true;
    default: return false;
  }
}

bool TSSLOptions::GetProp(int32_t Prop, Variant& Value) const {
  switch (Prop) {
    case prUseSSL: Value = Enabled; return true;
    case prSSLCA: Value = CA; return true;
    case prSSLCert: Value = Cert; return true;
    case prSSLKey: Value = Key; return true;
    case prSSLCipher: Value = Cipher; return true;
    case prSSLIgnoreServerCertificateValidity: Value = IgnoreServerCertificateValidity; return true;
    case prSSLIgnoreServerCertificateConstraints:
      Value = IgnoreServerCertificateConstraints;
      return true;
    case prSSLTrustServerCertificate: Value = TrustServerCertificate; return true;
    case prSSLIgnoreServerCertificateInsecurity:
      Value = IgnoreServerCertificateInsecurity;
      return true;
    case prSSLKeyPassword: Value = KeyPassword; return true;
    default: return false;
  }
}

// ---- TSSHOptions ----

void TSSHOptions::AssignTo(TPersistent* Dest) const {
  // Every SSH field is copied, Enabled included, but only to a record of exactly this class.
  if (auto* dest = SameClass<TSSHOptions>(Dest)) {
    dest->Enabled = Enabled;
    dest->Hostname = Hostname;
    dest->Port = Port;
    dest->Username = Username;
    dest->Password = Password;
    dest->ClientKey = ClientKey;
    dest->ClientKeyPassword = ClientKeyPassword;
    dest->ServerKey = ServerKey;
    dest->Path = Path;
    return;
  }
  TPersistent::AssignTo(Dest);
}

bool TSSHOptions::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prSSHEnabled: Enabled = Value.AsBoolean(); return true;
    case prSSHHostname: Hostname = Value.AsString(); return true;
    case prSSHPort: Port = Value.AsInteger(); return true;
    case prSSHUsername: Username = Value.AsString(); return true;
    case prSSHPassword: Password = Value.AsString(); return true;
    case prSSHClientKey: ClientKey = Value.AsString(); return true;
    case prSSHServerKey: ServerKey = Value.AsString(); return true;
    case prSSHPath: Path = Value.AsString(); return true;
    case prSSHClientKeyPassword: ClientKeyPassword = Value.AsString(); return true;
    default: return false;
  }
}

bool TSSHOptions::GetProp(int32_t Prop, Variant& Value) const {
  switch (Prop) {
    case prSSHEnabled: Value = Enabled; return true;
    case prSSHHostname: Value = Hostname; return true;
    case prSSHPort: Value = Port; return true;
    case prSSHUsername: Value = Username; return true;
    case prSSHPassword: Value = Password; return true;
    case prSSHClientKey: Value = ClientKey; return true;
    case prSSHServerKey: Value = ServerKey; return true;
    case prSSHPath: Value = Path; return true;
    case prSSHClientKeyPassword: Value = ClientKeyPassword; return true;
    default: return false;
  }
}

// ---- Input/output handler ----

void TCRIOHandler::SetHandleFlag(TObject*, bool) {}
// By default a handler reports the flag as clear, and SetHandleFlag does nothing.
bool TCRIOHandler::GetHandleFlag(TObject*) { return false; }
// Renegotiation, connecting, disconnecting, reading, writing, waiting and timeouts have no
// default. Each raises until a provider's handler overrides it.
void TCRIOHandler::Renegotiate(TObject*) { RaiseAbstract("TCRIOHandler.Renegotiate"); }

TObject* TCRIOHandler::Connect(const std::string&, int32_t, THttpOptions*, TProxyOptions*,
                               TSSLOptions*, TSSHOptions*, TIPVersion) {
  RaiseAbstractError();
}

void TCRIOHandler::Disconnect(TObject*) { RaiseAbstract("TCRIOHandler.Disconnect"); }
// The default ProcessHandle does nothing, so a handler need not override it.
void TCRIOHandler::ProcessHandle(TObject*) {}

int32_t TCRIOHandler::ReadNoWait(TObject*, TBytes&, int32_t, int32_t) {
  RaiseAbstract("TCRIOHandler.ReadNoWait", true);
}

int32_t TCRIOHandler::Read(TObject*, TBytes&, int32_t, int32_t) {
  RaiseAbstract("TCRIOHandler.Read", true);
}

int32_t TCRIOHandler::Write(TObject*, const TBytes&, int32_t, int32_t) {
  RaiseAbstract("TCRIOHandler.Write", true);
}

bool TCRIOHandler::WaitForData(TObject*, int32_t) {
  RaiseAbstract("TCRIOHandler.WaitForData", true);
}

int32_t TCRIOHandler::GetTimeout(TObject*) { RaiseAbstract("TCRIOHandler.GetTimeout", true); }
void TCRIOHandler::SetTimeout(TObject*, int32_t) { RaiseAbstract("TCRIOHandler.SetTimeout"); }

// The same client can be added twice; nothing checks for duplicates.
void TCRIOHandler::RegisterClient(TObject* Client) { FClients.push_back(Client); }

// Only the first matching entry is removed, so a client added twice stays listed once. A client
// that is not listed is ignored.
void TCRIOHandler::UnRegisterClient(TObject* Client) {
  auto it = std::find(FClients.begin(), FClients.end(), Client);
  if (it != FClients.end()) FClients.erase(it);
}

// These static helpers forward to the handler's own register and unregister methods.
void TCRIOHandlerUtils::RegisterClient(TCRIOHandler* Handler, TObject* Client) {
  Handler->RegisterClient(Client);
}

void TCRIOHandlerUtils::UnRegisterClient(TCRIOHandler* Handler, TObject* Client) {
  Handler->UnRegisterClient(Client);
}

// ---- Vio over a handler ----

TCRVioHandler::TCRVioHandler(const std::string& Hostname, int32_t Port, TCRIOHandler* Handler,
                             const THttpOptions* HttpOptions, const TProxyOptions* ProxyOptions,
                             const TSSLOptions* SSLOptions, const TSSHOptions* SSHOptions,
                             TIPVersion IPVersion)
    : FHandler(Handler),
      FHostname(Hostname),
      FPort(Port),
      FIPVersion(IPVersion),
      FHttpOptions(std::make_unique<THttpOptions>()),
      FProxyOptions(std::make_unique<TProxyOptions>()),
      FSSLOptions(std::make_unique<TSSLOptions>()),
      FSSHOptions(std::make_unique<TSSHOptions>()) {
  IB_ASSERT(Handler, "CRVio");
  // The vio's HTTP record starts with no proxy record attached, so this copy carries no proxy
  // settings. Proxy settings reach the handler through the separate proxy record below.
  FHttpOptions->Assign(HttpOptions);
  FProxyOptions->Assign(ProxyOptions);
  FSSLOptions->Assign(SSLOptions);
  FSSHOptions->Assign(SSHOptions);
}

TCRVioHandler::~TCRVioHandler() {
  try {
    // This override only disconnects the handle. The base destructor later runs TCRVio::Close,
    // which marks the vio closed and would call the close handler, so the handler is cleared
    // below.
    Close();
  } catch (...) {
  }
  // The base close that the base destructor runs must not call out on an
  // object being torn down.
  SetOnClose(nullptr);
}

// Without a handle, the timeout is the one stored by SetTimeout; 0 if none was set.
int32_t TCRVioHandler::GetTimeout() {
  return FHandle ? FHandler->GetTimeout(FHandle.get()) : FTimeout;
}

// Without a handle, the value is only stored, and Connect applies it to the next handle.
void TCRVioHandler::SetTimeout(int32_t Value) {
  if (FHandle)
    FHandler->SetTimeout(FHandle.get(), Value);
  else
    FTimeout = Value;
}

void TCRVioHandler::Connect() {
  // This reopens the base state (closed flag and read buffer) so that a reconnect after Close
  // reads from a fresh buffer.
  PrepareConnect();
  // The old handle object is deleted before the handler is asked for a new one, so if the
  // handler's Connect throws, the vio is left without a handle and reads and writes move nothing.
  FHandle.reset();
  FHandle.reset(FHandler->Connect(FHostname, FPort, FHttpOptions.get(), FProxyOptions.get(),
                                  FSSLOptions.get(), FSSHOptions.get(), FIPVersion));
  // Only a stored timeout of at least 1 is passed on. With the default of 0, the handle keeps the
  // handler's own timeout.
  if (FHandle && FTimeout >= 1) FHandler->SetTimeout(FHandle.get(), FTimeout);
}

void TCRVioHandler::Close() {
  // The handle object stays owned by the vio after Disconnect, and the base closed flag is not set
  // here.
  if (FHandle) FHandler->Disconnect(FHandle.get());
}

int32_t TCRVioHandler::ReadNoWait(TBytes& Buffer, int32_t Offset, int32_t Count) {
  return FHandle ? FHandler->ReadNoWait(FHandle.get(), Buffer, Offset, Count) : 0;
}

int32_t TCRVioHandler::WriteNoWait(const TBytes& Buffer, int32_t Offset, int32_t Count) {
  // The handler has no separate non-blocking write, so this uses its Write just as Write does.
  return FHandle ? FHandler->Write(FHandle.get(), Buffer, Offset, Count) : 0;
}

int32_t TCRVioHandler::Read(TBytes& Buffer, int32_t Offset, int32_t Count) {
  // This goes through the base buffered Read, which fills its buffer by calling this class's
  // ReadNoWait and so reaches the handler.
  return FHandle ? TCRVio::Read(Buffer, Offset, Count) : 0;
}

int32_t TCRVioHandler::Write(const TBytes& Buffer, int32_t Offset, int32_t Count) {
  // This writes straight to the handler, bypassing the base class's retry loop for zero-length
  // writes.
  return FHandle ? FHandler->Write(FHandle.get(), Buffer, Offset, Count) : 0;
}

bool TCRVioHandler::WaitForData(int32_t Timeout) {
  return FHandle ? FHandler->WaitForData(FHandle.get(), Timeout) : false;
}

void TCRVioHandler::BeginReceive(std::shared_ptr<TBytes>, int32_t, int32_t, TReceiveCallback,
                                 TObject*) {
  // This always raises, so the base receive thread is never started for a handler vio.
  throw Exception(SIOError);
}

int32_t TCRVioHandler::EndReceive(TObject*) { throw Exception(SIOError); }

// Renegotiate, the handle flag calls and ProcessHandle do nothing without a handle; GetHandleFlag
// then reports false.
void TCRVioHandler::Renegotiate() {
  if (FHandle) FHandler->Renegotiate(FHandle.get());
}

void TCRVioHandler::SetHandleFlag(bool Value) {
  if (FHandle) FHandler->SetHandleFlag(FHandle.get(), Value);
}

bool TCRVioHandler::GetHandleFlag() {
  return FHandle ? FHandler->GetHandleFlag(FHandle.get()) : false;
}

void TCRVioHandler::ProcessHandle() {
  if (FHandle) FHandler->ProcessHandle(FHandle.get());
}
