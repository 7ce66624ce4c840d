// Shared values with a null state.
#include "dataaccess/CRSharedObject.h"

#include "runtime/Exceptions.h"

std::string TCRSharedObject::GetAsString() const { RaiseAbstractError(); }

// Only the null flag changes here; a subclass stores the text.
void TCRSharedObject::SetAsString(const std::string&) { IsNull = false; }

void TCRSharedObject::Assign(const TCRSharedObject* Source) {
  // Source must not be null.
  IB_ASSERT(Source, "CRAccess");
  IsNull = Source->IsNull;
}
