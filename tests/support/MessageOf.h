// Test helpers: the message, or the class and message, of the exception of
// kind E that f raises.
#pragma once

#include <functional>
#include <string>

template <typename E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return "<nothing raised>";
}

// "Class: message", to tell a raised class from its subclasses.
template <typename E>
std::string ClassAndMessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
  return "<nothing raised>";
}
