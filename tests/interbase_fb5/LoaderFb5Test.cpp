// The provider's bulk loader on Firebird 5: time-zone values given as text,
// as a local date-time or as a value object its caller lets go, and null, in
// batches and row by row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "dataaccess/CRProps.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCLoader.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/SharedObjects.h"
#include "tests/support/TestDatabase.h"

namespace {

// The client library every connection in this suite loads, by its file name.
constexpr const char* kClient = "libfbclient.so.2";

class LoaderZones : public testing::Test {
protected:
  // The database is made once for the whole suite; each test then recreates table Z inside it.
  static void SetUpTestSuite() { path_ = CreateTestDatabase("loader_zones"); }

  void SetUp() override {
    // Central European time: +02:00 in July.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the C library read the TZ value just set, so local time is central European
    // before any date-time is turned into a zoned one.
    tzset();
    connection_.reset(static_cast<TGDSConnection*>(TGDSConnection::Create()));
    connection_->SetProp(prClientLibrary, std::string(kClient));
    connection_->SetProp(prDatabase, path_);
    connection_->SetProp(prUsername, std::string("SYSDBA"));
    connection_->Connect("");
    transaction_ = connection_->GetInternalTransaction();
    transaction_->StartTransaction();
    // RECREATE drops any Z an earlier test left behind. The DDL is committed and a fresh
    // transaction started, so the rows a test writes sit in a transaction that TearDown can roll
    // back.
    Run("RECREATE TABLE Z (A INTEGER NOT NULL PRIMARY KEY, T TIMESTAMP WITH TIME ZONE)");
    transaction_->Commit();
    transaction_->StartTransaction();
  }
  void TearDown() override {
    // The rollback runs only while the transaction is still active, so nothing a test wrote
    // carries into the next test.
    if (transaction_->GetActive()) transaction_->Rollback();
    connection_.reset();
  }

  // The rows SQL changed.
  int32_t Run(const std::string& SQL) {
    std::unique_ptr<TCRCommand> owned = connection_->CreateCommand();
    auto& command = static_cast<TGDSCommand&>(*owned);
    command.SetTransaction(transaction_);
    command.SetSQL(SQL);
    command.InternalExecute();
    return command.RowsAffected();
  }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
  TCRTransaction* transaction_ = nullptr;
};

TEST_F(LoaderZones, TimeZoneValuesOfEachKind) {
  // With 50 rows per batch all four rows go at once; with 1 each row goes alone, so both paths
  // meet the same four values.
  for (int32_t rowsPerBatch : {50, 1}) {
    SCOPED_TRACE(rowsPerBatch);
    Run("DELETE FROM Z");
    TGDSLoader loader;
    loader.SetConnection(connection_.get());
    loader.SetTransaction(transaction_);
    loader.TableName = "Z";
    for (const char* name : {"A", "T"}) {
      std::unique_ptr<TCRLoaderColumn> column(loader.GetColumnClass()());
      column->Name = name;
      // Column A takes 32-bit integers and T takes date-times; the column type given for T carries
      // no zone.
      column->SetDataType(name[0] == 'A' ? dtInt32 : dtDateTime);
      loader.Columns->Add(column.release());
    }
    loader.SetProp(prRowsPerBatch, rowsPerBatch);
    loader.Prepare();
    loader.PutColumnData(0, 1, Variant(1));
    // Row 1 gives its zone by name inside the text.
    loader.PutColumnData(1, 1, Variant("2024-07-01 13:45:00 Europe/Berlin"));
    {
      // The caller lets its value go before the row is sent.
      TSharedRef<TIBCTimeStampTZ> zoned(new TIBCTimeStampTZ(connection_.get(), dtTimeStampTZ));
      zoned.get()->SetAsString("2024-01-01 10:00 +05:30");
      Variant value;
      zoned.get()->ToVariant(value);
      loader.PutColumnData(0, 2, Variant(2));
      loader.PutColumnData(1, 2, value);
    }
    // Row 3 is a local date-time with no zone. Under the TZ set in SetUp, 1 July 2024 13:45 falls
    // in summer time, so it must be stored as +02:00, which row 3's check expects.
    TDateTime local = CombineDateTime(EncodeDate(2024, 7, 1), EncodeTimeOfDay(13, 45, 0, 0));
    loader.PutColumnData(0, 3, Variant(3));
    loader.PutColumnData(1, 3, Variant::FromDateTime(local));
    loader.PutColumnData(0, 4, Variant(4));
    loader.PutColumnData(1, 4, Variant::Null());
    loader.DoLoad();
    loader.Finish();
    // Each DELETE counts one only if the stored value matches exactly. The final DELETE, finding
    // nothing, shows that no extra row was written.
    EXPECT_EQ(1, Run("DELETE FROM Z WHERE A = 1 AND T = TIMESTAMP '2024-07-01 13:45:00 Europe/Berlin'"));
    EXPECT_EQ(1, Run("DELETE FROM Z WHERE A = 2 AND T = TIMESTAMP '2024-01-01 10:00:00 +05:30'"));
    EXPECT_EQ(1, Run("DELETE FROM Z WHERE A = 3 AND T = TIMESTAMP '2024-07-01 13:45:00 +02:00'"));
    EXPECT_EQ(1, Run("DELETE FROM Z WHERE A = 4 AND T IS NULL"));
    EXPECT_EQ(0, Run("DELETE FROM Z"));
  }
}

}  // namespace
