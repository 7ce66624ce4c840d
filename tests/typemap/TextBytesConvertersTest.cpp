// Tests of the converters from the four text types to byte arrays (the
// units as they lie in memory), text blobs and variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "tests/typemap/TextConvertTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a text: two a unit, low byte first, for the wide kinds.
Bytes TextBytes(TTextKind Kind, const std::string& Utf8) {
  if (!IsWide(Kind)) return Bytes(Utf8.begin(), Utf8.end());
  const std::u16string Wide = Utf8ToUtf16(Utf8);
  return BytesOf(Wide.data(), Wide.size() * 2);
}

Bytes operator+(Bytes Left, const Bytes& Right) {
  for (uint8_t B : Right) Left.push_back(B);
  return Left;
}

// dtBytes and dtVarBytes: the room in bytes, SourceOffset in bytes too; a
// cut lands inside a unit when it must.
TEST(TextToBytes, RawUnitsInEveryKind) {
  struct TCase {
    const char* Name;
    int32_t SourceOffset, DestOffset, DestLen;
    int32_t Taken;  // the bytes from SourceOffset that fit, of "abc"'s bytes
  };
  const TCase Cases[] = {
      {"all", 0, 0, 10, -1},
      {"after an offset", 1, 2, 10, -1},
      {"cut to five", 0, 0, 5, 5},
      {"cut to two", 0, 0, 2, 2},
  };
  for (const TCase& C : Cases)
    for (TTextKind Kind : AllTextKinds) {
      SCOPED_TRACE(std::string(C.Name) + " from " + KindName(Kind));
      const Bytes All = TextBytes(Kind, "abc");
      const int32_t Rest = static_cast<int32_t>(All.size()) - C.SourceOffset;
      const int32_t Count = C.Taken < 0 ? Rest : std::min(C.Taken, Rest);
      const TConvertStatus Status = Count < Rest ? csBinaryTruncated : csSuccess;
      const Bytes Expected(All.begin() + C.SourceOffset, All.begin() + C.SourceOffset + Count);
      const TTextSource Text(Kind, "abc");
      for (bool Var : {false, true}) {
        const TConvertProcedure Routine =
            (Var ? IB_FROM_TEXT(VarBytes) : IB_FROM_TEXT(Bytes))[static_cast<int>(Kind)];
        ExpectWithBothFlags(
            Routine, C.DestLen, 0, Status, Status,
            [&](TConvertBench& B) {
              Text.Into(B);
              B.Info.SourceOffset = C.SourceOffset;
              B.Info.DestOffset = C.DestOffset;
            },
            [&](TConvertBench& B) {
              const uint8_t* Data = B.Dest() + (Var ? 2 : 0);
              if (Var) {
                EXPECT_EQ(B.DestAs<uint16_t>(), C.DestOffset + Count);
              }
              EXPECT_EQ(BytesOf(Data + C.DestOffset, Expected.size()), Expected);
              EXPECT_EQ(Data[C.DestOffset + Count], UnwrittenMark) << "no terminator";
              EXPECT_EQ(B.Info.DestLen, C.DestOffset + Count);
              EXPECT_EQ(B.Info.SourceLen, Rest);
            });
      }
    }
}

// The heap kinds keep the first DestOffset bytes of the old chunk; the var
// kind's length word and DestLen both count them.
TEST(TextToBytes, HeapTargets) {
  TStringHeap Heap;
  for (TTextKind Kind : AllTextKinds)
    for (bool Var : {false, true}) {
      SCOPED_TRACE(std::string(KindName(Kind)) + (Var ? " to dtExtVarBytes" : " to dtExtBytes"));
      const int32_t Header = Var ? 2 : 0;
      auto* Old = static_cast<uint8_t*>(Heap.NewBuf(Header + 3));
      std::memcpy(Old + Header, "XYZ", 3);
      TConvertBench B;
      B.Info.StringHeap = &Heap;
      B.SetDestRef(Old);
      const TTextSource Text(Kind, "ab");
      Text.Into(B);
      B.Info.DestOffset = 2;
      B.Info.DestLen = 20;
      const TConvertProcedure Routine =
          (Var ? IB_FROM_TEXT(ExtVarBytes) : IB_FROM_TEXT(ExtBytes))[static_cast<int>(Kind)];
      EXPECT_EQ(Routine(B.Info), csSuccess);
      const Bytes Written = TextBytes(Kind, "ab");
      const int32_t Length = 2 + static_cast<int32_t>(Written.size());
      auto* New = B.DestRef<uint8_t>();
      const Bytes Expected = TextBytes(TTextKind::String, "XY") + Written;
      EXPECT_EQ(BytesOf(New + Header, Expected.size()), Expected);
      if (Var) {
        uint16_t Word;
        std::memcpy(&Word, New, 2);
        EXPECT_EQ(Word, Length);
      }
      EXPECT_EQ(B.Info.DestLen, Length);
      Heap.DisposeBuf(New);
    }
}

// Which blob kind each writer makes or needs, and the room in units.
TEST(TextToBlob, WritersAndKinds) {
  struct TCase {
    const char* Name;
    TFromText Routines;
    bool WideSources;      // run from the two UTF-16 kinds, else from the 8-bit ones
    bool StartsUnicode;    // the empty blob's kind before the write
    bool EndsUnicode;
    bool Units;            // UTF-16 units were written, else 8-bit text
  };
  // An 8-bit text goes to a dtBlob as to a memo; only UTF-16 text has its own routine.
  const TFromText ToBlob = {TDataConverters::StringToMemo, TDataConverters::ExtStringToMemo,
                            TDataConverters::WideStringToBlob,
                            TDataConverters::ExtWideStringToBlob};
  const TCase Cases[] = {
      {"memo from 8-bit text", IB_FROM_TEXT(Memo), false, true, false, false},
      {"memo from UTF-16 text", IB_FROM_TEXT(Memo), true, true, false, false},
      {"wide memo from 8-bit text", IB_FROM_TEXT(WideMemo), false, false, true, true},
      {"wide memo from UTF-16 text", IB_FROM_TEXT(WideMemo), true, false, true, true},
      {"blob from 8-bit text", ToBlob, false, true, false, false},
      {"blob from UTF-16 text keeps single-byte", ToBlob, true, false, false, true},
      {"blob from UTF-16 text keeps UTF-16", ToBlob, true, true, true, true},
  };
  for (const TCase& C : Cases)
    for (TTextKind Kind : AllTextKinds) {
      if (IsWide(Kind) != C.WideSources) continue;
      SCOPED_TRACE(std::string(C.Name) + " of " + KindName(Kind));
      TSharedRef<TBlob> Blob(new TBlob(C.StartsUnicode));
      TConvertBench B;
      B.SetDestRef(Blob.get());
      const TTextSource Text(Kind, "h\xC3\xA9llo");
      Text.Into(B);
      EXPECT_EQ(C.Routines[static_cast<int>(Kind)](B.Info), csSuccess);
      EXPECT_EQ(Blob->IsUnicode, C.EndsUnicode);
      if (C.Units) {
        std::u16string Units(Blob->GetSize() / 2, u'\0');
        Blob->Read(0, Blob->GetSize(), Units.data());
        EXPECT_EQ(Units, u"h\u00E9llo");
        EXPECT_EQ(B.Info.DestLen, 5);
      } else {
        EXPECT_EQ(BlobBytes(Blob.get()), Bytes({'h', 0xC3, 0xA9, 'l', 'l', 'o'}));
        EXPECT_EQ(B.Info.DestLen, 6);
      }
    }
}

// 'hello' into a memo with room 3; DestOffset keeps what lies before it.
TEST(TextToBlob, RoomAndOffset) {
  for (TTextKind Kind : AllTextKinds) {
    SCOPED_TRACE(KindName(Kind));
    TSharedRef<TBlob> Blob(new TBlob());
    Blob->SetAsAnsiString("old");
    const TTextSource Text(Kind, "hello");
    const TConvertProcedure Routine = IB_FROM_TEXT(Memo)[static_cast<int>(Kind)];
    for (bool Ignore : {false, true}) {
      TConvertBench B;
      B.SetDestRef(Blob.get());
      Text.Into(B);
      B.Info.DestLen = 3;
      B.Info.IgnoreConvertErrors = Ignore;
      EXPECT_EQ(Routine(B.Info), csStringTruncated);
      EXPECT_EQ(Blob->GetAsAnsiString(), Ignore ? "hel" : "old");
    }
    TConvertBench B;
    B.SetDestRef(Blob.get());
    Text.Into(B);
    B.Info.DestOffset = 2;
    EXPECT_EQ(Routine(B.Info), csSuccess);
    EXPECT_EQ(Blob->GetAsAnsiString(), "hehello");
    EXPECT_EQ(B.Info.DestLen, 7);
  }
}

// A UTF-16 blob that holds data refuses 8-bit text through the memo writer.
TEST(TextToBlob, WrongKindWithDataIsAnInternalError) {
  TSharedRef<TBlob> Blob(new TBlob(true));
  Blob->SetAsWideString(u"wide");
  TConvertBench B;
  B.SetDestRef(Blob.get());
  const TTextSource Text(TTextKind::String, "x");
  Text.Into(B);
  EXPECT_THROW(TDataConverters::StringToMemo(B.Info), EAssertionFailed);
}

// A string variant in the text's own width; empty text too.
TEST(TextToVariant, StringVariants) {
  for (TTextKind Kind : AllTextKinds)
    for (const char* Value : {"t\xC3\xA9xt", ""}) {
      SCOPED_TRACE(std::string(KindName(Kind)) + " '" + Value + "'");
      TSharedRef<TVariantObject> Object(new TVariantObject());
      TConvertBench B;
      B.SetDestRef(Object.get());
      const TTextSource Text(Kind, Value);
      Text.Into(B);
      const TFromText Routines = IB_FROM_TEXT(Variant);
      EXPECT_EQ(Routines[static_cast<int>(Kind)](B.Info), csSuccess);
      EXPECT_TRUE(Object->Value.IsStr());
      if (IsWide(Kind)) {
        EXPECT_EQ(Object->Value.AsWideString(), Utf8ToUtf16(Value));
      } else {
        EXPECT_EQ(Object->Value.VarType(), varString);
      }
      EXPECT_EQ(Object->Value.AsString(), Value);
    }
}

}  // namespace
