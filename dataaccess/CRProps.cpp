// The refusal of a property id that no class in the chain answers.
#include "dataaccess/CRProps.h"

#include <string>

#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"

void RaiseInvalidProp(const char* Operation, int32_t Prop) {
  throw Exception(Format(SInternalErrorInvalidValue, {Operation, "Prop", std::to_string(Prop)}));
}
