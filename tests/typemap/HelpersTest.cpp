// The helpers that store a converter's result: the length protocol of the
// text copies, heap chunks, blobs, text out of blobs, GUID text and the
// bytes of variants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "typemap/CRDataTypeMap.h"

namespace {

// A destination buffer pre-filled with '#', so what was not written shows.
std::string Buffer(size_t n = 16) { return std::string(n, '#'); }

std::string ChunkText(const void* chunk, size_t n) {
  return std::string(static_cast<const char*>(chunk), n);
}

}  // namespace

// Each case passes SourceLen and DestLen in and reads them back. A SourceLen of -1 means the
// source is measured and the offset then subtracted, and DestLen comes back as DestOffset plus the
// characters written. In the first case "abc" measures 3, and offset 1 leaves 2, so "bc" and a NUL
// land at 0 and both lengths read 2. With room 1 the lengths are still set to 2 and 1 before
// truncation is reported. With IgnoreConvertErrors the NUL goes one past the room, so a
// destination needs DestLen + 1 bytes.
TEST(CopyAnsiChars, LengthProtocol) {
  struct Case {
    const char* source;
    int32_t sourceOffset, sourceLen, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    int32_t sourceLenAfter, destLenAfter;
    // Exactly 8 bytes are compared, so the NUL after the text and the untouched '#' behind it are
    // both checked.
    const char* buffer;  // the first 8 bytes of the destination afterwards
  } cases[] = {
      // Measured from the source itself, then counted from the offset.
      {"abc", 1, -1, 0, 10, false, csSuccess, 2, 2, "bc\0#####"},
      // One character of room: nothing written, the lengths already adjusted.
      {"abc", 1, -1, 0, 1, false, csStringTruncated, 2, 1, "########"},
      {"abc", 1, -1, 0, 1, true, csStringTruncated, 2, 1, "b\0######"},
      // Written at the destination offset; DestLen counts the whole value.
      {"abc", 0, 3, 3, 10, false, csSuccess, 3, 6, "###abc\0#"},
      {"abcdef", 0, 6, 3, 6, true, csStringTruncated, 6, 6, "###abc\0#"},
      // Exactly the room fits.
      {"abcd", 0, 4, 0, 4, false, csSuccess, 4, 4, "abcd\0###"},
      {"", 0, 0, 0, 4, false, csSuccess, 0, 0, "\0#######"},
      // A given length is not measured: the NUL inside is copied.
      {"ab\0cd", 0, 5, 0, 8, false, csSuccess, 5, 5, "ab\0cd\0##"},
      // An offset beyond the source writes nothing.
      {"ab", 3, 2, 0, 8, false, csSuccess, -1, -1, "########"},
  };
  for (const Case& c : cases) {
    std::string dest = Buffer();
    // Local copies are needed because the call rewrites both lengths through its arguments and the
    // table is const.
    int32_t sourceLen = c.sourceLen, destLen = c.destLen;
    EXPECT_EQ(TDataConverters::CopyAnsiChars(c.source, c.sourceOffset, sourceLen, dest.data(),
                                             c.destOffset, destLen, c.ignore),
              c.status)
        << c.source << " " << c.destLen;
    // The offset-beyond-source case expects -1 for both lengths, no bytes written, and still
    // csSuccess.
    EXPECT_EQ(sourceLen, c.sourceLenAfter) << c.source << " " << c.destLen;
    EXPECT_EQ(destLen, c.destLenAfter) << c.source << " " << c.destLen;
    EXPECT_EQ(dest.substr(0, 8), std::string(c.buffer, 8)) << c.source << " " << c.destLen;
  }
}

// With a length of 0 the null source is never read, yet the terminating NUL is still written and
// DestLen reports 0.
TEST(CopyAnsiChars, EmptyValueNeedsNoSource) {
  std::string dest = Buffer();
  int32_t sourceLen = 0, destLen = 4;
  EXPECT_EQ(TDataConverters::CopyAnsiChars(nullptr, 0, sourceLen, dest.data(), 0, destLen, false),
            csSuccess);
  EXPECT_EQ(dest[0], '\0');
  EXPECT_EQ(destLen, 0);
}

TEST(CopyWideChars, CountsUnits) {
  const char16_t source[] = u"xy\u00e9z";
  std::u16string dest(8, u'#');
  int32_t sourceLen = -1, destLen = 8;
  EXPECT_EQ(TDataConverters::CopyWideChars(source, 1, sourceLen, dest.data(), 2, destLen, false),
            csSuccess);
  EXPECT_EQ(sourceLen, 3);
  EXPECT_EQ(destLen, 5);
  EXPECT_EQ(dest, std::u16string(u"##y\u00e9z\0##", 8));

  // This reset is needed because the previous call replaced -1 with the measured length.
  sourceLen = -1;
  // Room 3 for 4 units: with the ignore flag the first three are written and the NUL takes unit 3,
  // one beyond the room.
  destLen = 3;
  EXPECT_EQ(TDataConverters::CopyWideChars(source, 0, sourceLen, dest.data(), 0, destLen, true),
            csStringTruncated);
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(dest.substr(0, 4), std::u16string(u"xy\u00e9\0", 4));
}

// The chunk argument is in/out: null means allocate, otherwise the old chunk's text up to
// DestOffset is carried into a new chunk. In the second call "abcd" from offset 1 is "bcd", placed
// after the first 2 bytes of "xyz". That gives "xybcd" and DestLen 2 + 3 = 5, and the old chunk's
// reference word reads StringHeapRefFree afterwards.
TEST(CopyToHeap, TextKeepsTheOffsetAndGivesTheOldChunkBack) {
  TStringHeap heap;
  void* chunk = nullptr;
  int32_t sourceLen = -1, destLen = 10;
  // With nothing there it only allocates.
  EXPECT_EQ(TDataConverters::CopyAnsiCharsToHeap(&heap, "xyz", 0, sourceLen, chunk, 0, destLen,
                                                 false),
            csSuccess);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(ChunkText(chunk, 4), std::string("xyz\0", 4));
  EXPECT_EQ(destLen, 3);

  void* old = chunk;
  sourceLen = 4;
  destLen = 10;
  EXPECT_EQ(TDataConverters::CopyAnsiCharsToHeap(&heap, "abcd", 1, sourceLen, chunk, 2, destLen,
                                                 false),
            csSuccess);
  EXPECT_NE(chunk, old);
  EXPECT_EQ(TStringHeap::RefWord(old), StringHeapRefFree);
  EXPECT_EQ(ChunkText(chunk, 6), std::string("xybcd\0", 6));
  EXPECT_EQ(sourceLen, 3);
  EXPECT_EQ(destLen, 5);

  // Too long without IgnoreConvertErrors: the chunk stays.
  void* kept = chunk;
  sourceLen = -1;
  destLen = 2;
  EXPECT_EQ(TDataConverters::CopyAnsiCharsToHeap(&heap, "abc", 0, sourceLen, chunk, 0, destLen,
                                                 false),
            csStringTruncated);
  // A truncation without the ignore flag neither reallocates nor releases, so the held chunk still
  // reads StringHeapRefOne.
  EXPECT_EQ(chunk, kept);
  EXPECT_EQ(TStringHeap::RefWord(kept), StringHeapRefOne);
  heap.DisposeBuf(chunk);
}

// With the ignore flag a wide heap copy allocates even when it truncates. Three units into room 2
// keep "ab" plus the NUL, so 6 bytes (three char16_t) are read back.
TEST(CopyToHeap, WideText) {
  TStringHeap heap;
  void* chunk = nullptr;
  int32_t sourceLen = -1, destLen = 2;
  EXPECT_EQ(TDataConverters::CopyWideCharsToHeap(&heap, u"abc", 0, sourceLen, chunk, 0, destLen,
                                                 true),
            csStringTruncated);
  ASSERT_NE(chunk, nullptr);
  std::u16string text(3, u'#');
  std::memcpy(text.data(), chunk, 6);
  EXPECT_EQ(text, std::u16string(u"ab\0", 3));
  EXPECT_EQ(destLen, 2);
  heap.DisposeBuf(chunk);
}

// VarBytes chunks start with a two-byte length word, here 5 stored as 5, 0, followed by the data.
// DestLen counts only the data bytes.
TEST(CopyToHeap, BytesAndVarBytes) {
  TStringHeap heap;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  void* chunk = nullptr;
  int32_t sourceLen = 5, destLen = 10;
  EXPECT_EQ(TDataConverters::CopyVarBytesToHeap(&heap, bytes, 0, sourceLen, chunk, 0, destLen,
                                                false),
            csSuccess);
  const uint8_t expected[] = {5, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(chunk, expected, sizeof expected), 0);
  EXPECT_EQ(destLen, 5);

  // Two more behind the first three: the length word counts the whole value.
  sourceLen = 2;
  destLen = 10;
  // DestOffset 3 keeps the first three data bytes and places 1, 2 after them, so 3 + 2 gives 5 in
  // both the word and DestLen.
  EXPECT_EQ(TDataConverters::CopyVarBytesToHeap(&heap, bytes, 0, sourceLen, chunk, 3, destLen,
                                                false),
            csSuccess);
  const uint8_t appended[] = {5, 0, 1, 2, 3, 1, 2};
  EXPECT_EQ(std::memcmp(chunk, appended, sizeof appended), 0);
  EXPECT_EQ(destLen, 5);
  heap.DisposeBuf(chunk);

  // Plain bytes carry no length word. Without the ignore flag, 5 bytes into room 3 allocate
  // nothing and leave DestLen at the room.
  chunk = nullptr;
  sourceLen = 5;
  destLen = 3;
  EXPECT_EQ(TDataConverters::CopyBytesToHeap(&heap, bytes, 0, sourceLen, chunk, 0, destLen, false),
            csBinaryTruncated);
  EXPECT_EQ(chunk, nullptr);
  EXPECT_EQ(destLen, 3);
  sourceLen = 5;
  // With the flag and source offset 1, SourceLen becomes 5 - 1 = 4 and the first 3 of those bytes
  // (2, 3, 4) fill the room.
  EXPECT_EQ(TDataConverters::CopyBytesToHeap(&heap, bytes, 1, sourceLen, chunk, 0, destLen, true),
            csBinaryTruncated);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 3);
  EXPECT_EQ(std::memcmp(chunk, bytes + 1, 3), 0);
  heap.DisposeBuf(chunk);

  // An offset beyond the capacity allocates nothing.
  chunk = nullptr;
  sourceLen = 5;
  destLen = 2;
  // Truncation is still reported although the ignore flag is set.
  EXPECT_EQ(TDataConverters::CopyBytesToHeap(&heap, bytes, 0, sourceLen, chunk, 4, destLen, true),
            csBinaryTruncated);
  EXPECT_EQ(chunk, nullptr);
  EXPECT_EQ(destLen, 2);
}

// At DestOffset 0 the blob's whole content is replaced ("0123456789" becomes "abc"). A later
// offset overwrites in place and keeps the bytes behind, so "abc" at 4 gives "0123abc789" and
// DestLen 4 + 3 = 7. DestLen 0 and -1 both set no limit here.
TEST(PutBlob, ReplacesOrWritesBehindTheOffset) {
  TSharedRef<TBlob> blob(new TBlob());
  blob.get()->SetAsAnsiString("0123456789");
  int32_t sourceLen = 3, destLen = 0;
  EXPECT_EQ(TDataConverters::PutBlob("abc", 0, sourceLen, blob.get(), 0, destLen, false), csSuccess);
  EXPECT_EQ(blob.get()->GetAsAnsiString(), "abc");
  EXPECT_EQ(destLen, 3);
  // The blob's RollbackEnabled flag is expected to read true after a write.
  EXPECT_TRUE(blob.get()->RollbackEnabled);

  blob.get()->SetAsAnsiString("0123456789");
  sourceLen = 3;
  destLen = -1;
  EXPECT_EQ(TDataConverters::PutBlob("abc", 0, sourceLen, blob.get(), 4, destLen, false), csSuccess);
  EXPECT_EQ(blob.get()->GetAsAnsiString(), "0123abc789");
  EXPECT_EQ(destLen, 7);

  // A limit: cut only with IgnoreConvertErrors.
  blob.get()->SetAsAnsiString("xyz");
  sourceLen = 6;
  // Limit 4 for 6 bytes: without the ignore flag the blob keeps "xyz". With the flag, source
  // offset 1 leaves 5 bytes, SourceLen reports 5, and the first 4 ("bcde") replace the content.
  destLen = 4;
  EXPECT_EQ(TDataConverters::PutBlob("abcdef", 0, sourceLen, blob.get(), 0, destLen, false),
            csBinaryTruncated);
  EXPECT_EQ(blob.get()->GetAsAnsiString(), "xyz");
  sourceLen = 6;
  destLen = 4;
  EXPECT_EQ(TDataConverters::PutBlob("abcdef", 1, sourceLen, blob.get(), 0, destLen, true),
            csBinaryTruncated);
  EXPECT_EQ(blob.get()->GetAsAnsiString(), "bcde");
  EXPECT_EQ(sourceLen, 5);
  EXPECT_EQ(destLen, 4);

  sourceLen = 1;
  destLen = 0;
  // A null blob raises EAssertionFailed instead of returning a status.
  EXPECT_THROW(TDataConverters::PutBlob("a", 0, sourceLen, nullptr, 0, destLen, false),
               EAssertionFailed);
}

// After the blob come the in/out read offset, the out length, a destination offset and a room
// limit (-1 for none). The length reports what is available from the offset, not what was copied.
// Offset 2 of 10 gives 8, offset 12 gives 10 - 12 = -2, and the offset is expected back as 0.
TEST(GetBlobText, AnsiLimitsAndOffsets) {
  TSharedRef<TBlob> blob(new TBlob());
  blob.get()->SetAsAnsiString("0123456789");
  std::string text;
  int32_t offset = 2, len = 0;
  EXPECT_EQ(TDataConverters::GetBlobAnsiText(blob.get(), offset, len, 0, -1, text), csSuccess);
  EXPECT_EQ(text, "23456789");
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(len, 8);

  // Cut to the room, reported whatever the caller ignores.
  offset = 0;
  EXPECT_EQ(TDataConverters::GetBlobAnsiText(blob.get(), offset, len, 0, 3, text), csStringTruncated);
  EXPECT_EQ(text, "012");
  EXPECT_EQ(len, 10);
  offset = 0;
  // The fourth argument eats into the room: limit 5 less 2 leaves 3 characters, "012", and
  // truncation is reported.
  EXPECT_EQ(TDataConverters::GetBlobAnsiText(blob.get(), offset, len, 2, 5, text), csStringTruncated);
  EXPECT_EQ(text, "012");
  offset = 0;
  // A limit equal to the text length is not a truncation.
  EXPECT_EQ(TDataConverters::GetBlobAnsiText(blob.get(), offset, len, 0, 10, text), csSuccess);
  EXPECT_EQ(text, "0123456789");

  // The offset past the end reads nothing.
  offset = 12;
  EXPECT_EQ(TDataConverters::GetBlobAnsiText(blob.get(), offset, len, 0, -1, text), csSuccess);
  EXPECT_EQ(text, "");
  EXPECT_EQ(len, -2);

  TSharedRef<TBlob> wide(new TBlob(true));
  offset = 0;
  // A blob built with true is rejected by the ANSI reader, as is a null blob, both by assertion.
  EXPECT_THROW(TDataConverters::GetBlobAnsiText(wide.get(), offset, len, 0, -1, text),
               EAssertionFailed);
  EXPECT_THROW(TDataConverters::GetBlobAnsiText(nullptr, offset, len, 0, -1, text),
               EAssertionFailed);
}

TEST(GetBlobText, WideAndConverted) {
  TSharedRef<TBlob> wide(new TBlob(true));
  wide.get()->SetAsWideString(u"h\u00e9llo");
  std::u16string w;
  int32_t offset = 1, len = 0;
  // Offset 1 of "héllo" leaves 4 units; a limit of 3 keeps "éll" and reports the 4 available.
  EXPECT_EQ(TDataConverters::GetBlobWideText(wide.get(), offset, len, 0, 3, w, true),
            csStringTruncated);
  EXPECT_EQ(w, u"\u00e9ll");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(offset, 0);

  std::string a;
  offset = 0;
  // Converted to 8-bit text the accented letter takes two bytes, so 5 characters report a length
  // of 6.
  EXPECT_EQ(TDataConverters::GetBlobWideTextAsAnsi(wide.get(), offset, len, 0, -1, a, true), csSuccess);
  EXPECT_EQ(a, "h\xc3\xa9llo");
  EXPECT_EQ(len, 6);  // bytes of the 8-bit text

  // A single-byte blob read as UTF-16 only when the kind is not required.
  TSharedRef<TBlob> bytes(new TBlob());
  bytes.get()->SetAsAnsiString("abcd");
  offset = 0;
  // The last argument demands a Unicode blob. With false, a single-byte blob's bytes are paired
  // into UTF-16 units, low byte first, so "abcd" becomes two units.
  EXPECT_THROW(TDataConverters::GetBlobWideText(bytes.get(), offset, len, 0, -1, w, true),
               EAssertionFailed);
  offset = 0;
  EXPECT_EQ(TDataConverters::GetBlobWideText(bytes.get(), offset, len, 0, -1, w, false), csSuccess);
  EXPECT_EQ(w, std::u16string({char16_t('a' | 'b' << 8), char16_t('c' | 'd' << 8)}));

  TSharedRef<TBlob> memo(new TBlob());
  memo.get()->SetAsAnsiString("h\xc3\xa9llo");
  offset = 0;
  // The decode counts UTF-16 units: 6 bytes of text give 5 units.
  EXPECT_EQ(TDataConverters::GetBlobAnsiTextAsWide(memo.get(), offset, len, 0, 10, w), csSuccess);
  EXPECT_EQ(w, u"h\u00e9llo");
  EXPECT_EQ(len, 5);  // UTF-16 units
  // Three bytes a character: one character admits three bytes.
  offset = 0;
  // Limit 1 reads "h" and the two bytes of é, decoding to "hé" with a length of 2 units.
  EXPECT_EQ(TDataConverters::GetBlobAnsiTextAsWide(memo.get(), offset, len, 0, 1, w),
            csStringTruncated);
  EXPECT_EQ(w, u"h\u00e9");
  EXPECT_EQ(len, 2);
  // -1 asks for the whole text here as well.
  offset = 0;
  EXPECT_EQ(TDataConverters::GetBlobAnsiTextAsWide(memo.get(), offset, len, 0, -1, w), csSuccess);
  EXPECT_EQ(w, u"h\u00e9llo");
}

TEST(GuidText, PutGuidText) {
  const std::string guid = "00112233-4455-6677-8899-aabbccddeeff";
  std::string dest = Buffer(40);
  int32_t sourceLen = 0, destLen = 0;
  // Surrounding blanks are dropped and braces added, so 36 characters of GUID become 38 for both
  // lengths, with a NUL after the closing brace.
  EXPECT_EQ(TDataConverters::PutGuidText("  " + guid + "\t", sourceLen, dest.data(), destLen, false),
            csSuccess);
  EXPECT_EQ(dest.substr(0, 39), "{" + guid + "}" + std::string(1, '\0'));
  EXPECT_EQ(sourceLen, 38);
  EXPECT_EQ(destLen, 38);

  dest = Buffer(40);
  sourceLen = destLen = 7;
  // Invalid text leaves the destination and both lengths untouched without the ignore flag. With
  // the flag the braced zero form is written and DestLen becomes 38.
  EXPECT_EQ(TDataConverters::PutGuidText("abc", sourceLen, dest.data(), destLen, false),
            csInvalidGUIDValue);
  EXPECT_EQ(dest, Buffer(40));
  EXPECT_EQ(sourceLen, 7);
  EXPECT_EQ(destLen, 7);
  EXPECT_EQ(TDataConverters::PutGuidText("abc", sourceLen, dest.data(), destLen, true),
            csInvalidGUIDValue);
  EXPECT_EQ(dest.substr(0, 38), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(destLen, 38);
}

// Bytes are stored in the order their hex pairs appear in the text, with braces and dashes skipped
// and uppercase digits accepted.
TEST(GuidText, GuidTextToBytes) {
  const std::string text = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  uint8_t dest[16];
  std::memset(dest, 0x5A, sizeof dest);
  EXPECT_EQ(TDataConverters::GuidTextToBytes(text.data(), int32_t(text.size()), dest, 16, false),
            csSuccess);
  const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(dest, expected, 16), 0);

  // Unbraced, and read only up to the first pair that is not hexadecimal.
  const std::string cut = "0011zz33-4455-6677-8899-AABBCCDDEEFF";
  // Parsing stops at "zz" after two bytes, yet the status is csSuccess. Bytes 2 to 15, which held
  // the previous result, come back zero.
  EXPECT_EQ(TDataConverters::GuidTextToBytes(cut.data(), int32_t(cut.size()), dest, 16, false),
            csSuccess);
  const uint8_t partial[16] = {0x00, 0x11};
  EXPECT_EQ(std::memcmp(dest, partial, 16), 0);

  // Too small a destination: a cut GUID is reported, also when errors are
  // ignored (then the room is zero-filled).
  uint8_t small[8];
  std::memset(small, 0x5A, sizeof small);
  // Room 8 for a 16-byte GUID: without the flag nothing is written (the first byte keeps its
  // fill). With the flag the 8 bytes are zeroed, not filled with the first half.
  EXPECT_EQ(TDataConverters::GuidTextToBytes(text.data(), int32_t(text.size()), small, 8, false),
            csBinaryTruncated);
  EXPECT_EQ(small[0], 0x5A);
  EXPECT_EQ(TDataConverters::GuidTextToBytes(text.data(), int32_t(text.size()), small, 8, true),
            csBinaryTruncated);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(small, zeros, 8), 0);
}

// Numeric kinds report their natural width of 1, 2, 4 or 8 bytes, and the pointer must equal
// ValueData(), the variant's own storage.
TEST(VariantBuffer, SizesByKind) {
  struct Case {
    Variant v;
    int32_t size;
  } cases[] = {
      {Variant(int16_t(-2)), 2},  {Variant(uint16_t(2)), 2},  {Variant(int32_t(7)), 4},
      {Variant(1.5f), 4},         {Variant(uint32_t(7)), 4},  {Variant(2.5), 8},
      {Variant(Currency{15000}), 8}, {Variant::FromDateTime(1.0), 8}, {Variant(int64_t(9)), 8},
      {Variant(uint64_t(9)), 8},  {Variant(true), 1},         {Variant(int8_t(-1)), 1},
      {Variant(uint8_t(1)), 1},
  };
  for (const Case& c : cases) {
    const void* data = nullptr;
    int32_t size = -1;
    EXPECT_EQ(TDataConverters::GetVariantBuffer(c.v, data, size), csSuccess) << c.v.VarType();
    EXPECT_EQ(size, c.size) << c.v.VarType();
    EXPECT_EQ(data, c.v.ValueData()) << c.v.VarType();
  }
  const void* data = nullptr;
  int32_t size = -1;
  Variant i(int32_t(0x01020304));
  TDataConverters::GetVariantBuffer(i, data, size);
  // Reading the pointer back as int32_t gives the stored value, so the bytes are in native order.
  EXPECT_EQ(*static_cast<const int32_t*>(data), 0x01020304);
}

// String kinds count bytes including the terminator: one UTF-16 unit plus NUL is 4, and "abc" plus
// NUL is 4. A byte array counts only its 3 elements.
TEST(VariantBuffer, TextArraysAndOthers) {
  const void* data = nullptr;
  int32_t size = -1;
  // One accented letter: one UTF-16 unit and its NUL.
  Variant ole = Variant::OleStr(u"\u00e9");
  EXPECT_EQ(TDataConverters::GetVariantBuffer(ole, data, size), csSuccess);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(*static_cast<const char16_t*>(data), u'\u00e9');

  Variant ansi(std::string("abc"));
  EXPECT_EQ(TDataConverters::GetVariantBuffer(ansi, data, size), csSuccess);
  EXPECT_EQ(size, 4);
  EXPECT_STREQ(static_cast<const char*>(data), "abc");

  Variant bytes = VarArrayOfBytes(std::vector<uint8_t>{9, 8, 7});
  EXPECT_EQ(TDataConverters::GetVariantBuffer(bytes, data, size), csSuccess);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(static_cast<const uint8_t*>(data)[2], 7);

  // Both the empty and the Null variant succeed with no data and size 0.
  for (const Variant& none : {Variant(), Variant::Null()}) {
    size = -1;
    EXPECT_EQ(TDataConverters::GetVariantBuffer(none, data, size), csSuccess);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
  }

  TObject object;
  Variant ref = Variant::ObjectRef(&object);
  Variant unicode(std::u16string(u"x"));
  Variant texts = VarArrayCreate({0, 1}, varOleStr);
  // Object references, std::u16string variants and arrays of OleStr all give csInvalidDataMapping,
  // and both outputs are reset to null and 0.
  for (const Variant* other : {&ref, &unicode, &texts}) {
    size = -1;
    EXPECT_EQ(TDataConverters::GetVariantBuffer(*other, data, size), csInvalidDataMapping)
        << other->VarType();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
  }
}
