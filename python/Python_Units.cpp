// The Python layer's start-up steps.
#include "python/Python_Units.h"

#include "interbase/InterBaseUnits.h"
#include "python/Python_Consts.h"
#include "python/Python_InterBaseModule.h"
#include "python/Python_Module.h"

// Each entry gives a slot, a unit name and its init and final steps; Python_InterBase passes
// nullptr as its final step. WithUnits receives the InterBase layer's list together with these
// three entries.
std::vector<TUnitStep> PythonUnits() {
  return WithUnits(InterBaseUnits(), {
      {TUnitSlot::FormatSettings, "Python_Consts", PythonConstsInit, PythonConstsFinal},
      {TUnitSlot::PythonClasses, "Python_Module", PythonModuleInit, PythonModuleFinal},
      {TUnitSlot::PythonInterBase, "Python_InterBase", PythonInterBaseInit, nullptr},
  });
}
