// The record set's smart fetch: opening in phases (the layout, then only the
// keys of every row), and the data of the rows read fetched by key, a run of
// neighbouring records at a time, into a block outside the cache.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dataaccess/CRRecordSet.h"
#include "dataaccess/DASQLGenerator.h"
#include "foundation/DAConsts.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// One holder of a record's shared values; every further holder adds one.
constexpr uint8_t OneHolder = 101;
// FItemRefs grows by this many entries when none is free.
constexpr size_t ItemRefGrowth = 64;

// The command's parameter refresh is off while a statement of smart fetch
// goes in, so the user's parameters and their values stay.
class TRefreshParamsOff {
public:
  explicit TRefreshParamsOff(TCRCommand& Command)
      : command_(Command), was_(Command.GetRefreshParams()) {
    command_.SetRefreshParamsFlag(false);
  }
  ~TRefreshParamsOff() { command_.SetRefreshParamsFlag(was_); }
  TRefreshParamsOff(const TRefreshParamsOff&) = delete;
  TRefreshParamsOff& operator=(const TRefreshParamsOff&) = delete;

private:
  TCRCommand& command_;
  bool was_;
};

bool IsCalculated(const TFieldDesc* Field) {
  return Field->FieldDescKind == fdkCalculated || Field->FieldDescKind == fdkInternalCalc;
}

std::string TableNameOf(const TCRFieldDesc* Field) {
  return Field->TableInfo ? Field->TableInfo->GetTableName() : std::string();
}

// Copies a stored field's null indicator, in the record set's own width
// (a provider may keep wider indicators than the store's one byte).
void CopyNullIndicator(const TData& Data, const TFieldDesc* Field, void* To, const void* From) {
  const int32_t size = Data.GetIndicatorSize();
  const int32_t at = Data.DataSize + (Field->FieldNo - 1) * size;
  std::memcpy(static_cast<uint8_t*>(To) + at, static_cast<const uint8_t*>(From) + at, size_t(size));
}

}  // namespace

// ---------------------------------------------------------------- switch

void TCRRecordSet::SetSmartFetch(TSQLGenerator* Generator) {
  IB_ASSERT(!Active, "CRAccess");
  // The generator's statements start from this record set's saved text.
  if (auto* generator = dynamic_cast<TDASQLGenerator*>(Generator))
    IB_ASSERT(generator->GetRecordSet() == this, "CRAccess");
  FSmartFetchGenerator = Generator;
  FSmartFetchInfo.reset();
  FSmartFetchState = Generator ? sfMetaInfo : sfNone;
}

// ---------------------------------------------------------------- record parts

TFetchedStatus TCRRecordSet::FetchedStatus(const void* Record) const {
  return TFetchedStatus(ReadAt<uint8_t>(static_cast<const uint8_t*>(Record) + FSmartStateOffset));
}

void TCRRecordSet::SetFetchedStatus(void* Record, TFetchedStatus Value) const {
  WriteAt<uint8_t>(static_cast<uint8_t*>(Record) + FSmartStateOffset, Value);
}

int32_t TCRRecordSet::ItemRefIndex(const void* Record) const {
  return ReadAt<int32_t>(static_cast<const uint8_t*>(Record) + FItemRefOffset);
}

void TCRRecordSet::SetItemRefIndex(void* Record, int32_t Value) const {
  WriteAt<int32_t>(static_cast<uint8_t*>(Record) + FItemRefOffset, Value);
}

PItemHeader TCRRecordSet::RecordItem(const void* Record) const {
  return static_cast<PItemHeader>(ReadPtr(static_cast<const uint8_t*>(Record) + FItemPtrOffset));
}

void TCRRecordSet::SetRecordItem(void* Record, PItemHeader Item) const {
  WritePtr(static_cast<uint8_t*>(Record) + FItemPtrOffset, Item);
}

bool TCRRecordSet::IsDataField(TFieldDesc* Field) const {
  if (IsCalculated(Field) || Field->HasParent()) return false;
  const TCRFieldDesc* field = TCRFieldDesc::Cast(Field);
  return !(field && field->SmartFetched);
}

// ---------------------------------------------------------------- opening and closing

void TCRRecordSet::SmartFetchOpen() {
  IB_ASSERT(!Prepared, "CRAccess");
  try {
    FSavedSQL = FCommand->GetSQL();
    FSavedParamCount = FCommand->GetParams()->Count();
    FSmartFetchState = sfMetaInfo;
    SetSmartFetchSQL(nullptr, 0);
    CheckFieldDescs();
    FSmartFetchState = sfKeyOnly;
    SetSmartFetchSQL(nullptr, 0);
    OpenCursor(false);
    // Every key now: the first data fetch closes this cursor, and keys left
    // behind in it would be rows lost.
    FetchAll();
    FSmartFetchState = sfDataByKey;
  } catch (...) {
    RestoreSavedSQL();
    FSmartFetchState = sfMetaInfo;
    throw;
  }
}

void TCRRecordSet::RestoreSavedSQL() {
  if (FSmartFetchInfo && FSmartFetchInfo->DataSQLPrepared) RemoveAddedParams();
  {
    TRefreshParamsOff off(*FCommand);
    FCommand->SetSQL(FSavedSQL);
  }
  TParamDescs* params = FCommand->GetParams();
  while (params->Count() > FSavedParamCount) params->Delete(params->Count() - 1);
  FSavedSQL.clear();
}

void TCRRecordSet::RemoveAddedParams() {
  TDAParamsInfo* own = FSmartFetchInfo->ParamsInfo.get();
  TDAParamsInfo* occurrences = FCommand->GetParamsInfo();
  TParamDescs* params = FCommand->GetParams();
  // The statement's own occurrences are in the copy in the same order; the
  // positions differ (the data statement moved them), the parameters not.
  int i = 0;
  while (i < occurrences->Count()) {
    TDAParamInfo* occurrence = occurrences->GetItem(i);
    const bool added = i >= own->Count() || occurrence->ParamRef != own->GetItem(i)->ParamRef ||
                       occurrence->ParamName != own->GetItem(i)->ParamName;
    if (!added) {
      ++i;
      continue;
    }
    if (occurrence->ParamRef && params->IndexOf(occurrence->ParamRef) >= 0)
      params->Remove(occurrence->ParamRef);
    occurrences->Delete(i);
  }
  FSmartFetchInfo->DataSQLPrepared = false;
}

void TCRRecordSet::SetSmartFetchSQL(PItemHeader FirstItem, int32_t Count) {
  IB_ASSERT(FSmartFetchGenerator, "CRAccess");
  if (!FSmartFetchInfo) FSmartFetchInfo = std::make_unique<TSmartFetchInfo>(*FSmartFetchGenerator);
  TSmartFetchInfo& info = *FSmartFetchInfo;
  TSQLGenerator& generator = *info.Generator;
  TRefreshParamsOff off(*FCommand);
  switch (FSmartFetchState) {
    case sfMetaInfo: FCommand->SetSQL(generator.GenerateSmartFetchMetaInfoSQL()); break;
    case sfKeyOnly: {
      TFieldDescArray extra;
      GetFieldDescsByNames(extra, FKeyFields, true);
      FCommand->SetSQL(generator.GenerateSmartFetchKeyOnlySQL(extra));
      break;
    }
    case sfDataByKey:
      // A data statement that went in before (also one whose fetch failed)
      // leaves its key parameters: they go first.
      if (info.DataSQLPrepared) RemoveAddedParams();
      if (!FFieldDescsChecked) {
        GetKeyFieldDescs(info.KeyFieldDescs, false);
        if (info.KeyFieldDescs.empty()) throw ESmartFetchError(SSmartKeyFieldsNotFound);
        FCommand->SetSQL(FSavedSQL);
        info.ParamsInfo->Assign(FCommand->GetParamsInfo());
        generator.GetSmartFetchKeyCondition(FCommand->GetFinalSQL(), info);
      }
      if (!FirstItem || Count <= 0) throw ESmartFetchError(SSmartNoDataToFetch);
      info.DataSQLPrepared = true;
      FCommand->SetFinalSQL(generator.GenerateSmartFetchDataByKeySQL(
          info, *FCommand->GetParamsInfo(), FirstItem, Count));
      break;
    default:
      throw Exception(Format(SInternalErrorInvalidValue, {"TCRRecordSet.SetSmartFetchSQL",
                                                          "FSmartFetchState",
                                                          IntToStr(FSmartFetchState)}));
  }
  if (FCommand->GetFinalSQL().empty()) throw ESmartFetchError(SSmartOnlySelectAllowed);
}

// ---------------------------------------------------------------- field descriptors

void TCRRecordSet::CheckFieldDescs() {
  // The provider describes the current result into the smart-fetch list,
  // which stands in for the record set's own meanwhile.
  auto describeAndCheck = [this](bool Data) {
    TFieldDescs* own = Fields;
    TScopeExit back([&] {
      Fields = own;
      FSmartFetchFieldDescs->Clear();
    });
    Fields = FSmartFetchFieldDescs.get();
    InternalInitFieldDescs();
    Fields = own;
    if (Data)
      CheckDataFieldDescs(FSmartFetchFieldDescs.get(), own);
    else
      CheckKeyOnlyFieldDescs(FSmartFetchFieldDescs.get(), own);
  };
  switch (FSmartFetchState) {
    case sfNone: InitFields(); break;
    case sfMetaInfo:
      FFieldDescsChecked = false;
      InitFields();
      break;
    case sfKeyOnly: describeAndCheck(false); break;
    case sfDataByKey:
      if (!FFieldDescsChecked) {
        describeAndCheck(true);
        FFieldDescsChecked = true;
      }
      break;
    default:
      throw Exception(Format(SInternalErrorInvalidValue, {"TCRRecordSet.CheckFieldDescs",
                                                          "FSmartFetchState",
                                                          IntToStr(FSmartFetchState)}));
  }
}

namespace {

// The five properties a result's field must share with the record set's.
bool SameDescription(const TCRFieldDesc* New, const TCRFieldDesc* Own, bool CaseSensitive) {
  return New->DBType == Own->DBType && New->DBLength == Own->DBLength &&
         New->DBScale == Own->DBScale && New->DataType() == Own->DataType() &&
         (CaseSensitive ? New->ActualName == Own->ActualName
                        : SameText(New->ActualName, Own->ActualName));
}

}  // namespace

void TCRRecordSet::CheckKeyOnlyFieldDescs(TFieldDescs* New, TFieldDescs* Own) {
  if (New->Count() == 0) throw ESmartFetchError(SSmartKeyFieldsNotFound);
  for (int i = 0; i < Own->Count(); ++i) {
    TCRFieldDesc* own = TCRFieldDesc::Cast(Own->GetItem(i));
    if (!own) continue;
    own->SmartFetched = false;
    own->SmartKey = false;
    if (own->FieldDescKind != fdkInternalCalc) own->ActualFieldNo = -1;
  }
  const bool caseSensitive = FieldNamesCaseSensitive();
  for (int i = 0; i < New->Count(); ++i) {
    TCRFieldDesc* field = TCRFieldDesc::Cast(New->GetItem(i));
    if (!field) throw ESmartFetchError(SSmartFieldsDoNotCorrespond);
    TCRFieldDesc* own = TCRFieldDesc::Cast(Own->FindField(field->Name));
    if (field->Hidden && own && !SameText(TableNameOf(field), TableNameOf(own))) continue;
    if (!own) throw ESmartFetchError(SSmartKeyFieldsNotFound);
    if (!SameDescription(field, own, caseSensitive))
      throw ESmartFetchError(SSmartFieldsDoNotCorrespond);
    own->SmartKey = !FKeyFields.empty();
    own->SmartFetched = true;
    own->ActualFieldNo = field->ActualFieldNo;
  }
}

void TCRRecordSet::CheckDataFieldDescs(TFieldDescs* New, TFieldDescs* Own) {
  if (New->Count() > Own->Count()) throw ESmartFetchError(SSmartFieldsDoNotCorrespond);
  const bool caseSensitive = FieldNamesCaseSensitive();
  for (int i = 0; i < New->Count(); ++i) {
    TCRFieldDesc* field = TCRFieldDesc::Cast(New->GetItem(i));
    TCRFieldDesc* own = TCRFieldDesc::Cast(Own->GetItem(i));
    if (!field || !own || !SameDescription(field, own, caseSensitive))
      throw ESmartFetchError(SSmartFieldsDoNotCorrespond);
    own->ActualFieldNo = field->ActualFieldNo;
  }
  for (int i = New->Count(); i < Own->Count(); ++i)
    if (!IsCalculated(Own->GetItem(i))) throw ESmartFetchError(SSmartFieldsDoNotCorrespond);
}

// ---------------------------------------------------------------- shared values

int32_t TCRRecordSet::NewItemRef() {
  size_t index = size_t(FNextFreeRef);
  while (index < FItemRefs.size() && FItemRefs[index].Used) ++index;
  if (index >= FItemRefs.size()) FItemRefs.resize(FItemRefs.size() + ItemRefGrowth, {0, 0});
  FItemRefs[index] = {1, OneHolder};
  FNextFreeRef = int32_t(index + 1);
  return int32_t(index);
}

void TCRRecordSet::DropItemRef(void* Record) {
  const int32_t index = ItemRefIndex(Record);
  if (index < 0) return;
  IB_ASSERT(size_t(index) < FItemRefs.size() && FItemRefs[size_t(index)].Used, "CRAccess");
  TItemRefCount& ref = FItemRefs[size_t(index)];
  IB_ASSERT(ref.Count >= OneHolder, "CRAccess");
  const bool last = ref.Count == OneHolder;
  if (last) {
    ref = {0, 0};
    FNextFreeRef = std::min(FNextFreeRef, index);
  } else {
    --ref.Count;
  }
  // This record holds the values no more: the last holder releases them,
  // and the record reads them as null until they are fetched again.
  SetItemRefIndex(Record, -1);
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* field = Fields->GetItem(i);
    if (!IsDataField(field)) continue;
    if (field->IsComplex()) {
      if (last) FreeComplexField(Record, field);
      WritePtr(static_cast<uint8_t*>(Record) + field->DataOffset, nullptr);
    }
    SetNull(field, Record, true);
  }
}

void TCRRecordSet::AddRecordRef(void* RecBuf) {
  if (FSmartFetchState == sfNone || !RecBuf) return;
  const int32_t index = ItemRefIndex(RecBuf);
  if (index < 0) return;
  IB_ASSERT(size_t(index) < FItemRefs.size() && FItemRefs[size_t(index)].Used, "CRAccess");
  TItemRefCount& ref = FItemRefs[size_t(index)];
  IB_ASSERT(ref.Count < 255, "CRAccess");
  ++ref.Count;
}

void TCRRecordSet::ReleaseRecordRef(void* RecBuf) {
  if (FSmartFetchState == sfNone || !RecBuf) return;
  DropItemRef(RecBuf);
}

// ---------------------------------------------------------------- the store's hooks

void TCRRecordSet::InitItem(PItemHeader Item) {
  TMemData::InitItem(Item);
  if (FSmartFetchState == sfNone) return;
  void* record = ItemRecord(Item);
  // A key row just fetched: its data is still to come.
  if (FSmartFetchState == sfKeyOnly) {
    SetFetchedStatus(record, fsNotFetched);
    SetItemRefIndex(record, -1);
  }
  SetRecordItem(record, Item);
}

void TCRRecordSet::DeleteItem(PItemHeader Item) {
  if (FSmartFetchState != sfNone && Item) {
    if (Item == FPrefetchItem) {
      FPrefetchItem = Item->Next;
      --FPrefetchCount;
    }
    DropItemRef(ItemRecord(Item));
  }
  TMemData::DeleteItem(Item);
}

void TCRRecordSet::PutRecord(const void* RecBuf) {
  TMemData::PutRecord(RecBuf);
  if (FSmartFetchState != sfNone && CurrentItem) SetRecordItem(ItemRecord(CurrentItem), CurrentItem);
}

void TCRRecordSet::FreeData() {
  if (FSmartFetchState != sfNone && !IsClone()) {
    EmptyStandaloneBlock();
    if (FStandaloneBlock) BlockManager->FreeBlock(FStandaloneBlock, true);
    FStandaloneBlock = nullptr;
    for (PItemHeader item = FirstItem; item; item = item->Next) DropItemRef(ItemRecord(item));
    FItemRefs.clear();
    FNextFreeRef = 0;
    FPrefetchItem = nullptr;
    FPrefetchCount = 0;
  }
  TMemData::FreeData();
}

void TCRRecordSet::ReleaseRecordData(void* RecBuf, bool) { LoadRecordData(RecBuf, nullptr); }

// ---------------------------------------------------------------- reading data by key

void TCRRecordSet::LoadRecordData(void* RecBuf, TFieldDesc* Field) {
  if (FSmartFetchState != sfDataByKey || FInDataFetch || !RecBuf) return;
  if (Field && !IsDataField(Field) && !Field->HasParent()) return;
  if (FetchedStatus(RecBuf) != fsNotFetched) return;
  PItemHeader item = RecordItem(RecBuf);
  if (!item) return;  // a buffer of no cached record
  void* record = ItemRecord(item);
  // A copy may outlive its record.
  if (record != RecBuf && !IsLiveItem(item)) throw ESmartFetchError(SSmartRecordNotFound);
  if (FetchedStatus(record) == fsNotFetched) FetchRecordRun(item);
  if (record == RecBuf) return;
  // A copy gets the data (borrowed, as copies of records are).
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* field = Fields->GetItem(i);
    if (!IsDataField(field)) continue;
    CopyNullIndicator(*this, field, RecBuf, record);
    std::memcpy(static_cast<uint8_t*>(RecBuf) + field->Offset,
                static_cast<uint8_t*>(record) + field->Offset, size_t(field->Size));
  }
  SetFetchedStatus(RecBuf, FetchedStatus(record));
  SetItemRefIndex(RecBuf, ItemRefIndex(record));
}

void TCRRecordSet::GiveUpPrefetched() {
  PItemHeader item = FPrefetchItem;
  for (int32_t i = 0; item && i < FPrefetchCount; ++i, item = item->Next) {
    void* record = ItemRecord(item);
    if (FetchedStatus(record) != fsFetched) continue;
    DropItemRef(record);
    SetFetchedStatus(record, fsNotFetched);
  }
  FPrefetchItem = nullptr;
  FPrefetchCount = 0;
}

void TCRRecordSet::FetchRecordRun(PItemHeader Item) {
  if (FSmartFetchOnDemand) GiveUpPrefetched();
  auto notFetched = [this](PItemHeader It) { return FetchedStatus(ItemRecord(It)) == fsNotFetched; };
  const int32_t most = std::max(FFetchRows, int32_t(1));
  PItemHeader first = Item;
  int32_t count = 1;
  for (PItemHeader it = Item->Next; it && count < most && notFetched(it); it = it->Next) ++count;
  for (PItemHeader it = Item->Prev; it && count < most && notFetched(it); it = it->Prev) {
    first = it;
    ++count;
  }

  FInDataFetch = true;
  TScopeExit done([this] { FInDataFetch = false; });
  FPrefetchItem = nullptr;
  FPrefetchCount = 0;
  std::vector<PItemHeader> kept;  // the run's records still in the cache
  bool gone = false;              // the record asked for was deleted
  // Fetches and matches Count records from From on.
  auto fetchRun = [&](PItemHeader From, int32_t Count) {
    std::vector<PItemHeader> run;
    for (PItemHeader it = From; it && int32_t(run.size()) < Count; it = it->Next) run.push_back(it);
    // Every row arrived when the cursor is done; otherwise the block was
    // full (keys that are not unique) and a record without a row may still
    // have one.
    const bool complete = FetchDataRows(From, Count);
    const int rows = FStandaloneBlock ? FStandaloneBlock->UsedItems : 0;
    std::vector<bool> taken(size_t(rows), false);
    const TFieldDescArray& keys = FSmartFetchInfo->KeyFieldDescs;
    auto sameKeys = [&](void* Record, void* Row) {
      for (TFieldDesc* key : keys)
        if (CompareFields(Record, Row, key, 0, false) != 0) return false;
      return true;
    };
    for (PItemHeader it : run) {
      void* record = ItemRecord(it);
      int match = -1;
      for (int r = 0; r < rows && match < 0; ++r)
        if (!taken[size_t(r)] && sameKeys(record, ItemRecord(BlockManager->ItemAt(FStandaloneBlock, r))))
          match = r;
      if (match >= 0) {
        taken[size_t(match)] = true;
        TakeDataRow(it, ItemRecord(BlockManager->ItemAt(FStandaloneBlock, match)));
        continue;
      }
      if (!complete) continue;  // stays not fetched
      // Deleted behind the cache's back: out of the cache, renumbered.
      if (it == Item) gone = true;
      kept.erase(std::remove(kept.begin(), kept.end(), it), kept.end());
      it->Status = isDeleted;
      it->UpdateResult = urApplied;
      PItemHeader neighbour = it->Next ? it->Next : it->Prev;
      DeleteItem(it);
      --RecordCount;
      ReorderItems(neighbour, roDelete);
    }
  };
  for (PItemHeader it = first; it && int32_t(kept.size()) < count; it = it->Next) kept.push_back(it);
  fetchRun(first, count);
  // The record asked for had no room among its neighbours' rows: on its own.
  if (!gone && count > 1 && notFetched(Item)) fetchRun(Item, 1);
  // The records that the next on-demand fetch gives up; they stand in a row.
  if (!kept.empty()) {
    FPrefetchItem = kept.front();
    FPrefetchCount = int32_t(kept.size());
  }
  if (gone || notFetched(Item)) throw ESmartFetchError(SSmartRecordNotFound);
}

bool TCRRecordSet::FetchDataRows(PItemHeader First, int32_t Count) {
  FCommand->CloseCursor();
  FCommand->SetCursorState(csInactive);
  FCommand->CommandType = ctUnknown;
  EmptyStandaloneBlock();
  SetSmartFetchSQL(First, Count);
  FStandaloneFetched = false;
  OpenCursor(false);
  return CursorDone();
}

bool TCRRecordSet::FetchStandaloneBlock() {
  // One block per data fetch: rows beyond it are never written anywhere.
  if (FStandaloneFetched) return false;
  FStandaloneFetched = true;
  const int32_t capacity = std::clamp(FFetchRows, int32_t(1), int32_t(65535));
  if (FStandaloneBlock && FStandaloneBlock->ItemCount < capacity) {
    BlockManager->FreeBlock(FStandaloneBlock, true);
    FStandaloneBlock = nullptr;
  }
  if (!FStandaloneBlock) {
    BlockManager->RecordSize = RecordSize;
    BlockManager->AllocBlock(FStandaloneBlock, uint16_t(capacity), true);
  }
  PBlockHeader block = FStandaloneBlock;
  block->UsedItems = 0;
  try {
    TScopeExit leaveFetchBlock([this] { FInFetchBlock = false; });
    PrepareFetchBlock(block);
    FInFetchBlock = true;
    FetchBlock(block, false, FRowsFetched);
  } catch (...) {
    FreeBlockComplexFields(block);
    throw;
  }
  block->UsedItems = uint16_t(std::clamp(FRowsFetched, int32_t(0), int32_t(block->ItemCount)));
  // A provider may make the values of every item before the fetch: those of
  // the items no row came for go now, as linking a block lets them go.
  FreeBlockComplexFields(block, block->UsedItems);
  return block->UsedItems > 0;
}

void TCRRecordSet::EmptyStandaloneBlock() {
  if (!FStandaloneBlock) return;
  // Rows a record took hold no values any more.
  if (HasComplexFields)
    for (int i = 0; i < FStandaloneBlock->UsedItems; ++i)
      FreeComplexFields(ItemRecord(BlockManager->ItemAt(FStandaloneBlock, i)), true);
  FStandaloneBlock->UsedItems = 0;
}

void TCRRecordSet::TakeDataRow(PItemHeader Item, void* Row) {
  void* record = ItemRecord(Item);
  auto* to = static_cast<uint8_t*>(record);
  auto* from = static_cast<uint8_t*>(Row);
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* field = Fields->GetItem(i);
    if (!IsDataField(field)) continue;
    if (field->IsComplex()) {
      FreeComplexField(record, field);
      WritePtr(to + field->DataOffset, nullptr);
    }
    CopyNullIndicator(*this, field, record, Row);
    std::memcpy(to + field->Offset, from + field->Offset, size_t(field->Size));
    // The record holds the row's value now.
    if (field->IsComplex()) WritePtr(from + field->DataOffset, nullptr);
  }
  SetFetchedStatus(record, fsFetched);
  SetItemRefIndex(record, NewItemRef());
}
