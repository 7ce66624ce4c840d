// The built-in converter table as a new registry holds it: its size and
// order, every pair with the routines that the naming rule and its aliases
// give and with its size functions, the pairs it leaves out, duplicates, and
// each routine run once on a representative value.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "recorddata/Blob.h"
#include "recorddata/SharedObjects.h"
#include "recorddata/StringHeap.h"
#include "runtime/Bcd.h"
#include "runtime/DateTime.h"
#include "runtime/Unicode.h"
#include "tests/support/MessageOf.h"
#include "tests/typemap/ConverterRoutineNames.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// ---- The table as the rules give it ----

const char* TypeName(uint16_t Type) {
  // Gives the spelling that RoutineName joins into routine names such as Int32ToString and that
  // PairName shows in trace messages.
  switch (Type) {
    case dtString: return "String";
    case dtExtString: return "ExtString";
    case dtWideString: return "WideString";
    case dtExtWideString: return "ExtWideString";
    case dtInt8: return "Int8";
    case dtInt16: return "Int16";
    case dtInt32: return "Int32";
    case dtInt64: return "Int64";
    case dtUInt8: return "UInt8";
    case dtUInt16: return "UInt16";
    case dtUInt32: return "UInt32";
    case dtUInt64: return "UInt64";
    case dtSingle: return "Single";
    case dtFloat: return "Float";
    case dtExtended: return "Extended";
    case dtCurrency: return "Currency";
    case dtBCD: return "BCD";
    case dtFMTBCD: return "FMTBCD";
    case dtDate: return "Date";
    case dtTime: return "Time";
    case dtDateTime: return "DateTime";
    case dtSQLTimeStamp: return "SQLTimeStamp";
    case dtSQLTimeStampOffset: return "SQLTimeStampOffset";
    case dtBoolean: return "Boolean";
    case dtBytes: return "Bytes";
    case dtVarBytes: return "VarBytes";
    case dtExtBytes: return "ExtBytes";
    case dtExtVarBytes: return "ExtVarBytes";
    case dtBlob: return "Blob";
    case dtMemo: return "Memo";
    case dtWideMemo: return "WideMemo";
    case dtVariant: return "Variant";
    case dtGuid: return "Guid";
  }
  // Any code not listed gives nullptr. RoutineName and PairName hand this result straight to
  // std::string, so only the listed types go through them; the sweep in
  // PairsOutsideTheTableAreAbsent prints its codes as numbers instead.
  return nullptr;
}

// Formats a pair as, for example, "(dtInt32, dtString)" for SCOPED_TRACE and failure messages.
std::string PairName(uint16_t Source, uint16_t Target) {
  return std::string("(dt") + TypeName(Source) + ", dt" + TypeName(Target) + ")";
}

// These kind tests compare ranges of the dt constants, so they hold only as long as each group's
// codes stay contiguous in that numeric order.
bool IsText(uint16_t T) { return T >= dtString && T <= dtExtWideString; }
bool IsWideText(uint16_t T) { return T == dtWideString || T == dtExtWideString; }
bool IsNumber(uint16_t T) { return T >= dtInt8 && T <= dtCurrency; }  // integers, floating, currency
bool IsDecimal(uint16_t T) { return T == dtBCD || T == dtFMTBCD; }
bool IsByteKind(uint16_t T) { return T >= dtBytes && T <= dtExtVarBytes; }
bool IsBlobKind(uint16_t T) { return T >= dtBlob && T <= dtWideMemo; }

// One source type with the targets registered for it, in the order they are registered.
struct TSource {
  uint16_t Source;
  std::vector<uint16_t> Targets;
};

// Sources in registration order, each with its targets in order.
const std::vector<TSource>& RegistrationOrder() {
  // Shared by all four text sources, so each text kind also maps to itself. The list reaches
  // dtMemo and dtWideMemo but neither dtBlob nor dtExtBytes.
  static const std::vector<uint16_t> textTargets = {
      dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
      dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtDate, dtTime, dtDateTime,
      dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString, dtWideString, dtExtWideString,
      dtMemo, dtWideMemo, dtBytes, dtVarBytes, dtExtVarBytes, dtVariant, dtGuid};
  // Shared by all four byte kinds, so each maps to itself. Unlike the text list it holds
  // dtExtBytes and dtBlob but no memo and no date-free GUID-only entries.
  static const std::vector<uint16_t> byteTargets = {
      dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
      dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtDate, dtTime, dtDateTime,
      dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString, dtWideString, dtExtWideString,
      dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant, dtBlob, dtGuid};
  // The counts add up to 756: thirteen numeric-like sources with 22 targets each, the two decimals
  // with 23, dates 11 or 12, text and bytes 4 × 31 each, memos 29, dtBlob 30, dtVariant 25 and
  // dtGuid 7. Order inside each list matters too, because RegisteredInOrder replays it slot by
  // slot; the dtInt16 list has dtInt32 before dtUInt16.
  static const std::vector<TSource> sources = {
      {dtBoolean, {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
                   dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                   dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes,
                   dtExtVarBytes, dtVariant}},
      {dtInt8, {dtBoolean, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
                dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString, dtExtString,
                dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes, dtVariant}},
      {dtUInt8, {dtBoolean, dtInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
                 dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                 dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                 dtVariant}},
      {dtInt16, {dtBoolean, dtInt8, dtUInt8, dtInt32, dtUInt16, dtUInt32, dtInt64, dtUInt64,
                 dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                 dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                 dtVariant}},
      {dtUInt16, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
                  dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                  dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                  dtVariant}},
      {dtInt32, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtUInt32, dtInt64, dtUInt64,
                 dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                 dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                 dtVariant}},
      {dtUInt32, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtInt64, dtUInt64,
                  dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                  dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                  dtVariant}},
      {dtInt64, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtUInt64,
                 dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                 dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                 dtVariant}},
      {dtUInt64, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                  dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                  dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                  dtVariant}},
      {dtSingle, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                  dtUInt64, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                  dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                  dtVariant}},
      {dtFloat, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                 dtUInt64, dtSingle, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                 dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                 dtVariant}},
      {dtCurrency, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                    dtUInt64, dtSingle, dtFloat, dtExtended, dtBCD, dtFMTBCD, dtString,
                    dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes,
                    dtExtVarBytes, dtVariant}},
      {dtExtended, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                    dtUInt64, dtSingle, dtFloat, dtCurrency, dtBCD, dtFMTBCD, dtString,
                    dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes,
                    dtExtVarBytes, dtVariant}},
      {dtBCD, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
               dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
               dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
               dtVariant}},
      {dtFMTBCD, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                  dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtString,
                  dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                  dtVariant}},
      {dtDate, {dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString,
                dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes, dtVariant}},
      {dtTime, {dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString,
                dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes, dtVariant}},
      {dtDateTime, {dtDate, dtTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString,
                    dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes,
                    dtVariant}},
      {dtSQLTimeStamp, {dtDate, dtTime, dtDateTime, dtSQLTimeStampOffset, dtString, dtExtString,
                        dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtVarBytes}},
      {dtSQLTimeStampOffset, {dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtString, dtExtString,
                              dtWideString, dtExtWideString, dtBytes, dtVarBytes,
                              dtExtVarBytes}},
      {dtString, textTargets},
      {dtWideString, textTargets},
      {dtExtString, textTargets},
      {dtExtWideString, textTargets},
      {dtMemo, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtDate,
                dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString,
                dtWideString, dtExtWideString, dtWideMemo, dtBytes, dtVarBytes, dtExtBytes,
                dtExtVarBytes}},
      {dtWideMemo, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                    dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtDate,
                    dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString,
                    dtExtString, dtWideString, dtExtWideString, dtMemo, dtBytes, dtVarBytes,
                    dtExtBytes, dtExtVarBytes}},
      {dtBlob, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtDate,
                dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString,
                dtWideString, dtExtWideString, dtMemo, dtWideMemo, dtBytes, dtVarBytes,
                dtExtVarBytes, dtVariant}},
      {dtBytes, byteTargets},
      {dtVarBytes, byteTargets},
      {dtExtBytes, byteTargets},
      {dtExtVarBytes, byteTargets},
      {dtVariant, {dtBoolean, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64,
                   dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD, dtFMTBCD, dtDate,
                   dtTime, dtDateTime, dtString, dtExtString, dtWideString, dtExtWideString,
                   dtBytes, dtVarBytes, dtExtVarBytes}},
      {dtGuid, {dtString, dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes,
                dtExtVarBytes}},
  };
  // A function-local static, so it is built on the first call and every later caller shares the
  // same vectors.
  return sources;
}

// The routine that converts From into To: <From>To<To>, under the names
// that several conversions share.
std::string RoutineName(uint16_t From, uint16_t To) {
  // Both hold a double.
  if ((From == dtFloat && To == dtCurrency) || (From == dtCurrency && To == dtFloat))
    return "FloatToCurrency";
  // Checked before the currency rewrite below, so only this direction keeps its own routine; dtBCD
  // into dtCurrency falls through to BCDToFloat.
  if (From == dtCurrency && To == dtBCD) return "CurrencyToBCD";
  // From here a currency is named as a dtFloat, so (dtCurrency, dtInt32) gives FloatToInt32 and
  // (dtString, dtCurrency) gives StringToFloat.
  if (From == dtCurrency) From = dtFloat;
  if (To == dtCurrency) To = dtFloat;
  // One reference copy among the blob kinds.
  if (IsBlobKind(From) && IsBlobKind(To)) return "MemoToWideMemo";
  // One routine per byte kind for all three blob kinds.
  if (IsBlobKind(From) && IsByteKind(To)) From = dtBlob;
  // For example (dtWideMemo, dtVarBytes) gives BlobToVarBytes and (dtVarBytes, dtMemo) gives
  // VarBytesToBlob.
  if (IsByteKind(From) && IsBlobKind(To)) To = dtBlob;
  // 8-bit text and dtBlob share the memo's routines.
  if ((From == dtString || From == dtExtString) && To == dtBlob) To = dtMemo;
  // So (dtBlob, dtString) gives MemoToString and (dtExtString, dtBlob) gives ExtStringToMemo,
  // while (dtWideMemo, dtString) stays WideMemoToString.
  if (From == dtBlob && (To == dtString || To == dtExtString)) From = dtMemo;
  // Each name built here has to be one of the converters listed by IB_EACH_CONVERTER; otherwise
  // RoutineNamed returns nullptr and EveryPairHoldsItsRoutinesAndSizeFunctions stops with the
  // name.
  return std::string(TypeName(From)) + "To" + TypeName(To);
}

// Gives the CalcLength and CalcScale expected for a pair, taking the first rule that matches, so
// the order of the checks matters. The decimal rules come first, so dtBCD into dtFMTBCD copies
// both sizes instead of zeroing them; every pair left unmatched, such as any memo or dtVariant
// into a decimal, has neither function.
std::pair<TCalcSizeFunc, TCalcSizeFunc> SizeFunctions(uint16_t S, uint16_t T) {
  using Z = TSizeConverters;
  if (IsDecimal(S) && IsDecimal(T)) return {Z::CopySize, Z::CopySize};
  // Any text, number, boolean or byte kind into a decimal gets ZeroSize for both length and scale,
  // 46 pairs with the four decimal-to-decimal ones.
  if (IsDecimal(T) && (IsText(S) || IsNumber(S) || S == dtBoolean || IsByteKind(S)))
    return {Z::ZeroSize, Z::ZeroSize};
  if ((S == dtString || S == dtExtString) &&
      (IsText(T) || T == dtBytes || T == dtVarBytes || T == dtExtVarBytes))
    return {Z::CopySize, nullptr};
  // A wide text source copies its length into every text target, 8-bit or wide, while an 8-bit
  // source copies only into text and three of the byte kinds, leaving out dtExtBytes.
  if (IsWideText(S) && IsText(T)) return {Z::CopySize, nullptr};
  if (IsByteKind(S) && (T == dtString || T == dtExtString || IsByteKind(T)))
    return {Z::CopySize, nullptr};
  // Two bytes per UTF-16 unit: a length of 10 becomes 20, as LengthsOfMappedFields checks.
  if (IsWideText(S) && (T == dtBytes || T == dtVarBytes || T == dtExtVarBytes))
    return {Z::DoubleSize, nullptr};
  // The reverse direction halves, from a byte count to the number of UTF-16 units.
  if (IsByteKind(S) && IsWideText(T)) return {Z::HalfSize, nullptr};
  // The dtGuid clause covers every target of a GUID source, all seven of its pairs.
  if (((IsText(S) || IsByteKind(S)) && T == dtGuid) || S == dtGuid)
    return {Z::GuidTextSize, nullptr};
  return {nullptr, nullptr};
}

// One expected registry entry: Get is the name of the routine that converts Source into Target,
// Put the name of the one that converts back.
struct TExpectedPair {
  uint16_t Source;
  uint16_t Target;
  std::string Get;
  std::string Put;
  TCalcSizeFunc CalcLength;
  TCalcSizeFunc CalcScale;
};

// Walks RegistrationOrder, so the result keeps its order and has one entry for each of its 756
// pairs.
std::vector<TExpectedPair> ExpectedTable() {
  std::vector<TExpectedPair> table;
  for (const TSource& source : RegistrationOrder())
    for (uint16_t target : source.Targets) {
      // Put is derived by swapping the pair, so for most pairs an entry and its reverse name the
      // same two routines the other way round.
      TExpectedPair pair{source.Source, target, RoutineName(source.Source, target),
                         RoutineName(target, source.Source), nullptr, nullptr};
      // A currency written back into a dtBCD field goes the dtFloat way.
      if (source.Source == dtBCD && target == dtCurrency) pair.Put = "FloatToBCD";
      // The memo stays 8-bit both ways.
      if (source.Source == dtString && target == dtWideMemo) {
        // Without this override the rule would give StringToWideMemo and WideMemoToString, names
        // for a memo that holds wide text.
        pair.Get = "StringToMemo";
        pair.Put = "MemoToString";
      }
      // The size functions belong to the source-to-target direction only; the reverse pair gets
      // its own from its own call.
      std::tie(pair.CalcLength, pair.CalcScale) = SizeFunctions(source.Source, target);
      table.push_back(pair);
    }
  return table;
}

// The routines by name, and their names by routine.
const std::map<std::string, TConvertProcedure>& Routines() {
// Expands each name from IB_EACH_CONVERTER into a map entry of its text and its TDataConverters
// pointer, so the tests reach routines by the names RoutineName builds.
#define IB_NAMED_ROUTINE(Name) {#Name, TDataConverters::Name},
  static const std::map<std::string, TConvertProcedure> routines = {
      IB_EACH_CONVERTER(IB_NAMED_ROUTINE)};
#undef IB_NAMED_ROUTINE
  return routines;
}

// Gives nullptr for a name that has no routine, which the per-pair test asserts against before
// comparing.
TConvertProcedure RoutineNamed(const std::string& Name) {
  const auto found = Routines().find(Name);
  return found == Routines().end() ? nullptr : found->second;
}

// Linear search in name order; if two names held the same pointer, the alphabetically first would
// be returned. Comparing names instead of pointers makes failures readable.
std::string NameOf(TConvertProcedure Routine) {
  for (const auto& [name, routine] : Routines())
    if (routine == Routine) return name;
  return "?";
}

TConvertStatus Dummy(TConvertInfo&) { return csSuccess; }

}  // namespace

// ---- The registry after construction ----

TEST(ConverterTable, RulesGiveTheTableOfPairs) {
  const std::vector<TExpectedPair> table = ExpectedTable();
  ASSERT_EQ(table.size(), 756u);
  // A set of the pairs: 756 distinct pairs for 756 entries shows that no pair is listed twice.
  std::set<std::pair<uint16_t, uint16_t>> pairs;
  int both = 0, lengthOnly = 0;
  for (const TExpectedPair& p : table) {
    pairs.insert({p.Source, p.Target});
    // SizeFunctions sets a scale only together with a length, so both counts the decimal rules and
    // lengthOnly the pairs with a length alone.
    if (p.CalcScale) ++both;
    else if (p.CalcLength) ++lengthOnly;
  }
  EXPECT_EQ(pairs.size(), 756u);
  int oneWay = 0;
  // Counts pairs whose reverse is not in the table, such as (dtMemo, dtExtBytes), since the byte
  // kinds list dtBlob but no memo.
  for (const auto& [s, t] : pairs)
    if (!pairs.count({t, s})) ++oneWay;
  EXPECT_EQ(oneWay, 102);
  EXPECT_EQ(both, 46);
  EXPECT_EQ(lengthOnly, 75);
}

TEST(ConverterTable, SizeAfterConstruction) {
  TConverterManager m;
  // Both the entry count and the dictionary's sizing after construction are pinned; 756 stays
  // under the threshold of 1024.
  EXPECT_EQ(m.OnDemandConverters->Count(), 756);
  EXPECT_EQ(m.OnDemandConverters->Capacity(), 2048);  // never rebuilt
  EXPECT_EQ(m.OnDemandConverters->GrowThreshold(), 1024);
  // Construction registers on-demand converters only; the fetch dictionary starts empty.
  EXPECT_EQ(m.FetchConverters->Count(), 0);
}

TEST(ConverterTable, EveryPairHoldsItsRoutinesAndSizeFunctions) {
  TConverterManager m;
  for (const TExpectedPair& p : ExpectedTable()) {
    SCOPED_TRACE(PairName(p.Source, p.Target));
    TOnDemandConverter* c = m.GetOnDemandConverter(p.Source, p.Target);
    ASSERT_NE(c, nullptr);
    // Failing here means the naming rule produced a name that no converter carries; the name is
    // printed.
    ASSERT_NE(RoutineNamed(p.Get), nullptr) << p.Get;
    ASSERT_NE(RoutineNamed(p.Put), nullptr) << p.Put;
    EXPECT_EQ(c->SourceType, p.Source);
    EXPECT_EQ(c->DestType, p.Target);
    // Compares by name, so a mismatch reports both routine names instead of two addresses.
    EXPECT_EQ(NameOf(c->GetDataConverter), NameOf(RoutineNamed(p.Get))) << p.Get;
    EXPECT_EQ(NameOf(c->PutDataConverter), NameOf(RoutineNamed(p.Put))) << p.Put;
    EXPECT_EQ(c->CalcLength, p.CalcLength);
    EXPECT_EQ(c->CalcScale, p.CalcScale);
  }
}

// The slots lie as registering the pairs in the table's order lays them.
TEST(ConverterTable, RegisteredInOrder) {
  TConverterManager m;
  // Replays the same pairs in the same order with Dummy routines and no size functions; since only
  // hashes and pairs are compared below, the routines play no part.
  TOnDemandConverterDictionary replay(1024);
  for (const TExpectedPair& p : ExpectedTable())
    replay.Add(new TOnDemandConverter(p.Source, p.Target, Dummy, Dummy, nullptr, nullptr));
  const TConverterDictionaryItemArray& built = m.OnDemandConverters->Items;
  ASSERT_EQ(built.size(), replay.Items.size());
  for (size_t i = 0; i < built.size(); ++i) {
    ASSERT_EQ(built[i].Hash, replay.Items[i].Hash) << "slot " << i;
    // A zero hash is taken as a slot with no converter, so there is nothing to dereference or
    // compare.
    if (built[i].Hash == 0) continue;
    const auto* a = static_cast<const TOnDemandConverter*>(built[i].Converter);
    const auto* b = static_cast<const TOnDemandConverter*>(replay.Items[i].Converter);
    EXPECT_EQ(PairName(a->SourceType, a->DestType), PairName(b->SourceType, b->DestType))
        << "slot " << i;
  }
}

TEST(ConverterTable, BothDirectionsHoldTheSameRoutinesSwapped) {
  TConverterManager m;
  int couples = 0;
  for (const TExpectedPair& p : ExpectedTable()) {
    TOnDemandConverter* c = m.GetOnDemandConverter(p.Source, p.Target);
    TOnDemandConverter* r = m.GetOnDemandConverter(p.Target, p.Source);
    // One-way pairs, 102 of them, have no reverse to compare with.
    if (!c || !r) continue;
    // The four pairs whose routines the currency and memo overrides make different from a plain
    // swap.
    const bool departs = (p.Source == dtBCD && p.Target == dtCurrency) ||
                         (p.Source == dtCurrency && p.Target == dtBCD) ||
                         (p.Source == dtString && p.Target == dtWideMemo) ||
                         (p.Source == dtWideMemo && p.Target == dtString);
    if (departs) continue;
    // 654 pairs have their reverse in the table; leaving out the four that depart gives 650. A
    // self pair is its own reverse and is counted once, every other couple once from each side.
    ++couples;
    SCOPED_TRACE(PairName(p.Source, p.Target));
    EXPECT_EQ(c->GetDataConverter, r->PutDataConverter);
    EXPECT_EQ(c->PutDataConverter, r->GetDataConverter);
  }
  EXPECT_EQ(couples, 650);  // the ten pairs of a type with itself among them

  using D = TDataConverters;
  // The currency couple shares the way into a currency only.
  EXPECT_EQ(m.GetOnDemandConverter(dtBCD, dtCurrency)->GetDataConverter, D::BCDToFloat);
  EXPECT_EQ(m.GetOnDemandConverter(dtBCD, dtCurrency)->PutDataConverter, D::FloatToBCD);
  EXPECT_EQ(m.GetOnDemandConverter(dtCurrency, dtBCD)->GetDataConverter, D::CurrencyToBCD);
  EXPECT_EQ(m.GetOnDemandConverter(dtCurrency, dtBCD)->PutDataConverter, D::BCDToFloat);
  // A currency otherwise converts as a double does.
  TOnDemandConverter* currency = m.GetOnDemandConverter(dtCurrency, dtString);
  TOnDemandConverter* floating = m.GetOnDemandConverter(dtFloat, dtString);
  EXPECT_EQ(currency->GetDataConverter, floating->GetDataConverter);
  EXPECT_EQ(currency->PutDataConverter, floating->PutDataConverter);
  EXPECT_EQ(m.GetOnDemandConverter(dtInt32, dtString)->GetDataConverter, D::Int32ToString);
  EXPECT_EQ(m.GetOnDemandConverter(dtInt32, dtString)->PutDataConverter, D::StringToInt32);
}

TEST(ConverterTable, ReRegisteringAPairIsRefusedAndTheFirstStays) {
  TConverterManager m;
  const int32_t count = m.OnDemandConverters->Count();
  for (const TExpectedPair& p : ExpectedTable()) {
    TOnDemandConverter* first = m.GetOnDemandConverter(p.Source, p.Target);
    if (!first) continue;
    SCOPED_TRACE(PairName(p.Source, p.Target));
    const TConvertProcedure get = first->GetDataConverter;
    // For every registered pair, adding it again must throw EDataTypeMappingError with this exact
    // message.
    EXPECT_EQ(MessageOf<EDataTypeMappingError>([&] {
                m.AddOnDemandConverter(p.Source, p.Target, Dummy, Dummy,
                                       TSizeConverters::CopySize, nullptr);
              }),
              "List does not allow duplicates");
    // The lookup still returns the original entry with its original routine, and the count is
    // checked after the loop to show nothing was added.
    EXPECT_EQ(m.GetOnDemandConverter(p.Source, p.Target), first);
    EXPECT_EQ(first->GetDataConverter, get);
  }
  EXPECT_EQ(m.OnDemandConverters->Count(), count);
}

TEST(ConverterTable, PairsOutsideTheTableAreAbsent) {
  TConverterManager m;
  // Each is outside the table: text lists no dtBlob, integers have no self pair, and
  // dtSQLTimeStamp lists no dtVariant.
  EXPECT_EQ(m.GetOnDemandConverter(dtString, dtBlob), nullptr);
  EXPECT_EQ(m.GetOnDemandConverter(dtInt32, dtInt32), nullptr);
  EXPECT_EQ(m.GetOnDemandConverter(dtSQLTimeStamp, dtVariant), nullptr);

  std::set<std::pair<uint16_t, uint16_t>> table;
  for (const TExpectedPair& p : ExpectedTable()) table.insert({p.Source, p.Target});
  std::vector<uint16_t> codes;
  // Sweeps codes 0 to 60 plus the two Py codes, 62 × 62 lookups, so codes that appear in no rule
  // must find nothing either.
  for (uint16_t code = 0; code <= 60; ++code) codes.push_back(code);
  codes.push_back(dtPyTime);
  codes.push_back(dtPyTimeStamp);
  for (uint16_t s : codes)
    for (uint16_t t : codes) {
      if (!table.count({s, t})) {
        EXPECT_EQ(m.GetOnDemandConverter(s, t), nullptr) << s << ", " << t;
      }
    }
}

TEST(ConverterTable, LengthsOfMappedFields) {
  TConverterManager m;
  TOnDemandConverter* wideToBytes = m.GetOnDemandConverter(dtWideString, dtBytes);
  ASSERT_NE(wideToBytes, nullptr);
  EXPECT_EQ(wideToBytes->CalcLength, TSizeConverters::DoubleSize);
  EXPECT_EQ(wideToBytes->CalcLength(10), 20);  // 10 characters as 20 bytes
  EXPECT_EQ(wideToBytes->CalcScale, nullptr);
  TOnDemandConverter* intToBcd = m.GetOnDemandConverter(dtInt32, dtBCD);
  // An integer into dtBCD matches the second rule of SizeFunctions, ZeroSize for both length and
  // scale.
  EXPECT_EQ(intToBcd->CalcLength, TSizeConverters::ZeroSize);
  EXPECT_EQ(intToBcd->CalcScale, TSizeConverters::ZeroSize);
}

// ---- Each routine on a representative value ----

namespace {

// Twenty kinds in all: dtBoolean, the twelve numbers, the two decimals and the five date and time
// types from dtDate to dtSQLTimeStampOffset.
bool IsFixedSize(uint16_t T) {
  return T == dtBoolean || IsNumber(T) || IsDecimal(T) || (T >= dtDate && T <= dtSQLTimeStampOffset);
}

// 38 characters with its braces, the DestLen that PrepareAsDest gives a GUID destination.
const char* const GuidText = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// The record image of a fixed-size type's value: one, true, 2024-01-02
// 01:02:03; into a date it has no time, into a time no date (1899-12-30).
std::vector<uint8_t> ImageOf(uint16_t Type, uint16_t Target = dtUnknown) {
  // Copies an object's bytes as they lie in memory; Size lets dtExtended take only 10 bytes of the
  // long double.
  auto bytes = [](const auto& Value, size_t Size = sizeof(Value)) {
    const auto* p = reinterpret_cast<const uint8_t*>(&Value);
    return std::vector<uint8_t>(p, p + Size);
  };
  // The date is left out when converting into dtTime, and the time when converting into dtDate, so
  // the round trip through the narrower type has nothing to drop.
  const int32_t day = Target == dtTime ? 693594 : 693594 + 45293;  // 2024-01-02
  // 1 × 3600000 + 2 × 60000 + 3 × 1000 = 3723000 milliseconds, the 01:02:03 the comment names.
  const int32_t msecs = Target == dtDate ? 0 : 3723000;              // 01:02:03
  const uint16_t year = Target == dtTime ? 1899 : 2024;
  const uint16_t month = Target == dtTime ? 12 : 1;
  const uint16_t dayOfMonth = Target == dtTime ? 30 : 2;
  const uint16_t hour = Target == dtDate ? 0 : 1;
  const uint16_t minute = Target == dtDate ? 0 : 2;
  const uint16_t second = Target == dtDate ? 0 : 3;
  switch (Type) {
    // True as the 16-bit word 0xFFFF; AFixedSizeValueIntoBytesIsItsImageAndLeavesTheRoom expects
    // the converted image to be the word 1 instead.
    case dtBoolean: return bytes(uint16_t{0xFFFF});
    case dtInt8: return bytes(int8_t{1});
    case dtUInt8: return bytes(uint8_t{1});
    case dtInt16: return bytes(int16_t{1});
    case dtUInt16: return bytes(uint16_t{1});
    case dtInt32: return bytes(int32_t{1});
    case dtUInt32: return bytes(uint32_t{1});
    case dtInt64: return bytes(int64_t{1});
    case dtUInt64: return bytes(uint64_t{1});
    case dtSingle: return bytes(1.0f);
    case dtFloat:
    // A currency is held as a double, the same image as dtFloat, which matches the shared
    // routines.
    case dtCurrency: return bytes(1.0);
    case dtExtended: return bytes(1.0L, 10);
    case dtBCD: return bytes(int64_t{10000});
    case dtFMTBCD: return bytes(StrToBcd("1"));
    case dtDate: return bytes(day);
    case dtTime: return bytes(msecs);
    // Days times 86400000 plus the milliseconds gives the date-time as a millisecond count in a
    // double.
    case dtDateTime: return bytes(double(day) * 86400000.0 + msecs);
    case dtSQLTimeStamp:
      return bytes(TSQLTimeStamp{year, month, dayOfMonth, hour, minute, second, 0});
    case dtSQLTimeStampOffset: {
      // In the local zone, so that it reads back as the same wall-clock time.
      const TSQLTimeStamp local{year, month, dayOfMonth, hour, minute, second, 0};
      TSQLTimeStampOffset stamp{};
      TConvertInfo info;
      info.Source = &local;
      info.Dest = &stamp;
      // Builds the offset stamp with the table's own routine, so its zone matches whatever that
      // routine uses when reading it back.
      TDataConverters::SQLTimeStampToSQLTimeStampOffset(info);
      return bytes(stamp);
    }
  }
  // Non-fixed types have no image; an empty vector.
  return {};
}

// Text that reads as the representative value of Target.
std::string TextFor(uint16_t Target) {
  // "1" parses into every integer, floating and decimal target; anything not listed gets the plain
  // text "abc".
  if (IsNumber(Target) || IsDecimal(Target)) return "1";
  switch (Target) {
    case dtBoolean: return "True";
    case dtDate: return "2024-01-02";
    case dtTime: return "01:02:03";
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: return "2024-01-02 01:02:03";
    case dtGuid: return GuidText;
  }
  return "abc";
}

std::vector<uint8_t> Utf16Bytes(const std::string& Text) {
  const std::u16string wide = Utf8ToUtf16(Text);
  // Two bytes per UTF-16 unit, in the host's byte order as memcpy lays them.
  std::vector<uint8_t> bytes(wide.size() * 2);
  std::memcpy(bytes.data(), wide.data(), bytes.size());
  return bytes;
}

// One value of a data type in its record form, the source or the
// destination of a routine. A blob or variant object in its slot holds one
// reference, which the cell drops; heap chunks belong to the test's heap.
class TValueCell {
public:
  explicit TValueCell(uint16_t Type) : type(Type) {}
  // A blob-kind or variant cell holds one object pointer in its slot, whether stored by LoadFor or
  // PrepareAsDest or left there by a routine, and releases it here.
  ~TValueCell() {
    if (IsBlobKind(type) || type == dtVariant) {
      TSharedObject* held = nullptr;
      // Read with memcpy because the slot lies at an odd address.
      std::memcpy(&held, Record(), sizeof held);
      TSharedObject::Free(held);
    }
  }
  TValueCell(const TValueCell&) = delete;
  TValueCell& operator=(const TValueCell&) = delete;

  // Holds a value of the cell's type that converts into Target. A narrow
  // dtWideMemo holds 8-bit text, as the pair (dtString, dtWideMemo) makes it.
  void LoadFor(uint16_t Target, TConvertInfo& Info, bool NarrowMemo = false) {
    narrowMemo = NarrowMemo;
    std::vector<uint8_t> content;  // bytes, or the text's units
    int32_t units = 0;
    // A fixed-size value takes its image for the target, and SourceLen its byte count.
    if (IsFixedSize(type)) {
      content = ImageOf(type, Target);
      units = static_cast<int32_t>(content.size());
    } else if (IsText(type) || type == dtMemo || type == dtWideMemo || type == dtGuid) {
      const std::string text = type == dtGuid ? GuidText : TextFor(Target);
      const bool wide = IsWideText(type) || (type == dtWideMemo && !narrowMemo);
      content = wide ? Utf16Bytes(text) : std::vector<uint8_t>(text.begin(), text.end());
      units = static_cast<int32_t>(wide ? content.size() / 2 : content.size());
    } else if (IsByteKind(type) || type == dtBlob) {
      if (IsFixedSize(Target))
        content = ImageOf(Target);
      else if (Target == dtGuid)
        content.assign(16, 0x5A);
      else if (IsWideText(Target) || Target == dtWideMemo)
        content = Utf16Bytes("ab");
      else
        content = {'a', 'b', 'c'};
      units = static_cast<int32_t>(content.size());
    }
    // Source fields point at the odd-addressed record with offset and scale zero; a variant leaves
    // SourceLen at 0.
    Info.Source = Record();
    Info.SourceOffset = 0;
    Info.SourceLen = units;
    Info.SourceScale = 0;
    Place(content, Target);
  }

  // An empty destination with room for any representative value.
  void PrepareAsDest(TConvertInfo& Info) {
    Info.Dest = Record();
    Info.DestOffset = 0;
    Info.DestScale = 0;
    // 38 for the GUID's text, 0 for decimals and blobs, and 64 bytes of room otherwise.
    Info.DestLen = type == dtGuid ? 38 : IsDecimal(type) || IsBlobKind(type) ? 0 : Room;
    // An empty blob, wide only for dtWideMemo, for the routine to write into.
    if (IsBlobKind(type)) StoreRef(new TBlob(type == dtWideMemo));
    if (type == dtVariant) StoreRef(new TVariantObject());
  }

private:
  // Room in bytes for a destination's content; the record below holds twice that plus one more
  // unit.
  static constexpr int32_t Room = 64;

  // One byte in, so every routine is run on an unaligned field.
  void* Record() { return record + 1; }  // odd, as a field may lie
  // The pointer's bytes are copied in, since the slot is unaligned.
  void StoreRef(const void* P) { std::memcpy(Record(), &P, sizeof P); }

  void Place(const std::vector<uint8_t>& Content, uint16_t Target) {
    // These kinds keep their content out of line: the record holds only a pointer to it.
    const bool heapKind = type == dtExtString || type == dtExtWideString ||
                          type == dtExtBytes || type == dtExtVarBytes;
    // A length word before var bytes, a NUL unit after text.
    const size_t lengthWord = type == dtVarBytes || type == dtExtVarBytes ? 2 : 0;
    // The content behind an optional 2-byte length word and followed by two zero bytes, enough for
    // a NUL in either 8-bit or UTF-16 text.
    std::vector<uint8_t> stored(lengthWord + Content.size() + 2, 0);
    const uint16_t n = static_cast<uint16_t>(Content.size());
    if (lengthWord) std::memcpy(stored.data(), &n, 2);
    if (n) std::memcpy(stored.data() + lengthWord, Content.data(), n);
    // The copy lives in chunk for the cell's life, so the pointer stored in the record stays
    // valid.
    if (heapKind) {
      chunk = stored;
      StoreRef(chunk.data());
    } else if (IsBlobKind(type)) {
      // Wide unless the narrow flag makes a dtWideMemo hold 8-bit text; empty content writes
      // nothing.
      auto* blob = new TBlob(type == dtWideMemo && !narrowMemo);
      StoreRef(blob);
      if (!Content.empty()) blob->Write(0, static_cast<uint32_t>(Content.size()), Content.data());
    } else if (type == dtVariant) {
      auto* object = new TVariantObject();
      StoreRef(object);
      if (Target == dtBoolean)
        object->Value = Variant(true);
      else if (IsNumber(Target) || IsDecimal(Target))
        object->Value = Variant(int32_t{1});
      else if (Target == dtDate)
        object->Value = Variant::FromDateTime(EncodeDate(2024, 1, 2));
      else if (Target == dtTime || Target == dtDateTime)
        object->Value = Variant::FromDateTime((Target == dtTime ? 0 : EncodeDate(2024, 1, 2)) +
                                              3723.0 / 86400);
      else
        object->Value = Variant(std::string("abc"));
    } else {
      // Inline kinds copy everything built above, length word and trailing zeros included.
      std::memcpy(Record(), stored.data(), stored.size());
    }
  }

  const uint16_t type;
  bool narrowMemo = false;
  // 1 byte of offset, 2 × 65 for the room plus a terminating unit, and 8 more: 139 bytes.
  uint8_t record[1 + 2 * (Room + 1) + 8] = {};
  std::vector<uint8_t> chunk;
};

// One routine with the direction it converts, source type first.
struct TRun {
  TConvertProcedure Routine;
  uint16_t From;
  uint16_t To;
};

}  // namespace

// Every routine of every entry, in both directions, converts a value of its
// source into an empty destination: cleanly under the sanitizers, and
// successfully but for the conversions that cannot take the value.
TEST(ConverterTable, EveryRoutineConvertsARepresentativeValue) {
  TConverterManager m;
  std::vector<TRun> runs;
  // Two runs per entry, its Get routine forwards and its Put routine backwards: 1512 runs in all.
  for (const TExpectedPair& p : ExpectedTable())
    if (TOnDemandConverter* c = m.GetOnDemandConverter(p.Source, p.Target)) {
      runs.push_back({c->GetDataConverter, p.Source, p.Target});
      runs.push_back({c->PutDataConverter, p.Target, p.Source});
    }
  std::vector<std::string> failed;
  for (const TRun& run : runs) {
    SCOPED_TRACE(NameOf(run.Routine) + " " + PairName(run.From, run.To));
    // A new heap and new cells for each run, so no value or allocation carries from one run into
    // the next.
    TStringHeap heap;
    TValueCell source(run.From);
    TValueCell dest(run.To);
    TConvertInfo info;
    info.StringHeap = &heap;
    // MemoToString also serves the reverse of (dtString, dtWideMemo); the flag makes a dtWideMemo
    // source hold 8-bit text for it.
    source.LoadFor(run.To, info, run.Routine == TDataConverters::MemoToString);
    dest.PrepareAsDest(info);
    const TConvertStatus status = run.Routine(info);
    // Failures are gathered and compared as one report, so every failing routine shows in a single
    // run.
    if (status != csSuccess)
      failed.push_back(NameOf(run.Routine) + " " + PairName(run.From, run.To) + ": " +
                       std::to_string(int(status)));
  }
  std::string report;
  for (const std::string& line : failed) report += line + "\n";
  EXPECT_EQ(report, "");
}

// A fixed-size value (and a GUID's text) into a byte array is its image:
// its bytes from the start, their count in SourceLen (and in the length
// word), DestLen left at the room the caller gave. FixedImageWidth is that
// count, which the reader of the bytes takes; a kind of varying length has none.
TEST(ConverterTable, AFixedSizeValueIntoBytesIsItsImageAndLeavesTheRoom) {
  TConverterManager m;
  int checked = 0;
  for (const TExpectedPair& p : ExpectedTable()) {
    // Only the two inline byte arrays are checked here.
    if (p.Target != dtBytes && p.Target != dtVarBytes) continue;
    SCOPED_TRACE(PairName(p.Source, p.Target));
    // Kinds of varying length must report a width of 0 and are not converted.
    if (!IsFixedSize(p.Source) && p.Source != dtGuid) {
      EXPECT_EQ(FixedImageWidth(p.Source), 0);
      continue;
    }
    TOnDemandConverter* c = m.GetOnDemandConverter(p.Source, p.Target);
    ASSERT_NE(c, nullptr);
    TStringHeap heap;
    TValueCell source(p.Source);
    TValueCell dest(p.Target);
    TConvertInfo info;
    info.StringHeap = &heap;
    source.LoadFor(p.Target, info);
    dest.PrepareAsDest(info);
    // The room PrepareAsDest gave, 64, which the routine must leave unchanged.
    const int32_t room = info.DestLen;
    ASSERT_EQ(c->GetDataConverter(info), csSuccess);
    const int32_t width = FixedImageWidth(p.Source);
    EXPECT_EQ(info.SourceLen, width);
    EXPECT_EQ(info.DestLen, room);
    const auto* written = static_cast<const uint8_t*>(info.Dest);
    // A dtVarBytes destination starts with a 16-bit length that must equal the width.
    if (p.Target == dtVarBytes) {
      uint16_t length = 0;
      std::memcpy(&length, written, sizeof length);
      EXPECT_EQ(length, width);
      written += sizeof length;
    }
    std::vector<uint8_t> image = ImageOf(p.Source, p.Target);
    // The boolean source image is 0xFFFF, but the bytes written are the word 1.
    if (p.Source == dtBoolean) image = {1, 0};  // true as the word 1
    // A GUID's written bytes are not compared with an image; only its width and length are
    // checked.
    if (p.Source != dtGuid) {
      EXPECT_EQ(std::vector<uint8_t>(written, written + width), image);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 2 * 21);  // 20 fixed-size kinds and the GUID, into each byte array
}
