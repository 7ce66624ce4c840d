// The InterBase and Firebird command (TGDSCommand): one dynamic-SQL statement
// of the client, prepared, described through two descriptor areas, executed
// by its statement type and freed; its row counts, plan, cursor name and
// property ids.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/CRCommand.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCOOApi.h"
#include "interbase/IBCSQLDA.h"

class TBlob;
class TCustomIBCArray;
class TGDSConnection;
class TGDSTransaction;
class TIBCParamDesc;

// Property ids the command answers besides the core's.
inline constexpr int32_t prSQLType = 8;
inline constexpr int32_t prRowsAffected = 9;
inline constexpr int32_t prPlan = 1011;
inline constexpr int32_t prQueryRowsAffected = 1012;
inline constexpr int32_t prParsedSQLType = 1013;
inline constexpr int32_t prStreamedBlobs = 1016;
inline constexpr int32_t prCacheBlobs = 1017;
inline constexpr int32_t prCacheArrays = 1019;
inline constexpr int32_t prRowsInserted = 1026;
inline constexpr int32_t prRowsUpdated = 1027;
inline constexpr int32_t prRowsDeleted = 1028;
inline constexpr int32_t prDetailedPlan = 1046;
// Set before a single execution: its row counts are asked only when first
// read (prRowsAffected and the three counts), from the statement that ran.
inline constexpr int32_t prDeferRowsAffected = 1060;
// True while the last execution's counts wait to be asked.
inline constexpr int32_t prRowsAffectedPending = 1061;

// Statement types the server reports after a prepare.
inline constexpr int16_t isc_info_sql_stmt_select = 1;
inline constexpr int16_t isc_info_sql_stmt_insert = 2;
inline constexpr int16_t isc_info_sql_stmt_update = 3;
inline constexpr int16_t isc_info_sql_stmt_delete = 4;
inline constexpr int16_t isc_info_sql_stmt_ddl = 5;
inline constexpr int16_t isc_info_sql_stmt_get_segment = 6;
inline constexpr int16_t isc_info_sql_stmt_put_segment = 7;
inline constexpr int16_t isc_info_sql_stmt_exec_procedure = 8;
inline constexpr int16_t isc_info_sql_stmt_start_trans = 9;
inline constexpr int16_t isc_info_sql_stmt_commit = 10;
inline constexpr int16_t isc_info_sql_stmt_rollback = 11;
inline constexpr int16_t isc_info_sql_stmt_select_for_upd = 12;
inline constexpr int16_t isc_info_sql_stmt_set_generator = 13;
inline constexpr int16_t isc_info_sql_stmt_savepoint = 14;

// Takes the generated block's own frame ("At block line: 1, col: 102", a
// place in text the caller never wrote) out of the server's trace in the
// status vector Status of Length cells; the frames of the procedures and
// triggers the block ran stay. A trace left with other frames points at
// Trace, which must outlive the vector's reading.
void DropBlockFrame(ISC_STATUS* Status, size_t Length, std::string& Trace);

class TGDSCommand : public TCRCommand {
  IB_OBJECT_CLASS(TGDSCommand, TCRCommand)

public:
  TGDSCommand();
  // Frees a live statement before its handle cell goes.
  ~TGDSCommand() override;
  static TCRCommand* Create() { return new TGDSCommand(); }
  static TCRMapRulesClass GetMapRulesClass() { return &TIBCMapRules::Create; }

  // ---- virtual operations ----
  TSQLInfoClass GetSQLInfoClass() const override;
  TSQLParserClass GetParserClass() const override;
  TParamDescClass GetParamDescClass() const override;
  // Allocates and prepares the statement and reads its type; nothing when a
  // statement is there. A failure leaves no statement behind.
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() override;
  // Executes once (preparing and freeing around it when not prepared), then
  // reads the output parameters.
  void InternalExecute() override;
  void CloseCursor() override;
  // A new connection or transaction frees the statement first.
  void SetConnection(TCRConnection* Value) override;
  void SetTransaction(TCRTransaction* Value) override;
  TCursorState GetCursorState() override { return FCursorState; }
  void SetCursorState(TCursorState Value) override { FCursorState = Value; }
  // The provider's time-zone types besides the core's.
  bool ParamTypeSupported(uint16_t DataType) override;
  bool SetProp(int32_t Prop, const Variant& Value) override;
  bool GetProp(int32_t Prop, Variant& Value) override;
  // Cancels the running statement through the client's cancel entry point.
  void BreakExec() override;
  // The connection's DefinitionsEpoch has moved since the last prepare.
  bool DefinitionsChanged() const override;
  // Raises a plain error with Msg.
  [[noreturn]] virtual void RaiseError(const std::string& Msg);

  // ---- checks ----
  void CheckConnection();
  void CheckTransaction();
  void CheckOpened();
  // A failed client call (Result > 0) goes to the connection's error path.
  void CheckError(ISC_STATUS Result);

  // ---- the statement ----
  // Describes the parameters (Input) or, unless the statement is a select,
  // the output values, re-allocating when the server has more than the area.
  void Describe(bool Input);
  // (Re)makes each area for the client's layout and sizes it.
  void AllocSQLDA(int InCount, int OutCount);
  // Drops the statement (unless the connection is gone) and returns to
  // csInactive; a connection-lost answer is silent.
  void FreeStatement();
  // FreeStatement for cleanup paths, where the first error is the one that
  // counts: a failure is swallowed (the cell then stays with the client).
  void FreeStatementQuietly() noexcept;
  // The plan text; empty when the statement has none.
  std::string GetPlan(bool Detailed);
  // One row into the output area; false at the end.
  bool FetchSingleRow();
  // Shapes Param from variable Var: its name (Name, else the alias), database
  // type, data type, size, precision and scale.
  void DescribeParam(const std::string& Name, TParamDesc* Param, TSQLVARAccessor& Var);
  // What the server says of Var, kept in Param: its database type, set,
  // SQL type, sub type, scale and length.
  void TakeServerFacts(TIBCParamDesc& Param, TSQLVARAccessor& Var);
  // What DescribeParam reads of the connection and the command.
  TDescribeSettings DescribeSettings() const;
  // The statement type as a caller sees it: 100 for EXECUTE BLOCK.
  int32_t StatementType() const;

  // ---- what the record set and the binding use ----
  TGDSConnection* GDSConnection() const { return FGDSConnection; }
  TGDSTransaction* GDSTransaction() const { return FGDSTransaction; }
  ISC_HANDLE GetStatementHandle() const { return *FStatementCell; }
  // The cell the client keeps the statement handle in: stable for as long
  // as the statement is allocated.
  ISC_HANDLE* StatementCell() const { return FStatementCell.get(); }
  ISC_STATUS* StatusVector() { return FStatusVector.data(); }
  TSQLDA* InParams() const { return FInParams.get(); }
  TSQLDA* OutParams() const { return FOutParams.get(); }
  int16_t GetSQLType() const { return FSQLType; }
  // The kind record of the statement the command holds on the server now;
  // a blank one (Known false) while it holds none (StatementKind stays
  // after a free, for the rows already fetched).
  const TStatementKind& HeldKind() const;
  const char* CursorName() const { return FCursorName.data(); }
  uint8_t* InfoBuffer2() { return FInfoBuffer2.data(); }
  // Asked by a record set before it prepares: the prepare's statement-type
  // request (on Firebird 2 and later) also asks the output columns'
  // relation aliases, one request instead of two.
  bool AskRelationAliases = false;
  // The statement-information items of the output columns' relation aliases:
  // the select list, its variables, each one's number, alias, and the end.
  static constexpr uint8_t RelationAliasItems[] = {4, 7, 9, 25, 8};
  // The relation-alias part of that reply (the select items, as their own
  // request would answer them) and its Length, kept with Described (the
  // output area's bytes as described); without one, the reply kept for the
  // same statement text described byte for byte the same; nil otherwise.
  const uint8_t* RelationAliasReply(int16_t& Length, std::string_view Described);
  // Keeps a reply the record set asked itself, as RelationAliasReply keeps
  // the prepare's.
  void RememberRelationAliases(std::string_view Described, const uint8_t* Reply, int16_t Length);
  // The counts of the last execution; zero for a statement that returns
  // rows (a cursor), for which the server is not asked. Deferred counts are
  // asked here (see ResolveRowsAffected).
  int32_t RowsAffected() { return ResolveRowsAffected(), FRowsAffected; }
  int32_t RowsInserted() { return ResolveRowsAffected(), FRowsInserted; }
  int32_t RowsUpdated() { return ResolveRowsAffected(), FRowsUpdated; }
  int32_t RowsDeleted() { return ResolveRowsAffected(), FRowsDeleted; }
  // Asks the deferred counts of the last execution from its statement,
  // which is still prepared; every count is -1 when the statement has gone
  // since or the request fails (the execution stays a success).
  void ResolveRowsAffected() noexcept;

  bool QueryRowsAffected = true;
  // An INSERT, UPDATE or DELETE run by InternalExecute on a statement that
  // stays prepared leaves its counts to ResolveRowsAffected: one request to
  // the server fewer for each execution whose counts nobody reads.
  bool DeferRowsAffected = false;
  bool CacheBlobs = true;
  bool StreamedBlobs = false;
  bool CacheArrays = true;
  bool DescribeOnPrepare = false;
  uint8_t ParamsChangeState = 0;

  // ---- the parameter scan (IBCCommandScan.cpp) ----
  // Stores the text and scans it with this provider's scan; with the scan
  // switched off markers still become "?", but no parameter is made. The
  // final text is Value's own buffer when the scan leaves it as it is.
  void SetSharedSQL(const TSharedText& Value) override;
  // Markers (":name", "?") become "?", one parameter and one occurrence
  // each (with prRefreshParams on); the statement kind is recognised and,
  // on Firebird, the columns of RETURNING become output parameters "RET_"
  // + name. A marker inside a procedure body or DDL stays text. An
  // occurrence's StartPosition and EndPosition are the 0-based offsets of
  // the marker's name in SQL (both just after the marker when unnamed).
  std::string ParseSQL(const std::string& SQL, TParamDescs* Params,
                       const std::string& RenamePrefix) override;

  // ---- the parameter binding (IBCCommandParams.cpp) ----
  // Describes the statement (input too with Input) and fits the parameter
  // list to it: input parameters first, then one per output value. Answers
  // how many covered positions went (positive) or came (negative).
  int DescribeParams(bool Input, int InputCount = 0);
  // Writes the parameters' values into the input area and points the
  // output variables at the parameters' slots.
  void BindParams();
  // Sends the blob values of input parameters to the server.
  void WriteParamObjects();
  // Reads the output area into the output parameters.
  void ReadOutParams();
  // The error path of the object interface's conversions: the connection's.
  TOOApiErrorPath OOApiErrorPath();

  // ---- blob parameters (IBCCommandBlobs.cpp; the blob class fills them) ----
  // Binds Blob to the command for an input (Input) or output slot, sets the
  // variable's sub type and answers the address of the blob's id.
  virtual void* BindBlobParam(TIBCParamDesc& Param, TBlob& Blob, bool Input,
                              TSQLVARAccessor& Var);
  // Readies a bound blob for execution (cached unless written in pieces,
  // streamed as the command says); with Store (a non-null input) a cached
  // blob stores its content as a new server blob, whose id the bound
  // variable points at.
  virtual void WriteBlobParam(TIBCParamDesc& Param, TBlob& Blob, bool Store);
  // A new blob object for the server blob whose 8-byte id is Id, bound to
  // the command's connection and transaction, holding one reference.
  virtual TBlob* ReadBlobParam(TIBCParamDesc& Param, const uint8_t* Id);

  // ---- array parameters (IBCCommandArrays.cpp) ----
  // Binds an input's array to the command, sets the variable's scale and
  // answers the address of the array's id.
  void* BindArrayParam(TCustomIBCArray& Array, bool Input, TSQLVARAccessor& Var);
  // A non-null input's array whose elements are held in memory is stored
  // before the statement runs; the bound variable points at its new id.
  void WriteArrayParam(TSharedObject* Array, bool Store);
  // A new array value for the stored array whose 8-byte id is Id, of the
  // column Var names, bound to the command and cached as it says; it holds
  // one reference.
  TCustomIBCArray* ReadArrayParam(const uint8_t* Id, TSQLVARAccessor& Var);

  // ---- batches (IBCCommandBatch.cpp) ----
  // INSERT, UPDATE, DELETE (also with RETURNING), UPDATE OR INSERT and
  // procedure calls.
  bool IsValidBatchSQL() override;
  // The core's batch command, made once; each call hands it this command's
  // current transaction and after-execute handler.
  void CreateBatchCommand() override;
  // Runs Iters rows from Offset: row by row inside one savepoint, or in
  // EXECUTE BLOCK statements of the batch command.
  void Execute(int32_t Iters = 1, int32_t Offset = 0) override;
  // The statement repeated Rows times in one EXECUTE BLOCK, its parameters
  // declared once per row.
  std::string ExecuteBlockBatch(int32_t Rows);
  // "SAVEPOINT_BU_" and this command's address in 16 hex digits.
  std::string MakeSavepointName() const;
  // Set on the batch command that runs the generated blocks: its errors are
  // reported without the block's own place in the server's trace.
  bool RunsGeneratedBlocks = false;

  // ---- procedure calls (IBCProcCall.cpp) ----
  // The call of stored procedure (or function) Name: "EXECUTE PROCEDURE " or,
  // when IsQuery, "SELECT * FROM " with its input parameters, read from the
  // catalogue when NeedDescribe. A name that is not an identifier, a quoted
  // identifier or a package and member name is refused.
  std::string CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) override;
  // Name as a call writes it: normalised in dialect 3, else upper-cased.
  std::string QuoteProcName(const std::string& Name);

  // ---- the Firebird object interface (IBCCommandOOApi.cpp) ----
  // The prepared statement's interface on a version-4 client; nil otherwise.
  IStatement* StatementIntf() const { return FStatementIntf.get(); }
  // Its output metadata, fetched once; nil without a statement interface.
  IMessageMetadata* GetOutputMetadata();
  // An error the calling thread's object-interface status holds goes to the
  // connection's error path (which raises).
  void CheckOOStatus();
  // The core's auto-commit setting of this command (property 5).
  bool GetAutoCommit() const { return FAutoCommit; }

private:
  // After a prepare on a version-4 client: the statement's interface.
  void GetStatementInterface();
  // Lets go of the statement's interface and its metadata.
  void ReleaseInterfaces();
  // The plan through the statement's interface; empty without one.
  std::string GetStatementPlan(bool Detailed);

  // Describes Area (FInParams or FOutParams) through Entry, again with room
  // for every variable when the server has more than the area; once a
  // prepare: later describes put the kept description back, no client call.
  void DescribeArea(Tisc_dsql_describe Entry, TSQLDA& Area);
  // Every row of a query, each column as text (integers in decimal, null
  // as empty), read on a command of its own in this command's transaction.
  // Columns, the query's column count, gives its output area room at once:
  // one describe.
  std::vector<std::vector<std::string>> ReadTextRows(const std::string& SQL, int Columns);
  // The batch's two ways of sending rows.
  void ExecuteRowByRow(int32_t Iters, int32_t Offset, int32_t& Total);
  void ExecuteBlocks(int32_t Iters, int32_t Offset, int32_t Rows, int32_t& Total);
  int32_t BlockRows(int32_t Iters);

  // Runs Step with the executing flag set; when it answers true, reads the
  // output values (unless not ReadOutputs). The after-execute handler hears
  // of a failure or success.
  bool RunExecuting(const std::function<bool()>& Step, bool ReadOutputs = true);
  // DeferCounts: see DeferRowsAffected.
  void ExecuteCore(bool DeferCounts = false);
  void ExecuteStatement(bool DeferCounts = false);
  // Reads the counts after an execution, or with DeferCounts leaves them
  // pending for ResolveRowsAffected.
  void ReadRowsAffected(bool DeferCounts);
  // Asks one statement item into Reply; raises "SQL information exception"
  // when the reply is not about it.
  void StatementInfo(uint8_t Item, uint8_t* Reply, int16_t Length);
  // Reads the statement type, with the relation aliases when asked.
  void ReadSQLType();
  // The statement type from its reply item at Reply.
  void ReadSQLTypeItem(const uint8_t* Reply);
  // The statement's kind record, from the type just read and the scan.
  void FillStatementKind();
  // A statement kept across a change of definitions, prepared again before
  // it runs (InternalExecute, Execute).
  void PrepareAgainIfChanged();
  // Hands the cell to the client for good, when it may still hold a
  // statement that could not be dropped, and takes a fresh one.
  void AbandonStatementCell();
  ISC_HANDLE* TransactionCell() const;
  int16_t Dialect() const;

  // What a scan of SetSQL made, in order: each parameter's name, and for an
  // input its occurrence's offsets.
  struct TScanParam {
    std::string Name;
    int32_t StartPos = 0;
    int32_t EndPos = 0;
    bool Output = false;
  };
  // The last text SetSQL scanned, with the switches the scan read and what
  // it made: the same text set again (a statement prepared again at every
  // execution) is given the same parameters without a new scan.
  // Its texts share the command's buffers.
  struct TScanMemo {
    TSharedText SQL;
    bool Refresh = false;
    bool ReturningServer = false;
    TParsedSQLType SQLType = qtUnknown;
    bool Retains = false;
    TSharedText FinalSQL;
    std::vector<TScanParam> Params;
  };
  // True when RETURNING makes output parameters: on Firebird, or before
  // the server is known.
  bool ReturningServer() const;
  void ReplayScan(const TScanMemo& Memo);
  // ParseSQL's scan, reading SQL where it lies: answers whether the text
  // sent differs from SQL, and only then writes it into Changed.
  bool ScanSQL(std::string_view SQL, TParamDescs* Params, std::string& Changed);

  std::unique_ptr<TScanMemo> FScanMemo;
  // The relation aliases of the last text whose fields were described: the
  // aliases follow from the text and the columns it resolves to, so the same
  // text described the same way (a statement prepared again at every
  // execution) takes them from here and its prepare asks the statement type
  // alone, which the client answers from what the prepare brought back.
  struct TAliasMemo {
    TSharedText SQL;  // the final text's buffer
    std::string Described;
    std::vector<uint8_t> Reply;
  };
  std::unique_ptr<TAliasMemo> FAliasMemo;
  std::vector<TScanParam>* FScanRecord = nullptr;  // where ParseSQL records, when set
  // The scan met RETAIN outside a block: a COMMIT or ROLLBACK keeps the
  // transaction (the server reports both forms as one type).
  bool FScanRetains = false;

  TGDSConnection* FGDSConnection = nullptr;    // not owned
  TGDSTransaction* FGDSTransaction = nullptr;  // not owned
  std::unique_ptr<ISC_HANDLE> FStatementCell;
  std::array<ISC_STATUS, ISC_STATUS_LENGTH> FStatusVector{};
  // The shortened trace that FStatusVector points at after DropBlockFrame:
  // it lives as long as the vector may be read.
  std::string FBlockTrace;
  std::unique_ptr<TSQLDA> FInParams;
  std::unique_ptr<TSQLDA> FOutParams;
  std::array<char, 34> FCursorName{};
  std::array<uint8_t, 5> FInfoItems{};
  std::array<uint8_t, 1024> FInfoBuffer{};
  // The relation-alias reply keeps its 1024 bytes after the statement type.
  std::array<uint8_t, 1024 + 16> FInfoBuffer2{};
  int16_t FAliasReplyAt = -1;  // where that reply starts in FInfoBuffer2
  int16_t FSQLType = 0;
  // The connection's DefinitionsEpoch at the last prepare.
  uint32_t FDefinitionsEpoch = 0;
  TCursorState FCursorState = csInactive;
  int32_t FRowsAffected = 0;
  int32_t FRowsInserted = 0;
  int32_t FRowsUpdated = 0;
  int32_t FRowsDeleted = 0;
  bool FRowsPending = false;  // the counts wait for ResolveRowsAffected
  TFbRef<IStatement> FStatementIntf;
  TFbRef<IMessageMetadata> FOutputMetadata;
};
