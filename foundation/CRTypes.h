// The coded error base of the data-access library, the owning object list,
// and the keyed lists of (text, code) and (name, value) pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Exceptions.h"
#include "runtime/Object.h"

// An error with a 32-bit code beside its message; the message is kept as given.
class ECRError : public Exception {
public:
  ECRError(int32_t errorCode, std::string msg) : Exception(std::move(msg)), ErrorCode(errorCode) {}
  const char* ClassName() const noexcept override { return "ECRError"; }

  int32_t ErrorCode;
};

// An ordered list of objects that owns its non-nil entries: an entry that
// leaves the list by Delete, Remove, Clear, replacement or the list's
// destruction is freed; Extract hands the object back unfreed. An object is
// listed at most once. Reordering never frees anything.
class TCRObjectList : public TObject {
  IB_OBJECT_CLASS(TCRObjectList, TObject)

public:
  enum class TListNotification { lnAdded, lnExtracted, lnDeleted };
  using TListSortCompare = std::function<int(TObject*, TObject*)>;

  TCRObjectList() = default;
  TCRObjectList(const TCRObjectList&) = delete;
  TCRObjectList& operator=(const TCRObjectList&) = delete;
  ~TCRObjectList() override;

  int Count() const noexcept { return static_cast<int>(list_.size()); }
  TObject* Items(int index) const;
  // Stores item at index, then frees the object it replaces.
  void SetItems(int index, TObject* item);
  TObject* First() const { return Items(0); }
  TObject* Last() const { return Items(Count() - 1); }

  int Add(TObject* item);
  void Insert(int index, TObject* item);
  void Delete(int index);
  int Remove(TObject* item);
  TObject* Extract(TObject* item);
  // Deletes the entries from the last to the first.
  void Clear();
  int IndexOf(const TObject* item) const noexcept;
  void Move(int curIndex, int newIndex);
  void Exchange(int index1, int index2);
  void Sort(const TListSortCompare& compare);

protected:
  // Called for every non-nil entry that enters or leaves the list, after the
  // array has been changed. Overrides call this one last.
  virtual void Notify(TObject* item, TListNotification action);

private:
  void CheckIndex(int index) const;

  std::vector<TObject*> list_;
};

struct TIntValueItem {
  std::string Str;
  int32_t Value = 0;
};

// (text, code) pairs. Unsorted it appends and accepts duplicates; once sorted
// it inserts in order, refuses duplicates and finds by binary search. Texts
// compare with CompareText (byte-wise, only a-z folded).
class TIntValueStringList : public TObject {
  IB_OBJECT_CLASS(TIntValueStringList, TObject)

public:
  TIntValueStringList() = default;
  TIntValueStringList(const TIntValueStringList&) = delete;
  TIntValueStringList& operator=(const TIntValueStringList&) = delete;
  ~TIntValueStringList() override = default;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  const std::string& GetString(int index) const;
  int32_t GetValue(int index) const;
  bool Sorted() const noexcept { return sorted_; }

  // Index is the match or, when sorted, where s belongs; -1 when unsorted and absent.
  bool Find(const std::string& s, int& index) const;
  int Add(const std::string& s, int32_t value);
  void InsertItem(int index, const std::string& s, int32_t value);
  void Clear();
  void Sort();
  void Assign(const TIntValueStringList& source);

protected:
  // Called after every insertion, after Sort and at the end of Clear.
  virtual void Changed() {}

private:
  std::vector<TIntValueItem> items_;
  bool sorted_ = false;
};

struct TStrValueItem {
  std::string Key;
  std::string Value;
};

// (name, value) pairs kept in insertion order, names found linearly with the
// a-z-folding compare, with a change event that BeginUpdate/EndUpdate defer.
class TStrValueStringList : public TObject {
  IB_OBJECT_CLASS(TStrValueStringList, TObject)

public:
  using TNotifyEvent = std::function<void(TStrValueStringList*)>;

  TStrValueStringList() = default;
  TStrValueStringList(const TStrValueStringList&) = delete;
  TStrValueStringList& operator=(const TStrValueStringList&) = delete;
  // Destruction fires no change event.
  ~TStrValueStringList() override = default;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  const std::string& GetKey(int index) const;
  const std::string& GetValue(int index) const;
  bool Find(const std::string& name, int& index) const;
  int IndexOf(const std::string& name) const;
  int Add(const std::string& name, const std::string& value);
  void InsertItem(int index, const std::string& key, const std::string& value);
  void Delete(int index);
  void Clear();

  virtual std::string GetValueByName(const std::string& name) const;
  virtual void SetValueByName(const std::string& name, const std::string& value);

  void BeginUpdate() noexcept { ++updateCount_; }
  void EndUpdate();
  void Changed();

  // Copies this list into dest; dest fires one change event at the end.
  // Any other kind of dest raises the assignment error.
  virtual void AssignTo(TObject* dest) const;
  void Assign(const TObject* source);

  TNotifyEvent OnChange;

protected:
  // Called before an entry is inserted; may refuse it by raising.
  virtual void CheckItem(const std::string& key, const std::string& value);
  virtual void DoChange();

private:
  std::vector<TStrValueItem> items_;
  int32_t updateCount_ = 0;
};

// "Cannot assign a <source> to a <dest>"; a nil source reads "nil".
[[noreturn]] void RaiseAssignError(const TObject* source, const TObject* dest);
