// The InterBase and Firebird command: prepare, describe, execute by statement
// type, row counts, free, plan, cancel, cursor name and property ids.
#include "interbase/IBCCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "foundation/DAConsts.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

constexpr uint8_t isc_info_end = 1;
constexpr uint8_t isc_info_sql_stmt_type = 21;
constexpr uint8_t isc_info_sql_get_plan = 22;
constexpr uint8_t isc_info_sql_records = 23;
constexpr uint8_t isc_info_sql_explain_plan = 26;
constexpr uint8_t isc_info_req_insert_count = 14;
constexpr uint8_t isc_info_req_update_count = 15;
constexpr uint8_t isc_info_req_delete_count = 16;
constexpr uint16_t DSQL_drop = 2;
constexpr ISC_STATUS isc_nothing_to_cancel = 335544933;
constexpr int16_t PlanBufferLength = 16384;

int16_t ReadInt16(const uint8_t* Bytes) {
  return static_cast<int16_t>(Bytes[0] | (Bytes[1] << 8));
}

int32_t ReadInt32(const uint8_t* Bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | Bytes[i];
  return static_cast<int32_t>(value);
}

// "A" and 32 upper-case hex digits of a fresh random 128-bit value, laid out
// as a GUID's parts.
std::array<char, 34> NewCursorName() {
  std::random_device source;
  uint8_t bytes[16];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(source());
  uint32_t d1;
  uint16_t d2, d3;
  std::memcpy(&d1, bytes, 4);
  std::memcpy(&d2, bytes + 4, 2);
  std::memcpy(&d3, bytes + 6, 2);
  std::array<char, 34> name{};
  std::snprintf(name.data(), name.size(), "A%.8X%.4X%.4X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X", d1,
                unsigned(d2), unsigned(d3), bytes[8], bytes[9], bytes[10], bytes[11], bytes[12],
                bytes[13], bytes[14], bytes[15]);
  return name;
}

// Cells the client may still write into: kept, reachable, for the life of
// the process (never destroyed, as calls may come while it exits).
void KeepCellForClient(std::unique_ptr<ISC_HANDLE> Cell) {
  static std::mutex* lock = new std::mutex;
  static auto* cells = new std::vector<ISC_HANDLE*>;
  const std::lock_guard<std::mutex> guard(*lock);
  cells->push_back(Cell.release());
}

}  // namespace

// ---- life ----

TGDSCommand::TGDSCommand()
    : FStatementCell(std::make_unique<ISC_HANDLE>(0)), FCursorName(NewCursorName()) {
  FParsedSQLType = qtUnknown;
  FAutoCommit = false;
}

TGDSCommand::~TGDSCommand() {
  if (FCursorState != csInactive || *FStatementCell != 0) FreeStatementQuietly();
}

// ---- class functions ----

TSQLInfoClass TGDSCommand::GetSQLInfoClass() const { return &TIBCSQLInfo::Create; }
TSQLParserClass TGDSCommand::GetParserClass() const { return &TIBCParser::Create; }
TParamDescClass TGDSCommand::GetParamDescClass() const { return &TIBCParamDesc::Create; }

// ---- connection and transaction ----

void TGDSCommand::SetConnection(TCRConnection* Value) {
  if (Value == FConnection) return;
  auto* connection = dynamic_cast<TGDSConnection*>(Value);
  IB_ASSERT(Value == nullptr || connection != nullptr, "IBCClasses");
  if (*FStatementCell != 0 || FCursorState != csInactive) FreeStatement();
  TCRCommand::SetConnection(Value);
  FGDSConnection = connection;
  // The areas decode names by their connection's settings; another
  // database's aliases are its own.
  FInParams.reset();
  FOutParams.reset();
  FAliasMemo.reset();
}

void TGDSCommand::SetTransaction(TCRTransaction* Value) {
  if (Value == FTransaction) return;
  auto* transaction = dynamic_cast<TGDSTransaction*>(Value);
  IB_ASSERT(Value == nullptr || transaction != nullptr, "IBCClasses");
  if (*FStatementCell != 0 || FCursorState != csInactive) FreeStatement();
  TCRCommand::SetTransaction(Value);
  FGDSTransaction = transaction;
}

ISC_HANDLE* TGDSCommand::TransactionCell() const { return FGDSTransaction->HandleCell(); }

int16_t TGDSCommand::Dialect() const { return static_cast<int16_t>(FGDSConnection->SQLDialect); }

// ---- checks ----

void TGDSCommand::RaiseError(const std::string& Msg) { ::RaiseError(Msg); }

void TGDSCommand::CheckConnection() {
  if (FGDSConnection == nullptr) RaiseError(SConnectionNotDefined);
  if (!FGDSConnection->GetConnected()) RaiseError(SConnectionClosed);
}

void TGDSCommand::CheckTransaction() {
  if (FGDSTransaction == nullptr) RaiseError(STransactionNotAssigned);
  if (!FGDSTransaction->GetActive()) RaiseError(SNotInTransaction);
}

void TGDSCommand::CheckOpened() {
  if (FCursorState == csInactive) RaiseError(SCursorNotOpened);
}

void TGDSCommand::CheckError(ISC_STATUS Result) {
  if (!CallFailed(Result)) return;
  if (RunsGeneratedBlocks)
    DropBlockFrame(FStatusVector.data(), FStatusVector.size(), FBlockTrace);
  FGDSConnection->ProcessError(FStatusVector.data(), true, Component);
}

// ---- prepare and free ----

bool TGDSCommand::GetPrepared() { return FCursorState >= csPrepared; }

void TGDSCommand::Prepare() {
  CheckConnection();
  CheckTransaction();
  if (FCursorState != csInactive) return;
  FSQLType = 0;
  if (TrimmedView(GetFinalSQL()).empty()) RaiseError(SEmptySQLStatement);
  FDefinitionsEpoch = FGDSConnection->DefinitionsEpoch();
  // A statement prepared anew is described anew.
  for (TSQLDA* area : {FInParams.get(), FOutParams.get()})
    if (area) area->ForgetDescription();

  // Every statement's text reaches the client here: it goes whole, with its
  // length, or not at all. A text the client takes as it is goes from where
  // the command keeps it (a long statement is not copied to be sent).
  const bool converts = FGDSConnection->ConvertsUnicode();
  const std::string converted = converts ? ToClientCString(GetFinalSQL(), true) : std::string();
  const std::string& text = converts ? converted : GetFinalSQL();
  CheckClientText(text, "The statement text");
  TGDS& gds = *FGDSConnection->GDS();
  TScopeExit unprepare([this] { FreeStatementQuietly(); });
  CheckError(GDSCall(gds, [&] {
    return gds.isc_dsql_alloc_statement2(FStatusVector.data(), FGDSConnection->HandleCell(),
                                         FStatementCell.get());
  }));
  CheckError(GDSCall(gds, [&] {
    return gds.isc_dsql_prepare(FStatusVector.data(), TransactionCell(), FStatementCell.get(),
                                ClientTextLength(text), text.c_str(), Dialect(), nullptr);
  }));
  ReadSQLType();
  if (FSQLType == isc_info_sql_stmt_get_segment || FSQLType == isc_info_sql_stmt_put_segment ||
      FSQLType == isc_info_sql_stmt_start_trans)
    RaiseError(SUnsupportedSQLType);
  FillStatementKind();
  GetStatementInterface();
  if (DescribeOnPrepare) DescribeParams(true);
  TCRCommand::Prepare();
  unprepare.Dismiss();
}

void TGDSCommand::StatementInfo(uint8_t Item, uint8_t* Reply, int16_t Length) {
  FInfoItems[0] = Item;
  TGDS& gds = *FGDSConnection->GDS();
  CheckError(GDSCall(gds, [&] {
    return gds.isc_dsql_sql_info(FStatusVector.data(), FStatementCell.get(), 1,
                                 reinterpret_cast<const char*>(FInfoItems.data()), Length,
                                 reinterpret_cast<char*>(Reply));
  }));
  if (Reply[0] != Item) RaiseError(SSQLInfoError);
}

void TGDSCommand::ReadSQLType() {
  FAliasReplyAt = -1;
  const bool remembered = FAliasMemo && FAliasMemo->SQL == FFinalSQL;
  if (!AskRelationAliases || !FGDSConnection->IsFirebirdVersion(2) || remembered) {
    uint8_t reply[8] = {};
    StatementInfo(isc_info_sql_stmt_type, reply, sizeof reply);
    ReadSQLTypeItem(reply);
    return;
  }
  uint8_t items[1 + sizeof RelationAliasItems] = {isc_info_sql_stmt_type};
  std::memcpy(items + 1, RelationAliasItems, sizeof RelationAliasItems);
  uint8_t* reply = FInfoBuffer2.data();
  TGDS& gds = *FGDSConnection->GDS();
  CheckError(GDSCall(gds, [&] {
    return gds.isc_dsql_sql_info(FStatusVector.data(), FStatementCell.get(), int16_t(sizeof items),
                                 reinterpret_cast<const char*>(items),
                                 int16_t(FInfoBuffer2.size()), reinterpret_cast<char*>(reply));
  }));
  if (reply[0] != isc_info_sql_stmt_type) RaiseError(SSQLInfoError);
  ReadSQLTypeItem(reply);
  const int length = ReadInt16(reply + 1);
  if (length >= 0 && length <= 4) FAliasReplyAt = int16_t(3 + length);
}

void TGDSCommand::ReadSQLTypeItem(const uint8_t* Reply) {
  switch (ReadInt16(Reply + 1)) {
    case 2: FSQLType = ReadInt16(Reply + 3); break;
    case 4: FSQLType = static_cast<int16_t>(ReadInt32(Reply + 3)); break;
    default: break;
  }
}

void TGDSCommand::FillStatementKind() {
  TStatementKind kind;
  kind.Known = true;
  kind.OpensCursor =
      FSQLType == isc_info_sql_stmt_select || FSQLType == isc_info_sql_stmt_select_for_upd;
  kind.ReturnsValues = FSQLType == isc_info_sql_stmt_exec_procedure;
  // The server reports INSERT ... RETURNING (and the UPDATE and DELETE
  // forms) as a procedure call, or as a select where they return rows; the
  // scan tells them apart.
  kind.Returning =
      (kind.ReturnsValues || kind.OpensCursor) && FParsedSQLType == qtInsertReturning;
  kind.Ends = FSQLType == isc_info_sql_stmt_commit     ? TStatementKind::teCommit
              : FSQLType == isc_info_sql_stmt_rollback ? TStatementKind::teRollback
                                                       : TStatementKind::teNone;
  kind.Retains = kind.Ends != TStatementKind::teNone && FScanRetains;
  kind.Savepoint = FSQLType == isc_info_sql_stmt_savepoint;
  kind.CountsRows = FSQLType == isc_info_sql_stmt_insert || FSQLType == isc_info_sql_stmt_update ||
                    FSQLType == isc_info_sql_stmt_delete ||
                    (kind.ReturnsValues && (kind.Returning || FParsedSQLType == qtExecuteBlock));
  kind.ChangesDefinitions = FSQLType == isc_info_sql_stmt_ddl;
  FStatementKind = kind;
  // The core's copy, read by the record set; it goes with the statement.
  CommandType = kind.OpensCursor ? ctCursor : ctStatement;
}

bool TGDSCommand::DefinitionsChanged() const {
  return FGDSConnection != nullptr && FGDSConnection->DefinitionsEpoch() != FDefinitionsEpoch;
}

void TGDSCommand::PrepareAgainIfChanged() {
  // A statement kept across a change of definitions may hold the old ones
  // (a column's type, a text's room): prepared again, and its parameters
  // described again where the command describes them at a prepare, it runs
  // on the definitions in force. A cursor's statement is prepared again by
  // its record set, whose fields were described with it.
  if (!GetPrepared() || HeldKind().OpensCursor || !DefinitionsChanged()) return;
  Unprepare();
  {
    // The values already given keep their data types and sizes: a new size
    // would empty a batch's rows.
    const bool describe = DescribeOnPrepare;
    TScopeExit back([this, describe] { DescribeOnPrepare = describe; });
    DescribeOnPrepare = false;
    Prepare();
  }
  // They are written, and measured, by what the server says now.
  Describe(true);
  const int inputs = std::min<int>(FInParams->SqlD(), Params->Count());
  for (int i = 0; i < inputs; ++i)
    if (auto* param = dynamic_cast<TIBCParamDesc*>(Params->GetItem(i)))
      TakeServerFacts(*param, *FInParams->GetVar(i));
}

const TStatementKind& TGDSCommand::HeldKind() const {
  static const TStatementKind none;
  return *FStatementCell != 0 ? FStatementKind : none;
}

const uint8_t* TGDSCommand::RelationAliasReply(int16_t& Length, std::string_view Described) {
  if (*FStatementCell == 0) return nullptr;
  if (FAliasReplyAt >= 0) {
    Length = int16_t(FInfoBuffer2.size() - size_t(FAliasReplyAt));
    RememberRelationAliases(Described, FInfoBuffer2.data() + FAliasReplyAt, Length);
    return FInfoBuffer2.data() + FAliasReplyAt;
  }
  if (!FAliasMemo || FAliasMemo->SQL != FFinalSQL || FAliasMemo->Described != Described)
    return nullptr;
  Length = int16_t(FAliasMemo->Reply.size());
  return FAliasMemo->Reply.data();
}

void TGDSCommand::RememberRelationAliases(std::string_view Described, const uint8_t* Reply,
                                          int16_t Length) {
  auto memo = std::make_unique<TAliasMemo>();
  memo->SQL = FFinalSQL;
  memo->Described.assign(Described);
  memo->Reply.assign(Reply, Reply + std::max<int16_t>(Length, 0));
  FAliasMemo = std::move(memo);
}

void TGDSCommand::AbandonStatementCell() {
  KeepCellForClient(std::move(FStatementCell));
  FStatementCell = std::make_unique<ISC_HANDLE>(0);
}

void TGDSCommand::FreeStatement() {
  ReleaseInterfaces();
  ISC_STATUS result = 0;
  bool dropped = false;
  TGDS* gds = FGDSConnection ? FGDSConnection->GDS() : nullptr;
  if (*FStatementCell != 0 && gds && FGDSConnection->GetConnected() &&
      !FGDSConnection->ConnectionLost()) {
    result = GDSCall(*gds, [&] {
      return gds->isc_dsql_free_statement(FStatusVector.data(), FStatementCell.get(), DSQL_drop);
    });
    dropped = !CallFailed(result);
  }
  // A statement the client may still know keeps its cell: the client writes
  // 0 there when the attachment goes.
  if (*FStatementCell != 0 && !dropped) AbandonStatementCell();
  *FStatementCell = 0;
  FSQLType = 0;
  CommandType = ctUnknown;
  FAliasReplyAt = -1;
  FCursorState = csInactive;
  // On a dead link the statement went with the attachment: the free has
  // nothing left to report, and whatever frees statements before ending the
  // transaction (a rollback) goes on to end it.
  if (!EIBCError::IsConnectionLost(static_cast<int32_t>(result))) CheckError(result);
}

void TGDSCommand::FreeStatementQuietly() noexcept {
  try {
    FreeStatement();
  } catch (...) {
    // FreeStatement has kept the cell for the client when it could not drop it.
  }
}

void TGDSCommand::Unprepare() {
  if (FCursorState == csInactive) return;
  FreeStatement();
  TCRCommand::Unprepare();
}

void TGDSCommand::CloseCursor() {
  if (FCursorState != csInactive) FreeStatement();
}

// ---- describe ----

void TGDSCommand::AllocSQLDA(int InCount, int OutCount) {
  const TXSQLVARType layout =
      XSQLVARTypeForVersion(FGDSConnection->GDS()->ClientVersion.Version.Scaled);
  for (auto [area, count] : {std::pair{&FInParams, InCount}, std::pair{&FOutParams, OutCount}}) {
    if (!*area || (*area)->Layout() != layout)
      *area = std::make_unique<TSQLDA>(FGDSConnection, layout);
    (*area)->AllocVars(count);
  }
}

void TGDSCommand::DescribeArea(Tisc_dsql_describe Entry, TSQLDA& Area) {
  // What the server says of a prepared statement holds until it is prepared
  // again: a kept statement's later describes are the first one's answer,
  // which also undoes what an execution bound into the area.
  if (Area.PutBackDescription()) return;
  TGDS& gds = *FGDSConnection->GDS();
  Area.DescribeSized([&] {
    CheckError(GDSCall(gds, [&] {
      return Entry(FStatusVector.data(), FStatementCell.get(), Dialect(), Area.Area());
    }));
  });
  Area.KeepDescription();
}

void TGDSCommand::Describe(bool Input) {
  TGDS& gds = *FGDSConnection->GDS();
  // The areas keep their sizes: a statement prepared again is described by
  // one call each.
  AllocSQLDA(-1, -1);
  if (Input) DescribeArea(gds.isc_dsql_describe_bind, *FInParams);
  if (HeldKind().OpensCursor) {
    // A select's values come as rows: no output values are read after it.
    if (Input) FOutParams->AllocVars(0);
    return;
  }
  DescribeArea(gds.isc_dsql_describe, *FOutParams);
}

void TGDSCommand::TakeServerFacts(TIBCParamDesc& Param, TSQLVARAccessor& Var) {
  const int16_t type = Var.SqlType();
  Param.DBType = GetDBType(type, Var.SqlSubType());
  Param.CharsetID = Var.TextCharsetId();
  Param.DBSqlType = type;
  Param.DBSqlSubType = Var.SqlSubType();
  Param.DBSqlScale = Var.SqlScale();
  Param.DBSqlLen = Var.SqlLen();
  Param.SettleServerFacts();
}

TDescribeSettings TGDSCommand::DescribeSettings() const {
  const TGDSConnection& connection = *FGDSConnection;
  TDescribeSettings settings;
  settings.EnableBCD = connection.NumericAsBCD || FNumericAsBCD;
  settings.EnableFMTBCD = connection.NumericAsFMTBCD || FNumericAsFMTBCD;
  settings.ConnectionFMTBCD = connection.NumericAsFMTBCD;
  settings.CommandFMTBCD = FNumericAsFMTBCD;
  settings.EnableMemos = connection.EnableMemos;
  settings.NumericAsBCD = connection.IBCNumericAsBCD;
  settings.TimeZoneObjects = connection.TimeZoneObjects;
  settings.SQLDialect = connection.SQLDialect;
  settings.UseUnicode = connection.ConvertsUnicode();
  settings.CharsetId = connection.CharsetId;
  settings.ClientVersion = connection.GDS() ? connection.GDS()->ClientVersion.Version.Scaled : 0;
  return settings;
}

void TGDSCommand::DescribeParam(const std::string& Name, TParamDesc* Param, TSQLVARAccessor& Var) {
  Param->SetName(Name.empty() ? Var.AliasName() : Name);
  auto* ibcParam = dynamic_cast<TIBCParamDesc*>(Param);
  const int16_t type = Var.SqlType();
  if (ibcParam) TakeServerFacts(*ibcParam, Var);

  const TDescribeSettings settings = DescribeSettings();
  const bool octets = (Var.SqlSubType() & 0xFF) == 1;
  int32_t bytesPerChar = 1;
  if (settings.UseUnicode && TextKeepsValue(type) && !octets)
    bytesPerChar = FGDSConnection->GetCharsetCharLength(Var.SqlSubType() & 0xFF, Var.SqlName());
  TParamShape current;
  current.DataType = Param->GetDataType();
  current.SubDataType = Param->GetSubDataType();
  current.Size = Param->GetSize();
  const TParamShape shape = DescribeVarShape(Var, settings, bytesPerChar, current);

  if (TextKeepsValue(type) && ibcParam)
    ibcParam->StoreDataType(shape.DataType);
  else if (shape.DataType != current.DataType)
    Param->SetDataType(shape.DataType);
  Param->SetSubDataType(shape.SubDataType);
  Param->SetSize(shape.Size);
  Param->SetPrecision(shape.Precision);
  Param->SetScale(shape.Scale);
}

// ---- execute ----

void TGDSCommand::InternalExecute() {
  if (FCursorState == csExecuting) return;
  PrepareAgainIfChanged();
  RunExecuting([this] {
    ExecuteCore(DeferRowsAffected);
    return true;
  });
}

bool TGDSCommand::RunExecuting(const std::function<bool()>& Step, bool ReadOutputs) {
  Executing = true;
  bool done = false;
  std::exception_ptr failure;
  try {
    done = Step();
  } catch (...) {
    failure = std::current_exception();
  }
  if (done && ReadOutputs) ReadOutParams();
  // The handler hears of a failure and of a step that ran; it can raise, so
  // it is called here and not from a guard.
  Executing = false;
  if (AfterBatchExecute && (failure || done)) AfterBatchExecute(done);
  if (failure) std::rethrow_exception(failure);
  return done;
}

void TGDSCommand::ExecuteCore(bool DeferCounts) {
  const bool wasPrepared = GetPrepared();
  if (!wasPrepared) Prepare();
  // A statement prepared here for this run goes with it: quietly after a
  // failure, which is the error that counts, reporting its own error after
  // success.
  TScopeExit unprepare([this] { FreeStatementQuietly(); });
  if (wasPrepared) unprepare.Dismiss();
  BindParams();
  WriteParamObjects();
  // Counts can be asked later only from a statement that stays.
  ExecuteStatement(DeferCounts && wasPrepared);
  unprepare.Dismiss();
  if (!wasPrepared) FreeStatement();
}

void TGDSCommand::ExecuteStatement(bool DeferCounts) {
  TGDS& gds = *FGDSConnection->GDS();
  ISC_STATUS* status = FStatusVector.data();
  XSQLDA* in = FInParams ? FInParams->Area() : nullptr;
  XSQLDA* out = FOutParams ? FOutParams->Area() : nullptr;
  const TCursorState previous = FCursorState;
  FCursorState = csExecuting;
  const TStatementKind& kind = FStatementKind;
  const ISC_STATUS result = GDSCall(gds, [&]() -> ISC_STATUS {
    if (kind.OpensCursor) {
      const ISC_STATUS executed = gds.isc_dsql_execute2(
          status, TransactionCell(), FStatementCell.get(), Dialect(), in, nullptr);
      // A cursor for update is named, for a positioned UPDATE or DELETE.
      if (CallFailed(executed) || FSQLType != isc_info_sql_stmt_select_for_upd) return executed;
      return gds.isc_dsql_set_cursor_name(status, FStatementCell.get(), FCursorName.data(), 0);
    }
    // The single result row lands in the output area.
    if (kind.ReturnsValues)
      return gds.isc_dsql_execute2(status, TransactionCell(), FStatementCell.get(), Dialect(), in,
                                   out);
    return gds.isc_dsql_execute(status, TransactionCell(), FStatementCell.get(), Dialect(), in);
  });
  // A change of definitions counts also when refused part way: a statement
  // prepared again costs a prepare, one kept across a change a wrong result.
  if (kind.ChangesDefinitions) FGDSConnection->DefinitionsChanged();
  if (CallFailed(result)) {
    FCursorState = previous;
    CheckError(result);
  }
  FCursorState = csExecuted;
  // A COMMIT or ROLLBACK statement ended the transaction itself.
  if (kind.Ends != TStatementKind::teNone) FGDSConnection->TransactionEnded();
  TScopeExit unprepare([this] { FreeStatementQuietly(); });
  ReadRowsAffected(DeferCounts);
  unprepare.Dismiss();
}

void TGDSCommand::ReadRowsAffected(bool DeferCounts) {
  FRowsInserted = FRowsUpdated = FRowsDeleted = FRowsAffected = 0;
  FRowsPending = false;
  // Only a statement that changes rows is asked (a cursor gives its rows
  // instead, and the question would cost a client call at every open).
  const TStatementKind& kind = FStatementKind;
  if (!QueryRowsAffected || !GetPrepared() || !kind.CountsRows) return;
  // Asked when first read: the request would be a round trip of its own
  // over a network, and most single statements' counts go unread. A
  // RETURNING statement's values come in the execution's own reply, so its
  // count waits too; a block's is read at once.
  if (DeferCounts && (kind.Returning || !kind.ReturnsValues)) {
    FRowsPending = true;
    return;
  }
  FInfoBuffer.fill(0);
  StatementInfo(isc_info_sql_records, FInfoBuffer.data(), static_cast<int16_t>(FInfoBuffer.size()));
  // Each count is an item code, a length of 4 and the value; read by code,
  // within the reply.
  const size_t end = std::min(FInfoBuffer.size(), size_t(3) + uint16_t(ReadInt16(&FInfoBuffer[1])));
  for (size_t at = 3; at + 7 <= end; at += 7) {
    const uint8_t code = FInfoBuffer[at];
    if (code == isc_info_end || ReadInt16(&FInfoBuffer[at + 1]) != 4) break;
    const int32_t count = ReadInt32(&FInfoBuffer[at + 3]);
    if (code == isc_info_req_update_count) FRowsUpdated = count;
    else if (code == isc_info_req_delete_count) FRowsDeleted = count;
    else if (code == isc_info_req_insert_count) FRowsInserted = count;
  }
  FRowsAffected = FRowsUpdated + FRowsDeleted + FRowsInserted;
}

void TGDSCommand::ResolveRowsAffected() noexcept {
  if (!FRowsPending) return;
  FRowsPending = false;
  TGDS* gds = FGDSConnection ? FGDSConnection->GDS() : nullptr;
  // The statement still holds the counts of its last execution: the end or
  // retaining commit of its transaction leaves them; a free or another
  // execution does not.
  if (FCursorState == csExecuted && *FStatementCell != 0 && gds &&
      FGDSConnection->GetConnected() && !FGDSConnection->ConnectionLost()) {
    try {
      ReadRowsAffected(false);
      return;
    } catch (...) {  // the counts are unknown; the execution stays a success
    }
  }
  FRowsInserted = FRowsUpdated = FRowsDeleted = FRowsAffected = -1;
}

bool TGDSCommand::FetchSingleRow() {
  return RunExecuting([this] {
    if (FCursorState != csExecuted) RaiseError(SCursorNotOpened);
    const TStatementKind& kind = HeldKind();
    if (!kind.OpensCursor && !kind.ReturnsValues) RaiseError(SNotRowsStatement);
    FCursorState = csExecuting;
    TGDS& gds = *FGDSConnection->GDS();
    const ISC_STATUS result = GDSCall(gds, [&] {
      return gds.isc_dsql_fetch(FStatusVector.data(), FStatementCell.get(), Dialect(),
                                FOutParams ? FOutParams->Area() : nullptr);
    });
    FCursorState = result == 0 || result == 100 ? csExecuted : csInactive;
    if (result == 100) return false;
    CheckError(result);
    return true;
  });
}

// ---- plan and cancel ----

std::string TGDSCommand::GetPlan(bool Detailed) {
  if (FGDSConnection && FGDSConnection->GDS()->OOApiVersion() >= ooVer4)
    return GetStatementPlan(Detailed);
  if (!GetPrepared()) return {};
  switch (FSQLType) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure:
    case isc_info_sql_stmt_select_for_upd: break;
    default: return {};
  }
  std::vector<uint8_t> reply(PlanBufferLength);
  const uint8_t item = Detailed ? isc_info_sql_explain_plan : isc_info_sql_get_plan;
  FInfoItems[0] = item;
  FInfoItems[1] = isc_info_end;
  TGDS& gds = *FGDSConnection->GDS();
  CheckError(GDSCall(gds, [&] {
    return gds.isc_dsql_sql_info(FStatusVector.data(), FStatementCell.get(), 2,
                                 reinterpret_cast<const char*>(FInfoItems.data()), PlanBufferLength,
                                 reinterpret_cast<char*>(reply.data()));
  }));
  if (reply[0] != item) return {};
  const size_t length =
      std::min<size_t>(uint16_t(ReadInt16(&reply[1])), reply.size() - 3);
  const std::string text = Trim(ClientBytesToString(reinterpret_cast<const char*>(&reply[3]),
                                                    length, FGDSConnection->ConvertsUnicode()));
  return ReplaceAll(text, "\n", "\r\n");
}

int32_t TGDSCommand::StatementType() const {
  return FParsedSQLType == qtExecuteBlock ? 100 : FSQLType;
}

void TGDSCommand::BreakExec() {
  if (!Executing || FGDSConnection == nullptr || FGDSConnection->GetHandle() == 0) return;
  TGDS& gds = *FGDSConnection->GDS();
  // fb_cancel_operation cancels on the attachment; a client without it
  // cancels through the statement (the slot then holds the free entry).
  const uint16_t option = CancelOperationOption;
  ISC_HANDLE* handle = option == 3 ? FGDSConnection->HandleCell() : FStatementCell.get();
  const ISC_STATUS result =
      GDSCall(gds, [&] { return gds.fb_cancel_operation(FStatusVector.data(), handle, option); });
  if (result != isc_nothing_to_cancel) CheckError(result);
}

bool TGDSCommand::ParamTypeSupported(uint16_t DataType) {
  return IsTimeZoneDataType(DataType) || TCRCommand::ParamTypeSupported(DataType);
}

// ---- property ids ----

bool TGDSCommand::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prDescribeParams: DescribeOnPrepare = Value.AsBoolean(); return true;
    case prStatementKind49: ParamsChangeState = static_cast<uint8_t>(Value.AsInteger()); return true;
    case prQueryRowsAffected: QueryRowsAffected = Value.AsBoolean(); return true;
    case prDeferRowsAffected: DeferRowsAffected = Value.AsBoolean(); return true;
    case prParsedSQLType:
      FParsedSQLType = static_cast<TParsedSQLType>(Value.AsInteger());
      return true;
    case prStreamedBlobs: StreamedBlobs = Value.AsBoolean(); return true;
    case prCacheBlobs: CacheBlobs = Value.AsBoolean(); return true;
    case prCacheArrays: CacheArrays = Value.AsBoolean(); return true;
    default: return TCRCommand::SetProp(Prop, Value);
  }
}

bool TGDSCommand::GetProp(int32_t Prop, Variant& Value) {
  switch (Prop) {
    case prSQLType: Value = int32_t(FSQLType); return true;
    case prRowsAffected: Value = RowsAffected(); return true;
    case prRowsAffectedPending: Value = FRowsPending; return true;
    case prDescribeParams: Value = DescribeOnPrepare; return true;
    case prStatementKind49: Value = int32_t(ParamsChangeState); return true;
    case prPlan: Value = GetPlan(false); return true;
    case prQueryRowsAffected: Value = QueryRowsAffected; return true;
    case prDeferRowsAffected: Value = DeferRowsAffected; return true;
    case prParsedSQLType: Value = int32_t(FParsedSQLType); return true;
    case prStreamedBlobs: Value = StreamedBlobs; return true;
    case prCacheBlobs: Value = CacheBlobs; return true;
    case prCacheArrays: Value = CacheArrays; return true;
    case prRowsInserted: Value = RowsInserted(); return true;
    case prRowsUpdated: Value = RowsUpdated(); return true;
    case prRowsDeleted: Value = RowsDeleted(); return true;
    case prDetailedPlan: Value = GetPlan(true); return true;
    default: return TCRCommand::GetProp(Prop, Value);
  }
}
