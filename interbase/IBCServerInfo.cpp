// The server's version text parsed, bytes per character by character set,
// and the character-set query with the names it accepts.
#include "interbase/IBCServerInfo.h"

#include <map>
#include <mutex>
#include <utility>

#include "interbase/IBCConsts.h"
#include "interbase/IBCError.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseServerVersion(const std::string& Full, std::string& Version, int32_t& Major,
                        int32_t& Minor) {
  if (Full.size() < 7) return false;
  // Positions count from 1, as in "WI-V7.5.1.80": dot is the first ".",
  // last the character before the first blank (the whole text when there is
  // none or it leads).
  const size_t dotAt = Full.find('.');
  const int dot = dotAt == std::string::npos ? 0 : int(dotAt) + 1;
  const size_t blankAt = Full.find(' ');
  const int last = blankAt == std::string::npos || blankAt == 0 ? int(Full.size()) : int(blankAt);
  // The major number is the one or two characters before the dot.
  int i = dot - 1;
  if (i > 1 && i <= last && IsDigit(Full[size_t(i - 2)])) --i;
  if (i < 1 || last < i) return false;
  const int32_t major = StrToInt(Full.substr(size_t(i - 1), size_t(dot - i)));
  const int32_t minor = StrToInt(Full.substr(size_t(dot), 1));
  Version = Full.substr(size_t(i - 1), size_t(last - i + 1));
  Major = major;
  Minor = minor;
  return true;
}

uint16_t CharsetCharLength(int32_t Id, const std::string& FieldName, int32_t ServerMajor) {
  switch (Id & 0xFF) {
    case 3:
      return FieldName.compare(0, 4, "RDB$") == 0 && (ServerMajor < 2 || ServerMajor > 7) ? 1 : 3;
    case 4:
    case 59:
      return 4;
    case 5:
    case 6:
    case 8:
    case 44:
    case 56:
    case 57:
    case 64:
      return 2;
    default:
      return 1;
  }
}

bool IsValidCharsetName(const std::string& Name) {
  if (Name.empty() || Name.size() > 31) return false;
  for (char c : Name)
    if (!IsDigit(c) && c != '_' && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
      return false;
  return true;
}

std::string CharsetQuery(const std::string& Charset) {
  if (!Charset.empty() && !IsValidCharsetName(Charset))
    RaiseError(Format(SInvalidCharsetName, {Charset}));
  std::string sql =
      "SELECT CST.RDB$CHARACTER_SET_ID CONN_CH, CST.RDB$BYTES_PER_CHARACTER CONN_CH_LEN,\r\n"
      "DB.RDB$CHARACTER_SET_NAME DB_CH, DB_CST.RDB$BYTES_PER_CHARACTER DB_CH_LEN, "
      "DB_CST.RDB$CHARACTER_SET_ID DB_CH_ID\r\n"
      "FROM RDB$CHARACTER_SETS CST, RDB$DATABASE DB, RDB$CHARACTER_SETS DB_CST\r\n"
      "WHERE ((DB_CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR "
      "((DB_CST.RDB$CHARACTER_SET_NAME = 'NONE') AND (DB.RDB$CHARACTER_SET_NAME IS NULL) AND "
      "NOT(DB.RDB$RELATION_ID IS NULL)))\r\n";
  if (!Charset.empty())
    sql += "AND (CST.RDB$CHARACTER_SET_NAME = UPPER('" + Charset + "'))";
  else
    sql +=
        "AND ((CST.RDB$CHARACTER_SET_NAME = DB.RDB$CHARACTER_SET_NAME) OR "
        "((CST.RDB$CHARACTER_SET_NAME = 'NONE') AND (DB.RDB$CHARACTER_SET_NAME IS NULL) AND "
        "NOT(DB.RDB$RELATION_ID IS NULL)))";
  return sql;
}

namespace {

// Never freed: a connect may come while the process exits. Bounded: past
// MaxAnswers (a process that visits many databases) every answer goes and
// the query is asked again.
struct TAnswerStore {
  static constexpr size_t MaxAnswers = 256;
  std::mutex Lock;
  // By database key, then by character set asked for.
  std::map<std::string, std::map<std::string, std::vector<TCharsetRow>>> Answers;
  size_t Count = 0;
};

TAnswerStore& Store() {
  static TAnswerStore* store = new TAnswerStore();
  return *store;
}

}  // namespace

std::string TCharsetAnswers::DatabaseKey(const std::string& Library, const std::string& Path) {
  // A name of a library holds no NUL; the two parts cannot run together.
  std::string key = Library;
  key += '\0';
  key += Path;
  return key;
}

bool TCharsetAnswers::Find(const std::string& Database, const std::string& Charset,
                           std::vector<TCharsetRow>& Rows) {
  TAnswerStore& store = Store();
  const std::lock_guard<std::mutex> guard(store.Lock);
  const auto database = store.Answers.find(Database);
  if (database == store.Answers.end()) return false;
  const auto answer = database->second.find(Charset);
  if (answer == database->second.end()) return false;
  Rows = answer->second;
  return true;
}

void TCharsetAnswers::Keep(const std::string& Database, const std::string& Charset,
                           const std::vector<TCharsetRow>& Rows) {
  TAnswerStore& store = Store();
  const std::lock_guard<std::mutex> guard(store.Lock);
  if (store.Count >= TAnswerStore::MaxAnswers) {
    store.Answers.clear();
    store.Count = 0;
  }
  if (store.Answers[Database].insert_or_assign(Charset, Rows).second) ++store.Count;
}

void TCharsetAnswers::Forget(const std::string& Database) {
  TAnswerStore& store = Store();
  const std::lock_guard<std::mutex> guard(store.Lock);
  const auto database = store.Answers.find(Database);
  if (database == store.Answers.end()) return;
  store.Count -= database->second.size();
  store.Answers.erase(database);
}
