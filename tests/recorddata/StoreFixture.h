// A small record cache for the record-store tests: columns described by the
// test become the store's descriptors when it opens.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "recorddata/MemData.h"

struct TestColumn {
  std::string Name;
  uint16_t Type;
  uint16_t Length = 0;
  bool Fixed = false;
  TObjectType* ObjectType = nullptr;
};

class TestStore : public TMemData {
public:
  explicit TestStore(std::vector<TestColumn> columns = {}) : Columns(std::move(columns)) {}

  void InternalOpen(bool) override {
    ++OpenCount;
    InitFields();
  }
  void InternalInitFieldDescs() override {
    for (const TestColumn& c : Columns) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = c.Name;
      f->ActualName = c.Name;
      f->SetDataType(c.Type);
      f->Length = c.Length;
      f->Fixed = c.Fixed;
      f->Size = GetFieldSize(c.Type, c.Length);
      Fields->Add(f);
      f->FieldNo = uint16_t(Fields->Count());
      if (c.ObjectType) {
        f->SetObjectType(c.ObjectType);
        CreateObjectFields(c.ObjectType, f);
      }
    }
  }
  TFieldDesc* Field(int i) const { return Fields->GetItem(i); }

  std::vector<TestColumn> Columns;
  int OpenCount = 0;
};

// A record buffer of a store, initialised and with its complex values.
class RecBuf {
public:
  explicit RecBuf(TData& data, bool init = true) : data_(data) {
    data_.AllocRecBuf(buf_);
    if (init) {
      data_.InitRecord(buf_);
      data_.CreateComplexFields(buf_, true);
    }
  }
  ~RecBuf() { data_.FreeRecBuf(buf_); }
  RecBuf(const RecBuf&) = delete;
  RecBuf& operator=(const RecBuf&) = delete;
  void* get() const { return buf_; }
  operator void*() const { return buf_; }

private:
  TData& data_;
  void* buf_ = nullptr;
};

// The field names of a store opened with dtInt32 columns of these names.
inline std::vector<std::string> NamesAfterOpen(const std::vector<std::string>& names) {
  TestStore s;
  for (const auto& n : names) s.Columns.push_back({n, dtInt32});
  s.Open();
  std::vector<std::string> result;
  for (int i = 0; i < s.Fields->Count(); ++i) result.push_back(s.Field(i)->Name);
  return result;
}

// A store with one dtInt32 column "N", open.
inline void OpenIntStore(TestStore& s) {
  s.Columns = {{"N", dtInt32}};
  s.Open();
}

inline void AppendInt(TestStore& s, int32_t v) {
  RecBuf buf(s);
  s.PutField(s.Field(0), buf, &v, 4);
  s.AppendRecord(buf);
}

inline int32_t CurrentInt(TestStore& s) {
  RecBuf buf(s, false);
  s.GetRecord(buf);
  int32_t v = 0;
  std::memcpy(&v, static_cast<char*>(buf.get()) + s.Field(0)->DataOffset, 4);
  return v;
}
