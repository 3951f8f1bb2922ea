// The one wait of tests that have no window: polls a condition until it holds or a generous time-out
// passes (long enough for a loaded machine; a condition met early ends the wait at once). Window tests
// wait with fixture::wait_until instead.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

inline bool eventually(const std::function<bool()> &condition, int seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

}  // namespace test_support
