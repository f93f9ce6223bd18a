// The test process's peak resident memory, for tests that bound what one operation may cost:
// reset the peak, run the operation, read the peak, compare with the resident size before.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace zuv::test {

namespace detail {
inline uint64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
  return 0;
}
}  // namespace detail

// Sets the peak (VmHWM) back to the current resident size; false when the kernel does not allow it.
inline bool reset_peak_memory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }
inline uint64_t peak_memory_bytes() { return detail::status_kib("VmHWM") * 1024; }
inline uint64_t resident_memory_bytes() { return detail::status_kib("VmRSS") * 1024; }

// The peak above the resident size at its start, of whatever runs between start() and growth().
class PeakGrowth {
 public:
  PeakGrowth() { start(); }
  void start() {
    reset_peak_memory();
    base_ = resident_memory_bytes();
  }
  uint64_t growth() const {
    const uint64_t peak = peak_memory_bytes();
    return peak > base_ ? peak - base_ : 0;
  }
  static constexpr uint64_t MiB = 1ull << 20;

 private:
  uint64_t base_ = 0;
};

}  // namespace zuv::test
