// The database path the client library attaches to, composed from a
// connection's server, port, protocol, IP version, database and encryption
// settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dataaccess/CRVio.h"

// Network protocol of the classic path forms ("Protocol" names the values
// without the underscore).
enum _TIBCProtocol { _TCP = 0, _NetBEUI = 1, _SPX = 2, _Local = 3 };
// Of TIPVersion (dataaccess/CRVio.h), ivIPv4 and ivIPv6 select the
// "inet4://" and "inet6://" forms, ivIPBoth the classic ones.

// Process-wide: when set, a default port ("0", "3050", "gds_db") is written
// into classic paths like any other; false at start.
bool KeepDefaultPort();
void SetKeepDefaultPort(bool value);

// The encryption part of a TCP path: empty when not enabled, else
// "?ssl=true" + "?key=value" for each non-empty value in the order below +
// "??". Raises ECRError naming the key when a value holds '?' or a control
// character (either would change the keys the client reads); values never
// appear in the error.
std::string MakeSSLSuffix(bool enabled, std::string_view serverPublicFile,
                          std::string_view serverPublicPath, std::string_view clientCertFile,
                          std::string_view clientPassPhraseFile,
                          std::string_view clientPassPhrase);

// A port as the client library reads it, wherever it is written (the Port
// key, a server "host/port", a database "host/port:path" or
// "inet://host:port/path"): a number when the text is decimal digits after
// blanks and a sign, which the client cuts to 16 bits (68609 reaches 3073),
// any other text the name of a service ("gds_db"; "0x10" too).
struct TPortText {
  bool IsNumber = false;
  // A number's value, 0 to 65535, or -1 for one the client would cut.
  int32_t Number = -1;
  bool InRange() const { return Number >= 1; }
};
TPortText ReadPortText(std::string_view port);
// A port text ReadPortText reads as a number, as a message shows it: the
// number in decimal, without the blanks, sign or leading zeros written
// ("+03050" is 3050, "-0" is 0). Any other text names a service, and no
// message shows it: it is text of a value, which may hold a comment or
// encryption options.
std::string PortNumberText(std::string_view port);

// Raises ECRError naming the key when Port is a number outside 1 to 65535
// (and the number), or a text holding a separator of the path (":/\\@?[]")
// or a control character; 0 and an empty text name no port, and any other
// service name passes.
void CheckPort(const std::string& port);

// Where the client library sends a database path, read as it reads one:
// after a prefix "inet://", "inet4://" or "inet6://" the server runs to the
// next '/' (host:port, [v6]:port; none there, or the '/' first, and it is
// this machine); in the classic form it runs to the first ':' (after the ']'
// of a bracketed IPv6 address) unless that is the first or last character,
// and its port follows its first '/' (host/port:path; an empty host is this
// machine, so "/3055:/data/a.gdb" names port 3055 here); encryption options
// after the server ("host/port?ssl=true?...??:path") run to their "??", the
// ':' following them. Any other path is a file the client opens itself, or
// an alias of one.
struct TDatabaseNode {
  bool Named = false;  // the client goes to a server
  std::string Prefix;  // the URL prefix; empty in the classic form
  std::string Host;    // as written, an IPv6 address in its brackets
  std::string Port;    // as written; empty where none is
  // The encryption options written after the server ("?ssl=true?...??"),
  // which may hold a pass phrase: never part of Host or Port.
  std::string Options;
  std::string Path;    // what follows the server
};
TDatabaseNode ReadDatabaseNode(const std::string& database);

// A client library's message as a connection shows it when the path it
// was given held encryption options (Use SSL, or a '?' in Data Source or
// Database): the client repeats the path or the host it could not use, and
// the options may hold a pass phrase. Judged on the whole message, every
// stretch from a '?' opening an option ("?ssl=", "?clientPassPhrase=", a '?'
// then a name and '=') to the "??" closing it shows as "?...??", and one
// that nothing closes as "?..." to the end of the message.
std::string HideEncryptionOptions(std::string message);

// The port a database path names on its own, as ReadDatabaseNode reads it;
// empty where it names none.
std::string DatabasePathPort(const std::string& database);

// The path for the client library, every key that says where to connect
// either in it or refused (ECRError, naming the keys; a port shown only as a
// number, never a value's text, which may hold a comment or a pass phrase)
// before any attach:
// - A Data Source is read as one host and its port, the same for every
//   protocol: "host", "host/port", "host:port", an IPv6 address bare
//   ("::1") or in brackets ("[::1]", "[::1]/3051", "[::1]:3051"), "/port"
//   (this machine, in the TCP and URL forms); encryption options may follow
//   ("host/3051?ssl=true??"), closed by their "??" and holding no control
//   character. Any other text (in the host or the port a blank or a
//   control character, an '@' or a '\\', which only some protocols' paths
//   read as separators) is refused (SServerUnreadable). Its own port
//   is the one written, and a Port naming another is refused
//   (SPortGivenTwice). Beside it the Database may not be empty
//   (SDatabaseMissing).
// - Encryption options follow a port in the path sent, the default one
//   written where none is given: without one the client would read them as
//   part of the host (and show them in its error). Only a classic TCP path
//   carries them, with Use SSL off; Data Source's are refused anywhere else
//   (SServerOptionsUnused), and a Database's that the client would read as
//   the host, the port or the file (a URL's, options not closed, a '?' in
//   the file part, a local file's too) as well (SDatabaseOptionsUnread).
// - A database naming its own server (as ReadDatabaseNode reads it; beside a
//   Data Source, a URL or a host before the ':' that is not a drive letter)
//   goes as written; a Port beside it goes into it where it names no port
//   (the default too before options), and one naming another port than its
//   own is refused. A Data Source
//   beside it must name the same host and port, or the two are refused
//   (SServerGivenTwice).
// - Otherwise, with a Data Source, the database is the file on that server
//   ("winserver:C:\\data\\shop.gdb"), in the form the IP version (the URL
//   forms) or the protocol (the classic forms) says; every path is read
//   back as the client reads it, and refused unless it reaches that host
//   and port and opens that database: NetBEUI's "\\\\host\\path" and SPX's
//   "host@path", which this client reads as local files, naming Protocol
//   (SProtocolNotReached).
// - With no server anywhere (or Protocol Local) the client opens the file
//   itself: a server, or a Port other than the default (0, 3050 however
//   written, "gds_db"), would go nowhere and is refused (SLocationUnused),
//   and so is such a port (Port's, or Data Source's) with SPX, whose form
//   carries none, whatever IP Version says.
// An encrypted connection (a non-empty sslSuffix) needs the classic TCP form
// with a Data Source, which always writes a port and the suffix after it;
// any other form raises ECRError rather than going out in the clear. A port
// CheckPort refuses, and a number outside 1 to 65535 inside the server or
// the database, raise before any form is made. isFirebird3 changes nothing.
std::string ComposeDatabasePath(const std::string& server, const std::string& port,
                                _TIBCProtocol protocol, const std::string& database,
                                bool isFirebird3, TIPVersion ipVersion,
                                const std::string& sslSuffix);

inline constexpr const char* SSSLNeedsTCPServer =
    "\"Use SSL\" needs the TCP protocol, IP Version ivIPBoth and a server: this database "
    "path cannot carry the encryption settings";
inline constexpr const char* SPortOutOfRange =
    "Invalid connection parameter or value: Port=%s (a port is 1 to 65535)";
inline constexpr const char* SPortNameInvalid =
    "Invalid connection parameter or value: Port (a port is 1 to 65535, or a service name "
    "without any of : / \\ @ ? [ ] and control characters)";
// The key and the number, the port being inside its value.
inline constexpr const char* SPathPortOutOfRange =
    "Invalid connection parameter or value: %s (its port %s is not 1 to 65535)";
// A port inside the server ("host/port" in Data Source or Database) and a
// different Port, as a key given twice is refused: "Port=3051" (or "Port",
// a service name), "the port 3055" (or "the service"), and the key.
inline constexpr const char* SPortGivenTwice =
    "Connection parameter can't be added twice: %s and %s in %s";
// A Data Source and a database naming its own server, not the same host
// and port. Neither value is shown: a connection string's value may hold a
// comment, or encryption options.
inline constexpr const char* SServerGivenTwice =
    "Connection parameter can't be added twice: Data Source and the server in Database are not "
    "the same server and port";
// A Data Source the client would not read as one host and its port.
inline constexpr const char* SServerUnreadable =
    "Invalid connection parameter or value: Data Source (not one host and its port: host, "
    "host/port, host:port, an IPv6 address, [address]/port or [address]:port)";
// Encryption options in a Database the client would read as the host, the
// port or the file: in a URL, not closed by their "??", or anywhere in the
// file part (a '?' there starts them).
inline constexpr const char* SDatabaseOptionsUnread =
    "Invalid connection parameter or value: Database (encryption options go only after the "
    "server of a classic path, closed by ?? before its ':')";
// An empty Database beside a Data Source.
inline constexpr const char* SDatabaseMissing =
    "Invalid connection parameter or value: Database (empty: beside a Data Source it names the "
    "database on that server)";
// Encryption options written in Data Source where the path would drop,
// double or misread them: beside a Database naming its own server, the
// module's own encryption keys, a URL form or a protocol other than TCP.
inline constexpr const char* SServerOptionsUnused =
    "Connection parameter can't be used: Data Source (its encryption options go only into a "
    "classic TCP path to its own server, with Use SSL off)";
// A key naming where to connect that the path would not carry: the key (a
// Port with its number, or the key alone), what leaves it out and what it
// names ("server" or "port").
inline constexpr const char* SLocationUnused =
    "Connection parameter can't be used: %s (%s takes no %s)";
// A protocol whose path this client library reads as a file on this
// machine (or another server), never the Data Source's: the protocol's name.
inline constexpr const char* SProtocolNotReached =
    "Connection parameter can't be used: Protocol=%s (this client library reads its path as a "
    "file on this machine, not the Data Source's server: it reaches a server over TCP only)";
inline constexpr const char* SSSLInvalidOption =
    "The SSL option %s must not contain '?' or control characters";
