// The database parameter block byte for byte, the parameter-line splitter and
// the line items of a transaction parameter block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interbase/IBCParamBlocks.h"
#include "runtime/Classes.h"
#include "tests/interbase/ClientTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the parts in the order given, so the expected blocks below read item by item.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Gives the characters alone, with no length byte or terminator, so each case writes the tag and
// length bytes itself.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The DPB of settings, or the message it raised.
struct DPBOutcome {
  Bytes block;
  // "(none)" is what the successful cases expect back from RaisedMessage, so it stands for
  // "nothing raised".
  std::string error = "(none)";
};

// Settings are taken by value, so the caller's copy keeps a null Params. The list lives only for
// this call, which is why the block is copied out while it still exists.
DPBOutcome Build(TDPBSettings settings, const std::vector<std::string>& lines) {
  TStringList params;
  for (const std::string& line : lines) params.Add(line);
  settings.Params = &params;
  DPBOutcome out;
  // If BuildDPB raises, the assignment never happens and block stays empty; the refusal tests rely
  // on that.
  out.error = RaisedMessage([&] { out.block = BuildDPB(settings).Bytes(); });
  return out;
}

constexpr int64_t InterBase14 = 141000;
constexpr int64_t Firebird3 = 30000;
constexpr int64_t Firebird4 = 40000;
constexpr int64_t Firebird6 = 60000;

// One row of the byte table: the settings, the parameter lines, and the expected bytes split
// around the dialect item that BuildDPB always writes.
struct DPBCase {
  const char* name;
  TDPBSettings settings;
  std::vector<std::string> lines;
  Bytes block;              // after the version byte and before the dialect item
  Bytes tail = {};          // after the dialect item
  std::string error = "(none)";
};

// Every case starts from an InterBase14 client unless set overrides ClientVersion. That is why
// "option flags" expects no wire-compression item.
TDPBSettings With(std::function<void(TDPBSettings&)> set) {
  TDPBSettings s;
  s.ClientVersion = InterBase14;
  set(s);
  return s;
}

// The dialect item as a default DPB ends its fixed part: tag 63, length 1, dialect 3.
const Bytes Dialect3 = {63, 1, 3};

TEST(DatabaseParameterBlock, ItemsByteForByte) {
  const TDPBSettings none = With([](TDPBSettings&) {});
  const std::vector<DPBCase> cases = {
      {"no settings", none, {}, {}},
      {"user name", With([](TDPBSettings& s) { s.UserName = "abc"; }), {}, {28, 3, 'a', 'b', 'c'}},
      {"login and role",
       With([](TDPBSettings& s) {
         s.UserName = "SYSDBA";
         s.Password = "pw";
         s.Charset = "WIN1252";
         s.Role = "R";
       }),
       {},
       Concat({{28, 6}, Text("SYSDBA"), {29, 2, 'p', 'w'}, {48, 7}, Text("WIN1252"), {60, 1, 'R'}})},
      {"Unicode without a character set",
       With([](TDPBSettings& s) { s.UseUnicode = true; }),
       {},
       Concat({{48, 11}, Text("UNICODE_FSS")})},
      {"Unicode keeps UTF8", With([](TDPBSettings& s) {
         s.UseUnicode = true;
         s.Charset = "utf8";
       }),
       {},
       {48, 4, 'u', 't', 'f', '8'}},
      {"option flags", With([](TDPBSettings& s) {
         s.TrustedAuth = true;
         s.NoDBTriggers = true;
         s.WireCompression = true;  // not for an InterBase client
       }),
       {},
       {73, 1, 0, 72, 1, 1}},
      {"wire compression for Firebird 3", With([](TDPBSettings& s) {
         s.WireCompression = true;
         s.ClientVersion = Firebird3;
       }),
       {"WireCompression=false"},
       Concat({{87, 20}, Text("WireCompression=True")}),
       Concat({{87, 21}, Text("WireCompression=false")})},
      {"dialect 1", With([](TDPBSettings& s) { s.SQLDialect = 1; }), {}, {}},
      {"num_buffers", none, {"isc_dpb_num_buffers=300"}, {}, {5, 1, 44}},
      {"names trimmed and lower-cased", none, {" NUM_BUFFERS = 300 "}, {}, {5, 1, 44}},
      {"sweep_interval", none, {"sweep_interval=20000"}, {}, {22, 4, 32, 78, 0, 0}},
      {"sweep ignores its value", none, {"sweep=0"}, {}, {10, 1, 2}},
      {"activate_shadow", none, {"activate_shadow=anything"}, {}, {21, 1, 0}},
      {"utf8_filename without a value", none, {"utf8_filename"}, {}, {77, 0}},
      {"a line without a value is skipped", none, {"lc_messages", "=x", ""}, {}, {}},
      {"text lines", none, {"lc_messages=fr", "isc_dpb_user_name=u"}, {},
       {47, 2, 'f', 'r', 28, 1, 'u'}},
      {"bare bytes", none, {"online_dump=1", "old_overwrite=257"}, {}, {33, 1, 76, 1}},
      {"set_bind skipped below Firebird 3", none, {"set_bind=x"}, {}, {}},
      {"set_bind for Firebird 4", With([](TDPBSettings& s) { s.ClientVersion = Firebird4; }),
       {"set_bind=x"}, {}, {93, 1, 'x'}},
      {"set_bind skipped from 6.0", With([](TDPBSettings& s) { s.ClientVersion = Firebird6; }),
       {"set_bind=x"}, {}, {}},
      {"page_size refused", none, {"page_size=4096"}, {}, {},
       "Unsupported DPB constant (isc_dpb_page_size)"},
      {"no_db_triggers only from its property", none, {"no_db_triggers=1"}, {}, {},
       "Unsupported DPB constant (isc_dpb_no_db_triggers)"},
      {"trusted_auth only from its property", none, {"trusted_auth=1"}, {}, {},
       "Unsupported DPB constant (isc_dpb_trusted_auth)"},
      {"unknown name", none, {"foo=1"}, {}, {}, "Unknown DPB constant (foo)"},
      {"unknown name with the prefix", none, {"isc_dpb_Foo=1"}, {}, {},
       "Unknown DPB constant (foo)"},
      {"number that does not read", none, {"num_buffers=many"}, {}, {},
       "'many' is not a valid integer value"},
  };
  // Each row is checked for its message first; its bytes are compared only when nothing was
  // raised.
  for (const DPBCase& c : cases) {
    SCOPED_TRACE(c.name);
    DPBOutcome out = Build(c.settings, c.lines);
    EXPECT_EQ(out.error, c.error);
    if (c.error != "(none)") continue;
    // The dialect byte comes from the row's own settings, so "dialect 1" expects {63, 1, 1}. The
    // line items follow it: num_buffers=300 lands as the single byte 44 (300 - 256).
    // sweep_interval=20000 lands as four little-endian bytes {32, 78, 0, 0}, since 78 * 256 + 32 =
    // 20000.
    const Bytes dialect = {63, 1, uint8_t(c.settings.SQLDialect)};
    EXPECT_EQ(out.block, Concat({{1}, c.block, dialect, c.tail}));
  }
}

TEST(DatabaseParameterBlock, NoSettingsGiveVersionAndDialect) {
  // Plain default settings, not With, still give the version byte, dialect 3 and an initial
  // capacity of 2048.
  TParamBlock dpb = BuildDPB(TDPBSettings());
  EXPECT_EQ(dpb.Length(), 4);
  EXPECT_EQ(dpb.Bytes(), (Bytes{1, 63, 1, 3}));
  EXPECT_EQ(dpb.Capacity(), 2048u);
}

// One length byte cannot say more than 255, and a cut password would log in
// differently: a longer text is refused, naming the item, never the value.
TEST(DatabaseParameterBlock, TextsAbove255BytesAreRefused) {
  // 300 bytes cannot fit behind a one-byte length, and the expected message names isc_dpb_password
  // but not the text.
  const std::string secret(300, 's');
  DPBOutcome out = Build(With([&](TDPBSettings& s) { s.Password = secret; }), {});
  EXPECT_EQ(out.error,
            "The value of isc_dpb_password is 300 bytes long; a parameter block item holds at "
            "most 255");
  // A refused value leaves no partial block behind.
  EXPECT_EQ(out.block, Bytes());
  EXPECT_EQ(Build(With([&](TDPBSettings& s) { s.Role = std::string(256, 'r'); }), {}).error,
            "The value of isc_dpb_sql_role_name is 256 bytes long; a parameter block item holds "
            "at most 255");
  EXPECT_EQ(Build(TDPBSettings(), {"lc_messages=" + std::string(256, 'm')}).error,
            "The value of isc_dpb_lc_messages is 256 bytes long; a parameter block item holds at "
            "most 255");
  // 255 is the largest length that fits: the item is tag 28, length byte 255, then the 255 bytes.
  const std::string longest(255, 'u');
  DPBOutcome fits = Build(With([&](TDPBSettings& s) { s.UserName = longest; }), {});
  EXPECT_EQ(fits.error, "(none)");
  EXPECT_EQ(fits.block, Concat({{1, 28, 255}, Text(longest), Dialect3}));
}

// A repeated item stays: a user_name line adds a second user-name item.
TEST(DatabaseParameterBlock, LinesComeAfterTheFixedItems) {
  // The fixed items and the dialect come first; the line's user name is written again after them
  // rather than replacing the first.
  DPBOutcome out = Build(With([](TDPBSettings& s) { s.UserName = "a"; }), {"user_name=b"});
  EXPECT_EQ(out.block, Concat({{1, 28, 1, 'a'}, Dialect3, {28, 1, 'b'}}));
}

TEST(DatabaseParameterBlock, GrowsByWholeGrains) {
  // Each line makes tag 47, one length byte and 250 bytes, which is 252 bytes. Nine of them plus
  // the 4 bytes of version and dialect make 2272, past 2048, so capacity rises by one whole 2048
  // grain to 4096.
  std::vector<std::string> lines(9, "lc_messages=" + std::string(250, 'x'));
  TStringList params;
  for (const std::string& line : lines) params.Add(line);
  TDPBSettings settings;
  settings.Params = &params;
  TParamBlock dpb = BuildDPB(settings);
  EXPECT_EQ(dpb.Length(), 4 + 9 * 252);
  EXPECT_EQ(dpb.Capacity(), 4096u);
  // Offset 4 + 8 * 252 = 2020 is where the ninth item starts, so its first byte is the lc_messages
  // tag.
  EXPECT_EQ(dpb.Bytes()[4 + 8 * 252], 47);
}

TEST(ParamLines, SplitOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // Semicolons, CR and LF all split, and empty pieces are dropped. Pieces keep their blanks. A
  // semicolon inside single or double quotes does not split, and an unclosed quote keeps the rest
  // of the text in one line.
  const std::vector<Case> cases = {
      {"", {}},
      {"read;nowait", {"read", "nowait"}},
      {"a\r\nb\n\nc;;", {"a", "b", "c"}},
      {" a ; b ", {" a ", " b "}},
      {"x='a;b';y", {"x='a;b'", "y"}},
      {"x=\"it''s;\";y", {"x=\"it''s;\"", "y"}},
      {"x='it''s;ok';y", {"x='it''s;ok'", "y"}},
      {"x='open;end", {"x='open;end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitParamLines(c.text), c.lines);
  }
  TStringList lines;
  lines.Add("old");
  // The old contents are replaced. Unlike with SplitParamLines, the trailing blank does not reach
  // the last line, which reads "nowait".
  SetParamLines(lines, "  read;nowait \n");
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Strings(1), "nowait");
}

TEST(TransactionParameterBlock, LineItems) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Bytes items;
    std::string error = "(none)";
  };
  // Unlike the DPB, a repeated TPB item is written once. Values keep their blanks, as with " a"
  // after lock_write. lock_timeout takes four little-endian bytes, and the cases expect 10 when
  // the value does not read as a number.
  const std::vector<Case> cases = {
      {"custom read committed", {"read_committed", "rec_version", "nowait", "read"},
       {15, 17, 7, 8}},
      {"no lines", {}, {}},
      {"lock_read keeps the name", {"lock_read=ORDERS"},
       Concat({{10, 6}, Text("ORDERS")})},
      {"lock_write value not trimmed", {"isc_tpb_lock_write= a"}, {11, 2, ' ', 'a'}},
      {"lock_timeout", {"lock_timeout=5"}, {21, 4, 5, 0, 0, 0}},
      {"lock_timeout that does not read", {"lock_timeout=x"}, {21, 4, 10, 0, 0, 0}},
      {"repeated item written once", {"read_committed", "nowait", "read_committed"}, {15, 7}},
      {"names lower-cased and trimmed", {" NoWait ", "WAIT"}, {7, 6}},
      {"shared after the version byte", {"shared"}, {3}},
      {"wait after a six-letter table", {"lock_read=ORDERS", "wait"},
       Concat({{10, 6}, Text("ORDERS"), {6}})},
      {"empty name skipped", {"=x", "  "}, {}},
      {"verb_time refused", {"verb_time"}, {}, "Unsupported TPB constant (isc_tpb_verb_time)"},
      {"commit_time refused", {"commit_time=1"}, {},
       "Unsupported TPB constant (isc_tpb_commit_time)"},
      {"unknown", {"isc_tpb_foo"}, {}, "Unknown TPB constant (foo)"},
      {"table name above 255 bytes", {"lock_read=" + std::string(256, 'T')}, {},
       "The value of isc_tpb_lock_read is 256 bytes long; a parameter block item holds at most "
       "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block is seeded with the version byte 3, and AddTPBLine only appends items after it.
    TParamBlock tpb(3);
    // All lines run inside one RaisedMessage, so the first refused line stops the ones after it.
    EXPECT_EQ(RaisedMessage([&] {
                for (const std::string& line : c.lines) AddTPBLine(tpb, line);
              }),
              c.error);
    if (c.error == "(none)") {
      EXPECT_EQ(tpb.Bytes(), Concat({{3}, c.items}));
    }
  }
}

}  // namespace
