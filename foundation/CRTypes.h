// The coded error base of the data-access library, the owning object list,
// and the keyed lists of (text, code) and (name, value) pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Classes.h"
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
class TCRObjectList : public TObjectList {
  IB_OBJECT_CLASS(TCRObjectList, TObjectList)

public:
  TCRObjectList() : TObjectList(false) {}
  // Frees the entries last to first while this class's Notify is in force. A
  // subclass whose Notify must hear of these deletions clears in its own
  // destructor.
  ~TCRObjectList() override { Clear(); }

protected:
  // Frees the object of a deleted entry, then tells the base list.
  void Notify(TObject* item, TListNotification action) override;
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
class TStrValueStringList : public TPersistent {
  IB_OBJECT_CLASS(TStrValueStringList, TPersistent)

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

  TNotifyEvent OnChange;

protected:
  // Copies this list into dest; dest fires one change event at the end.
  // Any other kind of dest raises the assignment error.
  void AssignTo(TPersistent* dest) const override;
  // Called before an entry is inserted; may refuse it by raising.
  virtual void CheckItem(const std::string& key, const std::string& value);
  virtual void DoChange();

private:
  std::vector<TStrValueItem> items_;
  int32_t updateCount_ = 0;
};
