// Field values as variants: the read and write rules per data type and their
// failure texts.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/CRTimeStampVariant.h"
#include "recorddata/MemData.h"
#include "tests/recorddata/StoreFixture.h"
#include "tests/support/MessageOf.h"

namespace {

// Reads a T straight from the record buffer at the field's data offset, without going through the
// store, so the test can check the stored bytes themselves; memcpy needs no alignment.
template <typename T>
T At(const RecBuf& buf, const TFieldDesc* f) {
  T v;
  std::memcpy(&v, static_cast<char*>(buf.get()) + f->DataOffset, sizeof v);
  return v;
}

// Writes the raw bytes of v at the field's offset and leaves the null flag alone, so callers clear
// it with SetNull afterwards.
template <typename T>
void Put(const RecBuf& buf, const TFieldDesc* f, T v) {
  std::memcpy(static_cast<char*>(buf.get()) + f->DataOffset, &v, sizeof v);
}

}  // namespace

TEST(FieldVariant, DatesAndTimesReadAndWrite) {
  TestStore s({{"D", dtDate}, {"T", dtTime}, {"DT", dtDateTime}});
  s.Open();
  RecBuf buf(s);
  Put(buf, s.Field(0), 45000.75);
  Put(buf, s.Field(1), 0.5);
  Put(buf, s.Field(2), 45000.25);
  // Put wrote only the bytes, so each field is marked non-null before it is read.
  for (int i = 0; i < 3; ++i) s.SetNull(s.Field(i), buf, false);
  Variant v;
  s.GetFieldValueAsVariant(s.Field(0), buf, v);
  EXPECT_EQ(v.VarType(), varDate);
  // The date field reads 45000.75 back as 45000.0 with its fraction dropped, while the time and
  // date-time fields keep their fractions.
  EXPECT_EQ(v.AsDateTime(), 45000.0);
  s.GetFieldValueAsVariant(s.Field(1), buf, v);
  EXPECT_EQ(v.AsDateTime(), 0.5);
  s.GetFieldValueAsVariant(s.Field(2), buf, v);
  EXPECT_EQ(v.AsDateTime(), 45000.25);

  s.PutFieldAsVariant(s.Field(0), buf, Variant::FromDateTime(45000.75));
  // A write through PutFieldAsVariant stores the full 45000.75 in the date field; the cut seen
  // above happens only on reading.
  EXPECT_EQ(At<double>(buf, s.Field(0)), 45000.75);
}

TEST(FieldVariant, UnknownTypesCannotBeConverted) {
  TData data;
  Variant v;
  const uint8_t bytes[16] = {};
  // A bare TData rejects both directions. A read of a type it cannot convert names the code in its
  // message, while a write into dtObject gives the message without a code.
  EXPECT_EQ(MessageOf<EConvertError>(
                [&] { data.GetFieldAsVariant(bytes, 0, dtPyTime, 0, false, false, v, false); }),
            "Cannot convert type 251");
  uint8_t dest[16] = {};
  EXPECT_EQ(MessageOf<EConvertError>(
                [&] { data.PutDataAsVariant(dest, nullptr, dtObject, 8, 0, false, Variant(1), false); }),
            "Cannot convert type");
}

TEST(FieldVariant, WritesFollowTheTargetType) {
  TestStore s({{"I", dtInt32},
               {"L", dtInt64},
               {"F", dtFloat},
               {"B", dtBoolean},
               {"G", dtGuid, 38},
               {"S", dtString, 5, true},
               {"U", dtUInt64}});
  s.Open();
  RecBuf buf(s);
  TFieldDesc* i32 = s.Field(0);
  // The text "12" converts into the Int32 field and clears its null flag. A Boolean variant is
  // then rejected, and the stored 12 is left as it was.
  s.PutFieldAsVariant(i32, buf, Variant("12"));
  EXPECT_EQ(At<int32_t>(buf, i32), 12);
  EXPECT_FALSE(s.GetNull(i32, buf));
  EXPECT_EQ(MessageOf<EConvertError>([&] { s.PutFieldAsVariant(i32, buf, Variant(true)); }),
            "Cannot convert type");
  EXPECT_EQ(At<int32_t>(buf, i32), 12);
  EXPECT_THROW(s.PutFieldAsVariant(s.Field(1), buf, Variant("5000000000")), EConvertError);
  EXPECT_THROW(s.PutFieldAsVariant(s.Field(6), buf, Variant(Currency{10000})), EConvertError);

  TFieldDesc* f = s.Field(2);
  f->Scale = 1;
  // With Scale 1, the float field rounds 1.25 to 1.3. Passing true as the last argument stores
  // 1.25 as given, and an integer variant is widened to 7.0.
  s.PutFieldAsVariant(f, buf, Variant(1.25));
  EXPECT_EQ(At<double>(buf, f), 1.3);
  s.PutFieldAsVariant(f, buf, Variant(1.25), true);
  EXPECT_EQ(At<double>(buf, f), 1.25);
  s.PutFieldAsVariant(f, buf, Variant(int32_t(7)));
  EXPECT_EQ(At<double>(buf, f), 7.0);

  // A Boolean keeps the low word, except that a true value never becomes 0.
  struct BoolCase {
    Variant in;
    int16_t stored;
  };
  // 65536 has a zero low word, so it is stored as 1 and not 0. 5 keeps the value 5, and the text
  // "True" becomes 1.
  const BoolCase bools[] = {{Variant(true), 1}, {Variant(false), 0}, {Variant(int32_t(5)), 5},
                            {Variant(int32_t(65536)), 1}, {Variant(int32_t(0)), 0},
                            {Variant("True"), 1}};
  for (const BoolCase& c : bools) {
    s.PutFieldAsVariant(s.Field(3), buf, c.in);
    EXPECT_EQ(At<int16_t>(buf, s.Field(3)), c.stored) << c.in.AsString();
  }
  Variant v;
  s.GetFieldValueAsVariant(s.Field(3), buf, v);
  EXPECT_EQ(v.VarType(), varBoolean);

  // The GUID field starts null; once its flag is cleared, the buffer's zeroed bytes read as the
  // braced text below.
  s.GetFieldValueAsVariant(s.Field(4), buf, v);
  EXPECT_TRUE(v.IsNull());
  s.SetNull(s.Field(4), buf, false);
  s.GetFieldValueAsVariant(s.Field(4), buf, v);
  EXPECT_EQ(v.AsString(), "{00000000-0000-0000-0000-000000000000}");

  // The fixed string keeps its trailing blanks by default; after SetOptionFlag(true), the same
  // stored bytes read with the blanks trimmed.
  s.PutFieldAsVariant(s.Field(5), buf, Variant("ab   "));
  s.GetFieldValueAsVariant(s.Field(5), buf, v);
  EXPECT_EQ(v.AsString(), "ab   ");
  s.SetOptionFlag(true);
  s.GetFieldValueAsVariant(s.Field(5), buf, v);
  EXPECT_EQ(v.AsString(), "ab");

  // Writing Null only sets the null flag; the earlier 12 stays in the data bytes.
  s.PutFieldAsVariant(i32, buf, Variant::Null());
  EXPECT_TRUE(s.GetNull(i32, buf));
  EXPECT_EQ(At<int32_t>(buf, i32), 12);
}

TEST(FieldVariant, ByteFieldsWantArraysOfBytes) {
  TestStore s({{"B", dtBytes, 4}, {"X", dtExtVarBytes, 100}});
  s.Open();
  RecBuf buf(s);
  const uint8_t five[] = {1, 2, 3, 4, 5};
  // Field B holds 4 bytes. A 5-byte array fails an assertion on size, and a string variant fails
  // one on its type; both are matched by message prefix because the text ends in a line number.
  // Three bytes fit and read back as exactly three, while the 100-long ExtVarBytes field takes all
  // five.
  std::string message = MessageOf<EAssertionFailed>(
      [&] { s.PutFieldAsVariant(s.Field(0), buf, VarArrayOfBytes(five, 5)); });
  EXPECT_EQ(message.rfind("Invalid data size (MemData, line ", 0), 0u) << message;
  message = MessageOf<EAssertionFailed>([&] { s.PutFieldAsVariant(s.Field(0), buf, Variant("abc")); });
  EXPECT_EQ(message.rfind("Invalid VType (MemData, line ", 0), 0u) << message;
  s.PutFieldAsVariant(s.Field(0), buf, VarArrayOfBytes(five, 3));
  s.PutFieldAsVariant(s.Field(1), buf, VarArrayOfBytes(five, 5));
  Variant v;
  s.GetFieldValueAsVariant(s.Field(0), buf, v);
  EXPECT_EQ(v.AsBytes(), (std::vector<uint8_t>{1, 2, 3}));
  s.GetFieldValueAsVariant(s.Field(1), buf, v);
  EXPECT_EQ(v.AsBytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  s.FreeComplexFields(buf, true);
}

TEST(FieldVariant, TimeStampWritesLeaveAZeroZone) {
  TestStore s({{"TZ", dtSQLTimeStampOffset}});
  s.Open();
  RecBuf buf(s, false);
  // The buffer is filled with 0xAB before InitRecord, so the zone values checked below cannot be
  // zero merely because the memory started zeroed.
  std::memset(buf.get(), 0xAB, size_t(s.RecordSize));
  s.InitRecord(buf);
  TSQLTimeStamp ts{2024, 3, 5, 10, 30, 0, 0};
  Variant v;
  VarSQLTimeStampCreate(v, ts);
  // A plain SQL timestamp variant carries no zone, so the write stores its date and time with zone
  // hour and minute 0, and the read gives back a plain SQL timestamp variant.
  s.PutFieldAsVariant(s.Field(0), buf, v);
  const auto stored = At<TSQLTimeStampOffset>(buf, s.Field(0));
  EXPECT_EQ(stored.Year, 2024);
  EXPECT_EQ(stored.TimeZoneHour, 0);
  EXPECT_EQ(stored.TimeZoneMinute, 0);
  Variant back;
  s.GetFieldValueAsVariant(s.Field(0), buf, back);
  EXPECT_TRUE(VarIsSQLTimeStamp(back));
  EXPECT_EQ(VarToSQLTimeStamp(back).Minute, 30);
}

TEST(FieldVariant, BlobsAndMemosReadAsBytesAndText) {
  TestStore s({{"B", dtBlob}, {"M", dtMemo}, {"W", dtWideMemo}});
  s.Open();
  RecBuf buf(s);
  s.PutFieldAsVariant(s.Field(0), buf, Variant("raw"));
  s.PutFieldAsVariant(s.Field(1), buf, Variant("text"));
  s.PutFieldAsVariant(s.Field(2), buf, Variant(std::u16string(u"wide")));
  Variant v;
  // The blob reads back as bytes, the memo as narrow text and the wide memo as UTF-16 text.
  s.GetFieldValueAsVariant(s.Field(0), buf, v);
  EXPECT_EQ(v.AsBytes(), (std::vector<uint8_t>{'r', 'a', 'w'}));
  s.GetFieldValueAsVariant(s.Field(1), buf, v);
  EXPECT_EQ(v.AsString(), "text");
  s.GetFieldValueAsVariant(s.Field(2), buf, v);
  EXPECT_EQ(v.AsWideString(), u"wide");

  // The rollback copy shows the content before the change, when asked for.
  TBlob* memo = s.GetBlob(s.Field(1), buf);
  // After Commit, setting "changed" keeps a rollback copy. Passing true reads that copy, "text",
  // and leaves UseRollback off afterwards, so the next plain read sees "changed".
  memo->Commit();
  memo->SetAsAnsiString("changed");
  ASSERT_TRUE(memo->HasRollback());
  s.GetFieldValueAsVariant(s.Field(1), buf, v, true);
  EXPECT_EQ(v.AsString(), "text");
  EXPECT_FALSE(memo->GetUseRollback());
  s.GetFieldValueAsVariant(s.Field(1), buf, v);
  EXPECT_EQ(v.AsString(), "changed");
  s.FreeComplexFields(buf, true);
}

TEST(FieldVariant, MappedReadsLocateTheValueFirst) {
  TestStore s({{"I", dtInt32}, {"E", dtExtString, 10}});
  s.Open();
  RecBuf buf(s);
  s.PutFieldAsVariant(s.Field(0), buf, Variant(int32_t(5)));
  s.PutFieldAsVariant(s.Field(1), buf, Variant("abc"));
  Variant v;
  // Mapped reads locate the value from the field and record, for both the in-record Int32 and the
  // ExtString; GetMappedDataAsVariant is handed a pointer to the field's data instead.
  s.GetMappedFieldAsVariant(s.Field(0), buf, v);
  EXPECT_EQ(v.AsInteger(), 5);
  s.GetMappedFieldAsVariant(s.Field(1), buf, v);
  EXPECT_EQ(v.AsString(), "abc");
  s.GetMappedDataAsVariant(s.Field(0), static_cast<char*>(buf.get()) + s.Field(0)->DataOffset, 0,
                           v);
  EXPECT_EQ(v.AsInteger(), 5);
  s.SetNull(s.Field(0), buf, true);
  // A null field reads as a null variant through the mapped path as well.
  s.GetMappedFieldAsVariant(s.Field(0), buf, v);
  EXPECT_TRUE(v.IsNull());
  s.FreeComplexFields(buf, true);
}

TEST(FieldVariant, NumbersTextAndVariantsRoundTripInTheirOwnKinds) {
  struct Case {
    uint16_t type;
    uint16_t length;
    Variant in;
    TVarType kind;  // of the value read back
    const char* text;
  };
  // Each type reads back in its own variant kind. Single, Extended and Currency come back as
  // doubles, and BCD comes back as Currency. Text fields cut the value to their length, so 12345
  // written into a 3-long string reads "123".
  const Case cases[] = {
      {dtInt8, 0, Variant(int32_t(-3)), varShortInt, "-3"},
      {dtUInt8, 0, Variant(int32_t(200)), varByte, "200"},
      {dtInt16, 0, Variant(int32_t(-300)), varSmallint, "-300"},
      {dtUInt16, 0, Variant("65000"), varWord, "65000"},
      {dtUInt32, 0, Variant(int64_t(4000000000)), varUInt32, "4000000000"},
      {dtUInt32, 0, Variant(int32_t(7)), varUInt32, "7"},
      {dtUInt64, 0, Variant(uint64_t(18446744073709551615u)), varUInt64, "18446744073709551615"},
      {dtInt64, 0, Variant(int64_t(-5000000000)), varInt64, "-5000000000"},
      {dtSingle, 0, Variant(1.5), varDouble, "1.5"},
      {dtExtended, 0, Variant(2.25), varDouble, "2.25"},
      {dtCurrency, 0, Variant(3.5), varDouble, "3.5"},
      {dtBCD, 0, Variant(Currency{12345}), varCurrency, "1.2345"},
      {dtWideString, 5, Variant(std::u16string(u"abcdefg")), varUString, "abcde"},
      {dtExtWideString, 5, Variant("abcdefg"), varUString, "abcde"},
      {dtString, 3, Variant(int32_t(12345)), varString, "123"},
      {dtVariant, 0, Variant(int32_t(42)), varInteger, "42"},
  };
  for (const Case& c : cases) {
    // The pointer difference gives the row index, which marks the failing case in the output.
    SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
    TestStore s({{"F", c.type, c.length}});
    s.Open();
    RecBuf buf(s);
    s.PutFieldAsVariant(s.Field(0), buf, c.in);
    Variant out;
    s.GetFieldValueAsVariant(s.Field(0), buf, out);
    EXPECT_EQ(out.VarType(), c.kind) << c.type;
    EXPECT_EQ(out.AsString(), c.text) << c.type;
    s.FreeComplexFields(buf, true);
  }
}
