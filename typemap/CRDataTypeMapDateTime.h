// What the converters from date, time, date-time and time-stamp sources
// share: a source seen as a (day, milliseconds) pair, the targets built from
// that pair, and the text and text-blob writers of their printed forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/CRTimeStamp.h"
#include "foundation/MemUtils.h"
#include "runtime/FormatSettings.h"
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

// Which text of a date, a time or a time stamp DateTimeText makes: the
// server's own (no Settings), as it writes a value of that type converted
// into text, so that the value sent as that text is stored as when it
// travelled in its own type; or a reader's, in the short date and long time
// forms of Settings. What differs between the roads is said here, and the
// one function below writes every such text.
struct TDateTextForm {
  // The reader's forms and decimal separator; nil for the server's text.
  const TFormatSettings* Settings = nullptr;
  // The server's dialect: dialect 1 has no DATE type and writes a date as a
  // time stamp.
  int32_t Dialect = 3;
  // Digits of the fraction of a second (of its six, microseconds; the
  // server's 4 count 1/10000 s), 0 for none; and whether a zero fraction
  // is written too.
  int32_t FractionDigits = 4;
  bool ZeroFraction = true;

  static TDateTextForm Server(int32_t Dialect) { return TDateTextForm{nullptr, Dialect, 4, true}; }
  static TDateTextForm Reader(const TFormatSettings& Settings, int32_t FractionDigits,
                              bool ZeroFraction) {
    return TDateTextForm{&Settings, 3, FractionDigits, ZeroFraction};
  }
};

// The text of Stamp (its Fractions in microseconds) as a date (DataType
// dtDate), a time of day (dtTime) or a time stamp (any other):
// - the server's: a date "2024-01-02" (in dialect 1 a time stamp's), a time
//   "03:04:05.6000", a time stamp "02-JAN-2024 3:04:05.6000", its time left
//   out at midnight;
// - a reader's: the date and the time in the settings' forms, the fraction
//   after the settings' separator, a time stamp at midnight as its date.
// A reader's date that no calendar holds raises EConvertError.
std::string DateTimeText(uint16_t DataType, const TSQLTimeStamp& Stamp, const TDateTextForm& Form);

// A text read as one instant, as every typecast to a date, a time or a
// time stamp reads it (each takes its part of the instant). Blanks and
// control characters at both ends are no part of it. Two forms read:
// - the module's: a date, a time of day or both, in the short date and long
//   time forms of Settings, as its reader takes them ("2024-01-02
//   03:04:05.123456", "3:04:05.5 PM"); the fraction of a second after the
//   seconds has any number of digits, of which the first six count
//   (microseconds; those below are cut, as a Python time cuts them), and may
//   have none ("03:04:05."); a time alone lies on 1899-12-30;
// - the server's, as it writes a time stamp: a day of one or two digits, the
//   month's English short name in any letter case and a year of four
//   digits, joined by '-', and then, after blanks, a time of an hour and
//   minutes of one or two digits, seconds if given and a fraction of at
//   most four digits, the 1/10000 s the server itself reads
//   ("02-JAN-2024 3:04:05.6789").
// Any other text, and a day or a time that no calendar or clock holds, is
// no instant: false, and Stamp is left as it was. Never raises.
bool ReadDateTimeText(std::string_view Text, const TFormatSettings& Settings,
                      TSQLTimeStamp& Stamp);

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
