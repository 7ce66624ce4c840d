// The dbtype, specific and special-number types.
#include "python/Python_DbTypes.h"

#include "python/Python_Consts.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "runtime/Text.h"
#include "typemap/CRDataTypeMap.h"

// This keeps the layout to the object head plus the Name and Values pointers, since that size is
// the type's basic size.
static_assert(sizeof(TPyDbTypeObject) == 32);

namespace {

// These are indices into PythonDocs for each type's doc string.
enum : int { DbTypeDoc = 75, SpecificDoc = 76, NaNDoc = 77, InfinityDoc = 78, NegInfinityDoc = 79 };

// The name is the owner module's name, a dot, then Name; for example a module named m gives
// "m.dbtype". The owner must be set.
std::string QualifiedName(const TPythonObjectType& Type, const std::string& Name) {
  IB_ASSERT(Type.Owner() != nullptr, "Python_DbTypes");
  return Type.Owner()->GetModuleInfoClass().GetModuleName() + "." + Name;
}

// This cast is valid only for instances of the dbtype type.
TPyDbTypeObject* AsDbType(PyObject* Object) noexcept {
  return reinterpret_cast<TPyDbTypeObject*>(Object);
}

// The generic allocator alone: no native object stands behind these.
PyObject* NewBareInstance(PyTypeObject* Type, PyObject*, PyObject*) {
  // The generic allocator zeroes the object, so a dbtype starts with null Name and Values until
  // NewDbType sets them.
  return PyType_GenericAlloc(Type, 0);
}

void DeallocBareInstance(PyObject* Self) { Py_TYPE(Self)->tp_free(Self); }

void DeallocDbType(PyObject* Self) {
  // The object is untracked before its dict is released, so the collector never walks a half-freed
  // object.
  PyObject_GC_UnTrack(Self);
  ClearRef(AsDbType(Self)->Values);
  Py_TYPE(Self)->tp_free(Self);
}

// The values dict is handed out and may be changed to hold anything, the
// type object itself too.
int TraverseDbType(PyObject* Self, visitproc visit, void* arg) {
  // Only Values is visited, because Name is a C string and holds no reference.
  Py_VISIT(AsDbType(Self)->Values);
  return 0;
}

// A cleared type object holds no dict, and so stands for no code.
int ClearDbType(PyObject* Self) {
  ClearRef(AsDbType(Self)->Values);
  return 0;
}

Py_ssize_t DbTypeLength(PyObject* Self) {
  PyObject* values = AsDbType(Self)->Values;
  return values != nullptr ? PyDict_Size(values) : 0;
}

// The index-th (code, name) pair in the dict's order.
PyObject* DbTypeItem(PyObject* Self, Py_ssize_t Index) {
  PyObject* values = AsDbType(Self)->Values;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // This is a linear walk in dict order. An index outside 0 to length-1 never matches i, so it
  // ends in IndexError; for example index 2 gives the third pair.
  for (Py_ssize_t i = 0; values != nullptr && PyDict_Next(values, &pos, &key, &value); ++i)
    if (i == Index) return PyTuple_Pack(2, key, value);
  PyErr_SetString(PyExc_IndexError, "dbtype index out of range");
  return nullptr;
}

// An int is a member when it is a code, a str when it is one of the names
// exactly; anything else is refused.
int DbTypeContains(PyObject* Self, PyObject* Value) {
  // -1 is the guard's fallback, which is the value sq_contains uses for an error.
  return PythonGuard<int>(ModuleErrorHandler(), "NotSupportedError", -1, [&]() -> int {
    PyObject* values = AsDbType(Self)->Values;
    switch (GetPythonKind(Value)) {
      case ptLong:
        return values != nullptr ? PyDict_Contains(values, Value) : 0;
      case ptUnicode: {
        PyObject *key, *name;
        Py_ssize_t pos = 0;
        while (values != nullptr && PyDict_Next(values, &pos, &key, &name))
          if (PyUnicode_Check(name) && PyUnicode_Compare(name, Value) == 0) return 1;
        return 0;
      }
      default:
        RaisePythonError(ModuleErrorHandler(), "NotSupportedError", "incorrect argument type");
        return -1;
    }
  });
}

// A type object equals every code it stands for (as the DB API asks); with
// anything but an int it compares by identity and never raises.
PyObject* DbTypeCompare(PyObject* Self, PyObject* Other, int Op) {
  // Ordering comparisons give NotImplemented, so Python decides them without this type.
  if (Op != Py_EQ && Op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  bool equal = Self == Other;
  if (GetPythonKind(Other) == ptLong) {
    const int member = DbTypeContains(Self, Other);
    if (member < 0) return nullptr;
    // For an int, membership replaces identity. A type holding codes 12 and 14 equals 12 and not
    // 13, and an error in the lookup propagates as null.
    equal = member == 1;
  }
  // Comparing with Op == Py_EQ turns the same answer into its inverse for !=.
  return PyBool_FromLong((Op == Py_EQ) == equal);
}

PyObject* DbTypeStr(PyObject* Self) {
  PyObject* values = AsDbType(Self)->Values;
  // With no dict the text is "{}", the same as an empty dict's str.
  return values != nullptr ? PyObject_Str(values) : PyUnicode_FromString("{}");
}

PyObject* NaNCompare(PyObject*, PyObject* Other, int Op) {
  const bool isNaN = GetPythonKind(Other) == ptNaN;
  // Ordering comparisons answer False instead of NotImplemented, so they never fall through to the
  // other operand.
  const bool result = Op == Py_EQ ? isNaN : Op == Py_NE ? !isNaN : false;
  return PyBool_FromLong(result);
}

PyObject* InfinityNegative(PyObject*) {
  return PythonGuard<PyObject*>(ModuleErrorHandler(), "InterfaceError", nullptr, [] {
    TPythonModule* module = ModuleInstance();
    if (module == nullptr || module->NegInfinityObject() == nullptr)
      throw Exception("the module is not loaded");
    // Each negation hands out a new reference to the one object the module keeps.
    return IncRef(module->NegInfinityObject());
  });
}

}  // namespace

// dbtype.

bool TPythonDbTypesType::InitType(PyObject* Argument) {
  AddMember("name", T_STRING, offsetof(TPyDbTypeObject, Name), READONLY, "");
  AddMember("values", T_OBJECT, offsetof(TPyDbTypeObject, Values), READONLY, "");
  PySequenceMethods& sequence = SequenceMethods();
  sequence.sq_length = DbTypeLength;
  sequence.sq_item = DbTypeItem;
  sequence.sq_contains = DbTypeContains;
  PyTypeObject* type = FillTypeSlots(QualifiedName(*this, "dbtype"), sizeof(TPyDbTypeObject),
                                     PythonDocs(DbTypeDoc));
  type->tp_members = Members();
  type->tp_as_sequence = &sequence;
  // Without a native object behind it, calling dbtype() from Python makes an instance with no
  // dict.
  type->tp_new = NewBareInstance;
  type->tp_dealloc = DeallocDbType;
  type->tp_str = DbTypeStr;
  type->tp_richcompare = DbTypeCompare;
  // Equal to codes, yet hashed by identity: the objects stay usable as keys.
  type->tp_hash = PyBaseObject_Type.tp_hash;
  // The collector must traverse it, because the exposed dict can be made to refer back to the
  // object.
  JoinCollector(TraverseDbType, ClearDbType);
  return TPythonSequenceType::InitType(Argument);
}

PyObject* TPythonDbTypesType::NewDbType(const std::string& Name, const TPythonDbTypeArray& Codes,
                                        const TDBTypeInfos& Catalogue) {
  // Creating through the type's call runs tp_new, and TPyRef owns the result until it is released.
  TPyRef object(PyObject_CallObject(reinterpret_cast<PyObject*>(TypeObject()), nullptr));
  if (!object) throw std::bad_alloc();
  TPyDbTypeObject* dbtype = AsDbType(object.Get());
  dbtype->Values = PyDict_New();
  if (dbtype->Values == nullptr) throw std::bad_alloc();
  for (int32_t code : Codes) {
    // The range check comes before narrowing, so a code such as 70000 or -1 finds no info and
    // raises instead of wrapping to another code.
    const TDBTypeInfo* info = code >= 0 && code <= 0xFFFF
                                  ? Catalogue.FindTypeInfo(static_cast<uint16_t>(code))
                                  : nullptr;
    if (info == nullptr) throw Exception("cannot find type info for " + std::to_string(code));
    TPyRef key(PyLong_FromLong(code));
    TPyRef name(PyUnicode_FromString(LowerCase(info->Name).c_str()));
    // A failure in any of these three steps is reported as out of memory.
    if (!key || !name || PyDict_SetItem(dbtype->Values, key.Get(), name.Get()) != 0)
      throw std::bad_alloc();
  }
  dbtype->Name = KeepCString(Name);
  // The single reference passes to the caller.
  return object.Release();
}

std::unique_ptr<TPythonObjectType> CreateDbTypesType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonDbTypesType>(Owner);
}

// specific.

bool TPythonCustomSpecificType::InitType(PyObject* Argument) {
  // FillType runs first, so an override's slots are in place when the base InitType runs.
  FillType();
  return TPythonObjectType::InitType(Argument);
}

void TPythonCustomSpecificType::FillType() {
  // The basic size is 408 unless a subclass overrides GetBasicSize, and no tp_new is set.
  FillTypeSlots(QualifiedName(*this, GetTypeName()), GetBasicSize());
}

void TPythonSpecificType::FillType() {
  TPythonCustomSpecificType::FillType();
  TypeObject()->tp_doc = KeepCString(PythonDocs(SpecificDoc));
}

std::unique_ptr<TPythonObjectType> CreateSpecificType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonSpecificType>(Owner);
}

// Special numbers.

bool TPythonSpecialNumberType::InitType(PyObject* Argument) {
  FillType();
  return TPythonObjectType::InitType(Argument);
}

// Each concrete kind overrides this; the base's FillType asks it for the type's name.
TPythonType TPythonSpecialNumberType::GetKind() const { RaiseAbstract("GetKind", true); }

void TPythonSpecialNumberType::FillType() {
  PyTypeObject* type =
      FillTypeSlots(QualifiedName(*this, PythonTypeName(GetKind())), sizeof(PyObject));
  type->tp_new = NewBareInstance;
  type->tp_dealloc = DeallocBareInstance;
}

// Any failure of the call, not only a failed allocation, is raised as bad_alloc.
PyObject* TPythonSpecialNumberType::NewInstance() {
  PyObject* instance = PyObject_CallObject(reinterpret_cast<PyObject*>(TypeObject()), nullptr);
  if (instance == nullptr) throw std::bad_alloc();
  return instance;
}

void TPythonNaNType::FillType() {
  TPythonSpecialNumberType::FillType();
  TypeObject()->tp_doc = KeepCString(PythonDocs(NaNDoc));
  TypeObject()->tp_richcompare = NaNCompare;
}

void TPythonInfinityType::FillType() {
  TPythonSpecialNumberType::FillType();
  TypeObject()->tp_doc = KeepCString(PythonDocs(InfinityDoc));
  // The slot table is a member of the type class, so it lives as long as tp_as_number points to
  // it.
  number_.nb_negative = InfinityNegative;
  TypeObject()->tp_as_number = &number_;
}

void TPythonNegInfinityType::FillType() {
  TPythonSpecialNumberType::FillType();
  TypeObject()->tp_doc = KeepCString(PythonDocs(NegInfinityDoc));
}

std::unique_ptr<TPythonObjectType> CreateNaNType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonNaNType>(Owner);
}
std::unique_ptr<TPythonObjectType> CreateInfinityType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonInfinityType>(Owner);
}
std::unique_ptr<TPythonObjectType> CreateNegInfinityType(TPythonModuleType* Owner) {
  return std::make_unique<TPythonNegInfinityType>(Owner);
}
