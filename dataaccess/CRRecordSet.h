// The database-neutral record set: a record cache that runs its statement
// through a command, with the record set's property ids.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRFieldDesc.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRSQLGenerator.h"
#include "dataaccess/CRSQLInfo.h"
#include "recorddata/MemData.h"
#include "runtime/Variant.h"

class TCRConnection;
class TCRTransaction;

// Holders of the values a smart-fetched record shares: Count is 101 for one
// holder and one more for each further holder.
#pragma pack(push, 1)
struct TItemRefCount {
  uint8_t Used;
  uint8_t Count;
};
#pragma pack(pop)
static_assert(sizeof(TItemRefCount) == 2);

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

  // ---- overrides of the store: preparing, opening and fetching ----
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalOpen(bool Reopening) override;
  void InternalClose() override;
  void Prepare() override;
  void Unprepare() override;
  // Smart fetch opens anew each time.
  bool IsFullReopen() override { return FSmartFetchState != sfNone; }
  void Reopen() override;
  void SetOptionFlag(bool Value) override;
  // The store's layout, then the field-state bits when they are on.
  void InitRecordSize() override;
  bool NeedConvertEOL() override;
  bool GetNull(TFieldDesc* Field, void* RecBuf) override;
  // A quick null test for reading many fields of a record: the offset in a
  // record of Field's 16-bit null indicator (-1 in it: null) when, once
  // ReadyRecordForNullTests has run for that record, reading the indicator
  // is all GetNull does for the field; -1 for a field only GetNull tells
  // (here: every field).
  virtual int32_t PlainNullIndicator(const TFieldDesc* Field) const;
  // What GetNull does to a record before it reads any field's indicator
  // (here: nothing).
  virtual void ReadyRecordForNullTests(void* RecBuf);
  bool GetChanged(TFieldDesc* Field, void* RecBuf) override;
  void SetChanged(TFieldDesc* Field, void* RecBuf, bool Value) override;
  void InitRecord(void* RecBuf) override;
  // The cached key and data fields go with the descriptors they point to.
  void ClearFields() override;
  // ---- smart fetch (CRRecordSetSmartFetch.cpp) ----
  // The store's hook before a record is copied or dropped: under smart fetch
  // a record not fetched yet is loaded first.
  void ReleaseRecordData(void* RecBuf, bool Flag) override;
  void FreeData() override;
  void PutRecord(const void* RecBuf) override;
  void AddRecordRef(void* RecBuf) override;
  void ReleaseRecordRef(void* RecBuf) override;
  void InitItem(PItemHeader Item) override;
  void DeleteItem(PItemHeader Item) override;
  void GetNextRecord(void* RecBuf) override;
  void GetPriorRecord(void* RecBuf) override;
  void DeleteRecord() override;
  void FilterUpdated() override;
  void CheckIndexFieldNames() override;
  // True when rows were added.
  bool Fetch(bool FetchBack) override;

  // ---- fetching ----
  // Reads at most FFetchRows rows into Block from its first item; sets the
  // command's cursor state to csFetched when the cursor has no more rows.
  // The items past RowsFetched are left as PrepareFetchBlock left them
  // (without values), unless it throws.
  virtual void FetchBlock(PBlockHeader Block, bool FetchBack, int32_t& RowsFetched);
  virtual void AfterFetchBlock(PBlockHeader, bool) {}
  virtual void AfterEmptyFetch(bool) {}
  // True swallows an error raised while a block was fetched.
  virtual bool ProcessFetchError(const std::exception&) { return false; }
  virtual bool CanFetchBlock(bool) { return true; }
  virtual bool FetchNextBlock(bool FetchBack);
  virtual void PrepareFetchBlock(PBlockHeader Block);
  // True keeps one fetch block and allows fetching backwards.
  virtual bool CanFetchBack() { return false; }
  virtual void UpdateCountAfterFetch(PBlockHeader Block, int32_t Count, bool FetchBack);
  virtual void DoBeforeFetch(bool& Cancel);
  virtual void DoAfterFetch() { SyncClones(); }
  virtual bool NeedCheckFieldDescs() { return Fields->Count() == 0; }
  virtual bool GetCloseAfterFetch() { return false; }
  virtual bool CheckFieldDescsOnReopen() { return false; }
  // Describes the fields by the smart-fetch phase (the store's InitFields
  // outside smart fetch).
  virtual void CheckFieldDescs();
  // The key-only and the data result's descriptors against the own ones.
  virtual void CheckKeyOnlyFieldDescs(TFieldDescs* New, TFieldDescs* Own);
  virtual void CheckDataFieldDescs(TFieldDescs* New, TFieldDescs* Own);
  // How smart fetch compares field names.
  virtual bool FieldNamesCaseSensitive() { return true; }
  virtual bool NeedInitFieldsOnPrepare();
  virtual bool RowsReturn();
  virtual void AllocComplexFieldBuffers() {}
  virtual void FreeComplexFieldBuffers();
  // Called before a uni-directional delete.
  virtual void BeforeDeleteRecord() {}
  virtual void ExecCommand(int32_t Iters, int32_t Offset);
  virtual void OpenCursor(bool Reopening);
  virtual void FetchAll();
  // A new sort column takes the connection's default sort type.
  void InitSortColumn(TSortColumn* Column) override;
  // Sorting and restoring the fetch order need every row in the cache.
  void Sort() override;
  virtual void BreakFetch() { FFetchCanceled = true; }
  bool IsCursorFetched();
  bool GetAllFetched() const { return FAllFetched; }
  int32_t GetRowsFetched() const { return FRowsFetched; }
  int32_t GetFetchRows() const { return FFetchRows; }

  // ---- virtual operations ----
  virtual void SetConnection(TCRConnection* Value);
  virtual void SetTransaction(TCRTransaction* Value);
  virtual void SetSQL(const std::string& Value);
  // The command's SetSharedSQL: a text the caller keeps too, held once.
  void SetSharedSQL(const TSharedText& Value);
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
  // A BLOB of DataType under a rule for text or bytes that names no length
  // of its own: it keeps its type and reads whole, the rule naming only the
  // kind it is handed out in (no converter, which would cut it to a
  // presented length).
  static bool ReadsBlobWhole(uint16_t DataType, const TCRMapRule& Rule);
  // The converter from a field stored as DataType to Target, for the form
  // the record holds it in: a varying byte array's bytes without their
  // length (kept apart), read as the fixed kind's over that length.
  TOnDemandConverter* StoredFieldConverter(uint16_t DataType, uint16_t Target) const;
  // Dates and times of a record (date-time doubles) in the converters' form:
  // a new block (filled when Convert) the caller frees when it is not Value;
  // Value itself for every other type.
  static void* ConvertDateTimeIn(void* Value, uint16_t DataType, bool Flag, bool Convert);
  // The converters' form at Internal back into a record's date-time at
  // External (which may be Internal); nothing for other types.
  static void ConvertDateTimeOut(const void* Internal, void* External, uint16_t DataType,
                                 bool Flag);
  TCRMapRules* GetMapRules() const { return FMapRules.get(); }
  // Whether a rule, the record set's or its connection's, names a field:
  // only then does a column's name take part in choosing its mapping.
  bool MapRulesNameFields() const;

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

  // The switch of smart fetch, for a host to call before opening: with a
  // generator bound to this record set the next opens run in phases (the
  // layout, the keys, then the data of the rows read, by key); nil switches
  // it off. The generator stays the host's.
  void SetSmartFetch(TSQLGenerator* Generator);
  TSmartFetchState GetSmartFetchState() const { return FSmartFetchState; }

  TCRCommand* GetCommand() const { return FCommand.get(); }
  // The statement as the user set it, kept while smart fetch runs others.
  const std::string& GetSavedSQL() const { return FSavedSQL; }
  // Takes ownership; the command held before is freed.
  void SetCommand(std::unique_ptr<TCRCommand> Value) { FCommand = std::move(Value); }

  // Installed by the host; none in this system.
  TGetKeyFieldsFunc GetKeyFieldsFunc;

  // The connection's reading of names; the base one without a command or
  // connection.
  std::shared_ptr<const TNameReading> NameReading() const override;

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

  // Fetched items of Block linked into the cache (Count of them).
  void LinkBlock(PBlockHeader Block, int32_t Count, bool FetchBack);
  // Releases the complex values of Block's records, all or from item From on.
  void FreeBlockComplexFields(PBlockHeader Block, int32_t From = 0);
  // ---- smart fetch ----
  // The opening in phases; the user's statement is put back on failure.
  void SmartFetchOpen();
  // The command's statement for the current phase; FirstItem and Count
  // name the records whose data the data statement asks for.
  void SetSmartFetchSQL(PItemHeader FirstItem, int32_t Count);
  // Takes out the parameters the data statement added to the command.
  void RemoveAddedParams();
  // The user's statement back in the command, with its parameters.
  void RestoreSavedSQL();
  // Field's value of RecBuf is about to be read: loads the record's data
  // when it was not fetched yet (nil Field: every value).
  void LoadRecordData(void* RecBuf, TFieldDesc* Field);
  // Fetches the data of the run of records around Item that are not fetched.
  void FetchRecordRun(PItemHeader Item);
  // Runs the data statement for Count records from First into the
  // standalone block; true when all the cursor's rows came.
  bool FetchDataRows(PItemHeader First, int32_t Count);
  // Fetches one block of rows into the standalone block.
  bool FetchStandaloneBlock();
  // Gives the standalone block's rows' values back.
  void EmptyStandaloneBlock();
  // Moves a fetched row's data into a cached record.
  void TakeDataRow(PItemHeader Item, void* Row);
  // The records of the last data fetch drop their data and become not
  // fetched again.
  void GiveUpPrefetched();
  // Drops Record's share of its data values; they go with the last holder.
  void DropItemRef(void* Record);
  int32_t NewItemRef();
  // The smart-fetch parts of a record.
  TFetchedStatus FetchedStatus(const void* Record) const;
  void SetFetchedStatus(void* Record, TFetchedStatus Value) const;
  int32_t ItemRefIndex(const void* Record) const;
  void SetItemRefIndex(void* Record, int32_t Value) const;
  PItemHeader RecordItem(const void* Record) const;
  void SetRecordItem(void* Record, PItemHeader Item) const;
  // Field is a stored value that the data statement delivers.
  bool IsDataField(TFieldDesc* Field) const;

  // The command has no parameter or its first holds at most one value.
  bool SingleRun() const;
  // The command's cursor state is csInactive or csFetched.
  bool CursorDone();

  std::unique_ptr<TCRCommand> FCommand;
  bool FAllFetched = false;           // a forward block came back part-filled
  bool FFetchCanceled = false;        // set by BreakFetch
  bool FInFetchBlock = false;         // while the provider's FetchBlock runs
  int32_t FRowsFetched = 0;           // the last FetchBlock's row count
  int32_t FFieldStateOffset = 0;      // first byte of the field-state bits
  void* FComplexFieldBuffer = nullptr;  // the provider's side buffer of one block
  int32_t FComplexFieldBufferSize = 0;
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
  std::string FSavedSQL;              // smart fetch's copy of the user's statement
  int32_t FSavedParamCount = 0;       // and its parameter count
  TSQLGenerator* FSmartFetchGenerator = nullptr;  // the host's
  std::unique_ptr<TFieldDescs> FSmartFetchFieldDescs = std::make_unique<TFieldDescs>();
  TSmartFetchState FSmartFetchState = sfNone;
  std::unique_ptr<TSmartFetchInfo> FSmartFetchInfo;
  bool FFieldDescsChecked = false;    // the data result was compared with the fields
  bool FInDataFetch = false;
  bool FStandaloneFetched = false;    // the data fetch has had its one block
  PBlockHeader FStandaloneBlock = nullptr;  // data rows, outside the cache
  std::vector<TItemRefCount> FItemRefs;
  int32_t FNextFreeRef = 0;
  PItemHeader FPrefetchItem = nullptr;  // first record of the last data fetch
  int32_t FPrefetchCount = 0;           // and how many it asked for
  int32_t FSmartStateOffset = 0;      // the smart-fetch parts of a record
  int32_t FItemRefOffset = 0;
  int32_t FItemPtrOffset = 0;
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
