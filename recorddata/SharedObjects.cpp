// Shared objects: references, release with its consistency check, gateway.
#include "recorddata/SharedObjects.h"

#include <string>

#include "runtime/Exceptions.h"

TSharedObject::TSharedObject() = default;

TSharedObject::~TSharedObject() { FRefCount = 0; }

void TSharedObject::Free() {
  if (FRefCount < 1) {
    const std::string msg =
        std::string(ClassName()) + ".Free RefCount = " + std::to_string(FRefCount);
    RaiseAssertion(msg.c_str(), "MemData", __LINE__);
  }
  if (FRefCount == 1) {
    BeforeDestroy();
    delete this;
  } else {
    FRefCount--;
  }
}

TSharedObject* TSharedObject::GetGateway() {
  if (!FGateway) FGateway = this;
  return FGateway;
}
