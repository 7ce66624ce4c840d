// The InterBase type catalogue, column types to database types, SQL type
// names, the provider's mapping rules and its converter registry.
#include <gtest/gtest.h>

#include <memory>

#include "interbase/IBCDataTypeMap.h"
#include "tests/interbase/ClientTestSupport.h"

// Each case pairs a client type code and subtype with the number GetDBType returns. For the codes
// 500, 496, 580 and 32752 the subtype picks among three results, and a subtype past 2 gives 0. For
// 448, 452 and 520 only subtype 1 changes the result; 4, 3 and 2 give the same number as 0. Codes
// absent from the table, such as 0, 449, 591 and 32766, also give 0.
TEST(IBCTypes, GetDBType) {
  const struct {
    int16_t type, sub;
    uint16_t db;
  } cases[] = {
      {448, 0, 413},   {448, 1, 415},   {448, 4, 413},   {452, 0, 412},   {452, 1, 414},
      {452, 3, 412},   {480, 0, 406},   {482, 0, 405},   {500, 0, 402},   {500, 1, 408},
      {500, 2, 407},   {500, 3, 0},     {496, 0, 403},   {496, 1, 408},   {496, 2, 407},
      {496, 3, 0},     {580, 0, 404},   {580, 1, 408},   {580, 2, 407},   {580, 9, 0},
      {32752, 0, 419}, {32752, 1, 408}, {32752, 2, 407}, {32752, 3, 0},   {510, 0, 411},
      {520, 0, 416},   {520, 1, 417},   {520, 2, 416},   {550, 1, 417},   {550, 0, 416},
      {540, 0, 418},   {560, 0, 410},   {570, 0, 409},   {590, 0, 401},   {32764, 0, 401},
      {32748, 0, 425}, {32750, 0, 424}, {32754, 0, 423}, {32756, 0, 422}, {32760, 0, 420},
      {32762, 0, 421}, {0, 0, 0},       {449, 0, 0},     {591, 0, 0},     {32766, 0, 0},
  };
  // Streaming the code and subtype makes a failure name the case that broke.
  for (const auto& c : cases)
    EXPECT_EQ(GetDBType(c.type, c.sub), c.db) << c.type << "/" << c.sub;
}

// For 408 the line falls between a length of 19 and 20. 419 counts as large even at length 0. 404
// does not count as large even at 30.
TEST(IBCTypes, IsLargeNumeric) {
  EXPECT_FALSE(IsLargeNumeric(408, 19));
  EXPECT_TRUE(IsLargeNumeric(408, 20));
  EXPECT_TRUE(IsLargeNumeric(407, 34));
  EXPECT_TRUE(IsLargeNumeric(419, 0));
  EXPECT_FALSE(IsLargeNumeric(404, 30));
}

// The returned name follows the client type code and subtype, not the data type alone. For
// example, dtWideString with 32754 gives a time-zone timestamp name. Precision and scale appear
// only in the NUMERIC names. dtBCD gives NUMERIC(18,4) with 580 but INT128 with 32752. CHARACTER
// SET OCTETS is added for subtype 1 and 0x0101 but not for 0 or 0x0104.
TEST(IBCTypes, SQLTypeNames) {
  const struct {
    uint16_t dataType;
    int32_t length, precision, scale;
    int16_t type, sub;
    const char* name;
  } cases[] = {
      {dtString, 30, 0, 0, 448, 0, "VARCHAR(30)"},
      {dtWideString, 30, 0, 0, 32754, 0, "TIMESTAMP WITH TIME ZONE"},
      {dtUnknown, 5, 0, 0, 0, 0, "VARCHAR(5)"},
      {dtFixedWideChar, 8, 0, 0, 32756, 0, "TIME WITH TIME ZONE"},
      {dtInt8, 0, 0, 0, 500, 0, "SMALLINT"},
      {dtInt16, 0, 0, 0, 500, 0, "SMALLINT"},
      {dtInt32, 0, 0, 0, 496, 0, "INTEGER"},
      {dtUInt16, 0, 0, 0, 496, 0, "INTEGER"},
      {dtInt64, 0, 0, 0, 580, 0, "BIGINT"},
      {dtUInt32, 0, 0, 0, 580, 0, "BIGINT"},
      {dtSingle, 0, 0, 0, 482, 0, "FLOAT"},
      {dtFloat, 0, 0, 0, 480, 0, "DOUBLE PRECISION"},
      {dtCurrency, 0, 0, 0, 480, 0, "DOUBLE PRECISION"},
      {dtBCD, 0, 18, 4, 580, 0, "NUMERIC(18,4)"},
      {dtBCD, 0, 0, 0, 32752, 0, "INT128"},
      {dtFMTBCD, 0, 38, -2, 32752, 0, "NUMERIC(38,-2)"},
      {dtFMTBCD, 0, 0, 0, 32760, 0, "DECFLOAT(16)"},
      {dtFMTBCD, 0, 0, 0, 32762, 0, "DECFLOAT(34)"},
      {dtDate, 0, 0, 0, 570, 0, "DATE"},
      {dtTime, 0, 0, 0, 560, 0, "TIME"},
      {dtTime, 0, 0, 0, 32750, 0, "TIME WITH TIME ZONE"},
      {dtDateTime, 0, 0, 0, 510, 0, "TIMESTAMP"},
      {dtSQLTimeStamp, 0, 0, 0, 32748, 0, "TIMESTAMP WITH TIME ZONE"},
      {dtBoolean, 0, 0, 0, 590, 0, "BOOLEAN"},
      {dtBytes, 16, 0, 0, 452, 1, "CHAR(16) CHARACTER SET OCTETS"},
      {dtBytes, 16, 0, 0, 452, 0, "VARCHAR(16)"},
      {dtVarBytes, 16, 0, 0, 448, 0x0101, "VARCHAR(16) CHARACTER SET OCTETS"},
      {dtVarBytes, 16, 0, 0, 448, 0x0104, "VARCHAR(16)"},
      {dtExtVarBytes, 0, 0, 0, 520, 0, "BLOB"},
      {dtBytes, 10, 0, 0, 520, 0, "VARCHAR(10) CHARACTER SET OCTETS"},
      {dtBlob, 0, 0, 0, 520, 0, "BLOB"},
      {dtMemo, 0, 0, 0, 520, 1, "BLOB"},
      {dtWideMemo, 0, 0, 0, 520, 1, "BLOB"},
      {103, 0, 0, 0, 32754, 0, "TIMESTAMP WITH TIME ZONE"},
      {104, 0, 0, 0, 560, 0, ""},
  };
  // The failure message names both the data type and the sqltype, since several cases share one of
  // them.
  for (const auto& c : cases)
    EXPECT_EQ(GetSQLTypeName(c.dataType, c.length, c.precision, c.scale, c.type, c.sub), c.name)
        << "data type " << c.dataType << ", sqltype " << c.type;
  // These data types, and the raw codes 101 and 106, raise instead of returning a name. The codes
  // 103 and 104 above are accepted, and 104 with 560 yields an empty name.
  for (uint16_t unknown : {dtUInt8, dtUInt64, dtExtended, dtSQLTimeStampOffset, dtExtBytes,
                           dtVariant, uint16_t(101), uint16_t(106)})
    EXPECT_EQ(RaisedMessage([&] { GetSQLTypeName(unknown, 1, 1, 0, 448, 0); }),
              "Unknown data type")
        << unknown;
}

// The catalogue is probed only in the range 400 to 499.
TEST(IBCTypes, Catalogue) {
  int found = 0;
  for (int code = 400; code < 500; ++code)
    if (DBTypeInfos->FindTypeInfo(uint16_t(code))) ++found;
  EXPECT_EQ(found, 24);
  // 418 is one of the numbers GetDBType returns (for 540), yet the catalogue has no entry for it.
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(418), nullptr);
  const struct {
    uint16_t code;
    const char* name;
    bool length, scale;
  } cases[] = {{401, "Boolean", false, false},
               {407, "Decimal", true, true},
               {408, "Numeric", true, true},
               {412, "Char", true, false},
               {413, "Varchar", true, false},
               {415, "Varbinary", true, false},
               {417, "Text", false, false},
               {419, "Int128", false, false},
               {420, "DecFloat(16)", false, false},
               {425, "Extended TimeStamp With Time Zone", false, false}};
  for (const auto& c : cases) {
    TDBTypeInfo* info = DBTypeInfos->FindTypeInfo(c.code);
    ASSERT_NE(info, nullptr) << c.code;
    // Comparing tuples checks the name and both flags in one assertion and prints all three on
    // failure.
    EXPECT_EQ(std::make_tuple(info->Name, info->HasLength, info->HasScale),
              std::make_tuple(std::string(c.name), c.length, c.scale));
  }
}

// The registry belongs to provider 400. Its counts and capacity are fixed by what is registered
// when the program starts.
TEST(IBCTypes, ConverterRegistry) {
  ASSERT_NE(IBCConverterManager, nullptr);
  EXPECT_EQ(IBCConverterManager->GetDBProvider(), 400);
  EXPECT_EQ(IBCConverterManager->FetchConverters->Count(), 52);
  // The built-in pairs come with the base registry.
  EXPECT_EQ(IBCConverterManager->OnDemandConverters->Count(), 756);
  EXPECT_EQ(IBCConverterManager->OnDemandConverters->Capacity(), 2048);
  EXPECT_EQ(IBCConverterManager->GetOnDemandConverter(dtInt32, dtString)->GetDataConverter,
            TDataConverters::Int32ToString);
  // A fetchType of 0 means GetFetchConverter returned null for that pair. The length can decide
  // it: 408 as dtWideString is refused at 18 but allowed at 19. 412 turns dtFixedChar into
  // dtString, while 413 refuses dtFixedChar.
  const struct {
    uint16_t db;
    int32_t length;
    uint16_t dataType;
    uint16_t fetchType;  // 0: not allowed
  } cases[] = {
      {402, -1, dtSingle, dtSingle},       {402, -1, dtExtended, dtExtended},
      {402, -1, dtBCD, 0},                 {405, -1, dtFloat, 0},
      {407, 10, dtBCD, dtFloat},           {408, 18, dtFMTBCD, dtFMTBCD},
      {408, 18, dtWideString, 0},          {408, 19, dtWideString, dtWideString},
      {407, 30, dtString, dtString},       {412, 5, dtFixedChar, dtString},
      {412, 5, dtFixedWideChar, dtWideString}, {413, 5, dtFixedChar, 0},
      {419, -1, dtFMTBCD, dtFMTBCD},       {421, -1, dtWideString, dtWideString},
      {422, -1, dtTime, dtTime},           {423, -1, dtTime, 0},
      {425, -1, dtDateTime, dtDateTime},   {416, -1, dtString, dtMemo},
      {417, -1, dtWideString, dtWideMemo}, {417, -1, dtWideMemo, dtWideMemo},
  };
  for (const auto& c : cases) {
    // The -1 passed after the length is the same for every case, so only the database type, length
    // and data type vary.
    TFetchConverter* f = IBCConverterManager->GetFetchConverter(c.db, c.length, -1, c.dataType);
    EXPECT_EQ(f ? f->FetchType : 0, c.fetchType) << c.db << " as " << c.dataType;
  }
}

// A rule added without a charset gets CharsetId -1 and is found for any charset asked for: 0, 3, 4
// and 127 below.
TEST(IBCMapRules, RulesOfTheProvider) {
  TIBCMapRules rules;
  EXPECT_EQ(rules.GetConverterManager(), IBCConverterManager);
  TCRMapRule* any = rules.AddRule("", ibcVarchar, -1, -1, -1, -1, dtWideString, -1, -1, false, "");
  ASSERT_NE(dynamic_cast<TIBCMapRule*>(any), nullptr);
  EXPECT_EQ(static_cast<TIBCMapRule*>(any)->CharsetId, -1);

  // A charset rule matches only its own charset, its own type and a length inside its 1 to 50
  // bounds. A length of -1 in the lookup skips the length check, so 60 fails but -1 finds the
  // rule.
  TIBCMapRules byCharset;
  TCRMapRule* four = byCharset.AddRuleWithCharset("", ibcVarchar, 1, 50, -1, -1, dtWideString,
                                                  -1, -1, false, "", 4);
  EXPECT_EQ(static_cast<TIBCMapRule*>(four)->CharsetId, 4);
  EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&byCharset, ibcVarchar, 20, -1, 4), four);
  EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&byCharset, ibcVarchar, 20, -1, 3), nullptr);
  EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&byCharset, ibcVarchar, 60, -1, 4), nullptr);
  EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&byCharset, ibcVarchar, -1, -1, 4), four);
  EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&byCharset, ibcChar, 20, -1, 4), nullptr);
  for (int32_t charset : {0, 3, 4, 127})
    EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&rules, ibcVarchar, 20, -1, charset), any) << charset;

  // A rule by name alone is never found by type.
  TIBCMapRules byName;
  byName.AddRule("NAME", 0, -1, -1, -1, -1, dtString, -1, -1, false, "");
  // An empty type, a length of -1 and charset 0 are still not enough to reach the name-only rule.
  EXPECT_EQ(TIBCMapRules::FindDBTypeRule(&byName, 0, -1, -1, 0), nullptr);
}

// Assigning into a TIBCMapRule copies the charset along with the base fields. Assigning into a
// plain TCRMapRule still copies the base fields, as FieldType and DBLengthMin show.
TEST(IBCMapRules, AssignCopiesTheCharset) {
  TIBCMapRules rules;
  auto* from = static_cast<TIBCMapRule*>(
      rules.AddRuleWithCharset("", ibcChar, 1, 10, -1, -1, dtString, 5, -1, true, "", 21));
  TIBCMapRule to(nullptr);
  to.Assign(from);
  EXPECT_EQ(to.CharsetId, 21);
  EXPECT_EQ(to.DBType, ibcChar);
  EXPECT_EQ(to.DBLengthMax, 10);
  EXPECT_EQ(to.FieldType, dtString);
  EXPECT_EQ(to.FieldLength, 5);
  EXPECT_TRUE(to.IgnoreErrors);
  TCRMapRule plain(nullptr);
  plain.Assign(from);
  EXPECT_EQ(plain.FieldType, dtString);
  EXPECT_EQ(plain.DBLengthMin, 1);
}
