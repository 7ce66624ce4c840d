// Shared values with a null state, and the bases that refuse until a
// provider fills them: alerter, loader, metadata and the transport handler.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/CRAccess.h"

namespace {

// Stores the text and then calls the base SetAsString, which the test shows clears the null state.
class TTextValue : public TCRSharedObject {
public:
  std::string GetAsString() const override { return text; }
  void SetAsString(const std::string& Value) override {
    text = Value;
    TCRSharedObject::SetAsString(Value);
  }

private:
  // The private destructor means instances are released only through Free, as the tests do.
  ~TTextValue() override = default;
  std::string text;
};

// Assign copies the null state, so assigning a value that was never set makes the target null
// again.
TEST(SharedObjectsTest, NullUntilGivenATextAndAssignCopiesTheNullState) {
  TTextValue* value = new TTextValue();
  EXPECT_TRUE(value->GetIsNull());
  value->SetAsString("[1, 2]");
  EXPECT_FALSE(value->GetIsNull());

  TTextValue* null = new TTextValue();
  value->Assign(null);
  EXPECT_TRUE(value->GetIsNull());
  value->Free();
  null->Free();
}

// Without an override, the base GetAsString raises EAbstractError; ADD_FAILURE fires if it
// returns.
TEST(SharedObjectsTest, TheBaseTextFormIsAbstract) {
  class TBare : public TCRSharedObject {};
  TCRSharedObject* bare = new TBare();
  try {
    bare->GetAsString();
    ADD_FAILURE();
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message, "Abstract method called");
  }
  bare->Free();
}

// The alerter starts inactive with an empty EventNames list, and Start and SendEvent raise
// EAbstractError until a provider overrides them.
TEST(SharedObjectsTest, TheAlerterIsInactiveAndItsSlotsAbstract) {
  TCRAlerter alerter;
  EXPECT_FALSE(alerter.GetActive());
  EXPECT_EQ(alerter.EventNames->Count(), 0);
  EXPECT_THROW(alerter.Start(), EAbstractError);
  EXPECT_THROW(alerter.SendEvent("E", "M"), EAbstractError);
}

TEST(SharedObjectsTest, TheTransportHandlerIsAbstractUntilAProviderFillsIt) {
  TCRIOHandler handler;
  EXPECT_THROW(handler.Connect("h", 1, nullptr, nullptr, nullptr, nullptr, ivIPv4), EAbstractError);
}

}  // namespace
