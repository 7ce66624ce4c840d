// Client errors: texts of a status vector, the error built from it, the
// lost-connection codes and the plain raise helper.
#include "interbase/IBCError.h"
#include "tests/interbase/ClientTestSupport.h"

TEST(ClientError, LinesJoinedByCarriageReturns) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(FakeClientPath("bare"));
  const ISC_STATUS status[] = {1, 335544569, 1, 335544436, 1, 335544634, 0};
  EIBCError e = CreateIBCError(*gds, status, false);
  EXPECT_EQ(e.Message, "message 335544569\rmessage 335544436\rmessage 335544634");
  EXPECT_EQ(e.ErrorCode, -901);
  EXPECT_EQ(e.SQLMessage, "sql code -901");
  EXPECT_EQ(e.GDSErrorCode, 335544569);
  EXPECT_EQ(e.SQLState, "");  // the client has no fb_sqlstate
}

TEST(ClientError, NoLinesStillGivesTheCodes) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(FakeClientPath("firebird"));
  const ISC_STATUS status[] = {0, 335544933, 0};
  EIBCError e = CreateIBCError(*gds, status, true);
  EXPECT_EQ(e.Message, "");
  EXPECT_EQ(e.ErrorCode, -901);
  EXPECT_EQ(e.SQLMessage, "sql code -901");
  EXPECT_EQ(e.GDSErrorCode, 335544933);
  EXPECT_EQ(e.SQLState, "HY000");
}

// The stand-in's own error for a database that is not there.
TEST(ClientError, FromTheStandInClient) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(TestClientLibraryPath());
  const std::string path = TestDirectory() + "/missing.gdb";
  ISC_STATUS status[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE db = 0;
  ASSERT_NE(gds->isc_attach_database(status, int16_t(path.size()), path.c_str(), &db, 0, nullptr),
            0);
  EIBCError e = CreateIBCError(*gds, status, true);
  EXPECT_EQ(e.GDSErrorCode, 335544344);  // I/O error
  EXPECT_EQ(e.ErrorCode, -902);
  EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
  EXPECT_NE(e.Message.find('\r'), std::string::npos) << e.Message;
  EXPECT_EQ(e.Message.find('\n'), std::string::npos) << e.Message;
  EXPECT_EQ(e.Message.back() == '\r', false);
  EXPECT_FALSE(e.SQLMessage.empty());
  EXPECT_EQ(e.SQLState, "");
}

// A counted text (isc_arg_cstring) is read to its length, a zero byte
// inside it too; a control byte another argument holds stays what it is.
TEST(ClientError, CountedTextsAreReadWhole) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS(TestClientLibraryPath());
  using namespace std::string_literals;
  const std::string counted = "ab\0c\x01d"s;
  const char* plain = "x\x02y";
  const auto at = [](const char* text) { return reinterpret_cast<ISC_STATUS>(text); };
  const ISC_STATUS status[] = {1, 335544382, 3, ISC_STATUS(counted.size()), at(counted.data()),
                               1, 335544382, 2, at(plain), 0};
  EIBCError e = CreateIBCError(*gds, status, false);
  EXPECT_EQ(e.Message, "ab\0c\x01d\rx\x02y"s);
  EXPECT_EQ(e.GDSErrorCode, 335544382);
  // Without a zero byte the client reads the vector itself.
  const ISC_STATUS whole[] = {1, 335544382, 3, 3, at("abcdef"), 0};
  EXPECT_EQ(CreateIBCError(*gds, whole, false).Message, "abc");
}

TEST(ClientError, ConnectionLostCodes) {
  const struct {
    int32_t code;
    bool lost;
  } cases[] = {{335544528, true},  {335544648, true}, {335544721, true}, {335544726, true},
               {335544727, true},  {335544741, true}, {335544856, true}, {335544933, false},
               {0, false},         {335544344, false}};
  for (const auto& c : cases) EXPECT_EQ(EIBCError::IsConnectionLost(c.code), c.lost) << c.code;
}

TEST(ClientError, IsACodedError) {
  try {
    RaiseIBCError(-902, 335544344, "lost", "sql", "08006");
    FAIL();
  } catch (const ECRError& e) {
    EXPECT_STREQ(e.ClassName(), "EIBCError");
    EXPECT_EQ(e.ErrorCode, -902);
    EXPECT_STREQ(e.what(), "lost");
  }
  try {
    RaiseError("Invalid value");
    FAIL();
  } catch (const ECRError&) {
    FAIL() << "a plain message became a coded error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_STREQ(e.what(), "Invalid value");
  }
}
