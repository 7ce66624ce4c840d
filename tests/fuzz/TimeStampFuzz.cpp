// Fuzzes the SQL time-stamp readers and the printer: a text is read into a
// valid time stamp or refused with a conversion error; a format prints or
// raises the same; the converters' time-stamp reader raises the conversion
// error alone. The typecasts' reader of date and time text never raises; a
// stamp it reads is valid, its fraction below a second in microseconds, and
// the module's text of that stamp (to the microsecond) and the server's (to
// 1/10000 s) read back as it.
#include <exception>
#include <string>

#include "foundation/CRTimeStamp.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Exceptions.h"
#include "tests/fuzz/FuzzSupport.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  StartFuzzUnits();
  if (Size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  // The first byte chooses the digits of the fraction (0 to 9, and beyond).
  const int digits = Data[0] % 12;
  const std::string text(input.substr(1));
  const TFormatSettings& settings = DefaultFormatSettings();

  TSQLTimeStamp ts{};
  try {
    if (TryStrToSQLTimeStamp(text, ts, digits) && !IsValidSQLTimeStamp(ts))
      FuzzFail("a read time stamp is not valid", input);
  } catch (const Exception&) {
  }
  try {
    TSQLTimeStamp fmt{};
    if (TryStrToSQLTimeStampFmt(text, fmt, settings, digits) && !IsValidSQLTimeStamp(fmt))
      FuzzFail("a read time stamp is not valid", input);
  } catch (const Exception&) {
  }
  try {
    TSQLTimeStampOffset offset{};
    if (TryStrToSQLTimeStampOffset(text, offset, digits) && !IsValidSQLTimeStampOffset(offset))
      FuzzFail("a read time stamp with offset is not valid", input);
  } catch (const Exception&) {
  }
  try {
    StrToSQLTimeStampOffset(text, digits);
  } catch (const Exception&) {
  }
  try {
    ParseTimeFractions(text, settings, digits);
  } catch (const Exception&) {
  }
  for (const char* format : {"", "yyyy-mm-dd hh:nn:ss", "dd.mm.yyyy hh:nn:ss"}) {
    TSQLTimeStamp mapped{};
    try {
      // Fraction digits that are no number raise the conversion error.
      if (TDataConverters::ParseSQLTimeStamp(text, format, mapped) && !IsValidSQLTimeStamp(mapped))
        FuzzFail("a converter's time stamp is not valid", input);
    } catch (const EConvertError&) {
    }
  }
  TSQLTimeStamp read{};
  bool instant = false;
  try {
    instant = ReadDateTimeText(text, settings, read);
  } catch (const std::exception&) {
    FuzzFail("the typecasts' reader raised", input);
  }
  if (instant) {
    if (!IsValidSQLTimeStamp(read) || read.Fractions >= 1000000 || read.Year == 0)
      FuzzFail("a typecast's instant is not valid", input);
    const auto same = [](const TSQLTimeStamp& A, const TSQLTimeStamp& B) {
      return A.Year == B.Year && A.Month == B.Month && A.Day == B.Day && A.Hour == B.Hour &&
             A.Minute == B.Minute && A.Second == B.Second && A.Fractions == B.Fractions;
    };
    TSQLTimeStamp again{};
    if (!ReadDateTimeText(DateTimeText(dtSQLTimeStamp, read,
                                       TDateTextForm::Reader(settings, 6, true)),
                          settings, again) ||
        !same(again, read))
      FuzzFail("the module's text of an instant reads otherwise", input);
    TSQLTimeStamp cut = read;
    cut.Fractions -= cut.Fractions % 100;
    if (!ReadDateTimeText(DateTimeText(dtSQLTimeStamp, read, TDateTextForm::Server(3)), settings,
                          again) ||
        !same(again, cut))
      FuzzFail("the server's text of an instant reads otherwise", input);
  }
  // The text as a format, over a fixed stamp and over the one read.
  try {
    const TSQLTimeStamp fixed{2024, 3, 5, 13, 4, 5, 123456789};
    SQLTimeStampToStr(text, fixed, settings);
    if (IsValidSQLTimeStamp(ts)) SQLTimeStampToStr(text, ts, settings);
  } catch (const Exception&) {
  }
  return 0;
}
