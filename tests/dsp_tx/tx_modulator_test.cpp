#include "dsp/tx/tx_modulator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/rtty/baudot.h"

namespace zuv {
namespace {

// Samples produced before the modulator is done (the first silent sample after the tail ends it).
uint64_t samples_until_done(TxModulator& m, std::vector<float>* keep = nullptr) {
  std::vector<float> out;
  uint64_t n = 0;
  while (true) {
    out.clear();
    tx_mod_fill(m, 1, out);
    if (m.done) return n;
    if (keep) keep->push_back(out[0]);
    ++n;
  }
}

TxModulator fixed(std::string_view text, uint32_t delay_ms = 0, uint32_t preamble_ms = 200) {
  auto m = tx_mod_new(45.45f, 2125, 2295, tx_lead_in_samples(delay_ms), preamble_ms * 48);
  tx_mod_append_text(m, text);
  m.finishing = true;
  return m;
}

TEST(TxModulator, SampleCountsUntilDone) {
  struct Case {
    const char* text;
    uint32_t delay_ms, preamble_ms;
    uint64_t samples;
  } cases[] = {
      {"CQ", 0, 200, 36098},      {"C", 0, 200, 27649},   {"5NN 5NN", 0, 200, 112138},
      {"CQ", 100, 200, 40898},    {"CQ", 0, 150, 33698},  {"CQ", 300, 200, 36098 + 9600},
      {"%@<", 0, 200, 9600 + 9600},  // nothing encodable: preamble straight into the tail
  };
  for (const auto& c : cases) {
    auto m = fixed(c.text, c.delay_ms, c.preamble_ms);
    std::vector<float> x;
    EXPECT_EQ(samples_until_done(m, &x), c.samples) << c.text << " " << c.delay_ms;
    if (c.delay_ms == 100) {
      for (size_t i = 0; i < 4800; ++i) ASSERT_EQ(x[i], 0.0f) << i;
      EXPECT_NE(x[4801], 0.0f);
    }
  }
}

TEST(TxModulator, FillAlwaysAppendsExactlyCount) {
  auto m = fixed("CQ", 100);
  std::vector<float> out;
  uint64_t total = 0;
  for (uint64_t n : {1u, 4799u, 2u, 9600u, 333u, 20000u, 30000u, 5u, 0u, 7u}) {
    tx_mod_fill(m, n, out);
    total += n;
    ASSERT_EQ(out.size(), total);
  }
  EXPECT_TRUE(m.done);
  EXPECT_EQ(out.back(), 0.0f);
}

// Codes of the characters queued, read back from the bit queue (start 0, 5 bits, stop 1 1).
std::vector<int> queued_codes(const TxModulator& m) {
  std::vector<int> codes;
  for (size_t i = 0; i + 8 <= m.bits.size(); i += 8) {
    EXPECT_EQ(m.bits[i], 0);
    EXPECT_EQ(m.bits[i + 6], 1);
    EXPECT_EQ(m.bits[i + 7], 1);
    int c = 0;
    for (int k = 0; k < 5; ++k) c |= m.bits[i + 1 + k] << k;
    codes.push_back(c);
  }
  return codes;
}

TEST(TxModulator, EncodingWithShifts) {
  const int F = kBaudotFigs, L = kBaudotLtrs;
  struct Case {
    const char* text;
    std::vector<int> codes;
    std::u32string echo;
  } cases[] = {
      {"ab", {3, 25}, U"AB"},
      {"A1", {3, F, 23}, U"A1"},
      {"599 TU", {F, 16, 24, 24, L, 4, 16, 7}, U"599 TU"},
      {"5NN 5NN", {F, 16, L, 12, 12, 4, F, 16, L, 12, 12}, U"5NN 5NN"},
      {"CQ\n", {14, 23, 8, 2}, U"CQ\n"},
      {"1\n2", {F, 23, 8, 2, 19}, U"1\n2"},  // line feed keeps figures
      {"\r", {8}, U"\r"},
      {"%@<\u00e9", {}, U""},
  };
  for (const auto& c : cases) {
    auto m = tx_mod_new(45.45f, 2125, 2295, 0, 0);
    tx_mod_append_text(m, c.text);
    EXPECT_EQ(queued_codes(m), c.codes) << c.text;
    EXPECT_EQ(m.bits_queued, m.bits.size());
    std::u32string echo;
    uint64_t prev = 0;
    for (auto& [pos, ch] : m.echo) {
      EXPECT_TRUE(echo.empty() || pos > prev);
      prev = pos;
      echo += ch;
      EXPECT_EQ(m.bits[pos], 0);  // the entry points at the character's own start bit
    }
    EXPECT_EQ(echo, c.echo) << c.text;
  }
}

TEST(TxModulator, EchoInSendingOrderOncePerCharacter) {
  auto m = fixed("CQ\n");
  std::vector<float> out;
  std::u32string seen;
  tx_mod_fill(m, 9600 + 1000, out);  // preamble and most of the initial mark bit
  EXPECT_EQ(tx_mod_take_sent(m), U"");
  while (!m.done) {
    tx_mod_fill(m, 960, out);
    seen += tx_mod_take_sent(m);
  }
  EXPECT_EQ(seen, U"CQ\n");
  EXPECT_EQ(tx_mod_take_sent(m), U"");
}

TEST(TxModulator, AppendRules) {
  auto m = tx_mod_new(45.45f, 2125, 2295, 0, 0);
  const auto t0 = m.last_append;
  tx_mod_append_text(m, "");
  EXPECT_EQ(m.last_append, t0);
  EXPECT_TRUE(m.bits.empty());
  // Idle: after the initial mark bit, LTRS characters for ever.
  std::vector<float> out;
  tx_mod_fill(m, 30000, out);
  EXPECT_GE(m.bits_queued, 8u * 3);
  EXPECT_EQ(m.bits_queued % 8, 0u);
  // Text while finishing but before the tail is still sent.
  m.finishing = true;
  tx_mod_append_text(m, "E");
  std::u32string seen;
  while (!m.done) {
    tx_mod_fill(m, 100, out);
    seen += tx_mod_take_sent(m);
  }
  EXPECT_EQ(seen, U"E");
  ASSERT_TRUE(m.tail_started);
  const auto q = m.bits_queued;
  tx_mod_append_text(m, "MORE");
  EXPECT_EQ(m.bits_queued, q);
}

// Which tone a stretch of samples carries: correlation energy at mark against space.
bool is_mark(const std::vector<float>& x, size_t from, size_t to) {
  double e[2] = {0, 0};
  const double hz[2] = {2125, 2295};
  for (int t = 0; t < 2; ++t) {
    double re = 0, im = 0;
    for (size_t n = from; n < to; ++n) {
      re += x[n] * std::cos(2 * M_PI * hz[t] * static_cast<double>(n) / 48000);
      im += x[n] * std::sin(2 * M_PI * hz[t] * static_cast<double>(n) / 48000);
    }
    e[t] = re * re + im * im;
  }
  return e[0] > e[1];
}

TEST(TxModulator, IdleIsOneMarkBitThenLtrsOnTheAir) {
  // Nothing appended, not finishing: after the preamble one mark bit, then LTRS characters, each
  // one space bit and seven mark bits, on the bit clock of 48000/45.45 samples.
  auto m = tx_mod_new(45.45f, 2125, 2295, 0, 9600);
  std::vector<float> x;
  tx_mod_fill(m, 9600, x);
  const double spb = 48000.0 / 45.45;
  const int bits = 1 + 8 * 4;
  tx_mod_fill(m, static_cast<uint64_t>(bits * spb) + 10, x);
  for (int b = 0; b < bits; ++b) {
    // The middle half of each bit, clear of the boundaries.
    const auto from = 9600 + static_cast<size_t>((b + 0.25) * spb);
    const auto to = 9600 + static_cast<size_t>((b + 0.75) * spb);
    const bool want_mark = b == 0 || (b - 1) % 8 != 0;
    EXPECT_EQ(is_mark(x, from, to), want_mark) << "bit " << b;
  }
  EXPECT_TRUE(m.echo.empty());
  EXPECT_EQ(tx_mod_take_sent(m), U"");
}

TEST(TxModulator, PhaseContinuousAcrossBitChanges) {
  auto m = fixed("RYRYRY 599");
  std::vector<float> x;
  samples_until_done(m, &x);
  // Largest step a 2295 Hz sine of peak 1 makes between samples, with a little slack.
  const float max_step = 2.0f * std::sin(3.14159265f * 2295.0f / 48000.0f) * 1.001f;
  for (size_t i = 1; i < x.size(); ++i)
    ASSERT_LE(std::fabs(x[i] - x[i - 1]), max_step) << i;
  EXPECT_LE(m.phase, 6.2831855f);
}

}  // namespace
}  // namespace zuv
