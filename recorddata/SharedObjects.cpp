// Shared objects: references, release with its consistency check, gateway.
#include "recorddata/SharedObjects.h"

#include <string>

#include "foundation/CRFunctions.h"
#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"

TSharedObject::TSharedObject() = default;

TSharedObject::~TSharedObject() { FRefCount = 0; }

void TSharedObject::Free() {
  // A count below 1 means no reference is left to drop; the assertion raises before anything
  // changes.
  if (FRefCount < 1) {
    const std::string msg =
        std::string(ClassName()) + ".Free RefCount = " + std::to_string(FRefCount);
    RaiseAssertion(msg.c_str(), "MemData", __LINE__);
  }
  if (FRefCount == 1) {
    // If BeforeDestroy raises, the delete is skipped and the count stays at 1, so the object lives
    // on.
    BeforeDestroy();
    delete this;
  } else {
    FRefCount--;
  }
}

TSharedObject* TSharedObject::GetGateway() {
  // The first call makes the object its own gateway; a gateway already set is kept.
  if (!FGateway) FGateway = this;
  return FGateway;
}

void TSharedObject::ToVariant(Variant& V) {
  V.Clear();
  // There is no AddRef: the variant borrows the object, and FromVariant hands the pointer back
  // without counting either.
  V = Variant::ObjectRef(this);
}

TSharedObject* TSharedObject::FromVariant(const Variant& V) {
  if (V.VarType() == varEmpty || V.VarType() == varNull) return nullptr;
  IB_ASSERT(V.VarType() == varObjectRef, "MemData");
  TObject* obj = V.AsObjectRef();
  if (!obj) return nullptr;
  if (IsClass(obj, TSharedObject::StaticClassInfo())) {
    // The class test goes by name; the cast makes sure of the type.
    if (auto* shared = dynamic_cast<TSharedObject*>(obj)) return shared;
  }
  throw Exception(SInvalidSharedObject);
}
