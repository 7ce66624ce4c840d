// The Python codecs of the connection character sets and the conversions of
// str values through them.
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
#include "python/Python_TextCodecTables.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "runtime/Exceptions.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

namespace {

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

// Every set the server names whose text Python can read, by the codec
// that reads each byte as the server does, but for the differences above.
// NONE and OCTETS convert nothing; any other set (NEXT, say) has no codec:
// no str is written in it. CYRL is the server's other name for the bytes
// of WIN1251; TIS620 is read by the codec of the Windows Thai page, whose
// punctuation the server's set holds too. The server cuts a CHAR of
// GB_2312, SJIS_0208, EUCJ_0208, KSC_5601 or BIG_5 at a code it reads no
// character from, or stores one no connection can read, where a VARCHAR
// and a text BLOB of the set keep the code (a whole one: WholeCodes): a
// CHAR of those keeps no escape.
constexpr TCharsetCodec CharsetCodecs[] = {
    {"ASCII", "ascii"},
    {"UNICODE_FSS", "utf-8", {}, TWholeCodes::No, 4},
    {"UTF8", "utf-8", {}, TWholeCodes::No, 4},
    {"DOS437", "cp437"},        {"DOS737", "cp737"},        {"DOS775", "cp775"},
    {"DOS850", "cp850"},        {"DOS852", "cp852"},        {"DOS857", "cp857"},
    {"DOS858", "cp858"},        {"DOS860", "cp860"},        {"DOS861", "cp861"},
    {"DOS862", "cp862"},        {"DOS863", "cp863"},        {"DOS864", "cp864"},
    {"DOS865", "cp865"},        {"DOS866", "cp866"},        {"DOS869", "cp869"},
    {"ISO8859_1", "latin-1"},   {"ISO8859_2", "iso8859-2"}, {"ISO8859_3", "iso8859-3"},
    {"ISO8859_4", "iso8859-4"}, {"ISO8859_5", "iso8859-5"}, {"ISO8859_6", "iso8859-6"},
    {"ISO8859_9", "iso8859-9"}, {"ISO8859_13", "iso8859-13"},
    {"WIN1250", "cp1250"},      {"WIN1251", "cp1251"},      {"CYRL", "cp1251"},
    {"WIN1252", "cp1252"},      {"WIN1253", "cp1253"},      {"WIN1254", "cp1254"},
    {"WIN1255", "cp1255"},      {"WIN1256", "cp1256"},      {"WIN1257", "cp1257"},
    {"WIN1258", "cp1258"},      {"KOI8R", "koi8_r"},
    {"GB_2312", "gb2312", Table<Gb2312Differences>(), TWholeCodes::Pairs, 2},
    {"GBK", "gbk", Table<GbkDifferences>(), TWholeCodes::No, 2},
    {"ISO8859_7", "iso8859-7", Table<Iso8859_7Differences>()},
    {"ISO8859_8", "iso8859-8", Table<Iso8859_8Differences>()},
    {"KOI8U", "koi8_u", Table<Koi8uDifferences>()},
    {"TIS620", "cp874", Table<Tis620Differences>()},
    {"SJIS_0208", "shift_jis", Table<SjisDifferences>(), TWholeCodes::Any, 2},
    {"EUCJ_0208", "euc_jp", Table<EucjDifferences>(), TWholeCodes::Any, 3},
    {"KSC_5601", "cp949", Table<Ksc5601Differences>(), TWholeCodes::Any, 2},
    {"BIG_5", "big5", Table<Big5Differences>(), TWholeCodes::Any, 2},
    {"GB18030", "gb18030", Table<Gb18030Differences>(), TWholeCodes::No, 4},
    {"CP943C", "cp932", Table<Cp943cDifferences>(), TWholeCodes::No, 2},
};

// Each set's decoder and encoder are kept by its place here.
static_assert(std::size(CharsetCodecs) <= TPythonModule::TextCodecSlots);

// The kept decoder or encoder (Use) of Set's codec in the running
// interpreter; null with a Python error.
TPyRef KeptCodec(TTextCodecUse Use, const TCharsetCodec& Set) {
  return TPyRef(InterpreterTextCodec(Use, static_cast<size_t>(&Set - CharsetCodecs), Set.Codec));
}

// The same of a value's codec (of a set in the table but where the module
// has none: NoCodec).
TPyRef KeptCodec(TTextCodecUse Use, const TPythonTextCodec& Codec) {
  return TPyRef(InterpreterTextCodec(Use, static_cast<size_t>(Codec.Set), Codec.Codec));
}

// Where the pending encode or decode error of a codec starts (0 when it
// says nothing); the error is cleared.
Py_ssize_t TakeUnicodeErrorStart(int (*GetStart)(PyObject*, Py_ssize_t*)) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Py_ssize_t start = 0;
  if (value == nullptr || GetStart(value, &start) != 0) {
    start = 0;
    PyErr_Clear();
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return start;
}

// The number of bytes of a code.
int CodeSize(uint32_t Code) { return Code > 0xFFFFFF ? 4 : Code > 0xFF ? 2 : 1; }

// The Index-th code of a run: of two bytes, the trail byte grows past 0x7F,
// which is no trail byte but where a run starts on it.
uint32_t CodeOfRun(const TTextDifference& Run, uint32_t Index) {
  if (CodeSize(Run.Code) != 2) return Run.Code + Index;
  const uint32_t first = Run.Code & 0xFF;
  uint32_t trail = first + Index;
  if (first < 0x7F && trail >= 0x7F) ++trail;
  return (Run.Code & ~0xFFu) | trail;
}

// Where Code stands in Run, or -1.
int64_t IndexInRun(const TTextDifference& Run, uint32_t Code) {
  if (CodeSize(Code) != CodeSize(Run.Code)) return -1;
  int64_t index = int64_t(Code) - int64_t(Run.Code);
  if (CodeSize(Code) == 2) {
    if ((Code ^ Run.Code) & ~0xFFu) return -1;
    const uint32_t first = Run.Code & 0xFF, trail = Code & 0xFF;
    if (trail == 0x7F && first != 0x7F) return -1;
    if (first < 0x7F && trail > 0x7F) --index;
  }
  return index >= 0 && index < Run.Count ? index : -1;
}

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

// Whether Byte begins a code of two bytes as the server reads the set.
bool IsLeadByte(unsigned char Byte, const TTextDifferences& Differences) {
  const auto& runs = Differences.Runs;
  return std::any_of(runs.begin(), runs.end(), [&](const TTextDifference& run) {
    return run.Use == TDifferenceUse::Lead && Byte >= run.Code && Byte - run.Code < run.Count;
  });
}

// The number of bytes of the code at Data (Size of them) as the server
// reads the set: two from a lead byte, else one.
Py_ssize_t ServerCodeSize(const unsigned char* Data, Py_ssize_t Size,
                          const TTextDifferences& Differences) {
  return IsLeadByte(Data[0], Differences) && Size >= 2 ? 2 : 1;
}

// The run among Differences holding the code of Size bytes at Data: of
// codes split from what Python reads, or (Split false) of codes Python does
// not read.
const TTextDifference* RunOfCode(const unsigned char* Data, Py_ssize_t Size, bool Split,
                                 const TTextDifferences& Differences, int64_t& Index) {
  for (const TTextDifference& run : Differences.Runs) {
    const bool unread = run.Python == 0 && (run.Use == TDifferenceUse::Both ||
                                            run.Use == TDifferenceUse::Read);
    if (Split ? run.Use != TDifferenceUse::Split : !unread) continue;
    const int size = CodeSize(run.Code);
    if (size > Size) continue;
    uint32_t code = 0;
    for (int i = 0; i < size; ++i) code = code << 8 | Data[i];
    Index = IndexInRun(run, code);
    if (Index >= 0) return &run;
  }
  return nullptr;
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

// Function (a kept codec's decoder or encoder) called over Input with
// Errors (null: its own default, "strict"): the first item of the tuple it
// returns, which must be of Type; null with a Python error.
TPyRef CallCodec(PyObject* Function, PyObject* Input, const char* Errors, PyTypeObject* Type) {
  TPyRef errors(Errors != nullptr ? PyUnicode_FromString(Errors) : nullptr);
  if (Errors != nullptr && !errors) return TPyRef();
  TPyRef result(Errors != nullptr
                    ? PyObject_CallFunctionObjArgs(Function, Input, errors.Get(), nullptr)
                    : PyObject_CallOneArg(Function, Input));
  if (!result) return result;
  PyObject* item = PyTuple_Check(result.Get()) && PyTuple_GET_SIZE(result.Get()) == 2
                       ? PyTuple_GET_ITEM(result.Get(), 0)
                       : nullptr;
  if (item == nullptr || !PyObject_TypeCheck(item, Type)) {
    PyErr_Format(PyExc_TypeError, "a text codec returned no (%s, int) tuple", Type->tp_name);
    return TPyRef();
  }
  return TPyRef(IncRef(item));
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

// The readings of Set, made at their first use (under the interpreter's
// lock) and kept for the process; null with a Python error.
const TByteReadings* ByteReadingsOf(const TCharsetCodec& Set) {
  static std::array<std::unique_ptr<TByteReadings>, std::size(CharsetCodecs)> made;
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
  static std::array<int8_t, std::size(CharsetCodecs)> known{};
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
    static std::array<std::unordered_set<uint64_t>, std::size(CharsetCodecs)> kept;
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

bool IsEscape(Py_UCS4 Unit) { return Unit >= 0xDC80 && Unit <= 0xDCFF; }

// Whether Text holds the escape of a byte.
bool HoldsEscapes(PyObject* Text) {
  if (PyUnicode_MAX_CHAR_VALUE(Text) < 0xDC80) return false;
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(Text); i < n; ++i)
    if (IsEscape(PyUnicode_READ(kind, units, i))) return true;
  return false;
}

// Whether UTF-8 text goes where the server takes any bytes (NONE, OCTETS).
bool HoldsAnyBytes(const TPythonTextCodec& Codec) {
  return Codec.AnyBytes && std::strcmp(Codec.Codec, "utf-8") == 0;
}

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

// Whether UNICODE_FSS text may hold the UTF-8 form of a surrogate, which
// begins with 0xED.
bool HoldsSurrogateForms(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  return Codec.BasicPlaneOnly && Size > 0 &&
         std::memchr(Data, 0xED, static_cast<size_t>(Size)) != nullptr;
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

const TCharsetCodec* FindCharsetCodec(std::string_view Name) {
  for (const TCharsetCodec& entry : CharsetCodecs)
    if (SameText(Name, entry.Charset)) return &entry;
  return nullptr;
}

// A set without a codec: nothing is written in it, and its text reads as
// Latin-1 does, each byte the character of its number.
TPythonTextCodec CodecOfNoSet(std::string_view Name, bool OfColumn) {
  TPythonTextCodec result;
  result.Charset = UpperCase(Name);
  result.Codec = "latin-1";
  result.NoCodec = true;
  result.OfColumn = OfColumn;
  return result;
}

// The codec of a set in the table.
TPythonTextCodec CodecOfSet(const TCharsetCodec& Entry, bool OfColumn) {
  TPythonTextCodec result;
  result.Charset = Entry.Charset;
  result.Codec = Entry.Codec;
  result.Differences = Entry.Differences;
  result.Set = static_cast<int16_t>(&Entry - CharsetCodecs);
  result.OfColumn = OfColumn;
  result.BasicPlaneOnly = Entry.Charset == "UNICODE_FSS";
  return result;
}

}  // namespace

TPythonTextCodec PythonTextCodec(const std::string& Charset, bool UseUnicode) {
  TPythonTextCodec result;
  if (UseUnicode) {
    // The attachment's set, as the connection names it to the server.
    result.Charset = SameText(Charset, "UTF8") ? "UTF8" : "UNICODE_FSS";
    result.BasicPlaneOnly = result.Charset == "UNICODE_FSS";
    return result;
  }
  // Asked at every execution: the name is matched where it stands, trimmed
  // and without regard to case, rather than copied.
  const std::string_view name = TrimmedView(Charset);
  if (name.empty() || SameText(name, "NONE")) {
    result.ColumnSets = true;
    result.AnyBytes = true;
    return result;
  }
  const TCharsetCodec* entry = FindCharsetCodec(name);
  return entry != nullptr ? CodecOfSet(*entry, false) : CodecOfNoSet(name, false);
}

TPythonTextCodec ColumnTextCodec(const TPythonTextCodec& Connection, const char* ColumnCharset) {
  const std::string_view name = ColumnCharset != nullptr ? TrimmedView(ColumnCharset) : "";
  // NONE and OCTETS: as the connection, which the server stores unconverted
  // there.
  if (SameText(name, "NONE") || SameText(name, "OCTETS")) {
    TPythonTextCodec result = Connection;
    result.AnyBytes = true;
    // Its bytes are no UNICODE_FSS text of the server's: a character beyond
    // U+FFFF is its own UTF-8 form there, and the UTF-8 forms of two
    // surrogates are bytes that are no UTF-8.
    result.BasicPlaneOnly = false;
    return result;
  }
  if (Connection.ColumnSets) {
    if (ColumnCharset == nullptr) return Connection;
    const TCharsetCodec* entry = FindCharsetCodec(name);
    return entry != nullptr ? CodecOfSet(*entry, true) : CodecOfNoSet(name, true);
  }
  // The server describes every parameter of a connection in a named set in
  // that set, whatever its column's (but NONE and OCTETS), and converts the
  // value into the column's set, where a byte the connection's set reads
  // no character from becomes U+0000 (U+FFFD from a set of several bytes a
  // character). It converts a literal of a statement's text alike, which
  // names no set (ColumnCharset null), and cuts a name at such a byte: what
  // the text reaches unknown, no escape is written.
  TPythonTextCodec result = Connection;
  result.NoEscapes = true;
  return result;
}

TPythonTextCodec FixedTextCodec(TPythonTextCodec Codec) {
  // The bytes of a column of NONE or OCTETS are kept as they are.
  if (!Codec.AnyBytes && !Codec.NoCodec) {
    const TCharsetCodec* entry = FindCharsetCodec(Codec.Charset);
    Codec.NoEscapes =
        Codec.NoEscapes || (entry != nullptr && entry->WholeCodes != TWholeCodes::No);
  }
  return Codec;
}

std::string NoCodecMessage(const TPythonTextCodec& Codec) {
  // A column's set is named as the server describes it; the connection's is
  // the text of a value, which no message shows: the key names it.
  if (!Codec.OfColumn)
    return "text cannot be written in the connection character set that Character Set names: "
           "the module has no codec for it (name another set: UTF8 holds every character)";
  return "text cannot be written in the column character set " + Codec.Charset +
         ": the module has no codec for it (write bytes, or connect in a named set such as UTF8, "
         "which the server converts)";
}

std::string UnencodableTextMessage(const TPythonTextCodec& Codec, PyObject* Text,
                                   Py_ssize_t Position) {
  const Py_UCS4 character = PyUnicode_ReadChar(Text, Position);
  if (character == static_cast<Py_UCS4>(-1)) PyErr_Clear();
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  std::string shown;
  // A lone surrogate has no UTF-8 form to show.
  if (character < 0xD800 || (character > 0xDFFF && character != static_cast<Py_UCS4>(-1))) {
    TPyRef one(PyUnicode_FromOrdinal(static_cast<int>(character)));
    Py_ssize_t size = 0;
    const char* bytes = one ? PyUnicode_AsUTF8AndSize(one.Get(), &size) : nullptr;
    if (bytes != nullptr) shown = "'" + std::string(bytes, static_cast<size_t>(size)) + "' ";
    PyErr_Clear();
  }
  // An escape refused for want of its column (ColumnTextCodec; a
  // statement's text, StatementTextOf): say why, and where it goes.
  const bool columnUnknown = Codec.NoEscapes && !Codec.OfColumn && IsEscape(character) &&
                             std::strcmp(Codec.Codec, "utf-8") != 0;
  return "the character " + shown + "(" + code + ") at position " +
         std::to_string(Position) + " cannot be written in the " +
         (Codec.OfColumn ? "column" : "connection") + " character set " +
         (Codec.Charset.empty() ? std::string("NONE (as UTF-8)") : Codec.Charset) +
         (columnUnknown ? " (the server converts the escape's byte into the set of the "
                          "column or the name it reaches, which a connection in a named set is "
                          "not told, giving U+0000 or U+FFFD in another set; on a connection "
                          "of set NONE a parameter travels in its own set, and a statement's "
                          "text in UTF-8)"
                        : "");
}

namespace {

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
  static std::array<std::unique_ptr<TAsciiWrites>, std::size(CharsetCodecs)> made;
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
  static std::array<std::unique_ptr<TByteWrites>, std::size(CharsetCodecs)> made;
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

namespace {
// Whether the codec writes each ASCII character as its own byte, so that an
// ASCII text needs no measuring (AsciiWritesOf); a set whose codes differ
// from its codec's is measured.
bool WritesAsciiAsIs(const TPythonTextCodec& Codec) {
  if (Codec.NoCodec || !Codec.Differences.empty() || Codec.Set < 0) return false;
  const TPyRef encoder(KeptCodec(TTextCodecUse::Encoder, Codec));
  if (!encoder) RaisePendingPythonError();
  return AsciiWritesOf(Codec, encoder.Get()).All;
}
}  // namespace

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

std::string ShownName(std::string_view Name) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  while (!Name.empty()) {
    uint32_t code = 0;
    size_t length = Utf8SequenceLength(Name, code);
    unsigned char byte = 0;
    if (length == 0) {
      // An escape in its three-byte form, or a byte that is no UTF-8.
      length = 1;
      if (TNameReading::StartsWithEscapeForm(Name, byte))
        length = 3;
      else
        byte = static_cast<unsigned char>(Name[0]);
      shown += "\\udc";
      shown += digits[byte >> 4];
      shown += digits[byte & 15];
    } else {
      shown += EscapedControls(Name.substr(0, length));
    }
    Name.remove_prefix(length);
  }
  return shown;
}

std::string ShownText(PyObject* Text) {
  TPyRef shown(PyUnicode_AsEncodedString(Text, "utf-8", "backslashreplace"));
  if (!shown) RaisePendingPythonError();
  return ShownName(std::string_view(PyBytes_AS_STRING(shown.Get()),
                                    static_cast<size_t>(PyBytes_GET_SIZE(shown.Get()))));
}

size_t UTF8Room(PyObject* Text) {
  if (PyUnicode_IS_ASCII(Text)) return 0;
  // A unit of one byte takes at most two in UTF-8, of two bytes three, and
  // of four bytes four.
  const int kind = PyUnicode_KIND(Text);
  return static_cast<size_t>(PyUnicode_GET_LENGTH(Text)) * static_cast<size_t>(kind == 1 ? 2 : kind == 2 ? 3 : 4);
}

namespace {
// The UTF-8 size of Length units into Size (a lone surrogate counted as
// three); with Strict, false at a lone surrogate, the count stopping at the
// block that holds it (Size untouched). Counted a block at a time, in
// counters of the units' own width and with no branch a unit, so that the
// compiler makes one pass of vector instructions of it: a unit takes one
// byte more from 0x80, two from 0x800 (the only units whose bits from 0x800
// on read 0xD800 are surrogates), three from 0x10000.
template <bool Strict, class TUnit>
bool CountUTF8(const TUnit* Units, Py_ssize_t Length, size_t& Size) {
  // Small enough that no counter overflows: at most one a unit of one
  // byte, three a unit of four.
  constexpr Py_ssize_t Block = sizeof(TUnit) == 1 ? 128 : 512;
  constexpr auto Above7F = static_cast<TUnit>(~TUnit(0x7F));
  constexpr auto Above7FF = static_cast<TUnit>(~TUnit(0x7FF));
  size_t size = static_cast<size_t>(Length);
  Py_ssize_t i = 0;
  for (; i + Block <= Length; i += Block) {
    TUnit more = 0, surrogates = 0;
    for (Py_ssize_t k = 0; k < Block; ++k) {
      const TUnit c = Units[i + k];
      more = static_cast<TUnit>(more + ((c & Above7F) != 0));
      if constexpr (sizeof(TUnit) > 1) {
        const auto high = static_cast<TUnit>(c & Above7FF);
        more = static_cast<TUnit>(more + (high != 0));
        surrogates = static_cast<TUnit>(surrogates | (high == 0xD800));
      }
      if constexpr (sizeof(TUnit) > 2) more = static_cast<TUnit>(more + (c >= 0x10000));
    }
    size += more;
    if (Strict && surrogates != 0) return false;
  }
  for (; i < Length; ++i) {
    const uint32_t c = Units[i];
    if (Strict && (c & 0xFFFFF800u) == 0xD800) return false;
    size += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
  }
  Size = size;
  return true;
}

template <bool Strict>
bool CountUTF8(PyObject* Text, size_t& Size) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const void* units = PyUnicode_DATA(Text);
  if (PyUnicode_IS_ASCII(Text)) {
    Size = static_cast<size_t>(length);
    return true;
  }
  switch (PyUnicode_KIND(Text)) {
    case PyUnicode_1BYTE_KIND:
      return CountUTF8<Strict>(static_cast<const Py_UCS1*>(units), length, Size);
    case PyUnicode_2BYTE_KIND:
      return CountUTF8<Strict>(static_cast<const Py_UCS2*>(units), length, Size);
    default: return CountUTF8<Strict>(static_cast<const Py_UCS4*>(units), length, Size);
  }
}
}  // namespace

size_t UTF8Size(PyObject* Text) {
  size_t size = 0;
  CountUTF8<false>(Text, size);
  return size;
}

bool StrictUTF8Size(PyObject* Text, size_t& Size) { return CountUTF8<true>(Text, Size); }

namespace {
// One unit as UTF-8 at At; false for a lone surrogate.
template <class TUnit>
inline bool PutUTF8Unit(TUnit Unit, unsigned char*& At) {
  const uint32_t c = Unit;
  if (c < 0x80) {
    *At++ = static_cast<unsigned char>(c);
    return true;
  }
  if (sizeof(TUnit) == 1 || c < 0x800) {
    At[0] = static_cast<unsigned char>(0xC0 | c >> 6);
    At[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    At += 2;
    return true;
  }
  if (sizeof(TUnit) == 2 || c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    At[0] = static_cast<unsigned char>(0xE0 | c >> 12);
    At[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    At[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    At += 3;
    return true;
  }
  At[0] = static_cast<unsigned char>(0xF0 | c >> 18);
  At[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
  At[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
  At[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  At += 4;
  return true;
}

// Whether every unit of a block of eight bytes takes two bytes in UTF-8
// (U+0080 to U+07FF): a unit's bits 7 to 10, one of which is set where it
// is 0x80 or more, make its lane's top bit through an addition that carries
// into no other lane.
template <class TUnit>
inline bool AllTwoBytes(uint64_t Block) {
  if constexpr (sizeof(TUnit) == 1) {
    return (Block & 0x8080808080808080ULL) == 0x8080808080808080ULL;
  } else if constexpr (sizeof(TUnit) == 2) {
    if ((Block & 0xF800F800F800F800ULL) != 0) return false;
    return (((Block & 0x0780078007800780ULL) + 0x7FFF7FFF7FFF7FFFULL) & 0x8000800080008000ULL) ==
           0x8000800080008000ULL;
  } else {
    if ((Block & 0xFFFFF800FFFFF800ULL) != 0) return false;
    return (((Block & 0x0000078000000780ULL) + 0x7FFFFFFF7FFFFFFFULL) &
            0x8000000080000000ULL) == 0x8000000080000000ULL;
  }
}

// Eight bytes of units at a time, copied out of the str first (so that the
// bytes written, which may alias anything, never make the compiler read the
// units again): a block of ASCII is copied, a block of units of two bytes
// each written without a test per unit, any other unit by unit. Fewer
// instructions than the interpreter's own encoder on every kind of text.
template <class TUnit>
Py_ssize_t PutUTF8(const TUnit* Units, Py_ssize_t Length, char* Out) {
  auto* at = reinterpret_cast<unsigned char*>(Out);
  constexpr Py_ssize_t step = 8 / sizeof(TUnit);
  constexpr uint64_t high = sizeof(TUnit) == 1   ? 0x8080808080808080ULL
                            : sizeof(TUnit) == 2 ? 0xFF80FF80FF80FF80ULL
                                                 : 0xFFFFFF80FFFFFF80ULL;
  Py_ssize_t i = 0;
  for (; i + step <= Length; i += step) {
    TUnit units[step];
    std::memcpy(units, Units + i, sizeof units);
    uint64_t block;
    std::memcpy(&block, units, sizeof block);
    if ((block & high) == 0) {
      for (Py_ssize_t k = 0; k < step; ++k) at[k] = static_cast<unsigned char>(units[k]);
      at += step;
    } else if (AllTwoBytes<TUnit>(block)) {
      for (Py_ssize_t k = 0; k < step; ++k) {
        at[2 * k] = static_cast<unsigned char>(0xC0 | units[k] >> 6);
        at[2 * k + 1] = static_cast<unsigned char>(0x80 | (units[k] & 0x3F));
      }
      at += 2 * step;
    } else {
      for (Py_ssize_t k = 0; k < step; ++k)
        if (!PutUTF8Unit(units[k], at)) return -1;
    }
  }
  for (; i < Length; ++i)
    if (!PutUTF8Unit(Units[i], at)) return -1;
  return reinterpret_cast<char*>(at) - Out;
}
}  // namespace

Py_ssize_t EncodeUTF8Into(PyObject* Text, char* Out) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const void* units = PyUnicode_DATA(Text);
  switch (PyUnicode_KIND(Text)) {
    case PyUnicode_1BYTE_KIND: return PutUTF8(static_cast<const Py_UCS1*>(units), length, Out);
    case PyUnicode_2BYTE_KIND: return PutUTF8(static_cast<const Py_UCS2*>(units), length, Out);
    default: return PutUTF8(static_cast<const Py_UCS4*>(units), length, Out);
  }
}
