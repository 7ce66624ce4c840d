// A test program's ordered start-up: the program names the list of the top
// layer it links; it runs once before the first test and finalises after the
// last.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runtime/Startup.h"
#include "tests/support/LayerTestUnits.h"

// Call once at namespace scope:
//   static const bool units = UseTestUnits(LayerTestUnits(TypeMapUnits()));
inline bool UseTestUnits(std::vector<TUnitStep> steps) {
  class UnitsEnvironment : public testing::Environment {
  public:
    explicit UnitsEnvironment(std::vector<TUnitStep> s) : units_(std::move(s)) {}
    void SetUp() override { units_.Initialize(); }
    void TearDown() override { units_.Finalize(); }

  private:
    TUnitList units_;
  };
  testing::AddGlobalTestEnvironment(new UnitsEnvironment(std::move(steps)));  // GoogleTest owns it
  return true;
}
