// The InterBase and Firebird record set (TGDSRecordSet): field descriptors
// from the output descriptor area, table names, and the fetch of rows
// straight into the record store's blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/CRRecordSet.h"
#include "interbase/IBCSQLDA.h"

class TCustomIBCArray;
class TGDSCommand;
class TGDSConnection;
class TIBCFieldDesc;
class TIBCTimeStampTZ;

// Property ids the record set answers besides the core's.
inline constexpr int32_t prFieldsAsString = 36;
inline constexpr int32_t prCloseAfterFetch = 1009;
inline constexpr int32_t prCursorName = 1010;
inline constexpr int32_t prDeferredBlobRead = 1015;
inline constexpr int32_t prArrayElementFields = 1018;
inline constexpr int32_t prDeferredArrayRead = 1020;
inline constexpr int32_t prBooleanDomainFields = 1021;
inline constexpr int32_t prDomainNames = 1032;

// The record-set class: 16-bit indicators aside, the sizes and kinds of the
// provider's types.
class TGDSRecordSetDataClass : public TCRRecordSetDataClass {
public:
  // dtVarBytes keeps room for the client's varying form.
  int32_t GetFieldSize(uint16_t DataType, int32_t Length) const override;
  bool IsObjectDataType(uint16_t DataType) const override;
  bool IsSharedObjectDataType(uint16_t DataType) const override;
  TFieldDescClass GetFieldDescClass() const override;
};

class TGDSRecordSet : public TCRRecordSet {
  IB_OBJECT_CLASS(TGDSRecordSet, TCRRecordSet)

public:
  TGDSRecordSet();
  ~TGDSRecordSet() override;
  static TCRRecordSet* Create() { return new TGDSRecordSet(); }

  TRecordSetClass ClassType() const override;
  static TRecordSetClass StaticClassType();

  // ---- the store and the core ----
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalClose() override;
  void InternalInitFieldDescs() override;
  // The store's layout; a Boolean domain field then reports 2 bytes.
  void InitRecordSize() override;
  int32_t GetIndicatorSize() const override { return 2; }
  bool GetNull(TFieldDesc* Field, void* RecBuf) override;
  // Fields of a plain indicator: neither child, array, time-zone nor blob.
  int32_t PlainNullIndicator(const TFieldDesc* Field) const override;
  void ReadyRecordForNullTests(void* RecBuf) override;
  void SetNull(TFieldDesc* Field, void* RecBuf, bool Value) override;
  void CreateComplexField(void* RecBuf, TFieldDesc* Field) override;
  void SetToEnd() override;
  TCompareOptions GetSortOptions(const TSortColumn* Column) const override;
  void Reopen() override;

  void FetchBlock(PBlockHeader Block, bool FetchBack, int32_t& RowsFetched) override;
  void PrepareFetchBlock(PBlockHeader Block) override;
  void AllocComplexFieldBuffers() override;
  bool GetCloseAfterFetch() override { return FCloseAfterFetch; }
  void ExecCommand(int32_t Iters, int32_t Offset) override;
  void OpenCursor(bool Reopening) override;
  void FetchAll() override;

  bool SetProp(int32_t Prop, const Variant& Value) override;
  bool GetProp(int32_t Prop, Variant& Value) override;

  // ---- map rules ----
  // Own rules by name, the connection's by name, own rules by type, the
  // connection's by type; a rule by type also names the character set it takes.
  TCRMapRule* DetectMapRule(const std::string& FieldName, uint16_t DBType, int32_t DBLength,
                            int32_t DBScale, int32_t CharsetId) const;
  // The fetch converter of a field's rule, which then decides its type; nil
  // without a rule, with mapping off, or when the pair is not registered.
  TFetchConverter* GetMapFetchConverter(const std::string& FieldName, uint16_t DBType,
                                        int32_t DBLength, int32_t DBScale,
                                        int32_t CharsetId) const;
  // The rule is dropped when it asks for a character set and the field
  // already has its type, length and scale (its fetch converter did the work).
  TOnDemandConverter* GetFieldMapping(TCRFieldDesc* Field, TCRMapRule*& Rule) override;

  TGDSCommand* GDSCommand() const;
  TGDSConnection* GDSConnection() const;
  TSQLDA* OutArea() const { return FOutArea.get(); }
  // Marks a record set made for a catalogue query (it runs none itself).
  bool IsCatalogue = false;

  // ---- ARRAY columns (IBCRecordSetArrays.cpp) ----
  // Element fields are named "[i]" by the dimension's own indexes.
  std::string GetChildFieldName(TObjectType* ObjectType, int32_t Index) override;
  void FreeComplexField(void* RecBuf, TFieldDesc* Field) override;
  // An array takes the other's id, descriptor and elements.
  void CopyComplexField(const void* Source, void* Dest, TFieldDesc* Field) override;
  // An array field gives its whole array as a variant array.
  void GetFieldAsVariant(const void* Data, uint16_t DataLen, uint16_t DataType,
                         uint16_t SubDataType, bool HasParent, bool Fixed, Variant& Value,
                         bool UseRollback) override;
  // The array value of a stored array field; nil for any other field.
  TCustomIBCArray* GetArray(TFieldDesc* Field, void* RecBuf);

  // ---- fetch-buffer layout ----
  // The bytes of Field's slot in one row of the fetch buffer.
  int32_t GetFetchBufferSize(const TIBCFieldDesc& Field) const;

  // ---- time-zone values (IBCRecordSetTZ.cpp) ----
  // The time-zone objects of fields of data types 102 to 105 are shared
  // objects held by the records, freed, copied and read as the arrays are
  // (IBCRecordSetArrays.cpp dispatches). A field of a time-zone type against a time-zone value, a text or a local
  // date-time: by instant (to 1.15e-08 of a day), then by zone id.
  int32_t InternalCompareFieldValue(const void* ValuePtr, int32_t ValueLen, uint16_t ValueType,
                                    const void* DataPtr, int32_t DataLen, uint16_t DataType,
                                    bool HasParent, bool IsFixed,
                                    TCompareOptions Options) override;

protected:
  // One output variable into Field (FieldNo is Index + 1).
  void DescribeField(TIBCFieldDesc& Field, TSQLVARAccessor& Var, int Index);
  // Data type, sub type, length and scale of a column by the map rules and
  // the default table.
  void DetectFieldType(TIBCFieldDesc& Field, bool IsDbKey, bool HasTable, uint16_t& DataType,
                       uint16_t& SubType, int32_t& Length, int32_t& Scale);
  // Per column (by its output variable), the name the store shows it under
  // once it has renamed the repeated names (CreateFieldDescs, after this
  // describe): a typecast by name picks a column's fetched type by it, as
  // it picks its conversion. Made only while some rule names a field.
  void ReadShownNames();
  // The name a rule by name is matched against for Field.
  const std::string& ShownName(const TIBCFieldDesc& Field) const;
  // Relation aliases by the statement's info item 25; false when not read.
  bool ReadRelationAliases(std::vector<std::string>& Aliases);
  // The tables and aliases of the FROM clauses into the table list.
  void ParseFromClause();
  // The character set of a text blob column.
  void ReadBlobCharset(TIBCFieldDesc& Field, const std::string& Relation);
  // Converts the values of Count fetched rows from their client forms.
  void ConvertFetchedValues(PBlockHeader Block, int32_t Count);

  // ---- time-zone values (IBCRecordSetTZ.cpp) ----
  // A new null value of the field's type on the record set's connection.
  void CreateTimeZoneField(void* RecBuf, TFieldDesc* Field);
  // The field's object; nil when the record holds none.
  static TIBCTimeStampTZ* TimeZoneObject(const TFieldDesc* Field, const void* RecBuf);
  // A fetched wire form into the field's object; all zero bytes leave it null.
  void FetchTimeZoneValue(TFieldDesc& Field, void* RecBuf, const uint8_t* Raw);
  // Dest's object takes Source's value (null from a missing one).
  void CopyTimeZoneField(const void* Source, void* Dest, TFieldDesc* Field);
  // A time-zone value reads as its text in its own zone.
  static Variant TimeZoneFieldAsVariant(const void* Data);

  // ---- catalogue queries ----
  // The distinct tables of the top-level fields (of dtInt16 fields only),
  // single-quoted and joined by ", "; empty when no field has a table.
  std::string CatalogueTableList(bool Int16Only) const;
  // Opens SQL on a catalogue record set of this connection and transaction
  // and hands Row each record.
  void RunCatalogueQuery(const std::string& SQL, bool Computed,
                         const std::function<void(TGDSRecordSet&, void*)>& Row);
  void ReadDomainNames(bool Int16Only);
  // Integer columns whose domain name holds "BOOLEAN" become dtBoolean.
  void ApplyBooleanDomains();
  void ReadComputedFields();

  // ---- Firebird (IBCRecordSetFirebird.cpp) ----
  // One column's names as the statement's output metadata gives them, whole.
  struct TColumnNames {
    std::string Field, Relation, Owner, Alias;
  };
  // The full names of every column, on a version-4 client; none otherwise.
  void ReadColumnNames();
  // Column Index's names: the full ones when read, else the area's.
  TColumnNames ColumnNames(const TSQLVARAccessor& Var, int Index) const;
  // On Firebird 5 servers a cursor of INSERT ... RETURNING leaves its rows
  // in the transaction: with the command's auto-commit on, commits retaining
  // once the cursor has run.
  void CommitInsertReturning();
  // A raw INT128 or DECFLOAT value at Value becomes the BCD value in place
  // (its text through the object interface); false, untouched, for any other
  // SQL type.
  bool WideNumberToBcd(void* Value, const TSQLVARAccessor& Var);

  // ---- ARRAY columns ----
  // The column's array type, looked up by its table and column.
  void DescribeArrayField(TIBCFieldDesc& Field, const std::string& Relation);
  // With element fields on, an array field's "[i]" children.
  void ExpandArrayField(TFieldDesc& Field);
  void CreateArrayField(void* RecBuf, TFieldDesc* Field);
  // No array value, or one without stored array and elements.
  bool ArrayIsNull(TFieldDesc* Field, void* RecBuf);
  void StoreFetchedArrayID(TFieldDesc& Field, void* RecBuf, const void* Slot);
  // Cached arrays of Count fetched rows read whole, unless reads are deferred.
  void ReadFetchedArrays(PBlockHeader Block, int32_t Count);

private:
  bool UseUnicode() const;

  std::unique_ptr<TSQLDA> FOutArea;
  bool FFieldsAsString = false;
  bool FCloseAfterFetch = false;
  bool FElementFields = false;
  bool FDeferredBlobRead = false;
  bool FDeferredArrayRead = false;
  bool FBooleanDomains = false;
  bool FDomainNames = false;
  bool FHasWideText = false;
  int32_t FFetchBufferRowSize = 0;
  // The decode buffer of wide fixed texts, kept for one conversion pass.
  std::vector<char16_t> FWideWork;
  std::vector<TColumnNames> FColumnNames;  // while the fields are described
  std::vector<std::string> FShownNames;     // the same
};
