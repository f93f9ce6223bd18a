// The encoder's fast quantisation (bounds, early decisions, remembered regions, cost rows) gives
// exactly what the plain rules give: the same gain, magnitudes, regions, tables and bit counts,
// and frames whose budget split between the granules follows the rule.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "audio_quality.h"
#include "mp3enc/filterbank.h"
#include "mp3enc/frame.h"
#include "mp3enc/quantize.h"
#include "reference_quantizer.h"

namespace zuv {
namespace {

using namespace mp3enc;
using namespace mp3test;

// Granules of 576 lines as the encoder makes them from a signal (filter bank, blocks, MDCT).
std::vector<std::array<float, 576>> granules_of(const std::vector<float>& s) {
  const FilterBankTables t = filterbank_tables_new();
  // Each window takes 512 samples but should bring only 32 new ones, so 480 zeros go in front: the
  // first window ends on s[31], the second on s[63].
  std::vector<float> x(480, 0.0f);
  x.insert(x.end(), s.begin(), s.end());
  std::vector<std::array<float, 576>> out;
  SubbandBlock block{}, previous{};
  bool has_previous = false;
  int slot = 0;
  for (std::size_t p = 0; p + 512 <= x.size(); p += 32) {
    analysis_step(t, x.data() + p, block[slot].data());
    if (++slot < kSlots) continue;
    slot = 0;
    // Odd subbands leave a polyphase filter bank with their spectrum reversed, and negating every
    // second slot turns it back. This comes before the block is transformed and stored, so each
    // block is flipped exactly once.
    for (int k = 1; k < kSlots; k += 2)
      for (int sb = 1; sb < kSubbands; sb += 2) block[k][sb] = -block[k][sb];
    // The transform spans two consecutive blocks, so the first block only becomes the previous one
    // and n blocks give n - 1 granules.
    if (has_previous) {
      out.emplace_back();
      mdct_granule(t, previous, block, out.back().data());
    }
    previous = block;
    has_previous = true;
  }
  return out;
}

// A failed ASSERT returns from this helper only, and the calling loop goes on with its next
// budget. Gain and length come first, since a difference there makes the remaining comparisons of
// little use.
void expect_same_granule(const QuantizedGranule& fast, const QuantizedGranule& ref) {
  ASSERT_EQ(fast.global_gain, ref.global_gain);
  ASSERT_EQ(fast.part2_3_length, ref.part2_3_length);
  const RegionLayout &a = fast.layout, &b = ref.layout;
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(a.big_values, b.big_values);
  EXPECT_EQ(a.count1_end, b.count1_end);
  EXPECT_EQ(a.count1table_select, b.count1table_select);
  EXPECT_EQ(a.region0_count, b.region0_count);
  EXPECT_EQ(a.region1_count, b.region1_count);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(a.table_select[r], b.table_select[r]) << "region " << r;
  for (int i = 0; i < 576; ++i) {
    ASSERT_EQ(fast.magnitude[i], ref.magnitude[i]) << "line " << i;
    // A zero line has no sign bit in the bit stream, so the two quantisers may disagree on its
    // flag.
    if (ref.magnitude[i] != 0) {
      ASSERT_EQ(fast.negative[i], ref.negative[i]) << "line " << i;
    }
  }
}

struct Signal {
  std::string name;
  std::vector<float> samples;
};

std::vector<Signal> signals() {
  std::vector<Signal> v;
  v.push_back({"rtty in noise", rtty_in_noise(48000, 7, 0.05)});
  v.push_back({"rtty, little noise", rtty_in_noise(48000, 8, 0.002)});
  v.push_back({"receiver noise", receiver_noise(48000, 0.1, 5)});
  v.push_back({"sine -6 dBFS", sine(1000, 0.5, 24000)});
  v.push_back({"quiet sine", sine(2125, 1e-5, 24000)});
  std::mt19937 rng(4);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> loud(24000);
  for (auto& x : loud) x = 4.0f * g(rng);
  v.push_back({"loud full-band noise", loud});
  std::vector<float> clicks(24000, 0.0f);
  // The clicks alternate, -0.02 at sample 0 and 0.9 at sample 997. As 997 shares no factor with 32
  // or 576, each click falls at another place in its granule.
  for (std::size_t i = 0; i < clicks.size(); i += 997) clicks[i] = (i / 997) % 2 ? 0.9f : -0.02f;
  v.push_back({"sparse clicks", clicks});
  return v;
}

TEST(Mp3Reference, FastQuantisationMatchesThePlainRules) {
  int compared = 0;
  for (const auto& sig : signals()) {
    SCOPED_TRACE(sig.name);
    const auto gr = granules_of(sig.samples);
    for (std::size_t i = 0; i < gr.size(); i += 3) {
      // 1068 is what granule 0 gets in the frame test below. In Layer III part2_3_length is a
      // 12-bit field, so 4095 is the most it can hold and 5000 asks for more.
      for (int budget : {1068, 300, 40, 4095, 5000}) {
        SCOPED_TRACE("granule " + std::to_string(i) + " budget " + std::to_string(budget));
        expect_same_granule(mp3_quantize_granule(gr[i].data(), budget),
                            ref_quantize_granule(gr[i].data(), budget));
        ++compared;
      }
    }
  }
  // Without granules the loops would compare nothing and the test would still pass. The loud noise
  // alone adds 70: 24000 samples give 750 windows, 41 full blocks and 40 granules, of which 14 are
  // taken at five budgets.
  EXPECT_GT(compared, 300);
}

TEST(Mp3Reference, OddLinesMatchThePlainRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 rng(12);
  std::normal_distribution<float> g(0.0f, 1.0f);
  struct Case {
    const char* name;
    std::vector<float> lines;
  };
  std::vector<Case> cases;
  auto base = [&](float scale, int used) {
    std::vector<float> l(576, 0.0f);
    for (int i = 0; i < used; ++i) l[i] = scale * g(rng) / (1.0f + 0.05f * static_cast<float>(i));
    return l;
  };
  cases.push_back({"low lines only", base(1.0f, 3)});
  cases.push_back({"one line", [] { std::vector<float> l(576, 0.0f); l[200] = -0.3f; return l; }()});
  cases.push_back({"ones and zeros", [] {
                     std::vector<float> l(576, 0.0f);
                     for (int i = 0; i < 360; i += 3) l[i] = i % 2 ? 1e-3f : -1e-3f;
                     l[7] = 0.01f;
                     return l;
                   }()});
  cases.push_back({"at the silence threshold", [] { std::vector<float> l(576, 0.0f); l[9] = 1e-9f; return l; }()});
  cases.push_back({"nan among lines", [&] { auto l = base(0.1f, 360); l[4] = nan; l[300] = nan; return l; }()});
  cases.push_back({"infinite line", [&] { auto l = base(0.1f, 360); l[30] = -inf; return l; }()});
  cases.push_back({"huge range", [&] { auto l = base(1e-4f, 360); l[12] = 3e3f; return l; }()});
  cases.push_back({"all lines", [&] {
                     std::vector<float> l(576);
                     for (auto& x : l) x = g(rng);
                     return l;
                   }()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int budget : {1068, 2136, 200}) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      expect_same_granule(mp3_quantize_granule(c.lines.data(), budget),
                          ref_quantize_granule(c.lines.data(), budget));
    }
  }
}

// Granule 0 gets half the main data, granule 1 what granule 0 left.
TEST(Mp3Reference, FrameSplitsTheBudgetAsTheRulesSay) {
  const auto gr = granules_of(rtty_in_noise(48000, 9, 0.1));
  ASSERT_GE(gr.size(), 40u);
  for (std::size_t i = 0; i + 1 < gr.size(); i += 2) {
    const QuantizedGranule g0 = ref_quantize_granule(gr[i].data(), 1068);
    // The rest depends on what granule 0 really used: after 1000 bits, 1136 are left, more than an
    // even half.
    const QuantizedGranule g1 = ref_quantize_granule(gr[i + 1].data(), 2136 - g0.part2_3_length);
    EXPECT_EQ(mp3_write_frame(gr[i].data(), gr[i + 1].data()), mp3_pack_frame(g0, g1)) << "granule " << i;
  }
}

}  // namespace
}  // namespace zuv
