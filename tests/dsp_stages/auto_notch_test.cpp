// The automatic notch on steady carriers, keyed RTTY, fluctuating bins and its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/notch/auto_notch.h"
#include "rtty_quality/rtty_signal.h"

namespace zuv {
namespace {

// With the 4096-point analysis this rate gives bins 11.71875 Hz wide, the figure used in the
// tolerances and bin numbers below.
constexpr double kRate = 48000;

std::vector<float> white(std::size_t n, float sigma, uint64_t seed = 3) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> g(0.0f, sigma);
  std::vector<float> x(n);
  for (float& v : x) v = g(rng);
  return x;
}

// Phase comes from the absolute sample index, not from the start of the stretch. A tone added in
// two adjoining stretches therefore runs on without a phase jump, and only its level can change at
// the seam. An end past the vector is cut to its size.
void add_tone(std::vector<float>& x, double hz, double amp, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  for (std::size_t n = from; n < std::min(to, x.size()); ++n)
    x[n] += static_cast<float>(amp * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / kRate));
}

double power(std::span<const float> x) {
  double s = 0;
  for (float v : x) s += static_cast<double>(v) * v;
  return s / static_cast<double>(x.size());
}

// Power of the component at hz (quadrature correlation over whole periods of the span).
double tone_power(std::span<const float> x, double hz, std::size_t offset) {
  double i = 0, q = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double ph = 2.0 * M_PI * hz * static_cast<double>(n + offset) / kRate;
    i += x[n] * std::cos(ph);
    q += x[n] * std::sin(ph);
  }
  const double N = static_cast<double>(x.size());
  // A sine of amplitude A gives i * i + q * q = (A * N / 2)^2 whatever its phase, so the result is
  // A * A / 2: an amplitude of 0.5 yields 0.125.
  return 2.0 * (i * i + q * q) / (N * N);
}

TEST(AutoNotch, TimingAtCommonRates) {
  auto a = auto_notch_new(48000);
  EXPECT_EQ(a.hop, 4080u);
  EXPECT_DOUBLE_EQ(a.sample_rate / 4096.0, 11.71875);
  // 4080 samples are 85 ms at 48 kHz. The same time at 1 kHz would be just 85 samples, yet 256 is
  // expected, so the hop has a lower bound.
  EXPECT_EQ(auto_notch_new(1000).hop, 256u);
  // First analysis after 4096 samples, then every 4080.
  std::vector<float> x = white(4095, 0.1f);
  auto_notch_process(a, x);
  EXPECT_EQ(a.frames, 0u);
  std::vector<float> one{0.1f};
  auto_notch_process(a, one);
  EXPECT_EQ(a.frames, 1u);
  std::vector<float> more = white(4080 * 5, 0.1f);
  auto_notch_process(a, more);
  EXPECT_EQ(a.frames, 6u);
  // 24496 samples have gone in by now, so a size below 12300 shows that used samples are dropped
  // and the buffer does not grow with the stream.
  EXPECT_LT(a.buffer.size(), 12300u);
}

TEST(AutoNotch, SteadyCarrierGetsANotchAtThe59thAnalysis) {
  // Room for 81 analyses. The 59th completes after 4096 + 58 * 4080 = 240736 samples, about 5 s,
  // which leaves well over a second of notched output to measure.
  const std::size_t total = 4096 + 4080 * 80;
  auto x = white(total, 0.01f);
  add_tone(x, 1000.0, 0.5);
  auto a = auto_notch_new(48000);
  std::vector<float> y = x;
  uint32_t notched_at = 0;
  for (std::size_t pos = 0; pos < total; pos += 256) {
    auto_notch_process(a, std::span(y).subspan(pos, std::min<std::size_t>(256, total - pos)));
    // Blocks of 256 are shorter than a hop, so a call completes at most one analysis and the
    // counter names the exact one that added the notch.
    if (!notched_at && !a.notches.empty()) notched_at = a.frames;
  }
  EXPECT_EQ(notched_at, 59u);
  ASSERT_EQ(a.notches.size(), 1u);
  // 1000 Hz lies at bin 85.33, and the centre of bin 85 is 3.9 Hz away. A tolerance of a tenth of
  // a bin, about 1.2 Hz, thus demands a frequency estimate finer than the bin grid.
  EXPECT_NEAR(a.notches[0].freq_hz, 1000.0, 11.71875 * 0.1);
  // From then on the carrier is gone: more than 30 dB down in the last second.
  const std::size_t tail = total - 48000;
  // One second holds exactly 1000 periods of the tone, the whole number that tone_power relies on.
  // Passing tail as the offset keeps the reference in step with the stream.
  const double before = tone_power(std::span(x).subspan(tail), 1000.0, tail);
  const double after = tone_power(std::span(y).subspan(tail), 1000.0, tail);
  EXPECT_GT(10.0 * std::log10(before / after), 30.0);
  // The noise around it passes: total power stays near the noise power.
  EXPECT_NEAR(power(std::span(y).subspan(tail)), 0.01 * 0.01, 0.2 * 0.01 * 0.01);
}

TEST(AutoNotch, CleanRttyDiddleCreatesNoNotch) {
  rttyq::SignalSpec s;
  s.amplitude = 0.5;
  s.lead_idle_s = 0.0;
  s.silence_s = 0.0;
  s.diddle_chars = static_cast<int>(30.0 * 45.45 / 7.5);  // 30 s of LTRS
  auto x = rttyq::rtty_signal(s, "CQ TEST DE IK0ABC IK0ABC K");
  auto n = white(x.size(), 0.005f);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += n[i];
  auto a = auto_notch_new(48000);
  std::size_t most = 0;
  for (std::size_t pos = 0; pos < x.size(); pos += 1024) {
    auto_notch_process(a, std::span(x).subspan(pos, std::min<std::size_t>(1024, x.size() - pos)));
    for (const auto& f : a.notches) {
      EXPECT_GT(std::fabs(f.freq_hz - 2125.0), 30.0) << "notch on the mark tone";
      EXPECT_GT(std::fabs(f.freq_hz - 2295.0), 30.0) << "notch on the space tone";
    }
    // The peak count is kept because a notch that came and went would not show at the end. Blocks
    // of 1024 fit inside a hop, so the list is looked at after every analysis.
    most = std::max(most, a.notches.size());
  }
  EXPECT_EQ(most, 0u);
}

TEST(AutoNotch, FluctuatingBinNeverGetsANotch) {
  // A strong tone whose level changes at random from one analysis to the next.
  const std::size_t total = 4096 + 4080 * 90;
  auto x = white(total, 0.01f);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // The level steps once per hop, between 0.05 and 0.95, so successive analyses see very different
  // powers at a fixed frequency. That leaves unsteadiness as the reason for refusing a notch,
  // since the tone is far above the noise.
  for (std::size_t start = 0; start < total; start += 4080) add_tone(x, 1500.0, 0.05 + 0.9 * u(rng), start, start + 4080);
  auto a = auto_notch_new(48000);
  for (std::size_t pos = 0; pos < total; pos += 4096) {
    auto_notch_process(a, std::span(x).subspan(pos, std::min<std::size_t>(4096, total - pos)));
    ASSERT_TRUE(a.notches.empty()) << "analysis " << a.frames;
  }
}

TEST(AutoNotch, AtMostFourNotchesAndAFifthWaitsItsTurn) {
  const double tones[] = {700, 1100, 1500, 1900, 2600};
  const std::size_t phase1 = 4096 + 4080 * 80, phase2 = 4080 * 60;
  auto x = white(phase1 + phase2, 0.01f);
  for (double hz : tones) add_tone(x, hz, 0.2, 0, phase1);
  auto a = auto_notch_new(48000);
  auto_notch_process(a, std::span(x).first(phase1));
  ASSERT_EQ(a.notches.size(), 4u);
  auto has = [&](double hz) {
    return std::any_of(a.notches.begin(), a.notches.end(), [&](const NotchFilter& n) { return std::fabs(n.freq_hz - hz) < 4; });
  };
  // The five tones are equally strong, so the test does not assume which four win; it looks up the
  // one left out. Zero stands for none found.
  double waiting = 0;
  for (double hz : tones)
    if (!has(hz)) waiting = hz;
  ASSERT_NE(waiting, 0.0);
  // One notched carrier goes off; the waiting one, still seen all along, takes the free place.
  const double gone = a.notches.front().freq_hz;
  // The other four tones, including the one without a notch, carry on in phase from phase1, so the
  // block seam does not disturb their bins. Only the front notch's carrier stops.
  for (double hz : tones)
    if (std::fabs(hz - gone) > 4) add_tone(x, hz, 0.2, phase1, SIZE_MAX);
  std::size_t most = 0;
  for (std::size_t pos = phase1; pos < x.size(); pos += 2048) {
    auto_notch_process(a, std::span(x).subspan(pos, std::min<std::size_t>(2048, x.size() - pos)));
    most = std::max(most, a.notches.size());
  }
  EXPECT_EQ(most, 4u);
  EXPECT_TRUE(has(waiting));
  EXPECT_FALSE(has(gone));
}

TEST(AutoNotch, SwitchedOffCarrierLosesItsNotch) {
  const std::size_t on = 4096 + 4080 * 70;
  const std::size_t total = on + 4080 * 14;
  auto x = white(total, 0.01f);
  add_tone(x, 1000.0, 0.5, 0, on);
  auto a = auto_notch_new(48000);
  auto_notch_process(a, std::span(x).first(on));
  ASSERT_EQ(a.notches.size(), 1u);
  const uint32_t frames_on = a.frames;
  uint32_t gone_at = 0;
  // Feeding single samples makes gone_at the exact analysis that removed the notch.
  for (std::size_t pos = on; pos < total && !gone_at; pos += 1) {
    auto_notch_process(a, std::span(x).subspan(pos, 1));
    if (a.notches.empty()) gone_at = a.frames;
  }
  ASSERT_NE(gone_at, 0u);
  // The 71st analysis ends exactly at the switch-off. The next window starts 4080 samples later
  // and still holds 16 samples of carrier; the one after holds none.
  EXPECT_LE(gone_at - frames_on, 2u);  // its bin power collapsed
}

TEST(AutoNotch, RetainKeepsOrderAndDropsCollapsedBins) {
  std::vector<double> p(2048, 1.0), avg(2048, 1.0);
  std::vector<NotchFilter> ns = {notch_filter_new(1000, 48000), notch_filter_new(1500, 48000),
                                 notch_filter_new(2000, 48000)};
  // 1500 / 11.71875 is exactly 128, so lowering that one bin to 0.24 of its average hits the
  // middle filter alone. The other two round to bins 85 and 171, where power equals the average.
  const std::size_t b = static_cast<std::size_t>(std::round(1500 / 11.71875));
  p[b] = 0.24;
  auto_notch_retain(ns, p, avg, 11.71875);
  ASSERT_EQ(ns.size(), 2u);
  EXPECT_EQ(ns[0].freq_hz, 1000);
  EXPECT_EQ(ns[1].freq_hz, 2000);
}

TEST(AutoNotch, LowAndTopBinsAreNeverNotched) {
  // 71 analyses, well past the 59 after which a steady carrier gets its notch, so an empty list
  // here is due to the bin limits and not to a short run.
  const std::size_t total = 4096 + 4080 * 70;
  auto x = white(total, 0.01f);
  add_tone(x, 120.0, 0.5);                      // below w bins
  add_tone(x, 2047.0 * 11.71875, 0.5);          // bin 2047
  auto a = auto_notch_new(48000);
  auto_notch_process(a, x);
  EXPECT_TRUE(a.notches.empty());
}

}  // namespace
}  // namespace zuv
