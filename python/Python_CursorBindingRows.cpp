// The rows an execution binds: the plan of which parameters a row fills,
// rows read from sequences and dictionaries, and the declarations each
// parameter keeps for the values it was given.
#include "python/Python_CursorBinding.h"

#include <algorithm>

#include "dataaccess/CRParams.h"
#include "python/Python_Binary.h"
#include "python/Python_Cursor.h"
#include "python/Python_DateTime.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

// ---- the plan ----

const TPythonCursorBinding::TBindPlan& TPythonCursorBinding::PlanBinding(const TParamDescs& Params,
                                                                         bool Named) {
  TBindPlan& plan = plan_;
  const int count = Params.Count();
  bool same = plan.Directions.size() == static_cast<size_t>(count);
  for (int i = 0; same && i < count; ++i)
    same = plan.Directions[static_cast<size_t>(i)] == Params.GetItem(i)->GetParamType();
  if (!same) {
    plan.Directions.resize(static_cast<size_t>(count));
    plan.Inputs.clear();
    for (int i = 0; i < count; ++i) {
      const TParamDirection direction = Params.GetItem(i)->GetParamType();
      plan.Directions[static_cast<size_t>(i)] = direction;
      if (direction == pdUnknown || direction == pdInput || direction == pdInputOutput)
        plan.Inputs.push_back(i);
    }
    plan.Named = false;
  }
  if (!Named) return plan;
  for (size_t k = 0; plan.Named && k < plan.Inputs.size(); ++k)
    plan.Named = plan.InputNames[k] == Params.GetItem(plan.Inputs[k])->GetName();
  if (plan.Named) return plan;
  // Names match without regard to case, so markers whose names differ only
  // in case could be one value or two: the first such pair is kept, and rows
  // given by name are refused for it.
  plan.InputNames.clear();
  plan.Names.clear();
  plan.CaseClash[0].clear();
  plan.CaseClash[1].clear();
  for (const int index : plan.Inputs) {
    plan.InputNames.push_back(Params.GetItem(index)->GetName());
    if (!plan.CaseClash[0].empty()) continue;
    // The scan found the name in the statement's text as the server reads
    // it, in the connection's set; the keys it is matched with are UTF-8.
    const std::string name = cursor_.NameText(plan.InputNames.back());
    auto found = std::find_if(plan.Names.begin(), plan.Names.end(),
                              [&](const TParamName& n) { return SameText(n.Name, name); });
    if (found == plan.Names.end()) {
      plan.Names.push_back(TParamName{name, {index}});
    } else if (found->Name != name) {
      plan.CaseClash[0] = found->Name;
      plan.CaseClash[1] = name;
    } else {
      found->Markers.push_back(index);
    }
  }
  plan.Named = true;
  return plan;
}

// ---- rows ----

namespace {
// A refusal of the caller's arguments, raised as ProgrammingError.
[[noreturn]] void RefuseParams(TPythonErrorHandler& Handler, const std::string& Message) {
  RaisePythonError(&Handler, "ProgrammingError", Message);
  RaisePendingPythonError();
}

// A dictionary key as a parameter name, in the form the statement's names
// are read in (UTF-8): a str of at least one character. One with a lone
// surrogate is a name as the connection's set writes it, read back as the
// names are, so an escape names a parameter where its byte does; where the
// set cannot write it, it is refused as a value would be. Any other key is
// refused, naming it, rather than read as a name it does not spell.
std::string ParamNameOfKey(TPythonErrorHandler& Handler, const TPythonTextCodec& Codec,
                           PyObject* Key) {
  if (PyUnicode_Check(Key) && PyUnicode_GET_LENGTH(Key) > 0) {
    std::string_view name;
    if (StrUTF8(Key, name)) return std::string(name);
    TPyRef shown(PyUnicode_AsEncodedString(Key, "utf-8", "backslashreplace"));
    if (!shown) RaisePendingPythonError();
    const std::string_view form(PyBytes_AS_STRING(shown.Get()),
                                static_cast<size_t>(PyBytes_GET_SIZE(shown.Get())));
    TPyRef bytes(EncodePythonTextIn(Codec, Key, "the parameter name '" + ShownName(form) + "'"));
    return ServerTextUTF8(Codec, std::string(PyBytes_AS_STRING(bytes.Get()),
                                             static_cast<size_t>(PyBytes_GET_SIZE(bytes.Get()))));
  }
  // The key's repr runs its class's code, whose own error comes through.
  TPyRef shown(PyObject_Repr(Key));
  if (!shown) RaisePendingPythonError();
  const char* text = PyUnicode_AsUTF8(shown.Get());
  if (text == nullptr) RaisePendingPythonError();
  RefuseParams(Handler, Format("invalid parameter name %s: a key must be a non-empty str",
                               {std::string(text)}));
}
}  // namespace

namespace {
// A date or time value that does not equal itself holds no point in time
// (pandas' NaT is a datetime whose fields read 0001-01-01): it is refused,
// named, rather than stored as the date its fields happen to hold. Its own
// == and repr run its code, whose errors come through as they are.
void RefuseNoPointInTime(PyObject* Value, TPythonType Kind) {
  const int equal = PythonDateTimeEqualsItself(Value);
  if (equal < 0) RaisePendingPythonError();
  if (equal > 0) return;
  TPyRef shown(PyObject_Repr(Value));
  if (!shown) RaisePendingPythonError();
  throw Exception(Format("cannot create value from the %s object %s: it does not equal itself, "
                         "so it holds no date or time (None stores NULL)",
                         {PythonTypeName(Kind), ShownText(shown.Get())}));
}
}  // namespace

void TPythonCursorBinding::SetValue(TPythonValueInfo& Info, PyObject* Object) {
  Info.Value.Reset(XIncRef(Object));
  Info.Kind = GetPythonKind(Object);
  Info.Length = 0;
  Info.DropEncoded();
  // A str is measured once it is encoded in its parameter's set.
  switch (Info.Kind) {
    case ptBytes: Info.Length = PyBytes_GET_SIZE(Object); break;
    case ptBinary: {
      // Its bytes as they are now, when its row is read: Python code run
      // before they are written (the generator drawing the next row, a
      // later value's codec) may give the Binary others.
      PyObject* bytes = reinterpret_cast<TPythonInstance*>(Object)->Extra;
      Info.Encoded.Reset(bytes != nullptr ? IncRef(bytes) : PyBytes_FromStringAndSize(nullptr, 0));
      if (!Info.Encoded) RaisePendingPythonError();
      Info.Length = PyBytes_GET_SIZE(Info.Encoded.Get());
      break;
    }
    // Every road's date and time values are asked here, once each; the
    // value is held by Info meanwhile.
    case ptDate: case ptTime: case ptDateTime:
      RefuseNoPointInTime(Info.Value.Get(), Info.Kind);
      break;
    default: break;
  }
}

void TPythonCursorBinding::BindRow(const TParamDescs& Params, TPythonSequence& Row,
                                   int32_t RowIndex) {
  const bool named = Row.Kind() == ptDict;
  const TBindPlan& plan = PlanBinding(Params, named);
  if (named) return BindNamedRow(Row, RowIndex, plan);
  const std::vector<int>& inputs = plan.Inputs;
  if (Row.Count() != static_cast<Py_ssize_t>(inputs.size()))
    throw Exception("incorrect number of parameter values");
  for (Py_ssize_t i = 0; i < Row.Count(); ++i) {
    PyObject* item = Row.GetItem(i);
    if (item == nullptr) RaisePendingPythonError();
    const size_t index = static_cast<size_t>(inputs[static_cast<size_t>(i)]);
    SetValue(params_[index].Values[static_cast<size_t>(RowIndex)], item);
  }
}

void TPythonCursorBinding::BindNamedRow(TPythonSequence& Row, int32_t RowIndex,
                                        const TBindPlan& Plan) {
  if (!Plan.CaseClash[0].empty())
    throw Exception(Format("parameter names `%s` and `%s` differ only in case",
                           {ShownName(Plan.CaseClash[0]), ShownName(Plan.CaseClash[1])}));
  const std::vector<TParamName>& names = Plan.Names;
  // The value of each name and the dictionary key that gave it; held, since
  // reading a later key can run Python code.
  struct TGiven {
    std::string Key;
    TPyRef Item;
  };
  std::vector<TGiven> given(names.size());
  // Reading a key runs no Python code but the repr of the refusal that
  // ends the walk, so the dictionary stays as it is meanwhile.
  PyObject *keyObject, *item;
  Py_ssize_t position = 0, count = 0;
  while (PyDict_Next(Row.Object(), &position, &keyObject, &item)) {
    ++count;
    const std::string key = ParamNameOfKey(cursor_.ErrorHandler(), cursor_.TextCodec(), keyObject);
    auto found = std::find_if(names.begin(), names.end(),
                              [&](const TParamName& n) { return SameText(n.Name, key); });
    if (found == names.end())
      throw Exception(Format("parameter `%s` not found", {ShownText(keyObject)}));
    TGiven& value = given[static_cast<size_t>(found - names.begin())];
    if (value.Item)
      throw Exception(Format("parameter `%s` is given twice, as `%s` and `%s`",
                             {ShownName(found->Name), ShownName(value.Key), ShownName(key)}));
    value.Key = key;
    value.Item.Reset(XIncRef(item));
  }
  if (count != static_cast<Py_ssize_t>(names.size()))
    throw Exception("incorrect number of parameter values");
  for (size_t n = 0; n < names.size(); ++n)
    for (const int index : names[n].Markers)
      SetValue(params_[static_cast<size_t>(index)].Values[static_cast<size_t>(RowIndex)],
               given[n].Item.Get());
}

namespace {
// Whether a value of kind Kind (not None) is one a declaration takes as its
// own: a text declaration (an int size, `str` or STRING) takes str alone
// (bytes and Binary go as they go without one, never as text), any other a
// value of its own kind (and, for a specific type, of its own data type).
bool TakesDeclared(const TParamDeclaration& Declared, const TPythonValueInfo& Value) {
  if (Value.Kind != Declared.Kind) return false;
  if (Declared.Kind != ptSpecific || Declared.DataType == dtUnknown) return true;
  uint16_t subType = 0;
  return ModuleInstance()->GetSpecificDataType(Py_TYPE(Value.Value.Get()), subType) ==
         Declared.DataType;
}
}  // namespace

void TPythonCursorBinding::FitDeclarations() {
  // A declared size or type never changes a value: it stays with a
  // parameter only where every value given for it (None aside) is of its
  // kind, and types the parameter's None values; otherwise each value goes
  // as it would without setinputsizes (a float for a text parameter as the
  // server's own text of it, never the declaration's shorter one).
  for (TPythonParamInfo& param : params_) {
    if (param.Declared.Kind == ptUnknown) continue;
    const bool fits = std::all_of(
        param.Values.begin(), param.Values.end(), [&](const TPythonValueInfo& Value) {
          return !Value.Value || Value.Kind == ptNone || TakesDeclared(param.Declared, Value);
        });
    if (!fits) param.Declared = TParamDeclaration{};
  }
}

namespace {
// A dict's entries in a new dict, each Binary among the values as it is now.
PyObject* TakeEntries(PyObject* Dict) {
  TPyRef taken(PyDict_New());
  if (!taken) return nullptr;
  PyObject *key, *value;
  Py_ssize_t position = 0;
  while (PyDict_Next(Dict, &position, &key, &value)) {
    // Both held: a key's __hash__ may run code that changes Dict.
    TPyRef heldKey(IncRef(key));
    TPyRef heldValue(BinaryAsItIs(value));
    if (!heldValue || PyDict_SetItem(taken.Get(), heldKey.Get(), heldValue.Get()) != 0)
      return nullptr;
  }
  return taken.Release();
}

// Items (an exact tuple, whose reference this takes over; null passes
// through), each Binary among them as it is now: Items itself where it
// holds none, with no copy.
PyObject* TakeItems(PyObject* Items) {
  TPyRef items(Items);
  if (!items) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(Items);
  TPyRef taken;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(Items, i);
    TPyRef value(BinaryAsItIs(item));
    if (!value) return nullptr;
    if (value.Get() == item) continue;
    if (!taken) {
      taken.Reset(PyTuple_New(count));
      if (!taken) return nullptr;
      for (Py_ssize_t j = 0; j < count; ++j)
        PyTuple_SET_ITEM(taken.Get(), j, IncRef(PyTuple_GET_ITEM(Items, j)));
    }
    if (PyTuple_SetItem(taken.Get(), i, value.Release()) != 0) return nullptr;
  }
  return taken ? taken.Release() : items.Release();
}

// A row of executemany as DrawRows keeps it, read as a row is read
// (TPythonSequence): its values where the code that gave the row can no
// longer change them.
PyObject* TakeRow(PyObject* Row) {
  if (PyTuple_Check(Row)) return TakeItems(PyTuple_GetSlice(Row, 0, PyTuple_GET_SIZE(Row)));
  if (PyList_Check(Row)) return TakeItems(PyList_AsTuple(Row));
  if (PyDict_Check(Row)) return TakeEntries(Row);
  // Any other container drained, a mapping copied; one value is a row of
  // itself.
  TPythonSequence reader(Row);
  if (PyErr_Occurred()) return nullptr;
  switch (reader.Kind()) {
    case ptTuple: case ptList: case ptArray: case ptIterator: case ptDict:
      return TakeRow(reader.Object());
    default:
      return BinaryAsItIs(Row);
  }
}
}  // namespace

PyObject* TPythonCursorBinding::DrawRows(PyObject* Rows) {
  if (PyList_Check(Rows) || PyTuple_Check(Rows)) return IncRef(Rows);
  TPythonSequence rows(Rows, TakeRow);
  if (PyErr_Occurred()) return nullptr;
  return IncRef(rows.Object() != nullptr ? rows.Object() : Rows);
}

void TPythonCursorBinding::Bind(TParamDescs& Params, PyObject* Rows, bool Many) {
  const int count = Params.Count();
  many_ = Many;
  rowCount_ = 0;
  if (Rows == nullptr) {
    // A parameterised statement run without values would reuse the last ones.
    if (!PlanBinding(Params, false).Inputs.empty())
      throw Exception("incorrect number of parameter values");
    params_.clear();
    rowCount_ = 1;
    return;
  }
  TPythonSequence rows(Rows);
  if (PyErr_Occurred()) RaisePendingPythonError();
  if (Many) {
    // Rows come from a container; one value (None, a number, a str, bytes)
    // would otherwise be taken for one row of itself, and a mapping's values
    // for rows whose names it drops.
    switch (rows.Kind()) {
      case ptTuple: case ptList: case ptArray: case ptIterator: break;
      case ptDict:
        RefuseParams(cursor_.ErrorHandler(),
                     "executemany takes its rows from a sequence or an iterable, not a mapping");
      default:
        RefuseParams(cursor_.ErrorHandler(),
                     Format("executemany takes its rows from a sequence or an iterable, not %s",
                            {std::string(Py_TYPE(rows.Object())->tp_name)}));
    }
  }
  // The declarations apply to the statements they fit, one item per
  // parameter; another statement of the cursor runs as if none were made.
  const bool declared = !declarations_.empty() && declarations_.size() == static_cast<size_t>(count);
  params_.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < params_.size(); ++i)
    params_[i].Declared = declared ? declarations_[i] : TParamDeclaration{};
  if (!Many) {
    SizeRows(1);
    BindRow(Params, rows, 0);
  } else {
    const auto rowCount = static_cast<int32_t>(rows.Count());
    SizeRows(rowCount);
    for (int32_t row = 0; row < rowCount; ++row) {
      PyObject* item = rows.GetItem(row);
      if (item == nullptr) RaisePendingPythonError();
      BindItem(Params, item, row);
    }
  }
  if (declared) FitDeclarations();
}

void TPythonCursorBinding::SizeRows(int32_t Rows) {
  // The vectors of the last execution are reused; every entry starts unset.
  for (TPythonParamInfo& param : params_) {
    param.Values.resize(static_cast<size_t>(Rows));
    for (TPythonValueInfo& value : param.Values) {
      value.Value.Reset();
      value.Kind = ptUnknown;
      value.Length = 0;
      value.DropEncoded();
    }
  }
  // Counted only once every row's vectors are there: the end of the
  // execution takes the count for how many there are.
  rowCount_ = Rows;
}

void TPythonCursorBinding::BindItem(const TParamDescs& Params, PyObject* Item, int32_t RowIndex) {
  TPythonSequence reader(Item);
  if (PyErr_Occurred()) RaisePendingPythonError();
  BindRow(Params, reader, RowIndex);
}
