// Reference-counted shared objects (blobs, structured values, variants held by
// records) and their by-reference variant form.
#pragma once

#include <cstdint>

#include "runtime/Object.h"
#include "runtime/Variant.h"

class TSharedObject : public TObject {
  IB_OBJECT_CLASS(TSharedObject, TObject)

public:
  TSharedObject();
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  // Lets a resource held on the database server go while the object lives on.
  virtual void Disconnect() {}

  void AddRef() { FRefCount++; }
  // Drops one reference; the last one destroys the object. A count already
  // below 1 fails the consistency check and leaves the object as it is.
  void Free();
  void Release() { Free(); }
  // Free for a holder that may hold nil.
  static void Free(TSharedObject* Obj) {
    if (Obj) Obj->Free();
  }

  // The object that stands for this one towards callers: itself, once asked.
  TSharedObject* GetGateway();

  // V becomes the by-reference object kind (0x400D) pointing to this object;
  // the variant borrows the object and holds no reference of its own.
  void ToVariant(Variant& V);
  // The object a variant of ToVariant points to (no reference added); nil
  // for an empty or null variant or a nil pointer. Another kind fails the
  // consistency check; an object outside the shared objects raises
  // "Invalid SharedObject".
  static TSharedObject* FromVariant(const Variant& V);

  int32_t RefCount() const { return FRefCount; }

protected:
  // Only the last Free destroys a shared object.
  ~TSharedObject() override;
  // Checks that must hold before the last Free destroys the object; may raise,
  // and then the object stays alive.
  virtual void BeforeDestroy() {}

  int32_t FRefCount = 1;
  TSharedObject* FGateway = nullptr;
};

// Replaces the counted reference held in Slot by Value: nothing when Value is
// the object held; otherwise the old one is released and Value gains one.
template <typename T>
void SetSharedRef(T*& Slot, T* Value) {
  if (Value == Slot) return;
  T* old = Slot;
  Slot = nullptr;
  TSharedObject::Free(old);
  Slot = Value;
  if (Value) Value->AddRef();
}

// Releases the counted reference held in Slot, for destructors: the reference
// is the holder's own, so its release cannot fail the check, and a
// destructor must not raise in any case.
template <typename T>
void DropSharedRef(T*& Slot) noexcept {
  try {
    TSharedObject::Free(Slot);
  } catch (...) {
  }
  Slot = nullptr;
}

// The shared object that a variant field of a record points to.
class TVariantObject : public TSharedObject {
  IB_OBJECT_CLASS(TVariantObject, TSharedObject)

public:
  TVariantObject() = default;

  Variant Value;

protected:
  ~TVariantObject() override = default;
};
