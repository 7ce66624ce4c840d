// Database paths for every protocol and IP version, the encryption suffix, and
// the refusal of settings that would send an encrypted connection in the clear.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CRTypes.h"
#include "interbase/IBCDatabasePath.h"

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
      {"TCP server names its port", "srv/3055", "3051", _TCP, ivIPBoth, false, "",
       "srv/3055:/data/x.gdb"},
      {"TCP no server", "", "3051", _TCP, ivIPBoth, false, "", "/data/x.gdb"},
      {"inet4", "srv", "3050", _TCP, ivIPv4, false, "", "inet4://srv:3050//data/x.gdb"},
      {"inet6", "srv", "3050", _TCP, ivIPv6, false, "", "inet6://srv:3050//data/x.gdb"},
      {"inet6 srv/4000", "srv/4000", "3050", _TCP, ivIPv6, false, "",
       "inet6://srv:4000//data/x.gdb"},
      {"inet6 empty port", "srv", "", _TCP, ivIPv6, false, "", "inet6://srv//data/x.gdb"},
      {"inet4 nothing", "", "", _TCP, ivIPv4, false, "", "inet4:///data/x.gdb"},
      {"NetBEUI gds_db", "srv", "gds_db", _NetBEUI, ivIPBoth, false, "",
       "\\\\srv\\/data/x.gdb"},
      {"NetBEUI 4000", "srv", "4000", _NetBEUI, ivIPBoth, false, "",
       "\\\\srv@4000\\/data/x.gdb"},
      {"NetBEUI server ends with @", "srv@", "4000", _NetBEUI, ivIPBoth, false, "",
       "\\\\srv@4000\\/data/x.gdb"},
      {"NetBEUI KeepDefaultPort", "srv", "gds_db", _NetBEUI, ivIPBoth, true, "",
       "\\\\srv@gds_db\\/data/x.gdb"},
      {"SPX", "srv", "3051", _SPX, ivIPBoth, false, "", "srv@/data/x.gdb"},
      {"Local with server", "srv", "3051", _Local, ivIPBoth, false, "", "/data/x.gdb"},
      {"Local without server", "", "3051", _Local, ivIPBoth, false, "", "/data/x.gdb"},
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
      {"SSL server names its port", "srv/3055", "3051", _TCP, ivIPBoth, false, SSL,
       "srv/3055?ssl=true??:/data/x.gdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compose(c), c.path) << c.name;
}

TEST(DatabasePath, PassesAURLThrough) {
  const PathCase c{"", "srv", "3051", _NetBEUI, ivIPv6, true, "", ""};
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
