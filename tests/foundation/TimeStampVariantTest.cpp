// The SQL time-stamp variant types: boxing, copying, clearing and comparing,
// and the conversions of variants of other kinds into time stamps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/CRTimeStampVariant.h"
#include "tests/foundation/ScopedTZ.h"
#include "tests/support/MessageOf.h"

namespace {

TSQLTimeStamp TS(uint16_t y, uint16_t m, uint16_t d, uint16_t h = 0, uint16_t n = 0,
                 uint16_t s = 0, uint32_t f = 0) {
  return TSQLTimeStamp{y, m, d, h, n, s, f};
}

TSQLTimeStampOffset TSO(uint16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t n, int16_t zh,
                        int16_t zm) {
  return TSQLTimeStampOffset{y, m, d, h, n, 0, 0, zh, zm};
}

bool Same(const TSQLTimeStamp& a, const TSQLTimeStamp& b) { return CompareSQLTimeStamps(a, b) == 0; }

bool Same(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
  return Same(TS(a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Fractions),
              TS(b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Fractions)) &&
         a.TimeZoneHour == b.TimeZoneHour && a.TimeZoneMinute == b.TimeZoneMinute;
}

// An offset variant, boxed the way the type's copy boxes it.
Variant OffsetVariant(const TSQLTimeStampOffset& value) {
  Variant v;
  v.SetCustom(*SQLTimeStampOffsetVariantType, new TSQLTimeStampOffsetData(value));
  return v;
}


// The message each refused cast below is expected to carry, in the same "class: message" form as
// the other expected errors.
const char* const kCastError = "EVariantTypeCastError: Invalid variant type cast";

}  // namespace

// Checks that both types exist before any test creates a value, that their variant type codes
// differ, and that each code looks up back to its own type.
TEST(TimeStampVariant, TypesAreRegisteredAtStartUp) {
  ASSERT_NE(SQLTimeStampVariantType, nullptr);
  ASSERT_NE(SQLTimeStampOffsetVariantType, nullptr);
  EXPECT_NE(SQLTimeStampVariantType->VarType(), SQLTimeStampOffsetVariantType->VarType());
  EXPECT_EQ(FindCustomVariantType(SQLTimeStampVariantType->VarType()), SQLTimeStampVariantType);
  EXPECT_EQ(FindCustomVariantType(SQLTimeStampOffsetVariantType->VarType()),
            SQLTimeStampOffsetVariantType);
}

TEST(TimeStampVariant, BoxesAndReadsBack) {
  // Starts as an integer, so the test shows that boxing replaces an existing value rather than
  // only filling an empty variant.
  Variant v = 42;
  VarSQLTimeStampCreate(v, TS(2024, 3, 5, 10, 5, 3, 500));
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  EXPECT_FALSE(VarIsSQLTimeStampOffset(v));
  EXPECT_TRUE(Same(VarToSQLTimeStamp(v), TS(2024, 3, 5, 10, 5, 3, 500)));
  // GetInstance reaches the data object behind the variant, and that object's Value() must match
  // what VarToSQLTimeStamp returned.
  const TSQLTimeStampData* data = SQLTimeStampVariantType->GetInstance(v);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(Same(data->Value(), TS(2024, 3, 5, 10, 5, 3, 500)));
}

TEST(TimeStampVariant, RefusingAnInvalidValueLeavesTheVariantEmpty) {
  Variant v;
  // A valid value is boxed first, so emptiness after each failure shows that the old contents were
  // dropped rather than kept.
  VarSQLTimeStampCreate(v, TS(2024, 1, 1));
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarSQLTimeStampCreate(v, TS(2024, 2, 30)); }),
            "EConvertError: 2024-2-30 is not a valid date specification");
  EXPECT_TRUE(v.IsEmpty());
  // Hour 25 on a valid date fails with the generic SQL date/time message instead of the
  // date-specification message.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarSQLTimeStampCreate(v, TS(2024, 2, 28, 25)); }),
            "EConvertError: Invalid SQL date/time values");
  EXPECT_TRUE(v.IsEmpty());
}

TEST(TimeStampVariant, CopiesIndependently) {
  Variant a;
  VarSQLTimeStampCreate(a, TS(2024, 3, 5, 10));
  Variant b = a;
  ASSERT_TRUE(VarIsSQLTimeStamp(b));
  // Different custom data pointers show that the copy made its own instance, so clearing b below
  // leaves a untouched.
  EXPECT_NE(b.CustomData(), a.CustomData());
  EXPECT_TRUE(Same(VarToSQLTimeStamp(b), TS(2024, 3, 5, 10)));
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(Same(VarToSQLTimeStamp(a), TS(2024, 3, 5, 10)));

  Variant c = OffsetVariant(TSO(2024, 3, 5, 10, 0, -3, 30));
  Variant d = c;
  EXPECT_NE(d.CustomData(), c.CustomData());
  // Clearing the source after the copy shows that d does not depend on c's data.
  c.Clear();
  EXPECT_TRUE(Same(VarToSQLTimeStampOffset(d), TSO(2024, 3, 5, 10, 0, -3, 30)));
}

TEST(TimeStampVariant, Compares) {
  Variant early, late, again;
  // These values differ only in the last field by one fraction unit, so ordering has to look that
  // far.
  VarSQLTimeStampCreate(early, TS(2024, 3, 5, 10, 0, 0, 1));
  VarSQLTimeStampCreate(late, TS(2024, 3, 5, 10, 0, 0, 2));
  VarSQLTimeStampCreate(again, TS(2024, 3, 5, 10, 0, 0, 1));
  EXPECT_EQ(VarCompareValue(early, late), TVariantRelationship::vrLessThan);
  EXPECT_EQ(VarCompareValue(late, early), TVariantRelationship::vrGreaterThan);
  EXPECT_EQ(VarCompareValue(early, again), TVariantRelationship::vrEqual);

  // One instant in two zones; then an hour apart.
  EXPECT_EQ(VarCompareValue(OffsetVariant(TSO(2024, 3, 5, 10, 0, 2, 0)),
                            OffsetVariant(TSO(2024, 3, 5, 8, 0, 0, 0))),
            TVariantRelationship::vrEqual);
  // Local time minus zone gives the instant: 10:00 at +2 and 08:00 at +0 are both 08:00 UTC, hence
  // equal; 10:00 at +1 is 09:00 UTC, so 10:00 at +2 is earlier.
  EXPECT_EQ(VarCompareValue(OffsetVariant(TSO(2024, 3, 5, 10, 0, 2, 0)),
                            OffsetVariant(TSO(2024, 3, 5, 10, 0, 1, 0))),
            TVariantRelationship::vrLessThan);
  // The two types do not compare with each other.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarCompareValue(early, OffsetVariant(TSO(2024, 3, 5, 10, 0, 0, 0))); }),
            kCastError);
}

TEST(TimeStampVariant, ConvertsOtherKindsToTimeStamps) {
  // Empty and Null both yield the null time stamp rather than an error.
  EXPECT_TRUE(IsSQLTimeStampNull(VarToSQLTimeStamp(Variant())));
  EXPECT_TRUE(IsSQLTimeStampNull(VarToSQLTimeStamp(Variant::Null())));
  // A double and a date-time convert alike: day 45000 is 2023-03-15, and .5 of a day is 12:00 (.25
  // is 06:00).
  EXPECT_TRUE(Same(VarToSQLTimeStamp(Variant(45000.5)), TS(2023, 3, 15, 12)));
  EXPECT_TRUE(Same(VarToSQLTimeStamp(Variant::FromDateTime(45000.25)), TS(2023, 3, 15, 6)));

  // The plain form takes no text, no integer and not the offset type.
  for (const Variant& v : {Variant("2024-03-05 10:00:00"), Variant::OleStr(u"2024-03-05"),
                           Variant(45000), Variant(true),
                           OffsetVariant(TSO(2024, 3, 5, 10, 0, 1, 0))})
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarToSQLTimeStamp(v); }), kCastError) << v.VarType();
}

TEST(TimeStampVariant, ConvertsOtherKindsToOffsetTimeStamps) {
  EXPECT_TRUE(IsSQLTimeStampOffsetNull(VarToSQLTimeStampOffset(Variant())));
  EXPECT_TRUE(IsSQLTimeStampOffsetNull(VarToSQLTimeStampOffset(Variant::Null())));
  // 8-bit and OLE text are parsed.
  EXPECT_TRUE(Same(VarToSQLTimeStampOffset(Variant("2024-03-05 10:00:00 -03:30")),
                   TSO(2024, 3, 5, 10, 0, -3, 30)));
  EXPECT_TRUE(Same(VarToSQLTimeStampOffset(Variant::OleStr(u"2024-03-05 10:00:00 +02:00")),
                   TSO(2024, 3, 5, 10, 0, 2, 0)));
  // Unreadable text fails with the parser's message, not the cast error.
  EXPECT_EQ(ClassAndMessageOf<Exception>([] { VarToSQLTimeStampOffset(Variant("no time stamp")); }),
            "EConvertError: Could not parse SQL TimeStamp Offset string");
  {
    // In POSIX TZ notation XST-5:30 lies five and a half hours east of UTC, which the conversion
    // records as zone +5:30 beside the unchanged local 12:00.
    ScopedTZ tz("XST-5:30");  // a date-time takes this machine's zone
    EXPECT_TRUE(Same(VarToSQLTimeStampOffset(Variant(45000.5)), TSO(2023, 3, 15, 12, 0, 5, 30)));
  }
  // UTF-16 text, integers and the plain type are refused.
  Variant plain;
  VarSQLTimeStampCreate(plain, TS(2024, 3, 5));
  // The u"..." literal makes a different variant kind than OleStr, and it is refused even though
  // the same text given through OleStr was parsed above.
  for (const Variant& v : {Variant(u"2024-03-05 10:00:00 +02:00"), Variant(7), plain})
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarToSQLTimeStampOffset(v); }), kCastError) << v.VarType();
}

TEST(TimeStampVariant, OffsetDataIsValidatedWithTheWideZoneRange) {
  // The data constructor accepts zone hour -14 directly.
  EXPECT_EQ(TSQLTimeStampOffsetData(TSO(2024, 3, 5, 10, 0, -14, 0)).Value().TimeZoneHour, -14);
  // A zone of +14:30 is outside the allowed range and fails with the generic values message.
  EXPECT_EQ(ClassAndMessageOf<Exception>([] { TSQLTimeStampOffsetData(TSO(2024, 3, 5, 10, 0, 14, 30)); }),
            "EConvertError: Invalid SQL date/time values");
  // Text goes through the parser, whose zone range is narrower.
  EXPECT_EQ(ClassAndMessageOf<Exception>([] { TSQLTimeStampOffsetData("2024-03-05 10:00:00 -13"); }),
            "EConvertError: Could not parse SQL TimeStamp Offset string");
}

TEST(TimeStampVariant, OtherCastsAreRefused) {
  Variant v;
  VarSQLTimeStampCreate(v, TS(2024, 3, 5));
  // A boxed time stamp won't become a double, and a double won't become this type through
  // VarAsType, although VarToSQLTimeStamp accepted a double above.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarAsType(v, varDouble); }), kCastError);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { VarAsType(Variant(1.5), SQLTimeStampVariantType->VarType()); }),
            kCastError);
}
