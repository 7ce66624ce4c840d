// The Python codecs of the connection character sets and the conversions of
// str values through them.
#include "python/Python_TextCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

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

using enum TDifferenceUse;

// The codes that a set's Python codec reads or writes otherwise than the
// server's own definition of the set, as found by reading every code
// through the server: runs of {first code, count, Python's character, the
// server's character (0: none), use}. A code both leave unread is no entry:
// it reads escaped either way.
constexpr TTextDifference Iso8859_7Differences[] = {
    {0xA1, 1, 0x2018, 0x02BD}, {0xA2, 1, 0x2019, 0x02BC}, {0xA4, 1, 0x20AC, 0},
    {0xA5, 1, 0x20AF, 0},      {0xAA, 1, 0x037A, 0}};
constexpr TTextDifference Iso8859_8Differences[] = {
    {0xAF, 1, 0x00AF, 0x203E}, {0xFD, 1, 0x200E, 0}, {0xFE, 1, 0x200F, 0}};
constexpr TTextDifference Koi8uDifferences[] = {
    {0xAE, 1, 0x255D, 0x045E}, {0xBE, 1, 0x256C, 0x040E}};
// C1 control codes, and Thai letters the server reads in the private area.
constexpr TTextDifference Tis620Differences[] = {
    {0x81, 4, 0, 0x0081}, {0x86, 11, 0, 0x0086}, {0x98, 8, 0, 0x0098},
    {0xDB, 4, 0, 0xF8C1}, {0xFC, 4, 0, 0xF8C5}};
// The server reads 0x5C as the yen sign and 0x7E as the overline, and the
// backslash from a code of two bytes; each code of two bytes whose trail is
// 0x7F (no code to Python) it reads as the character of trail 0x7E.
constexpr TTextDifference SjisDifferences[] = {
    {0x5C, 1, 0x005C, 0x00A5}, {0x7E, 1, 0x007E, 0x203E}, {0x815F, 1, 0xFF3C, 0x005C},
    {0x817F, 1, 0, 0x00D7, Read}, {0x837F, 1, 0, 0x30DF, Read}, {0x847F, 1, 0, 0x043D, Read},
    {0x897F, 1, 0, 0x5186, Read}, {0x8A7F, 1, 0, 0x6A2B, Read}, {0x8B7F, 1, 0, 0x6551, Read},
    {0x8C7F, 1, 0, 0x9BE8, Read}, {0x8D7F, 1, 0, 0x964D, Read}, {0x8E7F, 1, 0, 0x6B62, Read},
    {0x8F7F, 1, 0, 0x6DF3, Read}, {0x907F, 1, 0, 0x53A8, Read}, {0x917F, 1, 0, 0x63BB, Read},
    {0x927F, 1, 0, 0x84C4, Read}, {0x937F, 1, 0, 0x51AC, Read}, {0x947F, 1, 0, 0x6885, Read},
    {0x957F, 1, 0, 0x6577, Read}, {0x967F, 1, 0, 0x76C6, Read}, {0x977F, 1, 0, 0x6B32, Read},
    {0x997F, 1, 0, 0x51ED, Read}, {0x9A7F, 1, 0, 0x5638, Read}, {0x9B7F, 1, 0, 0x5B80, Read},
    {0x9C7F, 1, 0, 0x6060, Read}, {0x9D7F, 1, 0, 0x636B, Read}, {0x9E7F, 1, 0, 0x684E, Read},
    {0x9F7F, 1, 0, 0x6BEF, Read}, {0xE07F, 1, 0, 0x70DD, Read}, {0xE17F, 1, 0, 0x75FF, Read},
    {0xE27F, 1, 0, 0x7AB0, Read}, {0xE37F, 1, 0, 0x7E37, Read}, {0xE47F, 1, 0, 0x8264, Read},
    {0xE57F, 1, 0, 0x86EC, Read}, {0xE67F, 1, 0, 0x8AE7, Read}, {0xE77F, 1, 0, 0x8F5C, Read},
    {0xE87F, 1, 0, 0x9599, Read}, {0xE97F, 1, 0, 0x9A43, Read}, {0xEA7F, 1, 0, 0x9EEF, Read}};
// The server reads the half-width katakana (0x8E and a byte) as nothing,
// 0x80 and a byte from 0x81 as the ASCII character of the byte less 0x80,
// and 0xA1C0 as the backslash, each of which it writes as ASCII; the yen
// sign and the overline, which Python's codec writes as 0x5C and 0x7E, it
// does not hold.
constexpr TTextDifference EucjDifferences[] = {
    {0x8EA1, 63, 0xFF61, 0},           {0x8081, 127, 0, 0x0001, Read},
    {0xA1C0, 1, 0xFF3C, 0x005C, Read}, {0x5C, 1, 0x00A5, 0, Refused},
    {0x7E, 1, 0x203E, 0, Refused}};
constexpr TTextDifference Ksc5601Differences[] = {{0xA2E6, 2, 0x20AC, 0}};
// Codes the server reads as nothing; Python writes the last four characters
// as other codes, which the server reads as them.
constexpr TTextDifference Big5Differences[] = {
    {0xA15A, 1, 0x2574, 0},
    {0xA1C3, 1, 0xFFE3, 0},
    {0xA1C5, 1, 0x02CD, 0},
    {0xA1FE, 1, 0xFF0F, 0, ReadPythonElsewhere},
    {0xA240, 1, 0xFF3C, 0, ReadPythonElsewhere},
    {0xA2CC, 1, 0x5341, 0, ReadPythonElsewhere},
    {0xA2CE, 1, 0x5345, 0, ReadPythonElsewhere}};
// Two characters the server reads from each other's codes.
constexpr TTextDifference Gb18030Differences[] = {
    {0xA8BC, 1, 0xE7C7, 0x1E3F}, {0x8135F437, 1, 0x1E3F, 0xE7C7}};
// Three control codes; five codes Python reads that the server does not;
// and six characters the server's set does not hold that Python's codec
// writes as the codes of their full-width forms.
constexpr TTextDifference Cp943cDifferences[] = {
    {0x1A, 1, 0x001A, 0x001C}, {0x1C, 1, 0x001C, 0x007F}, {0x7F, 1, 0x007F, 0x001A},
    {0x80, 1, 0x0080, 0},      {0xA0, 1, 0xF8F0, 0},      {0xFD, 3, 0xF8F1, 0},
    {0x8191, 1, 0x00A2, 0, Refused}, {0x8192, 1, 0x00A3, 0, Refused},
    {0x81CA, 1, 0x00AC, 0, Refused}, {0x8161, 1, 0x2016, 0, Refused},
    {0x817C, 1, 0x2212, 0, Refused}, {0x8160, 1, 0x301C, 0, Refused}};
// The euro sign (0x80) and 0xFF, which Python's codec does not read, and the
// user-defined codes, which the server reads in the private area.
constexpr TTextDifference GbkDifferences[] = {
    {0x80, 1, 0, 0x20AC},     {0xFF, 1, 0, 0xF8F5},     {0xA140, 96, 0, 0xE4C6},
    {0xA240, 96, 0, 0xE526},  {0xA2AB, 6, 0, 0xE766},   {0xA2E3, 2, 0, 0xE76C},
    {0xA2EF, 2, 0, 0xE76E},   {0xA2FD, 2, 0, 0xE770},   {0xA340, 96, 0, 0xE586},
    {0xA440, 96, 0, 0xE5E6},  {0xA4F4, 11, 0, 0xE772},  {0xA540, 96, 0, 0xE646},
    {0xA5F7, 8, 0, 0xE77D},   {0xA640, 96, 0, 0xE6A6},  {0xA6B9, 8, 0, 0xE785},
    {0xA6D9, 7, 0, 0xE78D},   {0xA6EC, 2, 0, 0xE794},   {0xA6F3, 1, 0, 0xE796},
    {0xA6F6, 9, 0, 0xE797},   {0xA740, 96, 0, 0xE706},  {0xA7C2, 15, 0, 0xE7A0},
    {0xA7F2, 13, 0, 0xE7AF},  {0xA896, 11, 0, 0xE7BC},  {0xA8BC, 1, 0, 0xE7C7},
    {0xA8BF, 1, 0, 0xE7C8},   {0xA8C1, 4, 0, 0xE7C9},   {0xA8EA, 21, 0, 0xE7CD},
    {0xA958, 1, 0, 0xE7E2},   {0xA95B, 1, 0, 0xE7E3},   {0xA95D, 3, 0, 0xE7E4},
    {0xA989, 13, 0, 0xE7E7},  {0xA997, 13, 0, 0xE7F4},  {0xA9F0, 15, 0, 0xE801},
    {0xAAA1, 94, 0, 0xE000},  {0xABA1, 94, 0, 0xE05E},  {0xACA1, 94, 0, 0xE0BC},
    {0xADA1, 94, 0, 0xE11A},  {0xAEA1, 94, 0, 0xE178},  {0xAFA1, 94, 0, 0xE1D6},
    {0xD7FA, 5, 0, 0xE810},   {0xF8A1, 94, 0, 0xE234},  {0xF9A1, 94, 0, 0xE292},
    {0xFAA1, 94, 0, 0xE2F0},  {0xFBA1, 94, 0, 0xE34E},  {0xFCA1, 94, 0, 0xE3AC},
    {0xFDA1, 94, 0, 0xE40A},  {0xFE50, 80, 0, 0xE815},  {0xFEA1, 94, 0, 0xE468}};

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

// Where Character stands in a run of characters from First, or -1.
int64_t IndexOfCharacter(Py_UCS4 First, const TTextDifference& Run, Py_UCS4 Character) {
  return First != 0 && Character >= First && Character - First < Run.Count
             ? int64_t(Character - First)
             : -1;
}

// A character Python read, as the server reads its code: appended to Out,
// its code's bytes escaped where the server reads nothing.
void AppendAsServerReads(std::vector<Py_UCS4>& Out, Py_UCS4 Character,
                         std::span<const TTextDifference> Differences);

// A code's bytes as the lone surrogates that "surrogateescape" makes of
// them (a byte below 0x80 as its own character, which no set reads
// otherwise where it stands in a code).
void AppendEscaped(std::vector<Py_UCS4>& Out, uint32_t Code) {
  for (int shift = (CodeSize(Code) - 1) * 8; shift >= 0; shift -= 8) {
    const Py_UCS4 byte = (Code >> shift) & 0xFF;
    Out.push_back(byte >= 0x80 ? 0xDC00 + byte : byte);
  }
}

void AppendAsServerReads(std::vector<Py_UCS4>& Out, Py_UCS4 Character,
                         std::span<const TTextDifference> Differences) {
  for (const TTextDifference& run : Differences) {
    if (run.Use == TDifferenceUse::Refused) continue;
    const int64_t index = IndexOfCharacter(run.Python, run, Character);
    if (index < 0) continue;
    if (run.Server != 0)
      Out.push_back(run.Server + Py_UCS4(index));
    else
      AppendEscaped(Out, CodeOfRun(run, uint32_t(index)));
    return;
  }
  Out.push_back(Character);
}

// Size bytes at Data that Python's codec cannot read from their start: the
// server's character of a code Python does not read, appended to Out (or,
// where the server reads nothing either, the code's first byte as Unread
// gives it); the number of bytes taken.
Py_ssize_t AppendUnread(std::vector<Py_UCS4>& Out, const unsigned char* Data, Py_ssize_t Size,
                        std::span<const TTextDifference> Differences,
                        Py_UCS4 (*Unread)(unsigned char)) {
  for (const TTextDifference& run : Differences) {
    if (run.Python != 0) continue;
    const int size = CodeSize(run.Code);
    if (size > Size) continue;
    uint32_t code = 0;
    for (int i = 0; i < size; ++i) code = code << 8 | Data[i];
    const int64_t index = IndexInRun(run, code);
    if (index < 0) continue;
    if (run.Server != 0)
      Out.push_back(run.Server + Py_UCS4(index));
    else
      for (int i = 0; i < size; ++i) Out.push_back(Unread(Data[i]));
    return size;
  }
  Out.push_back(Unread(Data[0]));
  return 1;
}

// A byte no character is read from: a lone surrogate, or (in a server text)
// the replacement character.
Py_UCS4 EscapedByte(unsigned char Byte) { return Byte >= 0x80 ? 0xDC00u + Byte : Byte; }
Py_UCS4 ReplacedByte(unsigned char) { return 0xFFFD; }

// Size bytes at Data, in a set other than UTF-8, read as the server reads
// them: Python's codec reads up to a code it cannot read, which the table
// of differences reads, or Unread. A new str; null with a Python error.
PyObject* DecodeAsServer(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size,
                         Py_UCS4 (*Unread)(unsigned char)) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(Data);
  std::vector<Py_UCS4> out;
  Py_ssize_t at = 0;
  while (at < Size) {
    TPyRef part(PyUnicode_Decode(Data + at, Size - at, Codec.Codec, "strict"));
    Py_ssize_t read = Size - at;
    if (!part) {
      // Each attempt stops at the first code Python cannot read: the text
      // is read once, whatever it holds.
      if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
      PyObject *type, *value, *traceback;
      PyErr_Fetch(&type, &value, &traceback);
      PyErr_NormalizeException(&type, &value, &traceback);
      Py_ssize_t start = 0;
      const bool found = value != nullptr && PyUnicodeDecodeError_GetStart(value, &start) == 0;
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      PyErr_Clear();
      read = found ? std::clamp<Py_ssize_t>(start, 0, Size - at) : 0;
      part.Reset(PyUnicode_Decode(Data + at, read, Codec.Codec, "strict"));
      if (!part) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
        PyErr_Clear();
        read = 0;
      }
    }
    if (part && at == 0 && read == Size && Codec.Differences.empty()) return part.Release();
    if (part) {
      const Py_ssize_t length = PyUnicode_GET_LENGTH(part.Get());
      const int kind = PyUnicode_KIND(part.Get());
      const void* units = PyUnicode_DATA(part.Get());
      out.reserve(out.size() + static_cast<size_t>(length));
      for (Py_ssize_t i = 0; i < length; ++i)
        AppendAsServerReads(out, PyUnicode_READ(kind, units, i), Codec.Differences);
    }
    at += read;
    if (at < Size) at += AppendUnread(out, bytes + at, Size - at, Codec.Differences, Unread);
  }
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(),
                                   static_cast<Py_ssize_t>(out.size()));
}

// UTF-8 text read as UTF-8: each byte that is no UTF-8 the character of its
// number (as Latin-1 reads it). Steals Text (read with "surrogateescape");
// null with a Python error.
PyObject* EscapesAsLatin1(PyObject* Text) {
  TPyRef text(Text);
  if (PyUnicode_MAX_CHAR_VALUE(Text) < 0xDC80) return text.Release();
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  Py_UCS4* units = PyUnicode_AsUCS4Copy(Text);
  if (units == nullptr) return nullptr;
  TScopeExit freeUnits([&] { PyMem_Free(units); });
  for (Py_ssize_t i = 0; i < length; ++i)
    if (units[i] >= 0xDC80 && units[i] <= 0xDCFF) units[i] -= 0xDC00;
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, length);
}

// Text made ready for the codec of a set other than UTF-8: each character
// the server writes as a code Python does not becomes that code's bytes
// escaped (as "surrogateescape" writes them), and the escapes of bytes stay.
// Position is then the first character the set cannot hold (Python would
// write it as a code the server reads otherwise, or it is a surrogate that
// escapes no byte), and the text null; else -1. Null Text with -1: a Python
// error (memory). Origins holds, for each character of the result, the
// position in Text it comes from.
TPyRef ForServerBytes(PyObject* Text, std::span<const TTextDifference> Differences,
                      Py_ssize_t& Position, std::vector<Py_ssize_t>& Origins) {
  Position = -1;
  Origins.clear();
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  std::vector<Py_UCS4> out;
  out.reserve(static_cast<size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 unit = PyUnicode_READ(kind, units, i);
    if (unit >= 0xD800 && unit <= 0xDFFF && (unit < 0xDC80 || unit > 0xDCFF)) {
      Position = i;
      return TPyRef();
    }
    const auto written = [&](const TTextDifference& run) {
      return run.Use == TDifferenceUse::Both && IndexOfCharacter(run.Server, run, unit) >= 0;
    };
    const auto server = std::find_if(Differences.begin(), Differences.end(), written);
    if (server != Differences.end()) {
      AppendEscaped(out, CodeOfRun(*server, unit - server->Server));
      Origins.resize(out.size(), i);
      continue;
    }
    if (std::any_of(Differences.begin(), Differences.end(), [&](const TTextDifference& run) {
          return run.Use != TDifferenceUse::ReadPythonElsewhere &&
                 IndexOfCharacter(run.Python, run, unit) >= 0;
        })) {
      Position = i;
      return TPyRef();
    }
    out.push_back(unit);
    Origins.push_back(i);
  }
  return TPyRef(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(),
                                          static_cast<Py_ssize_t>(out.size())));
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
  // A set other than UTF-8 takes the escapes of bytes, and its differences.
  const bool utf8 = std::strcmp(Codec.Codec, "utf-8") == 0;
  TPyRef ready;
  std::vector<Py_ssize_t> origins;
  if (!utf8 && (!Codec.Differences.empty() || PyUnicode_MAX_CHAR_VALUE(Text) >= 0xD800)) {
    Py_ssize_t refused = -1;
    ready = ForServerBytes(Text, Codec.Differences, refused, origins);
    if (refused >= 0) throw Exception(UnencodableTextMessage(Codec, Text, refused));
    if (!ready) RaisePendingPythonError();
  }
  // The escapes are those made above: other lone surrogates are refused there.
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
  if (ready && start >= 0 && static_cast<size_t>(start) < origins.size())
    start = origins[static_cast<size_t>(start)];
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
  // A surrogate's UTF-8 form begins with 0xED.
  if (Codec.BasicPlaneOnly && std::memchr(Data, 0xED, static_cast<size_t>(Size)) != nullptr) {
    TPyRef joined(DecodeSurrogatePairs(Data, Size));
    if (joined) return joined.Release();
    if (PyErr_Occurred()) return nullptr;
  }
  if (std::strcmp(Codec.Codec, "utf-8") != 0) return DecodeAsServer(Codec, Data, Size, EscapedByte);
  PyObject* text = PyUnicode_DecodeUTF8(Data, Size, "surrogateescape");
  return text != nullptr ? EscapesAsLatin1(text) : nullptr;
}

PyObject* DecodeServerText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return PyUnicode_DecodeUTF8(Data, Size, "replace");
  return DecodeAsServer(Codec, Data, Size, ReplacedByte);
}

std::string ServerTextUTF8(const TPythonTextCodec& Codec, const std::string& Text) {
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return Text;
  TPyRef text(DecodeServerText(Codec, Text.data(), static_cast<Py_ssize_t>(Text.size())));
  Py_ssize_t size = 0;
  const char* bytes = text ? PyUnicode_AsUTF8AndSize(text.Get(), &size) : nullptr;
  if (bytes == nullptr) RaisePendingPythonError();
  return std::string(bytes, static_cast<size_t>(size));
}
