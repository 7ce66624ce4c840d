// The provider's connection keys taken only as written: every pair of one
// key's names is refused, the port and the dialect keep to their ranges in
// the connection string, when set, in the database path and in the DPB, and
// the enumerations take only their words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interbase/IBCConnection.h"
#include "interbase/IBCConnectionString.h"
#include "interbase/IBCDatabasePath.h"
#include "interbase/IBCParamBlocks.h"
#include "tests/support/MessageOf.h"

namespace {

class ProviderKeyRange : public testing::Test {
protected:
  std::unique_ptr<TGDSConnection> connection{
      static_cast<TGDSConnection*>(TGDSConnection::Create())};
  std::unique_ptr<TConnectionStringBuilder> builder = TIBCConnectionStringBuilder::Create(
      [this](int32_t Prop) {
        Variant value;
        connection->GetProp(Prop, value);
        return value;
      },
      [this](int32_t Prop, const Variant& Value) { connection->SetProp(Prop, Value); });

  std::string Refusal(const std::string& Text) {
    return MessageOf<EConnectionStringError>([&] { builder->SetConnectionString(Text); });
  }
};

// Every key of the table with each other name of it, either first.
TEST_F(ProviderKeyRange, EveryPairOfAKeysNamesIsRefused) {
  int pairs = 0;
  for (const TConnectionStringParam* param : builder->GetParamList()) {
    std::vector<std::string> names = {param->Name};
    names.insert(names.end(), param->Synonyms.begin(), param->Synonyms.end());
    for (size_t a = 0; a < names.size(); ++a) {
      for (size_t b = 0; b < names.size(); ++b) {
        if (a == b) continue;
        const std::string text = names[a] + "=1;Role=r;" + names[b] + "=1";
        SCOPED_TRACE(text);
        EXPECT_EQ(Refusal(text),
                  "Connection parameter can't be added twice: " + names[a] + " and " + names[b]);
        ++pairs;
      }
    }
  }
  // Data Source 3, User ID 6, Password 2, Client Library 2, Character Set 3,
  // IP Version 2, Use SSL 2, the five SSL files and phrases 3 each, Use
  // Unicode 2: n * (n - 1) ordered pairs of each.
  EXPECT_EQ(pairs, 6 + 30 + 2 + 2 + 6 + 2 + 2 + 5 * 6 + 2);
}

TEST_F(ProviderKeyRange, NumbersKeepToTheirRanges) {
  struct Case {
    const char* Key;
    const char* Value;
    const char* Shown;    // the key, and the number as it reads: never the text
    const char* Refusal;  // null: taken
  };
  const char* const port = "out of range: the value is 1 to 65535";
  const char* const notPort = "not a port number: the value is 1 to 65535";
  const char* const dialect = "out of range: the value is 1 to 3";
  const Case cases[] = {
      {"Port", "1", "", nullptr},
      {"Port", "65535", "", nullptr},
      {"Port", "0", "Port=0", port},
      {"Port", "65536", "Port=65536", port},
      {"Port", "68610", "Port=68610", port},
      {"Port", "-1", "Port=-1", port},
      {"Port", "000070000", "Port=70000", port},
      {"Port", "99999999999999999999", "Port=99999999999999999999", port},
      // Read as a port inside a path is: "0x10" names a service there.
      {"Port", "0x10", "Port", notPort},
      {"Port", "$10", "Port", notPort},
      {"Port", "gds_db", "Port", notPort},
      {"Port", "s3cr3tPass", "Port", notPort},
      {"Port", "+3050", "", nullptr},
      {"Port", "\" 3050\"", "", nullptr},
      {"Port", "-0", "Port=0", port},
      {"SQLDialect", "1", "", nullptr},
      {"SQLDialect", "0x3", "", nullptr},
      {"SQLDialect", "+$2", "", nullptr},
      {"SQLDialect", "-0x80000000", "SQLDialect=-2147483648", dialect},
      {"SQLDialect", "0x80000000", "SQLDialect=2147483648", dialect},
      {"SQLDialect", "0x100000003", "SQLDialect=4294967299", dialect},
      {"SQLDialect", "3", "", nullptr},
      {"SQLDialect", "0", "SQLDialect=0", dialect},
      {"SQLDialect", "4", "SQLDialect=4", dialect},
      {"SQLDialect", "257", "SQLDialect=257", dialect},
      {"SQLDialect", "259", "SQLDialect=259", dialect},
      {"SQLDialect", "3x", "SQLDialect", "not an integer: the value is 1 to 3"},
      {"IP Version", "ivIPv6", "", nullptr},
      {"IP Version", "ivIPv5", "IP Version", "none of the values ivIPv4, ivIPv6 or ivIPBoth"},
      {"Protocol", "Local", "", nullptr},
      {"Protocol", "IPX", "Protocol", "none of the values TCP, NetBEUI, SPX or Local"},
      {"Use SSL", "maybe", "Use SSL", "not a boolean: the value is True, False or a number"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(c.Key) + "=" + c.Value;
    SCOPED_TRACE(text);
    builder->SetConnectionString("");
    if (c.Refusal == nullptr) {
      EXPECT_NO_THROW(builder->SetConnectionString(text));
      continue;
    }
    EXPECT_EQ(Refusal(text), std::string("Invalid connection parameter or value:\r\n  ") +
                                 c.Shown + "\r\n" + c.Refusal);
    EXPECT_EQ(builder->GetConnectionString(), "");
  }
}

// Set by a program rather than a text: the dialect is refused when set, and
// before the DPB narrows it into a byte; a numeric port before the path
// carries it to the client.
TEST_F(ProviderKeyRange, TheProviderRefusesWhatWouldBeNarrowed) {
  for (int64_t dialect : {0, 4, 257, -1}) {
    SCOPED_TRACE(dialect);
    EXPECT_EQ(MessageOf<Exception>([&] { connection->SetProp(prSQLDialect, dialect); }),
              "Invalid connection parameter or value: SQLDialect=" + std::to_string(dialect) +
                  " (the SQL dialect is 1, 2 or 3)");
    EXPECT_EQ(connection->SQLDialect, 3);
    TDPBSettings settings;
    settings.SQLDialect = static_cast<int32_t>(dialect);
    EXPECT_EQ(MessageOf<Exception>([&] { BuildDPB(settings); }),
              "Invalid connection parameter or value: SQLDialect=" + std::to_string(dialect) +
                  " (the SQL dialect is 1, 2 or 3)");
  }
  connection->SetProp(prSQLDialect, int32_t(1));
  EXPECT_EQ(connection->SQLDialect, 1);

  // The number is shown as the client reads it, not the text as written.
  const struct {
    const char* port;
    const char* shown;
  } outside[] = {{"65536", "65536"},
                 {"68610", "68610"},
                 {"-1", "-1"},
                 {"99999999999999999999", "99999999999999999999"},
                 {"000070000", "70000"},
                 {" +70000", "70000"}};
  for (const auto& c : outside) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(MessageOf<ECRError>([&] {
                ComposeDatabasePath("host", c.port, _TCP, "db", false, ivIPBoth, "");
              }),
              std::string("Invalid connection parameter or value: Port=") + c.shown +
                  " (a port is 1 to 65535)");
  }
  // A port of 0 or none names none; a service name passes as it is.
  EXPECT_EQ(ComposeDatabasePath("host", "0", _TCP, "db", false, ivIPBoth, ""), "host:db");
  EXPECT_EQ(ComposeDatabasePath("host", "", _TCP, "db", false, ivIPBoth, ""), "host:db");
  EXPECT_EQ(ComposeDatabasePath("host", "65535", _TCP, "db", false, ivIPBoth, ""),
            "host/65535:db");
  EXPECT_EQ(ComposeDatabasePath("host", "00065535", _TCP, "db", false, ivIPv4, ""),
            "inet4://host:00065535/db");
  EXPECT_EQ(ComposeDatabasePath("host", "gds_db", _TCP, "db", false, ivIPBoth, ""), "host:db");
  EXPECT_EQ(ComposeDatabasePath("host", "fb_alt", _TCP, "db", false, ivIPBoth, ""),
            "host/fb_alt:db");
}

}  // namespace
