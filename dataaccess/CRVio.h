// The transport option records (HTTP tunnel, proxy, SSL, SSH) with their
// defaults, copying, equality and property ids, the input/output handler
// that a provider bringing its own transport derives from, and the vio over
// such a handler. Chief header of the core's transport layer: it also brings
// the vio base (CRVioBase.h) and the line-oriented web handler
// (CRWebHandler.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRVioBase.h"
#include "dataaccess/CRWebHandler.h"
#include "runtime/Classes.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

enum TCRSocksVersion : uint8_t { svNoSocks = 0, svSocks4 = 1, svSocks5 = 2 };
enum THttpAuthenticationType : uint8_t { atBasic = 0, atBearerToken = 1 };
enum TCRProxyType : uint8_t { ptAll = 0, ptHttp = 1, ptHttps = 2, ptFtp = 3, ptSocks = 4 };
enum TIPVersion : uint8_t { ivIPv4 = 0, ivIPv6 = 1, ivIPBoth = 2 };

// Each record answers the property ids of its own fields through SetProp and
// GetProp, which return false for any other id; the connection asks the four
// in turn. Secret fields (passwords, keys, tokens) live in memory only and
// are never written to any log or text by these classes.

class TProxyOptions : public TPersistent {
  IB_OBJECT_CLASS(TProxyOptions, TPersistent)

public:
  using TGetProxyType = std::function<TCRProxyType()>;

  TProxyOptions() = default;

  // Hostname, Port, Username, Password, SocksVersion and UseSystemSettings
  // equal (text exactly); ResolveDNS does not count. False for nil.
  bool Equals(const TProxyOptions* Other) const;
  // The proxy the environment names for this record's proxy type (the
  // handler's, ptSocks without one), falling back to the one for all types.
  // False (Host empty, Port 0) when there is none.
  bool GetSystemProxy(std::string& Host, int32_t& Port) const;

  bool SetProp(int32_t Prop, const Variant& Value);
  bool GetProp(int32_t Prop, Variant& Value) const;

  std::string Hostname;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;
  bool UseSystemSettings = false;
  TGetProxyType OnGetProxyType;

protected:
  // Copies every field to a record of exactly this class.
  void AssignTo(TPersistent* Dest) const override;
};

class THttpOptions : public TPersistent {
  IB_OBJECT_CLASS(THttpOptions, TPersistent)

public:
  THttpOptions() = default;

  // Url, Username, Password, Token, AuthenticationType and
  // TrustServerCertificate equal; Enabled and the proxy options do not
  // count. False for nil.
  bool Equals(const THttpOptions* Other) const;

  // The attached proxy options; ArgumentException "ProxyOptions" when none.
  TProxyOptions* GetProxyOptions() const;
  // Attaches a record without owning it (nil detaches).
  void SetProxyOptions(TProxyOptions* Value) { FProxyOptions = Value; }
  bool HasProxyOptions() const { return FProxyOptions != nullptr; }

  bool SetProp(int32_t Prop, const Variant& Value);
  bool GetProp(int32_t Prop, Variant& Value) const;

  bool Enabled = false;
  std::string Url;
  std::string Username;
  std::string Password;
  std::string Token;
  THttpAuthenticationType AuthenticationType = atBasic;
  bool TrustServerCertificate = false;

protected:
  // Copies the fields to a THttpOptions or a descendant; when both have
  // proxy options attached, the source's are assigned to the destination's.
  void AssignTo(TPersistent* Dest) const override;

private:
  TProxyOptions* FProxyOptions = nullptr;
};

class TSSLOptions : public TPersistent {
  IB_OBJECT_CLASS(TSSLOptions, TPersistent)

public:
  TSSLOptions() = default;

  // Every field equal, Enabled included. False for nil.
  bool Equals(const TSSLOptions* Other) const;

  bool SetProp(int32_t Prop, const Variant& Value);
  bool GetProp(int32_t Prop, Variant& Value) const;

  bool Enabled = false;
  std::string CA;
  std::string Cert;
  std::string Key;
  std::string KeyPassword;
  std::string Cipher;
  bool IgnoreServerCertificateValidity = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool TrustServerCertificate = false;

protected:
  void AssignTo(TPersistent* Dest) const override;
};

class TSSHOptions : public TPersistent {
  IB_OBJECT_CLASS(TSSHOptions, TPersistent)

public:
  TSSHOptions() = default;

  bool SetProp(int32_t Prop, const Variant& Value);
  bool GetProp(int32_t Prop, Variant& Value) const;

  bool Enabled = false;
  std::string Hostname;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  std::string ClientKey;
  std::string ClientKeyPassword;
  std::string ServerKey;
  std::string Path;

protected:
  void AssignTo(TPersistent* Dest) const override;
};

// ---- Input/output handler ----

// A pluggable transport component: a provider that brings a transport
// derives from it; the core ships none. Handle operations act on the handle
// object that Connect gave out and need no instance (static members stand
// for class operations; the virtual forms let a subclass fill them).
class TCRIOHandler : public TObject {
  IB_OBJECT_CLASS(TCRIOHandler, TObject)

public:
  TCRIOHandler() = default;
  TCRIOHandler(const TCRIOHandler&) = delete;
  TCRIOHandler& operator=(const TCRIOHandler&) = delete;

  virtual void SetHandleFlag(TObject* Handle, bool Value);
  virtual bool GetHandleFlag(TObject* Handle);
  virtual void Renegotiate(TObject* Handle);
  virtual std::string GetHandlerText() const { return {}; }
  // A handle object owned by the caller.
  virtual TObject* Connect(const std::string& Hostname, int32_t Port, THttpOptions* HttpOptions,
                           TProxyOptions* ProxyOptions, TSSLOptions* SSLOptions,
                           TSSHOptions* SSHOptions, TIPVersion IPVersion);
  virtual void Disconnect(TObject* Handle);
  virtual void ProcessHandle(TObject* Handle);
  virtual int32_t ReadNoWait(TObject* Handle, TBytes& Buffer, int32_t Offset, int32_t Count);
  virtual int32_t Read(TObject* Handle, TBytes& Buffer, int32_t Offset, int32_t Count);
  virtual int32_t Write(TObject* Handle, const TBytes& Buffer, int32_t Offset, int32_t Count);
  virtual bool WaitForData(TObject* Handle, int32_t Timeout);
  virtual int32_t GetTimeout(TObject* Handle);
  virtual void SetTimeout(TObject* Handle, int32_t Value);

  // The registered clients (not owned), in the order they came.
  void RegisterClient(TObject* Client);
  void UnRegisterClient(TObject* Client);
  const std::vector<TObject*>& Clients() const { return FClients; }

private:
  std::vector<TObject*> FClients;
};

// Class-level helpers around a handler's clients.
class TCRIOHandlerUtils {
public:
  // A pooled connection that uses a handler registers as it goes back to
  // its pool.
  static void RegisterClient(TCRIOHandler* Handler, TObject* Client);
  static void UnRegisterClient(TCRIOHandler* Handler, TObject* Client);
};

// A vio that hands every operation to a handler's handle. Without a handle
// (before Connect) reads and writes move nothing and the timeout is kept to
// be applied to the next handle.
class TCRVioHandler : public TCRVio {
  IB_OBJECT_CLASS(TCRVioHandler, TCRVio)

public:
  // Handler is required; the four records are copied into the vio's own.
  TCRVioHandler(const std::string& Hostname, int32_t Port, TCRIOHandler* Handler,
                const THttpOptions* HttpOptions, const TProxyOptions* ProxyOptions,
                const TSSLOptions* SSLOptions, const TSSHOptions* SSHOptions,
                TIPVersion IPVersion);
  ~TCRVioHandler() override;

  int32_t GetTimeout() override;
  void SetTimeout(int32_t Value) override;
  int32_t GetReceiveTimeout() override { return GetTimeout(); }
  void SetReceiveTimeout(int32_t Value) override { SetTimeout(Value); }
  void Connect() override;
  void Close() override;
  int32_t ReadNoWait(TBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t WriteNoWait(const TBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(TBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const TBytes& Buffer, int32_t Offset, int32_t Count) override;
  bool WaitForData(int32_t Timeout) override;
  // The handler's handles read their own data: "Input/Output error".
  void BeginReceive(std::shared_ptr<TBytes> Bytes, int32_t Offset, int32_t Count,
                    TReceiveCallback Callback, TObject* State) override;
  int32_t EndReceive(TObject* Result) override;

  void Renegotiate();
  void SetHandleFlag(bool Value);
  bool GetHandleFlag();
  void ProcessHandle();

  TObject* Handle() const { return FHandle.get(); }
  const THttpOptions& HttpOptions() const { return *FHttpOptions; }
  const TProxyOptions& ProxyOptions() const { return *FProxyOptions; }
  const TSSLOptions& SSLOptions() const { return *FSSLOptions; }
  const TSSHOptions& SSHOptions() const { return *FSSHOptions; }

private:
  TCRIOHandler* FHandler;
  std::unique_ptr<TObject> FHandle;
  std::string FHostname;
  int32_t FPort;
  int32_t FTimeout = 0;
  TIPVersion FIPVersion;
  std::unique_ptr<THttpOptions> FHttpOptions;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<TSSLOptions> FSSLOptions;
  std::unique_ptr<TSSHOptions> FSSHOptions;
};
