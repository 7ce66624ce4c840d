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
  Info.SourceLen = static_cast<int32_t>(Text.size());
  constexpr bool Wide = std::is_same_v<CharT, char16_t>;
  if (!Heap) {
    if constexpr (Wide)
      return TDataConverters::CopyWideChars(Text.data(), SourceOffset, Info.SourceLen,
                                            static_cast<char16_t*>(Info.Dest), Info.DestOffset,
                                            Info.DestLen, Info.IgnoreConvertErrors);
    else
      return TDataConverters::CopyAnsiChars(Text.data(), SourceOffset, Info.SourceLen,
                                            static_cast<char*>(Info.Dest), Info.DestOffset,
                                            Info.DestLen, Info.IgnoreConvertErrors);
  }
  void* Chunk = LoadRef<void>(Info.Dest);
  TConvertStatus Status;
  if constexpr (Wide)
    Status = TDataConverters::CopyWideCharsToHeap(Info.StringHeap, Text.data(), SourceOffset,
                                                  Info.SourceLen, Chunk, Info.DestOffset,
                                                  Info.DestLen, Info.IgnoreConvertErrors);
  else
    Status = TDataConverters::CopyAnsiCharsToHeap(Info.StringHeap, Text.data(), SourceOffset,
                                                  Info.SourceLen, Chunk, Info.DestOffset,
                                                  Info.DestLen, Info.IgnoreConvertErrors);
  StoreRef(Info.Dest, Chunk);
  return Status;
}

// The text into the text blob referenced at Dest (see PutNumberMemo); with
// KeepKind the units go in whatever the blob's kind.
template <typename CharT>
TConvertStatus PutMemoUnits(TConvertInfo& Info, const std::basic_string<CharT>& Text,
                            TConvertStatus Status, bool KeepKind = false) {
  constexpr bool Wide = std::is_same_v<CharT, char16_t>;
  const int32_t Length = static_cast<int32_t>(Text.size());
  // The offset selects a part of the text; one outside it would read past
  // the text's ends.
  IB_ASSERT(Info.SourceOffset >= 0 && Info.SourceOffset <= Length, "CRDataTypeMap");
  Info.SourceLen = Length - Info.SourceOffset;
  if (Info.DestLen > 0) Info.DestLen -= Info.DestOffset;
  TConvertStatus BlobStatus = csSuccess;
  if (Info.DestLen > 0 && Info.DestLen < Info.SourceLen)
    BlobStatus = csStringTruncated;
  else
    Info.DestLen = Info.SourceLen;
  const TConvertStatus Result = Status != csSuccess ? Status : BlobStatus;
  if (Result != csSuccess && !Info.IgnoreConvertErrors) return Result;

  TBlob* Blob = LoadRef<TBlob>(Info.Dest);
  IB_ASSERT(Blob != nullptr, "CRDataTypeMap");
  if (!KeepKind) {
    if (Blob->GetSize() == 0)
      Blob->SetIsUnicode(Wide);
    else
      IB_ASSERT(Blob->IsUnicode == Wide, "CRDataTypeMap");
  }
  Blob->EnableRollback();
  if (Info.DestOffset == 0) Blob->Clear();
  const uint32_t Unit = sizeof(CharT);
  Blob->Write(static_cast<uint32_t>(Info.DestOffset) * Unit,
              static_cast<uint32_t>(Info.DestLen) * Unit, Text.data() + Info.SourceOffset);
  Info.DestLen += Info.DestOffset;
  return Result;
}

}  // namespace

TConvertStatus PutNumberText(TConvertInfo& Info, const std::string& Text, TTextTarget Target) {
  const bool Heap = Target == TTextTarget::ExtString || Target == TTextTarget::ExtWideString;
  if (Target == TTextTarget::String || Target == TTextTarget::ExtString)
    return PutTextUnits(Info, Text, Heap);
  return PutTextUnits(Info, Utf8ToUtf16(Text), Heap);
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

TConvertStatus PutNumberMemo(TConvertInfo& Info, const std::string& Text, bool Wide,
                             TConvertStatus Status) {
  if (Wide) return PutMemoUnits(Info, Utf8ToUtf16(Text), Status);
  return PutMemoUnits(Info, Text, Status);
}

TConvertStatus PutTextMemo(TConvertInfo& Info, const std::string& Text) {
  return PutMemoUnits(Info, Text, csSuccess);
}

TConvertStatus PutTextMemo(TConvertInfo& Info, const std::u16string& Text, bool KeepKind) {
  return PutMemoUnits(Info, Text, csSuccess, KeepKind);
}

TConvertStatus PutValueBytes(TConvertInfo& Info, const void* Bytes, int32_t N,
                             TBytesTarget Target) {
  Info.SourceLen = N;
  int32_t SourceLen = N;
  switch (Target) {
    case TBytesTarget::Bytes:
    case TBytesTarget::VarBytes: {
      TConvertStatus Status = csSuccess;
      int32_t Count = N;
      if (N > Info.DestLen) {
        Status = csBinaryTruncated;
        if (!Info.IgnoreConvertErrors) return Status;
        Count = Info.DestLen > 0 ? Info.DestLen : 0;
      }
      auto* Dest = static_cast<uint8_t*>(Info.Dest);
      if (Target == TBytesTarget::VarBytes) {
        StoreValue<uint16_t>(Dest, static_cast<uint16_t>(Count));
        Dest += sizeof(uint16_t);
      }
      if (Count > 0) std::memcpy(Dest, Bytes, static_cast<size_t>(Count));
      return Status;
    }
    case TBytesTarget::ExtBytes: {
      void* Chunk = LoadRef<void>(Info.Dest);
      TConvertStatus Status = TDataConverters::CopyBytesToHeap(
          Info.StringHeap, Bytes, 0, SourceLen, Chunk, 0, Info.DestLen, Info.IgnoreConvertErrors);
      StoreRef(Info.Dest, Chunk);
      return Status;
    }
    case TBytesTarget::ExtVarBytes: {
      void* Chunk = LoadRef<void>(Info.Dest);
      int32_t DestLen = Info.DestLen;
      TConvertStatus Status = TDataConverters::CopyVarBytesToHeap(
          Info.StringHeap, Bytes, 0, SourceLen, Chunk, 0, DestLen, Info.IgnoreConvertErrors);
      StoreRef(Info.Dest, Chunk);
      return Status;
    }
    case TBytesTarget::Blob:
      break;
  }
  TBlob* Blob = LoadRef<TBlob>(Info.Dest);
  IB_ASSERT(Blob != nullptr, "CRDataTypeMap");
  int32_t DestLen = Info.DestLen;
  return TDataConverters::PutBlob(Bytes, 0, SourceLen, Blob, 0, DestLen,
                                  Info.IgnoreConvertErrors);
}

void PutVariantValue(TConvertInfo& Info, Variant Value) {
  TVariantObject* Object = LoadRef<TVariantObject>(Info.Dest);
  IB_ASSERT(Object != nullptr, "CRDataTypeMap");
  Object->Value = std::move(Value);
}

bool CheckBcdScale(int64_t& Value, int32_t Precision, int32_t Scale, bool IgnoreConvertErrors,
                   TConvertStatus& Status) {
  if (!(Precision > 0 || Scale > 0) || Scale < 0 || Scale > 3) return true;
  static constexpr int64_t Units[] = {10000, 1000, 100, 10};
  const int64_t Unit = Units[Scale];
  if (Value % Unit == 0) return true;
  if (Status == csSuccess) Status = csInvalidValueScale;
  if (!IgnoreConvertErrors) return false;
  Value -= Value % Unit;  // toward zero
  return true;
}

TBcd ZeroFmtBcd(int Precision, int Places) {
  TBcd Zero;
  Zero.Precision = static_cast<uint8_t>(Precision);
  Zero.SignSpecialPlaces = static_cast<uint8_t>(Places & 0x3F);
  return Zero;
}

TConvertStatus PutFmtBcd(TConvertInfo& Info, const TBcd& Value, TConvertStatus Status) {
  TBcd Fitted;
  TConvertStatus FitStatus = TDataConverters::FitFmtBcd(Fitted, Info.DestLen, Info.DestScale,
                                                        Info.IgnoreConvertErrors, Value);
  if (FitStatus != csSuccess && !Info.IgnoreConvertErrors) return FitStatus;
  StoreValue<TBcd>(Info.Dest, Fitted);
  return Status != csSuccess ? Status : FitStatus;
}
