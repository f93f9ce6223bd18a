/*
 * Cuts a sample stream into overlapping windowed blocks and turns them into bin levels in dB.
 * spectrum_new checks the sizes and builds the window; spectrum_push keeps unfinished input in
 * `pending` between calls, so how the caller splits the stream does not change the frames. The
 * JSON functions write a finished frame as text.
 */
#include "dsp/spectrum/spectrum_analyser.h"

#include <bit>
#include <cmath>

#include "dsp/spectrum/json_floats.h"

namespace zuv {

Result<SpectrumAnalyser> spectrum_new(uint64_t fft_size, uint64_t stride, uint32_t sample_rate) {
  if (!std::has_single_bit(fft_size)) return Err{"fft_size must be a power of 2"};
  if (stride < 1 || stride > fft_size) return Err{"stride must be in 1..=fft_size"};
  SpectrumAnalyser a{{}, {}, RealFft<float>(fft_size), fft_size, stride, 0, sample_rate};
  a.window.resize(fft_size);
  const float denom = static_cast<float>(fft_size - 1);
  for (uint64_t i = 0; i < fft_size; ++i)
    a.window[i] = fft_size == 1 ? 0.5f - 0.5f * std::cos(0.0f)
                                : 0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / denom);
  a.pending.reserve(2 * fft_size);
  return a;
}

std::vector<SpectrumFrame> spectrum_push(SpectrumAnalyser& a, std::span<const float> samples) {
  std::vector<SpectrumFrame> frames;
  a.pending.insert(a.pending.end(), samples.begin(), samples.end());
  const uint64_t n = a.fft_size;
  // The Hann window averages about one half, so a sine of amplitude 1 centred on a bin has
  // magnitude near n/4 and reads 0.5, about -6 dB.
  const float scale = static_cast<float>(n) * 0.5f;
  uint64_t start = 0;
  // With n = 4, stride 2 and 7 samples pending, frames start at 0 and 2; the 3 samples from 4 on
  // stay for the next call.
  while (a.pending.size() - start >= n) {
    auto in = a.fft.input();
    for (uint64_t i = 0; i < n; ++i) in[i] = a.pending[start + i] * a.window[i];
    a.fft.run();
    const auto out = a.fft.output();
    SpectrumFrame f;
    f.mags_db.resize(n / 2);
    for (uint64_t k = 0; k < n / 2; ++k) {
      const float re = out[k].real(), im = out[k].imag();
      // The small addend keeps the logarithm finite: silence gives 20·log10(1e-12) = -240 dB.
      const float m = std::sqrt(re * re + im * im) / scale + 1e-12f;
      f.mags_db[k] = 20.0f * std::log10(m);
    }
    f.fft_size = n;
    f.sample_rate = a.sample_rate;
    f.seq = a.seq++;
    frames.push_back(std::move(f));
    start += a.stride;
  }
  if (start > 0) a.pending.erase(a.pending.begin(), a.pending.begin() + static_cast<std::ptrdiff_t>(start));
  return frames;
}

void append_spectrum_frame_json(std::string& out, const SpectrumFrame& f) {
  out += "{\"mags_db\":";
  append_float_array(out, f.mags_db);
  out += ",\"fft_size\":";
  out += std::to_string(f.fft_size);
  out += ",\"sample_rate\":";
  out += std::to_string(f.sample_rate);
  out += ",\"seq\":";
  out += std::to_string(f.seq);
  out += '}';
}

std::string spectrum_frame_json(const SpectrumFrame& f) {
  std::string s;
  s.reserve(16 + f.mags_db.size() * 8);
  append_spectrum_frame_json(s, f);
  return s;
}

}  // namespace zuv
