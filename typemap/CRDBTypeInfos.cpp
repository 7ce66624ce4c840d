// The database type catalogue and its check of a mapping rule's database part.
#include "runtime/Format.h"
#include "runtime/Numbers.h"
#include "typemap/CRDataTypeMap.h"

void TDBTypeInfos::Add(uint16_t DBType, const std::string& Name, bool HasLength, bool HasScale) {
  if (FindTypeInfo(DBType)) return;
  auto info = std::make_unique<TDBTypeInfo>(DBType, Name, HasLength, HasScale);
  FTypeInfos.Add(info.get());
  info.release();
}

TDBTypeInfo* TDBTypeInfos::FindTypeInfo(uint16_t DBType) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DBType == DBType) return Items(i);
  return nullptr;
}

std::exception_ptr TDBTypeInfos::CheckDBTypeInfo(uint16_t DBType, int32_t DBLengthMin,
                                                 int32_t DBLengthMax, int32_t DBScaleMin,
                                                 int32_t DBScaleMax, bool MustBeDefined) const {
  if (DBType == 0) {
    // A rule by field name may leave the type open; its bounds are then not examined.
    if (MustBeDefined) return std::make_exception_ptr(EInvalidDBTypeMapping(SNotDefinedDBType));
    return nullptr;
  }
  const TDBTypeInfo* info = FindTypeInfo(DBType);
  if (!info)
    return std::make_exception_ptr(
        EInvalidDBTypeMapping(Format(SUnsupportedDBType, {IntToStr(DBType)})));
  if (!info->HasLength && (DBLengthMin != -1 || DBLengthMax != -1))
    return std::make_exception_ptr(EInvalidDBTypeMapping(Format(SInvalidDBLength, {info->Name})));
  if (!info->HasScale && (DBScaleMin != -1 || DBScaleMax != -1))
    return std::make_exception_ptr(EInvalidDBTypeMapping(Format(SInvalidDBScale, {info->Name})));
  return nullptr;
}
