// The database-neutral record set: a record cache that runs its statement
// through a command, with the record set's property ids.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRFieldDesc.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRSQLInfo.h"
#include "recorddata/MemData.h"
#include "runtime/Variant.h"

class TCRConnection;
class TCRTransaction;

// The host's list of a table's key fields: table name and index name in, a
// ";"-separated list of field names out.
using TGetKeyFieldsFunc =
    std::function<std::string(const std::string& TableName, const std::string& IndexName)>;

// The record-set class of the core: descriptors are TCRFieldDesc.
class TCRRecordSetDataClass : public TDataClass {
public:
  TFieldDescClass GetFieldDescClass() const override { return &TCRFieldDesc::Create; }
};

// The provider gives each record set its command; connection, transaction
// and SQL text go to that command.
class TCRRecordSet : public TMemData {
  IB_OBJECT_CLASS(TCRRecordSet, TMemData)

public:
  TCRRecordSet();
  ~TCRRecordSet() override;

  TRecordSetClass ClassType() const override;
  static TRecordSetClass StaticClassType();

  // ---- overrides of the store: data-type mapping ----
  // The store's descriptors, then each field's rule and converter.
  void CreateFieldDescs() override;
  // With Flag (need-convert) a mapped field's value in its presented type.
  void GetFieldData(TFieldDesc* Field, void* Source, uint16_t& DataLen, void* Dest,
                    bool Flag) override;
  // With Flag a presented value converted into the stored type.
  void PutFieldData(TFieldDesc* Field, void* Dest, void* DestLen, const void* Source, uint16_t Len,
                    bool Flag, bool NoRound) override;
  // A mapped field's value in a new block the caller frees (IsRef False).
  void* GetMappedFieldData(TFieldDesc* Field, void* Value, uint16_t& DataLen, uint16_t& DataType,
                           bool& HasParent, bool& Fixed, bool& IsRef) override;

  // ---- virtual operations ----
  virtual void SetConnection(TCRConnection* Value);
  virtual void SetTransaction(TCRTransaction* Value);
  virtual void SetSQL(const std::string& Value);
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  // The rule and converter of one field; a provider may choose otherwise.
  virtual TOnDemandConverter* GetFieldMapping(TCRFieldDesc* Field, TCRMapRule*& Rule);
  virtual TOnDemandConverter* GetMappingConverter(const std::string& FieldName, uint16_t DataType,
                                                  uint16_t DBType, int32_t DBLength,
                                                  int32_t DBScale, TCRMapRule*& Rule);
  virtual bool KeyFieldsByScope() { return false; }
  virtual bool IdentityFieldIsKey() { return false; }
  virtual void GetKeyFieldsFromTable(TFieldDescArray& Result, bool Scope);
  virtual void GetTableFieldDescs(TFieldDescArray& Result, bool AllTables, bool IncludeReadOnly);
  virtual int32_t GetTableIndexByName(const std::string&) { return -1; }
  virtual void DetectIdentityField();
  virtual void DetectKeyField();

  // ---- data-type mapping ----
  // Rule precedence: own rules by name, the connection's by name, own rules
  // by type, the connection's by type.
  TCRMapRule* DetectMapRule(const std::string& FieldName, uint16_t DBType, int32_t DBLength,
                            int32_t DBScale) const;
  TFetchConverter* GetFieldFetchConverter(const std::string& FieldName, uint16_t DBType,
                                          int32_t DBLength, int32_t DBScale) const;
  // Dates and times of a record (date-time doubles) in the converters' form:
  // a new block (filled when Convert) the caller frees when it is not Value;
  // Value itself for every other type.
  static void* ConvertDateTimeIn(void* Value, uint16_t DataType, bool Flag, bool Convert);
  // The converters' form at Internal back into a record's date-time at
  // External (which may be Internal); nothing for other types.
  static void ConvertDateTimeOut(const void* Internal, void* External, uint16_t DataType,
                                 bool Flag);
  TCRMapRules* GetMapRules() const { return FMapRules.get(); }

  // ---- updating table, key and data fields ----
  TCRTableInfo* GetUpdatingTableInfo() const;
  void ResolveUpdatingTable();
  void GetKeyFieldDescs(TFieldDescArray& KeyFields, bool AllTables);
  void GetDataFieldDescs(TFieldDescArray& DataFields, bool AllTables, bool IncludeReadOnly);
  void GetKeyAndDataFields(TKeyAndDataFields& KeyAndData, bool AllTables, bool IncludeReadOnly);
  // The fields named in a ";"-separated list, in list order.
  void GetFieldDescsByNames(TFieldDescArray& Result, const std::string& Names,
                            bool RaiseIfMissing);
  void SetIdentityField(TCRFieldDesc* Field) { FIdentityField = Field; }
  void ApplyUpdatingTable();
  TCRFieldDesc* GetIdentityField() const { return FIdentityField; }
  TCRFieldDesc* GetKeyField() const { return FKeyField; }
  TCRTablesInfo* GetTablesInfo() const { return FTablesInfo.get(); }
  int32_t GetUpdatingTableIndex() const { return FUpdatingTableIndex; }
  bool GetUpdatingTableAdded() const { return FUpdatingTableAdded; }

  TCRCommand* GetCommand() const { return FCommand.get(); }
  // Takes ownership; the command held before is freed.
  void SetCommand(std::unique_ptr<TCRCommand> Value) { FCommand = std::move(Value); }

  // Installed by the host; none in this system.
  TGetKeyFieldsFunc GetKeyFieldsFunc;

protected:
  // The connection's rules; nil without a command or connection.
  TCRMapRules* ConnectionMapRules() const;
  // The SQL information names are normalised by.
  const TSQLInfo& NameSQLInfo() const;
  // Empties and invalidates the cached key fields (and the data fields).
  void ClearKeyFieldsCache();
  void ClearDataFieldsCache();
  // Refills FConvertInfo for one conversion under Rule.
  void FillConvertInfo(const TCRMapRule& Rule, const void* Source, int32_t SourceLen,
                       int32_t SourceScale, void* Dest, int32_t DestLen, int32_t DestScale);
  // The data-mapping error of Field for a value, the value shown as text.
  [[noreturn]] void RaiseMappingError(TCRFieldDesc* Field, TConvertStatus Status,
                                      const void* Value, uint16_t Len, uint16_t DataType,
                                      bool Presented);

  std::unique_ptr<TCRCommand> FCommand;
  bool FUniDirectional = false;       // prUniDirectional
  int32_t FFetchRows = 0;             // prFetchRows
  bool FFetchAll = false;             // prFetchAll
  bool FKeepFetchAll = false;         // prKeepFetchAll
  bool FLongStrings = true;           // prLongStrings
  bool FInlineStrings = true;         // prInlineStrings
  bool FExtendedFieldsInfo = false;   // prExtendedFieldsInfo
  bool FRequestFieldsInfo = false;    // prRequestFieldsInfo
  TFieldOrigins FFieldOrigins = foNone;
  bool FReadOnly = false;             // prReadOnly
  bool FRefreshWithQuery = false;     // prRefreshWithQuery
  bool FSetFieldsReadOnly = false;    // prSetFieldsReadOnly
  std::string FUpdateKeyFields;       // prUpdateKeyFields
  std::string FUpdatingTable;         // prUpdatingTable
  std::string FKeyFields;             // prKeyFields
  bool FSmartFetchOnDemand = true;    // prSmartFetchOnDemand
  bool FFieldStateBits = false;       // prFieldStateBits
  TConvertInfo FConvertInfo;          // refilled for every mapped value
  std::unique_ptr<TCRMapRules> FMapRules;
  std::unique_ptr<TCRTablesInfo> FTablesInfo;
  int32_t FUpdatingTableIndex = 0;
  bool FUpdatingTableAdded = false;
  bool FTablesInfoResolved = false;
  TCRFieldDesc* FIdentityField = nullptr;
  TCRFieldDesc* FKeyField = nullptr;
  // Key fields by scope; data fields by AllTables and IncludeReadOnly.
  TFieldDescArray FKeyFieldsCache[2];
  bool FKeyFieldsCached[2] = {false, false};
  TFieldDescArray FDataFieldsCache[2][2];
  bool FDataFieldsCached[2][2] = {{false, false}, {false, false}};
};
