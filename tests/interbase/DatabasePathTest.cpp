// Database paths for every protocol and IP version, the encryption suffix, the
// refusal of settings that would send an encrypted connection in the clear,
// and of keys naming where to connect that the path would not carry.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CRTypes.h"
#include "interbase/IBCDatabasePath.h"
#include "tests/support/MessageOf.h"

namespace {

// Restores the process-wide KeepDefaultPort after a test that sets it.
class KeepDefaultPortScope {
public:
  explicit KeepDefaultPortScope(bool value) : saved_(KeepDefaultPort()) {
    SetKeepDefaultPort(value);
  }
  ~KeepDefaultPortScope() { SetKeepDefaultPort(saved_); }

private:
  bool saved_;
};

struct PathCase {
  const char* name;
  std::string server;
  std::string port;
  _TIBCProtocol protocol;
  TIPVersion ipVersion;
  bool keepDefaultPort;
  std::string ssl;
  std::string path;
};

const std::string DB = "/data/x.gdb";
const std::string SSL = "?ssl=true??";

std::string Compose(const PathCase& c, const std::string& database = DB) {
  KeepDefaultPortScope keep(c.keepDefaultPort);
  return ComposeDatabasePath(c.server, c.port, c.protocol, database, false, c.ipVersion, c.ssl);
}

}  // namespace

TEST(DatabasePath, ComposesEachForm) {
  const PathCase cases[] = {
      {"TCP default port", "srv", "3050", _TCP, ivIPBoth, false, "", "srv:/data/x.gdb"},
      {"TCP port 0", "srv", "0", _TCP, ivIPBoth, false, "", "srv:/data/x.gdb"},
      {"TCP gds_db any case", "srv", "GDS_DB", _TCP, ivIPBoth, false, "", "srv:/data/x.gdb"},
      {"TCP empty port", "srv", "", _TCP, ivIPBoth, true, "", "srv:/data/x.gdb"},
      {"TCP KeepDefaultPort", "srv", "3050", _TCP, ivIPBoth, true, "", "srv/3050:/data/x.gdb"},
      {"TCP explicit port", "srv", "3051", _TCP, ivIPBoth, false, "", "srv/3051:/data/x.gdb"},
      {"TCP server ends with /", "srv/", "3051", _TCP, ivIPBoth, false, "",
       "srv/3051:/data/x.gdb"},
      {"TCP server names its port", "srv/3055", "3050", _TCP, ivIPBoth, false, "",
       "srv/3055:/data/x.gdb"},
      {"TCP no server", "", "3050", _TCP, ivIPBoth, false, "", "/data/x.gdb"},
      {"inet4", "srv", "3050", _TCP, ivIPv4, false, "", "inet4://srv:3050//data/x.gdb"},
      {"inet6", "srv", "3050", _TCP, ivIPv6, false, "", "inet6://srv:3050//data/x.gdb"},
      {"inet6 srv/4000", "srv/4000", "3050", _TCP, ivIPv6, false, "",
       "inet6://srv:4000//data/x.gdb"},
      {"inet6 empty port", "srv", "", _TCP, ivIPv6, false, "", "inet6://srv//data/x.gdb"},
      // No server named: the client opens the file itself, whatever the IP
      // version.
      {"inet4 no server", "", "", _TCP, ivIPv4, false, "", "/data/x.gdb"},
      {"inet6 no server", "", "gds_db", _TCP, ivIPv6, false, "", "/data/x.gdb"},
      // NetBEUI and SPX under an IP version choosing a URL.
      {"NetBEUI inet4", "srv", "4000", _NetBEUI, ivIPv4, false, "",
       "inet4://srv:4000//data/x.gdb"},
      {"SPX inet6", "srv", "", _SPX, ivIPv6, false, "", "inet6://srv//data/x.gdb"},
      {"Local without server", "", "3050", _Local, ivIPBoth, false, "", "/data/x.gdb"},
      // Encrypted: the port is always written, the suffix after it.
      {"SSL default port", "srv", "3050", _TCP, ivIPBoth, false, SSL,
       "srv/3050?ssl=true??:/data/x.gdb"},
      {"SSL empty port", "srv", "", _TCP, ivIPBoth, false, SSL,
       "srv/3050?ssl=true??:/data/x.gdb"},
      {"SSL port 0", "srv", "0", _TCP, ivIPBoth, false, SSL, "srv/3050?ssl=true??:/data/x.gdb"},
      {"SSL gds_db", "srv", "gds_db", _TCP, ivIPBoth, false, SSL,
       "srv/gds_db?ssl=true??:/data/x.gdb"},
      {"SSL explicit port", "srv", "3051", _TCP, ivIPBoth, false, SSL,
       "srv/3051?ssl=true??:/data/x.gdb"},
      {"SSL server names its port", "srv/3055", "3055", _TCP, ivIPBoth, false, SSL,
       "srv/3055?ssl=true??:/data/x.gdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compose(c), c.path) << c.name;
}

TEST(DatabasePath, PassesAURLThrough) {
  const PathCase c{"", "", "3050", _NetBEUI, ivIPv6, true, "", ""};
  EXPECT_EQ(Compose(c, "inet://host:3050/db"), "inet://host:3050/db");
}

TEST(DatabasePath, RefusesEncryptionWhereThePathCannotCarryIt) {
  const PathCase cases[] = {
      {"inet4", "srv", "3050", _TCP, ivIPv4, false, SSL, ""},
      {"inet6 srv/4000", "srv/4000", "3050", _TCP, ivIPv6, false, SSL, ""},
      {"NetBEUI", "srv", "4000", _NetBEUI, ivIPBoth, false, SSL, ""},
      {"SPX", "srv", "4000", _SPX, ivIPBoth, false, SSL, ""},
      {"Local", "srv", "4000", _Local, ivIPBoth, false, SSL, ""},
      {"TCP without server", "", "3051", _TCP, ivIPBoth, false, SSL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Compose(c);
      ADD_FAILURE() << "composed";
    } catch (const ECRError& e) {
      EXPECT_EQ(e.Message, SSSLNeedsTCPServer);
    }
  }
  const PathCase tcp{"", "srv", "3051", _TCP, ivIPBoth, false, SSL, ""};
  EXPECT_THROW(Compose(tcp, "inet://host/db"), ECRError);
}

TEST(DatabasePath, ADatabaseNamingItsServerGoesAsWritten) {
  for (TIPVersion version : {ivIPv4, ivIPv6, ivIPBoth}) {
    SCOPED_TRACE(int(version));
    EXPECT_EQ(ComposeDatabasePath("", "3050", _TCP, "srv/3051:/data/x.gdb", false, version, ""),
              "srv/3051:/data/x.gdb");
  }
}

// One rule for a port wherever it is written, as the client reads it: a
// number (blanks and a sign first), or a service name.
TEST(DatabasePath, ReadsAPortAsTheClientDoes) {
  const struct {
    const char* text;
    bool number;
    int32_t value;  // -1: a number the client would cut
  } cases[] = {
      {"3050", true, 3050},      {"1", true, 1},          {"65535", true, 65535},
      {"00065535", true, 65535}, {" 3050", true, 3050},   {"+3050", true, 3050},
      {"0", true, 0},            {"-0", true, 0},         {"65536", true, -1},
      {"68609", true, -1},       {"-1", true, -1},        {"99999999999999999999", true, -1},
      {"gds_db", false, -1},     {"0x10", false, -1},     {"$10", false, -1},
      {"3050 ", false, -1},      {"", false, -1},         {"+", false, -1},
      {"30a", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TPortText read = ReadPortText(c.text);
    EXPECT_EQ(read.IsNumber, c.number);
    EXPECT_EQ(read.Number, c.value);
    EXPECT_EQ(read.InRange(), c.value >= 1);
  }
}

TEST(DatabasePath, FindsThePortADatabaseNames) {
  const struct {
    const char* database;
    const char* port;
  } cases[] = {
      {"srv/3051:/data/x.gdb", "3051"},        {"127.0.0.1/68609:/data/x.fdb", "68609"},
      {"[::1]/3051:/data/x.gdb", "3051"},      {"srv:/data/x.gdb", ""},
      {"/data/x.gdb", ""},                     {"C:/data/x.gdb", ""},
      {"srv/:/data/x.gdb", ""},                {"srv/gds_db:/data/x.gdb", "gds_db"},
      {"inet://srv:3051//data/x.gdb", "3051"}, {"inet6://[::1]:70000/x.gdb", "70000"},
      {"inet4://srv/x.gdb", ""},               {"inet6://::1/x.gdb", ":1"},
      {"inet://srv:3051", ""},                 {"/3055:/data/x.gdb", "3055"},
      {"/data/x:y.gdb", "data/x"},             {"inet://:3051//data/x.gdb", "3051"},
      {"INET://srv:3051/x.gdb", ""},           {"[::1]:/data/x.gdb", ""},
      {"/data/x.gdb:", ""},                    {"srv/3051?ssl=true??:/x.gdb", "3051"},
      {"srv/3051?ssl=true?serverPublicFile=C:/k??:/x.gdb", "3051"},
  };
  for (const auto& c : cases) EXPECT_EQ(DatabasePathPort(c.database), c.port) << c.database;
}

// Whether the client goes to a server for a path, as it reads one: what a
// forked process is refused where the answer is no (a local database).
TEST(DatabasePath, ReadsWhetherAPathNamesAServer) {
  const struct {
    const char* path;
    bool named;
  } cases[] = {
      {"srv:/data/x.gdb", true},           {"srv/3051:/data/x.gdb", true},
      {"[::1]/3051:/data/x.gdb", true},    {"inet://srv/x.gdb", true},
      {"inet6://[::1]:3051/x.gdb", true},  {"/3055:/data/x.gdb", true},
      {"/data/x:y.gdb", true},             {"srv/3051?ssl=true??:/x.gdb", true},
      {"/data/x.gdb", false},              {"x.gdb", false},
      {"\\\\srv\\x.gdb", false},       {"srv@/data/x.gdb", false},
      {":/data/x.gdb", false},             {"/data/x.gdb:", false},
      {"::1/3051:/data/x.gdb", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDatabaseNode(c.path).Named, c.named) << c.path;
}

TEST(DatabasePath, RefusesAPortOutOfRangeInsideAPath) {
  const struct {
    std::string server;
    std::string database;
    TIPVersion version;
    const char* refusal;  // null: composed
  } cases[] = {
      {"", "srv/68609:/x.fdb", ivIPBoth,
       "Invalid connection parameter or value: Database (its port 68609 is not 1 to 65535)"},
      {"", "srv/0:/x.fdb", ivIPv6,
       "Invalid connection parameter or value: Database (its port 0 is not 1 to 65535)"},
      {"srv", "inet://h:65536/x.fdb", ivIPBoth,
       "Invalid connection parameter or value: Database (its port 65536 is not 1 to 65535)"},
      {"srv/68609", "/x.fdb", ivIPv4,
       "Invalid connection parameter or value: Data Source (its port 68609 is not 1 to 65535)"},
      // The number, as the client reads it: not the text as written.
      {"", "srv/+0070000:/x.fdb", ivIPBoth,
       "Invalid connection parameter or value: Database (its port 70000 is not 1 to 65535)"},
      {"", "srv/ -00:/x.fdb", ivIPBoth,
       "Invalid connection parameter or value: Database (its port 0 is not 1 to 65535)"},
      {"[::1]:-7", "/x.fdb", ivIPBoth,
       "Invalid connection parameter or value: Data Source (its port -7 is not 1 to 65535)"},
      {"srv/65535", "/x.fdb", ivIPBoth, nullptr},
      {"srv/fb_alt", "/x.fdb", ivIPBoth, nullptr},
      {"", "srv/gds_db:/x.fdb", ivIPBoth, nullptr},
      // Beside a server too: the client reads the database's own server.
      {"srv", "h/68609:/x.fdb", ivIPBoth,
       "Invalid connection parameter or value: Database (its port 68609 is not 1 to 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.database);
    try {
      ComposeDatabasePath(c.server, "", _TCP, c.database, false, c.version, "");
      EXPECT_EQ(c.refusal, nullptr);
    } catch (const ECRError& e) {
      ASSERT_NE(c.refusal, nullptr) << e.Message;
      EXPECT_EQ(e.Message, c.refusal);
    }
  }
}

namespace {

// A port given twice, as a refusal names it: a port number as such, a
// service name (text of a value) not at all.
std::string PortTwice(const std::string& port, const std::string& inside, const char* key) {
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  return "Connection parameter can't be added twice: " +
         (digits(port) ? "Port=" + port : std::string("Port")) + " and " +
         (digits(inside) ? "the port " + inside : std::string("the service")) + " in " + key;
}

}  // namespace

// The server's own port is the one reached: a port setting naming another
// is refused, naming both, in every form the server's port goes into, and
// so is one beside a database that names its own server and port. A default
// text names no port of its own, whatever KeepDefaultPort says.
TEST(DatabasePath, RefusesTwoPortsThatDisagree) {
  const struct {
    std::string server;
    std::string port;
    _TIBCProtocol protocol;
    TIPVersion version;
    bool keepDefaultPort;
    const char* path;  // null: refused naming port and the server's one
    std::string database = DB;
  } cases[] = {
      {"srv/3055", "3051", _TCP, ivIPBoth, false, nullptr},
      {"srv/3055", "3051", _TCP, ivIPv4, false, nullptr},
      {"srv/3055", "3051", _TCP, ivIPv6, false, nullptr},
      {"srv/3055", "3051", _SPX, ivIPBoth, false, nullptr},
      {"srv/3055", "3051", _NetBEUI, ivIPBoth, false, nullptr},
      {"srv/fb_alt", "3051", _TCP, ivIPBoth, false, nullptr},
      {"srv/3055", "fb_alt", _TCP, ivIPBoth, false, nullptr},
      {"srv/3055", "03055", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb"},
      {"srv/+3055", "3055", _TCP, ivIPBoth, false, "srv/+3055:/data/x.gdb"},
      {"srv/fb_alt", "FB_ALT", _TCP, ivIPBoth, false, "srv/fb_alt:/data/x.gdb"},
      {"srv/3055", "3055", _TCP, ivIPv4, false, "inet4://srv:3055//data/x.gdb"},
      {"srv/3055", "3050", _TCP, ivIPBoth, true, "srv/3055:/data/x.gdb"},
      {"srv/3055", "0", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb"},
      {"srv/3055", "gds_db", _TCP, ivIPBoth, true, "srv/3055:/data/x.gdb"},
      {"srv/3055", "", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb"},
      // Port's default however written names no port of its own.
      {"srv/3055", "+3050", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb"},
      {"srv/3055", "03050", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb"},
      // A database naming its own server and port, in each form.
      {"", "3051", _TCP, ivIPBoth, false, nullptr, "srv/3055:/data/x.gdb"},
      {"", "3051", _TCP, ivIPv4, false, nullptr, "srv/3055:/data/x.gdb"},
      {"", "3051", _Local, ivIPBoth, false, nullptr, "srv/3055:/data/x.gdb"},
      {"srv", "3051", _TCP, ivIPBoth, false, nullptr, "inet://srv:3055/data/x.gdb"},
      {"", "3051", _TCP, ivIPBoth, false, nullptr, "[::1]/3055:/data/x.gdb"},
      {"", "3051", _TCP, ivIPBoth, false, nullptr, "srv/fb_alt:/data/x.gdb"},
      {"", "3055", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb", "srv/3055:/data/x.gdb"},
      {"", "3050", _TCP, ivIPBoth, true, "srv/3055:/data/x.gdb", "srv/3055:/data/x.gdb"},
      {"", "+3050", _TCP, ivIPBoth, false, "srv/3055:/data/x.gdb", "srv/3055:/data/x.gdb"},
      // Port's default joins a database naming no port only as KeepDefaultPort says.
      {"", "3050", _TCP, ivIPBoth, true, "srv/3050:/data/x.gdb", "srv:/data/x.gdb"},
      {"", "3050", _TCP, ivIPBoth, false, "srv:/data/x.gdb", "srv:/data/x.gdb"},
      // The client reads this one as its server's service "data/a/b".
      {"", "3051", _TCP, ivIPBoth, false, nullptr, "/data/a/b:c.gdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.port + " " + std::to_string(int(c.protocol)) + " " +
                 std::to_string(int(c.version)) + " " + c.database);
    KeepDefaultPortScope keep(c.keepDefaultPort);
    try {
      const std::string path =
          ComposeDatabasePath(c.server, c.port, c.protocol, c.database, false, c.version, "");
      ASSERT_NE(c.path, nullptr) << path;
      EXPECT_EQ(path, c.path);
    } catch (const ECRError& e) {
      ASSERT_EQ(c.path, nullptr) << e.Message;
      const std::string own = c.database == DB ? c.server.substr(4) : DatabasePathPort(c.database);
      EXPECT_EQ(e.Message, PortTwice(c.port, own, c.database == DB ? "Data Source" : "Database"));
    }
  }
  // Encrypted alike.
  EXPECT_THROW(ComposeDatabasePath("srv/3055", "3051", _TCP, DB, false, ivIPBoth, SSL), ECRError);
}

namespace {

// Neither server is shown: a value may hold a comment, or encryption options.
const std::string ServerTwice =
    "Connection parameter can't be added twice: Data Source and the server in Database are not "
    "the same server and port";

const std::string NoServer = "a Database naming no server, with no Data Source,";

std::string Unused(const std::string& shown, const std::string& where, const char* what) {
  return "Connection parameter can't be used: " + shown + " (" + where + " takes no " + what +
         ")";
}

std::string NotReached(const std::string& protocol) {
  return "Connection parameter can't be used: Protocol=" + protocol +
         " (this client library reads its path as a file on this machine, not the Data "
         "Source's server: it reaches a server over TCP only)";
}

}  // namespace

// Every key that says where to connect (Data Source, Port, Protocol, the
// server a Database names as the client reads it) is in the path the client
// receives, or the settings are refused naming the keys.
TEST(DatabasePath, EveryKeyNamingWhereToConnectIsUsedOrRefused) {
  const struct {
    std::string server;
    std::string port;
    _TIBCProtocol protocol;
    TIPVersion version;
    std::string database;
    std::string path;     // empty: refused
    std::string refusal;  // the message, when refused
  } cases[] = {
      // A Database naming its server, no Data Source: Port joins it where
      // it names no port, whatever the IP version.
      {"", "", _TCP, ivIPBoth, "srv:/d.gdb", "srv:/d.gdb", ""},
      {"", "3050", _TCP, ivIPBoth, "srv:/d.gdb", "srv:/d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "srv:/d.gdb", "srv/3051:/d.gdb", ""},
      {"", "3051", _TCP, ivIPv4, "srv:/d.gdb", "srv/3051:/d.gdb", ""},
      {"", "fb_alt", _TCP, ivIPBoth, "srv:/d.gdb", "srv/fb_alt:/d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "srv/:/d.gdb", "srv/3051:/d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "srv/3051:/d.gdb", "srv/3051:/d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "srv/3055:/d.gdb", "", PortTwice("3051", "3055", "Database")},
      {"", "3051", _TCP, ivIPBoth, "srv/gds_db:/d.gdb", "", PortTwice("3051", "gds_db", "Database")},
      {"", "3051", _Local, ivIPBoth, "srv:/d.gdb", "srv/3051:/d.gdb", ""},
      // The URL forms.
      {"", "3051", _TCP, ivIPBoth, "inet://srv/d.gdb", "inet://srv:3051/d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "inet4://srv//d.gdb", "inet4://srv:3051//d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "inet6://[::1]//d.gdb", "inet6://[::1]:3051//d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "inet:///d.gdb", "inet://:3051//d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "inet://srv:3051//d.gdb", "inet://srv:3051//d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "inet://srv:3055//d.gdb", "",
       PortTwice("3051", "3055", "Database")},
      // Only these prefixes, in lower case: another is a classic server.
      {"", "3051", _TCP, ivIPBoth, "INET://srv/d.gdb", "INET/3051://srv/d.gdb", ""},
      // A path starting with '/' and holding a ':' names this machine's
      // server at the port (or service) before that ':'.
      {"", "", _TCP, ivIPBoth, "/3055:/d.gdb", "/3055:/d.gdb", ""},
      {"", "3055", _TCP, ivIPBoth, "/3055:/d.gdb", "/3055:/d.gdb", ""},
      {"", "3052", _TCP, ivIPBoth, "/3055:/d.gdb", "", PortTwice("3052", "3055", "Database")},
      {"", "3051", _TCP, ivIPBoth, "/data/x:y.gdb", "", PortTwice("3051", "data/x", "Database")},
      {"", "", _TCP, ivIPBoth, "/data/x:y.gdb", "/data/x:y.gdb", ""},
      // IPv6 in brackets.
      {"", "3051", _TCP, ivIPBoth, "[::1]:/d.gdb", "[::1]/3051:/d.gdb", ""},
      {"", "3051", _TCP, ivIPBoth, "[::1]/3051:/d.gdb", "[::1]/3051:/d.gdb", ""},
      // A file (or an alias) the client opens itself: a Port goes nowhere.
      {"", "3051", _TCP, ivIPBoth, "/d.gdb", "",
       Unused("Port=3051", NoServer, "port")},
      {"", "3051", _TCP, ivIPv6, "employee", "",
       Unused("Port=3051", NoServer, "port")},
      {"", "3051", _TCP, ivIPBoth, "/d.gdb:", "",
       Unused("Port=3051", NoServer, "port")},
      {"", "3050", _TCP, ivIPBoth, "/d.gdb", "/d.gdb", ""},
      {"", "+3050", _TCP, ivIPBoth, "/d.gdb", "/d.gdb", ""},
      {"", "0", _TCP, ivIPBoth, "/d.gdb", "/d.gdb", ""},
      {"", "GDS_DB", _TCP, ivIPBoth, "/d.gdb", "/d.gdb", ""},
      // A Data Source beside a Database naming a server: the same host
      // (any case) and port, or refused naming both.
      {"srv", "", _TCP, ivIPBoth, "srv:/d.gdb", "srv:/d.gdb", ""},
      {"SRV", "", _TCP, ivIPv4, "srv:/d.gdb", "srv:/d.gdb", ""},
      {"srv", "3051", _TCP, ivIPBoth, "srv:/d.gdb", "srv/3051:/d.gdb", ""},
      {"srv/3051", "", _TCP, ivIPBoth, "srv/3051:/d.gdb", "srv/3051:/d.gdb", ""},
      {"srv/3051", "3051", _TCP, ivIPBoth, "srv:/d.gdb", "srv/3051:/d.gdb", ""},
      {"srv/3051", "", _TCP, ivIPBoth, "srv:/d.gdb", "", ServerTwice},
      {"srv", "", _TCP, ivIPBoth, "srv/3051:/d.gdb", "", ServerTwice},
      {"other", "", _TCP, ivIPBoth, "srv:/d.gdb", "", ServerTwice},
      {"127.0.0.1/3099", "", _TCP, ivIPBoth, "inet://127.0.0.1:3073//d.gdb", "",
       ServerTwice},
      {"srv", "3051", _TCP, ivIPBoth, "srv/3055:/d.gdb", "", PortTwice("3051", "3055", "Database")},
      {"srv/3055", "3051", _TCP, ivIPBoth, "srv/3055:/d.gdb", "",
       PortTwice("3051", "3055", "Data Source")},
      // A Database starting with '/' names no host: beside a Data Source it
      // is the file on that server.
      {"localhost", "3055", _TCP, ivIPBoth, "/3055:/d.gdb", "localhost/3055:/3055:/d.gdb", ""},
      {"srv", "", _TCP, ivIPBoth, "/3055:/d.gdb", "srv:/3055:/d.gdb", ""},
      {"srv", "", _TCP, ivIPBoth, "inet:///d.gdb", "", ServerTwice},
      {"localhost", "", _TCP, ivIPBoth, "inet:///d.gdb", "inet:///d.gdb", ""},
      {"::1", "3051", _TCP, ivIPBoth, "[::1]:/d.gdb", "[::1]/3051:/d.gdb", ""},
      {"[::1]", "", _TCP, ivIPBoth, "inet6://[::1]//d.gdb", "inet6://[::1]//d.gdb", ""},
      // An IPv6 Data Source, bare or in brackets, is a host.
      {"::1", "", _TCP, ivIPBoth, "/d.gdb", "[::1]:/d.gdb", ""},
      {"::1", "3051", _TCP, ivIPBoth, "/d.gdb", "[::1]/3051:/d.gdb", ""},
      {"[::1]", "3051", _TCP, ivIPBoth, "/d.gdb", "[::1]/3051:/d.gdb", ""},
      {"::1/3051", "", _TCP, ivIPBoth, "/d.gdb", "[::1]/3051:/d.gdb", ""},
      {"[::1]/3051", "3050", _TCP, ivIPBoth, "/d.gdb", "[::1]/3051:/d.gdb", ""},
      {"::1", "3051", _TCP, ivIPv6, "/d.gdb", "inet6://[::1]:3051//d.gdb", ""},
      {"[::1]/3051", "", _TCP, ivIPv6, "/d.gdb", "inet6://[::1]:3051//d.gdb", ""},
      {"::ffff:127.0.0.1", "", _TCP, ivIPv4, "/d.gdb", "inet4://[::ffff:127.0.0.1]//d.gdb", ""},
      // A Data Source with a file, service names.
      {"srv", "fb_alt", _TCP, ivIPBoth, "/d.gdb", "srv/fb_alt:/d.gdb", ""},
      {"srv/fb_alt", "", _TCP, ivIPBoth, "/d.gdb", "srv/fb_alt:/d.gdb", ""},
      // Protocols whose path takes no server, or no port.
      {"srv", "", _Local, ivIPBoth, "/d.gdb", "",
       Unused("Data Source", "Protocol=Local", "server")},
      {"srv/3055", "3051", _Local, ivIPBoth, "/d.gdb", "",
       Unused("Data Source", "Protocol=Local", "server")},
      {"", "3051", _Local, ivIPBoth, "/d.gdb", "", Unused("Port=3051", "Protocol=Local", "port")},
      {"", "", _Local, ivIPBoth, "/d.gdb", "/d.gdb", ""},
      {"srv", "3051", _SPX, ivIPBoth, "/d.gdb", "", Unused("Port=3051", "Protocol=SPX", "port")},
      // SPX's form carries no port, whatever IP Version says: a port is
      // refused, not sent in a URL.
      {"srv", "3051", _SPX, ivIPv4, "/d.gdb", "", Unused("Port=3051", "Protocol=SPX", "port")},
      {"srv", "3051", _SPX, ivIPv6, "/d.gdb", "", Unused("Port=3051", "Protocol=SPX", "port")},
      {"srv/3051", "", _SPX, ivIPv4, "/d.gdb", "",
       Unused("Data Source", "Protocol=SPX", "port")},
      {"srv", "", _SPX, ivIPv4, "/d.gdb", "inet4://srv//d.gdb", ""},
      // Their forms take the host as Data Source names it, and its own
      // port: SPX none (the client would read "srv:3051@..." as srv at
      // 3050), NetBEUI after '@'; this client reads either as a local file.
      {"srv:3051", "", _SPX, ivIPBoth, "/d.gdb", "",
       Unused("Data Source", "Protocol=SPX", "port")},
      {"[::1]/3051", "", _SPX, ivIPBoth, "/d.gdb", "",
       Unused("Data Source", "Protocol=SPX", "port")},
      {"srv", "", _SPX, ivIPBoth, "/d.gdb", "", NotReached("SPX")},
      {"[::1]", "", _SPX, ivIPBoth, "/d.gdb", "", NotReached("SPX")},
      {"srv:3051", "", _NetBEUI, ivIPBoth, "/d.gdb", "", NotReached("NetBEUI")},
      {"[::1]", "", _NetBEUI, ivIPBoth, "/d.gdb", "", NotReached("NetBEUI")},
      // A drive letter's ':' would make a host of "\\\\srv\\C": no server
      // of Data Source's either.
      {"srv", "", _NetBEUI, ivIPBoth, "C:\\d.gdb", "", NotReached("NetBEUI")},
      {"srv", "", _SPX, ivIPBoth, "C:\\d.gdb", "", NotReached("SPX")},
      // Encryption options in Data Source: after its server in a classic
      // TCP path, closed by their "??"; anywhere else refused, never
      // dropped or doubled.
      {"srv/3051?ssl=true??", "", _TCP, ivIPBoth, "/d.gdb", "srv/3051?ssl=true??:/d.gdb", ""},
      {"srv/3051?ssl=true??", "", _TCP, ivIPBoth, "srv/3051:/d.gdb", "", SServerOptionsUnused},
      {"srv/3051?ssl=true??", "", _TCP, ivIPv4, "/d.gdb", "", SServerOptionsUnused},
      {"srv/3051?ssl=true??", "", _SPX, ivIPBoth, "/d.gdb", "", SServerOptionsUnused},
      {"srv/3051?ssl=true??x", "", _TCP, ivIPBoth, "/d.gdb", "", SServerUnreadable},
      {"srv/3051?ssl=true", "", _TCP, ivIPBoth, "/d.gdb", "", SServerUnreadable},
      // No Database beside a Data Source: "srv:" would be a local file.
      {"srv", "", _TCP, ivIPBoth, "", "", SDatabaseMissing},
      {"srv", "", _NetBEUI, ivIPBoth, "", "", SDatabaseMissing},
      {"srv", "", _SPX, ivIPBoth, "", "", SDatabaseMissing},
      {"srv", "", _TCP, ivIPv4, "", "", SDatabaseMissing},
      // No Data Source either: the client says what it lacks.
      {"", "", _TCP, ivIPBoth, "", "", ""},
      // Encryption options written after the server in Database: the port
      // is the one before them, the options go along, and no refusal
      // shows them (they may hold a pass phrase).
      {"", "3051", _TCP, ivIPBoth, "srv/3051?ssl=true?clientPassPhrase=pw??:/d.gdb",
       "srv/3051?ssl=true?clientPassPhrase=pw??:/d.gdb", ""},
      // Without a port before them the client would read them as the host:
      // the default one is written, or the default service as Port gives it.
      {"", "", _TCP, ivIPBoth, "srv?ssl=true?clientPassPhrase=pw??:/d.gdb",
       "srv/3050?ssl=true?clientPassPhrase=pw??:/d.gdb", ""},
      {"", "gds_db", _TCP, ivIPBoth, "srv?ssl=true??:/d.gdb", "srv/gds_db?ssl=true??:/d.gdb", ""},
      {"", "+3050", _TCP, ivIPv4, "[::1]?ssl=true??:/d.gdb", "[::1]/3050?ssl=true??:/d.gdb", ""},
      {"srv", "", _TCP, ivIPBoth, "SRV?ssl=true??:/d.gdb", "SRV/3050?ssl=true??:/d.gdb", ""},
      // Where the client would read them as the host or the port: in a URL,
      // or not closed by their "??".
      {"", "", _TCP, ivIPBoth, "inet://srv?ssl=true?\?/d.gdb", "", SDatabaseOptionsUnread},
      {"", "3051", _TCP, ivIPBoth, "inet4://srv:3051?ssl=true?\?/d.gdb", "",
       SDatabaseOptionsUnread},
      {"", "", _TCP, ivIPBoth, "srv?ssl=true?clientPassPhrase=pw:/d.gdb", "",
       SDatabaseOptionsUnread},
      {"", "", _TCP, ivIPBoth, "srv/3051?ssl=true??x??:/d.gdb", "", SDatabaseOptionsUnread},
      // In the file part the client takes them as part of the file name
      // (and its error repeats them): a '?' there is refused, in every form.
      {"", "", _TCP, ivIPBoth, "inet://127.0.0.1:3091/d.gdb?ssl=true?clientPassPhrase=pw??", "",
       SDatabaseOptionsUnread},
      {"", "", _TCP, ivIPBoth, "srv/3091:/d.gdb?ssl=true?clientPassPhrase=pw??", "",
       SDatabaseOptionsUnread},
      {"", "", _TCP, ivIPBoth, "srv/3091?ssl=true??:/d.gdb?clientPassPhrase=pw??", "",
       SDatabaseOptionsUnread},
      {"srv", "3091", _TCP, ivIPBoth, "/d.gdb?ssl=true?clientPassPhrase=pw??", "",
       SDatabaseOptionsUnread},
      {"srv", "", _TCP, ivIPv4, "/d.gdb?ssl=true??", "", SDatabaseOptionsUnread},
      {"", "", _TCP, ivIPBoth, "/d.gdb?ssl=true?clientPassPhrase=pw??", "",
       SDatabaseOptionsUnread},
      {"", "", _Local, ivIPBoth, "d.gdb?", "", SDatabaseOptionsUnread},
      // The ':' left out: no server, a local file named with the options.
      {"", "", _TCP, ivIPBoth, "srv?ssl=true?clientPassPhrase=pw?\?/d.gdb", "",
       SDatabaseOptionsUnread},
      {"", "3051", _TCP, ivIPBoth, "srv?ssl=true?serverPublicFile=C:/k??:/d.gdb",
       "srv/3051?ssl=true?serverPublicFile=C:/k??:/d.gdb", ""},
      {"", "3052", _TCP, ivIPBoth, "srv/3051?ssl=true?clientPassPhrase=pw??:/d.gdb", "",
       PortTwice("3052", "3051", "Database")},
      {"other", "", _TCP, ivIPBoth, "srv/3051?ssl=true?clientPassPhrase=pw??:/d.gdb", "",
       ServerTwice},
      {"", "", _TCP, ivIPBoth, "srv/70000?ssl=true?clientPassPhrase=pw??:/d.gdb", "",
       "Invalid connection parameter or value: Database (its port 70000 is not 1 to 65535)"},
      // A Port that would change the server or the file the path names.
      {"", "30:51", _TCP, ivIPBoth, "srv:/d.gdb", "", SPortNameInvalid},
      {"srv", "a/b", _TCP, ivIPv4, "/d.gdb", "", SPortNameInvalid},
      {"srv", "x\nz", _TCP, ivIPBoth, "/d.gdb", "", SPortNameInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " | " + c.port + " | " + std::to_string(int(c.protocol)) + " | " +
                 std::to_string(int(c.version)) + " | " + c.database);
    try {
      const std::string path =
          ComposeDatabasePath(c.server, c.port, c.protocol, c.database, false, c.version, "");
      EXPECT_EQ(path, c.path);
    } catch (const ECRError& e) {
      EXPECT_TRUE(c.path.empty()) << e.Message;
      EXPECT_EQ(e.Message, c.refusal);
    }
  }
}

// Where a connection goes, read from the whole path the client receives:
// each form of Data Source, Port, Protocol, IP Version and Database, with
// the host, port and file the client library reads in the path (the first
// ':' of a classic path ends the server, after the ']' of an IPv6 address;
// a URL's server runs to its first '/', its port after the ':'). Beside a
// Data Source, a Windows path, a path holding a ':' and one starting with '/'
// are the file on that server.
TEST(DatabasePath, TheClientReadsTheHostPortAndFileTheKeysName) {
  const struct {
    std::string server;
    std::string port;
    TIPVersion version;
    std::string ssl;
    std::string database;
    std::string path;
    // As the client reads the path.
    std::string host;
    std::string hostPort;
    std::string file;
  } cases[] = {
      {"winserver", "3050", ivIPBoth, "", "C:\\data\\shop.gdb", "winserver:C:\\data\\shop.gdb",
       "winserver", "", "C:\\data\\shop.gdb"},
      {"winserver", "3051", ivIPBoth, "", "D:/fb/shop.fdb", "winserver/3051:D:/fb/shop.fdb",
       "winserver", "3051", "D:/fb/shop.fdb"},
      {"winserver/3052", "", ivIPBoth, "", "d:\\x.gdb", "winserver/3052:d:\\x.gdb", "winserver",
       "3052", "d:\\x.gdb"},
      {"winserver", "", ivIPBoth, "", "/data/x:y.fdb", "winserver:/data/x:y.fdb", "winserver", "",
       "/data/x:y.fdb"},
      {"winserver", "3051", ivIPBoth, "", "/3055:/d.gdb", "winserver/3051:/3055:/d.gdb",
       "winserver", "3051", "/3055:/d.gdb"},
      {"winserver", "3050", ivIPv6, "", "C:\\data\\shop.gdb",
       "inet6://winserver:3050/C:\\data\\shop.gdb", "winserver", "3050", "C:\\data\\shop.gdb"},
      {"winserver", "", ivIPv4, "", "/data/x:y.fdb", "inet4://winserver//data/x:y.fdb",
       "winserver", "", "/data/x:y.fdb"},
      {"winserver", "3050", ivIPBoth, SSL, "C:\\data\\shop.gdb",
       "winserver/3050?ssl=true??:C:\\data\\shop.gdb", "winserver", "3050", "C:\\data\\shop.gdb"},
      // A Data Source in the host:port form, IPv6 in brackets or not.
      {"[::1]:3051", "", ivIPBoth, "", "/x.fdb", "[::1]/3051:/x.fdb", "[::1]", "3051", "/x.fdb"},
      {"[::1]:3051", "3051", ivIPBoth, "", "/x.fdb", "[::1]/3051:/x.fdb", "[::1]", "3051",
       "/x.fdb"},
      {"[::1]:3051", "3050", ivIPBoth, "", "C:\\x.gdb", "[::1]/3051:C:\\x.gdb", "[::1]", "3051",
       "C:\\x.gdb"},
      {"[::1]:3051", "", ivIPv6, "", "/x.fdb", "inet6://[::1]:3051//x.fdb", "[::1]", "3051",
       "/x.fdb"},
      {"[::1]:3051", "", ivIPBoth, SSL, "/x.fdb", "[::1]/3051?ssl=true??:/x.fdb", "[::1]", "3051",
       "/x.fdb"},
      {"[::1]", "3051", ivIPv4, "", "/x.fdb", "inet4://[::1]:3051//x.fdb", "[::1]", "3051",
       "/x.fdb"},
      {"localhost:3051", "", ivIPBoth, "", "/x.fdb", "localhost/3051:/x.fdb", "localhost", "3051",
       "/x.fdb"},
      {"localhost:gds_db", "", ivIPv4, "", "/x.fdb", "inet4://localhost:gds_db//x.fdb",
       "localhost", "gds_db", "/x.fdb"},
      {"fe80::1%eth0", "3051", ivIPBoth, "", "/x.fdb", "[fe80::1%eth0]/3051:/x.fdb",
       "[fe80::1%eth0]", "3051", "/x.fdb"},
      {"/3051", "", ivIPBoth, "", "/x.fdb", "/3051:/x.fdb", "", "3051", "/x.fdb"},
      // A Database naming its own host beside the same Data Source goes as
      // written.
      {"srv", "3051", ivIPBoth, "", "srv:C:\\x.gdb", "srv/3051:C:\\x.gdb", "srv", "3051",
       "C:\\x.gdb"},
      {"[::1]:3051", "", ivIPBoth, "", "[::1]/3051:/x.fdb", "[::1]/3051:/x.fdb", "[::1]", "3051",
       "/x.fdb"},
      // With no Data Source, a Database is read alone, as the client reads it
      // on this system (a one-letter host too).
      {"", "", ivIPBoth, "", "C:\\data\\shop.gdb", "C:\\data\\shop.gdb", "C", "",
       "\\data\\shop.gdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " | " + c.port + " | " + std::to_string(int(c.version)) + " | " +
                 c.database);
    const std::string path =
        ComposeDatabasePath(c.server, c.port, _TCP, c.database, false, c.version, c.ssl);
    EXPECT_EQ(path, c.path);
    const TDatabaseNode read = ReadDatabaseNode(path);
    EXPECT_TRUE(read.Named);
    EXPECT_EQ(read.Host, c.host);
    EXPECT_EQ(read.Port, c.hostPort);
    EXPECT_EQ(read.Path, c.file);
  }
  // The protocols of another system's client, whose paths this client
  // reads as local files: refused, never opened.
  EXPECT_EQ(MessageOf<ECRError>([] {
              ComposeDatabasePath("winserver", "4000", _NetBEUI, "C:\\data\\shop.gdb", false,
                                  ivIPBoth, "");
            }),
            NotReached("NetBEUI"));
  EXPECT_EQ(MessageOf<ECRError>([] {
              ComposeDatabasePath("winserver", "", _SPX, "C:\\data\\shop.gdb", false, ivIPBoth,
                                  "");
            }),
            NotReached("SPX"));
}

// One reading of Data Source for every protocol: each form read as the same
// host and port, then written in the form of the protocol (TCP's classic
// path, the URL of an IP version; NetBEUI's \\\\host@port\\path and SPX's
// host@path, which this client reads as local files, refused naming
// Protocol), or refused where that form cannot carry it. Encryption options
// follow a port in the classic TCP path, the default one where none is
// given, and go nowhere else.
TEST(DatabasePath, ReadsADataSourceAlikeForEveryProtocol) {
  const std::string spxPort = Unused("Data Source", "Protocol=SPX", "port");
  const std::string spxPort3051 = Unused("Port=3051", "Protocol=SPX", "port");
  // A Data Source read as a host and its port reaches no server of its own
  // under NetBEUI or SPX: this client reads their paths as local files.
  const std::string netbeui = NotReached("NetBEUI");
  const std::string spx = NotReached("SPX");
  const struct {
    std::string server;
    std::string port;
    // The path sent, or the refusal, with TCP's classic form, the URL form
    // of ivIPv4, NetBEUI and SPX.
    std::string tcp, url, netbeui, spx;
  } cases[] = {
      {"srv", "", "srv:/d.gdb", "inet4://srv//d.gdb", netbeui, spx},
      {"srv", "3051", "srv/3051:/d.gdb", "inet4://srv:3051//d.gdb", netbeui,
       spxPort3051},
      {"srv/3051", "", "srv/3051:/d.gdb", "inet4://srv:3051//d.gdb", netbeui,
       spxPort},
      {"srv:3051", "", "srv/3051:/d.gdb", "inet4://srv:3051//d.gdb", netbeui,
       spxPort},
      {"srv:3051", "3051", "srv/3051:/d.gdb", "inet4://srv:3051//d.gdb",
       netbeui, spxPort},
      {"srv/fb_alt", "", "srv/fb_alt:/d.gdb", "inet4://srv:fb_alt//d.gdb",
       netbeui, spxPort},
      {"srv/", "3051", "srv/3051:/d.gdb", "inet4://srv:3051//d.gdb", netbeui,
       spxPort3051},
      {"srv/3052", "3051", PortTwice("3051", "3052", "Data Source"),
       PortTwice("3051", "3052", "Data Source"), PortTwice("3051", "3052", "Data Source"),
       PortTwice("3051", "3052", "Data Source")},
      {"::1", "", "[::1]:/d.gdb", "inet4://[::1]//d.gdb", netbeui, spx},
      {"[::1]", "", "[::1]:/d.gdb", "inet4://[::1]//d.gdb", netbeui,
       spx},
      {"::1/3051", "", "[::1]/3051:/d.gdb", "inet4://[::1]:3051//d.gdb",
       netbeui, spxPort},
      {"[::1]/3051", "", "[::1]/3051:/d.gdb", "inet4://[::1]:3051//d.gdb",
       netbeui, spxPort},
      {"[::1]:3051", "", "[::1]/3051:/d.gdb", "inet4://[::1]:3051//d.gdb",
       netbeui, spxPort},
      // No host: this machine, which only the TCP and URL forms can name.
      {"/3051", "", "/3051:/d.gdb", "inet4://:3051//d.gdb", SServerUnreadable, spxPort},
      // Encryption options: after the port of a classic TCP path.
      {"srv/3051?ssl=true??", "", "srv/3051?ssl=true??:/d.gdb", SServerOptionsUnused,
       SServerOptionsUnused, SServerOptionsUnused},
      {"srv?ssl=true?clientPassPhrase=pw??", "", "srv/3050?ssl=true?clientPassPhrase=pw??:/d.gdb",
       SServerOptionsUnused, SServerOptionsUnused, SServerOptionsUnused},
      {"srv?ssl=true??", "gds_db", "srv/gds_db?ssl=true??:/d.gdb", SServerOptionsUnused,
       SServerOptionsUnused, SServerOptionsUnused},
      {"srv?ssl=true??", "3051", "srv/3051?ssl=true??:/d.gdb", SServerOptionsUnused,
       SServerOptionsUnused, SServerOptionsUnused},
      {"::1?ssl=true??", "", "[::1]/3050?ssl=true??:/d.gdb", SServerOptionsUnused,
       SServerOptionsUnused, SServerOptionsUnused},
      {"srv:3051?ssl=true??", "", "srv/3051?ssl=true??:/d.gdb", SServerOptionsUnused,
       SServerOptionsUnused, SServerOptionsUnused},
      // Within the options a blank, an '@' or a '\\' is a value's, as in the
      // module's own options (a pass phrase, a Windows path).
      {"srv?ssl=true?clientPassPhrase=p@ss w\\rd?serverPublicFile=C:\\k\\pub.pem??", "",
       "srv/3050?ssl=true?clientPassPhrase=p@ss w\\rd?serverPublicFile=C:\\k\\pub.pem??:/d.gdb",
       SServerOptionsUnused, SServerOptionsUnused, SServerOptionsUnused},
      // NetBEUI's own port separator is no form of Data Source.
      {"srv@3052", "", SServerUnreadable, SServerUnreadable, SServerUnreadable,
       SServerUnreadable},
      {"srv@", "3051", SServerUnreadable, SServerUnreadable, SServerUnreadable,
       SServerUnreadable},
  };
  for (const auto& c : cases) {
    const struct {
      _TIBCProtocol protocol;
      TIPVersion version;
      const std::string& expected;
    } forms[] = {{_TCP, ivIPBoth, c.tcp},
                 {_TCP, ivIPv4, c.url},
                 {_NetBEUI, ivIPBoth, c.netbeui},
                 {_SPX, ivIPBoth, c.spx}};
    for (const auto& form : forms) {
      SCOPED_TRACE(c.server + " | " + c.port + " | " + std::to_string(int(form.protocol)) +
                   " | " + std::to_string(int(form.version)));
      std::string sent;
      try {
        sent = ComposeDatabasePath(c.server, c.port, form.protocol, "/d.gdb", false,
                                   form.version, "");
      } catch (const ECRError& e) {
        sent = e.Message;
      }
      EXPECT_EQ(sent, form.expected);
    }
  }
}

// A Data Source the client would not read as one host and its port is
// refused naming the key, before any path is made, whatever the protocol:
// the client would send the login to port 3050 of another host, send a
// blank or a comment as part of the host, or open a local file. An '@' or
// a '\\' is a separator of some protocols' paths only (NetBEUI's port,
// SPX's path, NetBEUI's server), so the same text would name another host,
// port or file under another protocol.
TEST(DatabasePath, RefusesADataSourceTheClientWouldNotReadAsOneHost) {
  for (const std::string& server : std::initializer_list<std::string>{
           "[::1", "[::1]x", "[::1]:", "[]", "[]:3051", "[::1]:3051/3052", "[::1]/3051:3052",
        "host:", ":3051", "a:b/3051", "srv/3051/x", "srv/30:51", "a]b", "a[b", "[a[b]",
        "srv/3075?ssl=true?clientPassPhrase=x", "srv/3051?ssl=true??x??", "srv?ssl=true??x",
        "srv?", "srv??", "srv\t", "srv\t3051", "[ ::1]", "[::1 ]:3051", "s rv", "srv /*c*/",
        "srv/*c*/", "srv\r\n", "srv\x7F", std::string("srv\0", 4), "srv@3052", "srv@", "@srv",
        "srv@3052/3052", "srv\\x", "\\\\srv", "srv@3052?ssl=true??", "s rv?ssl=true??",
        "srv?ssl=true?clientPassPhrase=a\tb??", "srv?ssl=true?clientPassPhrase=a\x7F??"}) {
    for (_TIBCProtocol protocol : {_TCP, _NetBEUI, _SPX}) {
      for (TIPVersion version : {ivIPBoth, ivIPv6}) {
        SCOPED_TRACE(server + " " + std::to_string(int(protocol)) + " " +
                     std::to_string(int(version)));
        EXPECT_EQ(MessageOf<ECRError>([&] {
                    ComposeDatabasePath(server, "", protocol, "/x.fdb", false, version, "");
                  }),
                  SServerUnreadable);
      }
    }
  }
  // Given with a Port too, NetBEUI's own form is no port given twice but
  // an unreadable Data Source, as under any other protocol.
  for (_TIBCProtocol protocol : {_NetBEUI, _TCP}) {
    EXPECT_EQ(MessageOf<ECRError>([&] {
                ComposeDatabasePath("dbhost@3052", "3051", protocol, "/x.fdb", false, ivIPBoth, "");
              }),
              SServerUnreadable);
    EXPECT_EQ(MessageOf<ECRError>([&] {
                ComposeDatabasePath("dbhost/3052", "3051", protocol, "/x.fdb", false, ivIPBoth, "");
              }),
              PortTwice("3051", "3052", "Data Source"));
  }
  // Read as host and port, then the Port rules apply.
  EXPECT_EQ(MessageOf<ECRError>([&] {
              ComposeDatabasePath("[::1]:3051", "3052", _TCP, "/x.fdb", false, ivIPv6, "");
            }),
            PortTwice("3052", "3051", "Data Source"));
  EXPECT_EQ(MessageOf<ECRError>([&] {
              ComposeDatabasePath("[::1]:3051", "", _TCP, "[::1]/3052:/x.fdb", false, ivIPBoth,
                                  "");
            }),
            ServerTwice);
  EXPECT_EQ(MessageOf<ECRError>([&] {
              ComposeDatabasePath("winserver", "", _TCP, "other:C:\\x.gdb", false, ivIPBoth, "");
            }),
            ServerTwice);
}

// No refusal of a key saying where to connect shows text of a value: a
// comment, encryption options or a pass phrase, a service name. A port is
// shown as a number.
TEST(DatabasePath, NoRefusalShowsTextOfAValue) {
  const std::string m = "M4RK";
  const struct {
    std::string server;
    std::string port;
    _TIBCProtocol protocol;
    TIPVersion version;
    std::string database;
    std::string ssl;
  } cases[] = {
      {"127.0.0.1/3072 /*" + m + "*/", "3071", _TCP, ivIPBoth, "/x.gdb", ""},
      {"127.0.0.1/3072" + m, "3071", _TCP, ivIPBoth, "/x.gdb", ""},
      {"127.0.0.1/" + m, "3071", _TCP, ivIPv6, "/x.gdb", ""},
      {"127.0.0.1/70000 /*" + m + "*/", "", _TCP, ivIPBoth, "/x.gdb", ""},
      {"[::1 /*" + m + "*/", "", _TCP, ivIPBoth, "/x.gdb", ""},
      {"127.0.0.1/3075?ssl=true?clientPassPhrase=" + m, "3071", _TCP, ivIPBoth, "/x.gdb", ""},
      {"127.0.0.1/3075?ssl=true?clientPassPhrase=" + m + "??", "3071", _TCP, ivIPBoth, "/x.gdb",
       ""},
      {"", "3071", _TCP, ivIPBoth, "127.0.0.1/3072 /*" + m + "*/:/x.gdb", ""},
      {"", "3071", _TCP, ivIPBoth, "127.0.0.1/3075?ssl=true?clientPassPhrase=" + m + ":/x.gdb",
       ""},
      {"", "3071", _TCP, ivIPBoth,
       "127.0.0.1/3075?ssl=true?clientPassPhrase=" + m + "??:/x.gdb", ""},
      {"", "3071", _TCP, ivIPBoth, "inet://127.0.0.1:3075?ssl=true?clientPassPhrase=" + m +
       "?\?/x.gdb", ""},
      {"", "3071", _TCP, ivIPv4, "inet://127.0.0.1:3075/*" + m + "*//x.gdb", ""},
      {"", "", _TCP, ivIPBoth, "127.0.0.1/70000:/x.gdb /*" + m + "*/", ""},
      {"", "", _TCP, ivIPBoth, "127.0.0.1/70000?ssl=true?clientPassPhrase=" + m + "??:/x.gdb",
       ""},
      {"", "3071", _TCP, ivIPBoth, "/" + m + "/x:y.gdb", ""},
      {"other", "", _TCP, ivIPBoth, "127.0.0.1/3075?ssl=true?clientPassPhrase=" + m + "??:/x",
       ""},
      {"127.0.0.1", "", _TCP, ivIPv6, "/x.gdb /*" + m + "*/",
       "?ssl=true?clientPassPhrase=" + m + "??"},
      {"", m, _TCP, ivIPBoth, "/x.gdb", ""},
      {"", "/*" + m + "*/", _TCP, ivIPBoth, "/x.gdb", ""},
      {"srv/3055", m, _TCP, ivIPBoth, "/x.gdb", ""},
      {"srv", m, _SPX, ivIPBoth, "/x.gdb", ""},
      {m, "", _Local, ivIPBoth, "/x.gdb", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " | " + c.port + " | " + c.database);
    const std::string message = MessageOf<ECRError>([&] {
      ComposeDatabasePath(c.server, c.port, c.protocol, c.database, false, c.version, c.ssl);
    });
    EXPECT_NE(message, "<nothing raised>");
    EXPECT_EQ(message.find(m), std::string::npos) << message;
    EXPECT_EQ(message.find("/*"), std::string::npos) << message;
  }
}

// A Database naming its own server cannot carry the encryption settings: it
// is refused rather than sent in the clear, with or without a Data Source.
TEST(DatabasePath, RefusesEncryptionBesideADatabaseNamingItsServer) {
  for (const char* database : {"srv:/d.gdb", "/3055:/d.gdb", "[::1]:/d.gdb", "inet://srv/d.gdb"}) {
    SCOPED_TRACE(database);
    for (const char* server : {"", "srv"}) {
      EXPECT_EQ(MessageOf<ECRError>([&] {
                  ComposeDatabasePath(server, "", _TCP, database, false, ivIPBoth, SSL);
                }),
                SSSLNeedsTCPServer);
      // Beside a Data Source, one starting with '/' is the file there.
      if (database[0] == '/') break;
    }
  }
  EXPECT_EQ(ComposeDatabasePath("srv", "", _TCP, "/3055:/d.gdb", false, ivIPBoth, SSL),
            "srv/3050?ssl=true??:/3055:/d.gdb");
  // Options written in Data Source beside the module's own would go twice.
  EXPECT_EQ(MessageOf<ECRError>([] {
              ComposeDatabasePath("srv/3051?ssl=true??", "", _TCP, "/d.gdb", false, ivIPBoth, SSL);
            }),
            SServerOptionsUnused);
}

// The client library repeats the path or host it could not use: every
// stretch of encryption options in its message is hidden, closed by its
// "??" or not, the rest of the message kept.
TEST(DatabasePath, HidesEncryptionOptionsInAClientMessage) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"I/O error during \"open\" operation for file \"data/x.fdb?ssl=true?clientPassPhrase=pw??\"",
       "I/O error during \"open\" operation for file \"data/x.fdb?...??\""},
      {"host \"srv?clientPassPhrase=pw??\" and srv/3050?serverPublicFile=/k??:/d",
       "host \"srv?...??\" and srv/3050?...??:/d"},
      {"file \"/d.gdb?ssl=true?clientPassPhrase=p\"w\"\nError while trying to open file",
       "file \"/d.gdb?..."},
      {"?ssl=true??", "?...??"},
      // A '?' opening no option is the message's own.
      {"what? ?=x ?1=2 a??b", "what? ?=x ?1=2 a??b"},
      {"no options", "no options"},
  };
  for (const auto& c : cases) EXPECT_EQ(HideEncryptionOptions(c.message), c.shown) << c.message;
}

TEST(DatabasePath, KeepDefaultPortIsProcessWide) {
  {
    KeepDefaultPortScope keep(true);
    EXPECT_TRUE(KeepDefaultPort());
  }
  EXPECT_FALSE(KeepDefaultPort());
}

TEST(SSLSuffix, NamesTheGivenValuesInTableOrder) {
  EXPECT_EQ(MakeSSLSuffix(false, "a", "b", "c", "d", "e"), "");
  EXPECT_EQ(MakeSSLSuffix(true, "", "", "", "", ""), "?ssl=true??");
  EXPECT_EQ(MakeSSLSuffix(true, "/k/pub.pem", "", "", "", ""),
            "?ssl=true?serverPublicFile=/k/pub.pem??");
  EXPECT_EQ(MakeSSLSuffix(true, "a", "b", "c", "d", "e"),
            "?ssl=true?serverPublicFile=a?serverPublicPath=b?clientCertFile=c"
            "?clientPassPhraseFile=d?clientPassPhrase=e??");
  EXPECT_EQ(MakeSSLSuffix(true, "", "", "", "", "50%s"), "?ssl=true?clientPassPhrase=50%s??");

  EXPECT_EQ(ComposeDatabasePath("srv", "3051", _TCP, DB, true, ivIPBoth,
                                MakeSSLSuffix(true, "/k/pub.pem", "", "", "", "")),
            "srv/3051?ssl=true?serverPublicFile=/k/pub.pem??:/data/x.gdb");
}

TEST(SSLSuffix, RefusesValuesThatWouldChangeTheKeys) {
  const struct {
    const char* name;
    std::string values[5];
    const char* key;
  } cases[] = {
      {"? in a file", {"a?clientCertFile=evil", "", "", "", ""}, "serverPublicFile"},
      {"? in the pass-phrase", {"", "", "", "", "s3cret?x"}, "clientPassPhrase"},
      {"line feed", {"", "", "c\nd", "", ""}, "clientCertFile"},
      {"DEL", {"", "", "", "d\x7F", ""}, "clientPassPhraseFile"},
      {"NUL", {"", std::string("b\0c", 3), "", "", ""}, "serverPublicPath"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      MakeSSLSuffix(true, c.values[0], c.values[1], c.values[2], c.values[3], c.values[4]);
      ADD_FAILURE() << "accepted";
    } catch (const ECRError& e) {
      EXPECT_EQ(e.Message, std::string("The SSL option ") + c.key +
                               " must not contain '?' or control characters");
      for (const auto& v : c.values) {
        if (v.empty()) continue;
        EXPECT_EQ(e.Message.find(v), std::string::npos);
      }
    }
  }
}
