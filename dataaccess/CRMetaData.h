// The base of metadata queries: a request by kind and restrictions answered
// with an in-memory table, and the record accessor both sides copy rows with.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "recorddata/MemData.h"
#include "runtime/Classes.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

class TCRConnection;
class TCRTransaction;
class TCRRecordSet;

// Reads and writes rows of any store by 1-based field number through one
// record buffer of the store's layout.
class TDataHelper : public TObject {
  IB_OBJECT_CLASS(TDataHelper, TObject)

public:
  explicit TDataHelper(TData* Data) : FData(Data) {}
  ~TDataHelper() override;
  TDataHelper(const TDataHelper&) = delete;
  TDataHelper& operator=(const TDataHelper&) = delete;

  // A new zero-filled buffer of the store's current record size.
  void AllocBuffer();
  void FreeBuffer();
  // An empty row; the store's complex fields (blobs included) get their objects.
  void InitRecord();
  // Hands the row, with the objects InitRecord made, to the store.
  void AppendRecord();
  // The store's next row into the buffer; false at the end.
  bool NextRecord();
  // Null for a null field.
  Variant GetFieldValue(int32_t FieldNo);
  void SetFieldValue(int32_t FieldNo, const Variant& Value);

private:
  TFieldDesc* Field(int32_t FieldNo) const;
  // The buffer; an internal error before AllocBuffer.
  void* Buffer() const;
  // Frees the objects of a row that InitRecord made and no store took.
  void DropOwnedObjects() noexcept;

  TData* FData;               // not owned
  void* FRecBuf = nullptr;    // owned
  // The buffer holds objects InitRecord made that AppendRecord has not
  // handed over yet; rows read by NextRecord only borrow the store's.
  bool FOwnsObjects = false;
};

// One column of a result layout: a text column's length in characters; -1
// for the integer and memo columns.
struct TMetaDataColumn {
  std::string Name;
  uint16_t DataType;
  int32_t Length;
};

// A result layout: its columns in order.
using TMetaDataLayout = std::vector<TMetaDataColumn>;
// The length given for the integer and memo columns.
inline constexpr int32_t kMetaDataNoLength = -1;
// The columns of Parts one after the other.
TMetaDataLayout JoinLayouts(std::initializer_list<TMetaDataLayout> Parts);

// Answers requests for schema information with one result table that every
// request reuses: the base knows the kinds, their layouts and restriction
// names, answers "MetaDataKinds" and "Restrictions" itself and leaves the
// catalogue queries to a provider, which runs them on its own record set.
// A result stays valid until the next request or the object's destruction.
class TCRMetaData : public TObject {
  IB_OBJECT_CLASS(TCRMetaData, TObject)

public:
  ~TCRMetaData() override;
  TCRMetaData(const TCRMetaData&) = delete;
  TCRMetaData& operator=(const TCRMetaData&) = delete;

  // Makes a metadata object of class T, then the parts that come from T's
  // class (its record set); a class's Create calls New<ItsClass>().
  template <class T>
  static T* New() {
    std::unique_ptr<T> metaData(new T());
    static_cast<TCRMetaData*>(metaData.get())->CreateParts();
    return metaData.release();
  }

  // The public entry: the kind text is trimmed and its letters A-Z
  // lower-cased. The result belongs to this object.
  TData* QueryMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                       const std::string& KindText, TStringList* Restrictions);
  // Dispatches a lower-case kind; "Unsupported metadata kind" for any other.
  virtual TData* GetMetaData(const std::string& Kind, TStringList* Restrictions);

  // The listed kind names, sorted without regard to case.
  void GetMetaDataKindNames(TStringList& List);
  // The restriction names of Kind (trimmed and lower-cased first).
  void GetRestrictionNames(TStringList& List, const std::string& Kind);

protected:
  TCRMetaData() = default;

  // ---- virtual operations ----
  // The provider's record set for the catalogue queries.
  virtual std::unique_ptr<TCRRecordSet> CreateRecordSet();
  virtual void CreateMetaDataKindsFields();
  virtual void GetMetaDataKindsList(TStringList& List);
  virtual TData* GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  // Nothing for a kind without restrictions or an unknown one.
  virtual void GetRestrictionsList(TStringList& List, const std::string& Kind);
  virtual TData* GetRestrictions(TStringList* Restrictions);
  virtual void CreateTablesFields();
  virtual void CreateColumnsFields();
  virtual void CreateProceduresFields();
  virtual void CreateProcedureParametersFields();
  virtual void CreateIndexesFields();
  virtual void CreateIndexColumnsFields();
  virtual void CreateConstraintsFields();
  virtual void CreateConstraintColumnsFields();
  // The catalogue queries: abstract.
  virtual TData* GetTables(TStringList* Restrictions);
  virtual TData* GetColumns(TStringList* Restrictions);
  virtual TData* GetProcedures(TStringList* Restrictions);
  virtual TData* GetProcedureParameters(TStringList* Restrictions);
  virtual TData* GetIndexes(TStringList* Restrictions);
  virtual TData* GetIndexColumns(TStringList* Restrictions);
  virtual TData* GetConstraints(TStringList* Restrictions);
  // The kinds the base does not answer: "Unsupported metadata kind".
  virtual TData* GetConstraintColumns(TStringList* Restrictions);
  virtual TData* GetDatabases(TStringList* Restrictions);
  // No operation of the base calls it.
  virtual void CreateDatabasesFields();
  virtual TData* GetDataTypes(TStringList* Restrictions);
  virtual TData* GetUsers(TStringList* Restrictions);
  virtual TData* GetRoles(TStringList* Restrictions);
  virtual TData* GetUserDefinedTypes(TStringList* Restrictions);
  virtual TData* GetPackages(TStringList* Restrictions);

  // ---- building blocks of the provider's queries ----
  // The result table closed and given exactly these columns.
  void DefineFields(const std::vector<TMetaDataColumn>& Columns);
  // Appends one column to the result layout (DefineFields' step per column).
  void AddField(const std::string& Name, uint16_t DataType, int32_t Length);
  // Field SourceFieldNos[i] of the query's row into field TargetFieldNos[i]
  // of the result's row, for each i (1-based numbers).
  void CopyRecord(const std::vector<int32_t>& SourceFieldNos,
                  const std::vector<int32_t>& TargetFieldNos);
  // Opens the result table and adds one row per row of the open query:
  // the listed fields copied, then ComputeFields (may be empty) for the
  // rest; the table ends before its first row.
  void CopyRows(const std::vector<int32_t>& SourceFieldNos,
                const std::vector<int32_t>& TargetFieldNos,
                const std::function<void()>& ComputeFields);
  // One flag per accepted name: set when Text (a ","-separated list) names
  // it, without regard to case; every flag for an empty Text.
  static void ParseTypes(std::vector<bool>& Flags, const std::string& Text,
                         const std::vector<std::string>& AcceptedNames);
  // Appends FieldName = 'value' to Where (joined by " AND "): the value is
  // normalised as an identifier and written only as a string literal, so it
  // never becomes SQL. An empty value adds nothing, or FieldName IS NULL
  // with NullIfEmpty. FieldName is the caller's own column text.
  void AddRestriction(std::string& Where, const std::string& FieldName, const std::string& Value,
                      bool NullIfEmpty = false);
  // The trimmed value of the line Name=value of Restrictions (may be nil).
  static std::string RestrictionValue(const TStringList* Restrictions, const std::string& Name);

  std::unique_ptr<TMemData> FMemData;
  std::unique_ptr<TDataHelper> FMemDataHelper;
  std::unique_ptr<TCRRecordSet> FRecordSet;
  std::unique_ptr<TDataHelper> FRecordSetHelper;
  std::string FOperator = "=";

private:
  void CreateParts();
  TData* GetKindsTable(TStringList*) { return GetMetaDataKinds(); }
  // One row of the MetaDataKinds or Restrictions table.
  void AppendNames(const std::string& First, const std::string* Second);
};
