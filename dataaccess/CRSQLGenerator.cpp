// The abstract SQL generator's slots.
#include "dataaccess/CRSQLGenerator.h"

// Each slot below only raises the abstract error, so a generator must override every one it is
// called through, and a call that reaches the base never returns a value.
std::unique_ptr<TSQLGenerator> TSQLGenerator::Clone() const { RaiseAbstractError(); }
std::string TSQLGenerator::GenerateTableSQL(const std::string&, const std::string&) {
  RaiseAbstractError();
}
std::string TSQLGenerator::GenerateRecCountSQL(bool) { RaiseAbstractError(); }
std::string TSQLGenerator::GenerateSelectValues(const std::string&) { RaiseAbstractError(); }
std::string TSQLGenerator::GenerateEmptyTableSQL(const std::string&) { RaiseAbstractError(); }
// A record set's smart fetch calls this slot and the three below it, so its generator needs all
// four.
std::string TSQLGenerator::GenerateSmartFetchMetaInfoSQL() { RaiseAbstractError(); }
std::string TSQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray&) {
  RaiseAbstractError();
}
std::string TSQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo&, TDAParamsInfo&,
                                                          PItemHeader, int32_t) {
  RaiseAbstractError();
}
void TSQLGenerator::GetSmartFetchKeyCondition(const std::string&, TSmartFetchInfo&) {
  RaiseAbstractError();
}
