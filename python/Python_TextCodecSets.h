// What the files of the text codec share (python/Python_TextCodec*.cpp):
// the table of sets, each set's reading of each byte, and the looking up of
// codes and characters in a set's differences.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "python/PythonUtils.h"
#include "python/Python_Module.h"
#include "python/Python_TextCodec.h"
#include "python/Python_TextCodecTables.h"

namespace python_text_codec {

using namespace python_text_tables;

// How the server takes text of a set of codes of two bytes: as whole codes
// only, a first byte needing a second (Any: any byte; Pairs: one that may
// begin a code too, no other byte from 0x80 standing alone), or as any
// bytes (No).
enum class TWholeCodes : uint8_t { No, Any, Pairs };

struct TCharsetCodec {
  std::string_view Charset;
  const char* Codec;
  TTextDifferences Differences = {};
  // Not No: the set is taken only as whole codes (BrokenCodeEscape), and a
  // CHAR of it keeps no escape (TPythonTextCodec::NoEscapes).
  TWholeCodes WholeCodes = TWholeCodes::No;
  // The most bytes of a code, as the codec reads the set: a set of one
  // byte a code is read through its reading of each byte (TByteReadings).
  int LongestCode = 1;
};

// The sets in the table (Python_TextCodec.cpp), by whose place what is made
// of a set once is kept.
inline constexpr size_t CharsetCodecCount = 49;
extern const TCharsetCodec CharsetCodecs[CharsetCodecCount];

// The run holding Character among Differences' runs of first characters
// Field (in the order Order), that Accept takes, and Index there; or null.
template <class TAccept>
const TTextDifference* RunOfCharacter(const TTextDifferences& Differences,
                                      std::span<const uint16_t> Order,
                                      Py_UCS4 TTextDifference::*Field, Py_UCS4 Character,
                                      TAccept Accept, int64_t& Index) {
  auto end = std::upper_bound(Order.begin(), Order.end(), Character, [&](Py_UCS4 c, uint16_t i) {
    return c < Differences.Runs[i].*Field;
  });
  while (end != Order.begin()) {
    const TTextDifference& run = Differences.Runs[*--end];
    const Py_UCS4 first = run.*Field;
    if (first == 0 || Character - first >= LongestRun) break;
    if (Character - first < run.Count && Accept(run)) {
      Index = Character - first;
      return &run;
    }
  }
  return nullptr;
}

// The reading of a set of one byte a code: each byte's character as the
// server reads the byte (AppendAsServerReads and AppendUnread), made once
// from the set's codec and kept for the process: in a value (Value), in a
// value whose bytes nothing converts (Unconverted: a column of NONE or
// OCTETS), and in a name or a server text (ServerText: no escapes). Each
// byte reads as one character alone, whatever stands beside it.
struct TByteReadings {
  enum TKind : uint8_t { Value, Unconverted, ServerText };
  std::array<std::array<Py_UCS4, 256>, 3> Of{};
};

// The kept decoder or encoder (Use) of Set's codec in the running
// interpreter; null with a Python error.
TPyRef KeptCodec(TTextCodecUse Use, const TCharsetCodec& Set);

// The same of a value's codec (of a set in the table but where the module
// has none: NoCodec).
TPyRef KeptCodec(TTextCodecUse Use, const TPythonTextCodec& Codec);

// Where the pending encode or decode error of a codec starts (0 when it
// says nothing); the error is cleared.
Py_ssize_t TakeUnicodeErrorStart(int (*GetStart)(PyObject*, Py_ssize_t*));

// The number of bytes of a code.
int CodeSize(uint32_t Code);

// The Index-th code of a run: of two bytes, the trail byte grows past 0x7F,
// which is no trail byte but where a run starts on it.
uint32_t CodeOfRun(const TTextDifference& Run, uint32_t Index);

// Where Code stands in Run, or -1.
int64_t IndexInRun(const TTextDifference& Run, uint32_t Code);

// Whether Byte begins a code of two bytes as the server reads the set.
bool IsLeadByte(unsigned char Byte, const TTextDifferences& Differences);

// The number of bytes of the code at Data (Size of them) as the server
// reads the set: two from a lead byte, else one.
Py_ssize_t ServerCodeSize(const unsigned char* Data, Py_ssize_t Size,
                          const TTextDifferences& Differences);

// The run among Differences holding the code of Size bytes at Data: of
// codes split from what Python reads, or (Split false) of codes Python does
// not read.
const TTextDifference* RunOfCode(const unsigned char* Data, Py_ssize_t Size, bool Split,
                                 const TTextDifferences& Differences, int64_t& Index);

// Function (a kept codec's decoder or encoder) called over Input with
// Errors (null: its own default, "strict"): the first item of the tuple it
// returns, which must be of Type; null with a Python error.
TPyRef CallCodec(PyObject* Function, PyObject* Input, const char* Errors, PyTypeObject* Type);

// Whether Unit is the escape of a byte: U+DC80..U+DCFF.
bool IsEscape(Py_UCS4 Unit);

// Whether Text holds the escape of a byte.
bool HoldsEscapes(PyObject* Text);

// Whether UTF-8 text goes where the server takes any bytes (NONE, OCTETS).
bool HoldsAnyBytes(const TPythonTextCodec& Codec);

// Whether UNICODE_FSS text may hold the UTF-8 form of a surrogate, which
// begins with 0xED.
bool HoldsSurrogateForms(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size);

// The set of the table the server names Name (in any case); null for none.
const TCharsetCodec* FindCharsetCodec(std::string_view Name);

// The readings of Set, made at their first use (under the interpreter's
// lock) and kept for the process; null with a Python error.
const TByteReadings* ByteReadingsOf(const TCharsetCodec& Set);

// Whether the codec writes each ASCII character as its own byte, so that an
// ASCII text needs no measuring (AsciiWritesOf); a set whose codes differ
// from its codec's is measured.
bool WritesAsciiAsIs(const TPythonTextCodec& Codec);

}  // namespace python_text_codec
