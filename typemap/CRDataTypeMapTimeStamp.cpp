// Converters from SQL time stamps (dtSQLTimeStamp) and time stamps with a
// zone offset (dtSQLTimeStampOffset) to every target.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/CRFunctions.h"
#include "runtime/DateTime.h"
#include "runtime/FormatSettings.h"
#include "typemap/CRDataTypeMapDateTime.h"

namespace {

// The local fields of an offset stamp.
TSQLTimeStamp LocalFields(const TSQLTimeStampOffset& Stamp) {
  TSQLTimeStamp result;
  std::memcpy(&result, &Stamp, sizeof result);
  return result;
}

// The stamp as a date-time. A stamp with only a time of day (its date
// fields all 0, as validation allows) is taken on 1899-12-30.
TDateTime StampDateTime(TSQLTimeStamp Stamp) {
  if (Stamp.Year == 0 && Stamp.Month == 0 && Stamp.Day == 0 && !IsSQLTimeStampNull(Stamp)) {
    Stamp.Year = 1899;
    Stamp.Month = 12;
    Stamp.Day = 30;
  }
  return SQLTimeStampToDateTime(Stamp);
}

// The zone in minutes east of UTC: the minutes count in the direction of
// the hour's sign, and an hour of 0 counts as east.
int32_t ZoneMinutes(int16_t Hour, int16_t Minute) {
  return Hour >= 0 ? Hour * 60 + Minute : Hour * 60 - Minute;
}

// The stamp's wall-clock time moved from its zone into the local one; the
// fractions stay the stamp's own.
TSQLTimeStamp ShiftToLocal(const TSQLTimeStampOffset& Stamp) {
  const int32_t difference =
      GetUtcOffsetMinutes() - ZoneMinutes(Stamp.TimeZoneHour, Stamp.TimeZoneMinute);
  TSQLTimeStamp result = DateTimeToSQLTimeStamp(
      AddDateTime(StampDateTime(LocalFields(Stamp)), difference / 1440.0));
  result.Fractions = Stamp.Fractions;
  return result;
}

// A validated copy of the stamp as (day, time); an invalid one stands in as
// 1899-12-30 at midnight.
TConvertStatus StampPair(TSQLTimeStamp Stamp, TTimeStamp& Pair) {
  const TConvertStatus status = TDataConverters::ValidateSQLTimeStamp(Stamp);
  Pair = DateTimeToTimeStamp(StampDateTime(Stamp));
  return status;
}

TConvertStatus SQLTimeStampPair(const TConvertInfo& Info, TTimeStamp& Pair) {
  return StampPair(LoadValue<TSQLTimeStamp>(Info.Source), Pair);
}

// Shifted to local time first, then validated.
TConvertStatus SQLTimeStampOffsetPair(const TConvertInfo& Info, TTimeStamp& Pair) {
  return StampPair(ShiftToLocal(LoadValue<TSQLTimeStampOffset>(Info.Source)), Pair);
}

// The stamp, validated, taken as local time.
TConvertStatus StampToStampOffset(TConvertInfo& Info) {
  TSQLTimeStamp stamp = LoadValue<TSQLTimeStamp>(Info.Source);
  const TConvertStatus status = TDataConverters::ValidateSQLTimeStamp(stamp);
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  StoreValue<TSQLTimeStampOffset>(Info.Dest, WithLocalZone(stamp));
  return status;
}

// The validated stamp shifted to local time; a zone minute outside 0 to 59
// of a valid stamp is refused, and counts as 0 when errors are ignored.
TConvertStatus StampOffsetToStamp(TConvertInfo& Info) {
  const TSQLTimeStampOffset source = LoadValue<TSQLTimeStampOffset>(Info.Source);
  TSQLTimeStamp local = LocalFields(source);
  TConvertStatus status = TDataConverters::ValidateSQLTimeStamp(local);
  int16_t zoneMinute = source.TimeZoneMinute;
  if (status == csSuccess && (zoneMinute < 0 || zoneMinute > 59)) {
    zoneMinute = 0;
    status = csInvalidSQLTimeStampValue;
  }
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  TSQLTimeStampOffset checked = NullSQLTimeStampOffset;
  std::memcpy(&checked, &local, sizeof local);
  checked.TimeZoneHour = source.TimeZoneHour;
  checked.TimeZoneMinute = zoneMinute;
  StoreValue<TSQLTimeStamp>(Info.Dest, ShiftToLocal(checked));
  return status;
}

// The stamp printed with the format cut to the destination's length and
// SourceScale fraction digits; it is not validated.
std::string StampText(const TConvertInfo& Info, const TSQLTimeStamp& Stamp,
                      const TFormatSettings& Settings) {
  std::string text;
  TDataConverters::FormatSQLTimeStamp(Stamp, Info.SourceScale, text,
                                      TDataConverters::CutDateTimeFormat(Info.Format,
                                                                         Info.DestLen),
                                      Settings);
  return text;
}

// With the settings the caller passes (the process-wide ones when none).
TDateText PrintSQLTimeStamp(const TConvertInfo& Info) {
  const TFormatSettings& settings =
      Info.FormatSettings ? *Info.FormatSettings : DefaultFormatSettings();
  return TDateText{StampText(Info, LoadValue<TSQLTimeStamp>(Info.Source), settings)};
}

// The local fields with the process-wide settings, then the zone as stored:
// " +hh:mm" (the sign "-" only for a negative hour).
TDateText PrintSQLTimeStampOffset(const TConvertInfo& Info) {
  const TSQLTimeStampOffset stamp = LoadValue<TSQLTimeStampOffset>(Info.Source);
  std::string text = StampText(Info, LocalFields(stamp), DefaultFormatSettings());
  const int hour = stamp.TimeZoneHour;
  const int minute = stamp.TimeZoneMinute;
  char zone[32];
  std::snprintf(zone, sizeof zone, " %c%02d:%02d", hour < 0 ? '-' : '+', hour < 0 ? -hour : hour,
                minute);
  return TDateText{text + zone};
}

}  // namespace

// From dtSQLTimeStamp.
IB_CONVERTER(SQLTimeStampToDate, DayTimePart<SQLTimeStampPair, false>)
IB_CONVERTER(SQLTimeStampToTime, DayTimePart<SQLTimeStampPair, true>)
IB_CONVERTER(SQLTimeStampToDateTime, DayTimeToMSecs<SQLTimeStampPair>)
IB_CONVERTER(SQLTimeStampToSQLTimeStampOffset, StampToStampOffset)
IB_CONVERTER(SQLTimeStampToString, PrintedToText<PrintSQLTimeStamp, TTextTarget::String>)
IB_CONVERTER(SQLTimeStampToWideString, PrintedToText<PrintSQLTimeStamp, TTextTarget::WideString>)
IB_CONVERTER(SQLTimeStampToExtString, PrintedToText<PrintSQLTimeStamp, TTextTarget::ExtString>)
IB_CONVERTER(SQLTimeStampToExtWideString,
             PrintedToText<PrintSQLTimeStamp, TTextTarget::ExtWideString>)
IB_CONVERTER(SQLTimeStampToMemo, PrintedToMemo<PrintSQLTimeStamp, false>)
IB_CONVERTER(SQLTimeStampToWideMemo, PrintedToMemo<PrintSQLTimeStamp, true>)
IB_CONVERTER(SQLTimeStampToBytes, NumberToBytes<TSQLTimeStamp, TBytesTarget::Bytes>)
IB_CONVERTER(SQLTimeStampToVarBytes, NumberToBytes<TSQLTimeStamp, TBytesTarget::VarBytes>)
IB_CONVERTER(SQLTimeStampToExtBytes, NumberToBytes<TSQLTimeStamp, TBytesTarget::ExtBytes>)
IB_CONVERTER(SQLTimeStampToExtVarBytes, NumberToBytes<TSQLTimeStamp, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(SQLTimeStampToBlob, NumberToBytes<TSQLTimeStamp, TBytesTarget::Blob>)

// From dtSQLTimeStampOffset.
IB_CONVERTER(SQLTimeStampOffsetToDate, DayTimePart<SQLTimeStampOffsetPair, false>)
IB_CONVERTER(SQLTimeStampOffsetToTime, DayTimePart<SQLTimeStampOffsetPair, true>)
IB_CONVERTER(SQLTimeStampOffsetToDateTime, DayTimeToMSecs<SQLTimeStampOffsetPair>)
IB_CONVERTER(SQLTimeStampOffsetToSQLTimeStamp, StampOffsetToStamp)
IB_CONVERTER(SQLTimeStampOffsetToString,
             PrintedToText<PrintSQLTimeStampOffset, TTextTarget::String>)
IB_CONVERTER(SQLTimeStampOffsetToWideString,
             PrintedToText<PrintSQLTimeStampOffset, TTextTarget::WideString>)
IB_CONVERTER(SQLTimeStampOffsetToExtString,
             PrintedToText<PrintSQLTimeStampOffset, TTextTarget::ExtString>)
IB_CONVERTER(SQLTimeStampOffsetToExtWideString,
             PrintedToText<PrintSQLTimeStampOffset, TTextTarget::ExtWideString>)
IB_CONVERTER(SQLTimeStampOffsetToMemo, PrintedToMemo<PrintSQLTimeStampOffset, false>)
IB_CONVERTER(SQLTimeStampOffsetToWideMemo, PrintedToMemo<PrintSQLTimeStampOffset, true>)
IB_CONVERTER(SQLTimeStampOffsetToBytes, NumberToBytes<TSQLTimeStampOffset, TBytesTarget::Bytes>)
IB_CONVERTER(SQLTimeStampOffsetToVarBytes,
             NumberToBytes<TSQLTimeStampOffset, TBytesTarget::VarBytes>)
IB_CONVERTER(SQLTimeStampOffsetToExtBytes,
             NumberToBytes<TSQLTimeStampOffset, TBytesTarget::ExtBytes>)
IB_CONVERTER(SQLTimeStampOffsetToExtVarBytes,
             NumberToBytes<TSQLTimeStampOffset, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(SQLTimeStampOffsetToBlob, NumberToBytes<TSQLTimeStampOffset, TBytesTarget::Blob>)
