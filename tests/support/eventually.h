#pragma once

// Waits for what another thread finishes in its own time: true once `done`
// holds, false if it still does not after `patience`.

#include <chrono>
#include <functional>
#include <thread>

namespace korvel::test {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace korvel::test
