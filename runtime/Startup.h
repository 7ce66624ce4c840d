// Ordered start-up and shut-down of the system's components: each component
// exposes plain init and final functions, each layer lists its own steps on
// top of the layer below's (WithUnits), and a program runs the list of the
// top layer it links in a TUnitList, whose slots fix the load order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

// Load order. Initialisers run in this order, finalisers in the reverse.
enum class TUnitSlot {
  ClassTest,           // foundation: installs IsClass
  Encodings,           // foundation: the shared UTF-8 encoding
  FormatSettings,      // python: fixes the process-wide format settings
  TimeStampVariants,   // foundation: the two SQL time-stamp variant types
  LexerTables,         // foundation: symbol, keyword and clause tables
  TypeMapping,         // typemap: type catalogue and its copy of the format settings
  ConnectionStrings,   // dataaccess: the connection-string keyword list
  PoolManagers,        // dataaccess: the pool managers' lock
  SQLInfo,             // dataaccess: the shared SQL information object
  RecordStore,         // recorddata: string-heap block sizes, filter tables, data ids
  PythonClasses,       // python: pooling, cursor and module units
  InterBaseKeywords,   // interbase: the InterBase keyword list
  InterBaseTypes,      // interbase: type names in the catalogue, converter manager
  ClientLibraries,     // interbase: registry of loaded client libraries and its lock
  InterBaseClasses,    // interbase: the provider classes' shared objects and locks
  PythonInterBase,     // python: InterBase connection and cursor units, doc texts
};

struct TUnitStep {
  TUnitSlot Slot;
  const char* Name;        // for reports
  void (*Init)();          // may be null
  void (*Final)();         // may be null; must not raise
};

// A layer's steps: the lower layers' Steps with the layer's Own placed at
// their slots, each after every step of its slot or an earlier one, so a layer
// names only its own units and the order stays the slots'. Both must come in
// slot order.
std::vector<TUnitStep> WithUnits(std::vector<TUnitStep> Steps, std::initializer_list<TUnitStep> Own);

// The steps must come in slot order (several may share a slot; they run in the
// order given). Initialize runs every Init once; when one raises, the
// finalisers of the steps already started run in reverse and the error passes
// on. Finalize runs the finalisers of the started steps in reverse, once; an
// error a finaliser raises is swallowed so that the rest still run. The
// destructor does not finalise: the owner decides when.
class TUnitList {
public:
  TUnitList(std::initializer_list<TUnitStep> steps);
  explicit TUnitList(std::vector<TUnitStep> steps);
  TUnitList(const TUnitList&) = delete;
  TUnitList& operator=(const TUnitList&) = delete;

  void Initialize();
  void Finalize() noexcept;

private:
  void FinalizeStarted() noexcept;

  std::vector<TUnitStep> steps_;
  size_t started_ = 0;  // steps whose Init has returned and whose Final is due
  bool ran_ = false;
};
