// The coded error, the owning list's frees, and the keyed lists' order,
// lookup, duplicate error and change events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTypes.h"
#include "tests/support/MessageOf.h"

namespace {

// An object that writes its name into a log when it is freed.
class Tracked : public TObject {
  IB_OBJECT_CLASS(Tracked, TObject)

public:
  Tracked(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  ~Tracked() override { log_.push_back(name_); }

private:
  std::string name_;
  std::vector<std::string>& log_;
};

struct ObjectListFixture : ::testing::Test {
  // The log is declared before the list, so it is destroyed after it: the list's destruction,
  // which frees a, b and c, still writes into a live vector.
  std::vector<std::string> freed;
  std::unique_ptr<TCRObjectList> list = std::make_unique<TCRObjectList>();
  // These raw pointers are handed to the list in SetUp, and from then on the list frees them. A
  // test that wants one back has to take it out with Extract first.
  Tracked* a = new Tracked("A", freed);
  Tracked* b = new Tracked("B", freed);
  Tracked* c = new Tracked("C", freed);

  // Adding in the order A, B, C puts them at indexes 0, 1 and 2. Every "last to first" check below
  // therefore expects C, B, A.
  void SetUp() override {
    list->Add(a);
    list->Add(b);
    list->Add(c);
  }
};

}  // namespace

// The error is caught as the base Exception, so the checks show that the thrown object keeps its
// dynamic type and code. The %s and %d stay as written, with no formatting applied.
TEST(ECRError, KeepsCodeAndMessageUnchanged) {
  try {
    throw ECRError(-902, "x %s %d");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "x %s %d");
    EXPECT_STREQ(e.ClassName(), "ECRError");
    EXPECT_EQ(dynamic_cast<const ECRError&>(e).ErrorCode, -902);
  }
}

// Clear frees from the last index down, which leaves the log reading C, B, A and the count at
// zero.
TEST_F(ObjectListFixture, ClearFreesLastToFirst) {
  list->Clear();
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(list->Count(), 0);
}

TEST_F(ObjectListFixture, DestroyFreesLastToFirst) {
  list.reset();
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "B", "A"}));
}

// Releasing into a TObject pointer and resetting it destroys the list through its base type. The
// same C, B, A log shows that the list's own destructor ran.
TEST_F(ObjectListFixture, DestroyThroughBasePointerFrees) {
  std::unique_ptr<TObject> base(list.release());
  base.reset();
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "B", "A"}));
}

// Deleting index 0 frees only A, and the later entries shift down by one.
TEST_F(ObjectListFixture, DeleteFreesOnlyThatEntry) {
  list->Delete(0);
  EXPECT_EQ(freed, (std::vector<std::string>{"A"}));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Items(0), b);
  EXPECT_EQ(list->Items(1), c);
}

// Remove matches by pointer, not by content, and returns the index the entry held (1 for b). A
// pointer never added gives -1, frees nothing and leaves the count at 2.
TEST_F(ObjectListFixture, RemoveFreesByIdentity) {
  EXPECT_EQ(list->Remove(b), 1);
  EXPECT_EQ(freed, (std::vector<std::string>{"B"}));
  Tracked stranger("S", freed);
  EXPECT_EQ(list->Remove(&stranger), -1);
  EXPECT_EQ(list->Count(), 2);
}

// Extract hands b over without freeing it. Clear then frees only C and A, and "B" is logged only
// when the unique_ptr that took ownership is reset.
TEST_F(ObjectListFixture, ExtractDoesNotFree) {
  std::unique_ptr<TObject> taken(list->Extract(b));
  EXPECT_EQ(taken.get(), b);
  list->Clear();
  EXPECT_EQ(freed, (std::vector<std::string>{"C", "A"}));
  taken.reset();
  EXPECT_EQ(freed.back(), "B");
}

// Putting d into slot 1 frees B, the object it replaces.
TEST_F(ObjectListFixture, ReplacingAnEntryFreesTheOldObject) {
  Tracked* d = new Tracked("D", freed);
  list->SetItems(1, d);
  EXPECT_EQ(freed, (std::vector<std::string>{"B"}));
  EXPECT_EQ(list->Items(1), d);
  list->SetItems(1, d);  // the same object again: nothing is freed
  EXPECT_EQ(freed.size(), 1u);
}

// Exchange, Move and a Sort whose comparator returns -1, 0 or 1 by address only reorder the
// pointers; the log stays empty.
TEST_F(ObjectListFixture, ReorderingFreesNothing) {
  list->Exchange(0, 2);
  list->Move(0, 1);
  list->Sort([](TObject* x, TObject* y) { return x < y ? -1 : (x > y ? 1 : 0); });
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(list->Count(), 3);
}

// Indexes at Count or above, or below zero, raise EListError before anything is freed or stored.
// The stack object spare is therefore never taken by the list, and the message carries the bad
// index in parentheses.
TEST_F(ObjectListFixture, BadIndexRaisesAndChangesNothing) {
  EXPECT_THROW(list->Delete(3), EListError);
  EXPECT_THROW(list->Delete(-1), EListError);
  EXPECT_THROW(list->Items(3), EListError);
  Tracked spare("spare", freed);
  EXPECT_THROW(list->SetItems(5, &spare), EListError);
  EXPECT_THROW(list->Insert(4, nullptr), EListError);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(MessageOf<EListError>([&] { list->Delete(7); }), "List index out of bounds (7)");
}

// Counts the notifications its Notify hears, by kind.
class CountingList : public TCRObjectList {
public:
  // Clearing here frees the entries while the Notify override below is still in place. Once the
  // base destructor runs, a call to Notify no longer reaches this class.
  ~CountingList() override { Clear(); }
  int added = 0;
  int deleted = 0;

protected:
  // Counting first and then calling the base lets the base still free deleted items, as the "real"
  // entry in the log shows.
  void Notify(TObject* item, TListNotification action) override {
    if (action == TListNotification::lnAdded) ++added;
    if (action == TListNotification::lnDeleted) ++deleted;
    TCRObjectList::Notify(item, action);
  }
};

// Trace: [nil], then [nil, nil], then [nil, nil, real]; Delete(0) leaves [nil, real], count 2.
// Clear frees real once, and the last nil goes to the destructor's Clear. The counts of one show
// that Notify is never called for the nil entries.
TEST(TCRObjectList, NilEntriesAreNeverFreed) {
  std::vector<std::string> freed;
  CountingList list;
  list.Add(nullptr);
  list.Insert(0, nullptr);
  list.Add(new Tracked("real", freed));
  list.Delete(0);
  EXPECT_EQ(list.Count(), 2);
  list.Clear();
  list.Add(nullptr);
  // Only the real entry is ever heard of, and freed once.
  EXPECT_EQ(list.added, 1);
  EXPECT_EQ(list.deleted, 1);
  EXPECT_EQ(freed, std::vector<std::string>{"real"});
}

// An unsorted list appends and returns the new index, even for a duplicate key. Find folds case,
// so "and" hits index 0, and a miss sets the index to -1.
TEST(TIntValueStringList, UnsortedAppendsAndAcceptsDuplicates) {
  TIntValueStringList list;
  EXPECT_EQ(list.Add("AND", 1), 0);
  EXPECT_EQ(list.Add("AND", 2), 1);
  int index = 99;
  EXPECT_TRUE(list.Find("and", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.Find("or", index));
  EXPECT_EQ(index, -1);
}

// Byte order would put "_x" between "A" and "b". The expected A, b, _x shows that the folding
// compare places the underscore after letters. Each value moves with its string.
TEST(TIntValueStringList, SortOrdersWithTheFoldingCompare) {
  TIntValueStringList list;
  list.Add("b", 2);
  list.Add("A", 1);
  list.Add("_x", 3);
  list.Sort();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetString(0), "A");
  EXPECT_EQ(list.GetString(1), "b");
  EXPECT_EQ(list.GetString(2), "_x");
  EXPECT_EQ(list.GetValue(2), 3);
}

// After Sort the list holds ALL, AS, so Add inserts "AND" at 1 and returns that index. A miss on a
// sorted list gives the insertion point: "AT" goes to 3, after AS at 2, and "A" goes to 0.
TEST(TIntValueStringList, SortedAddInsertsInOrderAndRefusesDuplicates) {
  TIntValueStringList list;
  list.Add("AS", 2);
  list.Add("ALL", 1);
  list.Sort();
  EXPECT_EQ(list.Add("AND", 101), 1);
  for (const char* duplicate : {"AND", "and"}) {
    // The duplicate error is the plain exception class.
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { list.Add(duplicate, 5); }),
              std::string("Exception: String \"") + duplicate + "\" is already in the list");
  }
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetValue(1), 101);
  int index;
  EXPECT_TRUE(list.Find("as", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("AT", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.Find("A", index));
  EXPECT_EQ(index, 0);
}

// For an empty list, a miss gives -1 while unsorted but 0 once sorted, the insertion point in that
// case.
TEST(TIntValueStringList, FindInEmptyLists) {
  TIntValueStringList list;
  int index = 7;
  EXPECT_FALSE(list.Find("x", index));
  EXPECT_EQ(index, -1);
  list.Sort();
  EXPECT_FALSE(list.Find("x", index));
  EXPECT_EQ(index, 0);
}

// Assign drops dest's five entries and inserts source's three in the sorted order FROM, SELECT,
// WHERE. Each value stays with its string, and dest remains sorted.
TEST(TIntValueStringList, AssignIntoSortedListKeepsOnlySourceInOrder) {
  TIntValueStringList source;
  source.Add("SELECT", 1);
  source.Add("FROM", 2);
  source.Add("WHERE", 3);
  TIntValueStringList dest;
  for (const char* s : {"A", "B", "C", "D", "E"}) dest.Add(s, 0);
  dest.Sort();
  dest.Assign(source);
  ASSERT_EQ(dest.Count(), 3);
  EXPECT_EQ(dest.GetString(0), "FROM");
  EXPECT_EQ(dest.GetString(1), "SELECT");
  EXPECT_EQ(dest.GetString(2), "WHERE");
  EXPECT_EQ(dest.GetValue(0), 2);
  EXPECT_TRUE(dest.Sorted());
}

// Assigning a list to itself keeps both pairs, so the entries are not lost to a clear before the
// copy.
TEST(TIntValueStringList, AssignFromItselfKeepsTheEntries) {
  TIntValueStringList list;
  list.Add("B", 2);
  list.Add("A", 1);
  list.Sort();
  list.Assign(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetString(0), "A");
  EXPECT_EQ(list.GetValue(1), 2);
}

// Add, InsertItem, Sort and Clear each call Changed once, for 4 calls. Clear leaves Sorted true,
// and the failed index accesses, including an InsertItem at 1 in the empty list, add no call.
TEST(TIntValueStringList, ChangedHookAndIndexErrors) {
  struct Counting : TIntValueStringList {
    int changes = 0;
    void Changed() override { ++changes; }
  } list;
  list.Add("x", 1);
  list.InsertItem(0, "y", 2);
  list.Sort();
  list.Clear();
  EXPECT_EQ(list.changes, 4);
  EXPECT_TRUE(list.Sorted());
  EXPECT_THROW(list.GetString(0), EListError);
  EXPECT_THROW(list.GetValue(-1), EListError);
  EXPECT_THROW(list.InsertItem(1, "z", 0), EListError);
  EXPECT_EQ(list.changes, 4);
}

// Both "User" and "user" are stored. A lookup by name folds case and returns the first match,
// while a missing name gives index -1 and an empty value.
TEST(TStrValueStringList, DuplicatesKeptFirstFound) {
  TStrValueStringList list;
  list.Add("User", "a");
  list.Add("user", "b");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetValueByName("USER"), "a");
  EXPECT_EQ(list.IndexOf("port"), -1);
  EXPECT_EQ(list.GetValueByName("port"), "");
}

// An existing key, matched case-insensitively, keeps its own spelling and gets the new value. A
// missing key is appended as a new pair at the end.
TEST(TStrValueStringList, SetValueByName) {
  TStrValueStringList list;
  list.Add("Host", "h");
  list.Add("Port", "3050");
  list.SetValueByName("host", "server");
  EXPECT_EQ(list.GetKey(0), "Host");
  EXPECT_EQ(list.GetValue(0), "server");
  list.SetValueByName("Role", "r");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetKey(2), "Role");
  list.Delete(0);
  EXPECT_EQ(list.GetKey(0), "Port");
  EXPECT_THROW(list.Delete(5), EListError);
  EXPECT_THROW(list.GetKey(2), EListError);
}

// Between BeginUpdate and EndUpdate the three adds fire nothing, and EndUpdate fires once. Outside
// an update each change fires once. The counter is reset before the scope ends, so the check after
// it sees only what the destructor fired.
TEST(TStrValueStringList, ChangeEvents) {
  int fired = 0;
  {
    TStrValueStringList list;
    list.OnChange = [&fired](TStrValueStringList*) { ++fired; };
    list.BeginUpdate();
    list.Add("a", "1");
    list.Add("b", "2");
    list.Add("c", "3");
    EXPECT_EQ(fired, 0);
    list.EndUpdate();
    EXPECT_EQ(fired, 1);
    list.SetValueByName("a", "x");
    EXPECT_EQ(fired, 2);
    fired = 0;
  }
  EXPECT_EQ(fired, 0);  // destruction fires nothing
}

// Assign swaps "Old" for the source pairs and fires OnChange once. Assigning between a TStringList
// and this class, either way round, raises EAssignError and leaves dest's two pairs unchanged; a
// null source raises too.
TEST(TStrValueStringList, AssignCopiesPairsWithOneEvent) {
  TStrValueStringList source;
  source.Add("Database", "db");
  source.Add("Port", "3050");
  TStrValueStringList dest;
  dest.Add("Old", "x");
  int fired = 0;
  dest.OnChange = [&fired](TStrValueStringList*) { ++fired; };
  dest.Assign(&source);
  EXPECT_EQ(fired, 1);
  ASSERT_EQ(dest.Count(), 2);
  EXPECT_EQ(dest.GetKey(1), "Port");
  EXPECT_EQ(dest.GetValue(1), "3050");

  TStringList other;
  EXPECT_EQ(MessageOf<EAssignError>([&] { other.Assign(&source); }),
            "Cannot assign a TStrValueStringList to a TStringList");
  EXPECT_THROW(dest.Assign(&other), EAssignError);
  EXPECT_EQ(dest.Count(), 2);
  EXPECT_THROW(dest.Assign(nullptr), EAssignError);

  // From itself: the pairs stay (a clear first would lose them).
  dest.Assign(&dest);
  ASSERT_EQ(dest.Count(), 2);
  EXPECT_EQ(dest.GetKey(0), "Database");
}

// CheckItem runs before an entry is stored, so throwing from it leaves the count at 1.
TEST(TStrValueStringList, CheckItemMayRefuseAnEntry) {
  struct Strict : TStrValueStringList {
    void CheckItem(const std::string& key, const std::string&) override {
      if (key.empty()) throw Exception("empty key");
    }
  } list;
  list.Add("a", "1");
  EXPECT_THROW(list.Add("", "2"), Exception);
  EXPECT_EQ(list.Count(), 1);
}
