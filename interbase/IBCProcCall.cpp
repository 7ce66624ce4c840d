// The command's stored-procedure and function calls: the call text with its
// parameters, from the command's own list or from the catalogue.
#include <algorithm>
#include <cstring>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCConsts.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCSQLInfo.h"
#include "interbase/IBCTransaction.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

constexpr const char* CRLF = "\r\n";

// Moves At past one identifier or well-formed quoted identifier of S;
// false when none starts there.
bool SkipNamePart(const std::string& S, size_t& At, char Quote) {
  // A quoted part ends at the first Quote that is not doubled, and a doubled quote is stepped over
  // as an escaped quote inside the name. For S = "a""b".x with At = 0, the scan stops at index 5
  // and At becomes 6.
  if (At < S.size() && S[At] == Quote) {
    for (size_t i = At + 1; i < S.size(); ++i) {
      if (S[i] != Quote) continue;
      if (i + 1 < S.size() && S[i + 1] == Quote) {
        ++i;
        continue;
      }
      if (i == At + 1) return false;  // "" names nothing
      At = i + 1;
      return true;
    }
    // An opening quote with no closing quote is not a name part.
    return false;
  }
  // An unquoted part must start with a character IsIdentifierChar accepts when called with true,
  // and it runs as long as the following characters pass with false.
  if (At >= S.size() || !IsIdentifierChar(S[At], true)) return false;
  while (At < S.size() && IsIdentifierChar(S[At], false)) ++At;
  return true;
}

// The caller's name is spliced into the call: only one name, or a package
// and member name, is taken.
bool IsProcName(const std::string& S, char Quote) {
  // Accepts exactly one part, or two parts joined by a single dot with nothing after them.
  // PKG.PROC passes, but A.B.C, A. and P(1) fail, because at must land on the end of S.
  size_t at = 0;
  if (!SkipNamePart(S, at, Quote)) return false;
  if (at == S.size()) return true;
  if (S[at] != '.') return false;
  ++at;
  return SkipNamePart(S, at, Quote) && at == S.size();
}

// Doubles each single quote so the text can sit inside a SQL string literal: O'K becomes 'O''K'.
std::string StringLiteral(const std::string& S) { return "'" + ReplaceAll(S, "'", "''") + "'"; }

// The columns of ArgumentsQuery: name, kind, position.
constexpr int ArgumentsQueryColumns = 3;

// The input arguments of the procedure (and, from Firebird 3, the function)
// whose catalogue name Literal gives, in position order.
std::string ArgumentsQuery(const std::string& Literal, bool Firebird3) {
  std::string sql =
      std::string("SELECT P.RDB$PARAMETER_NAME AS PARAMETER_NAME, 'PROCEDURE' AS OBJ_TYPE, "
                  "P.RDB$PARAMETER_NUMBER AS PARAM_POSITION") +
      CRLF + "FROM RDB$PROCEDURE_PARAMETERS P" + CRLF;
  // Format fills both %s with the same word, PROCEDURE or FUNCTION. The resulting CASE compares a
  // packaged object as PACKAGE.NAME and a plain one as its trimmed name, so a caller's PKG.PROC
  // can match.
  const char* packaged =
      "THEN TRIM(P.RDB$PACKAGE_NAME)||'.'||TRIM(P.RDB$%s_NAME) ELSE TRIM(P.RDB$%s_NAME) END = ";
  if (Firebird3)
    sql += "WHERE CASE WHEN P.RDB$PACKAGE_NAME IS NOT NULL " +
           Format(packaged, {"PROCEDURE", "PROCEDURE"});
  else
    sql += "WHERE P.RDB$PROCEDURE_NAME = ";
  // The procedure branch keeps only rows with parameter type 0, and Literal is spliced in as
  // already-quoted SQL text.
  sql += Literal + CRLF + "  AND P.RDB$PARAMETER_TYPE = 0 " + CRLF;
  if (Firebird3)
    sql += std::string("UNION ALL ") +
           "SELECT P.RDB$ARGUMENT_NAME AS PARAMETER_NAME , 'FUNCTION' AS OBJ_TYPE, "
           "P.RDB$ARGUMENT_POSITION AS PARAM_POSITION " +
           CRLF + "FROM RDB$FUNCTION_ARGUMENTS P " + CRLF +
           "WHERE CASE WHEN P.RDB$PACKAGE_NAME IS NOT NULL " +
           Format(packaged, {"FUNCTION", "FUNCTION"}) + Literal + CRLF +
           "  AND P.RDB$ARGUMENT_POSITION <> 0 " + CRLF;
  // ORDER BY 3 sorts on the position column across both branches of the union, so the caller adds
  // the arguments in call order.
  return sql + " ORDER BY 3";
}

}  // namespace

// The name is trimmed and then checked, and anything but a one- or two-part name raises
// EInvalidName with the untrimmed Name. On a dialect 3 connection the SQL info normalizes the name
// under FQuoteNames; otherwise, including with no connection, it is only upper-cased.
std::string TGDSCommand::QuoteProcName(const std::string& Name) {
  const std::string name = Trim(Name);
  if (!IsProcName(name, GetSQLInfo()->LeftQuote()))
    throw EInvalidName(SInvalidProcName, Name);
  if (FGDSConnection && FGDSConnection->SQLDialect == 3)
    return GetSQLInfo()->NormalizeName(name, FQuoteNames, false);
  return AnsiUpperCase(name);
}

std::string TGDSCommand::CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) {
  // The parsed statement type is reset to unknown whenever this method leaves, including by a
  // throw.
  TScopeExit unknownKind([this] { FParsedSQLType = qtUnknown; });
  const std::string procName = QuoteProcName(Name);
  const TSQLInfo& info = *GetSQLInfo();
  // call holds the parameters as :name and goes to FSQL, while final holds the same text with ?
  // placeholders and goes to FFinalSQL. The two are built in step.
  std::string call = (IsQuery ? "SELECT * FROM " : "EXECUTE PROCEDURE ") + procName;
  std::string final = call;

  // Without describe, only the bound input parameters already in Params are used, in list order.
  // With A bound and B unbound, the results are EXECUTE PROCEDURE P(:A) and P(?); with no such
  // parameter, no parentheses are added.
  if (!NeedDescribe) {
    int count = 0;
    for (int i = 0; i < Params->Count(); ++i) {
      TParamDesc* param = Params->GetItem(i);
      if (param->GetParamType() != pdInput || !param->GetBound()) continue;
      const std::string separator = count++ == 0 ? "(" : ", ";
      call += separator + ":" + info.QuoteIfNeed(param->GetName());
      final += separator + "?";
    }
    if (count > 0) {
      call += ")";
      final += ")";
    }
    FSQL = TSharedText(call);
    FFinalSQL = TSharedText(std::move(final));
    return call;
  }

  // Describing rebuilds Params from the catalogue. The connection and transaction are checked
  // first because ReadTextRows runs its queries on them.
  Params->Clear();
  CheckConnection();
  CheckTransaction();
  const bool firebird3 = FGDSConnection->IsFirebirdVersion(3);
  const std::string trimmed = Trim(Name);
  // A quoted name is looked up by its unquoted text and an unquoted one by its upper-cased text,
  // so my_proc is sought as 'MY_PROC'.
  const std::string quoted =
      StringLiteral(info.IsQuoted(trimmed) ? info.UnQuote(trimmed) : AnsiUpperCase(trimmed));
  // Compared in the catalogue's own set: against a literal in the
  // connection's set every catalogue name would be converted to that set,
  // which fails for a name the set cannot hold.
  const std::string literal =
      firebird3 ? "CAST(" + quoted + " AS VARCHAR(255) CHARACTER SET UNICODE_FSS)" : quoted;
  const std::vector<std::vector<std::string>> rows =
      ReadTextRows(ArgumentsQuery(literal, firebird3), ArgumentsQueryColumns);
  FFinalSQL.Clear();

  // When no arguments are found, Firebird 3 checks RDB$FUNCTIONS, and a function becomes SELECT
  // NAME() FROM RDB$DATABASE. Otherwise the bare EXECUTE PROCEDURE or SELECT * FROM text stays,
  // without parentheses.
  if (rows.empty()) {
    const bool function =
        firebird3 &&
        !ReadTextRows("SELECT F.RDB$FUNCTION_NAME FROM RDB$FUNCTIONS F WHERE F.RDB$FUNCTION_NAME = " +
                      literal, 1)
             .empty();
    if (function) call = "SELECT " + procName + "() FROM RDB$DATABASE";
    final = call;
  } else {
    // The first row's kind decides the form: a function is called through SELECT NAME(...) FROM
    // RDB$DATABASE, and a procedure keeps its opening text.
    const bool function = Trim(rows.front()[1]) == "FUNCTION";
    call = function ? "SELECT " + procName + "(" : call + "(";
    final = call;
    for (size_t k = 0; k < rows.size(); ++k) {
      const std::string name = Trim(rows[k][0]);
      TParamDesc* param = AddParam();
      param->SetName(name);
      param->SetParamType(pdInput);
      // For example, rows X and Y give EXECUTE PROCEDURE P(:X, :Y) and P(?, ?); the separator
      // after the last argument closes the parenthesis.
      call += ":" + info.QuoteIfNeed(name);
      final += "?";
      const char* next = k + 1 == rows.size() ? ")" : ", ";
      call += next;
      final += next;
    }
    if (function) {
      call += " FROM RDB$DATABASE";
      final += " FROM RDB$DATABASE";
    }
  }
  FSQL = TSharedText(call);
  FFinalSQL = TSharedText(std::move(final));

  // A prepare describes the inputs, so that they take the server's types.
  const bool describe = DescribeOnPrepare;
  // DescribeOnPrepare is forced on for one prepare and unprepare round, and its old value is
  // restored even if Prepare throws.
  TScopeExit restore([this, describe] { DescribeOnPrepare = describe; });
  DescribeOnPrepare = true;
  Prepare();
  Unprepare();
  return call;
}

// Runs SQL on a separate command that shares this command's connection and transaction, with
// parameter scanning off so the text is taken as written. Each fetched row is returned as strings.
std::vector<std::vector<std::string>> TGDSCommand::ReadTextRows(const std::string& SQL,
                                                                int Columns) {
  TGDSCommand query;
  query.SetConnection(FGDSConnection);
  query.SetTransaction(FGDSTransaction);
  query.QueryRowsAffected = false;
  query.FDisableParamScan = true;
  query.SetSQL(SQL);
  query.Prepare();
  TGDS& gds = *FGDSConnection->GDS();
  // The area is allocated for Columns variables and then described. The loop below uses SqlD, the
  // count the describe reports.
  query.AllocSQLDA(0, Columns);
  query.DescribeArea(gds.isc_dsql_describe, *query.FOutParams);

  // Text columns are read as they come; any other is asked as text of the
  // server's own conversion, integers excepted.
  TSQLDA& out = *query.FOutParams;
  const int columns = out.SqlD();
  std::vector<std::vector<char>> data(static_cast<size_t>(columns));
  std::vector<int16_t> nulls(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    TSQLVARAccessor& var = *out.GetVar(i);
    const int16_t type = var.SqlType();
    const bool integer = (type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64) &&
                         var.SqlScale() == 0;
    // A column that is neither text nor an unscaled integer is rebound as varying text of 64
    // bytes, with the low type bit set for nullable, so the server converts it. A scaled SQL_LONG
    // such as NUMERIC(9,2) is therefore read as text.
    if (type != SQL_TEXT && type != SQL_VARYING && !integer) {
      var.SetSqlType(SQL_VARYING | 1);
      var.SetSqlSubType(0);
      var.SetSqlLen(64);
    }
    // Each column gets its own zeroed buffer sized by SQLTypeDataSize and its own indicator. These
    // vectors must live through the fetch loop because the area points into them.
    data[size_t(i)].assign(size_t(SQLTypeDataSize(var.SqlType(), var.SqlLen())), 0);
    var.SetSqlData(data[size_t(i)].data());
    var.SetSqlInd(&nulls[size_t(i)]);
  }

  query.ExecuteStatement();
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    const ISC_STATUS result = GDSCall(gds, [&] {
      return gds.isc_dsql_fetch(query.FStatusVector.data(), query.FStatementCell.get(), Dialect(),
                                out.Area());
    });
    // Status 100 ends the cursor; any other status goes to CheckError before a row is added.
    if (result == 100) break;
    query.CheckError(result);
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < columns; ++i) {
      TSQLVARAccessor& var = *out.GetVar(i);
      const char* bytes = data[size_t(i)].data();
      // An indicator of -1 gives an empty string, so NULL and empty text read the same.
      if (nulls[size_t(i)] == -1) {
        row.emplace_back();
      } else if (var.SqlType() == SQL_TEXT) {
        row.push_back(ClientBytesToString(bytes, var.SqlLen(), FGDSConnection->ConvertsUnicode()));
      } else if (var.SqlType() == SQL_VARYING) {
        // A varying value starts with a 2-byte length, clamped to SqlLen, and its text follows at
        // offset 2.
        uint16_t length;
        std::memcpy(&length, bytes, sizeof length);
        length = std::min<uint16_t>(length, var.SqlLen());
        row.push_back(ClientBytesToString(bytes + 2, length, FGDSConnection->ConvertsUnicode()));
      } else {
        // Integers go through int64, so a SMALLINT of -5 yields "-5". Anything else that reaches
        // this branch is SQL_INT64, read as 8 bytes.
        int64_t value = 0;
        if (var.SqlType() == SQL_SHORT) {
          int16_t v;
          std::memcpy(&v, bytes, sizeof v);
          value = v;
        } else if (var.SqlType() == SQL_LONG) {
          int32_t v;
          std::memcpy(&v, bytes, sizeof v);
          value = v;
        } else {
          std::memcpy(&value, bytes, sizeof value);
        }
        row.push_back(IntToStr(value));
      }
    }
  }
  return rows;
}
