// The ordered unit list: initialisers once in slot order, finalisers in
// reverse, and the unwinding of a failed start.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/Exceptions.h"
#include "runtime/Startup.h"

namespace {

std::string trace;

void InitA() { trace += "+A"; }
void FinalA() { trace += "-A"; }
void InitB() { trace += "+B"; }
void FinalB() { trace += "-B"; }
void InitC() { trace += "+C"; }
void FinalC() { trace += "-C"; }
void InitFails() {
  trace += "+X";
  throw Exception("no start");
}
void FinalRaises() {
  trace += "-R";
  throw Exception("ignored");
}

}  // namespace

TEST(Startup, RunsInitialisersOnceInOrderAndFinalisersInReverse) {
  trace.clear();
  TUnitList units{{TUnitSlot::ClassTest, "A", InitA, FinalA},
                  {TUnitSlot::FormatSettings, "B", InitB, nullptr},
                  {TUnitSlot::FormatSettings, "C", InitC, FinalC},
                  {TUnitSlot::PythonInterBase, "R", nullptr, FinalRaises}};
  units.Initialize();
  units.Initialize();
  EXPECT_EQ(trace, "+A+B+C");
  units.Finalize();
  units.Finalize();
  EXPECT_EQ(trace, "+A+B+C-R-C-A");
  units.Initialize();  // once per list, also after finalising
  EXPECT_EQ(trace, "+A+B+C-R-C-A");
}

TEST(Startup, FailedStartFinalisesWhatHadStarted) {
  trace.clear();
  TUnitList units{{TUnitSlot::ClassTest, "A", InitA, FinalA},
                  {TUnitSlot::Encodings, "B", InitB, FinalB},
                  {TUnitSlot::TypeMapping, "X", InitFails, FinalC},
                  {TUnitSlot::RecordStore, "C", InitC, FinalC}};
  EXPECT_THROW(units.Initialize(), Exception);
  EXPECT_EQ(trace, "+A+B+X-B-A");
  units.Finalize();
  EXPECT_EQ(trace, "+A+B+X-B-A");
}

TEST(Startup, RefusesStepsOutOfLoadOrder) {
  EXPECT_THROW((TUnitList{{TUnitSlot::LexerTables, "L", nullptr, nullptr},
                          {TUnitSlot::TimeStampVariants, "T", nullptr, nullptr}}),
               EAssertionFailed);
}
