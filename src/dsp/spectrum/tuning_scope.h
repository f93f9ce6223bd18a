// The tuning scope: the audio through a band-pass on the mark tone and one on the space tone,
// every second pair of outputs collected into frames of 512 for the crossed-ellipse display.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zuv {

// Constant 0 dB peak-gain band-pass (b1 = 0, b2 = -b0 implied), transposed direct form II.
struct ScopeBiquad {
  double b0 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
};

struct ScopeFrame {
  std::vector<float> xs;  // mark filter outputs
  std::vector<float> ys;  // space filter outputs at the same instants
};

inline constexpr std::size_t kScopeFrameLen = 512;

struct TuningScope {
  std::vector<ScopeBiquad> mark_filter;  // exactly one section
  std::vector<ScopeBiquad> space_filter;
  std::vector<float> xs, ys;
  uint64_t decim = 0;
};

ScopeBiquad scope_bandpass(uint32_t sample_rate, float hz);
TuningScope scope_new(uint32_t sample_rate, float mark_hz, float space_hz);
std::vector<ScopeFrame> scope_push(TuningScope& s, std::span<const float> samples);

// {"xs":[...],"ys":[...]}
std::string scope_frame_json(const ScopeFrame& f);

}  // namespace zuv
