// The noise blanker: silences short impulses (clicks, ignition, static crashes) in the receive
// audio. It follows a slow average of |x| and a fast one; an impulse is a stretch where the fast
// level jumps far above the slow one. The stretch and short guards around it are silenced with
// linear ramps, in audio delayed just long enough for the decision to be ready. A rise that lasts
// longer than an impulse may is taken as the new level instead.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zuv {

struct NoiseBlanker {
  float threshold = 8.0f;
  uint64_t pre_guard = 0, post_guard = 0, max_len = 0, taper = 0, margin = 0;
  uint64_t delay_len = 0;
  float slow_rate = 0, fast_rate = 0;

  float noise = 0, fast = 0, count_f = 0;
  std::optional<uint64_t> impulse_start;
  std::deque<std::pair<uint64_t, uint64_t>> intervals;  // (start, end) sample numbers, oldest first
  std::vector<float> delay;
  uint64_t write_pos = 0;
  uint64_t sample_count = 0;
};

NoiseBlanker noise_blanker_new(uint32_t sample_rate, float threshold, float pre_ms, float post_ms, float max_ms);

// Replaces every sample by the blanked sample from `delay_len` samples earlier.
void noise_blanker_process(NoiseBlanker& nb, std::span<float> block);

}  // namespace zuv
