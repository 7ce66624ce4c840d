// The native cursor's field values without a database: each data type read
// from its native form into the Python object it becomes, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "python/Python_Cursor.h"
#include "python/Python_DataTypeMap.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/MessageOf.h"

namespace {

// Copies the object representation of Value in host byte order, the form the native record buffer
// holds.
template <class T>
std::vector<uint8_t> Bytes(const T& Value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &Value, sizeof(T));
  return bytes;
}

// Milliseconds since 0001-01-01 of a day and a time of day, as the record
// store hands a date-time out.
double MSecsOf(uint16_t Year, uint16_t Month, uint16_t Day, double MSecOfDay) {
  return TimeStampToMSecs(DateTimeToTimeStamp(EncodeDate(Year, Month, Day))) + MSecOfDay;
}

// Works on a cursor with no connection, so only the conversion code runs.
class PythonCursorFetchTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(TestModule(), nullptr); }

  // repr() of the object GetFieldValue makes of Value.
  std::string Made(const std::vector<uint8_t>& Value, TPythonType Kind, uint16_t DataType,
                   int32_t Length = 0) {
    // GetFieldValue gives null with a Python error pending when the constructor it calls fails.
    // Made then returns "error: " and that error's type.
    TPyRef object(cursor_.GetFieldValue(Value.data(), Kind, DataType, 0, Length));
    if (!object) return "error: " + TakeError();
    TPyRef text(PyObject_Repr(object.Get()));
    // repr goes back as UTF-8, so non-ASCII characters appear unescaped in the expected texts.
    return PyUnicode_AsUTF8(text.Get());
  }

  TPythonCursor cursor_;
};

// A value's native bytes, the kind wanted and the stored data type select the conversion. Non-zero
// booleans such as 2 are True. Date day 1 is 0001-01-01.
TEST_F(PythonCursorFetchTest, EachDataTypeBecomesItsObject) {
  // Only the day number of the timestamp is kept; dtDate stores it as an int32_t.
  const int32_t leapDay = DateTimeToTimeStamp(EncodeDate(2024, 2, 29)).Date;
  const TSQLTimeStamp stamp{2024, 2, 29, 12, 30, 15, 125000};
  // dtPyTime carries microseconds, so 999999 survives unrounded.
  const TPyTime time{23, 59, 58, 999999};
  // 'a' followed by the two UTF-8 bytes of é. Length 3 reads all of it and length 1 only 'a'. As
  // dtBytes, length 2 cuts é in half and keeps the raw 0xC3.
  const std::vector<uint8_t> text = {'a', 0xC3, 0xA9};
  // With length 4 the result holds only 'é' and 'x'; the embedded null and the 'y' after it are
  // not part of it.
  const std::vector<uint8_t> wide = Bytes(u"\u00e9x\0y");
  // dtTime counts milliseconds: 43200123 is 12 h (43200 s) and 123 ms, giving 123000 µs. As a
  // datetime, 61000 ms falls on 0001-01-01 at 0:01:01.
  const struct {
    std::vector<uint8_t> value;
    TPythonType kind;
    uint16_t dataType;
    int32_t length;
    // dtDateTime fractions round to the nearest millisecond. 999.6 becomes 1000, a whole second.
    // 999.4 becomes 999, shown as 999000 µs. 86399999.7 becomes 86400000, a full day, so
    // 2024-02-29 rolls over to March 1.
    const char* expected;
  } cases[] = {
      {Bytes(int8_t(-2)), ptLong, dtInt8, 0, "-2"},
      {Bytes(int16_t(-32768)), ptLong, dtInt16, 0, "-32768"},
      {Bytes(std::numeric_limits<int64_t>::min()), ptLong, dtInt64, 0, "-9223372036854775808"},
      {Bytes(std::numeric_limits<uint64_t>::max()), ptLong, dtUInt64, 0, "18446744073709551615"},
      {Bytes(uint32_t(4000000000u)), ptLong, dtUInt32, 0, "4000000000"},
      {Bytes(0.5f), ptFloat, dtSingle, 0, "0.5"},
      {Bytes(0.1), ptFloat, dtFloat, 0, "0.1"},
      {Bytes(12.3456), ptFloat, dtCurrency, 0, "12.3456"},
      {Bytes(int16_t(2)), ptBool, dtBoolean, 0, "True"},
      {Bytes(int16_t(0)), ptBool, dtBoolean, 0, "False"},
      {text, ptUnicode, dtString, 3, "'a\u00e9'"},
      {text, ptUnicode, dtString, 1, "'a'"},
      {wide, ptUnicode, dtWideString, 4, "'\u00e9x'"},
      {text, ptBytes, dtBytes, 2, "b'a\\xc3'"},
      {Bytes(leapDay), ptDate, dtDate, 0, "datetime.date(2024, 2, 29)"},
      {Bytes(int32_t(1)), ptDate, dtDate, 0, "datetime.date(1, 1, 1)"},
      {Bytes(int32_t(43200123)), ptTime, dtTime, 0, "datetime.time(12, 0, 0, 123000)"},
      {Bytes(time), ptTime, dtPyTime, 0, "datetime.time(23, 59, 58, 999999)"},
      {Bytes(stamp), ptTime, dtSQLTimeStamp, 0, "datetime.time(12, 30, 15, 125000)"},
      {Bytes(stamp), ptDateTime, dtSQLTimeStamp, 0,
       "datetime.datetime(2024, 2, 29, 12, 30, 15, 125000)"},
      {Bytes(leapDay), ptDateTime, dtDate, 0, "datetime.datetime(2024, 2, 29, 0, 0)"},
      {Bytes(int32_t(61000)), ptDateTime, dtTime, 0, "datetime.datetime(1, 1, 1, 0, 1, 1)"},
      {Bytes(MSecsOf(1800, 1, 1, 43200003)), ptDateTime, dtDateTime, 0,
       "datetime.datetime(1800, 1, 1, 12, 0, 0, 3000)"},
      // A converter's fraction of a millisecond rounds to the nearest.
      {Bytes(MSecsOf(2024, 2, 29, 999.6)), ptDateTime, dtDateTime, 0,
       "datetime.datetime(2024, 2, 29, 0, 0, 1)"},
      {Bytes(MSecsOf(2024, 2, 29, 999.4)), ptDateTime, dtDateTime, 0,
       "datetime.datetime(2024, 2, 29, 0, 0, 0, 999000)"},
      {Bytes(MSecsOf(2024, 2, 29, 86399999.7)), ptDateTime, dtDateTime, 0,
       "datetime.datetime(2024, 3, 1, 0, 0)"},
      {Bytes(int32_t(0)), ptNone, dtUnknown, 0, "None"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Made(c.value, c.kind, c.dataType, c.length), c.expected)
        << c.expected << " from " << c.dataType;
}

// The buffer is large enough for every data type listed. The refusal comes from the kind and data
// type pair, not from the value.
TEST_F(PythonCursorFetchTest, PairsWithoutAConversionRaise) {
  const std::vector<uint8_t> value(64, 0);
  const struct {
    TPythonType kind;
    uint16_t dataType;
    const char* message;
  } cases[] = {
      {ptLong, dtFloat, "cannot create `int` from the value"},
      {ptFloat, dtBCD, "cannot create `float` from the value"},
      {ptFloat, dtFMTBCD, "cannot create `float` from the value"},
      {ptBool, dtInt16, "cannot create `bool` from the value"},
      {ptUnicode, dtInt32, "cannot create `Unicode` from the value"},
      {ptBytes, dtExtBytes, "cannot create `bytes` from the value"},
      {ptBinary, dtExtBytes, "cannot create `Binary` from the value"},
      {ptDateTime, dtSQLTimeStampOffset, "unsupported value type"},
      {ptSpecific, dtObject, "unsupported value type"},
      // A non-null value of no known kind is refused, not passed as None.
      {ptUnknown, dtVariant, "unsupported value type"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { cursor_.GetFieldValue(value.data(), c.kind, c.dataType, 0, 0); }),
              c.message)
        << c.message << " for " << c.dataType;
    // Refusals are raised as C++ exceptions and leave no Python error behind.
    EXPECT_EQ(TakeError(), "");
  }
}

// Day number 0 passes the pair check. The error comes from the Python date constructor itself, so
// it stays pending for Made to report.
TEST_F(PythonCursorFetchTest, AConstructorThatRefusesLeavesItsError) {
  EXPECT_EQ(Made(Bytes(int32_t(0)), ptDate, dtDate).rfind("error: ValueError", 0), 0u);
}

// A byte that is not UTF-8 reads as its escape (U+DC80 and up, as
// "surrogateescape" reads it), amid the characters that are.
TEST_F(PythonCursorFetchTest, BytesThatAreNoUtf8ReadOneByOne) {
  // 0xFF and 0xFE each become one escape (U+DCFF, U+DCFE), while C3 A9 still decodes to é between
  // them.
  const std::vector<uint8_t> invalid = {0xFF, 'a', 0xC3, 0xA9, 0xFE};
  EXPECT_EQ(Made(invalid, ptUnicode, dtString, 5), "'\\udcffa\xC3\xA9\\udcfe'");
}

}  // namespace
