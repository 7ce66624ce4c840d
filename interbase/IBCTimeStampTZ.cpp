// The time-zone value: its null state, copy and the conversions, which need
// the client library's time-zone utilities.
#include "interbase/IBCTimeStampTZ.h"

#include <cstring>

#include "foundation/DAConsts.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCSQLDA.h"

TIBCTimeStampTZ::TIBCTimeStampTZ(TGDSConnection* Connection, uint16_t DataType)
    : FConnection(Connection), FDataType(DataType) {
  if (DataType < dtTimeTZEx || DataType > dtTimeStampTZ)
    RaiseError(std::string(STimeStampTZPrefix) + SUnknownDataType);
}

void TIBCTimeStampTZ::CheckCreated(const TIBCTimeStampTZ* Value) {
  if (Value == nullptr) RaiseError(STimeStampTZNotCreated);
}

size_t TIBCTimeStampTZ::BufferSize() const {
  return FDataType == dtTimeTZEx || FDataType == dtTimeTZ ? 8 : 12;
}

void TIBCTimeStampTZ::SetNull(bool Value) {
  if (Value) FValueBuffer.reset();
}

void TIBCTimeStampTZ::Assign(const TIBCTimeStampTZ& Source) {
  if (&Source == this) return;
  FConnection = Source.FConnection;
  FDataType = Source.FDataType;
  if (Source.IsNull()) return;
  FValueBuffer = std::make_unique<uint8_t[]>(BufferSize());
  std::memcpy(FValueBuffer.get(), Source.FValueBuffer.get(), BufferSize());
}

// The conversions need the client's time-zone utilities, which no client
// without the object interface has (TGDS::HasTimeZoneUtils): each leaves the
// value as it is and answers 0 or empty.
std::string TIBCTimeStampTZ::GetAsString() { return {}; }

void TIBCTimeStampTZ::SetAsString(const std::string&) {}

TDateTime TIBCTimeStampTZ::GetAsLocalDateTime() { return 0; }

void TIBCTimeStampTZ::SetAsLocalDateTime(TDateTime) {}

int32_t TIBCTimeStampTZ::GetZoneId() { return 0; }
