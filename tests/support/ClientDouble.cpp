// TEST DOUBLE, never shipped: a stand-in for the InterBase client library
// ("libgds.so") for the tests and the example program. It presents itself as
// InterBase client 14.1 and forwards every call to Firebird 3's embedded
// engine through "libfbclient.so.2", translating where the two APIs differ:
// 8-byte handle cells against Firebird's 32-bit handles, descriptor areas of
// version 2 and the Boolean 590, the "2" forms of the array entry points (with
// InterBase's 2-byte Boolean elements), and
// the cancel of a statement (isc_dsql_free_statement option 4), InterBase's
// own attach and transaction items, a detach with open transactions, the
// declared precision of exact numerics (Precision.h), and a lost connection
// (Handles.h).
// Test switches (Switches.h) change its identity and inject failures;
// presented as a Firebird client it passes descriptor areas through as they are.
// It counts the calls that come on an attachment while another is inside on
// it (ibtest_overlapping_calls), which an InterBase client never runs, and
// leaves the program its SIGINT and SIGTERM, which Firebird's client takes
// when it starts (ProgramSignals.h). Firebird's client is called with errno
// cleared, and each call gets back the errno it came with; the calls that
// came with EINTR are counted (ibtest_interrupted_calls, ProgramErrno.h).
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tests/support/FirebirdApi.h"
#include "tests/support/Handles.h"
#include "tests/support/InterBaseApi.h"
#include "tests/support/Precision.h"
#include "tests/support/ProgramErrno.h"
#include "tests/support/ProgramSignals.h"
#include "tests/support/Switches.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/Translate.h"

#define IB_API extern "C" __attribute__((visibility("default")))

static const char kVersionText[] = "LI-V14.1.0.0 InterBase test double";
static const char kArrayDescVersionText[] = "array descriptor version must be 2";

static const FirebirdClient& Fb() { return Firebird(); }

// The calls that may start Firebird's client give the program its signals
// back (ProgramSignals.h).
static const void* FirebirdCode() {
  return reinterpret_cast<const void*>(Fb().isc_attach_database);
}

// The connection-lost code for an attachment whose link is gone, or 0 while
// it still works: Firebird's answer to a question about it, when that is a
// loss. An attachment the stand-in handed out and never saw detached that
// Firebird no longer knows was ended by Firebird's client itself, which shuts
// every attachment of the process down when the process shuts it down
// (fb_shutdown) and then forgets their handles: that is the loss Firebird
// calls att_shutdown.
static IbStatus LinkLost(FbHandle db) {
  IbStatus status[kIbStatusLength] = {};
  const char items[] = {char(kIbInfoAttachmentId), char(kIbInfoEnd)};
  char reply[32];
  IbStatus result = Fb().isc_database_info(status, &db, int16_t(sizeof items), items,
                                           int16_t(sizeof reply), reply);
  if (result == kIbBadDbHandle) return kIbAttShutdown;
  return IsConnectionLostCode(result) ? result : 0;
}

// One forwarded call: fails it at once when the client is missing or a fault
// is injected. An injected connection-lost code makes the loss real when the
// entry point makes its last check (Failed): the attachments of the handles
// the call named are rolled back and detached inside, and their handles
// answer that code from then on. Firebird's client ends attachments itself
// too: shut down (fb_shutdown), it shuts every attachment of the process down
// and forgets their handles. A call that Firebird answers with an invalid handle
// whose attachment it no longer knows answers that loss (LinkLost) instead,
// as an InterBase client answers a lost connection.
//
// The attachments of the handles a call names count it as inside on them
// until it returns (HandleRegistry::EnterCall), but for a call made while
// another runs by design (Concurrent: the cancel of a running statement, an
// event request of a listener's thread).
class Call {
public:
  enum Overlap { Exclusive, Concurrent };
  Call(const char* entry, IbStatus* status, Overlap overlap = Exclusive)
      : status_(status), counted_(overlap == Exclusive) {
    if (!Fb().loaded)
      Fail(kIbUnavailable);
    else if (IbStatus code = InjectedFault(entry))
      IsConnectionLostCode(code) ? void(lost_ = code) : Fail(code);
  }
  ~Call() {
    for (FbHandle db : inside_) Handles().LeaveCall(db);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // The entry point's last check before it forwards.
  bool Failed() {
    if (lost_ && !failed_) {
      LoseAttachments(true);
      Fail(lost_);
    }
    return failed_;
  }
  // The checks of the call's cells and areas, which must not lose anything yet.
  bool Refused() const { return failed_; }
  bool LossPending() const { return lost_ != 0; }
  // A loss that happened before the call, inside Firebird, of the
  // attachments involved: made real at once, as an injected one is, except
  // that the statement cells Firebird cleared back then are left alone
  // (their callers may have let them go since).
  void Lose(IbStatus code) {
    lost_ = code;
    LoseAttachments(false);
    Fail(lost_);
  }
  void Involve(const std::vector<FbHandle>& attachments) {
    involved_.insert(involved_.end(), attachments.begin(), attachments.end());
  }
  IbStatus Result() const { return result_; }
  // Whether the double presents itself as Firebird's client, read once a call.
  bool AsFirebirdClient() {
    if (asFirebird_ < 0) asFirebird_ = ReportFirebirdClient() ? 1 : 0;
    return asFirebird_ == 1;
  }

  void Fail(IbStatus code) { Fail({kIbArgGds, code, kIbArgEnd}); }
  void Fail(std::initializer_list<IbStatus> vector) {
    if (failed_) return;
    failed_ = true;
    result_ = vector.begin()[1];
    if (!status_) return;
    size_t i = 0;
    for (IbStatus v : vector)
      if (i < size_t(kIbStatusLength)) status_[i++] = v;
  }
  // A handle the call names, for Firebird's answer; no call names more than
  // a statement or blob, a transaction and an attachment, except
  // isc_start_multiple, whose first three are kept.
  void Name(HandleKind kind, FbHandle handle) {
    if (handle && named_ < std::size(names_)) names_[named_++] = {kind, handle};
    if (!counted_) return;
    for (FbHandle db : Handles().Attachments(kind, handle))
      if (std::find(inside_.begin(), inside_.end(), db) == inside_.end()) {
        Handles().EnterCall(db);
        inside_.push_back(db);
      }
  }
  // Records Firebird's answer. An invalid handle may be the first sign
  // that Firebird ended the attachment: one it no longer knows is lost.
  IbStatus Done(IbStatus result) {
    result_ = result;
    if (result != 0 && !lost_ && !failed_ && KindOfBadHandle(result) != HandleKind::Other) {
      IbStatus lost = 0;
      for (size_t i = 0; i < named_; ++i)
        for (FbHandle db : Handles().Attachments(names_[i].first, names_[i].second))
          if (IbStatus code = Handles().Attached(db) ? LinkLost(db) : 0) {
            Involve({db});
            lost = code;
          }
      if (lost) Lose(lost);
    }
    return result_;
  }

private:
  // Works on copies of the handles, so that the callers' cells keep them;
  // Firebird clears the statement cells it remembers, which get their
  // handles back when giveCellsBack.
  void LoseAttachments(bool giveCellsBack) {
    std::sort(involved_.begin(), involved_.end());
    involved_.erase(std::unique(involved_.begin(), involved_.end()), involved_.end());
    for (FbHandle db : involved_) {
      Loss loss = Handles().MarkLost(db, lost_);
      ForgetPrecisions(db);
      IbStatus ignored[kIbStatusLength];
      for (FbHandle tr : loss.transactions) Fb().isc_rollback_transaction(ignored, &tr);
      FbHandle handle = db;
      Fb().isc_detach_database(ignored, &handle);
      if (giveCellsBack)
        for (auto [stmt, cell] : loss.statementCells)
          if (cell && *cell == 0) *cell = stmt;
    }
  }

  ProgramErrnoKept errnoKept_;  // first made, last undone
  IbStatus* status_;
  bool failed_ = false;
  IbStatus result_ = 0;
  IbStatus lost_ = 0;
  int asFirebird_ = -1;
  std::vector<FbHandle> involved_;
  std::pair<HandleKind, FbHandle> names_[3];
  size_t named_ = 0;
  const bool counted_;
  std::vector<FbHandle> inside_;  // the attachments it counts as inside on
};

// A caller's 8-byte handle cell, seen by Firebird as its 32-bit handle. A
// cell whose high half is set (an uninitialised handle) or a missing cell is
// refused. Firebird keeps the address of some handle variables beyond the
// call (a statement from isc_dsql_alloc_statement2 is zeroed there when its
// attachment goes away), so it gets the caller's own cell, never a copy: on
// x86-64 the low half of the cell is the 32-bit handle, and Firebird never
// writes the high half, which stays zero.
static_assert(std::endian::native == std::endian::little);

// A handle of a lost attachment answers the code of the loss.
class Cell {
public:
  Cell(Call& call, IbHandle* cell, IbStatus badHandle) {
    if (call.Refused()) return;
    if (!cell || *cell >> 32) {
      call.Fail(badHandle);
      return;
    }
    handle_ = reinterpret_cast<FbHandle*>(cell);
    HandleKind kind = KindOfBadHandle(badHandle);
    if (IbStatus code = Handles().LostCode(kind, *handle_))
      call.Fail(code);
    else if (call.LossPending())
      call.Involve(Handles().Attachments(kind, *handle_));
    else
      call.Name(kind, *handle_);
  }
  FbHandle* Fb() const { return handle_; }

private:
  FbHandle* handle_ = nullptr;
};

using AreaUse = SqldaBridge::Use;

// A caller's descriptor area bound for one call. Presented as a Firebird
// client, the double hands the caller's area over untranslated, as Firebird's
// own client takes it.
class Area {
public:
  Area(Call& call, IbXSQLDA* area, AreaUse use)
      : caller_(area), asIs_(call.AsFirebirdClient()) {
    if (call.Refused() || asIs_) return;
    if (!bridge_.Bind(area, use))
      call.Fail({kIbArgGds, kIbSqldaVersion, kIbArgNumber, kIbSqldaVersion1, kIbArgNumber,
                 kIbSqldaVersion2, kIbArgNumber, bridge_.Version(), kIbArgEnd});
  }
  IbXSQLDA* Fb() { return asIs_ ? caller_ : bridge_.FirebirdArea(); }
  void DescriptionBack(IbStatus result) {
    if (result == 0 && !asIs_) bridge_.CopyDescriptionBack();
  }
  void DataBack(IbStatus result) {
    if (result == 0 && !asIs_) bridge_.CopyDataBack();
  }

private:
  IbXSQLDA* caller_;
  bool asIs_;
  SqldaBridge bridge_;
};

// ---- identity

IB_API void isc_get_client_version(char* buffer) {
  ProgramErrnoKept errnoKept;
  if (!buffer) return;
  if (ReportFirebirdClient() && Fb().loaded)
    Fb().isc_get_client_version(buffer);
  else
    memcpy(buffer, kVersionText, sizeof kVersionText);
}

IB_API int isc_get_client_major_version() {
  ProgramErrnoKept errnoKept;
  return ReportFirebirdClient() && Fb().loaded ? Fb().isc_get_client_major_version() : 14;
}

IB_API int isc_get_client_minor_version() {
  ProgramErrnoKept errnoKept;
  return ReportFirebirdClient() && Fb().loaded ? Fb().isc_get_client_minor_version() : 1;
}

// ---- attachments

IB_API IbStatus isc_attach_database(IbStatus* status, int16_t nameLength, const char* name,
                                    IbHandle* db, int16_t dpbLength, const char* dpb) {
  Call call("isc_attach_database", status);
  if (name) Remember(kIbTestAttachPath, name, nameLength > 0 ? size_t(nameLength) : strlen(name));
  Remember(kIbTestDpb, dpb, dpbLength > 0 ? size_t(dpbLength) : 0);
  Cell d(call, db, kIbBadDbHandle);
  if (call.Failed()) return call.Result();
  std::vector<char> fbDpb = DpbForFirebird(dpb, dpbLength);
  ProgramSignalsKept signalsKept(FirebirdCode());
  IbStatus result = Fb().isc_attach_database(status, nameLength, name, d.Fb(),
                                             int16_t(fbDpb.size()), fbDpb.data());
  if (result == 0) {
    Handles().AddAttachment(*d.Fb());
    ForgetPrecisions(*d.Fb());
  }
  return call.Done(result);
}

IB_API IbStatus isc_detach_database(IbStatus* status, IbHandle* db) {
  Call call("isc_detach_database", status);
  Cell d(call, db, kIbBadDbHandle);
  if (call.Failed()) return call.Result();
  FbHandle handle = *d.Fb();
  // InterBase refuses and keeps the attachment whole; Firebird would tear
  // part of it down before it refuses. It is the server that refuses: over a
  // link that is gone (its server died, or Firebird's client shut the
  // attachment down) nothing refuses, the client lets the
  // attachment go with its transactions, and the detach answers the loss.
  if (int open = Handles().OpenTransactions(handle)) {
    if (IbStatus lost = LinkLost(handle)) {
      call.Involve({handle});
      call.Lose(lost);
    } else
      call.Fail({kIbArgGds, kIbOpenTrans, kIbArgNumber, open, kIbArgEnd});
    return call.Result();
  }
  IbStatus result = Fb().isc_detach_database(status, d.Fb());
  if (result == 0) {
    Handles().ForgetAttachment(handle);
    ForgetPrecisions(handle);
  }
  return call.Done(result);
}

IB_API IbStatus isc_drop_database(IbStatus* status, IbHandle* db) {
  Call call("isc_drop_database", status);
  Cell d(call, db, kIbBadDbHandle);
  if (call.Failed()) return call.Result();
  FbHandle handle = *d.Fb();
  IbStatus result = Fb().isc_drop_database(status, d.Fb());
  if (result == 0) {
    Handles().ForgetAttachment(handle);
    ForgetPrecisions(handle);
  }
  return call.Done(result);
}

IB_API IbStatus isc_database_info(IbStatus* status, IbHandle* db, int16_t itemLength,
                                  const char* items, int16_t bufferLength, char* buffer) {
  Call call("isc_database_info", status);
  Cell d(call, db, kIbBadDbHandle);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_database_info(status, d.Fb(), itemLength, items, bufferLength, buffer);
  if (result == 0 && PresentServerAsInterBase()) PresentReplyAsInterBase(buffer, bufferLength);
  return call.Done(result);
}

// ---- transactions

IB_API IbStatus isc_start_multiple(IbStatus* status, IbHandle* tr, int16_t count, void* vector) {
  Call call("isc_start_multiple", status);
  const IbTeb* teb = static_cast<const IbTeb*>(vector);
  if (teb && count > 0) Remember(kIbTestTpb, teb[0].tpb_ptr, size_t(std::max(teb[0].tpb_len, 0)));
  Cell t(call, tr, kIbBadTransHandle);
  // Firebird's vector has the same shape, with its own 32-bit handles.
  struct FbTeb {
    FbHandle* db_ptr;
    IbLong tpb_len;
    const char* tpb_ptr;
  };
  int n = teb ? std::max<int>(count, 0) : 0;
  std::vector<FbTeb> fbTeb(static_cast<size_t>(n));
  std::vector<std::vector<char>> fbTpb(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Cell d(call, teb[i].db_ptr, kIbBadDbHandle);
    if (call.Refused()) break;
    fbTpb[size_t(i)] = TpbForFirebird(teb[i].tpb_ptr, teb[i].tpb_len);
    fbTeb[size_t(i)] = {d.Fb(), IbLong(fbTpb[size_t(i)].size()),
                        teb[i].tpb_ptr ? fbTpb[size_t(i)].data() : nullptr};
  }
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_start_multiple(status, t.Fb(), count, teb ? fbTeb.data() : nullptr);
  if (result == 0) {
    std::vector<FbHandle> dbs;
    for (const FbTeb& entry : fbTeb) dbs.push_back(*entry.db_ptr);
    Handles().AddTransaction(*t.Fb(), std::move(dbs));
  }
  return call.Done(result);
}

// ends: the transaction is over once the engine accepts the call; finishes:
// its work is committed or undone.
#define IB_TRANSACTION_CALL(name, ends, finishes)              \
  IB_API IbStatus name(IbStatus* status, IbHandle* tr) {       \
    Call call(#name, status);                                  \
    Cell t(call, tr, kIbBadTransHandle);                       \
    if (call.Failed()) return call.Result();                   \
    FbHandle handle = *t.Fb();                                 \
    IbStatus result = Fb().name(status, t.Fb());               \
    if (result == 0 && ends) Handles().ForgetTransaction(handle); \
    if (result == 0 && finishes) TransactionFinished(handle);  \
    return call.Done(result);                                  \
  }
IB_TRANSACTION_CALL(isc_commit_transaction, true, true)
IB_TRANSACTION_CALL(isc_commit_retaining, false, true)
IB_TRANSACTION_CALL(isc_rollback_transaction, true, true)
IB_TRANSACTION_CALL(isc_rollback_retaining, false, true)
IB_TRANSACTION_CALL(isc_prepare_transaction, false, false)
#undef IB_TRANSACTION_CALL

IB_API IbStatus isc_prepare_transaction2(IbStatus* status, IbHandle* tr, uint16_t length,
                                         const uint8_t* message) {
  Call call("isc_prepare_transaction2", status);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_prepare_transaction2(status, t.Fb(), length, message));
}

IB_API IbStatus isc_transaction_info(IbStatus* status, IbHandle* tr, int16_t itemLength,
                                     const char* items, int16_t bufferLength, char* buffer) {
  Call call("isc_transaction_info", status);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_transaction_info(status, t.Fb(), itemLength, items, bufferLength, buffer));
}

// ---- statements

// A statement may end the transaction it runs in (COMMIT, ROLLBACK) or start
// one (SET TRANSACTION): the client then writes the new handle, or 0, into the
// caller's cell, InterBase's as Firebird's, and the register follows the cell.
// A retaining form keeps the handle, and the transaction stays registered.
static void FollowTransactionCell(FbHandle before, FbHandle after, FbHandle db) {
  if (before == after) return;
  if (before) {
    Handles().ForgetTransaction(before);
    TransactionFinished(before);
  }
  if (after && db) Handles().AddTransaction(after, {db});
}

IB_API IbStatus isc_dsql_alloc_statement2(IbStatus* status, IbHandle* db, IbHandle* stmt) {
  Call call("isc_dsql_alloc_statement2", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell s(call, stmt, kIbBadStmtHandle);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_dsql_alloc_statement2(status, d.Fb(), s.Fb());
  if (result == 0) Handles().AddStatement(*s.Fb(), *d.Fb(), stmt);
  return call.Done(result);
}

IB_API IbStatus isc_dsql_prepare(IbStatus* status, IbHandle* tr, IbHandle* stmt, uint16_t length,
                                 const char* sql, uint16_t dialect, IbXSQLDA* out) {
  Call call("isc_dsql_prepare", status);
  Cell t(call, tr, kIbBadTransHandle);
  Cell s(call, stmt, kIbBadStmtHandle);
  Area o(call, out, AreaUse::Describe);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_dsql_prepare(status, t.Fb(), s.Fb(), length, sql, dialect, o.Fb());
  o.DescriptionBack(result);
  if (result == 0) NoteStatementKind(*s.Fb());
  if (result == 0 && !call.AsFirebirdClient()) FillPrecision(*s.Fb(), out);
  return call.Done(result);
}

IB_API IbStatus isc_dsql_describe(IbStatus* status, IbHandle* stmt, uint16_t version,
                                  IbXSQLDA* area) {
  Call call("isc_dsql_describe", status);
  Cell s(call, stmt, kIbBadStmtHandle);
  Area a(call, area, AreaUse::Describe);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_dsql_describe(status, s.Fb(), version, a.Fb());
  a.DescriptionBack(result);
  if (result == 0 && !call.AsFirebirdClient()) FillPrecision(*s.Fb(), area);
  return call.Done(result);
}

IB_API IbStatus isc_dsql_describe_bind(IbStatus* status, IbHandle* stmt, uint16_t version,
                                       IbXSQLDA* area) {
  Call call("isc_dsql_describe_bind", status);
  Cell s(call, stmt, kIbBadStmtHandle);
  Area a(call, area, AreaUse::Describe);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_dsql_describe_bind(status, s.Fb(), version, a.Fb());
  a.DescriptionBack(result);
  return call.Done(result);
}

IB_API IbStatus isc_dsql_execute(IbStatus* status, IbHandle* tr, IbHandle* stmt, uint16_t version,
                                 IbXSQLDA* in) {
  Call call("isc_dsql_execute", status);
  Cell t(call, tr, kIbBadTransHandle);
  Cell s(call, stmt, kIbBadStmtHandle);
  Area i(call, in, AreaUse::In);
  if (call.Failed()) return call.Result();
  const FbHandle before = *t.Fb();
  IbStatus result = Fb().isc_dsql_execute(status, t.Fb(), s.Fb(), version, i.Fb());
  if (result == 0) StatementExecuted(*s.Fb(), before);
  if (result == 0) FollowTransactionCell(before, *t.Fb(), Handles().StatementAttachment(*s.Fb()));
  return call.Done(result);
}

IB_API IbStatus isc_dsql_execute2(IbStatus* status, IbHandle* tr, IbHandle* stmt,
                                  uint16_t version, IbXSQLDA* in, IbXSQLDA* out) {
  Call call("isc_dsql_execute2", status);
  Cell t(call, tr, kIbBadTransHandle);
  Cell s(call, stmt, kIbBadStmtHandle);
  Area i(call, in, AreaUse::In);
  Area o(call, out, AreaUse::Out);
  if (call.Failed()) return call.Result();
  const FbHandle before = *t.Fb();
  IbStatus result = Fb().isc_dsql_execute2(status, t.Fb(), s.Fb(), version, i.Fb(), o.Fb());
  o.DataBack(result);
  if (result == 0) StatementExecuted(*s.Fb(), before);
  if (result == 0) FollowTransactionCell(before, *t.Fb(), Handles().StatementAttachment(*s.Fb()));
  return call.Done(result);
}

IB_API IbStatus isc_dsql_execute_immediate(IbStatus* status, IbHandle* db, IbHandle* tr,
                                           uint16_t length, const char* sql, uint16_t dialect,
                                           IbXSQLDA* in) {
  Call call("isc_dsql_execute_immediate", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  Area i(call, in, AreaUse::In);
  if (call.Failed()) return call.Result();
  const FbHandle before = *t.Fb();
  // A statement without an attachment (CREATE DATABASE) makes one.
  std::optional<ProgramSignalsKept> signalsKept;
  if (*d.Fb() == 0) signalsKept.emplace(FirebirdCode());
  IbStatus result =
      Fb().isc_dsql_execute_immediate(status, d.Fb(), t.Fb(), length, sql, dialect, i.Fb());
  if (result == 0) ImmediateStatementRan();
  if (result == 0) FollowTransactionCell(before, *t.Fb(), *d.Fb());
  return call.Done(result);
}

IB_API IbStatus isc_dsql_exec_immed2(IbStatus* status, IbHandle* db, IbHandle* tr, uint16_t length,
                                     const char* sql, uint16_t dialect, IbXSQLDA* in,
                                     IbXSQLDA* out) {
  Call call("isc_dsql_exec_immed2", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  Area i(call, in, AreaUse::In);
  Area o(call, out, AreaUse::Out);
  if (call.Failed()) return call.Result();
  const FbHandle before = *t.Fb();
  // A statement without an attachment (CREATE DATABASE) makes one.
  std::optional<ProgramSignalsKept> signalsKept;
  if (*d.Fb() == 0) signalsKept.emplace(FirebirdCode());
  IbStatus result =
      Fb().isc_dsql_exec_immed2(status, d.Fb(), t.Fb(), length, sql, dialect, i.Fb(), o.Fb());
  o.DataBack(result);
  if (result == 0) ImmediateStatementRan();
  if (result == 0) FollowTransactionCell(before, *t.Fb(), *d.Fb());
  return call.Done(result);
}

IB_API IbStatus isc_dsql_fetch(IbStatus* status, IbHandle* stmt, uint16_t version, IbXSQLDA* out) {
  Call call("isc_dsql_fetch", status);
  Cell s(call, stmt, kIbBadStmtHandle);
  Area o(call, out, AreaUse::Out);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_dsql_fetch(status, s.Fb(), version, o.Fb());
  o.DataBack(result);
  return call.Done(result);
}

IB_API IbStatus isc_dsql_free_statement(IbStatus* status, IbHandle* stmt, uint16_t option) {
  Call call("isc_dsql_free_statement", status,
            option == kIbDsqlCancel ? Call::Concurrent : Call::Exclusive);
  Cell s(call, stmt, kIbBadStmtHandle);
  if (call.Failed()) return call.Result();
  FbHandle handle = *s.Fb();
  if (option == kIbDsqlCancel) {
    FbHandle db = Handles().StatementAttachment(handle);
    if (!db) {
      call.Fail(kIbBadStmtHandle);
      return call.Result();
    }
    return call.Done(Fb().fb_cancel_operation(status, &db, kFbCancelRaise));
  }
  IbStatus result = Fb().isc_dsql_free_statement(status, s.Fb(), option);
  if (result == 0 && option == kIbDsqlDrop) {
    Handles().ForgetStatement(handle);
    ForgetStatementKind(handle);
  }
  return call.Done(result);
}

IB_API IbStatus isc_dsql_set_cursor_name(IbStatus* status, IbHandle* stmt, const char* name,
                                         uint16_t type) {
  Call call("isc_dsql_set_cursor_name", status);
  Cell s(call, stmt, kIbBadStmtHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_dsql_set_cursor_name(status, s.Fb(), name, type));
}

IB_API IbStatus isc_dsql_sql_info(IbStatus* status, IbHandle* stmt, int16_t itemLength,
                                  const char* items, int16_t bufferLength, char* buffer) {
  Call call("isc_dsql_sql_info", status);
  Cell s(call, stmt, kIbBadStmtHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_dsql_sql_info(status, s.Fb(), itemLength, items, bufferLength, buffer));
}

// ---- blobs

IB_API IbStatus isc_create_blob2(IbStatus* status, IbHandle* db, IbHandle* tr, IbHandle* blob,
                                 IbQuad* id, int16_t bpbLength, const char* bpb) {
  Call call("isc_create_blob2", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  Cell b(call, blob, kIbBadSegstrHandle);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_create_blob2(status, d.Fb(), t.Fb(), b.Fb(), id, bpbLength, bpb);
  if (result == 0) {
    Handles().AddBlob(*b.Fb(), *d.Fb());
    Remember(kIbTestSegments, "", 0);
  }
  return call.Done(result);
}

IB_API IbStatus isc_open_blob2(IbStatus* status, IbHandle* db, IbHandle* tr, IbHandle* blob,
                               IbQuad* id, uint16_t bpbLength, const uint8_t* bpb) {
  Call call("isc_open_blob2", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  Cell b(call, blob, kIbBadSegstrHandle);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_open_blob2(status, d.Fb(), t.Fb(), b.Fb(), id, bpbLength, bpb);
  if (result == 0) Handles().AddBlob(*b.Fb(), *d.Fb());
  return call.Done(result);
}

#define IB_BLOB_CALL(name)                                    \
  IB_API IbStatus name(IbStatus* status, IbHandle* blob) {    \
    Call call(#name, status);                                 \
    Cell b(call, blob, kIbBadSegstrHandle);                   \
    if (call.Failed()) return call.Result();                  \
    FbHandle handle = *b.Fb();                                \
    IbStatus result = Fb().name(status, b.Fb());              \
    if (result == 0) Handles().ForgetBlob(handle);            \
    return call.Done(result);                                 \
  }
IB_BLOB_CALL(isc_close_blob)
IB_BLOB_CALL(isc_cancel_blob)
#undef IB_BLOB_CALL

IB_API IbStatus isc_get_segment(IbStatus* status, IbHandle* blob, uint16_t* actual,
                                uint16_t bufferLength, char* buffer) {
  Call call("isc_get_segment", status);
  Cell b(call, blob, kIbBadSegstrHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_get_segment(status, b.Fb(), actual, bufferLength, buffer));
}

IB_API IbStatus isc_put_segment(IbStatus* status, IbHandle* blob, uint16_t length,
                                const char* buffer) {
  Call call("isc_put_segment", status);
  Cell b(call, blob, kIbBadSegstrHandle);
  if (call.Failed()) return call.Result();
  IbStatus result = Fb().isc_put_segment(status, b.Fb(), length, buffer);
  if (result == 0) {
    const unsigned char put[2] = {uint8_t(length & 0xFF), uint8_t(length >> 8)};
    RememberMore(kIbTestSegments, put, sizeof put);
  }
  return call.Done(result);
}

IB_API IbStatus isc_seek_blob(IbStatus* status, IbHandle* blob, int16_t mode, IbLong offset,
                              IbLong* result) {
  Call call("isc_seek_blob", status);
  Cell b(call, blob, kIbBadSegstrHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_seek_blob(status, b.Fb(), mode, offset, result));
}

IB_API IbStatus isc_blob_info(IbStatus* status, IbHandle* blob, int16_t itemLength,
                              const char* items, int16_t bufferLength, char* buffer) {
  Call call("isc_blob_info", status);
  Cell b(call, blob, kIbBadSegstrHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_blob_info(status, b.Fb(), itemLength, items, bufferLength, buffer));
}

IB_API IbStatus isc_blob_lookup_desc(IbStatus* status, IbHandle* db, IbHandle* tr,
                                     const uint8_t* relation, const uint8_t* field,
                                     IbBlobDesc* desc, uint8_t* global) {
  Call call("isc_blob_lookup_desc", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_blob_lookup_desc(status, d.Fb(), t.Fb(), relation, field, desc, global));
}

IB_API void isc_blob_default_desc(IbBlobDesc* desc, const uint8_t* relation, const uint8_t* field) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_blob_default_desc(desc, relation, field);
}

IB_API IbStatus isc_blob_gen_bpb(IbStatus* status, const IbBlobDesc* to, const IbBlobDesc* from,
                                 uint16_t bufferLength, uint8_t* buffer, uint16_t* length) {
  Call call("isc_blob_gen_bpb", status);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_blob_gen_bpb(status, to, from, bufferLength, buffer, length));
}

IB_API IbStatus isc_blob_set_desc(IbStatus* status, const uint8_t* relation, const uint8_t* field,
                                  int16_t subtype, int16_t charset, int16_t segmentSize,
                                  IbBlobDesc* desc) {
  Call call("isc_blob_set_desc", status);
  if (call.Failed()) return call.Result();
  return call.Done(
      Fb().isc_blob_set_desc(status, relation, field, subtype, charset, segmentSize, desc));
}

// ---- arrays: the plain forms pass through, the "2" forms translate the
// descriptor to the plain layout and back.

IB_API IbStatus isc_array_lookup_bounds(IbStatus* status, IbHandle* db, IbHandle* tr,
                                        const char* relation, const char* field,
                                        IbArrayDesc* desc) {
  Call call("isc_array_lookup_bounds", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_array_lookup_bounds(status, d.Fb(), t.Fb(), relation, field, desc));
}

IB_API IbStatus isc_array_lookup_desc(IbStatus* status, IbHandle* db, IbHandle* tr,
                                      const char* relation, const char* field, IbArrayDesc* desc) {
  Call call("isc_array_lookup_desc", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_array_lookup_desc(status, d.Fb(), t.Fb(), relation, field, desc));
}

// Firebird describes a text slice to the server without a character set, and
// the server then takes the attachment's: on a UTF8 attachment the stored
// bytes of an element no longer fit their length ("string right truncation").
// InterBase hands the stored bytes over as they are, so a text slice goes out
// described in its column's own character set.
constexpr uint8_t kBlrText = 14, kBlrText2 = 15, kBlrVarying = 37, kBlrVarying2 = 38,
                  kBlrCstring = 40, kBlrCstring2 = 41;
constexpr uint8_t kSdlVersion1 = 1, kSdlStruct = 6;

// The character set of the descriptor's column; false where it cannot be told.
static bool ColumnCharset(FbHandle db, FbHandle tr, const IbArrayDesc& desc, int16_t* charset) {
  static const char kSql[] =
      "SELECT F.RDB$CHARACTER_SET_ID FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F "
      "ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
      "WHERE R.RDB$RELATION_NAME = ? AND R.RDB$FIELD_NAME = ?";
  std::vector<char> in(IbSqldaSize(kIbSqldaVersion1, 2)), out(IbSqldaSize(kIbSqldaVersion1, 1));
  auto* inArea = reinterpret_cast<IbXSQLDA*>(in.data());
  auto* outArea = reinterpret_cast<IbXSQLDA*>(out.data());
  inArea->version = outArea->version = kIbSqldaVersion1;
  inArea->sqln = inArea->sqld = 2;
  outArea->sqln = outArea->sqld = 1;
  const char* names[2] = {desc.relation_name, desc.field_name};
  for (int i = 0; i < 2; ++i) {
    IbXSQLVAR_V1* v = IbVarV1(inArea, i);
    v->sqltype = kIbSqlText;
    v->sqllen = int16_t(strnlen(names[i], sizeof desc.field_name));
    v->sqldata = const_cast<char*>(names[i]);
  }
  int16_t id = 0, ind = 0;
  IbXSQLVAR_V1* v = IbVarV1(outArea, 0);
  v->sqltype = kIbSqlShort | 1;
  v->sqllen = sizeof id;
  v->sqldata = reinterpret_cast<char*>(&id);
  v->sqlind = &ind;
  IbStatus status[kIbStatusLength] = {};
  if (Fb().isc_dsql_exec_immed2(status, &db, &tr, 0, kSql, 3, inArea, outArea) != 0) return false;
  *charset = ind < 0 ? 0 : id;  // a column without one is NONE
  return true;
}

// The slice language Firebird would send for a text slice, with the element
// type turned into its form that names a character set; false for any other
// slice, or where the column's character set cannot be told.
static bool TextSliceSdl(FbHandle db, FbHandle tr, const IbArrayDesc& desc,
                         std::vector<uint8_t>* sdl) {
  uint8_t typed;
  switch (desc.dtype) {
    case kBlrText: typed = kBlrText2; break;
    case kBlrVarying: typed = kBlrVarying2; break;
    case kBlrCstring: typed = kBlrCstring2; break;
    default: return false;
  }
  uint8_t buffer[1024];
  int16_t bufferLength = sizeof buffer, length = 0;
  IbStatus status[kIbStatusLength] = {};
  if (Fb().isc_array_gen_sdl(status, &desc, &bufferLength, buffer, &length) != 0 || length < 4 ||
      length > int16_t(sizeof buffer) || buffer[0] != kSdlVersion1 || buffer[1] != kSdlStruct ||
      buffer[2] != 1 || buffer[3] != desc.dtype)
    return false;
  int16_t charset = 0;
  if (!ColumnCharset(db, tr, desc, &charset)) return false;
  sdl->assign(buffer, buffer + 3);
  sdl->push_back(typed);
  sdl->push_back(uint8_t(charset & 0xFF));
  sdl->push_back(uint8_t((charset >> 8) & 0xFF));
  sdl->insert(sdl->end(), buffer + 4, buffer + length);
  return true;
}

// Firebird's own slice call, a text slice described with its character set.
static IbStatus FbSlice(bool put, IbStatus* status, FbHandle* db, FbHandle* tr, IbQuad* id,
                        const IbArrayDesc* desc, void* slice, IbLong* length) {
  std::vector<uint8_t> sdl;
  if (!desc || !length || !TextSliceSdl(*db, *tr, *desc, &sdl))
    return put ? Fb().isc_array_put_slice(status, db, tr, id, desc, slice, length)
               : Fb().isc_array_get_slice(status, db, tr, id, desc, slice, length);
  int16_t sdlLength = int16_t(sdl.size());
  if (put)
    return Fb().isc_put_slice(status, db, tr, id, sdlLength, sdl.data(), 0, nullptr, *length, slice);
  return Fb().isc_get_slice(status, db, tr, id, sdlLength, sdl.data(), 0, nullptr, *length, slice,
                            length);
}

IB_API IbStatus isc_array_get_slice(IbStatus* status, IbHandle* db, IbHandle* tr, IbQuad* id,
                                    const IbArrayDesc* desc, void* slice, IbLong* length) {
  Call call("isc_array_get_slice", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(FbSlice(false, status, d.Fb(), t.Fb(), id, desc, slice, length));
}

IB_API IbStatus isc_array_put_slice(IbStatus* status, IbHandle* db, IbHandle* tr, IbQuad* id,
                                    const IbArrayDesc* desc, void* slice, IbLong* length) {
  Call call("isc_array_put_slice", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  return call.Done(FbSlice(true, status, d.Fb(), t.Fb(), id, desc, slice, length));
}

IB_API IbStatus isc_array_set_desc(IbStatus* status, const char* relation, const char* field,
                                   const int16_t* type, const int16_t* length,
                                   const int16_t* dimensions, IbArrayDesc* desc) {
  Call call("isc_array_set_desc", status);
  if (call.Failed()) return call.Result();
  return call.Done(
      Fb().isc_array_set_desc(status, relation, field, type, length, dimensions, desc));
}

IB_API IbStatus isc_array_gen_sdl(IbStatus* status, const IbArrayDesc* desc, int16_t* bufferLength,
                                  uint8_t* buffer, int16_t* length) {
  Call call("isc_array_gen_sdl", status);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_array_gen_sdl(status, desc, bufferLength, buffer, length));
}

// A version-2 descriptor handed in must say so.
static bool CheckArrayDesc(Call& call, const IbArrayDescV2* desc, IbArrayDesc* plain) {
  if (call.Failed()) return false;
  if (!desc || desc->version != kIbArrayDescVersion2) {
    call.Fail({kIbArgGds, kIbRandom, kIbArgString, reinterpret_cast<IbStatus>(kArrayDescVersionText), kIbArgEnd});
    return false;
  }
  ArrayDescToV1(*desc, plain);
  return true;
}

// Firebird's lookup names the missing column in the status vector by a
// pointer into the descriptor it fills, so that descriptor must outlive the
// call: it is the thread's own, cleared for each lookup.
static IbArrayDesc& LookupDesc() {
  static thread_local IbArrayDesc desc;
  desc = {};
  return desc;
}

IB_API IbStatus isc_array_lookup_bounds2(IbStatus* status, IbHandle* db, IbHandle* tr,
                                         const char* relation, const char* field,
                                         IbArrayDescV2* desc) {
  Call call("isc_array_lookup_bounds2", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  IbArrayDesc& plain = LookupDesc();
  IbStatus result = Fb().isc_array_lookup_bounds(status, d.Fb(), t.Fb(), relation, field, &plain);
  if (result == 0 && desc) {
    ArrayDescToV2(plain, desc);
    BooleanElementAsInterBase(desc);
  }
  return call.Done(result);
}

IB_API IbStatus isc_array_lookup_desc2(IbStatus* status, IbHandle* db, IbHandle* tr,
                                       const char* relation, const char* field,
                                       IbArrayDescV2* desc) {
  Call call("isc_array_lookup_desc2", status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  if (call.Failed()) return call.Result();
  IbArrayDesc& plain = LookupDesc();
  IbStatus result = Fb().isc_array_lookup_desc(status, d.Fb(), t.Fb(), relation, field, &plain);
  if (result == 0 && desc) {
    ArrayDescToV2(plain, desc);
    BooleanElementAsInterBase(desc);
  }
  return call.Done(result);
}

// One slice call of the "2" forms. A Boolean slice reaches Firebird narrowed
// to a byte an element and comes back widened to InterBase's 16 bits; the
// length cell counts the caller's bytes throughout.
static IbStatus ArraySlice2(const char* entry, bool put, IbStatus* status, IbHandle* db,
                            IbHandle* tr, IbQuad* id, const IbArrayDescV2* desc, void* slice,
                            IbLong* length) {
  Call call(entry, status);
  Cell d(call, db, kIbBadDbHandle);
  Cell t(call, tr, kIbBadTransHandle);
  IbArrayDesc plain;
  if (!CheckArrayDesc(call, desc, &plain)) return call.Result();
  if (!BooleanElementForFirebird(&plain) || !slice || !length)
    return call.Done(FbSlice(put, status, d.Fb(), t.Fb(), id, &plain, slice, length));
  size_t elements = size_t(std::max<IbLong>(*length, 0)) / 2;
  std::vector<uint8_t> bytes =
      put ? NarrowBooleans(slice, elements) : std::vector<uint8_t>(elements);
  IbLong fbLength = IbLong(elements);
  auto slot = put ? Fb().isc_array_put_slice : Fb().isc_array_get_slice;
  IbStatus result = slot(status, d.Fb(), t.Fb(), id, &plain, bytes.data(), &fbLength);
  if (result == 0 && !put) WidenBooleans(bytes, slice, elements);
  if (result == 0) *length = 2 * fbLength;
  return call.Done(result);
}

IB_API IbStatus isc_array_get_slice2(IbStatus* status, IbHandle* db, IbHandle* tr, IbQuad* id,
                                     const IbArrayDescV2* desc, void* slice, IbLong* length) {
  return ArraySlice2("isc_array_get_slice2", false, status, db, tr, id, desc, slice, length);
}

IB_API IbStatus isc_array_put_slice2(IbStatus* status, IbHandle* db, IbHandle* tr, IbQuad* id,
                                     const IbArrayDescV2* desc, void* slice, IbLong* length) {
  return ArraySlice2("isc_array_put_slice2", true, status, db, tr, id, desc, slice, length);
}

IB_API IbStatus isc_array_set_desc2(IbStatus* status, const char* relation, const char* field,
                                    const int16_t* type, const int16_t* length,
                                    const int16_t* dimensions, IbArrayDescV2* desc) {
  Call call("isc_array_set_desc2", status);
  if (call.Failed()) return call.Result();
  IbArrayDesc plain = {};
  IbStatus result =
      Fb().isc_array_set_desc(status, relation, field, type, length, dimensions, &plain);
  if (result == 0 && desc) ArrayDescToV2(plain, desc);
  return call.Done(result);
}

IB_API IbStatus isc_array_gen_sdl2(IbStatus* status, const IbArrayDescV2* desc,
                                   int16_t* bufferLength, uint8_t* buffer, int16_t* length) {
  Call call("isc_array_gen_sdl2", status);
  IbArrayDesc plain;
  if (!CheckArrayDesc(call, desc, &plain)) return call.Result();
  return call.Done(Fb().isc_array_gen_sdl(status, &plain, bufferLength, buffer, length));
}

// ---- errors and value helpers

IB_API IbLong isc_sqlcode(const IbStatus* status) {
  ProgramErrnoKept errnoKept;
  return Fb().loaded ? Fb().isc_sqlcode(status) : -999;
}

IB_API void isc_sql_interprete(int16_t sqlcode, char* buffer, int16_t length) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_sql_interprete(sqlcode, buffer, length);
}

IB_API IbLong isc_interprete(char* buffer, const IbStatus** vector) {
  ProgramErrnoKept errnoKept;
  return Fb().loaded ? Fb().isc_interprete(buffer, vector) : 0;
}

IB_API IbLong isc_vax_integer(const char* bytes, int16_t length) {
  ProgramErrnoKept errnoKept;
  return Fb().loaded ? Fb().isc_vax_integer(bytes, length) : 0;
}

IB_API void isc_decode_date(const IbQuad* value, void* tm) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_decode_date(value, tm);
}
IB_API void isc_encode_date(const void* tm, IbQuad* value) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_encode_date(tm, value);
}
IB_API void isc_decode_sql_date(const int32_t* value, void* tm) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_decode_sql_date(value, tm);
}
IB_API void isc_decode_sql_time(const uint32_t* value, void* tm) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_decode_sql_time(value, tm);
}
IB_API void isc_encode_sql_date(const void* tm, int32_t* value) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_encode_sql_date(tm, value);
}
IB_API void isc_encode_sql_time(const void* tm, uint32_t* value) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_encode_sql_time(tm, value);
}

// ---- events

// Takes the answer to a request queued under IB_GDS_EVENTS=withhold.
static void DropEventAnswer(void*, uint16_t, const uint8_t*) {}

IB_API IbStatus isc_que_events(IbStatus* status, IbHandle* db, IbLong* id, int16_t length,
                               const uint8_t* events, FbEventCallback callback, void* argument) {
  Call call("isc_que_events", status, Call::Concurrent);
  Cell d(call, db, kIbBadDbHandle);
  if (call.Failed()) return call.Result();
  // The switch is read here, on the caller's thread, never on the client's
  // delivering thread.
  if (WithholdEventAnswers()) {
    callback = &DropEventAnswer;
    argument = nullptr;
  }
  if (HoldEventRequests()) HoldEventRequest();
  return call.Done(Fb().isc_que_events(status, d.Fb(), id, length, events, callback, argument));
}

IB_API IbStatus isc_cancel_events(IbStatus* status, IbHandle* db, IbLong* id) {
  Call call("isc_cancel_events", status, Call::Concurrent);
  Cell d(call, db, kIbBadDbHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_cancel_events(status, d.Fb(), id));
}

IB_API void isc_event_counts(uint32_t* counts, int16_t length, uint8_t* before,
                             const uint8_t* after) {
  ProgramErrnoKept errnoKept;
  if (Fb().loaded) Fb().isc_event_counts(counts, length, before, after);
}

// Up to 15 event names, as the client API allows.
IB_API IbLong isc_event_block(uint8_t** events, uint8_t** results, uint16_t count, ...) {
  ProgramErrnoKept errnoKept;
  if (!Fb().loaded) return 0;
  const char* names[15] = {};
  va_list args;
  // The client API fixes the count's type, unsigned short, which a call
  // promotes; on the ABIs the client runs on, va_start finds the variable
  // arguments by register and stack counts, not by that type.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(args, count);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  for (unsigned i = 0; i < count && i < 15; ++i) names[i] = va_arg(args, const char*);
  va_end(args);
  return Fb().isc_event_block(events, results, uint16_t(count > 15 ? 15 : count), names[0],
                              names[1], names[2], names[3], names[4], names[5], names[6], names[7],
                              names[8], names[9], names[10], names[11], names[12], names[13],
                              names[14]);
}

IB_API IbLong isc_free(char* block) {
  ProgramErrnoKept errnoKept;
  return Fb().loaded ? Fb().isc_free(block) : 0;
}

// ---- services

IB_API IbStatus isc_service_attach(IbStatus* status, uint16_t nameLength, const char* name,
                                   IbHandle* service, uint16_t spbLength, const char* spb) {
  Call call("isc_service_attach", status);
  Cell s(call, service, kIbBadSvcHandle);
  if (call.Failed()) return call.Result();
  ProgramSignalsKept signalsKept(FirebirdCode());
  return call.Done(Fb().isc_service_attach(status, nameLength, name, s.Fb(), spbLength, spb));
}

IB_API IbStatus isc_service_detach(IbStatus* status, IbHandle* service) {
  Call call("isc_service_detach", status);
  Cell s(call, service, kIbBadSvcHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_service_detach(status, s.Fb()));
}

IB_API IbStatus isc_service_query(IbStatus* status, IbHandle* service, IbLong* reserved,
                                  uint16_t sendLength, const char* send, uint16_t requestLength,
                                  const char* request, uint16_t bufferLength, char* buffer) {
  Call call("isc_service_query", status);
  Cell s(call, service, kIbBadSvcHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_service_query(status, s.Fb(), reserved, sendLength, send, requestLength,
                                          request, bufferLength, buffer));
}

IB_API IbStatus isc_service_start(IbStatus* status, IbHandle* service, IbLong* reserved,
                                  uint16_t length, const char* spb) {
  Call call("isc_service_start", status);
  Cell s(call, service, kIbBadSvcHandle);
  if (call.Failed()) return call.Result();
  return call.Done(Fb().isc_service_start(status, s.Fb(), reserved, length, spb));
}

// ---- test-only entry points

IB_API int ibtest_remembered(int what, void* buffer, int size) {
  return Remembered(what, buffer, size);
}

IB_API long ibtest_calls(const char* entry) { return CallsOf(entry); }

IB_API long ibtest_held_events() { return HeldEventRequests(); }

IB_API long ibtest_overlapping_calls() { return Handles().Overlaps(); }

IB_API long ibtest_interrupted_calls() { return ProgramErrnoKept::InterruptedCalls(); }

IB_API void ibtest_setenv(const char* name, const char* value) { SetSwitch(name, value); }

IB_API long ibtest_release_events() { return ReleaseEventRequests(); }

IB_API int ibtest_create_database(const char* name, const char* charset, char* path, int pathSize,
                                  char* error, int errorSize) {
  auto copy = [](const std::string& text, char* to, int size) {
    if (!to || size <= 0) return;
    size_t n = std::min(text.size(), size_t(size - 1));
    memcpy(to, text.data(), n);
    to[n] = 0;
  };
  try {
    std::string made = CreateTestDatabase(name ? name : "", charset ? charset : "");
    copy(made, path, pathSize);
    copy("", error, errorSize);
    return 0;
  } catch (const std::exception& e) {
    copy(e.what(), error, errorSize);
    return -1;
  }
}
