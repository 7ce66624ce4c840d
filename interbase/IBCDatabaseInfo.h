// Database information: the replies of isc_database_info decoded, and the
// connection's reader that asks for one item at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TGDSConnection;

// Item codes the provider asks for.
inline constexpr uint8_t isc_info_version = 12;
inline constexpr uint8_t isc_info_base_level = 13;
inline constexpr uint8_t isc_info_ods_version = 32;
inline constexpr uint8_t isc_info_db_sql_dialect = 62;
inline constexpr uint8_t isc_info_db_read_only = 63;
inline constexpr uint8_t isc_info_firebird_version = 103;

// Reply buffers: the item byte, a 16-bit length, the value. Reply must hold
// at least 1024 bytes (the size the readers ask with).
inline constexpr int16_t DatabaseInfoBufferSize = 1024;
// A dialect reply that does not start with its item comes from a dialect-1
// server; any other such reply gives 0. Raises "Unsupported length" for a
// value of another length than 0, 1, 2, 4 or 8.
int64_t DecodeInfoInt(uint8_t Item, const uint8_t* Reply);
// The first counted text of the reply (item, length, count, text length,
// text); empty when the reply does not start with its item.
std::string DecodeInfoString(uint8_t Item, const uint8_t* Reply);

// Asks the attached database of its connection for one item per call.
class TGDSDatabaseInfo {
public:
  explicit TGDSDatabaseInfo(TGDSConnection* Connection) : FConnection(Connection) {}

  int64_t GetInt(uint8_t Item);
  // For the read-only flag (63): false on an on-disk structure before 10,
  // which has none, without asking for it.
  bool GetBool(uint8_t Item);
  std::string GetString(uint8_t Item);

private:
  // The reply of the database to one item; client errors go through the
  // connection's check.
  std::vector<uint8_t> Request(uint8_t Item);

  TGDSConnection* FConnection;
};
