// The key table of the InterBase provider's connection strings.
#include "interbase/IBCConnectionString.h"

#include "dataaccess/CRProps.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCDatabasePath.h"
#include "runtime/Format.h"

void TIBCConnectionStringBuilder::InitParams() {
  AddParam(ppNormal, "Data Source", {"Host", "Server"}, prServer, cvtString, "");
  AddParam(ppNormal, "Database", {}, prDatabase, cvtString, "");
  // A port of 0 is left out of a composed text, like the default.
  AddParamWithValues(ppNormal, "Port", {}, prPort, cvtInteger, 3050, {Variant(0)});
  AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, prUsername,
           cvtString, "");
  AddParam(ppNormal, "Password", {"PWD"}, prPassword, cvtString, "");
  AddParam(ppNormal, "Client Library", {"ClientLibrary"}, prClientLibrary, cvtString, "");
  AddParam(ppNormal, "Character Set", {"CharacterSet", "Charset"}, prCharset, cvtString, "");
  // Written back without the leading "_"; TCP or _TCP read alike.
  AddParam(ppNormal, "Protocol", {}, prProtocol, cvtEnumeration, Variant(int32_t(_TCP)),
           {"_TCP", "_NetBEUI", "_SPX", "_Local"}, "_");
  AddParam(ppNormal, "IP Version", {"IPVersion"}, prIPVersion, cvtEnumeration,
           Variant(int32_t(ivIPBoth)), {"ivIPv4", "ivIPv6", "ivIPBoth"});
  AddParam(ppNormal, "WireCompression", {}, prWireCompression, cvtBoolean, false);
  AddParam(ppNormal, "Use SSL", {"UseSSL"}, prUseSSL, cvtBoolean, false);
  AddParam(ppNormal, "SSL ServerPublicFile", {"SSL Server Public File", "SSLServerPublicFile"},
           prSSLServerPublicFile, cvtString, "");
  AddParam(ppNormal, "SSL ServerPublicPath", {"SSL Server Public Path", "SSLServerPublicPath"},
           prSSLServerPublicPath, cvtString, "");
  AddParam(ppNormal, "SSL ClientCertFile", {"SSL Client Cert File", "SSLClientCertFile"},
           prSSLClientCertFile, cvtString, "");
  AddParam(ppNormal, "SSL ClientPassPhraseFile",
           {"SSL Client Passphrase File", "SSLClientPassPhraseFile"}, prSSLClientPassPhraseFile,
           cvtString, "");
  AddParam(ppNormal, "SSL ClientPassPhrase", {"SSL Client Passphrase", "SSLClientPassPhrase"},
           prSSLClientPassPhrase, cvtString, "");
  AddParam(ppNormal, "Role", {}, prRole, cvtString, "");
  AddParam(ppNormal, "SQLDialect", {}, prSQLDialect, cvtInteger, 3);
  AddParam(ppNormal, "Use Unicode", {"UseUnicode"}, prUseUnicode, cvtBoolean, false);
  // A number outside these would be narrowed into another port or dialect.
  SetParamRange(prPort, 1, 65535);
  SetParamRange(prSQLDialect, 1, 3);
}

bool TIBCConnectionStringBuilder::IsSecretParam(int32_t PropId) const {
  return PropId == prSSLClientPassPhrase || TCRConnectionStringBuilder::IsSecretParam(PropId);
}

Variant TIBCConnectionStringBuilder::ConvertTextToValue(const TConnectionStringParam& Param,
                                                        const std::string& Text) {
  if (Param.PropId != prPort) return TCRConnectionStringBuilder::ConvertTextToValue(Param, Text);
  const std::string text = OnTextToValue ? OnTextToValue(Param.PropId, Text) : Text;
  // The text a path would carry to the client: "0x10" is a service name
  // there, never 16, and 68609 would reach another port. Refused naming the
  // number the client would read, never the text.
  const TPortText port = ReadPortText(text);
  if (port.InRange()) return Variant(port.Number);
  if (port.IsNumber)
    throw EConnectionValueError(Format(SKeyValueOutOfRange, {"1", "65535"}),
                                PortNumberText(text));
  throw EConnectionValueError("not a port number: the value is 1 to 65535", std::string());
}
