// The command base: its property ids and the execution slot.
#include "dataaccess/CRCommand.h"

#include "runtime/Exceptions.h"

void TCRCommand::InternalExecute() { RaiseAbstractError(); }

TSQLParserClass TCRCommand::GetParserClass() const {
  RaiseAbstract("TCRCommand.GetParserClass", true);
}

std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() const {
  return GetSQLInfoClass()(GetParserClass());
}

bool TCRCommand::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prAutoCommit: FAutoCommit = Value.AsBoolean(); return true;
    // Parsing the text again when this is switched on comes with the parameter scan.
    case prRefreshParams: FRefreshParams = Value.AsBoolean(); return true;
    case prDisableParamScan: FDisableParamScan = Value.AsBoolean(); return true;
    case prQuoteNames: FQuoteNames = Value.AsBoolean(); return true;
    case prNumericAsBCD: FNumericAsBCD = Value.AsBoolean(); return true;
    case prNumericAsFMTBCD: FNumericAsFMTBCD = Value.AsBoolean(); return true;
    case prCommandFlag31: FCommandFlag31 = Value.AsBoolean(); return true;
    case prBatchIters: FBatchIters = Value.AsInteger(); return true;
    case prBatchOffset: FBatchOffset = Value.AsInteger(); return true;
    // Accepted without effect.
    case prCommandConstTrue29:
    case prStatementKind49:
    case prParamsProcessed:
    case prCommandConstZero92:
    case prCommandConstFalse95: return true;
    default: RaiseInvalidProp("TCRCommand.SetProp", Prop);
  }
}

bool TCRCommand::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prRefreshParams: Value = FRefreshParams; return true;
    case prDisableParamScan: Value = FDisableParamScan; return true;
    case prQuoteNames: Value = FQuoteNames; return true;
    case prCommandConstTrue29: Value = true; return true;
    case prCommandFlag31: Value = FCommandFlag31; return true;
    case prCommandConstFalse32:
    case prDescribeParams:
    case prCommandConstFalse95: Value = false; return true;
    case prStatementKind49: Value = int64_t(2); return true;
    case prParamsProcessed: Value = FParamsProcessed; return true;
    case prCommandConstZero92: Value = FixedZeroVariant(); return true;
    default: RaiseInvalidProp("TCRCommand.GetProp", Prop);
  }
}
