// The description type's slots: construction, the members, the sequence of
// seven items and the representation.
#include "python/Python_Description.h"

#include <array>
#include <cstring>

#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "runtime/Text.h"
#include "typemap/CRDataTypeMap.h"

namespace {
enum : int {
  DescriptionDoc = 67, NameDoc = 68, TypeCodeDoc = 69, DisplaySizeDoc = 70, InternalSizeDoc = 71,
  PrecisionDoc = 72, ScaleDoc = 73, NullOkDoc = 74,
};
constexpr Py_ssize_t ItemCount = 7;

TPyDescriptionObject* AsDescription(PyObject* Self) noexcept {
  return reinterpret_cast<TPyDescriptionObject*>(Self);
}

// The five object items, in item order.
std::array<PyObject**, 5> ObjectItems(TPyDescriptionObject& Description) noexcept {
  return {&Description.DisplaySize, &Description.InternalSize, &Description.Precision,
          &Description.Scale, &Description.NullOk};
}

void FreeName(TPyDescriptionObject& Description) noexcept {
  delete[] Description.Name;
  Description.Name = nullptr;
}

PyObject* DescriptionNew(PyTypeObject* Type, PyObject*, PyObject*) {
  PyObject* self = PyType_GenericAlloc(Type, 0);
  if (self == nullptr) return nullptr;
  // Whole from the start: every object item is None, so the instance reads
  // (and deallocates) safely even when init never runs.
  TPyDescriptionObject* description = AsDescription(self);
  for (PyObject** item : ObjectItems(*description)) *item = IncRef(Py_None);
  return self;
}

int DescriptionInit(PyObject* Self, PyObject*, PyObject*) {
  TPyDescriptionObject* description = AsDescription(Self);
  FreeName(*description);
  description->TypeCode = 0;
  for (PyObject** item : ObjectItems(*description)) SetDescriptionItem(*item, nullptr);
  return 0;
}

void DescriptionDealloc(PyObject* Self) {
  TPyDescriptionObject* description = AsDescription(Self);
  FreeName(*description);
  for (PyObject** item : ObjectItems(*description)) ClearRef(*item);
  Py_TYPE(Self)->tp_free(Self);
}

Py_ssize_t DescriptionLength(PyObject*) { return ItemCount; }

// A column without a name reads as the empty name.
PyObject* NameText(const TPyDescriptionObject& Description) {
  return PyUnicode_DecodeUTF8(Description.Name != nullptr ? Description.Name : "",
                              Description.Name != nullptr
                                  ? static_cast<Py_ssize_t>(std::strlen(Description.Name))
                                  : 0,
                              "replace");
}

PyObject* DescriptionItem(PyObject* Self, Py_ssize_t Index) {
  const TPyDescriptionObject& description = *AsDescription(Self);
  switch (Index) {
    case 0: return NameText(description);
    case 1: return PyLong_FromLong(description.TypeCode);
    case 2: return IncRef(description.DisplaySize);
    case 3: return IncRef(description.InternalSize);
    case 4: return IncRef(description.Precision);
    case 5: return IncRef(description.Scale);
    case 6: return IncRef(description.NullOk);
    default:
      RaisePythonErrorClass(ModuleErrorHandler(), PyExc_IndexError, "index out of range");
      return nullptr;
  }
}

// "None" or the decimal value of an int item.
std::string ItemText(PyObject* Item) {
  if (Item == nullptr || Item == Py_None) return "None";
  const long long value = PyLong_AsLongLong(Item);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return "None";
  }
  return std::to_string(value);
}

PyObject* DescriptionRepr(PyObject* Self) {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "InterfaceError", nullptr, [&] {
    const TPyDescriptionObject& description = *AsDescription(Self);
    std::string typeName;
    const TPythonModule* module = ModuleInstance();
    if (module != nullptr && description.TypeCode >= 0 && description.TypeCode <= 0xFFFF) {
      const TDBTypeInfo* info =
          module->GetDBTypeInfos().FindTypeInfo(static_cast<uint16_t>(description.TypeCode));
      if (info != nullptr) typeName = " (" + UpperCase(info->Name) + ")";
    }
    long long internalSize = 0;
    if (description.InternalSize != nullptr && description.InternalSize != Py_None) {
      internalSize = PyLong_AsLongLong(description.InternalSize);
      if (internalSize == -1 && PyErr_Occurred()) PyErr_Clear();
    }
    const int nullOk = description.NullOk != nullptr ? PyObject_IsTrue(description.NullOk) : 0;
    if (nullOk < 0) PyErr_Clear();
    return PyUnicode_FromFormat(
        "<description object at %p; name=\"%s\", type_code=%d%s, display_size=%s, "
        "internal_size=%lld, precision=%s, scale=%s, null_ok=%s>",
        Self, description.Name != nullptr ? description.Name : "", description.TypeCode,
        typeName.c_str(), ItemText(description.DisplaySize).c_str(), internalSize,
        ItemText(description.Precision).c_str(), ItemText(description.Scale).c_str(),
        nullOk > 0 ? "True" : "False");
  });
}
}  // namespace

void SetDescriptionName(TPyDescriptionObject& Description, const std::string& Name) {
  FreeName(Description);
  Description.Name = NewCString(Name).release();
}

void SetDescriptionItem(PyObject*& Field, PyObject* Owned) noexcept {
  SetRef(Field, Owned != nullptr ? Owned : IncRef(Py_None));
}

bool TPythonDescriptionType::InitType(PyObject* Argument) {
  const struct {
    const char* name;
    int type;
    Py_ssize_t offset;
    int doc;
  } members[] = {
      {"name", T_STRING, offsetof(TPyDescriptionObject, Name), NameDoc},
      {"type_code", T_INT, offsetof(TPyDescriptionObject, TypeCode), TypeCodeDoc},
      {"display_size", T_OBJECT, offsetof(TPyDescriptionObject, DisplaySize), DisplaySizeDoc},
      {"internal_size", T_OBJECT, offsetof(TPyDescriptionObject, InternalSize), InternalSizeDoc},
      {"precision", T_OBJECT, offsetof(TPyDescriptionObject, Precision), PrecisionDoc},
      {"scale", T_OBJECT, offsetof(TPyDescriptionObject, Scale), ScaleDoc},
      {"null_ok", T_OBJECT, offsetof(TPyDescriptionObject, NullOk), NullOkDoc},
  };
  for (const auto& member : members)
    AddMember(member.name, member.type, member.offset, READONLY, PythonDocs(member.doc));
  PySequenceMethods& sequence = SequenceMethods();
  sequence.sq_length = DescriptionLength;
  sequence.sq_item = DescriptionItem;
  PyTypeObject* type =
      FillTypeSlots("description", sizeof(TPyDescriptionObject), PythonDocs(DescriptionDoc));
  type->tp_members = Members();
  type->tp_as_sequence = &sequence;
  type->tp_new = DescriptionNew;
  type->tp_init = DescriptionInit;
  type->tp_dealloc = DescriptionDealloc;
  type->tp_repr = DescriptionRepr;
  // Outside the cyclic collector: the items are the ints, bools and None the
  // module puts there (read-only to Python code), which refer to nothing, so
  // a description tuple leaves the collector too.
  return TPythonSequenceType::InitType(Argument);
}

PyObject* TPythonDescriptionType::NewInstance() {
  PyObject* instance = PyObject_CallObject(reinterpret_cast<PyObject*>(TypeObject()), nullptr);
  if (instance == nullptr) RaisePendingPythonError();
  return instance;
}

std::unique_ptr<TPythonObjectType> CreateDescriptionType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonDescriptionType>(Owner);
}
