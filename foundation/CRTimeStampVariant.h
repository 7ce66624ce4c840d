// The two custom variant types that carry SQL time stamps (plain and with a
// zone offset) in variants, their boxed values, and the conversions of
// variants into time stamps.
#pragma once

#include <string_view>

#include "foundation/CRTimeStamp.h"
#include "runtime/Classes.h"
#include "runtime/Variant.h"

// A plain time stamp boxed for a variant; validated on every construction.
class TSQLTimeStampData : public TPersistent {
  IB_OBJECT_CLASS(TSQLTimeStampData, TPersistent)

public:
  // Raise CheckSQLTimeStamp's EConvertError.
  explicit TSQLTimeStampData(const TSQLTimeStamp& value);
  TSQLTimeStampData(const TSQLTimeStampData& source);
  TSQLTimeStampData& operator=(const TSQLTimeStampData&) = delete;

  const TSQLTimeStamp& Value() const noexcept { return value_; }

private:
  TSQLTimeStamp value_;
};

// An offset time stamp boxed for a variant; validated on every construction.
class TSQLTimeStampOffsetData : public TPersistent {
  IB_OBJECT_CLASS(TSQLTimeStampOffsetData, TPersistent)

public:
  // Parsed with StrToSQLTimeStampOffset and 3 fraction digits.
  explicit TSQLTimeStampOffsetData(std::string_view text);
  // Raise CheckSQLTimeStampOffset's EConvertError.
  explicit TSQLTimeStampOffsetData(const TSQLTimeStampOffset& value);
  TSQLTimeStampOffsetData(const TSQLTimeStampOffsetData& source);
  TSQLTimeStampOffsetData& operator=(const TSQLTimeStampOffsetData&) = delete;

  const TSQLTimeStampOffset& Value() const noexcept { return value_; }

private:
  TSQLTimeStampOffset value_;
};

// A variant of either type owns one data object: clearing frees it, copying
// boxes a new (validated) copy, comparing orders the boxed values. Casts to
// and from other kinds are the run time's default (refused).
class TSQLTimeStampVariantType : public TCustomVariantType {
  IB_OBJECT_CLASS(TSQLTimeStampVariantType, TCustomVariantType)

public:
  void Clear(Variant& v) const noexcept override;
  void Copy(Variant& dest, const Variant& source, bool indirect) const override;
  TVarCompareResult Compare(const Variant& left, const Variant& right) const override;
  // The boxed data object of a variant of this type.
  TSQLTimeStampData* GetInstance(const Variant& v) const;
};

class TSQLTimeStampOffsetVariantType : public TCustomVariantType {
  IB_OBJECT_CLASS(TSQLTimeStampOffsetVariantType, TCustomVariantType)

public:
  void Clear(Variant& v) const noexcept override;
  void Copy(Variant& dest, const Variant& source, bool indirect) const override;
  // Through UTC: one instant in two zones is equal.
  TVarCompareResult Compare(const Variant& left, const Variant& right) const override;
  TSQLTimeStampOffsetData* GetInstance(const Variant& v) const;
};

// The registered types; null outside CRTimeStampInit .. CRTimeStampFinal.
extern TSQLTimeStampVariantType* SQLTimeStampVariantType;
extern TSQLTimeStampOffsetVariantType* SQLTimeStampOffsetVariantType;

// Start-up: creates (and so registers) the plain type, then the offset type;
// the final step frees them in the same order.
void CRTimeStampInit();
void CRTimeStampFinal() noexcept;

// v is cleared, then holds a boxed copy of value. An invalid value raises
// CheckSQLTimeStamp's error and leaves v empty.
void VarSQLTimeStampCreate(Variant& v, const TSQLTimeStamp& value);
bool VarIsSQLTimeStamp(const Variant& v) noexcept;
bool VarIsSQLTimeStampOffset(const Variant& v) noexcept;
// Empty and null give the null value, a double or date its time stamp, the
// time-stamp type its boxed value; any other kind (text included) raises
// EVariantTypeCastError "Invalid variant type cast".
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);
// Empty and null give the null value; 8-bit and OLE text is parsed
// ("Could not parse SQL TimeStamp Offset string" when it is no time stamp); a
// double or date takes this machine's zone; the offset type gives its boxed
// value; any other kind (UTF-16 text and the plain type included) raises
// EVariantTypeCastError "Invalid variant type cast".
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v);
