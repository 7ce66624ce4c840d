// Unmanaged blocks for the record data's heaps, pieces and record buffers.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "runtime/Exceptions.h"

inline void* AllocMemoryBlock(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw EOutOfMemory(SOutOfMemory);
  return p;
}
inline void* ReallocMemoryBlock(void* p, size_t size) {
  void* q = std::realloc(p, size ? size : 1);
  if (!q) throw EOutOfMemory(SOutOfMemory);
  return q;
}
inline void FreeMemoryBlock(void* p) { std::free(p); }
