// The RTTY parameters every decoder, the tuning scope and the transmitter work from, the one shared
// holder through which all threads see them, and the work of the three commands that read and change
// them. The dispatcher reads the arguments and calls the command functions below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zuv {

struct RttyParams {
  float mark_hz = 2125.0f;
  float space_hz = 2295.0f;
  float baud = 45.45f;
  float tx_mark_hz = 2125.0f;
  float tx_space_hz = 2295.0f;
  float squelch = 65.0f;  // 0 to 100
};

// Held jointly by the application state and the radio client. The lock is a plain reader-writer
// mutex: it is held only while six floats are copied, never across a wait, so an asynchronous lock
// would buy nothing. `generation` is raised after every write, after the lock is released.
struct RttyShared {
  mutable std::shared_mutex lock;
  RttyParams params;
  std::atomic<uint64_t> generation{1};
};

std::shared_ptr<RttyShared> rtty_shared_new();

RttyParams rtty_params_read(const RttyShared& shared);

// Runs `change` on the held parameters under the write lock, then raises `generation`.
template <class Change>
void rtty_params_write(RttyShared& shared, Change&& change) {
  {
    std::unique_lock hold(shared.lock);
    change(shared.params);
  }
  shared.generation.fetch_add(1, std::memory_order_seq_cst);
}

// The six fields in their fixed order; a value that is not finite is written as null.
nlohmann::ordered_json rtty_params_json(const RttyParams& p);

// Shortest decimal text that reads back as the same float, without exponent or trailing ".0".
std::string float_text(float v);

// Commands.
Result<nlohmann::ordered_json> get_rtty_config(RttyShared& shared);
Result<nlohmann::ordered_json> set_rtty_config(RttyShared& shared, float mark_hz, float space_hz,
                                               float baud, std::optional<float> tx_mark_hz,
                                               std::optional<float> tx_space_hz);
Result<nlohmann::ordered_json> set_rtty_squelch(RttyShared& shared, float squelch);

}  // namespace zuv
