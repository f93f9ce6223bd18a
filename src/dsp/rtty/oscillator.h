// A complex oscillator as the demodulators use it: a unit phasor turned by a fixed rotation each
// sample and renormalised every 1024 samples so rounding cannot grow or shrink it.
#pragma once

#include <cmath>
#include <cstdint>

namespace zuv {

inline constexpr float kTwoPiF = 6.2831855f;

struct ComplexOsc {
  float re = 1.0f, im = 0.0f;
  float rot_re = 1.0f, rot_im = 0.0f;
  uint32_t count = 0;

  // Rotation of -2*pi*hz/sample_rate per sample; the angle is formed in double from float inputs.
  static ComplexOsc at(float hz, double sample_rate) {
    ComplexOsc o;
    const double angle = -static_cast<double>(kTwoPiF) * static_cast<double>(hz) / sample_rate;
    o.rot_re = static_cast<float>(std::cos(angle));
    o.rot_im = static_cast<float>(std::sin(angle));
    return o;
  }

  void advance() {
    const float r = re * rot_re - im * rot_im;
    const float i = re * rot_im + im * rot_re;
    re = r;
    im = i;
    if (++count == 1024) {
      count = 0;
      const float m = std::sqrt(re * re + im * im);
      if (m > 0.0f) {
        re /= m;
        im /= m;
      }
    }
  }
};

}  // namespace zuv
