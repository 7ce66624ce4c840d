// The shared UTF-8 encoding, Marshal's blocks and copies, and the string
// builder's growth rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/CLRClasses.h"
#include "runtime/Exceptions.h"
#include "tests/support/MessageOf.h"

namespace {

// Each int is truncated to one byte, so only 0..255 keep their value.
TBytes Bytes(std::initializer_list<int> values) {
  TBytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

}  // namespace

TEST(Encoding, DefaultIsTheOneUtf8Instance) {
  const Encoding* e = Encoding::Default();
  ASSERT_NE(e, nullptr);
  // Default and UTF8 return the same pointer, and repeated calls return it again.
  EXPECT_EQ(e, Encoding::UTF8());
  EXPECT_EQ(e, Encoding::Default());
  EXPECT_STREQ(e->ClassName(), "UTF8Encoding");
  EXPECT_FALSE(e->IsSingleByte);
  // Up to 3 bytes per character and one character per byte, so 10 characters need at most 30
  // bytes.
  EXPECT_EQ(e->GetMaxByteCount(10), 30);
  EXPECT_EQ(e->GetMaxCharCount(7), 7);
}

TEST(Encoding, BareBaseRaisesAbstract) {
  Encoding bare;
  TBytes b = Bytes({0x41});
  // The base class converts nothing: every conversion raises EAbstractError, but GetMaxByteCount
  // answers one byte per character.
  EXPECT_THROW(bare.GetBytes("x"), EAbstractError);
  EXPECT_THROW(bare.GetWideString(b), EAbstractError);
  EXPECT_THROW(bare.GetStringRange(b, 0, 1), EAbstractError);
  EXPECT_THROW(bare.GetWideBytesInto(u"x", 1, 1, b, 0), EAbstractError);
  EXPECT_EQ(bare.GetMaxByteCount(10), 10);
}

TEST(UTF8Encoding, EightBitStringsAreCopiedUnchanged) {
  const Encoding* e = Encoding::Default();
  EXPECT_EQ(e->GetBytes("\xC3\xA9"), Bytes({0xC3, 0xA9}));
  EXPECT_TRUE(e->GetBytes("").empty());
  // Not valid UTF-8, still copied as it is.
  EXPECT_EQ(e->GetString(Bytes({0x41, 0xFF, 0x00, 0x42})), std::string("A\xFF\0B", 4));
  EXPECT_EQ(e->GetStringRange(Bytes({0x61, 0x62, 0x63}), 1, 2), "bc");

  TBytes dest(5, 0);
  // The character index starts at 1: index 2 with count 3 takes "ell" from "hello" and writes it
  // at dest[1..3].
  EXPECT_EQ(e->GetBytesInto("hello", 2, 3, dest, 1), 3);
  EXPECT_EQ(dest, Bytes({0, 'e', 'l', 'l', 0}));
  EXPECT_EQ(e->GetBytesInto("hello", 1, 0, dest, 0), 0);
}

TEST(UTF8Encoding, WideToBytes) {
  const Encoding* e = Encoding::Default();
  struct Case {
    std::u16string in;
    TBytes out;
  } cases[] = {
      {u"A", Bytes({0x41})},
      {u"\u00E9", Bytes({0xC3, 0xA9})},
      {u"\u20AC", Bytes({0xE2, 0x82, 0xAC})},
      {u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {std::u16string(1, char16_t(0xD800)), TBytes()},
      {std::u16string{u'a', char16_t(0xDC00), u'b'}, Bytes({0x61, 0x62})},
      {std::u16string{char16_t(0xD800), u'x'}, Bytes({0x78})},
      {u"", TBytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    EXPECT_EQ(e->GetWideBytes(c.in), c.out);
  }
}

TEST(UTF8Encoding, BytesToWideRepairsMalformedInput) {
  const Encoding* e = Encoding::Default();
  struct Case {
    TBytes in;
    std::u16string out;
  } cases[] = {
      {Bytes({0x41, 0xFF, 0x42}), u"A?B"},
      {Bytes({0xC3, 0xA9}), u"\u00E9"},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {Bytes({0x80, 0x41}), u"?A"},             // stray continuation byte
      {Bytes({0xE2, 0x82, 0x41}), u"?A"},       // cut short by a non-continuation byte
      {Bytes({0x41, 0xE2, 0x82}), u"A?"},       // cut short by the end
      {Bytes({0xC0, 0x80}), u"?"},              // overlong
      {Bytes({0xED, 0xA0, 0x80}), u"?"},        // surrogate value
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"?"},  // above U+10FFFF
      {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"?"},  // four bytes below U+10000
      {Bytes({0xE0, 0x9F, 0xBF}), u"?"},        // overlong three-byte form
      {Bytes({0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}), u"??"},  // FFFE and FFFF
      {Bytes({0xEF, 0xBF, 0xBD, 0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}), u"\uFFFD\uD7FF\uE000"},
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF"},
      {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), u"?A"},              // five bytes
      {Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0x41}), u"?A"},        // six bytes
      {Bytes({0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}), u"?A"},  // seven bytes
      {Bytes({0xE2, 0x82, 0xE2, 0x82, 0xAC}), u"?\u20AC"},  // a lead byte cuts: it starts anew
      {Bytes({0x80, 0xBF, 0x41}), u"??A"},      // one '?' per stray byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    EXPECT_EQ(e->GetWideString(c.in), c.out);
  }
  // The byte offset here counts from 0: offset 1, count 2 of "abc" is "bc".
  EXPECT_EQ(e->GetWideStringRange(Bytes({0x61, 0x62, 0x63}), 1, 2), u"bc");
}

TEST(UTF8Encoding, ZeroCountReadsNothing) {
  const Encoding* e = Encoding::Default();
  TBytes empty;
  // A zero count returns empty even with an offset far past an empty array, so no range check
  // fires.
  EXPECT_EQ(e->GetStringRange(empty, 1000, 0), "");
  EXPECT_EQ(e->GetWideStringRange(empty, 1000, 0), u"");
}

TEST(UTF8Encoding, GetWideBytesInto) {
  const Encoding* e = Encoding::Default();
  TBytes dest(6, 0xEE);
  // Index 2 (from 1) is the é; the count of 5 is cut to the 2 characters left, giving 2 + 1 = 3
  // bytes at dest[1..3].
  EXPECT_EQ(e->GetWideBytesInto(u"x\u00E9y", 2, 5, dest, 1), 3);  // range cut to the text
  EXPECT_EQ(dest, Bytes({0xEE, 0xC3, 0xA9, 0x79, 0xEE, 0xEE}));

  TBytes small(4, 0xEE);
  // The euro sign needs 3 bytes but only 2 remain from index 2 of 4, so the call raises and leaves
  // the array untouched; from index 1 the 3 bytes fit exactly.
  EXPECT_EQ(MessageOf<Exception>([&] { e->GetWideBytesInto(u"\u20AC", 1, 1, small, 2); }),
            "Invalid buffer length");
  EXPECT_EQ(small, TBytes(4, 0xEE));
  EXPECT_EQ(e->GetWideBytesInto(u"\u20AC", 1, 1, small, 1), 3);

  // A byte index before the array is refused the same way.
  TBytes kept(4, 0xEE);
  EXPECT_THROW(e->GetWideBytesInto(u"x", 1, 1, kept, -1), Exception);
  EXPECT_EQ(kept, TBytes(4, 0xEE));

  // Nothing to copy into an array without storage: zero bytes, no access.
  TBytes none;
  EXPECT_EQ(e->GetWideBytesInto(u"", 1, 0, none, 0), 0);
  // A lone surrogate gives no bytes, so an empty array is never written.
  EXPECT_EQ(e->GetWideBytesInto(std::u16string(1, char16_t(0xD800)), 1, 1, none, 0), 0);
  EXPECT_TRUE(none.empty());
}

TEST(Marshal, Blocks) {
  Marshal::FreeHGlobal(nullptr);
  // Two zero-byte blocks are distinct and non-null, and freeing null is accepted.
  void* zero = Marshal::AllocHGlobal(0);
  void* other = Marshal::AllocHGlobal(0);
  EXPECT_NE(zero, nullptr);
  EXPECT_NE(zero, other);
  Marshal::FreeHGlobal(zero);
  Marshal::FreeHGlobal(other);

  auto* p = static_cast<uint8_t*>(Marshal::AllocHGlobal(4));
  const uint8_t start[] = {1, 2, 3, 4};
  std::memcpy(p, start, 4);
  // ReAllocHGlobal keeps the first 4 bytes when growing to 8.
  p = static_cast<uint8_t*>(Marshal::ReAllocHGlobal(p, 8));
  EXPECT_EQ(std::memcmp(p, start, 4), 0);
  Marshal::FreeHGlobal(p);
}

TEST(Marshal, WriteInt64IsLittleEndianAndUnaligned) {
  uint8_t buf[9] = {};
  // Bytes go lowest first, starting at an odd address.
  Marshal::WriteInt64(buf + 1, 0x0102030405060708LL);
  const uint8_t expected[] = {0, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(buf, expected, 9), 0);
}

TEST(Marshal, CopiesAtOffsets) {
  uint8_t block[6] = {10, 11, 12, 13, 14, 15};
  uint8_t buf[3] = {0, 0, 0};
  // The second argument is the offset into block and the last the count: a count of 0 or -5 copies
  // nothing, and offset 2, count 3 copies 12, 13, 14.
  Marshal::CopyFromPtr(block, 3, buf, 0);
  Marshal::CopyFromPtr(block, 3, buf, -5);
  EXPECT_EQ(buf[0], 0);
  Marshal::CopyFromPtr(block, 2, buf, 3);
  EXPECT_EQ(buf[0], 12);
  EXPECT_EQ(buf[2], 14);

  const uint8_t src[2] = {99, 98};
  // A negative count leaves the block unchanged; 2 bytes at offset 4 land in block[4] and
  // block[5].
  Marshal::CopyToPtr(src, block, 3, -5);
  EXPECT_EQ(block[3], 13);
  Marshal::CopyToPtr(src, block, 4, 2);
  EXPECT_EQ(block[4], 99);
  EXPECT_EQ(block[5], 98);

  // Overlapping ranges inside one block.
  uint8_t run[5] = {1, 2, 3, 4, 5};
  // Copying run[0..3] onto run[1..4] gives 1,1,2,3,4, so an overlap is copied as if through a
  // temporary.
  Marshal::CopyToPtr(run, run, 1, 4);
  const uint8_t shifted[] = {1, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(run, shifted, 5), 0);
}

TEST(AnsiStringBuilder, AppendsAndCuts) {
  AnsiStringBuilder empty(0);
  EXPECT_EQ(empty.ToString(), "");

  AnsiStringBuilder sb(4);
  sb.Append("SELECT");
  sb.AppendChar(' ');
  sb.Append("*");
  EXPECT_EQ(sb.ToString(), "SELECT *");
  EXPECT_EQ(sb.Length(), 8);

  AnsiStringBuilder list(0);
  list.Append("a, b, ");
  // SetLength shortens the text, here dropping the trailing ", ".
  list.SetLength(list.Length() - 2);
  EXPECT_EQ(list.ToString(), "a, b");

  int32_t before = sb.Length();
  // A null builder, an empty string and a null buffer with count 0 each add nothing.
  sb.AppendBuilder(nullptr);
  sb.Append("");
  sb.AppendBuf(nullptr, 0, 0);
  EXPECT_EQ(sb.Length(), before);

  const char raw[] = "xxabcxx";
  sb.SetLength(0);
  // Count 3 from offset 2 takes "abc" out of "xxabcxx".
  sb.AppendBuf(raw, 2, 3);
  EXPECT_EQ(sb.ToString(), "abc");

  // Bytes are copied as they are, zero bytes included.
  sb.Append(std::string("\0\xFF", 2));
  EXPECT_EQ(sb.ToString(), std::string("abc\0\xFF", 5));
}

TEST(AnsiStringBuilder, AppendBuilderCopiesOnlyItsLength) {
  AnsiStringBuilder big(100);
  big.Append("12345");
  big.SetLength(2);
  AnsiStringBuilder sb(0);
  sb.AppendBuilder(&big);
  EXPECT_EQ(sb.ToString(), "12");
  // Appending a builder to itself doubles its text, "12" to "1212", and a shortened builder gives
  // only its Length bytes.
  sb.AppendBuilder(&sb);
  EXPECT_EQ(sb.ToString(), "1212");
}

TEST(AnsiStringBuilder, GrowthRule) {
  AnsiStringBuilder chars(0);
  std::vector<int32_t> capacities{chars.Capacity()};
  while (capacities.size() < 7) {
    chars.AppendChar('x');
    if (chars.Capacity() != capacities.back()) capacities.push_back(chars.Capacity());
  }
  EXPECT_EQ(chars.Length(), 12);
  // When the text outgrows the capacity, the new capacity is appended length + current length +
  // capacity / 2 (integer halving): 0→1, 1→2 (1+1+0), 2→4 (1+2+1), 4→7, 7→11, 11→17, reached at
  // length 12.
  EXPECT_EQ(capacities, (std::vector<int32_t>{0, 1, 2, 4, 7, 11, 17}));

  struct Case {
    int32_t capacity, length, append, expected;
  } cases[] = {
      {100, 90, 20, 160},  // 20 + 90 + 50
      {4, 3, 5, 10},       // 5 + 3 + 2
      {10, 0, 10, 10},     // fits exactly: no growth
      {10, 2, 8, 10},
  };
  for (const Case& c : cases) {
    AnsiStringBuilder sb(c.capacity);
    sb.Append(std::string(c.length, 'a'));
    ASSERT_EQ(sb.Capacity(), c.capacity);
    sb.Append(std::string(c.append, 'b'));
    EXPECT_EQ(sb.Capacity(), c.expected) << c.capacity << "/" << c.length << "/" << c.append;
    EXPECT_EQ(sb.ToString(), std::string(c.length, 'a') + std::string(c.append, 'b'));
  }

  // SetLength compares the free room with the new length, so even a
  // shortening call may enlarge the buffer.
  AnsiStringBuilder cut(10);
  cut.Append(std::string(8, 'a'));
  cut.SetLength(5);
  // Free room is 10 - 8 = 2, less than the new length 5, so the capacity grows to 5 + 8 + 10/2 =
  // 18 while the text is cut to 5.
  EXPECT_EQ(cut.Capacity(), 5 + 8 + 5);
  EXPECT_EQ(cut.ToString(), "aaaaa");
}
