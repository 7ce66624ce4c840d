// A stored value under a typecast, read one way on every road.
#include "python/Python_ValueCast.h"

#include <cstdio>

#include "python/Python_Cursor.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/DateTime.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "typemap/CRDataTypeMapDateTime.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// Typecast targets of a date or time that are read from its date-time
// directly, so that no part of its 1/10000 s is lost on the way.
bool IsExactDateTarget(uint16_t DataType) {
  return IsDateTimeKind(DataType) || DataType == dtSQLTimeStamp;
}

}  // namespace

TCastRoad CastRoad(uint16_t Stored, uint16_t Target, bool Converter) {
  if (!Converter) return TCastRoad::Stored;
  if (IsDateTimeKind(Stored)) {
    if (IsExactDateTarget(Target)) return TCastRoad::Stamp;
    if (Target == dtString) return TCastRoad::StampText;
  }
  if (Target == dtTime && (Stored == dtString || Stored == dtExtString))
    return TCastRoad::TextTime;
  if ((Stored == dtVarBytes || Stored == dtExtVarBytes) &&
      (Target == dtString || Target == dtExtString))
    return TCastRoad::BytesText;
  return TCastRoad::Converter;
}

int32_t CastValueLength(uint16_t Stored, uint16_t Target, int32_t Length) {
  if (Target != dtBytes && Target != dtVarBytes) return Length;
  const int32_t width = FixedImageWidth(Stored);
  return width > 0 && width < Length ? width : Length;
}

bool ReadTextTime(const void* Text, int32_t Length, TPyTime& Time) {
  TConvertInfo info;
  info.Source = Text;
  info.SourceLen = Length;
  info.Dest = &Time;
  info.IgnoreConvertErrors = false;
  info.FormatSettings = &DefaultFormatSettings();
  return TPythonDataConverters::StringToPyTime(info) == csSuccess;
}

PyObject* ReadStampCast(TPythonCursor& Cursor, TCastRoad Road, const TSQLTimeStamp& Stamp,
                        uint16_t Stored, TPythonType Kind, int32_t Limit) {
  if (Road == TCastRoad::Stamp)
    return Cursor.GetFieldValue(&Stamp, Kind, dtSQLTimeStamp, 0, sizeof Stamp);
  // The module's date and time forms, the fraction of the second to 1/10000 s
  // when there is one; a time stamp at midnight is its date alone.
  std::string text =
      DateTimeText(Stored, Stamp, TDateTextForm::Reader(DefaultFormatSettings(), 4, false));
  if (Limit > 0 && text.size() > static_cast<size_t>(Limit))
    text.resize(static_cast<size_t>(Limit));
  return Cursor.GetFieldValue(text.data(), Kind, dtString, 0, static_cast<int32_t>(text.size()));
}

PyObject* ReadBytesText(TPythonCursor& Cursor, const void* Bytes, int32_t Length, int32_t Limit,
                        const TPythonTextCodec* Codec) {
  if (Bytes == nullptr) Length = 0;
  if (Limit > 0 && Length > Limit) Length = Limit;
  return Cursor.GetFieldValue(Length > 0 ? Bytes : "", ptUnicode, dtString, 0, Length, Codec);
}
