// Making the module: the module type's default type classes, the building and
// publishing of each module object, and the module entry's body. It stands
// above every type of the module, whose type classes it makes; the registry
// it fills is python/Python_Module.h.
#pragma once

#include <memory>

#include "python/Python_Module.h"

// The entry's body: a new reference to a new module object, or null with the
// interpreter's error set (ImportError for every native failure).
using TPythonModuleTypeClass = std::unique_ptr<TPythonModuleType> (*)();
PyObject* CreatePythonModule(TPythonModuleTypeClass ModuleTypeClass) noexcept;

// Seam filled by the data-access pool: the process-wide list of pool
// managers, made when the first module object is created and freed (its
// validation threads stopped) when the last one is freed.
void AcquirePoolManagers();
void ReleasePoolManagers() noexcept;
// Seam filled by the Python time converters: registered in the provider's
// converter manager once per process, before the module type is made.
void RegisterPythonConverters();
