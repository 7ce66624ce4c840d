// The client binding's strict UTF-8 decoder: units written, room and the
// terminating zero, and the refusal of input it cannot read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Unicode.h"
#include "tests/runtime/ByteText.h"
#include "tests/support/MessageOf.h"

namespace {

// Fill value for the whole output buffer; a byte still equal to it afterwards was never written by
// the decoder.
constexpr uint8_t Mark = 0xCC;

// The decoder's output read back as units; the buffer has one marked byte
// past destSize so that a write beyond the room shows.
struct Decoded {
  // Byte count returned by Utf8ToWs, including the zero unit when one is written; the table checks
  // it equals twice the number of units.
  size_t written;
  std::vector<uint8_t> buffer;

  // Rebuilds units from byte pairs, low byte first; the loop condition k + 2 <= written ignores an
  // odd trailing byte, so the bytes E9 00 read back as U+00E9.
  std::u16string Units() const {
    std::u16string u;
    for (size_t k = 0; k + 2 <= written; k += 2)
      u += static_cast<char16_t>(buffer[k] | (buffer[k + 1] << 8));
    return u;
  }
  // Index destSize is valid because Decode allocates one byte more than the room it passes to the
  // decoder.
  bool PastRoomUntouched(size_t destSize) const { return buffer[destSize] == Mark; }
};

// The decoder is told only destSize bytes of room, so the extra marked byte at the end can reveal
// an overrun.
Decoded Decode(const std::string& src, size_t destSize, bool terminate) {
  Decoded d;
  d.buffer.assign(destSize + 1, Mark);
  d.written = Utf8ToWs(src.data(), src.size(), d.buffer.data(), destSize, terminate);
  return d;
}

}  // namespace

// destSize counts bytes, not units. With 2 bytes and terminate, the only slot goes to the zero and
// é is dropped. With 5 bytes, two units fit and the fifth byte stays unused. A terminated 5-byte
// room puts the zero in the second unit, not in the odd byte. A 1-byte room cannot hold even the
// zero, so nothing is written.
TEST(Utf8ToWs, DecodesIntoLittleEndianUnits) {
  const struct {
    const char* name;
    std::string bytes;
    size_t destSize;
    bool terminate;
    std::u16string units;  // what was written, the zero unit included
  } cases[] = {
      {"ascii", "AZ", 16, false, u"AZ"},
      {"e acute, 4 bytes, terminated", Bytes({0xC3, 0xA9}), 4, true, std::u16string(u"\u00E9\0", 2)},
      {"e acute, 2 bytes: zero replaces it", Bytes({0xC3, 0xA9}), 2, true, std::u16string(u"\0", 1)},
      {"three bytes", Bytes({0xE2, 0x82, 0xAC}), 16, false, u"\u20AC"},
      {"four bytes: surrogate pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), 16, false, u"\xD83D\xDE00"},
      {"highest code point", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 16, false, u"\xDBFF\xDFFF"},
      {"zero byte ends the walk", Bytes({0x41, 0x00, 0x42}), 16, false, u"A"},
      {"full room drops the rest", "ABC", 4, false, u"AB"},
      {"odd room", "ABC", 5, false, u"AB"},
      {"odd room, terminated: zero replaces the last", "ABC", 5, true, std::u16string(u"A\0", 2)},
      {"a pair that does not fit whole is dropped", Bytes({0x41, 0xF0, 0x9F, 0x98, 0x80}), 4,
       false, u"A"},
      {"zero replaces a whole pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), 4, true,
       std::u16string(u"\0", 1)},
      {"empty, terminated", "", 4, true, std::u16string(u"\0", 1)},
      {"room for nothing, terminated", "A", 1, true, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes, c.destSize, c.terminate);
    EXPECT_EQ(d.written, 2 * c.units.size());
    EXPECT_EQ(d.Units(), c.units);
    // This holds in every row, including odd rooms, so the decoder never writes a lone byte into a
    // half unit.
    EXPECT_TRUE(d.PastRoomUntouched(c.destSize));
  }
}

// A source length of 2 stops the walk before 0xFF, which would otherwise be refused (see the FF
// lead row below); two units come to 4 bytes.
TEST(Utf8ToWs, StopsAtTheSourceLength) {
  const std::string src = Bytes({0x41, 0x42, 0xFF});
  uint8_t buffer[8];
  EXPECT_EQ(Utf8ToWs(src.data(), 2, buffer, sizeof buffer, false), 4u);
}

TEST(Utf8ToWs, RefusesWhatItCannotRead) {
  const char* incomplete = "Utf8ToWs: Incomplete multibyte char";
  const char* malformed = "Utf8ToWs: Malformed trail byte";
  const char* outOfRange = "Utf8ToWs: Malformed trail byte or out of range char";
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"lone E9 at the end", Bytes({0x41, 0xE9}), incomplete},
      {"C3 41", Bytes({0xC3, 0x41}), malformed},
      {"three bytes cut after two", Bytes({0xE2, 0x82}), incomplete},
      {"three bytes, bad inner byte", Bytes({0xE2, 0x41, 0xAC}), outOfRange},
      {"three bytes, bad last byte", Bytes({0xE2, 0x82, 0x41}), malformed},
      {"four bytes cut", Bytes({0xF0, 0x9F, 0x98}), incomplete},
      {"four bytes, bad inner byte", Bytes({0xF0, 0x9F, 0x41, 0x80}), outOfRange},
      {"four bytes, bad last byte", Bytes({0xF0, 0x9F, 0x98, 0x41}), malformed},
      {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), outOfRange},
      {"stray 80", Bytes({0x80, 0x41}), outOfRange},
      {"stray BF at the end", Bytes({0x41, 0xBF}), outOfRange},
      {"F8 lead", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), outOfRange},
      {"FF lead", Bytes({0xFF}), outOfRange},
      {"zero inside a sequence", Bytes({0xC3, 0x00}), malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buffer[16];
    const std::string message = MessageOf<EAssertionFailed>(
        [&] { Utf8ToWs(c.bytes.data(), c.bytes.size(), buffer, sizeof buffer, true); });
    // Only the text before the first " (" is compared, so any suffix is ignored; when there is no
    // " (", find gives npos and the whole message is kept.
    EXPECT_EQ(message.substr(0, message.find(" (")), c.message);
    const std::string checked = MessageOf<EAssertionFailed>(
        [&] { CheckUtf8ToWs(c.bytes.data(), c.bytes.size()); });
    // The check-only call must raise exactly the same full message, suffix included, as the
    // decoding call.
    EXPECT_EQ(checked, message);
  }
}

// A nil source is refused even when its length is 0; rfind at position 0 returning 0 means the
// message starts with the given text.
TEST(Utf8ToWs, RefusesNilBuffers) {
  uint8_t buffer[4];
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { Utf8ToWs(nullptr, 0, buffer, 4, true); })
                .rfind("Utf8ToWs: Source is nil", 0),
            0u);
  EXPECT_EQ(MessageOf<EAssertionFailed>([&] { Utf8ToWs("A", 1, nullptr, 4, true); })
                .rfind("Utf8ToWs: Destination is nil", 0),
            0u);
}

// The result counts bytes, not units: C3 A9 41 is 3 bytes before the zero. The FF after the zero
// is never read, so nothing is raised. Cut at 2, only the é pair is counted.
TEST(Utf8ToWs, CheckGivesTheLengthBeforeTheZero) {
  const std::string text = Bytes({0xC3, 0xA9, 0x41, 0x00, 0xFF});
  EXPECT_EQ(CheckUtf8ToWs(text.data(), text.size()), 3u);
  EXPECT_EQ(CheckUtf8ToWs(text.data(), 2), 2u);
}
