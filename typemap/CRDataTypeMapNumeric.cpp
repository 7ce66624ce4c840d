// The target writers shared by the converters from integer and floating
// sources: text, text blobs, bytes, variants and fitted decimals.
#include "typemap/CRDataTypeMapNumeric.h"

#include <string>
#include <type_traits>

#include "recorddata/Blob.h"
#include "runtime/Exceptions.h"
#include "runtime/Unicode.h"

namespace {

// The text's units from SourceOffset on into the record (in place) or into
// a heap chunk whose reference is stored at Dest.
template <typename CharT>
TConvertStatus PutTextUnits(TConvertInfo& Info, const std::basic_string<CharT>& Text, bool Heap,
                            int32_t SourceOffset = 0) {
  // The offset counts into the text made: one before it would read outside.
  IB_ASSERT(SourceOffset >= 0, "CRDataTypeMap");
  // SourceLen is the whole text; SourceOffset is passed to the copy separately.
  Info.SourceLen = static_cast<int32_t>(Text.size());
  constexpr bool wide = std::is_same_v<CharT, char16_t>;
  if (!Heap) {
    if constexpr (wide)
      return TDataConverters::CopyWideChars(Text.data(), SourceOffset, Info.SourceLen,
                                            static_cast<char16_t*>(Info.Dest), Info.DestOffset,
                                            Info.DestLen, Info.IgnoreConvertErrors);
    else
      return TDataConverters::CopyAnsiChars(Text.data(), SourceOffset, Info.SourceLen,
                                            static_cast<char*>(Info.Dest), Info.DestOffset,
                                            Info.DestLen, Info.IgnoreConvertErrors);
  }
  // The heap copy may change the chunk, so its reference is read first and written back
  // afterwards.
  void* chunk = LoadRef<void>(Info.Dest);
  TConvertStatus status;
  if constexpr (wide)
    status = TDataConverters::CopyWideCharsToHeap(Info.StringHeap, Text.data(), SourceOffset,
                                                  Info.SourceLen, chunk, Info.DestOffset,
                                                  Info.DestLen, Info.IgnoreConvertErrors);
  else
    status = TDataConverters::CopyAnsiCharsToHeap(Info.StringHeap, Text.data(), SourceOffset,
                                                  Info.SourceLen, chunk, Info.DestOffset,
                                                  Info.DestLen, Info.IgnoreConvertErrors);
  StoreRef(Info.Dest, chunk);
  return status;
}

// The text into the text blob referenced at Dest (see PutNumberMemo); with
// KeepKind the units go in whatever the blob's kind.
template <typename CharT>
TConvertStatus PutMemoUnits(TConvertInfo& Info, std::basic_string_view<CharT> Text,
                            TConvertStatus Status, bool KeepKind = false) {
  constexpr bool wide = std::is_same_v<CharT, char16_t>;
  const int32_t length = static_cast<int32_t>(Text.size());
  // The offset selects a part of the text; one outside it would read past
  // the text's ends.
  IB_ASSERT(Info.SourceOffset >= 0 && Info.SourceOffset <= length, "CRDataTypeMap");
  // Lengths are in units from here on. For example, with DestLen 10, DestOffset 4 and an 8-unit
  // text, the room is 6: the result is csStringTruncated, and 6 units are written at unit 4.
  Info.SourceLen = length - Info.SourceOffset;
  if (Info.DestLen > 0) Info.DestLen -= Info.DestOffset;
  TConvertStatus blobStatus = csSuccess;
  // A room of 0 or less means no limit, so the whole rest of the text is written.
  if (Info.DestLen > 0 && Info.DestLen < Info.SourceLen)
    blobStatus = csStringTruncated;
  else
    Info.DestLen = Info.SourceLen;
  const TConvertStatus result = Status != csSuccess ? Status : blobStatus;
  // The result is settled before the blob is loaded, so a failure returned here never reads Dest.
  if (result != csSuccess && !Info.IgnoreConvertErrors) return result;

  TBlob* blob = LoadRef<TBlob>(Info.Dest);
  IB_ASSERT(blob != nullptr, "CRDataTypeMap");
  if (!KeepKind) {
    if (blob->GetSize() == 0)
      blob->SetIsUnicode(wide);
    else
      IB_ASSERT(blob->IsUnicode == wide, "CRDataTypeMap");
  }
  blob->EnableRollback();
  // A write at offset 0 first clears the blob, so it replaces the content rather than overlaying
  // it.
  if (Info.DestOffset == 0) blob->Clear();
  const uint32_t unit = sizeof(CharT);
  // Offsets and counts are in units and become bytes here: 2 per unit for UTF-16 and 1 for 8-bit
  // text.
  blob->Write(static_cast<uint32_t>(Info.DestOffset) * unit,
              static_cast<uint32_t>(Info.DestLen) * unit, Text.data() + Info.SourceOffset);
  // DestLen is given back as the end position: the offset plus the units written, which is 10 in
  // the example above.
  Info.DestLen += Info.DestOffset;
  return result;
}

}  // namespace

TConvertStatus PutNumberText(TConvertInfo& Info, const std::string& Text, TTextTarget Target) {
  // The Ext targets copy into a heap chunk referenced at Dest; the others copy into the record in
  // place.
  const bool heap = Target == TTextTarget::ExtString || Target == TTextTarget::ExtWideString;
  if (Target == TTextTarget::String || Target == TTextTarget::ExtString)
    return PutTextUnits(Info, Text, heap);
  // Wide targets get the text converted to UTF-16 first.
  return PutTextUnits(Info, Utf8ToUtf16(Text), heap);
}

TConvertStatus PutTextFrom(TConvertInfo& Info, const std::string& Text, TTextTarget Target) {
  IB_ASSERT(Target == TTextTarget::String || Target == TTextTarget::ExtString, "CRDataTypeMap");
  return PutTextUnits(Info, Text, Target == TTextTarget::ExtString, Info.SourceOffset);
}

TConvertStatus PutTextFrom(TConvertInfo& Info, const std::u16string& Text, TTextTarget Target) {
  IB_ASSERT(Target == TTextTarget::WideString || Target == TTextTarget::ExtWideString,
            "CRDataTypeMap");
  return PutTextUnits(Info, Text, Target == TTextTarget::ExtWideString, Info.SourceOffset);
}

TConvertStatus CutTextStatus(const std::string& Text, int32_t Room) {
  // Take "123.45". Room 6 fits it. Room 4 or 3 still holds the whole "123", giving
  // csFractionTruncated. Room 2 gives csValueOverflow.
  if (static_cast<int64_t>(Text.size()) <= Room) return csSuccess;
  const size_t separator = Text.find(DefaultFormatSettings().DecimalSeparator);
  if (separator != std::string::npos && static_cast<int64_t>(separator) <= Room)
    return csFractionTruncated;
  return csValueOverflow;
}

TConvertStatus PutNumberMemo(TConvertInfo& Info, const std::string& Text, bool Wide,
                             TConvertStatus Status) {
  if (Wide) return PutMemoUnits(Info, std::u16string_view(Utf8ToUtf16(Text)), Status);
  return PutMemoUnits(Info, std::string_view(Text), Status);
}

TConvertStatus PutCutNumberText(TConvertInfo& Info, const std::string& Text, TTextTarget Target) {
  const TConvertStatus status = CutTextStatus(Text, Info.DestLen);
  // The copy runs even when the text will be cut, and CutTextStatus's result wins over the copy's.
  const TConvertStatus copyStatus = PutNumberText(Info, Text, Target);
  return status != csSuccess ? status : copyStatus;
}

TConvertStatus PutCutNumberMemo(TConvertInfo& Info, const std::string& Text, bool Wide) {
  // A DestLen of 0 or less means no limit, so there is nothing to check.
  const TConvertStatus status = Info.DestLen > 0 ? CutTextStatus(Text, Info.DestLen) : csSuccess;
  return PutNumberMemo(Info, Text, Wide, status);
}

TConvertStatus PutTextMemo(TConvertInfo& Info, std::string_view Text) {
  return PutMemoUnits(Info, Text, csSuccess);
}

TConvertStatus PutTextMemo(TConvertInfo& Info, const std::u16string& Text, bool KeepKind) {
  return PutMemoUnits(Info, std::u16string_view(Text), csSuccess, KeepKind);
}

TConvertStatus PutValueBytes(TConvertInfo& Info, const void* Bytes, int32_t N,
                             TBytesTarget Target) {
  Info.SourceLen = N;
  int32_t sourceLen = N;
  switch (Target) {
    case TBytesTarget::Bytes:
    case TBytesTarget::VarBytes: {
      TConvertStatus status = csSuccess;
      int32_t count = N;
      // With errors ignored, the copy is cut to DestLen and never goes below 0 bytes.
      if (N > Info.DestLen) {
        status = csBinaryTruncated;
        if (!Info.IgnoreConvertErrors) return status;
        count = Info.DestLen > 0 ? Info.DestLen : 0;
      }
      auto* dest = static_cast<uint8_t*>(Info.Dest);
      if (Target == TBytesTarget::VarBytes) {
        // A VarBytes target starts with a 16-bit count of the bytes that follow.
        StoreValue<uint16_t>(dest, static_cast<uint16_t>(count));
        dest += sizeof(uint16_t);
      }
      if (count > 0) std::memcpy(dest, Bytes, static_cast<size_t>(count));
      return status;
    }
    case TBytesTarget::ExtBytes: {
      void* chunk = LoadRef<void>(Info.Dest);
      TConvertStatus status = TDataConverters::CopyBytesToHeap(
          Info.StringHeap, Bytes, 0, sourceLen, chunk, 0, Info.DestLen, Info.IgnoreConvertErrors);
      StoreRef(Info.Dest, chunk);
      return status;
    }
    case TBytesTarget::ExtVarBytes: {
      void* chunk = LoadRef<void>(Info.Dest);
      int32_t destLen = Info.DestLen;
      TConvertStatus status = TDataConverters::CopyVarBytesToHeap(
          Info.StringHeap, Bytes, 0, sourceLen, chunk, 0, destLen, Info.IgnoreConvertErrors);
      StoreRef(Info.Dest, chunk);
      return status;
    }
    case TBytesTarget::Blob:
      break;
  }
  // Only the Blob target reaches this point.
  TBlob* blob = LoadRef<TBlob>(Info.Dest);
  IB_ASSERT(blob != nullptr, "CRDataTypeMap");
  int32_t destLen = Info.DestLen;
  return TDataConverters::PutBlob(Bytes, 0, sourceLen, blob, 0, destLen,
                                  Info.IgnoreConvertErrors);
}

int32_t FixedImageWidth(uint16_t DataType) {
  switch (DataType) {
    case dtInt8:
    case dtUInt8: return 1;
    case dtBoolean:
    case dtInt16:
    case dtUInt16: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtDate:
    case dtTime: return 4;
    case dtInt64:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtDateTime: return 8;
    case dtExtended: return RecordWidth<long double>;
    case dtFMTBCD: return RecordWidth<TBcd>;
    case dtSQLTimeStamp: return RecordWidth<TSQLTimeStamp>;
    case dtSQLTimeStampOffset: return RecordWidth<TSQLTimeStampOffset>;
    case dtGuid: return 16;
    default: return 0;
  }
}

void PutVariantValue(TConvertInfo& Info, Variant Value) {
  TVariantObject* object = LoadRef<TVariantObject>(Info.Dest);
  IB_ASSERT(object != nullptr, "CRDataTypeMap");
  object->Value = std::move(Value);
}

bool CheckBcdScale(int64_t& Value, int32_t Precision, int32_t Scale, bool IgnoreConvertErrors,
                   TConvertStatus& Status) {
  // There is no check when neither Precision nor Scale is positive, or when Scale is outside 0 to
  // 3, since units holds only those four.
  if (!(Precision > 0 || Scale > 0) || Scale < 0 || Scale > 3) return true;
  static constexpr int64_t units[] = {10000, 1000, 100, 10};
  const int64_t unit = units[Scale];
  if (Value % unit == 0) return true;
  if (Status == csSuccess) Status = csInvalidValueScale;
  if (!IgnoreConvertErrors) return false;
  // In C++, % keeps the dividend's sign. So with Scale 2, 12345 becomes 12300 and -12345 becomes
  // -12300.
  Value -= Value % unit;  // toward zero
  return true;
}

TBcd ZeroFmtBcd(int Precision, int Places) {
  TBcd zero;
  zero.Precision = static_cast<uint8_t>(Precision);
  // Only the low six bits hold the places, and the sign bit 0x80 stays clear, so the zero is
  // positive.
  zero.SignSpecialPlaces = static_cast<uint8_t>(Places & 0x3F);
  return zero;
}

TConvertStatus PutFmtBcd(TConvertInfo& Info, const TBcd& Value, TConvertStatus Status) {
  TBcd fitted;
  TConvertStatus fitStatus = TDataConverters::FitFmtBcd(fitted, Info.DestLen, Info.DestScale,
                                                        Info.IgnoreConvertErrors, Value);
  // Without IgnoreConvertErrors, a fit failure leaves Dest unchanged.
  if (fitStatus != csSuccess && !Info.IgnoreConvertErrors) return fitStatus;
  StoreValue<TBcd>(Info.Dest, fitted);
  return Status != csSuccess ? Status : fitStatus;
}
