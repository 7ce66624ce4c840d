// ARRAY columns end to end through the stand-in client, as InterBase's client
// and as Firebird 3's: arrays written as statement parameters, read back by
// the record set whole, as element fields and as output parameters; a slice
// write; null and deferred arrays; the connection's array values.
#include <gtest/gtest.h>

#include <functional>

#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecBufHolder.h"
#include "runtime/DateTime.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// One connection with its internal transaction running.
class TSession {
public:
  // Connects and starts the internal transaction, so the commands and record sets of this session
  // run inside it.
  explicit TSession(const std::string& Path) : connection_(NewConnection(Path)) {
    connection_->Connect(std::string());
    Transaction().StartTransaction();
  }
  // Rolls back whatever is still running, so uncommitted work is discarded. Exceptions are
  // swallowed because a destructor that throws during unwinding would end the process.
  ~TSession() {
    try {
      if (Transaction().GetInTransaction()) Transaction().Rollback();
    } catch (...) {
    }
  }

  TGDSConnection& Connection() { return *connection_; }
  TGDSTransaction& Transaction() { return InternalTransaction(*connection_); }

  std::unique_ptr<TGDSCommand> Command(const std::string& SQL) {
    std::unique_ptr<TCRCommand> made = connection_->CreateCommand();
    // The connection's command is taken over as the GDS command type, which relies on this
    // connection creating that type.
    std::unique_ptr<TGDSCommand> command(static_cast<TGDSCommand*>(made.release()));
    command->SetTransaction(connection_->GetInternalTransaction());
    // With parameters described, their types, such as dtArray, are known before any value is
    // bound.
    command->SetProp(prDescribeParams, true);
    command->SetSQL(SQL);
    command->Prepare();
    return command;
  }
  // The command is a temporary, destroyed right after it runs.
  void Execute(const std::string& SQL) { Command(SQL)->InternalExecute(); }

  // Not yet open; Setup configures it first.
  std::unique_ptr<TGDSRecordSet> RecordSet(const std::string& SQL,
                                           const std::function<void(TGDSRecordSet&)>& Setup = {}) {
    std::unique_ptr<TCRRecordSet> made = connection_->CreateRecordSet();
    std::unique_ptr<TGDSRecordSet> rs(static_cast<TGDSRecordSet*>(made.release()));
    rs->SetTransaction(connection_->GetInternalTransaction());
    rs->SetProp(prFetchAll, true);
    rs->SetSQL(SQL);
    // Setup runs before Open, so properties such as element fields or deferred reading are in
    // effect when fields are built and rows fetched.
    if (Setup) Setup(*rs);
    rs->Open();
    return rs;
  }

  // A cached value of ARR's Column made by the connection, its elements set
  // by Fill.
  TSharedRef<TCustomIBCArray> NewArray(const std::string& Column,
                                       const std::function<void(TCustomIBCArray&)>& Fill) {
    TSharedRef<TIBCArrayType> type(
        new TIBCArrayType(connection_.get(), &Transaction(), "ARR", Column, true));
    TSharedRef<TCustomIBCArray> array(
        dynamic_cast<TCustomIBCArray*>(connection_->CreateObject(dtArray, &Transaction())));
    array->SetObjectTypeAndDesc(type.get());
    // Cached, the items set by Fill stay in memory until a statement that takes the value as a
    // parameter writes them.
    array->SetCached(true);
    Fill(*array.get());
    return array;
  }

private:
  std::unique_ptr<TGDSConnection> connection_;
};

class ArrayRecordSet : public testing::Test {
protected:
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("provider_array_recordset");
    TSession s(path_);
    s.Execute(
        "CREATE TABLE ARR (ID INTEGER NOT NULL, I INTEGER[1:5], B BOOLEAN[1:2], D DATE[1:2], "
        "TS TIMESTAMP[1:2], V VARCHAR(10)[1:3], C CHAR(4)[0:1, 1:3])");
    // Committed so the table outlives this session, whose destructor rolls back only a transaction
    // still running.
    s.Transaction().Commit();
  }

  // Runs Body as InterBase's client and again as Firebird 3's, on a table
  // emptied first.
  static void ForEachClient(const std::function<void(TSession&, bool firebird)>& Body) {
    ForEachClientIdentity([&](bool firebird) {
      TSession s(path_);
      // Only the rows are removed; each test inserts the rows it needs.
      s.Execute("DELETE FROM ARR");
      Body(s, firebird);
    });
  }

  static Variant Value(TGDSRecordSet& Rs, void* Rec, const std::string& Name) {
    TFieldDesc* f = Rs.FindField(Name);
    // EXPECT rather than ASSERT, so a missing field records a failure and yields an empty variant
    // instead of ending the test.
    EXPECT_NE(f, nullptr) << Name;
    Variant v;
    if (f) Rs.GetFieldValueAsVariant(f, Rec, v);
    return v;
  }
  static void First(TGDSRecordSet& Rs, TRecBufHolder& Rec) {
    // SetToBegin rewinds, and GetNextRecord then fills Rec with the first row.
    Rs.SetToBegin();
    Rs.GetNextRecord(Rec.get());
  }

  static inline std::string path_;
};

const TDateTime Day = EncodeDate(2024, 2, 29);
const TDateTime Stamp = EncodeDate(1999, 12, 31) + EncodeTimeOfDay(23, 59, 58, 0);

TEST_F(ArrayRecordSet, ParametersWrittenAndReadBackWholeAndAsElementFields) {
  ForEachClient([](TSession& s, bool firebird) {
    // Firebird's own client describes a Boolean element as a type the
    // provider does not read.
    const std::string columns = firebird ? "I, D, TS, V" : "I, B, D, TS, V";
    // For Firebird, B is left out of both statements, so the values read (1, :I, :D, :TS, :V).
    auto insert = s.Command("INSERT INTO ARR (ID, " + columns + ") VALUES (1, :I, " +
                            (firebird ? "" : ":B, ") + ":D, :TS, :V)");
    // An ASSERT inside this lambda returns only from the lambda, so a missing parameter fails the
    // test while the remaining binds still run.
    const auto bind = [&](const std::string& Name, TCustomIBCArray& Array) {
      TParamDesc* param = insert->GetParams()->FindParam(Name);
      ASSERT_NE(param, nullptr) << Name;
      EXPECT_EQ(param->GetDataType(), dtArray) << Name;
      param->SetItemObject(0, &Array);
    };
    auto i = s.NewArray("I", [](TCustomIBCArray& A) {
      for (int32_t k = 1; k <= 5; ++k) A.SetItem({k}, k * 10);
    });
    TSharedRef<TCustomIBCArray> b;
    // b stays empty for Firebird and is dereferenced only on the InterBase path.
    if (!firebird)
      b = s.NewArray("B", [](TCustomIBCArray& A) {
        A.SetItem({1}, false);
        A.SetItem({2}, true);
      });
    auto d = s.NewArray("D", [](TCustomIBCArray& A) {
      A.SetItemAsDateTime({1}, Day);
      A.SetItemAsDateTime({2}, Day + 1);
    });
    auto ts = s.NewArray("TS", [](TCustomIBCArray& A) { A.SetItemAsDateTime({2}, Stamp); });
    // Only elements 1 and 3 of V are set, as only element 2 of TS is; V[2] is read back below as
    // an empty string.
    auto v = s.NewArray("V", [](TCustomIBCArray& A) {
      A.SetItemAsAnsiString({1}, "one");
      A.SetItemAsAnsiString({3}, "ten chars!");
    });
    bind("I", *i.get());
    if (!firebird) bind("B", *b.get());
    bind("D", *d.get());
    bind("TS", *ts.get());
    bind("V", *v.get());
    insert->InternalExecute();
    // After execution, the cached array carries a nonzero id, so the statement wrote it before
    // storing the row.
    EXPECT_NE(i->GetArrayID(), 0);

    auto rs = s.RecordSet("SELECT ID, " + columns + " FROM ARR",
                          [](TGDSRecordSet& R) { R.SetProp(prArrayElementFields, true); });
    TFieldDesc* field = rs->FindField("I");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->DataType(), dtArray);
    auto* type = dynamic_cast<TIBCArrayType*>(field->ObjectType());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Name, "ARR.I");
    // The element field is found by column and index, I[3], while its own Name is just the
    // bracketed index and its parent is the whole-array field.
    TFieldDesc* third = rs->FindField("I[3]");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Name, "[3]");
    EXPECT_EQ(third->DataType(), dtInt32);
    EXPECT_EQ(third->ParentField(), field);
    EXPECT_EQ(rs->FindField("I[0]"), nullptr);  // named from the lower bound

    TRecBufHolder rec(*rs);
    First(*rs, rec);
    EXPECT_EQ(Value(*rs, rec.get(), "ID").AsInteger(), 1);
    // Cached: read whole at fetch.
    TCustomIBCArray* fetched = rs->GetArray(field, rec.get());
    ASSERT_NE(fetched, nullptr);
    EXPECT_TRUE(fetched->HasItems());
    EXPECT_FALSE(rs->GetNull(field, rec.get()));
    const Variant whole = Value(*rs, rec.get(), "I");
    ASSERT_TRUE(whole.IsArray());
    for (int32_t k = 1; k <= 5; ++k) {
      EXPECT_EQ(VarArrayGet(whole, {k}).AsInteger(), k * 10) << k;
      // Each element field agrees with the whole array; k = 3 gives 30 both ways.
      EXPECT_EQ(Value(*rs, rec.get(), "I[" + std::to_string(k) + "]").AsInteger(), k * 10) << k;
    }
    EXPECT_EQ(Value(*rs, rec.get(), "D[1]").AsDateTime(), Day);
    EXPECT_EQ(Value(*rs, rec.get(), "D[2]").AsDateTime(), Day + 1);
    EXPECT_NEAR(Value(*rs, rec.get(), "TS[2]").AsDateTime(), Stamp, 1e-9);
    EXPECT_EQ(Value(*rs, rec.get(), "V[1]").AsString(), "one");
    EXPECT_EQ(Value(*rs, rec.get(), "V[2]").AsString(), "");
    EXPECT_EQ(Value(*rs, rec.get(), "V[3]").AsString(), "ten chars!");
    if (!firebird) {
      EXPECT_FALSE(Value(*rs, rec.get(), "B[1]").AsBoolean());
      EXPECT_TRUE(Value(*rs, rec.get(), "B[2]").AsBoolean());
    }
    const Variant texts = Value(*rs, rec.get(), "V");
    EXPECT_EQ(VarArrayGet(texts, {3}).AsString(), "ten chars!");
  });
}

TEST_F(ArrayRecordSet, NullDeferredAndOutputArrays) {
  ForEachClient([](TSession& s, bool) {
    auto i = s.NewArray("I", [](TCustomIBCArray& A) {
      for (int32_t k = 1; k <= 5; ++k) A.SetItem({k}, -k);
    });
    // An output array is looked up by its column and read whole.
    auto insert = s.Command("INSERT INTO ARR (ID, I) VALUES (1, :I) RETURNING I");
    insert->GetParams()->FindParam("I")->SetItemObject(0, i.get());
    insert->InternalExecute();
    TParamDesc* returned = insert->GetParams()->FindParam("RET_I");
    ASSERT_NE(returned, nullptr);
    auto* out = dynamic_cast<TCustomIBCArray*>(returned->GetItemObject(0));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Cached());
    EXPECT_TRUE(out->HasItems());
    // Of the values -1 to -5, element 4 is -4.
    EXPECT_EQ(out->GetItemAsInteger({4}), -4);
    // Row 2 has no I, giving a null array for the second record of the loop below.
    s.Execute("INSERT INTO ARR (ID) VALUES (2)");

    for (bool deferred : {false, true}) {
      SCOPED_TRACE(deferred ? "deferred" : "read at fetch");
      auto rs = s.RecordSet("SELECT ID, I FROM ARR ORDER BY ID", [&](TGDSRecordSet& R) {
        R.SetProp(prDeferredArrayRead, deferred);
        R.SetProp(prArrayElementFields, true);
      });
      TFieldDesc* field = rs->FindField("I");
      TRecBufHolder rec(*rs);
      First(*rs, rec);
      // Deferred reading leaves the fetched array without items, yet the element field and the
      // whole value below still return the stored values.
      EXPECT_EQ(rs->GetArray(field, rec.get())->HasItems(), !deferred);
      EXPECT_EQ(Value(*rs, rec.get(), "I[5]").AsInteger(), -5);
      EXPECT_EQ(VarArrayGet(Value(*rs, rec.get(), "I"), {1}).AsInteger(), -1);

      rs->GetNextRecord(rec.get());
      EXPECT_EQ(Value(*rs, rec.get(), "ID").AsInteger(), 2);
      // A null array column makes both the whole-array field and each of its element fields null.
      EXPECT_TRUE(rs->GetNull(field, rec.get()));
      EXPECT_TRUE(Value(*rs, rec.get(), "I").IsNull());
      EXPECT_TRUE(rs->GetNull(rs->FindField("I[2]"), rec.get()));
      EXPECT_TRUE(Value(*rs, rec.get(), "I[2]").IsNull());
    }
  });
}

// A two-dimensional column expands one level per dimension, each named by
// its own lower bound.
TEST_F(ArrayRecordSet, ElementFieldsOfEachDimension) {
  ForEachClient([](TSession& s, bool) {
    auto c = s.NewArray("C", [](TCustomIBCArray& A) {
      A.SetItemAsAnsiString({0, 1}, "abcd");
      A.SetItemAsAnsiString({1, 3}, "wxyz");
    });
    auto insert = s.Command("INSERT INTO ARR (ID, C) VALUES (1, :C)");
    insert->GetParams()->FindParam("C")->SetItemObject(0, c.get());
    insert->InternalExecute();
    auto rs = s.RecordSet("SELECT C FROM ARR",
                          [](TGDSRecordSet& R) { R.SetProp(prArrayElementFields, true); });
    std::vector<std::string> names;
    // The list holds the whole column first and then, for each outer index, the sub-array field
    // followed by its element fields: eight entries below the column, the first dimension named
    // from 0 and the second from 1.
    for (int i = 0; i < rs->Fields->Count(); ++i)
      names.push_back(rs->Fields->GetItem(i)->ActualName);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "C[0]", "C[0][1]", "C[0][2]", "C[0][3]",
                                               "C[1]", "C[1][1]", "C[1][2]", "C[1][3]"}));
    TRecBufHolder rec(*rs);
    First(*rs, rec);
    EXPECT_EQ(Value(*rs, rec.get(), "C[0][1]").AsString(), "abcd");
    EXPECT_EQ(Value(*rs, rec.get(), "C[1][3]").AsString(), "wxyz");
  });
}

// Without caching, a slice that restricts the second dimension is written
// alone; the row then holds exactly those elements changed.
TEST_F(ArrayRecordSet, UncachedSliceWriteChangesExactlyItsElements) {
  ForEachClient([](TSession& s, bool) {
    auto c = s.NewArray("C", [](TCustomIBCArray& A) {
      // Element (i, j) holds 1000 + i * 10 + j as text, so (1, 3) is "1013"; each value is exactly
      // the four characters of CHAR(4).
      for (int32_t i = 0; i <= 1; ++i)
        for (int32_t j = 1; j <= 3; ++j)
          A.SetItemAsAnsiString({i, j}, std::to_string(1000 + i * 10 + j));
    });
    auto insert = s.Command("INSERT INTO ARR (ID, C) VALUES (1, :C)");
    insert->GetParams()->FindParam("C")->SetItemObject(0, c.get());
    insert->InternalExecute();

    const auto open = [&] {
      return s.RecordSet("SELECT C FROM ARR WHERE ID = 1", [](TGDSRecordSet& R) {
        // Array caching is turned off on the record set's command before Open, so the fetched
        // array has no items.
        R.GDSCommand()->SetProp(prCacheArrays, false);
      });
    };
    std::string id;
    {
      // The block ends this record set and its command before the row is read again below.
      auto rs = open();
      TRecBufHolder rec(*rs);
      First(*rs, rec);
      TCustomIBCArray* stored = rs->GetArray(rs->FindField("C"), rec.get());
      ASSERT_NE(stored, nullptr);
      EXPECT_FALSE(stored->Cached());
      EXPECT_FALSE(stored->HasItems());
      // Bounds 0 to 1 in the first dimension and 2 to 2 in the second select the middle element of
      // each row, which is not contiguous in storage.
      Variant slice = VarArrayCreate({0, 1, 2, 2}, varVariant);
      VarArrayPut(slice, Variant(std::string("xxxx")), {0, 2});
      VarArrayPut(slice, Variant(std::string("yyyy")), {1, 2});
      // Only the slice is written for this uncached value.
      stored->SetArraySliceAsVariant(slice);
      auto update = s.Command("UPDATE ARR SET C = :C WHERE ID = 1");
      // The record's own array is bound with the id it holds after the slice write.
      update->GetParams()->FindParam("C")->SetItemObject(0, stored);
      update->InternalExecute();
    }
    auto rs = open();
    TRecBufHolder rec(*rs);
    First(*rs, rec);
    std::string text;
    rs->GetArray(rs->FindField("C"), rec.get())->GetArrayAsString(text);
    // Only the middle column of each row changed; the first and third keep their values from the
    // insert.
    EXPECT_EQ(text, "(('1001'; 'xxxx'; '1003'), ('1011'; 'yyyy'; '1013'))");
  });
}

// A value written to an element field lands in the record's array, which
// the next statement that takes it stores.
TEST_F(ArrayRecordSet, ElementFieldWritesReachTheStoredArray) {
  ForEachClient([](TSession& s, bool) {
    auto v = s.NewArray("V", [](TCustomIBCArray& A) { A.SetItemAsAnsiString({1}, "first"); });
    auto insert = s.Command("INSERT INTO ARR (ID, V) VALUES (1, :V)");
    insert->GetParams()->FindParam("V")->SetItemObject(0, v.get());
    insert->InternalExecute();

    const auto open = [&] {
      return s.RecordSet("SELECT V FROM ARR WHERE ID = 1",
                         [](TGDSRecordSet& R) { R.SetProp(prArrayElementFields, true); });
    };
    {
      auto rs = open();
      TRecBufHolder rec(*rs);
      First(*rs, rec);
      // Writing the element field changes the array held in the record buffer and marks it
      // modified; the row itself changes only when the UPDATE below stores that array.
      rs->PutFieldAsVariant(rs->FindField("V[2]"), rec.get(), Variant(std::string("second")));
      TCustomIBCArray* stored = rs->GetArray(rs->FindField("V"), rec.get());
      EXPECT_TRUE(stored->Modified());
      EXPECT_EQ(stored->GetItemAsAnsiString({2}), "second");
      auto update = s.Command("UPDATE ARR SET V = :V WHERE ID = 1");
      update->GetParams()->FindParam("V")->SetItemObject(0, stored);
      update->InternalExecute();
    }
    auto rs = open();
    TRecBufHolder rec(*rs);
    First(*rs, rec);
    // The unchanged element 1 is still there beside the newly written element 2.
    EXPECT_EQ(Value(*rs, rec.get(), "V[1]").AsString(), "first");
    EXPECT_EQ(Value(*rs, rec.get(), "V[2]").AsString(), "second");
  });
}

TEST_F(ArrayRecordSet, TheConnectionMakesArrayValuesOnly) {
  TSession s(path_);
  // The shared ref takes over the creation reference, so the count is 1 while it holds the value.
  TSharedRef<TSharedObject> made(s.Connection().CreateObject(dtArray, &s.Transaction()));
  auto* array = dynamic_cast<TCustomIBCArray*>(made.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->RefCount(), 1);
  EXPECT_EQ(array->Connection(), &s.Connection());
  EXPECT_EQ(array->Transaction(), &s.Transaction());
  // A value just made reports null.
  EXPECT_TRUE(array->GetIsNull());
  // A blob type is rejected with this message, here with no transaction given.
  EXPECT_EQ(MessageOf<Exception>([&] { s.Connection().CreateObject(dtBlob, nullptr); }),
            "Invalid object type");
}

}  // namespace
