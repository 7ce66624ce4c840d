// The block manager: blocks of items, the guarded free list, record copies.
#include "recorddata/BlockManager.h"

#include <cstdlib>
#include <cstring>

#include "runtime/Exceptions.h"
#include "runtime/Format.h"

namespace {

// An unlinked block for itemCount items of recordSize bytes, none in use.
PBlockHeader NewBlock(int32_t recordSize, uint16_t itemCount) {
  // The size is computed in 64 bits so it cannot wrap: each item takes its 44-byte header plus
  // RecordSize bytes, and the 20-byte block header comes once. For example, RecordSize 100 and 25
  // items give (100+44)*25+20 = 3620 bytes.
  const int64_t bytes = (int64_t(recordSize) + int64_t(sizeof(TItemHeader))) * itemCount +
                        int64_t(sizeof(TBlockHeader));
  // Only blocks of more than 200 items are checked against the 2147483647-byte limit.
  if (itemCount > 200 && bytes > 2147483647)
    throw Exception(Format("Memory can't be allocated for %s rows, size of %s each",
                           {std::to_string(itemCount), std::to_string(recordSize)}));
  // Only the block header fields are set here. The item slots stay uninitialised until
  // AddFreeBlock or the owner of the block fills them.
  auto* block = static_cast<PBlockHeader>(std::malloc(size_t(bytes)));
  if (!block) throw EOutOfMemory(SOutOfMemory);
  block->ItemCount = itemCount;
  block->UsedItems = 0;
  block->Prev = nullptr;
  block->Next = nullptr;
  return block;
}

}  // namespace

TBlockManager::TBlockManager() = default;

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

PItemHeader TBlockManager::ItemAt(PBlockHeader Block, int Index) const {
  // Item Index begins after the block header, at Index*(44+RecordSize) bytes. With RecordSize 100
  // and Index 2, that is 20+2*144 = 308 bytes from the block start. Index is not range-checked.
  return reinterpret_cast<PItemHeader>(reinterpret_cast<uint8_t*>(Block) + sizeof(TBlockHeader) +
                                       size_t(Index) * (sizeof(TItemHeader) + size_t(RecordSize)));
}

void TBlockManager::AllocBlock(PBlockHeader& Block, uint16_t ItemCount, bool StandAlone) {
  PBlockHeader block = NewBlock(RecordSize, ItemCount);
  // A stand-alone block keeps nil links and never enters the FirstBlock chain. FreeAllBlocks
  // cannot reach it, so it must be released with FreeBlock(Block, true).
  if (!StandAlone) {
    block->Next = FirstBlock;
    if (FirstBlock) FirstBlock->Prev = block;
    FirstBlock = block;
  }
  Block = block;
}

// The new block takes the old block's place in the list, and the old memory is freed. Items are
// not copied and UsedItems starts at 0, so pointers into the old block must not be used
// afterwards.
void TBlockManager::ReAllocBlock(PBlockHeader& Block, uint16_t ItemCount) {
  PBlockHeader block = NewBlock(RecordSize, ItemCount);
  PBlockHeader old = Block;
  block->Prev = old->Prev;
  block->Next = old->Next;
  if (block->Prev) block->Prev->Next = block;
  if (block->Next) block->Next->Prev = block;
  // The head of the list is reached only through FirstBlock, so it must follow the replacement.
  if (FirstBlock == old) FirstBlock = block;
  std::free(old);
  Block = block;
}

// Items of the block are not taken off the free list here. FreeItem unlinks them before it calls
// this.
void TBlockManager::FreeBlock(PBlockHeader Block, bool StandAlone) {
  if (!StandAlone) {
    // The head has no Prev, so unlinking it means moving FirstBlock instead.
    if (Block == FirstBlock) {
      FirstBlock = Block->Next;
      if (FirstBlock) FirstBlock->Prev = nullptr;
    } else {
      if (Block->Prev) Block->Prev->Next = Block->Next;
      if (Block->Next) Block->Next->Prev = Block->Prev;
    }
  }
  std::free(Block);
}

void TBlockManager::FreeAllBlocks() {
  while (FirstBlock) FreeBlock(FirstBlock);
  // Every free item lived in one of the freed blocks, so the free list is emptied with them.
  FirstFree = nullptr;
}

void TBlockManager::AddFreeBlock() {
  PBlockHeader block;
  AllocBlock(block, DefaultItemCount);
  // Each item is pushed on the front of the free list. After the loop the block's last item is
  // FirstFree and the block's items run in reverse order.
  for (int i = 0; i < DefaultItemCount; ++i) {
    PItemHeader item = ItemAt(block, i);
    item->Block = block;
    item->Prev = nullptr;
    item->Next = FirstFree;
    item->Flag = ItemFlagFree;
    if (FirstFree) FirstFree->Prev = item;
    FirstFree = item;
  }
}

void TBlockManager::AllocItem(PItemHeader& Item) {
  if (!FirstFree) AddFreeBlock();
  PItemHeader item = FirstFree;
  // The guard mark catches a corrupted free list before the item is handed out.
  IB_ASSERT(item->Flag == ItemFlagFree, "MemData");
  item->Flag = ItemFlagUsed;
  FirstFree = item->Next;
  if (FirstFree) FirstFree->Prev = nullptr;
  // The per-block count decides in FreeItem when the whole block can be released.
  item->Block->UsedItems++;
  Item = item;
}

void TBlockManager::FreeItem(PItemHeader Item) {
  // The guard mark catches freeing an item twice or freeing one that was never allocated.
  IB_ASSERT(Item->Flag == ItemFlagUsed, "MemData");
  PBlockHeader block = Item->Block;
  if (block->UsedItems == 1) {
    // The block's last item in use: every other item is free, so the whole
    // block leaves the free list and goes back to the system.
    for (int i = 0; i < block->ItemCount; ++i) {
      PItemHeader other = ItemAt(block, i);
      if (other != Item) IB_ASSERT(other->Flag == ItemFlagFree, "MemData");
    }
    Item->Flag = ItemFlagFree;
    // Every other item of the block is on the free list and is unlinked from it, so no free-list
    // link points into freed memory. The item being freed was never on the list, so it is skipped.
    for (int i = 0; i < block->ItemCount; ++i) {
      PItemHeader other = ItemAt(block, i);
      if (other == Item) continue;
      if (other == FirstFree) {
        FirstFree = other->Next;
        if (FirstFree) FirstFree->Prev = nullptr;
      } else {
        if (other->Prev) other->Prev->Next = other->Next;
        if (other->Next) other->Next->Prev = other->Prev;
      }
    }
    FreeBlock(block);
  } else {
    // The item is pushed on the front of the list, so the next AllocItem hands it out again.
    Item->Flag = ItemFlagFree;
    Item->Prev = nullptr;
    Item->Next = FirstFree;
    if (FirstFree) FirstFree->Prev = Item;
    FirstFree = Item;
    block->UsedItems--;
  }
}

void TBlockManager::PutRecord(PItemHeader Item, const void* RecBuf) {
  // RecBuf must hold at least RecordSize bytes; GetRecord has the same need.
  std::memcpy(GetRecordPtr(Item), RecBuf, size_t(RecordSize));
}

void TBlockManager::GetRecord(PItemHeader Item, void* RecBuf) {
  std::memcpy(RecBuf, GetRecordPtr(Item), size_t(RecordSize));
}

void* TBlockManager::GetRecordPtr(PItemHeader Item) {
  // The record starts right after the packed 44-byte item header.
  return reinterpret_cast<uint8_t*>(Item) + sizeof(TItemHeader);
}

void TBlockManager::CopyRecord(PItemHeader Source, PItemHeader Dest) {
  // memmove keeps the copy correct even when Source and Dest are the same item.
  std::memmove(GetRecordPtr(Dest), GetRecordPtr(Source), size_t(RecordSize));
}
