// How the server's character sets make characters of bytes: the lead bytes
// of the sets of codes of two bytes, which the lexer needs where a second
// byte can fall among ASCII's symbols, and the length of the code at a
// place, so that a text is cut only between its characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes that begin a character of two bytes in a set whose second byte
// can fall among ASCII's symbols (0x5C, "[", "^", "@", ...).
using TLeadBytes = std::array<bool, 256>;

// The lead bytes of the set the server names Charset (in any case), for the
// sets that need them: SJIS_0208, CP943C, BIG_5, GBK, GB18030 and KSC_5601.
// Null for every other set: in UTF-8, the EUC sets and the sets of one byte,
// each byte of a character beyond ASCII is 128 or above, which the lexer
// reads as a letter.
const TLeadBytes* LeadBytesOfCharset(std::string_view Charset);

// The codes of one set as the server reads them: how many bytes each takes.
// A text of a set of one byte a character (or of none: NONE, OCTETS, a set
// not known here) may be cut anywhere.
class TCharsetCodes {
public:
  // The most bytes a code of any set takes.
  static constexpr size_t LongestCode = 4;

  // The codes of the set the server names Charset (in any case).
  static TCharsetCodes Of(std::string_view Charset);
  // UTF-8's codes (UTF8 and UNICODE_FSS).
  static TCharsetCodes Utf8();

  // Whether a code can take more than one byte.
  bool MultiByte() const noexcept { return form_ != Form::Single; }
  // The bytes of the code that begins at Data, of the Size (at least 1)
  // there: from 1 to 4, never more than Size. Bytes that are no code of the
  // set count one each (a lead byte last, or before a byte no code takes
  // second), so a walk always goes on.
  size_t CodeSize(const uint8_t* Data, size_t Size) const noexcept;
  // The most of the Size bytes at Data (where a code begins), at most Most,
  // that end where a code ends: Size when it is no more than Most, else the
  // whole codes within Most (Most itself when a code alone is longer).
  // Found from Most back where the set allows it (UTF-8: at most three
  // bytes back; a set of lead bytes: from the last byte before Most that is
  // a code of its own), never by reading every byte before.
  size_t WholeCodes(const uint8_t* Data, size_t Size, size_t Most) const noexcept;

private:
  enum class Form : uint8_t {
    Single,
    Utf8,
    // A lead byte and a second byte from 0x40 are one code.
    Lead,
    // As Lead; a lead byte and a digit begin a code of four bytes.
    Gb18030,
  };
  TCharsetCodes(Form F, const TLeadBytes* Lead) : form_(F), lead_(Lead) {}

  Form form_;
  const TLeadBytes* lead_;
};
