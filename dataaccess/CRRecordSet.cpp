// The record set base: connection, transaction and SQL through its command,
// and the record set's property ids.
#include "dataaccess/CRRecordSet.h"

#include "dataaccess/CRAccess.h"
#include "dataaccess/CRConnection.h"
#include "runtime/Text.h"

// The map rules come from the factory that TCRCommand::GetMapRulesClass returns, which is called
// at once. FCommand stays nil until SetCommand, so the setters below do nothing before then.
TCRRecordSet::TCRRecordSet()
    : FMapRules(TCRCommand::GetMapRulesClass()()), FTablesInfo(std::make_unique<TCRTablesInfo>()) {}

// One function-local instance, built once, is shared by every record set that answers this class.
TRecordSetClass TCRRecordSet::StaticClassType() {
  static const TCRRecordSetDataClass instance;
  return &instance;
}

TRecordSetClass TCRRecordSet::ClassType() const { return StaticClassType(); }

// Closes while this class's closing hooks are in force; a destructor does not raise.
TCRRecordSet::~TCRRecordSet() {
  // Errors from Close are swallowed, because an exception leaving a destructor would terminate the
  // program.
  try {
    Close();
  } catch (...) {
  }
  // Runs even when Close threw.
  FreeComplexFieldBuffers();
}

// Without a command the value is dropped, with no error.
void TCRRecordSet::SetConnection(TCRConnection* Value) {
  if (FCommand) FCommand->SetConnection(Value);
}

void TCRRecordSet::SetTransaction(TCRTransaction* Value) {
  if (FCommand) FCommand->SetTransaction(Value);
}

void TCRRecordSet::SetSQL(const std::string& Value) {
  if (FCommand) FCommand->SetSQL(Value);
}

void TCRRecordSet::SetSharedSQL(const TSharedText& Value) {
  if (FCommand) FCommand->SetSharedSQL(Value);
}

// Every handled id returns true, and any other id raises, so this never returns false.
bool TCRRecordSet::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prUniDirectional:
      FUniDirectional = Value.AsBoolean();
      // Turning uni-directional on also clears fetch-all. Turning it off does not bring fetch-all
      // back.
      if (FUniDirectional) FFetchAll = false;
      return true;
    case prFetchRows:
      // The old count is compared first, so the side buffers are freed only on a change: 25 to 25
      // keeps them, 25 to 50 frees them.
      if (Value.AsInteger() != FFetchRows) FreeComplexFieldBuffers();
      FFetchRows = Value.AsInteger();
      return true;
    case prFetchAll: {
      const bool fetchAll = Value.AsBoolean();
      // While keep-fetch-all is set, the request is ignored. Otherwise uni-directional wins: true
      // with FUniDirectional set stores false.
      if (!FKeepFetchAll) FFetchAll = fetchAll && !FUniDirectional;
      return true;
    }
    case prLongStrings: FLongStrings = Value.AsBoolean(); return true;
    case prInlineStrings: FInlineStrings = Value.AsBoolean(); return true;
    case prIndexFieldNames:
      // Only a value that is non-blank after Trim is checked, but a blank one such as "  " is
      // still stored.
      if (!Trim(Value.AsString()).empty()) CheckIndexFieldNames();
      SetIndexFieldNames(Value.AsString());
      return true;
    case prReadOnly: FReadOnly = Value.AsBoolean(); return true;
    case prKeepFetchAll: FKeepFetchAll = Value.AsBoolean(); return true;
    case prExtendedFieldsInfo: FExtendedFieldsInfo = Value.AsBoolean(); return true;
    case prRequestFieldsInfo: FRequestFieldsInfo = Value.AsBoolean(); return true;
    case prFieldOrigins: FFieldOrigins = TFieldOrigins(OrdinalOf(Value)); return true;
    case prRecordSetNoOp41: return true;
    case prRefreshWithQuery: FRefreshWithQuery = Value.AsBoolean(); return true;
    case prSetFieldsReadOnly: FSetFieldsReadOnly = Value.AsBoolean(); return true;
    case prUpdateKeyFields:
      FUpdateKeyFields = Value.AsString();
      ClearKeyFieldsCache();
      return true;
    case prUpdatingTable:
      FUpdatingTable = Value.AsString();
      // The caches, the table index and the identity field are reset first. On an open record set
      // the table is then resolved again and the identity field detected anew, so a change takes
      // effect while open.
      FTablesInfoResolved = false;
      ClearKeyFieldsCache();
      ClearDataFieldsCache();
      FUpdatingTableIndex = -1;
      FIdentityField = nullptr;
      if (Active) {
        ResolveUpdatingTable();
        DetectIdentityField();
      }
      return true;
    case prKeyFields: FKeyFields = Value.AsString(); return true;
    case prSmartFetchOnDemand: FSmartFetchOnDemand = Value.AsBoolean(); return true;
    case prFieldStateBits: FFieldStateBits = Value.AsBoolean(); return true;
    default: RaiseInvalidProp("TCRRecordSet.SetProp", Prop);
  }
}

// This answers fewer ids than SetProp. prUniDirectional, for instance, can be set, but reading it
// raises.
bool TCRRecordSet::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prFetchAll: Value = FFetchAll; return true;
    case prReadOnly: Value = FReadOnly; return true;
    case prExtendedFieldsInfo: Value = FExtendedFieldsInfo; return true;
    case prRequestFieldsInfo: Value = FRequestFieldsInfo; return true;
    // Goes out as a 64-bit integer, as the ordinal convention requires.
    case prFieldOrigins: Value = OrdinalVariant(FFieldOrigins); return true;
    case prRefreshWithQuery: Value = FRefreshWithQuery; return true;
    case prSetFieldsReadOnly: Value = FSetFieldsReadOnly; return true;
    case prUpdateKeyFields: Value = FUpdateKeyFields; return true;
    case prFieldStateBits: Value = FFieldStateBits; return true;
    default: RaiseInvalidProp("TCRRecordSet.GetProp", Prop);
  }
}
