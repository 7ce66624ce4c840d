// The declared precision of exact numerics, read from the catalogue once per
// attachment and column.
#include "tests/support/Precision.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/Handles.h"

namespace {

constexpr uint8_t kInfoSqlStmtType = 21;  // isc_info_sql_stmt_type
// Statement kinds after which the catalogue may have changed: DDL, and the
// SQL forms of start, commit and rollback, which end transactions the
// stand-in does not see ending.
constexpr int kStmtDdl = 5, kStmtStartTrans = 9, kStmtCommit = 10, kStmtRollback = 11;
// The singleton select's answer when no row matches: the column has no
// catalogue entry (an expression's, a procedure's output), and that is a
// reading too.
constexpr IbStatus kStreamEof = 335544374;  // isc_stream_eof

// One column's reading: the table and column names, and the storage type and
// scale that the describe reported, so that a column altered to another
// storage or scale by a program that bypasses this library is read anew.
std::string Key(const IbXSQLVAR& v) {
  std::string key(v.relname, size_t(std::clamp<int16_t>(v.relname_length, 0, 68)));
  key += '\0';
  key.append(v.sqlname, size_t(std::clamp<int16_t>(v.sqlname_length, 0, 68)));
  key += '\0';
  const int16_t shape[2] = {int16_t(v.sqltype & ~1), v.sqlscale};
  key.append(reinterpret_cast<const char*>(shape), sizeof shape);
  return key;
}

bool IsExactNumeric(const IbXSQLVAR& v) {
  const int16_t type = int16_t(v.sqltype & ~1);
  return (type == kIbSqlShort || type == kIbSqlLong || type == kIbSqlInt64) && v.relname_length > 0;
}

class PrecisionCache {
public:
  // Readings are stamped with the generation they were read in; a reading
  // finished after the catalogue may have changed is not kept.
  unsigned long Generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
  }
  bool Find(FbHandle db, const std::string& key, int16_t* precision) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto a = readings_.find(db);
    if (a == readings_.end()) return false;
    auto it = a->second.find(key);
    if (it == a->second.end()) return false;
    *precision = it->second;
    return true;
  }
  void Keep(FbHandle db, unsigned long generation,
            const std::vector<std::pair<std::string, int16_t>>& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    auto& kept = readings_[db];
    for (const auto& [key, precision] : read) kept[key] = precision;
  }
  void CatalogueMayHaveChanged() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    readings_.clear();
  }
  void Forget(FbHandle db) {
    std::lock_guard<std::mutex> lock(mutex_);
    readings_.erase(db);
  }

  void NoteKind(FbHandle stmt, bool changesCatalogue) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (changesCatalogue)
      catalogueStatements_.insert(stmt);
    else
      catalogueStatements_.erase(stmt);
  }
  void ForgetKind(FbHandle stmt) {
    std::lock_guard<std::mutex> lock(mutex_);
    catalogueStatements_.erase(stmt);
  }
  void Executed(FbHandle stmt, FbHandle tr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!catalogueStatements_.count(stmt)) return;
    catalogueTransactions_.insert(tr);
    // A transaction that commits each statement has changed it already.
    ++generation_;
    readings_.clear();
  }
  void Finished(FbHandle tr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!catalogueTransactions_.erase(tr)) return;
    ++generation_;
    readings_.clear();
  }

private:
  std::mutex mutex_;
  unsigned long generation_ = 0;
  std::unordered_map<FbHandle, std::map<std::string, int16_t>> readings_;
  std::set<FbHandle> catalogueStatements_;
  std::set<FbHandle> catalogueTransactions_;
};

// Never destroyed: calls may still arrive while the process exits.
PrecisionCache& Cache() {
  static PrecisionCache* cache = new PrecisionCache;
  return *cache;
}

// Reads the precisions of the columns of `vars`, one for each, in a
// read-only, read-committed transaction of its own, so that columns created
// and committed just before are seen. A column the catalogue does not know,
// or whose reading fails, reads 0; false when a reading failed (not finding
// the column is no failure).
bool ReadPrecisions(FbHandle db, const std::vector<IbXSQLVAR*>& vars,
                    std::vector<int16_t>* precisions) {
  IbStatus status[kIbStatusLength] = {};
  static const char tpb[] = {3, 8, 15, 17, 7};
  struct FbTeb {
    FbHandle* db_ptr;
    IbLong tpb_len;
    const char* tpb_ptr;
  } teb{&db, IbLong(sizeof tpb), tpb};
  FbHandle tr = 0;
  if (Firebird().isc_start_multiple(status, &tr, 1, &teb) != 0) {
    precisions->assign(vars.size(), 0);
    return false;
  }
  static const char sql[] =
      "SELECT F.RDB$FIELD_PRECISION FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F "
      "ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
      "WHERE R.RDB$RELATION_NAME = ? AND R.RDB$FIELD_NAME = ?";
  std::vector<uint64_t> in((IbSqldaSize(kIbSqldaVersion1, 2) + 7) / 8, 0);
  std::vector<uint64_t> out((IbSqldaSize(kIbSqldaVersion1, 1) + 7) / 8, 0);
  auto* inArea = reinterpret_cast<IbXSQLDA*>(in.data());
  auto* outArea = reinterpret_cast<IbXSQLDA*>(out.data());
  inArea->version = outArea->version = kIbSqldaVersion1;
  inArea->sqln = inArea->sqld = 2;
  outArea->sqln = outArea->sqld = 1;
  int16_t precision = 0;
  int16_t precisionInd = 0;
  IbXSQLVAR_V1* result = IbVarV1(outArea, 0);
  result->sqltype = kIbSqlShort | 1;
  result->sqllen = 2;
  result->sqldata = reinterpret_cast<char*>(&precision);
  result->sqlind = &precisionInd;
  bool complete = true;
  for (IbXSQLVAR* v : vars) {
    char* names[2] = {v->relname, v->sqlname};
    const int16_t lengths[2] = {v->relname_length, v->sqlname_length};
    for (int k = 0; k < 2; ++k) {
      IbXSQLVAR_V1* param = IbVarV1(inArea, k);
      param->sqltype = kIbSqlText;
      param->sqllen = std::clamp<int16_t>(lengths[k], 0, 68);
      param->sqldata = names[k];
    }
    precisionInd = -1;
    if (Firebird().isc_dsql_exec_immed2(status, &db, &tr, 0, sql, 3, inArea, outArea) != 0 &&
        status[1] != kStreamEof)
      complete = false;
    precisions->push_back(precisionInd == 0 ? precision : 0);
  }
  Firebird().isc_commit_transaction(status, &tr);
  return complete;
}

}  // namespace

void FillPrecision(FbHandle stmt, IbXSQLDA* area) {
  if (!area || area->version != kIbSqldaVersion2) return;
  const int n = std::min<int>(area->sqln, area->sqld);
  std::vector<IbXSQLVAR*> unread;
  std::vector<std::string> unreadKeys;
  FbHandle db = 0;
  for (int i = 0; i < n; ++i) {
    IbXSQLVAR* v = IbVarV2(area, i);
    v->sqlprecision = 0;
    if (!IsExactNumeric(*v)) continue;
    if (!db) db = Handles().StatementAttachment(stmt);
    if (!db) return;
    std::string key = Key(*v);
    if (Cache().Find(db, key, &v->sqlprecision)) continue;
    unread.push_back(v);
    unreadKeys.push_back(std::move(key));
  }
  if (unread.empty()) return;
  const unsigned long generation = Cache().Generation();
  std::vector<int16_t> precisions;
  const bool complete = ReadPrecisions(db, unread, &precisions);
  std::vector<std::pair<std::string, int16_t>> read;
  for (size_t i = 0; i < precisions.size(); ++i) {
    unread[i]->sqlprecision = precisions[i];
    read.emplace_back(std::move(unreadKeys[i]), precisions[i]);
  }
  // Only complete readings are kept: one whose reading failed is read again.
  // That a column has no catalogue entry is kept like a precision.
  if (complete) Cache().Keep(db, generation, read);
}

void NoteStatementKind(FbHandle stmt) {
  const char item = char(kInfoSqlStmtType);
  char reply[16] = {};
  IbStatus status[kIbStatusLength] = {};
  bool changes = true;  // a kind that cannot be told counts as a change
  if (Firebird().isc_dsql_sql_info(status, &stmt, 1, &item, sizeof reply, reply) == 0 &&
      uint8_t(reply[0]) == kInfoSqlStmtType) {
    const int length = uint8_t(reply[1]) | uint8_t(reply[2]) << 8;
    if (length >= 1 && length <= 4) {
      const int kind = int(Firebird().isc_vax_integer(reply + 3, int16_t(length)));
      changes = kind == kStmtDdl || kind == kStmtStartTrans || kind == kStmtCommit ||
                kind == kStmtRollback;
    }
  }
  Cache().NoteKind(stmt, changes);
}

void ForgetStatementKind(FbHandle stmt) { Cache().ForgetKind(stmt); }

void StatementExecuted(FbHandle stmt, FbHandle tr) { Cache().Executed(stmt, tr); }

void ImmediateStatementRan() { Cache().CatalogueMayHaveChanged(); }

void TransactionFinished(FbHandle tr) { Cache().Finished(tr); }

void ForgetPrecisions(FbHandle db) { Cache().Forget(db); }
