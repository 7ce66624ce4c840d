// The command's batches: many rows of parameter values sent row by row
// inside one savepoint, or packed into EXECUTE BLOCK statements run by the
// batch command.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRParser.h"
#include "foundation/DAConsts.h"
#include "interbase/IBCCharsetMap.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// The longest VARCHAR the server declares, in bytes.
constexpr int32_t MaxVarcharBytes = 32765;

// The type a block declares for a variable: the one the statement's own
// variable was described with, so that the server converts each value sent
// into it exactly as it does for the statement run on its own (the text of a
// date or a Boolean, text given for a number, the range of an exact number)
// and measures a text as the variable's set measures it (in characters of
// some sets, in bytes of others).
// A text is declared VARCHAR, of the characters the described variable
// holds, in its set: a value taken into a CHAR variable is taken again from
// it into the block's own, and a CHAR (one of SJIS_0208, for one) blanks on
// that second step codes it cannot read, where a single execution's value is
// refused. What the value meets (a column, a cast) pads it as it pads a
// single execution's value. A text no VARCHAR holds is never declared (see
// BlockDeclares). An empty name is a variable of no type.
std::string DescribedTypeName(const TSQLVARAccessor& Var) {
  const int16_t type = Var.SqlType();
  const int32_t scale = -Var.SqlScale();
  switch (type) {
    case SQL_TEXT:
    case SQL_VARYING: {
      // The room a single execution's value meets, as the parameter answers
      // it: what it refuses is refused before the block, and a room of no
      // bytes takes only pad, never sent.
      const TTextRoom room = DescribedTextRoom(type, Var.SqlSubType(), Var.SqlLen());
      std::string name = "VARCHAR(" + std::to_string(room.Characters()) + ")";
      if (room.Set < CharsetMapCount && CharsetMaps[room.Set].BytesPerChar > 0)
        name += std::string(" CHARACTER SET ") + CharsetMaps[room.Set].Name;
      return name;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      // The widest precision of the storage the variable has.
      const int32_t precision = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
      if (scale > 0 || Var.SqlSubType() == 1 || Var.SqlSubType() == 2)
        return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
      return type == SQL_SHORT ? "SMALLINT" : type == SQL_LONG ? "INTEGER" : "BIGINT";
    }
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: return "DOUBLE PRECISION";
    case SQL_TIMESTAMP: return "TIMESTAMP";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIME: return "TIME";
    // A BLOB column's value is declared as a BLOB whatever Python handed in;
    // a text BLOB in its column's set, so that its text is read into that
    // set as the value is received, not later inside the block.
    case SQL_BLOB: {
      std::string name = "BLOB SUB_TYPE " + std::to_string(Var.SqlSubType());
      const uint16_t set = Var.TextCharsetId();
      if (Var.SqlSubType() == 1 && set < CharsetMapCount && CharsetMaps[set].BytesPerChar > 0)
        name += std::string(" CHARACTER SET ") + CharsetMaps[set].Name;
      return name;
    }
    case SQL_BOOLEAN:
    case SQL_FB_BOOLEAN: return "BOOLEAN";
    case SQL_INT128: return GetTimeZoneSQLTypeName(type, scale > 0 ? 38 : 0, scale);
    default: return GetTimeZoneSQLTypeName(type, 0, 0);
  }
}

// The bytes a text or bytes value is sent in (0 for other kinds).
size_t ValueOctets(const Variant& Value) {
  if (const std::string* text = Value.StringRef()) return text->size();
  if (Value.IsStr()) return Value.AsString().size();
  if (const TVarArray* array = Value.Array(); array && array->ElementType() == varByte)
    return array->ElementCount();
  return 0;
}

// Whether a block declares a variable that holds every value the
// statement's own holds: a text's VARCHAR holds at most 32765 bytes, fewer
// characters than a longer CHAR of its set (a block would refuse a value a
// single execution stores).
bool BlockDeclares(const TSQLVARAccessor& Var) {
  const TTextRoom room = DescribedTextRoom(Var.SqlType(), Var.SqlSubType(), Var.SqlLen());
  return !room.Described || room.Characters() <= MaxVarcharBytes / room.Width;
}

// The longest CHAR the server declares, in bytes.
constexpr int32_t MaxCharBytes = 32767;

// The data types a marker of no type declares as bytes: text and bytes,
// and a value of no type yet (a null), which names no type of its own.
bool IsTextOrBytes(uint16_t DataType) {
  return DataType == dtUnknown || IsTextOrBytesKind(DataType);
}

// The bytes a block declares for a text or bytes value of a marker of no
// type: as many as the batch's longest value is sent in. A value no VARCHAR
// holds gets the longest CHAR, into which every value the client can send
// fits; a longer one is refused as it is bound, as a single execution
// refuses it.
int32_t UntypedOctets(TParamDesc* Param) {
  size_t longest = 1;
  // The provider's parameters are read in place, not copied.
  auto* own = dynamic_cast<TIBCParamDesc*>(Param);
  for (int32_t row = 0; Param != nullptr && row < std::max<int32_t>(Param->GetArraySize(), 1);
       ++row)
    longest = std::max(longest, own != nullptr ? ValueOctets(own->ItemValueRef(row))
                                               : ValueOctets(Param->GetItemValue(row)));
  return longest <= size_t(MaxVarcharBytes) ? int32_t(longest) : MaxCharBytes;
}

// The type a block declares for a marker the server gives no type (the
// value of "? IS NULL", which matters only in being null or not). A text or
// bytes value is declared in OCTETS, counted in the bytes it is sent in, so
// that the variable takes it unconverted whatever the connection's set: a
// set's length counts characters of up to four bytes each, and would refuse
// a text a single execution takes. Any other value takes its own type.
std::string UntypedTypeName(TParamDesc* Param, const TSQLVARAccessor& Var) {
  const uint16_t dataType = Param != nullptr ? Param->GetDataType() : uint16_t(dtUnknown);
  if (!IsTextOrBytes(dataType))
    return GetSQLTypeName(dataType, 0, Param->GetPrecision(), Param->GetScale(), Var.SqlType(),
                          Var.SqlSubType());
  const int32_t octets = UntypedOctets(Param);
  return std::string(octets <= MaxVarcharBytes ? "VARCHAR(" : "CHAR(") + std::to_string(octets) +
         ") CHARACTER SET OCTETS";
}

// The statement kinds a batch runs.
bool IsBatchKind(TParsedSQLType Kind) {
  switch (Kind) {
    case qtInsert:
    case qtUpdate:
    case qtDelete:
    case qtInsertReturning:
    case qtCallProc:
    case qtUpdateOrInsert: return true;
    default: return false;
  }
}

// Undoes the rows a failed batch sent; a failure here is dropped, so that
// the batch's own error is the one raised.
void RollbackToSavepoint(TGDSTransaction* Transaction, const std::string& Name) {
  if (Name.empty()) return;
  try {
    Transaction->RollbackToSavepoint(Name);
  } catch (...) {
  }
}

}  // namespace

void DropBlockFrame(ISC_STATUS* Status, size_t Length, std::string& Trace) {
  // The argument kinds of a status vector and the cells each one takes.
  constexpr ISC_STATUS argEnd = 0, argGds = 1, argString = 2, argCString = 3, argWarning = 18,
                       argSqlState = 19;
  constexpr ISC_STATUS stackTrace = 335544842;
  auto cells = [](ISC_STATUS Kind) -> size_t { return Kind == argCString ? 3 : 2; };
  auto opens = [&](ISC_STATUS Kind) {
    return Kind == argEnd || Kind == argGds || Kind == argWarning || Kind == argSqlState;
  };
  size_t at = 0;
  while (at + 1 < Length && Status[at] != argEnd) {
    // A cluster: its code and the arguments up to the next code.
    size_t end = at + 2;
    while (end < Length && !opens(Status[end])) end += cells(Status[end]);
    if (end > Length) return;  // a vector cut short is left as it is
    const size_t arg = at + 2;
    if (Status[at] == argGds && Status[at + 1] == stackTrace && arg < end &&
        (Status[arg] == argString || Status[arg] == argCString)) {
      const bool counted = Status[arg] == argCString;
      const char* text = reinterpret_cast<const char*>(Status[arg + (counted ? 2 : 1)]);
      std::string frames = text == nullptr ? std::string()
                           : counted ? std::string(text, size_t(Status[arg + 1]))
                                     : std::string(text);
      // The block is the outermost request: its frame comes last.
      const size_t newline = frames.rfind('\n');
      const size_t last = newline == std::string::npos ? 0 : newline + 1;
      if (frames.compare(last, 14, "At block line:") != 0) return;
      Trace = frames.substr(0, newline == std::string::npos ? 0 : newline);
      if (!Trace.empty()) {
        if (counted) Status[arg + 1] = ISC_STATUS(Trace.size());
        Status[arg + (counted ? 2 : 1)] = reinterpret_cast<ISC_STATUS>(Trace.c_str());
        return;
      }
      // No other frame: the trace goes whole, the clusters after it move up.
      size_t rest = end;
      while (rest < Length && Status[rest] != argEnd) {
        rest += 2;
        while (rest < Length && !opens(Status[rest])) rest += cells(Status[rest]);
      }
      std::copy(Status + end, Status + std::min(rest + 1, Length), Status + at);
      return;
    }
    at = end;
  }
}

bool TGDSCommand::IsValidBatchSQL() {
  return TCRCommand::IsValidBatchSQL() || FParsedSQLType == qtCallProc ||
         FParsedSQLType == qtUpdateOrInsert;
}

void TGDSCommand::CreateBatchCommand() {
  if (!BatchCommand) TCRCommand::CreateBatchCommand();
  // The core binds only the connection; the blocks must run in this
  // command's transaction as it is at each batch, not as it was when the
  // batch command was made (the transaction may have been replaced since).
  BatchCommand->SetTransaction(FTransaction);
  BatchCommand->AfterBatchExecute = AfterBatchExecute;
  static_cast<TGDSCommand&>(*BatchCommand).RunsGeneratedBlocks = true;
}

std::string TGDSCommand::MakeSavepointName() const {
  char name[32];
  std::snprintf(name, sizeof name, "SAVEPOINT_BU_%016" PRIX64,
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
  return name;
}

// ---------------------------------------------------------------- the block statement

std::string TGDSCommand::ExecuteBlockBatch(int32_t Rows) {
  // Occurrences give the name after each marker within the text as set:
  // its 0-based start and its end.
  const std::string text = TrimRight(FSQL.Str());
  const int count = ParamsInfo->Count();
  const size_t tailStart = count > 0 ? size_t(ParamsInfo->GetItem(count - 1)->EndPosition) : 0;
  std::string tail = tailStart < text.size() ? text.substr(tailStart) : std::string();
  if (count == 0) tail = Trim(text);
  // Each row's statement ends with a semicolon of its own, read as the
  // server reads it: one inside a literal or a comment ends nothing, and a
  // line comment ends at the line's end.
  int last = LexemeEnd;
  bool lineComment = false;
  std::unique_ptr<TSQLParser> lexer = GetParserClass()(tail);
  std::string lexeme;
  for (int code = lexer->GetNext(lexeme); code != LexemeEnd; code = lexer->GetNext(lexeme)) {
    if (code == LexemeBlank) continue;
    lineComment = code == LexemeComment && lexeme.compare(0, 2, "--") == 0;
    if (code != LexemeComment) last = code;
  }
  if (lineComment) tail += '\n';
  if (last != lcSemicolon) tail += ';';

  AnsiStringBuilder sql(int32_t(std::min<int64_t>(int64_t(Rows) * int64_t(text.size()), 1 << 30)));
  sql.Append("EXECUTE BLOCK ");
  if (count > 0) {
    sql.Append("(");
    int32_t n = 0;
    for (int32_t row = 0; row < Rows; ++row)
      for (int i = 0; i < count; ++i, ++n) {
        if (n > 0) sql.Append(",");
        const TSQLVARAccessor& var = *FInParams->GetVar(i);
        std::string typeName = DescribedTypeName(var);
        if (typeName.empty()) typeName = UntypedTypeName(ParamsInfo->GetItem(i)->ParamRef, var);
        sql.Append("p" + std::to_string(n) + " " + typeName + " = ?");
      }
    sql.Append(") ");
  }
  sql.Append("AS BEGIN ");
  int32_t n = 0;
  for (int32_t row = 0; row < Rows; ++row) {
    size_t from = 0;
    for (int i = 0; i < count; ++i, ++n) {
      const TDAParamInfo* occurrence = ParamsInfo->GetItem(i);
      // The marker stands right before the name.
      const size_t marker = size_t(std::max<int32_t>(occurrence->StartPosition - 1, int32_t(from)));
      sql.Append(text.substr(from, marker - from) + ":p" + std::to_string(n));
      from = size_t(occurrence->EndPosition);
    }
    sql.Append(tail);
  }
  sql.Append(" END");
  return sql.ToString();
}

// ---------------------------------------------------------------- execution

int32_t TGDSCommand::BlockRows(int32_t Iters) {
  // A statement with a variable no block declares runs row by row.
  for (int i = 0; FInParams && i < FInParams->VarCount(); ++i)
    if (!BlockDeclares(*FInParams->GetVar(i))) return 1;
  const int32_t limit =
      FSQLType == isc_info_sql_stmt_update ? 128 : FParsedSQLType == qtUpdateOrInsert ? 64 : 256;
  int64_t rowSize = 0;
  int32_t vars = 0;
  for (TSQLDA* area : {FInParams.get(), FOutParams.get()}) {
    if (!area) continue;
    for (int i = 0; i < area->VarCount(); ++i) rowSize += area->GetVar(i)->SqlLen() + 28;
    vars += area->VarCount();
  }
  // A marker of no type is described without a length: it takes what the
  // block declares for it.
  for (int i = 0; FInParams && i < ParamsInfo->Count() && i < FInParams->VarCount(); ++i) {
    const TSQLVARAccessor& var = *FInParams->GetVar(i);
    TParamDesc* param = ParamsInfo->GetItem(i)->ParamRef;
    if (DescribedTypeName(var).empty() && param && IsTextOrBytes(param->GetDataType()))
      rowSize += UntypedOctets(param);
  }
  const int64_t maxBytes = FGDSConnection->GetMaxStringBytes();
  int64_t rows = rowSize == 0 ? maxBytes : maxBytes / rowSize;
  rows = std::min<int64_t>(rows,
                           maxBytes / (int64_t(vars) * 200 + 4 + int64_t(FFinalSQL.Str().size())));
  rows = std::min<int64_t>({rows, Iters, limit});
  if (rows <= 1) return 1;
  if (rows < Iters) {
    const int32_t divisor = FitDivisor(Iters, int32_t(rows));
    if (divisor > 1 && rows / 5 <= divisor) rows = divisor;
  }
  return int32_t(rows);
}

void TGDSCommand::Execute(int32_t Iters, int32_t Offset) {
  if (FCursorState == csExecuting) return;
  if (FParsedSQLType == qtUnparsed) DetectSQLType();
  if (!IsBatchKind(FParsedSQLType)) throw Exception(SInvalidBatchOperation);
  if (Params->Count() > 0 &&
      static_cast<int64_t>(Iters) + Offset > Params->GetItem(0)->GetArraySize())
    throw Exception(SInvalidBatchParameters);
  CheckConnection();
  CheckTransaction();
  CreateBatchCommand();
  PrepareAgainIfChanged();
  const bool wasPrepared = GetPrepared();
  const int32_t iters = FBatchIters;
  const int32_t offset = FBatchOffset;
  // The batch settings are this command's own again afterwards, and a
  // statement prepared here is freed.
  TScopeExit restore([this, iters, offset, wasPrepared] {
    FBatchIters = iters;
    FBatchOffset = offset;
    if (!wasPrepared && GetPrepared()) {
      try {
        Unprepare();
      } catch (...) {
      }
    }
  });
  // The batch's counts replace those an earlier single run left pending.
  FRowsPending = false;
  // Each row's outputs are read as it runs, not once at the end.
  RunExecuting(
      [&] {
        bool described = false;
        if (!wasPrepared || !DescribeOnPrepare) {
          const bool describe = DescribeOnPrepare;
          TScopeExit back([this, describe] { DescribeOnPrepare = describe; });
          DescribeOnPrepare = false;
          if (!GetPrepared()) Prepare();
          Describe(true);
          described = true;
        }
        // Procedure calls and statements that return values run row by row,
        // each row's outputs read after it.
        const bool rowByRow = !FGDSConnection->IsFirebirdVersion(2) || HeldKind().ReturnsValues;
        // The blocks are sized from, and declare, the input area as the
        // server describes it: an earlier execution of this statement left
        // it bound to the lengths of its own values. Described first, the
        // same rows go in the same blocks whatever ran before.
        if (!rowByRow && !described && FInParams)
          DescribeArea(FGDSConnection->GDS()->isc_dsql_describe_bind, *FInParams);
        int32_t total = 0;
        const int32_t rows = rowByRow ? 1 : BlockRows(Iters);
        if (rows <= 1)
          ExecuteRowByRow(Iters, Offset, total);
        else
          ExecuteBlocks(Iters, Offset, rows, total);
        FRowsAffected = total;
        return true;
      },
      false);
}

void TGDSCommand::ExecuteRowByRow(int32_t Iters, int32_t Offset, int32_t& Total) {
  // Each row's returned values land at that row's index, so the outputs hold
  // every row the batch reaches, whatever size the caller gave them.
  for (int i = 0; i < Params->Count(); ++i) {
    TParamDesc& param = *Params->GetItem(i);
    const TParamDirection direction = param.GetParamType();
    if ((direction == pdOutput || direction == pdResult) && param.GetArraySize() < Offset + Iters)
      param.SetArraySize(Offset + Iters);
  }
  const std::string savepoint = MakeSavepointName();
  FGDSTransaction->Savepoint(savepoint);
  try {
    for (int32_t k = 0; k < Iters; ++k) {
      FBatchIters = 1;
      FBatchOffset = Offset + k;
      ExecuteCore();
      ReadOutParams();
      Total += FRowsAffected;
      FParamsProcessed = k + 1;
    }
    // Kept, it would hold the rows' undo log until the transaction ends.
    FGDSTransaction->ReleaseSavepoint(savepoint);
  } catch (...) {
    RollbackToSavepoint(FGDSTransaction, savepoint);
    throw;
  }
}

void TGDSCommand::ExecuteBlocks(int32_t Iters, int32_t Offset, int32_t Rows, int32_t& Total) {
  auto& batch = static_cast<TGDSCommand&>(*BatchCommand);
  // One block takes the whole batch: the failing block is the batch, and
  // nothing needs undoing.
  std::string savepoint;
  if (Rows != Iters) {
    savepoint = MakeSavepointName();
    FGDSTransaction->Savepoint(savepoint);
  }
  batch.FParamsProcessed = 0;
  batch.FRowsAffected = 0;
  int32_t processed = 0;
  int32_t made = 0;
  try {
    for (int32_t done = 0; done < Iters;) {
      Rows = std::min(Rows, Iters - done);
      // The block's text holds every declaration it makes, some of them
      // taken from this batch's values: the prepared block is kept only
      // while this batch would write the very same text.
      if (Rows != made) {
        std::string block = ExecuteBlockBatch(Rows);
        if (!batch.GetPrepared() || block != batch.GetSQL() || batch.DefinitionsChanged()) {
          if (batch.GetPrepared()) batch.Unprepare();
          batch.SetSQL(block);
          batch.Prepare();
          // The values are sent tagged with the sets their variables are
          // declared in, as a single execution sends them: an area left
          // undescribed tags text as NONE, which the server checks against
          // the variable's set and refuses codes a single execution stores.
          if (!batch.DescribeOnPrepare) batch.Describe(true);
          // Counted, and run, like this statement, not like the block.
          batch.FStatementKind = FStatementKind;
        }
        made = Rows;
      }
      batch.FBatchIters = Rows;
      batch.FBatchOffset = Offset + done;
      batch.ExecuteCore();
      Total += batch.FRowsAffected;
      processed += Rows;
      done += Rows;
    }
    if (!savepoint.empty()) FGDSTransaction->ReleaseSavepoint(savepoint);
  } catch (...) {
    RollbackToSavepoint(FGDSTransaction, savepoint);
    throw;
  }
  FParamsProcessed = processed;
}
