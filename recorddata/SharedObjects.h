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

// One counted reference held for a scope or as a member. It takes the
// reference it is built with (Share adds one instead), drops it when it goes
// (never raising, like DropSharedRef), and Release hands it out to a new
// holder.
template <typename T>
class TSharedRef {
public:
  TSharedRef() noexcept = default;
  explicit TSharedRef(T* Obj) noexcept : obj_(Obj) {}
  ~TSharedRef() { DropSharedRef(obj_); }
  TSharedRef(TSharedRef&& Other) noexcept : obj_(Other.Release()) {}
  TSharedRef& operator=(TSharedRef&& Other) {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TSharedRef(const TSharedRef&) = delete;
  TSharedRef& operator=(const TSharedRef&) = delete;

  // A handle with a reference of its own on Obj (nil gives an empty handle).
  static TSharedRef Share(T* Obj) {
    if (Obj) Obj->AddRef();
    return TSharedRef(Obj);
  }

  T* get() const noexcept { return obj_; }
  T* operator->() const noexcept { return obj_; }
  explicit operator bool() const noexcept { return obj_ != nullptr; }
  // The reference leaves the handle, which is then empty.
  T* Release() noexcept {
    T* obj = obj_;
    obj_ = nullptr;
    return obj;
  }
  // Takes Obj's reference and drops the one held, which may raise.
  void Reset(T* Obj = nullptr) {
    T* old = obj_;
    obj_ = Obj;
    TSharedObject::Free(old);
  }

private:
  T* obj_ = nullptr;
};

// The shared object that a variant field of a record points to.
class TVariantObject : public TSharedObject {
  IB_OBJECT_CLASS(TVariantObject, TSharedObject)

public:
  TVariantObject() = default;

  Variant Value;

protected:
  ~TVariantObject() override = default;
};
