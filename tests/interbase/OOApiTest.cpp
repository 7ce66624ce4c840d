// The object-interface gateway on Firebird 3's client (version 3: no statement
// interfaces, no version-4 utilities) and on clients whose master call fails.
#include "interbase/IBCConsts.h"
#include "interbase/IBCOOApi.h"
#include "tests/interbase/ClientTestSupport.h"

namespace {

// Writes an error vector into a status through its published setErrors slot
// (third of the four setters), which the provider itself never calls.
void SetStatusErrors(IStatus* status, const intptr_t* errors) {
  using SetErrors = void (*)(IStatus*, const intptr_t*);
  reinterpret_cast<SetErrors>(status->cloopVTable->unusedSetters[2])(status, errors);
}

constexpr intptr_t kDsqlError = 335544569;  // "Dynamic SQL Error"

}  // namespace

TEST(OOApi, Firebird3ClientIsVersion3WithoutVersion4Utilities) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS("libfbclient.so.2");
  ASSERT_NE(gds->OOApi(), nullptr);
  EXPECT_EQ(gds->OOApiVersion(), ooVer3);
  EXPECT_EQ(gds->OOApi()->Version(), ooVer3);
  EXPECT_EQ(&gds->OOApi()->GDS(), gds);
  EXPECT_FALSE(gds->HasTimeZoneUtils());
  EXPECT_FALSE(TGDS::IsLinked(gds->fb_get_statement_interface));
  // No statement interface: the entry point is the stub.
  ISC_STATUS status[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE stmt = 0;
  IStatement* intf = reinterpret_cast<IStatement*>(1);
  EXPECT_EQ(RaisedMessage([&] { gds->OOApi()->GetStatementInterface(status, &stmt, intf); }),
            std::string(SGDSNotLinked) + ": fb_get_statement_interface");
  EXPECT_EQ(intf, nullptr);
  EXPECT_EQ(gds->OOApi()->GetOutputMetadata(nullptr), nullptr);
  // Its IUtil ends before the DECFLOAT, INT128 and time-zone slots, and the
  // conversions refuse rather than read past it.
  EXPECT_LT(gds->OOApi()->GetUtil()->cloopVTable->version, IUtil::VERSION4);
  uint8_t value[16] = {};
  EXPECT_EQ(RaisedMessage([&] { gds->OOApi()->DecFloatToString(value, SQL_DEC34); }),
            SGDSNotLinked);
  EXPECT_EQ(RaisedMessage([&] { gds->OOApi()->Int128FromString(0, "1", value); }),
            SGDSNotLinked);
}

TEST(OOApi, GetStatusGivesOneObjectAndClearsItsErrors) {
  auto registry = OwnRegistry();
  TGDS* gds = registry->GetGDS("libfbclient.so.2");
  TOOApi* api = gds->OOApi();
  ASSERT_NE(api, nullptr);
  // Before the first use there is no status to read.
  EXPECT_FALSE(api->CheckStatus());
  EXPECT_EQ(api->GetErrors(), nullptr);
  EXPECT_EQ(api->GetSQLCode(), 0);

  IStatus* first = api->GetStatus();
  const intptr_t errors[] = {1, kDsqlError, 0};
  SetStatusErrors(first, errors);
  EXPECT_TRUE(api->CheckStatus());
  ASSERT_NE(api->GetErrors(), nullptr);
  EXPECT_EQ(api->GetErrors()[1], kDsqlError);
  EXPECT_EQ(api->GetSQLCode(), gds->isc_sqlcode(errors));

  IStatus* second = api->GetStatus();
  EXPECT_EQ(second, first);
  EXPECT_FALSE(api->CheckStatus());
  EXPECT_EQ(api->GetErrors()[1], 0);
}

TEST(OOApi, ClientWhoseMasterCallFailsHasNone) {
  for (const char* kind : {"master_none", "master_raises", "bare"}) {
    SCOPED_TRACE(kind);
    auto registry = OwnRegistry();
    TGDS* gds = registry->GetGDS(FakeClientPath(kind));
    EXPECT_EQ(gds->OOApi(), nullptr);
    EXPECT_EQ(gds->OOApiVersion(), ooNotSupported);
  }
}
