// Fuzzes the maker of the text a number, a Boolean, a date or a time goes as
// for a text parameter, and the room that text meets. The input is a type
// (its byte also picks the dialect), eight value bytes and a room of two
// bytes. The text is ASCII; it fits the room whole or is refused, never
// cut; and it reads back as the same value: an exact number, a Boolean, a
// date or a time (to the server's 1/10000 s) exactly, a floating number to
// the type's significant digits, its text then being the text of what it
// reads back as.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interbase/IBCEncodings.h"
#include "interbase/IBCParamDesc.h"
#include "interbase/IBCSQLDA.h"
#include "interbase/IBCValueText.h"
#include "recorddata/DataTypeCodes.h"
#include "recorddata/RecordBytes.h"
#include "runtime/Bcd.h"
#include "runtime/DateTime.h"
#include "runtime/Exceptions.h"
#include "runtime/Format.h"
#include "runtime/Variant.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The data types whose values go into a text parameter as their text.
constexpr uint16_t Types[] = {dtBoolean, dtInt8,     dtInt16,    dtUInt8,    dtInt32,
                              dtUInt16,  dtInt64,    dtUInt32,   dtUInt64,   dtSingle,
                              dtFloat,   dtExtended, dtCurrency, dtBCD,      dtFMTBCD,
                              dtDate,    dtTime,     dtDateTime, dtSQLTimeStamp};
constexpr size_t TypeCount = sizeof Types / sizeof Types[0];

// The whole text as an integer of type T, or false.
template <typename T>
bool ReadWhole(std::string_view Text, T& Value) {
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size();
}

// A date-time within the days a date holds (0001-01-01 to 9999-12-31) of the
// eight bytes: a day and ten-thousandths of a second of it; days before
// 1899-12-30 count their time of day away from zero.
TDateTime DateTimeOf(const uint8_t* Bytes) {
  constexpr int64_t first = -693593, last = 2958465;
  const int64_t day = first + static_cast<int64_t>(ReadAt<uint32_t>(Bytes) % (last - first + 1));
  const double time = static_cast<double>(ReadAt<uint32_t>(Bytes + 4) % 864000000u) / 864000000.0;
  return day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
}

// "H:MM:SS.ffff" (two hour digits when Two) as ten-thousandths of a second.
bool ReadTime(std::string_view Text, bool Two, int64_t& Units) {
  unsigned h = 0, m = 0, s = 0, f = 0;
  int used = -1;
  const std::string text(Text);
  if (std::sscanf(text.c_str(), "%u:%2u:%2u.%4u%n", &h, &m, &s, &f, &used) != 4 ||
      used != static_cast<int>(text.size()))
    return false;
  const size_t colon = text.find(':');
  if ((Two && colon != 2) || (!Two && (colon < 1 || colon > 2)) || text.size() != colon + 11)
    return false;
  if (h > 23 || m > 59 || s > 59) return false;
  Units = ((int64_t(h) * 60 + m) * 60 + s) * 10000 + f;
  return true;
}

// "DD-MON-YYYY" and, unless midnight, " H:MM:SS.ffff".
bool ReadTimeStamp(std::string_view Text, ISC_TIMESTAMP& Stamp) {
  static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (Text.size() < 11 || Text[2] != '-' || Text[6] != '-') return false;
  int day = 0, year = 0;
  if (!ReadWhole(Text.substr(0, 2), day) || !ReadWhole(Text.substr(7, 4), year)) return false;
  const auto month = std::find_if(std::begin(months), std::end(months), [&](const char* Name) {
    return Text.substr(3, 3) == Name;
  });
  if (month == std::end(months)) return false;
  TDateTime date = 0;
  if (!TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - months + 1),
                     static_cast<uint16_t>(day), date))
    return false;
  Stamp.timestamp_date = EncodeISCDate(date);
  int64_t units = 0;
  if (Text.size() > 11 && (Text[11] != ' ' || !ReadTime(Text.substr(12), false, units) || units == 0))
    return false;
  Stamp.timestamp_time = static_cast<ISC_TIME>(units);
  return true;
}

// The floating text has Digits significant digits (or names a NaN or an
// infinity), lies within half a unit of its last digit of the value (the
// reading's own rounding aside), and is the text of the value it reads back
// as.
void CheckFloat(uint16_t Type, double Value, const std::string& Text, int Digits,
                std::string_view Input) {
  if (std::isnan(Value)) {
    if (Text != "nan") FuzzFail("a NaN is not 'nan': " + Text, Input);
    return;
  }
  if (std::isinf(Value)) {
    if (Text != (Value > 0 ? "inf" : "-inf")) FuzzFail("an infinity's text: " + Text, Input);
    return;
  }
  char* end = nullptr;
  const double read = std::strtod(Text.c_str(), &end);
  if (end != Text.c_str() + Text.size()) FuzzFail("the text is no number: " + Text, Input);
  // The largest doubles round up at 16 digits past the range
  // ("1.797693134862316e+308"): that is the server's own text of them too,
  // which it refuses to read back as a double.
  if (std::isinf(read)) {
    if (Digits == 16 && std::fabs(Value) >= 1.7976931348623145e308) return;
    FuzzFail("the text reads back beyond the range: " + Text, Input);
  }
  const std::string mantissa = Text.substr(0, Text.find('e'));
  const size_t first = mantissa.find_first_of("123456789");
  const size_t digits = first == std::string::npos
                            ? Digits
                            : static_cast<size_t>(std::count_if(
                                  mantissa.begin() + static_cast<std::ptrdiff_t>(first),
                                  mantissa.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if (digits != static_cast<size_t>(Digits))
    FuzzFail("the text has not " + std::to_string(Digits) + " significant digits: " + Text, Input);
  // Half a unit of the last digit, and the reading's own rounding to a double.
  const double ulp = std::fabs(std::nextafter(read, 2 * read + 1) - read);
  if (std::fabs(read - Value) > std::fabs(Value) * 5.000001 * std::pow(10.0, -Digits) + ulp)
    FuzzFail("the text is not the value: " + Text, Input);
  const std::string again =
      ServerValueText(Type, Type == dtSingle ? Variant(static_cast<float>(read)) : Variant(read), 3);
  if (again != Text) FuzzFail("the text reads back as another: " + Text + " " + again, Input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  if (Size < 11) return 0;
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const uint16_t type = Types[Data[0] % TypeCount];
  const int32_t dialect = Data[0] / TypeCount % 2 == 0 ? 3 : 1;
  const uint8_t* bytes = Data + 1;
  const size_t room = ReadAt<uint16_t>(Data + 9) % 64;

  Variant value;
  try {
  switch (type) {
    case dtBoolean: value = Variant((bytes[0] & 1) != 0); break;
    case dtInt8: value = Variant(ReadAt<int8_t>(bytes)); break;
    case dtUInt8: value = Variant(ReadAt<uint8_t>(bytes)); break;
    case dtInt16: value = Variant(ReadAt<int16_t>(bytes)); break;
    case dtUInt16: value = Variant(ReadAt<uint16_t>(bytes)); break;
    case dtInt32: value = Variant(ReadAt<int32_t>(bytes)); break;
    case dtUInt32: value = Variant(ReadAt<uint32_t>(bytes)); break;
    case dtInt64: value = Variant(ReadAt<int64_t>(bytes)); break;
    case dtUInt64: value = Variant(ReadAt<uint64_t>(bytes)); break;
    case dtSingle: value = Variant(ReadAt<float>(bytes)); break;
    case dtFloat:
    case dtExtended: value = Variant(ReadAt<double>(bytes)); break;
    case dtCurrency:
    case dtBCD: value = Variant(Currency{ReadAt<int64_t>(bytes)}); break;
    case dtFMTBCD:
      // Up to 18 digits with up to 18 of them after the point.
      value = Variant(ScaledIntToBcd(ReadAt<int64_t>(bytes) % 1000000000000000000, Data[10] % 19));
      break;
    default: value = Variant::FromDateTime(DateTimeOf(bytes)); break;
  }
  } catch (const Exception&) {  // no value of the type is made of these bytes
    return 0;
  }

  std::string text;
  try {
    text = ServerValueText(type, value, dialect);
  } catch (const Exception& E) {
    FuzzFail("the value has no text: " + std::string(E.what()), input);
  }
  if (text.empty()) FuzzFail("the text is empty", input);
  for (const char c : text)
    if (c < 0x20 || c > 0x7E) FuzzFail("the text is not ASCII: " + text, input);

  // Whole within the room, or refused naming it.
  TIBCParamDesc param;
  param.DBSqlType = SQL_VARYING;
  param.DBSqlLen = static_cast<int32_t>(room);
  try {
    const size_t length = TextLengthInRoom(param, text, room);
    if (length != text.size()) FuzzFail("the text is cut to its room: " + text, input);
    if (text.size() > room) FuzzFail("a text beyond its room is taken: " + text, input);
  } catch (const Exception& E) {
    if (text.size() <= room) FuzzFail("a text within its room is refused: " + text, input);
    const std::string expected = Format(" is %d bytes long; the parameter holds at most %d bytes",
                                        {static_cast<int64_t>(text.size()),
                                         static_cast<int64_t>(room)});
    if (std::string(E.what()).find(expected) == std::string::npos)
      FuzzFail("the refusal names another room: " + std::string(E.what()), input);
  }

  // Read back.
  switch (type) {
    case dtBoolean:
      if (text != (value.AsBoolean() ? "TRUE" : "FALSE")) FuzzFail("a Boolean's text: " + text, input);
      break;
    case dtUInt64: {
      uint64_t read = 0;
      if (!ReadWhole(text, read) || read != value.AsUInt64())
        FuzzFail("the text is not the number: " + text, input);
      break;
    }
    case dtSingle: CheckFloat(type, static_cast<float>(value.AsDouble()), text, 8, input); break;
    case dtFloat:
    case dtExtended: CheckFloat(type, value.AsDouble(), text, 16, input); break;
    case dtCurrency:
    case dtBCD: {
      const size_t point = text.find('.');
      int64_t read = 0;
      if (point == std::string::npos || text.size() - point != 5 ||
          !ReadWhole(text.substr(0, point) + text.substr(point + 1), read) ||
          read != value.AsCurrency().Scaled)
        FuzzFail("the text is not the currency: " + text, input);
      break;
    }
    case dtFMTBCD: {
      TBcd read;
      if (!TryStrToBcd(text, read) || BcdCompare(read, value.AsBcd()) != 0)
        FuzzFail("the text is not the number: " + text, input);
      break;
    }
    case dtTime: {
      int64_t units = 0;
      if (!ReadTime(text, true, units) || units != EncodeISCTime(value.AsDateTime()))
        FuzzFail("the text is not the time: " + text, input);
      break;
    }
    case dtDate:
      if (dialect == 3) {
        int year = 0, month = 0, day = 0;
        TDateTime date = 0;
        if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
            !ReadWhole(std::string_view(text).substr(0, 4), year) ||
            !ReadWhole(std::string_view(text).substr(5, 2), month) ||
            !ReadWhole(std::string_view(text).substr(8, 2), day) ||
            !TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                           static_cast<uint16_t>(day), date) ||
            EncodeISCDate(date) != EncodeISCDate(value.AsDateTime()))
          FuzzFail("the text is not the date: " + text, input);
        break;
      }
      [[fallthrough]];
    case dtDateTime:
    case dtSQLTimeStamp: {
      ISC_TIMESTAMP read{};
      const ISC_TIMESTAMP stamp = EncodeISCTimeStamp(value.AsDateTime());
      if (!ReadTimeStamp(text, read) || read.timestamp_date != stamp.timestamp_date ||
          read.timestamp_time != stamp.timestamp_time)
        FuzzFail("the text is not the time stamp: " + text, input);
      break;
    }
    default: {
      int64_t read = 0;
      if (!ReadWhole(text, read) || read != value.AsInt64())
        FuzzFail("the text is not the number: " + text, input);
      break;
    }
  }
  return 0;
}
