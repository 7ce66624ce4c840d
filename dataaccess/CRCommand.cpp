// The command base: the parameter scan and the statement-type scans, the
// preparation slots, batch execution and the property ids.
#include "dataaccess/CRCommand.h"

#include <cinttypes>
#include <cstdio>

#include "dataaccess/CRConnection.h"
#include "dataaccess/CRTransaction.h"
#include "foundation/CLRClasses.h"
#include "foundation/DAConsts.h"
#include "runtime/Exceptions.h"
#include "runtime/ScopeExit.h"

namespace {

// A lexer for the scans: comments skipped, string quotes kept, '.' as the
// decimal separator; blanks are lexemes of their own unless skipped.
std::unique_ptr<TSQLParser> NewScanParser(TSQLParserClass ParserClass, const std::string& SQL,
                                          bool SkipBlanks) {
  // Each scan's lexer lives within the scan, which keeps SQL meanwhile.
  std::unique_ptr<TSQLParser> parser = ParserClass(TLexerText::Borrowed(SQL));
  // Blanks stay lexemes in ParseSQL, so a bare marker before a space counts as unnamed and
  // PrevCode can be LexemeBlank. ParseSQLType skips them, so its first code is the first keyword.
  // Quotes are kept so that ParseMarker can strip them from a quoted name itself.
  parser->SkipBlanks = SkipBlanks;
  parser->SkipComments = true;
  parser->KeepQuotes = true;
  parser->DecimalSeparator = '.';
  return parser;
}

// The lexemes that let a bare ':' or '?' stand as an unnamed parameter, as in "(?, ?)" or "a = ?
// ". The end counts too, so a marker closing the text is still a parameter.
bool EndsUnnamedMarker(int Code) {
  return Code == lcComma || Code == lcCloseBracket || Code == LexemeBlank || Code == LexemeEnd;
}

}  // namespace

// ParseSQL, AddParam and ClearParams dereference Params and ParamsInfo without a check, so both
// are made here for the command's whole life.
TCRCommand::TCRCommand()
    : Params(std::make_unique<TParamDescs>()), ParamsInfo(std::make_unique<TDAParamsInfo>()) {}

TCRCommand::~TCRCommand() {
  // The batch command, whose ParentCommand points at this command, goes before the rest of this
  // command's members.
  BatchCommand.reset();
  Params.reset();
  ParamsInfo.reset();
  OwnSQLInfo.reset();
}

// ---- slots a provider fills or extends ----

void TCRCommand::ParamParsed(AnsiStringBuilder&, TSQLParser&, TParamDesc*) {}

// The base accepts every marker that passes the lexeme test. Returning true leaves the marker, and
// what follows it, copied as plain text.
bool TCRCommand::IgnoreParam(int, int) { return false; }

TSQLParserClass TCRCommand::GetParserClass() const {
  // Every scan and CreateSQLInfo reach this, so a provider that does not override it cannot scan
  // any text.
  RaiseAbstract("TCRCommand.GetParserClass", true);
}

std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() const {
  return GetSQLInfoClass()(GetParserClass());
}

// A connection's SQL information wins even when OwnSQLInfo was made earlier. OwnSQLInfo is then
// kept but no longer used.
TSQLInfo* TCRCommand::GetSQLInfo() {
  if (TCRConnection* connection = GetConnection()) return connection->GetSQLInfo();
  if (!OwnSQLInfo) OwnSQLInfo = CreateSQLInfo();
  return OwnSQLInfo.get();
}

// SetCursorState raises in the base, so the base Prepare and Unprepare work only once a provider
// overrides it.
void TCRCommand::Prepare() { SetCursorState(csPrepared); }

void TCRCommand::Unprepare() {
  SetCursorState(csInactive);
  // Only a batch command that exists and reports itself prepared is unprepared.
  if (BatchCommand && BatchCommand->GetPrepared()) BatchCommand->Unprepare();
}

bool TCRCommand::GetPrepared() { RaiseAbstractError(); }
void TCRCommand::InternalExecute() { RaiseAbstractError(); }
TCursorState TCRCommand::GetCursorState() { RaiseAbstractError(); }
void TCRCommand::SetCursorState(TCursorState) { RaiseAbstractError(); }

std::string TCRCommand::CreateProcCall(const std::string&, bool, bool) { RaiseAbstractError(); }

TParamDesc* TCRCommand::AddParam(TParamDescs* ParamList) {
  // The pointer is released only after Add returns, so if Add throws, the new descriptor is freed
  // instead of leaking.
  std::unique_ptr<TParamDesc> param(GetParamDescClass()());
  param->Owner = this;
  (ParamList != nullptr ? ParamList : Params.get())->Add(param.get());
  return param.release();
}

void TCRCommand::AddParamInfo(const std::string& Name, int32_t StartPos, int32_t EndPos,
                              TParamDesc* Param) {
  // The cast relies on ParamsInfo making TDAParamInfo items.
  auto* info = static_cast<TDAParamInfo*>(ParamsInfo->Add());
  info->ParamName = Name;
  info->ParamRef = Param;
  info->StartPosition = StartPos;
  info->EndPosition = EndPos;
}

// ---- the text and its scans ----

void TCRCommand::SetSQL(const std::string& Value) { SetSharedSQL(TSharedText(Value)); }

TSharedText TCRCommand::ScannedText(const TSharedText& Value, std::string Final) {
  // A text without accepted markers comes back equal, so Value's buffer is reused instead of
  // holding a second copy.
  return Final == Value.Str() ? Value : TSharedText(std::move(Final));
}

void TCRCommand::SetSharedSQL(const TSharedText& Value) {
  // qtUnparsed makes IsValidBatchSQL run DetectSQLType later. ParseSQL overwrites it only when the
  // text holds ':' or '?'.
  FParsedSQLType = qtUnparsed;
  FStatementKind = {};
  // The batch settings return to one row from offset 0. ExecuteBatch must therefore write its own
  // values after SetSQL, not before.
  FBatchIters = 1;
  FBatchOffset = 0;
  FProviderCounter = 0;
  FSQL = Value;
  // With the scan off, as on every batch command, the final text is the given text and Params and
  // ParamsInfo are left untouched.
  FFinalSQL = FDisableParamScan
                  ? Value
                  : ScannedText(Value, ParseSQL(Value.Str(), Params.get(), std::string()));
}

std::string TCRCommand::ParseSQL(const std::string& SQL, TParamDescs* ParamList,
                                 const std::string& RenamePrefix) {
  ParamsInfo->Clear();
  // With refresh off, the existing parameters stay and ParseMarker binds them to occurrences by
  // position.
  if (FRefreshParams && ParamList != nullptr) ParamList->Clear();
  // Fast path: with no marker character, the text is returned as is and the statement type is not
  // set here.
  if (SQL.find_first_of(":?") == std::string::npos) return SQL;

  // qtUnknown means the type is taken from the first deciding keyword met during this same scan.
  FParsedSQLType = qtUnknown;
  const TSQLInfo& info = *GetSQLInfo();
  const auto length = static_cast<int64_t>(SQL.size());
  // Half again the length leaves room for RenamePrefix to lengthen names.
  AnsiStringBuilder builder(static_cast<int32_t>(length + length / 2));
  std::unique_ptr<TSQLParser> parser = NewScanParser(GetParserClass(), SQL, false);
  int32_t paramNo = 0;
  int64_t copied = 0;  // characters of SQL that the builder holds or replaced
  bool afterWith = false;
  // A marker at the very start is handed LexemeEnd as its PrevCode.
  int prev = LexemeEnd;
  for (int code = parser->GetNextCode(); code != LexemeEnd; code = parser->GetNextCode()) {
    if (code == lcColon || code == lcQuestion) {
      // The marker is the one character just read: comments before it were skipped.
      const int64_t marker = parser->CurrPos() - 1;
      // This copies the text between the last copied point and the marker. For "a = :x", copied 0
      // and marker 4 append "a = ".
      builder.AppendBuf(SQL.data(), static_cast<int32_t>(copied),
                        static_cast<int32_t>(marker - copied));
      copied = marker;
      // When the marker is accepted, ParseMarker moves copied past its name. When it is rejected,
      // copied stays at the marker, so the marker goes out with the next copy.
      ParseMarker(*parser, builder, ParamList, RenamePrefix, info, prev, paramNo, copied);
      // Counting every marker, accepted or not, makes unnamed names follow marker order: "(?, ?)"
      // gives p0 and p1.
      ++paramNo;
    } else if (FParsedSQLType == qtUnknown) {
      switch (code) {
        case lxSELECT: FParsedSQLType = qtSelect; break;
        case lxINSERT: FParsedSQLType = qtInsert; break;
        case lxUPDATE: FParsedSQLType = qtUpdate; break;
        case lxDELETE: FParsedSQLType = qtDelete; break;
        // After WITH, the first AS makes the statement a select, as in "WITH x AS (SELECT ...)".
        case lxWITH: afterWith = true; break;
        default:
          if (code == lxAS && afterWith)
            FParsedSQLType = qtSelect;
          else if (info.IsCursorLexem(code))
            FParsedSQLType = qtCursor;
          break;
      }
    } else if (code == lxRETURNING && info.SupportsReturning()) {
      // RETURNING changes only an INSERT or an UPDATE. A DELETE or select keeps its type.
      if (FParsedSQLType == qtInsert) FParsedSQLType = qtInsertReturning;
      else if (FParsedSQLType == qtUpdate) FParsedSQLType = qtUpdateReturning;
    }
    prev = code;
  }
  // The tail after the last copied point, or the whole text when no marker was accepted.
  builder.AppendBuf(SQL.data(), static_cast<int32_t>(copied),
                    static_cast<int32_t>(length - copied));
  return builder.ToString();
}

void TCRCommand::ParseMarker(TSQLParser& Parser, AnsiStringBuilder& Builder, TParamDescs* ParamList,
                             const std::string& RenamePrefix, const TSQLInfo& Info, int PrevCode,
                             int32_t ParamNo, int64_t& Copied) {
  std::string text;
  // A "@" after the marker stays part of the name: ":@id" gives "@id".
  int code = Parser.GetNextNoKeywords(text);
  const bool at = code == lcAt;
  if (at) code = Parser.GetNextNoKeywords(text);
  const bool named = code == LexemeIdentifier || code == LexemeNumber;
  // Anything else leaves the marker as text: it is copied later with what
  // follows it, exactly as written.
  if ((!named && !EndsUnnamedMarker(code)) || IgnoreParam(code, PrevCode)) return;

  std::string name;
  if (!named) {
    name = "p" + std::to_string(ParamNo);
    // Back pushes the terminator back, so the outer loop still sees the ',' or ')'. Copied then
    // falls just after the marker.
    Parser.Back();
  } else {
    name = at ? "@" + text : text;
    // A number joined by an identifier forms one name: if ":1abc" lexes as "1" and "abc", the name
    // is "1abc".
    if (code == LexemeNumber) {
      std::string tail;
      if (Parser.GetNextNoKeywords(tail) == LexemeIdentifier)
        name += tail;
      else
        Parser.Back();
    }
    // A quoted name loses its quote characters when it begins with LeftQuote and ends with
    // RightQuote; with '"' as both, ':"My Name"' becomes My Name.
    if (name.size() >= 2 && name.front() == Info.LeftQuote() && name.back() == Info.RightQuote())
      name = name.substr(1, name.size() - 2);
  }

  if (ParamList != nullptr) {
    TParamDesc* param = nullptr;
    // With refresh on, each occurrence adds its own descriptor, so a name used twice gives two.
    // With refresh off, the nth occurrence takes the nth existing parameter, or nil when there are
    // fewer.
    if (FRefreshParams) {
      param = AddParam(ParamList);
      param->SetName(name);
    } else if (ParamList->Count() > ParamsInfo->Count()) {
      param = ParamList->GetItem(ParamsInfo->Count());
    }
    // Positions are 1-based: a builder holding 10 characters records start 11 and end 12, covering
    // the one '?'.
    const int32_t start = Builder.Length() + 1;
    Builder.AppendChar('?');
    AddParamInfo(name, start, start + 1, param);
    // The provider sees the builder after its '?' and the parser after the name. Copied is read
    // from the parser afterwards, so anything the provider consumes is not copied again.
    ParamParsed(Builder, Parser, param);
  } else {
    // The marker character itself is dropped: RenamePrefix "P_" turns ":x" into "P_x" and a bare
    // '?' into "P_p0".
    Builder.Append(RenamePrefix + name);
  }
  Copied = Parser.CurrPos();
}

// This scans the final text, where accepted markers are already '?'.
void TCRCommand::DetectSQLType() { ParseSQLType(FFinalSQL.Str()); }

void TCRCommand::ParseSQLType(const std::string& SQL) {
  FParsedSQLType = qtUnknown;
  const TSQLInfo& info = *GetSQLInfo();
  std::unique_ptr<TSQLParser> parser = NewScanParser(GetParserClass(), SQL, true);
  const int code = parser->GetNextCode();
  switch (code) {
    case lxDELETE: FParsedSQLType = qtDelete; break;
    case lxINSERT:
    case lxUPDATE: {
      const bool insert = code == lxINSERT;
      FParsedSQLType = insert ? qtInsert : qtUpdate;
      // ToLexem searches the rest of the text for RETURNING.
      if (info.SupportsReturning() && parser->ToLexem(lxRETURNING) == lxRETURNING)
        FParsedSQLType = insert ? qtInsertReturning : qtUpdateReturning;
      break;
    }
    case lxWITH: FParsedSQLType = qtSelect; break;
    case lxSELECT: {
      FParsedSQLType = qtSelect;
      // With neither FROM nor INTO, as in "SELECT 1", the scan reaches the end and gives
      // qtSelectProc. INTO before or after FROM gives qtSelectInto.
      const int found = parser->ToAnyLexem({lxFROM, lxINTO});
      if (found == LexemeEnd)
        FParsedSQLType = qtSelectProc;
      else if (found == lxINTO || parser->ToAnyLexem({lxINTO}) == lxINTO)
        FParsedSQLType = qtSelectInto;
      break;
    }
    default:
      if (info.IsCursorLexem(code)) FParsedSQLType = qtCursor;
      break;
  }
}

bool TCRCommand::IsValidBatchSQL() {
  // After ParseSQL accepts markers, the type from that scan is used as is.
  if (FParsedSQLType == qtUnparsed) DetectSQLType();
  switch (FParsedSQLType) {
    case qtInsert:
    case qtUpdate:
    case qtDelete:
    case qtInsertReturning:
    case qtUpdateReturning: return true;
    default: return false;
  }
}

// ---- batches ----

void TCRCommand::CreateBatchCommand() {
  if (BatchCommand) return;
  TCRConnection* connection = GetConnection();
  // The batch command's class and connection both come from the connection, so a command without
  // one cannot batch.
  IB_ASSERT(connection != nullptr, "CRAccess");
  std::unique_ptr<TCRCommand> batch(connection->GetCommandClass()());
  batch->ParentCommand = this;
  batch->SetConnection(connection);
  // The batch text already carries '?' markers. Without this, SetSQL would scan it again and
  // rebuild the batch command's own parameters.
  batch->SetProp(prDisableParamScan, true);
  batch->TrimTrailingBlanks = TrimTrailingBlanks;
  BatchCommand = std::move(batch);
}

// The base sends the final text unchanged for any Iters and Offset.
std::string TCRCommand::GetBatchSQL(int32_t, int32_t) { return FFinalSQL.Str(); }

void TCRCommand::ExecuteBatch(int32_t Iters, int32_t Offset) {
  IB_ASSERT(BatchCommand != nullptr, "CRAccess");
  TCRCommand& batch = *BatchCommand;
  batch.SetSQL(GetBatchSQL(Iters, Offset));
  // This must follow SetSQL, which resets both values to 1 and 0.
  batch.FBatchIters = Iters;
  batch.FBatchOffset = Offset;
  batch.FParamsProcessed = 0;
  batch.InternalExecute();
}

namespace {

// Takes back what a failed batch began: its savepoint, or the transaction
// that was not active before it. A failure here is dropped, so that the
// batch's own error is the one raised.
void UndoBatch(TCRTransaction& Transaction, bool WasActive, const std::string& Savepoint) {
  try {
    // Nothing is undone once the transaction is no longer active. The savepoint comes first;
    // without one, only a transaction that this batch began is rolled back.
    if (!Transaction.GetActive()) return;
    if (!Savepoint.empty())
      Transaction.RollbackToSavepoint(Savepoint);
    else if (!WasActive)
      Transaction.Rollback();
  } catch (...) {
  }
}

}  // namespace

void TCRCommand::Execute(int32_t Iters, int32_t Offset) {
  if (!IsValidBatchSQL()) throw Exception(SInvalidBatchOperation);
  // The sum is taken in 64 bits, so it cannot overflow. With an array size of 10, Iters 4 and
  // Offset 7 give 11, which is rejected.
  if (Params->Count() > 0 &&
      static_cast<int64_t>(Iters) + Offset > Params->GetItem(0)->GetArraySize())
    throw Exception(SInvalidBatchParameters);
  CreateBatchCommand();

  {
    // Batches always use the connection's internal transaction, not FTransaction.
    TCRTransaction& transaction = *GetConnection()->GetInternalTransaction();
    // An active transaction is shared with other commands: one batch at a time.
    const bool wasActive = transaction.Active;
    if (wasActive) transaction.Lock();
    // The unlock runs when the block ends, after the commit or rollback. AfterBatchExecute(false)
    // therefore runs still locked, and AfterBatchExecute(true) runs unlocked.
    TScopeExit unlock([&transaction, wasActive] {
      if (wasActive) transaction.Unlock();
    });

    const int32_t rowsPerRun = GetBatchIters(Iters);
    // A provider that takes fewer rows per run than asked gets a transaction started when none was
    // active.
    if ((NeedTransactionForBatch() || rowsPerRun != Iters) && !wasActive)
      transaction.StartTransaction();
    std::string savepoint;
    // A savepoint is set only inside a transaction that was active before; a transaction begun
    // here is rolled back whole instead.
    if ((NeedSavepointForBatch() || rowsPerRun != Iters) && wasActive && transaction.GetActive()) {
      char name[32];
      // The name is this command's address in 16 hexadecimal digits, so commands that exist at the
      // same time get different savepoint names.
      std::snprintf(name, sizeof name, "SAVEPOINT_BU_%016" PRIXPTR,
                    reinterpret_cast<uintptr_t>(this));
      savepoint = name;
      transaction.Savepoint(savepoint);
    }

    try {
      ExecuteBatch(Iters, Offset);
      // This commits any transaction that was not active before the batch, including one started
      // above.
      if (!wasActive && transaction.GetActive()) transaction.Commit();
    } catch (...) {
      UndoBatch(transaction, wasActive, savepoint);
      if (AfterBatchExecute) AfterBatchExecute(false);
      throw;
    }
  }
  if (AfterBatchExecute) AfterBatchExecute(true);
}

// ---- property ids ----


bool TCRCommand::SetProp(int32_t Prop, const Variant& Value) {
  switch (Prop) {
    case prAutoCommit: FAutoCommit = Value.AsBoolean(); return true;
    case prRefreshParams: {
      // Only switching refresh from off to on rescans the current text and rebuilds Params;
      // switching it off keeps them.
      const bool turnedOn = Value.AsBoolean() && !FRefreshParams;
      FRefreshParams = Value.AsBoolean();
      // The parameters are made anew from the text.
      if (turnedOn && !FSQL.Empty())
        FFinalSQL = ScannedText(FSQL, ParseSQL(FSQL.Str(), Params.get(), std::string()));
      return true;
    }
    case prDisableParamScan: FDisableParamScan = Value.AsBoolean(); return true;
    case prQuoteNames: FQuoteNames = Value.AsBoolean(); return true;
    case prNumericAsBCD: FNumericAsBCD = Value.AsBoolean(); return true;
    case prNumericAsFMTBCD: FNumericAsFMTBCD = Value.AsBoolean(); return true;
    case prCommandFlag31: FCommandFlag31 = Value.AsBoolean(); return true;
    // SetSQL and SetSharedSQL reset this value and the offset, so a later new text discards what
    // is written here.
    case prBatchIters: FBatchIters = Value.AsInteger(); return true;
    case prBatchOffset: FBatchOffset = Value.AsInteger(); return true;
    // Accepted without effect.
    case prCommandConstTrue29:
    case prStatementKind49:
    case prParamsProcessed:
    case prCommandConstZero92:
    case prCommandConstFalse95: return true;
    default: RaiseInvalidProp("TCRCommand.SetProp", Prop);
  }
}

bool TCRCommand::GetProp(int32_t Prop, Variant& Value) {
  // The readable ids differ from the writable ones: prAutoCommit, for example, can be set but
  // reaching it here goes to RaiseInvalidProp.
  switch (Prop) {
    case prRefreshParams: Value = FRefreshParams; return true;
    case prDisableParamScan: Value = FDisableParamScan; return true;
    case prQuoteNames: Value = FQuoteNames; return true;
    // The ids from here to prCommandConstZero92, except prCommandFlag31 and prParamsProcessed,
    // answer fixed values whatever the command's state.
    case prCommandConstTrue29: Value = true; return true;
    case prCommandFlag31: Value = FCommandFlag31; return true;
    case prCommandConstFalse32:
    case prDescribeParams:
    case prCommandConstFalse95: Value = false; return true;
    case prStatementKind49: Value = int64_t(2); return true;
    case prParamsProcessed: Value = FParamsProcessed; return true;
    case prCommandConstZero92: Value = FixedZeroVariant(); return true;
    default: RaiseInvalidProp("TCRCommand.GetProp", Prop);
  }
}
