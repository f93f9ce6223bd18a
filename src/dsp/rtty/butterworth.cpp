/*
 * Computes low-pass biquads, one per pole pair, whose cascade has the Butterworth response, and
 * loads four of them into the chain that filters sample by sample.
 */
#include "dsp/rtty/butterworth.h"

#include <cmath>
#include <numbers>

namespace zuv {

std::vector<Biquad> butterworth_lowpass_design(uint64_t order, double sample_rate, double cutoff,
                                               uint64_t first, uint64_t last) {
  std::vector<Biquad> out;
  const double w0 = 2.0 * std::numbers::pi * cutoff / sample_rate;
  const double cw = std::cos(w0);
  for (uint64_t k = first; k < last; ++k) {
    const double theta = static_cast<double>(2 * k + 1) * std::numbers::pi / (2.0 * static_cast<double>(order));
    // Each pair's angle sets its q: for order 8, k = 0 gives 0.51 and k = 3 gives 2.56. The
    // response is Butterworth only with all order / 2 sections in the chain.
    const double q = 1.0 / (2.0 * std::cos(theta));
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad b;
    b.b0 = (1.0 - cw) / (2.0 * a0);
    b.b1 = (1.0 - cw) / a0;
    b.b2 = b.b0;
    b.a1 = -2.0 * cw / a0;
    b.a2 = (1.0 - alpha) / a0;
    out.push_back(b);
  }
  return out;
}

LowpassChain LowpassChain::order8(double sample_rate, double cutoff) {
  LowpassChain c;
  auto secs = butterworth_lowpass_design(8, sample_rate, cutoff, 0, 4);
  for (size_t i = 0; i < c.s.size(); ++i) c.s[i] = secs[i];
  return c;
}

}  // namespace zuv
