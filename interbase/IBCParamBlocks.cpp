// Parameter blocks: the growable byte block, parameter lines, the database
// parameter block and the transaction parameter block's line items.
#include "interbase/IBCParamBlocks.h"

#include <algorithm>

#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "runtime/Classes.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

namespace {

// Block storage grows in steps of this many bytes, and a new block starts with one step.
constexpr size_t BlockGrain = 2048;
// The largest text value that one length byte can state.
constexpr size_t MaxItemLength = 255;

// DPB item names by code, without the "isc_dpb_" prefix; empty codes cannot
// be named.
constexpr const char* DPBNames[96] = {
    "", "cdd_pathname", "allocation", "journal", "page_size", "num_buffers", "buffer_length",
    "debug", "garbage_collect", "verify", "sweep", "enable_journal", "disable_journal",
    "dbkey_scope", "number_of_users", "trace", "no_garbage_collect", "damaged", "license",
    "sys_user_name", "encrypt_key", "activate_shadow", "sweep_interval", "delete_shadow",
    "force_write", "begin_log", "quit_log", "no_reserve", "user_name", "password",
    "password_enc", "sys_user_name_enc", "interp", "online_dump", "old_file_size",
    "old_num_files", "old_file_name", "old_start_page", "old_start_seqno", "old_start_file",
    "drop_walfile", "old_dump_id", "wal_backup_dir", "wal_chkptlen", "wal_numbufs",
    "wal_bufsize", "wal_grp_cmt_wait", "lc_messages", "lc_ctype", "cache_manager", "shutdown",
    "online", "shutdown_delay", "reserved", "overwrite", "sec_attach", "disable_wal",
    "connect_timeout", "dummy_packet_interval", "gbak_attach", "sql_role_name",
    "set_page_buffers", "working_directory", "sql_dialect", "set_db_readonly",
    "set_db_sql_dialect", "gfix_attach", "gstat_attach", "gbak_ods_version",
    "gbak_ods_minor_version", "set_group_commit", "gbak_validate", "no_db_triggers",
    "trusted_auth", "process_name", "instance_name", "old_overwrite", "utf8_filename", "", "",
    "", "", "", "", "", "sys_encrypt_password", "", "", "", "", "", "session_time_zone", "",
    "set_bind", "decfloat_round", "decfloat_traps"};

// DPB item codes the builder writes itself.
constexpr uint8_t dpbUserName = 28;
constexpr uint8_t dpbPassword = 29;
constexpr uint8_t dpbLcCtype = 48;
constexpr uint8_t dpbSQLRoleName = 60;
constexpr uint8_t dpbSQLDialect = 63;
constexpr uint8_t dpbNoDBTriggers = 72;
constexpr uint8_t dpbTrustedAuth = 73;
constexpr uint8_t dpbConfig = 87;  // Firebird's configuration text, for wire compression

// What a parameter line writes for its code.
enum class TDPBLineForm { Refused, Text, NewText, Byte, BareByte, Int32, Sweep, Zero, Empty };

// Maps an item code to the form it is written in; any code not listed here, even one with a name
// in DPBNames, is Refused, and AddDPBLine raises for it.
TDPBLineForm DPBLineForm(int Code) {
  switch (Code) {
    case 18: case 19: case 20: case 28: case 29: case 30: case 36: case 47: case 48: case 60:
    case 74: case 75: case 85:
      return TDPBLineForm::Text;
    case 87: case 91: case 93: case 94: case 95:
      return TDPBLineForm::NewText;
    case 5: case 9: case 13: case 17: case 24: case 27: case 34: case 54: case 63:
      return TDPBLineForm::Byte;
    case 33: case 76:
      return TDPBLineForm::BareByte;
    case 22:
      return TDPBLineForm::Int32;
    case 10:
      return TDPBLineForm::Sweep;
    case 21: case 23: case 25: case 26:
      return TDPBLineForm::Zero;
    case 77:
      return TDPBLineForm::Empty;
    default:
      return TDPBLineForm::Refused;
  }
}

// Firebird 3 up to below 6 takes Firebird's newer text items; other clients
// would misread them.
bool TakesFirebirdTextItems(int64_t ClientVersion) {
  return ClientVersion >= 30000 && ClientVersion < 60000;
}

// Code must be below 96 to index the table.
std::string DPBItemName(uint8_t Code) { return std::string("isc_dpb_") + DPBNames[Code]; }

// Parses a "name=value" line: the name is case-insensitive, the "isc_dpb_" prefix is optional, and
// the value is written in the form DPBLineForm gives for the code.
void AddDPBLine(TParamBlock& DPB, const std::string& Line, int64_t ClientVersion) {
  const size_t eq = Line.find('=');
  // The name is the text before the first '='; a line without '=' gives an empty name here.
  std::string name = LowerCase(Trim(eq == std::string::npos ? std::string_view() : std::string_view(Line).substr(0, eq)));
  const bool named = !name.empty();
  // A line without '=' counts only when it is the bare word utf8_filename; any other bare line,
  // such as "force_write", is skipped with no error.
  if (!named) name = LowerCase(Trim(Line));
  if (!named && name != "utf8_filename") return;
  if (name.empty()) return;
  // For a bare line the value is the whole line, which the Empty form does not use.
  const std::string value = Trim(eq == std::string::npos ? std::string_view(Line) : std::string_view(Line).substr(eq + 1));
  if (name.starts_with("isc_dpb_")) name.erase(0, 8);

  int code = 0;
  // wirecompression has no entry in DPBNames; it is written into the configuration item as the
  // text "WireCompression=value".
  if (name == "wirecompression") {
    code = dpbConfig;
    name = "WireCompression";
  } else {
    // The empty entries of the table never match, because the name here is never empty.
    for (int i = 1; i < 96 && !code; ++i)
      if (name == DPBNames[i]) code = i;
  }
  if (!code) RaiseError(Format(SUnknownDPBConstant, {name}));

  const uint8_t c = static_cast<uint8_t>(code);
  switch (DPBLineForm(code)) {
    case TDPBLineForm::Text:
      DPB.AddText(c, value, DPBItemName(c));
      break;
    case TDPBLineForm::NewText:
      // For any other client version the line is dropped with no error.
      if (!TakesFirebirdTextItems(ClientVersion)) break;
      if (code == dpbConfig)
        DPB.AddText(c, name + "=" + value, "WireCompression");
      else
        DPB.AddText(c, value, DPBItemName(c));
      break;
    case TDPBLineForm::Byte:
      // Only the low 8 bits are kept: for example, "num_buffers=300" writes 300 mod 256 = 44.
      DPB.AddByte(c, static_cast<uint8_t>(StrToInt(value)));
      break;
    case TDPBLineForm::BareByte:
      DPB.AddBareByte(c, static_cast<uint8_t>(StrToInt(value)));
      break;
    case TDPBLineForm::Int32:
      DPB.AddInt32(c, StrToInt(value));
      break;
    case TDPBLineForm::Sweep:
      // The line's value is ignored; a sweep line always writes 2.
      DPB.AddByte(c, 2);
      break;
    case TDPBLineForm::Zero:
      // These items ignore the value and always write 0.
      DPB.AddByte(c, 0);
      break;
    case TDPBLineForm::Empty:
      DPB.AddEmpty(c);
      break;
    case TDPBLineForm::Refused:
      RaiseError(Format(SUnsupportedDPBConstant, {DPBNames[code]}));
  }
}

// TPB item names by code, without the "isc_tpb_" prefix.
constexpr const char* TPBNames[23] = {
    "", "consistency", "concurrency", "shared", "protected", "exclusive", "wait", "nowait",
    "read", "write", "lock_read", "lock_write", "verb_time", "commit_time", "ignore_limbo",
    "read_committed", "autocommit", "rec_version", "no_rec_version", "restart_requests",
    "no_auto_undo", "no_savepoint", "lock_timeout"};

constexpr int tpbLockRead = 10;
constexpr int tpbLockWrite = 11;
constexpr int tpbVerbTime = 12;
constexpr int tpbCommitTime = 13;
constexpr int tpbLockTimeout = 22;
// The item byte a lock_timeout line goes out with.
constexpr uint8_t tpbLockTimeoutItem = 21;
constexpr int32_t DefaultLockTimeout = 10;

}  // namespace

// Byte 0 holds the version, so an empty block has length 1.
TParamBlock::TParamBlock(uint8_t Version) : bytes_(BlockGrain) {
  bytes_[0] = Version;
  length_ = 1;
}

void TParamBlock::Append(std::initializer_list<uint8_t> Head, std::string_view Tail) {
  const size_t end = length_ + Head.size() + Tail.size();
  // Rounds up to whole grains: for example, length 2040 plus 10 bytes gives end 2050, and the
  // storage grows to 4096.
  if (bytes_.size() < end) bytes_.resize((end / BlockGrain + 1) * BlockGrain);
  std::copy(Head.begin(), Head.end(), bytes_.begin() + length_);
  std::copy(Tail.begin(), Tail.end(), bytes_.begin() + length_ + Head.size());
  length_ = end;
  // The first Head byte is always the item code, which HasItem searches for later.
  items_.push_back(*Head.begin());
}

void TParamBlock::AddBare(uint8_t Code) { Append({Code}); }

void TParamBlock::AddBareByte(uint8_t Code, uint8_t Value) { Append({Code, Value}); }

void TParamBlock::AddByte(uint8_t Code, uint8_t Value) { Append({Code, 1, Value}); }

void TParamBlock::AddEmpty(uint8_t Code) { Append({Code, 0}); }

void TParamBlock::AddInt32(uint8_t Code, int32_t Value) {
  const uint32_t v = static_cast<uint32_t>(Value);
  // The four bytes go out low byte first: for example, 10 gives {Code, 4, 10, 0, 0, 0}, and -1
  // gives four 0xFF bytes.
  Append({Code, 4, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void TParamBlock::AddText(uint8_t Code, std::string_view Value, std::string_view Name) {
  // A cut value would mean something else (a cut password logs in
  // differently), so a long one is refused.
  if (Value.size() > MaxItemLength)
    RaiseError(Format(SParamValueTooLong, {std::string(Name), Value.size()}));
  // So would one the server reads only up to a zero byte.
  CheckClientText(Value, "The value of " + std::string(Name));
  // The size fits in the one length byte, because of the check above.
  Append({Code, static_cast<uint8_t>(Value.size())}, Value);
}

bool TParamBlock::HasItem(uint8_t Code) const {
  return std::find(items_.begin(), items_.end(), Code) != items_.end();
}

// Splits on ';', CR or LF outside quotes; the quotes stay in the line, and a doubled quote inside
// quotes stays doubled. For example, "a='x;y';b" gives "a='x;y'" and "b".
std::vector<std::string> SplitParamLines(std::string_view Text) {
  std::vector<std::string> lines;
  std::string current;
  char quote = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (quote) {
      current += c;
      if (c == quote) {
        if (i + 1 < Text.size() && Text[i + 1] == quote)
          current += Text[++i];
        else
          quote = 0;
      }
    } else if (c == ';' || c == '\r' || c == '\n') {
      // Empty pieces, such as those from ";;" or from CR followed by LF, make no line.
      if (!current.empty()) lines.push_back(std::move(current));
      current.clear();
    } else {
      if (c == '\'' || c == '"') quote = c;
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

void SetParamLines(TStringList& Lines, std::string_view Text) {
  Lines.Clear();
  for (const std::string& line : SplitParamLines(Trim(Text))) Lines.Add(line);
}

// Ends each line with a newline, then trims, which drops the last newline; SetParamLines splits
// this text back into the same lines.
std::string ParamLinesText(const TStringList& Lines) {
  std::string text;
  for (int i = 0; i < Lines.Count(); ++i) text += Lines.Strings(i) + "\n";
  return Trim(text);
}

TParamBlock BuildDPB(const TDPBSettings& Settings) {
  TParamBlock dpb(1);  // isc_dpb_version1
  // With UseUnicode, any charset other than UTF8 (in any case), including an empty one, becomes
  // UNICODE_FSS.
  const std::string charset =
      Settings.UseUnicode && UpperCase(Settings.Charset) != "UTF8" ? "UNICODE_FSS" : Settings.Charset;
  if (!Settings.UserName.empty())
    dpb.AddText(dpbUserName, Settings.UserName, DPBItemName(dpbUserName));
  if (!Settings.Password.empty())
    dpb.AddText(dpbPassword, Settings.Password, DPBItemName(dpbPassword));
  if (!charset.empty()) dpb.AddText(dpbLcCtype, charset, DPBItemName(dpbLcCtype));
  if (!Settings.Role.empty())
    dpb.AddText(dpbSQLRoleName, Settings.Role, DPBItemName(dpbSQLRoleName));
  // The trusted-auth item carries the byte 0.
  if (Settings.TrustedAuth) dpb.AddByte(dpbTrustedAuth, 0);
  if (Settings.NoDBTriggers) dpb.AddByte(dpbNoDBTriggers, 1);
  if (Settings.WireCompression && TakesFirebirdTextItems(Settings.ClientVersion))
    dpb.AddText(dpbConfig, "WireCompression=True", "WireCompression");
  // One byte carries it: a wider number would arrive as another dialect.
  if (Settings.SQLDialect < 1 || Settings.SQLDialect > 3)
    RaiseError(Format(SDialectOutOfRange, {IntToStr(Settings.SQLDialect)}));
  dpb.AddByte(dpbSQLDialect, static_cast<uint8_t>(Settings.SQLDialect));
  // The user's lines come after the builder's own items, in list order; AddDPBLine does not
  // consult HasItem, so a line can repeat an item already written.
  if (Settings.Params)
    for (int i = 0; i < Settings.Params->Count(); ++i)
      AddDPBLine(dpb, Settings.Params->Strings(i), Settings.ClientVersion);
  return dpb;
}

void AddTPBLine(TParamBlock& TPB, const std::string& Line) {
  const size_t eq = Line.find('=');
  std::string name = Trim(LowerCase(eq == std::string::npos ? Line : Line.substr(0, eq)));
  // Unlike a DPB line, only the name is trimmed here; the value keeps its spaces.
  const std::string value = eq == std::string::npos ? std::string() : Line.substr(eq + 1);
  if (name.empty()) return;
  if (name.starts_with("isc_tpb_")) name.erase(0, 8);
  int code = 0;
  // Searches codes 1 to 22 only.
  for (int i = 1; i <= tpbLockTimeout && !code; ++i)
    if (name == TPBNames[i]) code = i;
  if (!code) RaiseError(Format(SUnknownTPBConstant, {name}));
  if (code == tpbVerbTime || code == tpbCommitTime)
    RaiseError(Format(SUnsupportedTPBConstant, {TPBNames[code]}));

  // lock_timeout is looked up as code 22 but goes out as item byte 21.
  const uint8_t item = code == tpbLockTimeout ? tpbLockTimeoutItem : static_cast<uint8_t>(code);
  // The first line for an item wins: "wait" given twice writes one byte, and a second lock_read
  // line is dropped even when it names another table.
  if (TPB.HasItem(item)) return;
  if (code == tpbLockRead || code == tpbLockWrite) {
    TPB.AddText(item, value, std::string("isc_tpb_") + TPBNames[code]);
  } else if (code == tpbLockTimeout) {
    int32_t timeout;
    // A value that is not an integer, including a missing one, gives a timeout of 10.
    if (!TryStrToInt(value, timeout)) timeout = DefaultLockTimeout;
    TPB.AddInt32(item, timeout);
  } else {
    TPB.AddBare(item);
  }
}
