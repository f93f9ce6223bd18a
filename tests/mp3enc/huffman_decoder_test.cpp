// A real decoder reads every code word of every table as the value we meant: the same values
// coded once with the table under test and once with an unrelated table must decode (ffmpeg) to
// identical audio. Covers all entries, linbits and sign bits, and both count1 tables.
#include <cstring>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "mp3enc/frame.h"
#include "mp3enc/huffman_tables.h"
#include "test_support.h"

namespace zuv {
namespace {

using namespace mp3enc;
using namespace mp3test;

using Pair = std::pair<std::uint32_t, std::uint32_t>;

QuantizedGranule big_value_granule(const std::vector<Pair>& pairs, int table, std::uint32_t seed) {
  QuantizedGranule g;
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    g.magnitude[2 * i] = pairs[i].first;
    g.magnitude[2 * i + 1] = pairs[i].second;
    g.negative[2 * i] = rng() & 1u;
    g.negative[2 * i + 1] = rng() & 1u;
  }
  g.layout.big_values = static_cast<int>(pairs.size());
  g.layout.table_select[0] = g.layout.table_select[1] = g.layout.table_select[2] = table;
  g.layout.count1_end = 2 * static_cast<int>(pairs.size());
  g.global_gain = 170;
  return g;
}

QuantizedGranule count1_granule(int select) {
  QuantizedGranule g;
  for (std::uint32_t q = 0; q < 16; ++q)
    for (int k = 0; k < 4; ++k) {
      g.magnitude[4 * q + k] = (q >> (3 - k)) & 1u;
      g.negative[4 * q + k] = (q + k) % 3 == 0;
    }
  g.layout.count1_end = 64;
  g.layout.count1table_select = select;
  g.global_gain = 170;
  return g;
}

void set_length(QuantizedGranule& g) {
  std::vector<std::uint8_t> scratch(1024, 0);
  BitWriter w(scratch.data(), scratch.size());
  mp3_huffman_big_values(w, g);
  g.part2_3_length = static_cast<int>(w.bit_position());
  g.layout.bits = static_cast<std::uint32_t>(g.part2_3_length);
}

// Silence before and after, so the decoder's overlap starts and ends clean.
std::vector<std::uint8_t> stream_of(std::vector<QuantizedGranule> granules) {
  QuantizedGranule silent;
  silent.layout.count1table_select = 1;
  std::vector<QuantizedGranule> all(4, silent);
  all.insert(all.end(), granules.begin(), granules.end());
  all.insert(all.end(), 4 + all.size() % 2, silent);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
    set_length(all[i]);
    set_length(all[i + 1]);
    EXPECT_LE(all[i].part2_3_length + all[i + 1].part2_3_length, kMainDataBits);
    const Mp3Frame f = mp3_pack_frame(all[i], all[i + 1]);
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  return bytes;
}

std::vector<float> decode(const std::vector<std::uint8_t>& bytes, const TempDir& dir, const char* name) {
  const std::string mp3 = dir.file(name);
  EXPECT_TRUE(write_file(mp3, bytes));
  return ffmpeg_decode(mp3, dir.path);
}

// Every entry of the table, escapes carrying varied linbits values both tables can hold.
std::vector<Pair> entries_of(int table, int reference) {
  const HuffTable& h = kHuffTables[table];
  const std::uint32_t top = static_cast<std::uint32_t>(
      std::min(huff_table_max_value(table), huff_table_max_value(reference)));
  std::vector<Pair> pairs;
  std::uint32_t n = 0;
  auto value = [&](int v) -> std::uint32_t {
    if (h.linbits == 0 || v < 15) return static_cast<std::uint32_t>(v);
    ++n;
    return 15 + (n * 2654435761u) % (top - 14);
  };
  for (int x = 0; x < h.xlen; ++x)
    for (int y = 0; y < h.xlen; ++y) pairs.push_back({value(x), value(y)});
  return pairs;
}

TEST(Mp3HuffmanTables, RealDecoderReadsEveryCodeWord) {
  std::vector<QuantizedGranule> under_test, reference;
  for (int t = 1; t < 32; ++t) {
    if (kHuffTables[t].xlen == 0) continue;
    // An unrelated table holding the same values: table 24 for the plain tables, and the other
    // linbits family with 13 linbits for tables 16..31.
    const int ref = t < 16 ? 24 : t < 24 ? 31 : 23;
    const auto pairs = entries_of(t, ref);
    constexpr std::size_t kPairsPerGranule = 20;
    for (std::size_t i = 0; i < pairs.size(); i += kPairsPerGranule) {
      const std::vector<Pair> part(pairs.begin() + static_cast<std::ptrdiff_t>(i),
                                   pairs.begin() + static_cast<std::ptrdiff_t>(std::min(pairs.size(), i + kPairsPerGranule)));
      under_test.push_back(big_value_granule(part, t, static_cast<std::uint32_t>(t * 1000 + i)));
      reference.push_back(big_value_granule(part, ref, static_cast<std::uint32_t>(t * 1000 + i)));
    }
  }
  under_test.push_back(count1_granule(0));  // table A
  reference.push_back(count1_granule(1));   // table B: the four bits themselves

  TempDir dir;
  const auto a = decode(stream_of(under_test), dir, "a.mp3");
  const auto b = decode(stream_of(reference), dir, "b.mp3");
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  double energy = 0;
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    energy += static_cast<double>(a[i]) * a[i];
    if (a[i] != b[i] && differing++ == 0) first = i;
  }
  EXPECT_GT(energy, 1.0);
  // Granule g of the test occupies decoded samples from about (g + 4) * 576 on.
  EXPECT_EQ(differing, 0u) << "first difference near granule " << first / 576;
}

}  // namespace
}  // namespace zuv
