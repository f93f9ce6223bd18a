// The noise blanker on clicks, level rises, warm-up and block boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/nb/noise_blanker.h"

namespace zuv {
namespace {

std::vector<float> noise(std::size_t n, float sigma, uint64_t seed = 7) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> g(0.0f, sigma);
  std::vector<float> x(n);
  for (float& v : x) v = g(rng);
  return x;
}

std::vector<float> blanked(std::vector<float> x, uint32_t rate = 48000) {
  auto nb = noise_blanker_new(rate, 8.0f, 1.0f, 2.0f, 6.0f);
  noise_blanker_process(nb, x);
  return x;
}

TEST(NoiseBlanker, CountsFollowTheSampleRate) {
  struct Case {
    uint32_t rate;
    uint64_t pre, post, max, taper, margin, delay;
  } cases[] = {{48000, 48, 96, 288, 14, 24, 360}, {44100, 44, 88, 264, 13, 22, 330}, {8000, 8, 16, 48, 2, 4, 60}};
  for (const auto& c : cases) {
    auto nb = noise_blanker_new(c.rate, 8.0f, 1.0f, 2.0f, 6.0f);
    EXPECT_EQ(nb.pre_guard, c.pre) << c.rate;
    EXPECT_EQ(nb.post_guard, c.post) << c.rate;
    EXPECT_EQ(nb.max_len, c.max) << c.rate;
    EXPECT_EQ(nb.taper, c.taper) << c.rate;
    EXPECT_EQ(nb.margin, c.margin) << c.rate;
    EXPECT_EQ(nb.delay_len, c.delay) << c.rate;
  }
  // Durations below one sample still count as one.
  auto tiny = noise_blanker_new(1000, 8.0f, 0.1f, 0.1f, 0.1f);
  EXPECT_EQ(tiny.pre_guard, 1u);
  EXPECT_EQ(tiny.taper, 1u);
}

TEST(NoiseBlanker, OutputIsTheInputDelayedAndStartsWithZeros) {
  auto x = noise(20000, 0.05f);
  auto y = blanked(x);
  for (std::size_t i = 0; i < 360; ++i) ASSERT_EQ(y[i], 0.0f) << i;
  for (std::size_t i = 360; i < y.size(); ++i) ASSERT_EQ(y[i], x[i - 360]) << i;
}

TEST(NoiseBlanker, ClickIsSilencedWithGuardsAndRamps) {
  auto x = noise(30000, 0.01f);
  for (int k = 0; k < 3; ++k) x[10000 + k] = 1.0f;
  auto y = blanked(x);
  // Find the silenced stretch in the output (input sample numbers = output index - 360).
  std::size_t first_zero = 0, last_zero = 0;
  for (std::size_t i = 360; i < y.size(); ++i)
    if (y[i] == 0.0f && x[i - 360] != 0.0f) {
      if (!first_zero) first_zero = i - 360;
      last_zero = i - 360;
    }
  ASSERT_GT(first_zero, 0u);
  // About 1 ms (48 samples) before the click, until 2 ms (96) after the fast level decayed.
  EXPECT_GE(first_zero, 10000u - 48u);
  EXPECT_LE(first_zero, 10000u - 40u);
  EXPECT_GE(last_zero, 10002u + 96u);
  EXPECT_LE(last_zero, 10002u + 96u + 60u);
  // Linear ramps of 14 samples on both sides; untouched beyond them.
  for (std::size_t k = 1; k < 14; ++k) {
    const std::size_t d = first_zero - k;
    EXPECT_NEAR(y[d + 360], x[d] * static_cast<float>(k) / 14.0f, 1e-6f) << k;
    const std::size_t e = last_zero + k;
    EXPECT_NEAR(y[e + 360], x[e] * static_cast<float>(k) / 14.0f, 1e-6f) << k;
  }
  EXPECT_EQ(y[first_zero - 15 + 360], x[first_zero - 15]);
  EXPECT_EQ(y[last_zero + 15 + 360], x[last_zero + 15]);
}

TEST(NoiseBlanker, LongLevelRiseIsTakenAsTheNewLevel) {
  auto x = noise(30000, 0.01f);
  // A tone at eight times the background for 10 ms: longer than an impulse may last.
  const float level = 8.0f * 0.01f * 1.6f;
  for (std::size_t n = 10000; n < 10480; ++n) x[n] += level * static_cast<float>(std::sin(0.3 * static_cast<double>(n)));
  auto nb = noise_blanker_new(48000, 8.0f, 1.0f, 2.0f, 6.0f);
  std::vector<float> y = x;
  noise_blanker_process(nb, std::span(y).first(10000 + 288 + 20));
  // Right after the abandoned impulse the slow level was set to the fast one.
  EXPECT_FALSE(nb.impulse_start.has_value());
  EXPECT_GT(nb.noise, 3.0f * 0.01f);
  noise_blanker_process(nb, std::span(y).subspan(10000 + 288 + 20));
  for (std::size_t n = 10000; n < 10480; ++n) ASSERT_EQ(y[n + 360], x[n]) << n;
}

TEST(NoiseBlanker, CloseClicksFormOneInterval) {
  auto x = noise(30000, 0.01f);
  x[10000] = 1.0f;
  auto nb = noise_blanker_new(48000, 8.0f, 1.0f, 2.0f, 6.0f);
  noise_blanker_process(nb, std::span(x).first(10000 + 140));
  ASSERT_EQ(nb.intervals.size(), 1u);
  const auto first = nb.intervals.front();
  // A second click whose interval starts within the taper of the first one's end.
  const std::size_t second = first.second + 10 + 48;
  ASSERT_GT(second, 10140u);
  std::vector<float> rest(x.begin() + 10140, x.end());
  rest[second - 10140] = 1.0f;
  noise_blanker_process(nb, std::span(rest).first(second - 10140 + 300));
  ASSERT_EQ(nb.intervals.size(), 1u);
  EXPECT_EQ(nb.intervals.front().first, first.first);
  EXPECT_GT(nb.intervals.front().second, first.second);
}

TEST(NoiseBlanker, NoImpulseDuringWarmUpOrSilence) {
  auto x = noise(2000, 0.01f);
  x[100] = 1.0f;
  x[238] = 1.0f;
  auto nb = noise_blanker_new(48000, 8.0f, 1.0f, 2.0f, 6.0f);
  noise_blanker_process(nb, x);
  EXPECT_TRUE(nb.intervals.empty());
  // Digital silence keeps the slow level at 0: a click in it is never taken as an impulse.
  std::vector<float> s(20000, 0.0f);
  s[5000] = 1.0f;
  auto quiet = noise_blanker_new(48000, 8.0f, 1.0f, 2.0f, 6.0f);
  noise_blanker_process(quiet, std::span(s).first(5000));
  EXPECT_EQ(quiet.noise, 0.0f);
  noise_blanker_process(quiet, std::span(s).subspan(5000));
  EXPECT_TRUE(quiet.intervals.empty());
  EXPECT_FALSE(quiet.impulse_start.has_value());
}

TEST(NoiseBlanker, BlockBoundariesDoNotMatter) {
  auto x = noise(40000, 0.02f);
  for (std::size_t n : {5000u, 12000u, 12050u, 30000u}) x[n] = 0.9f;
  auto whole = blanked(x);
  auto nb = noise_blanker_new(48000, 8.0f, 1.0f, 2.0f, 6.0f);
  auto parts = x;
  std::size_t pos = 0;
  for (std::size_t len : {1u, 359u, 1024u, 0u, 7777u, 40000u}) {
    const std::size_t n = std::min(len, parts.size() - pos);
    noise_blanker_process(nb, std::span(parts).subspan(pos, n));
    pos += n;
  }
  EXPECT_EQ(parts, whole);
}

}  // namespace
}  // namespace zuv
