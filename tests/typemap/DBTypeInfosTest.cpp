// The database type catalogue, its check of a rule's database part, and the
// type mapping's own format settings after start-up.
#include <gtest/gtest.h>

#include "tests/support/MessageOf.h"
#include "typemap/CRDataTypeMap.h"

namespace {

// 401: neither length nor scale; 402: length only; 403: both.
class Catalogue : public testing::Test {
protected:
  void SetUp() override {
    infos.Add(401, "Integer", false, false);
    infos.Add(402, "VarChar", true, false);
    infos.Add(403, "Decimal", true, true);
  }
  // The message of the check's error; "" when the rule is valid.
  std::string Check(uint16_t type, int32_t lmin, int32_t lmax, int32_t smin, int32_t smax,
                    bool mustBeDefined) {
    std::exception_ptr error = infos.CheckDBTypeInfo(type, lmin, lmax, smin, smax, mustBeDefined);
    if (!error) return "";
    return MessageOf<EInvalidDBTypeMapping>([&] { std::rethrow_exception(error); });
  }
  TDBTypeInfos infos;
};

}  // namespace

TEST_F(Catalogue, CheckTexts) {
  struct Case {
    uint16_t type;
    int32_t lmin, lmax, smin, smax;
    bool mustBeDefined;
    const char* message;
  } cases[] = {
      {0, 5, 5, -1, -1, false, ""},
      {0, -1, -1, -1, -1, true, "Database type is not defined"},
      {999, -1, -1, -1, -1, false, "Unsupported database type: 999"},
      {401, -1, -1, -1, -1, true, ""},
      {401, 0, -1, -1, -1, true, "Length can't be specified for the \"Integer\" database type"},
      {401, -1, 0, -1, -1, true, "Length can't be specified for the \"Integer\" database type"},
      // Both kinds of bounds on a type without either: the length decides.
      {401, 1, 2, 3, 4, true, "Length can't be specified for the \"Integer\" database type"},
      {402, 1, 10, -1, -1, true, ""},
      {402, -1, -1, 2, -1, true, "Scale can't be specified for the \"VarChar\" database type"},
      {403, 1, 18, 0, 4, true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(c.type, c.lmin, c.lmax, c.smin, c.smax, c.mustBeDefined), c.message)
        << c.type << " " << c.lmin << " " << c.smin;
}

TEST_F(Catalogue, CheckReturnsTheErrorKind) {
  std::exception_ptr error = infos.CheckDBTypeInfo(0, -1, -1, -1, -1, true);
  ASSERT_TRUE(error);
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { std::rethrow_exception(error); }),
            "EInvalidDBTypeMapping: Database type is not defined");
}

TEST_F(Catalogue, FirstRegistrationStays) {
  infos.Add(407, "First", true, false);
  infos.Add(407, "Second", false, true);
  EXPECT_EQ(infos.Count(), 4);
  const TDBTypeInfo* info = infos.FindTypeInfo(407);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Name, "First");
  EXPECT_TRUE(info->HasLength);
  EXPECT_FALSE(info->HasScale);
  EXPECT_EQ(infos.Items(3), info);
  EXPECT_EQ(infos.FindTypeInfo(408), nullptr);
}

// Runs the type mapping's start-up again on its own objects, restoring the
// program's afterwards (other tests' parses rewrite the settings).
class TypeMapStartUp : public testing::Test {
protected:
  void SetUp() override {
    savedSettings = DataTypeMapFormatSettings();
    savedInfos = DBTypeInfos;
    DBTypeInfos = nullptr;
    DataTypeMapFormatSettings().ShortDateFormat = "left over";
    CRDataTypeMapInit();
  }
  void TearDown() override {
    CRDataTypeMapFinal();
    DBTypeInfos = savedInfos;
    DataTypeMapFormatSettings() = savedSettings;
  }
  TFormatSettings savedSettings;
  TDBTypeInfos* savedInfos = nullptr;
};

TEST_F(TypeMapStartUp, CopiesSevenValuesOfTheModuleSettings) {
  ASSERT_NE(DBTypeInfos, nullptr);
  EXPECT_EQ(DBTypeInfos->Count(), 0);
  const TFormatSettings& s = DataTypeMapFormatSettings();
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  // Everything else is empty, though the process-wide settings have values.
  EXPECT_EQ(s.ThousandSeparator, 0);
  EXPECT_NE(DefaultFormatSettings().ThousandSeparator, 0);
  EXPECT_EQ(s.LongDateFormat, "");
  EXPECT_EQ(s.ShortTimeFormat, "");
  EXPECT_EQ(s.LongMonthNames[0], "");
  EXPECT_EQ(s.ShortDayNames[0], "");
}

TEST_F(TypeMapStartUp, FinalFreesTheCatalogueAndEmptiesTheSettings) {
  DBTypeInfos->Add(401, "Integer", false, false);
  CRDataTypeMapFinal();
  EXPECT_EQ(DBTypeInfos, nullptr);
  EXPECT_EQ(DataTypeMapFormatSettings().ShortDateFormat, "");
  EXPECT_EQ(DataTypeMapFormatSettings().DecimalSeparator, 0);
  CRDataTypeMapInit();  // for TearDown
}
