// What the stand-in client knows of the handles it handed out: the attachment
// of each statement (also for InterBase's cancel of a statement, which
// Firebird offers only per attachment) and blob, the attachments of each open
// transaction, and
// the handles of attachments whose connection was lost, each answering the
// code of that loss.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "tests/support/FirebirdApi.h"
#include "tests/support/InterBaseApi.h"

enum class HandleKind { Attachment, Transaction, Statement, Blob, Other };

// The kind of handle a call's bad-handle code names.
HandleKind KindOfBadHandle(IbStatus badHandle);

// The codes after which an InterBase client treats the connection as gone.
bool IsConnectionLostCode(IbStatus code);

// What a simulated loss must undo in the engine, and the callers' statement
// cells that Firebird clears while it detaches.
struct Loss {
  std::vector<FbHandle> transactions;
  std::vector<std::pair<FbHandle, IbHandle*>> statementCells;
};

class HandleRegistry {
public:
  // An attachment the engine just handed out: open, and no longer a lost one.
  void AddAttachment(FbHandle db);

  void AddStatement(FbHandle stmt, FbHandle db, IbHandle* cell);
  void ForgetStatement(FbHandle stmt);
  // 0 when the statement is unknown.
  FbHandle StatementAttachment(FbHandle stmt);
  void AddBlob(FbHandle blob, FbHandle db);
  void ForgetBlob(FbHandle blob);
  void AddTransaction(FbHandle tr, std::vector<FbHandle> dbs);
  void ForgetTransaction(FbHandle tr);
  // The number of open transactions on an attachment.
  int OpenTransactions(FbHandle db);
  // After a detach: the attachment's statements and blobs are gone.
  void ForgetAttachment(FbHandle db);
  // Whether the stand-in handed the attachment out and has not seen it end.
  bool Attached(FbHandle db);

  // The attachments a handle belongs to (none for 0 or an unknown handle).
  std::vector<FbHandle> Attachments(HandleKind kind, FbHandle handle);
  // The code a handle of a lost attachment answers, else 0.
  IbStatus LostCode(HandleKind kind, FbHandle handle);
  // Marks the attachment and every handle of it lost with code; answers what
  // the engine must roll back and which statement cells to keep.
  Loss MarkLost(FbHandle db, IbStatus code);

  // A call of the library working on the attachment from now until its
  // LeaveCall; one that comes while another call is inside on the same
  // attachment counts as an overlap. An InterBase client runs one call at a
  // time on an attachment: a caller that lets two in at once is at fault.
  void EnterCall(FbHandle db);
  void LeaveCall(FbHandle db);
  // The overlaps counted since the library was loaded.
  long Overlaps();

private:
  struct Owned {
    FbHandle db;
    IbHandle* cell;
  };
  std::mutex mutex_;
  std::set<FbHandle> attachments_;
  std::map<FbHandle, Owned> statements_;
  std::map<FbHandle, FbHandle> blobs_;
  std::map<FbHandle, std::vector<FbHandle>> transactions_;
  std::map<std::pair<HandleKind, FbHandle>, IbStatus> lost_;
  std::map<FbHandle, int> inCall_;  // the calls inside, by attachment
  long overlaps_ = 0;
};

// Never destroyed: calls may still arrive while the process exits.
HandleRegistry& Handles();
