// This test program's ordered start-up: the module's list, and an embedded
// interpreter that starts after the module units and stops before them.
#include "python/Python_Units.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/NestedCallCheck.h"
#include "tests/support/TestUnits.h"

static void StartInterpreter() { Py_InitializeEx(0); }
static void StopInterpreter() noexcept {
  ReleaseTestModule();
  Py_FinalizeEx();
}

static const bool units = UseTestUnits(WithUnits(PythonUnits(), {
    {TUnitSlot::PythonInterBase, "Interpreter", StartInterpreter, StopInterpreter},
}));
static const bool nestedCalls = FailNestedCallScopes();

#ifdef IB_HAVE_PYTHON_LEAK_SUPPRESSIONS
#include "PythonLeakSuppressions.h"
// The sanitizer runtime asks for these at start-up.
extern "C" const char* __lsan_default_suppressions() { return kPythonLeakSuppressions; }
#endif
