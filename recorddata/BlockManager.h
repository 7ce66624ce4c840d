// The block manager: fixed-size items (an item header and one record) handed
// out from blocks of many items, with a guarded free list; and the item header
// that heads every cached record.
#pragma once

#include <cstdint>

enum TItemStatus : uint8_t { isUnmodified = 0, isUpdated = 1, isAppended = 2, isDeleted = 3 };
// Set of TItemStatus, one bit per value.
using TItemTypes = uint8_t;
enum TUpdateRecAction : uint8_t {
  urFail = 0, urAbort = 1, urSkip = 2, urRetry = 3, urApplied = 4, urNone = 5, urSuspended = 6
};
enum TUpdateRecKind : uint8_t { ukUpdate = 0, ukInsert = 1, ukDelete = 2 };
enum TItemFilterState : uint8_t { fsNotChecked = 0, fsNotOmitted = 1, fsOmitted = 2 };

struct TBlockHeader;
struct TItemHeader;
using PBlockHeader = TBlockHeader*;
using PItemHeader = TItemHeader*;

// Guard marks of an item slot.
inline constexpr uint8_t ItemFlagFree = 0xDD;
inline constexpr uint8_t ItemFlagUsed = 0xEE;

#pragma pack(push, 1)
struct TBlockHeader {
  uint16_t ItemCount;
  uint16_t UsedItems;
  PBlockHeader Prev;
  PBlockHeader Next;
};

// The record's RecordSize bytes follow the header in the same slot.
struct TItemHeader {
  PBlockHeader Block;
  PItemHeader Prev;   // also the free-list link while free
  PItemHeader Next;   // also the free-list link while free
  PItemHeader Rollback;
  TItemStatus Status;
  TUpdateRecAction UpdateResult;
  int32_t Order;
  int32_t SavedOrder;
  uint8_t Flag;
  TItemFilterState FilterResult;
};
#pragma pack(pop)
static_assert(sizeof(TBlockHeader) == 20);
static_assert(sizeof(TItemHeader) == 44);

class TBlockManager {
public:
  TBlockManager();
  ~TBlockManager();
  TBlockManager(const TBlockManager&) = delete;
  TBlockManager& operator=(const TBlockManager&) = delete;

  // A block for ItemCount items; linked at the head of the block list unless
  // StandAlone (then it has nil links and belongs to the caller).
  void AllocBlock(PBlockHeader& Block, uint16_t ItemCount, bool StandAlone = false);
  // Replaces Block by a new one for ItemCount items; contents are not kept.
  void ReAllocBlock(PBlockHeader& Block, uint16_t ItemCount);
  void FreeBlock(PBlockHeader Block, bool StandAlone = false);
  void FreeAllBlocks();
  // A linked block of DefaultItemCount items, all pushed on the free list.
  void AddFreeBlock();
  void AllocItem(PItemHeader& Item);
  void FreeItem(PItemHeader Item);

  void PutRecord(PItemHeader Item, const void* RecBuf);
  void GetRecord(PItemHeader Item, void* RecBuf);
  static void* GetRecordPtr(PItemHeader Item);
  void CopyRecord(PItemHeader Source, PItemHeader Dest);

  // Start of item Index of a block.
  PItemHeader ItemAt(PBlockHeader Block, int Index) const;

  int32_t RecordSize = 0;  // set by the owner before the first allocation
  PItemHeader FirstFree = nullptr;
  PBlockHeader FirstBlock = nullptr;
  uint16_t DefaultItemCount = 25;
};
