// Structured types of the record store: object and array types with their
// attributes, resolved attribute paths, and the structured values (database
// objects) whose attributes child fields read and write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/CRTypes.h"
#include "recorddata/SharedObjects.h"

class TObjectType;

// One attribute of an object type (or the element of an array type).
class TAttribute : public TObject {
  IB_OBJECT_CLASS(TAttribute, TObject)

public:
  TAttribute() = default;
  ~TAttribute() override;
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;

  virtual std::string GetName() const { return Name; }
  virtual void Reserved() {}

  // Keeps one counted reference on the type held.
  void SetObjectType(TObjectType* Value);
  TObjectType* ObjectType() const { return FObjectType; }

  std::string Name;
  uint16_t DataType = 0;
  uint16_t Length = 0;
  uint16_t Scale = 0;
  int32_t Size = 0;
  uint16_t AttributeNo = 0;  // 1-based
  TObjectType* Owner = nullptr;  // not counted
  bool Fixed = false;

private:
  TObjectType* FObjectType = nullptr;
};

// One link of a resolved attribute path. The links of a chain are owned as a
// whole: destroying any link destroys every link before and after it.
class TAttributeChain : public TObject {
  IB_OBJECT_CLASS(TAttributeChain, TObject)

public:
  // Links itself after Prev.
  TAttributeChain(TAttribute* Attribute, TAttributeChain* Prev, int32_t Index);
  ~TAttributeChain() override;
  TAttributeChain(const TAttributeChain&) = delete;
  TAttributeChain& operator=(const TAttributeChain&) = delete;

  TAttribute* Attribute;  // not owned
  int32_t Index;          // element index of an array step; -1 otherwise
  TAttributeChain* Prev = nullptr;
  TAttributeChain* Next = nullptr;
};

// The structure of an object or array field.
class TObjectType : public TSharedObject {
  IB_OBJECT_CLASS(TObjectType, TSharedObject)

public:
  TObjectType();

  // The attribute at the end of the path (see FindAttributeChain); nil when none.
  virtual TAttribute* FindAttribute(const std::string& Name);

  // Resolves a path such as ADDR.CITY, LINES[2].QTY or [0] (case-insensitive)
  // into its chain of attributes and answers the last link; nil when the path
  // does not resolve. The caller owns the chain.
  TAttributeChain* FindAttributeChain(const std::string& Name);
  void ClearAttributes() { Attributes->Clear(); }
  TAttribute* GetAttribute(int32_t Index) const {
    return static_cast<TAttribute*>(Attributes->Items(Index));
  }
  int32_t GetAttributeCount() const { return Attributes->Count(); }

  uint16_t DataType = 0;  // dtObject, dtArray or another structured code
  int32_t Size = 0;       // element count of an array type
  std::unique_ptr<TCRObjectList> Attributes;

protected:
  ~TObjectType() override;
};

// A structured value: answers attribute reads and writes by path.
class TDBObject : public TSharedObject {
  IB_OBJECT_CLASS(TDBObject, TSharedObject)

public:
  TDBObject() = default;

  virtual void SetObjectType(TObjectType* Value);
  virtual bool GetIsNull();
  // Value points into memory the object keeps when IsRef is true, else to a
  // buffer from Marshal::AllocHGlobal that the caller releases.
  virtual void GetAttributeValue(const std::string& Name, void*& Value, uint16_t& Len,
                                 bool& IsNull, bool& IsRef);
  virtual void SetAttributeValue(const std::string& Name, const void* Value, uint16_t Len);
  virtual bool IsNull(const std::string& Name);

  TObjectType* ObjectType() const { return FObjectType; }

protected:
  ~TDBObject() override;

  TObjectType* FObjectType = nullptr;
};
