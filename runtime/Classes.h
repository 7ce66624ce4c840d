// The persistent base with Assign, an object list with change notifications,
// string lists (sorted or not, with case rules and name=value pairs) and
// collections of items with Assign.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Object.h"

IB_EXCEPTION_CLASS(EStringListError, EListError)

// An object that can copy another through Assign. Assign(source) asks
// source->AssignTo(this); the base AssignTo raises EAssignError
// "Cannot assign a <source class> to a <dest class>" ("nil" for no source).
class TPersistent : public TObject {
  IB_OBJECT_CLASS(TPersistent, TObject)

public:
  virtual void Assign(const TPersistent* source);

protected:
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

// An ordered list of objects. With OwnsObjects (the default) an object that
// leaves the list by Delete, Remove, Clear, replacement or the list's
// destruction is freed; Extract hands it back unfreed. Notify hears of every
// non-nil entry that enters or leaves, after the array has changed.
class TObjectList : public TObject {
  IB_OBJECT_CLASS(TObjectList, TObject)

public:
  explicit TObjectList(bool ownsObjects = true) : OwnsObjects(ownsObjects) {}
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  ~TObjectList() override;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  // Inline: lists of fields and parameters are read in every row's loop.
  TObject* Items(int index) const {
    if (index < 0 || index >= Count()) CheckIndex(index);  // raises
    return items_[static_cast<size_t>(index)];
  }
  void SetItems(int index, TObject* item);
  int Add(TObject* item);
  void Insert(int index, TObject* item);
  void Delete(int index);
  int Remove(TObject* item);
  TObject* Extract(TObject* item);
  // Deletes from the last entry to the first.
  void Clear();
  int IndexOf(const TObject* item) const noexcept;
  void Move(int curIndex, int newIndex);
  void Exchange(int index1, int index2);
  void Sort(const std::function<int(TObject*, TObject*)>& compare);

  bool OwnsObjects;

protected:
  virtual void Notify(TObject* item, TListNotification action);

private:
  void CheckIndex(int index) const;

  std::vector<TObject*> items_;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Strings, each with an optional object that the list does not own. Sorted
// lists keep their order, find by binary search and treat duplicates by
// Duplicates; unsorted ones append and find linearly. Without CaseSensitive
// (the default) only the letters a-z fold. "name=value" entries are read
// and written by name.
class TStringList : public TPersistent {
  IB_OBJECT_CLASS(TStringList, TPersistent)

public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& s);
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* object);

  // The index of the new entry; with dupIgnore the index of the one present.
  int Add(const std::string& s) { return AddObject(s, nullptr); }
  int AddObject(const std::string& s, TObject* object);
  // Raises on a sorted list.
  void Insert(int index, const std::string& s, TObject* object = nullptr);
  void Delete(int index);
  void Clear() noexcept { items_.clear(); }
  int IndexOf(const std::string& s) const;
  // On a sorted list: true with the entry's index, else false with the index
  // where s belongs. On an unsorted list as IndexOf (-1 when absent).
  bool Find(const std::string& s, int& index) const;
  void Sort();

  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool sorted);
  bool CaseSensitive() const noexcept { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  char NameValueSeparator = '=';

  // The text before the first separator; empty when the entry has none.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(const std::string& name) const;
  // The value of the first entry with that name; empty when there is none.
  std::string Values(const std::string& name) const;
  // Replaces the value of the named entry or adds one; an empty value deletes it.
  void SetValues(const std::string& name, const std::string& value);

  int CompareStrings(const std::string& a, const std::string& b) const;

protected:
  void AssignTo(TPersistent* dest) const override;

private:
  struct Entry {
    std::string Str;
    TObject* Object;
  };
  void CheckIndex(int index) const;

  std::vector<Entry> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

class TCollection;

// An item of a collection. Creating it with a collection appends it there;
// destroying it takes it out.
class TCollectionItem : public TPersistent {
  IB_OBJECT_CLASS(TCollectionItem, TPersistent)

public:
  explicit TCollectionItem(TCollection* collection);
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;
  ~TCollectionItem() override;

  TCollection* Collection() const noexcept { return collection_; }
  // Leaves the current collection and joins the end of the new one (if any).
  void SetCollection(TCollection* collection);
  int Index() const;
  // Moves the item to another position of its collection.
  void SetIndex(int index);
  // Unique within the collection for its lifetime.
  int ID() const noexcept { return id_; }

protected:
  // Tells the collection that this item (or, with allItems, every item) changed.
  void Changed(bool allItems);

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

// An owning, ordered collection of items made by CreateItem. Assign from
// another collection clears this one and adds one item per source item,
// assigned from it.
class TCollection : public TPersistent {
  IB_OBJECT_CLASS(TCollection, TPersistent)

public:
  // The item maker; null makes plain TCollectionItem objects.
  using TItemFactory = TCollectionItem* (*)(TCollection* collection);

  explicit TCollection(TItemFactory factory = nullptr) : factory_(factory) {}
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  ~TCollection() override;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  void BeginUpdate() noexcept { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const noexcept { return updateCount_; }

  void Assign(const TPersistent* source) override;

protected:
  virtual TCollectionItem* CreateItem();
  // An item (nil: the set of items or every item) changed; called only
  // outside BeginUpdate/EndUpdate.
  virtual void Update(TCollectionItem* item);

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void Changed();

  std::vector<TCollectionItem*> items_;
  TItemFactory factory_;
  int nextId_ = 0;
  int updateCount_ = 0;
};
