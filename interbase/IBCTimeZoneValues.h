// The time-zone types in parameters and fetched rows: the wire forms that
// binding writes, the objects output parameters become, local date-times.
#pragma once

#include <cstdint>

#include "runtime/DateTime.h"

class TGDSConnection;
class TIBCParamDesc;
class TTimeZoneUtils;
class Variant;

// The connection's library's utilities; raises "GDS function is not
// linked" for a client without them.
TTimeZoneUtils& ConnectionTimeZoneUtils(TGDSConnection& Connection);

// Writes a time-zone parameter's value for its variable and answers the
// address the variable takes: a time-zone object's own bytes, the slot, or
// nil for an input that sends nothing. A plain value (date-time, text, SQL
// time stamp) is encoded into Slot in the process's offset at that instant;
// a time stamp with offset keeps its own offset.
void* WriteTimeZoneParam(TIBCParamDesc& Param, const Variant& Value, uint8_t* Slot, bool Input,
                         TGDSConnection& Connection);

// An output value in wire form into the parameter's time-zone object of
// ValueIndex, made (or made anew for the other family) when missing.
void ReadTimeZoneOutParam(TIBCParamDesc& Param, int32_t ValueIndex, const uint8_t* Data);

// The process's local date-time of a fetched value of SqlType in wire form:
// a time stamp, or a time of day.
TDateTime TimeZoneValueToLocal(TGDSConnection& Connection, int16_t SqlType, const uint8_t* Raw);
