// The time-zone value: its null state, copy and the conversions through the
// client library's time-zone utilities.
#include "interbase/IBCTimeStampTZ.h"

#include <cstring>

#include "foundation/DAConsts.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTimeZoneUtils.h"

// Only the shared link is kept, so Connection() can load whether the connection still exists each
// time it is asked.
TIBCTimeStampTZ::TIBCTimeStampTZ(TGDSConnection* Connection, uint16_t DataType)
    : FLink(Connection ? Connection->Link() : nullptr), FDataType(DataType) {
  // The range runs from dtTimeTZEx to dtTimeStampTZ; FValueBuffer stays empty, so the new value is
  // null.
  if (DataType < dtTimeTZEx || DataType > dtTimeStampTZ)
    RaiseError(std::string(STimeStampTZPrefix) + SUnknownDataType);
}

void TIBCTimeStampTZ::CheckCreated(const TIBCTimeStampTZ* Value) {
  if (Value == nullptr) RaiseError(STimeStampTZNotCreated);
}

TGDSConnection* TIBCTimeStampTZ::Connection() const {
  return FLink ? FLink->Connection.load() : nullptr;
}

// Every buffer is allocated at this size, so the data type must not change while a buffer exists;
// Assign resets the buffer before it takes a new type.
size_t TIBCTimeStampTZ::BufferSize() const { return IsTime() ? 8 : 12; }

bool TIBCTimeStampTZ::IsTime() const { return IsTimeTZDataType(FDataType); }

void TIBCTimeStampTZ::SetNull(bool Value) {
  // False is a no-op: a value stops being null only when EnsureBuffer or SetValueBytes writes one.
  if (!Value) return;
  FValueBuffer.reset();
  FZoneName.clear();
}

void TIBCTimeStampTZ::Assign(const TIBCTimeStampTZ& Source) {
  // Self-assignment returns early, since the reset below would otherwise free the very bytes it is
  // about to copy.
  if (&Source == this) return;
  FLink = Source.FLink;
  FDataType = Source.FDataType;
  FZoneName = Source.FZoneName;
  // A null source makes a null copy: a buffer kept from before would also
  // be of the old data type's size.
  FValueBuffer.reset();
  if (Source.IsNull()) return;
  // BufferSize() now follows the copied data type, so it matches the source's buffer: 8 bytes for
  // a time, 12 for a time stamp.
  FValueBuffer = std::make_unique<uint8_t[]>(BufferSize());
  std::memcpy(FValueBuffer.get(), Source.FValueBuffer.get(), BufferSize());
}

void TIBCTimeStampTZ::SetValueBytes(const uint8_t* Bytes) {
  EnsureBuffer();
  // The client may have written into this very buffer (an output bound to it).
  std::memmove(FValueBuffer.get(), Bytes, BufferSize());
}

TGDS* TIBCTimeStampTZ::GDS() const {
  if (TGDSConnection* connection = Connection()) return connection->GDS();
  // Without a connection, the first library loaded; none is loaded for it.
  return GDSList ? GDSList->Find("") : nullptr;
}

TTimeZoneUtils* TIBCTimeStampTZ::Utils() const {
  TGDS* gds = GDS();
  // With no library or no utilities, each caller below returns early and leaves the value and its
  // zone name untouched.
  TTimeZoneUtils* utils = gds ? gds->TimeZoneUtils() : nullptr;
  // Each conversion is checked against what it alone left in the status.
  if (utils) utils->ClearStatus();
  return utils;
}

void TIBCTimeStampTZ::EnsureBuffer() {
  // A new value: the name read from the old one no longer holds.
  FZoneName.clear();
  // An existing buffer is reused as it is, because it already has BufferSize() bytes for the
  // current data type.
  if (!FValueBuffer) FValueBuffer = std::make_unique<uint8_t[]>(BufferSize());
}

void TIBCTimeStampTZ::CheckStatus(TTimeZoneUtils& Utils) { Utils.CheckStatus(Connection()); }

std::string TIBCTimeStampTZ::GetAsString() {
  TTimeZoneUtils* utils = Utils();
  // The utilities are fetched before the null test, so their status is cleared even when a null
  // value gives an empty text.
  if (!utils || IsNull()) return {};
  const std::string text = IsTime() ? utils->TimeTZToText(FValueBuffer.get(), FZoneName)
                                    : utils->TimeStampTZToText(FValueBuffer.get(), FZoneName);
  CheckStatus(*utils);
  return text;
}

void TIBCTimeStampTZ::SetAsString(const std::string& Text) {
  TTimeZoneUtils* utils = Utils();
  if (!utils) return;
  // This check comes after the utilities test: with no utilities, even an empty text leaves the
  // value as it is.
  if (Text.empty()) {
    SetNull(true);
    return;
  }
  EnsureBuffer();
  // The connection goes along so that the utilities can look up the offset of a named zone.
  if (IsTime()) utils->TimeTZFromText(FValueBuffer.get(), Text, Connection());
  else utils->TimeStampTZFromText(FValueBuffer.get(), Text, Connection());
  CheckStatus(*utils);
}

TDateTime TIBCTimeStampTZ::GetAsLocalDateTime() {
  TTimeZoneUtils* utils = Utils();
  if (!utils || IsNull()) return 0;
  // The kept zone name is dropped, so a later GetZoneName reads the name from the bytes again.
  FZoneName.clear();
  const TDateTime value = IsTime() ? utils->TimeTZToLocal(FValueBuffer.get())
                                   : utils->TimeStampTZToLocal(FValueBuffer.get());
  CheckStatus(*utils);
  return value;
}

void TIBCTimeStampTZ::SetAsLocalDateTime(TDateTime Value) {
  // LocalOffsetText gives the process's offset at Value as zone text for this data type, and the
  // value is then encoded in that zone.
  SetAsZoneDateTime(TTimeZoneUtils::LocalOffsetText(FDataType, Value), Value);
}

int32_t TIBCTimeStampTZ::GetZoneId() {
  TTimeZoneUtils* utils = Utils();
  if (!utils || IsNull()) return 0;
  return IsTime() ? utils->TimeTZZoneId(FValueBuffer.get())
                  : utils->TimeStampTZZoneId(FValueBuffer.get());
}

TDateTime TIBCTimeStampTZ::GetAsZoneDateTime(std::string& ZoneName) {
  TTimeZoneUtils* utils = Utils();
  // Cleared first, so a caller gets an empty name for a null value or when there are no utilities.
  ZoneName.clear();
  if (!utils || IsNull()) return 0;
  const TDateTime value = IsTime() ? utils->TimeTZToZoneTime(FValueBuffer.get(), ZoneName)
                                   : utils->TimeStampTZToZoneTime(FValueBuffer.get(), ZoneName);
  CheckStatus(*utils);
  // Kept so that GetZoneName can answer without the utilities until EnsureBuffer or SetNull clears
  // it.
  FZoneName = ZoneName;
  return value;
}

TDateTime TIBCTimeStampTZ::GetAsUTCDateTime() {
  TTimeZoneUtils* utils = Utils();
  if (!utils || IsNull()) return 0;
  const TDateTime value = IsTime() ? utils->TimeTZToUTC(FValueBuffer.get())
                                   : utils->TimeStampTZToUTC(FValueBuffer.get());
  CheckStatus(*utils);
  return value;
}

void TIBCTimeStampTZ::SetAsZoneDateTime(const std::string& ZoneName, TDateTime Value) {
  TTimeZoneUtils* utils = Utils();
  if (!utils) return;
  EnsureBuffer();
  if (IsTime()) utils->EncodeTimeTZ(FValueBuffer.get(), ZoneName, Value, Connection());
  else utils->EncodeTimeStampTZ(FValueBuffer.get(), ZoneName, Value, Connection());
  CheckStatus(*utils);
}

std::string TIBCTimeStampTZ::GetZoneName() {
  // A name kept by GetAsString or GetAsZoneDateTime comes first; a name read here from the bytes
  // is returned but not kept.
  if (!FZoneName.empty()) return FZoneName;
  TTimeZoneUtils* utils = Utils();
  if (!utils || IsNull()) return {};
  const std::string name = IsTime() ? utils->TimeTZZoneName(FValueBuffer.get())
                                    : utils->TimeStampTZZoneName(FValueBuffer.get());
  CheckStatus(*utils);
  return name;
}
