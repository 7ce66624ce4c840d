// The parser of "addtypecast": targets, items and the argument forms, each
// checked before it reaches the db object's typecast operations.
#include "python/Python_TypeCasts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "python/Python_DbTypes.h"
#include "python/Python_Error.h"
#include "python/Python_Module.h"
#include "python/Python_TextCodec.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/ScopeExit.h"
#include "typemap/CRDataTypeMap.h"

namespace {

// The data type and length a rule asks a column to arrive in.
struct TTypeCastTarget {
  uint16_t DataType = dtUnknown;
  int32_t Length = -1;
};

// The value of an int (subtypes included, bool not) when it lies within
// [Min, Max]; false for any other object and for an int beyond that range.
bool IntInRange(PyObject* Object, long long Min, long long Max, long long& Value) {
  if (!PyLong_Check(Object) || PyBool_Check(Object)) return false;
  int overflow = 0;
  Value = PyLong_AsLongLongAndOverflow(Object, &overflow);
  if (Value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return overflow == 0 && Value >= Min && Value <= Max;
}

// One rule a call asks for, read and checked: by type code or by column
// name (as the connection's set writes it).
struct TTypeCastRule {
  bool ByName = false;
  uint16_t Code = 0;
  std::string Name;
  TTypeCastTarget Target;
};

// Reads every item of a call first, running whatever Python code that asks
// (a name's codec, a description's attribute): any refusal leaves the
// typecasts as they were. Then the rules are made, natively, all or none.
class TTypeCastParser {
public:
  explicit TTypeCastParser(TPythonDbObject& Object)
      : object_(Object), handler_(&Object.ErrorHandler()) {}

  PyObject* Parse(PyObject* Args);

private:
  // Makes the rules read; a rule the type mapping refuses takes the call's
  // earlier ones back with it.
  bool MakeRules();
  // An int asks for text cut to that length; a type object for the data
  // type its values are written in as parameters.
  bool ResolveTarget(PyObject* Object, TTypeCastTarget& Target) const;
  bool AddItem(PyObject* Item, const TTypeCastTarget& Target);
  // Codes are 16-bit: anything outside, or not in the catalogue, is refused
  // rather than taken as some other type.
  bool AddCode(PyObject* Code, const TTypeCastTarget& Target);
  bool AddName(PyObject* Name, const TTypeCastTarget& Target);
  bool AddItems(PyObject* Sequence, const TTypeCastTarget& Target);
  bool AddDictItems(PyObject* Dict);
  bool AddDbTypeCodes(PyObject* DbType, const TTypeCastTarget& Target);
  // A refusal of the type mapping becomes OperationalError.
  template <class TAction>
  bool Native(TAction&& Action) {
    return PythonGuard<bool>(handler_, "OperationalError", false, [&] {
      Action();
      return true;
    });
  }
  bool Fail(const char* Message) const {
    RaisePythonError(handler_, "ProgrammingError", Message);
    return false;
  }

  TPythonDbObject& object_;
  TPythonErrorHandler* handler_;
  std::vector<TTypeCastRule> rules_;
};

bool TTypeCastParser::ResolveTarget(PyObject* Object, TTypeCastTarget& Target) const {
  if (Object == nullptr) return false;
  if (GetPythonKind(Object) == ptLong) {
    long long length = 0;
    if (!IntInRange(Object, MinTypeCastLength, MaxTypeCastLength, length)) return false;
    Target = {dtString, static_cast<int32_t>(length)};
    return true;
  }
  const TPythonModule* module = ModuleInstance();
  if (!PyType_Check(Object) || module == nullptr) return false;
  uint16_t subType = 0;
  Target.DataType = module->GetParamDataType(
      GetPythonTypeKind(reinterpret_cast<PyTypeObject*>(Object)), 0, subType);
  Target.Length = -1;
  return Target.DataType != dtUnknown;
}

bool TTypeCastParser::AddCode(PyObject* Code, const TTypeCastTarget& Target) {
  long long code = 0;
  const TPythonModule* module = ModuleInstance();
  if (!IntInRange(Code, 0, 0xFFFF, code) || module == nullptr ||
      module->GetDBTypeInfos().FindTypeInfo(static_cast<uint16_t>(code)) == nullptr)
    return Fail("invalid database type");
  return Native([&] {
    rules_.push_back(TTypeCastRule{false, static_cast<uint16_t>(code), {}, Target});
  });
}

bool TTypeCastParser::AddName(PyObject* Name, const TTypeCastTarget& Target) {
  // A column's name is held as the connection's set writes it, and
  // description shows it read back: the rule's name is written alike, so
  // that a name beyond ASCII names the column shown under it on a
  // connection of any set. A name the set cannot write is refused, as a
  // parameter's name is.
  std::string text;
  if (!Native([&] {
        text = StatementTextOf(object_.TypeCastNameCodec(), Name,
                               "the typecast name '" + ShownText(Name) + "'");
      }))
    return false;
  // The rule keeps a C string: a name cut at a NUL would name another column.
  if (text.find('\0') != std::string::npos) return Fail("incorrect argument type");
  return Native([&] { rules_.push_back(TTypeCastRule{true, 0, std::move(text), Target}); });
}

bool TTypeCastParser::AddItem(PyObject* Item, const TTypeCastTarget& Target) {
  switch (GetPythonKind(Item)) {
    case ptLong: return AddCode(Item, Target);
    case ptUnicode: return AddName(Item, Target);
    case ptDescription: {
      TPyRef code(PyObject_GetAttrString(Item, "type_code"));
      return code && AddCode(code.Get(), Target);
    }
    default: return Fail("incorrect argument type");
  }
}

bool TTypeCastParser::AddItems(PyObject* Sequence, const TTypeCastTarget& Target) {
  // A snapshot: classifying an item may run Python code that changes a list.
  TPyRef items(PySequence_Tuple(Sequence));
  if (!items) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.Get()); ++i)
    if (!AddItem(PyTuple_GET_ITEM(items.Get(), i), Target)) return false;
  return true;
}

bool TTypeCastParser::AddDictItems(PyObject* Dict) {
  TPyRef pairs(PyDict_Items(Dict));
  if (!pairs) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pairs.Get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(pairs.Get(), i);
    TTypeCastTarget target;
    if (!ResolveTarget(PyTuple_GET_ITEM(pair, 1), target)) return Fail("invalid python type");
    if (!AddItem(PyTuple_GET_ITEM(pair, 0), target)) return false;
  }
  return true;
}

bool TTypeCastParser::AddDbTypeCodes(PyObject* DbType, const TTypeCastTarget& Target) {
  PyObject* values = reinterpret_cast<TPyDbTypeObject*>(DbType)->Values;
  if (values == nullptr) return true;  // made by calling the type: no codes
  TPyRef codes(PyDict_Keys(values));
  if (!codes) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(codes.Get()); ++i)
    if (!AddCode(PyList_GET_ITEM(codes.Get(), i), Target)) return false;
  return true;
}

PyObject* TTypeCastParser::Parse(PyObject* Args) {
  const Py_ssize_t count = Args != nullptr && PyTuple_Check(Args) ? PyTuple_GET_SIZE(Args) : 0;
  if (count < 1 || count > 2) {
    Fail("incorrect number of arguments");
    return nullptr;
  }
  PyObject* first = PyTuple_GET_ITEM(Args, 0);
  const TPythonType kind = GetPythonKind(first);
  TTypeCastTarget target;
  // The dict form carries its targets: a second argument plays no part.
  if (!ResolveTarget(count == 2 ? PyTuple_GET_ITEM(Args, 1) : nullptr, target) &&
      kind != ptDict) {
    Fail("invalid python type");
    return nullptr;
  }
  bool done = false;
  switch (kind) {
    case ptLong:
    case ptUnicode: done = AddItem(first, target); break;
    case ptTuple:
    case ptList: done = AddItems(first, target); break;
    case ptDict: done = AddDictItems(first); break;
    case ptDbType: done = AddDbTypeCodes(first, target); break;
    default: done = Fail("incorrect argument type"); break;
  }
  if (!done || !MakeRules()) return nullptr;
  Py_RETURN_NONE;
}

bool TTypeCastParser::MakeRules() {
  TCRMapRules* rules = object_.TypeCastRules();
  std::vector<const TCollectionItem*> before;
  for (int i = 0; rules != nullptr && i < rules->Count(); ++i) before.push_back(rules->Items(i));
  // Only the object's own typecast operations ran since: every rule not
  // there before is one of this call's.
  auto takeBack = [&]() noexcept {
    for (int i = rules != nullptr ? rules->Count() - 1 : -1; i >= 0; --i)
      if (std::find(before.begin(), before.end(), rules->Items(i)) == before.end())
        rules->Delete(i);
  };
  return Native([&] {
    TScopeExit undo(takeBack);
    for (const TTypeCastRule& rule : rules_) {
      if (rule.ByName)
        object_.AddTypeCast(rule.Name.c_str(), rule.Target.DataType, rule.Target.Length);
      else
        object_.AddTypeCast(rule.Code, rule.Target.DataType, rule.Target.Length);
    }
    undo.Dismiss();
  });
}

}  // namespace

PyObject* ParseTypeCastArgs(TPythonDbObject& Object, PyObject* Args) noexcept {
  return PythonGuard<PyObject*>(&Object.ErrorHandler(), "OperationalError", nullptr,
                                [&] { return TTypeCastParser(Object).Parse(Args); });
}
