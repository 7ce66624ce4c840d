// A test program's ordered start-up: the program names the steps of the layers
// it links; they run once before the first test and finalise after the last.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "runtime/FormatSettings.h"
#include "runtime/Startup.h"

// What the module does at load: the process-wide settings get its values.
inline void SetModuleFormatSettings() {
  DefaultFormatSettings() = WithModuleFormatSettings(DefaultFormatSettings());
}

// Call once at namespace scope: static const bool units = UseTestUnits({...});
inline bool UseTestUnits(std::initializer_list<TUnitStep> steps) {
  class UnitsEnvironment : public testing::Environment {
  public:
    explicit UnitsEnvironment(std::initializer_list<TUnitStep> s) : units_(s) {}
    void SetUp() override { units_.Initialize(); }
    void TearDown() override { units_.Finalize(); }

  private:
    TUnitList units_;
  };
  testing::AddGlobalTestEnvironment(new UnitsEnvironment(steps));  // GoogleTest owns it
  return true;
}
