// Reading text: the bytes of a value, a name or a server text in a set as a
// str, as the server reads them (a set of one byte a code through its
// table of each byte's reading, any other through its kept decoder), each
// code the server reads no character from as its escapes.
#include "python/Python_TextCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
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

// A character Python read, as the server reads its code: appended to Out,
// its code's bytes escaped where the server reads nothing.
void AppendAsServerReads(std::vector<Py_UCS4>& Out, Py_UCS4 Character,
                         const TTextDifferences& Differences);

// A byte of a code no character is read from, appended to Out: from 0x80
// the lone surrogate that "surrogateescape" makes of it, below as the set
// reads the byte alone (Escape); or (in a server text) U+FFFD.
void AppendUnreadByte(std::vector<Py_UCS4>& Out, uint32_t Byte,
                      const TTextDifferences& Differences, bool Escape) {
  if (!Escape)
    Out.push_back(0xFFFD);
  else if (Byte >= 0x80)
    Out.push_back(0xDC00 + Byte);
  else
    AppendAsServerReads(Out, Byte, Differences);
}

void AppendAsServerReads(std::vector<Py_UCS4>& Out, Py_UCS4 Character,
                         const TTextDifferences& Differences) {
  int64_t index = -1;
  const TTextDifference* run =
      RunOfCharacter(Differences, Differences.ByPython, &TTextDifference::Python, Character,
                     [](const TTextDifference& r) { return r.Use != TDifferenceUse::Refused; },
                     index);
  if (run == nullptr) {
    Out.push_back(Character);
  } else if (run->Server != 0) {
    Out.push_back(run->Server + Py_UCS4(index));
  } else {
    const uint32_t code = CodeOfRun(*run, uint32_t(index));
    for (int shift = (CodeSize(code) - 1) * 8; shift >= 0; shift -= 8)
      AppendUnreadByte(Out, (code >> shift) & 0xFF, Differences, true);
  }
}

// The code at Data (Size bytes) that Python's codec does not read, or that
// is split from what it reads, as the server reads it: its character
// appended to Out, or where the server reads none its bytes (see
// AppendUnreadByte); the number of bytes taken.
Py_ssize_t AppendUnread(std::vector<Py_UCS4>& Out, const unsigned char* Data, Py_ssize_t Size,
                        const TTextDifferences& Differences, bool Split,
                        bool Escape, bool Unconverted) {
  int64_t index = -1;
  const TTextDifference* run = RunOfCode(Data, Size, Split, Differences, index);
  Py_ssize_t size = run != nullptr ? CodeSize(run->Code) : ServerCodeSize(Data, Size, Differences);
  // Bytes nothing converts (a column of set NONE or OCTETS) keep a code the
  // server reads as another code's character as their escapes: read as
  // that character, they would write back as the other code.
  const bool alias = Unconverted && run != nullptr && run->Use == TDifferenceUse::Read;
  if (run != nullptr && run->Server != 0 && !alias)
    Out.push_back(run->Server + Py_UCS4(index));
  else
    for (Py_ssize_t i = 0; i < size; ++i) AppendUnreadByte(Out, Data[i], Differences, Escape);
  return size;
}

// Where the first code split from what Python reads begins in the Size
// bytes at Data (walked code by code as the server reads them), or Size.
Py_ssize_t FindSplit(const unsigned char* Data, Py_ssize_t Size,
                     const TTextDifferences& Differences) {
  Py_ssize_t at = 0;
  int64_t index = -1;
  while (at < Size) {
    const Py_ssize_t size = ServerCodeSize(Data + at, Size - at, Differences);
    if (RunOfCode(Data + at, size, true, Differences, index) != nullptr) break;
    at += size;
  }
  return at;
}

// Set's readings; null with a Python error. No byte the codec cannot read
// is handed to its decoder: a one-byte codec's decoder asks the registry
// for the handler of its errors, "strict" too, which any code may register
// (a profile function while the table is made, another thread), and
// whatever answered would be kept for the process. Its encoder refuses
// without one, and ignores a character it cannot write by itself: the
// bytes it writes any character of the basic plane as are the bytes the
// codec reads (each reads as the one character that writes back as it),
// and only those are decoded, strictly.
std::unique_ptr<TByteReadings> MakeByteReadings(const TCharsetCodec& Set) {
  const TPyRef decoder(KeptCodec(TTextCodecUse::Decoder, Set));
  const TPyRef encoder(decoder ? KeptCodec(TTextCodecUse::Encoder, Set) : TPyRef());
  if (!encoder) return nullptr;
  TPyRef characters(PyUnicode_New(0x10000 - 0x800, 0xFFFF));
  if (!characters) return nullptr;
  for (Py_UCS4 c = 0, at = 0; c <= 0xFFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF)
      PyUnicode_WRITE(PyUnicode_2BYTE_KIND, PyUnicode_DATA(characters.Get()), at++, c);
  const TPyRef written(CallCodec(encoder.Get(), characters.Get(), "ignore", &PyBytes_Type));
  if (!written) return nullptr;
  std::array<bool, 256> readable{};
  for (Py_ssize_t i = 0; i < PyBytes_GET_SIZE(written.Get()); ++i)
    readable[static_cast<unsigned char>(PyBytes_AS_STRING(written.Get())[i])] = true;
  std::string bytes;
  for (unsigned byte = 0; byte < 256; ++byte)
    if (readable[byte]) bytes.push_back(static_cast<char>(byte));
  const TPyRef input(
      PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  const TPyRef text(input ? CallCodec(decoder.Get(), input.Get(), nullptr, &PyUnicode_Type)
                          : TPyRef());
  if (!text) return nullptr;
  const TPyRef back(CallCodec(encoder.Get(), text.Get(), nullptr, &PyBytes_Type));
  if (!back) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
    PyErr_Clear();
  }
  if (!back || PyUnicode_GET_LENGTH(text.Get()) != static_cast<Py_ssize_t>(bytes.size()) ||
      PyBytes_GET_SIZE(back.Get()) != static_cast<Py_ssize_t>(bytes.size()) ||
      std::memcmp(PyBytes_AS_STRING(back.Get()), bytes.data(), bytes.size()) != 0) {
    PyErr_Format(PyExc_SystemError, "the codec %s reads a byte as no character it writes as it",
                 Set.Codec);
    return nullptr;
  }
  auto readings = std::make_unique<TByteReadings>();
  std::vector<Py_UCS4> out;
  for (unsigned byte = 0, read = 0; byte < 256; ++byte) {
    const auto code = static_cast<unsigned char>(byte);
    for (uint8_t kind : {TByteReadings::Value, TByteReadings::Unconverted,
                         TByteReadings::ServerText}) {
      const bool escape = kind != TByteReadings::ServerText;
      out.clear();
      if (readable[byte])
        AppendAsServerReads(out, PyUnicode_READ_CHAR(text.Get(), read), Set.Differences);
      else
        AppendUnread(out, &code, 1, Set.Differences, false, escape,
                     kind == TByteReadings::Unconverted);
      if (out.size() != 1) {
        PyErr_Format(PyExc_SystemError, "the set %s reads the byte 0x%02X as %zu characters",
                     std::string(Set.Charset).c_str(), byte, out.size());
        return nullptr;
      }
      readings->Of[kind][byte] = out[0];
    }
    read += readable[byte];
  }
  return readings;
}

}  // namespace

namespace python_text_codec {

const TByteReadings* ByteReadingsOf(const TCharsetCodec& Set) {
  static std::array<std::unique_ptr<TByteReadings>, CharsetCodecCount> made;
  std::unique_ptr<TByteReadings>& readings = made[static_cast<size_t>(&Set - CharsetCodecs)];
  if (!readings) {
    // The codec is Python's: a call made inside this one (another thread,
    // a signal's handler) may have made them first, and a reader may be
    // using those.
    std::unique_ptr<TByteReadings> fresh = MakeByteReadings(Set);
    if (!fresh) return nullptr;
    if (!readings) readings = std::move(fresh);
  }
  return readings.get();
}

}  // namespace python_text_codec

namespace {

// Size bytes at Data, each read as Of reads it, as a new str; null with a
// Python error.
PyObject* ReadEachByte(const std::array<Py_UCS4, 256>& Of, const unsigned char* Data,
                       Py_ssize_t Size) {
  Py_UCS4 widest = 0;
  for (Py_ssize_t i = 0; i < Size; ++i) widest = std::max(widest, Of[Data[i]]);
  PyObject* text = PyUnicode_New(Size, widest);
  if (text == nullptr) return nullptr;
  const auto fill = [&](auto* Units) {
    using TUnit = std::remove_pointer_t<decltype(Units)>;
    for (Py_ssize_t i = 0; i < Size; ++i) Units[i] = static_cast<TUnit>(Of[Data[i]]);
  };
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: fill(PyUnicode_1BYTE_DATA(text)); break;
    case PyUnicode_2BYTE_KIND: fill(PyUnicode_2BYTE_DATA(text)); break;
    default: fill(PyUnicode_4BYTE_DATA(text)); break;
  }
  return text;
}

// Size bytes at Data read by Decoder, the decoder of a set of several bytes
// a code, called strict (its own default, which it keeps to itself: no
// error handler is looked up): the str; else null, with Stop where the
// codec met a code it cannot read (no Python error left), or with Stop -1
// and the Python error that stopped it (memory).
TPyRef DecodeStrictly(PyObject* Decoder, const char* Data, Py_ssize_t Size, Py_ssize_t& Stop) {
  Stop = -1;
  TPyRef input(PyBytes_FromStringAndSize(Data, Size));
  TPyRef result(input ? PyObject_CallOneArg(Decoder, input.Get()) : nullptr);
  TPyRef text;
  if (result) {
    PyObject* read = PyTuple_Check(result.Get()) && PyTuple_GET_SIZE(result.Get()) == 2
                         ? PyTuple_GET_ITEM(result.Get(), 0)
                         : nullptr;
    if (read != nullptr && PyUnicode_Check(read)) {
      Py_INCREF(read);
      text.Reset(read);
    } else {
      PyErr_SetString(PyExc_TypeError, "a text decoder returned no (str, int) tuple");
    }
  } else if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
    Stop = std::clamp<Py_ssize_t>(TakeUnicodeErrorStart(PyUnicodeDecodeError_GetStart), 0,
                                  Size - 1);
  }
  return text;
}

// Each character of Text (the codec's reading) as the server reads its code.
void AppendRead(std::vector<Py_UCS4>& Out, PyObject* Text, const TTextDifferences& Differences) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  for (Py_ssize_t i = 0; i < length; ++i)
    AppendAsServerReads(Out, PyUnicode_READ(kind, units, i), Differences);
}

// Whether the codec of Set, a set of several bytes a code (each code of
// more than one byte beginning with a byte from 0x80), reads each byte
// below 0x80 as the ASCII character of its number: asked of Decoder once
// for the process. 1 or 0; -1 with a Python error.
int ReadsAsciiAsIs(const TCharsetCodec& Set, PyObject* Decoder) {
  static std::array<int8_t, CharsetCodecCount> known{};
  int8_t& asIs = known[static_cast<size_t>(&Set - CharsetCodecs)];
  if (asIs == 0) {
    char ascii[128];
    for (int i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
    Py_ssize_t stop = -1;
    TPyRef text(DecodeStrictly(Decoder, ascii, sizeof ascii, stop));
    if (!text && stop < 0) return -1;
    asIs = text && PyUnicode_IS_ASCII(text.Get()) &&
                   PyUnicode_GET_LENGTH(text.Get()) == sizeof ascii &&
                   std::memcmp(PyUnicode_DATA(text.Get()), ascii, sizeof ascii) == 0
               ? 1
               : -1;
  }
  return asIs > 0 ? 1 : 0;
}

// The codes that readings found a set's codec cannot read, each by the
// bytes the codec judged it by (the longest code's, fewer at the stretch's
// end), so that one met again where a code begins is not handed to the
// codec again: kept for the process (under the interpreter's lock), up to
// MostUnreadKept a set, so that a text read again (a text written back is
// read again by the write's check) hands its codec none of them.
constexpr size_t MostUnreadKept = size_t(1) << 16;

class TUnreadSeen {
public:
  TUnreadSeen(const TCharsetCodec* Set, const unsigned char* Bytes, Py_ssize_t Split,
              int LongestCode)
      : keys_(Set != nullptr ? KeptOf(*Set) : own_), bytes_(Bytes), split_(Split),
        longest_(LongestCode) {}
  bool Holds(Py_ssize_t At) const { return keys_.count(KeyAt(At)) != 0; }
  void Add(Py_ssize_t At) {
    if (keys_.size() < MostUnreadKept) keys_.insert(KeyAt(At));
  }

private:
  static std::unordered_set<uint64_t>& KeptOf(const TCharsetCodec& Set) {
    static std::array<std::unordered_set<uint64_t>, CharsetCodecCount> kept;
    return kept[static_cast<size_t>(&Set - CharsetCodecs)];
  }

  uint64_t KeyAt(Py_ssize_t At) const {
    const Py_ssize_t size = std::min<Py_ssize_t>(longest_, split_ - At);
    uint64_t key = static_cast<uint64_t>(size) << 32;
    for (Py_ssize_t i = 0; i < size; ++i) key |= uint64_t(bytes_[At + i]) << (8 * i);
    return key;
  }

  std::unordered_set<uint64_t> own_;
  std::unordered_set<uint64_t>& keys_;
  const unsigned char* bytes_;
  Py_ssize_t split_;
  int longest_;
};

// The bytes handed to the codec at first after a code it cannot read; twice
// as many after each call that reads them all.
constexpr Py_ssize_t FirstWindow = 32;

// The bytes from At to Split (a stretch without split codes; Size to the
// text's end) of Set, a set of several bytes a code (null: of no more than
// four), read after the codec's strict call over them stopped at Stop
// (from At), appended to Out: each code the codec cannot read as
// AppendUnread reads it, the codes between read by strict calls of Decoder.
// A codec that stops raises an error holding a copy of all it was handed,
// so a call over the rest of the text after each such code would copy the
// rest each time: it is handed a window of the text instead, which grows
// while it reads it all and starts small again after such a code, so that
// no byte is handed to it more than a few times. A window's end may cut a
// code: where the codec stops within the longest code's bytes of it, the
// code is read again from its start in the next window. ASCII, where the
// codec reads it as it is, and a code it could not read before
// (TUnreadSeen) are read without it. Where the reading ends (past Split
// where the last code reaches past it); -1 with a Python error.
Py_ssize_t ReadPastUnreadCodes(const TPythonTextCodec& Codec, const TCharsetCodec* Set,
                               PyObject* Decoder, const unsigned char* Bytes, Py_ssize_t At,
                               Py_ssize_t Split, Py_ssize_t Size, Py_ssize_t Stop, bool Escape,
                               bool Unconverted, std::vector<Py_UCS4>& Out) {
  const auto* data = reinterpret_cast<const char*>(Bytes);
  const int longest = Set != nullptr ? Set->LongestCode : 4;
  const int asciiAsIs = Set != nullptr ? ReadsAsciiAsIs(*Set, Decoder) : 0;
  if (asciiAsIs < 0) return -1;
  TUnreadSeen seen(Set, Bytes, Split, longest);
  Py_ssize_t window = FirstWindow;
  // The next call reads up to Limit, where the codec stopped before (at a
  // code it cannot read where Unread); none where Limit is below At.
  Py_ssize_t limit = At + Stop;
  bool unread = true;
  while (At < Split) {
    if (limit == At) {
      if (unread) {
        seen.Add(At);
        At += AppendUnread(Out, Bytes + At, Size - At, Codec.Differences, false, Escape,
                           Unconverted);
        window = FirstWindow;
      }
      limit = -1;
      continue;
    }
    if (asciiAsIs != 0 && Bytes[At] < 0x80) {
      const Py_ssize_t known = limit > At ? limit : Split;
      for (; At < known && Bytes[At] < 0x80; ++At)
        AppendAsServerReads(Out, Bytes[At], Codec.Differences);
      continue;
    }
    if (limit < At && seen.Holds(At)) {
      limit = At;
      unread = true;
      continue;
    }
    const Py_ssize_t end = limit > At ? limit : std::min(Split, At + window);
    Py_ssize_t stop = -1;
    TPyRef part(DecodeStrictly(Decoder, data + At, end - At, stop));
    if (part) {
      AppendRead(Out, part.Get(), Codec.Differences);
      if (limit < At) window = std::min(2 * window, Split - At);
      At = end;
      continue;
    }
    if (stop < 0) return -1;
    // A stop within a code's length of the window's end may be the cut's.
    const bool cut = limit < At && end < Split && end - (At + stop) < longest;
    if (cut && stop == 0) {
      window = 2 * (end - At);
      continue;
    }
    limit = At + stop;
    unread = !cut;
  }
  return At;
}

// Size bytes at Data, in a set other than UTF-8, read as the server reads
// them: Python's codec reads up to a code it cannot read (or one split from
// what it reads), which the table of differences reads, or which reads as
// bytes no character is read from (Escape: see AppendUnreadByte). A set of
// one byte a code reads each byte as its readings say. A new str; null with
// a Python error. No error handler is called: a text the codec reads whole
// costs one strict call of it; past a code it cannot read, see
// ReadPastUnreadCodes.
PyObject* DecodeAsServer(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size,
                         bool Escape) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(Data);
  const bool unconverted = Escape && Codec.AnyBytes;
  const TCharsetCodec* set = Codec.Set >= 0 ? &CharsetCodecs[Codec.Set] : nullptr;
  if (set != nullptr && set->LongestCode == 1) {
    const TByteReadings* readings = ByteReadingsOf(*set);
    if (readings == nullptr) return nullptr;
    return ReadEachByte(readings->Of[!Escape      ? TByteReadings::ServerText
                                     : unconverted ? TByteReadings::Unconverted
                                                   : TByteReadings::Value],
                        bytes, Size);
  }
  const TPyRef decoder(KeptCodec(TTextCodecUse::Decoder, Codec));
  if (!decoder) return nullptr;
  const TTextDifferences& differences = Codec.Differences;
  const auto& runs = differences.Runs;
  const bool splits = std::any_of(runs.begin(), runs.end(), [](const TTextDifference& run) {
    return run.Use == TDifferenceUse::Split;
  });
  std::vector<Py_UCS4> out;
  Py_ssize_t at = 0, split = -1;
  while (at < Size) {
    if (split < at) split = splits ? at + FindSplit(bytes + at, Size - at, differences) : Size;
    if (at == split) {
      at += AppendUnread(out, bytes + at, Size - at, differences, true, Escape, unconverted);
      continue;
    }
    Py_ssize_t stop = -1;
    TPyRef part(DecodeStrictly(decoder.Get(), Data + at, split - at, stop));
    if (part && at == 0 && split == Size && differences.empty()) return part.Release();
    if (!part && stop < 0) return nullptr;
    // No byte gives more than one character.
    if (out.capacity() == 0) out.reserve(static_cast<size_t>(Size));
    if (part) {
      AppendRead(out, part.Get(), differences);
      at = split;
    } else {
      at = ReadPastUnreadCodes(Codec, set, decoder.Get(), bytes, at, split, Size, stop, Escape,
                               unconverted, out);
      if (at < 0) return nullptr;
    }
  }
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(),
                                   static_cast<Py_ssize_t>(out.size()));
}

// UNICODE_FSS text as the server hands out a character beyond U+FFFF: the
// UTF-8 forms of its two surrogates, read here as the one character. Empty
// with no Python error where the bytes hold a lone surrogate or are no
// UTF-8; the caller then reads them as any UTF-8 text.
TPyRef DecodeSurrogatePairs(const char* Data, Py_ssize_t Size) {
  TPyRef text(DecodeUTF8PassingSurrogates(Data, Size));
  if (!text) {
    if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) PyErr_Clear();
    return TPyRef();
  }
  // Only the form of a surrogate reads as one.
  if (PyUnicode_MAX_CHAR_VALUE(text.Get()) < 0xD800) return text;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text.Get());
  const int kind = PyUnicode_KIND(text.Get());
  const void* units = PyUnicode_DATA(text.Get());
  const auto high = [](Py_UCS4 u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](Py_UCS4 u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::vector<Py_UCS4> joined;
  joined.reserve(static_cast<size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4 unit = PyUnicode_READ(kind, units, i);
    const Py_UCS4 next = i + 1 < length ? PyUnicode_READ(kind, units, i + 1) : 0;
    if (high(unit) && low(next)) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (high(unit) || low(unit)) {
      return TPyRef();
    }
    joined.push_back(unit);
  }
  return TPyRef(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, joined.data(),
                                          static_cast<Py_ssize_t>(joined.size())));
}

}  // namespace

PyObject* DecodePythonText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  if (Codec.NoCodec) return PyUnicode_DecodeLatin1(Data, Size, nullptr);
  if (HoldsSurrogateForms(Codec, Data, Size)) {
    TPyRef joined(DecodeSurrogatePairs(Data, Size));
    if (joined) return joined.Release();
    if (PyErr_Occurred()) return nullptr;
  }
  if (std::strcmp(Codec.Codec, "utf-8") != 0) return DecodeAsServer(Codec, Data, Size, true);
  // A byte that is no UTF-8 reads as its escape, as in every other set, so
  // that two different texts never read alike and each writes back as read.
  return PyUnicode_DecodeUTF8(Data, Size, "surrogateescape");
}

PyObject* DecodeServerText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  if (HoldsSurrogateForms(Codec, Data, Size)) {
    TPyRef joined(DecodeSurrogatePairs(Data, Size));
    if (joined) return joined.Release();
    if (PyErr_Occurred()) return nullptr;
  }
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return PyUnicode_DecodeUTF8(Data, Size, "replace");
  return DecodeAsServer(Codec, Data, Size, false);
}

std::string ServerTextUTF8(const TPythonTextCodec& Codec, const std::string& Text) {
  // UTF-8 text reads as DecodePythonText reads it: each well-formed
  // sequence a character, each other byte an escape.
  if (std::strcmp(Codec.Codec, "utf-8") == 0 &&
      !HoldsSurrogateForms(Codec, Text.data(), static_cast<Py_ssize_t>(Text.size())))
    return TNameReading::Utf8Names()->Utf8(Text);
  TPyRef text(DecodePythonText(Codec, Text.data(), static_cast<Py_ssize_t>(Text.size())));
  // An escape as its surrogate's three-byte form, never as its byte.
  TPyRef bytes(text ? PyUnicode_AsEncodedString(text.Get(), "utf-8", "surrogatepass")
                    : nullptr);
  if (!bytes) RaisePendingPythonError();
  return std::string(PyBytes_AS_STRING(bytes.Get()),
                     static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get())));
}

namespace {

// The names of a connection read in its set, as ServerTextUTF8 reads them
// (each escape in its three-byte form, as TNameReading::Utf8 writes it).
// Asked while a describe runs inside one of the module's calls, under the
// interpreter's lock; it holds no Python object, so a pooled connection
// may keep it after the Python connection is gone.
class TPythonNameReading : public TNameReading {
public:
  TPythonNameReading(TPythonTextCodec Codec, bool AsciiAsIs)
      : codec_(std::move(Codec)), asciiAsIs_(AsciiAsIs) {}
  std::string Utf8(std::string_view Name) const override {
    return ServerTextUTF8(codec_, std::string(Name));
  }
  bool ReadsAsciiAsIs() const override { return asciiAsIs_; }

private:
  const TPythonTextCodec codec_;
  const bool asciiAsIs_;
};

}  // namespace

std::shared_ptr<const TNameReading> NameReadingOf(const TPythonTextCodec& Codec) {
  const bool asciiAsIs = std::strcmp(Codec.Codec, "utf-8") == 0 || WritesAsciiAsIs(Codec);
  return std::make_shared<TPythonNameReading>(Codec, asciiAsIs);
}

PyObject* NameKey(const std::string& Name) {
  PyObject* key = DecodeUTF8PassingSurrogates(Name.data(), static_cast<Py_ssize_t>(Name.size()));
  if (key == nullptr) RaisePendingPythonError();
  return key;
}

PyObject* DecodeUTF8PassingSurrogates(const char* Data, Py_ssize_t Size) {
  // Each byte that is no UTF-8 reads as its escape first: a surrogate's
  // form as the escapes of its three bytes.
  TPyRef text(PyUnicode_DecodeUTF8(Data, Size, "surrogateescape"));
  if (!text || !HoldsEscapes(text.Get())) return text.Release();
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text.Get());
  const int kind = PyUnicode_KIND(text.Get());
  const void* units = PyUnicode_DATA(text.Get());
  const auto unitAt = [&](Py_ssize_t i) -> Py_UCS4 {
    return i < length ? PyUnicode_READ(kind, units, i) : 0;
  };
  std::vector<Py_UCS4> read;
  read.reserve(static_cast<size_t>(length));
  Py_ssize_t byte = 0;  // where the character read begins in Data
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 unit = unitAt(i);
    if (!IsEscape(unit)) {
      read.push_back(unit);
      byte += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit < 0x10000 ? 3 : 4;
      continue;
    }
    // A surrogate's form: 0xED, a byte from 0xA0 to 0xBF, one from 0x80.
    const Py_UCS4 second = unitAt(i + 1), third = unitAt(i + 2);
    if (unit != 0xDCED || second < 0xDCA0 || second > 0xDCBF || !IsEscape(third) ||
        third > 0xDCBF) {
      TPyRef error(PyUnicodeDecodeError_Create("utf-8", Data, Size, byte, byte + 1,
                                               "no UTF-8 form of a character or a surrogate"));
      if (error) PyErr_SetObject(PyExc_UnicodeDecodeError, error.Get());
      return nullptr;
    }
    read.push_back(0xD000 | (second & 0x3F) << 6 | (third & 0x3F));
    i += 2;
    byte += 3;
  }
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, read.data(),
                                   static_cast<Py_ssize_t>(read.size()));
}
