// Spectrum analyser and tuning scope: frame counts, levels, errors, filters and JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vector>

#include "dsp/spectrum/spectrum_analyser.h"
#include "dsp/spectrum/json_floats.h"
#include "dsp/spectrum/tuning_scope.h"

namespace zuv {
namespace {

std::vector<float> sine(std::size_t n, double hz, double rate, double amp = 1.0) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
  return x;
}

// EXPECT_TRUE records a failure but does not stop, and the value is taken straight after it, so
// callers must pass sizes that spectrum_new accepts.
SpectrumAnalyser make(uint64_t n, uint64_t stride, uint32_t rate = 48000) {
  auto a = spectrum_new(n, stride, rate);
  EXPECT_TRUE(a.ok());
  return std::move(a).value();
}

// The accepted rows mark the edges: 1 counts as a power of 2 while 0 does not, and a stride may
// equal the transform size but not exceed it.
TEST(Spectrum, ConstructionChecksSizes) {
  struct Case {
    uint64_t n, stride;
    const char* error;
  } cases[] = {{0, 1, "fft_size must be a power of 2"}, {3, 1, "fft_size must be a power of 2"},
               {1000, 10, "fft_size must be a power of 2"}, {1024, 0, "stride must be in 1..=fft_size"},
               {1024, 1025, "stride must be in 1..=fft_size"}, {1024, 1024, nullptr}, {1, 1, nullptr},
               {2, 1, nullptr}};
  for (const auto& c : cases) {
    auto a = spectrum_new(c.n, c.stride, 48000);
    if (c.error) {
      ASSERT_FALSE(a.ok()) << c.n;
      EXPECT_EQ(a.error(), c.error);
    } else {
      EXPECT_TRUE(a.ok()) << c.n;
    }
  }
}

// The first frame needs n samples and each later one 1024 more, giving 1 + (48000 - n) / 1024
// rounded down. For 4096 that is 1 + 42 = 43.
TEST(Spectrum, FrameCountsFromOneSecond) {
  const std::vector<float> x(48000, 0.0f);
  struct Case {
    uint64_t n;
    std::size_t frames;
  } cases[] = {{4096, 43}, {8192, 39}, {16384, 31}};
  for (const auto& c : cases) {
    auto a = make(c.n, 1024);
    // In radio-sized frames of 1024, then the same in one push.
    std::size_t count = 0;
    // 48000 is not a multiple of 1024, so the last block has 896 samples; the min keeps subspan
    // inside the data.
    for (std::size_t pos = 0; pos < x.size(); pos += 1024)
      count += spectrum_push(a, std::span(x).subspan(pos, std::min<std::size_t>(1024, x.size() - pos))).size();
    EXPECT_EQ(count, c.frames) << c.n;
    auto b = make(c.n, 1024);
    auto frames = spectrum_push(b, x);
    ASSERT_EQ(frames.size(), c.frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].seq, i);
      EXPECT_EQ(frames[i].mags_db.size(), c.n / 2);
      EXPECT_EQ(frames[i].fft_size, c.n);
      EXPECT_EQ(frames[i].sample_rate, 48000u);
    }
  }
}

TEST(Spectrum, PendingSamplesWait) {
  auto a = make(1024, 512);
  EXPECT_TRUE(spectrum_push(a, std::vector<float>(1023, 0.0f)).empty());
  EXPECT_EQ(spectrum_push(a, std::vector<float>(1, 0.0f)).size(), 1u);
  auto b = make(1024, 512);
  auto frames = spectrum_push(b, std::vector<float>(3 * 1024, 0.0f));
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames.back().seq, 4u);
  // Five frames use up 5 * 512 = 2560 of the 3072 samples. The 512 left are the overlap that the
  // next frame starts with.
  EXPECT_EQ(b.pending.size(), 512u);
  auto c = make(2048, 2048);
  EXPECT_EQ(spectrum_push(c, std::vector<float>(2048, 0.0f)).size(), 1u);
  EXPECT_TRUE(c.pending.empty());
}

TEST(Spectrum, SilenceAndFullScaleSineLevels) {
  auto a = make(4096, 1024);
  auto frames = spectrum_push(a, std::vector<float>(4096, 0.0f));
  ASSERT_EQ(frames.size(), 1u);
  // Silence must give a finite floor; the plain logarithm of zero would be minus infinity.
  for (float v : frames[0].mags_db) ASSERT_NEAR(v, -240.0f, 0.01f);
  auto b = make(4096, 1024);
  // The tone sits exactly on the centre of bin 181, about 2121 Hz, so its level is read from one
  // bin without loss between bins.
  const int k = 181;
  auto s = spectrum_push(b, sine(4096, k * 48000.0 / 4096.0, 48000));
  ASSERT_EQ(s.size(), 1u);
  // A real sine splits evenly between positive and negative frequency, so full scale reads 20 *
  // log10(0.5) = -6.02 dB once the window's own gain is taken out.
  EXPECT_NEAR(s[0].mags_db[k], -6.02f, 0.05f);
  EXPECT_LT(s[0].mags_db[k + 10], -60.0f);
}

TEST(Spectrum, WindowIsSymmetricHann) {
  auto a = make(8, 8);
  EXPECT_EQ(a.window.front(), 0.0f);
  // Both ends are zero in the symmetric form, which divides by N - 1. The periodic form would end
  // at about 0.146 for eight points.
  EXPECT_NEAR(a.window.back(), 0.0f, 1e-7f);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(a.window[i], a.window[7 - i], 1e-6f);
}

TEST(Spectrum, JsonForm) {
  SpectrumFrame f{{-240.0f, 45.45f, -6.5f}, 8, 48000, 12};
  EXPECT_EQ(spectrum_frame_json(f), R"({"mags_db":[-240,45.45,-6.5],"fft_size":8,"sample_rate":48000,"seq":12})");
  SpectrumFrame bad{{NAN, INFINITY}, 4, 48000, 0};
  EXPECT_EQ(spectrum_frame_json(bad), R"({"mags_db":[null,null],"fft_size":4,"sample_rate":48000,"seq":0})");
  // The temporary analyser lives until the end of this full expression, long enough for the push.
  // Its 4096 samples complete exactly one frame, whose lower half gives the 2048 values checked
  // below.
  auto frames = spectrum_push(*spectrum_new(4096, 1024, 48000).operator->(), sine(4096, 1000, 48000));
  auto parsed = nlohmann::json::parse(spectrum_frame_json(frames.at(0)));
  EXPECT_EQ(parsed["mags_db"].size(), 2048u);
}

TEST(Scope, FiltersAndFrames) {
  EXPECT_NEAR(std::sin(2 * M_PI * 50.0 / 48000) / (2 * 1.0) / (1 + std::sin(2 * M_PI * 50.0 / 48000) / 2),
              scope_bandpass(48000, 50).b0, 1e-15);  // Q = 1, not 0.5
  // 21.25 is 2125 / 100, a passband 100 Hz wide. By that rule 50 Hz would get Q = 0.5, but the
  // check above expects 1, so Q has a lower bound.
  const double w0 = 2 * M_PI * 2125.0 / 48000, alpha = std::sin(w0) / (2 * 21.25);
  EXPECT_NEAR(scope_bandpass(48000, 2125).b0, alpha / (1 + alpha), 1e-15);

  auto s = scope_new(48000, 2125, 2295);
  EXPECT_TRUE(scope_push(s, std::vector<float>(1023, 0.0f)).empty());
  // One point is kept for every two samples: 1023 samples leave 511 points waiting, and one more
  // sample completes a frame of 512.
  EXPECT_EQ(s.xs.size(), 511u);
  EXPECT_EQ(scope_push(s, std::vector<float>(1, 0.0f)).size(), 1u);
  auto t = scope_new(48000, 2125, 2295);
  auto frames = scope_push(t, std::vector<float>(48000, 0.0f));
  EXPECT_EQ(frames.size(), 46u);
  // 46 frames take 47104 samples; the remaining 896 wait as 448 points.
  EXPECT_EQ(t.xs.size(), (48000 - 46 * 1024) / 2);
  for (const auto& f : frames) {
    EXPECT_EQ(f.xs.size(), 512u);
    EXPECT_EQ(f.ys.size(), 512u);
  }
}

TEST(Scope, MarkToneOnXSpaceToneOnY) {
  auto peak = [](const std::vector<float>& v) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
  };
  for (bool mark : {true, false}) {
    auto s = scope_new(48000, 2125, 2295);
    auto frames = scope_push(s, sine(48000, mark ? 2125 : 2295, 48000, 0.5));
    // The last frame is taken so that the narrow filters have settled; the early ones still show
    // them ringing up.
    const auto& f = frames.back();
    const float xs = peak(f.xs), ys = peak(f.ys);
    if (mark) {
      EXPECT_NEAR(xs, 0.5f, 0.02f);
      // A filter 100 Hz wide passes roughly 0.27 to 0.29 of a tone 170 Hz from its centre, so this
      // bound is tight, and a wider passband would break it.
      EXPECT_LT(ys, 0.3f * xs);
    } else {
      EXPECT_NEAR(ys, 0.5f, 0.02f);
      EXPECT_LT(xs, 0.3f * ys);
    }
  }
  ScopeFrame f{{1.5f, -0.25f}, {0.0f, 2.0f}};
  EXPECT_EQ(scope_frame_json(f), R"({"xs":[1.5,-0.25],"ys":[0,2]})");
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

// The fast writer of spectrum arrays gives fmt's shortest form, byte for byte (a sample here; every
// finite float was compared once when the writer was made).
TEST(SpectrumJson, FloatsAreWrittenInFmtsShortestForm) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> db(-260.0f, 60.0f);
  std::uniform_int_distribution<uint32_t> bits;
  // Chosen edge cases: the sign of negative zero, the smallest denormal at 1e-45f, and neighbours
  // on both sides of powers of ten where the notation may change between plain and exponent form.
  std::vector<float> values = {0.0f, -0.0f, 1e-4f, 9.99999e-5f, 1e7f, 9999999.0f, 9.9999e15f, 1e16f, 1e-45f, -3e-38f, 1e38f, -1e-4f, 45.45f, -240.0f, 0.1f};
  for (int i = 0; i < 200000; ++i) values.push_back(db(rng));
  for (int k = -1000000; k <= 1000000; ++k) values.push_back(static_cast<float>(k) / 10.0f);  // every 0.1 dB step
  // Random bit patterns spread over the whole exponent range, which the dB values hardly touch.
  // NaN and infinity are left out because fmt spells them as words, which JSON numbers cannot
  // hold.
  for (int i = 0; i < 200000; ++i) {
    const uint32_t b = bits(rng);
    float f;
    std::memcpy(&f, &b, 4);
    if (std::isfinite(f)) values.push_back(f);
  }
  std::string fast;
  append_float_array(fast, values);
  std::string slow = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) slow += ',';
    slow += fmt::format("{}", values[i]);
  }
  slow += "]";
  // Comparing the joined text also checks the commas and brackets, and one differing digit among
  // the more than two million values fails the test.
  EXPECT_EQ(fast, slow);
}

}  // namespace
}  // namespace zuv
