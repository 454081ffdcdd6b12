// Waiting in thread tests: until a condition holds, with a generous limit
// so that a broken lock fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <thread>

template <typename PredicateT>
bool WaitUntil(PredicateT predicate, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A short pause before checking that something did NOT happen, so that a
// wrongly released thread has time to show itself.
inline void SettleForTest() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
