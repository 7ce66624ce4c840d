// Shared-object references, and blobs: writes without gaps, pieces, rollback
// and the text and byte views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "runtime/Exceptions.h"
#include "runtime/Streams.h"
#include "runtime/Variant.h"
#include "tests/support/MessageOf.h"

namespace {

// A blob whose count the test can spoil, to see the release check.
class SpoiltBlob : public TBlob {
public:
  // A count of zero makes the next Free fail its check. RestoreCount puts back 1 so the blob can
  // then be freed normally.
  void SpoilCount() { FRefCount = 0; }
  void RestoreCount() { FRefCount = 1; }
};

// uint8_t arithmetic wraps, so bytes step by 7 modulo 256. Neighbouring bytes differ, and a
// misplaced offset shows up in a comparison. Start shifts the pattern so that two contents differ.
std::vector<uint8_t> Seq(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + i * 7);
  return v;
}

// Walks the piece list through Next and records each piece's capacity (Size) and its bytes in use
// (Used).
std::vector<std::pair<int32_t, int32_t>> Pieces(TBlob* b) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (PPieceHeader p = b->FirstPiece(); p; p = p->Next) out.emplace_back(p->Size, p->Used);
  return out;
}

using PieceList = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

// The count starts at 1. Two AddRef calls make it 3, and Free and Release each take one off, back
// to 1. GetGateway returns the object itself on every call. The last Free destroys it, and Free of
// a null pointer must not fail.
TEST(SharedObject, CountsAndGateway) {
  auto* obj = new TCRBlobData();
  EXPECT_EQ(obj->RefCount(), 1);
  obj->AddRef();
  obj->AddRef();
  obj->Free();
  obj->Release();
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(obj->GetGateway(), obj);
  EXPECT_EQ(obj->GetGateway(), obj);
  obj->Free();  // destroyed (the sanitizer tree sees a leak otherwise)
  TSharedObject::Free(nullptr);
}

// Counts its destruction, to show when the last reference goes.
class CountedObject : public TSharedObject {
public:
  explicit CountedObject(int& destroyed) : destroyed_(destroyed) {}

protected:
  // The destructor is protected, so only the reference count can destroy the object.
  ~CountedObject() override { ++destroyed_; }

private:
  int& destroyed_;
};

// Constructing from a pointer adopts the existing reference without adding one, so the count stays
// 1. Share adds a reference (2). Moving empties the source, and leaving the inner scope drops back
// to 1. Release hands the pointer out still holding its reference, so the handle's end destroys
// nothing. `last` adopts that reference and destroys the object at its scope's end. Sharing null
// gives an empty handle.
TEST(SharedObject, HandleTakesSharesAndHandsOutReferences) {
  int destroyed = 0;
  auto* obj = new CountedObject(destroyed);
  {
    TSharedRef<CountedObject> taken(obj);
    EXPECT_EQ(obj->RefCount(), 1);
    {
      TSharedRef<CountedObject> shared = TSharedRef<CountedObject>::Share(obj);
      EXPECT_EQ(obj->RefCount(), 2);
      TSharedRef<CountedObject> moved(std::move(shared));
      EXPECT_FALSE(shared);
      EXPECT_EQ(moved.get(), obj);
    }
    EXPECT_EQ(obj->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(taken.Release(), obj);
    EXPECT_FALSE(taken);
  }
  EXPECT_EQ(destroyed, 0);  // released: the reference left with it
  { TSharedRef<CountedObject> last(obj); }
  EXPECT_EQ(destroyed, 1);
  TSharedRef<CountedObject> empty = TSharedRef<CountedObject>::Share(nullptr);
  EXPECT_FALSE(empty);
}

TEST(SharedObject, ReleaseBelowOneFailsWithTheClassName) {
  auto* blob = new SpoiltBlob();
  blob->SpoilCount();
  const std::string message = MessageOf<EAssertionFailed>([&] { blob->Free(); });
  // rfind at position 0 is a prefix test. The message must start with the class name, the method
  // and the spoilt count.
  EXPECT_EQ(message.rfind("TBlob.Free RefCount = 0 (MemData, line ", 0), 0u) << message;
  // Restoring the count lets the blob be freed, so the test leaves no leak behind.
  blob->RestoreCount();
  blob->Free();
}

// A fresh blob is null and empty, with a default piece size of 65502. A zero-length write makes it
// non-null but allocates no piece.
TEST(Blob, NewBlobIsNullAndEmpty) {
  TSharedRef<TBlob> b(new TBlob());
  EXPECT_TRUE(b->IsNull());
  EXPECT_TRUE(b->IsEmpty());
  EXPECT_EQ(b->GetSize(), 0u);
  EXPECT_EQ(b->GetPieceSize(), 65502);
  b->Write(0, 0, nullptr);
  EXPECT_FALSE(b->IsNull());
  EXPECT_TRUE(b->IsEmpty());
  EXPECT_EQ(b->FirstPiece(), nullptr);
}

TEST(Blob, WriteBeyondTheEndLeavesNoGap) {
  TSharedRef<TBlob> b(new TBlob());
  // An offset past the end is taken as the end. Writing 3 bytes at 10 when the size is 5 appends
  // them at 5, so the size becomes 8 with no gap.
  b->Write(0, 5, "abcde");
  b->Write(10, 3, "XYZ");
  EXPECT_EQ(b->GetSize(), 8u);
  EXPECT_EQ(b->GetAsString(), "abcdeXYZ");
  b->Write(2, 2, "..");  // overwrites in place
  EXPECT_EQ(b->GetAsString(), "ab..eXYZ");
}

// 2000000 bytes fill one piece of capacity 1114078 and put the remaining 885922 in a second piece
// of the same capacity. Reading 10 bytes at 1114073 crosses the boundary: 5 come from each piece.
// Near the end a read returns only the 5 bytes left, and past the end it returns 0.
TEST(Blob, LargeWriteSplitsIntoLargePieces) {
  TSharedRef<TBlob> b(new TBlob());
  const auto data = Seq(2000000);
  b->Write(0, uint32_t(data.size()), data.data());
  EXPECT_EQ(Pieces(b.get()), (PieceList{{1114078, 1114078}, {1114078, 885922}}));
  EXPECT_EQ(b->GetAsBytes(), data);
  std::vector<uint8_t> part(10);
  EXPECT_EQ(b->Read(1114073, 10, part.data()), 10u);
  EXPECT_EQ(part, std::vector<uint8_t>(data.begin() + 1114073, data.begin() + 1114083));
  EXPECT_EQ(b->Read(1999995, 100, part.data()), 5u);
  EXPECT_EQ(b->Read(2000001, 1, part.data()), 0u);
}

// Two 5-byte pieces are built by hand. Truncate(3) keeps both, with 3 and 0 bytes used. The 4-byte
// write at 3 fills the first piece's 2 spare bytes and puts 2 in the second. SetSize grows with
// zeros, and Truncate(0) frees every piece.
TEST(Blob, TruncateKeepsPiecesAndWritesRefillThem) {
  TSharedRef<TBlob> b(new TBlob());
  TCRBlobData* d = b->GetData();
  for (const char* text : {"01234", "56789"}) {
    PPieceHeader p;
    d->AllocPiece(p, 5);
    std::memcpy(TCRBlobData::PieceData(p), text, 5);
    p->Used = 5;
    d->AppendPiece(p);
  }
  b->Truncate(3);
  EXPECT_EQ(Pieces(b.get()), (PieceList{{5, 3}, {5, 0}}));
  b->Write(3, 4, "abcd");
  EXPECT_EQ(Pieces(b.get()), (PieceList{{5, 5}, {5, 2}}));
  EXPECT_EQ(b->GetSize(), 7u);
  EXPECT_EQ(b->GetAsString(), "012abcd");
  b->SetSize(9);  // grows by a zero-filled piece
  EXPECT_EQ(b->GetAsString(), std::string("012abcd\0\0", 9));
  b->Truncate(0);
  EXPECT_EQ(b->FirstPiece(), nullptr);
}

TEST(Blob, ContentReplacedAfterClear) {
  // A parameter's blob gets new content at every execution: Clear keeps the
  // first piece's storage for the next write (its reuse is the C library's
  // realloc, which a sanitizer's allocator moves), unseen in the content.
  TSharedRef<TBlob> b(new TBlob());
  // After the Clear, this write must land in a single piece sized exactly to it, 100000, not in
  // one of the default piece size.
  const auto first = Seq(100000);
  b->Write(0, uint32_t(first.size()), first.data());
  b->Clear();
  EXPECT_TRUE(b->IsNull());
  EXPECT_EQ(b->FirstPiece(), nullptr);
  EXPECT_EQ(b->GetSize(), 0u);
  const auto second = Seq(100000, 3);
  b->Write(0, uint32_t(second.size()), second.data());
  EXPECT_EQ(Pieces(b.get()), (PieceList{{100000, 100000}}));
  EXPECT_EQ(b->GetAsBytes(), second);
  // Other sizes take the kept piece at theirs; a clear with nothing written
  // after it, and the blob's end, free it.
  for (size_t size : {10u, 300000u, 5u, 2000000u, 7u}) {
    b->Clear();
    const auto data = Seq(size, uint8_t(size));
    b->Write(0, uint32_t(size), data.data());
    EXPECT_EQ(b->GetSize(), uint32_t(size));
    EXPECT_EQ(b->GetAsBytes(), data);
  }
  b->Clear();
  b->SetSize(4);  // a piece of the size asked, zero-filled
  EXPECT_EQ(b->GetAsString(), std::string(4, '\0'));
  b->Clear();
  // A zero-length write after Clear still makes the blob non-null.
  b->Write(0, 0, nullptr);
  EXPECT_FALSE(b->IsNull());
  EXPECT_EQ(b->GetSize(), 0u);
}

TEST(Blob, WritesOverwriteBytesAfterSpareCapacity) {
  // Truncate leaves spare capacity in the first piece and SetSize appends a
  // piece behind it: a write there replaces bytes instead of slipping new
  // ones in between.
  TSharedRef<TBlob> b(new TBlob());
  b->Write(0, 10, "0123456789");
  b->Truncate(3);
  b->SetSize(5);
  // The first piece keeps capacity 10 with 3 bytes used. The appended piece holds the 2 zero
  // bytes.
  EXPECT_EQ(Pieces(b.get()), (PieceList{{10, 3}, {2, 2}}));
  // Byte 3, which is the first byte of the second piece, is replaced, and the size stays 5.
  b->Write(3, 1, "x");
  EXPECT_EQ(b->GetAsString(), std::string("012x\0", 5));
  // Bytes 1 to 6 are replaced; the write covers the old end, so the size grows from 5 to 7.
  b->Write(1, 6, "abcdef");
  EXPECT_EQ(b->GetAsString(), "0abcdef");

  b->Write(2, 0, nullptr);  // nothing to copy
  EXPECT_EQ(b->GetSize(), 7u);
}

TEST(Blob, RollbackCancelRestoresAndCommitKeeps) {
  // A TCompressedBlob is used through the TBlob interface for the whole rollback sequence.
  TSharedRef<TBlob> b(new TCompressedBlob());
  b->SetAsString("old text");
  // From here on, each change keeps a copy of the content as it was when rollback was enabled.
  b->EnableRollback();
  b->Write(0, 3, "NEW");
  EXPECT_TRUE(b->HasRollback());
  EXPECT_EQ(b->GetAsString(), "NEW text");
  // Switches reading to the kept copy without dropping the new content.
  b->SetUseRollback(true);
  EXPECT_EQ(b->GetAsString(), "old text");
  b->SetUseRollback(false);
  // Cancel brings the old content back and drops the copy. Rollback itself stays enabled, as the
  // next write shows.
  b->Cancel();
  EXPECT_FALSE(b->HasRollback());
  EXPECT_EQ(b->GetAsString(), "old text");

  b->SetAsString("replaced");  // Clear takes the copy, the write goes on
  EXPECT_TRUE(b->HasRollback());
  // Commit keeps the new content and drops the copy.
  b->Commit();
  EXPECT_FALSE(b->HasRollback());
  EXPECT_EQ(b->GetAsString(), "replaced");
  b->Cancel();  // nothing to go back to
  EXPECT_EQ(b->GetAsString(), "replaced");
}

TEST(Blob, CommitAndCancelEndTheRollbackView) {
  // After either Commit or Cancel, the blob no longer reads from the rollback copy.
  for (const bool commit : {true, false}) {
    TSharedRef<TBlob> b(new TBlob());
    b->SetAsString("old");
    b->EnableRollback();
    b->SetAsString("new");
    b->SetUseRollback(true);
    if (commit)
      b->Commit();
    else
      b->Cancel();
    EXPECT_FALSE(b->GetUseRollback());
    EXPECT_FALSE(b->HasRollback());
    EXPECT_EQ(b->GetAsString(), commit ? "new" : "old");
  }
}

TEST(Blob, CopyNeedsCachedMode) {
  TSharedRef<TBlob> b(new TBlob());
  // A plain new blob refuses SaveToRollback with this message.
  EXPECT_EQ(MessageOf<Exception>([&] { b->SaveToRollback(); }), "Blob must be in cached mode");
}

// Clone(true) builds a plain TBlob from the rollback copy. It keeps IsUnicode but not rollback,
// and the source stops reading its copy. Clone() shares the data object, raising its count to 2.
// Clone(false, false) gives an empty blob.
TEST(Blob, ClonesShareContent) {
  TSharedRef<TBlob> b(new TCompressedBlob(true));
  b->SetAsWideString(u"before");
  b->EnableRollback();
  b->SetAsWideString(u"after");
  TSharedRef<TBlob> old(b->Clone(true));
  TSharedRef<TBlob> now(b->Clone());
  TSharedRef<TBlob> empty(b->Clone(false, false));
  EXPECT_STREQ(old->ClassName(), "TBlob");
  EXPECT_TRUE(old->IsUnicode);
  EXPECT_FALSE(old->RollbackEnabled);
  EXPECT_FALSE(b->GetUseRollback());
  EXPECT_EQ(old->GetAsWideString(), u"before");
  EXPECT_EQ(now->GetAsWideString(), u"after");
  EXPECT_EQ(now->GetData(), b->GetData());
  EXPECT_EQ(b->GetData()->RefCount(), 2);
  EXPECT_TRUE(empty->IsEmpty());
}

// A blob that is not UTF-16 stores wide text as UTF-8, so "é" becomes C3 A9. GetSizeUnicode still
// reports 4 bytes for the two UTF-16 units, and GetSizeAnsi asserts on this kind of blob. A UTF-16
// blob stores the 3 UTF-8 bytes as 2 units, which is 4 bytes.
TEST(Blob, TextViews) {
  {
    TSharedRef<TBlob> b(new TBlob());
    b->SetAsWideString(u"h\u00e9");  // stored as UTF-8
    EXPECT_EQ(b->GetAsBytes(), (std::vector<uint8_t>{'h', 0xC3, 0xA9}));
    EXPECT_EQ(b->GetAsWideString(), u"h\u00e9");
    EXPECT_EQ(b->GetSizeUnicode(), 4u);
    EXPECT_THROW(b->GetSizeAnsi(), EAssertionFailed);
    EXPECT_EQ(b->GetAnsiPos(7), 3u);
  }
  {
    TSharedRef<TBlob> b(new TBlob(true));
    b->SetAsString("h\xC3\xA9");
    EXPECT_EQ(b->GetSize(), 4u);
    EXPECT_EQ(b->GetAsString(), "h\xC3\xA9");
    EXPECT_EQ(b->GetSizeAnsi(), 3u);
    EXPECT_EQ(b->GetUnicodePos(3), 6u);
    // An odd byte size: the last unit's missing high byte reads as zero.
    b->SetAsBytes({'a', 0, 'b'});
    EXPECT_EQ(b->GetAsWideString(), std::u16string(u"a") + u'b');
  }
}

// Turning on UTF-16 re-encodes content that is already stored, so 3 bytes become 6. On an empty
// blob it only sets the flag.
TEST(Blob, SwitchingToUtf16ReencodesTheText) {
  TSharedRef<TBlob> b(new TBlob());
  b->SetAsString("abc");
  b->SetIsUnicode(true);
  EXPECT_EQ(b->GetSize(), 6u);
  EXPECT_EQ(b->GetAsWideString(), u"abc");
  TSharedRef<TBlob> e(new TBlob());
  e->SetIsUnicode(true);
  EXPECT_TRUE(e->IsUnicode);
  EXPECT_EQ(e->GetSize(), 0u);
}

// Compress refills pieces in order up to maxSize each. Sizes 3, 5, 5 with 8 become 8 + 5. With 0,
// everything merges into one piece of 13. Empty pieces disappear. A piece larger than maxSize
// keeps its capacity, e.g. 20, but is filled only up to maxSize.
TEST(Blob, CompressMergesPieces) {
  struct Case {
    std::vector<int32_t> used;  // pieces of capacity equal to their use
    int32_t maxSize;
    PieceList expected;
  };
  const Case cases[] = {
      {{3, 5, 5}, 8, {{8, 8}, {8, 5}}},
      {{3, 5, 5}, 0, {{13, 13}}},
      {{8, 2, 0, 3}, 8, {{8, 8}, {8, 5}}},
      {{3, 20, 5}, 8, {{8, 8}, {20, 8}, {8, 8}, {8, 4}}},  // a piece larger than MaxSize
      // Two such pieces in a row: the second is read before it is refilled.
      {{1, 5, 7, 2}, 2, {{2, 2}, {5, 2}, {2, 2}, {7, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 1}}},
      {{4}, 8, {{4, 4}}},
  };
  for (const auto& c : cases) {
    // The row index comes from the element's distance to the start of the array.
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    TSharedRef<TBlob> b(new TBlob());
    TCRBlobData* d = b->GetData();
    std::vector<uint8_t> all;
    uint8_t next = 1;
    for (int32_t u : c.used) {
      PPieceHeader p;
      // AllocPiece asserts on size 0, so an unused piece gets capacity 1.
      d->AllocPiece(p, u ? u : 1);
      for (int32_t i = 0; i < u; ++i) {
        // Bytes are numbered consecutively from 1 across all pieces, so any lost or reordered byte
        // shows in the final comparison.
        static_cast<uint8_t*>(TCRBlobData::PieceData(p))[i] = next;
        all.push_back(next++);
      }
      p->Used = u;
      d->AppendPiece(p);
    }
    b->Compress(c.maxSize);
    EXPECT_EQ(Pieces(b.get()), c.expected) << c.maxSize;
    EXPECT_EQ(b->GetAsBytes(), all) << c.maxSize;
  }
}

// ShrinkPieces cuts each piece's capacity down to its use, 4 to 2 here. FreePiece unlinks and
// frees the only piece, and asking for a 0-byte piece asserts.
TEST(Blob, PiecesShrinkToTheirUse) {
  TSharedRef<TBlob> b(new TBlob());
  b->Write(0, 4, "abcd");
  b->Truncate(2);
  b->ShrinkPieces();
  EXPECT_EQ(Pieces(b.get()), (PieceList{{2, 2}}));
  PPieceHeader p = b->FirstPiece();
  b->FreePiece(p);
  EXPECT_EQ(b->FirstPiece(), nullptr);
  EXPECT_THROW(b->AllocPiece(p, 0), EAssertionFailed);
}

namespace {

// A stream that announces more bytes than it delivers.
class ShortStream : public TStream {
public:
  std::string bytes;
  int64_t announced = 0;
  int64_t position = 0;
  // Size reports the announced length, not the bytes actually held.
  int64_t Size() override { return announced; }
  // The origin is ignored and every offset is taken from the start, which is enough for a seek to
  // the beginning.
  int64_t Seek(int64_t offset, TSeekOrigin) override { return position = offset; }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>(count, int64_t(bytes.size()) - position);
    // Reading at or past the end of the held bytes returns 0, which ends a load early.
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes.data() + position, size_t(n));
    position += n;
    return n;
  }
};

}  // namespace

// 200000 bytes replace the old content. Saving replaces the stream's 10 bytes from the start even
// though its position is 4. Loading an empty stream empties the blob.
TEST(Blob, StreamsCopyWholeContent) {
  TSharedRef<TBlob> b(new TBlob());
  const auto data = Seq(200000, 3);  // more than one stream chunk
  TMemoryStream in;
  in.WriteBuffer(data.data(), int64_t(data.size()));
  b->SetAsString("old");
  b->LoadFromStream(in);
  EXPECT_EQ(b->GetAsBytes(), data);

  TMemoryStream out;
  out.WriteBuffer("0123456789", 10);  // replaced, not appended to
  out.SetPosition(4);
  b->SaveToStream(out);
  ASSERT_EQ(out.Size(), int64_t(data.size()));
  EXPECT_EQ(std::memcmp(out.Memory(), data.data(), data.size()), 0);

  TMemoryStream empty;
  b->LoadFromStream(empty);
  EXPECT_EQ(b->GetSize(), 0u);
}

// Although the position starts at 3, all six bytes arrive, so the load reads from the start. It
// stops when Read returns 0 and ignores the 100000 announced.
TEST(Blob, ShortStreamStoresOnlyWhatWasRead) {
  TSharedRef<TBlob> b(new TBlob());
  ShortStream in;
  in.bytes = "abcdef";
  in.announced = 100000;
  in.position = 3;
  b->LoadFromStream(in);
  EXPECT_EQ(b->GetAsString(), "abcdef");
}

// Putting the object in a variant and taking it back out adds no reference, so the count stays 1.
// An empty variant, a null one and a null object reference all give null. A plain integer asserts,
// and a reference to a non-shared object throws.
TEST(SharedObject, TravelsInVariants) {
  auto* obj = new TVariantObject();
  EXPECT_TRUE(obj->Value.IsEmpty());
  Variant v = 5;
  obj->ToVariant(v);
  EXPECT_EQ(v.VarType(), 0x400D);
  EXPECT_EQ(TSharedObject::FromVariant(v), obj);
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(TSharedObject::FromVariant(Variant()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Variant::Null()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Variant::ObjectRef(nullptr)), nullptr);
  EXPECT_THROW(TSharedObject::FromVariant(Variant(5)), EAssertionFailed);
  TMemoryStream notShared;
  EXPECT_EQ(MessageOf<Exception>([&] { TSharedObject::FromVariant(Variant::ObjectRef(&notShared)); }),
            "Invalid SharedObject");
  obj->Free();
}
