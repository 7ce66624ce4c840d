// Time zones on Firebird 5's client and embedded engine: zone names from the
// client, or from the server's list and transition query; the time-zone value
// through texts and local date-times, in a process zone with daylight saving.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>
#include <memory>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTimeZoneUtils.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/SharedObjects.h"
#include "tests/interbase_fb5/TimeZoneTestSupport.h"
#include "tests/support/MessageOf.h"
#include "tests/support/TestDatabase.h"

namespace {

// A connection whose time-zone set-up a test can run again.
class ZoneConnection : public TGDSConnection {
  // Lets TCRConnection reach this class's members, since Connect builds it through
  // TCRConnection::New<ZoneConnection>().
  friend TCRConnection;

public:
  using TGDSConnection::SetupTimeZones;
};

// One round trip: the data type code to build, the text to set, the text GetAsString must give
// back and the UTC instant it must hold.
struct TextCase {
  uint16_t type;
  const char* text;
  const char* back;  // GetAsString
  TDateTime utc;
};

class TimeZones : public testing::Test {
protected:
  // Each test runs with TZ at Central European time, so local conversions see +01:00 in winter and
  // +02:00 in summer; the utilities come from the shared GDSList entry for the Firebird 5 client.
  void SetUp() override {
    UseCentralEuropeanTime();
    gds_ = GDSList->GetGDS(kFb5Client);
    utils_ = gds_->TimeZoneUtils();
    ASSERT_NE(utils_, nullptr);
  }
  // The utilities object is shared across tests through GDSList, so the client's names are
  // switched back on after ServerZones turned them off.
  void TearDown() override {
    if (utils_) utils_->SetClientHasTimeZones(true);
  }

  // A null Connection builds a value that has no connection to encode through.
  static TSharedRef<TIBCTimeStampTZ> Value(uint16_t DataType, TGDSConnection* Connection = nullptr) {
    return TSharedRef<TIBCTimeStampTZ>(new TIBCTimeStampTZ(Connection, DataType));
  }

  // Each text set on a value of Connection reads back as Back, at UTC.
  template <size_t N>
  static void ExpectRoundTrips(const TextCase (&Cases)[N], TGDSConnection* Connection) {
    for (const TextCase& c : Cases) {
      SCOPED_TRACE(c.text);
      auto value = Value(c.type, Connection);
      value->SetAsString(c.text);
      ASSERT_FALSE(value->IsNull());
      EXPECT_EQ(value->GetAsString(), c.back);
      // TDateTime counts days, so 1e-9 is about 86 microseconds, below the 0.1 ms step of the
      // texts.
      EXPECT_NEAR(value->GetAsUTCDateTime(), c.utc, 1e-9);
    }
  }

  TGDS* gds_ = nullptr;
  TTimeZoneUtils* utils_ = nullptr;
};

// The server's list and transition query stand in for the client's names.
class ServerZones : public TimeZones {
protected:
  // One database serves the whole suite; path_ is static so Connect can reach it.
  static void SetUpTestSuite() { path_ = CreateTestDatabase("time_zones"); }

  void SetUp() override {
    TimeZones::SetUp();
    // The client's names are hidden before Connect, so SetupTimeZones runs against the server's
    // list and transition query.
    utils_->SetClientHasTimeZones(false);
    connection_ = Connect();
  }

  static std::unique_ptr<ZoneConnection> Connect() {
    std::unique_ptr<ZoneConnection> c(TCRConnection::New<ZoneConnection>());
    c->SetProp(prClientLibrary, std::string(kFb5Client));
    c->SetProp(prDatabase, path_);
    c->SetProp(prUsername, std::string("SYSDBA"));
    c->Connect("");
    // The using declaration in ZoneConnection makes SetupTimeZones callable here, after the
    // attachment exists.
    c->SetupTimeZones();
    return c;
  }

  static inline std::string path_;
  std::unique_ptr<ZoneConnection> connection_;
};

}  // namespace

TEST_F(TimeZones, ClientNamesTheZones) {
  EXPECT_TRUE(gds_->HasTimeZoneUtils());
  EXPECT_TRUE(utils_->ClientHasTimeZones());
  // Offset zones are numbered from 1439 for +00:00: 1769 - 1439 = 330 minutes, which is +05:30.
  EXPECT_EQ(utils_->GetTimeZoneName(1769), "+05:30");
  EXPECT_EQ(utils_->GetTimeZoneName(1439), "+00:00");
  int32_t offset = 5;
  const int32_t berlin = utils_->GetTimeZoneId("Europe/Berlin", offset);
  // A named zone's id lies above 2879.
  EXPECT_GT(berlin, 2879);
  EXPECT_EQ(offset, 5);  // the client's names give no offset
  EXPECT_EQ(utils_->GetTimeZoneName(berlin), "Europe/Berlin");
}

TEST_F(TimeZones, TextsRoundTripInTheirOwnZone) {
  // Berlin is +01:00 on 1 March, so 13:45 is 12:45 UTC, and +02:00 on 1 July, so 13:45 is 11:45. A
  // time alone sits on day zero, 1899-12-30: 13:45 at +05:30 is 08:15, and 23:30 at -00:30 wraps
  // to 00:00, which is 0. The leading space is accepted.
  const TextCase cases[] = {
      {dtTimeStampTZ, "2024-03-01 13:45:00.125 Europe/Berlin",
       "2024-03-01 13:45:00.1250 Europe/Berlin", At(2024, 3, 1, 12, 45, 0, 125)},
      {dtTimeStampTZEx, " 2024-07-01 13:45 Europe/Berlin", "2024-07-01 13:45:00.0000 Europe/Berlin",
       At(2024, 7, 1, 11, 45)},
      {dtTimeStampTZ, "1800-07-01 10:00 +05:30", "1800-07-01 10:00:00.0000 +05:30",
       At(1800, 7, 1, 4, 30)},
      {dtTimeTZ, "13:45:07.1250 +05:30", "13:45:07.1250 +05:30", At(1899, 12, 30, 8, 15, 7, 125)},
      {dtTimeTZEx, "23:30 -00:30", "23:30:00.0000 -00:30", 0},
  };
  ExpectRoundTrips(cases, nullptr);
}

// A text with no zone takes the process offset of its own date, not today's: +02:00 in July and
// +01:00 in January.
TEST_F(TimeZones, TextsWithoutZoneTakeTheOffsetOfTheirDate) {
  const struct {
    const char* text;
    const char* back;
  } cases[] = {
      {"2024-07-01 13:45:07.125", "2024-07-01 13:45:07.1250 +02:00"},
      {"2024-01-15 08:00", "2024-01-15 08:00:00.0000 +01:00"},
      // A time that does not read leaves the date alone, in its offset.
      {"2024-07-01 25:99 Europe/Berlin", "2024-07-01 00:00:00.0000 +02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Value(dtTimeStampTZ);
    value->SetAsString(c.text);
    EXPECT_EQ(value->GetAsString(), c.back);
  }
}

TEST_F(TimeZones, LocalDateTimesUseTheOffsetAtTheirInstant) {
  // 2024-10-27 is the last Sunday of October; at 04:00 the clocks are already back at +01:00. The
  // condition below excludes that day for this reason.
  for (const TDateTime local : {At(2024, 1, 15, 10), At(2024, 7, 15, 10), At(2024, 10, 27, 4)}) {
    SCOPED_TRACE(local);
    auto value = Value(dtTimeStampTZ);
    value->SetAsLocalDateTime(local);
    EXPECT_NEAR(value->GetAsLocalDateTime(), local, 1e-9);
    EXPECT_EQ(value->ZoneName(), "");
    const TDateTime utc = value->GetAsUTCDateTime();
    // The day difference times 24 gives the offset in hours: 2 between 31 March and 27 October,
    // and 1 otherwise.
    EXPECT_NEAR((local - utc) * 24, local > At(2024, 3, 31) && local < At(2024, 10, 27) ? 2 : 1,
                1e-6);
  }
  // A value read from the server turns into local time at its own instant.
  auto summer = Value(dtTimeStampTZ);
  // Noon UTC on 1 July, at +02:00, reads as 14:00 local.
  summer->SetAsString("2024-07-01 12:00 +00:00");
  EXPECT_NEAR(summer->GetAsLocalDateTime(), At(2024, 7, 1, 14), 1e-9);
}

TEST_F(TimeZones, TheLargestTimeStampReadsToTheMillisecond) {
  auto value = Value(dtTimeStampTZ);
  value->SetAsString("9999-12-31 23:59:59.9999 +00:00");
  EXPECT_EQ(value->GetAsString(), "9999-12-31 23:59:59.9999 +00:00");
  // The text keeps four decimals, but the instant holds whole milliseconds, so .9999 compares
  // equal to 999 ms.
  EXPECT_DOUBLE_EQ(value->GetAsUTCDateTime(), At(9999, 12, 31, 23, 59, 59, 999));
}

TEST_F(TimeZones, NullValuesAndBadDataTypes) {
  // 101 is not a zone data type, so the constructor throws with the STimeStampTZPrefix message.
  EXPECT_EQ(MessageOf<Exception>([] { Value(101); }),
            std::string(STimeStampTZPrefix) + "Unknown data type");
  auto value = Value(dtTimeStampTZ);
  // A fresh value is null: local time 0, empty text and zone id 0.
  EXPECT_EQ(value->GetAsLocalDateTime(), 0);
  EXPECT_EQ(value->GetAsString(), "");
  EXPECT_EQ(value->GetZoneId(), 0);
  value->SetAsString("2024-07-01 10:00 +05:30");
  EXPECT_EQ(value->GetZoneId(), 1769);
  // Setting the empty text makes the value null again.
  value->SetAsString("");
  EXPECT_TRUE(value->IsNull());
}

TEST_F(TimeZones, TheZoneNameFollowsTheValue) {
  auto value = Value(dtTimeStampTZ);
  value->SetAsString("2024-03-01 13:45 Europe/Berlin");
  EXPECT_EQ(value->GetZoneName(), "Europe/Berlin");
  value->GetAsString();
  value->SetAsString("2024-03-01 13:45 +05:30");
  EXPECT_EQ(value->GetZoneName(), "+05:30");
  std::string zone;
  EXPECT_NEAR(value->GetAsZoneDateTime(zone), At(2024, 3, 1, 13, 45), 1e-9);
  EXPECT_EQ(zone, "+05:30");
  // New York is at -04:00 in July, so 09:00 there is 13:00 UTC.
  value->SetAsZoneDateTime("America/New_York", At(2024, 7, 4, 9));
  EXPECT_EQ(value->GetZoneName(), "America/New_York");
  EXPECT_NEAR(value->GetAsUTCDateTime(), At(2024, 7, 4, 13), 1e-9);
}

TEST_F(TimeZones, AZoneTheClientDoesNotKnowRaisesItsError) {
  auto value = Value(dtTimeStampTZ);
  // With the client's names in use, a zone the client does not know raises EIBCError.
  EXPECT_THROW(value->SetAsString("2024-01-01 10:00 Nowhere/Atlantis"), EIBCError);
}

TEST_F(ServerZones, ZonesComeFromTheServerList) {
  ASSERT_TRUE(utils_->ZonesLoaded());
  EXPECT_EQ(utils_->GetTimeZoneName(1769), "+05:30");
  // The server's list names zone 1439 without a sign, unlike the client's "+00:00".
  EXPECT_EQ(utils_->GetTimeZoneName(1439), "00:00");
  int32_t offset = 0;
  EXPECT_EQ(utils_->GetTimeZoneId("+05:30", offset), 1769);
  EXPECT_EQ(offset, 330);
  const int32_t berlin = utils_->GetTimeZoneId("Europe/Berlin", offset);
  EXPECT_EQ(offset, 841);
  EXPECT_EQ(utils_->GetTimeZoneName(berlin), "Europe/Berlin");
  // -14:30 lies outside the accepted range of -14:00 to +14:00.
  EXPECT_EQ(MessageOf<Exception>([&] { utils_->GetTimeZoneId("-14:30", offset); }),
            "Invalid Time Zone offset: -14:30: - must use format +/-hours:minutes and be between "
            "-14:00 and +14:00");
  EXPECT_EQ(MessageOf<Exception>([&] { utils_->GetTimeZoneId("Nowhere/Atlantis", offset); }),
            "Invalid Time Zone Name: Nowhere/Atlantis");
}

TEST_F(ServerZones, TheServerAnswersOffsetsAndBindsTheExtendedForms) {
  // Offsets come back in minutes: Berlin 120 in July and 60 in January, New York -300 in January.
  EXPECT_EQ(connection_->GetTimeZoneOffset("Europe/Berlin", At(2024, 7, 1, 12)), 120);
  EXPECT_EQ(connection_->GetTimeZoneOffset("Europe/Berlin", At(2024, 1, 1, 12)), 60);
  EXPECT_EQ(connection_->GetTimeZoneOffset("America/New_York", At(2024, 1, 1, 12)), -300);
  // These lookups leave no internal transaction open.
  EXPECT_FALSE(connection_->GetInternalTransaction()->GetInTransaction());

  // The session now describes zone columns in their extended forms.
  std::unique_ptr<TCRCommand> owned = connection_->CreateCommand();
  auto& command = static_cast<TGDSCommand&>(*owned);
  TCRTransaction& transaction = *connection_->GetInternalTransaction();
  transaction.StartTransaction();
  command.SetSQL("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE");
  command.Prepare();
  // This allocates room for one output variable, so the describe at dialect 3 can report the
  // column's SQL type.
  command.AllocSQLDA(-1, 1);
  command.CheckError(gds_->isc_dsql_describe(command.StatusVector(), command.StatementCell(), 3,
                                             command.OutParams()->Area()));
  EXPECT_EQ(command.OutParams()->GetVar(0)->SqlType(), SQL_TIMESTAMP_TZ_EX);
  command.Unprepare();
  transaction.Commit();
}

TEST_F(ServerZones, ValuesEncodeThroughTheirConnection) {
  const TextCase cases[] = {
      {dtTimeStampTZ, "2024-07-01 13:45:00.125 Europe/Berlin",
       "2024-07-01 13:45:00.1250 Europe/Berlin", At(2024, 7, 1, 11, 45, 0, 125)},
      {dtTimeStampTZEx, "2024-01-01 10:00 Europe/Berlin", "2024-01-01 10:00:00.0000 Europe/Berlin",
       At(2024, 1, 1, 9)},
      {dtTimeStampTZ, "2024-07-01 13:45 +05:30", "2024-07-01 13:45:00.0000 +05:30",
       At(2024, 7, 1, 8, 15)},
      {dtTimeStampTZ, "2024-07-01 10:00", "2024-07-01 10:00:00.0000 +02:00", At(2024, 7, 1, 8)},
      {dtTimeTZ, "13:45 -00:30", "13:45:00.0000 -00:30", At(1899, 12, 30, 14, 15)},
  };
  ExpectRoundTrips(cases, connection_.get());
  auto local = Value(dtTimeStampTZ, connection_.get());
  local->SetAsLocalDateTime(At(2024, 7, 1, 13, 45));
  EXPECT_NEAR(local->GetAsLocalDateTime(), At(2024, 7, 1, 13, 45), 1e-9);
  // A local date-time in July takes the process offset, named "+02:00", as its zone.
  EXPECT_EQ(local->GetZoneName(), "+02:00");
}

TEST_F(ServerZones, AFreedConnectionIsForgottenWhileAnotherKeepsEncoding) {
  std::unique_ptr<ZoneConnection> other = Connect();
  auto mine = Value(dtTimeStampTZ, connection_.get());
  auto theirs = Value(dtTimeStampTZ, other.get());
  mine->SetAsString("2024-07-01 13:45 Europe/Berlin");
  // The first 12 bytes of the encoded value are kept, so they can be compared once the connection
  // is gone.
  const std::vector<uint8_t> before(mine->ValueBuffer(), mine->ValueBuffer() + 12);
  // The other connection's value keeps encoding on a thread of its own while
  // this one goes.
  int wrong = 0;
  // This thread uses only the other connection; wrong counts results that differ from the expected
  // 09:00 UTC for Berlin in January.
  std::thread encoder([&] {
    for (int i = 0; i < 20; ++i) {
      theirs->SetAsString("2024-01-01 10:00 Europe/Berlin");
      if (theirs->GetAsUTCDateTime() != At(2024, 1, 1, 9)) ++wrong;
    }
  });
  // The value's connection is freed while the other connection is still encoding.
  connection_.reset();
  encoder.join();
  EXPECT_EQ(wrong, 0);
  // The value now holds no connection.
  EXPECT_EQ(mine->Connection(), nullptr);
  // Without its connection a named zone cannot be looked up: nothing changes.
  mine->SetAsString("2024-01-01 10:00 Europe/Berlin");
  // Without a connection, the named zone cannot be looked up, so the bytes stay as they were.
  EXPECT_EQ(std::vector<uint8_t>(mine->ValueBuffer(), mine->ValueBuffer() + 12), before);
  theirs->SetAsString("2024-07-01 10:00 Europe/Berlin");
  EXPECT_EQ(theirs->GetAsString(), "2024-07-01 10:00:00.0000 Europe/Berlin");
}

TEST_F(TimeZones, TheZoneListIsLoadedOnceAndPublishedWhole) {
  // A registry of its own gives an utilities object that no earlier test has loaded.
  TGDSList registry;
  TTimeZoneUtils& utils = *registry.GetGDS(kFb5Client)->TimeZoneUtils();
  std::atomic<int> loads{0};
  std::atomic<int> partial{0};
  const auto load = [&] {
    ++loads;
    TTimeZoneList zones;
    // The loader counts its calls and yields 500 zones, ids 65535 down to 65036.
    for (int id = 65535; id > 65535 - 500; --id) zones.push_back({id, "Zone/" + std::to_string(id)});
    return zones;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      utils.LoadTimeZonesOnce(load);
      const auto zones = utils.TimeZones();
      // partial counts threads that saw no list, a short list, or a first id other than 65036. The
      // test therefore expects the published list to run in ascending id order.
      if (!zones || zones->size() != 500 || zones->front().Id != 65036) ++partial;
    });
  for (std::thread& t : threads) t.join();
  // However many threads race, the loader runs exactly once.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(partial, 0);
}
