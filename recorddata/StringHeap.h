// The string heap: reference-counted chunks for the values that records keep
// outside themselves, recycled through 8-byte size classes carved from blocks.
#pragma once

#include <cstdint>

// Chunk layout, packed and little-endian: 32-bit data size, 16-bit reference
// word (100 + references), then the data. Callers hold the data address.
inline constexpr int StringHeapChunkHeaderSize = 6;
inline constexpr int StringHeapRefFree = 100;  // reference word of a free chunk
inline constexpr int StringHeapRefOne = 101;   // reference word of a chunk with one owner
inline constexpr int StringHeapClassCount = 250;  // classes 1..250: 8..2000 bytes
inline constexpr int StringHeapMaxSmall = StringHeapClassCount * 8;

// A block: an 8-byte link to the previously allocated block, then the room
// in which chunks are carved one after another.
inline constexpr int StringHeapBlockSize = 16384;
inline constexpr int StringHeapUsableBlockSize = StringHeapBlockSize - 8;

class TStringHeap {
public:
  TStringHeap();
  ~TStringHeap();
  TStringHeap(const TStringHeap&) = delete;
  TStringHeap& operator=(const TStringHeap&) = delete;

  // A chunk of at least Size data bytes with one reference; nil below 1.
  void* NewBuf(int32_t Size);
  // Drops one reference; the last returns the chunk. Nil is ignored.
  void DisposeBuf(void* Buf);
  // Adds one reference so that a second owner shares the chunk.
  void AddRefStr(void* Buf);
  // Len bytes of Source and a NUL; a negative Len measures up to the NUL.
  void* AllocStr(const void* Source, int32_t Len);
  // Source without trailing NULs and blanks, and a NUL; Len becomes the kept length.
  void* AllocTrimmedStr(const void* Source, int32_t& Len);
  // Len UTF-16 units of Source and a NUL unit; a negative Len measures up to the NUL unit.
  void* AllocWideStr(const void* Source, int32_t Len);
  // Drops every block at once; large chunks stay with their owners.
  void Clear();

  bool Empty() const { return Empty_; }
  bool UsesSystemHeap() const { return UsesSystemHeap_; }
  int32_t FreeSize() const { return FreeSize_; }
  // The current block (head of the chain of blocks); nil when none.
  void* Root() const { return Root_; }
  // Head of the free list of size class k (1..250); nil when empty.
  void* FreeListHead(int k) const { return SmallTab_[k]; }

  // Header fields of the chunk whose data starts at Buf.
  static int32_t ChunkSize(const void* Buf);
  static uint16_t RefWord(const void* Buf);

private:
  void NewBlock();
  void PushFree(int k, uint8_t* Data);

  uint8_t* SmallTab_[StringHeapClassCount + 1] = {};  // index 0 unused
  int32_t FreeSize_ = 0;
  uint8_t* Root_ = nullptr;
  bool Empty_ = true;
  bool UsesSystemHeap_ = false;
};
