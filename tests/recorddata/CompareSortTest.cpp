// Field comparison by data type, null order, the sort specification, and the
// record cache kept in sorted order through sorting, insertion and update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "tests/recorddata/StoreFixture.h"

namespace {

// Copies the raw bytes of a value into a string exactly sizeof(T) long, so each case hands
// InternalCompareFieldValue a buffer laid out the way the store keeps that type; a double gives an
// 8-byte string.
template <typename T>
std::string Bytes(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

// Keeps the UTF-16 text together with its terminating zero unit, size()+1 units of 2 bytes each,
// so u"abc" becomes 8 bytes while the case still passes 3 as the length.
std::string Wide(const std::u16string& w) {
  return std::string(reinterpret_cast<const char*>(w.c_str()), (w.size() + 1) * 2);
}

// Reduces a comparison result to -1, 0 or 1 so the cases check only the order and not the
// magnitude; 17 gives 1 and -4 gives -1.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

// One call of InternalCompareFieldValue: the left value with its type code and length, the right
// data with its type code and length, the compare options, and the sign the result must have.
struct CompareCase {
  const char* Name;
  uint16_t ValueType;
  std::string Value;
  int32_t ValueLen;
  uint16_t DataType;
  std::string Data;
  int32_t DataLen;
  TCompareOptions Options;
  int Expected;  // sign
};

// One millisecond as a fraction of a day, since a day holds 86,400,000 ms; it places date-time
// values half a millisecond and two milliseconds apart.
constexpr double kMsec = 1.0 / 86400000.0;
const std::string kNan = Bytes(std::numeric_limits<double>::quiet_NaN());

}  // namespace

TEST(FieldCompare, InternalCompareFieldValueByKind) {
  const std::string ab("ab", 2);
  // The rows check only signs. Zero bytes past the shorter length compare equal to its end, while
  // a non-zero tail makes the longer side greater. Date-times half a millisecond apart count as
  // equal, but two milliseconds apart do not. A NaN float equals any value, and text compares
  // against a number of the same value as equal.
  const CompareCase cases[] = {
      {"bytes: trailing zeros of the longer", dtBytes, std::string("ab\0\0", 4), 4, dtBytes, ab, 2, 0, 0},
      {"bytes: shorter first", dtBytes, ab, 2, dtBytes, std::string("ab\0\0", 4), 4, 0, 0},
      {"bytes: a non-zero tail counts", dtBytes, std::string("ab\0\1", 4), 4, dtBytes, ab, 2, 0, 1},
      {"bytes: partial compare of equal buffers", dtBytes, "xyz", 3, dtBytes, "xyz", 3,
       coPartialCompare, 0},
      {"date-time 0.5 ms apart", dtDateTime, Bytes(45000.5), 8, dtDateTime,
       Bytes(45000.5 + 0.5 * kMsec), 8, 0, 0},
      {"date-time 2 ms apart", dtDateTime, Bytes(45000.5), 8, dtDateTime,
       Bytes(45000.5 + 2 * kMsec), 8, 0, -1},
      {"uint64 above 2^63", dtUInt64, Bytes(uint64_t(1) << 63 | 5), 8, dtUInt64,
       Bytes(uint64_t(7)), 8, 0, 1},
      {"bcd 2^53 + 1 against 2^53", dtBCD, Bytes((int64_t(1) << 53) + 1), 8, dtBCD,
       Bytes(int64_t(1) << 53), 8, 0, 1},
      {"partial key: stored text begins with it", dtString, "ab", 2, dtString, "abc", 3,
       coPartialKey, 0},
      {"partial key: stored text shorter", dtString, "ab", 2, dtString, "a", 1, coPartialKey, 1},
      {"ordinal: bytes", dtString, "B", 1, dtString, "a", 1, coOrdinalCompare, -1},
      {"case-insensitive", dtString, "abc", 3, dtString, "ABC", 3, coCaseInsensitive, 0},
      {"locale collation", dtString, "abc", 3, dtString, "abd", 3, 0, -1},
      {"NaN equals everything", dtFloat, kNan, 8, dtFloat, Bytes(1.0), 8, 0, 0},
      {"embedded NUL, ordinal", dtString, std::string("a\0b", 3), 3, dtString,
       std::string("a\0c", 3), 3, coOrdinalCompare, -1},
      {"embedded NUL, collation", dtString, std::string("a\0b", 3), 3, dtString,
       std::string("a\0c", 3), 3, 0, -1},
      {"wide, case-insensitive", dtWideString, Wide(u"abc"), 3, dtWideString, Wide(u"ABC"), 3,
       coCaseInsensitive, 0},
      {"text against a number", dtString, "42", 2, dtInt32, Bytes(int32_t(42)), 4, 0, 0},
      {"bool false before true", dtBoolean, Bytes(uint8_t(0)), 1, dtBoolean, Bytes(uint8_t(7)), 1,
       0, -1},
      {"object kind: nil orders like null", 42, Bytes<void*>(nullptr), 8, 42,
       Bytes<void*>(nullptr), 8, 0, 0},
  };
  // The two false arguments stay the same in every case, so only the values, types, lengths and
  // options differ from row to row.
  TestStore s;
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Sign(s.InternalCompareFieldValue(c.Value.data(), c.ValueLen, c.ValueType,
                                               c.Data.data(), c.DataLen, c.DataType, false, false,
                                               c.Options)),
              c.Expected);
  }
  // An unknown type code, 99 on both sides, must raise Exception with the code in its message;
  // FAIL() is reached only if the call returns normally.
  const std::string one = Bytes(int32_t(1));
  try {
    s.InternalCompareFieldValue(one.data(), 4, 99, one.data(), 4, 99, false, false, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: 99");
  }
}

TEST(FieldCompare, TrimmedTextsCompareWithoutTrailingBlanks) {
  TestStore s;
  // With TrimVarChar set, the trailing blanks of "ab  " are ignored, so it equals "ab"; once
  // cleared, the 4-byte text no longer compares equal to the 2-byte one.
  s.TrimVarChar = true;
  EXPECT_EQ(s.InternalCompareFieldValue("ab  ", 4, dtString, "ab", 2, dtString, false, false, 0), 0);
  s.TrimVarChar = false;
  EXPECT_NE(s.InternalCompareFieldValue("ab  ", 4, dtString, "ab", 2, dtString, false, false, 0), 0);
}

TEST(FieldCompare, NullOrder) {
  TestStore s;
  OpenIntStore(s);
  RecBuf null(s), value(s);
  const int32_t v = 5;
  s.PutField(s.Field(0), value, &v, 4);
  TFieldDesc* f = s.Field(0);
  // The buffer left unwritten is null in field 0, and a null compares below a value.
  // coInvertNullOrder flips only the null-versus-value results, and two nulls stay equal.
  EXPECT_EQ(s.CompareFields(null, value, f, 0, false), -1);
  EXPECT_EQ(s.CompareFields(value, null, f, 0, false), 1);
  EXPECT_EQ(s.CompareFields(null, null, f, 0, false), 0);
  EXPECT_EQ(s.CompareFields(null, value, f, coInvertNullOrder, false), 1);
  EXPECT_EQ(s.CompareFields(value, null, f, coInvertNullOrder, false), -1);
  // Descending turns the sign: null sorts last.
  s.SetIndexFieldNames("N");
  EXPECT_EQ(s.CompareRecords(null, value), -1);
  s.SetIndexFieldNames("N DESC");
  EXPECT_EQ(s.CompareRecords(null, value), 1);
}

TEST(FieldCompare, CompareFieldWithValueReadsTheRecord) {
  TestStore s({{"NAME", dtString, 10}});
  s.Open();
  RecBuf rec(s);
  s.PutField(s.Field(0), rec, "Hello", 5);
  // coPartialKey lets "He" match the stored "Hello" as a prefix; without it "Hf" sorts after
  // "Hello", giving 1, so the given value is the left side of the result.
  EXPECT_EQ(s.CompareFieldWithValue("He", 2, dtString, s.Field(0), rec, coPartialKey, false), 0);
  EXPECT_EQ(s.CompareFieldWithValue("Hf", 2, dtString, s.Field(0), rec, 0, false), 1);
}

namespace {

// The parsed sort columns as "name:A|D:sort type".
std::string Columns(TestStore& s) {
  std::string out;
  for (int i = 0; i < s.GetSortColumnCount(); ++i) {
    auto* c = static_cast<TSortColumn*>(s.SortColumns->Items(i));
    if (!out.empty()) out += ";";
    // The sort type is printed as its integer; the cases show 0 for a plain column, 1 with CIS and
    // 2 with BIN.
    out += c->Field->Name + ":" + (c->DescendingOrder ? "D" : "A") + ":" +
           std::to_string(int(c->SortType));
  }
  return out;
}

}  // namespace

TEST(SortSpecification, IndexFieldNames) {
  struct Case {
    const char* Text;
    const char* Expected;  // columns, or the error text
  };
  // Names match regardless of case and may be delimited by brackets or by single or double quotes.
  // Columns are separated by ';' or ','. Each column takes at most one direction and one sort
  // kind. Blank text gives no columns.
  const Case cases[] = {
      {"NAME DESC CIS; ID", "NAME:D:1;ID:A:0"},
      {"id, name bin asc", "ID:A:0;NAME:A:2"},
      {"NAME DESC ASC", "Invalid IndexFieldNames format!"},
      {"NAME CIS BIN", "Invalid IndexFieldNames format!"},
      {"NAME DOWN", "Invalid IndexFieldNames format!"},
      {"[Unit Price]", "Unit Price:A:0"},
      {"'Name'", "NAME:A:0"},
      {"\"Name\" DESC", "NAME:D:0"},
      {"Nope", "Field Nope not found"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Each case opens a fresh store, so a failed parse leaves nothing behind for the next; got
    // holds either the parsed columns or the thrown message.
    TestStore s({{"NAME", dtString, 10}, {"ID", dtInt32}, {"Unit Price", dtFloat}});
    s.Open();
    std::string got;
    try {
      s.SetIndexFieldNames(c.Text);
      got = Columns(s);
    } catch (const Exception& e) {
      got = e.Message;
    }
    EXPECT_EQ(got, c.Expected);
  }
}

namespace {

// Walks the store from the start and collects field 0 of each record until Eof. After each read,
// the record number must equal its 1-based position, so the numbering follows the current order.
std::vector<int32_t> Values(TestStore& s) {
  std::vector<int32_t> out;
  s.SetToBegin();
  RecBuf buf(s, false);
  for (;;) {
    s.GetNextRecord(buf);
    if (s.Eof()) break;
    out.push_back(CurrentInt(s));
    EXPECT_EQ(s.GetRecordNo(), int32_t(out.size()));
  }
  return out;
}

using Ints = std::vector<int32_t>;

}  // namespace

TEST(SortedCache, SortInsertUpdateAndRestore) {
  TestStore s;
  OpenIntStore(s);
  for (int32_t v : {5, 3, 9, 1, 7}) AppendInt(s, v);
  s.SetIndexFieldNames("N");
  EXPECT_EQ(Values(s), (Ints{1, 3, 5, 7, 9}));
  s.SetIndexFieldNames("N DESC");
  EXPECT_EQ(Values(s), (Ints{9, 7, 5, 3, 1}));
  s.SetIndexFieldNames("N");

  // An inserted record goes to its sorted place.
  AppendInt(s, 4);
  // Appending 4 into the ascending list 1,3,5,7,9 leaves the cursor on the new record as number 3,
  // between 3 and 5.
  EXPECT_EQ(CurrentInt(s), 4);
  EXPECT_EQ(s.GetRecordNo(), 3);
  EXPECT_EQ(Values(s), (Ints{1, 3, 4, 5, 7, 9}));

  // Updating the sort field moves the record and renumbers the list.
  s.SetRecordNo(6);
  ASSERT_EQ(CurrentInt(s), 9);
  {
    RecBuf buf(s);
    const int32_t v = 0;
    s.PutField(s.Field(0), buf, &v, 4);
    s.UpdateRecord(buf);
  }
  EXPECT_EQ(CurrentInt(s), 0);
  // Record 6 held 9; setting it to 0 moves it to the front, and the cursor follows it to number 1.
  EXPECT_EQ(s.GetRecordNo(), 1);
  EXPECT_EQ(Values(s), (Ints{0, 1, 3, 4, 5, 7}));

  // Clearing restores the fetch order; records inserted later go last.
  s.SetIndexFieldNames("");
  EXPECT_EQ(s.GetSortColumnCount(), 0);
  // The fetch order is the append order 5,3,9,1,7, with 9 now 0, followed by 4, which was inserted
  // later.
  EXPECT_EQ(Values(s), (Ints{5, 3, 0, 1, 7, 4}));
  EXPECT_FALSE(s.OrderSaved);
}

TEST(SortedCache, ManyRecordsWithTiesAndNaNs) {
  // A comparison that is no strict order (NaN equal to everything) must
  // still end with every item in the list once.
  TestStore s({{"F", dtFloat}});
  s.Open();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values;
  // Every seventh value (i = 0, 7, 14, ...) is NaN and the rest are (i*37) mod 50, so the 300
  // records hold many ties among at most 50 distinct numbers.
  for (int i = 0; i < 300; ++i) values.push_back(i % 7 == 0 ? nan : double((i * 37) % 50));
  for (double v : values) {
    RecBuf buf(s);
    s.PutField(s.Field(0), buf, &v, 8);
    s.AppendRecord(buf);
  }
  s.SetIndexFieldNames("F");
  int count = 0;
  // Walks the linked items from FirstItem. Each successor must point back to its item, and the
  // last item must be LastItem. A broken link, or a lost or repeated item, shows up in these
  // checks or in the count.
  for (PItemHeader item = s.FirstItem; item; item = item->Next) {
    ++count;
    const PItemHeader back = item->Next ? PItemHeader(item->Next->Prev) : s.LastItem;
    EXPECT_EQ(back, item);
  }
  EXPECT_EQ(count, 300);
  EXPECT_EQ(s.RecordCount, 300);
  // Without NaNs the order is a true one.
  TestStore t({{"F", dtFloat}});
  t.Open();
  for (int i = 0; i < 300; ++i) {
    RecBuf buf(t);
    // (i*37) mod 101 minus i mod 3 gives ties and negatives but no NaN, so after the descending
    // sort each item must be at least its successor.
    const double v = double((i * 37) % 101) - (i % 3);
    t.PutField(t.Field(0), buf, &v, 8);
    t.AppendRecord(buf);
  }
  t.SetIndexFieldNames("F DESC");
  for (PItemHeader item = t.FirstItem; item && item->Next; item = item->Next)
    EXPECT_GE(ReadAt<double>(static_cast<char*>(TMemData::ItemRecord(item)) + t.Field(0)->DataOffset),
              ReadAt<double>(static_cast<char*>(TMemData::ItemRecord(item->Next)) +
                             t.Field(0)->DataOffset));
}

namespace {

// A store with a stored field N and a calculated field C = -N, filled by the
// cached-buffer hook, which counts its calls.
class CalcStore : public TestStore {
public:
  // The hook copies the stored record into Buffer, then writes C as the negation of N read from
  // Source; Calls counts each run.
  CalcStore() : TestStore({{"N", dtInt32}}) {
    OnGetCachedBuffer = [this](void* Buffer, void* Source) {
      ++Calls;
      std::memcpy(Buffer, Source, RecordSize);
      const int32_t v = -ReadAt<int32_t>(static_cast<char*>(Source) + Field(0)->DataOffset);
      PutField(Field(1), Buffer, &v, 4);
    };
  }
  // Appends C after the stored fields as a calculated field and sets its FieldNo to the new field
  // count, so C is Field(1).
  void InternalInitFieldDescs() override {
    TestStore::InternalInitFieldDescs();
    TFieldDesc* f = CreateFieldDesc();
    f->Name = "C";
    f->SetDataType(dtInt32);
    f->Size = GetFieldSize(dtInt32, 0);
    f->FieldDescKind = fdkCalculated;
    Fields->Add(f);
    f->FieldNo = uint16_t(Fields->Count());
  }
  int Calls = 0;
};

}  // namespace

TEST(SortedCache, CalculatedFieldsFilledOncePerRecordPerComparison) {
  CalcStore s;
  s.Open();
  for (int32_t v : {2, 5, 1}) AppendInt(s, v);
  // C ascending is -N ascending, giving N as 5,2,1. The second column never decides, because the
  // distinct values of the first already order every pair.
  s.SetIndexFieldNames("C; C DESC");
  EXPECT_EQ(Values(s), (Ints{5, 2, 1}));
  RecBuf a(s), b(s);
  const int32_t one = 1, two = 2;
  s.PutField(s.Field(0), a, &one, 4);
  s.PutField(s.Field(0), b, &two, 4);
  s.Calls = 0;
  // N is 1 and 2, so C is -1 and -2 and a compares above b. The hook runs twice, once per record,
  // although both sort columns read C.
  EXPECT_EQ(s.CompareRecords(a, b), 1);
  EXPECT_EQ(s.Calls, 2);
}
