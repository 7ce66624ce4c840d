// What the time-zone tests on Firebird 5 share: the process zone with daylight
// saving they run in, the client library and date-times by their parts.
#pragma once

#include <cstdlib>
#include <ctime>

#include "runtime/DateTime.h"

// Central European time: +01:00, and +02:00 from the last Sunday of March to
// the last Sunday of October.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* kFb5Client = "libfbclient.so.2";

inline void UseCentralEuropeanTime() {
  setenv("TZ", kCentralEurope, 1);
  tzset();
}

inline TDateTime At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0,
                    uint16_t s = 0, uint16_t ms = 0) {
  return CombineDateTime(EncodeDate(y, mo, d), EncodeTimeOfDay(h, mi, s, ms));
}
