// Database information replies decoded.
#include <gtest/gtest.h>

#include <vector>

#include "interbase/IBCDatabaseInfo.h"
#include "tests/interbase/ClientTestSupport.h"

namespace {

// A reply buffer of the readers' size, the given bytes first.
std::vector<uint8_t> Reply(std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> reply(DatabaseInfoBufferSize, 0);
  std::copy(head.begin(), head.end(), reply.begin());
  return reply;
}

// Each reply is the item byte, a two-byte little-endian length, then that many value bytes; for
// example {32, 4, 0, 1, 2, 3, 4} decodes to 0x04030201, and FE FF to -2.
TEST(DatabaseInfo, Integers) {
  struct Case {
    const char* name;
    uint8_t item;
    std::vector<uint8_t> reply;
    int64_t value;
    std::string error = "(none)";
  };
  const std::vector<Case> cases = {
      {"dialect", 62, Reply({62, 1, 0, 3, 1}), 3},
      {"dialect reply truncated", 62, Reply({2}), 1},
      {"dialect unknown to the server", 62, Reply({1}), 1},
      {"other item missing", 32, Reply({1}), 0},
      {"base level takes the second value byte", 13, Reply({13, 2, 0, 1, 7, 1}), 7},
      {"length 0", 32, Reply({32, 0, 0}), 0},
      {"length 2 signed", 32, Reply({32, 2, 0, 0xFE, 0xFF}), -2},
      {"length 4", 32, Reply({32, 4, 0, 1, 2, 3, 4}), 0x04030201},
      {"length 8", 32, Reply({32, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0x80}), INT64_MIN + 1},
      {"length 3", 32, Reply({32, 3, 0, 1, 2, 3}), 0, "Unsupported length"},
      {"negative length", 32, Reply({32, 0xFF, 0xFF}), 0, "Unsupported length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1, so a decoder that returns without assigning shows up as a mismatch.
    int64_t value = -1;
    // "(none)" is what RaisedMessage yields when nothing is raised, so it also serves as the Case
    // default.
    EXPECT_EQ(RaisedMessage([&] { value = DecodeInfoInt(c.item, c.reply.data()); }), c.error);
    // A raised error leaves value unassigned, so only error-free cases compare it.
    if (c.error == "(none)") {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(DatabaseInfo, Texts) {
  // Item 103, length 9, then a count of 2 and two counted strings, "WI-" and "xyzw"; only the
  // first is expected back.
  std::vector<uint8_t> version = Reply({103, 9, 0, 2, 3, 'W', 'I', '-', 4, 'x', 'y', 'z', 'w', 1});
  EXPECT_EQ(DecodeInfoString(103, version.data()), "WI-");
  // An InterBase server answers the Firebird version item with an error clause.
  EXPECT_EQ(DecodeInfoString(103, Reply({2, 5, 0, 103}).data()), "");
  EXPECT_EQ(DecodeInfoString(12, Reply({12, 2, 0, 1, 0, 1}).data()), "");
}

}  // namespace
