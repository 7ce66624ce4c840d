// Mapping rules: copying rules, adding a validated rule, and finding the rule
// of a field by its name or by its database type.
#include <memory>

#include "typemap/CRDataTypeMap.h"

namespace {

void CopyMapRule(const TMapRule& Source, TMapRule& Dest) {
  Dest.FieldName = Source.FieldName;
  Dest.DBType = Source.DBType;
  Dest.DBLengthMin = Source.DBLengthMin;
  Dest.DBLengthMax = Source.DBLengthMax;
  Dest.DBScaleMin = Source.DBScaleMin;
  Dest.DBScaleMax = Source.DBScaleMax;
  Dest.FieldLength = Source.FieldLength;
  Dest.FieldScale = Source.FieldScale;
  Dest.Format = Source.Format;
  Dest.IgnoreErrors = Source.IgnoreErrors;
}

}  // namespace

void TMapRule::AssignTo(TPersistent* Dest) const {
  if (auto* rule = dynamic_cast<TMapRule*>(Dest)) CopyMapRule(*this, *rule);
}

void TCRMapRule::CopyTo(TCRMapRule* Dest) const {
  CopyMapRule(*this, *Dest);
  Dest->FieldType = FieldType;
}

void TCRMapRule::AssignTo(TPersistent* Dest) const {
  if (auto* rule = dynamic_cast<TCRMapRule*>(Dest))
    CopyTo(rule);
  else
    TMapRule::AssignTo(Dest);
}

TConverterManager* TCRMapRules::GetConverterManager() const {
  RaiseAbstract("TCRMapRules.GetConverterManager", true);
}

TCRMapRule* TCRMapRules::AddRule(const std::string& FieldName, uint16_t DBType,
                                 int32_t DBLengthMin, int32_t DBLengthMax, int32_t DBScaleMin,
                                 int32_t DBScaleMax, uint16_t FieldType, int32_t FieldLength,
                                 int32_t FieldScale, bool IgnoreErrors,
                                 const std::string& Format) {
  // A rule by type needs a registered type; a rule by name may leave it open.
  if (auto error = DBTypeInfos->CheckDBTypeInfo(DBType, DBLengthMin, DBLengthMax, DBScaleMin,
                                                DBScaleMax, FieldName.empty())) {
    if (IgnoreInvalidRules) return nullptr;
    std::rethrow_exception(error);
  }
  // The rule joins the collection only once complete: finding its default
  // format may raise, and a half-made rule must not stay in force.
  std::unique_ptr<TCRMapRule> rule(GetMapRuleClass()(nullptr));
  rule->FieldName = FieldName;
  rule->DBType = DBType;
  rule->DBLengthMin = DBLengthMin;
  rule->DBLengthMax = DBLengthMax;
  rule->DBScaleMin = DBScaleMin;
  rule->DBScaleMax = DBScaleMax;
  rule->FieldType = FieldType;
  rule->FieldLength = FieldLength;
  rule->FieldScale = FieldScale;
  rule->IgnoreErrors = IgnoreErrors;
  rule->Format = DefaultFormat(rule.get(), Format);
  rule->SetCollection(this);
  return rule.release();
}

std::string TCRMapRules::DefaultFormat(const TCRMapRule* Rule, const std::string& Format) const {
  if (!Format.empty()) return Format;
  switch (Rule->FieldType) {
    case dtDate: return GetConverterManager()->GetDateFormat();
    case dtTime: return GetConverterManager()->GetTimeFormat();
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: return GetConverterManager()->GetDateTimeFormat();
    default: return Format;
  }
}

bool TCRMapRules::RuleMatches(const TMapRule* Rule, uint16_t DBType, int32_t DBLength,
                              int32_t DBScale) {
  return Rule->DBType == DBType &&
         DBBoundsAdmit(DBLength, Rule->DBLengthMin, Rule->DBLengthMax) &&
         DBBoundsAdmit(DBScale, Rule->DBScaleMin, Rule->DBScaleMax);
}

TCRMapRule* TCRMapRules::DetectFieldNameMapRule(const std::string& FieldName, uint16_t DBType,
                                                int32_t DBLength, int32_t DBScale,
                                                const TNameReading& Names) const {
  // The field's name is read once, and only when a rule names a field:
  // most collections hold none, and every field of every prepare asks.
  std::string key;
  bool named = false;
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule* rule = GetItem(i);
    if (rule->FieldName.empty()) continue;
    if (!named) {
      key = Names.Key(FieldName);
      named = true;
    }
    if (rule->FieldName != FieldName && Names.Key(rule->FieldName) != key) continue;
    if (rule->DBType == 0 || RuleMatches(rule, DBType, DBLength, DBScale)) return rule;
  }
  return nullptr;
}

TCRMapRule* TCRMapRules::DetectDBTypeMapRule(uint16_t DBType, int32_t DBLength,
                                             int32_t DBScale) const {
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule* rule = GetItem(i);
    if (rule->DBType != 0 && RuleMatches(rule, DBType, DBLength, DBScale)) return rule;
  }
  return nullptr;
}
