// A stored value under a typecast, read one way on every road.
#include "python/Python_ValueCast.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "python/Python_Cursor.h"
#include "recorddata/Blob.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecordBytes.h"
#include "runtime/DateTime.h"
#include "runtime/Format.h"
#include "runtime/FormatSettings.h"
#include "runtime/Unicode.h"
#include "typemap/CRDataTypeMapDateTime.h"
#include "typemap/CRDataTypeMapNumeric.h"

namespace {

// Typecast targets of a date or time that are read from its date-time
// directly, so that no part of its 1/10000 s is lost on the way.
bool IsExactDateTarget(uint16_t DataType) {
  return IsDateTimeKind(DataType) || DataType == dtSQLTimeStamp;
}

// A text held in the record or on its heap, or a text BLOB.
bool IsTextValue(uint16_t DataType) {
  return IsTextKind(DataType) || DataType == dtMemo || DataType == dtWideMemo;
}

// The text of a value on the TextMoment road, as 8-bit text (UTF-16 made
// UTF-8: a date's characters are ASCII in every set); false for a null BLOB.
bool TextOfValue(const void* Value, uint16_t Stored, int32_t Length, std::string& Text) {
  const size_t count = Length > 0 ? static_cast<size_t>(Length) : 0;
  switch (Stored) {
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadPtr(Value));
      if (blob == nullptr || blob->IsNull()) return false;
      Text = Stored == dtMemo ? blob->GetAsAnsiString() : Utf16ToUtf8(blob->GetAsWideString());
      return true;
    }
    case dtExtString:
    case dtExtWideString:
      Value = ReadPtr(Value);  // the string heap's chunk; none for the empty text
      if (Value == nullptr) {
        Text.clear();
        return true;
      }
      break;
    default: break;
  }
  if (Stored == dtWideString || Stored == dtExtWideString || Stored == dtFixedWideChar) {
    // memcpy: UTF-16 units in a record need not be aligned.
    std::u16string units(count, u'\0');
    std::memcpy(units.data(), Value, count * sizeof(char16_t));
    Text = Utf16ToUtf8(units);
  } else {
    Text.assign(static_cast<const char*>(Value), count);
  }
  return true;
}

}  // namespace

TCastRoad CastRoad(uint16_t Stored, uint16_t Target, bool Converter) {
  if (!Converter) return TCastRoad::Stored;
  if (IsDateTimeKind(Stored)) {
    if (IsExactDateTarget(Target)) return TCastRoad::Stamp;
    if (Target == dtString) return TCastRoad::StampText;
  }
  if (IsExactDateTarget(Target) && IsTextValue(Stored)) return TCastRoad::TextMoment;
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

PyObject* ReadTextMoment(TPythonCursor& Cursor, const void* Value, uint16_t Stored,
                         int32_t Length, TPythonType Kind) {
  std::string text;
  if (!TextOfValue(Value, Stored, Length, text)) return IncRef(Py_None);
  TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(0);  // every typecast's zero value
  ReadDateTimeText(text, DefaultFormatSettings(), stamp);
  return Cursor.GetFieldValue(&stamp, Kind, dtSQLTimeStamp, 0, sizeof stamp);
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
