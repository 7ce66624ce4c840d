// Tests of the converters between the four text types (capacity in target
// units, the cut under the ignore flag, measuring, heap chunks) and of the
// writer of text blobs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "recorddata/Blob.h"
#include "recorddata/StringHeap.h"
#include "tests/typemap/TextConvertTestSupport.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// The routine of each (source, target) pair, by kind.
TConvertProcedure TextToTextRoutine(TTextKind Source, TTextKind Target) {
  using C = TDataConverters;
  static const TConvertProcedure Routines[4][4] = {
      {C::StringToString, C::StringToExtString, C::StringToWideString, C::StringToExtWideString},
      {C::ExtStringToString, C::ExtStringToExtString, C::ExtStringToWideString,
       C::ExtStringToExtWideString},
      {C::WideStringToString, C::WideStringToExtString, C::WideStringToWideString,
       C::WideStringToExtWideString},
      {C::ExtWideStringToString, C::ExtWideStringToExtString, C::ExtWideStringToWideString,
       C::ExtWideStringToExtWideString},
  };
  return Routines[static_cast<int>(Source)][static_cast<int>(Target)];
}

// A bench whose destination is of the target kind: the record itself, or a
// chunk reference (initially nil) into Heap.
struct TTextBench : TConvertBench {
  TTextBench(TTextKind Target, TStringHeap& Heap) : Target(Target), Heap(Heap) {
    Info.StringHeap = &Heap;
    if (IsHeap(Target)) SetDestRef(nullptr);
  }
  ~TTextBench() {
    if (IsHeap(Target)) Heap.DisposeBuf(DestRef<void>());
  }
  TTextBench(const TTextBench&) = delete;
  TTextBench& operator=(const TTextBench&) = delete;

  // The written text, UTF-16 made UTF-8 again.
  std::string Written() {
    const uint8_t* P = IsHeap(Target) ? DestRef<uint8_t>() : Dest();
    if (P == nullptr) return "<no chunk>";
    if (!IsWide(Target)) return reinterpret_cast<const char*>(P);
    std::u16string Text;
    for (char16_t C;; P += 2) {
      std::memcpy(&C, P, 2);
      if (C == 0) break;
      Text += C;
    }
    return Utf16ToUtf8(Text);
  }
  // Nothing was written: the record is untouched, or no chunk was made.
  bool Unwritten() { return IsHeap(Target) ? DestRef<void>() == nullptr : DestUntouched(); }

  const TTextKind Target;
  TStringHeap& Heap;
};

// Every pair: a text of exactly the room fits, one unit more is cut only
// under the ignore flag (DestLen then stays as passed), an empty text
// writes just the NUL; DestOffset counts target units.
TEST(TextToText, CapacityOfEveryPair) {
  struct TCase {
    const char* Text;
    int32_t DestOffset;
    int32_t DestLen;
    TConvertStatus Status;
    const char* Written;  // with the ignore flag; before DestOffset: the marker skipped
    int32_t WrittenLen;
  };
  const TCase Cases[] = {
      {"abcd", 0, 4, csSuccess, "abcd", 4},
      {"abcde", 0, 4, csStringTruncated, "abcd", 4},
      {"abcd", 2, 6, csSuccess, "abcd", 6},
      {"abcde", 2, 6, csStringTruncated, "abcd", 6},
      {"", 0, 4, csSuccess, "", 0},
      {"", 3, 4, csSuccess, "", 3},
  };
  for (TTextKind Source : AllTextKinds)
    for (TTextKind Target : AllTextKinds)
      for (const TCase& C : Cases)
        for (bool Ignore : {false, true}) {
          SCOPED_TRACE(std::string(KindName(Source)) + " to " + KindName(Target) + ", '" +
                       C.Text + "' at " + std::to_string(C.DestOffset) + " of " +
                       std::to_string(C.DestLen) + (Ignore ? ", ignoring" : ""));
          TStringHeap Heap;
          TTextBench B(Target, Heap);
          const TTextSource Text(Source, C.Text);
          Text.Into(B);
          B.Info.DestOffset = C.DestOffset;
          B.Info.DestLen = C.DestLen;
          B.Info.IgnoreConvertErrors = Ignore;
          if (IsHeap(Target) && C.DestOffset > 0) {
            // A heap destination keeps the old chunk's first DestOffset units.
            B.SetDestRef(IsWide(Target) ? Heap.AllocWideStr(u"xyz", -1) : Heap.AllocStr("xyz", -1));
          }
          EXPECT_EQ(TextToTextRoutine(Source, Target)(B.Info), C.Status);
          EXPECT_EQ(B.Info.SourceLen, static_cast<int32_t>(std::strlen(C.Text)));
          if (C.Status != csSuccess && !Ignore) {
            EXPECT_EQ(B.Info.DestLen, C.DestLen - C.DestOffset) << "the room";
            if (IsHeap(Target) && C.DestOffset > 0)
              EXPECT_EQ(B.Written(), "xyz");
            else
              EXPECT_TRUE(B.Unwritten());
            continue;
          }
          EXPECT_EQ(B.Info.DestLen, C.WrittenLen);
          if (C.DestOffset == 0) {
            EXPECT_EQ(B.Written(), C.Written);
          } else if (IsHeap(Target)) {
            EXPECT_EQ(B.Written(), std::string("xyz").substr(0, size_t(C.DestOffset)) + C.Written);
          } else {
            const size_t Unit = IsWide(Target) ? 2 : 1;
            EXPECT_EQ(B.Dest()[0], UnwrittenMark) << "before DestOffset";
            std::string Tail;
            const uint8_t* P = B.Dest() + C.DestOffset * Unit;
            for (;; P += Unit) {
              uint16_t U = 0;
              std::memcpy(&U, P, Unit);
              if (U == 0) break;
              Tail += static_cast<char>(U);
            }
            EXPECT_EQ(Tail, C.Written);
          }
        }
}

// A negative SourceLen: the same-width routines measure up to the NUL
// (UTF-16 in a record at an odd address included); the width-changing ones
// read an empty text.
TEST(TextToText, NegativeSourceLen) {
  for (TTextKind Source : AllTextKinds)
    for (TTextKind Target : AllTextKinds) {
      SCOPED_TRACE(std::string(KindName(Source)) + " to " + KindName(Target));
      TStringHeap Heap;
      TTextBench B(Target, Heap);
      const TTextSource Text(Source, "abc");
      Text.Into(B);
      B.Info.SourceLen = -1;
      B.Info.DestLen = 10;
      EXPECT_EQ(TextToTextRoutine(Source, Target)(B.Info), csSuccess);
      const bool SameWidth = IsWide(Source) == IsWide(Target);
      EXPECT_EQ(B.Written(), SameWidth ? "abc" : "");
      EXPECT_EQ(B.Info.SourceLen, SameWidth ? 3 : 0);
      EXPECT_EQ(B.Info.DestLen, SameWidth ? 3 : 0);
    }
}

// A heap source whose record holds no chunk reads as the empty text.
TEST(TextToText, HeapSourceWithoutChunk) {
  for (TConvertProcedure Convert :
       {TDataConverters::ExtStringToString, TDataConverters::ExtWideStringToWideString}) {
    TConvertBench B;
    const void* Nil = nullptr;
    std::memcpy(B.SourceBuf + 1, &Nil, sizeof Nil);
    B.Info.SourceLen = -1;
    B.Info.DestLen = 5;
    EXPECT_EQ(Convert(B.Info), csSuccess);
    EXPECT_EQ(B.Info.SourceLen, 0);
    EXPECT_EQ(B.Info.DestLen, 0);
    EXPECT_EQ(B.Dest()[0], 0);
  }
}

// A change of width counts the room, SourceOffset and the written length in
// units of the converted text.
TEST(TextToText, WidthChangeCountsConvertedUnits) {
  TStringHeap Heap;
  // Three characters in six UTF-8 bytes fit three UTF-16 units.
  {
    TTextBench B(TTextKind::WideString, Heap);
    const TTextSource Text(TTextKind::String, "äöü");
    Text.Into(B);
    EXPECT_EQ(B.Info.SourceLen, 6);
    B.Info.DestLen = 3;
    EXPECT_EQ(TDataConverters::StringToWideString(B.Info), csSuccess);
    EXPECT_EQ(B.Written(), "äöü");
    EXPECT_EQ(B.Info.SourceLen, 3);
    EXPECT_EQ(B.Info.DestLen, 3);
  }
  // The other way they need six bytes: four give csStringTruncated, and the
  // ignore flag cuts at a byte count, whatever character it splits.
  for (bool Ignore : {false, true}) {
    TTextBench B(TTextKind::String, Heap);
    const TTextSource Text(TTextKind::WideString, "äöü");
    Text.Into(B);
    B.Info.DestLen = 4;
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::WideStringToString(B.Info), csStringTruncated);
    EXPECT_EQ(B.Info.SourceLen, 6);
    EXPECT_EQ(B.Info.DestLen, 4);
    if (Ignore) {
      EXPECT_EQ(BytesOf(B.Dest(), 5), (std::vector<uint8_t>{0xC3, 0xA4, 0xC3, 0xB6, 0}));
    } else {
      EXPECT_TRUE(B.DestUntouched());
    }
  }
  // SourceOffset counts bytes of the converted text.
  {
    TTextBench B(TTextKind::ExtString, Heap);
    const TTextSource Text(TTextKind::ExtWideString, "äbc");
    Text.Into(B);
    B.Info.SourceOffset = 2;
    B.Info.DestLen = 10;
    EXPECT_EQ(TDataConverters::ExtWideStringToExtString(B.Info), csSuccess);
    EXPECT_EQ(B.Written(), "bc");
    EXPECT_EQ(B.Info.SourceLen, 2);
  }
  // A NUL within SourceLen is a character like the others.
  {
    TTextBench B(TTextKind::WideString, Heap);
    const TTextSource Text(TTextKind::String, std::string_view("a\0b", 3));
    Text.Into(B);
    B.Info.DestLen = 10;
    EXPECT_EQ(TDataConverters::StringToWideString(B.Info), csSuccess);
    EXPECT_EQ(B.Info.DestLen, 3);
    EXPECT_EQ(BytesOf(B.Dest(), 8), (std::vector<uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0}));
  }
}

// A heap destination gets a new chunk; the old one is given back, and with
// DestOffset 3 its first three units lead the new one.
TEST(TextToText, HeapDestinationReplacesItsChunk) {
  for (int32_t Offset : {0, 3}) {
    for (TTextKind Target : {TTextKind::ExtString, TTextKind::ExtWideString}) {
      SCOPED_TRACE(std::string(KindName(Target)) + " at " + std::to_string(Offset));
      TStringHeap Heap;
      TTextBench B(Target, Heap);
      void* Old = IsWide(Target) ? Heap.AllocWideStr(u"wxyz", -1) : Heap.AllocStr("wxyz", -1);
      Heap.AddRefStr(Old);  // this test's own reference
      B.SetDestRef(Old);
      const TTextSource Text(TTextKind::String, "ab");
      Text.Into(B);
      B.Info.DestOffset = Offset;
      B.Info.DestLen = 10;
      const TConvertProcedure Convert = IsWide(Target) ? TDataConverters::StringToExtWideString
                                                       : TDataConverters::StringToExtString;
      EXPECT_EQ(Convert(B.Info), csSuccess);
      EXPECT_NE(B.DestRef<void>(), Old);
      EXPECT_EQ(TStringHeap::RefWord(Old), StringHeapRefOne) << "the record's reference dropped";
      EXPECT_EQ(B.Written(), Offset == 0 ? "ab" : "wxyab");
      EXPECT_EQ(B.Info.DestLen, Offset + 2);
      Heap.DisposeBuf(Old);
    }
  }
}

// The text blob writer: a positive limit cut gives csStringTruncated (not
// the binary status of byte writers); SourceOffset picks where in the text
// the write starts; the kind follows the text's width unless kept.
TEST(TextMemoWriter, LimitsOffsetsAndKinds) {
  TSharedRef<TBlob> Blob(new TBlob());
  Blob->SetAsAnsiString("old");
  TConvertBench B;
  B.SetDestRef(Blob.get());
  B.Info.DestLen = 3;
  EXPECT_EQ(PutTextMemo(B.Info, std::string("hello")), csStringTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "old");
  EXPECT_EQ(B.Info.SourceLen, 5);
  B.Info.DestLen = 3;
  B.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(PutTextMemo(B.Info, std::string("hello")), csStringTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "hel");
  EXPECT_EQ(B.Info.DestLen, 3);

  B.Info.DestLen = 0;
  B.Info.SourceOffset = 1;
  B.Info.DestOffset = 2;
  EXPECT_EQ(PutTextMemo(B.Info, std::string("xyz")), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "heyz");
  EXPECT_EQ(B.Info.SourceLen, 2);
  EXPECT_EQ(B.Info.DestLen, 4);

  // UTF-16 text makes an empty blob UTF-16, written at unit positions.
  TSharedRef<TBlob> Wide(new TBlob());
  TConvertBench W;
  W.SetDestRef(Wide.get());
  EXPECT_EQ(PutTextMemo(W.Info, std::u16string(u"abcdef")), csSuccess);
  W.Info.DestOffset = 4;
  W.Info.DestLen = 0;
  EXPECT_EQ(PutTextMemo(W.Info, std::u16string(u"XY")), csSuccess);
  EXPECT_TRUE(Wide->IsUnicode);
  EXPECT_EQ(Wide->GetAsWideString(), u"abcdXY");
  EXPECT_EQ(W.Info.DestLen, 6);

  // Kept kind: UTF-16 units into a single-byte blob with content.
  TSharedRef<TBlob> Bytes(new TBlob());
  Bytes->SetAsAnsiString("zz");
  TConvertBench K;
  K.SetDestRef(Bytes.get());
  EXPECT_EQ(PutTextMemo(K.Info, std::u16string(u"ab"), true), csSuccess);
  EXPECT_FALSE(Bytes->IsUnicode);
  EXPECT_EQ(BlobBytes(Bytes.get()), (std::vector<uint8_t>{'a', 0, 'b', 0}));
  // Without it, text of the other width into a blob with content is a fault.
  EXPECT_THROW(PutTextMemo(K.Info, std::u16string(u"ab")), Exception);
}

}  // namespace
