// The native cursor without a database: the bytes each Python value is
// written as, the refusals, declarations and row types.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "python/Python_Cursor.h"
#include "python/Python_CursorBinding.h"
#include "python/Python_Error.h"
#include "python/Python_InterBaseCursor.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "tests/python/PythonTestSupport.h"
#include "tests/support/MessageOf.h"

namespace {

// A cursor with no connection; only its binding's conversions are used.
class PythonCursorTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(TestModule(), nullptr); }

  // The bytes the binding writes the value of an expression from.
  std::vector<uint8_t> Written(const std::string& Expression, uint16_t DataType) {
    TPyRef value = Eval(Expression);
    int64_t length = -1;
    const uint8_t* bytes = cursor_.Binding().ValueBytes(value.Get(), GetPythonKind(value.Get()),
                                                        DataType, length);
    return std::vector<uint8_t>(bytes, bytes + length);
  }

  template <class T>
  static std::vector<uint8_t> Bytes(const T& Value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &Value, sizeof(T));
    return bytes;
  }

  // The message of the Exception the write throws.
  std::string Refusal(const std::string& Expression, uint16_t DataType) {
    return MessageOf<Exception>([&] { Written(Expression, DataType); });
  }

  TPythonCursor cursor_;
};

// dtCurrency is written as an int64_t scaled by 10000 and rounded: 1.23456 gives 12345.6, written
// as 12346. True is written as 1.
TEST_F(PythonCursorTest, ValuesAreWrittenInTheirDataTypes) {
  TSQLTimeStamp stamp{2024, 2, 29, 12, 30, 15, 125000};
  TSQLTimeStamp dateOnly{2024, 2, 29, 0, 0, 0, 0};
  // A time alone written as dtSQLTimeStamp takes the date 0001-01-01, just as a date alone takes
  // midnight.
  TSQLTimeStamp timeOnly{1, 1, 1, 23, 59, 58, 999999};
  // dtDate and dtDateTime are doubles counting days, and the time is a fraction of one: 12:00 adds
  // 0.5.
  const double day = EncodeDate(2024, 2, 29);
  const struct {
    const char* expression;
    uint16_t dataType;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"-2", dtInt8, Bytes(int8_t(-2))},
      {"-2", dtInt16, Bytes(int16_t(-2))},
      {"70000", dtInt32, Bytes(int32_t(70000))},
      {"-(2**63)", dtInt64, Bytes(int64_t(INT64_MIN))},
      {"0.5", dtSingle, Bytes(0.5f)},
      {"0.1", dtFloat, Bytes(0.1)},
      {"1.23456", dtCurrency, Bytes(int64_t(12346))},
      {"b'\\x00\\x01'", dtBytes, {0, 1}},
      {"datetime.date(2024, 2, 29)", dtDate, Bytes(day)},
      {"datetime.date(2024, 2, 29)", dtSQLTimeStamp, Bytes(dateOnly)},
      {"datetime.time(23, 59, 58, 999999)", dtSQLTimeStamp, Bytes(timeOnly)},
      {"datetime.datetime(2024, 2, 29, 12, 30, 15, 125000)", dtSQLTimeStamp, Bytes(stamp)},
      {"datetime.datetime(2024, 2, 29, 12, 0)", dtDateTime, Bytes(day + 0.5)},
      {"True", dtBoolean, Bytes(int16_t(1))},
      {"False", dtBoolean, Bytes(int16_t(0))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Written(c.expression, c.dataType), c.bytes) << c.expression << " as " << c.dataType;
}

// Out-of-range ints are refused: 2**64, and anything below -(2**63). A bool is refused as dtInt16
// even though Python's bool is an int subclass. bytearray and list have no known kind, so they get
// the generic message.
TEST_F(PythonCursorTest, ValuesThatCannotBeWrittenAreRefusedAndLeaveNoError) {
  const struct {
    const char* expression;
    uint16_t dataType;
    const char* message;
  } cases[] = {
      {"2**64", dtInt64, "cannot create value from the int object"},
      {"-(2**63) - 1", dtInt64, "cannot create value from the int object"},
      {"1", dtString, "cannot create value from the int object"},
      {"1.5", dtInt32, "cannot create value from the float object"},
      {"'x'", dtInt32, "cannot create value from the Unicode object"},
      // A str is written from the bytes its parameter's set gives it alone.
      {"'x'", dtString, "cannot create value from the Unicode object"},
      {"datetime.date(2000, 1, 1)", dtTime, "cannot create value from the datetime.date object"},
      {"datetime.time(1, 2)", dtDate, "cannot create value from the datetime.time object"},
      {"datetime.datetime(2000, 1, 1)", dtDate,
       "cannot create value from the datetime.datetime object"},
      {"True", dtInt16, "cannot create value from the bool object"},
      {"bytearray(b'x')", dtBytes, "unsupported value type"},
      {"[1]", dtBytes, "unsupported value type"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.expression, c.dataType), c.message) << c.expression;
    // The refusal is a C++ exception only; no Python error is left pending.
    EXPECT_EQ(TakeError(), "") << c.expression;
  }
}

// An int size and str both declare ptUnicode, None leaves the item undeclared, and bytes declares
// ptBytes. An index past the tuple, such as 4, reads as ptUnknown.
TEST_F(PythonCursorTest, InputSizesAreCheckedItemByItem) {
  TPythonCursorBinding& binding = cursor_.Binding();
  TPyRef sizes = Eval("(10, str, None, bytes)");
  binding.SetInputSizes(sizes.Get());
  EXPECT_EQ(binding.Declaration(0).Kind, ptUnicode);
  EXPECT_EQ(binding.Declaration(1).Kind, ptUnicode);
  EXPECT_EQ(binding.Declaration(2).Kind, ptUnknown);
  EXPECT_EQ(binding.Declaration(3).Kind, ptBytes);
  EXPECT_EQ(binding.Declaration(4).Kind, ptUnknown);
  // An item it cannot use is refused when the sizes are set, and the sizes
  // set before stay.
  for (const char* refused : {"(10, [int])", "(-1,)", "(2**70,)", "(list,)", "('x',)"}) {
    TPyRef bad = Eval(refused);
    EXPECT_EQ(MessageOf<Exception>([&] { binding.SetInputSizes(bad.Get()); }),
              "invalid inputsize, must be an `int` or Type Object")
        << refused;
    EXPECT_EQ(TakeError(), "") << refused;
    // The ptBytes declaration from the accepted tuple survives each refused one.
    EXPECT_EQ(binding.Declaration(3).Kind, ptBytes) << refused;
  }
}

TEST_F(PythonCursorTest, RowTypesAndStateTexts) {
  // Only exact names are accepted, so "Dict" fails like "object". A refused name leaves RowType as
  // it was.
  EXPECT_TRUE(cursor_.SetRowType("dict"));
  EXPECT_EQ(cursor_.RowType, rtDict);
  EXPECT_FALSE(cursor_.SetRowType("object"));
  EXPECT_FALSE(cursor_.SetRowType("Dict"));
  EXPECT_EQ(cursor_.RowType, rtDict);
  EXPECT_STREQ(PythonCursorStateText(psParamsSet), "PARAMETERS SET");
  EXPECT_STREQ(PythonCursorStateText(psClosed), "CLOSED");
}

}  // namespace
