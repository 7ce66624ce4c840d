// The root object class: a virtual destructor and a class chain (name and
// ancestor) that class tests by name or by type walk.
#pragma once

// One record per class; Parent is null for TObject. The address of a class's
// record serves as its class reference.
struct TClassInfo {
  const char* Name;
  const TClassInfo* Parent;
};

class TObject {
public:
  virtual ~TObject() = default;

  static const TClassInfo* StaticClassInfo() noexcept {
    static const TClassInfo info{"TObject", nullptr};
    return &info;
  }
  virtual const TClassInfo* ClassInfo() const noexcept { return StaticClassInfo(); }
  const char* ClassName() const noexcept { return ClassInfo()->Name; }
};

// Declares a class's place in the chain; put it first in the class body:
//   class TFieldDesc : public TObject { IB_OBJECT_CLASS(TFieldDesc, TObject) ... };
#define IB_OBJECT_CLASS(Name, Base)                                           \
public:                                                                       \
  static const TClassInfo* StaticClassInfo() noexcept {                       \
    static const TClassInfo info{#Name, Base::StaticClassInfo()};             \
    return &info;                                                             \
  }                                                                           \
  const TClassInfo* ClassInfo() const noexcept override {                     \
    return StaticClassInfo();                                                 \
  }                                                                           \
                                                                              \
private:
