// The InterBase type catalogue, GetDBType and the SQL type names, the
// provider's mapping rules and its converter registry.
#include "interbase/IBCDataTypeMap.h"

#include "foundation/DAConsts.h"
#include "interbase/IBCError.h"
#include "runtime/Numbers.h"

// The registry is created by IBCDataTypeMapInit and cleared by IBCDataTypeMapFinal.
// TIBCMapRules::GetConverterManager hands out this pointer, so it is null before start-up and
// after finalisation.
TIBCConverterManager* IBCConverterManager = nullptr;

// Worked example: GetDBType(496, 1) reaches exact(ibcInteger), which returns ibcNumeric for sub
// type 1. GetDBType(496, 0) gives ibcInteger, and GetDBType(496, 3) gives 0.
uint16_t GetDBType(int16_t SQLType, int16_t SubType) {
  // An exact numeric is stored in an integer of its width; the sub type
  // says whether it was declared NUMERIC (1) or DECIMAL (2).
  auto exact = [SubType](uint16_t plain) -> uint16_t {
    // A sub type outside 0 to 2 returns 0, the same result as an unknown descriptor type, so
    // callers cannot tell the two apart.
    switch (SubType) {
      case 0: return plain;
      case 1: return ibcNumeric;
      case 2: return ibcDecimal;
      default: return 0;
    }
  };
  switch (SQLType) {
    // For fixed and varying text, sub type 1 gives the binary form. Any other sub type, being a
    // character set, keeps the text form.
    case 448: return SubType == 1 ? ibcVarbinary : ibcVarchar;  // varying text
    case 452: return SubType == 1 ? ibcBinary : ibcChar;        // fixed text
    case 480: return ibcDouble;
    case 482: return ibcFloat;
    case 500: return exact(ibcSmallint);
    case 496: return exact(ibcInteger);
    case 580: return exact(ibcBigint);
    case 32752: return exact(ibcInt128);
    case 510: return ibcTimestamp;
    case 520:  // blob
    case 550:  // quad
      // This is the opposite sense to text columns: here sub type 1 gives ibcText and any other
      // sub type gives ibcBlob.
      return SubType == 1 ? ibcText : ibcBlob;
    case 540: return ibcArray;
    case 560: return ibcTime;
    case 570: return ibcDate;
    case 590:    // InterBase's Boolean
    case 32764:  // Firebird's
      return ibcBoolean;
    case 32748: return ibcTimeStampTZEx;
    case 32750: return ibcTimeTZEx;
    case 32754: return ibcTimeStampTZ;
    case 32756: return ibcTimeTZ;
    case 32760: return ibcDecFloat16;
    case 32762: return ibcDecFloat34;
    default: return 0;
  }
}

// Examples: (ibcNumeric, 18) is false, (ibcDecimal, 20) is true, and ibcInt128 is true at any
// precision. ibcBigint is never large.
bool IsLargeNumeric(uint16_t DBType, int32_t Precision) {
  return DBType == ibcInt128 ||
         ((DBType == ibcDecimal || DBType == ibcNumeric) && Precision > 19);
}

// No range check is made. For example, NumericName(18, 4) gives "NUMERIC(18,4)".
static std::string NumericName(int32_t Precision, int32_t Scale) {
  return "NUMERIC(" + IntToStr(Precision) + "," + IntToStr(Scale) + ")";
}

// Any descriptor type not listed returns an empty text. GetSQLTypeName tests that empty result to
// fall back to its plain name.
std::string GetTimeZoneSQLTypeName(int16_t SQLType, int32_t Precision, int32_t Scale) {
  switch (SQLType) {
    case 32748:
    case 32754:
      return "TIMESTAMP WITH TIME ZONE";
    case 32750:
    case 32756:
      return "TIME WITH TIME ZONE";
    // A precision of 0 or less names a plain INT128 column. With precision 38 and scale 2 the
    // result is "NUMERIC(38,2)".
    case 32752: return Precision <= 0 ? "INT128" : NumericName(Precision, Scale);
    case 32760: return "DECFLOAT(16)";
    case 32762: return "DECFLOAT(34)";
    default: return "";
  }
}

// The data type chooses the name, but in the cases wrapped by zonedOr a time-zone or wide-numeric
// SQLType overrides it. For example, dtFMTBCD with SQLType 32752 and precision 0 returns "INT128"
// rather than "NUMERIC(0,0)".
std::string GetSQLTypeName(uint16_t DataType, int32_t Length, int32_t Precision, int32_t Scale,
                           int16_t SQLType, int16_t SubType, bool) {
  const std::string zoned = GetTimeZoneSQLTypeName(SQLType, Precision, Scale);
  auto zonedOr = [&zoned](std::string plain) { return zoned.empty() ? plain : zoned; };
  const std::string length = IntToStr(Length);
  switch (DataType) {
    case dtUnknown:
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtFixedChar:
    case dtFixedWideChar:
      return zonedOr("VARCHAR(" + length + ")");
    case dtInt8:
    case dtInt16:
      return "SMALLINT";
    case dtInt32:
    // Unsigned types move up one signed size so that their full range fits: dtUInt16 becomes
    // INTEGER and dtUInt32 becomes BIGINT.
    case dtUInt16:
      return "INTEGER";
    case dtInt64:
    case dtUInt32:
      return "BIGINT";
    case dtSingle: return "FLOAT";
    case dtFloat:
    case dtCurrency:
      return "DOUBLE PRECISION";
    case dtBCD:
    case dtFMTBCD:
      return zonedOr(NumericName(Precision, Scale));
    case dtDate: return "DATE";
    case dtTime: return zonedOr("TIME");
    case dtDateTime:
    case dtSQLTimeStamp:
      return zonedOr("TIMESTAMP");
    case dtBoolean: return "BOOLEAN";
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      // A text column of a real character set stays text.
      if ((SQLType == 452 || SQLType == 448) && (SubType & 0xFF) != 1)
        return "VARCHAR(" + length + ")";
      // This is reached by non-text descriptors, and by text descriptors whose sub type has 1 in
      // its low byte. With a length of 0 or less the result is BLOB. With length 16, SQLType 452
      // gives "CHAR(16) CHARACTER SET OCTETS" and any other SQLType gives the VARCHAR form.
      if (Length <= 0) return "BLOB";
      if (SQLType == 452) return "CHAR(" + length + ") CHARACTER SET OCTETS";
      return "VARCHAR(" + length + ") CHARACTER SET OCTETS";
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      return "BLOB";
    // These four return zoned without a fallback, so the result is empty when SQLType is not one
    // that GetTimeZoneSQLTypeName names.
    case 102:  // the four time-zone data types of the provider
    case 103:
    case 104:
    case 105:
      return zoned;
    default: RaiseError(SUnknownDataType);
  }
}

// A TIBCMapRule destination gets the base fields through CopyTo and then the character set. Any
// other destination is handled by the base class's AssignTo.
void TIBCMapRule::AssignTo(TPersistent* Dest) const {
  if (auto* rule = dynamic_cast<TIBCMapRule*>(Dest)) {
    CopyTo(rule);
    rule->CharsetId = CharsetId;
  } else {
    TCRMapRule::AssignTo(Dest);
  }
}

TConverterManager* TIBCMapRules::GetConverterManager() const { return IBCConverterManager; }

// The scan runs in collection order, so the earliest matching rule wins. A rule with DBType 0 is
// skipped, and RuleMatches checks length and scale. A TIBCMapRule whose CharsetId is not -1 must
// then equal the column's. For example, with rules [varchar charset 4, varchar charset -1] and
// CharsetId 3, the second rule is returned.
TCRMapRule* TIBCMapRules::FindDBTypeRule(const TCRMapRules* Rules, uint16_t DBType,
                                         int32_t DBLength, int32_t DBScale, int32_t CharsetId) {
  for (int i = 0; i < Rules->Count(); ++i) {
    TCRMapRule* rule = Rules->GetItem(i);
    if (rule->DBType == 0 || !RuleMatches(rule, DBType, DBLength, DBScale)) continue;
    auto* ibcRule = dynamic_cast<TIBCMapRule*>(rule);
    if (ibcRule && ibcRule->CharsetId != -1 && ibcRule->CharsetId != CharsetId) continue;
    return rule;
  }
  return nullptr;
}

TCRMapRule* TIBCMapRules::AddRuleWithCharset(const std::string& FieldName, uint16_t DBType,
                                             int32_t DBLengthMin, int32_t DBLengthMax,
                                             int32_t DBScaleMin, int32_t DBScaleMax,
                                             uint16_t FieldType, int32_t FieldLength,
                                             int32_t FieldScale, bool IgnoreErrors,
                                             const std::string& Format, int32_t CharsetId) {
  TCRMapRule* rule = AddRule(FieldName, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax,
                             FieldType, FieldLength, FieldScale, IgnoreErrors, Format);
  // If AddRule yields a rule of another class, the character set is not stored, and FindDBTypeRule
  // lets that rule match any character set.
  if (auto* ibcRule = dynamic_cast<TIBCMapRule*>(rule)) ibcRule->CharsetId = CharsetId;
  return rule;
}

TIBCConverterManager::TIBCConverterManager() {
  // pairs registers direct database-type to data-type conversions. fetchedAs names an intermediate
  // fetch type. wide registers with the extra -1 arguments shown and the data type in last
  // position.
  auto pairs = [this](uint16_t dbType, std::initializer_list<uint16_t> dataTypes) {
    for (uint16_t dataType : dataTypes) AddFetchConverter(dbType, dataType);
  };
  // Kept in a type of its own, then converted.
  auto fetchedAs = [this](uint16_t dbType, uint16_t dataType, uint16_t fetchType) {
    AddFetchConverter(dbType, dataType, fetchType, nullptr, nullptr);
  };
  auto wide = [this](uint16_t dbType, std::initializer_list<uint16_t> dataTypes) {
    for (uint16_t dataType : dataTypes) AddFetchConverter(dbType, 19, -1, -1, -1, dataType);
  };

  pairs(ibcSmallint, {dtSingle, dtFloat, dtExtended});
  pairs(ibcFloat, {dtSingle, dtExtended});
  // DECIMAL and NUMERIC get the same three targets. A dtBCD field is fetched as dtFloat first.
  for (uint16_t exact : {ibcDecimal, ibcNumeric}) {
    pairs(exact, {dtFloat});
    fetchedAs(exact, dtBCD, dtFloat);
    pairs(exact, {dtFMTBCD});
  }
  pairs(ibcChar, {dtString});
  // Fixed-width character fields from CHAR columns are fetched through the matching variable
  // string type.
  fetchedAs(ibcChar, dtFixedChar, dtString);
  pairs(ibcChar, {dtWideString});
  fetchedAs(ibcChar, dtFixedWideChar, dtWideString);
  // In this registry, INT128 and both DECFLOAT types can feed only FMTBCD or text fields.
  for (uint16_t numeric : {ibcInt128, ibcDecFloat16, ibcDecFloat34})
    pairs(numeric, {dtFMTBCD, dtString, dtWideString});
  pairs(ibcTimeTZ, {dtTime, dtDateTime, dtString, dtWideString});
  pairs(ibcTimeTZEx, {dtTime, dtDateTime, dtString, dtWideString});
  pairs(ibcTimeStampTZ, {dtDateTime, dtString, dtWideString});
  pairs(ibcTimeStampTZEx, {dtDateTime, dtString, dtWideString});
  // Wider than a 64-bit integer holds: only as text.
  wide(ibcDecimal, {dtWideString, dtString});
  wide(ibcNumeric, {dtWideString, dtString});
  pairs(ibcVarchar, {dtString, dtWideString});
  // Both blob kinds can feed memo fields directly, and string fields through a memo fetch.
  for (uint16_t blob : {ibcBlob, ibcText}) {
    pairs(blob, {dtMemo, dtWideMemo});
    fetchedAs(blob, dtString, dtMemo);
    fetchedAs(blob, dtWideString, dtWideMemo);
  }
}

void IBCDataTypeMapInit() {
  // Each row holds a catalogue code, its display name, and whether a length and a scale go with
  // it.
  struct TypeRow {
    uint16_t Code;
    const char* Name;
    bool HasLength;
    bool HasScale;
  };
  static const TypeRow types[] = {
      {ibcBoolean, "Boolean", false, false},
      {ibcSmallint, "SmallInt", false, false},
      {ibcInteger, "Integer", false, false},
      {ibcBigint, "BigInt", false, false},
      {ibcFloat, "Float", false, false},
      {ibcDouble, "Double", false, false},
      {ibcDecimal, "Decimal", true, true},
      {ibcNumeric, "Numeric", true, true},
      {ibcDate, "Date", false, false},
      {ibcTime, "Time", false, false},
      {ibcTimestamp, "TimeStamp", false, false},
      {ibcChar, "Char", true, false},
      {ibcVarchar, "Varchar", true, false},
      {ibcBinary, "Binary", true, false},
      {ibcVarbinary, "Varbinary", true, false},
      {ibcBlob, "Blob", false, false},
      {ibcText, "Text", false, false},
      {ibcInt128, "Int128", false, false},
      {ibcDecFloat16, "DecFloat(16)", false, false},
      {ibcDecFloat34, "DecFloat(34)", false, false},
      {ibcTimeTZ, "Time With Time Zone", false, false},
      {ibcTimeStampTZ, "TimeStamp With Time Zone", false, false},
      {ibcTimeTZEx, "Extended Time With Time Zone", false, false},
      {ibcTimeStampTZEx, "Extended TimeStamp With Time Zone", false, false},
  };
  // Rows are added in table order. The registry is built only after all of them are catalogued.
  for (const TypeRow& t : types) DBTypeInfos->Add(t.Code, t.Name, t.HasLength, t.HasScale);
  IBCConverterManager = new TIBCConverterManager();
}

void IBCDataTypeMapFinal() {
  // Deleting null is a no-op, so a second call does nothing. The catalogue entries added by Init
  // remain.
  delete IBCConverterManager;
  IBCConverterManager = nullptr;
}
