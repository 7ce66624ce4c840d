// Structured types and values, attribute paths, and the record store's child
// fields: their creation from a type and their reads and writes through the
// structured value of their root field.
#include "recorddata/ObjectTypes.h"

#include <cstring>
#include <memory>

#include "foundation/CRFunctions.h"
#include "foundation/MemUtils.h"
#include "recorddata/MemData.h"
#include "recorddata/NameReading.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

// ---- TAttribute ----

TAttribute::~TAttribute() { DropSharedRef(FObjectType); }

// SetSharedRef replaces the held type reference, and the destructor drops it with DropSharedRef.
void TAttribute::SetObjectType(TObjectType* Value) { SetSharedRef(FObjectType, Value); }

// ---- TAttributeChain ----

TAttributeChain::TAttributeChain(TAttribute* Attribute, TAttributeChain* Prev, int32_t Index)
    : Attribute(Attribute), Index(Index), Prev(Prev) {
  // A new link is hooked after Prev, so a chain grows tail first and its newest link stands for
  // the whole path.
  if (Prev) Prev->Next = this;
}

// Deleting any link deletes the whole chain in both directions. Each neighbour is unhooked from
// this link first, so its own destructor does not come back here.
TAttributeChain::~TAttributeChain() {
  TAttributeChain* before = Prev;
  TAttributeChain* after = Next;
  Prev = nullptr;
  Next = nullptr;
  if (before) {
    before->Next = nullptr;
    delete before;
  }
  if (after) {
    after->Prev = nullptr;
    delete after;
  }
}

// ---- TObjectType ----

TObjectType::TObjectType() : Attributes(std::make_unique<TCRObjectList>()) {}

TObjectType::~TObjectType() {
  // Attributes hold references on other types, never on their owner.
  Attributes->Clear();
}

namespace {

// Structured types occupy the code range from dtObject to dtSpecific38.
bool IsStructuredType(uint16_t DataType) { return DataType >= dtObject && DataType <= dtSpecific38; }

// Drops a partly built chain and answers nil.
TAttributeChain* Discard(TAttributeChain* Chain) {
  delete Chain;
  return nullptr;
}

}  // namespace

// Walks Path one step at a time, and each matched attribute adds a chain link. On any failure the
// partial chain is deleted and nil is returned. For example, "ADDR.LINES[2]" finds ADDR, then
// LINES, then ELEMENT with index 2, and that last link is returned.
TAttributeChain* TObjectType::FindAttributeChain(const std::string& Path) {
  // Each step is an attribute's name by the names' equality (as UTF-8).
  const TNameReading& names = *TNameReading::Utf8Names();
  std::string name = Path;
  TAttributeChain* chain = nullptr;
  TObjectType* current = this;
  for (;;) {
    size_t start = 0;
    while (start < name.size() && static_cast<unsigned char>(name[start]) < 33) ++start;
    name.erase(0, start);
    int32_t index = -1;
    const size_t dot = name.find('.');
    const size_t bracket = name.find('[');
    const bool hasDot = dot != std::string::npos;
    const bool hasBracket = bracket != std::string::npos;
    std::string step;
    bool followedByDot = false;
    if (!name.empty() && name[0] == '[') {
      const size_t close = name.find(']');
      if (close == std::string::npos) return Discard(chain);
      // Text between the brackets that is not an integer fails the whole path.
      if (!TryStrToInt(std::string_view(name).substr(1, close - 1), index)) return Discard(chain);
      size_t rest = close + 1;
      if (rest < name.size() && name[rest] == '.') {
        ++rest;
        followedByDot = true;
      }
      // An index step matches the attribute named ELEMENT of the current type.
      step = "ELEMENT";
      name.erase(0, rest);
    } else if (!hasDot || (hasBracket && bracket < dot)) {
      if (!hasBracket) {
        step = name;
        name.clear();
      } else {
        step = name.substr(0, bracket);
        name.erase(0, bracket);
      }
    } else {
      step = name.substr(0, dot);
      name.erase(0, dot + 1);
      followedByDot = true;
    }
    if (!current) return Discard(chain);
    TAttribute* found = nullptr;
    for (int i = 0; i < current->GetAttributeCount(); ++i) {
      TAttribute* a = current->GetAttribute(i);
      if (names.Same(a->Name, step)) {
        found = a;
        break;
      }
    }
    if (!found) return Discard(chain);
    chain = new TAttributeChain(found, chain, index);
    // A dot may follow only a structured attribute. Otherwise the chain, including the new link,
    // is discarded.
    if (followedByDot && !IsStructuredType(found->DataType)) return Discard(chain);
    current = found->ObjectType();
    // The walk ends when the step had no dot and either had no bracket or the bracket step used up
    // the rest of the path.
    if (!hasDot && (!hasBracket || name.empty())) break;
  }
  return chain;
}

// Deleting the chain leaves its attributes alone, so the last step's attribute is still valid when
// returned.
TAttribute* TObjectType::FindAttribute(const std::string& Name) {
  TAttributeChain* chain = FindAttributeChain(Name);
  if (!chain) return nullptr;
  TAttribute* result = chain->Attribute;
  delete chain;
  return result;
}

// ---- TDBObject ----

TDBObject::~TDBObject() { DropSharedRef(FObjectType); }

void TDBObject::SetObjectType(TObjectType* Value) { SetSharedRef(FObjectType, Value); }

bool TDBObject::GetIsNull() { RaiseAbstract("GetIsNull", true); }

void TDBObject::GetAttributeValue(const std::string&, void*& Value, uint16_t&, bool& IsNull,
                                  bool& IsRef) {
  // The base object has no attributes, so every path reads as a null reference with no data.
  Value = nullptr;
  IsNull = true;
  IsRef = true;
}

void TDBObject::SetAttributeValue(const std::string&, const void*, uint16_t) {}

bool TDBObject::IsNull(const std::string&) { return true; }

// ---- child fields of the record store ----

std::string TData::GetChildFieldName(TObjectType*, int32_t Index) {
  // An array child is named by its index: index 3 gives "[3]".
  return "[" + std::to_string(Index) + "]";
}

// Adds descriptors for the attributes of ObjectType under Parent and recurses into nested objects
// and arrays. An object adds one field per attribute, named after it and joined with a dot. An
// array adds count fields per attribute, named [0], [1] and so on, appended without a dot.
void TData::CreateObjectFields(TObjectType* ObjectType, TFieldDesc* Parent) {
  int32_t count = 1;
  const bool objectKind = ObjectType->DataType == dtObject || ObjectType->DataType == dtSpecific38;
  // An array gives at most 100 elements, or one when SingleArrayElement is set: a type of Size 250
  // yields [0] to [99].
  if (!objectKind && !SingleArrayElement) count = ObjectType->Size < 100 ? ObjectType->Size : 100;
  for (int i = 0; i < ObjectType->GetAttributeCount(); ++i) {
    TAttribute* attribute = ObjectType->GetAttribute(i);
    for (int32_t j = 0; j < count; ++j) {
      // The descriptor joins Fields only once complete.
      std::unique_ptr<TFieldDesc> d(CreateFieldDesc());
      d->SetParentField(Parent);
      if (objectKind) {
        d->Name = attribute->Name;
        d->ActualName = Parent ? Parent->ActualName + "." + d->Name : d->Name;
      } else {
        d->Name = GetChildFieldName(ObjectType, j);
        d->ActualName = Parent ? Parent->ActualName + d->Name : d->Name;
      }
      d->SetDataType(attribute->DataType);
      d->Size = attribute->Size;
      d->Fixed = attribute->Fixed;
      d->Length = attribute->Length;
      // FieldNo is one past the current count, so numbers follow the order in which fields are
      // added.
      d->FieldNo = uint16_t(Fields->Count() + 1);
      d->SetObjectType(attribute->ObjectType());
      if (Parent) d->ReadOnly = Parent->ReadOnly;
      Fields->Add(d.get());
      TFieldDesc* field = d.release();
      // The recursion runs after the parent is in Fields, so its children get later numbers.
      if ((field->DataType() == dtObject || field->DataType() == dtArray) && field->ObjectType())
        CreateObjectFields(field->ObjectType(), field);
    }
  }
}

// Builds the attribute path from Field up to its first ancestor without a parent. An array parent
// is prefixed directly and any other parent with a dot. For example, field [2] under LINES under
// root R gives "LINES[2]" with Root set to R.
std::string TData::ChildFieldPath(TFieldDesc* Field, TFieldDesc*& Root) const {
  std::string path = Field->Name;
  TFieldDesc* f = Field->ParentField();
  while (f && f->HasParent()) {
    if (f->DataType() == dtArray)
      path = f->Name + path;
    else
      path = f->Name + "." + path;
    f = f->ParentField();
  }
  Root = f ? f : Field;
  return path;
}

TDBObject* TData::ChildFieldObject(TFieldDesc* Root, const void* RecBuf) const {
  // Only a top-level stored field holds an object pointer at its DataOffset; nested and calculated
  // roots give nil.
  if (Root->HasParent() || Root->FieldDescKind == fdkCalculated) return nullptr;
  TObject* obj = nullptr;
  // The slot's bytes are copied into a pointer, and dynamic_cast gives nil for an object that is
  // not a TDBObject.
  std::memcpy(&obj, PtrOffset(RecBuf, Root->DataOffset), sizeof obj);
  return dynamic_cast<TDBObject*>(obj);
}

void TData::GetChildField(TFieldDesc* Field, void* RecBuf, void*& Value, uint16_t& Len,
                          bool& IsNull, bool& IsRef) {
  TFieldDesc* root;
  const std::string path = ChildFieldPath(Field, root);
  TDBObject* obj = ChildFieldObject(root, RecBuf);
  // Without an object, the child reads as null, nil and a reference, so callers free nothing.
  if (!obj) {
    Value = nullptr;
    Len = 0;
    IsNull = true;
    IsRef = true;
    return;
  }
  obj->GetAttributeValue(path, Value, Len, IsNull, IsRef);
}

bool TData::GetChildFieldIsNull(TFieldDesc* Field, void* RecBuf) {
  TFieldDesc* root;
  const std::string path = ChildFieldPath(Field, root);
  TDBObject* obj = ChildFieldObject(root, RecBuf);
  // A missing object counts as null.
  return !obj || obj->IsNull(path);
}

void TData::PutChildField(TFieldDesc* Field, void* RecBuf, const void* Value, uint16_t Len) {
  TFieldDesc* root;
  const std::string path = ChildFieldPath(Field, root);
  // A write is dropped when the root holds no object.
  if (TDBObject* obj = ChildFieldObject(root, RecBuf)) obj->SetAttributeValue(path, Value, Len);
}
