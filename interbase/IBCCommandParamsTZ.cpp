// Time-zone parameters: their values encoded into the client's wire forms
// through the connection's time-zone utilities, and output values into
// time-zone objects.
#include <string>

#include "foundation/CRTimeStamp.h"
#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTimeZoneUtils.h"
#include "interbase/IBCTimeZoneValues.h"
#include "recorddata/SharedObjects.h"

namespace {

// The minutes east of UTC of a time stamp's offset: the hour carries the
// sign, and a zero hour counts as west.
int32_t OffsetMinutes(const TSQLTimeStampOffset& Stamp) {
  return Stamp.TimeZoneHour > 0 ? Stamp.TimeZoneHour * 60 + Stamp.TimeZoneMinute
                                : Stamp.TimeZoneHour * 60 - Stamp.TimeZoneMinute;
}

// Encodes Value, a date-time in ZoneName (the local offset when empty), in
// the form of the parameter's zone code; the client's errors are raised
// through the connection.
void Encode(const TIBCParamDesc& Param, uint8_t* Slot, const std::string& ZoneName,
            TDateTime Value, TGDSConnection& Connection) {
  TTimeZoneUtils& utils = ConnectionTimeZoneUtils(Connection);
  utils.ClearStatus();
  if (IsTimeTZDataType(Param.TimeZoneCode()))
    utils.EncodeTimeTZ(Slot, ZoneName, Value, &Connection);
  else
    utils.EncodeTimeStampTZ(Slot, ZoneName, Value, &Connection);
  utils.CheckStatus(&Connection);
}

TIBCTimeStampTZ* ZonedValue(const Variant& Value) {
  if (Value.VarType() != varObjectRef) return nullptr;
  return dynamic_cast<TIBCTimeStampTZ*>(TSharedObject::FromVariant(Value));
}

}  // namespace

TTimeZoneUtils& ConnectionTimeZoneUtils(TGDSConnection& Connection) {
  TGDS* gds = Connection.GDS();
  TTimeZoneUtils* utils = gds ? gds->TimeZoneUtils() : nullptr;
  if (utils == nullptr) RaiseError(SGDSNotLinked);
  return *utils;
}

void* WriteTimeZoneParam(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot, bool Input,
                         TGDSConnection& Connection) {
  const bool isTime = IsTimeTZDataType(Param.TimeZoneCode());
  if (Value.VarType() == varObjectRef) {
    TIBCTimeStampTZ* zoned = ZonedValue(Value);
    if (zoned == nullptr || zoned->IsNull()) return Input ? nullptr : Slot;
    if (IsTimeTZDataType(zoned->DataType()) == isTime) return zoned->ValueBuffer();
    // A time given for a time stamp (or the reverse) is shorter (or longer)
    // than the variable's form: it goes through its date-time in its own zone.
    if (!Input) return Slot;
    std::string zone;
    const TDateTime at = zoned->GetAsZoneDateTime(zone);
    Encode(Param, Slot, zone, at, Connection);
    return Slot;
  }
  if (!Input) return Slot;
  std::string zone;
  TDateTime at;
  if (VarIsSQLTimeStampOffset(Value)) {
    // The offset the value carries, not the process's.
    const TSQLTimeStampOffset stamp = VarToSQLTimeStampOffset(Value);
    at = SQLTimeStampOffsetToDateTime(stamp);
    zone = TTimeZoneUtils::FormatOffset(OffsetMinutes(stamp));
  } else if (VarIsSQLTimeStamp(Value)) {
    at = SQLTimeStampToDateTime(VarToSQLTimeStamp(Value));
  } else {
    at = Value.AsDateTime();
  }
  Encode(Param, Slot, zone, at, Connection);
  return Slot;
}

void ReadTimeZoneOutParam(TIBCParamDesc& Param, int32_t ValueIndex, const uint8_t* Data) {
  TIBCTimeStampTZ* zoned = ZonedValue(Param.GetItemValue(ValueIndex));
  // An object of the other family holds a buffer of the other length.
  if (zoned == nullptr ||
      IsTimeTZDataType(zoned->DataType()) != IsTimeTZDataType(Param.TimeZoneCode())) {
    TSharedRef<TSharedObject> made(Param.CreateItemObject());
    Param.SetItemObject(ValueIndex, made.get());
    zoned = static_cast<TIBCTimeStampTZ*>(made.get());
  }
  zoned->SetValueBytes(Data);
  if (Param.GetArraySize() <= 1) Param.SetNull(false);
}
