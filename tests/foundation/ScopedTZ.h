// A test's own time zone: sets TZ for a scope and puts the old value back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class ScopedTZ {
public:
  explicit ScopedTZ(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
  bool hadOld_ = false;
  std::string old_;
};
