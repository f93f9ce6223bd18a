#include "dsp/dx/dx_demod.h"

#include <gtest/gtest.h>

#include <limits>

#include "rtty_quality/rtty_signal.h"

namespace zuv {
namespace {

std::string decode(DxFilterDemod& d, const std::vector<float>& x, size_t block = 1024) {
  std::string out;
  for (size_t i = 0; i < x.size(); i += block)
    out += dx_demod_process(d, std::span(x).subspan(i, std::min(block, x.size() - i)));
  std::vector<float> quiet(d.sample_rate, 0.0f);
  out += dx_demod_process(d, quiet);
  return out;
}

rttyq::SignalSpec spec(uint32_t rate, float mark, float space) {
  rttyq::SignalSpec s;
  s.sample_rate = rate;
  s.mark_hz = mark;
  s.space_hz = space;
  s.lead_idle_s = 2.5;  // past the squelch's warm-up
  return s;
}

TEST(DxDemod, DerivedValues) {
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(65));
  EXPECT_NEAR(d.spb / 8, 132.01, 0.01);
  EXPECT_EQ(d.search_from, 8);
  EXPECT_EQ(d.period, 60.0f);
  EXPECT_FALSE(d.sync);
  // Low-pass cut-off: the full baud rate plus half the shift, 130.45 Hz.
  const auto want = butterworth_lowpass_design(8, 48000, 130.45, 0, 4);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(d.lp_i.s[k].b0, want[k].b0, want[k].b0 * 1e-5) << k;
    EXPECT_NEAR(d.lp_q.s[k].a1, want[k].a1, 1e-9) << k;
  }
  DxParams p;
  EXPECT_EQ(p.keep_score, 0.8f);
  EXPECT_EQ(p.noise_weight, 1.0f);
}

TEST(DxDemod, DecodesCleanSignalAtSeveralRatesAndShifts) {
  struct Case {
    uint32_t rate;
    float mark, space, squelch;
    double stop_bits;
  } cases[] = {
      {48000, 2125, 2295, 65, 1.5}, {48000, 2295, 2125, 0, 1.0}, {6000, 1000, 1170, 0, 2.0},
      {44100, 1500, 1670, 100, 1.5}, {12000, 915, 1085, 0, 1.5},
  };
  for (const auto& c : cases) {
    auto s = spec(c.rate, c.mark, c.space);
    s.stop_bits = c.stop_bits;
    auto d = dx_demod_new(c.rate, c.mark, c.space, 45.45f, dx_params_with_squelch(c.squelch));
    // Weak noise, as a receiver always hears.
    auto x = rttyq::rtty_signal(s, "CQ CQ DE IK0ABC 599 001 TU\n");
    rttyq::add_awgn(x, 30, s, 11);
    const std::string want = "CQ CQ DE IK0ABC 599 001 TU\n\n";
    const std::string got = decode(d, x);
    // With two stop bits the characters come every 8 bits, not the 7.5 the rhythm starts from:
    // in an idle diddle a start half a bit early scores best until the rhythm has adapted (and
    // the space level tracker, which the steady mark before left near zero, has caught up: until
    // then the start bit's soft values spill into the first data bit), and the first few LTRS
    // read as V. A rhythm started at 8 bits reads none.
    const size_t extra = got.size() >= want.size() ? got.size() - want.size() : 0;
    EXPECT_EQ(got.substr(extra), want) << c.rate << " " << c.mark << " " << c.squelch;
    EXPECT_EQ(got.substr(0, extra), std::string(c.stop_bits == 2.0 ? extra : 0, 'V'))
        << c.rate << " " << c.mark << " " << c.squelch;
  }
}

TEST(DxDemod, SquelchWarmupSilencesTheFirstTwoSeconds) {
  auto s = spec(48000, 2125, 2295);
  s.lead_idle_s = 0.1;
  s.diddle_chars = 2;
  s.silence_s = 0;
  const std::string text = "CQ DE IK0ABC CQ DE IK0ABC CQ DE K";  // 33 characters, 3.6 s
  auto x = rttyq::rtty_signal(s, text);
  auto sq65 = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(65));
  auto sq0 = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  // 720 steps of 132 samples: nothing from the squelched decoder before then.
  const size_t warm = 720 * 132;
  EXPECT_EQ(dx_demod_process(sq65, std::span(x).first(warm)), "");
  const std::string early = dx_demod_process(sq0, std::span(x).first(warm));
  EXPECT_GE(early.size(), 6u);
  EXPECT_EQ(early, text.substr(0, early.size()));
  // The unsquelched decoder copies all; the squelched one the tail after the warm-up.
  const std::string rest0 = decode(sq0, std::vector<float>(x.begin() + warm, x.end()));
  EXPECT_EQ(early + rest0, text);
  const std::string rest65 = decode(sq65, std::vector<float>(x.begin() + warm, x.end()));
  EXPECT_GE(rest65.size(), 8u);
  EXPECT_EQ(text.substr(text.size() - rest65.size()), rest65);
}

// The gate at its threshold 3.3 + 2.5·squelch/100: a level-to-noise ratio 0.2 % below it is
// blanked, 0.2 % above it passes, whichever tone is the stronger.
TEST(DxDemod, SquelchGateAtItsThreshold) {
  struct Case {
    float squelch, threshold;
  };
  for (const Case c : {Case{65, 4.925f}, Case{100, 5.8f}, Case{20, 3.8f}, Case{400, 5.8f}}) {
    auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(c.squelch));
    d.warmup = 720;
    d.noise_full = 2.0f;
    for (int strong = 0; strong < 2; ++strong) {
      d.level_full = {0.5f, 0.5f};
      d.level_full[strong] = 2.0f * c.threshold * 0.998f;
      EXPECT_FALSE(dx_squelch_open(d)) << c.squelch << " tone " << strong;
      d.level_full[strong] = 2.0f * c.threshold * 1.002f;
      EXPECT_TRUE(dx_squelch_open(d)) << c.squelch << " tone " << strong;
    }
    d.warmup = 719;  // a strong signal still waits for the warm-up
    EXPECT_FALSE(dx_squelch_open(d)) << c.squelch;
  }
  auto open = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  open.noise_full = 1.0f;
  EXPECT_TRUE(dx_squelch_open(open));  // squelch 0: no gate, no warm-up, any level
}

TEST(DxDemod, FirstCharacterWaitsForTheSecond) {
  // Diddle-free: one lone character after idle never leaves (its sync is never confirmed).
  auto s = spec(48000, 2125, 2295);
  s.diddle_chars = 0;
  s.lead_idle_s = 0.5;
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  EXPECT_EQ(decode(d, rttyq::rtty_signal(s, "K")), "");
  auto d2 = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  EXPECT_EQ(decode(d2, rttyq::rtty_signal(s, "KM")), "KM");
}

TEST(DxDemod, LongPauseInsertsOneSpace) {
  auto s = spec(48000, 2125, 2295);
  s.diddle_chars = 0;
  s.lead_idle_s = 0.5;
  std::vector<rttyq::Element> el{{true, 0.5 * 45.45}};
  for (uint8_t c : {15, 28}) rttyq::push_frame(el, c, 1.5);  // K M
  el.push_back({true, 20});
  for (uint8_t c : {15, 28}) rttyq::push_frame(el, c, 1.5);
  el.push_back({true, 3});  // breaks the rhythm: re-acquisition finds the next start
  for (uint8_t c : {4, 15, 28}) rttyq::push_frame(el, c, 1.5);  // a sent space, K, M
  el.push_back({true, 20});
  for (uint8_t c : {15, 28}) rttyq::push_frame(el, c, 1.5);
  el.push_back({true, 20});
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  EXPECT_EQ(decode(d, rttyq::synthesise(s, el)), "KM KM KM KM");
}

TEST(DxDemod, MarkAtTheExpectedStartSearchesOnThenReturnsToAcquisition) {
  // When the signal falls to steady mark, the best next start reads as mark: the decoder
  // searches 80 steps on from it for a missed start (needing soft values up to 132 steps after
  // it), finds none and returns to acquisition 80 steps after it, not at s + 54.
  auto s = spec(48000, 2125, 2295);
  s.diddle_chars = 0;
  s.lead_idle_s = 0.5;
  s.tail_s = 3;
  s.silence_s = 0;
  auto x = rttyq::rtty_signal(s, "KMKMKM");
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  std::string out;
  std::optional<int64_t> last_sync;
  bool lost = false;
  for (size_t i = 0; i < x.size() && !lost; ++i) {
    out += dx_demod_process(d, std::span(x).subspan(i, 1));
    if (d.sync) {
      last_sync = d.sync;
    } else if (last_sync) {
      lost = true;
      const int64_t n = d.soft_base + static_cast<int64_t>(d.soft_len) - 1;
      const int64_t b = n - 132;  // the start it searched from, decided as soon as possible
      EXPECT_GE(b - *last_sync, 54);
      EXPECT_LE(b - *last_sync, 66);
      // Acquisition resumed at b + 80 and has tried that one position so far.
      EXPECT_EQ(d.search_from, b + 81);
      EXPECT_FALSE(d.pending);
    }
  }
  EXPECT_TRUE(lost);
  EXPECT_EQ(out, "KMKMKM");
}

TEST(DxDemod, NonFiniteSamplesDoNotPoisonTheDecoder) {
  auto s = spec(48000, 2125, 2295);
  auto x = rttyq::rtty_signal(s, "CQ CQ DE IK0ABC K\n");
  x[1000] = std::numeric_limits<float>::quiet_NaN();
  x[1001] = -std::numeric_limits<float>::infinity();
  // Finite but far beyond audio: its energy would overflow the trackers for good.
  x[1002] = 1e20f;
  x[48000] = -std::numeric_limits<float>::max();
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(65));
  EXPECT_EQ(decode(d, x), "CQ CQ DE IK0ABC K\n\n");
}

TEST(DxDemod, SilenceProducesNothing) {
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  std::vector<float> zero(48000 * 3, 0.0f);
  EXPECT_EQ(decode(d, zero), "");
  EXPECT_EQ(d.soft_len, DxFilterDemod::kSoft);
  EXPECT_EQ(d.soft[0], 0.0f);
}

TEST(DxDemod, NoiseAloneAtSquelchZeroStillCopiesSomething) {
  // Squelch 0 never drops a character: noise yields garbage, which the multi-decoder filters.
  rttyq::SignalSpec s;
  std::vector<float> noise(48000 * 10, 0.0f);
  rttyq::add_awgn(noise, 0.0, s, 3);
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  EXPECT_FALSE(decode(d, noise).empty());
  auto q = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(65));
  EXPECT_EQ(decode(q, noise), "");
}

TEST(DxDemod, RetuneKeepsSyncAndResyncStartsAfresh) {
  auto s = spec(48000, 2125, 2295);
  s.silence_s = 0;
  s.lead_idle_s = 0.5;
  const double bit = 48000 / 45.45;
  const size_t cut = static_cast<size_t>((0.5 * 45.45 + 6 * 7.5 + 6 * 7.5 + 2.5) * bit);
  s.hop_at_sample = static_cast<double>(cut);
  s.hop_hz = 50;
  auto x = rttyq::rtty_signal(s, "RYRYRYRYRYRY");
  auto d = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(0));
  std::string out = dx_demod_process(d, std::span(x).first(cut));
  ASSERT_TRUE(d.sync);
  const auto steps = d.step_count;
  dx_demod_retune(d, 2175, 2345, 30);
  EXPECT_EQ(d.params.squelch, 30.0f);
  EXPECT_EQ(d.step_count, steps);
  d.params.squelch = 0;
  out += decode(d, std::vector<float>(x.begin() + cut, x.end()));
  EXPECT_EQ(out, "RYRYRYRYRYRY");

  dx_demod_resync(d);
  EXPECT_FALSE(d.sync);
  EXPECT_FALSE(d.pending);
  EXPECT_EQ(d.search_from, static_cast<int64_t>(d.step_count));
}

}  // namespace
}  // namespace zuv
