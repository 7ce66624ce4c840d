// The catalogue queries of the provider's metadata, their conditions, and
// how their rows become the result table's rows.
#include "interbase/IBCMetaData.h"

#include "interbase/IBCConnection.h"
#include "interbase/IBCRecordSet.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

// Prefix_CATALOG and Prefix_SCHEMA: always empty, so without length.
TMetaDataLayout Unqualified(const std::string& Prefix) {
  // Catalog and schema entries of length 0; placed ahead of a table's own entries, they take
  // result fields 1 and 2, which is why the first name a getter copies lands in field 3 (field
  // numbers count from 1 in both the query and the result).
  return {{Prefix + "_CATALOG", dtString, 0}, {Prefix + "_SCHEMA", dtString, 0}};
}

// "%s", or "%0:s" and "%1:s", replaced by the WHERE clauses of Where (an
// empty condition leaves its place empty). The texts are our own queries; the
// clauses travel as arguments, so a "%" in a restriction value stays text.
std::string Filled(const std::string& SQL, const std::vector<std::string>& Where) {
  // An empty condition becomes an empty string, so the placeholder drops out and the query reads
  // "FROM RDB$ROLES  ORDER BY ..."; a filled one gains its WHERE keyword here, so callers pass
  // bare conditions.
  auto clause = [&](size_t i) { return Where[i].empty() ? std::string() : "WHERE " + Where[i]; };
  // A single condition fills a plain "%s" query. Two conditions fill the UNION queries, where
  // "%0:s" belongs to the procedure half and "%1:s" to the function half.
  if (Where.size() == 1) return Format(SQL, {clause(0)});
  return Format(SQL, {clause(0), clause(1)});
}

// Joins with AND only when a condition is already there: "" plus "A = 1" gives "A = 1", and adding
// "B = 2" then gives "A = 1 AND B = 2". Condition is not put in parentheses.
void AndAlso(std::string& Where, const std::string& Condition) {
  if (!Where.empty()) Where += " AND ";
  Where += Condition;
}

// A text blob of the system tables as text: the query record set reads it as
// bytes.
Variant AsText(const Variant& Value) {
  // Nulls and values that are already text pass through unchanged; only an array is read as the
  // blob's bytes.
  if (!Value.IsArray()) return Value;
  const TVarArray* bytes = Value.Array();
  const auto* data = reinterpret_cast<const char*>(bytes->Data());
  // The length comes from the element count, so the bytes need no terminating zero. An array with
  // no data gives an empty string, not a null.
  return Variant(data ? std::string(data, bytes->ElementCount()) : std::string());
}

// Counts the catalogue leaves null (for example a procedure with no inputs, or a function with no
// argument rows in the LEFT JOIN) are shown as 0.
int32_t IntOrZero(const Variant& Value) { return Value.IsNull() ? 0 : Value.AsInteger(); }

// An index type of 1 reads as DESC; null or any other value reads as ASC.
std::string SortOrder(const Variant& IndexType) {
  return !IndexType.IsNull() && IndexType.AsInteger() == 1 ? "DESC" : "ASC";
}

}  // namespace

// One record set serves every catalogue query. It closes once fetched and skips extended field
// information.
std::unique_ptr<TCRRecordSet> TGDSMetaData::CreateRecordSet() {
  std::unique_ptr<TCRRecordSet> rs(TGDSRecordSet::Create());
  rs->SetProp(prCloseAfterFetch, Variant(true));
  rs->SetProp(prExtendedFieldsInfo, Variant(false));
  rs->SetOptionFlag(true);
  return rs;
}

// Only "generators" is answered here, matched exactly as given in lower case; every other kind
// goes to the base.
TData* TGDSMetaData::GetMetaData(const std::string& Kind, TStringList* Restrictions) {
  if (Kind == "generators") return GetGenerators(Restrictions);
  return TCRMetaData::GetMetaData(Kind, Restrictions);
}

// Sorting is turned off for the two additions and turned back on afterwards, so the list ends
// sorted with "Roles" and "Generators" among the base's kinds.
void TGDSMetaData::GetMetaDataKindsList(TStringList& List) {
  TCRMetaData::GetMetaDataKindsList(List);
  List.SetSorted(false);
  List.Add("Roles");
  List.Add("Generators");
  List.SetSorted(true);
}

// The list is cleared first, so for these two kinds it holds only their single restriction name.
void TGDSMetaData::GetRestrictionsList(TStringList& List, const std::string& Kind) {
  if (Kind == "roles") {
    List.Clear();
    List.Add("ROLE_NAME");
  } else if (Kind == "generators") {
    List.Clear();
    List.Add("GENERATOR_NAME");
  } else {
    TCRMetaData::GetRestrictionsList(List, Kind);
  }
}

bool TGDSMetaData::HasPackages() const {
  // The static_cast assumes the record set's connection is the provider's own. The layout builders
  // and the getters both ask this, so a result's fields always match the query that was chosen.
  auto* connection = static_cast<TGDSConnection*>(FRecordSet->GetCommand()->GetConnection());
  return connection->IsFirebirdVersion(3);
}

void TGDSMetaData::OpenQuery(const std::string& SQL, const std::vector<std::string>& Where) {
  // The same record set is reused: its SQL is replaced and it is opened again for each request.
  FRecordSet->SetSQL(Filled(SQL, Where));
  FRecordSet->Open();
}

TData* TGDSMetaData::CopyAndClose(const std::vector<int32_t>& Source,
                                  const std::vector<int32_t>& Target,
                                  const std::function<void()>& ComputeFields) {
  // Source[i] is the query column copied into result field Target[i]. ComputeFields fills the
  // remaining fields by reading through FRecordSetHelper and writing through FMemDataHelper.
  CopyRows(Source, Target, ComputeFields);
  // The query is closed once its rows are copied, and the answer is the in-memory table, not the
  // record set that roles and generators return.
  FRecordSet->Close();
  return FMemData.get();
}

// ---- tables ----

void TGDSMetaData::CreateTablesFields() {
  // Fields: 3 TABLE_NAME, 4 TABLE_TYPE, 5 DESCRIPTION.
  DefineFields(JoinLayouts({Unqualified("TABLE"),
                     {{"TABLE_NAME", dtString, 100},
                      {"TABLE_TYPE", dtString, 20},
                      {"DESCRIPTION", dtMemo, kMetaDataNoLength}}}));
}

TData* TGDSMetaData::GetTables(TStringList* Restrictions) {
  const std::string name = RestrictionValue(Restrictions, "TABLE_NAME");
  const std::string scope = UpperCase(RestrictionValue(Restrictions, "SCOPE"));
  std::string types = RestrictionValue(Restrictions, "TABLE_TYPE");
  // A LOCAL scope with no type restriction means tables and views only, leaving system tables out.
  if (types.empty() && scope == "LOCAL") types = "TABLE, VIEW";
  std::string where;
  AddRestriction(where, "RDB$RELATION_NAME", name);
  if (!types.empty()) {
    std::vector<bool> flags;
    // flags[i] stands for the i-th name in the list.
    ParseTypes(flags, types, {"TABLE", "VIEW", "SYSTEM TABLE"});
    std::string t;
    // Example: "TABLE" alone gives "RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0". "TABLE, VIEW"
    // gives just "RDB$SYSTEM_FLAG = 0". "SYSTEM TABLE" alone gives a first part that can never be
    // true, followed by "OR RDB$SYSTEM_FLAG <> 0", so only system rows pass.
    if (!flags[0]) t = "NOT (RDB$VIEW_BLR IS NULL)";
    if (!flags[1]) t += std::string(t.empty() ? "" : " AND ") + "RDB$VIEW_BLR IS NULL";
    t += std::string(t.empty() ? "" : " AND ") + "RDB$SYSTEM_FLAG = 0";
    if (flags[2]) t += " OR RDB$SYSTEM_FLAG <> 0";
    where = where.empty() ? t : where + " AND (" + t + ")";
  }
  // Query columns: 1 name, 2 view BLR, 3 system flag, 4 description.
  OpenQuery(
      "SELECT RDB$RELATION_NAME, RDB$VIEW_BLR, RDB$SYSTEM_FLAG, RDB$DESCRIPTION FROM "
      "RDB$RELATIONS %s ORDER BY RDB$RELATION_NAME",
      {where});
  CreateTablesFields();
  return CopyAndClose({1}, {3}, [this] {
    FMemDataHelper->SetFieldValue(5, AsText(FRecordSetHelper->GetFieldValue(4)));
    const Variant system = FRecordSetHelper->GetFieldValue(3);
    std::string type;
    // A system flag of 1 marks a system table. Any other value falls through to the view test,
    // where a null view BLR means a table.
    if (!system.IsNull() && system.AsInteger() == 1)
      type = "SYSTEM TABLE";
    else if (FRecordSetHelper->GetFieldValue(2).IsNull())
      type = "TABLE";
    else
      type = "VIEW";
    FMemDataHelper->SetFieldValue(4, Variant(type));
  });
}

// ---- columns ----

void TGDSMetaData::CreateColumnsFields() {
  // Fields: 3 TABLE_NAME, 4 COLUMN_NAME, 5 POSITION, 6–10 type, subtype, length, precision, scale,
  // 11 NULLABLE, 12 DEFAULT_VALUE, 13 DESCRIPTION.
  DefineFields(JoinLayouts({Unqualified("TABLE"),
                     {{"TABLE_NAME", dtString, 100},
                      {"COLUMN_NAME", dtString, 100},
                      {"POSITION", dtInt32, kMetaDataNoLength},
                      {"DATA_TYPE", dtInt32, kMetaDataNoLength},
                      {"DATA_SUBTYPE", dtInt32, kMetaDataNoLength},
                      {"DATA_LENGTH", dtInt32, kMetaDataNoLength},
                      {"DATA_PRECISION", dtInt32, kMetaDataNoLength},
                      {"DATA_SCALE", dtInt32, kMetaDataNoLength},
                      {"NULLABLE", dtInt32, kMetaDataNoLength},
                      {"DEFAULT_VALUE", dtMemo, kMetaDataNoLength},
                      {"DESCRIPTION", dtMemo, kMetaDataNoLength}}}));
}

TData* TGDSMetaData::GetColumns(TStringList* Restrictions) {
  std::string where;
  AddRestriction(where, "RF.RDB$RELATION_NAME", RestrictionValue(Restrictions, "TABLE_NAME"));
  AddRestriction(where, "RF.RDB$FIELD_NAME", RestrictionValue(Restrictions, "COLUMN_NAME"));
  // The CASE expressions prefer the column's own default source and description over those of its
  // domain. Query columns 1–8 are copied as they are; 9 is the null flag, 10 the default, 11 the
  // description.
  OpenQuery(
      "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, "
      "F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE, "
      "RF.RDB$NULL_FLAG, CASE WHEN RF.RDB$DEFAULT_SOURCE IS NOT NULL THEN RF.RDB$DEFAULT_SOURCE "
      "ELSE F.RDB$DEFAULT_SOURCE END, CASE WHEN RF.RDB$DESCRIPTION IS NOT NULL THEN "
      "RF.RDB$DESCRIPTION ELSE F.RDB$DESCRIPTION END FROM RDB$RELATION_FIELDS RF INNER JOIN "
      "RDB$FIELDS F ON (RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) %s ORDER BY "
      "RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION",
      {where});
  CreateColumnsFields();
  return CopyAndClose({1, 2, 3, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 7, 8, 9, 10}, [this] {
    FMemDataHelper->SetFieldValue(13, AsText(FRecordSetHelper->GetFieldValue(11)));
    // NULLABLE is 1 only when the column has no null flag at all; a column that carries the flag
    // reads as 0.
    FMemDataHelper->SetFieldValue(11,
                                  Variant(FRecordSetHelper->GetFieldValue(9).IsNull() ? 1 : 0));
    const Variant source = AsText(FRecordSetHelper->GetFieldValue(10));
    // With no default source, field 12 is left unset.
    if (source.IsNull()) return;
    std::string text = source.AsString();
    // The search runs on an upper-cased copy, but the text is cut on the original, so the value
    // keeps its case. "default 'abc'" becomes "'abc'" (8 is the length of "DEFAULT "); text
    // without the keyword is kept whole.
    const size_t at = UpperCase(text).find("DEFAULT ");
    if (at != std::string::npos) text.erase(0, at + 8);
    FMemDataHelper->SetFieldValue(12, Variant(text));
  });
}

// ---- procedures ----

void TGDSMetaData::LimitToType(const std::string& Types, std::string& ProcWhere,
                               std::string& FuncWhere) {
  std::vector<bool> flags;
  // flags[0] stands for PROCEDURE and flags[1] for FUNCTION.
  ParseTypes(flags, Types, {"PROCEDURE", "FUNCTION"});
  // When only one kind is asked for, the other half of the UNION gets "1 = 0", which replaces any
  // name condition there so it returns no rows. Both kinds or neither leave both conditions as
  // they are.
  if (flags[0] && !flags[1]) FuncWhere = "1 = 0";
  if (flags[1] && !flags[0]) ProcWhere = "1 = 0";
}

void TGDSMetaData::CreateProceduresFields() {
  TMetaDataLayout package;
  // The package field is inserted after the catalog and schema fields, moving every later field up
  // by one. That is why the two branches of the getters write to different field numbers.
  if (HasPackages()) package = {{"PROCEDURE_PACKAGE", dtString, 100}};
  DefineFields(JoinLayouts({Unqualified("PROCEDURE"),
                     package,
                     {{"PROCEDURE_NAME", dtString, 100},
                      {"PROCEDURE_TYPE", dtString, 100},
                      {"IN_PARAMETERS", dtInt32, kMetaDataNoLength},
                      {"OUT_PARAMETERS", dtInt32, kMetaDataNoLength}}}));
}

TData* TGDSMetaData::GetProcedures(TStringList* Restrictions) {
  const std::string name = RestrictionValue(Restrictions, "PROCEDURE_NAME");
  if (!HasPackages()) {
    // Older servers: no packages or functions, and no alias in the query.
    std::string where;
    AddRestriction(where, "RDB$PROCEDURE_NAME", name);
    OpenQuery(
        "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_INPUTS, RDB$PROCEDURE_OUTPUTS FROM "
        "RDB$PROCEDURES %s ORDER BY RDB$PROCEDURE_NAME",
        {where});
    CreateProceduresFields();
    // Without packages: 3 name, 4 the fixed type PROCEDURE, 5 inputs, 6 outputs.
    return CopyAndClose({1}, {3}, [this] {
      FMemDataHelper->SetFieldValue(4, Variant(std::string("PROCEDURE")));
      FMemDataHelper->SetFieldValue(5, Variant(IntOrZero(FRecordSetHelper->GetFieldValue(2))));
      FMemDataHelper->SetFieldValue(6, Variant(IntOrZero(FRecordSetHelper->GetFieldValue(3))));
    });
  }
  const std::string package = RestrictionValue(Restrictions, "PROCEDURE_PACKAGE");
  std::string procWhere, funcWhere;
  AddRestriction(procWhere, "P.RDB$PROCEDURE_NAME", name);
  AddRestriction(procWhere, "P.RDB$PACKAGE_NAME", package);
  AddRestriction(funcWhere, "F.RDB$FUNCTION_NAME", name);
  AddRestriction(funcWhere, "F.RDB$PACKAGE_NAME", package);
  LimitToType(RestrictionValue(Restrictions, "PROCEDURE_TYPE"), procWhere, funcWhere);
  // A function counts as inputs the arguments at positions above 0 and has exactly one output, its
  // return. The COALESCE lets arguments of functions outside any package (whose package name is
  // null) match their function.
  OpenQuery(
      "SELECT P.RDB$PACKAGE_NAME, P.RDB$PROCEDURE_NAME PROC_NAME, p.RDB$PROCEDURE_INPUTS AS "
      "INPUT_COUNT, p.RDB$PROCEDURE_OUTPUTS AS OUTPUT_COUNT, 'PROCEDURE' AS OBJ_TYPE FROM "
      "RDB$PROCEDURES P  %0:s UNION ALL SELECT F.RDB$PACKAGE_NAME, F.RDB$FUNCTION_NAME "
      "PROC_NAME, SUM( CASE WHEN A.RDB$ARGUMENT_POSITION > 0 THEN 1 ELSE 0 END ) AS "
      "INPUT_COUNT, 1 AS OUTPUT_COUNT, 'FUNCTION' AS OBJ_TYPE FROM RDB$FUNCTIONS F LEFT JOIN "
      "RDB$FUNCTION_ARGUMENTS A ON A.RDB$FUNCTION_NAME = F.RDB$FUNCTION_NAME AND "
      "COALESCE(A.RDB$PACKAGE_NAME, '') = COALESCE(F.RDB$PACKAGE_NAME, '')  %1:s GROUP BY "
      "F.RDB$PACKAGE_NAME, F.RDB$FUNCTION_NAME, F.RDB$RETURN_ARGUMENT ORDER BY 1, 2 ",
      {procWhere, funcWhere});
  CreateProceduresFields();
  // Query columns: 1 package, 2 name, 3 inputs, 4 outputs, 5 object type. They land in fields 3
  // package, 4 name, 5 type, 6 inputs, 7 outputs.
  return CopyAndClose({1, 2}, {3, 4}, [this] {
    FMemDataHelper->SetFieldValue(5, FRecordSetHelper->GetFieldValue(5));
    FMemDataHelper->SetFieldValue(6, Variant(IntOrZero(FRecordSetHelper->GetFieldValue(3))));
    FMemDataHelper->SetFieldValue(7, Variant(IntOrZero(FRecordSetHelper->GetFieldValue(4))));
  });
}

// ---- procedure parameters ----

void TGDSMetaData::CreateProcedureParametersFields() {
  TMetaDataLayout package;
  if (HasPackages()) package = {{"PROCEDURE_PACKAGE", dtString, 100}};
  // Without packages: 3 procedure, 4 parameter, 5 position, 6 direction, 7–11 type details. With
  // packages, each of these moves up by one.
  DefineFields(JoinLayouts({Unqualified("PROCEDURE"),
                     package,
                     {{"PROCEDURE_NAME", dtString, 100},
                      {"PARAMETER_NAME", dtString, 100},
                      {"POSITION", dtInt32, kMetaDataNoLength},
                      {"DIRECTION", dtString, 10},
                      {"DATA_TYPE", dtInt32, kMetaDataNoLength},
                      {"DATA_SUBTYPE", dtInt32, kMetaDataNoLength},
                      {"DATA_LENGTH", dtInt32, kMetaDataNoLength},
                      {"DATA_PRECISION", dtInt32, kMetaDataNoLength},
                      {"DATA_SCALE", dtInt32, kMetaDataNoLength}}}));
}

TData* TGDSMetaData::GetProcedureParameters(TStringList* Restrictions) {
  const std::string name = RestrictionValue(Restrictions, "PROCEDURE_NAME");
  const std::string param = RestrictionValue(Restrictions, "PARAM_NAME");
  // A parameter type of 0 reads as IN and anything else as OUT; a null type counts as 0, so it
  // reads as IN.
  auto direction = [this](int32_t From) {
    return Variant(std::string(IntOrZero(FRecordSetHelper->GetFieldValue(From)) == 0 ? "IN"
                                                                                     : "OUT"));
  };
  if (!HasPackages()) {
    std::string where;
    AddRestriction(where, "P.RDB$PROCEDURE_NAME", name);
    AddRestriction(where, "P.RDB$PARAMETER_NAME", param);
    OpenQuery(
        "SELECT P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_NUMBER, "
        "P.RDB$PARAMETER_TYPE, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, "
        "F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE FROM RDB$PROCEDURE_PARAMETERS P INNER JOIN "
        "RDB$FIELDS F ON (P.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) %s ORDER BY "
        "P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER",
        {where});
    CreateProcedureParametersFields();
    // Query columns 1–3 map to fields 3–5 and columns 5–9 to fields 7–11; field 6 takes the
    // direction computed from column 4.
    return CopyAndClose({1, 2, 3, 5, 6, 7, 8, 9}, {3, 4, 5, 7, 8, 9, 10, 11},
                        [&] { FMemDataHelper->SetFieldValue(6, direction(4)); });
  }
  const std::string package = RestrictionValue(Restrictions, "PROCEDURE_PACKAGE");
  // A select-list name is not valid in WHERE: the parameter conditions name
  // the columns behind PPARAM_NAME and FPARAM_NAME.
  std::string procWhere, funcWhere;
  AddRestriction(procWhere, "PP.RDB$PROCEDURE_NAME", name);
  AddRestriction(procWhere, "PP.RDB$PARAMETER_NAME", param);
  AddRestriction(procWhere, "PP.RDB$PACKAGE_NAME", package);
  AddRestriction(funcWhere, "FA.RDB$FUNCTION_NAME", name);
  AddRestriction(funcWhere, "FA.RDB$ARGUMENT_NAME", param);
  AddRestriction(funcWhere, "FA.RDB$PACKAGE_NAME", package);
  LimitToType(RestrictionValue(Restrictions, "PROCEDURE_TYPE"), procWhere, funcWhere);
  // The function half turns the argument at position 0 into an OUT parameter named "Result" at
  // position 1. Every other argument is IN and moves up one place: an argument at position 2 shows
  // as 3. ORDER BY 2, 5, 4 sorts by name, then direction, then position.
  OpenQuery(
      "SELECT PP.RDB$PACKAGE_NAME, PP.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME  AS "
      "PPARAM_NAME, PP.RDB$PARAMETER_NUMBER AS PARAM_POSITION, PP.RDB$PARAMETER_TYPE AS "
      "PARAM_TYPE, FP.RDB$FIELD_TYPE, FP.RDB$FIELD_SUB_TYPE, FP.RDB$FIELD_LENGTH, "
      "FP.RDB$FIELD_PRECISION, FP.RDB$FIELD_SCALE FROM RDB$PROCEDURE_PARAMETERS PP INNER JOIN "
      "RDB$FIELDS FP ON (PP.RDB$FIELD_SOURCE = FP.RDB$FIELD_NAME)  %0:s UNION ALL SELECT "
      "FA.RDB$PACKAGE_NAME, FA.RDB$FUNCTION_NAME, CASE WHEN FA.RDB$ARGUMENT_POSITION = 0 THEN "
      "'Result' ELSE FA.RDB$ARGUMENT_NAME END AS FPARAM_NAME, FA.RDB$ARGUMENT_POSITION + 1 AS "
      "PARAM_POSITION, CASE WHEN FA.RDB$ARGUMENT_POSITION = 0 THEN 1 ELSE 0 END AS PARAM_TYPE, "
      "FF.RDB$FIELD_TYPE, FF.RDB$FIELD_SUB_TYPE, FF.RDB$FIELD_LENGTH, FF.RDB$FIELD_PRECISION, "
      "FF.RDB$FIELD_SCALE FROM RDB$FUNCTION_ARGUMENTS FA INNER JOIN RDB$FIELDS FF ON "
      "(FA.RDB$FIELD_SOURCE = FF.RDB$FIELD_NAME)  %1:s ORDER BY 2, 5, 4",
      {procWhere, funcWhere});
  CreateProcedureParametersFields();
  // Query columns 1–4 map to fields 3–6 and columns 6–10 to fields 8–12; field 7 takes the
  // direction computed from column 5.
  return CopyAndClose({1, 2, 3, 4, 6, 7, 8, 9, 10}, {3, 4, 5, 6, 8, 9, 10, 11, 12},
                      [&] { FMemDataHelper->SetFieldValue(7, direction(5)); });
}

// ---- indexes ----

void TGDSMetaData::CreateIndexesFields() {
  // Fields: 3 TABLE_NAME, 4 and 5 the index catalog and schema, 6 INDEX_NAME, 7 UNIQUE, 8
  // SORT_ORDER.
  DefineFields(JoinLayouts({Unqualified("TABLE"),
                     {{"TABLE_NAME", dtString, 100}},
                     Unqualified("INDEX"),
                     {{"INDEX_NAME", dtString, 100},
                      {"UNIQUE", dtInt32, kMetaDataNoLength},
                      {"SORT_ORDER", dtString, 4}}}));
}

TData* TGDSMetaData::GetIndexes(TStringList* Restrictions) {
  std::string where;
  AddRestriction(where, "RDB$RELATION_NAME", RestrictionValue(Restrictions, "TABLE_NAME"));
  AddRestriction(where, "RDB$INDEX_NAME", RestrictionValue(Restrictions, "INDEX_NAME"));
  OpenQuery(
      "SELECT RDB$RELATION_NAME, RDB$INDEX_NAME, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE FROM "
      "RDB$INDICES %s ORDER BY RDB$RELATION_NAME, RDB$INDEX_NAME",
      {where});
  CreateIndexesFields();
  return CopyAndClose({1, 2}, {3, 6}, [this] {
    const Variant unique = FRecordSetHelper->GetFieldValue(3);
    // A unique flag of 1 gives 1; a null or any other flag gives 0.
    FMemDataHelper->SetFieldValue(7, Variant(!unique.IsNull() && unique.AsInteger() == 1 ? 1 : 0));
    FMemDataHelper->SetFieldValue(8, Variant(SortOrder(FRecordSetHelper->GetFieldValue(4))));
  });
}

void TGDSMetaData::CreateIndexColumnsFields() {
  DefineFields(JoinLayouts({Unqualified("TABLE"),
                     {{"TABLE_NAME", dtString, 100}},
                     Unqualified("INDEX"),
                     {{"INDEX_NAME", dtString, 100},
                      {"COLUMN_NAME", dtString, 100},
                      {"COLUMN_POSITION", dtInt32, kMetaDataNoLength},
                      {"SORT_ORDER", dtString, 4}}}));
}

TData* TGDSMetaData::GetIndexColumns(TStringList* Restrictions) {
  std::string where;
  AddRestriction(where, "I.RDB$RELATION_NAME", RestrictionValue(Restrictions, "TABLE_NAME"));
  AddRestriction(where, "I.RDB$INDEX_NAME", RestrictionValue(Restrictions, "INDEX_NAME"));
  const std::string unique = RestrictionValue(Restrictions, "UNIQUE");
  // The UNIQUE restriction is used only when it is "0" or "1"; any other value is ignored.
  if (unique == "0" || unique == "1") AddRestriction(where, "I.RDB$UNIQUE_FLAG", unique);
  // Query columns: 1 table, 2 index, 3 column, 4 position, 5 index type. The position is copied as
  // stored, unlike constraint columns, which add 1.
  OpenQuery(
      "SELECT I.RDB$RELATION_NAME TABLE_NAME, I.RDB$INDEX_NAME INDEX_NAME, S.RDB$FIELD_NAME "
      "COLUMN_NAME, S.RDB$FIELD_POSITION COLUMN_POSITION, I.RDB$INDEX_TYPE FROM RDB$INDICES I "
      "INNER JOIN RDB$INDEX_SEGMENTS S ON (I.RDB$INDEX_NAME = S.RDB$INDEX_NAME) %s ORDER BY "
      "S.RDB$INDEX_NAME, S.RDB$FIELD_POSITION",
      {where});
  CreateIndexColumnsFields();
  return CopyAndClose({1, 2, 3, 4}, {3, 6, 7, 8}, [this] {
    // Field 9 (SORT_ORDER) comes from the index type; fields 4 and 5 stay empty.
    FMemDataHelper->SetFieldValue(9, Variant(SortOrder(FRecordSetHelper->GetFieldValue(5))));
  });
}

// ---- constraints ----

void TGDSMetaData::CreateConstraintsFields() {
  // Fields: 3 TABLE_NAME, 4 CONSTRAINT_NAME, 5 CONSTRAINT_TYPE, 8 INDEX_NAME.
  DefineFields(JoinLayouts({Unqualified("TABLE"),
                     {{"TABLE_NAME", dtString, 100},
                      {"CONSTRAINT_NAME", dtString, 100},
                      {"CONSTRAINT_TYPE", dtString, 100}},
                     Unqualified("INDEX"),
                     {{"INDEX_NAME", dtString, 100}}}));
}

TData* TGDSMetaData::GetConstraints(TStringList* Restrictions) {
  std::string where;
  AddRestriction(where, "RDB$RELATION_NAME", RestrictionValue(Restrictions, "TABLE_NAME"));
  AddRestriction(where, "RDB$CONSTRAINT_NAME",
                 RestrictionValue(Restrictions, "CONSTRAINT_NAME"));
  const std::string types = RestrictionValue(Restrictions, "CONSTRAINT_TYPE");
  if (!types.empty()) {
    std::vector<bool> flags;
    ParseTypes(flags, types, {"CHECK", "PRIMARY KEY", "UNIQUE", "FOREIGN KEY", "UNKNOWN"});
    bool all = true;
    for (bool flag : flags) all = all && flag;
    // Asking for all five types adds no condition at all.
    if (!all) {
      // CHECK stands for two stored values, matching the way the rows below show both of them as
      // CHECK.
      static const char* const kServerTypes[] = {"'PCHECK', 'NOT NULL'", "'PRIMARY KEY'",
                                                 "'UNIQUE'", "'FOREIGN KEY'"};
      std::string list;
      for (size_t i = 0; i < 4; ++i)
        if (flags[i] != flags[4]) list += std::string(list.empty() ? "" : ", ") + kServerTypes[i];
      // The list can be empty here only when all five flags are false, and then "0 = 1" returns no
      // rows.
      AndAlso(where, list.empty() ? "0 = 1"
                                  : std::string(flags[4] ? "NOT " : "") +
                                        "RDB$CONSTRAINT_TYPE IN (" + list + ")");
    }
  }
  OpenQuery(
      "SELECT RDB$RELATION_NAME, RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$INDEX_NAME FROM "
      "RDB$RELATION_CONSTRAINTS %s ORDER BY RDB$RELATION_NAME, RDB$CONSTRAINT_NAME",
      {where});
  CreateConstraintsFields();
  return CopyAndClose({1, 2, 4}, {3, 4, 8}, [this] {
    const Variant type = FRecordSetHelper->GetFieldValue(3);
    // The stored type is trimmed before comparison, so padding does not turn a known type into
    // UNKNOWN.
    const std::string text = type.IsNull() ? std::string() : Trim(type.AsString());
    std::string shown = "UNKNOWN";
    if (text == "PRIMARY KEY" || text == "FOREIGN KEY" || text == "UNIQUE")
      shown = text;
    else if (text == "PCHECK" || text == "NOT NULL")
      shown = "CHECK";
    FMemDataHelper->SetFieldValue(5, Variant(shown));
  });
}

void TGDSMetaData::CreateConstraintColumnsFields() {
  // Fields: 3 TABLE_NAME, 4 CONSTRAINT_NAME, 5 COLUMN_NAME, 6 COLUMN_POSITION.
  DefineFields(JoinLayouts({Unqualified("TABLE"),
                     {{"TABLE_NAME", dtString, 100},
                      {"CONSTRAINT_NAME", dtString, 100},
                      {"COLUMN_NAME", dtString, 100},
                      {"COLUMN_POSITION", dtInt32, kMetaDataNoLength}}}));
}

TData* TGDSMetaData::GetConstraintColumns(TStringList* Restrictions) {
  std::string where;
  AddRestriction(where, "I.RDB$RELATION_NAME", RestrictionValue(Restrictions, "TABLE_NAME"));
  AddRestriction(where, "RC.RDB$CONSTRAINT_NAME",
                 RestrictionValue(Restrictions, "CONSTRAINT_NAME"));
  AddRestriction(where, "S.RDB$FIELD_NAME", RestrictionValue(Restrictions, "COLUMN_NAME"));
  // The inner joins pass through index segments, so a constraint with no index lists no columns.
  // Positions are shifted to count from 1.
  OpenQuery(
      "SELECT I.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_NAME AS COLUMN_NAME, "
      "(S.RDB$FIELD_POSITION + 1) AS COLUMN_POSITION FROM RDB$INDEX_SEGMENTS S INNER JOIN "
      "RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME INNER JOIN RDB$RELATION_CONSTRAINTS "
      "RC ON RC.RDB$INDEX_NAME = S.RDB$INDEX_NAME %s ORDER BY S.RDB$FIELD_POSITION ",
      {where});
  CreateConstraintColumnsFields();
  // Every field is a direct copy, so no ComputeFields is given.
  return CopyAndClose({1, 2, 3, 4}, {3, 4, 5, 6}, nullptr);
}

// ---- roles and generators: the open query is the answer ----

TData* TGDSMetaData::GetRoles(TStringList* Restrictions) {
  std::string where;
  AddRestriction(where, "RDB$ROLE_NAME", RestrictionValue(Restrictions, "ROLE_NAME"));
  // The open query itself is the answer: its ROLE_NAME alias is the result's field, and the record
  // set stays open for the caller.
  OpenQuery("SELECT RDB$ROLE_NAME ROLE_NAME FROM RDB$ROLES %s ORDER BY RDB$ROLE_NAME", {where});
  return FRecordSet.get();
}

TData* TGDSMetaData::GetGenerators(TStringList* Restrictions) {
  std::string where;
  // A LOCAL scope starts the condition by excluding system generators, and the name restriction is
  // then added to it.
  if (UpperCase(RestrictionValue(Restrictions, "SCOPE")) == "LOCAL") where = "RDB$SYSTEM_FLAG = 0";
  AddRestriction(where, "RDB$GENERATOR_NAME", RestrictionValue(Restrictions, "GENERATOR_NAME"));
  OpenQuery(
      "SELECT RDB$GENERATOR_NAME GENERATOR_NAME FROM RDB$GENERATORS %s ORDER BY "
      "RDB$GENERATOR_NAME",
      {where});
  return FRecordSet.get();
}
