// The parameter blocks of the client API that a connection and a transaction
// build: the growable byte block, the splitting of parameter lines, the
// database parameter block (DPB) and the parameter-line items of a
// transaction parameter block (TPB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringList;

// A block of the client API: a version byte, then items of code, length and
// value, numbers least significant byte first. The capacity starts at 2048
// bytes and, before an item that would not fit, grows to the next multiple
// of 2048 above the item's end; the bytes written stay in place.
class TParamBlock {
public:
  explicit TParamBlock(uint8_t Version);

  const uint8_t* Data() const { return bytes_.data(); }
  int32_t Length() const { return static_cast<int32_t>(length_); }
  size_t Capacity() const { return bytes_.size(); }
  std::vector<uint8_t> Bytes() const { return {bytes_.begin(), bytes_.begin() + length_}; }

  // Whole items; the text forms refuse a value above 255 bytes, naming the
  // item by Name.
  void AddBare(uint8_t Code);
  void AddBareByte(uint8_t Code, uint8_t Value);
  void AddByte(uint8_t Code, uint8_t Value);
  void AddEmpty(uint8_t Code);
  void AddInt32(uint8_t Code, int32_t Value);
  void AddText(uint8_t Code, std::string_view Value, std::string_view Name);

  // Whether an item with this code was written (the version byte is none).
  bool HasItem(uint8_t Code) const;

private:
  void Append(std::initializer_list<uint8_t> Head, std::string_view Tail = {});

  std::vector<uint8_t> bytes_;
  size_t length_ = 0;
  std::vector<uint8_t> items_;  // the code of each item written
};

// Cuts a text into parameter lines at ";", carriage return and line feed
// outside runs opened by a single or double quote (a doubled quote inside a
// run belongs to it). Lines keep their blanks; empty ones are dropped.
std::vector<std::string> SplitParamLines(std::string_view Text);
// Empties Lines and refills it from the trimmed text by SplitParamLines.
void SetParamLines(TStringList& Lines, std::string_view Text);
// The lines as one text, each followed by a line break, trimmed.
std::string ParamLinesText(const TStringList& Lines);

inline constexpr const char* SDialectOutOfRange =
    "Invalid connection parameter or value: SQLDialect=%s (the SQL dialect is 1, 2 or 3)";

// What goes into a connection's DPB.
struct TDPBSettings {
  std::string UserName;
  std::string Password;
  std::string Charset;
  std::string Role;
  bool UseUnicode = false;
  bool TrustedAuth = false;
  bool NoDBTriggers = false;
  bool WireCompression = false;
  int32_t SQLDialect = 3;
  const TStringList* Params = nullptr;  // one "name=value" item per line
  int64_t ClientVersion = 0;            // fixed point: 3.0 is 30000
};

// The DPB: the login items, the option items, the dialect, then one item per
// parameter line. Raises on a dialect other than 1, 2 or 3 (SDialectOutOfRange),
// on a line that names no item or one the block may not carry, on a value
// that does not read as the item's number, and on a text longer than 255
// bytes.
TParamBlock BuildDPB(const TDPBSettings& Settings);

// Appends the item of one TPB parameter line ("name" or "name=value"), unless
// its item is already in the block. Raises on a name outside the table, on
// verb_time and commit_time, and on a table name longer than 255 bytes.
void AddTPBLine(TParamBlock& TPB, const std::string& Line);
