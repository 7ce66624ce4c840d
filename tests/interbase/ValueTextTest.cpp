// The text a number goes as for a text parameter, under a process locale
// whose decimal point is a comma: the server's text, with a point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interbase/IBCValueText.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/support/CommaLocale.h"

TEST(ValueText, NumbersKeepTheirPointUnderADecimalCommaLocale) {
  const struct {
    uint16_t DataType;
    Variant Value;
    const char* Text;
  } cases[] = {
      {dtFloat, Variant(3.141592653589793), "3.141592653589793"},
      {dtFloat, Variant(0.1), "0.1000000000000000"},
      {dtFloat, Variant(-1e-300), "-1.000000000000000e-300"},
      {dtFloat, Variant(1e16), "1.000000000000000e+16"},
      {dtFloat, Variant(-0.0), "0.000000000000000"},
      {dtFloat, Variant(std::nan("")), "nan"},
      {dtExtended, Variant(123456.0), "123456.0000000000"},
      {dtSingle, Variant(1.5), "1.5000000"},
      {dtSingle, Variant(3.1415927), "3.1415927"},
      {dtSingle, Variant(1e10), "1.0000000e+10"},
  };
  TCommaLocale comma;
  ASSERT_TRUE(comma.Set()) << TCommaLocale::Missing;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ServerValueText(c.DataType, c.Value, 3), c.Text);
  }
}
