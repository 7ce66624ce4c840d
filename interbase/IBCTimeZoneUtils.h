// The time-zone utilities of a Firebird 4 client (TTimeZoneUtils): zone ids
// and names, offset texts, and the time-with-zone wire forms to and from
// date-times and texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/DateTime.h"
#include "runtime/Object.h"
#include "runtime/Threads.h"

class TOOApi;
class TGDSConnection;

// The server's named zones: (id, name) sorted by id, published whole.
struct TTimeZoneEntry {
  int32_t Id;
  std::string Name;
};
using TTimeZoneList = std::vector<TTimeZoneEntry>;

// One per version-4 client library, owned by its TOOApi. Either the client
// knows the zone names (every conversion goes through its IUtil), or the
// server's zone list and transition query stand in for them; then a value
// is encoded only through a connection, whose server answers the offsets.
// Client errors stay in the calling thread's IStatus for the caller to check.
class TTimeZoneUtils : public TObject {
  IB_OBJECT_CLASS(TTimeZoneUtils, TObject)

public:
  // Decides ClientHasTimeZones: the client names zone 65534 otherwise than
  // "GMT*"; any error makes it false.
  explicit TTimeZoneUtils(TOOApi& OOApi);
  TTimeZoneUtils(const TTimeZoneUtils&) = delete;
  TTimeZoneUtils& operator=(const TTimeZoneUtils&) = delete;

  TOOApi& OOApi() const { return FOOApi; }
  bool ClientHasTimeZones() const { return FClientHasTimeZones; }
  // For tests: use the server's list even where the client names zones.
  void SetClientHasTimeZones(bool Value) { FClientHasTimeZones = Value; }

  // The server's list, once loaded; nil before.
  std::shared_ptr<const TTimeZoneList> TimeZones() const;
  bool ZonesLoaded() const { return TimeZones() != nullptr; }
  // Loads the list once for the library: Load runs under the lock only while
  // none is published, and its result is published whole.
  void LoadTimeZonesOnce(const std::function<TTimeZoneList()>& Load);

  // Raises "Invalid Time Zone ID: (%d)" for an id nobody names.
  std::string GetTimeZoneName(int32_t Id);
  // 65535 with the client's names (Offset left alone); otherwise a fixed
  // offset's id (Offset its minutes) or a listed name's id (Offset 841).
  // Raises "Invalid Time Zone Name: %s" for a name the list lacks.
  int32_t GetTimeZoneId(const std::string& Name, int32_t& Offset);

  // "+05:30", "-00:30", "00:00": the sign from the total minutes.
  static std::string FormatOffset(int32_t Minutes);
  // False for a text that is not made of signs, digits and ':'; raises the
  // offset message for one outside -14:00..+14:00 or without both parts.
  static bool ParseOffset(const std::string& Text, int32_t& Minutes);
  // The process's offset from UTC at the local date-time given (for the
  // time types, that time on 2020-01-01, the day the server places times on).
  static std::string LocalOffsetText(uint16_t DataType, TDateTime Value);
  // Offset of local time from UTC, in minutes, at a UTC or a local date-time.
  static int32_t LocalOffsetAtUTC(TDateTime UTC);
  static int32_t LocalOffsetAtLocal(TDateTime Local);

  // Fractions in 1/10000 s. Raises "%d:%d:%d.%d is not a valid time
  // specification" for parts out of range.
  static TDateTime EncodeTimeValue(uint32_t Hours, uint32_t Minutes, uint32_t Seconds,
                                   uint32_t Fractions);
  static void DecodeTimeValue(TDateTime Value, uint32_t& Hours, uint32_t& Minutes,
                              uint32_t& Seconds, uint32_t& Fractions);

  // Buffers hold the wire forms (8 bytes for times, 12 for time stamps, at
  // any alignment); Connection answers the offsets of named zones when the
  // client cannot.
  TDateTime TimeTZToUTC(const uint8_t* Buffer);
  TDateTime TimeStampTZToUTC(const uint8_t* Buffer);
  TDateTime TimeTZToLocal(const uint8_t* Buffer);
  TDateTime TimeStampTZToLocal(const uint8_t* Buffer);
  TDateTime TimeTZToZoneTime(const uint8_t* Buffer, std::string& ZoneName);
  TDateTime TimeStampTZToZoneTime(const uint8_t* Buffer, std::string& ZoneName);
  std::string TimeTZToText(const uint8_t* Buffer, std::string& ZoneName);
  std::string TimeStampTZToText(const uint8_t* Buffer, std::string& ZoneName);
  std::string TimeTZZoneName(const uint8_t* Buffer);
  std::string TimeStampTZZoneName(const uint8_t* Buffer);
  int32_t TimeTZZoneId(const uint8_t* Buffer);
  int32_t TimeStampTZZoneId(const uint8_t* Buffer);
  // An empty zone is the local offset at Value. Without the client's names
  // and without a connection the buffer stays as it is.
  void EncodeTimeTZ(uint8_t* Buffer, const std::string& ZoneName, TDateTime Value,
                    TGDSConnection* Connection);
  void EncodeTimeStampTZ(uint8_t* Buffer, const std::string& ZoneName, TDateTime Value,
                         TGDSConnection* Connection);
  void TimeTZFromText(uint8_t* Buffer, const std::string& Text, TGDSConnection* Connection);
  void TimeStampTZFromText(uint8_t* Buffer, const std::string& Text, TGDSConnection* Connection);

  // Clears the calling thread's status, before a value's conversion.
  void ClearStatus();
  // Reports an error the calling thread's status holds: through the
  // connection's error path with failover, else as the plain client error.
  void CheckStatus(TGDSConnection* Connection);

private:
  // The value in its own zone and that zone's name; IsTime places a time on
  // 2020-01-01 when the offset is added without the client.
  TDateTime ZoneTime(const uint8_t* Buffer, bool IsTime, std::string& ZoneName);
  std::string ZoneText(const uint8_t* Buffer, bool IsTime, std::string& ZoneName);
  void Encode(uint8_t* Buffer, bool IsTime, const std::string& ZoneName, TDateTime Value,
              TGDSConnection* Connection);
  void FromText(uint8_t* Buffer, bool IsTime, const std::string& Text,
                TGDSConnection* Connection);
  // The UTC date-time of a time stamp's wire form; LastMilli reads the last
  // tenth of a millisecond of 9999-12-31 as 23:59:59.999.
  TDateTime StampToUTC(const uint8_t* Buffer, bool LastMilli);
  TDateTime DecodeISCDate(int32_t Date);
  TDateTime DecodeISCTime(uint32_t Time);
  int32_t EncodeISCDate(TDateTime Value);
  uint32_t EncodeISCTime(TDateTime Value);

  TOOApi& FOOApi;
  bool FClientHasTimeZones = false;
  TCriticalSection FLoadLock;
  std::shared_ptr<const TTimeZoneList> FTimeZones;  // read and set atomically
};

// Data types 102 (time, extended), 103 (time stamp, extended), 104 and 105.
inline bool IsTimeTZDataType(uint16_t DataType) { return DataType == 102 || DataType == 104; }
