#include "dsp/multi_decoder/signal_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/saturate.h"

namespace zuv {
namespace {

struct SignalPeak {
  std::size_t bin = 0;
  float excess = 0.0f;  // dB above the noise floor
};

struct TonePair {
  float mark_hz = 0.0f;
  float space_hz = 0.0f;
  float score = 0.0f;
};

// Ascending order with NaN after every number, so that a damaged bin cannot upset the sort.
bool nan_last_less(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// The smoothed 30th-percentile level of every block of w bins.
std::vector<float> block_floor(std::span<const float> s, std::size_t w) {
  const std::size_t n = s.size();
  const std::size_t blocks = std::max<std::size_t>(n / w + (n % w != 0 ? 1 : 0), 1);
  std::vector<float> level(blocks, 0.0f);
  std::vector<float> scratch;
  scratch.reserve(std::min(w, n));
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t start = b * w;  // b < blocks, so no overflow
    const std::size_t end = start + std::min(w, n - start);
    if (start == end) continue;  // only for the empty spectrum
    scratch.assign(s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t len = scratch.size();
    const std::size_t at = std::min(len - 1, 3 * len / 10);
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(at), scratch.end(), nan_last_less);
    level[b] = scratch[at];
  }
  // A block above both neighbours is pulled down to the higher neighbour.
  std::vector<float> smoothed(blocks);
  smoothed[0] = level[0];
  for (std::size_t b = 1; b < blocks; ++b) {
    const float next = b + 1 < blocks ? level[b + 1] : level[b];
    smoothed[b] = std::min(level[b], std::max(level[b - 1], next));
  }
  return smoothed;
}

std::vector<SignalPeak> scan_peaks(std::span<const float> s, std::span<const float> floor_of_block, std::size_t w,
                                   float bin_hz, float lo_hz, float hi_hz) {
  const std::size_t n = s.size();
  const std::size_t first = std::max<std::size_t>(saturating_cast<std::size_t>(std::ceil(lo_hz / bin_hz)), 4);
  const float top = std::min(hi_hz / bin_hz, static_cast<float>(n) - 1.0f);
  const std::size_t last = std::min(saturating_cast<std::size_t>(std::trunc(top)), n >= 4 ? n - 4 : 0);
  std::vector<SignalPeak> peaks;
  for (std::size_t i = first; i < last; ++i) {
    const float v = s[i];
    const float excess = v - floor_of_block[i / w];
    if (!(excess >= 7.0f)) continue;
    bool highest = true;
    for (std::size_t k = 1; k <= 4 && highest; ++k) highest = v > s[i - k] && v > s[i + k];
    if (highest) peaks.push_back(SignalPeak{i, excess});
  }
  return peaks;
}

}  // namespace

std::vector<TonePairHz> find_signal_peaks(std::span<const float> spectrum, float bin_hz, bool upper, float lo_hz,
                                          float hi_hz, std::size_t max) {
  // 1-4. Noise floor per block of about 300 Hz.
  const std::size_t r = saturating_cast<std::size_t>(std::round(300.0f / bin_hz));
  const std::size_t w = std::max<std::size_t>(r, 8);
  const std::vector<float> floor_of_block = block_floor(spectrum, w);

  // 5-6. Peaks, strongest first, at most 4·max of them.
  std::vector<SignalPeak> peaks = scan_peaks(spectrum, floor_of_block, w, bin_hz, lo_hz, hi_hz);
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const SignalPeak& a, const SignalPeak& b) { return a.excess > b.excess; });
  const std::size_t keep = max > SIZE_MAX / 4 ? SIZE_MAX : 4 * max;
  if (peaks.size() > keep) peaks.resize(keep);

  // 7-9. Candidate pairs at the 170 Hz shift.
  const float shift_bins = 170.0f / bin_hz;
  const float tolerance = 18.0f / bin_hz;
  std::vector<TonePair> pairs;
  for (const SignalPeak& a : peaks) {
    for (const SignalPeak& b : peaks) {
      if (a.bin >= b.bin) continue;
      const float d = static_cast<float>(b.bin - a.bin);
      const float h = std::fabs(d - shift_bins);
      if (!(h <= tolerance)) continue;
      const float lower = static_cast<float>(a.bin) * bin_hz;
      const float higher = static_cast<float>(b.bin) * bin_hz;
      const float score = a.excess + b.excess + std::max(10.0f - std::fabs(a.excess - b.excess), 0.0f) - h;
      if (std::isnan(score)) continue;
      pairs.push_back(upper ? TonePair{higher, lower, score} : TonePair{lower, higher, score});
    }
  }

  // 10-12. Best first; a pair whose tones come within 60 Hz of an accepted pair's is passed over.
  std::stable_sort(pairs.begin(), pairs.end(), [](const TonePair& a, const TonePair& b) { return a.score > b.score; });
  std::vector<TonePairHz> accepted;
  const auto near = [](float x, float y) { return std::fabs(x - y) < 60.0f; };
  for (const TonePair& p : pairs) {
    if (accepted.size() >= max) break;
    const bool clash = std::any_of(accepted.begin(), accepted.end(), [&](const TonePairHz& a) {
      return near(p.mark_hz, a.first) || near(p.mark_hz, a.second) || near(p.space_hz, a.first) ||
             near(p.space_hz, a.second);
    });
    if (!clash) accepted.emplace_back(p.mark_hz, p.space_hz);
  }
  return accepted;
}

}  // namespace zuv
