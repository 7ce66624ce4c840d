// What every fuzz target shares: the layers' start-up run once, the input
// split into parts, and a failure that stops the run with its reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/CRConnectionString.h"
#include "foundation/CLRClasses.h"
#include "foundation/CRFunctions.h"
#include "foundation/CRParser.h"
#include "foundation/CRTimeStampVariant.h"
#include "interbase/IBCCall.h"
#include "interbase/IBCDataTypeMap.h"
#include "interbase/IBCParser.h"
#include "interbase/IBCSQLInfo.h"
#include "recorddata/FilterExpression.h"
#include "runtime/FormatSettings.h"
#include "runtime/Startup.h"
#include "typemap/CRDataTypeMap.h"

// The module's start-up, as the test programs run it; never finalised, so the
// tables stay reachable to the end.
inline void StartFuzzUnits() {
  static const bool started = [] {
    static TUnitList units({
        {TUnitSlot::ClassTest, "CRFunctions", CRFunctionsInit, nullptr},
        {TUnitSlot::Encodings, "CLRClasses", CLRClassesInit, nullptr},
        {TUnitSlot::FormatSettings, "ModuleFormatSettings",
         [] { DefaultFormatSettings() = WithModuleFormatSettings(DefaultFormatSettings()); },
         nullptr},
        {TUnitSlot::TimeStampVariants, "CRTimeStamp", CRTimeStampInit, CRTimeStampFinal},
        {TUnitSlot::LexerTables, "CRParser", CRParserInit, CRParserFinal},
        {TUnitSlot::TypeMapping, "CRDataTypeMap", CRDataTypeMapInit, CRDataTypeMapFinal},
        {TUnitSlot::ConnectionStrings, "CRConnectionString", CRConnectionStringInit,
         CRConnectionStringFinal},
        {TUnitSlot::RecordStore, "FilterExpression", FilterExpressionInit,
         FilterExpressionFinal},
        {TUnitSlot::InterBaseKeywords, "IBCParser", IBCParserInit, IBCParserFinal},
        {TUnitSlot::InterBaseTypes, "IBCDataTypeMap", IBCDataTypeMapInit, IBCDataTypeMapFinal},
        {TUnitSlot::ClientLibraries, "IBCCall", IBCCallInit, IBCCallFinal},
        {TUnitSlot::InterBaseClasses, "IBCSQLInfo", IBCSQLInfoInit, IBCSQLInfoFinal},
    });
    units.Initialize();
    return true;
  }();
  (void)started;
}

// Stops the run: a property of the code under test does not hold.
[[noreturn]] inline void FuzzFail(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "fuzz property failed: %s\ninput (%zu bytes): ", what.c_str(),
               input.size());
  for (unsigned char c : input) std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
  std::fputc('\n', stderr);
  std::abort();
}

// The input as text, and its parts split at zero bytes (at most Max parts; the
// last keeps any further zero bytes).
inline std::vector<std::string> SplitInput(std::string_view input, size_t Max) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < Max) {
    const size_t zero = input.find('\0', start);
    if (zero == std::string_view::npos) break;
    parts.emplace_back(input.substr(start, zero - start));
    start = zero + 1;
  }
  parts.emplace_back(input.substr(start));
  return parts;
}
