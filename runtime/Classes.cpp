// Persistent objects, the object list, string lists and collections.
#include "runtime/Classes.h"

#include <algorithm>

#include "runtime/Format.h"

namespace {

// Uppercases only the bytes a-z. Every other byte, UTF-8 bytes included, passes unchanged, so
// case-insensitive lists compare in uppercase order.
char FoldAsciiLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

// ---- TPersistent ----

void TPersistent::Assign(const TPersistent* source) {
  // AssignError never returns, so a null source is not dereferenced below. Otherwise the source
  // decides, through its AssignTo override, whether it can write itself into this object.
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

// Reached when no AssignTo override accepted dest. The error is raised as dest's, naming this
// object as the source.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  throw EAssignError(Format(SAssignError, {source ? source->ClassName() : "nil", ClassName()}));
}

// ---- TObjectList ----

TObjectList::~TObjectList() { Clear(); }

void TObjectList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

void TObjectList::SetItems(int index, TObject* item) {
  CheckIndex(index);
  TObject* old = items_[index];
  // Storing the same pointer again returns here; otherwise an owning list would free an object it
  // still holds.
  if (old == item) return;
  items_[index] = item;
  // The new object is announced before the old one is released, and null on either side is never
  // announced.
  if (item) Notify(item, TListNotification::lnAdded);
  if (old) Notify(old, TListNotification::lnDeleted);
}

int TObjectList::Add(TObject* item) {
  items_.push_back(item);
  if (item) Notify(item, TListNotification::lnAdded);
  return Count() - 1;
}

void TObjectList::Insert(int index, TObject* item) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, item);
  if (item) Notify(item, TListNotification::lnAdded);
}

void TObjectList::Delete(int index) {
  CheckIndex(index);
  TObject* item = items_[index];
  items_.erase(items_.begin() + index);
  if (item) Notify(item, TListNotification::lnDeleted);
}

int TObjectList::Remove(TObject* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

TObject* TObjectList::Extract(TObject* item) {
  const int index = IndexOf(item);
  // An absent item gives null and no notification. A present one is reported as lnExtracted, which
  // the base Notify does not free.
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  if (item) Notify(item, TListNotification::lnExtracted);
  return item;
}

void TObjectList::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

int TObjectList::IndexOf(const TObject* item) const noexcept {
  // Entries are matched by pointer identity, so a null entry can be found too.
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TObjectList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  // newIndex counts in the shortened list. For [a,b,c], Move(0, 2) erases a to give [b,c], then
  // inserts it at 2 to give [b,c,a].
  TObject* item = items_[curIndex];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
}

void TObjectList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[index1], items_[index2]);
}

void TObjectList::Sort(const std::function<int(TObject*, TObject*)>& compare) {
  // stable_sort keeps entries that compare equal in their current order; compare returns negative,
  // zero or positive.
  std::stable_sort(items_.begin(), items_.end(),
                   [&](TObject* a, TObject* b) { return compare(a, b) < 0; });
}

void TObjectList::Notify(TObject* item, TListNotification action) {
  if (action == TListNotification::lnDeleted && OwnsObjects) delete item;
}

// ---- TStringList ----

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

// Bytes compare as unsigned, so bytes of 0x80 and above sort after ASCII, and a prefix sorts
// before the longer string. Folding changes the order against punctuation. Case-insensitive, "a"
// against "_" compares 'A' (0x41) with '_' (0x5F) and gives -1; case-sensitive, 'a' (0x61) gives
// 1.
int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (!caseSensitive_) {
      x = FoldAsciiLetter(x);
      y = FoldAsciiLetter(y);
    }
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[index].Str;
}

void TStringList::SetStrings(int index, const std::string& s) {
  // A new string could break the order a sorted list keeps, so replacement is refused. SetObjects
  // stays allowed because objects don't affect order.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  items_[index].Str = s;
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[index].Object;
}

void TStringList::SetObjects(int index, TObject* object) {
  CheckIndex(index);
  items_[index].Object = object;
}

int TStringList::AddObject(const std::string& s, TObject* object) {
  // Unsorted lists skip Find and append at Count. On a sorted list, Find leaves index at the first
  // equal entry or at the insertion point, and dupAccept inserts before the equal entries.
  int index = Count();
  if (sorted_ && Find(s, index)) {
    if (Duplicates == TDuplicates::dupIgnore) return index;
    if (Duplicates == TDuplicates::dupError)
      throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, Entry{s, object});
  return index;
}

void TStringList::Insert(int index, const std::string& s, TObject* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, Entry{s, object});
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
  int index;
  if (sorted_) return Find(s, index) ? index : -1;
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[i].Str, s) == 0) return i;
  return -1;
}

bool TStringList::Find(const std::string& s, int& index) const {
  if (!sorted_) {
    index = IndexOf(s);
    return index >= 0;
  }
  // lower_bound yields the first entry not less than s, so with duplicates the first of them is
  // found, by the same comparison Sort uses.
  const auto it = std::lower_bound(items_.begin(), items_.end(), s,
                                   [this](const Entry& e, const std::string& key) {
                                     return CompareStrings(e.Str, key) < 0;
                                   });
  index = static_cast<int>(it - items_.begin());
  return it != items_.end() && CompareStrings(it->Str, s) == 0;
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [this](const Entry& a, const Entry& b) {
    return CompareStrings(a.Str, b.Str) < 0;
  });
}

void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // The order depends on the case rule, so a sorted list is sorted again; "a" and "_", for
  // instance, swap places.
  if (sorted_) Sort();
}

std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  // Only the first separator splits: "a=b=c" has the name "a" and the value "b=c".
  const size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  const size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].Str;
    const size_t p = s.find(NameValueSeparator);
    // This search is linear even on a sorted list. An entry without a separator never matches,
    // even when it equals name.
    if (p != std::string::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string entry = name + NameValueSeparator + value;
  if (i < 0) {
    Add(entry);
  } else if (sorted_) {
    TObject* object = items_[i].Object;
    Delete(i);
    AddObject(entry, object);
  } else {
    items_[i].Str = entry;
  }
}

void TStringList::AssignTo(TPersistent* dest) const {
  // Only another string list is accepted. Entries go in through AddObject, so the destination's
  // own Sorted, CaseSensitive and Duplicates may reorder or drop them. Object pointers are shared.
  auto* list = dynamic_cast<TStringList*>(dest);
  if (list == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  // Without this return, Clear would empty the source before copying.
  if (list == this) return;
  list->Clear();
  list->NameValueSeparator = NameValueSeparator;
  for (const Entry& e : items_) list->AddObject(e.Str, e.Object);
}

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  // RemoveItem and InsertItem set collection_, so it is not assigned here; joining a collection
  // also gives the item a new ID.
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  // An item outside any collection, or already at index, is left alone without a range check.
  if (current < 0 || current == index) return;
  auto& items = collection_->items_;
  if (index < 0 || index >= static_cast<int>(items.size())) RaiseListIndexError(index);
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  // Reported as a change of all items, since every item between the two positions shifted.
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_ && collection_->updateCount_ == 0)
    collection_->Update(allItems ? nullptr : this);
}

// ---- TCollection ----

TCollection::~TCollection() {
  updateCount_ = 1;  // no change notifications while going away
  // Clear brackets itself with BeginUpdate/EndUpdate, which now returns the count to 1 instead of
  // 0, so Update is not called from the destructor.
  Clear();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index];
}

TCollectionItem* TCollection::CreateItem() {
  // A factory must construct its item with this collection so that the item joins it; Add asserts
  // that it did.
  return factory_ ? factory_(this) : new TCollectionItem(this);
}

TCollectionItem* TCollection::Add() {
  // The item joins items_ in its own constructor, through SetCollection and InsertItem, so it is
  // not pushed here.
  TCollectionItem* item = CreateItem();
  IB_ASSERT_MSG(item && item->Collection() == this, "Item did not join its collection", "Classes");
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  // The index is checked before any item exists. The item is made at the end and then moved; an
  // index equal to Count leaves it there.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void TCollection::EndUpdate() {
  // An EndUpdate with no open BeginUpdate does nothing. Only the one that closes the outermost
  // bracket calls Changed.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  // The catch restores the update count before rethrowing, so a failing item Assign does not leave
  // notifications suppressed.
  try {
    Clear();
    for (TCollectionItem* item : other->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  // IDs count up from 0 per collection and are not handed out again after an item leaves.
  item->id_ = nextId_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}
