// Smart fetch through the InterBase record set and SQL generator against the
// engine: the keys at open, the data of the records read fetched by key in
// runs, a row deleted meanwhile, and the values a plain open gives.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interbase/IBCCommand.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCSQLGenerator.h"
#include "recorddata/RecBufHolder.h"
#include "recorddata/RecordBytes.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

const char* const UserSQL = "SELECT ID, NAME, AMOUNT, NOTE, STAMP FROM SF WHERE ID <= :TOP ORDER BY ID";
constexpr int TableRows = 1000;

// The record set that notes each block it fetched (the statement and the
// rows) and tells which records hold their data.
class WatchedRecordSet : public TGDSRecordSet {
public:
  struct Block {
    std::string SQL;
    int32_t Rows;
  };

  void FetchBlock(PBlockHeader Block, bool FetchBack, int32_t& RowsFetched) override {
    TGDSRecordSet::FetchBlock(Block, FetchBack, RowsFetched);
    Blocks.push_back({GDSCommand()->GetFinalSQL(), RowsFetched});
  }

  // The cache's record of the 1-based position.
  void* RecordNo(int No) const {
    PItemHeader item = FirstItem;
    for (int i = 1; item && i < No; ++i) item = item->Next;
    return item ? ItemRecord(item) : nullptr;
  }
  // The key as the key-only statement left it (reading it fetches nothing).
  int32_t Id(void* Record) const {
    return ReadAt<int32_t>(static_cast<uint8_t*>(Record) + FindField("ID")->DataOffset);
  }
  std::vector<int32_t> FetchedIds() const {
    std::vector<int32_t> ids;
    for (PItemHeader it = FirstItem; it; it = it->Next)
      if (ReadAt<uint8_t>(static_cast<uint8_t*>(ItemRecord(it)) + FSmartStateOffset) == fsFetched)
        ids.push_back(Id(ItemRecord(it)));
    return ids;
  }
  // The blocks fetched since the last call.
  std::vector<Block> TakeBlocks() { return std::exchange(Blocks, {}); }

  std::vector<Block> Blocks;
};

std::vector<int32_t> Range(int From, int To) {
  std::vector<int32_t> out;
  for (int i = From; i <= To; ++i) out.push_back(i);
  return out;
}

class SmartFetchEngine : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_smart_fetch");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec(
        "CREATE TABLE SF (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30), "
        "AMOUNT NUMERIC(12,2), NOTE BLOB SUB_TYPE TEXT, STAMP TIMESTAMP)");
    s.Commit();
    s.Start();
    // Every seventh name and every eleventh note null.
    s.Exec(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1000) DO BEGIN "
        "INSERT INTO SF VALUES (:I, IIF(MOD(:I, 7) = 0, NULL, 'Name ' || :I), :I * 1.25, "
        "IIF(MOD(:I, 11) = 0, NULL, 'Note ' || :I || ' ' || LPAD('', MOD(:I, 50), 'x')), "
        "DATEADD(:I MINUTE TO TIMESTAMP '2024-01-01 00:00:00')); I = I + 1; END END");
    s.Commit();
  }

  void SetUp() override { connection_ = AttachedConnection(path_); }
  void TearDown() override {
    rs_.reset();
    RollBackOpenWork(*connection_);
  }

  // A record set of the user's statement on the fixture's connection, set
  // up as the connection sets up its own (fetch-all on), not yet open.
  std::unique_ptr<WatchedRecordSet> NewRecordSet() {
    auto rs = std::make_unique<WatchedRecordSet>();
    rs->SetConnection(connection_.get());
    connection_->InitRecordSetProps(rs.get());
    rs->SetTransaction(connection_->GetInternalTransaction());
    rs->SetSQL(UserSQL);
    TParamDesc& top = *rs->GetCommand()->GetParams()->GetItem(0);
    top.SetDataType(dtInt32);
    top.SetValue(Variant(int32_t(TableRows)));
    return rs;
  }

  // Opens the fixture's record set in smart fetch with the provider's generator.
  // OnDemand off, the records read keep their values.
  WatchedRecordSet& OpenSmart(bool OnDemand = true) {
    rs_ = NewRecordSet();
    rs_->SetProp(prSmartFetchOnDemand, Variant(OnDemand));
    generator_ = TCustomIBCSQLGenerator::Create(&TSQLGeneratorService::Create);
    generator_->SetRecordSet(rs_.get());
    rs_->SetProp(prUpdateKeyFields, Variant(std::string("ID")));
    rs_->SetSmartFetch(generator_.get());
    rs_->Open();
    return *rs_;
  }

  // Every field of a record, byte for byte as a caller reads it ("<null>"
  // for null): texts and blobs as their bytes, other values in record form.
  static std::vector<std::string> Values(TGDSRecordSet& Rs, void* Record) {
    std::vector<std::string> values;
    for (int i = 0; i < Rs.Fields->Count(); ++i) {
      TFieldDesc* f = Rs.Fields->GetItem(i);
      if (Rs.GetNull(f, Record)) {
        values.push_back("<null>");
      } else if (f->IsBlob()) {
        values.push_back(Rs.GetBlob(f, Record)->GetAsAnsiString());
      } else if (f->DataType() == dtString || f->DataType() == dtExtString) {
        char text[256] = {};
        uint16_t length = 0;
        bool null = false;
        Rs.GetField(f, Record, text, length, false, null);
        values.emplace_back(text, length);
      } else {
        values.emplace_back(static_cast<char*>(Record) + f->DataOffset, size_t(f->Size));
      }
    }
    return values;
  }

  // The rows of a plain open of the user's statement, by key.
  std::map<int32_t, std::vector<std::string>> PlainRows() {
    auto rs = NewRecordSet();
    rs->Open();
    std::map<int32_t, std::vector<std::string>> rows;
    TRecBufHolder rec(*rs);
    rs->SetToBegin();
    for (rs->GetNextRecord(rec.get()); !rs->Eof(); rs->GetNextRecord(rec.get()))
      rows[rs->Id(rec.get())] = Values(*rs, rec.get());
    return rows;
  }

  static bool IsDataStatement(const std::string& SQL) { return SQL.find("?") != SQL.rfind("?"); }

  static inline std::string path_;
  std::unique_ptr<TGDSConnection> connection_;
  std::unique_ptr<TDASQLGenerator> generator_;
  std::unique_ptr<WatchedRecordSet> rs_;
};

TEST_F(SmartFetchEngine, OpeningFetchesEveryKeyAndNoData) {
  WatchedRecordSet& rs = OpenSmart();
  EXPECT_EQ(rs.RecordCount, TableRows);
  EXPECT_TRUE(rs.FetchedIds().empty());
  const auto blocks = rs.TakeBlocks();
  ASSERT_FALSE(blocks.empty());
  int32_t keys = 0;
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.SQL);
    EXPECT_EQ(block.SQL.rfind("SELECT ID FROM SF", 0), 0u);
    keys += block.Rows;
  }
  EXPECT_EQ(keys, TableRows);
  EXPECT_EQ(rs.Id(rs.RecordNo(1)), 1);
  EXPECT_EQ(rs.Id(rs.RecordNo(TableRows)), TableRows);
  // The user's statement is kept for the next phase, with its parameter.
  EXPECT_EQ(rs.GetSavedSQL(), UserSQL);
  EXPECT_EQ(rs.GetCommand()->GetParams()->Count(), 1);
}

TEST_F(SmartFetchEngine, ReadingARecordFetchesItsRunByKey) {
  const auto plain = PlainRows();
  WatchedRecordSet& rs = OpenSmart();
  rs.TakeBlocks();
  struct Case {
    int record;
    std::vector<int32_t> run;  // the records whose data one block brings
  };
  // Forward from the record; at the end, backward to fill the block. On
  // demand, the run read before gives its values up.
  const Case cases[] = {{500, Range(500, 524)}, {999, Range(976, 1000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    void* record = rs.RecordNo(c.record);
    EXPECT_EQ(Values(rs, record), plain.at(c.record));
    const auto blocks = rs.TakeBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(IsDataStatement(blocks[0].SQL)) << blocks[0].SQL;
    EXPECT_EQ(blocks[0].Rows, int32_t(c.run.size()));
    EXPECT_EQ(rs.FetchedIds(), c.run);
    // Its neighbours read without another fetch.
    EXPECT_EQ(Values(rs, rs.RecordNo(c.run.front())), plain.at(c.run.front()));
    EXPECT_TRUE(rs.TakeBlocks().empty());
  }
}

TEST_F(SmartFetchEngine, ARowDeletedMeanwhileLeavesTheCache) {
  WatchedRecordSet& rs = OpenSmart();
  {
    std::unique_ptr<TCRCommand> remove = connection_->CreateCommand();
    remove->SetTransaction(connection_->GetInternalTransaction());
    remove->SetSQL("DELETE FROM SF WHERE ID = 700");
    remove->InternalExecute();
  }
  void* record = rs.RecordNo(700);
  EXPECT_EQ(MessageOf<ESmartFetchError>([&] { Values(rs, record); }), "Record is not found");
  EXPECT_EQ(rs.RecordCount, TableRows - 1);
  EXPECT_EQ(rs.Id(rs.RecordNo(700)), 701);
  EXPECT_EQ(rs.FetchedIds(), Range(701, 724));
}

TEST_F(SmartFetchEngine, EveryRecordReadsAsAPlainOpenGivesIt) {
  const auto plain = PlainRows();
  ASSERT_EQ(plain.size(), size_t(TableRows));
  WatchedRecordSet& rs = OpenSmart(/*OnDemand=*/false);
  rs.TakeBlocks();
  // From the end backwards, then the rest: runs in both directions.
  std::map<int32_t, std::vector<std::string>> smart;
  for (int no : {TableRows, 1, 333})
    smart[rs.Id(rs.RecordNo(no))] = Values(rs, rs.RecordNo(no));
  for (int no = 1; no <= rs.RecordCount; ++no)
    smart[rs.Id(rs.RecordNo(no))] = Values(rs, rs.RecordNo(no));
  EXPECT_EQ(smart, plain);
  EXPECT_EQ(rs.FetchedIds().size(), size_t(TableRows));
  for (const auto& block : rs.TakeBlocks()) {
    SCOPED_TRACE(block.SQL);
    EXPECT_TRUE(IsDataStatement(block.SQL));
    EXPECT_LE(block.Rows, rs.GetFetchRows());
  }

  // Closing puts the user's statement back; opening again runs the phases.
  rs.Close();
  EXPECT_EQ(rs.GetCommand()->GetSQL(), UserSQL);
  EXPECT_EQ(rs.GetCommand()->GetParams()->Count(), 1);
  rs.Open();
  EXPECT_TRUE(rs.FetchedIds().empty());
  EXPECT_EQ(Values(rs, rs.RecordNo(42)), plain.at(42));
}

}  // namespace
