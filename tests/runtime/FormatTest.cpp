// The format routine's placeholders and its failures.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/MessageOf.h"

TEST(Format, Placeholders) {
  // "*" takes the precision from the next argument, so 3 then 5 gives "005"; precision pads the
  // digits after the sign, as "-005" shows.
  EXPECT_EQ(Format("%.*d", {3, 5}), "005");
  EXPECT_EQ(Format("%.2d:%.4d", {7, 42}), "07:0042");
  EXPECT_EQ(Format("%.8x", {0x1f}), "0000001F");
  EXPECT_EQ(Format("%.2x", {255}), "FF");
  // Hex prints the argument's own width in uppercase: an int -1 gives 8 F digits, an int64_t -1
  // gives 16.
  EXPECT_EQ(Format("%x", {-1}), "FFFFFFFF");
  EXPECT_EQ(Format("%x", {int64_t(-1)}), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Format("%d%%", {-12}), "-12%");
  EXPECT_EQ(Format("%.3d", {-5}), "-005");
  EXPECT_EQ(Format("String \"%s\" is already in the list", {"AND"}),
            "String \"AND\" is already in the list");
  // A width right-aligns the text, and a '-' before the width left-aligns it.
  EXPECT_EQ(Format("[%5s|%-3s]", {"ab", "c"}), "[   ab|c  ]");
  EXPECT_EQ(Format("%d", {INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(Format("%u", {UINT64_MAX}), "18446744073709551615");
}

// An index names the argument; plain placeholders after it go on from there.
TEST(Format, IndexedPlaceholders) {
  EXPECT_EQ(Format("A %0:s B %1:s", {"x", "y"}), "A x B y");
  EXPECT_EQ(Format("%1:s %0:s %1:s", {"x", "y"}), "y x y");
  // After "%1:s" the plain "%s" takes argument 2, "z".
  EXPECT_EQ(Format("%1:s %s", {"x", "y", "z"}), "y z");
  EXPECT_EQ(Format("[%0:5s|%0:-3s]", {"ab"}), "[   ab|ab ]");
}

// Floating placeholders write a point under every process locale.
TEST(Format, FloatingPlaceholders) {
  // %f and %e default to two decimals, and exact ties such as -0.0625 and 2.25 come out as -0.062
  // and 2.2.
  const struct {
    const char* Format;
    double Value;
    const char* Text;
  } cases[] = {
      {"%f", 1.5, "1.50"},          {"%.3f", -0.0625, "-0.062"}, {"%e", 1234.5, "1.23E+03"},
      {"%.1E", -1.25e-7, "-1.2E-07"}, {"%g", 0.1, "0.1"},        {"%.3g", 1e20, "1e+20"},
      {"%8.1f|", 2.25, "     2.2|"}, {"%e", HUGE_VAL, "INF"},
  };
  // The same table runs before and after the switch to a comma locale, and the expected texts keep
  // the point both times.
  auto check = [&cases] {
    for (const auto& c : cases) EXPECT_EQ(Format(c.Format, {c.Value}), c.Text) << c.Format;
  };
  check();
  TCommaLocale comma;
  ASSERT_TRUE(comma.Set()) << TCommaLocale::Missing;
  check();
}

TEST(Format, FailuresRaise) {
  EXPECT_THROW(Format("%s and %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("trailing %", {}), EConvertError);
  EXPECT_THROW(Format("%2:s", {"one", "two"}), EConvertError);
  // An index too large to hold is refused like one beyond the argument list; "%1:" without a
  // conversion letter is refused too.
  EXPECT_THROW(Format("%99999999999999999999:s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%1:", {"one", "two"}), EConvertError);
}

TEST(Exceptions, Texts) {
  EXPECT_EQ(MessageOf<EAssertionFailed>([] { RaiseAssertion(SAssertionFailed, "MemData", 120); }),
            "Assertion failed (MemData, line 120)");
  // ClassAndMessageOf puts the exception's class name before its message.
  EXPECT_EQ(ClassAndMessageOf<EAbstractError>([] { RaiseAbstract("AddTypeCast"); }),
            "EAbstractError: The AddTypeCast procedure must be overriden");
  EXPECT_THROW(RaiseVarCastError(), EVariantError);
}
