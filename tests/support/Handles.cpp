// The stand-in client's handle registry: owners of statements, blobs and
// transactions, and the handles of lost attachments.
#include "tests/support/Handles.h"

#include <algorithm>

// Any status code other than the four bad-handle codes maps to Other, for which LostCode answers 0
// and Attachments answers an empty list.
HandleKind KindOfBadHandle(IbStatus badHandle) {
  switch (badHandle) {
    case kIbBadDbHandle:
      return HandleKind::Attachment;
    case kIbBadTransHandle:
      return HandleKind::Transaction;
    case kIbBadStmtHandle:
      return HandleKind::Statement;
    case kIbBadSegstrHandle:
      return HandleKind::Blob;
    default:
      return HandleKind::Other;
  }
}

bool IsConnectionLostCode(IbStatus code) {
  switch (code) {
    case 335544528:  // shutdown
    case 335544648:  // conn_lost
    case 335544721:  // network_error
    case 335544726:  // net_read_err
    case 335544727:  // net_write_err
    case 335544741:  // lost_db_connection
    case 335544856:  // att_shutdown
      return true;
    default:
      return false;
  }
}

// Erasing the lost entry lets a handle value the engine hands out again count as live, instead of
// still answering the old loss code; the other Add methods do the same for their kinds.
void HandleRegistry::AddAttachment(FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  attachments_.insert(db);
  lost_.erase({HandleKind::Attachment, db});
}

// The cell is the caller's own handle cell, kept so that MarkLost can hand it back in
// Loss.statementCells.
void HandleRegistry::AddStatement(FbHandle stmt, FbHandle db, IbHandle* cell) {
  std::lock_guard<std::mutex> lock(mutex_);
  statements_[stmt] = {db, cell};
  lost_.erase({HandleKind::Statement, stmt});
}

void HandleRegistry::ForgetStatement(FbHandle stmt) {
  std::lock_guard<std::mutex> lock(mutex_);
  statements_.erase(stmt);
}

FbHandle HandleRegistry::StatementAttachment(FbHandle stmt) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = statements_.find(stmt);
  return it == statements_.end() ? 0 : it->second.db;
}

void HandleRegistry::AddBlob(FbHandle blob, FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobs_[blob] = db;
  lost_.erase({HandleKind::Blob, blob});
}

void HandleRegistry::ForgetBlob(FbHandle blob) {
  std::lock_guard<std::mutex> lock(mutex_);
  blobs_.erase(blob);
}

void HandleRegistry::AddTransaction(FbHandle tr, std::vector<FbHandle> dbs) {
  std::lock_guard<std::mutex> lock(mutex_);
  transactions_[tr] = std::move(dbs);
  lost_.erase({HandleKind::Transaction, tr});
}

void HandleRegistry::ForgetTransaction(FbHandle tr) {
  std::lock_guard<std::mutex> lock(mutex_);
  transactions_.erase(tr);
}

// Counts each transaction whose attachment list contains db. Example: with T1 on [A, B] and T2 on
// [B], A gives 1 and B gives 2.
int HandleRegistry::OpenTransactions(FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(std::count_if(transactions_.begin(), transactions_.end(), [db](const auto& entry) {
    return std::find(entry.second.begin(), entry.second.end(), db) != entry.second.end();
  }));
}

// Only statements and blobs are dropped here; transactions stay registered until
// ForgetTransaction, and no lost entry is written or cleared.
void HandleRegistry::ForgetAttachment(FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  attachments_.erase(db);
  std::erase_if(statements_, [db](const auto& entry) { return entry.second.db == db; });
  std::erase_if(blobs_, [db](const auto& entry) { return entry.second == db; });
}

std::vector<FbHandle> HandleRegistry::Attachments(HandleKind kind, FbHandle handle) {
  // A 0 handle returns before the lock is taken, so it never reaches the maps.
  if (!handle) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  switch (kind) {
    // An attachment handle answers itself without checking attachments_, so it is answered even
    // after a detach or a loss.
    case HandleKind::Attachment:
      return {handle};
    case HandleKind::Transaction: {
      auto it = transactions_.find(handle);
      return it == transactions_.end() ? std::vector<FbHandle>() : it->second;
    }
    case HandleKind::Statement: {
      auto it = statements_.find(handle);
      return it == statements_.end() ? std::vector<FbHandle>() : std::vector{it->second.db};
    }
    case HandleKind::Blob: {
      auto it = blobs_.find(handle);
      return it == blobs_.end() ? std::vector<FbHandle>() : std::vector{it->second};
    }
    default:
      return {};
  }
}

// A 0 answer means the handle is not marked lost, so a lost entry only counts if its code is
// nonzero.
IbStatus HandleRegistry::LostCode(HandleKind kind, FbHandle handle) {
  if (!handle || kind == HandleKind::Other) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lost_.find({kind, handle});
  return it == lost_.end() ? 0 : it->second;
}

bool HandleRegistry::Attached(FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  return attachments_.count(db) != 0;
}

// Each erase returns the next iterator, so entries can be removed while the loop walks the map. A
// transaction that spans db and other attachments is still marked lost and removed as a whole.
// Blobs are only marked, not listed in Loss.
Loss HandleRegistry::MarkLost(FbHandle db, IbStatus code) {
  std::lock_guard<std::mutex> lock(mutex_);
  attachments_.erase(db);
  Loss loss;
  lost_[{HandleKind::Attachment, db}] = code;
  for (auto it = transactions_.begin(); it != transactions_.end();) {
    if (std::find(it->second.begin(), it->second.end(), db) == it->second.end()) {
      ++it;
      continue;
    }
    loss.transactions.push_back(it->first);
    lost_[{HandleKind::Transaction, it->first}] = code;
    it = transactions_.erase(it);
  }
  // Each removed statement's handle and caller cell go into the Loss, paired, so the caller can
  // act on those cells.
  for (auto it = statements_.begin(); it != statements_.end();) {
    if (it->second.db != db) {
      ++it;
      continue;
    }
    loss.statementCells.emplace_back(it->first, it->second.cell);
    lost_[{HandleKind::Statement, it->first}] = code;
    it = statements_.erase(it);
  }
  for (auto it = blobs_.begin(); it != blobs_.end();) {
    if (it->second != db) {
      ++it;
      continue;
    }
    lost_[{HandleKind::Blob, it->first}] = code;
    it = blobs_.erase(it);
  }
  return loss;
}

void HandleRegistry::EnterCall(FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first call on db creates a count of 0, and the post-increment then reads it; a nonzero
  // earlier count means another call is still inside. Example: two Enters without a Leave give
  // counts 0 then 1, so overlaps_ rises by 1.
  if (inCall_[db]++ != 0) ++overlaps_;
}

void HandleRegistry::LeaveCall(FbHandle db) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = inCall_.find(db);
  // A Leave with no matching Enter is ignored; a count that drops to 0 is erased, so idle
  // attachments leave no entry.
  if (it != inCall_.end() && --it->second == 0) inCall_.erase(it);
}

long HandleRegistry::Overlaps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return overlaps_;
}

HandleRegistry& Handles() {
  // C++ runs this initialisation once, even when the first calls come on several threads at the
  // same time.
  static HandleRegistry* registry = new HandleRegistry;
  return *registry;
}
