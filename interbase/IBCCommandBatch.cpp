// The command's batches: many rows of parameter values sent row by row
// inside one savepoint, or packed into EXECUTE BLOCK statements run by the
// batch command.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/DAConsts.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

// Per occurrence: for a text value bound to a variable of another type (a
// number or a date given as text), the byte length of the longest text of the
// batch, which the server then converts as it does for one row; 0 for every
// other occurrence, which takes the variable's own length.
std::vector<int32_t> TextValueLengths(const TDAParamsInfo& Infos, TSQLDA& Area) {
  std::vector<int32_t> lengths(size_t(Infos.Count()), 0);
  for (int i = 0; i < Infos.Count() && i < Area.VarCount(); ++i) {
    TParamDesc* param = Infos.GetItem(i)->ParamRef;
    if (param == nullptr) continue;
    const uint16_t type = param->GetDataType();
    if (type != dtString && type != dtWideString && type != dtFixedChar && type != dtFixedWideChar)
      continue;
    const int16_t sqlType = Area.GetVar(i)->SqlType() & ~1;
    if (sqlType == SQL_TEXT || sqlType == SQL_VARYING) continue;
    int32_t longest = 1;
    for (int32_t row = 0; row < std::max<int32_t>(param->GetArraySize(), 1); ++row) {
      const Variant value = param->GetItemValue(row);
      if (value.IsStr())
        longest = std::max<int32_t>(longest, int32_t(std::min<size_t>(value.AsString().size(), 0x7FFF)));
    }
    lengths[size_t(i)] = longest;
  }
  return lengths;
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
  const std::string text = TrimRight(FSQL);
  const int count = ParamsInfo->Count();
  const size_t tailStart = count > 0 ? size_t(ParamsInfo->GetItem(count - 1)->EndPosition) : 0;
  std::string tail = tailStart < text.size() ? text.substr(tailStart) : std::string();
  if (count == 0) tail = Trim(text);
  if (tail.find(';') == std::string::npos) tail += ';';

  AnsiStringBuilder sql(int32_t(std::min<int64_t>(int64_t(Rows) * int64_t(text.size()), 1 << 30)));
  sql.Append("EXECUTE BLOCK ");
  if (count > 0) {
    sql.Append("(");
    const std::vector<int32_t> textLengths = TextValueLengths(*ParamsInfo, *FInParams);
    int32_t n = 0;
    for (int32_t row = 0; row < Rows; ++row)
      for (int i = 0; i < count; ++i, ++n) {
        if (n > 0) sql.Append(",");
        TParamDesc* param = ParamsInfo->GetItem(i)->ParamRef;
        TSQLVARAccessor& var = *FInParams->GetVar(i);
        const uint16_t dataType = param ? param->GetDataType() : dtUnknown;
        int32_t precision = param ? param->GetPrecision() : 0;
        int32_t scale = param ? param->GetScale() : 0;
        const bool int128 = var.SqlType() == SQL_INT128 && var.SqlSubType() > 0;
        if ((dataType == dtBCD || dataType == dtFMTBCD || int128) && precision == 0) {
          precision = var.SqlType() == SQL_INT128 ? 38 : 18;
          scale = std::abs(var.SqlScale());
        }
        const int32_t charLength =
            textLengths[size_t(i)] > 0
                ? textLengths[size_t(i)]
                : var.SqlLen() / std::max<int32_t>(1, FGDSConnection->GetCharsetCharLength(
                                                          var.SqlSubType() & 0xFF, var.SqlName()));
        // A BLOB column's value is declared as a BLOB whatever Python handed
        // in: its described length is the 8 bytes of a blob id, no text length.
        const std::string typeName =
            var.SqlType() == SQL_BLOB
                ? "BLOB SUB_TYPE " + std::to_string(var.SqlSubType())
                : GetSQLTypeName(dataType, charLength, precision, scale, var.SqlType(),
                                 var.SqlSubType());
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
  const int32_t limit =
      FSQLType == isc_info_sql_stmt_update ? 128 : FParsedSQLType == qtUpdateOrInsert ? 64 : 256;
  int64_t rowSize = 0;
  int32_t vars = 0;
  for (TSQLDA* area : {FInParams.get(), FOutParams.get()}) {
    if (!area) continue;
    for (int i = 0; i < area->VarCount(); ++i) rowSize += area->GetVar(i)->SqlLen() + 28;
    vars += area->VarCount();
  }
  const int64_t maxBytes = FGDSConnection->GetMaxStringBytes();
  int64_t rows = rowSize == 0 ? maxBytes : maxBytes / rowSize;
  rows = std::min<int64_t>(rows,
                           maxBytes / (int64_t(vars) * 200 + 4 + int64_t(FFinalSQL.size())));
  rows = std::min<int64_t>({rows, Iters, limit});
  if (rows <= 1 || FParsedSQLType == qtInsertReturning) return 1;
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
  const bool rowByRow = !FGDSConnection->IsFirebirdVersion(2) || FParsedSQLType == qtCallProc;

  const bool wasPrepared = GetPrepared();
  const int32_t iters = FBatchIters;
  const int32_t offset = FBatchOffset;
  // The batch settings are this command's own again afterwards, and a
  // statement prepared here is freed.
  TScopeExit restore([this, iters, offset, wasPrepared] {
    Executing = false;
    FBatchIters = iters;
    FBatchOffset = offset;
    if (!wasPrepared && GetPrepared()) {
      try {
        Unprepare();
      } catch (...) {
      }
    }
  });
  Executing = true;
  int32_t total = 0;
  std::exception_ptr failure;
  try {
    if (!wasPrepared || !DescribeOnPrepare) {
      const bool describe = DescribeOnPrepare;
      TScopeExit back([this, describe] { DescribeOnPrepare = describe; });
      DescribeOnPrepare = false;
      if (!GetPrepared()) Prepare();
      Describe(true);
    }
    const int32_t rows = rowByRow ? 1 : BlockRows(Iters);
    if (rows <= 1)
      ExecuteRowByRow(Iters, Offset, total);
    else
      ExecuteBlocks(Iters, Offset, rows, total);
  } catch (...) {
    failure = std::current_exception();
  }
  // The handler can raise, so it is called here and not from a guard.
  Executing = false;
  if (!failure) FRowsAffected = total;
  if (AfterBatchExecute) AfterBatchExecute(!failure);
  if (failure) std::rethrow_exception(failure);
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
  int32_t last = batch.GetPrepared() ? LastBlockRows : 0;
  batch.FParamsProcessed = 0;
  batch.FRowsAffected = 0;
  int32_t processed = 0;
  try {
    for (int32_t done = 0; done < Iters;) {
      Rows = std::min(Rows, Iters - done);
      if (Rows != last) {
        if (batch.GetPrepared()) batch.Unprepare();
        // The block declares the columns' types as described: an earlier
        // execution of this statement left its input area bound to the
        // lengths of its own values.
        Describe(true);
        batch.SetSQL(ExecuteBlockBatch(Rows));
        batch.Prepare();
        // Counted like this statement, not like the block.
        batch.FSQLType = FSQLType;
        batch.FParsedSQLType = FParsedSQLType;
        LastBlockRows = Rows;
      }
      batch.FBatchIters = Rows;
      batch.FBatchOffset = Offset + done;
      batch.ExecuteCore();
      Total += batch.FRowsAffected;
      processed += Rows;
      done += Rows;
      last = Rows;
    }
    if (!savepoint.empty()) FGDSTransaction->ReleaseSavepoint(savepoint);
  } catch (...) {
    LastBlockRows = 0;
    RollbackToSavepoint(FGDSTransaction, savepoint);
    throw;
  }
  FParamsProcessed = processed;
}
