// Date helpers for the tests of the date, time and time-stamp converters:
// day numbers of calendar dates and time stamps as readable text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "runtime/DateTime.h"

// The dtDate day number of a calendar date (0001-01-01 is day 1).
inline int32_t DayOf(uint16_t Year, uint16_t Month, uint16_t Day) {
  return DateTimeToTimeStamp(EncodeDate(Year, Month, Day)).Date;
}

// Every field of the stamp: "yyyy-mm-dd hh:nn:ss.<Fractions>".
inline std::string StampFields(const TSQLTimeStamp& S) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04u-%02u-%02u %02u:%02u:%02u.%u", S.Year, S.Month, S.Day,
                S.Hour, S.Minute, S.Second, S.Fractions);
  return Text;
}
