// The order the module starts its units in: each layer names only its own
// steps, so this is where a step that lands in the wrong place shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/Python_Units.h"

TEST(ModuleUnits, StartInTheModulesLoadOrder) {
  const std::vector<std::string> expected{
      "CRFunctions", "CLRClasses", "Python_Consts", "CRTimeStamp", "CRParser", "CRDataTypeMap",
      "CRConnectionString", "CRConnectionPool", "CRAccess", "FilterExpression", "Python_Module",
      "IBCParser", "IBCDataTypeMap", "IBCCall", "IBCSQLInfo", "IBCAlerter", "Python_InterBase"};
  std::vector<std::string> names;
  for (const TUnitStep& step : PythonUnits()) names.emplace_back(step.Name);
  EXPECT_EQ(names, expected);
}
