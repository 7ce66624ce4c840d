// The database-neutral command: the connection and transaction it runs in,
// its SQL text, the command's property ids and the single-execution slot a
// provider fills.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/CRProps.h"
#include "dataaccess/CRSQLInfo.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"
#include "typemap/CRDataTypeMap.h"

class TCRConnection;
class TCRTransaction;

class TCRCommand : public TObject {
  IB_OBJECT_CLASS(TCRCommand, TObject)

public:
  TCRCommand() = default;
  ~TCRCommand() override = default;
  TCRCommand(const TCRCommand&) = delete;
  TCRCommand& operator=(const TCRCommand&) = delete;

  // The mapping-rules class of the core's command.
  static TCRMapRulesClass GetMapRulesClass() { return &TCRMapRules::Create; }

  // ---- virtual operations ----
  virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
  virtual TCRConnection* GetConnection() const { return FConnection; }
  virtual void SetTransaction(TCRTransaction* Value) { FTransaction = Value; }
  virtual TCRTransaction* GetTransaction() const { return FTransaction; }
  // Stores the text; the parameter scan replaces this.
  virtual void SetSQL(const std::string& Value) { FSQL = Value; }
  // One execution of the prepared statement; the provider's.
  virtual void InternalExecute();
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  // The SQL-information and lexer classes of the command's class; a
  // provider answers its own. The base has no lexer: "The
  // TCRCommand.GetParserClass function must be overriden".
  virtual TSQLInfoClass GetSQLInfoClass() const { return &TSQLInfo::Create; }
  virtual TSQLParserClass GetParserClass() const;
  // A new SQL information of GetSQLInfoClass over GetParserClass.
  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo() const;

  const std::string& GetSQL() const { return FSQL; }

  // Opaque owner passed on with errors; the connection copies its own in.
  TObject* Component = nullptr;

protected:
  TCRConnection* FConnection = nullptr;
  TCRTransaction* FTransaction = nullptr;
  std::string FSQL;
  bool FAutoCommit = false;        // stored copy of prAutoCommit; nothing reads it
  bool FRefreshParams = true;      // prRefreshParams
  bool FDisableParamScan = false;  // prDisableParamScan
  bool FQuoteNames = false;        // prQuoteNames
  bool FNumericAsBCD = false;      // prNumericAsBCD
  bool FNumericAsFMTBCD = false;   // prNumericAsFMTBCD
  bool FCommandFlag31 = false;
  int32_t FParamsProcessed = 0;    // prParamsProcessed
  int32_t FBatchIters = 1;         // prBatchIters
  int32_t FBatchOffset = 0;        // prBatchOffset
};
