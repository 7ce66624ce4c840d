// The SQL time-stamp variant types: boxed values, clear, copy and compare,
// their start-up, and the conversions of variants into time stamps.
#include "foundation/CRTimeStampVariant.h"

#include <memory>

#include "runtime/Exceptions.h"

namespace {

// Only the sign of c is used, because CompareSQLTimeStampOffsets returns field differences such as
// -3 or 11, not just -1 and 1.
TVarCompareResult ToCompareResult(int c) {
  if (c < 0) return TVarCompareResult::crLessThan;
  if (c > 0) return TVarCompareResult::crGreaterThan;
  return TVarCompareResult::crEqual;
}

// The data object a variant of a time-stamp type owns. SetCustom lets anyone
// store a null pointer under the code, so that is refused here.
template <typename TData>
TData* BoxedData(const Variant& v) {
  // The custom data is cast without a type check, so callers must already know that v holds this
  // type: the variant types pass their own variants, and the VarTo functions test VarIs first.
  auto* data = static_cast<TData*>(v.CustomData());
  IB_ASSERT_MSG(data, "Time stamp variant without a value", "CRTimeStamp");
  return data;
}

}  // namespace

// ---- boxed values ----

TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStamp& value) : value_(value) {
  // Raising here ends the constructor, so no unchecked box is ever made.
  CheckSQLTimeStamp(value);
}

// Delegating re-runs CheckSQLTimeStamp on each copy; a boxed value has already passed it once.
TSQLTimeStampData::TSQLTimeStampData(const TSQLTimeStampData& source)
    : TSQLTimeStampData(source.value_) {}

// Parsing with 3 fraction digits makes Fractions milliseconds. Text that is no time stamp raises
// before any box exists, and parsed text must then also pass CheckSQLTimeStampOffset.
TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(std::string_view text)
    : TSQLTimeStampOffsetData(StrToSQLTimeStampOffset(text, 3)) {}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffset& value)
    : value_(value) {
  CheckSQLTimeStampOffset(value);
}

TSQLTimeStampOffsetData::TSQLTimeStampOffsetData(const TSQLTimeStampOffsetData& source)
    : TSQLTimeStampOffsetData(source.value_) {}

// ---- variant types ----
//
// Variants of these types are never held by reference, so a copy never has
// an indirection to resolve and `indirect` changes nothing.

void TSQLTimeStampVariantType::Clear(Variant& v) const noexcept {
  // Deleting a null pointer does nothing, so clearing a variant with no data does not fail.
  delete static_cast<TSQLTimeStampData*>(v.CustomData());
}

void TSQLTimeStampVariantType::Copy(Variant& dest, const Variant& source, bool) const {
  // The unique_ptr owns the new box until SetCustom takes it, so a failed copy leaves dest
  // untouched.
  auto data = std::make_unique<TSQLTimeStampData>(*BoxedData<TSQLTimeStampData>(source));
  dest.SetCustom(*this, data.release());
}

TVarCompareResult TSQLTimeStampVariantType::Compare(const Variant& left,
                                                    const Variant& right) const {
  // The local fields are ordered field by field, Year first.
  return ToCompareResult(CompareSQLTimeStamps(BoxedData<TSQLTimeStampData>(left)->Value(),
                                              BoxedData<TSQLTimeStampData>(right)->Value()));
}

TSQLTimeStampData* TSQLTimeStampVariantType::GetInstance(const Variant& v) const {
  return static_cast<TSQLTimeStampData*>(v.CustomData());
}

void TSQLTimeStampOffsetVariantType::Clear(Variant& v) const noexcept {
  delete static_cast<TSQLTimeStampOffsetData*>(v.CustomData());
}

void TSQLTimeStampOffsetVariantType::Copy(Variant& dest, const Variant& source, bool) const {
  auto data =
      std::make_unique<TSQLTimeStampOffsetData>(*BoxedData<TSQLTimeStampOffsetData>(source));
  dest.SetCustom(*this, data.release());
}

TVarCompareResult TSQLTimeStampOffsetVariantType::Compare(const Variant& left,
                                                          const Variant& right) const {
  // Ordering goes through UTC. UtcInstant raises EConvertError for an impossible date when the
  // zone is not zero, so this Compare can raise.
  return ToCompareResult(
      CompareSQLTimeStampOffsets(BoxedData<TSQLTimeStampOffsetData>(left)->Value(),
                                 BoxedData<TSQLTimeStampOffsetData>(right)->Value()));
}

TSQLTimeStampOffsetData* TSQLTimeStampOffsetVariantType::GetInstance(const Variant& v) const {
  return static_cast<TSQLTimeStampOffsetData*>(v.CustomData());
}

// ---- start-up ----

TSQLTimeStampVariantType* SQLTimeStampVariantType = nullptr;
TSQLTimeStampOffsetVariantType* SQLTimeStampOffsetVariantType = nullptr;

void CRTimeStampInit() {
  // Creating a type registers it; a failure frees (and unregisters) what was made.
  auto plain = std::make_unique<TSQLTimeStampVariantType>();
  // If this creation raises, plain frees the first type during unwinding, and both globals stay
  // null.
  auto offset = std::make_unique<TSQLTimeStampOffsetVariantType>();
  SQLTimeStampVariantType = plain.release();
  SQLTimeStampOffsetVariantType = offset.release();
}

// Deleting null is harmless, so this may run without CRTimeStampInit. The reset makes VarIs return
// false and VarSQLTimeStampCreate raise afterwards.
void CRTimeStampFinal() noexcept {
  delete SQLTimeStampVariantType;
  SQLTimeStampVariantType = nullptr;
  delete SQLTimeStampOffsetVariantType;
  SQLTimeStampOffsetVariantType = nullptr;
}

// ---- variants and time stamps ----

void VarSQLTimeStampCreate(Variant& v, const TSQLTimeStamp& value) {
  // Clearing first leaves v empty when the type is missing or the value fails its check.
  v.Clear();
  // Before CRTimeStampInit or after CRTimeStampFinal, no type exists to box into.
  if (!SQLTimeStampVariantType) RaiseVarCastError();
  auto data = std::make_unique<TSQLTimeStampData>(value);  // raising leaves v empty
  v.SetCustom(*SQLTimeStampVariantType, data.release());
}

bool VarIsSQLTimeStamp(const Variant& v) noexcept {
  return SQLTimeStampVariantType && v.VarType() == SQLTimeStampVariantType->VarType();
}

bool VarIsSQLTimeStampOffset(const Variant& v) noexcept {
  return SQLTimeStampOffsetVariantType &&
         v.VarType() == SQLTimeStampOffsetVariantType->VarType();
}

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  // Empty and null map to the all-zero value; boxed values are read only through
  // VarIsSQLTimeStamp.
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return NullSQLTimeStamp;
    case varDouble:
    case varDate:
      // The date-time is split into calendar and clock fields, with its milliseconds in Fractions.
      return DateTimeToSQLTimeStamp(v.AsDateTime());
    default:
      if (VarIsSQLTimeStamp(v)) return BoxedData<TSQLTimeStampData>(v)->Value();
      RaiseVarCastError();
  }
}

TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return NullSQLTimeStampOffset;
    case varString:
    case varOleStr:
      // A temporary box parses the text, so both the parser's zone range (-12 to +14) and
      // CheckSQLTimeStampOffset apply.
      return TSQLTimeStampOffsetData(v.AsString()).Value();
    case varDouble:
    case varDate:
      // The zone is this machine's current UTC offset, whatever the date.
      return DateTimeToSQLTimeStampOffset(v.AsDateTime());
    default:
      if (VarIsSQLTimeStampOffset(v)) return BoxedData<TSQLTimeStampOffsetData>(v)->Value();
      RaiseVarCastError();
  }
}
