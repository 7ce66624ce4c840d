// The record store: opening and closing, clones, unique field names, field
// values and null flags in record buffers, and the blob null rule.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "recorddata/MemData.h"
#include "tests/recorddata/StoreFixture.h"
#include "tests/support/MessageOf.h"

// Each row lists the names given to the columns and the names the opened store reports. A later
// duplicate gets the first free suffix: in {"ID", "ID_1", "ID"} the third becomes ID_2 because
// ID_1 is taken. The match ignores case, so "Id" after "id" becomes Id_1. Empty names become _0
// and _1, and each repeated name counts its own suffixes, so A and B both get _1.
TEST(RecordStore, DuplicateNamesBecomeUnique) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"ID", "ID"}, {"ID", "ID_1"}},
      {{"ID", "ID", "ID"}, {"ID", "ID_1", "ID_2"}},
      {{"ID", "ID_1", "ID"}, {"ID", "ID_1", "ID_2"}},
      {{"id", "NAME", "Id"}, {"id", "NAME", "Id_1"}},
      {{"", ""}, {"_0", "_1"}},
      {{"A", "B", "A", "B"}, {"A", "B", "A_1", "B_1"}},
  };
  // The streamed column count tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(NamesAfterOpen(c.in), c.out) << c.in.size();
}

TEST(RecordStore, OpenRunsInternalOpenOnceAndCloseClearsFieldsUnlessPrepared) {
  TestStore s({{"N", dtInt32}});
  s.Open();
  // A second Open on an active store must not run InternalOpen again, so OpenCount stays 1.
  s.Open();
  EXPECT_EQ(s.OpenCount, 1);
  EXPECT_TRUE(s.Active);
  EXPECT_EQ(s.Fields->Count(), 1);
  // Closing an unprepared store drops the descriptors built by the open.
  s.Close();
  EXPECT_FALSE(s.Active);
  EXPECT_EQ(s.Fields->Count(), 0);

  // Once prepared, the descriptors survive Close, and only Unprepare drops them.
  s.Prepare();
  s.Open();
  s.Close();
  EXPECT_EQ(s.Fields->Count(), 1);
  s.Unprepare();
  EXPECT_EQ(s.Fields->Count(), 0);
}

TEST(RecordStore, FailedOpenLeavesTheStoreClosed) {
  struct Failing : TestStore {
    // The exception leaves Open, and the store must end inactive, with the cursor at both ends.
    void InternalOpen(bool) override { throw std::runtime_error("no"); }
  } s;
  EXPECT_THROW(s.Open(), std::runtime_error);
  EXPECT_FALSE(s.Active);
  EXPECT_TRUE(s.Eof() && s.Bof());
}

TEST(RecordStore, LayoutAndComplexFlagsFollowTheDescriptors) {
  // The descriptors mix a fixed-size int, a wide and a narrow string and a blob, so the offsets
  // and both complex flags can be checked.
  TestStore s({{"I", dtInt32}, {"W", dtWideString, 5}, {"S", dtString, 3}, {"B", dtBlob}});
  s.Open();
  // The int takes the four bytes before W.
  EXPECT_EQ(s.Field(1)->Offset, 4);
  // For string fields DataOffset differs from Offset: a two-byte length prefix sits at Offset, as
  // PutFieldCutsLongText reads it.
  EXPECT_EQ(s.Field(2)->DataOffset, 20);
  EXPECT_TRUE(s.HasBlobFields);
  EXPECT_TRUE(s.HasComplexFields);
  // HasFieldsOfTypes takes a set of type bits and answers whether any descriptor has one of them,
  // so the blob set matches and the memo set does not.
  TDataTypes blobs;
  blobs.set(dtBlob);
  EXPECT_TRUE(s.HasFieldsOfTypes(blobs));
  TDataTypes memos;
  memos.set(dtMemo);
  EXPECT_FALSE(s.HasFieldsOfTypes(memos));
}

TEST(RecordStore, GetFieldTrimsAndPads) {
  // V is a variable string, F is the same size but Fixed, and B holds raw bytes.
  TestStore s({{"V", dtString, 10}, {"F", dtString, 10, true}, {"B", dtBytes, 4}});
  s.Open();
  RecBuf buf(s);
  s.PutField(s.Field(0), buf, "ab   ", 5);
  s.PutField(s.Field(1), buf, "ab   ", 5);
  const uint8_t two[] = {7, 9};
  s.PutField(s.Field(2), buf, two, 2);

  struct Case {
    int field;
    bool trimVar, trimFixed;
    uint16_t len;
  };
  // The variable field is trimmed only by SetTrimVarChar, and the fixed field only by
  // SetOptionFlag. For example, in row {0, true, false, 2} the stored "ab   " reads back as "ab"
  // with length 2, while row {1, true, false, 5} leaves the fixed field's five characters.
  const Case cases[] = {
      {0, false, false, 5}, {0, true, false, 2}, {0, false, true, 5},
      {1, false, false, 5}, {1, false, true, 2}, {1, true, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    s.SetTrimVarChar(c.trimVar);
    s.SetOptionFlag(c.trimFixed);
    char dest[16];
    // Both outputs start with wrong values, so each row shows that GetField writes them.
    uint16_t len = 99;
    bool isNull = true;
    s.GetField(s.Field(c.field), buf, dest, len, false, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(len, c.len) << c.field << c.trimVar << c.trimFixed;
    EXPECT_EQ(std::string(dest, 2), "ab");
    // GetField also writes a terminator after the copied characters.
    EXPECT_EQ(dest[len], 0);
  }

  // The destination starts as ones: the two stored bytes come back with len 2, and the rest of the
  // field's four bytes are zeroed.
  uint8_t bytes[4] = {1, 1, 1, 1};
  uint16_t len = 0;
  bool isNull = true;
  s.GetField(s.Field(2), buf, bytes, len, false, isNull);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{7, 9, 0, 0}));
}

TEST(RecordStore, PutFieldCutsLongTextAndSetsTheNullFlag) {
  TestStore s({{"S", dtString, 10}, {"E", dtExtString, 10}, {"W", dtWideString, 3}});
  s.Open();
  RecBuf buf(s);
  auto* rec = static_cast<uint8_t*>(buf.get());
  // A freshly initialised record has every field null.
  for (int f = 0; f < 3; ++f) EXPECT_TRUE(s.GetNull(s.Field(f), buf));

  // Twelve characters go into a ten-character field: the length prefix must say 10 and the data
  // must hold the first ten characters and a terminator.
  s.PutField(s.Field(0), buf, "abcdefghijkl", 12);
  uint16_t prefix;
  std::memcpy(&prefix, rec + s.Field(0)->Offset, 2);
  EXPECT_EQ(prefix, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + s.Field(0)->DataOffset)), "abcdefghij");
  EXPECT_FALSE(s.GetNull(s.Field(0), buf));

  // The ext string's text is not held inline, so it is checked through GetField; it is cut to ten
  // as well.
  s.PutField(s.Field(1), buf, "abcdefghijkl", 12);
  char out[32];
  uint16_t len = 0;
  bool isNull = true;
  s.GetField(s.Field(1), buf, out, len, false, isNull);
  EXPECT_EQ(std::string(out, len), "abcdefghij");

  // For the wide field, the length counts characters: four go in and the three-character field
  // keeps "wxy".
  s.PutField(s.Field(2), buf, u"wxyz", 4);
  char16_t wide[8];
  s.GetField(s.Field(2), buf, wide, len, false, isNull);
  EXPECT_EQ(std::u16string(wide, len), u"wxy");

  // An empty string is a value and clears the null flag; only a null pointer sets it.
  s.PutField(s.Field(0), buf, "", 0);
  EXPECT_FALSE(s.GetNull(s.Field(0), buf));
  s.PutField(s.Field(0), buf, nullptr, 0);
  EXPECT_TRUE(s.GetNull(s.Field(0), buf));
  // The ext string's storage is released before RecBuf frees the buffer.
  s.FreeComplexFields(buf, true);
}

TEST(RecordStore, BlobNullFollowsItsContent) {
  TestStore s({{"B", dtBlob}});
  s.Open();
  RecBuf buf(s);
  TFieldDesc* f = s.Field(0);
  // The blob object was made by CreateComplexFields in RecBuf, so the record holds its only
  // reference.
  TBlob* blob = s.GetBlob(f, buf);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->RefCount(), 1);
  EXPECT_TRUE(s.GetNull(f, buf));
  EXPECT_EQ(s.GetBlobSize(f, buf), 0);

  blob->SetAsAnsiString("0123456789");
  // The null flags follow the data area, one byte per field, indexed by FieldNo from 1. Writing to
  // the blob does not touch the flag.
  auto* indicator = static_cast<uint8_t*>(buf.get()) + s.DataSize + f->FieldNo - 1;
  EXPECT_EQ(*indicator, 1);
  // Reading null looks at the blob's content and rewrites the stale flag to 0.
  EXPECT_FALSE(s.GetNull(f, buf));
  EXPECT_EQ(*indicator, 0);
  EXPECT_EQ(s.GetBlobSize(f, buf), 10);
  // With the fourth argument true, the same ten characters report 20.
  EXPECT_EQ(s.GetBlobSize(f, buf, false, true), 20);

  // Setting null empties the blob object rather than removing it.
  s.SetNull(f, buf, true);
  EXPECT_EQ(blob->GetSize(), 0u);
  EXPECT_TRUE(s.GetNull(f, buf));
  s.FreeComplexFields(buf, true);
  // After FreeComplexFields with true, the record no longer refers to any blob object.
  EXPECT_EQ(s.GetFieldObject(f, buf), nullptr);
}

TEST(RecordStore, BlobAccessRefusesOtherFields) {
  TestStore s({{"N", dtInt32}, {"B", dtBlob}});
  s.Open();
  // CreateComplexFields is skipped, so the blob slot has no object.
  RecBuf buf(s, false);
  s.InitRecord(buf);
  // A non-blob field is refused with an Exception before any object is looked at.
  EXPECT_EQ(MessageOf<Exception>([&] { s.GetBlob(s.Field(0), buf); }), "Field is not BLOB");
  EXPECT_THROW(s.SetFieldObject(s.Field(0), buf, nullptr), Exception);
  const std::string message = MessageOf<EAssertionFailed>([&] { s.GetBlob(s.Field(1), buf); });
  // rfind at position 0 is a prefix test, because the assertion message ends with a line number.
  EXPECT_EQ(message.rfind("Object for field B (1) = nil (MemData, line ", 0), 0u) << message;
}

TEST(RecordStore, HeapStringsAreCopiedAndReleasedWithTheRecord) {
  TestStore s({{"E", dtExtString, 20}, {"V", dtVariant}});
  s.Open();
  RecBuf a(s), b(s);
  s.PutField(s.Field(0), a, "hello", 5);
  Variant v(int32_t(42));
  // A variant field takes a pointer to the Variant and ignores the length.
  s.PutField(s.Field(1), a, &v, 0);
  // Both fields of b are marked non-null before the copy, and the copied values are then read from
  // b.
  s.SetNull(s.Field(0), b, false);
  s.SetNull(s.Field(1), b, false);
  s.CopyComplexFields(a, b, true);
  char out[32];
  uint16_t len = 0;
  bool isNull = true;
  s.GetField(s.Field(0), b, out, len, false, isNull);
  EXPECT_EQ(std::string(out, len), "hello");
  Variant copy;
  s.GetField(s.Field(1), b, &copy, len, false, isNull);
  EXPECT_EQ(copy.AsInteger(), 42);
  // Each record releases its own values; a's release must leave b's copies readable and
  // releasable.
  s.FreeComplexFields(a, true);
  s.FreeComplexFields(b, true);
}

TEST(RecordStore, AbstractRecordOperationsRaise) {
  // The base TData has no record source, so GetRecord raises an abstract error that names the
  // method.
  TData data;
  EXPECT_EQ(MessageOf<EAbstractError>([&] { data.GetRecord(nullptr); }),
            "The GetRecord procedure must be overriden");
}

TEST(RecordStore, CloneSharesFieldsAndClosesWithItsSource) {
  TestStore source({{"N", dtInt32}, {"B", dtBlob}});
  source.Open();
  {
    RecBuf buf(source);
    int32_t v = 1;
    source.PutField(source.Field(0), buf, &v, 4);
    source.GetBlob(source.Field(1), buf)->SetAsAnsiString("kept");
    source.AppendRecord(buf);
  }
  TestStore clone;
  clone.CloneFrom(&source);
  EXPECT_TRUE(clone.IsClone());
  // A clone shares the source's descriptor list, the same object, and sees its record count.
  EXPECT_EQ(clone.Fields, source.Fields);
  EXPECT_EQ(clone.RecordCount, 1);
  clone.SetToBegin();
  // GetNextRecord with a null buffer only moves the cursor; CurrentInt then reads the record.
  clone.GetNextRecord(nullptr);
  EXPECT_EQ(CurrentInt(clone), 1);

  // Closing the clone gives it objects of its own and leaves the source's data alone.
  clone.Close();
  // After its Close, the clone has its own empty descriptor list.
  EXPECT_FALSE(clone.IsClone());
  EXPECT_NE(clone.Fields, source.Fields);
  source.SetToBegin();
  RecBuf buf(source, false);
  source.GetNextRecord(buf);
  // The source's record and its blob must survive the clone's Close.
  EXPECT_EQ(source.GetBlob(source.Field(1), buf)->GetAsString(), "kept");

  TestStore second;
  second.CloneFrom(&source);
  // Closing a source closes its remaining clones and detaches them.
  source.Close();
  EXPECT_FALSE(second.Active);
  EXPECT_FALSE(second.IsClone());
}

TEST(RecordStore, ClonesOfAKeptCloneLetGoWhenTheSourceGoes) {
  auto* source = new TestStore({{"N", dtInt32}});
  source->Open();
  AppendInt(*source, 1);
  TestStore clone, grandclone;
  clone.CloneFrom(source);
  clone.OnSourceClose = [] {};  // its owner keeps it open
  grandclone.CloneFrom(&clone);
  // Deleting the source detaches the kept clone, and the grandclone is let go with it.
  delete source;
  EXPECT_FALSE(clone.IsClone());
  EXPECT_FALSE(grandclone.IsClone());
  // The grandclone has no items and no shared descriptors, so its cursor reaches Eof without
  // touching the source's freed records.
  EXPECT_EQ(grandclone.FirstItem, nullptr);
  EXPECT_NE(grandclone.Fields, clone.Fields);
  grandclone.SetToBegin();
  grandclone.GetNextRecord(nullptr);  // reads nothing of what the source freed
  EXPECT_TRUE(grandclone.Eof());
}

TEST(RecordStore, AClonesUnprepareLeavesTheSourcesFieldsAlone) {
  TestStore source({{"N", dtInt32}});
  source.Prepare();
  source.Open();
  TestStore clone;
  clone.CloneFrom(&source);
  // A clone of a prepared source is prepared too.
  EXPECT_TRUE(clone.Prepared);
  // Neither the clone's Unprepare nor its Close may drop the source's descriptors.
  clone.Unprepare();
  EXPECT_EQ(source.Fields->Count(), 1);
  clone.Close();
  EXPECT_EQ(source.Fields->Count(), 1);
}

TEST(RecordStore, CloseOfAClosedStoreStillFreesData) {
  int changed = 0;
  TestStore s({{"N", dtInt32}});
  s.OnFieldsChanged = [&] { ++changed; };
  // Close on a store that was never opened still runs its cleanup: the cursor is at Eof and the
  // fields-changed handler fires once.
  s.Close();
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(changed, 1);
  // Cloning from nothing leaves the store not a clone.
  s.CloneFrom(nullptr);
  EXPECT_FALSE(s.IsClone());
}
