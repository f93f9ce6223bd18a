/*
 * Mutes short impulses in place, at the cost of a fixed delay. A fast average of the magnitude is
 * compared with a slow noise average to find where an impulse starts and ends, and the guarded
 * span is stored as an interval in absolute sample numbers. The delay line holds the audio back
 * long enough for that interval to be known before its first sample leaves, when gain_at fades it
 * out and in.
 */
#include "dsp/nb/noise_blanker.h"

#include <algorithm>
#include <cmath>

namespace zuv {

namespace {

uint64_t ms_samples(float ms, uint32_t sample_rate) {
  // At least one sample, so the taper can serve as a divisor.
  const double n = std::trunc(static_cast<double>(ms) * sample_rate / 1000.0);
  return n < 1.0 ? 1 : static_cast<uint64_t>(n);
}

void record_interval(NoiseBlanker& nb, uint64_t start, uint64_t end) {
  if (!nb.intervals.empty()) {
    auto& last = nb.intervals.back();
    // Spans no more than a taper apart become one: with a taper of 14, an end at 1000 and a start
    // at 1010 merge.
    if (last.second + nb.taper >= start) {
      last.second = std::max(last.second, end);
      return;
    }
  }
  nb.intervals.emplace_back(start, end);
}

void end_impulse(NoiseBlanker& nb, uint64_t n) {
  const uint64_t s = *nb.impulse_start;
  nb.impulse_start.reset();
  record_interval(nb, s >= nb.pre_guard ? s - nb.pre_guard : 0, n + nb.post_guard);
}

float gain_at(const NoiseBlanker& nb, uint64_t d) {
  float g = 1.0f;
  const uint64_t t = nb.taper;
  for (const auto& [start, end] : nb.intervals) {
    float gi;
    // Adding the taper to d avoids unsigned underflow near sample 0. With start 100 and taper 14,
    // d = 93 gives 7/14, a gain of 0.5.
    if (d + t < start || d > end + t) gi = 1.0f;
    else if (d < start) gi = static_cast<float>(start - d) / static_cast<float>(t);
    else if (d > end) gi = static_cast<float>(d - end) / static_cast<float>(t);
    else gi = 0.0f;
    g = std::min(g, gi);
  }
  return g;
}

}  // namespace

NoiseBlanker noise_blanker_new(uint32_t sample_rate, float threshold, float pre_ms, float post_ms, float max_ms) {
  NoiseBlanker nb;
  nb.threshold = threshold;
  nb.pre_guard = ms_samples(pre_ms, sample_rate);
  nb.post_guard = ms_samples(post_ms, sample_rate);
  nb.max_len = ms_samples(max_ms, sample_rate);
  nb.taper = ms_samples(0.3f, sample_rate);
  nb.margin = ms_samples(0.5f, sample_rate);
  // The margin must exceed the taper so that the fade starts in time: at 48 kHz they are 24 and 14
  // samples.
  nb.delay_len = nb.margin + nb.pre_guard + nb.max_len;
  nb.slow_rate = 1.0f / (0.1f * static_cast<float>(sample_rate));
  nb.fast_rate = 1.0f / (0.0003f * static_cast<float>(sample_rate));
  nb.delay.assign(nb.delay_len, 0.0f);
  return nb;
}

void noise_blanker_process(NoiseBlanker& nb, std::span<float> block) {
  const float fast_k = std::min(nb.fast_rate, 1.0f);
  const float warmup_count = 0.05f / nb.slow_rate;
  for (float& sample : block) {
    const float x = sample;
    const float ax = std::fabs(x);
    const uint64_t n = nb.sample_count;

    nb.count_f += 1.0f;
    nb.fast += (ax - nb.fast) * fast_k;

    if (nb.count_f < warmup_count || !(nb.noise > 0.0f)) {
      // The 1/count_f rate makes this a plain mean at first, until slow_rate becomes the larger.
      if (nb.impulse_start) end_impulse(nb, n);
      else nb.noise += (ax - nb.noise) * std::max(nb.slow_rate, 1.0f / nb.count_f);
    } else if (!nb.impulse_start) {
      // The noise level is frozen while an impulse is open, so the impulse cannot raise its own
      // reference.
      if (nb.fast > nb.threshold * nb.noise) nb.impulse_start = n;
      else nb.noise += (ax - nb.noise) * std::max(nb.slow_rate, 1.0f / nb.count_f);
    } else if (nb.fast > 2.0f * nb.noise) {
      // Too long for an impulse: no interval is recorded, and the present level becomes the new
      // noise reference.
      if (n - *nb.impulse_start > nb.max_len) {
        nb.impulse_start.reset();
        nb.noise = nb.fast;
      }
    } else {
      end_impulse(nb, n);
    }

    // Read before it is overwritten, this cell holds the sample from delay_len samples ago.
    const float leaving = nb.delay[nb.write_pos];
    nb.delay[nb.write_pos] = x;
    if (++nb.write_pos == nb.delay_len) nb.write_pos = 0;

    if (n < nb.delay_len) {
      sample = 0.0f;
    } else {
      const uint64_t d = n - nb.delay_len;
      while (!nb.intervals.empty() && nb.intervals.front().second + nb.taper < d) nb.intervals.pop_front();
      sample = nb.intervals.empty() ? leaving : leaving * gain_at(nb, d);
    }
    nb.sample_count += 1;
  }
}

}  // namespace zuv
