// Shared values with a null state and a text form.
#pragma once

#include <string>

#include "recorddata/SharedObjects.h"

// Null at creation; a text assignment makes it non-null. A subclass gives
// the text form.
class TCRSharedObject : public TSharedObject {
  IB_OBJECT_CLASS(TCRSharedObject, TSharedObject)

public:
  TCRSharedObject() = default;

  virtual bool GetIsNull() const { return IsNull; }
  virtual void SetIsNull(bool Value) { IsNull = Value; }
  virtual std::string GetAsString() const;
  virtual void SetAsString(const std::string& Value);
  // Copies the null state.
  virtual void Assign(const TCRSharedObject* Source);

protected:
  ~TCRSharedObject() override = default;

  bool IsNull = true;
};
