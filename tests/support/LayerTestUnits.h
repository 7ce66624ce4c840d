// A layer's start-up steps as a program without the Python layer runs them:
// the module's format settings set where the Python layer would set them.
#pragma once

#include <utility>
#include <vector>

#include "runtime/FormatSettings.h"
#include "runtime/Startup.h"

// What the module does at load: the process-wide settings get its values.
inline void SetModuleFormatSettings() {
  DefaultFormatSettings() = WithModuleFormatSettings(DefaultFormatSettings());
}

// Layer: the steps of the top layer the program links (e.g. InterBaseUnits()).
inline std::vector<TUnitStep> LayerTestUnits(std::vector<TUnitStep> Layer) {
  return WithUnits(std::move(Layer), {
      {TUnitSlot::FormatSettings, "ModuleFormatSettings", SetModuleFormatSettings, nullptr},
  });
}
