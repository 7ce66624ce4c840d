// Text sources for the conversion bench: a text of one of the four text types,
// in the record itself or behind a heap-chunk reference that the record holds.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Unicode.h"
#include "tests/typemap/NumericConvertTestSupport.h"

enum class TTextKind { String, ExtString, WideString, ExtWideString };

inline constexpr TTextKind AllTextKinds[] = {TTextKind::String, TTextKind::ExtString,
                                             TTextKind::WideString, TTextKind::ExtWideString};

inline bool IsWide(TTextKind Kind) {
  return Kind == TTextKind::WideString || Kind == TTextKind::ExtWideString;
}
inline bool IsHeap(TTextKind Kind) {
  return Kind == TTextKind::ExtString || Kind == TTextKind::ExtWideString;
}
inline const char* KindName(TTextKind Kind) {
  switch (Kind) {
    case TTextKind::String: return "dtString";
    case TTextKind::ExtString: return "dtExtString";
    case TTextKind::WideString: return "dtWideString";
    case TTextKind::ExtWideString: return "dtExtWideString";
  }
  return "?";
}

// The routines from the four text types to one target, by TTextKind.
using TFromText = std::array<TConvertProcedure, 4>;
#define IB_FROM_TEXT(Target)                                                      \
  TFromText {                                                                     \
    TDataConverters::StringTo##Target, TDataConverters::ExtStringTo##Target,      \
        TDataConverters::WideStringTo##Target,                                    \
        TDataConverters::ExtWideStringTo##Target                                  \
  }

// The units of a UTF-8 text in the kind's width (UTF-16 made from it for the
// wide kinds) followed by a NUL unit, kept at an odd address as a record
// field may lie.
class TTextSource {
public:
  TTextSource(TTextKind Kind, std::string_view Utf8) : Kind(Kind) {
    // Byte 0 is a pad, so that the units start at an odd address.
    if (IsWide(Kind)) {
      const std::u16string Wide = Utf8ToUtf16(Utf8);
      Units = static_cast<int32_t>(Wide.size());
      Bytes.resize(1 + (Wide.size() + 1) * 2, 0);
      std::memcpy(Bytes.data() + 1, Wide.data(), Wide.size() * 2);
    } else {
      Units = static_cast<int32_t>(Utf8.size());
      Bytes.resize(1 + Utf8.size() + 1, 0);
      std::memcpy(Bytes.data() + 1, Utf8.data(), Utf8.size());
    }
  }

  // Points the bench's source at the text (or at the chunk reference in its
  // record) and sets SourceLen to the text's units.
  void Into(TConvertBench& B) const {
    const void* First = Bytes.data() + 1;
    if (IsHeap(Kind)) {
      std::memcpy(B.SourceBuf + 1, &First, sizeof First);
      B.Info.Source = B.SourceBuf + 1;
    } else {
      B.Info.Source = First;
    }
    B.Info.SourceLen = Units;
  }

  const TTextKind Kind;
  int32_t Units = 0;

private:
  std::vector<uint8_t> Bytes;
};

// ExpectWithBothFlags for the routine of each text kind, its bench's source
// the text in that kind; Prepare may set further fields of the bench.
template <typename PrepareFn, typename CheckFn>
void ExpectFromEveryTextKind(const TFromText& Routines, std::string_view Utf8, int32_t DestLen,
                             int32_t DestScale, TConvertStatus Reporting,
                             TConvertStatus Ignoring, PrepareFn Prepare, CheckFn CheckStored) {
  for (TTextKind Kind : AllTextKinds) {
    SCOPED_TRACE(KindName(Kind));
    const TTextSource Text(Kind, Utf8);
    ExpectWithBothFlags(
        Routines[static_cast<int>(Kind)], DestLen, DestScale, Reporting, Ignoring,
        [&](TConvertBench& B) {
          Text.Into(B);
          Prepare(B);
        },
        CheckStored);
  }
}
