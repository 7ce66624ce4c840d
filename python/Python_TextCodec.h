// How str values travel to and from a connection: the Python codec of the
// connection's character set, str encoded in it on the way in and decoded
// from it on the way out.
//
// The server converts text between the connection's character set and each
// column's own, so with a named set both directions use that set's codec.
// A connection in Unicode mode works in UTF-8. NONE (no set named, or one
// without a Python codec) converts nothing: str is sent as UTF-8, bytes as
// they are, and text is read as UTF-8.
//
// Reading never fails: a byte that the set cannot read comes back as the
// character of the same number (as Latin-1 reads it), so b'caf\xe9' stored
// through NONE reads 'café' and nothing is lost.
#pragma once

#include <Python.h>

#include <string>

struct TPythonTextCodec {
  std::string Charset;          // the set's name in capitals; empty for NONE
  const char* Codec = "utf-8";  // the Python codec
};

// The codec of a connection in Unicode mode, or of the named set.
TPythonTextCodec PythonTextCodec(const std::string& Charset, bool UseUnicode);

// Text (a str) encoded in the codec: a new bytes reference. A character the
// set cannot hold raises Exception naming it, with no Python error left set.
PyObject* EncodePythonText(const TPythonTextCodec& Codec, PyObject* Text);
// The message for the character at Position of Text that Codec cannot hold.
std::string UnencodableTextMessage(const TPythonTextCodec& Codec, PyObject* Text,
                                   Py_ssize_t Position);

// A statement's text (UTF-8) as the server reads it: in the codec's set, so
// that its literals arrive as written. A character the set cannot hold
// raises Exception naming it.
std::string EncodeStatementText(const TPythonTextCodec& Codec, const std::string& Text);

// Size bytes at Data decoded as a new str; null only with a Python error set
// (memory).
PyObject* DecodePythonText(const TPythonTextCodec& Codec, const char* Data, Py_ssize_t Size);
