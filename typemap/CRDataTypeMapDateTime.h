// What the converters from date, time, date-time and time-stamp sources
// share: a source seen as a (day, milliseconds) pair, the targets built from
// that pair, and the text and text-blob writers of their printed forms.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "foundation/MemUtils.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

// Reads the source as a pair (Date: day number, Time: milliseconds of the
// day). A source that is not valid answers its status and the best pair
// that stands in for it.
using TDayTimeGetter = TConvertStatus (*)(const TConvertInfo& Info, TTimeStamp& Pair);

// The day of the pair, whose time of day is lost when it is not 0; or
// (TimeOfDay) its time of day, whose day is lost when it is neither 0 nor
// 1899-12-30 (csDataTruncated).
template <TDayTimeGetter Get, bool TimeOfDay>
TConvertStatus DayTimePart(TConvertInfo& Info) {
  TTimeStamp pair;
  TConvertStatus status = Get(Info, pair);
  const bool lost = TimeOfDay ? pair.Date != 0 && pair.Date != DateDelta : pair.Time != 0;
  if (status == csSuccess && lost) status = csDataTruncated;
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  StoreValue<int32_t>(Info.Dest, TimeOfDay ? pair.Time : pair.Date);
  return status;
}

// The value that Make builds of the pair (TimeStampToMSecs: the day times
// 86400000 plus the milliseconds).
template <TDayTimeGetter Get, typename T, T (*Make)(const TTimeStamp&)>
TConvertStatus DayTimeToValue(TConvertInfo& Info) {
  TTimeStamp pair;
  const TConvertStatus status = Get(Info, pair);
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  StoreValue<T>(Info.Dest, Make(pair));
  return status;
}

template <TDayTimeGetter Get>
inline constexpr TConvertProcedure DayTimeToMSecs = DayTimeToValue<Get, double, TimeStampToMSecs>;

// The time stamp has the local zone of this machine now, in minutes east of
// UTC: the hour cut toward zero and the minutes' magnitude. (A zone between
// -1 h and 0 thus has hour 0 and reads back as lying east.)
TSQLTimeStampOffset WithLocalZone(const TSQLTimeStamp& Stamp);

// A printed date, time or time stamp, and the status of its source: an
// invalid source prints as the empty text.
struct TDateText {
  std::string Text;
  TConvertStatus Status = csSuccess;
};
using TDatePrinter = TDateText (*)(const TConvertInfo& Info);

// The text is written whatever the source's status (so an invalid source
// leaves the empty text even when errors are reported); the source's status
// wins over the copy's, and a text cut by the room is csValueOverflow.
TConvertStatus PutDateText(TConvertInfo& Info, const TDateText& Printed, TTextTarget Target);
// The same into the text blob referenced at Dest; a cut stays csStringTruncated.
TConvertStatus PutDateMemo(TConvertInfo& Info, const TDateText& Printed, bool Wide);

template <TDatePrinter Print, TTextTarget Target>
TConvertStatus PrintedToText(TConvertInfo& Info) {
  return PutDateText(Info, Print(Info), Target);
}
template <TDatePrinter Print, bool Wide>
TConvertStatus PrintedToMemo(TConvertInfo& Info) {
  return PutDateMemo(Info, Print(Info), Wide);
}
