// Field comparison of the record store: two values by the first one's data
// type (texts of both families, numbers, dates, bytes, variants, objects,
// blobs), a value against a field of a record, one field of two records,
// and the compare options of a sort column.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRTimeStamp.h"
#include "foundation/MemUtils.h"
#include "recorddata/MemData.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Bcd.h"
#include "runtime/DateTime.h"
#include "runtime/FormatSettings.h"
#include "runtime/Numbers.h"
#include "runtime/Text.h"
#include "runtime/Unicode.h"

// Subclasses must override this; the base only raises.
int32_t TOrderedValue::Compare(TOrderedValue*) { RaiseAbstract("TOrderedValue.Compare", true); }

namespace {

// Gives -1, 0 or 1. Unordered doubles (NaN) fail both tests and give 0.
template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Date-times (days as a double) about one millisecond apart are equal.
int32_t CompareDateTimes(double a, double b) {
  // 1.15e-08 days is just under one millisecond. For example, 0.5 and 0.5 + 1e-08 compare equal.
  return std::fabs(a - b) <= 1.15e-08 ? 0 : Order(a, b);
}

// Ext types keep a pointer to the text in the record; the other types keep the characters inline.
const char* AnsiChars(const void* Ptr, uint16_t DataType) {
  return static_cast<const char*>(DataType == dtExtString ? ReadPtr(Ptr) : Ptr);
}

const char16_t* WideChars(const void* Ptr, uint16_t DataType) {
  return static_cast<const char16_t*>(DataType == dtExtWideString ? ReadPtr(Ptr) : Ptr);
}

// Len characters, or up to the NUL when Len is not positive; nil is empty.
std::string_view AnsiView(const char* p, int32_t Len) {
  if (!p) return {};
  return Len > 0 ? std::string_view(p, size_t(Len)) : std::string_view(p);
}

std::u16string_view WideView(const char16_t* p, int32_t Len) {
  if (!p) return {};
  return Len > 0 ? std::u16string_view(p, size_t(Len)) : std::u16string_view(p, size_t(WStrLen(p)));
}

// Without trailing blanks and NULs.
template <typename C>
std::basic_string_view<C> TrimRightView(std::basic_string_view<C> s) {
  // For example, "ab \0\0" becomes "ab".
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == C(' ') || s[n - 1] == C(0))) --n;
  return s.substr(0, n);
}

// Code units are compared unsigned, so bytes from 0x80 up sort after ASCII. With a common prefix,
// the shorter text sorts first.
template <typename C>
int32_t CompareUnits(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return std::make_unsigned_t<C>(a[i]) < std::make_unsigned_t<C>(b[i]) ? -1 : 1;
  return Order(a.size(), b.size());
}

// The whole content of a blob as 8-bit or UTF-16 text.
std::string BlobAnsiText(TBlob* Blob) {
  if (!Blob) return {};
  const uint32_t size = Blob->GetSize();
  // A Unicode blob is read as whole UTF-16 units, so an odd last byte is dropped. The result is
  // UTF-8.
  if (Blob->IsUnicode) {
    std::u16string w(size / 2, u'\0');
    if (!w.empty()) Blob->Read(0, uint32_t(w.size() * 2), w.data());
    return Utf16ToUtf8(w);
  }
  std::string s(size, '\0');
  if (size) Blob->Read(0, size, s.data());
  return s;
}

std::u16string BlobWideText(TBlob* Blob) {
  if (!Blob) return {};
  // 8-bit blob text is widened through UTF-8.
  if (!Blob->IsUnicode) return Utf8ToUtf16(BlobAnsiText(Blob));
  std::u16string w(Blob->GetSize() / 2, u'\0');
  if (!w.empty()) Blob->Read(0, uint32_t(w.size() * 2), w.data());
  return w;
}

// The second value of a text comparison as 8-bit text.
std::string AnsiTextOf(const void* DataPtr, int32_t DataLen, uint16_t DataType, bool Trim) {
  switch (DataType) {
    case dtString:
    case dtExtString: {
      std::string_view s = AnsiView(AnsiChars(DataPtr, DataType), DataLen);
      return std::string(Trim ? TrimRightView(s) : s);
    }
    case dtWideString:
    case dtExtWideString: {
      std::u16string_view w = WideView(WideChars(DataPtr, DataType), DataLen);
      return Utf16ToUtf8(Trim ? TrimRightView(w) : w);
    }
    case dtInt8: return IntToStr(ReadAt<int8_t>(DataPtr));
    case dtInt16: return IntToStr(ReadAt<int16_t>(DataPtr));
    case dtInt32: return IntToStr(ReadAt<int32_t>(DataPtr));
    case dtInt64: return IntToStr(ReadAt<int64_t>(DataPtr));
    case dtUInt8: return UIntToStr(ReadAt<uint8_t>(DataPtr));
    case dtUInt16: return UIntToStr(ReadAt<uint16_t>(DataPtr));
    case dtUInt32: return UIntToStr(ReadAt<uint32_t>(DataPtr));
    case dtUInt64: return UIntToStr(ReadAt<uint64_t>(DataPtr));
    case dtSingle:
      return FloatToStr(ReadAt<float>(DataPtr), DefaultFormatSettings().DecimalSeparator);
    case dtFloat:
    case dtCurrency:
      return FloatToStr(ReadAt<double>(DataPtr), DefaultFormatSettings().DecimalSeparator);
    case dtDate: return DateToStr(ReadAt<double>(DataPtr));
    case dtTime: return TimeToStr(ReadAt<double>(DataPtr));
    case dtDateTime: return DateTimeToStr(ReadAt<double>(DataPtr));
    case dtSQLTimeStamp: {
      const TFormatSettings& fs = DefaultFormatSettings();
      const auto ts = ReadAt<TSQLTimeStamp>(DataPtr);
      std::string format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
      // Milliseconds are written only when the timestamp has fractions.
      if (ts.Fractions != 0) format += std::string(1, fs.DecimalSeparator) + "zzz";
      return SQLTimeStampToStr(format, ts, fs);
    }
    case dtBCD:
      // dtBCD is stored as a scaled 64-bit integer and read here as Currency.
      return CurrToStr(Currency{ReadAt<int64_t>(DataPtr)}, DefaultFormatSettings().DecimalSeparator);
    case dtFMTBCD:
      return BcdToStr(ReadAt<TBcd>(DataPtr), DefaultFormatSettings().DecimalSeparator);
    case dtGuid: return std::string(AnsiView(static_cast<const char*>(DataPtr), DataLen));
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadPtr(DataPtr));
      return obj ? VarToStr(obj->Value) : std::string();
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return BlobAnsiText(static_cast<TBlob*>(ReadPtr(DataPtr)));
    default: throw EConvertError("Cannot convert type");
  }
}

std::u16string WideTextOf(const void* DataPtr, int32_t DataLen, uint16_t DataType, bool Trim) {
  switch (DataType) {
    case dtWideString:
    case dtExtWideString: {
      std::u16string_view w = WideView(WideChars(DataPtr, DataType), DataLen);
      return std::u16string(Trim ? TrimRightView(w) : w);
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: return BlobWideText(static_cast<TBlob*>(ReadPtr(DataPtr)));
    default: return Utf8ToUtf16(AnsiTextOf(DataPtr, DataLen, DataType, Trim));
  }
}

// Partial compare is a containment test that gives 0 or 1 and never -1; for example, "lo" in
// "hello" gives 0. Partial key cuts B to A's length (all of B when A is empty), so "he" matches
// "hello", while a B shorter than A gives 1.
int32_t CompareAnsiTexts(std::string_view A, std::string_view B, TCompareOptions Options) {
  const bool ci = Options & coCaseInsensitive;
  if (Options & coPartialCompare) {
    if (ci) return AnsiUpperCase(B).find(AnsiUpperCase(A)) != std::string::npos ? 0 : 1;
    return B.find(A) != std::string_view::npos ? 0 : 1;
  }
  if (Options & coPartialKey) {
    const size_t n = A.empty() ? B.size() : A.size();
    if (B.size() < n) return 1;
    B = B.substr(0, n);
  }
  if (Options & coOrdinalCompare) return CompareUnits(A, B);
  return ci ? AnsiCompareText(A, B) : AnsiCompareStr(A, B);
}

int32_t CompareWideTexts(std::u16string_view A, std::u16string_view B, TCompareOptions Options) {
  const bool ci = Options & coCaseInsensitive;
  if (Options & coPartialCompare) {
    if (ci) return WideUpperCase(B).find(WideUpperCase(A)) != std::u16string::npos ? 0 : 1;
    return B.find(A) != std::u16string_view::npos ? 0 : 1;
  }
  // For a partial key, only A's length of B is compared, through the buffer compare functions.
  if (Options & coPartialKey) {
    if (B.size() < A.size()) return 1;
    const auto n = int32_t(A.size());
    if (Options & coOrdinalCompare) return CompareUnits(A, B.substr(0, A.size()));
    return ci ? CompareWideBufText(A.data(), B.data(), n) : CompareWideBuf(A.data(), B.data(), n);
  }
  if (Options & coOrdinalCompare) return CompareUnits(A, B);
  return ci ? CompareWideStrText(std::u16string(A), std::u16string(B))
            : CompareWideStr(std::u16string(A), std::u16string(B));
}

// Negative lengths count as 0. Partial compare searches every offset of B for A, and an empty A
// matches at once. Partial key compares only A's length of B. Otherwise the common bytes decide
// first, then the lengths.
int32_t CompareBytes(const uint8_t* A, int32_t LA, const uint8_t* B, int32_t LB,
                     TCompareOptions Options) {
  if (LA < 0) LA = 0;
  if (LB < 0) LB = 0;
  if (Options & coPartialCompare) {
    if (LB < LA) return 1;
    for (int32_t i = 0; i <= LB - LA; ++i)
      if (LA == 0 || std::memcmp(A, B + i, size_t(LA)) == 0) return 0;
    return 1;
  }
  if (Options & coPartialKey) {
    if (LB < LA) return 1;
    LB = LA;
  }
  const int32_t n = std::min(LA, LB);
  const int c = n > 0 ? std::memcmp(A, B, size_t(n)) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return Order(LA, LB);
}

bool IsByteArray(const Variant& V) {
  return V.IsArray() && V.Array()->ElementType() == varByte;
}

// Byte arrays order nulls first, then by variant type code, then by length, and only then by
// bytes, so a longer array is greater whatever it holds. Same-type or numeric pairs use
// VarCompareValue, where anything but greater or less gives 0. A string on either side makes both
// sides text. All other pairs are ordered by type code.
int32_t CompareVariants(const Variant& A, const Variant& B, TCompareOptions Options) {
  if (IsByteArray(A) || IsByteArray(B)) {
    if (A.IsNull() && B.IsNull()) return 0;
    if (B.IsNull()) return 1;
    if (A.IsNull()) return -1;
    if (A.VarType() != B.VarType()) return Order(A.VarType(), B.VarType());
    const std::vector<uint8_t> a = A.AsBytes(), b = B.AsBytes();
    if (a.size() != b.size()) return Order(a.size(), b.size());
    const int c = a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (A.VarType() == B.VarType() || (A.IsNumeric() && B.IsNumeric())) {
    switch (VarCompareValue(A, B)) {
      case TVariantRelationship::vrGreaterThan: return 1;
      case TVariantRelationship::vrLessThan: return -1;
      default: return 0;
    }
  }
  if (A.IsStr() || B.IsStr()) return CompareAnsiTexts(VarToStr(A), VarToStr(B), Options);
  return B.VarType() >= A.VarType() ? -1 : 1;
}

// A field's value located for a comparison: in the record, or a copy that
// goes when this does.
struct TLocatedValue {
  void* Ptr = nullptr;
  uint16_t Len = 0;
  uint16_t DataType = 0;
  bool HasParent = false;
  bool Fixed = false;
  bool IsRef = true;

  TLocatedValue() = default;
  TLocatedValue(const TLocatedValue&) = delete;
  TLocatedValue& operator=(const TLocatedValue&) = delete;
  ~TLocatedValue() {
    if (!IsRef) Marshal::FreeHGlobal(Ptr);
  }
};

// A child field is fetched through GetChildField, which may return a copy (IsRef false). A
// top-level field points into RecBuf, and its length is read at Offset when the field keeps one.
void LocateValue(TData& Data, TFieldDesc* Field, void* RecBuf, bool IsMapped,
                 TLocatedValue& Value) {
  Value.DataType = Field->DataType();
  Value.HasParent = Field->HasParent();
  Value.Fixed = Field->Fixed;
  if (Field->HasParent()) {
    bool isNull = true;
    Data.GetChildField(Field, RecBuf, Value.Ptr, Value.Len, isNull, Value.IsRef);
  } else {
    Value.Ptr = PtrOffset(RecBuf, Field->DataOffset);
    if (Field->HasValueLen()) Value.Len = ReadAt<uint16_t>(PtrOffset(RecBuf, Field->Offset));
  }
  if (IsMapped) {
    bool isRef = true;
    void* mapped = Data.GetMappedFieldData(Field, Value.Ptr, Value.Len, Value.DataType,
                                           Value.HasParent, Value.Fixed, isRef);
    // A mapped value replaces the located one; an earlier copy is freed before its pointer is
    // lost.
    if (mapped != Value.Ptr) {
      if (!Value.IsRef) Marshal::FreeHGlobal(Value.Ptr);
      Value.Ptr = mapped;
      Value.IsRef = isRef;
    }
  }
}

}  // namespace

// The first value's type chooses the comparison, and the second value is read or converted to
// match. Fixed fields follow TrimFixedChar and other fields follow TrimVarChar.
int32_t TData::InternalCompareFieldValue(const void* ValuePtr, int32_t ValueLen,
                                         uint16_t ValueType, const void* DataPtr, int32_t DataLen,
                                         uint16_t DataType, bool, bool IsFixed,
                                         TCompareOptions Options) {
  const bool trim = IsFixed ? TrimFixedChar : TrimVarChar;
  const bool trimFirst = trim && IsTextKind(DataType);
  switch (ValueType) {
    case dtString:
    case dtExtString:
    case dtGuid: {
      const char* first = ValueType == dtExtString ? AnsiChars(ValuePtr, dtExtString)
                                                   : static_cast<const char*>(ValuePtr);
      // This path is taken only for two 8-bit texts with no partial option and no trimming.
      if ((DataType == dtString || DataType == dtExtString) &&
          !(Options & (coPartialKey | coPartialCompare)) && !trim) {
        // Straight on the stored bytes, over the stored lengths: a NUL inside
        // a text does not end it.
        const std::string_view a = AnsiView(first, ValueLen);
        const std::string_view b = AnsiView(AnsiChars(DataPtr, DataType), DataLen);
        if (Options & coOrdinalCompare) return CompareUnits(a, b);
        return Options & coCaseInsensitive ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
      }
      std::string_view a = AnsiView(first, ValueLen);
      if (trimFirst) a = TrimRightView(a);
      // The second value may be of any type; it is turned into text for the comparison.
      const std::string b = AnsiTextOf(DataPtr, DataLen, DataType, trim);
      // BCD and GUID texts on the second side are always compared without regard to case.
      if (DataType == dtBCD || DataType == dtFMTBCD || DataType == dtGuid)
        Options |= coCaseInsensitive;
      return CompareAnsiTexts(a, b, Options);
    }
    case dtWideString:
    case dtExtWideString: {
      std::u16string_view a = WideView(WideChars(ValuePtr, ValueType), ValueLen);
      if (trimFirst) a = TrimRightView(a);
      const std::u16string b = WideTextOf(DataPtr, DataLen, DataType, trim);
      if (DataType == dtBCD || DataType == dtFMTBCD || DataType == dtGuid)
        Options |= coCaseInsensitive;
      return CompareWideTexts(a, b, Options);
    }
    case dtInt8: return Order(ReadAt<int8_t>(ValuePtr), ReadAt<int8_t>(DataPtr));
    case dtInt16: return Order(ReadAt<int16_t>(ValuePtr), ReadAt<int16_t>(DataPtr));
    case dtInt32: return Order(ReadAt<int32_t>(ValuePtr), ReadAt<int32_t>(DataPtr));
    case dtInt64: return Order(ReadAt<int64_t>(ValuePtr), ReadAt<int64_t>(DataPtr));
    case dtUInt8: return Order(ReadAt<uint8_t>(ValuePtr), ReadAt<uint8_t>(DataPtr));
    case dtUInt16: return Order(ReadAt<uint16_t>(ValuePtr), ReadAt<uint16_t>(DataPtr));
    case dtUInt32: return Order(ReadAt<uint32_t>(ValuePtr), ReadAt<uint32_t>(DataPtr));
    case dtUInt64: return Order(ReadAt<uint64_t>(ValuePtr), ReadAt<uint64_t>(DataPtr));
    case dtBoolean:
      return Order(ReadAt<uint8_t>(ValuePtr) != 0, ReadAt<uint8_t>(DataPtr) != 0);
    case dtFloat:
    case dtCurrency:
      if (DataType == dtDate || DataType == dtTime || DataType == dtDateTime)
        return CompareDateTimes(ReadAt<double>(ValuePtr), ReadAt<double>(DataPtr));
      // Unordered values (NaN) are equal.
      return Order(ReadAt<double>(ValuePtr), ReadAt<double>(DataPtr));
    case dtSingle: return Order(ReadAt<float>(ValuePtr), ReadAt<float>(DataPtr));
    case dtDate:
    case dtTime:
    case dtDateTime: return CompareDateTimes(ReadAt<double>(ValuePtr), ReadAt<double>(DataPtr));
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      auto bytes = [](const void* p, uint16_t type) {
        return static_cast<const uint8_t*>(type == dtExtVarBytes ? ReadPtr(p) : p);
      };
      const uint8_t* a = bytes(ValuePtr, ValueType);
      const uint8_t* b = bytes(DataPtr, DataType);
      // A null byte pointer counts as an empty value. For example, {1,2,0,0} against {1,2} is cut
      // to length 2 and compares equal.
      int32_t la = a ? ValueLen : 0, lb = b ? DataLen : 0;
      if (ValueType == dtBytes) {
        // Trailing zeros of the longer one do not count beyond the shorter's length.
        if (la > lb)
          while (la > lb && a[la - 1] == 0) --la;
        else
          while (lb > la && b[lb - 1] == 0) --lb;
      }
      return CompareBytes(a, la, b, lb, Options);
    }
    case dtBCD:
      // The scaled 64-bit integers themselves: a double would merge values beyond 2^53.
      return Order(ReadAt<int64_t>(ValuePtr), ReadAt<int64_t>(DataPtr));
    case dtFMTBCD: {
      const int c = BcdCompare(ReadAt<TBcd>(ValuePtr), ReadAt<TBcd>(DataPtr));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case dtVariant: {
      auto* a = static_cast<TVariantObject*>(ReadPtr(ValuePtr));
      auto* b = static_cast<TVariantObject*>(ReadPtr(DataPtr));
      return CompareVariants(a ? a->Value : Variant(), b ? b->Value : Variant(), Options);
    }
    case dtSQLTimeStamp: {
      const int c = CompareSQLTimeStamps(ReadAt<TSQLTimeStamp>(ValuePtr),
                                         ReadAt<TSQLTimeStamp>(DataPtr));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case dtSQLTimeStampOffset: {
      const int c = CompareSQLTimeStampOffsets(ReadAt<TSQLTimeStampOffset>(ValuePtr),
                                               ReadAt<TSQLTimeStampOffset>(DataPtr));
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      // A Unicode first blob is compared as UTF-16; otherwise both sides are compared as 8-bit
      // text.
      auto* blob = static_cast<TBlob*>(ReadPtr(ValuePtr));
      if (blob && blob->IsUnicode)
        return CompareWideTexts(BlobWideText(blob), WideTextOf(DataPtr, DataLen, DataType, false),
                                Options);
      return CompareAnsiTexts(BlobAnsiText(blob), AnsiTextOf(DataPtr, DataLen, DataType, false),
                              Options);
    }
    default:
      // Value types 42 to 54 are read as object pointers. Only pairs that both derive from
      // TOrderedValue are compared; every other case falls through to the exception.
      if (ValueType >= 42 && ValueType <= 54) {
        // A missing object orders like null: before every value.
        auto* a = static_cast<TObject*>(ReadPtr(ValuePtr));
        auto* b = static_cast<TObject*>(ReadPtr(DataPtr));
        if (!a || !b) return Order(a != nullptr, b != nullptr);
        auto* first = dynamic_cast<TOrderedValue*>(a);
        auto* second = dynamic_cast<TOrderedValue*>(b);
        if (first && second) return first->Compare(second);
      }
      throw Exception("Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: " +
                      std::to_string(ValueType));
  }
}

// The sign reads as the given value against the field in RecBuf; the located copy is freed when
// this returns.
int32_t TData::CompareFieldWithValue(const void* ValuePtr, uint16_t ValueLen, uint16_t ValueType,
                                     TFieldDesc* Field, void* RecBuf, TCompareOptions Options,
                                     bool IsMapped) {
  TLocatedValue field;
  LocateValue(*this, Field, RecBuf, IsMapped, field);
  return InternalCompareFieldValue(ValuePtr, ValueLen, ValueType, field.Ptr, field.Len,
                                   field.DataType, field.HasParent, field.Fixed, Options);
}

// Nulls sort first unless coInvertNullOrder is set; for example, only the first being null gives
// -1, or 1 with the option. The first record's value is then compared against the field in the
// second record.
int32_t TData::CompareFields(void* RecBuf1, void* RecBuf2, TFieldDesc* Field,
                             TCompareOptions Options, bool IsMapped) {
  const bool null1 = GetNull(Field, RecBuf1);
  const bool null2 = GetNull(Field, RecBuf2);
  const int32_t invert = Options & coInvertNullOrder ? -1 : 1;
  if (null1 && null2) return 0;
  if (null1) return -invert;
  if (null2) return invert;
  TLocatedValue value;
  LocateValue(*this, Field, RecBuf1, IsMapped, value);
  return CompareFieldWithValue(value.Ptr, value.Len, Field->DataType(), Field, RecBuf2, Options,
                               IsMapped);
}

// Sort types other than case-insensitive and binary give no options.
TCompareOptions TData::GetSortOptions(const TSortColumn* Column) const {
  switch (Column->SortType) {
    case stCaseInsensitive: return coCaseInsensitive;
    case stBinary: return coOrdinalCompare;
    default: return 0;
  }
}
