// This test program's ordered start-up: the steps of the layers it links, in
// load order, run once before the first test and finalised after the last.
#include <gtest/gtest.h>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRTimeStampVariant.h"
#include "runtime/FormatSettings.h"
#include "runtime/Startup.h"
#include "typemap/CRDataTypeMap.h"

namespace {

// What the module does at load: the process-wide settings get its values.
void SetModuleFormatSettings() {
  DefaultFormatSettings() = WithModuleFormatSettings(DefaultFormatSettings());
}

TUnitList& Units() {
  static TUnitList units{
      {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
      {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
      {TUnitSlot::FormatSettings, "ModuleFormatSettings", SetModuleFormatSettings, nullptr},
      {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
      {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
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
