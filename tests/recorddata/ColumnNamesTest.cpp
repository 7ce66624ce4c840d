// The one naming of a row's columns: names handed to RenameDuplicateNames
// come out as a store's fields of the same names are named at its open, and
// a name the row is also found by is passed over.
#include <gtest/gtest.h>

#include "recorddata/MemDataStore.h"
#include "tests/recorddata/StoreFixture.h"

namespace {

std::vector<std::string> Renamed(std::vector<std::string> names, std::vector<bool>* shared = nullptr,
                                 const std::function<bool(const std::string&)>& taken = nullptr) {
  std::vector<std::string*> slots;
  for (std::string& n : names) slots.push_back(&n);
  std::vector<bool> flags(names.size(), false);
  RenameDuplicateNames(slots, flags, *TNameReading::Utf8Names(), taken);
  if (shared) *shared = flags;
  return names;
}

}  // namespace

TEST(ColumnNames, NamedAsAStoreNamesItsFields) {
  struct Case {
    std::vector<std::string> in, out;
    std::vector<bool> shared;
  };
  const Case cases[] = {
      {{"ID", "ID", "ID"}, {"ID", "ID_1", "ID_2"}, {true, true, true}},
      {{"ID_1", "ID", "ID"}, {"ID_1", "ID", "ID_2"}, {false, true, true}},
      {{"N", "N", "ID", "ID"}, {"N", "N_1", "ID", "ID_1"}, {true, true, true, true}},
      {{"X", "x"}, {"X", "x_1"}, {true, true}},
      {{"", "A", ""}, {"_0", "A", "_1"}, {true, false, true}},
      {{"A", "B"}, {"A", "B"}, {false, false}},
      // An unnamed column's count never reaches the next name's columns,
      // wherever it stands.
      {{"ID", "ID", ""}, {"ID", "ID_1", "_0"}, {true, true, false}},
      {{"", "ID", "ID"}, {"_0", "ID", "ID_1"}, {false, true, true}},
      {{"", "", "ID", "ID", "ID"}, {"_0", "_1", "ID", "ID_1", "ID_2"},
       {true, true, true, true, true}},
      {{"A", "", "B", "B", "A"}, {"A", "_0", "B", "B_1", "A_1"}, {true, false, true, true, true}},
      // A name already taken, also in another case, is passed over; each
      // column keeps its own case.
      {{"X", "x", "X_1"}, {"X", "x_2", "X_1"}, {true, true, false}},
      {{"x", "X", "x"}, {"x", "X_1", "x_2"}, {true, true, true}},
      {{"_0", ""}, {"_0", "_1"}, {false, false}},
      {{"ID_1", "ID_1", "ID", "ID"}, {"ID_1", "ID_1_1", "ID", "ID_2"}, {true, true, true, true}},
      {{"A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A"},
       {"A", "A_1", "A_2", "A_3", "A_4", "A_5", "A_6", "A_7", "A_8", "A_9", "A_10", "A_11"},
       std::vector<bool>(12, true)},
  };
  for (const Case& c : cases) {
    std::vector<bool> shared;
    EXPECT_EQ(Renamed(c.in, &shared), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(shared, c.shared) << c.in[0];
    EXPECT_EQ(NamesAfterOpen(c.in), c.out) << c.in[0];
  }
}

TEST(ColumnNames, ANameTheRowIsFoundByIsPassedOver) {
  const auto taken = [](const std::string& key) {
    return key == TNameReading::Utf8Names()->Key("ID_1");
  };
  EXPECT_EQ(Renamed({"ID", "ID"}, nullptr, taken), (std::vector<std::string>{"ID", "ID_2"}));
  EXPECT_EQ(Renamed({"ID", "ID"}), (std::vector<std::string>{"ID", "ID_1"}));
}
