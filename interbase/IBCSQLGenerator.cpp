// The InterBase and Firebird SQL generator: the statement forms of each
// server kind, written with single CR line breaks.
#include "interbase/IBCSQLGenerator.h"

#include <cctype>

#include "dataaccess/CRRecordSet.h"
#include "interbase/IBCArray.h"
#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

namespace {

const char* const CR = "\r";

// A lexer over Text reading lexemes of the generator's scans.
std::unique_ptr<TSQLParser> NewParser(const std::string& Text, bool SkipBlanks) {
  std::unique_ptr<TSQLParser> parser = TIBCParser::Create(Text);
  parser->SkipBlanks = SkipBlanks;
  parser->SkipComments = true;
  return parser;
}

// Moves Parser past the statement's top-level SELECT (after a WITH prefix,
// the SELECT at bracket depth 0 behind it); false when there is none.
bool ToMainSelect(TSQLParser& Parser) {
  int code = Parser.ToAnyLexem({lxSELECT, lxWITH});
  if (code == lxWITH) code = Parser.ToLexem(lxSELECT, true);
  return code == lxSELECT;
}

bool IsAggregateName(const std::string& Text) {
  const std::string name = UpperCase(Text);
  return name == "COUNT" || name == "SUM" || name == "AVG" || name == "MIN" || name == "MAX" ||
         name == "LIST";
}

// Whether a PLAN clause's plan holds ORDER: then the ORDER BY is part of
// what the plan needs and stays.
bool PlanHasOrder(const std::string& Text) {
  std::unique_ptr<TSQLParser> parser = NewParser(Text, true);
  std::string lexem;
  for (;;) {
    int code = parser->GetNext(lexem);
    if (code == LexemeEnd || code == lcSemicolon) return false;
    if (code != lxPLAN) continue;
    parser->GetNext(lexem);
    for (int depth = 1;;) {
      code = parser->GetNext(lexem);
      if (code == LexemeEnd || code == lcSemicolon) return false;
      if (code == lxORDER) return true;
      if (code == lcOpenBracket) ++depth;
      if (code == lcCloseBracket && --depth == 0) return false;
    }
  }
}

// Where a SELECT statement's parts lie, and what in it changes its count.
struct TCountShape {
  int64_t LeadEnd = 0;    // characters up to and including SELECT
  int64_t FromStart = 0;  // the blank before FROM (else FROM itself)
  int64_t End = 0;        // the ending ";", else the text's length
  // DISTINCT, FIRST, SKIP or an aggregate in the select list: the rows are
  // not those of the FROM part.
  bool ListShapesRows = false;
  // The select list's columns, when it has no "*" that expands to several.
  int Columns = 1;
  bool AllColumns = false;
  bool GroupOrderUnion = false;  // anywhere after FROM
  // GROUP, HAVING, UNION or ROWS at depth 0 after FROM.
  bool ClausesShapeRows = false;
};

bool ReadCountShape(const std::string& Text, TCountShape& Shape) {
  std::unique_ptr<TSQLParser> parser = NewParser(Text, false);
  if (!ToMainSelect(*parser)) return false;
  Shape.LeadEnd = parser->CurrPos();

  std::string lexem, previous;
  int previousCode = lxSELECT;
  int depth = 0;
  for (;;) {
    const int code = parser->GetNext(lexem);
    if (code == LexemeEnd) return false;
    if (code == LexemeBlank) continue;
    if (code == lcOpenBracket) {
      if (IsAggregateName(previous)) Shape.ListShapesRows = true;
      ++depth;
    } else if (code == lcCloseBracket) {
      --depth;
    } else if (depth == 0 && code == lxFROM) {
      break;
    } else if (depth == 0 && (code == lxDISTINCT || code == lxFIRST || SameText(lexem, "SKIP"))) {
      Shape.ListShapesRows = true;
    } else if (depth == 0 && code == lcComma) {
      ++Shape.Columns;
    } else if (depth == 0 && lexem == "*") {
      // After an operand it multiplies; otherwise it stands for columns.
      const bool operand = previousCode == LexemeIdentifier || previousCode == LexemeNumber ||
                           previousCode == LexemeString || previousCode == lcCloseBracket;
      if (!operand) Shape.AllColumns = true;
    }
    previous = lexem;
    previousCode = code;
  }
  const int64_t from = parser->CurrPos() - 4;
  Shape.FromStart = from > 0 && std::isspace(static_cast<unsigned char>(Text[size_t(from - 1)]))
                        ? from - 1
                        : from;

  Shape.End = static_cast<int64_t>(Text.size());
  depth = 0;
  for (;;) {
    const int code = parser->GetNext(lexem);
    if (code == LexemeEnd) break;
    if (code == lcSemicolon) {
      Shape.End = parser->CurrPos() - 1;
      break;
    }
    if (code == lcOpenBracket) ++depth;
    if (code == lcCloseBracket) --depth;
    if (code == lxGROUP || code == lxORDER || code == lxUNION) Shape.GroupOrderUnion = true;
    if (depth == 0 && (code == lxGROUP || code == lxHAVING || code == lxUNION || code == lxROWS))
      Shape.ClausesShapeRows = true;
  }
  return true;
}

// The server wants every column of a derived table named: a list of names
// for the select list's columns, unless "*" makes their number unknown.
std::string DerivedColumns(const TCountShape& Shape) {
  if (Shape.AllColumns) return {};
  std::string list = " (C1";
  for (int i = 2; i <= Shape.Columns; ++i) list += ", C" + std::to_string(i);
  return list + ")";
}

}  // namespace

// ---------------------------------------------------------------- server and names

TIBCServerFacts TCustomIBCSQLGenerator::ServerFacts() const {
  TIBCServerFacts facts;
  auto* connection = dynamic_cast<TGDSConnection*>(GetConnection());
  if (!connection) return facts;
  facts.Dialect = connection->SQLDialect;
  if (connection->GetConnected()) {
    facts.Firebird = connection->IsFirebird();
    facts.Major = connection->GetServerMajorVersion();
    facts.Minor = connection->GetServerMinorVersion();
  }
  return facts;
}

std::string TCustomIBCSQLGenerator::ObjectNameForSQL(const std::string& Name) const {
  if (ServerFacts().Dialect == 3) return IBCSQLInfo->NormalizeName(Name, GetQuoteNames(), false);
  return AnsiUpperCase(Name);
}

int32_t TCustomIBCSQLGenerator::DecodeInternalParamName(const std::string& Name) {
  int32_t value;
  if (Name.size() <= 4 || Name.compare(0, 4, "IBC$") != 0 ||
      !TryStrToInt(std::string_view(Name).substr(4), value))
    return -1;
  return value;
}

bool TCustomIBCSQLGenerator::FieldModified(TFieldDesc* Field) {
  if (Field->DataType() == dtArray)
    if (auto* array = dynamic_cast<TCustomIBCArray*>(FService->GetFieldObject(Field)))
      return array->Modified();
  return TDASQLGenerator::FieldModified(Field);
}

// ---------------------------------------------------------------- selects

std::string TCustomIBCSQLGenerator::GenerateTableSQL(const std::string& TableName,
                                                     const std::string& OrderFields) {
  std::string sql = "SELECT * FROM " + ObjectNameForSQL(TableName) + CR;
  if (!OrderFields.empty()) sql += "ORDER BY " + ReplaceAll(OrderFields, ";", ",") + CR;
  return sql;
}

std::string TCustomIBCSQLGenerator::GenerateSelectValues(const std::string& ValuesList) {
  return "SELECT " + ValuesList + " FROM RDB$DATABASE";
}

std::string TCustomIBCSQLGenerator::GenerateRecCountSQL(bool UseSQL) {
  Clear();
  std::string text = UseSQL ? FService->GetSQL() : FService->GetFinalSQL();
  if (!PlanHasOrder(text)) text = SetOrderBy(text, "");

  TCountShape shape;
  if (!ReadCountShape(text, shape)) return {};
  const std::string lead = text.substr(0, size_t(shape.LeadEnd));
  const std::string rest = text.substr(size_t(shape.End));
  std::string sql;
  const TIBCServerFacts server = ServerFacts();
  if (server.Firebird && server.Major >= 2) {
    // The select list gives way to a constant only where it does not decide
    // which rows there are; otherwise the statement is counted as it stands.
    if (!shape.GroupOrderUnion && !shape.ListShapesRows)
      sql = "SELECT COUNT(*) FROM (" + std::string(CR) + lead + " 1 AS C " +
            text.substr(size_t(shape.FromStart), size_t(shape.End - shape.FromStart)) + CR +
            ") q" + rest;
    else
      sql = lead + " COUNT(*) FROM (SELECT " +
            text.substr(size_t(shape.LeadEnd), size_t(shape.End - shape.LeadEnd)) + ") q" +
            DerivedColumns(shape) + rest;
  } else {
    // No derived tables: COUNT(*) in place of the select list counts the
    // rows only when neither the list nor a clause shapes them.
    if (shape.ListShapesRows || shape.ClausesShapeRows) return {};
    sql = Format("%s COUNT(*)%s", {lead, text.substr(size_t(shape.FromStart))});
  }
  FHeaderSB.Append(sql);
  return sql;
}

std::string TCustomIBCSQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  IB_ASSERT(FRecordSet, "IBCSQLGenerator");
  const std::string& text = FRecordSet->GetSavedSQL();
  std::unique_ptr<TSQLParser> parser = NewParser(text, true);
  if (!ToMainSelect(*parser)) return text;
  const int64_t afterSelect = parser->CurrPos();
  std::string lexem;
  for (int depth = 0;;) {
    int code = parser->GetNext(lexem);
    if (code == LexemeEnd) return text;
    if (code == lcOpenBracket) ++depth;
    if (code == lcCloseBracket) --depth;
    if (depth != 0) continue;
    if (code == lxFIRST) {
      const int64_t afterFirst = parser->CurrPos();
      code = parser->GetNext(lexem);
      if (code == LexemeEnd) return text;
      if (code == lcOpenBracket) {
        for (int inner = 1; inner > 0;) {
          code = parser->GetNext(lexem);
          if (code == LexemeEnd) return text;
          if (code == lcOpenBracket) ++inner;
          if (code == lcCloseBracket) --inner;
        }
      } else if (code == lcColon && parser->GetNext(lexem) == LexemeEnd) {
        return text;
      }
      return text.substr(0, size_t(afterFirst)) + " 0" + text.substr(size_t(parser->CurrPos()));
    }
    if (code == lxFROM) {
      if (ServerFacts().Firebird)
        return text.substr(0, size_t(afterSelect)) + " FIRST 0" + text.substr(size_t(afterSelect));
      return text + " ROWS 0";
    }
  }
}

// ---------------------------------------------------------------- insert and lock

bool TCustomIBCSQLGenerator::FirebirdForm() const {
  const TIBCServerFacts server = ServerFacts();
  if (!server.Firebird || server.Major < 2) return false;
  return FRecordSet->GetIdentityField() || ReturnAll || (KeySequenceField && SequenceMode == 1);
}

void TCustomIBCSQLGenerator::AddReturning(TDAParamsInfo& Params, AnsiStringBuilder& List,
                                          TFieldDesc* Field) {
  if (List.Length() > 0) List.Append(", ");
  List.Append(GetFieldNameForSQL(Field, false));
  auto* param = static_cast<TDAParamInfo*>(Params.Add());
  param->Field = Field;
  param->ParamName = "RET_" + QuoteName(Field->Name);
  param->ParamType = pdOutput;
}

void TCustomIBCSQLGenerator::GenerateInsertSQL(TDAParamsInfo& Params,
                                               const TFieldDescArray& KeyFields,
                                               const TFieldDescArray& DataFields,
                                               bool ModifiedOnly, int32_t Index) {
  auto* updateCommand = dynamic_cast<TGDSCommand*>(FService->GetUpdateCommand());
  if (updateCommand) updateCommand->SetProp(prParsedSQLType, 0);
  if (!FirebirdForm()) {
    TDASQLGenerator::GenerateInsertSQL(Params, KeyFields, DataFields, ModifiedOnly, Index);
    return;
  }

  const bool useSequence = KeySequenceField && SequenceMode == 1;
  for (TFieldDesc* field : DataFields) {
    if (useSequence && field == KeySequenceField && FieldIsNull(field, false)) {
      if (FFldSB.Length() > 0) {
        FFldSB.Append(", ");
        FFldParamSB.Append(", ");
      }
      FFldSB.Append(GetFieldNameForSQL(field, false));
      FFldParamSB.Append("NEXT VALUE FOR " + ObjectNameForSQL(SequenceName));
    } else if (!ModifiedOnly || !FieldIsNull(field, false)) {
      AddFieldToInsertSQL(Params, field, Index);
    }
  }
  if (FFldSB.Length() == 0) {
    // Nothing to write by name: the core's form writes every field.
    Clear();
    TDASQLGenerator::GenerateInsertSQL(Params, KeyFields, DataFields, false, Index);
    return;
  }
  const std::string table = TableNameForSQL();
  FHeaderSB.Append("INSERT INTO " + table + CR + "  (");
  FMiddleSB.Append(std::string(")") + CR + "VALUES" + CR + "  (");
  FFooterSB.Append(")");

  AnsiStringBuilder returning(100);
  TFieldDescArray asked;
  if (ReturnAll) {
    for (TFieldDesc* field : DataFields)
      if (!field->IsBlob()) asked.push_back(field);
  } else if (useSequence) {
    asked.push_back(KeySequenceField);
  }
  for (TFieldDesc* field : asked)
    if (!ModifiedOnly || useSequence || !FieldIsNull(field, false))
      AddReturning(Params, returning, field);
  TFieldDesc* identity = FRecordSet->GetIdentityField();
  if (identity && std::find(asked.begin(), asked.end(), identity) == asked.end())
    AddReturning(Params, returning, identity);
  if (returning.Length() > 0) {
    FFooterSB.Append(std::string(CR) + "RETURNING " + CR + "  " + returning.ToString());
    if (updateCommand) updateCommand->SetProp(prParsedSQLType, 2);
  }
}

void TCustomIBCSQLGenerator::GenerateLockSQL(TDAParamsInfo& Params,
                                             const TFieldDescArray& KeyFields,
                                             const TFieldDescArray& DataFields, int32_t Index) {
  const TIBCServerFacts server = ServerFacts();
  const std::string table = TableNameForSQL();
  if (server.Firebird && (server.Major > 1 || (server.Major == 1 && server.Minor > 4))) {
    FHeaderSB.Append("SELECT NULL FROM " + table + CR + "WHERE" + CR);
    GenerateConditions(Params, FCondSB, stLock, KeyFields, DataFields, Index);
    FFooterSB.Append(std::string(CR) + "FOR UPDATE WITH LOCK");
    return;
  }
  if (DataFields.empty()) return;
  // Writing a field's own old value back locks the row and changes nothing.
  FHeaderSB.Append("UPDATE " + table + CR + "SET" + CR + "  ");
  FFldSB.Append(GetFieldNameForSQL(DataFields.front(), false) + " = ");
  AddParam(Params, FFldSB, DataFields.front(), stLock, pdInput, Index, true, true);
  FMiddleSB.Append(std::string(CR) + "WHERE" + CR + "  ");
  GenerateConditions(Params, FCondSB, stLock, KeyFields, DataFields, Index);
}
