// The Python codecs of the connection character sets and the conversions of
// str values through them.
#include "python/Python_TextCodec.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "python/PythonUtils.h"
#include "python/Python_Error.h"
#include "runtime/Exceptions.h"
#include "runtime/Text.h"

namespace {

struct TCharsetCodec {
  std::string_view Charset;
  const char* Codec;
};

// Every set the server names whose text Python can read. NONE, OCTETS and
// sets without a codec here convert nothing.
constexpr TCharsetCodec CharsetCodecs[] = {
    {"ASCII", "ascii"},        {"UNICODE_FSS", "utf-8"},  {"UTF8", "utf-8"},
    {"SJIS_0208", "shift_jis"}, {"EUCJ_0208", "euc_jp"},  {"DOS437", "cp437"},
    {"DOS737", "cp737"},       {"DOS775", "cp775"},       {"DOS850", "cp850"},
    {"DOS852", "cp852"},       {"DOS857", "cp857"},       {"DOS858", "cp858"},
    {"DOS860", "cp860"},       {"DOS861", "cp861"},       {"DOS862", "cp862"},
    {"DOS863", "cp863"},       {"DOS864", "cp864"},       {"DOS865", "cp865"},
    {"DOS866", "cp866"},       {"DOS869", "cp869"},       {"ISO8859_1", "latin-1"},
    {"ISO8859_2", "iso8859-2"}, {"ISO8859_3", "iso8859-3"}, {"ISO8859_4", "iso8859-4"},
    {"ISO8859_5", "iso8859-5"}, {"ISO8859_6", "iso8859-6"}, {"ISO8859_7", "iso8859-7"},
    {"ISO8859_8", "iso8859-8"}, {"ISO8859_9", "iso8859-9"}, {"ISO8859_13", "iso8859-13"},
    {"KSC_5601", "cp949"},     {"WIN1250", "cp1250"},     {"WIN1251", "cp1251"},
    {"WIN1252", "cp1252"},     {"WIN1253", "cp1253"},     {"WIN1254", "cp1254"},
    {"WIN1255", "cp1255"},     {"WIN1256", "cp1256"},     {"WIN1257", "cp1257"},
    {"WIN1258", "cp1258"},     {"BIG_5", "big5"},         {"GB_2312", "gb2312"},
    {"GBK", "gbk"},            {"GB18030", "gb18030"},    {"KOI8R", "koi8_r"},
    {"KOI8U", "koi8_u"},       {"TIS620", "tis_620"},     {"CP943C", "cp932"},
};

// Each lone surrogate U+DC80..U+DCFF that "surrogateescape" made of an
// unreadable byte becomes the character of that byte's number.
PyObject* BytesAsCharacters(PyObject* Text) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  Py_UCS4* units = PyUnicode_AsUCS4Copy(Text);
  if (units == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < length; ++i)
    if (units[i] >= 0xDC80 && units[i] <= 0xDCFF) units[i] -= 0xDC00;
  PyObject* result = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, length);
  PyMem_Free(units);
  return result;
}

const TCharsetCodec* FindCharsetCodec(std::string_view Name) {
  for (const TCharsetCodec& entry : CharsetCodecs)
    if (SameText(Name, entry.Charset)) return &entry;
  return nullptr;
}

}  // namespace

TPythonTextCodec PythonTextCodec(const std::string& Charset, bool UseUnicode) {
  TPythonTextCodec result;
  if (UseUnicode) {
    result.Charset = "UTF8";
    return result;
  }
  // Asked at every execution: the name is matched where it stands, trimmed
  // and without regard to case, rather than copied.
  const std::string_view name = TrimmedView(Charset);
  if (name.empty() || SameText(name, "NONE")) {
    result.ColumnSets = true;
    return result;
  }
  if (const TCharsetCodec* entry = FindCharsetCodec(name)) {
    result.Charset = entry->Charset;
    result.Codec = entry->Codec;
  }
  return result;  // a set without a codec: UTF-8 both ways
}

TPythonTextCodec ColumnTextCodec(const TPythonTextCodec& Connection, const char* ColumnCharset) {
  if (!Connection.ColumnSets || ColumnCharset == nullptr) return Connection;
  const TCharsetCodec* entry = FindCharsetCodec(TrimmedView(ColumnCharset));
  if (entry == nullptr) return Connection;  // NONE, OCTETS, or no codec: as the connection
  TPythonTextCodec result;
  result.Charset = entry->Charset;
  result.Codec = entry->Codec;
  result.OfColumn = true;
  return result;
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
  PyObject* bytes = PyUnicode_AsEncodedString(Text, Codec.Codec, "strict");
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
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return Text;
  TPyRef text(PyUnicode_DecodeUTF8(Text.data(), static_cast<Py_ssize_t>(Text.size()), "replace"));
  if (!text) RaisePendingPythonError();
  TPyRef bytes(EncodePythonText(Codec, text.Get()));
  return std::string(PyBytes_AS_STRING(bytes.Get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get())));
}

PyObject* DecodePythonText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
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
    return text.Release();
  }
  if (PyUnicode_MAX_CHAR_VALUE(text.Get()) < 0xDC80) return text.Release();
  return BytesAsCharacters(text.Get());
}

PyObject* DecodeServerText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size) {
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return PyUnicode_DecodeUTF8(Data, Size, "replace");
  return PyUnicode_Decode(Data, Size, Codec.Codec, "replace");
}

std::string ServerTextUTF8(const TPythonTextCodec& Codec, const std::string& Text) {
  if (std::strcmp(Codec.Codec, "utf-8") == 0) return Text;
  TPyRef text(DecodeServerText(Codec, Text.data(), static_cast<Py_ssize_t>(Text.size())));
  Py_ssize_t size = 0;
  const char* bytes = text ? PyUnicode_AsUTF8AndSize(text.Get(), &size) : nullptr;
  if (bytes == nullptr) RaisePendingPythonError();
  return std::string(bytes, static_cast<size_t>(size));
}
