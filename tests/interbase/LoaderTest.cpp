// The provider's bulk loader through the stand-in client: the statement it
// builds, rows in batches on Firebird and one by one on InterBase, blob and
// null values, a failing execution that keeps its rows, and table and
// column names that can never become SQL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRProps.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCError.h"
#include "interbase/IBCLoader.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/interbase/TransactionFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Counts single executions and the rows of each batch.
class CountingCommand : public TGDSCommand {
public:
  void InternalExecute() override {
    ++Singles;
    TGDSCommand::InternalExecute();
  }
  void Execute(int32_t Iters, int32_t Offset) override {
    Batches.push_back(Iters);
    TGDSCommand::Execute(Iters, Offset);
  }
  int32_t Singles = 0;
  std::vector<int32_t> Batches;
};

class CountingLoader : public TGDSLoader {
public:
  CountingLoader() : TGDSLoader(std::make_unique<CountingCommand>()) {}
  CountingCommand& Counter() const { return static_cast<CountingCommand&>(*GetCommand()); }
};

// A shared value holding a blob, as a caller hands it over.
Variant BlobValue(TBlob& Blob) {
  Variant value;
  Blob.ToVariant(value);
  return value;
}

class Loader : public TransactionFixture<TGDSTransaction> {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_loader");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec("CREATE TABLE L (A INTEGER NOT NULL PRIMARY KEY, B VARCHAR(20), M BLOB SUB_TYPE TEXT)");
    s.Exec("CREATE TABLE \"Q\"\"T\" (\"a b\" INTEGER)");
    s.Commit();
  }

  void SetUp() override { Open(); }
  void TearDown() override { Close(); }

  void Open() {
    OpenEmptying(path_, {"L", "\"Q\"\"T\""});
    loader_ = std::make_unique<CountingLoader>();
    Attach(*loader_);
  }
  void Close() {
    loader_.reset();
    CloseTransaction();
  }

  void Attach(TCRLoader& Loader, const std::string& Table = "L",
              const std::vector<std::string>& Names = {"A", "B", "M"}) {
    Loader.SetConnection(connection_.get());
    Loader.SetTransaction(transaction_.get());
    Loader.TableName = Table;
    const uint16_t types[] = {dtInt32, dtString, dtMemo};
    for (size_t i = 0; i < Names.size(); ++i) {
      std::unique_ptr<TCRLoaderColumn> column(Loader.GetColumnClass()());
      column->Name = Names[i];
      column->SetDataType(types[i % 3]);
      column->Size = i % 3 == 1 ? 20 : 0;
      Loader.Columns->Add(column.release());
    }
  }

  // Rows 1..Rows: A the row number, B "r" and the number.
  void PutRows(TCRLoader& Loader, int32_t Rows) {
    for (int32_t row = 1; row <= Rows; ++row) {
      Loader.PutColumnData(0, row, Variant(row));
      Loader.PutColumnData(1, row, Variant("r" + std::to_string(row)));
    }
  }

  static inline std::string path_;
  std::unique_ptr<CountingLoader> loader_;
};

TEST_F(Loader, TheConnectionNamesTheLoaderClass) {
  std::unique_ptr<TCRLoader> loader(connection_->GetLoaderClass()());
  ASSERT_NE(nullptr, dynamic_cast<TGDSLoader*>(loader.get()));
  Attach(*loader, "L", {"A", "B"});
  loader->Prepare();
  EXPECT_EQ("INSERT INTO L(A,B) VALUES (:P0,:P1)",
            static_cast<TGDSLoader&>(*loader).GetCommand()->GetSQL());
  EXPECT_NE(nullptr, dynamic_cast<TGDSLoaderColumn*>(loader->Columns->GetItem(0)));
}

TEST_F(Loader, TheStatementByModeAndNames) {
  struct Case {
    int32_t Mode;
    bool QuoteNames;
    const char* Table;
    std::vector<std::string> Columns;
    const char* Expected;
  };
  const Case cases[] = {
      {_imInsert, false, "L", {"A", "B"}, "INSERT INTO L(A,B) VALUES (:P0,:P1)"},
      {_imUpdateOrInsert, false, "L", {"A", "B"}, "UPDATE OR INSERT INTO L(A,B) VALUES (:P0,:P1)"},
      {_imInsert, true, "L", {"A", "B", "M"}, "INSERT INTO L(\"A\",\"B\",\"M\") VALUES (:P0,:P1,:P2)"},
      // Unquoted names are upper case; a quoted one keeps its case.
      {_imInsert, false, "q\"t", {"\"a b\""}, "INSERT INTO \"Q\"\"T\"(\"a b\") VALUES (:P0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    CountingLoader loader;
    Attach(loader, c.Table, c.Columns);
    loader.SetProp(prInsertMode, c.Mode);
    loader.SetProp(prQuoteNames, c.QuoteNames);
    loader.Prepare();
    EXPECT_EQ(c.Expected, loader.GetCommand()->GetSQL());
    const std::string sql = c.Expected;
    EXPECT_EQ(sql.substr(0, sql.find("VALUES (") + 8), loader.StatementHead());
    // Described, not left prepared; one value per row of a batch.
    EXPECT_FALSE(loader.GetCommand()->GetPrepared());
    EXPECT_EQ(50, loader.RowsPerExecution());
    ASSERT_EQ(int(c.Columns.size()), loader.GetCommand()->GetParams()->Count());
    EXPECT_EQ(50, loader.GetCommand()->GetParams()->GetItem(0)->GetArraySize());
    EXPECT_EQ(dtInt32, loader.GetCommand()->GetParams()->GetItem(0)->GetDataType());
    EXPECT_EQ("INTEGER", static_cast<TGDSLoaderColumn*>(loader.Columns->GetItem(0))->SQLTypeName);
  }
}

TEST_F(Loader, HundredTwentyRowsGoAsFiftyFiftyAndTwenty) {
  loader_->Prepare();
  PutRows(*loader_, 120);
  EXPECT_EQ((std::vector<int32_t>{50, 50}), loader_->Counter().Batches);
  EXPECT_EQ(100, loader_->LoadedRows);
  loader_->DoLoad();
  loader_->Finish();
  EXPECT_EQ((std::vector<int32_t>{50, 50, 20}), loader_->Counter().Batches);
  EXPECT_EQ(0, loader_->Counter().Singles);
  EXPECT_EQ(120, Committed("SELECT COUNT(*) FROM L"));
  EXPECT_EQ(7260, Committed("SELECT SUM(A) FROM L"));
  EXPECT_EQ(120, Committed("SELECT COUNT(*) FROM L WHERE B = 'r' || A AND M IS NULL"));
}

TEST_F(Loader, InterBaseTakesOneRowPerExecution) {
  Close();
  ScopedEnv server("IB_GDS_SERVER", "interbase");
  Open();
  loader_->Prepare();
  EXPECT_EQ(1, loader_->RowsPerExecution());
  EXPECT_EQ(1, loader_->GetCommand()->GetParams()->GetItem(0)->GetArraySize());
  PutRows(*loader_, 120);
  loader_->DoLoad();
  EXPECT_EQ(120, loader_->Counter().Singles);
  EXPECT_TRUE(loader_->Counter().Batches.empty());
  EXPECT_EQ(120, Committed("SELECT COUNT(*) FROM L WHERE B = 'r' || A"));
}

// Blob values of each kind and nulls, in batches and row by row. Row 4
// gives only A: with the values reset after each execution its B and M
// go as NULL.
TEST_F(Loader, BlobAndNullValues) {
  for (const char* server : {"", "interbase"}) {
    SCOPED_TRACE(*server ? server : "firebird");
    Close();
    ScopedEnv env("IB_GDS_SERVER", server);
    Open();
    loader_->SetProp(prRowsPerBatch, 3);
    loader_->Prepare();
    {
      // The caller lets its blob go before the row is sent.
      TSharedRef<TBlob> blob(new TBlob());
      blob.get()->SetAsString("shared text");
      loader_->PutColumnData(0, 1, Variant(1));
      loader_->PutColumnData(2, 1, BlobValue(*blob.get()));
    }
    loader_->PutColumnData(0, 2, Variant(2));
    loader_->PutColumnData(1, 2, Variant::Null());
    loader_->PutColumnData(2, 2, Variant("plain text"));
    loader_->PutColumnData(0, 3, Variant(3));
    loader_->PutColumnData(1, 3, Variant("b3"));
    loader_->PutColumnData(2, 3, VarArrayOfBytes(std::vector<uint8_t>{'x', 'y', 'z'}));
    loader_->PutColumnData(0, 4, Variant(4));
    loader_->PutColumnData(0, 5, Variant(5));
    loader_->PutColumnData(1, 5, Variant("b5"));
    loader_->PutColumnData(2, 5, Variant());
    loader_->DoLoad();
    loader_->Finish();
    EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM L WHERE A = 1 AND B IS NULL AND M = 'shared text'"));
    EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM L WHERE A = 2 AND B IS NULL AND M = 'plain text'"));
    EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM L WHERE A = 3 AND B = 'b3' AND M = 'xyz'"));
    EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM L WHERE A = 4 AND B IS NULL AND M IS NULL"));
    EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM L WHERE A = 5 AND B = 'b5' AND M IS NULL"));
    EXPECT_EQ(5, Committed("SELECT COUNT(*) FROM L"));
  }
}

TEST_F(Loader, UpdateOrInsertReplacesRows) {
  loader_->SetProp(prInsertMode, int32_t(_imUpdateOrInsert));
  loader_->Prepare();
  PutRows(*loader_, 3);
  loader_->DoLoad();
  loader_->Prepare();
  loader_->PutColumnData(0, 1, Variant(2));
  loader_->PutColumnData(1, 1, Variant("again"));
  loader_->DoLoad();
  EXPECT_EQ(3, Committed("SELECT COUNT(*) FROM L"));
  EXPECT_EQ(1, Committed("SELECT COUNT(*) FROM L WHERE A = 2 AND B = 'again'"));
}

// A duplicate key fails the execution: the error reaches the caller, the
// rows stay pending and nothing of them arrives.
TEST_F(Loader, AFailingBatchKeepsItsRowsPending) {
  for (const char* server : {"", "interbase"}) {
    SCOPED_TRACE(*server ? server : "firebird");
    Close();
    ScopedEnv env("IB_GDS_SERVER", server);
    Open();
    loader_->SetProp(prRowsPerBatch, 2);
    loader_->Prepare();
    loader_->PutColumnData(0, 1, Variant(7));
    loader_->PutColumnData(0, 2, Variant(7));
    if (*server) {
      // Row by row: the second row's first value sent the first.
      EXPECT_EQ(1, loader_->LoadedRows);
      EXPECT_THROW(loader_->DoLoad(), EIBCError);
      EXPECT_EQ(1, loader_->LoadedRows);
    } else {
      // The third row would not fit: the first two go, and fail.
      EXPECT_THROW(loader_->PutColumnData(0, 3, Variant(8)), EIBCError);
      EXPECT_EQ(0, loader_->LoadedRows);
      EXPECT_EQ(1, loader_->LastRow);
      EXPECT_THROW(loader_->DoLoad(), EIBCError);
      EXPECT_EQ(0, loader_->LoadedRows);
      EXPECT_EQ(1, loader_->LastRow);
      EXPECT_EQ(0, Committed("SELECT COUNT(*) FROM L"));
    }
  }
}

// Names are quoted or refused; none reaches the server as SQL.
TEST_F(Loader, NamesNeverBecomeSQL) {
  struct Case {
    std::string Table;
    std::string Column;
    std::string Outcome;  // the statement sent, or the refusal's message
  };
  const Case cases[] = {
      {"L(A) SELECT 1 FROM RDB$DATABASE --", "A",
       "INSERT INTO \"L(A) SELECT 1 FROM RDB$DATABASE --\"(A) VALUES (:P0)"},
      {"L", "A) VALUES (1); --", "INSERT INTO L(\"A) VALUES (1); --\") VALUES (:P0)"},
      {"L", "A\"B", "INSERT INTO L(\"A\"\"B\") VALUES (:P0)"},
      {"L.X", "A", "Name is not one identifier: L.X"},
      {"L", "\"A\" \"B\"", "Name is not one identifier: \"A\" \"B\""},
      {" ", "A", "TableName must be defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table + " / " + c.Column);
    CountingLoader loader;
    Attach(loader, c.Table, {c.Column});
    if (c.Outcome.rfind("INSERT", 0) == 0) {
      // Quoted, the whole name is one table or column, which is unknown.
      EXPECT_THROW(loader.Prepare(), EIBCError);
      EXPECT_EQ(c.Outcome, loader.GetCommand()->GetSQL());
    } else {
      EXPECT_EQ(c.Outcome, MessageOf<Exception>([&] { loader.Prepare(); }));
      EXPECT_EQ("", loader.GetCommand()->GetSQL());
    }
    EXPECT_FALSE(loader.IsPutColumnDataAllowed());
  }
  // The quoted table takes its rows.
  CountingLoader loader;
  Attach(loader, "Q\"T", {"\"a b\""});
  loader.Prepare();
  loader.PutColumnData(0, 1, Variant(11));
  loader.DoLoad();
  EXPECT_EQ(11, Committed("SELECT SUM(\"a b\") FROM \"Q\"\"T\""));
  EXPECT_EQ(0, Committed("SELECT COUNT(*) FROM L"));
}

TEST_F(Loader, PropertiesAndTheirDefaults) {
  Variant value;
  struct Case {
    int32_t Prop;
    Variant Default;
    Variant Set;
  };
  const Case cases[] = {
      {prInsertMode, Variant(int32_t(_imInsert)), Variant(int32_t(_imUpdateOrInsert))},
      {prRowsPerBatch, Variant(50), Variant(7)},
      {prQuoteNames, Variant(false), Variant(true)},
      {prLoaderResetParams, Variant(true), Variant(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prop);
    CountingLoader loader;
    ASSERT_TRUE(loader.GetProp(c.Prop, value));
    EXPECT_EQ(c.Default.AsInteger(), value.AsInteger());
    loader.SetProp(c.Prop, c.Set);
    loader.GetProp(c.Prop, value);
    EXPECT_EQ(c.Set.AsInteger(), value.AsInteger());
  }
  EXPECT_EQ("Internal error in TCRLoader.SetProp.\r\nInvalid Prop: 1032",
            MessageOf<Exception>([&] { loader_->SetProp(1032, Variant(1)); }));
  // Batch sizes below one still send every row.
  loader_->SetProp(prRowsPerBatch, 0);
  loader_->Prepare();
  EXPECT_EQ(1, loader_->RowsPerExecution());
  PutRows(*loader_, 3);
  loader_->DoLoad();
  EXPECT_EQ(3, loader_->Counter().Singles);
  EXPECT_EQ(3, Committed("SELECT COUNT(*) FROM L"));
}

}  // namespace
