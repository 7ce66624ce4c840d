// The format routine that completes message texts: %s, %d, %u, %x, %e, %f,
// %g with optional '-', width and precision ('*' takes them from the
// arguments) and %%. An index before a colon ("%1:s") names the argument, and
// the placeholders after it go on from there. Hex digits are upper case. A
// placeholder that has no argument, or an argument of the wrong kind, raises
// EConvertError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

class FormatArg {
public:
  enum class Kind { Int, UInt, Text, Float };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      i_ = v;
    } else {
      kind_ = Kind::UInt;
      u_ = v;
    }
    wide_ = sizeof(T) > 4;
  }
  FormatArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(const char* s) : kind_(Kind::Text), s_(s ? s : "") {}
  FormatArg(std::string s) : kind_(Kind::Text), s_(std::move(s)) {}

  Kind kind() const { return kind_; }
  bool wide() const { return wide_; }
  int64_t asInt() const { return kind_ == Kind::UInt ? static_cast<int64_t>(u_) : i_; }
  uint64_t asUInt() const { return kind_ == Kind::Int ? static_cast<uint64_t>(i_) : u_; }
  double asFloat() const { return f_; }
  const std::string& asText() const { return s_; }

private:
  Kind kind_;
  bool wide_ = false;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
};

std::string Format(const std::string& fmt, std::initializer_list<FormatArg> args);
inline std::string Format(const std::string& fmt) { return Format(fmt, {}); }
