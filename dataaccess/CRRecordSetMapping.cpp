// The record set's data-type mapping: each field's rule and converter, the
// presented length and scale, and the conversions of mapped values.
#include <cstring>

#include "dataaccess/CRConnection.h"
#include "dataaccess/CRRecordSet.h"
#include "foundation/CLRClasses.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Format.h"
#include "runtime/ScopeExit.h"

namespace {

// A value in the converters' date-time form for one scope: the block
// ConvertDateTimeIn made is freed when the holder goes; the value itself,
// answered for every other type, is left alone.
class TConverterForm {
public:
  // The converter form is built at construction. For date, time and datetime it is a new block;
  // for any other type it is Value itself. Convert false allocates without copying, for a
  // destination that is about to be written.
  TConverterForm(void* Value, uint16_t DataType, bool Convert)
      : value_(Value), form_(TCRRecordSet::ConvertDateTimeIn(Value, DataType, false, Convert)) {}
  ~TConverterForm() {
    // Frees only a block it allocated itself.
    if (form_ != value_) Marshal::FreeHGlobal(form_);
  }
  // Not copyable, so the block is freed exactly once.
  TConverterForm(const TConverterForm&) = delete;
  TConverterForm& operator=(const TConverterForm&) = delete;

  void* get() const noexcept { return form_; }

private:
  void* value_;
  void* form_;
};

// The stored type counts as the rule's own: dtString and dtExtString are one
// kind, dtWideString and dtExtWideString another.
bool SameKind(uint16_t Stored, uint16_t RuleType) {
  // A stored dtExtString matches a dtString rule, but not the reverse.
  if (RuleType == dtString) return Stored == dtString || Stored == dtExtString;
  if (RuleType == dtWideString) return Stored == dtWideString || Stored == dtExtWideString;
  return Stored == RuleType;
}

// The field already is of the rule's type, length and scale where they count.
bool HasRuleType(const TCRFieldDesc& Field, const TCRMapRule& Rule) {
  // The type must match exactly. Length counts only for text, bytes and BCD, and scale only for
  // BCD; -1 accepts any value.
  if (Field.DataType() != Rule.FieldType) return false;
  const uint16_t type = Field.DataType();
  const bool sameLength = Rule.FieldLength == -1 || Rule.FieldLength == Field.Length;
  if (IsTextOrBytesKind(type)) return sameLength;
  if (type == dtBCD || type == dtFMTBCD)
    return sameLength && (Rule.FieldScale == -1 || Rule.FieldScale == Field.Scale);
  return true;
}

// The converters' form of a record's date and time types.
bool DateFormOf(uint16_t DataType, TDateFormat& Format, int32_t& Size) {
  switch (DataType) {
    // Date and time take 4 bytes in the converter form, and datetime takes 8.
    case dtDate: Format = dfDate; Size = 4; return true;
    case dtTime: Format = dfTime; Size = 4; return true;
    case dtDateTime: Format = dfMSecs; Size = 8; return true;
    default: return false;
  }
}

}  // namespace

TCRMapRules* TCRRecordSet::ConnectionMapRules() const {
  TCRConnection* connection = FCommand ? FCommand->GetConnection() : nullptr;
  // Null when there is no command or no connection.
  return connection ? connection->GetMapRules() : nullptr;
}

std::shared_ptr<const TNameReading> TCRRecordSet::NameReading() const {
  TCRConnection* connection = FCommand ? FCommand->GetConnection() : nullptr;
  // Falls back to the base's reading when there is no connection.
  return connection ? connection->GetNameReading() : TMemData::NameReading();
}

void TCRRecordSet::CreateFieldDescs() {
  TData::CreateFieldDescs();
  TCRMapRules* connectionRules = ConnectionMapRules();
  // Fields stay unmapped when mapping is disabled, or when neither the set nor the connection has
  // any rules.
  if (!FMapRules->MappingEnabled ||
      (FMapRules->Count() == 0 && (!connectionRules || connectionRules->Count() == 0)))
    return;
  for (int i = 0; i < Fields->Count(); ++i) {
    TCRFieldDesc* field = TCRFieldDesc::Cast(Fields->GetItem(i));
    // Every field must be a TCRFieldDesc.
    if (!field) throw EInvalidCast(SInvalidCast);
    // Cleared on every rebuild, so earlier mappings never survive.
    field->MapRule = nullptr;
    field->Converter = nullptr;
    TCRMapRule* rule = nullptr;
    TOnDemandConverter* converter = GetFieldMapping(field, rule);
    // A field that already has the rule's type, length and scale stays unmapped.
    if (!rule || HasRuleType(*field, *rule)) continue;
    field->MapRule = rule;
    // The rule is kept even when there is no converter, or when a BLOB is read whole.
    if (!converter || ReadsBlobWhole(field->DataType(), *rule)) continue;
    field->Converter = converter;
    field->MapHasValueLen = HasValueLen(converter->DestType);
    // Length comes from the rule, then the converter's CalcLength, then 32 for value-length types,
    // and otherwise the field's own length. A length-less text target with no CalcLength gets 32.
    if (rule->FieldLength >= 0)
      field->MapLength = rule->FieldLength;
    else if (converter->CalcLength)
      field->MapLength = converter->CalcLength(field->Length);
    else
      field->MapLength = field->MapHasValueLen ? 32 : field->Length;
    // Scale falls back the same way: the rule's scale, then CalcScale, then the field's own scale.
    if (rule->FieldScale >= 0)
      field->MapScale = rule->FieldScale;
    else if (converter->CalcScale)
      field->MapScale = converter->CalcScale(field->Scale);
    else
      field->MapScale = field->Scale;
  }
}

bool TCRRecordSet::ReadsBlobWhole(uint16_t DataType, const TCRMapRule& Rule) {
  // A BLOB mapped to text or bytes with no length is read whole, and gets no converter.
  return IsBlobKind(DataType) && Rule.FieldLength == -1 &&
         IsTextOrBytesKind(Rule.FieldType);
}

TOnDemandConverter* TCRRecordSet::GetFieldMapping(TCRFieldDesc* Field, TCRMapRule*& Rule) {
  return GetMappingConverter(Field->Name, Field->DataType(), Field->DBType, Field->DBLength,
                             Field->DBScale, Rule);
}

bool TCRRecordSet::MapRulesNameFields() const {
  const auto names = [](const TCRMapRules* Rules) {
    if (Rules == nullptr) return false;
    for (int i = 0; i < Rules->Count(); ++i)
      if (!Rules->GetItem(i)->FieldName.empty()) return true;
    return false;
  };
  // True when any rule, on the set or on the connection, names a field.
  return names(FMapRules.get()) || names(ConnectionMapRules());
}

TCRMapRule* TCRRecordSet::DetectMapRule(const std::string& FieldName, uint16_t DBType,
                                        int32_t DBLength, int32_t DBScale) const {
  TCRMapRules* connectionRules = ConnectionMapRules();
  const std::shared_ptr<const TNameReading> names = NameReading();
  // Search order: the set's field-name rule, the connection's field-name rule, the set's
  // database-type rule, then the connection's.
  TCRMapRule* rule =
      FMapRules->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale, *names);
  if (!rule && connectionRules)
    rule = connectionRules->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale, *names);
  if (!rule) rule = FMapRules->DetectDBTypeMapRule(DBType, DBLength, DBScale);
  if (!rule && connectionRules) rule = connectionRules->DetectDBTypeMapRule(DBType, DBLength, DBScale);
  return rule;
}

TOnDemandConverter* TCRRecordSet::GetMappingConverter(const std::string& FieldName,
                                                      uint16_t DataType, uint16_t DBType,
                                                      int32_t DBLength, int32_t DBScale,
                                                      TCRMapRule*& Rule) {
  Rule = DetectMapRule(FieldName, DBType, DBLength, DBScale);
  if (!Rule) return nullptr;
  // A rule that changes nothing is dropped. A stored dtExtString under a dtString rule with no
  // length or scale gives no mapping.
  if (SameKind(DataType, Rule->FieldType) &&
      (Rule->FieldLength == -1 || Rule->FieldLength == DBLength) &&
      (Rule->FieldScale == -1 || Rule->FieldScale == DBScale)) {
    Rule = nullptr;
    return nullptr;
  }
  return StoredFieldConverter(DataType, Rule->FieldType);
}

TOnDemandConverter* TCRRecordSet::StoredFieldConverter(uint16_t DataType, uint16_t Target) const {
  uint16_t sourceType = DataType;
  // Var-bytes types are looked up under their fixed bytes counterparts.
  if (sourceType == dtVarBytes) sourceType = dtBytes;
  else if (sourceType == dtExtVarBytes) sourceType = dtExtBytes;
  return FMapRules->GetConverterManager()->GetOnDemandConverter(sourceType, Target);
}

TFetchConverter* TCRRecordSet::GetFieldFetchConverter(const std::string& FieldName,
                                                      uint16_t DBType, int32_t DBLength,
                                                      int32_t DBScale) const {
  TCRMapRule* rule = DetectMapRule(FieldName, DBType, DBLength, DBScale);
  if (!rule) return nullptr;
  // Fetch converters go by the database type, length and scale, not by the stored type.
  return FMapRules->GetConverterManager()->GetFetchConverter(DBType, DBLength, DBScale,
                                                             rule->FieldType);
}

void* TCRRecordSet::ConvertDateTimeIn(void* Value, uint16_t DataType, bool Flag, bool Convert) {
  TDateFormat format;
  int32_t size = 0;
  // Non-date types answer Value itself. Otherwise a new 4- or 8-byte block is returned, filled
  // from the record only when Convert is set, and the caller frees it.
  if (!DateFormOf(DataType, format, size)) return Value;
  void* block = Marshal::AllocHGlobal(size);
  if (Convert) DateFromRecord(Value, block, Flag, format);
  return block;
}

void TCRRecordSet::ConvertDateTimeOut(const void* Internal, void* External, uint16_t DataType,
                                      bool Flag) {
  TDateFormat format;
  int32_t size = 0;
  // Other types are left untouched.
  if (DateFormOf(DataType, format, size)) DateToRecord(External, Internal, Flag, format);
}

void TCRRecordSet::FillConvertInfo(const TCRMapRule& Rule, const void* Source, int32_t SourceLen,
                                   int32_t SourceScale, void* Dest, int32_t DestLen,
                                   int32_t DestScale) {
  // A single member is refilled before every conversion, and both offsets always start at 0.
  FConvertInfo.StringHeap = StringHeap;
  FConvertInfo.Source = Source;
  FConvertInfo.SourceOffset = 0;
  FConvertInfo.SourceLen = SourceLen;
  FConvertInfo.SourceScale = SourceScale;
  FConvertInfo.Dest = Dest;
  FConvertInfo.DestOffset = 0;
  FConvertInfo.DestLen = DestLen;
  FConvertInfo.DestScale = DestScale;
  FConvertInfo.IgnoreConvertErrors = Rule.IgnoreErrors;
  FConvertInfo.Format = Rule.Format;
  FConvertInfo.FormatSettings = &DefaultFormatSettings();
}

// The status's text is completed with the value first, and only then joined
// to the field's name: a '%' in a name or alias must stay plain text.
void TCRRecordSet::RaiseMappingError(TCRFieldDesc* Field, TConvertStatus Status,
                                     const void* Value, uint16_t Len, uint16_t DataType,
                                     bool Presented) {
  std::string valueText;
  // Timestamps are formatted with the rule's Format.
  if (DataType == dtSQLTimeStamp) {
    TSQLTimeStamp ts;
    std::memcpy(&ts, Value, sizeof(ts));
    valueText = SQLTimeStampToStr(Field->MapRule->Format, ts, DefaultFormatSettings());
  } else {
    // A presented date or time is in the converters' form; the variant reads a record's.
    double recordDate = 0;
    TDateFormat format;
    int32_t size = 0;
    if (Presented && DateFormOf(DataType, format, size)) {
      DateToRecord(&recordDate, Value, false, format);
      Value = &recordDate;
    }
    Variant v;
    GetFieldAsVariant(Value, Len, DataType, Field->SubDataType(), Field->HasParent(), Field->Fixed,
                      v, false);
    valueText = v.AsString();
  }
  throw EDataMappingError("Field: " + Field->Name + "\r\n" +
                          Format(ConvertStatusMessages[Status], {valueText}));
}

void TCRRecordSet::GetFieldData(TFieldDesc* Field, void* Source, uint16_t& DataLen, void* Dest,
                                bool Flag) {
  TCRFieldDesc* field = TCRFieldDesc::Cast(Field);
  // The base handles the call when Flag is unset, the field is not a TCRFieldDesc, or it has no
  // converter.
  if (!Flag || !field || !field->Converter) {
    TMemData::GetFieldData(Field, Source, DataLen, Dest, Flag);
    return;
  }
  // A date source is copied into the converter form, which is freed on return.
  const TConverterForm srcForm(Source, field->DataType(), true);
  void* src = srcForm.get();
  const TCRMapRule* rule = field->MapRule;
  // The source length is the stored length for value-length types, and the field length otherwise.
  FillConvertInfo(*rule, src, field->HasValueLen() ? DataLen : field->Length, field->Scale, Dest,
                  field->MapLength, field->MapScale);
  // Taken before the converter runs, so an error reports the length that was passed in.
  const uint16_t sourceLen = uint16_t(FConvertInfo.SourceLen);
  const TConvertStatus status = field->Converter->GetDataConverter(FConvertInfo);
  // On success or ignored errors, DataLen becomes the converter's DestLen for value-length
  // targets, and 0 otherwise.
  if (status == csSuccess || rule->IgnoreErrors) {
    DataLen = field->MapHasValueLen ? uint16_t(FConvertInfo.DestLen) : 0;
    return;
  }
  DataLen = 0;
  // Raised with the original Source in stored form.
  RaiseMappingError(field, status, Source, sourceLen, field->DataType(), false);
}

void TCRRecordSet::PutFieldData(TFieldDesc* Field, void* Dest, void* DestLen, const void* Source,
                                uint16_t Len, bool Flag, bool NoRound) {
  TCRFieldDesc* field = TCRFieldDesc::Cast(Field);
  if (!Flag || !field || !field->Converter) {
    TMemData::PutFieldData(Field, Dest, DestLen, Source, Len, Flag, NoRound);
    return;
  }
  // The destination's converter form is allocated without copying. ConvertDateTimeOut below writes
  // the result back in record form.
  const TConverterForm dstForm(Dest, field->DataType(), false);
  void* dst = dstForm.get();
  const TCRMapRule* rule = field->MapRule;
  FillConvertInfo(*rule, Source, field->MapHasValueLen ? Len : field->MapLength, field->MapScale,
                  dst, field->Length, field->Scale);
  const uint16_t sourceLen = uint16_t(FConvertInfo.SourceLen);
  const TConvertStatus status = field->Converter->PutDataConverter(FConvertInfo);
  // The length is written only when there is a length slot and the stored type has a value length.
  const bool hasLen = DestLen && field->HasValueLen();
  if (status != csSuccess && !rule->IgnoreErrors) {
    // The length is zeroed before raising.
    if (hasLen) WriteAt<uint16_t>(DestLen, 0);
    // The source is in the mapped, converter form, so Presented is true.
    RaiseMappingError(field, status, Source, sourceLen, field->GetMapDataType(), true);
  }
  if (hasLen) WriteAt<uint16_t>(DestLen, uint16_t(FConvertInfo.DestLen));
  ConvertDateTimeOut(dst, Dest, field->DataType(), false);
}

void* TCRRecordSet::GetMappedFieldData(TFieldDesc* Field, void* Value, uint16_t& DataLen,
                                       uint16_t& DataType, bool& HasParent, bool& Fixed,
                                       bool& IsRef) {
  TCRFieldDesc* field = TCRFieldDesc::Cast(Field);
  // Unmapped fields answer Value itself. Otherwise the answer is a new block sized for the mapped
  // type, and the caller owns it.
  if (!field || !field->Converter) return Value;
  DataType = field->GetMapDataType();
  void* block = Marshal::AllocHGlobal(GetFieldSize(DataType, field->GetMapLength()));
  TScopeExit freeBlock([&] { Marshal::FreeHGlobal(block); });
  {
    const TConverterForm internal(block, DataType, false);
    // GetFieldData fills the converter form, and ConvertDateTimeOut then turns it into record form
    // inside the block.
    GetFieldData(field, Value, DataLen, internal.get(), true);
    ConvertDateTimeOut(internal.get(), block, DataType, false);
  }
  IsRef = false;
  HasParent = false;
  Fixed = false;
  // Dismiss hands the block to the caller. An exception before this point frees it.
  freeBlock.Dismiss();
  return block;
}
