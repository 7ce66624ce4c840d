// Byte-array sources for the conversion bench: bytes of one of the four
// byte-array types, in the record itself or behind a heap-chunk reference,
// with or without a length word.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/typemap/NumericConvertTestSupport.h"

enum class TByteKind { Bytes, VarBytes, ExtBytes, ExtVarBytes };

inline constexpr TByteKind AllByteKinds[] = {TByteKind::Bytes, TByteKind::VarBytes,
                                             TByteKind::ExtBytes, TByteKind::ExtVarBytes};

inline bool IsVar(TByteKind Kind) {
  return Kind == TByteKind::VarBytes || Kind == TByteKind::ExtVarBytes;
}
inline bool IsHeap(TByteKind Kind) {
  return Kind == TByteKind::ExtBytes || Kind == TByteKind::ExtVarBytes;
}
inline const char* KindName(TByteKind Kind) {
  switch (Kind) {
    case TByteKind::Bytes: return "dtBytes";
    case TByteKind::VarBytes: return "dtVarBytes";
    case TByteKind::ExtBytes: return "dtExtBytes";
    case TByteKind::ExtVarBytes: return "dtExtVarBytes";
  }
  return "?";
}

// The routines from the four byte-array types to one target, by TByteKind.
using TFromBytes = std::array<TConvertProcedure, 4>;
// Parenthesised, so that it can stand as one macro argument.
#define IB_FROM_BYTES(Target)                                                        \
  (TFromBytes{TDataConverters::BytesTo##Target, TDataConverters::VarBytesTo##Target, \
              TDataConverters::ExtBytesTo##Target, TDataConverters::ExtVarBytesTo##Target})

// The bytes (after a length word for the var kinds) at an odd address, as a
// record field may lie.
class TByteSource {
public:
  TByteSource(TByteKind Kind, const std::vector<uint8_t>& Value) : Kind(Kind) {
    Storage.push_back(0);  // the pad
    if (IsVar(Kind)) {
      const uint16_t Length = static_cast<uint16_t>(Value.size());
      Storage.push_back(static_cast<uint8_t>(Length & 0xFF));
      Storage.push_back(static_cast<uint8_t>(Length >> 8));
    }
    Storage.insert(Storage.end(), Value.begin(), Value.end());
    Length = static_cast<int32_t>(Value.size());
  }

  // Points the bench's source at the value (or at the chunk reference in
  // its record) and sets SourceLen to the byte count.
  void Into(TConvertBench& B) const {
    const void* First = Storage.data() + 1;
    if (IsHeap(Kind)) {
      std::memcpy(B.SourceBuf + 1, &First, sizeof First);
      B.Info.Source = B.SourceBuf + 1;
    } else {
      B.Info.Source = First;
    }
    B.Info.SourceLen = Length;
  }

  const TByteKind Kind;
  int32_t Length = 0;

private:
  std::vector<uint8_t> Storage;
};

// ExpectWithBothFlags for the routine of each byte-array kind, its bench's
// source the bytes in that kind.
template <typename PrepareFn, typename CheckFn>
void ExpectFromEveryByteKind(const TFromBytes& Routines, const std::vector<uint8_t>& Value,
                             int32_t DestLen, TConvertStatus Reporting, TConvertStatus Ignoring,
                             PrepareFn Prepare, CheckFn CheckStored) {
  for (TByteKind Kind : AllByteKinds) {
    SCOPED_TRACE(KindName(Kind));
    const TByteSource Source(Kind, Value);
    ExpectWithBothFlags(
        Routines[static_cast<int>(Kind)], DestLen, 0, Reporting, Ignoring,
        [&](TConvertBench& B) {
          Source.Into(B);
          Prepare(B);
        },
        CheckStored);
  }
}

// The first N bytes at the bench's destination.
inline std::vector<uint8_t> DestBytes(TConvertBench& B, size_t N) { return BytesOf(B.Dest(), N); }

template <typename T>
std::vector<uint8_t> ImageOf(const T& Value, size_t N = sizeof(T)) {
  return BytesOf(&Value, N);
}
