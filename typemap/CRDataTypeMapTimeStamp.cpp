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
  TSQLTimeStamp Result;
  std::memcpy(&Result, &Stamp, sizeof Result);
  return Result;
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
  const int32_t Difference =
      GetUtcOffsetMinutes() - ZoneMinutes(Stamp.TimeZoneHour, Stamp.TimeZoneMinute);
  TSQLTimeStamp Result = DateTimeToSQLTimeStamp(
      AddDateTime(StampDateTime(LocalFields(Stamp)), Difference / 1440.0));
  Result.Fractions = Stamp.Fractions;
  return Result;
}

// A validated copy of the stamp as (day, time); an invalid one stands in as
// 1899-12-30 at midnight.
TConvertStatus StampPair(TSQLTimeStamp Stamp, TTimeStamp& Pair) {
  const TConvertStatus Status = TDataConverters::ValidateSQLTimeStamp(Stamp);
  Pair = DateTimeToTimeStamp(StampDateTime(Stamp));
  return Status;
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
  TSQLTimeStamp Stamp = LoadValue<TSQLTimeStamp>(Info.Source);
  const TConvertStatus Status = TDataConverters::ValidateSQLTimeStamp(Stamp);
  if (Status != csSuccess && !Info.IgnoreConvertErrors) return Status;
  StoreValue<TSQLTimeStampOffset>(Info.Dest, WithLocalZone(Stamp));
  return Status;
}

// The validated stamp shifted to local time; a zone minute outside 0 to 59
// of a valid stamp is refused, and counts as 0 when errors are ignored.
TConvertStatus StampOffsetToStamp(TConvertInfo& Info) {
  const TSQLTimeStampOffset Source = LoadValue<TSQLTimeStampOffset>(Info.Source);
  TSQLTimeStamp Local = LocalFields(Source);
  TConvertStatus Status = TDataConverters::ValidateSQLTimeStamp(Local);
  int16_t ZoneMinute = Source.TimeZoneMinute;
  if (Status == csSuccess && (ZoneMinute < 0 || ZoneMinute > 59)) {
    ZoneMinute = 0;
    Status = csInvalidSQLTimeStampValue;
  }
  if (Status != csSuccess && !Info.IgnoreConvertErrors) return Status;
  TSQLTimeStampOffset Checked = NullSQLTimeStampOffset;
  std::memcpy(&Checked, &Local, sizeof Local);
  Checked.TimeZoneHour = Source.TimeZoneHour;
  Checked.TimeZoneMinute = ZoneMinute;
  StoreValue<TSQLTimeStamp>(Info.Dest, ShiftToLocal(Checked));
  return Status;
}

// The stamp printed with the format cut to the destination's length and
// SourceScale fraction digits; it is not validated.
std::string StampText(const TConvertInfo& Info, const TSQLTimeStamp& Stamp,
                      const TFormatSettings& Settings) {
  std::string Text;
  TDataConverters::FormatSQLTimeStamp(Stamp, Info.SourceScale, Text,
                                      TDataConverters::CutDateTimeFormat(Info.Format,
                                                                         Info.DestLen),
                                      Settings);
  return Text;
}

// With the settings the caller passes (the process-wide ones when none).
TDateText PrintSQLTimeStamp(const TConvertInfo& Info) {
  const TFormatSettings& Settings =
      Info.FormatSettings ? *Info.FormatSettings : DefaultFormatSettings();
  return TDateText{StampText(Info, LoadValue<TSQLTimeStamp>(Info.Source), Settings)};
}

// The local fields with the process-wide settings, then the zone as stored:
// " +hh:mm" (the sign "-" only for a negative hour).
TDateText PrintSQLTimeStampOffset(const TConvertInfo& Info) {
  const TSQLTimeStampOffset Stamp = LoadValue<TSQLTimeStampOffset>(Info.Source);
  std::string Text = StampText(Info, LocalFields(Stamp), DefaultFormatSettings());
  const int Hour = Stamp.TimeZoneHour;
  const int Minute = Stamp.TimeZoneMinute;
  char Zone[32];
  std::snprintf(Zone, sizeof Zone, " %c%02d:%02d", Hour < 0 ? '-' : '+', Hour < 0 ? -Hour : Hour,
                Minute);
  return TDateText{Text + Zone};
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
