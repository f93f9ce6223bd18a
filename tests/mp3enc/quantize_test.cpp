// Gain search, region layout and Huffman writing agree: the counted bits are the written bits, and
// the written bits read back (with the published tables) as the magnitudes and signs.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "frame_reader.h"
#include "mp3enc/frame.h"
#include "mp3enc/huffman_tables.h"
#include "mp3enc/quantize.h"

namespace zuv {
namespace {

using namespace mp3enc;

using mp3test::BitReader;

// Grows the word bit by bit and compares it with every entry of the current length. The first
// match is the answer because no code is a prefix of another. The result is the entry index, x *
// xlen + y for a pair; without a match in 19 bits the test fails and 0 comes back.
std::uint32_t read_code(BitReader& r, const HuffTable& h) {
  std::uint32_t word = 0;
  for (int len = 1; len <= 19; ++len) {
    word = (word << 1) | r.get(1);
    for (int i = 0; i < h.xlen * h.xlen; ++i)
      if (h.lengths[i] == len && h.codes[i] == word) return static_cast<std::uint32_t>(i);
  }
  ADD_FAILURE() << "no code word";
  return 0;
}

// Reads a granule's Huffman data back as a decoder does, up to part2_3_length bits.
void read_back(const std::vector<std::uint8_t>& buf, const QuantizedGranule& g, std::uint32_t* mag,
               std::uint8_t* neg) {
  BitReader r(buf.data(), buf.size());
  const RegionLayout& L = g.layout;
  const int bv = 2 * L.big_values;
  // The stored counts are one less than the number of bands, hence + 1 here and + 2 for both
  // regions together. Clamping to bv leaves the later regions empty when the big values end early.
  const int e0 = std::min(bv, kSfbLong48k[L.region0_count + 1]);
  const int e1 = std::min(bv, kSfbLong48k[L.region0_count + L.region1_count + 2]);
  for (int i = 0; i < bv; i += 2) {
    const int t = L.table_select[i < e0 ? 0 : i < e1 ? 1 : 2];
    const HuffTable& h = kHuffTables[t];
    std::uint32_t v[2] = {0, 0};
    // Table 0 has no codes: its pairs take no bits and stay zero.
    if (h.xlen) {
      const std::uint32_t idx = read_code(r, h);
      v[0] = idx / h.xlen;
      v[1] = idx % h.xlen;
    }
    for (int k = 0; k < 2; ++k) {
      // Bit order matters: the linbits and sign of the first value come before those of the
      // second. Only 15 is an escape, so 22 in table 18 (3 linbits) is read as 15 + 7.
      if (h.linbits && v[k] == 15) v[k] += r.get(h.linbits);
      mag[i + k] = v[k];
      neg[i + k] = v[k] ? static_cast<std::uint8_t>(r.get(1)) : 0;
    }
  }
  int i = bv;
  // No field counts the quadruples, so only part2_3_length ends this loop; the 576 bound keeps the
  // writes inside the arrays.
  while (r.pos() < static_cast<std::size_t>(g.part2_3_length) && i + 4 <= 576) {
    std::uint32_t idx;
    if (L.count1table_select) {
      // Table B stores the four bits inverted: the word 1111 gives 15 - 15 = 0, four zero lines.
      idx = 15 - r.get(4);
    } else {
      std::uint16_t codes[16];
      for (int k = 0; k < 16; ++k) codes[k] = kCount1ACodes[k];
      // An xlen of 4 makes read_code search 4 * 4 = 16 entries, which here stand for quadruples
      // instead of pairs.
      const HuffTable a{4, 0, codes, kCount1ALengths};
      idx = read_code(r, a);
    }
    // The highest index bit belongs to the lowest line: index 8 means 1, 0, 0, 0.
    const std::uint32_t q[4] = {idx >> 3 & 1, idx >> 2 & 1, idx >> 1 & 1, idx & 1};
    for (int k = 0; k < 4; ++k) {
      mag[i + k] = q[k];
      neg[i + k] = q[k] ? static_cast<std::uint8_t>(r.get(1)) : 0;
    }
    i += 4;
  }
  // A last code word running past the declared length shows up here, since the loop only checks
  // the position between quadruples.
  EXPECT_EQ(r.pos(), static_cast<std::size_t>(g.part2_3_length));
}

// Ties three lengths together: bits counted by the layout, bits written, and part2_3_length. Signs
// are compared for nonzero lines only, because a zero has no sign bit in the stream.
void expect_round_trip(const QuantizedGranule& g) {
  std::vector<std::uint8_t> buf(4096, 0);
  BitWriter w(buf.data(), buf.size());
  mp3_huffman_big_values(w, g);
  ASSERT_EQ(w.bit_position(), g.layout.bits);
  ASSERT_EQ(static_cast<std::uint32_t>(g.part2_3_length), g.layout.bits);
  std::uint32_t mag[576] = {};
  std::uint8_t neg[576] = {};
  read_back(buf, g, mag, neg);
  for (int i = 0; i < 576; ++i) {
    ASSERT_EQ(mag[i], g.magnitude[i]) << "line " << i;
    if (mag[i]) {
      ASSERT_EQ(neg[i], g.negative[i]) << "line " << i;
    }
  }
}

// Zero lines also get random sign flags, so a writer that emitted a sign for a zero would fail the
// round trip. At most 576 values fit.
QuantizedGranule granule_of(const std::vector<std::uint32_t>& m, std::uint32_t seed) {
  QuantizedGranule g;
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < m.size(); ++i) {
    g.magnitude[i] = m[i];
    g.negative[i] = rng() & 1u;
  }
  g.layout = mp3_count1_regions(g.magnitude.data());
  g.part2_3_length = static_cast<int>(g.layout.bits);
  return g;
}

TEST(Mp3Quantize, CountedBitsAreWrittenAndReadBack) {
  std::mt19937 rng(5);
  // Shapes: sparse ones, small values only, values around the table edges, escapes, full range.
  const std::uint32_t tops[] = {1, 2, 3, 5, 7, 15, 16, 22, 40, 300, 8206};
  for (std::uint32_t top : tops) {
    for (int n : {3, 5, 20, 100, 359}) {
      std::vector<std::uint32_t> m(576, 0);
      for (int i = 0; i < n; ++i) {
        const std::uint32_t r = rng();
        m[i] = (r % 3 == 0) ? 0 : (r >> 4) % (top + 1);
      }
      // The random values may all miss the top, so one line is set to it to make sure the intended
      // table range is exercised.
      m[rng() % n] = top;
      SCOPED_TRACE("top " + std::to_string(top) + ", lines " + std::to_string(n));
      expect_round_trip(granule_of(m, rng()));
    }
  }
}

TEST(Mp3Quantize, RegionLayoutCases) {
  struct Case {
    std::vector<std::uint32_t> m;
    int big_values;
    int count1_end;
  } cases[] = {
      {{}, 0, 0},                    // all zero
      {{1}, 1, 2},                   // fewer than 3 lines: no count1 region
      {{0, 0, 1}, 0, 4},             // count1 reaches line 0
      {{2, 0, 0, 1, 1, 0}, 1, 6},    // a big value, then one quadruple
      {{1, 1, 2, 1, 1, 1, 1}, 2, 8}, // the 2 keeps lines 0..3 out of count1
      {{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 2, 16},  // count1 stops above the 3
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> m = c.m;
    m.resize(576, 0);
    const RegionLayout r = mp3_count1_regions(m.data());
    EXPECT_EQ(r.big_values, c.big_values) << ::testing::PrintToString(c.m);
    EXPECT_EQ(r.count1_end, c.count1_end) << ::testing::PrintToString(c.m);
    expect_round_trip(granule_of(m, 1));
  }
  std::vector<std::uint32_t> zero(576, 0);
  EXPECT_EQ(mp3_count1_regions(zero.data()).bits, 0u);
}

TEST(Mp3Quantize, TableChoiceFollowsTheLargestValue) {
  // The table bounds are looser than what can hold the value: for 22 they admit table 17, which
  // reaches only 15 + 3 = 18. The huff_table_max_value check below rules that out.
  struct Case {
    std::uint32_t top;
    int lowest, highest;
  } cases[] = {{1, 1, 9}, {2, 2, 9}, {3, 5, 9}, {5, 7, 12}, {7, 10, 15}, {15, 13, 15},
               {16, 16, 31}, {22, 17, 31}, {8206, 23, 31}};
  for (const auto& c : cases) {
    std::uint32_t m[576] = {};
    for (int i = 0; i < 40; ++i) m[i] = (i * 7) % (c.top + 1);
    // The pattern alone need not reach the top: for 8206 it stops at 39 * 7 = 273.
    m[11] = c.top;
    const TableChoice t = mp3_choose_table(m, 0, 20);
    EXPECT_GE(t.table, c.lowest) << c.top;
    EXPECT_LE(t.table, c.highest) << c.top;
    EXPECT_GE(huff_table_max_value(t.table), static_cast<int>(c.top)) << c.top;
    EXPECT_LT(t.bits, kUncodablePairBits) << c.top;
  }
  std::uint32_t zeros[576] = {};
  EXPECT_EQ(mp3_choose_table(zeros, 0, 10).table, 0);
  EXPECT_EQ(mp3_choose_table(zeros, 0, 10).bits, 0u);
}

TEST(Mp3Quantize, SilentAndUncodableGranules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> quiet(576, 0.0f);
  // Nonzero, yet expected to be treated as silence; ref_quantize_granule draws that line at 1e-9.
  quiet[3] = 5e-10f;
  std::vector<float> nans(576, nan);
  for (const auto* lines : {&quiet, &nans}) {
    const QuantizedGranule g = mp3_quantize_granule(lines->data(), 1068);
    EXPECT_EQ(g.global_gain, 0);
    EXPECT_EQ(g.part2_3_length, 0);
    EXPECT_EQ(g.layout.big_values, 0);
    EXPECT_EQ(g.layout.count1table_select, 1);
  }
  // Values no gain can bring within 8206 steps: written as zeros, never converted blindly.
  std::vector<float> inf_line(576, 0.01f);
  inf_line[10] = inf;
  std::vector<float> huge(576, 0.0f);
  // By the rule in ref_quantise, 1e20 becomes 1e15 after the 0.75 power, and gain 255 divides that
  // by only about 350, still far above 8206.
  huge[20] = -1e20f;
  for (const auto* lines : {&inf_line, &huge}) {
    const QuantizedGranule g = mp3_quantize_granule(lines->data(), 1068);
    EXPECT_EQ(g.part2_3_length, 0);
    for (auto m : g.magnitude) ASSERT_EQ(m, 0u);
  }
  // A not-a-number line among ordinary ones quantises to 0; the rest is coded.
  std::vector<float> mixed(576, 0.0f);
  mixed[5] = nan;
  mixed[6] = 0.5f;
  const QuantizedGranule g = mp3_quantize_granule(mixed.data(), 1068);
  EXPECT_EQ(g.magnitude[5], 0u);
  EXPECT_GT(g.magnitude[6], 0u);
  expect_round_trip(g);
}

TEST(Mp3Quantize, GainSearchRespectsTheBudget) {
  std::mt19937 rng(11);
  std::normal_distribution<float> n(0.0f, 1.0f);
  for (float scale : {1e-6f, 1e-3f, 1.0f, 1e3f, 1e6f}) {
    std::vector<float> lines(576, 0.0f);
    for (int i = 0; i < 360; ++i) lines[i] = n(rng) * scale;
    // Budget 0 leaves room only for an all-zero granule, while 5000 exceeds the 4095 that the
    // 12-bit length field can hold, so there the fixed cap must apply.
    for (int budget : {0, 40, 1068, 2136, 5000}) {
      const QuantizedGranule g = mp3_quantize_granule(lines.data(), budget);
      SCOPED_TRACE("scale " + std::to_string(scale) + " budget " + std::to_string(budget));
      EXPECT_LE(g.part2_3_length, std::min(budget, kMaxPart23Bits));
      for (auto m : g.magnitude) ASSERT_LE(m, kMaxQuantised);
      expect_round_trip(g);
    }
  }
}

}  // namespace
}  // namespace zuv
