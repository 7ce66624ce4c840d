// The InterBase field descriptor (TIBCFieldDesc): the column's sub type and
// character set, and whether the fetch passes it through a buffer of its own
// or converts it.
#pragma once

#include <cstdint>
#include <string>

#include "dataaccess/CRFieldDesc.h"

class TIBCFieldDesc : public TCRFieldDesc {
  IB_OBJECT_CLASS(TIBCFieldDesc, TCRFieldDesc)

public:
  explicit TIBCFieldDesc(TRecordSetClass RecordSetClass) : TCRFieldDesc(RecordSetClass) {}
  static TFieldDesc* Create(TRecordSetClass RecordSetClass) {
    return new TIBCFieldDesc(RecordSetClass);
  }

  // The core's setter, then the two fetch flags: UsesFetchBuffer for the
  // record-set class's complex types and dtWideString; NeedsFetchConversion
  // for the types the fetch converts and whatever uses the buffer.
  void SetDataType(uint16_t Value) override;
  // A computed column never takes part in the updating table.
  void SetUpdatingTable(bool SetReadOnly, TCRTableInfo* Table) override;

  int16_t SQLSubType = 0;
  uint16_t CharsetID = 0;
  uint16_t CharLength = 0;
  std::string DomainName;  // filled by the record set
  bool UsesFetchBuffer = false;
  bool NeedsFetchConversion = false;
  bool IsComputed = false;
};
