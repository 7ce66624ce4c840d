// How str values travel to and from a connection: the Python codec of the
// connection's character set, str encoded in it on the way in and decoded
// from it on the way out.
//
// The server converts text between the connection's character set and each
// column's own, so with a named set both directions use that set's codec.
// A connection in Unicode mode works in UTF-8. A connection of set NONE (no
// set named, or NONE) converts nothing: each text value travels in the set
// of its own column or parameter, so it is encoded and decoded in that set's
// codec (ColumnTextCodec). Columns of set NONE or OCTETS keep UTF-8: str is
// sent as UTF-8, bytes as they are, and text is read as UTF-8.
//
// A set without a codec here (NEXT, say) is never written as if it were
// another: a connection in one is refused before it attaches, and a str for
// a column in one is refused before anything is sent (bytes go as they
// are). Its text reads as Latin-1 reads it, each byte the character of its
// number, so value.encode("latin-1") gives the bytes as stored.
//
// Names (of columns, tables, parameters and procedures) and the server's
// error texts are in the connection's set; on NONE the server hands them
// over as UNICODE_FSS, i.e. UTF-8.
//
// One reading rule: a code of a set that the server reads no character
// from (where it shows NUL, U+FFFD or a conversion error), and in text read
// as UTF-8 (NONE, OCTETS) a byte that is no UTF-8, reads as
// "surrogateescape" reads it: each byte from 0x80 the lone surrogate
// U+DC80..U+DCFF of its number, which no character of any set is (a byte
// below 0x80 as the set reads it alone). So two different texts never read
// alike. Such an escape is written back as its byte only where the set the
// module is told for it keeps that byte: a parameter of NONE or OCTETS, or
// on a connection of set NONE one of the set the value travels in (the
// parameter's); there only where that byte reads as the escape again (the
// reading itself decides) and the parameter's kind keeps it (a CHAR of
// GB_2312, SJIS_0208, EUCJ_0208, KSC_5601 or BIG_5 keeps none:
// FixedTextCodec). Where the statement carries the value on into another
// set (a procedure's body, a CAST, an expression), the server converts it
// there. A connection in a named set is told no set but NONE and OCTETS
// (the server describes every other parameter in the connection's set, and
// a statement's text says nothing of what its literals and names reach) and
// converts the byte into the set of what it reaches, U+0000 or U+FFFD in
// another: there, as anywhere else, and in UTF8 and UNICODE_FSS, it is
// refused before anything is sent, as a character the set cannot hold:
// b'caf\x9e' stored through NONE reads 'caf\udc9e' and writes back as
// b'caf\x9e'.
//
// Some codes of some sets (ISO8859_7, ISO8859_8, KOI8U, TIS620, SJIS_0208,
// EUCJ_0208, KSC_5601, BIG_5, GBK, GB18030, CP943C) are read by the server
// otherwise than by the Python codec of the set: a table of them says how
// the server reads and writes each, and which of the codec's characters
// the set does not hold and are refused.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "recorddata/NameReading.h"

// What the server does with a run of codes.
enum class TDifferenceUse : uint8_t {
  // Reads them as its characters and writes those as them; Python's
  // characters (which Python writes as them) are refused.
  Both,
  // Reads them as its characters, which it writes as other codes (as Python
  // does); Python's characters are refused.
  Read,
  // Reads them otherwise than as Python's characters, which Python writes
  // as them (but never reads from them) and which are refused.
  Refused,
  // Writes its characters as them, which Python reads from them too but
  // writes as other codes (which the server reads alike).
  Write,
  // Bytes that begin a code of two bytes (Code the first, Count of them).
  Lead,
  // Codes taken from the bytes before Python reads them: Python reads a
  // longer code from them, or a character it also reads (and writes) as
  // another code. The server reads them as its characters (or nothing), so
  // a character Python writes as a code beginning with one is refused.
  Split,
};

// A run of codes of a set that its Python codec reads or writes otherwise
// than the server: Count consecutive codes from Code (a trail byte 0x7F is
// no code), read by Python as consecutive characters from Python and by the
// server from Server.
struct TTextDifference {
  uint32_t Code;       // the bytes, the first highest: 0x815F; 0x5C is one byte
  uint16_t Count;
  Py_UCS4 Python;      // 0: Python reads nothing there
  Py_UCS4 Server;      // 0: the server reads nothing there (read escaped)
  TDifferenceUse Use = TDifferenceUse::Both;
};

// A set's runs, with their orders by Python's first character and by the
// server's (runs of no such character first), for lookups by character.
struct TTextDifferences {
  std::span<const TTextDifference> Runs;
  std::span<const uint16_t> ByPython;
  std::span<const uint16_t> ByServer;
  bool empty() const { return Runs.empty(); }
};

struct TPythonTextCodec {
  std::string Charset;          // the set's name in capitals; empty for NONE
  const char* Codec = "utf-8";  // the Python codec
  // A connection of set NONE: values travel in their columns' own sets.
  bool ColumnSets = false;
  // The set of one column or parameter, not the connection's.
  bool OfColumn = false;
  // A set the module has no codec for: no str is written in it, and its
  // text reads byte by byte (Codec is then Latin-1).
  bool NoCodec = false;
  // A value of set NONE or OCTETS (a connection of set NONE, or a column or
  // parameter of either set on any connection): the server takes and hands
  // over any bytes there unconverted, so UTF-8 writes the escapes of bytes
  // as those bytes, and no UNICODE_FSS rule applies (BasicPlaneOnly false);
  // a code the server reads as another code's character (SJIS_0208's trail
  // byte 0x7F) reads as its escapes, which write back as it.
  bool AnyBytes = false;
  // The set's codes that the codec reads or writes otherwise than the
  // server: they are written and read as the server does, and the codec's
  // own characters for them are refused.
  TTextDifferences Differences;
  // UNICODE_FSS: the server reads the UTF-8 form of a character beyond
  // U+FFFF as another character, so none is written; it hands such a
  // character out as the UTF-8 forms of its two surrogates, which are read
  // as the one character.
  bool BasicPlaneOnly = false;
  // The set's place in the module's table of sets (-1: none), by which
  // what is made of a set once is kept: its reading of each byte, or its
  // codec's decoder in each interpreter.
  int16_t Set = -1;
  // No escape is written, each is refused: the value reaches a column the
  // module cannot tell (a connection in a named set: ColumnTextCodec), or
  // a CHAR (text of fixed length) of a set whose CHAR the server cuts at a
  // code it reads no character from, or stores so that no connection can
  // read it, where a VARCHAR or a text BLOB of the set keeps the code.
  bool NoEscapes = false;
};

// The codec of a connection in Unicode mode (whose attachment is UTF8, or
// UNICODE_FSS for any other set named), or of the named set.
TPythonTextCodec PythonTextCodec(const std::string& Charset, bool UseUnicode);
// The codec of a value in a column (or parameter) of the named set: on a
// connection with ColumnSets that set's (NoCodec for a set without one),
// unless it is NONE or OCTETS; otherwise, or with no name, the
// connection's own (AnyBytes for NONE and OCTETS, whose columns keep the
// escapes' bytes; NoEscapes on a connection in a named set, whose server
// describes every other parameter in the connection's set, not its
// column's).
TPythonTextCodec ColumnTextCodec(const TPythonTextCodec& Connection, const char* ColumnCharset);
// The codec of a value in a CHAR, from ColumnTextCodec's for its set:
// NoEscapes where the set is one whose CHAR keeps no escape (and the
// server converts the value into it: not NONE or OCTETS).
TPythonTextCodec FixedTextCodec(TPythonTextCodec Codec);
// Why no str is written in a NoCodec set.
std::string NoCodecMessage(const TPythonTextCodec& Codec);

// Text (a str) encoded in the codec: a new bytes reference. A character the
// set cannot hold raises Exception naming the first such in Text, and a
// NoCodec set raises Exception with NoCodecMessage, with no Python error
// left set.
PyObject* EncodePythonText(const TPythonTextCodec& Codec, PyObject* Text);
// The message for the character at Position of Text that Codec cannot hold.
std::string UnencodableTextMessage(const TPythonTextCodec& Codec, PyObject* Text,
                                   Py_ssize_t Position);

// EncodePythonText with the refusal naming the text it is in first ("in
// the query, the character ... at position 3 cannot be written ..."): for
// texts that are no values, such as a statement's text or a name.
PyObject* EncodePythonTextIn(const TPythonTextCodec& Codec, PyObject* Text,
                             const std::string& Where);

// A statement's text (or a name put into one: a procedure's, a typecast's)
// given as a str, as the bytes sent, in the codec's set: written by the
// encoder of values as a value whose set the module is not told
// (ColumnTextCodec with none), since the server alone knows the column a
// literal reaches and the name it makes. So on a connection of set NONE an
// escape goes as its byte where that byte reads back as the escape, and on
// a connection in a named set, whose server converts the byte into the set
// of what it reaches (U+0000 or U+FFFD in another, a name cut there), every
// escape is refused. What is refused, as what the set cannot hold, is
// refused with the values' refusal, at its position in the caller's str
// (EncodePythonTextIn).
std::string StatementTextOf(const TPythonTextCodec& Codec, PyObject* Text,
                            const std::string& Where);

// Size bytes at Data decoded as a new str; null only with a Python error set
// (memory).
PyObject* DecodePythonText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size);

// A name or a server text in the codec's set as a new str: a byte the set
// cannot read shows as U+FFFD; UNICODE_FSS's form of a character beyond
// U+FFFF (two surrogates) reads as the character, as in values. Null only
// with a Python error set (memory).
PyObject* DecodeServerText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size);
// A name the server gave, in the codec's set, as UTF-8 (the module's own
// texts), read as DecodePythonText reads a value: each code the set reads no
// character from, and each byte that is no UTF-8 where the set is UTF-8, is
// its escape, kept in the UTF-8 as its surrogate's three-byte form
// ("surrogatepass", TNameReading::Utf8's), never as its own byte, so two
// different names never read alike and adjacent escapes never read as the
// character their bytes spell. The text itself when the codec is UTF-8 and
// the text is well-formed.
std::string ServerTextUTF8(const TPythonTextCodec& Codec, const std::string& Text);
// The reading of the names of a connection in the codec's set, which the
// provider's compares of names ask (each name's characters as
// ServerTextUTF8 reads them). Made under the interpreter's lock.
std::shared_ptr<const TNameReading> NameReadingOf(const TPythonTextCodec& Codec);

// A name as UTF-8 (ServerTextUTF8's, each escape in its three-byte form) as
// a new str, a dictionary row's key; raises the interpreter's error
// (memory).
PyObject* NameKey(const std::string& Name);

// Size bytes of UTF-8 as a new str, the three-byte form of a surrogate
// read as that surrogate, as "surrogatepass" reads it, but without the
// registry of error handlers, where any handler may be registered under
// that name; null with a Python error (UnicodeDecodeError where a byte
// belongs to neither).
PyObject* DecodeUTF8PassingSurrogates(const char* Data, Py_ssize_t Size);

// A name the caller gave (a parameter's key, a connection keyword) as a
// message shows it: each control character as its escape ("\x00"), so that
// a null character neither ends the message nor hides the rest of the name,
// and each escape (in its three-byte form, or a byte that is no UTF-8) as
// the caller wrote it ("\udc80"), never as a replacement character.
std::string ShownName(std::string_view Name);
// A str the caller gave, shown so: its lone surrogates as the caller wrote
// them ("\udc80"), whatever the set it is read in makes of them.
std::string ShownText(PyObject* Text);

// The room EncodeUTF8Into may fill for Text: 0 for an ASCII str, whose own
// characters are its UTF-8 bytes; else the most bytes its characters take.
size_t UTF8Room(PyObject* Text);
// The bytes of Text's UTF-8 form (a lone surrogate counted as three): the
// exact room EncodeUTF8Into fills where it writes the str.
size_t UTF8Size(PyObject* Text);
// The bytes of Text's strict UTF-8 into Size, in one walk of its
// characters (none for an ASCII str); false, Size untouched, where it holds
// a lone surrogate, which strict UTF-8 does not write.
bool StrictUTF8Size(PyObject* Text, size_t& Size);
// Text's strict UTF-8 as new bytes, the bytes and the UnicodeEncodeError
// of the interpreter's UTF-8 codec ("surrogates not allowed", over the run
// of lone surrogates the first begins), but never asking the registry of
// error handlers, where any handler may be registered under "strict" and
// would write the bytes of a lone surrogate. Null with the error set.
PyObject* NewStrictUTF8(PyObject* Text);
// Text (a str that is not ASCII) as strict UTF-8 into Out, which holds UTF8Room(Text) bytes:
// the bytes written, or -1 where the str holds a lone surrogate, which
// strict UTF-8 does not write. Nothing is left on the str, which
// PyUnicode_AsUTF8AndSize would give a copy of its text for as long as it
// lives.
Py_ssize_t EncodeUTF8Into(PyObject* Text, char* Out);
