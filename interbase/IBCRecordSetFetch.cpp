// The record set's running side: execute and open, rows fetched straight
// into the store's records, the conversion pass over what the client cannot
// deliver in record form, complex values, 16-bit null indicators and close.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/MemUtils.h"
#include "interbase/IBCBlob.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCError.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCRecordSet.h"
#include "interbase/IBCTimeStampTZ.h"
#include "interbase/IBCTimeZoneValues.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/RecordBytes.h"
#include "runtime/ScopeExit.h"
#include "runtime/Unicode.h"

namespace {

// Raised by OpenCursor after execution when the statement gives no result rows, before any field
// check or fetch.
constexpr const char* SNoRowsReturned = "SQL statement doesn't return rows";
// Raised by ConvertFetchedValues when an FMTBCD field's variable is neither taken by
// WideNumberToBcd nor a 16-, 32- or 64-bit integer.
constexpr const char* SWideNumberFetch =
    "Fetching 128-bit and DECFLOAT values as FMTBCD is not supported yet";

// All record and fetch-buffer addressing goes through this; Offset counts bytes from Base, so
// At(rec, 6) is the seventh byte.
uint8_t* At(void* Base, int32_t Offset) { return static_cast<uint8_t*>(Base) + Offset; }

// True for a memo whose content is character text, narrow or wide. ConvertFetchedValues copies
// these from the fetch buffer into blob pieces, and FetchBlock's blob pass leaves them out.
bool IsTextMemo(const TFieldDesc& F) {
  return (F.DataType() == dtMemo && (F.SubDataType() == dtString || F.SubDataType() == dtFixedChar)) ||
         (F.DataType() == dtWideMemo &&
          (F.SubDataType() == dtWideString || F.SubDataType() == dtFixedWideChar));
}

// Trailing blanks off a byte run.
int32_t TrimmedLength(const uint8_t* Bytes, int32_t Length) {
  // Only the length is computed; the bytes are left as they are, so callers must write their own
  // terminator or length word.
  return LengthWithoutTrailingBlanks(reinterpret_cast<const char*>(Bytes), Length);
}

}  // namespace

// ---- null indicators ----

namespace {

// Null indicators are 16-bit words kept after the data. A data field's word is at DataSize +
// (FieldNo-1)*2, so FieldNo 3 with DataSize 40 gives 44.
int32_t IndicatorAt(const TData& Data, const TFieldDesc* Field) {
  // Calculated fields have their words past the record and the calculated data, and are indexed by
  // ActualFieldNo rather than FieldNo.
  if (Field->FieldDescKind == fdkCalculated)
    return Data.RecordSize + Data.CalcDataSize + (Field->ActualFieldNo - 1) * 2;
  return Data.DataSize + (Field->FieldNo - 1) * 2;
}

}  // namespace

// A record whose data is fetched by key gets it before any field is read.
void TGDSRecordSet::ReadyRecordForNullTests(void* RecBuf) {
  // The record is made ready only outside a block fetch, while FInFetchBlock is clear.
  if (!FInFetchBlock) ReleaseRecordData(RecBuf, false);
}

// Returns -1 for the kinds whose nullness GetNull does not take from the indicator word alone:
// child fields, arrays, time-zone values and blobs. Any other kind gets the word's offset.
int32_t TGDSRecordSet::PlainNullIndicator(const TFieldDesc* Field) const {
  if (Field->HasParent() || Field->DataType() == dtArray || IsTimeZoneDataType(Field->DataType()) ||
      Field->IsBlob())
    return -1;
  return IndicatorAt(*this, Field);
}

// The record is made ready first. After that, child fields defer to the base class, while arrays
// and time-zone values answer from their own objects; a missing time-zone object counts as null.
bool TGDSRecordSet::GetNull(TFieldDesc* Field, void* RecBuf) {
  ReadyRecordForNullTests(RecBuf);
  if (Field->HasParent()) return TData::GetNull(Field, RecBuf);
  if (Field->DataType() == dtArray) return ArrayIsNull(Field, RecBuf);
  if (IsTimeZoneDataType(Field->DataType())) {
    const TIBCTimeStampTZ* value = TimeZoneObject(Field, RecBuf);
    return value == nullptr || value->IsNull();
  }
  // Only -1 reads as null. Any other word reads as not null, including the 0 that FetchBlock
  // forces for non-nullable variables.
  const bool null = ReadAt<int16_t>(At(RecBuf, IndicatorAt(*this, Field))) == -1;
  // A -1 word gives null only when GetNullByBlob also agrees.
  return null && GetNullByBlob(Field, RecBuf);
}

// Writes -1 for null and 0 otherwise into the same word that GetNull reads and that the client
// fills during a fetch.
void TGDSRecordSet::SetNull(TFieldDesc* Field, void* RecBuf, bool Value) {
  if (Field->HasParent()) {
    TData::SetNull(Field, RecBuf, Value);
    return;
  }
  WriteAt<int16_t>(At(RecBuf, IndicatorAt(*this, Field)), Value ? -1 : 0);
  // Setting a stored blob to null also empties the blob object held in its data slot, so it keeps
  // no old content; calculated blobs are left alone.
  if (Value && Field->IsBlob() && Field->FieldDescKind != fdkCalculated) {
    if (auto* blob = static_cast<TBlob*>(ReadPtr(At(RecBuf, Field->DataOffset)))) blob->Clear();
  }
  // A stored time-zone value set to null also marks its object null, since GetNull asks that
  // object rather than the word.
  if (Value && IsTimeZoneDataType(Field->DataType()) && Field->FieldDescKind != fdkCalculated) {
    if (TIBCTimeStampTZ* value = TimeZoneObject(Field, RecBuf)) value->SetNull(true);
  }
  // The changed flag takes the opposite of Value, so a field set to null is flagged as unchanged.
  SetChanged(Field, RecBuf, !Value);
}

// ---- complex values ----

void TGDSRecordSet::CreateComplexField(void* RecBuf, TFieldDesc* Field) {
  // Time-zone values and arrays get their own objects. Non-blobs and text blobs go to the base
  // class. Every other blob gets a TIBCBlob.
  if (IsTimeZoneDataType(Field->DataType())) {
    CreateTimeZoneField(RecBuf, Field);
    return;
  }
  if (Field->DataType() == dtArray) {
    CreateArrayField(RecBuf, Field);
    return;
  }
  if (!Field->IsBlob() || IsTextMemo(*Field) || Field->SubDataType() == dtString ||
      Field->SubDataType() == dtWideString) {
    TCRRecordSet::CreateComplexField(RecBuf, Field);
    if (Field->IsBlob()) {
      auto& ibc = static_cast<TIBCFieldDesc&>(*Field);
      // A text blob is flagged Unicode only when the connection converts Unicode and the field's
      // character set ID is not 1.
      if (TBlob* blob = GetBlob(Field, RecBuf)) blob->SetIsUnicode(UseUnicode() && ibc.CharsetID != 1);
    }
    return;
  }
  auto& ibc = static_cast<TIBCFieldDesc&>(*Field);
  TGDSConnection* connection = GDSConnection();
  // Without a live connection the blob is made with no connection and no transaction.
  const bool connected = connection && connection->GetConnected();
  TSharedRef<TIBCBlob> blob(new TIBCBlob(
      connected ? connection : nullptr,
      connected ? static_cast<TGDSTransaction*>(FCommand->GetTransaction()) : nullptr,
      Field->DataType() == dtWideMemo));
  blob->SetCharsetID(ibc.CharsetID);
  // The caching and streaming choices are copied from the command when the blob is created, so
  // later changes on the command do not reach blobs that already exist.
  blob->SetCached(GDSCommand()->CacheBlobs);
  blob->SetStreamed(GDSCommand()->StreamedBlobs);
  blob->EnableRollback();
  // The record's slot now refers to the blob; the local reference is given up once the slot holds
  // it.
  SetFieldObject(Field, RecBuf, blob.get());
  blob.Release();
}

void TGDSRecordSet::SetToEnd() {
  // Every remaining row is fetched first, so the position the base class moves to is the real last
  // row.
  FetchAll();
  TCRRecordSet::SetToEnd();
}

TCompareOptions TGDSRecordSet::GetSortOptions(const TSortColumn* Column) const {
  TCompareOptions options = TCRRecordSet::GetSortOptions(Column);
  TGDSConnection* connection = GDSConnection();
  // Ascending sorts invert the null order unless the connection is Firebird version 2; no
  // connection also inverts it. Descending sorts keep the base options.
  if (!Column->DescendingOrder && !(connection && connection->IsFirebirdVersion(2)))
    options |= coInvertNullOrder;
  return options;
}

// ---- executing and opening ----

void TGDSRecordSet::ExecCommand(int32_t Iters, int32_t Offset) {
  bool preparedHere = false;
  // Only a non-cursor command that neither side has prepared is prepared here. The guard below
  // undoes that prepare even when execution throws.
  if (FCommand->CommandType != ctCursor && !Prepared && !FCommand->GetPrepared()) {
    FCommand->Prepare();
    preparedHere = true;
  }
  TScopeExit unprepare([&] {
    if (preparedHere && FCommand->CommandType != ctCursor) {
      // Errors from the unprepare are swallowed, so an execution error, if there is one, is what
      // leaves this method.
      try {
        FCommand->Unprepare();
      } catch (...) {
      }
    }
  });
  TCRRecordSet::ExecCommand(Iters, Offset);
}

void TGDSRecordSet::OpenCursor(bool Reopening) {
  try {
    // An already executed cursor is not run again; it only passes the checks that follow.
    if (FCommand->GetCursorState() != csExecuted) {
      if (!Prepared) InternalPrepare();
      // A single run with the default batch executes once at offset 0; otherwise the command's own
      // batch count and offset are used.
      if (FCommand->BatchIters() == 1 && FCommand->BatchOffset() == 0 && SingleRun())
        ExecCommand(1, 0);
      else
        ExecCommand(FCommand->BatchIters(), FCommand->BatchOffset());
    }
    if (!RowsReturn()) RaiseError(SNoRowsReturned);
    // The core's check: outside smart fetch the fields are described anew;
    // its phases compare the key and data results with the fields instead.
    if (!Prepared || NeedCheckFieldDescs() || (Reopening && CheckFieldDescsOnReopen()))
      CheckFieldDescs();
  } catch (...) {
    // If the failure left the command below csPrepared, Prepared is cleared so the next open
    // prepares again.
    if (Prepared && FCommand->GetCursorState() < csPrepared) Prepared = false;
    throw;
  }
  // The key-only phase of smart fetch needs every key.
  if (!FFetchAll && FSmartFetchState != sfKeyOnly) {
    // The usual path fetches only the first block; the key-only phase of smart fetch, or
    // FFetchAll, takes every row instead.
    Fetch(false);
    CommitInsertReturning();
    return;
  }
  try {
    FetchAll();
  } catch (...) {
    // Active is set for the close so InternalClose frees the server statement, which it does only
    // for an active set. Close errors are swallowed so that the fetch error is rethrown.
    Active = true;
    try {
      InternalClose();
    } catch (...) {
    }
    Active = false;
    throw;
  }
  CommitInsertReturning();
}

void TGDSRecordSet::FetchAll() {
  const TCursorState state = FCommand->GetCursorState();
  // Does nothing for an inactive cursor or one already fetching all. Because the state is marked
  // first, a second call made during the loop returns at once.
  if (state == csInactive || state >= csFetchingAll) return;
  FCommand->SetCursorState(csFetchingAll);
  try {
    while (Fetch(false)) {
    }
  } catch (...) {
    // On error, an open cursor is left at csFetched rather than csFetchingAll.
    if (FCommand->GetCursorState() > csInactive) FCommand->SetCursorState(csFetched);
    throw;
  }
}

void TGDSRecordSet::InternalClose() {
  TGDSCommand& command = *GDSCommand();
  // The state drops to csPrepared before the server call, so it is lowered even when the free
  // fails.
  if (command.GetCursorState() > csPrepared) command.SetCursorState(csPrepared);
  ISC_STATUS result = 0;
  TCRTransaction* transaction = command.GetTransaction();
  // The server statement is freed only when it exists, the set is active, the transaction is still
  // active and the statement kind opens a cursor.
  if (Active && command.GetStatementHandle() != 0 && transaction && transaction->GetActive() &&
      command.HeldKind().OpensCursor) {
    TGDS& gds = *GDSConnection()->GDS();
    result = GDSCall(gds, [&] {
      return gds.isc_dsql_free_statement(command.StatusVector(), command.StatementCell(), 1);
    });
  }
  // The unprepare below reuses the command's status vector: the close's own
  // error is kept aside and put back for the report.
  std::array<ISC_STATUS, ISC_STATUS_LENGTH> closeStatus;
  // The status is always saved, but it is put back only when the free failed, so the error
  // reported is the close's own and not one from the unprepare.
  std::copy_n(command.StatusVector(), closeStatus.size(), closeStatus.begin());
  TCRRecordSet::InternalClose();
  if (!Prepared) InternalUnprepare();
  if (result != 0) std::copy(closeStatus.begin(), closeStatus.end(), command.StatusVector());
  // The error is raised only after the base close and any unprepare have run, so cleanup finishes
  // before an exception leaves.
  command.CheckError(result);
}

void TGDSRecordSet::Reopen() {
  TGDSCommand& command = *GDSCommand();
  // A partial reopen frees the server cursor here before the base reopen; unlike InternalClose, a
  // failure here is thrown at once.
  if (!IsFullReopen() && Active && command.GetStatementHandle() != 0) {
    TGDS& gds = *GDSConnection()->GDS();
    command.CheckError(GDSCall(gds, [&] {
      return gds.isc_dsql_free_statement(command.StatusVector(), command.StatementCell(), 1);
    }));
  }
  TCRRecordSet::Reopen();
}

// ---- the fetch buffer ----

int32_t TGDSRecordSet::GetFetchBufferSize(const TIBCFieldDesc& Field) const {
  // Gives the bytes one field takes in a fetch-buffer row. The default is 8; narrow text takes
  // Length+1; wide text takes CharLength*Length+1; time-zone values take 8 or 12. Non-fixed fields
  // add 2 for a length word. For example, a varying dtExtString of Length 10 on a connection with
  // CharLength 4 takes 10*4+1+2 = 43.
  const uint16_t type = Field.DataType();
  const uint16_t sub = Field.SubDataType();
  int32_t size = 8;
  // With no connection one byte per character is assumed.
  const int32_t connectionCharLength = GDSConnection() ? GDSConnection()->CharLength : 1;
  if (type == dtExtString || type == dtExtVarBytes ||
      (type == dtMemo && (sub == dtString || sub == dtFixedChar))) {
    size = Field.Length + 1;
    // The connection's character length widens only narrow text and memos, and only when it is 2
    // or more.
    if ((type == dtExtString || type == dtMemo) && connectionCharLength >= 2)
      size = Field.Length * connectionCharLength + 1;
  } else if (type == dtWideString || type == dtExtWideString ||
             (type == dtWideMemo && (sub == dtWideString || sub == dtFixedWideChar))) {
    size = Field.CharLength * Field.Length + 1;
  } else if (type == dtTimeTZEx || type == dtTimeTZ ||
             (type == dtDateTime && (sub == 422 || sub == 424))) {
    size = 8;
  } else if (type == dtTimeStampTZEx || type == dtTimeStampTZ ||
             (type == dtDateTime && (sub == 423 || sub == 425))) {
    size = 12;
  }
  return Field.Fixed ? size : size + 2;
}

void TGDSRecordSet::AllocComplexFieldBuffers() {
  // The old buffer is always freed. The new one is made only when the set has complex fields or
  // wide text, and it stays null when no field uses the buffer.
  FreeComplexFieldBuffers();
  if (!HasComplexFields && !FHasWideText) return;
  FFetchBufferRowSize = 0;
  for (int i = 0; i < Fields->Count(); ++i) {
    auto* f = static_cast<TIBCFieldDesc*>(Fields->GetItem(i));
    // This filter and its order must match the slot sums in FetchBlock and ConvertFetchedValues,
    // which find a field's slot by adding up the same sizes.
    if (f->UsesFetchBuffer && !f->HasParent() && f->FieldDescKind == fdkData)
      FFetchBufferRowSize += GetFetchBufferSize(*f);
  }
  // Space for FFetchRows rows, and at least one row; for example, 51 bytes a row times 25 rows is
  // 1275 bytes.
  FComplexFieldBufferSize = FFetchBufferRowSize * std::max(FFetchRows, 1);
  if (FComplexFieldBufferSize == 0) return;
  FComplexFieldBuffer = Marshal::AllocHGlobal(FComplexFieldBufferSize);
  // The buffer starts zeroed; FetchBlock clears each row again before reuse.
  FillBuffer(FComplexFieldBuffer, FComplexFieldBufferSize, 0);
}

void TGDSRecordSet::PrepareFetchBlock(PBlockHeader Block) {
  // Every item starts without values, as the core's preparation leaves it,
  // with the fields walked once for the block. An item's values and its
  // fetch-buffer row are made by FetchBlock as a row comes for it: the items
  // no row comes for (most of them, for a result of one row) are let go
  // empty.
  if (!HasComplexFields) return;
  std::vector<int32_t> offsets;
  for (int j = 0; j < Fields->Count(); ++j) {
    const TFieldDesc* f = Fields->GetItem(j);
    // Child fields and internal calculated fields are left out; only top-level stored complex
    // slots get a null pointer.
    if (f->IsComplex() && !f->HasParent() && f->FieldDescKind != fdkInternalCalc)
      offsets.push_back(f->DataOffset);
  }
  if (offsets.empty()) return;
  for (int i = 0; i < Block->ItemCount; ++i) {
    auto* record = static_cast<uint8_t*>(ItemRecord(BlockManager->ItemAt(Block, i)));
    for (const int32_t offset : offsets) WritePtr(record + offset, nullptr);
  }
}

// ---- fetching ----

void TGDSRecordSet::FetchBlock(PBlockHeader Block, bool, int32_t& RowsFetched) {
  RowsFetched = 0;
  TGDSCommand& command = *GDSCommand();
  command.CheckOpened();
  TGDS& gds = *GDSConnection()->GDS();
  const uint16_t dialect = uint16_t(GDSConnection()->SQLDialect);
  // The buffer is allocated on the first block that needs it.
  if ((HasComplexFields || FHasWideText) && !FComplexFieldBuffer) AllocComplexFieldBuffers();

  // The stored fields with an output variable, and their fetch-buffer slots.
  struct Bound {
    TIBCFieldDesc* Field;
    TSQLVARAccessor* Var;
    int32_t Slot;       // offset in a fetch-buffer row; -1 in the record
    int32_t Indicator;  // offset of the null indicator in the record
    int16_t Type;       // the variable's type, as described (a fetch keeps it)
    bool Nullable;
  };
  std::vector<Bound> bound;
  int32_t slot = 0;
  // Only top-level data fields with an output variable are bound. Slots are added in field order
  // with GetFetchBufferSize, the same way ConvertFetchedValues computes them.
  for (int i = 0; i < Fields->Count(); ++i) {
    auto* f = static_cast<TIBCFieldDesc*>(Fields->GetItem(i));
    if (f->HasParent() || f->FieldDescKind != fdkData || f->ActualFieldNo < 0) continue;
    if (f->ActualFieldNo >= FOutArea->VarCount()) continue;
    TSQLVARAccessor* var = FOutArea->GetVar(f->ActualFieldNo);
    Bound b{f, var, -1, IndicatorAt(*this, f), var->SqlType(), var->IsNullable()};
    if (f->UsesFetchBuffer) {
      b.Slot = slot;
      slot += GetFetchBufferSize(*f);
    }
    bound.push_back(b);
  }

  auto* buffer = static_cast<uint8_t*>(FComplexFieldBuffer);
  // The loop is bounded both by the block's items and by FFetchRows, for which the buffer is
  // sized.
  for (int row = 0; row < FFetchRows && row < Block->ItemCount; ++row) {
    void* record = ItemRecord(BlockManager->ItemAt(Block, row));
    // Complex objects are created per row, only when a row is about to arrive, over the null slots
    // that PrepareFetchBlock left.
    if (HasComplexFields) CreateComplexFields(record, true);
    uint8_t* fetchRow = buffer ? buffer + row * FFetchBufferRowSize : nullptr;
    // The row is reused for each fetch, so it is cleared first; stale length words or bytes would
    // otherwise carry over.
    if (fetchRow) FillBuffer(fetchRow, FFetchBufferRowSize, 0);
    for (const Bound& b : bound) {
      TIBCFieldDesc& f = *b.Field;
      // The indicator points straight into the record's word, so the client writes nulls in place.
      // Both pointers are set again for each row because each row goes to a different record.
      b.Var->SetSqlInd(reinterpret_cast<int16_t*>(At(record, b.Indicator)));
      void* data;
      if (b.Slot >= 0)
        data = fetchRow + b.Slot;
      else if ((f.DataType() == dtString && !f.Fixed) || f.DataType() == dtVarBytes)
        // The client's varying form, a length word and the bytes, is the
        // record's own form.
        data = At(record, f.Offset);
      else
        data = At(record, f.DataOffset);
      b.Var->SetSqlData(data);
    }
    // Each call fetches one row, into the addresses just bound.
    const ISC_STATUS result = GDSCall(gds, [&] {
      return gds.isc_dsql_fetch(command.StatusVector(), command.StatementCell(), dialect,
                                FOutArea->Area());
    });
    if (result == 100) {
      // No row came for this item: what was made for it goes at once, so
      // the items past the rows are left as PrepareFetchBlock left them.
      if (HasComplexFields) FreeComplexFields(record, true);
      // Cursor state becomes csFetched on both this end and any error, so FetchAll and later calls
      // see the end.
      command.SetCursorState(csFetched);
      break;
    }
    if (result != 0) {
      // The state is set to csFetched before CheckError's exception leaves.
      TScopeExit fetched([&] { command.SetCursorState(csFetched); });
      command.CheckError(result);
    }
    for (const Bound& b : bound) {
      const int16_t type = b.Type;
      void* data = b.Var->SqlData();
      const uint16_t fieldType = b.Field->DataType();
      // A FLOAT the client wrote into a wider slot is widened in place to a double, except for
      // dtSingle fields, which keep the 4 bytes.
      if (type == SQL_FLOAT && fieldType != dtSingle) {
        WriteAt<double>(data, double(ReadAt<float>(data)));
      } else if (type == SQL_DOUBLE && fieldType == dtExtended) {
        // The record's extended form: the first 10 bytes of a long double.
        const long double wide = ReadAt<double>(data);
        std::memcpy(data, &wide, 10);
      } else if (type == SQL_FB_BOOLEAN) {
        // The client's one-byte boolean becomes the record's 16-bit word.
        WriteAt<int16_t>(data, int16_t(ReadAt<uint8_t>(data)));
      }
      // The client writes an indicator only for a nullable variable, so for a non-nullable one the
      // word is set to 0 here.
      if (!b.Nullable) WriteAt<int16_t>(b.Var->SqlInd(), 0);
    }
    ++RowsFetched;
  }
  // When the first fetch reports the end, the block stays empty and no conversion runs.
  if (RowsFetched == 0) return;

  bool convert = false;
  for (const Bound& b : bound) convert = convert || b.Field->NeedsFetchConversion;
  // The conversion pass runs once for the whole block, and only when some bound field needs it.
  if (convert) ConvertFetchedValues(Block, RowsFetched);

  // Arrays are read after ConvertFetchedValues has stored their IDs from the fetch buffer.
  if (HasComplexFields) ReadFetchedArrays(Block, RowsFetched);
  if (HasComplexFields) {
    // Blobs are read at once only when reads are not deferred and the command caches blobs;
    // otherwise they are just marked unread.
    const bool readNow = !FDeferredBlobRead && command.CacheBlobs;
    for (int row = 0; row < RowsFetched; ++row) {
      void* record = ItemRecord(BlockManager->ItemAt(Block, row));
      for (const Bound& b : bound) {
        TIBCFieldDesc& f = *b.Field;
        // Text memos with a string subtype were already filled from the fetch buffer, so only
        // ID-based blobs are handled here.
        if (!f.IsBlob() || f.SubDataType() == dtString || f.SubDataType() == dtWideString) continue;
        auto* blob = dynamic_cast<TIBCBlob*>(GetBlob(&f, record));
        if (blob == nullptr) continue;
        blob->SetUnread();
        if (readNow) blob->ReadBlob();
      }
    }
  }
}

void TGDSRecordSet::ConvertFetchedValues(PBlockHeader Block, int32_t Count) {
  // The fields to convert, their variables and fetch-buffer slots, found
  // once for the block rather than for every row.
  struct Pending {
    TIBCFieldDesc* Field;
    TSQLVARAccessor* Var;
    int32_t Slot;  // offset in a fetch-buffer row
    int32_t Indicator;
  };
  std::vector<Pending> pending;
  int32_t offset = 0;
  for (int i = 0; i < Fields->Count(); ++i) {
    auto& f = static_cast<TIBCFieldDesc&>(*Fields->GetItem(i));
    if (f.HasParent() || f.FieldDescKind != fdkData || f.ActualFieldNo < 0 ||
        f.ActualFieldNo >= FOutArea->VarCount())
      continue;
    // The field's own slot starts where the sum stood before this field's size is added.
    const int32_t here = offset;
    if (f.UsesFetchBuffer) offset += GetFetchBufferSize(f);
    if (f.NeedsFetchConversion)
      pending.push_back({&f, FOutArea->GetVar(f.ActualFieldNo), here, IndicatorAt(*this, &f)});
  }
  auto* buffer = static_cast<uint8_t*>(FComplexFieldBuffer);
  for (int row = 0; row < Count; ++row) {
    void* record = ItemRecord(BlockManager->ItemAt(Block, row));
    uint8_t* slot = buffer ? buffer + row * FFetchBufferRowSize : nullptr;
    for (const Pending& p : pending) {
      TIBCFieldDesc& f = *p.Field;
      uint8_t* here = slot ? slot + p.Slot : nullptr;
      TSQLVARAccessor& var = *p.Var;
      // Null values are skipped, but blobs go on so that their object still receives the ID in the
      // slot.
      if (ReadAt<int16_t>(At(record, p.Indicator)) == -1 && !f.IsBlob()) continue;
      // Trimming applies only to fixed fields, and only when TrimFixedChar is set.
      const bool trim = TrimFixedChar && f.Fixed;
      const uint16_t type = f.DataType();

      if (IsTextMemo(f)) {
        // A fixed column's slot holds its declared length of padded bytes
        // without a length word.
        const uint8_t* text = f.Fixed ? here : here + 2;
        // A fixed column gives SqlLen padded bytes; a varying one gives the length word at the
        // slot's start.
        int32_t length = f.Fixed ? int32_t(var.SqlLen()) : ReadAt<uint16_t>(here);
        if (trim) length = TrimmedLength(text, length);
        // A value that is empty, or empty after trimming, leaves the blob with no piece.
        if (length < 1) continue;
        TBlob* blob = GetBlob(&f, record);
        PPieceHeader piece = nullptr;
        if (type == dtMemo) {
          blob->AllocPiece(piece, length);
          std::memcpy(TCRBlobData::PieceData(piece), text, size_t(length));
          piece->Used = length;
        } else {
          // Length*2 bytes are enough, since each UTF-8 byte yields at most one UTF-16 unit. Used
          // is set to the byte count the decoder returns.
          blob->AllocPiece(piece, length * 2);
          piece->Used = int32_t(Utf8ToWs(reinterpret_cast<const char*>(text), size_t(length),
                                         TCRBlobData::PieceData(piece), size_t(length) * 2, false));
        }
        blob->AppendPiece(piece);
        blob->ShrinkPieces();
        continue;
      }

      // Subtypes count as fixed too, so they read SqlLen bytes even when the field itself is not
      // marked Fixed.
      const bool fixedLength =
          f.Fixed || f.SubDataType() == dtFixedChar || f.SubDataType() == dtFixedWideChar;
      const uint8_t* text = nullptr;
      int32_t length = 0;
      // Buffered fields read from their slot; the others read their bytes from the record's data,
      // with any length word at f.Offset.
      if (f.UsesFetchBuffer) {
        text = f.Fixed ? here : here + 2;
        length = fixedLength ? int32_t(var.SqlLen()) : ReadAt<uint16_t>(here);
      } else {
        text = At(record, f.DataOffset);
        length = fixedLength ? int32_t(var.SqlLen()) : ReadAt<uint16_t>(At(record, f.Offset));
      }

      switch (type) {
        case dtString:
          if (trim) length = TrimmedLength(text, length);
          // Trimming shortens the stored length and writes a 0 at the new end. For example,
          // CHAR(5) "ab   " becomes length 2 with byte 2 set to 0.
          At(record, f.DataOffset)[length] = 0;
          WriteAt<uint16_t>(At(record, f.Offset), uint16_t(length));
          break;
        case dtBytes: WriteAt<uint16_t>(At(record, f.Offset), uint16_t(length)); break;
        case dtExtString: {
          // The pad only, as every other road trims (the heap's own trimmed
          // form drops zeros too, which are the value's own bytes).
          if (trim) length = TrimmedLength(text, length);
          void* chunk = StringHeap->AllocStr(text, length);
          WritePtr(At(record, f.DataOffset), chunk);
          WriteAt<uint16_t>(At(record, f.Offset), uint16_t(length));
          break;
        }
        case dtWideString: {
          if (trim) length = TrimmedLength(text, length);
          // At most Length characters, then the terminator.
          const size_t units =
              Utf8ToWs(reinterpret_cast<const char*>(text), size_t(length), At(record, f.DataOffset),
                       size_t(f.Length) * 2, false) / 2;
          WriteAt<char16_t>(At(record, f.DataOffset + int32_t(units) * 2), u'\0');
          WriteAt<uint16_t>(At(record, f.Offset), uint16_t(units));
          break;
        }
        case dtExtWideString: {
          if (trim) length = TrimmedLength(text, length);
          // The work area is filled with spaces, so a fixed field that decodes shorter than Length
          // keeps space padding. CHAR(5) "ab" untrimmed is stored as five units, "ab   ".
          FWideWork.assign(std::max<size_t>(size_t(f.Length), size_t(length)) + 1, u' ');
          size_t units = Utf8ToWs(reinterpret_cast<const char*>(text), size_t(length),
                                  FWideWork.data(), FWideWork.size() * 2, false) / 2;
          if (f.Fixed) units = trim ? std::min(units, size_t(f.Length)) : size_t(f.Length);
          void* chunk = StringHeap->AllocWideStr(FWideWork.data(), int32_t(units));
          WritePtr(At(record, f.DataOffset), chunk);
          WriteAt<uint16_t>(At(record, f.Offset), uint16_t(units));
          break;
        }
        case dtExtVarBytes: {
          // At least one byte is allocated, so an empty value still gets a buffer.
          void* chunk = StringHeap->NewBuf(std::max(length, 1));
          std::memcpy(chunk, text, size_t(length));
          WritePtr(At(record, f.DataOffset), chunk);
          WriteAt<uint16_t>(At(record, f.Offset), uint16_t(length));
          break;
        }
        case dtFMTBCD: {
          void* value = At(record, f.DataOffset);
          // A value that WideNumberToBcd converts is done. Otherwise the raw integer is rescaled:
          // 12345 at scale -2 is passed as (12345, 2).
          if (WideNumberToBcd(value, var)) break;
          int64_t raw = 0;
          switch (var.SqlType()) {
            case SQL_LONG: raw = ReadAt<int32_t>(value); break;
            case SQL_SHORT: raw = ReadAt<int16_t>(value); break;
            case SQL_INT64: raw = ReadAt<int64_t>(value); break;
            default: RaiseError(SWideNumberFetch);
          }
          WriteAt<TBcd>(value, ScaledIntToBcd(raw, -var.SqlScale()));
          break;
        }
        case dtDate:
        case dtTime:
        case dtDateTime: {
          void* value = At(record, f.DataOffset);
          // The client's date and time forms are decoded in place to doubles. Time-zone forms are
          // turned into a local time on the connection; other types are left as they are.
          switch (var.SqlType()) {
            case SQL_TIMESTAMP: WriteAt<double>(value, DecodeISCTimeStamp(ReadAt<ISC_TIMESTAMP>(value))); break;
            case SQL_TYPE_DATE: WriteAt<double>(value, DecodeISCDate(ReadAt<ISC_DATE>(value))); break;
            case SQL_TYPE_TIME: WriteAt<double>(value, DecodeISCTime(ReadAt<ISC_TIME>(value))); break;
            case SQL_TIME_TZ:
            case SQL_TIME_TZ_EX:
            case SQL_TIMESTAMP_TZ:
            case SQL_TIMESTAMP_TZ_EX:
              WriteAt<double>(value, TimeZoneValueToLocal(*GDSConnection(), var.SqlType(),
                                                          static_cast<const uint8_t*>(value)));
              break;
            default: break;
          }
          break;
        }
        case dtBlob:
        case dtMemo:
        case dtWideMemo:
          if (auto* blob = dynamic_cast<TIBCBlob*>(GetBlob(&f, record)))
            blob->SetID(ReadAt<ISC_QUAD>(here));
          break;
        case dtArray: StoreFetchedArrayID(f, record, here); break;
        case dtTimeTZEx:
        case dtTimeStampTZEx:
        case dtTimeTZ:
        case dtTimeStampTZ: FetchTimeZoneValue(f, record, here); break;
        default: break;
      }
    }
  }
}
