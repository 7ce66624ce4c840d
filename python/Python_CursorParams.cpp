// The binding of Python values to the command's parameters: the plan of
// which parameters a row fills, the sizes asked by "setinputsizes", the rows
// read from sequences and dictionaries, and each value written in the
// parameter's data type.
#include "python/Python_Cursor.h"

#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "foundation/CRTimeStamp.h"
#include "foundation/CRTimeStampVariant.h"
#include "python/Python_DataTypeMap.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/FormatSettings.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

// ---- the binding plan ----

std::vector<int> TPythonCursor::InputParamIndexes(const TParamDescs& Params) {
  std::vector<int> inputs;
  for (int i = 0; i < Params.Count(); ++i) {
    const TParamDirection direction = Params.GetItem(i)->GetParamType();
    if (direction == pdUnknown || direction == pdInput || direction == pdInputOutput)
      inputs.push_back(i);
  }
  return inputs;
}

const TPythonCursor::TBindPlan& TPythonCursor::PlanBinding(const TParamDescs& Params, bool Named) {
  TBindPlan& plan = bindPlan_;
  const int count = Params.Count();
  bool same = plan.Directions.size() == static_cast<size_t>(count);
  for (int i = 0; same && i < count; ++i)
    same = plan.Directions[static_cast<size_t>(i)] == Params.GetItem(i)->GetParamType();
  if (!same) {
    plan.Directions.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      plan.Directions[static_cast<size_t>(i)] = Params.GetItem(i)->GetParamType();
    plan.Inputs = InputParamIndexes(Params);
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
    const std::string name = NameText(plan.InputNames.back());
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

// ---- rows and values ----

void TPythonCursor::SetInputSizes(PyObject* Sizes) {
  // Every item is read here, so that sizes the cursor keeps never fail a
  // later statement; a refused item leaves the sizes as they were. The items
  // are copied: a list changed afterwards changes nothing.
  std::unique_ptr<TPythonSequence> sizes;
  if (Sizes != nullptr) {
    TPyRef items(PySequence_Tuple(Sizes));
    if (!items) RaisePendingPythonError();
    sizes = std::make_unique<TPythonSequence>(items.Get());
    for (Py_ssize_t i = 0; i < sizes->Count(); ++i) {
      TPythonParamInfo probe;
      ReadInputSize(sizes->GetItem(i), probe);
    }
    if (sizes->Count() == 0) sizes.reset();
  }
  inputSizes_ = std::move(sizes);
}

void TPythonCursor::GetInputSize(TPythonParamInfo& Info, int Index) {
  Info.Kind = ptUnknown;
  Info.DataType = dtUnknown;
  Info.Size = 0;
  if (!inputSizes_) return;
  ReadInputSize(inputSizes_->GetItem(Index), Info);
}

void TPythonCursor::ReadInputSize(PyObject* Item, TPythonParamInfo& Info) {
  PyObject* item = Item;
  TPythonModule* module = ModuleInstance();
  switch (GetPythonKind(item)) {
    case ptLong: {
      Info.Kind = ptUnicode;
      const long long size = PyLong_AsLongLong(item);
      if (size < 0) {
        PyErr_Clear();
        throw Exception("invalid inputsize, must be an `int` or Type Object");
      }
      Info.Size = size;
      break;
    }
    case ptType: {
      auto* type = reinterpret_cast<PyTypeObject*>(item);
      Info.Kind = GetPythonTypeKind(type);
      uint16_t subType = 0;
      if (Info.Kind == ptSpecific && module != nullptr)
        Info.DataType = module->GetSpecificDataType(type, subType);
      // A type no parameter can take (list, dict, type itself) would only
      // fail every execution.
      if (Info.DataType == dtUnknown && module != nullptr &&
          module->GetParamDataType(Info.Kind, 0, subType) == dtUnknown)
        throw Exception("invalid inputsize, must be an `int` or Type Object");
      break;
    }
    case ptNone: break;
    default: throw Exception("invalid inputsize, must be an `int` or Type Object");
  }
}

void TPythonCursor::SetParamItem(TPythonValueInfo& Info, PyObject* Object) {
  Info.Value.Reset(XIncRef(Object));
  Info.Kind = GetPythonKind(Object);
  Info.Length = 0;
  Info.DropEncoded();
  // A str is measured once it is encoded in its parameter's set.
  switch (Info.Kind) {
    case ptBytes: Info.Length = PyBytes_GET_SIZE(Object); break;
    case ptBinary: {
      PyObject* bytes = reinterpret_cast<TPythonInstance*>(Object)->Extra;
      Info.Length = bytes != nullptr ? PyBytes_GET_SIZE(bytes) : 0;
      break;
    }
    default: break;
  }
}

void TPythonCursor::BindRow(TPythonParamInfoRec& Info, TParamDescs& Params, TPythonSequence& Row,
                            int32_t RowIndex) {
  const bool named = Row.Kind() == ptDict;
  const TBindPlan& plan = PlanBinding(Params, named);
  if (named) return BindNamedRow(Info, Row, RowIndex, plan);
  const std::vector<int>& inputs = plan.Inputs;
  if (Row.Count() != static_cast<Py_ssize_t>(inputs.size()))
    throw Exception("incorrect number of parameter values");
  for (Py_ssize_t i = 0; i < Row.Count(); ++i) {
    PyObject* item = Row.GetItem(i);
    if (item == nullptr) RaisePendingPythonError();
    const int index = inputs[static_cast<size_t>(i)];
    SetParamItem(Info.Params[static_cast<size_t>(index)].Values[static_cast<size_t>(RowIndex)],
                 item);
  }
}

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

void TPythonCursor::BindNamedRow(TPythonParamInfoRec& Info, TPythonSequence& Row,
                                 int32_t RowIndex, const TBindPlan& Plan) {
  if (!Plan.CaseClash[0].empty())
    throw Exception(Format("parameter names `%s` and `%s` differ only in case",
                           {Plan.CaseClash[0], Plan.CaseClash[1]}));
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
    const std::string key = ParamNameOfKey(ErrorHandler(), textCodec_, keyObject);
    auto found = std::find_if(names.begin(), names.end(),
                              [&](const TParamName& n) { return SameText(n.Name, key); });
    if (found == names.end())
      throw Exception(Format("parameter `%s` not found", {ShownText(keyObject)}));
    TGiven& value = given[static_cast<size_t>(found - names.begin())];
    if (value.Item)
      throw Exception(Format("parameter `%s` is given twice, as `%s` and `%s`",
                             {found->Name, ShownName(value.Key), ShownName(key)}));
    value.Key = key;
    value.Item.Reset(XIncRef(item));
  }
  if (count != static_cast<Py_ssize_t>(names.size()))
    throw Exception("incorrect number of parameter values");
  for (size_t n = 0; n < names.size(); ++n)
    for (const int index : names[n].Markers)
      SetParamItem(Info.Params[static_cast<size_t>(index)].Values[static_cast<size_t>(RowIndex)],
                   given[n].Item.Get());
}

namespace {
// Whether a value of kind Kind (not None) is one a parameter's declared kind
// may take as its own: a text declaration (an int size or `str`) takes str
// and bytes, any other declaration a value of its own kind (and, for a
// specific type, of its own data type).
bool TakesDeclared(const TPythonParamInfo& Param, const TPythonValueInfo& Value) {
  if (Param.Kind == ptUnicode)
    return Value.Kind == ptUnicode || Value.Kind == ptBytes || Value.Kind == ptBinary;
  if (Value.Kind != Param.Kind) return false;
  if (Param.Kind != ptSpecific || Param.DataType == dtUnknown) return true;
  uint16_t subType = 0;
  return ModuleInstance()->GetSpecificDataType(Py_TYPE(Value.Value.Get()), subType) ==
         Param.DataType;
}

// A declared size or type never changes a value: it stays with a parameter
// only where every value given for it (None aside) is of its kind, and
// types the parameter's None values; otherwise each value goes as it would
// without setinputsizes (a float for a text parameter as the server's own
// text of it, never the declaration's shorter one).
void FitInputSizes(TPythonParamInfoRec& Info) {
  for (TPythonParamInfo& param : Info.Params) {
    if (param.Kind == ptUnknown) continue;
    const bool fits = std::all_of(
        param.Values.begin(), param.Values.end(), [&](const TPythonValueInfo& Value) {
          return !Value.Value || Value.Kind == ptNone || TakesDeclared(param, Value);
        });
    if (fits) continue;
    param.Kind = ptUnknown;
    param.DataType = dtUnknown;
    param.Size = 0;
  }
}
}  // namespace

void TPythonCursor::BindParams(TPythonParamInfoRec& Info, TPythonSequence& Params, bool Many) {
  TParamDescs& params = CommandParams();
  const int count = params.Count();
  // The sizes set for the cursor apply to the statements they fit, one item
  // per parameter; another statement of the cursor runs as if none were set.
  const bool sizesFit = inputSizes_ && inputSizes_->Count() == count;
  Info.RowCount = Many ? static_cast<int32_t>(Params.Count()) : 1;
  // The vectors of the last execution are reused; every entry starts unset.
  Info.Params.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TPythonParamInfo& param = Info.Params[static_cast<size_t>(i)];
    param.Kind = ptUnknown;
    param.DataType = dtUnknown;
    param.Size = 0;
    if (sizesFit) GetInputSize(param, i);
    param.Values.resize(static_cast<size_t>(Info.RowCount));
    for (TPythonValueInfo& value : param.Values) {
      value.Value.Reset();
      value.Kind = ptUnknown;
      value.Length = 0;
      value.DropEncoded();
    }
  }
  if (!Many) {
    BindRow(Info, params, Params, 0);
    if (sizesFit) FitInputSizes(Info);
    return;
  }
  // Rows come from a container; one value (None, a number, a str, bytes)
  // would otherwise be taken for one row of itself, and a mapping's values
  // for rows whose names it drops.
  switch (Params.Kind()) {
    case ptTuple: case ptList: case ptArray: case ptIterator: break;
    case ptDict:
      RefuseParams(ErrorHandler(),
                   "executemany takes its rows from a sequence or an iterable, not a mapping");
    default:
      RefuseParams(ErrorHandler(),
                   Format("executemany takes its rows from a sequence or an iterable, not %s",
                          {std::string(Py_TYPE(Params.Object())->tp_name)}));
  }
  for (int32_t row = 0; row < Info.RowCount; ++row) {
    PyObject* item = Params.GetItem(row);
    if (item == nullptr) RaisePendingPythonError();
    TPythonSequence reader(item);
    if (PyErr_Occurred()) RaisePendingPythonError();
    BindRow(Info, params, reader, row);
  }
  if (sizesFit) FitInputSizes(Info);
}

void TPythonCursor::SetParamType(TParamDesc& Param, uint16_t DataType, uint16_t SubType) {
  Param.SetDataType(DataType);
  Param.SetSubDataType(SubType);
}

uint16_t TPythonCursor::ChooseParamDataType(TParamDesc&, TPythonType, uint16_t DataType) {
  return DataType;
}

namespace {
// Whether Text goes in Codec's set as its strict UTF-8: a UTF-8 set, where
// a str of the widest kind (a character beyond U+FFFF) does not go to a set
// that holds none (the codec refuses it).
bool GoesAsUTF8(PyObject* Text, const TPythonTextCodec& Codec, bool UTF8Set) {
  return UTF8Set && !(Codec.BasicPlaneOnly && PyUnicode_KIND(Text) == PyUnicode_4BYTE_KIND);
}

// The bytes of Text in Codec's set (UTF8Set: Codec's is UTF-8): an ASCII
// str's own characters, or its UTF-8 written at At in Texts' room (which
// holds UTF8Room for it), else those of a new bytes object kept in Held (a
// lone surrogate, or another set). A Single value is matched against the
// one Texts keeps, and kept. Nothing is left on the str.
std::string_view EncodedText(PyObject* Text, const TPythonTextCodec& Codec, bool UTF8Set,
                             TParamTexts& Texts, bool Single, size_t& At, TPyRef& Held) {
  Held.Reset();
  if (GoesAsUTF8(Text, Codec, UTF8Set)) {
    if (PyUnicode_IS_ASCII(Text))
      return std::string_view(static_cast<const char*>(PyUnicode_DATA(Text)),
                              static_cast<size_t>(PyUnicode_GET_LENGTH(Text)));
    const int kind = PyUnicode_KIND(Text);
    const char* units = static_cast<const char*>(PyUnicode_DATA(Text));
    const size_t unitBytes = static_cast<size_t>(PyUnicode_GET_LENGTH(Text)) * static_cast<size_t>(kind);
    if (Single) {
      if (Texts.Kind == kind && Texts.Units.size() == unitBytes &&
          std::memcmp(Texts.Units.data(), units, unitBytes) == 0)
        return std::string_view(Texts.Bytes.data(), Texts.Count);
      Texts.Kind = 0;
      At = 0;
      const size_t room = UTF8Room(Text);
      if (Texts.Bytes.size() < room) Texts.Bytes.resize(room);
    }
    const Py_ssize_t count = EncodeUTF8Into(Text, Texts.Bytes.data() + At);
    if (count >= 0) {
      const std::string_view bytes(Texts.Bytes.data() + At, static_cast<size_t>(count));
      At += static_cast<size_t>(count);
      if (Single) {
        Texts.Units.assign(units, unitBytes);
        Texts.Kind = kind;
        Texts.Count = bytes.size();
      }
      return bytes;
    }
  }
  Held.Reset(EncodePythonText(Codec, Text));
  if (!Held) RaisePendingPythonError();
  return std::string_view(PyBytes_AS_STRING(Held.Get()),
                          static_cast<size_t>(PyBytes_GET_SIZE(Held.Get())));
}
}  // namespace

const TPythonCursor::TParamCodec& TPythonCursor::StatementParamCodec(int Index,
                                                                    TParamDesc& Param) {
  const auto at = static_cast<size_t>(Index);
  if (paramCodecs_.size() <= at) paramCodecs_.resize(at + 1, TParamCodec{nullptr, false});
  TParamCodec& kept = paramCodecs_[at];
  if (kept.Codec == nullptr) {
    kept.Codec = &ParamTextCodec(Param);
    kept.UTF8 = std::strcmp(kept.Codec->Codec, "utf-8") == 0;
  }
  return kept;
}

void TPythonCursor::WriteParams(TPythonParamInfoRec& Info, int32_t RowIndex) {
  TParamDescs& params = CommandParams();
  int32_t first = 0, last = 0, arraySize = 1;
  if (RowIndex < 0) {
    last = Info.RowCount;
    arraySize = std::max(Info.RowCount, int32_t(1));
  } else if (RowIndex < Info.RowCount) {
    first = RowIndex;
    last = RowIndex + 1;
  }
  for (int j = 0; j < params.Count() && j < static_cast<int>(Info.Params.size()); ++j) {
    TPythonParamInfo& info = Info.Params[static_cast<size_t>(j)];
    TParamDesc& param = *params.GetItem(j);
    // The encoded bytes are kept until their values are written, no longer;
    // the room they were written in stays, unless it grew beyond KeptRoom.
    TScopeExit dropEncoded([&] {
      for (int32_t row = first; row < last; ++row)
        info.Values[static_cast<size_t>(row)].DropEncoded();
      if (info.Texts.Bytes.size() > TParamTexts::KeptRoom) info.Texts = TParamTexts();
    });
    TPythonType kind = info.Kind;
    uint16_t dataType = info.DataType;
    int64_t size = info.Kind != ptUnknown && info.Size > 0 ? info.Size : 0;
    // Each str is encoded here, once, in its parameter's set: the longest
    // decides whether the values travel as text or as a text BLOB (one that
    // a single-byte set holds in a VARCHAR never goes as a BLOB), and the
    // same bytes are written.
    const TParamCodec& paramCodec = StatementParamCodec(j, param);
    const TPythonTextCodec& codec = *paramCodec.Codec;
    const bool utf8Set = paramCodec.UTF8;
    // Several rows' texts are written side by side into room made for all
    // of them first, so that none moves while the others are written.
    const bool single = last - first == 1;
    size_t at = 0;
    if (!single) {
      size_t room = 0;
      for (int32_t row = first; row < last; ++row) {
        const TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
        if (value.Kind == ptUnicode && value.Value && GoesAsUTF8(value.Value.Get(), codec, utf8Set))
          room += UTF8Room(value.Value.Get());
      }
      info.Texts.Kind = 0;
      if (info.Texts.Bytes.size() < room) info.Texts.Bytes.resize(room);
    }
    for (int32_t row = first; row < last; ++row) {
      TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
      if (kind == ptUnknown) kind = value.Kind;
      else if (kind == ptNone && value.Kind != ptUnknown) kind = value.Kind;
      if (kind == ptSpecific && dataType == dtUnknown && value.Value) {
        uint16_t subType = 0;
        dataType = ModuleInstance()->GetSpecificDataType(Py_TYPE(value.Value.Get()), subType);
      }
      if (value.Kind == ptUnicode && value.Value) {
        const std::string_view bytes =
            EncodedText(value.Value.Get(), codec, utf8Set, info.Texts, single, at, value.Encoded);
        value.Text = bytes.data();
        value.Length = static_cast<int64_t>(bytes.size());
      }
      size = std::max(size, value.Length);
    }
    uint16_t subType = 0;
    if (dataType == dtUnknown)
      dataType = ModuleInstance()->GetParamDataType(
          kind, static_cast<int>(std::min<int64_t>(size, INT32_MAX)), subType);
    dataType = ChooseParamDataType(param, kind, dataType);
    SetParamType(param, dataType, 0);
    SetParamSize(param, size);
    if (param.GetArraySize() != arraySize) param.SetArraySize(arraySize);
    param.SetNull(true);
    param.AllocBlob();
    for (int32_t row = first; row < last; ++row) {
      const TPythonValueInfo& value = info.Values[static_cast<size_t>(row)];
      if (!value.Value) continue;
      WriteParamValue(param, arraySize > 1 ? row : 0, value);
    }
  }
}

namespace {
// The kinds whose converted value grows with the length of the source.
bool GrowsWithLength(uint16_t DataType) {
  return IsTextOrBytesKind(DataType) || IsBlobKind(DataType);
}
}  // namespace

void TPythonCursor::WriteParamValue(TParamDesc& Param, int32_t Index,
                                    const TPythonValueInfo& Value) {
  PyObject* Object = Value.Value.Get();
  const TPythonType Kind = Value.Kind;
  uint16_t subType = 0;
  uint16_t valueType = dtUnknown;
  if (Kind == ptBinary)
    valueType = dtBytes;
  else if (Kind == ptSpecific)
    valueType = ModuleInstance()->GetSpecificDataType(Py_TYPE(Object), subType);
  else
    valueType = ModuleInstance()->GetParamDataType(Kind, 0, subType);
  if (Kind == ptNone) {
    Param.SetItemNull(Index, true);
    return;
  }
  // A str goes as the bytes its parameter's set gave it (WriteParams).
  int64_t length = Kind == ptUnicode ? Value.Length : 0;
  const uint8_t* value = Kind == ptUnicode ? reinterpret_cast<const uint8_t*>(Value.Text)
                                           : SetParamValue(Object, Kind, valueType, length);
  const uint16_t paramType = Param.GetDataType();
  if (paramType == valueType) {
    Variant variant;
    MakeVariant(value, length, valueType, variant);
    Param.SetItemValue(Index, variant);
    return;
  }
  // The provider's registry, which its connection's rules answer.
  TCRMapRules* rules = connection_->InternalConnection()->GetMapRules();
  TConverterManager* manager = rules != nullptr ? rules->GetConverterManager() : nullptr;
  TOnDemandConverter* converter =
      manager != nullptr ? manager->GetOnDemandConverter(valueType, paramType) : nullptr;
  if (converter == nullptr) throw Exception("invalid param type");
  // Dates and times travel to the converters in their own form.
  void* source = TCRRecordSet::ConvertDateTimeIn(const_cast<uint8_t*>(value), valueType, false,
                                                 true);
  TScopeExit freeSource([&] {
    if (source != value) Marshal::FreeHGlobal(source);
  });
  const bool blob = Param.IsBlobDataType();
  TSharedObject* object = blob ? Param.GetItemObject(Index) : nullptr;
  if (blob && object == nullptr) throw Exception("invalid param type");
  // Text may double in size as UTF-16; every other target fits the buffer's
  // least size, so no value is ever converted into a smaller slot.
  if (!blob) {
    const size_t needed = GrowsWithLength(valueType) || GrowsWithLength(paramType)
                              ? static_cast<size_t>(length) * 2 + 16
                              : size_t(64);
    if (valueBuffer_.size() < needed) valueBuffer_.resize(needed);
  }
  TConvertInfo info;
  info.StringHeap = recordSet_->StringHeap;
  info.Source = source;
  // The converters count in 32 bits: a longer value is refused, never cut.
  if (length > INT32_MAX) throw Exception("the value is too long for a parameter");
  info.SourceLen = static_cast<int32_t>(length);
  info.Dest = blob ? static_cast<void*>(&object) : valueBuffer_.data();
  info.DestLen = blob ? 0 : static_cast<int32_t>(valueBuffer_.size());
  info.IgnoreConvertErrors = false;
  info.FormatSettings = &DataTypeMapFormatSettings();
  if (converter->GetDataConverter(info) != csSuccess) throw Exception("invalid parameter value");
  if (blob) {
    // An empty value is still a value: a row's blob without content would
    // otherwise read as NULL when the rows go in one batch.
    if (auto* content = dynamic_cast<TBlob*>(object)) content->Data->IsNull = false;
    Param.SetNull(false);
    return;
  }
  TCRRecordSet::ConvertDateTimeOut(valueBuffer_.data(), valueBuffer_.data(), paramType, false);
  Variant variant;
  MakeVariant(valueBuffer_.data(), info.DestLen, paramType, variant);
  Param.SetItemValue(Index, variant);
}

namespace {
[[noreturn]] void CannotCreate(TPythonType Kind) {
  switch (Kind) {
    case ptLong: throw Exception("cannot create value from the int object");
    case ptFloat: throw Exception("cannot create value from the float object");
    case ptUnicode: throw Exception("cannot create value from the Unicode object");
    case ptDate: throw Exception("cannot create value from the datetime.date object");
    case ptTime: throw Exception("cannot create value from the datetime.time object");
    case ptDateTime: throw Exception("cannot create value from the datetime.datetime object");
    case ptBool: throw Exception("cannot create value from the bool object");
    default: throw Exception("unsupported value type");
  }
}

template <class T>
const uint8_t* Store(std::vector<uint8_t>& Buffer, T Value, int64_t& Length) {
  std::memcpy(Buffer.data(), &Value, sizeof(T));
  Length = sizeof(T);
  return Buffer.data();
}

TSQLTimeStamp TimeStampOf(int Year, int Month, int Day, int Hour, int Minute, int Second,
                          int Microsecond) {
  TSQLTimeStamp ts{};
  ts.Year = static_cast<uint16_t>(Year);
  ts.Month = static_cast<uint16_t>(Month);
  ts.Day = static_cast<uint16_t>(Day);
  ts.Hour = static_cast<uint16_t>(Hour);
  ts.Minute = static_cast<uint16_t>(Minute);
  ts.Second = static_cast<uint16_t>(Second);
  ts.Fractions = static_cast<uint32_t>(Microsecond);
  return ts;
}

// The database keeps times to 1/10000 s: finer microseconds are cut, so that a
// value never moves on to the next second, let alone the next day.
double TimeOfDay(int Hour, int Minute, int Second, int Microsecond) {
  const int64_t units =
      ((int64_t(Hour) * 60 + Minute) * 60 + Second) * 10000 + Microsecond / 100;
  return static_cast<double>(units) / 864000000.0;
}

// A time stamp whose Fractions count microseconds, as a date-time.
double SQLTimeStampInUnits(const TSQLTimeStamp& Stamp) {
  const TDateTime date = EncodeDate(Stamp.Year, Stamp.Month, Stamp.Day);
  return CombineDateTime(date, TimeOfDay(Stamp.Hour, Stamp.Minute, Stamp.Second,
                                         static_cast<int>(Stamp.Fractions)));
}
}  // namespace

const uint8_t* TPythonCursor::SetParamValue(PyObject* Object, TPythonType Kind,
                                            uint16_t DataType, int64_t& Length,
                                            const TPythonTextCodec* Codec) {
  std::vector<uint8_t>& buffer = valueBuffer_;
  if (buffer.size() < 64) buffer.resize(64);
  switch (Kind) {
    case ptLong: {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(Object, &overflow);
      // Beyond 64 bits nothing is stored.
      if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        CannotCreate(Kind);
      }
      switch (DataType) {
        case dtInt8: case dtUInt8: return Store(buffer, static_cast<int8_t>(value), Length);
        case dtInt16: case dtUInt16: return Store(buffer, static_cast<int16_t>(value), Length);
        case dtInt32: case dtUInt32: return Store(buffer, static_cast<int32_t>(value), Length);
        case dtInt64: case dtUInt64: return Store(buffer, static_cast<int64_t>(value), Length);
        default: CannotCreate(Kind);
      }
    }
    case ptFloat: {
      const double value = PyFloat_AsDouble(Object);
      if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        CannotCreate(Kind);
      }
      switch (DataType) {
        case dtSingle: return Store(buffer, static_cast<float>(value), Length);
        case dtFloat: return Store(buffer, value, Length);
        case dtExtended: {
          const long double extended = value;
          std::memcpy(buffer.data(), &extended, 10);
          Length = 10;
          return buffer.data();
        }
        case dtCurrency: {
          // NaN, the infinities and values whose ten-thousandths pass 64
          // bits have no currency.
          if (!(std::fabs(value) < 922337203685477.0)) CannotCreate(Kind);
          Store(buffer, static_cast<int64_t>(std::llround(value * 10000)), Length);
          return buffer.data();
        }
        default: CannotCreate(Kind);
      }
    }
    case ptUnicode:
      if (DataType != dtString) CannotCreate(Kind);
      return TextParamBytes(Object, Length, Codec != nullptr ? *Codec : textCodec_);
    case ptBytes:
      Length = PyBytes_GET_SIZE(Object);
      return reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(Object));
    case ptBinary: {
      PyObject* bytes = reinterpret_cast<TPythonInstance*>(Object)->Extra;
      Length = bytes != nullptr ? PyBytes_GET_SIZE(bytes) : 0;
      return bytes != nullptr ? reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(bytes))
                              : buffer.data();
    }
    case ptDate: {
      const int y = PyDateTime_GET_YEAR(Object), m = PyDateTime_GET_MONTH(Object),
                d = PyDateTime_GET_DAY(Object);
      if (DataType == dtDate || DataType == dtDateTime)
        return Store(buffer, EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                                        static_cast<uint16_t>(d)),
                     Length);
      if (DataType == dtSQLTimeStamp)
        return Store(buffer, TimeStampOf(y, m, d, 0, 0, 0, 0), Length);
      CannotCreate(Kind);
    }
    case ptTime: {
      const int h = PyDateTime_TIME_GET_HOUR(Object), mi = PyDateTime_TIME_GET_MINUTE(Object),
                s = PyDateTime_TIME_GET_SECOND(Object),
                us = PyDateTime_TIME_GET_MICROSECOND(Object);
      if (DataType == dtTime || DataType == dtDateTime)
        return Store(buffer, TimeOfDay(h, mi, s, us), Length);
      if (DataType == dtSQLTimeStamp || DataType == dtPyTime || DataType == dtPyTimeStamp)
        return Store(buffer, TimeStampOf(1, 1, 1, h, mi, s, us), Length);
      CannotCreate(Kind);
    }
    case ptDateTime: {
      const int y = PyDateTime_GET_YEAR(Object), m = PyDateTime_GET_MONTH(Object),
                d = PyDateTime_GET_DAY(Object), h = PyDateTime_DATE_GET_HOUR(Object),
                mi = PyDateTime_DATE_GET_MINUTE(Object), s = PyDateTime_DATE_GET_SECOND(Object),
                us = PyDateTime_DATE_GET_MICROSECOND(Object);
      if (DataType == dtDateTime) {
        const double date = EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                                       static_cast<uint16_t>(d));
        const double time = TimeOfDay(h, mi, s, us);
        return Store(buffer, date < 0 ? date - time : date + time, Length);
      }
      if (DataType == dtSQLTimeStamp)
        return Store(buffer, TimeStampOf(y, m, d, h, mi, s, us), Length);
      CannotCreate(Kind);
    }
    case ptBool:
      if (DataType != dtBoolean) CannotCreate(Kind);
      return Store(buffer, static_cast<int16_t>(Object == Py_True ? 1 : 0), Length);
    default: CannotCreate(Kind);
  }
}

const uint8_t* TPythonCursor::TextParamBytes(PyObject* Text, int64_t& Length,
                                             const TPythonTextCodec& Codec) {
  // The bytes outlive the call: held in encodedText_ or room of its own.
  size_t at = 0;
  const std::string_view bytes = EncodedText(Text, Codec, std::strcmp(Codec.Codec, "utf-8") == 0,
                                             textParamRoom_, true, at, encodedText_);
  Length = static_cast<int64_t>(bytes.size());
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

void TPythonCursor::MakeVariant(const void* Value, int64_t Length, uint16_t DataType,
                                Variant& Result) {
  const auto* bytes = static_cast<const uint8_t*>(Value);
  switch (DataType) {
    // Texts and bytes of any length, never cut to a record's 16-bit length.
    case dtString:
      Result = Variant(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(Length)));
      return;
    case dtBytes:
    case dtVarBytes: Result = VarArrayOfBytes(bytes, static_cast<size_t>(Length)); return;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double value = 0;
      std::memcpy(&value, Value, sizeof value);
      Result = Variant::FromDateTime(value);
      return;
    }
    case dtSQLTimeStamp:
    case dtPyTime:
    case dtPyTimeStamp: {
      // The provider's binding reads time stamps as date-times; the Python
      // layer's Fractions count microseconds.
      TSQLTimeStamp ts{};
      std::memcpy(&ts, Value, sizeof ts);
      Result = Variant::FromDateTime(SQLTimeStampInUnits(ts));
      return;
    }
    default:
      recordSet_->GetFieldAsVariant(Value, static_cast<uint16_t>(std::min<int64_t>(Length, 65535)),
                                    DataType, 0, false, false, Result, false);
      return;
  }
}

