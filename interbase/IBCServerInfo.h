// What a connection learns of its server, worked out from the server's
// answers: the version text parsed, bytes per character of a character set,
// the character-set query and the names it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parts of a full server version text ("WI-V7.5.1.80", "LI-V10.0.1.2 X"):
// the version from the digits before the first "." up to the first blank,
// its major and its minor number. False, with the three left alone, for a
// text of fewer than 7 characters or one without a version in it; a major
// part that is not a number raises EConvertError.
bool ParseServerVersion(const std::string& Full, std::string& Version, int32_t& Major,
                        int32_t& Minor);

// Bytes per character of the character set Id (its low byte) for a field
// named FieldName on a server of major version ServerMajor: the system
// tables of servers before 2 and after 7 hold their UNICODE_FSS names in
// one byte per character.
uint16_t CharsetCharLength(int32_t Id, const std::string& FieldName, int32_t ServerMajor);

// A character-set name goes into the character-set query: only letters,
// digits and "_", 1 to 31 of them, are taken.
bool IsValidCharsetName(const std::string& Name);

// The row the character-set query gives: the connection's character set
// and its bytes per character, and the database's default one (DBCharsetNull
// when the database names none).
struct TCharsetRow {
  int32_t ConnCharsetId = 0;
  int32_t ConnCharLength = 0;
  bool DBCharsetNull = true;
  int32_t DBCharLength = 0;
  int32_t DBCharsetId = 0;
};

// The query for the connection's character set Charset, or for the
// database's own one when Charset is empty. A name that IsValidCharsetName
// refuses raises "Invalid character set name: ...".
std::string CharsetQuery(const std::string& Charset);

// The character-set query's answers, kept for the life of the process and
// shared by its threads: every connect asks it, and a database's character
// sets change only with its definition. An answer is kept under its client
// library, the database's full path and the character set asked for; a
// database created or dropped by this process, or changed by a definition
// statement run here, is asked again. A change made by another process
// (the database recreated under the same path with another default set,
// or its default set altered) is seen by a new process.
class TCharsetAnswers {
public:
  // The key of one database of one client library.
  static std::string DatabaseKey(const std::string& Library, const std::string& Path);
  // Whether an answer is kept for the character set Charset of the database
  // Database (a DatabaseKey); Rows gets it.
  static bool Find(const std::string& Database, const std::string& Charset,
                   std::vector<TCharsetRow>& Rows);
  static void Keep(const std::string& Database, const std::string& Charset,
                   const std::vector<TCharsetRow>& Rows);
  // Every answer of the database is asked again.
  static void Forget(const std::string& Database);
};
