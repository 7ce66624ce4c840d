// The string heap's size classes, reuse, references and failures, and the
// block manager's items, blocks and guards.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "recorddata/BlockManager.h"
#include "recorddata/StringHeap.h"
#include "runtime/Exceptions.h"
#include "tests/support/MessageOf.h"

namespace {

// Casting to byte pointers lets the tests measure distances in bytes.
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

// Packed header fields are read by value: gtest would bind them by reference.
template <typename T>
T V(T v) {
  return v;
}

}  // namespace

// Requests up to 2000 round up to multiples of 8, for example 1 to 8 and 9 to 16. Larger requests
// keep their exact size and go to the system heap. A zero or negative request returns nil and
// leaves the heap empty.
TEST(StringHeap, SizeClasses) {
  struct Case {
    int32_t request;
    int32_t chunkSize;  // 0: nil
    bool large;
  };
  const Case cases[] = {
      {1, 8, false}, {8, 8, false}, {9, 16, false}, {2000, 2000, false},
      {2001, 2001, true}, {0, 0, false}, {-5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    TStringHeap heap;
    void* p = heap.NewBuf(c.request);
    if (c.chunkSize == 0) {
      EXPECT_EQ(p, nullptr) << c.request;
      EXPECT_TRUE(heap.Empty());
      continue;
    }
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(TStringHeap::ChunkSize(p), c.chunkSize) << c.request;
    // A chunk just handed out has a ref word of 101; a free one has 100.
    EXPECT_EQ(TStringHeap::RefWord(p), 101) << c.request;
    EXPECT_EQ(heap.UsesSystemHeap(), c.large) << c.request;
    EXPECT_FALSE(heap.Empty());
    // Filling the whole request shows that the chunk holds it without harm to its neighbours.
    std::memset(p, 0xAB, size_t(c.request));
    heap.DisposeBuf(p);
  }
}

TEST(StringHeap, FreedChunkIsReusedAtTheSameAddress) {
  TStringHeap heap;
  void* a = heap.NewBuf(1);
  void* other = heap.NewBuf(100);
  heap.DisposeBuf(a);
  // The freed chunk is marked 100 and heads the free list for its class. Class 1 holds 8-byte
  // chunks: the class is the chunk size divided by 8.
  EXPECT_EQ(TStringHeap::RefWord(a), 100);
  EXPECT_EQ(heap.FreeListHead(1), a);
  void* b = heap.NewBuf(8);  // same class 1
  // The next 8-byte request takes that chunk back, at the same address, and empties the list.
  EXPECT_EQ(b, a);
  EXPECT_EQ(TStringHeap::RefWord(b), 101);
  EXPECT_EQ(heap.FreeListHead(1), nullptr);
  heap.DisposeBuf(b);
  heap.DisposeBuf(other);
}

TEST(StringHeap, SharedChunkSurvivesOneDispose) {
  TStringHeap heap;
  void* p = heap.NewBuf(20);
  // AddRefStr raises the ref word to 102. The first dispose only lowers it, and the second puts
  // the chunk on class 3 (20 rounds up to 24, and 24 / 8 = 3).
  heap.AddRefStr(p);
  EXPECT_EQ(TStringHeap::RefWord(p), 102);
  heap.DisposeBuf(p);
  EXPECT_EQ(TStringHeap::RefWord(p), 101);
  EXPECT_EQ(heap.FreeListHead(3), nullptr);
  heap.DisposeBuf(p);
  EXPECT_EQ(heap.FreeListHead(3), p);
  // Null pointers are ignored by both calls.
  heap.AddRefStr(nullptr);
  heap.DisposeBuf(nullptr);
}

TEST(StringHeap, DoubleReleaseFailsTheConsistencyCheck) {
  TStringHeap heap;
  void* p = heap.NewBuf(10);
  heap.DisposeBuf(p);
  // Disposing an already free chunk fails the assertion and leaves its ref word at 100; AddRefStr
  // on it fails the same way.
  std::string message = MessageOf<EAssertionFailed>([&] { heap.DisposeBuf(p); });
  EXPECT_EQ(message.rfind("DisposeBuf failed (MemData, line ", 0), 0u) << message;
  EXPECT_EQ(TStringHeap::RefWord(p), 100);
  message = MessageOf<EAssertionFailed>([&] { heap.AddRefStr(p); });
  EXPECT_EQ(message.rfind("AddRefStr failed (MemData, line ", 0), 0u) << message;
}

TEST(StringHeap, ChunksAreCarvedFromBlocks) {
  TStringHeap heap;
  void* first = heap.NewBuf(8);
  // A block has an 8-byte header, and each chunk has a 6-byte header before its data.
  EXPECT_EQ(Bytes(first), Bytes(heap.Root()) + 8 + 6);  // chunk header 8 bytes in
  void* second = heap.NewBuf(3);
  // The chunks are adjacent: 8 data bytes plus the next 6-byte header make 14.
  EXPECT_EQ(Bytes(second) - Bytes(first), 14);
  // A new block offers 16376 bytes, and two 14-byte chunks take 28.
  EXPECT_EQ(heap.FreeSize(), 16376 - 28);
}

TEST(StringHeap, BlockTailBecomesAFreeChunk) {
  TStringHeap heap;
  // 8 chunks of 2000 bytes take 8 * 2006 = 16048 bytes; 328 remain.
  std::vector<void*> big;
  for (int i = 0; i < 8; ++i) big.push_back(heap.NewBuf(2000));
  void* firstBlock = heap.Root();
  // 16376 - 16048 = 328.
  EXPECT_EQ(heap.FreeSize(), 328);
  void* more = heap.NewBuf(2000);  // does not fit: the tail becomes class 40
  EXPECT_NE(heap.Root(), firstBlock);
  // The leftover 328 bytes lose 6 to the header and give class (328 - 6) / 8 = 40, a free 320-byte
  // chunk.
  void* tail = heap.FreeListHead((328 - 6) / 8);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(TStringHeap::ChunkSize(tail), 320);
  EXPECT_EQ(TStringHeap::RefWord(tail), 100);
  // 317 rounds up to 320, class 40, so the tail chunk is the one returned.
  EXPECT_EQ(heap.NewBuf(317), tail);  // class 40 is served from it
  (void)more;
}

TEST(StringHeap, LastChunkOfABlockTakesTheSpareSteps) {
  TStringHeap heap;
  for (int i = 0; i < 8; ++i) heap.NewBuf(2000);  // 328 left
  // 296 needs 302 bytes with its header, which leaves 26.
  heap.NewBuf(296);                               // takes 302: 26 left
  void* block = heap.Root();
  // 8 needs 14, which leaves 12, too few for a 14-byte chunk. The chunk takes one more 8-byte
  // step, to 16, and a fresh full block becomes the root.
  void* last = heap.NewBuf(8);  // takes 14: the 12 left cannot hold a chunk
  EXPECT_EQ(TStringHeap::ChunkSize(last), 16);
  EXPECT_NE(heap.Root(), block);
  EXPECT_EQ(heap.FreeSize(), 16376);
}

TEST(StringHeap, ClearDropsBlocks) {
  TStringHeap heap;
  // Clear on an empty heap is allowed.
  heap.Clear();  // nothing to do
  EXPECT_TRUE(heap.Empty());
  heap.NewBuf(5);
  heap.NewBuf(5);
  EXPECT_FALSE(heap.Empty());
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
  EXPECT_EQ(heap.Root(), nullptr);
  EXPECT_EQ(heap.FreeListHead(1), nullptr);
  void* p = heap.NewBuf(5);
  // After Clear, the next request starts a new block at offset 8 + 6.
  EXPECT_EQ(Bytes(p), Bytes(heap.Root()) + 14);
}

TEST(StringHeap, Strings) {
  TStringHeap heap;
  // A length of -1 measures up to the terminator: "hello" needs 6 bytes, so its chunk is 8.
  auto* s = static_cast<char*>(heap.AllocStr("hello", -1));
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(TStringHeap::ChunkSize(s), 8);
  // An explicit length copies only that many characters and adds a terminator.
  auto* t = static_cast<char*>(heap.AllocStr("abcdef", 3));
  EXPECT_STREQ(t, "abc");
  EXPECT_EQ(heap.AllocStr(nullptr, 3), nullptr);

  struct Trim {
    const char* src;
    int32_t len;
    const char* kept;
    int32_t keptLen;
  };
  // Trailing spaces and NULs are dropped and len is updated; inner spaces stay. An all-space
  // string gives a non-nil empty string of length 0.
  const Trim trims[] = {{"ab \0", 4, "ab", 2}, {"    ", 4, "", 0}, {"a b", 3, "a b", 3}};
  for (const auto& c : trims) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - trims));
    int32_t len = c.len;
    auto* r = static_cast<char*>(heap.AllocTrimmedStr(c.src, len));
    EXPECT_EQ(len, c.keptLen);
    EXPECT_STREQ(r, c.kept);
  }

  const char16_t wide[] = u"wide";
  // The four wide characters plus a terminator take 10 bytes.
  auto* w = static_cast<char16_t*>(heap.AllocWideStr(wide, -1));
  EXPECT_EQ(std::u16string(w), u"wide");
  EXPECT_EQ(TStringHeap::ChunkSize(w), 16);  // 10 bytes, class 2
  auto* w2 = static_cast<char16_t*>(heap.AllocWideStr(wide, 2));
  EXPECT_EQ(std::u16string(w2), u"wi");
}

TEST(BlockManager, ItemsComeFromBlocksOf25) {
  TBlockManager bm;
  // Items are laid out for 10-byte records.
  bm.RecordSize = 10;
  PItemHeader item;
  bm.AllocItem(item);
  ASSERT_NE(bm.FirstBlock, nullptr);
  // The first item opens a block of 25 items, and the item points back to its block.
  EXPECT_EQ(bm.FirstBlock->ItemCount, 25);
  EXPECT_EQ(bm.FirstBlock->UsedItems, 1);
  EXPECT_EQ(item->Flag, 0xEE);
  EXPECT_EQ(V(item->Block), bm.FirstBlock);
  // The last item of the block was pushed last, so it is handed out first.
  EXPECT_EQ(item, bm.ItemAt(bm.FirstBlock, 24));
  // The record bytes start 44 bytes after the item header.
  EXPECT_EQ(Bytes(TBlockManager::GetRecordPtr(item)) - Bytes(item), 44);

  std::vector<PItemHeader> items{item};
  for (int i = 1; i < 25; ++i) {
    bm.AllocItem(item);
    items.push_back(item);
  }
  // After 25 allocations the block is full, the free list is empty and every item is distinct.
  EXPECT_EQ(bm.FirstBlock->UsedItems, 25);
  EXPECT_EQ(bm.FirstFree, nullptr);
  std::set<PItemHeader> distinct(items.begin(), items.end());
  EXPECT_EQ(distinct.size(), 25u);

  // A 26th item needs a second block. Freeing that block's only item releases the block, so the
  // first block is alone again.
  bm.AllocItem(item);  // a second block
  EXPECT_NE(V(item->Block), V(items[0]->Block));
  bm.FreeItem(item);   // its only item: the block goes
  EXPECT_EQ(bm.FirstBlock, V(items[0]->Block));
  EXPECT_EQ(V(bm.FirstBlock->Next), nullptr);

  // Freeing every item but one leaves the block in place; the last free releases it and empties
  // the free list.
  for (size_t i = 0; i + 1 < items.size(); ++i) bm.FreeItem(items[i]);
  EXPECT_EQ(bm.FirstBlock->UsedItems, 1);
  bm.FreeItem(items.back());
  EXPECT_EQ(bm.FirstBlock, nullptr);
  EXPECT_EQ(bm.FirstFree, nullptr);
}

TEST(BlockManager, DoubleFreeFailsTheConsistencyCheck) {
  TBlockManager bm;
  bm.RecordSize = 4;
  PItemHeader a, b;
  bm.AllocItem(a);
  bm.AllocItem(b);
  bm.FreeItem(a);
  // A second free of the same item fails the assertion, and the other item can still be freed
  // normally.
  EXPECT_THROW(bm.FreeItem(a), EAssertionFailed);
  bm.FreeItem(b);
}

TEST(BlockManager, RecordCopies) {
  TBlockManager bm;
  bm.RecordSize = 6;
  PItemHeader a, b;
  bm.AllocItem(a);
  bm.AllocItem(b);
  const uint8_t rec[6] = {1, 2, 3, 4, 5, 6};
  // PutRecord and GetRecord copy RecordSize bytes in and out, and CopyRecord copies between items,
  // so the six bytes come back unchanged.
  bm.PutRecord(a, rec);
  bm.CopyRecord(a, b);
  uint8_t out[6] = {};
  bm.GetRecord(b, out);
  EXPECT_EQ(std::memcmp(out, rec, 6), 0);
}

TEST(BlockManager, BlocksLinkAndRelink) {
  TBlockManager bm;
  bm.RecordSize = 8;
  PBlockHeader a, b, alone;
  bm.AllocBlock(a, 3);
  bm.AllocBlock(b, 4);
  // New blocks go to the head of the list, so b comes before a.
  EXPECT_EQ(bm.FirstBlock, b);
  EXPECT_EQ(V(b->Next), a);
  EXPECT_EQ(V(a->Prev), b);
  // Reallocating a block sets its item count to 7 and its used count to 0, and keeps its place in
  // the list.
  bm.ReAllocBlock(a, 7);
  EXPECT_EQ(a->ItemCount, 7);
  EXPECT_EQ(a->UsedItems, 0);
  EXPECT_EQ(V(b->Next), a);
  EXPECT_EQ(V(a->Prev), b);
  // With true, the block stays out of the list; the matching FreeBlock call leaves the list as it
  // is.
  bm.AllocBlock(alone, 2, true);
  EXPECT_EQ(V(alone->Prev), nullptr);
  EXPECT_EQ(V(alone->Next), nullptr);
  EXPECT_EQ(bm.FirstBlock, b);
  bm.FreeBlock(alone, true);
  bm.FreeBlock(b);
  // Freeing the head makes a the first block with no predecessor.
  EXPECT_EQ(bm.FirstBlock, a);
  EXPECT_EQ(V(a->Prev), nullptr);
}

TEST(BlockManager, HugeBlockIsRefusedWithItsSizes) {
  TBlockManager bm;
  bm.RecordSize = 20000000;
  PBlockHeader block = nullptr;
  // The refusal names the row count and the record size, and the block list stays empty.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { bm.AllocBlock(block, 201); }),
            "Exception: Memory can't be allocated for 201 rows, size of 20000000 each");
  EXPECT_EQ(bm.FirstBlock, nullptr);
}
