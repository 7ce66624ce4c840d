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
  TBlob* blob = LoadRef<TBlob>(Info.Source);
  IB_ASSERT(blob != nullptr, "CRDataTypeMap");
  return blob;
}

int32_t BlobSize(TBlob* Blob) {
  return static_cast<int32_t>(
      std::min<uint32_t>(Blob->GetSize(), std::numeric_limits<int32_t>::max()));
}

// The whole blob as the target's memory image; an empty blob is the zero
// value. SourceOffset plays no part and SourceLen is not written.
template <typename Target>
TConvertStatus BlobToImage(TConvertInfo& Info) {
  TBlob* blob = SourceBlob(Info);
  const int32_t size = BlobSize(blob);
  uint8_t image[sizeof(TSQLTimeStampOffset) > sizeof(TBcd) ? sizeof(TSQLTimeStampOffset)
                                                             : sizeof(TBcd)] = {};
  static_assert(Target::Width <= static_cast<int32_t>(sizeof image), "image too wide");
  if (size == 0)
    return PutImage(Info, image, Target::Width, Target::Width, Target::ImageKind,
                    csInvalidBlobValue);
  blob->Read(0, static_cast<uint32_t>(std::min(size, Target::Width)), image);
  return PutImage(Info, image, size, Target::Width, Target::ImageKind, csInvalidBlobValue);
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
  TBlob* blob = SourceBlob(Info);
  constexpr bool wide = Read == TBlobText::Units || Read == TBlobText::AnsiAsWide ||
                        Read == TBlobText::Wide;
  std::conditional_t<wide, std::u16string, std::string> text;
  TConvertStatus status;
  if constexpr (Read == TBlobText::Ansi)
    status = TDataConverters::GetBlobAnsiText(blob, Info.SourceOffset, Info.SourceLen,
                                              Info.DestOffset, Info.DestLen, text);
  else if constexpr (Read == TBlobText::WideAsAnsi)
    status = TDataConverters::GetBlobWideTextAsAnsi(blob, Info.SourceOffset, Info.SourceLen,
                                                    Info.DestOffset, Info.DestLen, text, true);
  else if constexpr (Read == TBlobText::AnsiAsWide)
    status = TDataConverters::GetBlobAnsiTextAsWide(blob, Info.SourceOffset, Info.SourceLen,
                                                    Info.DestOffset, Info.DestLen, text);
  else
    status = TDataConverters::GetBlobWideText(blob, Info.SourceOffset, Info.SourceLen,
                                              Info.DestOffset, Info.DestLen, text,
                                              Read == TBlobText::Wide);
  if (status != csSuccess && !Info.IgnoreConvertErrors) return status;
  // The plain readers announce the whole rest, of which only the room was
  // read; the copy counts what it was given.
  const int32_t announced = Info.SourceLen;
  const TConvertStatus copied = PutTextFrom(Info, text, Target);
  Info.SourceLen = announced;
  return status != csSuccess ? status : copied;
}

// The blob's bytes whatever its kind, from SourceOffset on; only what fits
// the room is read.
template <TBytesTarget Target>
TConvertStatus BlobToByteArray(TConvertInfo& Info) {
  TBlob* blob = SourceBlob(Info);
  const int32_t rest = BlobSize(blob) - Info.SourceOffset;
  const int32_t room = Info.DestLen - Info.DestOffset;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp(rest, 0, std::max(room, 0))));
  if (!bytes.empty())
    blob->Read(static_cast<uint32_t>(Info.SourceOffset), static_cast<uint32_t>(bytes.size()),
               bytes.data());
  // Rest bytes are announced; a cut never copies more than the room read.
  Info.SourceLen = rest;
  return PutBytes(Info, bytes.data(), rest, 0, Target);
}

// A byte array of the blob's bytes from SourceOffset on.
TConvertStatus BlobBytesToVariant(TConvertInfo& Info) {
  TBlob* blob = SourceBlob(Info);
  Info.SourceLen = BlobSize(blob) - Info.SourceOffset;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(Info.SourceLen, 0)));
  if (!bytes.empty())
    blob->Read(static_cast<uint32_t>(Info.SourceOffset), static_cast<uint32_t>(bytes.size()),
               bytes.data());
  PutVariantValue(Info, VarArrayOfBytes(bytes));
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
