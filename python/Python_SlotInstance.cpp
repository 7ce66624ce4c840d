// The body of tp_new of the types the module type holds by slot.
#include "python/Python_SlotInstance.h"

#include "python/Python_Error.h"

PyObject* NewSlotInstance(TPythonTypeSlot Slot, const char* ClassName,
                          PyTypeObject* Requested) noexcept {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), ClassName, nullptr, [&]() -> PyObject* {
    TPythonModuleType* moduleType = ModuleTypeInstance();
    TPythonObjectType* type = moduleType != nullptr ? moduleType->TypeClass(Slot) : nullptr;
    if (type == nullptr) throw Exception("the module is not loaded");
    TPythonObject* native = type->NewObject(Requested);
    return native != nullptr ? native->PythonObject() : nullptr;
  });
}
