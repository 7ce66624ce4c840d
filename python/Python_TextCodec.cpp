// The Python codecs of the connection character sets and the conversions of
// str values through them.
#include "python/Python_TextCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "python/PythonUtils.h"
#include "python/Python_Error.h"
#include "runtime/Exceptions.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

struct TCharsetCodec {
  std::string_view Charset;
  const char* Codec;
  std::span<const TTextDifference> Differences = {};
};

// The codes that a set's Python codec reads otherwise than the server's own
// definition of the set, as found by reading every code through the server:
// the byte (0 for a code of several bytes), what Python reads it as and
// what the server does (0: nothing).
constexpr TTextDifference Iso8859_7Differences[] = {
    {0xA1, 0x2018, 0x02BD}, {0xA2, 0x2019, 0x02BC}, {0xA4, 0x20AC, 0x0000},
    {0xA5, 0x20AF, 0x0000}, {0xAA, 0x037A, 0x0000}};
constexpr TTextDifference Iso8859_8Differences[] = {
    {0xAF, 0x00AF, 0x203E}, {0xFD, 0x200E, 0x0000}, {0xFE, 0x200F, 0x0000}};
constexpr TTextDifference Koi8uDifferences[] = {
    {0xAE, 0x255D, 0x045E}, {0xBE, 0x256C, 0x040E}};
constexpr TTextDifference Tis620Differences[] = {
    {0x81, 0x0000, 0x0081}, {0x82, 0x0000, 0x0082}, {0x83, 0x0000, 0x0083},
    {0x84, 0x0000, 0x0084}, {0x86, 0x0000, 0x0086}, {0x87, 0x0000, 0x0087},
    {0x88, 0x0000, 0x0088}, {0x89, 0x0000, 0x0089}, {0x8A, 0x0000, 0x008A},
    {0x8B, 0x0000, 0x008B}, {0x8C, 0x0000, 0x008C}, {0x8D, 0x0000, 0x008D},
    {0x8E, 0x0000, 0x008E}, {0x8F, 0x0000, 0x008F}, {0x90, 0x0000, 0x0090},
    {0x98, 0x0000, 0x0098}, {0x99, 0x0000, 0x0099}, {0x9A, 0x0000, 0x009A},
    {0x9B, 0x0000, 0x009B}, {0x9C, 0x0000, 0x009C}, {0x9D, 0x0000, 0x009D},
    {0x9E, 0x0000, 0x009E}, {0x9F, 0x0000, 0x009F}, {0xDB, 0x0000, 0xF8C1},
    {0xDC, 0x0000, 0xF8C2}, {0xDD, 0x0000, 0xF8C3}, {0xDE, 0x0000, 0xF8C4},
    {0xFC, 0x0000, 0xF8C5}, {0xFD, 0x0000, 0xF8C6}, {0xFE, 0x0000, 0xF8C7},
    {0xFF, 0x0000, 0xF8C8}};
constexpr TTextDifference SjisDifferences[] = {
    {0x5C, 0x005C, 0x00A5}, {0x7E, 0x007E, 0x203E}, {0, 0xFF3C, 0x005C}};
// The half-width katakana, which the server's EUCJ_0208 does not read, and
// three characters it does not hold that Python's codec writes as codes the
// server reads as the backslash and the tilde.
constexpr auto EucjDifferences = [] {
  constexpr Py_UCS4 others[] = {0x00A5, 0x203E, 0xFF3C};
  std::array<TTextDifference, 0xFF9F - 0xFF61 + 1 + std::size(others)> refused{};
  size_t n = 0;
  for (Py_UCS4 kana = 0xFF61; kana <= 0xFF9F; ++kana) refused[n++] = {0, kana, 0};
  for (Py_UCS4 other : others) refused[n++] = {0, other, 0};
  return refused;
}();
constexpr TTextDifference Ksc5601Differences[] = {{0, 0x20AC, 0}, {0, 0x00AE, 0}};
constexpr TTextDifference Big5Differences[] = {{0, 0x2574, 0}, {0, 0xFFE3, 0}, {0, 0x02CD, 0}};
// Two characters the server reads from each other's codes.
constexpr TTextDifference Gb18030Differences[] = {{0, 0xE7C7, 0x1E3F}, {0, 0x1E3F, 0xE7C7}};
// Three control codes, and six characters the server's set does not hold
// that Python's codec writes as the codes of their full-width forms.
constexpr TTextDifference Cp943cDifferences[] = {
    {0x1A, 0x001A, 0x001C}, {0x1C, 0x001C, 0x007F}, {0x7F, 0x007F, 0x001A},
    {0, 0x00A2, 0},         {0, 0x00A3, 0},         {0, 0x00AC, 0},
    {0, 0x2016, 0},         {0, 0x2212, 0},         {0, 0x301C, 0}};
// The euro sign, the server's byte 0x80, which Python's codec lacks.
constexpr TTextDifference GbkDifferences[] = {{0x80, 0x0000, 0x20AC}};


// Every set the server names whose text Python can read, by the codec
// that reads each byte as the server does, but for the differences above.
// NONE and OCTETS convert nothing; any other set (NEXT, say) has no codec:
// no str is written in it. CYRL is the server's other name for the bytes
// of WIN1251; TIS620 is read by the codec of the Windows Thai page, whose
// punctuation the server's set holds too.
constexpr TCharsetCodec CharsetCodecs[] = {
    {"ASCII", "ascii"},         {"UNICODE_FSS", "utf-8"},   {"UTF8", "utf-8"},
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
    {"WIN1258", "cp1258"},      {"KOI8R", "koi8_r"},        {"GB_2312", "gb2312"},
    {"GBK", "gbk", GbkDifferences},
    {"ISO8859_7", "iso8859-7", Iso8859_7Differences},
    {"ISO8859_8", "iso8859-8", Iso8859_8Differences},
    {"KOI8U", "koi8_u", Koi8uDifferences},
    {"TIS620", "cp874", Tis620Differences},
    {"SJIS_0208", "shift_jis", SjisDifferences},
    {"EUCJ_0208", "euc_jp", EucjDifferences},
    {"KSC_5601", "cp949", Ksc5601Differences},
    {"BIG_5", "big5", Big5Differences},
    {"GB18030", "gb18030", Gb18030Differences},
    {"CP943C", "cp932", Cp943cDifferences},
};

// Text as the server reads the bytes it was decoded from: a character
// Python read from a code of a difference becomes the server's (where the
// server reads nothing: the byte's number, or as Python reads a code of
// several bytes), and each lone surrogate
// U+DC80..U+DCFF that "surrogateescape" made of an unreadable byte the
// server's character of that byte, or the character of its number. Steals
// Text; null with a Python error.
PyObject* AsServerReads(PyObject* Text, std::span<const TTextDifference> Differences) {
  TPyRef text(Text);
  if (Differences.empty() && PyUnicode_MAX_CHAR_VALUE(Text) < 0xDC80) return text.Release();
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  Py_UCS4* units = PyUnicode_AsUCS4Copy(Text);
  if (units == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4& unit = units[i];
    const bool escaped = unit >= 0xDC80 && unit <= 0xDCFF;
    const auto found =
        std::find_if(Differences.begin(), Differences.end(), [&](const TTextDifference& d) {
          return d.Python != 0 ? d.Python == unit : escaped && unit == 0xDC00u + d.Byte;
        });
    if (found != Differences.end() && (found->Server != 0 || found->Byte != 0))
      unit = found->Server != 0 ? found->Server : found->Byte;
    else if (escaped)
      unit -= 0xDC00;
  }
  PyObject* result = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, length);
  PyMem_Free(units);
  return result;
}

// Text made ready for a codec with differences: each character the server
// reads from a code of a difference becomes what Python writes as that code
// (its escape where Python has no character for the byte). Position is then
// the first character Python would write as a code the server reads otherwise,
// or a lone surrogate, and the text null; else -1. Null Text with -1: a
// Python error (memory).
TPyRef ForServerBytes(PyObject* Text, std::span<const TTextDifference> Differences,
                      Py_ssize_t& Position) {
  Position = -1;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  Py_UCS4* units = PyUnicode_AsUCS4Copy(Text);
  if (units == nullptr) return TPyRef();
  TScopeExit freeUnits([&] { PyMem_Free(units); });
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4& unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      Position = i;
      return TPyRef();
    }
    const auto server =
        std::find_if(Differences.begin(), Differences.end(),
                     [&](const TTextDifference& d) { return d.Server != 0 && d.Server == unit; });
    if (server != Differences.end()) {
      unit = server->Python != 0 ? server->Python : 0xDC00u + server->Byte;
      continue;
    }
    if (std::any_of(Differences.begin(), Differences.end(),
                    [&](const TTextDifference& d) { return d.Python != 0 && d.Python == unit; })) {
      Position = i;
      return TPyRef();
    }
  }
  return TPyRef(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, length));
}

// UNICODE_FSS text as the server hands out a character beyond U+FFFF: the
// UTF-8 forms of its two surrogates, read here as the one character. Empty
// with no Python error where the bytes hold a lone surrogate or are no
// UTF-8; the caller then reads them as any UTF-8 text.
TPyRef DecodeSurrogatePairs(const char* Data, Py_ssize_t Size) {
  TPyRef text(PyUnicode_DecodeUTF8(Data, Size, "surrogatepass"));
  if (!text) {
    if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) PyErr_Clear();
    return TPyRef();
  }
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text.Get());
  Py_UCS4* units = PyUnicode_AsUCS4Copy(text.Get());
  if (units == nullptr) return TPyRef();
  TScopeExit freeUnits([&] { PyMem_Free(units); });
  const auto high = [](Py_UCS4 u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto low = [](Py_UCS4 u) { return u >= 0xDC00 && u <= 0xDFFF; };
  Py_ssize_t joined = 0;
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4 unit = units[i];
    if (high(unit) && i + 1 < length && low(units[i + 1])) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (high(unit) || low(unit)) {
      return TPyRef();
    }
    units[joined++] = unit;
  }
  return TPyRef(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, joined));
}

// Whether UNICODE_FSS text may hold the UTF-8 form of a surrogate, which
// begins with 0xED.
bool HoldsSurrogateForms(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  return Codec.BasicPlaneOnly && Size > 0 &&
         std::memchr(Data, 0xED, static_cast<size_t>(Size)) != nullptr;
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
    return result;
  }
  const TCharsetCodec* entry = FindCharsetCodec(name);
  return entry != nullptr ? CodecOfSet(*entry, false) : CodecOfNoSet(name, false);
}

TPythonTextCodec ColumnTextCodec(const TPythonTextCodec& Connection, const char* ColumnCharset) {
  if (!Connection.ColumnSets || ColumnCharset == nullptr) return Connection;
  const std::string_view name = TrimmedView(ColumnCharset);
  // NONE and OCTETS: as the connection.
  if (SameText(name, "NONE") || SameText(name, "OCTETS")) return Connection;
  const TCharsetCodec* entry = FindCharsetCodec(name);
  return entry != nullptr ? CodecOfSet(*entry, true) : CodecOfNoSet(name, true);
}

std::string NoCodecMessage(const TPythonTextCodec& Codec) {
  return "text cannot be written in the " + std::string(Codec.OfColumn ? "column" : "connection") +
         " character set " + Codec.Charset + ": the module has no codec for it (" +
         (Codec.OfColumn ? "write bytes, or connect in a named set such as UTF8, which the "
                           "server converts)"
                         : "name another set: UTF8 holds every character)");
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
  return "the character " + shown + "(" + code + ") at position " +
         std::to_string(Position) + " cannot be written in the " +
         (Codec.OfColumn ? "column" : "connection") + " character set " +
         (Codec.Charset.empty() ? std::string("NONE (as UTF-8)") : Codec.Charset);
}

PyObject* EncodePythonText(const TPythonTextCodec& Codec, PyObject* Text) {
  if (Codec.NoCodec) throw Exception(NoCodecMessage(Codec));
  if (Codec.BasicPlaneOnly) {
    const Py_ssize_t beyond = BeyondBasicPlane(Text);
    if (beyond >= 0) throw Exception(UnencodableTextMessage(Codec, Text, beyond));
  }
  TPyRef ready;
  if (!Codec.Differences.empty()) {
    Py_ssize_t refused = -1;
    ready = ForServerBytes(Text, Codec.Differences, refused);
    if (refused >= 0) throw Exception(UnencodableTextMessage(Codec, Text, refused));
    if (!ready) RaisePendingPythonError();
  }
  // The escapes are those made above: the text's own lone surrogates are
  // refused there.
  PyObject* bytes = ready
                       ? PyUnicode_AsEncodedString(ready.Get(), Codec.Codec, "surrogateescape")
                       : PyUnicode_AsEncodedString(Text, Codec.Codec, "strict");
  if (bytes != nullptr) return bytes;
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) RaisePendingPythonError();
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Py_ssize_t start = 0;
  if (value == nullptr || PyUnicodeEncodeError_GetStart(value, &start) != 0) start = 0;
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear();
  throw Exception(UnencodableTextMessage(Codec, Text, start));
}

std::string EncodeStatementText(const TPythonTextCodec& Codec, const std::string& Text) {
  // Only the first byte of a UTF-8 form of four bytes is 0xF0 or above.
  const bool beyondBasicPlane =
      Codec.BasicPlaneOnly && std::any_of(Text.begin(), Text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0xF0;
      });
  if (std::strcmp(Codec.Codec, "utf-8") == 0 && !beyondBasicPlane) return Text;
  TPyRef text(PyUnicode_DecodeUTF8(Text.data(), static_cast<Py_ssize_t>(Text.size()), "replace"));
  if (!text) RaisePendingPythonError();
  TPyRef bytes(EncodePythonText(Codec, text.Get()));
  return std::string(PyBytes_AS_STRING(bytes.Get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get())));
}

PyObject* DecodePythonText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  if (Codec.NoCodec) return PyUnicode_DecodeLatin1(Data, Size, nullptr);
  if (HoldsSurrogateForms(Codec, Data, Size)) {
    TPyRef joined(DecodeSurrogatePairs(Data, Size));
    if (joined) return joined.Release();
    if (PyErr_Occurred()) return nullptr;
  }
  TPyRef text(std::strcmp(Codec.Codec, "utf-8") == 0
                  ? PyUnicode_DecodeUTF8(Data, Size, "surrogateescape")
                  : PyUnicode_Decode(Data, Size, Codec.Codec, "surrogateescape"));
  if (!text) {
    // Only a multi-byte set meets a sequence the escape cannot take.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
    PyErr_Clear();
    text.Reset(PyUnicode_Decode(Data, Size, Codec.Codec, "replace"));
    if (!text) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
      PyErr_Clear();
      return PyUnicode_DecodeLatin1(Data, Size, nullptr);
    }
  }
  return AsServerReads(text.Release(), Codec.Differences);
}

PyObject* DecodeServerText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  if (HoldsSurrogateForms(Codec, Data, Size)) {
    TPyRef joined(DecodeSurrogatePairs(Data, Size));
    if (joined) return joined.Release();
    if (PyErr_Occurred()) return nullptr;
  }
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return PyUnicode_DecodeUTF8(Data, Size, "replace");
  PyObject* text = PyUnicode_Decode(Data, Size, Codec.Codec, "replace");
  return text != nullptr ? AsServerReads(text, Codec.Differences) : nullptr;
}

std::string ServerTextUTF8(const TPythonTextCodec& Codec, const std::string& Text) {
  if (std::strcmp(Codec.Codec, "utf-8") == 0 &&
      !HoldsSurrogateForms(Codec, Text.data(), static_cast<Py_ssize_t>(Text.size())))
    return Text;
  TPyRef text(DecodeServerText(Codec, Text.data(), static_cast<Py_ssize_t>(Text.size())));
  Py_ssize_t size = 0;
  const char* bytes = text ? PyUnicode_AsUTF8AndSize(text.Get(), &size) : nullptr;
  if (bytes == nullptr) RaisePendingPythonError();
  return std::string(bytes, static_cast<size_t>(size));
}
