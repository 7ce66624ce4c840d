// The connection-string builder: splitting, key matching, priorities,
// defaults and restore, composing and quoting, value texts, secret values in
// errors, chained builders, and random texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dataaccess/CRConnectionString.h"
#include "dataaccess/CRProps.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"
#include "tests/support/MessageOf.h"

namespace {

constexpr int32_t prTestSecret = 1045;
constexpr int32_t prTestRole = 200;
constexpr int32_t prTestPooling = 300;
constexpr int32_t prTestCount = 400;

// The owner: a property store that records writes and refuses on request.
struct TTestOwner {
  Variant Get(int32_t Prop) const {
    auto it = Values.find(Prop);
    return it == Values.end() ? Variant::Null() : it->second;
  }
  void Set(int32_t Prop, const Variant& Value) {
    ++Writes;
    if (Value.IsStr() && Value.AsString() == RefusedText)
      throw Exception("refused " + Value.AsString());
    Values[Prop] = Value;
  }
  std::string Text(int32_t Prop) const { return VarToStr(Get(Prop)); }

  std::map<int32_t, Variant> Values;
  int Writes = 0;
  std::string RefusedText = "\x01never";
};

// A table of every value type and priority.
class TTestBuilder : public TCRConnectionStringBuilder {
  IB_OBJECT_CLASS(TTestBuilder, TCRConnectionStringBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler Get,
                                                          TSetPropHandler Set) {
    return New<TTestBuilder>(std::move(Get), std::move(Set));
  }

  void InitParams() override {
    AddParam(ppHigh, "Database", {}, prDatabase, cvtString, "");
    AddParam(ppNormal, "User ID", {"UID", "User"}, prUsername, cvtString, "");
    AddParam(ppNormal, "Password", {"PWD"}, prPassword, cvtString, "");
    AddParamWithValues(ppNormal, "Port", {}, prPort, cvtInteger, 3050, {Variant(0)});
    AddParam(ppLow, "Use Unicode", {}, prUseUnicode, cvtBoolean, false);
    AddParam(ppLow, "Count", {}, prTestCount, cvtInteger, int32_t(0));
    AddParam(ppLow, "TimeKind", {}, prTimeKind, cvtEnumeration, Variant(int32_t(0)),
             {"tkLocal", "tkUTC"}, "tk");
    AddParam(ppLowest, "Inert", {}, -8, cvtString, "x");
  }
};

// A provider's builder: one more secret key.
class TSecretBuilder : public TTestBuilder {
  IB_OBJECT_CLASS(TSecretBuilder, TTestBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler Get,
                                                          TSetPropHandler Set) {
    return New<TSecretBuilder>(std::move(Get), std::move(Set));
  }
  void InitParams() override {
    TTestBuilder::InitParams();
    AddParam(ppNormal, "Pass Phrase", {"Phrase"}, prTestSecret, cvtString, "");
  }
  bool IsSecretParam(int32_t PropId) const override {
    return PropId == prTestSecret || TTestBuilder::IsSecretParam(PropId);
  }
};

// A front builder that chains the test builder behind it and drops an empty
// HOST that no key takes.
class TFrontBuilder : public TConnectionStringBuilder {
  IB_OBJECT_CLASS(TFrontBuilder, TConnectionStringBuilder)

public:
  static std::unique_ptr<TConnectionStringBuilder> Create(TGetPropHandler Get,
                                                          TSetPropHandler Set) {
    auto builder = New<TFrontBuilder>(std::move(Get), std::move(Set));
    builder->SetChainedBuilderClass(&TTestBuilder::Create);
    return builder;
  }
  void InitParams() override {
    AddParam(ppNormal, "Pooling", {}, prTestPooling, cvtBoolean, true);
    AddParam(ppLowest, "Role", {}, prTestRole, cvtString, "");
  }
  bool IsIgnoredParam(const std::string& Name, const std::string& Value) override {
    return Value.empty() && IsNameInList(Name, {"HOST"});
  }
};

class ConnectionStringTest : public testing::Test {
protected:
  std::unique_ptr<TConnectionStringBuilder> Make(TConnectionStringBuilderClass Class,
                                                 TTestOwner& Owner) {
    return Class([&Owner](int32_t Prop) { return Owner.Get(Prop); },
                 [&Owner](int32_t Prop, const Variant& Value) { Owner.Set(Prop, Value); });
  }
  std::string Fails(const std::string& Text) {
    return ClassAndMessageOf<Exception>([&] { builder->SetConnectionString(Text); });
  }

  TTestOwner owner;
  std::unique_ptr<TConnectionStringBuilder> builder = Make(&TTestBuilder::Create, owner);
};

TEST_F(ConnectionStringTest, TextsSetTheKeys) {
  struct Case {
    const char* Text;
    const char* User;
    const char* Password;
    const char* Database;
  };
  const Case cases[] = {
      {"User ID=1;;Password=2;", "1", "2", ""},
      {"", "", "", ""},
      {";", "", "", ""},
      {" User ID = scott ", "scott", "", ""},
      {"user id=scott", "scott", "", ""},
      {"Password=", "", "", ""},
      {"Password=\"a;b=c\"", "", "a;b=c", ""},
      {"Password=\"a\"\"b\"", "", "a\"b", ""},
      {"Password=\"  x  \"", "", "x", ""},
      {"Password=x\"a;b\";User=u", "u", "x\"a;b\"", ""},
      {"Password=\"x\";User=\"\"", "", "x", ""},
      {"Password=a/*;*/b;User ID=c", "c", "a/*;*/b", ""},
      {"Password=a//b;User ID=c", "c", "a//b", ""},
      {"Password=a=b", "", "a=b", ""},
      {"Database=\"x y\"; Inert = ignored", "", "", "x y"},
      // A name without "=" has an empty value; the next segment stands alone.
      {"User;Password=1", "", "1", ""},
      {"Password=1;User", "", "1", ""},
      {"Database=d;User ID=u;Password=p", "u", "p", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    builder->SetConnectionString("User ID=old;Password=old;Database=old");
    builder->SetConnectionString(c.Text);
    EXPECT_EQ(owner.Text(prUsername), c.User);
    EXPECT_EQ(owner.Text(prPassword), c.Password);
    EXPECT_EQ(owner.Text(prDatabase), c.Database);
  }
}

namespace {
// The refusal of a value holding a control character: the key, never the value.
std::string ControlInValue(const std::string& key) {
  return "EConnectionStringError: Invalid connection parameter or value:\r\n  " + key +
         "\r\nthe value holds a control character";
}
}  // namespace

TEST_F(ConnectionStringTest, BadTextsRaiseTheirMessages) {
  struct Case {
    std::string Text;
    std::string Raised;
  };
  const Case cases[] = {
      {"=x", "EConnectionStringError: Connection parameter name missing"},
      {"User ID=a; =x", "EConnectionStringError: Connection parameter name missing"},
      {"user=a;USER=b",
       "EConnectionStringError: Connection parameter can't be added twice: user and USER"},
      {"User=a;User=b", "EConnectionStringError: Connection parameter can't be added twice: User"},
      {"Nope=1;nope=2",
       "EConnectionStringError: Connection parameter can't be added twice: Nope and nope"},
      {"Nope=1", "EConnectionStringError: Connection parameter name is unknown: Nope"},
      {"A;B=1", "EConnectionStringError: Connection parameter name is unknown: A"},
      // A value refused: the key, never the value's text.
      {"Use Unicode=yes",
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Use Unicode\r\n"
       "not a boolean: the value is True, False or a number"},
      {"Port=abc",
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Port\r\n"
       "not an integer: the value is -2147483648 to 2147483647"},
      // A control character anywhere in a value, quoted or not, at its end
      // too (where a trim would drop it): refused naming the key.
      {"Password=a\x01" "b", ControlInValue("Password")},
      {"Password=ab\x01", ControlInValue("Password")},
      {"Data Source=127.0.0.1\x01;Port=1", ControlInValue("Data Source")},
      {"Role=\"R\x01\"", ControlInValue("Role")},
      {"Role=\"R\x7F\"", ControlInValue("Role")},
      {"Role=\" R\x1f \";User ID=u", ControlInValue("Role")},
      {"Role=R\tX", ControlInValue("Role")},
      {"Role=\"R\nX\"", ControlInValue("Role")},
      {"Password=/*\x02*/x", ControlInValue("Password")},
      {std::string("Password=ab\0", 12),
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Password\r\n"
       "the value holds a null character"},
      {std::string("Password=\"a\0b\"", 15),
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Password\r\n"
       "the value holds a null character"},
      // A key is named up to its "=", escaped; a value (a comment's ";"
      // inside it too) never shows, nor does a comment.
      {"Us\x01" "er=secret", "EConnectionStringError: invalid param name: Us\\x01er"},
      {"Us/*\x01*/er=secret",
       "EConnectionStringError: Connection parameter name is unknown: Us/*...*/er"},
      {"/* Password=hunter2 */Colour=x",
       "EConnectionStringError: Connection parameter name is unknown: /*...*/Colour"},
      {"Colour /*;Password=hunter2",
       "EConnectionStringError: Connection parameter name is unknown: Colour /*..."},
      {"Nope/*pw*/=1;Nope/*pw*/=2",
       "EConnectionStringError: Connection parameter can't be added twice: Nope/*...*/"},
      {"U\x01/*a;b*/=x", "EConnectionStringError: invalid param name: U\\x01/*..."},
      {"Password=s3cret;\x01Us=x", "EConnectionStringError: invalid param name: \\x01Us"},
      {"Password=s3cret;\"Us;er=x",
       "EConnectionStringError: A double quote is not closed in the connection parameter name "
       "\"Us"},
      {"Port=/*hunter2*/7x",
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Port\r\n"
       "not an integer: the value is -2147483648 to 2147483647"},
      {"Port=\"/*hunter2\"",
       "EConnectionStringError: Invalid connection parameter or value:\r\n  Port\r\n"
       "not an integer: the value is -2147483648 to 2147483647"},
      // A double quote left open would take the entries after it into its
      // value: refused, naming the key and nothing of the value.
      {"Password=\"S3CR;et;Database=d",
       "EConnectionStringError: A double quote is not closed in the value of the connection "
       "parameter Password"},
      {"Database=d;Password=\"hunter2",
       "EConnectionStringError: A double quote is not closed in the value of the connection "
       "parameter Password"},
      {"Database=d;Password=hun\"ter2",
       "EConnectionStringError: A double quote is not closed in the value of the connection "
       "parameter Password"},
      {"Database=d; /*c*/ PWD =\"",
       "EConnectionStringError: A double quote is not closed in the value of the connection "
       "parameter /*...*/ PWD"},
      {"Pass\"word=x;y=z",
       "EConnectionStringError: A double quote is not closed in the connection parameter name "
       "Pass\"word"},
      // So is a comment left open in a value: the entries after it would
      // go as its value.
      {"Password=a/*b;User ID=c",
       "EConnectionStringError: A comment is not closed in the value of the connection "
       "parameter Password"},
      {"Role=/*;Password=hunter2",
       "EConnectionStringError: A comment is not closed in the value of the connection "
       "parameter Role"},
      {"Database=d;Role=R /*x*/ /* Password=hunter2",
       "EConnectionStringError: A comment is not closed in the value of the connection "
       "parameter Role"},
      {"Role=/**/x;Database=d/*", "EConnectionStringError: A comment is not closed in the value "
       "of the connection parameter Database"},
      {"=\"x", "EConnectionStringError: Connection parameter name missing"},
      {"\"U\x02\"=secret", "EConnectionStringError: invalid param name: \"U\\x02\""},
      {"Password=se/*;cr\x01" "et*/;Nope=1", ControlInValue("Password")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Fails(c.Text), c.Raised);
  }
  // Blanks around a value, inside its quotes too, are trimmed: not its own.
  EXPECT_NO_THROW(builder->SetConnectionString("Password=\" a;b\t\r\n\";User ID=\tu\t"));
}

// A double quote in a key opens a string that runs over ";" and "=" to the
// next one: the key is named only up to its first ";" or "=", never with
// its value or the entries after it, and a comment in it is hidden whatever
// quotes surround it.
TEST_F(ConnectionStringTest, AQuoteInAKeyNeverShowsWhatFollowsIt) {
  TTestOwner front;
  auto chained = Make(&TFrontBuilder::Create, front);
  struct Case {
    const char* Text;
    const char* Raised;
  };
  const Case cases[] = {
      {"Database=d;Us\"er=SYSDBA;Password=hunter2;Role=\"r",
       "EConnectionStringError: Connection parameter name is unknown: Us\"er"},
      {"User=SYSDBA;Pass\"word=hunter2;\"Role=r",
       "EConnectionStringError: Connection parameter name is unknown: Pass\"word"},
      {"User=u;Pass\"word=hunter2\";Role=r",
       "EConnectionStringError: Connection parameter name is unknown: Pass\"word"},
      {"\"Pass;word=hunter2\"=x",
       "EConnectionStringError: Connection parameter name is unknown: \"Pass"},
      {" Us\"er;Password=hunter2\" =x;Us\"er;Password=hunter2\"=y",
       "EConnectionStringError: Connection parameter can't be added twice: Us\"er"},
      {"User=u;Us\"/* Password=hunter2 */\"er=x",
       "EConnectionStringError: Connection parameter name is unknown: Us\"/*...*/\"er"},
      {"User=u;Us\"er/*;Password=hunter2;*/\"=x",
       "EConnectionStringError: Connection parameter name is unknown: Us\"er/*...*/\""},
      {"User=u;Us\"er\x01;Password=hunter2\"=x",
       "EConnectionStringError: invalid param name: Us\"er\\x01"},
      {"User=u;Us\"er;Password=hunter2\"\x01=x",
       "EConnectionStringError: invalid param name: Us\"er"},
      {"User=u;Us\"er;Password=hunter2",
       "EConnectionStringError: A double quote is not closed in the connection parameter name "
       "Us\"er"},
      {"User=u;Us\"/*er;Password=hunter2",
       "EConnectionStringError: A double quote is not closed in the connection parameter name "
       "Us\"/*..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Fails(c.Text), c.Raised);
    // Nor does the text a connection shows of it.
    const std::string masked = chained->MaskSecrets(c.Text);
    EXPECT_EQ(masked.find("hunter2"), std::string::npos) << masked;
  }
}

TEST_F(ConnectionStringTest, BooleanAndEnumerationTexts) {
  struct Case {
    const char* Text;
    int32_t Prop;
    Variant Expected;
  };
  const Case cases[] = {
      {"Use Unicode=1", prUseUnicode, true},   {"Use Unicode=0", prUseUnicode, false},
      {"Use Unicode=TRUE", prUseUnicode, true}, {"TimeKind=UTC", prTimeKind, int32_t(1)},
      {"TimeKind=utc", prTimeKind, int32_t(1)}, {"TimeKind=tkUTC", prTimeKind, int32_t(1)},
      {"TimeKind=Local", prTimeKind, int32_t(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    builder->SetConnectionString(c.Text);
    EXPECT_TRUE(owner.Get(c.Prop) == c.Expected);
  }
  // Any other word is refused, naming the key and the values, never the
  // word, and leaves the setting as it was.
  builder->SetConnectionString("TimeKind=UTC");
  for (const char* word : {"bogus", "", "tk", "2", "UTC;", "Localx"}) {
    SCOPED_TRACE(word);
    const std::string text = std::string("TimeKind=\"") + word + "\"";
    EXPECT_EQ(Fails(text), "EConnectionStringError: Invalid connection parameter or value:\r\n"
                           "  TimeKind\r\nnone of the values Local or UTC");
    EXPECT_TRUE(owner.Get(prTimeKind) == Variant(int32_t(1)));
  }

  builder->SetConnectionString("TimeKind=utc");
  EXPECT_EQ(builder->GetConnectionString(), "TimeKind=UTC");
}

// A key given under two of its names, in either order and any case, is
// refused as one name given twice is, naming both: also across a chained
// builder's table. Names of different keys go together.
TEST_F(ConnectionStringTest, EveryPairOfAKeysNamesIsRefused) {
  TTestOwner front;
  auto chained = Make(&TFrontBuilder::Create, front);
  int pairs = 0;
  for (const TConnectionStringParam* param : chained->GetParamList()) {
    std::vector<std::string> names = {param->Name};
    names.insert(names.end(), param->Synonyms.begin(), param->Synonyms.end());
    for (const std::string& first : names) {
      for (const std::string& second : names) {
        if (&first == &second) continue;
        const std::string other = param->Name == "Role" ? "Pooling=False" : "Role=r";
        for (const std::string& text : {first + "=1;" + second + "=1",
                                        first + "=1;" + other + ";" + UpperCase(second) + "=2"}) {
          SCOPED_TRACE(text);
          const std::string written =
              text.find(other) == std::string::npos ? second : UpperCase(second);
          EXPECT_EQ(MessageOf<EConnectionStringError>([&] { chained->SetConnectionString(text); }),
                    "Connection parameter can't be added twice: " + first + " and " + written);
          ++pairs;
        }
      }
    }
  }
  EXPECT_EQ(pairs, 2 * (6 + 2));  // User ID, UID and User; Password and PWD
  chained->SetConnectionString("UID=u;PWD=p;Role=r;Pooling=False");
  EXPECT_EQ(front.Text(prUsername), "u");
}

// An integer key with a range takes its edges and refuses one past them,
// naming the key and the number as it reads (never the text as written); an
// out-of-range number leaves the settings.
TEST_F(ConnectionStringTest, IntegerKeysKeepToTheirRange) {
  builder->SetParamRange(prPort, 1, 65535);
  builder->SetConnectionString("Port=3051");
  struct Case {
    const char* Text;
    const char* Shown;  // null: taken
  };
  const Case cases[] = {
      {"1", nullptr},
      {"65535", nullptr},
      {"$FFFF", nullptr},
      {"0", "0"},
      {"65536", "65536"},
      {"68610", "68610"},
      {"-1", "-1"},
      {"$10C02", "68610"},
      {"4294970370", "4294970370"},
      {"-00070000", "-70000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string text = std::string("Port=") + c.Text;
    if (c.Shown == nullptr) {
      builder->SetConnectionString(text);
      EXPECT_TRUE(owner.Get(prPort) == Variant(StrToInt(c.Text)));
      builder->SetConnectionString("Port=3051");
      continue;
    }
    EXPECT_EQ(Fails(text), std::string("EConnectionStringError: Invalid connection parameter or "
                                       "value:\r\n  Port=") +
                               c.Shown + "\r\nout of range: the value is 1 to 65535");
    EXPECT_TRUE(owner.Get(prPort) == Variant(int32_t(3051)));
  }
}

// Every way of writing a number meets one range, the key's: a hexadecimal
// one is the number its digits say, never a pattern wrapped into the range.
// A refusal names that number in decimal (none past 64 bits), never the
// text as written.
TEST_F(ConnectionStringTest, EveryFormOfANumberKeepsToOneRange) {
  struct Case {
    const char* Text;
    int64_t Value;
  };
  const Case taken[] = {
      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"+12", 12},
      {" 12 ", 12},              {"\" -12 \"", -12},        {"0x7FFFFFFF", INT32_MAX},
      {"-0x80000000", INT32_MIN}, {"$10", 16},               {"-x10", -16},
      {"&17", 15},               {"%101", 5},
  };
  for (const Case& c : taken) {
    SCOPED_TRACE(c.Text);
    builder->SetConnectionString(std::string("Count=") + c.Text);
    EXPECT_TRUE(owner.Get(prTestCount) == Variant(static_cast<int32_t>(c.Value)));
  }
  const struct {
    const char* Text;
    const char* Shown;
  } outOfRange[] = {{"2147483648", "Count=2147483648"},
                    {"0x80000000", "Count=2147483648"},
                    {"0xffffffff", "Count=4294967295"},
                    {"$FFFFFFFFFFFFFFFF", "Count=18446744073709551615"},
                    {"-2147483649", "Count=-2147483649"},
                    {"-0x80000001", "Count=-2147483649"},
                    {"99999999999999999999999", "Count"},
                    {"+0x100000000", "Count=4294967296"}};
  builder->SetConnectionString("Count=7");
  for (const auto& c : outOfRange) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Fails(std::string("Count=") + c.Text),
              std::string("EConnectionStringError: Invalid connection parameter or value:\r\n"
                          "  ") + c.Shown +
                  "\r\nout of range: the value is -2147483648 to 2147483647");
    EXPECT_TRUE(owner.Get(prTestCount) == Variant(int32_t(7)));
  }
  for (const char* text : {"0x", "- 1", "+-1", "1 2", "12abc", "1.0"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Fails(std::string("Count=") + text),
              "EConnectionStringError: Invalid connection parameter or value:\r\n  Count\r\n"
              "not an integer: the value is -2147483648 to 2147483647");
  }
}

TEST_F(ConnectionStringTest, ComposingOrdersOmitsAndQuotes) {
  builder->SetConnectionString("Use Unicode=True;User ID=u;Database=d;Port=3051");
  EXPECT_EQ(builder->GetConnectionString(), "Database=d;User ID=u;Port=3051;Use Unicode=True");
  EXPECT_EQ(builder->GetChangedParamNames(), "Database;User ID;Port;Use Unicode");

  struct Case {
    int32_t Prop;
    Variant Value;
    const char* Composed;
    bool ReadsBack = true;
  };
  const Case cases[] = {
      {prPort, 3050, ""},
      {prPort, 0, ""},
      {prPort, 1, "Port=1"},
      {prPort, "", ""},
      {prUseUnicode, false, ""},
      {prPassword, "a;b", "Password=\"a;b\""},
      {prPassword, "a=b", "Password=\"a=b\""},
      {prPassword, "a\"b", "Password=\"a\"\"b\""},
      {prPassword, "\"x\"", "Password=\"x\"", false},
      {prPassword, "\"a\";User ID=x;\"", "Password=\"\"\"a\"\";User ID=x;\"\"\""},
      {prPassword, "a/*b", "Password=\"a/*b\""},
      // Composed as it is; read back, the value is refused naming its key.
      {prPassword, "a\x02" "b", "Password=\"a\x02" "b\"", false},
      {prTimeKind, int64_t(1), "TimeKind=UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Composed);
    builder->SetConnectionString("");
    owner.Values[c.Prop] = c.Value;
    const std::string composed = builder->GetConnectionString();
    EXPECT_EQ(composed, c.Composed);
    if (!c.ReadsBack) continue;
    // What is composed reads back to the same settings.
    TTestOwner other;
    Make(&TTestBuilder::Create, other)->SetConnectionString(composed);
    EXPECT_EQ(Make(&TTestBuilder::Create, other)->GetConnectionString(), composed);
  }
  // A value already in quotes is written as it is and loses them on reading.
  builder->SetConnectionString("");
  owner.Values[prPassword] = Variant("\"x\"");
  builder->SetConnectionString(builder->GetConnectionString() + ";User ID=u");
  EXPECT_EQ(owner.Text(prPassword), "x");
}

TEST_F(ConnectionStringTest, ComposingFailuresNameTheKey) {
  builder->SetConnectionString("");
  owner.Values[prPort] = Variant(1.5);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { builder->GetConnectionString(); }),
            "EConnectionStringError: Internal error\r\nConnection parameter: Port\r\n"
            "Could not convert into ordinal value");
  owner.Values[prPort] = Variant();
  EXPECT_EQ(MessageOf<Exception>([&] { builder->GetConnectionString(); }),
            "Internal error\r\nConnection parameter: Port\r\nValue can't be Empty");
  owner.Values[prPort] = 3050;
  owner.Values[prUseUnicode] = int32_t(1);
  EXPECT_EQ(MessageOf<Exception>([&] { builder->GetConnectionString(); }),
            "Internal error\r\nConnection parameter: Use Unicode\r\n"
            "Could not convert into boolean value");
  owner.Values[prUseUnicode] = false;
  owner.Values[prTimeKind] = int32_t(7);
  EXPECT_EQ(MessageOf<Exception>([&] { builder->GetConnectionString(); }),
            "Internal error\r\nConnection parameter: TimeKind\r\nCould not convert into enumeration");
}

TEST_F(ConnectionStringTest, TheSameTextChangesNothing) {
  builder->SetConnectionString("User ID=u;Password=p");
  const int writes = owner.Writes;
  builder->SetConnectionString(builder->GetConnectionString());
  EXPECT_EQ(owner.Writes, writes);
}

TEST_F(ConnectionStringTest, AFailingTextLeavesTheSettingsOfBefore) {
  builder->SetConnectionString("User ID=u1;Password=p1;Database=d1");
  const std::string before = builder->GetConnectionString();
  EXPECT_EQ(MessageOf<EConnectionStringError>(
                [&] { builder->SetConnectionString("User ID=u2;Password=p2;Port=bad"); }),
            "Invalid connection parameter or value:\r\n  Port\r\n"
            "not an integer: the value is -2147483648 to 2147483647");
  EXPECT_EQ(owner.Text(prUsername), "u1");
  EXPECT_EQ(owner.Text(prPassword), "p1");
  EXPECT_EQ(owner.Text(prDatabase), "d1");
  EXPECT_EQ(builder->GetConnectionString(), before);
}

// An owner's refusal names the key, and its reason shows the value's text as
// a mask, for a secret key and any other alike: a value may be a secret
// written under the wrong key.
TEST_F(ConnectionStringTest, SecretValuesNeverShowInErrors) {
  owner.RefusedText = "s3cret";
  for (const char* text : {"Password=s3cret", "PWD=s3cret", "pwd=\"s3cret\""}) {
    SCOPED_TRACE(text);
    const std::string message =
        MessageOf<EConnectionStringError>([&] { builder->SetConnectionString(text); });
    EXPECT_EQ(message, "Invalid connection parameter or value:\r\n  Password\r\nrefused ***");
  }
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { builder->SetConnectionString("User=s3cret"); }),
            "Invalid connection parameter or value:\r\n  User ID\r\nrefused ***");

  // A subclass adds its own secret keys.
  TTestOwner providerOwner;
  providerOwner.RefusedText = "s3cret";
  auto provider = Make(&TSecretBuilder::Create, providerOwner);
  for (const char* text : {"Pass Phrase=s3cret", "Phrase=s3cret", "PWD=s3cret"}) {
    SCOPED_TRACE(text);
    const std::string message =
        MessageOf<EConnectionStringError>([&] { provider->SetConnectionString(text); });
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  }
}

TEST_F(ConnectionStringTest, MaskedTextsKeepAllButSecretValues) {
  TTestOwner front;
  auto chained = Make(&TFrontBuilder::Create, front);
  struct Case {
    const char* Text;
    const char* Masked;
  };
  const Case cases[] = {
      {"Pooling=False; PWD = s3cret ;Role=r", "Pooling=False; PWD =***;Role=r"},
      {"Password=\"a;b\";User=u", "Password=***;User=u"},
      {"Password=;User=u;", "Password=;User=u;"},
      {"Password;Role=r", "Password;Role=r"},
      {"Role=r /* note */;pwd=x", "Role=r /* note */;pwd=***"},
      {"Unknown=x;Role=\"q\"", "Unknown=x;Role=\"q\""},
      // What the lexer cannot read any further may hold a secret.
      {"User=u;Password=x\x01y", "User=u;***"},
      // So may what a name holding ";" or "=" (no key) runs over.
      {"User=u;Us\"er=u;Password=hunter2;Role=\"r", "User=u;***"},
      {"Role=r;/* Password=hunter2 */Colour=x", "Role=r;***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(chained->MaskSecrets(c.Text), c.Masked);
  }
  TTestOwner providerOwner;
  auto provider = Make(&TSecretBuilder::Create, providerOwner);
  EXPECT_EQ(provider->MaskSecrets("Phrase=x;Pass Phrase=y;UID=z"), "Phrase=***;Pass Phrase=***;UID=z");
}

// A text handed on from elsewhere that repeats values (a client library's
// message naming the file it was given) shows each comment written in them
// as "/*...*/", an open one as "/*...", and nothing else changes: a "/*" of
// the message's own stays.
TEST(HideCommentsOf, HidesTheCommentsOfTheValues) {
  const struct {
    const char* message;
    std::initializer_list<std::string_view> values;
    const char* shown;
  } cases[] = {
      {"I/O error for file \"/x.gdb /*s3cret*/\"", {"/x.gdb /*s3cret*/"},
       "I/O error for file \"/x.gdb /*...*/\""},
      {"file \"/x.gdb /*s3cret\"", {"", "/x.gdb /*s3cret"}, "file \"/x.gdb /*...\""},
      {"a /*1*/ b /*2*/ c /*3*/", {"x/*1*/", "/*3*/y"}, "a /*...*/ b /*2*/ c /*...*/"},
      {"host \"h\" /*one*/", {"\"/*one*/\""}, "host \"h\" /*...*/"},
      {"no comment /*here*/", {"plain", ""}, "no comment /*here*/"},
  };
  for (const auto& c : cases) EXPECT_EQ(HideCommentsOf(c.message, c.values), c.shown) << c.message;
}

TEST_F(ConnectionStringTest, ChainedBuilderTakesWhatTheFrontLeaves) {
  TTestOwner front;
  auto chained = Make(&TFrontBuilder::Create, front);
  ASSERT_NE(chained->GetChainedBuilder(), nullptr);
  chained->SetConnectionString("Pooling=False;User ID=u;Role=r;Host=");
  EXPECT_EQ(front.Text(prUsername), "u");
  EXPECT_EQ(front.Text(prTestRole), "r");
  EXPECT_TRUE(front.Get(prTestPooling) == false);
  EXPECT_EQ(chained->GetConnectionString(), "Pooling=False;Role=r;User ID=u");
  EXPECT_NE(chained->FindParamByName("UID"), nullptr);
  EXPECT_NE(chained->FindParamByPropId(prTestRole), nullptr);
  EXPECT_EQ(chained->GetParamList().size(), 2u + 8u);
  EXPECT_EQ(MessageOf<EConnectionStringError>([&] { chained->SetConnectionString("Host=h"); }),
            "Connection parameter name is unknown: Host");
  chained->SetChainedBuilderClass(nullptr);
  EXPECT_EQ(chained->GetChainedBuilder(), nullptr);
}

TEST_F(ConnectionStringTest, TheTableReplacesKeysByPropertyId) {
  const int count = builder->GetParamCount();
  builder->AddParam(ppNormal, "Login", {}, prUsername, cvtString, "");
  EXPECT_EQ(builder->GetParamCount(), count);
  EXPECT_EQ(builder->GetParam(1)->Name, "Login");
  builder->DeleteParam(prUsername);
  EXPECT_EQ(builder->GetParamCount(), count - 1);
  EXPECT_EQ(builder->FindParamByName("User ID"), nullptr);
}

TEST_F(ConnectionStringTest, BothHandlersAreRequired) {
  const std::string message = MessageOf<EAssertionFailed>(
      [] { TTestBuilder::Create(nullptr, [](int32_t, const Variant&) {}); });
  EXPECT_EQ(message.rfind("Assertion failed (CRConnectionString, line ", 0), 0u) << message;
}

TEST_F(ConnectionStringTest, HooksReplaceTextsAndDefaults) {
  builder->OnTextToValue = [](int32_t Prop, const std::string& Text) {
    return Prop == prUsername ? Text + "!" : Text;
  };
  builder->OnValueToText = [](int32_t Prop, const std::string& Text) {
    return Prop == prUsername ? "<" + Text + ">" : Text;
  };
  builder->SetConnectionString("User ID=u");
  EXPECT_EQ(owner.Text(prUsername), "u!");
  EXPECT_EQ(builder->GetConnectionString(), "User ID=<u!>");
}

// Random texts: only the builder's own error or the lexer's refusal of a
// character, never anything else; a failure leaves the settings of before,
// and what is composed reads back the same.
TEST_F(ConnectionStringTest, RandomTextsFailOnlyWithTheirOwnErrors) {
  const std::vector<std::string> pieces = {"User ID", "PWD",  "Password", "Port", "TimeKind",
                                           "Use Unicode", "=", ";", "\"", "/*", "*/", " ",
                                           "1", "utc", "x", "Inert", "Database", "''"};
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<int> piece(0, static_cast<int>(pieces.size()) + 3);
  std::uniform_int_distribution<int> byte(0, 255);
  int failures = 0;
  for (int iteration = 0; iteration < 6000; ++iteration) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      const int p = piece(random);
      if (p < static_cast<int>(pieces.size())) text += pieces[static_cast<size_t>(p)];
      else text += static_cast<char>(byte(random));
    }
    const std::string before = builder->GetConnectionString();
    bool failed = true;
    try {
      builder->SetConnectionString(text);
      failed = false;
    } catch (const EConnectionStringError&) {
    } catch (const Exception& e) {
      ASSERT_EQ(e.Message.rfind("Parser: The unknown symbol $", 0), 0u)
          << testing::PrintToString(text) << ": " << e.Message;
    }
    failures += failed;
    const std::string after = builder->GetConnectionString();
    // A value that comes in quotes is written as it is and reads back
    // without them; every other text reads back to itself.
    bool keepsQuotes = false;
    for (const auto& [prop, value] : owner.Values)
      keepsQuotes |= value.IsStr() && TConnectionStringBuilder::IsQuotedValue(value.AsString());
    if (keepsQuotes) continue;
    if (failed) {
      ASSERT_EQ(after, before) << testing::PrintToString(text);
    }
    TTestOwner other;
    auto reader = Make(&TTestBuilder::Create, other);
    ASSERT_NO_THROW(reader->SetConnectionString(after)) << testing::PrintToString(after);
    ASSERT_EQ(reader->GetConnectionString(), after) << testing::PrintToString(text);
    if (!failed) {
      const int writes = owner.Writes;
      builder->SetConnectionString(after);
      ASSERT_EQ(owner.Writes, writes);
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
