// Converters from the blob kinds (dtBlob, dtMemo, dtWideMemo) to memory
// images, text, byte arrays and variants. Memos read as numbers, dates and
// times go through the text converters' readers (CRDataTypeMapText.cpp).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "recorddata/Blob.h"
#include "runtime/Exceptions.h"
#include "runtime/Variant.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapBytes.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// The blob that the source slot refers to; it must exist.
TBlob* SourceBlob(const TConvertInfo& Info) {
  TBlob* Blob = LoadRef<TBlob>(Info.Source);
  IB_ASSERT(Blob != nullptr, "CRDataTypeMap");
  return Blob;
}

int32_t BlobSize(TBlob* Blob) {
  return static_cast<int32_t>(
      std::min<uint32_t>(Blob->GetSize(), std::numeric_limits<int32_t>::max()));
}

// The whole blob as the target's memory image; an empty blob is the zero
// value. SourceOffset plays no part and SourceLen is not written.
template <typename Target>
TConvertStatus BlobToImage(TConvertInfo& Info) {
  TBlob* Blob = SourceBlob(Info);
  const int32_t Size = BlobSize(Blob);
  uint8_t Image[sizeof(TSQLTimeStampOffset) > sizeof(TBcd) ? sizeof(TSQLTimeStampOffset)
                                                             : sizeof(TBcd)] = {};
  static_assert(Target::Width <= static_cast<int32_t>(sizeof Image), "image too wide");
  if (Size == 0)
    return PutImage(Info, Image, Target::Width, Target::Width, Target::ImageKind,
                    csInvalidBlobValue);
  Blob->Read(0, static_cast<uint32_t>(std::min(Size, Target::Width)), Image);
  return PutImage(Info, Image, Size, Target::Width, Target::ImageKind, csInvalidBlobValue);
}

enum class TBlobText {
  Ansi,        // a single-byte blob as 8-bit text
  WideAsAnsi,  // a UTF-16 blob made 8-bit
  Units,       // any blob's bytes as UTF-16 units
  AnsiAsWide,  // a single-byte blob made UTF-16
  Wide,        // a UTF-16 blob
};

// Reads what the room asks for (DestLen - DestOffset) and copies it from
// its start. A read cut short decides the status; without
// IgnoreConvertErrors nothing is written then.
template <TBlobText Read, TTextTarget Target>
TConvertStatus BlobToText(TConvertInfo& Info) {
  TBlob* Blob = SourceBlob(Info);
  constexpr bool Wide = Read == TBlobText::Units || Read == TBlobText::AnsiAsWide ||
                        Read == TBlobText::Wide;
  std::conditional_t<Wide, std::u16string, std::string> Text;
  TConvertStatus Status;
  if constexpr (Read == TBlobText::Ansi)
    Status = TDataConverters::GetBlobAnsiText(Blob, Info.SourceOffset, Info.SourceLen,
                                              Info.DestOffset, Info.DestLen, Text);
  else if constexpr (Read == TBlobText::WideAsAnsi)
    Status = TDataConverters::GetBlobWideTextAsAnsi(Blob, Info.SourceOffset, Info.SourceLen,
                                                    Info.DestOffset, Info.DestLen, Text, true);
  else if constexpr (Read == TBlobText::AnsiAsWide)
    Status = TDataConverters::GetBlobAnsiTextAsWide(Blob, Info.SourceOffset, Info.SourceLen,
                                                    Info.DestOffset, Info.DestLen, Text);
  else
    Status = TDataConverters::GetBlobWideText(Blob, Info.SourceOffset, Info.SourceLen,
                                              Info.DestOffset, Info.DestLen, Text,
                                              Read == TBlobText::Wide);
  if (Status != csSuccess && !Info.IgnoreConvertErrors) return Status;
  // The plain readers announce the whole rest, of which only the room was
  // read; the copy counts what it was given.
  const int32_t Announced = Info.SourceLen;
  const TConvertStatus Copied = PutTextFrom(Info, Text, Target);
  Info.SourceLen = Announced;
  return Status != csSuccess ? Status : Copied;
}

// The blob's bytes whatever its kind, from SourceOffset on; only what fits
// the room is read.
template <TBytesTarget Target>
TConvertStatus BlobToByteArray(TConvertInfo& Info) {
  TBlob* Blob = SourceBlob(Info);
  const int32_t Rest = BlobSize(Blob) - Info.SourceOffset;
  const int32_t Room = Info.DestLen - Info.DestOffset;
  std::vector<uint8_t> Bytes(static_cast<size_t>(std::clamp(Rest, 0, std::max(Room, 0))));
  if (!Bytes.empty())
    Blob->Read(static_cast<uint32_t>(Info.SourceOffset), static_cast<uint32_t>(Bytes.size()),
               Bytes.data());
  // Rest bytes are announced; a cut never copies more than the room read.
  Info.SourceLen = Rest;
  return PutBytes(Info, Bytes.data(), Rest, 0, Target);
}

// A byte array of the blob's bytes from SourceOffset on.
TConvertStatus BlobBytesToVariant(TConvertInfo& Info) {
  TBlob* Blob = SourceBlob(Info);
  Info.SourceLen = BlobSize(Blob) - Info.SourceOffset;
  std::vector<uint8_t> Bytes(static_cast<size_t>(std::max(Info.SourceLen, 0)));
  if (!Bytes.empty())
    Blob->Read(static_cast<uint32_t>(Info.SourceOffset), static_cast<uint32_t>(Bytes.size()),
               Bytes.data());
  PutVariantValue(Info, VarArrayOfBytes(Bytes));
  return csSuccess;
}

}  // namespace

// From dtBlob: memory images.
IB_CONVERTER(BlobToInt8, BlobToImage<TImageTarget<int8_t>>)
IB_CONVERTER(BlobToUInt8, BlobToImage<TImageTarget<uint8_t>>)
IB_CONVERTER(BlobToInt16, BlobToImage<TImageTarget<int16_t>>)
IB_CONVERTER(BlobToUInt16, BlobToImage<TImageTarget<uint16_t>>)
IB_CONVERTER(BlobToInt32, BlobToImage<TImageTarget<int32_t>>)
IB_CONVERTER(BlobToUInt32, BlobToImage<TImageTarget<uint32_t>>)
IB_CONVERTER(BlobToInt64, BlobToImage<TImageTarget<int64_t>>)
IB_CONVERTER(BlobToUInt64, BlobToImage<TImageTarget<uint64_t>>)
IB_CONVERTER(BlobToSingle, BlobToImage<TImageTarget<float>>)
IB_CONVERTER(BlobToFloat, BlobToImage<TImageTarget<double>>)
IB_CONVERTER(BlobToExtended, BlobToImage<TImageTarget<long double>>)
IB_CONVERTER(BlobToBCD, BlobToImage<TImageTarget<int64_t>>)
IB_CONVERTER(BlobToFMTBCD, BlobToImage<TImageTarget<TBcd>>)
IB_CONVERTER(BlobToBoolean, BlobToImage<TBooleanImage>)
IB_CONVERTER(BlobToDate, BlobToImage<TDateImage>)
IB_CONVERTER(BlobToTime, BlobToImage<TTimeImage>)
IB_CONVERTER(BlobToDateTime, BlobToImage<TDateTimeImage>)
IB_CONVERTER(BlobToSQLTimeStamp, BlobToImage<TSQLTimeStampImage>)
IB_CONVERTER(BlobToSQLTimeStampOffset, BlobToImage<TSQLTimeStampOffsetImage>)

// Text: 8-bit from a single-byte blob (dtBlob or dtMemo) or a UTF-16 memo;
// UTF-16 from any blob's units, a widened memo or a UTF-16 memo.
IB_CONVERTER(MemoToString, BlobToText<TBlobText::Ansi, TTextTarget::String>)
IB_CONVERTER(MemoToExtString, BlobToText<TBlobText::Ansi, TTextTarget::ExtString>)
IB_CONVERTER(WideMemoToString, BlobToText<TBlobText::WideAsAnsi, TTextTarget::String>)
IB_CONVERTER(WideMemoToExtString, BlobToText<TBlobText::WideAsAnsi, TTextTarget::ExtString>)
IB_CONVERTER(BlobToWideString, BlobToText<TBlobText::Units, TTextTarget::WideString>)
IB_CONVERTER(BlobToExtWideString, BlobToText<TBlobText::Units, TTextTarget::ExtWideString>)
IB_CONVERTER(MemoToWideString, BlobToText<TBlobText::AnsiAsWide, TTextTarget::WideString>)
IB_CONVERTER(MemoToExtWideString, BlobToText<TBlobText::AnsiAsWide, TTextTarget::ExtWideString>)
IB_CONVERTER(WideMemoToWideString, BlobToText<TBlobText::Wide, TTextTarget::WideString>)
IB_CONVERTER(WideMemoToExtWideString, BlobToText<TBlobText::Wide, TTextTarget::ExtWideString>)

// Bytes and variants, from every blob kind.
IB_CONVERTER(BlobToBytes, BlobToByteArray<TBytesTarget::Bytes>)
IB_CONVERTER(BlobToVarBytes, BlobToByteArray<TBytesTarget::VarBytes>)
IB_CONVERTER(BlobToExtBytes, BlobToByteArray<TBytesTarget::ExtBytes>)
IB_CONVERTER(BlobToExtVarBytes, BlobToByteArray<TBytesTarget::ExtVarBytes>)
IB_CONVERTER(BlobToVariant, BlobBytesToVariant)
