// The provider's connection-string keys, set on and read back from a
// connection: main names and synonyms, the protocol's names, the dialect,
// and the secret values that errors never show.
#include <gtest/gtest.h>

#include "interbase/IBCConnection.h"
#include "interbase/IBCConnectionString.h"
#include "tests/support/MessageOf.h"

namespace {

class ProviderConnectionString : public testing::Test {
protected:
  std::unique_ptr<TGDSConnection> connection{
      static_cast<TGDSConnection*>(TGDSConnection::Create())};
  std::string refusedText = "\x01never";
  // The builder sets and reads the connection; a write of refusedText fails
  // as an owner's check would.
  std::unique_ptr<TConnectionStringBuilder> builder = TIBCConnectionStringBuilder::Create(
      [this](int32_t Prop) {
        Variant value;
        connection->GetProp(Prop, value);
        return value;
      },
      [this](int32_t Prop, const Variant& Value) {
        if (Value.IsStr() && Value.AsString() == refusedText)
          throw Exception("refused " + refusedText);
        connection->SetProp(Prop, Value);
      });
};

TEST_F(ProviderConnectionString, SynonymsSetTheMainKeys) {
  builder->SetConnectionString("Host=h;Database=d;User=u;PWD=p");
  EXPECT_EQ(connection->GetServer(), "h");
  EXPECT_EQ(connection->Database, "d");
  EXPECT_EQ(connection->GetUsername(), "u");
  EXPECT_EQ(connection->GetPassword(), "p");
  EXPECT_EQ(builder->GetConnectionString(), "Data Source=h;Database=d;User ID=u;Password=p");
}

TEST_F(ProviderConnectionString, EveryKeyReachesItsProperty) {
  struct Case {
    const char* text;
    int32_t prop;
    const char* value;
  };
  const Case cases[] = {
      {"Server=s", prServer, "s"},
      {"Data Source=s", prServer, "s"},
      {"Port=3051", prPort, "3051"},
      {"UserID=u", prUsername, "u"},
      {"UID=u", prUsername, "u"},
      {"User Name=u", prUsername, "u"},
      {"UserName=u", prUsername, "u"},
      {"Password=p", prPassword, "p"},
      {"ClientLibrary=lib.so", prClientLibrary, "lib.so"},
      {"Client Library=lib.so", prClientLibrary, "lib.so"},
      {"Charset=WIN1252", prCharset, "WIN1252"},
      {"CharacterSet=WIN1252", prCharset, "WIN1252"},
      {"Character Set=WIN1252", prCharset, "WIN1252"},
      {"IPVersion=ivIPv6", prIPVersion, "1"},
      {"IP Version=ivIPv4", prIPVersion, "0"},
      {"WireCompression=True", prWireCompression, "True"},
      {"UseSSL=True", prUseSSL, "True"},
      {"Use SSL=True", prUseSSL, "True"},
      {"SSL Server Public File=f", prSSLServerPublicFile, "f"},
      {"SSLServerPublicPath=p", prSSLServerPublicPath, "p"},
      {"SSL ClientCertFile=c", prSSLClientCertFile, "c"},
      {"SSL Client Passphrase File=k", prSSLClientPassPhraseFile, "k"},
      {"SSL ClientPassPhrase=s", prSSLClientPassPhrase, "s"},
      {"SSL Client Passphrase=s", prSSLClientPassPhrase, "s"},
      {"SSLClientPassPhrase=s", prSSLClientPassPhrase, "s"},
      {"Role=R", prRole, "R"},
      {"SQLDialect=1", prSQLDialect, "1"},
      {"UseUnicode=True", prUseUnicode, "True"},
      {"Use Unicode=True", prUseUnicode, "True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    builder->SetConnectionString(c.text);
    Variant value;
    connection->GetProp(c.prop, value);
    EXPECT_EQ(VarToStr(value), c.value);
  }
}

// Every key starts from its default at each text; the defaults compose to
// an empty text.
TEST_F(ProviderConnectionString, Defaults) {
  builder->SetConnectionString("SQLDialect=1;Port=3051;Protocol=Local;IP Version=ivIPv4");
  builder->SetConnectionString("");
  EXPECT_EQ(connection->SQLDialect, 3);
  EXPECT_EQ(connection->Port, "3050");
  EXPECT_EQ(connection->Protocol, _TCP);
  EXPECT_EQ(connection->IPVersion, ivIPBoth);
  EXPECT_EQ(builder->GetConnectionString(), "");
  // A port of 0 is left out like the default.
  connection->SetProp(prPort, int32_t(0));
  EXPECT_EQ(builder->GetConnectionString(), "");
}

TEST_F(ProviderConnectionString, ProtocolNames) {
  struct Case {
    const char* text;
    _TIBCProtocol protocol;
    const char* composed;
  };
  const Case cases[] = {
      {"Protocol=TCP", _TCP, ""},
      {"Protocol=_TCP", _TCP, ""},
      {"Protocol=tcp", _TCP, ""},
      {"Protocol=Local", _Local, "Protocol=Local"},
      {"Protocol=_SPX", _SPX, "Protocol=SPX"},
      {"Protocol=NetBEUI", _NetBEUI, "Protocol=NetBEUI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    builder->SetConnectionString(c.text);
    EXPECT_EQ(connection->Protocol, c.protocol);
    EXPECT_EQ(builder->GetConnectionString(), c.composed);
  }
  // Any other word is refused, naming the key and not the word, the
  // protocol left as it was.
  EXPECT_EQ(MessageOf<EConnectionStringError>(
                [&] { builder->SetConnectionString("Protocol=IPX"); }),
            "Invalid connection parameter or value:\r\n  Protocol\r\n"
            "none of the values TCP, NetBEUI, SPX or Local");
  EXPECT_EQ(connection->Protocol, _NetBEUI);
}

// The pass phrase, under any of its names, is masked in errors like the
// password, and so is every other key's value.
TEST_F(ProviderConnectionString, SecretValuesNeverShowInErrors) {
  refusedText = "s3cret";
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"SSL ClientPassPhrase=s3cret", "SSL ClientPassPhrase\r\nrefused ***"},
      {"SSL Client Passphrase=s3cret", "SSL ClientPassPhrase\r\nrefused ***"},
      {"SSLClientPassPhrase=\"s3cret\"", "SSL ClientPassPhrase\r\nrefused ***"},
      {"PWD=s3cret", "Password\r\nrefused ***"},
      {"SSL ClientPassPhraseFile=s3cret", "SSL ClientPassPhraseFile\r\nrefused ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MessageOf<EConnectionStringError>([&] { builder->SetConnectionString(c.text); }),
              std::string("Invalid connection parameter or value:\r\n  ") + c.shown);
  }
}

// Only the keys of the table are taken: the character length has none.
TEST_F(ProviderConnectionString, KeysOutsideTheTable) {
  EXPECT_EQ(MessageOf<EConnectionStringError>(
                [&] { builder->SetConnectionString("CharLength=2"); }),
            "Connection parameter name is unknown: CharLength");
  EXPECT_EQ(builder->GetParamCount(), 19);
}

}  // namespace
