// The record set's preparing, opening and fetching: rows come block by block
// from the provider's FetchBlock and are linked into the record cache.
#include <cstring>
#include <exception>

#include "dataaccess/CRAccess.h"
#include "dataaccess/CRConnection.h"
#include "dataaccess/CRRecordSet.h"
#include "foundation/CLRClasses.h"
#include "foundation/MemUtils.h"
#include "runtime/Exceptions.h"
#include "runtime/ScopeExit.h"

namespace {

// Runs a cleanup on a failure path. What the cleanup raises is dropped: the
// error that brought us here is the one the caller must see.
template <typename F>
void CleanUpAfterError(F Cleanup) noexcept {
  // The catch-all takes any exception type, so this noexcept function never throws. A throw
  // escaping it would call std::terminate before the caller's own error could propagate.
  try {
    Cleanup();
  } catch (...) {
  }
}

}  // namespace

// ---- preparing ----

void TCRRecordSet::InternalPrepare() { FCommand->Prepare(); }

void TCRRecordSet::InternalUnprepare() { FCommand->Unprepare(); }

bool TCRRecordSet::NeedInitFieldsOnPrepare() { return FCommand->CommandType == ctCursor; }

bool TCRRecordSet::RowsReturn() { return FCommand->CommandType == ctCursor; }

// Returns early when already prepared. Otherwise the base prepares, and only cursor commands (see
// NeedInitFieldsOnPrepare) read their field descriptions at this point.
void TCRRecordSet::Prepare() {
  if (Prepared) return;
  TMemData::Prepare();
  if (!NeedInitFieldsOnPrepare()) return;
  try {
    InitFields();
  } catch (...) {
    // Prepared is cleared first so a set whose fields failed to load does not report itself
    // prepared. Any error from the unprepare is dropped, and the InitFields error is rethrown.
    Prepared = false;
    CleanUpAfterError([this] { InternalUnprepare(); });
    throw;
  }
  // Set only after both the base prepare and InitFields have succeeded.
  Prepared = true;
}

void TCRRecordSet::Unprepare() {
  // The scope guard clears the tables info even when the base Unprepare throws.
  TScopeExit clear([this] {
    if (FTablesInfo) FTablesInfo->Clear();
  });
  TMemData::Unprepare();
}

// ---- opening and closing ----

void TCRRecordSet::InternalOpen(bool Reopening) {
  // These flags are reset on every open, so a canceled or finished earlier run cannot make the new
  // cursor look done or exhausted.
  FFetchCanceled = false;
  FAllFetched = false;
  FEof = false;
  try {
    // sfNone is a plain open. Any other smart-fetch state goes through SmartFetchOpen.
    if (FSmartFetchState == sfNone)
      OpenCursor(Reopening);
    else
      SmartFetchOpen();
  } catch (...) {
    // On failure, a statement that is not prepared is unprepared again. A cursor past csExecuting
    // is put back to csPrepared or csInactive so the next open starts from a known state. Cleanup
    // errors are dropped and the open's own error is rethrown.
    if (!Prepared) CleanUpAfterError([this] { InternalUnprepare(); });
    CleanUpAfterError([this] {
      if (FCommand->GetCursorState() > csExecuting)
        FCommand->SetCursorState(Prepared ? csPrepared : csInactive);
    });
    throw;
  }
}

bool TCRRecordSet::SingleRun() const {
  TParamDescs* params = FCommand->GetParams();
  // Only the first parameter is checked. No parameters, or a first array size of 0 or 1, means one
  // execution; an array size of 5 means a batch.
  return params->Count() == 0 || params->GetItem(0)->GetArraySize() <= 1;
}

void TCRRecordSet::OpenCursor(bool Reopening) {
  // The single-run case goes to ExecCommand(1, 0). Otherwise the command's own batch iteration
  // count and offset are passed on.
  if (FCommand->BatchIters() == 1 && FCommand->BatchOffset() == 0 && SingleRun())
    ExecCommand(1, 0);
  else
    ExecCommand(FCommand->BatchIters(), FCommand->BatchOffset());
  // Field descriptions are checked unless one of two cases holds: reopening while
  // CheckFieldDescsOnReopen answers false, or the set is prepared and NeedCheckFieldDescs answers
  // false.
  if (!((Reopening && !CheckFieldDescsOnReopen()) || (Prepared && !NeedCheckFieldDescs())))
    CheckFieldDescs();
  // With FFetchAll every block is read now. Otherwise only the first block is read, and the rest
  // come on demand from GetNextRecord and GetPriorRecord.
  if (!FFetchAll)
    Fetch(false);
  else
    FetchAll();
}

void TCRRecordSet::ExecCommand(int32_t Iters, int32_t Offset) {
  // For a single run, the batch properties are set back to 1 and 0 before InternalExecute. Values
  // left by an earlier batch execution therefore do not carry over.
  if (Iters == 1 && Offset == 0 && SingleRun()) {
    FCommand->SetProp(prBatchIters, Variant(int32_t(1)));
    FCommand->SetProp(prBatchOffset, Variant(int32_t(0)));
    FCommand->InternalExecute();
  } else {
    FCommand->Execute(Iters, Offset);
  }
  // Cleared after execution, so that DoBeforeFetch does not raise on the fetch that follows.
  FFetchCanceled = false;
}

void TCRRecordSet::InternalClose() {
  // Resetting these flags makes the next open fetch again and resolve its tables afresh.
  FAllFetched = false;
  FTablesInfoResolved = false;
  FreeComplexFieldBuffers();
  // The user's statement goes back; the next open runs the phases again.
  if (FSmartFetchState != sfNone && !FSavedSQL.empty()) {
    FSmartFetchState = sfMetaInfo;
    RestoreSavedSQL();
  }
}

void TCRRecordSet::Reopen() {
  // A clone does nothing here, because it reads its source's cache.
  if (IsClone()) return;
  // A full reopen goes to the base. Otherwise the statement stays prepared: the cursor is moved
  // back, the cache is emptied and rebuilt, and InternalOpen runs with Reopening true.
  if (IsFullReopen()) {
    TMemData::Reopen();
    return;
  }
  // The cursor state is only ever lowered here. A cursor at or below csPrepared is left as it is.
  if (FCommand->GetCursorState() > csPrepared) FCommand->SetCursorState(csPrepared);
  FreeData();
  InitData();
  InternalOpen(true);
  // A filtered set recomputes its visible rows, because the cache was replaced.
  if (IsFiltered()) FilterUpdated();
}

void TCRRecordSet::FreeComplexFieldBuffers() {
  // Can be called repeatedly: the pointer is nulled and the size zeroed, so a second call frees
  // nothing.
  if (FComplexFieldBuffer) Marshal::FreeHGlobal(FComplexFieldBuffer);
  FComplexFieldBuffer = nullptr;
  FComplexFieldBufferSize = 0;
}

// ---- the store's hooks ----

void TCRRecordSet::SetOptionFlag(bool Value) {
  TMemData::SetOptionFlag(Value);
  // The option is also handed to the command as TrimTrailingBlanks, but only when there is a
  // command.
  if (FCommand) FCommand->TrimTrailingBlanks = Value;
}

bool TCRRecordSet::NeedConvertEOL() {
  // The setting itself: the connection takes the property but does not
  // answer it (reading it raised for every text read and key parameter).
  return FCommand && FCommand->GetConnection() && FCommand->GetConnection()->ConvertEOL;
}

void TCRRecordSet::InitRecordSize() {
  TMemData::InitRecordSize();
  // The change bits start after the data and one indicator per field. For example, DataSize 100,
  // 10 fields and indicator size 2 give offset 120.
  FFieldStateOffset = DataSize + Fields->Count() * GetIndicatorSize();
  int32_t end = FFieldStateOffset;
  // One bit per field, rounded up to whole bytes: 10 fields give (10-1)/8+1 = 2 bytes, so end
  // becomes 122.
  if (FFieldStateBits && Fields->Count() > 0) end += (Fields->Count() - 1) / 8 + 1;
  // Smart fetch's state byte, reference index and cache-item pointer.
  if (FSmartFetchState != sfNone) {
    // Continuing the example: the state byte is at 122, the 4-byte reference index at 123, and the
    // pointer at 127. With 8-byte pointers, end becomes 135.
    FSmartStateOffset = end;
    FItemRefOffset = end + 1;
    FItemPtrOffset = end + 5;
    end = FItemPtrOffset + int32_t(sizeof(void*));
  }
  // The size is rounded up to an even number, so 135 becomes 136. With neither bits nor smart
  // fetch, the base's RecordSize is kept.
  if (end != FFieldStateOffset) RecordSize = end + (end & 1);
}

bool TCRRecordSet::GetNull(TFieldDesc* Field, void* RecBuf) {
  // LoadRecordData runs before the null test except while FetchBlock is filling rows.
  if (!FInFetchBlock) LoadRecordData(RecBuf, Field);
  return TMemData::GetNull(Field, RecBuf);
}

// Answers -1 for every field.
int32_t TCRRecordSet::PlainNullIndicator(const TFieldDesc*) const { return -1; }

void TCRRecordSet::ReadyRecordForNullTests(void*) {}

bool TCRRecordSet::GetChanged(TFieldDesc* Field, void* RecBuf) {
  // Without change bits, every field reports unchanged.
  if (!FFieldStateBits) return false;
  const uint8_t* byte =
      static_cast<const uint8_t*>(RecBuf) + FFieldStateOffset + (Field->FieldNo - 1) / 8;
  // FieldNo counts from 1. Field 10 reads bit (10-1)%8 = 1 of byte (10-1)/8 = 1, which is the
  // second state byte.
  return (*byte >> ((Field->FieldNo - 1) % 8)) & 1;
}

void TCRRecordSet::SetChanged(TFieldDesc* Field, void* RecBuf, bool Value) {
  // Does nothing without change bits. Otherwise it sets or clears the same bit that GetChanged
  // reads.
  if (!FFieldStateBits) return;
  uint8_t* byte = static_cast<uint8_t*>(RecBuf) + FFieldStateOffset + (Field->FieldNo - 1) / 8;
  const uint8_t bit = uint8_t(1u << ((Field->FieldNo - 1) % 8));
  *byte = Value ? uint8_t(*byte | bit) : uint8_t(*byte & ~bit);
}

void TCRRecordSet::InitRecord(void* RecBuf) {
  TMemData::InitRecord(RecBuf);
  // Clears every change bit, over the same byte count that InitRecordSize reserved.
  if (FFieldStateBits && Fields->Count() > 0)
    FillBuffer(static_cast<uint8_t*>(RecBuf) + FFieldStateOffset, (Fields->Count() - 1) / 8 + 1, 0);
  if (FSmartFetchState != sfNone) {
    // A smart-fetch row starts as not fetched, with reference index -1 and no cache item.
    SetFetchedStatus(RecBuf, fsNotFetched);
    SetItemRefIndex(RecBuf, -1);
    SetRecordItem(RecBuf, nullptr);
  }
}

void TCRRecordSet::CheckIndexFieldNames() {
  // Raises for any unidirectional set, and accepts in every other case.
  if (FUniDirectional) throw Exception("IndexFieldNames must be empty when UniDirectional is True");
}

bool TCRRecordSet::CursorDone() {
  const TCursorState state = FCommand->GetCursorState();
  // Inactive or fully fetched means no more rows. Fetch, FilterUpdated and LinkBlock all stop or
  // decide on this.
  return state == csInactive || state == csFetched;
}

bool TCRRecordSet::IsCursorFetched() {
  // The assertion guards the command that CursorDone dereferences.
  IB_ASSERT(FCommand, "CRAccess");
  return CursorDone();
}

void TCRRecordSet::FilterUpdated() {
  // Read before the base refilters. FEof stays set only when the cursor can give no more rows, so
  // a filter hiding the last cached rows does not end navigation while rows remain to be fetched.
  const bool canMore = !CursorDone();
  TMemData::FilterUpdated();
  FEof = FEof && !canMore;
}

// ---- fetching ----

void TCRRecordSet::DoBeforeFetch(bool& Cancel) {
  // Once an open is canceled during fetching, every fetch raises until InternalOpen or ExecCommand
  // clears the flag.
  if (FFetchCanceled) throw Exception("Query opening was canceled during data fetching");
  Cancel = false;
}

// This version fetches nothing. With RowsFetched 0, FetchNextBlock frees the block and answers
// false.
void TCRRecordSet::FetchBlock(PBlockHeader, bool, int32_t& RowsFetched) { RowsFetched = 0; }

void TCRRecordSet::FetchAll() {
  // Loops until Fetch answers false: the cursor is done, the fetch was canceled, or a block came
  // back empty.
  while (Fetch(false)) {
  }
}

void TCRRecordSet::InitSortColumn(TSortColumn* Column) {
  TMemData::InitSortColumn(Column);
  if (FCommand && FCommand->GetConnection())
    Column->SortType = FCommand->GetConnection()->DefaultSortType;
}

void TCRRecordSet::Sort() {
  // Sorting needs every row, so any sort column or saved order forces a full fetch first.
  if (GetSortColumnCount() > 0 || OrderSaved) FetchAll();
  TMemData::Sort();
}

bool TCRRecordSet::Fetch(bool FetchBack) {
  TCriticalSection* lock = LockClones();
  // When there is a clone lock, it is left on every exit, including exceptions.
  TScopeExit unlock([lock] {
    if (lock) lock->Leave();
  });
  // A clone shares its source's cache: the source fetches under its own lock.
  if (IsClone()) return static_cast<TMemData*>(CloneSource)->Fetch(FetchBack);
  bool result = false;
  // Once the cursor is done, no fetch is made, but the close-after-fetch check below still runs.
  if (!CursorDone()) {
    bool cancel = false;
    DoBeforeFetch(cancel);
    if (cancel) return false;
    {
      // DoAfterFetch runs whether the block fetch returns or raises.
      TScopeExit after([this] { DoAfterFetch(); });
      try {
        result = FetchNextBlock(FetchBack);
      } catch (...) {
        // A failed fetch marks Bof or Eof in its own direction before the error is rethrown.
        if (FetchBack)
          FBof = true;
        else
          FEof = true;
        throw;
      }
    }
  }
  // After the last row, with CloseAfterFetch set, the statement is unprepared. CommandType is kept
  // across InternalUnprepare, so RowsReturn and NeedInitFieldsOnPrepare still see the same command
  // type.
  if (FCommand->GetCursorState() == csFetched && GetCloseAfterFetch()) {
    const TCommandType saved = FCommand->CommandType;
    InternalUnprepare();
    FCommand->CommandType = saved;
    Prepared = false;
  }
  return result;
}

void TCRRecordSet::FreeBlockComplexFields(PBlockHeader Block, int32_t From) {
  if (!HasComplexFields) return;
  // Frees the complex-field data of slots From up to ItemCount. Does nothing when there are no
  // complex fields.
  for (int i = From; i < Block->ItemCount; ++i)
    FreeComplexFields(ItemRecord(BlockManager->ItemAt(Block, i)), true);
}

void TCRRecordSet::PrepareFetchBlock(PBlockHeader Block) {
  if (!HasComplexFields) return;
  // Nulls the pointer slot of each top-level complex field in every record before FetchBlock runs.
  // Child fields and internal calculated fields are skipped. memcpy writes the pointer at a
  // DataOffset that need not be aligned.
  for (int i = 0; i < Block->ItemCount; ++i) {
    auto* record = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(Block, i)));
    for (int j = 0; j < Fields->Count(); ++j) {
      TFieldDesc* f = Fields->GetItem(j);
      if (!f->IsComplex() || f->HasParent() || f->FieldDescKind == fdkInternalCalc) continue;
      void* none = nullptr;
      std::memcpy(record + f->DataOffset, &none, sizeof none);
    }
  }
}

bool TCRRecordSet::FetchNextBlock(bool FetchBack) {
  // The cursor is raised to csFetching but never lowered here.
  if (FCommand->GetCursorState() < csFetching) FCommand->SetCursorState(csFetching);
  if (!CanFetchBlock(FetchBack)) return false;
  // Smart fetch's data rows go to a block outside the cache.
  if (FInDataFetch) return FetchStandaloneBlock();
  PBlockHeader block = nullptr;
  // A unidirectional or fetch-back set reuses its first block, dropping the old rows' complex
  // data. Otherwise a new block of FFetchRows slots is allocated at the current RecordSize.
  const bool reused = BlockManager->FirstBlock && (FUniDirectional || CanFetchBack());
  if (reused) {
    block = BlockManager->FirstBlock;
    FreeBlockComplexFields(block);
  } else {
    BlockManager->RecordSize = RecordSize;
    BlockManager->AllocBlock(block, uint16_t(FFetchRows));
    if (!FComplexFieldBuffer) AllocComplexFieldBuffers();
  }
  // The list ends are saved so that a failed link can put the cache back.
  const PItemHeader oldFirst = FirstItem;
  const PItemHeader oldLast = LastItem;
  // Linking may fail half-way (a filter raising while records are counted):
  // the free list and the count must not keep what the freed block held.
  const PItemHeader oldFirstFree = BlockManager->FirstFree;
  const int32_t oldCount = RecordCount;
  try {
    PrepareFetchBlock(block);
    {
      TScopeExit leaveFetchBlock([this] { FInFetchBlock = false; });
      FInFetchBlock = true;
      FetchBlock(block, FetchBack, FRowsFetched);
    }
    // With rows: link them and hand the block to AfterFetchBlock. The complex-field buffer is
    // freed once the cursor is done.
    if (FRowsFetched > 0) {
      LinkBlock(block, FRowsFetched, FetchBack);
      AfterFetchBlock(block, FetchBack);
      if (CursorDone()) FreeComplexFieldBuffers();
      return true;
    }
    FreeBlockComplexFields(block);
    BlockManager->FreeBlock(block);
    FreeComplexFieldBuffers();
    AfterEmptyFetch(FetchBack);
    // An empty fetch that leaves no block in the cache reinitialises the data.
    if (!BlockManager->FirstBlock) InitData();
    return false;
  } catch (const std::exception& e) {
    // Catches std::exception only. Freeing complex fields cannot replace the original error.
    CleanUpAfterError([&] { FreeBlockComplexFields(block); });
    // The failed block is freed only while the manager still holds blocks. A reused block held the
    // whole cache, so the cache is reset. For a new block, the old ends, free list and count are
    // restored and cut off from the freed slots.
    if (BlockManager->FirstBlock) {
      BlockManager->FreeBlock(block);
      if (reused) {
        // The cache's records lived in the block just given back.
        InitData();
      } else {
        FirstItem = oldFirst;
        LastItem = oldLast;
        BlockManager->FirstFree = oldFirstFree;
        RecordCount = oldCount;
        if (FirstItem) FirstItem->Prev = nullptr;
        if (LastItem) LastItem->Next = nullptr;
      }
    }
    // ProcessFetchError decides the outcome: false rethrows, true swallows the error and reports
    // no rows.
    if (!ProcessFetchError(e)) throw;
    return false;
  }
}

void TCRRecordSet::LinkBlock(PBlockHeader Block, int32_t Count, bool FetchBack) {
  const int capacity = Block->ItemCount;
  // The current ends' Order values are saved and put back before the new rows are numbered from
  // them.
  const int32_t oldLastOrder = LastItem ? LastItem->Order : 0;
  const int32_t oldFirstOrder = FirstItem ? FirstItem->Order : 0;
  for (int i = 0; i < Count; ++i) {
    // Every fetched slot is bound to its block, marked used, and initialised.
    PItemHeader item = BlockManager->ItemAt(Block, i);
    item->Block = Block;
    item->Flag = ItemFlagUsed;
    InitItem(item);
  }
  // The block the cursor's end came into keeps only its rows: the slots no
  // row came for (most of them, for a small result) hold nothing, and are
  // neither linked as free nor walked again.
  if (Count < capacity && !FetchBack && CursorDone()) Block->ItemCount = uint16_t(Count);
  // Each unfilled slot is reset to an unmodified free item and pushed onto the head of the free
  // list. For example, 7 rows in 25 slots with more to come free slots 7 to 24.
  for (int i = Count; i < Block->ItemCount; ++i) {
    PItemHeader item = BlockManager->ItemAt(Block, i);
    item->Prev = nullptr;
    item->Next = nullptr;
    item->Block = Block;
    item->Flag = ItemFlagFree;
    item->Rollback = nullptr;
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->Next = BlockManager->FirstFree;
    BlockManager->FirstFree = item;
  }
  Block->UsedItems = uint16_t(Count);

  PItemHeader firstNew = BlockManager->ItemAt(Block, 0);
  PItemHeader lastNew = BlockManager->ItemAt(Block, Count - 1);
  // Forward fetch: rows are appended after LastItem and numbered on from its Order. A LastItem
  // with Order 50 gives 51, 52 and 53. In an empty cache the first row gets 1. A unidirectional
  // set restarts FirstItem at this block.
  if (!FetchBack) {
    const bool empty = !FirstItem;
    if (FUniDirectional || empty) FirstItem = firstNew;
    if (LastItem) LastItem->Order = oldLastOrder;
    for (int i = 0; i < Count; ++i) {
      PItemHeader item = BlockManager->ItemAt(Block, i);
      item->Prev = LastItem;
      item->Next = nullptr;
      item->Order = (empty && i == 0) ? 1 : LastItem->Order + 1;
      if (LastItem && LastItem->Flag != ItemFlagFree) LastItem->Next = item;
      LastItem = item;
    }
  } else {
    // Backward fetch: rows are prepended from the last slot down. In an empty cache the last row
    // takes RecordCount and each earlier row one less, so 100 gives 100, 99 and 98.
    const bool empty = !FirstItem;
    if (empty) LastItem = lastNew;
    if (FirstItem) FirstItem->Order = oldFirstOrder;
    for (int i = Count - 1; i >= 0; --i) {
      PItemHeader item = BlockManager->ItemAt(Block, i);
      item->Next = FirstItem;
      item->Prev = nullptr;
      item->Order = (empty && i == Count - 1) ? RecordCount : FirstItem->Order - 1;
      if (FirstItem && FirstItem != item) FirstItem->Prev = item;
      FirstItem = item;
    }
  }
  // Both ends of the list are cut, whichever direction was fetched.
  FirstItem->Prev = nullptr;
  LastItem->Next = nullptr;
  CalcRecords(firstNew, lastNew);
  UpdateCountAfterFetch(Block, Count, FetchBack);
  // A short forward block means the cursor ended; 7 rows in 25 slots sets FAllFetched. This is set
  // after UpdateCountAfterFetch, so the short block is still counted.
  if (Count < capacity && !FetchBack) FAllFetched = true;
}

void TCRRecordSet::UpdateCountAfterFetch(PBlockHeader Block, int32_t Count, bool FetchBack) {
  // A filtered set fetched on demand renumbers from the block's first new row. Otherwise only a
  // forward fetch adds Count, and only while FAllFetched is unset.
  if (IsFiltered() && !FFetchAll) {
    PItemHeader from = BlockManager->ItemAt(Block, FetchBack ? Count - 1 : 0);
    RenumberItems(from, FAllFetched, FetchBack);
  } else if (!FetchBack && !FAllFetched) {
    RecordCount += Count;
  }
}

// ---- navigation with fetch on demand ----

void TCRRecordSet::GetNextRecord(void* RecBuf) {
  // Nothing moves past the end.
  if (Eof()) return;
  // An empty cache first tries one fetch. Getting nothing means end of data, with no current row.
  if (!FirstItem && !Fetch(false)) {
    FEof = true;
    CurrentItem = nullptr;
    return;
  }
  // The scan starts after the current row, or at the first row when there is none.
  PItemHeader item = CurrentItem ? CurrentItem->Next : FirstItem;
  for (;;) {
    while (item && OmitRecord(item)) item = item->Next;
    if (item) break;
    const PItemHeader oldLast = LastItem;
    if (!Fetch(false)) {
      FEof = true;
      CurrentItem = nullptr;
      return;
    }
    if (FUniDirectional || CanFetchBack()) {
      FirstItem->Prev = nullptr;
      LastItem->Next = nullptr;
    }
    // A unidirectional set resumes at FirstItem, because its block was reused. Otherwise the scan
    // resumes after the old last row.
    item = (oldLast && !FUniDirectional) ? oldLast->Next : FirstItem;
  }
  // The row found becomes current and clears both Bof and Eof. A null RecBuf moves without
  // reading.
  CurrentItem = item;
  FBof = false;
  FEof = false;
  if (RecBuf) GetRecord(RecBuf);
}

void TCRRecordSet::GetPriorRecord(void* RecBuf) {
  // A unidirectional set cannot move back, so it becomes Bof at once with no current row.
  if (FUniDirectional) {
    FBof = true;
    CurrentItem = nullptr;
    return;
  }
  // Without fetch-back, the base walks the cache.
  if (!CanFetchBack()) {
    TMemData::GetPriorRecord(RecBuf);
    return;
  }
  if (Bof()) return;
  if (!LastItem && !Fetch(true)) {
    FBof = true;
    CurrentItem = nullptr;
    return;
  }
  // Mirrors GetNextRecord backwards, fetching with FetchBack true when the scan runs off the first
  // row.
  PItemHeader item = CurrentItem ? CurrentItem->Prev : LastItem;
  for (;;) {
    while (item && OmitRecord(item)) item = item->Prev;
    if (item) break;
    const PItemHeader oldFirst = FirstItem;
    if (!Fetch(true)) {
      FBof = true;
      CurrentItem = nullptr;
      return;
    }
    FirstItem->Prev = nullptr;
    LastItem->Next = nullptr;
    item = oldFirst ? oldFirst->Prev : LastItem;
  }
  CurrentItem = item;
  FBof = false;
  FEof = false;
  if (RecBuf) GetRecord(RecBuf);
}

void TCRRecordSet::DeleteRecord() {
  // Only unidirectional sets take the path below.
  if (!FUniDirectional) {
    TMemData::DeleteRecord();
    return;
  }
  IB_ASSERT(CurrentItem, "CRAccess");
  BeforeDeleteRecord();
  // The last cached row is not removed. Its Order drops by one, the next block is fetched, and the
  // cache's first row becomes current.
  if (!CurrentItem->Next) {
    --CurrentItem->Order;
    Fetch(false);
    CurrentItem = FirstItem;
    return;
  }
  const int32_t order = CurrentItem->Order;
  RemoveRecord();
  // A current row left alone in the list takes the deleted row's Order, so numbering carries on.
  if (CurrentItem && !CurrentItem->Prev && !CurrentItem->Next) CurrentItem->Order = order;
}
