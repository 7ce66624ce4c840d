// SQL descriptor areas in the client's two published layouts: the area one
// statement side owns (TSQLDA), the accessor of one of its variables
// (TSQLVARAccessor), the SQL type codes, and a parameter's shape described
// from a variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Object.h"

class TGDSConnection;

// The area header both layouts share, as the client API publishes it; the
// first variable follows at XSQLDAHeaderSize (the client's own struct ends in
// a one-variable array there).
struct XSQLDA {
  int16_t version;
  char sqldaid[8];
  int32_t sqldabc;
  int16_t sqln;  // variables allocated
  int16_t sqld;  // variables the server described
};
inline constexpr size_t XSQLDAHeaderSize = 24;

// One variable of a version-1 area (clients before 7.0).
struct XSQLVAR_V1 {
  int16_t sqltype;  // bit 0: nullable
  int16_t sqlscale;
  int16_t sqlsubtype;
  int16_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  int16_t sqlname_length;
  char sqlname[32];
  int16_t relname_length;
  char relname[32];
  int16_t ownname_length;
  char ownname[32];
  int16_t aliasname_length;
  char aliasname[32];
};

// One variable of a version-2 area: adds the precision, names of 68 bytes.
struct XSQLVAR {
  int16_t sqltype;
  int16_t sqlscale;
  int16_t sqlprecision;
  int16_t sqlsubtype;
  int16_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  int16_t sqlname_length;
  char sqlname[68];
  int16_t relname_length;
  char relname[68];
  int16_t ownname_length;
  char ownname[68];
  int16_t aliasname_length;
  char aliasname[68];
};

static_assert(sizeof(XSQLDA) <= XSQLDAHeaderSize && offsetof(XSQLDA, sqld) == 18);
static_assert(sizeof(XSQLVAR_V1) == 160 && sizeof(XSQLVAR) == 312);

// The layout of an area: vtGDS is version 1, vtGDS7 version 2.
enum TXSQLVARType { vtGDS = 0, vtGDS7 = 1 };

// vtGDS7 for a client of version 7.0 or later (fixed point, 70000), else vtGDS.
TXSQLVARType XSQLVARTypeForVersion(int64_t ClientVersion);

// SQL type codes of a variable (sqltype without the nullable bit).
inline constexpr int16_t SQL_VARYING = 448;
inline constexpr int16_t SQL_TEXT = 452;
inline constexpr int16_t SQL_DOUBLE = 480;
inline constexpr int16_t SQL_FLOAT = 482;
inline constexpr int16_t SQL_LONG = 496;
inline constexpr int16_t SQL_SHORT = 500;
inline constexpr int16_t SQL_TIMESTAMP = 510;
inline constexpr int16_t SQL_BLOB = 520;
inline constexpr int16_t SQL_ARRAY = 540;
inline constexpr int16_t SQL_QUAD = 550;  // the older blob id, read as SQL_BLOB
inline constexpr int16_t SQL_TYPE_TIME = 560;
inline constexpr int16_t SQL_TYPE_DATE = 570;
inline constexpr int16_t SQL_INT64 = 580;
inline constexpr int16_t SQL_BOOLEAN = 590;  // InterBase's, 2 bytes
inline constexpr int16_t SQL_TIMESTAMP_TZ_EX = 32748;
inline constexpr int16_t SQL_TIME_TZ_EX = 32750;
inline constexpr int16_t SQL_INT128 = 32752;
inline constexpr int16_t SQL_TIMESTAMP_TZ = 32754;
inline constexpr int16_t SQL_TIME_TZ = 32756;
inline constexpr int16_t SQL_DEC16 = 32760;
inline constexpr int16_t SQL_DEC34 = 32762;
inline constexpr int16_t SQL_FB_BOOLEAN = 32764;  // Firebird's, 1 byte

// The bytes a value of the type takes in the data area: sqllen + 2 for
// varying text, sqllen for fixed text, the type's width otherwise; -1 for an
// unknown code.
int32_t SQLTypeDataSize(int16_t SQLType, int32_t SQLLen);

// Data types of the provider's time-zone parameters, beside the shared codes.
inline constexpr uint16_t dtTimeTZEx = 102;
inline constexpr uint16_t dtTimeStampTZEx = 103;
inline constexpr uint16_t dtTimeTZ = 104;
inline constexpr uint16_t dtTimeStampTZ = 105;

class TSQLDA;

// Reads and writes one variable of an area at its layout's offsets. Owned by
// its area; points into the area's memory, so it lives no longer.
class TSQLVARAccessor : public TObject {
  IB_OBJECT_CLASS(TSQLVARAccessor, TObject)

public:
  TSQLVARAccessor(TSQLDA* Owner, uint8_t* Var, TXSQLVARType Layout)
      : FOwner(Owner), FVar(Var), FLayout(Layout) {}

  TSQLDA* Owner() const { return FOwner; }
  uint8_t* Var() const { return FVar; }
  TXSQLVARType Layout() const { return FLayout; }

  // Without the nullable bit; the setter writes the whole code.
  int16_t SqlType() const;
  void SetSqlType(int16_t Value);
  bool IsNullable() const;
  int16_t SqlScale() const;
  void SetSqlScale(int16_t Value);
  // A version-1 variable has none: reads 0, writes nothing.
  int16_t SqlPrecision() const;
  void SetSqlPrecision(int16_t Value);
  int16_t SqlSubType() const;
  void SetSqlSubType(int16_t Value);
  // The character set of a text value (CHAR, VARCHAR: the sub type's low
  // byte) or of a text BLOB (the scale); 0 (NONE) for any other.
  uint16_t TextCharsetId() const;
  // Unsigned: a length of 40000 reads 40000.
  uint16_t SqlLen() const;
  void SetSqlLen(uint16_t Value);
  void* SqlData() const;
  void SetSqlData(void* Value);
  int16_t* SqlInd() const;
  void SetSqlInd(int16_t* Value);

  // Exactly the length field's bytes, decoded as UTF-8 when the area's
  // connection uses Unicode. A length beyond the field reads the field.
  std::string SqlName() const { return GetName(0); }
  std::string RelName() const { return GetName(1); }
  std::string OwnName() const { return GetName(2); }
  std::string AliasName() const { return GetName(3); }
  // Length and bytes; a name that leaves no room for the terminator the
  // client may look for (31 bytes in version 1, 67 in version 2) is refused.
  void SetSqlName(const std::string& Value) { SetName(0, Value); }
  void SetRelName(const std::string& Value) { SetName(1, Value); }
  void SetOwnName(const std::string& Value) { SetName(2, Value); }
  void SetAliasName(const std::string& Value) { SetName(3, Value); }

  // The column's name as the record set stores it; empty at first.
  std::string FullName;

private:
  std::string GetName(int Which) const;
  void SetName(int Which, const std::string& Value);

  TSQLDA* FOwner;
  uint8_t* FVar;
  TXSQLVARType FLayout;
};

// One descriptor area: owns its zero-filled memory and one accessor per
// allocated variable. The connection, when given, decides by its Unicode
// setting how names read; it outlives the area.
class TSQLDA : public TObject {
  IB_OBJECT_CLASS(TSQLDA, TObject)

public:
  TSQLDA(TGDSConnection* Connection, TXSQLVARType Layout)
      : FConnection(Connection), FLayout(Layout) {}
  ~TSQLDA() override;
  TSQLDA(const TSQLDA&) = delete;
  TSQLDA& operator=(const TSQLDA&) = delete;

  // Nothing for a negative count or when the area already has Count
  // variables; otherwise a new zeroed area of Count variables with its
  // version, sqln and sqld set, replacing the old one and its accessors.
  void AllocVars(int Count);
  // Releases the area and its accessors; nothing when there is none.
  void FreeVars();
  // Describes the area by Describe (one client call filling it). The area
  // keeps the size of its last description, so a statement of the same
  // shape is described by one call; a different count takes a new area of
  // that size and a second call. Afterwards sqln and sqld agree, and every
  // variable is as a new area's would be but for what the call wrote. A
  // failed call leaves no area.
  void DescribeSized(const std::function<void()>& Describe);
  // A description kept: KeepDescription copies the area as it stands (just
  // described); PutBackDescription makes the area that copy again, its count
  // and every variable as they were then, and answers false when nothing is
  // kept; ForgetDescription drops the copy. A prepared statement's
  // description does not change, so its owner describes it once.
  void KeepDescription();
  bool PutBackDescription();
  void ForgetDescription() { FDescribed.clear(); }

  // Variable I, counted from 0.
  TSQLVARAccessor* GetVar(int I) const;
  int VarCount() const { return static_cast<int>(FVars.size()); }

  // What the client takes; nil until allocated.
  XSQLDA* Area() const { return reinterpret_cast<XSQLDA*>(FArea.get()); }
  // The area's bytes: 24 plus the variables.
  size_t AreaSize() const { return FAreaSize; }
  TXSQLVARType Layout() const { return FLayout; }
  TGDSConnection* Connection() const { return FConnection; }
  // The connection's Unicode setting; without one, names are bytes as they are.
  bool UseUnicode() const;

  // Header fields; 0 and no write without an area.
  int16_t Version() const;
  void SetVersion(int16_t Value);
  int16_t SqlN() const;
  void SetSqlN(int16_t Value);
  int16_t SqlD() const;
  void SetSqlD(int16_t Value);
  int32_t SqlDabc() const;
  void SetSqlDabc(int32_t Value);

private:
  template <typename T>
  T ReadHeader(size_t Offset) const;
  template <typename T>
  void WriteHeader(size_t Offset, T Value);

  TGDSConnection* FConnection;
  TXSQLVARType FLayout;
  std::unique_ptr<uint8_t[]> FArea;
  size_t FAreaSize = 0;
  std::vector<std::unique_ptr<TSQLVARAccessor>> FVars;
  std::vector<uint8_t> FDescribed;  // the kept description; empty when none
};

// What a parameter's description depends on besides its variable: the
// connection's settings, with the command's own BCD switches or-ed in.
struct TDescribeSettings {
  bool EnableBCD = false;         // core property 27, connection or command
  bool EnableFMTBCD = false;      // core property 28, connection or command
  bool ConnectionFMTBCD = false;  // property 28 of the connection alone
  bool CommandFMTBCD = false;     // property 28 of the command alone
  bool EnableMemos = false;       // provider property 1008
  bool NumericAsBCD = false;      // provider property 1023
  bool TimeZoneObjects = false;   // provider property 1047
  int32_t SQLDialect = 3;
  bool UseUnicode = false;
  uint16_t CharsetId = 0;         // the connection's character set
  int64_t ClientVersion = 0;      // fixed point, 70000 for 7.0
};

// A parameter's data type, sub data type, size, precision and scale.
struct TParamShape {
  uint16_t DataType = 0;
  uint16_t SubDataType = 0;
  int32_t Size = 0;
  int32_t Precision = 0;
  int32_t Scale = 0;
};

// The shape a parameter of shape Current gets from variable Var: size,
// precision and scale start at 0, the data type and sub data type stay
// where the variable's type gives none. BytesPerChar (the connection's for
// the variable's character set) is read for Unicode texts only, whose sqllen
// is rewritten to the size in characters times it; below 1 it counts as 1.
// For the text codes the caller stores the data type keeping the value
// (TextKeepsValue); for the others it goes through the parameter's setter
// when it changed.
TParamShape DescribeVarShape(TSQLVARAccessor& Var, const TDescribeSettings& Settings,
                             int32_t BytesPerChar, const TParamShape& Current);
// True for the codes whose data type is stored without dropping the value.
bool TextKeepsValue(int16_t SQLType);
