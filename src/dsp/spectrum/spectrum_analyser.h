// The spectrum analyser: overlapping Hann-windowed frames of a sample stream, each transformed and
// reported as the level of every bin in dB (floor -240 dB). Sizes and strides are the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "dsp/spectrum/fft.h"

namespace zuv {

struct SpectrumFrame {
  std::vector<float> mags_db;  // fft_size / 2 values; bin k at k * sample_rate / fft_size Hz
  uint64_t fft_size = 0;
  uint32_t sample_rate = 0;
  uint64_t seq = 0;
};

struct SpectrumAnalyser {
  std::vector<float> window;
  std::vector<float> pending;
  RealFft<float> fft;
  uint64_t fft_size = 0;
  uint64_t stride = 0;
  uint64_t seq = 0;
  uint32_t sample_rate = 0;
};

// Fails with "fft_size must be a power of 2" or "stride must be in 1..=fft_size".
Result<SpectrumAnalyser> spectrum_new(uint64_t fft_size, uint64_t stride, uint32_t sample_rate);

// Appends the samples; returns every frame that became complete, oldest first.
std::vector<SpectrumFrame> spectrum_push(SpectrumAnalyser& a, std::span<const float> samples);

// {"mags_db":[...],"fft_size":N,"sample_rate":R,"seq":S}
std::string spectrum_frame_json(const SpectrumFrame& f);
void append_spectrum_frame_json(std::string& out, const SpectrumFrame& f);

}  // namespace zuv
