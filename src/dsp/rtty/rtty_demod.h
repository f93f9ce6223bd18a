// The STANDARD decoder: a coherent two-tone detector with input level control, baseband mixing,
// an order-8 low-pass, soft limiting, a tapered 1.2-bit matched filter, a mixed power-ratio and
// envelope decision with hysteresis, a squelch on new start bits and sample-timed framing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/rtty/butterworth.h"
#include "dsp/rtty/oscillator.h"
#include "dsp/rtty/rtty_params.h"
#include "dsp/rtty/text_step.h"

namespace zuv {

struct RttyDemod {
  // Configuration.
  float mark_hz = 0, space_hz = 0, baud = 0;
  uint32_t sample_rate = 0;
  uint64_t sample_rate64 = 0;
  float spb = 0;
  uint64_t decim = 1;
  uint64_t history_len = 2;

  // Input level control.
  float agc_target = 0.2f;
  float power = 1e-6f;
  float power_alpha = 0;
  float max_gain = 100.0f;

  ComplexOsc centre_osc, mark_osc, space_osc;
  LowpassChain lp_i, lp_q;

  float mag_mean = 0, mag_count = 0;

  // Matched filter.
  std::array<float, 4> acc{};  // mark re, mark im, space re, space im
  uint64_t decim_count = 0;
  std::vector<std::array<float, 4>> history;
  uint64_t write_index = 0;
  std::vector<float> taper;
  std::array<float, 2> energy{};  // mark, space

  // Envelopes and decision.
  std::array<float, 2> peak{}, floor{};
  bool env_started = false;
  float attack = 0, peak_decay = 0, floor_rise = 0;
  bool bit = true;  // true = mark

  // Squelch.
  float sq_level = 0.5f;
  float sq_rate = 0;
  float sq_threshold = 0;
  bool sq_open = false;
  float sq_low_count = 0;

  // Framing: 0 idle, 1 start bit, 2 data bits, 3 stop bit.
  uint8_t frame_state = 0;
  float bit_timer = 0;
  uint8_t bits = 0, bit_count = 0;
  bool figs = false;
  bool frame_done = false;

  uint64_t sample_count = 0;
  std::optional<uint64_t> last_frame_at;
  bool last_was_space = true;

  RttyTextStep text;
  std::string block_text;      // characters of the block being processed, reused
  std::vector<float> scratch;  // a block cleaned of non-finite samples, when one arrives
};

RttyDemod rtty_demod_new(uint32_t sample_rate, const RttyParams& params);

// Processes every sample of the block; returns the block's text after the text step.
std::string rtty_demod_process(RttyDemod& d, std::span<const float> block);

// New tones of the same shift and a new squelch threshold, keeping all other state.
void rtty_demod_retune(RttyDemod& d, const RttyParams& params);

}  // namespace zuv
