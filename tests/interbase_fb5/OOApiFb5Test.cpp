// The object-interface gateway on Firebird 5's client and embedded engine:
// version 4, DECFLOAT and INT128 text both ways, rejected texts, threads, and
// every interface slot the provider declares.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "interbase/IBCError.h"
#include "interbase/IBCOOApi.h"
#include "tests/support/TestDatabase.h"

namespace {

// Each test builds its own TGDSList and asks it for the client by library name. SetUp stops the
// test when that client gives no object interface.
class Firebird5 : public testing::Test {
protected:
  void SetUp() override {
    gds_ = registry_.GetGDS("libfbclient.so.2");
    api_ = gds_->OOApi();
    ASSERT_NE(api_, nullptr);
  }

  TGDSList registry_;
  TGDS* gds_ = nullptr;
  TOOApi* api_ = nullptr;
};

struct TextCase {
  const char* text;  // what goes in
  const char* back;  // what comes out
};

// Writes n bytes as upper-case hex from the last byte to the first, so a value stored least
// significant byte first reads most significant first; for example, the bytes 4E 61 BC 00 give
// 00BC614E.
std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  // i-- > 0 counts from n-1 down to 0 without the unsigned index wrapping below zero.
  for (size_t i = n; i-- > 0;) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

}  // namespace

TEST_F(Firebird5, ClientIsVersion4) {
  EXPECT_TRUE(gds_->ClientVersion.IsFirebird);
  // Only the first two characters of VerStr are checked, so any 5.x client passes.
  EXPECT_EQ(gds_->ClientVersion.VerStr.substr(0, 2), "5.");
  EXPECT_EQ(gds_->OOApiVersion(), ooVer4);
  EXPECT_TRUE(TGDS::IsLinked(gds_->fb_get_statement_interface));
  EXPECT_GE(api_->GetUtil()->cloopVTable->version, IUtil::VERSION4);
  // Two calls must return the same util pointer.
  EXPECT_EQ(api_->GetUtil(), api_->GetUtil());
}

TEST_F(Firebird5, Int128TextBothWays) {
  // A scaled value is the integer text with the point removed. At scale -4, 1234.5678 is 12345678,
  // hex BC614E, and -0.0001 is -1, all bytes FF. The largest and smallest texts at scale -4 are
  // the 128-bit limits with four digits after the point.
  const struct {
    int scale;
    TextCase text;
    const char* hex;  // the 16 bytes, most significant first
  } cases[] = {
      {0, {"0", "0"}, "00000000000000000000000000000000"},
      {0, {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
       "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {0, {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105728"},
       "80000000000000000000000000000000"},
      {0, {"-1", "-1"}, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {-4, {"1234.5678", "1234.5678"}, "00000000000000000000000000BC614E"},
      {-4, {"-0.0001", "-0.0001"}, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {-4, {"17014118346046923173168730371588410.5727", "17014118346046923173168730371588410.5727"},
       "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {-4, {"-17014118346046923173168730371588410.5728", "-17014118346046923173168730371588410.5728"},
       "80000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.text);
    uint8_t value[17];
    // The buffer is one byte longer than a value and filled with A5, so any write past the 16
    // value bytes shows in value[16].
    memset(value, 0xA5, sizeof value);
    api_->Int128FromString(c.scale, c.text.text, value);
    EXPECT_EQ(Hex(value, 16), c.hex);
    EXPECT_EQ(value[16], 0xA5);  // nothing past the value
    // The same bytes read back at the same scale must give the text back.
    EXPECT_EQ(api_->Int128ToString(value, c.scale), c.text.back);
  }
}

TEST_F(Firebird5, DecFloatTextBothWays) {
  const struct {
    int16_t type;
    TextCase text;
  } cases[] = {
      {SQL_DEC16, {"0", "0"}},
      {SQL_DEC16, {"1234567890123456", "1234567890123456"}},
      {SQL_DEC16, {"-1.5", "-1.5"}},
      {SQL_DEC16, {"9.999999999999999E+384", "9.999999999999999E+384"}},
      {SQL_DEC16, {"1E-398", "1E-398"}},
      {SQL_DEC16, {"Infinity", "Infinity"}},
      {SQL_DEC16, {"-Infinity", "-Infinity"}},
      {SQL_DEC34, {"0", "0"}},
      {SQL_DEC34, {"1234567890123456789012345678901234", "1234567890123456789012345678901234"}},
      {SQL_DEC34, {"-0.000001", "-0.000001"}},
      {SQL_DEC34, {"9.999999999999999999999999999999999E+6144",
                   "9.999999999999999999999999999999999E+6144"}},
      {SQL_DEC34, {"-1E-6176", "-1E-6176"}},
      {SQL_DEC34, {"NaN", "NaN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.text);
    // DECFLOAT(16) takes 8 bytes and DECFLOAT(34) takes 16; the byte just past that size must
    // still hold A5.
    const size_t size = c.type == SQL_DEC16 ? 8 : 16;
    uint8_t value[17];
    memset(value, 0xA5, sizeof value);
    api_->DecFloatFromString(c.type, c.text.text, value);
    EXPECT_EQ(value[size], 0xA5);
    EXPECT_EQ(api_->DecFloatToString(value, c.type), c.text.back);
    // A good conversion must leave no error in the gateway's status.
    EXPECT_FALSE(api_->CheckStatus());
  }
}

TEST_F(Firebird5, RejectedTextRaisesAndLeavesTheErrorToTheOwner) {
  uint8_t value[16];
  memset(value, 0xA5, sizeof value);
  // rejects runs one conversion with an error path that counts its calls and keeps the code from
  // the vector's second cell. The conversion must then throw an EIBCError carrying that same code,
  // call the path exactly once, and leave the error standing in the status.
  const auto rejects = [&](const std::function<void(const TOOApiErrorPath&)>& convert) {
    int told = 0;
    intptr_t code = 0;
    try {
      convert([&](const ISC_STATUS* errors) {
        ++told;
        code = errors[1];
      });
      // Reached only when the conversion returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const EIBCError& e) {
      EXPECT_NE(e.GDSErrorCode, 0);
      EXPECT_EQ(e.GDSErrorCode, code);
      EXPECT_FALSE(e.Message.empty());
    }
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(api_->CheckStatus());
  };
  rejects([&](const TOOApiErrorPath& p) { api_->DecFloatFromString(SQL_DEC16, "abc", value, p); });
  rejects([&](const TOOApiErrorPath& p) { api_->DecFloatFromString(SQL_DEC34, "abc", value, p); });
  rejects([&](const TOOApiErrorPath& p) { api_->Int128FromString(0, "abc", value, p); });
  rejects([&](const TOOApiErrorPath& p) {
    // One more than the largest INT128, so the digits parse but the value overflows.
    api_->Int128FromString(0, "170141183460469231731687303715884105728", value, p);
  });
  // Without an error path the plain client error is raised.
  EXPECT_THROW(api_->DecFloatFromString(SQL_DEC34, "abc", value), EIBCError);
  // The next conversion starts clean.
  api_->Int128FromString(0, "7", value);
  EXPECT_FALSE(api_->CheckStatus());
  EXPECT_EQ(api_->Int128ToString(value, 0), "7");
}

// Each thread keeps the status object the gateway gives it, and the two must differ, so each
// thread judges only its own conversions.
TEST_F(Firebird5, ThreadsConvertingAtOnceKeepTheirOwnStatus) {
  constexpr int kRounds = 300;
  IStatus* statuses[2] = {};
  int failures[2] = {};
  // Thread 0 converts good texts such as 3.25 and needs each to stay clean and read back
  // unchanged. Thread 1 converts texts that always fail, such as x3, and needs each to throw and
  // leave an error in its own status.
  auto work = [&](int id) {
    statuses[id] = api_->GetStatus();
    for (int i = 0; i < kRounds; ++i) {
      uint8_t value[16];
      // One thread's rejected texts must not show in the other's status.
      if (id == 0) {
        const std::string text = std::to_string(i) + ".25";
        api_->DecFloatFromString(SQL_DEC34, text, value);
        if (api_->CheckStatus() || api_->DecFloatToString(value, SQL_DEC34) != text) ++failures[id];
      } else {
        try {
          api_->Int128FromString(0, "x" + std::to_string(i), value);
          ++failures[id];
        } catch (const EIBCError&) {
          if (!api_->CheckStatus()) ++failures[id];
        }
      }
    }
  };
  // Both threads run at once so that their conversions interleave.
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_NE(statuses[0], statuses[1]);
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

TEST_F(Firebird5, DateTimeAndTimeZoneSlots) {
  IUtil* util = api_->GetUtil();
  const auto* t = util->cloopVTable;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
  const ISC_DATE date = t->encodeDate(util, 2024, 3, 1);
  EXPECT_EQ(date, 60370);  // days since 1858-11-17
  t->decodeDate(util, date, &y, &mo, &d);
  EXPECT_EQ(std::make_tuple(y, mo, d), std::make_tuple(2024u, 3u, 1u));
  // Time counts ten-thousandths of a second: an hour is 36000000 units, a minute 600000 and a
  // second 10000. So 13:45:07.1250 is 49507 seconds times 10000, plus 1250.
  const ISC_TIME time = t->encodeTime(util, 13, 45, 7, 1250);
  EXPECT_EQ(time, 13u * 36000000 + 45u * 600000 + 7u * 10000 + 1250);
  t->decodeTime(util, time, &h, &mi, &s, &f);
  EXPECT_EQ(std::make_tuple(h, mi, s, f), std::make_tuple(13u, 45u, 7u, 1250u));

  char zone[128] = {};
  ISC_TIME_TZ timeTz{};
  t->encodeTimeTz(util, api_->GetStatus(), &timeTz, 13, 45, 7, 1250, "+05:30");
  EXPECT_FALSE(api_->CheckStatus());
  // The expected zone id is 1439 plus the offset in minutes, here 330 for +05:30. The stored time
  // is UTC: 13:45:07.1250 less 5:30 gives 08:15:07.1250.
  EXPECT_EQ(timeTz.time_zone, 1439 + 330);
  EXPECT_EQ(timeTz.utc_time, 8u * 36000000 + 15u * 600000 + 7u * 10000 + 1250);
  t->decodeTimeTz(util, api_->GetStatus(), &timeTz, &h, &mi, &s, &f, sizeof zone, zone);
  EXPECT_EQ(std::make_tuple(h, mi, s, f, std::string(zone)),
            std::make_tuple(13u, 45u, 7u, 1250u, std::string("+05:30")));
  // The extended form carries an extra offset field, here 330; decoding it must give the same
  // local time and zone name.
  const ISC_TIME_TZ_EX timeTzEx{timeTz.utc_time, timeTz.time_zone, 330};
  t->decodeTimeTzEx(util, api_->GetStatus(), &timeTzEx, &h, &mi, &s, &f, sizeof zone, zone);
  EXPECT_EQ(std::make_tuple(h, mi, std::string(zone)),
            std::make_tuple(13u, 45u, std::string("+05:30")));

  ISC_TIMESTAMP_TZ stampTz{};
  t->encodeTimeStampTz(util, api_->GetStatus(), &stampTz, 2024, 7, 1, 13, 45, 7, 1250,
                       "Europe/Berlin");
  EXPECT_FALSE(api_->CheckStatus());
  EXPECT_GT(stampTz.time_zone, 2879);  // a named zone
  EXPECT_EQ(stampTz.utc_timestamp.timestamp_time,
            11u * 36000000 + 45u * 600000 + 7u * 10000 + 1250);  // summer time, +02:00
  t->decodeTimeStampTz(util, api_->GetStatus(), &stampTz, &y, &mo, &d, &h, &mi, &s, &f,
                       sizeof zone, zone);
  EXPECT_EQ(std::make_tuple(y, mo, d, h, mi, s, f, std::string(zone)),
            std::make_tuple(2024u, 7u, 1u, 13u, 45u, 7u, 1250u, std::string("Europe/Berlin")));
  // The extended form with a 120-minute offset beside the named zone must decode to the same date,
  // hour and zone name.
  const ISC_TIMESTAMP_TZ_EX stampTzEx{stampTz.utc_timestamp, stampTz.time_zone, 120};
  t->decodeTimeStampTzEx(util, api_->GetStatus(), &stampTzEx, &y, &mo, &d, &h, &mi, &s, &f,
                         sizeof zone, zone);
  EXPECT_EQ(std::make_tuple(y, mo, d, h, std::string(zone)),
            std::make_tuple(2024u, 7u, 1u, 13u, std::string("Europe/Berlin")));

  // A zone the client does not know is an error in the status.
  t->encodeTimeTz(util, api_->GetStatus(), &timeTz, 1, 0, 0, 0, "Nowhere/Atlantis");
  EXPECT_TRUE(api_->CheckStatus());
}

// Works through the classic handle calls first, attaching with a parameter block built by hand. It
// then asks the gateway for the object interface behind the prepared statement handle.
TEST_F(Firebird5, StatementInterfaceNamesAndPlan) {
  const std::string path = CreateTestDatabase("ooapi_statement");
  ISC_STATUS sv[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE db = 0, tr = 0, stmt = 0;
  // After its first byte, the block holds items as a code byte, a one-byte length and the value.
  std::string dpb(1, char(1));
  const auto item = [&dpb](char code, const std::string& value) {
    dpb += code;
    dpb += char(value.size());
    dpb += value;
  };
  item(28, "SYSDBA");              // user name
  item(90, "Providers=Engine13");  // the embedded engine
  ASSERT_EQ(gds_->isc_attach_database(sv, int16_t(path.size()), path.c_str(), &db,
                                      int16_t(dpb.size()), dpb.data()),
            0);
  // teb names one database for isc_start_multiple and gives no transaction parameters.
  struct {
    ISC_HANDLE* db;
    long length;
    const char* tpb;
  } teb{&db, 0, nullptr};
  ASSERT_EQ(gds_->isc_start_multiple(sv, &tr, 1, &teb), 0);
  const std::string ddl = "CREATE TABLE NUMBERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10))";
  ASSERT_EQ(gds_->isc_dsql_execute_immediate(sv, &db, &tr, 0, ddl.c_str(), 3, nullptr), 0);
  // The CREATE is committed before the SELECT is prepared against the new table; retaining keeps
  // tr open for the later work.
  ASSERT_EQ(gds_->isc_commit_retaining(sv, &tr), 0);

  // A 63-character alias checks that full-length names come back whole.
  const std::string alias(63, 'A');
  const std::string sql = "SELECT ID AS " + alias + ", NAME FROM NUMBERS WHERE ID = 1";
  ASSERT_EQ(gds_->isc_dsql_alloc_statement2(sv, &db, &stmt), 0);
  ASSERT_EQ(gds_->isc_dsql_prepare(sv, &tr, &stmt, 0, sql.c_str(), 3, nullptr), 0);

  IStatement* intf = nullptr;
  ASSERT_EQ(api_->GetStatementInterface(sv, &stmt, intf), 0);
  ASSERT_NE(intf, nullptr);
  IMessageMetadata* meta = api_->GetOutputMetadata(intf);
  ASSERT_NE(meta, nullptr);
  EXPECT_FALSE(api_->CheckStatus());
  const auto* m = meta->cloopVTable;
  IStatus* status = api_->GetStatus();
  // The metadata describes the two selected columns. Field, relation and owner come from the
  // table, while each alias is the name used in the select list.
  ASSERT_EQ(m->getCount(meta, status), 2u);
  EXPECT_EQ(std::string(m->getField(meta, status, 0)), "ID");
  EXPECT_EQ(std::string(m->getRelation(meta, status, 0)), "NUMBERS");
  EXPECT_EQ(std::string(m->getOwner(meta, status, 0)), "SYSDBA");
  EXPECT_EQ(std::string(m->getAlias(meta, status, 0)), alias);
  EXPECT_EQ(std::string(m->getAlias(meta, status, 1)), "NAME");
  EXPECT_FALSE(api_->CheckStatus());

  // Flag 0 gives the plain plan and 1 the detailed one; the primary key on ID is expected to show
  // as an index in the plan.
  const std::string plan = intf->cloopVTable->getPlan(intf, api_->GetStatus(), 0);
  EXPECT_NE(plan.find("PLAN (NUMBERS INDEX ("), std::string::npos) << plan;
  const std::string detailed = intf->cloopVTable->getPlan(intf, api_->GetStatus(), 1);
  EXPECT_NE(detailed.find("Table \"NUMBERS\""), std::string::npos) << detailed;

  // The interfaces are released before the handle is freed and the transaction and attachment are
  // ended.
  m->release(meta);
  intf->cloopVTable->release(intf);
  EXPECT_EQ(gds_->isc_dsql_free_statement(sv, &stmt, 2), 0);
  EXPECT_EQ(gds_->isc_commit_transaction(sv, &tr), 0);
  EXPECT_EQ(gds_->isc_detach_database(sv, &db), 0);
}

TEST_F(Firebird5, StatementInterfaceOfABadHandleIsNone) {
  ISC_STATUS sv[ISC_STATUS_LENGTH] = {};
  ISC_HANDLE stmt = 12345;
  IStatement* intf = reinterpret_cast<IStatement*>(1);
  // intf starts as a non-null pointer, so a value left unset would show. A handle that names no
  // statement must give a nonzero result and reset intf to null.
  EXPECT_NE(api_->GetStatementInterface(sv, &stmt, intf), 0);
  EXPECT_EQ(intf, nullptr);
}
