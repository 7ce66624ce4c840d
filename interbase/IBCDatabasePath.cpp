// Database paths per protocol and IP version, and the encryption suffix.
#include "interbase/IBCDatabasePath.h"

#include <algorithm>
#include <atomic>

#include "foundation/CRTypes.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

std::atomic<bool> keepDefaultPort{false};

constexpr const char* DefaultPort = "3050";

// A port text naming the port the client takes by default: none, 0, the
// number 3050 however written, or the service gds_db.
bool NamesNoPort(const std::string& port) {
  const TPortText read = ReadPortText(port);
  if (read.IsNumber) return read.Number == 0 || read.Number == 3050;
  return port.empty() || SameText(port, "gds_db");
}

// A port to leave out of a classic path.
bool OmitsPort(const std::string& port) {
  return port.empty() || (NamesNoPort(port) && !KeepDefaultPort());
}

// The ASCII lower case of a host name, without the brackets of an IPv6
// address; no host is this machine.
std::string HostKey(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host.empty() ? "localhost" : host;
}

// A Data Source read into the host and the port the path is to carry, the
// one reading for every protocol: "host", "host/port", "host:port", an IPv6
// address bare ("::1", "::1/3051") or in brackets ("[::1]", "[::1]/3051",
// "[::1]:3051"), no host ("/3051": this machine); encryption options may
// follow, closed by their "??" ("host/3051?ssl=true??"). An IPv6 host is
// written in brackets, the only form the client reads one in. Any other
// text the client would not read as one host and its port: a '[' left open,
// a ':' it would take for the end of the server, a port holding a
// separator, a blank or a control character in the host or the port (a
// tab, a comment's blanks), or a separator that only some protocols' paths
// read ('@' before NetBEUI's port or SPX's path, '\\' after NetBEUI's
// server), so that the same text would name another host, port or file
// under another protocol. The options, which only a classic TCP path
// carries, hold what the module's own option values may (a blank, an '@'
// or a '\\' of a pass phrase or a Windows path too), but no control
// character. The key is refused, and nothing of its text is shown.
struct TServerText {
  std::string Host;     // an IPv6 address in its brackets; empty: this machine
  std::string Port;     // as written; empty: none
  std::string Options;  // from the first '?' on, as written
};

[[noreturn]] void RefuseServer() { throw ECRError(0, SServerUnreadable); }

// Encryption options as the client reads them: from a '?' to their first
// "??", which ends them.
bool OptionsClosed(const std::string& options) {
  return options.size() >= 3 && options.find("??") == options.size() - 2;
}

bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

bool ForeignToServer(char c) { return IsControl(c) || c == ' ' || c == '@' || c == '\\'; }

TServerText ReadServer(const std::string& server) {
  TServerText read;
  const size_t question = server.find('?');
  const std::string text = server.substr(0, question);
  if (std::any_of(text.begin(), text.end(), ForeignToServer)) RefuseServer();
  if (question != std::string::npos) {
    // The options end at their first "??", which must end the text.
    read.Options = server.substr(question);
    if (!OptionsClosed(read.Options) ||
        std::any_of(read.Options.begin(), read.Options.end(), IsControl))
      RefuseServer();
  }
  const size_t slash = text.find('/');
  std::string host = text.substr(0, slash);
  if (slash != std::string::npos) read.Port = text.substr(slash + 1);
  if (!host.empty() && host[0] == '[') {
    // [v6], [v6]/port, [v6]:port: the client reads the host to its ']'.
    const size_t close = host.find(']');
    if (close == std::string::npos || close == 1) RefuseServer();
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':' || slash != std::string::npos || close + 2 == host.size())
        RefuseServer();
      read.Port = host.substr(close + 2);
    }
    host.resize(close + 1);
  } else if (const auto colons = std::count(host.begin(), host.end(), ':'); colons == 1) {
    // host:port, never with a '/' port too.
    const size_t colon = host.find(':');
    if (slash != std::string::npos || colon == 0 || colon + 1 == host.size()) RefuseServer();
    read.Port = host.substr(colon + 1);
    host.resize(colon);
  } else if (colons > 1) {
    host = "[" + host + "]";
  }
  read.Host = std::move(host);
  const bool bracketed = !read.Host.empty() && read.Host[0] == '[';
  const std::string_view inner =
      bracketed ? std::string_view(read.Host).substr(1, read.Host.size() - 2) : read.Host;
  if (inner.find_first_of("[]") != std::string_view::npos ||
      read.Port.find_first_of(":/[]") != std::string::npos)
    RefuseServer();
  return read;
}

// The port written before encryption options where none is given: the
// default one, or the default service as Port gave it.
std::string PortBeforeOptions(const std::string& port) {
  return ReadPortText(port).IsNumber || port.empty() ? DefaultPort : port;
}

// The port a path written for this server carries: the server's own, else
// Port's, which a classic path leaves out where it names the default one
// unless options follow (Data Source's own, or the encryption suffix): with
// no port before them the client reads them as part of the host, and its
// error would show them. The URL form keeps a default text.
std::string WrittenPort(const TServerText& server, const std::string& port, bool urlForm,
                        const std::string& sslSuffix) {
  if (!server.Port.empty()) return server.Port;
  if (urlForm || !OmitsPort(port)) return port;
  if (sslSuffix.empty() && server.Options.empty()) return std::string();
  return PortBeforeOptions(port);
}

// Options never reach this form (refused before).
std::string URLPath(const TServerText& server, const std::string& port,
                    const std::string& database, TIPVersion ipVersion) {
  std::string path = ipVersion == ivIPv4 ? "inet4://" : "inet6://";
  path += server.Host;
  if (!port.empty()) path += ":" + port;
  return path + "/" + database;
}

std::string TCPPath(const TServerText& server, const std::string& port,
                    const std::string& database, const std::string& sslSuffix) {
  return server.Host + (port.empty() ? "" : "/" + port) + server.Options + sslSuffix + ":" +
         database;
}

// \\host\path, or \\host@3051\path: the client reads a port (or service)
// after the '@'.
std::string NetBEUIPath(const std::string& host, const std::string& port,
                        const std::string& database) {
  return "\\\\" + host + (OmitsPort(port) ? "" : "@" + port) + "\\" + database;
}

// "Port=3051", or "Port" where it names a service.
std::string PortKeyShown(const std::string& port) {
  return ReadPortText(port).IsNumber ? "Port=" + PortNumberText(port) : "Port";
}

// A port written inside a key's value ("host/port") is a number of 1 to
// 65535 or a service name.
void CheckPortWithin(const char* Key, const std::string& Port) {
  const TPortText read = ReadPortText(Port);
  if (Port.empty() || !read.IsNumber || read.InRange()) return;
  throw ECRError(0, Format(SPathPortOutOfRange, {std::string(Key), PortNumberText(Port)}));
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
// over. The setting's default, however written, names no port of its own.
void CheckServerPort(const char* Key, const std::string& ServerPort, const std::string& Port) {
  if (NamesNoPort(Port) || SamePort(ServerPort, Port)) return;
  const std::string inside = ReadPortText(ServerPort).IsNumber
                                 ? "the port " + PortNumberText(ServerPort)
                                 : std::string("the service");
  throw ECRError(0, Format(SPortGivenTwice, {PortKeyShown(Port), inside, std::string(Key)}));
}

bool IsSafeSSLValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '?' || IsControl(c); });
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

std::string PortNumberText(std::string_view port) {
  const size_t sign = port.find_first_of("+-0123456789");
  const bool negative = port[sign] == '-';
  port.remove_prefix(sign + (port[sign] == '+' || negative ? 1 : 0));
  port.remove_prefix(std::min(port.find_first_not_of('0'), port.size() - 1));
  return (negative && port != "0" ? "-" : "") + std::string(port);
}

void CheckPort(const std::string& port) {
  // 0 names no port here, as an empty text does. A service name is written
  // into the path: one holding a character the client reads as a separator
  // there would change the server or the file it names.
  const TPortText read = ReadPortText(port);
  const bool separates = port.find_first_of(":/\\@?[]") != std::string::npos ||
                         !IsSafeSSLValue(port);
  if (read.IsNumber ? read.Number >= 0 : !separates) return;
  if (!read.IsNumber) throw ECRError(0, SPortNameInvalid);
  throw ECRError(0, Format(SPortOutOfRange, {PortNumberText(port)}));
}

TDatabaseNode ReadDatabaseNode(const std::string& database) {
  TDatabaseNode node;
  for (const char* prefix : {"inet://", "inet4://", "inet6://"}) {
    if (database.rfind(prefix, 0) != 0) continue;
    // inet://host:port/path: the server runs to the first '/'; with none
    // there, or none before it, the server is this machine's and the path
    // is all that follows the prefix.
    node.Named = true;
    node.Prefix = prefix;
    const std::string after = database.substr(node.Prefix.size());
    const size_t slash = after.find('/');
    if (slash == 0 || slash == std::string::npos) {
      node.Path = after;
      return node;
    }
    const std::string server = after.substr(0, slash);
    node.Path = after.substr(slash + 1);
    // The port follows the first ':', after the ']' of an IPv6 address.
    const size_t close = server[0] == '[' ? server.find(']') : 0;
    const size_t colon = close == std::string::npos ? close : server.find(':', close);
    node.Host = server.substr(0, colon);
    if (colon != std::string::npos) node.Port = server.substr(colon + 1);
    return node;
  }
  // host:path, host/port:path: the server runs to the first ':' (after the
  // ']' of an IPv6 address) unless that is the first or the last character;
  // its port follows its first '/'. "/3055:/data/a.gdb" names this machine
  // at port 3055, "/data/x:y.gdb" this machine at the service "data/x".
  if (database.empty()) return node;
  size_t from = 0;
  if (database[0] == '[') {
    from = database.find(']');
    if (from == std::string::npos) return node;
  }
  size_t colon = database.find(':', from);
  // Encryption options written after the server ("host/port?ssl=true??")
  // run to their closing "??"; the server's ':' follows them.
  const size_t question = database.find('?', from);
  const size_t closing =
      question < colon ? database.find("??", question + 1) : std::string::npos;
  if (closing != std::string::npos) colon = database.find(':', closing + 2);
  if (colon == std::string::npos || colon == 0 || colon + 1 == database.size()) return node;
  node.Named = true;
  const size_t serverEnd = closing != std::string::npos ? question : colon;
  const std::string server = database.substr(0, serverEnd);
  node.Options = database.substr(serverEnd, colon - serverEnd);
  node.Path = database.substr(colon + 1);
  const size_t slash = server.find('/', from);
  node.Host = server.substr(0, slash);
  if (slash != std::string::npos) node.Port = server.substr(slash + 1);
  return node;
}

std::string HideEncryptionOptions(std::string message) {
  const auto opensOption = [&](size_t at) {
    size_t end = at + 1;
    while (end < message.size() && ((message[end] | 0x20) >= 'a' && (message[end] | 0x20) <= 'z'))
      ++end;
    return end > at + 1 && end < message.size() && message[end] == '=';
  };
  for (size_t at = message.find('?'); at != std::string::npos; at = message.find('?', at + 1)) {
    if (!opensOption(at)) continue;
    const size_t closing = message.find("??", at + 1);
    const bool closed = closing != std::string::npos;
    const char* shown = closed ? "?...??" : "?...";
    message.replace(at, closed ? closing + 2 - at : std::string::npos, shown);
    at += std::char_traits<char>::length(shown) - 1;
  }
  return message;
}

std::string DatabasePathPort(const std::string& database) {
  return ReadDatabaseNode(database).Port;
}

namespace {

[[noreturn]] void RefuseUnused(const std::string& shown, const char* where, const char* what) {
  throw ECRError(0, Format(SLocationUnused, {shown, std::string(where), std::string(what)}));
}

// Beside a Data Source, a database names a server of its own where the
// client would read one there by itself: a URL, or a host before the ':'.
// One starting with '/' names no host (alone it is this machine, which the
// Data Source names), and a drive letter (one letter, then ':' and a
// backslash or '/': C:\data, D:/data) is none: the client's own form for
// that database on a server is host:C:\data\shop.gdb.
bool NamesItsOwnHost(const TDatabaseNode& node, const std::string& database) {
  if (!node.Named || !node.Prefix.empty()) return node.Named;
  const bool driveLetter = database.size() > 2 && database[1] == ':' &&
                           ((database[0] | 0x20) >= 'a' && (database[0] | 0x20) <= 'z') &&
                           (database[2] == '\\' || database[2] == '/');
  return !node.Host.empty() && !driveLetter;
}

// Encryption options in the file part of a path the client takes as part
// of the file name: it opens (or creates) "x.gdb?ssl=true?...??", and its
// error repeats them, a pass phrase too. A '?' there is read as their start.
void RefuseOptionsInFile(const std::string& file) {
  if (file.find('?') != std::string::npos) throw ECRError(0, SDatabaseOptionsUnread);
}

// A database that names its own server goes as written, the client reading
// its server there. Port joins it where it names no port of its own, and so
// does the default port where encryption options follow the server: with no
// port before them the client reads them as part of the host. Options
// anywhere else in the server (a URL's, or not closed by their "??") would
// be read as the host or the port: refused. A Data Source beside it names
// the same server and port, or the two are refused.
std::string NamedDatabasePath(const TServerText* server, const std::string& port,
                              const TDatabaseNode& node, const std::string& database) {
  if ((node.Host + node.Port).find('?') != std::string::npos ||
      (!node.Options.empty() && !OptionsClosed(node.Options)))
    throw ECRError(0, SDatabaseOptionsUnread);
  RefuseOptionsInFile(node.Path);
  CheckPortWithin("Database", node.Port);
  if (!node.Port.empty()) CheckServerPort("Database", node.Port, port);
  const std::string given = NamesNoPort(port) ? std::string() : port;
  if (server != nullptr) {
    const std::string serverPort = server->Port.empty() ? given : server->Port;
    const std::string databasePort = node.Port.empty() ? given : node.Port;
    // The default port however written, or the same port.
    const bool serverDefault = NamesNoPort(serverPort);
    const bool databaseDefault = NamesNoPort(databasePort);
    const bool samePort = serverDefault || databaseDefault
                              ? serverDefault == databaseDefault
                              : SamePort(serverPort, databasePort);
    if (HostKey(server->Host) != HostKey(node.Host) || !samePort)
      throw ECRError(0, SServerGivenTwice);
  }
  if (!node.Port.empty()) return database;
  const std::string written = !OmitsPort(port)         ? port
                              : node.Options.empty() ? std::string()
                                                     : PortBeforeOptions(port);
  if (written.empty()) return database;
  if (node.Prefix.empty()) return node.Host + "/" + written + node.Options + ":" + node.Path;
  return node.Prefix + node.Host + ":" + written + "/" + node.Path;
}

// The path as the client reads it goes to the host and port the Data Source
// and Port name, and opens the database as given there; any other reading
// would send the login elsewhere (another port, or a local file).
bool ReachesServer(const std::string& path, const TServerText& server, const std::string& port,
                   const std::string& database, const std::string& sslSuffix) {
  const TDatabaseNode read = ReadDatabaseNode(path);
  return read.Named && read.Host == server.Host && read.Port == port && read.Path == database &&
         read.Options == server.Options + sslSuffix;
}

std::string Checked(std::string path, const TServerText& server, const std::string& port,
                    const std::string& database, const std::string& sslSuffix) {
  if (!ReachesServer(path, server, port, database, sslSuffix)) RefuseServer();
  return path;
}

}  // namespace

std::string ComposeDatabasePath(const std::string& server, const std::string& port,
                                _TIBCProtocol protocol, const std::string& database,
                                bool /*isFirebird3*/, TIPVersion ipVersion,
                                const std::string& sslSuffix) {
  CheckPort(port);
  const TDatabaseNode node = ReadDatabaseNode(database);
  const bool ownServer = server.empty() ? node.Named : NamesItsOwnHost(node, database);
  const bool urlForm = ipVersion == ivIPv4 || ipVersion == ivIPv6;
  if (!sslSuffix.empty() && (ownServer || urlForm || protocol != _TCP || server.empty()))
    throw ECRError(0, SSSLNeedsTCPServer);
  if (protocol == _Local && !server.empty())
    RefuseUnused("Data Source", "Protocol=Local", "server");
  TServerText named;
  if (!server.empty()) {
    named = ReadServer(server);
    CheckPortWithin("Data Source", named.Port);
    if (!named.Port.empty()) CheckServerPort("Data Source", named.Port, port);
  }
  // Encryption options written in Data Source go only after its server's
  // port in a classic TCP path, and not beside the module's own: anywhere
  // else they would be dropped, doubled or read as the path.
  if (!named.Options.empty() && (ownServer || urlForm || protocol != _TCP || !sslSuffix.empty()))
    throw ECRError(0, SServerOptionsUnused);
  // Beside a Data Source an empty Database would be read as a local file
  // named after the server ("dbhost:").
  if (!server.empty() && database.empty()) throw ECRError(0, SDatabaseMissing);
  if (ownServer) return NamedDatabasePath(server.empty() ? nullptr : &named, port, node, database);
  RefuseOptionsInFile(database);
  // No server named anywhere: the client opens the file itself, and a port
  // would go nowhere.
  if (protocol == _Local || server.empty()) {
    if (!NamesNoPort(port))
      RefuseUnused(PortKeyShown(port),
                   protocol == _Local ? "Protocol=Local"
                                      : "a Database naming no server, with no Data Source,",
                   "port");
    return database;
  }
  // SPX's form carries no port, and an IP Version choosing a URL changes
  // nothing of that: a Port there is refused, not sent by another road.
  const std::string given = named.Port.empty() ? port : named.Port;
  if (protocol == _SPX && !NamesNoPort(given))
    RefuseUnused(named.Port.empty() ? PortKeyShown(port) : std::string("Data Source"),
                 "Protocol=SPX", "port");
  // The database is the file on the Data Source's server.
  if (urlForm || protocol == _TCP) {
    const std::string written = WrittenPort(named, port, urlForm, sslSuffix);
    return Checked(urlForm ? URLPath(named, written, database, ipVersion)
                           : TCPPath(named, written, database, sslSuffix),
                   named, written, database, sslSuffix);
  }
  // The classic forms of other protocols take the host as read, and the
  // Data Source's own port where it wrote one; they have no form for this
  // machine without a host.
  if (named.Host.empty()) RefuseServer();
  const std::string path = protocol == _NetBEUI ? NetBEUIPath(named.Host, given, database)
                                                : named.Host + "@" + database;
  // Read back as the client library reads it, as the TCP forms are: this
  // one takes "\\host\path" and "host@path" for files on this machine, and
  // would open one of that name where it finds it.
  if (!ReachesServer(path, named, OmitsPort(given) ? std::string() : given, database, ""))
    throw ECRError(0, Format(SProtocolNotReached,
                             {std::string(protocol == _NetBEUI ? "NetBEUI" : "SPX")}));
  return path;
}
