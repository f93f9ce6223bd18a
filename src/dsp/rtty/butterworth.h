// Butterworth low-pass as a chain of biquad sections (RBJ cookbook low-pass per pole pair),
// double precision, transposed direct form II.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zuv {

struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double s1 = 0, s2 = 0;

  double run(double x) {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

// Sections first to last-1 of an even-order Butterworth low-pass.
std::vector<Biquad> butterworth_lowpass_design(uint64_t order, double sample_rate, double cutoff,
                                               uint64_t first, uint64_t last);

// The four-section (order 8) chain both decoders use; float in, float out.
struct LowpassChain {
  std::array<Biquad, 4> s;

  static LowpassChain order8(double sample_rate, double cutoff);

  float run(float x) {
    double v = x;
    for (auto& b : s) v = b.run(v);
    return static_cast<float>(v);
  }
};

}  // namespace zuv
