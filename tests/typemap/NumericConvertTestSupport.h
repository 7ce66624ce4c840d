// A conversion bench for the tests of the numeric converters: a source and a
// destination buffer (the destination pre-filled with a marker, so that a
// converter that must not write can be caught), and the conversion record.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "typemap/CRDataTypeMap.h"

inline constexpr uint8_t UnwrittenMark = 0xCC;

struct TConvertBench {
  // One byte in front, so that values land at odd addresses as they may in records.
  uint8_t SourceBuf[41] = {};
  uint8_t DestBuf[65];
  TConvertInfo Info;

  TConvertBench() {
    std::memset(DestBuf, UnwrittenMark, sizeof DestBuf);
    Info.Source = SourceBuf + 1;
    Info.Dest = DestBuf + 1;
  }

  template <typename T>
  TConvertBench& From(T Value, int32_t Width = sizeof(T)) {
    std::memcpy(SourceBuf + 1, &Value, static_cast<size_t>(Width));
    return *this;
  }
  TConvertBench& FromBytes(uint64_t Bits, int32_t Width) {
    std::memcpy(SourceBuf + 1, &Bits, static_cast<size_t>(Width));
    return *this;
  }

  uint8_t* Dest() { return DestBuf + 1; }
  bool DestUntouched() const {
    for (uint8_t B : DestBuf)
      if (B != UnwrittenMark) return false;
    return true;
  }
  // The low Width bytes at Dest as an unsigned pattern.
  uint64_t DestBits(int32_t Width) {
    uint64_t Bits = 0;
    std::memcpy(&Bits, Dest(), static_cast<size_t>(Width));
    return Bits;
  }
  template <typename T>
  T DestAs() {
    T Value{};
    std::memcpy(&Value, Dest(), sizeof(T));
    return Value;
  }
  std::string DestText() { return std::string(reinterpret_cast<const char*>(Dest())); }
  std::u16string DestWideText() {
    std::u16string Text;
    for (const uint8_t* P = Dest();; P += 2) {
      char16_t C;
      std::memcpy(&C, P, 2);
      if (C == 0) break;
      Text += C;
    }
    return Text;
  }
  // The reference stored at Dest (heap chunk, blob or variant object).
  template <typename T>
  T* DestRef() {
    T* P = nullptr;
    std::memcpy(&P, Dest(), sizeof P);
    return P;
  }
  void SetDestRef(const void* P) { std::memcpy(Dest(), &P, sizeof P); }
};

// The low Width bytes of Bits, the pattern a converter must have written.
inline uint64_t LowBits(uint64_t Bits, int32_t Width) {
  return Width >= 8 ? Bits : Bits & ((uint64_t{1} << (8 * Width)) - 1);
}

// Runs Convert twice on a bench that Load fills, reporting and then ignoring
// errors, expecting Reporting and Ignoring. A failure reported must leave the
// destination untouched; otherwise CheckStored looks at what was written.
template <typename LoadFn, typename CheckFn>
void ExpectWithBothFlags(TConvertProcedure Convert, int32_t DestLen, int32_t DestScale,
                         TConvertStatus Reporting, TConvertStatus Ignoring, LoadFn Load,
                         CheckFn CheckStored) {
  for (bool Ignore : {false, true}) {
    SCOPED_TRACE(Ignore ? "ignoring errors" : "reporting errors");
    TConvertBench B;
    Load(B);
    B.Info.DestLen = DestLen;
    B.Info.DestScale = DestScale;
    B.Info.IgnoreConvertErrors = Ignore;
    const TConvertStatus Expected = Ignore ? Ignoring : Reporting;
    EXPECT_EQ(Convert(B.Info), Expected);
    if (Expected != csSuccess && !Ignore)
      EXPECT_TRUE(B.DestUntouched());
    else
      CheckStored(B);
  }
}

// A fixed-width target holds the low DestWidth bytes of Stored and nothing
// was written past them.
inline void ExpectFixedValue(TConvertBench& B, int32_t DestWidth, uint64_t Stored) {
  EXPECT_EQ(B.DestBits(DestWidth), LowBits(Stored, DestWidth));
  EXPECT_EQ(B.Dest()[DestWidth], UnwrittenMark) << "wrote past the value";
}

// A parameterised case's Name as a test name.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& Info) {
  std::string Name = Info.param.Name;
  for (char& Ch : Name)
    if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
  return Name;
}

// Blob content as bytes.
inline std::vector<uint8_t> BlobBytes(TBlob* Blob) {
  std::vector<uint8_t> Bytes(Blob->GetSize());
  if (!Bytes.empty()) Blob->Read(0, static_cast<uint32_t>(Bytes.size()), Bytes.data());
  return Bytes;
}
inline std::vector<uint8_t> BytesOf(const void* P, size_t N) {
  const auto* B = static_cast<const uint8_t*>(P);
  return std::vector<uint8_t>(B, B + N);
}
