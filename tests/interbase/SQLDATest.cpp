// Descriptor areas byte for byte in both layouts, against the stand-in's view
// of the client API and Firebird's published header; the accessor's fields
// and names; the shape a parameter takes from a variable.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <inttypes.h>
#include <stddef.h>

#include "interbase/IBCConnection.h"
#include "interbase/IBCSQLDA.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/support/InterBaseApi.h"
#include "tests/support/MessageOf.h"

// Firebird's own header names its structs as ours do; it lives apart here.
namespace firebird_api {
#include <ibase.h>
}

namespace {

// ---------------------------------------------------------------- layouts

TEST(SQLDALayout, HeaderMatchesBothClientViews) {
  EXPECT_EQ(offsetof(XSQLDA, version), offsetof(IbXSQLDA, version));
  EXPECT_EQ(offsetof(XSQLDA, sqldaid), offsetof(IbXSQLDA, sqldaid));
  EXPECT_EQ(offsetof(XSQLDA, sqldabc), offsetof(IbXSQLDA, sqldabc));
  EXPECT_EQ(offsetof(XSQLDA, sqln), offsetof(IbXSQLDA, sqln));
  EXPECT_EQ(offsetof(XSQLDA, sqld), offsetof(IbXSQLDA, sqld));
  EXPECT_EQ(XSQLDAHeaderSize, kIbSqldaHeaderSize);
  // The published header fixes the numbers the client-view checks above only compare: sqldabc at
  // 12, sqln at 16 and sqld at 18, with the variables starting right after a header of
  // XSQLDAHeaderSize bytes.
  EXPECT_EQ(offsetof(firebird_api::XSQLDA, sqldabc), 12u);
  EXPECT_EQ(offsetof(firebird_api::XSQLDA, sqln), 16u);
  EXPECT_EQ(offsetof(firebird_api::XSQLDA, sqld), 18u);
  EXPECT_EQ(offsetof(firebird_api::XSQLDA, sqlvar), XSQLDAHeaderSize);
}

// Every field's offset and the size of a variable, against another
// definition of the same layout.
template <typename Ours, typename Theirs>
void ExpectSameVar() {
  // Size is checked as well as offsets, because AreaSize grows by this size per variable, so
  // trailing padding that differed would shift every variable after the first.
  EXPECT_EQ(sizeof(Ours), sizeof(Theirs));
  EXPECT_EQ(offsetof(Ours, sqltype), offsetof(Theirs, sqltype));
  EXPECT_EQ(offsetof(Ours, sqlscale), offsetof(Theirs, sqlscale));
  EXPECT_EQ(offsetof(Ours, sqlsubtype), offsetof(Theirs, sqlsubtype));
  EXPECT_EQ(offsetof(Ours, sqllen), offsetof(Theirs, sqllen));
  EXPECT_EQ(offsetof(Ours, sqldata), offsetof(Theirs, sqldata));
  EXPECT_EQ(offsetof(Ours, sqlind), offsetof(Theirs, sqlind));
  EXPECT_EQ(offsetof(Ours, sqlname_length), offsetof(Theirs, sqlname_length));
  EXPECT_EQ(offsetof(Ours, sqlname), offsetof(Theirs, sqlname));
  EXPECT_EQ(offsetof(Ours, relname_length), offsetof(Theirs, relname_length));
  EXPECT_EQ(offsetof(Ours, relname), offsetof(Theirs, relname));
  EXPECT_EQ(offsetof(Ours, ownname_length), offsetof(Theirs, ownname_length));
  EXPECT_EQ(offsetof(Ours, ownname), offsetof(Theirs, ownname));
  EXPECT_EQ(offsetof(Ours, aliasname_length), offsetof(Theirs, aliasname_length));
  EXPECT_EQ(offsetof(Ours, aliasname), offsetof(Theirs, aliasname));
}

TEST(SQLDALayout, VersionOneVariableIs160Bytes) {
  ExpectSameVar<XSQLVAR_V1, IbXSQLVAR_V1>();
  ExpectSameVar<XSQLVAR_V1, firebird_api::XSQLVAR>();
  EXPECT_EQ(sizeof(XSQLVAR_V1), 160u);
  // On a 64-bit build 26 follows from four 2-byte fields (8), two 8-byte pointers (to 24) and the
  // 2-byte sqlname_length. Each name is 32 bytes behind its 2-byte length: 26+32+2+32+2+32+2 =
  // 128, and 128+32 = 160.
  EXPECT_EQ(offsetof(XSQLVAR_V1, sqlname), 26u);
  EXPECT_EQ(offsetof(XSQLVAR_V1, aliasname), 128u);
}

TEST(SQLDALayout, VersionTwoVariableIs312Bytes) {
  ExpectSameVar<XSQLVAR, IbXSQLVAR>();
  EXPECT_EQ(offsetof(XSQLVAR, sqlprecision), offsetof(IbXSQLVAR, sqlprecision));
  EXPECT_EQ(sizeof(XSQLVAR), 312u);
  // Precision sits at 4, after sqltype and sqlscale. sqllen at 8 ends at 10, so six bytes of
  // padding put the 8-aligned sqldata at 16. Names here are 68 bytes: relname at 104, plus 68 and
  // 2 for the owner length, then 68 and 2 again, gives 244, and 244+68 = 312.
  EXPECT_EQ(offsetof(XSQLVAR, sqlprecision), 4u);
  EXPECT_EQ(offsetof(XSQLVAR, sqllen), 8u);
  EXPECT_EQ(offsetof(XSQLVAR, sqldata), 16u);
  EXPECT_EQ(offsetof(XSQLVAR, relname), 104u);
  EXPECT_EQ(offsetof(XSQLVAR, aliasname), 244u);
}

TEST(SQLDALayout, LayoutFollowsTheClientVersion) {
  // The choice rests on the scaled number alone, so 30000 falls below 70000 with 69999 and gets
  // the version-one layout.
  EXPECT_EQ(XSQLVARTypeForVersion(69999), vtGDS);
  EXPECT_EQ(XSQLVARTypeForVersion(70000), vtGDS7);
  EXPECT_EQ(XSQLVARTypeForVersion(141000), vtGDS7);
  EXPECT_EQ(XSQLVARTypeForVersion(30000), vtGDS);  // Firebird 3
}

// ------------------------------------------------------------------ areas

TEST(SQLDA, EmptyAreaIsTheHeaderAlone) {
  // Before any allocation there is no area. AllocVars(0) still allocates the 24-byte header, with
  // the version byte set from the layout.
  for (TXSQLVARType layout : {vtGDS, vtGDS7}) {
    SCOPED_TRACE(layout);
    TSQLDA da(nullptr, layout);
    EXPECT_EQ(da.Area(), nullptr);
    EXPECT_EQ(da.SqlN(), 0);
    da.AllocVars(0);
    ASSERT_NE(da.Area(), nullptr);
    EXPECT_EQ(da.AreaSize(), 24u);
    EXPECT_EQ(da.Version(), layout == vtGDS7 ? 2 : 1);
    EXPECT_EQ(da.SqlN(), 0);
    EXPECT_EQ(da.SqlD(), 0);
    EXPECT_EQ(da.VarCount(), 0);
  }
}

TEST(SQLDA, AllocatedAreaIsZeroedWithItsHeaderSet) {
  TSQLDA da(nullptr, vtGDS7);
  da.AllocVars(3);
  ASSERT_EQ(da.AreaSize(), 24u + 3 * 312);
  const auto* bytes = reinterpret_cast<const uint8_t*>(da.Area());
  auto* ib = reinterpret_cast<IbXSQLDA*>(da.Area());
  EXPECT_EQ(ib->version, 2);
  EXPECT_EQ(ib->sqln, 3);
  EXPECT_EQ(ib->sqld, 3);
  EXPECT_EQ(ib->sqldabc, 0);
  // Byte 20 is just past the 2-byte sqld at 18, so this covers the header's last bytes and all
  // three 312-byte variables.
  for (size_t i = 20; i < da.AreaSize(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Each accessor's Var pointer must equal the address the client view computes for the same
  // index.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(da.GetVar(i)->Var(), reinterpret_cast<uint8_t*>(IbVarV2(ib, i))) << i;
}

TEST(SQLDA, SameCountKeepsTheAreaOtherCountsReplaceIt) {
  TSQLDA da(nullptr, vtGDS);
  da.AllocVars(2);
  // 497 is 496 with the low bit set; that bit is the nullable flag, so it is stripped when read
  // back below.
  da.GetVar(1)->SetSqlType(497);
  da.SetSqlD(1);
  XSQLDA* first = da.Area();
  // Reallocating with the same count keeps the area and what was written into it, sqld included.
  da.AllocVars(2);
  EXPECT_EQ(da.Area(), first);
  EXPECT_EQ(da.GetVar(1)->SqlType(), 496);
  EXPECT_EQ(da.SqlD(), 1);
  // A negative count leaves the area as it was.
  da.AllocVars(-1);
  EXPECT_EQ(da.Area(), first);
  // A different count gives a fresh, zeroed area whose sqld equals the new count, so the type
  // written earlier is gone.
  da.AllocVars(3);
  EXPECT_EQ(da.SqlD(), 3);
  EXPECT_EQ(da.GetVar(1)->SqlType(), 0);
  EXPECT_EQ(da.AreaSize(), 24u + 3 * 160);
  da.FreeVars();
  EXPECT_EQ(da.Area(), nullptr);
  EXPECT_EQ(da.VarCount(), 0);
  // Freeing an area that is already freed must not fail.
  da.FreeVars();
}

TEST(SQLDA, AVariableOutsideTheAreaIsRefused) {
  TSQLDA da(nullptr, vtGDS7);
  da.AllocVars(1);
  // Index 1 of a one-variable area and index -1 must both raise instead of giving a pointer
  // outside the area.
  EXPECT_NE(MessageOf<Exception>([&] { da.GetVar(1); }), "<nothing raised>");
  EXPECT_NE(MessageOf<Exception>([&] { da.GetVar(-1); }), "<nothing raised>");
}

// -------------------------------------------------------------- accessors

// Writes every field through the accessor and reads it in the client's view.
template <typename IbVar>
void ExpectWritesLandAtTheClientsOffsets(TXSQLVARType layout, IbVar* (*view)(IbXSQLDA*, int)) {
  TSQLDA da(nullptr, layout);
  da.AllocVars(2);
  // Variable 1 is written so that a wrong stride or offset shows up as changed bytes in variable
  // 0, which is checked below.
  TSQLVARAccessor* v = da.GetVar(1);
  int16_t indicator = 0;
  char data[8];
  v->SetSqlType(SQL_INT64 | 1);
  v->SetSqlScale(-3);
  v->SetSqlSubType(2);
  // 40000 is above 32767, so the length must keep all 16 bits unsigned; the client view's field is
  // read back through uint16_t.
  v->SetSqlLen(40000);
  v->SetSqlData(data);
  v->SetSqlInd(&indicator);
  v->SetSqlName("AMOUNT");
  v->SetRelName("ORDERS");
  v->SetOwnName("SYSDBA");
  v->SetAliasName("TOTAL");
  IbVar* x = view(reinterpret_cast<IbXSQLDA*>(da.Area()), 1);
  EXPECT_EQ(x->sqltype, SQL_INT64 | 1);
  EXPECT_EQ(x->sqlscale, -3);
  EXPECT_EQ(x->sqlsubtype, 2);
  EXPECT_EQ(uint16_t(x->sqllen), 40000);
  EXPECT_EQ(x->sqldata, data);
  EXPECT_EQ(x->sqlind, &indicator);
  EXPECT_EQ(std::string(x->sqlname, size_t(x->sqlname_length)), "AMOUNT");
  EXPECT_EQ(std::string(x->relname, size_t(x->relname_length)), "ORDERS");
  EXPECT_EQ(std::string(x->ownname, size_t(x->ownname_length)), "SYSDBA");
  EXPECT_EQ(std::string(x->aliasname, size_t(x->aliasname_length)), "TOTAL");
  // The first variable is untouched.
  const auto* first = reinterpret_cast<const uint8_t*>(view(reinterpret_cast<IbXSQLDA*>(da.Area()), 0));
  // All of variable 0 must still be zero after every write to variable 1.
  for (size_t i = 0; i < sizeof(IbVar); ++i) ASSERT_EQ(first[i], 0) << i;
  // And back through the accessor.
  EXPECT_EQ(v->SqlType(), SQL_INT64);
  // The low bit written with SQL_INT64 shows here, while SqlType above returns the code without
  // it.
  EXPECT_TRUE(v->IsNullable());
  EXPECT_EQ(v->SqlScale(), -3);
  EXPECT_EQ(v->SqlSubType(), 2);
  EXPECT_EQ(v->SqlLen(), 40000);
  EXPECT_EQ(v->SqlData(), data);
  EXPECT_EQ(v->SqlInd(), &indicator);
  EXPECT_EQ(v->SqlName(), "AMOUNT");
  EXPECT_EQ(v->AliasName(), "TOTAL");
}

TEST(SQLVARAccessor, VersionOneFieldsSitWhereTheClientReadsThem) {
  ExpectWritesLandAtTheClientsOffsets<IbXSQLVAR_V1>(vtGDS, &IbVarV1);
}

TEST(SQLVARAccessor, VersionTwoFieldsSitWhereTheClientReadsThem) {
  ExpectWritesLandAtTheClientsOffsets<IbXSQLVAR>(vtGDS7, &IbVarV2);
}

TEST(SQLVARAccessor, PrecisionOfAHandFilledVersionTwoArea) {
  TSQLDA da(nullptr, vtGDS7);
  da.AllocVars(1);
  IbXSQLVAR* x = IbVarV2(reinterpret_cast<IbXSQLDA*>(da.Area()), 0);
  x->sqltype = SQL_LONG;
  // The fields are filled through the client view, with no setter, so the accessor must read the
  // precision from its version-two offset. sqltype without its low bit reads as not nullable.
  x->sqlprecision = 9;
  x->sqlscale = -2;
  x->sqlsubtype = 1;
  EXPECT_EQ(da.GetVar(0)->SqlPrecision(), 9);
  EXPECT_FALSE(da.GetVar(0)->IsNullable());
  // Only the precision may change; scale and sub type next to it keep their values.
  da.GetVar(0)->SetSqlPrecision(18);
  EXPECT_EQ(x->sqlprecision, 18);
  EXPECT_EQ(x->sqlscale, -2);
  EXPECT_EQ(x->sqlsubtype, 1);
}

TEST(SQLVARAccessor, VersionOneHasNoPrecision) {
  TSQLDA da(nullptr, vtGDS);
  da.AllocVars(1);
  TSQLVARAccessor* v = da.GetVar(0);
  v->SetSqlScale(-2);
  v->SetSqlSubType(1);
  std::vector<uint8_t> before(v->Var(), v->Var() + 160);
  // A version-one variable has no precision field, so setting one must leave all 160 bytes as they
  // were, and reading gives 0.
  v->SetSqlPrecision(9);
  EXPECT_EQ(std::vector<uint8_t>(v->Var(), v->Var() + 160), before);
  EXPECT_EQ(v->SqlPrecision(), 0);
}

TEST(SQLVARAccessor, NamesReadExactlyTheirLength) {
  TSQLDA da(nullptr, vtGDS);
  da.AllocVars(1);
  IbXSQLVAR_V1* x = IbVarV1(reinterpret_cast<IbXSQLDA*>(da.Area()), 0);
  // The bytes after the first four are there to show the length limits the read; a zero or
  // negative length reads as empty.
  memcpy(x->sqlname, "NAMEGARBAGE", 11);
  x->sqlname_length = 4;
  EXPECT_EQ(da.GetVar(0)->SqlName(), "NAME");
  x->sqlname_length = 0;
  EXPECT_EQ(da.GetVar(0)->SqlName(), "");
  x->sqlname_length = -5;
  EXPECT_EQ(da.GetVar(0)->SqlName(), "");
  // A length the field cannot hold reads the field, not the next one.
  memset(x->sqlname, 'N', sizeof x->sqlname);
  memset(x->relname, 'R', sizeof x->relname);
  x->relname_length = 2;
  // 500 is past the 32-byte field. relname_length and relname follow it, so a read past the field
  // would pick up its bytes or the R's, and the clamped read gives exactly 32 N's.
  x->sqlname_length = 500;
  EXPECT_EQ(da.GetVar(0)->SqlName(), std::string(32, 'N'));
}

TEST(SQLVARAccessor, NamesMustLeaveRoomForTheTerminator) {
  for (TXSQLVARType layout : {vtGDS, vtGDS7}) {
    SCOPED_TRACE(layout);
    // One byte of each name field is kept for a terminator: 68-byte fields hold 67, 32-byte fields
    // hold 31.
    const size_t room = layout == vtGDS7 ? 67 : 31;
    TSQLDA da(nullptr, layout);
    da.AllocVars(1);
    TSQLVARAccessor* v = da.GetVar(0);
    v->SetRelName(std::string(room, 'R'));
    EXPECT_EQ(v->RelName(), std::string(room, 'R'));
    v->SetRelName("T");
    EXPECT_EQ(v->RelName(), "T");  // the rest of the field is cleared
    // relname starts at 104 in version two and 60 in version one (26+32+2). The byte after "T"
    // must be zero, left over from neither the longer name nor the R's.
    EXPECT_EQ(v->Var()[(layout == vtGDS7 ? 104 : 60) + 1], 0);
    // A name one byte too long raises this exact message and leaves the name already there as it
    // was.
    EXPECT_EQ(MessageOf<Exception>([&] { v->SetRelName(std::string(room + 1, 'R')); }),
              "A descriptor area name is " + std::to_string(room + 1) +
                  " bytes long; the field holds at most " + std::to_string(room));
    EXPECT_EQ(v->RelName(), "T");
  }
}

TEST(SQLVARAccessor, NamesOfAUnicodeConnectionAreCheckedUtf8) {
  std::unique_ptr<TCRConnection> owner(TGDSConnection::Create());
  auto* connection = static_cast<TGDSConnection*>(owner.get());
  TSQLDA da(connection, vtGDS7);
  da.AllocVars(1);
  TSQLVARAccessor* v = da.GetVar(0);
  v->SetAliasName("\xC3\x84RGER");  // "ÄRGER" in UTF-8
  // UTF-8 is checked when the name is read, under the connection's setting at that moment. The
  // Latin-1 name below is stored without complaint, fails to read while UseUnicode is on, and
  // reads as its raw bytes once it is off.
  connection->UseUnicode = true;
  EXPECT_EQ(v->AliasName(), "\xC3\x84RGER");
  v->SetAliasName("\xC4RGER");  // the same word in Latin-1: not UTF-8
  EXPECT_NE(MessageOf<Exception>([&] { v->AliasName(); }), "<nothing raised>");
  connection->UseUnicode = false;
  EXPECT_EQ(v->AliasName(), "\xC4RGER");
}

TEST(SQLVARAccessor, FullNameIsKeptByTheAccessor) {
  TSQLDA da(nullptr, vtGDS7);
  da.AllocVars(1);
  // FullName starts empty and keeps whatever is assigned to it.
  EXPECT_EQ(da.GetVar(0)->FullName, "");
  da.GetVar(0)->FullName = "T.A";
  EXPECT_EQ(da.GetVar(0)->FullName, "T.A");
}

TEST(SQLTypes, DataSizes) {
  const struct {
    int16_t Type;
    int32_t Len;
    int32_t Size;
  } cases[] = {{448, 10, 12}, {452, 10, 10}, {480, 8, 8},     {482, 4, 4},     {496, 4, 4},
               {500, 2, 2},   {510, 8, 8},   {520, 8, 8},     {540, 8, 8},     {550, 8, 8},
               {560, 4, 4},   {570, 4, 4},   {580, 8, 8},     {590, 2, 2},     {32748, 12, 12},
               {32750, 8, 8}, {32752, 16, 16}, {32754, 12, 12}, {32756, 8, 8}, {32760, 8, 8},
               {32762, 16, 16}, {32764, 1, 1}, {600, 4, -1}};
  // Every code here gives its length back, except 448, a varying string, which adds a 2-byte
  // length prefix (10 gives 12), and the unknown 600, which gives -1.
  for (const auto& c : cases) EXPECT_EQ(SQLTypeDataSize(c.Type, c.Len), c.Size) << c.Type;
}

// --------------------------------------------------------- parameter shapes

struct ShapeCase {
  const char* Name;
  int16_t Type;
  int16_t SubType;
  int16_t Scale;
  uint16_t Len;
  TDescribeSettings Settings;
  // Bytes per character, used to turn the byte length of a string into a count of characters; 0
  // leaves Size in bytes.
  int32_t BytesPerChar;
  TParamShape Expected;
  // sqllen as it must read after the call, which can rewrite it.
  uint16_t LenAfter;
};

// Starts from default settings and applies one change; the captureless lambdas used below convert
// to this function pointer.
TDescribeSettings With(void (*Change)(TDescribeSettings&)) {
  TDescribeSettings s;
  Change(s);
  return s;
}

TEST(DescribeVarShape, DataTypesFromTheVariable) {
  const TDescribeSettings plain;
  const TDescribeSettings bcd = With([](TDescribeSettings& s) { s.EnableBCD = true; });
  const TDescribeSettings fmt = With([](TDescribeSettings& s) {
    s.EnableFMTBCD = true;
    s.ConnectionFMTBCD = true;
  });
  const TDescribeSettings commandFmt = With([](TDescribeSettings& s) { s.EnableFMTBCD = true; });
  const TDescribeSettings dialect1 = With([](TDescribeSettings& s) {
    s.SQLDialect = 1;
    s.EnableFMTBCD = true;
  });
  const TDescribeSettings numBcd = With([](TDescribeSettings& s) { s.NumericAsBCD = true; });
  const TDescribeSettings unicode = With([](TDescribeSettings& s) {
    s.UseUnicode = true;
    s.CharsetId = 4;
  });
  const TDescribeSettings memos = With([](TDescribeSettings& s) { s.EnableMemos = true; });
  const TDescribeSettings uniMemos = With([](TDescribeSettings& s) {
    s.EnableMemos = true;
    s.UseUnicode = true;
    s.CharsetId = 4;
  });
  const TDescribeSettings ib59 = With([](TDescribeSettings& s) {
    s.EnableMemos = true;
    s.UseUnicode = true;
    s.CharsetId = 59;
    s.ClientVersion = 70000;
  });
  const TDescribeSettings ib59New = With([](TDescribeSettings& s) {
    s.EnableMemos = true;
    s.UseUnicode = true;
    s.CharsetId = 59;
    s.ClientVersion = 141000;
  });
  const TDescribeSettings zones = With([](TDescribeSettings& s) { s.TimeZoneObjects = true; });
  // The parameter before: a string with sub type 7.
  const TParamShape before{dtString, 7, 99, 9, 9};
  // For example, CHAR with 41 bytes at 4 bytes per character gives 41/4 = 10 characters, and
  // sqllen is rewritten to 40. With no bytes per character, the VARCHAR keeps its 80 bytes as its
  // size. A negative scale becomes a positive Scale, and integers report precision 5, 10 or 20.
  // BCD takes SMALLINT -2 but not -5, which falls back to dtFloat unless FMTBCD is on. Dialect 1
  // turns a scaled BIGINT into dtFloat even with FMTBCD enabled. Without TimeZoneObjects a zoned
  // type keeps a plain time or datetime with the zone kind in SubDataType.
  const ShapeCase cases[] = {
      {"CHAR OCTETS", 452, 1, 0, 16, plain, 1, {dtBytes, dtString, 16, 0, 0}, 16},
      {"VARCHAR OCTETS", 448, 1, 0, 16, plain, 1, {dtVarBytes, 7, 16, 0, 0}, 16},
      {"CHAR(10) UTF8", 452, 4, 0, 40, unicode, 4, {dtFixedWideChar, 7, 10, 0, 0}, 40},
      {"CHAR odd bytes", 452, 4, 0, 41, unicode, 4, {dtFixedWideChar, 7, 10, 0, 0}, 40},
      {"VARCHAR UTF8", 448, 4, 0, 80, unicode, 4, {dtWideString, 7, 20, 0, 0}, 80},
      {"VARCHAR no length", 448, 4, 0, 80, unicode, 0, {dtWideString, 7, 80, 0, 0}, 80},
      {"CHAR", 452, 0, 0, 10, plain, 1, {dtFixedChar, 7, 10, 0, 0}, 10},
      {"VARCHAR", 448, 0, 0, 40000, plain, 1, {dtString, 7, 40000, 0, 0}, 40000},
      {"DOUBLE", 480, 0, 0, 8, plain, 1, {dtFloat, dtFloat, 0, 0, 0}, 8},
      {"FLOAT", 482, 0, 0, 4, plain, 1, {dtFloat, dtSingle, 0, 0, 0}, 4},
      {"SMALLINT", 500, 0, 0, 2, plain, 1, {dtInt16, 7, 0, 5, 0}, 2},
      {"INTEGER", 496, 0, 0, 4, plain, 1, {dtInt32, 7, 0, 10, 0}, 4},
      {"BIGINT", 580, 0, 0, 8, plain, 1, {dtInt64, 7, 0, 20, 0}, 8},
      {"NUMERIC(9,0) as BCD", 496, 1, 0, 4, With([](TDescribeSettings& s) {
         s.NumericAsBCD = true;
         s.EnableBCD = true;
       }), 1, {dtBCD, 7, 0, 10, 0}, 4},
      {"NUMERIC(9,0) as BCD, no BCD", 496, 1, 0, 4, numBcd, 1, {dtFloat, 7, 0, 10, 0}, 4},
      {"INTEGER as BCD stays", 496, 0, 0, 4, numBcd, 1, {dtInt32, 7, 0, 10, 0}, 4},
      {"SMALLINT -2", 500, 1, -2, 2, plain, 1, {dtFloat, 7, 0, 5, 2}, 2},
      {"SMALLINT -2 BCD", 500, 1, -2, 2, bcd, 1, {dtBCD, 7, 0, 5, 2}, 2},
      {"SMALLINT -5 FMTBCD", 500, 1, -5, 2, fmt, 1, {dtFMTBCD, 7, 0, 5, 5}, 2},
      {"SMALLINT -5 BCD", 500, 1, -5, 2, bcd, 1, {dtFloat, 7, 0, 5, 5}, 2},
      {"BIGINT -4 BCD", 580, 2, -4, 8, bcd, 1, {dtBCD, 7, 0, 20, 4}, 8},
      {"BIGINT -6 dialect 1", 580, 2, -6, 8, dialect1, 1, {dtFloat, 7, 0, 20, 6}, 8},
      {"BIGINT -6 command FMTBCD", 580, 2, -6, 8, commandFmt, 1, {dtFMTBCD, 7, 0, 20, 6}, 8},
      {"TIMESTAMP", 510, 0, 0, 8, plain, 1, {dtDateTime, 7, 0, 0, 0}, 8},
      {"TIME", 560, 0, 0, 4, plain, 1, {dtTime, 7, 0, 0, 0}, 4},
      {"DATE", 570, 0, 0, 4, plain, 1, {dtDate, 7, 0, 0, 0}, 4},
      {"BLOB", 520, 0, 0, 8, memos, 1, {dtBlob, 7, 0, 0, 0}, 8},
      {"QUAD", 550, 0, 0, 8, plain, 1, {dtBlob, 7, 0, 0, 0}, 8},
      {"TEXT BLOB", 520, 1, 0, 8, plain, 1, {dtBlob, 7, 0, 0, 0}, 8},
      {"TEXT BLOB memos", 520, 1, 0, 8, memos, 1, {dtMemo, 7, 0, 0, 0}, 8},
      {"TEXT BLOB UTF8", 520, 1, 0, 8, uniMemos, 1, {dtWideMemo, 7, 0, 0, 0}, 8},
      {"TEXT BLOB 59 at 7.0", 520, 1, 0, 8, ib59, 1, {dtMemo, 7, 0, 0, 0}, 8},
      {"TEXT BLOB 59 at 14.1", 520, 1, 0, 8, ib59New, 1, {dtWideMemo, 7, 0, 0, 0}, 8},
      {"ARRAY", 540, 0, 0, 8, plain, 1, {dtArray, 7, 0, 0, 0}, 8},
      {"BOOLEAN", 590, 0, 0, 2, plain, 1, {dtBoolean, dtBoolean, 0, 0, 0}, 2},
      {"FB BOOLEAN", 32764, 0, 0, 1, plain, 1, {dtBoolean, dtBoolean, 0, 0, 0}, 1},
      {"TIME TZ", 32756, 0, 0, 8, plain, 1, {dtTime, dtTimeTZ, 8, 0, 0}, 8},
      {"TIME TZ EX", 32750, 0, 0, 8, plain, 1, {dtTime, dtTimeTZEx, 8, 0, 0}, 8},
      {"TIMESTAMP TZ", 32754, 0, 0, 12, plain, 1, {dtDateTime, dtTimeStampTZ, 12, 0, 0}, 12},
      {"TIMESTAMP TZ EX", 32748, 0, 0, 12, plain, 1, {dtDateTime, dtTimeStampTZEx, 12, 0, 0}, 12},
      {"TIME TZ objects", 32756, 0, 0, 8, zones, 1, {dtTimeTZ, 7, 8, 0, 0}, 8},
      {"TIME TZ EX objects", 32750, 0, 0, 8, zones, 1, {dtTimeTZ, 7, 8, 0, 0}, 8},
      {"TIMESTAMP TZ objects", 32754, 0, 0, 12, zones, 1, {dtTimeStampTZ, 7, 12, 0, 0}, 12},
      {"TIMESTAMP TZ EX objects", 32748, 0, 0, 12, zones, 1, {dtTimeStampTZ, 7, 12, 0, 0}, 12},
      {"INT128", 32752, 0, -3, 16, plain, 1, {dtFloat, 7, 0, 8, 3}, 16},
      {"INT128 command FMTBCD", 32752, 0, 0, 16, commandFmt, 1, {dtFloat, 7, 0, 8, 0}, 16},
      {"DECFLOAT(16) FMTBCD", 32760, 0, 0, 8, fmt, 1, {dtFMTBCD, 7, 0, 16, 0}, 8},
      {"DECFLOAT(34) FMTBCD", 32762, 0, 0, 16, fmt, 1, {dtFMTBCD, 7, 0, 16, 0}, 16},
      {"unknown code", 600, 0, -2, 4, plain, 1, {dtString, 7, 0, 0, 0}, 4},
  };
  // One variable is reused, and each case sets type, sub type, scale and length anew, so a length
  // rewritten by an earlier case cannot leak into the next.
  TSQLDA da(nullptr, vtGDS7);
  da.AllocVars(1);
  TSQLVARAccessor& v = *da.GetVar(0);
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every variable is made nullable through the low bit, while TextKeepsValue below gets the
    // bare code and is true only for 448 and 452.
    v.SetSqlType(static_cast<int16_t>(c.Type | 1));
    v.SetSqlSubType(c.SubType);
    v.SetSqlScale(c.Scale);
    v.SetSqlLen(c.Len);
    const TParamShape got = DescribeVarShape(v, c.Settings, c.BytesPerChar, before);
    EXPECT_EQ(got.DataType, c.Expected.DataType);
    EXPECT_EQ(got.SubDataType, c.Expected.SubDataType);
    EXPECT_EQ(got.Size, c.Expected.Size);
    EXPECT_EQ(got.Precision, c.Expected.Precision);
    EXPECT_EQ(got.Scale, c.Expected.Scale);
    EXPECT_EQ(v.SqlLen(), c.LenAfter);
    EXPECT_EQ(TextKeepsValue(c.Type), c.Type == 448 || c.Type == 452);
  }
}

}  // namespace
