// Descriptor areas: the owner of one area, the accessor of one variable at
// its layout's offsets, the type codes' data sizes and the description of a
// parameter from a variable.
#include "interbase/IBCSQLDA.h"

#include <cstring>

#include "interbase/IBCCall.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCEncodings.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"

namespace {

// Where a layout keeps each field of a variable; -1 for none.
struct TVarOffsets {
  // These are byte offsets of each field inside one variable of a given layout.
  size_t Type, Scale, Subtype, Len, Data, Ind;
  // Precision is signed because the V1 layout has no such field, and -1 marks that.
  ptrdiff_t Precision;
  size_t NameLength[4];  // sqlname, relname, ownname, aliasname
  size_t Name[4];
  // This is the capacity of one name array. All four names share it because it is taken from
  // sqlname's size.
  size_t NameSize;
};

// Computed at compile time from the layout's struct. Precision is passed in because only one
// layout has it.
template <typename V>
constexpr TVarOffsets OffsetsOf(ptrdiff_t Precision) {
  return {offsetof(V, sqltype),
          offsetof(V, sqlscale),
          offsetof(V, sqlsubtype),
          offsetof(V, sqllen),
          offsetof(V, sqldata),
          offsetof(V, sqlind),
          Precision,
          {offsetof(V, sqlname_length), offsetof(V, relname_length), offsetof(V, ownname_length),
           offsetof(V, aliasname_length)},
          {offsetof(V, sqlname), offsetof(V, relname), offsetof(V, ownname),
           offsetof(V, aliasname)},
          sizeof(V::sqlname)};
}

constexpr TVarOffsets kOffsetsV1 = OffsetsOf<XSQLVAR_V1>(-1);
constexpr TVarOffsets kOffsetsV2 = OffsetsOf<XSQLVAR>(offsetof(XSQLVAR, sqlprecision));

// vtGDS7 selects the XSQLVAR layout, and any other value selects V1.
const TVarOffsets& Offsets(TXSQLVARType Layout) {
  return Layout == vtGDS7 ? kOffsetsV2 : kOffsetsV1;
}

// The area is the client's memory, handed over as it is: fields are read and
// written by copy, never through a cast pointer.
template <typename T>
T Load(const uint8_t* Base, size_t Offset) {
  // Copying through memcpy keeps the read free of alignment and aliasing assumptions about the
  // client's memory.
  T value;
  memcpy(&value, Base + Offset, sizeof value);
  return value;
}

template <typename T>
void Store(uint8_t* Base, size_t Offset, T Value) {
  memcpy(Base + Offset, &Value, sizeof Value);
}

// This is the header version written into a new area: 2 for vtGDS7 and 1 otherwise.
int16_t AreaVersion(TXSQLVARType Layout) { return Layout == vtGDS7 ? 2 : 1; }

}  // namespace

// Client versions at or above GDSVersion70 use the layout with precision.
TXSQLVARType XSQLVARTypeForVersion(int64_t ClientVersion) {
  return ClientVersion >= GDSVersion70 ? vtGDS7 : vtGDS;
}

// Returns the bytes of the data buffer for a type. VARYING adds a 2-byte length prefix, so SQLLen
// 10 gives 12. An unknown type gives -1, which callers must check before allocating.
int32_t SQLTypeDataSize(int16_t SQLType, int32_t SQLLen) {
  switch (SQLType) {
    case SQL_VARYING: return SQLLen + 2;
    case SQL_TEXT: return SQLLen;
    case SQL_FLOAT:
    case SQL_LONG:
    case SQL_TYPE_TIME:
    case SQL_TYPE_DATE:
      return 4;
    case SQL_SHORT:
    case SQL_BOOLEAN:
      return 2;
    case SQL_DOUBLE:
    case SQL_TIMESTAMP:
    case SQL_BLOB:
    case SQL_ARRAY:
    case SQL_QUAD:
    case SQL_INT64:
    case SQL_TIME_TZ_EX:
    case SQL_TIME_TZ:
    case SQL_DEC16:
      return 8;
    case SQL_TIMESTAMP_TZ_EX:
    case SQL_TIMESTAMP_TZ:
      return 12;
    case SQL_INT128:
    case SQL_DEC34:
      return 16;
    case SQL_FB_BOOLEAN: return 1;
    default: return -1;
  }
}

// ------------------------------------------------------------ TSQLVARAccessor

int16_t TSQLVARAccessor::SqlType() const {
  // The low bit of the stored type is the nullable flag, which IsNullable reads. SqlType masks it
  // off, so a stored 7 reads as 6.
  return static_cast<int16_t>(Load<int16_t>(FVar, Offsets(FLayout).Type) & ~1);
}
// The whole value is stored, so the nullable bit comes from Value's low bit.
void TSQLVARAccessor::SetSqlType(int16_t Value) { Store(FVar, Offsets(FLayout).Type, Value); }
bool TSQLVARAccessor::IsNullable() const { return Load<int16_t>(FVar, Offsets(FLayout).Type) & 1; }

int16_t TSQLVARAccessor::SqlScale() const { return Load<int16_t>(FVar, Offsets(FLayout).Scale); }
void TSQLVARAccessor::SetSqlScale(int16_t Value) { Store(FVar, Offsets(FLayout).Scale, Value); }

// The V1 layout reads as precision 0, and its setter stores nothing.
int16_t TSQLVARAccessor::SqlPrecision() const {
  const ptrdiff_t at = Offsets(FLayout).Precision;
  return at < 0 ? 0 : Load<int16_t>(FVar, static_cast<size_t>(at));
}
void TSQLVARAccessor::SetSqlPrecision(int16_t Value) {
  const ptrdiff_t at = Offsets(FLayout).Precision;
  if (at >= 0) Store(FVar, static_cast<size_t>(at), Value);
}

int16_t TSQLVARAccessor::SqlSubType() const {
  return Load<int16_t>(FVar, Offsets(FLayout).Subtype);
}
void TSQLVARAccessor::SetSqlSubType(int16_t Value) {
  Store(FVar, Offsets(FLayout).Subtype, Value);
}

// Text types keep their character set in the subtype's low byte. Text blobs (subtype 1) keep it in
// the scale's low byte. Every other type gives 0.
uint16_t TSQLVARAccessor::TextCharsetId() const {
  switch (SqlType()) {
    case SQL_TEXT:
    case SQL_VARYING: return uint16_t(SqlSubType() & 0xFF);
    case SQL_BLOB: return SqlSubType() == 1 ? uint16_t(SqlScale() & 0xFF) : 0;
    default: return 0;
  }
}

uint16_t TSQLVARAccessor::SqlLen() const { return Load<uint16_t>(FVar, Offsets(FLayout).Len); }
void TSQLVARAccessor::SetSqlLen(uint16_t Value) { Store(FVar, Offsets(FLayout).Len, Value); }

void* TSQLVARAccessor::SqlData() const { return Load<void*>(FVar, Offsets(FLayout).Data); }
void TSQLVARAccessor::SetSqlData(void* Value) { Store(FVar, Offsets(FLayout).Data, Value); }

int16_t* TSQLVARAccessor::SqlInd() const { return Load<int16_t*>(FVar, Offsets(FLayout).Ind); }
void TSQLVARAccessor::SetSqlInd(int16_t* Value) { Store(FVar, Offsets(FLayout).Ind, Value); }

// Which selects sqlname, relname, ownname or aliasname (0 to 3). A length of zero or less gives an
// empty string. Without an owner, the bytes are converted as non-Unicode.
std::string TSQLVARAccessor::GetName(int Which) const {
  const TVarOffsets& at = Offsets(FLayout);
  const int16_t length = Load<int16_t>(FVar, at.NameLength[Which]);
  if (length <= 0) return {};
  // A length the field cannot hold would read into the next field.
  const size_t n = std::min(static_cast<size_t>(length), at.NameSize);
  return ClientBytesToString(reinterpret_cast<const char*>(FVar + at.Name[Which]), n,
                             FOwner && FOwner->UseUnicode());
}

void TSQLVARAccessor::SetName(int Which, const std::string& Value) {
  const TVarOffsets& at = Offsets(FLayout);
  // One byte stays free for the terminating zero, so a NameSize of 32 allows 31 bytes at most, and
  // longer names throw.
  const size_t room = at.NameSize - 1;
  if (Value.size() > room)
    throw Exception(Format(SSQLVARNameTooLong, {Value.size(), room}));
  Store(FVar, at.NameLength[Which], static_cast<int16_t>(Value.size()));
  // Zeroing the whole array first clears any tail of a longer earlier name.
  memset(FVar + at.Name[Which], 0, at.NameSize);
  memcpy(FVar + at.Name[Which], Value.data(), Value.size());
}

// -------------------------------------------------------------------- TSQLDA

TSQLDA::~TSQLDA() { FreeVars(); }

bool TSQLDA::UseUnicode() const { return FConnection && FConnection->ConvertsUnicode(); }

// A negative count does nothing, and so does the same count over an existing area, which keeps
// that area's contents. Otherwise the old area and its accessors are freed, so earlier GetVar
// pointers dangle. A zeroed area of XSQLDALength bytes is then made, with one accessor per
// variable after the header, and version, sqln and sqld are set.
void TSQLDA::AllocVars(int Count) {
  if (Count < 0 || (FArea && SqlN() == Count)) return;
  // sqln and sqld are int16 fields.
  IB_ASSERT(Count <= INT16_MAX, "TSQLDA");
  FreeVars();
  const size_t size = XSQLDALength(static_cast<size_t>(Count), FLayout == vtGDS7);
  const size_t varSize = FLayout == vtGDS7 ? sizeof(XSQLVAR) : sizeof(XSQLVAR_V1);
  // The accessors are made before the area is published, so a failure
  // leaves no area without them.
  auto area = std::make_unique<uint8_t[]>(size);  // zero-filled
  std::vector<std::unique_ptr<TSQLVARAccessor>> vars;
  vars.reserve(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i)
    vars.push_back(std::make_unique<TSQLVARAccessor>(
        this, area.get() + XSQLDAHeaderSize + static_cast<size_t>(i) * varSize, FLayout));
  FArea = std::move(area);
  FAreaSize = size;
  FVars = std::move(vars);
  SetVersion(AreaVersion(FLayout));
  SetSqlN(static_cast<int16_t>(Count));
  SetSqlD(static_cast<int16_t>(Count));
}

// Brings the area to a clean state (a new empty area, or the current one zeroed) and runs
// Describe. If the reported sqld differs from sqln, the area is resized to sqld and Describe runs
// again when sqld is above zero. For example, an empty area and a five-column statement produce
// sqld 5, then AllocVars(5) and a second Describe. If either call throws, the scope guard frees
// the area.
void TSQLDA::DescribeSized(const std::function<void()>& Describe) {
  if (!FArea) {
    AllocVars(0);
  } else {
    // A new area's state in place: zeroed variables, sqld as sqln.
    const size_t varSize = FLayout == vtGDS7 ? sizeof(XSQLVAR) : sizeof(XSQLVAR_V1);
    // Only the variables are zeroed; the header stays, and the cached full names are cleared to
    // match.
    std::memset(FArea.get() + XSQLDAHeaderSize, 0, FVars.size() * varSize);
    for (auto& var : FVars) var->FullName.clear();
    SetSqlD(SqlN());
  }
  TScopeExit drop([this] { FreeVars(); });
  Describe();
  const int16_t count = SqlD();
  if (count != SqlN()) {
    AllocVars(count);
    if (count > 0) Describe();
  }
  drop.Dismiss();
}

// Snapshots the whole area, header and variables, including the sqldata and sqlind pointers as
// they stand.
void TSQLDA::KeepDescription() {
  FDescribed.assign(FArea.get(), FArea.get() + FAreaSize);
}

// Returns false when no snapshot exists. The variable count comes from the snapshot's size: a
// header plus three variables of size S gives (H + 3S - H) / S = 3. AllocVars keeps an area of
// that count, and the copy then overwrites it completely.
bool TSQLDA::PutBackDescription() {
  if (FDescribed.empty()) return false;
  const size_t varSize = FLayout == vtGDS7 ? sizeof(XSQLVAR) : sizeof(XSQLVAR_V1);
  AllocVars(static_cast<int>((FDescribed.size() - XSQLDAHeaderSize) / varSize));
  IB_ASSERT(FAreaSize == FDescribed.size(), "TSQLDA");
  std::memcpy(FArea.get(), FDescribed.data(), FAreaSize);
  for (auto& var : FVars) var->FullName.clear();
  return true;
}

// The accessors point into the area, so they are cleared before it is released.
void TSQLDA::FreeVars() {
  if (!FArea) return;
  FVars.clear();
  FArea.reset();
  FAreaSize = 0;
}

// The pointer stays valid only until the area is reallocated or freed.
TSQLVARAccessor* TSQLDA::GetVar(int I) const {
  IB_ASSERT(I >= 0 && I < VarCount(), "TSQLDA");
  return FVars[static_cast<size_t>(I)].get();
}

template <typename T>
T TSQLDA::ReadHeader(size_t Offset) const {
  // Without an area, every header field reads 0 and every write is dropped.
  return FArea ? Load<T>(FArea.get(), Offset) : T(0);
}

template <typename T>
void TSQLDA::WriteHeader(size_t Offset, T Value) {
  if (FArea) Store(FArea.get(), Offset, Value);
}

int16_t TSQLDA::Version() const { return ReadHeader<int16_t>(offsetof(XSQLDA, version)); }
void TSQLDA::SetVersion(int16_t Value) { WriteHeader(offsetof(XSQLDA, version), Value); }
int16_t TSQLDA::SqlN() const { return ReadHeader<int16_t>(offsetof(XSQLDA, sqln)); }
void TSQLDA::SetSqlN(int16_t Value) { WriteHeader(offsetof(XSQLDA, sqln), Value); }
int16_t TSQLDA::SqlD() const { return ReadHeader<int16_t>(offsetof(XSQLDA, sqld)); }
void TSQLDA::SetSqlD(int16_t Value) { WriteHeader(offsetof(XSQLDA, sqld), Value); }
int32_t TSQLDA::SqlDabc() const { return ReadHeader<int32_t>(offsetof(XSQLDA, sqldabc)); }
void TSQLDA::SetSqlDabc(int32_t Value) { WriteHeader(offsetof(XSQLDA, sqldabc), Value); }

// ------------------------------------------------------- describing a parameter

bool TextKeepsValue(int16_t SQLType) { return SQLType == SQL_TEXT || SQLType == SQL_VARYING; }

namespace {

// The data type of an exact numeric of the given integer type.
uint16_t ExactNumericType(uint16_t IntegerType, const TSQLVARAccessor& Var,
                          const TDescribeSettings& Settings) {
  // A scale-0 column stays an integer unless NumericAsBCD is set and the subtype is nonzero. After
  // that, scales down to -4 map to BCD when it is enabled, and dialect 1 maps to float. For
  // example, scale -2 with EnableBCD gives dtBCD, while scale -6 in dialect 3 with EnableFMTBCD
  // gives dtFMTBCD.
  if (Var.SqlScale() == 0 && !(Settings.NumericAsBCD && Var.SqlSubType() != 0))
    return IntegerType;
  if (Var.SqlScale() >= -4 && Settings.EnableBCD) return dtBCD;
  if (Settings.SQLDialect == 1) return dtFloat;
  return Settings.EnableFMTBCD ? dtFMTBCD : dtFloat;
}

uint16_t BlobType(const TSQLVARAccessor& Var, const TDescribeSettings& Settings) {
  // Only subtype-1 blobs become memos, and only when memos are enabled; all other blobs stay
  // binary.
  if (!Settings.EnableMemos || Var.SqlSubType() != 1) return dtBlob;
  if (!Settings.UseUnicode) return dtMemo;
  const uint16_t charset = Settings.CharsetId;
  // NONE (0), UNICODE_FSS (3) and UTF8 (4) read as Unicode texts through a
  // Unicode connection; InterBase's UTF8 (59) only for clients after 7.0.
  const bool wide = charset == 0 || charset == 3 || charset == 4 ||
                    (charset == 59 && Settings.ClientVersion > GDSVersion70);
  return wide ? dtWideMemo : dtMemo;
}

}  // namespace

// Starts from Current's data and subdata types with size, precision and scale set to zero, then
// picks a shape by the variable's SQL type. Unknown types keep Current's types. The wide-text
// cases also rewrite the variable's sqllen.
TParamShape DescribeVarShape(TSQLVARAccessor& Var, const TDescribeSettings& Settings,
                             int32_t BytesPerChar, const TParamShape& Current) {
  TParamShape shape{Current.DataType, Current.SubDataType, 0, 0, 0};
  const int16_t type = Var.SqlType();
  const int32_t sqlLen = Var.SqlLen();
  // The scale is kept as a magnitude, so -2 and 2 both give 2.
  const int32_t scale = Var.SqlScale() < 0 ? -Var.SqlScale() : Var.SqlScale();
  // Character set 1 in the subtype's low byte marks binary text, which maps to byte types.
  const bool octets = (Var.SqlSubType() & 0xFF) == 1;
  auto exact = [&](uint16_t integerType, int32_t precision) {
    shape.DataType = ExactNumericType(integerType, Var, Settings);
    shape.Precision = precision;
    shape.Scale = scale;
  };
  // A Unicode text counts characters; the client is told the bytes they take.
  auto wideText = [&](uint16_t dataType) {
    // A BytesPerChar below 1 counts as 1. For example, sqlLen 40 with 4 bytes per character gives
    // Size 10, and sqllen is set to ClientLength(40) for the variable's name.
    const int32_t perChar = BytesPerChar < 1 ? 1 : BytesPerChar;
    shape.DataType = dataType;
    shape.Size = sqlLen / perChar;
    Var.SetSqlLen(ClientLength(static_cast<size_t>(shape.Size * perChar), Var.SqlName()));
  };
  auto zoned = [&](uint16_t zoneType, uint16_t plainType, uint16_t zoneCode) {
    // Without zone objects, the plain date or time type is used, and the zone code goes in
    // SubDataType so the regular and extended zone forms stay distinct.
    if (Settings.TimeZoneObjects) {
      shape.DataType = zoneType;
    } else {
      shape.DataType = plainType;
      shape.SubDataType = zoneCode;
    }
    shape.Size = sqlLen;
  };
  switch (type) {
    case SQL_TEXT:
      if (octets) {
        shape.DataType = dtBytes;
        // For fixed binary text, the subdata type keeps the type the parameter had before.
        shape.SubDataType = Current.DataType;
        shape.Size = sqlLen;
      } else if (Settings.UseUnicode) {
        wideText(dtFixedWideChar);
      } else {
        shape.DataType = dtFixedChar;
        shape.Size = sqlLen;
      }
      break;
    case SQL_VARYING:
      if (octets) {
        shape.DataType = dtVarBytes;
        shape.Size = sqlLen;
      } else if (Settings.UseUnicode) {
        wideText(dtWideString);
      } else {
        shape.DataType = dtString;
        shape.Size = sqlLen;
      }
      break;
    case SQL_DOUBLE:
      shape.DataType = dtFloat;
      shape.SubDataType = dtFloat;
      break;
    case SQL_FLOAT:
      shape.DataType = dtFloat;
      shape.SubDataType = dtSingle;
      break;
    case SQL_SHORT: exact(dtInt16, 5); break;
    case SQL_LONG: exact(dtInt32, 10); break;
    case SQL_INT64: exact(dtInt64, 20); break;
    case SQL_TIMESTAMP: shape.DataType = dtDateTime; break;
    case SQL_TYPE_TIME: shape.DataType = dtTime; break;
    case SQL_TYPE_DATE: shape.DataType = dtDate; break;
    case SQL_BLOB:
    case SQL_QUAD:
      shape.DataType = BlobType(Var, Settings);
      break;
    case SQL_ARRAY: shape.DataType = dtArray; break;
    case SQL_BOOLEAN:
    case SQL_FB_BOOLEAN:
      shape.DataType = dtBoolean;
      shape.SubDataType = dtBoolean;
      break;
    case SQL_TIME_TZ: zoned(dtTimeTZ, dtTime, dtTimeTZ); break;
    case SQL_TIME_TZ_EX: zoned(dtTimeTZ, dtTime, dtTimeTZEx); break;
    case SQL_TIMESTAMP_TZ: zoned(dtTimeStampTZ, dtDateTime, dtTimeStampTZ); break;
    case SQL_TIMESTAMP_TZ_EX: zoned(dtTimeStampTZ, dtDateTime, dtTimeStampTZEx); break;
    case SQL_INT128:
    case SQL_DEC16:
    case SQL_DEC34:
      // Precision here does not come from the column: it is 16 with FMTBCD and 8 with float.
      shape.DataType = Settings.ConnectionFMTBCD ? dtFMTBCD : dtFloat;
      shape.Precision = Settings.ConnectionFMTBCD ? 16 : 8;
      shape.Scale = scale;
      break;
    default: break;
  }
  return shape;
}
