// The loader base: its property ids and the refused loading operations.
#include "dataaccess/CRLoader.h"

#include "dataaccess/CRProps.h"
#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"

bool TCRLoader::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prQuoteNames: QuoteNames = Value.AsBoolean(); return true;
    case prLoaderResetParams: ResetParams = Value.AsBoolean(); return true;
    default: RaiseInvalidProp("TCRLoader.SetProp", Prop);
  }
}

bool TCRLoader::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prQuoteNames: Value = QuoteNames; return true;
    case prLoaderResetParams: Value = ResetParams; return true;
    default: RaiseInvalidProp("TCRLoader.GetProp", Prop);
  }
}

void TCRLoader::Prepare() { throw Exception(SOperationNotSupported); }
void TCRLoader::PutColumnData(int32_t, int32_t, const Variant&) {
  throw Exception(SOperationNotSupported);
}
void TCRLoader::DoLoad() { throw Exception(SOperationNotSupported); }
void TCRLoader::Finish() { throw Exception(SOperationNotSupported); }
