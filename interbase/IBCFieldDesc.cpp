// The InterBase field descriptor: the fetch flags of its data type and the
// updating table of computed columns.
#include "interbase/IBCFieldDesc.h"

#include "recorddata/DataTypeCodes.h"

void TIBCFieldDesc::SetDataType(uint16_t Value) {
  TCRFieldDesc::SetDataType(Value);
  UsesFetchBuffer =
      (RecordSetClass != nullptr && RecordSetClass->IsComplexDataType(Value)) || Value == dtWideString;
  switch (Value) {
    case dtString:
    case dtFMTBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtBytes:
    case dtVarBytes: NeedsFetchConversion = true; break;
    default: NeedsFetchConversion = UsesFetchBuffer; break;
  }
}

void TIBCFieldDesc::SetUpdatingTable(bool SetReadOnly, TCRTableInfo* Table) {
  if (IsComputed) return;
  TCRFieldDesc::SetUpdatingTable(SetReadOnly, Table);
}
