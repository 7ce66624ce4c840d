// The ordered unit list: initialisers once in slot order, finalisers in
// reverse, and the unwinding of a failed start.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Startup.h"

namespace {

// Every test here clears this first; the Init and Final helpers append "+name" or "-name", so the
// string records exactly which calls ran and in what order.
std::string trace;

void InitA() { trace += "+A"; }
void FinalA() { trace += "-A"; }
void InitB() { trace += "+B"; }
void FinalB() { trace += "-B"; }
void InitC() { trace += "+C"; }
void FinalC() { trace += "-C"; }
// The mark is appended before the throw, so the trace shows this initialiser was entered even
// though its own finaliser is then never run.
void InitFails() {
  trace += "+X";
  throw Exception("no start");
}
// The thrown exception never reaches the test, and the expected trace shows finalisation going on
// to the units before this one.
void FinalRaises() {
  trace += "-R";
  throw Exception("ignored");
}

}  // namespace

TEST(Startup, RunsInitialisersOnceInOrderAndFinalisersInReverse) {
  trace.clear();
  // Slots may repeat but must not go backwards. B and C share FormatSettings and keep their
  // written order. A null initialiser or finaliser is skipped, so B leaves no "-B" and R no "+R".
  TUnitList units{{TUnitSlot::ClassTest, "A", InitA, FinalA},
                  {TUnitSlot::FormatSettings, "B", InitB, nullptr},
                  {TUnitSlot::FormatSettings, "C", InitC, FinalC},
                  {TUnitSlot::PythonInterBase, "R", nullptr, FinalRaises}};
  units.Initialize();
  // The second call adds nothing, so the trace stays "+A+B+C".
  units.Initialize();
  EXPECT_EQ(trace, "+A+B+C");
  // Finalisers run in reverse list order (R, C, A), and a second call adds nothing.
  units.Finalize();
  units.Finalize();
  EXPECT_EQ(trace, "+A+B+C-R-C-A");
  units.Initialize();  // once per list, also after finalising
  EXPECT_EQ(trace, "+A+B+C-R-C-A");
}

TEST(Startup, FailedStartFinalisesWhatHadStarted) {
  trace.clear();
  // X throws at TypeMapping after A and B have started. Only those two are finalised, in reverse,
  // giving "-B-A". X's finaliser does not run, and C never starts.
  TUnitList units{{TUnitSlot::ClassTest, "A", InitA, FinalA},
                  {TUnitSlot::Encodings, "B", InitB, FinalB},
                  {TUnitSlot::TypeMapping, "X", InitFails, FinalC},
                  {TUnitSlot::RecordStore, "C", InitC, FinalC}};
  EXPECT_THROW(units.Initialize(), Exception);
  EXPECT_EQ(trace, "+A+B+X-B-A");
  // The failed start has already unwound, so nothing is left to finalise.
  units.Finalize();
  EXPECT_EQ(trace, "+A+B+X-B-A");
}

TEST(Startup, RefusesStepsOutOfLoadOrder) {
  // LexerTables before TimeStampVariants breaks load order, so the constructor throws. The extra
  // parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_THROW((TUnitList{{TUnitSlot::LexerTables, "L", nullptr, nullptr},
                          {TUnitSlot::TimeStampVariants, "T", nullptr, nullptr}}),
               EAssertionFailed);
}

// The names of the steps, in the order they stand.
static std::string Names(const std::vector<TUnitStep>& steps) {
  std::string names;
  // Each name is one character, so an order reads as a string such as "ABC".
  for (const TUnitStep& step : steps) names += step.Name;
  return names;
}

TEST(Startup, LayerStepsJoinTheLowerStepsAtTheirSlots) {
  const std::vector<TUnitStep> lower{{TUnitSlot::ClassTest, "A", nullptr, nullptr},
                                     {TUnitSlot::LexerTables, "B", nullptr, nullptr},
                                     {TUnitSlot::RecordStore, "C", nullptr, nullptr}};
  // With no layer steps the lower steps stand as given; with no lower steps the layer's own step
  // is the whole result.
  EXPECT_EQ(Names(WithUnits(lower, {})), "ABC");
  EXPECT_EQ(Names(WithUnits({}, {{TUnitSlot::Encodings, "x", nullptr, nullptr}})), "x");
  // Before a later slot, after an earlier one and after the lower steps of its
  // own slot; own steps of one slot keep their order.
  EXPECT_EQ(Names(WithUnits(lower, {{TUnitSlot::ClassTest, "x", nullptr, nullptr},
                                    {TUnitSlot::FormatSettings, "y", nullptr, nullptr},
                                    {TUnitSlot::RecordStore, "z", nullptr, nullptr},
                                    {TUnitSlot::RecordStore, "w", nullptr, nullptr},
                                    {TUnitSlot::PythonInterBase, "v", nullptr, nullptr}})),
            "AxyBCzwv");
}

TEST(Startup, RefusesLayerStepsOutOfLoadOrder) {
  const std::vector<TUnitStep> ordered{{TUnitSlot::TimeStampVariants, "T", nullptr, nullptr},
                                       {TUnitSlot::LexerTables, "L", nullptr, nullptr}};
  // The same two steps swapped, so each of the three checks below sees the slots out of order.
  const std::vector<TUnitStep> reversed{ordered[1], ordered[0]};
  // The lower list is checked, then the layer list, then the plain list constructor.
  EXPECT_THROW(WithUnits(reversed, {}), EAssertionFailed);
  EXPECT_THROW(WithUnits({}, {ordered[1], ordered[0]}), EAssertionFailed);
  EXPECT_THROW(TUnitList{reversed}, EAssertionFailed);
}
