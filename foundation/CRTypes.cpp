// The owning object list and the keyed lists.
#include "foundation/CRTypes.h"

#include <algorithm>
#include <utility>

#include "runtime/Format.h"
#include "runtime/Text.h"

// ---- TCRObjectList ----

TCRObjectList::~TCRObjectList() {
  // Same as Clear, without the virtual call: a subclass is already gone here.
  while (!list_.empty()) {
    TObject* item = list_.back();
    list_.pop_back();
    delete item;
  }
}

void TCRObjectList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

TObject* TCRObjectList::Items(int index) const {
  CheckIndex(index);
  return list_[index];
}

void TCRObjectList::SetItems(int index, TObject* item) {
  CheckIndex(index);
  TObject* old = list_[index];
  if (old == item) return;
  list_[index] = item;
  if (old) Notify(old, TListNotification::lnDeleted);
  if (item) Notify(item, TListNotification::lnAdded);
}

int TCRObjectList::Add(TObject* item) {
  int index = Count();
  list_.push_back(item);
  if (item) Notify(item, TListNotification::lnAdded);
  return index;
}

void TCRObjectList::Insert(int index, TObject* item) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  list_.insert(list_.begin() + index, item);
  if (item) Notify(item, TListNotification::lnAdded);
}

void TCRObjectList::Delete(int index) {
  CheckIndex(index);
  TObject* item = list_[index];
  list_.erase(list_.begin() + index);
  if (item) Notify(item, TListNotification::lnDeleted);
}

int TCRObjectList::Remove(TObject* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

TObject* TCRObjectList::Extract(TObject* item) {
  int index = IndexOf(item);
  if (index < 0) return nullptr;
  list_.erase(list_.begin() + index);
  if (item) Notify(item, TListNotification::lnExtracted);
  return item;
}

void TCRObjectList::Clear() {
  for (int i = Count() - 1; i >= 0; --i) Delete(i);
  list_.shrink_to_fit();
}

int TCRObjectList::IndexOf(const TObject* item) const noexcept {
  auto it = std::find(list_.begin(), list_.end(), item);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

void TCRObjectList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(newIndex);
  TObject* item = Items(curIndex);
  list_.erase(list_.begin() + curIndex);
  list_.insert(list_.begin() + newIndex, item);
}

void TCRObjectList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(list_[index1], list_[index2]);
}

void TCRObjectList::Sort(const TListSortCompare& compare) {
  std::sort(list_.begin(), list_.end(),
            [&compare](TObject* a, TObject* b) { return compare(a, b) < 0; });
}

void TCRObjectList::Notify(TObject* item, TListNotification action) {
  if (action == TListNotification::lnDeleted) delete item;
}

// ---- TIntValueStringList ----

const std::string& TIntValueStringList::GetString(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index].Str;
}

int32_t TIntValueStringList::GetValue(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index].Value;
}

bool TIntValueStringList::Find(const std::string& s, int& index) const {
  index = -1;
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i) {
      if (CompareText(items_[i].Str, s) == 0) {
        index = i;
        return true;
      }
    }
    return false;
  }
  bool found = false;
  int lo = 0;
  int hi = Count() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareText(items_[mid].Str, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int TIntValueStringList::Add(const std::string& s, int32_t value) {
  int index = Count();
  if (sorted_ && Find(s, index))
    throw Exception(Format("String \"%s\" is already in the list", {s}));
  InsertItem(index, s, value);
  return index;
}

void TIntValueStringList::InsertItem(int index, const std::string& s, int32_t value) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, TIntValueItem{s, value});
  Changed();
}

void TIntValueStringList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  Changed();
}

void TIntValueStringList::Sort() {
  std::sort(items_.begin(), items_.end(), [](const TIntValueItem& a, const TIntValueItem& b) {
    return CompareText(a.Str, b.Str) < 0;
  });
  sorted_ = true;
  Changed();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
  if (&source == this) return;
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add(source.GetString(i), source.GetValue(i));
}

// ---- TStrValueStringList ----

const std::string& TStrValueStringList::GetKey(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index].Key;
}

const std::string& TStrValueStringList::GetValue(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[index].Value;
}

bool TStrValueStringList::Find(const std::string& name, int& index) const {
  for (int i = 0; i < Count(); ++i) {
    if (CompareText(items_[i].Key, name) == 0) {
      index = i;
      return true;
    }
  }
  index = -1;
  return false;
}

int TStrValueStringList::IndexOf(const std::string& name) const {
  int index;
  Find(name, index);
  return index;
}

int TStrValueStringList::Add(const std::string& name, const std::string& value) {
  int index = Count();
  InsertItem(index, name, value);
  return index;
}

void TStrValueStringList::InsertItem(int index, const std::string& key, const std::string& value) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  CheckItem(key, value);
  items_.insert(items_.begin() + index, TStrValueItem{key, value});
  Changed();
}

void TStrValueStringList::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TStrValueStringList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  Changed();
}

std::string TStrValueStringList::GetValueByName(const std::string& name) const {
  int index;
  return Find(name, index) ? items_[index].Value : std::string();
}

void TStrValueStringList::SetValueByName(const std::string& name, const std::string& value) {
  int index;
  if (Find(name, index)) {
    items_[index].Value = value;
    Changed();
  } else {
    InsertItem(Count(), name, value);
  }
}

void TStrValueStringList::EndUpdate() {
  --updateCount_;
  Changed();
}

void TStrValueStringList::Changed() {
  if (updateCount_ == 0) DoChange();
}

void TStrValueStringList::CheckItem(const std::string&, const std::string&) {}

void TStrValueStringList::DoChange() {
  if (OnChange) OnChange(this);
}

void TStrValueStringList::AssignTo(TObject* dest) const {
  auto* list = dynamic_cast<TStrValueStringList*>(dest);
  if (!list) RaiseAssignError(this, dest);
  if (list == this) return;
  list->BeginUpdate();
  try {
    list->Clear();
    for (const TStrValueItem& item : items_) list->Add(item.Key, item.Value);
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

void TStrValueStringList::Assign(const TObject* source) {
  auto* list = dynamic_cast<const TStrValueStringList*>(source);
  if (!list) RaiseAssignError(source, this);
  list->AssignTo(this);
}

void RaiseAssignError(const TObject* source, const TObject* dest) {
  throw EAssignError(Format(SAssignError, {source ? source->ClassName() : "nil",
                                           dest ? dest->ClassName() : "nil"}));
}
