// Type classes, object classes, the instance deallocator and the sequence
// reader and builder.
#include "python/Python_Classes.h"

#include "python/Python_Error.h"
#include "runtime/Format.h"

const char* TCStringStore::Add(const std::string& Text) {
  std::unique_ptr<char[]> copy = NewCString(Text);
  const char* kept = copy.get();
  if (copy) strings_.push_back(std::move(copy));
  return kept;
}

TPythonCustomType::TPythonCustomType() : methods_(1, PyMethodDef{}) {}

void TPythonCustomType::AddMethod(const std::string& Name, PyCFunction Function, int Flags,
                                  const std::string& Doc) {
  // The former terminator becomes the new entry.
  methods_.back() = PyMethodDef{strings_.Add(Name), Function, Flags, strings_.Add(Doc)};
  methods_.push_back(PyMethodDef{});
}

TPythonObjectType::TPythonObjectType(TPythonModuleType* Owner)
    : owner_(Owner), type_(new PyTypeObject{}), members_(1, PyMemberDef{}),
      getsets_(1, PyGetSetDef{}) {}

TPythonObjectType::~TPythonObjectType() = default;

void TPythonObjectType::AddMember(const std::string& Name, int Type, Py_ssize_t Offset, int Flags,
                                  const std::string& Doc) {
  members_.back() = PyMemberDef{strings_.Add(Name), Type, Offset, Flags, strings_.Add(Doc)};
  members_.push_back(PyMemberDef{});
}

void TPythonObjectType::AddGetSet(const std::string& Name, getter Getter, setter Setter,
                                  const std::string& Doc, void* Closure) {
  getsets_.back() = PyGetSetDef{strings_.Add(Name), Getter, Setter, strings_.Add(Doc), Closure};
  getsets_.push_back(PyGetSetDef{});
}

PyTypeObject* TPythonObjectType::FillTypeSlots(const std::string& Name, Py_ssize_t BasicSize) {
  PyTypeObject* type = type_.get();
  type->tp_name = KeepCString(Name);
  type->tp_basicsize = BasicSize;
  type->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  return type;
}

PyTypeObject* TPythonObjectType::FillTypeSlots(const std::string& Name, Py_ssize_t BasicSize,
                                               const std::string& Doc) {
  PyTypeObject* type = FillTypeSlots(Name, BasicSize);
  type->tp_doc = KeepCString(Doc);
  return type;
}

void TPythonObjectType::JoinCollector(traverseproc Traverse, inquiry Clear) {
  PyTypeObject* type = type_.get();
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = Traverse;
  type->tp_clear = Clear;
  type->tp_free = PyObject_GC_Del;
}

TPythonObject* TPythonObjectType::CreateObject() { return new TPythonObject(); }

bool TPythonObjectType::InitType(PyObject*) {
  ready_ = PyType_Ready(type_.get()) >= 0;
  return ready_;
}

TPythonObject* TPythonObjectType::NewObject(PyTypeObject* Requested) {
  PyTypeObject* type = Requested != nullptr && PyType_IsSubtype(Requested, type_.get())
                           ? Requested
                           : type_.get();
  std::unique_ptr<TPythonObject> native(CreateObject());
  PyObject* instance = type->tp_alloc(type, 0);
  if (instance == nullptr) return nullptr;
  native->SetPythonObject(instance);
  reinterpret_cast<TPythonInstance*>(instance)->Native = native.get();
  return native.release();
}

TPythonInformativeObject::TPythonInformativeObject()
    : errorHandler_(std::make_unique<TPythonErrorHandler>(this)) {}

TPythonInformativeObject::~TPythonInformativeObject() = default;

int TPythonObject::Traverse(visitproc, void*) { return 0; }

int TPythonInformativeObject::Traverse(visitproc visit, void* arg) {
  return errorHandler_->Traverse(visit, arg);
}

void TPythonInformativeObject::ClearReferences() noexcept { errorHandler_->ClearHandler(); }

void TPythonDbObject::AddTypeCast(uint16_t, uint16_t, int32_t) { RaiseAbstract("AddTypeCast"); }
void TPythonDbObject::AddTypeCast(const char*, uint16_t, int32_t) { RaiseAbstract("AddTypeCast"); }
TPythonTextCodec TPythonDbObject::TypeCastNameCodec() const { return {}; }
TCRMapRules* TPythonDbObject::TypeCastRules() const { return nullptr; }
void TPythonDbObject::ClearTypeCast() { RaiseAbstract("ClearTypeCast"); }

void DeallocPythonInstance(PyObject* Instance) noexcept {
  // Untracked first: the collector must not walk an instance whose native
  // object is going.
  if (PyType_IS_GC(Py_TYPE(Instance))) PyObject_GC_UnTrack(Instance);
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  auto* instance = reinterpret_cast<TPythonInstance*>(Instance);
  TPythonObject* native = instance->Native;
  instance->Native = nullptr;
  delete native;
  ClearRef(instance->Extra);
  Py_TYPE(Instance)->tp_free(Instance);
  PyErr_Restore(type, value, traceback);
}

int TraversePythonInstance(PyObject* Instance, visitproc visit, void* arg) {
  auto* instance = reinterpret_cast<TPythonInstance*>(Instance);
  Py_VISIT(instance->Extra);
  // Null while the native object is made, and once it is freed or closed.
  return instance->Native != nullptr ? instance->Native->Traverse(visit, arg) : 0;
}

int ClearPythonInstance(PyObject* Instance) noexcept {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  auto* instance = reinterpret_cast<TPythonInstance*>(Instance);
  if (instance->Native != nullptr) instance->Native->ClearReferences();
  ClearRef(instance->Extra);
  PyErr_Restore(type, value, traceback);
  return 0;
}

// Reader and builder.

static PyObject* DrainToList(PyObject* iterator, TPythonSequence::TTakeItem Take) {
  TPyRef list(PyList_New(0));
  if (!list) throw Exception(Format("cannot add an item to the %s", {PythonTypeName(ptIterator)}));
  for (;;) {
    TPyRef item(PyIter_Next(iterator));
    if (item && Take != nullptr) item.Reset(Take(item.Get()));
    if (!item) break;
    if (PyList_Append(list.Get(), item.Get()) != 0)
      throw Exception(Format("cannot add an item to the %s", {PythonTypeName(ptIterator)}));
  }
  // An iterator that failed while draining leaves its error set; the list
  // holds what it gave until then.
  return list.Release();
}

// 1 for an instance of collections.abc.Mapping, 0 for any other object, -1
// with the interpreter's error set.
static int IsAbstractMapping(PyObject* Object) {
  if (!PyMapping_Check(Object)) return 0;
  TPyRef abc(PyImport_ImportModule("collections.abc"));
  if (!abc) return -1;
  TPyRef mapping(PyObject_GetAttrString(abc.Get(), "Mapping"));
  if (!mapping) return -1;
  return PyObject_IsInstance(Object, mapping.Get());
}

TPythonSequence::TPythonSequence(PyObject* Object, TTakeItem Take)
    : object_(XIncRef(Object)), take_(Take) {
  // Held before its kind is asked: asking can run the object's own
  // __getattr__, which may drop the last other reference to it (a row
  // clearing the list it came from).
  kind_ = GetPythonKind(object_);
  switch (kind_) {
    // A value's kind that a container may have too is read by what the
    // object is as a container: a description item is a column's among
    // typecast arguments, yet a tuple of its seven values; a callable may
    // give items.
    case ptDescription:
    case ptCallable:
    case ptUnknown: {
      if (object_ != nullptr && PyTuple_Check(object_)) {
        kind_ = ptTuple;
        count_ = PyTuple_GET_SIZE(object_);
        break;
      }
      // Any other container (a deque, a set, a dictionary's values, a
      // sequence class, an object with only __iter__) is read as the list of
      // what it gives; a bytes-like object is one value, never its bytes,
      // and so is a callable that gives nothing.
      count_ = kind_ == ptUnknown ? 0 : 1;
      if (object_ == nullptr || PyObject_CheckBuffer(object_) ||
          (Py_TYPE(object_)->tp_iter == nullptr && !PySequence_Check(object_)))
        break;
      TPyRef source(object_);
      object_ = nullptr;
      // A mapping other than a dict gives its values by name, as a dict
      // does: iterated, it would give its keys as values.
      const int mapping = IsAbstractMapping(source.Get());
      if (mapping < 0) break;  // its own error stays set for the caller
      if (mapping > 0) {
        TPyRef copy(PyDict_New());
        if (!copy || PyDict_Merge(copy.Get(), source.Get(), 1) != 0) break;
        object_ = copy.Release();
        kind_ = ptDict;
        count_ = PyDict_Size(object_);
        break;
      }
      TPyRef iterator(PyObject_GetIter(source.Get()));
      if (!iterator) break;
      kind_ = ptIterator;
      TakeIterator(iterator.Release());
      break;
    }
    case ptTuple:
      count_ = PyTuple_GET_SIZE(object_);
      break;
    case ptDict:
      count_ = PyDict_Size(object_);
      break;
    case ptList:
      count_ = PyList_GET_SIZE(object_);
      break;
    case ptArray: {
      TPyRef array(object_);
      object_ = nullptr;
      PyObject* list = PyObject_CallMethod(array.Get(), "tolist", nullptr);
      if (list == nullptr || !PyList_Check(list)) {
        Py_XDECREF(list);
        throw Exception(Format("cannot add an item to the %s", {PythonTypeName(ptArray)}));
      }
      object_ = list;
      count_ = PyList_GET_SIZE(object_);
      break;
    }
    case ptIterator: {
      PyObject* iterator = object_;
      object_ = nullptr;
      TakeIterator(iterator);
      break;
    }
    default:
      count_ = 1;
      break;
  }
}

void TPythonSequence::TakeIterator(PyObject* Iterator) {
  TPyRef iterator(Iterator);
  object_ = DrainToList(iterator.Get(), take_);
  count_ = PyList_GET_SIZE(object_);
}

std::unique_ptr<TPythonSequence> TPythonSequence::CreateNew(TPythonType Kind, Py_ssize_t Rows,
                                                            Py_ssize_t Width) {
  if (Kind != ptTuple && Kind != ptList && Kind != ptDict)
    throw Exception("unsupported seqence type");
  std::unique_ptr<TPythonSequence> seq(new TPythonSequence());
  seq->kind_ = Kind;
  seq->count_ = Rows < 1 ? 1 : Rows;
  seq->width_ = Width < 0 ? 0 : Width;
  if (Kind == ptDict) {
    seq->object_ = PyDict_New();
    if (seq->object_ == nullptr) throw std::bad_alloc();
    return seq;
  }
  seq->object_ = Kind == ptTuple ? PyTuple_New(seq->count_) : PyList_New(seq->count_);
  if (seq->object_ == nullptr) throw std::bad_alloc();
  for (Py_ssize_t row = 0; row < seq->count_; ++row) {
    PyObject* slot = IncRef(Py_None);
    if (seq->width_ > 0) {
      Py_DECREF(slot);
      slot = PyTuple_New(seq->width_);
      if (slot == nullptr) throw std::bad_alloc();
      // A new tuple's items are null; give them None so the row reads whole.
      for (Py_ssize_t col = 0; col < seq->width_; ++col) PyTuple_SET_ITEM(slot, col, IncRef(Py_None));
    }
    if (Kind == ptTuple)
      PyTuple_SET_ITEM(seq->object_, row, slot);
    else
      PyList_SET_ITEM(seq->object_, row, slot);
  }
  return seq;
}

TPythonSequence::~TPythonSequence() { ClearRef(object_); }

PyObject* TPythonSequence::GetItem(Py_ssize_t Index) {
  switch (kind_) {
    case ptNone:
      return Py_None;
    case ptTuple:
      return PyTuple_GetItem(object_, Index);
    case ptList:
    case ptArray:
    case ptIterator:
      return PyList_GetItem(object_, Index);
    case ptDict: {
      PyObject *key, *value;
      Py_ssize_t pos = 0, i = 0;
      while (PyDict_Next(object_, &pos, &key, &value)) {
        if (i++ == Index) return value;
      }
      return nullptr;
    }
    default:
      return object_;
  }
}

void TPythonSequence::RaiseCannotAdd() const {
  throw Exception(Format("cannot add an item to the %s", {PythonTypeName(kind_)}));
}

void TPythonSequence::Add(PyObject* Item) {
  TPyRef item(Item);
  switch (kind_) {
    case ptTuple:
      if (PyTuple_SetItem(object_, position_, item.Release()) != 0) RaiseCannotAdd();
      ++position_;
      break;
    case ptList:
    case ptArray:
      if (PyList_Append(object_, item.Get()) != 0) RaiseCannotAdd();
      ++position_;
      break;
    default:
      break;
  }
}

void TPythonSequence::SetItem(Py_ssize_t Row, Py_ssize_t Column, PyObject* Item) {
  TPyRef item(Item);
  if (kind_ == ptDict) return;
  PyObject* target = object_;
  if (width_ > 0) {
    target = PyTuple_Check(object_) ? PyTuple_GetItem(object_, Row) : PyList_GetItem(object_, Row);
    if (target == nullptr) RaiseCannotAdd();
  }
  int result = PyTuple_Check(target) ? PyTuple_SetItem(target, Column, item.Release())
                                     : PyList_SetItem(target, Column, item.Release());
  if (result != 0) RaiseCannotAdd();
  ++position_;
}

void TPythonSequence::SetNamedItem(const std::string& Name, PyObject* Item) {
  TPyRef item(Item);
  if (kind_ != ptDict) return;
  if (PyDict_SetItemString(object_, Name.c_str(), item.Get()) != 0) RaiseCannotAdd();
}
