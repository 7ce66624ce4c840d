// The converter registry: dictionary sizing, hashing and growth, duplicate
// pairs, fetch converters with bounds, the status texts and size functions.
#include <gtest/gtest.h>

#include <string>

#include "typemap/CRDataTypeMap.h"
#include "tests/support/MessageOf.h"

namespace {

// Stub routines that return different statuses; the tests compare these pointers against what the
// registry stores to tell which pair of routines was kept.
TConvertStatus ReadA(TConvertInfo&) { return csSuccess; }
TConvertStatus WriteA(TConvertInfo&) { return csSuccess; }
TConvertStatus ReadB(TConvertInfo&) { return csStringTruncated; }
TConvertStatus WriteB(TConvertInfo&) { return csStringTruncated; }

}  // namespace

// The table pins requested sizes to slot counts, which are powers of two. For example, 6 gives 8
// but 7 gives 16, and 0 allocates no slots. The grow threshold is always half the slots.
TEST(ConverterDictionary, CapacityRule) {
  struct Case {
    int32_t asked;
    int32_t slots;
  } cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 8}, {6, 8}, {7, 16}, {256, 512}, {1024, 2048}};
  for (const Case& c : cases) {
    TOnDemandConverterDictionary d(c.asked);
    EXPECT_EQ(d.Capacity(), c.slots) << c.asked;
    EXPECT_EQ(d.GrowThreshold(), c.slots / 2) << c.asked;
    EXPECT_EQ(d.Count(), 0);
  }
  // A negative requested capacity is rejected with this message rather than being treated as zero.
  EXPECT_EQ(MessageOf<EDataTypeMappingError>([] { TFetchConverterDictionary d(-1); }),
            "List capacity out of bounds");
}

TEST(ConverterDictionary, StoredHash) {
  EXPECT_EQ(TConverterDictionary::HashOf(0, 0), 43);
  // 1 xor 2 xor (2 shl 3) xor (1 shl 6) xor (2 shl 9) xor (1 shl 12), plus 1.
  EXPECT_EQ(TConverterDictionary::HashOf(1, 2), (1 ^ 2 ^ 16 ^ 64 ^ 1024 ^ 4096) + 1);
  // The largest key is masked to 31 bits before 1 is added, so the stored hash stays positive.
  EXPECT_EQ(TConverterDictionary::HashOf(0xFFFF, 0xFFFF),
            static_cast<int32_t>(((0xFFFFu ^ 0xFFFFu ^ (0xFFFFu << 3) ^ (0xFFFFu << 6) ^
                                   (0xFFFFu << 9) ^ (0xFFFFu << 12)) &
                                  0x7FFFFFFF) +
                                 1));
}

TEST(ConverterDictionary, KeyZeroZeroIsStoredWithItsHash) {
  TOnDemandConverterDictionary d;
  d.Add(new TOnDemandConverter(0, 0, ReadA, WriteA, nullptr, nullptr));
  ASSERT_EQ(d.Capacity(), 4);
  // The slot index is the hash masked by capacity minus one: 43 is binary 101011, and 43 & 3 = 3.
  EXPECT_EQ(d.Items[43 & 3].Hash, 43);
  ASSERT_NE(d.Get(0, 0), nullptr);
  // The key is the full pair, so a matching first type alone does not find the entry.
  EXPECT_EQ(d.Get(0, 1), nullptr);
}

TEST(ConverterDictionary, GrowsWhenHalfFullAndKeepsEveryEntry) {
  TOnDemandConverterDictionary d;
  EXPECT_EQ(d.Capacity(), 0);
  // With zero slots, Get returns nullptr without raising an error.
  EXPECT_EQ(d.Get(1, 2), nullptr);  // no slots: nothing found, nothing raised
  d.Add(new TOnDemandConverter(1, 2, ReadA, WriteA, nullptr, nullptr));
  EXPECT_EQ(d.Capacity(), 4);
  EXPECT_EQ(d.GrowThreshold(), 2);
  d.Add(new TOnDemandConverter(2, 1, ReadA, WriteA, nullptr, nullptr));
  EXPECT_EQ(d.Capacity(), 4);
  // The third entry exceeds the threshold of 2, so the capacity doubles from 4 to 8.
  d.Add(new TOnDemandConverter(3, 1, ReadA, WriteA, nullptr, nullptr));
  EXPECT_EQ(d.Capacity(), 8);
  for (uint16_t s = 4; s < 40; ++s) d.Add(new TOnDemandConverter(s, 9, ReadA, WriteA, nullptr, nullptr));
  EXPECT_EQ(d.Count(), 39);
  // Growth keeps doubling. At 64 slots the threshold is 32, so the 33rd entry forces 128, which
  // holds all 39 entries.
  EXPECT_EQ(d.Capacity(), 128);
  EXPECT_NE(d.Get(1, 2), nullptr);
  EXPECT_NE(d.Get(2, 1), nullptr);
  for (uint16_t s = 4; s < 40; ++s) EXPECT_EQ(d.Get(s, 9)->SourceType, s);
  // Source and target are ordered: (9,4) is not the stored (4,9).
  EXPECT_EQ(d.Get(9, 4), nullptr);
}

TEST(ConverterDictionary, CapacityBelowCountAndClear) {
  TOnDemandConverterDictionary d(8);
  for (uint16_t s = 1; s <= 5; ++s) d.Add(new TOnDemandConverter(s, 1, ReadA, WriteA, nullptr, nullptr));
  // Shrinking below the current count raises an error and leaves every entry in place.
  EXPECT_THROW(d.SetCapacity(4), EDataTypeMappingError);
  EXPECT_EQ(d.Count(), 5);
  d.SetCapacity(64);
  // An explicit SetCapacity follows the same sizing rule as the constructor, so 64 gives 128
  // slots.
  EXPECT_EQ(d.Capacity(), 128);
  EXPECT_NE(d.Get(5, 1), nullptr);
  // Clear frees the slots entirely, returning the dictionary to its unallocated state rather than
  // keeping the table.
  d.Clear();
  EXPECT_EQ(d.Capacity(), 0);
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.GrowThreshold(), 0);
  EXPECT_EQ(d.Get(5, 1), nullptr);
}

TEST(ConverterManager, CreatesItsTables) {
  TConverterManager m;
  // The manager builds both tables at construction. The on-demand table's threshold of 1024 leaves
  // room for the built-in pairs.
  EXPECT_EQ(m.FetchConverters->Capacity(), 512);
  EXPECT_EQ(m.OnDemandConverters->Capacity(), 2048);
  EXPECT_EQ(m.OnDemandConverters->GrowThreshold(), 1024);
  EXPECT_EQ(m.GetDBProvider(), 0);
  EXPECT_EQ(m.GetDateFormat(), "");
  EXPECT_EQ(m.GetTimeFormat(), "");
  EXPECT_EQ(m.GetDateTimeFormat(), "");
}

TEST(ConverterManager, OnDemandPairIsNeverReplaced) {
  TConverterManager m;
  const int32_t builtIn = m.OnDemandConverters->Count();
  // A pair outside the built-in table.
  m.AddOnDemandConverter(dtGuid, dtInt32, ReadA, WriteA, TSizeConverters::CopySize, nullptr);
  // A second registration of the same pair raises an error, and the first routines stay in force.
  EXPECT_EQ(MessageOf<EDataTypeMappingError>([&] {
              m.AddOnDemandConverter(dtGuid, dtInt32, ReadB, WriteB, nullptr, nullptr);
            }),
            "List does not allow duplicates");
  TOnDemandConverter* c = m.GetOnDemandConverter(dtGuid, dtInt32);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetDataConverter, &ReadA);
  EXPECT_EQ(c->PutDataConverter, &WriteA);
  EXPECT_EQ(c->CalcLength, &TSizeConverters::CopySize);
  EXPECT_EQ(c->CalcScale, nullptr);
  // The failed add left the count unchanged; only the first add counted.
  EXPECT_EQ(m.OnDemandConverters->Count(), builtIn + 1);
  // The reverse is a pair of its own.
  EXPECT_EQ(m.GetOnDemandConverter(dtInt32, dtGuid), nullptr);
}

TEST(ConverterManager, FetchConvertersWithBounds) {
  TConverterManager m;
  // Entries are keyed by database type and field type. A length or scale of -1 leaves that bound
  // open, so this entry only sets a minimum length of 19.
  m.AddFetchConverter(407, 19, -1, -1, -1, dtFMTBCD, dtFMTBCD, ReadA, WriteA);
  m.AddFetchConverter(407, dtFMTBCD);
  // This entry admits lengths from 1 to 18: 10 is found, while 0 and 19 are not.
  m.AddFetchConverter(407, 1, 18, -1, -1, dtBCD);
  // The requested field type dtString is fetched as dtExtString through ReadB and WriteB.
  m.AddFetchConverter(408, dtString, dtExtString, ReadB, WriteB);

  // Both of one pair are accepted; a length of 20 finds the first registered.
  TFetchConverter* c = m.GetFetchConverter(407, 20, 2, dtFMTBCD);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->DBLengthMin, 19);
  EXPECT_EQ(c->GetDataConverter, &ReadA);
  // Length and scale -1: the first entry of the pair, whatever its bounds.
  EXPECT_EQ(m.GetFetchConverter(407, -1, -1, dtFMTBCD)->DBLengthMin, 19);
  // Only the open entry admits 10.
  EXPECT_EQ(m.GetFetchConverter(407, 10, 0, dtFMTBCD)->DBLengthMin, -1);
  EXPECT_EQ(m.GetFetchConverter(407, 10, 0, dtBCD)->FetchType, dtBCD);
  // 19 is above the upper bound of 18, and no other dtBCD entry exists for 407.
  EXPECT_EQ(m.GetFetchConverter(407, 19, 0, dtBCD), nullptr);
  EXPECT_EQ(m.GetFetchConverter(407, 0, 0, dtBCD), nullptr);

  TFetchConverter* s = m.GetFetchConverter(408, 30, 0, dtString);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->FetchType, dtExtString);
  EXPECT_EQ(s->PutDataConverter, &WriteB);
  EXPECT_EQ(m.GetFetchConverter(409, -1, -1, dtString), nullptr);

  // The same type pair and bounds again.
  EXPECT_THROW(m.AddFetchConverter(407, 1, 18, -1, -1, dtBCD), EDataTypeMappingError);
  // The rejected duplicate added nothing, so the count stays at the four successful adds.
  EXPECT_EQ(m.FetchConverters->Count(), 4);
}

TEST(ConverterManager, StatusTexts) {
  const char* expected[] = {"",
                            "Binary value is too long: %s",
                            "String value is too long: %s",
                            "Date or time value was truncated: %s",
                            "Fractional part was truncated: %s",
                            "Invalid binary value: %s",
                            "Invalid blob value: %s",
                            "Value can't be converted: %s",
                            "%s has invalid scale",
                            "Value is too long: %s",
                            "Value is out of range: %s",
                            "%s is an invalid boolean value",
                            "%s is an invalid GUID value",
                            "%s is an invalid Interval value",
                            "%s is an invalid date or time value",
                            "%s is an invalid SQLTimeStamp value",
                            "%s is an invalid integer value",
                            "%s is an invalid numeric value"};
  // The static_assert ties the list's length to ConvertStatusCount, so adding a status without a
  // text fails to compile.
  static_assert(sizeof(expected) / sizeof(expected[0]) == ConvertStatusCount);
  for (int i = 0; i < ConvertStatusCount; ++i)
    EXPECT_STREQ(ConvertStatusMessages[i], expected[i]) << i;
  EXPECT_EQ(int(csInvalidNumericValue), 17);
  // TConvertStatus is stored in one byte, and its last code, csInvalidNumericValue, is 17.
  EXPECT_EQ(sizeof(TConvertStatus), 1u);
}

TEST(ConverterManager, ErrorFamily) {
  try {
    // EDataMappingError derives from EDataTypeMappingError but still reports its own class name.
    throw EDataMappingError("x");
  } catch (const EDataTypeMappingError& e) {
    EXPECT_STREQ(e.ClassName(), "EDataMappingError");
  }
  try {
    // EInvalidDBTypeMapping reaches the generic Exception handler and is also an
    // EDataTypeMappingError.
    throw EInvalidDBTypeMapping("y");
  } catch (const Exception& e) {
    EXPECT_NE(dynamic_cast<const EDataTypeMappingError*>(&e), nullptr);
  }
}

TEST(SizeConverters, Results) {
  EXPECT_EQ(TSizeConverters::CopySize(7), 7);
  EXPECT_EQ(TSizeConverters::DoubleSize(7), 14);
  // HalfSize rounds down: 7 gives 3.
  EXPECT_EQ(TSizeConverters::HalfSize(7), 3);
  EXPECT_EQ(TSizeConverters::ZeroSize(7), 0);
  EXPECT_EQ(TSizeConverters::GuidTextSize(7), 38);
  // GuidTextSize ignores its argument and returns 38 even for -1.
  EXPECT_EQ(TSizeConverters::GuidTextSize(-1), 38);
}
