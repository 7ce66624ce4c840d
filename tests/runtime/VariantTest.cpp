// Variants: kinds, cheap and independent copies, casts with their failures,
// comparison across kinds, arrays, the batch form, object references and custom types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "runtime/Bcd.h"
#include "runtime/Variant.h"
#include "tests/support/MessageOf.h"

namespace {

// A custom kind boxing an int, counting its live boxes.
struct Box {
  // The payload a BoxType variant points to through CustomData.
  int value;
};
// Make and Copy each add one and Clear subtracts one, so the count is the number of Box objects
// not yet deleted; the custom-type test resets it first.
int liveBoxes = 0;

// Each instance registers its own kind code; a second instance gets the next code, and the
// registration is gone once both instances are destroyed.
class BoxType : public TCustomVariantType {
public:
  // The Box is owned through the variant from here on and is deleted by Clear.
  Variant Make(int value) const {
    Variant v;
    ++liveBoxes;
    v.SetCustom(*this, new Box{value});
    return v;
  }
  // Returns a reference so a test can edit a box in place; valid only when v holds a Box.
  static int& Of(Variant& v) { return static_cast<Box*>(v.CustomData())->value; }

  void Clear(Variant& v) const noexcept override {
    delete static_cast<Box*>(v.CustomData());
    --liveBoxes;
  }
  // Allocates a new Box rather than sharing the source's, so editing a copy leaves the original
  // unchanged; the bool parameter is not used.
  void Copy(Variant& dest, const Variant& source, bool) const override {
    ++liveBoxes;
    dest.SetCustom(*this, new Box{*static_cast<Box*>(source.CustomData())});
  }
  TVarCompareResult Compare(const Variant& l, const Variant& r) const override {
    const int a = static_cast<Box*>(l.CustomData())->value;
    const int b = static_cast<Box*>(r.CustomData())->value;
    return a < b ? TVarCompareResult::crLessThan
                 : a > b ? TVarCompareResult::crGreaterThan : TVarCompareResult::crEqual;
  }
  // For any kind other than varString, the base cast is called; as the test shows with AsInteger,
  // it raises EVariantTypeCastError, so the assignment below is reached for text.
  void CastTo(Variant& dest, const Variant& source, TVarType varType) const override {
    if (varType != varString) TCustomVariantType::CastTo(dest, source, varType);
    dest = Variant("box " + std::to_string(static_cast<Box*>(source.CustomData())->value));
  }
  // Builds a box from any source that reads as an integer, so casting the text "7" gives a box
  // holding 7.
  void Cast(Variant& dest, const Variant& source) const override { dest = Make(source.AsInteger()); }
};

}  // namespace

// Integer kinds are given as raw codes, one for each width and sign. The variant itself must take
// exactly 16 bytes.
TEST(Variant, IntegersTakeTheKindOfTheirWidthAndSign) {
  struct Case {
    Variant v;
    TVarType kind;
  } cases[] = {
      {Variant(int8_t{-1}), 16},   {Variant(uint8_t{1}), 17},  {Variant(int16_t{-1}), 2},
      {Variant(uint16_t{1}), 18},  {Variant(int32_t{-1}), 3},  {Variant(uint32_t{1}), 19},
      {Variant(int64_t{-1}), 20},  {Variant(uint64_t{1}), 21}, {Variant(true), varBoolean},
      {Variant(1.5f), varSingle},  {Variant(1.5), varDouble},  {Variant(Currency{1}), varCurrency},
      {Variant("a"), varString},   {Variant(u"a"), varUString},
      {Variant::OleStr(u"a"), varOleStr},
      {Variant::FromDateTime(1.5), varDate},
      {Variant(StrToBcd("1.5")), varFMTBcd},
      {Variant::Null(), varNull},  {Variant(), varEmpty},
  };
  for (const Case& c : cases) {
    // The row index is taken from the pointer difference, so a failure names its row.
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    EXPECT_EQ(c.v.VarType(), c.kind);
  }
  EXPECT_EQ(sizeof(Variant), 16u);
}

// Assigning to a copy leaves the original alone, moving leaves the source empty, and assigning a
// variant to itself keeps its text.
TEST(Variant, CopiesAreIndependentAndMovesEmptyTheSource) {
  Variant a("text");
  Variant b = a;
  b = Variant("other");
  EXPECT_EQ(a.AsString(), "text");
  Variant c = std::move(a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(c.AsString(), "text");
  Variant& same = c;  // c = c itself is taken for a slip by the compiler
  c = same;
  EXPECT_EQ(c.AsString(), "text");
  Variant n = 42;
  Variant m = n;
  m = 7;
  EXPECT_EQ(n.AsInteger(), 42);
}

TEST(Variant, CastsToIntegers) {
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(u" -7").AsInt64(), -7);
  EXPECT_EQ(Variant().AsInteger(), 0);
  // true reads as -1, not 1.
  EXPECT_EQ(Variant(true).AsInt64(), -1);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(-2.5).AsInteger(), -2);
  // Currency rounds half to even too: 25000 is 2.5, which rounds to 2, and -35000 is -3.5, which
  // rounds to -4.
  EXPECT_EQ(Variant(Currency{25000}).AsInteger(), 2);
  EXPECT_EQ(Variant(Currency{-35000}).AsInteger(), -4);
  EXPECT_EQ(Variant(std::numeric_limits<uint64_t>::max()).AsUInt64(),
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(MessageOf<EConvertError>([] { Variant("x").AsInteger(); }),
            "'x' is not a valid integer value");
  // Text out of int32 range is reported like unreadable text, while an int64 out of range raises
  // the overflow error.
  EXPECT_EQ(MessageOf<EConvertError>([] { Variant("5000000000").AsInteger(); }),
            "'5000000000' is not a valid integer value");
  // Null cannot be cast, while Empty reads as 0.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { Variant::Null().AsInteger(); }),
            "Invalid variant type cast");
  EXPECT_THROW(Variant(int64_t{5000000000}).AsInteger(), EVariantOverflowError);
  EXPECT_THROW(Variant(std::numeric_limits<uint64_t>::max()).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(-1).AsUInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantOverflowError);
  // NaN has no integer value and raises the overflow error, like a number out of range.
  EXPECT_THROW(Variant(std::nan("")).AsInt64(), EVariantOverflowError);
  // A BCD value is read exactly, not through a double.
  EXPECT_EQ(Variant(StrToBcd("9007199254740993")).AsInt64(), 9007199254740993);
  EXPECT_EQ(Variant(StrToBcd("-2.5")).AsInteger(), -2);
  EXPECT_EQ(Variant(StrToBcd("18446744073709551615")).AsUInt64(), UINT64_MAX);
  // One above the int64 maximum.
  EXPECT_THROW(Variant(StrToBcd("9223372036854775808")).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(StrToBcd("-1")).AsUInt64(), EVariantOverflowError);
}

TEST(Variant, CastsToTextAndBack) {
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant(-12).AsString(), "-12");
  EXPECT_EQ(Variant(uint64_t{18446744073709551615u}).AsString(), "18446744073709551615");
  // Currency prints with its four decimal places.
  EXPECT_EQ(Variant(Currency{12345}).AsString(), "1.2345");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(StrToBcd("-99.99")).AsString(), "-99.99");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 3, 5) + 0.5).AsString(), "2024-03-05 12:00:00");
  EXPECT_EQ(Variant(u"\u00e9").AsString(), "\xC3\xA9");
  EXPECT_EQ(Variant("\xC3\xA9").AsWideString(), u"\u00e9");
  // VarToStr turns Null into empty text, where AsString raises.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_THROW(Variant::Null().AsString(), EVariantTypeCastError);

  EXPECT_EQ(Variant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(Variant("1.5").AsCurrency(), Currency{15000});
  EXPECT_EQ(Variant("2024-03-05").AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_EQ(BcdToStr(Variant("0.05").AsBcd()), "0.05");
  // A comma is refused as the decimal separator.
  EXPECT_EQ(MessageOf<EConvertError>([] { Variant("1,5").AsDouble(); }),
            "'1,5' is not a valid floating point value");
  EXPECT_EQ(MessageOf<EConvertError>([] { Variant("2024-02-30").AsDateTime(); }),
            "'2024-02-30' is not a valid date and time");
  EXPECT_EQ(MessageOf<EConvertError>([] { Variant("maybe").AsBoolean(); }),
            "'maybe' is not a valid boolean value");
}

// The day number 2.0 prints as 1900-01-01, and -1 becomes True. 300 overflows a byte, whose
// maximum is 255.
TEST(Variant, VarAsTypeMakesTheRequestedKind) {
  struct Case {
    Variant v;
    TVarType kind;
    const char* text;
  } cases[] = {
      {Variant("7"), varWord, "7"},
      {Variant(1.5), varCurrency, "1.5"},
      {Variant(12), varOleStr, "12"},
      {Variant(12), varUString, "12"},
      {Variant(Currency{15000}), varDouble, "1.5"},
      {Variant("1.25"), varFMTBcd, "1.25"},
      {Variant(-1), varBoolean, "True"},
      {Variant(2.0), varDate, "1900-01-01"},
      {Variant(int8_t{-5}), varInt64, "-5"},
  };
  for (const Case& c : cases) {
    const Variant r = VarAsType(c.v, c.kind);
    EXPECT_EQ(r.VarType(), c.kind) << c.text;
    EXPECT_EQ(r.AsString(), c.text);
  }
  EXPECT_THROW(VarAsType(Variant(300), varByte), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant(-1), varUInt32), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant(1e300), varSingle), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant::Null(), varInteger), EVariantTypeCastError);
  EXPECT_TRUE(VarAsType(Variant::Null(), varNull).IsNull());
}

TEST(Variant, ByteArraysCastAndExposeTheirBytes) {
  const std::vector<uint8_t> bytes = {1, 2, 0xFE, 4};
  Variant a = VarArrayOfBytes(bytes);
  EXPECT_EQ(a.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(a.AsBytes(), bytes);
  EXPECT_EQ(std::memcmp(a.ValueData(), bytes.data(), 4), 0);

  // Element-wise cast: 0xFE becomes the integer 254, and with varVariant each element keeps its
  // byte kind.
  const Variant ints = VarAsType(a, varArray | varInteger);
  EXPECT_EQ(ints.VarType(), varArray | varInteger);
  EXPECT_EQ(VarArrayGet(ints, {2}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(ints, {2}).AsInteger(), 254);
  const Variant variants = VarAsType(a, varArray | varVariant);
  EXPECT_EQ(VarArrayGet(variants, {3}).VarType(), varByte);
  EXPECT_EQ(VarAsType(ints, varArray | varByte).AsBytes(), bytes);
  // An array cannot be cast to a scalar kind.
  EXPECT_THROW(VarAsType(a, varInteger), EVariantTypeCastError);
  EXPECT_THROW(Variant(5).AsBytes(), EVariantTypeCastError);

  // The copy does not share storage: a put into it leaves a's element 0 at 1.
  Variant copy = a;
  VarArrayPut(copy, 9, {0});
  EXPECT_EQ(VarArrayGet(copy, {0}).AsInteger(), 9);
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 1);
  // 256 does not fit a byte element.
  EXPECT_THROW(VarArrayPut(copy, 256, {0}), EVariantOverflowError);
  EXPECT_EQ(MessageOf<EVariantArrayError>([&] { VarArrayGet(a, {4}); }),
            "Variant array index out of bounds");
  // Two indices on a one-dimensional array are refused.
  EXPECT_THROW(VarArrayGet(a, {0, 0}), EVariantArrayError);

  // Zero elements have low bound 0 and high bound -1.
  const Variant empty = VarArrayOfBytes(nullptr, 0);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  EXPECT_TRUE(empty.AsBytes().empty());
}

TEST(Variant, ArraysHaveBoundsPerDimensionInRowMajorOrder) {
  // Bounds come in low, high pairs: dimension 1 runs 1..2 and dimension 2 runs 0..2, so each row
  // has 3 elements.
  Variant a = VarArrayCreate({1, 2, 0, 2}, varVariant);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 2), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  VarArrayPut(a, "text", {1, 2});
  VarArrayPut(a, 3.5, {2, 0});
  const TVarArray& arr = *a.Array();
  const int32_t first[] = {1, 2}, second[] = {2, 0};
  // Row-major with the last index fastest: (1-1)×3 + (2-0) = 2 and (2-1)×3 + (0-0) = 3.
  EXPECT_EQ(arr.Offset(first, 2), 2u);
  EXPECT_EQ(arr.Offset(second, 2), 3u);
  EXPECT_EQ(VarArrayGet(a, {1, 2}).AsString(), "text");
  EXPECT_EQ(VarArrayGet(a, {2, 0}).AsDouble(), 3.5);
  EXPECT_TRUE(VarArrayGet(a, {1, 0}).IsEmpty());
  EXPECT_EQ(a.ValueData(), nullptr);  // variant elements have no packed storage

  Variant texts = VarArrayCreate({0, 1}, varOleStr);
  // Elements keep the array's element kind, so the integer 12 is stored as varOleStr, and an unset
  // element reads as empty text.
  VarArrayPut(texts, 12, {1});
  EXPECT_EQ(VarArrayGet(texts, {1}).VarType(), varOleStr);
  EXPECT_EQ(VarArrayGet(texts, {0}).AsString(), "");

  // A high bound of -2 with low bound 0 is refused, though -1 is valid and gives an empty
  // dimension.
  EXPECT_EQ(MessageOf<EVariantArrayError>([] { VarArrayCreate({0, -2}, varByte); }),
            "Variant array bounds are not valid");
  // An odd number of bounds is refused, and so are varString elements.
  EXPECT_THROW(VarArrayCreate({0, 1, 2}, varByte), EVariantArrayError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varString), EVariantArrayError);
  EXPECT_EQ(MessageOf<EVariantArrayError>([] { VarArrayLowBound(Variant(1), 1); }),
            "Variant is not an array");
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
}

TEST(Variant, ExposesTheStoredValueBytes) {
  // The integer is stored little-endian.
  const Variant i(int32_t{1});
  const uint8_t expectInt[] = {1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(i.ValueData(), expectInt, 4), 0);
  const Variant t(true);
  // true is stored as 0xFF.
  EXPECT_EQ(*static_cast<const uint8_t*>(t.ValueData()), 0xFF);
  const Variant s("abc");
  EXPECT_EQ(std::memcmp(s.ValueData(), "abc", 4), 0);  // with its NUL
  const Variant w = Variant::OleStr(u"ab");
  // 6 bytes: two units plus the zero unit.
  EXPECT_EQ(std::memcmp(w.ValueData(), u"ab", 6), 0);
  EXPECT_EQ(Variant().ValueData(), nullptr);
}

// The int64 and uint64 maxima are compared exactly, as are 2^53 + 1 against the double 2^53, so
// integers are not rounded through a double. "10" is read as a number, so it is greater than 9.
// Null equals only Null, and Empty is not Null. Currency{INT64_MAX} is 922337203685477.5807, below
// 922337203685478. NaN is never equal to itself. The text "1899-12-31" reads as a date below 1.5.
TEST(Variant, ComparesByValueAcrossKinds) {
  using R = TVariantRelationship;
  struct Case {
    Variant a, b;
    R expected;
  } cases[] = {
      {Variant(1), Variant(1.0), R::vrEqual},
      {Variant(int64_t{INT64_MAX}), Variant(uint64_t{UINT64_MAX}), R::vrLessThan},
      {Variant(uint64_t{UINT64_MAX}), Variant(-1), R::vrGreaterThan},
      {Variant(int64_t{9007199254740993}), Variant(9007199254740992.0), R::vrGreaterThan},
      {Variant("a"), Variant("b"), R::vrLessThan},
      {Variant("b"), Variant(u"b"), R::vrEqual},
      {Variant("\xC3\xA9"), Variant::OleStr(u"\u00e9"), R::vrEqual},
      {Variant("10"), Variant(9), R::vrGreaterThan},
      {Variant::Null(), Variant::Null(), R::vrEqual},
      {Variant::Null(), Variant(0), R::vrNotEqual},
      {Variant(), Variant(), R::vrEqual},
      {Variant(), Variant::Null(), R::vrNotEqual},
      {Variant(true), Variant(-1), R::vrEqual},
      {Variant(Currency{15000}), Variant(1.5), R::vrEqual},
      {Variant(Currency{15000}), Variant(2), R::vrLessThan},
      {Variant(Currency{INT64_MAX}), Variant(uint64_t{UINT64_MAX}), R::vrLessThan},
      {Variant(uint64_t{922337203685478}), Variant(Currency{INT64_MAX}), R::vrGreaterThan},
      {Variant(StrToBcd("1.10")), Variant(1.1), R::vrEqual},
      {Variant(std::nan("")), Variant(std::nan("")), R::vrNotEqual},
      {Variant::FromDateTime(1.5), Variant("1899-12-31"), R::vrGreaterThan},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected) << c.a.AsString() << " vs " << VarToStr(c.b);
  // == reads the text as a number.
  EXPECT_TRUE(Variant(3) == Variant("3"));
  EXPECT_THROW(VarCompareValue(VarArrayOfBytes({1}), Variant(1)), EVariantTypeCastError);
  // Text that cannot be read raises EConvertError, not the cast error.
  EXPECT_THROW(VarCompareValue(Variant("x"), Variant(1)), EConvertError);
}

TEST(Variant, ObjectReferencesAreBorrowed) {
  TObject object;
  const Variant v = Variant::ObjectRef(&object);
  // The kind code is given raw. Copies hold the same pointer, and a nil pointer is accepted.
  EXPECT_EQ(v.VarType(), 0x400D);
  const Variant copy = v;
  EXPECT_EQ(copy.AsObjectRef(), &object);
  EXPECT_TRUE(v == copy);
  EXPECT_EQ(Variant::ObjectRef(nullptr).AsObjectRef(), nullptr);
  EXPECT_THROW(v.AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant(1).AsObjectRef(), EVariantTypeCastError);
}

// rows.reset() drops the test's own reference, so v alone keeps the rows alive. Copies share one
// rows object, so an edit through the copy shows through v. Every cast and comparison raises.
TEST(Variant, BatchRowsAreSharedByCopiesAndLiveWhileOneRefersToThem) {
  auto rows = std::make_shared<TVariantRows>(3);
  std::weak_ptr<TVariantRows> watch = rows;
  Variant v = Variant::VariantRows(rows);
  rows.reset();
  EXPECT_EQ(v.VarType(), 0x600C);
  EXPECT_TRUE(v.IsVariantRows());
  EXPECT_FALSE(v.IsArray());
  EXPECT_EQ(v.Array(), nullptr);
  ASSERT_NE(v.Rows(), nullptr);
  EXPECT_EQ(v.Rows()->size(), 3u);

  Variant copy = v;
  (*copy.Rows())[1] = Variant("two");
  EXPECT_EQ((*v.Rows())[1].AsString(), "two");
  EXPECT_EQ(copy.Rows(), v.Rows());

  EXPECT_THROW(v.AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(v.AsString(), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(v, varInteger), EVariantTypeCastError);
  EXPECT_THROW((void)(v == copy), EVariantTypeCastError);
  EXPECT_EQ(v.ValueData(), nullptr);
  EXPECT_EQ(Variant(1).Rows(), nullptr);

  // The rows live on until the last variant that refers to them lets go: clearing v leaves them,
  // and emptying copy frees them.
  v.Clear();
  EXPECT_FALSE(watch.expired());
  copy = Variant();
  EXPECT_TRUE(watch.expired());
}

// Copying b from a adds a box, giving 2; clearing b deletes only b's box. The count later reaches
// 5: a, c, and the three copies in many.
TEST(Variant, CustomTypesCopyIndependentlyAndCompareThroughTheirType) {
  liveBoxes = 0;
  {
    BoxType type;
    BoxType second;
    EXPECT_GE(type.VarType(), varFirstCustom);
    EXPECT_EQ(second.VarType(), type.VarType() + 1);
    EXPECT_EQ(FindCustomVariantType(type.VarType()), &type);

    Variant a = type.Make(5);
    EXPECT_TRUE(a.IsCustom());
    Variant b = a;
    EXPECT_EQ(liveBoxes, 2);
    BoxType::Of(b) = 6;
    EXPECT_EQ(BoxType::Of(a), 5);
    EXPECT_EQ(VarCompareValue(a, b), TVariantRelationship::vrLessThan);
    b.Clear();
    EXPECT_EQ(liveBoxes, 1);
    EXPECT_EQ(BoxType::Of(a), 5);

    EXPECT_EQ(a.AsString(), "box 5");
    EXPECT_THROW(a.AsInteger(), EVariantTypeCastError);
    EXPECT_THROW(VarCompareValue(a, Variant(5)), EVariantTypeCastError);
    Variant c = VarAsType(Variant("7"), type.VarType());
    EXPECT_EQ(BoxType::Of(c), 7);
    // One past the second type's code has no registered type, so the cast raises.
    EXPECT_THROW(VarAsType(Variant(1), second.VarType() + 1), EVariantTypeCastError);
    std::vector<Variant> many(3, a);
    EXPECT_EQ(liveBoxes, 5);
  }
  // Leaving the block destroys every variant through Clear, and the types' registrations end with
  // them.
  EXPECT_EQ(liveBoxes, 0);
  EXPECT_EQ(FindCustomVariantType(varFirstCustom), nullptr);
}
