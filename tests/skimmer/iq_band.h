// A band of RTTY stations as the radio's I/Q stream carries it: complex baseband around the
// receiver's centre, each station's mark at its own RF (space 170 Hz below), phase-continuous
// keying from the decoder harness's own ITA2 encoder, white noise under them.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rtty_quality/rtty_signal.h"

namespace zuv::test {

struct IqStation {
  double mark_rf_hz = 0.0;
  float level_db = -20.0f;  // below full scale
  std::string text;
  double start_s = 0.0;
};

// Interleaved (I, Q) pairs for `seconds` at `rate` around `centre_hz`.
inline std::vector<float> iq_band(const std::vector<IqStation>& stations, uint32_t rate, uint64_t centre_hz,
                                  double seconds, float noise_db = -70.0f, uint64_t seed = 3) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> iq(2 * n, 0.0f);
  for (const IqStation& st : stations) {
    rttyq::SignalSpec spec;
    spec.sample_rate = rate;
    spec.lead_idle_s = 0.5;
    const auto elements = rttyq::rtty_elements(spec, rttyq::ita2_codes(st.text));
    const double mark = st.mark_rf_hz - static_cast<double>(centre_hz);
    const double step[2] = {2 * M_PI * (mark - 170.0) / rate, 2 * M_PI * mark / rate};
    const double amp = std::pow(10.0, st.level_db / 20.0);
    const double bit = rate / spec.baud;
    double phase = 0.0, t_end = st.start_s * rate;
    auto i = static_cast<std::size_t>(t_end);
    for (const rttyq::Element& e : elements) {
      t_end += e.bits * bit;
      for (; i < n && static_cast<double>(i) < t_end; ++i) {
        iq[2 * i] += static_cast<float>(amp * std::cos(phase));
        iq[2 * i + 1] += static_cast<float>(amp * std::sin(phase));
        phase = std::fmod(phase + step[e.mark ? 1 : 0], 2 * M_PI);
      }
    }
  }
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> g(0.0f, std::pow(10.0f, noise_db / 20.0f));
  for (float& v : iq) v += g(rng);
  return iq;
}

}  // namespace zuv::test
