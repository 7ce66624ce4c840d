// Cached updates of the record cache: rollback values, revert, cancel,
// apply runs with suspend and retry, callbacks that change the store under
// the run, commit, restore, and record counts with deleted records shown.
// Run under the sanitizers too: every heap string and blob must be released
// exactly once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "recorddata/MemData.h"
#include "tests/recorddata/StoreFixture.h"
#include "tests/support/MessageOf.h"

namespace {

using Names = std::vector<std::string>;

// Bit masks over the item statuses. Deleted records are left out, so they are hidden unless a test
// adds the bit.
constexpr TItemTypes Shown = (1u << isUnmodified) | (1u << isUpdated) | (1u << isAppended);
constexpr TUpdateRecKinds AllKinds = (1u << ukUpdate) | (1u << ukInsert) | (1u << ukDelete);

// A heap text, a blob holding the same text, and a number.
struct CacheFixture : ::testing::Test {
  // A 20-character heap text, a blob and an int32. N is never written.
  CacheFixture() : s({{"Name", dtExtString, 20}, {"B", dtBlob}, {"N", dtInt32}}) {}

  void SetUp() override {
    s.FilterItemTypes = Shown;
    // a, b and c are appended before cached updates are on, so they start unmodified and without
    // cache entries.
    s.Open();
    for (const char* name : {"a", "b", "c"}) Append(name);
    s.CachedUpdates = true;
    s.AllocRecBuf(newBuf);
    s.AllocRecBuf(oldBuf);
    // These two buffers are what the apply callbacks read as the new and the old values.
    s.SetCacheRecBufs(newBuf, oldBuf);
  }
  void TearDown() override {
    // The store is closed before the buffers it was given are freed.
    s.Close();
    s.FreeRecBuf(newBuf);
    s.FreeRecBuf(oldBuf);
  }

  // Field 0 and field 1 get the same text, so NameOf can check that they agree.
  void Write(void* buf, const std::string& name) {
    s.PutFieldAsVariant(s.Field(0), buf, Variant(name));
    s.PutFieldAsVariant(s.Field(1), buf, Variant(name));
  }
  void Append(const std::string& name) {
    RecBuf buf(s);
    Write(buf, name);
    s.AppendRecord(buf);
  }
  // Edits the current record the way a record set does: own copies of the
  // heap values, the blob shared and written with its rollback copy.
  void Update(const std::string& name) {
    RecBuf buf(s, false);
    s.GetRecord(buf);
    s.CreateComplexFields(buf, false);
    // The heap values are copied so that the edit does not share them with the stored record.
    s.CopyComplexFields(TMemData::ItemRecord(s.GetCurrentItem()), buf, false);
    Write(buf, name);
    s.PostRecord(buf);
  }
  // Searches every item in the list, deleted ones included, and returns what SetCurrentItem
  // returns. It gives false when no record has the name.
  bool Go(const std::string& name) {
    for (PItemHeader item = s.FirstItem; item; item = item->Next)
      if (NameOf(TMemData::ItemRecord(item)) == name) return s.SetCurrentItem(item);
    return false;
  }
  std::string NameOf(void* rec) {
    Variant v, b;
    s.GetFieldValueAsVariant(s.Field(0), rec, v);
    s.GetFieldValueAsVariant(s.Field(1), rec, b);
    // A null blob counts as empty bytes.
    const std::vector<uint8_t> bytes = b.IsNull() ? std::vector<uint8_t>() : b.AsBytes();
    EXPECT_EQ(v.AsString(), std::string(bytes.begin(), bytes.end())) << "blob and text disagree";
    return v.AsString();
  }
  std::string OldName() {
    RecBuf buf(s, false);
    s.GetOldRecord(buf);
    Variant v;
    s.GetFieldValueAsVariant(s.Field(0), buf, v);
    // A blob read from a raw copy shows the copy's own content.
    return v.AsString();
  }
  // Walks only the records the filter lets through and checks that RecordCount agrees with the
  // number seen.
  Names Visible() {
    Names names;
    RecBuf buf(s, false);
    s.SetToBegin();
    for (s.GetNextRecord(buf); !s.Eof(); s.GetNextRecord(buf)) names.push_back(NameOf(buf));
    EXPECT_EQ(s.RecordCount, int32_t(names.size())) << "RecordCount against the visible records";
    return names;
  }
  int Entries() {
    int n = 0;
    for (TCacheItem* e = s.FirstCacheItem; e; e = e->Next) ++n;
    return n;
  }
  std::string NewName() { return NameOf(newBuf); }

  TestStore s;
  void* newBuf = nullptr;
  void* oldBuf = nullptr;
};

}  // namespace

// Two updates leave one entry, and its rollback holds "b" from before the first. Reverting removes
// the entry.
TEST_F(CacheFixture, UpdatingTwiceKeepsTheValuesFromBeforeTheFirstUpdate) {
  ASSERT_TRUE(Go("b"));
  Update("b1");
  Update("b2");
  EXPECT_EQ(s.GetUpdateStatus(), isUpdated);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(OldName(), "b");
  EXPECT_EQ(NameOf(TMemData::ItemRecord(s.GetCurrentItem()->Rollback)), "b");
  s.RevertRecord();
  EXPECT_EQ(s.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(Visible(), (Names{"a", "b", "c"}));
}

// A record that is appended and then deleted takes its cache entry with it, so nothing is pending.
TEST_F(CacheFixture, InsertingThenDeletingBeforeApplyingLeavesNoTrace) {
  s.SetToEnd();
  Append("d");
  EXPECT_EQ(s.GetUpdateStatus(), isAppended);
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(s.RecordCount, 4);
  s.DeleteRecord();
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(Visible(), (Names{"a", "b", "c"}));
  EXPECT_FALSE(s.UpdatesPending());
}

// Deleting an updated record puts its first values back into the record and hides it. Reverting
// shows it again.
TEST_F(CacheFixture, DeletingAnUpdatedRecordPutsItsFirstValuesBack) {
  ASSERT_TRUE(Go("b"));
  PItemHeader item = s.GetCurrentItem();
  Update("b1");
  s.DeleteRecord();
  EXPECT_EQ(item->Status, isDeleted);
  EXPECT_EQ(NameOf(TMemData::ItemRecord(item)), "b");
  EXPECT_EQ(Visible(), (Names{"a", "c"}));
  EXPECT_TRUE(s.HasUpdatedOrDeletedRecords());
  ASSERT_TRUE(s.SetCurrentItem(item));
  s.RevertRecord();
  EXPECT_EQ(Visible(), (Names{"a", "b", "c"}));
}

TEST_F(CacheFixture, SuspendedRecordsAreAppliedAgainOnRetry) {
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(Go(name));
    Update(std::string(name) + "1");
  }
  Names calls;
  std::vector<std::vector<TUpdateRecAction>> seen;
  s.OnApplyRecord = [&](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
    EXPECT_EQ(kind, ukUpdate);
    calls.push_back(NewName());
    std::vector<TUpdateRecAction> results;
    for (TCacheItem* e = s.FirstCacheItem; e; e = e->Next) results.push_back(e->Item->UpdateResult);
    seen.push_back(results);
    const size_t n = calls.size();
    // The first two calls suspend and the third asks for a retry, so every entry is marked urRetry
    // and the run starts over. From the fourth call on, records are applied. The three entries
    // remain after the run.
    action = n <= 2 ? urSuspended : n == 3 ? urRetry : urApplied;
  };
  s.ApplyUpdates(AllKinds);
  EXPECT_EQ(calls, (Names{"a1", "b1", "c1", "a1", "b1", "c1"}));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[3], (std::vector<TUpdateRecAction>{urRetry, urRetry, urRetry}));
  EXPECT_FALSE(s.UpdatesPending());
  EXPECT_EQ(Entries(), 3);
}

TEST_F(CacheFixture, CommitWithNothingAppliedAppliesEverythingFirst) {
  ASSERT_TRUE(Go("a"));
  Update("a1");
  ASSERT_TRUE(Go("b"));
  s.DeleteRecord();
  s.SetToEnd();
  Append("d");
  std::vector<TUpdateRecKind> kinds;
  s.OnApplyRecord = [&](TUpdateRecKind kind, TUpdateRecAction& action, bool last) {
    kinds.push_back(kind);
    // With one change of each kind, every call is the last of its kind.
    EXPECT_TRUE(last);  // one change of each kind
    EXPECT_TRUE(s.InCacheProcessing);
    action = urApplied;
  };
  s.CommitUpdates();
  EXPECT_EQ(kinds, (std::vector<TUpdateRecKind>{ukUpdate, ukDelete, ukInsert}));
  EXPECT_EQ(Entries(), 0);
  EXPECT_FALSE(s.InCacheProcessing);
  EXPECT_EQ(Visible(), (Names{"a1", "c", "d"}));
  for (PItemHeader item = s.FirstItem; item; item = item->Next) {
    EXPECT_EQ(item->Status, isUnmodified);
    const PItemHeader rollback = item->Rollback;  // the header is packed
    EXPECT_EQ(rollback, nullptr);
  }
}

// RestoreUpdates makes the applied update pending again, and the second run sees the same old
// value "b".
TEST_F(CacheFixture, RestoreAfterApplyingSendsTheUpdateAgainWithTheSameOldValues) {
  ASSERT_TRUE(Go("b"));
  Update("b1");
  Names olds;
  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    olds.push_back(NameOf(oldBuf));
    action = urApplied;
  };
  s.ApplyUpdates(AllKinds);
  s.RestoreUpdates();
  EXPECT_TRUE(s.UpdatesPending());
  s.ApplyUpdates(AllKinds);
  EXPECT_EQ(olds, (Names{"b", "b"}));
}

TEST_F(CacheFixture, CallbacksThatRevertCancelOrCloseEndTheRunSafely) {
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(Go(name));
    Update(std::string(name) + "1");
  }
  // Reverting the record that would come next: it is never sent.
  Names calls;
  // The first call reverts the record that would be sent next, so only a1 and c1 are sent.
  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    calls.push_back(NewName());
    if (calls.size() == 1) {
      EXPECT_TRUE(Go("b1"));
      s.RevertRecord();
    }
    action = urApplied;
  };
  s.ApplyUpdates(AllKinds);
  EXPECT_EQ(calls, (Names{"a1", "c1"}));
  EXPECT_EQ(Visible(), (Names{"a1", "b", "c1"}));

  // Cancelling every change from inside the run.
  s.RestoreUpdates();
  calls.clear();
  // Cancelling from inside the run ends it after the first call and undoes every change.
  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    calls.push_back(NewName());
    s.CancelUpdates();
    action = urApplied;
  };
  s.ApplyUpdates(AllKinds);
  EXPECT_EQ(calls, (Names{"a1"}));
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(Visible(), (Names{"a", "b", "c"}));

  // Closing the store from inside the run.
  ASSERT_TRUE(Go("a"));
  Update("a2");
  // Closing from inside the run leaves the store inactive and out of cache processing.
  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    s.Close();
    action = urApplied;
  };
  s.ApplyUpdates(AllKinds);
  EXPECT_FALSE(s.Active);
  EXPECT_FALSE(s.InCacheProcessing);
}

TEST_F(CacheFixture, ACallbackWritingTheNewBufferKeepsTheRecordsValuesUnlessApplied) {
  ASSERT_TRUE(Go("b"));
  Update("b1");
  PItemHeader item = s.GetCurrentItem();
  // The exception escapes ApplyUpdates and makes the failed record current. Its values stay b1
  // even though newBuf was changed, and the same holds for urSkip. Only urApplied copies newBuf
  // into the record.
  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction&, bool) {
    s.PutFieldAsVariant(s.Field(0), newBuf, Variant("server"));
    throw Exception("refused");
  };
  ASSERT_TRUE(Go("a"));
  EXPECT_EQ(MessageOf<Exception>([&] { s.ApplyUpdates(AllKinds); }), "refused");
  EXPECT_EQ(s.GetCurrentItem(), item);  // the failed record
  EXPECT_EQ(NameOf(TMemData::ItemRecord(item)), "b1");

  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    s.PutFieldAsVariant(s.Field(0), newBuf, Variant("server"));
    action = urSkip;
  };
  s.ApplyUpdates(AllKinds);
  EXPECT_EQ(NameOf(TMemData::ItemRecord(item)), "b1");

  s.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    s.PutFieldAsVariant(s.Field(0), newBuf, Variant("b2"));
    s.PutFieldAsVariant(s.Field(1), newBuf, Variant("b2"));
    action = urApplied;
  };
  s.ApplyUpdates(AllKinds);
  EXPECT_EQ(Visible(), (Names{"a", "b2", "c"}));
}

// With deleted records shown, a deleted record stays visible and counted until the commit removes
// it. An appended record hidden by the filter appears once the commit makes it unmodified.
TEST_F(CacheFixture, WithDeletedRecordsShownTheCountFollowsTheVisibleRecords) {
  s.SetFilterItemTypes(Shown | (1u << isDeleted));
  ASSERT_TRUE(Go("b"));
  s.DeleteRecord();
  EXPECT_EQ(Visible(), (Names{"a", "b", "c"}));
  ASSERT_TRUE(Go("b"));
  s.RevertRecord();
  EXPECT_EQ(Visible(), (Names{"a", "b", "c"}));
  ASSERT_TRUE(Go("b"));
  s.DeleteRecord();
  s.OnApplyRecord = [](TUpdateRecKind, TUpdateRecAction& action, bool) { action = urApplied; };
  s.CommitUpdates();
  EXPECT_EQ(Visible(), (Names{"a", "c"}));

  // An appended record kept out of sight shows once committed.
  s.SetFilterItemTypes((1u << isUnmodified) | (1u << isUpdated));
  s.SetToEnd();
  Append("d");
  EXPECT_EQ(Visible(), (Names{"a", "c"}));
  s.CommitUpdates();
  EXPECT_EQ(Visible(), (Names{"a", "c", "d"}));
}
