// The owning object list and the keyed lists.
#include "foundation/CRTypes.h"

#include <algorithm>
#include <utility>

#include "runtime/Format.h"
#include "runtime/Text.h"

// ---- TCRObjectList ----

void TCRObjectList::Notify(TObject* item, TListNotification action) {
  // Each deleted item is freed here, so the list owns its objects.
  if (action == TListNotification::lnDeleted) delete item;
  TObjectList::Notify(item, action);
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

// Names match without regard to case, and index is -1 unless something is found.
bool TIntValueStringList::Find(const std::string& s, int& index) const {
  index = -1;
  // An unsorted list is scanned in order, and the first match wins.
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
      // Setting lo to mid while hi is mid-1 ends the loop at once, so index is that match.
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  // With no match, lo is where s keeps the order. For example, in "a","c", searching "b" gives
  // lo=1.
  index = lo;
  return found;
}

int TIntValueStringList::Add(const std::string& s, int32_t value) {
  int index = Count();
  // A sorted list takes Find's insertion index and refuses a name already present in any case. An
  // unsorted list appends and accepts duplicates.
  if (sorted_ && Find(s, index))
    throw Exception(Format("String \"%s\" is already in the list", {s}));
  InsertItem(index, s, value);
  return index;
}

void TIntValueStringList::InsertItem(int index, const std::string& s, int32_t value) {
  // An index equal to Count is allowed and appends.
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  items_.insert(items_.begin() + index, TIntValueItem{s, value});
  Changed();
}

void TIntValueStringList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  Changed();
}

// std::sort is not stable, so items whose names differ only in case may change order.
void TIntValueStringList::Sort() {
  std::sort(items_.begin(), items_.end(), [](const TIntValueItem& a, const TIntValueItem& b) {
    return CompareText(a.Str, b.Str) < 0;
  });
  // From now on, Add keeps the order and refuses duplicates.
  sorted_ = true;
  Changed();
}

void TIntValueStringList::Assign(const TIntValueStringList& source) {
  if (&source == this) return;
  Clear();
  // Clear leaves sorted_ set, so a sorted list raises on the first case-insensitive duplicate in
  // source.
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

// Find sets -1 when the name is absent.
int TStrValueStringList::IndexOf(const std::string& name) const {
  int index;
  Find(name, index);
  return index;
}

// Names are not checked for duplicates here, unlike SetValueByName.
int TStrValueStringList::Add(const std::string& name, const std::string& value) {
  int index = Count();
  InsertItem(index, name, value);
  return index;
}

void TStrValueStringList::InsertItem(int index, const std::string& key, const std::string& value) {
  if (index < 0 || index > Count()) RaiseListIndexError(index);
  // CheckItem runs before the insert, so a raise leaves the list unchanged. The base version
  // accepts everything.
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
  // An existing key keeps its spelling and gets the new value. A missing one is appended.
  if (Find(name, index)) {
    items_[index].Value = value;
    Changed();
  } else {
    InsertItem(Count(), name, value);
  }
}

// Every EndUpdate calls Changed, but OnChange fires only once the count is back to zero.
void TStrValueStringList::EndUpdate() {
  --updateCount_;
  Changed();
}

// Inside an update, changes stay silent.
void TStrValueStringList::Changed() {
  if (updateCount_ == 0) DoChange();
}

void TStrValueStringList::CheckItem(const std::string&, const std::string&) {}

void TStrValueStringList::DoChange() {
  if (OnChange) OnChange(this);
}

// Other destination kinds go to TPersistent's AssignTo.
void TStrValueStringList::AssignTo(TPersistent* dest) const {
  auto* list = dynamic_cast<TStrValueStringList*>(dest);
  if (!list) {
    TPersistent::AssignTo(dest);
    return;
  }
  if (list == this) return;
  // Batching makes the destination fire OnChange once, after all items are in.
  list->BeginUpdate();
  try {
    list->Clear();
    for (const TStrValueItem& item : items_) list->Add(item.Key, item.Value);
  } catch (...) {
    // EndUpdate runs on failure too, so the update count stays balanced before the error is
    // re-raised.
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}
