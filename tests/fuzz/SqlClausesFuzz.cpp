// Fuzzes the SQL lexers and the clause editing: any text lexes to its end or
// is refused with the lexer's error; AddWhere, SetWhere and SetOrderBy give
// a text that lexes when the statement did, and a marker condition always
// lands as an identifier of its own, never in a comment or a literal. The
// SQL information's readers of names and tables run on the same texts.
#include <memory>
#include <string>

#include "dataaccess/CRSQLInfo.h"
#include "foundation/CRParser.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"
#include "runtime/Text.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr const char* Marker = "FUZZMARK";

// The lexemes of SQL until the end; false when the lexer refuses a character.
// Count gets the number of identifiers that are the marker.
bool Lex(TSQLParserClass parserClass, const std::string& sql, int& count) {
  count = 0;
  std::unique_ptr<TSQLParser> parser = parserClass(sql);
  parser->SkipComments = false;
  std::string text;
  try {
    for (int code = parser->GetNext(text); code != LexemeEnd; code = parser->GetNext(text)) {
      if (code == LexemeIdentifier && UpperCase(text) == Marker) ++count;
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// An edit of a statement that lexes must lex; with the marker, the marker must
// stand once, as an identifier, unless the edit left the text as it was.
void CheckEdit(TSQLParserClass parserClass, const std::string& what, const std::string& sql,
               const std::string& edited, bool marked, std::string_view input) {
  int count = 0;
  if (!Lex(parserClass, edited, count))
    FuzzFail(what + " gave a text that does not lex: " + edited, input);
  if (marked && edited != sql && count != 1)
    FuzzFail(what + " put the condition in a comment or literal: " + edited, input);
}

template <typename Edit>
void TryEdit(TSQLParserClass parserClass, const std::string& what, const std::string& sql,
             bool marked, std::string_view input, Edit edit) {
  std::string edited;
  try {
    edited = edit();
  } catch (const Exception&) {
    return;  // refused cleanly
  }
  CheckEdit(parserClass, what, sql, edited, marked, input);
}

void EditClauses(TSQLParserClass parserClass, const std::string& sql, const std::string& other,
                 std::string_view input) {
  int count = 0;
  if (!Lex(parserClass, sql, count)) return;
  // Only a statement that leaves a marker after a line break as its own
  // identifier is closed: an unclosed quote or block comment swallows any
  // text added to its end.
  int probe = 0;
  const bool closed = count == 0 && Lex(parserClass, sql + "\n" + Marker, probe) && probe == 1;
  const std::string condition = std::string(Marker) + " = 1";
  for (bool skipComments : {false, true}) {
    if (closed) {
      TryEdit(parserClass, "AddWhere", sql, true, input, [&] {
        return AddWhere(sql, condition, parserClass, skipComments, "");
      });
      TryEdit(parserClass, "SetWhere", sql, true, input, [&] {
        return SetWhere(sql, condition, parserClass, skipComments, "");
      });
    }
    // A condition of the input's own is only required to keep the text lexing
    // when it is closed as well.
    int ignored = 0;
    if (closed && Lex(parserClass, other, ignored) &&
        Lex(parserClass, other + "\n" + Marker, ignored) && ignored == 1) {
      TryEdit(parserClass, "AddWhere", sql, false, input, [&] {
        return AddWhere(sql, other, parserClass, skipComments, "");
      });
      TryEdit(parserClass, "SetWhere", sql, false, input, [&] {
        return SetWhere(sql, other, parserClass, skipComments, "");
      });
    }
  }
  if (closed) {
    TryEdit(parserClass, "SetOrderBy", sql, true, input,
            [&] { return SetOrderBy(sql, Marker, parserClass); });
  }
  TryEdit(parserClass, "SetOrderBy(empty)", sql, false, input,
          [&] { return SetOrderBy(sql, "", parserClass); });
  try {
    GetWhereCondition(sql, parserClass, true, "");
    GetFromClause(sql, parserClass, false, "&");
  } catch (const Exception&) {
  }
}

// The SQL information's readers: they either read or raise the project's
// error; a name quoted reads back unquoted.
void ReadSQLInfo(TSQLParserClass parserClass, const std::string& sql, const std::string& name,
                 std::string_view input) {
  std::unique_ptr<TSQLInfo> info = TIBCSQLInfo::Create(parserClass);
  try {
    TCRTablesInfo tables;
    info->ParseTablesInfo(sql, tables);
  } catch (const Exception&) {
  }
  try {
    TCRColumnsInfo columns;
    info->ParseColumnsInfo(sql, columns);
  } catch (const Exception&) {
  }
  try {
    TSQLObjectInfo object;
    info->SplitObjectName(name, object);
    info->NormalizeName(name, true, false);
    info->NormalizeName(name, false, true);
  } catch (const Exception&) {
  }
  if (name.find('"') == std::string::npos && !name.empty()) {
    const std::string quoted = info->Quote(name);
    if (info->UnQuote(quoted) != name) FuzzFail("quoted name reads back differently", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  if (Size > 2048) return 0;  // longer texts find nothing new, only take time
  const std::vector<std::string> parts = SplitInput(input, 2);
  const std::string& sql = parts[0];
  const std::string other = parts.size() > 1 ? parts[1] : std::string();
  for (TSQLParserClass parserClass : {&TSQLParser::Create, &TIBCParser::Create}) {
    EditClauses(parserClass, sql, other, input);
    ReadSQLInfo(parserClass, sql, other, input);
  }
  return 0;
}
