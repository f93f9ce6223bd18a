// Gain search, count1 and region selection, and the table choice by prefix sums of pair costs.
#include "mp3enc/quantize.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "mp3enc/huffman_tables.h"
#include "mp3enc/vector_paths.h"

namespace zuv::mp3enc {

const int kSfbLong48k[23] = {0,   4,   8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
                             72,  88,  106, 128, 156, 190, 230, 276, 330, 384, 576};

namespace {

constexpr int kMaxPairs = 288;
constexpr int kBands = 22;
constexpr int kTables = 32;

// Running sums of the pair costs in every table, pair-major so that one pair adds one row of 32
// costs (tables without codes stay 0 and are never candidates). `lowest` sums each pair's
// cheapest cost over all tables: no layout can cost less.
struct PairCostSums {
  int pairs = 0;
  std::uint32_t lowest = 0;
  alignas(64) std::uint32_t cum[kMaxPairs + 1][kTables];
};

struct TableLimits {
  std::uint32_t top[kTables];
  std::uint32_t linbits[kTables];
};

// Cost rows of every pair with both values at most 15, built once.
struct PairCostRows {
  TableLimits limits;
  alignas(64) std::uint32_t row[256][kTables];
  std::uint32_t lowest[256];
  PairCostRows();
};

std::uint32_t pair_cost(const TableLimits& lim, int t, std::uint32_t u, std::uint32_t v) {
  const HuffTable& h = kHuffTables[t];
  if (h.xlen == 0) return 0;
  if (u > lim.top[t] || v > lim.top[t]) return kUncodablePairBits;
  const std::uint32_t cu = std::min(u, 15u), cv = std::min(v, 15u);
  std::uint32_t cost = h.lengths[cu * static_cast<std::uint32_t>(h.xlen) + cv] + (u != 0) + (v != 0);
  if (h.linbits) cost += lim.linbits[t] * ((u > 14) + (v > 14));
  return cost;
}

PairCostRows::PairCostRows() {
  for (int t = 0; t < kTables; ++t) {
    limits.top[t] = static_cast<std::uint32_t>(huff_table_max_value(t));
    limits.linbits[t] = static_cast<std::uint32_t>(kHuffTables[t].linbits);
  }
  for (std::uint32_t u = 0; u < 16; ++u) {
    for (std::uint32_t v = 0; v < 16; ++v) {
      std::uint32_t low = kUncodablePairBits;
      for (int t = 0; t < kTables; ++t) {
        row[u * 16 + v][t] = pair_cost(limits, t, u, v);
        if (kHuffTables[t].xlen) low = std::min(low, row[u * 16 + v][t]);
      }
      lowest[u * 16 + v] = (u | v) == 0 ? 0 : low;  // zero pairs may sit in a table-0 region
    }
  }
}

const PairCostRows& pair_cost_rows() {
  static const PairCostRows rows;
  return rows;
}

// Candidate tables by the largest value m of a region, in order.
struct Candidates {
  std::uint8_t count;
  std::uint8_t tables[16];
};

constexpr Candidates kNoCandidates = {0, {}};
constexpr Candidates kCandidatesM1 = {8, {1, 2, 3, 5, 6, 7, 8, 9}};
constexpr Candidates kCandidatesM2 = {7, {2, 3, 5, 6, 7, 8, 9}};
constexpr Candidates kCandidatesM3 = {5, {5, 6, 7, 8, 9}};
constexpr Candidates kCandidatesM5 = {6, {7, 8, 9, 10, 11, 12}};
constexpr Candidates kCandidatesM7 = {5, {10, 11, 12, 13, 15}};
constexpr Candidates kCandidatesM15 = {2, {13, 15}};
constexpr Candidates kCandidatesM16 = {16, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}};
constexpr Candidates kCandidatesM22 = {15, {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}};
constexpr Candidates kCandidatesBig = {14, {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}};

const Candidates& candidates_for(std::uint32_t m) {
  if (m == 0) return kNoCandidates;
  if (m == 1) return kCandidatesM1;
  if (m == 2) return kCandidatesM2;
  if (m == 3) return kCandidatesM3;
  if (m <= 5) return kCandidatesM5;
  if (m <= 7) return kCandidatesM7;
  if (m <= 15) return kCandidatesM15;
  if (m == 16) return kCandidatesM16;
  if (m <= 22) return kCandidatesM22;
  return kCandidatesBig;
}

MP3ENC_VECTOR_PATHS void build_sums(PairCostSums& s, const std::uint32_t* mag, int pairs) {
  const PairCostRows& rows = pair_cost_rows();
  s.pairs = pairs;
  s.lowest = 0;
  for (int t = 0; t < kTables; ++t) s.cum[0][t] = 0;
  alignas(64) std::uint32_t wide[kTables];
  for (int p = 0; p < pairs; ++p) {
    const std::uint32_t u = mag[2 * p], v = mag[2 * p + 1];
    const std::uint32_t* cost;
    if ((u | v) < 16) {
      cost = rows.row[u * 16 + v];
      s.lowest += rows.lowest[u * 16 + v];
    } else {
      // A value above 15 only fits the linbits tables 16..31.
      const std::uint32_t mx = std::max(u, v);
      const std::uint32_t cu = std::min(u, 15u), cv = std::min(v, 15u);
      const std::uint32_t signs = (u != 0) + (v != 0);
      const std::uint32_t escapes = (u > 14) + (v > 14);
      const std::uint32_t base16 = kHuffTables[16].lengths[cu * 16 + cv] + signs;
      const std::uint32_t base24 = kHuffTables[24].lengths[cu * 16 + cv] + signs;
      for (int t = 0; t < 16; ++t) wide[t] = kHuffTables[t].xlen ? kUncodablePairBits : 0;
      std::uint32_t low = kUncodablePairBits;
      for (int t = 16; t < kTables; ++t) {
        const std::uint32_t base = t < 24 ? base16 : base24;
        const std::uint32_t c = base + rows.limits.linbits[t] * escapes;
        wide[t] = mx > rows.limits.top[t] ? kUncodablePairBits : c;
        low = std::min(low, wide[t]);
      }
      s.lowest += low;
      cost = wide;
    }
    const std::uint32_t* prev = s.cum[p];
    std::uint32_t* next = s.cum[p + 1];
    for (int t = 0; t < kTables; ++t) next[t] = prev[t] + cost[t];
  }
}

TableChoice choose(const PairCostSums& s, int first_pair, int end_pair, std::uint32_t m) {
  if (end_pair <= first_pair || m == 0) return {};
  const Candidates& c = candidates_for(m);
  const std::uint32_t* a = s.cum[first_pair];
  const std::uint32_t* b = s.cum[end_pair];
  TableChoice best{c.tables[0], b[c.tables[0]] - a[c.tables[0]]};
  for (int i = 1; i < c.count; ++i) {
    const int t = c.tables[i];
    const std::uint32_t cost = b[t] - a[t];
    if (cost < best.bits) best = {t, cost};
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
  build_sums(s, magnitude, end_pair);
  return choose(s, first_pair, end_pair, m);
}

namespace {

// Count1 region, big-value end and the pair-cost sums of one set of magnitudes, and the cheapest
// table of any region between two band boundaries (remembered once asked).
class GranuleCost {
 public:
  explicit GranuleCost(const std::uint32_t* mag) : mag_(mag) {
    int a = 576;
    while (a > 0 && mag[a - 1] == 0) --a;
    const int e = (a + 1) & ~1;
    int start = e;
    if (a >= 3) {
      while (start >= 4 && mag[start - 1] <= 1 && mag[start - 2] <= 1 && mag[start - 3] <= 1 &&
             mag[start - 4] <= 1)
        start -= 4;
    }
    layout_.count1_end = e;
    layout_.big_values = start / 2;
    std::uint32_t bits_a = 0, bits_b = 0;
    for (int i = start; i < e; i += 4) {
      const std::uint32_t idx = 8 * mag[i] + 4 * mag[i + 1] + 2 * mag[i + 2] + mag[i + 3];
      const std::uint32_t signs = mag[i] + mag[i + 1] + mag[i + 2] + mag[i + 3];
      bits_a += kCount1ALengths[idx] + signs;
      bits_b += 4 + signs;
    }
    layout_.count1table_select = bits_b < bits_a ? 1 : 0;
    count1_bits_ = std::min(bits_a, bits_b);
    bv_end_ = start;
    if (bv_end_ == 0) return;

    // Bands clipped at the big-value end: every region boundary is min(sfb[b], bv_end).
    while (kSfbLong48k[last_band_] < bv_end_) ++last_band_;
    for (int b = 0; b < last_band_; ++b)
      band_max_[b] = max_of(mag, kSfbLong48k[b], std::min(kSfbLong48k[b + 1], bv_end_));
    build_sums(sums_, mag, bv_end_ / 2);
    for (int i = 0; i <= last_band_; ++i)
      for (int j = i; j <= last_band_; ++j) memo_[i][j].known = false;
  }

  bool has_big_values() const { return bv_end_ > 0; }
  std::uint32_t count1_bits() const { return count1_bits_; }
  std::uint32_t lowest_possible() const { return count1_bits_ + sums_.lowest; }

  TableChoice region(int i, int j) {
    i = std::min(i, last_band_);
    j = std::min(j, last_band_);
    if (j <= i) return {};
    Memo& e = memo_[i][j];
    if (!e.known) {
      std::uint32_t m = 0;
      for (int b = i; b < j; ++b) m = std::max(m, band_max_[b]);
      const TableChoice c =
          choose(sums_, kSfbLong48k[i] / 2, std::min(kSfbLong48k[j], bv_end_) / 2, m);
      e = {c.table, c.bits, true};
    }
    return {e.table, e.bits};
  }

  std::uint64_t split_cost(int r0, int r1) {
    return std::uint64_t{region(0, r0 + 1).bits} + region(r0 + 1, r0 + r1 + 2).bits +
           region(r0 + r1 + 2, kBands + 1).bits + count1_bits_;
  }

  // The first cheapest split, r0 ascending, then r1 ascending, each loop ending once its region
  // reaches the big-value end.
  RegionLayout best_layout() {
    RegionLayout r = layout_;
    if (bv_end_ == 0) {
      r.bits = count1_bits_;
      return r;
    }
    bool have_best = false;
    std::uint64_t best_cost = 0;
    for (int r0 = 0; r0 <= 15; ++r0) {
      for (int r1 = 0; r1 <= 7 && r0 + r1 <= 20; ++r1) {
        const std::uint64_t cost = split_cost(r0, r1);
        if (!have_best || cost < best_cost) {
          have_best = true;
          best_cost = cost;
          r.table_select[0] = region(0, r0 + 1).table;
          r.table_select[1] = region(r0 + 1, r0 + r1 + 2).table;
          r.table_select[2] = region(r0 + r1 + 2, kBands + 1).table;
          r.region0_count = r0;
          r.region1_count = r1;
        }
        if (kSfbLong48k[r0 + r1 + 2] >= bv_end_) break;
      }
      if (kSfbLong48k[r0 + 1] >= bv_end_) break;
    }
    r.bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(best_cost, 0xffffffffu));
    return r;
  }

  // Whether best_layout().bits <= limit: no layout costs less than every pair at its cheapest,
  // and any one split within the limit settles it.
  bool fits(std::uint32_t limit) {
    if (bv_end_ == 0) return count1_bits_ <= limit;
    if (lowest_possible() > limit) return false;
    for (int r0 = 0; r0 <= 15; ++r0) {
      for (int r1 = 0; r1 <= 7 && r0 + r1 <= 20; ++r1) {
        if (split_cost(r0, r1) <= limit) return true;
        if (kSfbLong48k[r0 + r1 + 2] >= bv_end_) break;
      }
      if (kSfbLong48k[r0 + 1] >= bv_end_) break;
    }
    return false;
  }

 private:
  struct Memo {
    int table;
    std::uint32_t bits;
    bool known;
  };
  const std::uint32_t* mag_;
  RegionLayout layout_;
  std::uint32_t count1_bits_ = 0;
  int bv_end_ = 0;
  int last_band_ = 0;
  std::uint32_t band_max_[kBands] = {};
  PairCostSums sums_;
  Memo memo_[kBands + 1][kBands + 1];
};

}  // namespace

RegionLayout mp3_count1_regions(const std::uint32_t* mag) { return GranuleCost(mag).best_layout(); }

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
    p34[i] = (std::isnan(x) || x == 0.0f) ? 0.0f : std::pow(std::fabs(x), 0.75f);
    g.negative[i] = x < 0.0f ? 1 : 0;
    if (p34[i] != 0.0f) active = i + 1;
  }

  auto quantise = [&](int gain) -> bool {
    const float step = std::exp2(-0.1875f * static_cast<float>(gain - 210));
    // floor(v) <= 8206 exactly when v < 8207; v >= 0.4054, so truncation is the floor. The test
    // comes first, so infinities and overflow never reach the integer conversion.
    constexpr float kTooBig = static_cast<float>(kMaxQuantised + 1);
    bool too_big = false;
    for (int i = 0; i < active; ++i) {
      const float v = p34[i] * step + 0.4054f;
      const bool bad = !(v < kTooBig);
      too_big |= bad;
      g.magnitude[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(bad ? 0.0f : v));
    }
    return !too_big;
  };

  // A cheap floor under the bit count: one sign bit per non-zero value, and the linbits that a
  // value above 15 needs in any table that can hold it. Decides the hopeless gains quickly.
  auto surely_too_many = [&](std::uint32_t limit_bits) {
    std::uint32_t bits = 0;
    for (int i = 0; i < active; ++i) bits += g.magnitude[i] != 0;
    if (bits > limit_bits) return true;
    for (int i = 0; i < active; ++i)
      if (g.magnitude[i] > 15) bits += static_cast<std::uint32_t>(std::bit_width(g.magnitude[i] - 15));
    return bits > limit_bits;
  };

  const auto limit_bits = static_cast<std::uint32_t>(std::max(limit, 0));
  int lo = 0, hi = 255;
  while (lo < hi) {
    const int gain = (lo + hi) / 2;
    if (!quantise(gain) || surely_too_many(limit_bits) || !GranuleCost(g.magnitude.data()).fits(limit_bits))
      lo = gain + 1;
    else
      hi = gain;
  }
  g.global_gain = hi;
  bool fits = quantise(hi);
  if (fits) {
    g.layout = mp3_count1_regions(g.magnitude.data());
    fits = g.layout.bits <= limit_bits;
  }
  if (!fits) {
    g.magnitude.fill(0);
    g.layout = mp3_count1_regions(g.magnitude.data());
  }
  g.part2_3_length = static_cast<int>(g.layout.bits);
  return g;
}

}  // namespace zuv::mp3enc
