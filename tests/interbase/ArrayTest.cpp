// Array descriptors in both layouts, element information, and the array
// value's bounds, index checks, element reads and writes and variant arrays,
// over hand-made descriptors and an in-memory stand-in for the server's
// slice transfers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "interbase/IBCArray.h"
#include "recorddata/DataTypeCodes.h"
#include "foundation/CLRClasses.h"
#include "runtime/DateTime.h"
#include "tests/interbase/ClientTestSupport.h"
#include "tests/support/MessageOf.h"

namespace {

using Ints = TIBCIntegerDynArray;

// An array whose "server" is a byte block holding the whole array over the
// bounds it was made with (StoredBounds). Slices travel as the client moves
// them: the elements a descriptor's bounds select, one after another. Writes
// are recorded; a write with id 0 gets a new id, as the server answers.
class TMemoryArray : public TCustomIBCArray {
public:
  TMemoryArray() : TCustomIBCArray(nullptr, nullptr) {}

  // Copies each element the descriptor's bounds select from Stored into Buffer, packed one after
  // another in slice order. Reads counts the calls, so a test can tell whether a read went to the
  // store at all. The assert stops a selection larger than the caller's buffer.
  void GetSlice(const void* Desc, uint8_t* Buffer, int32_t Length) override {
    int32_t at = 0;
    Walk(Desc, [&](int32_t stored, int32_t size) {
      IB_ASSERT(at + size <= Length, "test");
      memcpy(Buffer + at, Stored.data() + stored, size_t(size));
      at += size;
    });
    ++Reads;
  }
  void PutSlice(const void* Desc, uint8_t* Buffer, int32_t Length) override {
    SentIds.push_back(GetArrayID());
    Written.assign(Buffer, Buffer + Length);
    WrittenBounds = BoundsOf(Desc);
    int32_t at = 0;
    Walk(Desc, [&](int32_t stored, int32_t size) {
      IB_ASSERT(at + size <= Length, "test");
      memcpy(Stored.data() + stored, Buffer + at, size_t(size));
      at += size;
    });
    // LastId starts at 100, so the first write that arrives with id 0 leaves the array with id
    // 101, the next with 102. A write with a non-zero id keeps that id.
    if (GetArrayID() == 0) SetArrayID(++LastId);
  }

  // Holds the whole array over StoredBounds in row-major order, one GetItemSize() slot per
  // element.
  std::vector<uint8_t> Stored;
  Ints StoredBounds;
  std::vector<uint8_t> Written;
  // Flat lower/upper pairs of the last write's descriptor, e.g. {2,2,3,3} for a single element of
  // a two-dimensional array.
  Ints WrittenBounds;
  std::vector<int64_t> SentIds;
  int64_t LastId = 100;
  int Reads = 0;

protected:
  ~TMemoryArray() override = default;

private:
  // Flattens the descriptor's dimensions into lower, upper pairs, e.g. [1:2,1:3] gives {1,2,1,3}.
  // The const_cast only serves the accessor's constructor; the bounds are only read here.
  Ints BoundsOf(const void* Desc) const {
    TDescAccessor d(DescType(), const_cast<void*>(Desc));
    Ints bounds;
    for (int i = 0; i < d.GetDimensions(); ++i)
      bounds.insert(bounds.end(), {d.GetLowerBound(i), d.GetUpperBound(i)});
    return bounds;
  }
  // Calls f with each selected element's offset in Stored, in slice order.
  template <typename F>
  void Walk(const void* Desc, F f) const {
    // The selection starts at each dimension's lower bound and is walked like an odometer, the
    // last dimension fastest, which is the order elements travel in a slice.
    const Ints bounds = BoundsOf(Desc);
    const int32_t size = GetItemSize();
    Ints indexes;
    for (size_t i = 0; i < bounds.size(); i += 2) indexes.push_back(bounds[i]);
    for (;;) {
      // Row-major position in the full store. For StoredBounds {1,3,1,4} and index (2,2): (0*3 +
      // 1) = 1, then 1*4 + 1 = 5, so offset 20 with 4-byte elements.
      int64_t number = 0;
      for (size_t i = 0; i < indexes.size(); ++i)
        number = number * (StoredBounds[2 * i + 1] - StoredBounds[2 * i] + 1) +
                 (indexes[i] - StoredBounds[2 * i]);
      f(int32_t(number) * size, size);
      // The last dimension steps first; on passing its upper bound it resets to its lower bound
      // and carries into the one before. d ends at size_t(-1) only when every dimension carried,
      // meaning all selected elements were visited. With no dimensions f runs once at offset 0.
      size_t d = indexes.size();
      while (d-- > 0 && ++indexes[d] > bounds[2 * d + 1]) indexes[d] = bounds[2 * d];
      if (d == size_t(-1)) break;
    }
  }
};

// A descriptor of the stand-in's layout (version 14.1: the 212-byte one).
struct Desc {
  // Zero-filled, so any field the constructor does not set reads as zero.
  std::array<uint8_t, 212> bytes{};
  // Uses the 212-byte layout and writes straight into bytes, so a test can hand bytes.data() to an
  // array.
  TDescAccessor accessor{adGDS7, bytes.data()};

  // bounds are flat lower/upper pairs; each bound is narrowed to int16_t as the descriptor stores
  // it. Version 2 sticks only because this layout has a version field (see
  // VersionOnlyInTheLongLayout).
  Desc(uint8_t dtype, int16_t length, const Ints& bounds, int8_t scale = 0) {
    accessor.SetVersion(2);
    accessor.SetDType(dtype);
    accessor.SetLength(length);
    accessor.SetScale(scale);
    accessor.SetDimensions(int16_t(bounds.size() / 2));
    for (size_t i = 0; i < bounds.size() / 2; ++i) {
      accessor.SetLowerBound(int(i), int16_t(bounds[2 * i]));
      accessor.SetUpperBound(int(i), int16_t(bounds[2 * i + 1]));
    }
  }
};

class ArrayValue : public testing::Test {
protected:
  // Loads the client library once for the suite, before any test builds an array value.
  static void SetUpTestSuite() { GDSList->GetGDS(TestClientLibraryPath()); }

  // A new array over desc (which must outlive it), its store filled with
  // 32-bit values when given.
  TSharedRef<TMemoryArray> Make(Desc& desc, const std::vector<int32_t>& stored = {}) {
    // SetArrayDesc gives the array the caller's descriptor, so desc must outlive it; the store's
    // bounds are then read back from the array, so they reflect whatever the array made of the
    // descriptor.
    TSharedRef<TMemoryArray> a(new TMemoryArray());
    a->SetArrayDesc(desc.bytes.data());
    for (int i = 0; i < a->Dimensions(); ++i)
      a->StoredBounds.insert(a->StoredBounds.end(), {a->GetLowBound(i), a->GetHighBound(i)});
    // The store is zero-filled at the array's full size; stored values are copied as 4-byte ints
    // over its start, so a caller must not pass more of them than the array holds.
    a->Stored.assign(size_t(a->GetArraySize()), 0);
    if (!stored.empty()) memcpy(a->Stored.data(), stored.data(), stored.size() * 4);
    return a;
  }
};

template <typename T>
T Load(const void* at) {
  // memcpy reads the value without needing the pointer to be aligned for T.
  T value;
  memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
T SlotOf(TCustomIBCArray& a, int32_t offset) {
  T value;
  memcpy(&value, a.Items() + offset, sizeof value);
  return value;
}

TEST(DescAccessor, FieldsLieWhereEachLayoutPutsThem) {
  struct Layout {
    // Byte offsets of each field in one descriptor layout, and the layout's total size.
    TARRAYDESCType type;
    size_t size, dtype, scale, length, field, relation, dims, bounds;
  };
  for (const Layout& l : {Layout{adGDS, 136, 0, 1, 2, 4, 36, 68, 72},
                          Layout{adGDS7, 212, 2, 4, 6, 8, 76, 144, 148}}) {
    SCOPED_TRACE(l.size);
    // Filled with 0xA5, so Clear's reach shows as the zero bytes, and anything past the layout
    // stays 0xA5.
    std::array<uint8_t, 240> bytes;
    bytes.fill(0xA5);
    TDescAccessor a(l.type, bytes.data());
    a.Clear();
    EXPECT_EQ(TIBCArrayUtils::GetDescSize(l.type), int32_t(l.size));
    EXPECT_EQ(bytes[l.size - 1], 0);
    EXPECT_EQ(bytes[l.size], 0xA5);  // nothing past the layout
    a.SetDType(37);
    a.SetScale(-2);
    // A 16-bit -3 is 0xFFFD, stored low byte first, hence FD then FF below.
    a.SetLength(-3);
    a.SetFieldName("COL");
    a.SetRelationName("TAB");
    a.SetDimensions(2);
    // Bound pairs are 4 bytes each (lower, upper as int16), so pair 15 lies at bounds + 60 and its
    // upper bound at bounds + 62; -7 has low byte 0xF9 and 300 is 0x012C.
    a.SetLowerBound(15, -7);
    a.SetUpperBound(15, 300);
    EXPECT_EQ(bytes[l.dtype], 37);
    EXPECT_EQ(int8_t(bytes[l.scale]), -2);
    EXPECT_EQ(bytes[l.length], 0xFD);
    EXPECT_EQ(bytes[l.length + 1], 0xFF);
    EXPECT_STREQ(reinterpret_cast<char*>(&bytes[l.field]), "COL");
    EXPECT_STREQ(reinterpret_cast<char*>(&bytes[l.relation]), "TAB");
    EXPECT_EQ(bytes[l.dims], 2);
    EXPECT_EQ(bytes[l.bounds + 60], 0xF9);  // pair 15, lower -7
    EXPECT_EQ(bytes[l.bounds + 62] | bytes[l.bounds + 63] << 8, 300);
    EXPECT_EQ(a.GetScale(), -2);
    EXPECT_EQ(a.GetLength(), -3);
    EXPECT_EQ(a.GetLowerBound(15), -7);
    EXPECT_EQ(a.GetUpperBound(15), 300);
    EXPECT_EQ(a.GetFieldName(), "COL");
    EXPECT_EQ(a.GetRelationName(), "TAB");
  }
}

TEST(DescAccessor, VersionOnlyInTheLongLayout) {
  // The short layout has no version field: the setter must leave every byte as it was and the
  // getter reports 1.
  std::array<uint8_t, 212> bytes{};
  TDescAccessor plain(adGDS, bytes.data());
  plain.SetVersion(2);
  EXPECT_EQ(plain.GetVersion(), 1);
  EXPECT_EQ(bytes, (std::array<uint8_t, 212>{}));
  TDescAccessor v2(adGDS7, bytes.data());
  v2.SetVersion(2);
  EXPECT_EQ(v2.GetVersion(), 2);
}

TEST(DescAccessor, NamesAreCutToTheFieldAndEmptyNamesIgnored) {
  const std::string forty(40, 'N');
  for (auto [type, kept] : {std::pair{adGDS, size_t(31)}, std::pair{adGDS7, size_t(40)}}) {
    std::array<uint8_t, 212> bytes;
    // The fill holds no zero byte, so the names read back can only end where the setter cut them:
    // 31 characters in the short layout, 40 (field) and 67 (relation) in the long one.
    bytes.fill('x');
    TDescAccessor a(type, bytes.data());
    a.SetFieldName(forty);
    EXPECT_EQ(a.GetFieldName(), forty.substr(0, kept)) << type;
    // An empty name is ignored, so the 40-character name set before is still read back.
    a.SetFieldName("");
    EXPECT_EQ(a.GetFieldName(), forty.substr(0, kept)) << type;
    a.SetRelationName(std::string(80, 'R'));
    EXPECT_EQ(a.GetRelationName(), std::string(type == adGDS ? 31 : 67, 'R')) << type;
  }
}

TEST(ArrayUtils, ElementInformationAfterNormalizing) {
  // Raw dtype, scale and length; the dtype and length NormalizeDesc should leave; and the variant
  // type code, data type and size GetItemInfo should report.
  struct Case {
    const char* name;
    uint8_t dtype;
    int8_t scale;
    int16_t length;
    uint8_t normalType;
    int16_t normalLength;
    int32_t varType;
    uint16_t dataType;
    int32_t size;
  };
  // E.g. NUMERIC(9,2) is dtype 8 with scale -2: it normalises to dtype 27, length 8, read as
  // dtFloat in 8 bytes, while the scale stays -2. Text sizes are the length plus one (CHAR(4)
  // gives 5), and DATE's 4-byte length still reports size 8.
  const Case cases[] = {
      {"NUMERIC(9,2)", 8, -2, 4, 27, 8, 5, dtFloat, 8},
      {"NUMERIC(4,1)", 7, -1, 2, 27, 8, 5, dtFloat, 8},
      {"BIGINT", 16, 0, 8, 27, 8, 5, dtFloat, 8},
      {"FLOAT", 10, 0, 4, 27, 8, 5, dtFloat, 8},
      {"SMALLINT", 7, 0, 2, 7, 2, 2, dtInt16, 2},
      {"INTEGER", 8, 0, 4, 8, 4, 3, dtInt32, 4},
      {"DOUBLE", 27, 0, 8, 27, 8, 5, dtFloat, 8},
      {"DATE", 12, 0, 4, 12, 4, 7, dtDate, 8},
      {"TIME", 13, 0, 4, 13, 4, 7, dtTime, 8},
      {"TIMESTAMP", 35, 0, 8, 35, 8, 7, dtDateTime, 8},
      {"BOOLEAN", 17, 0, 2, 17, 2, 11, dtBoolean, 2},
      {"CHAR(4)", 14, 0, 4, 14, 4, 12, dtString, 5},
      {"VARCHAR(10)", 37, 0, 10, 37, 10, 12, dtString, 11},
      {"CSTRING(3)", 40, 0, 3, 40, 3, 12, dtString, 4},
      {"QUAD", 9, 0, 8, 9, 8, 12, dtUnknown, 0},
      {"Firebird's BOOLEAN", 23, 0, 1, 23, 1, 12, dtUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desc d(c.dtype, c.length, {1, 2}, c.scale);
    TIBCArrayUtils::NormalizeDesc(d.accessor);
    EXPECT_EQ(d.accessor.GetDType(), c.normalType);
    EXPECT_EQ(d.accessor.GetLength(), c.normalLength);
    EXPECT_EQ(d.accessor.GetScale(), c.scale);
    // Values no case expects, so an out-parameter GetItemInfo leaves untouched fails the checks.
    int32_t varType = -1, size = -1;
    uint16_t dataType = 999;
    TIBCArrayUtils::GetItemInfo(d.accessor, varType, dataType, size);
    EXPECT_EQ(varType, c.varType);
    EXPECT_EQ(dataType, c.dataType);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(TIBCArrayUtils::IsCharDType(d.accessor), c.dataType == dtString);
  }
}

TEST_F(ArrayValue, NewValueOwnsAClearedDescriptorOfItsClientsLayout) {
  // A value made with no descriptor owns a cleared one, has id 0 and counts as null and not yet
  // written.
  TSharedRef<TMemoryArray> a(new TMemoryArray());
  EXPECT_EQ(a->DescType(), adGDS7);  // the stand-in reports 14.1
  EXPECT_TRUE(a->OwnsDesc());
  EXPECT_TRUE(a->GetIsNull());
  EXPECT_TRUE(a->NotWritten());
  EXPECT_EQ(a->GetArrayID(), 0);
  EXPECT_EQ(TIBCArrayUtils::GetArrayIDPtr(a.get()), static_cast<void*>(a->ArrayIDCell()));
  // The 8 bytes are stored in the id cell as they lie in memory: the first four bytes, holding 2
  // on a little-endian machine, land in gds_quad_high and the next four, holding 1, in
  // gds_quad_low.
  a->SetArrayID(0x0000000100000002);
  EXPECT_FALSE(a->GetIsNull());
  // The cell holds the id's 8 bytes as given.
  EXPECT_EQ(a->ArrayIDCell()->gds_quad_high, 2);
  EXPECT_EQ(a->ArrayIDCell()->gds_quad_low, 1u);
  // The same handle keeps the id, another one forgets it.
  a->SetDBHandle(0);
  EXPECT_NE(a->GetArrayID(), 0);
  a->SetTRHandle(5);
  EXPECT_EQ(a->GetArrayID(), 0);
}

TEST_F(ArrayValue, NamesAreRequiredWhereTheyAreGiven) {
  // An empty table name is refused while the column name is given, and an empty column name while
  // the table name is given.
  EXPECT_EQ(MessageOf<Exception>([] { TSharedRef<TCustomIBCArray>(new TCustomIBCArray(nullptr, nullptr, "", "C")); }),
            "Invalid table name");
  EXPECT_EQ(MessageOf<Exception>([] { TSharedRef<TCustomIBCArray>(new TCustomIBCArray(ISC_HANDLE(0), 0, "T", "")); }),
            "Invalid column name");
  // A value made without names (a parameter's) cannot look its column up.
  TSharedRef<TMemoryArray> a(new TMemoryArray());
  // Made without names, the value refuses to look its bounds up and names the table first.
  EXPECT_EQ(MessageOf<Exception>([&] { a->LookupBounds(); }), "Invalid table name");
}

TEST_F(ArrayValue, OffsetsSizesAndDimensions) {
  // INTEGER over [1:2,1:3]: element (2,1) lies at ((2-1)*3 + 0)*4 = 12, and the whole array is
  // 2*3*4 = 24 bytes.
  Desc d(8, 4, {1, 2, 1, 3});
  auto a = Make(d);
  EXPECT_EQ(a->GetItemOffset({2, 1}), 12);
  EXPECT_EQ(a->GetItemOffset({}), 0);
  EXPECT_EQ(a->GetArraySize(), 24);
  // A slice's offset is its first element's offset, here (2,1) at 12 as above.
  EXPECT_EQ(a->GetSliceOffset({2, 2, 1, 3}), 12);
  EXPECT_EQ(a->Dimensions(), 2);
  EXPECT_EQ(a->GetLowBound(1), 1);
  EXPECT_EQ(a->GetHighBound(1), 3);
  // Dimensions are numbered from 0, so index 2 of a two-dimensional array is refused.
  EXPECT_EQ(MessageOf<Exception>([&] { a->GetHighBound(2); }), "Array dimension is not valid");

  Desc none(8, 4, {});
  auto scalar = Make(none);
  EXPECT_EQ(scalar->GetArraySize(), 4);  // the empty product

  Desc varying(37, 10, {1, 3});
  // A VARCHAR(10) element takes 12 bytes in the array, not the 11 GetItemInfo reports for the same
  // type.
  EXPECT_EQ(Make(varying)->GetItemSize(), 12);

  // 0 through 16 dimensions are accepted; 17 and -1 are refused below.
  for (int n : {0, 16}) {
    a->SetDimensions(n);
    EXPECT_EQ(a->GetDescDimensions(), n);
  }
  for (int n : {17, -1})
    EXPECT_EQ(MessageOf<Exception>([&] { a->SetDimensions(n); }), "Array dimension is not valid")
        << n;
}

TEST_F(ArrayValue, IndexChecksNameTheOffendingIndex) {
  Desc d(8, 4, {1, 3});
  // INTEGER over [1:3] holding 7, 8, 9. The same checks run uncached and then cached, and both
  // paths must give the same messages.
  auto a = Make(d, {7, 8, 9});
  Variant v;
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    if (cached) a->SetCached(true);
    EXPECT_EQ(MessageOf<Exception>([&] { a->GetItem({4}, v); }), "Array index out of bounds (4)");
    EXPECT_EQ(MessageOf<Exception>([&] { a->GetItem({0}, v); }), "Array index out of bounds (0)");
    EXPECT_EQ(MessageOf<Exception>([&] { a->GetItem({1, 1}, v); }),
              "Arrays dimesions are different");
    a->GetItem({3}, v);
    EXPECT_EQ(v.AsInteger(), 9);
  }
  // CheckBounds takes lower/upper pairs and names the bound that falls outside [1:3].
  EXPECT_EQ(MessageOf<Exception>([&] { a->CheckBounds({0, 3}); }),
            "Array low bound out of bounds (0)");
  EXPECT_EQ(MessageOf<Exception>([&] { a->CheckBounds({1, 5}); }),
            "Array high bound out of bounds (5)");
}

TEST_F(ArrayValue, CachedWritesOutsideTheBoundsAreRefused) {
  Desc d(8, 4, {1, 3});
  auto a = Make(d);
  a->SetCached(true);
  // Indexes far outside the bounds are refused before any slot is touched.
  for (const Ints& indexes : {Ints{4}, Ints{-100}, Ints{1000}})
    EXPECT_EQ(MessageOf<Exception>([&] { a->SetItem(indexes, 1); }),
              "Array index out of bounds (" + std::to_string(indexes[0]) + ")");
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetItem({1, 1}, 1); }),
            "Arrays dimesions are different");
  // Element 3 of [1:3] lies at (3-1)*4 = 8 in the cached buffer.
  a->SetItem({3}, 42);
  EXPECT_TRUE(a->Modified());
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 8), 42);
}

TEST_F(ArrayValue, UncachedElementsTravelOneAtATime) {
  Desc d(8, 4, {1, 2, 1, 3});
  // [1:2,1:3] holding 1..6 row-major, so (2,1) is position 3 and holds 4.
  auto a = Make(d, {1, 2, 3, 4, 5, 6});
  Variant v;
  a->GetItem({2, 1}, v);
  EXPECT_EQ(v.AsInteger(), 4);
  // An uncached read keeps no element buffer.
  EXPECT_FALSE(a->HasItems());
  // The write goes out at once as one 4-byte slice; the descriptor is narrowed to that element for
  // the transfer and then given its full bounds back.
  a->SetItem({2, 3}, 60);
  EXPECT_EQ(a->Written.size(), 4u);
  EXPECT_EQ(a->WrittenBounds, (Ints{2, 2, 3, 3}));  // narrowed to the element
  EXPECT_EQ(a->GetDescDimensions(), 2);             // and restored
  EXPECT_EQ(a->GetDescHighBound(1), 3);
  EXPECT_FALSE(a->HasItems());
  int32_t written;
  memcpy(&written, a->Written.data(), 4);
  EXPECT_EQ(written, 60);
}

TEST_F(ArrayValue, VariantArrayKeepsTheBoundsAndStorageOrder) {
  Desc d(8, 4, {0, 1, 5, 6});
  // [0:1,5:6] holding 10, 20, 30, 40: (1,5) is position 2 and (0,6) position 1, so the variant
  // array keeps both the declared bounds and row-major order.
  auto a = Make(d, {10, 20, 30, 40});
  Variant v;
  a->GetArrayAsVariant(v);
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(VarArrayLowBound(v, 1), 0);
  EXPECT_EQ(VarArrayHighBound(v, 1), 1);
  EXPECT_EQ(VarArrayLowBound(v, 2), 5);
  EXPECT_EQ(VarArrayHighBound(v, 2), 6);
  EXPECT_EQ(VarArrayGet(v, {1, 5}).AsInteger(), 30);
  EXPECT_EQ(VarArrayGet(v, {0, 6}).AsInteger(), 20);
  EXPECT_FALSE(a->HasItems());

  // A slice read alone, and the same slice from a cached whole array.
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    if (cached) a->SetCached(true);
    Variant slice;
    // The slice [1:1,5:6] must read 30 and 40 both from the store and from the cached buffer.
    a->GetArraySliceAsVariant({1, 1, 5, 6}, slice);
    EXPECT_EQ(VarArrayGet(slice, {1, 5}).AsInteger(), 30);
    EXPECT_EQ(VarArrayGet(slice, {1, 6}).AsInteger(), 40);
  }
}

TEST_F(ArrayValue, VariantArrayIntoTheArray) {
  Desc d(8, 4, {0, 1, 5, 6});
  auto a = Make(d);
  a->SetCached(true);
  // Other bounds, same extents: placed by position.
  Variant v = VarArrayCreate({10, 11, 0, 1}, varInteger);
  int32_t n = 1;
  for (int32_t i : {10, 11})
    for (int32_t j : {0, 1}) VarArrayPut(v, n++, {i, j});
  a->SetArrayAsVariant(v);
  EXPECT_TRUE(a->Modified());
  ASSERT_EQ(a->ItemsSize(), 16u);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(SlotOf<int32_t>(*a.get(), 4 * k), k + 1);

  // One dimension against two is refused, and so is a second extent of 3 against 2.
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetArrayAsVariant(VarArrayCreate({0, 3}, varInteger)); }),
            "Arrays dimesions are different");
  EXPECT_EQ(MessageOf<Exception>(
                [&] { a->SetArrayAsVariant(VarArrayCreate({0, 1, 0, 2}, varInteger)); }),
            "Array dimension is not valid");
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetArrayAsVariant(5); }),
            "Variant does not contain an array");

  // A slice lands where its bounds say.
  Variant slice = VarArrayCreate({1, 1, 6, 6}, varInteger);
  VarArrayPut(slice, 99, {1, 6});
  a->SetArraySliceAsVariant(slice);
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 12), 99);
  // The second dimension pair (1,2) ends at 2, past the array's upper bound of 1 in that
  // dimension.
  EXPECT_EQ(MessageOf<Exception>(
                [&] { a->SetArraySliceAsVariant(VarArrayCreate({1, 2, 6, 6}, varInteger)); }),
            "Array high bound out of bounds (2)");

  // Uncached, the whole array is written at once.
  TSharedRef<TMemoryArray> b = Make(d);
  // Uncached, one transfer carries all 16 bytes and no buffer is kept.
  b->SetArrayAsVariant(v);
  EXPECT_EQ(b->Written.size(), 16u);
  EXPECT_FALSE(b->HasItems());
}

// Each element type from each variant kind: converted with a range check, or
// refused with the slot left as it was.
TEST_F(ArrayValue, ElementWritesConvertOrRefuse) {
  // read holds the element read back as text, or the class name of the exception the write raised.
  struct Case {
    const char* name;
    uint8_t dtype;
    int16_t length;
    int8_t scale;
    Variant value;
    const char* read;  // the element read back as text, or the error class
  };
  // Notable rows: Boolean true into INTEGER reads -1, BOOLEAN accepts only 0 and 1, CHAR(4) keeps
  // the first four characters, a date is refused for DOUBLE and QUAD refuses any write.
  const Case cases[] = {
      {"SMALLINT from int32", 7, 2, 0, Variant(int32_t(1234)), "1234"},
      {"SMALLINT from double", 7, 2, 0, Variant(2.0), "2"},
      {"SMALLINT overflow", 7, 2, 0, Variant(int32_t(40000)), "EVariantOverflowError"},
      {"SMALLINT from text", 7, 2, 0, Variant("12"), "EVariantTypeCastError"},
      {"INTEGER from int16", 8, 4, 0, Variant(int16_t(-5)), "-5"},
      {"INTEGER from int64", 8, 4, 0, Variant(int64_t(70000)), "70000"},
      {"INTEGER overflow", 8, 4, 0, Variant(int64_t(1) << 40), "EVariantOverflowError"},
      {"INTEGER from null", 8, 4, 0, Variant::Null(), "EVariantTypeCastError"},
      {"INTEGER from Boolean", 8, 4, 0, Variant(true), "-1"},
      {"DOUBLE from int32", 27, 8, 0, Variant(int32_t(7)), "7"},
      {"DOUBLE from single", 27, 8, 0, Variant(1.5f), "1.5"},
      {"DOUBLE from date", 27, 8, 0, Variant::FromDateTime(1.0), "EVariantTypeCastError"},
      {"NUMERIC(9,2) from int32", 8, 4, -2, Variant(int32_t(12)), "12"},
      {"FLOAT from double", 10, 4, 0, Variant(0.5), "0.5"},
      {"BOOLEAN from Boolean", 17, 2, 0, Variant(true), "True"},
      {"BOOLEAN from 0", 17, 2, 0, Variant(int32_t(0)), "False"},
      {"BOOLEAN from 1", 17, 2, 0, Variant(int32_t(1)), "True"},
      {"BOOLEAN from 2", 17, 2, 0, Variant(int32_t(2)), "EVariantOverflowError"},
      {"BIGINT unscaled, hand-made", 16, 8, 0, Variant(int64_t(1) << 40), "1099511627776"},
      {"CHAR(4) cut", 14, 4, 0, Variant("abcdef"), "abcd"},
      {"VARCHAR(10)", 37, 10, 0, Variant("abc"), "abc"},
      {"VARCHAR(3) full", 37, 3, 0, Variant("xyz"), "xyz"},
      {"QUAD", 9, 8, 0, Variant(int32_t(1)), "Exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desc d(c.dtype, c.length, {1, 1}, c.scale);
    auto a = Make(d);
    a->SetCached(true);
    // The buffer must exist before it is filled with 0x5A, the pattern a refused write has to
    // leave in place.
    a->AllocItems();
    std::fill(a->Items(), a->Items() + a->ItemsSize(), 0x5A);
    const std::vector<uint8_t> before(a->Items(), a->Items() + a->ItemsSize());
    std::string got;
    try {
      a->SetItem({1}, c.value);
      Variant back;
      a->GetItem({1}, back);
      got = back.AsString();
    } catch (const Exception& e) {
      got = e.ClassName();
      // On any refusal the buffer must be byte-for-byte as it was before the write.
      EXPECT_EQ(std::vector<uint8_t>(a->Items(), a->Items() + a->ItemsSize()), before);
    }
    EXPECT_EQ(got, c.read);
  }
}

TEST_F(ArrayValue, FloatOverflowAndTextSlots) {
  Desc f(10, 4, {1, 1});
  // The array's own accessor is reset to a 4-byte FLOAT after Make, so the element slot here is a
  // 4-byte float.
  auto a = Make(f);
  // Normalising makes FLOAT a double; the float slot comes from the accessor.
  a->DescAccessor().SetDType(10);
  a->DescAccessor().SetLength(4);
  a->SetCached(true);
  a->AllocItems();
  // 1e300 is out of range for a 4-byte float and is refused; 0.25 fits exactly and reads back as a
  // single.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { a->SetItem({1}, 1e300); }),
            "EVariantOverflowError: Variant value out of range for its target");
  a->SetItem({1}, 0.25);
  Variant v;
  a->GetItem({1}, v);
  EXPECT_EQ(v.VarType(), varSingle);
  EXPECT_EQ(v.AsDouble(), 0.25);

  // CHAR(4) over [1:2]: two 4-byte slots, 8 bytes in all.
  Desc c(14, 4, {1, 2});
  auto t = Make(c);
  t->SetCached(true);
  t->SetItem({1}, "ab");
  t->SetItem({2}, "");  // the empty text leaves the slot
  // "ab" is padded with NULs to the slot's 4 bytes, and the empty text wrote nothing into slot 2.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t->Items()), 8), std::string("ab\0\0\0\0\0\0", 8));
  t->GetItem({1}, v);
  // A read gives the whole slot, trailing NULs included, so the text has length 4.
  EXPECT_EQ(v.AsString(), std::string("ab\0\0", 4));
  EXPECT_EQ(t->GetItemAsAnsiString({1}), std::string("ab\0\0", 4));
}

TEST_F(ArrayValue, DatesTimesAndTimeStamps) {
  const TDateTime when = EncodeDate(2024, 2, 29) + EncodeTimeOfDay(13, 45, 30, 0);
  struct Case {
    uint8_t dtype;
    int16_t length;
    TDateTime expected;
  };
  // DATE keeps only the date part of the written value, TIME only the time of day, TIMESTAMP both.
  for (const Case& c : {Case{12, 4, EncodeDate(2024, 2, 29)},
                        Case{13, 4, EncodeTimeOfDay(13, 45, 30, 0)}, Case{35, 8, when}}) {
    SCOPED_TRACE(int(c.dtype));
    Desc d(c.dtype, c.length, {1, 1});
    auto a = Make(d);
    a->SetCached(true);
    a->SetItemAsDateTime({1}, when);
    EXPECT_NEAR(a->GetItemAsDateTime({1}), c.expected, 1e-9);
    // As an element field: an 8-byte date-time in the record store's form
    // both ways, the client's encoding in the slot.
    a->ClearArray();
    a->SetAttributeValue("[1]", &when, 8);
    EXPECT_NEAR(a->GetItemAsDateTime({1}), c.expected, 1e-9);
    void* value = nullptr;
    uint16_t len = 0;
    bool isNull = true, isRef = true;
    a->GetAttributeValue("[1]", value, len, isNull, isRef);
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(Load<double>(value), c.expected, 1e-9);
    Marshal::FreeHGlobal(value);
    Variant v;
    a->GetItem({1}, v);
    EXPECT_EQ(v.VarType(), varDate);
  }
}

TEST_F(ArrayValue, TypedAccessorsActOnlyForTheirTypes) {
  // Only the INTEGER accessors touch an INTEGER element: the SMALLINT, float and text setters
  // leave 11 in slot 0, and their getters return zero or empty.
  Desc d(8, 4, {1, 2});
  auto a = Make(d, {11, 22});
  a->SetCached(true);
  // Fills the cached buffer from the store before the accessors run.
  a->ReadArray();
  a->SetItemAsSmallInt({1}, 5);
  a->SetItemAsFloat({1}, 5.0);
  a->SetItemAsAnsiString({1}, "5");
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 0), 11);
  EXPECT_EQ(a->GetItemAsSmallInt({1}), 0);
  EXPECT_EQ(a->GetItemAsFloat({1}), 0.0);
  EXPECT_EQ(a->GetItemAsAnsiString({1}), "");
  a->SetItemAsInteger({1}, 5);
  EXPECT_EQ(a->GetItemAsInteger({1}), 5);
  EXPECT_EQ(a->GetItemAsInteger({2}), 22);
}

TEST_F(ArrayValue, UnsupportedElementsReadAsNull) {
  // dtype 9 (QUAD) elements read as null and refuse writes.
  Desc d(9, 8, {1, 1});
  auto a = Make(d);
  a->SetCached(true);
  Variant v;
  a->GetItem({1}, v);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetItem({1}, 1); }), "Data type is not supported");
}

TEST_F(ArrayValue, CachingState) {
  Desc d(8, 4, {1, 2});
  auto a = Make(d, {1, 2});
  a->SetCached(true);  // id 0: the flag only
  EXPECT_TRUE(a->Cached());
  EXPECT_FALSE(a->HasItems());
  // The write creates a modified buffer, and caching cannot be turned off while it holds data.
  a->SetItem({1}, 3);
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetCached(false); }), "Can't disable array cache");
  // ClearArray zeroes the elements but keeps the buffer; Clear then drops the buffer and makes the
  // value null, after which caching can be turned off.
  a->ClearArray();
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 0), 0);
  a->Clear();
  EXPECT_FALSE(a->HasItems());
  EXPECT_TRUE(a->GetIsNull());
  a->SetCached(false);
  EXPECT_FALSE(a->Cached());
}

TEST_F(ArrayValue, AssignCopiesWhatOutlivesTheSource) {
  Desc d(8, 4, {1, 2});
  TSharedRef<TMemoryArray> target(new TMemoryArray());
  {
    // The source lives only inside this block, so every check below reads what Assign copied into
    // the target.
    TSharedRef<TMemoryArray> source(new TMemoryArray());
    // The source's own descriptor, filled from d.
    memcpy(source->ArrayDesc(), d.bytes.data(), d.bytes.size());
    source->SetArrayDesc(source->ArrayDesc());
    EXPECT_TRUE(source->OwnsDesc());
    source->SetTableName("T");
    source->SetColumnName("C");
    source->SetCached(true);
    source->SetArrayID(77);
    source->SetItem({2}, 9);
    target->Assign(source.get());
  }
  EXPECT_TRUE(target->Cached());
  EXPECT_EQ(target->GetArrayID(), 77);
  EXPECT_EQ(target->TableName(), "T");
  EXPECT_EQ(target->ColumnName(), "C");
  EXPECT_EQ(target->GetArraySize(), 8);
  EXPECT_EQ(target->GetItemAsInteger({2}), 9);
  // Disconnect drops the descriptor and the id but keeps the element buffer, so the value is still
  // not null.
  target->Disconnect();
  EXPECT_EQ(target->ArrayDesc(), nullptr);
  EXPECT_EQ(target->GetArrayID(), 0);
  EXPECT_FALSE(target->GetIsNull());  // the elements stay
}

// ---- sizes and slice transfers ----

TEST_F(ArrayValue, SliceSizesAndStart) {
  // INTEGER over [1:3,1:4]: 12 elements of 4 bytes, 48 in all.
  Desc d(8, 4, {1, 3, 1, 4});
  auto a = Make(d);
  EXPECT_EQ(a->GetItemSize(), 4);
  EXPECT_EQ(a->GetArraySize(), 48);
  EXPECT_EQ(a->GetBoundsSize(), 48);
  // Rows 2..3 with all four columns: 2*4 = 8 elements, 32 bytes, starting at (2,1) = ((2-1)*4)*4 =
  // 16.
  const Ints slice{2, 3, 1, 4};
  EXPECT_EQ(TCustomIBCArray::GetSliceCount(slice), 8);
  EXPECT_EQ(a->GetSliceSize(slice), 32);
  EXPECT_EQ(a->GetSliceOffset(slice), 16);

  Desc varying(37, 10, {1, 5});
  auto v = Make(varying);
  EXPECT_EQ(v->GetItemSize(), 12);
  // Five 12-byte VARCHAR(10) elements make 60 bytes.
  EXPECT_EQ(v->GetArraySize(), 60);

  // No dimensions: one element.
  Desc none(8, 4, {});
  // With no bounds the array is one element: one read, a 4-byte buffer.
  auto scalar = Make(none, {42});
  scalar->ReadArray();
  EXPECT_EQ(scalar->Reads, 1);
  ASSERT_EQ(scalar->ItemsSize(), 4u);
  EXPECT_EQ(SlotOf<int32_t>(*scalar.get(), 0), 42);
}

TEST_F(ArrayValue, CachedRewriteSendsIdZeroAndKeepsTheNewId) {
  Desc d(8, 4, {1, 2});
  auto a = Make(d);
  a->SetCached(true);  // id 0: the flag only
  // Set after the cache flag, so the first WriteArray sends 7; the second sends 0, a full rewrite,
  // and keeps the 101 the store hands back.
  a->SetArrayID(7);
  a->SetItem({1}, 5);
  a->WriteArray();
  a->SetItem({2}, 6);
  a->WriteArray();
  EXPECT_EQ(a->SentIds, (std::vector<int64_t>{7, 0}));
  EXPECT_EQ(a->GetArrayID(), 101);
  EXPECT_FALSE(a->Modified());
  EXPECT_FALSE(a->NotWritten());

  // Without caching a write names the stored array each time.
  auto b = Make(d);
  b->SetArrayID(9);
  for (int32_t i : {1, 2}) b->SetItem({i}, i);
  EXPECT_EQ(b->SentIds, (std::vector<int64_t>{9, 9}));
}

TEST_F(ArrayValue, ReadingAnItemNarrowsOnlyAPrivateCopy) {
  Desc d(8, 4, {1, 5});
  const auto before = d.bytes;
  auto a = Make(d, {10, 20, 30, 40, 50});
  // Reads one element into a 4-byte buffer whose own bounds are {3,3}.
  a->ReadArrayItem({3});
  ASSERT_EQ(a->ItemsSize(), 4u);
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 0), 30);
  EXPECT_EQ(a->ItemsBounds(), (Ints{3, 3}));
  // The narrowing happens on a private copy: the caller's descriptor bytes and the array's
  // descriptor still say [1:5].
  EXPECT_EQ(d.bytes, before);  // the shared descriptor keeps [1:5]
  EXPECT_EQ(a->GetDescLowBound(0), 1);
  EXPECT_EQ(a->GetDescHighBound(0), 5);
  // Read alone, the slice is where the variant array's elements come from.
  Variant v;
  // The slice [2:4] is read on its own and no buffer is kept.
  a->GetArraySliceAsVariant({2, 4}, v);
  EXPECT_EQ(VarArrayGet(v, {2}).AsInteger(), 20);
  EXPECT_EQ(VarArrayGet(v, {4}).AsInteger(), 40);
  EXPECT_FALSE(a->HasItems());
  // 0 is below the lower bound 1; the next call gives two dimensions where the array has one.
  EXPECT_EQ(MessageOf<Exception>([&] { a->ReadArraySlice({0, 2}); }),
            "Array low bound out of bounds (0)");
  EXPECT_EQ(MessageOf<Exception>([&] { a->ReadArraySlice({1, 2, 1, 1}); }),
            "Arrays dimesions are different");
}

// A slice that restricts the second dimension is not contiguous in the whole
// array: its elements are gathered, read back where they lie, and only they
// change.
TEST_F(ArrayValue, NonContiguousSlices) {
  // INTEGER over [1:3,1:4] holding 1..12 row-major.
  Desc d(8, 4, {1, 3, 1, 4});
  std::vector<int32_t> stored(12);
  for (int32_t k = 0; k < 12; ++k) stored[size_t(k)] = k + 1;
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    auto a = Make(d, stored);
    if (cached) a->SetCached(true);
    Variant got;
    // Rows 2..3, columns 2..3 of the store: (2,2) is position 5 and holds 6, (3,2) is position 9
    // and holds 10.
    a->GetArraySliceAsVariant({2, 3, 2, 3}, got);
    EXPECT_EQ(VarArrayGet(got, {2, 2}).AsInteger(), 6);
    EXPECT_EQ(VarArrayGet(got, {2, 3}).AsInteger(), 7);
    EXPECT_EQ(VarArrayGet(got, {3, 2}).AsInteger(), 10);
    EXPECT_EQ(VarArrayGet(got, {3, 3}).AsInteger(), 11);

    // Rows 1..2, columns 2..3 get 100..103, landing at store positions 1, 2, 5 and 6.
    Variant slice = VarArrayCreate({1, 2, 2, 3}, varInteger);
    int32_t n = 100;
    for (int32_t i : {1, 2})
      for (int32_t j : {2, 3}) VarArrayPut(slice, n++, {i, j});
    a->SetArraySliceAsVariant(slice);
    // Cached, the slice only reaches the store on an explicit slice write; uncached,
    // SetArraySliceAsVariant already sent it.
    if (cached) a->WriteArraySlice({1, 2, 2, 3});
    EXPECT_EQ(a->WrittenBounds, (Ints{1, 2, 2, 3}));
    ASSERT_EQ(a->Written.size(), 16u);
    std::vector<int32_t> expected = stored;
    expected[1] = 100, expected[2] = 101, expected[5] = 102, expected[6] = 103;
    std::vector<int32_t> now(12);
    memcpy(now.data(), a->Stored.data(), 48);
    EXPECT_EQ(now, expected);
  }
}

TEST_F(ArrayValue, CachedSliceWriteKeepsTheStoredArray) {
  Desc d(8, 4, {1, 3});
  auto a = Make(d, {1, 2, 3});
  a->SetCached(true);
  a->SetArrayID(5);
  a->ReadArray();
  // With the cache flag set before the id, the first write sends 5, and a slice write later sends
  // 5 as well.
  a->WriteArray();  // the first write names the stored array
  a->SetItem({2}, 20);
  a->WriteArraySlice({2, 2});  // a slice is no rewrite: the id is kept
  EXPECT_EQ(a->SentIds, (std::vector<int64_t>{5, 5}));
  // A cached read of a slice takes it into the whole buffer.
  a->Stored[0] = 9;
  a->ReadArraySlice({1, 1});
  EXPECT_EQ(a->ItemsSize(), 12u);
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 0), 9);
  EXPECT_EQ(SlotOf<int32_t>(*a.get(), 4), 20);
}

// ---- text form ----

TEST_F(ArrayValue, TextFormBothWays) {
  struct Case {
    const char* name;
    uint8_t dtype;
    int16_t length;
    Ints bounds;
    const char* text;
  };
  // Innermost elements are separated by "; " and rows by ", ", each level in parentheses; text is
  // quoted with doubled single quotes, and each case must read back exactly as written.
  const Case cases[] = {
      {"INTEGER[0:0]", 8, 4, {0, 0}, "(0)"},
      {"DOUBLE[1:2,1:2]", 27, 8, {1, 2, 1, 2}, "((0; 0), (0; 0))"},
      {"INTEGER[1:2,1:2]", 8, 4, {1, 2, 1, 2}, "((1; 2), (3; 4))"},
      {"INTEGER[1:3] negative", 8, 4, {1, 3}, "(-1; 0; -2147483648)"},
      {"DOUBLE[1:2] fractions", 27, 8, {1, 2}, "(0.5; -2.25)"},
      {"SMALLINT[1:2,1:3]", 7, 2, {1, 2, 1, 3}, "((1; 2; 3), (4; 5; 6))"},
      {"BOOLEAN[1:2]", 17, 2, {1, 2}, "(True; False)"},
      {"VARCHAR(6)[1:3]", 37, 6, {1, 3}, "('it''s'; ''; '''a''')"},
      {"INTEGER[1:2,1:2,1:2]", 8, 4, {1, 2, 1, 2, 1, 2},
       "(((1; 2), (3; 4)), ((5; 6), (7; 8)))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desc d(c.dtype, c.length, c.bounds);
    auto a = Make(d);
    a->SetCached(true);
    a->AllocItems();
    a->SetArrayAsString(c.text);
    std::string back;
    a->GetArrayAsString(back);
    EXPECT_EQ(back, c.text);
  }

  Desc d(8, 4, {1, 2, 1, 2});
  auto a = Make(d);
  a->SetCached(true);
  a->SetArrayAsString("((1; 2), (3; 4))");
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(SlotOf<int32_t>(*a.get(), 4 * k), k + 1);
  // Elements without a separator raise a plain Exception with an empty message.
  EXPECT_EQ(ClassAndMessageOf<Exception>([&] { a->SetArrayAsString("(1 2)"); }), "Exception: ");
  // Quoted text for INTEGER, and numbers for VARCHAR below, are both refused as invalid.
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetArrayAsString("('a'; 'b')"); }), "Invalid value");
  Desc t(37, 4, {1, 2});
  auto text = Make(t);
  text->SetCached(true);
  EXPECT_EQ(MessageOf<Exception>([&] { text->SetArrayAsString("(1; 2)"); }), "Invalid value");
}

// ---- element fields ----

TEST_F(ArrayValue, ElementFieldsInTheStoresForm) {
  // A blank array: null, no block.
  Desc v(37, 10, {1, 5});
  auto a = Make(v);
  // Values no read should leave, so the checks show that the null read overwrote them.
  void* value = reinterpret_cast<void*>(1);
  uint16_t len = 99;
  bool isNull = false, isRef = false;
  a->GetAttributeValue("[3]", value, len, isNull, isRef);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(value, nullptr);

  // "[3]" of a VARCHAR(10): the text and a NUL, in a block of the caller's.
  a->SetArrayID(1);
  memcpy(a->Stored.data() + 24, "abc\0\0\0\0\0\0\0\0\0", 12);
  a->GetAttributeValue("[3]", value, len, isNull, isRef);
  ASSERT_NE(value, nullptr);
  EXPECT_FALSE(isNull);
  EXPECT_FALSE(isRef);
  // len is the text's length without its NUL; the block is the caller's to free.
  EXPECT_EQ(len, 3);
  EXPECT_STREQ(static_cast<char*>(value), "abc");
  Marshal::FreeHGlobal(value);
  EXPECT_EQ(MessageOf<Exception>([&] { a->GetAttributeValue("[6]", value, len, isNull, isRef); }),
            "Array index out of bounds (6)");
  EXPECT_EQ(MessageOf<Exception>([&] { a->SetAttributeValue("[0]", "x", 1); }),
            "Array index out of bounds (0)");
  // ParseIndexPath takes each bracketed index in order and skips any leading name.
  EXPECT_EQ(TCustomIBCArray::ParseIndexPath("ARR[2][3]"), (Ints{2, 3}));
  EXPECT_EQ(TCustomIBCArray::ParseIndexPath("[2]"), (Ints{2}));

  // A write keeps the other stored elements and marks the array modified.
  a->FreeItems();
  // With no buffer, the write of element 1 keeps the other stored elements: offset 24 still reads
  // "abc" afterwards.
  a->SetAttributeValue("[1]", "hello", 5);
  EXPECT_TRUE(a->Modified());
  Variant e;
  a->GetItemValue(0, e);
  EXPECT_EQ(e.AsString(), "hello");
  a->GetItemValue(24, e);
  EXPECT_EQ(e.AsString(), "abc");

  // Numbers and Booleans as the field holds them.
  Desc n(27, 8, {1, 1}, 2);
  auto num = Make(n);
  num->SetCached(true);
  const double price = 12.5;
  num->SetAttributeValue("[1]", &price, 8);
  num->GetAttributeValue("[1]", value, len, isNull, isRef);
  EXPECT_EQ(Load<double>(value), 12.5);
  Marshal::FreeHGlobal(value);
  Desc b(17, 2, {1, 1});
  auto flag = Make(b);
  flag->SetCached(true);
  const int16_t yes = 1;
  flag->SetAttributeValue("[1]", &yes, 2);
  EXPECT_EQ(SlotOf<int16_t>(*flag.get(), 0), 1);
  // A null value with length 0 clears the element to zero.
  flag->SetAttributeValue("[1]", nullptr, 0);  // nil clears the element
  EXPECT_EQ(SlotOf<int16_t>(*flag.get(), 0), 0);
}

}  // namespace
