// The database-neutral command: its SQL text and the final text with the
// parameter markers replaced, the parameters and their occurrences, the
// statement-type scans, preparation, single and batch execution, and the
// command's property ids.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataaccess/CRParams.h"
#include "dataaccess/CRProps.h"
#include "dataaccess/CRSQLInfo.h"
#include "foundation/CRParser.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/SharedText.h"
#include "runtime/Variant.h"
#include "typemap/CRDataTypeMap.h"

class AnsiStringBuilder;
class TCRConnection;
class TCRTransaction;

// Told whether a batch execution succeeded.
using TBoolProc = std::function<void(bool)>;

// A name the caller gave that a command refuses (CreateProcCall): the
// message is Text with the name's bytes in place of its "%s", and a caller
// that shows names its own way says it again with its form (ShownAs).
class EInvalidName : public Exception {
public:
  EInvalidName(std::string Text, std::string Name)
      : Exception(Format(Text, {Name})), Text(std::move(Text)), Name(std::move(Name)) {}
  const char* ClassName() const noexcept override { return "EInvalidName"; }
  std::string ShownAs(const std::string& Shown) const { return Format(Text, {Shown}); }

  std::string Text;
  std::string Name;
};

// What a statement is, settled by its prepare from the server's own answer
// (and the scan's RETURNING): every decision about the statement asks it
// (whether the next execution prepares again, autocommit's commit, the
// batch roads, the row count, the returned values, the in-use guard, and
// in the provider how it runs, describes and fetches). It stays after the
// statement is freed (a commit, a rollback), so the rows already fetched
// are still known as a result's, and is cleared with a new text; Known is
// false until a prepare has filled it.
struct TStatementKind {
  enum TTransactionEnd : uint8_t { teNone, teCommit, teRollback };
  bool Known = false;
  // The execution opens a result set (a select, a cursor, a selectable
  // procedure): the statement is closed and prepared again at every run.
  bool OpensCursor = false;
  // The execution hands values back in its own output message (RETURNING,
  // EXECUTE PROCEDURE). Returning: the statement's RETURNING clause, whose
  // outputs the scan named, gives its values there or, where the server
  // makes the statement a cursor, as rows.
  bool ReturnsValues = false;
  bool Returning = false;
  // COMMIT or ROLLBACK; Retains: their RETAIN form, which keeps the
  // transaction and its statements.
  TTransactionEnd Ends = teNone;
  bool Retains = false;
  // SAVEPOINT, RELEASE SAVEPOINT, ROLLBACK TO SAVEPOINT.
  bool Savepoint = false;
  // The statement changes the database's definitions (CREATE, ALTER, DROP,
  // RECREATE...): a statement prepared before it ran may hold the old ones.
  bool ChangesDefinitions = false;
  // The execution's inserted, updated and deleted rows are counted.
  bool CountsRows = false;

  // The statement ends or marks the transaction: it cannot run inside a
  // batch's own savepoint.
  bool ControlsTransaction() const { return Ends != teNone || Savepoint; }
};

// A provider derives from it: it fills the abstract slots (which raise
// "Abstract method called"), names its parser class and keeps the cursor
// state; the base scans the text for parameters and runs batches.
class TCRCommand : public TObject {
  IB_OBJECT_CLASS(TCRCommand, TObject)

public:
  TCRCommand();
  ~TCRCommand() override;
  TCRCommand(const TCRCommand&) = delete;
  TCRCommand& operator=(const TCRCommand&) = delete;

  // The mapping-rules class of the core's command.
  static TCRMapRulesClass GetMapRulesClass() { return &TCRMapRules::Create; }

  // ---- virtual operations ----
  // A new SQL information of GetSQLInfoClass over GetParserClass.
  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo() const;
  // Called after each parameter occurrence the base scan accepted.
  virtual void ParamParsed(AnsiStringBuilder& Builder, TSQLParser& Parser, TParamDesc* Param);
  // True leaves a marker as text. Code is the lexeme after the marker,
  // PrevCode the one before it.
  virtual bool IgnoreParam(int Code, int PrevCode);
  // Makes the batch command once: of the connection's command class, bound
  // to this command's connection, with its own parameter scan switched off.
  virtual void CreateBatchCommand();
  virtual std::string GetBatchSQL(int32_t Iters, int32_t Offset);
  // How many rows one batch run can take.
  virtual int32_t GetBatchIters(int32_t Iters) { return Iters; }
  virtual bool NeedTransactionForBatch() { return false; }
  virtual bool NeedSavepointForBatch() { return false; }
  // Runs the batch command once over Iters rows from Offset.
  virtual void ExecuteBatch(int32_t Iters, int32_t Offset);
  virtual TCRTableInfoClass GetTableInfoClass() const { return &TCRTableInfo::Create; }
  virtual TSQLInfoClass GetSQLInfoClass() const { return &TSQLInfo::Create; }
  // The base has no lexer: "The TCRCommand.GetParserClass function must be
  // overriden".
  virtual TSQLParserClass GetParserClass() const;
  virtual TParamDescClass GetParamDescClass() const { return &TParamDesc::Create; }
  virtual void Prepare();
  // Also unprepares a prepared batch command.
  virtual void Unprepare();
  virtual bool GetPrepared();
  // One execution of the prepared statement; the provider's.
  virtual void InternalExecute();
  // The base runs a batch of Iters rows from Offset (see the .cpp).
  virtual void Execute(int32_t Iters = 1, int32_t Offset = 0);
  virtual void CloseCursor() {}
  virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
  virtual TCRConnection* GetConnection() const { return FConnection; }
  virtual void SetTransaction(TCRTransaction* Value) { FTransaction = Value; }
  virtual TCRTransaction* GetTransaction() const { return FTransaction; }
  virtual TCursorState GetCursorState();
  virtual void SetCursorState(TCursorState Value);
  // Stores the text and, unless the scan is off, scans it for parameters
  // (SetSharedSQL of a copy of it).
  virtual void SetSQL(const std::string& Value);
  // The same with a text the caller keeps too (a cursor's statement): the
  // command holds that buffer as its text, and as its final text when the
  // scan changes nothing, so a long statement is held once.
  virtual void SetSharedSQL(const TSharedText& Value);
  // The base scan: ':' or '?' followed by a name, a number, ',', ')', a
  // blank or the end is a parameter. With Params each becomes "?" and an
  // occurrence; without, RenamePrefix and the name.
  virtual std::string ParseSQL(const std::string& SQL, TParamDescs* Params,
                               const std::string& RenamePrefix);
  // ParseSQLType on the final text.
  virtual void DetectSQLType();
  // The statement type from the first keyword of SQL.
  virtual void ParseSQLType(const std::string& SQL);
  // INSERT, UPDATE and DELETE (also with RETURNING).
  virtual bool IsValidBatchSQL();
  // A name that is no procedure's is refused with EInvalidName.
  virtual std::string CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery);
  // Data types below dtVariant.
  virtual bool ParamTypeSupported(uint16_t DataType) { return DataType < 34; }
  // A new parameter of GetParamDescClass owned by Params (or this command's).
  virtual TParamDesc* AddParam(TParamDescs* Params = nullptr);
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  virtual bool GetProp(int32_t Prop, Variant& Value);
  virtual void BreakExec() {}
  // The connection's definitions changed since the statement was last
  // prepared (see TStatementKind::ChangesDefinitions): it may hold the old
  // ones. The provider's answer; none here.
  virtual bool DefinitionsChanged() const { return false; }

  // ---- non-virtual operations ----
  // The connection's SQL information; without a connection the command's
  // own, made by CreateSQLInfo on first use.
  TSQLInfo* GetSQLInfo();
  TCRCommand* GetBatchCommand() const { return BatchCommand.get(); }
  TCRCommand* GetParentCommand() const { return ParentCommand; }
  // Records an occurrence: Name, the 1-based start and exclusive end of the
  // marker in the final text, and its descriptor (may be nil).
  void AddParamInfo(const std::string& Name, int32_t StartPos, int32_t EndPos, TParamDesc* Param);
  void ClearParams() { Params->Clear(); }
  TParamDescs* GetParams() const { return Params.get(); }
  TDAParamsInfo* GetParamsInfo() const { return ParamsInfo.get(); }
  const std::string& GetSQL() const { return FSQL.Str(); }
  const std::string& GetFinalSQL() const { return FFinalSQL.Str(); }
  const TSharedText& SharedSQL() const { return FSQL; }
  const TSharedText& SharedFinalSQL() const { return FFinalSQL; }
  // Replaces the text sent to the server as a whole (smart fetch's data
  // statement); parameters and occurrences stay as they are.
  void SetFinalSQL(const std::string& Value) { FFinalSQL = TSharedText(Value); }
  // prRefreshParams switched without the property's re-scan, so that the
  // parameters and their values stay while a record set swaps statements.
  bool GetRefreshParams() const { return FRefreshParams; }
  void SetRefreshParamsFlag(bool Value) { FRefreshParams = Value; }
  TParsedSQLType GetParsedSQLType() const { return FParsedSQLType; }
  // What the statement is (see TStatementKind); the provider's prepare fills it.
  const TStatementKind& StatementKind() const { return FStatementKind; }
  int32_t GetParamsProcessed() const { return FParamsProcessed; }
  // The batch settings prBatchIters and prBatchOffset last written.
  int32_t BatchIters() const { return FBatchIters; }
  int32_t BatchOffset() const { return FBatchOffset; }

  // Opaque owner passed on with errors; the connection copies its own in.
  TObject* Component = nullptr;
  // Told the outcome of a batch execution; the provider copies it to the
  // batch command.
  TBoolProc AfterBatchExecute;
  // Set from the owning record set; the provider trims fixed-length
  // character output parameters when it is set.
  bool TrimTrailingBlanks = false;
  // Set by the provider while a statement runs.
  bool Executing = false;
  // Whether the statement yields rows: the provider's copy of its kind
  // record (OpensCursor), set at the prepare, ctUnknown once the statement
  // is freed.
  TCommandType CommandType = ctUnknown;

protected:
  // The final text a scan of Value gave: Value's own buffer when the scan
  // left it as it was.
  static TSharedText ScannedText(const TSharedText& Value, std::string Final);

  std::unique_ptr<TSQLInfo> OwnSQLInfo;  // made when needed without a connection
  TCRConnection* FConnection = nullptr;
  TCRTransaction* FTransaction = nullptr;
  TCRCommand* ParentCommand = nullptr;  // on a batch command: its creator
  std::unique_ptr<TCRCommand> BatchCommand;
  std::unique_ptr<TParamDescs> Params;
  std::unique_ptr<TDAParamsInfo> ParamsInfo;
  TSharedText FSQL;
  TSharedText FFinalSQL;
  TParsedSQLType FParsedSQLType = qtUnparsed;
  TStatementKind FStatementKind;
  int32_t FProviderCounter = 0;    // the provider's; reset with each new text
  bool FAutoCommit = false;        // stored copy of prAutoCommit
  bool FRefreshParams = true;      // prRefreshParams
  bool FDisableParamScan = false;  // prDisableParamScan
  bool FQuoteNames = false;        // prQuoteNames
  bool FNumericAsBCD = false;      // prNumericAsBCD
  bool FNumericAsFMTBCD = false;   // prNumericAsFMTBCD
  bool FCommandFlag31 = false;
  int32_t FParamsProcessed = 0;    // prParamsProcessed
  int32_t FBatchIters = 1;         // prBatchIters
  int32_t FBatchOffset = 0;        // prBatchOffset

private:
  // The marker step of ParseSQL at a ':' or '?' just read.
  void ParseMarker(TSQLParser& Parser, AnsiStringBuilder& Builder, TParamDescs* Params,
                   const std::string& RenamePrefix, const TSQLInfo& Info, int PrevCode,
                   int32_t ParamNo, int64_t& Copied);
};
