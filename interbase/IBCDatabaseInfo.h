// Database information: the replies of isc_database_info decoded, and the
// connection's reader that asks for one item at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
