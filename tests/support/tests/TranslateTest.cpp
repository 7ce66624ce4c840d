// The translations of descriptor areas, array descriptors and information
// replies, on hand-made inputs.
#include "tests/support/Translate.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/tests/GdsTestApi.h"

TEST(SqldaBridge, NullAreaStaysNull) {
  SqldaBridge bridge;
  EXPECT_TRUE(bridge.Bind(nullptr, SqldaBridge::Use::In));
  EXPECT_EQ(bridge.FirebirdArea(), nullptr);
  bridge.CopyDescriptionBack();
  bridge.CopyDataBack();
}

TEST(SqldaBridge, RefusesUnknownVersions) {
  for (int16_t version : {0, 3, -1}) {
    Sqlda area(1);
    area.Header()->version = version;
    SqldaBridge bridge;
    EXPECT_FALSE(bridge.Bind(area.Header(), SqldaBridge::Use::In)) << version;
    EXPECT_EQ(bridge.Version(), version);
  }
}

TEST(SqldaBridge, EmptyAreaKeepsItsCounts) {
  Sqlda area(0);
  SqldaBridge bridge;
  ASSERT_TRUE(bridge.Bind(area.Header(), SqldaBridge::Use::Describe));
  IbXSQLDA* fb = bridge.FirebirdArea();
  EXPECT_EQ(fb->version, kIbSqldaVersion1);
  EXPECT_EQ(fb->sqln, 0);
  fb->sqld = 7;  // what a describe into a too small area reports
  bridge.CopyDescriptionBack();
  EXPECT_EQ(area.Header()->sqld, 7);
}

// A describe gets room for every variable the caller has (also beyond the
// bridge's own room); a call that moves data gets the ones in use, and an
// area that uses more than it has still tells the engine so.
TEST(SqldaBridge, RoomForWhatTheCallUses) {
  const struct {
    SqldaBridge::Use use;
    int sqln, sqld, fbSqln;
  } cases[] = {
      {SqldaBridge::Use::Describe, 40, 3, 40}, {SqldaBridge::Use::Describe, 4, 0, 4},
      {SqldaBridge::Use::Out, 40, 3, 3},       {SqldaBridge::Use::In, 40, 20, 20},
      {SqldaBridge::Use::Out, 4, 6, 4},        {SqldaBridge::Use::In, 4, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.use) << " " << c.sqln << " " << c.sqld);
    Sqlda area(c.sqln);
    area.Header()->sqld = int16_t(c.sqld);
    for (int i = 0; i < c.sqln; ++i) {
      area.Var(i)->sqltype = kIbSqlLong | 1;
      area.Var(i)->sqllen = 4;
    }
    SqldaBridge bridge;
    ASSERT_TRUE(bridge.Bind(area.Header(), c.use));
    IbXSQLDA* fb = bridge.FirebirdArea();
    EXPECT_EQ(fb->sqln, c.fbSqln);
    EXPECT_EQ(fb->sqld, c.sqld);
    for (int i = 0; i < fb->sqln; ++i) {
      // Nothing goes in for a describe; the variables in use go in for data.
      const IbXSQLVAR_V1* f = IbVarV1(fb, i);
      EXPECT_EQ(f->sqltype, c.use == SqldaBridge::Use::Describe ? 0 : kIbSqlLong | 1);
      EXPECT_EQ(f->sqlname_length, 0);
    }
  }
}

// Both caller layouts: values in, descriptions and Booleans back.
TEST(SqldaBridge, BooleansAndDescriptionsInBothLayouts) {
  for (int16_t version : {kIbSqldaVersion1, kIbSqldaVersion2}) {
    SCOPED_TRACE(version);
    Sqlda area(2, version);
    char intData[4] = {1, 2, 3, 4};
    char boolData[3] = {0, 0, 0};  // odd address inside, like a packed record
    int16_t inds[2] = {0, 0};
    int16_t one = 1;
    memcpy(boolData + 1, &one, 2);
    auto set = [&](int i, int16_t type, int16_t len, char* data, int16_t* ind) {
      if (version == kIbSqldaVersion2) {
        IbXSQLVAR* v = area.Var(i);
        v->sqltype = type, v->sqllen = len, v->sqldata = data, v->sqlind = ind;
      } else {
        IbXSQLVAR_V1* v = area.VarV1(i);
        v->sqltype = type, v->sqllen = len, v->sqldata = data, v->sqlind = ind;
      }
    };
    set(0, kIbSqlLong | 1, 4, intData, &inds[0]);
    set(1, kIbSqlBoolean | 1, 2, boolData + 1, &inds[1]);

    SqldaBridge bridge;
    ASSERT_TRUE(bridge.Bind(area.Header(), SqldaBridge::Use::In));
    IbXSQLDA* fb = bridge.FirebirdArea();
    IbXSQLVAR_V1* f0 = IbVarV1(fb, 0);
    IbXSQLVAR_V1* f1 = IbVarV1(fb, 1);
    EXPECT_EQ(fb->version, kIbSqldaVersion1);
    EXPECT_EQ(fb->sqln, 2);
    EXPECT_EQ(fb->sqld, 2);
    EXPECT_EQ(f0->sqltype, kIbSqlLong | 1);
    EXPECT_EQ(f0->sqldata, intData);
    EXPECT_EQ(f0->sqlind, &inds[0]);
    EXPECT_EQ(f1->sqltype, kFbSqlBoolean | 1);
    EXPECT_EQ(f1->sqllen, 1);
    EXPECT_EQ(f1->sqlind, &inds[1]);
    ASSERT_NE(f1->sqldata, boolData + 1);
    EXPECT_EQ(*f1->sqldata, 1);

    // As if Firebird had described and fetched: a false Boolean.
    *f1->sqldata = 0;
    bridge.CopyDataBack();
    int16_t value;
    memcpy(&value, boolData + 1, 2);
    EXPECT_EQ(value, 0);
    // A null indicator leaves the caller's data alone.
    *f1->sqldata = 1;
    inds[1] = -1;
    bridge.CopyDataBack();
    memcpy(&value, boolData + 1, 2);
    EXPECT_EQ(value, 0);

    f1->sqltype = kFbSqlBoolean;
    f1->sqllen = 1;
    f1->sqlname_length = 5;
    memcpy(f1->sqlname, "FLAG1", 5);
    f1->relname_length = 1;
    memcpy(f1->relname, "T", 1);
    f1->aliasname_length = 31;
    memset(f1->aliasname, 'A', 31);
    bridge.CopyDescriptionBack();
    if (version == kIbSqldaVersion2) {
      IbXSQLVAR* v = area.Var(1);
      EXPECT_EQ(v->sqltype, kIbSqlBoolean);
      EXPECT_EQ(v->sqllen, 2);
      EXPECT_EQ(std::string(v->sqlname, size_t(v->sqlname_length)), "FLAG1");
      EXPECT_EQ(std::string(v->relname, size_t(v->relname_length)), "T");
      EXPECT_EQ(std::string(v->aliasname, size_t(v->aliasname_length)), std::string(31, 'A'));
      EXPECT_EQ(v->sqldata, boolData + 1);  // a describe keeps the caller's pointers
    } else {
      IbXSQLVAR_V1* v = area.VarV1(1);
      EXPECT_EQ(v->sqltype, kIbSqlBoolean);
      EXPECT_EQ(v->sqllen, 2);
      EXPECT_EQ(std::string(v->sqlname, size_t(v->sqlname_length)), "FLAG1");
    }
  }
}

TEST(SqldaBridge, NullInputBooleanIsNotRead) {
  Sqlda area(1);
  int16_t ind = -1;
  area.Var(0)->sqltype = kIbSqlBoolean | 1;
  area.Var(0)->sqllen = 2;
  area.Var(0)->sqldata = nullptr;
  area.Var(0)->sqlind = &ind;
  SqldaBridge bridge;
  ASSERT_TRUE(bridge.Bind(area.Header(), SqldaBridge::Use::In));
  EXPECT_EQ(*IbVarV1(bridge.FirebirdArea(), 0)->sqldata, 0);
}

// A variable that is not nullable has no indicator: whatever its indicator
// cell holds (a record's stale -1), the value goes in and comes back.
TEST(SqldaBridge, IndicatorOfANotNullableBooleanIsIgnored) {
  Sqlda area(1);
  int16_t value = 1;
  int16_t stale = -1;
  area.Var(0)->sqltype = kIbSqlBoolean;
  area.Var(0)->sqllen = 2;
  area.Var(0)->sqldata = reinterpret_cast<char*>(&value);
  area.Var(0)->sqlind = &stale;
  SqldaBridge bridge;
  ASSERT_TRUE(bridge.Bind(area.Header(), SqldaBridge::Use::In));
  IbXSQLVAR_V1* f = IbVarV1(bridge.FirebirdArea(), 0);
  EXPECT_EQ(f->sqltype, kFbSqlBoolean);
  EXPECT_EQ(*f->sqldata, 1);
  *f->sqldata = 0;  // as if fetched: false
  bridge.CopyDataBack();
  EXPECT_EQ(value, 0);
  EXPECT_EQ(stale, -1);
}

TEST(ArrayDesc, BothLayoutsRoundTrip) {
  IbArrayDescV2 v2;
  memset(&v2, 0x33, sizeof v2);
  v2.version = kIbArrayDescVersion2;
  v2.dtype = 37;
  v2.scale = -2;
  v2.length = 10;
  strcpy(v2.field_name, std::string(40, 'F').c_str());
  strcpy(v2.relation_name, "TABLE1");
  v2.dimensions = 2;
  v2.flags = 0;
  for (int i = 0; i < 16; ++i) v2.bounds[i] = {int16_t(-i), int16_t(i * 3)};
  IbArrayDesc v1;
  ArrayDescToV1(v2, &v1);
  EXPECT_EQ(v1.dtype, 37);
  EXPECT_EQ(v1.scale, -2);
  EXPECT_EQ(v1.length, 10);
  EXPECT_EQ(std::string(v1.field_name), std::string(31, 'F'));  // cut to the field, NUL kept
  EXPECT_STREQ(v1.relation_name, "TABLE1");
  EXPECT_EQ(v1.dimensions, 2);
  EXPECT_EQ(memcmp(v1.bounds, v2.bounds, sizeof v1.bounds), 0);

  IbArrayDescV2 back;
  memset(&back, 0x77, sizeof back);
  ArrayDescToV2(v1, &back);
  EXPECT_EQ(back.version, kIbArrayDescVersion2);
  EXPECT_EQ(back.subtype, 0);
  EXPECT_EQ(back.scale, -2);
  EXPECT_EQ(std::string(back.field_name), std::string(31, 'F'));
  EXPECT_EQ(back.field_name[40], 0);  // the rest of the field is cleared
  EXPECT_STREQ(back.relation_name, "TABLE1");
  EXPECT_EQ(back.bounds[15].upper, 45);
}

// The version clause as an InterBase server gives it: count, then each
// text with its length byte.
std::vector<uint8_t> InterBaseVersionClause(uint8_t count) {
  const size_t text = sizeof kInterBaseServerVersion - 1;
  const size_t value = 1 + count * (1 + text);
  std::vector<uint8_t> clause = {kIbInfoVersion, uint8_t(value), uint8_t(value >> 8), count};
  for (int i = 0; i < count; ++i) {
    clause.push_back(uint8_t(text));
    clause.insert(clause.end(), kInterBaseServerVersion, kInterBaseServerVersion + text);
  }
  return clause;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(InfoReply, OnlyItems103And12Change) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{62, 1, 0, 3, 1}, {62, 1, 0, 3, 1}},
      {{103, 4, 0, 1, 2, 'F', 'B', 1}, {3, 5, 0, 103, 0x15, 0, 0, 0x14, 1}},
      {{62, 1, 0, 3, 103, 3, 0, 1, 1, 'X', 1}, {62, 1, 0, 3, 3, 5, 0, 103, 0x15, 0, 0, 0x14, 1}},
      {{2}, {2}},
      {{12, 6, 0, 1, 4, 'L', 'I', '-', 'V', 1}, Join({InterBaseVersionClause(1), {1}})},
      {{12, 7, 0, 2, 2, 'F', 'B', 2, 'F', 'B', 62, 1, 0, 3, 1},
       Join({InterBaseVersionClause(2), {62, 1, 0, 3, 1}})},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(128, 0xEE);
    std::copy(c.in.begin(), c.in.end(), buffer.begin());
    PresentReplyAsInterBase(reinterpret_cast<char*>(buffer.data()), int(buffer.size()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(c.out.size())), c.out);
  }
}

// A reply that no longer fits keeps the clauses that do, then the mark of a
// reply cut short; no clause is cut in half.
TEST(InfoReply, WhatNoLongerFitsIsMarkedTruncated) {
  std::vector<uint8_t> tight = {103, 1, 0, 'X', 1, 0xEE};
  PresentReplyAsInterBase(reinterpret_cast<char*>(tight.data()), int(tight.size()));
  EXPECT_EQ(tight[0], kIbInfoTruncated);
  std::vector<uint8_t> buffer(20, 0xEE);
  const std::vector<uint8_t> reply = {62, 1, 0, 3, 12, 6, 0, 1, 4, 'L', 'I', '-', 'V', 1};
  std::copy(reply.begin(), reply.end(), buffer.begin());
  PresentReplyAsInterBase(reinterpret_cast<char*>(buffer.data()), int(buffer.size()));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5),
            (std::vector<uint8_t>{62, 1, 0, 3, kIbInfoTruncated}));
}
