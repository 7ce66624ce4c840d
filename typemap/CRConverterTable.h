// The built-in converter table that every converter registry starts with:
// one row per pair of data types that converts directly.
#pragma once

#include <cstdint>
#include <span>

#include "typemap/CRDataTypeMap.h"

struct TBuiltInConverter {
  uint16_t SourceType;
  uint16_t DestType;
  TConvertProcedure GetDataConverter;  // SourceType into DestType
  TConvertProcedure PutDataConverter;  // DestType back into SourceType
  TCalcSizeFunc CalcLength;            // either may be nil
  TCalcSizeFunc CalcScale;
};

// The rows in registration order.
std::span<const TBuiltInConverter> BuiltInConverters();
