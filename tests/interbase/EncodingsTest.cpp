// Client value encodings: scaled integers as BCD, ISC dates and times,
// descriptor-area sizes, client texts and the character-set table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "interbase/IBCCharsetMap.h"
#include "interbase/IBCEncodings.h"
#include "runtime/Exceptions.h"
#include "runtime/FormatSettings.h"
#include "tests/runtime/ByteText.h"
#include "tests/support/MessageOf.h"

namespace {

// Swaps the process-wide decimal separator for one test.
class DecimalSeparatorScope {
public:
  // Saves the current separator before overwriting it, so the destructor can put it back even when
  // an ASSERT ends the test early.
  explicit DecimalSeparatorScope(char separator)
      : saved_(DefaultFormatSettings().DecimalSeparator) {
    DefaultFormatSettings().DecimalSeparator = separator;
  }
  ~DecimalSeparatorScope() { DefaultFormatSettings().DecimalSeparator = saved_; }

private:
  char saved_;
};

}  // namespace

TEST(ScaledIntToBcd, PlacesTheDigits) {
  const struct {
    int64_t value;
    int32_t scale;
    const char* text;
    int precision;
    int places;
  } cases[] = {
      {-5, 2, "-0.05", 2, 2},
      {12345, 2, "123.45", 5, 2},
      {5, 3, "0.005", 3, 3},
      {100, 0, "100", 3, 0},
      {0, 4, "0", 1, 0},
      {123, 3, "0.123", 3, 3},
      {42, -2, "42", 2, 0},
      {INT64_MIN, 0, "-9223372036854775808", 19, 0},
      {INT64_MAX, 18, "9.223372036854775807", 19, 18},
      {7, 63, "0.000000000000000000000000000000000000000000000000000000000000007", 63, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " scale " << c.scale);
    const TBcd b = ScaledIntToBcd(c.value, c.scale);
    EXPECT_EQ(BcdToStr(b), c.text);
    EXPECT_EQ(b.Precision, c.precision);
    // Only the places bits are compared; the bits above them are left out of the check.
    EXPECT_EQ(b.SignSpecialPlaces & 0x3F, c.places);
  }
}

// The result does not change when the process separator is a comma, and BcdToStr still writes '.'.
TEST(ScaledIntToBcd, ReadsWithTheProcessSeparator) {
  DecimalSeparatorScope comma(',');
  EXPECT_EQ(BcdToStr(ScaledIntToBcd(-5, 2)), "-0.05");
  EXPECT_EQ(BcdToStr(ScaledIntToBcd(12345, 2)), "123.45");
}

// Places live in six bits, so scale 64 and anything above it, up to INT32_MAX, throw
// EBcdOverflowException.
TEST(ScaledIntToBcd, RefusesMorePlacesThanARecordHolds) {
  EXPECT_THROW(ScaledIntToBcd(7, 64), EBcdOverflowException);
  EXPECT_THROW(ScaledIntToBcd(7, INT32_MAX), EBcdOverflowException);
}

// ISC_DATE counts days from 1858-11-17, which puts TDateTime 0 (1899-12-30) at day 15018. ISC_TIME
// counts ten-thousandths of a second, 864000000 to a day, so 0.5 is 432000000. A negative
// TDateTime keeps its time as the positive fraction, so -1.25 is day 15017 at 6:00. Units round to
// nearest (1.6 gives 2) but never reach the next day: 0.99999999999 stops at 863999999.
TEST(ISCDateTime, Encodes) {
  const struct {
    const char* name;
    TDateTime value;
    ISC_DATE date;
    ISC_TIME time;
  } cases[] = {
      {"1899-12-30", 0.0, 15018, 0},
      {"1858-11-17", EncodeDate(1858, 11, 17), 0, 0},
      {"1899-12-30 12:00", 0.5, 15018, 432000000},
      {"1899-12-29 06:00", -1.25, 15017, 216000000},
      {"0001-01-01", EncodeDate(1, 1, 1), 1 - 678576, 0},
      {"9999-12-31 23:59:59.999", EncodeDate(9999, 12, 31) + EncodeTimeOfDay(23, 59, 59, 999),
       2958465 + 15018, 863999990},
      {"units round", 1.0 / 864000000 * 1.6, 15018, 2},
      {"1/10000 s kept", 0.5 + 1234.0 / 864000000, 15018, 432001234},
      {"9999-12-31 23:59:59.9999", EncodeDate(9999, 12, 31) + 863999999.0 / 864000000,
       2958465 + 15018, 863999999},
      {"0001-01-01 23:59:59.9999", EncodeDate(1, 1, 1) - 863999999.0 / 864000000,
       1 - 678576, 863999999},
      {"1899-12-29 23:59:59.9995", -1 - 863999995.0 / 864000000, 15017, 863999995},
      {"never the next day", 0.99999999999, 15018, 863999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ISC_TIMESTAMP ts = EncodeISCTimeStamp(c.value);
    EXPECT_EQ(ts.timestamp_date, c.date);
    EXPECT_EQ(ts.timestamp_time, c.time);
    EXPECT_EQ(EncodeISCDate(c.value), c.date);
    EXPECT_EQ(EncodeISCTime(c.value), c.time);
  }
  // NaN names no date, so encoding it throws EConvertError.
  EXPECT_THROW(EncodeISCTimeStamp(NAN), EConvertError);
}

// Decoding undoes this: date 0 is -15018.0, and on days before 15018 the time is added away from
// zero. So day 15017 plus 6 hours is -1.25, while day 15019 plus 18 hours is 1.75.
TEST(ISCDateTime, Decodes) {
  const struct {
    const char* name;
    ISC_DATE date;
    ISC_TIME time;
    TDateTime value;
  } cases[] = {
      {"1899-12-30", 15018, 0, 0.0},
      {"1858-11-17", 0, 0, -15018.0},
      {"day 15017 + 6 h", 15017, 216000000, -1.25},
      {"day 15019 + 18 h", 15019, 648000000, 1.75},
      {"noon", 15018, 432000000, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(DecodeISCTimeStamp({c.date, c.time}), c.value);
  }
  EXPECT_DOUBLE_EQ(DecodeISCDate(0), -15018.0);
  EXPECT_DOUBLE_EQ(DecodeISCTime(432000000), 0.5);
}

// Each pairing of the extreme and edge dates with times from 0 to the last unit of a day comes
// back unit for unit through the double.
TEST(ISCDateTime, RoundTripsEveryUnit) {
  for (ISC_DATE date : {1 - 678576, 15017, 15018, 2958465 + 15018})
    for (ISC_TIME time : {0u, 1u, 9999u, 432001234u, 863999999u}) {
      const ISC_TIMESTAMP back = EncodeISCTimeStamp(DecodeISCTimeStamp({date, time}));
      EXPECT_EQ(back.timestamp_date, date);
      EXPECT_EQ(back.timestamp_time, time);
    }
}

// A whole-millisecond value survives the round trip. Comparing DateTimeToTimeStamp's date and time
// parts avoids comparing doubles that may differ in their last bits.
TEST(ISCDateTime, RoundTripsWholeMilliseconds) {
  const TDateTime value = EncodeDate(2024, 2, 29) + EncodeTimeOfDay(13, 45, 7, 123);
  const TDateTime back = DecodeISCTimeStamp(EncodeISCTimeStamp(value));
  EXPECT_EQ(DateTimeToTimeStamp(back).Date, DateTimeToTimeStamp(value).Date);
  EXPECT_EQ(DateTimeToTimeStamp(back).Time, DateTimeToTimeStamp(value).Time);
}

// The length is a 24-byte header plus a fixed size per variable: 312 with the flag set and 160
// without. Three variables therefore take 960 or 504 bytes.
TEST(XSQLDALength, BothLayouts) {
  EXPECT_EQ(XSQLDALength(0, true), 24u);
  EXPECT_EQ(XSQLDALength(3, true), 24u + 3 * 312);
  EXPECT_EQ(XSQLDALength(3, false), 24u + 3 * 160);
}

// With the flag set, ClientCStrToString checks the bytes as UTF-8, so a two-byte character passes
// and a null pointer gives empty text.
TEST(ClientText, ReadsClientBytes) {
  const std::string e = Bytes({0xC3, 0xA9});
  EXPECT_EQ(ClientCStrToString(e.c_str(), true), e);
  EXPECT_EQ(ClientCStrToString(nullptr, true), "");
  // Without the flag the bytes are the connection character set's, kept as they are.
  const std::string latin = Bytes({0xE9, 0x41});
  EXPECT_EQ(ClientCStrToString(latin.c_str(), false), latin);
  EXPECT_THROW(ClientCStrToString(latin.c_str(), true), EAssertionFailed);

  // ClientBytesToString takes a length. Without the flag all three bytes, NUL included, are kept;
  // with it the text ends at the NUL. Under the flag, a length that cuts a two-byte character
  // throws, and a null pointer gives empty text whatever the length.
  const std::string run = Bytes({0x41, 0x00, 0x42});
  EXPECT_EQ(ClientBytesToString(run.data(), run.size(), false), run);
  EXPECT_EQ(ClientBytesToString(run.data(), run.size(), true), "A");
  EXPECT_EQ(ClientBytesToString(e.data(), 1, false), e.substr(0, 1));
  EXPECT_THROW(ClientBytesToString(e.data(), 1, true), EAssertionFailed);
  EXPECT_EQ(ClientBytesToString(nullptr, 5, true), "");
}

// Lengths up to 32767 come back unchanged. Any longer one throws a message naming the parameter
// and its length, including 65536 and 2^33, whose low bits alone would look small.
TEST(ClientLength, NarrowsOnlyWhatTheFieldTakes) {
  struct Row {
    size_t length;
    bool refused;
  };
  const Row rows[] = {{0, false}, {1, false}, {32767, false}, {32768, true},
                      {65535, true}, {65536, true}, {size_t(1) << 33, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    if (row.refused) {
      EXPECT_EQ(MessageOf<Exception>([&] { ClientLength(row.length, "P"); }),
                "String value of parameter P is " + std::to_string(row.length) +
                    " bytes long; the parameter holds at most 32767 bytes");
    } else {
      EXPECT_EQ(ClientLength(row.length, "P"), row.length);
    }
  }
}

// ClientBytesToWide joins a surrogate pair written as two three-byte sequences into one UTF-16
// pair, the same result the four-byte UTF-8 form gives. Zero length or a null pointer gives empty
// text, and a byte that is not valid UTF-8 throws EAssertionFailed.
TEST(ClientText, ReadsSurrogateFormsWholeAsAFetchDoes) {
  // UNICODE_FSS's form of U+1F600: the UTF-8 forms of its two surrogates.
  const std::string fss = Bytes({0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x62});
  EXPECT_EQ(ClientBytesToWide(fss.data(), fss.size()), u"a\U0001F600b");
  const std::string utf8 = Bytes({0x61, 0xF0, 0x9F, 0x98, 0x80, 0x62});
  EXPECT_EQ(ClientBytesToWide(utf8.data(), utf8.size()), u"a\U0001F600b");
  EXPECT_EQ(ClientBytesToWide(utf8.data(), 0), u"");
  EXPECT_EQ(ClientBytesToWide(nullptr, 3), u"");
  const std::string latin = Bytes({0x63, 0xE9, 0x78});
  EXPECT_THROW(ClientBytesToWide(latin.data(), latin.size()), EAssertionFailed);
}

// With the flag, ToClientCString keeps valid UTF-8 and turns an invalid byte into '?', so 'A' plus
// 0xFF gives "A?". Without the flag the bytes pass unchanged.
TEST(ClientText, WritesClientTexts) {
  const std::string e = Bytes({0xC3, 0xA9});
  EXPECT_EQ(ToClientCString(e, true), e);
  EXPECT_EQ(ToClientCString(Bytes({0x41, 0xFF}), true), "A?");
  EXPECT_EQ(ToClientCString(Bytes({0x41, 0xFF}), false), Bytes({0x41, 0xFF}));
  EXPECT_EQ(ToClientCString("", true), "");

  // Repair never lengthens the text, so its own length is room enough.
  const std::string text = Bytes({0x41, 0xC3, 0xA9, 0xFF, 0xED, 0xA0, 0x80});
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  // The invalid byte and the trailing three-byte sequence each become a single '?', so seven bytes
  // give five. Nothing is written past the returned count, not even a terminator.
  const size_t n = StringToUtf8Buffer(text, buffer);
  EXPECT_EQ(std::string(buffer, n), Bytes({0x41, 0xC3, 0xA9, '?', '?'}));
  EXPECT_EQ(buffer[n], 'x');
}

// WideStringToUtf8Buffer writes whole characters only and stops before one that would pass the
// maximum. The text needs 10 bytes, so a maximum of 9 leaves out the four-byte character and
// writes 6, and a maximum of 5 writes 3. The byte after the written ones stays untouched.
TEST(ClientText, WideTextFillsAtMostTheMaximum) {
  const std::u16string text = u"A\u00E9\u20AC\U0001F600";  // 1 + 2 + 3 + 4 bytes
  const struct {
    size_t maximum;
    size_t written;
  } cases[] = {{20, 10}, {10, 10}, {9, 6}, {6, 6}, {5, 3}, {2, 1}, {1, 1}, {0, 0}};
  const std::string whole = Bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maximum);
    char buffer[21];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(WideStringToUtf8Buffer(text, buffer, c.maximum), c.written);
    EXPECT_EQ(std::string(buffer, c.written), whole.substr(0, c.written));
    EXPECT_EQ(buffer[c.written], 'x');
  }
}

// Every table row sits at the index equal to its Id, and 53 of them carry a name other than
// "Unknown". For each listed id, GetCharsetCodePage succeeds with both values of its flag and
// returns that column's code page; the columns differ for some ids, as 39 gives 28599 or 28605.
// Ids -1 and 71 fail and leave the output as it was.
TEST(CharsetMap, RowsAndCodePages) {
  int32_t named = 0;
  for (int32_t id = 0; id < CharsetMapCount; ++id) {
    EXPECT_EQ(CharsetMaps[id].Id, id);
    if (std::strcmp(CharsetMaps[id].Name, "Unknown") != 0) ++named;
  }
  EXPECT_EQ(named, 53);
  const struct {
    int32_t id;
    const char* name;
    int32_t bytesPerChar;
    int32_t first;
    int32_t second;
  } rows[] = {
      {0, "NONE", 1, 0, 0},           {2, "ASCII", 1, 20127, 20127},
      {3, "UNICODE_FSS", 3, 65001, 65001}, {4, "UTF8", 4, 65001, 65001},
      {5, "SJIS_0208", 2, 20932, 20932}, {8, "Unknown", 0, 0, 65001},
      {21, "ISO8859_1", 1, 28591, 28591}, {39, "ISO8859_9", 1, 28599, 28605},
      {40, "ISO8859_13", 1, 28603, 28603}, {44, "KSC_5601", 2, 949, 949},
      {50, "CYRL", 1, 1251, 1251},     {52, "WIN1251", 1, 1251, 1251},
      {58, "WIN1255", 1, 1255, 20866}, {59, "WIN1256", 1, 1256, 65001},
      {63, "KOI8R", 1, 20866, 20866},  {64, "KOI8U", 1, 21866, 65001},
      {66, "TIS620", 1, 874, 874},     {67, "GBK", 2, 936, 936},
      {68, "CP943C", 2, 943, 943},     {69, "GB18030", 4, 54936, 54936},
      {70, "BASE64 ", 1, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(CharsetMaps[r.id].Name, r.name);
    EXPECT_EQ(CharsetMaps[r.id].BytesPerChar, r.bytesPerChar);
    int32_t codePage = -1;
    EXPECT_TRUE(GetCharsetCodePage(r.id, true, codePage));
    EXPECT_EQ(codePage, r.first);
    EXPECT_TRUE(GetCharsetCodePage(r.id, false, codePage));
    EXPECT_EQ(codePage, r.second);
  }
  int32_t codePage = 7;
  EXPECT_FALSE(GetCharsetCodePage(-1, true, codePage));
  EXPECT_FALSE(GetCharsetCodePage(71, false, codePage));
  EXPECT_EQ(codePage, 7);
}
