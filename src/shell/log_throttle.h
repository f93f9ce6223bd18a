// A warning that may repeat quickly (a failing accept, a window sending junk) is written at most
// once per interval, with the number held back since the last one.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace zuv::shell {

class LogThrottle {
 public:
  explicit LogThrottle(std::chrono::steady_clock::duration every) : every_(every) {}

  // True when this occurrence may be logged; `held_back` is then how many were not since the last.
  bool allow(size_t& held_back) {
    std::lock_guard lock(m_);
    auto now = std::chrono::steady_clock::now();
    if (logged_once_ && now - last_ < every_) {
      ++held_back_;
      return false;
    }
    logged_once_ = true;
    last_ = now;
    held_back = held_back_;
    held_back_ = 0;
    return true;
  }

 private:
  std::mutex m_;
  const std::chrono::steady_clock::duration every_;
  std::chrono::steady_clock::time_point last_{};
  bool logged_once_ = false;
  size_t held_back_ = 0;
};

}  // namespace zuv::shell
