// The record cache: navigation, record numbers, hidden records, bookmarks
// and stale positions, and editing with the database hooks first.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "recorddata/MemData.h"
#include "tests/recorddata/StoreFixture.h"

namespace {

// The values of the visible records, walked from the start, with their numbers.
std::vector<std::pair<int32_t, int32_t>> Walk(TestStore& s) {
  std::vector<std::pair<int32_t, int32_t>> out;
  s.SetToBegin();
  RecBuf buf(s, false);
  for (;;) {
    s.GetNextRecord(buf);
    if (s.Eof()) break;
    out.emplace_back(CurrentInt(s), s.GetRecordNo());
  }
  return out;
}

void Fill(TestStore& s, int count) {
  OpenIntStore(s);
  for (int i = 1; i <= count; ++i) AppendInt(s, i * 10);
}

// A filter on the first field: keeps the records whose value passes Keep.
void FilterInts(TestStore& s, std::function<bool(int32_t)> Keep) {
  s.FilterFunc = [&s, Keep](void* rec) {
    int32_t v;
    std::memcpy(&v, static_cast<char*>(rec) + s.Field(0)->DataOffset, 4);
    return Keep(v);
  };
}

// The text of a field of the current record.
std::string CurrentText(TestStore& s, int field) {
  RecBuf buf(s, false);
  s.GetRecord(buf);
  char out[64];
  uint16_t len = 0;
  bool isNull = true;
  s.GetField(s.Field(field), buf, out, len, false, isNull);
  return std::string(out, len);
}

}  // namespace

TEST(RecordCache, EmptyList) {
  TestStore s;
  OpenIntStore(s);
  s.FEof = false;
  s.SetToBegin();
  EXPECT_FALSE(s.FEof);
  EXPECT_TRUE(s.Bof());
  s.GetNextRecord(nullptr);
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.GetRecordNo(), 0);
  s.SetRecordNo(1);
  EXPECT_EQ(s.GetCurrentItem(), nullptr);
  EXPECT_FALSE(s.SetCurrentItem(nullptr));
}

TEST(RecordCache, WalksForwardAndBackwardPastTheEnds) {
  TestStore s;
  Fill(s, 3);
  EXPECT_EQ(s.RecordCount, 3);
  EXPECT_EQ(Walk(s), (std::vector<std::pair<int32_t, int32_t>>{{10, 1}, {20, 2}, {30, 3}}));
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.GetRecordNo(), 0);
  s.GetNextRecord(nullptr);
  EXPECT_TRUE(s.Eof());

  s.GetPriorRecord(nullptr);
  EXPECT_EQ(CurrentInt(s), 30);
  s.GetPriorRecord(nullptr);
  s.GetPriorRecord(nullptr);
  EXPECT_EQ(s.GetRecordNo(), 1);
  s.GetPriorRecord(nullptr);
  EXPECT_TRUE(s.Bof());
  EXPECT_FALSE(s.Eof());

  s.SetRecordNo(2);
  EXPECT_EQ(CurrentInt(s), 20);
  s.SetRecordNo(9);
  EXPECT_EQ(CurrentInt(s), 20);
}

TEST(RecordCache, InsertBeforeTheSecondOfTenRenumbersBackward) {
  TestStore s;
  Fill(s, 10);
  s.SetRecordNo(2);
  AppendInt(s, 0);  // appended at the end: number 11
  EXPECT_EQ(s.GetRecordNo(), 11);

  s.SetRecordNo(2);
  RecBuf buf(s);
  const int32_t v = 15;
  s.PutField(s.Field(0), buf, &v, 4);
  s.InsertRecord(buf);
  EXPECT_EQ(s.GetRecordNo(), 2);
  EXPECT_EQ(s.RecordCount, 12);
  EXPECT_NE(s.RecordNoOffset, 0);  // only the first record was renumbered
  EXPECT_LE(int32_t(s.FirstItem->Order), 0);

  const auto walked = Walk(s);
  ASSERT_EQ(walked.size(), 12u);
  const int32_t values[] = {10, 15, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(walked[i].first, values[i]);
    EXPECT_EQ(walked[i].second, i + 1);
  }
  for (int n : {12, 1, 7, 2}) {
    s.SetRecordNo(n);
    EXPECT_EQ(CurrentInt(s), values[n - 1]) << n;
  }
}

TEST(RecordCache, InsertIntoAnEmptyListIsFirstLastAndCurrent) {
  TestStore s;
  OpenIntStore(s);
  RecBuf buf(s);
  s.InsertRecord(buf);
  EXPECT_EQ(s.FirstItem, s.LastItem);
  EXPECT_EQ(s.GetCurrentItem(), s.FirstItem);
  EXPECT_EQ(s.GetRecordNo(), 1);
  EXPECT_EQ(s.RecordNoOffset, 0);
}

TEST(RecordCache, FilteredRecordsAreSkippedAndUnnumbered) {
  TestStore s;
  Fill(s, 5);
  FilterInts(s, [](int32_t v) { return v != 20 && v != 40; });
  s.FilterUpdated();
  EXPECT_EQ(s.RecordCount, 3);
  EXPECT_EQ(Walk(s), (std::vector<std::pair<int32_t, int32_t>>{{10, 1}, {30, 2}, {50, 3}}));
  PItemHeader second = s.FirstItem->Next;
  EXPECT_EQ(int32_t(second->Order), 0);
  EXPECT_TRUE(s.OmitRecord(second));

  // A hidden current record reads as the next visible one.
  s.CurrentItem = second;
  EXPECT_EQ(CurrentInt(s), 30);
  EXPECT_EQ(s.GetRecordNo(), 2);
}

TEST(RecordCache, SetRecordNoFromAHiddenFirstRecord) {
  TestStore s;
  OpenIntStore(s);
  FilterInts(s, [](int32_t v) { return v != 30; });
  AppendInt(s, 10);
  for (int32_t v : {20, 30}) {  // each inserted before the first visible record
    s.SetRecordNo(1);
    RecBuf buf(s);
    s.PutField(s.Field(0), buf, &v, 4);
    s.InsertRecord(buf);
  }
  // The hidden first record carries no number of its own, whatever
  // Order + RecordNoOffset says.
  ASSERT_TRUE(s.OmitRecord(s.FirstItem));
  s.SetToBegin();
  s.SetRecordNo(1);
  ASSERT_NE(s.GetCurrentItem(), nullptr);
  EXPECT_EQ(CurrentInt(s), 20);
  s.SetRecordNo(2);
  EXPECT_EQ(CurrentInt(s), 10);
}

TEST(RecordCache, AFilteringCloneBorrowsTheScratchBufferOfItsSource) {
  TestStore s({{"N", dtInt32}, {"C", dtInt32}});
  s.Open();
  s.Field(1)->FieldDescKind = fdkCalculated;
  s.InitRecordSize();
  s.InitCalcDataSize();
  s.BlockManager->RecordSize = s.RecordSize;
  AppendInt(s, 10);
  TestStore clone;
  clone.CloneFrom(&s);
  clone.FilterFunc = [](void*) { return true; };
  clone.FilterUpdated();
  clone.SetToBegin();
  clone.GetNextRecord(nullptr);
  ASSERT_NE(s.CalcRecBuf, nullptr);
  EXPECT_EQ(clone.CalcRecBuf, s.CalcRecBuf);
  clone.Close();  // the source still owns it
}

// The values a store visits stepping forward from where it stands, at most
// Limit of them (a walk over freed slots would not end by itself).
std::vector<int32_t> StepForward(TestStore& s, size_t Limit = 10) {
  std::vector<int32_t> out;
  RecBuf buf(s, false);
  while (out.size() < Limit) {
    s.GetNextRecord(buf);
    if (s.Eof()) break;
    out.push_back(CurrentInt(s));
  }
  return out;
}

TEST(RecordCache, ACloneOnARecordItsSourceDeletesStandsNowhere) {
  TestStore s;
  Fill(s, 5);
  TestStore clone;
  clone.CloneFrom(&s);
  clone.SetRecordNo(2);
  ASSERT_EQ(CurrentInt(clone), 20);
  s.SetRecordNo(2);
  s.DeleteRecord();
  EXPECT_EQ(clone.GetCurrentItem(), nullptr);
  EXPECT_EQ(StepForward(clone), (std::vector<int32_t>{10, 30, 40, 50}));
  EXPECT_TRUE(clone.Eof());
}

TEST(RecordCache, ACloneSurvivesItsSourceDeletingEveryRecord) {
  TestStore s;
  Fill(s, 5);
  TestStore clone;
  clone.CloneFrom(&s);
  clone.SetRecordNo(2);
  TestStore grandclone;
  grandclone.CloneFrom(&clone);
  grandclone.SetRecordNo(4);
  s.SetToBegin();
  s.GetNextRecord(nullptr);
  while (s.GetCurrentItem()) s.DeleteRecord();
  EXPECT_EQ(clone.GetCurrentItem(), nullptr);
  EXPECT_EQ(grandclone.GetCurrentItem(), nullptr);
  EXPECT_TRUE(StepForward(clone).empty());
  EXPECT_TRUE(clone.Eof());
  EXPECT_TRUE(StepForward(grandclone).empty());
}

TEST(RecordCache, BookmarksReturnAndCompare) {
  TestStore s;
  Fill(s, 5);
  TRecBookmark none, third, fifth;
  s.SetToBegin();
  s.GetBookmark(&none);
  EXPECT_EQ(none.Order, -1);
  s.SetRecordNo(3);
  s.GetBookmark(&third);
  s.SetRecordNo(5);
  s.GetBookmark(&fifth);
  EXPECT_EQ(third.Order, 3);
  s.SetToBookmark(&third);
  EXPECT_EQ(CurrentInt(s), 30);
  EXPECT_TRUE(s.BookmarkValid(&third));
  EXPECT_FALSE(s.BookmarkValid(nullptr));
  EXPECT_EQ(s.CompareBookmarks(&third, &fifth), -1);
  EXPECT_EQ(s.CompareBookmarks(&fifth, &third), 1);
  EXPECT_EQ(s.CompareBookmarks(&third, &third), 0);
  EXPECT_EQ(s.CompareBookmarks(&third, nullptr), -1);
  EXPECT_EQ(s.CompareBookmarks(nullptr, &third), 1);
  EXPECT_EQ(s.CompareBookmarks(nullptr, nullptr), 0);

  // Bookmarks of another list compare by their record numbers.
  TRecBookmark foreign{s.DataID + 100, nullptr, 4};
  EXPECT_EQ(s.CompareBookmarks(&third, &foreign), -1);
}

TEST(RecordCache, StaleBookmarksAndItemsAreRefusedWithoutTouchingFreedMemory) {
  TestStore s;
  Fill(s, 40);  // two blocks of items
  s.SetRecordNo(3);
  TRecBookmark mark;
  s.GetBookmark(&mark);
  PItemHeader item = s.GetCurrentItem();

  s.DeleteRecord();  // the slot is free, its block still allocated
  EXPECT_FALSE(s.IsLiveItem(item));
  EXPECT_FALSE(s.SetCurrentItem(item));
  s.SetToBookmark(&mark);  // falls back to record number 3
  EXPECT_EQ(CurrentInt(s), 40);

  // Every block goes back to the system once the list is empty.
  s.SetToBegin();
  s.GetNextRecord(nullptr);
  while (s.GetCurrentItem()) s.DeleteRecord();
  EXPECT_EQ(s.FirstItem, nullptr);
  EXPECT_FALSE(s.SetCurrentItem(item));
  s.SetToBookmark(&mark);
  EXPECT_EQ(s.GetCurrentItem(), nullptr);
  EXPECT_FALSE(s.BookmarkValid(&mark));
  TRecBookmark other = mark;
  other.Item = nullptr;
  other.Order = 1;
  EXPECT_EQ(s.CompareBookmarks(&mark, &other), 1);

  // Reopening takes a new identity, so old bookmarks are not this list's.
  const int32_t id = s.DataID;
  s.Close();
  OpenIntStore(s);
  EXPECT_NE(s.DataID, id);
}

TEST(RecordCache, DeleteMovesToTheSuccessorOrPredecessor) {
  TestStore s;
  Fill(s, 3);
  s.SetRecordNo(2);
  s.DeleteRecord();
  EXPECT_EQ(CurrentInt(s), 30);
  EXPECT_EQ(s.GetRecordNo(), 2);
  EXPECT_EQ(s.RecordCount, 2);
  s.DeleteRecord();  // the last: its predecessor becomes current
  EXPECT_EQ(CurrentInt(s), 10);
  EXPECT_EQ(s.GetRecordNo(), 1);
  s.DeleteRecord();  // the only one
  EXPECT_EQ(s.RecordCount, 0);
  EXPECT_TRUE(s.Bof());
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.FirstItem, nullptr);
  EXPECT_EQ(s.LastItem, nullptr);
}

TEST(RecordCache, AThrowingHookLeavesTheCacheAsItWas) {
  TestStore s({{"N", dtInt32}, {"E", dtExtString, 10}});
  s.Open();
  for (int32_t v : {1, 2}) {
    RecBuf buf(s);
    s.PutField(s.Field(0), buf, &v, 4);
    s.PutField(s.Field(1), buf, "old", 3);
    s.AppendRecord(buf);
  }
  s.SetRecordNo(1);
  PItemHeader current = s.GetCurrentItem();
  auto fail = [] { throw std::runtime_error("database refused"); };

  s.OnInsertRecord = fail;
  {
    RecBuf buf(s);
    EXPECT_THROW(s.InsertRecord(buf), std::runtime_error);
    EXPECT_THROW(s.AppendRecord(buf), std::runtime_error);
  }
  EXPECT_EQ(s.RecordCount, 2);
  EXPECT_EQ(Walk(s).size(), 2u);

  s.SetRecordNo(1);
  s.OnUpdateRecord = fail;
  {
    RecBuf buf(s, false);
    s.GetRecord(buf);
    s.AddRefComplexFields(buf, false);
    const int32_t v = 99;
    s.PutField(s.Field(0), buf, &v, 4);
    s.PutField(s.Field(1), buf, "new", 3);
    EXPECT_THROW(s.PostRecord(buf), std::runtime_error);
    EXPECT_FALSE(s.InPostRecord);
    s.CancelRecord(buf);
  }
  EXPECT_EQ(CurrentInt(s), 1);
  EXPECT_EQ(CurrentText(s, 1), "old");

  s.OnDeleteRecord = fail;
  EXPECT_THROW(s.DeleteRecord(), std::runtime_error);
  EXPECT_EQ(s.GetCurrentItem(), current);
  EXPECT_EQ(s.RecordCount, 2);
}

TEST(RecordCache, PostReplacesTheCurrentRecord) {
  TestStore s({{"N", dtInt32}, {"E", dtExtString, 10}});
  s.Open();
  {
    RecBuf buf(s);
    s.PutField(s.Field(1), buf, "old", 3);
    s.AppendRecord(buf);
  }
  s.SetRecordNo(1);
  RecBuf buf(s, false);
  s.GetRecord(buf);
  s.AddRefComplexFields(buf, false);
  s.PutField(s.Field(1), buf, "new", 3);
  s.PostRecord(buf);
  EXPECT_EQ(CurrentText(s, 1), "new");
}

TEST(RecordCache, UpdateThatHidesTheRecordLowersTheCount) {
  TestStore s;
  Fill(s, 3);
  FilterInts(s, [](int32_t v) { return v >= 0; });
  s.SetRecordNo(2);
  RecBuf buf(s, false);
  s.GetRecord(buf);
  const int32_t v = -1;
  s.PutField(s.Field(0), buf, &v, 4);
  s.UpdateRecord(buf);
  EXPECT_EQ(s.RecordCount, 2);
  EXPECT_NE(s.GetCurrentItem(), nullptr);
}

namespace {

// A record cache with a value of every complex kind; the text of the heap
// field is long enough to come from the system heap.
struct ComplexStore {
  ComplexStore() {
    s.Open();
    s.OnInsertRecord = s.OnUpdateRecord = s.OnDeleteRecord = [this] {
      if (refuse) throw std::runtime_error("database refused");
    };
  }
  // A fresh record buffer with its own complex values, filled from text.
  void* NewRecord(const std::string& text) {
    void* buf = nullptr;
    s.AllocRecBuf(buf);
    s.InitRecord(buf);
    s.CreateComplexFields(buf, true);
    Write(buf, text);
    return buf;
  }
  // The current record with copies of its non-blob values (its blob is shared).
  void* EditCurrent() {
    void* buf = nullptr;
    s.AllocRecBuf(buf);
    s.GetRecord(buf);
    s.CreateComplexFields(buf, false);
    s.CopyComplexFields(TMemData::ItemRecord(s.GetCurrentItem()), buf, false);
    return buf;
  }
  void Write(void* buf, const std::string& text) {
    s.PutFieldAsVariant(s.Field(0), buf, Variant(std::string(2100, 'x') + text));
    s.PutFieldAsVariant(s.Field(1), buf, Variant(text));
    s.PutFieldAsVariant(s.Field(2), buf, Variant(text));
    s.PutFieldAsVariant(s.Field(3), buf, Variant(text));
  }
  // The values of the visible records, each checked to agree in all fields.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    s.SetToBegin();
    RecBuf buf(s, false);
    for (;;) {
      s.GetNextRecord(buf);
      if (s.Eof()) break;
      Variant v;
      s.GetFieldValueAsVariant(s.Field(1), buf, v);
      const std::string text = v.AsString();
      s.GetFieldValueAsVariant(s.Field(0), buf, v);
      EXPECT_EQ(v.AsString(), std::string(2100, 'x') + text);
      s.GetFieldValueAsVariant(s.Field(2), buf, v);
      EXPECT_EQ(v.AsBytes(), std::vector<uint8_t>(text.begin(), text.end()));
      s.GetFieldValueAsVariant(s.Field(3), buf, v);
      EXPECT_EQ(v.AsString(), text);
      out.push_back(text);
    }
    return out;
  }

  TestStore s{{{"E", dtExtString, 3000}, {"V", dtVariant}, {"B", dtBlob}, {"M", dtMemo}}};
  bool refuse = false;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST(RecordCache, ComplexValuesAreReleasedOnceWhateverHappensToTheirRecord) {
  // Run under the sanitizers: a value released twice or never fails there.
  ComplexStore c;
  for (const char* text : {"one", "two", "three"}) {
    void* buf = c.NewRecord(text);
    c.s.AppendRecord(buf);  // the record takes the buffer's values
    c.s.FreeRecBuf(buf);
  }
  EXPECT_EQ(c.s.GetBlob(c.s.Field(2), TMemData::ItemRecord(c.s.FirstItem))->RefCount(), 1);

  c.refuse = true;
  void* refused = c.NewRecord("refused");
  EXPECT_THROW(c.s.AppendRecord(refused), std::runtime_error);
  c.s.FreeComplexFields(refused, true);  // still the buffer's own
  c.s.FreeRecBuf(refused);

  c.s.SetRecordNo(1);
  void* edit = c.EditCurrent();
  c.Write(edit, "ONE");
  EXPECT_THROW(c.s.PostRecord(edit), std::runtime_error);
  c.s.CancelRecord(edit);  // the blob goes back, the copies go
  c.s.FreeRecBuf(edit);
  EXPECT_EQ(c.Texts(), (Texts{"one", "two", "three"}));
  c.s.SetRecordNo(1);
  EXPECT_THROW(c.s.DeleteRecord(), std::runtime_error);

  c.refuse = false;
  c.s.SetRecordNo(2);
  edit = c.EditCurrent();
  c.Write(edit, "TWO");
  c.s.PostRecord(edit);  // the old values go, the edited ones stay
  c.s.FreeRecBuf(edit);
  c.s.SetRecordNo(3);
  edit = c.EditCurrent();
  c.Write(edit, "THREE");
  c.s.CancelRecord(edit);
  c.s.FreeRecBuf(edit);
  EXPECT_EQ(c.Texts(), (Texts{"one", "TWO", "three"}));

  c.s.SetRecordNo(1);
  c.s.DeleteRecord();
  EXPECT_EQ(c.Texts(), (Texts{"TWO", "three"}));
  c.s.Close();  // the remaining records' values go with the data
  c.s.Open();
  EXPECT_EQ(c.Texts(), Texts{});
}

TEST(RecordCache, ReopenRefiltersWhenAFilterTextIsSet) {
  struct Counting : TestStore {
    Counting() : TestStore({{"N", dtInt32}}) {}
    void FilterUpdated() override {
      ++refilters;
      TestStore::FilterUpdated();
    }
    int refilters = 0;
  } s;
  s.Open();
  s.Reopen();
  EXPECT_EQ(s.refilters, 0);
  s.SetFilterText("N > 1");
  s.Reopen();
  EXPECT_EQ(s.refilters, 1);
  EXPECT_TRUE(s.Eof());
}
