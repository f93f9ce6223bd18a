/*
 * Finds steady tones in a running power spectrum and cuts each one out with its own narrow filter.
 * auto_notch_process collects the raw input and, once per hop, has analyse update the bin means,
 * pick peaks and turn lasting candidates into notches; the filters then run in series on the same
 * samples. The buffer is filled before filtering, so a notched carrier stays visible to the
 * analysis, and that is what keeps its notch alive. All state sits in an AutoNotch, which must
 * come from auto_notch_new.
 */
#include "dsp/notch/auto_notch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zuv {

namespace {

struct Peak {
  double freq_hz;
  double prominence_db;
};

// Seconds between analyses, used to turn frame counts into time; it has to match the 0.085 that
// sets hop in auto_notch_new.
constexpr double kFramePeriod = 0.085;

double bin_median(AutoNotch& an, std::size_t lo, std::size_t hi) {
  auto& v = an.median_scratch;
  v.assign(an.avg_power.begin() + static_cast<std::ptrdiff_t>(lo),
           an.avg_power.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

std::vector<Peak> find_peaks(AutoNotch& an, double bin_width) {
  std::vector<Peak> peaks;
  const auto& A = an.avg_power;
  const auto& A2 = an.avg_power_sq;
  const std::size_t w = std::max<std::size_t>(1, static_cast<std::size_t>(200.0 / bin_width));
  // Starting at w keeps i - w and i - 1 inside the array. At 48000 Hz a bin is 11.72 Hz wide, so w
  // is 17.
  for (std::size_t i = w; i <= kNotchBins - 3; ++i) {
    if (!(A[i] > A[i - 1] && A[i] >= A[i + 1])) continue;
    // Standard deviation of the bin's power over its mean: near 0 for a steady carrier, about 1
    // for noise or for a tone keyed on half the time, so 0.3 lets the steady ones through.
    const double spread = std::sqrt(std::max(A2[i] - A[i] * A[i], 0.0)) / std::max(A[i], 1e-30);
    if (!(spread <= 0.3)) continue;
    const std::size_t lo = i >= w ? i - w : 0;
    const std::size_t hi = std::min(i + w, kNotchBins - 1);
    const double median = bin_median(an, lo, hi);
    const double prominence = 10.0 * std::log10(A[i] / std::max(median, 1e-30));
    if (!(prominence >= 12.0)) continue;
    // Fractional bin of the carrier from the three magnitudes around the peak, with the
    // interpolator that is exact for a tone under a Hann window. A parabola through the
    // logarithms is off by up to 0.02 bin (0.2 Hz at 1000 Hz), which a 10 Hz wide notch
    // turns into a carrier left only 29 dB down.
    const double l = std::sqrt(A[i - 1]), c = std::sqrt(A[i]), r = std::sqrt(A[i + 1]);
    const double d = l + 2.0 * c + r;
    double delta = 0.0;
    if (d > 1e-30) delta = std::clamp(2.0 * (r - l) / d, -0.5, 0.5);
    peaks.push_back(Peak{(static_cast<double>(i) + delta) * bin_width, prominence});
  }
  return peaks;
}

void analyse(AutoNotch& an) {
  an.frames += 1;
  const double bin_width = an.sample_rate / static_cast<double>(kNotchFft);

  auto in = an.fft.input();
  const float* newest = an.buffer.data() + (an.buffer.size() - kNotchFft);
  for (std::size_t i = 0; i < kNotchFft; ++i) in[i] = static_cast<double>(newest[i]) * an.window[i];
  an.fft.run();
  const auto out = an.fft.output();
  for (std::size_t i = 0; i < kNotchBins; ++i) an.power[i] = std::norm(out[i]);

  // Runs before the means take in this frame, so a sudden drop is measured against the carrier's
  // earlier level.
  auto_notch_retain(an.notches, an.power, an.avg_power, bin_width);

  // A plain mean at first (frame 1 has rate 1 and overwrites the zeros), then an exponential one
  // from frame 24, where 1/24 falls below 0.0425.
  const double rate = std::max(an.min_rate, 1.0 / static_cast<double>(an.frames));
  for (std::size_t i = 0; i < kNotchBins; ++i) {
    const double p = an.power[i];
    an.avg_power[i] += (p - an.avg_power[i]) * rate;
    an.avg_power_sq[i] += (p * p - an.avg_power_sq[i]) * rate;
  }

  if (static_cast<double>(an.frames) * kFramePeriod < 2.0) return;

  std::vector<Peak> peaks = find_peaks(an, bin_width);
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& a, const Peak& b) { return a.prominence_db > b.prominence_db; });
  if (peaks.size() > 8) peaks.resize(8);

  for (auto& n : an.notches) n.missed += 1;

  std::vector<NotchCandidate> next;
  for (const Peak& p : peaks) {
    auto notch = std::find_if(an.notches.begin(), an.notches.end(),
                              [&](const NotchFilter& n) { return std::fabs(n.freq_hz - p.freq_hz) < 4.0; });
    if (notch != an.notches.end()) {
      notch->missed = 0;
      continue;
    }
    auto prev = std::find_if(an.candidates.begin(), an.candidates.end(),
                             [&](const NotchCandidate& c) { return std::fabs(c.freq_hz - p.freq_hz) < 4.0; });
    // Candidates without a peak this time are not carried into next, so seen counts analyses in a
    // row: 36 of them give 3.06 s. While all notches are taken, a candidate keeps counting and can
    // have a free place at once.
    const uint32_t seen = prev != an.candidates.end() ? prev->seen + 1 : 1;
    if (static_cast<double>(seen) * kFramePeriod >= 3.0 && an.notches.size() < kMaxNotches)
      an.notches.push_back(notch_filter_new(p.freq_hz, an.sample_rate));
    else
      next.push_back(NotchCandidate{p.freq_hz, seen});
  }
  an.candidates = std::move(next);
  std::erase_if(an.notches, [](const NotchFilter& n) { return n.missed > 11; });
}

}  // namespace

NotchFilter notch_filter_new(double f, double sample_rate) {
  // Zeros on the unit circle at f null the carrier, and q = f / 10 keeps the width at 10 Hz: 1000
  // Hz gives q = 100. f must be above 0, or alpha becomes 0/0.
  const double w0 = 2.0 * std::numbers::pi * f / sample_rate;
  const double q = f / 10.0;
  const double alpha = std::sin(w0) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  NotchFilter n;
  n.freq_hz = f;
  n.b0 = n.b2 = 1.0 / a0;
  n.b1 = n.a1 = -2.0 * std::cos(w0) / a0;
  n.a2 = (1.0 - alpha) / a0;
  return n;
}

AutoNotch auto_notch_new(uint32_t sample_rate) {
  AutoNotch an;
  an.sample_rate = sample_rate;
  an.hop = std::max<uint64_t>(256, static_cast<uint64_t>(0.085 * static_cast<double>(sample_rate)));
  an.window.resize(kNotchFft);
  for (std::size_t n = 0; n < kNotchFft; ++n)
    an.window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / (kNotchFft - 1));
  an.avg_power.assign(kNotchBins, 0.0);
  an.avg_power_sq.assign(kNotchBins, 0.0);
  an.power.assign(kNotchBins, 0.0);
  an.buffer.reserve(2 * kNotchFft + an.hop + 1);
  return an;
}

void auto_notch_retain(std::vector<NotchFilter>& notches, std::span<const double> power,
                       std::span<const double> avg_power, double bin_width) {
  std::erase_if(notches, [&](const NotchFilter& n) {
    const double pos = std::round(n.freq_hz / bin_width);  // halves away from zero
    const std::size_t bin = pos <= 0 ? 0 : std::min(static_cast<std::size_t>(pos), power.size() - 1);
    return power[bin] < 0.25 * avg_power[bin];
  });
}

void auto_notch_process(AutoNotch& an, std::span<float> block) {
  for (float& sample : block) {
    an.buffer.push_back(sample);
    const std::size_t k = an.buffer.size();
    if (k >= kNotchFft && (k - kNotchFft) % an.hop == 0) {
      analyse(an);
      // Trimming to exactly kNotchFft samples keeps the hop count in step: the next analysis falls
      // due when hop more samples have arrived.
      if (an.buffer.size() > 2 * kNotchFft)
        an.buffer.erase(an.buffer.begin(), an.buffer.end() - static_cast<std::ptrdiff_t>(kNotchFft));
    }
    if (an.notches.empty()) continue;
    double y = sample;
    for (auto& n : an.notches) {
      const double out = n.b0 * y + n.s1;
      n.s1 = n.b1 * y - n.a1 * out + n.s2;
      n.s2 = n.b2 * y - n.a2 * out;
      y = out;
    }
    sample = static_cast<float>(y);
  }
}

}  // namespace zuv
