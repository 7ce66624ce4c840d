// The generator's SELECT-type statements: refresh, the check of deleted
// records, record count, whole table, emptying a table, constant values,
// and the three statements of smart fetch.
#include <algorithm>
#include <vector>

#include "dataaccess/CRCommand.h"
#include "dataaccess/CRRecordSet.h"
#include "dataaccess/DASQLGenerator.h"
#include "recorddata/MemData.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"

namespace {

// The clause routines take this mark before a keyword as "not a clause".
const std::string MacroMark = "&";

}  // namespace

// Each clause helper passes the text to the shared routine of the same name with this connection's
// parser class, so clause keywords are found by that dialect's lexer. A keyword preceded by
// MacroMark is not taken as a clause. SetOrderBy passes no mark.
std::string TDASQLGenerator::GetFromClause(const std::string& SQL) const {
  return ::GetFromClause(SQL, GetParserClass(), false, MacroMark);
}

std::string TDASQLGenerator::GetWhereCondition(const std::string& SQL) const {
  return ::GetWhereCondition(SQL, GetParserClass(), false, MacroMark);
}

std::string TDASQLGenerator::AddWhere(const std::string& SQL, const std::string& Condition) const {
  return ::AddWhere(SQL, Condition, GetParserClass(), false, MacroMark);
}

std::string TDASQLGenerator::SetOrderBy(const std::string& SQL, const std::string& Fields) const {
  return ::SetOrderBy(SQL, Fields, GetParserClass());
}

// ---------------------------------------------------------------- refresh

void TDASQLGenerator::AddFieldToRefreshSQL(TFieldDesc* Field) {
  // The separator goes only between fields. This relies on FFldSB being empty when the first field
  // arrives, which Clear ensures.
  if (FFldSB.Length() > 0) FFldSB.Append(", ");
  // Each column is aliased with the internal name of its index in the record set's field list.
  // With the base naming, the field at index 3 reads back as "_3", which DecodeInternalParamName
  // turns into 3 again.
  FFldSB.Append(GetFieldNameForSQL(Field, false) + " AS " +
                GetInternalParamName(IntToStr(FRecordSet->Fields->IndexOf(Field))));
}

void TDASQLGenerator::GenerateRefreshSelectSQL(const TFieldDescArray& KeyFields,
                                               const TFieldDescArray& DataFields) {
  FHeaderSB.Append("SELECT ");
  // With no data fields, only the key fields are selected.
  for (TFieldDesc* field : DataFields.empty() ? KeyFields : DataFields)
    AddFieldToRefreshSQL(field);
  FMiddleSB.Append(" FROM ");
  // The middle builder ends with "WHERE", so AssembleSQL puts the condition builder's text
  // straight after it: "SELECT a AS _0, b AS _1 FROM T x\nWHERE\n  <condition>".
  GenerateRefreshFromSQL();
}

void TDASQLGenerator::GenerateRefreshFromSQL() {
  const TSQLInfo& info = GetSQLInfo();
  FMiddleSB.Append(TableNameForSQL());
  // No alias leaves the table name alone; an alias is quoted as GetQuoteNames decides.
  if (!FTableInfo->GetTableAlias().empty())
    FMiddleSB.Append(" " + info.NormalizeName(FTableInfo->GetTableAlias(), GetQuoteNames(), false));
  FMiddleSB.Append("\nWHERE\n  ");
}

void TDASQLGenerator::GenerateRefreshSQL(TDAParamsInfo& Params, const TFieldDescArray& KeyFields,
                                         const TFieldDescArray& DataFields) {
  // The condition is built first, so its parameter occurrences are recorded against FCondSB
  // whichever branch follows.
  GenerateConditions(Params, FCondSB, stRefresh, KeyFields, DataFields, -1);
  if (IsRefreshWithQuery()) {
    // The user's statement with the key condition added; the occurrences
    // keep their places within the condition builder.
    FHeaderSB.Append(AddWhere(FService->GetSQL(), "\n  " + FCondSB.ToString()));
    // The condition's text now sits inside the header; emptying the builder keeps AssembleSQL from
    // writing it a second time.
    FCondSB.SetLength(0);
  } else {
    GenerateRefreshSelectSQL(KeyFields, DataFields);
  }
}

void TDASQLGenerator::GenerateRefreshQuickSQL(TDAParamsInfo& Params,
                                              const TFieldDescArray& KeyFields,
                                              const TFieldDescArray& DataFields) {
  GenerateConditions(Params, FCondSB, stRefreshQuick, KeyFields, DataFields, -1);
  // Quick refresh starts from the final statement text rather than the user's, and adds the
  // condition without the leading line break.
  FHeaderSB.Append(AddWhere(FService->GetFinalSQL(), FCondSB.ToString()));
  FCondSB.SetLength(0);
}

void TDASQLGenerator::GenerateRefreshCheckDeletedSQL(const TFieldDescArray& KeyFields,
                                                     const TFieldDescArray&) {
  // The statement selects the key fields and orders by them. Header, fields, middle and footer
  // assemble to "SELECT k1, k2 AS \"Name\" FROM <from> WHERE <where> ORDER BY k1, k2".
  FHeaderSB.Append("SELECT ");
  for (TFieldDesc* field : KeyFields) {
    // The field and footer builders receive their separators together, so both lists stay aligned.
    if (FFldSB.Length() > 0) {
      FFldSB.Append(", ");
      FFooterSB.Append(", ");
    }
    const std::string name = GetFieldNameForSQL(field, true);
    FFldSB.Append(name);
    FFooterSB.Append(name);
    // An alias is added only when the column's actual name differs from the field name, ignoring
    // case. The ORDER BY list in the footer never carries it.
    if (!SameText(field->ActualName, field->Name)) FFldSB.Append(" AS " + QuoteName(field->Name));
  }
  const std::string finalSQL = FService->GetFinalSQL();
  FMiddleSB.Append(" FROM " + GetFromClause(finalSQL));
  // The final statement's own condition is kept, so the check covers the same rows. An empty
  // condition writes no WHERE.
  const std::string where = GetWhereCondition(finalSQL);
  if (!where.empty()) FMiddleSB.Append(" WHERE " + where);
  FMiddleSB.Append(" ORDER BY ");
}

// ---------------------------------------------------------------- count, table, values

std::string TDASQLGenerator::GenerateRecCountSQL(bool UseSQL) {
  const std::string text = UseSQL ? FService->GetSQL() : FService->GetFinalSQL();
  // The error is raised before Clear, so a failed call leaves the builders as they were.
  if (text.empty()) RaiseServiceError("No SQL statement provided");
  Clear();
  FHeaderSB.Append("SELECT COUNT(*) FROM (");
  // For example, "SELECT * FROM T" becomes "SELECT COUNT(*) FROM (SELECT * FROM T)".
  FMiddleSB.Append(text);
  FFooterSB.Append(")");
  return AssembleSQL();
}

std::string TDASQLGenerator::GenerateTableSQL(const std::string& TableName,
                                              const std::string& OrderFields) {
  std::string sql =
      "SELECT * FROM " + GetSQLInfo().NormalizeName(TableName, GetQuoteNames(), false) + "\n";
  // Order fields that are blank after trimming give no ORDER BY line. Otherwise the text follows
  // on its own line, as in "SELECT * FROM <name>\nORDER BY a, b\n".
  const std::string order = Trim(OrderFields);
  if (!order.empty()) sql += "ORDER BY " + order + "\n";
  return sql;
}

std::string TDASQLGenerator::GenerateEmptyTableSQL(const std::string& TableName) {
  return "DELETE FROM " + GetSQLInfo().NormalizeName(TableName, GetQuoteNames(), false);
}

std::string TDASQLGenerator::GenerateSelectValues(const std::string& ValuesList) {
  // ValuesList is used as given, with no quoting or checks.
  return "SELECT " + ValuesList;
}

// ---------------------------------------------------------------- smart fetch

std::string TDASQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  IB_ASSERT(FRecordSet, "DASQLGenerator");
  // "1=0" is never true, so the statement yields the result's columns without any rows.
  return AddWhere(FRecordSet->GetSavedSQL(), "1=0");
}

std::string TDASQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& ExtraFields) {
  IB_ASSERT(FRecordSet, "DASQLGenerator");
  Clear();
  TFieldDescArray fields;
  FRecordSet->GetKeyFieldDescs(fields, false);
  if (fields.empty()) throw ESmartFetchError("Key fields not found");
  // Extras are checked only against the key fields; a field that is already a key is not listed
  // twice.
  const auto keysEnd = fields.size();
  for (TFieldDesc* extra : ExtraFields)
    if (std::find(fields.begin(), fields.begin() + keysEnd, extra) == fields.begin() + keysEnd)
      fields.push_back(extra);
  for (TFieldDesc* field : fields) {
    if (FFldSB.Length() > 0) FFldSB.Append(", ");
    FFldSB.Append(GetFieldNameForSQL(field, true));
    if (!SameText(field->ActualName, field->Name)) FFldSB.Append(" AS " + QuoteName(field->Name));
  }

  // Whatever stands between the main SELECT and its FROM gives way to the
  // field list; common table expressions before it stay.
  const std::string& text = FRecordSet->GetSavedSQL();
  std::unique_ptr<TSQLParser> parser = GetParserClass()(text);
  parser->SkipBlanks = false;
  parser->SkipComments = true;
  // SkipComments stops a SELECT or FROM inside a comment from matching. After WITH, the search
  // moves on to the main SELECT that follows the common table expressions.
  int code = parser->ToAnyLexem({lxSELECT, lxWITH});
  if (code == lxWITH) code = parser->ToLexem(lxSELECT, true);
  // When no SELECT or no FROM is found, the result is empty, although the field builder keeps its
  // list until the next Clear.
  if (code != lxSELECT) return {};
  const int64_t afterSelect = parser->CurrPos();
  if (parser->ToLexem(lxFROM, true) != lxFROM) return {};
  // Stepping back over the four letters of FROM makes the middle start at the keyword itself. The
  // header keeps the text through SELECT, and whatever lay between the two is replaced by the
  // field list.
  const int64_t fromStart = parser->CurrPos() - 4;
  FHeaderSB.Append(text.substr(0, size_t(afterSelect)) + " ");
  FMiddleSB.Append(" " + text.substr(size_t(fromStart)));
  return AssembleSQL();
}

void TDASQLGenerator::GetSmartFetchKeyCondition(const std::string& SQL, TSmartFetchInfo& Info) {
  std::string prepared;
  int64_t startPos = 0, endPos = 0;
  FindWherePos(SQL, prepared, GetParserClass(), false, MacroMark, startPos, endPos);
  // A start of -1 from FindWherePos means the text is no SELECT.
  if (startPos == -1) throw ESmartFetchError("Only SELECT statement is allowed");
  // An end before the start means the statement had no WHERE condition.
  const bool hadCondition = endPos >= startPos;
  for (int i = 0; i < Info.ParamsInfo->Count(); ++i) {
    TDAParamInfo* param = Info.ParamsInfo->GetItem(i);
    // An occurrence behind the condition moves to the footer with its position relative to the
    // condition's end. With the end at 40, an occurrence at 50 becomes footer position 10.
    if (param->StartPosition > endPos) {
      // Behind the key condition: positions within the footer.
      param->SB = &FFooterSB;
      param->StartPosition -= int32_t(endPos);
      param->EndPosition -= int32_t(endPos);
    } else if (hadCondition && param->StartPosition >= startPos) {
      // Inside the former condition, which now opens with "(".
      ++param->StartPosition;
      ++param->EndPosition;
    }
  }
  std::string before = SQL.substr(0, size_t(endPos));
  // The "(" opens the former condition so the key condition can be joined to it. This is why
  // occurrences inside it moved one place to the right above.
  if (hadCondition) before.insert(size_t(startPos - 1), "(");
  Info.SQLBeforeWhere = before + prepared;
  Info.SQLAfterWhere = SQL.substr(size_t(endPos));
}

TDAParamInfo* TDASQLGenerator::AddParamWithDesc(TDAParamsInfo& Params, AnsiStringBuilder& SB,
                                                TFieldDesc* Field, TStatementType StatementType,
                                                TParamDirection ParamType, int32_t Index) {
  IB_ASSERT(FCommand, "DASQLGenerator");
  // Occurrences are recorded as current values, never old ones, and duplicates are allowed because
  // several records may bind the same key field.
  TDAParamInfo* info = AddParam(Params, SB, Field, StatementType, ParamType, Index, false, true);
  TParamDesc* param = FCommand->AddParam();
  param->SetName(info->ParamName);
  param->SetParamType(info->ParamType);
  uint16_t dataType = Field->DataType();
  // The command's descriptor takes the plain type for the three external string and byte types;
  // every other type passes unchanged.
  switch (dataType) {
    case dtExtString: dataType = dtString; break;
    case dtExtWideString: dataType = dtWideString; break;
    case dtExtVarBytes: dataType = dtVarBytes; break;
    default: break;
  }
  param->SetDataType(dataType);
  param->SetSubDataType(Field->SubDataType());
  param->SetSize(Field->Length);
  param->SetConvertEOL(FRecordSet->NeedConvertEOL());
  // Linking the occurrence to its descriptor lets callers set the bound value through ParamRef.
  info->ParamRef = param;
  return info;
}

std::string TDASQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo& Info,
                                                            TDAParamsInfo& Params,
                                                            PItemHeader FirstItem, int32_t Count) {
  IB_ASSERT(FRecordSet, "DASQLGenerator");
  Clear();
  FPositionalParams = true;
  // Params starts as a copy of the statement's own occurrences, whose builders and positions
  // GetSmartFetchKeyCondition has already fitted to the header and footer.
  Params.Assign(Info.ParamsInfo.get());

  const TFieldDescArray& keys = Info.KeyFieldDescs;
  // With one key, two records give "((A=?) OR (A=?)) ". With keys A and B, where B is null in the
  // second record, they give "(((A=?) AND (B=?)) OR ((A=?) AND (B IS NULL))) ".
  const bool severalKeys = keys.size() > 1;
  FCondSB.Append("(");
  PItemHeader item = FirstItem;
  // The loop stops after Count records or at the end of the item chain, whichever comes first.
  for (int32_t record = 0; record < Count && item; ++record, item = item->Next) {
    void* recBuf = TMemData::ItemRecord(item);
    if (record > 0) FCondSB.Append(" OR ");
    if (severalKeys) FCondSB.Append("(");
    for (size_t k = 0; k < keys.size(); ++k) {
      TFieldDesc* field = keys[k];
      if (k > 0) FCondSB.Append(" AND ");
      FCondSB.Append("(" + GetFieldNameForSQL(field, true));
      // A null key is matched with IS NULL and binds no parameter, since "=" never matches NULL in
      // SQL.
      if (FRecordSet->GetNull(field, recBuf)) {
        FCondSB.Append(" IS NULL");
      } else {
        FCondSB.Append("=");
        // The record number is passed as the index, so each record's occurrence is told apart.
        TDAParamInfo* info = AddParamWithDesc(Params, FCondSB, field, stCustom, pdInput, record);
        // A shared-object field binds the object itself as item 0; any other field binds its value
        // as a Variant.
        if (field->IsSharedObject()) {
          info->ParamRef->SetItemObject(0, FRecordSet->GetFieldObject(field, recBuf));
        } else {
          Variant value;
          FRecordSet->GetFieldValueAsVariant(field, recBuf, value);
          info->ParamRef->SetValue(value);
        }
      }
      if (severalKeys) FCondSB.Append(")");
    }
    FCondSB.Append(")");
  }
  FCondSB.Append(") ");
  FHeaderSB.Append(Info.SQLBeforeWhere);
  FFooterSB.Append(Info.SQLAfterWhere);
  const std::string sql = AssembleSQL();

  std::vector<TDAParamInfo*> behind;
  for (int i = 0; i < Params.Count(); ++i) {
    TDAParamInfo* param = Params.GetItem(i);
    if (!param->SB) continue;
    // Positions recorded within a builder become positions in the whole statement by adding the
    // characters of the builders before it.
    const int32_t offset = GetParamOffset(*param);
    param->StartPosition += offset;
    param->EndPosition += offset;
    if (param->SB == &FFooterSB) behind.push_back(param);
  }
  // Occurrences and descriptors follow the order of their marks: the
  // statement's own parameters behind the key condition go last.
  TParamDescs* descs = FCommand ? FCommand->GetParams() : nullptr;
  // Descriptors are gathered before any index changes, because SetIndex alters what Index()
  // returns.
  std::vector<TObject*> movedDescs;
  for (TDAParamInfo* param : behind)
    if (descs && param->Index() < descs->Count()) movedDescs.push_back(descs->Items(param->Index()));
  for (TDAParamInfo* param : behind) param->SetIndex(Params.Count() - 1);
  // IndexOf is asked afresh on each step because every move shifts the positions of the rest.
  // Moving each descriptor to the end in turn keeps the footer ones in their original order.
  for (TObject* desc : movedDescs) descs->Move(descs->IndexOf(desc), descs->Count() - 1);
  return sql;
}
