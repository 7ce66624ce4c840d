// The record store (TData): opening and closing, clones, descriptors with
// unique names, field values and null flags in record buffers, complex values
// and the blob fields of records.
#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/DAConsts.h"
#include "foundation/MemUtils.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/FilterExpression.h"
#include "recorddata/MemData.h"
#include "recorddata/MemDataStore.h"
#include "recorddata/RecBufHolder.h"
#include "recorddata/RecordBytes.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

// Hooks run around long waits; both are nil until set elsewhere, and while a hook is nil the
// matching StartWait or StopWait call does nothing.
void (*StartWaitProc)() = nullptr;
void (*StopWaitProc)() = nullptr;

void StartWait() {
  if (StartWaitProc) StartWaitProc();
}

void StopWait() {
  if (StopWaitProc) StopWaitProc();
}

namespace {

// Copies Len characters of Source into Dest with every line feed not already
// preceded by a carriage return turned into CR LF, stopping at a NUL, cut at
// Limit characters; writes a NUL after them and answers the length written.
template <typename C>
uint16_t CopyExpandingEOL(const C* Source, uint16_t Len, C* Dest, int32_t Limit) {
  // n counts the characters written so far, and it never passes Limit. Dest[n] takes the closing
  // NUL even when n equals Limit, so Dest must hold Limit + 1 characters. Example: "a\nb" with Len
  // 3 and Limit 10 gives "a\r\nb", and the answer is 4.
  int32_t n = 0;
  for (int32_t i = 0; i < Len && n < Limit; ++i) {
    const C c = Source[i];
    if (c == 0) break;
    // The test looks at the source character before this one, not at Dest, so "a\r\nb" keeps its
    // single CR and comes out unchanged.
    if (c == C('\n') && (i == 0 || Source[i - 1] != C('\r'))) {
      Dest[n++] = C('\r');
      // A CR that fills the limit ends the copy without its LF. Example: "a\n" with Limit 2 gives
      // "a\r".
      if (n >= Limit) break;
    }
    Dest[n++] = c;
  }
  Dest[n] = 0;
  return uint16_t(n);
}

// Copies DataLen characters of a text (nil: none, DataLen 0) into Dest with a
// NUL after them; with ExpandEOL line feeds are expanded as above.
template <typename C>
void CopyTextOut(const C* Text, uint16_t& DataLen, void* Dest, bool ExpandEOL, int32_t Limit) {
  C* out = static_cast<C*>(Dest);
  // A nil text reads as empty: the length becomes 0 and Dest gets only the NUL.
  if (!Text) {
    DataLen = 0;
    out[0] = 0;
  } else if (ExpandEOL) {
    // DataLen goes in as the source length and comes back as the number of characters written,
    // which the added CRs can make larger.
    DataLen = CopyExpandingEOL(Text, DataLen, out, Limit);
  } else {
    // The size is a byte count, DataLen times the character size, so 5 wide characters copy 10
    // bytes.
    CopyBuffer(Text, out, int32_t(DataLen) * int32_t(sizeof(C)));
    out[DataLen] = 0;
  }
}

}  // namespace

// ---- construction ----

TData::TData() { TData::CreateInternalObjects(); }

// Each step has its own try, so a step that throws still lets the later ones run. The destructor
// lets no exception out.
TData::~TData() {
  try {
    Close();
  } catch (...) {
  }
  // Nothing may be left pointing at this store or at what it shares.
  try {
    // The walk goes from the back by index, because each clone's DetachFromSource calls
    // RemoveClone on this store and shrinks the list.
    if (Clones)
      for (size_t i = Clones->size(); i > 0; --i) (*Clones)[i - 1]->DetachFromSource();
    if (CloneSource) TData::DetachFromSource();
  } catch (...) {
  }
  try {
    TData::ClearFields();
  } catch (...) {
  }
  // For a clone this returns at once, because its pointers name objects its source owns.
  TData::FreeInternalObjects();
}

// The unique_ptr members own the objects, and the plain pointers are what the rest of the code
// reads. CloneFrom later points the plain pointers at a source's objects.
void TData::CreateInternalObjects() {
  FOwnedFields = std::make_unique<TFieldDescs>();
  Fields = FOwnedFields.get();
  FOwnedStringHeap = std::make_unique<TStringHeap>();
  StringHeap = FOwnedStringHeap.get();
  FOwnedObjectListA = std::make_unique<TCRObjectList>();
  ObjectListA = FOwnedObjectListA.get();
  FOwnedObjectListB = std::make_unique<TCRObjectList>();
  ObjectListB = FOwnedObjectListB.get();
  // No filter is made here. Filter stays nil until it is set elsewhere.
  FOwnedFilter.reset();
  Filter = nullptr;
}

// Each plain pointer is cleared before its owner is reset, so none is left pointing at a freed
// object.
void TData::FreeInternalObjects() {
  if (IsClone()) return;
  Fields = nullptr;
  FOwnedFields.reset();
  StringHeap = nullptr;
  FOwnedStringHeap.reset();
  ObjectListA = nullptr;
  FOwnedObjectListA.reset();
  ObjectListB = nullptr;
  FOwnedObjectListB.reset();
  Filter = nullptr;
  FOwnedFilter.reset();
}

// Bof and Eof both true, with no records, is the empty state that a newly opened or closed store
// starts from.
void TData::InitData() {
  FBof = true;
  FEof = true;
  RecordCount = 0;
  RecordNoOffset = 0;
}

void TData::FreeData() { InitData(); }

// The base store has nothing to open or release; stores derived from it override these.
void TData::InternalOpen(bool) {}

void TData::ReleaseRecordData(void*, bool) {}

// ---- opening and closing ----

void TData::Open() {
  // Opening an open store is a no-op.
  if (Active) return;
  InitData();
  try {
    InternalOpen(false);
    // The fields exist now: the filter text can name them.
    if (Filter && !IsClone()) Filter->Parse();
  } catch (...) {
    // On failure the counters are reset and the exception passes on, so Active stays false.
    FreeData();
    throw;
  }
  Active = true;
}

// Close works in two phases. The second phase runs even when the first throws, and the first error
// seen is the one raised at the end.
void TData::Close() {
  std::exception_ptr error;
  try {
    if (Active) {
      // Clones close before their source, so none keeps reading data that is about to be released.
      CloseClones();
      // A clone gives back the objects it shares and leaves the source's data alone; only a store
      // that is not a clone releases its own data.
      if (IsClone())
        DetachFromSource();
      else
        InternalClose();
    }
  } catch (...) {
    error = std::current_exception();
  }
  try {
    // Active is cleared even if the first phase failed, so the store never stays marked open after
    // Close.
    Active = false;
    if (Filter && !IsClone()) Filter->Clear();
    FreeData();
    // A prepared store keeps its descriptors for the next Open; otherwise auto-made fields are
    // dropped on close.
    if (AutoInitFields && !Prepared) ClearFields();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
}

void TData::Prepare() {
  InternalPrepare();
  // Prepared is set only when InternalPrepare returns without throwing.
  Prepared = true;
}

void TData::Unprepare() {
  if (!Prepared) return;
  // Prepared is cleared before the descriptors go, so ClearFields and InternalUnprepare already
  // see an unprepared store.
  Prepared = false;
  if (AutoInitFields) ClearFields();
  InternalUnprepare();
}

void TData::Reopen() {
  Close();
  Open();
}

// ---- clones ----

void TData::AddClone(TData* Clone) {
  // The list is made only when the first clone arrives, so a store without clones carries no list.
  if (!Clones) Clones = std::make_unique<std::vector<TData*>>();
  Clones->push_back(Clone);
}

// Only the first match is removed; a clone that is not in the list is ignored.
void TData::RemoveClone(TData* Clone) {
  if (!Clones) return;
  auto it = std::find(Clones->begin(), Clones->end(), Clone);
  if (it != Clones->end()) Clones->erase(it);
}

void TData::SyncClones() {
  if (!Clones) return;
  // A clone may leave the list while it synchronises.
  const std::vector<TData*> clones = *Clones;
  for (TData* clone : clones) clone->SyncWithSource();
}

// The answer is nil when there are no clones, and the caller must check for that. Otherwise the
// section is entered here, and the caller must leave it.
TCriticalSection* TData::LockClones() {
  if (!Clones || Clones->empty()) return nullptr;
  if (!ClonesLock) ClonesLock = std::make_unique<TCriticalSection>();
  ClonesLock->Enter();
  return ClonesLock.get();
}

void TData::CloseClones() {
  if (!Clones) return;
  TCriticalSection* lock = LockClones();
  // The section is left even when a clone's close throws.
  TScopeExit unlock([lock] {
    if (lock) lock->Leave();
  });
  // Closing a clone removes it from the list, so walk by position.
  for (size_t i = Clones->size(); i > 0; --i) {
    // One close can remove more than one entry, so a position past the new end is skipped.
    if (i > Clones->size()) continue;
    TData* clone = (*Clones)[i - 1];
    // A clone with OnSourceClose chooses its own response; any other clone closes, and its Close
    // detaches it and removes it from the list.
    if (clone->OnSourceClose)
      clone->OnSourceClose();
    else
      clone->Close();
  }
}

// Position flags and the record count come from the source. The call then passes down to this
// store's own clones, so a sync reaches the whole tree.
void TData::SyncWithSource() {
  if (CloneSource) {
    FBof = CloneSource->FBof;
    FEof = CloneSource->FEof;
    RecordCount = CloneSource->RecordCount;
  }
  SyncClones();
}

void TData::CloneFrom(TData* Source) {
  // The store closes first. A nil source then leaves it closed with the objects it owns.
  Close();
  if (!Source) return;
  FreeInternalObjects();
  // What the store owned is gone: until it takes the source's objects it
  // must not be destroyed holding dangling pointers.
  Fields = nullptr;
  StringHeap = nullptr;
  ObjectListA = nullptr;
  ObjectListB = nullptr;
  try {
    // Only pointers are copied, so the clone and its source share descriptors, string heap, object
    // lists, filter and filter buffer. The sizes and counters are copied by value.
    Fields = Source->Fields;
    StringHeap = Source->StringHeap;
    ObjectListA = Source->ObjectListA;
    ObjectListB = Source->ObjectListB;
    Filter = Source->Filter;
    Prepared = Source->Prepared;
    HasBlobFields = Source->HasBlobFields;
    HasComplexFields = Source->HasComplexFields;
    DataSize = Source->DataSize;
    RecordSize = Source->RecordSize;
    CalcDataSize = Source->CalcDataSize;
    CalcRecordSize = Source->CalcRecordSize;
    FilterRecBuf = Source->FilterRecBuf;
    RecordNoOffset = Source->RecordNoOffset;
    RecordCount = Source->RecordCount;
    FBof = Source->FBof;
    FEof = Source->FEof;
    CloneSource = Source;
    // The clone registers last. If registering throws, the catch detaches the clone so it is not
    // left half joined.
    Source->AddClone(this);
  } catch (...) {
    DetachFromSource();
    throw;
  }
}

void TData::DetachFromSource() {
  if (!CloneSource) return;
  std::exception_ptr error;
  // Clones made of this one (still here when their OnSourceClose kept them
  // open) share what it gives up: they let go first.
  while (Clones && !Clones->empty()) {
    TData* clone = Clones->back();
    try {
      clone->DetachFromSource();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    // The pop runs only when the child is still last, that is, when its detach did not remove it.
    // Without it a failed detach would repeat for ever.
    if (!Clones->empty() && Clones->back() == clone) Clones->pop_back();
  }
  try {
    CloneSource->RemoveClone(this);
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  // After this the store shares nothing: CreateInternalObjects gives it fresh, empty objects of
  // its own, with no descriptors.
  CloneSource = nullptr;
  CreateInternalObjects();
  // The first error is raised only after the store has been fully released.
  if (error) std::rethrow_exception(error);
}

// ---- descriptors ----

TFieldDesc* TData::CreateFieldDesc() { return GetFieldDescClass()(ClassType()); }

// The order matters: the record size is worked out from the descriptors just made, and the
// calculated-data size after that. The hook sees the finished layout.
void TData::InitFields() {
  CreateFieldDescs();
  InitRecordSize();
  InitCalcDataSize();
  if (OnFieldsChanged) OnFieldsChanged();
}

// The hook fires even for a clone, whose descriptors stay as they are.
void TData::ClearFields() {
  // A clone's descriptors are its source's, which still uses them.
  if (Fields && !IsClone()) Fields->Clear();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::CreateFieldDescs() {
  if (AutoInitFields) {
    {
      // The hook is muted while the old fields are cleared, so listeners see one change (from
      // InitFields) rather than two. The scope exit puts the hook back even if ClearFields throws.
      TOnFieldsChanged saved = std::move(OnFieldsChanged);
      OnFieldsChanged = nullptr;
      TScopeExit restore([&] { OnFieldsChanged = std::move(saved); });
      ClearFields();
    }
    InternalInitFieldDescs();
    // The hook runs before the renaming, so it sees the names as they were described.
    if (OnFieldDescsCreated) OnFieldDescsCreated();
    UniqueFieldNames();
  }
  // The blob and complex flags are worked out again over every descriptor, including descriptors
  // kept when AutoInitFields is false.
  HasBlobFields = false;
  HasComplexFields = false;
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    HasBlobFields = HasBlobFields || f->IsBlob();
    HasComplexFields = HasComplexFields || f->IsComplex();
  }
}

std::shared_ptr<const TNameReading> TData::NameReading() const {
  return TNameReading::Utf8Names();
}

// Renaming is memoised for a plain list of top-level fields. If the same reading and the same
// field numbers, names and actual names come again, the stored results are replayed instead of
// being computed again.
void TData::UniqueFieldNames() {
  std::shared_ptr<const TNameReading> reading = NameReading();
  // Fresh top-level fields only (what a describe makes): the memo holds
  // nothing about child fields or flags set before.
  const int count = Fields->Count();
  bool fresh = true;
  for (int i = 0; i < count && fresh; ++i) {
    const TFieldDesc* f = Fields->GetItem(i);
    fresh = f != nullptr && !f->HasParent() && !f->HasDuplicateName;
  }
  // Child fields or earlier duplicate flags make the memo unusable: it is dropped and the renaming
  // runs directly.
  if (!fresh) {
    FUniqueNamesMemo.reset();
    RenameDuplicateFields(*reading);
    return;
  }
  TUniqueNamesMemo* memo = FUniqueNamesMemo.get();
  // The reading must be the same shared object, not merely an equal one, and the count must match
  // before each entry is compared.
  bool same = memo != nullptr && memo->Reading == reading && int(memo->Names.size()) == count;
  for (int i = 0; i < count && same; ++i) {
    const TFieldDesc* f = Fields->GetItem(i);
    same = memo->FieldNos[size_t(i)] == f->FieldNo && memo->Names[size_t(i)] == f->Name &&
           memo->ActualNames[size_t(i)] == f->ActualName;
  }
  if (same) {
    // The duplicate flag and the renamed name are replayed. A name is assigned only when it
    // differs.
    for (int i = 0; i < count; ++i) {
      TFieldDesc* f = Fields->GetItem(i);
      f->HasDuplicateName = memo->Duplicate[size_t(i)];
      if (f->Name != memo->Renamed[size_t(i)]) f->Name = memo->Renamed[size_t(i)];
    }
    return;
  }
  // The inputs are recorded before the renaming and its results after it, so a later call can
  // match on the one and replay the other.
  FUniqueNamesMemo.reset();
  auto made = std::make_unique<TUniqueNamesMemo>();
  for (int i = 0; i < count; ++i) {
    const TFieldDesc* f = Fields->GetItem(i);
    made->Names.push_back(f->Name);
    made->ActualNames.push_back(f->ActualName);
    made->FieldNos.push_back(f->FieldNo);
  }
  RenameDuplicateFields(*reading);
  for (int i = 0; i < count; ++i) {
    const TFieldDesc* f = Fields->GetItem(i);
    made->Renamed.push_back(f->Name);
    made->Duplicate.push_back(f->HasDuplicateName);
  }
  made->Reading = std::move(reading);
  FUniqueNamesMemo = std::move(made);
}

void TData::RenameDuplicateFields(const TNameReading& Names) {
  std::vector<TFieldDesc*> list;
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (f && !f->HasParent()) list.push_back(f);
  }
  // Columns sharing a name are numbered in field order.
  std::stable_sort(list.begin(), list.end(),
                   [](TFieldDesc* a, TFieldDesc* b) { return a->FieldNo < b->FieldNo; });
  std::vector<std::string*> names;
  std::vector<bool> shared;
  for (TFieldDesc* f : list) {
    names.push_back(&f->Name);
    // Shared starts from the flags already set; RenameDuplicateNames can only set an entry to
    // true.
    shared.push_back(f->HasDuplicateName);
  }
  // A field is also found by its actual name and a child by its own: a
  // suffixed name passes over those too (FindField's names beside the
  // top-level ones, which the renaming itself keeps apart).
  std::vector<std::string> found;
  for (int i = 0; i < Fields->Count(); ++i) {
    const TFieldDesc* f = Fields->GetItem(i);
    if (f == nullptr) continue;
    if (f->HasParent()) found.push_back(Names.Key(f->Name));
    found.push_back(Names.Key(f->ActualName));
  }
  RenameDuplicateNames(names, shared, Names, [&found](const std::string& Key) {
    return std::find(found.begin(), found.end(), Key) != found.end();
  });
  // The duplicate flags are written back to the descriptors, in the same FieldNo order as names.
  for (size_t i = 0; i < list.size(); ++i) list[i]->HasDuplicateName = shared[i];
}

void RenameDuplicateNames(const std::vector<std::string*>& Names, std::vector<bool>& Shared,
                          const TNameReading& Reading,
                          const std::function<bool(const std::string& Key)>& Taken) {
  // Names and Shared run in parallel: entry i of Shared belongs to the name at Names[i].
  IB_ASSERT(Shared.size() == Names.size(), "RenameDuplicateNames");
  // Each name is read once; a renamed one takes its new name's key.
  std::vector<std::string> keys;
  keys.reserve(Names.size());
  for (const std::string* name : Names) keys.push_back(Reading.Key(*name));
  std::vector<size_t> list(Names.size());
  for (size_t i = 0; i < list.size(); ++i) list[i] = i;
  // Indices are sorted by key with a stable sort, so equal keys sit together and keep their column
  // order inside each run.
  std::stable_sort(list.begin(), list.end(),
                   [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  // Each pair of neighbours with equal keys marks both members, so every member of a run of two or
  // more is flagged.
  for (size_t i = 1; i < list.size(); ++i) {
    if (keys[list[i - 1]] == keys[list[i]]) {
      Shared[list[i - 1]] = true;
      Shared[list[i]] = true;
    }
  }
  // A candidate is taken if any current key matches it, including keys already renamed in this
  // call, or if the outside Taken test accepts it.
  const auto taken = [&keys, &Taken](const std::string& Key) {
    return std::find(keys.begin(), keys.end(), Key) != keys.end() || (Taken && Taken(Key));
  };
  // The sorted list is walked a run of equal names at a time, each run
  // numbered on its own: a named run's first (in column order) keeps the
  // name and the others count from 1; the unnamed run counts from 0. A run's
  // count never carries into the next run.
  for (size_t first = 0; first < list.size();) {
    size_t end = first + 1;
    // The run's key, kept: its members' keys change as they are renamed.
    const std::string runKey = keys[list[first]];
    while (end < list.size() && keys[list[end]] == runKey) ++end;
    // Each takes its own name (its case) with the run's next number.
    const bool unnamed = Names[list[first]]->empty();
    int n = unnamed ? 0 : 1;
    // A named run starts renaming at its second member; an unnamed run renames its first member
    // too.
    for (size_t i = unnamed ? first : first + 1; i < end; ++i) {
      std::string& name = *Names[list[i]];
      std::string candidate = name + "_" + std::to_string(n);
      std::string key = Reading.Key(candidate);
      while (taken(key)) {
        candidate = name + "_" + std::to_string(++n);
        key = Reading.Key(candidate);
      }
      name = std::move(candidate);
      // The new key replaces the old one, so later candidates in this call avoid the name just
      // given.
      keys[list[i]] = std::move(key);
      ++n;
    }
    first = end;
  }
}

bool TData::HasFieldsOfTypes(const TDataTypes& Types) const {
  for (int i = 0; i < Fields->Count(); ++i) {
    const uint16_t t = Fields->GetItem(i)->DataType();
    // The set has 256 places, so a type code of 256 or more never matches.
    if (t < 256 && Types.test(t)) return true;
  }
  return false;
}

// ---- field values ----

void TData::GetField(TFieldDesc* Field, void* RecBuf, void* Dest, uint16_t& DataLen, bool Flag,
                     bool& IsNull) {
  // DataLen and IsNull are set before Dest is checked, so a nil Dest asks only whether the value
  // is null.
  DataLen = 0;
  IsNull = GetNull(Field, RecBuf);
  if (!Dest) return;
  const uint16_t type = Field->DataType();
  // Complex values outside the heap (other than variants) are read even when the field is null,
  // because their value is an object reference.
  if (!IsNull || (Field->IsComplex() && !IsHeapType(type) && type != dtVariant)) {
    if (!Field->HasParent()) {
      // A top-level value keeps its length word at Offset and its data at DataOffset. Fields
      // without a length word keep DataLen at 0.
      if (Field->HasValueLen()) DataLen = ReadAt<uint16_t>(PtrOffset(RecBuf, Field->Offset));
      GetFieldData(Field, PtrOffset(RecBuf, Field->DataOffset), DataLen, Dest, Flag);
    } else {
      void* value = nullptr;
      bool isRef = true;
      bool childNull = true;
      // GetChildField may hand back a copy (isRef false). The scope exit frees that copy after
      // GetFieldData has read it.
      GetChildField(Field, RecBuf, value, DataLen, childNull, isRef);
      TScopeExit freeCopy([&] {
        if (!isRef) Marshal::FreeHGlobal(value);
      });
      if (value) GetFieldData(Field, value, DataLen, Dest, Flag);
    }
  }
  if (IsNull || DataLen == 0) return;
  // The pad is the stored kind's: a text's is the space, trimmed here; a
  // fixed byte array's is the zero byte, which its conversion to text has
  // dropped already, and a space before it is the value's own.
  const bool trim = (Field->Fixed ? TrimFixedChar : TrimVarChar) && IsTextKind(Field->DataType());
  switch (Field->GetMapDataType()) {
    case dtString:
    case dtExtString:
      // The pad only: a zero or a control byte before it is the value's own.
      if (trim) {
        // The length drops past the trailing blanks and a NUL goes after what is left.
        DataLen = uint16_t(LengthWithoutTrailingBlanks(static_cast<char*>(Dest), DataLen));
        static_cast<char*>(Dest)[DataLen] = 0;
      }
      break;
    case dtWideString:
    case dtExtWideString:
      if (trim) {
        DataLen = uint16_t(LengthWithoutTrailingBlanks(static_cast<char16_t*>(Dest), DataLen));
        static_cast<char16_t*>(Dest)[DataLen] = 0;
      }
      break;
    case dtBytes: {
      // A short byte value is padded with zeros up to the mapped length. Example: length 8 and
      // DataLen 5 give three zero bytes.
      const uint16_t length = Field->GetMapLength();
      if (DataLen < length) FillBuffer(PtrOffset(Dest, DataLen), length - DataLen, 0);
      break;
    }
    default: break;
  }
}

// Dest receives each type's output form. Its layout can differ from the form stored in the record.
void TData::GetFieldData(TFieldDesc* Field, void* Source, uint16_t& DataLen, void* Dest, bool) {
  switch (Field->DataType()) {
    case dtString:
    case dtExtString:
      // A heap string's slot holds a pointer to the text; an in-record string's slot is the text
      // itself.
      CopyTextOut(static_cast<const char*>(Field->DataType() == dtExtString ? ReadPtr(Source)
                                                                            : Source),
                  DataLen, Dest, NeedConvertEOL(), Field->Length);
      break;
    case dtWideString:
    case dtExtWideString:
      CopyTextOut(static_cast<const char16_t*>(Field->DataType() == dtExtWideString
                                                   ? ReadPtr(Source)
                                                   : Source),
                  DataLen, Dest, NeedConvertEOL(), Field->Length);
      break;
    // An unsigned 32-bit value comes out widened to 64 bits, so Dest must hold 8 bytes.
    case dtUInt32: WriteAt<uint64_t>(Dest, ReadAt<uint32_t>(Source)); break;
    // A single comes out as a double, which PutFieldData narrows back to a single.
    case dtSingle: WriteAt<double>(Dest, double(ReadAt<float>(Source))); break;
    // A BCD value is copied as a fixed 34-byte block.
    case dtFMTBCD: CopyBuffer(Source, Dest, 34); break;
    case dtDate: DateFromRecord(Source, Dest, Field->HasParent(), dfDate); break;
    case dtTime: DateFromRecord(Source, Dest, Field->HasParent(), dfTime); break;
    case dtDateTime: DateFromRecord(Source, Dest, Field->HasParent(), dfMSecs); break;
    case dtBytes: CopyBuffer(Source, Dest, DataLen); break;
    // A GUID gets a NUL after its DataLen characters.
    case dtGuid:
      CopyBuffer(Source, Dest, DataLen);
      static_cast<char*>(Dest)[DataLen] = 0;
      break;
    case dtVarBytes:
    case dtExtVarBytes: {
      const void* bytes = Field->DataType() == dtExtVarBytes ? ReadPtr(Source) : Source;
      // Variable bytes come out as a 2-byte length followed by the bytes. A nil heap buffer gives
      // the length alone.
      WriteAt<uint16_t>(Dest, DataLen);
      if (bytes) CopyBuffer(bytes, PtrOffset(Dest, 2), DataLen);
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadPtr(Source));
      IB_ASSERT(obj, "MemData");
      *static_cast<Variant*>(Dest) = obj->Value;
      break;
    }
    // Every other type is copied raw, Field->Size bytes long.
    default: CopyBuffer(Source, Dest, Field->Size); break;
  }
}

// The base store hands the value back unchanged.
void* TData::GetMappedFieldData(TFieldDesc*, void* Value, uint16_t&, uint16_t&, bool&, bool&,
                                bool&) {
  return Value;
}

void TData::PutField(TFieldDesc* Field, void* RecBuf, const void* Value, uint16_t Len, bool Flag,
                     bool NoRound) {
  // Constraints are checked only for top-level fields, and before anything is written.
  if (Field->Constraint && !Field->HasParent()) CheckNewFieldValue(Field, Value, Len, Flag, NoRound);
  // A nil Value makes the field null and marks it changed, and nothing else is written.
  if (!Value) {
    SetNull(Field, RecBuf, true);
    SetChanged(Field, RecBuf, true);
    return;
  }
  if (Field->HasParent()) {
    PutChildField(Field, RecBuf, Value, Len);
  } else {
    void* destLen = Field->HasValueLen() ? PtrOffset(RecBuf, Field->Offset) : nullptr;
    PutFieldData(Field, PtrOffset(RecBuf, Field->DataOffset), destLen, Value, Len, Flag, NoRound);
    bool null = false;
    // An empty text becomes null only when EmptyStrToNull or ForceEmptyStrToNull is set; otherwise
    // any written value clears the null flag.
    if (destLen && IsTextKind(Field->DataType()) && ReadAt<uint16_t>(destLen) == 0)
      null = EmptyStrToNull || ForceEmptyStrToNull;
    SetNull(Field, RecBuf, null);
  }
  // A field that is written is always marked changed, even when the value is the same.
  SetChanged(Field, RecBuf, true);
}

void TData::PutFieldData(TFieldDesc* Field, void* Dest, void* DestLen, const void* Source,
                         uint16_t Len, bool, bool NoRound) {
  auto setLen = [DestLen](uint16_t n) {
    if (DestLen) WriteAt<uint16_t>(DestLen, n);
  };
  switch (Field->DataType()) {
    case dtString:
    case dtExtString: {
      // Len is cut to the declared length. An in-record string also gets a NUL, so its slot needs
      // Length + 1 bytes.
      if (Len > Field->Length) Len = Field->Length;
      if (Field->DataType() == dtExtString) {
        // The old heap text is disposed and the slot cleared before the new allocation. The slot
        // therefore never keeps a pointer to a disposed buffer.
        StringHeap->DisposeBuf(ReadPtr(Dest));
        WritePtr(Dest, nullptr);
        WritePtr(Dest, StringHeap->AllocStr(Source, Len));
      } else {
        CopyBuffer(Source, Dest, Len);
        static_cast<char*>(Dest)[Len] = 0;
      }
      setLen(Len);
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      if (Len > Field->Length) Len = Field->Length;
      if (Field->DataType() == dtExtWideString) {
        StringHeap->DisposeBuf(ReadPtr(Dest));
        WritePtr(Dest, nullptr);
        WritePtr(Dest, StringHeap->AllocWideStr(Source, Len));
      } else {
        // Len counts characters, so the copy is twice as many bytes, with a 2-byte NUL after it.
        CopyBuffer(Source, Dest, int32_t(Len) * 2);
        WriteAt<char16_t>(PtrOffset(Dest, int32_t(Len) * 2), 0);
      }
      setLen(Len);
      break;
    }
    // The double from Source is narrowed to a single when stored.
    case dtSingle: WriteAt<float>(Dest, float(ReadAt<double>(Source))); break;
    case dtFloat: {
      const double v = ReadAt<double>(Source);
      // A float is rounded to the field's scale unless NoRound is set.
      WriteAt<double>(Dest, NoRound ? v : RoundToScale(v, Field->Scale));
      break;
    }
    case dtDate: DateToRecord(Dest, Source, Field->HasParent(), dfDate); break;
    case dtTime: DateToRecord(Dest, Source, Field->HasParent(), dfTime); break;
    case dtDateTime: DateToRecord(Dest, Source, Field->HasParent(), dfMSecs); break;
    case dtBytes:
    case dtGuid: {
      if (Len > Field->Length) Len = Field->Length;
      // The GUID slot holds 38 characters and a NUL whatever the declared length.
      if (Field->DataType() == dtGuid && Len > 38) Len = 38;
      CopyBuffer(Source, Dest, Len);
      if (Field->DataType() == dtGuid) static_cast<char*>(Dest)[Len] = 0;
      setLen(Len);
      break;
    }
    case dtVarBytes:
    case dtExtVarBytes: {
      const bool heap = Field->DataType() == dtExtVarBytes;
      // A nil source stores an empty value, and for a heap field the old buffer is released.
      if (!Source) {
        if (heap) {
          StringHeap->DisposeBuf(ReadPtr(Dest));
          WritePtr(Dest, nullptr);
        }
        setLen(0);
        break;
      }
      // Source has the same layout GetFieldData writes: a 2-byte length, then the bytes. The
      // length is cut to the field's declared length.
      uint16_t n = ReadAt<uint16_t>(Source);
      if (n > Field->Length) n = Field->Length;
      const void* bytes = PtrOffset(Source, 2);
      if (heap) {
        StringHeap->DisposeBuf(ReadPtr(Dest));
        WritePtr(Dest, nullptr);
        void* buf = StringHeap->NewBuf(n);
        if (buf) CopyBuffer(bytes, buf, n);
        WritePtr(Dest, buf);
      } else {
        CopyBuffer(bytes, Dest, n);
      }
      setLen(n);
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadPtr(Dest));
      IB_ASSERT(obj, "MemData");
      // The value is assigned into the object already in the slot, which CreateComplexField must
      // have made.
      obj->Value = *static_cast<const Variant*>(Source);
      break;
    }
    default: CopyBuffer(Source, Dest, Field->Size); break;
  }
}

// ---- null flags ----

namespace {

// There is one null-flag byte per field. Stored fields' flags follow the data: with DataSize 100,
// FieldNo 3 uses byte 102. Calculated fields' flags follow the record and the calculated data:
// RecordSize 120, CalcDataSize 40 and ActualFieldNo 2 give byte 161.
int32_t IndicatorOffset(const TData& Data, const TFieldDesc* Field) {
  if (Field->FieldDescKind == fdkCalculated)
    return Data.RecordSize + Data.CalcDataSize + Field->ActualFieldNo - 1;
  return Data.DataSize + Field->FieldNo - 1;
}

}  // namespace

bool TData::GetNull(TFieldDesc* Field, void* RecBuf) {
  bool null;
  if (Field->HasParent())
    null = GetChildFieldIsNull(Field, RecBuf);
  else
    null = static_cast<uint8_t*>(RecBuf)[IndicatorOffset(*this, Field)] == 1;
  // For a field that is not a blob, GetNullByBlob answers true and the flag byte stands. For a
  // blob with data it overrules the flag.
  return null && GetNullByBlob(Field, RecBuf);
}

// A blob that holds data is not null, whatever its flag says, and the flag is cleared here to
// match.
bool TData::GetNullByBlob(TFieldDesc* Field, void* RecBuf) {
  if (!Field->IsBlob()) return true;
  TBlob* blob = nullptr;
  if (Field->HasParent()) {
    void* value = nullptr;
    uint16_t len = 0;
    bool null = true, isRef = true;
    GetChildField(Field, RecBuf, value, len, null, isRef);
    if (value) {
      blob = static_cast<TBlob*>(ReadPtr(value));
      if (!isRef) Marshal::FreeHGlobal(value);
    }
  } else if (Field->FieldDescKind != fdkCalculated) {
    // A calculated blob is not looked at, so its flag alone decides.
    blob = static_cast<TBlob*>(ReadPtr(PtrOffset(RecBuf, Field->DataOffset)));
  }
  if (blob && blob->GetSize() != 0) {
    SetNull(Field, RecBuf, false);
    return false;
  }
  return true;
}

void TData::SetNull(TFieldDesc* Field, void* RecBuf, bool Value) {
  // For a child field only making it null does anything.
  if (Field->HasParent()) {
    // A nil value clears a child field; a value just written through its
    // structured value must not be cleared by marking it not null.
    if (Value) PutChildField(Field, RecBuf, nullptr, 0);
    return;
  }
  static_cast<uint8_t*>(RecBuf)[IndicatorOffset(*this, Field)] = Value ? 1 : 0;
  // Making a stored blob null also empties the blob it holds.
  if (Value && Field->IsBlob() && Field->FieldDescKind != fdkCalculated) {
    if (auto* blob = static_cast<TBlob*>(ReadPtr(PtrOffset(RecBuf, Field->DataOffset))))
      blob->Clear();
  }
}

void TData::InitRecord(void* RecBuf) {
  // Always zero-filled: a value written only in part (a time stamp's zone)
  // and a structured root without a value must read as zeros.
  FillBuffer(RecBuf, RecordSize, 0);
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (!f->HasParent() && f->FieldDescKind != fdkCalculated) SetNull(f, RecBuf, true);
  }
}

// ---- record operations the record cache implements ----

void TData::GetRecord(void*) { RaiseAbstract("GetRecord"); }
// The base store only raises an error for each of these; the record cache provides the real
// versions.
void TData::GetNextRecord(void*) { RaiseAbstract("GetNextRecord"); }
void TData::GetPriorRecord(void*) { RaiseAbstract("GetPriorRecord"); }
void TData::PutRecord(const void*) { RaiseAbstract("PutRecord"); }
void TData::AppendRecord(void*) { RaiseAbstract("AppendRecord"); }
void TData::InsertRecord(void*) { RaiseAbstract("InsertRecord"); }
void TData::UpdateRecord(void*) { RaiseAbstract("UpdateRecord"); }
void TData::DeleteRecord() { RaiseAbstract("DeleteRecord"); }

// Each Do method calls its hook only when one is set.
void TData::DoInsertRecord() {
  if (OnInsertRecord) OnInsertRecord();
}
void TData::DoDeleteRecord() {
  if (OnDeleteRecord) OnDeleteRecord();
}
void TData::DoUpdateRecord() {
  if (OnUpdateRecord) OnUpdateRecord();
}
void TData::DoRecordReverted() {
  if (OnRecordReverted) OnRecordReverted();
}
void TData::DoUpdatesApplied() {
  if (OnUpdatesApplied) OnUpdatesApplied();
}
void TData::DoCancelUpdates() {
  if (OnCancelUpdates) OnCancelUpdates();
}

void TData::ApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem) {
  // Action is passed by reference, so the hook can change what the caller does with the record.
  if (OnApplyRecord) OnApplyRecord(UpdateKind, Action, LastItem);
}

void TData::DoApplyLoopDone() {
  if (OnApplyLoopDone) OnApplyLoopDone();
}

void TData::SetToBegin() {
  FBof = true;
  FEof = false;
}

void TData::SetToEnd() {
  FEof = true;
  FBof = false;
}

// A bookmark is simply the record number.
void TData::GetBookmark(TRecBookmark* Bookmark) { Bookmark->Order = GetRecordNo(); }

// An Order of -1 marks a bookmark that points at no record; such a bookmark moves nothing.
void TData::SetToBookmark(const TRecBookmark* Bookmark) {
  if (Bookmark && Bookmark->Order != -1) SetRecordNo(Bookmark->Order);
}

bool TData::BookmarkValid(const TRecBookmark* Bookmark) {
  return Bookmark && Bookmark->Order != -1;
}

// A nil bookmark sorts after any real one, and two nils are equal.
int32_t TData::CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) {
  if (!Bookmark1 && !Bookmark2) return 0;
  if (!Bookmark1) return 1;
  if (!Bookmark2) return -1;
  if (Bookmark1->Order < Bookmark2->Order) return -1;
  return Bookmark1->Order > Bookmark2->Order ? 1 : 0;
}

// ---- complex values ----

void TData::CreateComplexField(void* RecBuf, TFieldDesc* Field) {
  void* at = PtrOffset(RecBuf, Field->DataOffset);
  switch (Field->DataType()) {
    case dtExtString:
    case dtExtWideString:
    // Heap values start with no buffer; the first write allocates one.
    case dtExtVarBytes: WritePtr(at, nullptr); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      // The blob stays in the TSharedRef until the record has its reference; Release then hands
      // that reference over to the record.
      TSharedRef<TBlob> blob(new TCompressedBlob(Field->DataType() == dtWideMemo));
      blob->EnableRollback();
      SetFieldObject(Field, RecBuf, blob.get());
      blob.Release();  // the record holds it now
      break;
    }
    case dtVariant: {
      auto* obj = new TVariantObject;
      // The record slot holds the object's gateway, which ReadPtr later reads back as the object.
      WritePtr(at, obj->GetGateway());
      break;
    }
    default: break;
  }
}

// The slot is cleared only when this was the last reference. A chunk or object still shared keeps
// its pointer for the other holders.
void TData::FreeComplexField(void* RecBuf, TFieldDesc* Field) {
  void* at = PtrOffset(RecBuf, Field->DataOffset);
  const uint16_t type = Field->DataType();
  if (IsHeapType(type)) {
    // An empty heap has nothing to dispose, so the slot is left as it is.
    if (StringHeap->Empty()) return;
    void* chunk = ReadPtr(at);
    if (!chunk) return;
    const bool last = TStringHeap::RefWord(chunk) == StringHeapRefOne;
    StringHeap->DisposeBuf(chunk);
    if (last) WritePtr(at, nullptr);
  } else if (type >= dtBlob && type <= dtVariant) {
    auto* obj = static_cast<TSharedObject*>(ReadPtr(at));
    if (!obj) return;
    const bool last = obj->RefCount() == 1;
    obj->Free();
    if (last) WritePtr(at, nullptr);
  }
}

// Heap values are copied into new buffers together with their length, and a nil chunk copies as
// nil with length 0. A variant's value is assigned into the object Dest already holds. Other types
// are left alone.
void TData::CopyComplexField(const void* Source, void* Dest, TFieldDesc* Field) {
  const void* from = PtrOffset(Source, Field->DataOffset);
  void* to = PtrOffset(Dest, Field->DataOffset);
  const uint16_t type = Field->DataType();
  if (IsHeapType(type)) {
    const void* chunk = ReadPtr(from);
    const uint16_t len = ReadAt<uint16_t>(PtrOffset(Source, Field->Offset));
    void* copy = nullptr;
    uint16_t copyLen = 0;
    if (chunk) {
      if (type == dtExtString) {
        copy = StringHeap->AllocStr(chunk, len);
      } else if (type == dtExtWideString) {
        copy = StringHeap->AllocWideStr(chunk, len);
      } else {
        copy = StringHeap->NewBuf(len);
        if (copy) CopyBuffer(chunk, copy, len);
      }
      copyLen = len;
    }
    WritePtr(to, copy);
    WriteAt<uint16_t>(PtrOffset(Dest, Field->Offset), copyLen);
  } else if (type == dtVariant) {
    auto* src = static_cast<TVariantObject*>(ReadPtr(from));
    auto* dst = static_cast<TVariantObject*>(ReadPtr(to));
    IB_ASSERT(src && dst, "MemData");
    dst->Value = src->Value;
  }
}

namespace {

// The descriptors whose complex values travel with a record.
template <typename F>
void ForComplexFields(TFieldDescs* Fields, bool WithBlobs, F Apply) {
  // Only stored top-level complex fields are visited; blobs are included only when WithBlobs is
  // set.
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (f->IsComplex() && !f->HasParent() && f->FieldDescKind != fdkCalculated &&
        (WithBlobs || !f->IsBlob()))
      Apply(f);
  }
}

}  // namespace

void TData::CreateComplexFields(void* RecBuf, bool WithBlobs) {
  // A clone does nothing here, because the complex values belong to its source's records.
  if (IsClone() || !HasComplexFields) return;
  ForComplexFields(Fields, WithBlobs, [&](TFieldDesc* f) { CreateComplexField(RecBuf, f); });
}

void TData::FreeComplexFields(void* RecBuf, bool WithBlobs) {
  if (IsClone() || !HasComplexFields) return;
  ForComplexFields(Fields, WithBlobs, [&](TFieldDesc* f) { FreeComplexField(RecBuf, f); });
}

void TData::CopyComplexFields(const void* Source, void* Dest, bool WithBlobs) {
  // Unlike create and free, copying also runs for a clone.
  if (!HasComplexFields) return;
  ForComplexFields(Fields, WithBlobs, [&](TFieldDesc* f) { CopyComplexField(Source, Dest, f); });
}

// Every shared value in the record gains a reference. A missing value is made only when
// CreateMissing is set.
void TData::AddRefComplexFields(void* RecBuf, bool CreateMissing) {
  if (IsClone() || !HasComplexFields) return;
  ForComplexFields(Fields, true, [&](TFieldDesc* f) {
    void* at = PtrOffset(RecBuf, f->DataOffset);
    if (IsHeapType(f->DataType())) {
      if (void* chunk = ReadPtr(at)) StringHeap->AddRefStr(chunk);
    } else if (auto* obj = static_cast<TSharedObject*>(ReadPtr(at))) {
      obj->AddRef();
    } else if (CreateMissing) {
      CreateComplexField(RecBuf, f);
    }
  });
}

namespace {

// The blobs that the stored blob fields of a record hold.
template <typename F>
void ForRecordBlobs(TFieldDescs* Fields, void* RecBuf, F Apply) {
  // Only stored top-level blob fields that hold a blob are visited.
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    if (!f->IsBlob() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    if (auto* blob = static_cast<TBlob*>(ReadPtr(PtrOffset(RecBuf, f->DataOffset)))) Apply(blob);
  }
}

}  // namespace

void TData::CommitBlobs(void* RecBuf) {
  ForRecordBlobs(Fields, RecBuf, [](TBlob* blob) { blob->Commit(); });
}

void TData::CancelBlobs(void* RecBuf) {
  ForRecordBlobs(Fields, RecBuf, [](TBlob* blob) { blob->Cancel(); });
}

void TData::StoreComplexValues(void* RecBuf) {
  // The stored record is read into scratch and given fresh non-blob complex values, into which
  // RecBuf's values are copied. Scratch then goes back as the record.
  TRecBufHolder scratch(*this);
  ReleaseRecordData(RecBuf, false);
  GetRecord(scratch.get());
  CreateComplexFields(scratch.get(), false);
  CopyComplexFields(RecBuf, scratch.get(), false);
  PutRecord(scratch.get());
}

// InPostRecord stays set during the update and is cleared by the scope exit even when the update
// throws.
void TData::PostRecord(void* RecBuf) {
  InPostRecord = true;
  TScopeExit posted([this] { InPostRecord = false; });
  TRecBufHolder scratch(*this);
  // Scratch keeps the record as it was before the update. Its non-blob complex values are freed
  // once RecBuf has replaced it.
  GetRecord(scratch.get());
  UpdateRecord(RecBuf);
  if (HasBlobFields) CommitBlobs(RecBuf);
  FreeComplexFields(scratch.get(), false);
}

void TData::CancelRecord(void* RecBuf) {
  // Blob edits are undone first, then the buffer's other complex values are freed.
  if (HasBlobFields) CancelBlobs(RecBuf);
  FreeComplexFields(RecBuf, false);
}

// ---- shared objects and blobs of records ----

TSharedObject* TData::GetFieldObject(TFieldDesc* Field, void* RecBuf) {
  // The reference a shared-object field holds is its whole value: read it
  // where GetField would copy it from.
  if (!Field->HasParent())
    return static_cast<TSharedObject*>(ReadPtr(PtrOffset(RecBuf, Field->DataOffset)));
  void* value = nullptr;
  uint16_t len = 0;
  bool isNull = true, isRef = true;
  GetChildField(Field, RecBuf, value, len, isNull, isRef);
  if (!value) return nullptr;
  auto* obj = static_cast<TSharedObject*>(ReadPtr(value));
  // A copy made by GetChildField is freed once the reference has been read from it.
  if (!isRef) Marshal::FreeHGlobal(value);
  return obj;
}

void TData::SetFieldObject(TFieldDesc* Field, void* RecBuf, TSharedObject* Obj) {
  // Only blob fields take an object. A nil object stores a nil reference.
  if (!Field->IsBlob()) throw Exception(SFieldNotBlob);
  WritePtr(PtrOffset(RecBuf, Field->DataOffset), Obj ? Obj->GetGateway() : nullptr);
}

TBlob* TData::GetBlob(TFieldDesc* Field, void* RecBuf) {
  // A blob field whose slot holds no object raises an assertion that names the field and its
  // zero-based number. Example: FieldNo 3 shows as (2).
  if (!Field->IsBlob()) throw Exception(SFieldNotBlob);
  auto* blob = static_cast<TBlob*>(GetFieldObject(Field, RecBuf));
  if (!blob) {
    const std::string msg =
        "Object for field " + Field->Name + " (" + std::to_string(Field->FieldNo - 1) + ") = nil";
    RaiseAssertion(msg.c_str(), "MemData", __LINE__);
  }
  return blob;
}

int32_t TData::GetBlobSize(TFieldDesc* Field, void* RecBuf, bool FromRollback, bool AsUnicode) {
  // A null blob has size 0 and its object is not looked up.
  if (GetNull(Field, RecBuf)) return 0;
  TBlob* blob = GetBlob(Field, RecBuf);
  TRollbackView view(blob, FromRollback);
  // When the blob's encoding matches what was asked, the raw size is the answer; otherwise the
  // size in the asked encoding is worked out.
  if (blob->IsUnicode == AsUnicode) return int32_t(blob->GetSize());
  return int32_t(AsUnicode ? blob->GetSizeUnicode() : blob->GetSizeAnsi());
}

// Like GetField, but it answers a pointer to the value instead of copying it, together with the
// facts a caller needs to read that value.
void* TData::LocateFieldValue(void* RecBuf, TFieldDesc* Field, uint16_t& DataLen,
                              uint16_t& DataType, bool& HasParent, bool& Fixed, bool& IsNull,
                              bool& IsRef) {
  DataType = Field->DataType();
  HasParent = Field->HasParent();
  Fixed = Field->Fixed;
  if (HasParent) {
    void* value = nullptr;
    GetChildField(Field, RecBuf, value, DataLen, IsNull, IsRef);
    return value;
  }
  DataLen = 0;
  IsRef = true;
  IsNull = GetNull(Field, RecBuf);
  // Unlike GetField, this also locates a variant that is null.
  if (!IsNull || (Field->IsComplex() && !IsHeapType(DataType))) {
    if (Field->HasValueLen()) DataLen = ReadAt<uint16_t>(PtrOffset(RecBuf, Field->Offset));
    return GetMappedFieldData(Field, PtrOffset(RecBuf, Field->DataOffset), DataLen, DataType,
                              HasParent, Fixed, IsRef);
  }
  return nullptr;
}
