// Fetches 1,000,000 rows of six columns through the provider's record set
// and through a plain loop of client calls, and reports the ratio of the two
// times. Run by hand: bench_recordset [rows].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTransaction.h"
#include "interbase/InterBaseUnits.h"
#include "runtime/Startup.h"
#include "tests/support/LayerTestUnits.h"
#include "tests/support/TestDatabase.h"

namespace {

// Both paths run this same statement, so their row counts and times compare.
constexpr const char* kSelect = "SELECT ID, QTY, PRICE, NAME, CODE, STAMP FROM BENCH";

// Measured on the steady clock, which changes to the system time do not move.
double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// The record set as the Python cursor uses it: every row into the store.
int64_t FetchThroughRecordSet(TGDSConnection& Connection) {
  std::unique_ptr<TCRRecordSet> rs = Connection.CreateRecordSet();
  rs->SetTransaction(Connection.GetInternalTransaction());
  rs->SetProp(prFetchRows, int32_t(100));
  rs->SetSQL(kSelect);
  rs->Open();
  const int64_t rows = rs->GetRecordCount();
  rs->Close();
  return rows;
}

// The same statement with the client's calls alone, into one row of buffers.
int64_t FetchThroughClient(TGDSConnection& Connection) {
  TGDS& gds = *Connection.GDS();
  auto& transaction = static_cast<TGDSTransaction&>(*Connection.GetInternalTransaction());
  ISC_STATUS status[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE statement = 0;
  const uint16_t dialect = uint16_t(Connection.SQLDialect);
  // The variable layout follows the loaded client's version, and the six slots match the six
  // columns of kSelect.
  TSQLDA out(&Connection, XSQLVARTypeForVersion(gds.ClientVersion.Version.Scaled));
  out.AllocVars(6);
  // Any nonzero status goes to the connection's error processing, together with the status vector
  // that the failed call filled.
  auto check = [&](ISC_STATUS result) {
    if (result != 0) Connection.ProcessError(status, false, nullptr);
  };
  check(gds.isc_dsql_alloc_statement2(status, Connection.HandleCell(), &statement));
  check(gds.isc_dsql_prepare(status, transaction.HandleCell(), &statement, 0, kSelect, dialect,
                             out.Area()));
  std::vector<std::vector<char>> data(6);
  std::vector<int16_t> nulls(6);
  for (int i = 0; i < 6; ++i) {
    TSQLVARAccessor& var = *out.GetVar(i);
    // One row of buffers, sized from the type and length the prepare described, is reused by every
    // fetch; values are never read, so only the client's own copying is timed.
    data[size_t(i)].resize(size_t(SQLTypeDataSize(var.SqlType(), var.SqlLen())));
    var.SetSqlData(data[size_t(i)].data());
    var.SetSqlInd(&nulls[size_t(i)]);
  }
  check(gds.isc_dsql_execute(status, transaction.HandleCell(), &statement, dialect, nullptr));
  int64_t rows = 0;
  ISC_STATUS result;
  while ((result = gds.isc_dsql_fetch(status, &statement, dialect, out.Area())) == 0) ++rows;
  if (result != 100) check(result);
  check(gds.isc_dsql_free_statement(status, &statement, 2));
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  // The row count comes from the first argument, or is 1,000,000 without one; std::atoll gives 0
  // for text that is not a number, and then the block inserts no rows.
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  // The units are initialised before any connection and finalised after the try block, on success
  // and on failure alike.
  TUnitList units(LayerTestUnits(InterBaseUnits()));
  units.Initialize();
  int rc = 0;
  try {
    const std::string path = CreateTestDatabase("bench_recordset");
    std::unique_ptr<TGDSConnection> connection(static_cast<TGDSConnection*>(TGDSConnection::Create()));
    connection->SetProp(prClientLibrary, std::string(TestClientLibraryPath()));
    connection->SetProp(prDatabase, path);
    connection->Connect(std::string());
    auto& transaction = static_cast<TGDSTransaction&>(*connection->GetInternalTransaction());
    {
      transaction.StartTransaction();
      std::unique_ptr<TCRCommand> command = connection->CreateCommand();
      // The block's :I are its own variables, not parameters.
      command->SetProp(prDisableParamScan, true);
      command->SetSQL(
          "CREATE TABLE BENCH (ID INTEGER NOT NULL, QTY SMALLINT, PRICE NUMERIC(9,2), "
          "NAME VARCHAR(30), CODE CHAR(8), STAMP TIMESTAMP)");
      // The CREATE TABLE is committed before the load runs in a transaction of its own.
      command->InternalExecute();
      transaction.Commit();
      transaction.StartTransaction();
      // The whole load is one statement that the server runs; for I = 250 it inserts QTY 250,
      // PRICE 2.50, NAME 'name 250', CODE 'C56' and STAMP 2020-01-01 00:04:10.
      command->SetSQL(
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(rows) +
          ") DO BEGIN INSERT INTO BENCH VALUES (:I, MOD(:I, 1000), :I / 100.0, "
          "'name ' || :I, 'C' || MOD(:I, 97), DATEADD(:I SECOND TO TIMESTAMP '2020-01-01')); "
          "I = I + 1; END END");
      command->InternalExecute();
      transaction.Commit();
    }
    // Both fetches share this transaction, with the client loop timed first and the record set
    // second.
    transaction.StartTransaction();
    auto start = std::chrono::steady_clock::now();
    const int64_t plainRows = FetchThroughClient(*connection);
    const double plain = Seconds(start);
    start = std::chrono::steady_clock::now();
    const int64_t storeRows = FetchThroughRecordSet(*connection);
    const double store = Seconds(start);
    transaction.Commit();
    connection->Disconnect();
    std::printf("rows: %lld (client loop), %lld (record set)\n", (long long)plainRows,
                (long long)storeRows);
    // The ratio is record set time over client loop time: 1.5 s against 0.5 s prints 3.00, and a
    // zero client time prints 0.00.
    std::printf("client loop: %.3f s\nrecord set:  %.3f s\nratio: %.2f\n", plain, store,
                plain > 0 ? store / plain : 0.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  units.Finalize();
  return rc;
}
