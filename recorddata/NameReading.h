// The one equality of names (of columns, fields and typecasts): a name is
// read as the characters it is in its own set, and two names are the same
// when those characters fold alike (Unicode's full case folding), whatever
// the process locale.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// How the names of one connection read as characters. The names a store
// holds are bytes of its connection's set; the base reads them as UTF-8
// (the provider's names on NONE, UTF8 and in Unicode mode), and a layer
// that knows the set installs a reading of its own on the connection.
// A reading never changes once made: what it answered for a name stays true.
class TNameReading {
public:
  TNameReading() = default;
  TNameReading(const TNameReading&) = delete;
  TNameReading& operator=(const TNameReading&) = delete;
  virtual ~TNameReading() = default;

  // Name as UTF-8: each character of its set as its UTF-8 form, each byte
  // that is no character of the set as its escape (U+DC80..U+DCFF) in the
  // three-byte form no character takes (AppendEscapeForm), never as the
  // byte itself: bytes of adjacent escapes would otherwise read as the
  // character whose UTF-8 they spell. The base keeps each well-formed UTF-8
  // sequence of Name and writes each byte that starts none as its escape.
  virtual std::string Utf8(std::string_view Name) const;
  // Whether a name of ASCII bytes alone reads as those characters, so that
  // it needs no reading (a set of two-byte codes may read 0x5C as "¥").
  virtual bool ReadsAsciiAsIs() const { return true; }

  // What two names that are the same share, and no two others: the folding
  // of the characters of the name's Utf8, each escape kept apart as its
  // three-byte form (and a byte there that starts neither a well-formed
  // sequence nor an escape's form as its escape's form, the same unit), so
  // two different names never read alike, and a name of escapes never reads
  // as a name of characters.
  std::string Key(std::string_view Name) const;
  bool Same(std::string_view A, std::string_view B) const;

  // The three-byte form of the escape of Byte (0x80..0xFF), U+DC00 + Byte,
  // appended to Out: ED B2 80..ED B3 BF.
  static void AppendEscapeForm(unsigned char Byte, std::string& Out);
  // Whether Text starts with an escape's three-byte form, and if so the
  // byte it stands for in Byte.
  static bool StartsWithEscapeForm(std::string_view Text, unsigned char& Byte);

  // The base reading, of names held as UTF-8.
  static const std::shared_ptr<const TNameReading>& Utf8Names();
};
