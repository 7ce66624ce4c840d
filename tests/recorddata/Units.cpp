// This test program's ordered start-up: the steps of the layers it links, in
// load order, run once before the first test and finalised after the last.
#include <gtest/gtest.h>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRTimeStampVariant.h"
#include "runtime/Startup.h"

namespace {

TUnitList& Units() {
  static TUnitList units{
      {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
      {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
      {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
  };
  return units;
}

class UnitsEnvironment : public testing::Environment {
public:
  void SetUp() override { Units().Initialize(); }
  void TearDown() override { Units().Finalize(); }
};

testing::Environment* const units_environment =
    testing::AddGlobalTestEnvironment(new UnitsEnvironment);

}  // namespace
