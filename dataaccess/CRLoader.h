// Bulk loaders: the target columns and their list, the base loader with its
// row bookkeeping, checks and property ids, and the simple loader that
// sends each row through one prepared parameterised INSERT.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRTypes.h"
#include "recorddata/SharedObjects.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

class TCRCommand;
class TCRConnection;
class TCRLoaderColumn;
class TCRRecordSet;
class TCRTransaction;
class TFieldDesc;
class TSQLInfo;

// Class references: each points to its class's static Create.
using TCRLoaderColumnClass = TCRLoaderColumn* (*)();

// One target column of a loader.
class TCRLoaderColumn : public TObject {
  IB_OBJECT_CLASS(TCRLoaderColumn, TObject)

public:
  TCRLoaderColumn() = default;
  static TCRLoaderColumn* Create() { return new TCRLoaderColumn(); }

  virtual void SetDataType(uint16_t Value) { DataType = Value; }

  int32_t ActualFieldNo = -1;  // the table field it maps to; -1 until known
  std::string Name;
  uint16_t DataType = 0;
  uint16_t SubDataType = 0;
  int32_t Size = 0;      // length of a non-numeric column
  int32_t DataSize = 0;  // its record size
  int32_t Precision = 0;
  int32_t Scale = 0;
};

// The columns of a loader, in column order; owns them.
class TCRLoaderColumns : public TCRObjectList {
  IB_OBJECT_CLASS(TCRLoaderColumns, TCRObjectList)

public:
  TCRLoaderColumn* GetItem(int Index) const { return static_cast<TCRLoaderColumn*>(Items(Index)); }
  // Replaces the column at Index and frees the old one.
  void SetItem(int Index, TCRLoaderColumn* Value) { SetItems(Index, Value); }
  // The first column the same name as Name by the names' equality (read as
  // UTF-8: the list knows no connection); -1 when absent.
  int IndexOfColumn(const std::string& Name) const;
  TCRLoaderColumn* FindColumn(const std::string& Name) const;
  // Raises "Invalid column name" when absent.
  TCRLoaderColumn* ColumnByName(const std::string& Name) const;
};

// The base of bulk loaders. Create, set the connection, transaction and
// table name, define Columns (by hand or CreateColumns), Prepare (or
// CreateCommand with a row count), then PutColumnData for rows 1, 2, ...;
// a row goes out when the first value of the next one arrives, DoLoad sends
// the last, Finish ends. Row numbers restart at 1 after Reset, Prepare or
// Finish.
class TCRLoader : public TObject {
  IB_OBJECT_CLASS(TCRLoader, TObject)

public:
  TCRLoader();
  ~TCRLoader() override;
  TCRLoader(const TCRLoader&) = delete;
  TCRLoader& operator=(const TCRLoader&) = delete;
  static TCRLoader* Create() { return new TCRLoader(); }

  // ---- virtual operations ----
  virtual void SetConnection(TCRConnection* Value) { Connection = Value; }
  virtual void SetTransaction(TCRTransaction* Value) { Transaction = Value; }
  // The column's field number, name and types from the descriptor; the
  // numeric types (dtExtended aside) take its length and scale as precision
  // and scale, the others its length and record size.
  virtual void FillColumn(TCRLoaderColumn* Column, TFieldDesc* Field);
  virtual void InternalPrepare() {}
  virtual void InternalPutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value);
  virtual bool IsPutColumnDataAllowed() { return true; }
  // prQuoteNames and prLoaderResetParams; any other id raises.
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  virtual TCRLoaderColumnClass GetColumnClass() const { return &TCRLoaderColumn::Create; }
  // CheckTableName, Reset, InternalPrepare.
  virtual void Prepare();
  // Prepares for a known number of rows; the base ignores the count.
  virtual void CreateCommand(int32_t RowCount);
  // Back to before the first row; also drops the shared values held.
  virtual void Reset();
  virtual void DoLoad() {}
  virtual void Finish() {}
  // The value of column ColumnIndex for the 1-based Row: the current row
  // or the next one.
  virtual void PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value);

  // ---- non-virtual operations ----
  // Raises "TableName must be defined" for a blank table name.
  void CheckTableName() const;
  // Columns become the table's fields (read-only ones skipped while
  // SkipReadOnlyFields).
  void CreateColumns();
  // Columns without a field number take that of the table field so named.
  void ReadColumnsInfo();
  // Forgets the values of the row being filled when it was not sent.
  void DiscardRow();
  // A name as a statement writes it, through Info's rules: one identifier,
  // quoted where it is not a plain one (inner quotes doubled), quoted
  // always with Quote. A name that is not one identifier (blank, dotted,
  // or badly quoted) is refused, so no name can change what a statement does.
  std::string SQLName(const TSQLInfo& Info, const std::string& Name, bool Quote) const;
  // The table's name as a statement writes it.
  std::string SQLTableName(const TSQLInfo& Info) const { return SQLName(Info, TableName, false); }

  TCRConnection* Connection = nullptr;    // not owned
  TCRTransaction* Transaction = nullptr;  // not owned
  std::string TableName;
  std::unique_ptr<TCRLoaderColumns> Columns;
  int32_t LastRow = -1;    // 0-based row being filled; -1 before the first value
  int32_t LoadedRows = 0;  // rows already sent
  bool SkipReadOnlyFields = true;
  bool HasSharedValues = false;  // a shared value was stored since Prepare
  bool QuoteNames = false;       // prQuoteNames
  bool ResetParams = true;       // prLoaderResetParams

protected:
  // The checks of PutColumnData, which change nothing: the column, the row
  // and IsPutColumnDataAllowed. A loader that sends rows before storing a
  // value runs them first, so a refused value sends nothing.
  void CheckPutColumnData(int32_t ColumnIndex, int32_t Row);
  // The parameter of ColumnIndex now holds Value: when it is a shared
  // object, the loader keeps a reference of it for that parameter, so the
  // object lives while the value stays there, also when its caller let it
  // go; the reference kept for the value replaced is dropped.
  void AddRefSharedValue(int32_t ColumnIndex, const Variant& Value);
  // The value of ColumnIndex left its parameter: its reference is dropped.
  void ReleaseSharedValue(int32_t ColumnIndex);
  void ReleaseSharedValues();

private:
  // A record set over the table that returns no rows, opened.
  std::unique_ptr<TCRRecordSet> OpenTableShape();

  std::vector<TSharedRef<TSharedObject>> FSharedValues;  // by column index
};

// Sends each row through one prepared "INSERT INTO T(A,B) VALUES (?,?)"
// when the caller moves on to the next row; DoLoad sends the last one. A
// subclass creates the command (CreateLoaderCommand); its class's Create is
// TCRSimpleLoader::New<ItsClass>().
class TCRSimpleLoader : public TCRLoader {
  IB_OBJECT_CLASS(TCRSimpleLoader, TCRLoader)

public:
  ~TCRSimpleLoader() override;

  // Makes a loader of class T, then its command, which a C++ constructor of
  // the base could not reach; the command's parameter scan is off.
  template <typename T>
  static T* New() {
    std::unique_ptr<T> loader(new T());
    static_cast<TCRSimpleLoader*>(loader.get())->CreateParts();
    return loader.release();
  }

  void InternalPrepare() override;
  void InternalPutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value) override;
  // True once the command has its statement.
  bool IsPutColumnDataAllowed() override;
  // Also removes the command's parameters.
  void Reset() override;
  // Sends the pending row.
  void DoLoad() override;
  // Unprepares the command, then resets.
  void Finish() override;
  // Sends the pending row when Row is the next one, then stores the value.
  void PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value) override;

  // Sets Command; a subclass makes it of its provider's command class.
  virtual void CreateLoaderCommand();
  // Executes the command once for the pending row, then clears the values
  // (ResetParams) or keeps them for the next row.
  virtual void LoadRow();

  TCRCommand* GetCommand() const { return Command.get(); }

protected:
  TCRSimpleLoader() = default;

  std::unique_ptr<TCRCommand> Command;

private:
  void CreateParts();
  // After a sent row: with ResetParams every parameter becomes null and the
  // shared values it held go.
  void ClearParams();
};
