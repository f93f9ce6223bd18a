// Gain search, count1 and region selection, and the table choice by prefix sums of pair costs.
#include "mp3enc/quantize.h"

#include <algorithm>
#include <cmath>

#include "mp3enc/huffman_tables.h"

namespace zuv {

const int kSfbLong48k[23] = {0,   4,   8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
                             72,  88,  106, 128, 156, 190, 230, 276, 330, 384, 576};

namespace {

constexpr int kMaxPairs = 288;
constexpr int kBands = 22;

// Running sums of the pair costs of every table that a region of this granule may use.
struct PairCostSums {
  int pairs = 0;
  bool has[32] = {};
  std::uint32_t cum[32][kMaxPairs + 1];
};

constexpr int kCandidatesM1[] = {1, 2, 3, 5, 6, 7, 8, 9};
constexpr int kCandidatesM2[] = {2, 3, 5, 6, 7, 8, 9};
constexpr int kCandidatesM3[] = {5, 6, 7, 8, 9};
constexpr int kCandidatesM5[] = {7, 8, 9, 10, 11, 12};
constexpr int kCandidatesM7[] = {10, 11, 12, 13, 15};
constexpr int kCandidatesM15[] = {13, 15};
constexpr int kCandidatesM16[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr int kCandidatesM22[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr int kCandidatesBig[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

struct Candidates {
  const int* tables;
  int count;
};

template <std::size_t N>
constexpr Candidates of(const int (&a)[N]) {
  return {a, static_cast<int>(N)};
}

Candidates candidates_for(std::uint32_t m) {
  if (m == 0) return {nullptr, 0};
  if (m == 1) return of(kCandidatesM1);
  if (m == 2) return of(kCandidatesM2);
  if (m == 3) return of(kCandidatesM3);
  if (m <= 5) return of(kCandidatesM5);
  if (m <= 7) return of(kCandidatesM7);
  if (m <= 15) return of(kCandidatesM15);
  if (m == 16) return of(kCandidatesM16);
  if (m <= 22) return of(kCandidatesM22);
  return of(kCandidatesBig);
}

void add_small_table(PairCostSums& s, const std::uint32_t* mag, int t) {
  const HuffTable& h = kHuffTables[t];
  const std::uint32_t top = static_cast<std::uint32_t>(h.xlen - 1);
  std::uint32_t* cum = s.cum[t];
  cum[0] = 0;
  for (int p = 0; p < s.pairs; ++p) {
    const std::uint32_t u = mag[2 * p], v = mag[2 * p + 1];
    std::uint32_t cost;
    if (u > top || v > top) {
      cost = kUncodablePairBits;
    } else {
      cost = h.lengths[u * h.xlen + v] + (u != 0) + (v != 0);
    }
    cum[p + 1] = cum[p] + cost;
  }
  s.has[t] = true;
}

// Tables 16..23 and 24..31 share their codes; only linbits and the largest value differ.
void add_linbits_family(PairCostSums& s, const std::uint32_t* mag, int first) {
  const std::uint8_t* len = kHuffTables[first].lengths;
  std::uint32_t top[8];
  std::uint32_t lb[8];
  for (int f = 0; f < 8; ++f) {
    top[f] = static_cast<std::uint32_t>(huff_table_max_value(first + f));
    lb[f] = static_cast<std::uint32_t>(kHuffTables[first + f].linbits);
    s.cum[first + f][0] = 0;
    s.has[first + f] = true;
  }
  for (int p = 0; p < s.pairs; ++p) {
    const std::uint32_t u = mag[2 * p], v = mag[2 * p + 1];
    const std::uint32_t mx = std::max(u, v);
    const std::uint32_t base = len[std::min(u, 15u) * 16 + std::min(v, 15u)] + (u != 0) + (v != 0);
    const std::uint32_t escapes = (u > 14) + (v > 14);
    for (int f = 0; f < 8; ++f) {
      const std::uint32_t cost = mx > top[f] ? kUncodablePairBits : base + lb[f] * escapes;
      s.cum[first + f][p + 1] = s.cum[first + f][p] + cost;
    }
  }
}

void build_sums(PairCostSums& s, const std::uint32_t* mag, int pairs, std::uint32_t overall_max) {
  s.pairs = pairs;
  // Only tables that some region's candidate list can name are needed.
  if (overall_max >= 1)
    for (int t : kCandidatesM1) add_small_table(s, mag, t);
  if (overall_max >= 4)
    for (int t : {10, 11, 12}) add_small_table(s, mag, t);
  if (overall_max >= 6)
    for (int t : {13, 15}) add_small_table(s, mag, t);
  if (overall_max >= 16) {
    add_linbits_family(s, mag, 16);
    add_linbits_family(s, mag, 24);
  }
}

TableChoice choose(const PairCostSums& s, int first_pair, int end_pair, std::uint32_t m) {
  TableChoice best;
  if (end_pair <= first_pair || m == 0) return best;
  Candidates c = candidates_for(m);
  bool found = false;
  for (int i = 0; i < c.count; ++i) {
    const int t = c.tables[i];
    const std::uint32_t cost = s.cum[t][end_pair] - s.cum[t][first_pair];
    if (!found || cost < best.bits) {
      best = {t, cost};
      found = true;
    }
  }
  return best;
}

std::uint32_t max_of(const std::uint32_t* mag, int first, int end) {
  std::uint32_t m = 0;
  for (int i = first; i < end; ++i) m = std::max(m, mag[i]);
  return m;
}

}  // namespace

TableChoice mp3_choose_table(const std::uint32_t* magnitude, int first_pair, int end_pair) {
  if (end_pair <= first_pair) return {};
  const std::uint32_t m = max_of(magnitude, 2 * first_pair, 2 * end_pair);
  PairCostSums s;
  build_sums(s, magnitude, end_pair, m);
  return choose(s, first_pair, end_pair, m);
}

RegionLayout mp3_count1_regions(const std::uint32_t* mag) {
  RegionLayout r;
  int a = 576;
  while (a > 0 && mag[a - 1] == 0) --a;
  const int e = (a + 1) & ~1;

  int start = e;
  if (a >= 3) {
    while (start >= 4 && mag[start - 1] <= 1 && mag[start - 2] <= 1 && mag[start - 3] <= 1 &&
           mag[start - 4] <= 1)
      start -= 4;
  }
  r.count1_end = e;
  r.big_values = start / 2;

  std::uint32_t bits_a = 0, bits_b = 0;
  for (int i = start; i < e; i += 4) {
    const std::uint32_t idx = 8 * mag[i] + 4 * mag[i + 1] + 2 * mag[i + 2] + mag[i + 3];
    const std::uint32_t signs = mag[i] + mag[i + 1] + mag[i + 2] + mag[i + 3];
    bits_a += kCount1ALengths[idx] + signs;
    bits_b += 4 + signs;
  }
  r.count1table_select = bits_b < bits_a ? 1 : 0;
  const std::uint32_t count1_bits = std::min(bits_a, bits_b);

  if (start == 0) {
    r.bits = count1_bits;
    return r;
  }

  const int bv_end = start;  // line index
  const int pairs = bv_end / 2;

  // Bands clipped at the big-value end: every region boundary is min(sfb[b], bv_end).
  int last_band = 0;  // first band index whose boundary reaches bv_end
  while (kSfbLong48k[last_band] < bv_end) ++last_band;
  std::uint32_t band_max[kBands] = {};
  std::uint32_t overall = 0;
  for (int b = 0; b < last_band; ++b) {
    band_max[b] = max_of(mag, kSfbLong48k[b], std::min(kSfbLong48k[b + 1], bv_end));
    overall = std::max(overall, band_max[b]);
  }

  PairCostSums sums;
  build_sums(sums, mag, pairs, overall);

  // Cheapest table of the region between band boundaries i and j (j clipped to last_band).
  TableChoice memo[kBands + 1][kBands + 1];
  bool known[kBands + 1][kBands + 1] = {};
  auto region = [&](int i, int j) -> TableChoice {
    i = std::min(i, last_band);
    j = std::min(j, last_band);
    if (j <= i) return {};
    if (!known[i][j]) {
      std::uint32_t m = 0;
      for (int b = i; b < j; ++b) m = std::max(m, band_max[b]);
      const int first_pair = kSfbLong48k[i] / 2;
      const int end_pair = std::min(kSfbLong48k[j], bv_end) / 2;
      memo[i][j] = choose(sums, first_pair, end_pair, m);
      known[i][j] = true;
    }
    return memo[i][j];
  };

  bool have_best = false;
  std::uint64_t best_cost = 0;
  for (int r0 = 0; r0 <= 15; ++r0) {
    const TableChoice c0 = region(0, r0 + 1);
    for (int r1 = 0; r1 <= 7 && r0 + r1 <= 20; ++r1) {
      const TableChoice c1 = region(r0 + 1, r0 + r1 + 2);
      const TableChoice c2 = region(r0 + r1 + 2, kBands + 1);
      const std::uint64_t cost = std::uint64_t{c0.bits} + c1.bits + c2.bits + count1_bits;
      if (!have_best || cost < best_cost) {
        have_best = true;
        best_cost = cost;
        r.table_select[0] = c0.table;
        r.table_select[1] = c1.table;
        r.table_select[2] = c2.table;
        r.region0_count = r0;
        r.region1_count = r1;
      }
      if (kSfbLong48k[r0 + r1 + 2] >= bv_end) break;
    }
    if (kSfbLong48k[r0 + 1] >= bv_end) break;
  }
  r.bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(best_cost, 0xffffffffu));
  return r;
}

QuantizedGranule mp3_quantize_granule(const float* lines, int bit_budget) {
  QuantizedGranule g;
  float largest = 0.0f;
  for (int i = 0; i < 576; ++i) {
    const float a = std::fabs(lines[i]);
    if (a > largest) largest = a;  // a not-a-number line never compares larger
  }
  if (!(largest >= 1e-9f)) {
    g.layout.count1table_select = 1;
    return g;
  }
  const int limit = std::min(bit_budget, kMaxPart23Bits);

  // |x|^0.75 once per line; each gain then only scales it. Not-a-number lines count as 0.
  alignas(32) float p34[576];
  int active = 0;
  for (int i = 0; i < 576; ++i) {
    const float x = lines[i];
    p34[i] = std::isnan(x) ? 0.0f : std::pow(std::fabs(x), 0.75f);
    g.negative[i] = x < 0.0f ? 1 : 0;
    if (p34[i] != 0.0f) active = i + 1;
  }

  auto quantise = [&](int gain) -> bool {
    const float step = std::exp2(-0.1875f * static_cast<float>(gain - 210));
    for (int i = 0; i < active; ++i) {
      const float q = std::floor(p34[i] * step + 0.4054f);
      // Compared as a float first: infinities and overflow never reach the integer conversion.
      if (!(q <= static_cast<float>(kMaxQuantised))) return false;
      g.magnitude[i] = static_cast<std::uint32_t>(q);
    }
    return true;
  };

  int lo = 0, hi = 255;
  while (lo < hi) {
    const int gain = (lo + hi) / 2;
    if (!quantise(gain) || mp3_count1_regions(g.magnitude.data()).bits > static_cast<std::uint32_t>(limit))
      lo = gain + 1;
    else
      hi = gain;
  }
  g.global_gain = hi;
  bool fits = quantise(hi);
  if (fits) {
    g.layout = mp3_count1_regions(g.magnitude.data());
    fits = g.layout.bits <= static_cast<std::uint32_t>(limit);
  }
  if (!fits) {
    g.magnitude.fill(0);
    g.layout = mp3_count1_regions(g.magnitude.data());
  }
  g.part2_3_length = static_cast<int>(g.layout.bits);
  return g;
}

}  // namespace zuv
