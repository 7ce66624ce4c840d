// Time-zone columns on Firebird 5's client and embedded engine: values through
// parameters and fetched rows, as time-zone objects (connection property
// 1047) or as local date-times, with the client's zone names or the server's
// list, in the plain and the extended forms; and their order in records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTimeZoneUtils.h"
#include "recorddata/RecBufHolder.h"
#include "recorddata/SharedObjects.h"
#include "tests/interbase_fb5/TimeZoneTestSupport.h"
#include "tests/support/MessageOf.h"
#include "tests/support/TestDatabase.h"

namespace {

TDateTime TimeOf(uint16_t h, uint16_t mi, uint16_t s = 0, uint16_t ms = 0) {
  return EncodeTimeOfDay(h, mi, s, ms);
}

struct Mode {
  const char* name;
  bool serverList;  // the client's names hidden: the server's list and transition query
  bool extended;    // the session binds the zone types to their extended forms
};

const Mode kModes[] = {
    {"ClientNames", false, false},
    {"ClientNamesExtended", false, true},
    {"ServerList", true, true},
};

class ZoneValues : public testing::TestWithParam<Mode> {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("time_zone_values");
    std::unique_ptr<TGDSConnection> c = Connect(false);
    TCRTransaction& transaction = *c->GetInternalTransaction();
    transaction.StartTransaction();
    c->ExecSQL("CREATE TABLE TZV (ID INTEGER, T TIME WITH TIME ZONE, TS TIMESTAMP WITH TIME ZONE)");
    transaction.Commit();
  }

  void SetUp() override {
    UseCentralEuropeanTime();
    utils_ = GDSList->GetGDS(kFb5Client)->TimeZoneUtils();
    ASSERT_NE(utils_, nullptr);
    utils_->SetClientHasTimeZones(!GetParam().serverList);
  }
  void TearDown() override {
    if (connection_ && connection_->GetInternalTransaction()->GetInTransaction())
      connection_->GetInternalTransaction()->Rollback();
    connection_.reset();
    utils_->SetClientHasTimeZones(true);
  }

  static std::unique_ptr<TGDSConnection> Connect(bool Objects) {
    std::unique_ptr<TGDSConnection> c(static_cast<TGDSConnection*>(TGDSConnection::Create()));
    c->SetProp(prClientLibrary, std::string(kFb5Client));
    c->SetProp(prDatabase, path_);
    c->SetProp(prUsername, std::string("SYSDBA"));
    c->SetProp(prTimeZoneObjects, Objects);
    c->Connect("");
    return c;
  }

  // This mode's connection, its internal transaction started on an empty table.
  void Attach(bool Objects) {
    connection_ = Connect(Objects);
    connection_->GetInternalTransaction()->StartTransaction();
    if (GetParam().extended && !GetParam().serverList)
      connection_->ExecSQL("SET BIND OF TIME ZONE TO EXTENDED");
    connection_->ExecSQL("DELETE FROM TZV");
  }

  std::unique_ptr<TGDSCommand> Command(const std::string& SQL) {
    std::unique_ptr<TCRCommand> made = connection_->CreateCommand();
    std::unique_ptr<TGDSCommand> command(static_cast<TGDSCommand*>(made.release()));
    command->SetProp(prDescribeParams, true);
    command->SetSQL(SQL);
    command->Prepare();
    return command;
  }
  static TIBCParamDesc& Param(TGDSCommand& Command, int I) {
    return static_cast<TIBCParamDesc&>(*Command.GetParams()->GetItem(I));
  }

  std::unique_ptr<TGDSRecordSet> Open(const std::string& SQL) {
    std::unique_ptr<TCRRecordSet> made = connection_->CreateRecordSet();
    std::unique_ptr<TGDSRecordSet> rs(static_cast<TGDSRecordSet*>(made.release()));
    rs->SetTransaction(connection_->GetInternalTransaction());
    rs->SetSQL(SQL);
    rs->Open();
    return rs;
  }

  // The first row of a select, with its record set.
  struct FirstRow {
    std::unique_ptr<TGDSRecordSet> rs;
    std::unique_ptr<TRecBufHolder> rec;
    TFieldDesc& Field(int I) const { return *rs->Fields->GetItem(I); }
    Variant Value(int I) const {
      Variant v;
      rs->GetFieldValueAsVariant(&Field(I), rec->get(), v);
      return v;
    }
  };
  FirstRow First(const std::string& SQL) {
    FirstRow row{Open(SQL), nullptr};
    row.rec = std::make_unique<TRecBufHolder>(*row.rs);
    row.rs->SetToBegin();
    row.rs->GetNextRecord(row.rec->get());
    return row;
  }
  // The value of a one-column select, one row.
  Variant Select(const std::string& SQL) { return First(SQL).Value(0); }

  TSharedRef<TIBCTimeStampTZ> Zoned(uint16_t DataType, const std::string& Text) {
    TSharedRef<TIBCTimeStampTZ> value(new TIBCTimeStampTZ(connection_.get(), DataType));
    value->SetAsString(Text);
    return value;
  }

  static TIBCTimeStampTZ* ZonedOf(TParamDesc& Param) {
    return dynamic_cast<TIBCTimeStampTZ*>(TSharedObject::FromVariant(Param.GetValue()));
  }

  // The server's list names zone 1439 without a sign.
  std::string Named(const std::string& Text) const {
    const size_t at = Text.rfind(" +00:00");
    if (!GetParam().serverList || at == std::string::npos) return Text;
    return Text.substr(0, at) + " 00:00";
  }

  // The extended codes where the session asks for them.
  uint16_t TimeCode() const { return GetParam().extended ? dtTimeTZEx : dtTimeTZ; }
  uint16_t StampCode() const { return GetParam().extended ? dtTimeStampTZEx : dtTimeStampTZ; }

  static inline std::string path_;
  TTimeZoneUtils* utils_ = nullptr;
  std::unique_ptr<TGDSConnection> connection_;
};

std::string ModeName(const testing::TestParamInfo<Mode>& Info) { return Info.param.name; }

struct ZonedCase {
  const char* time;
  const char* stamp;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, ZoneValues, testing::ValuesIn(kModes), ModeName);

// Property 1047: objects go in as their own bytes and come back as objects,
// from RETURNING and from a select, in their own zones.
TEST_P(ZoneValues, ObjectsRoundTripThroughParametersAndFetch) {
  Attach(true);
  const ZonedCase cases[] = {
      {"13:45:07.1250 Europe/Berlin", "2024-07-01 13:45:07.1250 Europe/Berlin"},
      {"23:30:00.0000 +05:30", "2024-01-15 08:00:00.0000 +05:30"},
      {"00:15:00.0000 -00:30", "1800-07-01 10:00:00.0000 -00:30"},
      {"06:00:00.0000 America/New_York", "9999-12-31 23:59:59.9999 +00:00"},
  };
  auto insert = Command("INSERT INTO TZV (ID, T, TS) VALUES (:ID, :T, :TS) RETURNING T, TS");
  ASSERT_EQ(insert->GetParams()->Count(), 5);
  EXPECT_EQ(Param(*insert, 1).GetDataType(), dtTimeTZ);
  EXPECT_EQ(Param(*insert, 2).GetDataType(), dtTimeStampTZ);
  int id = 0;
  for (const ZonedCase& c : cases) {
    SCOPED_TRACE(c.stamp);
    auto time = Zoned(dtTimeTZ, c.time);
    auto stamp = Zoned(dtTimeStampTZ, c.stamp);
    Param(*insert, 0).SetValue(++id);
    Param(*insert, 1).SetItemObject(0, time.get());
    Param(*insert, 2).SetItemObject(0, stamp.get());
    insert->InternalExecute();
    TIBCTimeStampTZ* timeBack = ZonedOf(Param(*insert, 3));
    TIBCTimeStampTZ* stampBack = ZonedOf(Param(*insert, 4));
    ASSERT_NE(timeBack, nullptr);
    ASSERT_NE(stampBack, nullptr);
    EXPECT_FALSE(Param(*insert, 4).GetNull());
    EXPECT_EQ(timeBack->GetAsString(), c.time);
    EXPECT_EQ(stampBack->GetAsString(), Named(c.stamp));
    EXPECT_EQ(stampBack->GetZoneId(), stamp->GetZoneId());

    const FirstRow row = First("SELECT T, TS FROM TZV WHERE ID = " + std::to_string(id));
    EXPECT_EQ(row.Field(0).DataType(), TimeCode());
    EXPECT_EQ(row.Field(1).DataType(), StampCode());
    EXPECT_EQ(row.Value(0).AsString(), c.time);
    EXPECT_EQ(row.Value(1).AsString(), Named(c.stamp));
    auto* fetched = static_cast<TIBCTimeStampTZ*>(row.rs->GetFieldObject(&row.Field(1), row.rec->get()));
    EXPECT_NEAR(fetched->GetAsUTCDateTime(), stamp->GetAsUTCDateTime(), 1e-9);
  }
}

// Without property 1047 zone columns read as the process's local date-times
// at their own instants, and date-times go in at the local offset.
TEST_P(ZoneValues, LocalDateTimesThroughFetchAndParameters) {
  Attach(false);
  connection_->ExecSQL(
      "INSERT INTO TZV VALUES (1, TIME '13:45:07.125 Europe/Berlin', "
      "TIMESTAMP '2024-07-01 13:45:07.125 Europe/Berlin')");
  connection_->ExecSQL(
      "INSERT INTO TZV VALUES (2, TIME '13:45 +05:30', TIMESTAMP '2024-01-15 08:00 +05:30')");
  const struct {
    int id;
    TDateTime time, stamp;
  } fetched[] = {
      {1, TimeOf(13, 45, 7, 125), At(2024, 7, 1, 13, 45, 7, 125)},
      {2, TimeOf(9, 15), At(2024, 1, 15, 3, 30)},
  };
  for (const auto& row : fetched) {
    SCOPED_TRACE(row.id);
    const FirstRow first = First("SELECT T, TS FROM TZV WHERE ID = " + std::to_string(row.id));
    EXPECT_EQ(first.Field(0).DataType(), dtTime);
    EXPECT_EQ(first.Field(0).SubDataType(), TimeCode());
    EXPECT_EQ(first.Field(1).DataType(), dtDateTime);
    EXPECT_EQ(first.Field(1).SubDataType(), StampCode());
    EXPECT_NEAR(first.Value(0).AsDateTime(), row.time, 1e-9);
    EXPECT_NEAR(first.Value(1).AsDateTime(), row.stamp, 1e-9);
  }

  // A summer and a winter date-time each take their own offset, whatever
  // today's is; a time takes the offset of the day times are placed on.
  auto insert = Command("INSERT INTO TZV (ID, T, TS) VALUES (:ID, :T, :TS) RETURNING T, TS");
  EXPECT_EQ(Param(*insert, 2).GetDataType(), dtDateTime);
  EXPECT_EQ(Param(*insert, 2).GetSubDataType(), StampCode());
  const struct {
    int id;
    TDateTime time, stamp;
    const char* server;  // the server's text of the time stamp
  } sent[] = {
      {3, TimeOf(13, 45), At(2024, 7, 1, 13, 45), "2024-07-01 13:45:00.0000 +02:00"},
      {4, TimeOf(23, 59, 59, 999), At(2024, 1, 15, 8), "2024-01-15 08:00:00.0000 +01:00"},
  };
  for (const auto& row : sent) {
    SCOPED_TRACE(row.id);
    Param(*insert, 0).SetValue(row.id);
    Param(*insert, 1).SetValue(Variant::FromDateTime(row.time));
    Param(*insert, 2).SetValue(Variant::FromDateTime(row.stamp));
    insert->InternalExecute();
    // Output parameters of the zone types are objects whatever the setting.
    TIBCTimeStampTZ* back = ZonedOf(Param(*insert, 4));
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->GetAsLocalDateTime(), row.stamp, 1e-9);
    EXPECT_EQ(Select("SELECT CAST(TS AS VARCHAR(60)) FROM TZV WHERE ID = " +
                     std::to_string(row.id)).AsString(),
              row.server);
    EXPECT_NEAR(Select("SELECT TS FROM TZV WHERE ID = " + std::to_string(row.id)).AsDateTime(),
                row.stamp, 1e-9);
    EXPECT_NEAR(Select("SELECT T FROM TZV WHERE ID = " + std::to_string(row.id)).AsDateTime(),
                row.time, 1e-9);
  }
  EXPECT_EQ(Select("SELECT CAST(T AS VARCHAR(60)) FROM TZV WHERE ID = 3").AsString(),
            "13:45:00.0000 +01:00");
}

// A null zone value: no object value, null through RETURNING after a value,
// and a record's object made null with its field.
TEST_P(ZoneValues, NullValues) {
  Attach(true);
  auto insert = Command("INSERT INTO TZV (ID, TS) VALUES (:ID, :TS) RETURNING TS");
  auto stamp = Zoned(dtTimeStampTZ, "2024-07-01 10:00 Europe/Berlin");
  Param(*insert, 0).SetValue(1);
  Param(*insert, 1).SetItemObject(0, stamp.get());
  insert->InternalExecute();
  EXPECT_FALSE(Param(*insert, 2).GetNull());
  TSharedRef<TIBCTimeStampTZ> none(new TIBCTimeStampTZ(connection_.get(), dtTimeStampTZ));
  Param(*insert, 0).SetValue(2);
  Param(*insert, 1).SetItemObject(0, none.get());
  insert->InternalExecute();
  EXPECT_TRUE(Param(*insert, 2).GetNull());
  EXPECT_TRUE(Param(*insert, 2).GetItemNull(0));

  auto rs = Open("SELECT TS FROM TZV ORDER BY ID");
  TFieldDesc* field = rs->Fields->GetItem(0);
  TRecBufHolder rec(*rs);
  rs->SetToBegin();
  rs->GetNextRecord(rec.get());
  EXPECT_FALSE(rs->GetNull(field, rec.get()));
  rs->SetNull(field, rec.get(), true);
  EXPECT_TRUE(rs->GetNull(field, rec.get()));
  rs->GetNextRecord(rec.get());
  EXPECT_TRUE(rs->GetNull(field, rec.get()));
  Variant v;
  rs->GetFieldValueAsVariant(field, rec.get(), v);
  EXPECT_TRUE(v.IsNull());
}

// Values of other kinds for zone parameters: a time object for a time stamp
// and a time stamp object for a time go through their zone date-times; a
// time stamp with offset keeps its offset.
TEST_P(ZoneValues, OtherValueKindsForZoneParameters) {
  Attach(true);
  auto insert = Command("INSERT INTO TZV (ID, T, TS) VALUES (:ID, :T, :TS)");
  auto time = Zoned(dtTimeTZ, "13:45 +05:30");
  auto stamp = Zoned(dtTimeStampTZ, "2024-07-01 10:00 Europe/Berlin");
  Param(*insert, 0).SetValue(1);
  Param(*insert, 1).SetItemObject(0, stamp.get());
  Param(*insert, 2).SetItemObject(0, time.get());
  insert->InternalExecute();
  EXPECT_EQ(Select("SELECT CAST(T AS VARCHAR(60)) FROM TZV WHERE ID = 1").AsString(),
            "10:00:00.0000 Europe/Berlin");
  EXPECT_EQ(Select("SELECT CAST(TS AS VARCHAR(60)) FROM TZV WHERE ID = 1").AsString(),
            "1899-12-30 13:45:00.0000 +05:30");

  Variant offset;
  offset.SetCustom(*SQLTimeStampOffsetVariantType,
                   new TSQLTimeStampOffsetData(TSQLTimeStampOffset{2024, 7, 1, 10, 0, 0, 0, 5, 30}));
  Param(*insert, 0).SetValue(2);
  Param(*insert, 1).SetValue(Variant());
  Param(*insert, 2).SetValue(offset);
  insert->InternalExecute();
  EXPECT_EQ(Select("SELECT CAST(TS AS VARCHAR(60)) FROM TZV WHERE ID = 2").AsString(),
            "2024-07-01 10:00:00.0000 +05:30");
}

// Records order zone values by instant and, at one instant, by zone id; a
// text or a local date-time given for the comparison becomes a value first.
TEST_P(ZoneValues, RecordsCompareByInstantThenZone) {
  Attach(true);
  connection_->ExecSQL(
      "INSERT INTO TZV (ID, TS) VALUES (1, TIMESTAMP '2024-07-01 13:45 Europe/Berlin')");
  connection_->ExecSQL("INSERT INTO TZV (ID, TS) VALUES (2, TIMESTAMP '2024-07-01 11:45 +00:00')");
  connection_->ExecSQL("INSERT INTO TZV (ID, TS) VALUES (3, TIMESTAMP '2024-07-01 12:00 +05:30')");
  connection_->ExecSQL("INSERT INTO TZV (ID, TS) VALUES (4, NULL)");
  auto rs = Open("SELECT ID, TS FROM TZV ORDER BY ID");
  rs->SetIndexFieldNames("TS");
  std::vector<int> order;
  TRecBufHolder rec(*rs);
  rs->SetToBegin();
  for (rs->GetNextRecord(rec.get()); !rs->Eof(); rs->GetNextRecord(rec.get())) {
    Variant id;
    rs->GetFieldValueAsVariant(rs->Fields->GetItem(0), rec.get(), id);
    order.push_back(id.AsInteger());
  }
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1}));

  // Rows 1 (Europe/Berlin) and 2 (+00:00), one instant.
  auto pair = Open("SELECT TS FROM TZV WHERE ID IN (1, 2) ORDER BY ID");
  TFieldDesc* field = pair->Fields->GetItem(0);
  TRecBufHolder first(*pair), second(*pair);
  pair->SetToBegin();
  pair->GetNextRecord(first.get());
  pair->GetNextRecord(second.get());
  void* const rows[] = {first.get(), second.get()};
  const std::string berlin = "2024-07-01 13:45 Europe/Berlin";
  const std::u16string utc = u"2024-07-01 11:45 +00:00";
  const TDateTime local = At(2024, 7, 1, 13, 45);  // +02:00, between the two zone ids
  const TDateTime later = At(2024, 7, 1, 13, 46);
  const struct {
    const char* name;
    const void* value;
    int32_t length;
    uint16_t type;
    int row;
    int expected;
  } cases[] = {
      {"the same text", berlin.data(), int32_t(berlin.size()), dtString, 0, 0},
      {"a lower zone id", berlin.data(), int32_t(berlin.size()), dtString, 1, 1},
      {"a wide text", utc.data(), int32_t(utc.size()), dtWideString, 1, 0},
      {"an offset zone", &local, 8, dtDateTime, 0, -1},
      {"above a fixed zone", &local, 8, dtDateTime, 1, 1},
      {"a later instant", &later, 8, dtDateTime, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pair->CompareFieldWithValue(c.value, uint16_t(c.length), c.type, field, rows[c.row],
                                          0, false),
              c.expected);
  }
  EXPECT_EQ(pair->CompareFields(rows[0], rows[1], field, 0, false), 1);
  EXPECT_EQ(pair->CompareFields(rows[1], rows[0], field, 0, false), -1);
  const int32_t number = 5;
  EXPECT_EQ(MessageOf<Exception>([&] {
              pair->CompareFieldWithValue(&number, 4, dtInt32, field, rows[0], 0, false);
            }),
            "Internal error in TGDSRecordSet.InternalCompareFieldValue.\r\nInvalid FieldType: 9");
}

// A record's copy holds values of its own: equal to the source's, null from
// a null one, and released with the copy.
TEST_P(ZoneValues, RecordCopiesHoldTheirOwnValues) {
  Attach(true);
  connection_->ExecSQL("INSERT INTO TZV (ID, T) VALUES (1, TIME '10:00 Europe/Berlin')");
  connection_->ExecSQL("INSERT INTO TZV (ID) VALUES (2)");
  auto rs = Open("SELECT T FROM TZV ORDER BY ID");
  TFieldDesc* field = rs->Fields->GetItem(0);
  TRecBufHolder first(*rs), second(*rs), copy(*rs);
  rs->SetToBegin();
  rs->GetNextRecord(first.get());
  rs->GetNextRecord(second.get());
  rs->CreateComplexFields(copy.get(), true);
  rs->CopyComplexFields(first.get(), copy.get(), true);
  EXPECT_NE(rs->GetFieldObject(field, copy.get()), rs->GetFieldObject(field, first.get()));
  Variant v;
  rs->GetFieldValueAsVariant(field, copy.get(), v);
  EXPECT_EQ(v.AsString(), "10:00:00.0000 Europe/Berlin");
  rs->CopyComplexFields(second.get(), copy.get(), true);
  EXPECT_TRUE(rs->GetNull(field, copy.get()));
  EXPECT_FALSE(rs->GetNull(field, first.get()));
  rs->FreeComplexFields(copy.get(), true);
  EXPECT_EQ(rs->GetFieldObject(field, copy.get()), nullptr);
}
