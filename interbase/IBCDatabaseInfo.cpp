// Database information replies, and the reader a connection asks through.
#include "interbase/IBCDatabaseInfo.h"

#include <cstring>

#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"

namespace {

constexpr const char* SUnsupportedLength = "Unsupported length";
constexpr const char* SConnectionNotConnected = "Connection is not connected";

// memcpy reads at the odd offsets used here, Reply + 1 and Reply + 3, without needing alignment.
template <typename T>
T ReadLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the platform is little endian, as the reply
  return v;
}

}  // namespace

// The reply holds the item at byte 0, a 16-bit length at bytes 1 to 2, and the value from byte 3.
// For example, {32, 2, 0, 10, 0} has length 2 and gives 10.
int64_t DecodeInfoInt(uint8_t Item, const uint8_t* Reply) {
  if (Reply[0] != Item) return Item == isc_info_db_sql_dialect ? 1 : 0;
  // The base level is taken from byte 4, whatever the length field says.
  if (Item == isc_info_base_level) return Reply[4];
  switch (ReadLE<int16_t>(Reply + 1)) {
    case 0:
      return 0;
    case 1:
      return Reply[3];
    case 2:
      return ReadLE<int16_t>(Reply + 3);
    case 4:
      return ReadLE<int32_t>(Reply + 3);
    case 8:
      return ReadLE<int64_t>(Reply + 3);
    default:
      RaiseError(SUnsupportedLength);
  }
}

std::string DecodeInfoString(uint8_t Item, const uint8_t* Reply) {
  if (Reply[0] != Item) return {};
  // The text length is read from byte 4 and the text starts at byte 5, so at most 255 characters
  // come back.
  return std::string(reinterpret_cast<const char*>(Reply + 5), Reply[4]);
}

std::vector<uint8_t> TGDSDatabaseInfo::Request(uint8_t Item) {
  if (!FConnection) RaiseError(SConnectionNotDefined);
  TGDS* gds = FConnection->GDS();
  if (!gds) RaiseError(SConnectionNotConnected);
  // The buffer is zero-filled so that bytes the server does not write read as 0. Exactly one item
  // is requested.
  std::vector<uint8_t> reply(DatabaseInfoBufferSize, 0);
  const char item = static_cast<char>(Item);
  const ISC_STATUS result = GDSCall(*gds, [&] {
    return gds->isc_database_info(FConnection->StatusVector(), FConnection->HandleCell(), 1,
                                  &item, DatabaseInfoBufferSize,
                                  reinterpret_cast<char*>(reply.data()));
  });
  FConnection->Check(result);
  return reply;
}

int64_t TGDSDatabaseInfo::GetInt(uint8_t Item) { return DecodeInfoInt(Item, Request(Item).data()); }

bool TGDSDatabaseInfo::GetBool(uint8_t Item) {
  // This costs an extra request for the version. Only the low byte counts, so a value of 256 reads
  // as false.
  if (Item == isc_info_db_read_only && GetInt(isc_info_ods_version) < 10) return false;
  return static_cast<uint8_t>(GetInt(Item)) != 0;
}

std::string TGDSDatabaseInfo::GetString(uint8_t Item) {
  return DecodeInfoString(Item, Request(Item).data());
}
