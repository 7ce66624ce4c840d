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

// Raises ECRError naming the key and the value when Port is a number outside
// 1 to 65535; 0 and an empty text name no port, and a service name passes.
void CheckPort(const std::string& port);

// The port a database path names on its own, by the client's forms
// "host/port:path" and "inet://host:port/path"; empty where it names none.
std::string DatabasePathPort(const std::string& database);

// The path for the client library. A database holding "://" is taken as it
// stands, and so is any database while no server is named: it names its own
// ("host/port:path"), or it is a file the client library opens itself,
// whatever the IP version. Otherwise the form follows the IP version (the URL
// forms) or the protocol (the classic forms). An encrypted connection (a
// non-empty sslSuffix) needs the classic TCP form with a server, which always
// writes a port and the suffix after it; any other form raises ECRError
// rather than going out in the clear. A port CheckPort refuses, and a number
// outside 1 to 65535 as the server's port ("host/port") or as the port of a
// database that names its own server, raise before any form is made; so
// does such a port, the server's or the database's, other than the one port
// names (unless port is empty or a default text: "0", "3050", "gds_db").
// isFirebird3 changes nothing in the path.
std::string ComposeDatabasePath(const std::string& server, const std::string& port,
                                _TIBCProtocol protocol, const std::string& database,
                                bool isFirebird3, TIPVersion ipVersion,
                                const std::string& sslSuffix);

inline constexpr const char* SSSLNeedsTCPServer =
    "\"Use SSL\" needs the TCP protocol, IP Version ivIPBoth and a server: this database "
    "path cannot carry the encryption settings";
inline constexpr const char* SPortOutOfRange =
    "Invalid connection parameter or value: Port=%s (a port is 1 to 65535)";
// The key and its value as written, the port being inside it.
inline constexpr const char* SPathPortOutOfRange =
    "Invalid connection parameter or value: %s=%s (its port %s is not 1 to 65535)";
// A port inside the server ("host/port" in Data Source or Database) and a
// different Port, as a key given twice is refused.
inline constexpr const char* SPortGivenTwice =
    "Connection parameter can't be added twice: Port=%s and the port %s in %s";
inline constexpr const char* SSSLInvalidOption =
    "The SSL option %s must not contain '?' or control characters";
