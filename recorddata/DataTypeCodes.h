// The 16-bit data type codes that tag every value the system keeps, converts
// or hands out.
#pragma once

#include <cstdint>

inline constexpr uint16_t dtUnknown = 0;
inline constexpr uint16_t dtString = 1;
inline constexpr uint16_t dtExtString = 2;
inline constexpr uint16_t dtWideString = 3;
inline constexpr uint16_t dtExtWideString = 4;
inline constexpr uint16_t dtFixedChar = 5;
inline constexpr uint16_t dtFixedWideChar = 6;
inline constexpr uint16_t dtInt8 = 7;
inline constexpr uint16_t dtInt16 = 8;
inline constexpr uint16_t dtInt32 = 9;
inline constexpr uint16_t dtInt64 = 10;
inline constexpr uint16_t dtUInt8 = 11;
inline constexpr uint16_t dtUInt16 = 12;
inline constexpr uint16_t dtUInt32 = 13;
inline constexpr uint16_t dtUInt64 = 14;
inline constexpr uint16_t dtSingle = 15;
inline constexpr uint16_t dtFloat = 16;
inline constexpr uint16_t dtExtended = 17;
inline constexpr uint16_t dtCurrency = 18;
inline constexpr uint16_t dtBCD = 19;
inline constexpr uint16_t dtFMTBCD = 20;
inline constexpr uint16_t dtDate = 21;
inline constexpr uint16_t dtTime = 22;
inline constexpr uint16_t dtDateTime = 23;
inline constexpr uint16_t dtSQLTimeStamp = 24;
inline constexpr uint16_t dtSQLTimeStampOffset = 25;
inline constexpr uint16_t dtBoolean = 26;
inline constexpr uint16_t dtBytes = 27;
inline constexpr uint16_t dtVarBytes = 28;
inline constexpr uint16_t dtExtBytes = 29;
inline constexpr uint16_t dtExtVarBytes = 30;
inline constexpr uint16_t dtBlob = 31;
inline constexpr uint16_t dtMemo = 32;
inline constexpr uint16_t dtWideMemo = 33;
inline constexpr uint16_t dtVariant = 34;
inline constexpr uint16_t dtObject = 35;
inline constexpr uint16_t dtSpecific36 = 36;
inline constexpr uint16_t dtArray = 37;
inline constexpr uint16_t dtSpecific38 = 38;
inline constexpr uint16_t dtGuid = 39;
inline constexpr uint16_t dtSpecific40 = 40;
inline constexpr uint16_t dtSpecific41 = 41;
// The two time kinds of the Python layer.
inline constexpr uint16_t dtPyTime = 251;
inline constexpr uint16_t dtPyTimeStamp = 252;

// The kinds held apart from the record: binary, text and wide text blobs.
inline constexpr bool IsBlobKind(uint16_t DataType) {
  return DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo;
}

// The text kinds held in the record or on its heap: narrow and wide, of a
// varying or a fixed width. Text BLOBs are blobs (IsBlobKind), a GUID is no
// text. Every layer asks this one list, so that a fixed CHAR is text to all.
inline constexpr bool IsTextKind(uint16_t DataType) {
  return DataType == dtString || DataType == dtExtString || DataType == dtWideString ||
         DataType == dtExtWideString || DataType == dtFixedChar || DataType == dtFixedWideChar;
}

// The byte-array kinds held in the record or on its heap, of a fixed or a
// varying length. A binary BLOB is a blob (IsBlobKind).
inline constexpr bool IsBytesKind(uint16_t DataType) {
  return DataType == dtBytes || DataType == dtVarBytes || DataType == dtExtBytes ||
         DataType == dtExtVarBytes;
}

// Text or bytes: the kinds whose length is their declared size in characters
// or bytes.
inline constexpr bool IsTextOrBytesKind(uint16_t DataType) {
  return IsTextKind(DataType) || IsBytesKind(DataType);
}

// The date, the time and the date-time (a TDateTime in the record).
inline constexpr bool IsDateTimeKind(uint16_t DataType) {
  return DataType == dtDate || DataType == dtTime || DataType == dtDateTime;
}
