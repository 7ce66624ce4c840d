// Property ids: which class answers which id in which direction, the kinds
// of the answers, the refusal text, and the ids with side effects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dataaccess/CRAccess.h"
#include "tests/dataaccess/FakeProvider.h"

namespace {

// Picks which half of a case runs: Set passes the case's Value to SetProp, Get reads into a fresh
// Variant and compares it with Value.
enum class Op { Set, Get };

// One family's SetProp and GetProp on a fresh object.
struct TPropTarget {
  // Both callables capture the fixture by reference, so a TPropTarget is usable only while the
  // fixture object that built it lives.
  std::function<bool(int32_t, const Variant&)> Set;
  std::function<bool(int32_t, Variant&)> Get;
};

// One row of the table test. Family is one of "C", "T", "Q", "R", "A" or "L" and selects the
// object in Target.
struct PropCase {
  const char* Family;
  int32_t Prop;
  Op Direction;
  // Set: the value written. Get: the value and kind expected.
  Variant Value;
  // Empty when the id is answered; else the whole refusal text.
  std::string Refusal;
};

// Builds the refusal text the classes raise for an unknown id. For example,
// Invalid("TCRConnection.GetProp", 16) gives "Internal error in TCRConnection.GetProp." followed
// by CRLF and "Invalid Prop: 16".
std::string Invalid(const char* Operation, int32_t Prop) {
  return std::string("Internal error in ") + Operation + ".\r\nInvalid Prop: " + std::to_string(Prop);
}

class PropIdsTest : public testing::Test {
protected:
  // Maps a family letter to the matching member's SetProp and GetProp. Any string other than C, T,
  // Q, R or A falls through to the loader, which is how "L" reaches it.
  TPropTarget Target(const std::string& Family) {
    if (Family == "C") return {[&](int32_t p, const Variant& v) { return connection->SetProp(p, v); },
                               [&](int32_t p, Variant& v) { return connection->GetProp(p, v); }};
    if (Family == "T") return {[&](int32_t p, const Variant& v) { return transaction.SetProp(p, v); },
                               [&](int32_t p, Variant& v) { return transaction.GetProp(p, v); }};
    if (Family == "Q") return {[&](int32_t p, const Variant& v) { return command.SetProp(p, v); },
                               [&](int32_t p, Variant& v) { return command.GetProp(p, v); }};
    if (Family == "R") return {[&](int32_t p, const Variant& v) { return recordSet.SetProp(p, v); },
                               [&](int32_t p, Variant& v) { return recordSet.GetProp(p, v); }};
    if (Family == "A") return {[&](int32_t p, const Variant& v) { return alerter.SetProp(p, v); },
                               [&](int32_t p, Variant& v) { return alerter.GetProp(p, v); }};
    return {[&](int32_t p, const Variant& v) { return loader.SetProp(p, v); },
            [&](int32_t p, Variant& v) { return loader.GetProp(p, v); }};
  }

  // The connection comes from the fake provider and is owned here. The other five objects are
  // plain members built fresh for each test.
  std::unique_ptr<TCRConnection> connection = NewFakeConnection();
  TCRTransaction transaction;
  TFakeCommand command;
  TFakeRecordSet recordSet;
  TCRAlerter alerter;
  TCRLoader loader;
};

// Every case in this table runs against the same fixture objects, so a Set earlier in the table
// can change what a later Get of the same family answers. Keep that in mind when reordering or
// adding rows.
TEST_F(PropIdsTest, EachFamilyAnswersItsIdsAndRefusesTheRest) {
  const PropCase cases[] = {
      // The connection: fixed answers, ordinals as 64-bit, set-only ids.
      {"C", prFailoverDisconnect, Op::Set, 1, ""},
      {"C", prFailoverDisconnect, Op::Get, int8_t(0), ""},
      {"C", prAutoCommit, Op::Get, false, ""},
      {"C", prConvertEOL, Op::Set, true, ""},
      {"C", prConvertEOL, Op::Get, {}, Invalid("TCRConnection.GetProp", 16)},
      {"C", prIsolationLevel, Op::Get, int64_t(ilReadCommitted), ""},
      {"C", prDatabase, Op::Set, "db.gdb", ""},
      {"C", prPort, Op::Set, "3050", ""},
      {"C", prDatabase, Op::Get, {}, Invalid("TCRConnection.GetProp", 24)},
      {"C", prMaxStringSize, Op::Get, int8_t(0), ""},
      {"C", prNumericAsBCD, Op::Get, {}, Invalid("TCRConnection.GetProp", 27)},
      {"C", prReadOnly, Op::Get, {}, Invalid("TCRConnection.GetProp", 30)},
      {"C", prDefaultSortType, Op::Set, int64_t(stBinary), ""},
      {"C", prLastInsertId, Op::Get, int8_t(0), ""},
      {"C", prConnectionFlag47, Op::Get, true, ""},
      {"C", prHttpAuthenticationType, Op::Get, int64_t(atBasic), ""},
      {"C", prProxyPort, Op::Get, int32_t(0), ""},
      {"C", prProxySocksVersion, Op::Get, int64_t(svNoSocks), ""},
      {"C", prProxyResolveDNS, Op::Get, true, ""},
      {"C", prUseSSL, Op::Get, false, ""},
      {"C", prSSHPort, Op::Get, int32_t(0), ""},
      {"C", prTimeKind, Op::Get, int64_t(tkLocal), ""},
      {"C", prIPVersion, Op::Set, 1, Invalid("TCRConnection.SetProp", 83)},
      {"C", 999, Op::Get, {}, Invalid("TCRConnection.GetProp", 999)},
      // The transaction.
      {"T", prIsolationLevel, Op::Get, int64_t(ilReadCommitted), ""},
      {"T", prTransactionReadOnly, Op::Get, false, ""},
      {"T", prDatabase, Op::Set, "x", Invalid("TCRTransaction.SetProp", 24)},
      {"T", prAutoCommit, Op::Get, {}, Invalid("TCRTransaction.GetProp", 5)},
      // The command: id 5 is written but never read back, 35 is nobody's.
      {"Q", prAutoCommit, Op::Set, true, ""},
      {"Q", prAutoCommit, Op::Get, {}, Invalid("TCRCommand.GetProp", 5)},
      {"Q", prLastInsertId, Op::Get, {}, Invalid("TCRCommand.GetProp", 35)},
      {"Q", prRefreshParams, Op::Get, true, ""},
      {"Q", prCommandConstTrue29, Op::Set, false, ""},
      {"Q", prCommandConstTrue29, Op::Get, true, ""},
      {"Q", prCommandConstFalse32, Op::Get, false, ""},
      {"Q", prCommandConstFalse32, Op::Set, true, Invalid("TCRCommand.SetProp", 32)},
      {"Q", prDescribeParams, Op::Get, false, ""},
      {"Q", prStatementKind49, Op::Get, int64_t(2), ""},
      {"Q", prParamsProcessed, Op::Get, int32_t(0), ""},
      {"Q", prCommandConstZero92, Op::Get, int8_t(0), ""},
      {"Q", prBatchIters, Op::Set, 3, ""},
      {"Q", prBatchIters, Op::Get, {}, Invalid("TCRCommand.GetProp", 96)},
      {"Q", prFetchAll, Op::Set, true, Invalid("TCRCommand.SetProp", 12)},
      // The record set.
      {"R", prFetchAll, Op::Get, false, ""},
      {"R", prKeepFetchAll, Op::Set, false, ""},
      {"R", prKeepFetchAll, Op::Get, {}, Invalid("TCRRecordSet.GetProp", 33)},
      {"R", prUniDirectional, Op::Get, {}, Invalid("TCRRecordSet.GetProp", 10)},
      {"R", prRecordSetNoOp41, Op::Set, "anything", ""},
      {"R", prFieldOrigins, Op::Get, int64_t(foNone), ""},
      {"R", prLastInsertId, Op::Get, {}, Invalid("TCRRecordSet.GetProp", 35)},
      {"R", prAutoCommit, Op::Set, true, Invalid("TCRRecordSet.SetProp", 5)},
      // The alerter accepts only id 5 and answers none.
      {"A", prAutoCommit, Op::Set, true, ""},
      {"A", 6, Op::Set, true, Invalid("TCRAlerter.SetProp", 6)},
      {"A", prAutoCommit, Op::Get, {}, "The TCRAlerter.GetProp function must be overriden"},
      // The loader.
      {"L", prQuoteNames, Op::Get, false, ""},
      {"L", prLoaderResetParams, Op::Get, true, ""},
      {"L", prIsolationLevel, Op::Set, 1, Invalid("TCRLoader.SetProp", 22)},
  };
  // Cases run in table order, one call each.
  for (const PropCase& c : cases) {
    // Labels any failure with family, direction and id, e.g. "C get 16", because the loop body is
    // shared by all rows.
    SCOPED_TRACE(std::string(c.Family) + (c.Direction == Op::Set ? " set " : " get ") +
                 std::to_string(c.Prop));
    TPropTarget target = Target(c.Family);
    Variant value;
    try {
      // A refusal is expected to surface as a thrown Exception, not as a false return. Only the
      // answered path reaches the checks below.
      bool answered = c.Direction == Op::Set ? target.Set(c.Prop, c.Value) : target.Get(c.Prop, value);
      EXPECT_TRUE(c.Refusal.empty()) << "answered instead of refusing";
      EXPECT_TRUE(answered);
      if (c.Direction == Op::Get) {
        // The kind is checked on its own so that, for example, an expected int8_t(0) is not met by
        // a 32-bit or 64-bit zero. This pins down which ids answer as short, 32-bit or 64-bit
        // values.
        EXPECT_EQ(value.VarType(), c.Value.VarType());
        EXPECT_TRUE(value == c.Value);
      }
    } catch (const Exception& e) {
      // If a case expected an answer but the call threw, Refusal is empty and this comparison
      // fails with the thrown text. Exceptions not derived from Exception leave the loop and fail
      // the test.
      EXPECT_EQ(e.Message, c.Refusal);
    }
  }
}

// Setting 1 and reading back still gives 0 as a short integer, so the written value is not kept.
TEST_F(PropIdsTest, FailoverDisconnectIsNeverStored) {
  connection->SetProp(prFailoverDisconnect, 1);
  Variant value;
  connection->GetProp(prFailoverDisconnect, value);
  EXPECT_EQ(value.VarType(), varShortInt);
  EXPECT_EQ(value.AsInteger(), 0);
}

// FetchAll is answered as the stored flag AND NOT UniDirectional. While KeepFetchAll is true, a
// later write of false to FetchAll does not take effect.
TEST_F(PropIdsTest, FetchAllFollowsUniDirectionalAndKeepFetchAll) {
  Variant value;
  recordSet.SetProp(prFetchAll, true);
  recordSet.SetProp(prUniDirectional, true);  // clears FetchAll
  recordSet.GetProp(prFetchAll, value);
  // UniDirectional being true has cleared the stored flag, so false is read.
  EXPECT_FALSE(value.AsBoolean());

  recordSet.SetProp(prFetchAll, true);  // stored AND NOT UniDirectional
  recordSet.GetProp(prFetchAll, value);
  // Stored true is masked because UniDirectional is still true.
  EXPECT_FALSE(value.AsBoolean());

  // With UniDirectional off again, FetchAll true is stored and then held by KeepFetchAll.
  recordSet.SetProp(prUniDirectional, false);
  recordSet.SetProp(prFetchAll, true);
  recordSet.SetProp(prKeepFetchAll, true);
  recordSet.SetProp(prFetchAll, false);  // ignored while kept
  recordSet.GetProp(prFetchAll, value);
  EXPECT_TRUE(value.AsBoolean());
}

// These ids write into connection fields that the shown getters and option objects expose.
TEST_F(PropIdsTest, ConnectionSettingsGoThroughTheirFields) {
  connection->SetProp(prUsername, "SYSDBA");
  connection->SetProp(prPassword, "secret");
  connection->SetProp(prServer, "db.example");
  EXPECT_EQ(connection->GetUsername(), "SYSDBA");
  EXPECT_EQ(connection->GetPassword(), "secret");
  EXPECT_EQ(connection->GetServer(), "db.example");

  // Ordinals keep the low byte of the 64-bit value.
  connection->SetProp(prIsolationLevel, int64_t(0x104));
  // 0x104 keeps only its low byte 0x04, and that byte must equal ilSnapshot for the check to pass.
  EXPECT_EQ(connection->IsolationLevel, ilSnapshot);
  connection->SetProp(prDefaultSortType, int64_t(stCaseInsensitive));
  EXPECT_EQ(connection->DefaultSortType, stCaseInsensitive);
  connection->SetProp(prTimeKind, int64_t(tkUTC));
  EXPECT_EQ(connection->TimeKind, tkUTC);

  // A text port is read as a number and answered as a 32-bit integer.
  connection->SetProp(prProxyPort, "8080");
  // The text "8080" is parsed and the number lands in ProxyOptions.
  EXPECT_EQ(connection->ProxyOptions->Port, 8080);
  Variant value;
  connection->GetProp(prProxyPort, value);
  // The port is answered as 32-bit varInteger, unlike the ordinal ids in the table, which answer
  // as 64-bit.
  EXPECT_EQ(value.VarType(), varInteger);
  EXPECT_EQ(value.AsInteger(), 8080);

  // A boolean reaches SSLOptions->Enabled, and the SSH host name is stored as given.
  connection->SetProp(prUseSSL, true);
  EXPECT_TRUE(connection->SSLOptions->Enabled);
  connection->SetProp(prSSHHostname, "tunnel");
  EXPECT_EQ(connection->SSHOptions->Hostname, "tunnel");
}

// The parse of the bad text throws EConvertError before Port is written, so the earlier 3128
// stays.
TEST_F(PropIdsTest, AnUnreadableValueChangesNothing) {
  connection->SetProp(prProxyPort, 3128);
  EXPECT_THROW(connection->SetProp(prProxyPort, "not a port"), EConvertError);
  EXPECT_EQ(connection->ProxyOptions->Port, 3128);
}

// The string is passed to IndexFieldNames unchanged, including the DESC suffix.
TEST_F(PropIdsTest, IndexFieldNamesReachTheRecordStore) {
  recordSet.SetProp(prIndexFieldNames, "ID DESC");
  EXPECT_EQ(recordSet.IndexFieldNames, "ID DESC");
}

}  // namespace
