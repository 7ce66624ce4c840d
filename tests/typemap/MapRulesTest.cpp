// Mapping rules: validation when added, detection by field name and by
// database type, bounds, order, default formats and copying.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "typemap/CRDataTypeMap.h"
#include "tests/support/ByteSetReading.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/MessageOf.h"

namespace {

// Each type's comment says which size attributes it takes. SetUp registers that through the two
// flags passed to DBTypeInfos->Add, and AddRule rejects bounds on an attribute the type lacks.
constexpr uint16_t kInteger = 401;  // neither length nor scale
constexpr uint16_t kVarChar = 402;  // length
constexpr uint16_t kDecimal = 403;  // length and scale

// The fixed, distinct date, time and date-time formats let the default-format test tell which
// registry getter AddRule used for each target.
class TestManager : public TConverterManager {
public:
  std::string GetDateFormat() const override { return "dd.mm.yyyy"; }
  std::string GetTimeFormat() const override { return "hh:nn"; }
  std::string GetDateTimeFormat() const override { return "dd.mm.yyyy hh:nn"; }
  int32_t GetDBProvider() const override { return 400; }
};

// A provider's rules: its own registry.
class TestMapRules : public TCRMapRules {
public:
  // The registry is a mutable member so that this const override can return a non-const pointer to
  // it.
  TConverterManager* GetConverterManager() const override { return &manager; }
  mutable TestManager manager;
};

// Every field of a rule, in declaration order.
auto Fields(const TCRMapRule& r) {
  // One tuple lets a single EXPECT_EQ compare every field and print all of them on failure.
  // Expected tuples must follow this order, which puts FieldType last, unlike the order of
  // AddRule's arguments.
  return std::make_tuple(r.FieldName, r.DBType, r.DBLengthMin, r.DBLengthMax, r.DBScaleMin,
                         r.DBScaleMax, r.FieldLength, r.FieldScale, r.Format, r.IgnoreErrors,
                         r.FieldType);
}

class MapRules : public testing::Test {
protected:
  void SetUp() override {
    // The types go into the global DBTypeInfos registry before each test. The second flag allows a
    // length bound and the third a scale bound, as the invalid-rule test shows: a length bound on
    // kInteger and a scale bound on kVarChar are both rejected.
    DBTypeInfos->Add(kInteger, "Integer", false, false);
    DBTypeInfos->Add(kVarChar, "VarChar", true, false);
    DBTypeInfos->Add(kDecimal, "Decimal", true, true);
  }
  TCRMapRule* ByType(TCRMapRules& r, uint16_t type, int32_t lmin, int32_t lmax, int32_t smin,
                     int32_t smax, uint16_t target) {
    // The empty field name makes this a rule by type alone. Field length and scale are -1, with no
    // IgnoreErrors and no format.
    return r.AddRule("", type, lmin, lmax, smin, smax, target, -1, -1, false, "");
  }
  TCRMapRule* ByName(TCRMapRules& r, const std::string& name, uint16_t type, uint16_t target) {
    // All four bounds are -1, so the rule admits any length and scale. A type of 0 leaves the
    // database type open.
    return r.AddRule(name, type, -1, -1, -1, -1, target, -1, -1, false, "");
  }
  // The base collection has no registry, so targets that need a default format throw here unless a
  // format is given.
  TCRMapRules rules;
};

}  // namespace

TEST_F(MapRules, NewCollection) {
  EXPECT_TRUE(rules.MappingEnabled);
  EXPECT_FALSE(rules.IgnoreInvalidRules);
  EXPECT_EQ(rules.Count(), 0);
  // Only a subclass that overrides GetConverterManager, as TestMapRules does, can supply default
  // formats.
  EXPECT_EQ(MessageOf<Exception>([&] { rules.GetConverterManager(); }),
            "The TCRMapRules.GetConverterManager function must be overriden");
}

TEST_F(MapRules, AddRuleStoresItsArguments) {
  // The argument order is name, type, length min/max, scale min/max, target, field length, field
  // scale, IgnoreErrors, format.
  TCRMapRule* r = rules.AddRule("", kDecimal, 1, 18, 0, 4, dtFloat, 20, 2, true, "fmt");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rules.Count(), 1);
  EXPECT_EQ(rules.GetItem(0), r);
  EXPECT_EQ(r->Collection(), &rules);
  EXPECT_EQ(Fields(*r), std::make_tuple(std::string(), kDecimal, 1, 18, 0, 4, 20, 2,
                                        std::string("fmt"), true, uint16_t(dtFloat)));
}

TEST_F(MapRules, InvalidRulesRaiseOrAreDropped) {
  // Without a field name, type 0 is rejected, because a rule by type needs a type.
  EXPECT_EQ(MessageOf<EInvalidDBTypeMapping>([&] { ByType(rules, 0, -1, -1, -1, -1, dtString); }),
            "Database type is not defined");
  // kInteger takes no length, so even a lower length bound of 1 is invalid.
  EXPECT_THROW(ByType(rules, kInteger, 1, -1, -1, -1, dtString), EInvalidDBTypeMapping);
  // The code 999 was never registered in DBTypeInfos.
  EXPECT_THROW(ByType(rules, 999, -1, -1, -1, -1, dtString), EInvalidDBTypeMapping);
  // A throwing AddRule adds no item.
  EXPECT_EQ(rules.Count(), 0);

  // The same kind of error now returns nullptr instead of throwing, and still adds nothing.
  rules.IgnoreInvalidRules = true;
  EXPECT_EQ(ByType(rules, kVarChar, -1, -1, 1, -1, dtString), nullptr);
  EXPECT_EQ(rules.Count(), 0);

  // A rule by name may leave the type open.
  TCRMapRule* r = ByName(rules, "PRICE", 0, dtFloat);
  ASSERT_NE(r, nullptr);
  // Type 0 on a rule by name matches a field of any database type.
  EXPECT_EQ(rules.DetectFieldNameMapRule("PRICE", kDecimal, 10, 2), r);
  EXPECT_EQ(rules.DetectFieldNameMapRule("PRICE", kVarChar, 10, -1), r);
}

TEST_F(MapRules, NameRuleInLowerCaseMatchesUpperCaseField) {
  TCRMapRule* r = ByName(rules, "price", 0, dtFloat);
  EXPECT_EQ(rules.DetectFieldNameMapRule("PRICE", kDecimal, 10, 2), r);
  EXPECT_EQ(rules.DetectFieldNameMapRule("Price", kDecimal, 10, 2), r);
  // The whole name must match after case folding, so a longer name with the same prefix does not
  // match.
  EXPECT_EQ(rules.DetectFieldNameMapRule("PRICES", kDecimal, 10, 2), nullptr);
  // A rule by name is not a rule by type.
  EXPECT_EQ(rules.DetectDBTypeMapRule(kDecimal, 10, 2), nullptr);
}

TEST_F(MapRules, NameRuleNamesTheFieldOfTheSameNameInItsSet) {
  // ISO8859_1 names: "É" is "é" case aside, "ñ" another name of one byte.
  const ByteSetReading latin1;
  // The ByteSetReading passed to detection tells how to read the field name's bytes before
  // folding. Without one, names are read as UTF-8.
  TCRMapRule* accented = ByName(rules, "\xc9", 0, dtFloat);
  EXPECT_EQ(rules.DetectFieldNameMapRule("\xe9", kDecimal, 10, 2, latin1), accented);
  EXPECT_EQ(rules.DetectFieldNameMapRule("\xf1", kDecimal, 10, 2, latin1), nullptr);
  // Read as UTF-8, each such byte is a name of its own.
  EXPECT_EQ(rules.DetectFieldNameMapRule("\xe9", kDecimal, 10, 2), nullptr);
  // Read as UTF-8, the field name is the same bytes as the rule's name, so the match is exact.
  EXPECT_EQ(rules.DetectFieldNameMapRule("\xc9", kDecimal, 10, 2), accented);
  // UTF-8 names fold alike under any process locale.
  TCommaLocale comma;
  ASSERT_TRUE(comma.Set()) << TCommaLocale::Missing;
  TCRMapRule* street = ByName(rules, "stra\u00dfe", 0, dtFloat);
  TCRMapRule* dotless = ByName(rules, "\u0131d", 0, dtFloat);
  // The lower-case rule name with the sharp s folds to the two-letter upper form, so a field
  // spelled with SS finds the rule.
  EXPECT_EQ(rules.DetectFieldNameMapRule("STRASSE", kDecimal, 10, 2), street);
  // The dotless i does not fold to a plain I, so "ID" matches neither rule.
  EXPECT_EQ(rules.DetectFieldNameMapRule("ID", kDecimal, 10, 2), nullptr);
  EXPECT_EQ(rules.DetectFieldNameMapRule("\u0131D", kDecimal, 10, 2), dotless);
}

TEST_F(MapRules, NameRuleWithTypeAppliesOnlyWhereItsTypeMatches) {
  // The narrow rule comes first and the open one second, both by the same name. Detection tries
  // them in collection order.
  TCRMapRule* narrow = rules.AddRule("AMOUNT", kDecimal, 10, -1, -1, -1, dtBCD, -1, -1, false, "");
  TCRMapRule* open = ByName(rules, "AMOUNT", 0, dtFloat);
  EXPECT_EQ(rules.DetectFieldNameMapRule("AMOUNT", kDecimal, 12, 2), narrow);
  // Too short for the first rule: the detection goes on to the next.
  EXPECT_EQ(rules.DetectFieldNameMapRule("AMOUNT", kDecimal, 9, 2), open);
  // The field is not kDecimal, so the narrow rule fails on type and the open rule, which has type
  // 0, applies.
  EXPECT_EQ(rules.DetectFieldNameMapRule("AMOUNT", kVarChar, 12, -1), open);
}

TEST_F(MapRules, RangeFromTenUpward) {
  // Upper bounds of -1 mean no upper limit, so only the lower length bound of 10 applies.
  TCRMapRule* r = ByType(rules, kVarChar, 10, -1, -1, -1, dtWideString);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kVarChar, 10, -1), r);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kVarChar, 5000, -1), r);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kVarChar, 9, -1), nullptr);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kDecimal, 10, -1), nullptr);
  // An unknown length or scale is admitted by any bounds.
  EXPECT_EQ(rules.DetectDBTypeMapRule(kVarChar, -1, -1), r);
}

TEST_F(MapRules, RuleMatchesBounds) {
  // Bounds are inclusive at both ends: length 5 to 10 and scale 1 to 2. For example, length 4 or
  // scale 0 fails. An unknown length of -1 passes, but in (-1, 3) the scale 3 still exceeds 2.
  TCRMapRule* r = ByType(rules, kDecimal, 5, 10, 1, 2, dtFloat);
  struct Case {
    uint16_t type;
    int32_t length, scale;
    bool matches;
  } cases[] = {{kDecimal, 5, 1, true},   {kDecimal, 10, 2, true},  {kDecimal, 4, 1, false},
               {kDecimal, 11, 1, false}, {kDecimal, 7, 0, false},  {kDecimal, 7, 3, false},
               {kDecimal, -1, -1, true}, {kDecimal, -1, 3, false}, {kVarChar, 7, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(TCRMapRules::RuleMatches(r, c.type, c.length, c.scale), c.matches)
        << c.type << " " << c.length << " " << c.scale;
}

TEST_F(MapRules, FirstMatchInCollectionOrderWins) {
  // The two length ranges overlap from 10 to 18.
  TCRMapRule* first = ByType(rules, kDecimal, 1, 18, -1, -1, dtFloat);
  TCRMapRule* second = ByType(rules, kDecimal, 10, 30, -1, -1, dtBCD);
  // Length 15 lies in both ranges, so the earlier rule wins. Length 25 lies only in the second. An
  // unknown length of -1 passes both, so the first wins again.
  EXPECT_EQ(rules.DetectDBTypeMapRule(kDecimal, 15, 2), first);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kDecimal, 25, 2), second);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kDecimal, -1, -1), first);
  // Moving the rule to index 0 makes it win, so detection follows the position in the collection,
  // not the order of insertion.
  second->SetIndex(0);
  EXPECT_EQ(rules.DetectDBTypeMapRule(kDecimal, 15, 2), second);
}

TEST_F(MapRules, DefaultFormatsComeFromTheRegistry) {
  TestMapRules provider;
  struct Case {
    uint16_t target;
    const char* format;
  } cases[] = {{dtDate, "dd.mm.yyyy"},
               {dtTime, "hh:nn"},
               {dtDateTime, "dd.mm.yyyy hh:nn"},
               {dtSQLTimeStamp, "dd.mm.yyyy hh:nn"},
               {dtSQLTimeStampOffset, "dd.mm.yyyy hh:nn"},
               {dtString, ""}};
  for (const Case& c : cases) {
    // With an empty format, AddRule takes the default from the registry by target. Date and time
    // use their own formats, date-time and both SQL time-stamp targets use the date-time format,
    // and dtString gets none.
    TCRMapRule* r = provider.AddRule("F", 0, -1, -1, -1, -1, c.target, -1, -1, false, "");
    EXPECT_EQ(r->Format, c.format) << c.target;
  }
  // A format given is kept.
  EXPECT_EQ(provider.AddRule("F", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "yyyy")->Format,
            "yyyy");
  // The base collection needs no registry for a given format or another target.
  EXPECT_EQ(ByName(rules, "F", 0, dtInt32)->Format, "");
  EXPECT_EQ(rules.AddRule("F", 0, -1, -1, -1, -1, dtDate, -1, -1, false, "yyyy")->Format, "yyyy");
}

TEST_F(MapRules, RuleWhoseFormatCannotBeFoundIsNotAdded) {
  // The base collection has no registry to ask for a date format.
  EXPECT_THROW(ByName(rules, "BIRTHDAY", 0, dtDate), EAbstractError);
  EXPECT_EQ(rules.Count(), 0);
  // No partly built rule is left behind for detection to find.
  EXPECT_EQ(rules.DetectFieldNameMapRule("BIRTHDAY", kInteger, -1, -1), nullptr);
}

TEST_F(MapRules, AssignCopiesRules) {
  TCRMapRule* source = rules.AddRule("N", kDecimal, 1, 2, 3, 4, dtFloat, 5, 6, true, "f");
  TCRMapRules other;
  // Assign builds new items in the target collection, copying every field of each source rule.
  other.Assign(&rules);
  ASSERT_EQ(other.Count(), 1);
  const TCRMapRule* copy = other.GetItem(0);
  // The copy is a distinct object with equal fields.
  EXPECT_NE(copy, source);
  EXPECT_EQ(Fields(*copy), Fields(*source));
  EXPECT_EQ(Fields(*copy), std::make_tuple(std::string("N"), kDecimal, 1, 2, 3, 4, 5, 6,
                                           std::string("f"), true, uint16_t(dtFloat)));

  // Into a plain rule: its own fields only. Anything else stays as it was.
  TMapRule plain(nullptr);
  // Only fields that TMapRule declares are copied, so the checked FieldName and FieldScale come
  // from the source.
  plain.Assign(source);
  EXPECT_EQ(plain.FieldName, "N");
  EXPECT_EQ(plain.FieldScale, 6);
  TCollectionItem unrelated(nullptr);
  // An item that knows none of these fields accepts the Assign without throwing.
  EXPECT_NO_THROW(unrelated.Assign(source));
}

TEST_F(MapRules, NewRuleDefaults) {
  // With a nullptr collection the rule stands alone, so only its defaults are checked.
  TCRMapRule r(nullptr);
  EXPECT_EQ(r.FieldName, "");
  EXPECT_EQ(r.DBType, 0);
  EXPECT_EQ(r.DBLengthMin, -1);
  EXPECT_EQ(r.DBLengthMax, -1);
  EXPECT_EQ(r.DBScaleMin, -1);
  EXPECT_EQ(r.DBScaleMax, -1);
  EXPECT_EQ(r.FieldLength, -1);
  EXPECT_EQ(r.FieldScale, -1);
  EXPECT_EQ(r.Format, "");
  EXPECT_FALSE(r.IgnoreErrors);
  EXPECT_EQ(r.FieldType, 0);
  // Created with a collection, an item joins its end.
  TCRMapRule* joined = static_cast<TCRMapRule*>(rules.Add());
  EXPECT_EQ(rules.GetItem(0), joined);
}
