// What the converters from byte arrays, blobs, variants and GUIDs share: bytes
// written from a source offset on, and a value's memory image taken as a
// number, Boolean, date, time or time stamp.
#pragma once

#include <cstdint>

#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapNumeric.h"

// Count source bytes, from SourceOffset on, into a byte or blob target at
// DestOffset: SourceLen becomes Count - SourceOffset and DestLen DestOffset
// plus the bytes written. More bytes than the room (DestLen - DestOffset;
// for a blob only a positive limit) give csBinaryTruncated: cut to the room
// with IgnoreConvertErrors, nothing written without it (DestLen is then the
// room). Heap targets get a new chunk that keeps the old one's first
// DestOffset bytes.
TConvertStatus PutBytes(TConvertInfo& Info, const void* Bytes, int32_t Count,
                        int32_t SourceOffset, TBytesTarget Target);

// How a memory image becomes the target's value once its bytes are in place.
enum class TImageKind {
  Plain,               // numbers and decimals: the bytes as they are
  Boolean,             // 16 bits: any bit set is True (all bits set)
  Date,                // a day outside 0001-01-01 to 9999-12-31 is invalid (1899-12-30
                       // stands in)
  Time,                // milliseconds outside a day are invalid (midnight stands in)
  DateTime,            // milliseconds outside 0001-01-01 to 9999-12-31, or NaN, are invalid
  SQLTimeStamp,        // an impossible date or time, no date, or a fraction of a second or
                       // more is invalid
  SQLTimeStampOffset,  // as SQLTimeStamp, and a zone minute outside 0 to 59
};

// The Length bytes at Bytes as the Width-byte value of Kind at Dest. Another
// length gives WrongLength: without IgnoreConvertErrors nothing is written;
// with it the target's zero value is (0, False, or a date's or time's
// stand-in), whatever the destination held before. An invalid date, time
// or time stamp is reported and written nowhere; with IgnoreConvertErrors
// its stand-in is written.
TConvertStatus PutImage(TConvertInfo& Info, const uint8_t* Bytes, int32_t Length, int32_t Width,
                        TImageKind Kind, TConvertStatus WrongLength);

// The record width and image kind of each fixed-size target, by its C++ type;
// dates and times, both 32-bit, are told apart by the kind.
template <typename T, TImageKind Kind = TImageKind::Plain>
struct TImageTarget {
  static constexpr int32_t Width = RecordWidth<T>;
  static constexpr TImageKind ImageKind = Kind;
};
using TBooleanImage = TImageTarget<uint16_t, TImageKind::Boolean>;
using TDateImage = TImageTarget<int32_t, TImageKind::Date>;
using TTimeImage = TImageTarget<int32_t, TImageKind::Time>;
using TDateTimeImage = TImageTarget<double, TImageKind::DateTime>;
using TSQLTimeStampImage = TImageTarget<TSQLTimeStamp, TImageKind::SQLTimeStamp>;
using TSQLTimeStampOffsetImage = TImageTarget<TSQLTimeStampOffset, TImageKind::SQLTimeStampOffset>;
