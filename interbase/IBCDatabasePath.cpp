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

// A port written inside a key's value ("host/port") is a number of 1 to
// 65535 or a service name; Key and Value name the value as written.
void CheckPortWithin(const char* Key, const std::string& Value, const std::string& Port) {
  const TPortText read = ReadPortText(Port);
  if (Port.empty() || !read.IsNumber || read.InRange()) return;
  throw ECRError(0, Format(SPathPortOutOfRange, {std::string(Key), Value, Port}));
}

// Two texts naming one port: the same number, or the same service name.
bool SamePort(const std::string& First, const std::string& Second) {
  const TPortText first = ReadPortText(First);
  const TPortText second = ReadPortText(Second);
  if (first.IsNumber || second.IsNumber)
    return first.IsNumber && second.IsNumber && first.Number == second.Number;
  return SameText(First, Second);
}

// The server's own port ("host/port" in Key's value) is the one the path
// takes, so a Port setting naming another one is refused rather than passed
// over. The setting's default texts name no port of their own.
void CheckServerPort(const char* Key, const std::string& ServerPort, const std::string& Port) {
  if (Port.empty() || IsDefaultPort(Port) || SamePort(ServerPort, Port)) return;
  throw ECRError(0, Format(SPortGivenTwice, {Port, ServerPort, std::string(Key)}));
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

TPortText ReadPortText(std::string_view port) {
  TPortText read;
  // As strtoul reads it: blanks, a sign, then digits to the end.
  size_t at = 0;
  while (at < port.size() && (port[at] == ' ' || (port[at] >= '\t' && port[at] <= '\r'))) ++at;
  const bool negative = at < port.size() && port[at] == '-';
  if (at < port.size() && (port[at] == '+' || port[at] == '-')) ++at;
  if (at == port.size()) return read;
  uint32_t value = 0;
  bool large = false;
  for (; at < port.size(); ++at) {
    if (port[at] < '0' || port[at] > '9') return read;
    value = value * 10 + static_cast<uint32_t>(port[at] - '0');
    // Past 16 bits the number is out of range whatever follows.
    if (value > 65535) {
      large = true;
      value = 65536;
    }
  }
  read.IsNumber = true;
  // Negative, it reaches the client as a huge number, -0 as 0.
  if (!large && (!negative || value == 0)) read.Number = static_cast<int32_t>(value);
  return read;
}

void CheckPort(const std::string& port) {
  // 0 names no port here, as an empty text does.
  const TPortText read = ReadPortText(port);
  if (!read.IsNumber || read.Number >= 0) return;
  throw ECRError(0, Format(SPortOutOfRange, {port}));
}

std::string DatabasePathPort(const std::string& database) {
  const size_t scheme = database.find("://");
  if (scheme != std::string::npos) {
    // inet://host:port/path, an IPv6 host in brackets ("[::1]:3050").
    const size_t start = scheme + 3;
    const std::string authority = database.substr(start, database.find('/', start) - start);
    size_t colon = std::string::npos;
    if (!authority.empty() && authority[0] == '[') {
      const size_t close = authority.find(']');
      if (close != std::string::npos && authority.compare(close + 1, 1, ":") == 0)
        colon = close + 1;
    } else if (authority.find(':') == authority.rfind(':')) {
      colon = authority.find(':');
    }
    return colon == std::string::npos ? std::string() : authority.substr(colon + 1);
  }
  // host/port:path; an IPv6 host in brackets holds colons of its own.
  size_t from = 0;
  if (!database.empty() && database[0] == '[') {
    from = database.find(']');
    if (from == std::string::npos) return {};
  }
  const size_t colon = database.find(':', from);
  if (colon == std::string::npos || colon == 0) return {};
  const size_t slash = database.find('/', from);
  return slash < colon ? database.substr(slash + 1, colon - slash - 1) : std::string();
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
  // The database as it stands: the client reads any server it names.
  if (HasURLPrefix(database) || server.empty() || protocol == _Local) {
    const std::string own = DatabasePathPort(database);
    CheckPortWithin("Database", database, own);
    // A file's path names no server ("/data/a:b.gdb" included).
    if (!own.empty() && (HasURLPrefix(database) || database.front() != '/'))
      CheckServerPort("Database", own, port);
    return database;
  }
  const size_t slash = SplitAt(server, '/');
  if (slash != std::string::npos) {
    CheckPortWithin("Data Source", server, server.substr(slash + 1));
    CheckServerPort("Data Source", server.substr(slash + 1), port);
  }
  if (urlForm) return URLPath(server, port, database, ipVersion);
  switch (protocol) {
    case _TCP: return TCPPath(server, port, database, sslSuffix);
    case _NetBEUI: return NetBEUIPath(server, port, database);
    case _SPX: return server + "@" + database;
    case _Local: break;  // returned above
  }
  return database;
}
