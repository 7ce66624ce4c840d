// A process locale whose decimal point is a comma, for a test's scope: what
// a program that honours its user's (German) locale runs under. tools/deps.sh
// generates it; a machine without it fails the test rather than skip it.
#pragma once

#include <clocale>
#include <string>

class TCommaLocale {
public:
  TCommaLocale() {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
    set_ = std::setlocale(LC_ALL, Name) != nullptr;
  }
  ~TCommaLocale() {
    if (set_) std::setlocale(LC_ALL, old_.c_str());
  }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;

  // Whether the locale is set (its point a comma).
  bool Set() const noexcept { return set_ && *std::localeconv()->decimal_point == ','; }

  static constexpr const char* Name = "de_DE.UTF-8";
  static constexpr const char* Missing =
      "the de_DE.UTF-8 locale is missing: tools/deps.sh generates it";

private:
  std::string old_ = "C";
  bool set_ = false;
};
