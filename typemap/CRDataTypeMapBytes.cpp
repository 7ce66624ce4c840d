// Converters from the four byte-array types (dtBytes, dtVarBytes, dtExtBytes,
// dtExtVarBytes) to every target, and the byte and memory-image writers that
// the blob, variant and GUID converters share with them.
#include "typemap/CRDataTypeMapBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/MemUtils.h"
#include "recorddata/Blob.h"
#include "runtime/Exceptions.h"
#include "runtime/Variant.h"

namespace {

// Short names for the text targets, used both in the converter table at the end and in the
// compile-time branches of ByteArrayToText.
constexpr TTextTarget String = TTextTarget::String;
constexpr TTextTarget ExtString = TTextTarget::ExtString;
constexpr TTextTarget WideString = TTextTarget::WideString;
constexpr TTextTarget ExtWideString = TTextTarget::ExtWideString;

// 1899-12-30 as a day number and in the millisecond form of a date-time.
constexpr int32_t ZeroDateDay = 693594;
// Midnight of that day in milliseconds (the day number times MSecsADay); PutImage stores it when a
// date-time image is out of range or of the wrong length.
constexpr double ZeroDateMSecs = 693594.0 * 86400000.0;

// The last day a date reads as (9999-12-31) and the milliseconds of a day.
constexpr int32_t MaxDateDay = 3652059;
// 24 * 60 * 60 * 1000; a time image is valid only in the range 0 to MSecsADay - 1.
constexpr int32_t MSecsADay = 86400000;

// A date-time in milliseconds is valid when it falls on a day a date reads
// as, rounded to the millisecond: from 0001-01-01 00:00 up to the end of
// 9999-12-31.
bool ValidDateTimeMSecs(double V) {
  // The lower bound is day 1 at 00:00. The upper bound is half a millisecond short of the midnight
  // after MaxDateDay, so a value that would round up to that next day is rejected. A NaN fails
  // both comparisons and counts as invalid.
  return V >= double(MSecsADay) && V < (double(MaxDateDay) + 1.0) * MSecsADay - 0.5;
}

// A checked time stamp image that names a moment: it has a date, and its
// fraction (microseconds) is less than a second.
bool NamesAMoment(const uint8_t* Work) {
  // The image is copied out rather than cast, so the byte buffer needs no alignment for
  // TSQLTimeStamp.
  TSQLTimeStamp stamp;
  std::memcpy(&stamp, Work, sizeof stamp);
  // An all-zero image has Year 0, so the zeroed buffer that PutImage uses for a wrong-length value
  // never passes this test.
  return stamp.Year != 0 && stamp.Fractions < 1000000;
}

// The first 16 bytes checked as a time stamp; with a zone, its minute too.
TConvertStatus ValidateImage(uint8_t* Work, bool Offset) {
  TSQLTimeStamp stamp;
  std::memcpy(&stamp, Work, sizeof stamp);
  // The status comes only from ValidateSQLTimeStamp. The zone minute is checked after it, and only
  // if the stamp itself passed.
  TConvertStatus status = TDataConverters::ValidateSQLTimeStamp(stamp);
  // Writes the stamp back into Work, so any change made to it through the call lands in the image.
  std::memcpy(Work, &stamp, sizeof stamp);
  if (Offset && status == csSuccess) {
    // The zone minute's byte position inside the offset image. It is read through memcpy because
    // Work is raw bytes.
    constexpr size_t minuteAt = offsetof(TSQLTimeStampOffset, TimeZoneMinute);
    int16_t minute;
    std::memcpy(&minute, Work + minuteAt, sizeof minute);
    // A minute outside 0..59 is zeroed in place and reported. For example, -30 becomes 0 with
    // csInvalidSQLTimeStampValue.
    if (minute < 0 || minute > 59) {
      minute = 0;
      std::memcpy(Work + minuteAt, &minute, sizeof minute);
      status = csInvalidSQLTimeStampValue;
    }
  }
  return status;
}

// The four byte-array source kinds. Bytes and VarBytes lie in the record slot, while the Ext kinds
// hold a reference to a heap chunk. The Var kinds carry a 16-bit length word before their bytes.
enum class TByteSource { Bytes, VarBytes, ExtBytes, ExtVarBytes };

// A borrowed view of a source's bytes. Data is null, with Length 0, when a heap kind has no chunk.
struct TSourceBytes {
  const uint8_t* Data;
  int32_t Length;
};

// The source's bytes and their number: SourceLen for the plain kinds, the
// length word for the var kinds; the heap kinds lie one reference further.
template <TByteSource Source>
TSourceBytes SourceBytes(const TConvertInfo& Info) {
  const auto* field = static_cast<const uint8_t*>(Info.Source);
  if constexpr (Source == TByteSource::Bytes) {
    // The slot holds no length of its own, so the caller's SourceLen is the byte count.
    return {field, Info.SourceLen};
  } else if constexpr (Source == TByteSource::VarBytes) {
    // The first two bytes are the length and the bytes follow them. For example, a length word of
    // 3 gives the three bytes after the word.
    return {field + sizeof(uint16_t), LoadValue<uint16_t>(field)};
  } else if constexpr (Source == TByteSource::ExtBytes) {
    const uint8_t* chunk = LoadRef<const uint8_t>(field);
    // A slot without a chunk holds the empty value.
    if (chunk == nullptr) {
      // An empty slot must not claim a positive length.
      IB_ASSERT(Info.SourceLen <= 0, "CRDataTypeMap");
      return {nullptr, 0};
    }
    return {chunk, Info.SourceLen};
  } else {
    const uint8_t* chunk = LoadRef<const uint8_t>(field);
    // Unlike ExtBytes, a missing chunk here is simply the empty value, with no assertion on
    // SourceLen.
    if (chunk == nullptr) return {nullptr, 0};
    // In the chunk, the length word comes first and the bytes follow it.
    return {chunk + sizeof(uint16_t), LoadValue<uint16_t>(chunk)};
  }
}

// True for the kinds whose length comes from a stored word. ByteArrayToText keeps every byte of
// these kinds and trims zero padding only from the plain kinds.
template <TByteSource Source>
inline constexpr bool IsVarSource =
    Source == TByteSource::VarBytes || Source == TByteSource::ExtVarBytes;

// The heap kinds, read as dates, times or time stamps, leave Source pointing
// at the bytes themselves, as the in-record kinds would have it.
template <TByteSource Source, typename Target>
TConvertStatus ByteArrayToImage(TConvertInfo& Info) {
  constexpr TImageKind Kind = Target::ImageKind;
  // Plain and Boolean targets skip this branch. A missing chunk then reads as empty through
  // SourceBytes and fails as a wrong length instead of hitting the assertion here.
  if constexpr ((Source == TByteSource::ExtBytes || Source == TByteSource::ExtVarBytes) &&
                Kind != TImageKind::Plain && Kind != TImageKind::Boolean) {
    const void* chunk = LoadRef<const void>(Info.Source);
    IB_ASSERT(chunk != nullptr, "CRDataTypeMap");
    // From here on, SourceBytes reads the chunk as though it were a record slot. For ExtVarBytes,
    // the length word is taken from the chunk's start.
    Info.Source = chunk;
    constexpr TByteSource inRecord =
        Source == TByteSource::ExtBytes ? TByteSource::Bytes : TByteSource::VarBytes;
    // This recursion ends after one step, because the in-record kinds always take the other
    // branch.
    return ByteArrayToImage<inRecord, Target>(Info);
  } else {
    const TSourceBytes value = SourceBytes<Source>(Info);
    // Any length other than the target's width gives csInvalidBinaryValue, and the image is then
    // the zero value.
    return PutImage(Info, value.Data, value.Length, Target::Width, Kind, csInvalidBinaryValue);
  }
}

// Each byte one character; the plain kinds lose their trailing zero bytes.
template <TByteSource Source, TTextTarget Target>
TConvertStatus ByteArrayToText(TConvertInfo& Info) {
  const TSourceBytes value = SourceBytes<Source>(Info);
  // A negative SourceLen on a plain kind is read as no bytes.
  int32_t length = std::max(value.Length, 0);
  if constexpr (Target == String || Target == ExtString) {
    // Only the plain kinds are trimmed. For example, 'a','b',0,0 becomes "ab", while a var kind
    // would keep both zeros.
    if constexpr (!IsVarSource<Source>)
      while (length > 0 && value.Data[length - 1] == 0) --length;
    // Each byte becomes one char unchanged, with no code-page conversion.
    return PutTextFrom(Info, std::string(reinterpret_cast<const char*>(value.Data),
                                         static_cast<size_t>(length)),
                       Target);
  } else {
    // Two bytes a unit in the machine's order; an odd last byte is the low
    // byte of a last unit. The plain kinds drop a zero odd byte and their
    // trailing zero units, but a non-zero odd byte keeps everything.
    bool trim = !IsVarSource<Source>;
    // Five bytes ending in 0 become four bytes, that is two units, which are then trimmed. Five
    // bytes ending in 0x41 become three units, and no trimming is done.
    if (trim && length % 2 == 1) {
      if (value.Data[length - 1] == 0)
        --length;
      else
        trim = false;
    }
    // The zero fill leaves the unused byte of an odd last unit at zero.
    std::u16string text(static_cast<size_t>((length + 1) / 2), u'\0');
    if (length > 0) std::memcpy(text.data(), value.Data, static_cast<size_t>(length));
    // Trimming drops whole zero units from the end, so a string of only zero bytes becomes empty.
    if (trim)
      while (!text.empty() && text.back() == 0) text.pop_back();
    return PutTextFrom(Info, text, Target);
  }
}

template <TByteSource Source, TBytesTarget Target>
TConvertStatus ByteArrayToBytes(TConvertInfo& Info) {
  const TSourceBytes value = SourceBytes<Source>(Info);
  // The whole length and the offset go in separately, and PutBytes skips the first SourceOffset
  // bytes itself.
  return PutBytes(Info, value.Data, value.Length, Info.SourceOffset, Target);
}

// A byte array of the bytes from SourceOffset on.
template <TByteSource Source>
TConvertStatus ByteArrayToVariant(TConvertInfo& Info) {
  const TSourceBytes value = SourceBytes<Source>(Info);
  // SourceLen reports the bytes left after the offset. It is negative when the offset lies past
  // the end.
  Info.SourceLen = value.Length - Info.SourceOffset;
  const int32_t count = std::max(Info.SourceLen, 0);
  // The offset has to be non-negative only when bytes are actually copied.
  IB_ASSERT(count == 0 || Info.SourceOffset >= 0, "CRDataTypeMap");
  // A null pointer is passed for an empty array, so no pointer is formed past the data.
  PutVariantValue(Info, VarArrayOfBytes(count > 0 ? value.Data + Info.SourceOffset : nullptr,
                                        static_cast<size_t>(count)));
  return csSuccess;
}

// Exactly 16 bytes, printed in their stored order as braced GUID text.
template <TByteSource Source>
TConvertStatus ByteArrayToGuid(TConvertInfo& Info) {
  const TSourceBytes value = SourceBytes<Source>(Info);
  // All-zero GUID text, which is written when the length is wrong and IgnoreConvertErrors is set.
  std::string text = "{00000000-0000-0000-0000-000000000000}";
  TConvertStatus status = csSuccess;
  if (value.Length == 16) {
    // Two hex digits per byte with no terminator. The string constructors below take explicit
    // counts.
    char hex[32];
    BinToHexA(value.Data, hex, 16);
    // The 32 digits are grouped 8-4-4-4-12 in the bytes' stored order, with no group reversed.
    text = "{" + std::string(hex, 8) + "-" + std::string(hex + 8, 4) + "-" +
           std::string(hex + 12, 4) + "-" + std::string(hex + 16, 4) + "-" +
           std::string(hex + 20, 12) + "}";
  } else {
    status = csInvalidGUIDValue;
    // Without IgnoreConvertErrors, a length other than 16 writes nothing.
    if (!Info.IgnoreConvertErrors) return status;
  }
  const TConvertStatus written = TDataConverters::PutGuidText(
      text, Info.SourceLen, static_cast<char*>(Info.Dest), Info.DestLen, Info.IgnoreConvertErrors);
  // A length error outranks whatever status the write returned.
  return status != csSuccess ? status : written;
}

// Short names for the source kinds, used by the converter table at the end.
constexpr TByteSource SrcBytes = TByteSource::Bytes;
constexpr TByteSource SrcVarBytes = TByteSource::VarBytes;
constexpr TByteSource SrcExtBytes = TByteSource::ExtBytes;
constexpr TByteSource SrcExtVarBytes = TByteSource::ExtVarBytes;

}  // namespace

// Shared byte writer for the byte-array, blob and variant converters. In-record targets are filled
// here, while heap and blob targets are handed to TDataConverters with the whole Count.
TConvertStatus PutBytes(TConvertInfo& Info, const void* Bytes, int32_t Count,
                        int32_t SourceOffset, TBytesTarget Target) {
  switch (Target) {
    case TBytesTarget::Bytes:
    case TBytesTarget::VarBytes: {
      // For in-record targets, SourceLen is what remains after the offset.
      Info.SourceLen = Count - SourceOffset;
      const int32_t room = Info.DestLen - Info.DestOffset;
      TConvertStatus status = csSuccess;
      int32_t n = Info.SourceLen;
      // For example, Count 10, offset 2, DestLen 6 and DestOffset 1 give SourceLen 8 and room 5,
      // so the copy is csBinaryTruncated. Without IgnoreConvertErrors, only DestLen is set (to 5)
      // and nothing, not even the length word, is written. With it, 5 bytes are copied and DestLen
      // becomes 6.
      if (n > room) {
        status = csBinaryTruncated;
        if (!Info.IgnoreConvertErrors) {
          Info.DestLen = room;
          return status;
        }
        n = room;
      }
      // An offset past Count leaves a negative remainder, which is written as zero bytes.
      n = std::max(n, 0);
      auto* dest = static_cast<uint8_t*>(Info.Dest);
      if (Target == TBytesTarget::VarBytes) {
        // The length word counts everything up to the end of this copy, DestOffset included.
        // DestOffset is measured from just after the word.
        StoreValue<uint16_t>(dest, static_cast<uint16_t>(Info.DestOffset + n));
        dest += sizeof(uint16_t);
      }
      if (n > 0) {
        IB_ASSERT(SourceOffset >= 0 && Info.DestOffset >= 0, "CRDataTypeMap");
        std::memcpy(dest + Info.DestOffset, static_cast<const uint8_t*>(Bytes) + SourceOffset,
                    static_cast<size_t>(n));
      }
      // DestLen reports where the written bytes end.
      Info.DestLen = Info.DestOffset + n;
      return status;
    }
    case TBytesTarget::ExtBytes:
    case TBytesTarget::ExtVarBytes: {
      // Heap targets get the full Count, and the offset is passed separately, unlike the in-record
      // targets above.
      Info.SourceLen = Count;
      void* chunk = LoadRef<void>(Info.Dest);
      const TConvertStatus status =
          Target == TBytesTarget::ExtBytes
              ? TDataConverters::CopyBytesToHeap(Info.StringHeap, Bytes, SourceOffset,
                                                 Info.SourceLen, chunk, Info.DestOffset,
                                                 Info.DestLen, Info.IgnoreConvertErrors)
              : TDataConverters::CopyVarBytesToHeap(Info.StringHeap, Bytes, SourceOffset,
                                                    Info.SourceLen, chunk, Info.DestOffset,
                                                    Info.DestLen, Info.IgnoreConvertErrors);
      // Stores chunk back into the slot after the copy, so whatever the heap copy left in that
      // variable ends up in the destination.
      StoreRef(Info.Dest, chunk);
      return status;
    }
    case TBytesTarget::Blob:
      break;
  }
  // Blob targets also take the full Count, and PutBlob applies the offsets.
  Info.SourceLen = Count;
  return TDataConverters::PutBlob(Bytes, SourceOffset, Info.SourceLen, LoadRef<TBlob>(Info.Dest),
                                  Info.DestOffset, Info.DestLen, Info.IgnoreConvertErrors);
}

TConvertStatus PutImage(TConvertInfo& Info, const uint8_t* Bytes, int32_t Length, int32_t Width,
                        TImageKind Kind, TConvertStatus WrongLength) {
  // Only an exact width is an image of the target. Any other length, zero included, reports
  // WrongLength.
  const bool exact = Length == Width;
  TConvertStatus status = exact ? csSuccess : WrongLength;
  // Without IgnoreConvertErrors, a wrong length returns at once and the destination is untouched.
  if (!exact && !Info.IgnoreConvertErrors) return status;
  // The image is made whole apart and written once: a value of another
  // length is no image of the target and reads as its zero value (a date's
  // or time's stand-in), never as a part laid over what the destination
  // held before.
  uint8_t work[sizeof(TSQLTimeStampOffset) > sizeof(TBcd) ? sizeof(TSQLTimeStampOffset)
                                                            : sizeof(TBcd)] = {};
  IB_ASSERT(Width >= 0 && static_cast<size_t>(Width) <= sizeof work, "CRDataTypeMap");
  // A wrong-length value leaves the buffer all zero, which is the value the kind checks below then
  // see.
  if (exact && Width > 0) std::memcpy(work, Bytes, static_cast<size_t>(Width));
  TConvertStatus invalid = csSuccess;  // what the value's own check finds
  switch (Kind) {
    case TImageKind::Plain: break;
    case TImageKind::Boolean:
      // Any non-zero 16-bit value becomes all ones. For example, 0x0001 becomes 0xFFFF and 0 stays
      // 0.
      StoreValue<uint16_t>(work, LoadValue<uint16_t>(work) != 0 ? 0xFFFF : 0);
      break;
    case TImageKind::Date:
    case TImageKind::Time: {
      const int32_t value = LoadValue<int32_t>(work);
      // A date is valid from day 1 to MaxDateDay, and a time from 0 to MSecsADay - 1. Anything
      // else is replaced by ZeroDateDay or 0.
      const bool valid = Kind == TImageKind::Date ? value >= 1 && value <= MaxDateDay
                                                  : value >= 0 && value < MSecsADay;
      if (!valid || !exact) {
        // Only an exact-length value reports the date-time error. A wrong length keeps its
        // WrongLength status.
        if (exact) invalid = csInvalidDateTimeValue;
        StoreValue<int32_t>(work, Kind == TImageKind::Date ? ZeroDateDay : 0);
      }
      break;
    }
    case TImageKind::DateTime:
      if (!exact || !ValidDateTimeMSecs(LoadValue<double>(work))) {
        if (exact) invalid = csInvalidDateTimeValue;
        StoreValue<double>(work, ZeroDateMSecs);
      }
      break;
    case TImageKind::SQLTimeStamp:
    case TImageKind::SQLTimeStampOffset:
      // The stamp is validated first. NamesAMoment then judges what that check left in the buffer.
      invalid = ValidateImage(work, Kind == TImageKind::SQLTimeStampOffset);
      if (!exact || !NamesAMoment(work)) {
        if (exact) invalid = csInvalidSQLTimeStampValue;
        const TSQLTimeStamp zero{1899, 12, 30, 0, 0, 0, 0};
        // Clearing the whole buffer also zeroes the zone fields of an offset image before the
        // 1899-12-30 stamp is laid in.
        std::memset(work, 0, sizeof work);
        std::memcpy(work, &zero, sizeof zero);
      }
      break;
  }
  // A wrong length outranks the value's own check.
  if (status == csSuccess) status = invalid;
  // Without IgnoreConvertErrors, an exact but invalid value writes nothing. For example, a date of
  // 0 returns csInvalidDateTimeValue and leaves Dest as it was.
  if (status == csSuccess || Info.IgnoreConvertErrors)
    std::memcpy(Info.Dest, work, static_cast<size_t>(Width));
  return status;
}

// From dtBytes.
IB_CONVERTER(BytesToInt8, ByteArrayToImage<SrcBytes, TImageTarget<int8_t>>)
IB_CONVERTER(BytesToUInt8, ByteArrayToImage<SrcBytes, TImageTarget<uint8_t>>)
IB_CONVERTER(BytesToInt16, ByteArrayToImage<SrcBytes, TImageTarget<int16_t>>)
IB_CONVERTER(BytesToUInt16, ByteArrayToImage<SrcBytes, TImageTarget<uint16_t>>)
IB_CONVERTER(BytesToInt32, ByteArrayToImage<SrcBytes, TImageTarget<int32_t>>)
IB_CONVERTER(BytesToUInt32, ByteArrayToImage<SrcBytes, TImageTarget<uint32_t>>)
IB_CONVERTER(BytesToInt64, ByteArrayToImage<SrcBytes, TImageTarget<int64_t>>)
IB_CONVERTER(BytesToUInt64, ByteArrayToImage<SrcBytes, TImageTarget<uint64_t>>)
IB_CONVERTER(BytesToSingle, ByteArrayToImage<SrcBytes, TImageTarget<float>>)
IB_CONVERTER(BytesToFloat, ByteArrayToImage<SrcBytes, TImageTarget<double>>)
IB_CONVERTER(BytesToExtended, ByteArrayToImage<SrcBytes, TImageTarget<long double>>)
IB_CONVERTER(BytesToBCD, ByteArrayToImage<SrcBytes, TImageTarget<int64_t>>)
IB_CONVERTER(BytesToFMTBCD, ByteArrayToImage<SrcBytes, TImageTarget<TBcd>>)
IB_CONVERTER(BytesToBoolean, ByteArrayToImage<SrcBytes, TBooleanImage>)
IB_CONVERTER(BytesToDate, ByteArrayToImage<SrcBytes, TDateImage>)
IB_CONVERTER(BytesToTime, ByteArrayToImage<SrcBytes, TTimeImage>)
IB_CONVERTER(BytesToDateTime, ByteArrayToImage<SrcBytes, TDateTimeImage>)
IB_CONVERTER(BytesToSQLTimeStamp, ByteArrayToImage<SrcBytes, TSQLTimeStampImage>)
IB_CONVERTER(BytesToSQLTimeStampOffset, ByteArrayToImage<SrcBytes, TSQLTimeStampOffsetImage>)
IB_CONVERTER(BytesToString, ByteArrayToText<SrcBytes, String>)
IB_CONVERTER(BytesToExtString, ByteArrayToText<SrcBytes, ExtString>)
IB_CONVERTER(BytesToWideString, ByteArrayToText<SrcBytes, WideString>)
IB_CONVERTER(BytesToExtWideString, ByteArrayToText<SrcBytes, ExtWideString>)
IB_CONVERTER(BytesToBytes, ByteArrayToBytes<SrcBytes, TBytesTarget::Bytes>)
IB_CONVERTER(BytesToVarBytes, ByteArrayToBytes<SrcBytes, TBytesTarget::VarBytes>)
IB_CONVERTER(BytesToExtBytes, ByteArrayToBytes<SrcBytes, TBytesTarget::ExtBytes>)
IB_CONVERTER(BytesToExtVarBytes, ByteArrayToBytes<SrcBytes, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(BytesToBlob, ByteArrayToBytes<SrcBytes, TBytesTarget::Blob>)
IB_CONVERTER(BytesToVariant, ByteArrayToVariant<SrcBytes>)
IB_CONVERTER(BytesToGuid, ByteArrayToGuid<SrcBytes>)

// From dtVarBytes.
IB_CONVERTER(VarBytesToInt8, ByteArrayToImage<SrcVarBytes, TImageTarget<int8_t>>)
IB_CONVERTER(VarBytesToUInt8, ByteArrayToImage<SrcVarBytes, TImageTarget<uint8_t>>)
IB_CONVERTER(VarBytesToInt16, ByteArrayToImage<SrcVarBytes, TImageTarget<int16_t>>)
IB_CONVERTER(VarBytesToUInt16, ByteArrayToImage<SrcVarBytes, TImageTarget<uint16_t>>)
IB_CONVERTER(VarBytesToInt32, ByteArrayToImage<SrcVarBytes, TImageTarget<int32_t>>)
IB_CONVERTER(VarBytesToUInt32, ByteArrayToImage<SrcVarBytes, TImageTarget<uint32_t>>)
IB_CONVERTER(VarBytesToInt64, ByteArrayToImage<SrcVarBytes, TImageTarget<int64_t>>)
IB_CONVERTER(VarBytesToUInt64, ByteArrayToImage<SrcVarBytes, TImageTarget<uint64_t>>)
IB_CONVERTER(VarBytesToSingle, ByteArrayToImage<SrcVarBytes, TImageTarget<float>>)
IB_CONVERTER(VarBytesToFloat, ByteArrayToImage<SrcVarBytes, TImageTarget<double>>)
IB_CONVERTER(VarBytesToExtended, ByteArrayToImage<SrcVarBytes, TImageTarget<long double>>)
IB_CONVERTER(VarBytesToBCD, ByteArrayToImage<SrcVarBytes, TImageTarget<int64_t>>)
IB_CONVERTER(VarBytesToFMTBCD, ByteArrayToImage<SrcVarBytes, TImageTarget<TBcd>>)
IB_CONVERTER(VarBytesToBoolean, ByteArrayToImage<SrcVarBytes, TBooleanImage>)
IB_CONVERTER(VarBytesToDate, ByteArrayToImage<SrcVarBytes, TDateImage>)
IB_CONVERTER(VarBytesToTime, ByteArrayToImage<SrcVarBytes, TTimeImage>)
IB_CONVERTER(VarBytesToDateTime, ByteArrayToImage<SrcVarBytes, TDateTimeImage>)
IB_CONVERTER(VarBytesToSQLTimeStamp, ByteArrayToImage<SrcVarBytes, TSQLTimeStampImage>)
IB_CONVERTER(VarBytesToSQLTimeStampOffset, ByteArrayToImage<SrcVarBytes, TSQLTimeStampOffsetImage>)
IB_CONVERTER(VarBytesToString, ByteArrayToText<SrcVarBytes, String>)
IB_CONVERTER(VarBytesToExtString, ByteArrayToText<SrcVarBytes, ExtString>)
IB_CONVERTER(VarBytesToWideString, ByteArrayToText<SrcVarBytes, WideString>)
IB_CONVERTER(VarBytesToExtWideString, ByteArrayToText<SrcVarBytes, ExtWideString>)
IB_CONVERTER(VarBytesToBytes, ByteArrayToBytes<SrcVarBytes, TBytesTarget::Bytes>)
IB_CONVERTER(VarBytesToVarBytes, ByteArrayToBytes<SrcVarBytes, TBytesTarget::VarBytes>)
IB_CONVERTER(VarBytesToExtBytes, ByteArrayToBytes<SrcVarBytes, TBytesTarget::ExtBytes>)
IB_CONVERTER(VarBytesToExtVarBytes, ByteArrayToBytes<SrcVarBytes, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(VarBytesToBlob, ByteArrayToBytes<SrcVarBytes, TBytesTarget::Blob>)
IB_CONVERTER(VarBytesToVariant, ByteArrayToVariant<SrcVarBytes>)
IB_CONVERTER(VarBytesToGuid, ByteArrayToGuid<SrcVarBytes>)

// From dtExtBytes.
IB_CONVERTER(ExtBytesToInt8, ByteArrayToImage<SrcExtBytes, TImageTarget<int8_t>>)
IB_CONVERTER(ExtBytesToUInt8, ByteArrayToImage<SrcExtBytes, TImageTarget<uint8_t>>)
IB_CONVERTER(ExtBytesToInt16, ByteArrayToImage<SrcExtBytes, TImageTarget<int16_t>>)
IB_CONVERTER(ExtBytesToUInt16, ByteArrayToImage<SrcExtBytes, TImageTarget<uint16_t>>)
IB_CONVERTER(ExtBytesToInt32, ByteArrayToImage<SrcExtBytes, TImageTarget<int32_t>>)
IB_CONVERTER(ExtBytesToUInt32, ByteArrayToImage<SrcExtBytes, TImageTarget<uint32_t>>)
IB_CONVERTER(ExtBytesToInt64, ByteArrayToImage<SrcExtBytes, TImageTarget<int64_t>>)
IB_CONVERTER(ExtBytesToUInt64, ByteArrayToImage<SrcExtBytes, TImageTarget<uint64_t>>)
IB_CONVERTER(ExtBytesToSingle, ByteArrayToImage<SrcExtBytes, TImageTarget<float>>)
IB_CONVERTER(ExtBytesToFloat, ByteArrayToImage<SrcExtBytes, TImageTarget<double>>)
IB_CONVERTER(ExtBytesToExtended, ByteArrayToImage<SrcExtBytes, TImageTarget<long double>>)
IB_CONVERTER(ExtBytesToBCD, ByteArrayToImage<SrcExtBytes, TImageTarget<int64_t>>)
IB_CONVERTER(ExtBytesToFMTBCD, ByteArrayToImage<SrcExtBytes, TImageTarget<TBcd>>)
IB_CONVERTER(ExtBytesToBoolean, ByteArrayToImage<SrcExtBytes, TBooleanImage>)
IB_CONVERTER(ExtBytesToDate, ByteArrayToImage<SrcExtBytes, TDateImage>)
IB_CONVERTER(ExtBytesToTime, ByteArrayToImage<SrcExtBytes, TTimeImage>)
IB_CONVERTER(ExtBytesToDateTime, ByteArrayToImage<SrcExtBytes, TDateTimeImage>)
IB_CONVERTER(ExtBytesToSQLTimeStamp, ByteArrayToImage<SrcExtBytes, TSQLTimeStampImage>)
IB_CONVERTER(ExtBytesToSQLTimeStampOffset, ByteArrayToImage<SrcExtBytes, TSQLTimeStampOffsetImage>)
IB_CONVERTER(ExtBytesToString, ByteArrayToText<SrcExtBytes, String>)
IB_CONVERTER(ExtBytesToExtString, ByteArrayToText<SrcExtBytes, ExtString>)
IB_CONVERTER(ExtBytesToWideString, ByteArrayToText<SrcExtBytes, WideString>)
IB_CONVERTER(ExtBytesToExtWideString, ByteArrayToText<SrcExtBytes, ExtWideString>)
IB_CONVERTER(ExtBytesToBytes, ByteArrayToBytes<SrcExtBytes, TBytesTarget::Bytes>)
IB_CONVERTER(ExtBytesToVarBytes, ByteArrayToBytes<SrcExtBytes, TBytesTarget::VarBytes>)
IB_CONVERTER(ExtBytesToExtBytes, ByteArrayToBytes<SrcExtBytes, TBytesTarget::ExtBytes>)
IB_CONVERTER(ExtBytesToExtVarBytes, ByteArrayToBytes<SrcExtBytes, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(ExtBytesToBlob, ByteArrayToBytes<SrcExtBytes, TBytesTarget::Blob>)
IB_CONVERTER(ExtBytesToVariant, ByteArrayToVariant<SrcExtBytes>)
IB_CONVERTER(ExtBytesToGuid, ByteArrayToGuid<SrcExtBytes>)

// From dtExtVarBytes.
IB_CONVERTER(ExtVarBytesToInt8, ByteArrayToImage<SrcExtVarBytes, TImageTarget<int8_t>>)
IB_CONVERTER(ExtVarBytesToUInt8, ByteArrayToImage<SrcExtVarBytes, TImageTarget<uint8_t>>)
IB_CONVERTER(ExtVarBytesToInt16, ByteArrayToImage<SrcExtVarBytes, TImageTarget<int16_t>>)
IB_CONVERTER(ExtVarBytesToUInt16, ByteArrayToImage<SrcExtVarBytes, TImageTarget<uint16_t>>)
IB_CONVERTER(ExtVarBytesToInt32, ByteArrayToImage<SrcExtVarBytes, TImageTarget<int32_t>>)
IB_CONVERTER(ExtVarBytesToUInt32, ByteArrayToImage<SrcExtVarBytes, TImageTarget<uint32_t>>)
IB_CONVERTER(ExtVarBytesToInt64, ByteArrayToImage<SrcExtVarBytes, TImageTarget<int64_t>>)
IB_CONVERTER(ExtVarBytesToUInt64, ByteArrayToImage<SrcExtVarBytes, TImageTarget<uint64_t>>)
IB_CONVERTER(ExtVarBytesToSingle, ByteArrayToImage<SrcExtVarBytes, TImageTarget<float>>)
IB_CONVERTER(ExtVarBytesToFloat, ByteArrayToImage<SrcExtVarBytes, TImageTarget<double>>)
IB_CONVERTER(ExtVarBytesToExtended, ByteArrayToImage<SrcExtVarBytes, TImageTarget<long double>>)
IB_CONVERTER(ExtVarBytesToBCD, ByteArrayToImage<SrcExtVarBytes, TImageTarget<int64_t>>)
IB_CONVERTER(ExtVarBytesToFMTBCD, ByteArrayToImage<SrcExtVarBytes, TImageTarget<TBcd>>)
IB_CONVERTER(ExtVarBytesToBoolean, ByteArrayToImage<SrcExtVarBytes, TBooleanImage>)
IB_CONVERTER(ExtVarBytesToDate, ByteArrayToImage<SrcExtVarBytes, TDateImage>)
IB_CONVERTER(ExtVarBytesToTime, ByteArrayToImage<SrcExtVarBytes, TTimeImage>)
IB_CONVERTER(ExtVarBytesToDateTime, ByteArrayToImage<SrcExtVarBytes, TDateTimeImage>)
IB_CONVERTER(ExtVarBytesToSQLTimeStamp, ByteArrayToImage<SrcExtVarBytes, TSQLTimeStampImage>)
IB_CONVERTER(ExtVarBytesToSQLTimeStampOffset, ByteArrayToImage<SrcExtVarBytes, TSQLTimeStampOffsetImage>)
IB_CONVERTER(ExtVarBytesToString, ByteArrayToText<SrcExtVarBytes, String>)
IB_CONVERTER(ExtVarBytesToExtString, ByteArrayToText<SrcExtVarBytes, ExtString>)
IB_CONVERTER(ExtVarBytesToWideString, ByteArrayToText<SrcExtVarBytes, WideString>)
IB_CONVERTER(ExtVarBytesToExtWideString, ByteArrayToText<SrcExtVarBytes, ExtWideString>)
IB_CONVERTER(ExtVarBytesToBytes, ByteArrayToBytes<SrcExtVarBytes, TBytesTarget::Bytes>)
IB_CONVERTER(ExtVarBytesToVarBytes, ByteArrayToBytes<SrcExtVarBytes, TBytesTarget::VarBytes>)
IB_CONVERTER(ExtVarBytesToExtBytes, ByteArrayToBytes<SrcExtVarBytes, TBytesTarget::ExtBytes>)
IB_CONVERTER(ExtVarBytesToExtVarBytes, ByteArrayToBytes<SrcExtVarBytes, TBytesTarget::ExtVarBytes>)
IB_CONVERTER(ExtVarBytesToBlob, ByteArrayToBytes<SrcExtVarBytes, TBytesTarget::Blob>)
IB_CONVERTER(ExtVarBytesToVariant, ByteArrayToVariant<SrcExtVarBytes>)
IB_CONVERTER(ExtVarBytesToGuid, ByteArrayToGuid<SrcExtVarBytes>)
