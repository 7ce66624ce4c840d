// Date helpers for the tests of the date, time and time-stamp converters:
// day numbers of calendar dates, time stamps made and shown as readable text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "runtime/DateTime.h"

// The dtDate day number of a calendar date (0001-01-01 is day 1).
inline int32_t DayOf(uint16_t Year, uint16_t Month, uint16_t Day) {
  return DateTimeToTimeStamp(EncodeDate(Year, Month, Day)).Date;
}

constexpr TSQLTimeStamp Stamp(uint16_t Y, uint16_t M, uint16_t D, uint16_t H = 0,
                              uint16_t N = 0, uint16_t S = 0, uint32_t F = 0) {
  return TSQLTimeStamp{Y, M, D, H, N, S, F};
}
// The stamp with a zone.
inline TSQLTimeStampOffset Zoned(const TSQLTimeStamp& S, int16_t Hour, int16_t Minute) {
  TSQLTimeStampOffset Z{};
  std::memcpy(&Z, &S, sizeof S);
  Z.TimeZoneHour = Hour;
  Z.TimeZoneMinute = Minute;
  return Z;
}

// Every field of the stamp: "yyyy-mm-dd hh:nn:ss.<Fractions>".
inline std::string StampFields(const TSQLTimeStamp& S) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04u-%02u-%02u %02u:%02u:%02u.%u", S.Year, S.Month, S.Day,
                S.Hour, S.Minute, S.Second, S.Fractions);
  return Text;
}
