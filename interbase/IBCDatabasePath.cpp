// Database paths per protocol and IP version, and the encryption suffix.
#include "interbase/IBCDatabasePath.h"

#include <atomic>

#include "foundation/CRTypes.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

std::atomic<bool> keepDefaultPort{false};

constexpr const char* DefaultPort = "3050";

bool IsDefaultPort(const std::string& port) {
  return port == "0" || port == DefaultPort || SameText(port, "gds_db");
}

// A port to leave out of a classic path.
bool OmitsPort(const std::string& port) {
  return port.empty() || (IsDefaultPort(port) && !KeepDefaultPort());
}

// Position of the first separator when it is not the last character, else npos.
size_t SplitAt(const std::string& text, char separator) {
  const size_t pos = text.find(separator);
  return pos != std::string::npos && pos + 1 < text.size() ? pos : std::string::npos;
}

// The server already names its port ("srv/3055") or is written "srv@...".
bool SplitServer(const std::string& server) {
  return SplitAt(server, '/') != std::string::npos || SplitAt(server, '@') != std::string::npos;
}

bool EndsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

bool HasURLPrefix(const std::string& text) { return text.find("://") != std::string::npos; }

std::string URLPath(const std::string& server, const std::string& port,
                    const std::string& database, TIPVersion ipVersion) {
  std::string path = ipVersion == ivIPv4 ? "inet4://" : "inet6://";
  const size_t slash = SplitAt(server, '/');
  if (slash != std::string::npos)
    return path + server.substr(0, slash) + ":" + server.substr(slash + 1) + "/" + database;
  path += server;
  if (!port.empty()) path += ":" + port;
  if (!server.empty() || !port.empty()) path += "/";
  return path + database;
}

std::string TCPPath(const std::string& server, const std::string& port,
                    const std::string& database, const std::string& sslSuffix) {
  if (SplitServer(server)) return server + sslSuffix + ":" + database;
  std::string written = port;
  if (OmitsPort(port)) {
    if (sslSuffix.empty()) return server + ":" + database;
    // The suffix follows a port, so an encrypted path names the default one.
    if (port.empty() || port == "0") written = DefaultPort;
  }
  return server + (EndsWith(server, '/') ? "" : "/") + written + sslSuffix + ":" + database;
}

std::string NetBEUIPath(const std::string& server, const std::string& port,
                        const std::string& database) {
  const std::string path = "\\\\" + server;
  if (SplitServer(server) || OmitsPort(port)) return path + "\\" + database;
  return path + (EndsWith(server, '@') ? "" : "@") + port + "\\" + database;
}

bool IsSafeSSLValue(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '?' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool KeepDefaultPort() { return keepDefaultPort.load(std::memory_order_relaxed); }

void SetKeepDefaultPort(bool value) { keepDefaultPort.store(value, std::memory_order_relaxed); }

std::string MakeSSLSuffix(bool enabled, std::string_view serverPublicFile,
                          std::string_view serverPublicPath, std::string_view clientCertFile,
                          std::string_view clientPassPhraseFile,
                          std::string_view clientPassPhrase) {
  if (!enabled) return {};
  const struct {
    const char* Key;
    std::string_view Value;
  } options[] = {
      {"serverPublicFile", serverPublicFile},         {"serverPublicPath", serverPublicPath},
      {"clientCertFile", clientCertFile},             {"clientPassPhraseFile", clientPassPhraseFile},
      {"clientPassPhrase", clientPassPhrase},
  };
  std::string pairs;
  for (const auto& option : options) {
    if (option.Value.empty()) continue;
    if (!IsSafeSSLValue(option.Value)) throw ECRError(0, Format(SSSLInvalidOption, {option.Key}));
    pairs += '?';
    pairs += option.Key;
    pairs += '=';
    pairs += option.Value;
  }
  return Format("?ssl=true%s??", {pairs});
}

void CheckPort(const std::string& port) {
  const std::string text = Trim(port);
  size_t digits = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (digits == text.size()) return;  // empty, or a sign alone: no number
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return;  // a service name
  // Leading zeros aside, more than five digits are out of range anyway.
  const size_t first = text.find_first_not_of('0', digits);
  const bool negative = text[0] == '-' && first != std::string::npos;
  if (!negative && (first == std::string::npos ||
                    (text.size() - first <= 5 && std::stoi(text.substr(first)) <= 65535)))
    return;
  throw ECRError(0, Format(SPortOutOfRange, {port}));
}

std::string ComposeDatabasePath(const std::string& server, const std::string& port,
                                _TIBCProtocol protocol, const std::string& database,
                                bool /*isFirebird3*/, TIPVersion ipVersion,
                                const std::string& sslSuffix) {
  CheckPort(port);
  const bool urlForm = ipVersion == ivIPv4 || ipVersion == ivIPv6;
  if (!sslSuffix.empty() &&
      (HasURLPrefix(database) || urlForm || protocol != _TCP || server.empty()))
    throw ECRError(0, SSSLNeedsTCPServer);
  if (HasURLPrefix(database)) return database;
  if (protocol == _Local && !server.empty()) return database;
  if (urlForm) return URLPath(server, port, database, ipVersion);
  if (server.empty()) return database;
  switch (protocol) {
    case _TCP: return TCPPath(server, port, database, sslSuffix);
    case _NetBEUI: return NetBEUIPath(server, port, database);
    case _SPX: return server + "@" + database;
    case _Local: break;  // a local path with a server returned above
  }
  return database;
}
