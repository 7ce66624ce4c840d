// Blob parameters of the command: binding a blob to its variable, storing a
// cached blob as a new server blob, and the blob object of an output value.
#include <cstring>

#include "interbase/IBCBlob.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCSQLDA.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"

namespace {

// The server blob behind a parameter's value; a store blob of another kind
// cannot reach the server.
TIBCBlob& ServerBlob(TIBCParamDesc& Param, TBlob& Blob) {
  auto* blob = dynamic_cast<TIBCBlob*>(&Blob);
  if (blob == nullptr) ::RaiseError(Format(SBlobParamsNotSupported, {Param.GetName()}));
  return *blob;
}

// The set the server reads a BLOB value of Param in, which it converts the
// value from, segment by segment (-1: bytes, never converted). A marker
// described as a text BLOB takes every value in the set it was described
// in, whatever the value's own type: the server converts from the set of
// the statement's description, not from what the variable names. A text
// sent as a BLOB for a text marker goes in the marker's set; bytes for it,
// or for a marker of any other BLOB, are a binary BLOB.
int32_t BlobTextCharset(TIBCParamDesc& Param) {
  if (Param.DBSqlType == SQL_BLOB && Param.DBSqlSubType == 1) return int32_t(Param.CharsetID);
  return Param.GetDataType() == dtBlob ? -1 : int32_t(Param.CharsetID);
}

}  // namespace

void* TGDSCommand::BindBlobParam(TIBCParamDesc& Param, TBlob& Blob, bool Input,
                                 TSQLVARAccessor& Var) {
  TIBCBlob& blob = ServerBlob(Param, Blob);
  if (Input) {
    blob.SetConnection(FGDSConnection);
    blob.SetTransaction(FGDSTransaction);
    blob.SetStreamed(StreamedBlobs);
  }
  // A BLOB marker's described sub type stays unless the blob names its own
  // (a text marker's is set with the variable's type: SetSQLType).
  if (blob.HasSubType()) Var.SetSqlSubType(int16_t(blob.GetSubType()));
  return blob.GetIDPtr();
}

void TGDSCommand::WriteBlobParam(TIBCParamDesc& Param, TBlob& Blob, bool Store) {
  auto* blob = dynamic_cast<TIBCBlob*>(&Blob);
  if (blob == nullptr) {
    if (Store) ServerBlob(Param, Blob);
    return;
  }
  // The content goes to the server before the parameters are bound.
  blob->SetConnection(FGDSConnection);
  blob->SetTransaction(FGDSTransaction);
  if (!blob->GetWrittenThroughCache()) blob->SetCached(true);
  blob->SetStreamed(StreamedBlobs);
  blob->SetTextCharsetID(BlobTextCharset(Param));
  if (blob->GetCached() && Store) blob->WriteBlob();
}

TBlob* TGDSCommand::ReadBlobParam(TIBCParamDesc& Param, const uint8_t* Id) {
  TSharedRef<TIBCBlob> blob(
      new TIBCBlob(FGDSConnection, FGDSTransaction, Param.GetDataType() == dtWideMemo));
  ISC_QUAD id{};
  std::memcpy(&id, Id, sizeof id);
  blob->SetID(id);
  blob->SetUnread();
  blob->SetStreamed(StreamedBlobs);
  return blob.Release();
}
