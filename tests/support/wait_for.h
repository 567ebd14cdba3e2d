// Waiting for a condition that another process brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Whether `cond` holds within `limit`, looked at every 50 ms.
inline bool WaitFor(const std::function<bool()> &cond, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}
