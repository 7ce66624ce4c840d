// The InterBase and Firebird database types (401 to 425) in the catalogue,
// the column-type to database-type function, the provider's mapping rule
// with its character-set condition, and its converter registry.
#pragma once

#include <cstdint>
#include <string>

#include "typemap/CRDataTypeMap.h"

// Database type codes of the provider (its number is 400).
inline constexpr uint16_t ibcBoolean = 401;
inline constexpr uint16_t ibcSmallint = 402;
inline constexpr uint16_t ibcInteger = 403;
inline constexpr uint16_t ibcBigint = 404;
inline constexpr uint16_t ibcFloat = 405;
inline constexpr uint16_t ibcDouble = 406;
inline constexpr uint16_t ibcDecimal = 407;
inline constexpr uint16_t ibcNumeric = 408;
inline constexpr uint16_t ibcDate = 409;
inline constexpr uint16_t ibcTime = 410;
inline constexpr uint16_t ibcTimestamp = 411;
inline constexpr uint16_t ibcChar = 412;
inline constexpr uint16_t ibcVarchar = 413;
inline constexpr uint16_t ibcBinary = 414;
inline constexpr uint16_t ibcVarbinary = 415;
inline constexpr uint16_t ibcBlob = 416;
inline constexpr uint16_t ibcText = 417;
inline constexpr uint16_t ibcArray = 418;  // given to array columns, never catalogued
inline constexpr uint16_t ibcInt128 = 419;
inline constexpr uint16_t ibcDecFloat16 = 420;
inline constexpr uint16_t ibcDecFloat34 = 421;
inline constexpr uint16_t ibcTimeTZ = 422;
inline constexpr uint16_t ibcTimeStampTZ = 423;
inline constexpr uint16_t ibcTimeTZEx = 424;
inline constexpr uint16_t ibcTimeStampTZEx = 425;

inline constexpr int32_t IBCProvider = 400;

// The database type of a column from its descriptor type (without the null
// bit) and sub type (the character set of a text); 0 when none fits.
uint16_t GetDBType(int16_t SQLType, int16_t SubType);
// INT128, and DECIMAL or NUMERIC wider than 19 digits.
bool IsLargeNumeric(uint16_t DBType, int32_t Precision);
// The SQL type of a column in generated statements; raises "Unknown data
// type" for a data type with no SQL form. Flag is accepted and unused.
std::string GetSQLTypeName(uint16_t DataType, int32_t Length, int32_t Precision, int32_t Scale,
                           int16_t SQLType, int16_t SubType, bool Flag = false);
// The SQL type of a time-zone or wide numeric descriptor type, else empty.
std::string GetTimeZoneSQLTypeName(int16_t SQLType, int32_t Precision, int32_t Scale);

// A mapping rule that may also require a character set (-1: any).
class TIBCMapRule : public TCRMapRule {
  IB_OBJECT_CLASS(TIBCMapRule, TCRMapRule)

public:
  explicit TIBCMapRule(TCollection* Collection) : TCRMapRule(Collection) {}
  static TCRMapRule* Create(TCollection* Collection) { return new TIBCMapRule(Collection); }

  int32_t CharsetId = -1;

protected:
  void AssignTo(TPersistent* Dest) const override;
};

class TIBCMapRules : public TCRMapRules {
  IB_OBJECT_CLASS(TIBCMapRules, TCRMapRules)

public:
  TIBCMapRules() = default;
  static TCRMapRules* Create() { return new TIBCMapRules(); }

  TCRMapRuleClass GetMapRuleClass() const override { return &TIBCMapRule::Create; }
  TConverterManager* GetConverterManager() const override;

  // The first rule with a database type that admits the column, its
  // character set included (a rule of another class admits any); nil when none.
  static TCRMapRule* FindDBTypeRule(const TCRMapRules* Rules, uint16_t DBType, int32_t DBLength,
                                    int32_t DBScale, int32_t CharsetId);
  // AddRule, then the rule's character set.
  TCRMapRule* AddRuleWithCharset(const std::string& FieldName, uint16_t DBType,
                                 int32_t DBLengthMin, int32_t DBLengthMax, int32_t DBScaleMin,
                                 int32_t DBScaleMax, uint16_t FieldType, int32_t FieldLength,
                                 int32_t FieldScale, bool IgnoreErrors, const std::string& Format,
                                 int32_t CharsetId);
};

// The provider's registry: the database-type to data-type pairs it allows.
class TIBCConverterManager : public TConverterManager {
  IB_OBJECT_CLASS(TIBCConverterManager, TConverterManager)

public:
  TIBCConverterManager();
  int32_t GetDBProvider() const override { return IBCProvider; }
};

// Exists between IBCDataTypeMapInit and IBCDataTypeMapFinal.
extern TIBCConverterManager* IBCConverterManager;

// Start-up (after the catalogue exists): the 24 types join the catalogue,
// then the registry is made. The catalogue keeps its entries at the end.
void IBCDataTypeMapInit();
void IBCDataTypeMapFinal();
