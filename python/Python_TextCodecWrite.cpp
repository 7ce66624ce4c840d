// Writing text: a str as the bytes of a set, as the server writes its
// characters (a set of one byte a code through its table of each
// character's byte, any other through its kept encoder, the characters the
// server codes otherwise and the escapes of bytes written by the module),
// or the position of the first character the set cannot hold; and a
// statement's text.
#include "python/Python_TextCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/PythonUtils.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_TextCodecSets.h"
#include "runtime/Exceptions.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

using namespace python_text_codec;

namespace {

// What a set's writer looks up, a byte a character of the basic plane (no
// table holds a character beyond it): Flagged for each character that does
// not go to the codec as it is: the escapes of bytes, and each character
// the server writes as a code Python does not (a server's character of a
// Both or Write run); Refused for each character the set cannot hold as
// Python writes it: Python's character of any run but one the server
// writes otherwise, every character Python writes as a code that begins
// with a code split from what it reads (EUCJ_0208's JIS X 0212 characters,
// three bytes from 0x8F, whose first two the server reads as one code), and
// each surrogate that escapes no byte.
struct TWriteFilter {
  enum : uint8_t { AsIs = 0, Flagged = 1, Refused = 3 };
  std::array<uint8_t, 0x10000> Of{};

  uint8_t operator[](Py_UCS4 Character) const {
    return Character <= 0xFFFF ? Of[Character] : uint8_t(AsIs);
  }
};

bool IsServerWritten(const TTextDifference& Run) {
  return Run.Server != 0 &&
         (Run.Use == TDifferenceUse::Both || Run.Use == TDifferenceUse::Write);
}

// The characters Python's codec writes as a code beginning with a code of a
// Split run, refused in Filter. Python is asked once for every character of
// the basic plane, each followed by a line feed, which no code of another
// character holds in any set of lead bytes here: the bytes between two line
// feeds are one character's code (none where the codec writes nothing).
// The encoder's "ignore" is its own (a codec of codes of several bytes
// looks no handler up for it), so no handler anyone registers is reached.
void RefuseSplitWrites(const TPythonTextCodec& Codec, PyObject* Encoder, TWriteFilter& Filter) {
  const auto& runs = Codec.Differences.Runs;
  if (std::none_of(runs.begin(), runs.end(), [](const TTextDifference& run) {
        return run.Use == TDifferenceUse::Split;
      }))
    return;
  std::vector<Py_UCS4> characters;
  for (Py_UCS4 c = 0; c <= 0xFFFF; ++c)
    if ((c < 0xD800 || c > 0xDFFF) && c != '\n') characters.push_back(c);
  TPyRef text(PyUnicode_New(static_cast<Py_ssize_t>(2 * characters.size()), 0xFFFF));
  if (!text) RaisePendingPythonError();
  for (size_t i = 0; i < characters.size(); ++i) {
    PyUnicode_WRITE(PyUnicode_2BYTE_KIND, PyUnicode_DATA(text.Get()), 2 * i, characters[i]);
    PyUnicode_WRITE(PyUnicode_2BYTE_KIND, PyUnicode_DATA(text.Get()), 2 * i + 1, '\n');
  }
  const TPyRef bytes(CallCodec(Encoder, text.Get(), "ignore", &PyBytes_Type));
  if (!bytes) RaisePendingPythonError();
  const auto* at = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(bytes.Get()));
  const auto* end = at + PyBytes_GET_SIZE(bytes.Get());
  size_t index = 0;
  while (at < end && index < characters.size()) {
    const auto* next =
        static_cast<const unsigned char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (next == nullptr) break;
    for (const TTextDifference& run : runs) {
      const int size = CodeSize(run.Code);
      if (run.Use != TDifferenceUse::Split || next - at < size) continue;
      uint32_t code = 0;
      for (int i = 0; i < size; ++i) code = code << 8 | at[i];
      if (IndexInRun(run, code) >= 0) Filter.Of[characters[index]] = TWriteFilter::Refused;
    }
    at = next + 1;
    ++index;
  }
  if (index != characters.size() || at != end)
    throw Exception("the codec " + std::string(Codec.Codec) +
                    " writes a line feed inside another character's code");
}

// The filter of a set with a table of differences, made at its first use
// and kept (under the interpreter's lock) for the process; of a set
// without one, the surrogates alone.
const TWriteFilter& WriteFilterOf(const TPythonTextCodec& Codec, PyObject* Encoder) {
  static std::vector<std::pair<const TTextDifference*, std::unique_ptr<TWriteFilter>>> made;
  const TTextDifference* key = Codec.Differences.Runs.data();
  for (const auto& [runs, filter] : made)
    if (runs == key) return *filter;
  auto filter = std::make_unique<TWriteFilter>();
  for (Py_UCS4 c = 0xD800; c <= 0xDFFF; ++c)
    filter->Of[c] = IsEscape(c) ? TWriteFilter::Flagged : TWriteFilter::Refused;
  for (const TTextDifference& run : Codec.Differences.Runs)
    if (run.Python != 0)
      for (Py_UCS4 i = 0; i < run.Count; ++i) filter->Of[run.Python + i] = TWriteFilter::Refused;
  for (const TTextDifference& run : Codec.Differences.Runs)
    if (IsServerWritten(run))
      for (Py_UCS4 i = 0; i < run.Count; ++i) filter->Of[run.Server + i] = TWriteFilter::Flagged;
  RefuseSplitWrites(Codec, Encoder, *filter);
  made.emplace_back(key, std::move(filter));
  return *made.back().second;
}

// The first character of Text from From that Filter flags, or -1: one look
// up a character, eight at a time.
template <class TUnit>
Py_ssize_t FirstFlaggedUnit(const TUnit* Units, Py_ssize_t From, Py_ssize_t Length,
                            const TWriteFilter& Filter) {
  Py_ssize_t i = From;
  if constexpr (sizeof(TUnit) < 4) {
    const uint8_t* of = Filter.Of.data();
    for (; i + 8 <= Length; i += 8) {
      const TUnit* at = Units + i;
      if ((of[at[0]] | of[at[1]] | of[at[2]] | of[at[3]] | of[at[4]] | of[at[5]] | of[at[6]] |
           of[at[7]]) != 0)
        break;
    }
  }
  for (; i < Length; ++i)
    if (Filter[Units[i]] != TWriteFilter::AsIs) return i;
  return -1;
}

Py_ssize_t FirstFlagged(PyObject* Text, Py_ssize_t From, const TWriteFilter& Filter) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const void* units = PyUnicode_DATA(Text);
  switch (PyUnicode_KIND(Text)) {
    case PyUnicode_1BYTE_KIND:
      return FirstFlaggedUnit(static_cast<const Py_UCS1*>(units), From, length, Filter);
    case PyUnicode_2BYTE_KIND:
      return FirstFlaggedUnit(static_cast<const Py_UCS2*>(units), From, length, Filter);
    default:
      return FirstFlaggedUnit(static_cast<const Py_UCS4*>(units), From, length, Filter);
  }
}

// The code the server writes a flagged character as that is neither
// refused nor an escape.
uint32_t ServerCodeOf(const TTextDifferences& Differences, Py_UCS4 Character) {
  int64_t index = -1;
  const TTextDifference* run =
      RunOfCharacter(Differences, Differences.ByServer, &TTextDifference::Server, Character,
                     [](const TTextDifference& r) { return IsServerWritten(r); }, index);
  return run != nullptr ? CodeOfRun(*run, uint32_t(index)) : Character;
}

// Code's bytes, the first highest, appended to Out.
void AppendCode(uint32_t Code, std::string& Out) {
  for (int shift = (CodeSize(Code) - 1) * 8; shift >= 0; shift -= 8)
    Out.push_back(static_cast<char>((Code >> shift) & 0xFF));
}

// The position of the first surrogate in Text (but an escape where
// Escapes), or -1.
Py_ssize_t FirstSurrogate(PyObject* Text, bool Escapes) {
  if (PyUnicode_KIND(Text) == PyUnicode_1BYTE_KIND) return -1;
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(Text); i < n; ++i) {
    const Py_UCS4 unit = PyUnicode_READ(kind, units, i);
    if (unit >= 0xD800 && unit <= 0xDFFF && !(Escapes && IsEscape(unit))) return i;
  }
  return -1;
}

// The position of the first character beyond U+FFFF in Text, or -1.
Py_ssize_t BeyondBasicPlane(PyObject* Text) {
  if (PyUnicode_KIND(Text) != PyUnicode_4BYTE_KIND) return -1;
  const Py_UCS4* units = PyUnicode_4BYTE_DATA(Text);
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  for (Py_ssize_t i = 0; i < length; ++i)
    if (units[i] > 0xFFFF) return i;
  return -1;
}

// Where the escapes of Text, written as Bytes, do not read back as Text:
// the escape whose byte joins a code the set reads a character from (or,
// in UTF-8, a UTF-8 form), or -1 where Bytes read back as Text. The reading
// is DecodePythonText's own, so a byte is written from its escape exactly
// where that byte reads as the escape.
Py_ssize_t MisreadEscape(const TPythonTextCodec& Codec, PyObject* Text, PyObject* Bytes) {
  TPyRef back(DecodePythonText(Codec, PyBytes_AS_STRING(Bytes), PyBytes_GET_SIZE(Bytes)));
  if (!back) RaisePendingPythonError();
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const Py_ssize_t read = PyUnicode_GET_LENGTH(back.Get());
  Py_ssize_t at = 0;
  while (at < length && at < read &&
         PyUnicode_READ_CHAR(Text, at) == PyUnicode_READ_CHAR(back.Get(), at))
    ++at;
  if (at == length && at == read) return -1;
  // The text agrees up to the code the escape begins or ends, so the
  // nearest escape at or before the first difference (else after it).
  for (Py_ssize_t i = std::min(at, length - 1); i >= 0; --i)
    if (IsEscape(PyUnicode_READ_CHAR(Text, i))) return i;
  for (Py_ssize_t i = at; i < length; ++i)
    if (IsEscape(PyUnicode_READ_CHAR(Text, i))) return i;
  return std::min(at, length - 1);
}

// Where in Text the escapes, written as Bytes, break a code of a set the
// server takes only as whole codes (TWholeCodes), refusing any other
// ("Malformed string") whatever character a code reads as: the escape
// whose byte begins the first code it refuses; else -1. A lead byte (the
// set's Lead runs) needs a byte after it, any byte in most sets; in
// GB_2312 (Pairs) a second from the same range, and no other byte from
// 0x80 stands alone. A text of these sets' own characters is whole codes,
// so only escapes can break it: an escape of a lead byte at the end, and
// in GB_2312 one before a byte that is no lead or one of a byte that is no
// lead.
Py_ssize_t BrokenCodeEscape(const TPythonTextCodec& Codec, PyObject* Text, PyObject* Bytes) {
  // The server stores the bytes of a column of set NONE or OCTETS as they
  // are.
  if (Codec.AnyBytes) return -1;
  const TCharsetCodec* entry = FindCharsetCodec(Codec.Charset);
  if (entry == nullptr || entry->WholeCodes == TWholeCodes::No) return -1;
  const bool pairs = entry->WholeCodes == TWholeCodes::Pairs;
  const auto* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(Bytes));
  const Py_ssize_t size = PyBytes_GET_SIZE(Bytes);
  const TTextDifferences& differences = Codec.Differences;
  Py_ssize_t at = 0;
  while (at < size) {
    if (data[at] < 0x80) {
      ++at;
    } else if (IsLeadByte(data[at], differences)) {
      if (at + 1 == size || (pairs && !IsLeadByte(data[at + 1], differences))) break;
      at += 2;
    } else if (pairs) {
      break;
    } else {
      ++at;
    }
  }
  if (at == size) return -1;
  // The characters before are the reading of the whole codes before (the
  // bytes read back as Text), so the next is the escape of the byte at
  // (the nearest escape before, were the reading ever to end elsewhere).
  TPyRef before(DecodePythonText(Codec, PyBytes_AS_STRING(Bytes), at));
  if (!before) RaisePendingPythonError();
  const Py_ssize_t position = PyUnicode_GET_LENGTH(before.Get());
  for (Py_ssize_t i = std::min(position, PyUnicode_GET_LENGTH(Text) - 1); i >= 0; --i)
    if (IsEscape(PyUnicode_READ_CHAR(Text, i))) return i;
  return position;
}

// Text encoded in a UTF-8 codec into Bytes; else the position of the first
// character the set cannot hold (Bytes empty).
Py_ssize_t EncodeUTF8OrRefusal(const TPythonTextCodec& Codec, PyObject* Text, TPyRef& Bytes) {
  Py_ssize_t refused = Codec.BasicPlaneOnly ? BeyondBasicPlane(Text) : -1;
  // The escapes of a set that holds any bytes are the text's own; UTF8
  // and UNICODE_FSS hold no byte that is no UTF-8, so take no escape.
  const bool escapes = refused < 0 && HoldsEscapes(Text);
  const bool asBytes = escapes && HoldsAnyBytes(Codec);
  // UTF-8 holds no surrogate but, where it takes the text's escapes, an
  // escape; any other is found here: the encoder would ask the registry
  // for its "strict" or "surrogateescape" there, where any handler may be
  // registered under either name.
  if (refused < 0) refused = FirstSurrogate(Text, asBytes);
  if (refused < 0) {
    Bytes.Reset(
        PyUnicode_AsEncodedString(Text, Codec.Codec, asBytes ? "surrogateescape" : "strict"));
    if (Bytes) {
      // An escape is written only as a byte that reads back as that escape.
      refused = escapes ? MisreadEscape(Codec, Text, Bytes.Get()) : -1;
    } else {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) RaisePendingPythonError();
      refused = TakeUnicodeErrorStart(PyUnicodeEncodeError_GetStart);
    }
  }
  if (refused >= 0) Bytes.Reset();
  return refused;
}

// Text written strictly by Encoder, a set's kept encoder, into Bytes: -1;
// else the position of the character it stopped at, which it cannot write
// (Bytes empty, no Python error left). Its "strict" is its own: no codec
// here asks the registry for a handler to refuse a character it writes.
// Any other error is raised.
Py_ssize_t EncodeStrictly(PyObject* Encoder, PyObject* Text, TPyRef& Bytes) {
  Bytes = CallCodec(Encoder, Text, nullptr, &PyBytes_Type);
  if (Bytes) return -1;
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) RaisePendingPythonError();
  return std::clamp<Py_ssize_t>(TakeUnicodeErrorStart(PyUnicodeEncodeError_GetStart), 0,
                                std::max<Py_ssize_t>(PyUnicode_GET_LENGTH(Text) - 1, 0));
}

// Which ASCII characters a set's codec writes as their own byte, asked of
// its kept encoder a character at a time, once for the process (under the
// interpreter's lock): DOS864's writes no '%'.
struct TAsciiWrites {
  std::array<bool, 128> AsIs{};
  bool All = false;
};

const TAsciiWrites& AsciiWritesOf(const TPythonTextCodec& Codec, PyObject* Encoder) {
  static std::array<std::unique_ptr<TAsciiWrites>, CharsetCodecCount> made;
  std::unique_ptr<TAsciiWrites>& writes = made[static_cast<size_t>(Codec.Set)];
  if (writes) return *writes;
  auto fresh = std::make_unique<TAsciiWrites>();
  fresh->All = true;
  for (int c = 0; c < 128; ++c) {
    const char ascii = static_cast<char>(c);
    TPyRef text(PyUnicode_DecodeASCII(&ascii, 1, nullptr)), bytes;
    if (!text) RaisePendingPythonError();
    fresh->AsIs[c] = EncodeStrictly(Encoder, text.Get(), bytes) < 0 &&
                     PyBytes_GET_SIZE(bytes.Get()) == 1 &&
                     PyBytes_AS_STRING(bytes.Get())[0] == ascii;
    fresh->All = fresh->All && fresh->AsIs[c];
  }
  // The encoder is Python's: a call made inside this one may have made them.
  if (!writes) writes = std::move(fresh);
  return *writes;
}

// Characters From to To of Text (none of which its filter flags) written
// strictly by Encoder, appended to Out, ASCII that the codec writes as its
// own bytes without it: -1; else the position in Text of the character it
// cannot write.
Py_ssize_t AppendEncoded(PyObject* Encoder, const TAsciiWrites& Ascii, PyObject* Text,
                         Py_ssize_t From, Py_ssize_t To, std::string& Out) {
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  Py_ssize_t plain = From;
  while (plain < To) {
    const Py_UCS4 unit = PyUnicode_READ(kind, units, plain);
    if (unit >= 0x80 || !Ascii.AsIs[unit]) break;
    ++plain;
  }
  for (Py_ssize_t i = From; i < plain; ++i)
    Out.push_back(static_cast<char>(PyUnicode_READ(kind, units, i)));
  if (plain == To) return -1;
  TPyRef part(PyUnicode_Substring(Text, plain, To)), bytes;
  if (!part) RaisePendingPythonError();
  const Py_ssize_t stop = EncodeStrictly(Encoder, part.Get(), bytes);
  if (stop >= 0) return plain + stop;
  Out.append(PyBytes_AS_STRING(bytes.Get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get())));
  return -1;
}

// Text encoded in the codec of a set other than UTF-8 into Bytes; else the
// position of the first character the set cannot hold (Bytes empty). The
// codec writes the text between the characters its filter flags; each
// flagged one is written here: an escape as its byte, a character the
// server writes as a code Python does not as that code. No handler of the
// registry writes any of them, so none registered under any name changes
// what is stored.
Py_ssize_t EncodeInSetByCodec(const TPythonTextCodec& Codec, PyObject* Text, TPyRef& Bytes);

// The byte a set of one byte a code writes each character it reads as (but
// an escape), made once for the process (under the interpreter's lock)
// from what EncodeInSetByCodec writes each alone: no other character is
// written in the set, and a text of none but these is written without the
// codec, one look-up a character.
struct TByteWrites {
  std::array<int16_t, 256> Low;                    // below U+0100; -1: none
  std::vector<std::pair<Py_UCS4, uint8_t>> High;   // the others, in order

  int operator[](Py_UCS4 Character) const {
    if (Character < 0x100) return Low[Character];
    const auto at =
        std::lower_bound(High.begin(), High.end(), std::make_pair(Character, uint8_t(0)));
    return at != High.end() && at->first == Character ? at->second : -1;
  }
};

const TByteWrites& ByteWritesOf(const TPythonTextCodec& Codec, const TCharsetCodec& Set) {
  static std::array<std::unique_ptr<TByteWrites>, CharsetCodecCount> made;
  std::unique_ptr<TByteWrites>& writes = made[static_cast<size_t>(&Set - CharsetCodecs)];
  if (writes) return *writes;
  const TByteReadings* readings = ByteReadingsOf(Set);
  if (readings == nullptr) RaisePendingPythonError();
  auto fresh = std::make_unique<TByteWrites>();
  fresh->Low.fill(-1);
  for (const Py_UCS4 character : readings->Of[TByteReadings::Value]) {
    if (IsEscape(character) || (*fresh)[character] >= 0) continue;
    TPyRef text(PyUnicode_FromOrdinal(static_cast<int>(character))), bytes;
    if (!text) RaisePendingPythonError();
    if (EncodeInSetByCodec(Codec, text.Get(), bytes) >= 0 || PyBytes_GET_SIZE(bytes.Get()) != 1)
      continue;
    const auto byte = static_cast<uint8_t>(PyBytes_AS_STRING(bytes.Get())[0]);
    if (character < 0x100)
      fresh->Low[character] = byte;
    else
      fresh->High.emplace_back(character, byte);
  }
  std::sort(fresh->High.begin(), fresh->High.end());
  // The codec is Python's: a call made inside this one may have made them.
  if (!writes) writes = std::move(fresh);
  return *writes;
}

// Text written by Writes into Bytes; false (Bytes untouched) where it holds
// a character they do not write.
bool WriteEachCharacter(const TByteWrites& Writes, PyObject* Text, TPyRef& Bytes) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  TPyRef bytes(PyBytes_FromStringAndSize(nullptr, length));
  if (!bytes) RaisePendingPythonError();
  char* out = PyBytes_AS_STRING(bytes.Get());
  for (Py_ssize_t i = 0; i < length; ++i) {
    const int byte = Writes[PyUnicode_READ(kind, units, i)];
    if (byte < 0) return false;
    out[i] = static_cast<char>(byte);
  }
  Bytes = std::move(bytes);
  return true;
}

Py_ssize_t EncodeInSetByCodec(const TPythonTextCodec& Codec, PyObject* Text, TPyRef& Bytes) {
  const TPyRef encoder(KeptCodec(TTextCodecUse::Encoder, Codec));
  if (!encoder) RaisePendingPythonError();
  // A text none of whose characters its filter flags is the codec's alone.
  // A set without a table flags only surrogates, which no codec writes: its
  // text goes to the codec unlooked at, and the walk starts where the codec
  // stops at a surrogate.
  const TWriteFilter& filter = WriteFilterOf(Codec, encoder.Get());
  Py_ssize_t flagged = Codec.Differences.empty() ? -1 : FirstFlagged(Text, 0, filter);
  if (flagged < 0) {
    const Py_ssize_t stop = EncodeStrictly(encoder.Get(), Text, Bytes);
    if (stop < 0) return -1;
    const Py_UCS4 stopped = PyUnicode_READ_CHAR(Text, stop);
    if (!Codec.Differences.empty() || stopped < 0xD800 || stopped > 0xDFFF) return stop;
    flagged = stop;
  }
  const TAsciiWrites& ascii = AsciiWritesOf(Codec, encoder.Get());
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  std::string out;
  out.reserve(static_cast<size_t>(length));
  bool escapes = false;
  for (Py_ssize_t at = 0, i = flagged;; i = FirstFlagged(Text, i + 1, filter)) {
    const Py_ssize_t stop =
        AppendEncoded(encoder.Get(), ascii, Text, at, i < 0 ? length : i, out);
    if (stop >= 0) return stop;
    if (i < 0) break;
    const Py_UCS4 unit = PyUnicode_READ_CHAR(Text, i);
    if (filter[unit] == TWriteFilter::Refused || (Codec.NoEscapes && IsEscape(unit))) return i;
    if (IsEscape(unit)) {
      out.push_back(static_cast<char>(unit - 0xDC00));
      escapes = true;
    } else {
      AppendCode(ServerCodeOf(Codec.Differences, unit), out);
    }
    at = i + 1;
  }
  Bytes.Reset(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
  if (!Bytes) RaisePendingPythonError();
  if (!escapes) return -1;
  // An escape is written only as a byte that reads back as that escape, in
  // a code the server takes.
  Py_ssize_t misread = MisreadEscape(Codec, Text, Bytes.Get());
  if (misread < 0) misread = BrokenCodeEscape(Codec, Text, Bytes.Get());
  if (misread >= 0) Bytes.Reset();
  return misread;
}

// Text encoded in the codec of a set other than UTF-8 into Bytes; else the
// position of the first character the set cannot hold (Bytes empty): a set
// of one byte a code writes a text of the characters it reads by its table,
// any other text (an escape, a character refused) by EncodeInSetByCodec.
Py_ssize_t EncodeInSetOrRefusal(const TPythonTextCodec& Codec, PyObject* Text, TPyRef& Bytes) {
  const TCharsetCodec* set = Codec.Set >= 0 ? &CharsetCodecs[Codec.Set] : nullptr;
  if (set != nullptr && set->LongestCode == 1 &&
      WriteEachCharacter(ByteWritesOf(Codec, *set), Text, Bytes))
    return -1;
  return EncodeInSetByCodec(Codec, Text, Bytes);
}

Py_ssize_t EncodeOrRefusal(const TPythonTextCodec& Codec, PyObject* Text, TPyRef& Bytes) {
  return std::strcmp(Codec.Codec, "utf-8") == 0 ? EncodeUTF8OrRefusal(Codec, Text, Bytes)
                                                : EncodeInSetOrRefusal(Codec, Text, Bytes);
}

}  // namespace

PyObject* EncodePythonText(const TPythonTextCodec& Codec, PyObject* Text) {
  if (Codec.NoCodec) throw Exception(NoCodecMessage(Codec));
  TPyRef bytes;
  Py_ssize_t refused = EncodeOrRefusal(Codec, Text, bytes);
  // A refusal is named at the text's first character the set cannot hold:
  // the text before the one found is asked again (a refused text only, so
  // a text written costs nothing more), until nothing before is refused.
  for (Py_ssize_t earlier = refused; earlier > 0;) {
    TPyRef head(PyUnicode_Substring(Text, 0, refused));
    if (!head) RaisePendingPythonError();
    TPyRef unused;
    earlier = EncodeOrRefusal(Codec, head.Get(), unused);
    if (earlier >= 0) refused = earlier;
  }
  if (refused >= 0) throw Exception(UnencodableTextMessage(Codec, Text, refused));
  return bytes.Release();
}

PyObject* EncodePythonTextIn(const TPythonTextCodec& Codec, PyObject* Text,
                             const std::string& Where) {
  try {
    return EncodePythonText(Codec, Text);
  } catch (const EPythonError&) {
    throw;
  } catch (Exception& e) {
    e.Message = "in " + Where + ", " + e.Message;
    throw;
  }
}

namespace python_text_codec {

bool WritesAsciiAsIs(const TPythonTextCodec& Codec) {
  if (Codec.NoCodec || !Codec.Differences.empty() || Codec.Set < 0) return false;
  const TPyRef encoder(KeptCodec(TTextCodecUse::Encoder, Codec));
  if (!encoder) RaisePendingPythonError();
  return AsciiWritesOf(Codec, encoder.Get()).All;
}

}  // namespace python_text_codec

std::string StatementTextOf(const TPythonTextCodec& Codec, PyObject* Text,
                            const std::string& Where) {
  const bool utf8 = std::strcmp(Codec.Codec, "utf-8") == 0;
  // ASCII is its own UTF-8, and the bytes of a set that writes it as it is.
  if (PyUnicode_IS_ASCII(Text) && (utf8 || WritesAsciiAsIs(Codec)))
    return std::string(static_cast<const char*>(PyUnicode_DATA(Text)),
                       static_cast<size_t>(PyUnicode_GET_LENGTH(Text)));
  // UTF-8 holds every character but a lone surrogate (UNICODE_FSS none
  // beyond U+FFFF, which only a str of the widest kind holds): written
  // straight into the bytes sent, leaving no UTF-8 copy on the caller's str.
  // Anything else is encoded, once.
  if (utf8 && !(Codec.BasicPlaneOnly && PyUnicode_KIND(Text) == PyUnicode_4BYTE_KIND)) {
    std::string bytes(UTF8Size(Text), '\0');
    const Py_ssize_t count = EncodeUTF8Into(Text, bytes.data());
    if (count >= 0) {
      bytes.resize(static_cast<size_t>(count));
      return bytes;
    }
  }
  // What the text reaches (a literal's column, a name) is the server's to
  // tell, not the module's: written as a value of an untold column is
  // (ColumnTextCodec), so that on a connection in a named set, whose server
  // converts an escape's byte into the set of the column or name it reaches,
  // the escape is refused as a parameter's is; a text that holds none is
  // written alike either way.
  const TPyRef bytes(EncodePythonTextIn(ColumnTextCodec(Codec, nullptr), Text, Where));
  return std::string(PyBytes_AS_STRING(bytes.Get()),
                     static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get())));
}
