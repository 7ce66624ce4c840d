// Blob parameters of the command: binding a blob to its variable, storing a
// cached blob as a new server blob, and the blob object of an output value.
// The provider's blob class fills these in; until then a blob parameter
// with a value raises a clear error (a null one is sent as NULL).
#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCParamDesc.h"
#include "runtime/Format.h"

void* TGDSCommand::BindBlobParam(TIBCParamDesc& Param, TBlob&, bool, TSQLVARAccessor&) {
  ::RaiseError(Format(SBlobParamsNotSupported, {Param.GetName()}));
}

void TGDSCommand::WriteBlobParam(TIBCParamDesc& Param, TBlob&, bool Store) {
  if (Store) ::RaiseError(Format(SBlobParamsNotSupported, {Param.GetName()}));
}

TBlob* TGDSCommand::ReadBlobParam(TIBCParamDesc& Param, const uint8_t*) {
  ::RaiseError(Format(SBlobParamsNotSupported, {Param.GetName()}));
}
