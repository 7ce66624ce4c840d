// The loader base and the simple loader, against a command that records each
// execution with the values its parameters held, and a record set that
// describes a table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "tests/dataaccess/FakeProvider.h"
#include "tests/dataaccess/RecordSetFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// One execution: the statement and each parameter's value as text ("NULL",
// or "blob:" and the blob's bytes, read at execution time).
struct SentRow {
  std::string SQL;
  std::vector<std::string> Values;
};

// This command records each execution instead of running it: it saves the final SQL and every
// parameter's value. GetPrepared follows its own cursor state, so the loader's state changes show
// up in it.
class RecordingCommand : public TCRCommand {
public:
  static TCRCommand* Create() { return new RecordingCommand(); }

  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
  bool GetPrepared() override { return State != csInactive; }
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState Value) override { State = Value; }
  // FailNext throws once and clears itself, so exactly one execution fails, and that execution
  // records nothing.
  void InternalExecute() override {
    if (FailNext) {
      FailNext = false;
      throw Exception("violation of PRIMARY or UNIQUE KEY constraint");
    }
    SentRow row{GetFinalSQL(), {}};
    // Values are turned into text at execution time, so later changes to the parameters cannot
    // alter Sent.
    for (int i = 0; i < GetParams()->Count(); ++i) row.Values.push_back(ValueText(GetParams()->GetItem(i)));
    Sent.push_back(row);
  }

  // A null parameter gives "NULL", and a value that is not an object reference gives its string.
  // An object reference is read as a TBlob, from offset 0 for its full size.
  static std::string ValueText(TParamDesc* Param) {
    if (Param->GetNull()) return "NULL";
    const Variant value = Param->GetValue();
    if (value.VarType() != varObjectRef) return value.AsString();
    auto* blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(value));
    std::string bytes(blob->GetSize(), '\0');
    blob->Read(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    return "blob:" + bytes;
  }

  TCursorState State = csInactive;
  std::vector<SentRow> Sent;
  bool FailNext = false;
};

class TestLoader : public TCRSimpleLoader {
public:
  // The loader's command becomes a RecordingCommand, so Recorder's downcast is valid once
  // CreateLoaderCommand has run.
  void CreateLoaderCommand() override { Command = std::make_unique<RecordingCommand>(); }
  RecordingCommand& Recorder() const { return static_cast<RecordingCommand&>(*Command); }
};

// A blob that counts its destructions.
class CountedBlob : public TBlob {
public:
  // The bytes are written from offset 0, and the counter is held by reference so it outlives the
  // blob.
  explicit CountedBlob(const std::string& Bytes, int& Destroyed) : destroyed_(Destroyed) {
    Write(0, static_cast<uint32_t>(Bytes.size()), Bytes.data());
  }

protected:
  // The destructor is protected, so the blob can end only when its shared references let it go;
  // each end adds one to the counter.
  ~CountedBlob() override { ++destroyed_; }

private:
  int& destroyed_;
};

class LoaderTest : public ::testing::Test {
protected:
  // Every test starts with table T and three dtInt32 columns A, B and C.
  LoaderTest() : loader(TCRSimpleLoader::New<TestLoader>()) {
    loader->TableName = "T";
    for (const char* name : {"A", "B", "C"}) AddColumn(name, dtInt32);
  }

  void AddColumn(const std::string& Name, uint16_t DataType) {
    auto column = std::make_unique<TCRLoaderColumn>();
    column->Name = Name;
    column->SetDataType(DataType);
    // Columns takes ownership of the column through release.
    loader->Columns->Add(column.release());
  }
  // Every value of Rows put in order, row by row, from row 1.
  void PutRows(const std::vector<std::vector<Variant>>& Rows) {
    // Rows are numbered from 1, because the loader refuses row 0.
    for (size_t r = 0; r < Rows.size(); ++r)
      for (size_t c = 0; c < Rows[r].size(); ++c)
        loader->PutColumnData(int32_t(c), int32_t(r + 1), Rows[r][c]);
  }
  std::vector<std::vector<std::string>> SentValues() const {
    std::vector<std::vector<std::string>> values;
    for (const SentRow& row : loader->Recorder().Sent) values.push_back(row.Values);
    return values;
  }

  std::unique_ptr<TestLoader> loader;
};

using Rows = std::vector<std::vector<std::string>>;

// Prepare builds one INSERT with a '?' per column, and each parameter takes its column's type as
// input. Preparing a second time still leaves 3 parameters, not 6.
TEST_F(LoaderTest, PrepareBuildsOneInsertWithAnInputParameterPerColumn) {
  loader->Prepare();
  TCRCommand& command = *loader->GetCommand();
  EXPECT_EQ(command.GetSQL(), "INSERT INTO T(A,B,C) VALUES (?,?,?)");
  EXPECT_TRUE(command.GetPrepared());
  ASSERT_EQ(command.GetParams()->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(command.GetParams()->GetItem(i)->GetDataType(), dtInt32) << i;
    EXPECT_EQ(command.GetParams()->GetItem(i)->GetParamType(), pdInput) << i;
  }
  // Preparing again starts over with fresh parameters.
  loader->Prepare();
  EXPECT_EQ(command.GetParams()->Count(), 3);
}

// A row is sent only when a value for the next row arrives. Rows 1 and 2 go out when row 2 and row
// 3 begin, which gives a LoadedRows of 2. Each value is row*10+column, so row 3 holds only A=30.
// The first DoLoad sends row 3; the second finds nothing pending. C was never put, so it is always
// sent as NULL.
TEST_F(LoaderTest, ARowIsSentWhenTheNextOneBeginsAndDoLoadSendsTheLast) {
  loader->Prepare();
  const struct {
    int32_t Column, Row;
    size_t SentAfter;
  } steps[] = {{0, 1, 0}, {1, 1, 0}, {0, 2, 1}, {1, 2, 1}, {0, 3, 2}};
  for (const auto& step : steps) {
    loader->PutColumnData(step.Column, step.Row, step.Row * 10 + step.Column);
    EXPECT_EQ(loader->Recorder().Sent.size(), step.SentAfter) << step.Column << "," << step.Row;
  }
  EXPECT_EQ(loader->LoadedRows, 2);
  loader->DoLoad();
  loader->DoLoad();  // nothing pending any more
  EXPECT_EQ(SentValues(), (Rows{{"10", "11", "NULL"}, {"20", "21", "NULL"}, {"30", "NULL", "NULL"}}));
  EXPECT_EQ(loader->Recorder().Sent[0].SQL, "INSERT INTO T(A,B,C) VALUES (?,?,?)");
  EXPECT_EQ(loader->LoadedRows, 3);

  // After Finish the rows count from 1 again.
  loader->Finish();
  EXPECT_FALSE(loader->GetCommand()->GetPrepared());
  EXPECT_EQ(loader->LastRow, -1);
  EXPECT_EQ(loader->LoadedRows, 0);
}

// LastRow is the zero-based index of the last row taken, so putting rows 1 and 2 leaves it at 1.
// The first value must be for row 1, later ones for the current row or the next, and the column
// must lie between 0 and count-1. Each refused call raises, sends nothing and leaves LastRow as it
// was.
TEST_F(LoaderTest, RefusedValuesChangeNothing) {
  const std::string rowError = "Invalid row number";
  const std::string columnError = "Invalid column number";
  const struct {
    const char* Case;
    int32_t LastRowPut;  // 0: nothing put yet
    int32_t Column, Row;
    std::string Message;
  } cases[] = {
      {"first value for row 2", 0, 0, 2, rowError},
      {"row 0", 0, 0, 0, rowError},
      {"an earlier row", 2, 0, 1, rowError},
      {"a row beyond the next", 2, 0, 4, rowError},
      {"column index = count", 2, 3, 3, columnError},
      {"negative column index", 2, -1, 3, columnError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Prepare starts each case over: LastRow returns to -1, as the cases with nothing put show.
    loader->Prepare();
    for (int32_t row = 1; row <= c.LastRowPut; ++row) loader->PutColumnData(0, row, row);
    const size_t sent = loader->Recorder().Sent.size();
    EXPECT_EQ(MessageOf<Exception>([&] { loader->PutColumnData(c.Column, c.Row, 99); }), c.Message);
    EXPECT_EQ(loader->Recorder().Sent.size(), sent);
    EXPECT_EQ(loader->LastRow, c.LastRowPut - 1);
  }
}

// Before Prepare has built the statement, any value is refused with this message.
TEST_F(LoaderTest, ValuesBeforeTheStatementIsBuiltAreRefused) {
  EXPECT_EQ(MessageOf<Exception>([&] { loader->PutColumnData(0, 1, 1); }),
            "The PutColumnData method must be called from the OnPutData event only");
}

// Both Prepare and CreateColumns refuse an empty table name and one made only of blanks.
TEST_F(LoaderTest, ABlankTableNameIsRefused) {
  for (const char* name : {"", "  \t"}) {
    SCOPED_TRACE(name);
    loader->TableName = name;
    EXPECT_EQ(MessageOf<Exception>([&] { loader->Prepare(); }), "TableName must be defined");
    EXPECT_EQ(MessageOf<Exception>([&] { loader->CreateColumns(); }), "TableName must be defined");
  }
}

// With ResetParams, the parameters are cleared after each row, so row 2, which holds only 4, sends
// NULL for B and C. Without it, B and C keep 2 and 3 from row 1.
TEST_F(LoaderTest, ResetParamsSaysWhetherAnOmittedColumnIsNullOrThePreviousValue) {
  const struct {
    bool ResetParams;
    Rows Expected;
  } cases[] = {
      {true, {{"1", "2", "3"}, {"4", "NULL", "NULL"}}},
      {false, {{"1", "2", "3"}, {"4", "2", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ResetParams);
    loader->SetProp(prLoaderResetParams, c.ResetParams);
    loader->Prepare();
    // Sent is cleared because the loader, and so its recorder, carries over from the previous
    // case.
    loader->Recorder().Sent.clear();
    PutRows({{1, 2, 3}, {4}});
    loader->DoLoad();
    EXPECT_EQ(SentValues(), c.Expected);
  }
}

// Starting row 2 sends row 1, which fails. The error reaches the caller, LoadedRows stays 0,
// LastRow stays on row 1 and the 4 is not taken. DoLoad then sends row 1 with its original values.
TEST_F(LoaderTest, AFailedRowStaysPendingWithItsValues) {
  loader->Prepare();
  PutRows({{1, 2, 3}});
  loader->Recorder().FailNext = true;
  EXPECT_EQ(MessageOf<Exception>([&] { loader->PutColumnData(0, 2, 4); }),
            "violation of PRIMARY or UNIQUE KEY constraint");
  EXPECT_EQ(loader->LoadedRows, 0);
  EXPECT_EQ(loader->LastRow, 0);
  loader->DoLoad();
  EXPECT_EQ(SentValues(), (Rows{{"1", "2", "3"}}));
}

// The first DiscardRow drops the pending row 2, bringing LastRow back to 0. Row 1 was sent when
// row 2 began, so the second call changes nothing and DoLoad has nothing more to send.
TEST_F(LoaderTest, DiscardRowForgetsOnlyAnUnsentRow) {
  loader->Prepare();
  PutRows({{1}, {2}});
  loader->DiscardRow();
  EXPECT_EQ(loader->LastRow, 0);
  loader->DiscardRow();  // row 1 was sent
  EXPECT_EQ(loader->LastRow, 0);
  loader->DoLoad();
  EXPECT_EQ(loader->Recorder().Sent.size(), 1u);
}

// Names are written as the SQL information quotes them; a name that is not
// one identifier never reaches the statement.
TEST_F(LoaderTest, NamesAreQuotedOrRefusedNeverRunAsSQL) {
  // A plain identifier goes in as written, trimmed, and is quoted only with QuoteNames. Any other
  // name gets double quotes with inner quotes doubled, and a single name already in quotes is
  // kept. The refused cases each contain a dot, start with a quote without being one quoted name,
  // or are empty.
  const struct {
    std::string Table;
    std::string Column;
    bool QuoteNames;
    std::string Expected;  // the statement, or the error
  } cases[] = {
      {"T", "A", false, "INSERT INTO T(A) VALUES (?)"},
      {" T ", "A", false, "INSERT INTO T(A) VALUES (?)"},
      {"T", "A", true, "INSERT INTO T(\"A\") VALUES (?)"},
      {"T(A) SELECT 1 FROM X --", "A", false,
       "INSERT INTO \"T(A) SELECT 1 FROM X --\"(A) VALUES (?)"},
      {"T\"X", "A", false, "INSERT INTO \"T\"\"X\"(A) VALUES (?)"},
      {"\"My \"\"T\"\"\"", "A", false, "INSERT INTO \"My \"\"T\"\"\"(A) VALUES (?)"},
      {"T", "A) VALUES (1); DROP TABLE T; --", false,
       "INSERT INTO T(\"A) VALUES (1); DROP TABLE T; --\") VALUES (?)"},
      {"T", "my col", true, "INSERT INTO T(\"my col\") VALUES (?)"},
      {"T(A) SELECT ... --", "A", false, "Name is not one identifier: T(A) SELECT ... --"},
      {"\"T\" X", "A", false, "Name is not one identifier: \"T\" X"},
      {"\"T", "A", false, "Name is not one identifier: \"T"},
      {"S.T", "A", false, "Name is not one identifier: S.T"},
      {"T", "\"A\"(B", false, "Name is not one identifier: \"A\"(B"},
      {"T", "", false, "Name is not one identifier: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Table + " / " + c.Column);
    loader->Columns->Clear();
    AddColumn(c.Column, dtInt32);
    loader->TableName = c.Table;
    loader->QuoteNames = c.QuoteNames;
    const std::string error = MessageOf<Exception>([&] { loader->Prepare(); });
    // MessageOf answers "<nothing raised>" when Prepare succeeds, so the test then compares the
    // built statement instead of an error.
    EXPECT_EQ(error == "<nothing raised>" ? loader->GetCommand()->GetSQL() : error, c.Expected);
  }
}

// IndexOfColumn and FindColumn match names without regard to case; FindColumn answers nullptr for
// an unknown name, and ColumnByName raises.
TEST(LoaderColumnsTest, ColumnsAreFoundByNameWithoutRegardToCase) {
  TCRLoaderColumns columns;
  for (const char* name : {"ID", "Name"}) {
    auto column = std::make_unique<TCRLoaderColumn>();
    column->Name = name;
    columns.Add(column.release());
  }
  EXPECT_EQ(columns.IndexOfColumn("name"), 1);
  EXPECT_EQ(columns.FindColumn("id"), columns.GetItem(0));
  EXPECT_EQ(columns.FindColumn("X"), nullptr);
  EXPECT_EQ(MessageOf<Exception>([&] { columns.ColumnByName("X"); }), "Invalid column name");
}

// ---------------------------------------------------------------- shared values

class LoaderBlobTest : public LoaderTest {
protected:
  // These tests use a blob column DATA and an integer column N instead of A, B and C.
  LoaderBlobTest() {
    loader->Columns->Clear();
    AddColumn("DATA", dtBlob);
    AddColumn("N", dtInt32);
  }
  // A blob whose only reference goes to the loader: the caller lets it go
  // right after handing it over.
  void PutBlob(int32_t Row, const std::string& Bytes) {
    // When blob goes out of scope at the end of this function, the loader is left holding the only
    // reference.
    TSharedRef<CountedBlob> blob(new CountedBlob(Bytes, destroyed));
    loader->PutColumnData(0, Row, Variant::ObjectRef(blob.get()));
  }

  int destroyed = 0;
};

// Starting row 2 sends row 1 and then clears its values, which drops the last reference to the
// blob, so destroyed becomes 1. With parameters reset, row 2 sends its DATA as NULL.
TEST_F(LoaderBlobTest, ABlobTheCallerReleasedLivesUntilItsRowIsSent) {
  loader->Prepare();
  PutBlob(1, "abc");
  loader->PutColumnData(1, 1, 1);
  EXPECT_EQ(destroyed, 0);
  loader->PutColumnData(1, 2, 2);  // sends row 1, then clears its values
  EXPECT_EQ(destroyed, 1);
  loader->DoLoad();
  EXPECT_EQ(SentValues(), (Rows{{"blob:abc", "1"}, {"NULL", "2"}}));
}

// Without ResetParams the blob stays in its parameter for the next rows, so
// the loader keeps it until it leaves: replaced, reset or finished.
TEST_F(LoaderBlobTest, WithoutResetParamsABlobLivesWhileItsParameterHoldsIt) {
  // With ResetParams off, rows 2 and 3 reuse the "abc" blob. Putting "xyz" into row 3 replaces it
  // and ends "abc". "xyz" lasts through DoLoad and ends only at Finish.
  loader->SetProp(prLoaderResetParams, false);
  loader->Prepare();
  PutBlob(1, "abc");
  loader->PutColumnData(1, 1, 1);
  loader->PutColumnData(1, 2, 2);  // row 2 keeps the blob of row 1
  loader->PutColumnData(1, 3, 3);
  EXPECT_EQ(destroyed, 0);
  PutBlob(3, "xyz");  // replaced
  EXPECT_EQ(destroyed, 1);
  loader->DoLoad();
  EXPECT_EQ(SentValues(), (Rows{{"blob:abc", "1"}, {"blob:abc", "2"}, {"blob:xyz", "3"}}));
  EXPECT_EQ(destroyed, 1);
  loader->Finish();
  EXPECT_EQ(destroyed, 2);

  // Reset lets go as well, and so does the loader's end.
  loader->Prepare();
  PutBlob(1, "r");
  // Reset drops the blob "r" that was still pending.
  loader->Reset();
  EXPECT_EQ(destroyed, 3);
  loader->Prepare();
  PutBlob(1, "d");
  // Destroying the loader drops "d", the last blob it held.
  loader.reset();
  EXPECT_EQ(destroyed, 4);
}

// ---------------------------------------------------------------- reading the table

// Describes ID (integer), NAME (string of 20) and CALC (read-only integer).
class TableShapeRecordSet : public ColumnsRecordSet {
public:
  // The record set describes three fields: ID, NAME with its size and type details, and CALC.
  TableShapeRecordSet()
      : ColumnsRecordSet({{"ID", dtInt32}, {"NAME", dtString, 20, kDBVarChar, 20}, {"CALC", dtInt32}}) {}
  static TCRRecordSet* Create() { return new TableShapeRecordSet(); }

  // Each opened SQL text is logged, so the test can see the query CreateColumns ran.
  void InternalOpen(bool Reopening) override {
    OpenedSQL.push_back(GetCommand()->GetSQL());
    ColumnsRecordSet::InternalOpen(Reopening);
  }
  void InternalInitFieldDescs() override {
    ColumnsRecordSet::InternalInitFieldDescs();
    // The field numbers are set to 10, 11 and 12, so the test can tell ActualFieldNo apart from
    // the fields' positions.
    for (int i = 0; i < Fields->Count(); ++i) Field(i)->ActualFieldNo = 10 + i;
    Field(2)->ReadOnly = true;
  }

  // The list is static because the loader creates the record set itself, leaving the test no
  // instance to ask.
  static inline std::vector<std::string> OpenedSQL;
};

// This connection makes recording commands and the table-shape record set for the loader.
class TableShapeConnection : public TFakeConnection {
public:
  TCRCommandClass GetCommandClass() const override { return &RecordingCommand::Create; }
  TCRRecordSetClass GetRecordSetClass() const override { return &TableShapeRecordSet::Create; }
};

// CreateColumns opens the table with "WHERE 1=0" to read its shape, and makes columns only for the
// writable fields, so CALC is left out. ID keeps a size of 0, and NAME takes a size of 20 with a
// precision of 0.
TEST_F(LoaderTest, CreateColumnsTakesTheTablesWritableFields) {
  std::unique_ptr<TCRConnection> connection(TCRConnection::New<TableShapeConnection>());
  loader->SetConnection(connection.get());
  loader->TableName = "T2";
  TableShapeRecordSet::OpenedSQL.clear();
  loader->CreateColumns();
  EXPECT_EQ(TableShapeRecordSet::OpenedSQL, std::vector<std::string>{"SELECT * FROM T2 WHERE 1=0"});
  ASSERT_EQ(loader->Columns->Count(), 2);
  const TCRLoaderColumn& id = *loader->Columns->GetItem(0);
  EXPECT_EQ(id.Name, "ID");
  EXPECT_EQ(id.ActualFieldNo, 10);
  EXPECT_EQ(id.DataType, dtInt32);
  EXPECT_EQ(id.Size, 0);
  const TCRLoaderColumn& name = *loader->Columns->GetItem(1);
  EXPECT_EQ(name.Name, "NAME");
  EXPECT_EQ(name.DataType, dtString);
  EXPECT_EQ(name.Size, 20);
  EXPECT_EQ(name.Precision, 0);

  // ReadColumnsInfo fills only the field numbers still unknown.
  loader->Columns->GetItem(0)->ActualFieldNo = -1;
  loader->Columns->GetItem(1)->ActualFieldNo = 5;
  // ReadColumnsInfo fills only the -1 entries: ID gets 10 back from its field, and NAME keeps 5.
  loader->ReadColumnsInfo();
  EXPECT_EQ(loader->Columns->GetItem(0)->ActualFieldNo, 10);
  EXPECT_EQ(loader->Columns->GetItem(1)->ActualFieldNo, 5);

  // The table's name reaches the query only as one identifier.
  loader->TableName = "T2 WHERE 1=1 --";
  // A table name with blanks and symbols but no dot is quoted as one identifier inside the query.
  loader->CreateColumns();
  EXPECT_EQ(TableShapeRecordSet::OpenedSQL.back(), "SELECT * FROM \"T2 WHERE 1=1 --\" WHERE 1=0");
  // A name containing a dot is refused before any query is opened.
  loader->TableName = "T2; --.x";
  EXPECT_EQ(MessageOf<Exception>([&] { loader->CreateColumns(); }),
            "Name is not one identifier: T2; --.x");
}

}  // namespace
