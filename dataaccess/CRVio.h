// The transport option records (HTTP tunnel, proxy, SSL, SSH) with their
// defaults, copying, equality and property ids, and the input/output handler
// that a provider bringing its own transport derives from. Chief header of
// the core's transport component.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// A pluggable transport component. The core ships no transport: connecting
// through the base refuses with "Operation is not supported by the
// database"; a provider with its own transport derives from it.
class TCRIOHandler : public TObject {
  IB_OBJECT_CLASS(TCRIOHandler, TObject)

public:
  TCRIOHandler() = default;
  TCRIOHandler(const TCRIOHandler&) = delete;
  TCRIOHandler& operator=(const TCRIOHandler&) = delete;

  virtual std::string GetHandlerText() const { return {}; }
  // A handle object owned by the caller.
  virtual TObject* Connect(const std::string& Hostname, int32_t Port, THttpOptions* HttpOptions,
                           TProxyOptions* ProxyOptions, TSSLOptions* SSLOptions,
                           TSSHOptions* SSHOptions, TIPVersion IPVersion);
  virtual void Disconnect(TObject* Handle);
};

// Class-level helpers around a handler's clients.
class TCRIOHandlerUtils {
public:
  // Told when a pooled connection that uses a handler goes back to its pool.
  // No handler of this system keeps a client list, so nothing is recorded.
  static void RegisterClient(TCRIOHandler* Handler, TObject* Client);
};
