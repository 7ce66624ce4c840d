// Values inside record buffers: fields sit at any byte offset, so they are
// read and written bytewise; and the field kinds whose value is a string-heap chunk.
#pragma once

#include <cstdint>
#include <cstring>

#include "recorddata/DataTypeCodes.h"

template <typename T>
T ReadAt(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void WriteAt(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline void* ReadPtr(const void* p) { return ReadAt<void*>(p); }
inline void WritePtr(void* p, const void* v) { WriteAt<const void*>(p, v); }

// The kinds whose record holds a length and a string-heap chunk.
inline bool IsHeapType(uint16_t DataType) {
  return DataType == dtExtString || DataType == dtExtWideString || DataType == dtExtVarBytes;
}
