// Tests of the converters from dtDate (day number), dtTime (milliseconds)
// and dtDateTime (day times 86400000 plus milliseconds): each other, time
// stamps with and without the local zone, text with and without a format,
// text blobs, bytes and variants.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "tests/foundation/ScopedTZ.h"
#include "tests/typemap/DateConvertTestSupport.h"
#include "tests/typemap/NumericConvertTestSupport.h"

namespace {

// The dtDateTime value of midnight on a day number, as milliseconds in a double; day 2 gives 2 *
// 86400000 = 172800000.
constexpr double DayMSecs(int32_t Day) { return static_cast<double>(Day) * MSecsPerDay; }
// The dtDateTime of time zero; a time-only value becomes Origin plus its milliseconds, so 01:00 is
// Origin + 3600000.
constexpr double Origin = DayMSecs(DateDelta);  // 1899-12-30 00:00

// A day number of 29 February, so every kind of target also has to handle the leap day.
const int32_t LeapDay = DayOf(2024, 2, 29);

// The source is a day or milliseconds (Int, for dtDate and dtTime) or the
// dtDateTime double (Double). Stored is what lands at Dest on success, or
// with the ignore flag on failure.
struct TDateCase {
  const char* Name;
  TConvertProcedure Convert;
  bool DoubleSource;
  int32_t Int;
  double Double;
  // The bytes compared at Dest: 4 for a day or millisecond count, 8 for the dtDateTime double.
  int32_t DestWidth;
  TConvertStatus Status;
  uint64_t Stored;
};

// The double's bit pattern, so that an 8-byte destination is compared as an integer like the
// 4-byte ones; day 1 is stored as the bits of 86400000.0.
uint64_t MSecsBits(double V) { return std::bit_cast<uint64_t>(V); }

const TDateCase DateCases[] = {
    {"DateToDateTime day 1", TDataConverters::DateToDateTime, false, 1, 0, 8, csSuccess,
     MSecsBits(86400000.0)},
    {"DateToDateTime day 0", TDataConverters::DateToDateTime, false, 0, 0, 8,
     csInvalidDateTimeValue, MSecsBits(Origin)},
    // No upper bound on a time: 25 hours run into the next day.
    {"TimeToDateTime 25 hours", TDataConverters::TimeToDateTime, false, 90000000, 0, 8, csSuccess,
     MSecsBits(Origin + 90000000)},
    {"TimeToDateTime -1", TDataConverters::TimeToDateTime, false, -1, 0, 8,
     csInvalidDateTimeValue, MSecsBits(Origin)},
    // The time of day is lost to a date; 1899-12-30 is no loss to a time.
    {"DateTimeToDate 01:00", TDataConverters::DateTimeToDate, true, 0, Origin + 3600000, 4,
     csDataTruncated, static_cast<uint32_t>(DateDelta)},
    {"DateTimeToDate midnight", TDataConverters::DateTimeToDate, true, 0, DayMSecs(5), 4,
     csSuccess, 5},
    {"DateTimeToTime 01:00", TDataConverters::DateTimeToTime, true, 0, Origin + 3600000, 4,
     csSuccess, 3600000},
    {"DateTimeToTime day 0", TDataConverters::DateTimeToTime, true, 0, 5000, 4, csSuccess, 5000},
    {"DateTimeToTime day 2", TDataConverters::DateTimeToTime, true, 0, DayMSecs(2) + 7, 4,
     csDataTruncated, 7},
    // A negative time of day stands in as midnight, a negative day as 1899-12-30.
    {"DateTimeToTime -1", TDataConverters::DateTimeToTime, true, 0, -1.0, 4,
     csInvalidDateTimeValue, 0},
    {"DateTimeToDate -1", TDataConverters::DateTimeToDate, true, 0, -1.0, 4,
     csInvalidDateTimeValue, 0},
    {"DateTimeToDate day -1", TDataConverters::DateTimeToDate, true, 0, -DayMSecs(1) - 1, 4,
     csInvalidDateTimeValue, static_cast<uint32_t>(DateDelta)},
    // No day number holds these.
    {"DateTimeToDate NaN", TDataConverters::DateTimeToDate, true, 0,
     std::numeric_limits<double>::quiet_NaN(), 4, csInvalidDateTimeValue,
     static_cast<uint32_t>(DateDelta)},
    {"DateTimeToTime 1E30", TDataConverters::DateTimeToTime, true, 0, 1E30, 4,
     csInvalidDateTimeValue, 0},
};

// Fills only the source field that the converter reads: the dtDateTime double, or the 32-bit day
// or millisecond count.
void PutSource(TConvertBench& B, bool DoubleSource, int32_t Int, double Double) {
  if (DoubleSource)
    B.From(Double);
  else
    B.From(Int);
}

// Instantiated below with every row of DateCases.
class DateFixedTargets : public testing::TestWithParam<TDateCase> {};

TEST_P(DateFixedTargets, StatusAndStoredValue) {
  const TDateCase& C = GetParam();
  // The same status is expected both with and without the ignore flag; the second callback checks
  // the bytes left at Dest.
  ExpectWithBothFlags(
      C.Convert, 0, 0, C.Status, C.Status,
      [&](TConvertBench& B) { PutSource(B, C.DoubleSource, C.Int, C.Double); },
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

INSTANTIATE_TEST_SUITE_P(Cases, DateFixedTargets, testing::ValuesIn(DateCases),
                         CaseName<TDateCase>);

// Like TDateCase, but with no width, because the target is always a whole TSQLTimeStamp.
struct TStampCase {
  const char* Name;
  TConvertProcedure Convert;
  bool DoubleSource;
  int32_t Int;
  double Double;
  TConvertStatus Status;
  const char* Stored;  // the stamp's fields as StampText prints them
};

TEST(DateTimeConverters, StampTargets) {
  const TStampCase Cases[] = {
      {"leap day", TDataConverters::DateToSQLTimeStamp, false, LeapDay, 0, csSuccess,
       "2024-02-29 00:00:00.0"},
      {"day 0", TDataConverters::DateToSQLTimeStamp, false, 0, 0, csInvalidDateTimeValue,
       "1899-12-30 00:00:00.0"},
      {"time", TDataConverters::TimeToSQLTimeStamp, false, 36000123, 0, csSuccess,
       "1899-12-30 10:00:00.123"},
      {"negative time", TDataConverters::TimeToSQLTimeStamp, false, -5, 0,
       csInvalidDateTimeValue, "1899-12-30 00:00:00.0"},
      {"date-time", TDataConverters::DateTimeToSQLTimeStamp, true, 0,
       DayMSecs(LeapDay) + 37800500, csSuccess, "2024-02-29 10:30:00.500"},
      {"negative date-time", TDataConverters::DateTimeToSQLTimeStamp, true, 0,
       -DayMSecs(1) - 1, csInvalidDateTimeValue, "1899-12-30 00:00:00.0"},
  };
  for (const TStampCase& C : Cases) {
    // The cases run in a plain loop, so the trace is what names the failing case.
    SCOPED_TRACE(C.Name);
    ExpectWithBothFlags(
        C.Convert, 0, 0, C.Status, C.Status,
        [&](TConvertBench& B) { PutSource(B, C.DoubleSource, C.Int, C.Double); },
        [&](TConvertBench& B) {
          // Fractions is printed without padding: 36000123 ms is 10 hours plus 123 ms, shown as
          // 10:00:00.123.
          EXPECT_EQ(StampFields(B.DestAs<TSQLTimeStamp>()), C.Stored);
          // A TSQLTimeStamp is 16 bytes (six 16-bit fields and one 32-bit field), so byte 16 must
          // keep the bench's mark; the converter writes no further.
          EXPECT_EQ(B.Dest()[16], UnwrittenMark);
        });
  }
}

// A date-time below one day passes the test but has no date-time value.
TEST(DateTimeConverters, DayZeroRaisesWhereAValueIsMade) {
  TConvertBench B;
  // 5000 ms is on day 0, below the one-day bound of a dtDateTime.
  B.From(5000.0);
  // Here no status comes back; the failure surfaces as an exception.
  EXPECT_THROW(TDataConverters::DateTimeToSQLTimeStamp(B.Info), EConvertError);
  // Gives the text room, so that the exception comes from the value and not from the length.
  B.Info.DestLen = 20;
  EXPECT_THROW(TDataConverters::DateTimeToString(B.Info), EConvertError);
}

// The zone fields hold the local offset: 90 minutes west is hour -1 and
// minute 30.
TEST(DateTimeConverters, StampOffsetTakesTheLocalZone) {
  // A POSIX TZ offset counts hours west of UTC, so "+1:30" is 90 minutes behind UTC. The hour
  // takes the sign and the minute stays positive.
  const struct {
    const char* TZ;
    int16_t Hour;
    int16_t Minute;
  } Zones[] = {{"XXX+1:30", -1, 30}, {"XXX-5:45", 5, 45}, {"UTC0", 0, 0}};
  for (const auto& Z : Zones) {
    SCOPED_TRACE(Z.TZ);
    ScopedTZ Zone(Z.TZ);
    TConvertBench B;
    B.From(LeapDay);
    EXPECT_EQ(TDataConverters::DateToSQLTimeStampOffset(B.Info), csSuccess);
    const auto S = B.DestAs<TSQLTimeStampOffset>();
    EXPECT_EQ(S.Year, 2024);
    EXPECT_EQ(S.Day, 29);
    EXPECT_EQ(S.TimeZoneHour, Z.Hour);
    EXPECT_EQ(S.TimeZoneMinute, Z.Minute);
    // The offset stamp adds two 16-bit zone fields to the 16 bytes, giving 20; byte 20 must stay
    // unwritten.
    EXPECT_EQ(B.Dest()[20], UnwrittenMark);

    TConvertBench T;
    // 01:00 on 1899-12-30; even a value with no date takes the local zone's fields.
    T.From(Origin + 3600000);
    EXPECT_EQ(TDataConverters::DateTimeToSQLTimeStampOffset(T.Info), csSuccess);
    EXPECT_EQ(T.DestAs<TSQLTimeStampOffset>().Hour, 1);
    EXPECT_EQ(T.DestAs<TSQLTimeStampOffset>().TimeZoneHour, Z.Hour);
  }
}

struct TTextCase {
  const char* Name;
  TConvertProcedure Convert;
  bool DoubleSource;
  int32_t Int;
  double Double;
  const char* Format;
  int32_t DestLen;
  TConvertStatus Status;
  const char* Written;  // with the ignore flag, or on success
};

// Text targets: the default forms of the module's settings, a format cut to
// the destination's length, and an invalid source's empty text.
TEST(DateTimeConverters, TextTargets) {
  // In milliseconds, 37815000 is 10:30:15, 37815123 is 10:30:15.123 and 52200000 is 14:30. The
  // format is cut to DestLen before use: "hh:nn AM/PM" cut to 5 is "hh:nn", so no marker is
  // written and the hour stays at 24-hour 14.
  const TTextCase Cases[] = {
      {"date", TDataConverters::DateToString, false, LeapDay, 0, "", 20, csSuccess,
       "2024-02-29"},
      {"date in 8", TDataConverters::DateToString, false, LeapDay, 0, "", 8, csValueOverflow,
       "2024-02-"},
      {"time", TDataConverters::TimeToString, false, 37815000, 0, "", 20, csSuccess, "10:30:15"},
      {"midnight date-time", TDataConverters::DateTimeToString, true, 0, DayMSecs(LeapDay), "",
       30, csSuccess, "2024-02-29"},
      {"date-time", TDataConverters::DateTimeToString, true, 0, DayMSecs(LeapDay) + 37800000, "",
       30, csSuccess, "2024-02-29 10:30:00"},
      {"fraction cut from the format", TDataConverters::TimeToString, false, 37815123, 0,
       "hh:nn:ss.zzz", 8, csSuccess, "10:30:15"},
      {"whole format", TDataConverters::TimeToString, false, 37815123, 0, "hh:nn:ss.zzz", 12,
       csSuccess, "10:30:15.123"},
      {"marker cut from the format", TDataConverters::TimeToString, false, 52200000, 0,
       "hh:nn AM/PM", 5, csSuccess, "14:30"},
      {"date format", TDataConverters::DateToString, false, LeapDay, 0, "dd.mm.yyyy", 20,
       csSuccess, "29.02.2024"},
      {"invalid date", TDataConverters::DateToString, false, -5, 0, "", 20,
       csInvalidDateTimeValue, ""},
      {"invalid time", TDataConverters::TimeToString, false, -5, 0, "", 20,
       csInvalidDateTimeValue, ""},
      {"invalid date-time", TDataConverters::DateTimeToString, true, 0, -1.0, "", 20,
       csInvalidDateTimeValue, ""},
  };
  for (const TTextCase& C : Cases) {
    // Each case runs once reporting errors and once ignoring them, on a fresh bench.
    for (bool Ignore : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Ignore ? " ignoring" : " reporting"));
      TConvertBench B;
      PutSource(B, C.DoubleSource, C.Int, C.Double);
      B.Info.DestLen = C.DestLen;
      // An empty format selects the default form from the module's settings.
      B.Info.Format = C.Format;
      B.Info.IgnoreConvertErrors = Ignore;
      EXPECT_EQ(C.Convert(B.Info), C.Status);
      // An invalid source leaves the empty text whatever the flag.
      if (C.Status == csSuccess || C.Status == csInvalidDateTimeValue || Ignore)
        EXPECT_EQ(B.DestText(), C.Written);
      else
        EXPECT_TRUE(B.DestUntouched());
    }
  }
}

TEST(DateTimeConverters, WideAndHeapText) {
  TConvertBench W;
  W.From(LeapDay);
  W.Info.DestLen = 20;
  EXPECT_EQ(TDataConverters::DateToWideString(W.Info), csSuccess);
  EXPECT_EQ(W.DestWideText(), u"2024-02-29");
  // SourceLen comes back as the text's length in characters: "2024-02-29" is 10.
  EXPECT_EQ(W.Info.SourceLen, 10);

  TStringHeap Heap;
  TConvertBench E;
  // One second past midnight, so the time part is written; at exact midnight only the date
  // appears.
  E.From(DayMSecs(LeapDay) + 1000);
  // An Ext target starts with a null reference and gets its buffer from StringHeap; the buffer is
  // disposed after the check.
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 40;
  EXPECT_EQ(TDataConverters::DateTimeToExtString(E.Info), csSuccess);
  EXPECT_STREQ(E.DestRef<char>(), "2024-02-29 00:00:01");
  Heap.DisposeBuf(E.DestRef<void>());

  TConvertBench EW;
  EW.From(int32_t{-1});
  EW.SetDestRef(nullptr);
  EW.Info.StringHeap = &Heap;
  EW.Info.DestLen = 40;
  // Even for an invalid time, an empty text is allocated and must be disposed.
  EXPECT_EQ(TDataConverters::TimeToExtWideString(EW.Info), csInvalidDateTimeValue);
  EXPECT_EQ(std::u16string(EW.DestRef<char16_t>()), u"");
  Heap.DisposeBuf(EW.DestRef<void>());
}

TEST(DateTimeConverters, MemoTargets) {
  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench B;
  B.From(LeapDay);
  B.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::DateToMemo(B.Info), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "2024-02-29");

  // An invalid source empties the blob even when errors are reported.
  B.From(int32_t{0});
  EXPECT_EQ(TDataConverters::DateToMemo(B.Info), csInvalidDateTimeValue);
  EXPECT_EQ(Blob->GetSize(), 0u);

  TConvertBench T;
  T.From(int32_t{37815000});
  T.SetDestRef(Blob.get());
  T.Info.DestLen = 5;
  // "10:30:15" is 8 characters against a DestLen of 5. When errors are reported, the blob is left
  // empty.
  EXPECT_EQ(TDataConverters::TimeToMemo(T.Info), csStringTruncated);
  EXPECT_EQ(Blob->GetSize(), 0u);
  T.Info.DestLen = 5;
  T.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::TimeToMemo(T.Info), csStringTruncated);
  // With the ignore flag the first 5 characters are kept, yet the status still reports the
  // truncation.
  EXPECT_EQ(Blob->GetAsAnsiString(), "10:30");

  TSharedRef<TBlob> Wide(new TBlob());
  TConvertBench W;
  W.From(DayMSecs(LeapDay) + 37800000);
  W.SetDestRef(Wide.get());
  EXPECT_EQ(TDataConverters::DateTimeToWideMemo(W.Info), csSuccess);
  // The wide memo marks the blob as Unicode before holding the UTF-16 text.
  EXPECT_TRUE(Wide->IsUnicode);
  EXPECT_EQ(Wide->GetAsWideString(), u"2024-02-29 10:30:00");
}

// Byte targets: the value as it stands, untested (4 bytes, or the 8 of the double).
TEST(DateTimeConverters, ByteTargets) {
  TConvertBench D;
  D.From(int32_t{-5});
  D.Info.DestLen = 4;
  EXPECT_EQ(TDataConverters::DateToBytes(D.Info), csSuccess);
  EXPECT_EQ(D.Info.SourceLen, 4);
  // -5 in two's complement, low byte first, is FB FF FF FF. A date is copied even though it is
  // invalid, and the fifth byte stays unwritten.
  EXPECT_EQ(BytesOf(D.Dest(), 5), (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF, UnwrittenMark}));

  // An 8-byte double against a 4-byte destination.
  const double V = Origin + 1;
  for (bool Ignore : {false, true}) {
    TConvertBench B;
    B.From(V);
    B.Info.DestLen = 4;
    B.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::DateTimeToVarBytes(B.Info), csBinaryTruncated);
    // SourceLen reports the full 8 bytes even though only 4 fit.
    EXPECT_EQ(B.Info.SourceLen, 8);
    if (Ignore) {
      // The var-bytes layout is a 16-bit length, here 4 stored low byte first, followed by the
      // first 4 bytes of the double.
      std::vector<uint8_t> Expected{4, 0};
      const std::vector<uint8_t> VBytes = BytesOf(&V, 4);
      Expected.insert(Expected.end(), VBytes.begin(), VBytes.end());
      EXPECT_EQ(BytesOf(B.Dest(), 6), Expected);
    } else {
      EXPECT_TRUE(B.DestUntouched());
    }
  }

  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench L;
  L.From(int32_t{0x01020304});
  L.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::TimeToBlob(L.Info), csSuccess);
  // The millisecond count is copied as raw bytes: 0x01020304 is stored low byte first.
  EXPECT_EQ(BlobBytes(Blob.get()), (std::vector<uint8_t>{4, 3, 2, 1}));

  TStringHeap Heap;
  TConvertBench E;
  E.From(int32_t{7});
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 10;
  EXPECT_EQ(TDataConverters::DateToExtBytes(E.Info), csSuccess);
  // DestLen is replaced by the size actually allocated, which is the 4 bytes of the day number and
  // not the 10 that were offered.
  EXPECT_EQ(E.Info.DestLen, 4);
  Heap.DisposeBuf(E.DestRef<void>());
}

TEST(DateTimeConverters, Variants) {
  TSharedRef<TVariantObject> Object(new TVariantObject());
  TConvertBench B;
  B.SetDestRef(Object.get());
  B.From(LeapDay);
  EXPECT_EQ(TDataConverters::DateToVariant(B.Info), csSuccess);
  // A date becomes a varDate whose value is EncodeDate's for the same day.
  EXPECT_EQ(Object->Value.VarType(), varDate);
  EXPECT_EQ(Object->Value.AsDateTime(), EncodeDate(2024, 2, 29));

  B.From(int32_t{43200000});
  EXPECT_EQ(TDataConverters::TimeToVariant(B.Info), csSuccess);
  // 43200000 ms is half a day, so the variant holds 0.5.
  EXPECT_EQ(Object->Value.AsDateTime(), 0.5);

  // Dates and times are not tested first: the value cannot be made.
  B.From(int32_t{0});
  // The message is checked as well, so the exception type alone is not enough.
  try {
    TDataConverters::DateToVariant(B.Info);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message, "'0.0' is not a valid timestamp");
  }
  B.From(int32_t{-1});
  EXPECT_THROW(TDataConverters::TimeToVariant(B.Info), EConvertError);

  // A date-time is: the best value stands in with the ignore flag.
  B.From(-DayMSecs(1) - DayMSecs(1) / 2);
  EXPECT_EQ(TDataConverters::DateTimeToVariant(B.Info), csInvalidDateTimeValue);
  // Still the 0.5 from the time above: the throws left the object alone, and a date-time of -1.5
  // days writes nothing when errors are reported.
  EXPECT_EQ(Object->Value.AsDateTime(), 0.5);
  B.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::DateTimeToVariant(B.Info), csInvalidDateTimeValue);
  EXPECT_EQ(Object->Value.AsDateTime(), 0.0);
}

}  // namespace
