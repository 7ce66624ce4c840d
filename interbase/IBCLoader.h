// The provider's bulk loader (TGDSLoader): rows put column by column reach
// one table through a prepared INSERT (or UPDATE OR INSERT) with ":P0"
// markers, several rows per execution where the server runs batches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/CRLoader.h"

class TGDSCommand;
class TGDSConnection;
class TIBCParamDesc;

// Loader property ids of the provider.
inline constexpr int32_t prInsertMode = 1030;
inline constexpr int32_t prRowsPerBatch = 1031;

enum TIBCInsertMode : int32_t { _imInsert, _imUpdateOrInsert };

// A target column with the SQL type a batch declares for it.
class TGDSLoaderColumn : public TCRLoaderColumn {
  IB_OBJECT_CLASS(TGDSLoaderColumn, TCRLoaderColumn)

public:
  static TCRLoaderColumn* Create() { return new TGDSLoaderColumn(); }

  std::string SQLTypeName;  // filled when rows go in batches
};

// Prepare (or CreateCommand) builds "INSERT INTO T(A,B) VALUES (:P0,:P1)",
// each parameter holding one value per row of an execution: up to
// RowsPerBatch rows on Firebird 2 and later, one row elsewhere. The rows
// pending go out when a new row would not fit, and at DoLoad; a failed
// execution leaves them pending. Blob and time-zone values are copied into
// objects the parameters own, so nothing the caller lets go is used later.
class TGDSLoader : public TCRLoader {
  IB_OBJECT_CLASS(TGDSLoader, TCRLoader)

public:
  TGDSLoader();
  ~TGDSLoader() override;
  static TCRLoader* Create() { return new TGDSLoader(); }

  // ---- virtual operations ----
  void SetConnection(TCRConnection* Value) override;
  // True once a statement was built.
  bool IsPutColumnDataAllowed() override { return !FStatementHead.empty(); }
  // prInsertMode and prRowsPerBatch; the others go to the base.
  bool SetProp(int32_t Prop, const Variant& Value) override;
  bool GetProp(int32_t Prop, Variant& Value) override;
  TCRLoaderColumnClass GetColumnClass() const override { return &TGDSLoaderColumn::Create; }
  // The base's checks and reset, then CreateCommand(RowsPerBatch).
  void Prepare() override;
  // Builds the statement for executions of up to Rows rows and gives every
  // parameter that many values.
  void CreateCommand(int32_t Rows) override;
  // Back to before the first row; the parameters and the objects they hold go.
  void Reset() override;
  // Sends the rows pending.
  void DoLoad() override;
  void Finish() override;
  // Sends the rows pending first when Row starts a row that would not fit.
  void PutColumnData(int32_t ColumnIndex, int32_t Row, const Variant& Value) override;

  TGDSCommand* GetCommand() const { return FCommand.get(); }
  // "INSERT INTO T(A,B) VALUES (" as the current statement begins.
  const std::string& StatementHead() const { return FStatementHead; }
  // The rows one execution carries.
  int32_t RowsPerExecution() const { return FRowsPerExecution; }

  TIBCInsertMode InsertMode = _imInsert;  // prInsertMode
  int32_t RowsPerBatch = 50;              // prRowsPerBatch

protected:
  // A loader sending through Command, a command of the provider's class.
  explicit TGDSLoader(std::unique_ptr<TGDSCommand> Command);

private:
  // Executes the command for the rows pending, then (prLoaderResetParams)
  // makes the values sent null.
  void LoadPending();
  // Item Item of Param takes Value: plain values as they are, blob and
  // time-zone values through the item's own object.
  void StoreValue(TIBCParamDesc& Param, int32_t Item, const Variant& Value);

  TGDSConnection* FGDSConnection = nullptr;  // not owned
  std::unique_ptr<TGDSCommand> FCommand;
  std::string FStatementHead;
  int32_t FRowsPerExecution = 1;
};
