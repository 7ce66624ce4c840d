// The Python layer's two time-of-day data types as text: six on-demand
// converters and their registration. Free of the interpreter's API, so that a
// program links them without the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/CRTimeStamp.h"
#include "recorddata/MemData.h"
#include "runtime/DateTime.h"
#include "typemap/CRDataTypeMap.h"

// The record form of dtPyTime; the fraction counts microseconds.
struct TPyTime {
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fraction;
};
static_assert(sizeof(TPyTime) == PyTimeSize && offsetof(TPyTime, Fraction) == 8);

// dtPyTimeStamp has the dtSQLTimeStamp record; its date is the day the text
// was read on and only its time of day is written back.
class TPythonDataConverters : public TDataConverters {
  IB_OBJECT_CLASS(TPythonDataConverters, TDataConverters)

public:
  static TConvertStatus PyTimeToString(TConvertInfo& Info);
  static TConvertStatus StringToPyTime(TConvertInfo& Info);
  static TConvertStatus PyTimeStampToString(TConvertInfo& Info);
  static TConvertStatus StringToPyTimeStamp(TConvertInfo& Info);
  static TConvertStatus PyTimeStampToWideString(TConvertInfo& Info);
  static TConvertStatus WideStringToPyTimeStamp(TConvertInfo& Info);
};

// A date-time as a time stamp whose Fractions count microseconds: the time of
// day to the database's 1/10000 s (a double holds it to better than 50
// microseconds up to the year 9999), never rounded on to the next day; a date
// outside 0001-01-01 to 9999-12-31 has year, month and day 0. Raises
// EConvertError for a value no day number holds.
TSQLTimeStamp DateTimeToPyStamp(TDateTime Value);

class TPythonConverterManager {
public:
  // Adds the six converters to a provider's registry (there is none between
  // dtPyTime and dtWideString); raises when they are there already.
  static void RegisterConverters(TConverterManager& Manager);
};
