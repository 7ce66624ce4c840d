// The in-memory record cache (TMemData): the item list and its release,
// clones, navigation, record numbers, bookmarks and the hidden-record test.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "foundation/CLRClasses.h"
#include "foundation/MemUtils.h"
#include "recorddata/FilterExpression.h"
#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "runtime/ScopeExit.h"

namespace {

// Identity of record lists; the first list made gets 2. Process-wide, and
// stores on different threads take their identities at the same time.
std::atomic<int32_t> DataIDCounter{1};

}  // namespace

// ---- construction and release ----

TMemData::TMemData() {
  // The block manager has to exist before InitData runs, because InitData clears its free list and
  // takes a new DataID for a store that is not a clone.
  CreateOwnedParts();
  InitData();
}

// Exceptions from Close and from detaching are swallowed. That way the scratch buffers are still
// freed and the owned parts are still destroyed when a store is destroyed.
TMemData::~TMemData() {
  try {
    Close();
  } catch (...) {
  }
  try {
    if (IsClone()) DetachFromSource();
  } catch (...) {
  }
  // For a clone this returns at once, so the buffers it shares stay with its source.
  FreeCalcRecBufs();
  SortColumns = nullptr;
  BlockManager = nullptr;
}

// The unique_ptrs own the sort columns and the block manager. The rest of the code goes through
// the raw SortColumns and BlockManager pointers, which CloneFrom points at a source's parts
// without taking ownership.
void TMemData::CreateOwnedParts() {
  FOwnedSortColumns = std::make_unique<TCRObjectList>();
  SortColumns = FOwnedSortColumns.get();
  FOwnedBlockManager = std::make_unique<TBlockManager>();
  BlockManager = FOwnedBlockManager.get();
}

// Leaves an empty list with both Bof and Eof true. A store that is not a clone takes a new DataID
// here, so bookmarks made before the reset no longer match. For example, the first list made gets
// 2 from the counter's start of 1.
void TMemData::InitData() {
  FirstItem = nullptr;
  LastItem = nullptr;
  CurrentItem = nullptr;
  FirstCacheItem = nullptr;
  LastCacheItem = nullptr;
  ++FCacheVersion;
  FBof = true;
  FEof = true;
  FetchedRows = 0;
  RecordCount = 0;
  RecordNoOffset = 0;
  OrderSaved = false;
  // A clone keeps its source's DataID and free list, because both belong to the shared block
  // manager.
  if (!IsClone()) {
    BlockManager->FirstFree = nullptr;
    DataID = ++DataIDCounter;
  }
}

// Only the owner releases memory; a clone just resets its own view through InitData.
void TMemData::FreeData() {
  if (!IsClone()) {
    // Freeing record by record is needed when some top-level, non-calculated complex field is not
    // a heap type, or when the string heap uses the system heap. Otherwise StringHeap->Clear below
    // releases those values in one go.
    bool itemByItem = false;
    for (int i = 0; Fields && i < Fields->Count(); ++i) {
      TFieldDesc* f = Fields->GetItem(i);
      if (!f->IsComplex() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
      if (!IsHeapType(f->DataType()) || StringHeap->UsesSystemHeap()) itemByItem = true;
    }
    if (itemByItem) {
      // Each item's record, its rollback copy and each cache entry's restore copy hold their own
      // complex values, so all three are freed.
      for (PItemHeader item = FirstItem; item; item = item->Next) {
        FreeComplexFields(ItemRecord(item), true);
        if (item->Rollback) FreeComplexFields(ItemRecord(item->Rollback), true);
      }
      for (TCacheItem* entry = FirstCacheItem; entry; entry = entry->Next)
        if (entry->RestoreItem) FreeComplexFields(ItemRecord(entry->RestoreItem), true);
    }
    // The entries' items and copies are slots of the blocks freed below.
    while (TCacheItem* entry = FirstCacheItem) {
      FirstCacheItem = entry->Next;
      delete entry;
    }
    LastCacheItem = nullptr;
    // The string heap is cleared before the blocks go, and InitData then forgets the pointers into
    // them.
    StringHeap->Clear();
    BlockManager->FreeAllBlocks();
  }
  InitData();
}

// The base creates its objects first. The block manager takes the RecordSize known now, and
// InitFields sets it again once the fields are parsed.
void TMemData::CreateInternalObjects() {
  TData::CreateInternalObjects();
  CreateOwnedParts();
  BlockManager->RecordSize = RecordSize;
}

// A clone's sort columns, block manager and buffers are its source's, so only the owner drops
// them.
void TMemData::FreeInternalObjects() {
  if (!IsClone()) {
    FreeCalcRecBufs();
    SortColumns = nullptr;
    FOwnedSortColumns.reset();
    BlockManager = nullptr;
    FOwnedBlockManager.reset();
  }
  TData::FreeInternalObjects();
}

void TMemData::FreeCalcRecBufs() {
  if (IsClone()) return;
  Marshal::FreeHGlobal(CalcRecBuf);
  CalcRecBuf = nullptr;
  Marshal::FreeHGlobal(CalcRecBuf2);
  CalcRecBuf2 = nullptr;
}

void TMemData::InitFields() {
  TData::InitFields();
  // RecordSize is final only after the base InitFields, so the block manager's slot size is set
  // after that call. Index names are parsed once the fields exist.
  BlockManager->RecordSize = RecordSize;
  ParseIndexFieldNames();
}

void TMemData::ClearFields() {
  ClearSortColumns();
  TData::ClearFields();
}

// Reports that no field is mapped: type 0, empty format, length and scale -1, and false.
bool TMemData::GetFieldMapInfo(TFieldDesc*, uint16_t& DataType, std::string& Format,
                               int32_t& Length, int32_t& Scale) {
  DataType = 0;
  Format.clear();
  Length = -1;
  Scale = -1;
  return false;
}

// ---- clones ----

void TMemData::SyncWithSource() {
  // Takes the source's current list ends, so items the source added or removed become visible to
  // this clone. A source that is not a TMemData gets only the base sync.
  if (auto* source = dynamic_cast<TMemData*>(CloneSource)) {
    OrderSaved = source->OrderSaved;
    FirstItem = source->FirstItem;
    LastItem = source->LastItem;
    FirstCacheItem = source->FirstCacheItem;
    LastCacheItem = source->LastCacheItem;
  }
  TData::SyncWithSource();
}

// Shares the source's blocks, item list, sort columns, scratch buffers and DataID, so the source's
// bookmarks also resolve here. The clone starts with no current item.
void TMemData::CloneFrom(TData* Source) {
  TData::CloneFrom(Source);
  auto* source = dynamic_cast<TMemData*>(Source);
  if (!source) return;
  BlockManager = source->BlockManager;
  FirstItem = source->FirstItem;
  LastItem = source->LastItem;
  FirstCacheItem = source->FirstCacheItem;
  LastCacheItem = source->LastCacheItem;
  SortColumns = source->SortColumns;
  IndexFieldNames = source->IndexFieldNames;
  OrderSaved = source->OrderSaved;
  DataID = source->DataID;
  CalcRecBuf = source->CalcRecBuf;
  CalcRecBuf2 = source->CalcRecBuf2;
  FetchedRows = source->FetchedRows;
  CurrentItem = nullptr;
  Active = true;
}

// The scope-exit cleanup runs after the base detach even if that throws. IsClone is read before
// the base call, so the cleanup follows the state the store had on entry.
void TMemData::DetachFromSource() {
  Active = false;
  const bool wasClone = IsClone();
  // The items and buffers still named here are the source's: forget them
  // before anything (FreeData above all) could release them a second time.
  TScopeExit forget([this, wasClone] {
    if (!wasClone) return;
    FirstItem = LastItem = CurrentItem = nullptr;
    FirstCacheItem = LastCacheItem = nullptr;
    CalcRecBuf = CalcRecBuf2 = nullptr;
  });
  TData::DetachFromSource();
}

// ---- navigation ----

int32_t TMemData::GetRecordNo() const {
  // A record number is the item's Order plus RecordNoOffset; with no current item it is 0.
  return CurrentItem ? CurrentItem->Order + RecordNoOffset : 0;
}

// N is 1-based, and a target that is not found leaves the position unchanged. The walk starts at
// the first item when both the last visible item and the current one are further from N than N
// itself; otherwise it starts at whichever of the two is nearer. For example, with current at 50,
// last at 100 and N = 10, both distances (90 and 40) exceed 10, so the walk goes forward from the
// first item.
void TMemData::SetRecordNo(int32_t N) {
  if (!FirstItem || N < 1) return;
  PItemHeader last = LastItem;
  while (last && OmitRecord(last)) last = last->Prev;
  if (!last) return;
  PItemHeader current = CurrentItem ? CurrentItem : FirstItem;
  if (OmitRecord(current)) {
    // A hidden item's number says nothing of where N lies: measure from the
    // nearest visible item instead (there is one: last).
    PItemHeader visible = current->Next;
    while (visible && OmitRecord(visible)) visible = visible->Next;
    if (!visible) {
      visible = current->Prev;
      while (visible && OmitRecord(visible)) visible = visible->Prev;
    }
    current = visible;
  }
  // Distances are computed in 64 bits so that the subtraction cannot overflow int32.
  const int64_t lastDist = std::llabs(int64_t(last->Order) + RecordNoOffset - N);
  const int64_t curNo = int64_t(current->Order) + RecordNoOffset;
  const int64_t curDist = std::llabs(curNo - N);
  PItemHeader item;
  bool forward;
  if (lastDist > N && curDist > N) {
    item = FirstItem;
    forward = true;
  } else if (lastDist < curDist) {
    item = last;
    forward = int64_t(last->Order) + RecordNoOffset < N;
  } else {
    item = current;
    forward = curNo < N;
  }
  while (item) {
    if (!OmitRecord(item) && item->Order + RecordNoOffset == N) {
      CurrentItem = item;
      return;
    }
    if (forward) {
      // At the tail, the forward walk fetches more rows and continues into them.
      if (!item->Next) Fetch(false);
      item = item->Next;
    } else {
      item = item->Prev;
    }
  }
}

// Nothing is read at either end. A missing or hidden current item makes this step on to the next
// visible record, which GetNextRecord then reads.
void TMemData::GetRecord(void* RecBuf) {
  if (Eof() || Bof()) return;
  if (!CurrentItem || OmitRecord(CurrentItem))
    GetNextRecord(RecBuf);
  else
    BlockManager->GetRecord(CurrentItem, RecBuf);
}

namespace {

// One visible record on from the current one, Forward along Next, else
// along Prev: from the end the list is left at (before the first item or
// past the last), the step starts at that end's item. With no visible one
// left, the far end is reached and no record is current; otherwise the one
// found is current and read into RecBuf.
template <bool Forward>
void StepToVisible(TMemData& Data, void* RecBuf) {
  const auto onward = [](PItemHeader Item) { return Forward ? Item->Next : Item->Prev; };
  bool& nearEnd = Forward ? Data.FBof : Data.FEof;
  bool& farEnd = Forward ? Data.FEof : Data.FBof;
  const PItemHeader start = Forward ? Data.FirstItem : Data.LastItem;
  // Once the far end is reached, further steps in that direction do nothing.
  if (Forward ? Data.Eof() : Data.Bof()) return;
  PItemHeader item;
  // From the near end, the step starts at that end's item and leaves the near-end state.
  if (Forward ? Data.Bof() : Data.Eof()) {
    nearEnd = false;
    item = start;
  } else {
    item = Data.CurrentItem ? onward(Data.CurrentItem) : start;
  }
  while (item && Data.OmitRecord(item)) item = onward(item);
  // Only the far-end flag is set; the near-end flag keeps its value.
  if (!item) {
    farEnd = true;
    Data.CurrentItem = nullptr;
    return;
  }
  Data.CurrentItem = item;
  Data.FBof = false;
  Data.FEof = false;
  // The current item is visible now, so GetRecord copies it straight from the block manager.
  if (RecBuf) Data.GetRecord(RecBuf);
}

}  // namespace

void TMemData::GetNextRecord(void* RecBuf) { StepToVisible<true>(*this, RecBuf); }

void TMemData::GetPriorRecord(void* RecBuf) { StepToVisible<false>(*this, RecBuf); }

// With an empty list Eof stays true, so the store reads as being at both ends.
void TMemData::SetToBegin() {
  CurrentItem = nullptr;
  FBof = true;
  if (FirstItem) FEof = false;
}

void TMemData::SetToEnd() {
  CurrentItem = nullptr;
  FEof = true;
  if (FirstItem) FBof = false;
}

// The filter and the sort are applied again to the rows the base reopen produced.
void TMemData::Reopen() {
  TData::Reopen();
  if (!GetFilterText().empty()) FilterUpdated();
  if (GetSortColumnCount() > 0) Sort();
}

// ---- positions and bookmarks ----

bool TMemData::IsLiveItem(PItemHeader Item) const {
  // A pointer counts as a live item only if it lies inside one of the blocks, on a slot boundary
  // (header plus RecordSize), and is flagged as used. For example, with a slot of 120 bytes,
  // first+240 passes and first+10 fails. Stale or foreign bookmark pointers are dropped this way.
  if (!Item || !BlockManager) return false;
  const uintptr_t address = reinterpret_cast<uintptr_t>(Item);
  const uintptr_t slot = sizeof(TItemHeader) + uintptr_t(BlockManager->RecordSize);
  for (PBlockHeader block = BlockManager->FirstBlock; block; block = block->Next) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(BlockManager->ItemAt(block, 0));
    const uintptr_t end = first + slot * block->ItemCount;
    // Blocks do not overlap, so only the block holding the address decides.
    if (address < first || address >= end) continue;
    return (address - first) % slot == 0 && Item->Flag == ItemFlagUsed;
  }
  return false;
}

// A pointer that is not a live item leaves the position as it was and returns false.
bool TMemData::SetCurrentItem(PItemHeader Item) {
  if (!IsLiveItem(Item)) return false;
  CurrentItem = Item;
  FBof = false;
  FEof = false;
  return true;
}

void TMemData::GetBookmark(TRecBookmark* Bookmark) {
  Bookmark->DataID = DataID;
  Bookmark->Item = CurrentItem;
  // With no current item the bookmark holds Order -1.
  Bookmark->Order = CurrentItem ? CurrentItem->Order + RecordNoOffset : -1;
}

// Only a live item of this list is taken directly; anything else goes to the base.
void TMemData::SetToBookmark(const TRecBookmark* Bookmark) {
  if (Bookmark && Bookmark->DataID == DataID && IsLiveItem(Bookmark->Item)) {
    CurrentItem = Bookmark->Item;
    FBof = false;
    FEof = false;
    return;
  }
  TData::SetToBookmark(Bookmark);
}

// Under a filter, a bookmark of this list must also point at a record that is not hidden.
// Otherwise an Order between 0 and RecordCount is enough, even from another list.
bool TMemData::BookmarkValid(const TRecBookmark* Bookmark) {
  if (!Bookmark) return false;
  const bool ours = Bookmark->DataID == DataID;
  if (IsFiltered() && ours) return IsLiveItem(Bookmark->Item) && !OmitRecord(Bookmark->Item);
  if (Bookmark->Order != -1 && Bookmark->Order <= RecordCount) return true;
  return ours && IsLiveItem(Bookmark->Item) && Bookmark->Item->Order != -1 &&
         Bookmark->Item->Order <= RecordCount;
}

// A null bookmark sorts after a non-null one; two nulls are equal. Live items of this list are
// ordered by Order, without RecordNoOffset.
int32_t TMemData::CompareBookmarks(const TRecBookmark* Bookmark1,
                                   const TRecBookmark* Bookmark2) {
  if (!Bookmark1 && !Bookmark2) return 0;
  if (!Bookmark2) return -1;
  if (!Bookmark1) return 1;
  if (Bookmark1->DataID == Bookmark2->DataID && Bookmark1->Item == Bookmark2->Item) return 0;
  if (Bookmark1->DataID == DataID && Bookmark2->DataID == DataID &&
      IsLiveItem(Bookmark1->Item) && IsLiveItem(Bookmark2->Item)) {
    const int32_t a = Bookmark1->Item->Order, b = Bookmark2->Item->Order;
    return a < b ? -1 : a > b ? 1 : 0;
  }
  return TData::CompareBookmarks(Bookmark1, Bookmark2);
}

// ---- hidden records ----

bool TMemData::OmitRecord(PItemHeader Item) {
  // A null item is hidden. A stored verdict is reused unless ReevaluateFilter asks for a fresh
  // test.
  if (!Item) return true;
  if (Item->FilterResult != fsNotChecked && !ReevaluateFilter)
    return Item->FilterResult == fsOmitted;
  bool hidden = false;
  // With cached updates, an item whose Status bit is not set in FilterItemTypes is hidden without
  // running any filter. For example, Status 2 tests the mask bit 4.
  if (CachedUpdates && !(FilterItemTypes & (1u << Item->Status))) {
    hidden = true;
  } else {
    FilterRecBuf = ItemRecord(Item);
    TExpressionNode* condition = Filter ? Filter->Root : nullptr;
    // Filters that may read calculated fields need a buffer of RecordSize plus CalcRecordSize. It
    // is made once, on the root of the clone chain, and shared down the chain.
    if (CalcRecordSize > 0 &&
        (FilterMDFunc || FilterFunc || (condition && condition->UsesCalcFields))) {
      if (!CalcRecBuf) {
        // A clone's scratch buffer is its source's: the source frees it.
        TMemData* owner = this;
        while (auto* source = dynamic_cast<TMemData*>(owner->CloneSource)) owner = source;
        if (!owner->CalcRecBuf)
          owner->CalcRecBuf = Marshal::AllocHGlobal(RecordSize + CalcRecordSize);
        CalcRecBuf = owner->CalcRecBuf;
      }
      // OnGetCachedBuffer fills the scratch buffer from the stored record; without it the record
      // bytes are copied plainly.
      if (OnGetCachedBuffer)
        OnGetCachedBuffer(CalcRecBuf, ItemRecord(Item));
      else
        CopyBuffer(ItemRecord(Item), CalcRecBuf, RecordSize);
      FilterRecBuf = CalcRecBuf;
    }
    // The first test that fails hides the record, in this order: FilterFunc, FilterMDFunc, the
    // expression, then FilterCustomFunc.
    if (FilterFunc && !FilterFunc(FilterRecBuf))
      hidden = true;
    else if (FilterMDFunc && !FilterMDFunc(FilterRecBuf))
      hidden = true;
    else if (condition && !ConditionKeeps(condition))
      hidden = true;
    else if (FilterCustomFunc && !FilterCustomFunc(FilterRecBuf))
      hidden = true;
  }
  // The verdict is stored only when it is not being re-evaluated.
  if (!ReevaluateFilter) Item->FilterResult = hidden ? fsOmitted : fsNotOmitted;
  return hidden;
}

bool TMemData::ConditionKeeps(TExpressionNode* Condition) {
  Variant result;
  bool usesCalcFields = false;
  EvaluateCondition(result, Condition, usesCalcFields);
  // A null (from a calculated field) keeps nothing.
  return !result.IsNull() && result.AsBoolean();
}

// Clears every stored verdict, then does a full renumber that recounts RecordCount. Eof is set
// when no record is visible.
void TMemData::FilterUpdated() {
  for (PItemHeader item = FirstItem; item; item = item->Next) item->FilterResult = fsNotChecked;
  ReorderItems(nullptr, roFull);
  FEof = RecordCount == 0;
}

// Falls back to the current item's record, or to null when there is no current item.
void TMemData::SetFilterRecBuf(void* RecBuf) {
  FilterRecBuf = RecBuf ? RecBuf : (CurrentItem ? ItemRecord(CurrentItem) : nullptr);
}

// ---- record numbers ----

void TMemData::ReorderItems(PItemHeader Item, TReorderOption Option) {
  if (Option == roFull) {
    Item = FirstItem;
  }
  if (!Item) {
    SyncClones();
    return;
  }
  int32_t c = 0;
  // For a partial renumber, a neighbour's Order shows where the item lies. A lone item gets 1, or
  // 0 if hidden.
  if (Option != roFull) {
    if (Item->Next) {
      c = Item->Next->Order;
    } else if (Item->Prev) {
      c = Item->Prev->Order;
    } else {
      Item->Order = OmitRecord(Item) ? 0 : 1;
      RecordNoOffset = 0;
      return;
    }
  }
  // The shorter side is renumbered. For example, with RecordCount 100 and offset 0, c = 70 goes
  // forward to the end and c = 20 goes back to the start.
  const bool forward = Option == roFull || c > (RecordCount + RecordNoOffset) / 2;
  if (forward) {
    PItemHeader before = Item->Prev;
    while (before && OmitRecord(before)) before = before->Prev;
    int32_t n;
    if (before) {
      n = before->Order + 1;
    } else {
      n = 1;
      RecordNoOffset = 0;
    }
    // SavedOrder is captured only on the first full renumber, until InitData clears OrderSaved.
    const bool saveOrder = Option == roFull && !OrderSaved;
    int32_t visible = 0;
    for (PItemHeader it = Item; it; it = it->Next) {
      if (saveOrder) it->SavedOrder = it->Order;
      if (OmitRecord(it)) {
        it->Order = 0;
      } else {
        it->Order = n++;
        ++visible;
      }
    }
    // Only a full pass sees every item, so only it sets RecordCount.
    if (Option == roFull) {
      OrderSaved = true;
      RecordCount = visible;
    }
  } else {
    // Items from this one back to the first count down from the next visible item's Order, and
    // RecordNoOffset makes up the difference. For example, with Orders 1 to 5, item 3 deleted and
    // item 2 passed, item 2 gets 3 and item 1 gets 2, and an offset of -1 reads 1 to 4.
    PItemHeader after = Item->Next;
    while (after && OmitRecord(after)) after = after->Next;
    int32_t n;
    if (after) {
      n = after->Order - 1;
      if (Option == roDelete)
        --RecordNoOffset;
      else if (Option == roInsert && !OmitRecord(Item))
        ++RecordNoOffset;
    } else {
      // With no visible item after it, this item is last, so the count comes down from RecordCount
      // with no offset.
      n = RecordCount;
      RecordNoOffset = 0;
    }
    for (PItemHeader it = Item; it; it = it->Prev) it->Order = OmitRecord(it) ? 0 : n--;
  }
  SyncClones();
}

// Forward numbering continues from the previous visible item; backward numbering counts down from
// the item's own Order. Hidden items get 0, and only a forward pass without SkipCount adds to
// RecordCount.
void TMemData::RenumberItems(PItemHeader Item, bool SkipCount, bool Backward) {
  if (!Item) return;
  int32_t n;
  if (Backward) {
    n = Item->Order;
  } else {
    PItemHeader before = Item->Prev;
    while (before && OmitRecord(before)) before = before->Prev;
    n = before ? before->Order + 1 : 1;
  }
  for (PItemHeader it = Item; it; it = Backward ? it->Prev : it->Next) {
    if (OmitRecord(it)) {
      it->Order = 0;
      continue;
    }
    it->Order = Backward ? n-- : n++;
    if (!SkipCount && !Backward) ++RecordCount;
  }
}

void TMemData::CalcRecords(PItemHeader FromItem, PItemHeader ToItem) {
  // Runs only when a buffer callback exists and no separate calc area does. It fills each record
  // in place, from FromItem to ToItem inclusive, with the first and last items as defaults.
  if (!OnGetCachedBuffer || CalcRecordSize != 0) return;
  for (PItemHeader it = FromItem ? FromItem : FirstItem; it; it = it->Next) {
    OnGetCachedBuffer(ItemRecord(it), nullptr);
    if (it == (ToItem ? ToItem : LastItem)) break;
  }
}

// Starts an item as unmodified, with no filter verdict and no number.
void TMemData::InitItem(PItemHeader Item) {
  Item->Rollback = nullptr;
  Item->Status = isUnmodified;
  Item->UpdateResult = urNone;
  Item->FilterResult = fsNotChecked;
  Item->Order = 0;
  Item->SavedOrder = 0;
}
