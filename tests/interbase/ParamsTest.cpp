// The command's parameters: the SQL parameter scan, and binding values and
// reading output values against the engine through the stand-in client.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCParamDesc.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

std::unique_ptr<TGDSCommand> LooseCommand() {
  return std::unique_ptr<TGDSCommand>(static_cast<TGDSCommand*>(TGDSCommand::Create()));
}

// "name:direction" of each parameter, joined by blanks.
std::string ParamList(const TCRCommand& Command) {
  std::string list;
  for (int i = 0; i < Command.GetParams()->Count(); ++i) {
    const TParamDesc* param = Command.GetParams()->GetItem(i);
    if (!list.empty()) list += ' ';
    list += param->GetName() + ":" + std::to_string(param->GetParamType());
  }
  return list;
}

// A text and what the scan makes of it: the final SQL and the parameters
// (as ParamList lists them).
struct ScannedText {
  std::string sql;
  std::string final;
  std::string params;
};

// Each text's final SQL and parameters, as the rows say.
void ExpectScanned(const std::vector<ScannedText>& Rows) {
  for (const ScannedText& row : Rows) {
    SCOPED_TRACE(row.sql);
    auto command = LooseCommand();
    command->SetSQL(row.sql);
    EXPECT_EQ(command->GetFinalSQL(), row.final);
    EXPECT_EQ(ParamList(*command), row.params);
  }
}

// ---- the scan ----

TEST(ParamScan, MarkersBecomeQuestionMarks) {
  struct Row {
    const char* sql;
    const char* final;
    const char* params;
  };
  const Row rows[] = {
      {"SELECT * FROM T WHERE A = :A AND B = ?", "SELECT * FROM T WHERE A = ? AND B = ?",
       "A:0 p0:0"},
      {"SELECT * FROM T WHERE A = :A OR B = :A", "SELECT * FROM T WHERE A = ? OR B = ?", "A:0 A:0"},
      {"INSERT INTO T VALUES (?,?)", "INSERT INTO T VALUES (?,?)", "p0:0 p1:0"},
      {"SELECT * FROM T WHERE a = ?+1", "SELECT * FROM T WHERE a = ?+1", "p0:0"},
      {"SELECT * FROM T WHERE a = ?-? ", "SELECT * FROM T WHERE a = ?-? ", "p0:0 p1:0"},
      {"SELECT :\"Quoted Name\", :select FROM T", "SELECT ?, ? FROM T", "Quoted Name:0 select:0"},
      {"SELECT ':A', /* :B */ :C FROM T", "SELECT ':A', /* :B */ ? FROM T", "C:0"},
      {"SELECT A :+ 1 FROM T", "SELECT A :+ 1 FROM T", ""},
      {"EXECUTE BLOCK (X INTEGER = ?) AS DECLARE Y INTEGER; BEGIN Y = :X; END",
       "EXECUTE BLOCK (X INTEGER = ?) AS DECLARE Y INTEGER; BEGIN Y = :X; END", "p0:0"},
      {"CREATE PROCEDURE P (A INTEGER) AS BEGIN INSERT INTO T VALUES (:A); END",
       "CREATE PROCEDURE P (A INTEGER) AS BEGIN INSERT INTO T VALUES (:A); END", ""},
      {"INSERT INTO T (A) VALUES (:A) RETURNING ID, NAME AS N, T.X",
       "INSERT INTO T (A) VALUES (?) RETURNING ID, NAME AS N, T.X", "A:0 RET_ID:2 RET_N:2 RET_T_X:2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    auto command = LooseCommand();
    command->SetSQL(row.sql);
    EXPECT_EQ(command->GetFinalSQL(), row.final);
    EXPECT_EQ(command->GetSQL(), row.sql);
    EXPECT_EQ(ParamList(*command), row.params);
    // A text the scan leaves as it is is held once: the final text is its
    // own buffer.
    EXPECT_EQ(command->SharedFinalSQL().SharesBuffer(command->SharedSQL()),
              std::string(row.final) == row.sql);
    // ParseSQL gives the same text.
    EXPECT_EQ(command->ParseSQL(row.sql, nullptr, std::string()), row.final);
  }
}

TEST(ParamScan, OccurrencesMarkTheNamesInTheText) {
  auto command = LooseCommand();
  const std::string sql = "UPDATE T SET A = :A WHERE B = :\"B\" OR C = ?";
  command->SetSQL(sql);
  const TDAParamsInfo& infos = *command->GetParamsInfo();
  ASSERT_EQ(infos.Count(), 3);
  const char* names[] = {"A", "\"B\"", ""};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TDAParamInfo& info = *infos.GetItem(i);
    EXPECT_EQ(info.ParamRef, command->GetParams()->GetItem(i));
    EXPECT_EQ(sql.substr(size_t(info.StartPosition), size_t(info.EndPosition - info.StartPosition)),
              names[i]);
    EXPECT_EQ(sql[size_t(info.StartPosition) - 1], i == 2 ? '?' : ':');
  }
}

TEST(ParamScan, StatementKinds) {
  struct Row {
    const char* sql;
    TParsedSQLType kind;
  };
  const Row rows[] = {
      {"/* c */ SELECT 1 FROM T", qtSelect},
      {"WITH X AS (SELECT 1 FROM T) SELECT * FROM X", qtSelect},
      {"INSERT INTO T VALUES (1)", qtInsert},
      {"UPDATE T SET A = 1", qtUpdate},
      {"DELETE FROM T", qtDelete},
      {"UPDATE OR INSERT INTO T (A) VALUES (1)", qtUpdateOrInsert},
      {"EXECUTE PROCEDURE P", qtCallProc},
      {"EXECUTE BLOCK AS BEGIN END", qtExecuteBlock},
      {"DELETE FROM T RETURNING A", qtInsertReturning},
      {"ALTER TABLE T ADD B INTEGER", qtUnknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    auto command = LooseCommand();
    command->SetSQL(row.sql);
    EXPECT_EQ(command->GetParsedSQLType(), row.kind);
  }
}

TEST(ParamScan, DisabledScanStillReplacesMarkers) {
  auto command = LooseCommand();
  command->SetProp(prDisableParamScan, true);
  command->SetSQL("SELECT * FROM T WHERE A = :A RETURNING B");
  EXPECT_EQ(command->GetFinalSQL(), "SELECT * FROM T WHERE A = ? RETURNING B");
  EXPECT_EQ(command->GetParams()->Count(), 0);
  EXPECT_EQ(command->GetParamsInfo()->Count(), 0);
  Variant refresh;
  command->GetProp(prRefreshParams, refresh);
  EXPECT_TRUE(refresh.AsBoolean());
}

// A marker dropped from a RETURNING clause leaves a blank where the lexemes
// on its two sides would otherwise meet and read as another lexeme.
TEST(ParamScan, MarkerDroppedFromReturningKeepsItsNeighboursApart) {
  ExpectScanned({
      {"INSERT INTO T (A) VALUES (1) RETURNING A-?-1, B",
       "INSERT INTO T (A) VALUES (1) RETURNING A- -1, B", "RET_A_p0_1:2 RET_B:2"},
      {std::string("RETURNING-?-/*\r\0", 16), std::string("RETURNING- -/*\r\0", 16), "RET_p0:2"},
      {"RETURNING:\"\"A::", "RETURNING A:", "RET__A_p0:2"},
      {"RETURNING:1A", "RETURNING A", "RET_1_A:2"},
      {"INSERT INTO T (A) VALUES (1) RETURNING :X", "INSERT INTO T (A) VALUES (1) RETURNING ",
       "RET_X:2"},
  });
}

// A keyword right after a marker's name keeps its meaning for the scan: "?"
// takes the place of the marker and its name, and the word follows it as
// written (the server reads them as two lexemes).
TEST(ParamScan, KeywordRightAfterAName) {
  ExpectScanned({
      {":\"x\"BEGIN :a", "?BEGIN :a", "x:0"},
      {":\"\"RETURNING::", "?RETURNING:", ":0 RET_p0:2"},
      {"DELETE FROM T WHERE A = :1RETURNING A", "DELETE FROM T WHERE A = ?RETURNING A",
       "1:0 RET_A:2"},
  });
}

// ---- against the engine ----

class Params : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_params");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec("CREATE TABLE T (N INTEGER)");
    s.Exec("CREATE TABLE TXT (V VARCHAR(10), B VARCHAR(4) CHARACTER SET OCTETS)");
    s.Exec("CREATE TABLE G (ID CHAR(16) CHARACTER SET OCTETS)");
    s.Exec(
        "CREATE TABLE TB (U BLOB SUB_TYPE TEXT CHARACTER SET UTF8, "
        "W BLOB SUB_TYPE TEXT CHARACTER SET WIN1252, B BLOB SUB_TYPE TEXT CHARACTER SET UTF8)");
    s.Exec(
        "CREATE TABLE LT (N VARCHAR(32765) CHARACTER SET NONE, U VARCHAR(10) CHARACTER SET UTF8)");
    s.Exec(
        "CREATE PROCEDURE SUM_T (LO INTEGER, HI INTEGER) RETURNS (S BIGINT) AS BEGIN "
        "SELECT SUM(N) FROM T WHERE N BETWEEN :LO AND :HI INTO :S; END");
    s.Exec(
        "CREATE TABLE ALLTYPES (S SMALLINT, I INTEGER, L BIGINT, F FLOAT, D DOUBLE PRECISION, "
        "N NUMERIC(9,2), C CHAR(5), V VARCHAR(10), DT DATE, TM TIME, TS TIMESTAMP, BL BOOLEAN)");
    s.Commit();
  }

  void SetUp() override { connection_ = AttachedConnection(path_); }
  void TearDown() override { RollBackOpenWork(*connection_); }

  // A command on the connection; with Describe its parameters come from the
  // prepared statement.
  std::unique_ptr<TGDSCommand> Command(const std::string& SQL, bool Describe = true) {
    std::unique_ptr<TCRCommand> made = connection_->CreateCommand();
    std::unique_ptr<TGDSCommand> command(static_cast<TGDSCommand*>(made.release()));
    command->SetProp(prDescribeParams, Describe);
    command->SetSQL(SQL);
    command->Prepare();
    return command;
  }
  TParamDesc& Param(TGDSCommand& Command, int I) { return *Command.GetParams()->GetItem(I); }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
};

TEST_F(Params, SQLTypeAndLengthPerDataType) {
  struct Row {
    uint16_t dataType;
    Variant value;
    int16_t sqlType;  // with the nullable bit
    int sqlLen;
    int sqlScale;
  };
  const Row rows[] = {
      {dtInt8, int8_t(5), 501, 2, 0},
      {dtInt16, int16_t(5), 501, 2, 0},
      {dtUInt8, uint8_t(5), 501, 2, 0},
      {dtInt32, 5, 497, 4, 0},
      {dtUInt16, uint16_t(5), 497, 4, 0},
      {dtInt64, int64_t(5), 581, 8, 0},
      {dtUInt32, uint32_t(5), 581, 8, 0},
      {dtCurrency, 1.5, 581, 8, -4},
      {dtBCD, 1.5, 581, 8, -4},
      {dtFMTBCD, Variant(StrToBcd("12.345")), 581, 8, -3},
      {dtSingle, 1.5f, 483, 4, 0},
      {dtFloat, 1.5, 481, 8, 0},
      {dtDate, Variant::FromDateTime(EncodeDate(2024, 2, 29)), 571, 4, 0},
      {dtTime, Variant::FromDateTime(EncodeTimeOfDay(12, 0, 0, 0)), 561, 4, 0},
      {dtDateTime, Variant::FromDateTime(EncodeDate(2024, 2, 29)), 511, 8, 0},
      {dtBoolean, true, 591, 2, 0},
      {dtString, "abc", 453, 3, 0},
      {dtFixedChar, "ab", 453, 2, 0},
      {dtWideString, u"abcd", 453, 4, 0},
      {dtGuid, "{00112233-4455-6677-8899-AABBCCDDEEFF}", 453, 16, 0},
      {dtBytes, VarArrayOfBytes({1, 2, 3}), 453, 3, 0},
      {dtVarBytes, VarArrayOfBytes({1, 2, 3}), 449, 3, 0},
  };
  auto command = Command("SELECT 1 FROM RDB$DATABASE WHERE ? IS NOT NULL", false);
  TParamDesc* param = command->GetParams()->GetItem(0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dataType);
    param->SetDataType(row.dataType);
    param->SetSize(0);
    param->SetValue(row.value);
    command->BindParams();
    TSQLVARAccessor& var = *command->InParams()->GetVar(0);
    EXPECT_EQ(var.SqlType() | (var.IsNullable() ? 1 : 0), row.sqlType);
    EXPECT_EQ(var.SqlLen(), row.sqlLen);
    if (row.sqlScale != 0 || row.sqlType != 453) {
      EXPECT_EQ(var.SqlScale(), row.sqlScale);
    }
    EXPECT_EQ(*var.SqlInd(), 0);
    EXPECT_NE(var.SqlData(), nullptr);
  }
  // A null input of no type is a null text; a value of no type is refused.
  param->SetDataType(dtUnknown);
  param->SetNull(true);
  command->BindParams();
  EXPECT_EQ(command->InParams()->GetVar(0)->SqlType(), SQL_TEXT);
  EXPECT_EQ(command->InParams()->GetVar(0)->SqlData(), nullptr);
  param->SetValue(1);
  EXPECT_EQ(MessageOf<Exception>([&] { command->BindParams(); }),
            "Unknown data type of parameter p0");
}

TEST_F(Params, EmptyTextForAnIntegerIsNull) {
  auto insert = Command("INSERT INTO T (N) VALUES (:N) RETURNING N");
  ASSERT_EQ(ParamList(*insert), "N:0 RET_N:2");
  EXPECT_EQ(static_cast<TIBCParamDesc&>(Param(*insert, 0)).DBType, GetDBType(SQL_LONG, 0));
  Param(*insert, 0).SetDataType(dtString);
  Param(*insert, 0).SetValue("42");
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 1).GetValue().AsInteger(), 42);
  Param(*insert, 0).SetValue("");
  insert->InternalExecute();
  EXPECT_TRUE(Param(*insert, 1).GetNull());
}

TEST_F(Params, TextLongerThanItsParameterIsRefused) {
  auto insert = Command("INSERT INTO TXT (V, B) VALUES (:V, :B) RETURNING V, B");
  ASSERT_EQ(ParamList(*insert), "V:0 B:0 RET_V:2 RET_B:2");
  EXPECT_EQ(Param(*insert, 0).GetDataType(), dtString);
  EXPECT_EQ(Param(*insert, 0).GetSize(), 10);
  Param(*insert, 0).SetValue(std::string(100, 'x'));
  Param(*insert, 1).SetValue(VarArrayOfBytes({1, 2}));
  // The room is the length described, in bytes of the set the value
  // travels in.
  EXPECT_EQ(MessageOf<Exception>([&] { insert->InternalExecute(); }),
            "String value of parameter V is 100 bytes long; the parameter holds at most 10 "
            "bytes");
  // A value whose bytes beyond the room are the pad alone goes whole: the
  // server drops the pad.
  Param(*insert, 0).SetValue(std::string("0123456789   "));
  Param(*insert, 1).SetValue(VarArrayOfBytes({0, 1, 2, 3, 0}));
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 2).GetValue().AsString(), "0123456789");
  EXPECT_EQ(Param(*insert, 3).GetValue().AsBytes(), (std::vector<uint8_t>{0, 1, 2, 3}));

  // Bytes are never cut either: they meet the room of a text (the zero
  // byte pads OCTETS, the space does not).
  EXPECT_EQ(Param(*insert, 1).GetDataType(), dtVarBytes);
  EXPECT_EQ(Param(*insert, 1).GetSize(), 4);
  Param(*insert, 0).SetValue("0123456789");
  for (const auto& bytes : {std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                            std::vector<uint8_t>{0, 1, 2, 3, ' '}}) {
    Param(*insert, 1).SetValue(VarArrayOfBytes(bytes));
    EXPECT_EQ(MessageOf<Exception>([&] { insert->InternalExecute(); }),
              "String value of parameter B is " + std::to_string(bytes.size()) +
                  " bytes long; the parameter holds at most 4 bytes");
  }
  Param(*insert, 1).SetValue(VarArrayOfBytes({0, 1, 2, 3}));
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 2).GetValue().AsString(), "0123456789");
  EXPECT_EQ(Param(*insert, 3).GetValue().AsBytes(), (std::vector<uint8_t>{0, 1, 2, 3}));
}

// A text variable's room: its bytes, its set's pad and width, the VARCHAR a
// block declares for it; a room of no bytes declares one character, which
// takes nothing but pad.
TEST(TextRoom, DescribedTextRoom) {
  const TTextRoom utf8 = DescribedTextRoom(SQL_VARYING, 4, 40);
  EXPECT_TRUE(utf8.Described);
  EXPECT_EQ(utf8.Bytes, 40);
  EXPECT_EQ(utf8.Pad, ' ');
  EXPECT_EQ(utf8.Width, 4);
  EXPECT_EQ(utf8.Characters(), 10);
  const TTextRoom octets = DescribedTextRoom(SQL_TEXT, 1, 16);
  EXPECT_EQ(octets.Pad, 0);
  EXPECT_EQ(octets.Characters(), 16);
  const TTextRoom empty = DescribedTextRoom(SQL_VARYING, 0, 0);
  EXPECT_TRUE(empty.Described);
  EXPECT_EQ(empty.Bytes, 0);
  EXPECT_EQ(empty.Characters(), 1);
  EXPECT_FALSE(DescribedTextRoom(SQL_LONG, 0, 4).Described);
}

// A number or a date for a text parameter goes as the server's text of it,
// measured as that text would be: never cut. Pad beyond the room is not
// sent, however long.
TEST_F(Params, ANumberForTextGoesAsItsText) {
  auto insert = Command("INSERT INTO TXT (V) VALUES (:V) RETURNING V");
  TParamDesc& param = Param(*insert, 0);
  param.SetDataType(dtInt32);
  param.SetValue(Variant(int32_t(-123)));
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 1).GetValue().AsString(), "-123");
  param.SetDataType(dtFloat);
  param.SetValue(Variant(3.141592653589793));
  EXPECT_EQ(MessageOf<Exception>([&] { insert->InternalExecute(); }),
            "String value of parameter V is 17 bytes long; the parameter holds at most 10 "
            "bytes");
  param.SetDataType(dtDate);
  param.SetValue(Variant::FromDateTime(EncodeDate(2024, 1, 2)));
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 1).GetValue().AsString(), "2024-01-02");
  param.SetDataType(dtString);
  param.SetValue("a" + std::string(40000, ' '));
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 1).GetValue().AsString(), "a" + std::string(9, ' '));
}

// In Unicode the text goes as UTF-8, refused as well when it outgrows its slot.
TEST_F(Params, UnicodeTextLongerThanItsParameterIsRefused) {
  auto unicode = NewConnection(path_);
  unicode->SetProp(prUseUnicode, true);
  unicode->Connect(std::string());
  InternalTransaction(*unicode).StartTransaction();
  std::unique_ptr<TCRCommand> insert = unicode->CreateCommand();
  insert->SetProp(prDescribeParams, true);
  insert->SetSQL("INSERT INTO TXT (V) VALUES (:V) RETURNING V");
  insert->Prepare();
  TParamDesc& text = *insert->GetParams()->GetItem(0);
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "\xC3\xA9";
  text.SetValue(longText);
  EXPECT_NE(MessageOf<Exception>([&] { insert->InternalExecute(); })
                .find("String value of parameter V is 80 bytes long"),
            std::string::npos);
  text.SetValue("\xC3\xA9t\xC3\xA9");
  insert->InternalExecute();
  EXPECT_EQ(insert->GetParams()->GetItem(1)->GetValue().AsString(), "\xC3\xA9t\xC3\xA9");
  InternalTransaction(*unicode).Rollback();
  unicode->Disconnect();
}

// A length beyond the room described is refused before anything is sent,
// naming that room (a Unicode connection's text of set NONE holds one byte
// a character, as described), and so is a length the client's 16-bit field
// cannot take, for a marker of no type. A character beyond U+FFFF, which a
// UNICODE_FSS attachment hands out as two surrogates, comes back whole.
TEST_F(Params, UnicodeTextBeyondTheClientsLengthIsRefused) {
  auto unicode = NewConnection(path_);
  unicode->SetProp(prUseUnicode, true);
  unicode->Connect(std::string());
  InternalTransaction(*unicode).StartTransaction();
  struct Row {
    const char* sql;
    size_t length;
    const char* message;  // empty: stored
  };
  const Row rows[] = {
      {"INSERT INTO LT (N) VALUES (:N)", 32765, ""},
      {"INSERT INTO LT (N) VALUES (:N)", 32766,
       "String value of parameter N is 32766 bytes long; the parameter holds at most 32765 bytes"},
      {"INSERT INTO LT (N) VALUES (:N)", 32768,
       "String value of parameter N is 32768 bytes long; the parameter holds at most 32765 bytes"},
      {"INSERT INTO LT (N) VALUES (:N)", 40000,
       "String value of parameter N is 40000 bytes long; the parameter holds at most 32765 bytes"},
      {"INSERT INTO LT (N) SELECT 'a' FROM RDB$DATABASE WHERE :N IS NOT NULL", 65535,
       "String value of parameter N is 65535 bytes long; the parameter holds at most 32767 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.length) + " " + row.sql);
    std::unique_ptr<TCRCommand> insert = unicode->CreateCommand();
    insert->SetProp(prDescribeParams, true);
    insert->SetSQL(row.sql);
    insert->Prepare();
    TParamDesc& param = *insert->GetParams()->GetItem(0);
    // An untyped marker's slot is sized by its value.
    if (param.GetDataType() == dtUnknown) param.SetDataType(dtWideString);
    param.SetValue(std::string(row.length, 'x'));
    if (*row.message == 0) {
      insert->InternalExecute();
    } else {
      EXPECT_EQ(MessageOf<Exception>([&] { insert->InternalExecute(); }), row.message);
    }
  }
  std::unique_ptr<TCRCommand> insert = unicode->CreateCommand();
  insert->SetProp(prDescribeParams, true);
  insert->SetSQL("INSERT INTO LT (U) VALUES (_UTF8 'a' || _UTF8 x'F09F9880' || 'b') RETURNING U");
  insert->Prepare();
  insert->InternalExecute();
  EXPECT_EQ(insert->GetParams()->GetItem(0)->GetValue().AsWideString(), u"a\U0001F600b");
  InternalTransaction(*unicode).Rollback();
  unicode->Disconnect();
}

// A text written for a text BLOB names the set the describe gave (here the
// column's), so that the server stores it without converting it again;
// bytes go in no set, for the server to convert as it converts text.
TEST_F(Params, ATextBlobNamesTheSetItsTextIsIn) {
  auto insert = Command("INSERT INTO TB (U, W, B) VALUES (:U, :W, :B)");
  const uint16_t types[] = {dtMemo, dtMemo, dtBlob};
  const int16_t scales[] = {4, 53, 0};
  for (int i = 0; i < 3; ++i) {
    Param(*insert, i).SetDataType(types[i]);
    Param(*insert, i).SetNull(true);
  }
  insert->BindParams();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TSQLVARAccessor& var = *insert->InParams()->GetVar(i);
    EXPECT_EQ(var.SqlType(), SQL_BLOB);
    EXPECT_EQ(var.SqlSubType(), 1);
    EXPECT_EQ(var.SqlScale(), scales[i]);
  }
}

TEST_F(Params, GuidRoundTrip) {
  auto insert = Command("INSERT INTO G (ID) VALUES (:ID) RETURNING ID, UUID_TO_CHAR(ID)");
  ASSERT_EQ(insert->GetParams()->Count(), 3);
  Param(*insert, 0).SetDataType(dtGuid);
  Param(*insert, 0).SetValue("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  Param(*insert, 1).SetSubDataType(dtGuid);
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 1).GetValue().AsString(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // The server reads the bytes in the same order.
  EXPECT_EQ(Param(*insert, 2).GetValue().AsString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
}

TEST_F(Params, BatchOfThreeRowsTakesThreeSlots) {
  auto insert = Command("INSERT INTO T (N) VALUES (:N)", false);
  TParamDesc& param = Param(*insert, 0);
  param.SetDataType(dtInt32);
  param.SetArraySize(3);
  for (int32_t row = 0; row < 3; ++row) param.SetItemValue(row, 100 + row);
  insert->CreateBatchCommand();
  TCRCommand& batch = *insert->GetBatchCommand();
  batch.SetTransaction(connection_->GetInternalTransaction());
  batch.SetSQL(
      "EXECUTE BLOCK (P0 INTEGER = ?, P1 INTEGER = ?, P2 INTEGER = ?) AS BEGIN "
      "INSERT INTO T (N) VALUES (:P0); INSERT INTO T (N) VALUES (:P1); "
      "INSERT INTO T (N) VALUES (:P2); END");
  batch.SetProp(prBatchIters, 3);
  batch.InternalExecute();

  auto& bound = static_cast<TIBCParamDesc&>(param);
  EXPECT_EQ(bound.ItemCount, 3);
  EXPECT_EQ(bound.ItemSize, 4);
  EXPECT_EQ(bound.Indicators.size(), 3u);
  auto sum = Command("EXECUTE PROCEDURE SUM_T (100, 102)");
  sum->InternalExecute();
  ASSERT_EQ(ParamList(*sum), "S:2");
  EXPECT_EQ(Param(*sum, 0).GetValue().AsInteger(), 303);
}

TEST_F(Params, EveryTypeThroughParametersAndBack) {
  auto insert = Command(
      "INSERT INTO ALLTYPES (S, I, L, F, D, N, C, V, DT, TM, TS, BL) "
      "VALUES (:S, :I, :L, :F, :D, :N, :C, :V, :DT, :TM, :TS, :BL) "
      "RETURNING S, I, L, F, D, N, C, V, DT, TM, TS, BL");
  ASSERT_EQ(insert->GetParams()->Count(), 24);
  const TDateTime date = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTimeOfDay(13, 14, 15, 160);
  const Variant values[] = {int16_t(-12),      int32_t(123456),          int64_t(-9876543210),
                            2.5,               -1.25e100,                12.34,
                            "ab",              "varchar",                Variant::FromDateTime(date),
                            Variant::FromDateTime(time), Variant::FromDateTime(date + time), true};
  for (int i = 0; i < 12; ++i) Param(*insert, i).SetValue(values[i]);
  insert->InternalExecute();

  // The Boolean went as InterBase's 591 of 2 bytes.
  EXPECT_EQ(insert->InParams()->GetVar(11)->SqlType(), SQL_BOOLEAN);
  EXPECT_EQ(insert->InParams()->GetVar(11)->SqlLen(), 2);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(Param(*insert, 12 + i).GetName());
    const Variant back = Param(*insert, 12 + i).GetValue();
    if (i >= 8 && i <= 10)
      EXPECT_DOUBLE_EQ(back.AsDateTime(), values[i].AsDateTime());
    else if (i == 6)
      EXPECT_EQ(back.AsString(), "ab   ");
    else if (i == 3 || i == 4 || i == 5)
      EXPECT_DOUBLE_EQ(back.AsDouble(), values[i].AsDouble());
    else
      EXPECT_EQ(back.AsString(), values[i].AsString());
  }
}

// A null input of no type goes as a null text; the output parameter takes
// its type from the statement and reports the null.
TEST_F(Params, ANullOutputSetsTheNullFlag) {
  auto insert = Command("INSERT INTO T (N) VALUES (:N) RETURNING N", false);
  ASSERT_EQ(ParamList(*insert), "N:0 RET_N:2");
  insert->InternalExecute();
  EXPECT_EQ(insert->InParams()->GetVar(0)->SqlType(), SQL_TEXT);
  EXPECT_EQ(Param(*insert, 1).GetDataType(), dtInt32);
  EXPECT_TRUE(Param(*insert, 1).GetNull());
  Param(*insert, 0).SetDataType(dtInt32);
  Param(*insert, 0).SetValue(7);
  insert->InternalExecute();
  EXPECT_EQ(Param(*insert, 1).GetValue().AsInteger(), 7);
}

TEST_F(Params, OutputParametersOfASelectAreRemoved) {
  auto select = Command("SELECT N FROM T WHERE N = :N", false);
  TParamDesc* output = select->AddParam();
  output->SetParamType(pdOutput);
  Param(*select, 0).SetDataType(dtInt32);
  Param(*select, 0).SetValue(1);
  select->InternalExecute();
  EXPECT_EQ(ParamList(*select), "N:0");
  EXPECT_EQ(select->ParamsChangeState, 1);
}

// An array parameter sends its array's id, and nothing without an array.
TEST_F(Params, ArrayParametersBindTheirId) {
  auto insert = Command("INSERT INTO T (N) VALUES (:N)", false);
  TParamDesc& param = Param(*insert, 0);
  param.SetDataType(dtArray);
  param.SetValue(Variant::Null());
  insert->BindParams();
  EXPECT_EQ(insert->InParams()->GetVar(0)->SqlData(), nullptr);

  TSharedRef<TCustomIBCArray> array(new TCustomIBCArray(nullptr, nullptr));
  param.SetItemObject(0, array.get());
  insert->BindParams();
  TSQLVARAccessor& var = *insert->InParams()->GetVar(0);
  EXPECT_EQ(var.SqlType() | (var.IsNullable() ? 1 : 0), SQL_ARRAY + 1);
  EXPECT_EQ(var.SqlLen(), 8);
  EXPECT_EQ(var.SqlData(), array->ArrayIDCell());
  EXPECT_EQ(*var.SqlInd(), 0);
  EXPECT_EQ(array->Connection(), connection_.get());
}

// On an InterBase server a RETURNING clause makes no parameters.
TEST_F(Params, ReturningMakesParametersOnlyOnFirebird) {
  EXPECT_EQ(ParamList(*Command("INSERT INTO T (N) VALUES (:N) RETURNING N", false)),
            "N:0 RET_N:2");
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  auto interbase = NewConnection(path_);
  interbase->Connect(std::string());
  ASSERT_FALSE(interbase->IsFirebird());
  std::unique_ptr<TCRCommand> command = interbase->CreateCommand();
  command->SetSQL("INSERT INTO T (N) VALUES (:N) RETURNING N");
  EXPECT_EQ(ParamList(*command), "N:0");
  interbase->Disconnect();
}

}  // namespace
