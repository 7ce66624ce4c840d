// Test helper: the message of the exception of kind E that f raises.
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
