// The Python layer's constants: module information (name, title, version,
// doc string), the documentation texts, the paramstyle names, and the unit
// start that fixes the process-wide format settings.
#pragma once

#include <string>

#include "runtime/FormatSettings.h"

// Class functions only; a module picks its information through a hook that
// returns the one instance of its class.
class TPythonModuleInfo {
public:
  virtual ~TPythonModuleInfo() = default;

  virtual std::string GetModuleName() const;    // abstract
  virtual std::string GetDatabaseName() const;  // abstract
  // The database name without blanks, in lower case.
  virtual std::string GetPackageName() const;
  virtual std::string GetPackagePath() const;   // "python/" + package name
  virtual std::string GetVersion() const;       // abstract

  std::string GetProductName() const;  // "Quellset for " + database name
  std::string GetTitle() const;        // "Mirlon " + product name
  std::string GetHomePage() const;     // the project's address + package path
  std::string GetModuleDoc() const;
};

// The address the module's doc names as its home page.
inline constexpr const char* PythonHomePageAddress = "https://interbase.example.org/";

// Positions in the documentation table.
enum TPythonDocEntry {
  pdModule = 0, pdConnect = 1, pdDate = 2, pdTime = 3, pdTimestamp = 4, pdDateFromTicks = 5,
  pdTimeFromTicks = 6, pdTimestampFromTicks = 7, pdBinaryFunction = 8,
  pdWarning = 47, pdError = 48, pdInterfaceError = 49, pdDatabaseError = 50, pdDataError = 51,
  pdOperationalError = 52, pdIntegrityError = 53, pdInternalError = 54,
  pdProgrammingError = 55, pdNotSupportedError = 56,
};
inline constexpr int PythonDocCount = 87;

// Entry n of the documentation table (lines joined by CR LF); empty for an
// entry not set (0 and 1 are set by SetInterBaseDocs at load) or out of range.
const std::string& PythonDocs(int Entry);
// Stores entries 0 (module description) and 1 (connect()).
void SetInterBaseDocs();

enum TParamStyle { psNamed, psQMark };
const char* ParamStyleNames(TParamStyle Style) noexcept;

// Unit start: the process-wide format settings get the module's values (the
// Python layer keeps its copy until unload); unit stop releases the texts.
void PythonConstsInit();
void PythonConstsFinal() noexcept;
// The Python layer's copy of the format settings.
const TFormatSettings& PythonFormatSettings();
