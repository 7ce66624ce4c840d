// The binary type's slots: construction, the value, str and repr, equality
// and hash as its bytes, pickling, and the read-only buffer.
#include "python/Python_Binary.h"

#include <cstring>
#include <string_view>

#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_SlotInstance.h"
#include "python/Python_TextCodec.h"

namespace {
enum : int { BinaryDoc = 61, ValueDoc = 62 };

PyObject*& ValueOf(PyObject* Self) noexcept {
  return reinterpret_cast<TPythonInstance*>(Self)->Extra;
}

// The new value of o: its UTF-8 for a str (NUL characters included; a lone
// surrogate refused as the interpreter's codec refuses it), its bytes for a
// buffer; null with the interpreter's error set otherwise.
PyObject* BytesOf(PyObject* Object) {
  if (PyUnicode_Check(Object)) return NewStrictUTF8(Object);
  if (!PyObject_CheckBuffer(Object)) {
    PyErr_SetString(PyExc_BufferError, "incorrect argument type");
    return nullptr;
  }
  if (PyBytes_CheckExact(Object)) return IncRef(Object);
  Py_buffer view;
  if (PyObject_GetBuffer(Object, &view, PyBUF_ND) != 0) return nullptr;
  PyObject* bytes = PyBytes_FromStringAndSize(static_cast<const char*>(view.buf), view.len);
  PyBuffer_Release(&view);
  return bytes;
}

// Releases the current value, then stores the new one; -1 leaves none.
int SetValue(PyObject* Self, PyObject* Object) {
  ClearRef(ValueOf(Self));
  if (Object == nullptr) {
    PyErr_SetString(PyExc_BufferError, "incorrect argument type");
    return -1;
  }
  PyObject* bytes = BytesOf(Object);
  if (bytes == nullptr) return -1;
  ValueOf(Self) = bytes;
  return 0;
}

// The bytes a comparison sees of an operand; false for a kind it does not
// compare with.
bool ComparedBytes(PyObject* Object, TPyRef& Holder, std::string_view& Bytes) {
  switch (GetPythonKind(Object)) {
    case ptUnicode: {
      Holder.Reset(NewStrictUTF8(Object));
      if (!Holder) return false;
      break;
    }
    case ptBytes: Holder.Reset(IncRef(Object)); break;
    case ptBinary: {
      PyObject* value = ValueOf(Object);
      Bytes = {};
      if (value == nullptr) return true;
      Holder.Reset(IncRef(value));
      break;
    }
    default: return false;
  }
  Bytes = std::string_view(PyBytes_AS_STRING(Holder.Get()),
                           static_cast<size_t>(PyBytes_GET_SIZE(Holder.Get())));
  return true;
}

PyObject* BinaryNew(PyTypeObject* Type, PyObject*, PyObject*) {
  return NewSlotInstance(TPythonTypeSlot::Binary, "ProgrammingError", Type);
}

int BinaryInit(PyObject* Self, PyObject* Args, PyObject* Kwargs) {
  if (ArgumentCount(Args, Kwargs) != 1) {
    RaisePythonError(ModuleErrorHandler(), "ProgrammingError", "incorrect number of arguments");
    return -1;
  }
  static const char* keywords[] = {"value", nullptr};
  PyObject* value = nullptr;
  if (!PyArg_ParseTupleAndKeywords(Args, Kwargs, "O", const_cast<char**>(keywords), &value))
    return -1;
  return SetValue(Self, value);
}

PyObject* GetValue(PyObject* Self, void*) {
  PyObject* value = ValueOf(Self);
  return IncRef(value != nullptr ? value : Py_None);
}

int SetValueAttr(PyObject* Self, PyObject* Value, void*) { return SetValue(Self, Value); }

PyObject* BinaryStr(PyObject* Self) {
  PyObject* value = ValueOf(Self);
  return value != nullptr ? PyObject_Str(value) : PyUnicode_FromString("b''");
}

PyObject* BinaryRepr(PyObject* Self) {
  PyObject* value = ValueOf(Self);
  const char* name = Py_TYPE(Self)->tp_name;
  if (value == nullptr) return PyUnicode_FromFormat("<%s object at %p; value=b''>", name, Self);
  return PyUnicode_FromFormat("<%s object at %p; value=%S>", name, Self, value);
}

PyObject* BinaryCompare(PyObject* Self, PyObject* Other, int Op) {
  if (Op != Py_EQ && Op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  TPyRef selfHolder, otherHolder;
  std::string_view mine, theirs;
  if (!ComparedBytes(Self, selfHolder, mine) || !ComparedBytes(Other, otherHolder, theirs)) {
    // A str that cannot be encoded (a lone surrogate) equals no bytes.
    if (PyErr_Occurred()) PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  return PyBool_FromLong((mine == theirs) == (Op == Py_EQ));
}

// Equal to its bytes, it hashes as they do: a set or a dict key of bytes
// finds it. (A str it equals hashes alike where it is ASCII.)
Py_hash_t BinaryHash(PyObject* Self) {
  PyObject* value = ValueOf(Self);
  if (value != nullptr) return PyObject_Hash(value);
  TPyRef empty(PyBytes_FromStringAndSize(nullptr, 0));
  return empty ? PyObject_Hash(empty.Get()) : -1;
}

// Pickled and copied as the value it is: its type called with its bytes,
// and a subclass instance's own attributes as the state.
PyObject* BinaryReduce(PyObject* Self, PyObject*) {
  PyObject* value = ValueOf(Self);
  TPyRef bytes(value != nullptr ? IncRef(value) : PyBytes_FromStringAndSize(nullptr, 0));
  return bytes ? ReduceAsCall(Self, bytes.Get()) : nullptr;
}

// Every view is read-only: a writable request fails, as it does for bytes.
int BinaryGetBuffer(PyObject* Self, Py_buffer* View, int Flags) {
  if (View == nullptr) {
    PyErr_SetObject(PyExc_BufferError, Self);
    return -1;
  }
  PyObject* value = ValueOf(Self);
  if (value == nullptr) {
    View->obj = nullptr;
    PyErr_SetString(PyExc_BufferError, "the binary object holds no value");
    return -1;
  }
  // The view holds the bytes object itself, so the value may be replaced
  // while the view is alive.
  return PyBuffer_FillInfo(View, value, PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value), 1,
                           Flags);
}
}  // namespace

bool TPythonBinaryType::InitType(PyObject* Argument) {
  AddGetSet("value", GetValue, SetValueAttr, PythonDocs(ValueDoc), nullptr);
  AddMethod("__reduce__", BinaryReduce, METH_NOARGS, "Pickles the value as its type and bytes.");
  buffer_.bf_getbuffer = BinaryGetBuffer;
  buffer_.bf_releasebuffer = nullptr;
  const std::string moduleName =
      Owner() != nullptr ? Owner()->GetModuleInfoClass().GetModuleName() : std::string();
  PyTypeObject* type =
      FillTypeSlots(moduleName + ".binary", sizeof(TPythonInstance), PythonDocs(BinaryDoc));
  type->tp_getset = GetSets();
  type->tp_as_buffer = &buffer_;
  type->tp_new = BinaryNew;
  type->tp_init = BinaryInit;
  type->tp_dealloc = DeallocPythonInstance;
  type->tp_repr = BinaryRepr;
  type->tp_str = BinaryStr;
  type->tp_richcompare = BinaryCompare;
  type->tp_hash = BinaryHash;
  type->tp_methods = Methods();
  // Outside the cyclic collector: the value is always an exact bytes object,
  // which refers to nothing, so no cycle runs through a binary object (a
  // subclass's own attributes are the collector's through the subclass), and
  // a fetched row of binary values leaves the collector as other rows do.
  return TPythonObjectType::InitType(Argument);
}

std::unique_ptr<TPythonObjectType> CreateBinaryType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonBinaryType>(Owner);
}

PyObject* BinaryAsItIs(PyObject* Value) {
  const TPythonModuleType* module = ModuleTypeInstance();
  const TPythonObjectType* binary =
      module != nullptr ? module->TypeClass(TPythonTypeSlot::Binary) : nullptr;
  PyTypeObject* type = binary != nullptr ? binary->TypeObject() : nullptr;
  if (type == nullptr || !PyObject_TypeCheck(Value, type)) return IncRef(Value);
  // The base type's own construction runs no Python code.
  PyObject* value = ValueOf(Value);
  TPyRef bytes(value != nullptr ? IncRef(value) : PyBytes_FromStringAndSize(nullptr, 0));
  if (!bytes) return nullptr;
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), bytes.Get(), nullptr);
}
