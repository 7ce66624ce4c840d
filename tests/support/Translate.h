// Where InterBase and Firebird differ on the client side: descriptor areas
// (version 2 and the 2-byte Boolean 590 against version 1 and Firebird's
// 1-byte Boolean 32764), the two array descriptor layouts, the database
// information reply of a Firebird server presented as InterBase, and the
// attach and transaction blocks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/InterBaseApi.h"

// Firebird's view of one caller area for the length of one call: a version-1
// copy whose Boolean variables point at bytes of the bridge's own. Built anew
// for every call, so each fetch sees the caller's current data pointers; an
// area of up to 16 variables is built inside the bridge, without an
// allocation.
class SqldaBridge {
public:
  SqldaBridge() = default;
  SqldaBridge(const SqldaBridge&) = delete;
  SqldaBridge& operator=(const SqldaBridge&) = delete;

  // What the call does with the area: describes into it (room for all sqln
  // variables, nothing of the caller's goes in), or moves data in or out
  // (the first sqld variables, at most sqln; In copies the caller's Boolean
  // values in).
  enum class Use { Describe, In, Out };

  // Binds `area` (none is allowed) for `use`. False when the area's version
  // is neither 1 nor 2.
  bool Bind(IbXSQLDA* area, Use use);
  int16_t Version() const { return version_; }

  // The area to hand to Firebird (null for a null caller area).
  IbXSQLDA* FirebirdArea();

  // After a describe: counts, types, lengths and names back into the caller's
  // area (Firebird's Boolean becomes 590 of 2 bytes; the declared precision of a
  // table's exact numeric is added by the describe calls).
  void CopyDescriptionBack();
  // After a fetch or an execution with output: Boolean values back into the
  // caller's data, as 16-bit 0 or 1, unless a nullable variable's indicator
  // says null.
  void CopyDataBack();

private:
  struct Var {
    int16_t* type;
    int16_t* scale;
    int16_t* subtype;
    int16_t* length;
    int16_t* precision;  // null in version 1
    char** data;
    int16_t** ind;
    int16_t* nameLengths[4];
    char* names[4];
    int nameSize;
  };
  Var CallerVar(int i) const;

  static constexpr int kInlineVariables = 16;

  IbXSQLDA* caller_ = nullptr;
  int16_t version_ = 0;
  int count_ = 0;
  // The version-1 area, 8-byte aligned, and one Boolean byte per variable:
  // inside the bridge, or on the heap for larger areas.
  uint64_t* area_ = nullptr;
  uint8_t* booleans_ = nullptr;
  std::array<uint64_t, (kIbSqldaHeaderSize + kInlineVariables * sizeof(IbXSQLVAR_V1) + 7) / 8>
      inlineArea_;
  std::array<uint8_t, kInlineVariables> inlineBooleans_;
  std::vector<uint64_t> heapArea_;
  std::vector<uint8_t> heapBooleans_;
};

void ArrayDescToV1(const IbArrayDescV2& from, IbArrayDesc* to);
void ArrayDescToV2(const IbArrayDesc& from, IbArrayDescV2* to);

// A Boolean element as InterBase describes it (type 17 of 2 bytes), from
// Firebird's description; other elements stay as they are.
void BooleanElementAsInterBase(IbArrayDescV2* desc);
// The reverse, for a descriptor on its way to Firebird; true when the element
// is a Boolean, whose slices then travel narrowed to one byte an element.
bool BooleanElementForFirebird(IbArrayDesc* desc);
// A slice of InterBase Booleans (16-bit 0 or 1; any other value is true) and
// the same slice as Firebird's bytes.
std::vector<uint8_t> NarrowBooleans(const void* slice, size_t elements);
void WidenBooleans(const std::vector<uint8_t>& bytes, void* slice, size_t elements);

// The version text of the server the stand-in presents as InterBase: 7.5,
// the last InterBase whose system tables hold names of 31 characters in
// UNICODE_FSS, as the engine behind the stand-in does (a later version
// would make the provider read them at one byte a character).
constexpr char kInterBaseServerVersion[] = "LI-V7.5.1.80 InterBase test double";

// Presents a database information reply of the engine as an InterBase
// server's: the reply to item 103 (Firebird version) becomes the error
// clause an InterBase server sends for an item it does not know, and each
// text of item 12 (version) becomes kInterBaseServerVersion. Clauses that no
// longer fit the buffer give way to the mark of a reply cut short.
void PresentReplyAsInterBase(char* buffer, int size);

// The attach block without InterBase's own items, which Firebird refuses or
// reads as other items: online_dump (33) and old_overwrite (76), whose value
// byte follows the code without a length, and old_file_size (34),
// old_file_name (36), instance_name (75) and sys_encrypt_password (85). A
// block that is not version 1, or the bytes after an item that overruns the
// block, pass as they are.
std::vector<char> DpbForFirebird(const char* dpb, int length);

// The transaction block without InterBase's no_savepoint (21 on its own),
// which Firebird reads as lock_timeout and refuses. A 21 followed by a length
// of 4 and four bytes is Firebird's lock_timeout and passes.
std::vector<char> TpbForFirebird(const char* tpb, int length);
