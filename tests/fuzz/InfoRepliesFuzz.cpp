// Fuzzes the readers of what the server answers: database information
// replies (short, cut or lying about their lengths, in a buffer of the size
// the readers ask with), the server's version text and character-set names.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "interbase/IBCDatabaseInfo.h"
#include "interbase/IBCServerInfo.h"
#include "runtime/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The items the provider asks for, and one it never does.
constexpr uint8_t Items[] = {isc_info_version,        isc_info_base_level,
                             isc_info_ods_version,    isc_info_db_sql_dialect,
                             isc_info_db_read_only,   isc_info_firebird_version,
                             1};

void ReadReply(std::string_view reply) {
  // Exactly the reader's buffer on the heap, zero past what the reply wrote,
  // as the connection's own buffer is; a read past it is caught.
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[DatabaseInfoBufferSize]());
  std::memcpy(buffer.get(), reply.data(),
              std::min<size_t>(reply.size(), DatabaseInfoBufferSize));
  for (uint8_t item : Items) {
    try {
      DecodeInfoInt(item, buffer.get());
    } catch (const Exception&) {
    }
    DecodeInfoString(item, buffer.get());
  }
}

void ReadServerTexts(const std::string& text, std::string_view input) {
  std::string version;
  int32_t major = -1, minor = -1;
  try {
    if (ParseServerVersion(text, version, major, minor) &&
        text.find(version) == std::string::npos)
      FuzzFail("the version is not part of the text", input);
  } catch (const Exception&) {
  }
  for (int32_t server : {1, 2, 7, 8}) CharsetCharLength(static_cast<int32_t>(text.size()), text, server);
  const bool valid = IsValidCharsetName(text);
  try {
    const std::string query = CharsetQuery(text);
    if (!valid && !text.empty()) FuzzFail("a refused name went into the query", input);
  } catch (const Exception&) {
    if (valid) FuzzFail("an accepted name was refused", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  ReadReply(input);
  ReadServerTexts(std::string(input), input);
  return 0;
}
