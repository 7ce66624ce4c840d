// Tests of the converters from SQL time stamps with and without a zone:
// validation and its stand-in value, dates and times lost, the shift into
// the local zone, text with fraction digits and zones, blobs and bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CRTimeStamp.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "tests/foundation/ScopedTZ.h"
#include "tests/typemap/DateConvertTestSupport.h"
#include "tests/typemap/NumericConvertTestSupport.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// Checks the converters from SQL time stamps with and without a zone. Table cases run through
// ExpectWithBothFlags against one fixed-width expectation, and separate tests pin the shift into
// the local zone set by ScopedTZ, zone-minute handling, text targets with scale, formats, settings
// and length limits, and byte targets. Date results are day numbers like LeapDay, time results are
// milliseconds since midnight, and date-time results are doubles of days times MSecsPerDay plus
// milliseconds. The date and time routines validate the stamp; the text and byte routines write it
// as it stands.
const int32_t LeapDay = DayOf(2024, 2, 29);

// Status is expected alike with and without the ignore flag. Stored is compared over DestWidth
// bytes.
struct TPairCase {
  const char* Name;
  TConvertProcedure Convert;
  TSQLTimeStamp Source;
  int32_t DestWidth;
  TConvertStatus Status;
  uint64_t Stored;
};

// 36000000 is 10 × 3600000 ms, and the fraction 250 adds 250 ms. A date-only target keeps success
// at midnight, while a time target reports truncation if a date other than 1899-12-30 is dropped.
// A stamp whose date fields are all zero reads as valid: 10:00:01 gives 36001000. An all-zero
// stamp gives DateDelta.
const TPairCase PairCases[] = {
    // An impossible date stands in as 1899-12-30 at midnight.
    {"Feb 30 to date", TDataConverters::SQLTimeStampToDate, Stamp(2024, 2, 30, 10), 4,
     csInvalidSQLTimeStampValue, static_cast<uint32_t>(DateDelta)},
    {"Feb 30 to time", TDataConverters::SQLTimeStampToTime, Stamp(2024, 2, 30, 10), 4,
     csInvalidSQLTimeStampValue, 0},
    {"25 hours to date-time", TDataConverters::SQLTimeStampToDateTime, Stamp(2024, 2, 29, 25), 8,
     csInvalidSQLTimeStampValue, std::bit_cast<uint64_t>(double(DateDelta) * MSecsPerDay)},
    // A date loses its time, a time its date.
    {"leap day 10:00 to date", TDataConverters::SQLTimeStampToDate, Stamp(2024, 2, 29, 10), 4,
     csDataTruncated, static_cast<uint32_t>(LeapDay)},
    {"leap day 10:00 to time", TDataConverters::SQLTimeStampToTime, Stamp(2024, 2, 29, 10), 4,
     csDataTruncated, 36000000},
    {"leap day 10:00 to date-time", TDataConverters::SQLTimeStampToDateTime,
     Stamp(2024, 2, 29, 10, 0, 0, 250), 8, csSuccess,
     std::bit_cast<uint64_t>(double(LeapDay) * MSecsPerDay + 36000250)},
    {"leap day midnight to date", TDataConverters::SQLTimeStampToDate, Stamp(2024, 2, 29), 4,
     csSuccess, static_cast<uint32_t>(LeapDay)},
    {"time only to time", TDataConverters::SQLTimeStampToTime, Stamp(0, 0, 0, 10, 0, 1), 4,
     csSuccess, 36001000},
    {"null to date", TDataConverters::SQLTimeStampToDate, Stamp(0, 0, 0), 4, csSuccess,
     static_cast<uint32_t>(DateDelta)},
    {"1899-12-30 to time", TDataConverters::SQLTimeStampToTime, Stamp(1899, 12, 30, 0, 0, 2), 4,
     csSuccess, 2000},
};

class StampPairTargets : public testing::TestWithParam<TPairCase> {};

TEST_P(StampPairTargets, StatusAndStoredValue) {
  const TPairCase& C = GetParam();
  // DestLen and DestScale are 0 because these targets have fixed widths.
  ExpectWithBothFlags(
      C.Convert, 0, 0, C.Status, C.Status, [&](TConvertBench& B) { B.From(C.Source); },
      [&](TConvertBench& B) { ExpectFixedValue(B, C.DestWidth, C.Stored); });
}

INSTANTIATE_TEST_SUITE_P(Cases, StampPairTargets, testing::ValuesIn(PairCases),
                         CaseName<TPairCase>);

// Fractions are not validated, but a stamp that has no date-time value
// raises the conversion error.
TEST(TimeStampConverters, FractionsOfASecondOrMoreRaise) {
  // A fraction of 1000 passes validation, but with the default flags the date routine raises
  // EConvertError instead of returning a status.
  TConvertBench B;
  B.From(Stamp(2024, 2, 29, 10, 0, 0, 1000));
  EXPECT_THROW(TDataConverters::SQLTimeStampToDate(B.Info), EConvertError);
}

// A +02:00 noon seen from +01:00 is 11:00 that day.
TEST(TimeStampConverters, OffsetStampsAreShiftedToLocalTime) {
  // In POSIX TZ notation "XXX-1" is one hour east of UTC, so a +02:00 noon becomes 11:00 local.
  ScopedTZ Zone("XXX-1");
  const TSQLTimeStampOffset Noon = Zoned(Stamp(2024, 1, 1, 12, 0, 0, 7), 2, 0);
  const int32_t NewYear = DayOf(2024, 1, 1);

  TConvertBench D;
  D.From(Noon);
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToDateTime(D.Info), csSuccess);
  // The fraction 7 is added as 7 ms in the date-time value.
  EXPECT_EQ(D.DestAs<double>(), double(NewYear) * MSecsPerDay + 11 * 3600000 + 7);

  TConvertBench T;
  T.From(Noon);
  // The time target drops the date and reports truncation; with errors reported nothing is
  // written.
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToTime(T.Info), csDataTruncated);
  EXPECT_TRUE(T.DestUntouched());

  TConvertBench S;
  S.From(Noon);
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToSQLTimeStamp(S.Info), csSuccess);
  EXPECT_EQ(StampFields(S.DestAs<TSQLTimeStamp>()), "2024-01-01 11:00:00.7");
  // A plain stamp is 16 bytes, so byte 16 must stay unwritten.
  EXPECT_EQ(S.Dest()[16], UnwrittenMark);

  // West of UTC: the hour's sign carries the minutes, and midnight moves
  // into the day before.
  TConvertBench W;
  // Hour -3 with minute 30 is 3.5 h west: 00:15 becomes 03:45 UTC, and 04:45 one hour east.
  W.From(Zoned(Stamp(2024, 3, 1, 0, 15), -3, 30));
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToSQLTimeStamp(W.Info), csSuccess);
  EXPECT_EQ(StampFields(W.DestAs<TSQLTimeStamp>()), "2024-03-01 04:45:00.0");
  TConvertBench E;
  // +03:00 at 00:15 is 21:15 UTC on 29 February, 22:15 local, so the date moves back to the leap
  // day.
  E.From(Zoned(Stamp(2024, 3, 1, 0, 15), 3, 0));
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToDate(E.Info), csDataTruncated);
  // The ignore flag does not change the truncation status, and the shifted date is stored.
  E.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToDate(E.Info), csDataTruncated);
  EXPECT_EQ(E.DestAs<int32_t>(), LeapDay);
}

// To a plain stamp, a zone minute outside 0 to 59 is refused; ignored, it
// counts as 0.
TEST(TimeStampConverters, ZoneMinuteOutOfRange) {
  ScopedTZ Zone("XXX-1");
  // Minute 75 is refused with either flag. Taken as 0, +02:00 noon lands at 11:00 local.
  ExpectWithBothFlags(
      TDataConverters::SQLTimeStampOffsetToSQLTimeStamp, 0, 0, csInvalidSQLTimeStampValue,
      csInvalidSQLTimeStampValue,
      [](TConvertBench& B) { B.From(Zoned(Stamp(2024, 1, 1, 12), 2, 75)); },
      [](TConvertBench& B) {
        EXPECT_EQ(StampFields(B.DestAs<TSQLTimeStamp>()), "2024-01-01 11:00:00.0");
      });
  // An invalid stamp stands in as 1899-12-30 before the shift.
  ExpectWithBothFlags(
      TDataConverters::SQLTimeStampOffsetToSQLTimeStamp, 0, 0, csInvalidSQLTimeStampValue,
      csInvalidSQLTimeStampValue,
      [](TConvertBench& B) { B.From(Zoned(Stamp(2023, 2, 29, 12), 0, 0)); },
      [](TConvertBench& B) {
        // 2023 has no 29 February, so the stamp becomes 1899-12-30 00:00 at +00:00, which is 01:00
        // one hour east.
        EXPECT_EQ(StampFields(B.DestAs<TSQLTimeStamp>()), "1899-12-30 01:00:00.0");
      });
}

// The local zone goes with a plain stamp; one between -1 h and 0 is written
// with hour 0 and so reads back as lying east.
TEST(TimeStampConverters, PlainStampTakesTheLocalZone) {
  {
    // "XXX+1:30" is 1.5 h west of UTC, written as hour -1 and minute 30. Month 13 stands in as
    // year 1899.
    ScopedTZ Zone("XXX+1:30");
    ExpectWithBothFlags(
        TDataConverters::SQLTimeStampToSQLTimeStampOffset, 0, 0, csInvalidSQLTimeStampValue,
        csInvalidSQLTimeStampValue, [](TConvertBench& B) { B.From(Stamp(2024, 13, 1)); },
        [](TConvertBench& B) {
          const auto S = B.DestAs<TSQLTimeStampOffset>();
          EXPECT_EQ(S.Year, 1899);
          EXPECT_EQ(S.TimeZoneHour, -1);
          EXPECT_EQ(S.TimeZoneMinute, 30);
        });
  }
  // Half an hour west cannot carry its sign with hour 0, so the zone is written as 0:30. Read
  // back, it counts as east: 12:00 at +00:30 is 11:30 UTC, which is 11:00 at half an hour west.
  ScopedTZ Zone("XXX+0:30");
  TConvertBench B;
  B.From(Stamp(2024, 1, 1, 12, 0, 0, 5));
  EXPECT_EQ(TDataConverters::SQLTimeStampToSQLTimeStampOffset(B.Info), csSuccess);
  const auto S = B.DestAs<TSQLTimeStampOffset>();
  // The first 16 bytes of the offset record are the local fields, left unshifted.
  EXPECT_EQ(StampFields(LoadValue<TSQLTimeStamp>(B.Dest())), "2024-01-01 12:00:00.5");
  EXPECT_EQ(S.TimeZoneHour, 0);
  EXPECT_EQ(S.TimeZoneMinute, 30);
  // The offset record is 20 bytes, so byte 20 must stay unwritten.
  EXPECT_EQ(B.Dest()[20], UnwrittenMark);

  TConvertBench Back;
  Back.From(S);
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToSQLTimeStamp(Back.Info), csSuccess);
  EXPECT_EQ(StampFields(Back.DestAs<TSQLTimeStamp>()), "2024-01-01 11:00:00.5");
}

struct TTextCase {
  const char* Name;
  TConvertProcedure Convert;
  TSQLTimeStampOffset Source;  // the zone fields are read by the offset routines only
  int32_t SourceScale;
  const char* Format;
  int32_t DestLen;
  TConvertStatus Status;
  const char* Written;  // with the ignore flag, or on success
};

TEST(TimeStampConverters, TextTargets) {
  // A format that runs past DestLen is cut without an error, as in "hh:nn:ss.zzz" cut to 8. The
  // default text that runs past it reports csValueOverflow and keeps the first DestLen characters:
  // 10 gives "2024-02-29", and 20 keeps the blank before the zone.
  const TTextCase Cases[] = {
      // Fractions count millionths here: 5 is ".000" at scale 3.
      {"fractions at scale 3", TDataConverters::SQLTimeStampToString,
       Zoned(Stamp(2024, 2, 29, 10, 0, 0, 5), 0, 0), 3, "", 40, csSuccess,
       "2024-02-29 10:00:00.000"},
      {"fractions at scale 2", TDataConverters::SQLTimeStampToString,
       Zoned(Stamp(2024, 2, 29, 10, 0, 0, 123456), 0, 0), 2, "", 40, csSuccess,
       "2024-02-29 10:00:00.12"},
      {"fractions at scale 0", TDataConverters::SQLTimeStampToString,
       Zoned(Stamp(2024, 2, 29, 10, 0, 0, 123456), 0, 0), 0, "", 40, csSuccess,
       "2024-02-29 10:00:00"},
      // The default form keeps midnight; a format prints it once.
      {"midnight", TDataConverters::SQLTimeStampToString, Zoned(Stamp(2024, 2, 29), 0, 0), 0, "",
       40, csSuccess, "2024-02-29 00:00:00"},
      {"midnight with a format", TDataConverters::SQLTimeStampToString,
       Zoned(Stamp(2024, 2, 29), 0, 0), 0, "yyyy-mm-dd hh:nn", 40, csSuccess,
       "2024-02-29 00:00"},
      {"format cut to the length", TDataConverters::SQLTimeStampToString,
       Zoned(Stamp(2024, 2, 29, 10, 30, 15), 0, 0), 0, "hh:nn:ss.zzz", 8, csSuccess, "10:30:15"},
      {"too long", TDataConverters::SQLTimeStampToString, Zoned(Stamp(2024, 2, 29, 10), 0, 0), 0,
       "", 10, csValueOverflow, "2024-02-29"},
      // Not validated: printed as it stands.
      {"Feb 30", TDataConverters::SQLTimeStampToString, Zoned(Stamp(2024, 2, 30, 10), 0, 0), 0,
       "", 40, csSuccess, "2024-02-30 10:00:00"},
      // The zone as stored, after the local fields.
      {"zone east", TDataConverters::SQLTimeStampOffsetToString,
       Zoned(Stamp(2024, 1, 1, 12), 2, 0), 0, "", 40, csSuccess, "2024-01-01 12:00:00 +02:00"},
      {"zone west", TDataConverters::SQLTimeStampOffsetToString,
       Zoned(Stamp(2024, 1, 1, 12), -3, 30), 0, "", 40, csSuccess, "2024-01-01 12:00:00 -03:30"},
      {"zone midnight", TDataConverters::SQLTimeStampOffsetToString,
       Zoned(Stamp(2024, 1, 1), 0, 0), 1, "", 40, csSuccess, "2024-01-01 00:00:00.0 +00:00"},
      {"zone too long", TDataConverters::SQLTimeStampOffsetToString,
       Zoned(Stamp(2024, 1, 1, 12), 2, 0), 0, "", 20, csValueOverflow, "2024-01-01 12:00:00 "},
  };
  for (const TTextCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Scale and format go in the setup, since ExpectWithBothFlags takes only DestLen and
    // DestScale.
    ExpectWithBothFlags(
        C.Convert, C.DestLen, 0, C.Status, C.Status,
        [&](TConvertBench& B) {
          B.From(C.Source);
          B.Info.SourceScale = C.SourceScale;
          B.Info.Format = C.Format;
        },
        [&](TConvertBench& B) { EXPECT_EQ(B.DestText(), C.Written); });
  }
}

// The plain stamp prints with the settings the caller passes.
TEST(TimeStampConverters, TextUsesTheGivenSettings) {
  TFormatSettings Settings = DefaultFormatSettings();
  Settings.DateSeparator = '/';
  Settings.ShortDateFormat = "dd/mm/yyyy";
  TConvertBench B;
  B.From(Stamp(2024, 2, 29, 10));
  // The caller's settings replace the defaults for the date part, so the date is printed with '/'
  // and day first.
  B.Info.FormatSettings = &Settings;
  B.Info.DestLen = 40;
  EXPECT_EQ(TDataConverters::SQLTimeStampToString(B.Info), csSuccess);
  EXPECT_EQ(B.DestText(), "29/02/2024 10:00:00");
}

TEST(TimeStampConverters, WideHeapAndMemoText) {
  TConvertBench W;
  W.From(Zoned(Stamp(2024, 1, 1, 12), -1, 0));
  W.Info.DestLen = 40;
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToWideString(W.Info), csSuccess);
  EXPECT_EQ(W.DestWideText(), u"2024-01-01 12:00:00 -01:00");

  TStringHeap Heap;
  TConvertBench E;
  E.From(Stamp(2024, 1, 1, 12));
  // A null destination with a StringHeap makes the routine allocate the text. DestLen is then set
  // to the written length (19 here), and the buffer must be returned with DisposeBuf.
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 40;
  EXPECT_EQ(TDataConverters::SQLTimeStampToExtString(E.Info), csSuccess);
  EXPECT_STREQ(E.DestRef<char>(), "2024-01-01 12:00:00");
  EXPECT_EQ(E.Info.DestLen, 19);
  Heap.DisposeBuf(E.DestRef<void>());

  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench M;
  M.From(Stamp(2024, 1, 1));
  M.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::SQLTimeStampToMemo(M.Info), csSuccess);
  EXPECT_EQ(Blob->GetAsAnsiString(), "2024-01-01 00:00:00");
  // With DestLen 4 and the ignore flag, the blob's earlier text is replaced by the first four
  // characters, and truncation is reported.
  M.Info.DestLen = 4;
  M.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDataConverters::SQLTimeStampToMemo(M.Info), csStringTruncated);
  EXPECT_EQ(Blob->GetAsAnsiString(), "2024");

  TSharedRef<TBlob> Wide(new TBlob());
  TConvertBench WM;
  WM.From(Zoned(Stamp(2024, 1, 1, 12), 5, 30));
  WM.SetDestRef(Wide.get());
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToWideMemo(WM.Info), csSuccess);
  EXPECT_EQ(Wide->GetAsWideString(), u"2024-01-01 12:00:00 +05:30");
}

// Byte targets: the raw record, 16 or 20 bytes, not validated.
TEST(TimeStampConverters, ByteTargets) {
  // The fields are impossible (30 February, hour 99, minute 75), but the byte targets copy the
  // record as it stands.
  const TSQLTimeStampOffset Z = Zoned(Stamp(2024, 2, 30, 99), 2, 75);
  TConvertBench B;
  B.From(Z);
  B.Info.DestLen = 20;
  EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToBytes(B.Info), csSuccess);
  // SourceLen is set to the 20 bytes of the offset record.
  EXPECT_EQ(B.Info.SourceLen, 20);
  EXPECT_EQ(BytesOf(B.Dest(), 20), BytesOf(&Z, 20));
  EXPECT_EQ(B.Dest()[20], UnwrittenMark);

  // VarBytes writes a 2-byte length and then the data. The 20-byte record does not fit in 16, so
  // truncation is reported with either flag, and only the ignore pass writes the first 16 bytes.
  for (bool Ignore : {false, true}) {
    TConvertBench V;
    V.From(Z);
    V.Info.DestLen = 16;
    V.Info.IgnoreConvertErrors = Ignore;
    EXPECT_EQ(TDataConverters::SQLTimeStampOffsetToVarBytes(V.Info), csBinaryTruncated);
    if (Ignore) {
      EXPECT_EQ(LoadValue<uint16_t>(V.Dest()), 16);
      EXPECT_EQ(BytesOf(V.Dest() + 2, 16), BytesOf(&Z, 16));
    } else {
      EXPECT_TRUE(V.DestUntouched());
    }
  }

  const TSQLTimeStamp S = Stamp(2024, 1, 1, 1, 2, 3, 4);
  TSharedRef<TBlob> Blob(new TBlob());
  TConvertBench L;
  L.From(S);
  L.SetDestRef(Blob.get());
  EXPECT_EQ(TDataConverters::SQLTimeStampToBlob(L.Info), csSuccess);
  // A plain stamp goes to the blob as its 16 raw bytes.
  EXPECT_EQ(BlobBytes(Blob.get()), BytesOf(&S, 16));

  TStringHeap Heap;
  TConvertBench E;
  E.From(S);
  E.SetDestRef(nullptr);
  E.Info.StringHeap = &Heap;
  E.Info.DestLen = 40;
  EXPECT_EQ(TDataConverters::SQLTimeStampToExtVarBytes(E.Info), csSuccess);
  // Unlike ExtString, ExtVarBytes leaves DestLen as given; the written length lies in the buffer's
  // first two bytes.
  EXPECT_EQ(E.Info.DestLen, 40);
  EXPECT_EQ(LoadValue<uint16_t>(E.DestRef<uint8_t>()), 16);
  Heap.DisposeBuf(E.DestRef<void>());
}

}  // namespace
