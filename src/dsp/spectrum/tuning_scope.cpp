/*
 * Runs audio through two narrow band-pass filters, on the mark and space tones, and pairs their
 * outputs as x and y points. scope_new designs the filters; scope_push carries their state, the
 * decimation count and the part-filled frame from call to call, so input may come in pieces of any
 * length.
 */
#include "dsp/spectrum/tuning_scope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/spectrum/json_floats.h"

namespace zuv {

ScopeBiquad scope_bandpass(uint32_t sample_rate, float hz) {
  const double f = hz, fs = sample_rate;
  const double w0 = 2.0 * std::numbers::pi * f / fs;
  // Q = f/100 makes the pass band about 100 Hz wide: 2125 Hz gives 21.25. Below 100 Hz, Q stays at
  // 1.
  const double q = std::max(f / 100.0, 1.0);
  const double alpha = std::sin(w0) / (2.0 * q);
  ScopeBiquad b;
  b.b0 = alpha / (1.0 + alpha);
  b.a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
  b.a2 = (1.0 - alpha) / (1.0 + alpha);
  return b;
}

TuningScope scope_new(uint32_t sample_rate, float mark_hz, float space_hz) {
  TuningScope s;
  s.mark_filter.push_back(scope_bandpass(sample_rate, mark_hz));
  s.space_filter.push_back(scope_bandpass(sample_rate, space_hz));
  s.xs.reserve(kScopeFrameLen);
  s.ys.reserve(kScopeFrameLen);
  return s;
}

namespace {

inline double run(ScopeBiquad& b, double s) {
  const double y = b.b0 * s + b.z1;
  b.z1 = b.z2 - b.a1 * y;
  b.z2 = -b.b0 * s - b.a2 * y;
  return y;
}

}  // namespace

std::vector<ScopeFrame> scope_push(TuningScope& s, std::span<const float> samples) {
  std::vector<ScopeFrame> frames;
  ScopeBiquad& m = s.mark_filter.front();
  ScopeBiquad& sp = s.space_filter.front();
  for (float x : samples) {
    const double v = x;
    const float mo = static_cast<float>(run(m, v));
    const float so = static_cast<float>(run(sp, v));
    // Both filters have already run here, as their state needs the skipped samples too. One pair
    // in two is kept, so a frame spans 1024 input samples.
    if (++s.decim < 2) continue;
    s.decim = 0;
    s.xs.push_back(mo);
    s.ys.push_back(so);
    if (s.xs.size() == kScopeFrameLen) {
      frames.push_back(ScopeFrame{std::move(s.xs), std::move(s.ys)});
      // A moved-from vector has unspecified contents, so both are set empty before they are filled
      // again.
      s.xs = {};
      s.ys = {};
      s.xs.reserve(kScopeFrameLen);
      s.ys.reserve(kScopeFrameLen);
    }
  }
  return frames;
}

std::string scope_frame_json(const ScopeFrame& f) {
  std::string out;
  out.reserve(16 + (f.xs.size() + f.ys.size()) * 12);
  out += "{\"xs\":";
  append_float_array(out, f.xs);
  out += ",\"ys\":";
  append_float_array(out, f.ys);
  out += '}';
  return out;
}

}  // namespace zuv
