// The record set's opening and fetching in blocks over a provider that
// yields numbered rows: linking, numbering, end of data, the error path,
// uni-directional reading and counting under a filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/FakeProvider.h"
#include "foundation/CLRClasses.h"
#include "runtime/Exceptions.h"
#include "tests/support/MessageOf.h"

namespace {

// Keeps the cursor state in a plain field and counts executions, so tests can tell a fresh
// execution from reuse of the cached result.
class RowsCommand : public TCRCommand {
public:
  TCursorState GetCursorState() override { return State; }
  void SetCursorState(TCursorState Value) override { State = Value; }
  void InternalExecute() override {
    ++Executions;
    State = csExecuted;
  }
  TCursorState State = csInactive;
  int Executions = 0;
};

// Yields rows 1..Rows, one 32-bit field "N"; the block numbered FailAt
// (1-based) fails after writing its first row.
class RowsRecordSet : public TCRRecordSet {
public:
  // The raw pointer is taken before the unique_ptr is moved into SetCommand, which then owns it.
  // Command is non-owning from here on. FFetchRows of 25 makes every block hold 25 items, and all
  // the expected block sizes in this file rest on that.
  explicit RowsRecordSet(int rows, int failAt = 0) : Rows(rows), FailAt(failAt) {
    auto command = std::make_unique<RowsCommand>();
    Command = command.get();
    Command->CommandType = ctCursor;
    SetCommand(std::move(command));
    FFetchRows = 25;
  }

  // Counts describes so the Reopen test can show fields are built once. It adds a single 32-bit
  // field "N" numbered 1.
  void InternalInitFieldDescs() override {
    ++Describes;
    TFieldDesc* f = CreateFieldDesc();
    f->Name = "N";
    f->SetDataType(dtInt32);
    f->Size = GetFieldSize(dtInt32, 0);
    Fields->Add(f);
    f->FieldNo = 1;
  }

  // Fills up to Block->ItemCount items with consecutive values from Next. A block that comes back
  // short marks the end of data. For example, with 60 rows the calls return 25, 25, 10; with 50
  // rows the third call returns 0.
  void FetchBlock(PBlockHeader Block, bool, int32_t& RowsFetched) override {
    ++Blocks;
    int32_t n = 0;
    while (n < Block->ItemCount && Next < Rows) {
      void* record = ItemRecord(BlockManager->ItemAt(Block, n));
      InitRecord(record);
      int32_t value = ++Next;
      PutField(Fields->GetItem(0), record, &value, sizeof value);
      ++n;
      // Blocks was incremented on entry, so FailAt 2 means the second call. It throws after that
      // block's first row is written, leaving a partly filled block behind the error.
      if (Blocks == FailAt) throw Exception("fetch failed");
    }
    if (n < Block->ItemCount) {
      Command->SetCursorState(csFetched);
      Next = 0;  // the next execution starts over
    }
    BlockRows.push_back(n);
    RowsFetched = n;
  }

  // Reads the first four bytes of an item's record, which is where these tests expect N. The
  // filters below read the same offset.
  static int32_t Value(PItemHeader item) {
    int32_t v;
    std::memcpy(&v, ItemRecord(item), sizeof v);
    return v;
  }
  // Values and record numbers of the cache, first to last.
  std::vector<int32_t> Values() const {
    std::vector<int32_t> out;
    for (PItemHeader it = FirstItem; it; it = it->Next) out.push_back(Value(it));
    return out;
  }
  std::vector<int32_t> Orders() const {
    std::vector<int32_t> out;
    for (PItemHeader it = FirstItem; it; it = it->Next) out.push_back(int32_t(it->Order));
    return out;
  }
  // Counts the blocks still linked in the block manager, which shows whether empty or discarded
  // blocks were freed.
  int BlockCount() const {
    int n = 0;
    for (PBlockHeader b = BlockManager->FirstBlock; b; b = b->Next) ++n;
    return n;
  }
  // Reads forward to the end; the values seen.
  std::vector<int32_t> ReadAll() {
    std::vector<int32_t> out;
    // The cursor is moved before Eof is tested, so an empty result yields an empty vector and the
    // last row is still collected.
    for (GetNextRecord(nullptr); !Eof(); GetNextRecord(nullptr)) out.push_back(Value(CurrentItem));
    return out;
  }

  // Non-owning view of the command owned by the base class, kept for reading State and Executions.
  RowsCommand* Command;
  int Rows;
  int FailAt;
  // Last value handed out. It is reset to 0 when a short block ends the data.
  int Next = 0;
  int Blocks = 0;
  int Describes = 0;
  // Row count of each FetchBlock call, in call order.
  std::vector<int32_t> BlockRows;
  using TCRRecordSet::FAllFetched;
  using TCRRecordSet::FComplexFieldBuffer;
  using TCRRecordSet::SortColumns;
};

// Inclusive on both ends. Range(1, 0) is empty, which the zero-row cases rely on.
std::vector<int32_t> Range(int from, int to, int step = 1) {
  std::vector<int32_t> out;
  for (int i = from; i <= to; i += step) out.push_back(i);
  return out;
}

TEST(RecordSetFetch, FetchAllLinksBlocksAndNumbersRecords) {
  struct Case {
    int rows;
    std::vector<int32_t> blocks;
    bool allFetched;
  };
  // With 50 rows the third fetch returns nothing and its block is freed. FAllFetched is then
  // expected false, just as for 0 rows.
  const Case cases[] = {
      {60, {25, 25, 10}, true},
      {50, {25, 25, 0}, false},  // the third fetch is empty and freed
      {0, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    RowsRecordSet rs(c.rows);
    rs.SetProp(prFetchAll, Variant(true));
    rs.Open();
    EXPECT_EQ(rs.Command->Executions, 1);
    EXPECT_EQ(rs.BlockRows, c.blocks);
    EXPECT_EQ(rs.RecordCount, c.rows);
    EXPECT_EQ(rs.Values(), Range(1, c.rows));
    EXPECT_EQ(rs.Orders(), Range(1, c.rows));
    // Rounds up to whole blocks: 60 gives 3, 50 gives 2 because the empty third block is gone, and
    // 0 gives 0.
    EXPECT_EQ(rs.BlockCount(), (c.rows + 24) / 25);
    EXPECT_EQ(rs.FAllFetched, c.allFetched);
    // Every case ends with a short fetch, which sets csFetched in FetchBlock.
    EXPECT_EQ(rs.Command->State, csFetched);
    if (c.rows == 0) {
      EXPECT_TRUE(rs.Bof());
      EXPECT_TRUE(rs.Eof());
      EXPECT_EQ(rs.FirstItem, nullptr);
    } else {
      EXPECT_EQ(PItemHeader(rs.FirstItem->Prev), nullptr);
      EXPECT_EQ(PItemHeader(rs.LastItem->Next), nullptr);
      EXPECT_EQ(rs.ReadAll(), Range(1, c.rows));
    }
    rs.Close();
  }
}

// Without FetchAll, Open fetches only the first 25 rows. Moving past them fetches the next block,
// and RecordCount grows with each block.
TEST(RecordSetFetch, NavigationFetchesBlockByBlock) {
  RowsRecordSet rs(60);
  rs.Open();
  EXPECT_EQ(rs.BlockRows, std::vector<int32_t>{25});
  EXPECT_EQ(rs.RecordCount, 25);
  EXPECT_EQ(rs.ReadAll(), Range(1, 60));
  EXPECT_EQ(rs.BlockRows, (std::vector<int32_t>{25, 25, 10}));
  EXPECT_EQ(rs.RecordCount, 60);
  EXPECT_EQ(rs.Orders(), Range(1, 60));
}

// FailAt 2 makes the second block throw after its first row (26). After 25 moves the cursor is on
// row 25. The 26th move fetches, throws, and the partial block is dropped: 25 records, one block,
// FEof set.
TEST(RecordSetFetch, ErrorInSecondBlockKeepsFirstBlock) {
  RowsRecordSet rs(60, 2);
  rs.Open();
  for (int i = 0; i < 25; ++i) rs.GetNextRecord(nullptr);
  EXPECT_EQ(RowsRecordSet::Value(rs.CurrentItem), 25);
  EXPECT_EQ(MessageOf<Exception>([&] { rs.GetNextRecord(nullptr); }), "fetch failed");
  EXPECT_TRUE(rs.FEof);
  EXPECT_EQ(rs.RecordCount, 25);
  EXPECT_EQ(rs.Values(), Range(1, 25));
  EXPECT_EQ(rs.Orders(), Range(1, 25));
  EXPECT_EQ(PItemHeader(rs.LastItem->Next), nullptr);
  EXPECT_EQ(rs.BlockCount(), 1);
  rs.Close();
}

// FetchAll is set after UniDirectional and so does not take effect. Rows are fetched block by
// block, and older blocks are released.
TEST(RecordSetFetch, UniDirectionalKeepsOnlyTheLatestBlock) {
  RowsRecordSet rs(60);
  rs.SetProp(prUniDirectional, Variant(true));
  rs.SetProp(prFetchAll, Variant(true));  // refused: uni-directional
  rs.Open();
  std::vector<int32_t> seen;
  for (int i = 0; i < 26; ++i) {
    rs.GetNextRecord(nullptr);
    seen.push_back(RowsRecordSet::Value(rs.CurrentItem));
  }
  // Reading the 26th row fetched the second block, so the cache now holds only 26..50, still
  // numbered by their position in the whole result.
  EXPECT_EQ(seen, Range(1, 26));
  EXPECT_EQ(rs.Values(), Range(26, 50));
  EXPECT_EQ(rs.Orders(), Range(26, 50));
  EXPECT_EQ(rs.BlockCount(), 1);
  // The rows before the cached block are gone, so stepping back lands on Bof.
  rs.GetPriorRecord(nullptr);
  EXPECT_TRUE(rs.Bof());

  EXPECT_EQ(MessageOf<Exception>([&] { rs.SetProp(prIndexFieldNames, Variant(std::string("N"))); }),
            "IndexFieldNames must be empty when UniDirectional is True");
  rs.Close();

  // Reading to the end keeps only the last, 10-row block. RecordCount still counts all 60 rows.
  RowsRecordSet all(60);
  all.SetProp(prUniDirectional, Variant(true));
  all.Open();
  EXPECT_EQ(all.ReadAll(), Range(1, 60));
  EXPECT_EQ(all.Values(), Range(51, 60));
  EXPECT_EQ(all.RecordCount, 60);
  EXPECT_EQ(all.BlockCount(), 1);
}

// Only even values pass the filter. The first block holds 12 of them (2..24). After reading
// everything there are 30, and Order numbers only the visible records, so value 60 has Order 30.
TEST(RecordSetFetch, FilterCountsOnlyVisibleRecords) {
  RowsRecordSet rs(60);
  rs.FilterFunc = [](void* record) {
    int32_t v;
    std::memcpy(&v, record, sizeof v);
    return v % 2 == 0;
  };
  rs.Open();
  EXPECT_EQ(rs.RecordCount, 12);
  EXPECT_EQ(rs.ReadAll(), Range(2, 60, 2));
  EXPECT_EQ(rs.RecordCount, 30);
  EXPECT_EQ(RowsRecordSet::Value(rs.LastItem), 60);
  EXPECT_EQ(int32_t(rs.LastItem->Order), 30);
}

// The block the end of the result came into keeps only its rows: no slot
// of it waits on the free list, and the next execution's blocks are whole.
TEST(RecordSetFetch, TheLastBlockKeepsOnlyItsRows) {
  struct Case {
    int rows;
    bool uniDirectional;
    std::vector<int32_t> blocks;  // the slots of each cached block, newest first
  };
  const Case cases[] = {
      {1, false, {1}},
      {24, false, {24}},
      {25, false, {25}},  // full: the end comes with an empty fetch
      {60, false, {10, 25, 25}},
      {60, true, {10}},
  };
  // Each case runs twice, Open then Reopen, so the trimmed last block of the first execution must
  // not shrink the blocks of the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << (c.uniDirectional ? " uni-directional" : ""));
    RowsRecordSet rs(c.rows);
    rs.SetProp(prUniDirectional, Variant(c.uniDirectional));
    for (int execution = 0; execution < 2; ++execution) {
      rs.BlockRows.clear();
      if (execution == 0)
        rs.Open();
      else
        rs.Reopen();
      EXPECT_EQ(rs.ReadAll(), Range(1, c.rows));
      std::vector<int32_t> blocks;
      // FirstBlock is the newest block. Each block must use all its slots, so the last block is
      // cut to its row count; for example, 60 rows give 10, 25, 25.
      for (PBlockHeader b = rs.BlockManager->FirstBlock; b; b = b->Next) {
        blocks.push_back(b->ItemCount);
        EXPECT_EQ(b->UsedItems, b->ItemCount);
      }
      EXPECT_EQ(blocks, c.blocks);
      EXPECT_EQ(rs.BlockManager->FirstFree, nullptr);
      // The first fetch of each execution gets a whole 25-slot block again, or all rows when there
      // are fewer.
      EXPECT_EQ(rs.BlockRows.front(), std::min(c.rows, 25));
    }
    rs.Close();
  }
}

// Reopen runs the command again but reuses the field descriptors, so Describes stays at 1.
TEST(RecordSetFetch, ReopenExecutesAgainWithoutDescribing) {
  RowsRecordSet rs(30);
  rs.SetProp(prFetchAll, Variant(true));
  rs.Open();
  rs.Reopen();
  EXPECT_EQ(rs.Command->Executions, 2);
  EXPECT_EQ(rs.Describes, 1);
  EXPECT_EQ(rs.Values(), Range(1, 30));
  EXPECT_EQ(rs.RecordCount, 30);
}

// Setting the current value 25 keeps the side buffer. A different value frees it, sets it to null,
// and is then answered by GetFetchRows.
TEST(RecordSetFetch, NewFetchRowsReleasesTheSideBuffer) {
  RowsRecordSet rs(0);
  rs.FComplexFieldBuffer = Marshal::AllocHGlobal(8);
  rs.SetProp(prFetchRows, Variant(int32_t(25)));
  EXPECT_NE(rs.FComplexFieldBuffer, nullptr);
  rs.SetProp(prFetchRows, Variant(int32_t(10)));
  EXPECT_EQ(rs.FComplexFieldBuffer, nullptr);
  EXPECT_EQ(rs.GetFetchRows(), 10);
}

// A filter raising while the third, part-filled block is counted: that
// block's free items do not stay on the free list, and the count is kept.
TEST(RecordSetFetch, FailedLinkingLeavesNoFreedItems) {
  // The filter throws on 55, which lies in the third block (51..60), so the first two blocks link
  // normally.
  RowsRecordSet rs(60);
  rs.FilterFunc = [](void* record) {
    int32_t v;
    std::memcpy(&v, record, sizeof v);
    if (v == 55) throw Exception("filter failed");
    return true;
  };
  rs.Open();
  // Fifty moves reach row 50. The next move fetches the third block, and the filter raises while
  // that block is linked.
  for (int i = 0; i < 50; ++i) rs.GetNextRecord(nullptr);
  EXPECT_EQ(MessageOf<Exception>([&] { rs.GetNextRecord(nullptr); }), "filter failed");
  EXPECT_EQ(rs.BlockManager->FirstFree, nullptr);
  // The failed block is neither counted nor kept, leaving two blocks and 50 records.
  EXPECT_EQ(rs.RecordCount, 50);
  EXPECT_EQ(rs.Values(), Range(1, 50));
  EXPECT_EQ(rs.BlockCount(), 2);
  rs.Close();
}

}  // namespace

namespace {

// Only one block is cached after Open. Setting a sort fetches the remaining rows first, so all 60
// are ordered.
TEST(RecordSetFetch, SortingFetchesEveryRowFirst) {
  RowsRecordSet rs(60);
  rs.Open();
  ASSERT_EQ(rs.RecordCount, 25);  // one block so far
  rs.SetIndexFieldNames("N DESC");
  EXPECT_EQ(rs.RecordCount, 60);
  std::vector<int32_t> descending = Range(1, 60);
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(rs.Values(), descending);
  // Clearing the sort restores the order in which rows were fetched.
  rs.SetIndexFieldNames("");  // the fetch order comes back
  EXPECT_EQ(rs.Values(), Range(1, 60));
}

}  // namespace

namespace {

// A sort column named without a type gets the connection's DefaultSortType, here case-insensitive,
// when the command is attached to that connection.
TEST(RecordSetFetch, SortColumnsTakeTheConnectionsDefaultSortType) {
  std::unique_ptr<TCRConnection> connection = NewFakeConnection();
  connection->DefaultSortType = stCaseInsensitive;
  RowsRecordSet rs(3);
  rs.Command->SetConnection(connection.get());
  rs.Open();
  rs.SetIndexFieldNames("N");
  ASSERT_EQ(rs.SortColumns->Count(), 1);
  EXPECT_EQ(static_cast<TSortColumn*>(rs.SortColumns->Items(0))->SortType, stCaseInsensitive);
  rs.Close();
}

// Describing fails, and so does giving the statement back the first time:
// the caller sees the failure that came first, not the cleanup's.
class DescribeFailsRecordSet : public RowsRecordSet {
public:
  // Three rows; only describing and unpreparing are changed.
  DescribeFailsRecordSet() : RowsRecordSet(3) {}
  void InternalInitFieldDescs() override { throw Exception("describe failed"); }
  // The first unprepare throws, and later ones go on to the base cleanup.
  void InternalUnprepare() override {
    ++Unprepares;
    if (Unprepares == 1) throw Exception("unprepare failed");
    RowsRecordSet::InternalUnprepare();
  }
  int Unprepares = 0;
};

// Prepare fails in describe, and its cleanup unprepare fails too. The describe message is what
// reaches the caller, cleanup runs only once, and Prepared ends false.
TEST(RecordSetFetch, AFailingCleanupKeepsTheFirstError) {
  DescribeFailsRecordSet rs;
  EXPECT_EQ(MessageOf<Exception>([&] { rs.Prepare(); }), "describe failed");
  EXPECT_EQ(rs.Unprepares, 1);
  EXPECT_FALSE(rs.Prepared);
}

// The connection takes the line-end setting but does not answer it: the
// record set reads the setting itself.
TEST(RecordSetFetch, LineEndConversionFollowsTheConnectionsSetting) {
  // With no connection attached, no conversion is needed. Once attached, the answer follows each
  // write of prConvertEOL, which the connection itself refuses to answer.
  std::unique_ptr<TCRConnection> connection = NewFakeConnection();
  RowsRecordSet rs(1);
  EXPECT_FALSE(rs.NeedConvertEOL());
  rs.Command->SetConnection(connection.get());
  for (bool value : {true, false}) {
    SCOPED_TRACE(value);
    connection->SetProp(prConvertEOL, value);
    EXPECT_EQ(rs.NeedConvertEOL(), value);
  }
}

}  // namespace
