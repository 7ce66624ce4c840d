// Cached updates of the record cache: the list of cached changes, rollback
// and restore copies, and revert, cancel, apply, commit and restore.
#include <vector>

#include "foundation/CRFunctions.h"
#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "runtime/ScopeExit.h"

namespace {

// One bit per update kind, tested in ApplyUpdates as Kinds & (1u << kind); CommitUpdates passes
// this mask so that updates, inserts and deletes are all applied.
constexpr TUpdateRecKinds AllKinds = (1u << ukUpdate) | (1u << ukInsert) | (1u << ukDelete);

// Where a record holds a complex value, read before a callback runs: the
// callback may close the store and take the descriptors with it.
struct TComplexSlot {
  // Byte offset of the value inside a record buffer, taken from the field's DataOffset.
  int32_t Offset;
  // Whether the value is released through StringHeap rather than as a TSharedObject, as
  // releaseBuffer does.
  bool Heap;
};

}  // namespace

// ---- the list of cached changes ----

void TMemData::AddCacheItem(PItemHeader Item) {
  // The entry is owned by the list from here on and is deleted only through FreeCacheItem;
  // appending at the tail keeps the entries in the order records were first changed.
  auto entry = std::make_unique<TCacheItem>();
  entry->Item = Item;
  TCacheItem* added = entry.release();
  if (LastCacheItem)
    LastCacheItem->Next = added;
  else
    FirstCacheItem = added;
  LastCacheItem = added;
  // Every change to the list bumps the version, so ApplyUpdates can tell when a callback has
  // altered the list and its cached lastOf table or its entry pointers may be stale.
  ++FCacheVersion;
}

// A linear walk that returns the first entry for Item, or null when the record has no cached
// change.
TCacheItem* TMemData::FindCacheItem(PItemHeader Item) const {
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if (e->Item == Item) return e;
  return nullptr;
}

bool TMemData::IsListed(const TCacheItem* Entry) const {
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if (e == Entry) return true;
  return false;
}

void TMemData::UnlinkCacheItem(TCacheItem* Entry) {
  TCacheItem* prev = nullptr;
  // The walk stops at Entry, so prev is its predecessor, or null when Entry is the head.
  for (TCacheItem* e = FirstCacheItem; e && e != Entry; e = e->Next) prev = e;
  if (prev)
    prev->Next = Entry->Next;
  else if (FirstCacheItem == Entry)
    FirstCacheItem = Entry->Next;
  else
    return;  // not listed
  // When the tail is removed, its predecessor becomes the new tail; that is null when Entry was
  // the only entry.
  if (LastCacheItem == Entry) LastCacheItem = prev;
  Entry->Next = nullptr;
  ++FCacheVersion;
}

void TMemData::FreeCacheItem(TCacheItem* Entry) {
  // Taking ownership first means the entry is deleted even if FreeCopy throws.
  std::unique_ptr<TCacheItem> owned(Entry);
  if (PItemHeader restore = Entry->RestoreItem) {
    // Cleared before freeing, so the entry never points at a freed slot.
    Entry->RestoreItem = nullptr;
    FreeCopy(restore);
  }
}

PItemHeader TMemData::CopyItem(PItemHeader Source) {
  PItemHeader copy;
  // The copy gets its own slot and the source's record bytes. The added references let the copy
  // and the source each be freed without releasing the other's complex values.
  BlockManager->AllocItem(copy);
  InitItem(copy);
  BlockManager->PutRecord(copy, ItemRecord(Source));
  AddRefComplexFields(ItemRecord(copy), false);
  return copy;
}

void TMemData::FreeCopy(PItemHeader Copy) {
  // Complex values are released first; the slot is freed by the scope exit even if that release
  // throws.
  TScopeExit slot([&] { BlockManager->FreeItem(Copy); });
  FreeComplexFields(ItemRecord(Copy), true);
}

// ---- status of the current record and of the list ----

bool TMemData::UpdatesPending() {
  // Suspended, failed, skipped and untouched entries all count as pending; only urApplied ones do
  // not.
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next)
    if (e->Item->UpdateResult != urApplied) return true;
  return false;
}

void TMemData::SetFilterItemTypes(TItemTypes Value) {
  // An unchanged value skips refiltering, and refiltering happens only while the store is active.
  if (Value == FilterItemTypes) return;
  FilterItemTypes = Value;
  if (Active) FilterUpdated();
}

// With no current record, the status reads as unmodified and the result as urNone.
TItemStatus TMemData::GetUpdateStatus() { return CurrentItem ? CurrentItem->Status : isUnmodified; }

TUpdateRecAction TMemData::GetUpdateResult() {
  return CurrentItem ? CurrentItem->UpdateResult : urNone;
}

bool TMemData::HasUpdatedOrDeletedRecords() {
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next) {
    const TItemStatus status = e->Item->Status;
    // Inserts are not counted here, only edits and deletes not yet applied.
    if ((status == isUpdated || status == isDeleted) && e->Item->UpdateResult != urApplied)
      return true;
  }
  return false;
}

void TMemData::SetCacheRecBufs(void* NewBuf, void* OldBuf) {
  // ApplyUpdates asserts that both buffers are set whenever the list is non-empty.
  NewCacheRecBuf = NewBuf;
  OldCacheRecBuf = OldBuf;
}

void TMemData::GetOldRecord(void* RecBuf) {
  if (Eof() || Bof() || !CurrentItem) return;
  // An omitted current record is stepped past before reading.
  if (OmitRecord(CurrentItem)) GetNextRecord(nullptr);
  if (!CurrentItem) return;
  // An edited record yields its rollback copy, the values from before the first edit; any other
  // record yields its present bytes.
  PItemHeader source = CurrentItem->Rollback ? CurrentItem->Rollback : CurrentItem;
  BlockManager->GetRecord(source, RecBuf);
}

// ---- bookkeeping ----

void TMemData::CacheUpdate(PItemHeader Item) {
  // Only the first change enlists a record, so each record has at most one entry from this path.
  if (Item->Status == isUnmodified) AddCacheItem(Item);
  // An insert not yet applied stays an insert.
  if (!(Item->Status == isAppended && Item->UpdateResult != urApplied)) {
    Item->Status = isUpdated;
    // The rollback copy is made on the first edit only, so later edits keep the original values to
    // revert to.
    if (!Item->Rollback) {
      Item->Rollback = CopyItem(Item);
      // An edited blob is the same object in the record and the copy: the
      // copy gets a blob of its own over the content from before the edit,
      // and the record's blob forgets that content.
      void* record = ItemRecord(Item);
      void* rollback = ItemRecord(Item->Rollback);
      for (int i = 0; HasBlobFields && i < Fields->Count(); ++i) {
        TFieldDesc* f = Fields->GetItem(i);
        if (!f->IsBlob() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
        auto* blob = static_cast<TBlob*>(ReadPtr(PtrOffset(record, f->DataOffset)));
        if (!blob || blob != ReadPtr(PtrOffset(rollback, f->DataOffset)) || !blob->HasRollback())
          continue;
        // The TSharedRef frees the clone if a later step throws; Release hands its reference to
        // the copy's field.
        TSharedRef<TBlob> before(blob->Clone(true));
        blob->Commit();
        SetFieldObject(f, rollback, before.Release());
        blob->Free();  // the copy's reference
      }
    }
  }
  // Resetting the result makes ApplyUpdates treat the record as pending again, even if it was
  // applied before.
  Item->UpdateResult = urNone;
}

bool TMemData::MoveItemBy(PItemHeader Item, int32_t D) {
  // A difference of zero means the sort place cannot change, so nothing moves.
  if (D == 0) return false;
  PItemHeader saved = CurrentItem;
  CurrentItem = Item;
  // Item is made current only for MoveToSortedPlace, and the previous current record comes back
  // even on a throw.
  TScopeExit back([&] { CurrentItem = saved; });
  return MoveToSortedPlace(D);
}

bool TMemData::RestoreRecord(PItemHeader Item) {
  PItemHeader rollback = Item->Rollback;
  if (!rollback) return false;
  void* record = ItemRecord(Item);
  void* before = ItemRecord(rollback);
  // The record keeps its blob objects, given the content from before.
  for (int i = 0; HasBlobFields && i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (!f->IsBlob() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    auto* blob = static_cast<TBlob*>(ReadPtr(PtrOffset(record, f->DataOffset)));
    auto* old = static_cast<TBlob*>(ReadPtr(PtrOffset(before, f->DataOffset)));
    // If the blobs differ, the record's blob takes the old content and a new reference, and is
    // placed in the copy. The copy's own blob is freed, so after PutRecord the record holds its
    // original blob objects.
    if (blob == old) continue;
    if (blob && old) blob->AssignData(old);
    if (blob) blob->AddRef();
    SetFieldObject(f, before, blob);
    if (old) old->Free();
  }
  // Taken before the bytes are put back: the sign tells MoveItemBy which way the restored record
  // must move; it is zero without sort columns.
  const int32_t d = GetSortColumnCount() > 0 ? CompareRecords(before, record) : 0;
  // Cleared before the copy is freed, so Item never points at a freed slot.
  Item->Rollback = nullptr;
  {
    // The copy's values pass to the record with its bytes; its slot goes.
    TScopeExit slot([&] { BlockManager->FreeItem(rollback); });
    // The record's current values are released; the copy's bytes then bring their own references,
    // so its slot is freed without releasing them.
    FreeComplexFields(record, true);
    BlockManager->PutRecord(Item, before);
  }
  return MoveItemBy(Item, d);
}

void TMemData::CacheDelete() {
  PItemHeader item = CurrentItem;
  if (item->Status == isDeleted) return;
  // Visibility is noted before the status changes, because the filter may treat deleted records
  // differently.
  const bool wasVisible = !OmitRecord(item);
  bool moved = false;
  if (item->Status == isUnmodified) {
    AddCacheItem(item);
  } else if (item->Status == isAppended && item->UpdateResult != urApplied) {
    // An insert never applied leaves no trace.
    if (TCacheItem* entry = FindCacheItem(item)) {
      UnlinkCacheItem(entry);
      FreeCacheItem(entry);
    }
    DeleteItem(item);
    if (wasVisible) {
      --RecordCount;
      ReorderItems(CurrentItem, roDelete);
    }
    return;
  } else if (item->Status == isUpdated) {
    // An edited record gets its original values back before being marked deleted; moved reports
    // whether its sort place changed.
    moved = RestoreRecord(item);
  }
  item->Status = isDeleted;
  item->UpdateResult = urNone;
  // Forces the filter to judge the record again under its new status.
  item->FilterResult = fsNotChecked;
  // The count changes only when the record leaves the visible ones.
  const bool visible = !OmitRecord(item);
  if (moved || visible != wasVisible) {
    // A record that simply disappears from view without moving is removed locally. A move, or a
    // record that becomes visible, takes a full reorder.
    if (!moved && wasVisible) {
      --RecordCount;
      ReorderItems(item, roDelete);
    } else {
      ReorderItems(nullptr, roFull);
    }
  }
}

// ---- revert and cancel ----

bool TMemData::RevertItem(PItemHeader Item) {
  const bool wasVisible = !OmitRecord(Item);
  bool renumber = false;
  switch (Item->Status) {
    // An appended record is removed outright; its return value asks for renumbering only if it had
    // been visible.
    case isAppended:
      DeleteItem(Item);
      if (wasVisible) --RecordCount;
      DoRecordReverted();
      return wasVisible;
    case isUpdated:
      renumber = RestoreRecord(Item);
      break;
    default: break;
  }
  Item->Status = isUnmodified;
  Item->UpdateResult = urNone;
  Item->FilterResult = fsNotChecked;
  const bool visible = !OmitRecord(Item);
  if (visible != wasVisible) {
    // The count follows the visibility change, for example a deleted record the filter hid and
    // that shows again after the revert.
    RecordCount += visible ? 1 : -1;
    renumber = true;
  }
  DoRecordReverted();
  return renumber;
}

bool TMemData::RevertCurrent() {
  if (!CurrentItem) return false;
  TCacheItem* entry = FindCacheItem(CurrentItem);
  if (!entry) return false;
  UnlinkCacheItem(entry);
  // The entry is unlinked before the revert and freed afterwards even if the revert throws;
  // freeing it also drops any RestoreItem.
  TScopeExit free([&] { FreeCacheItem(entry); });
  return RevertItem(entry->Item);
}

void TMemData::RevertRecord() {
  if (RevertCurrent()) ReorderItems(nullptr, roFull);
}

void TMemData::CancelUpdates() {
  if (!FirstCacheItem) return;
  // The hook runs before any record is reverted.
  DoCancelUpdates();
  // Always taking the head keeps the loop correct while entries are removed one by one; a single
  // full reorder follows at the end.
  while (TCacheItem* entry = FirstCacheItem) {
    UnlinkCacheItem(entry);
    TScopeExit free([&] { FreeCacheItem(entry); });
    RevertItem(entry->Item);
  }
  ReorderItems(nullptr, roFull);
}

// ---- apply, commit, restore ----

void TMemData::ApplyUpdates(TUpdateRecKinds Kinds) {
  if (!CachedUpdates) return;
  IB_ASSERT(!FirstCacheItem || (NewCacheRecBuf && OldCacheRecBuf), "MemData");
  // When the scope ends, the item whose callback threw becomes current if it is still live;
  // otherwise the record that was current before is restored.
  PItemHeader saved = CurrentItem;
  PItemHeader failed = nullptr;
  InCacheProcessing = true;
  TScopeExit done([&] {
    InCacheProcessing = false;
    PItemHeader current = failed ? failed : saved;
    if (IsLiveItem(current)) {
      CurrentItem = current;
      FBof = false;
      FEof = false;
    }
  });

  // Offsets are gathered up front, because a callback may close the store and free Fields.
  std::vector<TComplexSlot> slots;
  for (int i = 0; HasComplexFields && i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (f->IsComplex() && !f->HasParent() && f->FieldDescKind != fdkCalculated)
      slots.push_back({f->DataOffset, IsHeapType(f->DataType())});
  }
  // The callback gets the record in NewCacheRecBuf with references of its
  // own, so that a value it replaces there is the buffer's to free. They
  // pass to the item when the buffer is copied in, else they go.
  bool bufferOwns = false;
  auto releaseBuffer = [&] {
    if (!bufferOwns) return;
    bufferOwns = false;
    for (const TComplexSlot& slot : slots) {
      void* at = PtrOffset(NewCacheRecBuf, slot.Offset);
      void* value = ReadPtr(at);
      WritePtr(at, nullptr);
      if (!value) continue;
      if (!slot.Heap)
        static_cast<TSharedObject*>(value)->Free();
      else if (!StringHeap->Empty())
        StringHeap->DisposeBuf(value);
    }
  };
  TScopeExit releaseOnError([&] { releaseBuffer(); });
  // The item's old complex values are released and the buffer's bytes and references become the
  // item's, so releaseBuffer must no longer touch them.
  auto takeBuffer = [&](PItemHeader Item) {
    FreeComplexFields(ItemRecord(Item), true);
    BlockManager->PutRecord(Item, NewCacheRecBuf);
    bufferOwns = false;
  };

  const int32_t dataID = DataID;
  bool renumber = false;
  TCacheItem* suspended = nullptr;
  TCacheItem* lastOf[4] = {};
  // One less than the current version forces lastOf to be built on the first pass.
  uint32_t lastVersion = FCacheVersion - 1;
  TCacheItem* entry = FirstCacheItem;
  while (entry) {
    TCacheItem* next = entry->Next;
    PItemHeader item = entry->Item;
    if (item->UpdateResult == urApplied) {
      entry = next;
      continue;
    }
    const TItemStatus status = item->Status;
    IB_ASSERT(status != isUnmodified, "MemData");
    const TUpdateRecKind kind =
        status == isUpdated ? ukUpdate : status == isAppended ? ukInsert : ukDelete;
    if (!(Kinds & (1u << kind))) {
      entry = next;
      continue;
    }
    CurrentItem = item;
    FBof = false;
    FEof = false;
    if (lastVersion != FCacheVersion) {
      // The last entry of each status, found again whenever the list changed.
      for (TCacheItem*& e : lastOf) e = nullptr;
      // For example, with entries U1, I1, U2, the last edited entry is U2: U1 is applied with last
      // false and U2 with last true.
      for (TCacheItem* e = FirstCacheItem; e; e = e->Next) lastOf[e->Item->Status] = e;
      lastVersion = FCacheVersion;
    }
    const bool last = lastOf[status] == entry;
    BlockManager->GetRecord(item, NewCacheRecBuf);
    // The new buffer gets references of its own; the old buffer receives bytes only.
    AddRefComplexFields(NewCacheRecBuf, false);
    bufferOwns = true;
    BlockManager->GetRecord(kind == ukUpdate && item->Rollback ? item->Rollback : item,
                            OldCacheRecBuf);
    TUpdateRecAction action = urFail;
    const uint32_t version = FCacheVersion;
    // Set only while ApplyRecord runs, so the scope exit moves to the failing item only when a
    // callback throws.
    failed = item;
    ApplyRecord(kind, action, last);
    failed = nullptr;

    // The callback may have closed the store or taken entries out.
    if (!Active || DataID != dataID) {
      releaseBuffer();
      return;
    }
    // If the callback removed this entry, its buffer is dropped and no result is stored for it.
    if (FCacheVersion != version && !IsListed(entry)) {
      releaseBuffer();
      if (suspended && !IsListed(suspended)) suspended = nullptr;
      // The noted successor, when still listed; else the walk starts again
      // from the head (applied entries are passed over).
      entry = next && IsListed(next) ? next : FirstCacheItem;
      continue;
    }
    if (FCacheVersion != version && suspended && !IsListed(suspended)) suspended = nullptr;

    if (kind == ukUpdate && action != urSkip) {
      const int32_t d = GetSortColumnCount() > 0 ? CompareRecords(NewCacheRecBuf, ItemRecord(item)) : 0;
      takeBuffer(item);
      // The first application keeps the pre-edit copy as RestoreItem for RestoreUpdates; any older
      // rollback is freed. A fresh copy of the applied values becomes the rollback, so a later
      // revert returns to the applied state.
      if (!entry->RestoreItem) {
        entry->RestoreItem = item->Rollback;
        item->Rollback = nullptr;
      }
      if (item->Rollback) {
        PItemHeader old = item->Rollback;
        item->Rollback = nullptr;
        FreeCopy(old);
      }
      item->Rollback = CopyItem(item);
      renumber = MoveItemBy(item, d) || renumber;
    } else if (kind == ukInsert) {
      const int32_t d = GetSortColumnCount() > 0 ? CompareRecords(NewCacheRecBuf, ItemRecord(item)) : 0;
      // An insert takes the callback's buffer whatever the action is.
      takeBuffer(item);
      renumber = MoveItemBy(item, d) || renumber;
    } else {
      releaseBuffer();
    }

    if (action == urSuspended) {
      item->UpdateResult = urSuspended;
      if (!suspended) suspended = entry;
    } else {
      // A run of suspended entries shares the result of the entry that ends it. For example, A and
      // B suspended, then C applied, gives A, B and C all urApplied.
      for (TCacheItem* e = suspended; e && e != entry; e = e->Next) e->Item->UpdateResult = action;
      item->UpdateResult = action;
      if (action != urRetry) suspended = nullptr;
    }
    if (action == urRetry) {
      // On retry the walk resumes at the first suspended entry, or applies this entry again;
      // suspended is kept so the run stays open.
      if (suspended) entry = suspended;
      continue;
    }
    // The noted successor is used when the list is unchanged or the successor is still listed;
    // otherwise the walk restarts from the head.
    entry = FCacheVersion == version || IsListed(next) ? next : FirstCacheItem;
  }
  DoApplyLoopDone();
  if (renumber) ReorderItems(nullptr, roFull);
  DoUpdatesApplied();
}

void TMemData::CommitUpdates() {
  // Entries still not applied after this, such as failed or skipped ones, stay in the list with
  // their rollback copies.
  if (UpdatesPending()) ApplyUpdates(AllKinds);
  InCacheProcessing = true;
  TScopeExit done([&] { InCacheProcessing = false; });
  bool changed = false;
  TCacheItem* prev = nullptr;
  TCacheItem* entry = FirstCacheItem;
  while (entry) {
    TCacheItem* next = entry->Next;
    PItemHeader item = entry->Item;
    if (item->UpdateResult != urApplied) {
      prev = entry;
    } else {
      // Unlinked here, keeping the walk linear.
      if (prev)
        prev->Next = next;
      else
        FirstCacheItem = next;
      if (LastCacheItem == entry) LastCacheItem = prev;
      entry->Next = nullptr;
      ++FCacheVersion;
      TScopeExit free([&] { FreeCacheItem(entry); });
      // An applied delete removes the record. Any other applied record becomes unmodified, and its
      // rollback copy is freed.
      if (item->Status == isDeleted) {
        DeleteItem(item);
      } else {
        if (PItemHeader rollback = item->Rollback) {
          item->Rollback = nullptr;
          FreeCopy(rollback);
        }
        item->Status = isUnmodified;
        item->UpdateResult = urNone;
        item->FilterResult = fsNotChecked;
      }
      changed = true;
    }
    entry = next;
  }
  // Statuses changed and deleted records went: count what is visible now.
  if (changed) ReorderItems(nullptr, roFull);
}

void TMemData::RestoreUpdates() {
  if (!CachedUpdates) return;
  for (TCacheItem* e = FirstCacheItem; e; e = e->Next) {
    PItemHeader item = e->Item;
    // The rollback held before the first apply replaces the current one, and every result is
    // reset, so each entry counts as pending again.
    if (PItemHeader restore = e->RestoreItem) {
      e->RestoreItem = nullptr;
      PItemHeader old = item->Rollback;
      item->Rollback = restore;
      if (old) FreeCopy(old);
    }
    item->UpdateResult = urNone;
  }
}
