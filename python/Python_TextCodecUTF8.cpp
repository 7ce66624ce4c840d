// UTF-8 of a str without the interpreter's codecs: its size, its bytes
// written straight into the caller's room, and a name or a str shown in a
// message with its control characters and escapes as the caller wrote them.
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

PyObject* NewStrictUTF8(PyObject* Text) {
  size_t size = 0;
  if (StrictUTF8Size(Text, size)) {
    TPyRef bytes(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    if (!bytes) return nullptr;
    if (PyUnicode_IS_ASCII(Text))
      std::memcpy(PyBytes_AS_STRING(bytes.Get()), PyUnicode_DATA(Text), size);
    else
      EncodeUTF8Into(Text, PyBytes_AS_STRING(bytes.Get()));
    return bytes.Release();
  }
  const auto surrogate = [Text](Py_ssize_t At) {
    const Py_UCS4 c = PyUnicode_READ_CHAR(Text, At);
    return c >= 0xD800 && c <= 0xDFFF;
  };
  const Py_ssize_t length = PyUnicode_GET_LENGTH(Text);
  Py_ssize_t start = 0;
  while (!surrogate(start)) ++start;
  Py_ssize_t end = start + 1;
  while (end < length && surrogate(end)) ++end;
  TPyRef error(PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "utf-8", Text, start, end,
                                     "surrogates not allowed"));
  if (error) PyErr_SetObject(PyExc_UnicodeEncodeError, error.Get());
  return nullptr;
}
