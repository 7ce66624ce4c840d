// The time-zone value (TIBCTimeStampTZ): a time or time stamp with its zone in
// the client's wire form, shared by records and parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "recorddata/SharedObjects.h"
#include "runtime/DateTime.h"

class TGDSConnection;

// The conversions go through the client library's time-zone utilities,
// which only the object interface offers; the provider reaches none
// (TGDS::HasTimeZoneUtils), so they leave the value as it is and answer 0
// or empty. The null state, the copy and the data type work all the same.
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
  // The connection, the data type and, unless the source is null, its bytes.
  void Assign(const TIBCTimeStampTZ& Source);

  std::string GetAsString();
  void SetAsString(const std::string& Text);
  TDateTime GetAsLocalDateTime();
  void SetAsLocalDateTime(TDateTime Value);
  int32_t GetZoneId();

  uint16_t DataType() const { return FDataType; }
  TGDSConnection* Connection() const { return FConnection; }
  // 8 bytes for the times (102, 104), 12 for the time stamps (103, 105).
  size_t BufferSize() const;
  // The wire form; nil while null.
  uint8_t* ValueBuffer() const { return FValueBuffer.get(); }
  const std::string& ZoneName() const { return FZoneName; }

protected:
  ~TIBCTimeStampTZ() override = default;

private:
  TGDSConnection* FConnection;  // not owned
  uint16_t FDataType;
  std::unique_ptr<uint8_t[]> FValueBuffer;
  std::string FZoneName;
};
