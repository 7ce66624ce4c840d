// The Python layer's two time-of-day data types as text: six on-demand
// converters and their registration. Free of the interpreter's API, so that a
// program links them without the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorddata/MemData.h"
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

class TPythonConverterManager {
public:
  // Adds the six converters to a provider's registry (there is none between
  // dtPyTime and dtWideString); raises when they are there already.
  static void RegisterConverters(TConverterManager& Manager);
};
