// Array values and types against the engine through the stand-in client, as
// InterBase's client (212-byte descriptors, the "2" entry points) and as
// Firebird 3's (136-byte descriptors, the plain ones): arrays written through
// the array code, stored in rows by statements sent through the binding, and
// read back whole, by slices and as element fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/CLRClasses.h"
#include "interbase/IBCArray.h"
#include "interbase/IBCError.h"
#include "interbase/IBCSQLDA.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/ScopeExit.h"
#include "tests/interbase/ProviderFixture.h"
#include "tests/support/MessageOf.h"

namespace {

using Ints = TIBCIntegerDynArray;

// A connection with its internal transaction running; statements go through
// the connection's client binding with an array id as their one parameter or
// their one selected column.
class TArraySession {
public:
  explicit TArraySession(const std::string& Path) : connection_(NewConnection(Path)) {
    connection_->Connect(std::string());
    Transaction().StartTransaction();
  }

  TGDSConnection& Connection() { return *connection_; }
  // Each call returns the connection's internal transaction, and CommitAndRestart commits and
  // restarts this same one, so every statement of a session runs in it.
  TGDSTransaction& Transaction() { return InternalTransaction(*connection_); }
  TGDS& Gds() { return *connection_->GDS(); }
  // The descriptor-area layout follows the scaled version of the loaded client, so the same test
  // code builds the area that the client in use expects.
  TXSQLVARType Layout() { return XSQLVARTypeForVersion(Gds().ClientVersion.Version.Scaled); }

  // With Id, the statement's one input is the array id that Id points to, marked not null; without
  // it, no input area is sent. The 3 is the SQL dialect. Id and the local indicator must stay
  // alive until execute_immediate returns.
  void Execute(const std::string& SQL, ISC_QUAD* Id = nullptr) {
    TSQLDA in(connection_.get(), Layout());
    int16_t indicator = 0;
    if (Id) Bind(in, Id, &indicator);
    Check(Gds().isc_dsql_execute_immediate(status_, connection_->HandleCell(),
                                           Transaction().HandleCell(), uint16_t(SQL.size()),
                                           SQL.c_str(), 3, Id ? in.Area() : nullptr));
  }

  // The array id of the one row SQL selects.
  ISC_QUAD SelectId(const std::string& SQL) {
    ISC_HANDLE stmt = 0;
    // Freeing uses its own status vector, so its result is ignored and status_ is left as the
    // failing call set it; option 2 drops the handle, and a handle still zero after a failed
    // allocation is not freed.
    TScopeExit free([&] {
      ISC_STATUS status[ISC_STATUS_LENGTH] = {};
      if (stmt) Gds().isc_dsql_free_statement(status, &stmt, 2);
    });
    // The output area points at the local id and indicator, so fetching the single column writes
    // the array id straight into id.
    TSQLDA out(connection_.get(), Layout());
    ISC_QUAD id = {0, 0};
    int16_t indicator = 0;
    Bind(out, &id, &indicator);
    Check(Gds().isc_dsql_alloc_statement2(status_, connection_->HandleCell(), &stmt));
    Check(Gds().isc_dsql_prepare(status_, Transaction().HandleCell(), &stmt,
                                 uint16_t(SQL.size()), SQL.c_str(), 3, nullptr));
    Check(Gds().isc_dsql_execute(status_, Transaction().HandleCell(), &stmt, 1, nullptr));
    // Only the first row is fetched. When SQL selects none, the fetch returns a nonzero
    // end-of-cursor code and Check throws; a null column leaves the indicator nonzero and fails
    // the expectation below.
    Check(Gds().isc_dsql_fetch(status_, &stmt, 1, out.Area()));
    EXPECT_EQ(indicator, 0) << SQL;
    return id;
  }

  // Commit ends the transaction, so it is started again to keep a transaction running for the
  // session's next statements.
  void CommitAndRestart() {
    Transaction().Commit();
    Transaction().StartTransaction();
  }

  // A value of a column of ARR, sharing the column's type descriptor.
  TSharedRef<TCustomIBCArray> Value(TIBCArrayType* Type, bool Cached) {
    // The value is built from the type's own table and column names and then shares its
    // descriptor; Cached decides whether WriteArray writes items held in memory, as Store relies
    // on.
    TSharedRef<TCustomIBCArray> value(
        new TCustomIBCArray(connection_.get(), &Transaction(), Type->TableName(),
                            Type->ColumnName()));
    value->SetObjectTypeAndDesc(Type);
    value->SetCached(Cached);
    return value;
  }
  TSharedRef<TIBCArrayType> Type(const std::string& Column) {
    return TSharedRef<TIBCArrayType>(
        new TIBCArrayType(connection_.get(), &Transaction(), "ARR", Column, true));
  }

private:
  // Sets up exactly one variable: the array type plus one, the low bit marking it nullable, with
  // the length of an array id. Data and indicator point at the caller's storage, which must
  // outlive the statement call.
  static void Bind(TSQLDA& Area, ISC_QUAD* Id, int16_t* Indicator) {
    Area.AllocVars(1);
    TSQLVARAccessor* var = Area.GetVar(0);
    var->SetSqlType(SQL_ARRAY + 1);
    var->SetSqlLen(sizeof(ISC_QUAD));
    var->SetSqlData(Id);
    var->SetSqlInd(Indicator);
  }
  // Any nonzero result becomes an exception built from status_, so the first failing call stops
  // the test step.
  void Check(ISC_STATUS Result) {
    if (Result != 0) throw CreateIBCError(Gds(), status_, false);
  }

  std::unique_ptr<TGDSConnection> connection_;
  // One status vector is shared by every checked call, and each call overwrites it, so an error is
  // read only right after the call that set it.
  ISC_STATUS status_[ISC_STATUS_LENGTH] = {};
};

// Copies the eight bytes of the quad into an integer without casting pointers, giving the form
// SetArrayID takes.
int64_t IdValue(const ISC_QUAD& Id) {
  int64_t value;
  memcpy(&value, &Id, sizeof value);
  return value;
}

class ArrayEngine : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // The database and table are made once for the suite. Each column is one case the tests use; C
    // has two dimensions, the first with lower bound 0.
    path_ = CreateTestDatabase("provider_array_slices");
    TArraySession s(path_);
    s.Execute(
        "CREATE TABLE ARR (ID INTEGER NOT NULL, A INTEGER[1:3, 1:4], B BOOLEAN[1:2], "
        "D DATE[1:2], TS TIMESTAMP[1:2], V VARCHAR(10)[1:3], C CHAR(4)[0:1, 1:3], "
        "N NUMERIC(9,2)[1:2], I INTEGER[1:5])");
    // Commits the table definition so the sessions of later tests see it.
    s.CommitAndRestart();
  }

  // Runs Body as InterBase's client and again as Firebird 3's.
  static void ForEachClient(const std::function<void(TArraySession&, bool firebird)>& Body) {
    ForEachClientIdentity([&](bool firebird) {
      TArraySession s(path_);
      // Every run empties the table and inserts the single row with ID 1, so the UPDATE in Store
      // and the SELECT in SelectId each touch exactly that row.
      s.Execute("DELETE FROM ARR");
      s.Execute("INSERT INTO ARR (ID) VALUES (1)");
      Body(s, firebird);
    });
  }

  // Writes the cached value whole, stores its id in the row and answers the
  // id the row then holds.
  static ISC_QUAD Store(TArraySession& s, TCustomIBCArray& Value, const std::string& Column) {
    // WriteArray must come first: it leaves the id of the written array in ArrayIDCell, which the
    // UPDATE then binds as its parameter.
    Value.WriteArray();
    s.Execute("UPDATE ARR SET " + Column + " = ? WHERE ID = 1", Value.ArrayIDCell());
    // Returns the id read back from the row rather than the value's own, so later reads use what
    // the row actually holds.
    return s.SelectId("SELECT " + Column + " FROM ARR WHERE ID = 1");
  }

  // A new uncached value of the stored array.
  static TSharedRef<TCustomIBCArray> Stored(TArraySession& s, TIBCArrayType* Type,
                                           const ISC_QUAD& Id) {
    // Uncached, the value has no items in memory, so the reads made through it go by the stored
    // id.
    auto value = s.Value(Type, false);
    value->SetArrayID(IdValue(Id));
    return value;
  }

  // The element field Name as a variant of the record store's form.
  static std::string ElementText(TCustomIBCArray& Value, const std::string& Name) {
    void* data = nullptr;
    uint16_t len = 0;
    // The flags start true, so the expectations pass only if GetAttributeValue clears them. The
    // call allocates data, which must be released with FreeHGlobal once it is copied.
    bool isNull = true, isRef = true;
    Value.GetAttributeValue(Name, data, len, isNull, isRef);
    EXPECT_FALSE(isNull);
    EXPECT_FALSE(isRef);
    std::string text(static_cast<const char*>(data), len);
    Marshal::FreeHGlobal(data);
    return text;
  }
  static double ElementDouble(TCustomIBCArray& Value, const std::string& Name) {
    void* data = nullptr;
    uint16_t len = 0;
    bool isNull = true, isRef = true;
    Value.GetAttributeValue(Name, data, len, isNull, isRef);
    // The eight bytes a date or time stamp element yields are taken as a double, and the buffer is
    // freed after the copy.
    double d;
    memcpy(&d, data, sizeof d);
    Marshal::FreeHGlobal(data);
    return d;
  }

  static inline std::string path_;
};

TEST_F(ArrayEngine, TypesDescribeEachDimension) {
  ForEachClient([](TArraySession& s, bool) {
    auto i = s.Type("I");
    EXPECT_EQ(i->Name, "ARR.I");
    EXPECT_EQ(i->DataType, dtArray);
    EXPECT_EQ(i->Size, 5);
    EXPECT_EQ(i->LowBound, 1);
    ASSERT_EQ(i->GetAttributeCount(), 1);
    EXPECT_EQ(i->GetAttribute(0)->DataType, dtInt32);
    EXPECT_EQ(i->GetAttribute(0)->Size, 4);
    EXPECT_EQ(i->GetAttribute(0)->AttributeNo, 1);
    EXPECT_EQ(i->GetAttribute(0)->Owner, i.get());

    auto c = s.Type("C");
    // C is CHAR(4)[0:1, 1:3]. The outer type covers the first dimension, two entries from 0, and
    // its single attribute is itself an array type for the second dimension, three entries from 1.
    EXPECT_EQ(c->Size, 2);
    EXPECT_EQ(c->LowBound, 0);
    ASSERT_EQ(c->GetAttributeCount(), 1);
    TAttribute* nesting = c->GetAttribute(0);
    EXPECT_EQ(nesting->DataType, dtArray);
    EXPECT_EQ(nesting->Size, 8);
    auto* inner = static_cast<TIBCArrayType*>(nesting->ObjectType());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Name, "ARR.C[1]");
    EXPECT_EQ(inner->Size, 3);
    EXPECT_EQ(inner->LowBound, 1);
    ASSERT_EQ(inner->GetAttributeCount(), 1);
    EXPECT_EQ(inner->GetAttribute(0)->DataType, dtString);
    // The string element's size is one more than its length of four.
    EXPECT_EQ(inner->GetAttribute(0)->Size, 5);
    EXPECT_EQ(inner->GetAttribute(0)->Length, 4);
    EXPECT_EQ(inner->GetAttribute(0)->ObjectType(), nullptr);

    auto n = s.Type("N");
    // NUMERIC(9,2) elements are described as eight-byte floating values that carry the scale 2.
    EXPECT_EQ(n->GetAttribute(0)->DataType, dtFloat);
    EXPECT_EQ(n->GetAttribute(0)->Size, 8);
    EXPECT_EQ(n->GetAttribute(0)->Scale, 2);

    // An unknown column must fail with the provider's error class, checked by the message starting
    // with that class name.
    EXPECT_EQ(ClassAndMessageOf<Exception>([&] { s.Type("NONE_SUCH"); }).rfind("EIBCError: ", 0),
              0u);
  });
}

TEST_F(ArrayEngine, WholeArraysAndElementFields) {
  ForEachClient([](TArraySession& s, bool firebird) {
    auto type = s.Type("A");
    auto a = s.Value(type.get(), true);
    // Element (i, j) holds (i - 1) * 4 + j, so row 2, column 3 holds 4 + 3 = 7, the value read by
    // path below.
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 4; ++j) a->SetItem({i, j}, (i - 1) * 4 + j);
    const ISC_QUAD id = Store(s, *a.get(), "A");
    auto back = Stored(s, type.get(), id);
    Variant whole;
    back->GetArrayAsVariant(whole);
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 4; ++j)
        EXPECT_EQ(VarArrayGet(whole, {i, j}).AsInteger(), (i - 1) * 4 + j) << i << "," << j;
    int32_t element;
    void* data = nullptr;
    uint16_t len;
    bool isNull, isRef;
    // The attribute path names one index per dimension, each in brackets.
    back->GetAttributeValue("[2][3]", data, len, isNull, isRef);
    memcpy(&element, data, 4);
    Marshal::FreeHGlobal(data);
    EXPECT_EQ(element, 7);
    std::string text;
    back->GetArrayAsString(text);
    // Each dimension becomes a parenthesised list, with elements separated by semicolons and rows
    // by commas.
    EXPECT_EQ(text, "((1; 2; 3; 4), (5; 6; 7; 8), (9; 10; 11; 12))");

    // Text elements: VARCHAR's slot holds NUL-terminated text.
    auto vType = s.Type("V");
    auto v = s.Value(vType.get(), true);
    // A doubled quote stands for one apostrophe, and 'ten chars!' is exactly ten characters, the
    // full width of VARCHAR(10).
    v->SetArrayAsString("('abc'; 'it''s'; 'ten chars!')");
    auto vBack = Stored(s, vType.get(), Store(s, *v.get(), "V"));
    EXPECT_EQ(ElementText(*vBack.get(), "[1]"), "abc");
    EXPECT_EQ(ElementText(*vBack.get(), "[2]"), "it's");
    EXPECT_EQ(ElementText(*vBack.get(), "[3]"), "ten chars!");
    vBack->GetArrayAsString(text);
    EXPECT_EQ(text, "('abc'; 'it''s'; 'ten chars!')");

    // Dates and time stamps come back in the store's form.
    const TDateTime day = EncodeDate(2024, 2, 29);
    const TDateTime stamp = EncodeDate(1999, 12, 31) + EncodeTimeOfDay(23, 59, 58, 0);
    auto dType = s.Type("D");
    auto d = s.Value(dType.get(), true);
    d->SetItemAsDateTime({1}, day);
    d->SetItemAsDateTime({2}, day + 1);
    auto dBack = Stored(s, dType.get(), Store(s, *d.get(), "D"));
    EXPECT_EQ(ElementDouble(*dBack.get(), "[1]"), day);
    EXPECT_EQ(ElementDouble(*dBack.get(), "[2]"), day + 1);
    auto tsType = s.Type("TS");
    auto ts = s.Value(tsType.get(), true);
    // Writes element 2 by path from the raw eight bytes of the double; element 1 is never set.
    ts->SetAttributeValue("[2]", &stamp, 8);
    auto tsBack = Stored(s, tsType.get(), Store(s, *ts.get(), "TS"));
    EXPECT_NEAR(ElementDouble(*tsBack.get(), "[2]"), stamp, 1e-9);
    EXPECT_NEAR(tsBack->GetItemAsDateTime({2}), stamp, 1e-9);

    // Firebird's own client describes a Boolean element as a type the
    // provider does not read.
    if (firebird) return;
    auto bType = s.Type("B");
    auto b = s.Value(bType.get(), true);
    b->SetItem({1}, true);
    b->SetItem({2}, false);
    auto bBack = Stored(s, bType.get(), Store(s, *b.get(), "B"));
    Variant flags;
    bBack->GetArrayAsVariant(flags);
    EXPECT_TRUE(VarArrayGet(flags, {1}).AsBoolean());
    EXPECT_FALSE(VarArrayGet(flags, {2}).AsBoolean());
  });
}

TEST_F(ArrayEngine, SliceWritesAndReads) {
  ForEachClient([](TArraySession& s, bool) {
    auto type = s.Type("A");
    auto a = s.Value(type.get(), true);
    // k runs from 0 to 11 over row k / 4 + 1 and column k % 4 + 1, so k = 6 lands at (2, 3) with
    // 7, the same contents as in the previous test.
    for (int32_t k = 0; k < 12; ++k) a->SetItem({k / 4 + 1, k % 4 + 1}, k + 1);
    const ISC_QUAD first = Store(s, *a.get(), "A");

    // A cached rewrite sends id 0 and keeps the new id the server answers.
    const int64_t written = a->GetArrayID();
    a->WriteArray();
    EXPECT_NE(a->GetArrayID(), 0);
    // The second write must also yield an id different from the one Store's write produced.
    EXPECT_NE(a->GetArrayID(), written);

    // Columns 2 and 3 of rows 1 and 2: not contiguous in the stored array.
    auto stored = Stored(s, type.get(), first);
    // Bounds come in low, high pairs: rows 1 to 2 and columns 2 to 3, filled row by row with 100,
    // 101, 102 and 103.
    Variant slice = VarArrayCreate({1, 2, 2, 3}, varInteger);
    int32_t n = 100;
    for (int32_t i : {1, 2})
      for (int32_t j : {2, 3}) VarArrayPut(slice, n++, {i, j});
    stored->SetArraySliceAsVariant(slice);
    // The UPDATE stores the id the value holds after the slice write, and the commit comes before
    // the row is selected again.
    s.Execute("UPDATE ARR SET A = ? WHERE ID = 1", stored->ArrayIDCell());
    s.CommitAndRestart();
    const ISC_QUAD changed = s.SelectId("SELECT A FROM ARR WHERE ID = 1");
    auto back = Stored(s, type.get(), changed);
    Variant whole;
    back->GetArrayAsVariant(whole);
    // Only the slice's four cells change; row 3 and columns 1 and 4 keep their earlier values.
    const int32_t expected[3][4] = {{1, 100, 101, 4}, {5, 102, 103, 8}, {9, 10, 11, 12}};
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 4; ++j)
        EXPECT_EQ(VarArrayGet(whole, {i, j}).AsInteger(), expected[i - 1][j - 1])
            << i << "," << j;

    // Reads of a slice and of one element narrow a private descriptor.
    const std::vector<uint8_t> before(
        static_cast<uint8_t*>(type->ArrayDesc()),
        static_cast<uint8_t*>(type->ArrayDesc()) + TIBCArrayUtils::GetDescSize(type->DescType()));
    // The bytes of the type's shared descriptor, sized by its layout, were copied just above;
    // after the reads below they must still compare equal.
    Variant part;
    // Rows 2 to 3 and columns 3 to 4 of the changed array: cell (2, 3) is 103 from the slice, and
    // (3, 4) is the untouched 12.
    back->GetArraySliceAsVariant({2, 3, 3, 4}, part);
    EXPECT_EQ(VarArrayGet(part, {2, 3}).AsInteger(), 103);
    EXPECT_EQ(VarArrayGet(part, {3, 4}).AsInteger(), 12);
    EXPECT_EQ(back->GetItemAsInteger({2, 2}), 102);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(type->ArrayDesc()),
                                   static_cast<uint8_t*>(type->ArrayDesc()) + before.size()),
              before);
  });
}

}  // namespace
