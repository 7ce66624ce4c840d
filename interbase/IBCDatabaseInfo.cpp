// Database information replies, and the reader a connection asks through.
#include "interbase/IBCDatabaseInfo.h"

#include <cstring>

#include "interbase/IBCError.h"

namespace {

constexpr const char* SUnsupportedLength = "Unsupported length";

template <typename T>
T ReadLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the platform is little endian, as the reply
  return v;
}

}  // namespace

int64_t DecodeInfoInt(uint8_t Item, const uint8_t* Reply) {
  if (Reply[0] != Item) return Item == isc_info_db_sql_dialect ? 1 : 0;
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
  return std::string(reinterpret_cast<const char*>(Reply + 5), Reply[4]);
}
