// The record cache: navigation, record numbers, hidden records, bookmarks
// and stale positions, and editing with the database hooks first.
#include <gtest/gtest.h>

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
  s.FilterFunc = [&s](void* rec) {
    int32_t v;
    std::memcpy(&v, static_cast<char*>(rec) + s.Field(0)->DataOffset, 4);
    return v != 20 && v != 40;
  };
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
  {
    RecBuf buf(s, false);
    s.GetRecord(buf);
    char out[16];
    uint16_t len = 0;
    bool isNull = true;
    s.GetField(s.Field(1), buf, out, len, false, isNull);
    EXPECT_EQ(std::string(out, len), "old");
  }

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
  RecBuf check(s, false);
  s.GetRecord(check);
  char out[16];
  uint16_t len = 0;
  bool isNull = true;
  s.GetField(s.Field(1), check, out, len, false, isNull);
  EXPECT_EQ(std::string(out, len), "new");
}

TEST(RecordCache, UpdateThatHidesTheRecordLowersTheCount) {
  TestStore s;
  Fill(s, 3);
  s.FilterFunc = [&s](void* rec) {
    int32_t v;
    std::memcpy(&v, static_cast<char*>(rec) + s.Field(0)->DataOffset, 4);
    return v >= 0;
  };
  s.SetRecordNo(2);
  RecBuf buf(s, false);
  s.GetRecord(buf);
  const int32_t v = -1;
  s.PutField(s.Field(0), buf, &v, 4);
  s.UpdateRecord(buf);
  EXPECT_EQ(s.RecordCount, 2);
  EXPECT_NE(s.GetCurrentItem(), nullptr);
}
