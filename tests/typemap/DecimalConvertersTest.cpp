// Tests of the converters from dtBCD, dtFMTBCD and dtBoolean sources: integer
// targets with their fraction and range statuses, the scale and precision
// rules of the decimal targets, text, text blobs, bytes and variants.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Bcd.h"
#include "runtime/Exceptions.h"
#include "tests/typemap/NumericConvertTestSupport.h"

namespace {

constexpr uint64_t Bits(int64_t V) { return static_cast<uint64_t>(V); }

// The source is a dtBCD value (r, the value times 10000), a dtFMTBCD value
// written as text, or a Boolean word. Stored is what lands at Dest on
// success, or with the ignore flag on failure.
enum class TSource { BCD, FMTBCD, Boolean };

struct TDecimalCase {
  const char* Name;
  TConvertProcedure Convert;
  TSource Kind;
  int64_t R;            // dtBCD value or Boolean word
  const char* Decimal;  // dtFMTBCD value
  int32_t DestWidth;
  TConvertStatus Status;
  uint64_t Stored;
  int32_t DestLen = 0;
  int32_t DestScale = 0;
};

void PutSource(TConvertBench& B, TSource Kind, int64_t R, const char* Decimal) {
  if (Kind == TSource::BCD)
    B.From(R);
  else if (Kind == TSource::FMTBCD)
    B.From(StrToBcd(Decimal));
  else
    B.From(static_cast<uint16_t>(R));
}

const TDecimalCase DecimalCases[] = {
    // dtBCD to integers: the fraction is checked first and wins; the range
    // clamps to the bound on the value's side.
    {"BCDToInt8 1.5", TDataConverters::BCDToInt8, TSource::BCD, 15000, nullptr, 1,
     csFractionTruncated, 1},
    {"BCDToInt8 300", TDataConverters::BCDToInt8, TSource::BCD, 3000000, nullptr, 1,
     csValueOutOfRange, 127},
    {"BCDToInt8 -300", TDataConverters::BCDToInt8, TSource::BCD, -3000000, nullptr, 1,
     csValueOutOfRange, Bits(-128)},
    {"BCDToInt8 300.5", TDataConverters::BCDToInt8, TSource::BCD, 3005000, nullptr, 1,
     csFractionTruncated, 127},
    {"BCDToInt16 -7", TDataConverters::BCDToInt16, TSource::BCD, -70000, nullptr, 2, csSuccess,
     Bits(-7)},
    {"BCDToUInt32 -1", TDataConverters::BCDToUInt32, TSource::BCD, -10000, nullptr, 4,
     csValueOutOfRange, 0},
    {"BCDToUInt64 -1", TDataConverters::BCDToUInt64, TSource::BCD, -10000, nullptr, 8,
     csValueOutOfRange, 0},
    {"BCDToInt64 largest", TDataConverters::BCDToInt64, TSource::BCD, INT64_MAX, nullptr, 8,
     csFractionTruncated, 922337203685477},
    // dtBCD to Boolean: only the whole part counts.
    {"BCDToBoolean 0.5", TDataConverters::BCDToBoolean, TSource::BCD, 5000, nullptr, 2,
     csFractionTruncated, 0},
    {"BCDToBoolean 1.5", TDataConverters::BCDToBoolean, TSource::BCD, 15000, nullptr, 2,
     csFractionTruncated, 0xFFFF},
    {"BCDToBoolean -2", TDataConverters::BCDToBoolean, TSource::BCD, -20000, nullptr, 2,
     csSuccess, 0xFFFF},
    // dtBCD to floating: r / 10000 in double precision.
    {"BCDToFloat 1.2345", TDataConverters::BCDToFloat, TSource::BCD, 12345, nullptr, 8, csSuccess,
     std::bit_cast<uint64_t>(1.2345)},
    {"BCDToSingle -0.1", TDataConverters::BCDToSingle, TSource::BCD, -1000, nullptr, 4, csSuccess,
     std::bit_cast<uint32_t>(-0.1f)},
    // dtBCD to dtBCD: the scale rule, checked only for DestScale 0 to 3 when
    // a precision or scale is asked for.
    {"BCDToBCD 1.2345 scale 2", TDataConverters::BCDToBCD, TSource::BCD, 12345, nullptr, 8,
     csInvalidValueScale, 12300, 0, 2},
    {"BCDToBCD -1.2345 scale 2", TDataConverters::BCDToBCD, TSource::BCD, -12345, nullptr, 8,
     csInvalidValueScale, Bits(-12300), 10, 2},
    {"BCDToBCD 1.23 scale 2", TDataConverters::BCDToBCD, TSource::BCD, 12300, nullptr, 8,
     csSuccess, 12300, 10, 2},
    {"BCDToBCD 1.2345 scale 4", TDataConverters::BCDToBCD, TSource::BCD, 12345, nullptr, 8,
     csSuccess, 12345, 10, 4},
    {"BCDToBCD 1.2345 unchecked", TDataConverters::BCDToBCD, TSource::BCD, 12345, nullptr, 8,
     csSuccess, 12345},
    {"BCDToBCD 7.5 precision only", TDataConverters::BCDToBCD, TSource::BCD, 75000, nullptr, 8,
     csInvalidValueScale, 70000, 5, 0},

    // dtFMTBCD to integers: the digits after the point are dropped.
    {"FMTBCDToInt8 1.5", TDataConverters::FMTBCDToInt8, TSource::FMTBCD, 0, "1.5", 1,
     csFractionTruncated, 1},
    {"FMTBCDToInt8 300", TDataConverters::FMTBCDToInt8, TSource::FMTBCD, 0, "300", 1,
     csValueOutOfRange, 127},
    {"FMTBCDToInt8 -300.5", TDataConverters::FMTBCDToInt8, TSource::FMTBCD, 0, "-300.5", 1,
     csFractionTruncated, Bits(-128)},
    {"FMTBCDToInt32 12.000", TDataConverters::FMTBCDToInt32, TSource::FMTBCD, 0, "12.000", 4,
     csSuccess, 12},
    {"FMTBCDToUInt8 -0.5", TDataConverters::FMTBCDToUInt8, TSource::FMTBCD, 0, "-0.5", 1,
     csFractionTruncated, 0},
    {"FMTBCDToUInt64 largest", TDataConverters::FMTBCDToUInt64, TSource::FMTBCD, 0,
     "18446744073709551615", 8, csSuccess, UINT64_MAX},
    {"FMTBCDToInt64 smallest", TDataConverters::FMTBCDToInt64, TSource::FMTBCD, 0,
     "-9223372036854775808", 8, csSuccess, Bits(INT64_MIN)},
    {"FMTBCDToBoolean 0.5", TDataConverters::FMTBCDToBoolean, TSource::FMTBCD, 0, "0.5", 2,
     csFractionTruncated, 0},
    {"FMTBCDToBoolean -1.0", TDataConverters::FMTBCDToBoolean, TSource::FMTBCD, 0, "-1.0", 2,
     csSuccess, 0xFFFF},
    {"FMTBCDToFloat 2.25", TDataConverters::FMTBCDToFloat, TSource::FMTBCD, 0, "2.25", 8,
     csSuccess, std::bit_cast<uint64_t>(2.25)},
    // dtFMTBCD to dtBCD: four places kept, then the scale rule.
    {"FMTBCDToBCD 1.23456", TDataConverters::FMTBCDToBCD, TSource::FMTBCD, 0, "1.23456", 8,
     csFractionTruncated, 12345},
    {"FMTBCDToBCD 1.500000", TDataConverters::FMTBCDToBCD, TSource::FMTBCD, 0, "1.500000", 8,
     csSuccess, 15000},
    {"FMTBCDToBCD 1.25 scale 1", TDataConverters::FMTBCDToBCD, TSource::FMTBCD, 0, "1.25", 8,
     csInvalidValueScale, 12000, 0, 1},

    // dtBoolean: any word but 0 is True, written as 1.
    {"BooleanToInt8 True", TDataConverters::BooleanToInt8, TSource::Boolean, 0xFFFF, nullptr, 1,
     csSuccess, 1},
    {"BooleanToUInt64 word 2", TDataConverters::BooleanToUInt64, TSource::Boolean, 2, nullptr, 8,
     csSuccess, 1},
    {"BooleanToInt32 False", TDataConverters::BooleanToInt32, TSource::Boolean, 0, nullptr, 4,
     csSuccess, 0},
    {"BooleanToFloat True", TDataConverters::BooleanToFloat, TSource::Boolean, 0xFFFF, nullptr, 8,
     csSuccess, std::bit_cast<uint64_t>(1.0)},
    {"BooleanToBCD True scale 0", TDataConverters::BooleanToBCD, TSource::Boolean, 1, nullptr, 8,
     csSuccess, 10000, 4, 0},
};

class DecimalFixedTargets : public testing::TestWithParam<TDecimalCase> {};

TEST_P(DecimalFixedTargets, StatusAndStoredValue) {
  const TDecimalCase& C = GetParam();
  ExpectWithBothFlags(
      C.Convert, C.DestLen, C.DestScale, C.Status, C.Status,
      [&](TConvertBench& B) { PutSource(B, C.Kind, C.R, C.Decimal); },
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalFixedTargets, testing::ValuesIn(DecimalCases),
                         CaseName<TDecimalCase>);

TEST(DecimalConverters, ToExtendedThroughDouble) {
  TConvertBench B;
  B.From(int64_t{12345});
  EXPECT_EQ(TDataConverters::BCDToExtended(B.Info), csSuccess);
  long double V = 0;
  std::memcpy(&V, B.Dest(), 10);
  EXPECT_EQ(V, static_cast<long double>(1.2345));
  EXPECT_EQ(B.Dest()[10], UnwrittenMark);
}

// Integer parts that a 64-bit reading cannot take raise the conversion
// error instead of answering a status.
TEST(DecimalConverters, FMTBCDBeyond64BitsRaises) {
  for (bool Ignore : {false, true}) {
    TConvertBench B;
    B.From(StrToBcd("12345678901234567890123"));
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_THROW(TDataConverters::FMTBCDToInt32(B.Info), EConvertError);
    EXPECT_THROW(TDataConverters::FMTBCDToBoolean(B.Info), EConvertError);
  }
  TConvertBench N;
  N.From(StrToBcd("-1"));
  EXPECT_THROW(TDataConverters::FMTBCDToUInt64(N.Info), EConvertError);
}

// Out of the dtBCD range, the 64-bit bound is written even when errors are
// reported.
TEST(DecimalConverters, FMTBCDToBCDWritesTheBoundWhenReporting) {
  for (const char* Text : {"1000000000000000", "-1000000000000000"}) {
    SCOPED_TRACE(Text);
    TConvertBench B;
    B.From(StrToBcd(Text));
    EXPECT_EQ(TDataConverters::FMTBCDToBCD(B.Info), csValueOutOfRange);
    EXPECT_EQ(B.DestAs<int64_t>(), Text[0] == '-' ? INT64_MIN : INT64_MAX);
  }
  // A scale check that fails still stops it.
  TConvertBench S;
  S.From(StrToBcd("1000000000000000.5"));
  S.Info.DestScale = 0;
  S.Info.DestLen = 20;
  EXPECT_EQ(TDataConverters::FMTBCDToBCD(S.Info), csValueOutOfRange);
  EXPECT_TRUE(S.DestUntouched());
}

struct TFmtBcdCase {
  const char* Name;
  TConvertProcedure Convert;
  TSource Kind;
  int64_t R;
  const char* Decimal;
  int32_t DestLen;
  int32_t DestScale;
  TConvertStatus Status;    // with the ignore flag
  TConvertStatus Reported;  // without it: the first failing step's
  const char* Stored;       // with the ignore flag, or on success
};

TEST(DecimalConverters, FMTBCDTargets) {
  const TFmtBcdCase Cases[] = {
      // 123.45 cut to one place fits four digits; three digits give the largest.
      {"123.45 (4,1)", TDataConverters::BCDToFMTBCD, TSource::BCD, 1234500, nullptr, 4, 1,
       csInvalidValueScale, csInvalidValueScale, "123.4"},
      {"123.45 (3,1)", TDataConverters::BCDToFMTBCD, TSource::BCD, 1234500, nullptr, 3, 1,
       csValueOutOfRange, csInvalidValueScale, "99.9"},
      {"-123.45 (3,1)", TDataConverters::BCDToFMTBCD, TSource::BCD, -1234500, nullptr, 3, 1,
       csValueOutOfRange, csInvalidValueScale, "-99.9"},
      // Unfitted, the exact value with its four places.
      {"123.45 unfitted", TDataConverters::BCDToFMTBCD, TSource::BCD, 1234500, nullptr, 0, 0,
       csSuccess, csSuccess, "123.4500"},
      {"-0.0005 unfitted", TDataConverters::BCDToFMTBCD, TSource::BCD, -5, nullptr, 0, 0,
       csSuccess, csSuccess, "-0.0005"},
      {"12.345 (5,2)", TDataConverters::FMTBCDToFMTBCD, TSource::FMTBCD, 0, "12.345", 5, 2,
       csInvalidValueScale, csInvalidValueScale, "12.34"},
      {"12.3 (5,2)", TDataConverters::FMTBCDToFMTBCD, TSource::FMTBCD, 0, "12.3", 5, 2, csSuccess,
       csSuccess, "12.3"},
      {"True (1,0)", TDataConverters::BooleanToFMTBCD, TSource::Boolean, 0xFFFF, nullptr, 1, 0,
       csSuccess, csSuccess, "1"},
      // No digit before the point is allowed: True becomes the zero record.
      {"True (0,2)", TDataConverters::BooleanToFMTBCD, TSource::Boolean, 0xFFFF, nullptr, 0, 2,
       csValueOutOfRange, csValueOutOfRange, "0.00"},
      {"False (0,2)", TDataConverters::BooleanToFMTBCD, TSource::Boolean, 0, nullptr, 0, 2,
       csSuccess, csSuccess, "0"},
  };
  for (const TFmtBcdCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectWithBothFlags(
        C.Convert, C.DestLen, C.DestScale, C.Reported, C.Status,
        [&](TConvertBench& B) { PutSource(B, C.Kind, C.R, C.Decimal); },
        [&](TConvertBench& B) { EXPECT_EQ(BcdToStr(B.DestAs<TBcd>()), C.Stored); });
  }
}

struct TTextCase {
  const char* Name;
  TConvertProcedure Convert;
  TSource Kind;
  int64_t R;
  const char* Decimal;
  int32_t DestLen;
  TConvertStatus Status;
  const char* Written;  // with the ignore flag, or on success
};

// Text targets: a cut that keeps the digits before the separator loses the
// fraction, any other cut overflows; with the ignore flag the part that
// fits is kept.
TEST(DecimalConverters, TextTargets) {
  const TTextCase Cases[] = {
      {"BCD 12.5 in 3", TDataConverters::BCDToString, TSource::BCD, 125000, nullptr, 3,
       csFractionTruncated, "12."},
      {"BCD 1234.5 in 3", TDataConverters::BCDToString, TSource::BCD, 12345000, nullptr, 3,
       csValueOverflow, "123"},
      {"BCD -0.0005", TDataConverters::BCDToString, TSource::BCD, -5, nullptr, 10, csSuccess,
       "-0.0005"},
      {"BCD 7", TDataConverters::BCDToString, TSource::BCD, 70000, nullptr, 10, csSuccess, "7"},
      {"FMTBCD 1.500 keeps its zeros", TDataConverters::FMTBCDToString, TSource::FMTBCD, 0,
       "1.500", 10, csSuccess, "1.500"},
      {"FMTBCD -0.25 in 2", TDataConverters::FMTBCDToString, TSource::FMTBCD, 0, "-0.25", 2,
       csFractionTruncated, "-0"},
      {"Boolean True in 2", TDataConverters::BooleanToString, TSource::Boolean, 0xFFFF, nullptr,
       2, csValueOverflow, "Tr"},
      {"Boolean False", TDataConverters::BooleanToString, TSource::Boolean, 0, nullptr, 5,
       csSuccess, "False"},
  };
  for (const TTextCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectWithBothFlags(
        C.Convert, C.DestLen, 0, C.Status, C.Status,
        [&](TConvertBench& B) { PutSource(B, C.Kind, C.R, C.Decimal); },
        [&](TConvertBench& B) { EXPECT_EQ(B.DestText(), C.Written); });
  }
}

TEST(DecimalConverters, WideAndHeapText) {
  TConvertBench W;
  W.From(StrToBcd("-3.25"));
  W.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::FMTBCDToWideString(W.Info), csSuccess);
  EXPECT_EQ(W.DestWideText(), u"-3.25");
  EXPECT_EQ(W.Info.SourceLen, 5);

  TStringHeap Heap;
  TConvertBench E;
  E.From(int64_t{-15000});
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::BCDToExtString(E.Info), csSuccess);
  EXPECT_STREQ(E.DestRef<char>(), "-1.5");
  EXPECT_EQ(E.Info.DestLen, 4);
  Heap.DisposeBuf(E.DestRef<void>());

  TConvertBench EW;
  EW.From(uint16_t{1});
  EW.SetDestRef(nullptr);
  EW.Info.StringHeap = &Heap;
  EW.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::BooleanToExtWideString(EW.Info), csSuccess);
  EXPECT_EQ(std::u16string(EW.DestRef<char16_t>()), u"True");
  Heap.DisposeBuf(EW.DestRef<void>());
}

TEST(DecimalConverters, MemoTargets) {
  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench B;
  B.From(uint16_t{0xFFFF});
  B.SetDestRef(Blob.get());
  B.Info.DestLen = 2;
  EXPECT_EQ(TDataConverters::BooleanToMemo(B.Info), csStringTruncated);
  EXPECT_EQ(Blob->GetSize(), 0u);
  B.Info.DestLen = 2;
  B.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::BooleanToMemo(B.Info), csStringTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "Tr");

  // No limit: the whole text; the fit check of a decimal source only with one.
  TConvertBench D;
  D.From(int64_t{125000});
  D.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::BCDToMemo(D.Info), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "12.5");
  D.Info.DestLen = 3;
  D.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::BCDToMemo(D.Info), csFractionTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "12.");

  TSharedRef<TBlob> Wide(new TBlob());
  TConvertBench W;
  W.From(StrToBcd("0.10"));
  W.SetDestRef(Wide.get());
  EXPECT_EQ(TDataConverters::FMTBCDToWideMemo(W.Info), csSuccess);
  EXPECT_TRUE(Wide->IsUnicode);
  EXPECT_EQ(Wide->GetAsWideString(), u"0.10");
}

// Byte targets: the record form (8 bytes for dtBCD, 34 for dtFMTBCD) and,
// for Booleans, the word 1 or 0 whatever True word the source holds.
TEST(DecimalConverters, ByteTargets) {
  TConvertBench T;
  T.From(uint16_t{0xFFFF});
  T.Info.DestLen = 2;
  EXPECT_EQ(TDataConverters::BooleanToBytes(T.Info), csSuccess);
  EXPECT_EQ(T.Info.SourceLen, 2);
  EXPECT_EQ(BytesOf(T.Dest(), 3), (std::vector<uint8_t>{1, 0, UnwrittenMark}));

  for (bool Ignore : {false, true}) {
    TConvertBench B;
    B.From(int64_t{0x0102030405060708});
    B.Info.DestLen = 4;
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::BCDToVarBytes(B.Info), csBinaryTruncated);
    EXPECT_EQ(B.Info.SourceLen, 8);
    if (Ignore)
      EXPECT_EQ(BytesOf(B.Dest(), 7), (std::vector<uint8_t>{4, 0, 8, 7, 6, 5, UnwrittenMark}));
    else
      EXPECT_TRUE(B.DestUntouched());
  }

  const TBcd Value = StrToBcd("-12.5");
  TConvertBench F;
  F.From(Value);
  F.Info.DestLen = 40;
  EXPECT_EQ(TDataConverters::FMTBCDToBytes(F.Info), csSuccess);
  EXPECT_EQ(F.Info.SourceLen, 34);
  EXPECT_EQ(BytesOf(F.Dest(), 34), BytesOf(&Value, 34));

  TStringHeap Heap;
  TConvertBench E;
  E.From(uint16_t{0});
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::BooleanToExtBytes(E.Info), csSuccess);
  EXPECT_EQ(E.Info.DestLen, 2);
  EXPECT_EQ(BytesOf(E.DestRef<uint8_t>(), 2), (std::vector<uint8_t>{0, 0}));
  Heap.DisposeBuf(E.DestRef<void>());

  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench L;
  L.From(int64_t{10000});
  L.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::BCDToBlob(L.Info), csSuccess);
  EXPECT_EQ(BlobBytes(Blob.get()), (std::vector<uint8_t>{0x10, 0x27, 0, 0, 0, 0, 0, 0}));
}

TEST(DecimalConverters, Variants) {
  TSharedRef<TVariantObject> Object(new TVariantObject());
  TConvertBench B;
  B.SetDestRef(Object.get());
  B.From(int64_t{-15000});
  EXPECT_EQ(TDataConverters::BCDToVariant(B.Info), csSuccess);
  EXPECT_EQ(Object->Value.VarType(), varDouble);
  EXPECT_EQ(Object->Value.AsDouble(), -1.5);

  B.From(StrToBcd("2.25"));
  EXPECT_EQ(TDataConverters::FMTBCDToVariant(B.Info), csSuccess);
  EXPECT_EQ(Object->Value.VarType(), varDouble);
  EXPECT_EQ(Object->Value.AsDouble(), 2.25);

  B.From(uint16_t{2});
  EXPECT_EQ(TDataConverters::BooleanToVariant(B.Info), csSuccess);
  EXPECT_EQ(Object->Value.VarType(), varBoolean);
  EXPECT_TRUE(Object->Value.AsBoolean());
}

}  // namespace
