// The string heap: chunk allocation from size classes and blocks, references,
// release to the free lists, and clearing.
#include "recorddata/StringHeap.h"

#include <cstring>

#include "foundation/CLRClasses.h"
#include "runtime/Exceptions.h"

namespace {

// Chunks sit at any byte offset, so their header words are read and written
// bytewise.
int32_t ReadSize(const uint8_t* chunk) {
  int32_t v;
  std::memcpy(&v, chunk, 4);
  return v;
}
void WriteSize(uint8_t* chunk, int32_t v) { std::memcpy(chunk, &v, 4); }
uint16_t ReadRef(const uint8_t* chunk) {
  uint16_t v;
  std::memcpy(&v, chunk + 4, 2);
  return v;
}
void WriteRef(uint8_t* chunk, uint16_t v) { std::memcpy(chunk + 4, &v, 2); }
uint8_t* ReadLink(const uint8_t* p) {
  uint8_t* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WriteLink(uint8_t* p, uint8_t* v) { std::memcpy(p, &v, sizeof v); }

// Callers hold the data address, and the 6-byte header sits just before it.
uint8_t* ChunkOf(const void* data) {
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) - StringHeapChunkHeaderSize;
}

}  // namespace

// FreeSize_ starts at a full block although none exists yet; NewBuf tests Root_ before carving, so
// the first request allocates one.
TStringHeap::TStringHeap() { FreeSize_ = StringHeapUsableBlockSize; }

TStringHeap::~TStringHeap() { Clear(); }

int32_t TStringHeap::ChunkSize(const void* Buf) { return ReadSize(ChunkOf(Buf)); }

uint16_t TStringHeap::RefWord(const void* Buf) { return ReadRef(ChunkOf(Buf)); }

// The first 8 bytes link to the previous block, forming the chain Clear walks; room left in the
// old block is lost unless NewBuf saved it.
void TStringHeap::NewBlock() {
  auto* block = static_cast<uint8_t*>(Marshal::AllocHGlobal(StringHeapBlockSize));
  WriteLink(block, Root_);
  Root_ = block;
  FreeSize_ = StringHeapUsableBlockSize;
}

// The link is written into the chunk's own data bytes, which is why the smallest class still holds
// 8.
void TStringHeap::PushFree(int k, uint8_t* Data) {
  WriteLink(Data, SmallTab_[k]);
  SmallTab_[k] = Data;
}

void* TStringHeap::NewBuf(int32_t Size) {
  if (Size < 1) return nullptr;
  Empty_ = false;
  // k is the size class in 8-byte steps: Size 13 gives k 2, a 16-byte chunk needing 22 bytes; Size
  // 2001 gives 251 and goes to the system heap.
  const int64_t k = (int64_t(Size) + 7) / 8;
  if (k > StringHeapClassCount) {
    auto* chunk = static_cast<uint8_t*>(
        Marshal::AllocHGlobal(intptr_t(Size) + StringHeapChunkHeaderSize));
    WriteSize(chunk, Size);
    WriteRef(chunk, StringHeapRefOne);
    UsesSystemHeap_ = true;
    return chunk + StringHeapChunkHeaderSize;
  }
  if (uint8_t* data = SmallTab_[k]) {
    SmallTab_[k] = ReadLink(data);
    uint8_t* chunk = ChunkOf(data);
    WriteRef(chunk, ReadRef(chunk) + 1);
    return data;
  }
  const int32_t need = int32_t(k) * 8 + StringHeapChunkHeaderSize;
  if (!Root_) {
    NewBlock();
  } else if (FreeSize_ < need) {
    // The tail of the block would be lost otherwise: keep it as a free chunk.
    const int32_t j = (FreeSize_ - StringHeapChunkHeaderSize) / 8;
    // Example: 30 bytes left and a 38-byte need give j 3, a 24-byte chunk filed under class 3.
    if (j >= 1) {
      uint8_t* tail = Root_ + 8 + (StringHeapUsableBlockSize - FreeSize_);
      WriteSize(tail, j * 8);
      WriteRef(tail, StringHeapRefFree);
      PushFree(j, tail + StringHeapChunkHeaderSize);
    }
    NewBlock();
  }
  uint8_t* chunk = Root_ + 8 + (StringHeapUsableBlockSize - FreeSize_);
  int32_t size = int32_t(k) * 8;
  FreeSize_ -= need;
  if (FreeSize_ < 8 + StringHeapChunkHeaderSize) {
    // Too little is left for another chunk: this one takes the whole steps.
    const int32_t grown = size + FreeSize_ / 8 * 8;
    // Example: 10 bytes left after a 16-byte chunk make it 24 bytes and 2 bytes stay unused; past
    // 2000 bytes the leftover is dropped instead.
    if (grown <= StringHeapMaxSmall) size = grown;
    NewBlock();
  }
  WriteSize(chunk, size);
  WriteRef(chunk, StringHeapRefOne);
  return chunk + StringHeapChunkHeaderSize;
}

void TStringHeap::DisposeBuf(void* Buf) {
  if (!Buf) return;
  uint8_t* chunk = ChunkOf(Buf);
  const uint16_t ref = ReadRef(chunk);
  IB_ASSERT_MSG(ref >= StringHeapRefOne, "DisposeBuf failed", "MemData");
  if (ref == StringHeapRefOne) {
    // Freed class chunks stay inside their block on the list of their recorded size; larger chunks
    // go back to the system heap at once.
    const int64_t k = (int64_t(ReadSize(chunk)) + 7) / 8;
    IB_ASSERT_MSG(k != 0, "SmallTab in DisposeBuf failed", "MemData");
    // Marking the chunk free makes a later DisposeBuf or AddRefStr on it fail the assertion while
    // it stays in a block.
    WriteRef(chunk, StringHeapRefFree);
    if (k <= StringHeapClassCount)
      PushFree(int(k), static_cast<uint8_t*>(Buf));
    else
      Marshal::FreeHGlobal(chunk);
  } else {
    WriteRef(chunk, ref - 1);
  }
}

void TStringHeap::AddRefStr(void* Buf) {
  if (!Buf) return;
  uint8_t* chunk = ChunkOf(Buf);
  const uint16_t ref = ReadRef(chunk);
  IB_ASSERT_MSG(ref >= StringHeapRefOne, "AddRefStr failed", "MemData");
  WriteRef(chunk, ref + 1);
}

void* TStringHeap::AllocStr(const void* Source, int32_t Len) {
  if (!Source) return nullptr;
  if (Len < 0) Len = int32_t(std::strlen(static_cast<const char*>(Source)));
  // Len + 1 is at least 1, so even an empty text gets a one-byte chunk holding only the NUL.
  auto* data = static_cast<uint8_t*>(NewBuf(Len + 1));
  std::memcpy(data, Source, size_t(Len));
  data[Len] = 0;
  return data;
}

void* TStringHeap::AllocTrimmedStr(const void* Source, int32_t& Len) {
  if (!Source) return nullptr;
  const auto* src = static_cast<const uint8_t*>(Source);
  while (Len > 0 && (src[Len - 1] == 0 || src[Len - 1] == ' ')) --Len;
  // A negative Len skips the trim and becomes 0 here, giving an empty string; "AB  " and a NUL
  // with Len 5 keep 2.
  if (Len < 0) Len = 0;
  auto* data = static_cast<uint8_t*>(NewBuf(Len + 1));
  std::memcpy(data, src, size_t(Len));
  data[Len] = 0;
  return data;
}

void* TStringHeap::AllocWideStr(const void* Source, int32_t Len) {
  if (!Source) return nullptr;
  const auto* src = static_cast<const uint8_t*>(Source);
  if (Len < 0) {
    Len = 0;
    // Units are read bytewise: the source need not be aligned.
    while (src[2 * Len] != 0 || src[2 * Len + 1] != 0) ++Len;
  }
  auto* data = static_cast<uint8_t*>(NewBuf(2 * Len + 2));
  std::memcpy(data, src, size_t(Len) * 2);
  data[2 * Len] = 0;
  data[2 * Len + 1] = 0;
  return data;
}

void TStringHeap::Clear() {
  // Empty_ turns false only in NewBuf, so a heap untouched since the last Clear is left as it is.
  if (Empty_) return;
  while (Root_) {
    uint8_t* prev = ReadLink(Root_);
    Marshal::FreeHGlobal(Root_);
    Root_ = prev;
  }
  FreeSize_ = StringHeapUsableBlockSize;
  // Every listed free chunk lived in a freed block; large chunks are not tracked and stay
  // allocated.
  for (auto& head : SmallTab_) head = nullptr;
  Empty_ = true;
  UsesSystemHeap_ = false;
}
