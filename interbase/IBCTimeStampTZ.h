// The time-zone value (TIBCTimeStampTZ): a time or time stamp with its zone in
// the client's wire form, shared by records and parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recorddata/SharedObjects.h"
#include "runtime/DateTime.h"

class TGDS;
class TGDSConnection;
struct TGDSConnectionLink;
class TTimeZoneUtils;

// The conversions go through the client library's time-zone utilities
// (TGDS::HasTimeZoneUtils); with none they leave the value as it is and
// answer 0 or empty. The null state, the copy and the data type work all the
// same. A value keeps only a link to its connection, which the connection
// clears as it goes; offsets of named zones are looked up through it.
class TIBCTimeStampTZ : public TSharedObject {
  IB_OBJECT_CLASS(TIBCTimeStampTZ, TSharedObject)

public:
  // DataType 102 to 105; anything else raises "TIBCTimeStampTZ object. "
  // followed by "Unknown data type". The value starts null.
  TIBCTimeStampTZ(TGDSConnection* Connection, uint16_t DataType);

  // Raises "The TIBCTimeStampTZ object was not created. ..." for nil.
  static void CheckCreated(const TIBCTimeStampTZ* Value);

  bool IsNull() const { return !FValueBuffer; }
  // True frees the buffer; false leaves the value as it is (a conversion
  // fills it).
  void SetNull(bool Value);
  // The connection, the data type, and its bytes or its null state.
  void Assign(const TIBCTimeStampTZ& Source);
  // Takes the wire form the client delivered (BufferSize() bytes): the
  // value is not null.
  void SetValueBytes(const uint8_t* Bytes);

  // The text in the value's own zone, e.g. "2024-03-01 13:45:00.1250
  // Europe/Berlin"; the zone name is kept (ZoneName).
  std::string GetAsString();
  // An empty text makes the value null.
  void SetAsString(const std::string& Text);
  // 0 for a null value.
  TDateTime GetAsLocalDateTime();
  // In the process's offset at that date-time.
  void SetAsLocalDateTime(TDateTime Value);
  int32_t GetZoneId();
  TDateTime GetAsZoneDateTime(std::string& ZoneName);
  TDateTime GetAsUTCDateTime();
  void SetAsZoneDateTime(const std::string& ZoneName, TDateTime Value);
  std::string GetZoneName();

  uint16_t DataType() const { return FDataType; }
  // Nil once the connection is gone.
  TGDSConnection* Connection() const;
  // 8 bytes for the times (102, 104), 12 for the time stamps (103, 105).
  size_t BufferSize() const;
  // The wire form; nil while null.
  uint8_t* ValueBuffer() const { return FValueBuffer.get(); }
  const std::string& ZoneName() const { return FZoneName; }

protected:
  ~TIBCTimeStampTZ() override = default;

private:
  bool IsTime() const;
  // The connection's library, else the first one loaded.
  TGDS* GDS() const;
  // The library's utilities; nil without them.
  TTimeZoneUtils* Utils() const;
  // Before a new value is written: a buffer, and no zone name of the old one.
  void EnsureBuffer();
  // Reports what the client left in the calling thread's status: through
  // the connection's error path with failover, else as a plain error.
  void CheckStatus(TTimeZoneUtils& Utils);

  std::shared_ptr<TGDSConnectionLink> FLink;
  uint16_t FDataType;
  std::unique_ptr<uint8_t[]> FValueBuffer;
  std::string FZoneName;
};
