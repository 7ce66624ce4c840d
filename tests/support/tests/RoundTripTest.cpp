// Every type that Firebird 3 shares with InterBase, written and read back
// through version-2 descriptor areas with exact values; the Boolean travels
// as the InterBase type 590 of 2 bytes, arrays through the "2" entry points.
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/tests/GdsTestApi.h"

// ReadBlob appends the bytes of a call that returns this code just like a whole segment and keeps
// reading; only kSegstrEof ends its loop normally.
constexpr IbStatus kSegment = 335544366;    // isc_segment: a partial segment
constexpr IbStatus kSegstrEof = 335544367;  // isc_segstr_eof

// Data and indicator storage for every variable of an area.
struct Buffers {
  // Each variable gets its own byte vector, and the area's sqldata points into it. The vectors
  // must not be resized after construction, and a Buffers must outlive every call that uses its
  // area.
  std::vector<std::vector<char>> data;
  std::vector<int16_t> ind;
  // Sizes every buffer from what the area says at construction time, so the area must already be
  // described or hand-set. Indicators start at 0, meaning not null.
  explicit Buffers(Sqlda& area) {
    int n = area.Count();
    data.resize(size_t(n));
    ind.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
      IbXSQLVAR* v = area.Var(i);
      // Clearing the nullable bit lets 448 and 449 both count as VARCHAR, which needs 2 more bytes
      // for its length prefix: a VARCHAR(20) with sqllen 20 gets 22 bytes.
      size_t size = size_t(v->sqllen) + ((v->sqltype & ~1) == kIbSqlVarying ? 2 : 0);
      data[size_t(i)].assign(size, 0);
      v->sqldata = data[size_t(i)].data();
      v->sqlind = &ind[size_t(i)];
    }
  }
  // Copies the value's bytes in as they sit in memory and marks the variable not null.
  template <typename T>
  void Put(int i, T value) {
    // Fails when T's size differs from the buffer's, so Put<int16_t> on a 4-byte INTEGER is caught
    // rather than writing half a value. The assertion returns from Put only.
    ASSERT_EQ(data[size_t(i)].size(), sizeof value) << "variable " << i;
    memcpy(data[size_t(i)].data(), &value, sizeof value);
    // Clearing the indicator is the only way a variable set null earlier becomes non-null again.
    // ValuesComeBackExactly relies on this for its third row.
    ind[size_t(i)] = 0;
  }
  // Reads sizeof(T) bytes from the start of the buffer without checking the buffer's size.
  template <typename T>
  T Get(int i) const {
    T value;
    memcpy(&value, data[size_t(i)].data(), sizeof value);
    return value;
  }
  // Writes text the way the engine expects for the variable's type: a 2-byte length followed by
  // the bytes for VARCHAR, or blank-padded to the whole buffer for CHAR.
  void PutText(int i, const std::string& text, bool varying) {
    std::vector<char>& d = data[size_t(i)];
    if (varying) {
      int16_t n = int16_t(text.size());
      memcpy(d.data(), &n, 2);
      memcpy(d.data() + 2, text.data(), text.size());
    } else {
      // Blanking the whole buffer first makes "abc" in a CHAR(10) go out as "abc" and seven
      // spaces, which is what the select later reads back.
      std::fill(d.begin(), d.end(), ' ');
      memcpy(d.data(), text.data(), text.size());
    }
    ind[size_t(i)] = 0;
  }
  // Reads the 2-byte length prefix and then exactly that many bytes, ignoring whatever lies past
  // them in the buffer.
  std::string GetVarying(int i) const {
    int16_t n = Get<int16_t>(i);
    return std::string(data[size_t(i)].data() + 2, size_t(n));
  }
};

// All tests share one database made once per suite. Each test gets its own attachment and started
// transaction in s_. Rows committed by one test stay visible to the next: IDs 1 to 3 come from
// ValuesComeBackExactly, and 100 and 101 from the immediate-execution test.
class RoundTrip : public testing::Test {
protected:
  // ALLTYPES holds one column of every shared type, in the order of the enum below. FLAGS holds a
  // Boolean array for the array tests.
  static void SetUpTestSuite() {
    path_ = CreateTestDatabase("roundtrip");
    Session s;
    s.Attach(path_);
    s.Start();
    s.Exec(
        "CREATE TABLE ALLTYPES (ID INTEGER NOT NULL PRIMARY KEY, C_SMALLINT SMALLINT, "
        "C_INTEGER INTEGER, C_BIGINT BIGINT, C_NUMERIC NUMERIC(18,4), C_DOUBLE DOUBLE PRECISION, "
        "C_FLOAT FLOAT, C_CHAR CHAR(10), C_VARCHAR VARCHAR(20), C_DATE DATE, C_TIME TIME, "
        "C_TIMESTAMP TIMESTAMP, C_BOOLEAN BOOLEAN, C_TEXT BLOB SUB_TYPE TEXT, "
        "C_BINARY BLOB SUB_TYPE BINARY, C_ARRAY INTEGER[2, 0:2])");
    // FLAGS is also the table the failed-lookup test names with a column it lacks.
    s.Exec("CREATE TABLE FLAGS (ID INTEGER, F BOOLEAN[1:3])");
    s.Commit();
  }

  // Runs before each test, so every test starts attached with an open transaction in s_.
  void SetUp() override {
    s_.Attach(path_);
    s_.Start();
  }

  // Prepares into the handle and describes the output, growing the area the
  // way the provider does: a 0-variable area first, then one of sqld.
  void Prepare(IbHandle& stmt, const std::string& sql, std::unique_ptr<Sqlda>& out) {
    // The prepare passes no area, so the output is described only by the two describe calls that
    // follow.
    ASSERT_EQ(Gds().allocStatement(s_.status, &s_.db, &stmt), 0) << StatusText(s_.status);
    ASSERT_EQ(Gds().prepare(s_.status, &s_.tr, &stmt, 0, sql.c_str(), 3, nullptr), 0)
        << StatusText(s_.status);
    // A 0-variable area lets describe report only the column count in sqld. For SELECT * FROM
    // ALLTYPES, sqld comes back as 16.
    out = std::make_unique<Sqlda>(0);
    ASSERT_EQ(Gds().describe(s_.status, &stmt, 3, out->Header()), 0) << StatusText(s_.status);
    int16_t n = out->Header()->sqld;
    // Replacing the area frees the first one. A second describe then fills all sqld variables, 16
    // in the example.
    out = std::make_unique<Sqlda>(n);
    ASSERT_EQ(Gds().describe(s_.status, &stmt, 3, out->Header()), 0) << StatusText(s_.status);
  }

  // Creates a blob in s_'s transaction and returns its id, which a record must store for the blob
  // to persist.
  IbQuad WriteBlob(const std::string& bytes) {
    IbHandle blob = 0;
    IbQuad id = {0, 0};
    EXPECT_EQ(Gds().createBlob(s_.status, &s_.db, &s_.tr, &blob, &id, 0, nullptr), 0)
        << StatusText(s_.status);
    // Segments are capped at 30000 bytes because putSegment takes a 16-bit length. A text of a
    // little over 70000 bytes goes out as 30000, 30000 and the rest.
    for (size_t at = 0; at < bytes.size(); at += 30000) {
      size_t n = std::min<size_t>(30000, bytes.size() - at);
      EXPECT_EQ(Gds().putSegment(s_.status, &blob, uint16_t(n), bytes.data() + at), 0);
    }
    EXPECT_EQ(Gds().closeBlob(s_.status, &blob), 0) << StatusText(s_.status);
    // A successful close zeroes the handle, which this checks.
    EXPECT_EQ(blob, 0u);
    return id;
  }

  // Reads a blob back in chunks of up to 8192 bytes, appending whole and partial segments alike
  // until end of blob.
  std::string ReadBlob(IbQuad id) {
    IbHandle blob = 0;
    EXPECT_EQ(Gds().openBlob(s_.status, &s_.db, &s_.tr, &blob, &id, 0, nullptr), 0)
        << StatusText(s_.status);
    std::string bytes;
    char segment[8192];
    for (;;) {
      uint16_t got = 0;
      IbStatus r = Gds().getSegment(s_.status, &blob, &got, sizeof segment, segment);
      if (r == kSegstrEof) break;
      EXPECT_TRUE(r == 0 || r == kSegment) << StatusText(s_.status);
      // Any other code ends the loop after recording a failure, so a broken blob cannot loop
      // forever.
      if (r != 0 && r != kSegment) break;
      bytes.append(segment, got);
    }
    EXPECT_EQ(Gds().closeBlob(s_.status, &blob), 0) << StatusText(s_.status);
    return bytes;
  }

  // Numbered lines continue until the text reaches at least 70000 bytes. That is more than a
  // 16-bit segment length holds, so both writing and reading need several segments.
  static std::string TextBlob() {
    std::string text;
    for (int i = 0; text.size() < 70000; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
  // Writes 76800 bytes. Since 7 and 256 share no factor, i * 7 % 256 cycles through all 256 byte
  // values, zero and high bytes included, so any byte altered on the way shows.
  static std::string BinaryBlob() {
    std::string bytes;
    for (int i = 0; i < 256 * 300; ++i) bytes += char(i * 7 % 256);
    return bytes;
  }

  // Set once in SetUpTestSuite and read by every test of the suite.
  static inline std::string path_;
  Session s_;
};

// Column order of ALLTYPES.
enum { kId, kSmallint, kInteger, kBigint, kNumeric, kDouble, kFloat, kChar, kVarchar, kDate,
       // These index both the SELECT * output and the 16-marker insert, whose variables follow the
       // column order. kColumns is the count.
       kTime, kTimestamp, kBoolean, kText, kBinary, kArray, kColumns };

// Matches the bounds [2, 0:2], 2 rows of 3 elements, including the largest 32-bit value.
const int32_t kArrayValues[2][3] = {{1, -2, 3}, {40000, -50000, 2147483647}};
const int32_t kDay = 60369;                                         // 2024-02-29
// The time is counted in ten-thousandths of a second: 49530 seconds times 10000 plus 1234 gives
// 495301234.
const uint32_t kTimeOfDay = (13 * 3600 + 45 * 60 + 30) * 10000 + 1234;  // 13:45:30.1234

// Checks that SELECT * is described in InterBase's terms. An odd type is the nullable form, which
// is why only the NOT NULL ID has an even 496. The Boolean shows as 591: type 590 plus the
// nullable bit.
TEST_F(RoundTrip, DescribesInInterBaseTerms) {
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  Prepare(stmt, "SELECT * FROM ALLTYPES", out);
  ASSERT_EQ(out->Count(), kColumns);
  struct Expect {
    int16_t type, len, scale, subtype;
    const char* name;
  } expected[kColumns] = {
      {496, 4, 0, 0, "ID"},         {501, 2, 0, 0, "C_SMALLINT"},  {497, 4, 0, 0, "C_INTEGER"},
      {581, 8, 0, 0, "C_BIGINT"},   {581, 8, -4, 1, "C_NUMERIC"},  {481, 8, 0, 0, "C_DOUBLE"},
      {483, 4, 0, 0, "C_FLOAT"},    {453, 10, 0, 0, "C_CHAR"},     {449, 20, 0, 0, "C_VARCHAR"},
      {571, 4, 0, 0, "C_DATE"},     {561, 4, 0, 0, "C_TIME"},      {511, 8, 0, 0, "C_TIMESTAMP"},
      {591, 2, 0, 0, "C_BOOLEAN"},  {521, 8, 0, 1, "C_TEXT"},      {521, 8, 0, 0, "C_BINARY"},
      {541, 8, 0, 0, "C_ARRAY"}};
  // SCOPED_TRACE puts the column name in every failure inside this iteration.
  for (int i = 0; i < kColumns; ++i) {
    IbXSQLVAR* v = out->Var(i);
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(v->sqltype, expected[i].type);
    EXPECT_EQ(v->sqllen, expected[i].len);
    EXPECT_EQ(v->sqlscale, expected[i].scale);
    // For CHAR and VARCHAR the subtype carries the character set, so it is not compared against a
    // fixed value.
    if (expected[i].type != 453 && expected[i].type != 449) {  // text carries its character set
      EXPECT_EQ(v->sqlsubtype, expected[i].subtype);
    }
    // Declared precision of exact numerics, as an InterBase server reports it.
    EXPECT_EQ(v->sqlprecision, std::string(expected[i].name) == "C_NUMERIC" ? 18 : 0);
    // Names are compared by their stated lengths because the name fields are not ended by a zero.
    EXPECT_EQ(std::string(v->sqlname, size_t(v->sqlname_length)), expected[i].name);
    EXPECT_EQ(std::string(v->aliasname, size_t(v->aliasname_length)), expected[i].name);
    EXPECT_EQ(std::string(v->relname, size_t(v->relname_length)), "ALLTYPES");
  }
  // Option 2 drops the statement and zeroes the handle.
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
  EXPECT_EQ(stmt, 0u);
}

// Writes three rows through a version-2 input area, checks the stored values through the engine's
// own text casts, and reads everything back through a version-2 output area.
TEST_F(RoundTrip, ValuesComeBackExactly) {
  // The array goes first: a new array id comes back from put_slice2.
  IbArrayDescV2 desc;
  // The 0x5A fill makes any field that lookupBounds2 leaves unset show as a pattern, not as a
  // lucky zero; the version field above all.
  memset(&desc, 0x5A, sizeof desc);
  ASSERT_EQ(Gds().lookupBounds2(s_.status, &s_.db, &s_.tr, "ALLTYPES", "C_ARRAY", &desc), 0)
      << StatusText(s_.status);
  EXPECT_EQ(desc.version, kIbArrayDescVersion2);
  EXPECT_EQ(desc.dtype, 8);  // 32-bit integer
  EXPECT_EQ(desc.length, 4);
  EXPECT_STREQ(desc.field_name, "C_ARRAY");
  EXPECT_STREQ(desc.relation_name, "ALLTYPES");
  ASSERT_EQ(desc.dimensions, 2);
  EXPECT_EQ(desc.bounds[0].lower, 1);
  EXPECT_EQ(desc.bounds[0].upper, 2);
  EXPECT_EQ(desc.bounds[1].lower, 0);
  EXPECT_EQ(desc.bounds[1].upper, 2);
  // A zero id tells putSlice2 to make a new array, and the test checks that the id comes back
  // non-zero.
  IbQuad arrayId = {0, 0};
  int32_t elements[2][3];
  memcpy(elements, kArrayValues, sizeof elements);
  // sliceLength is 24 bytes here, the size of 6 32-bit elements.
  IbLong sliceLength = sizeof elements;
  ASSERT_EQ(Gds().putSlice2(s_.status, &s_.db, &s_.tr, &arrayId, &desc, elements, &sliceLength), 0)
      << StatusText(s_.status);
  EXPECT_TRUE(arrayId.high != 0 || arrayId.low != 0);

  const std::string text = TextBlob();
  const std::string binary = BinaryBlob();
  IbQuad textId = WriteBlob(text);
  IbQuad binaryId = WriteBlob(binary);

  // Rows: 1 with every value, 2 with nulls only, 3 with a false Boolean.
  IbHandle insert = 0;
  // Builds one marker per column, 16 in all, so the insert takes every column in enum order.
  std::string sql = "INSERT INTO ALLTYPES VALUES (?";
  for (int i = 1; i < kColumns; ++i) sql += ", ?";
  sql += ")";
  ASSERT_EQ(Gds().allocStatement(s_.status, &s_.db, &insert), 0);
  ASSERT_EQ(Gds().prepare(s_.status, &s_.tr, &insert, 0, sql.c_str(), 3, nullptr), 0)
      << StatusText(s_.status);
  Sqlda in(kColumns);
  ASSERT_EQ(Gds().describeBind(s_.status, &insert, 3, in.Header()), 0) << StatusText(s_.status);
  ASSERT_EQ(in.Count(), kColumns);
  // The bind area must show the Boolean as InterBase's type with 2 bytes, not as the engine's own.
  EXPECT_EQ(in.Var(kBoolean)->sqltype & ~1, kIbSqlBoolean);
  EXPECT_EQ(in.Var(kBoolean)->sqllen, 2);
  Buffers b(in);
  b.Put<int32_t>(kId, 1);
  b.Put<int16_t>(kSmallint, -12345);
  b.Put<int32_t>(kInteger, 2000000001);
  b.Put<int64_t>(kBigint, -9000000000000000001LL);
  b.Put<int64_t>(kNumeric, 123456789012345678LL);
  b.Put<double>(kDouble, 1.0 / 3.0);
  b.Put<float>(kFloat, 0.15625f);
  b.PutText(kChar, "abc", false);
  b.PutText(kVarchar, "hello, world", true);
  b.Put<int32_t>(kDate, kDay);
  b.Put<uint32_t>(kTime, kTimeOfDay);
  // The date goes in the low 32 bits and the time of day in the high 32, so on a little-endian
  // machine the bytes are the date followed by the time.
  b.Put<int64_t>(kTimestamp, int64_t(kTimeOfDay) << 32 | uint32_t(kDay));
  b.Put<int16_t>(kBoolean, 1);
  b.Put<IbQuad>(kText, textId);
  b.Put<IbQuad>(kBinary, binaryId);
  b.Put<IbQuad>(kArray, arrayId);
  ASSERT_EQ(Gds().execute(s_.status, &s_.tr, &insert, 3, in.Header()), 0) << StatusText(s_.status);
  // Row 2 keeps ID non-null and marks every other column null. The data bytes left from row 1 are
  // ignored.
  b.Put<int32_t>(kId, 2);
  for (int i = 1; i < kColumns; ++i) b.ind[size_t(i)] = -1;
  ASSERT_EQ(Gds().execute(s_.status, &s_.tr, &insert, 3, in.Header()), 0) << StatusText(s_.status);
  // Put resets only the indicators of ID and the Boolean, so row 3 is null everywhere else and
  // carries a false Boolean.
  b.Put<int32_t>(kId, 3);
  b.Put<int16_t>(kBoolean, 0);
  ASSERT_EQ(Gds().execute(s_.status, &s_.tr, &insert, 3, in.Header()), 0) << StatusText(s_.status);
  EXPECT_EQ(Gds().freeStatement(s_.status, &insert, 2), 0);

  // The engine's own reading of what arrived.
  IbHandle check = 0;
  // Casting on the engine side shows what was stored, not only that bytes survived the round trip.
  std::unique_ptr<Sqlda> texts;
  Prepare(check,
          "SELECT CAST(C_NUMERIC AS VARCHAR(30)), CAST(C_DATE AS VARCHAR(30)), "
          "CAST(C_TIME AS VARCHAR(30)), CAST(C_TIMESTAMP AS VARCHAR(30)), "
          "CAST(C_BOOLEAN AS VARCHAR(30)), CHAR_LENGTH(C_TEXT) || '/' || OCTET_LENGTH(C_BINARY) "
          "FROM ALLTYPES WHERE ID = 1",
          texts);
  Buffers t(*texts);
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &check, 3, nullptr, nullptr), 0);
  ASSERT_EQ(Gds().fetch(s_.status, &check, 3, texts->Header()), 0) << StatusText(s_.status);
  // 123456789012345678 at scale -4 reads as 12345678901234.5678.
  EXPECT_EQ(t.GetVarying(0), "12345678901234.5678");
  EXPECT_EQ(t.GetVarying(1), "2024-02-29");
  EXPECT_EQ(t.GetVarying(2), "13:45:30.1234");
  EXPECT_EQ(t.GetVarying(3), "2024-02-29 13:45:30.1234");
  EXPECT_EQ(t.GetVarying(4), "TRUE");
  // CHAR_LENGTH counts characters of the text blob and OCTET_LENGTH bytes of the binary one. Both
  // equal the byte sizes written because the text is plain ASCII.
  EXPECT_EQ(t.GetVarying(5), std::to_string(text.size()) + "/" + std::to_string(binary.size()));
  Gds().freeStatement(s_.status, &check, 2);

  // Everything back through a version-2 output area.
  IbHandle select = 0;
  // The ORDER BY makes the fetches below meet rows 1, 2 and 3 in turn.
  std::unique_ptr<Sqlda> out;
  Prepare(select, "SELECT * FROM ALLTYPES ORDER BY ID", out);
  Buffers r(*out);
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &select, 3, nullptr, nullptr), 0);

  ASSERT_EQ(Gds().fetch(s_.status, &select, 3, out->Header()), 0) << StatusText(s_.status);
  // Row 1 arrives with every indicator 0.
  for (int i = 0; i < kColumns; ++i) EXPECT_EQ(r.ind[size_t(i)], 0) << i;
  EXPECT_EQ(r.Get<int32_t>(kId), 1);
  EXPECT_EQ(r.Get<int16_t>(kSmallint), -12345);
  EXPECT_EQ(r.Get<int32_t>(kInteger), 2000000001);
  EXPECT_EQ(r.Get<int64_t>(kBigint), -9000000000000000001LL);
  EXPECT_EQ(r.Get<int64_t>(kNumeric), 123456789012345678LL);
  EXPECT_EQ(r.Get<double>(kDouble), 1.0 / 3.0);
  EXPECT_EQ(r.Get<float>(kFloat), 0.15625f);
  // CHAR comes back padded with blanks to its declared 10 characters.
  EXPECT_EQ(std::string(r.data[kChar].data(), 10), "abc       ");
  EXPECT_EQ(r.GetVarying(kVarchar), "hello, world");
  EXPECT_EQ(r.Get<int32_t>(kDate), kDay);
  EXPECT_EQ(r.Get<uint32_t>(kTime), kTimeOfDay);
  EXPECT_EQ(r.Get<int64_t>(kTimestamp), int64_t(kTimeOfDay) << 32 | uint32_t(kDay));
  EXPECT_EQ(r.Get<int16_t>(kBoolean), 1);
  EXPECT_EQ(ReadBlob(r.Get<IbQuad>(kText)), text);
  EXPECT_EQ(ReadBlob(r.Get<IbQuad>(kBinary)), binary);
  int32_t got[2][3] = {};
  IbQuad gotId = r.Get<IbQuad>(kArray);
  // getSlice2 may change sliceLength, so it is reset to the 24 bytes of got before the call.
  sliceLength = sizeof got;
  ASSERT_EQ(Gds().getSlice2(s_.status, &s_.db, &s_.tr, &gotId, &desc, got, &sliceLength), 0)
      << StatusText(s_.status);
  EXPECT_EQ(memcmp(got, kArrayValues, sizeof got), 0);

  ASSERT_EQ(Gds().fetch(s_.status, &select, 3, out->Header()), 0) << StatusText(s_.status);
  EXPECT_EQ(r.Get<int32_t>(kId), 2);
  // Row 2 arrives with every column but ID null.
  for (int i = 1; i < kColumns; ++i) EXPECT_EQ(r.ind[size_t(i)], -1) << i;
  // A stale value in the caller's Boolean must not survive a fetch.
  r.Put<int16_t>(kBoolean, 0x7777);
  // Just before this fetch, 0x7777 was put in the Boolean, which also set its indicator to 0. Row
  // 3's false Boolean must now overwrite that value with 0.
  ASSERT_EQ(Gds().fetch(s_.status, &select, 3, out->Header()), 0) << StatusText(s_.status);
  EXPECT_EQ(r.Get<int32_t>(kId), 3);
  EXPECT_EQ(r.ind[kBoolean], 0);
  EXPECT_EQ(r.Get<int16_t>(kBoolean), 0);
  // 100 marks the end of the cursor after three rows.
  EXPECT_EQ(Gds().fetch(s_.status, &select, 3, out->Header()), 100);
  EXPECT_EQ(Gds().freeStatement(s_.status, &select, 2), 0);
  // The commit keeps rows 1 to 3 for later tests. Their IDs do not clash with the 100 and 101 used
  // by the immediate-execution test.
  s_.Commit();
}

// A Boolean goes in and two come back in one execute2 call, so the translation must work in both
// directions within a single call.
TEST_F(RoundTrip, BooleansBothWaysThroughExecute2) {
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  Prepare(stmt,
          "EXECUTE BLOCK (X BOOLEAN = ?) RETURNS (Y BOOLEAN, Z BOOLEAN) AS "
          "BEGIN Y = NOT X; Z = X; SUSPEND; END",
          out);
  Sqlda in(1);
  ASSERT_EQ(Gds().describeBind(s_.status, &stmt, 3, in.Header()), 0) << StatusText(s_.status);
  ASSERT_EQ(in.Var(0)->sqltype & ~1, kIbSqlBoolean);
  Buffers bi(in);
  Buffers bo(*out);
  for (int16_t x : {1, 0}) {
    bi.Put<int16_t>(0, x);
    // 0x7777 in both outputs shows whether execute2 wrote them. For x = 1 the block must return Y
    // = 0 and Z = 1.
    bo.Put<int16_t>(0, 0x7777);
    bo.Put<int16_t>(1, 0x7777);
    ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, in.Header(), out->Header()), 0)
        << StatusText(s_.status);
    EXPECT_EQ(bo.Get<int16_t>(0), !x);
    EXPECT_EQ(bo.Get<int16_t>(1), x);
  }
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
}

// A version-1 caller (what the provider uses with a Firebird client) gets the
// same Boolean translation; other versions are refused before the engine.
TEST_F(RoundTrip, VersionOneAreasAndUnknownVersions) {
  // The prepare fills a version-1 output area directly, and describeBind fills a version-1 input
  // area.
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s_.status, &s_.db, &stmt), 0);
  const char* sql = "EXECUTE BLOCK (X BOOLEAN = ?) RETURNS (Y BOOLEAN) AS BEGIN Y = NOT X; SUSPEND; END";
  Sqlda out(1, kIbSqldaVersion1);
  ASSERT_EQ(Gds().prepare(s_.status, &s_.tr, &stmt, 0, sql, 3, out.Header()), 0)
      << StatusText(s_.status);
  Sqlda in(1, kIbSqldaVersion1);
  ASSERT_EQ(Gds().describeBind(s_.status, &stmt, 3, in.Header()), 0) << StatusText(s_.status);
  EXPECT_EQ(in.VarV1(0)->sqltype & ~1, kIbSqlBoolean);
  EXPECT_EQ(in.VarV1(0)->sqllen, 2);
  EXPECT_EQ(out.VarV1(0)->sqltype & ~1, kIbSqlBoolean);
  EXPECT_EQ(std::string(out.VarV1(0)->sqlname, size_t(out.VarV1(0)->sqlname_length)), "Y");
  // The variables are pointed at locals instead of Buffers, since Buffers works only with
  // version-2 variables. With x = 0, NOT X gives y = 1.
  int16_t x = 0, y = 0x7777, xInd = 0, yInd = 0;
  in.VarV1(0)->sqldata = reinterpret_cast<char*>(&x);
  in.VarV1(0)->sqlind = &xInd;
  out.VarV1(0)->sqldata = reinterpret_cast<char*>(&y);
  out.VarV1(0)->sqlind = &yInd;
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, in.Header(), out.Header()), 0)
      << StatusText(s_.status);
  EXPECT_EQ(y, 1);

  // Setting version 3 on a described area must be refused with kIbSqldaVersion before anything
  // runs. The unchanged y shows nothing was written.
  out.Header()->version = 3;
  y = 0x7777;
  EXPECT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, in.Header(), out.Header()), kIbSqldaVersion);
  EXPECT_EQ(StatusText(s_.status), "SQLDA version expected between 1 and 2, found 3");
  EXPECT_EQ(y, 0x7777);
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
}

// putSlice2 checks the descriptor's version before touching the engine. A descriptor saying 1 is
// refused with kIbRandom and the id stays zero.
TEST_F(RoundTrip, ArrayDescriptorsMustSayVersionTwo) {
  IbArrayDescV2 desc;
  ASSERT_EQ(Gds().lookupBounds2(s_.status, &s_.db, &s_.tr, "ALLTYPES", "C_ARRAY", &desc), 0)
      << StatusText(s_.status);
  desc.version = 1;
  IbQuad id = {0, 0};
  int32_t elements[6] = {};
  IbLong length = sizeof elements;
  EXPECT_EQ(Gds().putSlice2(s_.status, &s_.db, &s_.tr, &id, &desc, elements, &length), kIbRandom);
  EXPECT_EQ(StatusText(s_.status), "array descriptor version must be 2");
  EXPECT_TRUE(id.high == 0 && id.low == 0);
}

// The failed lookup's message names the column after the call has returned.
TEST_F(RoundTrip, FailedArrayLookupNamesTheColumn) {
  // The column name must still be readable in the status after the call returns, so the text
  // cannot live in memory that is freed on return.
  IbArrayDescV2 desc;
  EXPECT_NE(Gds().lookupBounds2(s_.status, &s_.db, &s_.tr, "FLAGS", "NONE_SUCH", &desc), 0);
  EXPECT_NE(StatusText(s_.status).find("NONE_SUCH"), std::string::npos) << StatusText(s_.status);
}

// Firebird describes a Boolean element as type 23 of 1 byte; the "2" forms
// speak InterBase's type 17 of 2 bytes, in descriptors and slices alike.
TEST_F(RoundTrip, BooleanArrayElementsTravelAsTwoBytes) {
  // lookupBounds2 must report the Boolean element as 2 bytes of kIbArrayBoolean, while FLAGS
  // declares it with bounds 1:3.
  IbArrayDescV2 desc;
  ASSERT_EQ(Gds().lookupBounds2(s_.status, &s_.db, &s_.tr, "FLAGS", "F", &desc), 0)
      << StatusText(s_.status);
  EXPECT_EQ(desc.dtype, kIbArrayBoolean);
  EXPECT_EQ(desc.length, 2);
  ASSERT_EQ(desc.dimensions, 1);
  EXPECT_EQ(desc.bounds[0].lower, 1);
  EXPECT_EQ(desc.bounds[0].upper, 3);

  IbQuad id = {0, 0};
  // All 3 elements make 6 bytes. Nonzero 7 must come back as 1, as got[2] checks below.
  int16_t put[3] = {1, 0, 7};  // any value but 0 is true
  IbLong length = sizeof put;
  ASSERT_EQ(Gds().putSlice2(s_.status, &s_.db, &s_.tr, &id, &desc, put, &length), 0)
      << StatusText(s_.status);
  // Every byte offered is consumed, so the length stays 6.
  EXPECT_EQ(length, IbLong(sizeof put));
  IbHandle insert = 0;
  ASSERT_EQ(Gds().allocStatement(s_.status, &s_.db, &insert), 0);
  const std::string sql = "INSERT INTO FLAGS VALUES (1, ?)";
  ASSERT_EQ(Gds().prepare(s_.status, &s_.tr, &insert, 0, sql.c_str(), 3, nullptr), 0)
      << StatusText(s_.status);
  Sqlda in(1);
  ASSERT_EQ(Gds().describeBind(s_.status, &insert, 3, in.Header()), 0) << StatusText(s_.status);
  Buffers b(in);
  b.Put<IbQuad>(0, id);
  ASSERT_EQ(Gds().execute(s_.status, &s_.tr, &insert, 3, in.Header()), 0) << StatusText(s_.status);
  Gds().freeStatement(s_.status, &insert, kIbDsqlDrop);
  Sqlda out(1);
  int16_t ind = 0;
  // The output area is set up by hand as a nullable array id of 8 bytes, pointing at id.
  // execImmed2 writes the stored array's id over the one just used.
  out.Var(0)->sqltype = kIbSqlArray | 1;
  out.Var(0)->sqllen = 8;
  out.Var(0)->sqldata = reinterpret_cast<char*>(&id);
  out.Var(0)->sqlind = &ind;
  const std::string select = "SELECT F FROM FLAGS WHERE ID = 1";
  ASSERT_EQ(Gds().execImmed2(s_.status, &s_.db, &s_.tr, 0, select.c_str(), 3, nullptr, out.Header()), 0)
      << StatusText(s_.status);

  // Only 3 elements, 6 bytes, are asked for, so got[3] must keep its -1.
  int16_t got[4] = {-1, -1, -1, -1};  // one slot past the slice stays untouched
  length = 3 * sizeof got[0];
  ASSERT_EQ(Gds().getSlice2(s_.status, &s_.db, &s_.tr, &id, &desc, got, &length), 0)
      << StatusText(s_.status);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(got[0], 1);
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 1);
  EXPECT_EQ(got[3], -1);
}

// The client leaves the indicator of a NOT NULL column alone, and so must the
// Boolean translation: a stale -1 there (a record's earlier state) must not
// keep the value from arriving.
TEST_F(RoundTrip, NotNullBooleansArriveWhateverTheIndicatorHolds) {
  // A literal TRUE or FALSE comes back NOT NULL, which the sqltype without its nullable bit
  // confirms.
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  Prepare(stmt, "SELECT TRUE, FALSE FROM RDB$DATABASE", out);
  ASSERT_EQ(out->Count(), 2);
  ASSERT_EQ(out->Var(0)->sqltype, kIbSqlBoolean);  // not nullable
  ASSERT_EQ(out->Var(1)->sqltype, kIbSqlBoolean);
  Buffers r(*out);
  r.Put<int16_t>(0, 0x7777);
  r.Put<int16_t>(1, 0x7777);
  // Both indicators start at -1 on purpose. The values must arrive anyway, and the indicators must
  // stay as they were.
  r.ind[0] = r.ind[1] = -1;
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, nullptr, nullptr), 0);
  ASSERT_EQ(Gds().fetch(s_.status, &stmt, 3, out->Header()), 0) << StatusText(s_.status);
  EXPECT_EQ(r.Get<int16_t>(0), 1);
  EXPECT_EQ(r.Get<int16_t>(1), 0);
  EXPECT_EQ(r.ind[0], -1);  // untouched, as by any client
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
}

// One input variable of the caller's own choosing, as the provider writes it
// (its own type, length and scale in place of the described ones), and the
// engine's reading of it as text.
TEST_F(RoundTrip, InputTypesReachTheEngineAsTheCallerSetsThem) {
  // Each case sets its own type, scale and length in place of the described ones. The engine's
  // cast to VARCHAR(40) shows how it read the bytes.
  struct Case {
    int16_t type, scale, len;
    std::vector<char> bytes;
    const char* text;
  };
  // Copies any value's bytes, in memory order, into a vector of the value's size.
  auto bytes = [](auto value) {
    std::vector<char> b(sizeof value);
    memcpy(b.data(), &value, sizeof value);
    return b;
  };
  // The scale applies to the integer: 123456 at -4 reads 12.3456 and at -2 reads 1234.56, and -15
  // at -1 reads -1.5. The VARCHAR case starts with its 2-byte length 5.
  const Case cases[] = {
      {581, -4, 8, bytes(int64_t(123456)), "12.3456"},
      {581, -2, 8, bytes(int64_t(123456)), "1234.56"},
      {497, -1, 4, bytes(int32_t(-15)), "-1.5"},
      {501, 0, 2, bytes(int16_t(-7)), "-7"},
      {453, 0, 3, {'a', 'b', 'c'}, "abc"},
      {449, 0, 5, {5, 0, 'h', 'e', 'l', 'l', 'o'}, "hello"},
      {591, 0, 2, bytes(int16_t(1)), "TRUE"},
      {591, 0, 2, bytes(int16_t(0)), "FALSE"},
      {571, 0, 4, bytes(kDay), "2024-02-29"},
  };
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  Prepare(stmt, "SELECT CAST(? AS VARCHAR(40)) FROM RDB$DATABASE", out);
  // The output buffers are reused for every case, since each execute2 writes the single row back
  // into the same place.
  Buffers r(*out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Sqlda in(1);
    std::vector<char> data = c.bytes;
    int16_t ind = 0;
    *in.Var(0) = {};
    // The variable was zeroed just above, so nothing from an earlier case or description survives.
    // Only these fields are set.
    in.Var(0)->sqltype = c.type;
    in.Var(0)->sqlscale = c.scale;
    in.Var(0)->sqllen = c.len;
    in.Var(0)->sqldata = data.data();
    in.Var(0)->sqlind = &ind;
    ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, in.Header(), out->Header()), 0)
        << StatusText(s_.status);
    EXPECT_EQ(r.GetVarying(0), c.text);
  }
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
}

// The caller's output types likewise: a NUMERIC(18,4) read with the scale and
// type the caller asks for.
TEST_F(RoundTrip, OutputTypesAreTheCallersToo) {
  // Two identical NUMERIC(18,4) columns are read with different caller types: one as a BIGINT at
  // scale -2, the other as text.
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  Prepare(stmt, "SELECT CAST(12.34 AS NUMERIC(18,4)), CAST(12.34 AS NUMERIC(18,4)) FROM RDB$DATABASE",
          out);
  ASSERT_EQ(out->Var(0)->sqlscale, -4);
  // At scale -2, 12.34 becomes the integer 1234.
  out->Var(0)->sqlscale = -2;
  // The VARCHAR(20) output renders the value with its own four decimals, giving 12.3400. Buffers
  // is built after these changes, so it sizes from the caller's types: 22 bytes here.
  out->Var(1)->sqltype = kIbSqlVarying;
  out->Var(1)->sqlscale = 0;
  out->Var(1)->sqllen = 20;
  Buffers r(*out);
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, nullptr, out->Header()), 0)
      << StatusText(s_.status);
  EXPECT_EQ(r.Get<int64_t>(0), 1234);
  EXPECT_EQ(r.GetVarying(1), "12.3400");
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
}

// The provider moves its data and indicator pointers on to the next record
// before every fetch; each fetch must write where that call's area points.
TEST_F(RoundTrip, EachFetchWritesWhereThatCallPoints) {
  // The prepare's own area is the one the fetches use. Only the data and indicator pointers change
  // between fetches.
  IbHandle stmt = 0;
  ASSERT_EQ(Gds().allocStatement(s_.status, &s_.db, &stmt), 0);
  const char* sql =
      "SELECT X, X = 2 FROM (SELECT 1 AS X FROM RDB$DATABASE UNION ALL "
      "SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE) ORDER BY 1";
  Sqlda out(2);  // described by the prepare itself
  ASSERT_EQ(Gds().prepare(s_.status, &s_.tr, &stmt, 0, sql, 3, out.Header()), 0)
      << StatusText(s_.status);
  ASSERT_EQ(out.Count(), 2);
  ASSERT_EQ(out.Var(1)->sqltype & ~1, kIbSqlBoolean);
  ASSERT_EQ(out.Var(1)->sqllen, 2);
  struct Record {
    int32_t x;
    int16_t flag, xInd, flagInd;
  } records[3];
  // 0x77 in every byte marks anything a fetch leaves unwritten, including the padding between
  // fields.
  memset(records, 0x77, sizeof records);
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, nullptr, nullptr), 0);
  // Before each fetch, the pointers are aimed at the next record, the way the provider moves along
  // its buffer.
  for (Record& rec : records) {
    out.Var(0)->sqldata = reinterpret_cast<char*>(&rec.x);
    out.Var(0)->sqlind = &rec.xInd;
    out.Var(1)->sqldata = reinterpret_cast<char*>(&rec.flag);
    out.Var(1)->sqlind = &rec.flagInd;
    ASSERT_EQ(Gds().fetch(s_.status, &stmt, 3, out.Header()), 0) << StatusText(s_.status);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].x, i + 1);
    // X = 2 holds only for the second record, so only records[1] has flag 1.
    EXPECT_EQ(records[i].flag, i == 1 ? 1 : 0);
    // Indicators are checked only for nullable columns, since a client leaves the indicator of a
    // NOT NULL column untouched.
    if (out.Var(0)->sqltype & 1) {
      EXPECT_EQ(records[i].xInd, 0);
    }
    if (out.Var(1)->sqltype & 1) {
      EXPECT_EQ(records[i].flagInd, 0);
    }
  }
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, 2), 0);
}

// Immediate execution: the input area of isc_dsql_execute_immediate, and both
// areas of isc_dsql_exec_immed2, in version 2 with the Boolean as 590.
TEST_F(RoundTrip, ImmediateExecutionTranslatesItsAreas) {
  // Builds the input area entirely by hand, with no prepare, as isc_dsql_execute_immediate
  // requires.
  Sqlda in(4);
  int32_t id = 100;
  int16_t flag = 1;
  int64_t amount = 1234567;  // 12345.67, sent with the caller's scale -2
  char text[2 + 5] = {5, 0, 'w', 'o', 'r', 'l', 'd'};
  int16_t inds[4] = {0, 0, 0, 0};
  // Zeroes the variable, then sets only its type, scale, length and pointers.
  auto set = [](IbXSQLVAR* v, int16_t type, int16_t scale, int16_t len, void* data, int16_t* ind) {
    *v = {};
    v->sqltype = type, v->sqlscale = scale, v->sqllen = len;
    v->sqldata = static_cast<char*>(data), v->sqlind = ind;
  };
  set(in.Var(0), kIbSqlLong | 1, 0, 4, &id, &inds[0]);
  set(in.Var(1), kIbSqlBoolean | 1, 0, 2, &flag, &inds[1]);
  set(in.Var(2), kIbSqlInt64 | 1, -2, 8, &amount, &inds[2]);
  set(in.Var(3), kIbSqlVarying | 1, 0, 5, text, &inds[3]);
  const std::string insert =
      "INSERT INTO ALLTYPES (ID, C_BOOLEAN, C_NUMERIC, C_VARCHAR) VALUES (?, ?, ?, ?)";
  ASSERT_EQ(Gds().executeImmediate(s_.status, &s_.db, &s_.tr, uint16_t(insert.size()),
                                   insert.c_str(), 3, in.Header()),
            0)
      << StatusText(s_.status);
  id = 101, flag = 0, inds[1] = -1;  // a null Boolean
  ASSERT_EQ(Gds().executeImmediate(s_.status, &s_.db, &s_.tr, uint16_t(insert.size()),
                                   insert.c_str(), 3, in.Header()),
            0)
      << StatusText(s_.status);

  const std::string select =
      "SELECT C_BOOLEAN, C_NUMERIC, C_VARCHAR FROM ALLTYPES WHERE ID = ?";
  // The key variable is aimed at id, so changing id selects a different row without rebuilding the
  // area.
  Sqlda key(1);
  set(key.Var(0), kIbSqlLong | 1, 0, 4, &id, &inds[0]);
  // Each output variable asks for its own form. The amount comes back at scale -4, so the 12345.67
  // sent at scale -2 reads as 123456700.
  Sqlda out(3);
  int16_t gotFlag = 0x7777;
  int64_t gotAmount = 0;
  char gotText[2 + 20] = {};
  // 7 in every indicator shows whether execImmed2 set each one.
  int16_t gotInds[3] = {7, 7, 7};
  set(out.Var(0), kIbSqlBoolean | 1, 0, 2, &gotFlag, &gotInds[0]);
  set(out.Var(1), kIbSqlInt64 | 1, -4, 8, &gotAmount, &gotInds[1]);
  set(out.Var(2), kIbSqlVarying | 1, 0, 20, gotText, &gotInds[2]);
  id = 100;
  ASSERT_EQ(Gds().execImmed2(s_.status, &s_.db, &s_.tr, uint16_t(select.size()), select.c_str(), 3,
                             key.Header(), out.Header()),
            0)
      << StatusText(s_.status);
  EXPECT_EQ(gotInds[0], 0);
  EXPECT_EQ(gotFlag, 1);
  EXPECT_EQ(gotAmount, 123456700);
  EXPECT_EQ(std::string(gotText + 2, size_t(gotText[0])), "world");

  id = 101;
  gotFlag = 0x7777;
  ASSERT_EQ(Gds().execImmed2(s_.status, &s_.db, &s_.tr, uint16_t(select.size()), select.c_str(), 3,
                             key.Header(), out.Header()),
            0)
      << StatusText(s_.status);
  EXPECT_EQ(gotInds[0], -1);
  // For the null Boolean only the indicator changes, so the 0x7777 set just before must survive.
  EXPECT_EQ(gotFlag, 0x7777);  // a null leaves the caller's data alone
  EXPECT_EQ(gotInds[1], 0);

  // A version-3 output area is refused here as it is for execute2.
  out.Header()->version = 3;
  EXPECT_EQ(Gds().execImmed2(s_.status, &s_.db, &s_.tr, uint16_t(select.size()), select.c_str(), 3,
                             key.Header(), out.Header()),
            kIbSqldaVersion);
}

// The blob descriptor lookup as the record set makes it: the version-1
// descriptor of 70 bytes, no global name; nothing is written past the buffer.
TEST(BlobLookup, VersionOneDescriptorPassesThrough) {
  // The database is made in UTF8, so the text blob's character set can be checked.
  std::string path = CreateTestDatabase("bloblookup", "UTF8");
  Session s;
  s.Attach(path);
  s.Start();
  s.Exec("CREATE TABLE NOTES (BODY BLOB SUB_TYPE TEXT)");
  s.Commit();
  s.Start();
  // The lookup is taken straight from the loaded library by its exported name.
  auto lookup = reinterpret_cast<IbBlobLookupDescFn>(dlsym(Gds().handle, "isc_blob_lookup_desc"));
  ASSERT_NE(lookup, nullptr);
  // 32 bytes of 0x5A follow the 70-byte descriptor. Any guard byte that changes shows a write past
  // the descriptor.
  struct {
    IbBlobDesc desc;
    uint8_t guard[32];
  } buffer;
  memset(&buffer, 0x5A, sizeof buffer);
  ASSERT_EQ(lookup(s.status, &s.db, &s.tr, reinterpret_cast<const uint8_t*>("NOTES"),
                   reinterpret_cast<const uint8_t*>("BODY"), &buffer.desc, nullptr),
            0)
      << StatusText(s.status);
  EXPECT_EQ(buffer.desc.subtype, 1);
  EXPECT_EQ(buffer.desc.charset, 4);  // UTF8
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.desc.field_name), "BODY");
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.desc.relation_name), "NOTES");
  // Every guard byte must still hold its fill.
  for (uint8_t b : buffer.guard) EXPECT_EQ(b, 0x5A);
  // The record set tells an unknown column by this code.
  EXPECT_EQ(lookup(s.status, &s.db, &s.tr, reinterpret_cast<const uint8_t*>("NOTES"),
                   reinterpret_cast<const uint8_t*>("MISSING"), &buffer.desc, nullptr),
            335544396);
}

constexpr IbStatus kNothingToCancel = 335544933;  // isc_nothing_to_cancel
constexpr IbStatus kCancelled = 335544794;        // isc_cancelled

// InterBase's isc_dsql_free_statement option 4 cancels the statement's running
// execution; Firebird's 4 would unprepare the statement instead.
TEST_F(RoundTrip, FreeStatementOptionFourCancelsAndKeepsTheStatement) {
  // With nothing running, option 4 fails with kNothingToCancel and must leave the statement
  // prepared, which the later execute2 proves.
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  Prepare(stmt, "SELECT 1 FROM RDB$DATABASE", out);
  Buffers r(*out);
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, kIbDsqlCancel), kNothingToCancel);
  EXPECT_NE(stmt, 0u);
  ASSERT_EQ(Gds().execute2(s_.status, &s_.tr, &stmt, 3, nullptr, out->Header()), 0)
      << StatusText(s_.status);
  EXPECT_EQ(r.Get<int32_t>(0), 1);
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, kIbDsqlDrop), 0);
  IbHandle gone = 0;
  // A zero handle is refused with kIbBadStmtHandle rather than taken as nothing to cancel.
  EXPECT_EQ(Gds().freeStatement(s_.status, &gone, kIbDsqlCancel), kIbBadStmtHandle);
}

TEST_F(RoundTrip, FreeStatementOptionFourCancelsARunningExecution) {
  IbHandle stmt = 0;
  std::unique_ptr<Sqlda> out;
  // Billions of rows: it ends only when cancelled.
  Prepare(stmt,
          "SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D, "
          "RDB$FIELDS E",
          out);
  // The single COUNT lands in r once the execution finishes, which here happens only through the
  // cancel.
  Buffers r(*out);
  // The worker has its own status vector, so its error does not mix with the main thread's cancel
  // status.
  IbStatus running[kIbStatusLength] = {};
  IbStatus result = 0;
  std::thread worker([&] {
    result = Gds().execute2(running, &s_.tr, &stmt, 3, nullptr, out->Header());
  });
  IbStatus cancel = kNothingToCancel;
  IbStatus status[kIbStatusLength] = {};
  // Polls until the execution has started, since cancelling earlier finds nothing to cancel. There
  // are at most 100000 tries with about 1 ms between them.
  for (int i = 0; i < 100000 && cancel == kNothingToCancel; ++i) {
    cancel = Gds().freeStatement(status, &stmt, kIbDsqlCancel);
    if (cancel == kNothingToCancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(cancel, 0) << StatusText(status);
  worker.join();
  // The cancelled execution must fail with kCancelled once the cancel succeeds.
  EXPECT_EQ(result, kCancelled) << StatusText(running);
  EXPECT_EQ(Gds().freeStatement(s_.status, &stmt, kIbDsqlDrop), 0);
}

// Writes a text array slice through one form of the entry points, stores it
// in a record and reads it back.
template <typename Desc>
static void TextSliceRoundTrip(Session& s, const char* column, const std::string& slice,
                               IbStatus (*lookup)(IbStatus*, IbHandle*, IbHandle*, const char*,
                                                  const char*, Desc*),
                               IbStatus (*putSlice)(IbStatus*, IbHandle*, IbHandle*, IbQuad*,
                                                    const Desc*, void*, IbLong*),
                               IbStatus (*getSlice)(IbStatus*, IbHandle*, IbHandle*, IbQuad*,
                                                    const Desc*, void*, IbLong*)) {
  // The null check catches a symbol the library did not export, before any call through it.
  ASSERT_TRUE(lookup && putSlice && getSlice);
  Desc desc;
  ASSERT_EQ(lookup(s.status, &s.db, &s.tr, "TEXTS", column, &desc), 0) << StatusText(s.status);
  IbQuad id = {0, 0};
  std::string put = slice;
  IbLong length = IbLong(put.size());
  ASSERT_EQ(putSlice(s.status, &s.db, &s.tr, &id, &desc, put.data(), &length), 0)
      << StatusText(s.status);
  // Only an array stored in a record can be read: store it, take its new id.
  Sqlda in(1), out(1);
  // One id variable serves as both the input and the RETURNING output, so execImmed2 overwrites
  // the slice's id with the stored array's id.
  int16_t ind = 0;
  for (Sqlda* area : {&in, &out}) {
    area->Var(0)->sqltype = kIbSqlArray | 1;
    area->Var(0)->sqllen = 8;
    area->Var(0)->sqldata = reinterpret_cast<char*>(&id);
    area->Var(0)->sqlind = &ind;
  }
  const std::string insert =
      std::string("INSERT INTO TEXTS (") + column + ") VALUES (?) RETURNING " + column;
  ASSERT_EQ(Gds().execImmed2(s.status, &s.db, &s.tr, 0, insert.c_str(), 3, in.Header(),
                             out.Header()),
            0)
      << StatusText(s.status);
  // got has exactly the slice's size, so a short or long read shows in length or in the
  // comparison.
  std::string got(put.size(), '\0');
  length = IbLong(got.size());
  ASSERT_EQ(getSlice(s.status, &s.db, &s.tr, &id, &desc, got.data(), &length), 0)
      << StatusText(s.status);
  EXPECT_EQ(length, IbLong(put.size()));
  EXPECT_EQ(got, put);
}

// Text array elements on a UTF8 attachment travel as the stored bytes, in
// columns of one-byte characters and in a UTF8 column alike, through the
// plain forms and the "2" forms.
TEST(TextArrays, ReadAndWriteOnAUtf8Attachment) {
  // Each element must come back as the exact bytes written, whatever the column's character set.
  std::string path = CreateTestDatabase("textarrays");
  const std::string utf8Dpb = std::string("\1") + char(48) + char(4) + "UTF8";  // lc_ctype
  Session s;
  s.Attach(path, utf8Dpb);
  s.Start();
  s.Exec("CREATE TABLE TEXTS (C CHAR(4)[1:2], V VARCHAR(10)[1:2], "
         "U VARCHAR(3)[1:2] CHARACTER SET UTF8)");
  s.Commit();
  s.Start();
  // A varying element travels as its bytes ended by a zero, in its length
  // and 2 more bytes.
  auto varying = [](const std::string& text, size_t size) {
    // Pads the text with zeros to the element's size. VARCHAR(10) elements take 12 bytes, so "abc"
    // is followed by 9 zeros. The UTF8 VARCHAR(3) takes 14 bytes: 3 characters of up to 4 bytes,
    // plus 2.
    std::string element(size, '\0');
    element.replace(0, text.size(), text);
    return element;
  };
  // CHAR(4) elements are 4 bytes each with no zero, so "ab" travels blank-padded to 4 bytes and is
  // followed by "wxyz".
  const struct {
    const char* name;
    std::string slice;  // both elements
  } columns[] = {
      {"C", "ab  wxyz"},
      {"V", varying("abc", 12) + varying("0123456789", 12)},
      {"U", varying("\xC3\xA9", 14) + varying("x\xE2\x82\xAC", 14)},  // é, x€
  };
  // The plain forms are looked up by name in the loaded library, unlike the "2" forms, which come
  // from Gds().
  auto symbol = [](const char* name) { return dlsym(Gds().handle, name); };
  for (const auto& c : columns) {
    SCOPED_TRACE(c.name);
    TextSliceRoundTrip(s, c.name, c.slice, Gds().lookupBounds2, Gds().putSlice2,
                       Gds().getSlice2);
    // Both traces stay active until the iteration ends, so a failure in the plain forms names the
    // column too.
    SCOPED_TRACE("plain forms");
    TextSliceRoundTrip(s, c.name, c.slice,
                       reinterpret_cast<IbArrayLookupFn>(symbol("isc_array_lookup_bounds")),
                       reinterpret_cast<IbArraySliceFn>(symbol("isc_array_put_slice")),
                       reinterpret_cast<IbArraySliceFn>(symbol("isc_array_get_slice")));
  }
  s.Commit();
}
