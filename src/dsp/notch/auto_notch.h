// The automatic notch: removes steady carriers (birdies, tuning whistles) from the receive audio
// and leaves keyed RTTY tones alone. Every 85 ms a 4096-point spectrum updates long-term means of
// each bin's power and squared power; a bin standing 12 dB above its local median whose power
// hardly fluctuates is a carrier, and one that persists about three seconds gets a 10 Hz wide
// notch. A notch goes when its carrier is missed for twelve analyses or its bin power collapses.
// At most four notches exist.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dsp/spectrum/fft.h"

namespace zuv {

inline constexpr std::size_t kNotchFft = 4096;
inline constexpr std::size_t kNotchBins = kNotchFft / 2;
inline constexpr std::size_t kMaxNotches = 4;

struct NotchFilter {
  double a1 = 0, a2 = 0;
  double s1 = 0, s2 = 0;
  double freq_hz = 0;
  double b0 = 0, b1 = 0, b2 = 0;
  uint32_t missed = 0;
};

struct NotchCandidate {
  double freq_hz = 0;
  uint32_t seen = 0;
};

struct AutoNotch {
  std::vector<float> buffer;
  std::vector<double> window;
  std::vector<double> avg_power, avg_power_sq;
  std::vector<NotchFilter> notches;
  std::vector<NotchCandidate> candidates;
  double sample_rate = 0;
  uint64_t hop = 0;
  double min_rate = 0.0425;
  uint32_t frames = 0;

  // Work areas reused by every analysis.
  RealFft<double> fft{kNotchFft};
  std::vector<double> power;
  std::vector<double> median_scratch;
};

NotchFilter notch_filter_new(double freq_hz, double sample_rate);

AutoNotch auto_notch_new(uint32_t sample_rate);

// Per sample: append, analyse when due, then pass the sample through every notch.
void auto_notch_process(AutoNotch& an, std::span<float> block);

// Drops every notch whose bin now has less than a quarter of its mean power (order kept).
void auto_notch_retain(std::vector<NotchFilter>& notches, std::span<const double> power,
                       std::span<const double> avg_power, double bin_width);

}  // namespace zuv
