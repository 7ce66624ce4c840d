// The connector's base slots and objects, and a field's table name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/FakeProvider.h"
#include "tests/support/MessageOf.h"

namespace {

// This class has its own class name, so a test can tell whether CreateException returns the given
// subclass or a plain Exception.
class TTestException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "TTestException"; }
};

}  // namespace

// The connector keeps the connection it was built with and four object slots that start as null.
// Each SetObjects call overwrites all four slots, nulls included. Indexes outside 0 to 3 fail an
// assertion.
TEST(Connector, KeepsItsConnectionAndFourObjects) {
  std::unique_ptr<TCRConnection> connection(TFakeConnection::Create());
  TCRConnector connector(connection.get());
  EXPECT_EQ(connector.GetConnection(), connection.get());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(connector.GetObject(i), nullptr);
  TObject a, b, c, d;
  connector.SetObjects(&a, &b, &c, &d);
  EXPECT_EQ(connector.GetObject(0), &a);
  EXPECT_EQ(connector.GetObject(1), &b);
  EXPECT_EQ(connector.GetObject(2), &c);
  EXPECT_EQ(connector.GetObject(3), &d);
  connector.SetObjects(nullptr, &a, nullptr, nullptr);
  EXPECT_EQ(connector.GetObject(0), nullptr);
  EXPECT_EQ(connector.GetObject(1), &a);
  EXPECT_EQ(connector.GetObject(3), nullptr);
  EXPECT_THROW(connector.GetObject(4), EAssertionFailed);
  EXPECT_THROW(connector.GetObject(-1), EAssertionFailed);
}

// Even with a null connection, the five operations raise EAbstractError with the standard message,
// while GetServerVersion answers with an empty string.
TEST(Connector, BaseSlotsRaiseOrAnswerEmpty) {
  TCRConnector connector(nullptr);
  const std::function<void()> abstract[] = {
      [&] { connector.Connect(); },          [&] { connector.Disconnect(); },
      [&] { connector.Ping(); },             [&] { connector.StartTransaction(); },
      [&] { connector.EndTransaction(); },
  };
  for (const auto& call : abstract)
    EXPECT_EQ(ClassAndMessageOf<Exception>(call), "EAbstractError: Abstract method called");
  EXPECT_EQ(connector.GetServerVersion(), "");
}

// CreateException builds a new plain Exception that carries the given message unchanged, line
// break included. It returns neither the given object nor its subclass.
TEST(Connector, MakesAPlainExceptionWithTheMessage) {
  TCRConnector connector(nullptr);
  const TTestException given("server says no\r\nsecond line");
  std::unique_ptr<Exception> made = connector.CreateException(given);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made.get(), &given);
  EXPECT_STREQ(made->ClassName(), "Exception");
  EXPECT_EQ(made->Message, given.Message);
}

// GetFieldDescTableName returns the table entry's name, not its alias. It returns an empty string
// for a null field, for a field without TableInfo, or when the name is empty.
TEST(GetFieldDescTableNameTest, TheTableEntrysNameOrEmpty) {
  TCRTablesInfo tables;
  TCRTableInfo* table = tables.Add();
  table->SetTableName("ORDERS");
  table->SetTableAlias("O");
  TCRFieldDesc field(nullptr);
  EXPECT_EQ(GetFieldDescTableName(&field), "");
  field.TableInfo = table;
  EXPECT_EQ(GetFieldDescTableName(&field), "ORDERS");
  table->SetTableName("");
  EXPECT_EQ(GetFieldDescTableName(&field), "");
  EXPECT_EQ(GetFieldDescTableName(nullptr), "");
}
