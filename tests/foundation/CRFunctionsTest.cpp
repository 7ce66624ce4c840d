// Number, text, time and class-test routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/CRFunctions.h"
#include "runtime/Exceptions.h"
#include "tests/foundation/ScopedTZ.h"

namespace {

// A BCD from its digits as text ("12345") with the given places.
TBcd MakeBcd(const std::string& digits, int places, bool negative = false) {
  // Two digits per Fraction byte, the first in the high nibble; the sign is bit 0x80 of
  // SignSpecialPlaces and the places are its low bits.
  TBcd b;
  b.Precision = static_cast<uint8_t>(digits.size());
  b.SignSpecialPlaces = static_cast<uint8_t>((negative ? 0x80 : 0) | places);
  for (size_t k = 0; k < digits.size(); ++k) {
    int d = digits[k] - '0';
    b.Fraction[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? d << 4 : d);
  }
  return b;
}

// Reads Precision digits back, high nibble first, as MakeBcd packs them.
std::string Digits(const TBcd& b) {
  std::string s;
  for (int k = 0; k < b.Precision; ++k) {
    uint8_t byte = b.Fraction[k / 2];
    s += static_cast<char>('0' + (k % 2 == 0 ? byte >> 4 : byte & 0x0F));
  }
  return s;
}

class Base : public TObject {
  IB_OBJECT_CLASS(Base, TObject)
};
class Derived : public Base {
  IB_OBJECT_CLASS(Derived, Base)
};
class Other : public TObject {
  IB_OBJECT_CLASS(Other, TObject)
};

// A class of the same name as Base from elsewhere (another library, say):
// only the names match, not the class records.
struct ForeignBaseInfo {
  // A separate class record named "Base" with TObject as its parent, so only the name matches
  // Base.
  static const TClassInfo* Info() {
    static const TClassInfo info{"Base", TObject::StaticClassInfo()};
    return &info;
  }
};

}  // namespace

TEST(CRFunctions, Power10) {
  EXPECT_EQ(Power10(0), 1.0);
  EXPECT_EQ(Power10(1), 10.0);
  EXPECT_EQ(Power10(18), 1e18);
  // Exponents past 18 must equal these products exactly, not only come close.
  EXPECT_EQ(Power10(20), 1e18 * 100);
  EXPECT_EQ(Power10(40), 1e18 * 1e18 * 1e4);
}

TEST(CRFunctions, BcdDigitCounts) {
  struct Case {
    std::string digits;
    int places;
    int used, scale;
    bool integer;
  } cases[] = {
      {"1200", 0, 2, 0, true},   {"0", 0, 0, 0, true},      {"00120300", 4, 4, 2, false},
      {"03", 1, 1, 1, false},    {"120", 2, 2, 1, false},   {"12340", 2, 4, 1, false},
      {"1200", 2, 2, 0, true},   {"1201", 2, 4, 2, false},  {"0000", 2, 0, 0, true},
  };
  for (const Case& c : cases) {
    TBcd b = MakeBcd(c.digits, c.places);
    EXPECT_EQ(GetBcdDigitsUsed(b), c.used) << c.digits << "/" << c.places;
    EXPECT_EQ(GetBcdScaleUsed(b), c.scale) << c.digits << "/" << c.places;
    EXPECT_EQ(IsBcdInteger(b), c.integer) << c.digits << "/" << c.places;
  }
  TBcd odd = MakeBcd("12", 2);
  odd.SignSpecialPlaces = 5;  // places beyond the precision
  // With places past the precision the scale is 0.
  EXPECT_EQ(GetBcdScaleUsed(odd), 0);
}

TEST(CRFunctions, TryNormalizeBcd) {
  struct Case {
    std::string digits;
    int places;
    int precision, scale;
    std::string out;
    bool ok;
  } cases[] = {
      {"12345", 2, 4, 1, "1234", false},  // 123.45 -> 123.4
      {"12340", 2, 4, 1, "1234", true},   // 123.40 -> 123.4
      {"00123", 2, 3, 2, "123", true},    // 001.23 -> 1.23
      {"99", 0, 1, 0, "9", false},
      {"15", 1, 5, 3, "01500", true},     // 1.5 -> 01.500
      {"15", 1, 2, 1, "15", true},        // unchanged layout
      {"12", 0, 4, 0, "0012", true},
      {"5", 1, 3, 1, "005", true},        // .5 -> 00.5
  };
  for (const Case& c : cases) {
    TBcd src = MakeBcd(c.digits, c.places, true);
    TBcd dest;
    EXPECT_EQ(TryNormalizeBcd(src, dest, c.precision, c.scale), c.ok) << c.digits;
    EXPECT_EQ(dest.Precision, c.precision) << c.digits;
    EXPECT_EQ(dest.SignSpecialPlaces, 0x80 | c.scale) << c.digits;
    EXPECT_EQ(Digits(dest), c.out) << c.digits;
    // Nothing is left after the last digit.
    TBcd expected = MakeBcd(c.out, c.scale, true);
    // The whole record is compared, so every byte past the last digit must be zero.
    EXPECT_EQ(std::memcmp(&dest, &expected, sizeof(TBcd)), 0) << c.digits;
  }
}

TEST(CRFunctions, TryNormalizeBcdInPlaceAndTooPrecise) {
  TBcd b = MakeBcd("12345", 2);
  EXPECT_FALSE(TryNormalizeBcd(b, b, 4, 1));
  EXPECT_EQ(Digits(b), "1234");
  // In place: the fifth digit's nibble is cleared, not left behind.
  EXPECT_EQ(b.Fraction[2], 0);  // the dropped fifth digit is cleared

  TBcd dest = MakeBcd("77", 0);
  // A precision of 65 is refused and dest keeps its earlier digits.
  EXPECT_FALSE(TryNormalizeBcd(MakeBcd("1", 0), dest, 65, 0));
  EXPECT_EQ(Digits(dest), "77");
}

TEST(CRFunctions, FitDivisor) {
  struct Case {
    int32_t value, limit, result;
  } cases[] = {
      {30, 7, 5}, {1000, 100, 100}, {11, 50, 1}, {11, 1, 1}, {210, 1000, 210}, {64, 16, 16},
      {1, 10, 1}, {0, 10, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitDivisor(c.value, c.limit), c.result) << c.value << "/" << c.limit;
}

TEST(CRFunctions, DequoteStr) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"'ab''c'", "ab'c"}, {"abc", "abc"}, {"'abc", "'abc"}, {"'a'b", "a"},
      {"''", ""},          {"", ""},       {"'", ""},        {"a'", "a'"},
  };
  for (const Case& c : cases) EXPECT_EQ(DequoteStr(c.in, '\''), c.out) << c.in;
  EXPECT_EQ(DequoteStr("\"a\"\"b\"", '"'), "a\"b");
}

TEST(CRFunctions, Utf16ToUtf8Bounded) {
  const std::u16string text = u"a\u00E9\u20AC\U0001F600";  // 1 + 2 + 3 + 4 bytes
  const uint32_t units = static_cast<uint32_t>(text.size());
  const std::string full = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

  // With no buffer the result is the size needed, 10 bytes plus the zero; with no source it is 0.
  EXPECT_EQ(Utf16ToUtf8(nullptr, 0, text.data(), units), full.size() + 1);
  EXPECT_EQ(Utf16ToUtf8(nullptr, 100, nullptr, 3), 0u);

  struct Case {
    uint32_t size;
    size_t kept;  // whole characters that fit before the zero byte
  } cases[] = {{20, 10}, {11, 10}, {10, 6}, {7, 6}, {6, 3}, {4, 3}, {3, 1}, {2, 1}, {1, 0}};
  for (const Case& c : cases) {
    char buf[24];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(Utf16ToUtf8(buf, c.size, text.data(), units), c.kept + 1) << c.size;
    EXPECT_EQ(std::string(buf, c.kept), full.substr(0, c.kept)) << c.size;
    EXPECT_EQ(buf[c.kept], '\0') << c.size;
    EXPECT_EQ(buf[c.size], '#') << c.size;  // nothing beyond the buffer
  }

  char none = '#';
  // A size of 0 writes nothing, not even the zero byte, and returns 0.
  EXPECT_EQ(Utf16ToUtf8(&none, 0, text.data(), units), 0u);
  EXPECT_EQ(none, '#');

  // Unpaired surrogates are skipped; a pair cut by the unit count is unpaired.
  const char16_t lone[] = {u'x', 0xDC00, u'y', 0xD83D, 0xDE00};
  char buf[16];
  // With 4 units the surrogate pair is cut, so its high half is unpaired and skipped along with
  // the lone low half.
  EXPECT_EQ(Utf16ToUtf8(buf, sizeof buf, lone, 4), 3u);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(Utf16ToUtf8(buf, sizeof buf, lone, 5), 7u);
  EXPECT_STREQ(buf, "xy\xF0\x9F\x98\x80");
}

TEST(CRFunctions, SmallTextRoutines) {
  EXPECT_EQ(PWideCharToStr(u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(PWideCharToStr(u""), "");
  EXPECT_EQ(PCharToWideStr("\xC3\xA9t\xC3\xA9"), u"\u00E9t\u00E9");
  EXPECT_EQ(PCharToWideStr("a\xFF"), u"a?");
  EXPECT_EQ(PCharToWideStr(""), u"");

  std::string s = "old";
  FillStr(s, '*', 4);
  EXPECT_EQ(s, "****");
  FillStr(s, '*', 0);
  EXPECT_EQ(s, "");

  TSysCharSet digits;
  // CharInSet indexes by the unsigned byte, so 0xE9 is found though char may be signed.
  for (char c = '0'; c <= '9'; ++c) digits.set(static_cast<unsigned char>(c));
  digits.set(0xE9);
  EXPECT_TRUE(CharInSet('5', digits));
  EXPECT_FALSE(CharInSet('a', digits));
  EXPECT_TRUE(CharInSet('\xE9', digits));

  char block[8];
  EXPECT_EQ(PtrOffset(block, 5), block + 5);
  EXPECT_EQ(PtrOffset(static_cast<void*>(block + 5), -5), block);
}

TEST(CRFunctions, UtcOffset) {
  struct Case {
    const char* tz;
    int32_t seconds, minutes;
  } cases[] = {
      {"UTC0", 0, 0},
      {"XXX-2", 7200, 120},
      {"XXX1:30", -5400, -90},
      {"XXX0:00:30", -30, 0},
      {"XXX-5:45", 20700, 345},
  };
  for (const Case& c : cases) {
    ScopedTZ tz(c.tz);
    EXPECT_EQ(GetLocalUtcOffset(), c.seconds) << c.tz;
    EXPECT_EQ(GetLocalUtcOffset(12345.5), c.seconds) << c.tz;
    EXPECT_EQ(GetUtcOffsetMinutes(), c.minutes) << c.tz;
  }
  ScopedTZ tz("XXX-6");
  // Six hours is 0.25 day; on day -1 the fraction counts forward from midnight by its magnitude,
  // so -1.5 becomes -1.75.
  EXPECT_DOUBLE_EQ(UtcToLocal(1.5), 1.75);
  EXPECT_DOUBLE_EQ(UtcToLocal(-1.5), -1.75);  // 1899-12-29 12:00 UTC -> 18:00 local
}

TEST(CRFunctions, AddDateTime) {
  struct Case {
    double value, offset, result;
  } cases[] = {
      {-1.75, 0.5, 0.25},   {0.25, -0.5, -1.75},  {-1.25, -0.5, -2.75}, {1.5, 0.75, 2.25},
      {0.0, -0.25, -1.75},  {-693593.5, -1, MinDateTimeValue},        {2.0, -3.0, -1.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(AddDateTime(c.value, c.offset), c.result) << c.value << " + " << c.offset;
  EXPECT_EQ(AddDateTime(-693593.5, -1), -693593.99999999);
}

TEST(CRFunctions, TickIntervals) {
  // The counter wraps: from 4294967290 to 5 is 6 ticks to 2^32 plus 5, 11.
  EXPECT_EQ(GetTickInterval(4294967290u, 5u), 11u);
  EXPECT_EQ(GetTickInterval(100u, 250u), 150u);
  EXPECT_EQ(GetTickInterval64(100u, 250u), 150u);
}

TEST(CRFunctions, ClassTests) {
  Derived d;
  Other o;
  EXPECT_FALSE(IsClass(nullptr, Base::StaticClassInfo()));
  EXPECT_TRUE(IsClass(&d, Base::StaticClassInfo()));
  EXPECT_TRUE(IsClass(&d, TObject::StaticClassInfo()));
  EXPECT_FALSE(IsClass(&o, Base::StaticClassInfo()));
  // IsClass accepts a class record of the same name; IsClassByType needs the record itself.
  EXPECT_TRUE(IsClass(&d, ForeignBaseInfo::Info()));  // by name

  EXPECT_TRUE(IsClassByType(&d, Base::StaticClassInfo()));
  EXPECT_FALSE(IsClassByType(&d, ForeignBaseInfo::Info()));
  EXPECT_FALSE(IsClassByType(nullptr, Base::StaticClassInfo()));

  EXPECT_TRUE(InheritsFromName(&d, "Derived"));
  // The object's own class and every ancestor match, by exact case.
  EXPECT_TRUE(InheritsFromName(&d, "TObject"));
  EXPECT_FALSE(InheritsFromName(&d, "base"));  // case-sensitive
  EXPECT_FALSE(InheritsFromName(nullptr, "TObject"));
  EXPECT_STREQ(d.ClassName(), "Derived");
}

TEST(CRFunctions, TryStrToGUID) {
  TGuid g;
  // Braces are required and hex digits may be either case.
  ASSERT_TRUE(TryStrToGUID("{01234567-89AB-cdef-0123-456789ABCDEF}", g));
  EXPECT_EQ(g.D1, 0x01234567u);
  EXPECT_EQ(g.D2, 0x89ABu);
  EXPECT_EQ(g.D3, 0xCDEFu);
  EXPECT_EQ(g.D4[0], 0x01);
  EXPECT_EQ(g.D4[7], 0xEF);

  const TGuid before = g;
  for (const char* bad : {"01234567-89AB-CDEF-0123-456789ABCDEF", "{01234567-89AB-CDEF-0123-456789ABCDEF",
                          "{01234567-89AB-CDEF-0123-456789ABCDEG}", "", "{}"}) {
    EXPECT_FALSE(TryStrToGUID(bad, g)) << bad;
    // A refused text leaves g as it was.
    EXPECT_EQ(g, before) << bad;
  }
}

TEST(CRFunctions, CreateVarArray) {
  Variant v = Variant(int32_t(5));
  // Bounds come in low/high pairs: 1..3 gives 3 elements and 0..1 gives 2, 6 in all, and the old
  // integer is replaced by the array.
  CreateVarArray(v, {1, 3, 0, 1}, varInteger);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.VarType(), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(v), 2);
  EXPECT_EQ(v.Array()->Bound(0).LowBound, 1);
  EXPECT_EQ(v.Array()->Bound(0).ElementCount, 3);
  EXPECT_EQ(v.Array()->ElementCount(), 6u);

  Variant kept = Variant(int32_t(7));
  // A pair with low 5 and high 2 raises EVariantArrayError, leaving kept as it was.
  EXPECT_THROW(CreateVarArray(kept, {5, 2}, varInteger), EVariantArrayError);
  EXPECT_FALSE(kept.IsArray());
}
