// What every fuzz target shares: the layers' start-up run once, the input
// split into parts, and a failure that stops the run with its reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "interbase/InterBaseUnits.h"
#include "runtime/Startup.h"
#include "tests/support/LayerTestUnits.h"

// The module's start-up, as the test programs run it; never finalised, so the
// tables stay reachable to the end.
inline void StartFuzzUnits() {
  static const bool started = [] {
    static TUnitList units(LayerTestUnits(InterBaseUnits()));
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
