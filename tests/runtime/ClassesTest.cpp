// Persistent assignment, the object list's ownership and notifications,
// string lists, collections with Assign, and memory streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/Classes.h"
#include "runtime/Streams.h"
#include "tests/support/MessageOf.h"

namespace {

// Each Tracked destructor appends its name here, so the string records which objects were
// destroyed and in what order; every test that reads it clears it first.
std::string freed;

class Tracked : public TObject {
  IB_OBJECT_CLASS(Tracked, TObject)

public:
  explicit Tracked(char name) : Name(name) {}
  ~Tracked() override { freed += Name; }
  char Name;
};

class LoggingList : public TObjectList {
public:
  std::string log;

protected:
  void Notify(TObject* item, TListNotification action) override {
    // Indexed by the enumeration's integer value, so this assumes TListNotification has three
    // values in the order added, extracted, deleted; the log in FreesWhatLeavesExceptExtracted
    // shows "+" on Add, "x" on Extract and "-" on removal.
    static const char* kinds[] = {"+", "x", "-"};
    log += kinds[static_cast<int>(action)];
    // The cast assumes every announced item is a Tracked; the nil entry added in the test never
    // reaches here because nil entries are not announced.
    log += static_cast<Tracked*>(item)->Name;
    TObjectList::Notify(item, action);
  }
};

std::vector<std::string> Contents(const TStringList& list) {
  std::vector<std::string> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list.Strings(i));
  return v;
}

// A collection item with a value that it copies in Assign.
class Rule : public TCollectionItem {
  IB_OBJECT_CLASS(Rule, TCollectionItem)

public:
  explicit Rule(TCollection* c) : TCollectionItem(c) {}
  std::string Value;

protected:
  void AssignTo(TPersistent* dest) const override {
    // Only a Rule destination receives Value; anything else goes to the base, which for plain
    // items raises EAssignError, as PlainItemsCannotBeAssigned shows.
    if (auto* r = dynamic_cast<Rule*>(dest)) r->Value = Value;
    else TCollectionItem::AssignTo(dest);
  }
};

class Rules : public TCollection {
public:
  // The collection calls this factory for every item it creates, in Add, Insert and Assign, which
  // is what makes the static_cast in Item valid.
  Rules() : TCollection([](TCollection* c) -> TCollectionItem* { return new Rule(c); }) {}
  Rule* Item(int i) const { return static_cast<Rule*>(Items(i)); }
  int updates = 0;

protected:
  // Counts notifications without forwarding them; the tests read the count to see how many Update
  // calls an operation or an update block produces.
  void Update(TCollectionItem*) override { ++updates; }
};

}  // namespace

TEST(ObjectList, FreesWhatLeavesExceptExtracted) {
  freed.clear();
  {
    // After the four Adds the list holds A, B, nil, C; after Extract A, nil, C; after SetItems B,
    // nil, C; after Remove B, nil; after the last Adds B, nil, D, E. Clear then frees E, D and B,
    // giving "ACEDB".
    LoggingList list;
    auto* a = new Tracked('A');
    auto* b = new Tracked('B');
    auto* c = new Tracked('C');
    list.Add(a);
    list.Add(b);
    list.Add(nullptr);  // nil entries are kept and never announced
    list.Add(c);
    // Extract hands the object back and announces it with "x" but does not free it, so ownership
    // passes to the caller and freed stays empty.
    EXPECT_EQ(list.Extract(b), b);
    EXPECT_EQ(freed, "");
    list.SetItems(0, b);  // the new one is announced, then the old one freed
    EXPECT_EQ(freed, "A");
    list.Remove(c);
    EXPECT_EQ(freed, "AC");
    list.Add(new Tracked('D'));
    list.Add(new Tracked('E'));
    EXPECT_EQ(list.log, "+A+B+CxB+B-A-C+D+E");
    list.Clear();  // last to first
    EXPECT_EQ(freed, "ACEDB");
    EXPECT_EQ(list.Count(), 0);
    list.Add(new Tracked('F'));
  }
  // F, added after Clear, is freed by the list's destructor.
  EXPECT_EQ(freed, "ACEDBF");  // destruction clears
}

TEST(ObjectList, KeepsObjectsItDoesNotOwnAndChecksIndexes) {
  freed.clear();
  Tracked a('A'), b('B');
  {
    // false makes the list non-owning: its items live on the stack here, and freed staying empty
    // shows that neither removal nor destruction deletes them.
    TObjectList list(false);
    list.Add(&a);
    list.Add(&b);
    list.Exchange(0, 1);
    EXPECT_EQ(list.Items(0), &b);
    // Exchange gave b, a; Move(0, 1) takes b from index 0 to index 1, giving a, b.
    list.Move(0, 1);
    EXPECT_EQ(list.IndexOf(&b), 1);
    // The comparator returns y's name minus x's, and a negative result puts x first, so the order
    // is descending: 'B' before 'A'.
    list.Sort([](TObject* x, TObject* y) {
      return static_cast<Tracked*>(y)->Name - static_cast<Tracked*>(x)->Name;
    });
    EXPECT_EQ(list.Items(0), &b);
    // The message carries the offending index, for a too-large index and for a negative one alike.
    EXPECT_EQ(MessageOf<EListError>([&] { list.Items(5); }), "List index out of bounds (5)");
    EXPECT_EQ(MessageOf<EListError>([&] { list.Delete(-1); }), "List index out of bounds (-1)");
  }
  EXPECT_EQ(freed, "");
}

TEST(StringList, SortedListsOrderFindAndTreatDuplicates) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"b", "_x", "A", "a"}) list.Add(s);
  // Only a-z fold, so "_" (0x5F) sorts after the letters; "a" was ignored.
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"A", "b", "_x"}));
  int index = -1;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(index, 1);
  // On a miss Find still sets index to the insertion point: "ab" sorts after "A" and before "b",
  // so index 1.
  EXPECT_FALSE(list.Find("ab", index));
  EXPECT_EQ(index, 1);  // where it belongs
  EXPECT_EQ(list.IndexOf("_X"), 2);

  list.Duplicates = TDuplicates::dupError;
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Add("B"); }),
            "String list does not allow duplicates");
  // dupAccept keeps the second "B", bringing the count to four.
  list.Duplicates = TDuplicates::dupAccept;
  list.Add("B");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(MessageOf<EStringListError>([&] { list.Insert(0, "z"); }),
            "Operation not allowed on sorted list");

  list.SetCaseSensitive(true);  // re-sorts byte-wise
  // Byte order puts 'A' (0x41) and 'B' (0x42) before '_' and '_' before 'b' (0x62); once
  // comparison is case-sensitive, "_X" no longer matches "_x".
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"A", "B", "_x", "b"}));
  EXPECT_EQ(list.IndexOf("_X"), -1);
}

TEST(StringList, UnsortedListsKeepOrderAndReadNameValuePairs) {
  TStringList list;
  list.Add("User=a");
  list.Add("user=b");
  list.Add("flag");
  // After the Insert the order is Port=3050, User=a, user=b, flag, which the index checks below
  // depend on.
  list.Insert(0, "Port=3050");
  EXPECT_EQ(list.Names(1), "User");
  EXPECT_EQ(list.Names(3), "");
  // Names match case-insensitively and the first match wins, so "USER" finds "User=a", not
  // "user=b".
  EXPECT_EQ(list.Values("USER"), "a");
  EXPECT_EQ(list.IndexOfName("port"), 0);
  EXPECT_EQ(list.Values("missing"), "");
  // Setting a value rewrites the whole entry with the name as passed, so the stored spelling
  // changes from "Port" to "PORT".
  list.SetValues("PORT", "3051");
  EXPECT_EQ(list.Strings(0), "PORT=3051");
  list.SetValues("Role", "admin");
  EXPECT_EQ(list.Strings(4), "Role=admin");
  list.SetValues("user", "");  // an empty value deletes the first entry of that name
  EXPECT_EQ(Contents(list),
            (std::vector<std::string>{"PORT=3051", "user=b", "flag", "Role=admin"}));
  EXPECT_EQ(list.ValueFromIndex(1), "b");
}

TEST(StringList, AssignCopiesEntriesAndObjects) {
  Tracked t('T');
  TStringList source;
  source.AddObject("k=v", &t);
  source.Add("x");
  TStringList dest;
  dest.Add("old");
  // Assign replaces dest's entries rather than appending: "old" is gone, and the object pointer is
  // shared, the same &t rather than a copy of the object.
  dest.Assign(&source);
  EXPECT_EQ(Contents(dest), Contents(source));
  EXPECT_EQ(dest.Objects(0), &t);
  TCollection other;
  // The refusal names both classes; a null source is named "nil".
  EXPECT_EQ(MessageOf<EAssignError>([&] { other.Assign(&source); }),
            "Cannot assign a TStringList to a TCollection");
  EXPECT_EQ(MessageOf<EAssignError>([&] { dest.Assign(nullptr); }),
            "Cannot assign a nil to a TStringList");
}

TEST(Collection, AssignMakesIndependentCopiesOfTheItems) {
  Rules source;
  static_cast<Rule*>(source.Add())->Value = "first";
  static_cast<Rule*>(source.Add())->Value = "second";
  Rules copy;
  copy.Add();
  // Reset after the Add because that Add itself produced an update; the count then reflects only
  // the Assign.
  copy.updates = 0;
  // Assign discards copy's existing item and builds new ones through the factory, copying each
  // value through Rule::AssignTo.
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Item(0)->Value, "first");
  EXPECT_EQ(copy.Item(1)->Value, "second");
  EXPECT_EQ(copy.updates, 1);  // one notification for the whole assignment
  source.Item(0)->Value = "changed";
  EXPECT_EQ(copy.Item(0)->Value, "first");
  EXPECT_NE(copy.Item(0), source.Item(0));
}

TEST(Collection, ItemsJoinLeaveMoveAndKeepTheirIds) {
  Rules rules;
  Rule* a = static_cast<Rule*>(rules.Add());
  Rule* b = static_cast<Rule*>(rules.Add());
  // Insert(0) puts c in front, giving c, a, b; SetIndex(0) on b then gives b, c, a.
  Rule* c = static_cast<Rule*>(rules.Insert(0));
  EXPECT_EQ(rules.Items(0), c);
  EXPECT_EQ(b->Index(), 2);
  b->SetIndex(0);
  EXPECT_EQ(rules.Items(0), b);
  EXPECT_EQ(rules.FindItemID(a->ID()), a);
  // Deleting the item removes it from its collection, so the count drops and a lookup of ID 0,
  // which no remaining item in rules has, returns nullptr.
  delete a;  // an item leaves its collection when it goes
  EXPECT_EQ(rules.Count(), 2);
  EXPECT_EQ(rules.FindItemID(0), nullptr);
  Rules other;
  // Moving c to another collection removes it from rules and appends it to other.
  c->SetCollection(&other);
  EXPECT_EQ(rules.Count(), 1);
  EXPECT_EQ(other.Items(0), c);
  rules.updates = 0;
  // Between BeginUpdate and EndUpdate the Add and Delete produce no Update calls; EndUpdate then
  // issues exactly one.
  rules.BeginUpdate();
  rules.Add();
  rules.Delete(0);
  EXPECT_EQ(rules.updates, 0);
  rules.EndUpdate();
  EXPECT_EQ(rules.updates, 1);
}

TEST(Collection, PlainItemsCannotBeAssigned) {
  TCollection source, dest;
  source.Add();
  // A plain TCollectionItem has no AssignTo for its own class, so assigning a collection of them
  // raises, naming the item class on both sides.
  EXPECT_EQ(MessageOf<EAssignError>([&] { dest.Assign(&source); }),
            "Cannot assign a TCollectionItem to a TCollectionItem");
}

TEST(MemoryStream, ReadsWritesSeeksAndGrows) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  s.SetPosition(2);
  char buf[8] = {};
  // Read returns the bytes actually read: from position 2 of 6 bytes only 4 remain although 8 were
  // asked for, and at the end it returns 0.
  EXPECT_EQ(s.Read(buf, 8), 4);  // as far as it goes
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(s.Read(buf, 1), 0);
  s.SetPosition(1);
  // Unlike Read, ReadBuffer raises when fewer bytes remain than asked: from position 1 only 5 of
  // the 6 remain.
  EXPECT_EQ(MessageOf<EReadError>([&] { s.ReadBuffer(buf, 6); }), "Stream read error");

  // Size 6 plus 2 puts the position at 8; writing there grows the stream to 9 bytes, with bytes 6
  // and 7 filled with zeros.
  s.Seek(2, TSeekOrigin::soEnd);  // past the end: the gap reads as zeros
  s.WriteBuffer("Z", 1);
  EXPECT_EQ(s.Size(), 9);
  EXPECT_EQ(std::memcmp(s.Memory() + 6, "\0\0Z", 3), 0);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
  // SetSize(3) truncates but leaves the position at 9, so reads return 0 until a seek; Seek(-1,
  // soEnd) then moves to 2, the 'c'.
  EXPECT_EQ(s.Read(buf, 1), 0);  // the position stayed past the new end
  s.Seek(-1, TSeekOrigin::soEnd);
  EXPECT_EQ(s.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 'c');
}

TEST(MemoryStream, CopiesLoadsAndSaves) {
  TMemoryStream source;
  std::string big(100000, 'q');
  big[99999] = 'z';
  source.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, even though WriteBuffer left the source's
  // position at its end; all 100000 bytes are reported.
  EXPECT_EQ(copy.CopyFrom(&source, 0), 100000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.Memory()), 100000), big);

  TMemoryStream loaded;
  loaded.WriteBuffer("old content", 11);
  source.SetPosition(50);
  // Loading replaces the old 11 bytes with the whole source regardless of the source's position of
  // 50, and rewinds to 0.
  loaded.LoadFromStream(&source);
  EXPECT_EQ(loaded.Size(), 100000);
  EXPECT_EQ(loaded.Position(), 0);

  TMemoryStream saved;
  saved.WriteBuffer("<", 1);
  loaded.SaveToStream(&saved);
  // SaveToStream writes all 100000 bytes at saved's position after the "<", giving 100001.
  EXPECT_EQ(saved.Size(), 100001);
  loaded.Clear();
  EXPECT_EQ(loaded.Size(), 0);
}

TEST(Stream, BaseOperationsAreAbstract) {
  TStream s;
  char c;
  EXPECT_EQ(MessageOf<EAbstractError>([&] { s.Read(&c, 1); }),
            "The TStream.Read function must be overriden");
}
