// A store's scratch record buffer held for one scope.
#pragma once

#include "recorddata/MemData.h"

// Allocates a zero-filled record buffer of Data's size and frees it when the
// scope ends, by return or by exception.
class TRecBufHolder {
public:
  explicit TRecBufHolder(const TData& Data) : data_(Data) { Data.AllocRecBuf(buf_); }
  ~TRecBufHolder() { data_.FreeRecBuf(buf_); }
  TRecBufHolder(const TRecBufHolder&) = delete;
  TRecBufHolder& operator=(const TRecBufHolder&) = delete;

  void* get() const noexcept { return buf_; }

private:
  const TData& data_;
  void* buf_ = nullptr;
};
