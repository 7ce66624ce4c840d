// The text codec's sets and rules: the table of the sets the server names
// with the Python codec of each and its differences from the server, the
// codec a connection and a column of a set take (PythonTextCodec,
// ColumnTextCodec, FixedTextCodec), what a refusal says, and the looking up
// of codes and characters in a set's runs of differences, which reading
// (Python_TextCodecRead.cpp) and writing (Python_TextCodecWrite.cpp) share.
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

namespace python_text_codec {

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
const TCharsetCodec CharsetCodecs[CharsetCodecCount] = {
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
static_assert(CharsetCodecCount <= TPythonModule::TextCodecSlots);

TPyRef KeptCodec(TTextCodecUse Use, const TCharsetCodec& Set) {
  return TPyRef(InterpreterTextCodec(Use, static_cast<size_t>(&Set - CharsetCodecs), Set.Codec));
}

TPyRef KeptCodec(TTextCodecUse Use, const TPythonTextCodec& Codec) {
  return TPyRef(InterpreterTextCodec(Use, static_cast<size_t>(Codec.Set), Codec.Codec));
}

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

int CodeSize(uint32_t Code) { return Code > 0xFFFFFF ? 4 : Code > 0xFF ? 2 : 1; }

uint32_t CodeOfRun(const TTextDifference& Run, uint32_t Index) {
  if (CodeSize(Run.Code) != 2) return Run.Code + Index;
  const uint32_t first = Run.Code & 0xFF;
  uint32_t trail = first + Index;
  if (first < 0x7F && trail >= 0x7F) ++trail;
  return (Run.Code & ~0xFFu) | trail;
}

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

bool IsLeadByte(unsigned char Byte, const TTextDifferences& Differences) {
  const auto& runs = Differences.Runs;
  return std::any_of(runs.begin(), runs.end(), [&](const TTextDifference& run) {
    return run.Use == TDifferenceUse::Lead && Byte >= run.Code && Byte - run.Code < run.Count;
  });
}

Py_ssize_t ServerCodeSize(const unsigned char* Data, Py_ssize_t Size,
                          const TTextDifferences& Differences) {
  return IsLeadByte(Data[0], Differences) && Size >= 2 ? 2 : 1;
}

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

bool IsEscape(Py_UCS4 Unit) { return Unit >= 0xDC80 && Unit <= 0xDCFF; }

bool HoldsEscapes(PyObject* Text) {
  if (PyUnicode_MAX_CHAR_VALUE(Text) < 0xDC80) return false;
  const int kind = PyUnicode_KIND(Text);
  const void* units = PyUnicode_DATA(Text);
  for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(Text); i < n; ++i)
    if (IsEscape(PyUnicode_READ(kind, units, i))) return true;
  return false;
}

bool HoldsAnyBytes(const TPythonTextCodec& Codec) {
  return Codec.AnyBytes && std::strcmp(Codec.Codec, "utf-8") == 0;
}

bool HoldsSurrogateForms(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  return Codec.BasicPlaneOnly && Size > 0 &&
         std::memchr(Data, 0xED, static_cast<size_t>(Size)) != nullptr;
}

const TCharsetCodec* FindCharsetCodec(std::string_view Name) {
  for (const TCharsetCodec& entry : CharsetCodecs)
    if (SameText(Name, entry.Charset)) return &entry;
  return nullptr;
}

}  // namespace python_text_codec

namespace {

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
