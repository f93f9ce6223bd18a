#include "dsp/rtty/rtty_demod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/rtty/butterworth.h"
#include "rtty_quality/rtty_signal.h"

namespace zuv {
namespace {

std::string decode(RttyDemod& d, const std::vector<float>& x, size_t block = 1024) {
  std::string out;
  for (size_t i = 0; i < x.size(); i += block)
    out += rtty_demod_process(d, std::span(x).subspan(i, std::min(block, x.size() - i)));
  // Flush a held run with one quiet second.
  std::vector<float> quiet(d.sample_rate, 0.0f);
  out += rtty_demod_process(d, quiet);
  return out;
}

TEST(RttyDemod, DerivedSizes) {
  RttyParams p;
  auto d = rtty_demod_new(48000, p);
  EXPECT_EQ(d.decim, 16u);
  EXPECT_EQ(d.history_len, 79u);
  EXPECT_NEAR(d.spb, 1056.1f, 0.01f);
  EXPECT_NEAR(d.sq_threshold, 0.725f, 1e-6f);
  // Low-pass cut-off: 0.8 of the baud rate plus half the shift, 121.36 Hz.
  const auto want = butterworth_lowpass_design(8, 48000, 121.36, 0, 4);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(d.lp_i.s[k].b0, want[k].b0, want[k].b0 * 1e-5) << k;
    EXPECT_NEAR(d.lp_q.s[k].a1, want[k].a1, 1e-9) << k;
  }
  EXPECT_EQ(rtty_demod_new(44100, p).decim, 15u);
  p.baud = 300;
  auto fast = rtty_demod_new(48000, p);
  EXPECT_EQ(fast.history_len, 12u);
  p.baud = 45.45f;
  p.squelch = 0;
  EXPECT_EQ(rtty_demod_new(48000, p).sq_threshold, 0.0f);
  p.squelch = 100;
  EXPECT_NEAR(rtty_demod_new(48000, p).sq_threshold, 0.83f, 1e-6f);
  // Tiny rates: history never below 2.
  p.baud = 600;
  EXPECT_EQ(rtty_demod_new(1000, p).history_len, 2u);
  p.baud = 0;  // never accepted by the settings; still builds
  EXPECT_EQ(rtty_demod_new(48000, p).history_len, 2u);
}

TEST(Butterworth, SectionsOfOrderEight) {
  auto s = butterworth_lowpass_design(8, 48000, 121.36, 0, 4);
  ASSERT_EQ(s.size(), 4u);
  const double qs[] = {0.5098, 0.6013, 0.9000, 2.5629};
  const double w0 = 2 * std::numbers::pi * 121.36 / 48000;
  for (int k = 0; k < 4; ++k) {
    const double alpha = (1 - s[k].a2) / (1 + s[k].a2);  // from a2 = (1-alpha)/(1+alpha)
    EXPECT_NEAR(std::sin(w0) / (2 * alpha), qs[k], 1e-4);
    EXPECT_NEAR((s[k].b0 + s[k].b1 + s[k].b2) / (1 + s[k].a1 + s[k].a2), 1.0, 1e-9);  // unit DC gain
  }
}

TEST(RttyDemod, DecodesCleanSignalAtSeveralRatesAndShifts) {
  struct Case {
    uint32_t rate;
    float mark, space, baud;
    double stop_bits;
  } cases[] = {
      {48000, 2125, 2295, 45.45f, 1.5}, {48000, 2295, 2125, 45.45f, 1.0},
      {44100, 1000, 1170, 45.45f, 2.0}, {12000, 1500, 1350, 50.0f, 1.5},
      {6000, 1000, 1170, 45.45f, 1.5},
  };
  for (const auto& c : cases) {
    RttyParams p;
    p.mark_hz = c.mark;
    p.space_hz = c.space;
    p.baud = c.baud;
    p.squelch = 65;
    rttyq::SignalSpec s;
    s.sample_rate = c.rate;
    s.mark_hz = c.mark;
    s.space_hz = c.space;
    s.baud = c.baud;
    s.stop_bits = c.stop_bits;
    auto x = rttyq::rtty_signal(s, "CQ CQ DE IK0ABC 599 001 TU\n");
    auto d = rtty_demod_new(c.rate, p);
    EXPECT_EQ(decode(d, x), "CQ CQ DE IK0ABC 599 001 TU\n\n") << c.rate << " " << c.mark;
  }
}

std::vector<float> frames_with_gap(const std::vector<uint8_t>& first, double gap_bits,
                                   const std::vector<uint8_t>& second, bool bad_stop = false) {
  rttyq::SignalSpec s;
  s.diddle_chars = 0;
  std::vector<rttyq::Element> el{{true, s.lead_idle_s * s.baud}};
  for (uint8_t c : first) rttyq::push_frame(el, c, 1.5);
  if (bad_stop) {  // a frame whose stop bit is space
    el.push_back({false, 1.0});
    for (int i = 0; i < 5; ++i) el.push_back({((3 >> i) & 1) != 0, 1.0});
    el.push_back({false, 1.5});
  }
  el.push_back({true, gap_bits});
  for (uint8_t c : second) rttyq::push_frame(el, c, 1.5);
  el.push_back({true, 20});
  return rttyq::synthesise(s, el);
}

TEST(RttyDemod, WordGapInsertsOneSpace) {
  RttyParams p;
  p.squelch = 0;
  {
    auto d = rtty_demod_new(48000, p);
    EXPECT_EQ(decode(d, frames_with_gap({3}, 20, {25})), "A B");  // A, 20 bits of mark, B
  }
  {
    auto d = rtty_demod_new(48000, p);
    EXPECT_EQ(decode(d, frames_with_gap({3}, 5, {25})), "AB");
  }
  {
    auto d = rtty_demod_new(48000, p);  // no space after a space
    EXPECT_EQ(decode(d, frames_with_gap({3, 4}, 20, {25})), "A B");
  }
  {
    auto d = rtty_demod_new(48000, p);  // LTRS after a long gap still inserts the gap space
    EXPECT_EQ(decode(d, frames_with_gap({3}, 20, {31, 25})), "A B");
  }
}

TEST(RttyDemod, SpaceStopBitProducesNothing) {
  RttyParams p;
  p.squelch = 0;
  rttyq::SignalSpec s;
  s.diddle_chars = 0;
  std::vector<rttyq::Element> el{{true, 50}};
  el.push_back({false, 1.0});
  for (int i = 0; i < 5; ++i) el.push_back({((3 >> i) & 1) != 0, 1.0});  // A ...
  el.push_back({false, 1.0});                                            // ... with a space stop
  el.push_back({true, 40});
  auto d = rtty_demod_new(48000, p);
  EXPECT_EQ(decode(d, rttyq::synthesise(s, el)), "");
}

TEST(RttyDemod, DroppedFrameDoesNotCountForTheWordGap) {
  // A, 3 bits of mark, a frame in between, 3 bits of mark, B: A and B start 20.5 bit times
  // apart, the middle frame 10.5 after A and 10 before B. An accepted middle frame (LTRS)
  // restarts the 15-bit gap; one dropped for its space stop bit does not, so the gap space
  // appears before B. (The short space stop keeps the decoder's restart after the dropped
  // frame clear of the edge that follows it.)
  RttyParams p;
  p.squelch = 0;
  for (uint64_t seed : {1, 2, 3}) {
    for (bool dropped : {false, true}) {
      rttyq::SignalSpec s;
      s.seed = seed;
      std::vector<rttyq::Element> el{{true, 30}};
      rttyq::push_frame(el, 3, 1.5);  // A
      el.push_back({true, 3});
      if (dropped) {
        el.push_back({false, 1.0});
        for (int i = 0; i < 5; ++i) el.push_back({true, 1.0});  // LTRS ...
        el.push_back({false, 0.75});                            // ... with a space stop
      } else {
        rttyq::push_frame(el, 31, 1.0);
      }
      el.push_back({true, 3});
      rttyq::push_frame(el, 25, 1.5);  // B
      el.push_back({true, 20});
      auto d = rtty_demod_new(48000, p);
      EXPECT_EQ(decode(d, rttyq::synthesise(s, el)), dropped ? "A B" : "AB") << seed;
    }
  }
}

TEST(RttyDemod, SquelchGatesNoiseButNotSignal) {
  rttyq::SignalSpec s;
  std::vector<float> noise(48000 * 5, 0.0f);
  rttyq::add_awgn(noise, 0.0, s, 7);
  RttyParams p;
  p.squelch = 100;
  auto shut = rtty_demod_new(48000, p);
  EXPECT_EQ(decode(shut, noise), "");
  p.squelch = 0;
  auto open = rtty_demod_new(48000, p);
  EXPECT_FALSE(decode(open, noise).empty());  // squelch 0 frames noise
  p.squelch = 100;
  auto strong = rtty_demod_new(48000, p);
  EXPECT_EQ(decode(strong, rttyq::rtty_signal(s, "RYRY TEST DE IK0ABC\n")), "RYRY TEST DE IK0ABC\n\n");
}

TEST(RttyDemod, SquelchHundredOpensAboveThresholdAndHoldsFourBits) {
  rttyq::SignalSpec s;
  s.silence_s = 0;
  s.tail_s = 0;
  auto x = rttyq::rtty_signal(s, "RYRYRYRYRY");
  std::vector<float> noise(48000 * 2, 0.0f);
  rttyq::add_awgn(noise, -10.0, s, 5);  // the signal ends, noise remains
  x.insert(x.end(), noise.begin(), noise.end());
  RttyParams p;
  p.squelch = 100;
  auto d = rtty_demod_new(48000, p);
  bool opened = false;
  std::optional<uint64_t> low_since;
  for (size_t i = 0; i < x.size(); ++i) {
    const bool was_open = d.sq_open;
    (void)rtty_demod_process(d, std::span(x).subspan(i, 1));
    if (!was_open && d.sq_open) {
      EXPECT_GT(d.sq_level, 0.83f);
      opened = true;
    }
    if (d.sq_level < 0.731f) {
      if (!low_since) low_since = d.sample_count;
    } else {
      low_since.reset();
    }
    if (was_open && !d.sq_open) {
      ASSERT_TRUE(low_since);
      EXPECT_GT(static_cast<float>(d.sample_count - *low_since + 1), 4 * d.spb);
      EXPECT_LT(static_cast<float>(d.sample_count - *low_since), 4 * d.spb + 2);
      break;
    }
  }
  EXPECT_TRUE(opened);
  EXPECT_FALSE(d.sq_open);
}

TEST(RttyDemod, NonFiniteSamplesDoNotPoisonTheDecoder) {
  rttyq::SignalSpec s;
  auto x = rttyq::rtty_signal(s, "CQ CQ DE IK0ABC K\n");
  x[1000] = std::numeric_limits<float>::quiet_NaN();
  x[1001] = std::numeric_limits<float>::infinity();
  // Finite but far beyond audio: its square would overflow the input level for good.
  x[1002] = 1e20f;
  x[48000] = -std::numeric_limits<float>::max();
  RttyParams p;
  auto d = rtty_demod_new(48000, p);
  EXPECT_EQ(decode(d, x), "CQ CQ DE IK0ABC K\n\n");
}

TEST(RttyDemod, SilenceKeepsMarkAndProducesNothing) {
  RttyParams p;
  p.squelch = 0;
  auto d = rtty_demod_new(48000, p);
  std::vector<float> zero(48000, 0.0f);
  EXPECT_EQ(decode(d, zero), "");
  EXPECT_TRUE(d.bit);
  EXPECT_EQ(rtty_demod_process(d, {}), "");
}

TEST(RttyDemod, RetuneKeepsFrameInProgress) {
  RttyParams p;
  p.squelch = 0;
  rttyq::SignalSpec s;
  s.diddle_chars = 2;
  s.silence_s = 0;
  s.lead_idle_s = 0.5;
  // The tones move in the middle of the first data bit of the last character, and the decoder is
  // moved with them at that sample.
  const double bit = 48000 / 45.45;
  const size_t cut = static_cast<size_t>((0.5 * 45.45 + 2 * 7.5 + 7.5 + 1.5) * bit);
  s.hop_at_sample = static_cast<double>(cut);
  for (float move : {50.0f, 61.0f}) {
    s.hop_hz = move;
    auto x = rttyq::synthesise(s, rttyq::rtty_elements(s, {3, 25}));
    auto d = rtty_demod_new(48000, p);
    std::string out = rtty_demod_process(d, std::span(x).first(cut));
    RttyParams q = p;
    q.mark_hz += move;
    q.space_hz += move;
    if (move <= 60)
      rtty_demod_retune(d, q);
    else
      d = rtty_demod_new(48000, q);  // what the receive chain does beyond the retune limits
    EXPECT_EQ(d.mark_hz, q.mark_hz);
    out += rtty_demod_process(d, std::span(x).subspan(cut));
    if (move <= 60)
      EXPECT_EQ(out, "AB");
    else  // the B in flight is lost (a fresh decoder may frame its tail as something else)
      EXPECT_EQ(out.find('B'), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zuv
