// Array descriptors looked up from the server through the stand-in client:
// the 212-byte layout of an InterBase client and, with the stand-in posing as
// Firebird 3's client, the 136-byte one.
#include <gtest/gtest.h>

#include "interbase/IBCArray.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/interbase/ProviderFixture.h"
#include "runtime/ScopeExit.h"
#include "tests/support/MessageOf.h"

namespace {

struct Expected {
  const char* column;
  uint8_t dtype;
  int8_t scale;
  int16_t length;
  std::vector<int32_t> bounds;
  uint16_t itemType;
};

class ArrayLookup : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_arrays");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec(
        "CREATE TABLE ARRAYS (A INTEGER[1:3, 1:4], N NUMERIC(9,2)[1:2], V VARCHAR(10)[1:3], "
        "C CHAR(4)[0:1, 1:3], B BOOLEAN[1:2])");
    s.Commit();
  }

  // Looks each column up through a connection of the registry in use.
  static void Check(TARRAYDESCType layout, const std::vector<Expected>& cases) {
    auto connection = NewConnection(path_);
    connection->Connect(std::string());
    TGDSTransaction& transaction = InternalTransaction(*connection);
    transaction.StartTransaction();
    for (const Expected& e : cases) {
      SCOPED_TRACE(e.column);
      TSharedRef<TCustomIBCArray> a(
          new TCustomIBCArray(connection.get(), &transaction, "ARRAYS", e.column));
      EXPECT_EQ(a->DescType(), layout);
      a->LookupBounds();
      TDescAccessor& d = a->DescAccessor();
      EXPECT_EQ(d.GetRelationName(), "ARRAYS");
      EXPECT_EQ(d.GetFieldName(), e.column);
      EXPECT_EQ(d.GetDType(), e.dtype);
      EXPECT_EQ(d.GetScale(), e.scale);
      EXPECT_EQ(d.GetLength(), e.length);
      EXPECT_EQ(a->GetItemType(), e.itemType);
      std::vector<int32_t> bounds;
      for (int i = 0; i < a->Dimensions(); ++i) {
        bounds.push_back(a->GetLowBound(i));
        bounds.push_back(a->GetHighBound(i));
        EXPECT_EQ(a->GetLowBound(i), d.GetLowerBound(i));
        EXPECT_EQ(a->GetHighBound(i), d.GetUpperBound(i));
      }
      EXPECT_EQ(bounds, e.bounds);
    }
    const std::string missing = ClassAndMessageOf<Exception>([&] {
      TSharedRef<TCustomIBCArray> a(
          new TCustomIBCArray(connection.get(), &transaction, "ARRAYS", "NONE_SUCH"));
      a->LookupBounds();
    });
    EXPECT_EQ(missing.rfind("EIBCError: ", 0), 0u) << missing;
    transaction.Rollback();
  }

  static inline std::string path_;
};

TEST_F(ArrayLookup, InterBaseClientFillsTheLongLayout) {
  Check(adGDS7, {
                    {"A", 8, 0, 4, {1, 3, 1, 4}, dtInt32},
                    {"N", 27, 2, 8, {1, 2}, dtFloat},
                    {"V", 37, 0, 10, {1, 3}, dtString},
                    {"C", 14, 0, 4, {0, 1, 1, 3}, dtString},
                    {"B", 17, 0, 2, {1, 2}, dtBoolean},
                });
}

// A registry of its own, loaded while the stand-in answers as Firebird 3's
// client (version 3.0: the plain layout and entry points), in place of the
// process's for the test.
TEST_F(ArrayLookup, FirebirdClientFillsTheShortLayout) {
  ScopedEnv firebird("IB_GDS_CLIENT", "firebird");
  TGDSList* processRegistry = GDSList;
  auto registry = OwnRegistry();
  GDSList = registry.get();
  TScopeExit restore([&] { GDSList = processRegistry; });
  // Firebird's own client describes a Boolean element as type 23 of 1 byte,
  // which the provider does not read.
  Check(adGDS, {
                   {"A", 8, 0, 4, {1, 3, 1, 4}, dtInt32},
                   {"N", 27, 2, 8, {1, 2}, dtFloat},
                   {"V", 37, 0, 10, {1, 3}, dtString},
                   {"C", 14, 0, 4, {0, 1, 1, 3}, dtString},
                   {"B", 23, 0, 1, {1, 2}, dtUnknown},
               });
}

}  // namespace
