// The DX NOISE FILTER decoder for weak and fading signals. It takes soft bit decisions eight
// times per bit from full-bit and split-bit energies normalised by tracked noise and tone levels,
// acquires a character only on a strong frame pattern, follows the character rhythm by scoring
// candidate starts, and drops sync when the pattern fades. Self-contained and cheap: the
// multi-decoder and the skimmer run one instance per signal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dsp/rtty/butterworth.h"
#include "dsp/rtty/oscillator.h"
#include "dsp/rtty/text_step.h"

namespace zuv {

struct DxParams {
  float keep_score = 0.8f;
  float acquire_score = 1.8f;
  float data_weight = 0.5f;
  float level_rate = 0.01f;
  float noise_rate = 0.0025f;
  float spacing_penalty = 0.25f;
  float start_limit = 0.3f;
  float full_weight = 0.7f;
  float squelch = 0.0f;  // 0 to 100; 0 never drops a character
  float ratio_weight = 0.6f;
  float noise_weight = 1.0f;
};

// The values every caller passes, with the given squelch.
inline DxParams dx_params_with_squelch(float squelch) {
  DxParams p;
  p.squelch = squelch;
  return p;
}

struct DxStepSum {
  float re = 0, im = 0;
};

struct DxFilterDemod {
  static constexpr size_t kSteps = 32;
  static constexpr size_t kSoft = 400;

  float mark_hz = 0, space_hz = 0;
  uint64_t sample_rate = 0;
  double spb = 0;
  DxParams params;

  ComplexOsc centre_osc, mark_osc, space_osc;
  LowpassChain lp_i, lp_q;
  std::array<float, 4> acc{};

  uint64_t sample_count = 0;
  double next_step = 0;
  uint64_t step_count = 0;

  // Step sums and soft values, kept in rings indexed by step number modulo their size.
  std::array<DxStepSum, kSteps> mark_steps{}, space_steps{};
  uint64_t steps_base = 0, steps_len = 0;
  std::array<float, kSoft> soft{};
  int64_t soft_base = 0;
  uint64_t soft_len = 0;

  uint32_t warmup = 0;
  float noise_full = 0, noise_split = 0;
  std::array<float, 2> level_full{}, level_split{};  // mark, space

  // Character sync (step numbers).
  std::optional<int64_t> sync;
  int64_t search_from = 8;
  float period = 60;
  float score_avg = 0;
  std::optional<uint8_t> pending;

  bool figs = false;
  std::optional<int64_t> last_char_at;
  bool last_was_space = true;
  RttyTextStep text;
  std::string block_text;      // reused for each block's characters
  std::vector<float> scratch;  // a block cleaned of non-finite samples, when one arrives
};

DxFilterDemod dx_demod_new(uint32_t sample_rate, float mark_hz, float space_hz, float baud,
                           const DxParams& params);

// Processes the block sample by sample; returns its text after the text step.
std::string dx_demod_process(DxFilterDemod& d, std::span<const float> block);

// The squelch gate every decoded character passes: with squelch 0 always open; otherwise shut
// during the first 720 soft values and while the stronger tone level over the noise floor is
// below 3.3 + 2.5·min(squelch, 100)/100.
bool dx_squelch_open(const DxFilterDemod& d);

// New tones and squelch; oscillators restart, everything else continues.
void dx_demod_retune(DxFilterDemod& d, float mark_hz, float space_hz, float squelch);

// After a pause in the input: acquire afresh, never from soft values before the pause.
void dx_demod_resync(DxFilterDemod& d);

}  // namespace zuv
