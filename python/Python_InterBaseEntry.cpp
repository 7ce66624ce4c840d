// The shared object's one export, PyInit_interbase, and its ordered start-up,
// which runs when the shared object loads.
#include <string>

#include "python/Python_InterBaseModule.h"
#include "python/Python_ModuleFactory.h"
#include "python/Python_Units.h"
#include "runtime/Startup.h"

namespace {
// Runs the units at load and stops them at unload. A failed start is kept:
// the interpreter cannot be told at load, so the entry raises it.
class TModuleUnits {
public:
  TModuleUnits() {
    try {
      units_.Initialize();
    } catch (const std::exception& e) {
      failure_ = e.what();
      failed_ = true;
    } catch (...) {
      failure_ = "Out of memory";
      failed_ = true;
    }
  }
  ~TModuleUnits() { units_.Finalize(); }
  TModuleUnits(const TModuleUnits&) = delete;
  TModuleUnits& operator=(const TModuleUnits&) = delete;

  bool Failed() const noexcept { return failed_; }
  const std::string& Failure() const noexcept { return failure_; }

private:
  TUnitList units_{PythonUnits()};
  std::string failure_;
  bool failed_ = false;
};

// The only object of the program whose construction does work at load.
TModuleUnits moduleUnits;

std::unique_ptr<TPythonModuleType> CreateInterBaseModuleType() {
  return TPythonModuleType::Create<TPythonInterBaseModuleType>();
}
}  // namespace

PyMODINIT_FUNC PyInit_interbase() {
  if (moduleUnits.Failed()) {
    PyErr_SetString(PyExc_ImportError, moduleUnits.Failure().c_str());
    return nullptr;
  }
  return CreatePythonModule(&CreateInterBaseModuleType);
}
