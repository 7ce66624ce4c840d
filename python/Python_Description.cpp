// The description type's slots: construction from seven items, the items'
// names as attributes, pickling and the representation. Everything else
// (indexing, slices, comparison, hashing, index and count) is the tuple's.
#include "python/Python_Description.h"

#include <cstdint>

#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_TextCodec.h"
#include "runtime/Text.h"
#include "typemap/CRDataTypeMap.h"

namespace {
enum : int {
  DescriptionDoc = 67, NameDoc = 68, TypeCodeDoc = 69, DisplaySizeDoc = 70, InternalSizeDoc = 71,
  PrecisionDoc = 72, ScaleDoc = 73, NullOkDoc = 74,
};
constexpr Py_ssize_t ItemCount = 7;

// A column without a name reads as the empty name; an escape's three-byte
// form (ServerTextUTF8's) reads as that escape.
PyObject* NameText(const std::string& Name) {
  return DecodeUTF8PassingSurrogates(Name.data(), static_cast<Py_ssize_t>(Name.size()));
}

// The items of an empty description: no name, type code 0, the rest None.
PyObject* EmptyItems() {
  return Py_BuildValue("(siOOOOO)", "", 0, Py_None, Py_None, Py_None, Py_None, Py_None);
}

// An instance of Type holding the seven items of Items (a tuple).
PyObject* NewFromItems(PyTypeObject* Type, PyObject* Items) {
  PyObject* self = Type->tp_alloc(Type, ItemCount);
  if (self == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < ItemCount; ++i)
    PyTuple_SET_ITEM(self, i, IncRef(PyTuple_GET_ITEM(Items, i)));
  return self;
}

// description() is an empty one; description(items) takes any sequence of
// seven items, as pickling hands them back.
PyObject* DescriptionNew(PyTypeObject* Type, PyObject* Args, PyObject* Kwargs) {
  if (Kwargs != nullptr && PyDict_Size(Kwargs) > 0) {
    PyErr_SetString(PyExc_TypeError, "description() takes no keyword arguments");
    return nullptr;
  }
  PyObject* given = nullptr;
  if (!PyArg_UnpackTuple(Args, "description", 0, 1, &given)) return nullptr;
  TPyRef items(given != nullptr ? PySequence_Tuple(given) : EmptyItems());
  if (!items) return nullptr;
  if (PyTuple_GET_SIZE(items.Get()) != ItemCount) {
    PyErr_Format(PyExc_TypeError, "description() takes a 7-sequence (%zd-sequence given)",
                 PyTuple_GET_SIZE(items.Get()));
    return nullptr;
  }
  return NewFromItems(Type, items.Get());
}

// The name, or None for the empty one.
PyObject* GetName(PyObject* Self, void*) {
  PyObject* name = PyTuple_GET_ITEM(Self, 0);
  if (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) == 0) Py_RETURN_NONE;
  return IncRef(name);
}

PyObject* GetItem(PyObject* Self, void* Index) {
  return IncRef(PyTuple_GET_ITEM(Self, reinterpret_cast<intptr_t>(Index)));
}

PyObject* DescriptionReduce(PyObject* Self, PyObject*) {
  TPyRef items(PySequence_Tuple(Self));
  return items ? ReduceAsCall(Self, items.Get()) : nullptr;
}

// "None" or the decimal value of an int item.
std::string ItemText(PyObject* Item) {
  if (Item == nullptr || Item == Py_None || !PyLong_Check(Item)) return "None";
  const long long value = PyLong_AsLongLong(Item);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return "None";
  }
  return std::to_string(value);
}

PyObject* DescriptionRepr(PyObject* Self) {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "InterfaceError", nullptr, [&] {
    PyObject* name = PyTuple_GET_ITEM(Self, 0);
    PyObject* typeCode = PyTuple_GET_ITEM(Self, 1);
    long long code = 0;
    if (PyLong_Check(typeCode)) {
      code = PyLong_AsLongLong(typeCode);
      if (code == -1 && PyErr_Occurred()) PyErr_Clear();
    }
    std::string typeName;
    const TPythonModule* module = ModuleInstance();
    if (module != nullptr && code >= 0 && code <= 0xFFFF) {
      const TDBTypeInfo* info =
          module->GetDBTypeInfos().FindTypeInfo(static_cast<uint16_t>(code));
      if (info != nullptr) typeName = " (" + UpperCase(info->Name) + ")";
    }
    PyObject* internalSize = PyTuple_GET_ITEM(Self, 3);
    const int nullOk = PyObject_IsTrue(PyTuple_GET_ITEM(Self, 6));
    if (nullOk < 0) PyErr_Clear();
    return PyUnicode_FromFormat(
        "<description object at %p; name=\"%S\", type_code=%lld%s, display_size=%s, "
        "internal_size=%s, precision=%s, scale=%s, null_ok=%s>",
        Self, name, code, typeName.c_str(), ItemText(PyTuple_GET_ITEM(Self, 2)).c_str(),
        internalSize == Py_None ? "0" : ItemText(internalSize).c_str(),
        ItemText(PyTuple_GET_ITEM(Self, 4)).c_str(), ItemText(PyTuple_GET_ITEM(Self, 5)).c_str(),
        nullOk > 0 ? "True" : "False");
  });
}
}  // namespace

void SetDescriptionName(TDescriptionValues& Description, const std::string& Name) {
  Description.Name = Name;
}

void SetDescriptionItem(TPyRef& Field, PyObject* Owned) noexcept { Field.Reset(Owned); }

bool TPythonDescriptionType::InitType(PyObject* Argument) {
  AddGetSet("name", GetName, nullptr, PythonDocs(NameDoc), nullptr);
  const struct {
    const char* name;
    intptr_t index;
    int doc;
  } items[] = {
      {"type_code", 1, TypeCodeDoc}, {"display_size", 2, DisplaySizeDoc},
      {"internal_size", 3, InternalSizeDoc}, {"precision", 4, PrecisionDoc},
      {"scale", 5, ScaleDoc}, {"null_ok", 6, NullOkDoc},
  };
  for (const auto& item : items)
    AddGetSet(item.name, GetItem, nullptr, PythonDocs(item.doc),
              reinterpret_cast<void*>(item.index));
  AddMethod("__reduce__", DescriptionReduce, METH_NOARGS,
            "Pickles the description as its type and its seven items.");
  const std::string moduleName =
      Owner() != nullptr ? Owner()->GetModuleInfoClass().GetModuleName() : std::string();
  // A tuple of its own type: the instance is the tuple's, items and all.
  PyTypeObject* type = FillTypeSlots(moduleName + ".description", PyTuple_Type.tp_basicsize,
                                     PythonDocs(DescriptionDoc));
  type->tp_itemsize = PyTuple_Type.tp_itemsize;
  type->tp_base = &PyTuple_Type;
  type->tp_methods = Methods();
  type->tp_getset = GetSets();
  type->tp_new = DescriptionNew;
  type->tp_repr = DescriptionRepr;
  return TPythonObjectType::InitType(Argument);
}

PyObject* TPythonDescriptionType::NewInstance(const TDescriptionValues& Values) {
  auto item = [](const TPyRef& Object) { return Object ? Object.Get() : Py_None; };
  TPyRef items(Py_BuildValue("(NiOOOOO)", NameText(Values.Name), Values.TypeCode,
                             item(Values.DisplaySize), item(Values.InternalSize),
                             item(Values.Precision), item(Values.Scale), item(Values.NullOk)));
  if (!items) RaisePendingPythonError();
  PyObject* instance = NewFromItems(TypeObject(), items.Get());
  if (instance == nullptr) RaisePendingPythonError();
  // Its items are a str, ints, bools and None, which refer to nothing: the
  // collector need not look at it (a description tuple leaves it too).
  PyObject_GC_UnTrack(instance);
  return instance;
}

std::unique_ptr<TPythonObjectType> CreateDescriptionType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonDescriptionType>(Owner);
}
