// The record set's smart fetch over a fake provider whose command runs the
// generator's statements against an in-memory table of keyed rows: the
// phases of opening, the runs of data fetched by key, records deleted behind
// the cache's back, the checks of described fields, closing, and the shared
// values' bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "dataaccess/DASQLGenerator.h"
#include "recorddata/Blob.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Exceptions.h"
#include "runtime/Text.h"
#include "tests/support/MessageOf.h"

namespace {

// Blobs of the table's DOC column, counted while they live.
class CountedBlob : public TBlob {
public:
  // Each blob FetchBlock makes raises Live, and the SmartFetch fixture resets it in SetUp and
  // expects zero in TearDown, so a blob that is never destroyed fails the test.
  CountedBlob() { ++Live; }
  static inline int Live = 0;

protected:
  // Protected, so only TBlob's own hierarchy can destroy a CountedBlob; each destruction lowers
  // Live.
  ~CountedBlob() override { --Live; }
};

struct TableRow {
  int32_t Id;
  std::string Name;
  std::string Note;
  std::string Doc;
};

// Ids run 1..Rows and row i sits at index i-1, so Table.erase(Table.begin() + 44) removes key 45.
std::vector<TableRow> MakeTable(int Rows) {
  std::vector<TableRow> table;
  for (int i = 1; i <= Rows; ++i)
    table.push_back({i, "Name " + std::to_string(i), "Note " + std::to_string(i),
                     "Doc " + std::to_string(i)});
  return table;
}

// The user's statement; with smart fetch the record set runs "SELECT ID FROM T" in its place, and
// the tests compare against this text after a close.
const char* const UserSQL = "SELECT ID, NAME, NOTE, DOC FROM T";

// The select list of a statement: the names between SELECT and FROM.
std::vector<std::string> SelectList(const std::string& SQL) {
  // Expects the text to start with "SELECT " (seven characters) and to hold " FROM ": "SELECT ID,
  // NAME FROM T" gives the list "ID, NAME" and then {"ID", "NAME"} after trimming.
  const size_t from = SQL.find(" FROM ");
  std::string list = SQL.substr(7, from - 7);
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    names.push_back(Trim(list.substr(at, comma - at)));
    at = comma + 1;
  }
  return names;
}

// TableCommand keeps a reference to its record set, and InternalExecute reads the owner's members,
// so it is defined after TableRecordSet.
class TableRecordSet;

// Runs a statement against the table: "1=0" gives no rows, key parameters
// (named P_...) select the rows of their keys, anything else every row.
class TableCommand : public TCRCommand {
public:
  explicit TableCommand(TableRecordSet& Owner) : owner(Owner) {}
  TSQLParserClass GetParserClass() const override { return &TSQLParser::Create; }
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState Value) override { State = Value; }
  // Closing the cursor drops the rows not yet handed to FetchBlock.
  void CloseCursor() override { Result.clear(); }
  void InternalExecute() override;

  TableRecordSet& owner;
  TCursorState State = csInactive;
  // FetchBlock turns a field's ActualFieldNo into a column name through this list, so a field is
  // filled by its place in the result, not by its own name.
  std::vector<std::string> Columns;  // of the result
  std::vector<TableRow> Result;
  // Index of the next Result row FetchBlock hands out; each execute resets it to 0.
  size_t Next = 0;
};

class TableRecordSet : public TCRRecordSet {
public:
  // FFetchRows of 10 sizes the fetch blocks, which is why the smart fetch tests see runs of ten
  // records; Command keeps a plain pointer to the command the record set owns.
  explicit TableRecordSet(int Rows = 100) : Table(MakeTable(Rows)) {
    auto command = std::make_unique<TableCommand>(*this);
    Command = command.get();
    SetCommand(std::move(command));
    FFetchRows = 10;
    Generator = TDASQLGenerator::Create(&TSQLGeneratorService::Create);
    Generator->SetRecordSet(this);
    SetSQL(UserSQL);
    SetProp(prUpdateKeyFields, Variant(std::string("ID")));
  }
  // Closing here destroys the fetched blobs before the fixture's TearDown checks Live.
  ~TableRecordSet() override { Close(); }

  // The provider describes the result of the command's final text.
  void InternalInitFieldDescs() override {
    // Each description is logged in Described; a text holding "(ID=" is a data-by-key statement,
    // and only there does DataNameDiffers widen NAME's DBLength from 20 to 30.
    const std::string sql = Command->GetFinalSQL();
    Described.push_back(sql);
    const bool data = sql.find("(ID=") != std::string::npos;
    int number = 0;
    for (const std::string& name : SelectList(sql)) {
      TCRFieldDesc* f = TCRFieldDesc::Cast(CreateFieldDesc());
      f->Name = name;
      f->ActualName = name;
      // The field's position in the select list, counted from 0; FetchBlock uses it to find the
      // field's result column.
      f->ActualFieldNo = number++;
      if (name == "ID") {
        f->SetDataType(dtInt32);
        f->DBType = 401;
      } else if (name == "NAME") {
        f->SetDataType(dtString);
        f->Length = 20;
        f->DBType = 402;
        f->DBLength = data && DataNameDiffers ? 30 : 20;
      } else if (name == "NOTE") {
        f->SetDataType(dtExtString);
        f->Length = 40;
        f->DBType = 402;
        f->DBLength = 40;
      } else {
        f->SetDataType(dtBlob);
        f->DBType = 403;
      }
      f->Size = GetFieldSize(f->DataType(), f->Length);
      Fields->Add(f);
      // FieldNo is 1-based: the count after adding the descriptor.
      f->FieldNo = uint16_t(Fields->Count());
    }
  }

  // Writes the fields the result delivers, by their result column.
  void FetchBlock(PBlockHeader Block, bool, int32_t& RowsFetched) override {
    // Fills at most ItemCount items from the command's result; fields with a negative
    // ActualFieldNo are not in the result and stay as InitRecord left them.
    int32_t n = 0;
    while (n < Block->ItemCount && Command->Next < Command->Result.size()) {
      const TableRow& row = Command->Result[Command->Next++];
      void* record = ItemRecord(BlockManager->ItemAt(Block, n++));
      InitRecord(record);
      for (int i = 0; i < Fields->Count(); ++i) {
        TFieldDesc* f = Fields->GetItem(i);
        if (f->ActualFieldNo < 0) continue;
        const std::string& column = Command->Columns[size_t(f->ActualFieldNo)];
        if (column == "ID") {
          PutField(f, record, &row.Id, sizeof row.Id);
        } else if (column == "NAME" || column == "NOTE") {
          const std::string& text = column == "NAME" ? row.Name : row.Note;
          PutField(f, record, text.data(), uint16_t(text.size()));
        } else {
          // The record's data slot gets only the blob pointer, and SetNull clears the field's null
          // flag so the blob reads as a value.
          CountedBlob* blob = new CountedBlob();
          blob->Write(0, uint32_t(row.Doc.size()), row.Doc.data());
          WritePtr(static_cast<uint8_t*>(record) + f->DataOffset, blob);
          SetNull(f, record, false);
        }
      }
    }
    // A block left part-empty marks the cursor fetched; a block filled exactly leaves the state,
    // so the next call delivers 0 rows.
    if (n < Block->ItemCount) Command->State = csFetched;
    RowsFetched = n;
  }

  // The record of the 1-based position, as the store holds it.
  PItemHeader ItemNo(int No) const {
    // Walks the store's item list from FirstItem; a position past the last record gives null.
    PItemHeader item = FirstItem;
    for (int i = 1; item && i < No; ++i) item = item->Next;
    return item;
  }
  void* RecordNo(int No) const { return ItemRecord(ItemNo(No)); }
  // Reads the record's first four bytes, where the tests take ID, the first described field, to
  // lie.
  int32_t Id(void* Record) { return ReadAt<int32_t>(Record); }
  // The null check comes first so a null field reads "<null>"; GetField runs without need-convert,
  // giving the stored text of len characters.
  std::string Text(int Field, void* Record) {
    TFieldDesc* f = Fields->GetItem(Field);
    if (GetNull(f, Record)) return "<null>";
    char buf[64] = {};
    uint16_t len = 0;
    bool isNull = false;
    GetField(f, Record, buf, len, false, isNull);
    return std::string(buf, len);
  }
  std::string Doc(void* Record) {
    // Field 3 is DOC, the fourth name in UserSQL's select list.
    TFieldDesc* f = Fields->GetItem(3);
    if (GetNull(f, Record)) return "<null>";
    TBlob* blob = GetBlob(f, Record);
    std::string out(blob->GetSize(), '\0');
    blob->Read(0, uint32_t(out.size()), out.data());
    return out;
  }
  // The ids of the records whose data is fetched.
  std::vector<int32_t> FetchedIds() const {
    // A record counts as fetched when its smart-state byte, at FSmartStateOffset, equals
    // fsFetched.
    std::vector<int32_t> ids;
    for (PItemHeader it = FirstItem; it; it = it->Next)
      if (ReadAt<uint8_t>(static_cast<uint8_t*>(ItemRecord(it)) + FSmartStateOffset) == fsFetched)
        ids.push_back(ReadAt<int32_t>(ItemRecord(it)));
    return ids;
  }
  std::vector<int32_t> Orders() const {
    std::vector<int32_t> out;
    // Order plus RecordNoOffset is a record's 1-based position; after a removal the tests expect
    // these to run 1..n again with no gap.
    for (PItemHeader it = FirstItem; it; it = it->Next) out.push_back(it->Order + RecordNoOffset);
    return out;
  }
  // The texts executed that fetch data by key.
  std::vector<std::string> DataFetches() const {
    std::vector<std::string> out;
    for (const std::string& sql : Executed)
      if (sql.find("(ID=") != std::string::npos) out.push_back(sql);
    return out;
  }

  std::vector<TableRow> Table;
  // Copies of each row the table holds (keys that are not unique).
  int Copies = 1;
  bool DataNameDiffers = false;
  // Empty means no statement fails.
  std::string FailOn;  // a text that fails to execute when it holds this
  std::vector<std::string> Executed;
  std::vector<std::string> Described;
  TableCommand* Command;
  std::unique_ptr<TDASQLGenerator> Generator;
  using TCRRecordSet::FItemRefs;
  using TCRRecordSet::FSmartFetchOnDemand;
};

void TableCommand::InternalExecute() {
  // The text is logged before FailOn is checked, so a failing statement still shows in Executed
  // but leaves the cursor state and result as they were.
  const std::string sql = GetFinalSQL();
  owner.Executed.push_back(sql);
  if (!owner.FailOn.empty() && sql.find(owner.FailOn) != std::string::npos)
    throw Exception("statement failed");
  CommandType = ctCursor;
  State = csExecuted;
  Columns = SelectList(sql);
  Result.clear();
  Next = 0;
  // The "1=0" statement used to describe the layout returns no rows.
  if (sql.find("1=0") != std::string::npos) return;
  // Only parameters whose names begin with "P_" are taken as keys; a data-by-key text then returns
  // the rows of those keys in table order, any other text returns every row, each repeated Copies
  // times.
  std::vector<int32_t> keys;
  for (int i = 0; i < GetParams()->Count(); ++i) {
    TParamDesc* param = GetParams()->GetItem(i);
    if (param->GetName().rfind("P_", 0) == 0) keys.push_back(param->GetValue().AsInteger());
  }
  for (const TableRow& row : owner.Table)
    if (sql.find("(ID=") == std::string::npos ||
        std::find(keys.begin(), keys.end(), row.Id) != keys.end())
      for (int c = 0; c < owner.Copies; ++c) Result.push_back(row);
}

// Both ends included: Range(45, 54) is ten ids.
std::vector<int32_t> Range(int From, int To) {
  std::vector<int32_t> out;
  for (int i = From; i <= To; ++i) out.push_back(i);
  return out;
}

class SmartFetch : public ::testing::Test {
protected:
  void SetUp() override { CountedBlob::Live = 0; }
  void TearDown() override { EXPECT_EQ(CountedBlob::Live, 0); }
};

// Opening with smart fetch describes twice, first from the "1=0" statement, and executes only the
// key-only statement: 100 records, none fetched, no blob made.
TEST_F(SmartFetch, OpeningRunsTheLayoutAndKeyStatementsOnly) {
  TableRecordSet rs;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  EXPECT_EQ(rs.GetSmartFetchState(), sfDataByKey);
  ASSERT_EQ(rs.Described.size(), 2u);
  EXPECT_NE(rs.Described[0].find("1=0"), std::string::npos) << rs.Described[0];
  EXPECT_EQ(rs.Executed, std::vector<std::string>{"SELECT ID FROM T"});
  EXPECT_EQ(rs.RecordCount, 100);
  EXPECT_TRUE(rs.FetchedIds().empty());
  EXPECT_EQ(rs.Id(rs.RecordNo(100)), 100);
  EXPECT_EQ(CountedBlob::Live, 0);
  // The key was delivered by the key-only statement: reading it fetches nothing.
  EXPECT_FALSE(rs.GetNull(rs.Fields->GetItem(0), rs.RecordNo(7)));
  EXPECT_TRUE(rs.DataFetches().empty());
}

TEST_F(SmartFetch, ReadingARecordFetchesItsRunForwardOrBackward) {
  struct Case {
    int record;
    std::vector<int32_t> run;
  };
  // Record 45 fetches forward, 45..54; record 98 has only three records from itself to the end, so
  // its run reaches back to 91..100; record 1 gives 1..10.
  const Case cases[] = {{45, Range(45, 54)}, {98, Range(91, 100)}, {1, Range(1, 10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    TableRecordSet rs;
    rs.SetSmartFetch(rs.Generator.get());
    rs.Open();
    void* record = rs.RecordNo(c.record);
    EXPECT_EQ(rs.Text(1, record), "Name " + std::to_string(c.record));
    EXPECT_EQ(rs.Text(2, record), "Note " + std::to_string(c.record));
    EXPECT_EQ(rs.Doc(record), "Doc " + std::to_string(c.record));
    EXPECT_EQ(rs.FetchedIds(), c.run);
    ASSERT_EQ(rs.DataFetches().size(), 1u);
    // One key term per record of the run, all in one statement.
    std::string sql = rs.DataFetches()[0];
    size_t terms = 0;
    // Counts each "(ID=?)" term of the data statement; there must be one per record of the run.
    for (size_t at = sql.find("(ID=?)"); at != std::string::npos; at = sql.find("(ID=?)", at + 1))
      ++terms;
    EXPECT_EQ(terms, c.run.size());
    // The neighbours read without another fetch.
    EXPECT_EQ(rs.Text(1, rs.RecordNo(c.run.back())), "Name " + std::to_string(c.run.back()));
    EXPECT_EQ(rs.DataFetches().size(), 1u);
    // The key parameters go once the next data statement comes.
    EXPECT_EQ(rs.Command->GetParams()->Count(), int(c.run.size()));
  }
}

// Key 45's row disappears after opening; reading record 45 raises, removes it and renumbers, so 99
// records remain, position 45 holds key 46, and the rest of the run, 46..54, is fetched.
TEST_F(SmartFetch, AKeyDeletedBehindTheCacheIsRemovedAndRenumbered) {
  TableRecordSet rs;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  void* record = rs.RecordNo(45);
  rs.Table.erase(rs.Table.begin() + 44);  // the row of key 45
  EXPECT_EQ(MessageOf<ESmartFetchError>([&] { rs.GetNull(rs.Fields->GetItem(1), record); }),
            "Record is not found");
  EXPECT_EQ(rs.RecordCount, 99);
  EXPECT_EQ(rs.Orders(), Range(1, 99));
  EXPECT_EQ(rs.Id(rs.RecordNo(45)), 46);
  EXPECT_EQ(rs.FetchedIds(), Range(46, 54));
  EXPECT_EQ(rs.Text(1, rs.RecordNo(45)), "Name 46");
}

// With two copies of each key, the run from record 20 asks for keys 10..15, which yield twelve
// rows; the block of ten takes the first ten, so key 15's rows never arrive, and the test checks
// this removes no record and the count stays 200.
TEST_F(SmartFetch, RowsBeyondTheBlockNeverCountAsDeleted) {
  // Every key twice: the run's rows fill the block half-way through.
  TableRecordSet rs;
  rs.Copies = 2;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  ASSERT_EQ(rs.RecordCount, 200);
  void* record = rs.RecordNo(20);  // key 10, first copy
  EXPECT_EQ(rs.Text(1, record), "Name 10");
  EXPECT_EQ(rs.RecordCount, 200);
  EXPECT_EQ(rs.Orders(), Range(1, 200));
  // Key 15's records (29, 30) were in the run but their rows had no room.
  EXPECT_EQ(rs.Text(1, rs.RecordNo(30)), "Name 15");
  EXPECT_EQ(rs.RecordCount, 200);
}

// Twelve copies per key make 1200 records, and a run of ten over key 2 returns twelve rows, more
// than a block; the record asked for must still read.
TEST_F(SmartFetch, TheRecordAskedForFetchesAloneWhenItsRowHadNoRoom) {
  TableRecordSet rs;
  rs.Copies = 12;  // more copies of one key than the block holds
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  void* record = rs.RecordNo(20);  // key 2
  EXPECT_EQ(rs.Text(1, record), "Name 2");
  EXPECT_EQ(rs.RecordCount, 1200);
}

// On demand (the default), reading record 80 makes 45's run give its values up, so Live stays at
// 10; reading 45 again fetches it again, making three data fetches.
TEST_F(SmartFetch, GivenUpValuesAreFetchedAgainNeverShownEmpty) {
  TableRecordSet rs;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  EXPECT_EQ(rs.Doc(rs.RecordNo(45)), "Doc 45");
  EXPECT_EQ(CountedBlob::Live, 10);
  EXPECT_EQ(rs.Doc(rs.RecordNo(80)), "Doc 80");  // on demand: 45's run gives its values up
  EXPECT_EQ(rs.FetchedIds(), Range(80, 89));
  EXPECT_EQ(CountedBlob::Live, 10);
  EXPECT_EQ(rs.Text(2, rs.RecordNo(45)), "Note 45");
  EXPECT_EQ(rs.Doc(rs.RecordNo(45)), "Doc 45");
  EXPECT_EQ(rs.DataFetches().size(), 3u);
}

// With on-demand off, values are kept: reading 1..64 in runs of ten fetches seven runs, 1..70, and
// the reference table has grown to 128 entries.
TEST_F(SmartFetch, TheSixtyFifthSharedRowGrowsTheReferenceTable) {
  TableRecordSet rs;
  rs.SetProp(prSmartFetchOnDemand, Variant(false));
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  for (int no = 1; no <= 64; ++no) rs.Text(1, rs.RecordNo(no));
  EXPECT_EQ(rs.FetchedIds(), Range(1, 70));
  // Runs of ten: 70 rows shared after reading 64.
  EXPECT_EQ(rs.FItemRefs.size(), 128u);

  // With runs of eight, eight reads share exactly 64 rows: the table stays at 64, each entry's
  // Count at 101, and the sixty-fifth row grows it to 128.
  TableRecordSet exact;
  exact.SetProp(prSmartFetchOnDemand, Variant(false));
  exact.SetProp(prFetchRows, Variant(int32_t(8)));
  exact.SetSmartFetch(exact.Generator.get());
  exact.Open();
  for (int no = 1; no <= 64; no += 8) exact.Text(1, exact.RecordNo(no));
  EXPECT_EQ(exact.FItemRefs.size(), 64u);
  for (const TItemRefCount& ref : exact.FItemRefs) EXPECT_EQ(ref.Count, 101);
  exact.Text(1, exact.RecordNo(65));
  EXPECT_EQ(exact.FItemRefs.size(), 128u);
}

// The data statement describes NAME with DBLength 30 against the layout's 20, so reading refuses
// the result and marks no record fetched.
TEST_F(SmartFetch, ResultsWhoseFieldsDifferAreRefused) {
  TableRecordSet rs;
  rs.DataNameDiffers = true;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  EXPECT_EQ(MessageOf<ESmartFetchError>([&] { rs.Text(1, rs.RecordNo(3)); }),
            "Fields of received result set do not correspond to fields of source dataset");
  EXPECT_TRUE(rs.FetchedIds().empty());
}

TEST_F(SmartFetch, AFailedOpenLeavesTheUsersStatementAndParameters) {
  const std::string sql = "SELECT ID, NAME, NOTE, DOC FROM T WHERE ID > :LOW";
  struct Case {
    const char* failOn;  // the key-only statement fails to execute
    const char* keyFields;
    const char* message;
  };
  // The first case fails executing the key-only statement; the second has no key fields, since the
  // property is empty and GetKeyFieldsFunc returns an empty string.
  const Case cases[] = {{"SELECT ID FROM", "ID", "statement failed"},
                        {"", "", "Key fields not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TableRecordSet rs;
    rs.SetSQL(sql);
    rs.Command->GetParams()->GetItem(0)->SetValue(Variant(int32_t(5)));
    rs.FailOn = c.failOn;
    rs.SetProp(prUpdateKeyFields, Variant(std::string(c.keyFields)));
    rs.GetKeyFieldsFunc = [](const std::string&, const std::string&) { return std::string(); };
    rs.SetSmartFetch(rs.Generator.get());
    // Either failure leaves the record set closed with the user's text, its LOW parameter still 5,
    // RefreshParams set and no saved SQL.
    EXPECT_EQ(MessageOf<Exception>([&] { rs.Open(); }), c.message);
    EXPECT_FALSE(rs.Active);
    EXPECT_EQ(rs.Command->GetSQL(), sql);
    EXPECT_EQ(rs.Command->GetFinalSQL(), "SELECT ID, NAME, NOTE, DOC FROM T WHERE ID > ?");
    ASSERT_EQ(rs.Command->GetParams()->Count(), 1);
    EXPECT_EQ(rs.Command->GetParams()->GetItem(0)->GetName(), "LOW");
    EXPECT_EQ(rs.Command->GetParams()->GetItem(0)->GetValue().AsInteger(), 5);
    EXPECT_TRUE(rs.Command->GetRefreshParams());
    EXPECT_EQ(rs.GetSavedSQL(), "");
  }
}

// After a data fetch the command holds the data statement; closing puts back the user's text with
// no parameters, returns to sfMetaInfo and destroys every blob.
TEST_F(SmartFetch, ClosingRestoresTheStatementAndReopensInPhases) {
  TableRecordSet rs;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  rs.Text(1, rs.RecordNo(12));
  EXPECT_NE(rs.Command->GetFinalSQL(), UserSQL);
  EXPECT_TRUE(rs.IsFullReopen());
  rs.Close();
  EXPECT_EQ(rs.Command->GetSQL(), UserSQL);
  EXPECT_EQ(rs.Command->GetFinalSQL(), UserSQL);
  EXPECT_EQ(rs.Command->GetParams()->Count(), 0);
  EXPECT_EQ(rs.GetSmartFetchState(), sfMetaInfo);
  EXPECT_EQ(CountedBlob::Live, 0);

  rs.Executed.clear();
  // Reopening runs only the key-only statement again; after Reopen, reading record 3 leaves ten
  // key parameters, one per record of its run 1..10.
  rs.Open();
  EXPECT_EQ(rs.Executed, std::vector<std::string>{"SELECT ID FROM T"});
  EXPECT_EQ(rs.Text(1, rs.RecordNo(99)), "Name 99");
  rs.Reopen();
  EXPECT_EQ(rs.Text(1, rs.RecordNo(3)), "Name 3");
  EXPECT_EQ(rs.Command->GetParams()->Count(), 10);
}

TEST_F(SmartFetch, ACopyOfARecordReadsItsData) {
  TableRecordSet rs;
  rs.SetSmartFetch(rs.Generator.get());
  rs.Open();
  rs.SetToBegin();
  // Thirty-three steps from the beginning land on record 33, which GetRecord copies into a
  // separate buffer.
  for (int i = 0; i < 33; ++i) rs.GetNextRecord(nullptr);
  void* copy = nullptr;
  rs.AllocRecBuf(copy);
  rs.GetRecord(copy);
  EXPECT_EQ(rs.Text(1, copy), "Name 33");
  EXPECT_EQ(rs.Text(1, rs.RecordNo(33)), "Name 33");
  // A holder of its own keeps the values when the record gives them up.
  rs.AddRecordRef(copy);
  rs.Text(1, rs.RecordNo(70));
  EXPECT_EQ(rs.Doc(copy), "Doc 33");
  EXPECT_EQ(CountedBlob::Live, 11);
  rs.ReleaseRecordRef(copy);
  EXPECT_EQ(CountedBlob::Live, 10);
  rs.FreeRecBuf(copy);
}

// In both on-demand modes, mixed reads, a repeated read and a removed key (21) raising must still
// leave no blob once the record set closes.
TEST_F(SmartFetch, EveryComplexValueIsReleasedOnce) {
  for (bool onDemand : {true, false}) {
    SCOPED_TRACE(onDemand);
    TableRecordSet rs;
    rs.SetProp(prSmartFetchOnDemand, Variant(onDemand));
    rs.SetSmartFetch(rs.Generator.get());
    rs.Open();
    for (int no : {45, 50, 98, 3, 45, 60}) rs.Doc(rs.RecordNo(no));
    rs.Table.erase(rs.Table.begin() + 20);
    EXPECT_THROW(rs.Doc(rs.RecordNo(21)), ESmartFetchError);
    rs.Close();
    EXPECT_EQ(CountedBlob::Live, 0);
  }
}

// Without SetSmartFetch the user's statement runs once and only the first block of ten records is
// fetched on opening.
TEST_F(SmartFetch, WithoutTheSwitchNothingChanges) {
  TableRecordSet rs;
  rs.Open();
  EXPECT_EQ(rs.GetSmartFetchState(), sfNone);
  EXPECT_FALSE(rs.IsFullReopen());
  EXPECT_EQ(rs.Executed, std::vector<std::string>{UserSQL});
  EXPECT_EQ(rs.RecordCount, 10);
  EXPECT_EQ(rs.Text(1, rs.RecordNo(4)), "Name 4");
}

}  // namespace
