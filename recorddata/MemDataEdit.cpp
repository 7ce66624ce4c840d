// Editing the record cache: insert, append, update, post and delete, each
// calling the store's database hook before the cache changes.
#include "recorddata/MemData.h"
#include "runtime/ScopeExit.h"

namespace {

// Every other store sharing Data's items (its source chain and all clones)
// that stands on Item stands nowhere once Item goes: a position must always
// be a live item, and the slot is about to be freed or reused.
void ForgetPositionOn(TMemData* Data, PItemHeader Item) {
  TMemData* root = Data;
  while (auto* source = dynamic_cast<TMemData*>(root->CloneSource)) root = source;
  std::vector<TMemData*> pending{root};
  while (!pending.empty()) {
    TMemData* store = pending.back();
    pending.pop_back();
    if (store != Data && store->CurrentItem == Item) store->CurrentItem = nullptr;
    if (store->Clones)
      for (TData* clone : *store->Clones)
        if (auto* memClone = dynamic_cast<TMemData*>(clone)) pending.push_back(memClone);
  }
}

}  // namespace

void TMemData::PutRecord(const void* RecBuf) {
  IB_ASSERT(CurrentItem, "MemData");
  BlockManager->PutRecord(CurrentItem, RecBuf);
  CurrentItem->FilterResult = fsNotChecked;
}

void TMemData::AppendRecord(void* RecBuf) {
  SetToEnd();
  InsertRecord(RecBuf);
}

void TMemData::InsertRecord(void* RecBuf) {
  if (!CachedUpdates) DoInsertRecord();
  // Items are slots of the block manager: its slot size must be the record's.
  if (!BlockManager->FirstBlock) BlockManager->RecordSize = RecordSize;
  IB_ASSERT(BlockManager->RecordSize == RecordSize, "MemData");
  PItemHeader item;
  BlockManager->AllocItem(item);
  InitItem(item);
  // The record the new one is placed before; its sorted place is sought from there.
  PItemHeader before = nullptr;
  if (Eof() || !(Bof() ? FirstItem : CurrentItem)) {
    item->Prev = LastItem;
    item->Next = nullptr;
    item->Order = LastItem ? LastItem->Order + 1 : 1;
    if (LastItem)
      LastItem->Next = item;
    else
      FirstItem = item;
    LastItem = item;
  } else {
    if (Bof()) CurrentItem = FirstItem;
    PItemHeader next = CurrentItem;
    before = next;
    item->Next = next;
    item->Prev = next->Prev;
    if (next->Prev)
      next->Prev->Next = item;
    else
      FirstItem = item;
    next->Prev = item;
  }
  CurrentItem = item;
  FBof = false;
  FEof = false;
  PutRecord(RecBuf);
  if (HasBlobFields) CommitBlobs(ItemRecord(item));
  if (GetSortColumnCount() > 0)
    MoveToSortedPlace(before ? CompareRecords(ItemRecord(item), ItemRecord(before)) : -1);
  if (CachedUpdates && !LocalUpdate) {
    item->Status = isAppended;
    item->UpdateResult = urNone;
    AddCacheItem(item);
  }
  if (!OmitRecord(item)) ++RecordCount;
  ReorderItems(item, roInsert);
}

void TMemData::UpdateRecord(void* RecBuf) {
  IB_ASSERT(CurrentItem, "MemData");
  if (!CachedUpdates)
    DoUpdateRecord();
  else if (!LocalUpdate)
    CacheUpdate(CurrentItem);
  InPostRecord = false;
  const int32_t moved =
      GetSortColumnCount() > 0 ? CompareRecords(RecBuf, ItemRecord(CurrentItem)) : 0;
  PutRecord(RecBuf);
  if (moved != 0) {
    MoveToSortedPlace(moved);
    ReorderItems(nullptr, roFull);
  } else if (OmitRecord(CurrentItem)) {
    --RecordCount;
  }
}

void TMemData::PostRecord(void* RecBuf) {
  {
    TFilterFunc saved = std::move(FilterFunc);
    FilterFunc = nullptr;
    TScopeExit restore([&] { FilterFunc = std::move(saved); });
    TData::PostRecord(RecBuf);
  }
  if (CurrentItem) {
    CurrentItem->FilterResult = fsNotChecked;
    if (OmitRecord(CurrentItem)) --RecordCount;
  }
}

void TMemData::DeleteRecord() {
  IB_ASSERT(CurrentItem, "MemData");
  if (CurrentItem == LastItem) Fetch(false);
  if (!CachedUpdates) {
    ReleaseRecordData(ItemRecord(CurrentItem), false);
    DoDeleteRecord();
    RemoveRecord();
  } else if (LocalUpdate) {
    RemoveRecord();
  } else {
    CacheDelete();
  }
}

void TMemData::RemoveRecord() {
  IB_ASSERT(CurrentItem, "MemData");
  if (!CachedUpdates) {
    DeleteItem(CurrentItem);
    --RecordCount;
    ReorderItems(CurrentItem, roDelete);
    return;
  }
  // Reverting an appended record already frees it. The count follows what
  // was visible, and the numbers are recounted in full.
  PItemHeader item = CurrentItem;
  const bool appended = item->Status == isAppended;
  RevertCurrent();
  if (!appended && IsLiveItem(item)) {
    const bool visible = !OmitRecord(item);
    DeleteItem(item);
    if (visible) --RecordCount;
  }
  ReorderItems(nullptr, roFull);
}

void TMemData::DeleteItem(PItemHeader Item) {
  if (!Item) return;
  const bool current = Item == CurrentItem;
  if (Item == FirstItem && Item == LastItem) {
    FirstItem = nullptr;
    LastItem = nullptr;
    CurrentItem = nullptr;
    FBof = true;
    FEof = true;
  } else if (Item == FirstItem) {
    FirstItem = Item->Next;
    FirstItem->Prev = nullptr;
    if (current) CurrentItem = FirstItem;
  } else if (Item == LastItem) {
    LastItem = Item->Prev;
    LastItem->Next = nullptr;
    if (current) CurrentItem = LastItem;
  } else {
    Item->Prev->Next = Item->Next;
    Item->Next->Prev = Item->Prev;
    if (current) CurrentItem = Item->Next;
  }
  ForgetPositionOn(this, Item);
  PItemHeader rollback = Item->Rollback;
  Item->Rollback = nullptr;
  // The item is out of the list: release it even when its values fail to.
  TScopeExit slot([&] { BlockManager->FreeItem(Item); });
  if (rollback) FreeCopy(rollback);
  FreeComplexFields(ItemRecord(Item), true);
}
