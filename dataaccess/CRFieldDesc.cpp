// The record set's field descriptor: mapped type and length, copying, the
// updating table's effect and the quoted name.
#include "dataaccess/CRFieldDesc.h"

#include "dataaccess/CRSQLInfo.h"
#include "foundation/CRFunctions.h"

// With a converter set, the length is the converter's MapLength narrowed to 16 bits; without one
// it is the stored Length.
uint16_t TCRFieldDesc::GetMapLength() const {
  return Converter ? static_cast<uint16_t>(MapLength) : Length;
}

uint16_t TCRFieldDesc::GetMapDataType() const {
  return Converter ? Converter->DestType : FDataType;
}

TCRFieldDesc* TCRFieldDesc::Cast(TFieldDesc* Field) {
  // A null Field gives nullptr without reaching IsClass.
  return Field && IsClass(Field, StaticClassInfo()) ? static_cast<TCRFieldDesc*>(Field) : nullptr;
}

void TCRFieldDesc::Assign(const TFieldDesc* Source) {
  // The base part is copied first, and only then is Source asserted to be a TCRFieldDesc before
  // the downcast below.
  TFieldDesc::Assign(Source);
  IB_ASSERT(Source && IsClass(Source, StaticClassInfo()), "CRAccess");
  const auto* source = static_cast<const TCRFieldDesc*>(Source);
  DBType = source->DBType;
  DBLength = source->DBLength;
  DBScale = source->DBScale;
  MapRule = source->MapRule;
  // This goes through GetMapLength, so a source with no converter passes on its Length rather than
  // its MapLength.
  MapLength = source->GetMapLength();
  MapScale = source->MapScale;
  MapHasValueLen = source->MapHasValueLen;
  Converter = source->Converter;
}

void TCRFieldDesc::SetUpdatingTable(bool SetReadOnly, TCRTableInfo* Table) {
  if (FieldDescKind != fdkData) return;
  // A field with no TableInfo counts as another table's, whatever Table is.
  const bool otherTable = !TableInfo || TableInfo != Table;
  if (SetReadOnly) {
    if (otherTable) ReadOnly = true;
  } else {
    ReadOnly = false;
    if (otherTable) Required = false;
  }
}

std::string TCRFieldDesc::ActualNameQuoted(const TSQLInfo& SQLInfo, bool QuoteNames) {
  // Slot 1 caches the QuoteNames form and slot 0 the plain one; an empty slot means it has not
  // been computed yet.
  std::string& cached = FActualNameQuoted[QuoteNames ? 1 : 0];
  if (cached.empty())
    cached = QuoteNames || SQLInfo.QuotesNeeded(ActualName) ? SQLInfo.Quote(ActualName) : ActualName;
  return cached;
}
