// The converter registry (its open-addressed dictionaries and the manager),
// the type mapping's format settings, and the start-up of the type mapping.
#include "typemap/CRDataTypeMap.h"

#include <utility>

#include "typemap/CRConverterTable.h"

// ---- Fetch converters ----

bool TFetchConverter::Admits(int32_t DBLength, int32_t DBScale) const {
  // Both bounds must pass. With length bounds 1..10, a length of 20 fails; a length of -1 passes
  // whatever the bounds.
  return DBBoundsAdmit(DBLength, DBLengthMin, DBLengthMax) && DBBoundsAdmit(DBScale, DBScaleMin, DBScaleMax);
}

// ---- Dictionaries ----

TConverterDictionary::TConverterDictionary(int32_t Capacity) {
  // Checked before any slot exists, so a failed construction leaves nothing to free.
  if (Capacity < 0) throw EDataTypeMappingError(SConverterCapacityError);
  SetCapacity(Capacity);
}

// Clear deletes every converter still held, because the dictionary owns its entries.
TConverterDictionary::~TConverterDictionary() { Clear(); }

// The +1 keeps the result from being 0, the empty-slot mark. With 16-bit keys h stays below 2^28,
// so the final mask changes nothing. Example: (1,2) gives 1^2^16^64^1024^4096 = 5203, stored as
// 5204; (0,0) stores 42.
int32_t TConverterDictionary::HashOf(uint16_t A, uint16_t B) noexcept {
  const uint32_t a = A, b = B;
  uint32_t h;
  if (a == 0 && b == 0)
    h = 42;
  else
    h = a ^ b ^ (b << 3) ^ (a << 6) ^ (b << 9) ^ (a << 12);
  return static_cast<int32_t>(((h & 0x7FFFFFFF) + 1) & 0x7FFFFFFF);
}

// Asking for the current slot count is a no-op, and n is compared with slots, not entries.
void TConverterDictionary::SetCapacity(int32_t n) {
  if (n == Capacity()) return;
  if (n < FCount) throw EDataTypeMappingError(SConverterCapacityError);
  if (n == 0) {
    Clear();
    return;
  }
  // Rounds up to a power of two of at least 4, since Find masks with Capacity() - 1. Example: n =
  // 7 gives c = 8, but 4 + 2 < 7, so 16. n = 256 gives 512, and n = 1024 gives 2048.
  int32_t c = 4;
  while (n > c) c *= 2;
  // At most three quarters full with n entries.
  if ((c >> 1) + (c >> 2) < n) c *= 2;
  Rehash(c);
}

// Only occupied slots (Hash != 0) hold a converter to delete. Threshold 0 makes the next AddEntry
// rebuild at 4 slots.
void TConverterDictionary::Clear() noexcept {
  for (TConverterDictionaryItem& item : Items)
    if (item.Hash != 0) delete item.Converter;
  Items.clear();
  Items.shrink_to_fit();
  FCount = 0;
  FGrowThreshold = 0;
}

// Entries are placed again by their stored hash, without key comparison, since keys are already
// unique. NewCapacity must be a power of two above FCount. The old array drops only pointers, so
// converters are neither copied nor freed.
void TConverterDictionary::Rehash(int32_t NewCapacity) {
  TConverterDictionaryItemArray old = std::move(Items);
  Items.assign(static_cast<size_t>(NewCapacity), TConverterDictionaryItem{});
  // Half the slots: an add at this count doubles first, so at least half the slots stay empty.
  FGrowThreshold = NewCapacity >> 1;
  const int32_t mask = NewCapacity - 1;
  for (const TConverterDictionaryItem& item : old) {
    if (item.Hash == 0) continue;
    int32_t i = item.Hash & mask;
    while (Items[i].Hash != 0) i = (i + 1) & mask;
    Items[i] = item;
  }
}

// Returns a slot index of 0 or more on a match, else a negative ~i naming the empty slot that
// ended the probe. With capacity 8, hash 5204 starts at slot 5204 & 7 = 4.
template <typename Match>
int32_t TConverterDictionary::Find(int32_t Hash, Match IsMatch) const {
  // AddEntry never sees this value: with no slots FCount >= FGrowThreshold (0), so it rebuilds
  // first.
  if (Items.empty()) return static_cast<int32_t>(0x80000000u);
  const int32_t mask = Capacity() - 1;
  int32_t i = Hash & mask;
  // Never more than half full, so an empty slot ends every probe.
  while (true) {
    const TConverterDictionaryItem& item = Items[i];
    if (item.Hash == 0) return ~i;
    if (item.Hash == Hash && IsMatch(item.Converter)) return i;
    i = (i + 1) & mask;
  }
}

// Growing before Find makes the returned empty slot belong to the current array. A duplicate
// raises before storing or counting, though a growth may already have happened. With 4 slots
// (threshold 2), the third add rebuilds at 8.
template <typename Match>
void TConverterDictionary::AddEntry(int32_t Hash, TObject* Entry, Match IsSameKey) {
  if (FCount >= FGrowThreshold) Rehash(Items.empty() ? 4 : Capacity() * 2);
  const int32_t slot = Find(Hash, IsSameKey);
  if (slot >= 0) throw EDataTypeMappingError(SDuplicateConverter);
  Items[~slot] = TConverterDictionaryItem{Hash, Entry};
  ++FCount;
}

// All four bounds are part of the key, so one type pair may hold several bound ranges along the
// same probe chain.
void TFetchConverterDictionary::Add(TFetchConverter* Converter) {
  AddEntry(HashOf(Converter->DBType, Converter->DataType), Converter, [Converter](TObject* o) {
    const auto* c = static_cast<const TFetchConverter*>(o);
    return c->DBType == Converter->DBType && c->DataType == Converter->DataType &&
           c->DBLengthMin == Converter->DBLengthMin && c->DBLengthMax == Converter->DBLengthMax &&
           c->DBScaleMin == Converter->DBScaleMin && c->DBScaleMax == Converter->DBScaleMax;
  });
}

// Lookup matches by Admits, not bound equality. The first entry of the pair along the probe whose
// bounds admit the length and scale wins.
TFetchConverter* TFetchConverterDictionary::Get(uint16_t DBType, int32_t DBLength, int32_t DBScale,
                                                uint16_t DataType) const {
  const int32_t slot = Find(HashOf(DBType, DataType), [&](TObject* o) {
    const auto* c = static_cast<const TFetchConverter*>(o);
    return c->DBType == DBType && c->DataType == DataType && c->Admits(DBLength, DBScale);
  });
  return slot >= 0 ? static_cast<TFetchConverter*>(Items[slot].Converter) : nullptr;
}

// Keyed by the type pair alone: a second converter for the same pair is a duplicate.
void TOnDemandConverterDictionary::Add(TOnDemandConverter* Converter) {
  AddEntry(HashOf(Converter->SourceType, Converter->DestType), Converter,
           [Converter](TObject* o) {
             const auto* c = static_cast<const TOnDemandConverter*>(o);
             return c->SourceType == Converter->SourceType && c->DestType == Converter->DestType;
           });
}

TOnDemandConverter* TOnDemandConverterDictionary::Get(uint16_t SourceType,
                                                      uint16_t DestType) const {
  const int32_t slot = Find(HashOf(SourceType, DestType), [&](TObject* o) {
    const auto* c = static_cast<const TOnDemandConverter*>(o);
    return c->SourceType == SourceType && c->DestType == DestType;
  });
  return slot >= 0 ? static_cast<TOnDemandConverter*>(Items[slot].Converter) : nullptr;
}

// ---- Manager ----

TConverterManager::TConverterManager()
    : FetchConverters(std::make_unique<TFetchConverterDictionary>(256)),
      OnDemandConverters(std::make_unique<TOnDemandConverterDictionary>(1024)) {
  // 1024 leaves room for the built-in pairs without a rebuild.
  for (const TBuiltInConverter& row : BuiltInConverters())
    AddOnDemandConverter(row.SourceType, row.DestType, row.GetDataConverter,
                         row.PutDataConverter, row.CalcLength, row.CalcScale);
}

// Open bounds (-1), fetched as its own data type, and no routines.
void TConverterManager::AddFetchConverter(uint16_t DBType, uint16_t DataType) {
  AddFetchConverter(DBType, -1, -1, -1, -1, DataType, DataType, nullptr, nullptr);
}

void TConverterManager::AddFetchConverter(uint16_t DBType, uint16_t DataType, uint16_t FetchType,
                                          TConvertProcedure GetDataConverter,
                                          TConvertProcedure PutDataConverter) {
  AddFetchConverter(DBType, -1, -1, -1, -1, DataType, FetchType, GetDataConverter,
                    PutDataConverter);
}

void TConverterManager::AddFetchConverter(uint16_t DBType, int32_t DBLengthMin,
                                          int32_t DBLengthMax, int32_t DBScaleMin,
                                          int32_t DBScaleMax, uint16_t DataType) {
  AddFetchConverter(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, DataType, DataType,
                    nullptr, nullptr);
}

void TConverterManager::AddFetchConverter(uint16_t DBType, int32_t DBLengthMin,
                                          int32_t DBLengthMax, int32_t DBScaleMin,
                                          int32_t DBScaleMax, uint16_t DataType,
                                          uint16_t FetchType, TConvertProcedure GetDataConverter,
                                          TConvertProcedure PutDataConverter) {
  // If Add raises on a duplicate, the unique_ptr still owns the converter and deletes it; on
  // success the dictionary owns it, so ownership is released.
  auto converter = std::make_unique<TFetchConverter>(DBType, DBLengthMin, DBLengthMax,
                                                     DBScaleMin, DBScaleMax, DataType, FetchType,
                                                     GetDataConverter, PutDataConverter);
  FetchConverters->Add(converter.get());
  converter.release();
}

void TConverterManager::AddOnDemandConverter(uint16_t SourceType, uint16_t DestType,
                                             TConvertProcedure GetDataConverter,
                                             TConvertProcedure PutDataConverter,
                                             TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale) {
  auto converter = std::make_unique<TOnDemandConverter>(SourceType, DestType, GetDataConverter,
                                                        PutDataConverter, CalcLength, CalcScale);
  OnDemandConverters->Add(converter.get());
  converter.release();
}

TFetchConverter* TConverterManager::GetFetchConverter(uint16_t DBType, int32_t DBLength,
                                                      int32_t DBScale, uint16_t DataType) const {
  return FetchConverters->Get(DBType, DBLength, DBScale, DataType);
}

TOnDemandConverter* TConverterManager::GetOnDemandConverter(uint16_t SourceType,
                                                            uint16_t DestType) const {
  return OnDemandConverters->Get(SourceType, DestType);
}

// ---- Format settings and start-up ----

namespace {

// Every text empty and every separator NUL.
TFormatSettings ClearedFormatSettings() {
  // Starts from a default TFormatSettings and empties every field, so no field keeps a default
  // value.
  TFormatSettings s;
  s.DecimalSeparator = 0;
  s.ThousandSeparator = 0;
  s.DateSeparator = 0;
  s.TimeSeparator = 0;
  s.ShortDateFormat.clear();
  s.LongDateFormat.clear();
  s.ShortTimeFormat.clear();
  s.LongTimeFormat.clear();
  s.TimeAMString.clear();
  s.TimePMString.clear();
  for (auto& n : s.ShortMonthNames) n.clear();
  for (auto& n : s.LongMonthNames) n.clear();
  for (auto& n : s.ShortDayNames) n.clear();
  for (auto& n : s.LongDayNames) n.clear();
  s.TwoDigitYearCenturyWindow = 0;
  return s;
}

}  // namespace

// Null until CRDataTypeMapInit and again after CRDataTypeMapFinal.
TDBTypeInfos* DBTypeInfos = nullptr;

TFormatSettings& DataTypeMapFormatSettings() {
  // Built on first use, so no start-up order between files matters.
  static TFormatSettings settings = ClearedFormatSettings();
  return settings;
}

namespace {

// Written by each start-up and left by shut-down: it holds no resource.
TFormatSettings& StartupFormatSettings() {
  // The snapshot that parses with a format start from. It holds only values, so shut-down does not
  // reset it.
  static TFormatSettings settings = ClearedFormatSettings();
  return settings;
}

}  // namespace

const TFormatSettings& DataTypeMapStartupFormatSettings() { return StartupFormatSettings(); }

// Resetting first leaves every field not copied below empty, whatever an earlier parse wrote.
void CRDataTypeMapInit() {
  TFormatSettings& own = DataTypeMapFormatSettings();
  own = ClearedFormatSettings();
  // Deleting any earlier catalogue lets start-up run again without leaking; deleting null does
  // nothing.
  delete DBTypeInfos;
  DBTypeInfos = new TDBTypeInfos();
  // Only these seven fields are taken. In this program's start-up list the module's settings step
  // runs before this one, so its values are the ones copied.
  const TFormatSettings& process = DefaultFormatSettings();
  own.ShortDateFormat = process.ShortDateFormat;
  own.LongTimeFormat = process.LongTimeFormat;
  own.DateSeparator = process.DateSeparator;
  own.TimeSeparator = process.TimeSeparator;
  own.DecimalSeparator = process.DecimalSeparator;
  own.TimeAMString = process.TimeAMString;
  own.TimePMString = process.TimePMString;
  // Taken last, so the snapshot matches the settings as start-up left them.
  StartupFormatSettings() = own;
}

// Frees the catalogue and clears the mapping's own settings; the start-up snapshot stays as it
// was.
void CRDataTypeMapFinal() {
  delete DBTypeInfos;
  DBTypeInfos = nullptr;
  DataTypeMapFormatSettings() = ClearedFormatSettings();
}
