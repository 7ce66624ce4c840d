// The body of tp_new of the types the module type holds by slot.
#pragma once

#include "python/Python_Module.h"

// A native object of the slot's type class and its instance (a new
// reference), or null with the interpreter's error set; a native failure is
// raised as ClassName. The instance is of Requested, the type tp_new was
// given, when that is the slot's type or a subclass of it.
PyObject* NewSlotInstance(TPythonTypeSlot Slot, const char* ClassName,
                          PyTypeObject* Requested = nullptr) noexcept;
