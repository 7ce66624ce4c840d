// The record set's catalogue queries: the domain of each column, integer
// columns of a Boolean domain, and computed columns, read with internal
// record sets over the same connection and transaction.
#include <set>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCFieldDesc.h"
#include "interbase/IBCRecordSet.h"
#include "recorddata/RecBufHolder.h"
#include "runtime/Format.h"
#include "runtime/Text.h"

namespace {

// The table of a top-level field, without identifier quotes; empty for none.
std::string TableOf(const TSQLInfo& Info, const TIBCFieldDesc& Field) {
  return Field.TableInfo ? Info.UnQuote(Field.TableInfo->GetTableName()) : std::string();
}

// Doubles each quote for the IN list, so A'B gives 'A''B'.
std::string SingleQuoted(const std::string& S) {
  std::string out = "'";
  for (char c : S) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

// The std::set drops duplicates and sorts, so two fields of table ORDERS add 'ORDERS' once. With
// Int16Only, only dtInt16 fields count.
std::string TGDSRecordSet::CatalogueTableList(bool Int16Only) const {
  std::set<std::string> names;
  for (int i = 0; i < Fields->Count(); ++i) {
    auto& f = static_cast<TIBCFieldDesc&>(*Fields->GetItem(i));
    if (f.HasParent() || (Int16Only && f.DataType() != dtInt16)) continue;
    const std::string table = TableOf(NameSQLInfo(), f);
    if (!table.empty()) names.insert(table);
  }
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + SingleQuoted(name);
  return list;
}

void TGDSRecordSet::RunCatalogueQuery(const std::string& SQL, bool Computed,
                                      const std::function<void(TGDSRecordSet&, void*)>& Row) {
  // The inner record set fetches all rows on this connection and transaction. IsCatalogue is set
  // only for the computed-field query.
  TGDSRecordSet catalogue;
  catalogue.IsCatalogue = Computed;
  catalogue.SetConnection(GDSConnection());
  catalogue.SetTransaction(FCommand->GetTransaction());
  catalogue.SetSQL(SQL);
  catalogue.SetProp(prInlineStrings, false);
  catalogue.SetProp(prLongStrings, true);
  catalogue.SetProp(prFetchAll, true);
  catalogue.SetOptionFlag(true);
  catalogue.Open();
  TRecBufHolder record(catalogue);
  catalogue.SetToBegin();
  // The first record is read before Eof is tested, so Row is never called for an empty result.
  for (catalogue.GetNextRecord(record.get()); !catalogue.Eof(); catalogue.GetNextRecord(record.get()))
    Row(catalogue, record.get());
  catalogue.Close();
}

namespace {

// A NULL column reads as empty. Other values are read as text with trailing blanks trimmed, since
// catalogue CHAR names are padded.
std::string Text(TGDSRecordSet& Rs, void* Record, int Index) {
  TFieldDesc* f = Rs.Fields->GetItem(Index);
  if (Rs.GetNull(f, Record)) return std::string();
  Variant v;
  Rs.GetFieldValueAsVariant(f, Record, v);
  return TrimRight(v.AsString());
}

}  // namespace

// Each catalogue row sets its domain on every matching top-level field, so a column selected twice
// gets it on both fields. When no field has a table, no query runs.
void TGDSRecordSet::ReadDomainNames(bool Int16Only) {
  const std::string list = CatalogueTableList(Int16Only);
  if (list.empty()) return;
  const TSQLInfo& info = NameSQLInfo();
  RunCatalogueQuery(
      Format("SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS "
             "WHERE RDB$RELATION_NAME IN (%s)",
             {list}),
      false, [&](TGDSRecordSet& Rs, void* Record) {
        const std::string relation = Text(Rs, Record, 0);
        const std::string column = Text(Rs, Record, 1);
        const std::string domain = Text(Rs, Record, 2);
        for (int i = 0; i < Fields->Count(); ++i) {
          auto& f = static_cast<TIBCFieldDesc&>(*Fields->GetItem(i));
          if (f.HasParent() || (Int16Only && f.DataType() != dtInt16)) continue;
          if (f.ActualName == column && TableOf(info, f) == relation) f.DomainName = domain;
        }
      });
}

void TGDSRecordSet::ApplyBooleanDomains() {
  // With FDomainNames off, only the domains of dtInt16 fields are read here. The loop still tests
  // all three integer sizes against whatever DomainName holds.
  if (!FDomainNames) ReadDomainNames(true);
  for (int i = 0; i < Fields->Count(); ++i) {
    auto& f = static_cast<TIBCFieldDesc&>(*Fields->GetItem(i));
    const uint16_t type = f.DataType();
    if (type != dtInt16 && type != dtInt32 && type != dtInt64) continue;
    // The match is a case-insensitive substring, so domains D_BOOLEAN and BOOLEAN_FLAG both turn a
    // SMALLINT field into dtBoolean, with the integer type kept as its sub type.
    if (UpperCase(f.DomainName).find("BOOLEAN") == std::string::npos) continue;
    f.SetSubDataType(type);
    f.SetDataType(dtBoolean);
  }
}

void TGDSRecordSet::ReadComputedFields() {
  const std::string list = CatalogueTableList(false);
  if (list.empty()) return;
  const TSQLInfo& info = NameSQLInfo();
  RunCatalogueQuery(
      Format("SELECT RELFL.RDB$FIELD_NAME, RELFL.RDB$RELATION_NAME, FLD.RDB$COMPUTED_BLR FROM "
             "RDB$FIELDS FLD JOIN RDB$RELATION_FIELDS RELFL ON (RELFL.RDB$FIELD_SOURCE = "
             "Fld.RDB$FIELD_NAME) JOIN RDB$RELATIONS REL ON (REL.RDB$RELATION_NAME = "
             "RELFL.RDB$RELATION_NAME) WHERE (RELFL.RDB$RELATION_NAME IN (%s)) AND (NOT "
             "Fld.RDB$COMPUTED_BLR IS NULL) AND (REL.RDB$VIEW_BLR IS NULL)",
             {list}),
      true, [&](TGDSRecordSet& Rs, void* Record) {
        // Besides the query's own filters, a row whose computed BLR is NULL is skipped.
        if (Rs.GetNull(Rs.Fields->GetItem(2), Record)) return;
        const std::string column = Text(Rs, Record, 0);
        const std::string relation = Text(Rs, Record, 1);
        for (int i = 0; i < Fields->Count(); ++i) {
          auto& f = static_cast<TIBCFieldDesc&>(*Fields->GetItem(i));
          if (f.HasParent()) continue;
          // Fields are matched by Name here, while the domain lookup uses ActualName. Each match
          // becomes read-only and computed.
          if (f.Name == column && TableOf(info, f) == relation) {
            f.ReadOnly = true;
            f.IsComputed = true;
          }
        }
      });
}

// The base layout runs first; only then are the sizes of the Boolean fields changed.
void TGDSRecordSet::InitRecordSize() {
  TCRRecordSet::InitRecordSize();
  for (int i = 0; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->GetItem(i);
    const uint16_t sub = f->SubDataType();
    // A Boolean domain keeps its integer's place; the value reads as 2 bytes.
    if (f->DataType() == dtBoolean && (sub == dtInt16 || sub == dtInt32 || sub == dtInt64))
      f->Size = 2;
  }
}
