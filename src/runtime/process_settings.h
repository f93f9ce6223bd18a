// Process-wide settings: single values written only by their set_* commands on the main thread and
// read by other threads with relaxed atomic loads, without ordering against other data.
// They start at their initial values at every start; no file is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zuv {

inline std::atomic<uint32_t> TX_LEVEL_PCT{100};
inline std::atomic<uint32_t> TX_DELAY_MS{0};
inline std::atomic<uint64_t> WF_FFT_SIZE{8192};
inline std::atomic<bool> DX_FILTER_ON{false};
inline std::atomic<bool> NOISE_BLANKER_ON{true};
inline std::atomic<bool> AUTO_NOTCH_ON{true};
inline std::atomic<bool> SPOT_FILTER_ACCEPT_ALL{false};
inline std::atomic<bool> ON_AIR{false};
inline std::atomic<bool> FKEYS_GLOBAL{false};
inline std::atomic<bool> FKEYS_CTRL_ROW{false};
inline std::atomic<uint32_t> FKEY_THREAD_ID{0};
inline std::atomic<bool> SIDEBAND_UPPER{false};

// The operator's own calls, in normal form. The only setting behind a lock: writers swap the whole
// list, readers hold the lock only while they compare one call.
struct OwnCalls {
  std::shared_mutex lock;
  std::vector<std::string> calls;
};
inline OwnCalls OWN_CALLS;

constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace zuv
