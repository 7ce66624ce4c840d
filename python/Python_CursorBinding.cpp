// The binding's declarations ("setinputsizes") and what it keeps from one
// execution to the next: the room its values are written from and the
// values the parameters hold, within KeptRoom, all given back at close.
#include "python/Python_CursorBinding.h"

#include <cstring>

#include "dataaccess/CRParams.h"
#include "python/Python_DbTypes.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"

// ---- declarations ----

namespace {
[[noreturn]] void RefuseDeclaration() {
  throw Exception("invalid inputsize, must be an `int` or Type Object");
}

// What one size item declares: an int (0 or more) text, a Python type
// values of its kind, a DB API type object what its values are in Python
// (STRING str, BINARY bytes, the others no one kind: nothing), None
// nothing. Anything else is refused.
TParamDeclaration ReadDeclaration(PyObject* Item) {
  TParamDeclaration declared;
  const TPythonModule* module = ModuleInstance();
  switch (GetPythonKind(Item)) {
    case ptNone: return declared;
    case ptLong: {
      if (PyLong_AsLongLong(Item) < 0) {
        PyErr_Clear();
        RefuseDeclaration();
      }
      declared.Kind = ptUnicode;
      return declared;
    }
    case ptType: {
      auto* type = reinterpret_cast<PyTypeObject*>(Item);
      declared.Kind = GetPythonTypeKind(type);
      uint16_t subType = 0;
      if (declared.Kind == ptSpecific && module != nullptr)
        declared.DataType = module->GetSpecificDataType(type, subType);
      // A type no parameter can take (list, dict, type itself) would only
      // fail every execution.
      if (declared.DataType == dtUnknown && module != nullptr &&
          module->GetParamDataType(declared.Kind, 0, subType) == dtUnknown)
        RefuseDeclaration();
      return declared;
    }
    case ptDbType: {
      // The module's own type objects carry their names; one made by
      // calling the type stands for nothing, and SPECIFIC for no one kind
      // a parameter takes.
      const char* name = reinterpret_cast<const TPyDbTypeObject*>(Item)->Name;
      if (name == nullptr) break;
      if (std::strcmp(name, "STRING") == 0) declared.Kind = ptUnicode;
      else if (std::strcmp(name, "BINARY") == 0) declared.Kind = ptBytes;
      else if (std::strcmp(name, "NUMBER") != 0 && std::strcmp(name, "DATETIME") != 0 &&
               std::strcmp(name, "ROWID") != 0)
        break;
      return declared;
    }
    default: break;
  }
  RefuseDeclaration();
}
}  // namespace

void TPythonCursorBinding::SetInputSizes(PyObject* Sizes) {
  // Every item is read here, so that declarations the cursor keeps never
  // fail a later statement; a refused item leaves them as they were. What
  // the items declare is kept, not the items: a list changed afterwards
  // changes nothing.
  std::vector<TParamDeclaration> declarations;
  if (Sizes != nullptr) {
    TPyRef items(PySequence_Tuple(Sizes));
    if (!items) RaisePendingPythonError();
    const Py_ssize_t count = PyTuple_GET_SIZE(items.Get());
    declarations.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
      declarations.push_back(ReadDeclaration(PyTuple_GET_ITEM(items.Get(), i)));
  }
  declarations_ = std::move(declarations);
}

TParamDeclaration TPythonCursorBinding::Declaration(size_t Index) const noexcept {
  return Index < declarations_.size() ? declarations_[Index] : TParamDeclaration{};
}

// ---- the end of an execution, and of the cursor ----

size_t TPythonParamInfo::Held() const noexcept {
  PyObject* text = LastText.Get();
  return Texts.Size() + (text != nullptr ? static_cast<size_t>(PyUnicode_GET_LENGTH(text)) *
                                               static_cast<size_t>(PyUnicode_KIND(text))
                                         : 0);
}

char* TBindingRoom::Take(size_t Size) {
  // What the room held is never read again: a larger room is a new one.
  if (size_ < Size) {
    Release();
    data_.reset(new char[Size]);
    size_ = Size;
  }
  return data_.get();
}

namespace {
// The bytes a value of a parameter holds on the heap: a text's room, a byte
// array's, a blob's pieces.
size_t HeldBy(const Variant& Value) {
  if (const std::string* text = Value.StringRef()) return text->capacity();
  if (const TVarArray* array = Value.Array()) return array->ElementCount();
  return 0;
}

size_t HeldBy(TSharedObject* Object) {
  auto* blob = dynamic_cast<TBlob*>(Object);
  size_t held = 0;
  for (PPieceHeader piece = blob != nullptr ? blob->FirstPiece() : nullptr; piece != nullptr;
       piece = piece->Next)
    held += sizeof(TPieceHeader) + static_cast<size_t>(piece->Size);
  return held;
}

// The object a value refers to (a blob, say), else null.
TSharedObject* ObjectOf(const Variant& Value) {
  return Value.VarType() == varObjectRef ? TSharedObject::FromVariant(Value) : nullptr;
}

size_t HeldBy(TParamDesc& Param) {
  const int32_t count = Param.GetArraySize() > 1 ? Param.GetArraySize() : 1;
  size_t held = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Variant& value = *Param.GetItemPtr(i);
    TSharedObject* object = ObjectOf(value);
    held += object != nullptr ? HeldBy(object) : HeldBy(value);
  }
  return held;
}

// The parameter's values given back: a blob's pieces all go (no client call
// is made: its server blob is another matter), any other value that holds
// memory becomes null.
void GiveBack(TParamDesc& Param) {
  const int32_t count = Param.GetArraySize() > 1 ? Param.GetArraySize() : 1;
  for (int32_t i = 0; i < count; ++i) {
    const Variant& value = *Param.GetItemPtr(i);
    if (auto* blob = dynamic_cast<TBlob*>(ObjectOf(value))) {
      blob->Truncate(0);
    } else if (HeldBy(value) > 0) {
      if (count > 1) Param.SetItemValue(i, Variant());
      else Param.SetNull(true);
    }
  }
}
}  // namespace

void TPythonCursorBinding::TrimValues(TParamDescs& Params, size_t Budget) noexcept {
  for (int i = 0; i < Params.Count(); ++i) {
    TParamDesc& param = *Params.GetItem(i);
    try {
      // A batch's entries (one a row, and a blob object each for a BLOB
      // parameter) are not kept: the next batch sizes them again.
      if (param.GetArraySize() > 1) param.SetArraySize(1);
      const size_t held = HeldBy(param);
      if (held <= Budget) {
        Budget -= held;
        continue;
      }
      GiveBack(param);
    } catch (...) {
      // A value that cannot be let go stays until the next execution
      // writes the parameter again.
    }
  }
}

void TPythonCursorBinding::EndExecution(TParamDescs* Params) noexcept {
  // The blobs forget the values' bytes before the values go.
  EndLoans();
  // Many rows' vectors are not kept; a single row's stay, its values go.
  if (rowCount_ > 1) {
    params_.clear();
    std::vector<TSharedRef<TSharedObject>>().swap(loans_);
  } else {
    for (TPythonParamInfo& param : params_)
      for (TPythonValueInfo& value : param.Values) {
        value.DropEncoded();
        value.Value.Reset();
      }
  }
  // Kept within KeptRoom in all: the rooms the texts are written in first
  // (with each parameter's last str, so that a long text for each row takes
  // no new memory at every row), then the parameters' values, in their
  // order.
  size_t budget = KeptRoom;
  for (TPythonParamInfo& param : params_) {
    const size_t held = param.Held();
    if (held <= budget) {
      budget -= held;
      continue;
    }
    param.Texts.Release();
    param.LastText.Reset();
  }
  if (values_.capacity() > budget) std::vector<uint8_t>().swap(values_);
  budget -= values_.capacity();
  if (Params != nullptr) TrimValues(*Params, budget);
}

int TPythonCursorBinding::Traverse(visitproc visit, void* arg) {
  for (const TPythonParamInfo& param : params_) Py_VISIT(param.LastText.Get());
  return 0;
}

void TPythonCursorBinding::ClearReferences() noexcept {
  for (TPythonParamInfo& param : params_) param.LastText.Reset();
}

void TPythonCursorBinding::Release() noexcept {
  EndLoans();
  params_.clear();
  rowCount_ = 0;
  std::vector<uint8_t>().swap(values_);
  declarations_.clear();
  plan_ = TBindPlan();
  codecs_.clear();
}

bool TPythonCursorBinding::RowsAgreeInKind() const noexcept {
  // A parameter whose rows mix kinds (an int and a float, a date and a
  // datetime, str and bytes, an int and a bool) would have one row's value
  // converted into another row's type, which can fail or change it (True
  // written as an int is "1" in a text column, alone it is "TRUE"): such a
  // batch runs row by row.
  for (const TPythonParamInfo& param : params_) {
    if (param.Declared.Kind != ptUnknown) continue;  // setinputsizes chose the type
    TPythonType first = ptUnknown;
    for (const TPythonValueInfo& value : param.Values) {
      // Binary values are bytes.
      const TPythonType kind = value.Kind == ptBinary ? ptBytes : value.Kind;
      if (kind == ptUnknown || kind == ptNone) continue;
      if (first == ptUnknown) first = kind;
      else if (kind != first) return false;
    }
  }
  return true;
}
