// The time-zone utilities' offset texts and time values, which need no client.
#include <gtest/gtest.h>

#include "interbase/IBCConsts.h"
#include "interbase/IBCTimeZoneUtils.h"
#include "runtime/Exceptions.h"
#include "tests/support/MessageOf.h"

namespace {

// Builds the exact text the parser's exception carries. Shown is the offset as the message echoes
// it, which is not always the input: it gains a sign and two-digit parts.
std::string OffsetMessage(const char* Shown) {
  return std::string("Invalid Time Zone offset: ") + Shown +
         ": - must use format +/-hours:minutes and be between -14:00 and +14:00";
}

}  // namespace

// Each case round-trips: formatting the minutes must give the text, and parsing the text must give
// the minutes back. Zero formats with no sign, while -30 keeps its minus even though its hour part
// is zero.
TEST(TimeZoneOffsets, FormatAndParseKeepTheSign) {
  const struct {
    int32_t minutes;
    const char* text;
  } cases[] = {{330, "+05:30"}, {-300, "-05:00"}, {0, "00:00"},     {-90, "-01:30"},
               {-30, "-00:30"}, {30, "+00:30"},   {840, "+14:00"}, {-840, "-14:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TTimeZoneUtils::FormatOffset(c.minutes), c.text);
    // back starts at a value no case holds, so a parse that returned true without writing would
    // fail the comparison.
    int32_t back = 12345;
    EXPECT_TRUE(TTimeZoneUtils::ParseOffset(c.text, back));
    EXPECT_EQ(back, c.minutes);
  }
  int32_t minutes = 0;
  // Surrounding spaces are trimmed and an unsigned one-digit hour counts as positive: 5 hours 7
  // minutes gives 5*60+7 = 307.
  EXPECT_TRUE(TTimeZoneUtils::ParseOffset(" 5:07 ", minutes));
  EXPECT_EQ(minutes, 307);
}

// A zone name is not an error. ParseOffset returns false rather than throwing, so the caller can
// treat the text as something other than an offset.
TEST(TimeZoneOffsets, ZoneNamesAreNoOffsets) {
  int32_t minutes = 77;
  EXPECT_FALSE(TTimeZoneUtils::ParseOffset("Europe/Berlin", minutes));
  EXPECT_FALSE(TTimeZoneUtils::ParseOffset("UTC", minutes));
}

// Failures throw rather than return false. The shown text keeps only what fits sign, hours and
// minutes: an empty or colonless text shows as +00:00, and "+05:-30" and "5:30:00" show only their
// hours.
TEST(TimeZoneOffsets, OutOfRangeAndPartlessTextsAreRefused) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"-14:30", "-14:30"}, {"+15:00", "+15:00"}, {"05:60", "+05:60"}, {"", "+00:00"},
      {"0530", "+00:00"},   {"-", "-00:00"},      {"+05:-30", "+05:00"}, {"5:30:00", "+05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t minutes = 0;
    EXPECT_EQ(MessageOf<Exception>([&] { TTimeZoneUtils::ParseOffset(c.text, minutes); }),
              OffsetMessage(c.shown));
  }
}

// 1250 ten-thousandths is 0.125 s, so 13:45:07.125 is 49507.125 seconds out of the 86400 in a day.
TEST(TimeZoneValues, TimeValuesInTenThousandthsOfASecond) {
  const TDateTime value = TTimeZoneUtils::EncodeTimeValue(13, 45, 7, 1250);
  EXPECT_DOUBLE_EQ(value, (13 * 3600 + 45 * 60 + 7.125) / 86400.0);
  uint32_t h, m, s, f;
  TTimeZoneUtils::DecodeTimeValue(value, h, m, s, f);
  EXPECT_EQ(std::make_tuple(h, m, s, f), std::make_tuple(13u, 45u, 7u, 1250u));
  // The largest fraction, 9999, survives the round trip without rounding up into the next second.
  TTimeZoneUtils::DecodeTimeValue(TTimeZoneUtils::EncodeTimeValue(23, 59, 59, 9999), h, m, s, f);
  EXPECT_EQ(std::make_tuple(h, m, s, f), std::make_tuple(23u, 59u, 59u, 9999u));
  // The date part is left aside, whatever its sign.
  TTimeZoneUtils::DecodeTimeValue(-2.25, h, m, s, f);
  // A quarter day is 6 hours, so -2.25 decodes as 06:00:00.0000.
  EXPECT_EQ(std::make_tuple(h, m, s, f), std::make_tuple(6u, 0u, 0u, 0u));
  // Hour 24 and fraction 10000 are each one past the maximum. The message prints the raw numbers
  // unpadded.
  EXPECT_EQ(MessageOf<Exception>([] { TTimeZoneUtils::EncodeTimeValue(24, 0, 0, 0); }),
            "24:0:0.0 is not a valid time specification");
  EXPECT_EQ(MessageOf<Exception>([] { TTimeZoneUtils::EncodeTimeValue(1, 2, 3, 10000); }),
            "1:2:3.10000 is not a valid time specification");
}
